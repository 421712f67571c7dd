// Every message, warning and question goes through these: printf-style
// text, the application title as caption, icon and buttons by purpose.
#pragma once

#include "platform/platform.h"

extern const char* const appTitle;

void InfoBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
int InfoBoxFor(platform::WindowId owner, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int WarnBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
int WarnBoxFor(platform::WindowId owner, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
bool AskOkCancel(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool AskOkCancelFor(platform::WindowId owner, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int AskYesNoCancel(const char* format, ...) __attribute__((format(printf, 1, 2)));
int AskYesNoCancelFor(platform::WindowId owner, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int AskYesNo(const char* format, ...) __attribute__((format(printf, 1, 2)));
int AskYesNoFor(platform::WindowId owner, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A Yes/No question whose default button (the one Enter presses) is No:
// for questions whose Yes cannot be undone.
int AskYesNoDefaultNo(const char* format, ...) __attribute__((format(printf, 1, 2)));

void ReportNoMemory();
void ReportNoMemoryFor(platform::WindowId owner);
void ReportShortFile(const char* path);

// Called before every box: the full-screen view closes so that no box opens
// hidden behind it (installed by the full-screen view).
void SetBeforeBoxHook(void (*hook)());

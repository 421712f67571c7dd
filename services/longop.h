// Long operations on the user-interface thread: the status menus, progress
// in the title, cancel, message pumping, the wait cursor and the batch state.
#pragma once

#include <atomic>

class DIBImage;

// Status menu resources, each with the single item 600 that cancels.
enum StatusMenu {
    kStatusLoading = 2,
    kStatusSaving = 3,
    kStatusPausing = 4,
    kStatusCompressing = 5,
    kStatusPrinting = 6,
};
inline constexpr int kCmdCancel = 600;

void BeginLongOperation();
void EndLongOperation();
void ResetLongOperation();
bool NoLongOperation();
int LongOperationDepth();

void ShowStatusMenu(int resource);
void RestoreMainMenu();

int PumpPending();
int PumpOne();

int ProgressStep(long done, long total);
int ProgressPercent(int percent);
int ProgressStepNoAbort(long done, long total);
void ResetProgress();

void RequestCancel();

// What a cancelled progress step runs on the picture being read or written:
// the file layer installs its abort (which runs the format's clean-up), so
// that these services need not know the formats.
using ImageIoAbort = void (*)(DIBImage& image);
void SetImageIoAbort(ImageIoAbort abort);

// A title that reports a step of the current operation ("starting
// decompression...").
void ShowOperationTitle(const char* text);

// A picture read on a thread of its own while the program starts. On that
// thread the progress steps, the pumping and the wait cursor report to
// this record instead of the window, and a message box is not shown: it
// marks the read as one the program must do again itself, and cancels it.
struct BackgroundRead {
    DIBImage* image = nullptr;      // what the reader fills
    std::atomic<int> percent{0};    // the last progress reported
    std::atomic<bool> cancel{false};
    std::atomic<bool> asked{false}; // a box was called for
};
// Makes the calling thread's readers report to `read` (nullptr: to the window).
void SetBackgroundRead(BackgroundRead* read);
BackgroundRead* CurrentBackgroundRead();

void BeginWait();
void EndWait();
void RestoreCursor();
bool IsWaitShown();

void SetQuitting();
bool IsQuitting();

void BeginBatch();
void EndBatch();
bool IsBatchRunning();
bool IsBatchStopRequested();
void RequestBatchStop();
void SetBatchPause(bool flag);
bool IsBatchPausing();
int BatchIndex();
void SetBatchIndex(int index);

// The busy region around every reader and writer (the toolbar is disabled
// while it is entered).
void BeginBusy();
void EndBusy();

// What the viewer plugs in: enabling the toolbar, placing the window and
// restoring the title after an operation, leaving the full-screen view.
struct LongOpHooks {
    void (*enableToolbar)(bool enable) = nullptr;
    void (*placeWindow)() = nullptr;
    bool (*fullScreenShowing)() = nullptr;
};
void SetLongOpHooks(const LongOpHooks& hooks);

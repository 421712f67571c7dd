// The File menu's Open, Reopen, Save, Save as and Delete, the Open and Save
// dialogs with their type lists and hook, the question about unsaved
// changes, and the open by name that the command line and the batch
// destinations use.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

void OpenImageCommand();  // 152
void ReopenCommand();     // 195
void SaveImageCommand();  // 153
void SaveImageAsCommand(); // 154
void DeleteFileCommand(); // 155

// Before anything replaces the current picture: true to go on.
bool AskSaveChanges();
// Opens one named file into the current picture; true on success.
bool OpenNamedFile(const std::string& path);

// The hook of both file dialogs.
std::intptr_t FILEDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                          std::intptr_t lParam);
// Tells why the Open dialog failed (nothing when the user cancelled).
void ReportDialogError();

// The Open list position that follows a loaded file type code.
int OpenIndexForFileType(int code);
// The extension the Open dialog's hook puts on the name for position
// `index` (1-based); empty for "All Files".
const char* OpenTypeExtension(int index);
// The extension rule of the file dialogs: `name` with the extension of
// `extension` in place of its own; names holding ';' stay as they are.
std::string ReplaceExtension(const std::string& name, const std::string& extension);

const std::string& IoFilePath();
const std::string& DialogDirectory();
const std::string& ReopenPath();

// What later parts plug in: the offer to apply a detached selection area
// (false when the user cancelled), and whether a multiple open has more
// files after the one being loaded.
struct FileCommandHooks {
    bool (*offerApplyArea)() = nullptr;
    bool (*moreFilesFollow)() = nullptr;
};
void SetFileCommandHooks(const FileCommandHooks& hooks);

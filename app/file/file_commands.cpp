/*
 * Implements the File menu's open, reopen, save, save-as and delete commands on top of the
 * platform's file dialogs. A single hook, FILEDLGPROC, serves both dialogs and reads runningDialog
 * to pick the extension list and help topic, so that field is set only while a dialog is up. A
 * load goes through BeginLoad, then Load, then the caller's own clean-up; a save goes through
 * SaveTo. Both record the path in ioFilePath, and on success RememberDirectory points the next
 * dialog and the process's current directory at the file's folder. AskSaveChanges runs before
 * anything replaces the picture.
 */
#include "app/file/file_commands.h"
#include "app/file/batch_run.h"
#include "app/edit/selection.h"

#include "resources/command_ids.h"

#include "services/app_state.h"
#include "app/window/display.h"
#include "app/window/help.h"
#include "services/longop.h"
#include "app/document.h"
#include "services/msgbox.h"
#include "app/window/preload.h"
#include "formats/filetypes.h"
#include "formats/format_table.h"
#include "formats/save_types.h"
#include "platform/trash.h"
#include "settings/settings.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace {

// Which file dialog is open; FILEDLGPROC reads it to choose the save or open extension list and
// the help topic.
enum class Dialog { None, Open, Save };

Dialog runningDialog = Dialog::None;
// Path of the last load or save; SetIoFile also shows its name part as the title.
std::string ioFilePath;
// Starting folder of both dialogs, kept without its trailing slash except for short roots.
std::string dialogDirectory;
// Path of the last load BeginLoad started, kept even when that load failed, so Reopen can retry
// it.
std::string reopenPath;
// Both pointers stay null until SetFileCommandHooks is called; every use checks for null first.
FileCommandHooks hooks;

// Longest file name the extension rule reads from the dialog's name field; longer text is cut to
// this.
constexpr std::size_t kNameFieldChars = 256;

std::string NamePart(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares the current path with "untitled" ignoring ASCII case, so the "UNTITLED" that a failed
// Load sets counts as having no file.
bool HasNoFile() {
    std::string lower;
    for (char c : CurrentFilePath())
        lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return lower == "untitled";
}

// Keeps ioFilePath and the title in step; the title takes only the part after the last '/'.
void SetIoFile(const std::string& path) {
    ioFilePath = path;
    SetIoFileTitle(NamePart(path));
}

// The dialogs start where the last file was chosen; the process follows,
// so that names typed without a folder land there too.
void RememberDirectory(const std::string& path) {
    // Example: "/home/a/pic.jpg" gives "/home/a/", which becomes "/home/a". "/x.jpg" keeps "/" and
    // "/a/x" keeps "/a/", since neither is longer than 3 characters. A bare name gives an empty
    // folder, and then no chdir happens.
    std::size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (dir.size() > 3 && dir.back() == '/')
        dir.pop_back();
    dialogDirectory = dir;
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
        // A folder that vanished keeps the old current directory.
    }
}

// Puts the selected type's extension on the typed name. The extension comes from the save list
// while the Save dialog runs and from the open list otherwise.
void ApplyExtensionRule(platform::WindowId dialog) {
    auto& p = platform::Current();
    std::string name = p.GetFileDialogItemText(dialog, platform::FileNameControl);
    if (name.size() > kNameFieldChars)
        name.resize(kNameFieldChars);
    int s = p.GetFileDialogSelection(dialog, platform::FileTypeControl);
    // Nothing happens when no type is selected or when the name holds a ';' list of several
    // patterns.
    if (s < 0 || name.find(';') != std::string::npos)
        return;
    // The selection is 0-based and the extension lookups are 1-based. Position 2 is mapped to 1,
    // so the third list entry gets the second entry's extension.
    if (s == 2)
        s = 1;
    const char* extension = runningDialog == Dialog::Save ? SaveTypeExtension(s + 1)
                                                          : OpenTypeExtension(s + 1);
    std::string rebuilt = ReplaceExtension(name, extension);
    if (rebuilt != name)
        p.SetFileDialogItemText(dialog, platform::FileNameControl, rebuilt);
}

// The filter index comes from the stored OpenType option and falls back to 1 when it is out of
// range. The chosen index is stored back only when the dialog succeeds.
bool RunOpenDialog(std::string& path) {
    platform::FileDialogRequest r;
    r.owner = MainWindow();
    r.title = "Open Image File";
    std::span<const FileFilter> types = OpenFilters();
    for (const FileFilter& t : types)
        r.filters.push_back({t.label, t.match});
    int index = GetOption(Opt::OpenType);
    if (index < 1 || index > int(types.size()))
        index = 1;
    r.filterIndex = index;
    // The name field starts with the selected type's pattern, so the dialog opens listing that
    // type.
    r.fileName = types[std::size_t(index - 1)].pattern;
    r.initialDir = dialogDirectory;
    r.flags = platform::FileMustExist | platform::FileHideReadOnly | platform::FileShowHelp |
              platform::FileEnableHook;
    r.hook = FILEDLGPROC;
    // runningDialog is set only for the duration of the call, so the hook sees Open while it runs.
    runningDialog = Dialog::Open;
    bool ok = platform::Current().GetOpenFileName(r);
    runningDialog = Dialog::None;
    // A cancel leaves the extended error at 0, and ReportDialogError then shows nothing.
    if (!ok) {
        ReportDialogError();
        return false;
    }
    SetOption(Opt::OpenType, r.filterIndex);
    path = r.fileName;
    return true;
}

// Unlike the Open dialog, a failure here returns false without reporting the error. The file name
// starts as the current file's title.
bool RunSaveDialog(std::string& path) {
    platform::FileDialogRequest r;
    r.owner = MainWindow();
    r.title = "Save Image as";
    for (const FileFilter& t : SaveFilters())
        r.filters.push_back({t.label, t.pattern});
    int index = GetOption(Opt::SaveType);
    if (index < 1 || index > SaveTypeCount())
        index = 1;
    r.filterIndex = index;
    r.fileName = CurrentFileTitle();
    r.initialDir = dialogDirectory;
    r.flags = platform::FileOverwritePrompt | platform::FileHideReadOnly |
              platform::FilePathMustExist | platform::FileNoReadOnlyReturn |
              platform::FileShowHelp | platform::FileEnableHook;
    r.hook = FILEDLGPROC;
    runningDialog = Dialog::Save;
    bool ok = platform::Current().GetSaveFileName(r);
    runningDialog = Dialog::None;
    if (!ok)
        return false;
    SetOption(Opt::SaveType, r.filterIndex);
    path = r.fileName;
    return true;
}

// The long-operation frame of a load: status menu, wait cursor, progress.
void BeginLoad(const std::string& path) {
    // A selection belongs to the picture being replaced (a detached area
    // was offered for applying before, where the command asks).
    ResolveDetached(0);
    SetIoFile(path);
    BeginLongOperation();
    ShowStatusMenu(kStatusLoading);
    RememberDirectory(path);
    // reopenPath is recorded before the load, so a failed load can still be reopened.
    reopenPath = path;
    BeginWait();
    ResetProgress();
    RepaintPicture(true);
}

// A negative result from LoadPreloaded means the file was not taken from there, and LoadImageFile
// then reads it from disk. On success the Open type option follows the loaded file's type.
bool Load(const std::string& path) {
    DIBImage& image = CurrentImage();
    int ok = LoadPreloaded(image, path);
    if (ok < 0)
        ok = LoadImageFile(image, path.c_str());
    if (ok) {
        SetOption(Opt::OpenType, OpenIndexForFileType(image.GetFileType()));
        SetCurrentFilePath(path);
        RememberDirectory(path);
        return true;
    }
    // On failure the path becomes "UNTITLED", which HasNoFile treats as no file, so a later Save
    // goes to Save as.
    SetCurrentFilePath("UNTITLED");
    return false;
}

// Saves the current picture to `path` inside the "Saving" status menu.
void SaveTo(const std::string& path, bool grayOffForThisSave) {
    SetIoFile(path);
    BeginLongOperation();
    BeginWait();
    RememberDirectory(path);
    ShowStatusMenu(kStatusSaving);
    ResetProgress();
    RepaintPicture(false);
    // Only a successful save clears the changed flag and adopts the new path; a failed save keeps
    // both as they were.
    if (SaveImageFile(CurrentImage(), path.c_str())) {
        SetImageChanged(false);
        SetCurrentFilePath(path);
    }
    // A No to the grayscale question turned SaveJpegGS off for this save only; it is switched back
    // on here after the write.
    if (grayOffForThisSave)
        SetOption(Opt::SaveJpegGS, 1);
    EndWait();
    // While the program is quitting, the menu and title are left alone.
    if (!IsQuitting()) {
        RestoreMainMenu();
        UpdateTitle();
    }
    EndLongOperation();
}

} // namespace

int OpenIndexForFileType(int code) { return OpenIndexForCode(code); }

const char* OpenTypeExtension(int index) {
    std::span<const FileFilter> types = OpenFilters();
    if (index < 1 || index > int(types.size()))
        index = 1;
    return types[std::size_t(index - 1)].extension;
}

// Example: "dir/photo.bmp" with ".jpg" gives "dir/photo.jpg". "a.b/c" gives "a.b/c.jpg", because a
// dot before the last slash is ignored. An empty name, or one holding ';', is returned as it is.
std::string ReplaceExtension(const std::string& name, const std::string& extension) {
    if (name.find(';') != std::string::npos || name.empty())
        return name;
    std::size_t slash = name.find_last_of('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = name.find_last_of('.');
    // A leading dot names a hidden file; it is not an extension.
    std::size_t end = (dot == std::string::npos || dot <= start) ? name.size() : dot;
    if (end == start && extension.empty())
        return name;
    return name.substr(0, end) + extension;
}

const std::string& IoFilePath() { return ioFilePath; }
const std::string& DialogDirectory() { return dialogDirectory; }
const std::string& ReopenPath() { return reopenPath; }
void SetFileCommandHooks(const FileCommandHooks& h) { hooks = h; }

// The dialog's init message and private command 1000 both apply the extension rule. Help opens
// topic 10 for Save and 9 for Open.
std::intptr_t FILEDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    if (msg == platform::MsgInitDialog) {
        ApplyExtensionRule(dialog);
        return 1;
    }
    if (msg != platform::MsgCommand)
        return 0;
    // The low 16 bits of wParam carry the control id and the high 16 bits the notification code.
    const int id = int(wParam & 0xFFFF);
    const unsigned note = unsigned((wParam >> 16) & 0xFFFF);
    if (id == 1000) {
        ApplyExtensionRule(dialog);
        return 1;
    }
    if (id == cmd::kHelp) {
        OpenHelp(runningDialog == Dialog::Save ? 10 : 9);
        return 1;
    }
    // Posting command 1000 makes the rule run after the dialog has processed the selection change;
    // returning 0 lets the dialog handle the change itself.
    if (id == platform::FileTypeControl && note == platform::kListSelectionChanged) {
        // The rule runs once the dialog has taken the new type itself.
        platform::Current().PostFileDialogCommand(dialog, 1000);
        return 0;
    }
    return 0;
}

// A code of 0 means no error, as after a cancel. Codes in the table get their text and any other
// code is shown as undocumented; the code is always printed in hex.
void ReportDialogError() {
    unsigned code = platform::Current().CommDlgExtendedError();
    if (code == 0)
        return;
    const char* text;
    switch (code) {
    case 0x0001: text = "Error: struct size"; break;
    case 0x0002: text = "Initialization error"; break;
    case 0x0003: text = "Error: No template"; break;
    case 0x0004: text = "Error: No HInstance"; break;
    case 0x0005: text = "Error loading string"; break;
    case 0x0006: text = "Error finding resource"; break;
    case 0x0007: text = "Error loading resource"; break;
    case 0x0008: text = "Error locking resource"; break;
    case 0x0009: text = "Error allocating memory"; break;
    case 0x000A: text = "Error locking memory"; break;
    case 0x000B: text = "Error: No Hook"; break;
    case 0x000C: text = "Error registering window message"; break;
    case 0x3001: text = "Error: subclass failure"; break;
    case 0x3002: text = "Error: invalid filename"; break;
    case 0x3003: text = "Error: buffer too small"; break;
    case 0x4001: text = "Error: buffer length is zero"; break;
    case 0xFFFF: text = "Error creating dialog box"; break;
    default: text = "Undocumented error"; break;
    }
    WarnBox("%s (%X)", text, code);
}

// The detached-area hook goes first, and its cancel stops everything. After that, an unchanged
// picture passes, Yes saves, No discards and any other answer cancels.
bool AskSaveChanges() {
    if (hooks.offerApplyArea && !hooks.offerApplyArea())
        return false;
    if (!IsImageChanged())
        return true;
    switch (AskYesNoCancel("Image was changed, do you wish to save it?")) {
    case platform::AnswerYes:
        SaveImageCommand();
        // A save that failed or was abandoned leaves the changes unsaved:
        // replacing the picture now would lose them.
        return !IsImageChanged();
    case platform::AnswerNo:
        return true;
    default:
        return false;
    }
}

// The changed flag is cleared before loading, because the user has already saved or discarded the
// changes. A failed load leaves the picture untitled.
void OpenImageCommand() {
    if (!AskSaveChanges())
        return;
    std::string path;
    if (!RunOpenDialog(path))
        return;
    SetImageChanged(false);
    BeginLoad(path);
    Load(path);
    IconImage().Clear();
    EndWait();
    if (!IsQuitting()) {
        RestoreMainMenu();
        PlaceWindow();
        UpdateTitle();
    }
    EndLongOperation();
}

bool OpenNamedFile(const std::string& path) {
    BeginLoad(path);
    bool ok = Load(path);
    // A load that fails during a running batch offers to stop the batch, but only when more files
    // follow or a cycling slideshow would repeat them.
    if (!ok && IsBatchRunning() && !IsBatchStopRequested()) {
        // More files follow when the hook says so or when the batch index has not reached the last
        // file.
        bool more = (hooks.moreFilesFollow && hooks.moreFilesFollow()) ||
                    BatchIndex() + 1 < RunningBatchFileCount();
        bool cycling = GetOption(Opt::DropTo) == cmd::kDropSlideshow && GetOption(Opt::SSCycle) != 0;
        if ((more || cycling) &&
            AskYesNo("Cancel remaining open operations ?") == platform::AnswerYes)
            RequestBatchStop();
    }
    SetImageChanged(false);
    EndWait();
    UpdateTitle();
    IconImage().Clear();
    // During a batch the menu and window placement are left alone; they are restored once the
    // batch is over.
    if (!IsBatchRunning() && !IsQuitting()) {
        RestoreMainMenu();
        PlaceWindow();
    }
    EndLongOperation();
    return ok;
}

void ReopenCommand() {
    if (reopenPath.empty() || !AskSaveChanges())
        return;
    std::string path = reopenPath; // OpenNamedFile sets it again
    OpenNamedFile(path);
}

// Uses the extension of the chosen path to settle the save type, falling back to the stored type.
void SaveImageAsCommand() {
    if (!CurrentImage().HasImage())
        return;
    std::string path;
    if (!RunSaveDialog(path))
        return;
    ioFilePath = path;
    const int type = TypeFromExtension(path, GetOption(Opt::SaveType));
    // The type option is stored before the grayscale question, so a Cancel there still keeps the
    // new type.
    SetOption(Opt::SaveType, type);
    bool grayOff = false;
    // Only save-list position 1 asks the grayscale question, and only when the warning option and
    // the grayscale option are both on.
    if (type == 1 && GetOption(Opt::WarnJpegGsSave) && GetOption(Opt::SaveJpegGS)) {
        int answer = AskYesNoCancel("Are you sure you want to save in %s format ?",
                                    "GRAYSCALE JPEG");
        // Any answer other than Yes or No, such as Cancel, abandons the save.
        if (answer != platform::AnswerYes && answer != platform::AnswerNo)
            return;
        if (answer == platform::AnswerNo) {
            SetOption(Opt::SaveJpegGS, 0);
            grayOff = true;
        }
    }
    // The picture's file type code is set from the save type before writing.
    CurrentImage().SetFileType(SaveTypeCode(type));
    SaveTo(path, grayOff);
}

// A picture without a file goes to Save as. The all-saves warning takes precedence, and the
// grayscale JPEG question is asked only when that warning is off.
void SaveImageCommand() {
    if (!CurrentImage().HasImage())
        return;
    if (HasNoFile()) {
        SaveImageAsCommand();
        return;
    }
    const std::string path = CurrentFilePath();
    const int fileType = CurrentImage().GetFileType();
    bool grayOff = false;
    if (GetOption(Opt::WarnAllSaves)) {
        if (AskYesNo("Save this image to file:\n\n%s\n\nin %s format?", path.c_str(),
                     FileTypeLabel(fileType)) != platform::AnswerYes)
            return;
    } else if (GetOption(Opt::WarnJpegGsSave) && fileType == FT_JPEG &&
               GetOption(Opt::SaveJpegGS)) {
        int answer = AskYesNoCancel("Save this image to file:\n\n%s\n\nin %s format ?",
                                    path.c_str(), "GRAYSCALE JPEG");
        if (answer != platform::AnswerYes && answer != platform::AnswerNo)
            return;
        if (answer == platform::AnswerNo) {
            SetOption(Opt::SaveJpegGS, 0);
            grayOff = true;
        }
    }
    SaveTo(path, grayOff);
}

void DeleteFileCommand() {
    if (HasNoFile())
        return;
    const std::string path = CurrentFilePath();
    // Enter must not delete: No is the default button.
    if (AskYesNoDefaultNo("DELETE FILE:\n\n%s", path.c_str()) != platform::AnswerYes)
        return;
    // Into the desktop's trash, where the user can get it back; deleted
    // for good only where its file system has no trash.
    int error = 0;
    // On Failed, error keeps the code MoveToTrash put there. NoTrash falls back to unlink and
    // takes errno when that fails.
    switch (platform::MoveToTrash(path, error)) {
    case platform::TrashResult::Moved:
        return;
    case platform::TrashResult::Failed:
        break;
    case platform::TrashResult::NoTrash:
        error = ::unlink(path.c_str()) == 0 ? 0 : errno;
        break;
    }
    // Missing paths, permission errors and read-only file systems get their own messages; every
    // other error gets a general one.
    switch (error) {
    case 0:
        break;
    case ENOENT:
    case ENOTDIR:
        WarnBox("Path or file name not found");
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        WarnBox("Permission denied");
        break;
    default:
        WarnBox("Error deleting file");
        break;
    }
}

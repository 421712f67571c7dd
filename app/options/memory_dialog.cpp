/*
 * Chooses between main memory only and temporary files in a folder, and checks that folder before
 * anything is stored. Init fills the field from the stored path and sets the radio buttons from
 * UseTmpFiles. On OK, Accept truncates the text and checks the folder through CheckTempFolder. It
 * then either warns and keeps the dialog open, or stores the settings. The dialog procedure closes
 * the dialog only when Accept succeeds.
 */
#include "app/options/memory_dialog.h"

#include "app/window/dialog_helpers.h"
#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "services/app_state.h"
#include "services/msgbox.h"
#include "settings/settings.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace platform;

enum : int {
    kMainMemory = 101,
    kTempFiles = 102,
    kFolder = 103,
    kHelp = 998,
};
constexpr int kHelpMemory = 66;

// Dialog 55.
constexpr ControlTemplate kMemoryControls[] = {
    {CtlRadioButton, kMainMemory, "Use &Main memory only.", 8, 8, 180, 10, CtlGroup},
    {CtlRadioButton, kTempFiles, "Use temporary files, in directory:", 8, 22, 180, 10},
    {CtlEdit, kFolder, "", 18, 35, 196, 12, CtlGroup},
    {CtlDefPushButton, 1, "OK", 8, 56, 58, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 72, 56, 58, 14},
    {CtlPushButton, kHelp, "&Help", 156, 56, 58, 14},
};
constexpr DialogTemplate kMemoryDialog{"Memory Options", 222, 78, kMemoryControls,
                                       int(std::size(kMemoryControls))};
ORNIM_DIALOG_TEMPLATE(kMemoryDialog);

Backend& P() { return Current(); }

void Init(WindowId dialog) {
    PlaceSmallDialog(dialog);
    P().SetDlgItemText(dialog, kFolder, GetTextOption(TextOpt::TmpPath));
    P().CheckRadioButton(dialog, kMainMemory, kTempFiles,
                         GetOption(Opt::UseTmpFiles) ? kTempFiles : kMainMemory);
}

// OK: the folder as it will be stored must take files; otherwise the
// message names it, the focus goes back to the field and nothing is stored.
bool Accept(WindowId dialog) {
    std::string text = P().GetDlgItemText(dialog, kFolder);
    // Kept to 255 characters, so an overlong entry is checked and stored in its truncated form.
    if (text.size() > 255)
        text.resize(255);
    // The folder the store would hold, without changing it yet.
    const std::string current = GetTextOption(TextOpt::TmpPath);
    const std::string folder = NormalizeTempPath(text);
    NormalizeTempPath(current);
    const char* format = nullptr;
    // The folder is checked whichever radio button is chosen, so a bad path blocks OK even when
    // main memory only is selected.
    switch (CheckTempFolder(folder)) {
    case TempFolderFault::None:
        break;
    case TempFolderFault::Missing:
        format = "Directory not found: %s !";
        break;
    case TempFolderFault::NotFolder:
        format = "Not a directory: %s !";
        break;
    case TempFolderFault::NotWritable:
        format = "Cannot write to directory: %s !";
        break;
    }
    if (format) {
        // The message names the folder as checked, not the raw text that was typed.
        WarnBoxFor(dialog, format, folder.c_str());
        P().SetDlgItemFocus(dialog, kFolder);
        return false;
    }
    // Reached only with a good folder, so the radio choice is stored only after the folder check
    // has passed.
    SetOption(Opt::UseTmpFiles, P().IsDlgButtonChecked(dialog, kTempFiles) ? 1 : 0);
    NormalizeTempPath(folder);
    return true;
}

} // namespace

TempFolderFault CheckTempFolder(const std::string& folder) {
    struct stat st {};
    // ENOTDIR means an earlier part of the path is a file. Any other failure reads as Missing,
    // including an empty string (ENOENT) or a denied search.
    if (::stat(folder.c_str(), &st) != 0)
        return errno == ENOTDIR ? TempFolderFault::NotFolder : TempFolderFault::Missing;
    if (!S_ISDIR(st.st_mode))
        return TempFolderFault::NotFolder;
    // Permissions alone do not tell (a read-only file system, or a
    // privileged user who passes every permission check): make a file.
    std::string probe = folder;
    // Adds a separator unless one already ends the path: /tmp gives /tmp/ornimXXXXXX.
    if (probe.empty() || probe.back() != '/')
        probe += '/';
    probe += "ornimXXXXXX";
    // mkstemp replaces the six X characters with a unique name and creates a new file, so no
    // existing file is touched. A failure of any kind reads as not writable.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return TempFolderFault::NotWritable;
    ::close(fd);
    ::unlink(probe.c_str());
    // The probe file has been closed and removed, leaving the folder as it was.
    return TempFolderFault::None;
}

std::intptr_t MEMOPTIONSDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                                std::intptr_t) {
    if (msg == MsgInitDialog) {
        Init(dialog);
        return 1;
    }
    if (msg != MsgCommand || (wParam >> 16) != NotifyClicked)
        return 0;
    switch (int(wParam & 0xFFFF)) {
    case 1:
        // A failed Accept leaves the dialog open with the focus on the folder field.
        if (Accept(dialog))
            EndSmallDialog(dialog, 1);
        return 1;
    case 2:
        EndSmallDialog(dialog, 2);
        return 1;
    case kHelp:
        OpenHelp(kHelpMemory);
        return 1;
    default:
        return 0;
    }
}

void MemoryOptionsCommand() { P().DialogBox(MainWindow(), kMemoryDialog, MEMOPTIONSDLGPROC, 0); }

/*
 * Runs the modal Multiple File Open dialog. The left list shows the current folder's entries of
 * the chosen type, the right list collects full paths, and OK turns that list into the batch list
 * for the chosen destination. The State lives on MultipleOpenCommand's stack, and the file-level
 * pointer is set only while DialogBox runs; the dialog procedure ignores messages while it is
 * null. Moving into another folder calls chdir, so the process's current directory changes along
 * with it, and each full path is built from that directory. Success posts kSendFileList to the
 * main window.
 */
#include "app/file/multiple_open_dialog.h"

#include "app/file/print_dialog.h"
#include "app/options/contact_sheet_options_dialog.h"
#include "app/options/jpeg_options_dialog.h"
#include "app/options/slideshow_dialog.h"
#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "batch/batch_list.h"
#include "batch/batch_source.h"
#include "batch/file_list.h"
#include "formats/filetypes.h"
#include "formats/format_table.h"
#include "image/dib_image.h"
#include "platform/trash.h"
#include "resources/command_ids.h"
#include "services/app_state.h"
#include "services/msgbox.h"
#include "settings/settings.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fnmatch.h>
#include <iterator>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform;

// Control ids of the dialog template. Ids 1 and 2 are the template's OK and Cancel buttons, which
// also serve as dialog results.
enum : int {
    kPath = 101,
    kType = 102,
    kFolder = 103,
    kSelectAll = 104,
    kUnselectAll = 105,
    kAdd = 106,
    kRemove = 107,
    kAddAll = 108,
    kRemoveAll = 109,
    kChosen = 110,
    kToSlideshow = 111,
    kToContactSheet = 112,
    kToCompression = 113,
    kToPrinter = 114,
    kSaveList = 115,
    kLoadList = 116,
    kPreviewOn = 118,
    kPreviewBox = 119,
    kPreviewGray = 120,
    kDelete = 121,
    kSetup = 23,
    kHelp = 998,
};
// Help topic passed to OpenHelp by the Help button.
constexpr int kHelpMultipleOpen = 71;

// Dialog 58.
constexpr ControlTemplate kMultOpenControls[] = {
    {CtlStatic, kPath, "", 6, 6, 368, 8},
    {CtlListBox, kFolder, "", 6, 18, 120, 120, CtlSort | CtlExtendedSel | CtlGroup},
    {CtlPushButton, kSelectAll, "<-- S&elect all", 138, 18, 104, 14, CtlGroup},
    {CtlPushButton, kUnselectAll, "<-- &Unselect all", 138, 33, 104, 14},
    {CtlPushButton, kAdd, "&Add -->", 138, 48, 104, 14},
    {CtlPushButton, kRemove, "&Remove <--", 138, 63, 104, 14},
    {CtlPushButton, kAddAll, "Add a&ll -->", 138, 78, 104, 14},
    {CtlPushButton, kRemoveAll, "Rem&ove all <--", 138, 93, 104, 14},
    {CtlPushButton, kSaveList, "Save &to file...", 138, 108, 104, 14},
    {CtlPushButton, kLoadList, "Load &from file...", 138, 123, 104, 14},
    {CtlListBox, kChosen, "", 254, 18, 120, 120, CtlExtendedSel | CtlGroup},
    {CtlStatic, -1, "List files of type:", 6, 144, 120, 8},
    {CtlComboBox, kType, "", 6, 154, 120, 80, CtlGroup},
    {CtlGroupBox, -1, "Open destination:", 132, 142, 116, 64},
    {CtlRadioButton, kToSlideshow, "&Slideshow", 140, 154, 100, 10, CtlGroup},
    {CtlRadioButton, kToContactSheet, "&Contact sheet", 140, 166, 100, 10},
    {CtlRadioButton, kToCompression, "&Batch compression", 140, 178, 100, 10},
    {CtlRadioButton, kToPrinter, "&Printer", 140, 190, 100, 10},
    {CtlOwnerDraw, kPreviewBox, "", 254, 142, 120, 76},
    {CtlCheckBox, kPreviewOn, "Previe&w", 254, 222, 56, 10, CtlGroup},
    {CtlCheckBox, kPreviewGray, "JPG &Gray", 314, 222, 60, 10, CtlGroup},
    {CtlDefPushButton, 1, "OK", 6, 240, 58, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 70, 240, 58, 14},
    {CtlPushButton, kSetup, "Setup", 134, 240, 58, 14},
    {CtlPushButton, kDelete, "Delete", 198, 240, 58, 14},
    {CtlPushButton, kHelp, "Help", 316, 240, 58, 14},
};
constexpr DialogTemplate kMultOpenDialog{"Multiple File Open", 380, 262, kMultOpenControls,
                                         int(std::size(kMultOpenControls))};
ORNIM_DIALOG_TEMPLATE(kMultOpenDialog);

// The type list's texts; positions after these take the Open list's labels.
constexpr const char* kTypeLabels[] = {
    "JPEG (*.jpg)",  "Windows (*.bmp)", "OS/2 (*.bmp)", "GIF 87a/89a (*.gif)", "TARGA (*.tga)",
    "PCX (*.pcx)",   "PBM (*.ppm)",     "TIFF (*.tif)", "All files (*.*)",
};

// Colours of the preview box: its background, the frame, and the shadow.
constexpr ColorValue kLightGray = MakeColor(192, 192, 192);
constexpr ColorValue kBlack = MakeColor(0, 0, 0);
constexpr ColorValue kWhite = MakeColor(255, 255, 255);

// What the open dialog works with.
struct State {
    // preview is the picture drawn in the box. innerWidth and innerHeight, at least 1 each, are
    // the sizes handed to LoadPreviewImage. folders holds the exact bracketed texts of the folder
    // entries, so adding and double clicking can tell them apart from file names.
    std::unique_ptr<DIBImage> preview;
    int innerWidth = 0, innerHeight = 0; // the preview box less its frame
    std::set<std::string> folders;       // the left list's folder entries
};
// Null outside MultipleOpenCommand's DialogBox call.
State* state = nullptr;

Backend& P() { return Current(); }

// Falls back to "/" when the current directory cannot be read.
std::string CurrentFolder() {
    std::error_code ec;
    std::string dir = std::filesystem::current_path(ec).string();
    return ec ? std::string("/") : dir;
}

// Example: ("/a", "b") gives "/a/b" and ("/", "b") gives "/b". ("/a", "") gives "/a/", which is
// the form the path label shows.
std::string InFolder(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

int TypeCount() { return int(OpenFilters().size()); }

// The left list: the current folder's files of the chosen type, then its
// folders in brackets ("[..]" for the one above). Hidden names stay out.
void FillFolderList(WindowId dialog) {
    // The type selection is clamped into the list and stored 1-based, so the next Open dialog
    // starts on the same type.
    int type = P().GetItemSelection(dialog, kType);
    type = std::clamp(type, 0, TypeCount() - 1);
    SetOption(Opt::OpenType, type + 1);
    const std::string patterns = OpenFilters()[std::size_t(type)].match;
    const std::string folder = CurrentFolder();
    state->folders.clear();
    P().ResetItems(dialog, kFolder);
    std::error_code ec;
    std::filesystem::directory_iterator it(
        folder, std::filesystem::directory_options::skip_permission_denied, ec);
    // The error-code form of increment ends the listing quietly at the first error; an unreadable
    // folder simply shows fewer entries.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code kind;
        if (it->is_directory(kind)) {
            state->folders.insert("[" + name + "]");
            P().AddItemString(dialog, kFolder, "[" + name + "]");
        } else if (it->is_regular_file(kind) && MatchesTypePattern(name, patterns)) {
            P().AddItemString(dialog, kFolder, name);
        }
    }
    // Every folder but the root gets "[..]", which a double click turns into "..".
    if (folder != "/") {
        state->folders.insert("[..]");
        P().AddItemString(dialog, kFolder, "[..]");
    }
    P().SetDlgItemText(dialog, kPath, InFolder(folder, ""));
}

// OK and Delete are enabled only while the right list holds at least one name.
void RefreshButtons(WindowId dialog) {
    const bool any = P().GetItemCount(dialog, kChosen) > 0;
    P().EnableDlgItem(dialog, 1, any);
    P().EnableDlgItem(dialog, kDelete, any);
}

// Appends a name to the right list; false (after the message) when the
// list takes no more.
bool AppendChosen(WindowId dialog, const std::string& name) {
    // The right list stops at kMaxBatchFiles entries. Either failure shows its message and returns
    // false, so callers stop adding.
    if (P().GetItemCount(dialog, kChosen) >= kMaxBatchFiles) {
        WarnBoxFor(dialog, "Not enough memory !");
        return false;
    }
    if (P().AddItemString(dialog, kChosen, name) < 0) {
        WarnBoxFor(dialog, "List box error!");
        return false;
    }
    return true;
}

// Folder entries are skipped and files become full paths in the current folder. The first failed
// append ends the loop.
void AddFromFolder(WindowId dialog, bool all) {
    std::vector<int> rows;
    if (all)
        for (int i = 0, n = P().GetItemCount(dialog, kFolder); i < n; ++i)
            rows.push_back(i);
    else
        rows = P().GetSelectedItems(dialog, kFolder);
    const std::string folder = CurrentFolder();
    for (int row : rows) {
        const std::string entry = P().GetItemString(dialog, kFolder, row);
        if (state->folders.count(entry))
            continue;
        if (!AppendChosen(dialog, InFolder(folder, entry)))
            break;
    }
    RefreshButtons(dialog);
}

void RemoveChosen(WindowId dialog, bool all) {
    if (all) {
        P().ResetItems(dialog, kChosen);
    } else {
        std::vector<int> rows = P().GetSelectedItems(dialog, kChosen);
        // Rows are deleted from the bottom up, so the indices still to be deleted keep pointing at
        // the same rows.
        for (auto r = rows.rbegin(); r != rows.rend(); ++r)
            P().DeleteItem(dialog, kChosen, *r);
    }
    RefreshButtons(dialog);
}

std::vector<std::string> ChosenNames(WindowId dialog) {
    std::vector<std::string> names;
    for (int i = 0, n = P().GetItemCount(dialog, kChosen); i < n; ++i)
        names.push_back(P().GetItemString(dialog, kChosen, i));
    return names;
}

// The common file dialog for list files; the current folder is the same
// afterwards whatever the dialog did.
bool AskListFile(WindowId dialog, bool save, std::string& path) {
    FileDialogRequest r;
    r.owner = dialog;
    r.title = save ? "Save filenames to" : "Read filenames from";
    r.filters.push_back(platform::FileFilter{"text files (*.txt)", "*.txt"});
    r.flags = FileHideReadOnly |
              (save ? FileOverwritePrompt | FilePathMustExist : FileMustExist);
    // The current folder is restored after the dialog, because AddFromFolder and the double click
    // build paths from it.
    const std::string before = CurrentFolder();
    const bool chosen = save ? P().GetSaveFileName(r) : P().GetOpenFileName(r);
    if (::chdir(before.c_str()) != 0) {
        // The folder went away meanwhile: stay where the dialog left us.
    }
    if (!chosen || r.fileName.empty())
        return false;
    path = r.fileName;
    // The default extension: a name typed without one gets ".txt".
    const std::string::size_type slash = path.find_last_of('/');
    const std::string::size_type dot = path.find_last_of('.');
    // ".txt" is added when the last path component has no dot. Example: "/a.b/list" has its dot
    // before the slash and becomes "/a.b/list.txt".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        path += ".txt";
    return true;
}

void SaveList(WindowId dialog) {
    const std::vector<std::string> names = ChosenNames(dialog);
    if (names.empty()) {
        WarnBoxFor(dialog, "There are no selected files!");
        return;
    }
    std::string path;
    if (!AskListFile(dialog, true, path))
        return;
    // WriteListFile sets failedToCreate to say whether creating or writing the file failed, and
    // that picks the message.
    bool failedToCreate = false;
    if (!WriteListFile(path, names, failedToCreate))
        WarnBoxFor(dialog, failedToCreate ? "Error creating: %s !" : "Error writing: %s !",
                   path.c_str());
}

void LoadList(WindowId dialog) {
    std::string path;
    if (!AskListFile(dialog, false, path))
        return;
    const ListFileResult list = ReadListFile(path, ListFileStyle::Dialog);
    if (list.error != ListFileError::None) {
        WarnBoxFor(dialog, "%s", ListFileErrorText(list, path).c_str());
        return;
    }
    // Loaded names are appended after those already listed, up to the list's limit.
    for (const std::string& name : list.names)
        if (!AppendChosen(dialog, name))
            break;
    RefreshButtons(dialog);
}

// Moves every listed file, from the top, into the desktop's trash (or
// deletes it where its file system has none); the first failure stops
// with the rest still listed.
void DeleteChosen(WindowId dialog) {
    if (AskYesNoDefaultNo(
            "Are you sure you want to delete from the disk ALL files in the listbox on the right?") !=
        AnswerYes)
        return;
    // The top row is always the one handled; it is removed only after its file is gone, so a
    // failure leaves that file and all later ones listed.
    while (P().GetItemCount(dialog, kChosen) > 0) {
        const std::string name = P().GetItemString(dialog, kChosen, 0);
        int error = 0;
        switch (MoveToTrash(name, error)) {
        case TrashResult::Moved:
            break;
        case TrashResult::Failed:
            break;
        case TrashResult::NoTrash:
            error = ::unlink(name.c_str()) == 0 ? 0 : errno;
            break;
        }
        if (error != 0) {
            WarnBoxFor(dialog, "Error deleting file: '%s'", name.c_str());
            break;
        }
        P().DeleteItem(dialog, kChosen, 0);
    }
    RefreshButtons(dialog);
    // The left list is read again so that deleted files disappear from it.
    FillFolderList(dialog);
}

// Slideshow is the answer when none of the other three radio buttons is checked.
int ChosenDestination(WindowId dialog) {
    if (P().IsDlgButtonChecked(dialog, kToContactSheet))
        return DEST_CONTACT_SHEET;
    if (P().IsDlgButtonChecked(dialog, kToCompression))
        return DEST_BATCH_COMPRESSION;
    if (P().IsDlgButtonChecked(dialog, kToPrinter))
        return DEST_PRINTER;
    return DEST_SLIDESHOW;
}

// Opens the options dialog that belongs to the chosen destination, with the print dialog for the
// printer.
void Setup(WindowId dialog) {
    switch (ChosenDestination(dialog)) {
    case DEST_SLIDESHOW:
        SlideshowOptionsCommand(dialog);
        break;
    case DEST_BATCH_COMPRESSION:
        JpegOptionsCommand(dialog);
        break;
    case DEST_CONTACT_SHEET:
        ContactSheetOptionsCommand(dialog);
        break;
    default:
        RunPrintDialog(dialog);
        break;
    }
}

// The preview is cleared first, so a folder entry, a directory or a failed load leaves an empty
// box. The box is repainted in every case.
void ShowPreview(WindowId dialog, int list) {
    if (!P().IsDlgButtonChecked(dialog, kPreviewOn))
        return;
    state->preview->Clear();
    const int row = P().GetItemSelection(dialog, list);
    const std::string entry = P().GetItemString(dialog, list, row);
    std::error_code ec;
    if (row >= 0 && !(list == kFolder && state->folders.count(entry)) &&
        !std::filesystem::is_directory(entry, ec))
        LoadPreviewImage(*state->preview, entry.c_str(), state->innerWidth, state->innerHeight);
    P().InvalidateDlgItem(dialog, kPreviewBox);
}

// The preview box: the picture unscaled in its middle inside a black frame
// with a white shadow, on light grey.
void PaintPreview(WindowId dialog, const DrawItemInfo& item) {
    if (!P().IsDlgButtonChecked(dialog, kPreviewOn))
        return;
    P().FillRect(item.dc, item.rect, kLightGray);
    DIBImage& image = *state->preview;
    if (!image.HasImage())
        return;
    const int w = image.Width(), h = image.Height();
    // The picture is centred and drawn at its own size. Example: a 100-pixel-wide picture in a
    // 120-pixel box starts at x = 10.
    const int x = (item.rect.Width() - w) / 2, y = (item.rect.Height() - h) / 2;
    // A black frame 2 pixels out from the picture, then white strips along the bottom and right
    // edges as a shadow.
    P().FillRect(item.dc, {x - 2, y - 2, x + w + 1, y + h + 1}, kBlack);
    P().FillRect(item.dc, {x - 1, y + h + 2, x + w + 2, y + h + 3}, kWhite);
    P().FillRect(item.dc, {x + w + 2, y, x + w + 3, y + h + 3}, kWhite);
    // On palette displays the picture's palette is selected and realized before the bits are
    // drawn.
    if (IsPaletteDisplay()) {
        if (const LogicalPalette* palette = image.GetHPalette()) {
            std::vector<PaletteEntry> entries;
            for (const auto& e : palette->entries)
                entries.push_back({e.red, e.green, e.blue, e.flags});
            P().SelectPalette(item.dc, entries.data(), int(entries.size()), false);
            P().RealizePalette(item.dc);
        }
    }
    // The bits are read only between Lock and Unlock. Rows are 24-bit for true-colour pictures and
    // 8-bit with a colour table otherwise.
    image.Lock();
    DibRows rows;
    rows.width = w;
    rows.lines = h;
    rows.bitCount = image.IsTrueColor() ? 24 : 8;
    rows.rowBytes = image.GetRowBytes();
    rows.bits = image.BitsPtr();
    rows.colorTable = reinterpret_cast<const std::uint8_t*>(image.ColorTablePtr());
    rows.numColors = image.GetNumColors();
    P().DrawDibRows(item.dc, x, y, w, 0, rows);
    image.Unlock();
}

void InitDialog(WindowId dialog) {
    const WindowRect box = P().GetDlgItemRect(dialog, kPreviewBox);
    // The inner size is the box less 6 pixels each way, and never less than 1.
    state->innerWidth = std::max(1, box.Width() - 6);
    state->innerHeight = std::max(1, box.Height() - 6);
    P().CheckDlgButton(dialog, kPreviewOn, GetOption(Opt::ImagePreview) ? 1 : 0);
    P().CheckDlgButton(dialog, kPreviewGray, GetOption(Opt::ImagePreviewGray) ? 1 : 0);
    P().CheckRadioButton(dialog, kToSlideshow, kToPrinter, kToSlideshow);
    const std::span<const ::FileFilter> types = OpenFilters();
    // The first nine positions use kTypeLabels; any later positions take the open filters' own
    // labels.
    for (std::size_t i = 0; i < types.size(); ++i)
        P().AddItemString(dialog, kType,
                          i < std::size(kTypeLabels) ? kTypeLabels[i] : types[i].label);
    P().SetItemSelection(dialog, kType,
                         std::clamp(GetOption(Opt::OpenType) - 1, 0, TypeCount() - 1));
    // Runs after the type selection is set, because FillFolderList reads that selection.
    FillFolderList(dialog);
    RefreshButtons(dialog);
}

// OK: the right list becomes the batch list.
void Accept(WindowId dialog) {
    const std::vector<std::string> names = ChosenNames(dialog);
    // An empty list ends the dialog as if cancelled, so no file list is posted.
    if (names.empty()) {
        P().EndDialog(dialog, 2);
        return;
    }
    // Any failed add frees the partly built list, so no half list is left for the main window.
    bool ok = BeginBatchList(int(names.size()), ChosenDestination(dialog));
    for (std::size_t i = 0; ok && i < names.size(); ++i)
        ok = AddBatchFile(names[i]);
    if (!ok) {
        FreeBatchList();
        WarnBoxFor(dialog, "Not enough memory !");
        P().EndDialog(dialog, 2);
        return;
    }
    P().EndDialog(dialog, 1);
}

std::intptr_t Command(WindowId dialog, int control, unsigned notify) {
    // A selection change refills the left list for a new type or previews the row selected in
    // either list.
    if (notify == NotifySelChange) {
        if (control == kType)
            FillFolderList(dialog);
        else if (control == kFolder || control == kChosen)
            ShowPreview(dialog, control);
        return 1;
    }
    if (notify == NotifyDblClk) {
        if (control == kChosen) {
            // A double click on the right list removes the clicked row.
            P().DeleteItem(dialog, kChosen, P().GetItemSelection(dialog, kChosen));
            RefreshButtons(dialog);
        } else if (control == kFolder) {
            const std::string entry =
                P().GetItemString(dialog, kFolder, P().GetItemSelection(dialog, kFolder));
            if (state->folders.count(entry)) {
                const std::string to =
                    InFolder(CurrentFolder(), entry.substr(1, entry.size() - 2));
                if (::chdir(to.c_str()) != 0)
                    WarnBoxFor(dialog, "Cannot open the folder:\n\n%s", to.c_str());
                FillFolderList(dialog);
            } else if (!entry.empty()) {
                AppendChosen(dialog, InFolder(CurrentFolder(), entry));
                RefreshButtons(dialog);
            }
        }
        return 1;
    }
    if (notify != NotifyClicked)
        return 0;
    switch (control) {
    case kSelectAll:
    case kUnselectAll:
        P().SetItemSelected(dialog, kFolder, -1, control == kSelectAll);
        return 1;
    case kAdd:
    case kAddAll:
        AddFromFolder(dialog, control == kAddAll);
        return 1;
    case kRemove:
    case kRemoveAll:
        RemoveChosen(dialog, control == kRemoveAll);
        return 1;
    case kSaveList:
        SaveList(dialog);
        return 1;
    case kLoadList:
        LoadList(dialog);
        return 1;
    case kDelete:
        DeleteChosen(dialog);
        return 1;
    // Switching the preview off clears the picture. Switching it on shows nothing until the next
    // selection change.
    case kPreviewOn:
        if (!P().IsDlgButtonChecked(dialog, kPreviewOn))
            state->preview->Clear();
        P().InvalidateDlgItem(dialog, kPreviewBox);
        return 1;
    case kPreviewGray:
        // The grayscale choice is stored at once, while the preview switch is stored only when the
        // dialog closes.
        SetOption(Opt::ImagePreviewGray, P().IsDlgButtonChecked(dialog, kPreviewGray) ? 1 : 0);
        return 1;
    case kSetup:
        Setup(dialog);
        return 1;
    case kHelp:
        OpenHelp(kHelpMultipleOpen);
        return 1;
    case 1:
    case 2:
        // OK and Cancel both store the preview switch; OK then builds the batch list.
        SetOption(Opt::ImagePreview, P().IsDlgButtonChecked(dialog, kPreviewOn) ? 1 : 0);
        if (control == 1)
            Accept(dialog);
        else
            P().EndDialog(dialog, 2);
        return 1;
    default:
        return 0;
    }
}

} // namespace

// Splits the ';'-separated patterns and matches each one with fnmatch, ignoring case and requiring
// a leading dot to be matched explicitly. "*.*" matches any name, and empty pieces are skipped.
// Example: "*.jpg;*.jpeg" accepts "A.JPG".
bool MatchesTypePattern(const std::string& name, const std::string& patterns) {
    std::string::size_type start = 0;
    // The test is <= so the piece after the last ';' is still examined.
    while (start <= patterns.size()) {
        std::string::size_type end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        const std::string one = patterns.substr(start, end - start);
        if (one == "*.*" || (!one.empty() && ::fnmatch(one.c_str(), name.c_str(),
                                                       FNM_CASEFOLD | FNM_PERIOD) == 0))
            return true;
        start = end + 1;
    }
    return false;
}

std::intptr_t MULTOPENDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                              std::intptr_t lParam) {
    if (!state)
        return 0;
    if (msg == MsgInitDialog) {
        InitDialog(dialog);
        return 1;
    }
    if (msg == MsgDrawItem) {
        // For a draw-item message lParam points at the DrawItemInfo of the owner-drawn preview
        // box.
        PaintPreview(dialog, *reinterpret_cast<const DrawItemInfo*>(lParam));
        return 1;
    }
    if (msg != MsgCommand)
        return 0;
    // The low 16 bits of wParam carry the control id and the high 16 bits the notification code.
    return Command(dialog, int(wParam & 0xFFFF), unsigned(wParam >> 16));
}

// The preview picture has undo turned off. state points at the local State only while the dialog
// runs.
void MultipleOpenCommand() {
    State s;
    s.preview = std::make_unique<DIBImage>();
    s.preview->undoEnabled = false;
    state = &s;
    const int result = P().DialogBox(MainWindow(), kMultOpenDialog, MULTOPENDLGPROC, 0);
    state = nullptr;
    // The file list is handed to the main window as a posted command, so it is handled after this
    // dialog has fully closed.
    if (result == 1)
        P().PostMessage({MainWindow(), MsgUser, std::uintptr_t(cmd::kSendFileList), 0});
}

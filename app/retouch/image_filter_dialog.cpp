/*
 * Lets the user edit the in-memory filter table and try its filters on the picture inside a filter
 * retouch. ImageFilterCommand starts the retouch, rereads the stored table and runs FILTERDLGPROC,
 * then ends the retouch with true on OK and false otherwise. Inside the dialog, currentFilter
 * selects which table entry Shown() returns. FieldValue maps each edit field to a member of that
 * entry. CheckField commits a field on focus loss, and CheckAllFields commits every field again
 * before switching filters, Exec, the double click, Save and OK.
 */
#include "app/retouch/image_filter_dialog.h"
#include "app/window/dialog_helpers.h"
#include "app/window/dialog_templates.h"

#include "app/window/display.h"
#include "app/window/help.h"
#include "app/document.h"
#include "app/edit/floating_area.h"
#include "retouch/filter.h"
#include "services/app_state.h"
#include "services/msgbox.h"
#include "settings/lists.h"
#include "settings/profile.h"
#include "settings/settings.h"

#include <iterator>
#include <string>

namespace {

using namespace platform;

enum : int {
    kRed = 103,
    kGreen = 104,
    kBlue = 105,
    kDefaults = 106,
    kRename = 107,
    kBias = 108,
    kDivisor = 109,
    kList = 110,
    kSave = 111,
    kMatrix = 200, // 200 + 5 * row + column
    kExec = 24,
    kHelp = 998,
};

constexpr int kHelpTopic = 49;

// Dialog 52. The matrix fields lie as the matrix reads: row 0 at the top.
constexpr ControlTemplate MatrixCell(int row, int column) {
    // Cells sit on a 30 by 15 grid: MatrixCell(2, 3) gets id 213 at x 214, y 50.
    return {CtlEdit, kMatrix + 5 * row + column, "", 124 + 30 * column, 20 + 15 * row, 26, 12};
}
constexpr ControlTemplate kFilterControls[] = {
    {CtlStatic, -1, "&Filters:", 8, 8, 100, 10},
    {CtlListBox, kList, "", 8, 20, 100, 124, CtlGroup},
    {CtlPushButton, kRename, "Re&name selected filter", 8, 150, 100, 14, CtlGroup},
    {CtlGroupBox, -1, "Matrix", 116, 6, 158, 94},
    MatrixCell(0, 0), MatrixCell(0, 1), MatrixCell(0, 2), MatrixCell(0, 3), MatrixCell(0, 4),
    MatrixCell(1, 0), MatrixCell(1, 1), MatrixCell(1, 2), MatrixCell(1, 3), MatrixCell(1, 4),
    MatrixCell(2, 0), MatrixCell(2, 1), MatrixCell(2, 2), MatrixCell(2, 3), MatrixCell(2, 4),
    MatrixCell(3, 0), MatrixCell(3, 1), MatrixCell(3, 2), MatrixCell(3, 3), MatrixCell(3, 4),
    MatrixCell(4, 0), MatrixCell(4, 1), MatrixCell(4, 2), MatrixCell(4, 3), MatrixCell(4, 4),
    {CtlStatic, -1, "Di&visor:", 118, 108, 40, 10},
    {CtlEdit, kDivisor, "", 160, 106, 34, 12, CtlGroup},
    {CtlStatic, -1, "B&ias:", 204, 108, 26, 10},
    {CtlEdit, kBias, "", 232, 106, 34, 12, CtlGroup},
    {CtlGroupBox, -1, "Channels", 116, 124, 158, 40},
    {CtlCheckBox, kRed, "&Red", 124, 142, 42, 10, CtlGroup},
    {CtlCheckBox, kGreen, "&Green", 172, 142, 46, 10},
    {CtlCheckBox, kBlue, "&Blue", 224, 142, 42, 10},
    {CtlDefPushButton, 1, "OK", 282, 8, 52, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 282, 26, 52, 14},
    {CtlPushButton, kExec, "&Exec", 282, 44, 52, 14},
    {CtlPushButton, kSave, "Save", 282, 68, 52, 14},
    {CtlPushButton, kDefaults, "Defaults", 282, 86, 52, 14},
    {CtlPushButton, kHelp, "&Help", 282, 150, 52, 14},
};
constexpr DialogTemplate kFilterDialog{"Image Filter Control Panel", 342, 172, kFilterControls,
                                       int(std::size(kFilterControls))};
ORNIM_DIALOG_TEMPLATE(kFilterDialog);

// Dialog 53.
constexpr auto kRenameControls = RenameControls(92, 50);
constexpr DialogTemplate kRenameDialog{"Rename Filter", RenameDialogWidth(92),
                                       kRenameDialogHeight, kRenameControls.data(),
                                       int(kRenameControls.size())};
ORNIM_DIALOG_TEMPLATE(kRenameDialog);

// Index of the shown filter; it survives between uses and is clamped to 0..kFilterCount-1 when the
// command starts, and Shown() relies on that range.
int currentFilter = 0;

Backend& P() { return Current(); }
FilterSpec& Shown() { return Filters()[std::size_t(currentFilter)]; }

// A signed decimal number in lo..hi, blanks around it allowed.
bool ReadField(const std::string& text, int lo, int hi, int& value) {
    std::size_t i = 0, end = text.size();
    while (i < end && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i == end || end - i > 6)
        return false;
    int v = 0;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    v = negative ? -v : v;
    if (v < lo || v > hi)
        return false;
    value = v;
    return true;
}

// The stored value a field edits, and its range.
int* FieldValue(int control, int& lo, int& hi) {
    FilterSpec& f = Shown();
    if (control == kBias) {
        lo = -kFilterBiasLimit, hi = kFilterBiasLimit;
        return &f.bias;
    }
    if (control == kDivisor) {
        lo = 1, hi = kFilterDivisorMax;
        return &f.divisor;
    }
    if (control >= kMatrix && control < kMatrix + 25) {
        lo = -kFilterWeightLimit, hi = kFilterWeightLimit;
        return &f.matrix[std::size_t(control - kMatrix)];
    }
    return nullptr;
}

// A valid value is stored; an invalid one gives way to the stored value.
void CheckField(WindowId dialog, int control) {
    int lo = 0, hi = 0;
    int* stored = FieldValue(control, lo, hi);
    if (!stored)
        return;
    const std::string text = P().GetDlgItemText(dialog, control);
    int value = 0;
    if (ReadField(text, lo, hi, value))
        *stored = value;
    // The field is rewritten only when its text differs from the stored value's decimal form:
    // "007" is stored as 7 and shown as "7", while "abc" shows the old value again.
    const std::string shown = std::to_string(*stored);
    if (text != shown)
        P().SetDlgItemText(dialog, control, shown);
}

// Commits what every field shows to the shown filter, since a field typed in without losing focus
// has not been checked yet.
void CheckAllFields(WindowId dialog) {
    for (int i = 0; i < 25; ++i)
        CheckField(dialog, kMatrix + i);
    CheckField(dialog, kBias);
    CheckField(dialog, kDivisor);
}

// Copies the shown filter into the checkboxes and fields; the list selection is left as it is.
void ShowFilter(WindowId dialog) {
    const FilterSpec& f = Shown();
    P().CheckDlgButton(dialog, kRed, f.useRed ? 1 : 0);
    P().CheckDlgButton(dialog, kGreen, f.useGreen ? 1 : 0);
    P().CheckDlgButton(dialog, kBlue, f.useBlue ? 1 : 0);
    P().SetDlgItemText(dialog, kBias, std::to_string(f.bias));
    P().SetDlgItemText(dialog, kDivisor, std::to_string(f.divisor));
    for (int i = 0; i < 25; ++i)
        P().SetDlgItemText(dialog, kMatrix + i, std::to_string(f.matrix[std::size_t(i)]));
}

// Rebuilds the list from the names and reselects the shown filter, as needed after a rename or the
// defaults.
void FillList(WindowId dialog) {
    P().ResetItems(dialog, kList);
    for (const FilterSpec& f : Filters())
        P().AddItemString(dialog, kList, f.name);
    P().SetItemSelection(dialog, kList, currentFilter);
}

// Exec and the double click: false (after the message, with the dialog
// ended as by Cancel) when memory ran short.
bool Apply(WindowId dialog) {
    // Fields are committed first so the filter runs with what the dialog shows. The picture is
    // repainted even when the filter failed, and the callers ignore the returned value.
    CheckAllFields(dialog);
    const bool ok = ApplyFilter(currentFilter);
    if (!CurrentImage().IsTrueColor())
        RealizeImagePalette();
    RepaintPicture(false);
    if (!ok) {
        ReportNoMemoryFor(dialog);
        EndLargeDialog(dialog, 2);
    }
    return ok;
}

void Rename(WindowId dialog) {
    // The rename dialog writes the new name itself; the list is rebuilt only after OK.
    if (P().DialogBox(dialog, kRenameDialog, FILTERNAMEDLGPROC, 0) != 1)
        return;
    FillList(dialog);
}

void SaveTable(WindowId dialog) {
    // Fields are committed only after the user agrees, so a No leaves unchecked text as typed. A
    // write failure only warns, and the dialog stays open.
    if (AskYesNoFor(dialog, "Save current filter specifications?") != AnswerYes)
        return;
    CheckAllFields(dialog);
    if (!WriteFilterTable())
        WarnBoxFor(dialog, "Error writing: %s !", SettingsFilePath().c_str());
}

// The table as the settings file holds it; a file without the section (the
// program has not written one yet) leaves the table in memory alone rather
// than showing twenty nameless filters.
void ReadStoredFilters() {
    Profile profile(SettingsFilePath());
    if (profile.Load() && profile.HasKey("Filters", "Filter0Name"))
        ReadFilterTable(profile);
}

} // namespace

int CurrentFilterIndex() { return currentFilter; }

std::intptr_t FILTERDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam, std::intptr_t) {
    if (msg == MsgInitDialog) {
        PlaceLargeDialog(dialog);
        FillList(dialog);
        ShowFilter(dialog);
        return 1;
    }
    if (msg != MsgCommand)
        return 0;
    // Low word: control id; high word: notification code.
    const int control = int(wParam & 0xFFFF);
    const unsigned code = unsigned(wParam >> 16);
    // A focus loss from any control goes to CheckField, which does nothing for controls that are
    // not edit fields.
    if (code == NotifyKillFocus) {
        CheckField(dialog, control);
        return 1;
    }
    if (control == kList) {
        if (code == NotifySelChange) {
            const int selected = P().GetItemSelection(dialog, kList);
            if (selected < 0 || selected >= kFilterCount || selected == currentFilter)
                return 1;
            // The old filter's fields are committed before currentFilter changes; in the other
            // order the typed text would be stored into the newly selected filter.
            CheckAllFields(dialog);
            currentFilter = selected;
            ShowFilter(dialog);
        } else if (code == NotifyDblClk) {
            Apply(dialog);
        }
        return 1;
    }
    if (code != NotifyClicked)
        return 0;
    switch (control) {
    case kRed:
        // Checkboxes write straight into the shown filter as 0 or 1 on every click.
        Shown().useRed = P().IsDlgButtonChecked(dialog, kRed) ? 1 : 0;
        return 1;
    case kGreen:
        Shown().useGreen = P().IsDlgButtonChecked(dialog, kGreen) ? 1 : 0;
        return 1;
    case kBlue:
        Shown().useBlue = P().IsDlgButtonChecked(dialog, kBlue) ? 1 : 0;
        return 1;
    case kExec:
        Apply(dialog);
        return 1;
    case kDefaults:
        if (AskYesNoFor(dialog, "Replace the initial 9 filter specifications with defaults?") ==
            AnswerYes) {
            // Afterwards the list and fields are reread from the table, as the names and the shown
            // filter may have changed.
            RestoreNamedFilterDefaults();
            FillList(dialog);
            ShowFilter(dialog);
        }
        return 1;
    case kRename:
        Rename(dialog);
        return 1;
    case kSave:
        SaveTable(dialog);
        return 1;
    // OK commits the fields and Cancel does not, but changes already stored in the table stay
    // there in memory, as neither button restores it.
    case 1:
        CheckAllFields(dialog);
        EndLargeDialog(dialog, 1);
        return 1;
    case 2:
        EndLargeDialog(dialog, 2);
        return 1;
    case kHelp:
        OpenHelp(kHelpTopic);
        return 1;
    default:
        return 0;
    }
}

std::intptr_t FILTERNAMEDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                                std::intptr_t) {
    // The shared rename dialog edits the shown filter's name; an accepted name is cut to
    // kFilterNameMaxChars characters.
    return RenameDialogProc(dialog, msg, wParam, Shown().name, kHelpTopic,
                            [](const std::string& name) {
                                Shown().name = name.substr(0, kFilterNameMaxChars);
                            });
}

void ImageFilterCommand() {
    DIBImage& image = CurrentImage();
    // Pictures narrower or shorter than the 5 by 5 matrix are skipped without a message.
    if (!image.HasImage() || image.Width() < 5 || image.Height() < 5)
        return;
    if (!ApplyFloatingAreaFirst())
        return;
    DibLock lock(image);
    // The picture is locked only while the filter retouch starts; a failed lock or start reports
    // low memory and opens no dialog.
    if (!lock || !BeginFilterRetouch(image, GetDisplayClass() == DC_LOW_COLOR)) {
        ReportNoMemory();
        return;
    }
    lock.Release();
    // The table is reread from the settings file on every use when the file has the section,
    // replacing any edits left in memory by an earlier opening.
    ReadStoredFilters();
    if (currentFilter < 0 || currentFilter >= kFilterCount)
        currentFilter = 0;
    const bool keep = P().DialogBox(MainWindow(), kFilterDialog, FILTERDLGPROC, 0) == 1;
    // The retouch ends with keep true only on OK; the palette is realized and the picture
    // repainted in both cases.
    EndFilterRetouch(keep);
    if (keep)
        MarkChanged();
    if (!image.IsTrueColor())
        RealizeImagePalette();
    RepaintPicture(false);
}

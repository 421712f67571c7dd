/*
 * Runs the macro setup dialog over the stored macro table, and runs the current macro on the shown
 * picture. MacroSetupCommand reloads the table, starts the dialog on the current macro and, on OK,
 * makes the shown macro current and writes the table back. While the dialog is open, shownMacro
 * names the macro on screen. StoreEdits copies the step rows into that macro before the dialog
 * switches macros, resets them, runs Exec or takes OK, so edits survive moving around the list.
 * Exec and a double click set runAfter, and RunCurrentMacro then runs once the dialog has closed;
 * the running flag blocks a second run while a run pumps messages between passes.
 */
#include "app/retouch/macro_dialog.h"

#include "app/document.h"
#include "app/edit/floating_area.h"
#include "app/retouch/retouch_commands.h"
#include "app/window/dialog_helpers.h"
#include "app/window/dialog_templates.h"
#include "app/window/display.h"
#include "app/window/help.h"
#include "retouch/macro.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "settings/lists.h"
#include "settings/settings.h"

#include <iterator>
#include <string>

namespace {

using namespace platform;

// Step 2 (0-based) as a worked example: its combo is 112, and its parameter fields are 126, 127
// and 128.
enum : int {
    kList = 101,
    kRename = 102,
    kDefaults = 103,
    kOperation = 110, // 110 + step
    kParam = 120,     // 120 + 3 * step + parameter
    kExec = 24,
    kHelp = 998,
};

constexpr int kHelpTopic = 94;
constexpr std::size_t kRenameMaxChars = 24;
constexpr const char* kNoParameter = " ---";

// Rows are 16 units apart, starting at 18, so the eighth row (step 7) sits at 18 + 112 = 130.
constexpr int RowY(int step) { return 18 + 16 * step; }

// Takes a 1-based step number, shown as the row's label through #s, and gives that row's controls
// the ids of step s - 1. Row 1 gets combo 110 and fields 120, 121 and 122.
#define ORNIM_MACRO_ROW(s)                                                              \
    {CtlStatic, -1, #s, 128, RowY(s - 1) + 2, 10, 10, CtlRight},                        \
        {CtlComboBox, kOperation + s - 1, "", 142, RowY(s - 1), 100, 120, CtlGroup},   \
        {CtlEdit, kParam + 3 * (s - 1), "", 246, RowY(s - 1), 34, 12, CtlGroup},        \
        {CtlEdit, kParam + 3 * (s - 1) + 1, "", 284, RowY(s - 1), 34, 12, CtlGroup},    \
        {CtlEdit, kParam + 3 * (s - 1) + 2, "", 322, RowY(s - 1), 34, 12, CtlGroup}

// Dialog 66.
constexpr ControlTemplate kMacroControls[] = {
    {CtlStatic, -1, "&Macros:", 8, 6, 112, 10},
    {CtlListBox, kList, "", 8, 18, 112, 130, CtlGroup},
    {CtlPushButton, kRename, "Re&name macro retouch", 8, 154, 112, 14, CtlGroup},
    {CtlStatic, -1, "Steps:", 128, 6, 110, 10},
    {CtlStatic, -1, "Parameters:", 246, 6, 110, 10},
    ORNIM_MACRO_ROW(1),
    ORNIM_MACRO_ROW(2),
    ORNIM_MACRO_ROW(3),
    ORNIM_MACRO_ROW(4),
    ORNIM_MACRO_ROW(5),
    ORNIM_MACRO_ROW(6),
    ORNIM_MACRO_ROW(7),
    ORNIM_MACRO_ROW(8),
    {CtlDefPushButton, 1, "OK", 128, 154, 44, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 176, 154, 44, 14},
    {CtlPushButton, kExec, "&Exec", 224, 154, 44, 14},
    {CtlPushButton, kDefaults, "&Defaults", 272, 154, 44, 14},
    {CtlPushButton, kHelp, "&Help", 320, 154, 36, 14},
};
#undef ORNIM_MACRO_ROW
constexpr DialogTemplate kMacroDialog{"Macro Retouch Setup", 364, 176, kMacroControls,
                                      int(std::size(kMacroControls))};
ORNIM_DIALOG_TEMPLATE(kMacroDialog);

// Dialog 53, with the macros' caption.
constexpr auto kKeyNameControls = RenameControls(120, 56);
constexpr DialogTemplate kKeyNameDialog{"Rename macro retouch", RenameDialogWidth(120),
                                        kRenameDialogHeight, kKeyNameControls.data(),
                                        int(kKeyNameControls.size())};
ORNIM_DIALOG_TEMPLATE(kKeyNameDialog);

int shownMacro = 0;    // the macro the dialog works on
bool runAfter = false; // the dialog ended through Exec or a double click
bool running = false;  // a run is pumping messages between its passes

Backend& P() { return Current(); }
// Indexes without a range check, so shownMacro must hold a valid macro index whenever this runs.
Macro& Shown() { return Macros().macros[std::size_t(shownMacro)]; }

// A field's number as the old dialogs read one: blanks, an optional sign
// and digits; anything else counts as 0.
int FieldNumber(const std::string& text) {
    // Blanks and tabs are trimmed at both ends. " -42 " gives -42, "12a" gives 0, and a lone "+"
    // gives 0 because nothing follows the sign.
    std::size_t i = 0, end = text.size();
    while (i < end && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // With at most six digits, v stays at or below 999999 and cannot overflow int; "1234567" reads
    // as 0.
    if (i == end || end - i > 6)
        return 0;
    int v = 0;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        v = v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

// The value of a field for parameter `p` of `code`: kept when it lies in
// the range, else the code's replacement.
int CheckedParam(int code, int p, int value) {
    return MacroParamInRange(code, p, value) ? value : MacroReplacement(code);
}

int SelectedCode(WindowId dialog, int step) {
    const int code = P().GetItemSelection(dialog, kOperation + step);
    // Any selection outside the operation list, such as a negative one, counts as kOpNone.
    return code >= 0 && code < kMacroOpCount ? code : kOpNone;
}

// The parameter fields of `step` for `code`, showing `values`.
void ShowParams(WindowId dialog, int step, int code, const int values[3]) {
    // A field the operation doesn't use shows " ---" and is disabled; its entry in values is not
    // read.
    for (int p = 0; p < 3; ++p) {
        const int control = kParam + 3 * step + p;
        const bool used = p < MacroParamCount(code);
        P().SetDlgItemText(dialog, control, used ? std::to_string(values[p]) : kNoParameter);
        P().EnableDlgItem(dialog, control, used);
    }
}

void ShowMacro(WindowId dialog) {
    P().SetItemSelection(dialog, kList, shownMacro);
    for (int s = 0; s < kMacroSteps; ++s) {
        const MacroStep& step = Shown().steps[std::size_t(s)];
        // A stored code past the operation list is shown as kOpNone, but the stored step itself is
        // left as it is.
        const int code = step.code < kMacroOpCount ? step.code : int(kOpNone);
        P().SetItemSelection(dialog, kOperation + s, code);
        const int values[3] = {step.param[0], step.param[1], step.param[2]};
        ShowParams(dialog, s, code, values);
    }
}

// A step's operation changed: the numbers in its fields stay where the new
// operation accepts them.
void OperationChanged(WindowId dialog, int step) {
    // The fields are re-read as text and each number is kept or replaced under the new code's
    // ranges. Fields past the new code's parameter count are then shown as unused.
    const int code = SelectedCode(dialog, step);
    int values[3] = {0, 0, 0};
    for (int p = 0; p < MacroParamCount(code); ++p)
        values[p] = CheckedParam(
            code, p, FieldNumber(P().GetDlgItemText(dialog, kParam + 3 * step + p)));
    ShowParams(dialog, step, code, values);
}

// The dialog's steps into the macro shown.
void StoreEdits(WindowId dialog) {
    for (int s = 0; s < kMacroSteps; ++s) {
        const int code = SelectedCode(dialog, s);
        MacroStep step;
        step.code = std::uint8_t(code);
        for (int p = 0; p < 3; ++p) {
            const int value =
                p < MacroParamCount(code)
                    ? CheckedParam(code, p,
                                   FieldNumber(P().GetDlgItemText(dialog, kParam + 3 * s + p)))
                    : MacroReplacement(code);
            step.param[p] = std::int16_t(value);
        }
        Shown().steps[std::size_t(s)] = step;
    }
}

void FillList(WindowId dialog) {
    // Macros are added in table order, so a list index equals a macro index.
    P().ResetItems(dialog, kList);
    for (const Macro& m : Macros().macros)
        P().AddItemString(dialog, kList, m.name);
}

void Fill(WindowId dialog) {
    FillList(dialog);
    for (int s = 0; s < kMacroSteps; ++s) {
        P().ResetItems(dialog, kOperation + s);
        // Operations are added in code order, so an item index equals an operation code, which
        // SelectedCode and ShowMacro rely on.
        for (int code = 0; code < kMacroOpCount; ++code)
            P().AddItemString(dialog, kOperation + s, MacroOpName(code));
    }
    ShowMacro(dialog);
}

// The first `count` characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t count) {
    // Counts characters, not bytes: each step takes one lead byte plus any following 10xxxxxx
    // bytes. For "éa" with count 1, end moves past both bytes of é and stops before a.
    std::size_t end = 0;
    for (std::size_t n = 0; end < text.size() && n < count; ++n) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return text.substr(0, end);
}

} // namespace

std::intptr_t ONEKEYDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam, std::intptr_t) {
    if (msg == MsgInitDialog) {
        PlaceLargeDialog(dialog);
        runAfter = false;
        // Exec is usable only when there is a picture for the macro to run on.
        P().EnableDlgItem(dialog, kExec, CurrentImage().HasImage());
        Fill(dialog);
        return 1;
    }
    if (msg != MsgCommand)
        return 0;
    // The low 16 bits of wParam carry the control id and the high 16 bits the notification code.
    const int control = int(wParam & 0xFFFF);
    const unsigned code = unsigned(wParam >> 16);
    // Every notification from a step combo is absorbed, but only a selection change re-checks that
    // step's parameters.
    if (control >= kOperation && control < kOperation + kMacroSteps) {
        if (code == NotifySelChange)
            OperationChanged(dialog, control - kOperation);
        return 1;
    }
    if (control == kList) {
        const int selected = P().GetItemSelection(dialog, kList);
        if (selected < 0 || selected >= kMacroCount)
            return 1;
        // The rows are stored before shownMacro changes, so the macro being left keeps its edits.
        if (code == NotifySelChange && selected != shownMacro) {
            StoreEdits(dialog);
            shownMacro = selected;
            ShowMacro(dialog);
        } else if (code == NotifyDblClk) {
            StoreEdits(dialog);
            shownMacro = selected;
            if (CurrentImage().HasImage()) {
                runAfter = true;
                EndLargeDialog(dialog, 1);
            } else {
                ShowMacro(dialog);
            }
        }
        return 1;
    }
    // Apart from the list and the combos, only button clicks are handled.
    if (code != NotifyClicked)
        return 0;
    switch (control) {
    case kRename:
        // A result of 1 means the name was changed, so the list is refilled to show the new name
        // and the shown macro is selected again.
        if (P().DialogBox(dialog, kKeyNameDialog, KEYNAMEDLGPROC, 0) == 1) {
            FillList(dialog);
            P().SetItemSelection(dialog, kList, shownMacro);
        }
        return 1;
    case kDefaults:
        StoreEdits(dialog);
        SetDefaultMacros();
        // After the reset, the dialog moves to the table's current macro and refills everything.
        shownMacro = Macros().current;
        Fill(dialog);
        return 1;
    case kExec:
        StoreEdits(dialog);
        runAfter = true;
        EndLargeDialog(dialog, 1);
        return 1;
    case 1:
        StoreEdits(dialog);
        EndLargeDialog(dialog, 1);
        return 1;
    // Cancel ends without storing the rows on screen. Edits stored earlier by switching macros
    // remain in the in-memory table, but MacroSetupCommand does not write it.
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

std::intptr_t KEYNAMEDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam, std::intptr_t) {
    // Renames the shown macro, cutting the new name to 24 characters (not bytes).
    return RenameDialogProc(dialog, msg, wParam, Shown().name, kHelpTopic,
                            [](const std::string& name) {
                                Shown().name = FirstCharacters(name, kRenameMaxChars);
                            });
}

void RunCurrentMacro() {
    DIBImage& image = CurrentImage();
    // During a run, proceed pumps pending messages, so a second run command can arrive then; the
    // running flag makes it return at once.
    if (running || !image.HasImage())
        return;
    BeginLongOperation(); // the toolbar is busy
    // If the floating area cannot be applied, nothing runs, but the long operation is still ended
    // below.
    if (ApplyFloatingAreaFirst()) {
        running = true;
        MacroRunOptions options;
        // Between passes the window stays alive and Escape asks to cancel;
        // meanwhile the picture counts as busy, so no other command takes it.
        options.proceed = [&image](int, int) {
            image.SetBusy(true);
            const int go = PumpPending();
            image.SetBusy(false);
            return go != 0;
        };
        BeginWait();
        const int index = Macros().current;
        const MacroResult result =
            RunMacro(image, Macros().macros[std::size_t(index >= 0 && index < kMacroCount ? index : 0)],
                     options);
        EndWait();
        running = false;
        if (result == MacroResult::kNoMemory)
            ReportNoMemory();
        if (result == MacroResult::kDone)
            MarkChanged();
        // Unless there was no picture, the picture is redrawn even after a cancelled or failed
        // run. A palette picture also has its palette realized again first.
        if (result != MacroResult::kNoImage) {
            if (!image.IsTrueColor()) {
                image.PaletteChanged();
                RealizeImagePalette();
            }
            RepaintPicture(false);
        }
    }
    ResetLongOperation(); // leaves the busy state and refreshes the toolbar
}

void MacroSetupCommand() {
    ReadMacroTable();
    shownMacro = Macros().current;
    // Any result other than OK leaves the current macro and the stored table untouched and runs
    // nothing.
    if (P().DialogBox(MainWindow(), kMacroDialog, ONEKEYDLGPROC, 0) != 1)
        return;
    Macros().current = shownMacro;
    WriteMacroTable();
    // The run happens only after the dialog has closed and the table has been written.
    if (runAfter)
        RunCurrentMacro();
}

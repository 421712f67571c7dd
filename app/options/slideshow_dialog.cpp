/*
 * Shows the Slideshow Options dialog and stores four settings: cycling, full screen, automatic
 * versus click-driven advance, and the automatic delay in seconds. InitDialog fills the controls
 * from the options, and ChooseMode keeps the delay field enabled only in automatic mode. On OK,
 * Accept checks the delay through ParseSlideDelay before it writes any option. A rejected delay
 * leaves every option unchanged and keeps the dialog open with focus on the field.
 */
#include "app/options/slideshow_dialog.h"

#include "app/window/dialog_helpers.h"
#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "services/app_state.h"
#include "services/msgbox.h"
#include "settings/settings.h"

#include <iterator>
#include <string>

namespace {

using namespace platform;

enum : int {
    kAutomatic = 101,
    kInteractive = 102,
    kCycle = 103,
    kDelay = 104,
    kFullScreen = 105,
    kHelp = 998,
};
constexpr int kHelpSlideshow = 27;
// This is the upper bound for the delay. ParseSlideDelay rejects any larger value, so a stored
// delay always fits in a signed 16-bit number.
constexpr int kMaxDelay = 32767;

// Dialog 37.
constexpr ControlTemplate kSlideControls[] = {
    {CtlCheckBox, kCycle, "&Cycle slides", 8, 8, 150, 10, CtlGroup},
    {CtlCheckBox, kFullScreen, "&View full screen", 8, 22, 150, 10, CtlGroup},
    {CtlRadioButton, kAutomatic, "&Automatic after", 8, 42, 72, 10, CtlGroup},
    {CtlRadioButton, kInteractive, "&Interactive after a mouse click.", 8, 58, 170, 10},
    {CtlEdit, kDelay, "", 82, 40, 34, 12, CtlGroup},
    {CtlStatic, -1, "seconds.", 120, 42, 50, 8},
    {CtlDefPushButton, 1, "OK", 8, 80, 54, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 67, 80, 54, 14},
    {CtlPushButton, kHelp, "&Help", 126, 80, 54, 14},
};
constexpr DialogTemplate kSlideDialog{"Slideshow Options", 188, 102, kSlideControls,
                                      int(std::size(kSlideControls))};
ORNIM_DIALOG_TEMPLATE(kSlideDialog);

Backend& P() { return Current(); }

// CheckRadioButton selects mode within the adjacent ids kAutomatic..kInteractive. The delay field
// is disabled in interactive mode because Accept ignores it there.
void ChooseMode(WindowId dialog, int mode) {
    P().CheckRadioButton(dialog, kAutomatic, kInteractive, mode);
    P().EnableDlgItem(dialog, kDelay, mode == kAutomatic);
}

void InitDialog(WindowId dialog) {
    PlaceSmallDialog(dialog);
    const bool automatic = GetOption(Opt::SSAuto) != 0;
    // The delay text is filled in even in interactive mode, so switching to Automatic shows the
    // stored value.
    P().SetDlgItemText(dialog, kDelay, std::to_string(unsigned(GetOption(Opt::SSNSecondsDelay))));
    ChooseMode(dialog, automatic ? kAutomatic : kInteractive);
    P().CheckDlgButton(dialog, kCycle, GetOption(Opt::SSCycle) ? 1 : 0);
    P().CheckDlgButton(dialog, kFullScreen, GetOption(Opt::SSFullScreen) ? 1 : 0);
    // Focus goes to the delay field in automatic mode, and otherwise to the Interactive button.
    P().SetDlgItemFocus(dialog, automatic ? kDelay : kInteractive);
}

// OK: false (after the message) when the delay is no number of 0..32767.
bool Accept(WindowId dialog) {
    // The delay is read only in automatic mode. In interactive mode the field's text is ignored
    // and the stored delay keeps its old value.
    if (P().IsDlgButtonChecked(dialog, kAutomatic)) {
        const int delay = ParseSlideDelay(P().GetDlgItemText(dialog, kDelay));
        if (delay < 0) {
            WarnBoxFor(dialog, "Please enter a non-negative number.");
            P().SetDlgItemFocus(dialog, kDelay);
            return false;
        }
        SetOption(Opt::SSNSecondsDelay, delay);
        SetOption(Opt::SSAuto, 1);
    } else {
        SetOption(Opt::SSAuto, 0);
    }
    SetOption(Opt::SSCycle, P().IsDlgButtonChecked(dialog, kCycle) ? 1 : 0);
    SetOption(Opt::SSFullScreen, P().IsDlgButtonChecked(dialog, kFullScreen) ? 1 : 0);
    return true;
}

} // namespace

// Trims spaces and tabs at both ends, then accepts only decimal digits. The bound is checked after
// each digit, so the accumulator cannot overflow on long input. For "40000" the value reaches
// 40000 on the fifth digit and -1 is returned. Empty or all-blank text also gives -1, while " 0 "
// gives 0.
int ParseSlideDelay(std::string_view text) {
    std::size_t i = 0, end = text.size();
    while (i < end && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    if (i == end)
        return -1;
    long value = 0;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
        if (value > kMaxDelay)
            return -1;
    }
    return int(value);
}

std::intptr_t SLIDEDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam, std::intptr_t) {
    if (msg == MsgInitDialog) {
        InitDialog(dialog);
        return 0; // the focus is set
    }
    // Only clicks are handled here. Any other message or notification is left to default handling.
    if (msg != MsgCommand || (wParam >> 16) != NotifyClicked)
        return 0;
    switch (int(wParam & 0xFFFF)) {
    case kAutomatic:
        // Choosing Automatic also moves focus to the delay field, ready for typing.
        ChooseMode(dialog, kAutomatic);
        P().SetDlgItemFocus(dialog, kDelay);
        return 1;
    case kInteractive:
        ChooseMode(dialog, kInteractive);
        return 1;
    case 1:
        if (Accept(dialog))
            EndSmallDialog(dialog, 1);
        return 1;
    case 2:
        EndSmallDialog(dialog, 2);
        return 1;
    case kHelp:
        OpenHelp(kHelpSlideshow);
        return 1;
    default:
        return 0;
    }
}

void SlideshowOptionsCommand(WindowId owner) {
    // A null owner falls back to the main window, so one procedure serves both callers.
    P().DialogBox(owner ? owner : MainWindow(), kSlideDialog, SLIDEDLGPROC, 0);
}

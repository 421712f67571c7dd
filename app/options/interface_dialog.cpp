/*
 * Edits the interface options: eleven check boxes, each tied to an on/off option, and four radio
 * groups whose chosen control identifier is itself the stored value. Init fills the controls from
 * the options and saves each radio group's starting value in opened. A radio click writes its
 * option at once through ChooseRadio, so its effect shows while the dialog is still up. Check
 * boxes are read only at OK, where Accept applies the changed ones after the dialog has closed. On
 * Cancel, Restore puts the radio options back from opened.
 */
#include "app/options/interface_dialog.h"

#include "app/window/dialog_helpers.h"
#include "app/window/dialog_templates.h"
#include "app/window/display.h"
#include "app/window/help.h"
#include "services/app_state.h"
#include "settings/settings.h"

#include <iterator>

namespace {

using namespace platform;

enum : int {
    kResizeNever = 101,
    kResizeAlways = 104,
    kPosSame = 105,
    kPosCenter = 110,
    kDropSlideshow = 111,
    kDropBatch = 112,
    kDropPrinter = 113,
    kDropContact = 114,
    kConfirmSaves = 122,
    kPopupIcon = 123,
    kClipDependent = 139,
    kClipIndependent = 140,
    kEnableUndo = 150,
    kAutoResize = 187,
    kScrollBars = 188,
    kThickFrame = 189,
    kAutoQuantize = 191,
    kAnimateFrame = 193,
    kLegends = 198,
    kThumbsIcon = 204,
    kFullOnTop = 208,
    kHelp = 998,
};
constexpr int kHelpInterface = 76;

// Dialog 59.
constexpr ControlTemplate kInterfaceControls[] = {
    {CtlCheckBox, kEnableUndo, "Enable &undo", 8, 8, 150, 10, CtlGroup},
    {CtlCheckBox, kAutoQuantize, "Auto &quantization setup", 8, 20, 150, 10, CtlGroup},
    {CtlCheckBox, kAutoResize, "Window auto-&resize", 8, 32, 150, 10, CtlGroup},
    {CtlCheckBox, kScrollBars, "Show &scroll bars", 8, 44, 150, 10, CtlGroup},
    {CtlCheckBox, kThickFrame, "&Thick Selection Area frame", 8, 56, 150, 10, CtlGroup},
    {CtlCheckBox, kAnimateFrame, "&Animate Selection Area frame", 8, 68, 150, 10, CtlGroup},
    {CtlCheckBox, kLegends, "Show ToolBar &legends", 8, 80, 150, 10, CtlGroup},
    {CtlCheckBox, kConfirmSaves, "&Confirm all save operations", 8, 92, 150, 10, CtlGroup},
    {CtlCheckBox, kPopupIcon, "Open &icon after load", 8, 104, 150, 10, CtlGroup},
    {CtlCheckBox, kThumbsIcon, "Show t&humbnails on icon", 8, 116, 150, 10, CtlGroup},
    {CtlCheckBox, kFullOnTop, "Full screen always on to&p", 8, 128, 150, 10, CtlGroup},
    {CtlGroupBox, -1, "Window position", 164, 4, 116, 84},
    {CtlRadioButton, 105, "Same position", 170, 16, 106, 10, CtlGroup},
    {CtlRadioButton, 106, "Left&&Top corner", 170, 27, 106, 10},
    {CtlRadioButton, 107, "Left&&Bottom corner", 170, 38, 106, 10},
    {CtlRadioButton, 108, "Right&&Top corner", 170, 49, 106, 10},
    {CtlRadioButton, 109, "Right&&Bottom corner", 170, 60, 106, 10},
    {CtlRadioButton, 110, "Center", 170, 71, 106, 10},
    {CtlGroupBox, -1, "Clipboard copy format", 164, 92, 116, 40},
    {CtlRadioButton, kClipIndependent, "Device Independent", 170, 104, 106, 10, CtlGroup},
    {CtlRadioButton, kClipDependent, "Device Dependent", 170, 115, 106, 10},
    {CtlGroupBox, -1, "Resize on load", 286, 4, 112, 62},
    {CtlRadioButton, 101, "Never", 292, 16, 100, 10, CtlGroup},
    {CtlRadioButton, 102, "Only to shrink", 292, 27, 100, 10},
    {CtlRadioButton, 103, "Only to enlarge", 292, 38, 100, 10},
    {CtlRadioButton, 104, "Always", 292, 49, 100, 10},
    {CtlGroupBox, -1, "Dropped files to", 286, 70, 112, 62},
    {CtlRadioButton, kDropSlideshow, "Slideshow", 292, 82, 100, 10, CtlGroup},
    {CtlRadioButton, kDropContact, "Contact sheet", 292, 93, 100, 10},
    {CtlRadioButton, kDropBatch, "Batch compression", 292, 104, 100, 10},
    {CtlRadioButton, kDropPrinter, "Printer", 292, 115, 100, 10},
    {CtlDefPushButton, 1, "OK", 8, 144, 58, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 72, 144, 58, 14},
    {CtlPushButton, kHelp, "&Help", 340, 144, 58, 14},
};
constexpr DialogTemplate kInterfaceDialog{"Interface Options", 406, 166, kInterfaceControls,
                                          int(std::size(kInterfaceControls))};
ORNIM_DIALOG_TEMPLATE(kInterfaceDialog);

// The check boxes in the order OK applies them: each through its setter,
// whose effects (the quantizing check, the current image's undo, the frame,
// the scroll bars, the layout) follow at once.
struct CheckOption {
    int control;
    Opt option;
};
constexpr CheckOption kChecks[] = {
    {kAutoQuantize, Opt::AutoQuantize}, {kEnableUndo, Opt::EnableUndo},
    {kThickFrame, Opt::ThickAreaFrame}, {kScrollBars, Opt::ShowSBars},
    {kAutoResize, Opt::AutoResize},     {kConfirmSaves, Opt::WarnAllSaves},
    {kAnimateFrame, Opt::AnimateAreaFrame}, {kPopupIcon, Opt::PopupIcon},
    {kLegends, Opt::ShowToolBarLegend}, {kThumbsIcon, Opt::ShowThumbsIcon},
    {kFullOnTop, Opt::FullOnTop},
};

// A group of radio buttons whose chosen identifier is the option's value.
struct RadioOption {
    int first, last;
    Opt option;
};
// Ranges are inclusive. They must not overlap, and must not hold any check box or button
// identifier, because RadioOf takes a click anywhere in a range as that group's choice. The stored
// value is the control's own number, so Center stores 110 and Device Independent stores 140.
constexpr RadioOption kRadios[] = {
    {kResizeNever, kResizeAlways, Opt::ResizeOnLoad},
    {kPosSame, kPosCenter, Opt::PosMode},
    {kDropSlideshow, kDropContact, Opt::DropTo},
    {kClipDependent, kClipIndependent, Opt::CopyClipbdFmt},
};

// The radio values as the dialog found them: a click changes the option at
// once, Cancel puts these back.
int opened[std::size(kRadios)];

Backend& P() { return Current(); }

// Searches the groups in order. A null result means the click was not on a radio button, and it
// falls to the switch in INTERFACEDLGPROC.
const RadioOption* RadioOf(int control) {
    for (const RadioOption& r : kRadios)
        if (control >= r.first && control <= r.last)
            return &r;
    return nullptr;
}

void Init(WindowId dialog) {
    PlaceLargeDialog(dialog);
    for (const CheckOption& c : kChecks)
        P().CheckDlgButton(dialog, c.control, GetOption(c.option) ? 1 : 0);
    for (std::size_t i = 0; i < std::size(kRadios); ++i) {
        const RadioOption& r = kRadios[i];
        // Read at each opening, so Cancel returns to the values found here, not to those of an
        // earlier opening.
        opened[i] = GetOption(r.option);
        P().CheckRadioButton(dialog, r.first, r.last, opened[i]);
    }
}

void ChooseRadio(WindowId dialog, const RadioOption& r, int control) {
    // The option is written at once, unlike the check boxes, which wait for OK.
    P().CheckRadioButton(dialog, r.first, r.last, control);
    SetOption(r.option, control);
    // Only the window position acts on a change: the main window moves at once, and the focus is
    // set back on the clicked button.
    if (r.option == Opt::PosMode) {
        PlaceWindow();
        P().SetDlgItemFocus(dialog, control);
    }
}

// OK: the check boxes are read while the dialog is up and applied once it
// is gone, so that a box an effect opens (the quantizing check) stands
// alone. Only a box the person changed goes through its setter: the check
// runs when the option is switched on, not again on every OK.
void Accept(WindowId dialog) {
    int values[std::size(kChecks)];
    for (std::size_t i = 0; i < std::size(kChecks); ++i)
        values[i] = P().IsDlgButtonChecked(dialog, kChecks[i].control) ? 1 : 0;
    EndLargeDialog(dialog, 1);
    // A box that still matches its option's current value is skipped, so ChangeOption runs only on
    // a real switch. The boxes are applied in kChecks order, with AutoQuantize first.
    for (std::size_t i = 0; i < std::size(kChecks); ++i)
        if (values[i] != (GetOption(kChecks[i].option) ? 1 : 0))
            ChangeOption(kChecks[i].option, values[i]);
}

void Restore() {
    for (std::size_t i = 0; i < std::size(kRadios); ++i) {
        const Opt option = kRadios[i].option;
        // moved is measured before the reset, so the window is placed again only when a position
        // click actually changed the option. The other groups are simply written back.
        const bool moved = GetOption(option) != opened[i];
        SetOption(option, opened[i]);
        if (option == Opt::PosMode && moved)
            PlaceWindow();
    }
}

} // namespace

std::intptr_t INTERFACEDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                               std::intptr_t) {
    if (msg == MsgInitDialog) {
        Init(dialog);
        return 1;
    }
    if (msg != MsgCommand || (wParam >> 16) != NotifyClicked)
        return 0;
    // The low 16 bits of wParam are the clicked control; the high 16 hold the notification checked
    // above.
    const int control = int(wParam & 0xFFFF);
    // Radio groups are tested before the switch, so no radio range may cover 1, 2 or kHelp.
    if (const RadioOption* r = RadioOf(control)) {
        ChooseRadio(dialog, *r, control);
        return 1;
    }
    switch (control) {
    case 1:
        // Accept closes the dialog itself, before it applies the boxes.
        Accept(dialog);
        return 1;
    case 2:
        // Restore runs before the dialog closes, so the main window is back where it was by the
        // time the dialog goes.
        Restore();
        EndLargeDialog(dialog, 2);
        return 1;
    case kHelp:
        OpenHelp(kHelpInterface);
        return 1;
    // Check box clicks land here and return 0; their state is read only in Accept.
    default:
        return 0;
    }
}

void InterfaceOptionsCommand() {
    P().DialogBox(MainWindow(), kInterfaceDialog, INTERFACEDLGPROC, 0);
}

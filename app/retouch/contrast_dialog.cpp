// The one-slider retouch dialog (dialog 44): contrast, SineH, log and exp.
// The picture is retouched at the end of every slider gesture.
#include "app/retouch/retouch_commands.h"

#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "app/retouch/scroll_control.h"
#include "retouch/color_transforms.h"
#include "retouch/retouch.h"
#include "services/longop.h"
#include "settings/settings.h"

#include <iterator>

namespace {

using namespace platform;

// Control ids of dialog 44; 1 and 2 are the OK and Cancel buttons, which the click handler
// compares directly.
enum : int {
    kSlider = 101,
    kValue = 104,
    kLabel = 108,
    kHelp = 998,
};

constexpr ControlTemplate kContrastControls[] = {
    {CtlStatic, kLabel, "", 8, 11, 18, 10},
    {CtlHScrollBar, kSlider, "", 28, 10, 136, 10},
    {CtlStatic, kValue, "0", 170, 11, 32, 10, CtlRight},
    {CtlDefPushButton, 1, "OK", 8, 32, 60, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 75, 32, 60, 14},
    {CtlPushButton, kHelp, "&Help", 142, 32, 60, 14},
};
constexpr DialogTemplate kContrastDialog{"Contrast Enhancement", 210, 54, kContrastControls,
                                         int(std::size(kContrastControls))};
ORNIM_DIALOG_TEMPLATE(kContrastDialog);

// How dialog 44 looks for one retouch kind: the window title, the one-letter label before the
// slider, the slider's range and its page step.
struct KindLook {
    int kind;
    const char* title;
    const char* label;
    SliderRange range;
    int page;
};
constexpr KindLook kLooks[] = {
    {kRetouchContrast, "Contrast Enhancement", "C", kContrastRange, 4},
    {kRetouchSineH, "SineH Enhancement", "S", kSineHRange, 5},
    {kRetouchLog, "Log Enhancement", "L", kLogRange, 10},
    {kRetouchExp, "Exp Enhancement", "E", kExpRange, 2},
};

// The one slider, shared by every opening; MsgInitDialog attaches it to the new dialog, starting
// at 0.
ScrollControl slider;

// A kind missing from kLooks falls back to the contrast look, so the dialog still opens with a
// valid range.
const KindLook& LookOf(int kind) {
    for (const KindLook& look : kLooks)
        if (look.kind == kind)
            return look;
    return kLooks[0];
}

Backend& P() { return Current(); }

// Runs the transform named by the context's kind with the slider's position. The wait cursor
// brackets only true-colour work, and a kind outside the four still refreshes the shown result.
void Apply() {
    RetouchContext& c = CurrentRetouch();
    const int v = slider.Pos();
    if (c.isTrueColor)
        BeginWait();
    switch (c.retouchKind) {
    case kRetouchContrast: ApplyContrast(v); break;
    case kRetouchSineH: ApplySineH(v); break;
    case kRetouchLog: ApplyLog(v); break;
    case kRetouchExp: ApplyExp(v); break;
    default: break;
    }
    if (c.isTrueColor)
        EndWait();
    ShowRetouchResult();
}

// The position is remembered before the dialog ends, so the next small dialog opens where this one
// was.
void EndWith(WindowId dialog, int result) {
    RememberSmallDialogPos(dialog);
    P().EndDialog(dialog, result);
}

} // namespace

const DialogTemplate& ContrastDialogTemplate() { return kContrastDialog; }

std::intptr_t CONTRASTDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                              std::intptr_t lParam) {
    switch (msg) {
    case MsgInitDialog: {
        RetouchContext& c = CurrentRetouch();
        const KindLook& look = LookOf(c.retouchKind);
        // The channels are never locked here.
        c.lockRgb = false;
        PlaceSmallDialog(dialog);
        P().SetWindowText(dialog, look.title);
        P().SetDlgItemText(dialog, kLabel, look.label);
        slider.Attach(dialog, kSlider, kValue, look.range.min, look.range.max, 0, look.page);
        return 1;
    }
    case MsgHScroll:
        // Only scroll messages from the slider count, and the picture changes only when OnScroll
        // reports true.
        if (ScrollParamControl(lParam) == kSlider &&
            slider.OnScroll(int(wParam), ScrollParamThumb(lParam)))
            Apply();
        return 1;
    case MsgCommand:
        break;
    default:
        return 0;
    }
    // Notifications other than a click, such as focus changes, fall through to default handling.
    if ((wParam >> 16) != NotifyClicked)
        return 0;
    switch (int(wParam & 0xFFFF)) {
    // OK and Cancel only end the dialog with 1 or 2; the dialog itself neither keeps nor restores
    // the picture, which is left to whoever opened it.
    case 1:
        EndWith(dialog, 1);
        return 1;
    case 2:
        EndWith(dialog, 2);
        return 1;
    case kHelp:
        OpenHelp(RetouchHelpTopic(CurrentRetouch().retouchKind));
        return 1;
    default:
        return 0;
    }
}

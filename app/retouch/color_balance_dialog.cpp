// The three-slider retouch dialog: colour balance, HSV and YCbCr (dialog 31)
// and gamma (dialog 43, with the lock check box). Palette pictures (and
// gamma with the sliders locked) are retouched at the end of every slider
// gesture; true-colour pictures when Exec is pressed.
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

enum : int {
    kSlider1 = 101,
    kValue1 = 104,
    kLabel1 = 108,
    kLock = 111,
    kExec = 24,
    kHelp = 998,
};

// Expands to three controls per row: a label, the bar, and a right-aligned value. Their ids are
// offset by n from kLabel1, kSlider1 and kValue1. Both templates use rows 0..2, so InitDialog and
// OnScroll can address a row by index.
#define SLIDER_ROW(n, y)                                                                   \
    {CtlStatic, kLabel1 + (n), "", 8, (y) + 1, 18, 10},                                    \
        {CtlHScrollBar, kSlider1 + (n), "", 28, (y), 136, 10},                             \
        {CtlStatic, kValue1 + (n), "0", 170, (y) + 1, 32, 10, CtlRight}

// Dialog 31: colour balance, HSV and YCbCr.
constexpr ControlTemplate kBalanceControls[] = {
    SLIDER_ROW(0, 10),
    SLIDER_ROW(1, 28),
    SLIDER_ROW(2, 46),
    {CtlDefPushButton, 1, "OK", 8, 68, 44, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 58, 68, 44, 14},
    {CtlPushButton, kExec, "&Exec", 108, 68, 44, 14},
    {CtlPushButton, kHelp, "&Help", 158, 68, 44, 14},
};
constexpr DialogTemplate kBalanceDialog{"Color Balance", 210, 90, kBalanceControls,
                                        int(std::size(kBalanceControls))};
ORNIM_DIALOG_TEMPLATE(kBalanceDialog);

// Dialog 43: gamma, with the lock.
constexpr ControlTemplate kGammaControls[] = {
    SLIDER_ROW(0, 10),
    SLIDER_ROW(1, 28),
    SLIDER_ROW(2, 46),
    {CtlCheckBox, kLock, "&Lock RGB Scrollbars", 28, 64, 136, 10, CtlGroup},
    {CtlDefPushButton, 1, "OK", 8, 82, 44, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 58, 82, 44, 14},
    {CtlPushButton, kExec, "&Exec", 108, 82, 44, 14},
    {CtlPushButton, kHelp, "&Help", 158, 82, 44, 14},
};
constexpr DialogTemplate kGammaDialog{"Gamma Correction", 210, 104, kGammaControls,
                                      int(std::size(kGammaControls))};
ORNIM_DIALOG_TEMPLATE(kGammaDialog);

#undef SLIDER_ROW

// Holds the title, the three slider labels and the range of each slider that dress the shared
// dialog for one retouch kind.
struct KindLook {
    int kind;
    const char* title;
    const char* labels[3];
    SliderRange ranges[3];
};
constexpr KindLook kLooks[] = {
    {kRetouchBalance, "Color Balance", {"R", "G", "B"}, {kBalanceRange, kBalanceRange, kBalanceRange}},
    {kRetouchHsv, "HSV Adjustment", {"H", "S", "V"}, {kHueRange, kOffsetRange, kOffsetRange}},
    {kRetouchYCbCr, "YCbCr Adjustment", {"Y", "Cb", "Cr"}, {kOffsetRange, kOffsetRange, kOffsetRange}},
    {kRetouchGamma, "Gamma Correction", {"R", "G", "B"}, {kGammaRange, kGammaRange, kGammaRange}},
};
constexpr int kPageStep = 8;

// There is one ScrollControl per slider row, kept at file scope so that InitDialog, OnScroll,
// Apply and the lock handling all see the same positions.
ScrollControl sliders[3];

// Searches kLooks by kind. Any kind that is not listed falls back to the first entry, colour
// balance.
const KindLook& LookOf(int kind) {
    for (const KindLook& look : kLooks)
        if (look.kind == kind)
            return look;
    return kLooks[0];
}

Backend& P() { return Current(); }

// Reads the three slider positions in row order and runs the transform for the current retouch
// kind. The wait indicator wraps only the true-colour case. ShowRetouchResult runs even when the
// kind matches no case.
void Apply() {
    RetouchContext& c = CurrentRetouch();
    const int a = sliders[0].Pos(), b = sliders[1].Pos(), d = sliders[2].Pos();
    if (c.isTrueColor)
        BeginWait();
    switch (c.retouchKind) {
    case kRetouchBalance: ApplyColorBalance(a, b, d); break;
    case kRetouchHsv: ApplyHsv(a, b, d); break;
    case kRetouchYCbCr: ApplyYCbCr(a, b, d); break;
    case kRetouchGamma: ApplyGamma(a, b, d); break;
    default: break;
    }
    if (c.isTrueColor)
        EndWait();
    ShowRetouchResult();
}

void InitDialog(WindowId dialog) {
    RetouchContext& c = CurrentRetouch();
    const KindLook& look = LookOf(c.retouchKind);
    PlaceSmallDialog(dialog);
    P().SetWindowText(dialog, look.title);
    for (int i = 0; i < 3; ++i) {
        P().SetDlgItemText(dialog, kLabel1 + i, look.labels[i]);
        // Every slider starts at position 0 within the kind's range, whatever was chosen last
        // time.
        sliders[i].Attach(dialog, kSlider1 + i, kValue1 + i, look.ranges[i].min,
                          look.ranges[i].max, 0, kPageStep);
    }
    // Only gamma has the lock box. Its state comes from the LockRGBGamma option and is copied into
    // the retouch context, which OnScroll reads.
    if (c.retouchKind == kRetouchGamma) {
        c.lockRgb = GetOption(Opt::LockRGBGamma) != 0;
        P().CheckDlgButton(dialog, kLock, c.lockRgb ? 1 : 0);
    }
    // Exec is enabled only for true-colour pictures, since those are not retouched while the
    // sliders move.
    P().EnableDlgItem(dialog, kExec, c.isTrueColor);
}

void OnScroll(std::uintptr_t code, std::intptr_t lParam) {
    const int control = ScrollParamControl(lParam);
    // Scroll messages from controls other than the three sliders are ignored.
    if (control < kSlider1 || control > kSlider1 + 2)
        return;
    RetouchContext& c = CurrentRetouch();
    ScrollControl& s = sliders[control - kSlider1];
    const bool ended = s.OnScroll(int(code), ScrollParamThumb(lParam));
    // With the gamma lock on, the moved slider's position is copied to the other two. For example,
    // moving G to 30 sets R and B to 30 as well.
    const bool locked = c.retouchKind == kRetouchGamma && c.lockRgb;
    if (locked)
        for (ScrollControl& other : sliders)
            if (&other != &s)
                other.SetPos(s.Pos());
    // Applies at the end of a gesture for palette pictures, and also for locked gamma on true
    // colour. In every other case the user must press Exec.
    if (ended && (!c.isTrueColor || locked))
        Apply();
}

void EndWith(WindowId dialog, int result) {
    RememberSmallDialogPos(dialog);
    P().EndDialog(dialog, result);
}

} // namespace

// These expose the two templates so callers can open either form of the dialog with CBALDLGPROC.
const DialogTemplate& ColorBalanceDialogTemplate() { return kBalanceDialog; }
const DialogTemplate& GammaDialogTemplate() { return kGammaDialog; }

std::intptr_t CBALDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    // MsgCommand breaks out of the switch into the click handling below. Any other message is left
    // to default handling.
    switch (msg) {
    case MsgInitDialog:
        InitDialog(dialog);
        return 1;
    case MsgHScroll:
        OnScroll(wParam, lParam);
        return 1;
    case MsgCommand:
        break;
    default:
        return 0;
    }
    if ((wParam >> 16) != NotifyClicked)
        return 0;
    switch (int(wParam & 0xFFFF)) {
    case kExec:
        Apply();
        return 1;
    case kLock: {
        RetouchContext& c = CurrentRetouch();
        // Ticking the lock aligns G and B to R at once. The choice is written to LockRGBGamma
        // immediately, so it stays set even if the dialog is then cancelled.
        c.lockRgb = P().IsDlgButtonChecked(dialog, kLock) != 0;
        if (c.lockRgb) {
            sliders[1].SetPos(sliders[0].Pos());
            sliders[2].SetPos(sliders[0].Pos());
        }
        SetOption(Opt::LockRGBGamma, c.lockRgb ? 1 : 0);
        return 1;
    }
    case 1:
        EndWith(dialog, 1);
        return 1;
    // Cancel only closes the dialog here. This procedure takes no step to reverse a retouch that
    // Apply has already made.
    case 2:
        EndWith(dialog, 2);
        return 1;
    case kHelp:
        // The help topic follows the retouch kind, because one dialog serves all four kinds.
        OpenHelp(RetouchHelpTopic(CurrentRetouch().retouchKind));
        return 1;
    default:
        return 0;
    }
}

/*
 * Edits the JPEG options through private copies. There are two decompression sets (index 0 Normal,
 * index 1 Preview), of which the dialog shows one, plus compression settings shared by both. Init
 * loads every copy from the settings and Show writes the shown set into the controls; Store reads
 * the controls back into the shown set. The switch button stores, flips the shown index and shows
 * the other set, so edits to both sets survive until OK. OK stores and then Apply writes all
 * copies to the settings, including which set is current; Cancel closes without writing anything.
 */
#include "app/options/jpeg_options_dialog.h"

#include "app/retouch/scroll_control.h"
#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "app/window/toolbar.h"
#include "services/app_state.h"
#include "settings/settings.h"

#include <iterator>

namespace {

using namespace platform;

enum : int {
    kLoadGray = 101,
    kEntropy = 102,
    kQualityText = 103,
    kQuality = 104,
    kSaveGray = 105,
    kSwitch = 106,
    kFastUpsampling = 107,
    kDctAccurate = 108, // + method
    kDctFast = 109,
    kDctFloat = 110,
    kOnePass = 111,
    kFastDither = 112,
    kConfirmGray = 121,
    kScaleBase = 129, // + denominator
    kScale1 = 130,
    kScale2 = 131,
    kScale4 = 133,
    kScale8 = 137,
    kHelp = 998,
};
constexpr int kHelpJpegOptions = 65;

// Dialog 40.
constexpr ControlTemplate kJpegControls[] = {
    {CtlGroupBox, -1, "Decompression", 6, 4, 308, 92},
    {CtlCheckBox, kLoadGray, "&Load grayscale", 12, 16, 100, 10, CtlGroup},
    {CtlCheckBox, kFastUpsampling, "Fast &upsampling", 12, 28, 100, 10, CtlGroup},
    {CtlCheckBox, kFastDither, "Fast &dithering", 12, 40, 100, 10, CtlGroup},
    {CtlCheckBox, kOnePass, "&1-pass quantizing", 12, 52, 100, 10, CtlGroup},
    {CtlGroupBox, -1, "DCT method", 116, 12, 96, 54},
    {CtlRadioButton, kDctAccurate, "Integer &accurate", 122, 24, 86, 10, CtlGroup},
    {CtlRadioButton, kDctFast, "&Integer fast", 122, 36, 86, 10},
    {CtlRadioButton, kDctFloat, "Floating &point", 122, 48, 86, 10},
    {CtlGroupBox, -1, "Scale", 218, 12, 90, 54},
    {CtlRadioButton, kScale1, "1:&1", 224, 24, 38, 10, CtlGroup},
    {CtlRadioButton, kScale2, "1:&2", 224, 36, 38, 10},
    {CtlRadioButton, kScale4, "1:&4", 266, 24, 38, 10},
    {CtlRadioButton, kScale8, "1:&8", 266, 36, 38, 10},
    {CtlPushButton, kSwitch, "S&witch to Preview setup", 12, 74, 120, 14, CtlGroup},
    {CtlGroupBox, -1, "Compression", 6, 100, 308, 50},
    {CtlCheckBox, kEntropy, "&Entropy optimization", 12, 112, 140, 10, CtlGroup},
    {CtlCheckBox, kSaveGray, "&Save grayscale", 12, 124, 140, 10, CtlGroup},
    {CtlCheckBox, kConfirmGray, "&Confirm before saving in grayscale format", 12, 136, 220, 10,
     CtlGroup},
    {CtlStatic, -1, "Quality:", 164, 112, 40, 8},
    {CtlHScrollBar, kQuality, "", 206, 111, 76, 10, CtlGroup},
    {CtlStatic, kQualityText, "", 286, 112, 22, 8},
    {CtlDefPushButton, 1, "OK", 6, 156, 58, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 70, 156, 58, 14},
    {CtlPushButton, kHelp, "&Help", 256, 156, 58, 14},
};
constexpr DialogTemplate kJpegDialog{"Jpeg I/O Options (Normal mode)", 320, 176, kJpegControls,
                                     int(std::size(kJpegControls))};
ORNIM_DIALOG_TEMPLATE(kJpegDialog);

// One decompression set, as the settings hold it.
struct DecompressionSet {
    // dct is the offset from kDctAccurate (0, 1 or 2) and denominator is the scale's lower term
    // (1, 2, 4 or 8), so both map straight to control identifiers.
    int gray, fastUpsampling, denominator, dct, fastDither, onePass;
};
struct SetKeys {
    Opt gray, fastUpsampling, denominator, dct, fastDither, onePass;
};
// Index 0 holds the Normal keys and index 1 the Preview keys, matching the values of copies.shown.
constexpr SetKeys kSetKeys[2] = {
    {Opt::LoadJpegGSNormal, Opt::JpegFastUpNormal, Opt::JpegDenomNormal, Opt::JpegDCTTypeNormal,
     Opt::JpegOptionFastQuantNormal, Opt::JpegOption1PassNormal},
    {Opt::LoadJpegGSPreview, Opt::JpegFastUpPreview, Opt::JpegDenomPreview,
     Opt::JpegDCTTypePreview, Opt::JpegOptionFastQuantPreview, Opt::JpegOption1PassPreview},
};

// The copies the dialog edits; the settings take them on OK only.
struct Copies {
    DecompressionSet sets[2];
    int shown = 0;
    int saveGray = 0, entropy = 0, quality = 75, confirmGray = 0;
    ScrollControl qualityBar;
};
// Lives at namespace scope, so it outlives each opening. Init reloads every value field from the
// settings before the dialog shows them.
Copies copies;

Backend& P() { return Current(); }

void Show(WindowId dialog) {
    const DecompressionSet& s = copies.sets[copies.shown];
    P().CheckDlgButton(dialog, kLoadGray, s.gray);
    P().CheckDlgButton(dialog, kFastUpsampling, s.fastUpsampling);
    P().CheckDlgButton(dialog, kFastDither, s.fastDither);
    P().CheckDlgButton(dialog, kOnePass, s.onePass);
    // Worked through: dct 1 checks 109 (Integer fast), and denominator 4 checks kScaleBase + 4 =
    // 133 (1:4).
    P().CheckRadioButton(dialog, kDctAccurate, kDctFloat, kDctAccurate + s.dct);
    P().CheckRadioButton(dialog, kScale1, kScale8, kScaleBase + s.denominator);
    P().CheckDlgButton(dialog, kEntropy, copies.entropy);
    P().CheckDlgButton(dialog, kSaveGray, copies.saveGray);
    P().CheckDlgButton(dialog, kConfirmGray, copies.confirmGray);
    // The bar is attached again on every Show, starting from copies.quality. That is why Store
    // reads the bar's position back before a switch.
    copies.qualityBar.Attach(dialog, kQuality, kQualityText, 20, 95, copies.quality, 5);
    P().SetDlgItemText(dialog, kSwitch,
                       copies.shown == 0 ? "S&witch to Preview setup" : "S&witch to Normal setup");
    P().SetWindowText(dialog, copies.shown == 0 ? "Jpeg I/O Options (Normal mode)"
                                                : "Jpeg I/O Options (Preview mode)");
}

int Checked(WindowId dialog, int control) { return P().IsDlgButtonChecked(dialog, control) ? 1 : 0; }

void Store(WindowId dialog) {
    copies.entropy = Checked(dialog, kEntropy);
    copies.saveGray = Checked(dialog, kSaveGray);
    copies.confirmGray = Checked(dialog, kConfirmGray);
    copies.quality = copies.qualityBar.Pos();
    DecompressionSet& s = copies.sets[copies.shown];
    s.gray = Checked(dialog, kLoadGray);
    s.fastUpsampling = Checked(dialog, kFastUpsampling);
    s.fastDither = Checked(dialog, kFastDither);
    s.onePass = Checked(dialog, kOnePass);
    // If no DCT button is checked, dct keeps its earlier value.
    for (int method = 0; method < 3; ++method)
        if (Checked(dialog, kDctAccurate + method)) {
            s.dct = method;
            break;
        }
    // The scale falls back to 8 when none of 1:1, 1:2 or 1:4 is checked, so the loop only needs to
    // test three buttons.
    s.denominator = 8;
    for (int d : {1, 2, 4})
        if (Checked(dialog, kScaleBase + d)) {
            s.denominator = d;
            break;
        }
}

void Init(WindowId dialog) {
    PlaceLargeDialog(dialog);
    for (int i = 0; i < 2; ++i) {
        const SetKeys& k = kSetKeys[i];
        copies.sets[i] = {GetOption(k.gray),       GetOption(k.fastUpsampling),
                          GetOption(k.denominator), GetOption(k.dct),
                          GetOption(k.fastDither), GetOption(k.onePass)};
    }
    // Any stored value other than 1 opens on the Normal set.
    copies.shown = GetOption(Opt::JpegDecompressionSetup) == 1 ? 1 : 0;
    copies.saveGray = GetOption(Opt::SaveJpegGS);
    copies.entropy = GetOption(Opt::JpegEntOpt);
    copies.quality = GetOption(Opt::JpegQuality);
    copies.confirmGray = GetOption(Opt::WarnJpegGsSave);
    Show(dialog);
}

void Apply() {
    // The set shown when OK is pressed becomes the current decompression setup.
    SetOption(Opt::JpegDecompressionSetup, copies.shown);
    SetOption(Opt::SaveJpegGS, copies.saveGray);
    SetOption(Opt::JpegEntOpt, copies.entropy);
    SetOption(Opt::WarnJpegGsSave, copies.confirmGray);
    SetOption(Opt::JpegQuality, copies.quality);
    for (int i = 0; i < 2; ++i) {
        const SetKeys& k = kSetKeys[i];
        const DecompressionSet& s = copies.sets[i];
        SetOption(k.gray, s.gray);
        SetOption(k.fastUpsampling, s.fastUpsampling);
        SetOption(k.denominator, s.denominator);
        SetOption(k.dct, s.dct);
        SetOption(k.fastDither, s.fastDither);
        SetOption(k.onePass, s.onePass);
    }
    // The toolbar's Jpeg button shows the set now current, collapsed or not.
    SetJpegSetPicture(copies.shown);
}

} // namespace

std::intptr_t JODLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                        std::intptr_t lParam) {
    if (msg == MsgInitDialog) {
        Init(dialog);
        return 1;
    }
    // Only the quality bar's scroll messages are taken here. The scroll code comes from wParam and
    // the thumb position from lParam.
    if (msg == MsgHScroll && ScrollParamControl(lParam) == kQuality) {
        copies.qualityBar.OnScroll(int(wParam), ScrollParamThumb(lParam));
        return 1;
    }
    if (msg != MsgCommand || (wParam >> 16) != NotifyClicked)
        return 0;
    switch (int(wParam & 0xFFFF)) {
    case kSwitch:
        // Store must run before the flip, while copies.shown still names the set on screen;
        // otherwise the edits would land in the other set.
        Store(dialog);
        copies.shown = 1 - copies.shown;
        Show(dialog);
        return 1;
    case 1:
        Store(dialog);
        // Store reads the controls before EndDialog, and Apply then works on the copies alone.
        P().EndDialog(dialog, 1);
        Apply();
        return 1;
    case 2:
        // The settings stay untouched, and the next Init overwrites the copies.
        P().EndDialog(dialog, 2);
        return 1;
    case kHelp:
        OpenHelp(kHelpJpegOptions);
        return 1;
    default:
        return 0;
    }
}

void JpegOptionsCommand(WindowId owner) {
    // A null owner means the main window.
    P().DialogBox(owner ? owner : MainWindow(), kJpegDialog, JODLGPROC, 0);
}

/*
 * Runs the Color Depth dialog in two roles that share one file-level DialogState.
 * ColorDepthCommand converts the current picture, and QuantizingOptionsCommand edits the
 * quantizing options, saving and restoring the state around its run. Each role seeds the state
 * from options or the picture, and ChooseColors turns that into one radio choice. InitDialog shows
 * the state, and ReadChoice writes the user's choice back only when the custom count is valid.
 * DiagnosisCommand and CheckQuantizingSetup compare the quantizing options with the display class,
 * and StartupQuantizingCheck saves a change the user accepts.
 */
#include "app/retouch/color_depth_dialog.h"

#include "services/app_state.h"
#include "app/window/dialog_templates.h"
#include "app/window/display.h"
#include "app/window/help.h"
#include "app/document.h"
#include "services/msgbox.h"
#include "retouch/color_depth.h"
#include "settings/settings.h"

#include <cctype>
#include <iterator>
#include <string>

namespace {

using namespace platform;

enum : int {
    kTrueColor = 101,
    kPalette = 102,
    kCustom = 103,
    kCustomCount = 104,
    kColors256 = 105,
    kWindows16 = 106,
    kBlackWhite = 107,
    kDither = 108,
    kHelp = 998,
};

constexpr int kHelpCommandMode = 42;
constexpr int kHelpOptionsMode = 55;

// Dialog 38.
constexpr ControlTemplate kColorDepthControls[] = {
    {CtlRadioButton, kTrueColor, "&True color image", 8, 8, 110, 10, CtlGroup},
    {CtlRadioButton, kPalette, "&Palette image", 8, 20, 110, 10},
    {CtlRadioButton, kColors256, "&256 colors (including Windows palette).", 20, 36, 164, 10,
     CtlGroup},
    {CtlRadioButton, kWindows16, "&Windows palette (16 colors).", 20, 48, 164, 10},
    {CtlRadioButton, kBlackWhite, "&Black && White.", 20, 60, 164, 10},
    {CtlRadioButton, kCustom, "&Custom number of colors:", 20, 72, 116, 10},
    {CtlEdit, kCustomCount, "", 140, 71, 32, 12, CtlGroup},
    {CtlCheckBox, kDither, "Enable Floyd-Steinberg &Dithering", 8, 90, 176, 10, CtlGroup},
    {CtlDefPushButton, 1, "OK", 8, 110, 52, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 70, 110, 52, 14},
    {CtlPushButton, kHelp, "&Help", 132, 110, 52, 14},
};
constexpr DialogTemplate kColorDepthDialog{"Color Depth", 192, 132, kColorDepthControls,
                                           int(std::size(kColorDepthControls))};
ORNIM_DIALOG_TEMPLATE(kColorDepthDialog);

// What the dialog shows when it opens and what the user chose; saved and
// restored around the Quantizing options so the two roles do not disturb
// each other.
struct DialogState {
    // True means a palette target is selected. Each command replaces these defaults before the
    // dialog opens.
    bool paletteChosen = true;
    int chosenCount = 256;
    bool customChosen = false;
    bool choice256 = true;
    bool choiceBlackWhite = false;
    bool choiceWindows16 = false;
    bool ditherChosen = true;
    // True only while QuantizingOptionsCommand runs. It changes the title and the help topic, and
    // it keeps True color selectable.
    bool optionsMode = false;
};
DialogState state;

// Set by SetColorDepthAreaHook. Null means no check runs before converting.
bool (*applyAreaHook)() = nullptr;

Backend& P() { return Current(); }

// The colour choice for a palette target from the options (step shared by
// both roles); a true-colour target shows the 256-colour choice.
void ChooseColors(bool palette) {
    // Clears all four choice flags first so that at most one ends up set. For example, with
    // UseSysPalette off and NColorsCreatePal at 128, chosenCount becomes 128 and Custom is chosen;
    // a count of 2 chooses Black && White instead.
    state.customChosen = state.choice256 = state.choiceBlackWhite = state.choiceWindows16 = false;
    if (!palette) {
        state.choice256 = true;
        state.chosenCount = 256;
    } else if (GetOption(Opt::UseSysPalette)) {
        state.choiceWindows16 = true;
        state.chosenCount = 16;
    } else {
        state.chosenCount = GetOption(Opt::NColorsCreatePal);
        if (state.chosenCount == 256)
            state.choice256 = true;
        else if (state.chosenCount == 2)
            state.choiceBlackWhite = true;
        else
            state.customChosen = true;
    }
}

// Maps the flags to a radio id. With no flag set, as for a true-colour target, the 256-colour
// button is checked.
int ChosenRadio() {
    if (state.customChosen)
        return kCustom;
    if (state.choiceWindows16)
        return kWindows16;
    if (state.choiceBlackWhite)
        return kBlackWhite;
    return kColors256;
}

void EnableColorChoices(WindowId dialog, bool enable) {
    for (int id : {kCustom, kColors256, kWindows16, kBlackWhite})
        P().EnableDlgItem(dialog, id, enable);
    // The count field is usable only when the choices are enabled and Custom is the checked
    // button.
    P().EnableDlgItem(dialog, kCustomCount, enable && P().IsDlgButtonChecked(dialog, kCustom));
}

// The custom count as an unsigned decimal number; -1 when the text is not
// one (blanks around it are allowed).
int ReadCount(const std::string& text) {
    std::size_t i = 0, end = text.size();
    while (i < end && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    // Text longer than nine digits is rejected before parsing, so the int accumulator cannot
    // overflow: nine 9s make 999999999, which is below the int limit.
    if (i == end || end - i > 9)
        return -1;
    int value = 0;
    for (; i < end; ++i) {
        // The cast to unsigned char keeps std::isdigit defined for bytes above 127.
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

void InitDialog(WindowId dialog) {
    PlaceLargeDialog(dialog);
    if (state.optionsMode)
        P().SetWindowText(dialog, "Quantizing Options");
    // The count text is set even for a true-colour target, so switching to Palette and then Custom
    // starts from the number shown.
    P().SetDlgItemText(dialog, kCustomCount, std::to_string(state.chosenCount));
    P().CheckRadioButton(dialog, kTrueColor, kPalette, state.paletteChosen ? kPalette : kTrueColor);
    P().CheckRadioButton(dialog, kCustom, kBlackWhite, ChosenRadio());
    P().CheckDlgButton(dialog, kDither, state.ditherChosen ? 1 : 0);
    EnableColorChoices(dialog, state.paletteChosen);
    // Converting a true-colour picture to true colour would do nothing.
    if (!state.optionsMode && state.paletteChosen)
        P().EnableDlgItem(dialog, kTrueColor, false);
    // Focus moves to the count field only when that field is enabled.
    if (state.customChosen && state.paletteChosen)
        P().SetDlgItemFocus(dialog, kCustomCount);
}

// OK: reads the choice; false (after the message) when the custom count is
// not acceptable, and the dialog stays open.
bool ReadChoice(WindowId dialog) {
    const bool palette = P().IsDlgButtonChecked(dialog, kPalette) != 0;
    int count = 0;
    bool custom = false, all256 = false, blackWhite = false, windows16 = false;
    // For a true-colour choice, count stays 0 and every colour flag is cleared.
    if (palette) {
        if (P().IsDlgButtonChecked(dialog, kCustom)) {
            count = ReadCount(P().GetDlgItemText(dialog, kCustomCount));
            // ReadCount's -1 for bad text falls below 16 and gets the same message. For example,
            // "300" or "abc" keeps the dialog open with focus on the field.
            if (count < 16 || count > 256) {
                WarnBoxFor(dialog, "Use an integer between 16 and 256.");
                P().SetDlgItemFocus(dialog, kCustomCount);
                return false;
            }
            custom = true;
        } else if (P().IsDlgButtonChecked(dialog, kBlackWhite)) {
            count = 2;
            blackWhite = true;
        } else if (P().IsDlgButtonChecked(dialog, kWindows16)) {
            count = 16;
            windows16 = true;
        } else {
            count = 256;
            all256 = true;
        }
    }
    // The state is written only after validation passes, so a rejected OK leaves it untouched.
    state.paletteChosen = palette;
    state.chosenCount = count;
    state.customChosen = custom;
    state.choice256 = all256;
    state.choiceBlackWhite = blackWhite;
    state.choiceWindows16 = windows16;
    state.ditherChosen = P().IsDlgButtonChecked(dialog, kDither) != 0;
    return true;
}

void EndWith(WindowId dialog, int result) {
    RememberLargeDialogPos(dialog);
    P().EndDialog(dialog, result);
}

// Both roles open the dialog through this function, and a result of 1 means OK.
int RunDialog() {
    return P().DialogBox(MainWindow(), kColorDepthDialog, COLORDEPTHDLGPROC, 0);
}

} // namespace

std::intptr_t COLORDEPTHDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                                std::intptr_t) {
    if (msg == MsgInitDialog) {
        InitDialog(dialog);
        return 1;
    }
    if (msg != MsgCommand || (wParam >> 16) != NotifyClicked)
        return 0;
    switch (int(wParam & 0xFFFF)) {
    // Picking True color disables the colour choices and the count field. Picking Palette enables
    // them, and enables the count field only if Custom is checked.
    case kTrueColor:
        EnableColorChoices(dialog, false);
        return 1;
    case kPalette:
        EnableColorChoices(dialog, true);
        return 1;
    case kCustom:
        P().EnableDlgItem(dialog, kCustomCount, true);
        P().SetDlgItemFocus(dialog, kCustomCount);
        return 1;
    case kColors256:
    case kWindows16:
    case kBlackWhite:
        P().EnableDlgItem(dialog, kCustomCount, false);
        return 1;
    case 1:
        if (ReadChoice(dialog))
            EndWith(dialog, 1);
        return 1;
    case 2:
        EndWith(dialog, 2);
        return 1;
    case kHelp:
        OpenHelp(state.optionsMode ? kHelpOptionsMode : kHelpCommandMode);
        return 1;
    default:
        return 0;
    }
}

// Stores the hook at file scope, and passing null removes it.
void SetColorDepthAreaHook(bool (*applyDetachedArea)()) { applyAreaHook = applyDetachedArea; }

void ColorDepthCommand() {
    DIBImage& image = CurrentImage();
    if (!image.HasImage())
        return;
    // The hook runs before the dialog opens, so a hook that returns false stops the command before
    // any dialog is shown.
    if (applyAreaHook && !applyAreaHook())
        return;
    state.optionsMode = false;
    state.ditherChosen = GetOption(Opt::UseDithering) != 0;
    // Palette is preselected for a true-colour picture and True color for a palette picture, which
    // is the opposite of the picture's current form.
    state.paletteChosen = image.IsTrueColor();
    ChooseColors(state.paletteChosen);
    if (RunDialog() != 1)
        return;

    // The old picture is kept only when undo is on; the conversion itself
    // empties the undo store as it takes over the new block.
    DibBlock before;
    // The copy is made before the conversion, and only when undo is on. An empty block means no
    // undo step is stored afterwards.
    if (image.undoEnabled)
        before = image.DuplicateDib();
    const int n = state.chosenCount;
    // n == 16 is passed as the last argument, so a custom count of 16 produces the same call as
    // the Windows 16 choice. A true-colour choice passes a count of 0.
    if (!ConvertColorDepth(image, n, state.ditherChosen, n == 16)) {
        // On failure only the memory message is shown; the repaint, the changed mark and the undo
        // steps below do not run.
        ReportNoMemory();
        return;
    }
    RealizeImagePalette();
    RepaintPicture(false);
    MarkChanged();
    // DiscardUndo runs before the copy is stored, so the copy becomes the only undo step and is
    // then marked with undoKind 1.
    image.DiscardUndo();
    if (image.undoEnabled && before) {
        image.undoDib = std::move(before);
        image.undoKind = 1;
    }
}

void QuantizingOptionsCommand() {
    // The saved copy is restored at the end whatever the result, so optionsMode and the choice
    // flags do not carry over into the conversion role.
    const DialogState saved = state;
    state.optionsMode = true;
    state.ditherChosen = GetOption(Opt::UseDithering) != 0;
    state.paletteChosen = GetOption(Opt::NeedQuantizeRead) != 0;
    ChooseColors(state.paletteChosen);
    if (RunDialog() == 1) {
        SetOption(Opt::UseDithering, state.ditherChosen ? 1 : 0);
        if (state.paletteChosen) {
            SetOption(Opt::NeedQuantizeRead, 1);
            SetOption(Opt::UseSysPalette, state.choiceWindows16 ? 1 : 0);
            // Windows 16 stores 16, and any other palette choice stores its count. For example,
            // Black && White stores 2, which ChooseColors maps back to that radio next time.
            SetOption(Opt::NColorsCreatePal, state.choiceWindows16 ? 16 : state.chosenCount);
        } else {
            // With True color chosen, the colour count option is left as it was.
            SetOption(Opt::NeedQuantizeRead, 0);
            SetOption(Opt::UseSysPalette, 0);
        }
    }
    state = saved;
}

void DiagnosisCommand() {
    const int bits = P().GetScreenMetrics().bitsPerPixel;
    const bool quantize = GetOption(Opt::NeedQuantizeRead) != 0;
    const bool sysPalette = GetOption(Opt::UseSysPalette) != 0;
    // Each display class gets one message. The %s arguments insert UN when the current option
    // differs from the one suggested, and the TRUE/HIGH wording depends on whether the screen has
    // 24 bits per pixel.
    switch (GetDisplayClass()) {
    case DC_TRUE_COLOR:
        InfoBox("Device is in %s color mode. You can set the Quantizing options to TRUE color. "
                "This option is currently %sCHECKED.",
                bits == 24 ? "TRUE" : "HIGH", quantize ? "UN" : "");
        break;
    case DC_PALETTE:
        InfoBox("Device is in palette mode. You should set the Quantizing options to Palette. "
                "This option is currently %sCHECKED.",
                quantize ? "" : "UN");
        break;
    case DC_LOW_COLOR:
        InfoBox("Device is in 16 color mode. Set Quantizing options to Palette and Windows' 16 "
                "colors. These are currently %sCHECKED and %sCHECKED.",
                quantize ? "" : "UN", sysPalette ? "" : "UN");
        break;
    }
}

bool CheckQuantizingSetup() {
    const bool quantize = GetOption(Opt::NeedQuantizeRead) != 0;
    const bool sysPalette = GetOption(Opt::UseSysPalette) != 0;
    bool adequate = false;
    // These defaults describe the true-colour setup: no quantizing, no system palette and 256
    // colours.
    int wantQuantize = 0, wantSysPalette = 0, wantColors = 256;
    switch (GetDisplayClass()) {
    case DC_PALETTE:
        adequate = quantize && !sysPalette;
        wantQuantize = 1;
        break;
    case DC_LOW_COLOR:
        adequate = quantize && sysPalette;
        wantQuantize = 1;
        wantSysPalette = 1;
        wantColors = 16;
        break;
    case DC_TRUE_COLOR:
        adequate = !quantize;
        break;
    }
    // Returns false both when nothing needs changing and when the user answers No, so the caller
    // saves only after an accepted change.
    if (adequate)
        return false;
    if (AskYesNo("The current set of quantizing options is not adequate for this graphics mode. "
                 "Would you like it to be automatically changed ?") != AnswerYes)
        return false;
    SetOption(Opt::NeedQuantizeRead, wantQuantize);
    SetOption(Opt::UseSysPalette, wantSysPalette);
    // All three options are written in every case, including true colour, where the count is reset
    // to 256.
    SetOption(Opt::NColorsCreatePal, wantColors);
    return true;
}

void StartupQuantizingCheck() {
    if (GetOption(Opt::AutoQuantize) && CheckQuantizingSetup())
        SaveSettings();
}

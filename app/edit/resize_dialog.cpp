/*
 * Runs the Resize command: the command measures the target and the screen into the shared state,
 * shows the dialog, and on OK resamples the target to the chosen size. The target is the picture,
 * or the selection area after it is detached. Inside the dialog, edit focus losses, slider moves
 * and preset clicks all go through WidthEdited, HeightEdited or Preset into Request, which fits
 * the wanted size and shows it with ShowNewSize. The updating flag stops ShowNewSize's own edit
 * writes from being read back as user edits. ReadSize checks the final numbers before OK ends the
 * dialog, and the Smooth choice is saved once OK is accepted.
 */
#include "app/edit/resize_dialog.h"
#include "app/window/dialog_templates.h"

#include "app/window/display.h"
#include "app/window/help.h"
#include "app/document.h"
#include "app/edit/selection.h"
#include "retouch/resize.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "settings/profile.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

namespace {

using namespace platform;

// Control ids shared by the template and the dialog procedure; k640 to kMaxClient must stay one
// consecutive run, because ClearPresets passes them as the bounds of a single range.
enum : int {
    kCurrentWidth = 101,
    kCurrentHeight = 102,
    kNewWidth = 103,
    kNewHeight = 104,
    kKeepAspect = 105,
    k640 = 106,
    k800 = 107,
    k1024 = 108,
    k1280 = 109,
    kDesktop = 110,
    kMaxClient = 111,
    kColsSlider = 112,
    kRowsSlider = 113,
    kColsRatio = 114,
    kRowsRatio = 115,
    kSmooth = 116,
    kHelp = 998,
};

// Help topic opened by the Help button.
constexpr int kHelpResize = 25;
// How many slider positions a page step moves; Slide clamps the result to 0..kRatioSliderMax.
constexpr int kSliderPage = 8;

// Dialog 33.
constexpr ControlTemplate kResizeControls[] = {
    {CtlStatic, -1, "Current", 52, 6, 40, 8},
    {CtlStatic, -1, "New", 96, 6, 40, 8},
    {CtlStatic, -1, "Ratio new / current", 140, 6, 120, 8},
    {CtlStatic, -1, "Cols", 8, 20, 40, 8},
    {CtlStatic, kCurrentWidth, "", 52, 20, 40, 8},
    {CtlEdit, kNewWidth, "", 96, 18, 40, 12, CtlGroup},
    {CtlHScrollBar, kColsSlider, "", 140, 19, 100, 10, CtlGroup},
    {CtlStatic, kColsRatio, "", 244, 20, 36, 8},
    {CtlStatic, -1, "Rows", 8, 36, 40, 8},
    {CtlStatic, kCurrentHeight, "", 52, 36, 40, 8},
    {CtlEdit, kNewHeight, "", 96, 34, 40, 12, CtlGroup},
    {CtlHScrollBar, kRowsSlider, "", 140, 35, 100, 10, CtlGroup},
    {CtlStatic, kRowsRatio, "", 244, 36, 36, 8},
    {CtlCheckBox, kKeepAspect, "&Preserve aspect ratio", 8, 54, 120, 10, CtlGroup},
    {CtlCheckBox, kSmooth, "&Smooth", 140, 54, 100, 10, CtlGroup},
    {CtlGroupBox, -1, "Presets", 4, 68, 280, 44},
    {CtlRadioButton, k640, "640 x &480", 12, 80, 84, 10, CtlGroup},
    {CtlRadioButton, k800, "800 x &600", 104, 80, 84, 10},
    {CtlRadioButton, k1024, "1024 x &768", 196, 80, 84, 10},
    {CtlRadioButton, k1280, "1280 x &1024", 12, 96, 84, 10},
    {CtlRadioButton, kDesktop, "Fit to &desktop", 104, 96, 84, 10},
    {CtlRadioButton, kMaxClient, "Fit to &max client", 196, 96, 84, 10},
    {CtlDefPushButton, 1, "OK", 48, 120, 56, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 116, 120, 56, 14},
    {CtlPushButton, kHelp, "&Help", 184, 120, 56, 14},
};
// The caption here is fixed; InitDialog renames the window to Resize Area when the target is the
// selection area.
constexpr DialogTemplate kResizeDialog{"Resize Image", 288, 142, kResizeControls,
                                       int(std::size(kResizeControls))};
ORNIM_DIALOG_TEMPLATE(kResizeDialog);

// Shared between ResizeCommand and the dialog procedure: the command fills it before DialogBox and
// reads newWidth, newHeight and smooth after OK.
struct State {
    int currentWidth = 0, currentHeight = 0;
    int newWidth = 0, newHeight = 0;
    // True when the target is the detached selection area. This changes the caption and, after
    // resizing, resizes the selection rectangle instead of marking the picture changed.
    bool resizingArea = false;
    bool smooth = false;
    // Measured when the command starts.
    int desktopWidth = 0, desktopHeight = 0;
    // The max-client height stored here already has the menu height taken off by ResizeCommand.
    int clientWidth = 0, clientHeight = 0;
    // Set while the dialog writes its own edits.
    bool updating = false;
};
State state;

Backend& P() { return Current(); }


// Formats size over current with two decimals in a seven-character field: 800 over 640 gives "
// 1.25". A current of 0 or less shows 0.00 instead of dividing.
std::string Ratio(int size, int current) {
    char text[32];
    std::snprintf(text, sizeof text, "%7.2f", current > 0 ? double(size) / current : 0.0);
    return text;
}

// Shows the new size in the edits, the ratio labels and the sliders.
void ShowNewSize(WindowId dialog) {
    // Raised around the two edit writes, so a kill-focus notification that arrives meanwhile is
    // ignored by the dialog procedure instead of being read back as a typed size.
    state.updating = true;
    P().SetDlgItemText(dialog, kNewWidth, std::to_string(state.newWidth));
    P().SetDlgItemText(dialog, kNewHeight, std::to_string(state.newHeight));
    state.updating = false;
    P().SetDlgItemText(dialog, kColsRatio, Ratio(state.newWidth, state.currentWidth));
    P().SetDlgItemText(dialog, kRowsRatio, Ratio(state.newHeight, state.currentHeight));
    // Slider positions come from the ratio new/current, not from the pixel size, so both sliders
    // use one scale whatever the picture's size.
    P().SetDlgScrollPos(dialog, kColsSlider,
                        RatioToSliderPos(double(state.newWidth) / state.currentWidth));
    P().SetDlgScrollPos(dialog, kRowsSlider,
                        RatioToSliderPos(double(state.newHeight) / state.currentHeight));
}

// Every change of the new size ends here. FitRequest adjusts the wanted size against the current
// one, using the aspect check box, and the result becomes the state and is shown.
void Request(WindowId dialog, SizeRequest wanted) {
    const bool keep = P().IsDlgButtonChecked(dialog, kKeepAspect) != 0;
    const SizeRequest got = FitRequest(state.currentWidth, state.currentHeight, wanted, keep);
    state.newWidth = got.width;
    state.newHeight = got.height;
    ShowNewSize(dialog);
}

// Unchecks every preset in the k640..kMaxClient range, since a typed or slid size no longer stands
// for a preset.
void ClearPresets(WindowId dialog) { P().CheckRadioButton(dialog, k640, kMaxClient, 0); }

// An edit that lost the focus (or a slider's value, handled the same way).
void WidthEdited(WindowId dialog, int w) {
    // Zero or negative widths change nothing, so the state keeps the previous size.
    if (w <= 0)
        return;
    // With the aspect kept, the height is the current height scaled by new width over current
    // width through ScaleRounded. For a 640x480 picture given width 800, that is ScaleRounded(480,
    // 800, 640). Otherwise the height already chosen stays.
    if (P().IsDlgButtonChecked(dialog, kKeepAspect))
        Request(dialog, {w, ScaleRounded(state.currentHeight, w, state.currentWidth)});
    else
        Request(dialog, {w, state.newHeight});
    ClearPresets(dialog);
}

// Same as WidthEdited with the roles of width and height swapped.
void HeightEdited(WindowId dialog, int h) {
    if (h <= 0)
        return;
    if (P().IsDlgButtonChecked(dialog, kKeepAspect))
        Request(dialog, {ScaleRounded(state.currentWidth, h, state.currentHeight), h});
    else
        Request(dialog, {state.newWidth, h});
    ClearPresets(dialog);
}

// The desktop and max-client presets use the sizes measured when the command started. Presets also
// go through Request, so the aspect check box applies to them too. Unlike typed sizes, presets do
// not clear the radio buttons, so the clicked one stays checked.
void Preset(WindowId dialog, int id) {
    SizeRequest r;
    switch (id) {
    case k640: r = {640, 480}; break;
    case k800: r = {800, 600}; break;
    case k1024: r = {1024, 768}; break;
    case k1280: r = {1280, 1024}; break;
    case kDesktop: r = {state.desktopWidth, state.desktopHeight}; break;
    case kMaxClient: r = {state.clientWidth, state.clientHeight}; break;
    default: return;
    }
    Request(dialog, r);
}

// Works out the new slider position from the scroll code. A line step moves one, a page step moves
// kSliderPage, top and bottom jump to the ends, and both thumb codes take the dragged position.
// Any other code does nothing.
void Slide(WindowId dialog, int control, int code, int thumb) {
    int pos = P().GetDlgScrollPos(dialog, control);
    switch (code) {
    case ScrollLineUp: --pos; break;
    case ScrollLineDown: ++pos; break;
    case ScrollPageUp: pos -= kSliderPage; break;
    case ScrollPageDown: pos += kSliderPage; break;
    case ScrollTop: pos = 0; break;
    case ScrollBottom: pos = kRatioSliderMax; break;
    case ScrollThumbTrack:
    case ScrollThumbPosition: pos = thumb; break;
    default: return;
    }
    // The position is clamped and stored, then turned back into a pixel size of the current
    // dimension. It then goes through the same path as a typed edit, so the aspect rule and preset
    // clearing both apply.
    pos = std::clamp(pos, 0, kRatioSliderMax);
    P().SetDlgScrollPos(dialog, control, pos);
    if (control == kColsSlider)
        WidthEdited(dialog, SliderPosToSize(pos, state.currentWidth));
    else
        HeightEdited(dialog, SliderPosToSize(pos, state.currentHeight));
}

void InitDialog(WindowId dialog) {
    P().SetWindowText(dialog, state.resizingArea ? "Resize Area" : "Resize Image");
    PlaceSmallDialog(dialog);
    P().SetDlgItemText(dialog, kCurrentWidth, std::to_string(state.currentWidth));
    P().SetDlgItemText(dialog, kCurrentHeight, std::to_string(state.currentHeight));
    for (int slider : {kColsSlider, kRowsSlider})
        P().SetDlgScrollRange(dialog, slider, 0, kRatioSliderMax);
    // Keep aspect starts checked on every opening, while Smooth starts from the option that
    // ResizeCommand read.
    P().CheckDlgButton(dialog, kKeepAspect, 1);
    P().CheckDlgButton(dialog, kSmooth, state.smooth ? 1 : 0);
    ShowNewSize(dialog);
    P().SetDlgItemFocus(dialog, kNewWidth);
}

// Runs on OK. A non-positive width or height resets both to the current size, shows them and keeps
// the dialog open. Otherwise the typed numbers are taken as they stand, without FitRequest, along
// with the Smooth box.
bool ReadSize(WindowId dialog) {
    const int w = ParseSizeText(P().GetDlgItemText(dialog, kNewWidth));
    const int h = ParseSizeText(P().GetDlgItemText(dialog, kNewHeight));
    if (w <= 0 || h <= 0) {
        state.newWidth = state.currentWidth;
        state.newHeight = state.currentHeight;
        ShowNewSize(dialog);
        return false;
    }
    state.newWidth = w;
    state.newHeight = h;
    state.smooth = P().IsDlgButtonChecked(dialog, kSmooth) != 0;
    return true;
}

// OK and Cancel both store the dialog's position before it closes.
void EndWith(WindowId dialog, int result) {
    RememberSmallDialogPos(dialog);
    P().EndDialog(dialog, result);
}

// The Smooth choice is kept in the settings file at once, in place, when
// the file is ours (a foreign or missing file is left to the next save).
void RememberSmooth(bool smooth) {
    // Nothing is written when the option already matches.
    if ((GetOption(Opt::SmoothResize) != 0) == smooth)
        return;
    SetOption(Opt::SmoothResize, smooth ? 1 : 0);
    Profile file(SettingsFilePath());
    // The in-place write needs the file to load for update and to carry the program's identity
    // key; otherwise only the in-memory option changes.
    if (!file.LoadForUpdate() || !file.HasKey(kIdentSection, kIdentProgramKey))
        return;
    file.WriteInt(kOptionsSection, OptionKey(Opt::SmoothResize), smooth ? 1 : 0);
    file.Save();
}

} // namespace

// Returns 1 for the messages it handles and 0 for the rest.
std::intptr_t RESIZEDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                            std::intptr_t lParam) {
    if (msg == MsgInitDialog) {
        InitDialog(dialog);
        return 1;
    }
    if (msg == MsgHScroll) {
        Slide(dialog, ScrollParamControl(lParam), int(wParam), ScrollParamThumb(lParam));
        return 1;
    }
    if (msg != MsgCommand)
        return 0;
    // The low word of wParam is the control id and the high word the notification code.
    const int id = int(wParam & 0xFFFF);
    const unsigned code = unsigned(wParam >> 16);
    // The edits are read only when they lose focus, so typing updates nothing until the field is
    // left. Every notification from the two edits returns 1.
    if (id == kNewWidth || id == kNewHeight) {
        if (code == NotifyKillFocus && !state.updating) {
            const int v = ParseSizeText(P().GetDlgItemText(dialog, id));
            if (id == kNewWidth)
                WidthEdited(dialog, v);
            else
                HeightEdited(dialog, v);
        }
        return 1;
    }
    if (code != NotifyClicked)
        return 0;
    switch (id) {
    case k640:
    case k800:
    case k1024:
    case k1280:
    case kDesktop:
    case kMaxClient:
        Preset(dialog, id);
        return 1;
    // OK closes only when ReadSize accepts the numbers; otherwise the dialog stays open, showing
    // the current size again.
    case 1:
        if (ReadSize(dialog))
            EndWith(dialog, 1);
        return 1;
    case 2:
        EndWith(dialog, 2);
        return 1;
    case kHelp:
        OpenHelp(kHelpResize);
        return 1;
    default:
        return 0;
    }
}

const DialogTemplate& ResizeDialogTemplate() { return kResizeDialog; }

void ResizeCommand() {
    if (!CurrentImage().HasImage())
        return;
    // Null while a selection is being tracked, or when it cannot be detached. With a selection,
    // the area image is returned, detached without cutting.
    DIBImage* target = AreaCommandTarget(false);
    if (!target)
        return;
    state.resizingArea = target == &AreaImage();
    state.currentWidth = state.newWidth = target->Width();
    state.currentHeight = state.newHeight = target->Height();
    state.smooth = GetOption(Opt::SmoothResize) != 0;
    const ScreenMetrics m = P().GetScreenMetrics();
    state.desktopWidth = m.width;
    state.desktopHeight = m.height;
    state.clientWidth = m.fullScreenClientWidth;
    // Fit to max client leaves room for the menu bar.
    state.clientHeight = m.fullScreenClientHeight - m.menuHeight;
    // Only a result of 1 goes on; Cancel leaves the target as it was and does not save the Smooth
    // option.
    if (P().DialogBox(MainWindow(), kResizeDialog, RESIZEDLGPROC, 0) != 1)
        return;
    // Smooth is remembered even when the resize below then fails.
    RememberSmooth(state.smooth);
    // A size no block can hold is refused before the resize lets the
    // older undo go.
    if (!BlockSizeFits(state.newWidth, state.newHeight, target->IsTrueColor())) {
        ReportNoMemory();
        return;
    }

    BeginWait();
    const bool done = target->ResizeTo(state.newWidth, state.newHeight, state.smooth) != 0;
    EndWait();
    if (!done) {
        ReportNoMemory();
        return;
    }
    if (state.resizingArea) {
        target->DiscardUndo(); // the area keeps no undo of its own
        const Rect r = GetSelectionRect();
        // The area keeps its top-left corner and the rectangle takes the new size: left 10 with
        // new width 50 gives right 59.
        SetSelectionRect(r.left, r.top, r.left + state.newWidth - 1, r.top + state.newHeight - 1);
    } else {
        // Only a picture resize marks the document changed and places the window again.
        MarkChanged();
        PlaceWindow();
    }
}

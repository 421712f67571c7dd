/*
 * Runs the modal size dialog that New and Redimension share. ShowSizeDialog stores the starting
 * size and the mode in the file-wide state, opens the dialog, and copies the accepted size back
 * only when the dialog ends with 1. SIZEDLGPROC routes the messages. InitDialog sets the caption,
 * measures the desktop and full-screen client sizes for two presets and fills the edits. A preset
 * click writes its size into the edits and typing clears the radio buttons. OK goes through
 * ReadSize, which keeps the dialog open until both fields parse to positive numbers.
 */
#include "app/edit/size_dialog.h"
#include "app/window/dialog_templates.h"

#include "app/window/help.h"
#include "app/document.h"
#include "retouch/resize.h"
#include "services/app_state.h"
#include "settings/settings.h"

#include <iterator>
#include <string>

namespace {

using namespace platform;

enum : int {
    kWidth = 101,
    kHeight = 102,
    k640 = 103,
    k800 = 104,
    k1024 = 105,
    k1280 = 106,
    kDesktop = 107,
    kMaxClient = 108,
    kHelp = 998,
};

// The topic Help opens: the New topic normally, the Redimension topic in redimension mode.
constexpr int kHelpNew = 7;
constexpr int kHelpRedimension = 28;

// Dialog 36.
constexpr ControlTemplate kSizeControls[] = {
    {CtlStatic, -1, "&Width:", 8, 10, 36, 8},
    {CtlEdit, kWidth, "", 48, 8, 48, 12, CtlGroup},
    {CtlStatic, -1, "H&eight:", 8, 26, 36, 8},
    {CtlEdit, kHeight, "", 48, 24, 48, 12, CtlGroup},
    {CtlRadioButton, kDesktop, "&Desktop size", 8, 46, 92, 10, CtlGroup},
    {CtlRadioButton, kMaxClient, "&Max client size", 8, 58, 92, 10},
    {CtlRadioButton, k640, "640 x &480", 108, 46, 84, 10},
    {CtlRadioButton, k800, "800 x &600", 108, 58, 84, 10},
    {CtlRadioButton, k1024, "1024 x &768", 108, 70, 84, 10},
    {CtlRadioButton, k1280, "1280 x &1024", 108, 82, 84, 10},
    {CtlDefPushButton, 1, "OK", 8, 102, 56, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 72, 102, 56, 14},
    {CtlPushButton, kHelp, "&Help", 136, 102, 56, 14},
};
constexpr DialogTemplate kSizeDialog{"New Image", 200, 124, kSizeControls,
                                     int(std::size(kSizeControls))};
ORNIM_DIALOG_TEMPLATE(kSizeDialog);

// Shared by ShowSizeDialog and the dialog procedure for one modal run. dialogWidth/Height hold the
// size that becomes the result. openedWidth/Height keep the starting size that an invalid entry
// falls back to.
struct State {
    int dialogWidth = 0, dialogHeight = 0;
    int openedWidth = 0, openedHeight = 0;
    bool redimensionMode = false;
    bool areaMode = false;
    // The sizes of the two measured presets, taken when the dialog opens.
    int desktopWidth = 0, desktopHeight = 0;
    int clientWidth = 0, clientHeight = 0;
    // Set while the dialog itself writes the edits.
    bool filling = false;
};
State state;

Backend& P() { return Current(); }


void ShowSize(WindowId dialog, int width, int height) {
    // filling stays set around both writes so the edit-change notifications they raise do not
    // clear the radio button that was just clicked.
    state.filling = true;
    P().SetDlgItemText(dialog, kWidth, std::to_string(width));
    P().SetDlgItemText(dialog, kHeight, std::to_string(height));
    state.filling = false;
}

// Unknown ids return without writing. Desktop and max client use the sizes InitDialog measured, so
// they reflect the screen as it was when the dialog opened.
void Preset(WindowId dialog, int id) {
    int w = 0, h = 0;
    switch (id) {
    case k640: w = 640, h = 480; break;
    case k800: w = 800, h = 600; break;
    case k1024: w = 1024, h = 768; break;
    case k1280: w = 1280, h = 1024; break;
    case kDesktop: w = state.desktopWidth, h = state.desktopHeight; break;
    case kMaxClient: w = state.clientWidth, h = state.clientHeight; break;
    default: return;
    }
    ShowSize(dialog, w, h);
}

void InitDialog(WindowId dialog) {
    if (state.redimensionMode)
        P().SetWindowText(dialog, state.areaMode ? "Redimension Area" : "Redimension Image");
    PlaceSmallDialog(dialog);
    const ScreenMetrics m = P().GetScreenMetrics();
    state.desktopWidth = m.width;
    state.desktopHeight = m.height;
    state.clientWidth = m.fullScreenClientWidth;
    // The max client height leaves out the menu bar; for example, a full-screen client height of
    // 1000 with a 20-pixel menu gives 980.
    state.clientHeight = m.fullScreenClientHeight - m.menuHeight;
    ShowSize(dialog, state.dialogWidth, state.dialogHeight);
    P().SetDlgItemFocus(dialog, kWidth);
}

// OK: both fields are tested; an invalid one goes back to the size the
// dialog opened with, and the dialog stays.
bool ReadSize(WindowId dialog) {
    // A parsed value of 0 or below counts as invalid. Each invalid field is rewritten under
    // `filling`. Focus goes to the width when it is bad, else to the height, and
    // dialogWidth/Height keep their old values.
    const int w = ParseSizeText(P().GetDlgItemText(dialog, kWidth));
    const int h = ParseSizeText(P().GetDlgItemText(dialog, kHeight));
    state.filling = true;
    if (w <= 0)
        P().SetDlgItemText(dialog, kWidth, std::to_string(state.openedWidth));
    if (h <= 0)
        P().SetDlgItemText(dialog, kHeight, std::to_string(state.openedHeight));
    state.filling = false;
    if (w <= 0 || h <= 0) {
        P().SetDlgItemFocus(dialog, w <= 0 ? kWidth : kHeight);
        return false;
    }
    // Reached only when both sizes are positive; ShowSizeDialog copies these out after OK.
    state.dialogWidth = w;
    state.dialogHeight = h;
    return true;
}

// Remembers the dialog's position, then ends it with `result`: 1 for OK, 2 for Cancel.
void EndWith(WindowId dialog, int result) {
    RememberSmallDialogPos(dialog);
    P().EndDialog(dialog, result);
}

} // namespace

std::intptr_t SIZEDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam, std::intptr_t) {
    if (msg == MsgInitDialog) {
        InitDialog(dialog);
        return 1;
    }
    if (msg != MsgCommand)
        return 0;
    // The low word of wParam is the control id and the high word is the notification code.
    const int id = int(wParam & 0xFFFF);
    const unsigned code = unsigned(wParam >> 16);
    // Notifications from the two edits are consumed here whatever their code, so they never reach
    // the button switch.
    if (id == kWidth || id == kHeight) {
        // Typing in either field means no preset any more.
        if (code == NotifyEditChange && !state.filling)
            P().CheckRadioButton(dialog, k640, kMaxClient, 0);
        return 1;
    }
    // Only clicks reach the buttons below; any other notification goes unhandled.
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
    case 1:
        // When ReadSize fails, the dialog stays open with focus on the bad field.
        if (ReadSize(dialog))
            EndWith(dialog, 1);
        return 1;
    case 2:
        EndWith(dialog, 2);
        return 1;
    case kHelp:
        OpenHelp(state.redimensionMode ? kHelpRedimension : kHelpNew);
        return 1;
    default:
        return 0;
    }
}

const DialogTemplate& SizeDialogTemplate() { return kSizeDialog; }

int ShowSizeDialog(int& width, int& height, bool redimensionMode, bool areaMode) {
    state.dialogWidth = state.openedWidth = width;
    state.dialogHeight = state.openedHeight = height;
    state.redimensionMode = redimensionMode;
    state.areaMode = areaMode;
    // Any ending other than 1 returns 2 and leaves width and height untouched.
    const int result = P().DialogBox(MainWindow(), kSizeDialog, SIZEDLGPROC, 0);
    if (result != 1)
        return 2;
    width = state.dialogWidth;
    height = state.dialogHeight;
    return 1;
}

/*
 * Shows what the screen reports about itself as a read-only list of thirteen label and value
 * pairs. DeviceCapsText turns a DeviceCaps record into one string per value line. When the dialog
 * opens, the dialog procedure writes those strings into the value statics 101..113. OK and Cancel
 * only close the dialog and Help opens its topic, so nothing is stored.
 */
#include "app/options/device_caps_dialog.h"

#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "services/app_state.h"
#include "settings/settings.h"

#include <iterator>

namespace {

using namespace platform;

enum : int {
    kFirstValue = 101, // 101..113
    kHelp = 998,
};
constexpr int kHelpDeviceCaps = 68;

// Dialog 39: a label and its value on each line.
constexpr ControlTemplate kCapsControls[] = {
    {CtlStatic, -1, "Driver version:", 8, 8, 100, 8},
    {CtlStatic, 101, "", 112, 8, 64, 8},
    {CtlStatic, -1, "Horizontal resolution:", 8, 19, 100, 8},
    {CtlStatic, 102, "", 112, 19, 64, 8},
    {CtlStatic, -1, "Vertical resolution:", 8, 30, 100, 8},
    {CtlStatic, 103, "", 112, 30, 64, 8},
    {CtlStatic, -1, "Bits per pixel:", 8, 41, 100, 8},
    {CtlStatic, 104, "", 112, 41, 64, 8},
    {CtlStatic, -1, "Color planes:", 8, 52, 100, 8},
    {CtlStatic, 105, "", 112, 52, 64, 8},
    {CtlStatic, -1, "Number of colors:", 8, 63, 100, 8},
    {CtlStatic, 106, "", 112, 63, 64, 8},
    {CtlStatic, -1, "Palette Device ?", 8, 74, 100, 8},
    {CtlStatic, 107, "", 112, 74, 64, 8},
    {CtlStatic, -1, "Palette size:", 8, 85, 100, 8},
    {CtlStatic, 108, "", 112, 85, 64, 8},
    {CtlStatic, -1, "Reserved palette entries:", 8, 96, 100, 8},
    {CtlStatic, 109, "", 112, 96, 64, 8},
    {CtlStatic, -1, "Palette color resolution:", 8, 107, 100, 8},
    {CtlStatic, 110, "", 112, 107, 64, 8},
    {CtlStatic, -1, "Clipping capability:", 8, 118, 100, 8},
    {CtlStatic, 111, "", 112, 118, 64, 8},
    {CtlStatic, -1, "DIB support:", 8, 129, 100, 8},
    {CtlStatic, 112, "", 112, 129, 64, 8},
    {CtlStatic, -1, "Bitmaps over 64 KB:", 8, 140, 100, 8},
    {CtlStatic, 113, "", 112, 140, 64, 8},
    {CtlDefPushButton, 1, "OK", 8, 156, 52, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 66, 156, 52, 14},
    {CtlPushButton, kHelp, "&Help", 124, 156, 52, 14},
};
constexpr DialogTemplate kCapsDialog{"Device Caps", 184, 178, kCapsControls,
                                     int(std::size(kCapsControls))};
ORNIM_DIALOG_TEMPLATE(kCapsDialog);

constexpr const char* kNotHere = "n/a";

// A negative value reads as not available: -1 gives "n/a" and 1024 gives "1024".
std::string Number(long long value) { return value < 0 ? kNotHere : std::to_string(value); }
const char* YesNo(bool yes) { return yes ? "YES" : "NO"; }

} // namespace

DeviceCapsLines DeviceCapsText(const DeviceCaps& caps) {
    DeviceCapsLines out;
    std::string* l = out.line;
    l[0] = Number(caps.driverVersion);
    l[1] = Number(caps.width);
    l[2] = Number(caps.height);
    l[3] = Number(caps.bitsPerPixel);
    l[4] = Number(caps.planes);
    l[5] = Number(caps.colors);
    l[6] = YesNo(caps.paletteDevice);
    // The three palette figures are shown only for a palette device; otherwise each of those lines
    // reads "---", whatever the record holds.
    if (caps.paletteDevice) {
        l[7] = Number(caps.paletteSize);
        l[8] = Number(caps.reservedEntries);
        l[9] = Number(caps.colorResolution);
    } else {
        l[7] = l[8] = l[9] = "---";
    }
    // Regions is tested before rectangles, and any other clip value shows "NO CLIP".
    l[10] = caps.clip == DeviceCaps::Clip::Regions      ? "REGNS"
            : caps.clip == DeviceCaps::Clip::Rectangles ? "RECTS"
                                                        : "NO CLIP";
    l[11] = YesNo(caps.dibSupport);
    l[12] = YesNo(caps.largeBitmaps);
    return out;
}

std::intptr_t DEVCAPSDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                             std::intptr_t) {
    if (msg == MsgInitDialog) {
        PlaceLargeDialog(dialog);
        // The caps are read afresh each time the dialog opens, so a change of screen mode shows at
        // the next opening.
        const DeviceCapsLines text = DeviceCapsText(ScreenDeviceCaps());
        for (int i = 0; i < int(std::size(text.line)); ++i)
            Current().SetDlgItemText(dialog, kFirstValue + i, text.line[i]);
        return 1;
    }
    // wParam carries the notification in its high 16 bits and the control identifier in its low
    // 16. Only clicks are handled, and every other message returns 0 as unhandled.
    if (msg != MsgCommand || (wParam >> 16) != NotifyClicked)
        return 0;
    switch (int(wParam & 0xFFFF)) {
    case 1:
    case 2:
        // The button's identifier becomes the dialog's result: 1 for OK and 2 for Cancel.
        Current().EndDialog(dialog, int(wParam & 0xFFFF));
        return 1;
    case kHelp:
        OpenHelp(kHelpDeviceCaps);
        return 1;
    default:
        return 0;
    }
}

void DeviceCapsCommand() { Current().DialogBox(MainWindow(), kCapsDialog, DEVCAPSDLGPROC, 0); }

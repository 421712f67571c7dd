/*
 * Maps command numbers to the viewer's file, settings, help and option actions, and shows the
 * About dialog. InstallViewerCommands registers HandleCommand, which forwards to RunViewerCommand,
 * and lets the main window take commands from outside; RemoveViewerCommands stops that. Picking a
 * background colour takes two steps kept in pickingBackground: StartBackgroundPick sets it and the
 * pick cursor, and the next PickBackgroundAt clears it and samples the picture.
 */
#include "app/commands.h"

#include "services/app_state.h"
#include "app/color_depth_dialog.h"
#include "app/display.h"
#include "app/file_commands.h"
#include "app/help.h"
#include "services/longop.h"
#include "app/main_window.h"

#include <iterator>
#include "settings/settings.h"

namespace {

// Set by StartBackgroundPick and cleared by the next PickBackgroundAt whatever it hits, so one
// click always ends the mode.
bool pickingBackground = false;

// Dialog 30: the product, its version and the credits; one button closes it.
constexpr platform::ControlTemplate kAboutControls[] = {
    {platform::CtlStatic, 101, "Ornim 3.10", 10, 10, 300, 10, platform::CtlCenter},
    {platform::CtlStatic, 102, "Image viewer and retoucher for Linux", 10, 24, 300, 10,
     platform::CtlCenter},
    {platform::CtlStatic, 103,
     "This software is based in part in the work of the Independent Jpeg Group.", 10, 44, 300,
     20, platform::CtlCenter},
    {platform::CtlStatic, 104, "TIFF files are read and written with libtiff; windows by Qt.", 10,
     66, 300, 10, platform::CtlCenter},
    {platform::CtlDefPushButton, 1, "OK", 135, 86, 50, 14, platform::CtlGroup},
};
constexpr platform::DialogTemplate kAboutDialog{"About Ornim", 320, 108, kAboutControls,
                                                int(std::size(kAboutControls))};

bool HandleCommand(int command, std::intptr_t lParam) { return RunViewerCommand(command, lParam); }

} // namespace

// The low 16 bits of wParam hold the control id, and id 1 or 2 ends the dialog with that id as its
// result; it returns 1 for the messages it handled and 0 for all others.
std::intptr_t ABOUTDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                           std::intptr_t lParam) {
    if (msg == platform::MsgInitDialog)
        return 1;
    if (msg == platform::MsgCommand && ((wParam & 0xFFFF) == 1 || (wParam & 0xFFFF) == 2)) {
        platform::Current().EndDialog(dialog, int(wParam & 0xFFFF));
        return 1;
    }
    return 0;
}

void InstallViewerCommands() {
    SetCommandHandler(HandleCommand);
    platform::Current().AcceptRemoteCommands(MainWindow());
}

void RemoveViewerCommands() { platform::Current().StopRemoteCommands(); }

// Returns false only for numbers it does not know, so the caller can pass them on; 127 and 998
// both open help at topic 0.
bool RunViewerCommand(int command, std::intptr_t lParam) {
    switch (command) {
    case 152:
        OpenImageCommand();
        return true;
    case 195:
        ReopenCommand();
        return true;
    case 153:
        SaveImageCommand();
        return true;
    case 154:
        SaveImageAsCommand();
        return true;
    case 155:
        DeleteFileCommand();
        return true;
    case 124:
        LoadSettings();
        return true;
    case 125:
        SaveSettings();
        return true;
    case 126:
        SetDefaultSettings(false);
        return true;
    case 128:
        platform::Current().DialogBox(MainWindow(), kAboutDialog, ABOUTDLGPROC, 0);
        return true;
    case 127:
    case 998:
        OpenHelp(0);
        return true;
    case 141:
        ColorDepthCommand();
        return true;
    case 149:
        QuantizingOptionsCommand();
        return true;
    case 129:
        DiagnosisCommand();
        return true;
    case 206: {
        // Flips the option: 0 becomes 1 and any nonzero value becomes 0, and the menu check mark
        // follows the new value.
        const bool on = GetOption(Opt::SaveGifInterlaced) == 0;
        SetOption(Opt::SaveGifInterlaced, on ? 1 : 0);
        CheckCommand(206, on);
        return true;
    }
    case 207:
        StartBackgroundPick();
        return true;
    default:
        return false;
    }
}

void StartBackgroundPick() {
    pickingBackground = true;
    platform::Current().SetCursor(platform::Cursor::Pick);
}

bool PickingBackground() { return pickingBackground; }

// Returns false only when no pick is pending, so the click is handled normally. Otherwise it takes
// the click even when the click falls outside the picture, and then the background stays as it
// was.
bool PickBackgroundAt(int clientX, int clientY) {
    if (!pickingBackground)
        return false;
    pickingBackground = false;
    int x = clientX, y = clientY;
    ClientToPicture(x, y);
    DIBImage& image = CurrentImage();
    if (image.HasImage() && x >= 0 && y >= 0 && x < image.Width() && y < image.Height()) {
        // True-colour pictures keep the background as a colour, palette pictures as an index into
        // their table.
        if (image.IsTrueColor())
            image.SetBackgroundColor(image.GetPixelColor(x, y));
        else
            image.SetBackgroundIndex(image.GetPixelIndex(x, y));
    }
    RestoreCursor();
    return true;
}

#include "app/commands.h"

#include "app/app_state.h"
#include "app/display.h"
#include "app/file_commands.h"
#include "app/help.h"
#include "app/longop.h"
#include "app/main_window.h"
#include "app/msgbox.h"
#include "settings/settings.h"

namespace {

bool pickingBackground = false;

constexpr const char* kAboutText =
    "Ornim 3.10\n"
    "Image viewer and retoucher for Linux\n\n"
    "This software is based in part in the work of the Independent Jpeg Group.\n"
    "TIFF files are read and written with libtiff; the windows are Qt's.";

bool HandleCommand(int command, std::intptr_t lParam) { return RunViewerCommand(command, lParam); }

} // namespace

void InstallViewerCommands() {
    SetCommandHandler(HandleCommand);
    platform::Current().AcceptRemoteCommands(MainWindow());
}

void RemoveViewerCommands() { platform::Current().StopRemoteCommands(); }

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
        // One button closes it; a message box is all the About window needs.
        InfoBox("%s", kAboutText);
        return true;
    case 127:
    case 998:
        OpenHelp(0);
        return true;
    case 206: {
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

bool PickBackgroundAt(int clientX, int clientY) {
    if (!pickingBackground)
        return false;
    pickingBackground = false;
    int x = clientX, y = clientY;
    ClientToPicture(x, y);
    DIBImage& image = CurrentImage();
    if (image.HasImage() && x >= 0 && y >= 0 && x < image.Width() && y < image.Height()) {
        if (image.IsTrueColor())
            image.SetBackgroundColor(image.GetPixelColor(x, y));
        else
            image.SetBackgroundIndex(image.GetPixelIndex(x, y));
    }
    RestoreCursor();
    return true;
}

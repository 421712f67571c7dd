/*
 * Routes the main window's command numbers to the viewer's operations: RunViewerCommand is one
 * switch that calls the matching command and returns true, or false for a number it has no case
 * for. InstallViewerCommands hands that switch to the window through HandleCommand and starts
 * remote commands and clipboard watching; RemoveViewerCommands stops the remote commands. The file
 * also holds the About dialog and the Undo gate. It also holds the background pick, a two-step
 * mode: StartBackgroundPick sets a flag and the pick cursor, and the next PickBackgroundAt
 * consumes the flag.
 */
#include "app/window/commands.h"

#include "resources/command_ids.h"

#include "services/app_state.h"
#include "app/edit/clipboard.h"
#include "app/edit/add_text_dialog.h"
#include "app/retouch/color_pickers.h"
#include "app/edit/capture.h"
#include "app/options/contact_sheet_options_dialog.h"
#include "app/options/slideshow_dialog.h"
#include "app/options/printer_options_dialog.h"
#include "app/file/print_commands.h"
#include "app/window/full_screen.h"
#include "app/retouch/color_depth_dialog.h"
#include "app/window/dialog_templates.h"
#include "app/window/display.h"
#include "app/file/file_commands.h"
#include "app/file/multiple_open_dialog.h"
#include "app/options/jpeg_options_dialog.h"
#include "app/options/interface_dialog.h"
#include "app/options/memory_dialog.h"
#include "app/options/device_caps_dialog.h"
#include "app/edit/geometry_commands.h"
#include "app/edit/resize_dialog.h"
#include "app/window/help.h"
#include "app/window/toolbar.h"
#include "app/retouch/image_filter_dialog.h"
#include "services/longop.h"
#include "app/window/main_window.h"
#include "app/retouch/interactive_rgb_dialog.h"
#include "app/retouch/retouch_commands.h"
#include "app/retouch/macro_dialog.h"
#include "app/edit/selection.h"

#include <iterator>
#include "settings/settings.h"

namespace {

// Set by StartBackgroundPick and cleared by the first PickBackgroundAt after it, whether or not
// that click lands on the picture.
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
// The control count comes from the array itself, so adding a control to kAboutControls needs no
// other change.
constexpr platform::DialogTemplate kAboutDialog{"About Ornim", 320, 108, kAboutControls,
                                                int(std::size(kAboutControls))};
// Registers the About dialog in the program-wide template list at static initialisation.
ORNIM_DIALOG_TEMPLATE(kAboutDialog);

// Passed to SetCommandHandler as the window's command switch; it forwards the command and its
// lParam unchanged.
bool HandleCommand(int command, std::intptr_t lParam) { return RunViewerCommand(command, lParam); }

} // namespace

std::intptr_t ABOUTDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                           std::intptr_t lParam) {
    // Nothing to set up: every text is fixed in the template.
    if (msg == platform::MsgInitDialog)
        return 1;
    // The low 16 bits of wParam hold the control id. 1 is the OK button, and 2, which no control
    // of the template has, ends the dialog as well; the id becomes the dialog's result.
    if (msg == platform::MsgCommand && ((wParam & 0xFFFF) == 1 || (wParam & 0xFFFF) == 2)) {
        platform::Current().EndDialog(dialog, int(wParam & 0xFFFF));
        return 1;
    }
    return 0;
}

void InstallViewerCommands() {
    SetCommandHandler(HandleCommand);
    // Both of these are bound to the main window, so it must exist before this is called.
    platform::Current().AcceptRemoteCommands(MainWindow());
    platform::Current().WatchClipboard(MainWindow());
}

void RemoveViewerCommands() { platform::Current().StopRemoteCommands(); }

bool RunViewerCommand(int command, std::intptr_t lParam) {
    // Every case returns true even when its command chooses to do nothing (no picture, a long
    // operation running), so true means the number is known, not that anything changed.
    switch (command) {
    case cmd::kUndo:
        UndoCommand();
        return true;
    case cmd::kCut:
        CutCommand();
        return true;
    case cmd::kCopy:
        CopyCommand();
        return true;
    case cmd::kPaste:
        PasteCommand();
        return true;
    case cmd::kDelete:
        DeleteCommand();
        return true;
    case cmd::kUndefine:
        DiscardSelection();
        return true;
    case cmd::kApply:
        ApplySelectionCommand();
        return true;
    case cmd::kOpen:
        OpenImageCommand();
        return true;
    case cmd::kNew:
        NewImageCommand();
        return true;
    case cmd::kResize:
        ResizeCommand();
        return true;
    case cmd::kRedimension:
        RedimensionCommand();
        return true;
    case cmd::kCrop:
        CropCommand();
        return true;
    case cmd::kFlipHorizontal:
    case cmd::kFlipVertical:
        // One function serves both flips; its argument is true for the horizontal one.
        FlipCommand(command == cmd::kFlipHorizontal);
        return true;
    case cmd::kRotateLeft:
    case cmd::kRotateRight:
        // Likewise for rotation: true turns right, false turns left.
        RotateCommand(command == cmd::kRotateRight);
        return true;
    case cmd::kReopen:
        ReopenCommand();
        return true;
    case cmd::kSave:
        SaveImageCommand();
        return true;
    case cmd::kSaveAs:
        SaveImageAsCommand();
        return true;
    case cmd::kDeleteFile:
        DeleteFileCommand();
        return true;
    case cmd::kLoadSettings:
        // Loading or resetting the settings can change the background colour setting, so the open
        // picture is given the new colour at once. Saving changes nothing shown and needs no such
        // step.
        LoadSettings();
        CurrentImage().SetBackgroundColor(GetBackgroundColorSetting());
        return true;
    case cmd::kSaveSettings:
        SaveSettings();
        return true;
    case cmd::kDefaultSettings:
        SetDefaultSettings(false);
        CurrentImage().SetBackgroundColor(GetBackgroundColorSetting());
        return true;
    case cmd::kAbout:
        platform::Current().DialogBox(MainWindow(), kAboutDialog, ABOUTDLGPROC, 0);
        return true;
    case cmd::kHelpContents:
    // Both help commands open the same topic 0.
    case cmd::kHelp:
        OpenHelp(0);
        return true;
    case cmd::kColorDepth:
        ColorDepthCommand();
        return true;
    case cmd::kQuantizingOptions:
        QuantizingOptionsCommand();
        return true;
    case cmd::kDiagnosis:
        DiagnosisCommand();
        return true;
    case cmd::kImageFilters:
        ImageFilterCommand();
        return true;
    case cmd::kToggleGifInterlaced: {
        // Flips the stored option between 0 and 1 (any non-zero value counts as on and becomes 0),
        // then sets the menu check mark to the new state.
        const bool on = GetOption(Opt::SaveGifInterlaced) == 0;
        SetOption(Opt::SaveGifInterlaced, on ? 1 : 0);
        CheckCommand(cmd::kToggleGifInterlaced, on);
        return true;
    }
    case cmd::kGamma:
    case cmd::kColorBalance:
    case cmd::kHsvAdjust:
    case cmd::kYCbCrAdjust:
    case cmd::kContrast:
    case cmd::kSineHEnhance:
    case cmd::kLogEnhance:
    case cmd::kExpEnhance:
        // These eight retouch dialogs share one entry point, which the command number tells which
        // dialog to open.
        RetouchDialogCommand(command);
        return true;
    case cmd::kInteractiveRgb:
        InteractiveRgbCommand();
        return true;
    case cmd::kGrayScale:
        GrayScaleCommand();
        return true;
    case cmd::kNegative:
        NegativeCommand();
        return true;
    case cmd::kMacroRetouch:
        // Ignored while the full-screen view is shown; otherwise the legend is hidden before the
        // macro setup opens.
        if (!IsFullScreenShown()) {
            HideLegend();
            MacroSetupCommand();
        }
        return true;
    case cmd::kRunMacro:
        RunCurrentMacro();
        return true;
    case cmd::kPickBackground:
        StartBackgroundPick();
        return true;
    case cmd::kShowToolbar: // the main window was activated (1) or deactivated (0)
        // Here lParam is not a pointer but the activation state: non-zero shows the toolbar, zero
        // hides it.
        if (lParam)
            ShowToolbar();
        else
            HideToolbar();
        return true;
    case cmd::kPaletteEntry:
        PaletteEntryCommand();
        return true;
    case cmd::kBackgroundColor:
        BackgroundColorCommand();
        return true;
    case cmd::kAddText:
        AddTextCommand();
        return true;
    case cmd::kFullScreen:
        // Full screen and printing need a picture and no long operation in progress; otherwise the
        // command is dropped silently.
        if (NoLongOperation() && CurrentImage().HasImage())
            EnterFullScreen();
        return true;
    case cmd::kZoomIn:
    case cmd::kZoomOut:
    case cmd::kZoomActual:
    case cmd::kZoomFit:
        // ZoomCommand tells the four zoom commands apart by number and does its own checks for a
        // picture and a long operation.
        ZoomCommand(command);
        return true;
    case cmd::kCaptureWindow:
    case cmd::kCaptureClient:
    case cmd::kCaptureDesktop:
        StartCapture(command);
        return true;
    case cmd::kSlideshowOptions:
        SlideshowOptionsCommand(MainWindow());
        return true;
    case cmd::kMultipleOpen:
        MultipleOpenCommand();
        return true;
    case cmd::kJpegOptions:
        JpegOptionsCommand(MainWindow());
        return true;
    case cmd::kInterfaceOptions:
        InterfaceOptionsCommand();
        return true;
    case cmd::kMemoryOptions:
        MemoryOptionsCommand();
        return true;
    case cmd::kDeviceCaps:
        DeviceCapsCommand();
        return true;
    case cmd::kContactSheetOptions:
        ContactSheetOptionsCommand(MainWindow());
        return true;
    case cmd::kPrint:
        if (NoLongOperation() && CurrentImage().HasImage())
            PrintCommand();
        return true;
    case cmd::kPrinterSetup:
        PrinterSetupCommand(MainWindow());
        return true;
    case cmd::kPrinterOptions:
        PrinterOptionsCommand();
        return true;
    default:
        // Unknown numbers return false so that the caller can treat them as not handled.
        return false;
    }
}

bool UndoAvailable() {
    const DIBImage& image = CurrentImage();
    // Without an undo step nothing can be taken back.
    if (!image.HasUndo())
        return false;
    // With a picture shown, an undo step is enough. With no picture, Undo is offered only while
    // Block() is false, GetIoState() is 0 and the picture is not busy.
    return image.HasImage() || (!image.Block() && image.GetIoState() == 0 && !image.IsBusy());
}

void UndoCommand() {
    DIBImage& image = CurrentImage();
    // Checked again here, so a command that arrives while Undo is not offered does nothing.
    if (!UndoAvailable())
        return;
    // The size before the undo decides the repaint: the same size repaints in place, while a
    // different size places the window again to fit the restored picture.
    const std::int32_t width = image.Width(), height = image.Height();
    image.Undo();
    if (image.Width() == width && image.Height() == height)
        RepaintAll(false);
    else
        PlaceWindow();
}

void StartBackgroundPick() {
    pickingBackground = true;
    // The pick cursor stays until PickBackgroundAt restores the usual one.
    platform::Current().SetCursor(platform::Cursor::Pick);
}

bool PickingBackground() { return pickingBackground; }

bool PickBackgroundAt(int clientX, int clientY) {
    if (!pickingBackground)
        return false;
    // The mode ends with this click even when it misses the picture, so a click outside it cancels
    // the pick.
    pickingBackground = false;
    int x = clientX, y = clientY;
    // Turns the click into picture co-ordinates, counting the scroll position and the zoom, before
    // the bounds check.
    ClientToPicture(x, y);
    DIBImage& image = CurrentImage();
    if (image.HasImage() && x >= 0 && y >= 0 && x < image.Width() && y < image.Height()) {
        // A true-colour picture takes the pixel's colour, which also becomes the background
        // setting. A palette picture takes the pixel's palette index, and the setting is left
        // unchanged.
        if (image.IsTrueColor()) {
            image.SetBackgroundColor(image.GetPixelColor(x, y));
            SetBackgroundColorSetting(image.GetBackgroundColor());
        } else
            image.SetBackgroundIndex(image.GetPixelIndex(x, y));
    }
    RestoreCursor();
    // Returned even for a miss, since the click still ended the pick mode.
    return true;
}

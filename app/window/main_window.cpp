/*
 * Handles the main window's messages and routes them to the display, selection, full-screen,
 * slideshow, capture and batch code. Menu and accelerator commands arrive in the low 16 bits of
 * wParam and go through Command; what its switch does not know is passed to the single handler set
 * by SetCommandHandler. UpdateMenuState enables menu items from the current picture, selection,
 * clipboard and options, and returns early during a long operation or before the menu exists. The
 * starting flag, shared by the message cases, keeps moves, resizes and activation from touching
 * the toolbar or layout until SetStarting(false). InstallDisplayHooks wires this module's display
 * functions into the long-operation, picture and settings code.
 */
#include "app/window/main_window.h"
#include "app/edit/selection.h"

#include "resources/command_ids.h"

#include "services/app_state.h"
#include "app/retouch/color_depth_dialog.h"
#include "app/window/commands.h"
#include "app/window/display.h"
#include "app/window/full_screen.h"
#include "app/window/slideshow.h"
#include "app/edit/capture.h"
#include "app/file/batch_run.h"
#include "app/file/file_commands.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "app/window/startup.h"
#include "app/window/toolbar.h"
#include "settings/settings.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// Timer id for the delayed re-placement: set for 100 ms by kReplaceAfterFullScreen and killed at
// its first tick, so it fires once.
constexpr int kTimerReplace = 11;

bool starting = true;
// Only one handler is kept; a later SetCommandHandler replaces the earlier one.
CommandHandler otherCommands = nullptr;

platform::Backend& P() { return platform::Current(); }

// Whole-string, case-blind compare: "untitled" matches "UNTITLED", but "UNTITLED.BMP" does not,
// because the loop stops at b's end with characters of a left over. The unsigned char casts keep
// tolower defined for bytes above 127.
bool SameTextNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

// Horizontal scrolling reuses the vertical codes, Up meaning left and Down right; the position
// argument is 0 because no thumb drag is involved.
void ScrollKey(int command) {
    switch (command) {
    case cmd::kPageUp:
        ScrollVertical(platform::ScrollPageUp, 0);
        break;
    case cmd::kPageDown:
        ScrollVertical(platform::ScrollPageDown, 0);
        break;
    case cmd::kPageLeft:
        ScrollHorizontal(platform::ScrollPageUp, 0);
        break;
    case cmd::kPageRight:
        ScrollHorizontal(platform::ScrollPageDown, 0);
        break;
    case cmd::kLineUp:
        ScrollVertical(platform::ScrollLineUp, 0);
        break;
    case cmd::kLineDown:
        ScrollVertical(platform::ScrollLineDown, 0);
        break;
    case cmd::kLineLeft:
        ScrollHorizontal(platform::ScrollLineUp, 0);
        break;
    case cmd::kLineRight:
        ScrollHorizontal(platform::ScrollLineDown, 0);
        break;
    default:
        break;
    }
}

// Returns 0 for every command except kImageSize.
std::intptr_t Command(platform::WindowId window, int command, std::intptr_t lParam) {
    switch (command) {
    case cmd::kPosSame:
    case cmd::kPosLeftTop:
    case cmd::kPosLeftBottom:
    case cmd::kPosRightTop:
    case cmd::kPosRightBottom:
    case cmd::kPosCentre:
        // The command id itself is stored as the position mode, then the window is laid out again.
        SetOption(Opt::PosMode, command);
        PlaceWindow();
        return 0;
    case cmd::kPageUp:
    case cmd::kPageLeft:
    case cmd::kPageRight:
    case cmd::kLineUp:
    case cmd::kLineDown:
    case cmd::kLineLeft:
    case cmd::kLineRight:
    case cmd::kPageDown:
        // The frame is removed at the old scroll position and drawn again at the new one.
        if (IsSelectionDefined())
            EraseFrame();
        ScrollKey(command);
        if (IsSelectionDefined())
            DrawFrame();
        return 0;
    case cmd::kOpenCommandLine:
        OpenPendingCommandLine();
        return 0;
    case cmd::kSendFileList:
        SendFileListCommand();
        return 0;
    case cmd::kExit:
        if (QueryExit())
            Shutdown();
        return 0;
    case cmd::kRepaintQuarters:
        RepaintInQuarters(lParam);
        return 0;
    case cmd::kNoOperation:
        return 0;
    case cmd::kReplaceAfterFullScreen:
        // Placement is left to the MsgTimer case 100 ms later rather than done here.
        P().SetTimer(window, kTimerReplace, 100);
        return 0;
    case kCmdCancel:
        RequestCancel();
        return 0;
    case cmd::kImageSize: {
        DIBImage& image = CurrentImage();
        if (!image.HasImage())
            return 0;
        // Width goes in the low 16 bits and height in the high: 640 x 480 gives 0x01E00280. Larger
        // sizes lose their upper bits to the mask; with no picture the result is 0.
        return std::intptr_t((std::uint32_t(image.Width()) & 0xFFFF) |
                             ((std::uint32_t(image.Height()) & 0xFFFF) << 16));
    }
    default:
        // The handler's return value is not used; the command's result is 0 either way.
        if (otherCommands)
            otherCommands(command, lParam);
        return 0;
    }
}

} // namespace

bool IsStarting() { return starting; }
void SetStarting(bool s) { starting = s; }
void SetCommandHandler(CommandHandler handler) { otherCommands = handler; }

void EnableCommand(int command, bool enable) { P().EnableMenuItem(MainMenu(), command, enable); }
void CheckCommand(int command, bool check) { P().CheckMenuItem(MainMenu(), command, check); }

void UpdateMenuState() {
    if (!NoLongOperation() || !MainMenu())
        return;
    DIBImage& image = CurrentImage();
    const bool has = image.HasImage();
    // The platform reports version 3.10, where the captures work.
    EnableCommand(cmd::kCaptureWindow, true);
    EnableCommand(cmd::kCaptureClient, true);
    // Delete is off while the file name is "UNTITLED" in any case.
    EnableCommand(cmd::kDeleteFile, !SameTextNoCase(CurrentFilePath(), "UNTITLED"));
    EnableCommand(cmd::kReopen, !ReopenPath().empty());
    EnableCommand(cmd::kPaletteEntry, has && !image.IsTrueColor());
    EnableCommand(cmd::kUndo, UndoAvailable());
    EnableCommand(cmd::kApply, IsSelectionDetached());
    EnableCommand(cmd::kCrop, IsSelectionDefined());
    EnableCommand(cmd::kUndefine, IsSelectionDefined());
    EnableCommand(cmd::kPaste, P().ClipboardHasPicture());
    static constexpr int kNeedImage[] = {cmd::kSave, cmd::kImageFilters, cmd::kBackgroundColor, cmd::kAddText, cmd::kRedimension, cmd::kRotateLeft, cmd::kRotateRight, cmd::kSaveAs, cmd::kPrint, cmd::kCut,
                                         cmd::kCopy, cmd::kDelete, cmd::kResize, cmd::kLogEnhance, cmd::kExpEnhance, cmd::kSineHEnhance, cmd::kGrayScale, cmd::kNegative, cmd::kColorBalance, cmd::kContrast,
                                         cmd::kHsvAdjust, cmd::kYCbCrAdjust, cmd::kColorDepth, cmd::kGamma, cmd::kFlipHorizontal, cmd::kFlipVertical, cmd::kInteractiveRgb, cmd::kFullScreen, cmd::kZoomFit};
    // Every command in the list is enabled exactly when a picture is loaded.
    for (int c : kNeedImage)
        EnableCommand(c, has);
    // The zoom steps stop at their ends; 100 % and the fitting zoom need no
    // second choosing.
    EnableCommand(cmd::kZoomIn, has && CanZoom(1));
    EnableCommand(cmd::kZoomOut, has && CanZoom(-1));
    // Actual size is off when the zoom is already 1.
    EnableCommand(cmd::kZoomActual, has && Zoom() != 1);
    EnableCommand(cmd::kZoomFit, has && CanZoomToFit());
    CheckCommand(cmd::kToggleGifInterlaced, GetOption(Opt::SaveGifInterlaced) != 0);
}

std::intptr_t MAINWNDPROC(platform::WindowId window, unsigned msg, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    using namespace platform;
    switch (msg) {
    case MsgCreate:
        // The window and its menu are recorded on creation so the rest of the program can reach
        // them.
        SetMainWindow(window);
        SetMainMenu(P().GetMenu(window));
        return 0;
    case MsgDestroy:
        // Destroying the main window ends the message loop.
        P().PostQuitMessage(0);
        return 0;
    case MsgMove:
        if (!starting)
            ShowToolbar();
        return P().DefWindowProc(window, msg, wParam, lParam);
    case MsgSize:
        // Minimising clears the icon picture and paints the thumbnail afresh; restoring resets the
        // icon and, after start-up, lets the layout follow the new client size.
        if (wParam == SizeMinimized) {
            HideToolbar(); // the desktop does not hide it with its owner
            IconImage().Clear(); // the thumbnail shows the picture of now
            PaintIconThumbnail();
        } else {
            P().ResetIcon(window); // the face is only for the minimised window
            if (!starting)
                FollowClientSize();
        }
        return 0;
    case MsgActivate:
        // Activation is posted as kShowToolbar instead of handled now, with lParam 1 when wParam
        // is non-zero and 0 otherwise.
        if (!starting && !P().IsIconic(window) && !IsQuitting())
            P().PostMessage({window, MsgUser, cmd::kShowToolbar, wParam ? 1 : 0});
        return 0;
    case MsgPaint: {
        // While the full-screen view is up or painting is suppressed, the default procedure
        // handles the paint.
        if (IsFullScreenShown() || PaintSuppressed())
            return P().DefWindowProc(window, msg, wParam, lParam);
        PaintInfo info;
        DeviceContext dc = P().BeginPaint(window, info);
        if (dc)
            PaintMain(dc, info.rcPaint);
        P().EndPaint(window, info);
        // For the start-up benchmark: end once a picture has been painted.
        static const bool exitAfterPaint = std::getenv("ORNIM_EXIT_AFTER_PAINT") != nullptr;
        if (exitAfterPaint && dc && CurrentImage().HasImage())
            P().PostQuitMessage(0);
        // For the full-screen benchmark: once the picture is up, the view
        // is entered (it reports its first paint itself).
        static bool timeFullScreen = std::getenv("ORNIM_TIME_FULL_SCREEN") != nullptr;
        // timeFullScreen is set to false after posting, so the view is entered only after the
        // first picture paint.
        if (timeFullScreen && dc && CurrentImage().HasImage()) {
            timeFullScreen = false;
            P().PostMessage({window, MsgCommand, std::uintptr_t(cmd::kFullScreen), 0});
        }
        return 0;
    }
    case MsgEraseBackground:
        // Returning 0 leaves the background unerased.
        return 0; // the painter fills the background itself
    case MsgClose:
        if (QueryExit())
            Shutdown();
        return 0;
    case MsgQueryEndSession:
        return QueryEndSession(lParam != 0) ? 1 : 0;
    case MsgEndSession:
        if (wParam)
            EndSession();
        return 0;
    case MsgDropFiles:
        DropFilesMessage(DropId(wParam));
        return 0;
    case MsgCommand:
    case MsgUser:
        // MsgCommand and MsgUser share the command switch; only the low 16 bits of wParam name the
        // command.
        return Command(window, int(wParam & 0xFFFF), lParam);
    case MsgTimer:
        // The replace and capture timers are killed at their tick and so fire once; the area and
        // slide timers keep running.
        if (wParam == std::uintptr_t(kTimerReplace)) {
            P().KillTimer(window, kTimerReplace);
            PlaceWindow();
        } else if (wParam == std::uintptr_t(kAreaTimer)) {
            SelectionTimerTick();
        } else if (wParam == std::uintptr_t(kSlideTimer)) {
            SlideTimerFired();
        } else if (wParam == std::uintptr_t(kCaptureTimer)) {
            P().KillTimer(window, kCaptureTimer);
            CaptureByCommand();
        }
        return 0;
    case MsgHScroll:
        ScrollHorizontal(int(wParam), int(lParam));
        return 0;
    case MsgVScroll:
        ScrollVertical(int(wParam), int(lParam));
        return 0;
    case MsgLButtonDown:
        // In the full-screen view a left click only leaves the view.
        if (IsFullScreenShown()) {
            LeaveFullScreen();
            return 0;
        }
        // A click that picks the background colour goes to the default procedure; otherwise a
        // running batch gets a posted cancel, and only without one does the selection start.
        if (PickBackgroundAt(PointParamX(lParam), PointParamY(lParam)))
            return P().DefWindowProc(window, msg, wParam, lParam);
        if (IsBatchRunning())
            P().PostMessage({window, MsgUser, std::uintptr_t(kCmdCancel), 0});
        else if (!IsFullScreenShown())
            SelectionMouseDown(PointParamX(lParam), PointParamY(lParam), true);
        return 0;
    case MsgRButtonDown:
        // A right click during a batch lifts its pause instead of starting a selection.
        if (IsBatchRunning())
            SetBatchPause(false); // the slideshow goes on to the next slide
        else if (!IsFullScreenShown())
            SelectionMouseDown(PointParamX(lParam), PointParamY(lParam), false);
        return 0;
    case MsgLButtonUp:
    case MsgRButtonUp:
        if (!IsFullScreenShown())
            SelectionMouseUp(PointParamX(lParam), PointParamY(lParam));
        return 0;
    case MsgMouseMove:
        if (!IsFullScreenShown())
            SelectionMouseMove(PointParamX(lParam), PointParamY(lParam));
        return 0;
    // The wheel does nothing in the full-screen view; zooming also needs no long operation to be
    // running.
    case MsgMouseWheel:
        if (IsFullScreenShown())
            return 0;
        // Ctrl+wheel zooms about the pointer.
        if ((WheelKeys(wParam) & 0x08) != 0 && NoLongOperation())
            ZoomByWheel(WheelDelta(wParam), PointParamX(lParam), PointParamY(lParam));
        else
            ScrollByWheel(WheelDelta(wParam), (WheelKeys(wParam) & 0x04) != 0);
        return 0;
    // Keys other than that Escape go to the default procedure.
    case MsgKeyDown:
        // Escape asks to cancel a running long operation, as its status menu does.
        if (wParam == KeyEscape && !NoLongOperation())
            return Command(window, kCmdCancel, 0);
        return P().DefWindowProc(window, msg, wParam, lParam);
    case MsgLButtonDblClk:
        // The double click enters the full-screen view only when idle and with a picture.
        if (NoLongOperation() && CurrentImage().HasImage())
            EnterFullScreen();
        return 0;
    case MsgQueryNewPalette:
        // The main window does not realise its palette while the view is up, and ignores a palette
        // change it caused itself.
        return IsFullScreenShown() ? 0 : RealizeImagePalette();
    case MsgPaletteChanged:
        if (IsFullScreenShown() || WindowId(wParam) == window)
            return 0;
        return RealizeImagePalette();
    default:
        return P().DefWindowProc(window, msg, wParam, lParam);
    }
}

void InstallDisplayHooks() {
    LongOpHooks hooks;
    hooks.placeWindow = PlaceWindow;
    hooks.fullScreenShowing = IsFullScreenShown;
    // The toolbar is marked busy exactly when long operations ask to disable it.
    hooks.enableToolbar = [](bool enable) { SetToolbarBusy(!enable); };
    SetLongOpHooks(hooks);
    SetToolbarFollowHook(ShowToolbar);
    SetBeforeBoxHook(LeaveFullScreen); // no box opens hidden behind the view
    // Every palette change of any picture realises the shown palette again.
    SetPaletteChangedHook([](DIBImage&) {
        if (MainWindow())
            RealizeImagePalette();
    });
    SetUndoBlockHook(ClearSelectionAfterUndo);
    SettingsHooks settings;
    settings.setFrameThickness = SetFrameThickness;
    settings.toolbarTimerAvailable = IsToolbarTimerAvailable;
    settings.runQuantizingCheck = [] { CheckQuantizingSetup(); };
    // Turning undo off also drops any undo data already kept.
    settings.setImageUndo = [](bool enabled) {
        CurrentImage().undoEnabled = enabled;
        if (!enabled)
            CurrentImage().DiscardUndo();
    };
    settings.layOutWindow = [] {
        if (MainWindow())
            PlaceWindow();
    };
    // Before the main window exists the setting changes nothing here; after it, the layout is
    // redone only when a picture is shown.
    settings.showScrollBars = [](bool show) {
        if (!MainWindow())
            return;
        ShowScrollBars(show);
        if (CurrentImage().HasImage())
            PlaceWindow();
    };
    SetSettingsHooks(settings);
}

/*
 * Shows the current picture alone in a borderless popup window covering the main window's screen,
 * fitted by ShrinkSizeToFit, centred and framed in black. EnterFullScreen creates or reuses that
 * window and marks the view shown, and its paints arrive through FULLWNDPROC at PaintFullScreen.
 * PaintFullScreen draws either the picture itself or a scaled copy kept between paints. The copy
 * is tied to its source's bits address, size and colour count, and is dropped on entering, on
 * leaving and on each RepaintFullScreen. LeaveFullScreen destroys the window, restores the main
 * menu unless a batch runs, and posts kReplaceAfterFullScreen to the main window.
 */
#include "app/window/full_screen.h"
#include "app/file/batch_run.h"

#include "app/window/display.h"
#include "app/window/main_window.h"
#include "resources/command_ids.h"
#include "retouch/resize.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "settings/settings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

platform::Backend& P() { return platform::Current(); }

// Zero means no view window exists; leavingFullScreen makes a call to LeaveFullScreen, made while
// one is still hiding and destroying the window, return at once.
platform::WindowId fullWindow = 0;
bool fullScreenShown = false;
bool leavingFullScreen = false;

// The picture scaled to the view, kept while the picture stays the same
// (an uncovered view is repainted without scaling again).
struct ScaledCopy {
    DIBImage image;
    // These four source fields must all still match the picture for the copy to be reused.
    const std::uint8_t* sourceBits = nullptr;
    std::int32_t sourceWidth = 0, sourceHeight = 0;
    int sourceColors = -1;
    bool valid = false;
};
ScaledCopy scaled;

// For the full-screen benchmark (ORNIM_TIME_FULL_SCREEN): the time from
// entering the view to the end of its first paint goes to standard error,
// and the program ends.
struct FirstPaintTiming {
    // Read once, when the program's statics are initialised.
    bool on = std::getenv("ORNIM_TIME_FULL_SCREEN") != nullptr;
    bool waiting = false;
    std::chrono::steady_clock::time_point entered;
};
FirstPaintTiming timing;

// Clearing sourceBits stops a later picture at the same address from matching the dropped copy.
void DropScaledCopy() {
    scaled.image.Clear();
    scaled.valid = false;
    scaled.sourceBits = nullptr;
}

// The scaled copy is from now on that of `image` (locked).
void KeepScaledCopy(DIBImage& image) {
    scaled.sourceBits = image.BitsPtr();
    scaled.sourceWidth = image.Width();
    scaled.sourceHeight = image.Height();
    scaled.sourceColors = image.GetNumColors();
    scaled.valid = true;
}

// The picture at the size it is shown in the view: itself when it fits,
// else the scaled copy (made now when the one kept is of another picture).
// Null when no copy could be made. `image` is locked.
DIBImage* ShownPicture(DIBImage& image, int w, int h) {
    // A picture that already fits at its own size is drawn directly, with no copy.
    if (w == image.Width() && h == image.Height())
        return &image;
    if (scaled.valid && scaled.sourceBits == image.BitsPtr() &&
        scaled.sourceWidth == image.Width() && scaled.sourceHeight == image.Height() &&
        scaled.sourceColors == image.GetNumColors() && scaled.image.Width() == w &&
        scaled.image.Height() == h)
        return &scaled.image;
    DropScaledCopy();
    // The copy is built against the view's client area, so it must come out at exactly w by h; any
    // other size counts as a failure.
    const platform::WindowRect client = P().GetClientRect(fullWindow);
    if (!FullScreenCopy(image, client.Width(), client.Height(), scaled.image) ||
        scaled.image.Width() != w || scaled.image.Height() != h) {
        DropScaledCopy();
        return nullptr;
    }
    KeepScaledCopy(image);
    return &scaled.image;
}

// Draws every row of `shown` with its top-left corner at that of `at`: 8 bits a pixel for a
// palette picture, 24 for true colour.
void Draw(platform::DeviceContext dc, DIBImage& shown, const platform::WindowRect& at,
          bool paletteRelative) {
    shown.Lock();
    platform::DibRows rows;
    rows.width = shown.Width();
    rows.lines = shown.Height();
    rows.bitCount = shown.IsTrueColor() ? 24 : 8;
    rows.rowBytes = shown.GetRowBytes();
    rows.bits = shown.BitsPtr();
    rows.colorTable = reinterpret_cast<const std::uint8_t*>(shown.ColorTablePtr());
    rows.numColors = shown.GetNumColors();
    rows.paletteRelative = paletteRelative;
    P().DrawDibRows(dc, at.left, at.top, at.Width(), 0, rows);
    shown.Unlock();
}

// Above and below are filled across the full width, left and right only over the picture's height,
// so no area is filled twice; an empty picture rectangle blackens the whole client.
void FillAround(platform::DeviceContext dc, const platform::WindowRect& client,
                const platform::WindowRect& picture) {
    constexpr std::uint32_t kBlack = 0;
    if (picture.Empty()) {
        P().FillRect(dc, client, kBlack);
        return;
    }
    P().FillRect(dc, {client.left, client.top, client.right, picture.top}, kBlack);
    P().FillRect(dc, {client.left, picture.bottom, client.right, client.bottom}, kBlack);
    P().FillRect(dc, {client.left, picture.top, picture.left, picture.bottom}, kBlack);
    P().FillRect(dc, {picture.right, picture.top, client.right, picture.bottom}, kBlack);
}

} // namespace

// False, with `copy` left empty, when there is no image, the placement is empty, or the picture
// needs no scaling because the placement equals its own size.
bool FullScreenCopy(DIBImage& picture, int screenWidth, int screenHeight, DIBImage& copy) {
    copy.Clear();
    // The copy records no undo and reports no palette changes.
    copy.undoEnabled = false;
    copy.reportsPaletteChanges = false;
    const platform::WindowRect at =
        FullScreenPlacement(picture.Width(), picture.Height(), screenWidth, screenHeight);
    const int w = at.Width(), h = at.Height();
    if (!picture.HasImage() || w <= 0 || h <= 0 ||
        (w == picture.Width() && h == picture.Height()))
        return false;
    // The picture stays locked until the function returns.
    DibLock lock(picture);
    if (!lock)
        return false;
    const bool trueColor = picture.IsTrueColor();
    if (!copy.CreateFilled(w, h, trueColor, trueColor ? nullptr : picture.ColorTablePtr(),
                           picture.GetNumColors(), 0))
        return false;
    // True colour is averaged over the pixels each shown one covers; a
    // palette picture keeps its own colours (nearest neighbour).
    if (!StretchRectFrom(copy, 0, 0, w - 1, h - 1, picture, trueColor)) {
        copy.Clear();
        return false;
    }
    return true;
}

platform::WindowRect FullScreenClientRect() {
    if (!fullScreenShown || !fullWindow)
        return {};
    return P().GetClientRect(fullWindow);
}

bool IsFullScreenShown() { return fullScreenShown; }
platform::WindowId FullScreenWindow() { return fullWindow; }

platform::WindowRect FullScreenPlacement(int width, int height, int screenWidth,
                                         int screenHeight) {
    std::int32_t w = width, h = height;
    ShrinkSizeToFit(w, h, screenWidth, screenHeight);
    // Integer halving gives any odd leftover pixel to the right or bottom: w 801 on a screen 1920
    // wide gives x = 1119 / 2 = 559 and right = 1360, so 559 pixels lie left and 560 right.
    const int x = (screenWidth - int(w)) / 2, y = (screenHeight - int(h)) / 2;
    return {x, y, x + int(w), y + int(h)};
}

void EnterFullScreen() {
    // The clock starts only on an entry made while the view is not already shown.
    if (timing.on && !fullScreenShown) {
        timing.entered = std::chrono::steady_clock::now();
        timing.waiting = true;
    }
    const bool onTop = GetOption(Opt::FullOnTop) != 0;
    const platform::WindowRect screen = P().ScreenRectOf(MainWindow());
    // The window is made once and reused; whether new or shown again after being hidden, it starts
    // without a kept copy.
    if (!fullWindow || !P().IsWindowVisible(fullWindow)) {
        if (!fullWindow)
            fullWindow = P().CreateWindow(kFullClassName, "", platform::StylePopup, screen.left,
                                          screen.top, screen.Width(), screen.Height(),
                                          MainWindow());
        if (!fullWindow)
            return;
        // Files dropped on the view go where drops on the main window go.
        P().DragAcceptFiles(fullWindow, true);
        DropScaledCopy();
    }
    // Set before showing, so a paint sent while the window appears finds the view marked shown.
    fullScreenShown = true;
    P().ShowFullScreen(fullWindow, screen, onTop);
}

void LeaveFullScreen() {
    if (leavingFullScreen)
        return;
    leavingFullScreen = true;
    if (fullScreenShown) {
        fullScreenShown = false;
        const platform::WindowId w = fullWindow;
        // fullWindow is zeroed before the destroy, so the window procedure no longer treats `w` as
        // the view while it goes away.
        fullWindow = 0;
        P().ShowWindow(w, platform::ShowHide);
        P().DestroyWindow(w);
        DropScaledCopy();
        if (!IsBatchRunning())
            RestoreMainMenu();
        // Posted, so the main window acts on it only after this returns.
        P().PostMessage({MainWindow(), platform::MsgUser, std::uintptr_t(cmd::kReplaceAfterFullScreen), 0});
    }
    leavingFullScreen = false;
}

// `prepared` is taken as the kept copy only when its size equals the placement for the current
// client, its colour kind matches and the picture really needs scaling; its DIB is then moved out
// of it. Otherwise the next paint builds its own copy.
void RepaintFullScreen(DIBImage* prepared) {
    if (!fullScreenShown)
        EnterFullScreen();
    if (!fullWindow)
        return;
    // The kept copy is of the picture replaced, even where the new one
    // happens to lie at the same address.
    DropScaledCopy();
    DIBImage& image = CurrentImage();
    if (prepared && prepared->HasImage() && image.Lock()) {
        const platform::WindowRect client = P().GetClientRect(fullWindow);
        const platform::WindowRect at =
            FullScreenPlacement(image.Width(), image.Height(), client.Width(), client.Height());
        if (prepared->Width() == at.Width() && prepared->Height() == at.Height() &&
            prepared->IsTrueColor() == image.IsTrueColor() &&
            (at.Width() != image.Width() || at.Height() != image.Height())) {
            scaled.image.undoEnabled = false;
            scaled.image.reportsPaletteChanges = false;
            scaled.image.AttachDib(prepared->DetachDib());
            KeepScaledCopy(image);
        }
        image.Unlock();
    }
    // The view is invalidated without erasing and painted at once.
    P().InvalidateRect(fullWindow, nullptr, false);
    P().UpdateWindow(fullWindow);
}

void PaintFullScreen(platform::DeviceContext given) {
    if (!fullScreenShown)
        EnterFullScreen();
    if (!fullWindow)
        return;
    // A device context not supplied by the caller is fetched here and released on every return
    // path.
    const platform::DeviceContext dc = given ? given : P().GetDC(fullWindow);
    if (!dc)
        return;
    const platform::WindowRect client = P().GetClientRect(fullWindow);
    DIBImage& image = CurrentImage();
    // Without a picture that can be locked, the client is painted black.
    if (!image.HasImage() || !image.Lock()) {
        FillAround(dc, client, {});
        if (!given)
            P().ReleaseDC(fullWindow, dc);
        return;
    }
    const bool paletteDisplay = IsPaletteDisplay();
    // On a palette display the picture's logical palette is selected and realised first; a picture
    // without one selects an empty list.
    if (paletteDisplay) {
        std::vector<platform::PaletteEntry> entries;
        if (const LogicalPalette* palette = image.GetHPalette())
            for (const auto& e : palette->entries)
                entries.push_back({e.red, e.green, e.blue, e.flags});
        P().SelectPalette(dc, entries.data(), int(entries.size()), false);
        P().RealizePalette(dc);
    }
    const platform::WindowRect at =
        FullScreenPlacement(image.Width(), image.Height(), client.Width(), client.Height());
    DIBImage* shown = ShownPicture(image, at.Width(), at.Height());
    // When no scaled copy can be made, the view is closed and the shortage reported, after
    // unlocking the picture and releasing the context.
    if (!shown) {
        image.Unlock();
        if (!given)
            P().ReleaseDC(fullWindow, dc);
        LeaveFullScreen();
        ReportNoMemory();
        return;
    }
    FillAround(dc, client, at);
    // Palette-relative drawing only for a palette picture on a palette display.
    Draw(dc, *shown, at, !shown->IsTrueColor() && paletteDisplay);
    image.Unlock();
    if (!given)
        P().ReleaseDC(fullWindow, dc);
    // Only the first paint after a timed entry is reported, and the program then quits.
    if (timing.waiting) {
        timing.waiting = false;
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - timing.entered;
        std::fprintf(stderr, "full screen first paint: %.1f ms (%dx%d shown at %dx%d)\n",
                     took.count(), int(image.Width()), int(image.Height()), at.Width(),
                     at.Height());
        P().PostQuitMessage(0);
    }
}

// Handles the view window's messages; the mouse and keys are used only to leave the view or steer
// a running batch.
std::intptr_t FULLWNDPROC(platform::WindowId window, unsigned msg, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    using namespace platform;
    switch (msg) {
    case MsgCreate:
        return 0;
    case MsgDestroy:
        // Only the destroy of the current view window resets the state.
        if (window == fullWindow) {
            fullScreenShown = false;
            fullWindow = 0;
        }
        return 0;
    case MsgPaint: {
        PaintInfo info;
        const DeviceContext dc = P().BeginPaint(window, info);
        // EndPaint always follows BeginPaint, even when nothing is painted.
        if (dc && window == fullWindow)
            PaintFullScreen(dc);
        P().EndPaint(window, info);
        return 0;
    }
    case MsgEraseBackground:
        return 1; // the painter fills the black around the picture itself
    case MsgSetCursor:
        P().SetCursor(Cursor::Arrow);
        return 1;
    case MsgKeyDown:
        // The posted double-click is queued ahead of the batch cancel, so the view is closed
        // before the cancel's question appears.
        if (wParam == KeyEscape) {
            // Escape also asks to end a running show: the question's box
            // leaves the view first.
            P().PostMessage({window, MsgLButtonDblClk, 0, lParam});
            if (IsBatchRunning())
                P().PostMessage({MainWindow(), MsgUser, std::uintptr_t(kCmdCancel), 0});
        } else if (wParam == KeyReturn) {
            // Return acts as a right button press.
            P().PostMessage({window, MsgRButtonDown, 0, lParam});
        }
        return 0;
    case MsgRButtonDown:
        // During a batch the right button clears the pause instead of leaving the view.
        if (IsBatchRunning()) {
            SetBatchPause(false);
            return 0;
        }
        LeaveFullScreen();
        return 0;
    case MsgLButtonDblClk:
        LeaveFullScreen();
        return 0;
    case MsgDropFiles:
        DropFilesMessage(DropId(wParam));
        return 0;
    case MsgQueryNewPalette:
        // Returns whether realising changed the system palette, and only while the view is shown.
        return fullScreenShown ? RealizeImagePalette(window) : 0;
    case MsgPaletteChanged:
        // Palette changes caused by this window itself are ignored.
        if (!fullScreenShown || WindowId(wParam) == window)
            return 0;
        return RealizeImagePalette(window);
    default:
        return P().DefWindowProc(window, msg, wParam, lParam);
    }
}

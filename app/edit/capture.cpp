/*
 * Copies part of the screen and brings it in as the picture or as a floating area. StartCapture
 * records the command, minimises the main window and starts a timer. When the timer fires,
 * CaptureByCommand takes and clears that command, finds its rectangle and passes it to
 * CaptureRect. CaptureRect clamps the rectangle to the desktop, copies the screen into a packed
 * bitmap, restores the main window and hands the decoded picture to AttachCapturedBlock.
 * captureCommand is the only state carried across the timer.
 */
#include "app/edit/capture.h"

#include "app/document.h"
#include "app/edit/clipboard.h"
#include "app/edit/selection.h"
#include "app/window/display.h"
#include "image/packed_dib.h"
#include "resources/command_ids.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"

#include <algorithm>
#include <utility>

namespace {

platform::Backend& P() { return platform::Current(); }

int captureCommand = 0;

void RestoreMainWindow() { P().ShowWindow(MainWindow(), platform::ShowRestore); }

// Returns false only when the area could not be built. With a selection defined, the capture
// replaces the area's pixels at the area's old size. Otherwise it becomes a new floating area at
// the picture's top-left corner. Either way it is converted to the picture's colours.
bool AttachToArea(DIBImage& captured) {
    DIBImage& area = AreaImage();
    if (IsSelectionDefined()) {
        // Into the area, scaled to its size.
        if (!AreaCommandTarget(false))
            return true; // the detach failed and said so
        const std::int32_t w = area.Width(), h = area.Height();
        area.AttachDib(captured.DetachDib());
        // The resize is skipped when the sizes already match.
        const bool ok = (area.Width() == w && area.Height() == h) || area.ResizeTo(w, h);
        if (ok && MatchAreaToPicture()) {
            RefreshArea();
            return true;
        }
        ResolveDetached(0);
        return false;
    }
    area.AttachDib(captured.DetachDib());
    if (!MatchAreaToPicture()) {
        area.Clear();
        return false;
    }
    SetSelectionRect(0, 0, area.Width() - 1, area.Height() - 1);
    StartAreaTimer(true);
    RepaintAreaRect();
    DrawFrame();
    return true;
}

} // namespace

void StartCapture(int command) {
    captureCommand = command;
    P().ShowWindow(MainWindow(), platform::ShowMinimized);
    P().SetTimer(MainWindow(), kCaptureTimer, kCaptureDelayMs);
}

void CaptureByCommand() {
    // The command is cleared before any early return, so a later tick with no command pending does
    // nothing.
    const int command = std::exchange(captureCommand, 0);
    platform::WindowRect rect;
    switch (command) {
    case cmd::kCaptureWindow:
    case cmd::kCaptureClient:
        if (!P().GetActiveWindowRect(command == cmd::kCaptureClient, rect)) {
            RestoreMainWindow();
            WarnBox("Can't determine active window");
            return;
        }
        break;
    case cmd::kCaptureDesktop:
        rect = P().DesktopRect();
        break;
    default:
        return;
    }
    CaptureRect(rect);
}

void CaptureRect(platform::WindowRect rect) {
    // Corners may come in either order, but after sorting, a rectangle with zero width or height
    // is refused.
    if (rect.left > rect.right)
        std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom)
        std::swap(rect.top, rect.bottom);
    if (rect.right == rect.left || rect.bottom == rect.top) {
        RestoreMainWindow();
        WarnBox("Can't capture an area with NULL dimension.");
        return;
    }
    if (P().ScreenCaptureRoute() == platform::Backend::CaptureRoute::None) {
        RestoreMainWindow();
        WarnBox("This desktop lets no program copy the screen (neither an X server nor the "
                "desktop portal's screenshot service is available).");
        return;
    }
    // The desktop's right and bottom are exclusive, hence the -1. On a 1920-wide desktop, a window
    // reaching x 2000 is clamped to right 1919, and the capture is asked for up to 1920.
    const platform::WindowRect desktop = P().DesktopRect();
    const int left = std::max(rect.left, desktop.left);
    const int top = std::max(rect.top, desktop.top);
    const int right = std::min(rect.right, desktop.right - 1);
    const int bottom = std::min(rect.bottom, desktop.bottom - 1);
    if (right < left || bottom < top) {
        RestoreMainWindow();
        WarnBox("Can't capture an area with NULL dimension.");
        return;
    }
    // Windows the minimised main window uncovered paint first.
    PumpPending();
    std::vector<std::uint8_t> packed;
    const auto result = P().CaptureScreen({left, top, right + 1, bottom + 1}, packed);
    DIBImage captured;
    captured.undoEnabled = false;
    captured.reportsPaletteChanges = false;
    // ok is true only when the capture succeeded and its bytes decode into a picture.
    bool ok = result == platform::Backend::CaptureResult::Captured &&
              ReadPackedDib(captured, packed.data(), packed.size());
    packed = {};
    // The main window comes back before any message or attach, whatever the result.
    RestoreMainWindow();
    if (result == platform::Backend::CaptureResult::Declined)
        return; // the user said no at the desktop's question
    if (result == platform::Backend::CaptureResult::Unavailable) {
        WarnBox("The screen could not be copied.");
        return;
    }
    if (ok)
        AttachCapturedBlock(captured);
    else
        ReportNoMemory();
}

void AttachCapturedBlock(DIBImage& captured) {
    DIBImage& image = CurrentImage();
    // Over a picture or into a selection the capture floats; only an empty window takes it as the
    // picture, marked changed and untitled.
    if (IsSelectionDefined() || image.HasImage()) {
        if (!AttachToArea(captured))
            ReportNoMemory();
        return;
    }
    MarkChanged();
    image.metadata.Clear(); // nothing of a deleted photograph's
    image.AttachDib(captured.DetachDib());
    SetCurrentFilePath("UNTITLED");
    PlaceWindow();
}

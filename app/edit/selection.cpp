/*
 * Keeps the single rectangular selection over the picture and its state machine. The states are
 * none, idle, three button-held phases (sizing, moving the frame, dragging a detached area), and a
 * short repaint state used while a dragged area moves. Mouse handlers start a phase, and Track,
 * called from mouse moves, timer ticks and the final release, makes the rectangle follow the
 * mouse; the timer also steps the crawling frame animation. Detaching copies the selected pixels
 * into AreaImage, which then floats; ApplySelection combines it back with an undo snapshot, and
 * ResolveDetached chooses between applying, discarding and keeping it. The frame is painted
 * straight onto the client and erased by invalidating the pieces last drawn, so EraseFrame must
 * run before selRect changes.
 */
#include "app/edit/selection.h"

#include "app/retouch/color_depth_dialog.h"
#include "app/window/display.h"
#include "app/file/file_commands.h"
#include "app/document.h"
#include "retouch/color_depth.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The order matters: Track, IsAreaBeingDragged and AreaCommandTarget test ranges, so
// kSizing..kDragging must stay consecutive, with kMoveRepaint above them.
enum State {
    kNone = 0,
    kIdle = 1,
    kSizing = 2,
    kMoving = 3,
    kDragging = 4,
    kMoveRepaint = 5,
};

// detachOffset is 0 or this value. Adding it to the frame phase picks brushes 4..7, the detached
// set, instead of 0..3.
constexpr int kDetached = 4; // also the offset of the detached patterns
// Period of the area timer, which steps the animation and keeps edge scrolling going while the
// mouse is held still.
constexpr int kTimerMs = 100;

// Rows from the top, one byte each, leftmost pixel in the top bit; a 0 bit
// is the coloured pixel, a 1 bit white. Each phase is the one before moved
// down two rows, so that stepping the phase makes the bands crawl.
constexpr std::uint8_t kPatternRows[4][8] = {
    {0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1},
    {0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70},
    {0x38, 0x70, 0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C},
    {0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1, 0x83, 0x07},
};
// Frame colours: one set for an attached selection and one for a detached one. kWhite is also the
// pattern's light pixel, and kBlack and kWhite serve as solid fills when no patterns are loaded.
constexpr ColorValue kPlainColor = MakeColor(255, 0, 0);
constexpr ColorValue kDetachedColor = MakeColor(0, 0, 248);
constexpr ColorValue kWhite = MakeColor(255, 255, 255);
constexpr ColorValue kBlack = MakeColor(0, 0, 0);

int selectionState = kNone;
// Inclusive picture pixels on all sides, so the width is right - left + 1.
Rect selRect;
// While sizing, the fixed corner opposite the mouse. While moving or dragging, the picture point
// the mouse was last at, so each step moves by the difference.
int anchorX = 0, anchorY = 0;
int detachOffset = 0;
// Always 0..3: the animation phase added to detachOffset to pick a brush.
int framePhase = 0;
// Eight 8x8 colour patterns, the four plain phases and then the four detached ones, each stored
// row by row as 64 colours.
std::uint32_t frameBrushes[8][64];
bool patternsLoaded = false;
// Counts presses that reached this code: only the first press starts a phase and only the last
// release ends it.
int buttonsDown = 0;
// Set while EraseFrame runs; it blocks a nested EraseFrame and keeps DrawFrame from painting
// during the repaints it forces.
bool erasingFrame = false;
// While set, DrawFrame and EraseFrame both do nothing, so it must be cleared before the frame can
// be drawn again.
bool frameHidden = false;
// 1 or 4 screen pixels, from the thick-frame option or SetFrameThickness.
int frameThickness = 1;
// The client rectangles of the frame as last drawn: the four sides, then
// the four handles (top-left, bottom-left, bottom-right, top-right).
platform::WindowRect framePieces[8];
// How many framePieces entries are valid: 8 for an attached selection, 4 (sides only) when
// detached, 0 after erasing.
int piecesDrawn = 0;
// Where the mouse was last seen, in client co-ordinates.
int mouseX = 0, mouseY = 0;

platform::Backend& P() { return platform::Current(); }

// Detachment counts only while a selection is defined; RemoveSelection clears both the state and
// the offset.
bool Detached() { return selectionState != kNone && detachOffset > 0; }

// The eight pieces in client co-ordinates, half-open, around the client
// pixels that show the area: the frame keeps its width in screen pixels at
// any zoom.
void ClientFramePieces(platform::WindowRect pieces[8]) {
    const int t = frameThickness;
    const platform::WindowRect c =
        PictureToClientRect(selRect.left, selRect.top, selRect.right + 1, selRect.bottom + 1);
    // The first and last client pixel that show the area.
    const int L = c.left, T = c.top, R = std::max(c.left, c.right - 1),
              B = std::max(c.top, c.bottom - 1);
    // The sides sit just outside the area, t pixels thick, in the order left, bottom, right, top.
    // With L=10, T=20, B=39 and t=1, the left side is {9, 19, 10, 40}: column 9, rows 19..39.
    pieces[0] = {L - t, T - t, L, B + 1};
    pieces[1] = {L - t, B + 1, R + 1, B + t + 1};
    pieces[2] = {R + 1, T, R + t + 1, B + t + 1};
    pieces[3] = {L, T - t, R + t + 1, T};
    // Each handle is a square of side 2t+1, centred 2t pixels outside its corner. With t=1, L=10
    // and T=20, the top-left handle is {7, 17, 10, 20}: columns 7..9, rows 17..19.
    pieces[4] = {L - 3 * t, T - 3 * t, L - t + 1, T - t + 1};
    pieces[5] = {L - 3 * t, B + t, L - t + 1, B + 3 * t + 1};
    pieces[6] = {R + t, B + t, R + 3 * t + 1, B + 3 * t + 1};
    pieces[7] = {R + t, T - 3 * t, R + 3 * t + 1, T - t + 1};
}

// A hit counts a point on any edge, right and bottom included.
bool Hit(const platform::WindowRect& r, int x, int y) {
    // Hit testing includes right and bottom while the pieces are half-open, so each hit zone is
    // one pixel wider and higher than what is drawn.
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}
// Tests a picture point against selRect, edges included.
bool InsideSelection(int x, int y) {
    return x >= selRect.left && x <= selRect.right && y >= selRect.top && y <= selRect.bottom;
}
// 0..3 a side, 4..7 a handle, -1 none; (x, y) in client co-ordinates.
int HitPiece(int x, int y) {
    platform::WindowRect pieces[8];
    ClientFramePieces(pieces);
    // A detached area has no handles, so only the sides are tested. Where a side and a handle
    // overlap, the side wins because it is tested first.
    for (int i = 0; i < 8; ++i)
        if ((i < 4 || !Detached()) && Hit(pieces[i], x, y))
            return i;
    return -1;
}

// Puts the rectangle in the main window's caption. Left 10, top 20, right 49, bottom 39 shows "10,
// 20: 40x20".
void ShowRectTitle() {
    char text[64];
    std::snprintf(text, sizeof text, "%d, %d: %dx%d", selRect.left, selRect.top,
                  selRect.right - selRect.left + 1, selRect.bottom - selRect.top + 1);
    P().SetWindowText(MainWindow(), text);
}

// Swaps reversed edges so that left <= right and top <= bottom.
Rect Normalised(Rect r) {
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    return r;
}

void SetSelection(const Rect& rect) {
    // With no selection the rectangle is stored as given, not normalised and not drawn.
    if (selectionState == kNone) {
        selRect = rect;
        return;
    }
    const Rect r = Normalised(rect);
    // Only a real change erases the old frame and, outside the idle state, updates the caption.
    // The frame is redrawn either way, at the current animation phase.
    if (r.left != selRect.left || r.top != selRect.top || r.right != selRect.right ||
        r.bottom != selRect.bottom) {
        EraseFrame();
        selRect = r;
        if (selectionState != kIdle)
            ShowRectTitle();
    }
    DrawFrame();
}

// Client point to picture point, scrolling by half a page when the point
// is at the client's edge and the picture can scroll that way.
void TrackPoint(int clientX, int clientY, int& x, int& y) {
    const ScrollState& s = Scroll();
    const platform::WindowRect client = P().GetClientRect(MainWindow());
    int dx = 0, dy = 0;
    // Each scroll step is half a page, and at least 1.
    const int halfX = std::max(1, s.pageX / 2), halfY = std::max(1, s.pageY / 2);
    // Scrolling happens only when the picture can scroll that way (maxX > 0), the point is within
    // a pixel of the client edge, and the position has room left. The frame is erased before
    // ScrollBy, since it was drawn at client positions that the scroll changes.
    if (s.maxX > 0) {
        if (clientX >= client.right - 1 && s.posX < s.maxX)
            dx = halfX;
        else if (clientX <= client.left + 1 && s.posX > 0)
            dx = -halfX;
    }
    if (s.maxY > 0) {
        if (clientY >= client.bottom - 1 && s.posY < s.maxY)
            dy = halfY;
        else if (clientY <= client.top + 1 && s.posY > 0)
            dy = -halfY;
    }
    if (dx || dy) {
        EraseFrame();
        ScrollBy(dx, dy);
    }
    DIBImage& image = CurrentImage();
    // The point is clamped to the client, turned into picture co-ordinates and clamped to the
    // picture, so x and y always name a pixel inside it. For an empty picture that pixel is 0.
    x = std::clamp(clientX, client.left, std::max(client.left, client.right - 1));
    y = std::clamp(clientY, client.top, std::max(client.top, client.bottom - 1));
    ClientToPicture(x, y);
    x = std::clamp(x, 0, std::max(0, int(image.Width()) - 1));
    y = std::clamp(y, 0, std::max(0, int(image.Height()) - 1));
}

// Sizing from a handle keeps the corner opposite the handle fixed as the anchor.
void StartSizingFrom(int x, int y) {
    selectionState = kSizing;
    anchorX = x;
    anchorY = y;
}

void StartSizing(int clientX, int clientY) {
    // A new rectangle replaces any selection, and a detached area is discarded, not applied.
    if (selectionState != kNone)
        ResolveDetached(0);
    P().SetCapture(MainWindow());
    int x, y;
    TrackPoint(clientX, clientY, x, y);
    selectionState = kSizing;
    // The rectangle starts as the single pixel under the mouse, anchored there, and the timer
    // starts.
    selRect = {x, y, x, y};
    anchorX = x;
    anchorY = y;
    ShowRectTitle();
    P().SetTimer(MainWindow(), kAreaTimer, kTimerMs);
}

void StartDragging(int clientX, int clientY) {
    P().SetCapture(MainWindow());
    selectionState = kDragging;
    // The frame is erased and kept hidden while the area moves; DragArea repaints the area itself
    // at each step.
    EraseFrame();
    frameHidden = true;
    TrackPoint(clientX, clientY, anchorX, anchorY);
    ShowRectTitle();
}

void MoveFrame(int x, int y) {
    const int dx = x - anchorX, dy = y - anchorY;
    // Without movement the frame is only redrawn.
    if (dx == 0 && dy == 0) {
        DrawFrame();
        return;
    }
    DIBImage& image = CurrentImage();
    Rect r{selRect.left + dx, selRect.top + dy, selRect.right + dx, selRect.bottom + dy};
    // Held inside the picture, keeping the size.
    if (r.left < 0) {
        r.right -= r.left;
        r.left = 0;
    } else if (r.right >= image.Width()) {
        r.left -= r.right - (image.Width() - 1);
        r.right = image.Width() - 1;
    }
    if (r.top < 0) {
        r.bottom -= r.top;
        r.top = 0;
    } else if (r.bottom >= image.Height()) {
        r.top -= r.bottom - (image.Height() - 1);
        r.bottom = image.Height() - 1;
    }
    // The anchor moves only as far as the rectangle did. After the rectangle hits an edge, it
    // follows again only once the mouse comes back past that point.
    anchorX += r.left - selRect.left;
    anchorY += r.top - selRect.top;
    SetSelection(r);
}

void DragArea(int x, int y) {
    if (x == anchorX && y == anchorY)
        return;
    const platform::WindowId w = MainWindow();
    // The brief kMoveRepaint state, reported to the display through the transient hook, covers the
    // paint of the old place. UpdateWindow forces each paint before the rectangle changes. Unlike
    // MoveFrame, the dragged area is not held inside the picture.
    selectionState = kMoveRepaint;
    EraseFrame();
    RepaintAreaRect(); // the old place, without the area
    P().UpdateWindow(w);
    selRect.left += x - anchorX;
    selRect.right += x - anchorX;
    selRect.top += y - anchorY;
    selRect.bottom += y - anchorY;
    selectionState = kDragging;
    RepaintAreaRect();
    P().UpdateWindow(w);
    anchorX = x;
    anchorY = y;
    ShowRectTitle();
}

// One tracking step: the animation phase, then the rectangle follows the
// mouse as the state says.
void Track() {
    // The phase steps on every call, from the timer and from mouse moves alike, while animation is
    // on.
    if (GetOption(Opt::AnimateAreaFrame) != 0)
        framePhase = (framePhase + 1) & 3;
    // Only the three button-held phases follow the mouse, using the last position that the mouse
    // handlers stored.
    if (selectionState < kSizing || selectionState > kDragging)
        return;
    int x, y;
    TrackPoint(mouseX, mouseY, x, y);
    switch (selectionState) {
    case kSizing:
        // The sizing rectangle always spans the anchor and the mouse inclusively, so moving past
        // the anchor just swaps the edges.
        SetSelection({std::min(anchorX, x), std::min(anchorY, y), std::max(anchorX, x),
                      std::max(anchorY, y)});
        break;
    case kMoving:
        MoveFrame(x, y);
        break;
    case kDragging:
        DragArea(x, y);
        break;
    default:
        break;
    }
}

// A copy of the inclusive rectangle `r` of `src` (which lies inside it) in
// `dst`, with the same format and colours.
bool CopyRectPixels(DIBImage& dst, DIBImage& src, const Rect& r) {
    const int w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    // An empty rectangle fails before anything is locked or created.
    if (w <= 0 || h <= 0)
        return false;
    DibLock srcLock(src);
    if (!srcLock)
        return false;
    const bool trueColor = src.IsTrueColor();
    // The copy takes the source's colour table, colour count and background index, so a palette
    // area indexes the same colours as the picture.
    if (!dst.Create(w, h, trueColor, src.ColorTablePtr(), src.GetNumColors(),
                    src.GetBackgroundIndex()))
        return false;
    dst.SetBackgroundColor(src.GetBackgroundColor());
    DibLock dstLock(dst);
    if (!dstLock)
        return false;
    // Rows are copied whole, at 3 bytes per true-colour pixel and 1 otherwise. For true colour,
    // left 10 starts 30 bytes into each source row.
    const int bytes = trueColor ? 3 : 1;
    for (int y = 0; y < h; ++y)
        std::memcpy(dst.RowPtr(y), src.RowPtr(r.top + y) + std::size_t(r.left) * bytes,
                    std::size_t(w) * bytes);
    return true;
}

// A client rectangle cut to the part of the client the picture covers.
platform::WindowRect CutToPicture(const platform::WindowRect& r) {
    // Clamps a client rectangle between 0 and the displayed picture's extent less the scroll
    // position. Pieces beyond the picture, or above or left of the client, are cut, and some may
    // become empty.
    const ScrollState& s = Scroll();
    const int maxX = std::max(0, DisplayWidth() - s.posX);
    const int maxY = std::max(0, DisplayHeight() - s.posY);
    return {std::clamp(r.left, 0, maxX), std::clamp(r.top, 0, maxY), std::clamp(r.right, 0, maxX),
            std::clamp(r.bottom, 0, maxY)};
}

void MakeBrushes() {
    for (int set = 0; set < 2; ++set)
        for (int phase = 0; phase < 4; ++phase)
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 8; ++col) {
                    // A 1 bit gives white; a 0 bit gives the set's colour, set 0 plain and set 1
                    // detached.
                    const bool white = (kPatternRows[phase][row] >> (7 - col)) & 1;
                    frameBrushes[set * 4 + phase][row * 8 + col] =
                        white ? kWhite : set ? kDetachedColor : kPlainColor;
                }
    patternsLoaded = true;
}

} // namespace

// ---- Queries ------------------------------------------------------------------------

bool IsSelectionDefined() { return selectionState != kNone; }
bool IsSelectionDetached() { return Detached(); }
// True only in the three button-held phases; kMoveRepaint is reported by IsAreaMoveRepaint
// instead.
bool IsAreaBeingDragged() {
    return selectionState == kSizing || selectionState == kMoving || selectionState == kDragging;
}
bool IsAreaMoveRepaint() { return selectionState == kMoveRepaint; }
Rect GetSelectionRect() { return selRect; }

void SetSelectionRect(int left, int top, int right, int bottom) {
    if (selectionState == kNone) {
        selRect = {left, top, right, bottom};
        return;
    }
    const int keep = selectionState;
    // The new rectangle is taken as given, without normalising.
    selectionState = kNone; // the painter leaves the area out meanwhile
    EraseFrame();
    // The old place is repainted while the state reads none, and UpdateWindow forces that paint.
    // Then the state comes back, and the frame and the new place are painted.
    RepaintAreaRect();
    selRect = {left, top, right, bottom};
    P().UpdateWindow(MainWindow());
    selectionState = keep;
    DrawFrame();
    RepaintAreaRect();
}

// ---- Detach, apply, remove ------------------------------------------------------------

bool DetachSelection(bool cut) {
    // On a failed copy the area image is cleared and the lack of memory reported, while the
    // selection stays attached.
    EraseFrame();
    DIBImage& image = CurrentImage();
    BeginWait();
    const bool copied = CopyRectPixels(AreaImage(), image, selRect);
    EndWait();
    if (!copied) {
        AreaImage().Clear();
        ReportNoMemory();
        return false;
    }
    detachOffset = kDetached;
    if (cut) {
        BeginWait();
        DibBlock snapshot;
        // With cut, the picture is snapshotted before the selected rectangle is filled, and that
        // snapshot becomes the undo step.
        if (image.undoEnabled)
            snapshot = image.DuplicateDib();
        MarkChanged();
        image.FillRect(selRect);
        RepaintAreaRect();
        // Without a snapshot the store is emptied: an older undo would
        // bring back a picture that no longer leads to this one.
        image.SetUndoImage(std::move(snapshot));
        EndWait();
    }
    return true;
}

void ApplySelection() {
    DIBImage& image = CurrentImage();
    DIBImage& area = AreaImage();
    const int w = selRect.right - selRect.left, h = selRect.bottom - selRect.top;
    BeginWait();
    DibBlock snapshot;
    if (image.undoEnabled)
        snapshot = image.DuplicateDib();
    // The area is combined into the picture at the selection's top-left corner.
    const bool combined =
        CombineRectFrom(image, area, selRect.left, selRect.top, 0, 0, w, h);
    // A palette picture may have taken a new colour table for the area.
    if (combined && !image.IsTrueColor())
        P().InvalidateRect(MainWindow(), nullptr, false);
    else
        RepaintAreaRect();
    // The area is cleared and the selection removed whether or not the combine worked. Only a
    // success replaces the undo and marks the change.
    area.Clear();
    if (combined)
        image.SetUndoImage(std::move(snapshot)); // none: the older undo goes too
    RemoveSelection();
    EndWait();
    if (combined)
        MarkChanged();
    else
        ReportNoMemory();
}

void RemoveSelection() {
    // Stops the timer and forgets the state and detachment before erasing. piecesDrawn and
    // frameHidden are reset afterwards, because EraseFrame returns early while the frame is
    // hidden.
    P().KillTimer(MainWindow(), kAreaTimer);
    detachOffset = 0;
    selectionState = kNone;
    EraseFrame();
    piecesDrawn = 0;
    frameHidden = false;
}

bool ResolveDetached(int mode) {
    // Returns false only when the user cancels. No selection, an attached selection, and any other
    // answer all end with true.
    if (selectionState == kNone)
        return true;
    if (!Detached()) {
        RemoveSelection();
        return true;
    }
    // Mode 1 asks: Yes applies, No falls through to discarding, Cancel keeps everything.
    if (mode == 1) {
        const int answer = AskYesNoCancel("Apply detached selection area ?");
        if (answer == platform::AnswerCancel)
            return false;
        if (answer == platform::AnswerYes) {
            ApplySelection();
            return true;
        }
        mode = 0;
    }
    // Mode 0 discards the area and repaints its rectangle, so the picture beneath shows again. Any
    // other mode leaves a detached area untouched.
    if (mode == 0) {
        RemoveSelection();
        AreaImage().Clear();
        RepaintAreaRect();
    }
    return true;
}

void DiscardSelection() { ResolveDetached(0); }

void ApplySelectionCommand() {
    if (Detached())
        ApplySelection();
}

DIBImage* AreaCommandTarget(bool cutOnDetach) {
    // Without a selection, commands act on the picture.
    if (selectionState == kNone)
        return &CurrentImage();
    // While a button sizes, moves or drags the area (a key can arrive
    // meanwhile) the area is not touched: the command is refused.
    if (selectionState >= kSizing)
        return nullptr;
    // An attached selection is detached first, cut or copied as asked; a failed detach refuses the
    // command.
    if (!Detached() && !DetachSelection(cutOnDetach))
        return nullptr;
    return &AreaImage();
}

// Repaints the area at once, then draws the frame over it.
void RefreshArea() {
    RepaintAreaRect();
    P().UpdateWindow(MainWindow());
    DrawFrame();
}

void RecentreArea() {
    DIBImage& area = AreaImage();
    // Keeps the rectangle's centre when the area image changes size, as a turn does. A 10..49 by
    // 20..39 rectangle has centre (30, 30); holding a 20x40 area, it becomes 20..39 by 10..49.
    const int cx = (selRect.right + selRect.left + 1) / 2;
    const int cy = (selRect.bottom + selRect.top + 1) / 2;
    const int w = area.Width(), h = area.Height();
    SetSelectionRect(cx - w / 2, cy - h / 2, cx - w / 2 + w - 1, cy - h / 2 + h - 1);
}

// Makes the selection idle, marks it detached when asked, and starts the timer around the
// rectangle already in selRect.
void StartAreaTimer(bool detached) {
    selectionState = kIdle;
    if (detached)
        detachOffset = kDetached;
    P().SetTimer(MainWindow(), kAreaTimer, kTimerMs);
}

// ---- Mouse and timer -------------------------------------------------------------------

void SelectionMouseDown(int clientX, int clientY, bool cutOnDetach) {
    // A press is ignored when there is no picture or a long operation is running. Such a press is
    // not counted, and SelectionMouseUp then returns on its zero check.
    if (!CurrentImage().HasImage() || !NoLongOperation())
        return;
    mouseX = clientX;
    mouseY = clientY;
    // A second button during a drag shows the frame again, and releasing it hides the frame again.
    // Other extra presses do nothing.
    if (++buttonsDown > 1) {
        if (selectionState == kDragging) {
            frameHidden = false;
            DrawFrame();
        }
        return;
    }
    frameHidden = false;
    int x = clientX, y = clientY;
    // The picture point is used for the inside test; the frame pieces are tested in client
    // co-ordinates.
    ClientToPicture(x, y);
    if (selectionState == kNone) {
        StartSizing(clientX, clientY);
        return;
    }
    if (!Detached()) {
        if (InsideSelection(x, y)) {
            // A press inside an attached selection detaches it and drags the area. If detaching
            // fails the press is uncounted, so its release does nothing.
            if (!DetachSelection(cutOnDetach)) {
                buttonsDown = std::max(0, buttonsDown - 1);
                return;
            }
            StartDragging(clientX, clientY);
            return;
        }
        const int piece = HitPiece(clientX, clientY);
        // On a side, only the frame moves; no pixels are detached.
        if (piece >= 0 && piece < 4) {
            P().SetCapture(MainWindow());
            selectionState = kMoving;
            TrackPoint(clientX, clientY, anchorX, anchorY);
        } else if (piece >= 4) {
            const Rect r = selRect;
            P().SetCapture(MainWindow());
            switch (piece) {
            case 4: StartSizingFrom(r.right, r.bottom); break;
            case 5: StartSizingFrom(r.right, r.top); break;
            case 6: StartSizingFrom(r.left, r.top); break;
            default: StartSizingFrom(r.left, r.bottom); break;
            }
            ShowRectTitle();
        } else {
            // A press elsewhere starts a new selection.
            StartSizing(clientX, clientY);
        }
        return;
    }
    // With a detached area, a press outside the area and its sides applies the area and counts as
    // ended; a press inside or on a side drags it.
    if (!InsideSelection(x, y) && HitPiece(clientX, clientY) < 0) {
        ApplySelection();
        buttonsDown = std::max(0, buttonsDown - 1);
        return;
    }
    StartDragging(clientX, clientY);
}

void SelectionMouseUp(int clientX, int clientY) {
    mouseX = clientX;
    mouseY = clientY;
    if (buttonsDown == 0)
        return; // a press that started nothing here
    --buttonsDown;
    if (buttonsDown > 0) {
        if (selectionState == kDragging) {
            EraseFrame();
            frameHidden = true;
        }
        return;
    }
    if (!IsAreaBeingDragged()) {
        P().ReleaseCapture(); // the selection went while the button was down
        return;
    }
    // The last position counts even when its move never came.
    const bool animate = GetOption(Opt::AnimateAreaFrame) != 0;
    // Track steps the animation phase, so the saved phase is put back and the release itself does
    // not step it.
    const int phase = framePhase;
    Track();
    if (animate)
        framePhase = phase;
    switch (selectionState) {
    case kSizing:
        // A rectangle only one pixel wide or high, as a plain click leaves, removes the selection.
        if (selRect.left == selRect.right || selRect.top == selRect.bottom)
            RemoveSelection();
        else
            selectionState = kIdle;
        break;
    case kMoving:
        selectionState = kIdle;
        break;
    case kDragging:
        selectionState = kIdle;
        frameHidden = false;
        DrawFrame();
        break;
    default:
        break;
    }
    RestoreCursor();
    P().ReleaseCapture();
    UpdateTitle();
}

void SelectionMouseMove(int clientX, int clientY) {
    mouseX = clientX;
    mouseY = clientY;
    if (IsAreaBeingDragged())
        Track();
}

void SelectionTimerTick() {
    // The timer stops itself once no selection is left. Otherwise each tick tracks the mouse, so
    // edge scrolling continues while it is held still, and redraws the frame at the new phase.
    if (selectionState == kNone) {
        P().KillTimer(MainWindow(), kAreaTimer);
        return;
    }
    Track();
    DrawFrame();
}

// ---- Frame --------------------------------------------------------------------------------

void DrawFrame() {
    if (erasingFrame || frameHidden || selectionState == kNone || !MainWindow())
        return;
    const bool detached = Detached();
    platform::WindowRect pieces[8];
    ClientFramePieces(pieces);
    // A detached area draws its four sides only.
    piecesDrawn = detached ? 4 : 8;
    // The clipped pieces are stored before the device context is taken, and EraseFrame later
    // invalidates them.
    for (int i = 0; i < piecesDrawn; ++i)
        framePieces[i] = CutToPicture(pieces[i]);
    const platform::DeviceContext dc = P().GetDC(MainWindow());
    if (!dc)
        return;
    for (int i = 0; i < piecesDrawn; ++i) {
        if (framePieces[i].Empty())
            continue;
        // The brush index is the phase plus detachOffset, so 0..3 for plain and 4..7 for detached.
        if (patternsLoaded)
            P().FillRectPattern(dc, framePieces[i], frameBrushes[framePhase + detachOffset]);
        else
            P().FillRect(dc, framePieces[i], detached ? kBlack : kWhite);
    }
    P().ReleaseDC(MainWindow(), dc);
}

void EraseFrame() {
    if (erasingFrame || frameHidden || !MainWindow())
        return;
    erasingFrame = true;
    const platform::WindowId w = MainWindow();
    for (int i = 0; i < piecesDrawn; ++i) {
        if (framePieces[i].Empty())
            continue;
        // Each piece is invalidated without erasing and repainted at once from the picture.
        // erasingFrame stops any DrawFrame reached during these paints.
        P().InvalidateRect(w, &framePieces[i], false);
        P().UpdateWindow(w);
    }
    piecesDrawn = 0;
    erasingFrame = false;
}

void RepaintAreaRect() {
    const platform::WindowRect r =
        PictureToClientRect(selRect.left, selRect.top, selRect.right + 1, selRect.bottom + 1);
    // Invalidates the client area under selRect without erasing, so the next paint redraws it.
    if (!r.Empty() && MainWindow())
        P().InvalidateRect(MainWindow(), &r, false);
}

void SetFrameThickness(bool thick) {
    // The old frame is erased at the old thickness before the new one is drawn.
    const bool defined = selectionState != kNone;
    if (defined) {
        EraseFrame();
        frameHidden = true;
    }
    frameThickness = thick ? 4 : 1;
    if (defined) {
        frameHidden = false;
        DrawFrame();
    }
}

// ---- Life ------------------------------------------------------------------------------------

void InitSelection() {
    // The brushes are built once per run; every call resets the state and registers the hooks
    // again.
    static bool done = false;
    if (!done)
        MakeBrushes();
    done = true;
    selectionState = kNone;
    detachOffset = 0;
    framePhase = 0;
    buttonsDown = 0;
    erasingFrame = frameHidden = false;
    piecesDrawn = 0;
    frameThickness = GetOption(Opt::ThickAreaFrame) != 0 ? 4 : 1;
    // The display reads the area's state through these functions.
    AreaDisplayHooks hooks;
    hooks.detached = IsSelectionDetached;
    hooks.pictureRect = GetSelectionRect;
    hooks.tracking = IsAreaBeingDragged;
    hooks.transient = IsAreaMoveRepaint;
    SetAreaDisplayHooks(hooks);
    // Operations on the whole picture offer to apply a detached area first.
    FileCommandHooks files;
    files.offerApplyArea = [] { return ResolveDetached(1); };
    SetFileCommandHooks(files);
    SetColorDepthAreaHook([] { return ResolveDetached(1); });
}

// After this, DrawFrame falls back to solid fills: white for an attached selection, black for a
// detached one.
void FreeSelectionBrushes() { patternsLoaded = false; }

void ClearSelectionAfterUndo() {
    // After an undo, an attached selection is dropped while a detached area is kept.
    if (selectionState != kNone && !Detached())
        ResolveDetached(0);
}

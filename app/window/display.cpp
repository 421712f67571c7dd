/*
 * Shows the current picture in the main window: it keeps the scroll state, the zoom and the
 * window's placement, and paints the picture, a detached area over it and the minimised icon. The
 * scroll position and range live in the window's bars, or in the fields of scroll while the bars
 * are hidden. Every change goes through SetScrollPosition and SetScrollRange, which keeps the bars
 * and the fields in step. PlaceWindow sizes and moves the window for the picture, FollowClientSize
 * answers a client that changed size, and the zoom functions keep a chosen picture point in place.
 * The placing flag stops these from running inside one another.
 */
#include "app/window/display.h"

#include "resources/command_ids.h"

#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "resources/menus.h"
#include "retouch/resize.h"
#include "settings/settings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The colour of the client around the picture, and of the whole client without one.
constexpr ColorValue kLightGray = MakeColor(192, 192, 192);
constexpr int kCmdQuarterRepaint = cmd::kRepaintQuarters;

// The fields mirror the bars while they are shown and hold the only copy while they are hidden.
ScrollState scroll;
// The window width below which the one-letter menu titles are shown; 0 turns the short titles off.
int fullMenuWidth = 0;
int shortMenuWidth = 0;
bool shortMenuTitles = false;
// True while PlaceWindow, FollowClientSize or a zoom change is running, so that size changes they
// cause do not place the window again.
bool placing = false;
// Raised during PlaceWindow; PaintSuppressed reports it to callers.
bool paintSuppressed = false;
// How deeply RepaintInQuarters is nested; while it is above 0, PaintMain leaves the title alone.
int splitDepth = 0;
// Hooks into the area code. Any of them may be unset, and each use checks first.
AreaDisplayHooks area;
// Called, when set, at the end of placing and of following the client size.
void (*toolbarFollow)() = nullptr;

// Device pixels per picture pixel, and the picture it was chosen for (a
// new picture starts at 100 %, or fitted with FitLargePictures).
double zoom = 1;
std::string zoomedTitle;
// The user chose the zoom: the window keeps its size and the view its place
// when the client changes size (the bars come and go as the zoom asks).
bool zoomHeld = false;
// Zoom in and out move along these steps in order; a fitted zoom can fall between them.
constexpr double kZoomSteps[] = {1.0 / 32, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4,
                                 1.0 / 3,  1.0 / 2,  2.0 / 3,  1,       1.5,     2,
                                 3,        4,        6,        8,       12,      16,
                                 24,       32};
constexpr double kMinZoom = kZoomSteps[0];
constexpr double kMaxZoom = kZoomSteps[std::size(kZoomSteps) - 1];

platform::Backend& P() { return platform::Current(); }

// Device pixels per client pixel of the main window; 1 without a window or when the platform
// reports no positive ratio.
double Ratio() {
    const double r = MainWindow() ? P().DevicePixelRatio(MainWindow()) : 1;
    return r > 0 ? r : 1;
}
// Client pixels per picture pixel.
double ClientScale() { return zoom / Ratio(); }
// One picture pixel per client pixel: the plain painting path.
bool Unscaled() { return ClientScale() == 1.0; }
// The client size of n picture pixels, rounded up so that partly covered pixels count, and at
// least 1 for any positive n; 0 or less gives 0. At scale 0.5, 3 pixels give 2. The small epsilon
// keeps an exact product such as 100 × 0.5 from rounding up to 51.
int Scaled(int n) {
    return n <= 0 ? 0 : std::max(1, int(std::ceil(n * ClientScale() - 1e-9)));
}

// A hook that is not set counts as false.
bool AreaDetached() { return area.detached && area.detached(); }
bool AreaTracking() { return area.tracking && area.tracking(); }

platform::WindowRect Intersect(const platform::WindowRect& a, const platform::WindowRect& b) {
    platform::WindowRect r{std::max(a.left, b.left), std::max(a.top, b.top),
                           std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that do not overlap give an empty rectangle, so callers only need Empty().
    if (r.Empty())
        r = {};
    return r;
}

// Copies the palette's entries into the platform's form; a null palette gives an empty list.
std::vector<platform::PaletteEntry> PaletteEntries(const LogicalPalette* palette) {
    std::vector<platform::PaletteEntry> entries;
    if (palette)
        for (const auto& e : palette->entries)
            entries.push_back({e.red, e.green, e.blue, e.flags});
    return entries;
}

// Draws the part `band` (client co-ordinates) of `image`, whose top-left
// lies at client (originX, originY). Returns false when the device refused.
bool DrawBand(platform::DeviceContext dc, DIBImage& image, int originX, int originY,
              const platform::WindowRect& band, bool paletteRelative) {
    const int height = image.Height();
    const int lines = band.Height();
    // The stored rows run from the bottom of the picture up. With height 100, origin 0, band.top
    // 10 and 20 lines, the first stored row used is 70, and stored rows 70 to 89 are picture rows
    // 29 up to 10.
    const int firstStored = height - (band.top - originY) - lines;
    platform::DibRows rows;
    rows.width = image.Width();
    rows.lines = lines;
    rows.bitCount = image.IsTrueColor() ? 24 : 8;
    rows.rowBytes = image.GetRowBytes();
    // Points at the first stored row of the band, so only its lines go to the device.
    rows.bits = image.BitsPtr() + std::size_t(firstStored) * rows.rowBytes;
    rows.colorTable = reinterpret_cast<const std::uint8_t*>(image.ColorTablePtr());
    rows.numColors = image.GetNumColors();
    rows.paletteRelative = paletteRelative;
    // band.left - originX is the first picture column to draw; a zero result from the device
    // counts as refused.
    return P().DrawDibRows(dc, band.left, band.top, band.Width(), band.left - originX, rows) != 0;
}

// Draws the part `band` (client co-ordinates) of `image` at the zoom, the
// image's pixel 0 lying at device position (-originX, -originY).
bool DrawBandScaled(platform::DeviceContext dc, DIBImage& image, double originX, double originY,
                    const platform::WindowRect& band, bool paletteRelative) {
    platform::DibRows rows;
    rows.width = image.Width();
    rows.lines = image.Height();
    rows.bitCount = image.IsTrueColor() ? 24 : 8;
    rows.rowBytes = image.GetRowBytes();
    // The whole picture is handed over here, and the band and the placement decide what is drawn.
    rows.bits = image.BitsPtr();
    rows.colorTable = reinterpret_cast<const std::uint8_t*>(image.ColorTablePtr());
    rows.numColors = image.GetNumColors();
    rows.paletteRelative = paletteRelative;
    platform::DibPlacement at;
    at.scale = zoom;
    at.originX = originX;
    at.originY = originY;
    // Smoothing is asked for only when a true-colour picture is shrunk; enlarged and palette
    // pictures are drawn without it.
    at.smooth = zoom < 1 && image.IsTrueColor();
    return P().DrawDibScaled(dc, band, rows, at);
}

void PostQuarterRepaint(const platform::WindowRect& band) {
    // The receiver owns the copy.
    auto* copy = new platform::WindowRect(band);
    // The band goes in the message's lParam, with the repaint command in wParam; RepaintInQuarters
    // is the side that deletes it.
    P().PostMessage({MainWindow(), platform::MsgUser, std::uintptr_t(kCmdQuarterRepaint),
                     reinterpret_cast<std::intptr_t>(copy)});
}

void ApplyMenuTitles(bool shortTitles) {
    // Nothing is done when the titles are already as asked, which spares redrawing the menu bar on
    // every placement.
    if (shortTitles == shortMenuTitles)
        return;
    shortMenuTitles = shortTitles;
    // The five popup titles are swapped one by one from the two title tables.
    for (int i = 0; i < 5; ++i)
        P().SetPopupTitle(MainMenu(), i,
                          shortTitles ? resources::kShortPopupTitles[i]
                                      : resources::kPopupTitles[i]);
    // The bar is redrawn only when the window is showing the main menu at this moment.
    if (P().GetMenu(MainWindow()) == MainMenu())
        P().DrawMenuBar(MainWindow());
}

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// Reads the bars back after a change, so the fields mirror them.
void ReadBackBars() {
    // Without bars the fields are the state itself, so there is nothing to read.
    if (!scroll.barsShown)
        return;
    int lo = 0;
    P().GetScrollRange(MainWindow(), platform::BarHorizontal, lo, scroll.maxX);
    P().GetScrollRange(MainWindow(), platform::BarVertical, lo, scroll.maxY);
    scroll.posX = P().GetScrollPos(MainWindow(), platform::BarHorizontal);
    scroll.posY = P().GetScrollPos(MainWindow(), platform::BarVertical);
}

// Moves the picture to the new position: the pixels that stay visible are
// moved, and only the uncovered strip is painted.
void MoveTo(int newX, int newY) {
    // Targets out of range, from NewPosition or the wheel, are clamped here, so a line step past
    // the end stops at the end.
    newX = Clamp(newX, 0, scroll.maxX);
    newY = Clamp(newY, 0, scroll.maxY);
    // dx and dy are the way the pixels move, the opposite of the position change: scrolling right
    // by 10 moves the content 10 to the left.
    int dx = scroll.posX - newX, dy = scroll.posY - newY;
    if (dx == 0 && dy == 0)
        return;
    platform::WindowId w = MainWindow();
    // Anything still waiting is painted first, so that validating cannot lose it.
    P().UpdateWindow(w);
    SetScrollPosition(newX, newY);
    // Drops whatever setting the bars may have invalidated, so the next paint covers only the
    // strip that ScrollWindow uncovers.
    P().ValidateRect(w, nullptr);
    P().ScrollWindow(w, dx, dy);
    P().UpdateWindow(w);
}

// The position a scroll-bar code asks for, not yet clamped; unknown codes keep the current
// position.
int NewPosition(int code, int thumb, int pos, int page, int max) {
    switch (code) {
    case platform::ScrollLineUp:
        return pos - 1;
    case platform::ScrollLineDown:
        return pos + 1;
    case platform::ScrollPageUp:
        return pos - page;
    case platform::ScrollPageDown:
        return pos + page;
    case platform::ScrollThumbPosition:
    case platform::ScrollThumbTrack:
        return thumb;
    case platform::ScrollTop:
        return 0;
    case platform::ScrollBottom:
        return max;
    default:
        return pos;
    }
}

// The window need not have the size it was given: a window manager holds
// it while the user drags its frame, and a size change that arrives while
// the window is being placed is not placed again. The ranges and bars
// follow the client area the window really has, so every part of a W x H
// picture stays reachable.
void FitScrollToClient(int W, int H) {
    const platform::WindowId w = MainWindow();
    const platform::ScreenMetrics m = P().GetScreenMetrics();
    const bool bars = scroll.barsShown;
    // Up to three rounds are made, because setting the range can show or hide bars, which changes
    // the client and so the range again. The loop ends as soon as the range stops changing.
    for (int round = 0; round < 3; ++round) {
        const platform::WindowRect client = P().GetClientRect(w);
        // The area the picture and its bars share.
        int availW = client.Width() + (bars && scroll.maxY > 0 ? m.vScrollWidth : 0);
        int availH = client.Height() + (bars && scroll.maxX > 0 ? m.hScrollHeight : 0);
        if (bars) {
            bool hbar = false, vbar = false;
            // Two passes are needed because one bar can make the other necessary. A 390 x 310
            // picture in a 400 x 300 area first needs the vertical bar, and the narrower width
            // then needs the horizontal one too.
            for (int pass = 0; pass < 2; ++pass) {
                if (availW < W && !hbar) {
                    availH -= m.hScrollHeight;
                    hbar = true;
                }
                if (availH < H && !vbar) {
                    availW -= m.vScrollWidth;
                    vbar = true;
                }
            }
        }
        // The range is how far the picture reaches beyond the area that remains.
        const int rx = std::max(0, W - availW), ry = std::max(0, H - availH);
        if (rx == scroll.maxX && ry == scroll.maxY)
            return;
        SetScrollRange(rx, ry);
    }
}

} // namespace

const ScrollState& Scroll() { return scroll; }
bool PaintSuppressed() { return paintSuppressed; }
void SetAreaDisplayHooks(const AreaDisplayHooks& hooks) { area = hooks; }
void SetToolbarFollowHook(void (*follow)()) { toolbarFollow = follow; }

// ---- Scroll state ------------------------------------------------------------

void GetScrollPosition(int& x, int& y) {
    x = scroll.posX;
    y = scroll.posY;
}

void SetScrollPosition(int x, int y) {
    // With bars, the platform clamps the position to the bar's range and the result is read back;
    // without bars it is clamped here.
    if (scroll.barsShown) {
        P().SetScrollPos(MainWindow(), platform::BarHorizontal, x, true);
        P().SetScrollPos(MainWindow(), platform::BarVertical, y, true);
        ReadBackBars();
    } else {
        scroll.posX = Clamp(x, 0, scroll.maxX);
        scroll.posY = Clamp(y, 0, scroll.maxY);
    }
}

void SetScrollRange(int maxX, int maxY) {
    // A negative range means the picture fits, and it is stored as 0.
    maxX = std::max(0, maxX);
    maxY = std::max(0, maxY);
    if (scroll.barsShown) {
        P().SetScrollRange(MainWindow(), platform::BarHorizontal, 0, maxX, true);
        P().SetScrollRange(MainWindow(), platform::BarVertical, 0, maxY, true);
        ReadBackBars();
    } else {
        scroll.maxX = maxX;
        scroll.maxY = maxY;
        // The position is clamped to the new range so that it never points past the picture's end.
        scroll.posX = Clamp(scroll.posX, 0, maxX);
        scroll.posY = Clamp(scroll.posY, 0, maxY);
    }
}

void ShowScrollBars(bool show) {
    if (show == scroll.barsShown)
        return;
    // A copy is taken because the calls below change scroll while its old values are still needed.
    ScrollState keep = scroll;
    scroll.barsShown = show;
    if (show) {
        // The bars take over what the fields held.
        SetScrollRange(keep.maxX, keep.maxY);
        SetScrollPosition(keep.posX, keep.posY);
    } else {
        // The fields keep the values the bars had last, so hiding and then showing the bars
        // restores the view.
        P().ShowScrollBar(MainWindow(), platform::BarBoth, false);
        scroll.maxX = keep.maxX;
        scroll.maxY = keep.maxY;
        scroll.posX = keep.posX;
        scroll.posY = keep.posY;
    }
}

void SetPageSteps(int x, int y) {
    scroll.pageX = x;
    scroll.pageY = y;
}

void ScrollHorizontal(int code, int thumb) {
    MoveTo(NewPosition(code, thumb, scroll.posX, scroll.pageX, scroll.maxX), scroll.posY);
}

void ScrollVertical(int code, int thumb) {
    MoveTo(scroll.posX, NewPosition(code, thumb, scroll.posY, scroll.pageY, scroll.maxY));
}

// Positive dx and dy show more of the right and the bottom.
void ScrollBy(int dx, int dy) { MoveTo(scroll.posX + dx, scroll.posY + dy); }

void ScrollByWheel(int delta, bool sideways) {
    // A notch moves a few lines' worth of pixels, at most a page; the parts
    // of a notch that fine-grained wheels send add up.
    constexpr int kNotchPixels = 48;
    // The leftovers smaller than one pixel, kept between calls, one for each direction.
    static int rest[2] = {0, 0};
    const int page = sideways ? scroll.pageX : scroll.pageY;
    // The pixels moved by a full notch: 48, or a page when the page is smaller. With a page of 30,
    // a full notch moves 30 and a half notch 15.
    const int step = page > 0 ? std::min(kNotchPixels, page) : kNotchPixels;
    int& r = rest[sideways ? 1 : 0];
    r += delta * step;
    // Integer division leaves the fractional part in r for the next event; it truncates toward
    // zero for either sign.
    const int pixels = r / platform::kWheelNotch;
    r -= pixels * platform::kWheelNotch;
    if (pixels == 0)
        return;
    // A turn away from the user shows what lies above (or to the left).
    if (sideways)
        ScrollHorizontal(platform::ScrollThumbPosition, scroll.posX - pixels);
    else
        ScrollVertical(platform::ScrollThumbPosition, scroll.posY - pixels);
}

void ClientToPicture(int& x, int& y) {
    // At one client pixel per picture pixel, only the scroll offset is added.
    if (Unscaled()) {
        x += scroll.posX;
        y += scroll.posY;
        return;
    }
    const double s = ClientScale();
    // The centre of the client pixel is divided by the scale: at scale 2, client x 3 with no
    // scroll gives floor(3.5 / 2) = 1.
    x = int(std::floor((x + scroll.posX + 0.5) / s));
    y = int(std::floor((y + scroll.posY + 0.5) / s));
}

platform::WindowRect PictureToClientRect(int left, int top, int right, int bottom) {
    if (Unscaled())
        return {left - scroll.posX, top - scroll.posY, right - scroll.posX, bottom - scroll.posY};
    const double s = ClientScale();
    // Edges are rounded outward, left and top down and right and bottom up, so the rectangle
    // covers every client pixel that the picture rectangle touches. The epsilon keeps exact edges
    // from moving by a pixel.
    auto lo = [&](int v, int pos) { return int(std::floor(v * s + 1e-9)) - pos; };
    auto hi = [&](int v, int pos) { return int(std::ceil(v * s - 1e-9)) - pos; };
    return {lo(left, scroll.posX), lo(top, scroll.posY), hi(right, scroll.posX),
            hi(bottom, scroll.posY)};
}

double Zoom() { return zoom; }
// The picture's size on the client at the current zoom.
int DisplayWidth() { return Scaled(CurrentImage().Width()); }
int DisplayHeight() { return Scaled(CurrentImage().Height()); }

// ---- Painting -------------------------------------------------------------------

void PaintMain(platform::DeviceContext dc, const platform::WindowRect& update) {
    DIBImage& image = CurrentImage();
    platform::WindowId w = MainWindow();
    // A minimised window shows only the thumbnail; its title is kept current unless the area is
    // being tracked.
    if (P().IsIconic(w)) {
        if (!AreaTracking())
            UpdateTitle();
        PaintIconThumbnail();
        return;
    }
    // Without a picture the update area is just filled, and the title is refreshed only while no
    // long operation runs.
    if (!image.HasImage()) {
        P().FillRect(dc, update, kLightGray);
        if (NoLongOperation())
            UpdateTitle();
        return;
    }
    if (!image.Lock())
        return; // not painted: the area stays as it was
    const bool paletteDisplay = IsPaletteDisplay();
    // On a palette display, the picture's palette is selected and realised before anything is
    // drawn.
    if (paletteDisplay) {
        auto entries = PaletteEntries(image.GetHPalette());
        P().SelectPalette(dc, entries.data(), int(entries.size()), false);
        P().RealizePalette(dc);
    }
    if (!AreaTracking() && splitDepth == 0)
        UpdateTitle();

    // sx and sy are the scroll position in client pixels; ratio turns them into the device pixels
    // that the scaled drawing takes.
    const int sx = scroll.posX, sy = scroll.posY;
    const bool unscaled = Unscaled();
    const double ratio = Ratio();
    platform::WindowRect areaRect;
    bool areaMeets = false;
    // A detached area is cut out of the clip so that the picture is not drawn beneath it; the area
    // itself is drawn after the picture.
    if (AreaDetached() && area.pictureRect) {
        Rect r = area.pictureRect();
        DIBImage& areaImage = AreaImage();
        areaRect = PictureToClientRect(r.left, r.top, r.left + areaImage.Width(),
                                       r.top + areaImage.Height());
        // While its old place is repainted the area is left out there.
        areaMeets = !Intersect(areaRect, update).Empty() && !(area.transient && area.transient());
        if (areaMeets)
            P().ExcludeClipRect(dc, areaRect);
    }

    // Palette-relative drawing is used only for a palette picture on a palette display.
    const bool paletteRelative = !image.IsTrueColor() && paletteDisplay;
    // The picture's rectangle on the client; band is the part of it that needs painting, and it
    // may be empty.
    platform::WindowRect picture{-sx, -sy, DisplayWidth() - sx, DisplayHeight() - sy};
    platform::WindowRect band = Intersect(picture, update);
    if (!unscaled && !band.Empty()) {
        // The last column and row of client pixels may be covered by the
        // picture only in part: what it leaves there is the background.
        P().FillRect(dc, Intersect(band, {picture.right - 1, band.top, picture.right, band.bottom}),
                     kLightGray);
        P().FillRect(dc, Intersect(band, {band.left, picture.bottom - 1, band.right, picture.bottom}),
                     kLightGray);
    }
    // When the device refuses, the band is queued to be painted again in quarters, each a smaller
    // piece for the device.
    if (!band.Empty() &&
        !(unscaled ? DrawBand(dc, image, -sx, -sy, band, paletteRelative)
                   : DrawBandScaled(dc, image, sx * ratio, sy * ratio, band, paletteRelative)))
        PostQuarterRepaint(band);

    if (areaMeets) {
        DIBImage& areaImage = AreaImage();
        if (areaImage.HasImage() && areaImage.Lock()) {
            // The picture's clip, which left the area out, is replaced by the band alone, so the
            // area is drawn only where the picture lies.
            P().ResetClip(dc);
            P().IntersectClipRect(dc, band);
            platform::WindowRect shown = Intersect(Intersect(areaRect, update), band);
            if (!shown.Empty()) {
                const bool relative = !areaImage.IsTrueColor() && paletteDisplay;
                if (unscaled) {
                    DrawBand(dc, areaImage, areaRect.left, areaRect.top, shown, relative);
                } else {
                    const Rect r = area.pictureRect();
                    // The area's pixel 0 lies at picture point (r.left, r.top), which is r.left *
                    // zoom device pixels to the right of the picture's own origin.
                    DrawBandScaled(dc, areaImage, sx * ratio - r.left * zoom,
                                   sy * ratio - r.top * zoom, shown, relative);
                }
            }
            areaImage.Unlock();
        }
    }

    image.Unlock();
    // Last, everything in the update outside the picture is filled with the background: the band
    // is excluded and the rest is filled.
    P().ResetClip(dc);
    if (!band.Empty())
        P().ExcludeClipRect(dc, band);
    P().FillRect(dc, update, kLightGray);
    P().ResetClip(dc);
}

void RepaintInQuarters(std::intptr_t bandParam) {
    platform::WindowId w = MainWindow();
    // The band comes as a pointer from PostQuarterRepaint, and every path below that holds it
    // deletes it.
    auto* copy = reinterpret_cast<platform::WindowRect*>(bandParam);
    if (P().IsIconic(w)) {
        delete copy;
        return;
    }
    if (!copy)
        return;
    platform::WindowRect r = *copy;
    delete copy;
    // width and height count one pixel more than the band's own size, so the halves overlap by a
    // pixel and Intersect with r trims the quarters back. A band from 0 to 10 gives quarters from
    // 0 to 6 and from 5 to 10 each way.
    const int width = r.right - r.left + 1, height = r.bottom - r.top + 1;
    // Quarters of a band at most 3 pixels each way are as large as the band
    // itself: splitting it again would post the same request for ever.
    if (r.Width() <= 3 && r.Height() <= 3)
        return;
    // While the quarters are painted, PaintMain sees splitDepth above 0 and skips the title.
    ++splitDepth;
    const int l = r.left, t = r.top;
    const platform::WindowRect quarters[4] = {
        {l, t, l + width / 2 + 1, t + height / 2 + 1},
        {l + width / 2, t, r.right, t + height / 2 + 1},
        {l, t + height / 2, l + width / 2 + 1, r.bottom},
        {l + width / 2, t + height / 2, r.right, r.bottom},
    };
    for (const auto& q : quarters) {
        platform::WindowRect part = Intersect(q, r);
        if (part.Empty())
            continue;
        // Each quarter is painted at once, without erasing; a quarter the device refuses again is
        // posted and split further.
        P().InvalidateRect(w, &part, false);
        P().UpdateWindow(w);
    }
    --splitDepth;
}

void PaintIconThumbnail() {
    platform::WindowId w = MainWindow();
    DIBImage& image = CurrentImage();
    // Without the thumbnail option or a picture, the window keeps the plain icon.
    if (!GetOption(Opt::ShowThumbsIcon) || !image.HasImage()) {
        P().ResetIcon(w);
        return;
    }
    int iconW = 0, iconH = 0;
    platform::DeviceContext dc = P().BeginIconPaint(w, iconW, iconH);
    if (!dc)
        return;
    P().FillRect(dc, {0, 0, iconW, iconH}, kLightGray);
    // A one-pixel margin is left on each side of the thumbnail.
    const int boxW = iconW - 2, boxH = iconH - 2;
    DIBImage& icon = IconImage();
    // The thumbnail is built once and kept in IconImage; clearing it, as PlaceWindow does for a
    // minimised window, makes the next paint build it anew.
    if (!icon.HasImage()) {
        std::int32_t tw = image.Width(), th = image.Height();
        FitInto(tw, th, boxW, boxH);
        bool built = false;
        if (image.Lock()) {
            // The thumbnail gets the picture's colour type and table and is at least 1 x 1. It is
            // filled by stretching the whole picture into it, with its corners given inclusive.
            built = icon.Create(std::max(1, tw), std::max(1, th), image.IsTrueColor(),
                                image.ColorTablePtr(), image.GetNumColors(), 0) &&
                    StretchRectFrom(icon, 0, 0, icon.Width() - 1, icon.Height() - 1, image);
            image.Unlock();
        }
        if (!built) {
            // The plain icon instead.
            icon.Clear();
            P().EndIconPaint(w, dc);
            P().ResetIcon(w);
            return;
        }
    }
    if (icon.Lock()) {
        const bool paletteDisplay = IsPaletteDisplay();
        if (paletteDisplay && !icon.IsTrueColor()) {
            auto entries = PaletteEntries(icon.CreateHPalette().get());
            P().SelectPalette(dc, entries.data(), int(entries.size()), false);
            P().RealizePalette(dc);
        }
        // The thumbnail is centred in the box: one 30 pixels wide in a 30-pixel box (iconW 32)
        // starts at x 1.
        const int x = (boxW - icon.Width()) / 2 + 1, y = (boxH - icon.Height()) / 2 + 1;
        DrawBand(dc, icon, x, y, {x, y, x + icon.Width(), y + icon.Height()},
                 paletteDisplay && !icon.IsTrueColor());
        icon.Unlock();
    }
    P().EndIconPaint(w, dc);
}

bool RealizeImagePalette(platform::WindowId window, const LogicalPalette* palette) {
    // Returns whether realising changed the palette, and repaints the whole window when it did;
    // false without a palette display, a picture or a device context.
    if (!IsPaletteDisplay())
        return false;
    // A null window means the main window, and a null palette means the current picture's.
    if (!window)
        window = MainWindow();
    if (!palette) {
        if (!CurrentImage().HasImage())
            return false;
        palette = CurrentImage().GetHPalette();
    }
    auto entries = PaletteEntries(palette);
    platform::DeviceContext dc = P().GetDC(window);
    if (!dc)
        return false;
    P().SelectPalette(dc, entries.data(), int(entries.size()), false);
    bool changed = P().RealizePalette(dc) > 0;
    P().ReleaseDC(window, dc);
    if (changed)
        P().InvalidateRect(window, nullptr, true);
    return changed;
}

void RepaintAll(bool erase) {
    // erase says whether the background is cleared first; UpdateWindow makes the paint happen at
    // once.
    P().InvalidateRect(MainWindow(), nullptr, erase);
    P().UpdateWindow(MainWindow());
}

// ---- Title ----------------------------------------------------------------------

void UpdateTitle() {
    DIBImage& image = CurrentImage();
    if (!image.HasImage()) {
        P().SetWindowText(MainWindow(), appTitle);
        return;
    }
    const std::string& title = CurrentFileTitle();
    // The length is measured with a null buffer first. The text is then written into a string of
    // that size plus the terminator, which resize drops.
    int n;
    if (image.IsTrueColor())
        n = std::snprintf(nullptr, 0, "%s (%dx%dx16.7 million) - %s", title.c_str(),
                          int(image.Width()), int(image.Height()), appTitle);
    else
        n = std::snprintf(nullptr, 0, "%s (%dx%dx%d) - %s", title.c_str(), int(image.Width()),
                          int(image.Height()), image.GetNumColors(), appTitle);
    std::string text(std::size_t(std::max(n, 0)) + 1, '\0');
    if (image.IsTrueColor())
        std::snprintf(text.data(), text.size(), "%s (%dx%dx16.7 million) - %s", title.c_str(),
                      int(image.Width()), int(image.Height()), appTitle);
    else
        std::snprintf(text.data(), text.size(), "%s (%dx%dx%d) - %s", title.c_str(),
                      int(image.Width()), int(image.Height()), image.GetNumColors(), appTitle);
    text.resize(std::size_t(std::max(n, 0)));
    // For zoom 0.25 the inserted text is " 25%". For 2/3 the percentage is 66.67, more than 0.05
    // from a whole number, so it gives " 66.7%".
    if (zoom != 1) {
        // The zoom follows the picture's size: "name (WxHxC) 25% - Ornim".
        char percent[32];
        const double p = zoom * 100;
        if (std::fabs(p - std::round(p)) < 0.05)
            std::snprintf(percent, sizeof percent, " %d%%", int(std::lround(p)));
        else
            std::snprintf(percent, sizeof percent, " %.1f%%", p);
        const std::size_t tail = std::string(" - ").size() + std::string(appTitle).size();
        // The percent goes in front of " - " and the program's title; a text shorter than that
        // tail gets it at the end.
        text.insert(text.size() >= tail ? text.size() - tail : text.size(), percent);
    }
    P().SetWindowText(MainWindow(), text);
}

// ---- Placement ------------------------------------------------------------------

void MeasureMenuWidths() {
    platform::WindowId w = MainWindow();
    platform::ScreenMetrics m = P().GetScreenMetrics();
    // The toolkit's menu bar never wraps onto a second line (it folds titles
    // into an overflow button instead), so no width costs client height and
    // shortMenuWidth stays 0; fullMenuWidth is where the full titles stop
    // fitting, below which the one-letter titles are shown.
    fullMenuWidth = P().MenuBarFitWidth(w);
    // 0 turns the short titles off when the fit width reaches the screen width or when no window
    // can be narrower than the screen.
    if (fullMenuWidth >= m.width || m.minWindowWidth >= m.width)
        fullMenuWidth = 0;
    shortMenuWidth = 0;
    // The window is then given the size it has without a picture, 320 x 400, without moving.
    P().SetWindowPos(w, 0, 0, 320, 400, platform::PosNoMove);
}

void PlaceWindow() {
    // Re-entry from the size changes this function makes is ignored.
    if (placing)
        return;
    placing = true;
    platform::WindowId w = MainWindow();
    DIBImage& image = CurrentImage();
    platform::WindowRect wr = P().GetWindowRect(w);
    int x = wr.left, y = wr.top;
    // Raised until the window has its final place; PaintSuppressed reports it meanwhile.
    paintSuppressed = true;

    if (P().IsIconic(w)) {
        // A minimised window is restored only with the PopupIcon option. Otherwise only its
        // thumbnail is rebuilt for the new picture, and nothing is moved.
        if (!GetOption(Opt::PopupIcon)) {
            if (image.HasImage()) {
                IconImage().Clear();
                PaintIconThumbnail();
            }
            paintSuppressed = false;
            placing = false;
            return;
        }
        P().ShowWindow(w, platform::ShowRestore);
        wr = P().GetWindowRect(w);
        x = wr.left;
        y = wr.top;
    }

    // Placement starts from position 0 and no range, so the old bars neither clamp nor shift the
    // new layout.
    SetScrollPosition(0, 0);
    SetScrollRange(0, 0);

    const platform::ScreenMetrics m = P().GetScreenMetrics();
    const int frameW = 2 * m.frameWidth;
    // The window's outer size is the client plus these: two frame widths across, and the title
    // bar, the menu bar and two frame heights down.
    const int frameH = m.captionHeight + m.menuHeight + 2 * m.frameHeight;
    const bool bars = GetOption(Opt::ShowSBars) != 0;
    // A zoomed window keeps its size and place; only its scroll ranges are worked out.
    const bool zoomed = P().IsZoomed(w);

    auto position = [&](int outerW, int outerH) {
        // The window, title bar and frame included, stays on the part of the
        // screen the desktop's panels leave free.
        outerW = std::min(outerW, m.workWidth);
        outerH = std::min(outerH, m.workHeight);
        const int left = m.workLeft, top = m.workTop;
        const int right = m.workLeft + m.workWidth, bottom = m.workTop + m.workHeight;
        // The position option picks a corner or the centre of the free area. The corner cases put
        // the window's far edges on the area's edges, so right-bottom gives x = right - outerW.
        switch (GetOption(Opt::PosMode)) {
        case cmd::kPosLeftTop:
            x = left;
            y = top;
            break;
        case cmd::kPosLeftBottom:
            x = left;
            y = bottom - outerH;
            break;
        case cmd::kPosRightTop:
            x = right - outerW;
            y = top;
            break;
        case cmd::kPosRightBottom:
            x = right - outerW;
            y = bottom - outerH;
            break;
        case cmd::kPosCentre:
            x = left + (m.workWidth - outerW) / 2;
            y = top + (m.workHeight - outerH) / 2;
            break;
        default: // 105: where it is, moved back onto the free area if it would leave it
            x = std::max(left, std::min(x, right - outerW));
            y = std::max(top, std::min(y, bottom - outerH));
            break;
        }
        if (!zoomed)
            P().SetWindowPos(w, x, y, outerW, outerH, 0);
    };

    // Without a picture the zoom is reset, and with AutoResize the window takes 320 x 400.
    if (!image.HasImage()) {
        zoom = 1;
        zoomHeld = false;
        zoomedTitle.clear();
        int outerW = wr.Width();
        if (!zoomed && GetOption(Opt::AutoResize)) {
            outerW = 320;
            position(320, 400);
        }
        // Short titles are used when fullMenuWidth is not 0 and the window is narrower than the
        // full titles need.
        ApplyMenuTitles(fullMenuWidth && outerW < fullMenuWidth);
    } else {
        const int maxW = m.fullScreenClientWidth;
        // The largest client the screen allows, less one menu-bar line.
        const int maxH = m.fullScreenClientHeight - m.menuHeight;
        // A change of file title counts as another picture; the same title keeps the zoom chosen
        // before.
        if (CurrentFileTitle() != zoomedTitle) {
            // Another picture: 100 %, or with FitLargePictures fitted when
            // it is larger than the screen.
            zoomedTitle = CurrentFileTitle();
            zoom = 1;
            zoomHeld = false;
            if (GetOption(Opt::FitLargePictures) != 0 &&
                (DisplayWidth() > maxW || DisplayHeight() > maxH)) {
                // The zoom is in device pixels and the limits are in client pixels, hence the
                // ratio. A 4000 x 3000 picture with limits of 1920 x 1000 at ratio 1 gets
                // min(0.48, 0.333) = 0.333.
                const double fit = std::min(double(maxW) / image.Width(),
                                            double(maxH) / image.Height()) * Ratio();
                zoom = std::clamp(fit, kMinZoom, kMaxZoom);
            }
        }
        const int W = DisplayWidth(), H = DisplayHeight();
        const int barH = m.hScrollHeight, barW = m.vScrollWidth;
        int cw = 0, ch = 0, rx = 0, ry = 0;

        // The bars a picture needs in an area of availW x availH, shrinking it.
        auto shrinkForBars = [&](int& availW, int& availH) {
            if (!bars)
                return;
            bool hbar = false, vbar = false;
            for (int pass = 0; pass < 2; ++pass) {
                if (availW < W && !hbar) {
                    availH -= barH;
                    hbar = true;
                }
                if (availH < H && !vbar) {
                    availW -= barW;
                    vbar = true;
                }
            }
        };

        // A zoomed window gets the full-screen client, with ranges for whatever of the picture
        // exceeds it once the bars are taken out.
        if (zoomed) {
            cw = maxW;
            ch = maxH;
            int availW = cw, availH = ch;
            shrinkForBars(availW, availH);
            rx = std::max(0, W - availW);
            ry = std::max(0, H - availH);
        } else if (GetOption(Opt::AutoResize)) {
            int extraW = 0, extraH = 0;
            bool hbar = false, vbar = false;
            // A bar is added only when the picture, with any bar already chosen, exceeds the
            // largest client. Two passes are made because one bar can call for the other.
            auto addBars = [&]() {
                if (!bars)
                    return;
                for (int pass = 0; pass < 2; ++pass) {
                    if (!hbar && W + (vbar ? barW : 0) > maxW) {
                        hbar = true;
                        extraH += barH;
                    }
                    if (!vbar && H + (hbar ? barH : 0) > maxH) {
                        vbar = true;
                        extraW += barW;
                    }
                }
            };
            addBars();
            // The client is the picture plus its bars, cut to maxW, with the rest becoming the
            // range. A width of 2000 plus a 16-pixel bar in a maxW of 1920 gives a range of 96,
            // the amount by which 2000 exceeds 1904.
            auto decideWidth = [&]() {
                cw = W + extraW;
                rx = 0;
                if (cw >= maxW) {
                    rx = cw - maxW;
                    cw = maxW;
                }
            };
            decideWidth();
            if (shortMenuWidth && cw < shortMenuWidth) {
                extraH += m.menuHeight; // the menu bar wraps onto a second line
                if (bars && H + extraH > maxH && !vbar) {
                    vbar = true;
                    extraW += barW;
                    decideWidth();
                }
            }
            ch = H + extraH;
            ry = 0;
            // The height is worked out the same way, after any extra menu line.
            if (ch >= maxH) {
                ry = ch - maxH;
                ch = maxH;
            }
        } else {
            // Without AutoResize the window keeps its size, and the client is what the frame
            // leaves.
            cw = wr.Width() - frameW;
            ch = wr.Height() - frameH;
            if (shortMenuWidth && cw < shortMenuWidth)
                ch -= m.menuHeight;
            int availW = cw, availH = ch;
            shrinkForBars(availW, availH);
            rx = std::max(0, W - availW);
            ry = std::max(0, H - availH);
        }

        // A zoomed window's outer size is left as it is.
        const int outerW = zoomed ? wr.Width() : cw + frameW;
        const int outerH = zoomed ? wr.Height() : ch + frameH;
        ApplyMenuTitles(fullMenuWidth && outerW < fullMenuWidth);
        position(outerW, outerH);
        // Position and range are set again now that the window has its size, then corrected to the
        // client the window really got.
        SetScrollPosition(0, 0);
        SetScrollRange(rx, ry);
        FitScrollToClient(W, H);
        platform::WindowRect client = P().GetClientRect(w);
        // A page step is a quarter of the client, set only for a direction that scrolls.
        if (rx > 0)
            scroll.pageX = client.Width() / 4;
        if (ry > 0)
            scroll.pageY = client.Height() / 4;
    }

    paintSuppressed = false;
    // The whole window is repainted, with erasing, once placement is done.
    P().InvalidateRect(w, nullptr, true);
    if (toolbarFollow)
        toolbarFollow();
    placing = false;
}

// ---- Zoom -----------------------------------------------------------------------

void SetZoomAbout(double newZoom, int clientX, int clientY) {
    DIBImage& image = CurrentImage();
    // There is nothing to zoom without a picture or a window.
    if (!image.HasImage() || !MainWindow())
        return;
    newZoom = std::clamp(newZoom, kMinZoom, kMaxZoom);
    // The zoom is clamped to the steps' range first; an unchanged zoom does nothing.
    if (newZoom == zoom)
        return;
    const auto started = std::chrono::steady_clock::now();
    // The picture point under the client point, before and after.
    const double oldScale = ClientScale();
    // The picture point under the client point. With scale 1, client x 100 and no scroll, it is
    // 100; at scale 2 the position becomes 200 - 100 = 100, so point 100 stays under client x 100.
    const double px = (clientX + scroll.posX) / oldScale;
    const double py = (clientY + scroll.posY) / oldScale;
    zoom = newZoom;
    // Storing the title keeps PlaceWindow from taking the next placement as a new picture and
    // resetting the zoom.
    zoomedTitle = CurrentFileTitle();
    // A held zoom makes FollowClientSize keep the window's size instead of placing it again.
    zoomHeld = true;
    const double newScale = ClientScale();
    const bool wasPlacing = placing;
    placing = true; // the bars coming or going do not place the window again
    FitScrollToClient(DisplayWidth(), DisplayHeight());
    placing = wasPlacing;
    const platform::WindowRect client = P().GetClientRect(MainWindow());
    // Page steps follow the client only for a direction that now scrolls.
    scroll.pageX = scroll.maxX > 0 ? std::max(1, client.Width() / 4) : scroll.pageX;
    scroll.pageY = scroll.maxY > 0 ? std::max(1, client.Height() / 4) : scroll.pageY;
    SetScrollPosition(int(std::lround(px * newScale - clientX)),
                      int(std::lround(py * newScale - clientY)));
    UpdateTitle();
    RepaintAll(false);
    // When ORNIM_ZOOM_TIMING is set, the time the zoom took to repaint is printed on standard
    // error.
    if (std::getenv("ORNIM_ZOOM_TIMING"))
        std::fprintf(stderr, "ornim: zoom %.2f%% repainted in %.2f ms\n", zoom * 100,
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               started)
                         .count());
}

namespace {

void ZoomAboutCentre(double newZoom) {
    const platform::WindowRect client = P().GetClientRect(MainWindow());
    // About the middle of what shows of the picture.
    const int x = std::min(client.Width(), DisplayWidth() - scroll.posX) / 2;
    const int y = std::min(client.Height(), DisplayHeight() - scroll.posY) / 2;
    // Negative halves, which occur when the view lies past the picture's end, become 0.
    SetZoomAbout(newZoom, std::max(0, x), std::max(0, y));
}

double NextStep(int direction) {
    // Zooming in takes the first step larger than the zoom, and zooming out the last step smaller
    // than it. The small relative margin stops a zoom that equals a step, up to rounding, from
    // choosing that same step. From 0.48, in gives 2/3 and out gives 1/3; past the ends, the end
    // step is returned.
    if (direction > 0) {
        for (double step : kZoomSteps)
            if (step > zoom * (1 + 1e-6))
                return step;
        return kMaxZoom;
    }
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < zoom * (1 - 1e-6))
            return *it;
    return kMinZoom;
}

} // namespace

// Whether a step remains in that direction.
bool CanZoom(int direction) { return direction > 0 ? zoom < kMaxZoom : zoom > kMinZoom; }

void ZoomIn() { ZoomAboutCentre(NextStep(1)); }
void ZoomOut() { ZoomAboutCentre(NextStep(-1)); }
void ZoomActualSize() { ZoomAboutCentre(1); }

namespace {

// The zoom at which the whole picture fits the client, held to the steps'
// range; 0 when there is nothing to fit.
double FitZoom() {
    DIBImage& image = CurrentImage();
    if (!image.HasImage() || !MainWindow())
        return 0;
    // The client without the bars the picture has now.
    const platform::ScreenMetrics m = P().GetScreenMetrics();
    const platform::WindowRect client = P().GetClientRect(MainWindow());
    const bool bars = scroll.barsShown;
    // The bars the picture has now are counted back into the client, since the fitted picture may
    // not need them.
    const int w = client.Width() + (bars && scroll.maxY > 0 ? m.vScrollWidth : 0);
    const int h = client.Height() + (bars && scroll.maxX > 0 ? m.hScrollHeight : 0);
    if (w <= 0 || h <= 0)
        return 0;
    // Scaled by the ratio because the zoom is in device pixels: a 1600 x 900 picture in an 800 x
    // 600 client at ratio 1 fits at min(0.5, 0.667) = 0.5.
    double fit = std::min(double(w) / image.Width(), double(h) / image.Height()) * Ratio();
    // Rounding down to a whole per mille keeps the fitted picture inside.
    fit = std::floor(fit * 1000) / 1000;
    return std::clamp(fit, kMinZoom, kMaxZoom);
}

} // namespace

void ZoomToFit() {
    const double fit = FitZoom();
    if (fit <= 0)
        return;
    // The picture is zoomed about its top-left corner and then scrolled there, so all of it shows.
    // The repaint also covers the case where SetZoomAbout returned early at an unchanged zoom.
    SetZoomAbout(fit, 0, 0);
    SetScrollPosition(0, 0);
    RepaintAll(false);
}

bool CanZoomToFit() {
    const double fit = FitZoom();
    // Offered only when fitting would change the zoom.
    return fit > 0 && fit != zoom;
}

void ZoomByWheel(int delta, int clientX, int clientY) {
    // Fractions of a notch are kept between calls. Each full notch is one zoom step about the
    // given point, so a fast turn of several notches takes several steps.
    static int rest = 0;
    rest += delta;
    while (rest >= platform::kWheelNotch) {
        rest -= platform::kWheelNotch;
        SetZoomAbout(NextStep(1), clientX, clientY);
    }
    while (rest <= -platform::kWheelNotch) {
        rest += platform::kWheelNotch;
        SetZoomAbout(NextStep(-1), clientX, clientY);
    }
}

void ZoomCommand(int command) {
    // The zoom commands are ignored without a picture or during a long operation.
    if (!CurrentImage().HasImage() || !NoLongOperation())
        return;
    switch (command) {
    case cmd::kZoomIn:
        ZoomIn();
        break;
    case cmd::kZoomOut:
        ZoomOut();
        break;
    case cmd::kZoomActual:
        ZoomActualSize();
        break;
    case cmd::kZoomFit:
        ZoomToFit();
        break;
    default:
        break;
    }
}

void FollowClientSize() {
    // Without a held zoom, without a picture, or in a minimised window, a client size change
    // places the window afresh.
    if (!zoomHeld || !CurrentImage().HasImage() || P().IsIconic(MainWindow())) {
        PlaceWindow();
        return;
    }
    // Ignored while a placement or a zoom is running.
    if (placing)
        return;
    placing = true;
    // The position is kept and only clamped again to the new range, so the view stays where it
    // was.
    const int x = scroll.posX, y = scroll.posY;
    FitScrollToClient(DisplayWidth(), DisplayHeight());
    const platform::WindowRect client = P().GetClientRect(MainWindow());
    scroll.pageX = std::max(1, client.Width() / 4);
    scroll.pageY = std::max(1, client.Height() / 4);
    SetScrollPosition(x, y);
    placing = false;
    // Repainted without erasing.
    P().InvalidateRect(MainWindow(), nullptr, false);
    if (toolbarFollow)
        toolbarFollow();
}

// Painting: the client's pixel surface, invalid regions and paint messages,
// scrolling of the pixels, device contexts, device-independent rows and
// the palettes of palette and 16-colour displays.
#include "platform/qt/qt_backend.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace platform::qt {

namespace {

// The 16 colours a 16-colour display can show.
constexpr QRgb kVga16[16] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

// Picks, among n colours given by index, the one nearest to (r, g, b) by squared RGB distance. A
// tie keeps the earlier index, and n of 0 gives black. For example, (200, 10, 10) against the 16
// colours costs 55²+10²+10² = 3225 to pure red and 72²+10²+10² = 5384 to the dark red, so pure red
// wins.
template <class Fn> QRgb Nearest(int r, int g, int b, int n, Fn colourAt) {
    long best = -1;
    QRgb result = qRgb(0, 0, 0);
    for (int i = 0; i < n; ++i) {
        QRgb c = colourAt(i);
        long dr = qRed(c) - r, dg = qGreen(c) - g, db = qBlue(c) - b;
        long d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < best) {
            best = d;
            result = c;
        }
    }
    return result;
}

} // namespace

// ---- Painting -------------------------------------------------------------------

void QtBackend::ClientResized(Win& win) {
    QSize size = win.client->size();
    // An empty client, or one whose size the surface already has, changes nothing and sends no
    // MsgSize.
    if (size.isEmpty() || size == win.surface.deviceIndependentSize().toSize())
        return;
    // What a new part of the client shows first: the class background, or
    // grey for a class without one.
    const std::uint32_t c = std::uint32_t(win.cls.background);
    // The background is packed as 0xRRGGBB, so 0x336699 gives red 0x33, green 0x66 and blue 0x99.
    // A negative value means the class has none.
    const QRgb background = win.cls.background >= 0 ? qRgb((c >> 16) & 255, (c >> 8) & 255, c & 255)
                                                    : qRgb(192, 192, 192);
    if (win.owned) {
        // A small popup gets a surface of the screen's own pixels, so that
        // what it draws stays sharp on a scaled display.
        const qreal ratio = win.top->devicePixelRatioF();
        // This branch does not use the growing store. Every resize makes a new image, fills it
        // whole and drops the old pixels.
        QImage surface(size * ratio, QImage::Format_RGB32);
        if (surface.isNull())
            return;
        surface.setDevicePixelRatio(ratio);
        surface.fill(QColor::fromRgb(background));
        win.surface = surface;
        win.invalid = QRegion(QRect(QPoint(0, 0), size));
        win.eraseInvalid = true;
        win.client->update();
        // A window already being destroyed gets its new surface but no MsgSize.
        if (!win.destroyed)
            SendMessage({win.id, MsgSize, std::uintptr_t(SizeRestored),
                         MakePointParam(size.width(), size.height())});
        return;
    }
    // The surface has the screen's own pixels (twice as many each way on a
    // 200 % screen), so that pictures can be drawn one pixel to one pixel.
    const qreal ratio = win.top->devicePixelRatioF() > 0 ? win.top->devicePixelRatioF() : 1;
    // Rounds up so the last partial pixel is covered: a client 101 wide at ratio 1.5 gets 152
    // device pixels.
    const QSize device(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    const QSize old = win.surface.deviceIndependentSize().toSize(); // empty before the first size
    // The pixels live in a store that only grows, so that the many size
    // changes of a window being laid out cost no allocation and no copy.
    if (device.width() > win.surfaceStore.width() || device.height() > win.surfaceStore.height()) {
        // The new store covers the needed size and the old store. Where a screen is known, it is
        // also at least as big as that screen in device pixels, capped at 8192 each way, so
        // growing later up to the screen's size needs no new allocation.
        QSize capacity = device.expandedTo(win.surfaceStore.size());
        if (QScreen* screen = win.top->screen())
            capacity = capacity.expandedTo((screen->size() * ratio).boundedTo(QSize(8192, 8192)));
        QImage store(capacity, QImage::Format_RGB32);
        if (store.isNull())
            return; // out of memory: keep the old surface
        // The old picture is carried into the new store. Its ratio is set to 1 so that drawImage
        // copies device pixel to device pixel instead of scaling by the ratio.
        if (!old.isEmpty()) {
            QPainter p(&store);
            QImage plain = win.surface; // copied in device pixels
            plain.setDevicePixelRatio(1);
            p.drawImage(0, 0, plain);
        }
        win.surfaceStore = store;
    }
    // The surface is a view on the store's memory with the store's stride, not a copy. Reassigning
    // surfaceStore must therefore always be followed by rebuilding this view.
    win.surface = QImage(win.surfaceStore.bits(), device.width(), device.height(),
                         win.surfaceStore.bytesPerLine(), QImage::Format_RGB32);
    win.surface.setDevicePixelRatio(ratio);
    // What the old size did not cover starts as the background.
    QRegion fresh(QRect(QPoint(0, 0), size));
    // Only what lies outside the old size is filled. Growing from 100×80 to 120×80 fills the strip
    // x = 100..119.
    fresh -= QRect(QPoint(0, 0), old);
    if (!fresh.isEmpty()) {
        QPainter p(&win.surface);
        for (const QRect& r : fresh)
            p.fillRect(r, QColor::fromRgb(background));
    }
    // The class asks for a full repaint on every size change.
    win.invalid = QRegion(QRect(QPoint(0, 0), size));
    win.eraseInvalid = true;
    win.client->update();
    if (win.destroyed || win.top->isMinimized())
        return;
    const QSize topSize = win.top->size();
    // A change of the top window's size that differs from the last one seen and from chosenSize is
    // taken as chosen from outside. It becomes the new chosenSize, and sizeHeld is forced on for
    // the length of the MsgSize call.
    const bool chosenElsewhere = topSize != win.lastTopSize && topSize != win.chosenSize;
    win.lastTopSize = topSize;
    if (chosenElsewhere)
        win.chosenSize = topSize;
    const bool held = win.sizeHeld;
    win.sizeHeld = held || chosenElsewhere;
    // The window procedure may destroy the window during SendMessage. `win` may then dangle, so
    // sizeHeld is restored only through a fresh Find.
    const WindowId id = win.id; // the procedure may destroy the window
    SendMessage({id, MsgSize,
                 std::uintptr_t(win.top->isMaximized() ? SizeMaximized : SizeRestored),
                 MakePointParam(size.width(), size.height())});
    if (Win* still = Find(id))
        still->sizeHeld = held;
}

// A null rect means the whole client; a given rect is clipped to the client first. The erase flag
// only accumulates, and nothing clears it until BeginPaint takes it.
void QtBackend::InvalidateRect(WindowId window, const WindowRect* rect, bool erase) {
    Win* w = Find(window);
    if (!w)
        return;
    QRect all(QPoint(0, 0), w->client->size());
    QRect r = rect ? ToQRect(*rect).intersected(all) : all;
    if (r.isEmpty())
        return;
    w->invalid += r;
    w->eraseInvalid = w->eraseInvalid || erase;
    w->client->update(r);
}

// Unlike InvalidateRect, the rect is not clipped to the client, and a null rect drops every
// pending invalid part.
void QtBackend::ValidateRect(WindowId window, const WindowRect* rect) {
    Win* w = Find(window);
    if (!w)
        return;
    if (rect)
        w->invalid -= ToQRect(*rect);
    else
        w->invalid = QRegion();
}

void QtBackend::UpdateWindow(WindowId window) {
    Win* w = Find(window);
    // Sends MsgPaint at once, but only when something is invalid and the window is not already
    // inside BeginPaint/EndPaint, which would otherwise paint again recursively.
    if (!w || w->invalid.isEmpty() || w->painting)
        return;
    SendMessage({window, MsgPaint, 0, 0});
}

void QtBackend::ScrollWindow(WindowId window, int dx, int dy) {
    Win* w = Find(window);
    if (!w || (dx == 0 && dy == 0))
        return;
    QImage& s = w->surface;
    const qreal ratio = s.devicePixelRatio();
    const QRect all(QPoint(0, 0), s.deviceIndependentSize().toSize());
    // A screen that scales by a fraction cannot move whole pixels: all of
    // it is painted again.
    if (ratio != std::floor(ratio) || std::abs(dx) >= all.width() || std::abs(dy) >= all.height()) {
        // Covers both cases in which pixels cannot be moved: a fractional scale, or a scroll at
        // least as large as the client, where nothing stays visible.
        InvalidateRect(window, nullptr, true);
        return;
    }
    const int width = s.width(), height = s.height();
    const int logicalDx = dx, logicalDy = dy;
    // The ratio is whole here, so the device offset is exact: 5 logical pixels at 200 % move 10
    // device pixels.
    dx = int(dx * ratio);
    dy = int(dy * ratio);
    // Move the pixels that stay visible.
    const int bpl = int(s.bytesPerLine());
    std::vector<uchar> line(std::size_t(bpl), 0);
    // Each row goes through `line` because the source and target ranges of the same row overlap
    // when dy is 0, and memcpy must not be given overlapping ranges.
    auto moveRow = [&](int from, int to) {
        const uchar* src = s.constScanLine(from);
        uchar* dst = s.scanLine(to);
        int cols = width - std::abs(dx);
        int sx = dx >= 0 ? 0 : -dx, tx = dx >= 0 ? dx : 0;
        std::memcpy(line.data(), src + sx * 4, std::size_t(cols) * 4);
        std::memcpy(dst + tx * 4, line.data(), std::size_t(cols) * 4);
    };
    // Rows are moved in an order that reads each source row before it is overwritten. For dy = 10
    // and 100 rows, rows 99 down to 10 take rows 89 down to 0.
    if (dy > 0) {
        for (int y = height - 1; y >= dy; --y)
            moveRow(y - dy, y);
    } else {
        for (int y = 0; y < height + dy; ++y)
            moveRow(y - dy, y);
    }
    // Pending invalid parts move with the pixels; the uncovered strips join them.
    w->invalid.translate(logicalDx, logicalDy);
    w->invalid &= all;
    QRegion uncovered(all);
    // What the shifted client no longer covers is uncovered. For dy = 10 that is the top strip y =
    // 0..9.
    uncovered -= all.translated(logicalDx, logicalDy);
    w->invalid += uncovered;
    w->client->update();
}

Dc* QtBackend::FindDc(DeviceContext dc) {
    auto it = dcs_.find(dc);
    return it == dcs_.end() ? nullptr : it->second.get();
}

QImage* QtBackend::SurfaceOf(const Dc& dc) {
    // A DC with its own surface (an icon) draws there; any other draws on its window's surface. A
    // null image gives nullptr, and the drawing calls then do nothing.
    if (dc.surface)
        return dc.surface->isNull() ? nullptr : dc.surface;
    Win* w = Find(dc.window);
    return w && !w->surface.isNull() ? &w->surface : nullptr;
}

DeviceContext QtBackend::BeginPaint(WindowId window, PaintInfo& info) {
    Win* w = Find(window);
    info = PaintInfo{};
    if (!w)
        return 0;
    auto dc = std::make_unique<Dc>();
    dc->window = window;
    // The paint DC's clip, and so what ResetClip returns to, is the invalid region as it was when
    // painting began.
    dc->baseClip = w->invalid & QRect(QPoint(0, 0), w->surface.size());
    dc->clip = dc->baseClip;
    DeviceContext id = nextDc_++;
    dcs_[id] = std::move(dc);
    info.dc = id;
    info.rcPaint = FromQRect(w->invalid.boundingRect());
    info.erase = w->eraseInvalid;
    // The invalid region is cleared before the erase message. Anything invalidated while painting
    // therefore waits for the next paint instead of being lost.
    w->invalid = QRegion();
    w->eraseInvalid = false;
    w->painting = true;
    // If erasing was asked for and no procedure handled MsgEraseBackground (it returned 0),
    // info.erase stays true so the paint code erases itself; otherwise it is false.
    if (info.erase && !SendMessage({window, MsgEraseBackground, std::uintptr_t(id), 0}))
        info.erase = true;
    else
        info.erase = false;
    return id;
}

void QtBackend::EndPaint(WindowId window, const PaintInfo& info) {
    dcs_.erase(info.dc);
    if (Win* w = Find(window)) {
        w->painting = false;
        // Clears `painting`, so UpdateWindow works again, and shows the pixels painted inside the
        // paint rectangle.
        w->client->update(ToQRect(info.rcPaint));
    }
}

DeviceContext QtBackend::GetDC(WindowId window) {
    Win* w = Find(window);
    if (!w)
        return 0;
    auto dc = std::make_unique<Dc>();
    dc->window = window;
    // A DC from GetDC may draw on the whole surface, not just the invalid part. ReleaseDC
    // therefore shows the whole client again.
    dc->baseClip = QRegion(QRect(QPoint(0, 0), w->surface.size()));
    dc->clip = dc->baseClip;
    DeviceContext id = nextDc_++;
    dcs_[id] = std::move(dc);
    return id;
}

void QtBackend::ReleaseDC(WindowId window, DeviceContext dc) {
    dcs_.erase(dc);
    if (Win* w = Find(window))
        w->client->update();
}

QRgb QtBackend::MapColor(const Dc& dc, int r, int g, int b) const {
    // A 16-colour display gets the nearest of the 16 fixed colours. A palette display gets the
    // nearest realized entry, or the 16 colours while none is realized. A true-colour display gets
    // the colour unchanged.
    if (displayBits_ == 4)
        return Nearest(r, g, b, 16, [](int i) { return kVga16[i]; });
    if (displayPalette_) {
        if (systemPalette_.empty())
            return Nearest(r, g, b, 16, [](int i) { return kVga16[i]; });
        return Nearest(r, g, b, int(systemPalette_.size()), [this](int i) {
            const PaletteEntry& e = systemPalette_[std::size_t(i)];
            return qRgb(e.red, e.green, e.blue);
        });
    }
    return qRgb(r, g, b);
}

void QtBackend::FillRect(DeviceContext id, const WindowRect& rect, std::uint32_t c) {
    Dc* dc = FindDc(id);
    QImage* s = dc ? SurfaceOf(*dc) : nullptr;
    if (!s || rect.Empty())
        return;
    QPainter p(s);
    p.setClipRegion(dc->clip);
    // `c` is 0xRRGGBB, split into its three bytes before mapping.
    p.fillRect(ToQRect(rect), QColor(MapColor(*dc, (c >> 16) & 255, (c >> 8) & 255, c & 255)));
}

void QtBackend::Polyline(DeviceContext id, const int* xy, int count, std::uint32_t c,
                         bool xorMode) {
    Dc* dc = FindDc(id);
    QImage* s = dc ? SurfaceOf(*dc) : nullptr;
    if (!s || !xy || count < 2)
        return;
    QPainter p(s);
    p.setClipRegion(dc->clip);
    if (xorMode)
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // A pen of width 0 draws lines one pixel wide whatever the painter's scale. In XOR mode,
    // drawing the same line twice restores the pixels.
    p.setPen(QPen(QColor(MapColor(*dc, (c >> 16) & 255, (c >> 8) & 255, c & 255)), 0));
    QPolygon polygon;
    for (int i = 0; i < count; ++i)
        polygon << QPoint(xy[2 * i], xy[2 * i + 1]);
    p.drawPolyline(polygon);
}

void QtBackend::FillRectPattern(DeviceContext id, const WindowRect& rect,
                                const std::uint32_t* pattern) {
    Dc* dc = FindDc(id);
    QImage* s = dc ? SurfaceOf(*dc) : nullptr;
    if (!s || !pattern || rect.Empty())
        return;
    QImage tile(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The pattern is 64 colours, row by row, eight per row.
            std::uint32_t c = pattern[y * 8 + x];
            tile.setPixel(x, y, MapColor(*dc, (c >> 16) & 255, (c >> 8) & 255, c & 255));
        }
    QPainter p(s);
    p.setClipRegion(dc->clip);
    p.setBrushOrigin(0, 0); // the pattern lies on the client's grid
    p.fillRect(ToQRect(rect), QBrush(tile));
}

void QtBackend::SetCapture(WindowId window) {
    if (Win* w = Find(window))
        w->client->grabMouse();
}

void QtBackend::ReleaseCapture() {
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
}

bool QtBackend::GetCursorClientPos(WindowId window, int& x, int& y) {
    // The outputs are zeroed first, so a failed lookup leaves 0, 0.
    x = y = 0;
    Win* w = Find(window);
    if (!w)
        return false;
    QPoint p = w->client->mapFromGlobal(QCursor::pos());
    x = p.x();
    y = p.y();
    return true;
}

void QtBackend::IntersectClipRect(DeviceContext id, const WindowRect& rect) {
    if (Dc* dc = FindDc(id))
        dc->clip &= ToQRect(rect);
}

void QtBackend::ExcludeClipRect(DeviceContext id, const WindowRect& rect) {
    if (Dc* dc = FindDc(id))
        dc->clip -= ToQRect(rect);
}

void QtBackend::ResetClip(DeviceContext id) {
    if (Dc* dc = FindDc(id))
        dc->clip = dc->baseClip;
}

int QtBackend::DrawDibRows(DeviceContext id, int x, int y, int width, int srcX,
                           const DibRows& rows) {
    Dc* dc = FindDc(id);
    QImage* s = dc ? SurfaceOf(*dc) : nullptr;
    // Every surface is 32-bit RGB (windows, icons, owner-drawn controls).
    if (!s || s->format() != QImage::Format_RGB32 || !rows.bits || rows.lines <= 0 ||
        width <= 0 || srcX < 0 || srcX > rows.width - width ||
        (rows.bitCount != 8 && rows.bitCount != 24))
        return 0;
    if (bandLimit > 0 && long(width) * rows.lines > bandLimit)
        return 0; // a driver that refuses large bands
    if (const qreal ratio = s->devicePixelRatio(); ratio != 1) {
        // A scaled screen: each pixel of the rows covers ratio x ratio of
        // the surface's, as it would on a screen that does not scale.
        DibPlacement at;
        at.scale = ratio;
        // On a scaled surface the picture's origin is given in device pixels. At ratio 2 with srcX
        // 0 and x 10, it lies at -20.
        at.originX = (srcX - x) * ratio;
        at.originY = -y * ratio;
        return DrawDibScaled(id, WindowRect{x, y, x + width, y + rows.lines}, rows, at)
                   ? rows.lines
                   : 0;
    }
    // A true-colour display shows the colours as they are.
    const bool plain = !displayPalette_ && displayBits_ != 4;
    // The cache is kept for this call only, so a colour repeated across a 24-bit band costs one
    // nearest-colour search.
    std::unordered_map<std::uint32_t, QRgb> cache;
    auto mapped = [&](int r, int g, int b) {
        if (plain)
            return qRgb(r, g, b);
        std::uint32_t key = std::uint32_t(r << 16 | g << 8 | b);
        auto it = cache.find(key);
        if (it != cache.end())
            return it->second;
        return cache[key] = MapColor(*dc, r, g, b);
    };
    QRgb table[256];
    for (int i = 0; i < 256; ++i) {
        if (rows.bitCount != 8) {
            table[i] = 0;
        } else if (rows.paletteRelative) {
            // The index picks the entry of the selected palette itself.
            if (dc->hasPalette && i < int(dc->palette.size())) {
                const PaletteEntry& e = dc->palette[std::size_t(i)];
                table[i] = qRgb(e.red, e.green, e.blue);
            } else {
                table[i] = qRgb(0, 0, 0);
            }
        } else if (rows.colorTable && i < rows.numColors) {
            // Colour table entries are four bytes in blue, green, red order. Indices at or past
            // numColors give black.
            const std::uint8_t* q = rows.colorTable + i * 4;
            table[i] = mapped(q[2], q[1], q[0]);
        } else {
            table[i] = qRgb(0, 0, 0);
        }
    }
    // The rows are converted straight into the surface, inside the clip.
    const QRegion visible =
        dc->clip & QRect(x, y, width, rows.lines) & QRect(QPoint(0, 0), s->size());
    for (const QRect& part : visible) {
        const int from = srcX + (part.left() - x), count = part.width();
        for (int yy = part.top(); yy <= part.bottom(); ++yy) {
            const int r = yy - y; // band row, 0 at the top
            // Rows are stored bottom-up. With 16 lines, band row 0 is stored row 15.
            const std::uint8_t* src = rows.bits + std::size_t(rows.lines - 1 - r) * rows.rowBytes;
            auto* dst = reinterpret_cast<QRgb*>(s->scanLine(yy)) + part.left();
            if (rows.bitCount == 8) {
                for (int i = 0; i < count; ++i)
                    dst[i] = table[src[from + i]];
            } else if (plain) {
                const std::uint8_t* p = src + std::size_t(from) * 3;
                for (int i = 0; i < count; ++i, p += 3)
                    dst[i] = 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            } else {
                const std::uint8_t* p = src + std::size_t(from) * 3;
                for (int i = 0; i < count; ++i, p += 3)
                    dst[i] = mapped(p[2], p[1], p[0]);
            }
        }
    }
    if (onDrawDib)
        onDrawDib(dc->window, WindowRect{x, y, x + width, y + rows.lines});
    return rows.lines;
}

DeviceContext QtBackend::BeginIconPaint(WindowId window, int& width, int& height) {
    width = height = 0;
    Win* w = Find(window);
    if (!w)
        return 0;
    constexpr int kIconSize = 64;
    // Each icon paint starts from a fresh black 64×64 image. EndIconPaint turns it into the
    // window's icon after the DC is deleted.
    w->icon = QImage(kIconSize, kIconSize, QImage::Format_RGB32);
    w->icon.fill(Qt::black);
    width = height = kIconSize;
    return CreateSurfaceDc(window, &w->icon);
}

void QtBackend::EndIconPaint(WindowId window, DeviceContext dc) {
    DeleteDc(dc);
    if (Win* w = Find(window); w && !w->icon.isNull())
        w->top->setWindowIcon(QIcon(QPixmap::fromImage(w->icon)));
}

void QtBackend::ResetIcon(WindowId window) {
    if (Win* w = Find(window)) {
        w->icon = QImage();
        // Back to the program's own icon (an empty one would show none).
        w->top->setWindowIcon(QGuiApplication::windowIcon());
    }
}

void QtBackend::SelectPalette(DeviceContext id, const PaletteEntry* entries, int count, bool) {
    Dc* dc = FindDc(id);
    if (!dc)
        return;
    // A negative count selects an empty palette. The last argument is ignored.
    dc->palette.assign(entries, entries + std::max(0, count));
    dc->hasPalette = entries && count > 0;
}

int QtBackend::RealizePalette(DeviceContext id) {
    Dc* dc = FindDc(id);
    // Only a palette display keeps a system palette, and only a DC with a palette can realize one.
    if (!dc || !displayPalette_ || !dc->hasPalette)
        return 0;
    // The system palette is widened to 256 entries. The selected palette fills it from index 0,
    // and entries past 256 are dropped.
    if (systemPalette_.size() < 256)
        systemPalette_.resize(256);
    int changed = 0;
    for (std::size_t i = 0; i < dc->palette.size() && i < 256; ++i) {
        const PaletteEntry& a = dc->palette[i];
        PaletteEntry& b = systemPalette_[i];
        // Only the colour bytes are compared. The result counts entries that changed, so realizing
        // the same palette twice gives 0 the second time.
        if (a.red != b.red || a.green != b.green || a.blue != b.blue) {
            b = a;
            ++changed;
        }
    }
    return changed;
}

} // namespace platform::qt

// Pictures drawn at any scale straight into a window's surface, one
// surface pixel at a time in the screen's own pixels: nearest picture pixel
// when enlarging (sharp), the 2 x 2 pixels around the middle of what a
// device pixel covers averaged when a true-colour picture is reduced.
#include "platform/qt/qt_backend.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace platform::qt {

namespace {

// A reduced picture's device pixel averages the 2 x 2 picture pixels
// around the middle of what it covers: all of them down to 50 %, and below
// that enough to take the flicker out of fine patterns while a full screen
// still repaints at once.
constexpr int kTaps = 2;

// Parts of at least this many samples are drawn by two threads.
constexpr long kThreadedPixels = 400000;

// One row of averaged pixels: T x T samples each, from the rows `lines`
// at the byte offsets `cols` (T a pixel, the first -1 outside the picture).
template <int T>
void AveragedRow(const std::uint8_t* const* lines, const int* cols, QRgb* dst, int from, int to) {
    constexpr std::uint32_t n = T * T;
    constexpr std::uint32_t mul = (65536u + n / 2) / n;
    for (int x = from; x < to; ++x, cols += T) {
        if (cols[0] < 0)
            continue;
        std::uint32_t b = 0, g = 0, r = 0;
        for (int ty = 0; ty < T; ++ty) {
            const std::uint8_t* src = lines[ty];
            for (int tx = 0; tx < T; ++tx) {
                const std::uint8_t* p = src + cols[tx];
                b += p[0];
                g += p[1];
                r += p[2];
            }
        }
        r = std::min<std::uint32_t>(255, (r * mul + 32768) >> 16);
        g = std::min<std::uint32_t>(255, (g * mul + 32768) >> 16);
        b = std::min<std::uint32_t>(255, (b * mul + 32768) >> 16);
        dst[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

// The picture column (or row) under the centre of device pixel `d`.
inline int Nearest(int d, double origin, double scale) {
    return int(std::floor((d + 0.5 + origin) / scale));
}

} // namespace

double QtBackend::DevicePixelRatio(WindowId window) {
    Win* w = Find(window);
    if (!w)
        return 1;
    return w->surface.isNull() ? w->top->devicePixelRatioF() : w->surface.devicePixelRatio();
}

bool QtBackend::DrawDibScaled(DeviceContext id, const WindowRect& rect, const DibRows& rows,
                              const DibPlacement& at) {
    Dc* dc = FindDc(id);
    QImage* s = dc ? SurfaceOf(*dc) : nullptr;
    if (!s || s->format() != QImage::Format_RGB32 || !rows.bits || rows.lines <= 0 ||
        rows.width <= 0 || !(at.scale > 0) || (rows.bitCount != 8 && rows.bitCount != 24))
        return false;
    if (bandLimit > 0 && long(rect.Width()) * rect.Height() > bandLimit)
        return false; // a driver that refuses large bands
    const double ratio = s->devicePixelRatio();
    const bool plain = !displayPalette_ && displayBits_ != 4;
    QRgb table[256];
    for (int i = 0; i < 256; ++i) {
        table[i] = qRgb(0, 0, 0);
        if (rows.bitCount != 8)
            continue;
        if (rows.paletteRelative) {
            if (dc->hasPalette && i < int(dc->palette.size())) {
                const PaletteEntry& e = dc->palette[std::size_t(i)];
                table[i] = qRgb(e.red, e.green, e.blue);
            }
        } else if (rows.colorTable && i < rows.numColors) {
            const std::uint8_t* q = rows.colorTable + i * 4;
            table[i] = MapColor(*dc, q[2], q[1], q[0]);
        }
    }
    const bool smooth = at.smooth && at.scale < 1 && rows.bitCount == 24 && plain;
    const int taps = smooth ? kTaps : 1;
    auto rowPtr = [&](int py) {
        return rows.bits + std::size_t(rows.lines - 1 - py) * rows.rowBytes;
    };

    const QRegion visible = dc->clip & ToQRect(rect) & QRect(QPoint(0, 0), s->deviceIndependentSize().toSize());
    std::vector<int> cols;
    // Detached once here: the threads below only write their own rows.
    std::uint8_t* const surfaceBits = s->bits();
    const qsizetype surfaceStride = s->bytesPerLine();
    for (const QRect& part : visible) {
        // The device pixels of this part of the client.
        const int dl = int(std::lround(part.left() * ratio));
        const int dt = int(std::lround(part.top() * ratio));
        const int dr = std::min(s->width(), int(std::lround((part.right() + 1) * ratio)));
        const int db = std::min(s->height(), int(std::lround((part.bottom() + 1) * ratio)));
        if (dr <= dl || db <= dt)
            continue;
        // Columns: the picture column of each tap, -1 outside the picture.
        cols.assign(std::size_t(dr - dl) * std::size_t(taps), -1);
        for (int d = dl; d < dr; ++d) {
            int* c = cols.data() + std::size_t(d - dl) * std::size_t(taps);
            if (taps == 1) {
                const int px = Nearest(d, at.originX, at.scale);
                c[0] = px >= 0 && px < rows.width ? px : -1;
                continue;
            }
            const int centre = Nearest(d, at.originX, at.scale);
            if (centre < 0 || centre >= rows.width)
                continue;
            const int first = int(std::floor((d + 0.5 + at.originX) / at.scale - 0.5));
            for (int t = 0; t < taps; ++t)
                c[t] = std::clamp(first + t, 0, rows.width - 1);
        }
        auto nearestRow = [&](const std::uint8_t* src, QRgb* dst) {
            const int* c = cols.data();
            if (rows.bitCount == 8) {
                for (int x = dl; x < dr; ++x, ++c)
                    if (*c >= 0)
                        dst[x] = table[src[*c]];
            } else if (plain) {
                for (int x = dl; x < dr; ++x, ++c)
                    if (*c >= 0) {
                        const std::uint8_t* p = src + *c;
                        dst[x] = 0xFF000000u | std::uint32_t(p[2]) << 16 |
                                 std::uint32_t(p[1]) << 8 | p[0];
                    }
            } else {
                for (int x = dl; x < dr; ++x, ++c)
                    if (*c >= 0) {
                        const std::uint8_t* p = src + *c;
                        dst[x] = MapColor(*dc, p[2], p[1], p[0]);
                    }
            }
        };
        // Byte offsets of the taps in a row.
        if (rows.bitCount == 24)
            for (int& c : cols)
                if (c >= 0)
                    c *= 3;
        auto drawRows = [&](int from, int to) {
            std::vector<const std::uint8_t*> lines(std::size_t(taps), nullptr);
            for (int d = from; d < to; ++d) {
                const int py = Nearest(d, at.originY, at.scale);
                if (py < 0 || py >= rows.lines)
                    continue;
                auto* dst = reinterpret_cast<QRgb*>(surfaceBits + surfaceStride * d);
                if (taps == 1) {
                    nearestRow(rowPtr(py), dst);
                    continue;
                }
                const int first = int(std::floor((d + 0.5 + at.originY) / at.scale - 0.5));
                for (int t = 0; t < taps; ++t)
                    lines[std::size_t(t)] = rowPtr(std::clamp(first + t, 0, rows.lines - 1));
                AveragedRow<kTaps>(lines.data(), cols.data(), dst, dl, dr);
            }
        };
        // Large parts are shared with a second thread.
        const long pixels = long(dr - dl) * (db - dt) * taps * taps;
        if (pixels >= kThreadedPixels && db - dt >= 2) {
            const int middle = dt + (db - dt) / 2;
            std::thread other(drawRows, middle, db);
            drawRows(dt, middle);
            other.join();
        } else {
            drawRows(dt, db);
        }
    }
    if (onDrawDib)
        onDrawDib(dc->window, rect);
    return true;
}

} // namespace platform::qt

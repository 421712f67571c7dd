// Pictures drawn at any scale straight into a window's surface, one
// surface pixel at a time in the screen's own pixels: nearest picture pixel
// when enlarging (sharp), an average of the covered pixels when a
// true-colour picture is reduced.
#include "platform/qt/qt_backend.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::qt {

namespace {

// Reduced pictures average at most this many samples a side in each
// device pixel: enough to take the moiré out of photographs at a quarter
// of their size and fast enough to repaint a full screen at once.
constexpr int kMaxTaps = 3;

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
    const int taps = smooth ? std::min(kMaxTaps, int(std::ceil(1 / at.scale))) : 1;
    auto rowPtr = [&](int py) {
        return rows.bits + std::size_t(rows.lines - 1 - py) * rows.rowBytes;
    };

    const QRegion visible = dc->clip & ToQRect(rect) & QRect(QPoint(0, 0), s->deviceIndependentSize().toSize());
    std::vector<int> cols;
    std::vector<const std::uint8_t*> lines(std::size_t(taps), nullptr);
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
            for (int t = 0; t < taps; ++t) {
                const double x = (d + (t + 0.5) / taps + at.originX) / at.scale;
                c[t] = std::clamp(int(std::floor(x)), 0, rows.width - 1);
            }
        }
        for (int d = dt; d < db; ++d) {
            const int py = Nearest(d, at.originY, at.scale);
            if (py < 0 || py >= rows.lines)
                continue;
            auto* dst = reinterpret_cast<QRgb*>(s->scanLine(d));
            const int* c = cols.data();
            if (taps == 1) {
                const std::uint8_t* src = rowPtr(py);
                if (rows.bitCount == 8) {
                    for (int x = dl; x < dr; ++x, ++c)
                        if (*c >= 0)
                            dst[x] = table[src[*c]];
                } else if (plain) {
                    for (int x = dl; x < dr; ++x, ++c)
                        if (*c >= 0) {
                            const std::uint8_t* p = src + std::size_t(*c) * 3;
                            dst[x] = 0xFF000000u | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[1]) << 8 | p[0];
                        }
                } else {
                    for (int x = dl; x < dr; ++x, ++c)
                        if (*c >= 0) {
                            const std::uint8_t* p = src + std::size_t(*c) * 3;
                            dst[x] = MapColor(*dc, p[2], p[1], p[0]);
                        }
                }
                continue;
            }
            for (int t = 0; t < taps; ++t) {
                const double y = (d + (t + 0.5) / taps + at.originY) / at.scale;
                lines[std::size_t(t)] = rowPtr(std::clamp(int(std::floor(y)), 0, rows.lines - 1));
            }
            const int n = taps * taps;
            const std::uint32_t mul = (65536u + std::uint32_t(n) / 2) / std::uint32_t(n);
            for (int x = dl; x < dr; ++x, c += taps) {
                if (c[0] < 0)
                    continue;
                std::uint32_t b = 0, g = 0, r = 0;
                for (int ty = 0; ty < taps; ++ty) {
                    const std::uint8_t* src = lines[std::size_t(ty)];
                    for (int tx = 0; tx < taps; ++tx) {
                        const std::uint8_t* p = src + std::size_t(c[tx]) * 3;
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
    }
    if (onDrawDib)
        onDrawDib(dc->window, rect);
    return true;
}

} // namespace platform::qt

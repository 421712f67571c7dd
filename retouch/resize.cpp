#include "retouch/resize.h"

#include "retouch/quantize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The destination columns inside the picture, and the source column each
// takes.
struct ColumnMap {
    long from = 0, to = 0; // destination columns from..to-1 (picture co-ordinates)
    std::vector<long> source;
};

ColumnMap MapColumns(long dstLeft, long dw, long sw, long dstWidth) {
    ColumnMap m;
    m.from = std::max(0L, dstLeft);
    m.to = std::min(dstWidth, dstLeft + dw);
    for (long x = m.from; x < m.to; ++x)
        m.source.push_back(long((long long)(x - dstLeft) * sw / dw));
    return m;
}

void StretchNearest(DIBImage& dst, int dstLeft, int dstBottom, long dw, long dh, DIBImage& src) {
    const long sw = src.Width(), sh = src.Height();
    const bool srcTrue = src.IsTrueColor(), dstTrue = dst.IsTrueColor();
    const RgbQuad* srcTable = src.ColorTablePtr();

    // Palette to palette: each source entry's nearest destination entry
    // (the identity when both tables are the same).
    std::uint8_t translate[256] = {};
    if (!srcTrue && !dstTrue) {
        const int n = src.GetNumColors();
        const bool same = n == dst.GetNumColors() &&
                          std::memcmp(srcTable, dst.ColorTablePtr(), std::size_t(n) * 4) == 0;
        std::unique_ptr<LogicalPalette> dstPalette = same ? nullptr : dst.CreateHPalette();
        for (int i = 0; i < 256; ++i)
            translate[i] = std::uint8_t(
                same || !dstPalette || i >= n
                    ? (i < n ? i : 0)
                    : dstPalette->NearestIndex(
                          MakeColor(srcTable[i].red, srcTable[i].green, srcTable[i].blue)));
    }
    // True colour into a palette: the quantizer's cached nearest colours.
    if (srcTrue && !dstTrue)
        SetColorMap(dst.ColorTablePtr(), dst.GetNumColors());

    const ColumnMap cols = MapColumns(dstLeft, dw, sw, dst.Width());
    const std::size_t dstPixel = dstTrue ? 3 : 1;
    const std::size_t rowLength = std::size_t(cols.to - cols.from) * dstPixel;
    long lastSrcY = -1;
    const std::uint8_t* lastRow = nullptr;
    for (long k = 0; k < dh; ++k) {
        // Row k counted from the bottom of the rectangle and of the source.
        const long dstY = long(dstBottom) - k;
        if (dstY < 0 || dstY >= dst.Height() || cols.from >= cols.to)
            continue;
        const long srcY = sh - 1 - long((long long)k * sh / dh);
        std::uint8_t* d = dst.RowPtr(int(dstY)) + std::size_t(cols.from) * dstPixel;
        // Enlarging repeats rows: copy the one just made.
        if (srcY == lastSrcY && lastRow) {
            std::memmove(d, lastRow, rowLength);
            continue;
        }
        const std::uint8_t* s = src.RowPtr(int(srcY));
        const long n = cols.to - cols.from;
        const long* sx = cols.source.data();
        if (dstTrue && srcTrue) {
            for (long j = 0; j < n; ++j, d += 3) {
                const std::uint8_t* p = s + 3 * sx[j];
                d[0] = p[0], d[1] = p[1], d[2] = p[2];
            }
        } else if (dstTrue) {
            for (long j = 0; j < n; ++j, d += 3) {
                const RgbQuad& c = srcTable[s[sx[j]]];
                d[0] = c.blue, d[1] = c.green, d[2] = c.red;
            }
        } else if (!srcTrue) {
            for (long j = 0; j < n; ++j)
                d[j] = translate[s[sx[j]]];
        } else {
            for (long j = 0; j < n; ++j) {
                const std::uint8_t* p = s + 3 * sx[j];
                d[j] = std::uint8_t(NearestColorIndex(p[2], p[1], p[0]));
            }
        }
        lastSrcY = srcY;
        lastRow = dst.RowPtr(int(dstY)) + std::size_t(cols.from) * dstPixel;
    }
}

// ---- Smooth scaling ----------------------------------------------------------

// Weights are in 1/32768; the weights of one new pixel add up to 32768.
// Across, a sum of weight times byte fits 23 bits; down, weight times a
// 16-bit value fits 31 bits, so a whole column of them fits 32.
constexpr int kWeightBits = 15;
constexpr int kWeightOne = 1 << kWeightBits;

// For every new pixel along one axis: the first source pixel and the
// weights of the source pixels from there on.
struct Taps {
    std::vector<int> first, count, offset;
    std::vector<std::uint16_t> weight;
};

void AddPixel(Taps& t, int first, std::vector<double>& w) {
    // Drop vanishing edges.
    while (w.size() > 1 && w.back() < 1e-9)
        w.pop_back();
    std::size_t skip = 0;
    while (skip + 1 < w.size() && w[skip] < 1e-9)
        ++skip;
    double total = 0;
    for (std::size_t i = skip; i < w.size(); ++i)
        total += w[i];
    t.first.push_back(first + int(skip));
    t.offset.push_back(int(t.weight.size()));
    // Each weight is the step of the rounded running coverage: the weights
    // add up to exactly one whatever their number, and the running sum is
    // never more than half a unit from the true one.
    double covered = 0;
    int rounded = 0;
    for (std::size_t i = skip; i < w.size(); ++i) {
        covered += w[i];
        const int upTo = i + 1 == w.size()
                             ? kWeightOne
                             : std::min(kWeightOne, int(covered / total * kWeightOne + 0.5));
        t.weight.push_back(std::uint16_t(upTo - rounded));
        rounded = upTo;
    }
    const int n = int(w.size() - skip);
    t.count.push_back(n);
}

// Shrinking: each new pixel covers size/newSize source pixels and takes
// each by the part of it that it covers. Growing (or keeping the size):
// linear interpolation between the two source pixels around the new
// pixel's centre.
Taps MakeTaps(long size, long newSize) {
    Taps t;
    std::vector<double> w;
    for (long j = 0; j < newSize; ++j) {
        w.clear();
        if (newSize < size) {
            const double a = double(j) * double(size) / double(newSize);
            const double b = double(j + 1) * double(size) / double(newSize);
            const long first = long(a), last = std::min(size - 1, long(std::ceil(b)) - 1);
            for (long i = first; i <= last; ++i)
                w.push_back(std::min(b, double(i + 1)) - std::max(a, double(i)));
            AddPixel(t, int(first), w);
        } else {
            double x = (double(j) + 0.5) * double(size) / double(newSize) - 0.5;
            x = std::clamp(x, 0.0, double(size - 1));
            const long i = std::min(long(x), size - 1);
            const double f = x - double(i);
            w.push_back(1.0 - f);
            if (i + 1 < size)
                w.push_back(f);
            AddPixel(t, int(i), w);
        }
    }
    return t;
}

// One source row scaled across: three 16-bit values a new pixel (each
// channel times 256, rounded).
void ScaleRow(const std::uint8_t* s, const Taps& t, long from, long to, std::uint16_t* out) {
    constexpr int shift = kWeightBits - 8;
    constexpr std::uint32_t half = 1u << (shift - 1);
    const int* first = t.first.data();
    const int* count = t.count.data();
    const int* offset = t.offset.data();
    const std::uint16_t* weight = t.weight.data();
    for (long j = from; j < to; ++j, out += 3) {
        const std::uint8_t* p = s + 3 * std::size_t(first[j]);
        const std::uint16_t* w = weight + offset[j];
        const int n = count[j];
        std::uint32_t b, g, r;
        if (n == 2) {
            // Halving, and every pixel made by enlarging.
            const std::uint32_t w0 = w[0], w1 = w[1];
            b = w0 * p[0] + w1 * p[3];
            g = w0 * p[1] + w1 * p[4];
            r = w0 * p[2] + w1 * p[5];
        } else {
            b = g = r = 0;
            for (int i = 0; i < n; ++i, p += 3) {
                b += std::uint32_t(w[i]) * p[0];
                g += std::uint32_t(w[i]) * p[1];
                r += std::uint32_t(w[i]) * p[2];
            }
        }
        out[0] = std::uint16_t((b + half) >> shift), out[1] = std::uint16_t((g + half) >> shift);
        out[2] = std::uint16_t((r + half) >> shift);
    }
}

// Both pictures true colour. Source rows are scaled across once each and
// added into the new row they belong to as they come; a source row that two
// new rows share (the one on their border, or the pair a row between them is
// interpolated from) is kept in a ring of two, so no more than two scaled
// rows are held whatever the ratio.
bool StretchSmooth(DIBImage& dst, int dstLeft, int dstTop, long dw, long dh, DIBImage& src) {
    const long sw = src.Width(), sh = src.Height();
    const Taps across = MakeTaps(sw, dw), down = MakeTaps(sh, dh);
    const long from = std::max(0L, -long(dstLeft));
    const long to = std::min(dw, long(dst.Width()) - dstLeft);
    if (from >= to)
        return true;
    const std::size_t rowValues = std::size_t(to - from) * 3;
    std::vector<std::uint16_t> ring(rowValues * 2);
    long ringRow[2] = {-1, -1};
    auto scaled = [&](long sy) {
        const std::size_t slot = std::size_t(sy & 1);
        std::uint16_t* r = ring.data() + slot * rowValues;
        if (ringRow[slot] != sy) {
            ScaleRow(src.RowPtr(int(sy)), across, from, to, r);
            ringRow[slot] = sy;
        }
        return static_cast<const std::uint16_t*>(r);
    };
    std::vector<std::uint32_t> sum(rowValues);
    constexpr int shift = kWeightBits + 8;
    constexpr std::uint32_t half = 1u << (shift - 1);
    for (long k = 0; k < dh; ++k) {
        const long y = long(dstTop) + k;
        if (y < 0 || y >= dst.Height())
            continue;
        const int n = down.count[std::size_t(k)];
        const long first = down.first[std::size_t(k)];
        const std::uint16_t* w = down.weight.data() + down.offset[std::size_t(k)];
        std::uint8_t* d = dst.RowPtr(int(y)) + 3 * std::size_t(dstLeft + from);
        if (n == 1) {
            const std::uint16_t* r = scaled(first);
            for (std::size_t v = 0; v < rowValues; ++v)
                d[v] = std::uint8_t((r[v] + 128u) >> 8);
            continue;
        }
        std::uint32_t* s = sum.data();
        const std::uint16_t* r = scaled(first);
        std::uint32_t wi = w[0];
        for (std::size_t v = 0; v < rowValues; ++v)
            s[v] = wi * r[v];
        for (int i = 1; i + 1 < n; ++i) {
            r = scaled(first + i);
            wi = w[i];
            for (std::size_t v = 0; v < rowValues; ++v)
                s[v] += wi * r[v];
        }
        r = scaled(first + n - 1);
        wi = w[n - 1];
        for (std::size_t v = 0; v < rowValues; ++v)
            d[v] = std::uint8_t((s[v] + wi * r[v] + half) >> shift);
    }
    return true;
}

} // namespace

bool StretchRectFrom(DIBImage& dst, int dstLeft, int dstTop, int dstRight, int dstBottom,
                     DIBImage& src, bool smooth) {
    DibLock dstLock(dst);
    if (!dstLock)
        return false;
    DibLock srcLock(src);
    if (!srcLock)
        return false;
    const long dw = long(dstRight) - dstLeft + 1, dh = long(dstBottom) - dstTop + 1;
    if (dw <= 0 || dh <= 0 || src.Width() <= 0 || src.Height() <= 0)
        return true;
    if (smooth && src.IsTrueColor() && dst.IsTrueColor())
        return StretchSmooth(dst, dstLeft, dstTop, dw, dh, src);
    StretchNearest(dst, dstLeft, dstBottom, dw, dh, src);
    return true;
}

int DIBImage::ResizeTo(std::int32_t width, std::int32_t height, bool smooth) {
    if (!dib_ || width <= 0 || height <= 0)
        return 0;
    // The older undo goes first, so that no more than the old and the new
    // picture are held while the new one is made.
    DiscardUndo();
    DibLock lock(*this);
    if (!lock)
        return 0;
    RgbQuad table[256] = {};
    const bool trueColor = IsTrueColor();
    if (!trueColor)
        std::memcpy(table, ColorTablePtr(), std::size_t(GetNumColors()) * 4);
    DIBImage scaled;
    if (!scaled.Create(width, height, trueColor, trueColor ? nullptr : table, GetNumColors(),
                       GetBackgroundIndex()))
        return 0;
    if (!StretchRectFrom(scaled, 0, 0, width - 1, height - 1, *this, smooth))
        return 0;
    lock.Release();
    ReplaceKeepingUndo(scaled);
    return 1;
}

int RatioToSliderPos(double ratio) {
    if (ratio == 1.0)
        return 100;
    if (ratio < 1.0)
        return std::max(0, int(std::floor(100.0 * ratio)));
    if (ratio <= 10.0)
        return int(std::floor((ratio - 1.0) * 100.0 / 10.0 + 0.5)) + 100;
    return kRatioSliderMax;
}

int SliderPosToSize(int pos, int size) {
    if (pos == 100)
        return size;
    if (pos < 100)
        return int(std::floor(double(size) * pos / 100.0 + 0.5));
    return int(std::floor(double(size) * ((pos - 100) * 10.0 / 100.0 + 1.0)));
}

int ScaleRounded(int a, int b, int c) {
    if (c == 0)
        return 0;
    return int(std::floor(double(a) * double(b) / double(c) + 0.5));
}

SizeRequest FitRequest(int currentWidth, int currentHeight, SizeRequest wanted, bool keepAspect) {
    if (!keepAspect || currentWidth <= 0 || currentHeight <= 0)
        return wanted;
    const int hFromW = ScaleRounded(currentHeight, wanted.width, currentWidth);
    const int wFromH = ScaleRounded(currentWidth, wanted.height, currentHeight);
    if (wanted.width < wFromH)
        return {wanted.width, hFromW};
    if (wanted.height < hFromW)
        return {wFromH, wanted.height};
    return {wFromH, hFromW};
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits at `at` as a number up to `max`; false when there are none or the
// number passes `max`.
bool ReadDigits(std::string_view text, std::size_t& at, int max, int& value) {
    const std::size_t start = at;
    long long v = 0;
    while (at < text.size() && IsDigit(text[at])) {
        v = v * 10 + (text[at] - '0');
        if (v > max)
            return false;
        ++at;
    }
    value = int(v);
    return at > start;
}

} // namespace

int ParseSizeText(std::string_view text, int max) {
    std::size_t i = 0, end = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < end && blank(text[i]))
        ++i;
    while (end > i && blank(text[end - 1]))
        --end;
    text = text.substr(i, end - i);
    std::size_t at = 0;
    int value = 0;
    if (!ReadDigits(text, at, max, value) || at != text.size() || value <= 0)
        return 0;
    return value;
}

bool ParseGeometryText(std::string_view text, bool offsets, int maxSide, Geometry& out) {
    Geometry g;
    std::size_t at = 0;
    if (!ReadDigits(text, at, maxSide, g.width) || g.width <= 0 || at >= text.size() ||
        (text[at] != 'x' && text[at] != 'X'))
        return false;
    ++at;
    if (!ReadDigits(text, at, maxSide, g.height) || g.height <= 0)
        return false;
    if (offsets && at < text.size() && text[at] == '+') {
        ++at;
        if (!ReadDigits(text, at, maxSide, g.x) || at >= text.size() || text[at] != '+')
            return false;
        ++at;
        if (!ReadDigits(text, at, maxSide, g.y))
            return false;
    }
    if (at != text.size())
        return false;
    out = g;
    return true;
}

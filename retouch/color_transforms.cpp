#include "retouch/color_transforms.h"

#include "retouch/retouch.h"
#include "retouch/retouch_rows.h"
#include "services/longop.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct YccTables {
    std::int32_t rToY[256], gToY[256], bToY[256];
    std::int32_t rToCb[256], gToCb[256], bToCbRToCr[256], gToCr[256], bToCr[256];
    std::int16_t crToR[256], cbToB[256];
    std::int32_t crToG[256], cbToG[256];
    YccTables() {
        for (std::int32_t i = 0; i < 256; ++i) {
            rToY[i] = 19595 * i;
            gToY[i] = 38470 * i;
            bToY[i] = 7471 * i + 32768;
            rToCb[i] = -11059 * i;
            gToCb[i] = -21709 * i;
            bToCbRToCr[i] = 32768 * i + 8388608;
            gToCr[i] = -27439 * i;
            bToCr[i] = -5329 * i;
            const std::int32_t d = 2 * i - 255;
            crToR[i] = std::int16_t((45941 * d + 32768) >> 16);
            cbToB[i] = std::int16_t((58065 * d + 32768) >> 16);
            crToG[i] = -23401 * d;
            cbToG[i] = -11277 * d + 32768;
        }
    }
};
const YccTables ycc;

// Division by 1..255 as a multiplication: with m = ceil(2^32 / d),
// (x * m) >> 32 is x / d for every x below 2^24 (the dividends here stay
// below 2^16).
struct Reciprocals {
    std::uint64_t m[256] = {};
    Reciprocals() {
        for (std::uint64_t d = 1; d < 256; ++d)
            m[d] = ((std::uint64_t(1) << 32) + d - 1) / d;
    }
};
const Reciprocals reciprocal;

inline int Divide(unsigned x, int d) { return int((x * reciprocal.m[d]) >> 32); }

inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Runs `convert` (blue, green, red in and out) over every colour of the open
// context, from its source to its target.
template <typename Convert>
void ForEachContextColor(Convert convert) {
    if (!RetouchOpen())
        return;
    const RetouchContext& c = CurrentRetouch();
    if (!c.isTrueColor) {
        for (int i = 0; i < c.numColors; ++i) {
            const RgbQuad& s = c.workTable[i];
            RgbQuad& t = c.targetTable[i];
            int r, g, b;
            convert(s.red, s.green, s.blue, r, g, b);
            t.red = std::uint8_t(r), t.green = std::uint8_t(g), t.blue = std::uint8_t(b);
        }
        return;
    }
    ForEachRowBand(c.height, std::uint64_t(c.rowBytes) * std::uint64_t(c.height),
                   [&](std::int32_t first, std::int32_t end) {
        for (std::int32_t y = first; y < end; ++y) {
            const std::uint8_t* s = c.sourceBits + std::uint64_t(y) * c.rowBytes;
            std::uint8_t* t = c.targetBits + std::uint64_t(y) * c.rowBytes;
            for (std::int32_t x = 0; x < c.width; ++x, s += 3, t += 3) {
                int r, g, b;
                convert(s[2], s[1], s[0], r, g, b);
                t[0] = std::uint8_t(b), t[1] = std::uint8_t(g), t[2] = std::uint8_t(r);
            }
        }
    });
}

// The same, in place on a whole picture (its pixels or its colour table),
// keeping the undo step first.
template <typename Convert>
bool ConvertInPlace(DIBImage& image, Convert convert) {
    if (!image.HasImage())
        return false;
    DibLock lock(image);
    if (!lock)
        return false;
    if (!image.IsTrueColor()) {
        image.SetUndoColorTable(image.ColorTablePtr());
        RgbQuad* table = image.ColorTablePtr();
        for (int i = 0, n = image.GetNumColors(); i < n; ++i) {
            int r, g, b;
            convert(table[i].red, table[i].green, table[i].blue, r, g, b);
            table[i].red = std::uint8_t(r), table[i].green = std::uint8_t(g),
            table[i].blue = std::uint8_t(b);
        }
        lock.Release();
        image.PaletteChanged();
        return true;
    }
    // Without memory for the copy the change goes on, without undo.
    image.SetUndoImage(image.undoEnabled ? image.DuplicateDib() : DibBlock());
    BeginWait();
    std::uint8_t* bits = image.BitsPtr();
    const std::uint32_t rowBytes = image.GetRowBytes();
    const std::int32_t width = image.Width();
    ForEachRowBand(image.Height(), std::uint64_t(rowBytes) * std::uint64_t(image.Height()),
                   [&](std::int32_t first, std::int32_t end) {
        for (std::int32_t y = first; y < end; ++y) {
            std::uint8_t* p = bits + std::uint64_t(y) * rowBytes;
            for (std::int32_t x = 0; x < width; ++x, p += 3) {
                int r, g, b;
                convert(p[2], p[1], p[0], r, g, b);
                p[0] = std::uint8_t(b), p[1] = std::uint8_t(g), p[2] = std::uint8_t(r);
            }
        }
    });
    EndWait();
    return true;
}

void ApplyRedMapToAll() {
    CopyRedMapToOthers();
    ApplyChannelMaps();
}

} // namespace

void RgbToYCbCr(int r, int g, int b, int& y, int& cb, int& cr) {
    y = (ycc.rToY[r] + ycc.gToY[g] + ycc.bToY[b]) >> 16;
    cb = (ycc.rToCb[r] + ycc.gToCb[g] + ycc.bToCbRToCr[b]) >> 16;
    cr = (ycc.bToCbRToCr[r] + ycc.gToCr[g] + ycc.bToCr[b]) >> 16;
}

void YCbCrToRgb(int y, int cb, int cr, int& r, int& g, int& b) {
    r = Clamp255(y + ycc.crToR[cr]);
    g = Clamp255(y + ((ycc.cbToG[cb] + ycc.crToG[cr]) >> 16));
    b = Clamp255(y + ycc.cbToB[cb]);
}

int Luminance(int r, int g, int b) {
    return (ycc.rToY[r] + ycc.gToY[g] + ycc.bToY[b]) >> 16;
}

namespace {

// Written without branches on the colour: photographs make them
// unpredictable, and this runs for every pixel.
inline void HsvOf(int r, int g, int b, int& h, int& s, int& v) {
    // The channel that counts as the maximum, with ties settled as the
    // tests of the integer formula settle them: red when it beats both,
    // else green when it is at least red and beats blue, else blue.
    const bool isR = (r > g) & (r > b);
    const bool isG = !isR & (r <= g) & (g > b);
    const int max = isR ? r : isG ? g : b;
    const int min = std::min(r, std::min(g, b));
    const int n = isR ? g - b : isG ? b - r : r - g;
    const int base = isR ? 0 : isG ? 120 : 240;
    const int delta = max - min;
    v = max;
    if (delta == 0) { // grey
        h = s = 0;
        return;
    }
    s = std::min(255, Divide(unsigned(delta * 256 + max / 2), max));
    // Truncated toward zero, as a signed division would.
    const int q = Divide(unsigned((n < 0 ? -n : n) * 60), delta);
    h = base + (n < 0 ? -q : q);
    h += h < 0 ? 360 : 0;
    h -= h >= 360 ? 360 : 0;
}

// Where red, green and blue find their value, by sector: the byte offsets
// (times 8) into v | (v - x) << 8 | m << 16 | (m + x) << 24.
constexpr std::uint32_t Shifts(int r, int g, int b) {
    return std::uint32_t(8 * r) | std::uint32_t(8 * g) << 8 | std::uint32_t(8 * b) << 16;
}
constexpr std::uint32_t kSectorShifts[6] = {Shifts(0, 3, 2), Shifts(1, 0, 2), Shifts(2, 0, 3),
                                            Shifts(2, 1, 0), Shifts(3, 2, 0), Shifts(0, 2, 1)};

// s and v in 0..255 keep c <= v and x <= c, so all four values are bytes.
inline void RgbOf(int h, int s, int v, int& r, int& g, int& b) {
    const int c = (s * v + v / 2) >> 8;
    const int x = ((h % 60) * c + 30) / 60;
    const int m = v - c;
    const std::uint32_t values = std::uint32_t(v) | std::uint32_t(v - x) << 8 |
                                 std::uint32_t(m) << 16 | std::uint32_t(m + x) << 24;
    const std::uint32_t shifts = kSectorShifts[h / 60];
    r = int((values >> (shifts & 31)) & 255);
    g = int((values >> ((shifts >> 8) & 31)) & 255);
    b = int((values >> ((shifts >> 16) & 31)) & 255);
}


#if defined(__SSE2__)
// HSV adjustment four pixels at a time, in single precision. Every step is
// exact: the operands are whole numbers below 2^16, and each quotient is
// either a whole number (which the division gives exactly) or lies at
// least 1/255 from one (far beyond the rounding of the division), so
// truncating gives what the integer formula gives.
inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline __m128 Trunc(__m128 x) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(x)); }
inline __m128 Wrap360(__m128 h) {
    const __m128 k360 = _mm_set1_ps(360.0f);
    h = _mm_add_ps(h, _mm_and_ps(_mm_cmplt_ps(h, _mm_setzero_ps()), k360));
    return _mm_sub_ps(h, _mm_and_ps(_mm_cmpge_ps(h, k360), k360));
}

void AdjustHsvFour(__m128 r, __m128 g, __m128 b, __m128 dh, __m128 ds, __m128 dv, __m128& ro,
                   __m128& go, __m128& bo) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), k255 = _mm_set1_ps(255.0f),
                 k60 = _mm_set1_ps(60.0f);
    // HsvOf.
    const __m128 isR = _mm_and_ps(_mm_cmpgt_ps(r, g), _mm_cmpgt_ps(r, b));
    const __m128 isG = _mm_andnot_ps(isR, _mm_and_ps(_mm_cmple_ps(r, g), _mm_cmpgt_ps(g, b)));
    const __m128 max = Select(isR, r, Select(isG, g, b));
    const __m128 min = _mm_min_ps(r, _mm_min_ps(g, b));
    const __m128 n = Select(isR, _mm_sub_ps(g, b), Select(isG, _mm_sub_ps(b, r), _mm_sub_ps(r, g)));
    const __m128 base = Select(isR, zero, Select(isG, _mm_set1_ps(120.0f), _mm_set1_ps(240.0f)));
    const __m128 delta = _mm_sub_ps(max, min);
    const __m128 grey = _mm_cmpeq_ps(delta, zero);
    const __m128 halfMax = Trunc(_mm_mul_ps(max, _mm_set1_ps(0.5f)));
    __m128 s = _mm_min_ps(k255, Trunc(_mm_div_ps(_mm_add_ps(_mm_mul_ps(delta, _mm_set1_ps(256.0f)), halfMax),
                                                 _mm_max_ps(max, one))));
    __m128 h = _mm_add_ps(base, Trunc(_mm_div_ps(_mm_mul_ps(n, k60), Select(grey, one, delta))));
    h = _mm_andnot_ps(grey, Wrap360(h));
    s = _mm_andnot_ps(grey, s);
    // The offsets.
    h = Wrap360(_mm_add_ps(h, dh));
    s = _mm_max_ps(zero, _mm_min_ps(k255, _mm_add_ps(s, ds)));
    const __m128 v = _mm_max_ps(zero, _mm_min_ps(k255, _mm_add_ps(max, dv)));
    // RgbOf.
    const __m128 c = Trunc(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(s, v), Trunc(_mm_mul_ps(v, _mm_set1_ps(0.5f)))),
                                      _mm_set1_ps(1.0f / 256.0f)));
    const __m128 sector = Trunc(_mm_div_ps(h, k60));
    const __m128 hm = _mm_sub_ps(h, _mm_mul_ps(sector, k60));
    const __m128 x = Trunc(_mm_div_ps(_mm_add_ps(_mm_mul_ps(hm, c), _mm_set1_ps(30.0f)), k60));
    const __m128 m = _mm_sub_ps(v, c), vx = _mm_sub_ps(v, x), mx = _mm_add_ps(m, x);
    const __m128 s0 = _mm_cmpeq_ps(sector, zero), s1 = _mm_cmpeq_ps(sector, one),
                 s2 = _mm_cmpeq_ps(sector, _mm_set1_ps(2.0f)), s3 = _mm_cmpeq_ps(sector, _mm_set1_ps(3.0f)),
                 s4 = _mm_cmpeq_ps(sector, _mm_set1_ps(4.0f));
    // Sector 5 is what is left.
    ro = Select(s1, vx, Select(_mm_or_ps(s2, s3), m, Select(s4, mx, v)));
    go = Select(s0, mx, Select(_mm_or_ps(s1, s2), v, Select(s3, vx, m)));
    bo = Select(_mm_or_ps(s0, s1), m, Select(s2, mx, Select(_mm_or_ps(s3, s4), v, vx)));
}

void AdjustHsvRow(const std::uint8_t* s, std::uint8_t* t, std::int32_t width, int dh, int ds,
                  int dv) {
    const __m128 vdh = _mm_set1_ps(float(dh)), vds = _mm_set1_ps(float(ds)), vdv = _mm_set1_ps(float(dv));
    std::int32_t x = 0;
    for (; x + 4 <= width; x += 4, s += 12, t += 12) {
        const __m128i r = _mm_setr_epi32(s[2], s[5], s[8], s[11]);
        const __m128i g = _mm_setr_epi32(s[1], s[4], s[7], s[10]);
        const __m128i b = _mm_setr_epi32(s[0], s[3], s[6], s[9]);
        __m128 ro, go, bo;
        AdjustHsvFour(_mm_cvtepi32_ps(r), _mm_cvtepi32_ps(g), _mm_cvtepi32_ps(b), vdh, vds, vdv, ro,
                      go, bo);
        // Bytes: red, green, blue of the four pixels, then interleaved.
        const __m128i rg = _mm_packs_epi32(_mm_cvttps_epi32(ro), _mm_cvttps_epi32(go));
        const __m128i bz = _mm_packs_epi32(_mm_cvttps_epi32(bo), _mm_setzero_si128());
        alignas(16) std::uint8_t out[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(rg, bz));
        for (int k = 0; k < 4; ++k) {
            t[3 * k] = out[8 + k];
            t[3 * k + 1] = out[4 + k];
            t[3 * k + 2] = out[k];
        }
    }
    for (; x < width; ++x, s += 3, t += 3) {
        int h, sat, v, r, g, b;
        HsvOf(s[2], s[1], s[0], h, sat, v);
        h += dh;
        h += h < 0 ? 360 : 0;
        h -= h >= 360 ? 360 : 0;
        RgbOf(h, Clamp255(sat + ds), Clamp255(v + dv), r, g, b);
        t[0] = std::uint8_t(b), t[1] = std::uint8_t(g), t[2] = std::uint8_t(r);
    }
}
#endif

} // namespace

void RgbToHsv(int r, int g, int b, int& h, int& s, int& v) { HsvOf(r, g, b, h, s, v); }

void HsvToRgb(int h, int s, int v, int& r, int& g, int& b) {
    if (s == 0) {
        r = g = b = v;
        return;
    }
    RgbOf(h, s, v, r, g, b);
}

void ApplyHsv(int dh, int ds, int dv) {
    dh = std::clamp(dh, kHueRange.min, kHueRange.max);
    ds = std::clamp(ds, kOffsetRange.min, kOffsetRange.max);
    dv = std::clamp(dv, kOffsetRange.min, kOffsetRange.max);
#if defined(__SSE2__)
    if (RetouchOpen() && CurrentRetouch().isTrueColor) {
        const RetouchContext& c = CurrentRetouch();
        ForEachRowBand(c.height, std::uint64_t(c.rowBytes) * std::uint64_t(c.height),
                       [&](std::int32_t first, std::int32_t end) {
            for (std::int32_t y = first; y < end; ++y)
                AdjustHsvRow(c.sourceBits + std::uint64_t(y) * c.rowBytes,
                             c.targetBits + std::uint64_t(y) * c.rowBytes, c.width, dh, ds, dv);
        });
        return;
    }
#endif
    ForEachContextColor([=](int r, int g, int b, int& ro, int& go, int& bo) {
        int h, s, v;
        HsvOf(r, g, b, h, s, v);
        h += dh;
        h += h < 0 ? 360 : 0;
        h -= h >= 360 ? 360 : 0;
        // With no saturation the colour is the grey of its value (the
        // table of sector 0 gives the same: c = 0, x = 0).
        RgbOf(h, Clamp255(s + ds), Clamp255(v + dv), ro, go, bo);
    });
}

void ApplyYCbCr(int dy, int dcb, int dcr) {
    dy = std::clamp(dy, kOffsetRange.min, kOffsetRange.max);
    dcb = std::clamp(dcb, kOffsetRange.min, kOffsetRange.max);
    dcr = std::clamp(dcr, kOffsetRange.min, kOffsetRange.max);
    ForEachContextColor([=](int r, int g, int b, int& ro, int& go, int& bo) {
        int y, cb, cr;
        RgbToYCbCr(r, g, b, y, cb, cr);
        YCbCrToRgb(Clamp255(y + dy), Clamp255(cb + dcb), Clamp255(cr + dcr), ro, go, bo);
    });
}

void BuildExpMap(std::uint16_t* map, int e) {
    e = std::clamp(e, kExpRange.min, kExpRange.max);
    if (e == 0)
        return SetIdentityMap(map);
    const float k = float(101 - e) / 100.0f;
    for (int i = 0; i < 256; ++i) {
        const float t = float(i) / 255.0f - k;
        const float v = 255.0f * float(std::exp(double(t)));
        map[i] = std::uint16_t(Clamp255(int(std::min(255.0f, v))));
    }
}

void BuildLogMap(std::uint16_t* map, int l) {
    l = std::clamp(l, kLogRange.min, kLogRange.max);
    if (l == 0)
        return SetIdentityMap(map);
    const float a = float(l) / 10.0f;
    const float divisor = float(std::log(double(1.0f + a)));
    for (int i = 0; i < 256; ++i) {
        const float v = 256.0f * float(std::log(double(1.0f + a * float(i) / 256.0f))) / divisor;
        map[i] = std::uint16_t(Clamp255(int(v)));
    }
}

void BuildSineHMap(std::uint16_t* map, int s) {
    s = std::clamp(s, kSineHRange.min, kSineHRange.max);
    if (s == 0)
        return SetIdentityMap(map);
    const float p = float(100 - s) / 100.0f;
    const float norm = float(std::sinh(1.0));
    for (int i = 0; i < 256; ++i) {
        const float ratio = float(std::sinh(double(float(i) / 255.0f))) / norm;
        const float v = 255.0f * float(std::pow(double(ratio), double(p)));
        map[i] = std::uint16_t(Clamp255(int(v)));
    }
}

void ApplyExp(int e) {
    if (!RetouchOpen())
        return;
    BuildExpMap(redMap, e);
    ApplyRedMapToAll();
}

void ApplyLog(int l) {
    if (!RetouchOpen())
        return;
    BuildLogMap(redMap, l);
    ApplyRedMapToAll();
}

void ApplySineH(int s) {
    if (!RetouchOpen())
        return;
    BuildSineHMap(redMap, s);
    ApplyRedMapToAll();
}

bool GrayScaleImage(DIBImage& image) {
    return ConvertInPlace(image, [](int r, int g, int b, int& ro, int& go, int& bo) {
        ro = go = bo = Luminance(r, g, b);
    });
}

bool NegativeImage(DIBImage& image) {
    return ConvertInPlace(image, [](int r, int g, int b, int& ro, int& go, int& bo) {
        int y, cb, cr;
        RgbToYCbCr(r, g, b, y, cb, cr);
        YCbCrToRgb(255 - y, cb, cr, ro, go, bo);
    });
}

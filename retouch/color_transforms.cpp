/*
 * Colour adjustments on 24-bit pixels and colour tables: fixed-point YCbCr conversion, integer HSV
 * conversion with vector row kernels, tone curves, greyscale and negative. Adjustments of the open
 * retouch context read its source (the work table or the source bits) and write its target.
 * GrayScaleImage and NegativeImage instead change a whole picture in place after storing an undo
 * step. Per-colour conversions are passed as lambdas to ForEachContextColor or ConvertInPlace,
 * which handle the palette and true-colour cases. ApplyHsv on a true-colour context uses SSE2 or
 * AVX2 row kernels, falling back to HsvOf and RgbOf for row tails and tables.
 */
#include "retouch/color_transforms.h"

#include "image/pixel_kernels.h"
#include "retouch/retouch.h"
#include "retouch/retouch_rows.h"
#include "services/longop.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Lookup tables for the YCbCr conversions, built once at static initialisation. Each term is a
// coefficient times i scaled by 65536, so the summed terms are shifted right by 16; Y gets its
// rounding term of 32768 through bToY.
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
            // One table serves both the blue term of Cb and the red term of Cr, whose coefficients
            // are equal here.
            bToCbRToCr[i] = 32768 * i + 8388608;
            gToCr[i] = -27439 * i;
            bToCr[i] = -5329 * i;
            // The inverse tables use d = 2i - 255, twice the component's distance from 127.5: i =
            // 128 gives d = 1, and i = 0 gives -255.
            const std::int32_t d = 2 * i - 255;
            // crToR and cbToB are rounded and shifted here. The green terms stay scaled and are
            // summed before a single shift in YCbCrToRgb.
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
    // m[0] stays 0; Divide is only called with nonzero divisors.
    std::uint64_t m[256] = {};
    Reciprocals() {
        for (std::uint64_t d = 1; d < 256; ++d)
            m[d] = ((std::uint64_t(1) << 32) + d - 1) / d;
    }
};
const Reciprocals reciprocal;

// x is widened by the 64-bit multiplier; for example, Divide(65407, 255) gives 256.
inline int Divide(unsigned x, int d) { return int((x * reciprocal.m[d]) >> 32); }

inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Runs `convert` (blue, green, red in and out) over every colour of the open
// context, from its source to its target.
template <typename Convert>
void ForEachContextColor(Convert convert) {
    // Without an open context nothing happens. A palette context converts numColors entries from
    // the work table into the target table and leaves the pixels alone. A true-colour context
    // converts every pixel, with blue at byte 0 and red at byte 2, in bands from ForEachRowBand,
    // which is given the row count and the total byte size.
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
    // Nothing happens without an image or when it cannot be locked. A palette picture records its
    // table for undo, changes the table in place, and releases the lock before PaletteChanged.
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
    // The pixel pass runs between BeginWait and EndWait, and the lock is held until return.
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
    // The red map is copied to the other channels before they are applied, so one curve acts on
    // all three.
    CopyRedMapToOthers();
    ApplyChannelMaps();
}

} // namespace

void RgbToYCbCr(int r, int g, int b, int& y, int& cb, int& cr) {
    // Each component is a sum of three table entries shifted right by 16. White gives y = (65536 ×
    // 255 + 32768) >> 16 = 255. The Cb and Cr coefficients each sum to zero, so any grey gives cb
    // = cr = 128.
    y = (ycc.rToY[r] + ycc.gToY[g] + ycc.bToY[b]) >> 16;
    cb = (ycc.rToCb[r] + ycc.gToCb[g] + ycc.bToCbRToCr[b]) >> 16;
    cr = (ycc.bToCbRToCr[r] + ycc.gToCr[g] + ycc.bToCr[b]) >> 16;
}

void YCbCrToRgb(int y, int cb, int cr, int& r, int& g, int& b) {
    // Each channel adds a chroma term to y, and the result is clamped to 0..255.
    r = Clamp255(y + ycc.crToR[cr]);
    g = Clamp255(y + ((ycc.cbToG[cb] + ycc.crToG[cr]) >> 16));
    b = Clamp255(y + ycc.cbToB[cb]);
}

int Luminance(int r, int g, int b) {
    // The same sum as the y of RgbToYCbCr.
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
    // For example, (255, 0, 0) makes red the maximum with n = 0 and base 0; (0, 255, 0) makes it
    // green with base 120. When all three are equal, blue counts as the maximum and delta is 0.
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
    // Saturation is delta/max in 1/256 steps, rounded and capped: (255, 0, 0) gives (65280 + 127)
    // / 255 = 256, stored as 255. max > 0 whenever delta > 0, so neither division is by zero.
    s = std::min(255, Divide(unsigned(delta * 256 + max / 2), max));
    // Truncated toward zero, as a signed division would.
    const int q = Divide(unsigned((n < 0 ? -n : n) * 60), delta);
    // n/delta is the position within 60° of the base, and a negative n falls below it and wraps.
    // For example, red 255, green 0, blue 10 gives q = 600 / 255 = 2, so h = -2 + 360 = 358.
    h = base + (n < 0 ? -q : q);
    h += h < 0 ? 360 : 0;
    h -= h >= 360 ? 360 : 0;
}

// Where red, green and blue find their value, by sector: the byte offsets
// (times 8) into v | (v - x) << 8 | m << 16 | (m + x) << 24.
constexpr std::uint32_t Shifts(int r, int g, int b) {
    return std::uint32_t(8 * r) | std::uint32_t(8 * g) << 8 | std::uint32_t(8 * b) << 16;
}
// Sector 0 (hue 0–59) takes red from byte 0 (v), green from byte 3 (m + x) and blue from byte 2
// (m).
constexpr std::uint32_t kSectorShifts[6] = {Shifts(0, 3, 2), Shifts(1, 0, 2), Shifts(2, 0, 3),
                                            Shifts(2, 1, 0), Shifts(3, 2, 0), Shifts(0, 2, 1)};

// s and v in 0..255 keep c <= v and x <= c, so all four values are bytes.
inline void RgbOf(int h, int s, int v, int& r, int& g, int& b) {
    // For example, h = 30, s = 128, v = 200 gives c = 25700 >> 8 = 100, x = 3030 / 60 = 50 and m =
    // 100, so r = 200, g = 150, b = 100. h must be 0..359 so that h / 60 indexes one of the six
    // sectors.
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
// Four lanes: the baseline processor.
namespace narrow {
typedef float F __attribute__((vector_size(16)));
typedef std::int32_t I __attribute__((vector_size(16)));
#define ORNIM_LANES_TARGET
#include "retouch/hsv_lanes.inc"
#undef ORNIM_LANES_TARGET
} // namespace narrow

using F4 = narrow::F;

// One pixel with the integer formula: the tails of the rows.
inline void AdjustHsvPixel(const std::uint8_t* s, std::uint8_t* t, int dh, int ds, int dv) {
    // Applies the same hue wrap and clamped saturation and value offsets as the per-colour path of
    // ApplyHsv, to one pixel.
    int h, sat, v, r, g, b;
    HsvOf(s[2], s[1], s[0], h, sat, v);
    h += dh;
    h += h < 0 ? 360 : 0;
    h -= h >= 360 ? 360 : 0;
    RgbOf(h, Clamp255(sat + ds), Clamp255(v + dv), r, g, b);
    t[0] = std::uint8_t(b), t[1] = std::uint8_t(g), t[2] = std::uint8_t(r);
}

void AdjustHsvRow(const std::uint8_t* s, std::uint8_t* t, std::int32_t width, int dh, int ds,
                  int dv) {
    // Four pixels per step: their bytes are gathered into 32-bit lanes, converted to float for
    // AdjustHsvLanes, then truncated and packed with saturation, so every result ends within
    // 0..255.
    const F4 zero = F4{} + 0.0f;
    const F4 vdh = zero + float(dh), vds = zero + float(ds), vdv = zero + float(dv);
    std::int32_t x = 0;
    for (; x + 4 <= width; x += 4, s += 12, t += 12) {
        const __m128i r = _mm_setr_epi32(s[2], s[5], s[8], s[11]);
        const __m128i g = _mm_setr_epi32(s[1], s[4], s[7], s[10]);
        const __m128i b = _mm_setr_epi32(s[0], s[3], s[6], s[9]);
        F4 ro, go, bo;
        narrow::AdjustHsvLanes(F4(_mm_cvtepi32_ps(r)), F4(_mm_cvtepi32_ps(g)),
                               F4(_mm_cvtepi32_ps(b)), vdh, vds, vdv, ro, go, bo);
        // Bytes: red, green, blue of the four pixels, then interleaved.
        const __m128i rg =
            _mm_packs_epi32(_mm_cvttps_epi32(__m128(ro)), _mm_cvttps_epi32(__m128(go)));
        const __m128i bz = _mm_packs_epi32(_mm_cvttps_epi32(__m128(bo)), _mm_setzero_si128());
        alignas(16) std::uint8_t out[16];
        // out holds red in bytes 0–3, green in 4–7 and blue in 8–11. The loop below writes them
        // back per pixel as blue, green, red.
        _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(rg, bz));
        for (int k = 0; k < 4; ++k) {
            t[3 * k] = out[8 + k];
            t[3 * k + 1] = out[4 + k];
            t[3 * k + 2] = out[k];
        }
    }
    // Fewer than four pixels remain, so they use the integer formula.
    for (; x < width; ++x, s += 3, t += 3)
        AdjustHsvPixel(s, t, dh, ds, dv);
}

#if defined(__x86_64__)
// Eight lanes, for processors with AVX2.
namespace wide {
typedef float F __attribute__((vector_size(32)));
typedef std::int32_t I __attribute__((vector_size(32)));
#define ORNIM_LANES_TARGET __attribute__((target("avx2")))
#include "retouch/hsv_lanes.inc"
#undef ORNIM_LANES_TARGET
} // namespace wide
using F8 = wide::F;

// Eight pixels at a time: 24 bytes spread to a lane each per channel by a
// dword permute (pixels 0-3 to the low half, 4-7 to the high) and byte
// shuffles, and packed back the same way.
__attribute__((target("avx2"))) void AdjustHsvRowWide(const std::uint8_t* s, std::uint8_t* t,
                                                      std::int32_t width, int dh, int ds, int dv) {
    const F8 zero = F8{} + 0.0f;
    const F8 vdh = zero + float(dh), vds = zero + float(ds), vdv = zero + float(dv);
    // shuffle_epi8 moves bytes only within each 128-bit half, so dwords 0–2 (pixels 0–3) first go
    // to the low half and dwords 3–5 (pixels 4–7) to the high half.
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    // One byte of each pixel of each half to the low byte of a lane.
    const __m256i blue =
        _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,
                         0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m256i green =
        _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1,
                         1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    const __m256i red =
        _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,
                         2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    const __m256i pack =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                         0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    std::int32_t x = 0;
    // 32 bytes are loaded for 24: x + 11 <= width keeps them in the row.
    for (; x + 11 <= width; x += 8, s += 24, t += 24) {
        const __m256i v = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), halves);
        const __m256i b = _mm256_shuffle_epi8(v, blue);
        const __m256i g = _mm256_shuffle_epi8(v, green);
        const __m256i r = _mm256_shuffle_epi8(v, red);
        F8 ro, go, bo;
        wide::AdjustHsvLanes(F8(_mm256_cvtepi32_ps(r)), F8(_mm256_cvtepi32_ps(g)),
                             F8(_mm256_cvtepi32_ps(b)), vdh, vds, vdv, ro, go, bo);
        // Each lane becomes blue | green << 8 | red << 16. pack keeps the three low bytes of each
        // lane, and together joins the two 12-byte halves into 24 contiguous bytes, stored as 16
        // and then 8.
        const __m256i pixels = _mm256_or_si256(
            _mm256_cvttps_epi32(__m256(bo)),
            _mm256_or_si256(_mm256_slli_epi32(_mm256_cvttps_epi32(__m256(go)), 8),
                            _mm256_slli_epi32(_mm256_cvttps_epi32(__m256(ro)), 16)));
        const __m256i packed =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, pack), together);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(t + 16), _mm256_extracti128_si256(packed, 1));
    }
    // At most ten pixels remain here, and they use the integer formula.
    for (; x < width; ++x, s += 3, t += 3)
        AdjustHsvPixel(s, t, dh, ds, dv);
}
#endif

// The widest form the processor runs.
void AdjustHsvRowBest(const std::uint8_t* s, std::uint8_t* t, std::int32_t width, int dh, int ds,
                      int dv) {
#if defined(__x86_64__)
    // The processor is checked once. PlainKernelsOnly can still force the four-lane form.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && !PlainKernelsOnly())
        return AdjustHsvRowWide(s, t, width, dh, ds, dv);
#endif
    AdjustHsvRow(s, t, width, dh, ds, dv);
}
#endif

} // namespace

void RgbToHsv(int r, int g, int b, int& h, int& s, int& v) { HsvOf(r, g, b, h, s, v); }

void HsvToRgb(int h, int s, int v, int& r, int& g, int& b) {
    // Zero saturation returns the grey of v directly.
    if (s == 0) {
        r = g = b = v;
        return;
    }
    RgbOf(h, s, v, r, g, b);
}

void ApplyHsv(int dh, int ds, int dv) {
    // Offsets are clamped to their ranges before use.
    dh = std::clamp(dh, kHueRange.min, kHueRange.max);
    ds = std::clamp(ds, kOffsetRange.min, kOffsetRange.max);
    dv = std::clamp(dv, kOffsetRange.min, kOffsetRange.max);
#if defined(__SSE2__)
    // A true-colour context runs the row kernels. A palette context, or a build without SSE2,
    // takes the per-colour path below. Without an open context, ForEachContextColor returns at
    // once.
    if (RetouchOpen() && CurrentRetouch().isTrueColor) {
        const RetouchContext& c = CurrentRetouch();
        ForEachRowBand(c.height, std::uint64_t(c.rowBytes) * std::uint64_t(c.height),
                       [&](std::int32_t first, std::int32_t end) {
            for (std::int32_t y = first; y < end; ++y)
                AdjustHsvRowBest(c.sourceBits + std::uint64_t(y) * c.rowBytes,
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
    // Each colour goes to YCbCr, gets the clamped offsets, has each component clamped to 0..255,
    // and is converted back.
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
    // The curve is 255 · exp(i / 255 - k) with k = (101 - e) / 100, capped at 255. e = 1 gives k =
    // 1, so 0 maps to 93 and 255 to 255. e = 0 leaves the identity map.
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
    // v = 256 · ln(1 + a·i/256) / ln(1 + a) with a = l / 10, which rises from 0 and stays below
    // 256. l = 10 maps 128 to 149.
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
    // ratio = sinh(i / 255) / sinh(1) runs from 0 to 1 and is raised to the power p = (100 - s) /
    // 100. s = 50 maps 128 to 170.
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
    // Needs an open context. The curve is built into redMap and then applied to all three
    // channels.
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
    // Every colour becomes the grey of its Luminance value.
    return ConvertInPlace(image, [](int r, int g, int b, int& ro, int& go, int& bo) {
        ro = go = bo = Luminance(r, g, b);
    });
}

bool NegativeImage(DIBImage& image) {
    return ConvertInPlace(image, [](int r, int g, int b, int& ro, int& go, int& bo) {
        // Only luma is inverted (y becomes 255 - y); Cb and Cr are kept.
        int y, cb, cr;
        RgbToYCbCr(r, g, b, y, cb, cr);
        YCbCrToRgb(255 - y, cb, cr, ro, go, bo);
    });
}

/*
 * Retouches a locked picture through per-channel byte maps. Open records a context: for true
 * colour, the pixels to read (a duplicate of the block, or the image's own bits when in place) and
 * the image's bits to write; for a palette, a copy of the colour table. Each Apply function fills
 * redMap, greenMap and blueMap, and ApplyChannelMaps maps from that source into the target, so
 * repeated calls do not compound except in place. EndRetouch then keeps the result, handing the
 * copy to undo, or restores it. Call order: BeginRetouch, any number of Apply calls, EndRetouch.
 */
#include "retouch/retouch.h"

#include "image/pixel_kernels.h"
#include "retouch/retouch_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

// The maps built here hold 0..255, and only their low byte is written to pixels or table entries.
std::uint16_t redMap[256];
std::uint16_t greenMap[256];
std::uint16_t blueMap[256];

namespace {

// Holds the one retouch in progress; `open` is true from a successful Open until EndRetouch.
RetouchContext context;
bool open = false;

// Pictures smaller than this run on the calling thread: starting threads
// would cost more than it saves.
constexpr std::uint64_t kParallelBytes = std::uint64_t(1) << 20;

// Pair tables: entry (first | second << 8) holds the two mapped bytes in
// the same order, so a 16-bit load, a look-up and a 16-bit store map two
// bytes. Built for pictures where their cost (a fraction of a millisecond)
// is small beside the pass.
constexpr std::uint64_t kPairTableBytes = std::uint64_t(1) << 20;
// Rebuilt from the current maps before each large pass and only read while the bands run.
std::uint16_t pairBG[65536], pairRB[65536], pairGR[65536];

// The pairs are read from memory in byte order: little-endian.
void BuildPairTable(std::uint16_t* table, const std::uint16_t* first, const std::uint16_t* second) {
    // Entry lo | hi << 8 is what a little-endian 16-bit load of the bytes (lo, hi) yields: blue 10
    // then green 20 load as 5130, and entry 5130 holds blueMap[10] | greenMap[20] << 8.
    for (int hi = 0; hi < 256; ++hi) {
        const std::uint16_t high = std::uint16_t(second[hi] << 8);
        std::uint16_t* row = table + (hi << 8);
        for (int lo = 0; lo < 256; ++lo)
            row[lo] = std::uint16_t(high | first[lo]);
    }
}

void MapPixel(const std::uint8_t* s, std::uint8_t* t) {
    t[0] = std::uint8_t(blueMap[s[0]]);
    t[1] = std::uint8_t(greenMap[s[1]]);
    t[2] = std::uint8_t(redMap[s[2]]);
}

// Four pixels: six pairs.
inline void MapFourPixels(const std::uint8_t* s, std::uint8_t* t) {
    // Twelve bytes are four BGR pixels, which split into the pairs BG, RB, GR, BG, RB, GR. The
    // copies through p avoid unaligned 16-bit access and let s equal t.
    std::uint16_t p[6];
    std::memcpy(p, s, 12);
    p[0] = pairBG[p[0]], p[1] = pairRB[p[1]], p[2] = pairGR[p[2]];
    p[3] = pairBG[p[3]], p[4] = pairRB[p[4]], p[5] = pairGR[p[5]];
    std::memcpy(t, p, 12);
}

void MapRowByPairs(const std::uint8_t* s, std::uint8_t* t, std::uint32_t pixels) {
    std::uint32_t x = 0;
    // Eight pixels a step; the last 0..7 pixels are mapped one at a time.
    for (; x + 8 <= pixels; x += 8, s += 24, t += 24) {
        MapFourPixels(s, t);
        MapFourPixels(s + 12, t + 12);
    }
    for (; x < pixels; ++x, s += 3, t += 3)
        MapPixel(s, t);
}

bool Open(DIBImage& image, int kind, bool inPlace) {
    // A retouch still open is ended, and its result kept, before the new one starts.
    if (open)
        EndRetouch(true);
    if (!image.HasImage() || !image.Lock())
        return false;
    RetouchContext& c = context;
    // Clears fields left by the previous retouch, such as savedDib and lockRgb.
    c = RetouchContext{};
    c.image = &image;
    c.retouchKind = kind;
    c.inPlace = inPlace;
    c.isTrueColor = image.IsTrueColor();
    c.width = image.Width();
    c.height = image.Height();
    c.rowBytes = image.GetRowBytes();
    if (c.isTrueColor) {
        if (!inPlace) {
            c.savedDib = image.DuplicateDib();
            if (!c.savedDib) {
                image.Unlock();
                return false;
            }
            // The duplicate copies the whole block, so its bits lie at the same offset from its
            // start as the image's bits do.
            c.sourceBits = c.savedDib.data() + (image.BitsPtr() - image.BlockPtr());
        } else {
            c.sourceBits = image.BitsPtr();
        }
        c.targetBits = image.BitsPtr();
    } else {
        c.numColors = image.GetNumColors();
        image.CopyColorTableTo(c.workTable);
        c.targetTable = image.ColorTablePtr();
    }
    open = true;
    return true;
}

} // namespace

// Bands are step = ceil(rows / threads) rows each, with 1..8 threads. The calling thread runs band
// 0 after starting the rest and then waits for them, so every band has finished on return.
// Example: 10 rows, 4 threads gives step 3, so threads take 3..6, 6..9 and 9..10 while the caller
// takes 0..3. The callback must touch only its own rows.
void ForEachRowBand(std::int32_t rows, std::uint64_t bytes,
                    const std::function<void(std::int32_t first, std::int32_t end)>& band) {
    // hardware_concurrency may return 0, which the max turns into one thread.
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    if (bytes < kParallelBytes || threads == 1 || rows < std::int32_t(threads)) {
        band(0, rows);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    const std::int32_t step = (rows + std::int32_t(threads) - 1) / std::int32_t(threads);
    for (unsigned t = 1; t < threads; ++t) {
        const std::int32_t first = std::int32_t(t) * step;
        const std::int32_t end = std::min(rows, first + step);
        // When the rows run out early, for example 9 rows and 8 threads (step 2, band 5 would
        // start at 10), the remaining threads are not started.
        if (first >= end)
            break;
        try {
            pool.emplace_back(band, first, end);
        } catch (...) {
            band(first, end); // no thread to be had: do the band here
        }
    }
    band(0, std::min(rows, step));
    for (std::thread& t : pool)
        t.join();
}

RetouchContext& CurrentRetouch() { return context; }
bool RetouchOpen() { return open; }

bool BeginRetouch(DIBImage& image, int kind) { return Open(image, kind, false); }
bool BeginRetouchInPlace(DIBImage& image, int kind) { return Open(image, kind, true); }

// With keep, the copy (or the old table) becomes the undo state unless the retouch was in place.
// Without keep, the saved block is attached or the copied table written back; in place no copy
// exists, so the mapped bits remain.
void EndRetouch(bool keep) {
    if (!open)
        return;
    open = false;
    RetouchContext& c = context;
    DIBImage& image = *c.image;
    if (keep) {
        if (!c.inPlace) {
            if (c.isTrueColor)
                image.SetUndoImage(std::move(c.savedDib));
            else
                image.SetUndoColorTable(c.workTable);
        }
        image.Unlock();
    } else if (c.isTrueColor) {
        image.Unlock();
        if (c.savedDib)
            image.AttachDib(std::move(c.savedDib));
    } else {
        image.Unlock();
        image.SetColorTable(c.workTable);
    }
    c = RetouchContext{};
}

void SetIdentityMap(std::uint16_t* map) {
    for (int i = 0; i < 256; ++i)
        map[i] = std::uint16_t(i);
}

void CopyRedMapToOthers() {
    std::memcpy(greenMap, redMap, sizeof redMap);
    std::memcpy(blueMap, redMap, sizeof redMap);
}

void BuildGammaMap(std::uint16_t* map, int gamma) {
    // Gamma 0 gives exponent 1, the identity. Gamma 100 gives g = 2: i = 64 maps to 255 * sqrt(64
    // / 255) + 0.5 = 128.
    const double g = (gamma + 100) / 100.0;
    for (int i = 0; i < 256; ++i) {
        const double v = 255.0 * std::pow(i / 255.0, 1.0 / g) + 0.5;
        map[i] = std::uint16_t(std::min(255, int(v)));
    }
}

// c > 0 sends the 2c darkest values to 0 and the 2c brightest to 255 and stretches the rest. c < 0
// squeezes 0..255 into 2a..255 - 2a: a = 16 maps 0 to 32 and 255 to 223. At ±64 the divisor 255 -
// 4c would be -1, so those ends are set directly.
void BuildContrastMap(std::uint16_t* map, int c) {
    c = std::clamp(c, kContrastRange.min, kContrastRange.max);
    for (int i = 0; i < 256; ++i) {
        int m;
        if (c == 0) {
            m = i;
        } else if (c == -64) {
            m = 128;
        } else if (c == 64) {
            m = i < 128 ? 0 : 255;
        } else if (c > 0) {
            const int k = 2 * c;
            if (i < k)
                m = 0;
            else if (i > 255 - k)
                m = 255;
            else
                m = std::clamp(255 * (i - k + 1) / (255 - 4 * c), 0, 255);
        } else {
            const int a = -c;
            m = (i + 1) * (255 - 4 * a) / 256 + 2 * a;
        }
        map[i] = std::uint16_t(m);
    }
}

void ApplyChannelMaps() {
    if (!open)
        return;
    const RetouchContext& c = context;
    if (!c.isTrueColor) {
        // Reads the copied table and writes the image's own, so each call starts from the original
        // colours.
        for (int i = 0; i < c.numColors; ++i) {
            const RgbQuad& s = c.workTable[i];
            RgbQuad& t = c.targetTable[i];
            t.blue = std::uint8_t(blueMap[s.blue]);
            t.green = std::uint8_t(greenMap[s.green]);
            t.red = std::uint8_t(redMap[s.red]);
        }
        return;
    }
    const std::uint32_t pixels = std::uint32_t(c.width);
    // Both paths map from sourceBits into targetBits; MapPixels24 takes the target first, and
    // MapRowByPairs takes the source first.
    const std::uint64_t bytes = std::uint64_t(c.rowBytes) * std::uint64_t(c.height);
    // Small pictures, and processors that look bytes up in registers: one
    // table per channel.
    if (bytes < kPairTableBytes || HasRegisterLookups()) {
        std::uint8_t b[256], g[256], r[256];
        for (int i = 0; i < 256; ++i) {
            b[i] = std::uint8_t(blueMap[i]);
            g[i] = std::uint8_t(greenMap[i]);
            r[i] = std::uint8_t(redMap[i]);
        }
        ForEachRowBand(c.height, bytes, [&](std::int32_t first, std::int32_t end) {
            for (std::int32_t y = first; y < end; ++y)
                MapPixels24(c.targetBits + std::uint64_t(y) * c.rowBytes,
                            c.sourceBits + std::uint64_t(y) * c.rowBytes, pixels, b, g, r);
        });
        return;
    }
    // Large pictures: two bytes per look-up. Four pixels are six byte pairs
    // in three patterns (blue-green, red-blue, green-red), each with its own
    // table of every pair.
    BuildPairTable(pairBG, blueMap, greenMap);
    BuildPairTable(pairRB, redMap, blueMap);
    BuildPairTable(pairGR, greenMap, redMap);
    ForEachRowBand(c.height, bytes, [&](std::int32_t first, std::int32_t end) {
        for (std::int32_t y = first; y < end; ++y)
            MapRowByPairs(c.sourceBits + std::uint64_t(y) * c.rowBytes,
                          c.targetBits + std::uint64_t(y) * c.rowBytes, pixels);
    });
}

void ApplyGamma(int red, int green, int blue) {
    if (!open)
        return;
    red = std::clamp(red, kGammaRange.min, kGammaRange.max);
    green = std::clamp(green, kGammaRange.min, kGammaRange.max);
    blue = std::clamp(blue, kGammaRange.min, kGammaRange.max);
    BuildGammaMap(redMap, red);
    // With the sliders locked together a true-colour picture needs one map.
    if (context.isTrueColor && context.lockRgb) {
        CopyRedMapToOthers();
    } else {
        BuildGammaMap(greenMap, green);
        BuildGammaMap(blueMap, blue);
    }
    ApplyChannelMaps();
}

void ApplyColorBalance(int red, int green, int blue) {
    if (!open)
        return;
    // The offset is added and the result clamped: with offset 40, 230 becomes 255.
    auto build = [](std::uint16_t* map, int offset) {
        offset = std::clamp(offset, kBalanceRange.min, kBalanceRange.max);
        for (int i = 0; i < 256; ++i)
            map[i] = std::uint16_t(std::clamp(i + offset, 0, 255));
    };
    build(redMap, red);
    build(greenMap, green);
    build(blueMap, blue);
    ApplyChannelMaps();
}

void ApplyContrast(int c) {
    if (!open)
        return;
    // Contrast uses one map for all three channels.
    BuildContrastMap(redMap, c);
    CopyRedMapToOthers();
    ApplyChannelMaps();
}

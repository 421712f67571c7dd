#include "retouch/quantize.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

const RgbQuad Windows16Colors[16] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},
    {128, 0, 0, 0},     {128, 0, 128, 0},   {128, 128, 0, 0},   {128, 128, 128, 0},
    {192, 192, 192, 0}, {0, 0, 255, 0},     {0, 255, 0, 0},     {0, 255, 255, 0},
    {255, 0, 0, 0},     {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0},
};

namespace {

// Index 255 + e for e in -255..255.
constexpr std::array<std::int16_t, 511> MakeErrorLimit() {
    std::array<std::int16_t, 511> t{};
    for (int e = -255; e <= 255; ++e) {
        int a = e < 0 ? -e : e;
        int limited = a < 16 ? a : a < 48 ? 16 + (a - 16) / 2 : 32;
        t[std::size_t(255 + e)] = std::int16_t(e < 0 ? -limited : limited);
    }
    return t;
}

constexpr std::array<std::int16_t, 511> kErrorLimit = MakeErrorLimit();

// The limited error straight from the sum of sixteenths it is rounded from:
// entry 4096 + s is the limit of (s + 8) >> 4. Dithering's sums stay within
// +-4080: an error is at most 255 either way, 7 of it carried along the row
// and at most 3 + 5 + 1 of it gathered in an entry of the error row.
constexpr std::array<std::int8_t, 8192> MakeLimitBySum() {
    std::array<std::int8_t, 8192> t{};
    for (int s = -4096; s < 4096; ++s) {
        const int rounded = std::clamp((s + 8) >> 4, -255, 255);
        t[std::size_t(s + 4096)] = std::int8_t(kErrorLimit[std::size_t(255 + rounded)]);
    }
    return t;
}

constexpr std::array<std::int8_t, 8192> kLimitBySum = MakeLimitBySum();

constexpr int kCells = 32 * 32 * 32;
constexpr int kInitialErrorEntries = 4002;

struct ColorBox {
    std::int16_t redMin, redMax, greenMin, greenMax, blueMin, blueMax;
    std::int32_t colorCount;
};

// Module state. The histogram counts pixels while a palette is built and
// serves as the nearest-colour cache (entry + 1, 0 = unknown) otherwise.
std::uint16_t histogram[kCells];
// Beside each known answer of the cache: the entry's colour with its index,
// so that dithering finds both at one place.
struct Answer {
    std::uint8_t red, green, blue, index;
};
Answer answers[kCells];
ColorBox boxes[256];
int boxCount = 0;
RgbQuad colorMap[256];
int colorMapCount = 0;
RgbQuad sourceTable[256];
const std::uint8_t* indexMap = nullptr;
// Three error sums per entry; a row of width w needs w + 2 entries.
std::vector<std::int16_t> errorRows;
bool rightToLeft = false;
bool initialised = false;
// Set while the histogram holds counts rather than cached answers, so that
// mapping never mistakes a count for an index.
bool holdsCounts = false;

inline int Cell(int r5, int g5, int b5) { return (r5 << 10) | (g5 << 5) | b5; }

inline void Count(int red, int green, int blue) {
    std::uint16_t& c = histogram[Cell(red >> 3, green >> 3, blue >> 3)];
    if (c != 0xFFFF)
        ++c;
    holdsCounts = true;
}

// Entry `index` of the map as the cache's answers hold it.
inline Answer Packed(int index) {
    const RgbQuad& q = colorMap[index];
    return {q.red, q.green, q.blue, std::uint8_t(index)};
}

void ClearCache() {
    std::memset(histogram, 0, sizeof histogram);
    holdsCounts = false;
}

// Non-zero cell in the box on the plane `v` of channel `axis` (0 red,
// 1 green, 2 blue)?
bool PlaneHasColor(const ColorBox& b, int axis, int v) {
    int r0 = b.redMin, r1 = b.redMax, g0 = b.greenMin, g1 = b.greenMax, b0 = b.blueMin,
        b1 = b.blueMax;
    if (axis == 0)
        r0 = r1 = v;
    else if (axis == 1)
        g0 = g1 = v;
    else
        b0 = b1 = v;
    for (int r = r0; r <= r1; ++r)
        for (int g = g0; g <= g1; ++g) {
            const std::uint16_t* p = &histogram[Cell(r, g, 0)];
            for (int bl = b0; bl <= b1; ++bl)
                if (p[bl])
                    return true;
        }
    return false;
}

void ShrinkBox(ColorBox& b) {
    std::int16_t* bounds[3][2] = {{&b.redMin, &b.redMax},
                                  {&b.greenMin, &b.greenMax},
                                  {&b.blueMin, &b.blueMax}};
    for (int axis = 0; axis < 3; ++axis) {
        std::int16_t& lo = *bounds[axis][0];
        std::int16_t& hi = *bounds[axis][1];
        if (lo < hi) {
            for (int v = lo; v <= hi; ++v)
                if (PlaneHasColor(b, axis, v)) {
                    lo = std::int16_t(v);
                    break;
                }
        }
        if (lo < hi) {
            for (int v = hi; v >= lo; --v)
                if (PlaneHasColor(b, axis, v)) {
                    hi = std::int16_t(v);
                    break;
                }
        }
    }
    std::int32_t count = 0;
    for (int r = b.redMin; r <= b.redMax; ++r)
        for (int g = b.greenMin; g <= b.greenMax; ++g) {
            const std::uint16_t* p = &histogram[Cell(r, g, 0)];
            for (int bl = b.blueMin; bl <= b.blueMax; ++bl)
                if (p[bl])
                    ++count;
        }
    b.colorCount = count;
}

bool Splittable(const ColorBox& b) {
    return b.redMin < b.redMax || b.greenMin < b.greenMax || b.blueMin < b.blueMax;
}

ColorBox* FindBiggestCount() {
    ColorBox* best = nullptr;
    std::int32_t most = 0;
    for (int i = 0; i < boxCount; ++i)
        if (Splittable(boxes[i]) && boxes[i].colorCount > most) {
            most = boxes[i].colorCount;
            best = &boxes[i];
        }
    return best;
}

ColorBox* FindBiggestVolume() {
    ColorBox* best = nullptr;
    long most = 0;
    for (int i = 0; i < boxCount; ++i) {
        const ColorBox& b = boxes[i];
        long dr = b.redMax - b.redMin, dg = b.greenMax - b.greenMin, db = b.blueMax - b.blueMin;
        long size = dr * dr + dg * dg + db * db;
        if (size > most) {
            most = size;
            best = &boxes[i];
        }
    }
    return best;
}

void MedianCut(int want) {
    while (boxCount < want) {
        ColorBox* chosen = 2 * boxCount <= want ? FindBiggestCount() : FindBiggestVolume();
        if (!chosen)
            break;
        ColorBox& b1 = *chosen;
        ColorBox& b2 = boxes[boxCount];
        b2 = b1;
        int dr = b1.redMax - b1.redMin, dg = b1.greenMax - b1.greenMin,
            db = b1.blueMax - b1.blueMin;
        if (dr >= dg && dr >= db) {
            int mid = (b1.redMin + b1.redMax) / 2;
            b1.redMax = std::int16_t(mid);
            b2.redMin = std::int16_t(mid + 1);
        } else if (dg >= db) {
            int mid = (b1.greenMin + b1.greenMax) / 2;
            b1.greenMax = std::int16_t(mid);
            b2.greenMin = std::int16_t(mid + 1);
        } else {
            int mid = (b1.blueMin + b1.blueMax) / 2;
            b1.blueMax = std::int16_t(mid);
            b2.blueMin = std::int16_t(mid + 1);
        }
        ShrinkBox(b1);
        ShrinkBox(b2);
        ++boxCount;
    }
}

// The count-weighted mean of the cell centres of a box. The sums are 64-bit:
// a large bright picture passes 2^32 in one box.
RgbQuad BoxColor(const ColorBox& b) {
    std::uint64_t total = 0, rs = 0, gs = 0, bs = 0;
    for (int r = b.redMin; r <= b.redMax; ++r)
        for (int g = b.greenMin; g <= b.greenMax; ++g) {
            const std::uint16_t* p = &histogram[Cell(r, g, 0)];
            for (int bl = b.blueMin; bl <= b.blueMax; ++bl) {
                std::uint64_t n = p[bl];
                if (!n)
                    continue;
                total += n;
                rs += n * std::uint64_t(8 * r + 4);
                gs += n * std::uint64_t(8 * g + 4);
                bs += n * std::uint64_t(8 * bl + 4);
            }
        }
    RgbQuad q;
    if (total == 0) {
        // Nothing was counted: the centre of the box rather than a division
        // by zero.
        q.red = std::uint8_t(4 * (b.redMin + b.redMax) + 4);
        q.green = std::uint8_t(4 * (b.greenMin + b.greenMax) + 4);
        q.blue = std::uint8_t(4 * (b.blueMin + b.blueMax) + 4);
        return q;
    }
    q.red = std::uint8_t((rs + total / 2) / total);
    q.green = std::uint8_t((gs + total / 2) / total);
    q.blue = std::uint8_t((bs + total / 2) / total);
    return q;
}

// Fills the nearest entries of the 4 x 4 x 4 block of cells holding the
// cell (r5, g5, b5).
void FillCacheBlock(int r5, int g5, int b5) {
    const int count = colorMapCount;
    const int minR = (r5 >> 2) * 32 + 4, minG = (g5 >> 2) * 32 + 4, minB = (b5 >> 2) * 32 + 4;
    const int baseR = r5 & ~3, baseG = g5 & ~3, baseB = b5 & ~3;
    if (count <= 0) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k) {
                    histogram[Cell(baseR + i, baseG + j, baseB + k)] = 1;
                    answers[Cell(baseR + i, baseG + j, baseB + k)] = Packed(0);
                }
        return;
    }

    // Entries that may be nearest to some cell of the block: those whose
    // least distance to the block is within the smallest farthest distance.
    long minDist[256];
    long bound = std::numeric_limits<long>::max();
    auto axis = [](int x, int lo, long& near, long& far) {
        const int hi = lo + 24, mid = lo + 12;
        if (x < lo) {
            near += long(x - lo) * (x - lo);
            far += long(x - hi) * (x - hi);
        } else if (x > hi) {
            near += long(x - hi) * (x - hi);
            far += long(x - lo) * (x - lo);
        } else if (x <= mid) {
            far += long(x - hi) * (x - hi);
        } else {
            far += long(x - lo) * (x - lo);
        }
    };
    for (int i = 0; i < count; ++i) {
        long near = 0, far = 0;
        axis(colorMap[i].red, minR, near, far);
        axis(colorMap[i].green, minG, near, far);
        axis(colorMap[i].blue, minB, near, far);
        minDist[i] = near;
        if (far < bound)
            bound = far;
    }

    long best[64];
    std::uint8_t bestIndex[64];
    for (int c = 0; c < 64; ++c) {
        best[c] = std::numeric_limits<long>::max();
        bestIndex[c] = 0;
    }
    for (int i = 0; i < count; ++i) {
        if (minDist[i] > bound)
            continue;
        const int dr = minR - colorMap[i].red, dg = minG - colorMap[i].green,
                  db = minB - colorMap[i].blue;
        long dist0 = long(dr) * dr + long(dg) * dg + long(db) * db;
        long incR0 = 16L * dr + 64, incG0 = 16L * dg + 64, incB0 = 16L * db + 64;
        int c = 0;
        long distR = dist0, incR = incR0;
        for (int ir = 0; ir < 4; ++ir) {
            long distG = distR, incG = incG0;
            for (int ig = 0; ig < 4; ++ig) {
                long dist = distG, incB = incB0;
                for (int ib = 0; ib < 4; ++ib, ++c) {
                    if (dist < best[c]) {
                        best[c] = dist;
                        bestIndex[c] = std::uint8_t(i);
                    }
                    dist += incB;
                    incB += 128;
                }
                distG += incG;
                incG += 128;
            }
            distR += incR;
            incR += 128;
        }
    }
    int c = 0;
    for (int ir = 0; ir < 4; ++ir)
        for (int ig = 0; ig < 4; ++ig)
            for (int ib = 0; ib < 4; ++ib, ++c) {
                const int cell = Cell(baseR + ir, baseG + ig, baseB + ib);
                histogram[cell] = std::uint16_t(bestIndex[c] + 1);
                answers[cell] = Packed(bestIndex[c]);
            }
}

inline int Lookup(int red, int green, int blue) {
    const int r5 = red >> 3, g5 = green >> 3, b5 = blue >> 3;
    std::uint16_t v = histogram[Cell(r5, g5, b5)];
    if (v == 0) {
        FillCacheBlock(r5, g5, b5);
        v = histogram[Cell(r5, g5, b5)];
    }
    return v - 1;
}

// Called at the start of every mapping call: counts left by an unfinished
// palette build are no answers.
inline void PrepareMapping() {
    if (holdsCounts)
        ClearCache();
}

// Room for a row of `width`; false when memory is short (the row is then
// mapped plainly).
bool EnsureErrorRows(int width) {
    std::size_t need = (std::size_t(width) + 2) * 3;
    if (errorRows.size() >= need)
        return true;
    try {
        errorRows.resize(need, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Floyd-Steinberg along one row in direction D (1 or -1) from pixel `i`.
// `at` is the error entry of pixel i, holding what the row above left
// there; each entry is rewritten, one pixel late, with what this row leaves
// for the row below. The chain from one pixel to the next is the error
// carried along the row: it stays in registers, and the cached answer
// brings the entry's colour with its index in one load.
template <int D, bool Limit, class Source>
void DitherSpan(Source pixel, std::uint8_t* dst, std::int16_t* at, int i, int width) {
    // Pointer-sized arithmetic throughout: no widening on the chain.
    using Int = std::ptrdiff_t;
    constexpr int behind = -3 * D;
    const std::int8_t* limitBySum = kLimitBySum.data() + 4096;
    // The last error (7/16 of it goes to the next pixel, 1/16 below it),
    // and what the entry behind the pixel has gathered so far.
    Int lastR = 0, lastG = 0, lastB = 0, behindR = 0, behindG = 0, behindB = 0;
    auto adjusted = [&](Int last, Int above, Int value) {
        Int x;
        if constexpr (Limit) {
            // limitBySum[7 * last + above], one subtraction from the load.
            const std::int8_t* p = limitBySum + (above - last);
            x = p[8 * last];
        } else {
            x = (7 * last + above + 8) >> 4;
        }
        return x + value;
    };
    auto clamped = [](Int x) { return x < 0 ? Int(0) : x > 255 ? Int(255) : x; };
    for (int n = 0; n < width; ++n, i += D, at += 3 * D) {
        int r, g, b;
        pixel(i, r, g, b);
        Int vR = adjusted(lastR, at[0], r), vG = adjusted(lastG, at[1], g),
            vB = adjusted(lastB, at[2], b);
        // Most values need no clamping: one test for the three keeps the
        // clamping off the chain from one pixel to the next.
        if (std::uint64_t(vR | vG | vB) > 255)
            vR = clamped(vR), vG = clamped(vG), vB = clamped(vB);
        const Int cell = (vR >> 3) << 10 | (vG >> 3) << 5 | vB >> 3;
        if (histogram[cell] == 0)
            FillCacheBlock(int(cell >> 10), int(cell >> 5) & 31, int(cell) & 31);
        const Answer& answer = answers[cell];
        dst[i] = answer.index;
        const Int errR = vR - answer.red, errG = vG - answer.green, errB = vB - answer.blue;
        at[behind] = std::int16_t(behindR + 3 * errR);
        at[behind + 1] = std::int16_t(behindG + 3 * errG);
        at[behind + 2] = std::int16_t(behindB + 3 * errB);
        behindR = lastR + 5 * errR, behindG = lastG + 5 * errG, behindB = lastB + 5 * errB;
        lastR = errR, lastG = errG, lastB = errB;
    }
    at[behind] = std::int16_t(behindR);
    at[behind + 1] = std::int16_t(behindG);
    at[behind + 2] = std::int16_t(behindB);
}

// One serpentine Floyd-Steinberg row. `pixel(i, r, g, b)` reads the red,
// green, blue of source pixel i. Pixel i's error entry is entry i + 1; the
// entries at both ends take the share that falls outside the row.
template <class Source> void DitherRow(Source pixel, std::uint8_t* dst, int width) {
    const bool limit = colorMapCount > 16;
    std::int16_t* entries = errorRows.data();
    if (!rightToLeft) {
        (limit ? DitherSpan<1, true, Source> : DitherSpan<1, false, Source>)(
            pixel, dst, entries + 3, 0, width);
    } else {
        (limit ? DitherSpan<-1, true, Source> : DitherSpan<-1, false, Source>)(
            pixel, dst, entries + 3 * std::size_t(width), width - 1, width);
    }
    rightToLeft = !rightToLeft;
}

} // namespace


bool QuantizerInit() {
    static_assert(sizeof(histogram) == 65536);
    std::fill(std::begin(colorMap), std::end(colorMap), RgbQuad{});
    colorMapCount = 0;
    ClearCache();
    errorRows.clear();
    if (!EnsureErrorRows(kInitialErrorEntries - 2))
        return false;
    std::fill(errorRows.begin(), errorRows.end(), 0);
    rightToLeft = false;
    initialised = true;
    return true;
}

void QuantizerShutdown() {
    std::vector<std::int16_t>().swap(errorRows);
    initialised = false;
}

void ClearHistogram() { ClearCache(); }

namespace {

// Counts a row into `counts`, each count stopping at 0xFFFF.
void CountRgbRowInto(std::uint16_t* counts, const std::uint8_t* row, int width) {
    for (int i = 0; i < width; ++i, row += 3) {
        std::uint16_t& c = counts[Cell(row[2] >> 3, row[1] >> 3, row[0] >> 3)];
        c = std::uint16_t(c + (c != 0xFFFF));
    }
}

} // namespace

void CountRgbRow(const std::uint8_t* row, int width) {
    holdsCounts = true;
    CountRgbRowInto(histogram, row, width);
}

void CountRgbRows(const std::function<const std::uint8_t*(int)>& row, int rows, int width) {
    holdsCounts = true;
    if (rows <= 0 || width <= 0)
        return;
    const unsigned cpus = std::thread::hardware_concurrency();
    const int bands = std::int64_t(rows) * width < (1 << 20) || rows < 2
                          ? 1
                          : int(std::clamp(cpus, 1u, std::min(4u, unsigned(rows))));
    if (bands == 1) {
        for (int k = 0; k < rows; ++k)
            CountRgbRowInto(histogram, row(k), width);
        return;
    }
    // Each band counts into full-width counts of its own, two tables taking
    // every other pixel so that a run of one colour is not one chain of
    // increments; a count that stops at 0xFFFF is the total stopped there,
    // so the sums stop there once at the end.
    auto bound = [&](int b) { return int(std::int64_t(rows) * b / bands); };
    auto countBand = [&row, &bound, width](int b, std::uint32_t* even, std::uint32_t* odd) {
        for (int k = bound(b); k < bound(b + 1); ++k) {
            const std::uint8_t* p = row(k);
            int i = 0;
            for (; i + 1 < width; i += 2, p += 6) {
                ++even[Cell(p[2] >> 3, p[1] >> 3, p[0] >> 3)];
                ++odd[Cell(p[5] >> 3, p[4] >> 3, p[3] >> 3)];
            }
            if (i < width)
                ++even[Cell(p[2] >> 3, p[1] >> 3, p[0] >> 3)];
        }
    };
    std::vector<std::vector<std::uint32_t>> counts;
    std::vector<std::thread> threads;
    try {
        counts.assign(std::size_t(2 * bands), std::vector<std::uint32_t>(kCells, 0));
        for (int b = 1; b < bands; ++b)
            threads.emplace_back(countBand, b, counts[std::size_t(2 * b)].data(),
                                 counts[std::size_t(2 * b + 1)].data());
    } catch (...) {
        // No memory or no thread: what has started finishes, the rest is
        // counted here.
        for (std::thread& t : threads)
            t.join();
        if (counts.size() != std::size_t(2 * bands)) {
            for (int k = 0; k < rows; ++k)
                CountRgbRowInto(histogram, row(k), width);
            return;
        }
        for (int b = int(threads.size()) + 1; b < bands; ++b)
            countBand(b, counts[std::size_t(2 * b)].data(), counts[std::size_t(2 * b + 1)].data());
        threads.clear();
    }
    countBand(0, counts[0].data(), counts[1].data());
    for (std::thread& t : threads)
        t.join();
    for (int c = 0; c < kCells; ++c) {
        std::uint64_t total = histogram[c];
        for (const std::vector<std::uint32_t>& band : counts)
            total += band[std::size_t(c)];
        histogram[c] = std::uint16_t(std::min<std::uint64_t>(total, 0xFFFF));
    }
}

void SetSourceColorTable(const RgbQuad* table, int n) {
    if (!table || n <= 0)
        return;
    if (n > 256)
        n = 256;
    std::memcpy(sourceTable, table, std::size_t(n) * sizeof(RgbQuad));
    // Pixels past the table's count read black rather than an older table.
    std::fill(sourceTable + n, sourceTable + 256, RgbQuad{});
}

void CountIndexedRow(const std::uint8_t* row, int width) {
    for (int i = 0; i < width; ++i) {
        const RgbQuad& q = sourceTable[row[i]];
        Count(q.red, q.green, q.blue);
    }
}

void SelectColors(int n) {
    if (n < 2)
        n = 2;
    if (n > 256)
        n = 256;
    boxCount = 0;
    auto startBox = [] {
        boxes[0] = ColorBox{0, 31, 0, 31, 0, 31, 0};
        ShrinkBox(boxes[0]);
        boxCount = 1;
    };
    auto put = [](int index, const RgbQuad& q) {
        colorMap[index] = RgbQuad{q.blue, q.green, q.red, 0};
    };
    if (n <= 2) {
        put(0, RgbQuad{0, 0, 0, 0});
        put(1, RgbQuad{255, 255, 255, 0});
    } else if (n < 16) {
        startBox();
        MedianCut(n - 2);
        for (int k = 0; k < boxCount; ++k)
            put(k + 1, BoxColor(boxes[k]));
        put(0, RgbQuad{0, 0, 0, 0});
        put(n - 1, RgbQuad{255, 255, 255, 0});
    } else if (n == 16) {
        for (int k = 0; k < 16; ++k)
            put(k, Windows16Colors[k]);
    } else {
        startBox();
        MedianCut(n - 16);
        for (int k = 0; k < boxCount; ++k)
            put(k + 8, BoxColor(boxes[k]));
        for (int k = 0; k < 8; ++k) {
            put(k, Windows16Colors[k]);
            put(n - 8 + k, Windows16Colors[8 + k]);
        }
    }
    colorMapCount = n;
    ClearCache();
}

const RgbQuad* ColorMap() { return colorMap; }

int ColorMapCount() { return colorMapCount; }

void SetColorMap(const RgbQuad* table, int n) {
    if (!table || n < 0)
        return;
    if (n > 256)
        n = 256;
    bool same = n == colorMapCount;
    for (int i = 0; same && i < n; ++i)
        same = table[i].red == colorMap[i].red && table[i].green == colorMap[i].green &&
               table[i].blue == colorMap[i].blue;
    if (same) {
        PrepareMapping();
        return;
    }
    for (int i = 0; i < n; ++i)
        colorMap[i] = RgbQuad{table[i].blue, table[i].green, table[i].red, 0};
    colorMapCount = n;
    ClearCache();
}

int SetWindows16ColorMap() {
    SetColorMap(Windows16Colors, 16);
    return 16;
}

void ResetDither() {
    std::fill(errorRows.begin(), errorRows.end(), 0);
    rightToLeft = false;
}

void MapRgbRow(const std::uint8_t* src, std::uint8_t* dst, int width) {
    PrepareMapping();
    for (int i = 0; i < width; ++i, src += 3)
        dst[i] = std::uint8_t(Lookup(src[2], src[1], src[0]));
}

void DitherRgbRow(const std::uint8_t* src, std::uint8_t* dst, int width) {
    if (!initialised || !EnsureErrorRows(width)) {
        MapRgbRow(src, dst, width);
        return;
    }
    if (width <= 0)
        return;
    PrepareMapping();
    DitherRow(
        [src](int i, int& r, int& g, int& b) {
            const std::uint8_t* p = src + 3 * std::size_t(i);
            r = p[2], g = p[1], b = p[0];
        },
        dst, width);
}

void MapIndexedRow(const std::uint8_t* src, std::uint8_t* dst, int width) {
    PrepareMapping();
    for (int i = 0; i < width; ++i) {
        const RgbQuad& q = sourceTable[src[i]];
        dst[i] = std::uint8_t(Lookup(q.red, q.green, q.blue));
    }
}

void DitherIndexedRow(const std::uint8_t* src, std::uint8_t* dst, int width) {
    if (!initialised || !EnsureErrorRows(width)) {
        MapIndexedRow(src, dst, width);
        return;
    }
    if (width <= 0)
        return;
    PrepareMapping();
    DitherRow(
        [src](int i, int& r, int& g, int& b) {
            const RgbQuad& q = sourceTable[src[i]];
            r = q.red, g = q.green, b = q.blue;
        },
        dst, width);
}

int NearestColorIndex(int red, int green, int blue) {
    PrepareMapping();
    auto clamp8 = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    return Lookup(clamp8(red), clamp8(green), clamp8(blue));
}

bool IsNearestColorCached(int red, int green, int blue) {
    if (holdsCounts)
        return false;
    auto clamp8 = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    return histogram[Cell(clamp8(red) >> 3, clamp8(green) >> 3, clamp8(blue) >> 3)] != 0;
}

void SetIndexMap(const std::uint8_t* map) { indexMap = map; }

void MapIndexRow(const std::uint8_t* src, std::uint8_t* dst, int width) {
    for (int i = 0; i < width; ++i)
        dst[i] = indexMap ? indexMap[src[i]] : src[i];
}

int LimitDitherError(int error) {
    if (error < -255)
        error = -255;
    if (error > 255)
        error = 255;
    return kErrorLimit[std::size_t(255 + error)];
}

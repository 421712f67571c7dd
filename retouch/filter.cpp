#include "retouch/filter.h"

#include "retouch/color_depth.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

// The accumulation loops are built twice on x86-64, for AVX2 and for the
// baseline, and the one the processor can run is chosen when the program
// loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORNIM_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORNIM_VECTOR_CLONES
#endif

namespace {

// A filter made ready to run: its weights, which rows take part, the size
// of the kernel, and a table from every possible sum to the value written.
struct Kernel {
    int weight[5][5] = {};
    bool rowUsed[5] = {};
    int radius = 2; // 1: the outer ring is zero and only the inner 3 x 3 runs
    int divisor = 1;
    int bias = 0;
    bool channel[3] = {true, true, true}; // blue, green, red
    bool allChannels = true;
    int minSum = 0, maxSum = 0;
    bool narrow = true;              // every sum fits 16 bits
    std::vector<std::uint8_t> table; // sum - minSum -> value; empty: divide each time
};

constexpr int kTableLimit = 1 << 20;

std::uint8_t Clamp(int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

Kernel Prepare(const FilterSpec& f) {
    Kernel k;
    bool outer = false;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            // Values are 16-bit in the settings file, whatever is in memory.
            const int w = std::int16_t(f.matrix[std::size_t(5 * r + c)]);
            k.weight[r][c] = w;
            if (w) {
                k.rowUsed[r] = true;
                if (r == 0 || r == 4 || c == 0 || c == 4)
                    outer = true;
                (w > 0 ? k.maxSum : k.minSum) += w * 255;
            }
        }
    k.radius = outer ? 2 : 1;
    k.divisor = std::int16_t(f.divisor) ? std::int16_t(f.divisor) : 1;
    k.bias = std::int16_t(f.bias);
    k.channel[0] = f.useBlue != 0;
    k.channel[1] = f.useGreen != 0;
    k.channel[2] = f.useRed != 0;
    k.allChannels = k.channel[0] && k.channel[1] && k.channel[2];
    k.narrow = k.minSum >= -32768 && k.maxSum <= 32767;
    if (k.maxSum - k.minSum < kTableLimit) {
        try {
            k.table.resize(std::size_t(k.maxSum - k.minSum + 1));
            for (int s = k.minSum; s <= k.maxSum; ++s)
                k.table[std::size_t(s - k.minSum)] = Clamp(s / k.divisor + k.bias);
        } catch (const std::bad_alloc&) {
            k.table.clear();
        }
    }
    return k;
}

// Sixteen 16-bit or eight 32-bit lanes, written with the compiler's vector
// types so that each clone uses the widest registers it has.
typedef std::uint8_t U8x16 __attribute__((vector_size(16)));
typedef std::uint8_t U8x8 __attribute__((vector_size(8)));
typedef std::int16_t I16x16 __attribute__((vector_size(32)));
typedef std::int32_t I32x8 __attribute__((vector_size(32)));

// (Vectors go by reference: by value they would change the calling
// convention between the clones.)
inline void Widen(I16x16& out, const std::uint8_t* p) {
    U8x16 v;
    std::memcpy(&v, p, sizeof v);
    out = __builtin_convertvector(v, I16x16);
}
inline void Widen(I32x8& out, const std::uint8_t* p) {
    U8x8 v;
    std::memcpy(&v, p, sizeof v);
    out = __builtin_convertvector(v, I32x8);
}

// acc[0 .. lanes) (+)= the weighted sum of the samples at s + offsets.
template <typename V, typename T, int Taps>
inline void Lanes(T* acc, const std::uint8_t* s, const T (&w)[Taps], const int (&offset)[Taps],
                  bool first) {
    V sum{}, v;
    if (!first)
        std::memcpy(&sum, acc, sizeof sum);
    for (int t = 0; t < Taps; ++t) {
        Widen(v, s + offset[t]);
        sum += w[t] * v;
    }
    std::memcpy(acc, &sum, sizeof sum);
}

// acc[i] (+)= the weighted samples of one source row around byte i, for n
// bytes; `s` points at the sample under the first output byte. Pixels are
// three bytes apart. The narrow forms are used only when no sum can leave
// 16 bits.
constexpr int kOffsets5[5] = {-6, -3, 0, 3, 6};
constexpr int kOffsets3[3] = {-3, 0, 3};

ORNIM_VECTOR_CLONES
void Row5Narrow(std::int16_t* acc, const std::uint8_t* s, const int* wt, int n, bool first) {
    const std::int16_t w[5] = {std::int16_t(wt[0]), std::int16_t(wt[1]), std::int16_t(wt[2]),
                               std::int16_t(wt[3]), std::int16_t(wt[4])};
    int i = 0;
    for (; i + 16 <= n; i += 16)
        Lanes<I16x16>(acc + i, s + i, w, kOffsets5, first);
    for (; i < n; ++i)
        acc[i] = std::int16_t((first ? 0 : acc[i]) + w[0] * s[i - 6] + w[1] * s[i - 3] +
                              w[2] * s[i] + w[3] * s[i + 3] + w[4] * s[i + 6]);
}

ORNIM_VECTOR_CLONES
void Row3Narrow(std::int16_t* acc, const std::uint8_t* s, const int* wt, int n, bool first) {
    const std::int16_t w[3] = {std::int16_t(wt[1]), std::int16_t(wt[2]), std::int16_t(wt[3])};
    int i = 0;
    for (; i + 16 <= n; i += 16)
        Lanes<I16x16>(acc + i, s + i, w, kOffsets3, first);
    for (; i < n; ++i)
        acc[i] = std::int16_t((first ? 0 : acc[i]) + w[0] * s[i - 3] + w[1] * s[i] +
                              w[2] * s[i + 3]);
}

ORNIM_VECTOR_CLONES
void Row5Wide(std::int32_t* acc, const std::uint8_t* s, const int* wt, int n, bool first) {
    const std::int32_t w[5] = {wt[0], wt[1], wt[2], wt[3], wt[4]};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        Lanes<I32x8>(acc + i, s + i, w, kOffsets5, first);
    for (; i < n; ++i)
        acc[i] = (first ? 0 : acc[i]) + w[0] * s[i - 6] + w[1] * s[i - 3] + w[2] * s[i] +
                 w[3] * s[i + 3] + w[4] * s[i + 6];
}

ORNIM_VECTOR_CLONES
void Row3Wide(std::int32_t* acc, const std::uint8_t* s, const int* wt, int n, bool first) {
    const std::int32_t w[3] = {wt[1], wt[2], wt[3]};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        Lanes<I32x8>(acc + i, s + i, w, kOffsets3, first);
    for (; i < n; ++i)
        acc[i] = (first ? 0 : acc[i]) + w[0] * s[i - 3] + w[1] * s[i] + w[2] * s[i + 3];
}

void Accumulate(const Kernel& k, std::int16_t* acc, const std::uint8_t* s, int r, int n,
                bool first) {
    (k.radius == 2 ? Row5Narrow : Row3Narrow)(acc, s, k.weight[r], n, first);
}
void Accumulate(const Kernel& k, std::int32_t* acc, const std::uint8_t* s, int r, int n,
                bool first) {
    (k.radius == 2 ? Row5Wide : Row3Wide)(acc, s, k.weight[r], n, first);
}

// One output row: `rows` are the five source rows y - 2 .. y + 2, `out`
// the target row; both start at the picture's left edge.
template <typename Acc>
void FilterRow(const Kernel& k, const std::uint8_t* const rows[5], std::uint8_t* out, int width,
               Acc* acc) {
    const int n = 3 * (width - 4); // bytes from x = 2 to x = width - 3
    const int start = 6;
    bool first = true;
    for (int r = 0; r < 5; ++r) {
        if (!k.rowUsed[r])
            continue;
        Accumulate(k, acc, rows[r] + start, r, n, first);
        first = false;
    }
    if (first) // every weight zero
        std::fill(acc, acc + n, Acc(0));

    const std::uint8_t* center = rows[2] + start;
    std::uint8_t* dst = out + start;
    if (!k.table.empty()) {
        const std::uint8_t* table = k.table.data() - k.minSum;
        if (k.allChannels) {
            for (int i = 0; i < n; ++i)
                dst[i] = table[acc[i]];
        } else {
            for (int i = 0; i < n; i += 3)
                for (int c = 0; c < 3; ++c)
                    dst[i + c] = k.channel[c] ? table[acc[i + c]] : center[i + c];
        }
    } else {
        for (int i = 0; i < n; i += 3)
            for (int c = 0; c < 3; ++c)
                dst[i + c] = k.channel[c] ? Clamp(int(acc[i + c]) / k.divisor + k.bias) : center[i + c];
    }
}

// The rows y0 .. y1 - 1 (stored order) of one band, written to `target`.
// `original(j)` gives the source row j as it was before any writing.
template <typename Acc, typename Source>
bool FilterBand(const Kernel& k, int width, int y0, int y1, Source original,
                std::uint8_t* target, std::uint32_t rowBytes) {
    std::vector<Acc> acc;
    try {
        acc.resize(std::size_t(3) * std::size_t(width));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::uint8_t* rows[5];
    for (int y = y0; y < y1; ++y) {
        for (int r = 0; r < 5; ++r)
            rows[r] = original(y - 2 + r);
        FilterRow(k, rows, target + std::size_t(y) * rowBytes, width, acc.data());
    }
    return true;
}

// Bands for the processors: one for small pictures.
int BandCount(int width, int height) {
    if (std::int64_t(width) * height < (1 << 20))
        return 1;
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    return int(std::min<unsigned>({cpus, 8u, unsigned(height / 16 + 1)}));
}

// Runs band(i, y0, y1) for every band of the rows 2 .. height - 3, on
// threads of their own but the first; false when any band failed.
template <typename Band>
bool RunBands(int width, int height, Band band) {
    const int first = 2, last = height - 2; // rows first .. last - 1
    const int bands = BandCount(width, height);
    std::vector<char> ok(std::size_t(bands), 0);
    std::vector<std::thread> threads;
    auto bounds = [&](int i) { return first + int(std::int64_t(last - first) * i / bands); };
    for (int i = 1; i < bands; ++i) {
        try {
            threads.emplace_back([&, i] { ok[std::size_t(i)] = band(i, bounds(i), bounds(i + 1)); });
        } catch (const std::exception&) {
            ok[std::size_t(i)] = band(i, bounds(i), bounds(i + 1)); // no thread: run it here
        }
    }
    ok[0] = band(0, bounds(0), bounds(1));
    for (std::thread& t : threads)
        t.join();
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

template <typename Acc>
bool FilterRowsWith(const Kernel& k, const std::uint8_t* source, std::uint8_t* target, int width,
                    int height, std::uint32_t rowBytes) {
    return RunBands(width, height, [&](int, int y0, int y1) {
        auto original = [&](int j) { return source + std::size_t(j) * rowBytes; };
        return FilterBand<Acc>(k, width, y0, y1, original, target, rowBytes);
    });
}

// In place: each band keeps copies of the five source rows around the row
// it writes (a ring), and the two rows on either side of it that its
// neighbours write are copied before any band starts.
template <typename Acc>
bool FilterInPlaceWith(const Kernel& k, std::uint8_t* bits, int width, int height,
                       std::uint32_t rowBytes) {
    const int bands = BandCount(width, height);
    const std::size_t rb = rowBytes;
    std::vector<std::uint8_t> halo, rings;
    try {
        halo.resize(std::size_t(bands) * 4 * rb);
        rings.resize(std::size_t(bands) * 5 * rb);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto row = [&](int j) { return bits + std::size_t(j) * rb; };
    const int first = 2, last = height - 2;
    auto bounds = [&](int i) { return first + int(std::int64_t(last - first) * i / bands); };
    for (int i = 0; i < bands; ++i) {
        const int y0 = bounds(i), y1 = bounds(i + 1);
        std::uint8_t* h = halo.data() + std::size_t(i) * 4 * rb;
        for (int j = 0; j < 2; ++j) {
            std::memcpy(h + std::size_t(j) * rb, row(y0 - 2 + j), rb);
            std::memcpy(h + std::size_t(2 + j) * rb, row(y1 + j), rb);
        }
    }
    return RunBands(width, height, [&](int i, int y0, int y1) {
        if (y0 >= y1)
            return true;
        const std::uint8_t* h = halo.data() + std::size_t(i) * 4 * rb;
        std::uint8_t* ring = rings.data() + std::size_t(i) * 5 * rb;
        // Source row j before anything was written.
        auto untouched = [&](int j) -> const std::uint8_t* {
            if (j < y0)
                return h + std::size_t(j - (y0 - 2)) * rb;
            if (j >= y1)
                return h + std::size_t(2 + j - y1) * rb;
            return row(j);
        };
        auto slot = [&](int j) { return ring + std::size_t(j % 5) * rb; };
        for (int j = y0 - 2; j <= y0 + 2; ++j)
            std::memcpy(slot(j), untouched(j), rb);
        // Row y + 3 takes the place of row y - 2 once row y is written.
        int next = y0 + 3;
        auto original = [&](int j) -> const std::uint8_t* {
            while (next <= j) {
                std::memcpy(slot(next), untouched(next), rb);
                ++next;
            }
            return slot(j);
        };
        return FilterBand<Acc>(k, width, y0, y1, original, bits, rowBytes);
    });
}

} // namespace

void FilterRows(const FilterSpec& filter, const std::uint8_t* source, std::uint8_t* target,
                int width, int height, std::uint32_t rowBytes) {
    if (width < 5 || height < 5)
        return;
    const Kernel k = Prepare(filter);
    if (k.narrow)
        FilterRowsWith<std::int16_t>(k, source, target, width, height, rowBytes);
    else
        FilterRowsWith<std::int32_t>(k, source, target, width, height, rowBytes);
}

namespace {

bool FilterTrueColorInPlace(DIBImage& image, const FilterSpec& filter) {
    const int w = image.Width(), h = image.Height();
    if (w < 5 || h < 5)
        return true;
    DibLock lock(image);
    if (!lock)
        return false;
    const Kernel k = Prepare(filter);
    return k.narrow ? FilterInPlaceWith<std::int16_t>(k, image.BitsPtr(), w, h, image.GetRowBytes())
                    : FilterInPlaceWith<std::int32_t>(k, image.BitsPtr(), w, h, image.GetRowBytes());
}

} // namespace

bool FilterImage(DIBImage& image, const FilterSpec& filter) {
    if (!image.Block())
        return false;
    if (image.Width() < 5 || image.Height() < 5)
        return true;
    if (image.IsTrueColor())
        return FilterTrueColorInPlace(image, filter);

    DIBImage work, reduced;
    work.AttachDib(image.DuplicateDib());
    if (!work.Block() || !ConvertColorDepth(work, 0, false, false) ||
        !FilterTrueColorInPlace(work, filter) ||
        !QuantizeInto(reduced, work, image.GetNumColors(), true, false))
        return false;
    image.AttachDib(reduced.DetachDib());
    return true;
}

// ---- The dialog's retouch context ----

namespace {

struct FilterContext {
    bool open = false;
    DIBImage* image = nullptr;
    bool palette = false;
    int paletteColors = 0;
    bool lowColor = false;
    // The picture as it was (the undo step, or what Cancel restores): the
    // source itself for true colour, a copy of the palette picture else.
    DibBlock saved;
    DIBImage source; // true-colour pixels to read from
    DIBImage target; // palette pictures: the true-colour result before reduction
};
FilterContext context;

void CloseContext() {
    context.source.Clear();
    context.target.Clear();
    context.saved = DibBlock();
    context.image = nullptr;
    context.open = false;
}

} // namespace

bool BeginFilterRetouch(DIBImage& image, bool lowColorDisplay) {
    if (context.open)
        EndFilterRetouch(false);
    if (!image.Block())
        return false;
    context.image = &image;
    context.palette = !image.IsTrueColor();
    context.lowColor = lowColorDisplay;
    context.paletteColors = lowColorDisplay ? 16 : image.GetNumColors();
    if (context.palette) {
        // The palette picture stays current; the filter reads a true-colour
        // copy of it and writes another, which is reduced into the picture.
        context.saved = image.DuplicateDib();
        context.target.AttachDib(image.DuplicateDib());
        if (!context.saved || !context.target.Block() ||
            !ConvertColorDepth(context.target, 0, false, false)) {
            CloseContext();
            return false;
        }
        context.source.AttachDib(context.target.DuplicateDib());
    } else {
        // The copy read from is also what Cancel restores.
        context.source.AttachDib(image.DuplicateDib());
    }
    if (!context.source.Block()) {
        CloseContext();
        return false;
    }
    context.open = true;
    return true;
}

bool FilterRetouchOpen() { return context.open; }

bool ApplyFilter(const FilterSpec& filter) {
    if (!context.open)
        return false;
    DIBImage& image = *context.image;
    DIBImage& target = context.palette ? context.target : image;
    const int w = target.Width(), h = target.Height();
    if (w < 5 || h < 5)
        return true;
    {
        DibLock sourceLock(context.source), targetLock(target);
        if (!sourceLock || !targetLock)
            return false;
        FilterRows(filter, context.source.BitsPtr(), target.BitsPtr(), w, h, target.GetRowBytes());
    }
    if (!context.palette)
        return true;
    DIBImage reduced;
    if (!QuantizeInto(reduced, context.target, context.paletteColors, true, context.lowColor))
        return false;
    image.AttachDib(reduced.DetachDib());
    return true;
}

bool ApplyFilter(int index) {
    if (index < 0 || index >= kFilterCount)
        return false;
    return ApplyFilter(Filters()[std::size_t(index)]);
}

void EndFilterRetouch(bool keep) {
    if (!context.open)
        return;
    DIBImage& image = *context.image;
    DibBlock old = context.palette ? std::move(context.saved) : context.source.DetachDib();
    if (keep)
        image.SetUndoImage(std::move(old));
    else
        image.AttachDib(std::move(old));
    CloseContext();
}

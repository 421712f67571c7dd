#include "retouch/retouch.h"

#include "retouch/retouch_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

std::uint16_t redMap[256];
std::uint16_t greenMap[256];
std::uint16_t blueMap[256];

namespace {

RetouchContext context;
bool open = false;

// Pictures smaller than this run on the calling thread: starting threads
// would cost more than it saves.
constexpr std::uint64_t kParallelBytes = std::uint64_t(1) << 20;

bool Open(DIBImage& image, int kind, bool inPlace) {
    if (open)
        EndRetouch(true);
    if (!image.HasImage() || !image.Lock())
        return false;
    RetouchContext& c = context;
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

void ForEachRowBand(std::int32_t rows, std::uint64_t bytes,
                    const std::function<void(std::int32_t first, std::int32_t end)>& band) {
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
    const double g = (gamma + 100) / 100.0;
    for (int i = 0; i < 256; ++i) {
        const double v = 255.0 * std::pow(i / 255.0, 1.0 / g) + 0.5;
        map[i] = std::uint16_t(std::min(255, int(v)));
    }
}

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
        for (int i = 0; i < c.numColors; ++i) {
            const RgbQuad& s = c.workTable[i];
            RgbQuad& t = c.targetTable[i];
            t.blue = std::uint8_t(blueMap[s.blue]);
            t.green = std::uint8_t(greenMap[s.green]);
            t.red = std::uint8_t(redMap[s.red]);
        }
        return;
    }
    // Byte tables: the loop is bound by memory, and bytes keep it there.
    std::uint8_t b[256], g[256], r[256];
    for (int i = 0; i < 256; ++i) {
        b[i] = std::uint8_t(blueMap[i]);
        g[i] = std::uint8_t(greenMap[i]);
        r[i] = std::uint8_t(redMap[i]);
    }
    const std::uint32_t pixels = std::uint32_t(c.width);
    ForEachRowBand(c.height, std::uint64_t(c.rowBytes) * std::uint64_t(c.height),
                   [&](std::int32_t first, std::int32_t end) {
        for (std::int32_t y = first; y < end; ++y) {
            const std::uint8_t* s = c.sourceBits + std::uint64_t(y) * c.rowBytes;
            std::uint8_t* t = c.targetBits + std::uint64_t(y) * c.rowBytes;
            std::uint32_t x = 0;
            for (; x + 4 <= pixels; x += 4, s += 12, t += 12) {
                std::uint8_t o[12];
                o[0] = b[s[0]], o[1] = g[s[1]], o[2] = r[s[2]];
                o[3] = b[s[3]], o[4] = g[s[4]], o[5] = r[s[5]];
                o[6] = b[s[6]], o[7] = g[s[7]], o[8] = r[s[8]];
                o[9] = b[s[9]], o[10] = g[s[10]], o[11] = r[s[11]];
                std::memcpy(t, o, 12);
            }
            for (; x < pixels; ++x, s += 3, t += 3) {
                t[0] = b[s[0]];
                t[1] = g[s[1]];
                t[2] = r[s[2]];
            }
        }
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
    BuildContrastMap(redMap, c);
    CopyRedMapToOthers();
    ApplyChannelMaps();
}

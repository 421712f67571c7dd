/*
 * Changes a picture's colour depth and colour table by driving the quantizer's shared state:
 * histogram, colour map, source table, dither state and index map. The paths that build a
 * temporary picture lock the source, fill the temporary row by row through MapRow, and only then
 * hand its block over with TakeOver, so any return before that step leaves the picture as it was.
 * Median-cut work keeps one order: ClearHistogram, counting, SelectColors, writing the table,
 * ResetDither, then mapping rows. Locks are released before TakeOver or PaletteChanged.
 * CombineRectFrom copies a rectangle between any two formats using the same machinery.
 */
#include "retouch/color_depth.h"

#include "services/longop.h"
#include "retouch/quantize.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {


// Holds the wait state for its lifetime, so every return path of the operations below ends it.
// Copying is deleted so that EndWait runs exactly once for each BeginWait.
class WaitCursor {
public:
    WaitCursor() { BeginWait(); }
    ~WaitCursor() { EndWait(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Keeps colour counts within 2..256: 1 becomes 2, and 300 becomes 256.
int ClampColors(int n) { return std::clamp(n, 2, 256); }

// The picture takes over the block of `temp` (both unlocked).
void TakeOver(DIBImage& image, DIBImage& temp) {
    // Clear drops the picture's old block first. The attached block comes from Create, not from an
    // exact-table picture, so the exact-table flag is reset before attaching.
    image.Clear();
    image.SetExactColorTable(false);
    image.AttachDib(temp.DetachDib());
}

// Locked: the colour counts in the header.
void SetColorCount(DIBImage& image, int n) {
    // Writes the same count into both clrUsed and clrImportant.
    BitmapInfoHeader* h = image.HeaderPtr();
    h->clrUsed = h->clrImportant = std::uint32_t(n);
}

// Locked: n entries of `table` into the picture's table and its count n.
void SetTable(DIBImage& image, const RgbQuad* table, int n) {
    // Callers pass either a clamped count or a picture's own count.
    std::memcpy(image.ColorTablePtr(), table, std::size_t(n) * sizeof(RgbQuad));
    SetColorCount(image, n);
}

// A picture whose rows follow its colours directly cannot change its colour
// count in place: give it the full table area first. False when memory is
// short.
bool UseFullTableArea(DIBImage& image) {
    // There is nothing to do when the table is not exact or when there is no table at all.
    if (!image.GetExactColorTable() || image.IsTrueColor())
        return true;
    DIBImage temp;
    temp.undoEnabled = false;
    // The image stays locked while its rows and table are read into the copy. On any failure the
    // temporary is dropped and the picture is untouched.
    DibLock lock(image);
    if (!lock)
        return false;
    const int n = image.GetNumColors();
    // Makes an 8-bit copy with the same size, colours and background index.
    if (!temp.Create(image.Width(), image.Height(), false, image.ColorTablePtr(), n,
                     image.GetBackgroundIndex()))
        return false;
    DibLock tempLock(temp);
    if (!tempLock)
        return false;
    // Rows have the same width in bytes in both pictures, so one length serves every row.
    const std::size_t rowBytes = image.GetRowBytes();
    for (int y = 0; y < image.Height(); ++y)
        std::memcpy(temp.RowPtr(y), image.RowPtr(y), rowBytes);
    // Both locks are released before TakeOver, which expects both pictures unlocked.
    tempLock.Release();
    lock.Release();
    TakeOver(image, temp);
    return true;
}

// Euclidean nearest entry, the lowest index among equals.
int NearestEntry(const RgbQuad* table, int n, const RgbQuad& c) {
    // bestDist starts at -1, so the first entry is always taken; the strict comparison then keeps
    // the earlier index on ties. With n = 0 the result is 0.
    int best = 0;
    long bestDist = -1;
    for (int i = 0; i < n; ++i) {
        long dr = long(table[i].red) - c.red, dg = long(table[i].green) - c.green,
             db = long(table[i].blue) - c.blue;
        // The distance is at most 3 × 255² = 195075, well within long.
        long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist)
            bestDist = d, best = i;
    }
    return best;
}

// For each entry of `from`, the nearest entry of `to`; other indices go to 0.
void BuildTranslation(std::uint8_t* map, const RgbQuad* from, int fromCount, const RgbQuad* to,
                      int toCount) {
    // All 256 slots are cleared first, so an index at or past fromCount maps to entry 0.
    std::fill(map, map + 256, std::uint8_t(0));
    for (int i = 0; i < fromCount; ++i)
        map[i] = std::uint8_t(NearestEntry(to, toCount, from[i]));
}

// Counts every row of a locked picture (storage order) into the histogram;
// 8-bit rows through the picture's own table.
void CountPicture(DIBImage& image) {
    // Rows go from the last stored row to the first, the same order in which Reduce and
    // QuantizeInto map them.
    const int w = image.Width(), h = image.Height();
    if (image.IsTrueColor()) {
        // CountRgbRows asks for its k-th row; k = 0 gives row h - 1.
        CountRgbRows([&image, h](int k) { return image.RowPtr(h - 1 - k); }, h, w);
    } else {
        // Indexed counting reads colours through the source table, so that table is set to this
        // picture's table first.
        SetSourceColorTable(image.ColorTablePtr(), image.GetNumColors());
        for (int y = h - 1; y >= 0; --y)
            CountIndexedRow(image.RowPtr(y), w);
    }
}

// Maps one row of `width` pixels to indices of the current colour map.
void MapRow(bool trueColor, bool dither, const std::uint8_t* src, std::uint8_t* dst, int width) {
    // Chooses one of four row kernels: dithered or plain, reading either 24-bit or 8-bit indexed
    // input. The output is always one index byte per pixel.
    if (trueColor)
        (dither ? DitherRgbRow : MapRgbRow)(src, dst, width);
    else
        (dither ? DitherIndexedRow : MapIndexedRow)(src, dst, width);
}

// Remaps a locked 8-bit picture in place through `oldTable` onto the
// current colour map, in storage order.
void RemapInPlace(DIBImage& image, const RgbQuad* oldTable, int oldCount, bool dither) {
    // Source and destination are the same row, since an 8-bit row maps to an 8-bit row of equal
    // width. The old table is passed in separately because callers rewrite the picture's table
    // around this call. Each pass starts with fresh dither state.
    SetSourceColorTable(oldTable, oldCount);
    if (dither)
        ResetDither();
    const int w = image.Width();
    for (int y = image.Height() - 1; y >= 0; --y)
        MapRow(false, dither, image.RowPtr(y), image.RowPtr(y), w);
}

// Failed and Cancelled both leave the picture unchanged, because they return before TakeOver.
enum class Reduced { Failed, Done, Cancelled };

struct ReduceParams {
    // The median-cut target count, clamped to 2..256 when used.
    int colors = 256;
    // When set, the standard 16-colour map is used and colors is ignored.
    bool windows16 = false;
    bool dither = false;
    // Called before every 32nd row with (row, height); false cancels.
    std::function<bool(long, long)> progress;
};

// Replaces the picture by an 8-bit one on a median-cut or standard map.
Reduced Reduce(DIBImage& image, const ReduceParams& p) {
    // The picture stays locked for counting and mapping. Every early return drops the temporary,
    // so the picture is replaced only after all rows are mapped.
    DibLock lock(image);
    if (!lock)
        return Reduced::Failed;
    const bool trueColor = image.IsTrueColor();
    const int w = image.Width(), h = image.Height();
    // The standard map's count becomes n, and its map is the one SetTable writes below.
    const int n = p.windows16 ? SetWindows16ColorMap() : ClampColors(p.colors);
    DIBImage temp;
    temp.undoEnabled = false;
    if (!temp.Create(w, h, false, nullptr, n, 0))
        return Reduced::Failed;
    DibLock tempLock(temp);
    if (!tempLock)
        return Reduced::Failed;
    // Set here as well as in CountPicture, because the standard-map path skips counting but still
    // maps indexed rows through this table.
    if (!trueColor)
        SetSourceColorTable(image.ColorTablePtr(), image.GetNumColors());
    ClearHistogram();
    if (!p.windows16) {
        CountPicture(image);
        SelectColors(n);
    }
    SetTable(temp, ColorMap(), n);
    if (p.dither)
        ResetDither();
    // k counts rows in processing order, while y = h - 1 - k walks storage order. Progress is
    // asked at k = 0, 32, 64 and so on; a false answer returns before TakeOver.
    for (long k = 0; k < h; ++k) {
        if (p.progress && k % 32 == 0 && !p.progress(k, h))
            return Reduced::Cancelled;
        const int y = int(h - 1 - k);
        MapRow(trueColor, p.dither, image.RowPtr(y), temp.RowPtr(y), w);
    }
    tempLock.Release();
    lock.Release();
    TakeOver(image, temp);
    return Reduced::Done;
}

// A true-colour copy of a palette picture.
bool ToTrueColor(DIBImage& image) {
    // Create with true makes a 24-bit picture. CombineRectFrom with default params then takes its
    // palette-to-true-colour branch over the whole picture and does its own locking.
    DIBImage temp;
    temp.undoEnabled = false;
    if (!temp.Create(image.Width(), image.Height(), true, nullptr, 0, 0))
        return false;
    if (!CombineRectFrom(temp, image, 0, 0, 0, 0, image.Width() - 1, image.Height() - 1,
                         CombineParams{}))
        return false;
    TakeOver(image, temp);
    return true;
}

} // namespace

bool ConvertColorDepth(DIBImage& image, int n, bool dither, bool useWindows16) {
    // c == 0 marks a true-colour picture. A request of n ≤ 0 stays as a true-colour request,
    // positive n is clamped, and useWindows16 forces n to 16.
    if (!image.Block())
        return false;
    WaitCursor wait;
    const int c = image.GetNumColors();
    if (useWindows16)
        n = 16;
    else if (n > 0)
        n = ClampColors(n);
    // A true-colour picture can only be reduced; asking it for true colour fails.
    if (c == 0) {
        if (n <= 0)
            return false;
        return Reduce(image, {n, useWindows16, dither, nullptr}) == Reduced::Done;
    }
    // The shortcuts below apply only to median-cut requests. A standard-map request always remaps,
    // even for a picture that already has 16 colours.
    if (!useWindows16) {
        if (n == c)
            return true;
        if (n <= 0)
            return ToTrueColor(image);
        if (c < n) {
            // More room in the table; the pixels and present colours stay.
            if (!UseFullTableArea(image))
                return false;
            // UseFullTableArea has already run, so the larger count fits. For example, c = 16 with
            // n = 300 gives n = 256, and only the header count changes.
            DibLock lock(image);
            if (!lock)
                return false;
            SetColorCount(image, n);
            lock.Release();
            // Called after the lock is released, as on every path here.
            image.PaletteChanged();
            return true;
        }
    }
    // Reached for a palette picture with c > n, or for any standard-map request.
    return Reduce(image, {n, useWindows16, dither, nullptr}) == Reduced::Done;
}

bool MapToColorTable(DIBImage& image, int n, bool dither, const RgbQuad* table) {
    // Delegates to ConvertColorDepth, which fails for a picture that is already true colour.
    if (n == 0)
        return ConvertColorDepth(image, 0, false, false);
    if (n < 0 || !table || !image.Block())
        return false;
    // Larger counts are capped: n = 300 uses the first 256 entries of table.
    n = std::min(n, 256);
    WaitCursor wait;
    if (image.IsTrueColor()) {
        DibLock lock(image);
        if (!lock)
            return false;
        const int w = image.Width(), h = image.Height();
        DIBImage temp;
        temp.undoEnabled = false;
        if (!temp.Create(w, h, false, table, n, 0))
            return false;
        DibLock tempLock(temp);
        if (!tempLock)
            return false;
        // The caller's table becomes the colour map. After mapping, SetTable rewrites the
        // temporary's table with ColorMap().
        SetColorMap(table, n);
        if (dither)
            ResetDither();
        for (int y = h - 1; y >= 0; --y)
            MapRow(true, dither, image.RowPtr(y), temp.RowPtr(y), w);
        SetTable(temp, ColorMap(), n);
        tempLock.Release();
        lock.Release();
        TakeOver(image, temp);
        return true;
    }
    // Done before locking, because it may replace the picture's block and the count may grow past
    // the current one.
    if (!UseFullTableArea(image))
        return false;
    DibLock lock(image);
    if (!lock)
        return false;
    const int c = image.GetNumColors();
    // The same count with identical entries (4 bytes each) means there is nothing to do.
    if (c == n && std::memcmp(image.ColorTablePtr(), table, std::size_t(n) * 4) == 0)
        return true;
    // All 256 slots are copied whatever the count; the remap reads the first c of them as the
    // former colours.
    RgbQuad old[256];
    std::memcpy(old, image.ColorTablePtr(), sizeof old);
    SetColorMap(table, n);
    RemapInPlace(image, old, c, dither);
    SetTable(image, ColorMap(), n);
    lock.Release();
    image.PaletteChanged();
    return true;
}

int QuantizeAfterRead(DIBImage& image, const AfterReadParams& params) {
    if (!params.needQuantize)
        return kQuantizeNothing;
    if (!image.Block())
        return kQuantizeFailed;
    // Progress state is reset before Reduce takes any progress steps.
    ResetProgress();
    const int c = image.GetNumColors();
    const int colors = ClampColors(params.colors);
    // A palette picture already within the requested count is left as read: for example, c = 16
    // with colors = 256. A true-colour picture (c = 0) or a standard-palette request is always
    // reduced.
    if (c != 0 && !params.sysPalette && colors >= c)
        return kQuantizeNothing;
    WaitCursor wait;
    ReduceParams p;
    p.colors = colors;
    p.windows16 = params.sysPalette;
    p.dither = params.dither;
    if (params.showProgress)
        p.progress = [](long row, long height) { return ProgressStep(row, height) != 0; };
    switch (Reduce(image, p)) {
    case Reduced::Done:
        return kQuantizeDone;
    case Reduced::Cancelled:
        return kQuantizeCancelled;
    case Reduced::Failed:
        break;
    }
    // Reached only for Failed.
    return kQuantizeFailed;
}

int QuantizeAfterRead(DIBImage& image, bool showProgress) {
    AfterReadParams p;
    // Each option is read once, and the int options become flags by comparing them with zero.
    p.needQuantize = GetOption(Opt::NeedQuantizeRead) != 0;
    p.sysPalette = GetOption(Opt::UseSysPalette) != 0;
    p.colors = GetOption(Opt::NColorsCreatePal);
    p.dither = GetOption(Opt::UseDithering) != 0;
    p.showProgress = showProgress;
    return QuantizeAfterRead(image, p);
}

bool QuantizeInto(DIBImage& dst, DIBImage& src, int n, bool dither, bool useWindows16) {
    // dst is emptied before the checks, so a rejected call leaves it empty.
    dst.Clear();
    if (&dst == &src || !src.Block() || !src.IsTrueColor() || n <= 0)
        return false;
    WaitCursor wait;
    DibLock lock(src);
    if (!lock)
        return false;
    // As in Reduce, the standard map supplies its own count; otherwise n is clamped.
    n = useWindows16 ? SetWindows16ColorMap() : ClampColors(n);
    const int w = src.Width(), h = src.Height();
    if (!dst.Create(w, h, false, nullptr, n, 0))
        return false;
    DibLock dstLock(dst);
    // An unlockable dst is emptied again, so this false return also leaves dst empty.
    if (!dstLock) {
        dst.Clear();
        return false;
    }
    // Follows Reduce's order: histogram, selection, table, dither reset, then rows from h - 1 down
    // to 0. src stays locked until return.
    ClearHistogram();
    if (!useWindows16) {
        CountPicture(src);
        SelectColors(n);
    }
    SetTable(dst, ColorMap(), n);
    if (dither)
        ResetDither();
    for (int y = h - 1; y >= 0; --y)
        MapRow(true, dither, src.RowPtr(y), dst.RowPtr(y), w);
    dstLock.Release();
    dst.PaletteChanged();
    return true;
}

CombineParams CombineParamsFromOptions() {
    CombineParams p;
    // Read at each call, so a changed option takes effect at the next copy.
    p.mode = GetOption(Opt::CombineMode);
    p.dither = GetOption(Opt::UseDithering) != 0;
    p.colors = GetOption(Opt::NColorsCreatePal);
    return p;
}

bool CombineRectFrom(DIBImage& dst, DIBImage& src, int dstX, int dstY, int srcLeft, int srcTop,
                     int srcRight, int srcBottom) {
    return CombineRectFrom(dst, src, dstX, dstY, srcLeft, srcTop, srcRight, srcBottom,
                           CombineParamsFromOptions());
}

bool CombineRectFrom(DIBImage& dst, DIBImage& src, int dstX, int dstY, int srcLeft, int srcTop,
                     int srcRight, int srcBottom, const CombineParams& params) {
    if (&dst == &src) {
        // Copying within one picture: read from a copy so that no row is
        // overwritten before it is read.
        DIBImage copy;
        copy.undoEnabled = false;
        copy.CopyFrom(src);
        // Without a block in the copy, nothing is combined.
        if (!copy.Block())
            return false;
        return CombineRectFrom(dst, copy, dstX, dstY, srcLeft, srcTop, srcRight, srcBottom,
                               params);
    }
    // Done before locking dst, since it may replace dst's block. The palette branches below may
    // then rewrite the count in place.
    if (!UseFullTableArea(dst))
        return false;
    DibLock dstLock(dst);
    if (!dstLock)
        return false;
    DibLock srcLock(src);
    if (!srcLock)
        return false;

    // Clip to the destination, and to the source as well: a rectangle
    // reaching outside the source copies only what exists.
    long dx = dstX, dy = dstY, left = srcLeft, top = srcTop;
    // Destination offsets are clipped first, each shift carried over to the source, and then the
    // source offsets are clipped. For example, dstX = -5 with srcLeft = 10 gives dx = 0 and left =
    // 15; dstX = 4 with srcLeft = -3 gives dx = 7 and left = 0.
    if (dx < 0)
        left -= dx, dx = 0;
    if (dy < 0)
        top -= dy, dy = 0;
    if (left < 0)
        dx -= left, left = 0;
    if (top < 0)
        dy -= top, top = 0;
    const long right = std::min<long>(srcRight, src.Width() - 1);
    const long bottom = std::min<long>(srcBottom, src.Height() - 1);
    // For example, a 100-wide source with srcRight = 200 gives right = 99. With left = 15 that is
    // 85 columns, cut to 50 when dst is 50 wide and dx = 0.
    const long width = std::min<long>(right - left + 1, dst.Width() - dx);
    const long height = std::min<long>(bottom - top + 1, dst.Height() - dy);
    // An empty rectangle still runs the table work below; only the pixel loops are skipped.
    const bool haveRect = width > 0 && height > 0;
    const int w = haveRect ? int(width) : 0;

    const bool srcTrue = src.IsTrueColor(), dstTrue = dst.IsTrueColor();
    const int sc = src.GetNumColors(), dc = dst.GetNumColors();
    const RgbQuad* srcTable = src.ColorTablePtr();
    RgbQuad* dstTable = dst.ColorTablePtr();
    // Row pointers in picture rows, offset by left or dx pixels of 3 bytes (true colour) or 1 byte
    // (index).
    auto srcRow = [&](long k) { return src.RowPtr(int(top + k)) + (srcTrue ? 3 : 1) * left; };
    auto dstRow = [&](long k) { return dst.RowPtr(int(dy + k)) + (dstTrue ? 3 : 1) * dx; };
    // The rectangle, from its top row down, mapped onto the current map.
    auto mapRect = [&](bool dither) {
        if (!haveRect)
            return;
        // The source table is set on every call, because counting and in-place remapping in
        // between point it at other tables.
        if (!srcTrue)
            SetSourceColorTable(srcTable, sc);
        if (dither)
            ResetDither();
        for (long k = 0; k < height; ++k)
            MapRow(srcTrue, dither, srcRow(k), dstRow(k), w);
    };
    // Used only by the common-palette cases.
    const int colors = ClampColors(params.colors);
    bool tableChanged = false;

    // Both pictures are true colour, so the rows are copied byte for byte.
    if (dstTrue && srcTrue) {
        for (long k = 0; haveRect && k < height; ++k)
            std::memcpy(dstRow(k), srcRow(k), std::size_t(w) * 3);
    } else if (dstTrue) {
        // Pixels past the colour count read black, never past the table.
        RgbQuad colors[256] = {};
        std::memcpy(colors, srcTable, std::size_t(sc) * sizeof(RgbQuad));
        for (long k = 0; haveRect && k < height; ++k) {
            const std::uint8_t* s = srcRow(k);
            std::uint8_t* d = dstRow(k);
            for (int x = 0; x < w; ++x, d += 3) {
                const RgbQuad& q = colors[s[x]];
                // Stored as blue, green, red, the byte order of 24-bit rows.
                d[0] = q.blue, d[1] = q.green, d[2] = q.red;
            }
        }
    } else if (!srcTrue && sc == dc &&
               std::memcmp(srcTable, dstTable, std::size_t(sc) * sizeof(RgbQuad)) == 0) {
        // Equal tables make the indices interchangeable, so they are copied unchanged.
        for (long k = 0; haveRect && k < height; ++k)
            std::memcpy(dstRow(k), srcRow(k), std::size_t(w));
    } else if (!srcTrue) {
        std::uint8_t translate[256];
        switch (params.mode) {
        case kCombineTakeSource:
            // The whole destination is remapped, dithered, onto the source's table from a saved
            // copy of its own table. The rectangle is then mapped onto that same table.
            if (params.dither) {
                RgbQuad old[256];
                std::memcpy(old, dstTable, sizeof old);
                SetColorMap(srcTable, sc);
                RemapInPlace(dst, old, dc, true);
                mapRect(true);
            } else {
                // Each destination entry is matched to its nearest source entry. Rewriting every
                // destination row through this map makes its indices refer to the source table, so
                // the rectangle's indices can be copied directly.
                BuildTranslation(translate, dstTable, dc, srcTable, sc);
                SetIndexMap(translate);
                for (int y = dst.Height() - 1; y >= 0; --y)
                    MapIndexRow(dst.RowPtr(y), dst.RowPtr(y), dst.Width());
                SetIndexMap(nullptr);
                for (long k = 0; haveRect && k < height; ++k)
                    std::memcpy(dstRow(k), srcRow(k), std::size_t(w));
            }
            // dst now takes the source's count and entries; for example, sc = 16 over a 256-colour
            // destination leaves 16.
            SetTable(dst, srcTable, sc);
            tableChanged = true;
            break;
        case kCombineKeepDestination:
            // The destination table becomes the map. Only the rectangle is converted and the table
            // stays, so tableChanged remains false.
            SetColorMap(dstTable, dc);
            if (params.dither) {
                mapRect(true);
            } else {
                // Each source entry goes to its nearest destination entry, and indices past sc go
                // to 0.
                BuildTranslation(translate, srcTable, sc, dstTable, dc);
                SetIndexMap(translate);
                for (long k = 0; haveRect && k < height; ++k)
                    MapIndexRow(srcRow(k), dstRow(k), w);
                SetIndexMap(nullptr);
            }
            break;
        case kCombineCommonPalette: {
            RgbQuad old[256];
            std::memcpy(old, dstTable, sizeof old);
            // The histogram counts both whole pictures, not just the rectangle, so the new table
            // serves everything that remains in dst.
            ClearHistogram();
            CountPicture(dst);
            CountPicture(src);
            SelectColors(colors);
            RemapInPlace(dst, old, dc, params.dither);
            mapRect(params.dither);
            // The written count is the map's own count from ColorMapCount, not colors.
            SetTable(dst, ColorMap(), ColorMapCount());
            tableChanged = true;
            break;
        }
        // Unknown modes combine nothing but still return true.
        default:
            break;
        }
    } else {
        switch (params.mode) {
        // A true-colour source has no table to take, so both modes map the rectangle onto the
        // destination's table.
        case kCombineTakeSource:
        case kCombineKeepDestination:
            SetColorMap(dstTable, dc);
            mapRect(params.dither);
            break;
        case kCombineCommonPalette: {
            RgbQuad old[256];
            std::memcpy(old, dstTable, sizeof old);
            ClearHistogram();
            CountPicture(dst);
            CountPicture(src);
            SelectColors(colors);
            // Here the table is written before the remap, so the remap must read the former
            // colours from old.
            SetTable(dst, ColorMap(), ColorMapCount());
            RemapInPlace(dst, old, dc, params.dither);
            mapRect(params.dither);
            tableChanged = true;
            break;
        }
        default:
            break;
        }
    }
    srcLock.Release();
    dstLock.Release();
    // PaletteChanged runs only when the destination's table was replaced, and only after both
    // locks are released.
    if (tableChanged)
        dst.PaletteChanged();
    return true;
}

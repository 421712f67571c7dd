// Geometry without resampling: flips in place, quarter turns into a new
// block, canvas changes and rectangle copies. Operations that build a new
// block release the old undo first, so that at most two pictures are held
// while the new one is made.
#include "image/dib_image.h"

#include "image/pixel_kernels.h"
#include "image/sizes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The colour-table area of a locked picture as a full 1024-byte table.
void FullTable(const DIBImage& image, RgbQuad* table) {
    // The 256 entries are zeroed first, so when the table is exact only the first GetNumColors
    // entries are copied and the rest stay zero; otherwise the whole table area is copied.
    std::fill(table, table + 256, RgbQuad{});
    if (image.GetExactColorTable())
        std::memcpy(table, image.ColorTablePtr(), std::size_t(image.GetNumColors()) * 4);
    else
        std::memcpy(table, image.ColorTablePtr(), kColorTableBytes);
}

} // namespace

// The current block becomes the undo picture before `other`'s block is attached, and `other` is
// left without a block.
void DIBImage::ReplaceKeepingUndo(DIBImage& other) {
    exactColorTable_ = other.exactColorTable_;
    SetUndoImage(DetachDib());
    AttachDib(other.DetachDib());
}

// Returns 0 without a change when the picture cannot be locked. True-colour rows reverse 3-byte
// pixels and palette rows reverse bytes; only the first w pixels move, so the row padding is
// untouched.
int DIBImage::FlipHorizontal() {
    DibLock lock(*this);
    if (!lock)
        return 0;
    const std::int32_t w = Width(), h = Height();
    const bool trueColor = IsTrueColor();
    for (std::int32_t y = 0; y < h; ++y) {
        if (trueColor)
            ReversePixels24(RowPtr(y), std::size_t(w));
        else
            std::reverse(RowPtr(y), RowPtr(y) + w);
    }
    return 1;
}

// Row k is swapped with row h-1-k for the top half. With an odd height the middle row stays put.
// Whole rows are swapped, padding included.
int DIBImage::FlipVertical() {
    DibLock lock(*this);
    if (!lock)
        return 0;
    const std::int32_t h = Height();
    const std::uint32_t rowBytes = GetRowBytes();
    for (std::int32_t k = 0; k < h / 2; ++k)
        std::swap_ranges(RowPtr(k), RowPtr(k) + rowBytes, RowPtr(h - 1 - k));
    return 1;
}

// Builds a new block (header, a full 256-entry table, rows) with width and height exchanged. If
// the sizes overflow or the allocation fails, it returns 0 and the picture is unchanged.
int DIBImage::Rotate(bool clockwise) {
    DibLock lock(*this);
    if (!lock)
        return 0;
    const BitmapInfoHeader old = *HeaderPtr();
    const std::int32_t w = old.width, h = old.height;
    const int bits = IsTrueColor() ? 24 : 8;
    std::uint64_t newBits, total;
    if (!sizes::ImageBytes(h, w, bits, newBits) ||
        !sizes::Add(kHeaderBytes + kColorTableBytes, newBits, total))
        return 0;
    DibBlock block = DibBlock::Allocate(total);
    if (!block)
        return 0;

    BitmapInfoHeader header = old;
    header.width = h;
    header.height = w;
    header.sizeImage = std::uint32_t(newBits);
    std::memcpy(block.data(), &header, kHeaderBytes);
    FullTable(*this, reinterpret_cast<RgbQuad*>(block.data() + kHeaderBytes));

    // Top rows first: the top row is stored last.
    const std::uint32_t newRowBytes = RowBytes(h, bits);
    // Rows are stored bottom-up, so the top row of the turned picture is the last stored row. With
    // w = 3 it lies 2 * newRowBytes past the start of the rows. Both sides then walk down the
    // picture with negative steps.
    std::uint8_t* dstTop = block.data() + kHeaderBytes + kColorTableBytes +
                           std::size_t(newRowBytes) * std::size_t(w - 1);
    const std::ptrdiff_t srcStep = -std::ptrdiff_t(GetRowBytes());
    if (bits == 24)
        Rotate24(RowPtr(0), srcStep, w, h, dstTop, -std::ptrdiff_t(newRowBytes), clockwise);
    else
        Rotate8(RowPtr(0), srcStep, w, h, dstTop, -std::ptrdiff_t(newRowBytes), clockwise);

    // The lock is released before AttachDib replaces the block it holds.
    lock.Release();
    // The table written is always the full 256 entries, not an exact one.
    exactColorTable_ = false;
    AttachDib(std::move(block));
    return 1;
}

int DIBImage::Redimension(const Rect& rect) {
    if (!dib_)
        return 0;
    const std::int32_t newW = std::abs(rect.right - rect.left);
    const std::int32_t newH = std::abs(rect.bottom - rect.top);
    DiscardUndo();
    DibLock lock(*this);
    if (!lock)
        return 0;
    RgbQuad table[256];
    FullTable(*this, table);
    const bool trueColor = IsTrueColor();
    DIBImage canvas;
    if (!canvas.Create(newW, newH, trueColor, trueColor ? nullptr : table, GetNumColors(), 0))
        return 0;

    // The old picture from (left, top) goes to (0, 0), clipped to both.
    const std::int32_t srcX = std::max(rect.left, 0), srcY = std::max(rect.top, 0);
    // The offsets shift the picture. With rect.left = -10, srcX = 0 and dstX = 10, so the old
    // column 0 lands at column 10. With rect.left = 5, srcX = 5 and dstX = 0.
    const std::int32_t dstX = srcX - rect.left, dstY = srcY - rect.top;
    // The overlap is the smaller of what is left in the old picture and in the canvas. For
    // example, Width 100 with srcX 5, and newW 50 with dstX 0, give min(95, 50) = 50.
    const std::int32_t cols = std::min(Width() - srcX, newW - dstX);
    const std::int32_t rows = std::min(Height() - srcY, newH - dstY);
    // When nothing overlaps, the canvas is kept as Create made it.
    if (cols > 0 && rows > 0) {
        DibLock canvasLock(canvas);
        if (!canvasLock)
            return 0;
        const std::size_t pixel = trueColor ? 3 : 1;
        for (std::int32_t y = 0; y < rows; ++y)
            std::memcpy(canvas.RowPtr(dstY + y) + pixel * std::size_t(dstX),
                        RowPtr(srcY + y) + pixel * std::size_t(srcX), pixel * std::size_t(cols));
    }
    // Released before ReplaceKeepingUndo detaches this block.
    lock.Release();
    canvas.SetBackgroundIndex(GetBackgroundIndex());
    ReplaceKeepingUndo(canvas);
    return 1;
}

int DIBImage::RedimensionTo(std::int32_t w, std::int32_t h) {
    return Redimension(Rect{0, 0, w - 1, h - 1});
}

// The picture is cleared first, so every failure leaves it empty. Bounds are inclusive; the width
// is worked out in 64 bits so that right - left + 1 cannot overflow int.
int DIBImage::CopyRectFrom(DIBImage& source, int left, int top, int right, int bottom) {
    Clear();
    DibLock lock(source);
    if (!lock || right < left || bottom < top)
        return 0;
    RgbQuad table[256];
    FullTable(source, table);
    const bool trueColor = source.IsTrueColor();
    if (!Create(std::int32_t(std::int64_t(right) - left + 1),
                std::int32_t(std::int64_t(bottom) - top + 1), trueColor,
                trueColor ? nullptr : table, source.GetNumColors(), 0))
        return 0;
    DibLock mine(*this);
    if (!mine) {
        Clear();
        return 0;
    }
    // Only the part inside the source is copied; the rest stays zero.
    Rect r{left, top, right, bottom};
    // r is narrowed to the source. Destination columns are offset from `left` and rows from `top`.
    // With left = -4, the source column 0 goes to column 4.
    if (source.ClipToBounds(r)) {
        const std::size_t pixel = trueColor ? 3 : 1;
        for (int y = r.top; y <= r.bottom; ++y)
            std::memcpy(RowPtr(y - top) + pixel * std::size_t(r.left - left),
                        source.RowPtr(y) + pixel * std::size_t(r.left),
                        pixel * std::size_t(r.right - r.left + 1));
    }
    return 1;
}

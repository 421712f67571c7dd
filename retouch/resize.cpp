#include "retouch/resize.h"

#include "retouch/quantize.h"

#include <cstring>
#include <vector>

bool StretchRectFrom(DIBImage& dst, int dstLeft, int dstTop, int dstRight, int dstBottom,
                     DIBImage& src) {
    if (!dst.Lock())
        return false;
    if (!src.Lock()) {
        dst.Unlock();
        return false;
    }
    const long dw = long(dstRight) - dstLeft + 1, dh = long(dstBottom) - dstTop + 1;
    const long sw = src.Width(), sh = src.Height();
    const bool srcTrue = src.IsTrueColor(), dstTrue = dst.IsTrueColor();
    const RgbQuad* srcTable = src.ColorTablePtr();

    // For palette to palette: each source entry's nearest destination entry.
    std::uint8_t translate[256] = {};
    std::unique_ptr<LogicalPalette> dstPalette;
    if (!dstTrue) {
        dstPalette = dst.CreateHPalette();
        if (!srcTrue && dstPalette)
            for (int i = 0; i < src.GetNumColors(); ++i)
                translate[i] = std::uint8_t(dstPalette->NearestIndex(
                    MakeColor(srcTable[i].red, srcTable[i].green, srcTable[i].blue)));
    }

    // True colour into a palette: the quantizer's cached nearest colours.
    if (srcTrue && !dstTrue)
        SetColorMap(dst.ColorTablePtr(), dst.GetNumColors());

    std::vector<long> column(std::size_t(dw > 0 ? dw : 0));
    for (long j = 0; j < dw; ++j)
        column[std::size_t(j)] = j * sw / dw;

    for (long k = 0; k < dh; ++k) {
        // Row k counted from the bottom of the rectangle and of the source.
        int dstY = int(dstBottom - k);
        int srcY = int(sh - 1 - (k * sh / dh));
        if (dstY < 0 || dstY >= dst.Height())
            continue;
        const std::uint8_t* s = src.RowPtr(srcY);
        std::uint8_t* d = dst.RowPtr(dstY);
        for (long j = 0; j < dw; ++j) {
            long x = dstLeft + j;
            if (x < 0 || x >= dst.Width())
                continue;
            long sx = column[std::size_t(j)];
            if (dstTrue) {
                std::uint8_t* q = d + 3 * x;
                if (srcTrue) {
                    std::memcpy(q, s + 3 * sx, 3);
                } else {
                    const RgbQuad& c = srcTable[s[sx]];
                    q[0] = c.blue, q[1] = c.green, q[2] = c.red;
                }
            } else if (!srcTrue) {
                d[x] = translate[s[sx]];
            } else {
                const std::uint8_t* p = s + 3 * sx;
                d[x] = std::uint8_t(NearestColorIndex(p[2], p[1], p[0]));
            }
        }
    }
    src.Unlock();
    dst.Unlock();
    return true;
}

int DIBImage::ResizeTo(std::int32_t width, std::int32_t height) {
    if (!HasImage() && !Block())
        return 0;
    DIBImage scaled;
    RgbQuad table[256] = {};
    bool trueColor = IsTrueColor();
    int n = GetNumColors();
    if (!trueColor)
        CopyColorTableTo(table);
    if (!scaled.Create(width, height, trueColor, trueColor ? nullptr : table, n,
                       GetBackgroundIndex()))
        return 0;
    if (!StretchRectFrom(scaled, 0, 0, width - 1, height - 1, *this))
        return 0;
    DiscardUndo();
    DibBlock old = DetachDib();
    AttachDib(scaled.DetachDib());
    if (undoEnabled) {
        undoDib = std::move(old);
        undoKind = 1;
    }
    return 1;
}

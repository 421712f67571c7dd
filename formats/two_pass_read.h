// The read of true-colour rows into a palette picture whose colours are
// chosen from the picture itself: every row is read and counted, the
// colours are chosen, the file goes back to the first row, and every row is
// read again and mapped (or dithered) into the picture.
#pragma once

#include "image/dib_image.h"
#include "retouch/quantize.h"

#include <cstdint>

namespace codec {

enum class TwoPassResult { Done, Cancelled, ReadFailed };

// `readRow(buffer)` reads the next file row (blue, green, red) and returns
// false when the file ends early; `rewind()` goes back to the first row;
// `pictureRow(k)` is where the k-th row read goes; `progress(step, total)`
// runs before every row of both passes (steps 0 to 2 * height - 1) and
// returns false on a cancel; `chosen(map, count)` receives the colours
// (at most `colors`) before the second pass.
template <class ReadRow, class Rewind, class PictureRow, class Progress, class Chosen>
TwoPassResult ReadTwoPass(int width, int height, int colors, bool dither, std::uint8_t* buffer,
                          ReadRow readRow, Rewind rewind, PictureRow pictureRow,
                          Progress progress, Chosen chosen) {
    const long total = 2L * height;
    ClearHistogram();
    for (int k = 0; k < height; ++k) {
        if (!progress(long(k), total))
            return TwoPassResult::Cancelled;
        if (!readRow(buffer))
            return TwoPassResult::ReadFailed;
        CountRgbRow(buffer, width);
    }
    SelectColors(colors);
    chosen(static_cast<const RgbQuad*>(ColorMap()), ColorMapCount());
    if (dither)
        ResetDither();
    if (!rewind())
        return TwoPassResult::ReadFailed;
    for (int k = 0; k < height; ++k) {
        if (!progress(long(height) + k, total))
            return TwoPassResult::Cancelled;
        if (!readRow(buffer))
            return TwoPassResult::ReadFailed;
        std::uint8_t* out = pictureRow(k);
        dither ? DitherRgbRow(buffer, out, width) : MapRgbRow(buffer, out, width);
    }
    return TwoPassResult::Done;
}

} // namespace codec

// The 5 x 5 image filters: a matrix of integer weights, a divisor, a bias
// and three channel switches (the filter table of the settings,
// settings/lists.h). For every pixel at least two pixels away from each
// edge, and for each switched-on channel,
//
//     value = (sum of weight[r][c] * source[y - 2 + r][x - 2 + c]) / divisor + bias
//
// with y counting stored rows (bottom-up, so matrix row 0 weighs the picture
// row two below the pixel), the division truncated toward zero and the
// value limited to 0..255. The two outermost rows and columns keep the
// source's pixels, and so do the switched-off channels. A matrix whose
// outer ring is zero runs as a 3 x 3 filter.
//
// Palette pictures are filtered through a true-colour copy and reduced to
// their colour count again, always with dithering.
#pragma once

#include "image/dib_image.h"
#include "settings/lists.h"

#include <cstdint>

// The ranges the filter dialog and ornim-convert accept.
inline constexpr int kFilterWeightLimit = 255; // each weight -255..255
inline constexpr int kFilterBiasLimit = 255;   // bias -255..255
inline constexpr int kFilterDivisorMax = 999;  // divisor 1..999

// Filters `height` rows of `width` true-colour pixels, stored `rowBytes`
// apart from the bottom row up, from `source` into `target` (which must
// not overlap). Pictures narrower or lower than 5 pixels are left alone.
// A divisor of 0 (only a hand-edited settings file can hold one) counts as 1.
void FilterRows(const FilterSpec& filter, const std::uint8_t* source, std::uint8_t* target,
                int width, int height, std::uint32_t rowBytes);

// Filters the whole picture, in place for true colour (a few rows of extra
// memory), through a true-colour copy for a palette picture. False when
// memory is short; the picture is then unchanged.
bool FilterImage(DIBImage& image, const FilterSpec& filter);

// ---- The filter dialog's retouch context ----
//
// Begin takes what Cancel needs to bring the picture back exactly; each
// ApplyFilter works from the picture as it was at Begin, so applying the
// same filter twice gives what applying it once gives; End keeps the
// result (the old picture becomes the undo step) or restores the old one.

// lowColorDisplay: palette pictures come back with the 16 standard colours
// instead of their own colour count. False when memory is short (nothing
// is left open, the picture is unchanged).
bool BeginFilterRetouch(DIBImage& image, bool lowColorDisplay);
bool FilterRetouchOpen();
// Runs `filter` on the picture of the open context. False when memory ran
// short while reducing a palette picture (the picture is then as before
// this call).
bool ApplyFilter(const FilterSpec& filter);
// The same with filter `index` of the filter table (0..19).
bool ApplyFilter(int index);
void EndFilterRetouch(bool keep);

// Scaling of whole pictures (nearest neighbour, or smooth for true colour)
// and the arithmetic of the Resize dialog.
#pragma once

#include "image/dib_image.h"

#include <string_view>

// Scales the whole of `src` into the inclusive rectangle of `dst`,
// converting between palette and true colour as needed. Nearest neighbour,
// rows counted from the bottom: destination row k takes source row
// k * sh / dh, column j takes column j * sw / dw. With `smooth` and both
// pictures true colour, each new pixel instead averages the source pixels
// it covers (by their covered fraction) where the picture shrinks and
// interpolates between its two nearest source pixels where it grows.
// True once both pictures could be locked.
bool StretchRectFrom(DIBImage& dst, int dstLeft, int dstTop, int dstRight, int dstBottom,
                     DIBImage& src, bool smooth = false);

// ---- The Resize dialog's arithmetic ----

// The ratio sliders run from 0 to 200; 100 is the current size, 0..100 the
// ratio in hundredths, 100..200 ratios from 1 to 11 in tenths.
inline constexpr int kRatioSliderMax = 200;
int RatioToSliderPos(double ratio);
// The size a slider position asks for, from the current size `size`.
int SliderPosToSize(int pos, int size);

struct SizeRequest {
    int width = 0, height = 0;
};
// The size that results from asking for `wanted` with the aspect box
// checked (`keepAspect`): the largest size of the current picture's shape
// inside the request; without the box the request itself.
SizeRequest FitRequest(int currentWidth, int currentHeight, SizeRequest wanted, bool keepAspect);
// floor(a * b / c + 0.5) in floating point, as the dialog's edits compute
// the other side of a typed size.
int ScaleRounded(int a, int b, int c);

// ---- Sizes typed by the user ----

// A whole number from 1 to `max`, blanks around it allowed; 0 for any
// other text.
int ParseSizeText(std::string_view text, int max = 999999999);
// "WxH" (either x or X), and with `offsets` optionally "+X+Y" after it,
// the sides from 1 to `maxSide`, the offsets from 0 to it; false for any
// other text.
struct Geometry {
    int width = 0, height = 0, x = 0, y = 0;
};
bool ParseGeometryText(std::string_view text, bool offsets, int maxSide, Geometry& out);

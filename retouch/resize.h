// Nearest-neighbour scaling of whole pictures.
#pragma once

#include "image/dib_image.h"

// Scales the whole of `src` into the inclusive rectangle of `dst`,
// converting between palette and true colour as needed.
bool StretchRectFrom(DIBImage& dst, int dstLeft, int dstTop, int dstRight, int dstBottom,
                     DIBImage& src);

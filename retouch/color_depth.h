// Operations that change a picture's pixel format or colour table: palette
// to true colour and back, bringing a picture onto a given table, the
// reduction after reading, palette copies for writers, and copying a
// rectangle between pictures of any two formats. All pixel work goes
// through the quantizer (retouch/quantize.h); these functions share its
// global state and must not interleave.
//
// The functions taking explicit parameters read no settings; the ones named
// after the options (QuantizeAfterRead(image, showProgress), the
// CombineRectFrom without CombineParams) read them once at entry.
#pragma once

#include "image/dib_image.h"

// n = 0: make a palette image true colour (false for a true-colour image).
// n > 0: make an 8-bit image of n colours (2..256) by median cut, or of the
// 16 standard colours when useWindows16. A palette image asked for more
// colours than it has only grows its count. False when memory is short; the
// image is then unchanged.
bool ConvertColorDepth(DIBImage& image, int n, bool dither, bool useWindows16);

// Brings the image onto exactly the n entries of `table` (n = 0: true
// colour). False when memory is short or the arguments make no sense.
bool MapToColorTable(DIBImage& image, int n, bool dither, const RgbQuad* table);

// Results of QuantizeAfterRead.
enum QuantizeResult {
    kQuantizeFailed = 0,    // out of memory; the image is as read
    kQuantizeNothing = 1,   // nothing to do
    kQuantizeDone = 2,      // the image now holds the reduced picture
    kQuantizeCancelled = 3, // the user cancelled; the image is as read
};

// What the reduction after reading does (the quantizing options).
struct AfterReadParams {
    bool needQuantize = false; // reduce at all
    bool sysPalette = false;   // use the 16 standard colours
    int colors = 256;          // median-cut colour count (2..256)
    bool dither = false;
    bool showProgress = false; // progress steps, and the user may cancel
};
int QuantizeAfterRead(DIBImage& image, const AfterReadParams& params);
// The same with the current quantizing options (NeedQuantizeRead,
// UseSysPalette, NColorsCreatePal, UseDithering).
int QuantizeAfterRead(DIBImage& image, bool showProgress);

// dst becomes an 8-bit copy of the true-colour src with n colours (the 16
// standard ones when useWindows16). False, with dst empty, when src is not
// true colour, n is 0 or memory is short.
bool QuantizeInto(DIBImage& dst, DIBImage& src, int n, bool dither, bool useWindows16);

// How CombineRectFrom reconciles two different colour tables.
enum CombineMode {
    kCombineTakeSource = 500,      // the destination takes the source's colours
    kCombineKeepDestination = 501, // the destination keeps its colours
    kCombineCommonPalette = 502,   // a new table computed for both
};

struct CombineParams {
    int mode = kCombineCommonPalette;
    bool dither = true;
    int colors = 256; // the colour count of a common palette
};
// CombineMode, UseDithering and NColorsCreatePal as they are set now.
CombineParams CombineParamsFromOptions();

// Copies the inclusive source rectangle (picture co-ordinates, row 0 at the
// top) into dst at (dstX, dstY), clipped to both pictures, reconciling the
// formats and colour tables. True once both pictures could be locked.
bool CombineRectFrom(DIBImage& dst, DIBImage& src, int dstX, int dstY, int srcLeft, int srcTop,
                     int srcRight, int srcBottom, const CombineParams& params);
bool CombineRectFrom(DIBImage& dst, DIBImage& src, int dstX, int dstY, int srcLeft, int srcTop,
                     int srcRight, int srcBottom);

// The colour quantizer: one global service with a 32 x 32 x 32 histogram,
// median-cut palette creation, a lazily filled nearest-colour cache and
// plain or Floyd-Steinberg mapping of rows. It knows nothing of pictures:
// it works on rows given by pointer and width.
#pragma once

#include "image/dib_image.h"

#include <cstdint>

bool QuantizerInit();
void QuantizerShutdown();
void ClearHistogram();
void CountRgbRow(const std::uint8_t* row, int width);
void SetSourceColorTable(const RgbQuad* table, int n);
void CountIndexedRow(const std::uint8_t* row, int width);
void SelectColors(int n);
const RgbQuad* ColorMap();
int ColorMapCount();
void SetColorMap(const RgbQuad* table, int n);
int SetWindows16ColorMap();
void ResetDither();
void MapRgbRow(const std::uint8_t* src, std::uint8_t* dst, int width);
void DitherRgbRow(const std::uint8_t* src, std::uint8_t* dst, int width);
void MapIndexedRow(const std::uint8_t* src, std::uint8_t* dst, int width);
void DitherIndexedRow(const std::uint8_t* src, std::uint8_t* dst, int width);
int NearestColorIndex(int red, int green, int blue);

// The 16 standard display colours in their fixed order.
extern const RgbQuad Windows16Colors[16];

// The colour quantizer: one global service with a 32 x 32 x 32 histogram,
// median-cut palette creation, a lazily filled nearest-colour cache and
// plain or Floyd-Steinberg mapping of rows. It knows nothing of pictures:
// it works on rows given by pointer and width.
//
// Usage for a palette built from an image: ClearHistogram, CountRgbRow (or
// SetSourceColorTable + CountIndexedRow) for every row, SelectColors(n),
// copy ColorMap(), ResetDither when dithering, then map every row. For a
// given table: SetColorMap (or SetWindows16ColorMap), then map.
//
// 24-bit rows are blue, green, red per pixel; 8-bit rows are read through
// the source colour table. The state is global and single-threaded: finish
// mapping one image before counting the next.
#pragma once

#include "image/dib_image.h"

#include <array>
#include <cstdint>
#include <functional>

// Builds the tables and the error rows; false when memory is short. The
// mapping functions work without it, but dithering then maps plainly.
bool QuantizerInit();
void QuantizerShutdown();

void ClearHistogram();
void CountRgbRow(const std::uint8_t* row, int width);
// Counts `rows` rows of `width` pixels, `row(k)` giving row k; a large
// picture is shared among the processors. The counts are those of
// CountRgbRow on every row.
void CountRgbRows(const std::function<const std::uint8_t*(int)>& row, int rows, int width);
void SetSourceColorTable(const RgbQuad* table, int n);
void CountIndexedRow(const std::uint8_t* row, int width);
// Builds a map of exactly n entries (n below 2 counts as 2, above 256 as
// 256): black and white for 2, the 16 standard colours for 16, otherwise
// median-cut boxes framed by fixed colours.
void SelectColors(int n);

const RgbQuad* ColorMap();
int ColorMapCount();
// Keeps the nearest-colour cache when the table equals the current map.
void SetColorMap(const RgbQuad* table, int n);
int SetWindows16ColorMap();

void ResetDither();
void MapRgbRow(const std::uint8_t* src, std::uint8_t* dst, int width);
void DitherRgbRow(const std::uint8_t* src, std::uint8_t* dst, int width);
// src may equal dst.
void MapIndexedRow(const std::uint8_t* src, std::uint8_t* dst, int width);
void DitherIndexedRow(const std::uint8_t* src, std::uint8_t* dst, int width);
int NearestColorIndex(int red, int green, int blue);
// Whether the nearest entry for the cell holding the colour is already known
// (for checking that an unchanged map keeps its answers).
bool IsNearestColorCached(int red, int green, int blue);

// dst[i] = map[src[i]]; the caller keeps the 256-byte map alive while
// mapping. src may equal dst.
void SetIndexMap(const std::uint8_t* map);
void MapIndexRow(const std::uint8_t* src, std::uint8_t* dst, int width);

// The limit applied to a diffused error (-255..255) when the map has more
// than 16 colours.
int LimitDitherError(int error);

// The 16 standard display colours in their fixed order.
extern const RgbQuad Windows16Colors[16];

namespace quantize_detail {
constexpr std::array<std::uint8_t, 768> MakeClampTable() {
    std::array<std::uint8_t, 768> t{};
    for (int i = 0; i < 256; ++i) {
        t[std::size_t(256 + i)] = std::uint8_t(i);
        t[std::size_t(512 + i)] = 255;
    }
    return t;
}
} // namespace quantize_detail

// 256 zeros, 0..255, 256 times 255: clampTable[x + 256] is x clamped to
// 0..255 for x in -256..511.
inline constexpr std::array<std::uint8_t, 768> clampTable = quantize_detail::MakeClampTable();

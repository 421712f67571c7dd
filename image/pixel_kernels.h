// Row kernels on 24-bit pixels that the readers, the writers and the
// geometry share. Each uses byte shuffles where the processor has them and
// a plain loop elsewhere; both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// dst gets src's pixels with their first and third bytes exchanged
// (blue-green-red <-> red-green-blue). dst may be src; otherwise the two
// must not overlap.
void SwapRedBlue(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels);

// The row's pixels in the opposite order, in place.
void ReversePixels24(std::uint8_t* row, std::size_t pixels);

// A quarter turn of 24-bit pixels. The source has `height` rows of `width`
// pixels, row y at src + y * srcStep; the result has `width` rows of
// `height` pixels, row i at dst + i * dstStep (steps may be negative).
//   clockwise:         dst (i, k) = src (x = i, y = height - 1 - k)
//   counter-clockwise: dst (i, k) = src (x = width - 1 - i, y = k)
// where dst (i, k) is pixel k of result row i.
void Rotate24(const std::uint8_t* src, std::ptrdiff_t srcStep, std::int32_t width,
              std::int32_t height, std::uint8_t* dst, std::ptrdiff_t dstStep, bool clockwise);
// The same for pixels of one byte (palette pictures).
void Rotate8(const std::uint8_t* src, std::ptrdiff_t srcStep, std::int32_t width,
             std::int32_t height, std::uint8_t* dst, std::ptrdiff_t dstStep, bool clockwise);

// True when MapPixels24 runs on 64-byte table look-ups in registers; where
// it does not, callers with their own faster tables should use those.
bool HasRegisterLookups();

// Each pixel's bytes through three tables of 256 entries: dst[0] =
// first[src[0]], dst[1] = second[src[1]], dst[2] = third[src[2]]. dst may
// be src; otherwise the two must not overlap.
void MapPixels24(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels,
                 const std::uint8_t* first, const std::uint8_t* second, const std::uint8_t* third);

// Tests: true makes every kernel take its plain loop, so that both forms
// can be compared on a processor that has the shuffles.
void UsePlainKernelsOnly(bool plain);
bool PlainKernelsOnly();

// The coded data of an AVIF still picture decoded by dav1d itself (opened
// when first needed), so that its luma and chroma planes reach the
// picture's rows without the HEIF library's colour conversions.
#pragma once

#include "formats/ycbcr.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace heifav1 {

// Decodes `size` bytes of AV1 data (one frame) and hands its planes to
// `use` while they are valid. False when dav1d is missing, the data does
// not decode, or the picture exceeds `maxPixels`: the caller then decodes
// the file another way.
bool DecodeStill(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                 const std::function<void(const ycbcr::Planes&, const ycbcr::StreamColour&)>& use);

} // namespace heifav1

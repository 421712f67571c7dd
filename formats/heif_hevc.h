// The coded data of a HEIC still picture decoded by libde265 itself
// (opened when first needed), so that its luma and chroma planes reach the
// picture's rows without the HEIF library's copies and colour conversions.
#pragma once

#include "formats/ycbcr.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace heifhevc {

// Decodes one picture from the decoder configuration `config` (the body
// of an hvcC box: its parameter sets) and `size` bytes of length-prefixed
// NAL units, and hands its planes to `use` while they are valid. False
// when libde265 is missing or the data does not decode: the caller then
// decodes the file another way.
bool DecodeStill(const std::uint8_t* config, std::size_t configSize, const std::uint8_t* data,
                 std::size_t size,
                 const std::function<void(const ycbcr::Planes&, const ycbcr::StreamColour&)>& use);

} // namespace heifhevc

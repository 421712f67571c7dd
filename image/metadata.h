// What a picture carries beside its pixels from the file it was read from:
// the camera's EXIF block and the colour profile. Readers fill it, writers
// of formats that can hold the blocks write them back (formats/metadata.h
// checks and adjusts them on the way out), and the picture keeps it through
// every edit, undo and copy: it belongs to the photograph, not to a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An EXIF block fits one JPEG APP1 segment: 65535 bytes less the length
// field and the "Exif\0\0" signature.
inline constexpr std::size_t kMaxExifBytes = 65535 - 2 - 6;
// A colour profile fits the 255 APP2 segments JPEG spreads it over.
inline constexpr std::size_t kMaxIccBytes = 255 * std::size_t(65535 - 2 - 14);

struct PictureMetadata {
    // The TIFF structure of the EXIF block, from its byte-order mark
    // ("II" or "MM"); without the "Exif\0\0" signature JPEG puts before it.
    // Its orientation is 1 when the reader turned the picture upright.
    std::vector<std::uint8_t> exif;
    // The whole ICC profile, its 128-byte header first.
    std::vector<std::uint8_t> icc;

    bool Empty() const { return exif.empty() && icc.empty(); }
    void Clear() {
        exif.clear();
        icc.clear();
    }
};

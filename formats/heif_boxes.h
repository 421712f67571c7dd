// What a HEIF file (AVIF, HEIC) says about its primary picture in the
// boxes of its "meta" box: its item type, where its coded data lies, and
// the turns, mirrorings and crops (irot, imir, clap) to apply to it after
// decoding, in the order the file associates them. Every read is bounded by
// the data; a damaged or unusual file gives a layout with nothing found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace heifbox {

struct Transform {
    enum Kind { Rotate, Mirror, Crop } kind;
    // Rotate: quarter turns anticlockwise (0..3). Mirror: 0 turns the
    // picture upside down, 1 left to right. Crop: 0.
    int value;
    // Crop: the clean aperture's size and the offset of its centre from
    // the picture's, as fractions (numerator / denominator). Every
    // denominator and both size numerators are from 1 to 2^31 - 1.
    std::int64_t widthN = 0, widthD = 1, heightN = 0, heightD = 1;
    std::int64_t horizOffN = 0, horizOffD = 1, vertOffN = 0, vertOffD = 1;
};

// The pixels a crop keeps of a picture.
struct CropBox {
    int left = 0, top = 0, width = 0, height = 0;
};

// The rectangle `crop` keeps of a picture of width x height, rounded as
// libheif rounds it (the left edge towards zero, the top edge, right and
// bottom to the nearest), and limited to the picture; false when nothing
// of it lies in the picture.
bool CropRectangle(const Transform& crop, int width, int height, CropBox& box);

// The size the crop names (its width and height rounded to the nearest),
// which the HEIF library reports for the picture whether or not it lies
// in it.
void CropNominalSize(const Transform& crop, int& width, int& height);

struct Extent {
    std::size_t offset = 0, length = 0; // within the file's data
};

struct PrimaryLayout {
    bool found = false;              // the primary item and its properties were read
    char itemType[4] = {0, 0, 0, 0}; // "av01", "hvc1", "grid"...
    // The coded data, in order; empty when it is not all in the file's
    // data (another construction, a reference outside the file).
    std::vector<Extent> extents;
    // The contents of its decoder configuration property (hvcC, av1C);
    // length 0 when it has none.
    Extent config;
    std::vector<Transform> transforms;
    bool Has(Transform::Kind kind) const;
};

PrimaryLayout ReadPrimaryLayout(const std::uint8_t* data, std::size_t size);

} // namespace heifbox

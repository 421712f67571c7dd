// Pictures decoded as planes turned into rows of blue, green, red: planes
// of red, green and blue, or of luma and chroma (Y, Cb, Cr) with the chroma
// at full or half size across and down (4:4:4, 4:2:2, 4:2:0) or none
// (grey); 8 to 16 bits a sample; full or limited ("video") range; the
// matrix of BT.601, BT.709 or BT.2020. Halved chroma is repeated over the
// pixels it covers, not interpolated. An alpha plane is composited over a
// background colour. Integer arithmetic only; each row is independent of
// the others, so bands of rows may be converted on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ycbcr {

enum class Matrix { Bt601, Bt709, Bt2020 };

struct Plane {
    const std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0; // bytes from one row to the next
    int width = 0, height = 0;
};

// Samples of more than 8 bits take two bytes each, in the machine's order.
struct Planes {
    // With `rgb`, y, cb and cr hold red, green and blue at full size, and
    // range and matrix do not apply.
    bool rgb = false;
    Plane y, cb, cr; // cb and cr without data: a grey picture
    Plane alpha;     // without data: opaque
    int width = 0, height = 0;
    int bits = 8, alphaBits = 8;            // 8..16
    int chromaShiftX = 0, chromaShiftY = 0; // 1: the chroma planes are halved that way
    bool fullRange = true;
    Matrix matrix = Matrix::Bt601;
};

// What a coded stream's own header says of its colours.
struct StreamColour {
    int matrix = 2; // matrix coefficients as H.273 numbers them (2: unspecified)
    bool fullRange = false;
};

class Converter {
  public:
    // False from Valid() when the planes do not hold the picture they
    // claim (a plane too small, a depth out of range).
    Converter(const Planes& planes, unsigned backgroundRed, unsigned backgroundGreen,
              unsigned backgroundBlue);
    bool Valid() const { return valid_; }

    // Row y (0 at the top) into `out`, width * 3 bytes of blue, green, red.
    void PutRow(int y, std::uint8_t* out) const;

  private:
    Planes p_;
    bool valid_ = false;
    int maxSample_ = 255, maxAlpha_ = 255;
    // Output levels in 1/65536ths: level = (y - yOffset) * yMul + terms of
    // (c - chromaMid) per channel.
    std::int32_t yOffset_ = 0, chromaMid_ = 128, yMul_ = 0;
    std::int32_t crToR_ = 0, cbToG_ = 0, crToG_ = 0, cbToB_ = 0;
    unsigned background_[3] = {255, 255, 255}; // red, green, blue
};

} // namespace ycbcr

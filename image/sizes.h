// Checked size arithmetic. Every size that comes from a file goes through
// these before anything is allocated: products are computed in 64 bits and
// refused when they pass what one picture block may hold.
#pragma once

#include <cstdint>

namespace sizes {

// The largest block a picture may occupy (header, colour table, rows, spare).
inline constexpr std::uint64_t kMaxBlockBytes = (std::uint64_t(1) << 31) - 1;

// a * b, or false when the product passes `limit`.
inline bool Mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out,
                std::uint64_t limit = kMaxBlockBytes) {
    if (a != 0 && b > limit / a)
        return false;
    out = a * b;
    return out <= limit;
}

// a + b, or false when the sum passes `limit`.
inline bool Add(std::uint64_t a, std::uint64_t b, std::uint64_t& out,
                std::uint64_t limit = kMaxBlockBytes) {
    if (a > limit || b > limit - a)
        return false;
    out = a + b;
    return true;
}

// Bytes of one row padded to 4 bytes; 0 when the width is not positive or
// the row would not fit.
inline std::uint64_t RowBytes64(std::int64_t width, int bitsPerPixel) {
    if (width <= 0 || bitsPerPixel <= 0)
        return 0;
    std::uint64_t bits;
    if (!Mul(std::uint64_t(width), std::uint64_t(bitsPerPixel), bits, kMaxBlockBytes * 8))
        return 0;
    return ((bits + 31) / 32) * 4;
}

// Bytes of `height` rows of `width` pixels, or false when they do not fit.
inline bool ImageBytes(std::int64_t width, std::int64_t height, int bitsPerPixel,
                       std::uint64_t& out) {
    if (height <= 0)
        return false;
    std::uint64_t row = RowBytes64(width, bitsPerPixel);
    return row != 0 && Mul(row, std::uint64_t(height), out);
}

} // namespace sizes

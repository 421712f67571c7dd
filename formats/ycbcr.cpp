/*
 * Turns planar luma and chroma samples of 8 to 16 bits (or planar RGB, or grey when a chroma plane
 * is absent) into rows of 8-bit blue, green, red. The constructor checks every plane and works out
 * 16.16 fixed-point coefficients once; if any check fails, the converter stays invalid and PutRow
 * does nothing. PutRow picks 8- or 16-bit sample types for colour and alpha, and ConvertRow does
 * the per-pixel maths, compositing alpha over the given background colour.
 */
#include "formats/ycbcr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ycbcr {

namespace {

constexpr int kFraction = 16; // fraction bits of the fixed-point levels
constexpr std::int32_t kOne = std::int32_t(1) << kFraction;
// One 8-bit level is 65536 units here, so 255 levels are the largest value a channel can hold
// before rounding.
constexpr std::int32_t kLevelMax = 255 * kOne;

struct Weights {
    double kr, kb;
};

Weights WeightsOf(Matrix m) {
    switch (m) {
    case Matrix::Bt709:
        return {0.2126, 0.0722};
    case Matrix::Bt2020:
        return {0.2627, 0.0593};
    case Matrix::Bt601:
        break;
    }
    return {0.299, 0.114};
}

// Rounds to the nearest unit, e.g. Fixed(0.5) gives 32768.
std::int32_t Fixed(double v) {
    return std::int32_t(std::lround(v * double(kOne)));
}

// A plane that holds `width` x `height` samples of `bytes` bytes.
bool Holds(const Plane& plane, int width, int height, int bytes) {
    return plane.data && plane.width >= width && plane.height >= height &&
           plane.stride >= std::ptrdiff_t(width) * bytes;
}

// memcpy reads a 16-bit sample at any alignment, in native byte order.
template <typename Sample> Sample At(const Plane& plane, int x, int y) {
    Sample s;
    std::memcpy(&s,
                plane.data + plane.stride * y + std::ptrdiff_t(x) * std::ptrdiff_t(sizeof(Sample)),
                sizeof s);
    return s;
}

inline std::int32_t Clamp(std::int32_t v, std::int32_t hi) {
    return v < 0 ? 0 : v > hi ? hi : v;
}

inline std::uint8_t Round8(std::int32_t level) {
    // Adds half a level before the shift, so 1.5 levels (98304) rounds up to 2.
    return std::uint8_t(Clamp((level + kOne / 2) >> kFraction, 255));
}

} // namespace

Converter::Converter(const Planes& planes, unsigned backgroundRed, unsigned backgroundGreen,
                     unsigned backgroundBlue)
    : p_(planes), background_{backgroundRed & 255, backgroundGreen & 255, backgroundBlue & 255} {
    const Planes& p = p_;
    // Any failed check returns before `valid_` is set at the end.
    if (p.width <= 0 || p.height <= 0 || p.bits < 8 || p.bits > 16 || p.chromaShiftX < 0 ||
        p.chromaShiftX > 1 || p.chromaShiftY < 0 || p.chromaShiftY > 1)
        return;
    const int bytes = p.bits > 8 ? 2 : 1;
    if (!Holds(p.y, p.width, p.height, bytes))
        return;
    const bool grey = !p.cb.data || !p.cr.data;
    // RGB planes need all three planes at full resolution.
    if (p.rgb && (grey || p.chromaShiftX || p.chromaShiftY))
        return;
    // Chroma sizes round up, e.g. width 5 with shift 1 gives 3 chroma columns.
    const int cw = (p.width + p.chromaShiftX) >> p.chromaShiftX;
    const int ch = (p.height + p.chromaShiftY) >> p.chromaShiftY;
    if (!grey && (!Holds(p.cb, cw, ch, bytes) || !Holds(p.cr, cw, ch, bytes)))
        return;
    if (p.alpha.data) {
        if (p.alphaBits < 8 || p.alphaBits > 16 ||
            !Holds(p.alpha, p.width, p.height, p.alphaBits > 8 ? 2 : 1))
            return;
        maxAlpha_ = (1 << p.alphaBits) - 1;
    }
    // Both chroma planes are cleared when either is missing, so ConvertRow only needs to test
    // `cb`.
    if (grey)
        p_.cb = p_.cr = Plane{};
    maxSample_ = (1 << p.bits) - 1;
    // At 10 bits, `unit` is 4 and `maxSample_` is 1023.
    const double unit = double(1 << (p.bits - 8)); // one 8-bit level in samples
    double yScale, cScale;
    // Full range maps 0..maxSample onto 0..255. Limited range subtracts 16 levels (64 at 10 bits)
    // and stretches 219 levels of luma and 224 of chroma to 255.
    if (p.fullRange || p.rgb) {
        yOffset_ = 0;
        yScale = 255.0 / double(maxSample_);
        cScale = yScale;
    } else {
        yOffset_ = 16 << (p.bits - 8);
        yScale = 255.0 / (219.0 * unit);
        cScale = 255.0 / (224.0 * unit);
    }
    chromaMid_ = 1 << (p.bits - 1);
    const Weights w = WeightsOf(p.matrix);
    const double kg = 1.0 - w.kr - w.kb;
    yMul_ = Fixed(yScale);
    // For BT.601 at full 8-bit range this is 2 * 0.701 = 1.402 for red, with `cbToG_` about -0.344
    // and `crToG_` about -0.714.
    crToR_ = Fixed(2 * (1 - w.kr) * cScale);
    cbToB_ = Fixed(2 * (1 - w.kb) * cScale);
    cbToG_ = Fixed(-2 * w.kb * (1 - w.kb) / kg * cScale);
    crToG_ = Fixed(-2 * w.kr * (1 - w.kr) / kg * cScale);
    valid_ = true;
}

namespace {

// One row with the samples of type S (colour) and A (alpha).
template <typename S, typename A>
void ConvertRow(const Planes& p, int y, std::uint8_t* out, std::int32_t yOffset, std::int32_t mid,
                std::int32_t yMul, std::int32_t crToR, std::int32_t cbToG, std::int32_t crToG,
                std::int32_t cbToB, int maxSample, int maxAlpha, const unsigned* background) {
    const bool grey = p.cb.data == nullptr;
    const int cy = y >> p.chromaShiftY;
    const int sx = p.chromaShiftX;
    const bool deep = sizeof(S) > 1 || sizeof(A) > 1;
    for (int x = 0; x < p.width; ++x, out += 3) {
        // Samples above the declared depth are clamped, e.g. a 10-bit value stored in 16 bits.
        const std::int32_t luma = std::min<std::int32_t>(At<S>(p.y, x, y), maxSample);
        const std::int32_t base = (luma - yOffset) * yMul;
        std::int32_t level[3]; // red, green, blue
        if (grey) {
            level[0] = level[1] = level[2] = Clamp(base, kLevelMax);
        } else if (p.rgb) {
            // In RGB mode the y, cb and cr planes hold red, green and blue, each scaled by the
            // full-range `yMul`.
            level[0] = Clamp(base, kLevelMax);
            level[1] =
                Clamp(std::min<std::int32_t>(At<S>(p.cb, x, y), maxSample) * yMul, kLevelMax);
            level[2] =
                Clamp(std::min<std::int32_t>(At<S>(p.cr, x, y), maxSample) * yMul, kLevelMax);
        } else {
            const int cx = x >> sx;
            const std::int32_t cb = std::min<std::int32_t>(At<S>(p.cb, cx, cy), maxSample) - mid;
            const std::int32_t cr = std::min<std::int32_t>(At<S>(p.cr, cx, cy), maxSample) - mid;
            level[0] = Clamp(base + cr * crToR, kLevelMax);
            level[1] = Clamp(base + cb * cbToG + cr * crToG, kLevelMax);
            level[2] = Clamp(base + cb * cbToB, kLevelMax);
        }
        if (!p.alpha.data) {
            out[0] = Round8(level[2]);
            out[1] = Round8(level[1]);
            out[2] = Round8(level[0]);
            continue;
        }
        const std::uint64_t a =
            std::min<std::uint64_t>(At<A>(p.alpha, x, y), std::uint64_t(maxAlpha));
        const std::uint64_t max = std::uint64_t(maxAlpha);
        for (int k = 0; k < 3; ++k) {
            std::uint64_t v;
            if (!deep) {
                // 8-bit colour rounded first, then over the background.
                const unsigned c = Round8(level[k]);
                // Example: c = 200, a = 128, background 0 gives (25600 + 127) / 255 = 100. Here
                // alpha is exactly 8 bits, so `max` is 255.
                v = (c * a + background[k] * (max - a) + 127) / 255;
            } else {
                // The exact level over the background, rounded once.
                const std::uint64_t den = max * std::uint64_t(kOne);
                // The product stays below 2^41 (255 * 65536 * 65535), so 64 bits cannot overflow.
                v = (std::uint64_t(level[k]) * a +
                     std::uint64_t(background[k]) * std::uint64_t(kOne) * (max - a) + den / 2) /
                    den;
            }
            out[2 - k] = std::uint8_t(std::min<std::uint64_t>(v, 255));
        }
    }
}

} // namespace

// An invalid converter or an out-of-range row leaves `out` untouched; `out` needs 3 * width bytes.
void Converter::PutRow(int y, std::uint8_t* out) const {
    if (!valid_ || y < 0 || y >= p_.height)
        return;
    const bool deepColour = p_.bits > 8, deepAlpha = p_.alpha.data && p_.alphaBits > 8;
    auto run = [&](auto colour, auto alpha) {
        ConvertRow<decltype(colour), decltype(alpha)>(p_, y, out, yOffset_, chromaMid_, yMul_,
                                                      crToR_, cbToG_, crToG_, cbToB_, maxSample_,
                                                      maxAlpha_, background_);
    };
    if (deepColour)
        deepAlpha ? run(std::uint16_t{}, std::uint16_t{}) : run(std::uint16_t{}, std::uint8_t{});
    else
        deepAlpha ? run(std::uint8_t{}, std::uint16_t{}) : run(std::uint8_t{}, std::uint8_t{});
}

} // namespace ycbcr

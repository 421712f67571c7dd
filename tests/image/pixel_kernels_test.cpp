#include "image/pixel_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Bytes that differ from their neighbours, so a byte moved to the wrong
// place shows.
std::vector<std::uint8_t> Noise(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = std::uint8_t(seed >> 24);
    }
    return v;
}

// Widths around the five-pixel blocks, the sixteen-byte loads and the
// four-pixel turn blocks; buffers are exactly as long as the pixels so
// that the sanitizer sees any byte read or written past them.
// Every case runs twice: with the processor's shuffles and with the plain
// loops.
class PixelKernels : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { UsePlainKernelsOnly(GetParam()); }
    void TearDown() override { UsePlainKernelsOnly(false); }
};

const std::size_t kWidths[] = {0, 1, 2, 5, 6, 7, 10, 11, 12, 13, 15, 16, 17, 21, 31, 32, 33, 100};

TEST_P(PixelKernels, SwapRedBlueInPlaceAndCopying) {
    for (std::size_t n : kWidths) {
        const auto src = Noise(3 * n, std::uint32_t(n + 1));
        std::vector<std::uint8_t> want(src);
        for (std::size_t x = 0; x < n; ++x)
            std::swap(want[3 * x], want[3 * x + 2]);

        std::vector<std::uint8_t> copied(3 * n, 0xEE);
        SwapRedBlue(copied.data(), src.data(), n);
        EXPECT_EQ(copied, want) << n << " pixels, copying";

        std::vector<std::uint8_t> inPlace(src);
        SwapRedBlue(inPlace.data(), inPlace.data(), n);
        EXPECT_EQ(inPlace, want) << n << " pixels, in place";
    }
}

TEST_P(PixelKernels, ReversePixels) {
    for (std::size_t n : kWidths) {
        std::vector<std::uint8_t> row = Noise(3 * n, std::uint32_t(7 * n + 3));
        std::vector<std::uint8_t> want(row.size());
        for (std::size_t x = 0; x < n; ++x)
            for (int c = 0; c < 3; ++c)
                want[3 * (n - 1 - x) + c] = row[3 * x + c];
        ReversePixels24(row.data(), n);
        EXPECT_EQ(row, want) << n << " pixels";
    }
}

TEST_P(PixelKernels, MapPixelsThroughThreeTables) {
    const auto tables = Noise(3 * 256, 99);
    const std::uint8_t* first = tables.data();
    const std::uint8_t* second = first + 256;
    const std::uint8_t* third = second + 256;
    // Rows long enough for several 64-byte blocks in every phase, and a
    // tail after them.
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(21), std::size_t(22),
                          std::size_t(64), std::size_t(85), std::size_t(86), std::size_t(200)}) {
        const auto src = Noise(3 * n, std::uint32_t(n * 5 + 1));
        std::vector<std::uint8_t> want(src.size());
        for (std::size_t x = 0; x < n; ++x) {
            want[3 * x] = first[src[3 * x]];
            want[3 * x + 1] = second[src[3 * x + 1]];
            want[3 * x + 2] = third[src[3 * x + 2]];
        }
        std::vector<std::uint8_t> copied(src.size(), 0xEE);
        MapPixels24(copied.data(), src.data(), n, first, second, third);
        EXPECT_EQ(copied, want) << n << " pixels, copying";
        std::vector<std::uint8_t> inPlace(src);
        MapPixels24(inPlace.data(), inPlace.data(), n, first, second, third);
        EXPECT_EQ(inPlace, want) << n << " pixels, in place";
    }
}

// Both pixel sizes, both directions, rows stored top-down and bottom-up,
// sizes on and off the block sizes (4 and 16).
TEST_P(PixelKernels, QuarterTurnsWithBothRowOrders) {
    struct Size {
        std::int32_t w, h;
    } sizes[] = {{1, 1}, {3, 2}, {4, 4}, {5, 9}, {8, 12}, {16, 16}, {67, 5}, {13, 130},
                 {130, 71}, {33, 47}};
    for (int bytes : {3, 1}) {
        for (auto [w, h] : sizes) {
            for (bool clockwise : {true, false}) {
                for (bool bottomUp : {false, true}) {
                    // Rows padded by one byte beyond the pixels, which must
                    // stay untouched in the result.
                    const std::ptrdiff_t srcRow = bytes * w + 1, dstRow = bytes * h + 1;
                    const auto src = Noise(std::size_t(srcRow * h), std::uint32_t(w * 131 + h));
                    std::vector<std::uint8_t> dst(std::size_t(dstRow * w), 0xEE);
                    const std::ptrdiff_t srcStep = bottomUp ? -srcRow : srcRow;
                    const std::ptrdiff_t dstStep = bottomUp ? -dstRow : dstRow;
                    const std::uint8_t* srcTop = src.data() + (bottomUp ? srcRow * (h - 1) : 0);
                    std::uint8_t* dstTop = dst.data() + (bottomUp ? dstRow * (w - 1) : 0);
                    (bytes == 3 ? Rotate24 : Rotate8)(srcTop, srcStep, w, h, dstTop, dstStep,
                                                      clockwise);

                    int wrong = 0;
                    for (std::int32_t i = 0; i < w; ++i) {
                        for (std::int32_t k = 0; k < h; ++k) {
                            const std::int32_t x = clockwise ? i : w - 1 - i;
                            const std::int32_t y = clockwise ? h - 1 - k : k;
                            const std::uint8_t* s = srcTop + y * srcStep + bytes * x;
                            const std::uint8_t* d = dstTop + i * dstStep + bytes * k;
                            wrong += !std::equal(d, d + bytes, s);
                        }
                        wrong += dstTop[i * dstStep + bytes * h] != 0xEE;
                    }
                    EXPECT_EQ(wrong, 0) << bytes << " bytes, " << w << "x" << h
                                        << (clockwise ? " clockwise" : " counter")
                                        << (bottomUp ? " bottom-up" : " top-down");
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ShuffledAndPlain, PixelKernels, testing::Bool());

} // namespace

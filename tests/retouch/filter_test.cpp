/*
 * Checks the 5 x 5 convolution filter against Reference, a plain rewrite of the formula over
 * stored rows, through both FilterRows (separate buffers) and FilterImage (in place). Further
 * tests pin down the defaults' edge cases, divisor, bias and limits, and which picture row each
 * matrix row reads. Palette pictures must match converting to true colour, filtering and reducing
 * back to the same count. The retouch context must give the same bytes: BeginFilterRetouch, any
 * number of ApplyFilter calls, then EndFilterRetouch, which either restores the picture or keeps
 * the result with one undo step.
 */
#include "retouch/filter.h"

#include "picture_util.h"
#include "retouch/color_depth.h"
#include "retouch/quantize.h"
#include "settings/lists.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

using testutil::ColoursOf;
using testutil::Picture;
using testutil::SamePicture;

// Weights are row-major, index 5 * r + c, so index 12 is the centre. The channel switches are left
// at FilterSpec's defaults.
FilterSpec Spec(std::array<int, 25> matrix, int divisor = 1, int bias = 0) {
    FilterSpec f;
    f.name = "test";
    f.matrix = matrix;
    f.divisor = divisor;
    f.bias = bias;
    return f;
}

// Reloads the default table on every call, so a test that edits an earlier copy cannot change what
// later calls return. The result is a copy by value, safe to modify.
FilterSpec Named(int index) {
    SetDefaultFilterTable();
    return Filters()[std::size_t(index)];
}

// The stored bytes of a true-colour picture's rows, bottom row first.
std::vector<std::uint8_t> Bits(DIBImage& image) {
    // GetBitsSize counts the padded rows, so the padding bytes are part of every comparison too.
    DibLock lock(image);
    return std::vector<std::uint8_t>(image.BitsPtr(),
                                     image.BitsPtr() + image.GetBitsSize());
}

// Takes every byte the DibBlock holds, not just the pixels, so any change outside the pixel rows
// also shows up as a difference.
std::vector<std::uint8_t> BlockBytes(const DIBImage& image) {
    const DibBlock& b = image.Block();
    return std::vector<std::uint8_t>(b.data(), b.data() + b.size());
}

// The formula, written out plainly over stored rows: every weight, C
// division, bias, limits; outer ring and switched-off channels from the source.
std::vector<std::uint8_t> Reference(const FilterSpec& f, const std::vector<std::uint8_t>& src,
                                    int w, int h) {
    // Stride of a padded 24-bit row. Every source and target offset goes through it, so padding
    // bytes are never read as pixels.
    const std::size_t rb = RowBytes(w, 24);
    // Starting from a copy is what keeps the two-pixel outer ring, the padding and any
    // switched-off channel equal to the source.
    std::vector<std::uint8_t> out = src;
    // Below 5 in either direction no pixel has a full 5 x 5 neighbourhood, so the copy is returned
    // untouched.
    if (w < 5 || h < 5)
        return out;
    // Divisor, weights and bias are all read as 16-bit values, and a divisor of 0 becomes 1, so
    // "divisor 0" gives plain weighted sums.
    const int divisor = std::int16_t(f.divisor) ? std::int16_t(f.divisor) : 1;
    // Ordered blue, green, red to match the stored byte order of each pixel, so on[ch] lines up
    // with offset 3 * x + ch.
    const bool on[3] = {f.useBlue != 0, f.useGreen != 0, f.useRed != 0};
    // Only x and y in 2..size-3 are written, so the window x-2..x+2, y-2..y+2 stays inside the
    // picture.
    for (int y = 2; y <= h - 3; ++y)
        for (int x = 2; x <= w - 3; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                if (!on[ch])
                    continue;
                int sum = 0;
                // Matrix row r reads stored row y - 2 + r. Since stored rows run bottom first, the
                // last matrix row reads the picture row two above the target.
                for (int r = 0; r < 5; ++r)
                    for (int c = 0; c < 5; ++c)
                        sum += std::int16_t(f.matrix[std::size_t(5 * r + c)]) *
                               src[std::size_t(y - 2 + r) * rb + std::size_t(3 * (x - 2 + c) + ch)];
                // The int sum holds the extremes: 32767 * 255 plus 24 more products stays far
                // below 2^31. C division truncates toward zero before the bias; for example -7 / 2
                // + 5 gives 2.
                int v = sum / divisor + std::int16_t(f.bias);
                out[std::size_t(y) * rb + std::size_t(3 * x + ch)] =
                    std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    return out;
}

// Every stored byte is random, padding included, so a filter that wrote into padding would show up
// in the comparisons.
void MakeRandom(DIBImage& image, int w, int h, unsigned seed) {
    ASSERT_TRUE(image.Create(w, h, true, nullptr, 0, 0));
    std::mt19937 rng(seed);
    DibLock lock(image);
    for (std::uint32_t i = 0; i < image.GetBitsSize(); ++i)
        image.BitsPtr()[i] = std::uint8_t(rng());
}

// Arguments come red, green, blue but are stored blue, green, red; padding is left as Create left
// it.
void MakeUniform(DIBImage& image, int w, int h, int r, int g, int b) {
    ASSERT_TRUE(image.Create(w, h, true, nullptr, 0, 0));
    DibLock lock(image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = image.RowPtr(y) + 3 * x;
            p[0] = std::uint8_t(b), p[1] = std::uint8_t(g), p[2] = std::uint8_t(r);
        }
}

class FilterTest : public ::testing::Test {
protected:
    // The quantizer must be running because palette pictures are reduced back through it.
    void SetUp() override { ASSERT_TRUE(QuantizerInit()); }
    void TearDown() override {
        // Ends any context an aborted assertion left open, discarding its result, before the
        // quantizer is shut down.
        EndFilterRetouch(false);
        QuantizerShutdown();
    }
    testutil::Boxes boxes;
};

TEST_F(FilterTest, MatchesTheFormula) {
    std::array<int, 25> randomMatrix;
    std::mt19937 rng(7);
    for (int& v : randomMatrix)
        v = int(rng() % 511) - 255;
    FilterSpec wide = Spec(randomMatrix, 37, -20);
    FilterSpec huge = Spec(randomMatrix, -3, 100); // weights past 16-bit sums, a negative divisor
    // 32767 * 255 is about 8.4 million, far past any 16-bit sum.
    huge.matrix[0] = 32767, huge.matrix[24] = -32768;
    FilterSpec threeByThree = Spec({0, 0, 0, 0, 0, 0, 3, -7, 2, 0, 0, 9, 40, -1, 0, 0, 5, 1, -6,
                                    0, 0, 0, 0, 0, 0},
                                   11, 4);
    FilterSpec noDivisor = Named(1);
    noDivisor.divisor = 0; // counts as 1
    FilterSpec blueOnly = Named(3);
    blueOnly.useRed = blueOnly.useGreen = 0;
    // With all weights zero every inner value becomes the bias, 17.
    FilterSpec zero = Spec({}, 1, 17);

    struct Case {
        const char* what;
        FilterSpec filter;
    };
    std::vector<Case> cases = {{"Smooth +", Named(1)},     {"Sharpen", Named(3)},
                               {"Contour", Named(8)},      {"random 5x5", wide},
                               {"huge weights", huge},     {"3x3", threeByThree},
                               {"divisor 0", noDivisor},   {"blue only", blueOnly},
                               {"all zero", zero}};
    // Adds the first nine default entries by index as well.
    for (int i = 0; i < 9; ++i)
        cases.push_back({"default", Named(i)});
    // Sizes around the edge cases: the smallest filtered picture, odd row
    // padding, one row and one column inside.
    const int sizes[][2] = {{5, 5}, {6, 5}, {5, 9}, {7, 7}, {13, 8}, {33, 21}};
    for (const Case& c : cases)
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(size[0]) + "x" +
                         std::to_string(size[1]));
            DIBImage image;
            // The seed depends only on size, so every filter sees the same picture at a given
            // size.
            MakeRandom(image, size[0], size[1], unsigned(size[0] * 31 + size[1]));
            const std::vector<std::uint8_t> src = Bits(image);
            const std::vector<std::uint8_t> want = Reference(c.filter, src, size[0], size[1]);

            // dst starts as a copy of src, so whatever FilterRows leaves unwritten already matches
            // the reference.
            std::vector<std::uint8_t> dst = src;
            FilterRows(c.filter, src.data(), dst.data(), size[0], size[1],
                       RowBytes(size[0], 24));
            EXPECT_EQ(dst, want) << "FilterRows";

            // The in-place path on the same picture must give exactly the same bytes as the
            // two-buffer path.
            ASSERT_TRUE(FilterImage(image, c.filter));
            EXPECT_EQ(Bits(image), want) << "in place";
        }
}

// A row of 1027 pixels is 3081 bytes, padded to 3084.
TEST_F(FilterTest, LargePicturesInBandsMatchTheFormula) {
    // Big enough to be cut into bands, run on threads; rows of odd length.
    for (const FilterSpec& f : {Named(1), Named(6)}) {
        DIBImage image;
        MakeRandom(image, 1027, 1103, 3);
        const std::vector<std::uint8_t> src = Bits(image);
        const std::vector<std::uint8_t> want = Reference(f, src, 1027, 1103);
        std::vector<std::uint8_t> dst = src;
        FilterRows(f, src.data(), dst.data(), 1027, 1103, RowBytes(1027, 24));
        // EXPECT_TRUE on == avoids printing two vectors of about 3.4 MB on failure.
        EXPECT_TRUE(dst == want);
        ASSERT_TRUE(FilterImage(image, f));
        EXPECT_TRUE(Bits(image) == want);
    }
}

TEST_F(FilterTest, EdgeCasesOfTheDefaults) {
    // "Identity" leaves the picture as it was.
    DIBImage image;
    MakeRandom(image, 9, 8, 1);
    std::vector<std::uint8_t> before = Bits(image);
    // Entry 9 is the identity, so the bytes must come back unchanged.
    ASSERT_TRUE(FilterImage(image, Named(9)));
    EXPECT_EQ(Bits(image), before);

    // On a 5 x 5 picture only the centre pixel changes.
    DIBImage small;
    MakeRandom(small, 5, 5, 2);
    Picture was = ColoursOf(small);
    // In a 5 x 5 picture only (2, 2) has a full neighbourhood, so only that pixel may change.
    ASSERT_TRUE(FilterImage(small, Named(7)));
    Picture now = ColoursOf(small);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            if (x != 2 || y != 2) {
                EXPECT_EQ(now.at(x, y), was.at(x, y)) << x << "," << y;
            }
    EXPECT_FALSE(now.at(2, 2) == was.at(2, 2));

    // "Contour" on a uniform area: sum 0, bias 255.
    DIBImage uniform;
    MakeUniform(uniform, 8, 8, 10, 20, 30);
    ASSERT_TRUE(FilterImage(uniform, Named(8)));
    Picture p = ColoursOf(uniform);
    EXPECT_EQ(p.at(3, 4), (testutil::Rgb{255, 255, 255}));
    // (1, 4) lies in the outer ring and keeps the source colour, while (3, 4) inside turns white.
    EXPECT_EQ(p.at(1, 4), (testutil::Rgb{10, 20, 30}));

    // Pictures narrower or lower than 5 pixels are left alone.
    DIBImage thin;
    // Four pixels wide, below the minimum of 5, so nothing is filtered.
    MakeRandom(thin, 4, 9, 4);
    before = Bits(thin);
    ASSERT_TRUE(FilterImage(thin, Named(8)));
    EXPECT_EQ(Bits(thin), before);
}

TEST_F(FilterTest, LastMatrixRowSamplesThePictureRowTwoAbove) {
    DIBImage image;
    ASSERT_TRUE(image.Create(7, 9, true, nullptr, 0, 0));
    {
        DibLock lock(image);
        // 21 bytes are the 7 pixels of a row; padding stays as created.
        for (int y = 0; y < 9; ++y) // picture row y is grey 20 * y
            std::memset(image.RowPtr(y), 20 * y, 21);
    }
    std::array<int, 25> m{};
    // Weight 1 sits at matrix row 4, column 2, the only non-zero weight, so each output copies a
    // single neighbour in the same column.
    m[22] = 1;
    ASSERT_TRUE(FilterImage(image, Spec(m)));
    Picture p = ColoursOf(image);
    for (int y = 2; y <= 6; ++y)
        EXPECT_EQ(p.at(3, y).r, 20 * (y - 2)) << y;
    EXPECT_EQ(p.at(3, 1).r, 20);
}

TEST_F(FilterTest, DivisorBiasAndLimits) {
    DIBImage image;
    MakeUniform(image, 6, 6, 100, 200, 50);
    std::array<int, 25> centre{};
    centre[12] = 3;
    // 3 * 100 / 7 + 10 = 52; 3 * 200 / 7 + 10 = 95; 3 * 50 / 7 + 10 = 31
    ASSERT_TRUE(FilterImage(image, Spec(centre, 7, 10)));
    // In a 6 x 6 picture only x and y 2..3 are inner, so (2, 2) is filtered.
    EXPECT_EQ(ColoursOf(image).at(2, 2), (testutil::Rgb{52, 95, 31}));
    // Above 255 and below 0 are limited.
    MakeUniform(image, 6, 6, 100, 200, 50);
    centre[12] = -1;
    ASSERT_TRUE(FilterImage(image, Spec(centre, 1, 120)));
    // -100 + 120 = 20, -200 + 120 = -80 limited to 0, -50 + 120 = 70.
    EXPECT_EQ(ColoursOf(image).at(3, 3), (testutil::Rgb{20, 0, 70}));
    MakeUniform(image, 6, 6, 100, 200, 50);
    centre[12] = 2;
    ASSERT_TRUE(FilterImage(image, Spec(centre, 1, 0)));
    // 2 * 200 = 400 is limited to 255.
    EXPECT_EQ(ColoursOf(image).at(3, 3), (testutil::Rgb{200, 255, 100}));
    // Division truncates toward zero: -7 / 2 = -3, + 5 = 2.
    MakeUniform(image, 6, 6, 7, 7, 7);
    centre[12] = -1;
    ASSERT_TRUE(FilterImage(image, Spec(centre, 2, 5)));
    EXPECT_EQ(ColoursOf(image).at(3, 3), (testutil::Rgb{2, 2, 2}));
}

// A palette picture of `n` colours with a pattern worth filtering.
void MakePalettePicture(DIBImage& image, int w, int h, int n) {
    // Blue rises from 0 to 255 across the table and red falls, since RgbQuad stores blue first.
    // Dividing by n - 1 needs n of at least 2.
    std::vector<RgbQuad> table(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        table[std::size_t(i)] = {std::uint8_t(i * 255 / (n - 1)), std::uint8_t(i * 37 % 256),
                                 std::uint8_t(255 - i * 255 / (n - 1)), 0};
    ASSERT_TRUE(image.Create(w, h, false, table.data(), n, 0));
    DibLock lock(image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.RowPtr(y)[x] = std::uint8_t((x / 3 + y / 2) % n);
}

TEST_F(FilterTest, PalettePicturesGoThroughTrueColourAndBack) {
    for (int n : {16, 64}) {
        DIBImage image;
        MakePalettePicture(image, 40, 30, n);
        // What the path must give: true colour, the formula, a dithered
        // reduction to the same count.
        DIBImage expected;
        // A separate copy of the same DIB, so expected and image start equal.
        expected.AttachDib(image.DuplicateDib());
        ASSERT_TRUE(ConvertColorDepth(expected, 0, false, false));
        ASSERT_TRUE(FilterImage(expected, Named(3)));
        DIBImage reduced;
        ASSERT_TRUE(QuantizeInto(reduced, expected, n, true, false));

        // Filtering a palette picture directly must give the same block and the same colour count
        // as the manual path above.
        ASSERT_TRUE(FilterImage(image, Named(3)));
        EXPECT_EQ(image.GetNumColors(), n);
        EXPECT_EQ(BlockBytes(image), BlockBytes(reduced));
    }
}

TEST_F(FilterTest, RetouchContextOnTrueColour) {
    DIBImage image;
    MakeRandom(image, 12, 10, 5);
    const std::vector<std::uint8_t> original = BlockBytes(image);
    const std::vector<std::uint8_t> src = Bits(image);
    const std::vector<std::uint8_t> want = Reference(Named(1), src, 12, 10);

    ASSERT_TRUE(BeginFilterRetouch(image, false));
    EXPECT_TRUE(FilterRetouchOpen());
    ASSERT_TRUE(ApplyFilter(Named(1)));
    // Each ApplyFilter starts from the picture saved at Begin, not from the previous result, so
    // applying twice gives the same bytes as once.
    ASSERT_TRUE(ApplyFilter(Named(1))); // twice gives what once gives
    EXPECT_EQ(Bits(image), want);
    // Another filter with a channel off starts again from the saved picture.
    FilterSpec redOff = Named(7);
    redOff.useRed = 0;
    // The red channel keeps the saved source values, as Reference does for a switched-off channel.
    ASSERT_TRUE(ApplyFilter(redOff));
    EXPECT_EQ(Bits(image), Reference(redOff, src, 12, 10));
    EndFilterRetouch(false);
    EXPECT_FALSE(FilterRetouchOpen());
    // Ending without keeping restores the whole block, not only the pixels.
    EXPECT_EQ(BlockBytes(image), original);

    // Keep: the result stays, Undo brings back the original, Undo again the result.
    ASSERT_TRUE(BeginFilterRetouch(image, false));
    ASSERT_TRUE(ApplyFilter(Named(1)));
    // Keeping leaves the result with one undo step; Undo and Undo again switch between original
    // and result.
    EndFilterRetouch(true);
    EXPECT_EQ(Bits(image), want);
    ASSERT_TRUE(image.HasUndo());
    image.Undo();
    EXPECT_EQ(BlockBytes(image), original);
    image.Undo();
    EXPECT_EQ(Bits(image), want);
}

TEST_F(FilterTest, RetouchContextOnPalettePictures) {
    // ApplyFilter(0) reads the table by index, so it has to be loaded here rather than through
    // Named.
    SetDefaultFilterTable();
    for (bool lowColor : {false, true}) {
        SCOPED_TRACE(lowColor);
        DIBImage image;
        MakePalettePicture(image, 30, 20, 100);
        const std::vector<std::uint8_t> original = BlockBytes(image);

        DIBImage expected;
        expected.AttachDib(image.DuplicateDib());
        ASSERT_TRUE(ConvertColorDepth(expected, 0, false, false));
        ASSERT_TRUE(FilterImage(expected, Named(0)));
        DIBImage reduced;
        // lowColor reduces to 16 colours, otherwise the count stays at the source's 100; the last
        // argument passes the same flag to QuantizeInto.
        ASSERT_TRUE(QuantizeInto(reduced, expected, lowColor ? 16 : 100, true, lowColor));

        ASSERT_TRUE(BeginFilterRetouch(image, lowColor));
        // The index form of ApplyFilter must give the same bytes as the spec form used for
        // expected.
        ASSERT_TRUE(ApplyFilter(0));
        ASSERT_TRUE(ApplyFilter(0));
        EXPECT_EQ(image.GetNumColors(), lowColor ? 16 : 100);
        EXPECT_EQ(BlockBytes(image), BlockBytes(reduced));
        EndFilterRetouch(false);
        EXPECT_EQ(BlockBytes(image), original);

        ASSERT_TRUE(BeginFilterRetouch(image, lowColor));
        ASSERT_TRUE(ApplyFilter(0));
        EndFilterRetouch(true);
        EXPECT_EQ(BlockBytes(image), BlockBytes(reduced));
        image.Undo();
        EXPECT_EQ(BlockBytes(image), original);
    }
}

} // namespace

/*
 * Tests resizing of DIB pictures: nearest-neighbour stretching across every pair of true-colour
 * and palette formats, clipping when the target rectangle runs off the destination, smooth
 * shrinking by area averaging, smooth enlarging by interpolation, and undo after a resize. It also
 * tests the helpers a resize dialog relies on: the ratio slider mapping, fitting a request into an
 * aspect ratio, and parsing typed sizes and geometries. Make builds each source picture from a
 * colour function. AreaAverage computes the exact expected value for the smooth-shrink checks.
 * Results are compared as colour grids taken with testutil's ColoursOf and SamePicture.
 */
#include "retouch/resize.h"

#include "picture_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using testutil::ColoursOf;
using testutil::Picture;
using testutil::Rgb;
using testutil::SamePicture;

// The quad is filled blue, green, red, then a zero byte, so callers can still pass red first.
RgbQuad Entry(int r, int g, int b) {
    return {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r), 0};
}

// A w x h picture whose pixel (x, y) has colour f(x, y); a palette picture
// gets a table of those colours in reading order.
template <typename F>
void Make(DIBImage& image, int w, int h, bool trueColor, F f) {
    // A palette picture gets one table entry per pixel, so a palette Make only works while w * h
    // is at most 256; the entries past that stay zero.
    RgbQuad table[256] = {};
    if (!trueColor)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Rgb c = f(x, y);
                // Entries follow reading order: pixel (x, y) owns entry y * w + x, so (2, 1) in a
                // 4-wide picture is entry 6.
                table[y * w + x] = Entry(c.r, c.g, c.b);
            }
    // A true-colour picture gets no table and a colour count of 0; a palette picture gets exactly
    // w * h colours.
    ASSERT_TRUE(image.Create(w, h, trueColor, table, trueColor ? 0 : w * h, 0));
    DibLock lock(image);
    // The pixels are written while the DibLock is held, and each row is reached through RowPtr.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* row = image.RowPtr(y);
            if (trueColor) {
                Rgb c = f(x, y);
                // True-colour rows store three bytes per pixel in blue, green, red order.
                row[3 * x] = std::uint8_t(c.b), row[3 * x + 1] = std::uint8_t(c.g);
                row[3 * x + 2] = std::uint8_t(c.r);
            } else {
                // Each palette pixel holds its own table index, so its colour is f(x, y); the byte
                // cast is why w * h must stay at most 256.
                row[x] = std::uint8_t(y * w + x);
            }
        }
}

// On a 4 x 4 picture every pixel gets a different colour: blue runs 100 + x + 4y from 100 to 115,
// and red and green stay within 0..120.
Rgb Numbered(int x, int y) { return {x * 40, y * 40, 100 + x + 4 * y}; }

// Each of the four source and destination format pairs is stretched both down to 2 x 2 and up to 8
// x 8, and the result must be the nearest source pixel.
TEST(Resize, HalvingAndDoublingForEveryPairOfFormats) {
    for (bool srcTrue : {true, false})
        for (bool dstTrue : {true, false}) {
            SCOPED_TRACE(testing::Message() << (srcTrue ? "true" : "palette") << " into "
                                            << (dstTrue ? "true" : "palette"));
            DIBImage src;
            Make(src, 4, 4, srcTrue, Numbered);
            const Picture before = ColoursOf(src);
            // The destination's table holds the same colours in reverse order,
            // so palette to palette must translate.
            RgbQuad table[256] = {};
            // The destination table puts pixel i's colour at entry 15 - i, so an index copied
            // straight across would point to the wrong colour.
            for (int i = 0; i < 16; ++i) {
                Rgb c = Numbered(i % 4, i / 4);
                table[15 - i] = Entry(c.r, c.g, c.b);
            }
            for (int size : {2, 8}) {
                DIBImage dst;
                // The same 16-entry table is passed whether or not the destination is true colour.
                ASSERT_TRUE(dst.Create(size, size, dstTrue, table, 16, 0));
                // The rectangle's corners are inclusive, so (0, 0)-(size - 1, size - 1) covers the
                // whole destination.
                ASSERT_TRUE(StretchRectFrom(dst, 0, 0, size - 1, size - 1, src));
                Picture want(size, size);
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x) {
                        // Rows counted from the bottom: k takes k * 4 / size.
                        const int k = size - 1 - y;
                        // Sampling is done on rows counted from the bottom, then turned back into
                        // top-down rows. For size 2, y = 0 gives k = 1, which is source bottom row
                        // 2, which is top row 1. For size 8, y = 0 gives k = 7 and 7 * 4 / 8 = 3,
                        // which is top row 0.
                        want.at(x, y) = before.at(x * 4 / size, 3 - k * 4 / size);
                    }
                EXPECT_TRUE(SamePicture(want, ColoursOf(dst))) << size;
            }
        }
    // Halving keeps the source rows 0 and 2 counted from the bottom, and
    // columns 0 and 2.
    DIBImage image;
    // ResizeTo without a third argument picks the nearest pixel, as in the stretch above.
    Make(image, 4, 4, true, Numbered);
    ASSERT_TRUE(image.ResizeTo(2, 2));
    // Result row 1 is bottom row 0, which comes from source bottom row 0, and that is top row 3.
    EXPECT_EQ(ColoursOf(image).at(0, 1), Numbered(0, 3));
    // Result top row 0 is bottom row 1, which takes source bottom row 2, that is top row 1; result
    // column 1 takes source column 2.
    EXPECT_EQ(ColoursOf(image).at(1, 0), Numbered(2, 1));
}

TEST(Resize, StretchIntoPartOfAPictureClipsToIt) {
    DIBImage src, dst;
    Make(src, 2, 2, true, Numbered);
    ASSERT_TRUE(dst.Create(3, 3, true, nullptr, 0, 0));
    for (bool smooth : {false, true}) {
        ASSERT_TRUE(StretchRectFrom(dst, -2, 1, 3, 6, src, smooth));
        const Picture p = ColoursOf(dst);
        EXPECT_EQ(p.at(0, 0), (Rgb{0, 0, 0}));
        EXPECT_EQ(p.at(2, 2), Numbered(1, 0)) << smooth;
    }
}

TEST(Resize, SmoothShrinkingAveragesTheCoveredPixels) {
    DIBImage image;
    // Three columns become two: each new pixel covers one and a half.
    Make(image, 3, 1, true, [](int x, int) { return Rgb{x * 90, 255 - x * 90, 30}; });
    // Passing true as the third argument selects smooth resizing.
    ASSERT_TRUE(image.ResizeTo(2, 1, true));
    Picture p = ColoursOf(image);
    EXPECT_EQ(p.at(0, 0), (Rgb{30, 225, 30}));  // (0 + 90 / 2) / 1.5
    EXPECT_EQ(p.at(1, 0), (Rgb{150, 105, 30})); // (90 / 2 + 180) / 1.5

    // Halving a 4 x 2 picture averages 2 x 2 blocks.
    Make(image, 4, 2, true, [](int x, int y) { return Rgb{x * 50 + y * 10, 0, 255}; });
    ASSERT_TRUE(image.ResizeTo(2, 1, true));
    p = ColoursOf(image);
    EXPECT_EQ(p.at(0, 0), (Rgb{30, 0, 255}));  // (0 + 50 + 10 + 60) / 4
    EXPECT_EQ(p.at(1, 0), (Rgb{130, 0, 255})); // (100 + 150 + 110 + 160) / 4
}

// The exact average of the source area a new pixel covers, per channel.
std::vector<double> AreaAverage(const Picture& src, int newW, int newH, int j, int k) {
    // cover gives how much of source pixel [i, i + 1) lies inside new pixel n's span [n * size /
    // newSize, (n + 1) * size / newSize). For size 3 and newSize 2, n = 0 spans 0..1.5, so pixel 1
    // contributes 0.5.
    auto cover = [](int i, int n, int size, int newSize) {
        const double a = double(n) * size / newSize, b = double(n + 1) * size / newSize;
        return std::max(0.0, std::min(b, i + 1.0) - std::max(a, double(i)));
    };
    std::vector<double> sum(3, 0.0);
    double total = 0;
    // The loops run from the pixel that holds the start of the span to the pixel at its end. When
    // the end falls on a pixel border, that last pixel adds weight 0. The loops also stop at the
    // picture edge.
    for (int y = k * src.height / newH; y < src.height && y <= (k + 1) * src.height / newH; ++y)
        for (int x = j * src.width / newW; x < src.width && x <= (j + 1) * src.width / newW; ++x) {
            const double w = cover(x, j, src.width, newW) * cover(y, k, src.height, newH);
            const Rgb& c = src.at(x, y);
            sum[0] += w * c.r, sum[1] += w * c.g, sum[2] += w * c.b;
            total += w;
        }
    // The total weight is the span's area, for example 1.5 when 3 columns become 2, so dividing by
    // it gives the area average.
    for (double& s : sum)
        s /= total;
    return sum;
}

TEST(Resize, SmoothShrinkingStaysTrueAtLargeRatios) {
    // A flat colour 5000 pixels wide shrunk to one pixel keeps its colour.
    DIBImage flat;
    // The colour is the same everywhere, so any weighting that sums to one returns it exactly;
    // drift at a 5000:1 ratio would show here.
    Make(flat, 5000, 1, true, [](int, int) { return Rgb{100, 150, 200}; });
    ASSERT_TRUE(flat.ResizeTo(1, 1, true));
    EXPECT_EQ(ColoursOf(flat).at(0, 0), (Rgb{100, 150, 200}));

    // Noise shrunk across, down and both ways: every new pixel within
    // rounding of the exact average of the area it covers.
    auto noise = [](int x, int y) {
        // The two coordinates are hashed and mixed, so neighbouring pixels get unrelated channels
        // and each area has its own average.
        std::uint32_t v = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
        v ^= v >> 13, v *= 0x5bd1e995u, v ^= v >> 15;
        return Rgb{int(v & 255), int((v >> 8) & 255), int((v >> 16) & 255)};
    };
    struct {
        int w, h, newW, newH;
    } cases[] = {{6000, 1, 40, 1},  {1, 6000, 1, 40},  {5400, 2, 2, 1},
                 {2, 9000, 1, 2},   {12345, 1, 1, 1},  {1, 40000, 1, 1}, {700, 600, 3, 2}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.newW << "x" << c.newH);
        DIBImage image;
        Make(image, c.w, c.h, true, noise);
        const Picture before = ColoursOf(image);
        ASSERT_TRUE(image.ResizeTo(c.newW, c.newH, true));
        const Picture after = ColoursOf(image);
        double worst = 0;
        for (int k = 0; k < c.newH; ++k)
            for (int j = 0; j < c.newW; ++j) {
                const std::vector<double> want = AreaAverage(before, c.newW, c.newH, j, k);
                const Rgb& got = after.at(j, k);
                worst = std::max({worst, std::abs(got.r - want[0]), std::abs(got.g - want[1]),
                                  std::abs(got.b - want[2])});
            }
        // A maximum error of 0.6 allows rounding to the nearest integer, up to 0.5, plus a little
        // accumulated error.
        EXPECT_LE(worst, 0.6);
    }
}

// With pixel centres matched, new column j samples source position j / 2 - 0.25. Column 1 lands at
// 0.25, giving 50; column 2 at 0.75, giving 150; columns 0 and 3 fall outside and clamp to 0 and
// 200. Both output rows repeat the single source row.
TEST(Resize, SmoothEnlargingInterpolates) {
    DIBImage image;
    Make(image, 2, 1, true, [](int x, int) { return Rgb{x * 200, 0, 0}; });
    ASSERT_TRUE(image.ResizeTo(4, 2, true));
    Picture p = ColoursOf(image);
    for (int y : {0, 1}) {
        EXPECT_EQ(p.at(0, y).r, 0);
        EXPECT_EQ(p.at(1, y).r, 50);
        EXPECT_EQ(p.at(2, y).r, 150);
        EXPECT_EQ(p.at(3, y).r, 200);
    }
}

TEST(Resize, SmoothKeepsAPlainColourAndLeavesPalettesNearest) {
    // The target sizes include shrinking (3 x 2), enlarging (11 x 9 and 7 x 13) and collapsing to
    // 1 x 1, and each must reproduce the flat colour exactly.
    for (auto [w, h] : {std::pair{3, 2}, std::pair{11, 9}, std::pair{1, 1}, std::pair{7, 13}}) {
        DIBImage image;
        Make(image, 7, 5, true, [](int, int) { return Rgb{13, 200, 255}; });
        ASSERT_TRUE(image.ResizeTo(w, h, true));
        const Picture p = ColoursOf(image);
        for (const Rgb& c : p.pixels)
            ASSERT_EQ(c, (Rgb{13, 200, 255})) << w << "x" << h;
    }
    DIBImage smooth, nearest;
    Make(smooth, 4, 4, false, Numbered);
    Make(nearest, 4, 4, false, Numbered);
    // A palette picture resized with smooth set must match the nearest-pixel result and keep its
    // 16-entry table.
    ASSERT_TRUE(smooth.ResizeTo(3, 5, true));
    ASSERT_TRUE(nearest.ResizeTo(3, 5, false));
    EXPECT_TRUE(SamePicture(ColoursOf(nearest), ColoursOf(smooth)));
    EXPECT_EQ(smooth.GetNumColors(), 16);
}

TEST(Resize, UndoRestoresTheSizeAndASecondUndoRedoes) {
    DIBImage image;
    Make(image, 5, 3, true, Numbered);
    // An undo point is saved before the resize, and the resize must still record its own step of
    // kind 1.
    image.SaveUndo();
    const Picture before = ColoursOf(image);
    ASSERT_TRUE(image.ResizeTo(10, 6));
    EXPECT_EQ(image.undoKind, 1);
    const Picture after = ColoursOf(image);
    image.Undo();
    EXPECT_TRUE(SamePicture(before, ColoursOf(image)));
    // A second Undo right after the first returns to the resized picture.
    image.Undo();
    EXPECT_TRUE(SamePicture(after, ColoursOf(image)));

    image.SetUndoEnabled(false);
    // Once undo is disabled, a resize must leave HasUndo false, even though undo steps existed
    // before.
    ASSERT_TRUE(image.ResizeTo(3, 3));
    EXPECT_FALSE(image.HasUndo());
}

TEST(Resize, RatioSliderMapping) {
    struct {
        double ratio;
        int pos;
    } toPos[] = {{1.0, 100}, {0.5, 50}, {0.333, 33}, {0.0, 0},   {1.05, 101},
                 {2.0, 110}, {10.0, 190}, {10.01, 200}, {64.0, 200}};
    for (auto c : toPos)
        EXPECT_EQ(RatioToSliderPos(c.ratio), c.pos) << c.ratio;

    struct {
        int pos, size, want;
    } toSize[] = {{100, 37, 37}, {50, 101, 51}, {49, 101, 49}, {0, 100, 0},
                  {110, 100, 200}, {101, 37, 40}, {200, 100, 1100}, {200, 7, 77}};
    for (auto c : toSize)
        EXPECT_EQ(SliderPosToSize(c.pos, c.size), c.want) << c.pos << " of " << c.size;
}

TEST(Resize, AspectRatioFit) {
    struct {
        int cw, ch;
        // wanted is the box asked for; with keep set, the result is the largest size inside that
        // box that keeps the cw:ch proportion.
        SizeRequest wanted;
        bool keep;
        SizeRequest want;
    } cases[] = {
        {100, 50, {640, 480}, true, {640, 320}},   // a wide picture fills the width
        {50, 100, {640, 480}, true, {240, 480}},   // a tall one the height
        {100, 50, {200, 100}, true, {200, 100}},   // typed 200 columns
        {100, 50, {640, 480}, false, {640, 480}},  // without the box: as asked
        {3, 3, {10, 7}, true, {7, 7}},
    };
    for (auto c : cases) {
        SizeRequest got = FitRequest(c.cw, c.ch, c.wanted, c.keep);
        EXPECT_EQ(got.width, c.want.width) << c.cw << "x" << c.ch;
        EXPECT_EQ(got.height, c.want.height) << c.cw << "x" << c.ch;
    }
    // ScaleRounded(a, b, c) is a * b / c rounded to the nearest integer, with halves rounding up:
    // 3 * 5 / 2 = 7.5 gives 8.
    EXPECT_EQ(ScaleRounded(50, 200, 100), 100);
    EXPECT_EQ(ScaleRounded(3, 5, 2), 8); // 7.5 rounds up
}

TEST(Resize, TypedSizes) {
    struct {
        const char* text;
        int value;
    } sizes[] = {{"200", 200}, {" 7\t", 7}, {"0", 0}, {"-3", 0}, {"+3", 0}, {"3x", 0},
                 {"", 0},      {"  ", 0},   {"999999999", 999999999}, {"1000000000", 0},
                 {"99999999999999999999", 0}};
    for (auto c : sizes)
        EXPECT_EQ(ParseSizeText(c.text), c.value) << '"' << c.text << '"';

    struct {
        const char* text;
        bool offsets, ok;
        Geometry want;
    } geometries[] = {
        {"30x20", false, true, {30, 20, 0, 0}},   {"30X20+4+5", true, true, {30, 20, 4, 5}},
        {"30x20", true, true, {30, 20, 0, 0}},    {"30x20+4+5", false, false, {}},
        {"30x20+4", true, false, {}},             {"30x20-4+5", true, false, {}},
        {"0x20", false, false, {}},               {"30x0", false, false, {}},
        {"30x20+0+0", true, true, {30, 20, 0, 0}}, {"1000001x2", false, false, {}},
        {"x20", false, false, {}},                {"30 x20", false, false, {}},
        {"30x20 ", false, false, {}},
    };
    for (auto c : geometries) {
        Geometry g;
        ASSERT_EQ(ParseGeometryText(c.text, c.offsets, 1000000, g), c.ok) << c.text;
        // The output is checked only when parsing succeeds, so nothing is assumed about g after a
        // failure.
        if (c.ok) {
            EXPECT_EQ(g.width, c.want.width) << c.text;
            EXPECT_EQ(g.height, c.want.height) << c.text;
            EXPECT_EQ(g.x, c.want.x) << c.text;
            EXPECT_EQ(g.y, c.want.y) << c.text;
        }
    }
}

} // namespace

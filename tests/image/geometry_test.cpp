/*
 * Checks flips, quarter turns, canvas resizing, cutting and rectangle copies on DIBImage pictures,
 * both 24-bit and 8-bit palette. Each test fills a picture with distinct pixels through
 * MakeNumbered or by writing rows while the image is locked. It captures the colours with
 * ColoursOf, runs the operation, and compares the result with Remap of the captured picture under
 * the co-ordinate mapping the operation should follow. Some tests also read undoKind, which flips
 * and turns leave as it was, a redimension sets, and a failed redimension clears.
 */
#include "image/dib_image.h"
#include "picture_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testutil::ColoursOf;
using testutil::Picture;
using testutil::Rgb;
using testutil::SamePicture;

// Every pixel different: true colour (x * 20, y * 20, 7); palette index
// x + y * width into a table of distinct greys.
void MakeNumbered(DIBImage& image, int w, int h, bool trueColor) {
    // Every entry's first field is i, so the 256 entries are all distinct and each index shows its
    // own colour.
    RgbQuad table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(255 - i), 0};
    // ASSERT_TRUE inside a void helper returns only from the helper, so the calling test goes on
    // with whatever Create left.
    ASSERT_TRUE(image.Create(w, h, trueColor, table, 256, 0));
    // Rows are written only while the image is locked, and the lock object spans the whole loop.
    DibLock lock(image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* row = image.RowPtr(y);
            if (trueColor) {
                // Bytes go blue, green, red, so the colour reads back as (x * 20, y * 20, 7);
                // pixel (2, 1) stores 7, 20, 40.
                row[3 * x] = 7;
                row[3 * x + 1] = std::uint8_t(y * 20);
                row[3 * x + 2] = std::uint8_t(x * 20);
            } else {
                // The largest palette shape, 5 by 3, needs indexes up to 14, so every pixel gets
                // its own entry and no index wraps.
                row[x] = std::uint8_t(x + y * w);
            }
        }
}

// The picture `p` as another mapping of co-ordinates would show it.
template <typename F>
Picture Remap(const Picture& p, int w, int h, F from) {
    // w and h are the output's size, which for a quarter turn is the source's size swapped; each
    // output pixel is the source pixel `from` names.
    Picture out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto [sx, sy] = from(x, y);
            out.at(x, y) = p.at(sx, sy);
        }
    return out;
}

struct Shape {
    int w, h;
    bool trueColor;
};
// Square and oblong, odd and even, a single pixel, and both formats, so the middle column or row
// of odd sizes is covered.
const Shape kShapes[] = {{3, 3, true}, {4, 2, true}, {5, 3, false}, {1, 1, true},
                         {2, 5, false}, {7, 4, true}};

TEST(Geometry, FlipsMirrorAndKeepTheMiddleOfOddSizes) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << (s.trueColor ? " true" : " pal"));
        DIBImage image;
        MakeNumbered(image, s.w, s.h, s.trueColor);
        const Picture before = ColoursOf(image);
        // The pad bytes at each row's end are not touched.
        image.Lock();
        // `used` counts the pixel bytes in a row, and any bytes up to GetRowBytes are padding: a
        // 5-wide palette row uses 5, a 7-wide true-colour row 21.
        const std::uint32_t used = std::uint32_t(s.w) * (s.trueColor ? 3 : 1);
        for (int y = 0; y < s.h; ++y)
            for (std::uint32_t b = used; b < image.GetRowBytes(); ++b)
                image.RowPtr(y)[b] = std::uint8_t(0xA0 + y);
        image.Unlock();

        // After the flip, pixel (x, y) holds the old (w - 1 - x, y); with w = 5 the middle column
        // 2 maps onto itself.
        ASSERT_TRUE(image.FlipHorizontal());
        EXPECT_TRUE(SamePicture(Remap(before, s.w, s.h, [&](int x, int y) {
                                    return std::pair{s.w - 1 - x, y};
                                }),
                                ColoursOf(image)));
        image.Lock();
        // Each row's padding must still hold its own 0xA0 + y, so the flip has moved pixel bytes
        // only, and not within its own row.
        for (int y = 0; y < s.h; ++y)
            for (std::uint32_t b = used; b < image.GetRowBytes(); ++b)
                EXPECT_EQ(image.RowPtr(y)[b], 0xA0 + y);
        image.Unlock();
        // Flipping back first means the vertical check compares against the original alone, as (x,
        // h - 1 - y).
        ASSERT_TRUE(image.FlipHorizontal());
        ASSERT_TRUE(image.FlipVertical());
        EXPECT_TRUE(SamePicture(Remap(before, s.w, s.h, [&](int x, int y) {
                                    return std::pair{x, s.h - 1 - y};
                                }),
                                ColoursOf(image)));
    }
}

TEST(Geometry, RotatingThreeByTwoRightThenLeft) {
    DIBImage image;
    MakeNumbered(image, 3, 2, true);
    const Picture before = ColoursOf(image);
    // A right turn of 3 by 2 gives 2 by 3, where new (k, i) is old (i, 1 - k).
    ASSERT_TRUE(image.Rotate(true));
    ASSERT_EQ(image.Width(), 2);
    ASSERT_EQ(image.Height(), 3);
    // The new top row is the old left column read from the bottom up.
    EXPECT_EQ(image.GetPixelColor(0, 0), MakeColor(0, 20, 7));
    // New (1, 0) is old (0, 0), which is (0, 0, 7); new (0, 2) is old (2, 1), which is (40, 20,
    // 7).
    EXPECT_EQ(image.GetPixelColor(1, 0), MakeColor(0, 0, 7));
    EXPECT_EQ(image.GetPixelColor(0, 2), MakeColor(40, 20, 7));
    // Rows of 8 bytes, three of them; no spare bytes.
    ASSERT_TRUE(image.Lock());
    // Two pixels take 6 bytes, padded to 8, and three rows make 24.
    EXPECT_EQ(image.HeaderPtr()->sizeImage, 24u);
    EXPECT_EQ(image.HeaderPtr()->bitCount, 24);
    image.Unlock();
    // The 40-byte header, the 256 four-byte entries MakeNumbered gave, and the 24 pixel bytes.
    EXPECT_EQ(image.Block().size(), 40u + 1024 + 24);

    ASSERT_TRUE(image.Rotate(false));
    EXPECT_TRUE(SamePicture(before, ColoursOf(image)));
}

TEST(Geometry, RotationsFollowTheirMappingInBothFormats) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << (s.trueColor ? " true" : " pal"));
        DIBImage image;
        MakeNumbered(image, s.w, s.h, s.trueColor);
        const Picture before = ColoursOf(image);
        // The table is saved so that, after the turns, it can be shown to be unchanged byte for
        // byte.
        RgbQuad tableBefore[256];
        image.Lock();
        std::memcpy(tableBefore, image.ColorTablePtr(), sizeof tableBefore);
        image.Unlock();

        ASSERT_TRUE(image.Rotate(true));
        // new (k, i) = old (i, H - 1 - k)
        EXPECT_TRUE(SamePicture(Remap(before, s.h, s.w, [&](int k, int i) {
                                    return std::pair{i, s.h - 1 - k};
                                }),
                                ColoursOf(image)));
        // Four right turns in all come back to the start; a single left turn is then checked
        // against its own mapping.
        ASSERT_TRUE(image.Rotate(true));
        ASSERT_TRUE(image.Rotate(true));
        ASSERT_TRUE(image.Rotate(true));
        EXPECT_TRUE(SamePicture(before, ColoursOf(image)));
        ASSERT_TRUE(image.Rotate(false));
        // new (k, i) = old (W - 1 - i, k)
        EXPECT_TRUE(SamePicture(Remap(before, s.h, s.w, [&](int k, int i) {
                                    return std::pair{s.w - 1 - i, k};
                                }),
                                ColoursOf(image)));
        image.Lock();
        // Rows are now as wide as the old height and there are as many as the old width.
        EXPECT_EQ(image.HeaderPtr()->sizeImage, RowBytes(s.h, s.trueColor ? 24 : 8) * s.w);
        EXPECT_EQ(std::memcmp(tableBefore, image.ColorTablePtr(), sizeof tableBefore), 0);
        image.Unlock();
        // Both formats were created with 256 entries, yet only the palette picture reports them.
        EXPECT_EQ(image.GetNumColors(), s.trueColor ? 0 : 256);
    }
}

TEST(Geometry, LargeRotationCrossesTilesCorrectly) {
    // Sizes that are not multiples of the tile, both ways.
    DIBImage image;
    ASSERT_TRUE(image.Create(131, 70, true, nullptr, 0, 0));
    image.Lock();
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 131; ++x) {
            std::uint8_t* p = image.RowPtr(y) + 3 * x;
            // Every byte depends on x, on y or on both, so a pixel carried across to the wrong
            // place changes the colour that is read back.
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x ^ y);
        }
    image.Unlock();
    const Picture before = ColoursOf(image);
    ASSERT_TRUE(image.Rotate(false));
    EXPECT_TRUE(SamePicture(Remap(before, 70, 131, [](int k, int i) {
                                // 130 - i is W - 1 - i for W = 131, the left-turn mapping.
                                return std::pair{130 - i, k};
                            }),
                            ColoursOf(image)));
}

TEST(Geometry, FlipsAndRotationsLeaveTheUndoStoreAlone) {
    DIBImage image;
    MakeNumbered(image, 4, 3, true);
    image.SaveUndo();
    // The value SaveUndo leaves; the flips and the turn must not change it.
    ASSERT_EQ(image.undoKind, 3);
    ASSERT_TRUE(image.FlipHorizontal());
    ASSERT_TRUE(image.FlipVertical());
    ASSERT_TRUE(image.Rotate(true));
    EXPECT_EQ(image.undoKind, 3);
    // The turn made the picture 3 wide, so a width of 4 shows Undo restored the state saved before
    // the geometry calls.
    image.Undo();
    EXPECT_EQ(image.Width(), 4);
}

TEST(Geometry, RedimensionGrowsAndCuts) {
    for (bool trueColor : {true, false}) {
        SCOPED_TRACE(trueColor ? "true colour" : "palette");
        DIBImage image;
        // A palette of 16 colours, given no table, so entry 0 is read back from the image rather
        // than assumed.
        ASSERT_TRUE(image.Create(100, 100, trueColor, nullptr, 16, 0));
        image.SetBackgroundIndex(5);
        image.SetBackgroundColor(MakeColor(1, 2, 3));
        // Everything not black: index 3, or (200, 100, 50).
        image.FillRectColor(Rect{0, 0, 99, 99}, MakeColor(200, 100, 50));
        if (!trueColor)
            image.FillRectIndex(Rect{0, 0, 99, 99}, 3);
        const Picture before = ColoursOf(image);

        // A canvas of 150 x 80: the top 80 rows, 50 columns of zero at the right.
        ASSERT_TRUE(image.RedimensionTo(151, 81));
        ASSERT_EQ(image.Width(), 150);
        ASSERT_EQ(image.Height(), 80);
        const Picture grown = ColoursOf(image);
        image.Lock();
        // New palette pixels are index 0, so they show whatever colour entry 0 holds.
        const RgbQuad zero = image.ColorTablePtr()[0];
        image.Unlock();
        // The first and last rows, at the old edge columns 0 and 99 and the new columns 100 and
        // 149.
        for (int y : {0, 79})
            for (int x : {0, 99, 100, 149}) {
                const Rgb want = x < 100 ? before.at(x, y)
                                 : trueColor ? Rgb{0, 0, 0}
                                             : Rgb{zero.red, zero.green, zero.blue};
                EXPECT_EQ(grown.at(x, y), want) << x << "," << y;
            }
        if (!trueColor) {
            EXPECT_EQ(image.GetPixelIndex(120, 10), 0);
            EXPECT_EQ(image.GetNumColors(), 16);
        }
        // A successful redimension records its own undo step.
        EXPECT_EQ(image.undoKind, 1);

        // Undo brings the old picture back and a second Undo the new one.
        image.Undo();
        EXPECT_TRUE(SamePicture(before, ColoursOf(image)));
        image.Undo();
        EXPECT_TRUE(SamePicture(grown, ColoursOf(image)));

        // Cutting, from an offset.
        ASSERT_TRUE(image.Redimension(Rect{10, 5, 40, 25}));
        EXPECT_EQ(image.Width(), 30);
        EXPECT_EQ(image.Height(), 20);
        EXPECT_TRUE(SamePicture(Remap(grown, 30, 20, [](int x, int y) {
                                    return std::pair{x + 10, y + 5};
                                }),
                                ColoursOf(image)));
    }
}

TEST(Geometry, AFailedRedimensionKeepsThePictureButNotTheOlderUndo) {
    DIBImage image;
    MakeNumbered(image, 6, 4, true);
    image.SaveUndo();
    const Picture before = ColoursOf(image);
    // As in RedimensionTo(151, 81), one past the size, so 1 means a width of 0.
    EXPECT_FALSE(image.RedimensionTo(1, 5)); // a width of 0
    EXPECT_FALSE(image.ResizeTo(0, 5));
    // A canvas of 2^30 by 2^30 pixels is refused before anything changes.
    EXPECT_FALSE(image.RedimensionTo(1 << 30, 1 << 30));
    EXPECT_TRUE(SamePicture(before, ColoursOf(image)));
    // The failed calls leave the picture but discard the undo step saved above.
    EXPECT_EQ(image.undoKind, 0);
}

TEST(Geometry, CopyRectFromTakesFormatTableAndClipsToTheSource) {
    DIBImage source, area;
    // Palette indexes are x + 5y, so an index tells which source pixel was copied.
    MakeNumbered(source, 5, 4, false);
    source.Lock();
    RgbQuad table[256];
    std::memcpy(table, source.ColorTablePtr(), sizeof table);
    source.Unlock();

    // The numbers act as an inclusive left, top, right and bottom: columns 1 to 3 by rows 2 to 3
    // give 3 by 2.
    ASSERT_TRUE(area.CopyRectFrom(source, 1, 2, 3, 3));
    EXPECT_EQ(area.Width(), 3);
    EXPECT_EQ(area.Height(), 2);
    EXPECT_EQ(area.GetNumColors(), 256);
    EXPECT_EQ(area.GetPixelIndex(0, 0), 1 + 2 * 5);
    // Area (2, 1) is source (3, 3), index 3 + 15 = 18.
    EXPECT_EQ(area.GetPixelIndex(2, 1), 3 + 3 * 5);
    area.Lock();
    EXPECT_EQ(std::memcmp(table, area.ColorTablePtr(), sizeof table), 0);
    area.Unlock();

    // Past the source's edge the copy is zero.
    ASSERT_TRUE(area.CopyRectFrom(source, 3, 3, 6, 4));
    EXPECT_EQ(area.Width(), 4);
    EXPECT_EQ(area.GetPixelIndex(0, 0), 3 + 3 * 5);
    EXPECT_EQ(area.GetPixelIndex(1, 0), 4 + 3 * 5);
    EXPECT_EQ(area.GetPixelIndex(2, 0), 0);
    EXPECT_EQ(area.GetPixelIndex(0, 1), 0);

    // A right edge left of the left edge fails, and the area is left with no picture.
    EXPECT_FALSE(area.CopyRectFrom(source, 3, 0, 2, 1));
    EXPECT_FALSE(area.HasImage());
}

} // namespace

#include "retouch/draw_text.h"

#include "picture_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testutil::ColoursOf;
using testutil::Picture;
using testutil::Rgb;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlack{0, 0, 0};

TextSettings Red(int direction, int alignment) {
    TextSettings s;
    s.direction = direction;
    s.alignment = alignment;
    s.foreColor = MakeColorRef(255, 0, 0);
    s.backColor = MakeColorRef(0, 0, 255);
    s.opaque = 0;
    s.points = 12;
    s.faceName = "DejaVu Sans";
    return s;
}

// A black true-colour picture.
void MakeBlack(DIBImage& image, int w, int h) {
    image.SetBackgroundColor(MakeColor(0, 0, 0));
    ASSERT_TRUE(image.CreateFilled(w, h, true, nullptr, 0, 0));
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
};

// Where pixels of colour `c` lie, and whether every other pixel is `rest`.
Box Extent(const Picture& p, Rgb c, Rgb rest, bool& othersUntouched) {
    Box b;
    othersUntouched = true;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (p.at(x, y) == c) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            } else if (!(p.at(x, y) == rest)) {
                othersUntouched = false;
            }
        }
    return b;
}

// A 3 x 2 mask with its first pixel set lands at the corner each direction
// starts from: top-left across, bottom-left reading up, top-right reading
// down.
TEST(BlendTextMask, EachDirectionStartsAtItsCorner) {
    const std::uint8_t mask[] = {1, 0, 0, 0, 0, 0};
    struct Case {
        int direction, sx, sy, wantX, wantY;
    } cases[] = {
        {0, 0, 0, 2, 1}, // rectangle 3 x 2 at (2, 1)
        {1, 2, 0, 2, 3}, // rectangle 2 x 3: first pixel at the bottom-left
        {2, 0, 1, 3, 1}, // rectangle 2 x 3: first pixel at the top-right
    };
    for (const Case& c : cases) {
        DIBImage image;
        MakeBlack(image, 6, 5);
        TextSettings s = Red(c.direction, 0);
        ASSERT_TRUE(BlendTextMask(image, mask, 3, 2, 2, 1, c.sx, c.sy, s));
        Picture want(6, 5);
        want.at(c.wantX, c.wantY) = kRed;
        EXPECT_TRUE(testutil::SamePicture(want, ColoursOf(image))) << "direction " << c.direction;
    }
}

// Opaque text on a palette picture paints the background index everywhere
// but on the glyph; indexes past the colour count fall back to 0 and the
// last entry.
TEST(BlendTextMask, PaletteIndexesAndOpaqueBackground) {
    std::vector<RgbQuad> table(16);
    DIBImage image;
    ASSERT_TRUE(image.CreateFilled(4, 2, false, table.data(), 16, 0));
    image.Lock();
    std::fill(image.RowPtr(0), image.RowPtr(0) + 4, 7);
    std::fill(image.RowPtr(1), image.RowPtr(1) + 4, 7);
    image.Unlock();
    const std::uint8_t mask[] = {0, 1, 0, 0};
    TextSettings s = Red(0, 0);
    s.opaque = 1;
    s.foreIndex = 16; // the colour count: index 0
    s.backIndex = 3;
    ASSERT_TRUE(BlendTextMask(image, mask, 2, 2, 1, 0, 0, 0, s));
    EXPECT_EQ(image.GetPixelIndex(0, 0), 7);
    EXPECT_EQ(image.GetPixelIndex(1, 0), 3);
    EXPECT_EQ(image.GetPixelIndex(2, 0), 0);
    EXPECT_EQ(image.GetPixelIndex(1, 1), 3);
    EXPECT_EQ(image.GetPixelIndex(3, 1), 7);
    s.backIndex = 40;
    ASSERT_TRUE(BlendTextMask(image, mask, 2, 2, 1, 0, 0, 0, s));
    EXPECT_EQ(image.GetPixelIndex(1, 0), 15);
}

TEST(CreateTextFont, HeightFromPointsAndStyle) {
    TextSettings s = Red(0, 0);
    s.points = 36;
    s.bold = 1;
    s.underline = 1;
    auto font = CreateTextFont(s);
    ASSERT_TRUE(font);
    const int dpi = platform::Text()->LogicalDpiY();
    EXPECT_EQ(font->height, -((36 * dpi + 36) / 72));
    EXPECT_EQ(font->weight, 700);
    EXPECT_TRUE(font->underline);
    EXPECT_FALSE(font->italic);
    EXPECT_EQ(font->face, "DejaVu Sans");
}

// Rendered through the platform's font engine (the text module in a
// program without a window): glyph pixels take the foreground, the rest of
// a transparent rectangle keeps the picture, and the text sits where its
// alignment and direction put it.
TEST(DrawTextIntoImage, PlacesTextByAlignmentAndDirection) {
    struct Case {
        int direction, alignment;
        Rect rect;
        // The glyphs' extent must lie inside this box.
        Box within;
    } cases[] = {
        {0, 1, {10, 5, 189, 44}, {10, 5, 100, 30}},     // left: near the left edge, at the top
        {0, 2, {10, 5, 189, 44}, {100, 5, 189, 30}},    // right: near the right edge
        {1, 1, {20, 10, 49, 189}, {20, 100, 45, 189}},  // reading up: left columns, bottom part
        {2, 1, {20, 10, 49, 189}, {24, 10, 49, 100}},   // reading down: right columns, top part
    };
    for (const Case& c : cases) {
        DIBImage image;
        MakeBlack(image, 200, 200);
        TextSettings s = Red(c.direction, c.alignment);
        s.text = "Ornim";
        ASSERT_EQ(DrawTextIntoImage(image, s, &c.rect), kDrawTextDone);
        bool untouched = false;
        Box b = Extent(ColoursOf(image), kRed, kBlack, untouched);
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << " alignment "
                                        << c.alignment);
        ASSERT_FALSE(b.Empty());
        EXPECT_TRUE(untouched);
        EXPECT_GE(b.left, c.within.left);
        EXPECT_GE(b.top, c.within.top);
        EXPECT_LE(b.right, c.within.right);
        EXPECT_LE(b.bottom, c.within.bottom);
    }
}

// Text wider than the rectangle wraps at word boundaries onto further
// lines; what passes the bottom is cut off; an opaque box fills the rest.
TEST(DrawTextIntoImage, WrapsAtWordsAndCutsAtTheBottom) {
    DIBImage image;
    MakeBlack(image, 120, 200);
    TextSettings s = Red(0, 1);
    s.text = "one two three four five six seven eight nine ten";
    Rect narrow{0, 0, 59, 199};
    ASSERT_EQ(DrawTextIntoImage(image, s, &narrow), kDrawTextDone);
    bool untouched = false;
    Box b = Extent(ColoursOf(image), kRed, kBlack, untouched);
    int lineHeight = 0, lineWidth = 0;
    ASSERT_TRUE(platform::Text()->MeasureText(*CreateTextFont(s), "one", lineWidth, lineHeight));
    EXPECT_LE(b.right, 59);
    EXPECT_GT(b.bottom - b.top, 3 * lineHeight); // several lines

    DIBImage cut;
    MakeBlack(cut, 120, 40);
    s.opaque = 1;
    Rect low{0, 0, 59, lineHeight - 1};
    ASSERT_EQ(DrawTextIntoImage(cut, s, &low), kDrawTextDone);
    Picture p = ColoursOf(cut);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            const bool inside = x <= 59 && y < lineHeight;
            if (!inside)
                ASSERT_EQ(p.at(x, y), kBlack) << x << "," << y;
            else
                ASSERT_TRUE(p.at(x, y) == kRed || p.at(x, y) == (Rgb{0, 0, 255})) << x << "," << y;
        }
}

// With blending, a true-colour pixel takes the foreground by the mask's
// coverage over the background (opaque) or over itself (transparent);
// whole-pixel masks and palette pictures are painted as without it.
TEST(BlendTextMask, CoverageMixesTheForegroundIntoWhatIsBeneath) {
    const std::uint8_t mask[] = {0, 64, 128, 255};
    TextSettings s = Red(0, 0); // foreground red, background blue
    struct Case {
        bool opaque, blend;
        Rgb want[4];
    } cases[] = {
        {false, true, {{0, 40, 0}, {64, 30, 0}, {128, 20, 0}, {255, 0, 0}}},
        {true, true, {{0, 0, 255}, {64, 0, 191}, {128, 0, 127}, {255, 0, 0}}},
        {true, false, {{0, 0, 255}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}}},
    };
    for (const Case& c : cases) {
        DIBImage image;
        image.SetBackgroundColor(MakeColor(0, 40, 0));
        ASSERT_TRUE(image.CreateFilled(4, 1, true, nullptr, 0, 0));
        s.opaque = c.opaque;
        ASSERT_TRUE(BlendTextMask(image, mask, 4, 1, 0, 0, 0, 0, s, c.blend));
        // Green under the transparent case: 40 x (255 - m) / 255.
        Rgb want[4];
        std::copy(std::begin(c.want), std::end(c.want), want);
        if (!c.opaque)
            for (int i = 0; i < 4; ++i)
                want[i].g = std::uint8_t((40 * (255 - mask[i]) + 127) / 255);
        const Picture p = ColoursOf(image);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(p.at(i, 0), want[i]) << "opaque " << c.opaque << " blend " << c.blend
                                           << " pixel " << i;
    }
    std::vector<RgbQuad> table(4);
    DIBImage palette;
    ASSERT_TRUE(palette.CreateFilled(4, 1, false, table.data(), 4, 0));
    s.opaque = 1;
    s.foreIndex = 2;
    s.backIndex = 1;
    ASSERT_TRUE(BlendTextMask(palette, mask, 4, 1, 0, 0, 0, 0, s, true));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(palette.GetPixelIndex(i, 0), i == 0 ? 1 : 2);
}

// A rectangle partly outside the picture paints only what lies inside,
// in every direction, and never reads past the mask.
TEST(BlendTextMask, ClipsToThePicture) {
    std::vector<std::uint8_t> mask(6 * 4, 1);
    for (int direction : {0, 1, 2}) {
        DIBImage image;
        MakeBlack(image, 5, 5);
        TextSettings s = Red(direction, 0);
        const int sx = direction == 1 ? 5 : 0, sy = direction == 2 ? 3 : 0;
        ASSERT_TRUE(BlendTextMask(image, mask.data(), 6, 4, 3, 2, sx, sy, s));
        const Picture p = ColoursOf(image);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(p.at(x, y), (x >= 3 && y >= 2) ? kRed : kBlack)
                    << "direction " << direction << " at " << x << "," << y;
    }
}

// Smoothed text on a true-colour picture has edge pixels between the two
// colours; without smoothing every pixel is one or the other.
TEST(DrawTextIntoImage, SmoothEdgesOnlyWhenAsked) {
    for (bool smooth : {false, true}) {
        DIBImage image;
        MakeBlack(image, 160, 50);
        TextSettings s = Red(0, 1);
        s.points = 20;
        s.text = "Ornim";
        ASSERT_EQ(DrawTextIntoImage(image, s, nullptr, smooth), kDrawTextDone);
        const Picture p = ColoursOf(image);
        int between = 0, red = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const Rgb c = p.at(x, y);
                red += c == kRed;
                between += !(c == kRed) && !(c == kBlack);
            }
        EXPECT_GT(red, 0);
        if (smooth)
            EXPECT_GT(between, 0);
        else
            EXPECT_EQ(between, 0);
    }
}

// A face is found by its name in any case, by the start of its name, or
// through the font engine's own substitution; an unknown one still gives
// an installed family and says it is not installed.
TEST(NearestFontFamily, FindsAnInstalledFamily) {
    const std::vector<std::string> families = platform::Text()->FontFamilies();
    ASSERT_FALSE(families.empty());
    bool installed = false;
    EXPECT_EQ(NearestFontFamily("dejavu sans", &installed), "DejaVu Sans");
    EXPECT_TRUE(installed);
    EXPECT_EQ(NearestFontFamily("DejaVu Sans [foundry]", &installed), "DejaVu Sans");
    EXPECT_TRUE(installed);
    EXPECT_EQ(NearestFontFamily("DejaVu Sans M", &installed), "DejaVu Sans Mono");
    EXPECT_FALSE(installed);
    // The default face names the desktop's own font: installed, no note.
    const std::string own = NearestFontFamily("System", &installed);
    EXPECT_TRUE(installed);
    EXPECT_NE(std::find(families.begin(), families.end(), own), families.end());
    for (const char* face : {"No Such Font At All", ""}) {
        const std::string nearest = NearestFontFamily(face, &installed);
        EXPECT_FALSE(installed) << face;
        EXPECT_NE(std::find(families.begin(), families.end(), nearest), families.end()) << face;
    }
}

} // namespace

/*
 * Tests colour-depth changes on DIBImage: conversion to a palette of a given size or to true
 * colour, mapping onto a given table, the reduction done after reading a picture (from explicit
 * parameters or the stored options, with cancelling), palette copies, and copying or stretching
 * rectangles between pictures with different tables. Helpers build true-colour or palette images
 * from functions of (x, y). They read results back as shown colours, raw indices or the whole
 * block's bytes, the last proving that a call left an image untouched. The fixture starts the
 * quantizer before each test and shuts it down after.
 */
#include "retouch/color_depth.h"

#include "services/longop.h"
#include "platform/console.h"
#include "retouch/quantize.h"
#include "retouch/resize.h"
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// Arguments are given as red, green, blue, but RgbQuad stores blue first, so they are reversed
// here.
RgbQuad Quad(int r, int g, int b) {
    return RgbQuad{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r), 0};
}

// Drops the reserved byte, so table entries compare by colour alone.
ColorValue Of(const RgbQuad& q) { return MakeColor(q.red, q.green, q.blue); }

// An ASSERT_TRUE failure inside this void helper returns only from the helper; the calling test
// carries on.
void MakeTrue(DIBImage& image, int w, int h, const std::function<ColorValue(int, int)>& color) {
    ASSERT_TRUE(image.Create(w, h, true, nullptr, 0, 0));
    image.Lock();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ColorValue c = color(x, y);
            // Three bytes per pixel, blue at the lowest address.
            std::uint8_t* p = image.RowPtr(y) + 3 * x;
            p[0] = std::uint8_t(BlueOf(c)), p[1] = std::uint8_t(GreenOf(c)),
            p[2] = std::uint8_t(RedOf(c));
        }
    image.Unlock();
}

// Each index is truncated to a byte; callers keep it below the table's size.
void MakePalette(DIBImage& image, int w, int h, const std::vector<RgbQuad>& table,
                 const std::function<int(int, int)>& index) {
    ASSERT_TRUE(image.Create(w, h, false, table.data(), int(table.size()), 0));
    image.Lock();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.RowPtr(y)[x] = std::uint8_t(index(x, y));
    image.Unlock();
}

// Sized from GetNumColors. A true-colour image with no table gives an empty vector, and
// CopyColorTableTo is then never called.
std::vector<RgbQuad> Table(DIBImage& image) {
    std::vector<RgbQuad> t(static_cast<std::size_t>(image.GetNumColors()));
    if (!t.empty())
        image.CopyColorTableTo(t.data());
    return t;
}

// The colour every pixel shows, whatever the format.
std::vector<ColorValue> Colors(DIBImage& image) {
    std::vector<ColorValue> out;
    std::vector<RgbQuad> table = Table(image);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            out.push_back(image.IsTrueColor() ? image.GetPixelColor(x, y)
                                              : Of(table[std::size_t(image.GetPixelIndex(x, y))]));
    return out;
}

std::vector<int> Indices(DIBImage& image) {
    std::vector<int> out;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            out.push_back(image.GetPixelIndex(x, y));
    return out;
}

// The entire block, used to check that a call changed nothing at all.
std::vector<std::uint8_t> BlockBytes(DIBImage& image) {
    const DibBlock& b = image.Block();
    return std::vector<std::uint8_t>(b.data(), b.data() + b.size());
}

// Squared channel differences summed and divided by three times the pixel count; b must be at
// least as long as a. One pixel off by 3 in every channel gives 27 / 3 = 9.
double MeanSquaredError(const std::vector<ColorValue>& a, const std::vector<ColorValue>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        double dr = RedOf(a[i]) - RedOf(b[i]), dg = GreenOf(a[i]) - GreenOf(b[i]),
               db = BlueOf(a[i]) - BlueOf(b[i]);
        sum += dr * dr + dg * dg + db * db;
    }
    return sum / (3.0 * double(a.size()));
}

// For example (3, 2) gives (12, 8, 6); blue wraps through % 256.
ColorValue Gradient(int x, int y) { return MakeColor(x * 4, y * 4, (x * y) % 256); }

std::vector<RgbQuad> Standard16() {
    return std::vector<RgbQuad>(Windows16Colors, Windows16Colors + 16);
}

// Grey levels 0, 17, 34, ... as a palette.
std::vector<RgbQuad> Greys(int n) {
    std::vector<RgbQuad> t;
    for (int i = 0; i < n; ++i)
        t.push_back(Quad(i * 255 / (n - 1), i * 255 / (n - 1), i * 255 / (n - 1)));
    return t;
}

class ColorDepthTest : public ::testing::Test {
protected:
    // A failed start stops the test before its body runs.
    void SetUp() override { ASSERT_TRUE(QuantizerInit()); }
    void TearDown() override { QuantizerShutdown(); }
    testutil::Boxes boxes;
};

// Column x is standard colour x. Both the useWindows16 flag and a plain count of 16 must give the
// standard table in order, with pixel x mapped to index x.
TEST_F(ColorDepthTest, TrueColourToTheStandardSixteen) {
    // Standard colours stay exactly where they are; the custom count 16
    // gives the same table (the command passes useWindows16 for it).
    for (bool windows16 : {true, false}) {
        DIBImage image;
        MakeTrue(image, 16, 4, [](int x, int) { return Of(Windows16Colors[x]); });
        ASSERT_TRUE(ConvertColorDepth(image, 16, false, windows16));
        ASSERT_EQ(image.GetNumColors(), 16);
        std::vector<RgbQuad> t = Table(image);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(Of(t[i]), Of(Windows16Colors[i])) << i;
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(image.GetPixelIndex(x, 2), x);
    }
}

// Red and green ramp up in steps of 4 to 252 while blue stays 128, giving 4096 distinct colours to
// squeeze into 256.
TEST_F(ColorDepthTest, TrueColourTo256KeepsTheStandardColoursAndThePicture) {
    for (bool dither : {false, true}) {
        DIBImage image;
        MakeTrue(image, 64, 64, [](int x, int y) { return MakeColor(x * 4, y * 4, 128); });
        std::vector<ColorValue> before = Colors(image);
        ASSERT_TRUE(ConvertColorDepth(image, 256, dither, false));
        ASSERT_EQ(image.GetNumColors(), 256);
        std::vector<RgbQuad> t = Table(image);
        // The first eight standard colours fill entries 0 to 7 and the last eight fill 248 to 255.
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(Of(t[k]), Of(Windows16Colors[k]));
            EXPECT_EQ(Of(t[248 + k]), Of(Windows16Colors[8 + k]));
        }
        // About 25 here; the 16 standard colours alone give about 1800.
        EXPECT_LT(MeanSquaredError(before, Colors(image)), 40.0) << dither;
    }
}

TEST_F(ColorDepthTest, BlackAndWhite) {
    DIBImage image;
    // Greys 0, 36, ..., 252. The first four (up to 108) map to black and the last four (144 and
    // up) to white. Row 1 repeats row 0.
    MakeTrue(image, 8, 2, [](int x, int) { return MakeColor(x * 36, x * 36, x * 36); });
    ASSERT_TRUE(ConvertColorDepth(image, 2, false, false));
    std::vector<RgbQuad> t = Table(image);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(Of(t[0]), MakeColor(0, 0, 0));
    EXPECT_EQ(Of(t[1]), MakeColor(255, 255, 255));
    EXPECT_EQ(Indices(image), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}));

    // One colour is not a palette: it is taken as two, like the quantizer does.
    DIBImage one;
    MakeTrue(one, 3, 3, Gradient);
    ASSERT_TRUE(ConvertColorDepth(one, 1, true, false));
    EXPECT_EQ(one.GetNumColors(), 2);
}

TEST_F(ColorDepthTest, PaletteConversionsThatNeedNoQuantizing) {
    std::vector<RgbQuad> greys = Greys(16);
    // Covers all 16 greys over the 10x6 picture.
    auto pattern = [](int x, int y) { return (x + 3 * y) % 16; };

    // Asking for more colours grows the table; pixels and colours stay.
    DIBImage grow;
    MakePalette(grow, 10, 6, greys, pattern);
    std::vector<int> indices = Indices(grow);
    ASSERT_TRUE(ConvertColorDepth(grow, 256, true, false));
    EXPECT_EQ(grow.GetNumColors(), 256);
    EXPECT_EQ(Indices(grow), indices);
    std::vector<RgbQuad> t = Table(grow);
    // The first 16 entries, 4 bytes each, must still be the original greys byte for byte.
    EXPECT_EQ(std::memcmp(t.data(), greys.data(), 16 * 4), 0);

    // The same count changes nothing at all.
    std::vector<std::uint8_t> bytes = BlockBytes(grow);
    // Already 256 colours, so a second call to 256 must leave the block byte-identical.
    ASSERT_TRUE(ConvertColorDepth(grow, 256, true, false));
    EXPECT_EQ(BlockBytes(grow), bytes);

    // To true colour: every pixel keeps its colour exactly.
    DIBImage image;
    MakePalette(image, 10, 6, greys, pattern);
    std::vector<ColorValue> colors = Colors(image);
    // A count of 0 means true colour.
    ASSERT_TRUE(ConvertColorDepth(image, 0, false, false));
    EXPECT_TRUE(image.IsTrueColor());
    EXPECT_EQ(Colors(image), colors);

    // A true-colour image asked for true colour: false, untouched.
    bytes = BlockBytes(image);
    EXPECT_FALSE(ConvertColorDepth(image, 0, false, false));
    EXPECT_EQ(BlockBytes(image), bytes);
}

TEST_F(ColorDepthTest, PaletteReducedByMedianCutOrToTheStandardColours) {
    std::vector<RgbQuad> greys = Greys(40);
    DIBImage image;
    MakePalette(image, 40, 3, greys, [](int x, int) { return x; });
    ASSERT_TRUE(ConvertColorDepth(image, 20, false, false));
    ASSERT_EQ(image.GetNumColors(), 20);
    std::vector<RgbQuad> t = Table(image);
    // Standard colours 7 and 8 turn up at entries 7 and 12 of the reduced table.
    EXPECT_EQ(Of(t[7]), Of(Windows16Colors[7]));
    EXPECT_EQ(Of(t[12]), Of(Windows16Colors[8]));
    // Each pixel shows the entry nearest to the centre of its colour's cell.
    for (int x = 0; x < 40; ++x) {
        // Clears the low three bits and adds 4. Grey 45 (entry 7) becomes 40 + 4 = 44, and grey 6
        // becomes 4.
        const int centre = (greys[std::size_t(x)].red & ~7) + 4;
        auto dist = [&](const RgbQuad& q) {
            return (q.red - centre) * (q.red - centre) + (q.green - centre) * (q.green - centre) +
                   (q.blue - centre) * (q.blue - centre);
        };
        // The smallest squared distance over all entries. A pixel passes if its entry reaches it,
        // so ties are accepted.
        int best = dist(t[0]);
        for (const RgbQuad& q : t)
            best = std::min(best, dist(q));
        EXPECT_EQ(dist(t[std::size_t(image.GetPixelIndex(x, 1))]), best) << x;
    }

    DIBImage standard;
    // Over four pixels, x % 3 gives indices 0, 1, 2, 0, so the first and last pixels share a
    // colour and must share an index.
    MakePalette(standard, 4, 1, {Quad(250, 5, 5), Quad(0, 0, 120), Quad(200, 200, 200)},
                [](int x, int) { return x % 3; });
    ASSERT_TRUE(ConvertColorDepth(standard, 16, false, true));
    EXPECT_EQ(standard.GetNumColors(), 16);
    EXPECT_EQ(Indices(standard), (std::vector<int>{9, 4, 8, 9}));
}

TEST_F(ColorDepthTest, MapToColorTable) {
    std::vector<RgbQuad> table = {Quad(0, 0, 0), Quad(255, 0, 0), Quad(0, 0, 255),
                                  Quad(255, 255, 255)};
    // True colour onto the table.
    DIBImage image;
    // Each column lies near one table entry: (250,10,0) near red, (5,5,5) near black, (0,0,200)
    // near blue and (240,240,250) near white.
    MakeTrue(image, 4, 2, [](int x, int) {
        const ColorValue c[] = {MakeColor(250, 10, 0), MakeColor(5, 5, 5), MakeColor(0, 0, 200),
                                MakeColor(240, 240, 250)};
        return c[x];
    });
    ASSERT_TRUE(MapToColorTable(image, 4, false, table.data()));
    // 16 bytes is four entries.
    EXPECT_EQ(std::memcmp(Table(image).data(), table.data(), 16), 0);
    EXPECT_EQ(Indices(image), (std::vector<int>{1, 0, 2, 3, 1, 0, 2, 3}));

    // The same table again: untouched.
    std::vector<std::uint8_t> bytes = BlockBytes(image);
    // Same table, this time with dithering: still byte-identical.
    ASSERT_TRUE(MapToColorTable(image, 4, true, table.data()));
    EXPECT_EQ(BlockBytes(image), bytes);

    // A palette picture onto a smaller table, remapped in place.
    std::vector<RgbQuad> two = {Quad(255, 255, 255), Quad(0, 0, 0)};
    // Red is 65025 from black but 130050 from white, so red and blue go to black (index 1) and
    // only white goes to index 0.
    ASSERT_TRUE(MapToColorTable(image, 2, false, two.data()));
    ASSERT_EQ(image.GetNumColors(), 2);
    EXPECT_EQ(std::memcmp(Table(image).data(), two.data(), 8), 0);
    EXPECT_EQ(Indices(image), (std::vector<int>{1, 1, 1, 0, 1, 1, 1, 0}));

    // n = 0: true colour.
    ASSERT_TRUE(MapToColorTable(image, 0, false, nullptr));
    EXPECT_TRUE(image.IsTrueColor());
    // Pixel (3,0) was index 0 of the two-entry table, white.
    EXPECT_EQ(image.GetPixelColor(3, 0), MakeColor(255, 255, 255));
}

TEST_F(ColorDepthTest, QuantizeAfterReadFollowsTheOptions) {
    AfterReadParams off;
    DIBImage image;
    MakeTrue(image, 20, 20, Gradient);
    std::vector<std::uint8_t> bytes = BlockBytes(image);
    // Default parameters ask for nothing, and the image is untouched.
    EXPECT_EQ(QuantizeAfterRead(image, off), kQuantizeNothing);
    EXPECT_EQ(BlockBytes(image), bytes);

    AfterReadParams on;
    on.needQuantize = true;
    on.colors = 256;
    on.dither = true;
    DIBImage palette;
    MakePalette(palette, 5, 5, Greys(16), [](int x, int y) { return x + y; });
    bytes = BlockBytes(palette);
    // Sixteen colours already fit in 256, so nothing is done.
    EXPECT_EQ(QuantizeAfterRead(palette, on), kQuantizeNothing);
    EXPECT_EQ(BlockBytes(palette), bytes);

    // Eight is fewer than the sixteen present, so the palette is reduced.
    on.colors = 8;
    EXPECT_EQ(QuantizeAfterRead(palette, on), kQuantizeDone);
    EXPECT_EQ(palette.GetNumColors(), 8);

    on.colors = 256;
    EXPECT_EQ(QuantizeAfterRead(image, on), kQuantizeDone);
    EXPECT_EQ(image.GetNumColors(), 256);

    // With sysPalette set, both true-colour and palette images end up with the 16 standard
    // colours.
    on.sysPalette = true;
    DIBImage other;
    MakeTrue(other, 20, 20, Gradient);
    EXPECT_EQ(QuantizeAfterRead(other, on), kQuantizeDone);
    EXPECT_EQ(other.GetNumColors(), 16);
    EXPECT_EQ(Of(Table(other)[8]), Of(Windows16Colors[8]));
    EXPECT_EQ(QuantizeAfterRead(palette, on), kQuantizeDone);
    EXPECT_EQ(palette.GetNumColors(), 16);
}

TEST_F(ColorDepthTest, QuantizeAfterReadReadsTheOptions) {
    // These options persist after the test; only NeedQuantizeRead is reset below.
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::UseSysPalette, 0);
    SetOption(Opt::NColorsCreatePal, 2);
    SetOption(Opt::UseDithering, 0);
    DIBImage image;
    MakeTrue(image, 8, 1, [](int x, int) { return MakeColor(x * 36, x * 36, x * 36); });
    EXPECT_EQ(QuantizeAfterRead(image, false), kQuantizeDone);
    // Two colours without dithering split the ramp as in BlackAndWhite.
    EXPECT_EQ(Indices(image), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
    SetOption(Opt::NeedQuantizeRead, 0);
    // With the option off the call does nothing, even though a conversion is possible.
    EXPECT_EQ(QuantizeAfterRead(image, false), kQuantizeNothing);
}

TEST_F(ColorDepthTest, CancellingTheReductionKeepsThePictureAsRead) {
    auto& c = platform::Console();
    // When the cancel command is dispatched, this handler requests a cancel. The queued message
    // below is expected to be dispatched while the reduction runs with progress shown.
    c.onDispatch = [](const platform::Message& m) -> std::intptr_t {
        if (m.id == platform::MsgCommand && m.wParam == std::uintptr_t(kCmdCancel))
            RequestCancel();
        return 0;
    };
    DIBImage image;
    MakeTrue(image, 30, 100, Gradient);
    std::vector<std::uint8_t> bytes = BlockBytes(image);
    AfterReadParams p;
    p.needQuantize = true;
    p.showProgress = true;
    // Any message box shown during the call is answered Yes.
    boxes.Answer(platform::AnswerYes);
    c.queue.push_back({0, platform::MsgCommand, std::uintptr_t(kCmdCancel), 0});
    EXPECT_EQ(QuantizeAfterRead(image, p), kQuantizeCancelled);
    // A cancelled reduction leaves the block exactly as read.
    EXPECT_EQ(BlockBytes(image), bytes);
    // Without a cancel the same call completes, with progress shown.
    EXPECT_EQ(QuantizeAfterRead(image, p), kQuantizeDone);
}

TEST_F(ColorDepthTest, QuantizeIntoMakesAPaletteCopy) {
    DIBImage src, dst;
    MakeTrue(src, 16, 3, [](int x, int) { return Of(Windows16Colors[x]); });
    std::vector<std::uint8_t> bytes = BlockBytes(src);
    // The source is left untouched; with both flags set, 16 colours give the standard table, so
    // column x gets index x.
    ASSERT_TRUE(QuantizeInto(dst, src, 16, true, true));
    EXPECT_EQ(BlockBytes(src), bytes);
    ASSERT_EQ(dst.GetNumColors(), 16);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(dst.GetPixelIndex(x, 1), x);

    // Sixteen distinct colours into 64 entries leaves every colour within 4 per channel.
    ASSERT_TRUE(QuantizeInto(dst, src, 64, false, false));
    EXPECT_EQ(dst.GetNumColors(), 64);
    // Each colour has a box of its own: its cell's centre, within 4.
    std::vector<ColorValue> before = Colors(src), after = Colors(dst);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(RedOf(after[i]), RedOf(before[i]), 4) << i;
        EXPECT_NEAR(GreenOf(after[i]), GreenOf(before[i]), 4) << i;
        EXPECT_NEAR(BlueOf(after[i]), BlueOf(before[i]), 4) << i;
    }

    DIBImage palette;
    MakePalette(palette, 2, 2, Greys(4), [](int x, int) { return x; });
    // A palette source is refused and the destination is left without a block; a count of 0 is
    // refused too.
    EXPECT_FALSE(QuantizeInto(dst, palette, 16, false, false));
    EXPECT_FALSE(dst.Block());
    EXPECT_FALSE(QuantizeInto(dst, src, 0, false, false));
}

// ---- Rectangles between pictures ---------------------------------------------

CombineParams Mode(int mode, bool dither = false, int colors = 256) {
    // Modes 500, 501 and 502 are exercised below; 503 copies nothing. In CombineRectFrom the
    // destination position comes first, then the source rectangle's two corners, both included.
    CombineParams p;
    p.mode = mode;
    p.dither = dither;
    p.colors = colors;
    return p;
}

TEST_F(ColorDepthTest, CombineEqualTablesCopiesIndices) {
    // Entries 1 and 2 are the same colour: only a plain copy keeps index 2.
    std::vector<RgbQuad> t = {Quad(0, 0, 0), Quad(9, 9, 9), Quad(9, 9, 9)};
    DIBImage src, dst;
    MakePalette(src, 3, 3, t, [](int x, int) { return x; });
    MakePalette(dst, 5, 5, t, [](int, int) { return 0; });
    for (int mode : {500, 501, 502}) {
        // Source rectangle (0,0) to (2,2) placed at (1,1), so destination (3,3) takes source
        // (2,2), which is index 2.
        ASSERT_TRUE(CombineRectFrom(dst, src, 1, 1, 0, 0, 2, 2, Mode(mode, true)));
        EXPECT_EQ(dst.GetPixelIndex(3, 3), 2) << mode;
        EXPECT_EQ(dst.GetNumColors(), 3);
    }
}

TEST_F(ColorDepthTest, CombineTrueColourIntoAPictureThatKeepsItsTable) {
    std::vector<RgbQuad> t = Standard16();
    DIBImage src, dst;
    MakeTrue(src, 2, 1, [](int x, int) { return x ? MakeColor(250, 250, 5) : MakeColor(0, 0, 130); });
    for (int mode : {500, 501}) {
        MakePalette(dst, 4, 4, t, [](int, int) { return 15; });
        // Two source pixels land on (2,3) and (3,3); (1,3) lies outside and stays 15.
        ASSERT_TRUE(CombineRectFrom(dst, src, 2, 3, 0, 0, 1, 0, Mode(mode)));
        EXPECT_EQ(std::memcmp(Table(dst).data(), t.data(), 64), 0);
        EXPECT_EQ(dst.GetPixelIndex(2, 3), 4);
        EXPECT_EQ(dst.GetPixelIndex(3, 3), 11);
        EXPECT_EQ(dst.GetPixelIndex(1, 3), 15);
    }
}

TEST_F(ColorDepthTest, CombineClipsNegativePositionsAndTheSource) {
    DIBImage src, dst;
    MakeTrue(src, 6, 6, [](int x, int y) { return MakeColor(x, y, 7); });
    MakeTrue(dst, 4, 4, [](int, int) { return MakeColor(200, 200, 200); });
    // Placed at (-2, -1): source (2, 1) lands on (0, 0).
    ASSERT_TRUE(CombineRectFrom(dst, src, -2, -1, 0, 0, 4, 4, Mode(502)));
    EXPECT_EQ(dst.GetPixelColor(0, 0), MakeColor(2, 1, 7));
    EXPECT_EQ(dst.GetPixelColor(2, 3), MakeColor(4, 4, 7));
    EXPECT_EQ(dst.GetPixelColor(3, 0), MakeColor(200, 200, 200)); // past the rectangle
    EXPECT_EQ(dst.GetPixelColor(0, 3), MakeColor(2, 4, 7));
    // A rectangle reaching past the source copies only what exists.
    ASSERT_TRUE(CombineRectFrom(dst, src, 0, 0, 4, 4, 40, 40, Mode(502)));
    EXPECT_EQ(dst.GetPixelColor(1, 1), MakeColor(5, 5, 7));
    EXPECT_EQ(dst.GetPixelColor(2, 2), MakeColor(4, 3, 7)); // left from before
    // Entirely outside: nothing, but still a success.
    ASSERT_TRUE(CombineRectFrom(dst, src, 10, 10, 0, 0, 5, 5, Mode(502)));
}

TEST_F(ColorDepthTest, CombineBetweenPaletteAndTrueColour) {
    std::vector<RgbQuad> t = {Quad(1, 2, 3), Quad(200, 100, 50)};
    DIBImage palette, image;
    MakePalette(palette, 2, 2, t, [](int x, int y) { return (x + y) % 2; });
    MakeTrue(image, 3, 3, [](int, int) { return 0; });
    // A single source pixel, (0,0) to (1,1), placed at (1,1).
    ASSERT_TRUE(CombineRectFrom(image, palette, 1, 1, 0, 0, 1, 1, Mode(501)));
    EXPECT_EQ(image.GetPixelColor(1, 1), MakeColor(1, 2, 3));
    EXPECT_EQ(image.GetPixelColor(2, 1), MakeColor(200, 100, 50));
    EXPECT_EQ(image.GetPixelColor(0, 0), 0u);
}

TEST_F(ColorDepthTest, CombineWhereTheDestinationTakesTheSourceColours) {
    std::vector<RgbQuad> dstTable = {Quad(10, 10, 10), Quad(240, 0, 0), Quad(0, 0, 250)};
    std::vector<RgbQuad> srcTable = {Quad(255, 255, 255), Quad(0, 0, 255), Quad(0, 0, 0),
                                     Quad(255, 0, 0)};
    for (bool dither : {false, true}) {
        DIBImage src, dst;
        MakePalette(src, 2, 1, srcTable, [](int x, int) { return x; });
        MakePalette(dst, 3, 2, dstTable, [](int x, int) { return x; });
        // Mode 500 replaces the table with the source's. The old row 0 (grey 10, red 240, blue
        // 250) moves to black 2, red 3 and blue 1. In row 1, the rectangle gives 0 and 1, and the
        // old blue at (2,1) becomes 1.
        ASSERT_TRUE(CombineRectFrom(dst, src, 0, 1, 0, 0, 1, 0, Mode(500, dither)));
        EXPECT_EQ(dst.GetNumColors(), 4);
        EXPECT_EQ(std::memcmp(Table(dst).data(), srcTable.data(), 16), 0);
        // Old pixels moved to their nearest new entries, the rectangle kept.
        EXPECT_EQ(Indices(dst), (std::vector<int>{2, 3, 1, 0, 1, 1})) << dither;
    }
}

TEST_F(ColorDepthTest, CombineWhereTheDestinationKeepsItsColours) {
    std::vector<RgbQuad> dstTable = {Quad(0, 0, 0), Quad(255, 255, 255)};
    std::vector<RgbQuad> srcTable = {Quad(20, 20, 20), Quad(230, 230, 230), Quad(60, 60, 60)};
    DIBImage src, dst;
    MakePalette(src, 3, 1, srcTable, [](int x, int) { return x; });
    MakePalette(dst, 3, 1, dstTable, [](int, int) { return 1; });
    // Mode 501 keeps black and white: 20 and 60 go to black, 230 to white.
    ASSERT_TRUE(CombineRectFrom(dst, src, 0, 0, 0, 0, 2, 0, Mode(501)));
    EXPECT_EQ(Indices(dst), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(dst.GetNumColors(), 2);
}

TEST_F(ColorDepthTest, CombineWithACommonPalette) {
    // Two colours in each picture, all four kept as boxes of a 20-colour
    // table (cell centres, so exact).
    DIBImage src, dst, trueSrc;
    MakePalette(src, 2, 1, {Quad(100, 20, 20), Quad(20, 100, 20)},
                [](int x, int) { return x; });
    MakePalette(dst, 4, 1, {Quad(20, 20, 100), Quad(100, 100, 20)},
                [](int x, int) { return x % 2; });
    // One source pixel per column lands on destination columns 2 and 3.
    ASSERT_TRUE(CombineRectFrom(dst, src, 2, 0, 0, 0, 1, 0, Mode(502, false, 20)));
    EXPECT_EQ(dst.GetNumColors(), 20);
    EXPECT_EQ(Colors(dst), (std::vector<ColorValue>{MakeColor(20, 20, 100), MakeColor(100, 100, 20),
                                                    MakeColor(100, 20, 20),
                                                    MakeColor(20, 100, 20)}));
    // The same from a true-colour source.
    MakeTrue(trueSrc, 1, 1, [](int, int) { return MakeColor(180, 60, 180); });
    // A single pixel placed at (0,0), with 21 colours and dithering.
    ASSERT_TRUE(CombineRectFrom(dst, trueSrc, 0, 0, 0, 0, 0, 0, Mode(502, true, 21)));
    EXPECT_EQ(dst.GetNumColors(), 21);
    EXPECT_EQ(Colors(dst), (std::vector<ColorValue>{MakeColor(180, 60, 180), MakeColor(100, 100, 20),
                                                    MakeColor(100, 20, 20),
                                                    MakeColor(20, 100, 20)}));
    // Any other mode copies nothing.
    std::vector<std::uint8_t> bytes = BlockBytes(dst);
    // The call still reports success but changes nothing.
    ASSERT_TRUE(CombineRectFrom(dst, src, 0, 0, 0, 0, 1, 0, Mode(503)));
    EXPECT_EQ(BlockBytes(dst), bytes);
}

TEST_F(ColorDepthTest, CombineSurvivesAnyRectangle) {
    const int big = 1 << 30;
    // Zero, huge, negative, reversed and far-off rectangles, with 1 << 30 used as an extreme
    // position and size.
    const int rects[][6] = {
        {0, 0, 0, 0, big, big},     {-big, -big, 0, 0, big, big}, {big, big, 0, 0, 3, 3},
        {2, 2, 3, 3, 0, 0},         {0, 0, -5, -5, 1, 1},         {-1, -1, -big, -big, -big, -big},
        {3, 3, 0, 0, 2 * 1000, 2}, {0, 0, 5, 5, 4, 4},
    };
    for (bool srcTrue : {false, true})
        for (bool dstTrue : {false, true})
            for (int mode : {500, 501, 502})
                for (auto& r : rects) {
                    DIBImage src, dst;
                    if (srcTrue)
                        MakeTrue(src, 4, 4, Gradient);
                    else
                        MakePalette(src, 4, 4, Greys(5), [](int x, int y) { return (x + y) % 5; });
                    if (dstTrue)
                        MakeTrue(dst, 5, 3, Gradient);
                    else
                        MakePalette(dst, 5, 3, Standard16(), [](int x, int) { return x; });
                    // Dithering is on for modes 500 and 502, off for 501. Each call must succeed
                    // and keep the destination at 5x3.
                    EXPECT_TRUE(CombineRectFrom(dst, src, r[0], r[1], r[2], r[3], r[4], r[5],
                                                Mode(mode, mode != 501)));
                    EXPECT_EQ(dst.Width(), 5);
                    EXPECT_EQ(dst.Height(), 3);
                }
    // Never created, so a combine either way fails.
    DIBImage empty, image;
    MakeTrue(image, 2, 2, Gradient);
    EXPECT_FALSE(CombineRectFrom(image, empty, 0, 0, 0, 0, 1, 1, Mode(502)));
    EXPECT_FALSE(CombineRectFrom(empty, image, 0, 0, 0, 0, 1, 1, Mode(502)));
}

TEST_F(ColorDepthTest, CombineWithinOnePicture) {
    DIBImage image;
    MakeTrue(image, 5, 1, [](int x, int) { return MakeColor(x, 0, 0); });
    // Overlapping source and destination, shifted right by one. The result matches a copy from the
    // untouched source, not a forward copy that would repeat pixel 0.
    ASSERT_TRUE(CombineRectFrom(image, image, 1, 0, 0, 0, 3, 0, Mode(502)));
    std::vector<ColorValue> want = {MakeColor(0, 0, 0), MakeColor(0, 0, 0), MakeColor(1, 0, 0),
                                    MakeColor(2, 0, 0), MakeColor(3, 0, 0)};
    EXPECT_EQ(Colors(image), want);
}

TEST_F(ColorDepthTest, StretchingTrueColourIntoAPaletteTakesTheNearestEntries) {
    DIBImage src, dst;
    MakeTrue(src, 2, 1, [](int x, int) { return x ? MakeColor(250, 250, 5) : MakeColor(0, 0, 130); });
    std::vector<RgbQuad> t = Standard16();
    ASSERT_TRUE(dst.Create(4, 2, false, t.data(), 16, 0));
    // Destination rectangle (0,0) to (3,1), both corners included, is 4x2, so each source pixel
    // fills a 2x2 block. The nearest standard entries, 4 and 11, are the same ones the combine
    // test found.
    ASSERT_TRUE(StretchRectFrom(dst, 0, 0, 3, 1, src));
    EXPECT_EQ(Indices(dst), (std::vector<int>{4, 4, 11, 11, 4, 4, 11, 11}));
}

} // namespace

// The retouch context, the channel maps and the colour transforms on small
// pictures made in code, true colour and palette.
#include "image/pixel_kernels.h"
#include "retouch/color_transforms.h"
#include "retouch/retouch.h"

#include "picture_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using testutil::Rgb;

// Copies every byte of the picture's block, so a whole-picture state can be compared for exact
// equality before and after an operation.
std::vector<std::uint8_t> BlockBytes(const DibBlock& block) {
    return std::vector<std::uint8_t>(block.data(), block.data() + block.size());
}

// A true-colour picture whose colours come from `color` (red, green, blue).
void MakeTrue(DIBImage& image, int w, int h, const std::function<Rgb(int, int)>& color) {
    ASSERT_TRUE(image.Create(w, h, true, nullptr, 0, 0));
    DibLock lock(image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb c = color(x, y);
            std::uint8_t* p = image.RowPtr(y) + 3 * x;
            // Bytes are written blue, green, red, which is how the pixel checks later read them
            // back.
            p[0] = std::uint8_t(c.b), p[1] = std::uint8_t(c.g), p[2] = std::uint8_t(c.r);
        }
}

// A palette picture with the given table; pixel (x, y) is entry (x + y) mod n.
void MakePalette(DIBImage& image, int w, int h, const std::vector<Rgb>& colors) {
    // Table entries are stored blue, green, red, then a zero byte.
    std::vector<RgbQuad> table;
    for (const Rgb& c : colors)
        table.push_back(RgbQuad{std::uint8_t(c.b), std::uint8_t(c.g), std::uint8_t(c.r), 0});
    ASSERT_TRUE(image.Create(w, h, false, table.data(), int(table.size()), 0));
    DibLock lock(image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.RowPtr(y)[x] = std::uint8_t((x + y) % int(colors.size()));
}

// Reads the colour table while the picture is locked and returns it as red, green, blue, ready to
// compare with expected colours.
std::vector<Rgb> TableOf(DIBImage& image) {
    std::vector<Rgb> out;
    DibLock lock(image);
    for (int i = 0; i < image.GetNumColors(); ++i) {
        const RgbQuad& q = image.ColorTablePtr()[i];
        out.push_back({q.red, q.green, q.blue});
    }
    return out;
}

// Every colour 0..255 in each channel at least once, with the channels
// differing so that a mix-up of maps shows.
void MakeRamp(DIBImage& image) {
    // The 333 pixels are more than 256, so i takes every value. Green (255 - i) covers every
    // value, and blue (7i mod 256) does too because 7 is odd, so each channel map is tested at all
    // 256 inputs.
    MakeTrue(image, 37, 9, [](int x, int y) {
        int i = (y * 37 + x) % 256;
        return Rgb{i, 255 - i, (i * 7) & 255};
    });
}

// ---- Maps ----------------------------------------------------------------------

struct MapCase {
    const char* what;
    std::function<void(std::uint16_t*)> build;
    std::vector<std::pair<int, int>> points; // (i, map[i])
};

TEST(ChannelMaps, MatchTheFormulasAtTheirEdges) {
    // Each builder turns a parameter into a closure that fills a 256-entry map of 16-bit values,
    // so the table below can mix different curves.
    auto gamma = [](int v) { return [v](std::uint16_t* m) { BuildGammaMap(m, v); }; };
    auto contrast = [](int c) { return [c](std::uint16_t* m) { BuildContrastMap(m, c); }; };
    auto exp = [](int e) { return [e](std::uint16_t* m) { BuildExpMap(m, e); }; };
    auto log = [](int l) { return [l](std::uint16_t* m) { BuildLogMap(m, l); }; };
    auto sineh = [](int s) { return [s](std::uint16_t* m) { BuildSineHMap(m, s); }; };
    // Contrast 64 thresholds at 128, and contrast -64 collapses every input to 128. Exp leaves 0
    // above zero (93 for exp 1), while gamma, log and sineh keep both 0 and 255 fixed.
    const MapCase cases[] = {
        // floor(255 * (i/255)^(1/gamma) + 0.5), gamma = (v + 100) / 100
        {"gamma 300", gamma(300), {{0, 0}, {1, 64}, {64, 180}, {128, 215}, {200, 240}, {255, 255}}},
        {"gamma -50", gamma(-50), {{1, 0}, {64, 16}, {128, 64}, {200, 157}, {255, 255}}},
        {"gamma -99", gamma(-99), {{0, 0}, {200, 0}, {254, 172}, {255, 255}}},
        {"gamma 50", gamma(50), {{1, 6}, {64, 101}, {128, 161}, {200, 217}}},
        {"contrast 64 thresholds at 128", contrast(64), {{0, 0}, {127, 0}, {128, 255}, {255, 255}}},
        {"contrast -64 is grey", contrast(-64), {{0, 128}, {77, 128}, {255, 128}}},
        {"contrast 1", contrast(1), {{0, 0}, {1, 0}, {2, 1}, {253, 255}, {254, 255}, {255, 255}}},
        {"contrast 32", contrast(32), {{63, 0}, {64, 2}, {128, 130}, {190, 255}, {191, 255}, {192, 255}}},
        {"contrast -1", contrast(-1), {{0, 2}, {128, 128}, {255, 253}}},
        {"contrast -63", contrast(-63), {{0, 126}, {255, 129}}},
        {"exp 1", exp(1), {{0, 93}, {64, 120}, {128, 154}, {200, 205}, {255, 255}}},
        {"exp 5", exp(5), {{0, 97}, {64, 125}, {128, 161}, {200, 213}, {255, 255}}},
        {"log 1", log(1), {{0, 0}, {64, 66}, {128, 131}, {200, 202}, {255, 255}}},
        {"log 200", log(200), {{0, 0}, {64, 150}, {128, 201}, {200, 236}, {255, 255}}},
        {"sineh 1", sineh(1), {{0, 0}, {64, 55}, {128, 114}, {200, 188}, {255, 255}}},
        {"sineh 50", sineh(50), {{64, 118}, {128, 170}, {200, 219}, {255, 255}}},
        {"sineh 99", sineh(99), {{0, 0}, {64, 251}, {255, 255}}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint16_t map[256];
        c.build(map);
        for (auto [i, want] : c.points)
            EXPECT_EQ(map[i], want) << "at " << i;
        // Although entries are 16 bits wide, every curve must stay within 0..255.
        for (int i = 0; i < 256; ++i)
            ASSERT_LE(map[i], 255);
    }
    // A parameter of 0 is the identity for every curve.
    using Build = std::function<void(std::uint16_t*)>;
    // For each of the five curves, a parameter of 0 must reproduce every input exactly.
    for (const Build& build : {Build(gamma(0)), Build(contrast(0)), Build(exp(0)), Build(log(0)),
                               Build(sineh(0))}) {
        std::uint16_t map[256];
        build(map);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(map[i], i);
    }
}

// ---- Colour spaces -------------------------------------------------------------

TEST(ColorSpaces, HsvAndYCbCrConversions) {
    struct HsvCase {
        Rgb rgb;
        int h, s, v;
    };
    // Hue is in degrees 0..359 and saturation and value in 0..255. For (10, 20, 30), max is 30 and
    // min is 10, so s = (20 * 256 + 15) / 30 = 171; blue is the largest, so h = 240 + (10 - 20) *
    // 60 / 20 = 210.
    const HsvCase hsv[] = {
        {{255, 0, 0}, 0, 255, 255},   {{255, 255, 0}, 60, 255, 255},
        {{0, 0, 255}, 240, 255, 255}, {{128, 128, 128}, 0, 0, 128},
        {{255, 0, 128}, 330, 255, 255}, // r > g, b >= g: base 360
        {{0, 255, 0}, 120, 255, 255},   {{10, 20, 30}, 210, 171, 30},
    };
    for (const HsvCase& c : hsv) {
        int h, s, v;
        RgbToHsv(c.rgb.r, c.rgb.g, c.rgb.b, h, s, v);
        EXPECT_EQ(h, c.h) << c.rgb;
        EXPECT_EQ(s, c.s) << c.rgb;
        EXPECT_EQ(v, c.v) << c.rgb;
    }
    int r, g, b;
    // Chroma is (255 * 255 + 127) >> 8 = 254, so m = 1 and pure red comes back as (255, 1, 1).
    HsvToRgb(0, 255, 255, r, g, b);
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{255, 1, 1}));
    // Zero saturation gives zero chroma, so every channel equals the value whatever the hue.
    HsvToRgb(200, 0, 77, r, g, b);
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{77, 77, 77}));

    EXPECT_EQ(Luminance(255, 255, 255), 255);
    EXPECT_EQ(Luminance(0, 0, 0), 0);
    EXPECT_EQ(Luminance(255, 0, 0), 76);
    int y, cb, cr;
    RgbToYCbCr(128, 128, 128, y, cb, cr);
    EXPECT_EQ(y, 128);
    EXPECT_EQ(cb, 128);
    EXPECT_EQ(cr, 128);
    YCbCrToRgb(y, cb, cr, r, g, b);
    // Mid grey comes back one step off in every channel, which is why the loop below allows a
    // difference of 1.
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{129, 127, 129}));
    // Every colour survives a round trip within one step.
    for (int c = 0; c < (1 << 24); c += 4099) {
        const int r0 = c >> 16, g0 = (c >> 8) & 255, b0 = c & 255;
        RgbToYCbCr(r0, g0, b0, y, cb, cr);
        YCbCrToRgb(y, cb, cr, r, g, b);
        ASSERT_LE(std::abs(r - r0), 1) << c;
        ASSERT_LE(std::abs(g - g0), 1) << c;
        ASSERT_LE(std::abs(b - b0), 1) << c;
    }
}

// ---- Operations in a context -----------------------------------------------------

struct OpCase {
    const char* what;
    int kind;
    std::function<void()> apply;
    std::vector<std::pair<Rgb, Rgb>> colors; // before, after
};

// Each operation on a palette picture (its table) and on a true-colour
// picture (its pixels) with the same colours, through a retouch context.
TEST(RetouchOperations, ChangeColoursAsTheFormulasSay) {
    // The expected colours reuse the map points tested above. Gamma 300 takes 128 to 215 and 64 to
    // 180; gamma -50 takes 128 to 64 and 200 to 157. HSV with zero offsets still turns pure red
    // into (255, 1, 1), because HsvToRgb's m is 1. Hue 180 lands in sector 3 with x = 0, giving
    // (1, 255, 255).
    const OpCase cases[] = {
        {"gamma identity", kRetouchGamma, [] { ApplyGamma(0, 0, 0); },
         {{{0, 0, 0}, {0, 0, 0}}, {{17, 128, 255}, {17, 128, 255}}}},
        {"gamma per channel", kRetouchGamma, [] { ApplyGamma(300, -50, 0); },
         {{{128, 128, 128}, {215, 64, 128}}, {{64, 200, 1}, {180, 157, 1}}}},
        {"balance +255 red", kRetouchBalance, [] { ApplyColorBalance(255, 0, -10); },
         {{{0, 5, 5}, {255, 5, 0}}, {{200, 100, 50}, {255, 100, 40}}}},
        {"contrast 64", kRetouchContrast, [] { ApplyContrast(64); },
         {{{127, 128, 0}, {0, 255, 0}}, {{255, 10, 200}, {255, 0, 255}}}},
        {"contrast -64", kRetouchContrast, [] { ApplyContrast(-64); },
         {{{0, 77, 255}, {128, 128, 128}}}},
        {"HSV zero is almost the identity", kRetouchHsv, [] { ApplyHsv(0, 0, 0); },
         {{{255, 0, 0}, {255, 1, 1}}, {{128, 128, 128}, {128, 128, 128}}}},
        {"HSV hue 180", kRetouchHsv, [] { ApplyHsv(180, 0, 0); }, {{{255, 0, 0}, {1, 255, 255}}}},
        // Hue 0 minus 1 is 359: sector 5, x = (59 * 254 + 30) / 60 = 250.
        {"HSV hue -1", kRetouchHsv, [] { ApplyHsv(-1, 0, 0); }, {{{255, 0, 0}, {255, 1, 5}}}},
        {"HSV value and saturation clamp", kRetouchHsv, [] { ApplyHsv(0, -255, 255); },
         {{{10, 20, 30}, {255, 255, 255}}}},
        {"YCbCr zero", kRetouchYCbCr, [] { ApplyYCbCr(0, 0, 0); },
         {{{0, 0, 0}, {1, 0, 1}}, {{255, 255, 255}, {255, 254, 255}}}},
        {"YCbCr brighter", kRetouchYCbCr, [] { ApplyYCbCr(100, 0, 0); },
         {{{0, 0, 0}, {101, 99, 101}}}},
        {"exp 1", kRetouchExp, [] { ApplyExp(1); }, {{{0, 128, 255}, {93, 154, 255}}}},
        {"log 0", kRetouchLog, [] { ApplyLog(0); }, {{{3, 128, 250}, {3, 128, 250}}}},
        {"sineh 50", kRetouchSineH, [] { ApplySineH(50); }, {{{64, 128, 200}, {118, 170, 219}}}},
    };
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Rgb> before, after;
        for (const auto& [b, a] : c.colors)
            before.push_back(b), after.push_back(a);

        DIBImage palette;
        // In a palette picture, an operation must change only the table; the 3 x 2 picture uses
        // every entry.
        MakePalette(palette, 3, 2, before);
        // BeginRetouch opens the context, the Apply call works through it, and EndRetouch(true)
        // keeps the result.
        ASSERT_TRUE(BeginRetouch(palette, c.kind));
        c.apply();
        EndRetouch(true);
        EXPECT_EQ(TableOf(palette), after);

        DIBImage rgb;
        const int n = int(before.size());
        // The true-colour copy puts colour x in column x of both rows, so the same expectation is
        // checked on two rows.
        MakeTrue(rgb, n, 2, [&](int x, int) { return before[std::size_t(x)]; });
        ASSERT_TRUE(BeginRetouch(rgb, c.kind));
        c.apply();
        EndRetouch(true);
        testutil::Picture p = testutil::ColoursOf(rgb);
        for (int x = 0; x < n; ++x) {
            EXPECT_EQ(p.at(x, 0), after[std::size_t(x)]);
            EXPECT_EQ(p.at(x, 1), after[std::size_t(x)]);
        }
    }
}

TEST(RetouchOperations, GammaWithLockedSlidersUsesTheRedValueForTrueColour) {
    DIBImage image;
    MakeTrue(image, 1, 1, [](int, int) { return Rgb{128, 128, 128}; });
    ASSERT_TRUE(BeginRetouch(image, kRetouchGamma));
    // lockRgb is set after the context opens and before applying. For true colour, the red
    // parameter 300 is then used for all three channels, so grey 128 becomes 215 in each.
    CurrentRetouch().lockRgb = true;
    ApplyGamma(300, 0, -50);
    EndRetouch(true);
    EXPECT_EQ(testutil::ColoursOf(image).at(0, 0), (Rgb{215, 215, 215}));
}

// The context reads the picture as it was: applying twice is applying once,
// and restoring gives back every byte; keeping stores the undo step.
TEST(RetouchContextTest, ExecTwiceIsOnceAndRestoreIsExact) {
    const std::function<void()> ops[] = {
        [] { ApplyGamma(120, -40, 33); },   [] { ApplyColorBalance(40, -70, 9); },
        [] { ApplyContrast(20); },          [] { ApplyHsv(90, 40, -30); },
        [] { ApplyYCbCr(-20, 30, 10); },    [] { ApplySineH(40); },
    };
    for (bool palette : {false, true}) {
        for (const auto& op : ops) {
            SCOPED_TRACE(palette ? "palette" : "true colour");
            DIBImage image;
            if (palette)
                MakePalette(image, 11, 5, {{1, 2, 3}, {200, 100, 0}, {255, 255, 255}, {0, 90, 250}});
            else
                MakeRamp(image);
            const std::vector<std::uint8_t> original = BlockBytes(image.Block());

            // The context is opened with the gamma kind for every operation; the test relies on
            // that kind not limiting which Apply call can run.
            ASSERT_TRUE(BeginRetouch(image, kRetouchGamma));
            op();
            const std::vector<std::uint8_t> once = BlockBytes(image.Block());
            EXPECT_NE(once, original);
            op();
            // The second call starts from the saved original, not from the first result, so the
            // bytes are unchanged rather than adjusted twice.
            EXPECT_EQ(BlockBytes(image.Block()), once);
            // A different operation is applied before closing with false, and the close must still
            // bring back the original bytes exactly and leave the picture unlocked.
            ApplyContrast(-64);
            EndRetouch(false);
            EXPECT_EQ(BlockBytes(image.Block()), original);
            EXPECT_FALSE(image.IsLocked());

            ASSERT_TRUE(BeginRetouch(image, kRetouchGamma));
            op();
            EndRetouch(true);
            EXPECT_EQ(BlockBytes(image.Block()), once);
            // Keeping the result records an undo step: kind 2 for a palette picture and kind 1 for
            // a true-colour one, and undoing it restores every original byte.
            ASSERT_EQ(image.undoKind, palette ? 2 : 1);
            image.Undo();
            EXPECT_EQ(BlockBytes(image.Block()), original);
        }
    }
}

TEST(RetouchContextTest, InPlaceContextWritesThePictureAndKeepsNoCopy) {
    DIBImage image, expected;
    MakeRamp(image);
    // The copy goes through an ordinary context and serves as the reference result.
    expected.CopyFrom(image);
    ASSERT_TRUE(BeginRetouch(expected, kRetouchHsv));
    ApplyHsv(40, 10, -10);
    EndRetouch(true);
    ASSERT_TRUE(BeginRetouchInPlace(image, kRetouchHsv));
    // The in-place context keeps no saved copy and records no undo step, but it must produce the
    // same bytes as the reference.
    EXPECT_FALSE(CurrentRetouch().savedDib);
    ApplyHsv(40, 10, -10);
    EndRetouch(true);
    EXPECT_EQ(BlockBytes(image.Block()), BlockBytes(expected.Block()));
    EXPECT_FALSE(image.HasUndo());
}

TEST(RetouchContextTest, NothingOpensOnAnEmptyPicture) {
    DIBImage empty;
    EXPECT_FALSE(BeginRetouch(empty, kRetouchGamma));
    EXPECT_FALSE(RetouchOpen());
    // With no open context the Apply call has nothing to work on and must simply return.
    ApplyGamma(100, 100, 100); // without a context: nothing to do, no crash
}

// A picture large enough for the pair tables and the threads gives the same bytes
// as the rows done one by one would.
TEST(RetouchContextTest, LargePictureMatchesTheMapsEverywhere) {
    DIBImage image;
    // Each channel depends on one coordinate masked to 0..255, so every pixel's expected colour
    // can be looked up directly in the three maps.
    MakeTrue(image, 701, 613, [](int x, int y) { return Rgb{x & 255, y & 255, (x ^ y) & 255}; });
    ASSERT_TRUE(BeginRetouch(image, kRetouchGamma));
    ApplyGamma(150, -30, 70);
    // The maps are built independently of the context, so any row the large-picture path handles
    // differently would disagree with them.
    std::uint16_t r[256], g[256], b[256];
    BuildGammaMap(r, 150);
    BuildGammaMap(g, -30);
    BuildGammaMap(b, 70);
    EndRetouch(true);
    testutil::Picture p = testutil::ColoursOf(image);
    for (int y = 0; y < 613; ++y)
        for (int x = 0; x < 701; ++x)
            ASSERT_EQ(p.at(x, y), (Rgb{r[x & 255], g[y & 255], b[(x ^ y) & 255]})) << x << "," << y;
}

// ---- GrayScale and Negative --------------------------------------------------------

TEST(OneClickCommands, GrayScaleAndNegativeOnPixelsAndTable) {
    struct Case {
        const char* what;
        bool (*op)(DIBImage&);
        std::vector<std::pair<Rgb, Rgb>> colors;
    };
    // Grayscale turns (255, 0, 0) into 76, the same as Luminance(255, 0, 0). Negative is expected
    // to give (255, 254, 255) for black, not plain white.
    const Case cases[] = {
        {"grayscale", GrayScaleImage,
         {{{255, 255, 255}, {255, 255, 255}}, {{255, 0, 0}, {76, 76, 76}}, {{0, 0, 0}, {0, 0, 0}},
          {{10, 200, 30}, {124, 124, 124}}}},
        {"negative", NegativeImage,
         {{{0, 0, 0}, {255, 254, 255}}, {{255, 255, 255}, {1, 0, 1}}, {{255, 0, 0}, {255, 103, 102}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Rgb> before, after;
        for (const auto& [b, a] : c.colors)
            before.push_back(b), after.push_back(a);

        DIBImage palette;
        MakePalette(palette, 4, 3, before);
        const std::vector<std::uint8_t> original = BlockBytes(palette.Block());
        ASSERT_TRUE(c.op(palette));
        // A palette picture must keep the same number of table entries, with only their colours
        // changed.
        EXPECT_EQ(palette.GetNumColors(), int(before.size()));
        EXPECT_EQ(TableOf(palette), after);
        ASSERT_EQ(palette.undoKind, 2);
        palette.Undo();
        EXPECT_EQ(BlockBytes(palette.Block()), original);

        DIBImage rgb;
        MakeTrue(rgb, int(before.size()), 1, [&](int x, int) { return before[std::size_t(x)]; });
        const std::vector<std::uint8_t> originalRgb = BlockBytes(rgb.Block());
        ASSERT_TRUE(c.op(rgb));
        for (std::size_t x = 0; x < before.size(); ++x)
            EXPECT_EQ(testutil::ColoursOf(rgb).at(int(x), 0), after[x]);
        ASSERT_EQ(rgb.undoKind, 1);
        rgb.Undo();
        EXPECT_EQ(BlockBytes(rgb.Block()), originalRgb);

        // Undo off: the change is made and nothing is kept.
        rgb.DiscardUndo();
        rgb.undoEnabled = false;
        ASSERT_TRUE(c.op(rgb));
        EXPECT_FALSE(rgb.HasUndo());
    }
    DIBImage empty;
    // A default-constructed picture has nothing to convert, so the command reports false.
    EXPECT_FALSE(GrayScaleImage(empty));
}

} // namespace

namespace {

// RgbToHsv divides without a division instruction: every colour must still
// give what the plain integer formula gives.
TEST(ColorSpaces, HsvMatchesThePlainDivisionForEveryColour) {
    // All 16,777,216 colours are checked, each against the plain integer formulas below.
    for (int c = 0; c < (1 << 24); ++c) {
        const int r = c >> 16, g = (c >> 8) & 255, b = c & 255;
        int h, s, v;
        RgbToHsv(r, g, b, h, s, v);
        if (r == g && g == b) {
            ASSERT_TRUE(h == 0 && s == 0 && v == r);
            continue;
        }
        const int max = std::max({r, g, b}), min = std::min({r, g, b});
        ASSERT_EQ(v, max);
        // Saturation is rounded and capped at 255. Any colour with a zero channel gives (256 * max
        // + max / 2) / max = 256 before the cap.
        ASSERT_EQ(s, std::min(255, ((max - min) * 256 + max / 2) / max)) << c;
        int n, base;
        // The branch picks the base hue and numerator for the largest channel. For (255, 0, 128),
        // red is the largest and blue is above green, so base 360 and n = -128, giving 360 - 7680
        // / 255 = 330.
        if (r > g && g > b)
            n = g - b, base = 0;
        else if (r > g && r > b)
            n = g - b, base = 360;
        else if (r > g)
            n = r - g, base = 240;
        else if (r > b)
            n = b - r, base = 120;
        else if (g > b)
            n = b - r, base = 120;
        else
            n = r - g, base = 240;
        int want = base + (n * 60) / (max - min);
        // Hue is wrapped into 0..359. Pure red takes base 360 with n = 0, which gives 360 and
        // wraps to 0.
        want = want < 0 ? want + 360 : want >= 360 ? want - 360 : want;
        ASSERT_EQ(h, want) << c;
    }
}

} // namespace

namespace {

// HsvToRgb picks its values without branches: every hue, saturation and
// value must give the sector table's colour.
TEST(ColorSpaces, HsvToRgbMatchesTheSectorTableEverywhere) {
    // Every hue and value is checked with saturation from 1 upward, about 23.5 million triples;
    // saturation 0 is left out.
    for (int h = 0; h < 360; ++h)
        for (int s = 1; s < 256; ++s)
            for (int v = 0; v < 256; ++v) {
                // c is chroma rounded from s * v / 256, x rises through each 60-degree sector, and
                // m is the lowest channel. For h = 0, s = v = 255: c = 254, x = 0, m = 1.
                const int c = (s * v + v / 2) >> 8, x = ((h % 60) * c + 30) / 60, m = v - c;
                const int want[6][3] = {{v, m + x, m}, {v - x, v, m}, {m, v, m + x},
                                        {m, v - x, v}, {m + x, m, v}, {v, m, v - x}};
                int r, g, b;
                HsvToRgb(h, s, v, r, g, b);
                // Each 60-degree sector selects one row of the table: hue 130 uses row 2.
                const int* w = want[h / 60];
                ASSERT_TRUE(r == w[0] && g == w[1] && b == w[2]) << h << "," << s << "," << v;
            }
}

} // namespace

namespace {

// HSV adjustment of a true-colour picture runs several pixels at a time:
// every colour must come out as the conversions one by one give it.
TEST(RetouchOperations, HsvOnEveryColourMatchesTheConversions) {
    DIBImage image;
    // A 4096 x 4096 picture has 2^24 pixels, so c = y * 4096 + x gives each colour exactly one
    // pixel.
    MakeTrue(image, 4096, 4096, [](int x, int y) {
        const int c = y * 4096 + x;
        return Rgb{c >> 16, (c >> 8) & 255, c & 255};
    });
    struct Offsets {
        int h, s, v;
        bool narrow; // the four-lane form the widest processors skip
    };
    for (Offsets o : {Offsets{0, 0, 0, false}, Offsets{37, -20, 15, false},
                      Offsets{-359, 255, -255, false}, Offsets{200, -255, 100, false},
                      Offsets{37, -20, 15, true}, Offsets{-359, 255, -255, true}}) {
        SCOPED_TRACE(testing::Message() << o.h << (o.narrow ? " narrow" : ""));
        // The narrow cases run with UsePlainKernelsOnly(true); it is set back to false after the
        // loop so later tests run with the normal setting.
        UsePlainKernelsOnly(o.narrow);
        ASSERT_TRUE(BeginRetouch(image, kRetouchHsv));
        // The picture is read while the context is still open, and EndRetouch(false) then restores
        // the original, so each set of offsets starts from the same colours.
        ApplyHsv(o.h, o.s, o.v);
        DibLock lock(image);
        for (int y = 0; y < 4096; ++y) {
            const std::uint8_t* p = image.RowPtr(y);
            for (int x = 0; x < 4096; ++x, p += 3) {
                const int c = y * 4096 + x;
                int h, s, v, r, g, b;
                RgbToHsv(c >> 16, (c >> 8) & 255, c & 255, h, s, v);
                // Hue offsets as low as -359 are wrapped into 0..359 by the double modulo.
                // Saturation and value are clamped to 0..255, the same way the operation itself is
                // expected to handle them.
                HsvToRgb(((h + o.h) % 360 + 360) % 360, std::clamp(s + o.s, 0, 255),
                         std::clamp(v + o.v, 0, 255), r, g, b);
                // The bytes are read in blue, green, red order, so p[2] is red.
                ASSERT_TRUE(p[2] == r && p[1] == g && p[0] == b)
                    << "colour " << c << " gives " << int(p[2]) << "," << int(p[1]) << ","
                    << int(p[0]) << ", want " << r << "," << g << "," << b;
            }
        }
        lock.Release();
        EndRetouch(false);
    }
    UsePlainKernelsOnly(false);
}

} // namespace

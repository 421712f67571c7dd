/*
 * Checks the colour quantizer's shared state across its calls. Rows, 24-bit or indexed through a
 * source table, are counted into a histogram of 32 x 32 x 32 cells, eight levels per channel with
 * centres at 8k + 4. SelectColors then builds the map: black and white for 2 or fewer colours, the
 * standard 16-colour table for 16, otherwise median-cut box means framed by standard colours.
 * Mapping uses a nearest-colour lookup with a cache, or serpentine error diffusion whose error
 * rows persist between calls until ResetDither. The fixture starts and stops the quantizer around
 * each test, and most tests clear the histogram first.
 */
#include "retouch/quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

namespace {

using Rgb = std::tuple<int, int, int>;

// Returns red, green, blue, so tuples compare directly with the literals in each test.
Rgb Entry(int i) {
    const RgbQuad& q = ColorMap()[i];
    return {q.red, q.green, q.blue};
}

Rgb Of(const RgbQuad& q) { return {q.red, q.green, q.blue}; }

// Takes red, green, blue and stores them in the struct's blue, green, red order.
RgbQuad Quad(int r, int g, int b) {
    return RgbQuad{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r), 0};
}

// A 24-bit row (blue, green, red per pixel) from colours.
std::vector<std::uint8_t> Row(const std::vector<Rgb>& colors) {
    std::vector<std::uint8_t> row;
    for (auto [r, g, b] : colors) {
        // Stored order is blue, green, red, matching a 24-bit picture row.
        row.push_back(std::uint8_t(b));
        row.push_back(std::uint8_t(g));
        row.push_back(std::uint8_t(r));
    }
    return row;
}

// Counting the same row several times is how tests give cells large counts cheaply.
void Count(const std::vector<Rgb>& colors, int times = 1) {
    std::vector<std::uint8_t> row = Row(colors);
    for (int t = 0; t < times; ++t)
        CountRgbRow(row.data(), int(colors.size()));
}

// A photograph stand-in: smooth gradients with noise, every channel busy.
std::vector<std::uint8_t> Photo(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 3];
            // Red rises with x and green with y; blue is derived from both. Noise of ±12, clamped,
            // keeps many neighbouring cells in use.
            int r = 255 * x / width, g = 255 * y / height, b = (r * g / 255 + 80) % 256;
            auto c = [&](int v) { return std::uint8_t(std::clamp(v + noise(rng), 0, 255)); };
            p[0] = c(b), p[1] = c(g), p[2] = c(r);
        }
    return pixels;
}

class QuantizeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QuantizerInit()); }
    void TearDown() override { QuantizerShutdown(); }
};

TEST_F(QuantizeTest, TwoColoursAreBlackAndWhiteWhateverWasCounted) {
    // Asking for 0, 1 or 2 colours always gives the same two-entry map, whatever the histogram
    // holds.
    for (int n : {0, 1, 2}) {
        ClearHistogram();
        Count({{10, 200, 30}, {90, 90, 90}});
        SelectColors(n);
        ASSERT_EQ(ColorMapCount(), 2) << n;
        EXPECT_EQ(Entry(0), Rgb(0, 0, 0));
        EXPECT_EQ(Entry(1), Rgb(255, 255, 255));
    }
}

TEST_F(QuantizeTest, SixteenColoursAreTheStandardTableInOrder) {
    ClearHistogram();
    Count({{10, 200, 30}});
    // Sixteen colours ignore the counts and copy the standard table in its order.
    SelectColors(16);
    ASSERT_EQ(ColorMapCount(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Entry(i), Of(Windows16Colors[i])) << i;
    EXPECT_EQ(Of(Windows16Colors[1]), Rgb(128, 0, 0));
    EXPECT_EQ(Of(Windows16Colors[8]), Rgb(192, 192, 192));
    EXPECT_EQ(Of(Windows16Colors[12]), Rgb(0, 0, 255));
}

TEST_F(QuantizeTest, FewColoursFrameBoxMeansWithBlackAndWhiteInCreationOrder) {
    // Three grey cells 4, 12 and 24 (centres 36, 100, 196). The first cut is
    // by count along red at cell 14, the second by extent inside the low box.
    ClearHistogram();
    Count({{36, 36, 36}, {100, 100, 100}, {196, 196, 196}});
    // Five colours: black, three box means, white.
    SelectColors(5);
    ASSERT_EQ(ColorMapCount(), 5);
    // Boxes appear in creation order. The low box (cells 4 and 12) is split after the high box
    // (cell 24) exists, so its new half, 100, comes after 196.
    EXPECT_EQ(Entry(0), Rgb(0, 0, 0));
    EXPECT_EQ(Entry(1), Rgb(36, 36, 36));
    EXPECT_EQ(Entry(2), Rgb(196, 196, 196));
    EXPECT_EQ(Entry(3), Rgb(100, 100, 100));
    EXPECT_EQ(Entry(4), Rgb(255, 255, 255));
}

TEST_F(QuantizeTest, BoxMeansAreCountWeightedCellCentres) {
    // One box over two cells: 3 pixels at centre 4 and 1 at centre 12 on
    // red give (3 * 4 + 12 + 2) / 4 = 6.
    ClearHistogram();
    // Red 1 falls in cell 0, centre 4, and red 15 in cell 1, centre 12. Green and blue 50 fall in
    // cell 6, centre 52.
    Count({{1, 50, 50}}, 3);
    Count({{15, 50, 50}});
    SelectColors(17);
    // Seventeen entries are 8 standard, one box and 8 standard, so the only box mean is entry 8.
    // Green is (4 * 52 + 2) / 4 = 52.
    EXPECT_EQ(Entry(8), Rgb(6, 52, 52));
}

TEST_F(QuantizeTest, ManyColoursKeepTheStandardColoursAtBothEnds) {
    std::vector<std::uint8_t> photo = Photo(200, 150, 1);
    for (int n : {17, 40, 200, 256}) {
        ClearHistogram();
        for (int y = 0; y < 150; ++y)
            CountRgbRow(&photo[std::size_t(y) * 200 * 3], 200);
        SelectColors(n);
        ASSERT_EQ(ColorMapCount(), n);
        for (int k = 0; k < 8; ++k) {
            // The first eight standard colours open the map and the last eight close it, with n -
            // 16 box means between.
            EXPECT_EQ(Entry(k), Of(Windows16Colors[k])) << n << " " << k;
            EXPECT_EQ(Entry(n - 8 + k), Of(Windows16Colors[8 + k])) << n << " " << k;
        }
        // The box means are distinct colours of the picture (no box is empty).
        std::vector<Rgb> means;
        for (int k = 8; k < n - 8; ++k)
            means.push_back(Entry(k));
        std::sort(means.begin(), means.end());
        // After sorting, unique returns end only if no two means were equal.
        EXPECT_EQ(std::unique(means.begin(), means.end()), means.end()) << n;
    }
}

TEST_F(QuantizeTest, MedianCutStoppingEarlyLeavesTheRestOfTheMapAsItWas) {
    // A map filled with one recognisable colour before selection.
    std::vector<RgbQuad> before(256, Quad(7, 77, 177));
    SetColorMap(before.data(), 256);
    ClearHistogram();
    Count({{101, 101, 101}}, 5);
    SelectColors(256);
    ASSERT_EQ(ColorMapCount(), 256);
    // One counted cell yields one box at entry 8: 101 falls in cell 12, centre 100. The median cut
    // stops there, so entries 9..247 keep the earlier colour.
    EXPECT_EQ(Entry(8), Rgb(100, 100, 100));
    for (int k = 9; k < 248; ++k)
        EXPECT_EQ(Entry(k), Rgb(7, 77, 177)) << k;
    EXPECT_EQ(Entry(7), Of(Windows16Colors[7]));
    EXPECT_EQ(Entry(248), Of(Windows16Colors[8]));

    ClearHistogram();
    Count({{36, 36, 36}, {196, 196, 196}});
    // Eight colours use the black, boxes, white framing seen with 5.
    SelectColors(8);
    EXPECT_EQ(Entry(1), Rgb(36, 36, 36));
    EXPECT_EQ(Entry(2), Rgb(196, 196, 196));
    // Only two boxes are made, so entry 3 keeps what the 256-colour map put there, standard entry
    // 3.
    EXPECT_EQ(Entry(3), Of(Windows16Colors[3])); // left from the 256-colour map
    EXPECT_EQ(Entry(7), Rgb(255, 255, 255));
}

TEST_F(QuantizeTest, CellCountsSaturate) {
    // 70 000 pixels at red centre 4 weigh 65 535, as much as the 65 535 at
    // centre 252: the mean is 128 (it would be 124 unsaturated, and a
    // wrapped count would pull it far up).
    ClearHistogram();
    // 70 000 pixels in cell 0 (centre 4) against 65 535 in red cell 31 (centre 252). Both counts
    // stop at 65 535, so red is (4 + 252) / 2 = 128, and green and blue stay at centre 4.
    Count(std::vector<Rgb>(1000, Rgb(0, 0, 0)), 70);
    Count(std::vector<Rgb>(65535, Rgb(255, 0, 0)));
    SelectColors(17);
    EXPECT_EQ(Entry(8), Rgb(128, 4, 4));
}

TEST_F(QuantizeTest, CountingAPictureInBandsGivesTheCountsOfCountingItRowByRow) {
    // 1100 rows of 1000: large enough to be shared among the processors.
    // 40 rows at each end hold colour A (40 000 pixels in each half), the
    // rest colour B: both cells stop at 65 535, so the one box of a
    // three-colour map has the mean of the two cell centres. A band's
    // counts lost or added without stopping would move it.
    const int w = 1000, h = 1100;
    std::vector<std::uint8_t> a = Row(std::vector<Rgb>(w, Rgb(8, 8, 8)));
    std::vector<std::uint8_t> b = Row(std::vector<Rgb>(w, Rgb(200, 100, 40)));
    // Returns the data of row k. The same callable drives both the row-by-row loop and
    // CountRgbRows.
    auto row = [&](int k) { return (k < 40 || k >= h - 40 ? a : b).data(); };
    ClearHistogram();
    for (int k = 0; k < h; ++k)
        CountRgbRow(row(k), w);
    SelectColors(3);
    // (8, 8, 8) falls in cell 1, centre 12; (200, 100, 40) in cells 25, 12 and 5, centres 204, 100
    // and 44. Both saturate, so the mean is (12 + 204) / 2 = 108, and likewise 56 and 28.
    EXPECT_EQ(Entry(1), Rgb(108, 56, 28)); // centres (12, 12, 12) and (204, 100, 44)

    ClearHistogram();
    CountRgbRows(row, h, w);
    SelectColors(3);
    EXPECT_EQ(Entry(1), Rgb(108, 56, 28));
}

// Red centres 196..252 sum to 1792 over eight values, each taken by 64 cells at count 65 535. That
// is about 7.5 * 10^9, above 2^32, yet the mean must come out as 224.
TEST_F(QuantizeTest, BigBrightBoxesKeepTheirMean) {
    // 512 bright cells at full count: the red sum passes 2^32.
    std::vector<Rgb> bright;
    for (int r = 24; r < 32; ++r)
        for (int g = 24; g < 32; ++g)
            for (int b = 24; b < 32; ++b)
                bright.push_back({8 * r + 4, 8 * g + 4, 8 * b + 4});
    ClearHistogram();
    Count(bright, 65535);
    SelectColors(17);
    EXPECT_EQ(Entry(8), Rgb(224, 224, 224));
}

TEST_F(QuantizeTest, NothingCountedStillGivesAFullMap) {
    ClearHistogram();
    for (int n : {5, 256}) {
        // Even with an empty histogram the map has n entries, black first and white last.
        SelectColors(n);
        ASSERT_EQ(ColorMapCount(), n);
        EXPECT_EQ(Entry(0), Rgb(0, 0, 0));
        EXPECT_EQ(Entry(n - 1), Rgb(255, 255, 255));
    }
}

TEST_F(QuantizeTest, CountingThroughTheSourceTable) {
    std::vector<RgbQuad> older(256, Quad(250, 250, 250));
    // A larger earlier table of near-white. The later 3-entry table must fully replace it.
    SetSourceColorTable(older.data(), 256);
    RgbQuad table[3] = {Quad(36, 36, 36), Quad(196, 196, 196), Quad(100, 100, 100)};
    SetSourceColorTable(table, 3);
    ClearHistogram();
    std::uint8_t row[] = {0, 1, 2, 2};
    // Indices 0, 1, 2, 2 are counted as the colours the 3-entry table gives them.
    CountIndexedRow(row, 4);
    SelectColors(5);
    EXPECT_EQ(Entry(1), Rgb(36, 36, 36));
    EXPECT_EQ(Entry(2), Rgb(196, 196, 196));
    EXPECT_EQ(Entry(3), Rgb(100, 100, 100));
    // Mapping through the same table: each pixel finds its own colour.
    std::uint8_t out[4];
    MapIndexedRow(row, out, 4);
    // Black takes entry 0, so table colours 0..2 land on map entries 1..3.
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{1, 2, 3, 3}));
    // An index past the table reads black, not what an older table held.
    std::uint8_t stray = 7;
    MapIndexedRow(&stray, out, 1);
    EXPECT_EQ(out[0], 0);
}

TEST_F(QuantizeTest, NearestColourMatchesAnExhaustiveSearchOfCellCentres) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int n : {1, 2, 5, 16, 100, 256}) {
        std::vector<RgbQuad> table(static_cast<std::size_t>(n));
        for (auto& q : table)
            q = Quad(byte(rng), byte(rng), byte(rng));
        SetColorMap(table.data(), n);
        for (int cell = 0; cell < 32 * 32 * 32; ++cell) {
            // Red takes the top five bits of cell, green the middle five, blue the low five; each
            // centre is 8k + 4.
            int r = ((cell >> 10) & 31) * 8 + 4, g = ((cell >> 5) & 31) * 8 + 4,
                b = (cell & 31) * 8 + 4;
            int best = 0;
            long bestDist = -1;
            for (int i = 0; i < n; ++i) {
                long d = long(table[i].red - r) * (table[i].red - r) +
                         long(table[i].green - g) * (table[i].green - g) +
                         long(table[i].blue - b) * (table[i].blue - b);
                // The strict < keeps the first of equally near entries, matching the lower-index
                // rule.
                if (bestDist < 0 || d < bestDist)
                    bestDist = d, best = i;
            }
            // Any colour of the cell gets the answer for its centre.
            ASSERT_EQ(NearestColorIndex(r + 3, g - 4, b), best) << n << " cell " << cell;
        }
    }
}

TEST_F(QuantizeTest, EquallyNearEntriesGiveTheLowerIndex) {
    for (bool swapped : {false, true}) {
        RgbQuad table[3] = {Quad(0, 0, 0), Quad(90, 100, 100), Quad(110, 100, 100)};
        if (swapped)
            std::swap(table[1], table[2]);
        SetColorMap(table, 3);
        // 100 is 10 from both 90 and 110, so index 1 wins in either order.
        EXPECT_EQ(NearestColorIndex(100, 100, 100), 1);
    }
}

TEST_F(QuantizeTest, AnEqualMapKeepsTheCacheAndAChangedOneClearsIt) {
    RgbQuad table[4] = {Quad(0, 0, 0), Quad(255, 0, 0), Quad(0, 255, 0), Quad(0, 0, 255)};
    SetColorMap(table, 4);
    EXPECT_FALSE(IsNearestColorCached(250, 10, 10));
    // The first lookup fills the cache for that colour.
    EXPECT_EQ(NearestColorIndex(250, 10, 10), 1);
    EXPECT_TRUE(IsNearestColorCached(250, 10, 10));
    // The whole 4 x 4 x 4 block was answered at once.
    EXPECT_TRUE(IsNearestColorCached(230, 0, 31));
    EXPECT_FALSE(IsNearestColorCached(200, 10, 10));

    RgbQuad same[4] = {table[0], table[1], table[2], table[3]};
    // Only the reserved byte differs, so the maps count as equal and the cache stays.
    same[2].reserved = 9; // not a colour byte
    SetColorMap(same, 4);
    EXPECT_TRUE(IsNearestColorCached(250, 10, 10));

    same[1].green = 1;
    SetColorMap(same, 4);
    EXPECT_FALSE(IsNearestColorCached(250, 10, 10));
    // Changing the count from 4 to 3 and back clears the cache, so the count is part of the
    // comparison too.
    SetColorMap(same, 3); // same colours, other count
    EXPECT_EQ(NearestColorIndex(250, 10, 10), 1);
    SetColorMap(same, 4);
    EXPECT_FALSE(IsNearestColorCached(250, 10, 10));

    SetWindows16ColorMap();
    // Entry 9 of the standard table is nearest to (250, 10, 10).
    EXPECT_EQ(NearestColorIndex(250, 10, 10), 9);
    // Reloading the standard map returns its size, 16, and as the map is equal the cache is kept.
    EXPECT_EQ(SetWindows16ColorMap(), 16);
    EXPECT_TRUE(IsNearestColorCached(250, 10, 10));
}

TEST_F(QuantizeTest, CountsLeftInTheHistogramAreNeverTakenForAnswers) {
    SetWindows16ColorMap();
    ClearHistogram();
    Count({{250, 10, 10}}, 300); // a count of 300 would be "entry 299"
    SetWindows16ColorMap();
    std::vector<std::uint8_t> row = Row({{250, 10, 10}}), out(1);
    // Mapping right after counting must still give entry 9, the standard colour, despite the 300
    // counts left in the histogram.
    MapRgbRow(row.data(), out.data(), 1);
    EXPECT_EQ(out[0], 9);
}

TEST_F(QuantizeTest, ErrorLimitTable) {
    // Up to 16 the error passes unchanged; above that it grows at half speed, 16 + (e - 16) / 2,
    // and stops at 32. Negative errors mirror this.
    const std::vector<std::pair<int, int>> cases = {
        {0, 0},   {1, 1},   {15, 15}, {16, 16}, {17, 16},  {18, 17},  {19, 17},
        {20, 18}, {46, 31}, {47, 31}, {48, 32}, {200, 32}, {255, 32},
    };
    for (auto [e, want] : cases) {
        EXPECT_EQ(LimitDitherError(e), want) << e;
        EXPECT_EQ(LimitDitherError(-e), -want) << -e;
    }
}

TEST_F(QuantizeTest, ClampTable) {
    // Index is value + 256: 0..255 stand for negative values and give 0, 256..511 give the value,
    // and 767 gives 255.
    EXPECT_EQ(clampTable[0], 0);
    EXPECT_EQ(clampTable[255], 0);
    EXPECT_EQ(clampTable[256 + 0], 0);
    EXPECT_EQ(clampTable[256 + 137], 137);
    EXPECT_EQ(clampTable[256 + 255], 255);
    EXPECT_EQ(clampTable[256 + 511], 255);
}

// Expected indices from a separate model of the serpentine error diffusion
// (arithmetic shifts, the error rows, the limit above 16 colours).
TEST_F(QuantizeTest, DitheredRowsMatchHandWorkedResults) {
    struct Case {
        std::vector<RgbQuad> map;
        std::vector<Rgb> row;
        std::vector<std::vector<int>> want;
    };
    // Black, white and 14 entries of rising red: 16 colours, so no error limit.
    std::vector<RgbQuad> m16 = {Quad(0, 0, 0), Quad(255, 255, 255)};
    for (int i = 1; i < 15; ++i)
        m16.push_back(Quad(16 * i, 120, 60));
    std::vector<RgbQuad> m17 = m16;
    // The duplicate black makes 17 entries, enough to switch the limit on, which changes rows 3
    // and 4 against m16.
    m17.push_back(Quad(0, 0, 0)); // never chosen: entry 0 is as near
    const std::vector<Rgb> rowB = {{255, 0, 0},   {0, 255, 255}, {120, 120, 60},
                                   {40, 120, 70}, {255, 255, 0}, {10, 10, 200}};
    const Case cases[] = {
        {{Quad(0, 0, 0), Quad(255, 255, 255)},
         {{128, 128, 128}, {64, 200, 30}, {200, 90, 250}, {30, 30, 30}, {250, 140, 10}},
         {{1, 0, 1, 0, 1}, {1, 0, 1, 0, 0}, {0, 1, 0, 0, 1}}},
        {m17,
         rowB,
         {{15, 2, 8, 4, 15, 2}, {15, 2, 8, 5, 15, 2}, {15, 2, 8, 4, 15, 3}, {15, 2, 8, 5, 15, 2}}},
        {m16,
         rowB,
         {{15, 2, 8, 4, 15, 2}, {15, 2, 8, 5, 15, 2}, {15, 2, 1, 2, 15, 3}, {15, 2, 6, 4, 15, 2}}},
    };
    for (const Case& c : cases) {
        SetColorMap(c.map.data(), int(c.map.size()));
        // The same rows through the source table must give the same result.
        std::vector<RgbQuad> source;
        std::vector<std::uint8_t> indexed;
        for (auto [r, g, b] : c.row) {
            // Source table entry k is the k-th pixel's colour, so the indexed row 0..w-1 means the
            // same pixels as the RGB row.
            indexed.push_back(std::uint8_t(source.size()));
            source.push_back(Quad(r, g, b));
        }
        SetSourceColorTable(source.data(), int(source.size()));
        const int w = int(c.row.size());
        for (bool viaTable : {false, true}) {
            // Error rows carry over between calls, so each pass starts from a reset and repeated
            // rows give the expected sequence.
            ResetDither();
            std::vector<std::uint8_t> src = Row(c.row);
            for (std::size_t k = 0; k < c.want.size(); ++k) {
                // 99 is no valid index here, so an unwritten pixel would show.
                std::vector<std::uint8_t> out(std::size_t(w), 99);
                if (viaTable) {
                    out = indexed;
                    // Source and target are the same buffer.
                    DitherIndexedRow(out.data(), out.data(), w); // in place
                } else {
                    DitherRgbRow(src.data(), out.data(), w);
                }
                EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.want[k])
                    << "map " << c.map.size() << " row " << k << " table " << viaTable;
            }
        }
    }
}

// A whole photograph stand-in, wide and with many rows, against a plain
// model of the diffusion written out step by step: one error row of
// entries 0..width + 1, pixel x at entry x + 1, directions alternating.
TEST_F(QuantizeTest, DitheringAPictureMatchesAPlainModelOfTheDiffusion) {
    const int w = 301, h = 40;
    // A photograph, and bytes at and near both ends, where the diffused
    // error pushes past 0 and 255.
    std::vector<std::uint8_t> extremes(std::size_t(w) * h * 3);
    std::mt19937 rng(5);
    for (std::uint8_t& v : extremes)
        v = std::array<std::uint8_t, 4>{0, 3, 252, 255}[rng() % 4];
    // Twelve colours stay below the limit threshold and 256 above it, for both the photo and the
    // extremes.
    for (auto [picture, colours] : {std::pair{Photo(w, h, 3), 256}, std::pair{Photo(w, h, 3), 12},
                                    std::pair{extremes, 256}, std::pair{extremes, 12}}) {
        SCOPED_TRACE(colours);
        const std::vector<std::uint8_t>& photo = picture;
        ClearHistogram();
        for (int y = 0; y < h; ++y)
            CountRgbRow(&photo[std::size_t(y) * w * 3], w);
        SelectColors(colours);
        ResetDither();
        // Entries 0 and w + 1 are margins on either side of the w pixel entries.
        std::vector<std::array<int, 3>> entry(std::size_t(w) + 2, {0, 0, 0});
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = &photo[std::size_t(y) * w * 3];
            std::vector<std::uint8_t> got(static_cast<std::size_t>(w));
            DitherRgbRow(src, got.data(), w);

            // Even rows run left to right, odd rows right to left.
            const int d = y % 2 == 0 ? 1 : -1;
            // e starts one entry behind the first pixel and stays one behind: reading e + d reads
            // the pixel's own entry, and writing e completes the entry of the pixel just passed.
            int e = d == 1 ? 0 : w + 1;
            int cur[3] = {}, below[3] = {}, belowPrev[3] = {};
            for (int n = 0, x = d == 1 ? 0 : w - 1; n < w; ++n, x += d, e += d) {
                const std::uint8_t* p = src + 3 * x;
                const int pixel[3] = {p[2], p[1], p[0]};
                int v[3];
                for (int c = 0; c < 3; ++c) {
                    // Seven sixteenths carried from the previous pixel plus what the row above
                    // left here. Adding 8 before dividing rounds to nearest.
                    int t = (cur[c] + entry[std::size_t(e + d)][std::size_t(c)] + 8);
                    // Floor division for negatives: -1 gives -((1 + 15) / 16) = -1.
                    t = t >= 0 ? t / 16 : -((-t + 15) / 16); // rounded down
                    if (colours > 16)
                        t = LimitDitherError(t);
                    // The corrected value is limited to 0..255 before the lookup; the extremes
                    // picture pushes it past both ends.
                    v[c] = std::clamp(t + pixel[c], 0, 255);
                }
                const int index = NearestColorIndex(v[0], v[1], v[2]);
                ASSERT_EQ(got[std::size_t(x)], index) << "row " << y << " pixel " << x;
                const RgbQuad& m = ColorMap()[index];
                const int mapped[3] = {m.red, m.green, m.blue};
                for (int c = 0; c < 3; ++c) {
                    const int err = v[c] - mapped[c];
                    // The entry behind now holds 1, 5 and 3 sixteenths from the three pixels above
                    // it, in scan order.
                    entry[std::size_t(e)][std::size_t(c)] = belowPrev[c] + 3 * err;
                    belowPrev[c] = below[c] + 5 * err;
                    below[c] = err;
                    cur[c] = 7 * err;
                }
            }
            // After the row, e is the last pixel's own entry. It gets its 1 and 5 shares, with no
            // pixel beyond to add 3.
            for (int c = 0; c < 3; ++c)
                entry[std::size_t(e)][std::size_t(c)] = belowPrev[c];
        }
    }
}

TEST_F(QuantizeTest, AUniformAreaOfAMapColourDithersToThatEntry) {
    SetWindows16ColorMap();
    ResetDither();
    // (128, 0, 128) is standard entry 5 exactly, so no error ever builds up and every pixel stays
    // 5.
    std::vector<std::uint8_t> src = Row(std::vector<Rgb>(50, Rgb(128, 0, 128))), out(50);
    for (int y = 0; y < 10; ++y) {
        DitherRgbRow(src.data(), out.data(), 50);
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(out[std::size_t(x)], 5) << x << "," << y;
    }
}

TEST_F(QuantizeTest, WideRowsAreDitheredOverTheirWholeWidth) {
    // Grey 128 on black and white: about every other pixel is white, also
    // far past the first 4000 pixels.
    const int width = 9000;
    // Two colours: black is 0 and white 1, so summing the output counts white pixels.
    SelectColors(2);
    ResetDither();
    std::vector<std::uint8_t> src(std::size_t(width) * 3, 128), out(static_cast<std::size_t>(width));
    long whites[2] = {0, 0};
    for (int y = 0; y < 6; ++y) {
        DitherRgbRow(src.data(), out.data(), width);
        for (int x = 0; x < width; ++x)
            whites[x >= 4000] += out[std::size_t(x)];
    }
    EXPECT_NEAR(double(whites[0]) / (6 * 4000), 0.5, 0.02);
    EXPECT_NEAR(double(whites[1]) / (6 * (width - 4000)), 0.5, 0.02);
}

TEST_F(QuantizeTest, DitheringMapsPlainlyWhenTheQuantizerIsNotRunning) {
    SelectColors(2);
    QuantizerShutdown();
    std::vector<std::uint8_t> src(30, 128), plain(10), dithered(10);
    MapRgbRow(src.data(), plain.data(), 10);
    ResetDither();
    // With the quantizer shut down, dithering maps each pixel to its nearest colour with no error
    // diffusion.
    DitherRgbRow(src.data(), dithered.data(), 10);
    EXPECT_EQ(dithered, plain);
    // 128 is 127 from white and 128 from black, so every pixel becomes entry 1.
    EXPECT_EQ(plain, std::vector<std::uint8_t>(10, 1));
}

TEST_F(QuantizeTest, IndexMapTranslatesInPlace) {
    std::uint8_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = std::uint8_t(255 - i);
    SetIndexMap(map);
    std::uint8_t row[] = {0, 1, 200, 255};
    // Source and target are the same row; 200 becomes 255 - 200 = 55.
    MapIndexRow(row, row, 4);
    EXPECT_EQ(std::vector<int>(row, row + 4), (std::vector<int>{255, 254, 55, 0}));
}

} // namespace

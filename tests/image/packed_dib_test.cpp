// Clipboard bitmaps: what goes out is the picture as it is, and what comes
// in from other programs, of any depth and layout, becomes an 8-bit
// palette or a 24-bit picture with the same colours.
#include "image/packed_dib.h"

#include "picture_util.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using testutil::Picture;
using testutil::Rgb;

// A packed bitmap: header, `table` (4 bytes an entry), optional masks
// after the header, then rows from `row(y)` for y in storage order.
struct Dib {
    // `used` becomes the header's colour count; masks and table are written in that order after
    // the header.
    Dib(int w, int h, int b, std::uint32_t c = 0, std::vector<ColorValue> t = {},
        std::vector<std::uint32_t> m = {}, std::uint32_t used = 0)
        : width(w), height(h), bits(b), compression(c), table(std::move(t)), masks(std::move(m)),
          clrUsed(used) {}
    int width, height, bits;
    std::uint32_t compression;
    std::vector<ColorValue> table;
    std::vector<std::uint32_t> masks;
    std::uint32_t clrUsed;
    // Returns header, masks, table and rows with no file header; `pixel` gives each value by
    // picture co-ordinates whatever the storage order.
    std::vector<std::uint8_t> Build(const std::function<std::uint32_t(int x, int y)>& pixel) const {
        testutil::Bytes b;
        // A negative height marks rows stored top-down, and the row count is its size.
        const int h = height < 0 ? -height : height;
        // Rows round up to whole 32-bit words: 9 pixels at 1 bit take (9 + 31) / 32 * 4 = 4 bytes.
        const std::uint32_t rowBytes = ((std::uint32_t(width) * bits + 31) / 32) * 4;
        // A header size of 40, then the width, the height as given with its sign, one plane and
        // the bit depth.
        b.u32(40).u32(std::uint32_t(width)).u32(std::uint32_t(height)).u16(1).u16(unsigned(bits));
        // The image size is rowBytes times the row count; clrUsed is written as given, even 0.
        b.u32(compression).u32(rowBytes * std::uint32_t(h)).u32(0).u32(0).u32(clrUsed).u32(0);
        for (std::uint32_t m : masks)
            b.u32(m);
        // Entries are written blue, green, red, then a zero byte.
        for (ColorValue c : table)
            b.u8(BlueOf(c)).u8(GreenOf(c)).u8(RedOf(c)).u8(0);
        for (int s = 0; s < h; ++s) {
            // Bottom-up storage writes the last picture row first.
            const int y = height < 0 ? s : h - 1 - s; // picture row of this stored row
            std::vector<std::uint8_t> row(rowBytes, 0);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t v = pixel(x, y);
                // Pixels under 8 bits fill each byte from its high bits: at 4 bits x = 0 shifts by
                // 4 and x = 1 by 0; at 1 bit x = 0 shifts by 7.
                if (bits < 8)
                    row[std::size_t(x * bits / 8)] |=
                        std::uint8_t(v << (8 - bits * (x % (8 / bits) + 1)));
                else
                    for (int k = 0; k < bits / 8; ++k)
                        row[std::size_t(x * bits / 8 + k)] = std::uint8_t(v >> (8 * k));
            }
            b.data.insert(b.data.end(), row.begin(), row.end());
        }
        return b.data;
    }
};

// `dib` as a BMP file: a file header whose pixel offset lies `gap` bytes of
// 0xA5 past the header and table.
std::vector<std::uint8_t> AsFile(const Dib& dib, const std::vector<std::uint8_t>& packed,
                                 std::size_t gap = 0) {
    // Where the rows start in the packed bitmap: 40 header bytes plus 4 for each mask and each
    // table entry.
    const std::size_t rowsAt = 40 + 4 * (dib.masks.size() + dib.table.size());
    testutil::Bytes b;
    // The file's total size counts the 14-byte file header, the gap and the packed bitmap.
    b.str("BM").u32(std::uint32_t(14 + packed.size() + gap)).u32(0);
    // The pixel offset is counted from the file's start and lies past the gap.
    b.u32(std::uint32_t(14 + rowsAt + gap));
    // The gap is put between the table and the rows, so the rows are found only through the
    // offset.
    b.data.insert(b.data.end(), packed.begin(), packed.begin() + std::ptrdiff_t(rowsAt));
    b.fill(gap, 0xA5);
    b.data.insert(b.data.end(), packed.begin() + std::ptrdiff_t(rowsAt), packed.end());
    return b.data;
}

Picture Expected(int w, int h, const std::function<Rgb(int x, int y)>& colour) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = colour(x, y);
    return p;
}

TEST(PackedDib, EveryDepthBecomesAPaletteOrATrueColourPicture) {
    const std::vector<ColorValue> four = {MakeColor(10, 20, 30), MakeColor(200, 0, 0),
                                          MakeColor(0, 200, 0), MakeColor(0, 0, 200)};
    // The expected colour of table entry i, for the palette cases.
    const auto fourRgb = [&](int i) { return Rgb{RedOf(four[i]), GreenOf(four[i]), BlueOf(four[i])}; };
    struct Case {
        const char* name;
        Dib dib;
        std::function<std::uint32_t(int, int)> pixel;
        std::function<Rgb(int, int)> colour;
        bool trueColor;
    } cases[] = {
        {"1 bit", {9, 3, 1, 0, {four[0], four[1]}},
         [](int x, int y) { return std::uint32_t((x + y) & 1); },
         [&](int x, int y) { return fourRgb((x + y) & 1); }, false},
        {"4 bits, 4 used", {5, 4, 4, 0, four, {}, 4},
         [](int x, int y) { return std::uint32_t((x + 2 * y) % 4); },
         [&](int x, int y) { return fourRgb((x + 2 * y) % 4); }, false},
        {"8 bits top-down", {3, -2, 8, 0, four, {}, 4},
         [](int x, int y) { return std::uint32_t(x + y); },
         [&](int x, int y) { return fourRgb(x + y); }, false},
        {"24 bits", {5, 3, 24},
         [](int x, int y) { return std::uint32_t(MakeColor(x * 50, y * 80, 7)); },
         [](int x, int y) { return Rgb{x * 50, y * 80, 7}; }, true},
        {"16 bits 5-5-5", {4, 2, 16},
         [](int x, int y) { return std::uint32_t((31u << 10) * (x & 1) | (std::uint32_t(y) * 31) << 5 | 16); },
         [](int x, int y) { return Rgb{(x & 1) * 255, y * 255, 132}; }, true},
        {"16 bits 5-6-5 fields", {4, 2, 16, 3, {}, {0xF800, 0x07E0, 0x001F}},
         [](int x, int) { return std::uint32_t(x == 0 ? 0xF800 : x == 1 ? 0x07E0 : x == 2 ? 0x001F : 0); },
         [](int x, int) { return x == 0 ? Rgb{255, 0, 0} : x == 1 ? Rgb{0, 255, 0} : x == 2 ? Rgb{0, 0, 255} : Rgb{}; }, true},
        {"32 bits", {3, 3, 32},
         [](int x, int y) { return 0xFF000000u | MakeColor(x * 90, y * 90, 1); },
         [](int x, int y) { return Rgb{x * 90, y * 90, 1}; }, true},
        {"32 bits fields", {2, 1, 32, 3, {}, {0xFF, 0xFF00, 0xFF0000}},
         [](int x, int) { return x ? 0x00332211u : 0x00000080u; },
         [](int x, int) { return x ? Rgb{0x11, 0x22, 0x33} : Rgb{0x80, 0, 0}; }, true},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = c.dib.Build(c.pixel);
        DIBImage image;
        ASSERT_TRUE(ReadPackedDib(image, bytes.data(), bytes.size())) << c.name;
        EXPECT_EQ(image.IsTrueColor(), c.trueColor) << c.name;
        // The top-down case has a negative height, so the expected picture uses its size.
        const int h = c.dib.height < 0 ? -c.dib.height : c.dib.height;
        EXPECT_TRUE(testutil::SamePicture(Expected(c.dib.width, h, c.colour),
                                          testutil::ColoursOf(image)))
            << c.name;
    }
}

TEST(PackedDib, WhatGoesOutComesBackTheSameAlsoBehindAFileHeader) {
    for (bool trueColor : {false, true}) {
        DIBImage image;
        // Three entries, so the palette picture is written with a 12-byte table.
        const RgbQuad table[3] = {{1, 2, 3, 0}, {40, 50, 60, 0}, {255, 0, 128, 0}};
        ASSERT_TRUE(image.Create(7, 5, trueColor, table, 3, 0));
        {
            DibLock lock(image);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x) {
                    std::uint8_t* p = image.RowPtr(y);
                    if (trueColor)
                        p[3 * x] = std::uint8_t(x), p[3 * x + 1] = std::uint8_t(y), p[3 * x + 2] = 9;
                    else
                        p[x] = std::uint8_t((x * y) % 3);
                }
        }
        std::vector<std::uint8_t> packed = CreatePackedDib(image);
        // Header, exactly the colours used, the rows.
        EXPECT_EQ(packed.size(), 40u + (trueColor ? 0u : 12u) + image.GetBitsSize());
        DIBImage back;
        ASSERT_TRUE(ReadPackedDib(back, packed.data(), packed.size()));
        EXPECT_EQ(back.GetNumColors(), image.GetNumColors());
        EXPECT_TRUE(testutil::SamePicture(testutil::ColoursOf(image), testutil::ColoursOf(back)));

        // A 14-byte file header in front of the same bytes, whose pixel offset points just past
        // the header and table.
        testutil::Bytes file;
        file.str("BM").u32(std::uint32_t(14 + packed.size())).u32(0);
        file.u32(14 + 40 + (trueColor ? 0 : 12));
        file.data.insert(file.data.end(), packed.begin(), packed.end());
        DIBImage fromFile;
        ASSERT_TRUE(ReadPackedDib(fromFile, file.data.data(), file.data.size()));
        EXPECT_TRUE(testutil::SamePicture(testutil::ColoursOf(image), testutil::ColoursOf(fromFile)));
    }
}

// Behind a file header the rows are taken from its pixel offset, wherever
// it puts them.
TEST(PackedDib, FileRowsLieAtThePixelOffset) {
    const std::vector<ColorValue> table = {MakeColor(0, 0, 0), MakeColor(250, 10, 10),
                                           MakeColor(10, 250, 10), MakeColor(10, 10, 250)};
    const auto entry = [&](int i) { return Rgb{RedOf(table[i]), GreenOf(table[i]), BlueOf(table[i])}; };
    // Indexes 0 to 3 repeat across and shift by 3 each row, so a misplaced row shows.
    const auto index = [](int x, int y) { return (x + 3 * y) % 4; };
    struct Case {
        const char* name;
        Dib dib;
        std::function<std::uint32_t(int, int)> pixel;
        std::function<Rgb(int, int)> colour;
    } cases[] = {
        {"4 bits", {7, 3, 4, 0, table, {}, 4},
         [&](int x, int y) { return std::uint32_t(index(x, y)); },
         [&](int x, int y) { return entry(index(x, y)); }},
        {"8 bits", {5, 4, 8, 0, table, {}, 4},
         [&](int x, int y) { return std::uint32_t(index(x, y)); },
         [&](int x, int y) { return entry(index(x, y)); }},
        {"24 bits", {5, 3, 24},
         [](int x, int y) { return std::uint32_t(MakeColor(x * 50, y * 80, 7)); },
         [](int x, int y) { return Rgb{x * 50, y * 80, 7}; }},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> packed = c.dib.Build(c.pixel);
        // No gap, an odd gap, and a gap longer than some of the rows.
        for (std::size_t gap : {std::size_t(0), std::size_t(3), std::size_t(84)}) {
            SCOPED_TRACE(std::string(c.name) + ", gap " + std::to_string(gap));
            std::vector<std::uint8_t> file = AsFile(c.dib, packed, gap);
            DIBImage image;
            ASSERT_TRUE(ReadPackedDib(image, file.data(), file.size()));
            EXPECT_TRUE(testutil::SamePicture(Expected(c.dib.width, c.dib.height, c.colour),
                                              testutil::ColoursOf(image)));
            // An offset leaving too few bytes for the rows is refused.
            const std::uint32_t offset = std::uint32_t(file.size() - packed.size() + 40 +
                                                       4 * c.dib.table.size() + 1);
            // An offset just one byte too far, and one far past the end.
            for (std::uint32_t bad : {offset, 0xFFFFFFF0u}) {
                for (int i = 0; i < 4; ++i)
                    file[10 + std::size_t(i)] = std::uint8_t(bad >> (8 * i));
                EXPECT_FALSE(ReadPackedDib(image, file.data(), file.size())) << bad;
            }
        }
    }
}

TEST(PackedDib, DamagedBitmapsAreRefusedAndLeaveThePicture) {
    // A valid 4 by 4, 8-bit bitmap with two entries; each case below spoils one part of it.
    const Dib good{4, 4, 8, 0, {MakeColor(1, 1, 1), MakeColor(2, 2, 2)}, {}, 2};
    const auto pixel = [](int x, int) { return std::uint32_t(x & 1); };
    const std::vector<std::uint8_t> base = good.Build(pixel);
    // A copy of `base` with the 32-bit field at byte `at` set to v, low byte first.
    auto with = [&](std::size_t at, std::uint32_t v) {
        std::vector<std::uint8_t> b = base;
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
        return b;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"short header", std::vector<std::uint8_t>(base.begin(), base.begin() + 30)},
        {"rows cut short", std::vector<std::uint8_t>(base.begin(), base.end() - 1)},
        {"header size 12", with(0, 12)},
        {"header longer than the data", with(0, 100000)},
        {"zero width", with(4, 0)},
        {"negative width", with(4, 0xFFFFFFFF)},
        {"zero height", with(8, 0)},
        {"huge height", with(8, 0x7FFFFFFF)},
        {"most negative height", with(8, 0x80000000)},
        {"run-length coded", with(16, 1)},
        {"2 bits", with(12, 0x00020001)},
        {"clrUsed past the data", with(32, 0x40000000)},
    };
    for (const Case& c : cases) {
        DIBImage image;
        // Each damaged bitmap is read into a 2 by 2 picture, which must keep its width when the
        // read fails.
        ASSERT_TRUE(image.Create(2, 2, true, nullptr, 0, 0));
        EXPECT_FALSE(ReadPackedDib(image, c.bytes.data(), c.bytes.size())) << c.name;
        EXPECT_EQ(image.Width(), 2) << c.name << ": the picture stays";
    }
    // A 16-bit bitmap with a colour table of its own skips the table.
    Dib withTable{2, 1, 16, 0, {MakeColor(9, 9, 9)}, {}, 1};
    // 0x7C00 sets all five red bits, so red reads as 255 once the one-entry table has been passed
    // over.
    auto bytes = withTable.Build([](int, int) { return 0x7C00u; });
    DIBImage image;
    ASSERT_TRUE(ReadPackedDib(image, bytes.data(), bytes.size()));
    EXPECT_EQ(image.GetPixelColor(1, 0), MakeColor(255, 0, 0));
}

} // namespace

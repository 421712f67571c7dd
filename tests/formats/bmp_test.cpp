/*
 * Tests the bitmap reader and writer through the format dispatch calls LoadImageFile,
 * SaveImageFile, ProbeImageFile and LoadPreviewImage, and through ReadBmp directly. MakeBmp,
 * MakeFieldBmp and MakeRleBmp build each fixture byte by byte in memory. The FormatTest fixture's
 * Write puts it in a scratch directory, and the test loads it. Expected pixels come from the same
 * generators that filled the file (PixelValue, FieldPixel, Entry), so no stored reference pictures
 * are needed. Failure cases check the exact message-box text in boxes and that no pixel block or
 * open file remains. Some tests first set reader options, post a cancel, or compare against
 * ImageMagick when /usr/bin/convert exists.
 */
#include "services/longop.h"
#include "formats/formats.h"
#include "format_test.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <set>

using namespace testutil;

namespace {

// One fixture for MakeBmp; the defaults give an 8-bit 5 x 3 picture with a 40-byte Windows header
// and a full table.
struct BmpSpec {
    int bits = 8;
    int width = 5;
    int height = 3;
    std::uint32_t colorsUsed = 0; // as written in the header (Windows)
    int tableEntries = -1;        // entries actually written; -1: by bits/colorsUsed
    bool os2 = false;
    // Written only into the Windows layout; the 12-byte OS/2 header has no compression field, so
    // MakeBmp drops it there.
    std::uint32_t compression = 0;
    std::uint32_t headerSize = 0; // 0: 40 or 12
    // Shifts every value PixelValue returns, so two fixtures of the same size can carry different
    // pixels.
    int pixelSeed = 1;
    bool topDown = false; // a negative height, the top row first
    int gap = 0;          // bytes between the colour table and the pixels
};

// The colour of table entry i in the fixtures.
RgbQuad Entry(int i) { return {std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3), 0}; }

// The value of pixel (x, y) (y = 0 the top row) in the fixtures.
int PixelValue(const BmpSpec& s, int x, int y) {
    // The value wraps at the number of colours the depth can index: 2, 16 or 256, and 256 for 24
    // bits so the value fits a byte. Example: x = 2, y = 1, seed 1 at 4 bits gives (6 + 5 + 1) %
    // 16 = 12.
    int colors = s.bits == 24 ? 256 : (1 << s.bits);
    return (x * 3 + y * 5 + s.pixelSeed) % colors;
}

// Builds a complete file: the 14-byte file header, the info header, the colour table, an optional
// gap, then the rows. Rows go bottom-up unless topDown is set, and each is padded to RowBytes.
std::vector<std::uint8_t> MakeBmp(const BmpSpec& s) {
    // A nonzero headerSize overrides the layout default, which is how the 52- to 124-byte and
    // deliberately odd headers are made.
    std::uint32_t headerSize = s.headerSize ? s.headerSize : (s.os2 ? 12 : 40);
    int entries = s.tableEntries;
    // With no explicit count, 24 bits gets no table, a Windows file with colorsUsed set gets that
    // many entries, and otherwise the table holds 2^bits entries. OS/2 ignores colorsUsed, so
    // 8-bit OS/2 always writes 256.
    if (entries < 0)
        entries = s.bits == 24 ? 0 : (s.colorsUsed && !s.os2 ? int(s.colorsUsed) : 1 << s.bits);
    // OS/2 entries are blue, green, red; Windows entries add a fourth, reserved byte.
    std::uint32_t tableBytes = std::uint32_t(entries) * (s.os2 ? 3 : 4);
    std::uint32_t rowBytes = RowBytes(s.width, s.bits);
    // The pixel offset stored in the file header. Example: default 8 bits, Windows, no gap gives
    // 14 + 40 + 256 * 4 = 1078.
    std::uint32_t offset = 14 + headerSize + tableBytes + std::uint32_t(s.gap);
    // A negative stored height marks top-down rows; the row count itself always uses the absolute
    // value.
    const int fileHeight = s.topDown ? -s.height : s.height;
    Bytes b;
    // Magic, total file size, two reserved 16-bit words, pixel offset, all little-endian.
    b.str("BM").u32(offset + rowBytes * std::uint32_t(std::abs(s.height))).u16(0).u16(0).u32(offset);
    if (headerSize == 12) {
        // The OS/2 header stores width and height as 16 bits, so a top-down height is written as
        // the low 16 bits of the negative value.
        b.u32(12).u16(std::uint16_t(s.width)).u16(std::uint16_t(fileHeight)).u16(1).u16(std::uint16_t(s.bits));
    } else {
        // Width, signed height and one plane; the remaining fields follow on the next line.
        b.u32(headerSize).u32(std::uint32_t(s.width)).u32(std::uint32_t(fileHeight)).u16(1);
        // After the compression word come image size and the two resolutions, all left zero.
        b.u16(std::uint16_t(s.bits)).u32(s.compression).u32(0).u32(0).u32(0);
        // colorsUsed goes into both the colours-used and the colours-important field.
        b.u32(s.colorsUsed).u32(s.colorsUsed);
        // Pads the header out to its stated size, so longer headers carry filler where their extra
        // fields would be.
        b.fill(headerSize - 40);
    }
    // Entries come from Entry(i), the same colours the tests expect back from the reader.
    for (int i = 0; i < entries; ++i) {
        RgbQuad e = Entry(i);
        b.u8(e.blue).u8(e.green).u8(e.red);
        if (!s.os2)
            b.u8(0);
    }
    // The gap is filled with 0xA5, so a reader that takes pixels right after the table, not at the
    // stated offset, gets wrong values.
    b.fill(std::size_t(s.gap), 0xA5);
    for (int row = 0; row < std::abs(s.height); ++row) {
        // Maps a file row to the picture row y, 0 at the top. Example: bottom-up with height 3,
        // file row 0 is y = 2.
        int y = s.topDown ? row : std::abs(s.height) - 1 - row;
        // Starts from zeros so the row padding and unused low bits of the last byte stay zero
        // while pixels are ORed in.
        std::vector<std::uint8_t> bytes(rowBytes, 0);
        for (int x = 0; x < s.width; ++x) {
            int v = PixelValue(s, x, y);
            switch (s.bits) {
            case 1:
                // 1 bit packs the leftmost pixel into the high bit. Example: x = 9 goes to byte 1,
                // shifted left by 6.
                bytes[std::size_t(x / 8)] |= std::uint8_t(v << (7 - x % 8));
                break;
            case 4:
                // 4 bits put an even x into the high nibble and an odd x into the low one.
                bytes[std::size_t(x / 2)] |= std::uint8_t(v << (x % 2 ? 0 : 4));
                break;
            case 8:
                bytes[std::size_t(x)] = std::uint8_t(v);
                break;
            default:
                // 24-bit pixels are stored blue, green, red: blue v, green 255 - v, red v / 2.
                // ExpectPixels rebuilds the same colour.
                bytes[std::size_t(3 * x)] = std::uint8_t(v);
                bytes[std::size_t(3 * x + 1)] = std::uint8_t(255 - v);
                bytes[std::size_t(3 * x + 2)] = std::uint8_t(v / 2);
            }
        }
        b.data.insert(b.data.end(), bytes.begin(), bytes.end());
    }
    return b.data;
}

// Shared fixture for the bitmap tests; BmpCancelTest derives from it for the cancel cases.
class BmpTest : public FormatTest {
protected:
    // Compares every pixel against the generator. Height is checked against the positive spec
    // height, so top-down files must load with row 0 at the top. Palette depths compare indexes,
    // 24 bits compares colours, and the first mismatch stops the check with its coordinates.
    void ExpectPixels(DIBImage& image, const BmpSpec& s) {
        ASSERT_EQ(image.Width(), s.width);
        ASSERT_EQ(image.Height(), s.height);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                int v = PixelValue(s, x, y);
                if (s.bits == 24) {
                    ASSERT_EQ(image.GetPixelColor(x, y), MakeColor(v / 2, 255 - v, v)) << x << "," << y;
                } else {
                    ASSERT_EQ(image.GetPixelIndex(x, y), v) << x << "," << y;
                }
            }
    }
};

// Loads every supported palette depth and 24 bits in both layouts, checking type, colour count,
// table entries and pixels.
TEST_F(BmpTest, ReadsEveryDepthOfBothLayouts) {
    struct Case {
        int bits;
        bool os2;
        std::uint32_t colorsUsed;
        // The expected count is colorsUsed when a Windows file sets it, otherwise 2^bits, and 0
        // for 24 bits.
        int expectColors;
        int expectType;
    } cases[] = {
        {1, false, 0, 2, FT_WINDOWS_BMP},   {4, false, 0, 16, FT_WINDOWS_BMP},
        {4, false, 11, 11, FT_WINDOWS_BMP}, {8, false, 0, 256, FT_WINDOWS_BMP},
        {8, false, 200, 200, FT_WINDOWS_BMP}, {24, false, 0, 0, FT_WINDOWS_BMP},
        {1, true, 0, 2, FT_OS2_BMP},        {4, true, 0, 16, FT_OS2_BMP},
        {8, true, 0, 256, FT_OS2_BMP},      {24, true, 0, 0, FT_OS2_BMP},
    };
    for (auto c : cases) {
        // Tags any failure with the depth and layout, since all cases share one loop.
        SCOPED_TRACE(testing::Message() << c.bits << (c.os2 ? " os2" : " windows"));
        BmpSpec s;
        s.bits = c.bits;
        s.os2 = c.os2;
        s.colorsUsed = c.colorsUsed;
        s.width = 37; // odd widths exercise the padding and the last partial byte
        s.height = 4;
        std::string path = Write("in.bmp", MakeBmp(s));
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, path.c_str()));
        EXPECT_TRUE(image.HasImage());
        EXPECT_EQ(image.GetFileType(), c.expectType);
        EXPECT_EQ(image.GetNumColors(), c.expectColors);
        EXPECT_EQ(image.SourceWidth(), 37);
        if (c.bits != 24) {
            for (int i = 0; i < c.expectColors; ++i) {
                // The table pointer is read only between Lock and Unlock, so each entry is fetched
                // inside its own pair.
                ASSERT_TRUE(image.Lock());
                RgbQuad e = image.ColorTablePtr()[i];
                image.Unlock();
                RgbQuad want = Entry(i);
                // Only red, green and blue are compared; the reserved byte is left out by building
                // both sides with MakeColor.
                EXPECT_EQ(MakeColor(e.red, e.green, e.blue), MakeColor(want.red, want.green, want.blue)) << i;
            }
        }
        ExpectPixels(image, s);
    }
    // A good load must not pop up any message box.
    EXPECT_TRUE(boxes.shown().empty());
}

// Later headers, top-down rows, pixels after a gap, long colour tables.
TEST_F(BmpTest, ReadsLaterHeadersTopDownRowsGapsAndLongTables) {
    // Every case here is 29 x 5; an odd width means 8-bit and 24-bit rows need padding.
    auto spec = [](int bits, std::uint32_t headerSize, bool topDown, int gap) {
        BmpSpec s;
        s.bits = bits;
        s.headerSize = headerSize;
        s.topDown = topDown;
        s.gap = gap;
        s.width = 29;
        s.height = 5;
        return s;
    };
    // An 8-bit Windows file whose colorsUsed of 300 makes MakeBmp write 300 entries. The expected
    // count of 256 means the reader keeps at most 256 yet still finds the pixels past all 300.
    BmpSpec longTable = spec(8, 40, false, 0);
    longTable.colorsUsed = 300;
    // headerSize 0 with os2 gives the 12-byte header, so this case mixes OS/2 entries, top-down
    // rows and a 6-byte gap.
    BmpSpec os2Gap = spec(4, 0, true, 6);
    os2Gap.os2 = true;
    struct Case {
        const char* name;
        BmpSpec spec;
        int expectColors;
    } cases[] = {
        {"24 bits, pixels after a gap", spec(24, 40, false, 20), 0},
        {"8 bits, pixels after a gap", spec(8, 40, false, 3), 256},
        {"1 bit, pixels after a gap", spec(1, 40, false, 8), 2},
        {"OS/2 4 bits top-down, after a gap", os2Gap, 16},
        {"52-byte header", spec(8, 52, false, 0), 256},
        {"56-byte header", spec(24, 56, false, 0), 0},
        {"64-byte header", spec(4, 64, false, 0), 16},
        {"108-byte header", spec(24, 108, false, 0), 0},
        {"124-byte header", spec(8, 124, false, 0), 256},
        {"124-byte header, 1 bit top-down", spec(1, 124, true, 0), 2},
        {"top-down 4 bits", spec(4, 40, true, 0), 16},
        {"top-down 8 bits", spec(8, 40, true, 0), 256},
        {"top-down 24 bits", spec(24, 40, true, 0), 0},
        {"300 colours", longTable, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("in.bmp", MakeBmp(c.spec));
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, path.c_str()));
        EXPECT_EQ(image.GetNumColors(), c.expectColors);
        EXPECT_EQ(image.GetFileType(), c.spec.os2 ? FT_OS2_BMP : FT_WINDOWS_BMP);
        if (c.expectColors > 0) {
            // Sized for the largest table any case expects.
            RgbQuad table[256];
            image.CopyColorTableTo(table);
            for (int i = 0; i < c.expectColors; ++i) {
                RgbQuad want = Entry(i);
                ASSERT_EQ(MakeColor(table[i].red, table[i].green, table[i].blue),
                          MakeColor(want.red, want.green, want.blue)) << i;
            }
        }
        ExpectPixels(image, c.spec);
        int w = 0, h = 0;
        // The probe reports FT_WINDOWS_BMP even for the OS/2 layout, and a positive height for
        // top-down files.
        EXPECT_EQ(ProbeImageFile(image, path.c_str(), w, h), FT_WINDOWS_BMP);
        EXPECT_EQ(w, c.spec.width);
        EXPECT_EQ(h, c.spec.height);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// A quantizing read goes to the stated pixel offset in both passes.
TEST_F(BmpTest, QuantizingReadStartsAtThePixelOffset) {
    // With quantizing on, the 24-bit read is reduced to a palette. The 12-byte gap checks that
    // both passes seek to the stated offset.
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::NColorsCreatePal, 256);
    BmpSpec s;
    s.bits = 24;
    s.width = 8; // fewer than 256 colours: the palette holds them all
    s.height = 6;
    s.gap = 12;
    for (bool topDown : {false, true}) {
        s.topDown = topDown;
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, Write("q.bmp", MakeBmp(s)).c_str()));
        // Quantizing must have produced a palette picture, otherwise the table lookups below would
        // mean nothing.
        ASSERT_FALSE(image.IsTrueColor());
        RgbQuad table[256];
        image.CopyColorTableTo(table);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                int v = PixelValue(s, x, y);
                RgbQuad e = table[image.GetPixelIndex(x, y)];
                // The quantizer keeps 5 bits of each channel exact.
                ASSERT_EQ(e.blue >> 3, v >> 3) << x << "," << y;
                ASSERT_EQ(e.green >> 3, (255 - v) >> 3) << x << "," << y;
                ASSERT_EQ(e.red >> 3, (v / 2) >> 3) << x << "," << y;
            }
    }
}

// Loads, saves and reloads each case, checking that the writer picks the export depth from the
// colour count and keeps the source layout.
TEST_F(BmpTest, RoundTripsKeepPixelsAndChooseTheExportDepth) {
    struct Case {
        int bits;
        std::uint32_t colorsUsed;
        bool os2;
        // The bit count expected in the saved header: 1 for two colours, 4 for sixteen, 8 for up
        // to 256, 24 for true colour.
        int exportBits;
    } cases[] = {
        {8, 2, false, 1}, {8, 16, false, 4}, {8, 200, false, 8}, {24, 0, false, 24},
        {4, 0, true, 4},  {1, 0, true, 1},   {8, 0, true, 8},    {24, 0, true, 24},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "/" << c.colorsUsed << (c.os2 ? " os2" : ""));
        BmpSpec s;
        s.bits = c.bits;
        s.colorsUsed = c.colorsUsed;
        s.os2 = c.os2;
        s.width = 13;
        s.height = 6;
        // Values must stay inside the table when it has fewer entries.
        if (c.colorsUsed == 2 || c.colorsUsed == 16) {
            // PixelValue wraps at 2^bits, so dropping to 1 or 4 bits keeps every value below the
            // 2- or 16-entry table written here.
            s.tableEntries = int(c.colorsUsed);
            s.bits = c.colorsUsed == 2 ? 1 : 4;
        }
        std::string in = Write("in.bmp", MakeBmp(s));
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, in.c_str()));
        std::string out = dir.File("out.bmp");
        ASSERT_TRUE(SaveImageFile(image, out.c_str()));
        auto bytes = testutil::ReadFile(out);
        ASSERT_GE(bytes.size(), 30u);
        // Little-endian file-size field at bytes 2 to 5. The top byte is widened to 32 bits first
        // so the shift by 24 cannot overflow an int.
        std::uint32_t sizeField = bytes[2] | bytes[3] << 8 | bytes[4] << 16 | std::uint32_t(bytes[5]) << 24;
        EXPECT_EQ(sizeField, bytes.size());
        // The header size sits at offset 14; 12 and 40 both fit in its low byte.
        int headerSize = bytes[14];
        EXPECT_EQ(headerSize, c.os2 ? 12 : 40);
        // The bit count is at 14 + 4 + 2 + 2 + 2 = 24 in the OS/2 header and at 14 + 4 + 4 + 4 + 2
        // = 28 in the Windows one.
        int bitsField = c.os2 ? bytes[24] : bytes[28];
        EXPECT_EQ(bitsField, c.exportBits);
        if (c.os2 && c.exportBits == 4) {
            // An OS/2 4-bit save is exactly the headers, 16 three-byte entries (48 bytes) and six
            // padded rows, with nothing trailing.
            EXPECT_EQ(bytes.size(), 14u + 12 + 48 + RowBytes(13, 4) * 6);
        }

        DIBImage again;
        ASSERT_TRUE(LoadImageFile(again, out.c_str()));
        EXPECT_EQ(again.GetFileType(), c.os2 ? FT_OS2_BMP : FT_WINDOWS_BMP);
        // The reloaded count must match the first load, so the writer neither grows nor trims the
        // table.
        EXPECT_EQ(again.GetNumColors(), image.GetNumColors());
        ExpectPixels(again, s);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// Each damaged file must fail with one exact message, leave no picture or block, and close its
// file.
TEST_F(BmpTest, DamagedFilesGetTheirMessageAndNoPicture) {
    // A 40 x 30, 8-bit Windows file that loads cleanly; every damaged case starts from it.
    auto valid = [] {
        BmpSpec s;
        s.width = 40;
        s.height = 30;
        return s;
    };
    // Overwrites a little-endian field of `bytes` bytes at a file offset. The tests use 10 (pixel
    // offset), 18 (width), 22 (height) and 28 (bit count).
    auto withField = [&](std::size_t offset, std::uint32_t value, int bytes = 4) {
        auto data = MakeBmp(valid());
        for (int i = 0; i < bytes; ++i)
            data[offset + std::size_t(i)] = std::uint8_t(value >> (8 * i));
        return data;
    };
    // Truncates the valid file to a length.
    auto cut = [&](std::size_t length) {
        auto data = MakeBmp(valid());
        data.resize(length);
        return data;
    };
    BmpSpec jpegInside = valid();
    // Compression 4 in a 40-byte header must be refused as compressed.
    jpegInside.compression = 4;
    BmpSpec odd = valid();
    // 48 is not a header size the reader accepts, so the file is refused as not a bitmap.
    odd.headerSize = 48;
    BmpSpec rleOf4 = valid();
    rleOf4.compression = 1; // RLE8 with 8 bits only
    rleOf4.bits = 4;
    BmpSpec os2Huffman = valid();
    // Compression 3 in a 64-byte header must be refused as compressed, while in the 56-byte 24-bit
    // case below it gives the depth message.
    os2Huffman.headerSize = 64;
    os2Huffman.compression = 3;
    BmpSpec fieldsOf24 = valid();
    fieldsOf24.bits = 24;
    fieldsOf24.compression = 3;
    fieldsOf24.headerSize = 56;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        const char* message; // printf format with the path
    } cases[] = {
        {"only the magic", cut(10), "Short file: %s"},
        {"cut in the info header", cut(40), "Short file: %s"},
        {"cut in the colour table", cut(14 + 40 + 100), "Short file: %s"},
        {"cut in the pixels", cut(MakeBmp(valid()).size() - 7), "Short file: %s"},
        {"JPEG inside", MakeBmp(jpegInside), "Compressed Bitmap files are not supported:\n\n%s"},
        {"OS/2 Huffman", MakeBmp(os2Huffman), "Compressed Bitmap files are not supported:\n\n%s"},
        {"48-byte header", MakeBmp(odd), "Not a MS Windows or OS/2 Bitmap file:\n\n%s"},
        {"RLE8 of 4 bits", MakeBmp(rleOf4), "Not a MS Windows or OS/2 Bitmap file:\n\n%s"},
        {"2 bits", withField(28, 2, 2), "Only 24, 8, 4, or 1 bit bitmaps are supported:\n\n%s"},
        {"colour masks on 24 bits", MakeBmp(fieldsOf24),
         "Only 24, 8, 4, or 1 bit bitmaps are supported:\n\n%s"},
        {"no rows", withField(22, 0), "Not a MS Windows or OS/2 Bitmap file:\n\n%s"},
        {"no columns", withField(18, 0), "Not a MS Windows or OS/2 Bitmap file:\n\n%s"},
        {"height -2^31", withField(22, 0x80000000u), "Not a MS Windows or OS/2 Bitmap file:\n\n%s"},
        {"top-down cut", [&] {
             // Height -30 marks top-down; dropping the last byte must still be caught as a short
             // file.
             auto d = withField(22, std::uint32_t(-30));
             d.resize(d.size() - 1);
             return d;
         }(), "Short file: %s"},
        {"65535 x 65535 claimed", [&] {
             // Claims 65535 x 65535 in a file sized for 40 x 30; the expected message is a short
             // file.
             auto d = withField(18, 65535);
             for (int i = 0; i < 4; ++i)
                 d[22 + std::size_t(i)] = std::uint8_t(65535u >> (8 * i));
             return d;
         }(), "Short file: %s"},
        {"pixel offset past the end", withField(10, 0x7FFFFFF0), "Short file: %s"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("bad.bmp", c.data);
        // Clears earlier boxes so texts() holds only this case's message.
        platform::Console().boxes.clear();
        DIBImage& image = CurrentImage();
        EXPECT_FALSE(LoadImageFile(image, path.c_str()));
        EXPECT_FALSE(image.HasImage());
        // No pixel block may be left over after a failed load.
        EXPECT_FALSE(bool(image.Block()));
        ASSERT_EQ(boxes.texts(), std::vector<std::string>{MessageFor(c.message, path)});
        // The reader must have closed and cleared its file handle on every failure path.
        EXPECT_EQ(image.fileHandle, nullptr);
    }
}

TEST_F(BmpTest, ReaderRefusesANonBitmapAndDispatchRefusesUnknownFiles) {
    // Sixteen bytes with the wrong magic; ReadBmp is called directly with fileName set, bypassing
    // type dispatch.
    std::string path = Write("x.bmp", {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    DIBImage image;
    image.fileName = path.c_str();
    EXPECT_FALSE(ReadBmp(image));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{MessageFor("Not a BITMAP file:\n\n%s", path)});

    platform::Console().boxes.clear();
    std::string empty = Write("empty.bmp", {});
    // An empty file matches no format, so dispatch refuses it and records FT_NONE.
    EXPECT_FALSE(LoadImageFile(image, empty.c_str()));
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{MessageFor("File type is not supported:\n\n%s", empty)});
    EXPECT_EQ(image.GetFileType(), FT_NONE);

    platform::Console().boxes.clear();
    std::string missing = dir.File("missing.bmp");
    // A missing file fails before any format check and records FT_CANNOT_OPEN.
    EXPECT_FALSE(LoadImageFile(image, missing.c_str()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{MessageFor("Cannot open:\n\n%s", missing)});
    EXPECT_EQ(image.GetFileType(), FT_CANNOT_OPEN);
}

// ---- Colour masks, 16 and 32 bits ---------------------------------------------

struct FieldFile {
    // Describes one 16- or 32-bit fixture for MakeFieldBmp; name only labels the trace.
    const char* name;
    int bits;
    std::uint32_t headerSize;
    std::uint32_t compression;       // 0, 3 or 6
    std::uint32_t masks[4];          // red, green, blue, alpha as the pixels use them
    bool masksInFile = true;         // false: plain 16 or 32 bits, the header's masks junk
    // Writes a negative height so rows run top first.
    bool topDown = false;
};

// The field of `mask` in pixel value v, scaled to 8 bits with rounding.
int Scaled(std::uint32_t mask, std::uint32_t v) {
    // An empty mask, such as the missing blue of one case, scales to 0.
    if (mask == 0)
        return 0;
    int shift = std::countr_zero(mask);
    // max is 2^n - 1 for an n-bit field, found from the highest set bit of the shifted mask. 64
    // bits keep a full 32-bit mask from overflowing.
    std::uint64_t max = (std::uint64_t(1) << (32 - std::countl_zero(mask >> shift))) - 1;
    std::uint64_t field = (v & mask) >> shift;
    // Rounds to the nearest 8-bit value. Example: mask 0x1F, v = 16 gives (16 * 255 + 15) / 31 =
    // 4095 / 31 = 132.
    return int((field * 255 + max / 2) / max);
}

// The pixel value at (x, y): every field takes values over its whole range,
// the bits outside the fields are set.
std::uint32_t FieldPixel(const FieldFile& f, int x, int y) {
    // used collects the bits of all four masks, so the bits outside every field can be filled
    // afterwards.
    std::uint32_t v = 0, used = 0;
    for (int c = 0; c < 4; ++c) {
        std::uint32_t m = f.masks[c];
        used |= m;
        if (m == 0)
            continue;
        int shift = std::countr_zero(m);
        std::uint64_t max = (std::uint64_t(1) << (32 - std::countl_zero(m >> shift))) - 1;
        // Spreads values over the field by column, row and channel; the modulo keeps each within 0
        // to max.
        std::uint64_t field = (std::uint64_t(x) * 977 + std::uint64_t(y) * 131 + std::uint64_t(c) * 7919) % (max + 1);
        // Column 0 alternates 0 and max by row, so both ends of every field appear.
        if (x == 0)
            field = y % 2 ? max : 0; // the ends of the range
        v |= std::uint32_t(field << shift) & m;
    }
    // Bits outside all fields get the 0x5555A5A5 pattern, cut to the pixel width. The reader must
    // ignore them. Example: 5-5-5 in 16 bits sets bit 15, since 0xA5A5 & 0x8000 is nonzero.
    std::uint32_t all = f.bits == 16 ? 0xFFFF : 0xFFFFFFFF;
    return v | (~used & all & 0x5555A5A5u);
}

std::vector<std::uint8_t> MakeFieldBmp(const FieldFile& f, int width, int height) {
    // Masks follow the header only for a 40-byte header with masksInFile; longer headers hold them
    // inside.
    const bool after = f.masksInFile && f.headerSize == 40;
    // Compression 6 adds a fourth, alpha mask after the header: 16 bytes instead of 12.
    const std::uint32_t maskBytes = after ? (f.compression == 6 ? 16 : 12) : 0;
    const std::uint32_t rowBytes = RowBytes(width, f.bits);
    const std::uint32_t offset = 14 + f.headerSize + maskBytes;
    Bytes b;
    b.str("BM").u32(offset + rowBytes * std::uint32_t(height)).u16(0).u16(0).u32(offset);
    b.u32(f.headerSize).u32(std::uint32_t(width)).u32(std::uint32_t(f.topDown ? -height : height));
    // After compression come five zero words: image size, both resolutions, colours used and
    // colours important.
    b.u16(1).u16(std::uint16_t(f.bits)).u32(f.compression).u32(0).u32(0).u32(0).u32(0).u32(0);
    // Header bytes from 40 on hold up to four masks, or 0x12345678 junk when masks are not meant
    // to be used, and zero beyond. A 52-byte header thus carries only red, green and blue.
    for (std::uint32_t at = 40; at < f.headerSize; at += 4) {
        std::uint32_t field = (at - 40) / 4;
        b.u32(field < 4 ? (f.masksInFile ? f.masks[field] : 0x12345678u) : 0);
    }
    for (std::uint32_t i = 0; i < maskBytes / 4; ++i)
        b.u32(f.masks[i]);
    for (int row = 0; row < height; ++row) {
        int y = f.topDown ? row : height - 1 - row;
        std::size_t start = b.data.size();
        for (int x = 0; x < width; ++x) {
            std::uint32_t v = FieldPixel(f, x, y);
            // Writes 2 or 4 little-endian bytes per pixel by the depth.
            f.bits == 16 ? b.u16(v) : b.u32(v);
        }
        // Pads each row up to RowBytes; 32-bit rows need none.
        b.fill(rowBytes - (b.data.size() - start));
    }
    return b.data;
}

// Loads 16- and 32-bit files with default, header or trailing masks. Each channel must equal its
// field scaled to 8 bits.
TEST_F(BmpTest, ReadsSixteenAndThirtyTwoBitsScalingEveryField) {
    const FieldFile cases[] = {
        {"16 bits plain (5-5-5)", 16, 40, 0, {0x7C00, 0x03E0, 0x001F, 0}, false},
        {"16 bits 5-6-5, masks after the header", 16, 40, 3, {0xF800, 0x07E0, 0x001F, 0}},
        {"16 bits 4-4-4-4, 56-byte header", 16, 56, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}},
        {"16 bits 1-5-5 top-down, 108-byte header", 16, 108, 3, {0x8000, 0x7C00, 0x03E0, 0}, true, true},
        {"32 bits plain", 32, 40, 0, {0xFF0000, 0xFF00, 0xFF, 0}, false},
        {"32 bits 10-10-10, 124-byte header", 32, 124, 3, {0x3FF00000, 0x000FFC00, 0x3FF, 0xC0000000}},
        {"32 bits, alpha masks after the header", 32, 40, 6, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}},
        {"32 bits, a 20-bit field", 32, 52, 3, {0xFFFFF000, 0xF00, 0xFF, 0}},
        {"32 bits without blue", 32, 124, 3, {0xFF000000, 0xFF0000, 0, 0xFF}, true, true},
    };
    // The odd width of 23 makes 16-bit rows need padding.
    const int width = 23, height = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("f.bmp", MakeFieldBmp(c, width, height));
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, path.c_str()));
        EXPECT_EQ(image.GetFileType(), FT_WINDOWS_BMP);
        ASSERT_TRUE(image.IsTrueColor());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint32_t v = FieldPixel(c, x, y);
                // Only red, green and blue are checked, so the alpha field and the junk bits must
                // not leak into them.
                ASSERT_EQ(image.GetPixelColor(x, y),
                          MakeColor(Scaled(c.masks[0], v), Scaled(c.masks[1], v), Scaled(c.masks[2], v)))
                    << x << "," << y;
            }
    }
    // The ends of a 5-bit field, and a middle value rounded: 16 of 31 is 131.6.
    EXPECT_EQ(Scaled(0x1F, 31), 255);
    EXPECT_EQ(Scaled(0x1F, 16), 132);
    // A 6-bit green field holding 1 scales to (255 + 31) / 63 = 4.
    EXPECT_EQ(Scaled(0x3F << 5, 1 << 5), 4);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(BmpTest, QuantizesThirtyTwoBitRowsOnLoad) {
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::NColorsCreatePal, 16);
    // Plain top-down 32 bits, so quantizing has to work through top-down rows.
    FieldFile f{"32 bits", 32, 40, 0, {0xFF0000, 0xFF00, 0xFF, 0}, false, true};
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, Write("q.bmp", MakeFieldBmp(f, 40, 30)).c_str()));
    EXPECT_FALSE(image.IsTrueColor());
    // The palette may not exceed the 16 colours asked for.
    EXPECT_LE(image.GetNumColors(), 16);
    EXPECT_EQ(image.Height(), 30);
}

// ---- Run-length files ----------------------------------------------------------

// A run-length file: 40-byte header, `colors` entries of the fixtures'
// table, then `codes`.
std::vector<std::uint8_t> MakeRleBmp(int bits, int width, int height,
                                     const std::vector<std::uint8_t>& codes, int colors = 16) {
    // Pixels start right after the 16-entry table, so the codes are the rest of the file.
    std::uint32_t offset = 14 + 40 + std::uint32_t(colors) * 4;
    Bytes b;
    b.str("BM").u32(offset + std::uint32_t(codes.size())).u16(0).u16(0).u32(offset);
    b.u32(40).u32(std::uint32_t(width)).u32(std::uint32_t(height)).u16(1).u16(std::uint16_t(bits));
    // Compression 1 for 8 bits and 2 for 4 bits; the image size field gives the byte length of the
    // codes.
    b.u32(bits == 8 ? 1 : 2).u32(std::uint32_t(codes.size())).u32(0).u32(0);
    // The colours-used field states how many table entries follow; the height is always positive,
    // so rows run bottom-up.
    b.u32(std::uint32_t(colors)).u32(0);
    for (int i = 0; i < colors; ++i) {
        RgbQuad e = Entry(i);
        b.u8(e.blue).u8(e.green).u8(e.red).u8(0);
    }
    b.data.insert(b.data.end(), codes.begin(), codes.end());
    return b.data;
}

// The colour indexes of a picture, the top row first.
std::vector<std::vector<int>> IndexesOf(DIBImage& image) {
    // Reads back through GetPixelIndex so the result is independent of how rows are stored.
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < image.Height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < image.Width(); ++x)
            rows.back().push_back(image.GetPixelIndex(x, y));
    }
    return rows;
}

using Rows = std::vector<std::vector<int>>;

// Each case decodes a code stream: pairs of count and value are runs. 0,0 ends a line, 0,1 ends
// the picture, 0,2,dx,dy moves, and 0,n gives n literal pixels padded to an even byte count.
// Pixels never written stay 0.
TEST_F(BmpTest, ReadsRunLengthCodes) {
    struct Case {
        const char* name;
        int bits, width, height;
        std::vector<std::uint8_t> codes;
        // Example from the first case: 3,1 gives 1,1,1, then 0,3,2,3,4,0 gives 2,3,4 plus a pad
        // byte. The bottom row is 1,1,1,2,3,4, the last row of want.
        Rows want; // top row first
    } cases[] = {
        {"RLE8: runs, absolute runs, deltas, ends of lines", 8, 6, 4,
         {3, 1, 0, 3, 2, 3, 4, 0, 0, 0,          // bottom row: a run, 3 as they are, padding
          0, 4, 5, 6, 7, 1, 0, 2, 1, 0, 1, 2, 0, 0, // 4 as they are, one to the right, a run
          0, 2, 2, 1, 4, 7, 0, 1},               // two right and one up, a run, the end
         {{0, 0, 7, 7, 7, 7}, {0, 0, 0, 0, 0, 0}, {5, 6, 7, 1, 0, 2}, {1, 1, 1, 2, 3, 4}}},
        {"RLE4: alternating runs, odd absolute runs, the end before the last rows", 4, 7, 3,
         {4, 0x12, 0, 3, 0x34, 0x50, 0, 0,       // bottom row
          0, 5, 0x67, 0x89, 0xA0, 0, 2, 0xBC, 0, 0, // 5 as they are (3 bytes, padded), a run
          0, 1},
         {{0, 0, 0, 0, 0, 0, 0}, {6, 7, 8, 9, 10, 11, 12}, {1, 2, 1, 2, 3, 4, 5}}},
        {"RLE8: a delta to the end of the picture", 8, 3, 2,
         {3, 9, 0, 2, 0, 1, 0, 1}, {{0, 0, 0}, {9, 9, 9}}},
        {"RLE8: codes into the row's padding", 8, 6, 2,
         {8, 3, 0, 0, 5, 4, 0, 3, 1, 2, 3, 0, 0, 1}, {{4, 4, 4, 4, 4, 1}, {3, 3, 3, 3, 3, 3}}},
        {"RLE4: codes into the row's padding", 4, 3, 2,
         {8, 0x56, 0, 0, 2, 0x77, 0, 6, 0x12, 0x34, 0x56, 0, 0, 1}, {{7, 7, 1}, {5, 6, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("r.bmp", MakeRleBmp(c.bits, c.width, c.height, c.codes));
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, path.c_str()));
        // The colours-used field of 16 is what the reader keeps, even though most codes use fewer.
        EXPECT_EQ(image.GetNumColors(), 16);
        EXPECT_EQ(IndexesOf(image), c.want);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// A run past the row or the picture, or codes that stop early, end the load
// with a message; the rows decoded so far stay.
TEST_F(BmpTest, DamagedRunLengthCodesKeepWhatWasRead) {
    const char* bad = "Bad run-length data in Bitmap file:\n\n%s";
    struct Case {
        const char* name;
        int bits;
        std::vector<std::uint8_t> codes;
        const char* message;
        std::vector<int> bottomRow;
    } cases[] = {
        {"a run past the row's padding", 8, {3, 1, 6, 2}, bad, {1, 1, 1, 0, 0, 0}},
        {"absolute pixels past the row's padding", 4, {2, 0x33, 0, 7, 0x12, 0x34, 0x56, 0x70}, bad,
         {3, 3, 0, 0, 0, 0}},
        {"a run past the picture", 8, {6, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, bad, {4, 4, 4, 4, 4, 4}},
        {"a delta past the picture", 8, {2, 5, 0, 2, 0, 4}, bad, {5, 5, 0, 0, 0, 0}},
        {"a delta past the row's padding", 8, {2, 5, 0, 2, 7, 0}, bad, {5, 5, 0, 0, 0, 0}},
        {"codes stop early", 8, {2, 6, 0, 0, 3}, "Short file: %s", {6, 6, 0, 0, 0, 0}},
        {"absolute pixels cut", 8, {1, 6, 0, 4, 7, 7}, "Short file: %s", {6, 7, 7, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("bad.bmp", MakeRleBmp(c.bits, 6, 4, c.codes));
        platform::Console().boxes.clear();
        DIBImage& image = CurrentImage();
        EXPECT_FALSE(LoadImageFile(image, path.c_str()));
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{MessageFor(c.message, path)});
        // On these failures the block stays, unlocked, with the file closed, so the decoded rows
        // remain visible.
        ASSERT_TRUE(bool(image.Block()));
        EXPECT_FALSE(image.IsLocked());
        EXPECT_EQ(image.fileHandle, nullptr);
        EXPECT_EQ(IndexesOf(image).back(), c.bottomRow);
    }
}

// The claimed picture must be one the codes can cover with runs of 255
// pixels per 2 bytes; a larger claim is refused before the allocation.
TEST_F(BmpTest, RunLengthClaimsAreBoundedByTheCodes) {
    // The stream ends in 0,1 after 49 zero pairs, so it is 100 bytes long.
    std::vector<std::uint8_t> codes(100, 0); // 50 ends of lines
    codes.back() = 1;
    struct Case {
        int width, height;
        bool loads;
    } cases[] = {{255, 50, true}, {256, 50, false}, {60000, 60000, false}, {1, 12751, false}};
    // 100 bytes give 50 pairs of at most 255 pixels each, 12750 pixels. 255 x 50 is exactly that
    // and loads; 256 x 50 = 12800 and 1 x 12751 are one step over.
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        std::string path = Write("claim.bmp", MakeRleBmp(8, c.width, c.height, codes));
        platform::Console().boxes.clear();
        DIBImage& image = CurrentImage();
        // LoadImageFile returns 1 on success and 0 on failure here.
        EXPECT_EQ(LoadImageFile(image, path.c_str()), c.loads ? 1 : 0);
        if (!c.loads) {
            EXPECT_FALSE(bool(image.Block()));
            EXPECT_EQ(boxes.texts(), std::vector<std::string>{MessageFor("Short file: %s", path)});
        }
    }
}

// The OS/2 layout holds 2, 16 or 256 table entries by the bit count; the
// table is written whole, whatever the picture's colour count.
TEST_F(BmpTest, OsTwoFilesCarryTheWholeTableForTheirBitCount) {
    // colors sets the picture's palette size, bits the depth the writer must pick, entries the
    // table length it must write.
    struct Case {
        int colors, bits, entries;
    } cases[] = {{2, 1, 2}, {5, 4, 16}, {16, 4, 16}, {17, 8, 256}, {200, 8, 256}};
    for (auto c : cases) {
        SCOPED_TRACE(c.colors);
        RgbQuad table[256] = {};
        for (int i = 0; i < c.colors; ++i)
            table[i] = Entry(i + 1); // no entry is black
        const int width = 41, height = 3;
        DIBImage& image = CurrentImage();
        // Creates an 8-bit palette picture in memory, so the save path is tested apart from any
        // reader.
        ASSERT_TRUE(image.Create(width, height, false, table, c.colors, 0));
        ASSERT_TRUE(image.Lock());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.RowPtr(y)[x] = std::uint8_t((x + 4 * y) % c.colors);
        image.Unlock();
        // Marking the type OS/2 makes SaveImageFile write the 12-byte layout.
        image.SetFileType(FT_OS2_BMP);
        // The colours are captured before saving, to compare with what comes back.
        Picture picture = ColoursOf(image);
        std::string path = dir.File("os2.bmp");
        ASSERT_TRUE(SaveImageFile(image, path.c_str()));
        auto bytes = testutil::ReadFile(path);
        const std::uint32_t tableBytes = std::uint32_t(c.entries) * 3;
        ASSERT_EQ(bytes.size(), 14 + 12 + tableBytes + RowBytes(width, c.bits) * height);
        // The low 16 bits of the pixel offset must point right past the whole table.
        EXPECT_EQ(bytes[10] | bytes[11] << 8, int(14 + 12 + tableBytes));
        EXPECT_EQ(bytes[24], c.bits);
        for (int i = c.colors; i < c.entries; ++i)
            ASSERT_EQ(bytes[26 + 3 * i] | bytes[27 + 3 * i] | bytes[28 + 3 * i], 0) << i;
        DIBImage again;
        ASSERT_TRUE(LoadImageFile(again, path.c_str()));
        // The reloaded count is the full table length, not the original colour count.
        EXPECT_EQ(again.GetNumColors(), c.entries);
        EXPECT_TRUE(SamePicture(picture, ColoursOf(again)));
        if (Have("/usr/bin/convert")) {
            std::string ppm = dir.File("os2.ppm");
            ASSERT_EQ(Shell("/usr/bin/convert " + path + " -depth 8 ppm:" + ppm), 0);
            EXPECT_TRUE(SamePicture(picture, ReadPpm(ppm))) << "ImageMagick";
        }
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(BmpTest, PreviewIsSilentAndShrinks) {
    BmpSpec s;
    s.bits = 24;
    s.width = 200;
    s.height = 100;
    std::string path = Write("p.bmp", MakeBmp(s));
    DIBImage preview;
    // A 200 x 100 picture fitted into 50 x 50 keeps its 2:1 shape, giving 50 x 25. The return is 0
    // on success.
    EXPECT_EQ(LoadPreviewImage(preview, path.c_str(), 50, 50), 0);
    EXPECT_EQ(preview.Width(), 50);
    EXPECT_EQ(preview.Height(), 25);
    std::string bad = Write("bad.bmp", {'B', 'M', 1, 2, 3});
    // A damaged header returns 2 without any message box.
    EXPECT_EQ(LoadPreviewImage(preview, bad.c_str(), 50, 50), 2);
    std::string badRuns = Write("runs.bmp", MakeRleBmp(8, 6, 4, {3, 1, 6, 2}));
    // Bad run-length codes also return 2 and leave no block, unlike a full load, which keeps the
    // rows read.
    EXPECT_EQ(LoadPreviewImage(preview, badRuns.c_str(), 50, 50), 2);
    EXPECT_FALSE(bool(preview.Block()));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(BmpTest, ProbeFindsTheSizeOfBothLayouts) {
    for (bool os2 : {false, true}) {
        BmpSpec s;
        s.os2 = os2;
        // 321 x 123 is larger than one byte in both dimensions, so both bytes of the 16-bit OS/2
        // fields are read.
        s.width = 321;
        s.height = 123;
        std::string path = Write("p.bmp", MakeBmp(s));
        DIBImage image;
        int w = 0, h = 0;
        EXPECT_EQ(ProbeImageFile(image, path.c_str(), w, h), FT_WINDOWS_BMP);
        EXPECT_EQ(w, 321);
        EXPECT_EQ(h, 123);
    }
}

TEST_F(BmpTest, SystemPaletteMapsToTheSixteenColours) {
    // With the system palette option, an 8-bit picture is mapped onto 16 colours, and every index
    // must stay below 16.
    SetOption(Opt::UseSysPalette, 1);
    BmpSpec s;
    s.bits = 8;
    s.width = 20;
    s.height = 10;
    std::string path = Write("p.bmp", MakeBmp(s));
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    EXPECT_EQ(image.GetNumColors(), 16);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_LT(image.GetPixelIndex(x, y), 16);
}

// A quantized true-colour read takes two passes over the rows, but progress must count once from 0
// to 100.
TEST_F(BmpTest, QuantizingTrueColourReadRunsTwoPassesToOneHundredPercent) {
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::NColorsCreatePal, 256);
    BmpSpec s;
    s.bits = 24;
    s.width = 64;
    s.height = 300;
    std::string path = Write("q.bmp", MakeBmp(s));
    std::vector<std::string> titles;
    // Collects every progress title the console shows during the load.
    platform::Console().onTitle = [&](const std::string& t) { titles.push_back(t); };
    SetIoFileTitle("q.bmp");
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    EXPECT_EQ(image.GetNumColors(), 256);
    EXPECT_EQ(image.Width(), 64);
    ASSERT_FALSE(titles.empty());
    // Titles are the file title followed by a two-digit percentage.
    EXPECT_EQ(titles.front(), "q.bmp-00%");
    EXPECT_GE(titles.size(), 100u); // both passes count: every percentage shows
    // No title repeats, so the second pass continues the count instead of starting over.
    EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), titles.size());
}

// A cancel arrives as command 600 through the queue while rows are read.
class BmpCancelTest : public BmpTest {
protected:
    // Ties the cancel to the progress title ending in -50%, so it arrives halfway through the
    // rows.
    void PostCancelWhileReading() {
        testutil::PostCancelAtTitleSuffix("-50%");
    }
};

TEST_F(BmpCancelTest, AnsweringNoLetsTheLoadFinishAndYesLeavesNoPicture) {
    BmpSpec s;
    s.bits = 4;
    s.width = 64;
    // Tall enough that the progress passes 50% while rows are still being read.
    s.height = 3000;
    std::string path = Write("big.bmp", MakeBmp(s));
    PostCancelWhileReading();
    DIBImage& image = CurrentImage();

    boxes.Answer(platform::AnswerNo);
    // Answering No to the confirmation lets the load run on to a complete, correct picture.
    EXPECT_TRUE(LoadImageFile(image, path.c_str()));
    EXPECT_TRUE(image.HasImage());
    ExpectPixels(image, s);
    ASSERT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to Cancel the operation?"});

    // Progress is reset before the second load, which must reach -50% again to meet the cancel.
    ResetProgress();
    platform::Console().boxes.clear();
    boxes.Answer(platform::AnswerYes);
    // Answering Yes aborts the load: no picture, no block, and the I/O state back at 0.
    EXPECT_FALSE(LoadImageFile(image, path.c_str()));
    EXPECT_FALSE(image.HasImage());
    EXPECT_FALSE(bool(image.Block()));
    EXPECT_EQ(image.GetIoState(), 0);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to Cancel the operation?"});
}

TEST_F(BmpCancelTest, CancelledOrFailedSaveKeepsTheOldFile) {
    BmpSpec s;
    s.bits = 4;
    s.width = 64;
    s.height = 2000;
    std::string in = Write("in.bmp", MakeBmp(s));
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, in.c_str()));

    std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    std::string target = Write("target.bmp", old);
    PostCancelWhileReading();
    ResetProgress();
    boxes.Answer(platform::AnswerYes);
    // A save cancelled with Yes fails, leaves the existing target unchanged and removes its
    // temporary file.
    EXPECT_FALSE(SaveImageFile(image, target.c_str()));
    EXPECT_EQ(testutil::ReadFile(target), old);
    EXPECT_FALSE(std::filesystem::exists(target + ".ornim-part"));
    EXPECT_TRUE(image.HasImage()); // a cancelled save keeps the picture

    platform::Console().boxes.clear();
    std::string nowhere = dir.File("no-such-dir/x.bmp");
    // A path in a missing directory fails with Cannot create and no other box.
    EXPECT_FALSE(SaveImageFile(image, nowhere.c_str()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{MessageFor("Cannot create:\n\n%s", nowhere)});
}

// Pictures from an independent encoder load to its pixels, and ours load there.
TEST_F(BmpTest, AgreesWithImageMagick) {
    // Skips when ImageMagick's convert is absent; every step below shells out to it.
    if (std::system("/usr/bin/convert -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    std::string src = dir.File("src.ppm");
    // A fixed seed gives the same 45 x 31 plasma source every run.
    ASSERT_EQ(std::system(("/usr/bin/convert -seed 7 -size 45x31 plasma:fractal " + src).c_str()), 0);
    // Windows 3 headers plain and run-length (whose codes run into each
    // row's padding), the 124-byte header ImageMagick writes by default, and
    // 32 bits with alpha.
    for (const char* kind :
         {"-type TrueColor -compress None BMP3:", "-type Palette -colors 200 -compress None BMP3:",
          "-type Palette -colors 200 -compress RLE BMP3:",
          "-type Palette -colors 7 -compress RLE BMP3:",
          "-type TrueColor BMP:", "-alpha set -channel A -evaluate set 50% +channel BMP:"}) {
        SCOPED_TRACE(kind);
        std::string theirs = dir.File("theirs.bmp");
        // kind ends in the output format prefix, so it is joined straight to the output path.
        std::string cmd = std::string("/usr/bin/convert ") + src + " " + kind + theirs;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::string theirPixels = dir.File("theirs.rgb");
        // Dumps ImageMagick's view of its own file as raw 8-bit RGB, the reference for our load.
        ASSERT_EQ(std::system(("/usr/bin/convert " + theirs + " -depth 8 rgb:" + theirPixels).c_str()), 0);
        auto expected = testutil::ReadFile(theirPixels);
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, theirs.c_str()));
        // Raw RGB has 3 bytes per pixel, top row first, so the sizes must agree.
        ASSERT_EQ(expected.size(), std::size_t(image.Width()) * image.Height() * 3);
        // Resolves palette pictures through their table, so both kinds compare as plain RGB.
        auto colorAt = [&](int x, int y) {
            if (image.IsTrueColor())
                return image.GetPixelColor(x, y);
            RgbQuad table[256];
            image.CopyColorTableTo(table);
            RgbQuad e = table[image.GetPixelIndex(x, y)];
            return MakeColor(e.red, e.green, e.blue);
        };
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x) {
                const std::uint8_t* p = &expected[(std::size_t(y) * image.Width() + x) * 3];
                ASSERT_EQ(colorAt(x, y), MakeColor(p[0], p[1], p[2])) << x << "," << y;
            }
        std::string ours = dir.File("ours.bmp");
        // Saves our load and has ImageMagick decode it; the pixels must equal its decoding of the
        // original.
        ASSERT_TRUE(SaveImageFile(image, ours.c_str()));
        std::string ourPixels = dir.File("ours.rgb");
        ASSERT_EQ(std::system(("/usr/bin/convert " + ours + " -depth 8 rgb:" + ourPixels).c_str()), 0);
        EXPECT_EQ(testutil::ReadFile(ourPixels), expected);
    }
}

} // namespace

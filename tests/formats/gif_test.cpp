/*
 * Builds GIF files byte by byte from a GifSpec: a header, colour tables, optional extensions, and
 * LZW codes packed at the widths a decoder reads them and split into sub-blocks. It then checks
 * what the full load, the reader alone, the probe and the preview make of those files: the indices
 * from PixelValue, the colours from Entry, and the messages and answers of damaged files. Writing
 * is checked from the other side, by parsing the saved bytes, decoding or unpacking their code
 * stream and loading them again. When ImageMagick or gifbuild is installed, files are also
 * exchanged with those programs. The tests share the current image, options set with SetOption and
 * the recorded message boxes, so the fixture sets options in SetUp and damaged-file cases clear
 * the boxes and queue answers before each read.
 */
#include "services/longop.h"
#include "formats/formats.h"
#include "formats/lzw.h"
#include "retouch/quantize.h"
#include "format_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

using testutil::Bytes;
using testutil::FormatTest;

namespace {

// ---- Fixtures made in code ----------------------------------------------------

RgbQuad Entry(int i) {
    // The colour of table index i follows i*7, 255-i and i*3+1 in its three channels, each cut to
    // a byte, so index 40 gives 24, 215 and 121. Local tables start at seed 40 so they differ from
    // the global one.
    return {std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3 + 1), 0};
}

int PixelValue(int x, int y, int colors, int seed = 1) {
    // With 16 colours and seed 1, pixel (2, 1) gives (6 + 5 + 1) % 16 = 12; another seed shifts
    // the whole pattern, which tells two images apart.
    return (x * 3 + y * 5 + seed) % colors;
}

// The rows of an interlaced stream in picture order: every 8th row from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> InterlacedOrder(int height) {
    // For a height of 5 the order is 0, 4, 2, 1, 3; starts beyond the height are skipped, so a
    // height of 1 gives just 0.
    std::vector<int> order;
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass])
            order.push_back(y);
    return order;
}

// Packs codes the way a decoder reads them: least significant bit first,
// the width growing as the decoder's table grows.
std::vector<std::uint8_t> PackCodes(int minCodeSize, const std::vector<int>& codes) {
    // Clear is 2^minCodeSize, end is clear + 1 and the first free entry is clear + 2. Codes start
    // one bit wider than the minimum, and limit is the entry count at which the width grows.
    const int clear = 1 << minCodeSize;
    int width = minCodeSize + 1, next = clear + 2, limit = 2 * clear;
    bool afterClear = true;
    std::uint32_t acc = 0;
    int bits = 0;
    std::vector<std::uint8_t> out;
    for (int code : codes) {
        // Each code is written at the current width before the table is updated, so the code that
        // fills the table still goes out at the old width. With minimum code size 2, the clear and
        // the three codes after it take 3 bits and the fourth code after the clear takes 4.
        acc |= std::uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(std::uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
        // A clear resets width and table, and the first code after it makes no entry because a
        // decoder has no previous string to extend.
        if (code == clear) {
            width = minCodeSize + 1;
            next = clear + 2;
            limit = 2 * clear;
            afterClear = true;
        } else if (code != clear + 1) {
            if (afterClear)
                afterClear = false;
            else if (next < 4096 && ++next >= limit && width < 12) {
                ++width;
                limit *= 2;
            }
        }
    }
    // A last partial byte goes out with zeros above the code bits.
    if (bits > 0)
        out.push_back(std::uint8_t(acc));
    return out;
}

// Every pixel as a literal code between a clear and an end code: valid
// data that needs no string table to make.
std::vector<int> LiteralCodes(int minCodeSize, const std::vector<std::uint8_t>& pixels) {
    // Pixels must be below 2^minCodeSize to be literals. The decoder still adds an entry for each
    // literal after the first, which PackCodes follows to keep widths in step.
    std::vector<int> codes = {1 << minCodeSize};
    codes.insert(codes.end(), pixels.begin(), pixels.end());
    codes.push_back((1 << minCodeSize) + 1);
    return codes;
}

void SubBlocks(Bytes& b, const std::vector<std::uint8_t>& data, std::size_t blockSize = 255) {
    // Blocks hold at most blockSize bytes behind their length byte, and a zero-length block ends
    // them. For example, 600 bytes become blocks of 255, 255 and 90, and empty data gives only the
    // zero block.
    for (std::size_t at = 0; at < data.size(); at += blockSize) {
        std::size_t n = std::min(blockSize, data.size() - at);
        b.u8(unsigned(n));
        b.data.insert(b.data.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    b.u8(0);
}

void ColorTable(Bytes& b, int entries, int seed = 0) {
    // Three bytes per entry in the file's red, green, blue order, taken from Entry(i + seed).
    for (int i = 0; i < entries; ++i) {
        RgbQuad e = Entry(i + seed);
        b.u8(e.red).u8(e.green).u8(e.blue);
    }
}

struct GifSpec {
    // The defaults describe a 13 x 11 GIF89a with a 16-entry global table and code size 4; each
    // case changes only what it tests.
    std::string version = "89a";
    int width = 13, height = 11;
    int tableBits = 4; // global table of 2^bits entries; 0: none
    int background = 0;
    bool interlaced = false;
    int localBits = 0; // local table replacing the global one; 0: none
    // This must be at least the bits of the table in use so every index fits as a literal; the
    // reader refuses 1 and 12.
    int minCodeSize = 4;
    int seed = 1;
    std::vector<std::uint8_t> beforeImage; // extensions or stray bytes
    std::size_t blockSize = 255;

    // A local table wins over the global one; with neither, two colours are assumed.
    int Colors() const { return 1 << (localBits ? localBits : tableBits ? tableBits : 1); }
    // The picture, top row first.
    std::vector<std::uint8_t> Pixels() const {
        std::vector<std::uint8_t> p;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                p.push_back(std::uint8_t(PixelValue(x, y, Colors(), seed)));
        return p;
    }
    // The pixels in the order the stream holds them.
    std::vector<std::uint8_t> StreamPixels() const {
        std::vector<std::uint8_t> p = Pixels(), out;
        std::vector<int> rows;
        // Interlaced files hold the same rows in pass order, so only the stream order changes and
        // Pixels stays the picture to compare with.
        if (interlaced) {
            rows = InterlacedOrder(height);
        } else {
            for (int y = 0; y < height; ++y)
                rows.push_back(y);
        }
        for (int y : rows)
            out.insert(out.end(), p.begin() + long(y) * width, p.begin() + long(y + 1) * width);
        return out;
    }
};

// The header and everything up to the image data.
Bytes GifHead(const GifSpec& s) {
    Bytes b;
    b.str("GIF" + s.version).u16(unsigned(s.width)).u16(unsigned(s.height));
    // The packed byte sets the global-table flag 0x80 and bits - 1 in its low three bits (16
    // entries give 0x83), followed by the background index and a zero aspect byte.
    b.u8(s.tableBits ? 0x80u | unsigned(s.tableBits - 1) : 0u).u8(unsigned(s.background)).u8(0);
    if (s.tableBits)
        ColorTable(b, 1 << s.tableBits);
    // Extensions or stray bytes sit between the global table and the image descriptor, where the
    // reader must step over them.
    b.data.insert(b.data.end(), s.beforeImage.begin(), s.beforeImage.end());
    // The image descriptor is ',' followed by left and top 0 and the full width and height; with
    // the flags it takes 10 bytes.
    b.u8(',').u16(0).u16(0).u16(unsigned(s.width)).u16(unsigned(s.height));
    unsigned flags = s.interlaced ? 0x40u : 0u;
    if (s.localBits)
        flags |= 0x80u | unsigned(s.localBits - 1);
    b.u8(flags);
    // The local table is seeded at 40, the seed ExpectPicture uses when a local table is present.
    if (s.localBits)
        ColorTable(b, 1 << s.localBits, 40);
    // The minimum code size byte ends the head, so the head's size is the offset of the first
    // sub-block length.
    b.u8(unsigned(s.minCodeSize));
    return b;
}

std::vector<std::uint8_t> MakeGif(const GifSpec& s) {
    Bytes b = GifHead(s);
    SubBlocks(b, PackCodes(s.minCodeSize, LiteralCodes(s.minCodeSize, s.StreamPixels())),
              s.blockSize);
    b.u8(';');
    return b.data;
}

// A graphic control extension naming a transparent index.
std::vector<std::uint8_t> GraphicControl(int transparent) {
    // Introducer 0x21 and label 0xF9, then a 4-byte block whose flag 0x01 marks the index as
    // valid, a zero delay, the index, and the zero block ending it.
    return {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, std::uint8_t(transparent), 0x00};
}

RgbQuad TableEntry(DIBImage& image, int index) {
    // The table is copied into a zeroed 256-entry array, so indexes past the colour count read as
    // black.
    RgbQuad table[256] = {};
    image.CopyColorTableTo(table);
    return table[index];
}

bool SameColor(RgbQuad a, RgbQuad b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The codes of the image data that starts at `at` (the minimum code size
// byte), with the width each was read at; stops after the end code.
struct Code {
    int value, width;
};
// Reads the code size byte and joins the sub-blocks up to the zero-length one. It then applies
// PackCodes' width rule, recording each code with its width, until the end code or until fewer
// bits remain than one code needs.
std::vector<Code> UnpackCodes(const std::vector<std::uint8_t>& file, std::size_t at) {
    const int minCodeSize = file.at(at++);
    std::vector<std::uint8_t> data;
    while (file.at(at) != 0) {
        std::size_t n = file[at++];
        data.insert(data.end(), file.begin() + long(at), file.begin() + long(at + n));
        at += n;
    }
    const int clear = 1 << minCodeSize;
    int width = minCodeSize + 1, next = clear + 2, limit = 2 * clear;
    bool afterClear = true;
    std::vector<Code> codes;
    std::size_t bit = 0;
    while (bit + std::size_t(width) <= data.size() * 8) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        codes.push_back({code, width});
        if (code == clear + 1)
            break;
        if (code == clear) {
            width = minCodeSize + 1;
            next = clear + 2;
            limit = 2 * clear;
            afterClear = true;
        } else if (afterClear) {
            afterClear = false;
        } else if (next < 4096 && ++next >= limit && width < 12) {
            ++width;
            limit *= 2;
        }
    }
    return codes;
}

bool HaveImageMagick() {
    // Looks only at /usr/bin/convert, the path the tests below run.
    return std::system("/usr/bin/convert -version > /dev/null 2>&1") == 0;
}

// ---- The fixture --------------------------------------------------------------

class GifTest : public FormatTest {
protected:
    // QuantizerInit runs once for the whole suite rather than in each SetUp.
    static void SetUpTestSuite() { QuantizerInit(); }
    void SetUp() override {
        FormatTest::SetUp();
        // Interlaced saving is off unless a test turns it on.
        SetOption(Opt::SaveGifInterlaced, 0);
    }
    // The reader alone, as the load runs it (the probe would turn damaged
    // headers away before the reader sees them).
    int Read(DIBImage& image, const std::string& path) {
        // Sets the name, type and IO state 1 as the load would before calling ReadGif. Afterwards
        // the state returns to 0 and the file is closed, so tests can check lock and handle
        // whatever ReadGif returned.
        image.Clear();
        image.fileName = path.c_str();
        image.SetFileType(FT_GIF89A);
        image.SetIoState(1);
        int ok = ReadGif(image);
        image.SetIoState(0);
        image.CloseFile();
        return ok;
    }
    void ExpectPicture(DIBImage& image, const GifSpec& s) {
        // Block() is false when no picture was made. The colour count must equal the table in use,
        // with entries seeded at 40 when a local table is used.
        ASSERT_TRUE(image.Block());
        ASSERT_EQ(image.Width(), s.width);
        ASSERT_EQ(image.Height(), s.height);
        ASSERT_EQ(image.GetNumColors(), s.Colors());
        const int seed = s.localBits ? 40 : 0;
        for (int i = 0; i < s.Colors(); ++i)
            ASSERT_TRUE(SameColor(TableEntry(image, i), Entry(i + seed))) << i;
        auto pixels = s.Pixels();
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                ASSERT_EQ(image.GetPixelIndex(x, y), pixels[std::size_t(y * s.width + x)])
                    << x << "," << y;
    }
    // A palette picture with every index used in a pattern.
    void MakePalettePicture(DIBImage& image, int width, int height, int colors, int seed = 1) {
        RgbQuad table[256];
        for (int i = 0; i < colors; ++i)
            table[i] = Entry(i);
        ASSERT_TRUE(image.Create(width, height, false, table, colors, 0));
        image.Lock();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.RowPtr(y)[x] = std::uint8_t(PixelValue(x, y, colors, seed));
        image.Unlock();
    }
};

// ---- Reading ----------------------------------------------------------------

TEST_F(GifTest, ReadsPlainAndInterlacedFilesWithGlobalOrLocalTables) {
    // Each case changes a default GifSpec and names the type the load must report; these loads go
    // through LoadImageFile, probe included.
    struct Case {
        const char* name;
        std::function<void(GifSpec&)> change;
        int fileType;
    };
    const Case cases[] = {
        {"87a, 16 colours", [](GifSpec& s) { s.version = "87a"; }, FT_GIF87A},
        {"89a, 256 colours",
         [](GifSpec& s) {
             s.tableBits = 8;
             s.minCodeSize = 8;
             s.width = 70;
             s.height = 50;
         },
         FT_GIF89A},
        {"interlaced, 256 colours",
         [](GifSpec& s) {
             s.tableBits = 8;
             s.minCodeSize = 8;
             s.width = 70;
             s.height = 50;
             s.interlaced = true;
         },
         FT_GIF89A},
        {"interlaced, 1 row", [](GifSpec& s) { s.interlaced = true, s.height = 1; }, FT_GIF89A},
        {"interlaced, 5 rows", [](GifSpec& s) { s.interlaced = true, s.height = 5; }, FT_GIF89A},
        {"2 colours, code size 2",
         [](GifSpec& s) {
             // A one-bit table with code size 2, the smallest the reader accepts.
             s.tableBits = 1;
             s.minCodeSize = 2;
         },
         FT_GIF89A},
        {"local table replaces the global one", [](GifSpec& s) { s.localBits = 3; }, FT_GIF89A},
        {"local table without a global one",
         [](GifSpec& s) {
             // With no global table the local one supplies 32 colours, so the code size rises to 5
             // to hold them as literals.
             s.tableBits = 0;
             s.localBits = s.minCodeSize = 5;
         },
         FT_GIF89A},
        {"code size 11, short sub-blocks",
         [](GifSpec& s) {
             // Code size 11 makes every code 12 bits wide, and one-byte sub-blocks make each code
             // cross block boundaries.
             s.minCodeSize = 11;
             s.blockSize = 1;
         },
         FT_GIF89A},
        {"extensions before the image",
         [](GifSpec& s) {
             // A comment extension with two sub-blocks ('abc', 'de') and an application extension
             // with no data, each ended by a zero block.
             s.beforeImage = {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0, 0x21, 0xFF, 0};
         },
         FT_GIF89A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifSpec s;
        c.change(s);
        std::string path = Write("a.gif", MakeGif(s));
        DIBImage& image = CurrentImage();
        // On failure the recorded message texts are printed.
        ASSERT_TRUE(LoadImageFile(image, path.c_str())) << testing::PrintToString(boxes.texts());
        ExpectPicture(image, s);
        EXPECT_EQ(image.GetFileType(), c.fileType);
        // SourceWidth equals Width because the fixture's mode 101 leaves the size alone.
        EXPECT_EQ(image.SourceWidth(), s.width);
        EXPECT_TRUE(boxes.shown().empty());
    }
}

TEST_F(GifTest, InterlacedAndPlainTwinsGiveTheSamePicture) {
    GifSpec plain;
    // At 37 x 67 and 8 bits the rows spread over all four interlace passes, and the ASSERT_NE
    // shows the two streams differ.
    plain.tableBits = plain.minCodeSize = 8;
    plain.width = 37;
    plain.height = 67;
    GifSpec interlaced = plain;
    interlaced.interlaced = true;
    ASSERT_NE(MakeGif(plain), MakeGif(interlaced));
    DIBImage a, b;
    ASSERT_TRUE(Read(a, Write("plain.gif", MakeGif(plain))));
    ASSERT_TRUE(Read(b, Write("interlaced.gif", MakeGif(interlaced))));
    ExpectPicture(a, plain);
    a.Lock();
    b.Lock();
    // Both reads must give the same bits byte for byte, so the interlaced rows were put back in
    // picture order.
    EXPECT_EQ(std::memcmp(a.BitsPtr(), b.BitsPtr(), a.GetBitsSize()), 0);
    b.Unlock();
    a.Unlock();
}

TEST_F(GifTest, TransparentIndexOfA89aFileBecomesTheBackgroundIndex) {
    GifSpec s;
    // The screen descriptor names background 2 while the graphic control names 5 as transparent.
    s.background = 2;
    s.beforeImage = GraphicControl(5);
    DIBImage image;
    ASSERT_TRUE(Read(image, Write("t.gif", MakeGif(s))));
    // In a 89a file the transparent index replaces the background index.
    EXPECT_EQ(image.GetBackgroundIndex(), 5);

    // A 87a file knows no such extension: it is skipped.
    s.version = "87a";
    ASSERT_TRUE(Read(image, Write("t.gif", MakeGif(s))));
    EXPECT_EQ(image.GetBackgroundIndex(), 2);
    EXPECT_EQ(image.GetFileType(), FT_GIF87A);
}

TEST_F(GifTest, OnlyTheFirstOfTwoImagesIsRead) {
    GifSpec first, second;
    second.seed = 7;
    auto bytes = MakeGif(first);
    // The trailer is dropped so a second image can follow the first image's data. That second
    // image has a descriptor with no local table, seed-7 pixels and code size 4, and the picture
    // read must still be the first.
    bytes.pop_back(); // the trailer
    Bytes more;
    more.u8(',').u16(0).u16(0).u16(unsigned(second.width)).u16(unsigned(second.height)).u8(0);
    more.u8(4);
    SubBlocks(more, PackCodes(4, LiteralCodes(4, second.Pixels())));
    more.u8(';');
    bytes.insert(bytes.end(), more.data.begin(), more.data.end());
    DIBImage image;
    ASSERT_TRUE(Read(image, Write("two.gif", bytes)));
    ExpectPicture(image, first);
}

TEST_F(GifTest, DecodesStringsAndKeepsDecodingOnceTheTableIsFull) {
    // Minimum code size 2 gives clear 4, end 5, first free entry 6, and codes 3 bits wide at the
    // start.
    const int m = 2, clear = 4;
    std::vector<int> codes = {clear, 1};
    std::vector<std::uint8_t> expected = {1};
    // Each code is the entry being made (the last string plus its first
    // pixel): strings of 2, 3, 4, ... pixels of 1.
    std::vector<std::uint8_t> last = {1};
    // Codes 6 to 50 give strings of 2 to 46 pixels; with the first 1 that makes 1 + 1080 = 1081
    // pixels.
    int next = clear + 2;
    for (; next <= 50; ++next) {
        codes.push_back(next);
        last.push_back(1);
        expected.insert(expected.end(), last.begin(), last.end());
    }
    // Literals fill the rest of the table, one entry each.
    for (int i = 0; next < 4096; ++next, ++i) {
        codes.push_back(i % 4);
        expected.push_back(std::uint8_t(i % 4));
    }
    // The last two literals, from i = 4043 and 4044, are 3 and 0, and entry 4095 is made from
    // them.
    const std::uint8_t a = expected[expected.size() - 2], b = expected.back();
    // With the table full the width stays 12: old entries, the last one
    // made (the last two literals) and literals still decode.
    codes.insert(codes.end(), {clear + 3, 4095, 2, clear + 1});
    expected.insert(expected.end(), {1, 1, 1, a, b, 2});

    GifSpec s;
    s.tableBits = 2;
    s.minCodeSize = m;
    // 1081 + 4045 + 6 = 5132 pixels in one row, which the assertion keeps within the 16-bit width
    // field.
    s.width = int(expected.size());
    s.height = 1;
    ASSERT_LT(s.width, 65536);
    // GifHead is used without MakeGif because these codes are written by hand rather than as
    // literals.
    Bytes bytes = GifHead(s);
    SubBlocks(bytes, PackCodes(m, codes));
    bytes.u8(';');
    DIBImage image;
    ASSERT_TRUE(Read(image, Write("strings.gif", bytes.data)));
    image.Lock();
    EXPECT_EQ(std::vector<std::uint8_t>(image.RowPtr(0), image.RowPtr(0) + expected.size()),
              expected);
    image.Unlock();
}

// Damaged files, one defect each, with the messages they give.
TEST_F(GifTest, DamagedFilesGiveTheirMessages) {
    GifSpec base;
    const auto good = MakeGif(base);
    // The default head is 13 header bytes, 48 table bytes, the 10-byte descriptor and the code
    // size byte, 72 in all, so cut(dataStart - 1) drops just the code size byte.
    const std::size_t dataStart = GifHead(base).data.size(); // first sub-block length
    // Warnings that let the user go on end with this question; the queued answer decides whether
    // the read carries on.
    const std::string ask = "\n\nDo you want to continue ?";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<int> answers;
        std::vector<std::string> texts;
        bool ok;
    };
    auto with = [&](std::function<void(GifSpec&)> change) {
        GifSpec s;
        change(s);
        return MakeGif(s);
    };
    auto cut = [&](std::size_t n) {
        return std::vector<std::uint8_t>(good.begin(), good.begin() + long(n));
    };
    auto codes = [&](std::vector<int> c) {
        Bytes b = GifHead(base);
        SubBlocks(b, PackCodes(4, c));
        b.u8(';');
        return b.data;
    };
    // Clear, the 143 pixels of 13 x 11, then the end code; at position 5 codes are still 5 bits
    // wide, so 30 can be written.
    std::vector<int> corrupt = LiteralCodes(4, base.Pixels());
    corrupt[5] = 30; // the next free code is 21 here
    // After the screen descriptor and the 48-byte table, a comment extension claims 9 bytes but
    // holds one.
    std::vector<std::uint8_t> extensionCut = cut(13 + 48);
    extensionCut.insert(extensionCut.end(), {0x21, 0xFE, 9, 'x'});
    // The clear and 39 of the 143 pixels, then the end code, so the data stop with the picture
    // unfilled.
    std::vector<int> early = LiteralCodes(4, base.Pixels());
    early.resize(40);
    early.push_back(17); // the end code

    // cut(9) ends inside the 13-byte screen descriptor and cut(20) inside the global table, while
    // cut(13 + 48) ends right after that table. cut(13 + 48 + 5) ends inside the image descriptor,
    // and cut(good.size() - 2) drops only the zero block and the trailer.
    const Case cases[] = {
        {"too short for a signature", {'G', 'I', 'F', '8'}, {}, {"Not a GIF file"}, false},
        {"not GIF",
         {'G', 'I', 'X', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0},
         {},
         {"Not a GIF file"},
         false},
        {"unknown version, go on",
         with([](GifSpec& s) { s.version = "88a"; }),
         {platform::AnswerOk},
         {"Unexpected GIF version number '88a'" + ask},
         true},
        {"unknown version, stop",
         with([](GifSpec& s) { s.version = "88a"; }),
         {platform::AnswerCancel},
         {"Unexpected GIF version number '88a'" + ask},
         false},
        {"screen descriptor cut", cut(9), {}, {"Short file"}, false},
        {"global table cut", cut(20), {}, {"Short file"}, false},
        {"trailer before the image",
         with([](GifSpec& s) { s.beforeImage = {0x21, 0xFE, 1, 'x', 0, ';'}; }),
         {},
         {"Too few images in GIF file"},
         false},
        {"stray byte, go on",
         with([](GifSpec& s) { s.beforeImage = {0x00}; }),
         {platform::AnswerOk},
         {"Bogus input char 0x00, ignoring" + ask},
         true},
        {"stray byte, stop",
         with([](GifSpec& s) { s.beforeImage = {0xAB}; }),
         {platform::AnswerCancel},
         {"Bogus input char 0xab, ignoring" + ask},
         false},
        {"file ends before any image", cut(13 + 48), {}, {"Premature EOF in GIF file"}, false},
        {"extension cut", extensionCut, {}, {"Premature EOF in GIF file"}, false},
        {"image descriptor cut", cut(13 + 48 + 5), {}, {"Premature EOF in GIF file"}, false},
        {"code size byte missing", cut(dataStart - 1), {}, {"Premature EOF in GIF file"}, false},
        {"code size 1",
         with([](GifSpec& s) { s.minCodeSize = 1; }),
         {},
         {"Bogus codesize 1"},
         false},
        {"code size 12",
         with([](GifSpec& s) { s.minCodeSize = 12; }),
         {},
         {"Bogus codesize 12"},
         false},
        {"data cut in a sub-block", cut(dataStart + 30), {}, {"Premature EOF in GIF file"}, false},
        {"no zero block and no trailer: the pixels are all there",
         cut(good.size() - 2),
         {},
         {},
         true},
        {"end code before the last pixel", codes(early), {}, {"Premature EOF in GIF file"}, false},
        {"code past the next free one, go on",
         codes(corrupt),
         {platform::AnswerOk},
         {"Corrupt data in GIF file" + ask},
         true},
        {"code past the next free one, stop",
         codes(corrupt),
         {platform::AnswerCancel},
         {"Corrupt data in GIF file" + ask},
         false},
        {"zero width",
         with([](GifSpec& s) { s.width = 0; }),
         {},
         {"Corrupt data in GIF file"},
         false},
        {"size the data cannot hold",
         [&] {
             Bytes b;
             // The file claims 65535 x 65535 with a two-entry global table (6 bytes) and code size
             // 2. Its one data byte, 0x04, holds only a clear code (4 in the low 3 bits) and
             // zeros, and the read must end with the end-of-file message.
             b.str("GIF89a").u16(65535).u16(65535).u8(0x80).u8(0).u8(0).fill(6);
             b.u8(',').u16(0).u16(0).u16(65535).u16(65535).u8(0).u8(2);
             b.u8(1).u8(0x04).u8(0).u8(';');
             return b.data;
         }(),
         {},
         {"Premature EOF in GIF file"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes are cleared and the case's answers queued, so texts holds only this read's
        // messages.
        platform::Console().boxes.clear();
        for (int a : c.answers)
            boxes.Answer(a);
        DIBImage image;
        EXPECT_EQ(Read(image, Write("bad.gif", c.bytes)), c.ok ? 1 : 0);
        EXPECT_EQ(boxes.texts(), c.texts);
        // Whatever the outcome, the reader leaves the image unlocked and the file closed.
        EXPECT_EQ(image.IsLocked(), false);
        EXPECT_EQ(image.fileHandle, nullptr);
    }
}

TEST_F(GifTest, CorruptCodeDecodesAsZeroAndACutFileKeepsTheRowsRead) {
    // After the literals 3 and 9 the next free code is 19. Code 31 is taken
    // as 0: it repeats the last string and its first pixel (9, 9) and leaves
    // 0 as the string the next entry grows from, so code 20 reads 0, 5.
    GifSpec one;
    one.width = 7;
    one.height = 1;
    Bytes b = GifHead(one);
    // Clear, literals 3 and 9, the corrupt 31, literal 5, code 20 and the end code.
    SubBlocks(b, PackCodes(4, {16, 3, 9, 31, 5, 20, 17}));
    b.u8(';');
    // The OK answer lets the read go on past the corrupt-data question.
    boxes.Answer(platform::AnswerOk);
    DIBImage image;
    ASSERT_TRUE(Read(image, Write("c.gif", b.data)));
    image.Lock();
    EXPECT_EQ(std::vector<std::uint8_t>(image.RowPtr(0), image.RowPtr(0) + 7),
              (std::vector<std::uint8_t>{3, 9, 9, 9, 5, 0, 5}));
    image.Unlock();
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{"Corrupt data in GIF file\n\nDo you want to continue ?"});

    GifSpec s;
    s.width = 10;
    s.height = 8;
    auto pixels = s.Pixels();
    // Data that end after 45 pixels: those stay, the rest is 0.
    Bytes cut = GifHead(s);
    // Clear and 45 of the 80 pixels with no end code; SubBlocks adds the zero block but no trailer
    // follows. Pixel 45 is (5, 4), the first left at 0.
    std::vector<int> first = {16};
    first.insert(first.end(), pixels.begin(), pixels.begin() + 45);
    SubBlocks(cut, PackCodes(4, first));
    platform::Console().boxes.clear();
    // The read fails, but the picture stays allocated with the rows read.
    EXPECT_FALSE(Read(image, Write("cut.gif", cut.data)));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Premature EOF in GIF file"});
    ASSERT_TRUE(image.Block());
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            ASSERT_EQ(image.GetPixelIndex(x, y),
                      y * s.width + x < 45 ? pixels[std::size_t(y * s.width + x)] : 0)
                << x << "," << y;
}

TEST_F(GifTest, LoadMapsToTheSixteenStandardColoursWhenAsked) {
    // Quantizing on load to the system palette means the loaded table must be the 16 standard
    // colours in their own order.
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::UseSysPalette, 1);
    // The file's table holds the standard colours backwards.
    GifSpec s;
    Bytes b;
    // 0x83 declares a 16-entry global table. File index i holds standard colour 15 - i, so each
    // loaded index must be 15 minus the file index.
    b.str("GIF89a").u16(unsigned(s.width)).u16(unsigned(s.height)).u8(0x83).u8(0).u8(0);
    for (int i = 0; i < 16; ++i) {
        const RgbQuad& e = Windows16Colors[15 - i];
        b.u8(e.red).u8(e.green).u8(e.blue);
    }
    b.u8(',').u16(0).u16(0).u16(unsigned(s.width)).u16(unsigned(s.height)).u8(0).u8(4);
    SubBlocks(b, PackCodes(4, LiteralCodes(4, s.Pixels())));
    b.u8(';');
    std::string path = Write("sys.gif", b.data);
    for (int dither : {0, 1}) {
        SCOPED_TRACE(dither);
        SetOption(Opt::UseDithering, dither);
        DIBImage image;
        ASSERT_TRUE(Read(image, path));
        ASSERT_EQ(image.GetNumColors(), 16);
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE(SameColor(TableEntry(image, i), Windows16Colors[i]));
        // Exact colours map exactly, dithered or not.
        auto pixels = s.Pixels();
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                ASSERT_EQ(image.GetPixelIndex(x, y), 15 - pixels[std::size_t(y * s.width + x)]);
    }
}

TEST_F(GifTest, ProbeFindsTheImageAndItsSize) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int code, width, height;
    };
    GifSpec extended;
    // A graphic control, a comment and then a stray 0x07 byte come before the image, and the probe
    // must step over all three.
    extended.beforeImage = {0x21, 0xF9, 4, 1, 0, 0, 3, 0, 0x21, 0xFE, 2, 'h', 'i', 0, 0x07};
    GifSpec old;
    old.version = "87a";
    old.width = 300;
    old.localBits = 2;
    GifSpec badSize;
    // Code size 12 is out of range, so the probe reports 0 yet still records the screen size.
    badSize.minCodeSize = 12;
    // Sizes come from the screen descriptor. Files that stop after it report its 1 x 1 with code
    // 0, and only a wrong signature leaves 0 x 0.
    const Case cases[] = {
        {"89a after extensions and a stray byte", MakeGif(extended), FT_GIF89A, 13, 11},
        {"87a with a local table", MakeGif(old), FT_GIF87A, 300, 11},
        {"code size out of range", MakeGif(badSize), 0, 13, 11},
        {"trailer first", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}, 0, 1, 1},
        {"no image", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, 0, 1, 1},
        {"not GIF", {'G', 'I', 'E', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("p.gif", c.bytes);
        DIBImage image;
        image.fileName = path.c_str();
        EXPECT_EQ(ProbeGif(image), c.code);
        EXPECT_EQ(image.probedWidth, c.width);
        EXPECT_EQ(image.probedHeight, c.height);
        // The probe closes the file it opened in every case.
        EXPECT_EQ(image.fileHandle, nullptr);
    }
    std::string missing = dir.File("missing.gif");
    DIBImage image;
    image.fileName = missing.c_str();
    // A missing file gives FT_CANNOT_OPEN without a message box.
    EXPECT_EQ(ProbeGif(image), FT_CANNOT_OPEN);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(GifTest, PreviewIsSilentAndShrinks) {
    GifSpec s;
    s.width = 200;
    s.height = 100;
    s.version = "88a"; // a warning the preview does not ask about
    std::string good = Write("good.gif", MakeGif(s));
    auto cut = MakeGif(s);
    // Half the file, whose preview must fail.
    cut.resize(cut.size() / 2);
    std::string bad = Write("bad.gif", cut);
    // Starts with 'BM' rather than a GIF signature.
    std::string other = Write("other.gif", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    DIBImage image;
    std::FILE* f = std::fopen(good.c_str(), "rb");
    // 200 x 100 into 50 x 50 keeps the 2:1 ratio, giving 50 x 25; 0 reports success.
    EXPECT_EQ(ReadGifPreview(image, f, 50, 50), 0);
    EXPECT_EQ(image.Width(), 50);
    EXPECT_EQ(image.Height(), 25);
    // The shared file stays open for the chain.
    EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    std::fclose(f);
    for (const std::string& path : {bad, other}) {
        f = std::fopen(path.c_str(), "rb");
        // Both the cut GIF and the non-GIF file give 2 and leave no picture.
        EXPECT_EQ(ReadGifPreview(image, f, 50, 50), 2);
        EXPECT_FALSE(image.Block());
        std::fclose(f);
    }
    EXPECT_TRUE(boxes.shown().empty());

    // Through the dispatch's chain.
    EXPECT_EQ(LoadPreviewImage(PreviewImage(), good.c_str(), 100, 100), 0);
    EXPECT_EQ(PreviewImage().Width(), 100);
    EXPECT_TRUE(boxes.shown().empty());
}

// A cancel arrives as command 600 through the queue while rows are read.
TEST_F(GifTest, CancelStopsTheLoadAndKeepsTheRowsRead) {
    GifSpec s;
    s.width = 64;
    s.height = 3000;
    std::string path = Write("big.gif", MakeGif(s));
    // The cancel is posted when the progress title ends in -50%, halfway through the 3000 rows.
    testutil::PostCancelAtTitleSuffix("-50%");
    DIBImage& image = CurrentImage();
    const std::string question = "Are you sure you want to Cancel the operation?";

    // Progress is reset before each load. Answering No to the question lets the first load finish
    // whole.
    ResetProgress();
    boxes.Answer(platform::AnswerNo);
    EXPECT_TRUE(LoadImageFile(image, path.c_str()));
    ExpectPicture(image, s);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{question});

    ResetProgress();
    platform::Console().boxes.clear();
    // Yes ends the second load: it fails, the IO state returns to 0 and the image is unlocked with
    // its file closed, but the rows read stay.
    boxes.Answer(platform::AnswerYes);
    EXPECT_FALSE(LoadImageFile(image, path.c_str()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{question});
    EXPECT_EQ(image.GetIoState(), 0);
    EXPECT_FALSE(image.IsLocked());
    EXPECT_EQ(image.fileHandle, nullptr);
    // The first half is there, the rest is still 0.
    ASSERT_TRUE(image.Block());
    auto pixels = s.Pixels();
    // Row 100 lies in the first half, row 2999 in the part never read.
    EXPECT_EQ(image.GetPixelIndex(5, 100), pixels[100 * 64 + 5]);
    EXPECT_EQ(image.GetPixelIndex(5, 2999), 0);
}

// ---- Writing ----------------------------------------------------------------

TEST_F(GifTest, RoundTripKeepsEveryIndexColourAndTheBackground) {
    // bits is the table size the file must use: the smallest power of two holding the colours, at
    // least 1 bit. So 17 colours need 5 bits and 129 need 8.
    struct Case {
        int colors, width, height;
        bool interlaced;
        int fileType, background;
        int bits; // expected bits per pixel
    };
    const Case cases[] = {
        {2, 17, 9, false, FT_GIF89A, 1, 1},     {3, 8, 8, true, FT_GIF87A, 2, 2},
        {16, 31, 19, false, FT_GIF87A, 0, 4},   {17, 5, 40, true, FT_GIF89A, 16, 5},
        {129, 40, 3, false, FT_GIF89A, 128, 8}, {256, 61, 45, true, FT_GIF89A, 255, 8},
        {1, 3, 2, false, FT_GIF89A, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colors << " colours, interlaced " << c.interlaced);
        SetOption(Opt::SaveGifInterlaced, c.interlaced);
        DIBImage& image = CurrentImage();
        MakePalettePicture(image, c.width, c.height, c.colors);
        image.SetFileType(c.fileType);
        image.SetBackgroundIndex(c.background);
        std::string path = dir.File("rt.gif");
        ASSERT_TRUE(SaveImageFile(image, path.c_str()));

        auto bytes = testutil::ReadFile(path);
        ASSERT_GT(bytes.size(), 13u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6),
                  c.fileType == FT_GIF89A ? "GIF89a" : "GIF87a");
        // Table flag 0x80, then colour resolution bits - 1 in bits 4 to 6 and table size bits - 1
        // in bits 0 to 2; 17 colours give 0x80 + 64 + 4 = 0xC4.
        EXPECT_EQ(bytes[10], 0x80 + (c.bits - 1) * 16 + (c.bits - 1));
        EXPECT_EQ(bytes[11], c.background);
        // The 13-byte screen descriptor and 2^bits three-byte entries come first.
        std::size_t at = 13 + 3 * (std::size_t(1) << c.bits);
        // Only 89a files carry a graphic control, naming the background index as the transparent
        // one.
        if (c.fileType == FT_GIF89A) {
            std::vector<std::uint8_t> control(bytes.begin() + long(at),
                                              bytes.begin() + long(at + 8));
            EXPECT_EQ(control, GraphicControl(c.background));
            at += 8;
        }
        ASSERT_EQ(bytes[at], ',');
        // Byte 9 of the image descriptor holds the interlace flag and byte 10 the minimum code
        // size, never below 2 even for 1-bit tables.
        EXPECT_EQ(bytes[at + 9], c.interlaced ? 0x40 : 0);
        EXPECT_EQ(bytes[at + 10], std::max(c.bits, 2));
        // The data end with a zero block and the trailer.
        EXPECT_EQ(bytes.back(), ';');
        EXPECT_EQ(bytes[bytes.size() - 2], 0);

        DIBImage loaded;
        ASSERT_TRUE(LoadImageFile(loaded, path.c_str()));
        EXPECT_EQ(loaded.GetFileType(), c.fileType);
        EXPECT_EQ(loaded.GetBackgroundIndex(), c.background);
        ASSERT_EQ(loaded.Width(), c.width);
        ASSERT_EQ(loaded.Height(), c.height);
        ASSERT_EQ(loaded.GetNumColors(), 1 << c.bits);
        for (int i = 0; i < c.colors; ++i)
            ASSERT_TRUE(SameColor(TableEntry(loaded, i), Entry(i)));
        // Table entries beyond the colours used are written black.
        for (int i = c.colors; i < (1 << c.bits); ++i)
            ASSERT_TRUE(SameColor(TableEntry(loaded, i), {0, 0, 0, 0}));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(loaded.GetPixelIndex(x, y), PixelValue(x, y, c.colors)) << x << "," << y;
        EXPECT_TRUE(boxes.shown().empty());
    }
}

TEST_F(GifTest, InterlacedFileHoldsRowsInPassOrder) {
    SetOption(Opt::SaveGifInterlaced, 1);
    DIBImage& image = CurrentImage();
    // Each row is filled with its own number, so the first byte of each decoded row tells which
    // picture row the stream held there. With 256 entries and 87a, the descriptor starts at 13 +
    // 768 with no graphic control before it.
    const int height = 37;
    RgbQuad table[256] = {};
    ASSERT_TRUE(image.Create(4, height, false, table, 256, 0));
    image.Lock();
    for (int y = 0; y < height; ++y)
        std::memset(image.RowPtr(y), y, 4);
    image.Unlock();
    image.SetFileType(FT_GIF87A);
    std::string path = dir.File("order.gif");
    ASSERT_TRUE(SaveImageFile(image, path.c_str()));

    auto bytes = testutil::ReadFile(path);
    std::size_t at = 13 + 768;
    ASSERT_EQ(bytes[at + 9], 0x40);
    // fmemopen lets lzw::Decoder read the sub-blocks straight from the saved bytes, after the
    // descriptor and the code size byte at at + 10.
    std::FILE* f = fmemopen(bytes.data() + at + 11, bytes.size() - at - 11, "rb");
    ASSERT_NE(f, nullptr);
    lzw::Decoder decoder;
    decoder.Start(f, bytes[at + 10]);
    std::vector<std::uint8_t> stream(4 * height);
    std::size_t done = 0;
    // The whole 4 x 37 stream must decode with status Ok.
    EXPECT_EQ(decoder.Decode(stream.data(), stream.size(), done), lzw::DecodeStatus::Ok);
    std::fclose(f);
    std::vector<int> rows;
    for (int k = 0; k < height; ++k)
        rows.push_back(stream[std::size_t(4 * k)]);
    EXPECT_EQ(rows, InterlacedOrder(height));
}

TEST_F(GifTest, EncoderClearsAtTwelveBitsWhenTheTableFills) {
    // Noise fills the table many times over.
    DIBImage& image = CurrentImage();
    MakePalettePicture(image, 300, 200, 256);
    image.Lock();
    // The top byte of a linear congruential generator gives each of the 60000 pixels a noise
    // index.
    std::uint32_t state = 12345;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            state = state * 1103515245u + 12345u;
            image.RowPtr(y)[x] = std::uint8_t(state >> 24);
        }
    std::vector<std::uint8_t> original(image.BitsPtr(), image.BitsPtr() + image.GetBitsSize());
    image.Unlock();
    image.SetFileType(FT_GIF87A);
    std::string path = dir.File("noise.gif");
    ASSERT_TRUE(SaveImageFile(image, path.c_str()));

    auto bytes = testutil::ReadFile(path);
    // For 87a with 256 colours, the screen descriptor, the 768-byte table and the 10-byte
    // descriptor come before the code size byte.
    auto codes = UnpackCodes(bytes, 13 + 768 + 10);
    ASSERT_GT(codes.size(), 5000u);
    EXPECT_EQ(codes.front().value, 256);
    EXPECT_EQ(codes.front().width, 9);
    EXPECT_EQ(codes.back().value, 257);
    int clears = 0;
    // Every clear after the first is written at 12 bits and the code after it at 9, so no clear
    // comes before the codes reach 12 bits.
    for (std::size_t i = 1; i < codes.size(); ++i)
        if (codes[i].value == 256) {
            ++clears;
            EXPECT_EQ(codes[i].width, 12);
            ASSERT_LT(i + 1, codes.size());
            EXPECT_EQ(codes[i + 1].width, 9);
        }
    EXPECT_GT(clears, 5);
    DIBImage loaded;
    ASSERT_TRUE(LoadImageFile(loaded, path.c_str()));
    loaded.Lock();
    EXPECT_EQ(std::vector<std::uint8_t>(loaded.BitsPtr(), loaded.BitsPtr() + loaded.GetBitsSize()),
              original);
    loaded.Unlock();
}

TEST_F(GifTest, TrueColourPictureIsReducedOnSaveWithoutChangingIt) {
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(image.Create(40, 30, true, nullptr, 0, 0));
    const ColorValue blocks[4] = {MakeColor(200, 30, 40), MakeColor(10, 180, 90),
                                  MakeColor(250, 250, 250), MakeColor(0, 0, 0)};
    image.Lock();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            ColorValue c = blocks[(x / 20) + 2 * (y / 15)];
            // True-colour rows hold blue, green, red per pixel.
            std::uint8_t* p = image.RowPtr(y) + 3 * x;
            p[0] = std::uint8_t(BlueOf(c));
            p[1] = std::uint8_t(GreenOf(c));
            p[2] = std::uint8_t(RedOf(c));
        }
    // The whole block is copied so the save can be shown not to change the picture.
    std::vector<std::uint8_t> before(image.BlockPtr(), image.BlockPtr() + image.Block().size());
    image.Unlock();
    image.SetFileType(FT_GIF89A);
    // Background 7 is set, yet the reloaded file reports 0.
    image.SetBackgroundIndex(7);
    for (int dither : {0, 1}) {
        SCOPED_TRACE(dither);
        SetOption(Opt::UseDithering, dither);
        std::string path = dir.File("tc.gif");
        ASSERT_TRUE(SaveImageFile(image, path.c_str()));
        ASSERT_TRUE(image.IsTrueColor());
        EXPECT_EQ(image.GetFileType(), FT_GIF89A);
        image.Lock();
        EXPECT_EQ(
            std::vector<std::uint8_t>(image.BlockPtr(), image.BlockPtr() + image.Block().size()),
            before);
        image.Unlock();

        DIBImage loaded;
        ASSERT_TRUE(LoadImageFile(loaded, path.c_str()));
        EXPECT_EQ(loaded.GetNumColors(), 256);
        EXPECT_EQ(loaded.GetBackgroundIndex(), 0);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                ColorValue want = blocks[(x / 20) + 2 * (y / 15)];
                RgbQuad got = TableEntry(loaded, loaded.GetPixelIndex(x, y));
                // Reduction may move a colour by up to 8 per channel, and the four flat blocks
                // must stay within that, dithered or not.
                ASSERT_LE(std::abs(got.red - RedOf(want)), 8) << x << "," << y;
                ASSERT_LE(std::abs(got.green - GreenOf(want)), 8) << x << "," << y;
                ASSERT_LE(std::abs(got.blue - BlueOf(want)), 8) << x << "," << y;
            }
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(GifTest, WriteFailuresAreReported) {
    DIBImage& image = CurrentImage();
    MakePalettePicture(image, 100, 100, 256);
    image.SetFileType(FT_GIF89A);
    // IO state 2 and an open handle set the image up as a save would before WriteGif; /dev/full
    // opens but fails every write.
    image.SetIoState(2);
    image.fileName = "/dev/full";
    image.fileHandle = std::fopen("/dev/full", "wb");
    ASSERT_NE(image.fileHandle, nullptr);
    EXPECT_FALSE(WriteGif(image));
    // On the write failure WriteGif closes the handle and unlocks the image.
    EXPECT_EQ(image.fileHandle, nullptr);
    EXPECT_FALSE(image.IsLocked());
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Output file write error"});

    // A side past 65535 pixels does not fit the format.
    platform::Console().boxes.clear();
    // 70000 pixels does not fit the 16-bit width field: the save must fail, keep the existing file
    // and show one message.
    MakePalettePicture(image, 70000, 1, 2);
    std::string path = dir.File("wide.gif");
    std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    testutil::WriteFile(path, old);
    image.SetIoState(0);
    EXPECT_FALSE(SaveImageFile(image, path.c_str()));
    EXPECT_EQ(testutil::ReadFile(path), old);
    EXPECT_EQ(boxes.texts().size(), 1u);
}

// ---- Other programs -----------------------------------------------------------

// Files written by ImageMagick load to the pixels ImageMagick reads from them.
TEST_F(GifTest, LoadsWhatImageMagickWrites) {
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    std::string src = dir.File("src.ppm");
    // convert makes a 53 x 41 fractal from a fixed seed, so the source is the same each run.
    ASSERT_EQ(std::system(("/usr/bin/convert -seed 3 -size 53x41 plasma:fractal " + src).c_str()),
              0);
    // Each colour reduction is written as 89a (GIF:) and as 87a (GIF87:), then dumped as raw 8-bit
    // RGB to give the pixels ImageMagick reads.
    const char* kinds[] = {"-colors 256", "-colors 200 -interlace GIF", "-colors 16", "-monochrome",
                           "-colors 7 -interlace GIF"};
    for (const char* kind : kinds) {
        for (const char* prefix : {"GIF:", "GIF87:"}) {
            SCOPED_TRACE(std::string(kind) + " " + prefix);
            std::string theirs = dir.File("theirs.gif");
            std::string cmd = "/usr/bin/convert " + src + " " + kind + " " + prefix + theirs;
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            std::string pixels = dir.File("theirs.rgb");
            ASSERT_EQ(
                std::system(("/usr/bin/convert " + theirs + " -depth 8 rgb:" + pixels).c_str()), 0);
            auto expected = testutil::ReadFile(pixels);
            DIBImage& image = CurrentImage();
            ASSERT_TRUE(LoadImageFile(image, theirs.c_str()));
            ASSERT_EQ(expected.size(), std::size_t(image.Width()) * image.Height() * 3);
            for (int y = 0; y < image.Height(); ++y)
                for (int x = 0; x < image.Width(); ++x) {
                    const std::uint8_t* p = &expected[(std::size_t(y) * image.Width() + x) * 3];
                    RgbQuad e = TableEntry(image, image.GetPixelIndex(x, y));
                    // The raw dump is red, green, blue per pixel; the RgbQuad is built with the
                    // bytes reversed, in the order its fields take them.
                    ASSERT_TRUE(SameColor(e, {p[2], p[1], p[0], 0})) << x << "," << y;
                }
            EXPECT_TRUE(boxes.shown().empty());
        }
    }
}

// Files we write load in ImageMagick to our pixels.
TEST_F(GifTest, ImageMagickLoadsWhatWeWrite) {
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        int colors, width, height;
        bool interlaced;
        int fileType;
    };
    const Case cases[] = {{2, 33, 17, false, FT_GIF87A},
                          {16, 20, 20, true, FT_GIF87A},
                          {256, 257, 129, false, FT_GIF89A},
                          {256, 90, 70, true, FT_GIF89A},
                          {5, 9, 3, true, FT_GIF89A}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colors << " colours, interlaced " << c.interlaced);
        SetOption(Opt::SaveGifInterlaced, c.interlaced);
        DIBImage& image = CurrentImage();
        // Seed 3 moves the pattern away from the default one.
        MakePalettePicture(image, c.width, c.height, c.colors, 3);
        image.SetFileType(c.fileType);
        // The 89a files name an unused index as transparent.
        image.SetBackgroundIndex(c.fileType == FT_GIF89A ? c.colors - 1 : 0);
        // Taking indexes modulo colors - 1 keeps the last index, the transparent one, out of the
        // picture.
        if (c.fileType == FT_GIF89A) {
            image.Lock();
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    image.RowPtr(y)[x] %= std::uint8_t(c.colors - 1);
            image.Unlock();
        }
        std::string ours = dir.File("ours.gif");
        ASSERT_TRUE(SaveImageFile(image, ours.c_str()));
        std::string pixels = dir.File("ours.rgb");
        // ImageMagick's reading of our file is dumped as raw RGB and compared with our table
        // colour for each pixel.
        ASSERT_EQ(std::system(("/usr/bin/convert " + ours + " -depth 8 rgb:" + pixels).c_str()), 0);
        auto got = testutil::ReadFile(pixels);
        ASSERT_EQ(got.size(), std::size_t(c.width) * c.height * 3);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::uint8_t* p = &got[(std::size_t(y) * c.width + x) * 3];
                RgbQuad e = TableEntry(image, image.GetPixelIndex(x, y));
                ASSERT_TRUE(SameColor(e, {p[2], p[1], p[0], 0})) << x << "," << y;
            }
    }
}

// Files giflib's gifbuild makes from a text description load to that
// description's indices and colours.
TEST_F(GifTest, LoadsWhatGifbuildWrites) {
    // gifbuild is looked up on the PATH, unlike convert.
    if (std::system("command -v gifbuild > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "gifbuild (giflib-tools) is not installed";
    struct Case {
        int bits, width, height;
        bool interlaced;
    };
    for (const Case& c : {Case{8, 41, 23, false}, Case{8, 41, 23, true}, Case{1, 19, 9, false},
                          Case{3, 12, 30, true}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, interlaced " << c.interlaced);
        const int colors = 1 << c.bits;
        std::ostringstream text;
        // The description declares the screen size and a colour map of Entry colours, then one
        // image at 0, 0 whose pixels are two hex digits each, one row per line.
        text << "screen width " << c.width << "\nscreen height " << c.height << "\nscreen colors "
             << colors << "\nscreen background 0\nscreen map\n";
        for (int i = 0; i < colors; ++i) {
            RgbQuad e = Entry(i);
            text << "\trgb " << int(e.red) << " " << int(e.green) << " " << int(e.blue) << "\n";
        }
        text << "end\n\nimage\nimage left 0\nimage top 0\n";
        if (c.interlaced)
            text << "image interlaced\n";
        text << "image bits " << c.width << " by " << c.height << " hex\n";
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%02x", PixelValue(x, y, colors));
                text << hex;
            }
            text << "\n";
        }
        std::string spec = dir.File("spec.txt");
        std::ofstream(spec) << text.str();
        std::string gif = dir.File("built.gif");
        ASSERT_EQ(std::system(("gifbuild " + spec + " > " + gif).c_str()), 0);
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, gif.c_str()));
        ASSERT_EQ(image.Width(), c.width);
        ASSERT_EQ(image.Height(), c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                int v = PixelValue(x, y, colors);
                ASSERT_EQ(image.GetPixelIndex(x, y), v) << x << "," << y;
                // Both the index and its table colour must match the description.
                ASSERT_TRUE(SameColor(TableEntry(image, v), Entry(v)));
            }
        EXPECT_TRUE(boxes.shown().empty());
    }
}

} // namespace

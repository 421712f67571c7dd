#include "services/longop.h"
#include "formats/formats.h"
#include "format_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

using testutil::Bytes;
using testutil::FormatTest;
using testutil::MessageFor;

namespace {

struct BmpSpec {
    int bits = 8;
    int width = 5;
    int height = 3;
    std::uint32_t colorsUsed = 0; // as written in the header (Windows)
    int tableEntries = -1;        // entries actually written; -1: by bits/colorsUsed
    bool os2 = false;
    std::uint32_t compression = 0;
    std::uint32_t headerSize = 0; // 0: 40 or 12
    int pixelSeed = 1;
};

// The colour of table entry i in the fixtures.
RgbQuad Entry(int i) { return {std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3), 0}; }

// The value of pixel (x, y) (y = 0 the top row) in the fixtures.
int PixelValue(const BmpSpec& s, int x, int y) {
    int colors = s.bits == 24 ? 256 : (1 << s.bits);
    return (x * 3 + y * 5 + s.pixelSeed) % colors;
}

std::vector<std::uint8_t> MakeBmp(const BmpSpec& s) {
    std::uint32_t headerSize = s.headerSize ? s.headerSize : (s.os2 ? 12 : 40);
    int entries = s.tableEntries;
    if (entries < 0)
        entries = s.bits == 24 ? 0 : (s.colorsUsed && !s.os2 ? int(s.colorsUsed) : 1 << s.bits);
    std::uint32_t tableBytes = std::uint32_t(entries) * (s.os2 ? 3 : 4);
    std::uint32_t rowBytes = RowBytes(s.width, s.bits);
    std::uint32_t offset = 14 + headerSize + tableBytes;
    Bytes b;
    b.str("BM").u32(offset + rowBytes * std::uint32_t(std::abs(s.height))).u16(0).u16(0).u32(offset);
    if (headerSize == 12) {
        b.u32(12).u16(std::uint16_t(s.width)).u16(std::uint16_t(s.height)).u16(1).u16(std::uint16_t(s.bits));
    } else {
        b.u32(headerSize).u32(std::uint32_t(s.width)).u32(std::uint32_t(s.height)).u16(1);
        b.u16(std::uint16_t(s.bits)).u32(s.compression).u32(0).u32(0).u32(0);
        b.u32(s.colorsUsed).u32(s.colorsUsed);
        b.fill(headerSize - 40);
    }
    for (int i = 0; i < entries; ++i) {
        RgbQuad e = Entry(i);
        b.u8(e.blue).u8(e.green).u8(e.red);
        if (!s.os2)
            b.u8(0);
    }
    for (int row = 0; row < std::abs(s.height); ++row) {
        int y = std::abs(s.height) - 1 - row; // bottom row first
        std::vector<std::uint8_t> bytes(rowBytes, 0);
        for (int x = 0; x < s.width; ++x) {
            int v = PixelValue(s, x, y);
            switch (s.bits) {
            case 1:
                bytes[std::size_t(x / 8)] |= std::uint8_t(v << (7 - x % 8));
                break;
            case 4:
                bytes[std::size_t(x / 2)] |= std::uint8_t(v << (x % 2 ? 0 : 4));
                break;
            case 8:
                bytes[std::size_t(x)] = std::uint8_t(v);
                break;
            default:
                bytes[std::size_t(3 * x)] = std::uint8_t(v);
                bytes[std::size_t(3 * x + 1)] = std::uint8_t(255 - v);
                bytes[std::size_t(3 * x + 2)] = std::uint8_t(v / 2);
            }
        }
        b.data.insert(b.data.end(), bytes.begin(), bytes.end());
    }
    return b.data;
}

class BmpTest : public FormatTest {
protected:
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

TEST_F(BmpTest, ReadsEveryDepthOfBothLayouts) {
    struct Case {
        int bits;
        bool os2;
        std::uint32_t colorsUsed;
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
                ASSERT_TRUE(image.Lock());
                RgbQuad e = image.ColorTablePtr()[i];
                image.Unlock();
                RgbQuad want = Entry(i);
                EXPECT_EQ(MakeColor(e.red, e.green, e.blue), MakeColor(want.red, want.green, want.blue)) << i;
            }
        }
        ExpectPixels(image, s);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(BmpTest, RoundTripsKeepPixelsAndChooseTheExportDepth) {
    struct Case {
        int bits;
        std::uint32_t colorsUsed;
        bool os2;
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
        std::uint32_t sizeField = bytes[2] | bytes[3] << 8 | bytes[4] << 16 | std::uint32_t(bytes[5]) << 24;
        EXPECT_EQ(sizeField, bytes.size());
        int headerSize = bytes[14];
        EXPECT_EQ(headerSize, c.os2 ? 12 : 40);
        int bitsField = c.os2 ? bytes[24] : bytes[28];
        EXPECT_EQ(bitsField, c.exportBits);
        if (c.os2 && c.exportBits == 4) {
            EXPECT_EQ(bytes.size(), 14u + 12 + 48 + RowBytes(13, 4) * 6);
        }

        DIBImage again;
        ASSERT_TRUE(LoadImageFile(again, out.c_str()));
        EXPECT_EQ(again.GetFileType(), c.os2 ? FT_OS2_BMP : FT_WINDOWS_BMP);
        EXPECT_EQ(again.GetNumColors(), image.GetNumColors());
        ExpectPixels(again, s);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(BmpTest, DamagedFilesGetTheirMessageAndNoPicture) {
    auto valid = [] {
        BmpSpec s;
        s.width = 40;
        s.height = 30;
        return s;
    };
    auto withField = [&](std::size_t offset, std::uint32_t value, int bytes = 4) {
        auto data = MakeBmp(valid());
        for (int i = 0; i < bytes; ++i)
            data[offset + std::size_t(i)] = std::uint8_t(value >> (8 * i));
        return data;
    };
    auto cut = [&](std::size_t length) {
        auto data = MakeBmp(valid());
        data.resize(length);
        return data;
    };
    BmpSpec rle = valid();
    rle.compression = 1;
    BmpSpec v5 = valid();
    v5.headerSize = 124;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        const char* message; // printf format with the path
    } cases[] = {
        {"only the magic", cut(10), "Short file: %s"},
        {"cut in the info header", cut(40), "Short file: %s"},
        {"cut in the colour table", cut(14 + 40 + 100), "Short file: %s"},
        {"cut in the pixels", cut(MakeBmp(valid()).size() - 7), "Short file: %s"},
        {"RLE", MakeBmp(rle), "Compressed Bitmap files are not supported:\n\n%s"},
        {"124-byte header", MakeBmp(v5), "Not a MS Windows or OS/2 Bitmap file:\n\n%s"},
        {"16 bits", withField(28, 16, 2), "Only 24, 8, 4, or 1 bit bitmaps are supported:\n\n%s"},
        {"top-down", withField(22, std::uint32_t(-30)), "Not a MS Windows or OS/2 Bitmap file:\n\n%s"},
        {"300 colours", withField(46, 300), "Not a MS Windows or OS/2 Bitmap file:\n\n%s"},
        {"65535 x 65535 claimed", [&] {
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
        platform::Console().boxes.clear();
        DIBImage& image = CurrentImage();
        EXPECT_FALSE(LoadImageFile(image, path.c_str()));
        EXPECT_FALSE(image.HasImage());
        EXPECT_FALSE(bool(image.Block()));
        ASSERT_EQ(boxes.texts(), std::vector<std::string>{MessageFor(c.message, path)});
        EXPECT_EQ(image.fileHandle, nullptr);
    }
}

TEST_F(BmpTest, ReaderRefusesANonBitmapAndDispatchRefusesUnknownFiles) {
    std::string path = Write("x.bmp", {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    DIBImage image;
    image.fileName = path.c_str();
    EXPECT_FALSE(ReadBmp(image));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{MessageFor("Not a BITMAP file:\n\n%s", path)});

    platform::Console().boxes.clear();
    std::string empty = Write("empty.bmp", {});
    EXPECT_FALSE(LoadImageFile(image, empty.c_str()));
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{MessageFor("File type is not supported:\n\n%s", empty)});
    EXPECT_EQ(image.GetFileType(), FT_NONE);

    platform::Console().boxes.clear();
    std::string missing = dir.File("missing.bmp");
    EXPECT_FALSE(LoadImageFile(image, missing.c_str()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{MessageFor("Cannot open:\n\n%s", missing)});
    EXPECT_EQ(image.GetFileType(), FT_CANNOT_OPEN);
}

TEST_F(BmpTest, PreviewIsSilentAndShrinks) {
    BmpSpec s;
    s.bits = 24;
    s.width = 200;
    s.height = 100;
    std::string path = Write("p.bmp", MakeBmp(s));
    DIBImage preview;
    EXPECT_EQ(LoadPreviewImage(preview, path.c_str(), 50, 50), 0);
    EXPECT_EQ(preview.Width(), 50);
    EXPECT_EQ(preview.Height(), 25);
    std::string bad = Write("bad.bmp", {'B', 'M', 1, 2, 3});
    EXPECT_EQ(LoadPreviewImage(preview, bad.c_str(), 50, 50), 2);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(BmpTest, ProbeFindsTheSizeOfBothLayouts) {
    for (bool os2 : {false, true}) {
        BmpSpec s;
        s.os2 = os2;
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

TEST_F(BmpTest, QuantizingTrueColourReadRunsTwoPassesToOneHundredPercent) {
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::NColorsCreatePal, 256);
    BmpSpec s;
    s.bits = 24;
    s.width = 64;
    s.height = 300;
    std::string path = Write("q.bmp", MakeBmp(s));
    std::vector<std::string> titles;
    platform::Console().onTitle = [&](const std::string& t) { titles.push_back(t); };
    SetIoFileTitle("q.bmp");
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    EXPECT_EQ(image.GetNumColors(), 256);
    EXPECT_EQ(image.Width(), 64);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), "q.bmp-00%");
    EXPECT_GE(titles.size(), 100u); // both passes count: every percentage shows
    EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), titles.size());
}

// A cancel arrives as command 600 through the queue while rows are read.
class BmpCancelTest : public BmpTest {
protected:
    void PostCancelWhileReading() {
        testutil::PostCancelAtTitleSuffix("-50%");
    }
};

TEST_F(BmpCancelTest, AnsweringNoLetsTheLoadFinishAndYesLeavesNoPicture) {
    BmpSpec s;
    s.bits = 4;
    s.width = 64;
    s.height = 3000;
    std::string path = Write("big.bmp", MakeBmp(s));
    PostCancelWhileReading();
    DIBImage& image = CurrentImage();

    boxes.Answer(platform::AnswerNo);
    EXPECT_TRUE(LoadImageFile(image, path.c_str()));
    EXPECT_TRUE(image.HasImage());
    ExpectPixels(image, s);
    ASSERT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to Cancel the operation?"});

    ResetProgress();
    platform::Console().boxes.clear();
    boxes.Answer(platform::AnswerYes);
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
    EXPECT_FALSE(SaveImageFile(image, target.c_str()));
    EXPECT_EQ(testutil::ReadFile(target), old);
    EXPECT_FALSE(std::filesystem::exists(target + ".ornim-part"));
    EXPECT_TRUE(image.HasImage()); // a cancelled save keeps the picture

    platform::Console().boxes.clear();
    std::string nowhere = dir.File("no-such-dir/x.bmp");
    EXPECT_FALSE(SaveImageFile(image, nowhere.c_str()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{MessageFor("Cannot create:\n\n%s", nowhere)});
}

// Pictures from an independent encoder load to its pixels, and ours load there.
TEST_F(BmpTest, AgreesWithImageMagick) {
    if (std::system("/usr/bin/convert -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    std::string src = dir.File("src.ppm");
    ASSERT_EQ(std::system(("/usr/bin/convert -seed 7 -size 45x31 plasma:fractal " + src).c_str()), 0);
    for (const char* kind : {"-type TrueColor", "-type Palette -colors 200"}) {
        SCOPED_TRACE(kind);
        std::string theirs = dir.File("theirs.bmp");
        std::string cmd = std::string("/usr/bin/convert ") + src + " " + kind +
                          " -compress None BMP3:" + theirs;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::string theirPixels = dir.File("theirs.rgb");
        ASSERT_EQ(std::system(("/usr/bin/convert " + theirs + " -depth 8 rgb:" + theirPixels).c_str()), 0);
        auto expected = testutil::ReadFile(theirPixels);
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, theirs.c_str()));
        ASSERT_EQ(expected.size(), std::size_t(image.Width()) * image.Height() * 3);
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
        ASSERT_TRUE(SaveImageFile(image, ours.c_str()));
        std::string ourPixels = dir.File("ours.rgb");
        ASSERT_EQ(std::system(("/usr/bin/convert " + ours + " -depth 8 rgb:" + ourPixels).c_str()), 0);
        EXPECT_EQ(testutil::ReadFile(ourPixels), expected);
    }
}

} // namespace

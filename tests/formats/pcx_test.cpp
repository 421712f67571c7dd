/*
 * Tests the PCX reader and writer by building files byte by byte (a 128-byte header, run-length
 * lines, an optional trailing palette) together with the picture a reader should show, then
 * loading them and comparing. The fixture colours PaletteColour, IndexAt and TrueColourAt are
 * shared by the file builders and the expected pictures, so both sides agree. Written files are
 * checked field by field, loaded back here, and also read by GraphicsMagick and pcxtoppm; files
 * from those tools are read here in turn. Further cases cover damaged input, write errors on
 * /dev/full, colour reduction after reading, previews, probing, and a cancel posted through the
 * message queue while rows are read or written.
 */
#include "services/longop.h"
#include "formats/formats.h"
#include "format_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

using namespace testutil;

namespace {


// ---- Building PCX files -------------------------------------------------------

struct Header {
    // Manufacturer and version are the first two header bytes, and `bits` is bits per pixel in
    // each plane.
    int manufacturer = 10, version = 5, bits = 8, planes = 1;
    int xMin = 0, yMin = 0, width = 0, height = 0;
    // An explicit value lets a test claim a line length other than the computed one.
    int bytesPerLine = 0; // 0: the even size the writer uses
    std::vector<Rgb> palette16;
};

// The line length is the bits of one plane's line rounded up to a multiple of 16 and returned in
// bytes; for example, 13 pixels at 8 bits give (104 + 15) / 16 x 2 = 14, and 21 pixels at 1 bit
// give 4.
int EvenBytesPerLine(int width, int bits) { return (width * bits + 15) / 16 * 2; }

Bytes HeaderBytes(const Header& h) {
    Bytes b;
    // The third byte, 1, is the run-length encoding flag.
    b.u8(unsigned(h.manufacturer)).u8(unsigned(h.version)).u8(1).u8(unsigned(h.bits));
    b.u16(unsigned(h.xMin)).u16(unsigned(h.yMin));
    // The window holds the last column and row inclusive, so it is start + size - 1.
    b.u16(unsigned(h.xMin + h.width - 1)).u16(unsigned(h.yMin + h.height - 1));
    b.u16(72).u16(72);
    for (int i = 0; i < 16; ++i) {
        Rgb c = i < int(h.palette16.size()) ? h.palette16[std::size_t(i)] : Rgb{};
        b.u8(unsigned(c.r)).u8(unsigned(c.g)).u8(unsigned(c.b));
    }
    b.u8(0).u8(unsigned(h.planes));
    b.u16(unsigned(h.bytesPerLine ? h.bytesPerLine : EvenBytesPerLine(h.width, h.bits)));
    // Palette info 1 and a screen size of 0 x 0 follow, then 54 zero bytes bring the header to 128
    // bytes.
    b.u16(1).u16(0).u16(0).fill(54);
    return b;
}

// Run-length encoding of one line, runs kept inside it.
void AppendLine(Bytes& b, const std::vector<std::uint8_t>& line) {
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t run = 1;
        // A count lives in the low six bits of a byte with the top two bits set, so a run is at
        // most 63 long; for example, 100 equal bytes become a run of 63 and one of 37.
        while (run < 63 && i + run < line.size() && line[i + run] == line[i])
            ++run;
        // A single byte of 0xC0 or above would read as a count, so it is written as a run of one
        // (0xC1) followed by the byte.
        if (run > 1 || line[i] >= 0xC0)
            b.u8(0xC0 | unsigned(run));
        b.u8(line[i]);
        i += run;
    }
}

// Colours of the palette fixtures.
Rgb PaletteColour(int i) { return {(i * 53) % 256, (255 + 256 - i * 7 % 256) % 256, (i * 19 + 11) % 256}; }

// Index of pixel (x, y) in the fixtures, below `colors`; neighbours repeat
// so that runs occur.
int IndexAt(int x, int y, int colors) { return ((x / 3) * 5 + y * 3) % colors; }

Rgb TrueColourAt(int x, int y) { return {(x * 29 + y) % 256, (y * 41) % 256, ((x / 2) * 67) % 256}; }

// Mono is one plane of 1 bit, Packed16 one plane of 4 bits, Planar16 four planes of 1 bit,
// Indexed256 one plane of 8 bits, and TrueColor three planes of 8 bits.
enum class Layout { Mono, Packed16, Planar16, Indexed256, TrueColor };

struct FileShape {
    Layout layout = Layout::Indexed256;
    int version = 5;
    bool trailingPalette = true;
    // 13 pixels make odd lines, so the 8-bit layouts carry one byte of padding per plane.
    int width = 13, height = 5;
};

// The file and the picture it shows.
std::pair<std::vector<std::uint8_t>, Picture> MakePcx(const FileShape& s) {
    Header h;
    h.version = s.version;
    h.width = s.width;
    h.height = s.height;
    int colors = 0;
    switch (s.layout) {
    case Layout::Mono:
        h.bits = 1, colors = 2;
        break;
    case Layout::Packed16:
        h.bits = 4, colors = 16;
        break;
    case Layout::Planar16:
        h.bits = 1, h.planes = 4, colors = 16;
        break;
    case Layout::Indexed256:
        colors = 256;
        break;
    case Layout::TrueColor:
        h.planes = 3;
        break;
    }
    // The header palette differs from the trailing one, so the test sees
    // which was used.
    for (int i = 0; i < 16; ++i)
        h.palette16.push_back(PaletteColour(i + 100));
    // The line length comes from the bits of one plane; the planes are then laid one after another
    // in the line.
    const int bpl = EvenBytesPerLine(s.width, h.bits);
    Bytes b = HeaderBytes(h);
    Picture picture(s.width, s.height);
    for (int y = 0; y < s.height; ++y) {
        // Each line holds all planes, `bpl` bytes each, zeroed so that padding and unset bits are
        // 0.
        std::vector<std::uint8_t> line(std::size_t(bpl) * h.planes, 0);
        for (int x = 0; x < s.width; ++x) {
            if (s.layout == Layout::TrueColor) {
                Rgb c = TrueColourAt(x, y);
                line[std::size_t(x)] = std::uint8_t(c.r);
                line[std::size_t(bpl + x)] = std::uint8_t(c.g);
                line[std::size_t(2 * bpl + x)] = std::uint8_t(c.b);
                picture.at(x, y) = c;
                continue;
            }
            int v = IndexAt(x, y, colors);
            switch (s.layout) {
            case Layout::Mono:
                // The leftmost pixel is the most significant bit.
                line[std::size_t(x / 8)] |= std::uint8_t(v << (7 - x % 8));
                picture.at(x, y) = v ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
                break;
            case Layout::Packed16:
                // The even pixel goes in the high nibble.
                line[std::size_t(x / 2)] |= std::uint8_t(v << (x % 2 ? 0 : 4));
                break;
            case Layout::Planar16:
                // Bit p of the index goes in plane p, so plane 0 carries the least significant
                // bit.
                for (int plane = 0; plane < 4; ++plane)
                    line[std::size_t(plane * bpl + x / 8)] |=
                        std::uint8_t(((v >> plane) & 1) << (7 - x % 8));
                break;
            default:
                line[std::size_t(x)] = std::uint8_t(v);
                break;
            }
            // The expected colour follows which palette the reader should use: the trailing
            // palette only when one is written and the version is above 4; otherwise a gray ramp
            // for 256 colours or the header palette (entries 100 and up) for 16. Mono always shows
            // black and white.
            if (s.layout != Layout::Mono) {
                bool trailing = s.trailingPalette && s.version > 4;
                if (trailing)
                    picture.at(x, y) = PaletteColour(v);
                else if (s.layout == Layout::Indexed256)
                    picture.at(x, y) = {v, v, v};
                else
                    picture.at(x, y) = PaletteColour(v + 100);
            }
        }
        AppendLine(b, line);
    }
    // Marker 12 plus 768 palette bytes make the 769-byte tail; it is written even for version 3,
    // where the expected picture ignores it.
    if (s.trailingPalette) {
        b.u8(12);
        for (int i = 0; i < 256; ++i) {
            Rgb c = PaletteColour(i);
            b.u8(unsigned(c.r)).u8(unsigned(c.g)).u8(unsigned(c.b));
        }
    }
    return {b.data, picture};
}

// Builds an image of the picture (true colour, or palette when asked) that
// saves as PCX.
void MakeImage(DIBImage& image, const Picture& p, bool palette) {
    // A fatal assertion returns only from this helper, and the test then goes on.
    ASSERT_TRUE(MakeDib(image, p, palette));
    image.SetFileType(FT_PCX);
}

Picture Indexed(int width, int height, int colors) {
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.at(x, y) = PaletteColour(IndexAt(x, y, colors));
    return p;
}

Picture TrueColour(int width, int height) {
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.at(x, y) = TrueColourAt(x, y);
    return p;
}

class PcxTest : public FormatTest {
protected:
    // Saves the image and returns the file's bytes.
    std::vector<std::uint8_t> Save(DIBImage& image) {
        // Returns an empty vector when saving fails, so the size assertions that follow catch it.
        std::string path = dir.File("out.pcx");
        if (!SaveImageFile(image, path.c_str()))
            return {};
        return testutil::ReadFile(path);
    }
};

TEST_F(PcxTest, ReadsEveryLayout) {
    struct Case {
        const char* name;
        FileShape shape;
        int colors;
    } cases[] = {
        {"2 colours ignore the palettes", {Layout::Mono, 5, true, 21, 4}, 2},
        {"16 packed, header palette", {Layout::Packed16, 5, false, 13, 5}, 16},
        {"16 planar, header palette", {Layout::Planar16, 3, false, 13, 5}, 16},
        {"16 planar, trailing palette", {Layout::Planar16, 5, true, 13, 5}, 16},
        {"256, trailing palette", {Layout::Indexed256, 5, true, 13, 5}, 256},
        {"256 of version 3, gray ramp", {Layout::Indexed256, 3, true, 13, 5}, 256},
        {"256 without a palette, gray ramp", {Layout::Indexed256, 5, false, 13, 5}, 256},
        {"true colour", {Layout::TrueColor, 5, false, 13, 5}, 0},
        {"true colour, wide", {Layout::TrueColor, 5, false, 200, 3}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [bytes, picture] = MakePcx(c.shape);
        // The same current image is reused for every case, so each load must replace whatever the
        // previous case left.
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, Write("in.pcx", bytes).c_str()));
        EXPECT_EQ(image.GetFileType(), FT_PCX);
        EXPECT_EQ(image.GetNumColors(), c.colors);
        EXPECT_TRUE(SamePicture(picture, ColoursOf(image)));
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// In a 16-colour file the byte 769 from the end may be pixel data that
// happens to be 12: the colours stay the header's unless the rows end
// before that byte.
TEST_F(PcxTest, TwelveInTheRowsIsNoTrailingPalette) {
    const Rgb black{0, 0, 0}, blue{0, 0, 255};
    std::vector<Rgb> header(16, Rgb{90, 90, 90});
    header[0] = black;
    header[12] = blue;
    Picture stripes(4, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 4; ++x)
            stripes.at(x, y) = x % 2 ? blue : black;

    // 4 x 400 at 4 bits: every line the bytes 0x0C 0x0C, written as plain
    // bytes, so every data byte is 12.
    Header h;
    h.version = 5, h.bits = 4, h.width = 4, h.height = 400, h.palette16 = header;
    Bytes literal = HeaderBytes(h);
    // Each 4-pixel line at 4 bits is 2 bytes, giving 800 bytes after the header and a 928-byte
    // file, so the byte 769 from the end is data byte 31, a 12. The rows run to the end of the
    // file, so the header colours must stay.
    literal.fill(800, 0x0C);
    // The same picture as this program writes it, with black and blue at
    // the places 0 and 12 of a 16-colour table.
    DIBImage striped;
    // RgbQuad entries are blue, green, red and then a zero byte.
    RgbQuad table[16] = {};
    for (int i = 0; i < 16; ++i)
        table[i] = {std::uint8_t(header[std::size_t(i)].b), std::uint8_t(header[std::size_t(i)].g),
                    std::uint8_t(header[std::size_t(i)].r), 0};
    ASSERT_TRUE(striped.Create(4, 400, false, table, 16, 0));
    {
        // The rows are written only while the lock is held, inside this block.
        DibLock lock(striped);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 4; ++x)
                striped.RowPtr(y)[x] = std::uint8_t(x % 2 ? 12 : 0);
    }
    striped.SetFileType(FT_PCX);
    const std::vector<std::uint8_t> written = Save(striped);
    ASSERT_GT(written.size(), 769u);
    EXPECT_EQ(written[written.size() - 769], 12) << "the written file has the misleading byte";

    // Both the hand-made file and the one this program writes must load as the stripes, with a
    // 16-colour table.
    for (const auto& file : {literal.data, written}) {
        EXPECT_TRUE(SamePicture(stripes, Load(Write("stripes.pcx", file))));
        EXPECT_EQ(CurrentImage().GetNumColors(), 16);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PcxTest, PackedAndPlanarSixteenColoursLoadAlike) {
    // Both files hold the same indices; 29 pixels leave part of the last byte of each line unused
    // in both layouts.
    Picture packed = Load(Write("a.pcx", MakePcx({Layout::Packed16, 5, false, 29, 7}).first));
    Picture planar = Load(Write("b.pcx", MakePcx({Layout::Planar16, 5, false, 29, 7}).first));
    EXPECT_TRUE(SamePicture(packed, planar));
    EXPECT_EQ(packed.width, 29);
}

TEST_F(PcxTest, RunsGoOnIntoTheNextLine) {
    // 3 x 2, 256 colours, 4 bytes a line: a run of six fills the first line
    // and half the second; a run of zero bytes stands for nothing; the last
    // byte is the second line's padding.
    Header h;
    // With 3 pixels at 8 bits, each line is (24 + 15) / 16 x 2 = 4 bytes, so the fourth 7 is the
    // first line's padding.
    h.version = 3, h.width = 3, h.height = 2;
    Bytes b = HeaderBytes(h);
    b.u8(0xC6).u8(7).u8(0xC0).u8(99).u8(8).u8(9);
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, Write("r.pcx", b.data).c_str()));
    // Indices are compared directly, so the header's all-zero palette plays no part.
    int want[2][3] = {{7, 7, 7}, {7, 7, 8}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(image.GetPixelIndex(x, y), want[y][x]) << x << "," << y;
}

TEST_F(PcxTest, DamagedFilesGetTheirMessage) {
    // The base file is 20 x 10 at 256 colours with no trailing palette, so each line is 20 bytes.
    FileShape valid{Layout::Indexed256, 5, false, 20, 10};
    auto file = [&] { return MakePcx(valid).first; };
    auto edit = [&](std::size_t at, std::initializer_list<unsigned> values) {
        auto data = file();
        for (unsigned v : values)
            data[at++] = std::uint8_t(v);
        return data;
    };
    auto cut = [&](std::size_t length) {
        auto data = file();
        data.resize(length);
        return data;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        const char* message;
        bool keepsRows; // the picture stays with the rows read so far
    } cases[] = {
        {"header cut", cut(127), "Unexpected EOF in PCX file", false},
        {"manufacturer 11", edit(0, {11}), "Invalid or unsupported PCX file", false},
        {"version 7", edit(1, {7}), "Invalid or unsupported PCX file", false},
        {"5 planes", edit(65, {5}), "Invalid or unsupported PCX file", false},
        {"2 planes of 8 bits", edit(65, {2}), "Invalid or unsupported PCX file", false},
        {"2 bits", edit(3, {2}), "Invalid or unsupported PCX file", false},
        {"4 planes of 8 bits", edit(65, {4}), "Invalid or unsupported PCX file", false},
        {"xmax before xmin", edit(4, {50, 0}), "Invalid or unsupported PCX file", false},
        {"lines narrower than the picture", edit(66, {19, 0}), "Invalid or unsupported PCX file",
         false},
        {"65535 x 65535 claimed", [&] {
             // The window becomes 0 to 65534 on both axes and the line length 65535, a huge claim
             // that must end in the end-of-file message once the data runs out.
             auto d = edit(8, {0xFE, 0xFF, 0xFE, 0xFF});
             d[66] = d[67] = 0xFF;
             return d;
         }(), "Unexpected EOF in PCX file", false},
        {"pixels cut", cut(128 + 60), "Unexpected EOF in PCX file", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("bad.pcx", c.data);
        // Clearing the boxes first leaves each case with only its own message.
        platform::Console().boxes.clear();
        DIBImage& image = CurrentImage();
        // The image is cleared and given the path before ReadPcx is called directly, with the IO
        // state set to 1 around the call.
        image.Clear();
        image.fileName = path.c_str();
        image.SetIoState(1);
        EXPECT_FALSE(ReadPcx(image));
        image.SetIoState(0);
        // After the failure the file must be closed and the image unlocked.
        EXPECT_EQ(image.fileHandle, nullptr);
        EXPECT_FALSE(image.IsLocked());
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(bool(image.Block()), c.keepsRows);
        if (c.keepsRows) {
            // The first rows are there; the missing ones are index 0.
            Picture want = MakePcx(valid).second;
            Picture got = ColoursOf(image);
            ASSERT_EQ(got.width, 20);
            for (int x = 0; x < 20; ++x)
                EXPECT_EQ(got.at(x, 0), want.at(x, 0)) << x;
            // The last row lies past the cut, so it was never read.
            EXPECT_EQ(image.GetPixelIndex(19, 9), 0);
        }
    }
}

TEST_F(PcxTest, WritesTheLayoutForTheColourCount) {
    // Reads a little-endian 16-bit header field at a byte offset.
    auto le16 = [](const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; };

    // Two colours: one plane of four bits, the colours in the header.
    DIBImage two;
    MakeImage(two, Indexed(5, 2, 2), true);
    auto bytes = Save(two);
    ASSERT_GE(bytes.size(), 128u);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[1], 5);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[3], 4);
    // The window holds 4 and 1, the last column and row of the 5 x 2 picture.
    EXPECT_EQ(le16(bytes, 8), 4);
    EXPECT_EQ(le16(bytes, 10), 1);
    // Both resolutions are 300; bytes 70 to 73 give a 640 x 480 screen.
    EXPECT_EQ(le16(bytes, 12), 300);
    EXPECT_EQ(le16(bytes, 14), 300);
    EXPECT_EQ(bytes[65], 1);
    EXPECT_EQ(le16(bytes, 66), 4); // ((5 x 4 + 15) / 16) x 2
    EXPECT_EQ(le16(bytes, 68), 1);
    EXPECT_EQ(le16(bytes, 70), 640);
    EXPECT_EQ(le16(bytes, 72), 480);
    RgbQuad table[256];
    two.CopyColorTableTo(table);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bytes[16 + 3 * i], table[i].red);
        EXPECT_EQ(bytes[17 + 3 * i], table[i].green);
        EXPECT_EQ(bytes[18 + 3 * i], table[i].blue);
    }

    // 256 colours: eight bits, even lines, the trailing palette.
    DIBImage many;
    MakeImage(many, Indexed(5, 1, 5), true);
    ASSERT_TRUE(many.Lock());
    // Setting 256 used colours makes the writer see a 256-colour image.
    many.HeaderPtr()->clrUsed = many.HeaderPtr()->clrImportant = 256;
    std::uint8_t one[5] = {0xC5, 1, 1, 1, 2};
    std::memcpy(many.RowPtr(0), one, 5);
    many.ColorTablePtr()[0xC5] = {1, 2, 3, 0};
    many.Unlock();
    bytes = Save(many);
    ASSERT_EQ(bytes.size(), 128u + 6 + 769);
    EXPECT_EQ(bytes[3], 8);
    EXPECT_EQ(bytes[65], 1);
    EXPECT_EQ(le16(bytes, 66), 6);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 128, bytes.begin() + 134),
              (std::vector<std::uint8_t>{0xC1, 0xC5, 0xC3, 1, 2, 0}));
    // The palette marker follows the 6 row bytes, with 768 bytes of palette after it.
    EXPECT_EQ(bytes[134], 12);
    // The quad was set to blue 1, green 2, red 3, and the file stores red first.
    EXPECT_EQ(bytes[135 + 3 * 0xC5], 3); // red of entry 0xC5
    EXPECT_EQ(bytes[136 + 3 * 0xC5], 2);
    EXPECT_EQ(bytes[137 + 3 * 0xC5], 1);

    // A line of 100 equal bytes: a run of 63 and one of 37.
    DIBImage flat;
    MakeImage(flat, Indexed(100, 1, 1), true);
    ASSERT_TRUE(flat.Lock());
    flat.HeaderPtr()->clrUsed = flat.HeaderPtr()->clrImportant = 256;
    std::memset(flat.RowPtr(0), 0x42, 100);
    flat.Unlock();
    bytes = Save(flat);
    ASSERT_GE(bytes.size(), 132u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 128, bytes.begin() + 132),
              (std::vector<std::uint8_t>{0xFF, 0x42, 0xE5, 0x42}));

    // True colour: three planes of eight bits, red first, no palette.
    DIBImage rgb;
    Picture p(2, 1);
    p.at(0, 0) = {10, 20, 30};
    p.at(1, 0) = {40, 50, 60};
    MakeImage(rgb, p, false);
    bytes = Save(rgb);
    // No palette follows: just the header and one line of 6 bytes.
    ASSERT_EQ(bytes.size(), 128u + 6);
    EXPECT_EQ(bytes[3], 8);
    EXPECT_EQ(bytes[65], 3);
    EXPECT_EQ(le16(bytes, 66), 2);
    // The planes are written one after another: red 10 40, then green 20 50, then blue 30 60.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 128, bytes.end()),
              (std::vector<std::uint8_t>{10, 40, 20, 50, 30, 60}));
    EXPECT_TRUE(boxes.shown().empty());
}

// What we write loads back here and in two independent decoders.
TEST_F(PcxTest, WrittenFilesLoadHereAndInOtherDecoders) {
    struct Case {
        const char* name;
        Picture picture;
        bool palette;
    } cases[] = {
        {"true colour", TrueColour(37, 23), false},
        {"200 colours", Indexed(33, 17, 200), true},
        {"16 colours", Indexed(31, 9, 16), true},
        {"2 colours", Indexed(19, 5, 2), true},
        {"1 colour", Indexed(6, 3, 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DIBImage image;
        MakeImage(image, c.picture, c.palette);
        std::string path = dir.File("out.pcx");
        ASSERT_TRUE(SaveImageFile(image, path.c_str()));
        EXPECT_TRUE(SamePicture(c.picture, Load(path)));
        std::string ppm = dir.File("out.ppm");
        // -depth 8 makes GraphicsMagick write an 8-bit PPM that ReadPpm can compare.
        ASSERT_EQ(Shell("gm convert " + path + " -depth 8 ppm:" + ppm), 0);
        EXPECT_TRUE(SamePicture(c.picture, ReadPpm(ppm))) << "GraphicsMagick";
        ASSERT_EQ(Shell("pcxtoppm " + path + " > " + ppm + " 2>/dev/null"), 0);
        EXPECT_TRUE(SamePicture(c.picture, ReadPpm(ppm))) << "pcxtoppm";
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// Files other encoders write load here to their pixels.
TEST_F(PcxTest, FilesFromOtherEncodersLoad) {
    Picture colour = TrueColour(41, 19);
    Picture few = Indexed(41, 19, 30);
    Picture sixteen = Indexed(41, 19, 16);
    std::string colourPpm = dir.File("colour.ppm"), fewPpm = dir.File("few.ppm"),
                sixteenPpm = dir.File("sixteen.ppm");
    WritePnm(colourPpm, colour);
    WritePnm(fewPpm, few);
    WritePnm(sixteenPpm, sixteen);
    std::string out = dir.File("theirs.pcx");
    struct Case {
        std::string command;
        const Picture* picture;
        int colors;
    } cases[] = {
        {"ppmtopcx " + colourPpm, &colour, 0},
        {"ppmtopcx -8bit " + fewPpm, &few, 256},
        {"ppmtopcx -24bit " + fewPpm, &few, 0},
        {"ppmtopcx " + sixteenPpm, &sixteen, 16},
        {"ppmtopcx -packed " + sixteenPpm, &sixteen, 16},
        {"gm convert " + colourPpm + " pcx:-", &colour, 0},
        {"gm convert " + fewPpm + " -type Palette pcx:-", &few, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Each command writes its PCX to standard output, sent here into the same file every time.
        ASSERT_EQ(Shell(c.command + " > " + out + " 2>/dev/null"), 0);
        EXPECT_TRUE(SamePicture(*c.picture, Load(out)));
        // Colour count 0 means the file loaded as true colour.
        EXPECT_EQ(CurrentImage().GetNumColors(), c.colors);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PcxTest, QuantizesAfterReading) {
    // With reduction after reading on, a true-colour file loads with a palette of at most
    // NColorsCreatePal colours.
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::NColorsCreatePal, 256);
    std::string path = Write("q.pcx", MakePcx({Layout::TrueColor, 5, false, 64, 70}).first);
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    EXPECT_EQ(image.GetNumColors(), 256);
    // With the system palette also asked for, the same file loads with 16 colours.
    SetOption(Opt::UseSysPalette, 1);
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    EXPECT_EQ(image.GetNumColors(), 16);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PcxTest, WriteFailuresGetTheirMessage) {
    DIBImage image;
    // 3000 pixels of three planes make lines of 9000 bytes, so the buffered pass also reaches a
    // real write.
    MakeImage(image, TrueColour(3000, 3), false);
    for (bool buffered : {false, true}) {
        platform::Console().boxes.clear();
        // Every write to /dev/full fails; the handle is opened here, and WritePcx is called
        // directly so it writes to it.
        image.fileName = "/dev/full";
        image.fileHandle = std::fopen("/dev/full", "wb");
        ASSERT_NE(image.fileHandle, nullptr);
        // Unbuffered, the first write fails; buffered, the error shows only when stdio flushes.
        // Both must give the same single message.
        if (!buffered)
            std::setvbuf(image.fileHandle, nullptr, _IONBF, 0);
        EXPECT_FALSE(WritePcx(image));
        EXPECT_EQ(image.fileHandle, nullptr);
        EXPECT_FALSE(image.IsLocked());
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{"File write error"});
    }
}

TEST_F(PcxTest, PreviewShrinksAndKeepsWhatWasReadBeforeAnError) {
    auto [bytes, picture] = MakePcx({Layout::TrueColor, 5, false, 200, 100});
    DIBImage preview;
    // The 200 x 100 picture shrinks to fit 50 x 50 with its proportions kept, which gives 50 x 25.
    EXPECT_EQ(LoadPreviewImage(preview, Write("p.pcx", bytes).c_str(), 50, 50), 0);
    EXPECT_EQ(preview.Width(), 50);
    EXPECT_EQ(preview.Height(), 25);
    bytes.resize(bytes.size() / 2);
    // Half the file is gone, so the call returns 1 and still yields a 50-wide picture.
    EXPECT_EQ(LoadPreviewImage(preview, Write("cut.pcx", bytes).c_str(), 50, 50), 1);
    EXPECT_EQ(preview.Width(), 50);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PcxTest, ProbeTellsTheSizeFromTheWindow) {
    Header h;
    // A window from 10 to 330 is 321 wide; the file is the 128-byte header alone, with no pixel
    // data.
    h.xMin = 10, h.yMin = 20, h.width = 321, h.height = 7;
    Bytes b = HeaderBytes(h);
    DIBImage image;
    int w = 0, ht = 0;
    EXPECT_EQ(ProbeImageFile(image, Write("p.pcx", b.data).c_str(), w, ht), FT_PCX);
    EXPECT_EQ(w, 321);
    EXPECT_EQ(ht, 7);
    std::string path = dir.File("n.pcx");
    // Manufacturer 11, version 7 and 5 planes are each rejected by the probe.
    for (auto [at, value] : {std::pair{0, 11}, {1, 7}, {65, 5}}) {
        auto bad = b.data;
        bad[std::size_t(at)] = std::uint8_t(value);
        testutil::WriteFile(path, bad);
        image.fileName = path.c_str();
        EXPECT_EQ(ProbePcx(image), 0);
    }
    // One byte short of a full header.
    b.data.resize(127);
    testutil::WriteFile(path, b.data);
    EXPECT_EQ(ProbePcx(image), 0);
}

// A cancel arrives as command 600 through the queue while rows go by.
class PcxCancelTest : public PcxTest {
protected:
    void PostCancelAtHalfWay() {
        testutil::PostCancelAtTitleSuffix("-50%");
    }
};

TEST_F(PcxCancelTest, CancelledLoadFailsAndKeepsTheRowsRead) {
    // 16 x 640 pixels give enough rows for the progress title to pass the halfway mark.
    auto [bytes, picture] = MakePcx({Layout::TrueColor, 5, false, 16, 640});
    std::string path = Write("big.pcx", bytes);
    PostCancelAtHalfWay();
    ResetProgress();
    // The answer Yes is given to the confirmation box that the cancel brings up.
    boxes.Answer(platform::AnswerYes);
    DIBImage& image = CurrentImage();
    EXPECT_FALSE(LoadImageFile(image, path.c_str()));
    EXPECT_EQ(image.GetIoState(), 0);
    EXPECT_EQ(image.fileHandle, nullptr);
    EXPECT_FALSE(image.IsLocked());
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to Cancel the operation?"});
    ASSERT_TRUE(bool(image.Block()));
    Picture got = ColoursOf(image);
    // The first row was read before the cancel and is kept; the last one was not, and it stays
    // black.
    EXPECT_EQ(got.at(5, 0), picture.at(5, 0));
    EXPECT_EQ(got.at(5, 639), (Rgb{0, 0, 0}));
}

TEST_F(PcxCancelTest, CancelDuringTheReductionKeepsThePictureAsRead) {
    SetOption(Opt::NeedQuantizeRead, 1);
    auto [bytes, picture] = MakePcx({Layout::TrueColor, 5, false, 16, 640});
    std::string path = Write("big.pcx", bytes);
    // Reading shows 0%, 10%, ... 90%; only the reduction after it shows 95%.
    auto& c = platform::Console();
    // Posts the cancel command when the title ends with -95%.
    c.onTitle = [&c](const std::string& t) {
        if (t.size() >= 4 && t.compare(t.size() - 4, 4, "-95%") == 0)
            c.queue.push_back({0, platform::MsgCommand, std::uintptr_t(kCmdCancel), 0});
    };
    // Turns the posted command into a cancel request when the queue is dispatched.
    c.onDispatch = [](const platform::Message& m) -> std::intptr_t {
        if (m.id == platform::MsgCommand && m.wParam == std::uintptr_t(kCmdCancel))
            RequestCancel();
        return 0;
    };
    ResetProgress();
    boxes.Answer(platform::AnswerYes);
    DIBImage& image = CurrentImage();
    EXPECT_FALSE(LoadImageFile(image, path.c_str()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to Cancel the operation?"});
    EXPECT_FALSE(image.IsLocked());
    EXPECT_EQ(image.fileHandle, nullptr);
    // The failed reduction leaves the image true colour, with every pixel as read.
    EXPECT_TRUE(image.IsTrueColor());
    EXPECT_TRUE(SamePicture(picture, ColoursOf(image)));
}

TEST_F(PcxCancelTest, CancelledSaveKeepsTheOldFile) {
    DIBImage& image = CurrentImage();
    MakeImage(image, TrueColour(16, 640), false);
    std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    std::string target = Write("target.pcx", old);
    PostCancelAtHalfWay();
    ResetProgress();
    boxes.Answer(platform::AnswerYes);
    EXPECT_FALSE(SaveImageFile(image, target.c_str()));
    // The target keeps its old contents.
    EXPECT_EQ(testutil::ReadFile(target), old);
    // No file named after the target plus .ornim-part may be left behind.
    EXPECT_FALSE(std::filesystem::exists(target + ".ornim-part"));
    // The image keeps its picture after the cancelled save.
    EXPECT_TRUE(image.HasImage());
    EXPECT_FALSE(image.IsLocked());
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to Cancel the operation?"});
}

} // namespace

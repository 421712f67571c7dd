/*
 * Checks the Targa reader, prober, writer and preview against files built byte by byte, damaged
 * files, external encoders and decoders, and the quantizing options. HeaderBytes writes the
 * 18-byte header; MakeTarga adds the id field, the colour map and the pixel stream, plain or
 * packed by AppendRle, and returns with it the Picture the bytes must show, where SampleAt chooses
 * each stored pixel and its colour for a Kind. FewColours, Gradient and MakeImage build pictures
 * and DIBImages to save. Results are compared with SamePicture, and damaged files, write failures
 * and cancels must each show exactly one message.
 */
#include "services/longop.h"
#include "formats/formats.h"
#include "retouch/quantize.h"
#include "format_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <set>
#include <sstream>

using namespace testutil;

namespace {


// ---- Building Targa files -----------------------------------------------------

struct Header {
    // The defaults describe an uncompressed 24-bit true-colour file with no id field and no colour
    // map; width and height must be set.
    int idLength = 0, mapType = 0, type = 2, mapFirst = 0, mapLength = 0, mapBits = 0;
    int width = 0, height = 0, bits = 24, descriptor = 0;
};

// The header's byte offsets, used by the damaged-file edits: 0 id length, 1 map type, 2 image
// type, 3 first map entry, 5 map length, 7 map entry bits, 8 to 11 origins (always 0), 12 width,
// 14 height, 16 pixel bits, 17 descriptor.
Bytes HeaderBytes(const Header& h) {
    Bytes b;
    b.u8(h.idLength).u8(h.mapType).u8(h.type).u16(h.mapFirst).u16(h.mapLength).u8(h.mapBits);
    b.u16(0).u16(0).u16(h.width).u16(h.height).u8(h.bits).u8(h.descriptor);
    return b;
}

using Pixel = std::vector<std::uint8_t>;

// Run-length packets over the whole pixel stream, so that packets cross
// row ends wherever the pixels allow.
void AppendRle(Bytes& b, const std::vector<Pixel>& pixels) {
    // Each packet starts with one byte: 0x80 | (count - 1) for a run of equal pixels followed by
    // one pixel, or count - 1 for a literal followed by that many pixels; both hold 1 to 128
    // pixels.
    std::size_t i = 0;
    while (i < pixels.size()) {
        std::size_t run = 1;
        while (run < 128 && i + run < pixels.size() && pixels[i + run] == pixels[i])
            ++run;
        // Two equal pixels already make a run, so A A A B C C packs as 0x82 A, 0x00 B, 0x81 C.
        if (run >= 2) {
            b.u8(0x80 | unsigned(run - 1));
            b.data.insert(b.data.end(), pixels[i].begin(), pixels[i].end());
            i += run;
            continue;
        }
        std::size_t n = 1;
        // A literal stops just before a pixel equal to the one after it, leaving that pair to
        // start the next run.
        while (n < 128 && i + n < pixels.size() &&
               (i + n + 1 >= pixels.size() || pixels[i + n] != pixels[i + n + 1]))
            ++n;
        b.u8(unsigned(n - 1));
        for (std::size_t k = 0; k < n; ++k)
            b.data.insert(b.data.end(), pixels[i + k].begin(), pixels[i + k].end());
        i += n;
    }
}

// One kind of file of the conformance table: how a pixel of the stream is
// stored and which colour it must show.
enum class Kind { Mapped, Gray, Gray16, Rgb15, Rgb16, Rgb24, Rgb32 };

struct Sample {
    Pixel stored;
    Rgb shown;
};

// Fields are blue, green, red: entry i is blue i * 3, green 255 - i, red i * 7, where the cast
// wraps, so entry 40 has red 280 - 256 = 24.
RgbQuad MapEntry(int i) {
    return {std::uint8_t(i * 3), std::uint8_t(255 - i), std::uint8_t(i * 7), 0};
}

// Widens a 5-bit channel by truncation: 31 gives 255, 16 gives 131, 1 gives 8.
int Widen(int v) { return v * 255 / 31; }

// Entry i of a colour map with entries of `bits` bits: its bytes and colour.
Sample MapSample(int i, int bits) {
    RgbQuad e = MapEntry(i);
    if (bits == 15 || bits == 16) {
        int r = e.red >> 3, g = e.green >> 3, b = e.blue >> 3;
        unsigned v = unsigned(b | g << 5 | r << 10) | (i % 2 ? 0x8000 : 0);
        return {{std::uint8_t(v), std::uint8_t(v >> 8)}, {Widen(r), Widen(g), Widen(b)}};
    }
    // 24 and 32-bit entries are stored blue, green, red and show the entry's own colour.
    Pixel p = {e.blue, e.green, e.red};
    if (bits == 32)
        p.push_back(std::uint8_t(i * 5)); // alpha, dropped
    return {p, {e.red, e.green, e.blue}};
}

// The n-th pixel of the stream (file order). Groups of four equal pixels
// alternate with groups of distinct ones, so runs and literal packets both
// occur and cross row ends.
Sample SampleAt(Kind kind, int n, int mapLength, int mapBits) {
    // k is constant within a group of four, so those pixels are equal, except in every third
    // group, where n * 5 + 1 differs per pixel: n 0 to 7 use k 0 and 1, n 8 to 11 use k 41, 46,
    // 51, 56.
    int group = n / 4;
    int k = group % 3 == 2 ? n * 5 + 1 : group;
    switch (kind) {
    case Kind::Mapped: {
        // Mapped pixels cycle through the map, so every index is inside it.
        int i = k % mapLength;
        return {{std::uint8_t(i)}, MapSample(i, mapBits).shown};
    }
    case Kind::Gray: {
        int v = (k * 29) % 256;
        return {{std::uint8_t(v)}, {v, v, v}};
    }
    case Kind::Gray16: {
        int v = (k * 29) % 256;
        return {{std::uint8_t(v), std::uint8_t(n * 13 + 1)}, {v, v, v}}; // alpha differs inside runs
    }
    case Kind::Rgb15:
    case Kind::Rgb16: {
        int r = (k * 7) % 32, g = (k * 11 + 3) % 32, b = (k * 5 + 1) % 32;
        // Bit 15 is set when k is odd, so equal pixels keep equal bytes and the reader must ignore
        // the bit.
        unsigned v = unsigned(b | g << 5 | r << 10) | (kind == Kind::Rgb16 && k % 2 ? 0x8000 : 0);
        return {{std::uint8_t(v), std::uint8_t(v >> 8)}, {Widen(r), Widen(g), Widen(b)}};
    }
    case Kind::Rgb24:
    case Kind::Rgb32: {
        int r = (k * 37) % 256, g = (k * 91 + 5) % 256, b = (k * 13 + 9) % 256;
        Pixel p = {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)};
        if (kind == Kind::Rgb32)
            p.push_back(std::uint8_t(n * 17 + 3)); // differs inside runs: must be ignored
        return {p, {r, g, b}};
    }
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// Positional initialisers in the cases follow this field order: kind, rle, topDown, width, height,
// idLength, mapLength, rightToLeft, mapBits.
struct FileShape {
    Kind kind = Kind::Rgb24;
    bool rle = false;
    bool topDown = false;
    int width = 9, height = 4;
    int idLength = 0;
    int mapLength = 0;
    bool rightToLeft = false; // each row's pixels stored from the right
    int mapBits = 24;
};

// The file and the picture it holds.
std::pair<std::vector<std::uint8_t>, Picture> MakeTarga(const FileShape& s) {
    Header h;
    h.idLength = s.idLength;
    h.width = s.width;
    h.height = s.height;
    // Descriptor bit 0x20 marks the top row stored first and 0x10 each row stored from the right.
    h.descriptor = (s.topDown ? 0x20 : 0) | (s.rightToLeft ? 0x10 : 0);
    switch (s.kind) {
    case Kind::Mapped:
        h.type = 1, h.bits = 8, h.mapType = 1, h.mapLength = s.mapLength, h.mapBits = s.mapBits;
        break;
    case Kind::Gray:
        h.type = 3, h.bits = 8;
        break;
    case Kind::Gray16:
        h.type = 3, h.bits = 16;
        break;
    case Kind::Rgb15:
        h.bits = 15;
        break;
    case Kind::Rgb16:
        h.bits = 16;
        break;
    case Kind::Rgb24:
        h.bits = 24;
        break;
    case Kind::Rgb32:
        h.bits = 32;
        break;
    }
    // Adding 8 to the type marks run-length packets, e.g. 2 becomes 10.
    if (s.rle)
        h.type += 8;
    Bytes b = HeaderBytes(h);
    // The id field is filled with the letters a to z repeated, so the reader must skip idLength
    // bytes.
    for (int i = 0; i < s.idLength; ++i)
        b.u8(unsigned('a' + i % 26));
    for (int i = 0; i < h.mapLength; ++i) {
        Pixel entry = MapSample(i, h.mapBits).stored;
        b.data.insert(b.data.end(), entry.begin(), entry.end());
    }
    Picture picture(s.width, s.height);
    std::vector<Pixel> stream;
    // The stream is built in file order and each sample's colour goes where that stored pixel must
    // land.
    for (int row = 0; row < s.height; ++row) {
        // Bottom-up with height 4, file row 0 lands at y 3.
        int y = s.topDown ? row : s.height - 1 - row;
        for (int i = 0; i < s.width; ++i) {
            int x = s.rightToLeft ? s.width - 1 - i : i;
            // The sample index follows file order, so every shape stores the same stream and only
            // where its pixels land changes.
            Sample sample = SampleAt(s.kind, row * s.width + i, s.mapLength, s.mapBits);
            stream.push_back(sample.stored);
            picture.at(x, y) = sample.shown;
        }
    }
    // Packets are built over the whole stream, never per row.
    if (s.rle)
        AppendRle(b, stream);
    else
        for (const Pixel& p : stream)
            b.data.insert(b.data.end(), p.begin(), p.end());
    return {b.data, picture};
}

// A picture with `colors` distinct colours, each a cell centre of the
// quantizer's 5-bit histogram so that a computed palette can hold it exactly.
Picture FewColours(int width, int height, int colors) {
    // Every channel is 4 more than a multiple of 8. Indexes change every three pixels across and
    // by 2 per row; i 9 gives {12, 44, 164}. The three channels repeat after 8, 64 and 5 indexes,
    // so up to 320 colours stay distinct.
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int i = (x / 3 + y * 2) % colors;
            p.at(x, y) = {8 * (i % 8) + 4, 8 * ((i / 8) % 8) + 36, 8 * (i % 5) + 132};
        }
    return p;
}

// A smooth picture with many colours.
Picture Gradient(int width, int height) {
    // max(1, ...) keeps a one-pixel side from dividing by zero, and red and green run from 0 to
    // 255 across the picture.
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.at(x, y) = {(x * 255) / std::max(1, width - 1), (y * 255) / std::max(1, height - 1),
                          (x * 7 + y * 13) % 256};
    return p;
}

// Builds an image of the picture: true colour, or palette when it has at
// most 256 colours and `palette` is asked for.
void MakeImage(DIBImage& image, const Picture& p, bool palette) {
    // The table lists colours in the order first seen, and a pixel's index is its position in it.
    std::vector<Rgb> table;
    if (palette) {
        for (const Rgb& c : p.pixels)
            if (std::find(table.begin(), table.end(), c) == table.end())
                table.push_back(c);
        // A fatal assertion here only returns from this helper, so the calling test goes on with
        // an image that was not built.
        ASSERT_LE(table.size(), 256u);
    }
    // Entries are filled as blue, green, red, matching RgbQuad's field order.
    RgbQuad quads[256] = {};
    for (std::size_t i = 0; i < table.size(); ++i)
        quads[i] = {std::uint8_t(table[i].b), std::uint8_t(table[i].g), std::uint8_t(table[i].r), 0};
    ASSERT_TRUE(image.Create(p.width, p.height, !palette, palette ? quads : nullptr,
                             int(table.size()), 0));
    ASSERT_TRUE(image.Lock());
    for (int y = 0; y < p.height; ++y) {
        std::uint8_t* row = image.RowPtr(y);
        for (int x = 0; x < p.width; ++x) {
            Rgb c = p.pixels[std::size_t(y) * p.width + x];
            if (palette)
                row[x] = std::uint8_t(std::find(table.begin(), table.end(), c) - table.begin());
            else {
                row[3 * x] = std::uint8_t(c.b);
                row[3 * x + 1] = std::uint8_t(c.g);
                row[3 * x + 2] = std::uint8_t(c.r);
            }
        }
    }
    image.Unlock();
    // The file type makes SaveImageFile write Targa.
    image.SetFileType(FT_TARGA);
}

using TargaTest = FormatTest;

// The expected entry count is the map length for mapped files, 256 for gray and 0 for true colour.
TEST_F(TargaTest, ReadsEveryDepthAndEncodingInEitherRowOrder) {
    struct Case {
        const char* name;
        FileShape shape;
        int colors; // expected colour-table entries, 0 for true colour
    } cases[] = {
        {"mapped", {Kind::Mapped, false, false, 9, 4, 0, 200}, 200},
        {"mapped rle, id field", {Kind::Mapped, true, true, 9, 4, 7, 256}, 256},
        {"gray", {Kind::Gray, false, false, 9, 4}, 256},
        {"gray rle", {Kind::Gray, true, true, 9, 4}, 256},
        {"15 bits", {Kind::Rgb15, false, true, 9, 4}, 0},
        {"16 bits", {Kind::Rgb16, false, false, 9, 4}, 0},
        {"16 bits rle", {Kind::Rgb16, true, false, 9, 4}, 0},
        {"24 bits bottom-up", {Kind::Rgb24, false, false, 9, 4}, 0},
        {"24 bits top-down", {Kind::Rgb24, false, true, 9, 4}, 0},
        {"24 bits rle", {Kind::Rgb24, true, false, 9, 4, 3}, 0},
        {"24 bits rle, packets of 128", {Kind::Rgb24, true, true, 300, 3}, 0},
        {"32 bits", {Kind::Rgb32, false, true, 9, 4}, 0},
        {"32 bits rle", {Kind::Rgb32, true, false, 9, 4}, 0},
        {"gray and alpha", {Kind::Gray16, false, false, 9, 4}, 256},
        {"gray and alpha rle", {Kind::Gray16, true, true, 9, 4}, 256},
        {"map of 15-bit entries", {Kind::Mapped, false, false, 9, 4, 0, 40, false, 15}, 40},
        {"map of 16-bit entries, rle", {Kind::Mapped, true, true, 9, 4, 0, 256, false, 16}, 256},
        {"map of 32-bit entries", {Kind::Mapped, false, true, 9, 4, 2, 100, false, 32}, 100},
        {"24 bits right to left", {Kind::Rgb24, false, false, 9, 4, 0, 0, true}, 0},
        {"24 bits rle right to left, top-down", {Kind::Rgb24, true, true, 9, 4, 0, 0, true}, 0},
        {"mapped right to left", {Kind::Mapped, false, true, 8, 3, 0, 30, true}, 30},
        {"16 bits rle right to left", {Kind::Rgb16, true, false, 9, 4, 0, 0, true}, 0},
        {"gray and alpha right to left", {Kind::Gray16, false, false, 9, 4, 0, 0, true}, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [bytes, picture] = MakeTarga(c.shape);
        std::string path = Write("in.tga", bytes);
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, path.c_str()));
        EXPECT_EQ(image.GetFileType(), FT_TARGA);
        EXPECT_EQ(image.GetNumColors(), c.colors);
        EXPECT_TRUE(SamePicture(picture, ColoursOf(image)));
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// MakeTarga's default shape is bottom-up, so the same colours are rewritten top row first behind
// the same header with descriptor 0x20.
TEST_F(TargaTest, BothRowOrdersOfOnePictureLoadAlike) {
    FileShape s;
    s.width = 11;
    s.height = 6;
    auto [bottomUp, picture] = MakeTarga(s);
    // The same picture stored top row first.
    Bytes b;
    // Only the 18 header bytes are copied; this shape has no id field and no map.
    b.data.assign(bottomUp.begin(), bottomUp.begin() + 18);
    b.data[17] = 0x20;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const Rgb& c = picture.at(x, y);
            b.u8(unsigned(c.b)).u8(unsigned(c.g)).u8(unsigned(c.r));
        }
    Picture a = Load(Write("up.tga", bottomUp));
    Picture d = Load(Write("down.tga", b.data));
    EXPECT_TRUE(SamePicture(picture, a));
    EXPECT_TRUE(SamePicture(a, d));
}

TEST_F(TargaTest, SixteenBitRunCrossesTheRowEndAndWidensFiveBits) {
    // 3 x 2, top row first: a literal of two pixels, then a run of three
    // that ends the top row and goes on in the next, then one more.
    Header h;
    h.type = 10, h.bits = 16, h.width = 3, h.height = 2, h.descriptor = 0x20;
    Bytes b = HeaderBytes(h);
    // A literal packet of two pixels: red 31 widens to 255, then blue 31.
    b.u8(0x01).u16(31 << 10).u16(31);   // red 31, then blue 31
    b.u8(0x82).u16(1 | 1 << 5 | 1 << 10); // 1 in every channel, three times
    b.u8(0x00).u16(0x8000 | 16 << 5);   // bit 15 is ignored
    Picture got = Load(Write("r.tga", b.data));
    Picture want(3, 2);
    want.at(0, 0) = {255, 0, 0};
    want.at(1, 0) = {0, 0, 255};
    // Widen(1) = 255 / 31 = 8, for each of the three run pixels: one ends the top row and two
    // begin the next.
    want.at(2, 0) = want.at(0, 1) = want.at(1, 1) = {8, 8, 8};
    // Green 16 widens to 16 * 255 / 31 = 131.
    want.at(2, 1) = {0, 131, 0};
    EXPECT_TRUE(SamePicture(want, got));
}

// A two-entry map followed by indexes 1, 2 and 255; both out-of-range indexes load as 0 and the
// table keeps two entries.
TEST_F(TargaTest, IndexesPastTheColourMapShowEntryZero) {
    Header h;
    h.type = 1, h.bits = 8, h.mapType = 1, h.mapLength = 2, h.mapBits = 24;
    h.width = 3, h.height = 1, h.descriptor = 0x20;
    Bytes b = HeaderBytes(h);
    b.u8(10).u8(20).u8(30).u8(40).u8(50).u8(60);
    b.u8(1).u8(2).u8(255);
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, Write("m.tga", b.data).c_str()));
    EXPECT_EQ(image.GetNumColors(), 2);
    EXPECT_EQ(image.GetPixelIndex(0, 0), 1);
    EXPECT_EQ(image.GetPixelIndex(1, 0), 0);
    EXPECT_EQ(image.GetPixelIndex(2, 0), 0);
}

// Files are damaged by overwriting header bytes at the offsets listed at HeaderBytes or by cutting
// the file; mapped is 20 x 10 with a 16-entry map of 24 bits, and rle is 20 x 10 true colour in
// packets.
TEST_F(TargaTest, DamagedFilesGetTheirMessageAndNoPicture) {
    FileShape mapped{Kind::Mapped, false, false, 20, 10, 0, 16};
    FileShape rle{Kind::Rgb24, true, false, 20, 10};
    auto file = [](const FileShape& s) { return MakeTarga(s).first; };
    auto edit = [&](const FileShape& s, std::size_t at, std::initializer_list<unsigned> values) {
        auto data = file(s);
        for (unsigned v : values)
            data[at++] = std::uint8_t(v);
        return data;
    };
    auto cut = [&](const FileShape& s, std::size_t less) {
        auto data = file(s);
        data.resize(data.size() - less);
        return data;
    };
    auto prefix = [&](const FileShape& s, std::size_t length) {
        auto data = file(s);
        data.resize(length);
        return data;
    };
    FileShape plain;
    plain.width = 20, plain.height = 10;
    // Bytes 12 to 15 set width and height to 65535 in a file holding only 20 x 10 pixels, which
    // must be reported as end of file.
    auto huge = edit(plain, 12, {0xFF, 0xFF, 0xFF, 0xFF});
    auto rleHuge = edit(rle, 12, {0xFF, 0xFF, 0xFF, 0xFF});
    // A run-length file whose packets stop one pixel short.
    Header small;
    small.type = 10, small.width = 4, small.height = 2;
    Bytes shortRuns = HeaderBytes(small);
    // A run of seven pixels where the 4 x 2 picture needs eight.
    shortRuns.u8(0x86).u8(1).u8(2).u8(3).fill(2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        const char* message;
    } cases[] = {
        {"header cut", prefix(plain, 17), "Unexpected end of file"},
        {"map type 2", edit(plain, 1, {2}), "Invalid or unsupported Targa file"},
        {"type 1 without a map", edit(mapped, 1, {0}), "Invalid or unsupported Targa file"},
        {"type 1 of 16 bits", edit(mapped, 16, {16}), "Invalid or unsupported Targa file"},
        {"type 2 of 8 bits", edit(plain, 16, {8}), "Invalid or unsupported Targa file"},
        {"type 3 of 24 bits", edit(plain, 2, {3}), "Invalid or unsupported Targa file"},
        {"type 4", edit(plain, 2, {4}), "Invalid or unsupported Targa file"},
        {"12 bits", edit(plain, 16, {12}), "Invalid or unsupported Targa file"},
        {"interlaced", edit(plain, 17, {0x40}), "Invalid or unsupported Targa file"},
        {"no pixels", edit(plain, 12, {0, 0}), "Invalid or unsupported Targa file"},
        {"map of 0 entries", edit(mapped, 5, {0, 0}), "Invalid or unsupported Targa file"},
        {"map of 257 entries", edit(mapped, 5, {1, 1}), "Colormap too large"},
        {"map from entry 1", edit(mapped, 3, {1, 0}), "Colormap too large"},
        {"map entries of 8 bits", edit(mapped, 7, {8}), "Unsupported Targa colormap format"},
        {"id field cut", [&] {
             auto d = edit(plain, 0, {200});
             d.resize(18 + 100);
             return d;
         }(), "Premature EOF in Targa file"},
        {"map cut", prefix(mapped, 18 + 40), "Premature EOF in Targa file"},
        {"plain pixels cut", cut(plain, 1), "Premature EOF in Targa file"},
        {"mapped pixels cut", cut(mapped, 20), "Premature EOF in Targa file"},
        {"packets cut", cut(rle, 5), "Premature EOF in Targa file"},
        {"packets stop short", shortRuns.data, "Premature EOF in Targa file"},
        {"65535 x 65535 claimed", huge, "Premature EOF in Targa file"},
        {"65535 x 65535 claimed in packets", rleHuge, "Premature EOF in Targa file"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("bad.tga", c.data);
        platform::Console().boxes.clear();
        DIBImage& image = CurrentImage();
        // ReadTarga runs directly, with the I/O state set around it as a load would, so header
        // checks are reached even for files the probe refuses.
        image.fileName = path.c_str();
        image.SetIoState(1);
        EXPECT_FALSE(ReadTarga(image));
        image.SetIoState(0);
        // Every failure here drops the picture and closes the handle, including late ones in the
        // pixel data.
        EXPECT_FALSE(bool(image.Block()));
        EXPECT_EQ(image.fileHandle, nullptr);
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.message});
    }
}

// A plain 321 x 2 file must probe as Targa and give its size.
TEST_F(TargaTest, ProbeAcceptsWhatTheReaderCanTryAndTellsTheSize) {
    FileShape s;
    s.width = 321, s.height = 2;
    auto good = MakeTarga(s).first;
    DIBImage image;
    int w = 0, h = 0;
    EXPECT_EQ(ProbeImageFile(image, Write("p.tga", good).c_str(), w, h), FT_TARGA);
    EXPECT_EQ(w, 321);
    EXPECT_EQ(h, 2);

    auto with = [&](std::size_t at, unsigned v) {
        auto d = good;
        d[at] = std::uint8_t(v);
        return d;
    };
    // An id length of 255 with only 254 id bytes in the file runs one byte past the end.
    auto idPastEnd = with(0, 255);
    idPastEnd.resize(18 + 254);
    FileShape mapped{Kind::Mapped, false, false, 4, 4, 0, 16};
    auto noMap = MakeTarga(mapped).first;
    noMap[5] = noMap[6] = 0;
    auto headerCut = good;
    headerCut.resize(17);
    std::string path = dir.File("n.tga");
    // Refused: map type 2, image types 0 and 12, 20 bits a pixel, the interlace bit 0x40, the id
    // field past the end, a map of 0 entries and a 17-byte header.
    for (const auto& bad : {with(1, 2), with(2, 0), with(2, 12), with(16, 20), with(17, 0x40),
                            idPastEnd, noMap, headerCut}) {
        testutil::WriteFile(path, bad);
        image.fileName = path.c_str();
        EXPECT_EQ(ProbeTarga(image), 0);
    }
    std::string missing = dir.File("missing.tga");
    image.fileName = missing.c_str();
    // A path that does not exist gives FT_CANNOT_OPEN.
    EXPECT_EQ(ProbeTarga(image), FT_CANNOT_OPEN);
}

// Forty exact cell-centre colours in 30 x 300 pixels, saved as true colour and loaded with a
// computed palette of 256, must come back unchanged.
TEST_F(TargaTest, ComputedPaletteOnLoadTakesTwoPasses) {
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::NColorsCreatePal, 256);
    Picture p = FewColours(30, 300, 40);
    DIBImage source;
    MakeImage(source, p, false);
    std::string path = dir.File("q.tga");
    ASSERT_TRUE(SaveImageFile(source, path.c_str()));

    std::vector<std::string> titles;
    // Collects every title set during the load, so the first and last progress titles can be
    // checked.
    platform::Console().onTitle = [&](const std::string& t) { titles.push_back(t); };
    SetIoFileTitle("q.tga");
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    EXPECT_EQ(image.GetNumColors(), 256);
    EXPECT_TRUE(SamePicture(p, ColoursOf(image)));
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), "q.tga-00%");
    EXPECT_EQ(titles.back(), "q.tga-99%");

    // The second pass starts again where the pixels start: after an id
    // field, and with the packet state of the first pass forgotten.
    auto saved = testutil::ReadFile(path);
    std::vector<Pixel> pixels;
    // The saved file has no id field, so its pixel bytes start at offset 18, three bytes a pixel.
    for (std::size_t at = 18; at + 3 <= saved.size(); at += 3)
        pixels.push_back({saved[at], saved[at + 1], saved[at + 2]});
    Header h;
    h.idLength = 5, h.type = 10, h.width = p.width, h.height = p.height, h.descriptor = 0x20;
    Bytes rle = HeaderBytes(h);
    rle.str("ident");
    AppendRle(rle, pixels);
    // A run that ends the picture and runs on past it.
    rle.data[rle.data.size() - 4] = 0xFF;
    EXPECT_TRUE(SamePicture(p, Load(Write("id.tga", rle.data))));

    // The same 40 colours asked into 16 entries must give exactly 16.
    SetOption(Opt::NColorsCreatePal, 16);
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    EXPECT_EQ(image.GetNumColors(), 16);
    EXPECT_TRUE(boxes.shown().empty());
}

// With the system palette, loading maps both a true-colour and a mapped file onto the sixteen
// Windows16Colors; pure red, green, blue, white and black must survive exactly, with and without
// dithering.
TEST_F(TargaTest, SystemPaletteOnLoadMapsTrueColourAndColourMaps) {
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::UseSysPalette, 1);
    // Pure red, green, blue, white and black are among the sixteen colours.
    Picture p(5, 2);
    Rgb pure[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};
    for (int x = 0; x < 5; ++x)
        p.at(x, 0) = p.at(x, 1) = pure[x];
    for (bool palette : {false, true}) {
        for (bool dither : {false, true}) {
            SCOPED_TRACE(testing::Message() << (palette ? "mapped" : "true colour")
                                            << (dither ? " dithered" : ""));
            SetOption(Opt::UseDithering, dither);
            DIBImage source;
            MakeImage(source, p, palette);
            std::string path = dir.File("s.tga");
            ASSERT_TRUE(SaveImageFile(source, path.c_str()));
            DIBImage& image = CurrentImage();
            ASSERT_TRUE(LoadImageFile(image, path.c_str()));
            ASSERT_EQ(image.GetNumColors(), 16);
            RgbQuad table[256];
            image.CopyColorTableTo(table);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(std::memcmp(&table[i], &Windows16Colors[i], 3), 0) << i;
            EXPECT_TRUE(SamePicture(p, ColoursOf(image)));
        }
    }
    // Without the quantizing option a colour map stays as it is.
    SetOption(Opt::NeedQuantizeRead, 0);
    // A 100-entry map, loaded without quantizing, keeps its 100 entries.
    auto [bytes, picture] = MakeTarga({Kind::Mapped, false, false, 9, 4, 0, 100});
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, Write("m.tga", bytes).c_str()));
    EXPECT_EQ(image.GetNumColors(), 100);
}

// Entry i is blue i, green i ^ 0x55, red 255 - i, written to the map in that same byte order.
TEST_F(TargaTest, WritesColourMappedAndTrueColourLayouts) {
    // 256 colours: header, 768 map bytes, unpadded rows from the top.
    DIBImage image;
    RgbQuad table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = {std::uint8_t(i), std::uint8_t(i ^ 0x55), std::uint8_t(255 - i), 0};
    ASSERT_TRUE(image.Create(3, 2, false, table, 256, 0));
    ASSERT_TRUE(image.Lock());
    std::uint8_t rows[2][3] = {{1, 2, 3}, {250, 251, 252}};
    std::memcpy(image.RowPtr(0), rows[0], 3);
    std::memcpy(image.RowPtr(1), rows[1], 3);
    image.Unlock();
    image.SetFileType(FT_TARGA);
    std::string path = dir.File("w.tga");
    ASSERT_TRUE(SaveImageFile(image, path.c_str()));
    auto bytes = testutil::ReadFile(path);
    // Map type 1, type 1, 256 entries as the bytes 0 1, 24-bit entries, width 3, height 2, 8 bits
    // a pixel and descriptor 0x20 for top row first.
    std::vector<std::uint8_t> header = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 3, 0, 2, 0, 8, 0x20};
    // Two unpadded rows of three index bytes follow the 768 map bytes.
    ASSERT_EQ(bytes.size(), 18u + 768 + 6);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 18), header);
    EXPECT_EQ(bytes[18 + 3 * 7], 7);            // blue of entry 7
    EXPECT_EQ(bytes[18 + 3 * 7 + 1], 7 ^ 0x55); // green
    EXPECT_EQ(bytes[18 + 3 * 7 + 2], 255 - 7);  // red
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 6, bytes.end()),
              (std::vector<std::uint8_t>{1, 2, 3, 250, 251, 252}));

    // True colour: no map, 24 bits, width x 3 bytes a row (no padding).
    Picture q = Gradient(5, 3);
    DIBImage rgb;
    MakeImage(rgb, q, false);
    ASSERT_TRUE(SaveImageFile(rgb, path.c_str()));
    bytes = testutil::ReadFile(path);
    // Type 2, no map, 24 bits a pixel, top row first.
    header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 3, 0, 24, 0x20};
    ASSERT_EQ(bytes.size(), 18u + 5 * 3 * 3);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 18), header);
    EXPECT_EQ(bytes[18], q.at(0, 0).b);
    // A row is 5 x 3 = 15 bytes, so offset 18 + 15 starts row 1 and + 2 is its first pixel's red
    // byte.
    EXPECT_EQ(bytes[18 + 15 + 2], q.at(0, 1).r);
    EXPECT_TRUE(boxes.shown().empty());
}

// What we write loads back here and in two independent decoders to the same
// pixels.
TEST_F(TargaTest, WrittenFilesLoadHereAndInOtherDecoders) {
    struct Case {
        const char* name;
        Picture picture;
        bool palette;
    } cases[] = {
        {"true colour", Gradient(37, 23), false},
        {"200 colours", FewColours(33, 17, 200), true},
        {"2 colours", FewColours(8, 8, 2), true},
    };
    // Each picture is saved, loaded here with the same entry count, and decoded by GraphicsMagick
    // and by tgatoppm, all to the original pixels.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DIBImage image;
        MakeImage(image, c.picture, c.palette);
        std::string path = dir.File("out.tga");
        ASSERT_TRUE(SaveImageFile(image, path.c_str()));
        EXPECT_TRUE(SamePicture(c.picture, Load(path)));
        EXPECT_EQ(CurrentImage().GetNumColors(), image.GetNumColors());
        std::string ppm = dir.File("out.ppm");
        ASSERT_EQ(Shell("gm convert " + path + " -depth 8 ppm:" + ppm), 0);
        EXPECT_TRUE(SamePicture(c.picture, ReadPpm(ppm))) << "GraphicsMagick";
        ASSERT_EQ(Shell("tgatoppm " + path + " > " + ppm + " 2>/dev/null"), 0);
        EXPECT_TRUE(SamePicture(c.picture, ReadPpm(ppm))) << "tgatoppm";
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// Files other encoders write load here to their pixels.
TEST_F(TargaTest, FilesFromOtherEncodersLoad) {
    Picture colour = Gradient(41, 19);
    Picture few = FewColours(41, 19, 30);
    Picture gray(41, 19);
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 41; ++x) {
            // Gray levels (x * 6 + y * 3) % 256; a gray file must load with a 256-entry table.
            int v = (x * 6 + y * 3) % 256;
            gray.at(x, y) = {v, v, v};
        }
    std::string colourPpm = dir.File("colour.ppm"), fewPpm = dir.File("few.ppm"),
                grayPgm = dir.File("gray.pgm");
    WritePnm(colourPpm, colour, false);
    WritePnm(fewPpm, few, false);
    WritePnm(grayPgm, gray, true);
    std::string out = dir.File("theirs.tga");
    struct Case {
        std::string command;
        const Picture* picture;
        int colors;
    } cases[] = {
        {"pamtotga -rgb -norle " + colourPpm, &colour, 0},
        {"pamtotga -rgb " + colourPpm, &colour, 0},
        {"pamtotga -cmap -norle " + fewPpm, &few, 30},
        {"pamtotga -cmap " + fewPpm, &few, 30},
        {"pamtotga -mono -norle " + grayPgm, &gray, 256},
        {"pamtotga -mono " + grayPgm, &gray, 256},
        {"gm convert " + colourPpm + " -compress None tga:-", &colour, 0},
        {"gm convert " + colourPpm + " -compress RLE tga:-", &colour, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(Shell(c.command + " > " + out + " 2>/dev/null"), 0);
        EXPECT_TRUE(SamePicture(*c.picture, Load(out)));
        EXPECT_EQ(CurrentImage().GetNumColors(), c.colors);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// A row is 2000 x 3 = 6000 bytes, so the rows cannot all sit unwritten in the stream's buffer.
TEST_F(TargaTest, WriteFailuresGetTheirMessage) {
    DIBImage image;
    MakeImage(image, Gradient(2000, 3), false);
    // Unbuffered, the header write fails; buffered, the rows do.
    for (bool buffered : {false, true}) {
        platform::Console().boxes.clear();
        image.fileName = "/dev/full";
        image.fileHandle = std::fopen("/dev/full", "wb");
        ASSERT_NE(image.fileHandle, nullptr);
        // Without a buffer the first write, the header, fails at once; with one, the 18 header
        // bytes are buffered and the failure shows while rows are written, with a different
        // message.
        if (!buffered)
            std::setvbuf(image.fileHandle, nullptr, _IONBF, 0);
        EXPECT_FALSE(WriteTarga(image));
        EXPECT_EQ(image.fileHandle, nullptr);
        EXPECT_FALSE(image.IsLocked());
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{buffered ? "Write error."
                                                                    : "Could not write Targa header"});
    }
    // A width the 16-bit header cannot hold is refused, not cut short.
    platform::Console().boxes.clear();
    DIBImage wide;
    // 65536 is one more than the 16-bit width field can hold; the save must fail before creating
    // the target file.
    ASSERT_TRUE(wide.Create(65536, 1, true, nullptr, 0, 0));
    wide.SetFileType(FT_TARGA);
    std::string path = dir.File("wide.tga");
    EXPECT_FALSE(SaveImageFile(wide, path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Could not write Targa header"});
}

// 200 x 100 fits a 50 x 50 box as 50 x 25; a file cut in half gives 2 and leaves no pixel block.
TEST_F(TargaTest, PreviewIsSilentAndShrinks) {
    FileShape s;
    s.width = 200, s.height = 100, s.rle = true;
    std::string path = Write("p.tga", MakeTarga(s).first);
    DIBImage preview;
    EXPECT_EQ(LoadPreviewImage(preview, path.c_str(), 50, 50), 0);
    EXPECT_EQ(preview.Width(), 50);
    EXPECT_EQ(preview.Height(), 25);
    auto cut = MakeTarga(s).first;
    cut.resize(cut.size() / 2);
    std::string bad = Write("bad.tga", cut);
    EXPECT_EQ(LoadPreviewImage(preview, bad.c_str(), 50, 50), 2);
    EXPECT_FALSE(bool(preview.Block()));
    EXPECT_TRUE(boxes.shown().empty());
}

// A cancel arrives as command 600 through the queue while rows go by.
class TargaCancelTest : public TargaTest {
protected:
    // The cancel is posted when a progress title ends in "-50%", the form the titles take, e.g.
    // "q.tga-50%".
    void PostCancelAtHalfWay() {
        testutil::PostCancelAtTitleSuffix("-50%");
    }
};

// Unlike a cancelled PNM load, a cancelled Targa load keeps no picture, whether it reads the file
// once or twice for a computed palette.
TEST_F(TargaCancelTest, CancelledLoadLeavesNoPicture) {
    for (bool twoPasses : {false, true}) {
        SCOPED_TRACE(twoPasses ? "two passes" : "one pass");
        SetOption(Opt::NeedQuantizeRead, twoPasses);
        FileShape s;
        s.width = 64, s.height = 400, s.rle = true;
        std::string path = Write("big.tga", MakeTarga(s).first);
        PostCancelAtHalfWay();
        ResetProgress();
        platform::Console().boxes.clear();
        boxes.Answer(platform::AnswerYes);
        DIBImage& image = CurrentImage();
        EXPECT_FALSE(LoadImageFile(image, path.c_str()));
        EXPECT_FALSE(bool(image.Block()));
        EXPECT_EQ(image.GetIoState(), 0);
        EXPECT_EQ(image.fileHandle, nullptr);
        EXPECT_EQ(boxes.texts(),
                  std::vector<std::string>{"Are you sure you want to Cancel the operation?"});
    }
}

// The confirmation answered Yes must be the only message, and the target must keep its three old
// bytes with no .ornim-part file left beside it.
TEST_F(TargaCancelTest, CancelledSaveKeepsTheOldFile) {
    DIBImage& image = CurrentImage();
    MakeImage(image, Gradient(64, 400), false);
    std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    std::string target = Write("target.tga", old);
    PostCancelAtHalfWay();
    ResetProgress();
    boxes.Answer(platform::AnswerYes);
    EXPECT_FALSE(SaveImageFile(image, target.c_str()));
    EXPECT_EQ(testutil::ReadFile(target), old);
    EXPECT_FALSE(std::filesystem::exists(target + ".ornim-part"));
    EXPECT_TRUE(image.HasImage());
    EXPECT_FALSE(image.IsLocked());
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to Cancel the operation?"});
}

} // namespace

/*
 * Tests the PNG reader, writer, probe and preview against files this code builds byte by byte,
 * against files written by outside encoders, and against what outside decoders make of the same
 * files. A PngCase describes a file; MakePng turns it into chunks through Ihdr, Idat, AppendRows
 * and Chunk, and Expected derives from the same SampleAt the 8-bit colours the reader should show
 * once alpha is mixed over kBackground. The fixture sets that same background before each test, so
 * the reader and Expected mix over one colour. Near and Decoded compare against an outside
 * decoder, so the expectation itself is checked independently of the reader.
 */
#include "services/longop.h"
#include "formats/filetypes.h"
#include "formats/format_table.h"
#include "formats/formats.h"
#include "format_test.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

using namespace testutil;

namespace {

// ---- Building PNG files -----------------------------------------------------

constexpr int kGray = 0, kRgb = 2, kPalette = 3, kGrayAlpha = 4, kRgba = 6;

// Samples per pixel for a colour type; gray and palette both fall to the default of one sample.
int Channels(int colorType) {
    switch (colorType) {
    case kRgb:
        return 3;
    case kGrayAlpha:
        return 2;
    case kRgba:
        return 4;
    default:
        return 1;
    }
}

// For n up to 256 every entry has a different red, since 53 is odd and so i*53 runs through all
// residues mod 256; the entries are therefore distinct colours. Example: entry 0 is {7,200,0} and
// entry 1 is {60,45,29}.
std::vector<Rgb> Palette(int n) {
    std::vector<Rgb> p;
    for (int i = 0; i < n; ++i)
        p.push_back({(i * 53 + 7) % 256, (i * 101 + 200) % 256, (i * 29) % 256});
    return p;
}

// A description of one test file; the defaults give a 13x7 8-bit RGB file with no palette, no
// transparency and no interlace.
struct PngCase {
    int width = 13, height = 7;
    int colorType = kRgb;
    int depth = 8;
    bool interlace = false;
    std::vector<Rgb> palette;             // PLTE
    std::vector<int> paletteAlpha;        // tRNS of a palette file
    std::optional<std::array<int, 3>> key; // tRNS of a gray (first value) or RGB file

    // Each builder returns a changed copy, so one base case can be extended into many variants
    // without being altered.
    PngCase Sized(int w, int h) const { return With([&](PngCase& s) { s.width = w, s.height = h; }); }
    PngCase Interlaced() const { return With([](PngCase& s) { s.interlace = true; }); }
    PngCase WithPalette(int n) const;
    PngCase WithPaletteAlpha(std::vector<int> a) const {
        return With([&](PngCase& s) { s.paletteAlpha = a; });
    }
    PngCase WithKey(int a, int b = 0, int c = 0) const {
        return With([&](PngCase& s) { s.key = std::array<int, 3>{a, b, c}; });
    }
    template <class F> PngCase With(F f) const {
        PngCase s = *this;
        f(s);
        return s;
    }
};

PngCase PngCase::WithPalette(int n) const {
    return With([&](PngCase& s) { s.palette = Palette(n); });
}

// Shorthand for a default-sized case of one colour type and depth.
PngCase Spec(int colorType, int depth = 8) {
    PngCase s;
    s.colorType = colorType;
    s.depth = depth;
    return s;
}

// The sample of channel c at (x, y): spread over the whole range, with the
// extremes present (alpha runs 0, max, and values between).
int SampleAt(const PngCase& s, int x, int y, int c) {
    // Largest sample at the depth, e.g. 3 at depth 2 and 65535 at depth 16.
    const int max = (1 << s.depth) - 1;
    if (s.colorType == kPalette)
        return (x + 3 * y) % int(s.palette.size());
    const bool alpha = (s.colorType == kGrayAlpha && c == 1) || (s.colorType == kRgba && c == 3);
    if (alpha) {
        // Alpha cycles through four kinds by (x + 2y) % 4: fully transparent, fully opaque, and
        // two partial values. At depth 8, x=2, y=0 gives k=2 and 255*15 % 256 = 241.
        const int k = (x + 2 * y) % 4;
        return k == 0 ? 0 : k == 1 ? max : int(std::int64_t(max) * (x * 7 + y * 3 + 1) % (max + 1));
    }
    // The 64-bit products keep the 16-bit case from overflowing; at depth 8, x=1, y=0, c=0 gives
    // 40503 % 256 = 55.
    return int((std::int64_t(x) * 40503 + std::int64_t(y) * 9973 + c * 31337) % (max + 1));
}

std::uint32_t Crc(const std::string& type, const std::vector<std::uint8_t>& data) {
    // The PNG chunk CRC covers the four type bytes followed by the data, never the length field.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (!data.empty()) // a null buffer would restart the sum
        crc = crc32(crc, data.data(), uInt(data.size()));
    return std::uint32_t(crc);
}

// Writes v most significant byte first, as every PNG integer is stored.
void Be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int k = 3; k >= 0; --k)
        out.push_back(std::uint8_t(v >> (8 * k)));
}

// Lays out one chunk as length, type, data, then the CRC, so a chunk is 12 bytes longer than its
// data.
void Chunk(std::vector<std::uint8_t>& out, const std::string& type,
           const std::vector<std::uint8_t>& data) {
    Be32(out, std::uint32_t(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    Be32(out, Crc(type, data));
}

// Filter-0 rows of the pixels (x0 + i dx, y0 + j dy), packed at the depth.
void AppendRows(std::vector<std::uint8_t>& raw, const PngCase& s, int x0, int dx, int y0, int dy) {
    // Builds raw scanlines for one pass: every row starts with filter byte 0, meaning no filter,
    // and samples are packed most significant bits first.
    const int channels = Channels(s.colorType);
    for (int y = y0; y < s.height; y += dy) {
        // A pass with no columns contributes no rows, not even filter bytes. A 3-pixel-wide image,
        // for example, has nothing in the pass that starts at x0 = 4.
        if (x0 >= s.width)
            return;
        raw.push_back(0);
        int bits = 0, acc = 0;
        for (int x = x0; x < s.width; x += dx)
            for (int c = 0; c < channels; ++c) {
                const int v = SampleAt(s, x, y, c);
                if (s.depth == 16) {
                    raw.push_back(std::uint8_t(v >> 8));
                    raw.push_back(std::uint8_t(v));
                } else if (s.depth == 8) {
                    raw.push_back(std::uint8_t(v));
                } else {
                    // Below 8 bits, samples collect in acc until a whole byte is full. Depths 1, 2
                    // and 4 divide 8, so bits reaches exactly 8 and never passes it.
                    acc = acc << s.depth | v;
                    bits += s.depth;
                    if (bits == 8) {
                        raw.push_back(std::uint8_t(acc));
                        bits = acc = 0;
                    }
                }
            }
        // Pads a partial last byte with zero bits on the right. Example: 13 gray samples at depth
        // 2 make 26 bits, so three full bytes and then acc << 6.
        if (bits > 0)
            raw.push_back(std::uint8_t(acc << (8 - bits)));
    }
}

// The origin and step of each of the seven Adam7 interlace passes, in pass order.
constexpr int kPassX0[7] = {0, 4, 0, 2, 0, 1, 0}, kPassDx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int kPassY0[7] = {0, 0, 4, 0, 2, 0, 1}, kPassDy[7] = {8, 8, 8, 4, 4, 2, 2};

// The compressed picture data of the case.
std::vector<std::uint8_t> Idat(const PngCase& s) {
    // Interlaced data is all seven passes' rows one after another, compressed as one zlib stream.
    std::vector<std::uint8_t> raw;
    if (s.interlace)
        for (int p = 0; p < 7; ++p)
            AppendRows(raw, s, kPassX0[p], kPassDx[p], kPassY0[p], kPassDy[p]);
    else
        AppendRows(raw, s, 0, 1, 0, 1);
    // compressBound gives room for the worst case; compress2 then shrinks size to the bytes
    // actually written, and z is cut to match.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> z(size);
    EXPECT_EQ(compress2(z.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
    z.resize(size);
    return z;
}

// Builds the 13-byte IHDR body; the compression and filter methods are always 0.
std::vector<std::uint8_t> Ihdr(std::uint32_t width, std::uint32_t height, int depth, int type,
                               bool interlace) {
    std::vector<std::uint8_t> d;
    Be32(d, width);
    Be32(d, height);
    d.insert(d.end(), {std::uint8_t(depth), std::uint8_t(type), 0, 0, std::uint8_t(interlace)});
    return d;
}

const std::vector<std::uint8_t> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A whole file; the IDAT data is split into chunks of `idatChunk` bytes.
std::vector<std::uint8_t> MakePng(const PngCase& s, std::size_t idatChunk = 1 << 20) {
    // Chunk order is IHDR, optional PLTE, optional tRNS, IDAT, then IEND. tRNS must come after
    // PLTE and before the image data.
    std::vector<std::uint8_t> out = kSignature;
    Chunk(out, "IHDR", Ihdr(std::uint32_t(s.width), std::uint32_t(s.height), s.depth, s.colorType,
                            s.interlace));
    if (!s.palette.empty()) {
        std::vector<std::uint8_t> d;
        for (const Rgb& c : s.palette)
            d.insert(d.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)});
        Chunk(out, "PLTE", d);
    }
    // Palette alphas win over a key: a case carrying both gets only the palette tRNS.
    if (!s.paletteAlpha.empty()) {
        std::vector<std::uint8_t> d(s.paletteAlpha.begin(), s.paletteAlpha.end());
        Chunk(out, "tRNS", d);
    } else if (s.key) {
        // Each key value is written as two big-endian bytes: one value for gray, three for RGB.
        std::vector<std::uint8_t> d;
        for (int c = 0; c < (s.colorType == kGray ? 1 : 3); ++c)
            d.insert(d.end(), {std::uint8_t((*s.key)[std::size_t(c)] >> 8),
                               std::uint8_t((*s.key)[std::size_t(c)])});
        Chunk(out, "tRNS", d);
    }
    const std::vector<std::uint8_t> z = Idat(s);
    // Splits the stream into consecutive IDAT chunks. For example, 120 compressed bytes with
    // idatChunk 50 become chunks of 50, 50 and 20 bytes, so the reader must join them.
    for (std::size_t at = 0; at < z.size(); at += idatChunk)
        Chunk(out, "IDAT",
              std::vector<std::uint8_t>(z.begin() + long(at),
                                        z.begin() + long(std::min(z.size(), at + idatChunk))));
    Chunk(out, "IEND", {});
    return out;
}

// ---- The pixels a spec stands for -------------------------------------------

const Rgb kBackground = {10, 200, 90};

// At depths 1, 2, 4 and 8 the maximum (1, 3, 15, 255) divides 255, so the plain division is exact;
// only 16 bits needs rounding, with 32767 as half of 65535.
int To8(int v, int depth) {
    if (depth == 16)
        return (v * 255 + 32767) / 65535;
    return v * 255 / ((1 << depth) - 1);
}

// A sample with alpha (both 8 or both 16 bits) over an 8-bit background
// sample, rounded once to 8 bits.
int Over(int c, int a, int bg, int depth) {
    // bg*257 lifts the 8-bit background onto the 16-bit scale. The product over 65535² is then
    // rounded by adding half the denominator, which fits easily in 64 bits.
    if (depth == 16) {
        const std::uint64_t den = 65535ull * 65535ull;
        const std::uint64_t v = (std::uint64_t(c) * std::uint64_t(a) +
                                 std::uint64_t(bg) * 257 * std::uint64_t(65535 - a)) * 255;
        return int((v + den / 2) / den);
    }
    // Example: c=200, a=128, bg=10 gives (25600 + 1270 + 127) / 255 = 105.
    return (c * a + bg * (255 - a) + 127) / 255;
}

// The reference picture. It mirrors the reader's rules: palette colours mixed with their tRNS
// alpha, gray spread to all three channels, and a colour matching the key made fully transparent.
Picture Expected(const PngCase& s) {
    Picture p(s.width, s.height);
    const int bg[3] = {kBackground.r, kBackground.g, kBackground.b};
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            Rgb& out = p.at(x, y);
            if (s.colorType == kPalette) {
                const int i = SampleAt(s, x, y, 0);
                const Rgb c = s.palette[std::size_t(i)];
                // Indexes beyond the tRNS entries are opaque, so for example entries 4 to 15 of
                // the "palette tRNS" variant are shown unmixed.
                const int a = i < int(s.paletteAlpha.size()) ? s.paletteAlpha[std::size_t(i)] : 255;
                out = {Over(c.r, a, bg[0], 8), Over(c.g, a, bg[1], 8), Over(c.b, a, bg[2], 8)};
                continue;
            }
            const bool gray = s.colorType == kGray || s.colorType == kGrayAlpha;
            int v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = SampleAt(s, x, y, gray ? 0 : c);
            const int max = (1 << s.depth) - 1;
            int alpha = max;
            if (s.colorType == kGrayAlpha || s.colorType == kRgba)
                alpha = SampleAt(s, x, y, gray ? 1 : 3);
            else if (s.key && v[0] == (*s.key)[0] && (gray || (v[1] == (*s.key)[1] && v[2] == (*s.key)[2])))
                alpha = 0;
            int rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = alpha == max ? To8(v[c], s.depth)
                         : alpha == 0 ? bg[c]
                                      : Over(v[c], alpha, bg[c], s.depth);
            out = {rgb[0], rgb[1], rgb[2]};
        }
    return p;
}


// Where two pictures differ by more than `tolerance` in a channel.
::testing::AssertionResult Near(const Picture& want, const Picture& got, int tolerance) {
    // A size mismatch is reported first. This also covers the empty Picture that Decoded returns
    // when its command fails.
    if (want.width != got.width || want.height != got.height)
        return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const Rgb a = want.at(x, y), b = got.at(x, y);
            if (std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance ||
                std::abs(a.b - b.b) > tolerance)
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << b << ", want " << a;
        }
    return ::testing::AssertionSuccess();
}

// ---- The fixture ------------------------------------------------------------

class PngTest : public FormatTest {
protected:
    // The reader mixes alpha over the background setting, so it is set to kBackground, the colour
    // Expected and Decoded use.
    void SetUp() override {
        FormatTest::SetUp();
        SetBackgroundColorSetting(MakeColor(kBackground.r, kBackground.g, kBackground.b));
    }
    // Runs the reader alone, as the dispatch does once it has probed a PNG
    // (its own messages, also for files the probe would not pass on).
    int Read(DIBImage& image, const std::string& path) {
        image.Clear();
        // The image keeps only a pointer into path, so path must outlive the call. That is why the
        // pointer is cleared again before returning.
        image.fileName = path.c_str();
        image.SetFileType(FT_PNG);
        image.SetIoState(1);
        int ok = ReadPng(image);
        image.SetIoState(0);
        image.fileName = nullptr;
        return ok;
    }
    int Save(DIBImage& image, const std::string& path) {
        // Setting the file type is what chooses the PNG writer for SaveImageFile.
        image.SetFileType(FT_PNG);
        return SaveImageFile(image, path.c_str());
    }
    // What another decoder makes of a file, alpha mixed over the
    // background: "pngtopnm" (netpbm, 16 bits rounded to 8), "gm" or
    // "convert". Each has a blind spot: ImageMagick 6 decodes gray files as
    // linear light and brightens them, GraphicsMagick ignores transparent
    // colours of RGB files, netpbm ignores every transparent colour, and
    // both Magicks cut 16-bit samples to 8 bits instead of rounding.
    Picture Decoded(const std::string& path, const std::string& how) {
        // The decoded picture goes to a PPM file beside the PNG and is read back from there.
        const std::string ppm = path + ".ppm";
        std::string command;
        if (how == "pngtopnm")
            command = "pngtopnm -mix -background rgb:0a/c8/5a " + path + " | pamdepth 255 | ppmtoppm";
        else
            command = how + " " + (how == "gm" ? "convert " : "") + path +
                      " -background '#0ac85a' -flatten -depth 8 ppm:-";
        if (Shell(command + " > " + ppm) != 0)
            return {};
        return ReadPpm(ppm);
    }
    TempDir dir;
    Boxes boxes;
};

// ---- Reading ----------------------------------------------------------------

struct Variant {
    // Label for the trace; the depth and interlace flag are appended by Describe.
    const char* name;
    PngCase spec;
};

// Builds the reading matrix: every legal colour type and depth, then the transparency forms, then
// an interlaced 21x11 copy of each of those.
std::vector<Variant> Variants() {
    std::vector<Variant> v;
    for (int depth : {1, 2, 4, 8, 16})
        v.push_back({"gray", Spec(kGray, depth)});
    for (int depth : {1, 2, 4, 8})
        v.push_back({"palette", Spec(kPalette, depth).WithPalette(1 << std::min(depth, 6))});
    for (int depth : {8, 16}) {
        v.push_back({"rgb", Spec(kRgb, depth)});
        v.push_back({"gray+alpha", Spec(kGrayAlpha, depth)});
        v.push_back({"rgba", Spec(kRgba, depth)});
    }
    v.push_back({"palette tRNS", Spec(kPalette, 4).WithPalette(16).WithPaletteAlpha({0, 255, 128, 7})});
    v.push_back({"gray 2 tRNS", Spec(kGray, 2).WithKey(1)});
    // The key is the sample at (3, 2), so at least that pixel is sure to be transparent.
    v.push_back({"gray 8 tRNS", Spec(kGray).WithKey(SampleAt(Spec(kGray), 3, 2, 0))});
    v.push_back({"gray 16 tRNS", Spec(kGray, 16).WithKey(SampleAt(Spec(kGray, 16), 3, 2, 0))});
    {
        for (int depth : {8, 16}) {
            const PngCase rgb = Spec(kRgb, depth);
            v.push_back({"rgb tRNS", rgb.WithKey(SampleAt(rgb, 5, 1, 0), SampleAt(rgb, 5, 1, 1),
                                                 SampleAt(rgb, 5, 1, 2))});
        }
    }
    // Only the entries present so far are copied, so the interlaced copies are not themselves
    // copied again.
    const std::size_t plain = v.size();
    for (std::size_t i = 0; i < plain; ++i) {
        v.push_back({v[i].name, v[i].spec.Interlaced().Sized(21, 11)});
    }
    return v;
}

std::string Describe(const Variant& v) {
    return std::string(v.name) + " " + std::to_string(v.spec.depth) + (v.spec.interlace ? " interlaced" : "");
}

TEST_F(PngTest, ReadsEveryColourTypeAndDepthAsAnotherDecoderDoes) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(Describe(v));
        // 50-byte IDAT chunks force the reader to stream the image data across many chunks.
        const std::string path = Write("v.png", MakePng(v.spec, 50));
        const Picture want = Expected(v.spec);
        const Picture got = Load(path);
        EXPECT_TRUE(SamePicture(want, got));
        // The expectation itself, checked by an independent decoder.
        const int type = v.spec.colorType;
        const bool alpha = type == kGrayAlpha || type == kRgba || !v.spec.paletteAlpha.empty();
        const bool gray = type == kGray || type == kGrayAlpha;
        // The decoder is picked around each tool's blind spot: 16-bit files without a key go to
        // the rounding tool, keyed or lower-depth gray goes to "gm", and colour goes to "convert".
        const std::string how = v.spec.depth == 16 && !v.spec.key ? "pngtopnm" : gray ? "gm" : "convert";
        const bool rounds = how == "pngtopnm" || v.spec.depth < 16;
        // A tolerance of 1 allows for different rounding when alpha is mixed, and for decoders
        // that cut 16 bits to 8; every other comparison must be exact.
        EXPECT_TRUE(Near(want, Decoded(path, how), alpha || !rounds ? 1 : 0)) << how;
        EXPECT_TRUE(boxes.texts().empty());
    }
}

TEST_F(PngTest, PictureKindFollowsTheFile) {
    struct Case {
        PngCase spec;
        int colors; // 0: true colour
    };
    // A 16-bit gray file reads as 256 gray colours. A palette file with tRNS keeps its palette,
    // because the alpha is mixed into the entries; gray+alpha reads as true colour.
    const Case cases[] = {
        {Spec(kGray, 1), 2},
        {Spec(kGray, 4), 16},
        {Spec(kGray, 16), 256},
        {Spec(kPalette).WithPalette(5), 5},
        {Spec(kPalette, 2).WithPalette(3).WithPaletteAlpha({0}), 3},
        {Spec(kRgb, 16), 0},
        {Spec(kGrayAlpha), 0},
    };
    for (const Case& c : cases) {
        DIBImage& image = CurrentImage();
        // Each case reuses one image and one file name; Read clears the image first.
        ASSERT_TRUE(Read(image, Write("k.png", MakePng(c.spec))));
        EXPECT_EQ(image.GetNumColors(), c.colors);
        EXPECT_EQ(image.GetFileType(), FT_PNG);
        EXPECT_EQ(image.SourceWidth(), c.spec.width);
    }
}

TEST_F(PngTest, IndexesPastThePaletteShowItsFirstColour) {
    const PngCase s = Spec(kPalette).WithPalette(40);
    std::vector<std::uint8_t> bytes = MakePng(s);
    // Declare only 4 entries: the other indexes have no colour.
    const PngCase few = s.WithPalette(4);
    std::vector<std::uint8_t> head = MakePng(few);
    const std::string path = Write("i.png", [&] {
        // Keeps the signature (8), IHDR (25) and the 4-entry PLTE (12 data + 12 overhead) from the
        // short file. It then appends the 40-entry file from after its PLTE (120 + 12), i.e. its
        // image data and end chunk.
        std::vector<std::uint8_t> out(head.begin(), head.begin() + 8 + 25 + 12 + 12);
        out.insert(out.end(), bytes.begin() + 8 + 25 + 12 + 120, bytes.end());
        return out;
    }());
    const Picture got = Load(path);
    ASSERT_EQ(got.width, s.width);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const int i = SampleAt(s, x, y, 0);
            // Indexes 4 and up, which have no colour in the declared palette, are expected to show
            // entry 0.
            EXPECT_EQ(got.at(x, y), few.palette[std::size_t(i < 4 ? i : 0)]);
        }
}

TEST_F(PngTest, FilesFromOtherEncodersLoad) {
    Picture colour(37, 23), gray(37, 23);
    for (int y = 0; y < colour.height; ++y)
        for (int x = 0; x < colour.width; ++x) {
            colour.at(x, y) = {(x * 7 + y * 3) % 256, (x * x + y) % 256, (y * 11) % 256};
            const int v = (x * 13 + y * 17) % 256;
            gray.at(x, y) = {v, v, v};
        }
    // The same two pictures are fed to every encoder; each case overwrites o.png before it is
    // loaded.
    const std::string ppm = dir.File("c.ppm"), pgm = dir.File("g.pgm");
    WritePnm(ppm, colour);
    WritePnm(pgm, gray, true);
    struct Case {
        std::string command;
        const Picture* picture;
    };
    const std::string out = dir.File("o.png");
    const Case cases[] = {
        {"convert " + ppm + " PNG24:" + out, &colour},
        {"convert " + ppm + " -interlace PNG PNG24:" + out, &colour},
        {"convert " + ppm + " -depth 16 PNG48:" + out, &colour},
        {"pnmtopng " + ppm + " > " + out, &colour},
        {"pnmtopng -interlace " + pgm + " > " + out, &gray},
        {"convert " + pgm + " -depth 8 PNG8:" + out, &gray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The tools' warnings are discarded; only the exit status counts.
        ASSERT_EQ(Shell(c.command + " 2>/dev/null"), 0);
        EXPECT_TRUE(SamePicture(*c.picture, Load(out)));
    }
}

// ---- Damaged files ----------------------------------------------------------

TEST_F(PngTest, DamagedFilesGetTheirMessageAndKeepTheRowsRead) {
    // With no PLTE or tRNS in an RGB file, the image data starts right after IHDR at byte 33, and
    // 200-byte IDAT chunks make many of them.
    const PngCase s = Spec(kRgb).Sized(40, 30);
    const std::vector<std::uint8_t> good = MakePng(s, 200);
    const std::size_t idatStart = 8 + 25;
    auto cut = [](const std::vector<std::uint8_t>& bytes, std::size_t n) {
        return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + long(n));
    };
    auto flip = [&](std::size_t at) {
        auto b = good;
        // XOR with 0x55 changes every affected byte, whatever its value.
        b[at] ^= 0x55;
        return b;
    };
    // A file that claims 60000 x 60000 pixels with a few bytes of data.
    std::vector<std::uint8_t> huge = kSignature;
    Chunk(huge, "IHDR", Ihdr(60000, 60000, 8, kRgb, false));
    Chunk(huge, "IDAT", {0x78, 0x9C, 0x03, 0x00});
    Chunk(huge, "IEND", {});
    std::vector<std::uint8_t> wide = kSignature;
    Chunk(wide, "IHDR", Ihdr(2000000, 1, 8, kGray, false));
    Chunk(wide, "IEND", {});
    // Drops the last 12 bytes, which are exactly the empty IEND chunk.
    std::vector<std::uint8_t> noIend(good.begin(), good.end() - 12);

    const std::string path = dir.File("d.png");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message; // empty: loads
        bool keepsRows;
    };
    const Case cases[] = {
        {"not a PNG", {'P', 'N', 'G', 0, 1, 2, 3, 4, 5, 6}, "Not a PNG file:\n\n" + path, false},
        {"signature cut", cut(good, 5), "Short file: " + path, false},
        {"header cut", cut(good, 20), "Short file: " + path, false},
        {"pixels cut", cut(good, idatStart + 12 + 400), "Short file: " + path, true},
        {"compressed data damaged", flip(idatStart + (good.size() - 12 - idatStart) / 2), "", true},
        {"claims more than its data can hold", huge,
         "Corrupt PNG file:\n\n" + path + "\n\n(the picture it claims is larger than its data can hold)", false},
        {"claims more than its data, and is cut", cut(huge, huge.size() - 12), "Short file: " + path, false},
        {"too wide", wide, "PNG files wider than 1000000 pixels are not supported:\n\n" + path, false},
        {"end chunk missing", noIend, "", false},
    };
    const Picture want = Expected(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the console's message list so each case starts without the previous case's
        // message.
        platform::Console().boxes.clear();
        WriteFile(path, c.bytes);
        DIBImage& image = CurrentImage();
        const int ok = Read(image, path);
        // Every failure path must still unlock the image and close its file.
        EXPECT_FALSE(image.IsLocked());
        EXPECT_EQ(image.fileHandle, nullptr);
        // A missing end chunk is not an error: the whole picture loads and no message is shown.
        if (std::string(c.name) == "end chunk missing") {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(SamePicture(want, ColoursOf(image)));
            EXPECT_TRUE(boxes.texts().empty());
            continue;
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(boxes.texts().size(), 1u);
        if (c.message.empty()) // the library's words follow the path
            EXPECT_EQ(boxes.texts()[0].rfind("Corrupt PNG file:\n\n" + path + "\n\n(", 0), 0u)
                << boxes.texts()[0];
        else
            EXPECT_EQ(boxes.texts()[0], c.message);
        EXPECT_EQ(bool(image.Block()), c.keepsRows);
        if (c.keepsRows) {
            const Picture got = ColoursOf(image);
            EXPECT_EQ(got.at(3, 0), want.at(3, 0));
            // Rows the reader never reached stay black, so a kept picture shows where reading
            // stopped.
            EXPECT_EQ(got.at(3, 29), (Rgb{0, 0, 0}));
        }
    }
}

// ---- Writing ----------------------------------------------------------------

TEST_F(PngTest, WritesPalettesAtTheDepthTheirColourCountNeeds) {
    struct Case {
        int colors;
        int depth;
    };
    // Each case gives a colour count and the smallest palette depth that holds it: 2 colours fit 1
    // bit, 4 fit 2, 16 fit 4 and 256 fit 8.
    for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{5, 4}, Case{16, 4},
                         Case{17, 8}, Case{256, 8}}) {
        SCOPED_TRACE(c.colors);
        const std::vector<Rgb> palette = Palette(c.colors);
        Picture p(29, 9);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.at(x, y) = palette[std::size_t((x + y * 29) % c.colors)];
        DIBImage image;
        ASSERT_TRUE(MakeDib(image, p, true));
        const std::string path = dir.File("w.png");
        ASSERT_TRUE(Save(image, path));
        const std::vector<std::uint8_t> bytes = ReadFile(path);
        ASSERT_GT(bytes.size(), 41u);
        // Byte 24 is the IHDR depth: 8 signature bytes, 8 bytes of length and type, then 8 bytes
        // of width and height. Byte 25 is the colour type.
        EXPECT_EQ(bytes[24], c.depth);
        EXPECT_EQ(bytes[25], kPalette);
        // PLTE follows IHDR with exactly the picture's colours.
        EXPECT_EQ(std::string(bytes.begin() + 37, bytes.begin() + 41), "PLTE");
        // The PLTE length field occupies bytes 33 to 36; its low two bytes suffice for at most
        // 768.
        EXPECT_EQ(bytes[35] << 8 | bytes[36], 3 * c.colors);
        EXPECT_TRUE(SamePicture(p, Decoded(path, "convert")));
        EXPECT_TRUE(SamePicture(p, Decoded(path, "pngtopnm")));
        EXPECT_TRUE(SamePicture(p, Load(path)));
        EXPECT_EQ(CurrentImage().GetNumColors(), c.colors);
    }
}

TEST_F(PngTest, WritesTrueColourAsRgbThatOtherDecodersRead) {
    // A small picture, a large noisy one (the photograph encoding) and a
    // large flat one (the drawing encoding).
    auto noisy = [](int x, int y) {
        // A multiplicative hash that gives every pixel unrelated channel values.
        unsigned h = unsigned(x) * 2654435761u ^ unsigned(y) * 40503u;
        return Rgb{int(h >> 24), int((h >> 16) & 255), int((h >> 8) & 255)};
    };
    // Constant blocks 100 pixels wide and 64 high, with a fixed blue.
    auto flat = [](int x, int y) { return Rgb{x / 100 * 40 % 256, y / 64 * 30 % 256, 200}; };
    struct Case {
        int width, height;
        Rgb (*at)(int, int);
    };
    // The unary plus turns each captureless lambda into the function pointer Case expects.
    for (const Case c : {Case{31, 17, +noisy}, Case{1100, 1000, +noisy}, Case{1100, 1000, +flat}}) {
        Picture p(c.width, c.height);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.at(x, y) = c.at(x, y);
        DIBImage image;
        ASSERT_TRUE(MakeDib(image, p, false));
        const std::string path = dir.File("rgb.png");
        ASSERT_TRUE(Save(image, path));
        const std::vector<std::uint8_t> bytes = ReadFile(path);
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes[24], 8);
        EXPECT_EQ(bytes[25], kRgb);
        EXPECT_TRUE(SamePicture(p, Decoded(path, "pngtopnm")));
        EXPECT_TRUE(SamePicture(p, Load(path)));
    }
}

TEST_F(PngTest, AFailedWriteIsReported) {
    DIBImage image;
    ASSERT_TRUE(MakeDib(image, Picture(20, 20), false));
    // Writes to /dev/full fail with a full-device error, so the writer's failure path runs on a
    // handle that opened fine.
    image.fileName = "/dev/full";
    image.fileHandle = std::fopen("/dev/full", "wb");
    ASSERT_NE(image.fileHandle, nullptr);
    image.SetIoState(2);
    EXPECT_FALSE(WritePng(image));
    image.SetIoState(0);
    // WritePng closes and clears the handle even on failure.
    EXPECT_EQ(image.fileHandle, nullptr);
    EXPECT_FALSE(image.IsLocked());
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Error writing:\n\n/dev/full"});
}

// ---- Probe, preview, reduction ----------------------------------------------

TEST_F(PngTest, ProbeTellsTheSize) {
    DIBImage image;
    const std::string path = Write("p.png", MakePng(Spec(kGray).Sized(300, 2)));
    image.fileName = path.c_str();
    // A probe reads only the header: it reports the type and size and leaves no file open.
    EXPECT_EQ(ProbePng(image), FT_PNG);
    EXPECT_EQ(image.probedWidth, 300);
    EXPECT_EQ(image.probedHeight, 2);
    EXPECT_EQ(image.fileHandle, nullptr);
    const std::string gif = Write("x.gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0});
    image.fileName = gif.c_str();
    // A file of another kind probes as 0, while a missing file is told apart as FT_CANNOT_OPEN.
    EXPECT_EQ(ProbePng(image), 0);
    const std::string missing = dir.File("missing.png");
    image.fileName = missing.c_str();
    EXPECT_EQ(ProbePng(image), FT_CANNOT_OPEN);
}

TEST_F(PngTest, PreviewShrinksAndKeepsWhatWasReadBeforeAnError) {
    const PngCase s = Spec(kRgba).Sized(200, 100).Interlaced();
    // Interlaced RGBA in 500-byte IDAT chunks makes the preview gather all seven passes and mix
    // alpha while shrinking.
    const std::vector<std::uint8_t> good = MakePng(s, 500);
    struct Case {
        std::vector<std::uint8_t> bytes;
        int result;
    };
    // Result 0 is a full read, 1 a file cut in half whose partial picture is kept, and 2 not a
    // PNG, which leaves no picture.
    const Case cases[] = {
        {good, 0},
        {std::vector<std::uint8_t>(good.begin(), good.begin() + long(good.size() / 2)), 1},
        {{'B', 'M', 0, 0}, 2},
    };
    for (const Case& c : cases) {
        DIBImage preview;
        const std::string path = Write("pv.png", c.bytes);
        // The preview reads from a handle the caller opens and closes.
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        preview.fileName = path.c_str();
        EXPECT_EQ(ReadPngPreview(preview, f, 50, 50), c.result);
        std::fclose(f);
        EXPECT_EQ(bool(preview.Block()), c.result != 2);
        if (c.result != 2) {
            EXPECT_EQ(preview.Width(), 50);
            // A 200x100 picture fitted into 50x50 keeps its 2:1 shape and becomes 50x25.
            EXPECT_EQ(preview.Height(), 25);
        }
    }
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(PngTest, QuantizesAfterReading) {
    // With quantizing after reading switched on and 16 palette colours requested, a true-colour
    // file must come back as a palette image.
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::NColorsCreatePal, 16);
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(Read(image, Write("q.png", MakePng(Spec(kRgba).Sized(64, 64)))));
    EXPECT_FALSE(image.IsTrueColor());
    EXPECT_LE(image.GetNumColors(), 16);
}

// ---- Through the dispatch ---------------------------------------------------

TEST_F(PngTest, TheDispatchRecognisesPngByItsContents) {
    const PngCase s = Spec(kRgba).Sized(120, 60);
    // The .jpg name checks that the dispatch goes by the file's bytes, not its extension.
    const std::string path = Write("really-a-png.jpg", MakePng(s));
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    EXPECT_EQ(image.GetFileType(), FT_PNG);
    EXPECT_TRUE(SamePicture(Expected(s), ColoursOf(image)));
    EXPECT_EQ(OpenIndexForCode(FT_PNG), 10);
    EXPECT_STREQ(FileTypeLabel(FT_PNG), "PNG");

    int width = 0, height = 0;
    DIBImage probe;
    EXPECT_EQ(ProbeImageFile(probe, path.c_str(), width, height), FT_PNG);
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 60);

    DIBImage preview;
    // Fitting 120x60 into 30x30 keeps the 2:1 shape, giving 30x15.
    EXPECT_EQ(LoadPreviewImage(preview, path.c_str(), 30, 30), 0);
    EXPECT_EQ(preview.Width(), 30);
    EXPECT_EQ(preview.Height(), 15);

    // What was read is saved as PNG again, and the old file is replaced.
    const std::string out = Write("again.png", {'o', 'l', 'd'});
    ASSERT_TRUE(SaveImageFile(image, out.c_str()));
    EXPECT_TRUE(SamePicture(Expected(s), Load(out)));
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(PngTest, CancelledLoadFailsAndKeepsTheRowsRead) {
    const PngCase s = Spec(kRgb).Sized(16, 640);
    const std::string path = Write("big.png", MakePng(s));
    // The cancel is set to arrive at the progress title ending "-50%", and the confirmation box is
    // answered yes.
    PostCancelAtTitleSuffix("-50%");
    ResetProgress();
    boxes.Answer(platform::AnswerYes);
    DIBImage& image = CurrentImage();
    // The cancelled load fails, yet the state is reset, the file closed and the image unlocked.
    EXPECT_FALSE(LoadImageFile(image, path.c_str()));
    EXPECT_EQ(image.GetIoState(), 0);
    EXPECT_EQ(image.fileHandle, nullptr);
    EXPECT_FALSE(image.IsLocked());
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to Cancel the operation?"});
    ASSERT_TRUE(bool(image.Block()));
    const Picture want = Expected(s), got = ColoursOf(image);
    // The first row and row 300 were read before the cancel; the last row was not and stays black.
    EXPECT_EQ(got.at(5, 0), want.at(5, 0));
    EXPECT_EQ(got.at(5, 300), want.at(5, 300));
    EXPECT_EQ(got.at(5, 639), (Rgb{0, 0, 0}));
}

TEST_F(PngTest, CancelledSaveKeepsTheOldFile) {
    Picture p(16, 640);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.at(x, y) = {x * 15, y % 256, 7};
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(MakeDib(image, p, false));
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    const std::string target = Write("target.png", old);
    PostCancelAtTitleSuffix("-50%");
    ResetProgress();
    boxes.Answer(platform::AnswerYes);
    EXPECT_FALSE(Save(image, target));
    EXPECT_EQ(ReadFile(target), old);
    // Exactly one entry remains in the directory, so the cancelled save left no partial or
    // temporary file beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(target).parent_path()),
                            std::filesystem::directory_iterator()),
              1);
    // The picture in memory survives the cancelled save.
    EXPECT_TRUE(image.HasImage());
    EXPECT_FALSE(image.IsLocked());
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to Cancel the operation?"});
}

} // namespace

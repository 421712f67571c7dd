/*
 * Tests the TIFF reader, writer, size probe and preview against files whose pixels are known in
 * advance. Most files are built through libtiff from a TiffFixture: MakeTiff sets the tags and
 * writes strips or tiles that Pack lays out. ExpectedPixels, through ExpectedColor and Sample,
 * computes the RGB a reader must produce, and RgbOf of the loaded image must match it. Other cases
 * use hand-assembled bytes, a strip overwritten with 0xFF, or files from ImageMagick and the
 * libtiff tools when installed. Message boxes are recorded in `boxes`; tests that count them clear
 * the console's list first.
 */
#include "services/longop.h"
#include "formats/formats.h"
#include "format_test.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <functional>

using testutil::FormatTest;
using testutil::Have;
using testutil::Pixels;
using testutil::RgbOf;

namespace {

// A file made through libtiff itself, with samples from a formula.
struct TiffFixture {
    // With 13 columns, rows at 1, 2 or 4 bits end part-way through a byte, so the reader must skip
    // row padding. For example, 13 one-bit samples take 2 bytes and 13 four-bit samples take 7.
    std::uint32_t width = 13, height = 9;
    int samples = 1, bits = 8;
    int photometric = PHOTOMETRIC_MINISBLACK;
    int compression = COMPRESSION_NONE;
    int planar = PLANARCONFIG_CONTIG;
    // tileLength is read only when tileWidth is non-zero; a zero tileWidth selects strips of
    // rowsPerStrip rows.
    std::uint32_t tileWidth = 0, tileLength = 0; // 0: strips
    // With the default 9 rows, 2 rows per strip gives 5 strips, and the last strip holds a single
    // row.
    std::uint32_t rowsPerStrip = 2;
    bool unknownTag = false;
    bool eightBitMap = false; // colour map values written as 0..255
};

// Sample s of pixel (x, y), within the bits of the fixture.
int Sample(const TiffFixture& t, std::uint32_t x, std::uint32_t y, int s) {
    // Columns, rows and sample indices all move the value, so channels and neighbours differ. The
    // offset of 50 per sample keeps R, G and B apart. For example, pixel (1, 2), sample 0 gives 7
    // + 26 + 0 + 3 = 36, which is 4 at 4 bits and 36 at 8 bits.
    const std::uint32_t v = x * 7 + y * 13 + std::uint32_t(s) * 50 + 3;
    // 16-bit samples spread over their range, in steps that round both ways.
    return int(t.bits == 16 ? v * 331 % 65536 : v % (1u << t.bits));
}

// A sample as 8 bits: 16-bit samples scaled with rounding.
int Eight(const TiffFixture& t, int v) {
    // Rounds to the nearest 8-bit level by adding half the divisor before dividing. For example,
    // 11916 (pixel (1, 2) at 16 bits, 36 * 331) gives (3038580 + 32767) / 65535 = 46. The product
    // stays below 2^24, so uint32 cannot overflow.
    return t.bits == 16 ? int((std::uint32_t(v) * 255 + 32767) / 65535) : v;
}

// The palette of the fixtures, entry i as 16-bit red, green, blue.
std::uint16_t MapRed(int i) {
    // The high byte is what a reader should show; the low byte is non-zero, so a reader that mixes
    // it in would differ. ExpectedColor and the colour-map test compare only the high byte.
    return std::uint16_t((i * 37 % 256) << 8 | 0x5A);
}
// The low byte is 0, so shifting right by 8 for an eight-bit map leaves exactly 255 - i.
std::uint16_t MapGreen(int i) {
    return std::uint16_t((255 - i) << 8);
}
// Low byte 0xFF is the other extreme of the low bytes, opposite to green's 0.
std::uint16_t MapBlue(int i) {
    return std::uint16_t((i * 11 % 256) << 8 | 0xFF);
}

// The colour a reader should give to pixel (x, y) of a fixture.
void ExpectedColor(const TiffFixture& t, std::uint32_t x, std::uint32_t y, std::uint8_t* rgb) {
    // Only the first three samples set the colour; a fourth, written as alpha, does not. Two
    // samples (gray with alpha) go through the gray path using sample 0.
    if (t.samples >= 3) {
        for (int s = 0; s < 3; ++s)
            rgb[s] = std::uint8_t(Eight(t, Sample(t, x, y, s)));
        return;
    }
    // For palette files the sample is the colour-map index.
    int v = Sample(t, x, y, 0);
    if (t.photometric == PHOTOMETRIC_PALETTE) {
        rgb[0] = std::uint8_t(MapRed(v) >> 8);
        rgb[1] = std::uint8_t(MapGreen(v) >> 8);
        rgb[2] = std::uint8_t(MapBlue(v) >> 8);
        return;
    }
    // Each factor maps the largest level to 255: 1 * 255, 3 * 85 and 15 * 17. For example, a 4-bit
    // sample of 4 becomes 68. Eight bits pass through, and 16 bits are rounded by Eight.
    int level = t.bits == 1 ? v * 255 : t.bits == 2 ? v * 85 : t.bits == 4 ? v * 17 : Eight(t, v);
    // White-is-zero inverts the level, so sample 0 is white. A 4-bit 4 becomes 187.
    if (t.photometric == PHOTOMETRIC_MINISWHITE)
        level = 255 - level;
    rgb[0] = rgb[1] = rgb[2] = std::uint8_t(level);
}

Pixels ExpectedPixels(const TiffFixture& t) {
    // Row-major RGB with three bytes per pixel and no row padding, the same layout the tests
    // compare RgbOf against.
    Pixels p(std::size_t(t.width) * t.height * 3);
    for (std::uint32_t y = 0; y < t.height; ++y)
        for (std::uint32_t x = 0; x < t.width; ++x)
            ExpectedColor(t, x, y, &p[(std::size_t(y) * t.width + x) * 3]);
    return p;
}

// Packs the samples of plane `plane` (or all, contiguous) of the given
// rectangle, each row on a new byte.
std::vector<std::uint8_t> Pack(const TiffFixture& t, std::uint32_t x0, std::uint32_t y0,
                               std::uint32_t w, std::uint32_t h, int plane) {
    // A negative plane means contiguous data, with all samples of a pixel side by side; otherwise
    // one sample of the given plane.
    const int perPixel = plane < 0 ? t.samples : 1;
    // Each row is rounded up to whole bytes. For example, 13 pixels of 3 samples at 4 bits is 156
    // bits, giving 20 bytes.
    const std::size_t rowBytes = (std::size_t(w) * perPixel * t.bits + 7) / 8;
    std::vector<std::uint8_t> out(rowBytes * h, 0);
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t c = 0; c < w; ++c)
            for (int k = 0; k < perPixel; ++k) {
                std::uint32_t x = x0 + c, y = y0 + r;
                // Tiles that run past the right or bottom edge are padded with zero samples,
                // because every tile is written at full size.
                int v = (x < t.width && y < t.height) ? Sample(t, x, y, plane < 0 ? k : plane) : 0;
                // The bit offset counts from the start of the row, so packing restarts at a byte
                // boundary on each row.
                std::size_t bit = (std::size_t(c) * perPixel + std::size_t(k)) * t.bits;
                std::uint8_t* p = &out[r * rowBytes + bit / 8];
                // A 16-bit sample is stored low byte first.
                if (t.bits == 16) {
                    p[0] = std::uint8_t(v);
                    p[1] = std::uint8_t(v >> 8);
                } else if (t.bits == 8)
                    *p = std::uint8_t(v);
                else if (8 % t.bits == 0) // other sizes are refused; their data stay 0
                    *p |= std::uint8_t(v << (8 - t.bits - bit % 8));
            }
    return out;
}

void MakeTiff(const std::string& path, const TiffFixture& t) {
    // The ASSERT macros return from this void function on failure, so a failed open or write
    // leaves a partial file and the calling test fails.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar);
    // Two or four samples get one extra sample marked unassociated alpha, so the reader sees
    // gray+alpha or RGBA and not an unknown layout.
    if (t.samples == 2 || t.samples == 4) {
        std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // The same 256-entry map is built for every palette depth; sample values index only its first
    // 1 << bits entries.
    if (t.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<std::uint16_t> r(256), g(256), b(256);
        for (int i = 0; i < 256; ++i) {
            // For an eight-bit map, each entry is the high byte alone (0..255).
            // ColourMapsOfEightBitValuesAreNotReadAsBlack expects the reader to show these values
            // as they are.
            const int shift = t.eightBitMap ? 8 : 0;
            r[std::size_t(i)] = std::uint16_t(MapRed(i) >> shift);
            g[std::size_t(i)] = std::uint16_t(MapGreen(i) >> shift);
            b[std::size_t(i)] = std::uint16_t(MapBlue(i) >> shift);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    // Separate planes write each sample in its own set of strips or tiles; contiguous data use a
    // single plane holding all samples.
    const int planes = t.planar == PLANARCONFIG_SEPARATE ? t.samples : 1;
    if (t.tileWidth) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, t.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, t.tileLength);
        // Tiles are written plane by plane, then row of tiles by row of tiles. Each call gets a
        // full tileWidth x tileLength buffer, even at the edges.
        for (int p = 0; p < planes; ++p)
            for (std::uint32_t y = 0; y < t.height; y += t.tileLength)
                for (std::uint32_t x = 0; x < t.width; x += t.tileWidth) {
                    auto data = Pack(t, x, y, t.tileWidth, t.tileLength, planes > 1 ? p : -1);
                    ASSERT_GE(TIFFWriteTile(tif, data.data(), x, y, 0, std::uint16_t(p)), 0);
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.rowsPerStrip);
        // Scanlines go plane by plane, each plane top to bottom, which is the order the scanline
        // interface accepts for separate planes.
        for (int p = 0; p < planes; ++p)
            for (std::uint32_t y = 0; y < t.height; ++y) {
                auto row = Pack(t, 0, y, t.width, 1, planes > 1 ? p : -1);
                ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, std::uint16_t(p)), 1);
            }
    }
    // The file is closed before reopening it for update, so the first directory is complete on
    // disk.
    TIFFClose(tif);
    if (t.unknownTag) {
        // A private tag the library does not know: its reader warns.
        TIFF* again = TIFFOpen(path.c_str(), "r+");
        ASSERT_NE(again, nullptr);
        // Registers tag 65000 as one custom LONG for this handle only, so TIFFSetField accepts it.
        // A later reader without this registration treats it as unknown.
        static const TIFFFieldInfo info[] = {
            {65000, 1, 1, TIFF_LONG, FIELD_CUSTOM, 1, 0, const_cast<char*>("Private")}};
        TIFFMergeFieldInfo(again, info, 1);
        TIFFSetField(again, 65000, 42u);
        // Writes the directory with the extra tag back into the file opened for update.
        TIFFRewriteDirectory(again);
        TIFFClose(again);
    }
}

// A 64 x 64 LZW file whose fourth strip (rows 24 to 31) is garbage.
void MakeSpoiltLzw(const std::string& path) {
    TiffFixture t;
    t.width = 64;
    t.height = 64;
    // 64 rows at 8 rows per strip make 8 LZW strips. Strip index 3 covers rows 24 to 31, and
    // strips 0 to 2 stay intact.
    t.rowsPerStrip = 8;
    t.compression = COMPRESSION_LZW;
    MakeTiff(path, t);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // The strip's offset and byte count come from libtiff, so only the compressed bytes of strip 3
    // are overwritten, not the header or directory.
    std::uint64_t offset = TIFFGetStrileOffset(tif, 3), count = TIFFGetStrileByteCount(tif, 3);
    TIFFClose(tif);
    auto all = testutil::ReadFile(path);
    // Filling a strip with 0xFF gives LZW codes the decoder cannot have in its table, which the
    // damaged-file test expects in its message.
    std::fill(all.begin() + long(offset), all.begin() + long(offset + count), 0xFF);
    testutil::WriteFile(path, all);
}

struct Tags {
    // Every field starts at 0, so a tag missing from the file, or a file that fails to open, reads
    // as 0 or an empty red table.
    std::uint16_t compression = 0, photometric = 0, bits = 0, samples = 0;
    std::uint32_t rowsPerStrip = 0;
    std::vector<std::uint16_t> red;
    float xResolution = 0, yResolution = 0;
    std::uint16_t resolutionUnit = 0;
};

Tags TagsOf(const std::string& path) {
    Tags t;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return t;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &t.yResolution);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &t.resolutionUnit);
    std::uint16_t *r, *g, *b;
    // Only the red channel of a colour map is kept, with 1 << bits entries, enough to check one
    // entry against the table that was saved.
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b))
        t.red.assign(r, r + (1 << t.bits));
    TIFFClose(tif);
    return t;
}

class TiffTest : public FormatTest {
  protected:
    std::string Make(const std::string& name, const TiffFixture& t) {
        // Every call with the same name overwrites the same file in the test directory.
        std::string path = dir.File(name);
        MakeTiff(path, t);
        return path;
    }
    // A palette or true-colour picture whose pixels come from `value`.
    void Fill(DIBImage& image, int width, int height, std::vector<RgbQuad> table,
              const std::function<int(int, int)>& value) {
        // An empty table selects true colour; otherwise the picture is created with the table's
        // colours.
        bool trueColor = table.empty();
        ASSERT_TRUE(image.Create(width, height, trueColor, trueColor ? nullptr : table.data(),
                                 int(table.size()), 0));
        // RowPtr is used only between Lock and Unlock.
        image.Lock();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (trueColor) {
                    // Three bytes per pixel get value, three times value and 255 minus value, each
                    // truncated to 8 bits, so the channels differ.
                    std::uint8_t* p = image.RowPtr(y) + 3 * x;
                    p[0] = std::uint8_t(value(x, y));
                    p[1] = std::uint8_t(value(x, y) * 3);
                    p[2] = std::uint8_t(255 - value(x, y));
                } else {
                    // In palette pictures the value is the colour index, so `value` must stay
                    // below the table size.
                    image.RowPtr(y)[x] = std::uint8_t(value(x, y));
                }
            }
        image.Unlock();
    }
};

struct LayoutCase {
    const char* name;
    TiffFixture fixture;
};

// Starts from the default fixture (13 x 9, 8-bit black-is-zero, uncompressed strips), so each case
// lists only what it changes.
TiffFixture With(std::function<void(TiffFixture&)> change) {
    TiffFixture t;
    change(t);
    return t;
}

// Each case must load with the right file type and colour mode and the same pixels as
// ExpectedPixels. Palette and gray files must have a table of 1 << bits entries, capped at 256, so
// 16-bit gray also gets 256.
TEST_F(TiffTest, ReadsEveryLayout) {
    const LayoutCase cases[] = {
        {"palette 8 bits LZW", With([](TiffFixture& t) {
             t.photometric = PHOTOMETRIC_PALETTE;
             t.compression = COMPRESSION_LZW;
         })},
        {"palette 4 bits", With([](TiffFixture& t) {
             t.photometric = PHOTOMETRIC_PALETTE;
             t.bits = 4;
         })},
        {"palette 1 bit PackBits", With([](TiffFixture& t) {
             t.photometric = PHOTOMETRIC_PALETTE;
             t.bits = 1;
             t.compression = COMPRESSION_PACKBITS;
         })},
        {"black is zero 1 bit", With([](TiffFixture& t) { t.bits = 1; })},
        {"black is zero 4 bits", With([](TiffFixture& t) { t.bits = 4; })},
        {"black is zero 8 bits deflate",
         With([](TiffFixture& t) { t.compression = COMPRESSION_ADOBE_DEFLATE; })},
        {"white is zero 1 bit", With([](TiffFixture& t) {
             t.bits = 1;
             t.photometric = PHOTOMETRIC_MINISWHITE;
         })},
        {"white is zero 4 bits", With([](TiffFixture& t) {
             t.bits = 4;
             t.photometric = PHOTOMETRIC_MINISWHITE;
         })},
        {"RGB contiguous", With([](TiffFixture& t) {
             t.samples = 3;
             t.photometric = PHOTOMETRIC_RGB;
         })},
        {"RGB separate planes LZW", With([](TiffFixture& t) {
             t.samples = 3;
             t.photometric = PHOTOMETRIC_RGB;
             t.planar = PLANARCONFIG_SEPARATE;
             t.compression = COMPRESSION_LZW;
             t.rowsPerStrip = 4;
         })},
        {"RGBA drops the fourth sample", With([](TiffFixture& t) {
             t.samples = 4;
             t.photometric = PHOTOMETRIC_RGB;
         })},
        {"RGB in tiles past the edges", With([](TiffFixture& t) {
             t.samples = 3;
             t.photometric = PHOTOMETRIC_RGB;
             t.width = 40;
             t.height = 35;
             t.tileWidth = t.tileLength = 16;
         })},
        {"RGBA tiles in separate planes", With([](TiffFixture& t) {
             // 17 x 33 in 16 x 16 tiles is 2 x 3 tiles per plane. With 4 planes that makes 24
             // tiles, most of them mostly padding.
             t.samples = 4;
             t.photometric = PHOTOMETRIC_RGB;
             t.planar = PLANARCONFIG_SEPARATE;
             t.width = 17;
             t.height = 33;
             t.tileWidth = t.tileLength = 16;
             t.compression = COMPRESSION_LZW;
         })},
        {"black is zero 2 bits", With([](TiffFixture& t) { t.bits = 2; })},
        {"palette 2 bits", With([](TiffFixture& t) {
             t.photometric = PHOTOMETRIC_PALETTE;
             t.bits = 2;
         })},
        {"black is zero 16 bits LZW", With([](TiffFixture& t) {
             t.bits = 16;
             t.compression = COMPRESSION_LZW;
         })},
        {"white is zero 16 bits", With([](TiffFixture& t) {
             t.bits = 16;
             t.photometric = PHOTOMETRIC_MINISWHITE;
         })},
        {"gray with alpha", With([](TiffFixture& t) { t.samples = 2; })},
        {"gray with alpha 16 bits in separate planes", With([](TiffFixture& t) {
             t.samples = 2;
             t.bits = 16;
             t.planar = PLANARCONFIG_SEPARATE;
         })},
        {"RGB 16 bits", With([](TiffFixture& t) {
             t.samples = 3;
             t.bits = 16;
             t.photometric = PHOTOMETRIC_RGB;
         })},
        {"RGBA 16 bits separate planes deflate", With([](TiffFixture& t) {
             t.samples = 4;
             t.bits = 16;
             t.photometric = PHOTOMETRIC_RGB;
             t.planar = PLANARCONFIG_SEPARATE;
             t.compression = COMPRESSION_ADOBE_DEFLATE;
         })},
        {"RGB 16 bits in tiles", With([](TiffFixture& t) {
             t.samples = 3;
             t.bits = 16;
             t.photometric = PHOTOMETRIC_RGB;
             t.width = 20;
             t.height = 17;
             t.tileWidth = t.tileLength = 16;
         })},
        // The library warns about a tag it does not know; the picture loads.
        {"unknown tag", With([](TiffFixture& t) { t.unknownTag = true; })},
        {"4-bit palette tiles", With([](TiffFixture& t) {
             t.photometric = PHOTOMETRIC_PALETTE;
             t.bits = 4;
             t.width = 21;
             t.height = 18;
             t.tileWidth = t.tileLength = 16;
         })},
    };
    // Every case writes the same file name, so each load reads the file just made.
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Make("l.tif", c.fixture);
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, path.c_str()));
        EXPECT_EQ(image.GetFileType(), FT_TIFF);
        EXPECT_EQ(image.IsTrueColor(), c.fixture.samples >= 3);
        if (c.fixture.samples <= 2) {
            EXPECT_EQ(image.GetNumColors(), 1 << std::min(c.fixture.bits, 8));
        }
        ASSERT_EQ(image.Width(), int(c.fixture.width));
        ASSERT_EQ(image.Height(), int(c.fixture.height));
        EXPECT_EQ(RgbOf(image), ExpectedPixels(c.fixture));
    }
    // No case, including the unknown tag, may show a message box.
    EXPECT_TRUE(boxes.shown().empty());
}

// The colour map holds values 0..255 only. The loaded table must carry those values directly, as
// ExpectedColor's high bytes, not scaled down towards black.
TEST_F(TiffTest, ColourMapsOfEightBitValuesAreNotReadAsBlack) {
    TiffFixture t;
    t.photometric = PHOTOMETRIC_PALETTE;
    t.eightBitMap = true;
    std::string path = Make("m.tif", t);
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    RgbQuad table[256];
    image.CopyColorTableTo(table);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(table[i].red, MapRed(i) >> 8) << i;
        EXPECT_EQ(table[i].green, MapGreen(i) >> 8) << i;
        EXPECT_EQ(table[i].blue, MapBlue(i) >> 8) << i;
    }
}

// Index 0 must be white and index 15 black, in steps of 17: entry i is 255 - 17 * i.
TEST_F(TiffTest, WhiteIsZeroFourBitsGetsTheDescendingTable) {
    TiffFixture t;
    t.bits = 4;
    t.photometric = PHOTOMETRIC_MINISWHITE;
    std::string path = Make("w.tif", t);
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    RgbQuad table[256];
    image.CopyColorTableTo(table);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(table[i].red, 255 - 17 * i) << i;
}

struct DamagedCase {
    const char* name;
    std::function<void(const std::string&)> make;
    // A leading '~' switches from an exact comparison to a substring search in the single message
    // shown.
    std::string message; // exact, or a part of the library's text after '~'
    // Whether the image keeps a picture block after the failed read.
    bool keepsPicture;
};

TEST_F(TiffTest, DamagedAndUnsupportedFilesGetTheirMessage) {
    auto fixture = [this](std::function<void(TiffFixture&)> change) {
        return [change](const std::string& path) { MakeTiff(path, With(change)); };
    };
    auto bytes = [](std::vector<std::uint8_t> b) {
        return [b](const std::string& path) { testutil::WriteFile(path, b); };
    };
    const DamagedCase cases[] = {
        {"6 bits per sample", fixture([](TiffFixture& t) { t.bits = 6; }),
         "TIFF: Only 1/4/8/24 bits/pixel of color information are supported", false},
        {"three samples of 4 bits", fixture([](TiffFixture& t) {
             t.samples = 3;
             t.bits = 4;
             t.photometric = PHOTOMETRIC_RGB;
         }),
         "TIFF: Samples per pixel must be 8 when multiple samples are present", false},
        {"two samples of 4 bits", fixture([](TiffFixture& t) {
             t.samples = 2;
             t.bits = 4;
         }),
         "TIFF: Samples per pixel = 2 is not supported", false},
        {"header only", bytes({'I', 'I', 42, 0, 8, 0, 0, 0}), "~directory", false},
        {"not a TIFF", bytes({'X', 'X', 42, 0, 8, 0, 0, 0}), "~magic", false},
        {"spoilt strip", MakeSpoiltLzw, "~code not yet in table", true},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first makes the count of exactly one message per case hold.
        platform::Console().boxes.clear();
        std::string path = dir.File("d.tif");
        c.make(path);
        DIBImage& image = CurrentImage();
        // ReadTiff is called directly, not through LoadImageFile, so the image is prepared here:
        // cleared, named, typed, and given io state 1 for the call and 0 after it.
        image.Clear();
        image.fileName = path.c_str();
        image.SetFileType(FT_TIFF);
        image.SetIoState(1);
        // Every damaged or unsupported case must return 0, even when rows were kept.
        EXPECT_EQ(ReadTiff(image), 0);
        image.SetIoState(0);
        ASSERT_EQ(boxes.texts().size(), 1u);
        if (c.message[0] == '~')
            EXPECT_NE(boxes.texts()[0].find(c.message.substr(1)), std::string::npos)
                << boxes.texts()[0];
        else
            EXPECT_EQ(boxes.texts()[0], c.message);
        EXPECT_EQ(bool(image.Block()), c.keepsPicture);
        EXPECT_FALSE(image.IsLocked());
        if (c.keepsPicture) {
            // The strips before the cut are there.
            TiffFixture t;
            t.width = 64;
            t.height = 64;
            t.rowsPerStrip = 8;
            Pixels want = ExpectedPixels(t);
            Pixels got = RgbOf(image);
            // 3 * 64 * 24 bytes are rows 0 to 23, the three strips before the overwritten one.
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + 3 * 64 * 24, want.begin()));
        }
    }
}

TEST_F(TiffTest, RefusesHugeClaimsInATinyFile) {
    // RGB, LZW, one row of data in a file of a few hundred bytes.
    struct Claim {
        std::uint32_t side;
        const char* message;
    };
    // The first claim implies 20000 * 20000 * 3 = 1.2 billion bytes and must be refused as too
    // short for the file. The second implies 4.8 billion and must be refused as too large to
    // allocate.
    const Claim claims[] = {
        {20000, "TIFF: The file is too short for the picture it describes"},
        {40000, "Not enough memory !"}, // past the largest picture block
    };
    for (const Claim& c : claims) {
        SCOPED_TRACE(c.side);
        platform::Console().boxes.clear();
        std::string path = dir.File("huge.tif");
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.side);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.side);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // The whole image is declared as one strip, but only row 0 is written. LZW of a zero row
        // keeps the file a few hundred bytes long.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.side);
        std::vector<std::uint8_t> row(std::size_t(c.side) * 3, 0);
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), 0, 0), 1);
        TIFFClose(tif);
        DIBImage& image = CurrentImage();
        EXPECT_FALSE(LoadImageFile(image, path.c_str()));
        // Exactly one message, the one for that size, and no picture block left behind.
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.message});
        EXPECT_FALSE(bool(image.Block()));
    }
}

TEST_F(TiffTest, ProbeReadsTheSizeInBothByteOrders) {
    DIBImage image;
    // Big-endian, width as SHORT, height as LONG above 32767.
    testutil::Bytes mm;
    // Big-endian magic 42, first directory at offset 8, holding 2 entries.
    mm.str("MM").u8(0).u8(42).u8(0).u8(0).u8(0).u8(8).u8(0).u8(2);
    // Tag 256 (width) as SHORT with count 1; its value sits in the first two bytes of the field,
    // 0x012C = 300.
    mm.u8(1).u8(0).u8(0).u8(3).u8(0).u8(0).u8(0).u8(1).u8(0x01).u8(0x2C).u8(0).u8(0); // 256 = 300
    mm.u8(1).u8(1).u8(0).u8(4).u8(0).u8(0).u8(0).u8(1).u8(0).u8(1).u8(0).u8(0);       // 257 = 65536
    std::string path = dir.File("mm.tif");
    testutil::WriteFile(path, mm.data);
    image.fileName = path.c_str();
    EXPECT_EQ(ProbeTiff(image), FT_TIFF);
    EXPECT_EQ(image.probedWidth, 300);
    EXPECT_EQ(image.probedHeight, 10);

    // A file written by libtiff itself, to check the little-endian path on real output.
    TiffFixture t;
    t.compression = COMPRESSION_LZW;
    std::string ii = Make("ii.tif", t);
    image.fileName = ii.c_str();
    EXPECT_EQ(ProbeTiff(image), FT_TIFF); // never the compressed code
    EXPECT_EQ(image.probedWidth, 13);
    EXPECT_EQ(image.probedHeight, 9);

    testutil::Bytes noHeight;
    // A directory with only a width entry; the probe must report 0, as it must for a header with
    // no directory offset.
    noHeight.str("II").u16(42).u32(8).u16(1).u16(256).u16(3).u32(1).u32(5);
    for (const auto& bytes : {noHeight.data, std::vector<std::uint8_t>{'I', 'I', 42, 0}}) {
        testutil::WriteFile(path, bytes);
        image.fileName = path.c_str();
        EXPECT_EQ(ProbeTiff(image), 0);
    }
    // A file that does not exist gives FT_CANNOT_OPEN, not 0.
    std::string missing = dir.File("none.tif");
    image.fileName = missing.c_str();
    EXPECT_EQ(ProbeTiff(image), FT_CANNOT_OPEN);
}

struct WriteCase {
    const char* name;
    // Each case lists the tags the writer is expected to choose for that picture.
    std::vector<RgbQuad> table; // empty: true colour
    int fileType;
    int compression, photometric, bits;
};

TEST_F(TiffTest, WritesTheTagsByPictureAndLoadsBackTheSamePixels) {
    std::vector<RgbQuad> redBlue = {{0, 0, 255, 0}, {255, 0, 0, 0}};
    std::vector<RgbQuad> blackWhite = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    std::vector<RgbQuad> whiteBlack = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    std::vector<RgbQuad> sixteen, ramp, many;
    for (int i = 0; i < 16; ++i)
        sixteen.push_back({std::uint8_t(i * 16), std::uint8_t(i * 3), std::uint8_t(255 - i), 0});
    for (int i = 0; i < 256; ++i)
        ramp.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
    for (int i = 0; i < 17; ++i)
        many.push_back({std::uint8_t(i * 9), std::uint8_t(i * 9), std::uint8_t(i * 9), 0});
    // FT_TIFF_COMPRESSED must give LZW and FT_TIFF none. A two-entry table in black-then-white
    // order becomes 1-bit black-is-zero, while white-then-black stays a palette. A 256-step gray
    // ramp becomes 8-bit gray, and 17 grays become an 8-bit palette. The cases run in order on the
    // same CurrentImage.
    const WriteCase cases[] = {
        {"true colour", {}, FT_TIFF, COMPRESSION_NONE, PHOTOMETRIC_RGB, 8},
        {"true colour LZW", {}, FT_TIFF_COMPRESSED, COMPRESSION_LZW, PHOTOMETRIC_RGB, 8},
        {"red and blue", redBlue, FT_TIFF_COMPRESSED, COMPRESSION_LZW, PHOTOMETRIC_PALETTE, 1},
        {"black and white after red and blue", blackWhite, FT_TIFF, COMPRESSION_NONE,
         PHOTOMETRIC_MINISBLACK, 1},
        {"white and black keeps its order", whiteBlack, FT_TIFF, COMPRESSION_NONE,
         PHOTOMETRIC_PALETTE, 1},
        {"sixteen colours", sixteen, FT_TIFF, COMPRESSION_NONE, PHOTOMETRIC_PALETTE, 4},
        {"gray ramp", ramp, FT_TIFF_COMPRESSED, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 8},
        {"seventeen grays, not a ramp", many, FT_TIFF, COMPRESSION_NONE, PHOTOMETRIC_PALETTE, 8},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        DIBImage& image = CurrentImage();
        // True colour uses the full 0..255 range. Palette pictures keep indices below the table
        // size, for example (x * 5 + y * 3) % 2 for two colours.
        const int colors = c.table.empty() ? 256 : int(c.table.size());
        Fill(image, 23, 7, c.table, [&](int x, int y) { return (x * 5 + y * 3) % colors; });
        Pixels before = RgbOf(image);
        image.SetFileType(c.fileType);
        std::string path = dir.File("w.tif");
        ASSERT_TRUE(SaveImageFile(image, path.c_str()));
        Tags tags = TagsOf(path);
        EXPECT_EQ(tags.compression, c.compression);
        EXPECT_EQ(tags.photometric, c.photometric);
        EXPECT_EQ(tags.bits, c.bits);
        EXPECT_EQ(tags.samples, c.table.empty() ? 3 : 1);
        // Every written file is expected to hold one row per strip.
        EXPECT_EQ(tags.rowsPerStrip, 1u);
        // The baseline's resolution tags are there.
        EXPECT_EQ(tags.xResolution, 72.0f);
        EXPECT_EQ(tags.yResolution, 72.0f);
        EXPECT_EQ(tags.resolutionUnit, RESUNIT_INCH);
        if (c.photometric == PHOTOMETRIC_PALETTE) {
            // 8-bit map values are stored as 16-bit by multiplying by 257, so 255 becomes 65535
            // and 0 stays 0.
            EXPECT_EQ(tags.red.at(1), c.table[1].red * 257);
        }
        ASSERT_TRUE(LoadImageFile(image, path.c_str()));
        // Saving and reloading must give back exactly the pixels of the filled picture.
        EXPECT_EQ(RgbOf(image), before);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(TiffTest, PreviewIsSilentAndShrinks) {
    TiffFixture t;
    t.width = 40;
    t.height = 20;
    t.samples = 3;
    t.photometric = PHOTOMETRIC_RGB;
    std::string path = Make("p.tif", t);
    DIBImage image;
    image.fileName = path.c_str();
    // A 40 x 20 picture fitted into 10 x 10 keeps its shape at 10 x 5. Return 0 is a full preview.
    EXPECT_EQ(ReadTiffPreview(image, 10, 10), 0);
    EXPECT_EQ(image.Width(), 10);
    EXPECT_EQ(image.Height(), 5);

    TiffFixture bad;
    bad.bits = 6;
    std::string unsupported = Make("u.tif", bad);
    image.Clear();
    image.fileName = unsupported.c_str();
    // Unsupported depth and non-TIFF input return 2, while a file damaged part-way returns 1 with
    // the rows before the damage. All of them stay silent.
    EXPECT_EQ(ReadTiffPreview(image, 10, 10), 2);
    std::string spoilt = dir.File("s.tif");
    MakeSpoiltLzw(spoilt);
    image.Clear();
    image.fileName = spoilt.c_str();
    EXPECT_EQ(ReadTiffPreview(image, 10, 10), 1); // the rows before the damage
    EXPECT_EQ(image.Width(), 10);
    std::string other = dir.File("o.bin");
    testutil::WriteFile(other, {'P', '6', ' ', '1'});
    image.fileName = other.c_str();
    EXPECT_EQ(ReadTiffPreview(image, 10, 10), 2);
    EXPECT_TRUE(boxes.shown().empty());
}

// A cancel arrives as command 600 through the queue while rows go by.
class TiffCancelTest : public TiffTest {
  protected:
    // The cancel is posted when progress reaches 50 percent.
    void PostCancelAtHalf() {
        testutil::PostCancelFromPercent(50);
    }
};

TEST_F(TiffCancelTest, CancelledLoadKeepsTheRowsReadAndCancelledSaveKeepsTheOldFile) {
    // Both strip and tile reading must honour the cancel; 640 rows give progress enough steps to
    // reach the halfway mark.
    for (bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiles" : "strips");
        TiffFixture t;
        t.width = 64;
        t.height = 640;
        if (tiled)
            t.tileWidth = t.tileLength = 16;
        std::string path = Make("big.tif", t);
        PostCancelAtHalf();
        ResetProgress();
        platform::Console().boxes.clear();
        DIBImage& image = CurrentImage();
        // The confirmation question is answered Yes, so the cancel goes through.
        boxes.Answer(platform::AnswerYes);
        EXPECT_FALSE(LoadImageFile(image, path.c_str()));
        // The rows read before the cancel stay.
        ASSERT_TRUE(bool(image.Block()));
        // The picture keeps its full height after a cancel, with only the rows read before it
        // filled in.
        ASSERT_EQ(image.Height(), 640);
        const Pixels expected = ExpectedPixels(t), got = RgbOf(image);
        // Checks the first 16 rows, one tile row, which are read well before the halfway point.
        const std::size_t top = std::size_t(t.width) * 3 * 16;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + std::ptrdiff_t(top), expected.begin()));
        EXPECT_FALSE(image.IsLocked());
        EXPECT_EQ(image.GetIoState(), 0);
        // The only message is the cancel confirmation, not an error.
        EXPECT_EQ(boxes.texts(),
                  std::vector<std::string>{"Are you sure you want to Cancel the operation?"});
    }

    platform::Console().onTitle = nullptr;
    DIBImage& image = CurrentImage();
    Fill(image, 64, 640, {}, [](int x, int y) { return x + y; });
    image.SetFileType(FT_TIFF_COMPRESSED);
    std::string target = dir.File("target.tif");
    // The target already holds three bytes. A cancelled save must leave them untouched and no file
    // with the .ornim-part suffix behind.
    testutil::WriteFile(target, {'o', 'l', 'd'});
    PostCancelAtHalf();
    ResetProgress();
    platform::Console().boxes.clear();
    boxes.Answer(platform::AnswerYes);
    EXPECT_FALSE(SaveImageFile(image, target.c_str()));
    EXPECT_EQ(testutil::ReadFile(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(target + ".ornim-part"));
    // The picture in memory survives the cancelled save, unlocked.
    EXPECT_TRUE(image.HasImage());
    EXPECT_FALSE(image.IsLocked());
}

TEST_F(TiffTest, WriteFailureShowsTheLibraryText) {
    DIBImage image;
    // 300 x 300 true colour is about 270000 bytes of pixels.
    Fill(image, 300, 300, {}, [](int x, int y) { return x ^ y; });
    image.fileName = "full.tif";
    // Every write to /dev/full fails with no space left, so libtiff's write error reaches
    // WriteTiff.
    image.fileHandle = std::fopen("/dev/full", "wb");
    ASSERT_NE(image.fileHandle, nullptr);
    image.SetFileType(FT_TIFF);
    EXPECT_EQ(WriteTiff(image), 0);
    // On failure the writer must close the handle and set it to null, unlock the picture, and name
    // the file in its single message.
    EXPECT_EQ(image.fileHandle, nullptr);
    EXPECT_FALSE(image.IsLocked());
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_NE(boxes.texts()[0].find("full.tif"), std::string::npos) << boxes.texts()[0];
}

TEST_F(TiffTest, QuantizesOnLoadWhenAsked) {
    TiffFixture t;
    t.samples = 3;
    t.photometric = PHOTOMETRIC_RGB;
    t.width = 32;
    t.height = 32;
    std::string path = Make("q.tif", t);
    // Asks the loader to reduce true colour to a palette of at most 16 colours while reading.
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::NColorsCreatePal, 16);
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    EXPECT_FALSE(image.IsTrueColor());
    EXPECT_LE(image.GetNumColors(), 16);
    EXPECT_TRUE(boxes.shown().empty());
}

// Files other programs write load to their pixels; ours load there.
TEST_F(TiffTest, AgreesWithImageMagickAndTheLibraryTools) {
    // ImageMagick is called by its full path.
    if (!Have("/usr/bin/convert") || !Have("tiffcp") || !Have("tiff2rgba"))
        GTEST_SKIP() << "ImageMagick or the libtiff tools are not installed";
    // Returns the shell's status, so 0 means the command succeeded; the tools' warnings are
    // discarded.
    auto run = [](const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()); };
    std::string src = dir.File("src.tif");
    // A fixed seed makes the fractal source the same on each run.
    ASSERT_EQ(
        run("/usr/bin/convert -seed 5 -size 53x37 plasma:fractal -depth 8 -compress None " + src),
        0);
    auto pixelsOf = [&](const std::string& file) {
        std::string rgb = dir.File("pixels.rgb");
        // ImageMagick's decoding, as raw 8-bit RGB with alpha dropped, is the reference for each
        // file.
        EXPECT_EQ(run("/usr/bin/convert " + file + " -alpha off -depth 8 rgb:" + rgb), 0);
        return testutil::ReadFile(rgb);
    };
    struct Maker {
        std::string command;
        // The largest difference allowed in any channel of any pixel between our load and
        // ImageMagick's.
        int tolerance;
    };
    const Maker makers[] = {
        {"tiffcp -c lzw SRC OUT", 0},
        {"tiffcp -c zip -p separate SRC OUT", 0},
        {"tiffcp -c packbits -t -w 16 -l 16 SRC OUT", 0},
        {"tiffcp -c jpeg:90 SRC OUT", 3},
        // Colour maps: the high byte here, a rounded division there.
        {"/usr/bin/convert SRC -type Palette -colors 50 -compress LZW OUT", 1},
        // Four-bit gray levels are 16 apart here, 17 there.
        {"/usr/bin/convert SRC -colorspace Gray -depth 4 OUT", 15},
        {"/usr/bin/convert SRC -monochrome -compress Group4 OUT", 0},
        {"/usr/bin/convert SRC -endian MSB -compress Zip OUT", 0},
        {"/usr/bin/convert SRC -alpha set -compress LZW OUT", 0},
        {"tiff2rgba SRC OUT", 0},
        // Wider and narrower samples, gray with alpha, BigTIFF.
        {"/usr/bin/convert SRC -depth 16 -compress LZW OUT", 1},
        {"/usr/bin/convert SRC -colorspace Gray -depth 12 OUT", 1},
        {"/usr/bin/convert SRC -colorspace Gray -depth 2 OUT", 0},
        {"/usr/bin/convert SRC -colorspace Gray -alpha set -depth 16 OUT", 1},
        {"tiffcp -8 -c lzw SRC OUT", 0},
        // Through the library's colour conversion.
        {"/usr/bin/convert SRC -colorspace CMYK -compress LZW OUT", 1},
    };
    for (const Maker& m : makers) {
        SCOPED_TRACE(m.command);
        std::string out = dir.File("out.tif");
        std::string cmd = m.command;
        // Only the first SRC and the first OUT are replaced; each command holds one of each.
        cmd.replace(cmd.find("SRC"), 3, src);
        cmd.replace(cmd.find("OUT"), 3, out);
        ASSERT_EQ(run(cmd), 0);
        Pixels expected = pixelsOf(out);
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, out.c_str()))
            << (boxes.texts().empty() ? "" : boxes.texts()[0]);
        Pixels ours = RgbOf(image);
        ASSERT_EQ(ours.size(), expected.size());
        int worst = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(ours[i] - expected[i]));
        EXPECT_LE(worst, m.tolerance);
    }

    // What we write: tiffinfo accepts it, tiff2rgba and ImageMagick read our pixels.
    DIBImage& image = CurrentImage();
    // Each pass reloads the source before the palette case replaces it with a 12-colour 29 x 11
    // picture, so the true-colour cases save the plasma pixels.
    for (int type : {FT_TIFF, FT_TIFF_COMPRESSED})
        for (bool palette : {false, true}) {
            SCOPED_TRACE(std::to_string(type) + (palette ? " palette" : " true colour"));
            ASSERT_TRUE(LoadImageFile(image, src.c_str()));
            if (palette) {
                std::vector<RgbQuad> table;
                for (int i = 0; i < 12; ++i)
                    table.push_back(
                        {std::uint8_t(i * 20), std::uint8_t(200 - i * 9), std::uint8_t(i * i), 0});
                Fill(image, 29, 11, table, [](int x, int y) { return (x + 2 * y) % 12; });
            }
            Pixels ours = RgbOf(image);
            image.SetFileType(type);
            std::string saved = dir.File("ours.tif");
            ASSERT_TRUE(SaveImageFile(image, saved.c_str()));
            // tiffinfo -D reads every strip, so a nonzero status means our file holds data the
            // library cannot decode.
            EXPECT_EQ(run("tiffinfo -D " + saved + " > /dev/null"), 0);
            EXPECT_EQ(pixelsOf(saved), ours);
            std::string rgba = dir.File("rgba.tif");
            ASSERT_EQ(run("tiff2rgba " + saved + " " + rgba), 0);
            // Our pixels must come back exactly both through ImageMagick and through the library's
            // RGBA conversion.
            EXPECT_EQ(pixelsOf(rgba), ours);
        }
    EXPECT_TRUE(boxes.shown().empty());
}

// One-strip LZW files whose strip is larger than the piece read at a time
// decode to the same pixels as ImageMagick's (noise: LZW makes it larger).
TEST_F(TiffTest, LargeLzwStripsDecodeInPieces) {
    if (!Have("/usr/bin/convert") || !Have("tiffcp"))
        GTEST_SKIP() << "ImageMagick or the libtiff tools are not installed";
    auto run = [](const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()); };
    const std::string src = dir.File("noise.tif");
    // 1600 x 1200 RGB noise is 5,760,000 raw bytes; random data does not compress, so the LZW
    // strips grow rather than shrink.
    ASSERT_EQ(run("/usr/bin/convert -seed 7 -size 1600x1200 xc:gray +noise Random -type TrueColor "
                  "-depth 8 -compress None " + src),
              0);
    const std::string rgb = dir.File("pixels.rgb");
    ASSERT_EQ(run("/usr/bin/convert " + src + " -depth 8 rgb:" + rgb), 0);
    const Pixels expected = testutil::ReadFile(rgb);
    // lzw:2 adds the horizontal predictor, and -p separate stores one strip for each of the three
    // planes.
    for (const char* options : {"-c lzw", "-c lzw:2", "-c lzw:2 -p separate", "-c lzw -p separate"}) {
        SCOPED_TRACE(options);
        const std::string out = dir.File("one-strip.tif");
        // 2000 rows per strip exceeds the 1200 rows, so each plane is a single strip.
        ASSERT_EQ(run(std::string("tiffcp -r 2000 ") + options + " " + src + " " + out), 0);
        // Every strip (one a plane) is larger than the piece.
        EXPECT_GT(std::filesystem::file_size(out) / (std::strstr(options, "separate") ? 3 : 1),
                  std::uintmax_t(2) << 20);
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, out.c_str()))
            << (boxes.texts().empty() ? "" : boxes.texts()[0]);
        // Compared with == inside EXPECT_TRUE, so a mismatch reports a boolean instead of printing
        // millions of bytes.
        EXPECT_TRUE(RgbOf(image) == expected);

        // Codes of all ones are never valid: the load ends with a message.
        std::vector<std::uint8_t> bytes = testutil::ReadFile(out);
        // 64 bytes of 0xFF are placed in the middle of the file, inside the strip data of such a
        // large file.
        std::fill_n(bytes.begin() + std::ptrdiff_t(bytes.size() / 2), 64, 0xFF);
        const std::string broken = Write("broken.tif", bytes);
        const std::size_t shown = boxes.shown().size();
        EXPECT_FALSE(LoadImageFile(image, broken.c_str()));
        // A failed load of the broken file must add exactly one shown message.
        EXPECT_EQ(boxes.shown().size(), shown + 1);
    }
}

} // namespace

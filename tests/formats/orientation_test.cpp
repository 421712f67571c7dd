// Pictures turned upright on load by a JPEG's EXIF orientation or a TIFF's
// Orientation tag, checked against ImageMagick's -auto-orient.
#include "format_test.h"
#include "formats/exif.h"
#include "formats/formats.h"

#include <cstdint>
#include <string>
#include <vector>

using testutil::FormatTest;
using testutil::Picture;

namespace {

// Runs the command through the shell with its error output discarded, and is true only when the
// command's exit status is 0.
bool Tool(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// All three programs must be present; each test that shells out calls this first and skips, rather
// than fails, when any one is missing.
bool HaveTools() {
    return Tool("cjpeg -version < /dev/null > /dev/null") && Tool("command -v tiffset > /dev/null") && Tool("/usr/bin/convert -version > /dev/null");
}

// An APP1 payload: signature, TIFF header and IFD0, with every field that
// the damaged cases spoil.
struct Exif {
    // True writes the block as II with the low byte first; false writes it as MM with the high
    // byte first.
    bool little = false;
    std::uint16_t magic = 42;
    // Offset of IFD0, counted from the byte-order mark rather than from the start of the payload;
    // 8 puts the directory right after the 8-byte TIFF header.
    std::uint32_t ifd = 8;
    // Number of directory entries the block claims; 2 covers both entries written below, while 1
    // makes the orientation entry lie past the directory's end.
    std::uint16_t count = 2;
    // Field type of the orientation entry: 3 is SHORT, and the damaged cases use 4 (LONG).
    std::uint16_t type = 3;
    std::uint32_t n = 1;
    std::uint16_t value = 1;
    // SIZE_MAX means no cut, since no block ever reaches that size.
    std::size_t cut = SIZE_MAX; // keep only this many bytes
    bool signature = true;
    // When set, only its first two characters are written, in place of the II or MM that `little`
    // would choose.
    const char* order = nullptr; // the byte-order mark, when not II or MM

    // A sound block is 44 bytes: 6 of signature, 8 of header (mark, magic, offset), 2 of entry
    // count, two 12-byte entries and 4 for the next-directory offset. The fields are always
    // written in this order, whatever values they hold.
    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> b;
        if (signature)
            b = {'E', 'x', 'i', 'f', 0, 0};
        else
            b = {'E', 'x', 'i', 'x', 0, 0};
        // Appends a 16-bit value in the byte order chosen by `little`.
        auto u16 = [&](std::uint16_t v) {
            if (little)
                b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
            else
                b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        };
        // Built from two 16-bit halves: in MM the high half comes first, so 8 becomes 00 00 00 08;
        // in II the low half comes first, so it becomes 08 00 00 00.
        auto u32 = [&](std::uint32_t v) {
            if (little) {
                u16(std::uint16_t(v));
                u16(std::uint16_t(v >> 16));
            } else {
                u16(std::uint16_t(v >> 16));
                u16(std::uint16_t(v));
            }
        };
        b.push_back(order ? std::uint8_t(order[0]) : little ? 'I' : 'M');
        b.push_back(order ? std::uint8_t(order[1]) : little ? 'I' : 'M');
        u16(magic);
        u32(ifd);
        u16(count);
        // Another tag first (ImageWidth), then the orientation.
        u16(0x0100);
        // A SHORT value fills only the first two bytes of the entry's four-byte value field, so
        // the 0 that follows pads it.
        u16(3);
        u32(1);
        u16(64);
        u16(0);
        u16(0x0112);
        // The orientation entry's type, count and value come from the fields, so each damaged case
        // can spoil just one of them.
        u16(type);
        u32(n);
        u16(value);
        u16(0);
        u32(0); // no next directory
        // The cut is applied after the whole block is built, so a damaged block is always a prefix
        // of a sound one.
        if (cut < b.size())
            b.resize(cut);
        return b;
    }
};

struct Damaged {
    const char* what;
    Exif exif;
};

// Each case is a sound block saying 6, a quarter turn, with exactly one field spoiled, so a reader
// that ignored the damage would report 6 or turn the picture instead of giving 1.
std::vector<Damaged> DamagedCases() {
    std::vector<Damaged> cases;
    auto add = [&](const char* what, auto change) {
        Exif e;
        e.value = 6; // what the block would say if it were sound
        change(e);
        cases.push_back({what, e});
    };
    add("no signature", [](Exif& e) { e.signature = false; });
    // Ten bytes keep the signature, the byte-order mark and the magic, but none of the directory
    // offset.
    add("cut in the header", [](Exif& e) { e.cut = 10; });
    add("unknown byte order", [](Exif& e) { e.order = "IM"; });
    add("wrong magic", [](Exif& e) { e.magic = 43; });
    add("directory past the block", [](Exif& e) { e.ifd = 0x1000; });
    // The offset is near the top of the 32-bit range, so adding anything to it in 32-bit
    // arithmetic wraps back to a small value.
    add("directory offset that wraps", [](Exif& e) { e.ifd = 0xFFFFFFFEu; });
    // Offset 2 points back into the 8-byte header, at the magic.
    add("directory inside the header", [](Exif& e) { e.ifd = 2; });
    // 65535 entries of 12 bytes each are claimed, but the cut at 28 bytes keeps only the
    // ImageWidth entry.
    add("entry count past the block", [](Exif& e) { e.count = 0xFFFF; e.cut = 6 + 8 + 2 + 12; });
    // 37 bytes leave the orientation entry's tag, type and count, and just one byte of its value.
    add("cut inside the entry", [](Exif& e) { e.cut = 6 + 8 + 2 + 12 + 9; });
    add("type LONG", [](Exif& e) { e.type = 4; });
    add("two values", [](Exif& e) { e.n = 2; });
    // 0 and 9 fall just outside the values 1 to 8 that the sound cases use.
    add("value 0", [](Exif& e) { e.value = 0; });
    add("value 9", [](Exif& e) { e.value = 9; });
    add("value 0xFFFF", [](Exif& e) { e.value = 0xFFFF; });
    return cases;
}

// A JPEG with the payload as an APP1 segment right after the start marker.
std::vector<std::uint8_t> WithApp1(std::vector<std::uint8_t> jpeg,
                                   const std::vector<std::uint8_t>& payload) {
    // The JPEG segment length counts its own two bytes and the payload, not the marker, so a sound
    // 44-byte block gives 46, written high byte first.
    const std::size_t length = payload.size() + 2;
    std::vector<std::uint8_t> segment = {0xFF, 0xE1, std::uint8_t(length >> 8),
                                         std::uint8_t(length)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    // Offset 2 is just after the start-of-image marker, so `jpeg` must begin with that marker.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// Every pixel its own colour, so that any wrong turn shows.
Picture Distinct(int w, int h) {
    // Red grows with the column and green with the row, so for the 5 x 3 picture used below every
    // pixel is unlike every other. For example, pixel (1,2) is red 50, green 140 and blue (7 + 26)
    // x 9 % 256 = 41.
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = {40 * x + 10, 60 * y + 20, (x * 7 + y * 13) * 9 % 256};
    return p;
}

// Solid 8 x 8 blocks, which a JPEG keeps exactly enough to tell apart.
Picture Blocks(int bw, int bh) {
    Picture p(bw * 8, bh * 8);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Blocks are numbered row by row; in Blocks(4, 2), block (1,1) has i = 5, which gives
            // red 200, green 255 - 150 = 105 and blue 230.
            int i = (y / 8) * bw + x / 8;
            p.at(x, y) = {i * 40 % 256, 255 - i * 30 % 256, i % 2 ? 230 : 30};
        }
    return p;
}

// Whether every channel differs by at most `tolerance`.
::testing::AssertionResult Near(const Picture& want, const Picture& got, int tolerance) {
    // A size mismatch is reported before any pixel is compared, and the pixel scan stops at the
    // first difference.
    if (want.width != got.width || want.height != got.height)
        return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height
                                             << ", want " << want.width << "x" << want.height;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const auto& a = want.at(x, y);
            const auto& b = got.at(x, y);
            if (std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance ||
                std::abs(a.b - b.b) > tolerance)
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << b << ", want " << a;
        }
    return ::testing::AssertionSuccess();
}

// Every test starts with turning on; TearDown sets it on again, so a test that stops between
// turning it off and back on does not leave it off.
class OrientationTest : public FormatTest {
protected:
    void SetUp() override {
        FormatTest::SetUp();
        SetOption(Opt::AutoOrient, 1);
    }
    void TearDown() override { SetOption(Opt::AutoOrient, 1); }

    // Gives a default Picture when LoadPreviewImage returns 2, so the size checks that follow fail
    // instead of reading an empty image.
    Picture Preview(const std::string& path) {
        DIBImage image;
        if (LoadPreviewImage(image, path.c_str(), 100, 100) == 2)
            return {};
        return testutil::ColoursOf(image);
    }

    // A 32 x 16 JPEG of colour blocks without EXIF (cjpeg, no subsampling),
    // and the picture it loads as.
    void PlainJpeg(std::vector<std::uint8_t>& jpeg, Picture& stored) {
        const std::string ppm = dir.File("in.ppm");
        // Blocks(4, 2) is 32 x 16 pixels.
        testutil::WritePnm(ppm, Blocks(4, 2));
        const std::string plain = dir.File("plain.jpg");
        ASSERT_TRUE(Tool("cjpeg -quality 100 -sample 1x1 -outfile " + plain + " " + ppm));
        jpeg = testutil::ReadFile(plain);
        // `stored` is the picture as this program decodes it, compression loss included, so later
        // unturned loads can be compared with it exactly.
        stored = Load(plain);
        // A fatal assertion here returns only from this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(stored.width, 32);
    }
};

} // namespace

TEST(ExifOrientation, ReadsTheTagInBothByteOrders) {
    for (bool little : {false, true})
        for (std::uint16_t v = 1; v <= 8; ++v) {
            Exif e;
            e.little = little;
            e.value = v;
            auto b = e.Bytes();
            EXPECT_EQ(ExifOrientation(b.data(), b.size()), v) << little;
        }
    // With the count at 1 the orientation entry is still in the bytes but beyond the directory, so
    // the result must be 1.
    Exif none;
    none.count = 1; // the directory ends before the orientation
    auto b = none.Bytes();
    EXPECT_EQ(ExifOrientation(b.data(), b.size()), 1);
    EXPECT_EQ(ExifOrientation(nullptr, 0), 1);
}

TEST(ExifOrientation, DamagedBlocksGiveOne) {
    for (const Damaged& c : DamagedCases()) {
        auto b = c.exif.Bytes();
        EXPECT_EQ(ExifOrientation(b.data(), b.size()), 1) << c.what;
    }
}

// For each value 1 to 8, in RGB and in CMYK, ImageMagick writes an uncompressed TIFF, libtiff's
// tiffset puts the value in tag 274 (Orientation), and ImageMagick's own -auto-orient result is
// the reference for both the full load and the preview.
TEST_F(OrientationTest, TiffTagTurnsThePictureLikeImageMagick) {
    if (!HaveTools())
        GTEST_SKIP() << "ImageMagick or the libtiff tools are not installed";
    const Picture stored = Distinct(5, 3);
    const std::string ppm = dir.File("in.ppm");
    testutil::WritePnm(ppm, stored);
    // RGB rows are read directly; CMYK ones go through the library's
    // conversion, which must not turn them on its own.
    for (const char* colours : {"-type TrueColor", "-colorspace CMYK"})
        for (int v = 1; v <= 8; ++v) {
            SCOPED_TRACE(std::string(colours) + " " + std::to_string(v));
            const std::string tif = dir.File("o" + std::to_string(v) + ".tif");
            const std::string ref = dir.File("r" + std::to_string(v) + ".ppm");
            ASSERT_TRUE(Tool("/usr/bin/convert " + ppm + " " + colours + " -compress none " + tif));
            ASSERT_TRUE(Tool("tiffset -s 274 " + std::to_string(v) + " " + tif));
            ASSERT_TRUE(Tool("/usr/bin/convert " + tif + " -auto-orient " + ref));
            const Picture want = testutil::ReadPpm(ref);
            // Orientations 5 to 8 swap the sides, so the 5 x 3 picture becomes 3 wide.
            ASSERT_EQ(want.width, v >= 5 ? 3 : 5);
            EXPECT_TRUE(Near(want, Load(tif), 1));
            EXPECT_TRUE(Near(want, Preview(tif), 1));
            // With turning off the file loads exactly as stored, whatever its tag says.
            SetOption(Opt::AutoOrient, 0);
            EXPECT_TRUE(Near(stored, Load(tif), 1));
            SetOption(Opt::AutoOrient, 1);
        }
    // No message box may appear in any of the cases.
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(OrientationTest, ExifTurnsTheJpegLikeImageMagick) {
    if (!HaveTools())
        GTEST_SKIP() << "cjpeg or ImageMagick is not installed";
    std::vector<std::uint8_t> jpeg;
    Picture stored;
    ASSERT_NO_FATAL_FAILURE(PlainJpeg(jpeg, stored));
    for (bool little : {false, true})
        for (std::uint16_t v = 1; v <= 8; ++v) {
            SCOPED_TRACE(std::to_string(v) + (little ? " II" : " MM"));
            Exif e;
            e.little = little;
            e.value = v;
            // The same file name is rewritten on each pass, with the same JPEG data and only the
            // APP1 block changed.
            const std::string path = Write("o.jpg", WithApp1(jpeg, e.Bytes()));
            const std::string ref = dir.File("ref.ppm");
            ASSERT_TRUE(Tool("/usr/bin/convert " + path + " -auto-orient " + ref));
            const Picture want = testutil::ReadPpm(ref);
            ASSERT_EQ(want.width, v >= 5 ? 16 : 32);
            // Tolerance 2, because ImageMagick and this program decode the JPEG separately.
            EXPECT_TRUE(Near(want, Load(path), 2));
            // Only the preview's size is compared with the reference, not its pixels.
            const Picture preview = Preview(path);
            EXPECT_EQ(preview.width, want.width);
            EXPECT_EQ(preview.height, want.height);
            SetOption(Opt::AutoOrient, 0);
            // The pixel data is unchanged and only the APP1 block was added, so with turning off
            // the result must equal `stored` exactly.
            EXPECT_TRUE(testutil::SamePicture(stored, Load(path)));
            SetOption(Opt::AutoOrient, 1);
        }
    EXPECT_TRUE(boxes.shown().empty());
}

// The size the probe reports is the size the reader will deliver: turned a
// quarter by orientations 5 to 8 while the readers turn pictures, as stored
// otherwise or when the block is damaged (the contact sheet shapes its
// thumbnails from it).
TEST_F(OrientationTest, ProbedSizeFollowsTheTurnTheReaderMakes) {
    if (!HaveTools())
        GTEST_SKIP() << "cjpeg is not installed";
    std::vector<std::uint8_t> jpeg;
    Picture stored;
    ASSERT_NO_FATAL_FAILURE(PlainJpeg(jpeg, stored));
    auto probe = [](const std::string& path, int& w, int& h) {
        DIBImage image;
        return ProbeImageFile(image, path.c_str(), w, h);
    };
    for (std::uint16_t v = 1; v <= 8; ++v)
        for (int autoOrient : {1, 0}) {
            SCOPED_TRACE("orientation " + std::to_string(v) + ", turning " +
                         std::to_string(autoOrient));
            SetOption(Opt::AutoOrient, autoOrient);
            Exif e;
            // Odd values are written as MM and even ones as II, so both byte orders are probed.
            e.little = v % 2 == 0;
            e.value = v;
            const std::string path = Write("p.jpg", WithApp1(jpeg, e.Bytes()));
            int w = 0, h = 0;
            ASSERT_EQ(probe(path, w, h), FT_JPEG);
            // The expected size is turned only when both turning is on and the value is 5 to 8;
            // for example, v = 6 with turning on gives 16 x 32.
            const bool quarter = autoOrient && v >= 5;
            EXPECT_EQ(w, quarter ? 16 : 32);
            EXPECT_EQ(h, quarter ? 32 : 16);
            const Picture loaded = Load(path);
            // The load must deliver exactly the size that the probe reported.
            EXPECT_EQ(loaded.width, w);
            EXPECT_EQ(loaded.height, h);
        }
    SetOption(Opt::AutoOrient, 1);
    // Turning is on here, so these cases show that damage alone keeps the stored 32 x 16 size.
    for (const Damaged& c : DamagedCases()) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("pd.jpg", WithApp1(jpeg, c.exif.Bytes()));
        int w = 0, h = 0;
        ASSERT_EQ(probe(path, w, h), FT_JPEG);
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 16);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(OrientationTest, DamagedExifLoadsTheJpegUnturned) {
    if (!HaveTools())
        GTEST_SKIP() << "cjpeg is not installed";
    std::vector<std::uint8_t> jpeg;
    Picture stored;
    ASSERT_NO_FATAL_FAILURE(PlainJpeg(jpeg, stored));
    for (const Damaged& c : DamagedCases()) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("d.jpg", WithApp1(jpeg, c.exif.Bytes()));
        // Damage may not change the pixels either: the result must match the plain JPEG exactly.
        EXPECT_TRUE(testutil::SamePicture(stored, Load(path)));
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// The EXIF block and ICC profile a picture keeps from its file: the checks
// a block passes before it is written, the JPEG profile's segments, and
// what exiftool reads from files saved after a load, a turn and a resize.
#include "command_output.h"
#include "format_test.h"
#include "formats/formats.h"
#include "formats/metadata.h"
#include "image/packed_dib.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using testutil::FormatTest;
using testutil::Picture;

namespace {

using Block = std::vector<std::uint8_t>;

void Put16(Block& b, std::size_t at, unsigned v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void Put32(Block& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
unsigned Get16(const Block& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t Get32(const Block& b, std::size_t at) {
    return Get16(b, at) | std::uint32_t(Get16(b, at + 2)) << 16;
}

// A little-endian EXIF block: IFD0 at 8 with Make (text at 80),
// Orientation 6 and the EXIF directory's pointer; the EXIF directory at 50
// with PixelXDimension (SHORT) and PixelYDimension (LONG).
constexpr std::size_t kMakeEntry = 10, kOrientationEntry = 22, kExifPointerEntry = 34;
constexpr std::size_t kIfd0Next = 46, kExifIfd = 50, kPixelXEntry = 52, kPixelYEntry = 64;
Block SoundExif() {
    Block b(88, 0);
    b[0] = b[1] = 'I';
    Put16(b, 2, 42);
    Put32(b, 4, 8);
    Put16(b, 8, 3);
    auto entry = [&](std::size_t at, unsigned tag, unsigned type, std::uint32_t n,
                     std::uint32_t value) {
        Put16(b, at, tag);
        Put16(b, at + 2, type);
        Put32(b, at + 4, n);
        Put32(b, at + 8, value);
    };
    entry(kMakeEntry, 0x010F, 2, 8, 80);
    entry(kOrientationEntry, 0x0112, 3, 1, 6);
    entry(kExifPointerEntry, 0x8769, 4, 1, kExifIfd);
    Put16(b, kExifIfd, 2);
    entry(kPixelXEntry, 0xA002, 3, 1, 32);
    entry(kPixelYEntry, 0xA003, 4, 1, 16);
    std::memcpy(b.data() + 80, "Ornimca", 8);
    return b;
}

// A small RGB display profile: header, one 'cprt' text tag, padded to
// `size` bytes (large ones need several JPEG segments).
Block Profile(std::size_t size, const char* space = "RGB ") {
    Block p(std::max<std::size_t>(size, 160), 0);
    auto be32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    be32(0, std::uint32_t(p.size()));
    be32(8, 0x04300000);
    std::memcpy(&p[12], "mntr", 4);
    std::memcpy(&p[16], space, 4);
    std::memcpy(&p[20], "XYZ ", 4);
    std::memcpy(&p[36], "acsp", 4);
    be32(68, 0x0000F6D6); // D50
    be32(72, 0x00010000);
    be32(76, 0x0000D32D);
    be32(128, 1);
    std::memcpy(&p[132], "cprt", 4);
    be32(136, 144);
    be32(140, std::uint32_t(p.size() - 144));
    std::memcpy(&p[144], "text", 4);
    for (std::size_t i = 152; i < p.size(); ++i)
        p[i] = std::uint8_t('a' + i % 26);
    return p;
}

// One APP2 payload of a JPEG profile.
Block Segment(int sequence, int count, const Block& piece) {
    Block s(14, 0);
    std::memcpy(s.data(), "ICC_PROFILE", 12);
    s[12] = std::uint8_t(sequence);
    s[13] = std::uint8_t(count);
    s.insert(s.end(), piece.begin(), piece.end());
    return s;
}

using testutil::Output;

bool Shell(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

bool HaveTools() { return testutil::Have("exiftool") && testutil::Have("cjpeg"); }

// The fields exiftool reads, "-" where missing.
std::string Fields(const std::string& path) {
    return Output("exiftool -f -n -s -s -s -p '$Make|$Model|$DateTimeOriginal|$GPSLatitude|"
                  "$GPSLongitude|$Orientation|$ExifImageWidth|$ExifImageHeight' " + path +
                  " 2>/dev/null");
}

// What exiftool's validation says of a file.
std::string Problems(const std::string& path) {
    return Output("exiftool -s -s -s -Validate -Warning -a " + path + " 2>&1");
}

// Whether exiftool's only complaints are of tags it asks for that the file
// lacks (a TIFF file's resolution, say), none of a damaged structure.
::testing::AssertionResult OnlyMissingTags(const std::string& problems) {
    if (problems == "OK\n")
        return ::testing::AssertionSuccess();
    std::size_t at = problems.find('\n') + 1; // "N Warnings"
    for (std::size_t next; (next = problems.find('\n', at)) != std::string::npos; at = next + 1)
        if (problems.compare(at, 16, "Missing required") != 0)
            return ::testing::AssertionFailure() << problems;
    return ::testing::AssertionSuccess();
}

Block ProfileIn(const std::string& path) {
    const std::string out = Output("exiftool -b -ICC_Profile " + path + " 2>/dev/null");
    return Block(out.begin(), out.end());
}

class MetadataTest : public FormatTest {
protected:
    void SetUp() override {
        FormatTest::SetUp();
        SetOption(Opt::AutoOrient, 1);
        SetOption(Opt::KeepMetadata, 1);
        SetOption(Opt::SaveJpegGS, 0);
    }
    void TearDown() override {
        SetOption(Opt::AutoOrient, 1);
        SetOption(Opt::KeepMetadata, 1);
    }

    // A 32 x 16 JPEG from a camera: make, model, date, place, orientation 6
    // (turned right on load), its pixel size, and a profile of `iccBytes`.
    std::string CameraJpeg(std::size_t iccBytes) {
        const std::string ppm = dir.File("in.ppm");
        Picture p(32, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                p.at(x, y) = {x * 8, y * 16, 128};
        testutil::WritePnm(ppm, p);
        const std::string jpg = dir.File("camera.jpg");
        const std::string icc = Write("camera.icc", Profile(iccBytes));
        EXPECT_TRUE(Shell("cjpeg -quality 95 -outfile " + jpg + " " + ppm));
        EXPECT_TRUE(Shell("exiftool -q -overwrite_original -Make=Ornimcam '-Model=M 1' "
                        "'-DateTimeOriginal=2021:07:14 10:11:12' -GPSLatitude=48.8566 "
                        "-GPSLatitudeRef=N -GPSLongitude=2.3522 -GPSLongitudeRef=E "
                        "-Orientation#=6 -ExifImageWidth=32 -ExifImageHeight=16 "
                        "'-ICC_Profile<=" + icc + "' " + jpg));
        return jpg;
    }

    std::string Save(const std::string& name, int fileType) {
        DIBImage& image = CurrentImage();
        image.SetFileType(fileType);
        const std::string path = dir.File(name);
        EXPECT_TRUE(SaveImageFile(image, path.c_str())) << name;
        return path;
    }
};

} // namespace

TEST(ExifBlock, DamagedStructuresAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(Block&);
    };
    const Case cases[] = {
        {"sound", [](Block&) {}},
        {"cut before the EXIF directory ends", [](Block& b) { b.resize(60); }},
        {"text past the end", [](Block& b) { Put32(b, kMakeEntry + 8, 84); }},
        {"text offset that wraps", [](Block& b) { Put32(b, kMakeEntry + 8, 0xFFFFFFFC); }},
        {"value count that overflows", [](Block& b) { Put32(b, kMakeEntry + 4, 0x80000001); }},
        {"unknown field type", [](Block& b) { Put16(b, kOrientationEntry + 2, 99); }},
        {"EXIF directory past the end", [](Block& b) { Put32(b, kExifPointerEntry + 8, 4000); }},
        {"EXIF directory pointing at IFD0", [](Block& b) { Put32(b, kExifPointerEntry + 8, 8); }},
        {"EXIF pointer of two values", [](Block& b) { Put32(b, kExifPointerEntry + 4, 2); }},
        {"entry count past the end", [](Block& b) { Put16(b, kExifIfd, 500); }},
        {"next directory past the end", [](Block& b) { Put32(b, kIfd0Next, 9000); }},
        {"next directory loops to itself", [](Block& b) { Put32(b, kIfd0Next, 8); }},
        {"byte order mark", [](Block& b) { b[1] = 'M'; }},
    };
    for (const Case& c : cases) {
        Block b = SoundExif();
        c.spoil(b);
        EXPECT_EQ(ExifBlockValid(b.data(), b.size()), std::strcmp(c.what, "sound") == 0) << c.what;
    }
    Block huge = SoundExif();
    huge.resize(kMaxExifBytes + 1);
    EXPECT_FALSE(ExifBlockValid(huge.data(), huge.size()));
}

TEST(ExifBlock, KeptWithoutSignatureAndEditedInPlace) {
    PictureMetadata m;
    Block app1 = {'E', 'x', 'i', 'f', 0, 0};
    const Block sound = SoundExif();
    app1.insert(app1.end(), sound.begin(), sound.end());
    ASSERT_TRUE(KeepExif(m, app1.data(), app1.size()));
    EXPECT_EQ(m.exif, sound);
    MarkExifUpright(m);
    EXPECT_EQ(Get16(m.exif, kOrientationEntry + 8), 1u);

    // A width past 16 bits turns the SHORT into a LONG.
    SetExifDimensions(m.exif, 70000, 12);
    EXPECT_EQ(Get16(m.exif, kPixelXEntry + 2), 4u);
    EXPECT_EQ(Get32(m.exif, kPixelXEntry + 8), 70000u);
    EXPECT_EQ(Get32(m.exif, kPixelYEntry + 8), 12u);
    SetExifDimensions(m.exif, 300, 200);
    EXPECT_EQ(Get32(m.exif, kPixelXEntry + 8), 300u);
    EXPECT_TRUE(ExifBlockValid(m.exif.data(), m.exif.size()));

    PictureMetadata none;
    const Block xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a'};
    EXPECT_FALSE(KeepExif(none, xmp.data(), xmp.size()));
    EXPECT_TRUE(none.exif.empty());
}

TEST(IccProfile, DamagedProfilesAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(Block&);
        bool valid;
    };
    const Case cases[] = {
        {"sound", [](Block&) {}, true},
        {"padded after its declared size", [](Block& p) { p.resize(p.size() + 40); }, true},
        {"declared size past the end", [](Block& p) { p[3] = std::uint8_t(p[3] + 4); }, false},
        {"no acsp", [](Block& p) { p[36] = 'x'; }, false},
        {"tag count past the end", [](Block& p) { p[131] = 200; }, false},
        {"tag past the end", [](Block& p) { p[143] = std::uint8_t(p[143] + 1); }, false},
        {"tag offset that wraps", [](Block& p) { p[136] = 0xFF; }, false},
        {"cut in the header", [](Block& p) { p.resize(100); }, false},
    };
    for (const Case& c : cases) {
        Block p = Profile(400);
        c.spoil(p);
        EXPECT_EQ(IccProfileValid(p.data(), p.size()), c.valid) << c.what;
    }
}

TEST(IccProfile, SegmentsJoinOnlyAsACompleteSet) {
    const Block whole = Profile(300);
    const Block a(whole.begin(), whole.begin() + 100), b(whole.begin() + 100, whole.begin() + 200),
        c(whole.begin() + 200, whole.end());
    struct Case {
        const char* what;
        std::vector<Block> segments;
        bool joins;
    };
    const std::vector<Case> cases = {
        {"in order", {Segment(1, 3, a), Segment(2, 3, b), Segment(3, 3, c)}, true},
        {"out of order", {Segment(3, 3, c), Segment(1, 3, a), Segment(2, 3, b)}, true},
        {"one missing", {Segment(1, 3, a), Segment(3, 3, c)}, false},
        {"one twice", {Segment(1, 3, a), Segment(1, 3, a), Segment(3, 3, c)}, false},
        {"counts differ", {Segment(1, 3, a), Segment(2, 2, b), Segment(3, 3, c)}, false},
        {"number 0", {Segment(0, 3, a), Segment(2, 3, b), Segment(3, 3, c)}, false},
        {"number past the count", {Segment(1, 2, a), Segment(3, 2, b)}, false},
        {"one too many", {Segment(1, 2, a), Segment(2, 2, b), Segment(2, 2, c)}, false},
    };
    for (const Case& k : cases) {
        IccSegments segments;
        for (const Block& s : k.segments)
            segments.Add(s.data(), s.size());
        const Block joined = segments.Join();
        if (k.joins)
            EXPECT_EQ(joined, whole) << k.what;
        else
            EXPECT_TRUE(joined.empty()) << k.what;
    }
    // Another kind of APP2 payload is no part of the profile.
    IccSegments other;
    const Block fpxr = {'F', 'P', 'X', 'R', 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    other.Add(fpxr.data(), fpxr.size());
    EXPECT_TRUE(other.Join().empty());
}

// What a writer receives: the blocks that pass, the profile only where its
// colour space suits the file, nothing with the setting off.
TEST(MetadataForSave, FollowsTheSettingTheChecksAndTheFile) {
    SetOption(Opt::KeepMetadata, 1);
    DIBImage image;
    ASSERT_TRUE(image.Create(40, 30, true, nullptr, 0, 0));
    image.metadata.exif = SoundExif();
    image.metadata.icc = Profile(400);
    MetadataBlocks out = MetadataForSave(image, false);
    EXPECT_EQ(Get32(out.exif, kPixelXEntry + 8), 40u);
    EXPECT_EQ(Get32(out.exif, kPixelYEntry + 8), 30u);
    EXPECT_EQ(out.icc, image.metadata.icc);
    EXPECT_TRUE(MetadataForSave(image, true).icc.empty()); // an RGB profile in a grey file

    image.metadata.exif[kExifPointerEntry + 8] = 0xF0; // EXIF directory past the end
    image.metadata.icc[36] = 'x';
    out = MetadataForSave(image, false);
    EXPECT_TRUE(out.exif.empty());
    EXPECT_TRUE(out.icc.empty());

    image.metadata.exif = SoundExif();
    image.metadata.icc = Profile(400);
    SetOption(Opt::KeepMetadata, 0);
    out = MetadataForSave(image, false);
    EXPECT_TRUE(out.exif.empty());
    EXPECT_TRUE(out.icc.empty());
    SetOption(Opt::KeepMetadata, 1);

    // A new picture has none; copies and read results carry them.
    DIBImage copy;
    copy.CopyFrom(image);
    EXPECT_EQ(copy.metadata.exif, image.metadata.exif);
    DIBImage taken;
    taken.TakeReadResult(copy);
    EXPECT_EQ(taken.metadata.icc, image.metadata.icc);
    EXPECT_TRUE(copy.metadata.Empty());
    ASSERT_TRUE(image.Create(4, 4, true, nullptr, 0, 0));
    EXPECT_TRUE(image.metadata.Empty());
}

// The camera's fields and the profile (over three APP2 segments) after a
// load that turns the picture, a turn back and a save in each format that
// holds them; the orientation says 1 and the pixel size is the saved one.
TEST_F(MetadataTest, ExiftoolReadsTheCameraFieldsAfterLoadTurnAndSave) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or cjpeg is not installed";
    const std::string source = CameraJpeg(150000);
    const std::string want = "Ornimcam|M 1|2021:07:14 10:11:12|48.8566|2.3522|";
    ASSERT_EQ(Fields(source), want + "6|32|16\n");
    const Block profile = ProfileIn(source);
    ASSERT_EQ(profile, Profile(150000));

    // A TIFF file's own first directory holds the camera's texts, and the
    // size, where JPEG's EXIF directory gives it; no orientation is written.
    // Its only warnings are of tags exiftool asks for and the file lacks.
    struct Target {
        const char* name;
        int type;
        const char* rest;
    };
    for (const Target& t : {Target{"out.jpg", FT_JPEG, "1|32|16\n"},
                            Target{"out.png", FT_PNG, "1|32|16\n"},
                            Target{"out.tif", FT_TIFF, "-|-|-\n"},
                            Target{"out.webp", FT_WEBP, "1|32|16\n"}}) {
        SCOPED_TRACE(t.name);
        ASSERT_EQ(Load(source).width, 16); // turned right on load
        ASSERT_TRUE(CurrentImage().Rotate(false));
        const std::string out = Save(t.name, t.type);
        EXPECT_EQ(Fields(out), want + t.rest);
        if (t.type != FT_TIFF)
            EXPECT_EQ(Problems(out), "OK\n");
        else
            EXPECT_TRUE(OnlyMissingTags(Problems(out)));
        EXPECT_EQ(ProfileIn(out), profile);
        // Loaded again, the picture keeps its shape: nothing turns it twice.
        EXPECT_EQ(Load(out).width, 32);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(MetadataTest, ResizedPictureKeepsItsBlocksWithItsNewSize) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or cjpeg is not installed";
    const std::string source = CameraJpeg(3000);
    ASSERT_EQ(Load(source).width, 16);
    ASSERT_TRUE(CurrentImage().ResizeTo(80, 160));
    for (const char* name : {"big.jpg", "big.png"}) {
        const std::string out = Save(name, name[4] == 'j' ? FT_JPEG : FT_PNG);
        EXPECT_EQ(Fields(out), "Ornimcam|M 1|2021:07:14 10:11:12|48.8566|2.3522|1|80|160\n")
            << name;
        EXPECT_EQ(ProfileIn(out), Profile(3000)) << name;
    }
}

// Without turning on load the orientation is the file's; with the setting
// off nothing is kept.
TEST_F(MetadataTest, OrientationStaysUnturnedAndTheSettingDropsAll) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or cjpeg is not installed";
    const std::string source = CameraJpeg(3000);
    SetOption(Opt::AutoOrient, 0);
    ASSERT_EQ(Load(source).width, 32);
    const std::string kept = Save("kept.jpg", FT_JPEG);
    EXPECT_EQ(Fields(kept), "Ornimcam|M 1|2021:07:14 10:11:12|48.8566|2.3522|6|32|16\n");

    SetOption(Opt::KeepMetadata, 0);
    for (const auto& [name, type] : {std::pair{"bare.jpg", FT_JPEG}, std::pair{"bare.png", FT_PNG},
                                     std::pair{"bare.tif", FT_TIFF}}) {
        const std::string out = Save(name, type);
        EXPECT_EQ(Fields(out), "-|-|-|-|-|-|-|-\n") << name;
        EXPECT_TRUE(ProfileIn(out).empty()) << name;
    }
}

// A damaged EXIF block or profile is left out; the picture is saved and
// reads back whole.
TEST_F(MetadataTest, DamagedBlocksAreDroppedAndThePictureSaved) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or cjpeg is not installed";
    const std::string source = CameraJpeg(3000);
    ASSERT_EQ(Load(source).width, 16);
    const Picture picture = testutil::ColoursOf(CurrentImage());
    DIBImage& image = CurrentImage();
    ASSERT_FALSE(image.metadata.exif.empty());
    ASSERT_FALSE(image.metadata.icc.empty());
    // The EXIF directory pointer of IFD0 sent past the block, the profile's
    // tag table cut short by its declared size.
    Block& exif = image.metadata.exif;
    const bool little = exif[0] == 'I';
    const std::uint32_t ifd0 = little ? Get32(exif, 4)
                                      : std::uint32_t(exif[4]) << 24 | exif[5] << 16 |
                                            exif[6] << 8 | exif[7];
    const unsigned count = little ? Get16(exif, ifd0) : exif[ifd0] << 8 | exif[ifd0 + 1];
    bool spoiled = false;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = ifd0 + 2 + i * 12;
        const unsigned tag = little ? Get16(exif, e) : exif[e] << 8 | exif[e + 1];
        if (tag == 0x8769) {
            exif[e + 8] = exif[e + 9] = 0x7F;
            spoiled = true;
        }
    }
    ASSERT_TRUE(spoiled);
    image.metadata.icc[3] = std::uint8_t(image.metadata.icc[3] - 100);
    for (const auto& [name, type] : {std::pair{"d.jpg", FT_JPEG}, std::pair{"d.png", FT_PNG},
                                     std::pair{"d.tif", FT_TIFF}}) {
        const std::string out = Save(name, type);
        EXPECT_EQ(Fields(out), "-|-|-|-|-|-|-|-\n") << name;
        EXPECT_TRUE(ProfileIn(out).empty()) << name;
        // exiftool finds nothing more wrong than in the file saved bare.
        SetOption(Opt::KeepMetadata, 0);
        const std::string bare = Save(std::string("bare-") + name, type);
        SetOption(Opt::KeepMetadata, 1);
        EXPECT_EQ(Problems(out), Problems(bare)) << name;
        const Picture back = Load(out);
        EXPECT_EQ(back.width, picture.width) << name;
        EXPECT_EQ(back.height, picture.height) << name;
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// A picture read from a file without blocks, or pasted over the photograph,
// carries none of the photograph's.
TEST_F(MetadataTest, APictureFromElsewhereCarriesNoneOfTheLastOnes) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or cjpeg is not installed";
    const std::string source = CameraJpeg(3000);
    ASSERT_EQ(Load(source).width, 16);
    const std::string bmp = Save("plain.bmp", FT_WINDOWS_BMP);
    const std::vector<std::uint8_t> packed = testutil::ReadFile(bmp);

    ASSERT_EQ(Load(source).width, 16);
    ASSERT_EQ(Load(bmp).width, 16);
    EXPECT_TRUE(CurrentImage().metadata.Empty());
    EXPECT_EQ(Fields(Save("from-bmp.jpg", FT_JPEG)), "-|-|-|-|-|-|-|-\n");

    ASSERT_EQ(Load(source).width, 16);
    ASSERT_TRUE(ReadPackedDib(CurrentImage(), packed.data(), packed.size()));
    EXPECT_TRUE(CurrentImage().metadata.Empty());
    EXPECT_TRUE(ProfileIn(Save("pasted.png", FT_PNG)).empty());
}

// A TIFF file's camera texts and its EXIF and GPS directories, as exiftool
// put them there, reach a JPEG and a PNG saved from it.
TEST_F(MetadataTest, TiffFileCameraFieldsReachJpegAndPng) {
    if (!HaveTools() || !testutil::Have("/usr/bin/convert"))
        GTEST_SKIP() << "exiftool, cjpeg or ImageMagick is not installed";
    const std::string camera = CameraJpeg(3000);
    const std::string ppm = dir.File("in.ppm");
    const std::string tif = dir.File("camera.tif");
    ASSERT_TRUE(Shell("/usr/bin/convert " + ppm + " -compress none " + tif));
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original -tagsFromFile " + camera +
                      " -exif:all -gps:all -icc_profile -x Orientation " + tif));
    ASSERT_EQ(Load(tif).width, 32);
    for (const auto& [name, type] : {std::pair{"t.jpg", FT_JPEG}, std::pair{"t.png", FT_PNG}}) {
        const std::string out = Save(name, type);
        EXPECT_EQ(Fields(out), "Ornimcam|M 1|2021:07:14 10:11:12|48.8566|2.3522|-|32|16\n")
            << name;
        EXPECT_EQ(ProfileIn(out), Profile(3000)) << name;
        EXPECT_TRUE(OnlyMissingTags(Problems(out))) << name;
    }
    EXPECT_TRUE(boxes.shown().empty());
}

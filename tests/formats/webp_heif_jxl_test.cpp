// WebP, AVIF, HEIC and JPEG XL: files made by Debian's encoders decode to
// the pixels of Debian's own decoders (alpha over the background colour,
// rotation, deep samples), WebP files written here decode with dwebp, and
// damaged files are refused with the format's message.
#include "command_output.h"
#include "format_test.h"
#include "formats/format_table.h"
#include "formats/formats.h"
#include "formats/save_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using testutil::FormatTest;
using testutil::Picture;
using testutil::Rgb;

namespace {

bool Shell(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

// A picture with smooth ramps, hard edges and every corner distinct.
Picture Source(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = {x * 255 / (w - 1), y * 255 / (h - 1), (x / 8 + y / 8) % 2 ? 220 : 30};
    return p;
}

// The largest difference of one sample.
int MaxDifference(const Picture& a, const Picture& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const Rgb& p = a.pixels[i];
        const Rgb& q = b.pixels[i];
        worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
    return worst;
}

double Psnr(const Picture& a, const Picture& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const Rgb& p = a.pixels[i];
        const Rgb& q = b.pixels[i];
        sum += double((p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b));
    }
    const double mse = sum / double(3 * a.pixels.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class LibraryFormatsTest : public FormatTest {
protected:
    void SetUp() override {
        FormatTest::SetUp();
        // Alpha shows over a background that is not white.
        SetOption(Opt::CBackR, 40);
        SetOption(Opt::CBackG, 90);
        SetOption(Opt::CBackB, 200);
        for (const char* tool : {"cwebp", "dwebp", "img2webp", "avifenc", "heif-enc", "heif-convert",
                                 "cjxl", "djxl", "convert", "exiftool"})
            if (!testutil::Have(tool))
                GTEST_SKIP() << tool << " is not installed";
        src = dir.File("src.png");
        srca = dir.File("srca.png");
        const std::string ppm = dir.File("src.ppm");
        testutil::WritePnm(ppm, Source(67, 45));
        ASSERT_TRUE(Shell("convert " + ppm + " " + src));
        ASSERT_TRUE(Shell("convert " + ppm + " -alpha set -channel A -fx \"(i+j)/(w+h)\" +channel " + srca));
    }
    void TearDown() override {
        SetOption(Opt::CBackR, 255);
        SetOption(Opt::CBackG, 255);
        SetOption(Opt::CBackB, 255);
        SetOption(Opt::WebpLossless, 0);
    }
    std::string src, srca;
};

TEST_F(LibraryFormatsTest, ReadersMatchTheReferenceDecoders) {
    struct Case {
        const char* name;
        const char* encode; // IN and OUT stand for the paths
        const char* decode; // to a PNG file REF
        int type;
        int tolerance;
        bool turned;   // width and height change places
        int width = 0; // of a cropped picture (else that of the source or turned)
    };
    const Case cases[] = {
        {"lossy.webp", "cwebp -quiet -q 80 IN -o OUT", "dwebp -quiet OUT -o REF", FT_WEBP, 2, false},
        {"lossy-alpha.webp", "cwebp -quiet -q 70 ALPHA -o OUT", "dwebp -quiet OUT -o REF", FT_WEBP, 2, false},
        {"lossless-alpha.webp", "cwebp -quiet -lossless -exact ALPHA -o OUT", "dwebp -quiet OUT -o REF", FT_WEBP, 1, false},
        {"x.heic", "heif-enc -q 60 IN -o OUT", "heif-convert OUT REF", FT_HEIC, 2, false},
        {"x.avif", "avifenc IN OUT", "heif-convert OUT REF", FT_AVIF, 2, false},
        {"alpha.avif", "avifenc ALPHA OUT", "heif-convert OUT REF", FT_AVIF, 2, false},
        {"deep10.avif", "avifenc -d 10 IN OUT", "heif-convert OUT REF", FT_AVIF, 2, false},
        {"deep12.avif", "avifenc -d 12 ALPHA OUT", "heif-convert OUT REF", FT_AVIF, 2, false},
        {"turned.avif", "avifenc --irot 1 IN OUT", "heif-convert OUT REF", FT_AVIF, 2, true},
        // The layouts, ranges and matrices the reader converts itself.
        {"709-limited420.avif", "avifenc -d 10 -y 420 -r limited --cicp 1/13/1 IN OUT", "heif-convert OUT REF",
         FT_AVIF, 2, false},
        {"2020-422.avif", "avifenc -d 12 -y 422 --cicp 9/13/9 IN OUT", "heif-convert OUT REF", FT_AVIF, 2, false},
        {"grey-limited.avif", "avifenc -y 400 -r limited IN OUT", "heif-convert OUT REF", FT_AVIF, 2, false},
        // Halved chroma of a picture of odd width, turned: the colours stay
        // on their pixels.
        {"turned420.avif", "avifenc -y 420 --irot 1 IN OUT", "heif-convert OUT REF", FT_AVIF, 2, true},
        // heif-convert cannot mirror deep pictures: the same picture coded
        // without the mirroring, decoded and then mirrored by ImageMagick.
        {"mirrored10.avif", "avifenc -d 10 --imir 0 IN OUT",
         "avifenc -d 10 IN OUT.plain.avif && heif-convert OUT.plain.avif REF.png && convert REF.png -flip REF",
         FT_AVIF, 2, false},
        {"mirrored10-across.avif", "avifenc -d 10 -y 420 --imir 1 IN OUT",
         "avifenc -d 10 -y 420 IN OUT.plain.avif && heif-convert OUT.plain.avif REF.png && convert REF.png -flop REF",
         FT_AVIF, 2, false},
        {"turned-mirrored10.avif", "avifenc -d 10 --irot 1 --imir 0 IN OUT",
         "avifenc -d 10 IN OUT.plain.avif && heif-convert OUT.plain.avif REF.png && "
         "convert REF.png -rotate -90 -flip REF",
         FT_AVIF, 2, true},
        // Crops (clean apertures) are cut here too, before the turns and
        // mirrorings that follow them; odd offsets, halved chroma.
        {"clap.avif", "avifenc --clap 41,1,21,1,3,1,-5,1 IN OUT", "heif-convert OUT REF", FT_AVIF, 2,
         false, 41},
        {"crop420.avif", "avifenc -y 420 --crop 4,6,34,18 IN OUT", "heif-convert OUT REF", FT_AVIF, 2,
         false, 34},
        {"crop10.avif", "avifenc -d 10 --crop 4,6,40,30 IN OUT", "heif-convert OUT REF", FT_AVIF, 2,
         false, 40},
        {"cropped-mirrored10.avif", "avifenc -d 10 --crop 3,5,41,31 --imir 1 IN OUT",
         "avifenc -d 10 --crop 3,5,41,31 IN OUT.plain.avif && heif-convert OUT.plain.avif REF.png && "
         "convert REF.png -flop REF",
         FT_AVIF, 2, false, 41},
        {"cropped-turned.avif", "avifenc --crop 3,5,41,31 --irot 1 IN OUT", "heif-convert OUT REF", FT_AVIF,
         2, true, 31},
        // A grid goes through the library, which is told to leave the
        // crop and mirroring of the whole (avifenc gives its cells them too).
        {"cropped-mirrored-grid.avif",
         "convert IN -scale 400% OUT.png && avifenc --grid 2x2 --crop 12,20,151,101 --imir 0 OUT.png OUT",
         "heif-convert OUT REF", FT_AVIF, 2, false, 151},
        {"x.jxl", "cjxl -q 85 IN OUT", "djxl OUT REF", FT_JXL, 2, false},
        {"lossless-alpha.jxl", "cjxl -d 0 ALPHA OUT", "djxl OUT REF", FT_JXL, 1, false},
        // A camera's JPEG turned right by its EXIF orientation, recompressed.
        {"turned.jxl",
         "convert IN -quality 95 OUT.jpg && exiftool -q -overwrite_original -Orientation#=6 OUT.jpg && "
         "cjxl OUT.jpg OUT",
         "djxl OUT REF", FT_JXL, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File(c.name), ref = dir.File(std::string(c.name) + ".png");
        auto fill = [&](std::string command) {
            for (auto [key, value] : {std::pair{"ALPHA", srca}, {"IN", src}, {"OUT", out}, {"REF", ref}})
                for (std::size_t at; (at = command.find(key)) != std::string::npos;)
                    command.replace(at, std::string(key).size(), value);
            return command;
        };
        ASSERT_TRUE(Shell(fill(c.encode)));
        ASSERT_TRUE(Shell(fill(c.decode)));
        const Picture want = Load(ref);
        const Picture got = Load(out);
        EXPECT_EQ(CurrentImage().GetFileType(), c.type);
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        EXPECT_EQ(got.width, c.width ? c.width : c.turned ? 45 : 67);
        EXPECT_LE(MaxDifference(got, want), c.tolerance);
        EXPECT_TRUE(boxes.texts().empty());
        // The preview reader gives the picture reduced into its box.
        DIBImage preview;
        ASSERT_EQ(LoadPreviewImage(preview, out.c_str(), 32, 32), 0);
        EXPECT_LE(std::max(preview.Width(), preview.Height()), 32);
        EXPECT_GE(std::max(preview.Width(), preview.Height()), 30);
    }
}

// A HEIC picture of one coded item (heif-enc tiles small ones) is decoded
// by libde265 and converted by the reader: 4:2:0, 4:4:4 and 10 bits give
// heif-convert's pixels.
TEST_F(LibraryFormatsTest, HeicOfOneItemMatchesHeifConvert) {
    const std::string big8 = dir.File("big8.png"), big16 = dir.File("big16.png");
    ASSERT_TRUE(Shell("convert " + src + " -scale 200% -depth 8 " + big8));
    ASSERT_TRUE(Shell("convert " + src + " -scale 200% -depth 16 " + big16));
    const std::pair<std::string, std::string> cases[] = {
        {"-q 60", big8}, {"-q 60 -p chroma=444", big8}, {"-q 60 -b 10", big16}};
    for (const auto& [options, in] : cases) {
        SCOPED_TRACE(options);
        const std::string out = dir.File("big.heic"), ref = dir.File("big-ref.png");
        ASSERT_TRUE(Shell("heif-enc " + options + " " + in + " -o " + out));
        ASSERT_TRUE(Shell("heif-convert " + out + " " + ref));
        const Picture want = Load(ref);
        const Picture got = Load(out);
        ASSERT_EQ(got.width, 134);
        ASSERT_EQ(got.height, want.height);
        EXPECT_LE(MaxDifference(got, want), 1);
        EXPECT_TRUE(boxes.texts().empty());
    }
}

// A colour profile naming a matrix libheif does not know (a reserved
// number) reads as no profile: the picture as heif-convert shows it. (The
// refused profile, which libheif hands back all the same, used to leak:
// valgrind's or LeakSanitizer's leak check on this test shows it.)
TEST_F(LibraryFormatsTest, AnUnknownMatrixReadsAsNoProfile) {
    const std::string made = dir.File("made.avif"), ref = dir.File("odd.png");
    ASSERT_TRUE(Shell("avifenc " + src + " " + made));
    std::vector<std::uint8_t> bytes = testutil::ReadFile(made);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t nclx = text.find("nclx");
    ASSERT_NE(nclx, std::string::npos);
    bytes[nclx + 8] = 0; // primaries, transfer, then the matrix: 3 is reserved
    bytes[nclx + 9] = 3;
    const std::string odd = Write("odd.avif", bytes);
    ASSERT_TRUE(Shell("heif-convert " + odd + " " + ref));
    const Picture got = Load(odd);
    ASSERT_EQ(got.width, 67);
    EXPECT_LE(MaxDifference(got, Load(ref)), 2);
}

// A copy of the AVIF file `bytes` whose clean aperture holds `values`
// (width, height, horizontal and vertical offset, each numerator and
// denominator); empty when it has none.
std::vector<std::uint8_t> WithClap(std::vector<std::uint8_t> bytes, const std::vector<std::int64_t>& values) {
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t clap = text.find("clap");
    if (clap == std::string::npos || clap + 4 + 32 > bytes.size())
        return {};
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t k = 0; k < 4; ++k)
            bytes[clap + 4 + 4 * i + k] = std::uint8_t(std::uint32_t(values[i]) >> (24 - 8 * k));
    return bytes;
}

// The clean aperture's values in a line, for the trace of a case.
std::string ClapName(const std::vector<std::int64_t>& values) {
    std::string name;
    for (std::int64_t v : values)
        name += std::to_string(v) + ",";
    return name;
}

// Fractional sizes and offsets, which avifenc does not write, are rounded
// as heif-convert rounds them (the left edge down, the top to the nearest),
// and a crop reaching past the picture keeps the part inside it.
TEST_F(LibraryFormatsTest, CropsAreRoundedAsHeifConvertRoundsThem) {
    const std::string made = dir.File("made.avif");
    ASSERT_TRUE(Shell("avifenc --clap 41,1,21,1,0,1,0,1 " + src + " " + made));
    const std::vector<std::uint8_t> whole = testutil::ReadFile(made);
    const std::vector<std::vector<std::int64_t>> cases = {
        {40, 1, 20, 1, 1, 4, 1, 4},      {40, 1, 20, 1, -3, 4, -3, 4}, {41, 1, 21, 1, 3, 4, 3, 4},
        {41, 1, 21, 1, -1, 4, -1, 4},    {81, 2, 41, 2, 1, 2, -1, 2},  {401, 10, 211, 10, 0, 1, 0, 1},
        {67, 1, 45, 1, -1, 2, -3, 4},    {67, 1, 45, 1, -1, 1, 1, 1},  {80, 1, 50, 1, 0, 1, 0, 1},
    };
    for (const auto& values : cases) {
        SCOPED_TRACE(ClapName(values));
        const std::vector<std::uint8_t> bytes = WithClap(whole, values);
        ASSERT_FALSE(bytes.empty());
        const std::string path = Write("frac.avif", bytes), ref = dir.File("frac.png");
        std::remove(ref.c_str());
        ASSERT_TRUE(Shell("heif-convert " + path + " " + ref));
        const Picture want = Load(ref);
        const Picture got = Load(path);
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        EXPECT_LE(MaxDifference(got, want), 2);
        EXPECT_TRUE(boxes.texts().empty());
    }
}

// Crops that mean nothing (a zero denominator or size) or lie wholly
// outside the picture are refused with the format's message.
TEST_F(LibraryFormatsTest, DamagedCropsAreRefused) {
    const std::string made = dir.File("made.avif");
    ASSERT_TRUE(Shell("avifenc -d 10 --clap 41,1,21,1,0,1,0,1 --imir 1 " + src + " " + made));
    const std::vector<std::uint8_t> whole = testutil::ReadFile(made);
    const std::vector<std::vector<std::int64_t>> cases = {
        {41, 0, 21, 1, 0, 1, 0, 1},         {41, 1, 21, 1, 0, 1, 0, 0},
        {0, 1, 21, 1, 0, 1, 0, 1},          {41, 1, 1, 4, 0, 1, 0, 1},
        {41, 1, 21, 1, 1000, 1, 0, 1},      {41, 1, 21, 1, 0, 1, -2147483647 - 1, 1},
        {41, 0x80000000, 21, 1, 0, 1, 0, 1}, {0xFFFFFFFF, 1, 21, 1, 0, 1, 0, 1},
    };
    for (const auto& values : cases) {
        SCOPED_TRACE(ClapName(values));
        const std::vector<std::uint8_t> bytes = WithClap(whole, values);
        ASSERT_FALSE(bytes.empty());
        platform::Console().boxes.clear();
        EXPECT_TRUE(Load(Write("bad-clap.avif", bytes)).pixels.empty());
        ASSERT_EQ(boxes.texts().size(), 1u);
        const std::string text = boxes.texts()[0];
        EXPECT_TRUE(text.find("Corrupt AVIF") != std::string::npos ||
                    text.find("AVIF file not supported") != std::string::npos)
            << text;
    }
}

TEST_F(LibraryFormatsTest, AnAnimatedWebpShowsItsFirstFrame) {
    const std::string anim = dir.File("anim.webp");
    ASSERT_TRUE(Shell("img2webp -lossless " + src + " -d 100 " + srca + " -o " + anim));
    const Picture first = Load(src);
    EXPECT_TRUE(testutil::SamePicture(first, Load(anim)));
    EXPECT_EQ(CurrentImage().GetFileType(), FT_WEBP);
}

// Saved lossless, dwebp gives back every pixel (from true colour and from
// a palette); lossy, as close a picture as cwebp makes at the same quality;
// and the reader here reads the file as dwebp does.
TEST_F(LibraryFormatsTest, WrittenWebpDecodesWithDwebp) {
    const Picture source = Source(67, 45);
    struct Case {
        bool lossless, palette;
        int quality;
    };
    for (const Case c : {Case{true, false, 75}, Case{true, true, 75}, Case{false, false, 90},
                         Case{false, true, 40}}) {
        SCOPED_TRACE(std::to_string(c.lossless) + std::to_string(c.palette) + std::to_string(c.quality));
        SetOption(Opt::WebpLossless, c.lossless);
        SetOption(Opt::JpegQuality, c.quality);
        Picture pic = source;
        if (c.palette)
            for (Rgb& p : pic.pixels)
                p = {p.r / 64 * 64, p.g / 64 * 64, p.b};
        DIBImage image;
        ASSERT_TRUE(testutil::MakeDib(image, pic, c.palette));
        image.SetFileType(FT_WEBP);
        const std::string out = dir.File("written.webp"), ppm = dir.File("written.ppm");
        ASSERT_TRUE(SaveImageFile(image, out.c_str()));
        ASSERT_TRUE(Shell("dwebp -quiet " + out + " -ppm -o " + ppm));
        const Picture decoded = testutil::ReadPpm(ppm);
        ASSERT_EQ(decoded.width, 67);
        if (c.lossless) {
            EXPECT_TRUE(testutil::SamePicture(pic, decoded));
        } else {
            const std::string in = dir.File("pic.ppm"), theirs = dir.File("cwebp.webp"),
                              back = dir.File("cwebp.ppm");
            testutil::WritePnm(in, pic);
            ASSERT_TRUE(Shell("cwebp -quiet -q " + std::to_string(c.quality) + " " + in + " -o " + theirs));
            ASSERT_TRUE(Shell("dwebp -quiet " + theirs + " -ppm -o " + back));
            EXPECT_GE(Psnr(decoded, pic), Psnr(testutil::ReadPpm(back), pic) - 0.5);
        }
        EXPECT_LE(MaxDifference(Load(out), decoded), c.lossless ? 0 : 2);
    }
    SetOption(Opt::JpegQuality, 75);
}

TEST(LibraryFormatsTable, NewTypesFollowPngAtTheEndsOfTheLists) {
    EXPECT_EQ(FileTypeLabel(FT_WEBP), std::string("WebP"));
    EXPECT_EQ(FileTypeLabel(FT_AVIF), std::string("AVIF"));
    EXPECT_EQ(FileTypeLabel(FT_HEIC), std::string("HEIC"));
    EXPECT_EQ(FileTypeLabel(FT_JXL), std::string("JPEG XL"));
    EXPECT_EQ(OpenFilters().size(), 14u);
    EXPECT_STREQ(OpenFilters()[9].label, "PNG (*.png)");
    EXPECT_EQ(OpenIndexForCode(FT_WEBP), 11);
    EXPECT_EQ(OpenIndexForCode(FT_AVIF), 12);
    EXPECT_EQ(OpenIndexForCode(FT_HEIC), 13);
    EXPECT_EQ(OpenIndexForCode(FT_JXL), 14);
    EXPECT_EQ(SaveTypeCount(), 12);
    EXPECT_EQ(SaveTypeCode(12), FT_WEBP);
    EXPECT_EQ(TypeFromExtension("a.WEBP", 1), 12);
    EXPECT_EQ(SaveIndexForCode(FT_WEBP), 12);
    EXPECT_EQ(SaveIndexForCode(FT_HEIC), 1);
    EXPECT_EQ(TypeFromExtension("a.heic", 3), 3); // nothing saves .heic
    // Read-only formats have no Save position: saving one says so.
    testutil::TempDir dir;
    testutil::Boxes boxes;
    DIBImage image;
    ASSERT_TRUE(image.CreateFilled(4, 4, true, nullptr, 0, 0));
    image.SetFileType(FT_HEIC);
    const std::string path = dir.File("x.heic");
    EXPECT_FALSE(SaveImageFile(image, path.c_str()));
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_NE(boxes.texts()[0].find("File type is not supported"), std::string::npos);
}

// Cut files and damaged boxes end in the format's message, never a crash
// (run under the sanitizers by the test script).
TEST_F(LibraryFormatsTest, DamagedFilesAreRefusedWithTheirMessage) {
    struct Made {
        const char* name;
        const char* encode;
        const char* format;
    };
    const Made made[] = {{"a.webp", "cwebp -quiet -q 80 IN -o OUT", "WebP"},
                         {"b.webp", "cwebp -quiet -lossless ALPHA -o OUT", "WebP"},
                         {"c.heic", "heif-enc -q 60 IN -o OUT", "HEIC"},
                         {"d.avif", "avifenc IN OUT", "AVIF"},
                         {"e.jxl", "cjxl -q 85 IN OUT", "JPEG XL"}};
    for (const Made& m : made) {
        const std::string out = dir.File(m.name);
        std::string command = m.encode;
        command.replace(command.find("OUT"), 3, out);
        if (command.find("ALPHA") != std::string::npos)
            command.replace(command.find("ALPHA"), 5, srca);
        else
            command.replace(command.find("IN"), 2, src);
        ASSERT_TRUE(Shell(command)) << command;
        const std::vector<std::uint8_t> whole = testutil::ReadFile(out);
        for (double keep : {0.2, 0.6, 0.97}) {
            SCOPED_TRACE(std::string(m.name) + " cut to " + std::to_string(keep));
            std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(double(whole.size()) * keep));
            const std::string path = Write(std::string("cut-") + m.name, cut);
            platform::Console().boxes.clear();
            EXPECT_TRUE(Load(path).pixels.empty());
            ASSERT_EQ(boxes.texts().size(), 1u);
            const std::string text = boxes.texts()[0];
            EXPECT_TRUE(text.find("Short file") != std::string::npos ||
                        text.find(std::string("Corrupt ") + m.format) != std::string::npos ||
                        text.find(std::string(m.format) + " file not supported") != std::string::npos)
                << text;
        }
        // Every byte past the signature damaged in turn, a few at a time:
        // whatever happens, a picture or a message.
        for (std::size_t at = 16; at < whole.size(); at += std::max<std::size_t>(1, whole.size() / 40)) {
            std::vector<std::uint8_t> bad = whole;
            bad[at] ^= 0x5A;
            const std::string path = Write(std::string("bad-") + m.name, bad);
            platform::Console().boxes.clear();
            const bool loaded = !Load(path).pixels.empty();
            EXPECT_EQ(loaded, boxes.texts().empty()) << m.name << " byte " << at;
        }
    }
}

} // namespace

namespace {

using testutil::Output;

// A WebP file's EXIF and ICCP chunks come with its picture to a file saved
// in another format.
TEST_F(LibraryFormatsTest, WebpBlocksReachTheSavedFile) {
    if (!testutil::Have("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    SetOption(Opt::KeepMetadata, 1);
    // Ghostscript's sRGB profile (the test set installs ghostscript).
    const std::string webp = dir.File("camera.webp"), icc = "/usr/share/color/icc/ghostscript/srgb.icc";
    if (!testutil::Have(icc.c_str()))
        GTEST_SKIP() << icc << " is not installed";
    ASSERT_TRUE(Shell("cwebp -quiet -lossless " + src + " -o " + webp));
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Make=Ornimcam '-DateTimeOriginal=2021:07:14 10:11:12' " + webp));
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original '-ICC_Profile<=" + icc + "' " + webp));
    const std::string fields = "exiftool -s -s -s -p '$Make|$DateTimeOriginal' ";
    ASSERT_EQ(Output(fields + webp + " 2>/dev/null"), "Ornimcam|2021:07:14 10:11:12\n");
    ASSERT_FALSE(Load(webp).pixels.empty());
    DIBImage& image = CurrentImage();
    image.SetFileType(FT_PNG);
    const std::string png = dir.File("out.png");
    ASSERT_TRUE(SaveImageFile(image, png.c_str()));
    EXPECT_EQ(Output(fields + png + " 2>/dev/null"), "Ornimcam|2021:07:14 10:11:12\n");
    EXPECT_EQ(Output("exiftool -b -ICC_Profile " + png), Output("cat " + icc));
}

} // namespace

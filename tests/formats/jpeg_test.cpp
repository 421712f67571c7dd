/*
 * Checks the JPEG reader and writer against the libjpeg command-line tools and ImageMagick: each
 * test builds input files with cjpeg or convert, loads or saves them through the program, and
 * compares samples with djpeg's or ImageMagick's decode of the same file. The fixture's SetUp puts
 * every option these tests touch back to one fixed start, so each test changes only what it
 * studies before calling LoadImageFile, SaveImageFile, LoadPreviewImage or the probes. ReadPnm and
 * MaxDiff turn a reference decode into samples and the largest per-sample gap, while
 * FrameComponents and the byte-editing lambdas read or alter marker segments directly. Message
 * boxes are recorded by the fixture, and tests queue one boxes.Answer for each question they
 * expect the loader to ask. All files live in the fixture's directory, and every test skips when
 * cjpeg, djpeg or ImageMagick is missing.
 */
#include "services/longop.h"
#include "formats/formats.h"
#include "retouch/quantize.h"
#include "format_test.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using testutil::Bytes;
using testutil::ColoursOf;
using testutil::FormatTest;
using testutil::Picture;
using testutil::Rgb;

namespace {

// True only for exit status 0, so a missing tool, a failed conversion or a shell error all read as
// false.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

bool HaveTools() {
    // Asks each of the three tools for its version with all output discarded; ImageMagick is
    // called by its full path here and in every later convert command.
    return Shell("cjpeg -version < /dev/null > /dev/null 2>&1 && djpeg -version < /dev/null > /dev/null 2>&1 &&"
               " /usr/bin/convert -version > /dev/null 2>&1");
}

// A binary PGM or PPM with maxval 255, as djpeg and ImageMagick write them.
struct Pnm {
    // channels is 3 for P6 and 1 for P5; it stays 0 when reading fails, which MaxDiff treats as a
    // mismatch.
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> data;
    const std::uint8_t* At(int x, int y) const {
        // Samples lie row by row with channels bytes per pixel, so (x, y) starts at (y * width +
        // x) * channels; the arithmetic is done in size_t rather than int.
        return &data[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels)];
    }
};

// Only the binary P5 or P6 form is read; any other signature, a maxval other than 255 or too few
// sample bytes gives an empty Pnm with channels 0.
Pnm ReadPnm(const std::string& path) {
    Pnm p;
    std::vector<std::uint8_t> bytes = testutil::ReadFile(path);
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
        return p;
    p.channels = bytes[1] == '6' ? 3 : 1;
    std::size_t pos = 2;
    int fields[3] = {};
    // Each of width, height and maxval is found by skipping white space and then accumulating
    // decimal digits, so "P6\n203 141\n255\n" gives 203, 141 and 255 and leaves pos on the final
    // newline.
    for (int& field : fields) {
        while (pos < bytes.size() && std::isspace(bytes[pos]))
            ++pos;
        while (pos < bytes.size() && std::isdigit(bytes[pos]))
            field = field * 10 + (bytes[pos++] - '0');
    }
    ++pos; // the single white-space byte before the samples
    p.width = fields[0];
    p.height = fields[1];
    // For that header n = 203 * 141 * 3 = 85869 sample bytes must follow the newline; any bytes
    // after them are ignored.
    std::size_t n = std::size_t(p.width) * std::size_t(p.height) * std::size_t(p.channels);
    if (fields[2] != 255 || bytes.size() < pos + n)
        return Pnm{};
    p.data.assign(bytes.begin() + std::ptrdiff_t(pos), bytes.begin() + std::ptrdiff_t(pos + n));
    return p;
}

// The largest difference of one sample between the picture and a reference
// decode (a gray reference stands for three equal samples); -1 when the
// sizes differ.
int MaxDiff(DIBImage& image, const Pnm& ref, int rows = -1) {
    // A reference with channels 0 comes from a failed ReadPnm, so a missing or unreadable
    // reference also yields -1, which the tests' EXPECT_GE(diff, 0) reports.
    if (ref.width != image.Width() || ref.height != image.Height() || ref.channels == 0)
        return -1;
    int worst = 0;
    // A negative rows compares the whole height; otherwise only the first rows rows, capped at the
    // reference height, are compared, as for files decoded only in part.
    int lastRow = rows < 0 ? ref.height : std::min(rows, ref.height);
    // ColoursOf is used for true-colour and palette pictures alike, so both compare as RGB
    // triples.
    const Picture picture = ColoursOf(image);
    for (int y = 0; y < lastRow; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const Rgb& p = picture.at(x, y);
            const int rgb[3] = {p.r, p.g, p.b};
            const std::uint8_t* r = ref.At(x, y);
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(rgb[c]) - int(r[ref.channels == 3 ? c : 0])));
        }
    return worst;
}

// The number of components in the frame header of a JPEG file (0 if none).
int FrameComponents(const std::vector<std::uint8_t>& f) {
    // Scanning starts after the two-byte start-of-image marker and stops at the first FF C0, C1 or
    // C2 (baseline, extended or progressive frame); byte 9 past the FF is the component count,
    // after the two-byte length, one-byte precision and two-byte height and width, and i + 9 <
    // size keeps that byte in range.
    for (std::size_t i = 2; i + 9 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] >= 0xC0 && f[i + 1] <= 0xC2)
            return f[i + 9];
    return 0;
}

// Fixture shared by every test below: a fixed option state, reusable plasma pictures and wrappers
// for cjpeg, djpeg and the cancel helper.
class JpegTest : public FormatTest {
protected:
    // GTEST_SKIP inside SetUp ends the test before its body runs, so no test needs its own tool
    // check.
    void SetUp() override {
        if (!HaveTools())
            GTEST_SKIP() << "cjpeg, djpeg or ImageMagick is not installed";
        FormatTest::SetUp();
        // Fixed start for all tests: dithering on, 256 palette colours, the Normal decompression
        // set (setup 0) at denominator 1 with integer DCT, smooth upsampling and colour output,
        // both quantizer choices at 0, quality 75 with entropy optimisation, colour saving and
        // gray previews.
        for (auto [option, value] : std::initializer_list<std::pair<Opt, int>>{
                 {Opt::UseDithering, 1},          {Opt::NColorsCreatePal, 256},
                 {Opt::JpegDecompressionSetup, 0},
                 {Opt::LoadJpegGSNormal, 0},      {Opt::JpegDenomNormal, 1},
                 {Opt::JpegFastUpNormal, 0},      {Opt::JpegDCTTypeNormal, 0},
                 {Opt::JpegOptionFastQuantNormal, 0}, {Opt::JpegOption1PassNormal, 0},
                 {Opt::JpegQuality, 75},          {Opt::JpegEntOpt, 1},
                 {Opt::SaveJpegGS, 0},            {Opt::ImagePreviewGray, 1}})
            SetOption(option, value);
        // Progress state is reset after the options, so each test begins with no earlier load's
        // progress.
        ResetProgress();
    }

    // A photograph-like picture of the given size from ImageMagick's plasma.
    std::string Photo(int width, int height, int seed = 5) {
        // The name holds size and seed, so a second request for the same picture in one test
        // reuses the file instead of calling convert again, and a fixed seed makes the plasma
        // reproducible.
        std::string path = dir.File("photo-" + std::to_string(width) + "x" + std::to_string(height) +
                                    "-" + std::to_string(seed) + ".ppm");
        if (!std::filesystem::exists(path)) {
            // EXPECT rather than ASSERT: a failed convert still returns the path, and the later
            // cjpeg or load step then fails visibly.
            EXPECT_TRUE(Shell("/usr/bin/convert -seed " + std::to_string(seed) + " -size " +
                            std::to_string(width) + "x" + std::to_string(height) +
                            " plasma:fractal " + path));
        }
        return path;
    }

    // cjpeg's JPEG of `ppm` with extra switches.
    std::string Cjpeg(const std::string& ppm, const std::string& switches, const std::string& name) {
        // Callers pass distinct names when they need two outputs at once; reusing a name
        // overwrites the earlier file.
        std::string out = dir.File(name);
        EXPECT_TRUE(Shell("cjpeg " + switches + " -outfile " + out + " " + ppm));
        return out;
    }

    Pnm Djpeg(const std::string& jpeg, const std::string& switches) {
        // Every decode goes to the same djpeg.pnm, so the result is read into memory here before
        // the next call overwrites it.
        std::string out = dir.File("djpeg.pnm");
        EXPECT_TRUE(Shell("djpeg " + switches + " -outfile " + out + " " + jpeg));
        return ReadPnm(out);
    }

    // Cancels through the status menu once the title shows `percent`.
    void CancelAtTitle(const std::string& suffix) {
        // The testutil helper matches the suffix against later status titles; the tests pass
        // "-50%" for the half-way title and "%" for the first percentage shown.
        testutil::PostCancelAtTitleSuffix(suffix);
    }
};

// The decoder's settings reach the library: every set decodes exactly as
// djpeg does with the same choices (same library, so within rounding).
TEST_F(JpegTest, DecodesLikeDjpegForEverySetting) {
    // Each case gives cjpeg switches for the file, the decoder options to set (denom 1, 2, 4 or 8;
    // dct 0 int, 1 fast, 2 float; fastUp for plain upsampling; gray output), the djpeg switches
    // making the same choices, and the size the scaled decode must have.
    struct Case {
        const char* name;
        int width, height;
        const char* cjpeg;
        int denom, dct, fastUp, gray;
        const char* djpeg;
        int expectWidth, expectHeight;
    } cases[] = {
        {"baseline", 203, 141, "-quality 85", 1, 0, 0, 0, "-dct int", 203, 141},
        {"progressive", 203, 141, "-progressive", 1, 0, 0, 0, "", 203, 141},
        {"fast dct, plain upsampling", 203, 141, "", 1, 1, 1, 0, "-dct fast -nosmooth", 203, 141},
        {"float dct", 203, 141, "-sample 2x1", 1, 2, 0, 0, "-dct float", 203, 141},
        {"half", 1600, 1200, "", 2, 0, 0, 0, "-scale 1/2", 800, 600},
        {"quarter", 203, 141, "", 4, 0, 0, 0, "-scale 1/4", 51, 36},
        {"eighth", 203, 141, "", 8, 0, 0, 0, "-scale 1/8", 26, 18},
        {"grayscale output", 203, 141, "", 1, 0, 0, 1, "-grayscale", 203, 141},
        {"grayscale file", 203, 141, "-grayscale", 1, 0, 0, 0, "", 203, 141},
    };
    // Expected scaled sizes round up, as the library does: 203 / 4 = 50.75 gives 51, 141 / 4 =
    // 35.25 gives 36, and 141 / 8 = 17.6 gives 18.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // in.jpg is rewritten for each case, while Photo reuses the same PPM for all cases of one
        // size.
        std::string file = Cjpeg(Photo(c.width, c.height), c.cjpeg, "in.jpg");
        // The options are set before the load reads them; every case sets all four, so no choice
        // leaks from the case before.
        SetOption(Opt::JpegDenomNormal, c.denom);
        SetOption(Opt::JpegDCTTypeNormal, c.dct);
        SetOption(Opt::JpegFastUpNormal, c.fastUp);
        SetOption(Opt::LoadJpegGSNormal, c.gray);
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, file.c_str()));
        EXPECT_EQ(image.GetFileType(), FT_JPEG);
        EXPECT_TRUE(image.IsTrueColor());
        ASSERT_EQ(image.Width(), c.expectWidth);
        ASSERT_EQ(image.Height(), c.expectHeight);
        // SourceWidth keeps the file's width even when the decode is scaled, e.g. 1600 for the
        // 800-wide half case.
        EXPECT_EQ(image.SourceWidth(), c.width);
        Pnm ref = Djpeg(file, c.djpeg);
        int diff = MaxDiff(image, ref);
        // The lower bound catches a size or reference failure, which MaxDiff returns as -1; the
        // upper bound allows one step of rounding.
        EXPECT_GE(diff, 0);
        EXPECT_LE(diff, 1);
        // None of these files should raise a library warning, so no message box may be shown.
        EXPECT_TRUE(boxes.texts().empty());
    }
}

// The Preview set is used when JpegDecompressionSetup says so, and a JPEG
// that ImageMagick wrote decodes as djpeg decodes it.
TEST_F(JpegTest, PreviewSetAndImageMagickFiles) {
    std::string file = dir.File("im.jpg");
    // ImageMagick writes the file with its own headers, at quality 70 and 2x2 sampling, so this
    // case checks a file cjpeg did not make.
    ASSERT_TRUE(Shell("/usr/bin/convert " + Photo(120, 90, 9) + " -quality 70 -sampling-factor 2x2 " + file));
    // Setup 1 selects the Preview set, whose half scale, fast DCT and plain upsampling must match
    // djpeg's -scale 1/2 -dct fast -nosmooth.
    SetOption(Opt::JpegDecompressionSetup, 1);
    SetOption(Opt::JpegDenomPreview, 2);
    SetOption(Opt::JpegDCTTypePreview, 1);
    SetOption(Opt::JpegFastUpPreview, 1);
    SetOption(Opt::LoadJpegGSPreview, 0);
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, file.c_str()));
    int diff = MaxDiff(image, Djpeg(file, "-scale 1/2 -dct fast -nosmooth"));
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 1);
    // Back to the Normal set, which SetUp left at full scale with integer DCT and smooth
    // upsampling, so plain djpeg is the reference.
    SetOption(Opt::JpegDecompressionSetup, 0);
    ASSERT_TRUE(LoadImageFile(image, file.c_str()));
    diff = MaxDiff(image, Djpeg(file, ""));
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 1);
}

// Decoding straight to a palette picture uses the library's quantizer with
// the settings' choices; the colour table is the map the library used.
TEST_F(JpegTest, QuantizedDecodeMatchesDjpegColourMapping) {
    std::string file = Cjpeg(Photo(150, 100), "", "q.jpg");
    // A grayscale file, whose reference decode has one channel, checks the quantizer on gray
    // input.
    std::string gray = Cjpeg(Photo(150, 100), "-grayscale", "g.jpg");
    struct Case {
        const char* name;
        std::string file;
        int colors, onePass, fastQuant, dither;
        const char* djpeg;
    } cases[] = {
        {"two-pass, Floyd-Steinberg", file, 256, 0, 0, 1, "-colors 256 -dither fs"},
        {"two-pass, no dithering", file, 64, 0, 0, 0, "-colors 64 -dither none"},
        {"one-pass, ordered", file, 256, 1, 1, 1, "-colors 256 -onepass -dither ordered"},
        {"one-pass, Floyd-Steinberg", file, 100, 1, 0, 1, "-colors 100 -onepass -dither fs"},
        {"grayscale file", gray, 16, 0, 0, 0, "-colors 16 -dither none"},
    };
    // NeedQuantizeRead makes the load produce a palette picture; each case then picks colour
    // count, passes, quantizer speed and dithering.
    SetOption(Opt::NeedQuantizeRead, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetOption(Opt::NColorsCreatePal, c.colors);
        SetOption(Opt::JpegOption1PassNormal, c.onePass);
        SetOption(Opt::JpegOptionFastQuantNormal, c.fastQuant);
        SetOption(Opt::UseDithering, c.dither);
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, c.file.c_str()));
        ASSERT_FALSE(image.IsTrueColor());
        // The library may use fewer colours than asked for but never more.
        EXPECT_LE(image.GetNumColors(), c.colors);
        // Exact equality: the same library quantizer with the same choices gives identical
        // samples, so an option that did not reach the decoder shows as a nonzero difference.
        EXPECT_EQ(MaxDiff(image, Djpeg(c.file, c.djpeg)), 0);
    }
}

// With the system palette the load maps onto the 16 Windows colours for both dither settings,
// checked against SetWindows16ColorMap's table and against djpeg -map with that table, and its
// progress must rise in a single pass.
TEST_F(JpegTest, SystemColoursGiveTheSixteenWindowsColoursInOnePass) {
    std::string file = Cjpeg(Photo(150, 100), "", "s.jpg");
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::UseSysPalette, 1);
    SetOption(Opt::JpegOption1PassNormal, 0); // ignored: the map is given
    std::vector<int> percents;
    // Titles ending in '%' are progress; the number after the last '-' is parsed, so "s.jpg-42%"
    // records 42.
    platform::Console().onTitle = [&](const std::string& t) {
        if (t.size() > 1 && t.back() == '%')
            percents.push_back(std::atoi(t.substr(t.rfind('-') + 1).c_str()));
    };
    // Progress titles carry this name before their percentage.
    SetIoFileTitle("s.jpg");
    for (int dither : {0, 1}) {
        SCOPED_TRACE(dither);
        SetOption(Opt::UseDithering, dither);
        percents.clear();
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, file.c_str()));
        ASSERT_EQ(image.GetNumColors(), 16);
        RgbQuad table[256];
        image.CopyColorTableTo(table);
        // Fills ColorMap() with the 16 colours so the loaded table can be compared entry by entry.
        SetWindows16ColorMap();
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(table[i].red, ColorMap()[i].red) << i;
            EXPECT_EQ(table[i].green, ColorMap()[i].green) << i;
            EXPECT_EQ(table[i].blue, ColorMap()[i].blue) << i;
        }
        // djpeg maps to a given colour map the same way.
        std::string map = dir.File("map.ppm");
        {
            // The header "P6 16 1 255\n" makes a 16 x 1 picture whose pixels are the map's
            // colours, the form djpeg -map reads.
            std::vector<std::uint8_t> m = {'P', '6', ' ', '1', '6', ' ', '1', ' ', '2', '5', '5', '\n'};
            for (int i = 0; i < 16; ++i)
                m.insert(m.end(), {ColorMap()[i].red, ColorMap()[i].green, ColorMap()[i].blue});
            testutil::WriteFile(map, m);
        }
        EXPECT_EQ(MaxDiff(image, Djpeg(file, std::string("-map ") + map +
                                                 (dither ? " -dither fs" : " -dither none"))),
                  0);
        // One pass: the percentage only rises.
        ASSERT_FALSE(percents.empty());
        // Strictly rising percentages mean no second pass restarted the count.
        for (std::size_t i = 1; i < percents.size(); ++i)
            EXPECT_GT(percents[i], percents[i - 1]);
    }
}

TEST_F(JpegTest, TwoPassQuantizingShowsBothHalvesOfTheProgress) {
    // A tall 64 x 1200 picture gives enough rows for several progress titles in each pass.
    std::string file = Cjpeg(Photo(64, 1200), "", "t.jpg");
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::NColorsCreatePal, 256);
    SetOption(Opt::JpegOption1PassNormal, 0);
    DIBImage& image = CurrentImage();
    // The first pass runs before the picture exists; the second fills it.
    struct Title {
        std::string text;
        bool picture;
    };
    std::vector<Title> titles;
    platform::Console().onTitle = [&](const std::string& t) {
        // Each title is stored with whether the picture block exists yet, which separates
        // first-pass titles from second-pass ones.
        titles.push_back({t, bool(image.Block())});
    };
    SetIoFileTitle("t.jpg");
    ASSERT_TRUE(LoadImageFile(image, file.c_str()));
    // At least the start and end titles plus one title from each pass.
    ASSERT_GE(titles.size(), 4u);
    EXPECT_EQ(titles.front().text, "starting decompression...");
    EXPECT_EQ(titles.back().text, "finishing decompression...");
    int last = -1, firstPass = 0, secondPass = 0;
    for (std::size_t i = 1; i + 1 < titles.size(); ++i) {
        // rfind with position 0 is a starts-with test for "t.jpg-"; the percentage starts after
        // those 6 characters.
        ASSERT_EQ(titles[i].text.rfind("t.jpg-", 0), 0u) << titles[i].text;
        int percent = std::atoi(titles[i].text.c_str() + 6);
        // Strictly rising across both passes: the first pass reports up to 50 and the second from
        // 50 to 100, so the count never restarts.
        EXPECT_GT(percent, last);
        last = percent;
        if (titles[i].picture) {
            EXPECT_GE(percent, 50);
            EXPECT_LE(percent, 100);
            ++secondPass;
        } else {
            EXPECT_LE(percent, 50);
            ++firstPass;
        }
    }
    EXPECT_GT(firstPass, 0);
    EXPECT_GT(secondPass, 0);
}

// The library's end-of-file warning is a question: No decodes on, Yes
// stops with no further message and keeps the rows decoded so far.
TEST_F(JpegTest, CutShortFileAsksWhetherToAbort) {
    std::string whole = Cjpeg(Photo(320, 240), "-quality 90", "whole.jpg");
    Pnm ref = Djpeg(whole, "");
    std::vector<std::uint8_t> bytes = testutil::ReadFile(whole);
    // Keeps the first 60 percent of the bytes, e.g. 12000 of a 20000-byte file; the test expects
    // at least the first 64 rows to lie within that part.
    bytes.resize(bytes.size() * 6 / 10);
    std::string cut = dir.File("cut.jpg");
    testutil::WriteFile(cut, bytes);
    const std::string question = "Premature end of JPEG file.\nAbort decompression?";
    DIBImage& image = CurrentImage();

    // Going on, the decoder also warns of the data segment it had to end.
    boxes.Answer(platform::AnswerNo);
    boxes.Answer(platform::AnswerNo);
    ASSERT_TRUE(LoadImageFile(image, cut.c_str()));
    EXPECT_EQ(boxes.texts(),
              (std::vector<std::string>{
                  question, "Corrupt JPEG data: premature end of data segment.\nAbort decompression?"}));
    EXPECT_EQ(image.Width(), 320);
    // Only the first 64 rows are compared; rows past the cut hold whatever the decoder filled in.
    EXPECT_EQ(MaxDiff(image, ref, 64), 0);

    // Clears the recorded boxes so the Yes run's texts stand alone.
    platform::Console().boxes.clear();
    boxes.Answer(platform::AnswerYes);
    // Yes aborts: the load reports failure, yet the rows already decoded stay in the picture
    // block.
    EXPECT_FALSE(LoadImageFile(image, cut.c_str()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{question});
    ASSERT_TRUE(bool(image.Block()));
    EXPECT_EQ(MaxDiff(image, ref, 64), 0);

    // The preview reports the warning by its result.
    DIBImage preview;
    // The preview returns 1 for a file that raised a warning and 0 for a clean one, and shows no
    // box, since the texts still hold only the Yes run's question.
    EXPECT_EQ(LoadPreviewImage(preview, cut.c_str(), 400, 400), 1);
    EXPECT_EQ(LoadPreviewImage(preview, whole.c_str(), 400, 400), 0);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{question});
}

// Bytes the library passes over between segments (warning of them) leave
// the picture's data whole, and a second picture after the end marker is
// not read: each file loads as djpeg decodes it.
TEST_F(JpegTest, StrayBytesBetweenSegmentsAndASecondPictureAfterTheEnd) {
    const std::string plainPath = Cjpeg(Photo(96, 64), "", "plain.jpg");
    const Pnm ref = Djpeg(plainPath, "");
    const std::vector<std::uint8_t> plain = testutil::ReadFile(plainPath);
    // The plain file with `bytes` put in front of its quantization table.
    auto beforeTables = [&](const std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint8_t> f = plain;
        // The first FF DB after the start marker begins a quantization table; the bytes go in just
        // before it, so they sit between segments.
        for (std::size_t i = 2; i + 1 < f.size(); ++i)
            if (f[i] == 0xFF && f[i + 1] == 0xDB) {
                f.insert(f.begin() + std::ptrdiff_t(i), bytes.begin(), bytes.end());
                break;
            }
        return f;
    };
    // An EXIF block of orientation 1 whose marker has 16 stray bytes before
    // it, a stuffed 0xFF 0x00 pair among them.
    const std::vector<std::uint8_t> exif = Bytes()
                                               .fill(7, 0x00).u8(0xFF).u8(0x00).fill(7, 0x5A)
                                               .u8(0xFF).u8(0xE1).u8(0).u8(34).str("Exif").u8(0).u8(0)
                                               .str("II").u16(42).u32(8).u16(1)
                                               .u16(0x112).u16(3).u32(1).u16(1).u16(0).u32(0)
                                               .data;
    // A whole second JPEG follows the first one's end marker.
    std::vector<std::uint8_t> twoPictures = plain;
    const std::vector<std::uint8_t> second = testutil::ReadFile(Cjpeg(Photo(40, 120, 9), "", "second.jpg"));
    twoPictures.insert(twoPictures.end(), second.begin(), second.end());

    // In the EXIF case the APP1 length 34 counts itself (2), "Exif" with two zeros (6), the TIFF
    // header (8), the entry count (2), one 12-byte orientation entry and the 4-byte next-directory
    // offset; the 16 stray bytes are 7 zeros, the FF 00 pair and 7 more bytes.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> warnings;
    } cases[] = {
        {"junk before the tables", beforeTables(Bytes().fill(5, 0x5A).data),
         {"Corrupt JPEG data: 5 extraneous bytes before marker 0xdb.\nAbort decompression?"}},
        {"junk before an EXIF block", beforeTables(exif),
         {"Corrupt JPEG data: 16 extraneous bytes before marker 0xe1.\nAbort decompression?"}},
        {"a second picture appended", twoPictures, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same stray.jpg through the fixture's Write helper.
        const std::string path = Write("stray.jpg", c.bytes);
        platform::Console().boxes.clear();
        // One No for each expected warning, so the load goes on past each of them.
        for (std::size_t i = 0; i < c.warnings.size(); ++i)
            boxes.Answer(platform::AnswerNo);
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, path.c_str()));
        EXPECT_EQ(boxes.texts(), c.warnings);
        // Every case must decode exactly like the plain file: the stray bytes are skipped and the
        // appended picture plays no part.
        EXPECT_EQ(MaxDiff(image, ref), 0);
        DIBImage preview;
        // The 96 x 64 box equals the picture size; the result is 1 when the load warned and 0 when
        // it did not.
        EXPECT_EQ(LoadPreviewImage(preview, path.c_str(), 96, 64), c.warnings.empty() ? 0 : 1);
    }
}

// Damaged files: the library's message (or ours for a picture the file
// cannot hold), failure, and no picture.
TEST_F(JpegTest, DamagedFilesReportAndFail) {
    std::vector<std::uint8_t> good = testutil::ReadFile(Cjpeg(Photo(40, 30), "", "good.jpg"));
    // The arithmetic-coded copy is used only for the case whose huge frame it can describe in a
    // few bytes.
    std::vector<std::uint8_t> arithmetic =
        testutil::ReadFile(Cjpeg(Photo(40, 30), "-arithmetic", "arith.jpg"));
    // The offset counts from the marker's FF byte: withByte(0xDA, 5, 9) sets the scan's first
    // component selector, after the two-byte length and the component count, to 9, and
    // withByte(0xC0, 4, 12) sets the frame's sample precision to 12.
    auto withByte = [&](std::uint8_t marker, std::size_t offset, std::uint8_t value) {
        // The file with one byte of the first segment of this marker changed.
        std::vector<std::uint8_t> f = good;
        for (std::size_t i = 2; i + offset < f.size(); ++i)
            if (f[i] == 0xFF && f[i + 1] == marker) {
                f[i + offset] = value;
                break;
            }
        return f;
    };
    // Writes big-endian height at bytes 5 and 6 and width at 7 and 8 of the first FF C0 (baseline
    // Huffman) or FF C9 (arithmetic) frame, e.g. 60000 = 0xEA60 becomes EA 60.
    auto withFrameSize = [&](unsigned w, unsigned h, const std::vector<std::uint8_t>& from) {
        std::vector<std::uint8_t> f = from;
        for (std::size_t i = 2; i + 8 < f.size(); ++i)
            if (f[i] == 0xFF && (f[i + 1] == 0xC0 || f[i + 1] == 0xC9)) {
                f[i + 5] = std::uint8_t(h >> 8), f[i + 6] = std::uint8_t(h);
                f[i + 7] = std::uint8_t(w >> 8), f[i + 8] = std::uint8_t(w);
                break;
            }
        return f;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> messages; // "%s" stands for the path
    } cases[] = {
        {"no image", Bytes().u8(0xFF).u8(0xD8).u8(0xFF).u8(0xD9).data,
         {"JPEG datastream contains no image"}},
        {"garbage after the signature", Bytes().u8(0xFF).u8(0xD8).fill(64, 0x5A).data,
         {"Premature end of JPEG file.\nAbort decompression?",
          "Corrupt JPEG data: 64 extraneous bytes before marker 0xd9.\nAbort decompression?",
          "JPEG datastream contains no image"}},
        {"unknown component in the scan", withByte(0xDA, 5, 9), {"Invalid component ID 9 in SOS"}},
        {"12-bit samples", withByte(0xC0, 4, 12), {"Unsupported JPEG data precision 12"}},
        {"zero width", withFrameSize(0, 30, good), {"Empty JPEG image (DNL not supported)"}},
        {"a picture the file cannot hold", withFrameSize(60000, 60000, good), {"Short file: %s"}},
        // Arithmetic coding can hold such a picture in a few bytes; it is
        // too large for a picture block.
        {"a picture too large to hold", withFrameSize(65500, 65500, arithmetic), {"Not enough memory !"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share bad.jpg, rewritten each time.
        std::string path = dir.File("bad.jpg");
        testutil::WriteFile(path, c.bytes);
        platform::Console().boxes.clear();
        DIBImage& image = CurrentImage();
        EXPECT_FALSE(LoadImageFile(image, path.c_str()));
        std::vector<std::string> expected = c.messages;
        // The path is put in where a message names the file, as "Short file: %s" does.
        for (std::string& m : expected)
            if (auto at = m.find("%s"); at != std::string::npos)
                m.replace(at, 2, path);
        EXPECT_EQ(boxes.texts(), expected);
        EXPECT_FALSE(bool(image.Block()));
        // Every case keeps the FF D8 signature, so ProbeJpeg still reports FT_JPEG although the
        // load failed.
        EXPECT_EQ(ProbeJpeg(image), FT_JPEG);
        DIBImage preview;
        // The preview reports the failure with result 2 and also leaves no picture.
        EXPECT_EQ(LoadPreviewImage(preview, path.c_str(), 64, 64), 2);
        EXPECT_FALSE(bool(preview.Block()));
    }
}

// Saving: our files load in djpeg and ImageMagick, colour or grayscale, and
// palette pictures are written in colour from their colour table.
TEST_F(JpegTest, WrittenFilesLoadElsewhere) {
    DIBImage& image = CurrentImage();
    std::string source = Cjpeg(Photo(130, 70), "-quality 95", "src.jpg");
    ASSERT_TRUE(LoadImageFile(image, source.c_str()));

    // The same loaded picture is saved once in colour and once in grayscale.
    for (int gray : {0, 1}) {
        SCOPED_TRACE(gray);
        SetOption(Opt::SaveJpegGS, gray);
        SetOption(Opt::JpegQuality, 90);
        std::string ours = dir.File("ours.jpg");
        ASSERT_TRUE(SaveImageFile(image, ours.c_str()));
        EXPECT_TRUE(boxes.texts().empty());
        // One frame component for grayscale saving, three for colour.
        EXPECT_EQ(FrameComponents(testutil::ReadFile(ours)), gray ? 1 : 3);
        Pnm theirs = Djpeg(ours, "");
        EXPECT_EQ(theirs.channels, gray ? 1 : 3);
        std::string im = dir.File("im.ppm");
        // ImageMagick serves as a second decoder; -depth 8 gives maxval 255, the only form ReadPnm
        // accepts.
        ASSERT_TRUE(Shell("/usr/bin/convert " + ours + " -depth 8 ppm:" + im));
        Pnm magick = ReadPnm(im);
        ASSERT_EQ(magick.width, 130);
        ASSERT_EQ(magick.height, 70);
        // Both decoders agree, and close to the picture that was saved.
        DIBImage reread;
        ASSERT_TRUE(LoadImageFile(reread, ours.c_str()));
        EXPECT_LE(MaxDiff(reread, theirs), 1);
        EXPECT_LE(MaxDiff(reread, magick), 1);
        if (gray) {
            const Picture picture = ColoursOf(reread);
            // Samples every 7th row and 13th column, 10 x 10 points, each of which must be gray.
            for (int y = 0; y < 70; y += 7)
                for (int x = 0; x < 130; x += 13) {
                    const Rgb& p = picture.at(x, y);
                    EXPECT_TRUE(p.r == p.g && p.g == p.b);
                }
        }
    }

    // A palette picture of flat 16 x 16 tiles: each tile comes back in its colour.
    SetOption(Opt::SaveJpegGS, 0);
    SetOption(Opt::JpegQuality, 95);
    const RgbQuad colors[4] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {40, 200, 120, 0}};
    DIBImage palette;
    // A 64 x 32 picture with a 4-entry colour table, filled below in 16 x 16 tiles, 4 across and 2
    // down.
    ASSERT_TRUE(palette.Create(64, 32, false, colors, 4, 0));
    palette.Lock();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            palette.RowPtr(y)[x] = std::uint8_t((x / 16 + y / 16) % 4);
    palette.Unlock();
    // Marked as JPEG before the save, as the other saves here do for pictures not loaded from a
    // JPEG.
    palette.SetFileType(FT_JPEG);
    std::string ours = dir.File("palette.jpg");
    ASSERT_TRUE(SaveImageFile(palette, ours.c_str()));
    // Three components: the palette picture is written in colour from its table.
    EXPECT_EQ(FrameComponents(testutil::ReadFile(ours)), 3);
    Pnm theirs = Djpeg(ours, "");
    ASSERT_EQ(theirs.width, 64);
    // The loops visit x = 4, 20, 36, 52 and y = 4, 20; with the +4 below each sample sits at (8,
    // 8) inside its tile, away from the tile edges.
    for (int y = 4; y < 32; y += 16)
        for (int x = 4; x < 64; x += 16) {
            const RgbQuad& e = colors[(x / 16 + y / 16) % 4];
            const std::uint8_t* p = theirs.At(x + 4, y + 4);
            // A tolerance of 6 covers the JPEG coding loss at quality 95 on flat tiles.
            EXPECT_NEAR(p[0], e.red, 6) << x << "," << y;
            EXPECT_NEAR(p[1], e.green, 6) << x << "," << y;
            EXPECT_NEAR(p[2], e.blue, 6) << x << "," << y;
        }
}

// Quality and entropy optimisation reach the encoder: the file matches
// cjpeg's with the same choices byte for byte.
TEST_F(JpegTest, QualityAndOptimisationMatchCjpeg) {
    std::string ppm = Photo(100, 60);
    DIBImage& image = CurrentImage();
    std::string bmp = dir.File("src.bmp");
    // Uncompressed BMP3 keeps the plasma samples unchanged, so the loaded picture equals the PPM
    // cjpeg reads and a byte-for-byte match is possible.
    ASSERT_TRUE(Shell("/usr/bin/convert " + ppm + " -compress None BMP3:" + bmp));
    ASSERT_TRUE(LoadImageFile(image, bmp.c_str()));
    struct Case {
        int quality, optimize, gray;
        const char* cjpeg;
    } cases[] = {
        {75, 1, 0, "-quality 75 -optimize"},
        {20, 0, 0, "-quality 20"},
        {95, 1, 1, "-quality 95 -optimize -grayscale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cjpeg);
        SetOption(Opt::JpegQuality, c.quality);
        SetOption(Opt::JpegEntOpt, c.optimize);
        SetOption(Opt::SaveJpegGS, c.gray);
        // The picture was loaded from a BMP, so its type is set to JPEG before each save.
        image.SetFileType(FT_JPEG);
        std::string ours = dir.File("ours.jpg");
        ASSERT_TRUE(SaveImageFile(image, ours.c_str()));
        // Identical bytes show quality, entropy optimisation and grayscale all reach the encoder
        // as cjpeg sets them.
        EXPECT_EQ(testutil::ReadFile(ours), testutil::ReadFile(Cjpeg(ppm, c.cjpeg, "theirs.jpg")));
    }
}

TEST_F(JpegTest, CancelKeepsTheRowsReadAndLeavesNoPartialFile) {
    // 2400 rows give many percentage titles to cancel at.
    std::string file = Cjpeg(Photo(64, 2400), "", "long.jpg");
    DIBImage& image = CurrentImage();
    SetIoFileTitle("long.jpg");

    // Cancelling at 50 percent and answering No leaves the load running to success; only the
    // confirmation question is shown.
    CancelAtTitle("-50%");
    boxes.Answer(platform::AnswerNo);
    ASSERT_TRUE(LoadImageFile(image, file.c_str()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to Cancel the operation?"});

    // At the first percentage shown: while rows are decoded (the rows
    // decoded so far stay), or while a progressive file's scans are still
    // being read (no picture yet).
    for (const std::string& name :
         {file, Cjpeg(Photo(64, 2400), "-progressive", "long-progressive.jpg")}) {
        SCOPED_TRACE(name);
        const bool progressive = name != file;
        platform::Console().boxes.clear();
        // Progress is reset so that "%" matches the first percentage of this load, not of the one
        // before.
        ResetProgress();
        CancelAtTitle("%");
        boxes.Answer(platform::AnswerYes);
        EXPECT_FALSE(LoadImageFile(image, name.c_str()));
        // A sequential file is decoded row by row into the block, so the block exists when the
        // cancel comes; a progressive file is still reading its scans, with no block yet.
        EXPECT_EQ(bool(image.Block()), !progressive);
        if (!progressive) {
            EXPECT_EQ(image.Height(), 2400);
            // The first 64 rows must match djpeg within one step.
            const int rows = MaxDiff(image, Djpeg(name, ""), 64);
            EXPECT_GE(rows, 0);
            EXPECT_LE(rows, 1);
        }
        // After a cancel the IO state is back to 0 and the file handle is closed.
        EXPECT_EQ(image.GetIoState(), 0);
        EXPECT_EQ(image.fileHandle, nullptr);
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to Cancel the operation?"});
    }

    // Removes the title hook so the reload below runs to the end.
    platform::Console().onTitle = nullptr;
    ASSERT_TRUE(LoadImageFile(image, file.c_str()));
    std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    std::string target = dir.File("target.jpg");
    // The "old" content shows whether a failed save touched the target.
    testutil::WriteFile(target, old);
    platform::Console().boxes.clear();
    CancelAtTitle("-50%");
    boxes.Answer(platform::AnswerYes);
    EXPECT_FALSE(SaveImageFile(image, target.c_str()));
    EXPECT_EQ(testutil::ReadFile(target), old);
    // No ".ornim-part" file may remain beside the target.
    EXPECT_FALSE(std::filesystem::exists(target + ".ornim-part"));
    // The picture in memory stays after a cancelled save.
    EXPECT_TRUE(bool(image.Block()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to Cancel the operation?"});

    // Without a cancel the same save goes through, with its status titles.
    std::vector<std::string> titles;
    platform::Console().onTitle = [&](const std::string& t) { titles.push_back(t); };
    ResetProgress();
    EXPECT_TRUE(SaveImageFile(image, target.c_str()));
    EXPECT_EQ(FrameComponents(testutil::ReadFile(target)), 3);
    ASSERT_GE(titles.size(), 4u);
    EXPECT_EQ(titles.front(), "starting compression...");
    // The percentage is written with two digits, so the first title reads 00.
    EXPECT_EQ(titles[1], "long.jpg-00%");
    EXPECT_EQ(titles[titles.size() - 2], "long.jpg-100%");
    EXPECT_EQ(titles.back(), "finishing compression...");
}

// A library error while writing shows its message, fails, and leaves the
// old file as it was.
TEST_F(JpegTest, FailedSaveKeepsTheOldFile) {
    // Width 65501 is one past the 65500-pixel limit named in the expected message.
    DIBImage wide;
    const RgbQuad gray = {128, 128, 128, 0};
    ASSERT_TRUE(wide.Create(65501, 2, false, &gray, 1, 0));
    wide.SetFileType(FT_JPEG);
    std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    std::string target = dir.File("wide.jpg");
    testutil::WriteFile(target, old);
    EXPECT_FALSE(SaveImageFile(wide, target.c_str()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Maximum supported image dimension is 65500 pixels"});
    EXPECT_EQ(testutil::ReadFile(target), old);
    EXPECT_FALSE(std::filesystem::exists(target + ".ornim-part"));
    // The file handle is closed after the failed save.
    EXPECT_EQ(wide.fileHandle, nullptr);
}

// The preview decodes at the coarsest scale that still covers the box, with
// the fast choices and in grayscale when ImagePreviewGray is on, then fits
// the box.
TEST_F(JpegTest, PreviewPicksTheCoarsestCoveringScale) {
    // Each case gives picture size, box, the gray option, and the djpeg switches whose decode the
    // preview must equal before fitting.
    struct Case {
        int width, height, boxWidth, boxHeight, gray;
        const char* djpeg; // the decode the preview must match before fitting
    } cases[] = {
        {640, 480, 160, 120, 1, "-scale 1/4 -dct fast -nosmooth -grayscale"},
        {641, 480, 160, 120, 1, "-scale 1/8 -dct fast -nosmooth -grayscale"},
        {300, 200, 160, 120, 0, "-scale 1/2 -dct fast -nosmooth"},
        {100, 80, 160, 120, 0, "-dct fast -nosmooth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        SetOption(Opt::ImagePreviewGray, c.gray);
        std::string file = Cjpeg(Photo(c.width, c.height), "", "p.jpg");
        // The expected preview: the reference decode fitted as the preview fits it.
        Pnm ref = Djpeg(file, c.djpeg);
        DIBImage expected;
        // A true-colour picture of the reference decode's size, to be fitted like the preview.
        ASSERT_TRUE(expected.Create(ref.width, ref.height, true, nullptr, 0, 0));
        expected.Lock();
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x) {
                const std::uint8_t* p = ref.At(x, y);
                std::uint8_t* q = expected.RowPtr(y) + 3 * x;
                // Pixels are stored blue, green, red, so q[0] takes p[2]; a gray reference puts
                // its single sample in all three.
                q[0] = p[ref.channels == 3 ? 2 : 0];
                q[1] = p[ref.channels == 3 ? 1 : 0];
                q[2] = p[0];
            }
        expected.Unlock();
        // Gives the expected picture the file's full size, then fits it to the box, so its final
        // size and samples can be compared with the preview's.
        expected.SetSourceSize(c.width, c.height);
        ASSERT_TRUE(expected.ShrinkToFit(c.boxWidth, c.boxHeight));

        DIBImage preview;
        // Result 0: a clean preview with no warning.
        ASSERT_EQ(LoadPreviewImage(preview, file.c_str(), c.boxWidth, c.boxHeight), 0);
        ASSERT_EQ(preview.Width(), expected.Width());
        ASSERT_EQ(preview.Height(), expected.Height());
        int worst = 0;
        const Picture got = ColoursOf(preview), want = ColoursOf(expected);
        for (int y = 0; y < preview.Height(); ++y)
            for (int x = 0; x < preview.Width(); ++x) {
                const Rgb& a = got.at(x, y);
                const Rgb& b = want.at(x, y);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g),
                                  std::abs(a.b - b.b)});
            }
        // Within one step of the fitted reference decode.
        EXPECT_LE(worst, 1);
    }
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(JpegTest, ProbesReadSignatureAndHeader) {
    // A JPEG saved under a .gif name: the probes must go by content, not by name.
    std::string jpeg = Cjpeg(Photo(77, 33), "", "x.gif"); // the name plays no part
    std::string bmp = dir.File("x.bmp");
    ASSERT_TRUE(Shell("/usr/bin/convert " + Photo(77, 33) + " -compress None BMP3:" + bmp));
    std::string damaged = dir.File("d.jpg");
    // The FF D8 signature followed by 40 bytes that form no segment: the signature probe accepts
    // it, the header probe does not.
    testutil::WriteFile(damaged, Bytes().u8(0xFF).u8(0xD8).fill(40, 7).data);
    std::string missing = dir.File("missing.jpg");

    DIBImage image;
    struct Case {
        std::string path;
        int probe, header, width, height;
    } cases[] = {
        {jpeg, FT_JPEG, FT_JPEG, 77, 33},
        {damaged, FT_JPEG, 0, -1, -1},
        {bmp, 0, 0, -1, -1},
        {missing, FT_CANNOT_OPEN, FT_CANNOT_OPEN, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // fileName points into the Case's string, which lives for the whole loop.
        image.fileName = c.path.c_str();
        // -1 marks the size unread; it stays so unless the header probe finds a frame.
        image.probedWidth = image.probedHeight = -1;
        EXPECT_EQ(ProbeJpeg(image), c.probe);
        EXPECT_EQ(ProbeJpegHeader(image), c.header);
        EXPECT_EQ(image.probedWidth, c.width);
        EXPECT_EQ(image.probedHeight, c.height);
        // Each probe closes the file before returning.
        EXPECT_EQ(image.fileHandle, nullptr);
    }
    int w = 0, h = 0;
    // ProbeImageFile gives type and size in one call.
    EXPECT_EQ(ProbeImageFile(image, jpeg.c_str(), w, h), FT_JPEG);
    EXPECT_EQ(w, 77);
    EXPECT_EQ(h, 33);
    ASSERT_TRUE(LoadImageFile(CurrentImage(), jpeg.c_str()));
    EXPECT_EQ(CurrentImage().GetFileType(), FT_JPEG);
    EXPECT_TRUE(boxes.texts().empty());
}

// A four-colour JPEG of `width` x `height` at quality 100, ink values from
// `ink`; with the Adobe marker the file holds 255 - ink (the inverted
// convention of the programs that write that marker), without it the ink.
void WriteCmykJpeg(const std::string& path, int width, int height, bool adobe, bool ycck,
                   const std::function<void(int, int, std::uint8_t*)>& ink) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // jpeg_std_error installs libjpeg's default handler, which exits the process on a fatal error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    // in_color_space must be set before jpeg_set_defaults, which reads it to choose its defaults.
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    // YCCK stores the C, M and Y channels transformed and K as given; CMYK stores all four inks as
    // given.
    jpeg_set_colorspace(&c, ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&c, 100, TRUE);
    // Set after jpeg_set_colorspace, which itself turns the Adobe marker on for CMYK and YCCK;
    // this line is what lets the no-marker case exist.
    c.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(std::size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ink(x, y, &row[std::size_t(x) * 4]);
            // With the marker each value is stored inverted, e.g. ink 65 is written as 190.
            if (adobe)
                for (int k = 0; k < 4; ++k)
                    row[std::size_t(x) * 4 + std::size_t(k)] =
                        std::uint8_t(255 - row[std::size_t(x) * 4 + std::size_t(k)]);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing writes the end marker through f, so f is closed only after the library is done
    // with it.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// CMYK and YCCK files load as RGB: the colour each ink leaves,
// (255 - c)(255 - k) / 255, whichever convention the file uses.
TEST_F(JpegTest, FourColourFilesLoadAsRgb) {
    const int w = 64, h = 32;
    // Flat 16 x 16 blocks of ink (whole coding units even with subsampled
    // colour), so that the coding loses next to nothing.
    auto ink = [](int x, int y, std::uint8_t* cmyk) {
        // b is the block number 0 to 7 over 4 x 2 blocks of 16; block 5 gets c 155, m 79 (335 mod
        // 256), y 170 and k 65.
        const int b = (x / 16) + 4 * (y / 16);
        cmyk[0] = std::uint8_t(b * 31 % 256);
        cmyk[1] = std::uint8_t(b * 67 % 256);
        cmyk[2] = std::uint8_t(255 - b * 17);
        cmyk[3] = std::uint8_t(b * 13);
    };
    struct Case {
        const char* name;
        bool adobe, ycck;
    };
    for (const Case& c : {Case{"CMYK, Adobe", true, false}, Case{"YCCK, Adobe", true, true},
                          Case{"CMYK without the marker", false, false}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("cmyk.jpg");
        WriteCmykJpeg(path, w, h, c.adobe, c.ycck, ink);
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, path.c_str()))
            << (boxes.texts().empty() ? "" : boxes.texts()[0]);
        ASSERT_TRUE(image.IsTrueColor());
        const Picture picture = ColoursOf(image);
        int worst = 0;
        // Away from the block edges, where upsampled colour blends.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Skips 2 pixels at each side of a block, where upsampled colour blends with the
                // neighbour.
                if (x % 16 < 2 || x % 16 > 13 || y % 16 < 2 || y % 16 > 13)
                    continue;
                std::uint8_t k[4];
                ink(x, y, k);
                // For block 5 red is (255 - 155) * (255 - 65) / 255 = 19000 / 255 = 74 with
                // integer division.
                const int want[3] = {(255 - k[0]) * (255 - k[3]) / 255,
                                     (255 - k[1]) * (255 - k[3]) / 255,
                                     (255 - k[2]) * (255 - k[3]) / 255};
                const Rgb& got = picture.at(x, y);
                worst = std::max({worst, std::abs(got.r - want[0]), std::abs(got.g - want[1]),
                                  std::abs(got.b - want[2])});
            }
        // A tolerance of 3 allows for coding and colour-conversion rounding.
        EXPECT_LE(worst, 3);
    }

    // ImageMagick's own CMYK file (YCCK with the marker) loads as it shows it.
    const std::string cmyk = dir.File("im-cmyk.jpg"), ref = dir.File("im-ref.ppm");
    ASSERT_TRUE(Shell("/usr/bin/convert " + Photo(61, 43) + " -colorspace CMYK " + cmyk));
    // ImageMagick's own sRGB conversion of its CMYK file is the reference.
    ASSERT_TRUE(Shell("/usr/bin/convert " + cmyk + " -colorspace sRGB -depth 8 " + ref));
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, cmyk.c_str()));
    EXPECT_LE(MaxDiff(image, ReadPnm(ref)), 1);

    // Asked for, the reduction to a palette follows the decode.
    SetOption(Opt::NeedQuantizeRead, 1);
    // The same file again, now reduced to a palette after the decode.
    ASSERT_TRUE(LoadImageFile(image, cmyk.c_str()));
    EXPECT_FALSE(image.IsTrueColor());
    // No box of any kind appears during the quantized load.
    EXPECT_TRUE(boxes.shown().empty());
}

// The converter goes on past corrupt data, as djpeg does: the warning on
// standard error, the rows there are written, exit status 0.
TEST_F(JpegTest, ConverterGoesOnPastCorruptData) {
    // /proc/self/exe names the running test binary on Linux; the converter is looked for in the
    // same directory.
    const std::filesystem::path convert =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ornim-convert";
    if (!std::filesystem::exists(convert))
        GTEST_SKIP() << "ornim-convert is not built beside the tests";
    std::vector<std::uint8_t> jpeg = testutil::ReadFile(Cjpeg(Photo(64, 48), "", "whole.jpg"));
    // Half the bytes, so the decoder runs out of data part way.
    jpeg.resize(jpeg.size() / 2);
    const std::string cut = Write("cut.jpg", jpeg), out = dir.File("out.ppm"),
                      err = dir.File("err.txt");
    // Exit status 0 despite the corrupt data, with standard error sent to err.txt.
    EXPECT_TRUE(Shell(convert.string() + " " + cut + " " + out + " 2> " + err));
    std::vector<std::uint8_t> text = testutil::ReadFile(err);
    EXPECT_NE(std::string(text.begin(), text.end()).find("Corrupt JPEG data"), std::string::npos);
    const Pnm written = ReadPnm(out);
    // The written picture keeps the full 64 x 48 size although half the data is gone.
    EXPECT_EQ(written.width, 64);
    EXPECT_EQ(written.height, 48);
}

} // namespace

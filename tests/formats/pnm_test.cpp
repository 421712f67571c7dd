/*
 * Checks the PNM reader, prober, writer and preview against hand-built byte strings, damaged files
 * and files made by ImageMagick and netpbm. Each test writes bytes to a temporary file with the
 * fixture's Write, runs a reader or the load and save entry points on the shared CurrentImage, and
 * compares RgbOf's three bytes per pixel with expected values. Most tests end by checking that no
 * message box appeared. Damaged files and write failures must show exactly one message. The cancel
 * test posts a cancel at half progress and answers Yes to the confirmation.
 */
#include "services/longop.h"
#include "formats/formats.h"
#include "format_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using testutil::FormatTest;
using testutil::Have;
using testutil::Pixels;
using testutil::RgbOf;

namespace {

// Strings built with an explicit length, such as std::string("P5 3 1 255\n\x00\x80\xff", 14), keep
// their embedded zero bytes through this copy.
std::vector<std::uint8_t> B(const std::string& s) {
    return {s.begin(), s.end()};
}

// Each level becomes three equal bytes, so Gray({0, 255}) gives {0,0,0, 255,255,255}, the layout
// RgbOf returns for gray pixels.
Pixels Gray(std::initializer_list<int> levels) {
    Pixels p;
    for (int v : levels)
        p.insert(p.end(), 3, std::uint8_t(v));
    return p;
}

class PnmTest : public FormatTest {
  protected:
    // Runs the reader itself (the probe would refuse some damaged files).
    int Read(const std::string& path) {
        DIBImage& image = CurrentImage();
        image.Clear();
        image.fileName = path.c_str();
        image.SetFileType(FT_PNM);
        // The I/O state is 1 only while ReadPnm runs and goes back to 0 whatever it returns, so a
        // failing case does not leave the shared image in that state for the next case.
        image.SetIoState(1);
        int ok = ReadPnm(image);
        image.SetIoState(0);
        return ok;
    }
};

// One well-formed file with the size and the RGB bytes it must load to.
struct ReadCase {
    const char* name;
    std::string bytes;
    int width, height;
    Pixels pixels;
};

// All magic numbers P1 to P6 load as true colour, whether samples are separated by white space,
// broken up by comments or scaled from another maximum.
TEST_F(PnmTest, ReadsEveryVariant) {
    // Two pixels of two-byte big-endian samples, scaled by v * 255 / 65535 with truncation: 0x8000
    // gives 127, 0x0101 gives 1 and 0xfffe gives 254.
    const std::string raw16 = std::string("P6 2 1 65535\n") +
                              std::string("\xff\xff\x00\x00\x80\x00", 6) +
                              std::string("\x01\x01\x7f\xff\xff\xfe", 6);
    // Worked values: with maximum 15, sample 7 becomes 7 * 255 / 15 = 119; 250 over maximum 100 is
    // clamped to 255; in P4, 0xA5 = 10100101 gives black, white, black, white, white, black,
    // white, black, only the top two bits of 0xFF are used, and the six padding bits are skipped;
    // in the single white-space case, the '\n' after 255 ends the header, so the pixels are '\n' =
    // 10 and '\t' = 9.
    const ReadCase cases[] = {
        {"P1 one is black", "P1\n3 2\n1 0 1\n0 1 0\n", 3, 2, Gray({0, 255, 0, 255, 0, 255})},
        {"P1 without separators", "P1 3 2\n101\n010", 3, 2, Gray({0, 255, 0, 255, 0, 255})},
        {"P2 maximum 15", "P2 3 1 15\n15 7 0\n", 3, 1, Gray({255, 119, 0})},
        {"P2 value above maximum", "P2 1 1 100\n250\n", 1, 1, Gray({255})},
        {"P3 comment between values",
         "P3 2 1 255\n255 0 # red\n# a line\n0 1 2 3\n",
         2,
         1,
         {255, 0, 0, 1, 2, 3}},
        {"P4 ten wide skips the padding", std::string("P4 10 2\n") + "\xA5\xFF\x3C\xC0", 10, 2,
         Gray({0, 255, 0, 255, 255, 0, 255, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0})},
        {"P5 maximum 255", std::string("P5 3 1 255\n\x00\x80\xff", 14), 3, 1, Gray({0, 128, 255})},
        {"P5 maximum 15 is scaled", std::string("P5 2 1 15\n") + "\x0f\x07", 2, 1,
         Gray({255, 119})},
        {"P5 one white-space byte ends the header", std::string("P5 2 1 255\n\n\t"), 2, 1,
         Gray({10, 9})},
        {"P5 two-byte samples", std::string("P5 2 1 65535\n") + std::string("\xff\xff\x80\x00", 4),
         2, 1, Gray({255, 127})},
        {"P6 maximum 255",
         std::string("P6 2 1 255\n\x01\x02\x03\xfa\xfb\xfc", 17),
         2,
         1,
         {1, 2, 3, 250, 251, 252}},
        {"P6 two-byte samples", raw16, 2, 1, {255, 0, 127, 1, 127, 254}},
        {"P1 comments", "P1# a bitmap\n3#w\n#h\n2\n1 0 1\n0 1 0\n", 3, 2,
         Gray({0, 255, 0, 255, 0, 255})},
        {"P2 comments everywhere", "P2\n# GIMP\n3 # width\n1\r#\n\n# max\n15\n15 7 0\n", 3, 1,
         Gray({255, 119, 0})},
        {"P4 comment", std::string("P4 #c\n10 2\n") + "\xA5\xFF\x3C\xC0", 10, 2,
         Gray({0, 255, 0, 255, 255, 0, 255, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0})},
        {"P6 comment before the maximum",
         std::string("P6\n# Created by GIMP version 2.10.34 PNM plug-in\n2 1\n# m\n255\n") +
             "\x01\x02\x03\xfa\xfb\xfc",
         2, 1, {1, 2, 3, 250, 251, 252}},
    };
    // Every case overwrites the same v.pnm, and SCOPED_TRACE names the failing case, because a
    // failed ASSERT stops the whole loop.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("v.pnm", B(c.bytes));
        ASSERT_EQ(Read(path), 1);
        DIBImage& image = CurrentImage();
        EXPECT_TRUE(image.IsTrueColor());
        EXPECT_EQ(image.GetFileType(), FT_PNM);
        ASSERT_EQ(image.Width(), c.width);
        ASSERT_EQ(image.Height(), c.height);
        EXPECT_EQ(RgbOf(image), c.pixels);
    }
    // Checked once over all cases: no variant may raise a message box.
    EXPECT_TRUE(boxes.shown().empty());
}

// keepsPicture tells whether the image still owns a pixel block after the failed read.
struct DamagedCase {
    const char* name;
    std::string bytes;
    const char* message;
    bool keepsPicture;
};

TEST_F(PnmTest, DamagedFilesGetTheirMessage) {
    // Sizes decide between messages: 99999999999 squared is reported as memory, but 20000 x 20000
    // with three data bytes is reported as end of file. Only the plain-text case cut mid-rows
    // keeps its picture; P5 with 10 of its 16 bytes drops it.
    const DamagedCase cases[] = {
        {"one byte", "P", "Unexpected EOF in PBM file", false},
        {"unknown magic", "P7 1 1 255\n", "Invalid or unsupported PBM file", false},
        {"not a P", "Q6 1 1 255\n", "Invalid or unsupported PBM file", false},
        {"missing height", "P6 12", "Unexpected EOF in PBM file", false},
        {"missing maximum", "P2 2 2\n", "Unexpected EOF in PBM file", false},
        {"comment to the end of the file", "P2 2 # size 2 255 1 2 3 4", "Unexpected EOF in PBM file",
         false},
        {"maximum zero", "P2 1 1 0\n0\n", "Invalid MaxGray value: 0", false},
        {"negative maximum", "P3 1 1 -4\n0 0 0\n", "Invalid MaxGray value: -4", false},
        {"maximum past two bytes", "P5 1 1 70000\nxx", "Invalid MaxGray value: 70000", false},
        {"no width", "P5 0 4 255\n", "Invalid or unsupported PBM file", false},
        {"negative height", "P6 4 -4 255\n", "Invalid or unsupported PBM file", false},
        {"absurd size", "P6 99999999999 99999999999 255\n", "Not enough memory !", false},
        {"huge claim in a tiny file", "P6 20000 20000 255\nabc", "Unexpected EOF in PBM file",
         false},
        {"raw rows cut short", "P5 4 4 255\n0123456789", "Unexpected EOF in PBM file", false},
        {"text rows cut short", "P2 2 2 255\n1 2 3\n\n\n\n", "Unexpected EOF in PBM file", true},
    };
    // The check after the loop relies on the text-cut case coming last: its values 1, 2 and 3 fill
    // three pixels and the fourth stays 0.
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The console's boxes are cleared per case, so boxes.texts() holds only this case's
        // message.
        platform::Console().boxes.clear();
        std::string path = Write("d.pnm", B(c.bytes));
        EXPECT_EQ(Read(path), 0);
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(bool(CurrentImage().Block()), c.keepsPicture);
        // Even on failure the reader must leave the image unlocked.
        EXPECT_FALSE(CurrentImage().IsLocked());
    }
    // The rows read before the end stay.
    EXPECT_EQ(RgbOf(CurrentImage()), (Pixels{1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0}));
}

// The probe only needs the magic number, width and height, so "P6# GIMP\n640\r480" passes without
// a maximum, while "P3 640 # 480" fails because the comment runs to the end and swallows the
// height.
TEST_F(PnmTest, ProbeFindsTheSizePastComments) {
    // One local image is reused; probedWidth and probedHeight are overwritten by each good file.
    DIBImage image;
    for (const char* good : {"P3\n 640\t480\n255\n", "P3\n# comment\n640 #\n# more\n480\n255\n",
                             "P6# GIMP\n640\r480"}) {
        std::string path = Write("g.pnm", B(good));
        image.fileName = path.c_str();
        EXPECT_EQ(ProbePnm(image), FT_PNM) << good;
        EXPECT_EQ(image.probedWidth, 640);
        EXPECT_EQ(image.probedHeight, 480);
    }
    for (const char* bad : {"P3 640 # 480", "P7 1 1\n", "P3 640", "BM"}) {
        std::string path = Write("b.pnm", B(bad));
        image.fileName = path.c_str();
        EXPECT_EQ(ProbePnm(image), 0) << bad;
    }
    std::string missing = dir.File("missing.pnm");
    image.fileName = missing.c_str();
    // A file that does not exist gives FT_CANNOT_OPEN, and still no message box.
    EXPECT_EQ(ProbePnm(image), FT_CANNOT_OPEN);
    EXPECT_TRUE(boxes.shown().empty());
}

// RgbQuad stores blue, green, red, so entry {10, 20, 30, 0} is written as the bytes 30 20 10.
TEST_F(PnmTest, SavesRawPixmapsOfBothFormats) {
    DIBImage& image = CurrentImage();
    // A palette picture writes the colours of its table.
    RgbQuad table[3] = {{10, 20, 30, 0}, {200, 100, 0, 0}, {1, 2, 3, 0}};
    // A 3 x 2 picture of one index byte per pixel with a three-entry table.
    ASSERT_TRUE(image.Create(3, 2, false, table, 3, 0));
    image.Lock();
    // The row at RowPtr(0) is the first one in the file: indexes 0, 1, 2 give (30,20,10),
    // (0,100,200), (3,2,1), then row 1 gives index 2 twice and index 0.
    const std::uint8_t indexes[2][3] = {{0, 1, 2}, {2, 2, 0}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(image.RowPtr(y), indexes[y], 3);
    image.Unlock();
    image.SetFileType(FT_PNM);
    std::string path = dir.File("pal.ppm");
    ASSERT_TRUE(SaveImageFile(image, path.c_str()));
    // The header is a single line with spaces, and a palette picture is still saved as P6 with
    // maximum 255.
    std::string expected = "P6 3 2 255\n";
    const std::uint8_t rgb[] = {30, 20, 10, 0, 100, 200, 3, 2, 1, 3, 2, 1, 3, 2, 1, 30, 20, 10};
    expected.append(reinterpret_cast<const char*>(rgb), sizeof rgb);
    EXPECT_EQ(testutil::ReadFile(path), B(expected));

    // True colour goes through unchanged, and comes back the same.
    ASSERT_TRUE(image.Create(5, 3, true, nullptr, 0, 0));
    image.Lock();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 15; ++x)
            image.RowPtr(y)[x] = std::uint8_t(x * 17 + y * 40);
    image.Unlock();
    Pixels before = RgbOf(image);
    image.SetFileType(FT_PNM);
    ASSERT_TRUE(SaveImageFile(image, path.c_str()));
    // The saved file is loaded back into the same image and must give the bytes taken before
    // saving.
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    EXPECT_EQ(RgbOf(image), before);
    EXPECT_TRUE(boxes.shown().empty());
}

// /dev/full opens for writing but every write fails for lack of space, so WritePnm must return 0,
// close and clear the handle, unlock the image and show one message.
TEST_F(PnmTest, WriteFailureIsReported) {
    DIBImage image;
    ASSERT_TRUE(image.Create(64, 64, true, nullptr, 0, 0));
    image.fileName = "full.ppm";
    image.fileHandle = std::fopen("/dev/full", "wb");
    ASSERT_NE(image.fileHandle, nullptr);
    image.SetFileType(FT_PNM);
    EXPECT_EQ(WritePnm(image), 0);
    EXPECT_EQ(image.fileHandle, nullptr);
    EXPECT_FALSE(image.IsLocked());
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Error writing PBM file"});
}

// A 40 x 20 picture shrinks to fit the 10 x 10 box with its shape kept: both sides divided by 4
// give 10 x 5.
TEST_F(PnmTest, PreviewIsSilentShrinksAndTellsPartialPictures) {
    DIBImage image;
    std::string text;
    text = "P2 40 20 255\n";
    for (int i = 0; i < 40 * 20; ++i)
        text += std::to_string(i % 256) + " ";
    std::string whole = Write("w.pgm", B(text));
    // The cut copy ends at three quarters of the text, possibly in the middle of a number.
    std::string cut = Write("c.pgm", B(text.substr(0, text.size() * 3 / 4)));
    std::string other = Write("o.bin", B("GIF89a"));
    auto preview = [&](const std::string& path) {
        image.Clear();
        image.fileName = path.c_str();
        // The caller opens and closes the handle; ReadPnmPreview only reads from it.
        std::FILE* f = std::fopen(path.c_str(), "rb");
        int r = ReadPnmPreview(image, f, 10, 10);
        std::fclose(f);
        return r;
    };
    // Preview results: 0 for a whole file, 1 for a file that ends early but still gives a picture,
    // 2 for a file that is not PNM, which leaves no pixel block.
    EXPECT_EQ(preview(whole), 0);
    EXPECT_EQ(image.Width(), 10);
    EXPECT_EQ(image.Height(), 5);
    EXPECT_EQ(preview(cut), 1);
    EXPECT_EQ(image.Width(), 10);
    EXPECT_EQ(preview(other), 2);
    EXPECT_FALSE(bool(image.Block()));
    EXPECT_TRUE(boxes.shown().empty());
}

// 256 pixels with different colours; with quantizing on at read and 16 asked for, the load must
// end with a palette of 2 to 16 entries rather than true colour.
TEST_F(PnmTest, QuantizesOnLoadWhenAsked) {
    std::string bytes = "P6 16 16 255\n";
    for (int i = 0; i < 256; ++i) {
        bytes += char(i);
        bytes += char(255 - i);
        bytes += char((i * 7) & 255);
    }
    std::string path = Write("q.ppm", B(bytes));
    SetOption(Opt::NeedQuantizeRead, 1);
    SetOption(Opt::NColorsCreatePal, 16);
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    EXPECT_FALSE(image.IsTrueColor());
    EXPECT_LE(image.GetNumColors(), 16);
    EXPECT_GT(image.GetNumColors(), 1);
    EXPECT_TRUE(boxes.shown().empty());
}

// A cancel arrives as command 600 through the queue while rows go by.
class PnmCancelTest : public PnmTest {
  protected:
    // Both halves of the cancel test post their cancel at the same 50 percent point.
    void PostCancelAtHalf() {
        testutil::PostCancelFromPercent(50);
    }
};

// 8 x 1000 gray pixels of 0x40, raw and top row first.
TEST_F(PnmCancelTest, CancelledLoadKeepsTheRowsReadAndCancelledSaveKeepsTheOldFile) {
    std::string bytes = "P5 8 1000 255\n" + std::string(8000, '\x40');
    std::string path = Write("big.pgm", B(bytes));
    PostCancelAtHalf();
    DIBImage& image = CurrentImage();
    // Yes is answered in advance to the confirmation the cancel raises.
    boxes.Answer(platform::AnswerYes);
    // The load reports failure but keeps the rows already read: pixel (7, 0) holds 0x40 while row
    // 999, never reached, stays black.
    EXPECT_FALSE(LoadImageFile(image, path.c_str()));
    ASSERT_TRUE(bool(image.Block()));
    EXPECT_FALSE(image.IsLocked());
    EXPECT_EQ(image.fileHandle, nullptr);
    EXPECT_EQ(image.GetPixelColor(7, 0), MakeColor(0x40, 0x40, 0x40)); // read
    EXPECT_EQ(image.GetPixelColor(7, 999), MakeColor(0, 0, 0));        // not reached
    EXPECT_EQ(image.GetIoState(), 0);
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{"Are you sure you want to Cancel the operation?"});

    // The title hook is cleared before the full reload, and a new cancel is posted only after it,
    // so only the save sees the second cancel.
    platform::Console().onTitle = nullptr;
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    std::string target = Write("target.ppm", B("old"));
    PostCancelAtHalf();
    // Progress starts again from zero so the save also passes the 50 percent point.
    ResetProgress();
    platform::Console().boxes.clear();
    boxes.Answer(platform::AnswerYes);
    EXPECT_FALSE(SaveImageFile(image, target.c_str()));
    EXPECT_EQ(testutil::ReadFile(target), B("old"));
    // A cancelled save leaves the old contents of the target and no leftover .ornim-part file
    // beside it.
    EXPECT_FALSE(std::filesystem::exists(target + ".ornim-part"));
    EXPECT_TRUE(image.HasImage());
    EXPECT_FALSE(image.IsLocked());
}

// Files other programs write load to their pixels; ours load there.
TEST_F(PnmTest, AgreesWithNetpbmAndImageMagick) {
    if (!Have("/usr/bin/convert") || !Have("pnmtoplainpnm"))
        GTEST_SKIP() << "ImageMagick or netpbm is not installed";
    // A fixed seed makes the plasma picture, 37 x 23 at 8 bits a channel, the same on each run.
    std::string src = dir.File("src.ppm");
    ASSERT_EQ(std::system(
                  ("/usr/bin/convert -seed 3 -size 37x23 plasma:fractal -depth 8 " + src).c_str()),
              0);
    // Converts any file with ImageMagick to raw 8-bit RGB bytes, the reference every load is
    // compared with.
    auto pixelsOf = [&](const std::string& file) {
        std::string rgb = dir.File("pixels.rgb");
        EXPECT_EQ(std::system(("/usr/bin/convert " + file + " -depth 8 rgb:" + rgb).c_str()), 0);
        return testutil::ReadFile(rgb);
    };
    // Each command writes "out" from "src"; its pixels are the reference.
    const char* makers[] = {
        "/usr/bin/convert SRC -compress none PPM:OUT",                  // P3
        "/usr/bin/convert SRC -colorspace Gray PGM:OUT",                // P5
        "/usr/bin/convert SRC -colorspace Gray -compress none PGM:OUT", // P2
        "/usr/bin/convert SRC -depth 16 PPM:OUT",                       // P6, two-byte samples
        "/usr/bin/convert SRC -monochrome PBM:OUT",                     // P4
        "/usr/bin/convert SRC -monochrome PBM:- | pnmtoplainpnm > OUT", // P1, no separators
        "ppmtopgm SRC | pnmtoplainpnm > OUT",                           // P2 by netpbm
        "pnmdepth 100 SRC > OUT",                                       // P6, maximum 100
        // Comments in the header, as GIMP writes them and between the numbers.
        "(printf 'P6\\n# CREATOR: GIMP PNM Filter Version 1.1\\n'; "
        "/usr/bin/convert SRC PPM:- | tail -c +4) > OUT",
        "/usr/bin/convert SRC -colorspace Gray -compress none PGM:- | "
        "sed -e '1s/$/# gray/' -e '2s/ / #width\\n# and height\\n\\t/' -e '3i #max' > OUT",
    };
    // Each maker holds SRC and OUT once; only the first occurrence of each is replaced.
    for (const char* maker : makers) {
        SCOPED_TRACE(maker);
        std::string out = dir.File("out.pnm");
        std::string cmd = maker;
        cmd.replace(cmd.find("SRC"), 3, src);
        cmd.replace(cmd.find("OUT"), 3, out);
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        Pixels expected = pixelsOf(out);
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(LoadImageFile(image, out.c_str()));
        Pixels ours = RgbOf(image);
        // Sizes are asserted first so the byte loop never indexes past the reference.
        ASSERT_EQ(ours.size(), expected.size());
        // Maximum 100 scales by truncation here and by rounding there.
        int tolerance = std::string(maker).find("pnmdepth") != std::string::npos ? 2 : 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            ASSERT_LE(std::abs(ours[i] - expected[i]), tolerance) << "byte " << i;
    }
    EXPECT_TRUE(boxes.shown().empty());

    // What we write reads the same in netpbm and ImageMagick.
    DIBImage& image = CurrentImage();
    // The source is loaded here, saved as PNM, then read by ImageMagick and, after conversion to
    // plain form by netpbm, loaded here again; both must give the same pixels.
    ASSERT_TRUE(LoadImageFile(image, src.c_str()));
    Pixels ours = RgbOf(image);
    std::string saved = dir.File("ours.ppm");
    image.SetFileType(FT_PNM);
    ASSERT_TRUE(SaveImageFile(image, saved.c_str()));
    EXPECT_EQ(pixelsOf(saved), ours);
    std::string plain = dir.File("plain.txt");
    ASSERT_EQ(std::system(("pnmtoplainpnm " + saved + " > " + plain).c_str()), 0);
    ASSERT_TRUE(LoadImageFile(image, plain.c_str()));
    EXPECT_EQ(RgbOf(image), ours);
}

} // namespace

// ornim-convert --text, run as a user runs it: the result equals the Add
// Text routine run here with the same settings (true-colour and gray
// palette pictures, each direction, alignment, opaque or transparent), a
// family that is not installed is replaced and said so, and bad values stop
// with a message naming the option and no file written.
#include "formats/filetypes.h"
#include "picture_util.h"
#include "retouch/draw_text.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using testutil::Picture;

// For the 120 x 50 picture used here, every channel stays within 0..255: red 0..238, green 0..245,
// blue 200 down to 81.
Picture Numbered(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = {x * 2, y * 5, 200 - x};
    return p;
}

class ConvertText : public ::testing::Test {
protected:
    // The options, input and output are pasted into the shell command as given, so cases quote
    // their own values.
    int Run(const std::string& options, const std::string& input, const std::string& out) {
        const std::string log = dir.File("err.txt");
        int status = testutil::Shell(std::string(ORNIM_CONVERT_PATH) + " --quiet " + options +
                                     " " + input + " " + out + " 2>" + log);
        auto bytes = testutil::ReadFile(log);
        errors.assign(bytes.begin(), bytes.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The picture as read by the program itself.
    void Load(DIBImage& image, const std::string& path) {
        ASSERT_TRUE(LoadImageFile(image, path.c_str())) << path;
    }
    void SetUp() override {
        testutil::WritePnm(in, Numbered(120, 50));
        // An 8-bit BMP with a table of 256 grays; pixel (x, y) is gray x.
        const std::uint32_t w = 120, h = 50;
        testutil::Bytes b;
        // Pixel data starts after the 14-byte file header, the 40-byte info header and 256
        // four-byte table entries: 1078 bytes. The 120-byte rows are already a multiple of four,
        // so they need no padding and the file is 1078 + 6000 = 7078 bytes.
        const std::uint32_t offset = 14 + 40 + 1024, size = offset + w * h;
        b.str("BM").u32(size).u32(0).u32(offset);
        // Info header: size 40, width, a positive height (rows stored bottom-up), one plane, 8
        // bits per pixel, no compression, image size, and 2835 pixels per metre both ways.
        b.u32(40).u32(w).u32(h).u16(1).u16(8).u32(0).u32(w * h).u32(2835).u32(2835);
        // 256 colours used; 0 means all are important.
        b.u32(256).u32(0);
        for (int i = 0; i < 256; ++i)
            b.u8(std::uint8_t(i)).u8(std::uint8_t(i)).u8(std::uint8_t(i)).u8(0);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                b.u8(std::uint8_t(x));
        testutil::WriteFile(grayIn, b.data);
    }

    testutil::TempDir dir;
    std::string in = dir.File("in.ppm");
    std::string grayIn = dir.File("gray.bmp");
    std::string errors;
};

// Builds the settings the cases expect the converter to derive; the family is always DejaVu Sans.
TextSettings Settings(int points, ColorRef fore, ColorRef back, bool opaque, int align,
                      int direction) {
    TextSettings t;
    t.faceName = "DejaVu Sans";
    t.points = points;
    t.foreColor = fore;
    t.backColor = back;
    t.opaque = opaque;
    t.alignment = align;
    t.direction = direction;
    return t;
}

TEST_F(ConvertText, DrawsWhatAddTextDraws) {
    struct Case {
        const char* text;
        const char* options;
        bool gray;
        TextSettings t;
        // The box the converter should end up with, where right and bottom are the last column and
        // row: 100x40+10+5 gives {10, 5, 109, 44}; a box past the picture is cut to {.., 119, 49};
        // no box gives the whole picture.
        Rect rect;
    } cases[] = {
        {"Ornim text", "--text 'Ornim text' --text-box 100x40+10+5 --font 'DejaVu Sans,12' --text-color "
         "255,0,0 --text-background 0,0,255",
         false, Settings(12, MakeColorRef(255, 0, 0), MakeColorRef(0, 0, 255), true, 1, 0),
         {10, 5, 109, 44}},
        {"Up we go", "--text-align right --text-direction 1 --text 'Up we go' --text-transparent "
         "--text-box 30x50+80+0 --text-color 0,255,0",
         false, Settings(12, MakeColorRef(0, 255, 0), MakeColorRef(255, 255, 255), false, 2, 1),
         {80, 0, 109, 49}},
        // A box past the picture is cut to it.
        {"Down the side", "--text 'Down the side' --text-direction 2 --text-align center --font 'dejavu sans,9' "
         "--text-box 500x500+20+10",
         false, Settings(9, MakeColorRef(0, 0, 0), MakeColorRef(255, 255, 255), true, 0, 2),
         {20, 10, 119, 49}},
        {"x", "--text x --text-box 1x1+0+0", false,
         Settings(12, MakeColorRef(0, 0, 0), MakeColorRef(255, 255, 255), true, 1, 0),
         {0, 0, 0, 0}},
        // A gray picture keeps its table: the text takes its white entry and
        // the background its black one.
        {"Gray", "--text Gray --text-color 255,255,255 --text-background 0,0,0 --font 'DejaVu Sans,20'",
         true, Settings(20, MakeColorRef(255, 255, 255), MakeColorRef(0, 0, 0), true, 1, 0),
         {0, 0, 119, 49}},
    };
    // Not const: the gray case fills in table indices and every case fills in its text before
    // drawing.
    for (Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = dir.File("out.ppm");
        std::filesystem::remove(out);
        ASSERT_EQ(Run(c.options, c.gray ? grayIn : in, out), 0) << errors;
        // A successful run with an installed family must print nothing on standard error.
        EXPECT_EQ(errors, "");
        DIBImage want;
        Load(want, c.gray ? grayIn : in);
        // A palette picture draws with table indices, so the white and black entries the test BMP
        // holds are looked up and used for text and background.
        if (c.gray) {
            ASSERT_FALSE(want.IsTrueColor());
            RgbQuad table[256];
            want.CopyColorTableTo(table);
            for (int i = 0; i < want.GetNumColors(); ++i) {
                if (table[i].red == 255 && table[i].green == 255 && table[i].blue == 255)
                    c.t.foreIndex = i;
                if (table[i].red == 0 && table[i].green == 0 && table[i].blue == 0)
                    c.t.backIndex = i;
            }
        }
        c.t.text = c.text;
        const Picture before = testutil::ColoursOf(want);
        ASSERT_EQ(DrawTextIntoImage(want, c.t, &c.rect), kDrawTextDone);
        const Picture expected = testutil::ColoursOf(want);
        // A 1 x 1 box has right equal to left, so that case is not required to change any pixel.
        if (c.rect.right > c.rect.left) { // a 1 x 1 box may hold no glyph pixel
            EXPECT_FALSE(testutil::SamePicture(before, expected)) << "no text drawn";
        }
        // The program's output must equal what DrawTextIntoImage drew on the same picture.
        EXPECT_TRUE(testutil::SamePicture(expected, testutil::ReadPpm(out)));
    }
}

TEST_F(ConvertText, MissingFamilyIsReplacedAndSaid) {
    const std::string out = dir.File("out.ppm");
    ASSERT_EQ(Run("--text Hello --font 'No Such Family,14'", in, out), 0) << errors;
    EXPECT_NE(errors.find("\"No Such Family\" is not installed"), std::string::npos) << errors;
    bool installed = true;
    // Asks for the same substitute the program reports, so the drawing below uses the family the
    // converter actually used.
    const std::string nearest = NearestFontFamily("No Such Family", &installed);
    EXPECT_FALSE(installed);
    EXPECT_NE(errors.find(nearest + " is used"), std::string::npos) << errors;
    DIBImage want;
    Load(want, in);
    TextSettings t = Settings(14, MakeColorRef(0, 0, 0), MakeColorRef(255, 255, 255), true, 1, 0);
    t.faceName = nearest;
    t.text = "Hello";
    ASSERT_EQ(DrawTextIntoImage(want, t, nullptr), kDrawTextDone);
    EXPECT_TRUE(testutil::SamePicture(testutil::ColoursOf(want), testutil::ReadPpm(out)));
}

TEST_F(ConvertText, BadValuesStopWithoutWriting) {
    // A 256-character text must be refused.
    const std::string longText(256, 'a');
    const struct {
        // named is the text standard error must contain, usually the option with its bad value.
        std::string options, named;
    } cases[] = {
        {"--text ''", "--text"},
        {"--text " + longText, "--text"},
        {"--text a --text-box 0x4+1+1", "--text-box 0x4+1+1"},
        {"--text a --text-box 4x4+120+0", "--text-box"},
        {"--text a --font 'DejaVu Sans,3'", "--font DejaVu Sans,3"},
        {"--text a --font 'DejaVu Sans,128'", "--font DejaVu Sans,128"},
        {"--text a --font 12", "--font 12"},
        {"--text a --text-color 1,2", "--text-color 1,2"},
        {"--text a --text-background 1,2,256", "--text-background 1,2,256"},
        {"--text a --text-align up", "--text-align up"},
        {"--text a --text-direction 3", "--text-direction 3"},
    };
    // Each case needs exit status 1, the option named in standard error, and no output file;
    // 4x4+120+0 starts at column 120, one past the last column of the 120-wide picture.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = dir.File("bad.ppm");
        EXPECT_EQ(Run(c.options, in, out), 1);
        EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace

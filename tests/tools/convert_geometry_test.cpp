// ornim-convert's geometry options, run as a user runs them and mixed with
// the colour depth options: the result equals the same operations done in
// the program's own code, in the order given, and bad geometry stops with a
// message naming the option and no file written.
#include "image/dib_image.h"
#include "picture_util.h"
#include "retouch/color_depth.h"
#include "retouch/quantize.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using testutil::Picture;
using testutil::Rgb;

Picture Numbered(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = {x * 30, y * 40, 200 - x - y};
    return p;
}

void Load(DIBImage& image, const Picture& p) {
    ASSERT_TRUE(image.Create(p.width, p.height, true, nullptr, 0, 0));
    DibLock lock(image);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* q = image.RowPtr(y) + 3 * x;
            q[0] = std::uint8_t(p.at(x, y).b), q[1] = std::uint8_t(p.at(x, y).g);
            q[2] = std::uint8_t(p.at(x, y).r);
        }
}

// The converter's colour depth step: the Color Depth dialog's operation.
bool Depth(DIBImage& image, int colors, bool dither, bool windows16) {
    return colors == 0 && image.IsTrueColor() ? true
                                              : ConvertColorDepth(image, colors, dither, windows16);
}

class ConvertGeometry : public ::testing::Test {
protected:
    // Runs the converter; the exit status, with its messages in `errors`.
    int Run(const std::string& options, const std::string& out) {
        const std::string log = dir.File("err.txt");
        int status = testutil::Shell(std::string(ORNIM_CONVERT_PATH) + " --quiet " + options +
                                     " " + in + " " + out + " 2>" + log);
        auto bytes = testutil::ReadFile(log);
        errors.assign(bytes.begin(), bytes.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void SetUp() override { testutil::WritePnm(in, source); }

    testutil::TempDir dir;
    std::string in = dir.File("in.ppm");
    Picture source = Numbered(7, 5);
    std::string errors;
};

TEST_F(ConvertGeometry, OptionsRunInCommandLineOrderWithTheProgramsOperations) {
    struct Case {
        const char* options;
        std::function<bool(DIBImage&)> same;
    } cases[] = {
        {"--crop 3x2+4+3 --rotate right",
         [](DIBImage& i) {
             DIBImage area;
             if (!area.CopyRectFrom(i, 4, 3, 6, 4))
                 return false;
             i.ReplaceKeepingUndo(area);
             return i.Rotate(true) != 0;
         }},
        {"--rotate right --crop 3x2+1+4",
         [](DIBImage& i) {
             DIBImage area;
             if (!i.Rotate(true) || !area.CopyRectFrom(i, 1, 4, 3, 5))
                 return false;
             i.ReplaceKeepingUndo(area);
             return true;
         }},
        {"--flip h --rotate left --flip v",
         [](DIBImage& i) { return i.FlipHorizontal() && i.Rotate(false) && i.FlipVertical(); }},
        {"--redimension 9x4 --resize 5x6",
         [](DIBImage& i) { return i.RedimensionTo(10, 5) && i.ResizeTo(5, 6); }},
        {"--resize 3x2 --smooth", [](DIBImage& i) { return i.ResizeTo(3, 2, true) != 0; }},
        {"--crop 7x5", [](DIBImage&) { return true; }},
        // Colour depth steps take their place in the order like the rest:
        // a smooth shrink of the true-colour picture, then the palette ...
        {"--resize 3x2 --smooth --colors 16",
         [](DIBImage& i) { return i.ResizeTo(3, 2, true) && Depth(i, 16, true, false); }},
        // ... or the palette first, which a resize can only scale nearest.
        {"--colors 16 --resize 3x2 --smooth",
         [](DIBImage& i) { return Depth(i, 16, true, false) && i.ResizeTo(3, 2, false); }},
        {"--no-dither --rotate left --win16 --flip v --truecolor --crop 2x3+1+2",
         [](DIBImage& i) {
             DIBImage area;
             if (!i.Rotate(false) || !Depth(i, 16, false, true) || !i.FlipVertical() ||
                 !Depth(i, 0, false, false) || !area.CopyRectFrom(i, 1, 2, 2, 4))
                 return false;
             i.ReplaceKeepingUndo(area);
             return i.IsTrueColor();
         }},
        {"--bw --colors 5",
         [](DIBImage& i) { return Depth(i, 2, true, false) && Depth(i, 5, true, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = dir.File("out.ppm");
        std::filesystem::remove(out);
        ASSERT_EQ(Run(c.options, out), 0) << errors;
        DIBImage want;
        Load(want, source);
        // The quantizer as the converter's fresh process has it.
        SetOption(Opt::UseSysPalette, 0);
        ASSERT_TRUE(QuantizerInit());
        ASSERT_TRUE(c.same(want));
        EXPECT_TRUE(testutil::SamePicture(testutil::ColoursOf(want), testutil::ReadPpm(out)));
    }
}

TEST_F(ConvertGeometry, BadGeometryNamesTheOptionAndWritesNothing) {
    struct Case {
        const char* options;
        const char* named; // the option and value the message must name
    } cases[] = {
        {"--crop 3x2+5+3", "--crop 3x2+5+3"},    // past the right edge
        {"--crop 8x1", "--crop 8x1"},            // wider than the picture
        {"--crop 0x2+1+1", "--crop 0x2+1+1"},
        {"--crop 3x2-1+0", "--crop 3x2-1+0"},
        {"--resize 0x4", "--resize 0x4"},
        {"--resize 4", "--resize 4"},
        {"--resize 99999999x2", "--resize 99999999x2"},
        {"--redimension 1000000x1000000", "--redimension 1000000x1000000"},
        {"--flip d", "--flip d"},
        {"--rotate 90", "--rotate 90"},
        {"--rotate right --crop 6x6+0+0", "--crop 6x6+0+0"}, // 5 x 7 after the turn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = dir.File("bad.ppm");
        EXPECT_EQ(Run(c.options, out), 1);
        EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace

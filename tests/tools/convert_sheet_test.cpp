// ornim-convert --contact-sheet, run as the program beside this test: the
// sheet's size, thumbnails and captions, files that cannot be read left
// out with exit status 1, and refusals that write nothing.
#include "formats/filetypes.h"
#include "picture_util.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

std::string Converter() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ornim-convert")
        .string();
}

struct Result {
    int status = -1;
    std::string errors;
};

class ConvertSheetTest : public ::testing::Test {
protected:
    testutil::TempDir dir;
    std::string out;

    void SetUp() override {
        if (!std::filesystem::exists(Converter()))
            GTEST_SKIP() << "ornim-convert is not built";
        out = dir.File("sheet.bmp");
        // A green and a blue picture; no white in them, so white pixels on
        // the sheet are captions (white on black by default).
        testutil::Picture green(120, 80), blue(60, 90);
        for (auto& c : green.pixels)
            c = {0, 200, 0};
        for (auto& c : blue.pixels)
            c = {0, 0, 200};
        testutil::WritePnm(dir.File("green.ppm"), green);
        testutil::WritePnm(dir.File("blue.ppm"), blue);
    }

    Result Run(const std::string& args) {
        std::filesystem::remove(out);
        const std::string err = dir.File("stderr.txt");
        const int raw = std::system((Converter() + " --quiet " + args + " 2> " + err).c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        const std::vector<std::uint8_t> text = testutil::ReadFile(err);
        r.errors.assign(text.begin(), text.end());
        return r;
    }
};

TEST_F(ConvertSheetTest, ThumbnailsAndCaptionsAtEachSheetSize) {
    const int sizes[][3] = {{0, 640, 480}, {1, 800, 600}, {2, 1024, 768}, {3, 1280, 1024}};
    for (const auto& s : sizes) {
        Result r = Run("--sheet-size " + std::to_string(s[0]) + " --contact-sheet " + out + " " +
                       dir.File("green.ppm") + " " + dir.File("blue.ppm"));
        ASSERT_EQ(r.status, 0) << r.errors;
        DIBImage sheet;
        ASSERT_TRUE(LoadImageFile(sheet, out.c_str()));
        EXPECT_EQ(sheet.Width(), s[1]);
        EXPECT_EQ(sheet.Height(), s[2]);
        testutil::Picture p = testutil::ColoursOf(sheet);
        // Two files: one column of two rows, each picture in the middle of its cell.
        EXPECT_EQ(p.at(s[1] / 2, s[2] / 4), (testutil::Rgb{0, 200, 0}));
        EXPECT_EQ(p.at(s[1] / 2, 3 * s[2] / 4), (testutil::Rgb{0, 0, 200}));
        int white = 0;
        for (const auto& c : p.pixels)
            white += c == testutil::Rgb{255, 255, 255};
        EXPECT_GT(white, 20) << "captions";
    }
}

TEST_F(ConvertSheetTest, UnreadableFilesAreReportedAndLeftOut) {
    {
        std::ofstream list(dir.File("list.txt"));
        list << "# two pictures and a name that is not there\n"
             << dir.File("green.ppm") << "\n"
             << dir.File("gone.jpg") << "\n"
             << dir.File("blue.ppm") << "\n";
    }
    testutil::WriteFile(dir.File("text.ppm"), {'n', 'o', 't', '\n'});
    Result r = Run("--contact-sheet " + out + " " + dir.File("list.txt") + " " +
                   dir.File("text.ppm"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("gone.jpg"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("text.ppm"), std::string::npos) << r.errors;
    DIBImage sheet;
    ASSERT_TRUE(LoadImageFile(sheet, out.c_str()));
    testutil::Picture p = testutil::ColoursOf(sheet);
    // The two pictures that could be read, one above the other.
    EXPECT_EQ(p.at(400, 150), (testutil::Rgb{0, 200, 0}));
    EXPECT_EQ(p.at(400, 450), (testutil::Rgb{0, 0, 200}));
}

TEST_F(ConvertSheetTest, RefusalsWriteNothing) {
    const std::string green = dir.File("green.ppm");
    const std::string cases[] = {
        "--sheet-size 4 --contact-sheet " + out + " " + green,
        "--contact-sheet " + out,                                 // no files
        "--contact-sheet " + out + " " + dir.File("missing.ppm"), // nothing readable
        "--contact-sheet " + out + " " + green + " --check",
    };
    for (const std::string& args : cases) {
        EXPECT_EQ(Run(args).status, 1) << args;
        EXPECT_FALSE(std::filesystem::exists(out)) << args;
    }
}

} // namespace

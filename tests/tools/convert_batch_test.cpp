// ornim-convert --batch-jpeg and --settings, run as a user would: files
// and lists written beside themselves, failures reported and counted, and
// a settings file that decides the options without ever being written.
#include "picture_util.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

using namespace testutil;

// Each test gets its own TempDir, so outputs written beside the inputs and the error log land
// there and are removed with the fixture.
class ConvertBatch : public ::testing::Test {
protected:
    // Runs the converter through the shell with --quiet and its standard error sent to err.log.
    // The log's text goes into `errors`, and the call returns the exit status, or -1 when the
    // process did not exit normally. Each call overwrites both the log and `errors`, so check
    // `errors` before the next Run.
    int Run(const std::string& arguments) {
        const std::string log = dir.File("err.log");
        int status = Shell(std::string(ORNIM_CONVERT_PATH) + " --quiet " + arguments + " 2>" + log);
        auto bytes = ReadFile(log);
        errors.assign(bytes.begin(), bytes.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Writes a w x h PNM with a pattern that differs from pixel to pixel; for (3,2) the colour is
    // {111, 182, 6} (3*37, 2*91, 3*2), and the & 255 keeps each channel within a byte.
    std::string Picture(const std::string& name, int w, int h) {
        testutil::Picture p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.at(x, y) = {(x * 37) & 255, (y * 91) & 255, (x * y) & 255};
        std::string path = dir.File(name);
        WritePnm(path, p);
        return path;
    }
    void WriteText(const std::string& path, const std::string& text) {
        WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    TempDir dir;
    std::string errors;
};

TEST_F(ConvertBatch, WritesEachFileAndListedNameAndCountsFailures) {
    std::string a = Picture("A.PPM", 40, 30);
    std::string b = Picture("b.ppm", 20, 10);
    std::string list = dir.File("list.txt");
    WriteText(list, "# from a list\n" + b + "\n" + dir.File("gone.ppm") + "\n");
    EXPECT_EQ(Run("--batch-jpeg " + a + " " + list), 1);
    // djpeg decodes each output back to PPM, and a failed decode fails the test, so each output
    // must be a readable JPEG.
    for (const char* out : {"A.jpg", "b.jpg"}) {
        std::string ppm = dir.File(out) + ".ppm";
        ASSERT_EQ(Shell("djpeg -pnm -outfile " + ppm + " " + dir.File(out)), 0) << out;
    }
    // A width of 40 shows that A.jpg holds A's own picture and not b's.
    EXPECT_EQ(ReadPpm(dir.File("A.jpg.ppm")).width, 40);
    EXPECT_NE(errors.find("skipped " + dir.File("gone.ppm")), std::string::npos) << errors;
    // Every file read: status 0.
    EXPECT_EQ(Run("--batch-jpeg " + a), 0) << errors;
    // With no file at all, and with --colors 16 next to --batch-jpeg, the status is expected to be
    // 1.
    EXPECT_EQ(Run("--batch-jpeg"), 1);
    EXPECT_EQ(Run("--batch-jpeg --colors 16 " + a), 1);
}

TEST_F(ConvertBatch, SettingsFileDecidesOptionsAndStaysUntouched) {
    std::string a = Picture("a.ppm", 64, 48);
    std::string ini = dir.File("ornim.ini");
    const std::string text =
        "[Ornim for Windows]\nProgram=Ornim image viewer and retoucher\n"
        "Settings=Ornim options, functions, filters and macros\n[Options]\nSaveJpegGS=1\n";
    WriteText(ini, text);
    ::chmod(ini.c_str(), 0444);
    // Decodes a.jpg and keeps the first two bytes of the PNM header: "P5" for a grayscale picture,
    // "P6" for colour.
    auto components = [&]() {
        std::string probe = dir.File("probe.txt");
        Shell("djpeg -pnm " + dir.File("a.jpg") + " | head -c 2 > " + probe);
        auto bytes = ReadFile(probe);
        return std::string(bytes.begin(), bytes.end());
    };
    ASSERT_EQ(Run("--settings " + ini + " --batch-jpeg " + a), 0) << errors;
    EXPECT_EQ(components(), "P5"); // grayscale, as the file says
    // Without --settings the same conversion gives colour again, so the grayscale before came from
    // the file and was not kept afterwards.
    ASSERT_EQ(Run("--batch-jpeg " + a), 0) << errors;
    EXPECT_EQ(components(), "P6"); // the built-in defaults: colour
    // The ordinary conversion takes it too.
    ASSERT_EQ(Run("--settings " + ini + " " + a + " " + dir.File("a.jpg")), 0) << errors;
    EXPECT_EQ(components(), "P5");
    auto bytes = ReadFile(ini);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);

    // A file that is not ours, or none at all, stops before any work.
    WriteText(dir.File("other.ini"), "[Options]\nSaveJpegGS=1\n");
    // This file lacks the identification lines that `text` has, so it is refused by name before
    // any conversion.
    EXPECT_EQ(Run("--settings " + dir.File("other.ini") + " --batch-jpeg " + a), 1);
    EXPECT_NE(errors.find("is not an Ornim settings file"), std::string::npos) << errors;
    // A missing settings file stops the run too, and no file of that name is created.
    EXPECT_EQ(Run("--settings " + dir.File("none.ini") + " --batch-jpeg " + a), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.ini")));
}

} // namespace

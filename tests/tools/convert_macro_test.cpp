// ornim-convert --macro and --list-macros, run as a user runs them: the file
// written equals, byte for byte, the viewer's run of the same macro (the
// Ctrl+K code, with its undo copy) saved the same way; the macros of a
// settings file, damaged ones included.
#include "formats/filetypes.h"
#include "formats/save_types.h"
#include "retouch/macro.h"
#include "settings/lists.h"
#include "settings/settings.h"

#include "picture_util.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The Save list's index 2, the Windows BMP entry.
constexpr int kBmpIndex = 2; // the Save list's Windows BMP

// A 29 x 17 input, either true colour with three bytes per pixel or a palette of 90 entries. In
// the palette case the index (x + 3y) % 90 always stays inside the table; for example, pixel (5,4)
// takes entry 17.
void MakeInput(DIBImage& image, bool trueColor) {
    if (trueColor) {
        ASSERT_TRUE(image.Create(29, 17, true, nullptr, 0, 0));
    } else {
        RgbQuad table[90];
        for (int i = 0; i < 90; ++i)
            table[i] = RgbQuad{std::uint8_t(i * 2), std::uint8_t(200 - i), std::uint8_t(i * 3), 0};
        ASSERT_TRUE(image.Create(29, 17, false, table, 90, 0));
    }
    // The DIB stays locked while its rows are written through RowPtr.
    DibLock lock(image);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 29; ++x) {
            std::uint8_t* p = image.RowPtr(y);
            if (trueColor) {
                p[3 * x] = std::uint8_t(x * 9), p[3 * x + 1] = std::uint8_t(y * 15),
                p[3 * x + 2] = std::uint8_t((x * y) ^ 0x33);
            } else {
                p[x] = std::uint8_t((x + 3 * y) % 90);
            }
        }
}

// The input and the viewer's result are both saved through this same BMP path, so a byte
// comparison with the converter's output differs only where pixels, palette or file layout differ.
void Save(DIBImage& image, const std::string& path) {
    image.SetFileType(SaveTypeCode(kBmpIndex));
    ASSERT_TRUE(SaveImageFile(image, path.c_str()));
}

// Starts with the identification section built from the program's own constants, so the converter
// accepts the file as its settings, then the "One keystroke retouch" section with the given macro
// lines.
std::string SettingsText(const std::string& macros) {
    return std::string("[") + kIdentSection + "]\n" + kIdentProgramKey + "=" + kIdentProgramText +
           "\n" + kIdentFormatKey + "=" + kIdentFormatText + "\n" + kVersionKey + "=" +
           kVersionText + "\n[One keystroke retouch]\n" + macros;
}

class ConvertMacroTest : public ::testing::Test {
protected:
    // Resets the test process's own options and default settings before each test; ViewerResult
    // runs its macros in this process under them.
    void SetUp() override {
        SetOption(Opt::NeedQuantizeRead, 0);
        SetOption(Opt::UseSysPalette, 0);
        SetDefaultSettings(true);
    }
    // Runs the converter; standard output lands in `output`, standard
    // error in `errors`.
    int Run(const std::string& options) {
        // Paths are single-quoted for the shell, and standard output and standard error go to
        // separate files, each overwritten on every call.
        const std::string command = std::string(ORNIM_CONVERT_PATH) + " --quiet " + options +
                                    " > '" + dir.File("out.txt") + "' 2> '" + dir.File("err.txt") +
                                    "'";
        const int status = std::system(command.c_str());
        auto o = testutil::ReadFile(dir.File("out.txt"));
        auto e = testutil::ReadFile(dir.File("err.txt"));
        output.assign(o.begin(), o.end());
        errors.assign(e.begin(), e.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // What the viewer writes after running `macro` on `in`.
    std::vector<std::uint8_t> ViewerResult(const std::string& in, const Macro& macro) {
        // Loads `in`, runs the macro expecting kDone, and saves the result as viewer.bmp. It
        // returns those bytes; viewer.bmp is overwritten on each call.
        DIBImage image;
        EXPECT_TRUE(LoadImageFile(image, in.c_str()));
        EXPECT_EQ(RunMacro(image, macro), MacroResult::kDone);
        const std::string path = dir.File("viewer.bmp");
        Save(image, path);
        return testutil::ReadFile(path);
    }
    void WriteSettings(const std::string& macros) {
        const std::string text = SettingsText(macros);
        testutil::WriteFile(settings, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    testutil::TempDir dir;
    std::string in = dir.File("in.bmp"), out = dir.File("out.bmp"),
                settings = dir.File("ornim.ini");
    std::string output, errors;
};

TEST_F(ConvertMacroTest, DefaultMacrosGiveTheViewersBytes) {
    // Each macro is checked on a true-colour input and on a palette input.
    for (bool trueColor : {true, false}) {
        DIBImage input;
        MakeInput(input, trueColor);
        Save(input, in);
        // Macros 0 to 5 of the default settings; only the first five are expected to change the
        // picture, so macro 5 is checked only for equality with the viewer.
        for (int m = 0; m < 6; ++m) {
            SCOPED_TRACE(std::to_string(m) + (trueColor ? " true colour" : " palette"));
            ASSERT_EQ(Run("--macro " + std::to_string(m) + " '" + in + "' '" + out + "'"), 0)
                << errors;
            const std::vector<std::uint8_t> got = testutil::ReadFile(out);
            EXPECT_EQ(got, ViewerResult(in, Macros().macros[std::size_t(m)]));
            if (m < 5) { // the five defined ones change the picture
                EXPECT_NE(got, testutil::ReadFile(in));
            }
        }
    }
}

TEST_F(ConvertMacroTest, MacrosOfASettingsFile) {
    // KSCurrent=7 marks macro 7 as current ("*" in the listing). Its eight operations use codes 1,
    // 2, 3, 4, 9, 7, 5 and 8, which the expected listing names in that order.
    WriteSettings("KSCurrent=7\nKS7Name=eight steps\n"
                  "KS7Oper0=1\nKS7Oper0Param0=40\nKS7Oper0Param1=-20\nKS7Oper0Param2=100\n"
                  "KS7Oper1=2\nKS7Oper1Param0=30\nKS7Oper1Param1=-40\nKS7Oper1Param2=5\n"
                  "KS7Oper2=3\nKS7Oper2Param0=12\n"
                  "KS7Oper3=4\nKS7Oper3Param0=-90\nKS7Oper3Param1=20\nKS7Oper3Param2=0\n"
                  "KS7Oper4=9\nKS7Oper4Param0=3\n"
                  "KS7Oper5=7\nKS7Oper5Param0=40\n"
                  "KS7Oper6=5\nKS7Oper6Param0=3\nKS7Oper6Param1=-3\nKS7Oper6Param2=9\n"
                  "KS7Oper7=8\nKS7Oper7Param0=25\n");
    ASSERT_EQ(Run("--settings '" + settings + "' --list-macros"), 0) << errors;
    EXPECT_NE(output.find("* 7  eight steps\n"
                          "       0: Gamma correction 40, -20, 100\n"
                          "       1: Color balance 30, -40, 5\n"
                          "       2: Contrast enhance 12\n"
                          "       3: HSV enhance -90, 20, 0\n"
                          "       4: Image filter 3\n"
                          "       5: Log enhance 40\n"
                          "       6: YCbCr enhance 3, -3, 9\n"
                          "       7: SineH enhance 25\n"
                          "  8  Not defined\n"),
              std::string::npos)
        << output;
    // Macro 0 is not in the file, so its default name is expected to remain.
    EXPECT_NE(output.find("  0  very dark+low contrast\n"), std::string::npos) << output;

    // Loads the same file into this process, so Macros().macros[7] below is the file's macro. This
    // must come after WriteSettings and before ViewerResult.
    ASSERT_TRUE(ReadSettingsFile(settings, errors)) << errors;
    for (bool trueColor : {true, false}) {
        DIBImage input;
        MakeInput(input, trueColor);
        Save(input, in);
        ASSERT_EQ(Run("--settings '" + settings + "' --macro 7 '" + in + "' '" + out + "'"), 0)
            << errors;
        EXPECT_EQ(testutil::ReadFile(out), ViewerResult(in, Macros().macros[7])) << trueColor;
    }
}

TEST_F(ConvertMacroTest, DamagedSectionsRunWhatCanBeRead) {
    // KSCurrent=40 names no macro, and the listing is expected to mark macro 0 as current instead.
    // Each following macro is damaged in a different way, as its trailing comment says.
    WriteSettings("KSCurrent=40\n"
                  "KS1Oper0=14\nKS1Oper0Param0=5\n"                       // unknown code
                  "KS2Oper0=1\nKS2Oper0Param0=5000\nKS2Oper1=6\nKS2Oper1Param0=-9\n" // out of range
                  "KS3Oper0=9\nKS3Oper0Param0=77\n"                        // no such filter
                  "KS4Name=" + std::string(200000, 'x') + "\n"             // a long value
                  "KS5Oper3=8\n"                                           // a missing parameter
                  "KS6Oper0=\nKS6Oper1=abc\n");                            // no numbers
    ASSERT_EQ(Run("--settings '" + settings + "' --list-macros"), 0) << errors;
    EXPECT_NE(output.find("* 0  very dark+low contrast\n"), std::string::npos) << output;
    // Macro 1's unknown code 14 is expected to leave macro 1 with its default name and operation.
    EXPECT_NE(output.find("  1  very dark+high contrast\n"
                          "       0: Log enhance 100\n"),
              std::string::npos)
        << output;
    // Out-of-range parameters are listed as they stand (5000), and parameters that are missing are
    // listed as 0.
    EXPECT_NE(output.find("       0: Gamma correction 5000, 0, 0\n"
                          "       1: Exp enhance -9\n"),
              std::string::npos)
        << output;
    // The 200000-character name is expected to be listed cut to its first 25 characters.
    EXPECT_NE(output.find("  4  " + std::string(25, 'x') + "\n"), std::string::npos);
    // Macro 5 is listed as not defined yet keeps its operation 3, with the missing parameter shown
    // as 0.
    EXPECT_NE(output.find("  5  Not defined\n       3: SineH enhance 0\n"), std::string::npos);

    ASSERT_TRUE(ReadSettingsFile(settings, errors)) << errors;
    DIBImage input;
    MakeInput(input, true);
    Save(input, in);
    // Macros 1, 2, 3 and 6 must still run, and give the viewer's bytes.
    for (int m : {1, 2, 3, 6}) {
        ASSERT_EQ(Run("--settings '" + settings + "' --macro " + std::to_string(m) + " '" + in +
                      "' '" + out + "'"),
                  0)
            << m << errors;
        EXPECT_EQ(testutil::ReadFile(out), ViewerResult(in, Macros().macros[std::size_t(m)]))
            << m;
    }

    // A file too large to be a settings file is not taken, and nothing is
    // written.
    WriteSettings("KS2Name=" + std::string(5u << 20, 'y') + "\n");
    // `out` is removed first, so the existence check below shows that the refused run wrote
    // nothing.
    std::filesystem::remove(out);
    // 5u << 20 is 5,242,880 bytes of name; the converter is expected to refuse the file with
    // status 1.
    EXPECT_EQ(Run("--settings '" + settings + "' --macro 2 '" + in + "' '" + out + "'"), 1);
    EXPECT_NE(errors.find("cannot read the settings file"), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ConvertMacroTest, BadMacroNumbersAreNamed) {
    DIBImage input;
    MakeInput(input, true);
    Save(input, in);
    // 17 is past the highest number, 16; "3x" has trailing text and "007" has leading zeros. The
    // quotes pass even the empty string as an argument. All are expected to get the same message.
    for (const char* bad : {"17", "-1", "x", "", "3x", "007"}) {
        std::filesystem::remove(out);
        EXPECT_EQ(Run(std::string("--macro '") + bad + "' '" + in + "' '" + out + "'"), 1) << bad;
        EXPECT_NE(errors.find("--macro takes a macro number of 0..16"), std::string::npos)
            << errors;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace

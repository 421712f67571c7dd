// ornim-convert's retouch options, run as a user runs them: the same result
// as the operations, in command-line order; a bad value or definition is
// named, fails, and writes nothing.
#include "picture_util.h"
#include "retouch/color_transforms.h"
#include "retouch/retouch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using testutil::Picture;
using testutil::Rgb;

// Channels vary with position and are kept in 0..255 by & 255; for example, at x = 22, y = 6 the
// pixel is {242, 222, 151}, since 22 x 6 x 5 + 3 = 663 and 663 & 255 = 151.
Picture Sample() {
    Picture p(23, 7);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.at(x, y) = {(x * 11) & 255, (y * 37) & 255, (x * y * 5 + 3) & 255};
    return p;
}

// The picture after `steps`, each run on the true-colour picture in a context.
Picture Expected(const Picture& p, const std::vector<std::function<void(DIBImage&)>>& steps) {
    // A true-colour image of the picture's size, filled below in the blue, green, red byte order
    // of its rows.
    DIBImage image;
    EXPECT_TRUE(image.Create(p.width, p.height, true, nullptr, 0, 0));
    {
        // Raw row pointers are only used while the lock is held; the braces release it before the
        // steps run.
        DibLock lock(image);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                std::uint8_t* q = image.RowPtr(y) + 3 * x;
                q[0] = std::uint8_t(p.at(x, y).b), q[1] = std::uint8_t(p.at(x, y).g),
                q[2] = std::uint8_t(p.at(x, y).r);
            }
    }
    // Steps run in list order, which mirrors the order of the options on the command line.
    for (const auto& step : steps)
        step(image);
    return testutil::ColoursOf(image);
}

// Wraps an operation between BeginRetouch and EndRetouch(true); apply takes no image, so it acts
// on whatever the open context holds. A failed ASSERT_TRUE returns only from this lambda, skipping
// apply and EndRetouch.
std::function<void(DIBImage&)> InContext(int kind, std::function<void()> apply) {
    return [kind, apply](DIBImage& image) {
        ASSERT_TRUE(BeginRetouch(image, kind));
        apply();
        EndRetouch(true);
    };
}

class ConvertRetouchTest : public ::testing::Test {
protected:
    void SetUp() override { testutil::WritePnm(in, Sample()); }
    // Runs the converter; its standard error lands in `errors`.
    int Run(const std::string& options) {
        // The old output is removed first, so a run that fails cannot leave an earlier result
        // behind to be mistaken for its own.
        std::filesystem::remove(out);
        // ORNIM_CONVERT_PATH is given at build time; file names are single-quoted, but the options
        // are pasted in as the shell should read them.
        const std::string command = std::string(ORNIM_CONVERT_PATH) + " --quiet " + options +
                                    " '" + in + "' '" + out + "' 2> '" + err + "'";
        const int status = std::system(command.c_str());
        auto bytes = testutil::ReadFile(err);
        errors.assign(bytes.begin(), bytes.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    testutil::TempDir dir;
    // These strings use dir, which is declared first and so is constructed before them.
    std::string in = dir.File("in.ppm"), out = dir.File("out.ppm"), err = dir.File("err.txt");
    std::string errors;
};

TEST_F(ConvertRetouchTest, OptionsGiveTheOperationsResultsInTheirOrder) {
    using Steps = std::vector<std::function<void(DIBImage&)>>;
    struct Case {
        const char* options;
        Steps steps;
    };
    const Case cases[] = {
        {"--gamma 50", {InContext(kRetouchGamma, [] { ApplyGamma(50, 50, 50); })}},
        {"--gamma 50,0,-20", {InContext(kRetouchGamma, [] { ApplyGamma(50, 0, -20); })}},
        {"--balance 10,-300,0", {}}, // out of range: see the error test
        {"--balance 10,-30,255", {InContext(kRetouchBalance, [] { ApplyColorBalance(10, -30, 255); })}},
        {"--contrast -20", {InContext(kRetouchContrast, [] { ApplyContrast(-20); })}},
        {"--hsv -359,40,-3", {InContext(kRetouchHsv, [] { ApplyHsv(-359, 40, -3); })}},
        {"--ycbcr 5,-6,7", {InContext(kRetouchYCbCr, [] { ApplyYCbCr(5, -6, 7); })}},
        {"--exp 2", {InContext(kRetouchExp, [] { ApplyExp(2); })}},
        {"--log 150", {InContext(kRetouchLog, [] { ApplyLog(150); })}},
        {"--sineh 30", {InContext(kRetouchSineH, [] { ApplySineH(30); })}},
        {"--grayscale", {[](DIBImage& i) { GrayScaleImage(i); }}},
        {"--negative --gamma 100",
         {[](DIBImage& i) { NegativeImage(i); },
          InContext(kRetouchGamma, [] { ApplyGamma(100, 100, 100); })}},
        {"--gamma 100 --negative",
         {InContext(kRetouchGamma, [] { ApplyGamma(100, 100, 100); }),
          [](DIBImage& i) { NegativeImage(i); }}},
    };
    const Picture sample = Sample();
    for (const Case& c : cases) {
        // Cases with no steps are only listed here; their failure is checked in the error test.
        if (c.steps.empty())
            continue;
        SCOPED_TRACE(c.options);
        ASSERT_EQ(Run(c.options), 0) << errors;
        // The converter's output must equal the library operations run in-process on the same
        // picture.
        EXPECT_TRUE(testutil::SamePicture(Expected(sample, c.steps), testutil::ReadPpm(out)));
    }
}

TEST_F(ConvertRetouchTest, CurvesFromDefinitions) {
    const Picture sample = Sample();
    ASSERT_EQ(Run("--curve 'x^2'"), 0) << errors;
    Picture got = testutil::ReadPpm(out);
    for (int y = 0; y < sample.height; ++y)
        for (int x = 0; x < sample.width; ++x) {
            const Rgb& s = sample.at(x, y);
            // Truncation, as the converter's curve evaluation is expected to give: for v = 128,
            // 255 x (128 / 255)^2 = 64.25, so 64.
            auto sq = [](int v) { return int(255.0 * (v / 255.0) * (v / 255.0)); };
            ASSERT_EQ(got.at(x, y), (Rgb{sq(s.r), sq(s.g), sq(s.b)})) << x << "," << y;
        }
    // One channel: the others keep their values.
    ASSERT_EQ(Run("--curve-green '1 - x'"), 0) << errors;
    got = testutil::ReadPpm(out);
    for (int y = 0; y < sample.height; ++y)
        for (int x = 0; x < sample.width; ++x) {
            const Rgb& s = sample.at(x, y);
            // Only green is inverted; red and blue must come through unchanged.
            const int g = int(255.0 * (1.0 - s.g / 255.0)); // 255 * y, truncated
            ASSERT_EQ(got.at(x, y), (Rgb{s.r, g, s.b})) << x << "," << y;
        }
}

TEST_F(ConvertRetouchTest, BadValuesAreNamedAndNothingIsWritten) {
    struct Case {
        const char* options;
        const char* message;
    };
    // Messages are matched as substrings, so a short one such as "--sineh" only checks that the
    // option is named.
    const Case cases[] = {
        {"--gamma 301", "--gamma takes one value or three (red,green,blue) of -99..300 (got '301')"},
        {"--gamma 1,2", "--gamma takes one value or three"},
        {"--gamma x", "--gamma takes one value"},
        {"--balance 10", "--balance takes three values of -255..255 (got '10')"},
        {"--balance 10,-300,0", "(got '10,-300,0')"},
        {"--hsv 0,300,0", "--hsv takes three values: -359..359,-255..255,-255..255"},
        {"--contrast 65", "--contrast takes one value of -64..64"},
        {"--exp 6", "--exp takes one value of 0..5"},
        {"--log -1", "--log takes one value of 0..200"},
        {"--sineh 1,2,3", "--sineh takes one value of 0..99"},
        {"--sineh 5x", "--sineh"},
        {"--curve 'y'", "--curve: Undefined Variable in 'y'"},
        {"--curve-red 'x/0'", "--curve-red: Division by Zero in 'x/0'"},
        {"--curve 'sin(x'", "--curve: Parenthesis expected in 'sin(x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(Run(c.options), 1);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        // Run removed the output before the run, so its absence shows the failing run wrote
        // nothing.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    std::filesystem::remove(out);
    // --curve with no definition and no files: only a non-zero exit status is required.
    const std::string missing = std::string(ORNIM_CONVERT_PATH) + " --curve 2> '" + err + "'";
    EXPECT_NE(std::system(missing.c_str()), 0);
}

} // namespace

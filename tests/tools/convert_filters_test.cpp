// ornim-convert's --filter and --filter-matrix, run as the program beside
// this test: the same pixels as the filter operation, and bad values
// refused by name with no output written.
#include "formats/filetypes.h"
#include "picture_util.h"
#include "retouch/filter.h"
#include "settings/lists.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

// ornim-convert is built into the same directory as the tests.
std::string Converter() {
    // /proc/self/exe is the running test binary, so the converter is looked for in the directory
    // this test program runs from.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ornim-convert")
        .string();
}

// The status stays -1 when the process did not exit normally.
struct Result {
    int status = -1;
    std::string errors;
};

// Runs the converter through the shell with --quiet. Standard error goes to stderr.txt in `dir`,
// which each call overwrites, and its text is returned with the exit status.
Result Convert(const std::string& args, const testutil::TempDir& dir) {
    const std::string err = dir.File("stderr.txt");
    const std::string command = Converter() + " --quiet " + args + " 2> " + err;
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const std::vector<std::uint8_t> text = testutil::ReadFile(err);
    r.errors.assign(text.begin(), text.end());
    return r;
}

// Odd sizes (23 x 17) keep the filter's border handling in play. For example, pixel (2,3) is {107,
// 30, 101}: 2*37+3*11, 2*3*5 and 2*7+3*29.
testutil::Picture Sample() {
    testutil::Picture p(23, 17);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.at(x, y) = {(x * 37 + y * 11) & 255, (x * y * 5) & 255, (x * 7 + y * 29) & 255};
    return p;
}

class ConvertFiltersTest : public ::testing::Test {
protected:
    // The test is skipped when the converter binary is absent. Otherwise the sample is written
    // once as the input that both the converter and Expected read.
    void SetUp() override {
        if (!std::filesystem::exists(Converter()))
            GTEST_SKIP() << "ornim-convert is not built";
        input = dir.File("in.ppm");
        testutil::WritePnm(input, Sample());
    }
    // The picture the filter operation makes of the sample.
    testutil::Picture Expected(const FilterSpec& filter) {
        // Loads the same input file the converter reads, so both sides filter identical pixels;
        // EXPECT rather than ASSERT is used because this helper returns a value.
        DIBImage image;
        EXPECT_TRUE(LoadImageFile(image, input.c_str()));
        EXPECT_TRUE(FilterImage(image, filter));
        return testutil::ColoursOf(image);
    }
    testutil::Picture Output(const std::string& path) {
        DIBImage image;
        EXPECT_TRUE(LoadImageFile(image, path.c_str()));
        return testutil::ColoursOf(image);
    }
    testutil::TempDir dir;
    std::string input;
};

TEST_F(ConvertFiltersTest, ByIndexAndByMatrix) {
    // Filters() is filled with the default table here, so the indexes 3, 0 and 7 name the same
    // filters the converter's defaults are expected to have.
    SetDefaultFilterTable();
    const std::string out = dir.File("out.ppm");
    ASSERT_EQ(Convert("--filter 3 " + input + " " + out, dir).status, 0);
    EXPECT_TRUE(testutil::SamePicture(Expected(Filters()[3]), Output(out)));

    // 25 weights (5 x 5) with a divisor of 3 and a bias of -7, the same values the option spells
    // as weights:divisor:bias.
    FilterSpec custom;
    custom.matrix = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    custom.divisor = 3;
    custom.bias = -7;
    ASSERT_EQ(Convert("--filter-matrix 0,1,0,0,0,0,0,0,0,0,0,0,3,0,-2,0,0,0,0,0,0,0,0,0,1:3:-7 " +
                      input + " " + out,
                  dir)
                  .status,
              0);
    EXPECT_TRUE(testutil::SamePicture(Expected(custom), Output(out)));

    // Steps run in the order given: the same filter twice.
    DIBImage twice;
    ASSERT_TRUE(LoadImageFile(twice, input.c_str()));
    ASSERT_TRUE(FilterImage(twice, Filters()[0]));
    ASSERT_TRUE(FilterImage(twice, Filters()[7]));
    ASSERT_EQ(Convert("--filter 0 --filter 7 " + input + " " + out, dir).status, 0);
    EXPECT_TRUE(testutil::SamePicture(testutil::ColoursOf(twice), Output(out)));
}

TEST_F(ConvertFiltersTest, BadValuesAreRefusedByName) {
    // Only 24 weights, one short of 25: each case below appends ",1" for a complete matrix, or a
    // value that makes it wrong.
    const std::string ones = "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1";
    const struct {
        const char* args;
        const char* option;
    } cases[] = {
        {"--filter 20", "--filter"},
        {"--filter -1", "--filter"},
        {"--filter two", "--filter"},
        {"--filter-matrix 1,2,3", "--filter-matrix"},
        {"--filter-matrix 1,1", "--filter-matrix"},
    };
    const std::string out = dir.File("out.ppm");
    // Expects status 1, the option's name in the messages, and no output file. No run in this test
    // writes `out`, so the existence check sees only what the refused run did.
    auto refused = [&](const std::string& args, const std::string& option) {
        SCOPED_TRACE(args);
        const Result r = Convert(args + " " + input + " " + out, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find(option), std::string::npos) << r.errors;
        EXPECT_FALSE(std::filesystem::exists(out));
    };
    for (const auto& c : cases)
        refused(c.args, c.option);
    refused("--filter-matrix " + ones + ",256", "--filter-matrix");  // weight out of range
    refused("--filter-matrix " + ones + ",1,1", "--filter-matrix");  // 26 weights
    refused("--filter-matrix " + ones + ",1:0", "--filter-matrix");  // divisor 0
    refused("--filter-matrix " + ones + ",1:1000", "--filter-matrix");
    refused("--filter-matrix " + ones + ",1:5:-256", "--filter-matrix"); // bias
    refused("--filter-matrix " + ones + ",1:5:x", "--filter-matrix");
}

} // namespace

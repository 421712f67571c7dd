// ornim-convert keeps a photograph's EXIF block and colour profile on the
// way from one format to another, and --no-metadata saves neither.
#include "command_output.h"
#include "picture_util.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using testutil::Output;

// `command -v` exits with 0 when the tool is found; its output is discarded.
bool Have(const char* tool) {
    return testutil::Shell(std::string("command -v ") + tool + " > /dev/null 2>&1") == 0;
}

} // namespace

// The test is skipped when either tool is missing, rather than failing.
TEST(ConvertMetadata, KeptUnlessAskedNotTo) {
    if (!Have("exiftool") || !Have("cjpeg"))
        GTEST_SKIP() << "exiftool or cjpeg is not installed";
    testutil::TempDir dir;
    testutil::Picture p(24, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 24; ++x)
            p.at(x, y) = {x * 10, y * 20, 90};
    const std::string ppm = dir.File("in.ppm"), jpg = dir.File("in.jpg");
    testutil::WritePnm(ppm, p);
    ASSERT_EQ(testutil::Shell("cjpeg -outfile " + jpg + " " + ppm), 0);
    // Make, DateTimeOriginal and Orientation are written into the JPEG. The # suffix makes
    // exiftool take 8 as the numeric orientation value.
    ASSERT_EQ(testutil::Shell("exiftool -q -overwrite_original -Make=Ornimcam "
                              "'-DateTimeOriginal=2021:07:14 10:11:12' -Orientation#=8 " +
                              jpg),
              0);
    // -f prints "-" for a field that is missing, and -n prints numbers, so each file gives one
    // line of three fields.
    const std::string fields = "exiftool -f -n -s -s -s -p '$Make|$DateTimeOriginal|$Orientation' ";
    // Each of three output formats is checked twice: once converted plainly, once with
    // --no-metadata.
    for (const char* ext : {"png", "tif", "jpg"}) {
        const std::string kept = dir.File(std::string("kept.") + ext);
        const std::string bare = dir.File(std::string("bare.") + ext);
        ASSERT_EQ(testutil::Shell(std::string(ORNIM_CONVERT_PATH) + " --quiet " + jpg + " " + kept),
                  0);
        ASSERT_EQ(testutil::Shell(std::string(ORNIM_CONVERT_PATH) + " --quiet --no-metadata " +
                                  jpg + " " + bare),
                  0);
        // Turned upright on load: a TIFF file writes no orientation of its own.
        EXPECT_EQ(Output(fields + kept),
                  std::string("Ornimcam|2021:07:14 10:11:12|") + (ext[0] == 't' ? "-" : "1") + "\n")
            << ext;
        // With --no-metadata none of the three fields is present in any of the formats.
        EXPECT_EQ(Output(fields + bare), "-|-|-\n") << ext;
    }
}

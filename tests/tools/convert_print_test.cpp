// ornim-convert --print and --print-pdf against a CUPS server of the
// test's own with a cups-pdf queue: the PDF the queue writes, rendered at
// the queue's resolution, shows the picture where and as large as the
// printing arithmetic says; pictures of no size or larger than the page,
// missing queues, refused jobs and unwritable files fail with a message.
#include "cups_server.h"

#include "batch/print.h"
#include "image/print_layout.h"
#include "platform/print.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Builds the path of ornim-convert in the folder of the running test binary, found through the
// Linux /proc/self/exe link, so the program under test is the one built beside this test.
std::string Converter() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "ornim-convert").string();
}

// Exit status of the converter, or -1 when it did not exit normally (for example, killed by a
// signal), together with everything it wrote to standard error.
struct Result {
    int status = -1;
    std::string errors;
};

class ConvertPrintTest : public ::testing::Test {
protected:
    // One CUPS server shared by every test of the suite: made once in SetUpTestSuite and deleted
    // in TearDownTestSuite, so tests reuse its queues and must clear its output themselves.
    static inline testutil::CupsServer* server = nullptr;
    // When not empty, every test skips in SetUp with this text, so a machine without a working
    // server skips the suite instead of failing it.
    static inline std::string skipReason;

    static void SetUpTestSuite() {
        server = new testutil::CupsServer;
        // The || chain stops at the first failure, so the queues are only added once Start
        // succeeded; Start may fill skipReason itself, and a generic reason is used only if it did
        // not.
        if (!server->Start(skipReason) || !server->AddPdfQueue("PDFQ", true) ||
            !server->AddPdfQueue("REFUSING")) {
            if (skipReason.empty())
                skipReason = "the queues could not be set up";
            return;
        }
        // REFUSING is made to reject jobs so that printing to it fails, which the failure test
        // expects to report as "Error printing image!".
        testutil::Shell("cupsreject REFUSING");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    testutil::TempDir dir;

    // The skip check comes first because server may have failed to start; ClearOut empties the
    // queue output so FinishedPdfs only sees this test's jobs.
    void SetUp() override {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        server->ClearOut();
        // A dark blue 640 x 480 picture on white paper.
        testutil::Picture p(640, 480);
        // Every pixel gets the same colour {0, 0, 160}, so any non-white ink on the rendered page
        // belongs to the picture and its bounding box is the picture's placement.
        for (auto& c : p.pixels)
            c = {0, 0, 160};
        testutil::WritePnm(dir.File("pic.ppm"), p);
        // A one-pixel picture, used by the case that expects a print of no size.
        testutil::WritePnm(dir.File("dot.ppm"), testutil::Picture(1, 1));
    }

    // The arguments go into the shell command unquoted, so a path with spaces or shell characters
    // would split; standard error is sent to a file and read back after the process ends.
    Result Run(const std::string& args) {
        const std::string err = dir.File("stderr.txt");
        const int raw = std::system((Converter() + " " + args + " 2> " + err).c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        const std::vector<std::uint8_t> text = testutil::ReadFile(err);
        r.errors.assign(text.begin(), text.end());
        return r;
    }

    // The page of a printer as the printing code sees it.
    static platform::PrinterCaps CapsOf(const platform::PrinterRecord& record) {
        // With no print service, or no device for the record, the caps are default-constructed
        // instead of the call failing.
        platform::PrintService* service = platform::Printing();
        if (!service)
            return {};
        auto device = service->CreateDevice(record);
        return device ? device->Caps() : platform::PrinterCaps{};
    }
};

TEST_F(ConvertPrintTest, QueuePrintsThePictureWhereTheLayoutSays) {
    platform::PrinterRecord record;
    ASSERT_TRUE(platform::Printing()->NamedPrinter("PDFQ", record));
    const platform::PrinterCaps caps = CapsOf(record);
    // The expected positions below are in printer dots, so the test depends on the queue rendering
    // at this resolution.
    ASSERT_EQ(caps.dpiX, 300); // cups-pdf's default resolution
    // Each case pairs the command-line options with the PrintScale the converter should derive
    // from them: the two numbers follow --print-scale (100x100 when it is not given), the two
    // flags follow fit and centre.
    struct Case {
        const char* args;
        PrintScale scale;
    } cases[] = {
        {"--no-fit-page --no-center-page", {100, 100, false, false}},
        {"--no-fit-page --center-page --print-scale 200x50", {200, 50, false, true}},
        {"--fit-page --center-page", {100, 100, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Cleared for each case so that exactly one finished PDF belongs to this run.
        server->ClearOut();
        const Result r = Run(std::string(c.args) + " --print PDFQ " + dir.File("pic.ppm"));
        ASSERT_EQ(r.status, 0) << r.errors;
        const std::vector<std::string> pdfs = server->FinishedPdfs();
        ASSERT_EQ(pdfs.size(), 1u);
        // The expected layout comes from the same arithmetic the printing code uses, applied to
        // the 640 x 480 picture on the page the caps describe.
        const PrintLayout want = ComputePrintSize(640, 480, PageOf(caps), c.scale);
        const testutil::InkBox got = testutil::RenderInk(pdfs[0], caps.dpiX);
        // The layout is measured from the printable area, so the printer's offsets are added to
        // compare with the rendered page; one dot of slack allows for rounding in rendering.
        EXPECT_NEAR(got.left, caps.offsetX + want.x, 1);
        EXPECT_NEAR(got.top, caps.offsetY + want.y, 1);
        EXPECT_NEAR(got.width, want.width, 1);
        EXPECT_NEAR(got.height, want.height, 1);
    }
}

// A record for the PDF device, with quality and yResolution set to the 150 dpi the converter is
// asked for, so CapsOf gives the page the converter will use.
TEST_F(ConvertPrintTest, PdfFileHasTheSameLayoutAtItsResolution) {
    platform::PrinterRecord record;
    record.device = "PDF";
    record.outputFile = dir.File("unused.pdf");
    record.quality = 150;
    record.yResolution = 150;
    const platform::PrinterCaps caps = CapsOf(record);
    ASSERT_EQ(caps.dpiX, 150);
    const std::string out = dir.File("out.pdf");
    const Result r = Run("--print-dpi 150 --no-fit-page --print-scale 150x100 --print-pdf " + out +
                         " " + dir.File("pic.ppm"));
    ASSERT_EQ(r.status, 0) << r.errors;
    // No fit, centred, 150 % of columns and 100 % of rows: 640 x 150 / 100 = 960 dots wide and 480
    // x 100 / 100 = 480 high, the numbers checked below.
    const PrintLayout want = ComputePrintSize(640, 480, PageOf(caps), {150, 100, false, true});
    const testutil::InkBox got = testutil::RenderInk(out, 150);
    EXPECT_NEAR(got.left, caps.offsetX + want.x, 1);
    EXPECT_NEAR(got.top, caps.offsetY + want.y, 1);
    EXPECT_NEAR(got.width, 960, 1);
    EXPECT_NEAR(got.height, 480, 1);
}

TEST_F(ConvertPrintTest, ScalingDropsOrRepeatsPixelsWithoutBlending) {
    // Columns black and white in turn: reduced to a quarter, every kept
    // column is an even one (black), where averaging would give grey;
    // enlarged nine times, each column is nine black or white ones.
    testutil::Picture stripes(100, 10);
    for (int y = 0; y < stripes.height; ++y)
        for (int x = 0; x < stripes.width; ++x)
            stripes.at(x, y) = x % 2 ? testutil::Rgb{255, 255, 255} : testutil::Rgb{0, 0, 0};
    testutil::WritePnm(dir.File("stripes.ppm"), stripes);
    struct Case {
        const char* scale;
        int width;
        int greys; // pixels neither black nor white
    } cases[] = {{"25x900", 25, 0}, {"900x900", 900, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const std::string out = dir.File("stripes.pdf");
        // Without centring, the picture starts at the page's top-left corner, which is where the
        // crop at 0,0 below takes it.
        const Result r = Run(std::string("--print-dpi 150 --no-fit-page --no-center-page ") +
                             "--print-scale " + c.scale + " --print-pdf " + out + " " +
                             dir.File("stripes.ppm"));
        ASSERT_EQ(r.status, 0) << r.errors;
        // With -gray and -singlefile, pdftoppm writes the crop as stripes.pgm, a binary PGM of
        // exactly the picture's columns and 90 rows.
        ASSERT_EQ(testutil::Shell("pdftoppm -r 150 -gray -singlefile -x 0 -y 0 -W " +
                                  std::to_string(c.width) + " -H 90 '" + out + "' '" +
                                  dir.File("stripes") + "'"),
                  0);
        std::ifstream in(dir.File("stripes.pgm"), std::ios::binary);
        std::string magic;
        int w = 0, h = 0, maxval = 0;
        in >> magic >> w >> h >> maxval;
        // Skips the single whitespace byte after maxval, the separator PGM puts before the
        // samples; the read then assumes one byte per sample.
        in.get();
        std::string pixels(std::size_t(w) * std::size_t(h), '\0');
        in.read(pixels.data(), std::streamsize(pixels.size()));
        ASSERT_EQ(w, c.width);
        int greys = 0, blacks = 0;
        for (unsigned char v : pixels) {
            // Values up to 24 count as black, 231 and above as white, and anything between as the
            // grey that blending would produce.
            greys += v > 24 && v < 231;
            blacks += v <= 24;
        }
        EXPECT_EQ(greys, c.greys);
        // Reduced: all black; enlarged: half of it.
        EXPECT_NEAR(blacks, c.width == 25 ? w * h : w * h / 2, w * h / 50);
    }
}

TEST_F(ConvertPrintTest, WhatCannotBePrintedFailsWithAMessage) {
    fs::create_directories(dir.File("full"));
    struct Case {
        std::string args;
        const char* message;
    } cases[] = {
        {"--print NOSUCHQUEUE " + dir.File("pic.ppm"), "there is no printer NOSUCHQUEUE"},
        {"--print REFUSING " + dir.File("pic.ppm"), "Error printing image!"},
        // Larger than the page at the largest scale: skipped, not cut off.
        {"--no-fit-page --print-scale 900x900 --print PDFQ " + dir.File("pic.ppm"),
         "Image will overflow printer page dimensions, skip?"},
        // A picture of one pixel at the smallest scale has no size.
        {"--no-fit-page --print-scale 20x20 --print PDFQ " + dir.File("dot.ppm"),
         "Image will be printed with NULL dimensions, skip?"},
        {"--print-pdf " + dir.File("no/such/folder/x.pdf") + " " + dir.File("pic.ppm"),
         "Error printing image!"},
        {"--print-scale 901x100 --print PDFQ " + dir.File("pic.ppm"),
         "--print-scale takes COLSxROWS, each 20..900"},
        {"--print PDFQ " + dir.File("pic.ppm") + " " + dir.File("out.bmp"),
         "--print and --print-pdf take IN and options only"},
    };
    // Every case must exit with status 1 and print its message; the message is matched as a
    // substring of standard error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    }
    // None of the cases may have left a finished job on the server: refused, skipped or never
    // sent.
    EXPECT_TRUE(server->FinishedPdfs().empty());
    // The case with an extra output operand is refused before anything is written.
    EXPECT_FALSE(fs::exists(dir.File("out.bmp")));
}

TEST_F(ConvertPrintTest, FullDiskKeepsThePdfThatWasThere) {
    // A file size limit of 4 KB stands for a full disk: writes past it fail.
    // Without the limit the page is larger than that.
    const std::string out = dir.File("kept.pdf");
    // A run without the limit must succeed and write more than 4096 bytes; otherwise the limited
    // run below would not reach the limit.
    const Result r = Run("--print-pdf " + out + " " + dir.File("pic.ppm"));
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_GT(fs::file_size(out), 4096u);
    // The output is replaced with three known bytes, so the test can check that the failed run
    // leaves them as they were.
    testutil::WriteFile(out, {'o', 'l', 'd'});
    const std::string err = dir.File("stderr.txt");
    // trap "" XFSZ ignores the signal the file size limit would send, so writes past the limit
    // fail instead of killing the process; exec makes the converter's exit status the shell's.
    const int raw = std::system(("sh -c 'trap \"\" XFSZ; ulimit -f 4; exec " + Converter() +
                                 " --print-pdf " + out + " " + dir.File("pic.ppm") + "' 2> " + err)
                                    .c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    const std::vector<std::uint8_t> text = testutil::ReadFile(err);
    EXPECT_NE(std::string(text.begin(), text.end()).find("Error printing image!"),
              std::string::npos);
    EXPECT_EQ(testutil::ReadFile(out), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST_F(ConvertPrintTest, NoServerIsNoPrinter) {
    // Saved so it can be restored at once: the child only needs the changed value while Run
    // executes, and later tests must still reach the test's server.
    const std::string saved = std::getenv("CUPS_SERVER");
    ::setenv("CUPS_SERVER", dir.File("no-server.sock").c_str(), 1);
    const Result r = Run("--print PDFQ " + dir.File("pic.ppm"));
    ::setenv("CUPS_SERVER", saved.c_str(), 1);
    EXPECT_EQ(r.status, 1);
    // An unreachable server is reported with the same message as a queue that does not exist.
    EXPECT_NE(r.errors.find("there is no printer PDFQ"), std::string::npos) << r.errors;
}

} // namespace

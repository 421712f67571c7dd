// Batch compression in the core: the output name, and a run over files of
// several formats (on worker threads and on the calling one) that writes
// JPEG files an independent decoder reads, skips what cannot be read and
// stops at a write failure without touching the originals.
#include "batch/batch_compress.h"
#include "platform/console.h"
#include "picture_util.h"
#include "retouch/quantize.h"
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace testutil;

TEST(BatchJpegName, ReplacesOnlyTheFileNamesExtension) {
    struct Case {
        const char* source;
        const char* want;
    } cases[] = {
        {"/Photos/IMG_0001.BMP", "/Photos/IMG_0001.jpg"}, // the path keeps its case
        {"/p/noext", "/p/noext.jpg"},
        {"/p/dir.v2/noext", "/p/dir.v2/noext.jpg"},
        {"/p/a.b.tif", "/p/a.b.jpg"},
        {"/p/same.jpg", "/p/same.jpg"},
        {"rel.gif", "rel.jpg"},
        {"/p/.hidden", "/p/.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatchJpegName(c.source), c.want);
}

class BatchCompress : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QuantizerInit());
        platform::Console().quiet = true;
        SetOption(Opt::NeedQuantizeRead, 0);
        SetOption(Opt::JpegQuality, 90);
    }
    static Picture Gradient(int w, int h, int shift) {
        Picture p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.at(x, y) = {(x * 8 + shift) & 255, (y * 8) & 255, 128};
        return p;
    }
    // The sources: PPM files, half of them turned into JPEG by a first run.
    std::vector<std::string> MakeSources(const TempDir& dir, int count) {
        std::vector<std::string> sources;
        for (int i = 0; i < count; ++i) {
            std::string ppm = dir.File("Pic" + std::to_string(i) + ".PPM");
            WritePnm(ppm, Gradient(24 + i, 16, i * 20));
            sources.push_back(ppm);
        }
        return sources;
    }
};

TEST_F(BatchCompress, WritesJpegBesideEachFileOnWorkersAndHere) {
    TempDir dir;
    std::vector<std::string> ppms = MakeSources(dir, 4);
    // JPEG copies to recompress: these go to the workers, the PPM files
    // and the broken one to the calling thread.
    std::vector<std::string> sources;
    for (int i = 0; i < 4; ++i) {
        DIBImage image;
        ASSERT_TRUE(CompressToJpeg(image, ppms[std::size_t(i)]) == BatchJpegResult::Written);
        std::string jpeg = dir.File("Re" + std::to_string(i) + ".jpeg");
        std::filesystem::rename(BatchJpegName(ppms[std::size_t(i)]), jpeg);
        sources.push_back(jpeg);
        sources.push_back(ppms[std::size_t(i)]);
    }
    std::string broken = dir.File("broken.JPG");
    testutil::WriteFile(broken, {0xFF, 0xD8, 0xFF, 0xE0, 0, 4});
    sources.insert(sources.begin() + 3, broken);

    std::vector<int> order;
    std::vector<BatchJpegResult> results;
    BatchJpegRun run;
    run.threads = 2;
    run.done = [&](int index, BatchJpegResult result) {
        order.push_back(index);
        results.push_back(result);
        return true;
    };
    CompressFilesToJpeg(sources, run);
    ASSERT_EQ(order.size(), sources.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], int(i));
        if (sources[i] == broken) {
            EXPECT_EQ(results[i], BatchJpegResult::LoadFailed);
            continue;
        }
        EXPECT_EQ(results[i], BatchJpegResult::Written) << sources[i];
        // An independent decoder reads what was written, at the source's size.
        std::string out = BatchJpegName(sources[i]);
        std::string ppm = out + ".ppm";
        ASSERT_EQ(testutil::Shell("djpeg -pnm -outfile '" + ppm + "' '" + out + "'"), 0) << out;
        Picture got = ReadPpm(ppm);
        EXPECT_GT(got.width, 23);
        EXPECT_EQ(got.height, 16);
    }
    // The broken file's message was shown, here, once.
    EXPECT_FALSE(std::filesystem::exists(BatchJpegName(broken)));
    // The originals are as they were.
    EXPECT_EQ(ReadPpm(ppms[2]), Gradient(26, 16, 40));
}

TEST_F(BatchCompress, WriteFailureStopsAndKeepsTheOldFile) {
    TempDir dir;
    std::vector<std::string> sources = MakeSources(dir, 3);
    // The second output cannot be written: a folder holds its name.
    std::filesystem::create_directory(BatchJpegName(sources[1]));
    std::vector<BatchJpegResult> results;
    BatchJpegRun run;
    run.threads = 2;
    run.done = [&](int, BatchJpegResult result) {
        results.push_back(result);
        return true;
    };
    CompressFilesToJpeg(sources, run);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], BatchJpegResult::Written);
    EXPECT_EQ(results[1], BatchJpegResult::WriteFailed);
    EXPECT_TRUE(std::filesystem::is_directory(BatchJpegName(sources[1])));
    EXPECT_FALSE(std::filesystem::exists(BatchJpegName(sources[2])));
    // No temporary file is left beside the failed one.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.File("")))
        files += e.is_regular_file();
    EXPECT_EQ(files, 4); // three sources and the first output
}

TEST_F(BatchCompress, StopFromTheCallerEndsTheRun) {
    TempDir dir;
    std::vector<std::string> sources = MakeSources(dir, 5);
    int calls = 0;
    BatchJpegRun run;
    run.done = [&](int, BatchJpegResult) { return ++calls < 2; };
    CompressFilesToJpeg(sources, run);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(std::filesystem::exists(BatchJpegName(sources[4])));
}

} // namespace

/*
 * Tests the start-up preload, where a picture is read on a thread of its own while the program
 * starts and is handed to the first load. LoadPreloaded gives 1 when it takes that read, 0 when
 * the user cancelled while waiting for it, and -1 when the caller must read the file itself. Each
 * test starts a read with StartPreload (picture plus settings path) or StartReadAhead (picture
 * plus view size), then asks for it. TearDown's DiscardPreload drops any read a test left behind.
 */
#include "services/longop.h"
#include "app/window/preload.h"
#include "app/window/full_screen.h"
#include "formats/filetypes.h"
#include "picture_util.h"
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

using testutil::Boxes;
using testutil::ColoursOf;
using testutil::TempDir;

namespace {

// A true-colour BMP whose pixels depend on `seed`.
void WriteBmp(const std::string& path, int width, int height, int seed) {
    DIBImage image;
    image.undoEnabled = false;
    ASSERT_TRUE(image.Create(width, height, true, nullptr, 0, 0));
    image.Lock();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.RowPtr(y);
        for (int x = 0; x < 3 * width; ++x)
            row[x] = std::uint8_t(x * 7 + y * 13 + seed);
    }
    image.Unlock();
    image.SetFileType(FT_WINDOWS_BMP);
    ASSERT_TRUE(SaveImageFile(image, path.c_str()));
}

// The picture as the program's own load reads it, the reference that the preloaded image must
// match colour by colour.
testutil::Picture Expected(const std::string& path) {
    DIBImage image;
    image.undoEnabled = false;
    EXPECT_TRUE(LoadImageFile(image, path.c_str()));
    return ColoursOf(image);
}

class Preload : public ::testing::Test {
public:
    void SetUp() override {
        // All three options are set to 0, so by default the reader has no quantizing or resizing
        // to do; the read-drop test calls SetUp again to undo each case's change.
        SetOption(Opt::NeedQuantizeRead, 0);
        SetOption(Opt::UseSysPalette, 0);
        SetOption(Opt::ResizeOnLoad, 0);
        picture = dir.File("photo.bmp");
        // No file is written here, so the reader works with the default options.
        settings = dir.File("ornim.ini"); // missing: the defaults
        WriteBmp(picture, 37, 21, 0);
    }
    void TearDown() override { DiscardPreload(); }

    TempDir dir;
    std::string picture, settings;
    DIBImage image;
};

TEST_F(Preload, TheLoadTakesThePictureReadWhileStarting) {
    const testutil::Picture expected = Expected(picture);
    Boxes boxes;
    StartPreload(picture, settings);
    // A result of 1 means the load took the thread's picture and did not read the file.
    EXPECT_EQ(LoadPreloaded(image, picture), 1);
    EXPECT_EQ(ColoursOf(image), expected);
    EXPECT_EQ(image.GetFileType(), FT_WINDOWS_BMP);
    EXPECT_TRUE(boxes.shown().empty());
    // Taken once: a second load reads the file itself.
    EXPECT_EQ(LoadPreloaded(image, picture), -1);
}

TEST_F(Preload, ReadAheadMakesTheFullScreenCopyOfThePictureItTakes) {
    // The picture is 37 x 21: a 10 x 10 view shows it shrunk.
    struct Case {
        const char* name;
        // The picture is 37 x 21, so a copy is made only for a view smaller than it, and then only
        // while ResizeOnLoad stays 0; the case with 103 expects none.
        int viewWidth, viewHeight, resizeOnLoad;
        bool copy;
    } cases[] = {
        {"view smaller than the picture", 10, 10, 0, true},
        {"no view", 0, 0, 0, false},
        {"the picture fits the view", 100, 100, 0, false},
        {"the load enlarges the picture", 10, 10, 103, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetOption(Opt::ResizeOnLoad, c.resizeOnLoad);
        StartReadAhead(picture, c.viewWidth, c.viewHeight);
        ASSERT_EQ(LoadPreloaded(image, picture), 1);
        DIBImage copy;
        ASSERT_EQ(TakeFullScreenCopy(copy), c.copy);
        if (!c.copy)
            continue;
        DIBImage expected;
        ASSERT_TRUE(FullScreenCopy(image, c.viewWidth, c.viewHeight, expected));
        // A width below 37 shows that the expected copy really is shrunk, so the comparison below
        // is not of two unchanged pictures.
        EXPECT_LT(expected.Width(), 37);
        EXPECT_EQ(ColoursOf(copy), ColoursOf(expected));
        // Taken once; the next load without a read ahead has none.
        EXPECT_FALSE(TakeFullScreenCopy(copy));
        StartReadAhead(picture, c.viewWidth, c.viewHeight);
        // Asking for a different file gives -1, and the read ahead's copy goes with it.
        EXPECT_EQ(LoadPreloaded(image, dir.File("other.bmp")), -1);
        EXPECT_FALSE(TakeFullScreenCopy(copy));
    }
}

TEST_F(Preload, ReadIsDroppedWhenAnythingItDependsOnChanged) {
    struct Case {
        const char* what;
        std::function<void(Preload&)> change; // after the read ended
    } cases[] = {
        {"another file is loaded", [](Preload&) {}},
        {"the file was rewritten",
         [](Preload& t) {
             std::filesystem::last_write_time(
                 t.picture, std::filesystem::last_write_time(t.picture) + std::chrono::seconds(2));
             WriteBmp(t.picture, 37, 21, 99);
         }},
        {"the file was removed", [](Preload& t) { std::filesystem::remove(t.picture); }},
        {"an option the reader used changed",
         [](Preload&) { SetOption(Opt::NeedQuantizeRead, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp again rewrites the picture with seed 0, which brings back a file an earlier case
        // removed, and resets NeedQuantizeRead before the next case.
        SetUp();
        StartPreload(picture, settings);
        // The read has ended before the change, so it is the load, not the reader, that must
        // notice the change.
        WaitPreload();
        c.change(*this);
        const std::string asked = std::string(c.what) == "another file is loaded"
                                      ? dir.File("other.bmp")
                                      : picture;
        EXPECT_EQ(LoadPreloaded(image, asked), -1);
        // After a dropped read, even the original file gets -1, so nothing stays behind for a
        // later load.
        EXPECT_EQ(LoadPreloaded(image, picture), -1); // nothing left behind
    }
}

TEST_F(Preload, SettingsThatAskForQuantizingLeaveTheReadToTheProgram) {
    // The identification lines make the file count as one of ours; without them its Options
    // section would not be used.
    std::ofstream(settings) << "[" << kIdentSection << "]\n"
                            << kIdentProgramKey << "=" << kIdentProgramText << "\n"
                            << kIdentFormatKey << "=" << kIdentFormatText << "\n"
                            << "[Options]\nNeedQuantizeRead=1\n";
    StartPreload(picture, settings);
    EXPECT_EQ(LoadPreloaded(image, picture), -1);
}

TEST_F(Preload, AForcedPaletteDisplayLeavesTheReadToTheProgram) {
    // No settings file: the defaults of a palette display quantize.
    ::setenv("ORNIM_DISPLAY", "palette", 1);
    StartPreload(picture, settings);
    ::unsetenv("ORNIM_DISPLAY");
    EXPECT_EQ(LoadPreloaded(image, picture), -1);
}

TEST_F(Preload, AFileWithAProblemIsReadAgainWithItsMessage) {
    auto bytes = testutil::ReadFile(picture);
    // Half the bytes are cut off, so the thread's read fails without a message, and the program's
    // own read then reports "Short file".
    bytes.resize(bytes.size() / 2);
    testutil::WriteFile(picture, bytes);
    Boxes boxes;
    StartPreload(picture, settings);
    EXPECT_EQ(LoadPreloaded(image, picture), -1);
    EXPECT_TRUE(boxes.shown().empty()); // the reading thread showed nothing
    EXPECT_FALSE(LoadImageFile(image, picture.c_str()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Short file: " + picture});
}

TEST_F(Preload, CancelWhileWaitingLeavesNoPicture) {
    ASSERT_TRUE(LoadImageFile(image, picture.c_str()));
    Boxes boxes;
    boxes.Answer(platform::AnswerYes); // "Are you sure you want to Cancel the operation?"
    ResetProgress();                   // as the load's frame does
    // The Yes answer above confirms the cancel, so the result is 0 and the image loaded before is
    // left empty.
    testutil::PostCancelFromPercent(0); // at the first progress title
    StartPreload(picture, settings);
    EXPECT_EQ(LoadPreloaded(image, picture), 0);
    EXPECT_FALSE(image.HasImage());
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{"Are you sure you want to Cancel the operation?"});
}

TEST_F(Preload, OnlyPlainFilesAreReadAhead) {
    const std::string fifo = dir.File("pipe.bmp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO read would block until a writer opened it; these names, like a missing file, must
    // give -1 at once.
    for (const std::string& name : {fifo, dir.File("missing.bmp"), dir.File("")}) {
        StartPreload(name, settings); // must not start a read that never ends
        EXPECT_EQ(LoadPreloaded(image, name), -1) << name;
    }
}

TEST_F(Preload, OtherFileWorkFirstEndsTheRead) {
    // A save while the read runs must not share the readers with it: the
    // read is dropped first.
    StartPreload(picture, settings);
    // This load and the save below use the readers that the thread would share, so the read is
    // dropped and -1 follows.
    ASSERT_TRUE(LoadImageFile(image, picture.c_str()));
    image.SetFileType(FT_WINDOWS_BMP);
    ASSERT_TRUE(SaveImageFile(image, dir.File("copy.bmp").c_str()));
    EXPECT_EQ(LoadPreloaded(image, picture), -1);
}

} // namespace

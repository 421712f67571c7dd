// The slideshow over a batch list of three pictures: advancing by the
// delay and by the right button, the last slide staying, cycling until
// cancelled, full screen, the next slide read ahead while one is shown;
// and the Slideshow Options dialog.
#include "viewer_fixture.h"

#include "app/options/slideshow_dialog.h"
#include "app/window/full_screen.h"
#include "app/window/slideshow.h"
#include "batch/batch_list.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"
#include "services/longop.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace platform;
using viewertest::ViewerTest;

class SlideshowTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        qt::ResetDialogRecord();
        for (int i = 0; i < 3; ++i) {
            const std::string name = std::string(1, char('a' + i)) + ".bmp";
            files.push_back(dir.File(name));
            // Each slide its own colour and size; tall enough that reading
            // it shows progress.
            guitest::WriteBmp(files.back(), 60 + 10 * i, 300, 24, {},
                              [i](int, int) { return MakeColor(80 * i, 200, 40); });
        }
        SetOption(Opt::SSCycle, 0);
        SetOption(Opt::SSFullScreen, 0);
        SetOption(Opt::SSAuto, 1);
        SetOption(Opt::SSNSecondsDelay, 0);
        driver->onTitle = [this](const std::string& title) { titles.push_back(title); };
    }
    void TearDown() override {
        driver->onTitle = nullptr;
        LeaveFullScreen();
        driver->PumpUntilIdle();
        EXPECT_EQ(qt::PendingDialogScripts(), 0u);
        EXPECT_EQ(qt::UnscriptedDialogs(), 0);
        ViewerTest::TearDown();
    }

    // Runs the show over the three files as the batch dispatcher does;
    // `onSlide` runs when slide `n` (counted from 0 over the whole show)
    // has been loaded.
    void Run(std::function<void(int n)> onSlide = nullptr) {
        slides.clear();
        std::string last;
        driver->onTitle = [&, onSlide](const std::string& title) {
            titles.push_back(title);
            // The finished title of a slide names its file and its size.
            if (title.find('%') != std::string::npos || title.find(" (") == std::string::npos)
                return;
            const std::string file = title.substr(0, title.find(" ("));
            if (file == last)
                return;
            last = file;
            slides.push_back(file);
            if (onSlide)
                onSlide(int(slides.size()) - 1);
        };
        ASSERT_TRUE(BeginBatchList(3, cmd::kDropSlideshow));
        for (const std::string& f : files)
            ASSERT_TRUE(AddBatchFile(f));
        BeginBatch();
        RunSlideshow(BatchSource{});
        EndBatch();
        FreeBatchList();
        driver->onTitle = [this](const std::string& title) { titles.push_back(title); };
        driver->PumpUntilIdle();
    }
    // Three slides of one size, wider than the screen (so the view shows a
    // shrunk copy), each in its own colour, shown full screen: the view is
    // looked at when the next slide is loaded and after the show.
    void ExpectEachSlideFullScreen() {
        const WindowRect screen = Current().ScreenRectOf(Main());
        const int w = screen.Width() * 2, h = 300;
        const ColorValue colors[3] = {MakeColor(250, 0, 0), MakeColor(0, 250, 0),
                                      MakeColor(0, 0, 250)};
        for (int i = 0; i < 3; ++i)
            guitest::WriteBmp(files[std::size_t(i)], w, h, 24, {},
                              [&, i](int, int) { return colors[i]; });
        const WindowRect at = FullScreenPlacement(w, h, screen.Width(), screen.Height());
        ASSERT_LT(at.Width(), w);
        auto shown = [&] { return driver->Pixel(FullScreenWindow(), at.left + 5, at.top + 2); };
        SetOption(Opt::SSFullScreen, 1);
        std::vector<ColorValue> seen;
        Run([&](int n) {
            if (n > 0)
                seen.push_back(shown());
        });
        ASSERT_EQ(slides, (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
        ASSERT_TRUE(IsFullScreenShown());
        seen.push_back(shown());
        ASSERT_EQ(seen.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(int(RedOf(seen[std::size_t(i)])), int(RedOf(colors[i])), 12);
            EXPECT_NEAR(int(GreenOf(seen[std::size_t(i)])), int(GreenOf(colors[i])), 12);
            EXPECT_NEAR(int(BlueOf(seen[std::size_t(i)])), int(BlueOf(colors[i])), 12);
        }
    }
    // The right button in the main window, as the person ends a pause.
    void PostRightClick() { Current().PostMessage({Main(), MsgRButtonDown, 0, MakePointParam(3, 3)}); }

    std::vector<std::string> files;
    std::vector<std::string> slides;
    std::vector<std::string> titles;
};

const std::vector<std::string> kOnce = {"a.bmp", "b.bmp", "c.bmp"};

TEST_F(SlideshowTest, ZeroDelayShowsEverySlideWithoutPausing) {
    Run();
    EXPECT_EQ(slides, kOnce);
    // The last slide stays.
    EXPECT_EQ(CurrentImage().Width(), 80);
    EXPECT_EQ(CurrentFilePath(), files[2]);
    EXPECT_FALSE(IsBatchRunning());
    EXPECT_TRUE(driver->MenuItem(Main(), cmd::kOpen).found) << "the main menu is back";
}

TEST_F(SlideshowTest, DelayRunsFromTheSlideOnScreen) {
    SetOption(Opt::SSNSecondsDelay, 1);
    const auto start = std::chrono::steady_clock::now();
    Run();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(slides, kOnce);
    // Two pauses of a second each, after the first and the second slide;
    // neither ends early.
    EXPECT_GE(took, std::chrono::milliseconds(2000));
    EXPECT_EQ(CurrentFilePath(), files[2]);
}

TEST_F(SlideshowTest, RightButtonEndsEachPauseOfAnInteractiveShow) {
    SetOption(Opt::SSAuto, 0);
    Run([&](int n) {
        if (n < 2) // the last slide has no pause
            PostRightClick();
    });
    EXPECT_EQ(slides, kOnce);
    EXPECT_EQ(CurrentFilePath(), files[2]);
}

TEST_F(SlideshowTest, CyclingShowStartsAgainUntilCancelled) {
    SetOption(Opt::SSAuto, 0);
    SetOption(Opt::SSCycle, 1);
    driver->ExpectBox("Are you sure you want to Cancel the operation?", AnswerNo);
    driver->ExpectBox("Are you sure you want to Cancel the operation?", AnswerYes);
    Run([&](int n) {
        if (n == 3) // No: the show goes on; the status menu's item asks
            Current().PostMessage({Main(), MsgCommand, std::uintptr_t(kCmdCancel), 0});
        if (n == 4) // Escape asks too
            driver->PressKey(Main(), KeyEscape);
        if (n < 4)
            PostRightClick();
    });
    const std::vector<std::string> expected = {"a.bmp", "b.bmp", "c.bmp", "a.bmp", "b.bmp"};
    EXPECT_EQ(slides, expected);
    EXPECT_FALSE(IsBatchRunning());
}

TEST_F(SlideshowTest, FullScreenShowPaintsEachSlideInTheView) {
    SetOption(Opt::SSAuto, 0);
    SetOption(Opt::SSFullScreen, 1);
    Run([&](int n) {
        // The view opens with the first slide; from then on Enter in the
        // view ends the pause.
        if (n == 0)
            PostRightClick();
        else if (n == 1)
            driver->PressKey(FullScreenWindow(), KeyReturn);
    });
    EXPECT_EQ(slides, kOnce);
    ASSERT_TRUE(IsFullScreenShown()) << "the last slide stays full screen";
    const WindowRect screen = Current().ScreenRectOf(Main());
    const WindowRect at = FullScreenPlacement(80, 300, screen.Width(), screen.Height());
    EXPECT_EQ(driver->Pixel(FullScreenWindow(), at.left + 1, at.top + 1), MakeColor(160, 200, 40));
}

TEST_F(SlideshowTest, FullScreenShowsEachReadAheadSlideLargerThanTheScreen) {
    SetOption(Opt::NeedQuantizeRead, 0);
    ExpectEachSlideFullScreen();
}

TEST_F(SlideshowTest, FullScreenShowsEachSlideLargerThanTheScreenReadByItsLoad) {
    // Reads that quantize are not read ahead: each load reads its file.
    SetOption(Opt::NeedQuantizeRead, 1);
    ExpectEachSlideFullScreen();
}

TEST_F(SlideshowTest, NextSlideIsReadWhileTheSlideBeforeIsShown) {
    SetOption(Opt::SSNSecondsDelay, 1);
    // Half way through the first slide's pause, b.bmp is rewritten in place
    // in another colour and its time stamp put back: a load that reads the
    // file then shows the new colour, the slide read ahead the old one.
    const std::string b = files[1];
    struct stat before;
    ASSERT_EQ(::stat(b.c_str(), &before), 0);
    const std::string other = dir.File("other.bmp");
    guitest::WriteBmp(other, 70, 300, 24, {}, [](int, int) { return MakeColor(1, 2, 3); });
    const std::vector<std::uint8_t> replacement = testutil::ReadFile(other);
    std::thread rewrite;
    ColorValue shownB = 0;
    Run([&](int n) {
        if (n == 0)
            rewrite = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                std::FILE* f = std::fopen(b.c_str(), "r+b");
                ASSERT_NE(f, nullptr);
                std::fwrite(replacement.data(), 1, replacement.size(), f);
                std::fclose(f);
                const timespec times[2] = {before.st_atim, before.st_mtim};
                ::utimensat(AT_FDCWD, b.c_str(), times, 0);
            });
        if (n == 1)
            shownB = CurrentImage().GetPixelColor(5, 5);
    });
    rewrite.join();
    ASSERT_EQ(slides, kOnce);
    EXPECT_EQ(shownB, MakeColor(80, 200, 40));
    // Without the read ahead the same steps show the new colour.
    ASSERT_TRUE(Open(b));
    EXPECT_EQ(CurrentImage().GetPixelColor(5, 5), MakeColor(1, 2, 3));
}

// ---- Slideshow Options --------------------------------------------------------------

enum : int { kAutomatic = 101, kInteractive = 102, kCycle = 103, kDelay = 104, kFull = 105 };

TEST_F(SlideshowTest, OptionsDialogShowsAndStoresTheSettings) {
    SetOption(Opt::SSAuto, 1);
    SetOption(Opt::SSNSecondsDelay, 7);
    SetOption(Opt::SSCycle, 1);
    SetOption(Opt::SSFullScreen, 0);
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), "Slideshow Options");
        EXPECT_TRUE(d.Checked(kAutomatic));
        EXPECT_EQ(d.Text(kDelay), "7");
        EXPECT_TRUE(d.Enabled(kDelay));
        EXPECT_TRUE(d.Checked(kCycle));
        EXPECT_FALSE(d.Checked(kFull));
        d.Click(kInteractive);
        EXPECT_FALSE(d.Enabled(kDelay));
        d.Click(kAutomatic);
        EXPECT_TRUE(d.Enabled(kDelay));
        d.Type(kDelay, "32767");
        d.Click(kCycle);
        d.Click(kFull);
        d.Click(1);
    });
    Command(cmd::kSlideshowOptions);
    EXPECT_EQ(GetOption(Opt::SSNSecondsDelay), 32767);
    EXPECT_EQ(GetOption(Opt::SSAuto), 1);
    EXPECT_EQ(GetOption(Opt::SSCycle), 0);
    EXPECT_EQ(GetOption(Opt::SSFullScreen), 1);

    // Interactive keeps the delay; Cancel changes nothing.
    qt::ScriptDialog([](qt::DialogView& d) {
        d.Type(kDelay, "oops");
        d.Click(kInteractive);
        d.Click(1);
    });
    Command(cmd::kSlideshowOptions);
    EXPECT_EQ(GetOption(Opt::SSAuto), 0);
    EXPECT_EQ(GetOption(Opt::SSNSecondsDelay), 32767);
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_TRUE(d.Checked(kInteractive));
        EXPECT_FALSE(d.Enabled(kDelay));
        d.Click(kCycle);
        d.Click(2);
    });
    Command(cmd::kSlideshowOptions);
    EXPECT_EQ(GetOption(Opt::SSCycle), 0);
}

TEST_F(SlideshowTest, OptionsDialogRefusesADelayOutsideItsRange) {
    for (const char* text : {"32768", "-1", "5s", "", "99999999999"}) {
        SCOPED_TRACE(text);
        SetOption(Opt::SSNSecondsDelay, 5);
        driver->ExpectBox("Please enter a non-negative number.");
        qt::ScriptDialog([text](qt::DialogView& d) {
            d.Click(kAutomatic);
            d.Type(kDelay, text);
            d.Click(1);
            EXPECT_TRUE(d.IsOpen());
            d.Type(kDelay, " 0 ");
            d.Click(1);
            EXPECT_FALSE(d.IsOpen());
        });
        Command(cmd::kSlideshowOptions);
        EXPECT_EQ(GetOption(Opt::SSNSecondsDelay), 0);
    }
}

} // namespace

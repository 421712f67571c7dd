// Screen capture on a real X server with a window manager: the desktop,
// the active window and its client area, each compared pixel for pixel
// with what ImageMagick's import reads from the same server; and a capture
// scaled into a selection.
#include "viewer_fixture.h"

#include "app/edit/capture.h"
#include "app/edit/selection.h"
#include "resources/command_ids.h"
#include "x_desktop.h"

#include <fstream>

namespace {

using viewertest::ViewerTest;
using namespace platform;

xtest::XServer xServer;
bool desktopReady = false;

// Before the toolkit starts: the window goes to our own X server, which a
// window manager runs.
class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        desktopReady = !xServer.Start("1024x768x24").empty() && xServer.StartWindowManager();
    }
    void TearDown() override { xServer.End(); }
};
[[maybe_unused]] auto* const desktopEnvironment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

class CaptureTest : public ViewerTest {
protected:
    void SetUp() override {
        if (!desktopReady)
            GTEST_SKIP() << "no Xvfb with openbox";
        ViewerTest::SetUp();
        ASSERT_EQ(Current().ScreenCaptureRoute(), Backend::CaptureRoute::XServer);
    }
    void TearDown() override {
        xtest::Stop(viewer);
        ViewerTest::TearDown();
    }

    // Another program's window showing a picture of many colours, active.
    void ShowOtherWindow() {
        const std::string picture = dir.File("shown.bmp");
        guitest::WriteBmp(picture, 160, 120, 24, {},
                          [](int x, int y) { return MakeColor(x * 3 % 256, y * 5 % 256, (x ^ y) & 255); });
        viewer = xtest::Spawn({"display", "-geometry", "+300+200", "-title", "other", picture});
        for (int i = 0; i < 100 && otherId.empty(); ++i) {
            driver->PumpFor(100);
            const std::string out = dir.File("search.txt");
            if (xtest::Run({"xdotool", "search", "--name", "other"}, out) == 0)
                otherId = FirstLine(out);
        }
        ASSERT_FALSE(otherId.empty()) << "the other program's window never came";
        xtest::Run({"xdotool", "windowactivate", "--sync", otherId});
        driver->PumpFor(300);
    }

    // Runs the capture command through its delay, reading the screen with
    // import while the main window is out of the way; the picture import read.
    void CaptureAndRead(int command, const std::vector<std::string>& importArgs,
                        DIBImage& reference) {
        driver->PostCommand(Main(), command);
        driver->PumpFor(1500);
        const std::string ref = dir.File("reference.ppm");
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), importArgs.begin(), importArgs.end());
        args.push_back(ref);
        EXPECT_EQ(xtest::Run(args), 0);
        driver->PumpFor(kCaptureDelayMs);
        driver->PumpUntilIdle();
        EXPECT_EQ(LoadImageFile(reference, ref.c_str()), 1);
    }

    static std::string FirstLine(const std::string& path) {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    }

    // The picture's top-left part equals `reference`.
    static void ExpectCovers(DIBImage& picture, DIBImage& reference) {
        ASSERT_GE(picture.Width(), reference.Width());
        ASSERT_GE(picture.Height(), reference.Height());
        int differing = 0;
        for (int y = 0; y < reference.Height(); ++y)
            for (int x = 0; x < reference.Width(); ++x)
                if (picture.GetPixelColor(x, y) != reference.GetPixelColor(x, y) && differing++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
        EXPECT_EQ(differing, 0);
    }

    pid_t viewer = 0;
    std::string otherId;
};

TEST_F(CaptureTest, DesktopBecomesThePictureWhenNoneIsShown) {
    ShowOtherWindow();
    DIBImage reference;
    CaptureAndRead(cmd::kCaptureDesktop, {"-window", "root"}, reference);
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(image.HasImage());
    EXPECT_EQ(image.Width(), 1024);
    EXPECT_EQ(image.Height(), 768);
    ExpectCovers(image, reference);
    EXPECT_TRUE(IsImageChanged());
    EXPECT_FALSE(Current().IsIconic(Main())) << "the main window is back";
}

TEST_F(CaptureTest, ActiveWindowAndItsClientAreaFloatOverThePicture) {
    // The image the other program shows: its client area, floating over a
    // true-colour picture (which keeps its colours).
    ShowOtherWindow();
    ASSERT_TRUE(Open(dir.File("shown.bmp")));
    ASSERT_FALSE(IsSelectionDefined());
    xtest::Run({"xdotool", "windowactivate", "--sync", otherId});
    driver->PumpFor(300);
    DIBImage client;
    CaptureAndRead(cmd::kCaptureClient, {"-window", otherId}, client);
    ASSERT_TRUE(IsSelectionDetached());
    // The corners count inclusively: one column and row more than the window.
    EXPECT_EQ(AreaImage().Width(), client.Width() + 1);
    EXPECT_EQ(AreaImage().Height(), client.Height() + 1);
    ExpectCovers(AreaImage(), client);
    ResolveDetached(0);

    xtest::Run({"xdotool", "windowactivate", "--sync", otherId});
    driver->PumpFor(300);
    DIBImage framed;
    CaptureAndRead(cmd::kCaptureWindow, {"-frame", "-window", otherId}, framed);
    ASSERT_TRUE(IsSelectionDetached());
    EXPECT_EQ(AreaImage().Width(), framed.Width() + 1);
    EXPECT_EQ(AreaImage().Height(), framed.Height() + 1);
    ExpectCovers(AreaImage(), framed);
    // The window manager's frame is around the client area.
    EXPECT_GT(framed.Height(), client.Height());
    ResolveDetached(0);
}

TEST_F(CaptureTest, CaptureIsScaledIntoADefinedSelection) {
    const std::string base = dir.File("big.bmp");
    guitest::WriteBmp(base, 200, 200, 24, {}, [](int, int) { return MakeColor(9, 9, 9); });
    ASSERT_TRUE(Open(base));
    SetSelectionRect(0, 0, 99, 79);
    StartAreaTimer(false);
    driver->PostCommand(Main(), cmd::kCaptureDesktop);
    driver->PumpFor(kCaptureDelayMs + 1000);
    driver->PumpUntilIdle();
    ASSERT_TRUE(IsSelectionDetached());
    EXPECT_EQ(AreaImage().Width(), 100);
    EXPECT_EQ(AreaImage().Height(), 80);
    ResolveDetached(0);
}

TEST_F(CaptureTest, EmptyRectangleIsRefused) {
    driver->ExpectBox("Can't capture an area with NULL dimension.");
    CaptureRect({20, 20, 20, 60});
    driver->PumpUntilIdle();
    EXPECT_FALSE(CurrentImage().HasImage());
}

} // namespace

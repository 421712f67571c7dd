// Where the window places itself for a picture larger than the screen: on
// the part of the screen the desktop's panels leave free, whole, in every
// placement.
#include "gui_fixture.h"

#include "resources/command_ids.h"

namespace {

using guitest::GuiTest;
using guitest::WriteBmp;

class PlacementTest : public GuiTest {
protected:
    void TearDown() override {
        driver->SetWorkArea({});
        GuiTest::TearDown();
    }
};

TEST_F(PlacementTest, LargePictureWindowStaysOnTheFreeAreaInEveryPlacement) {
    const platform::ScreenMetrics screen = platform::Current().GetScreenMetrics();
    // Panels on every side.
    const platform::WindowRect work{40, 30, screen.width - 20, screen.height - 50};
    driver->SetWorkArea(work);
    std::string path = dir.File("huge.bmp");
    WriteBmp(path, screen.width * 2, screen.height * 2, 1,
             {MakeColor(0, 0, 0), MakeColor(255, 255, 255)},
             [](int x, int y) { return std::uint32_t((x / 8 + y / 8) % 2); });
    const int modes[] = {cmd::kPosSame,        cmd::kPosLeftTop,     cmd::kPosLeftBottom,
                         cmd::kPosRightTop,    cmd::kPosRightBottom, cmd::kPosCentre};
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        Fresh();
        SetOption(Opt::PosMode, mode);
        platform::Current().SetWindowPos(Main(), 200, 150, 320, 400, 0);
        driver->PumpUntilIdle();
        ASSERT_TRUE(Open(path));
        const platform::WindowRect wr = driver->WindowGeometry(Main());
        EXPECT_GE(wr.left, work.left);
        EXPECT_GE(wr.top, work.top);
        EXPECT_LE(wr.right, work.right);
        EXPECT_LE(wr.bottom, work.bottom);
        // The window uses the whole free area.
        EXPECT_EQ(wr.Width(), work.Width());
        EXPECT_EQ(wr.Height(), work.Height());
        // Both bars, each whole, and ranges that reach the picture's far edges.
        const platform::WindowRect client = driver->ClientRect(Main());
        const auto hb = driver->ScrollBar(Main(), platform::BarHorizontal);
        const auto vb = driver->ScrollBar(Main(), platform::BarVertical);
        EXPECT_TRUE(hb.shown);
        EXPECT_TRUE(vb.shown);
        EXPECT_EQ(hb.max, screen.width * 2 - client.Width());
        EXPECT_EQ(vb.max, screen.height * 2 - client.Height());
        EXPECT_LE(wr.top + screen.captionHeight + screen.menuHeight + client.Height() +
                      screen.hScrollHeight,
                  work.bottom);
    }
}

} // namespace

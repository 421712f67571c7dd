// The scroll state follows the window: after any size change the bars
// and their ranges match the client area the picture is shown in.
#include "gui_fixture.h"

namespace {

using guitest::GuiTest;
using guitest::WriteBmp;
using platform::BarHorizontal;
using platform::BarVertical;

class ScrollStateTest : public GuiTest {
protected:
    // A picture of w x h with a colour that tells where each pixel lies.
    bool OpenPicture(int w, int h) {
        std::string path = dir.File("picture.bmp");
        WriteBmp(path, w, h, 24, {}, [](int x, int y) { return MakeColor(x & 255, y & 255, 7); });
        return Open(path);
    }

    // Every part of the picture can be reached: each bar is shown exactly
    // when the picture is larger than the client that way, and ranges over
    // the excess.
    void ExpectScrollMatchesClient(int w, int h) {
        platform::WindowRect client = driver->ClientRect(Main());
        platform::qt::ScrollBarState hb = driver->ScrollBar(Main(), BarHorizontal);
        platform::qt::ScrollBarState vb = driver->ScrollBar(Main(), BarVertical);
        SCOPED_TRACE("client " + std::to_string(client.Width()) + "x" +
                     std::to_string(client.Height()));
        EXPECT_EQ(hb.shown, w > client.Width());
        EXPECT_EQ(vb.shown, h > client.Height());
        EXPECT_EQ(hb.shown ? hb.max : 0, std::max(0, w - client.Width()));
        EXPECT_EQ(vb.shown ? vb.max : 0, std::max(0, h - client.Height()));
    }
};

TEST_F(ScrollStateTest, DraggingTheFrameSmallerKeepsEveryPartReachable) {
  for (int autoResize : {0, 1}) {
    SCOPED_TRACE(autoResize ? "AutoResize" : "kept size");
    SetOption(Opt::AutoResize, autoResize);
    platform::Current().SetWindowPos(Main(), 0, 0, 700, 600, platform::PosNoMove);
    driver->PumpUntilIdle();
    ASSERT_TRUE(OpenPicture(400, 300));
    ExpectScrollMatchesClient(400, 300);
    // Drags that end at sizes around the picture's, narrow ones included
    // (where the menu bar takes two lines).
    const std::vector<std::vector<std::pair<int, int>>> drags = {
        {{600, 500}, {500, 420}, {380, 330}},
        {{420, 380}, {410, 360}, {405, 355}},
        {{300, 500}, {200, 450}, {120, 420}},
        {{500, 300}, {450, 250}, {430, 200}},
        {{700, 600}},
    };
    for (const auto& drag : drags) {
        SCOPED_TRACE(std::to_string(drag.back().first) + "x" + std::to_string(drag.back().second));
        driver->DragFrame(Main(), drag);
        driver->PumpUntilIdle();
        ExpectScrollMatchesClient(400, 300);
    }
  }
}

// The wheel scrolls as the bars do: down and up, sideways with Shift, never
// past either end, and the client shows the part scrolled to.
TEST_F(ScrollStateTest, WheelScrollsVerticallyAndWithShiftSideways) {
    SetOption(Opt::AutoResize, 0);
    platform::Current().SetWindowPos(Main(), 0, 0, 300, 260, platform::PosNoMove);
    driver->PumpUntilIdle();
    ASSERT_TRUE(OpenPicture(400, 1000));
    auto pos = [&](int bar) { return driver->ScrollBar(Main(), bar).pos; };
    ASSERT_EQ(pos(BarVertical), 0);
    const int maxY = driver->ScrollBar(Main(), BarVertical).max;
    const int maxX = driver->ScrollBar(Main(), BarHorizontal).max;
    ASSERT_GT(maxY, 200);
    ASSERT_GT(maxX, 0);

    driver->Wheel(Main(), -1); // towards the user: further down the picture
    driver->PumpUntilIdle();
    const int step = pos(BarVertical);
    EXPECT_GT(step, 0);
    EXPECT_EQ(pos(BarHorizontal), 0);
    driver->Wheel(Main(), -2);
    driver->PumpUntilIdle();
    EXPECT_EQ(pos(BarVertical), 3 * step);
    // The client shows picture row pos at its top.
    EXPECT_EQ(driver->Pixel(Main(), 3, 0), MakeColor(3, (3 * step) & 255, 7));
    driver->Wheel(Main(), 1);
    driver->PumpUntilIdle();
    EXPECT_EQ(pos(BarVertical), 2 * step);

    driver->Wheel(Main(), -1, platform::ModShift);
    driver->PumpUntilIdle();
    EXPECT_EQ(pos(BarHorizontal), std::min(maxX, step));
    EXPECT_EQ(pos(BarVertical), 2 * step);

    driver->Wheel(Main(), -1000);
    driver->PumpUntilIdle();
    EXPECT_EQ(pos(BarVertical), maxY);
    driver->Wheel(Main(), 1000);
    driver->Wheel(Main(), 1000, platform::ModShift);
    driver->PumpUntilIdle();
    EXPECT_EQ(pos(BarVertical), 0);
    EXPECT_EQ(pos(BarHorizontal), 0);
}

} // namespace

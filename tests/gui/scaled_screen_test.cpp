// A screen whose desktop scales by 2 (QT_SCALE_FACTOR=2): at 100 % the
// picture shows one picture pixel on one pixel of the screen, scrolling
// moves the screen's pixels without losing any, the mouse still reaches
// the right picture pixel, and the toolbar draws at the screen's
// resolution. (The variable is set before the toolkit starts: this test
// stays alone in its executable.)
#include "viewer_fixture.h"

#include "app/edit/selection.h"
#include "app/window/display.h"
#include "app/window/toolbar.h"
#include "resources/command_ids.h"

#include <cstdlib>

namespace {

const bool scaled = [] {
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    return true;
}();

using viewertest::ViewerTest;

ColorValue Unique(int x, int y) { return MakeColor(x & 255, y & 255, ((x >> 8) << 4 | (y >> 8)) & 255); }

class ScaledScreenTest : public ViewerTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(scaled);
        ViewerTest::SetUp();
        SetOption(Opt::ThickAreaFrame, 0);
        SetOption(Opt::AnimateAreaFrame, 0);
        SetFrameThickness(false);
    }
    void TearDown() override {
        DiscardSelection();
        ViewerTest::TearDown();
    }
    std::string Picture(const std::string& name, int w, int h) {
        std::string path = dir.File(name);
        guitest::WriteBmp(path, w, h, 24, {}, Unique);
        return path;
    }
    // Every screen pixel of the client's top-left w x h shows the picture
    // pixel at the view's position plus its own place.
    void ExpectOneToOne(int w, int h) {
        const int ox = Scroll().posX * 2, oy = Scroll().posY * 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(driver->DevicePixel(Main(), x, y), Unique(ox + x, oy + y))
                    << x << "," << y << " view " << ox << "," << oy;
    }
};

TEST_F(ScaledScreenTest, OnePicturePixelOnOneScreenPixelAt100Percent) {
    ASSERT_DOUBLE_EQ(platform::Current().DevicePixelRatio(Main()), 2);
    ASSERT_TRUE(Open(Picture("one.bmp", 60, 40)));
    EXPECT_DOUBLE_EQ(Zoom(), 1);
    EXPECT_EQ(driver->Title(Main()), "one.bmp (60x40x16.7 million) - Ornim");
    EXPECT_EQ(DisplayWidth(), 30);
    EXPECT_EQ(DisplayHeight(), 20);
    ExpectOneToOne(60, 40);

    // At 200 % a client pixel is a picture pixel, its four screen pixels alike.
    SetZoomAbout(2, 0, 0);
    driver->PumpUntilIdle();
    const platform::WindowRect client = driver->ClientRect(Main());
    ASSERT_GE(client.Width(), 8);
    for (int y = 0; y < std::min(40, 2 * client.Height()); ++y)
        for (int x = 0; x < std::min(60, 2 * client.Width()); ++x)
            ASSERT_EQ(driver->DevicePixel(Main(), x, y), Unique(x / 2, y / 2)) << x << "," << y;
}

TEST_F(ScaledScreenTest, AnOddSizedPictureLeavesTheBackgroundInItsLastClientPixel) {
    // A picture one screen pixel wider paints there first.
    ASSERT_TRUE(Open(Picture("wide.bmp", 62, 42)));
    ASSERT_EQ(driver->DevicePixel(Main(), 61, 5), Unique(61, 5));
    ASSERT_TRUE(Open(Picture("odd.bmp", 61, 41)));
    ExpectOneToOne(61, 41);
    for (int y : {0, 20, 40, 41})
        EXPECT_EQ(driver->DevicePixel(Main(), 61, y), MakeColor(192, 192, 192)) << y;
    EXPECT_EQ(driver->DevicePixel(Main(), 30, 41), MakeColor(192, 192, 192));
}

TEST_F(ScaledScreenTest, ScrollingMovesScreenPixelsAndKeepsThemOneToOne) {
    ASSERT_TRUE(Open(Picture("big.bmp", 2400, 1800)));
    const platform::WindowRect client = driver->ClientRect(Main());
    ASSERT_GT(Scroll().maxY, 0);
    ASSERT_GT(Scroll().maxX, 0);
    driver->PressKey(Main(), platform::KeyDown);
    driver->PressKey(Main(), platform::KeyRight);
    driver->PumpUntilIdle();
    EXPECT_EQ(Scroll().posY, 1);
    EXPECT_EQ(Scroll().posX, 1);
    ExpectOneToOne(std::min(client.Width() * 2, 300), std::min(client.Height() * 2, 200));
    driver->PressKey(Main(), platform::KeyPageDown);
    driver->PumpUntilIdle();
    ExpectOneToOne(std::min(client.Width() * 2, 300), std::min(client.Height() * 2, 200));
}

TEST_F(ScaledScreenTest, MousePositionsAndTheFrameLandOnTheirPictureAndScreenPixels) {
    ASSERT_TRUE(Open(Picture("mouse.bmp", 200, 150)));
    // Client pixel c covers screen pixels 2c and 2c + 1; the picture pixel
    // under its centre is 2c + 1.
    CurrentImage().SetBackgroundColor(MakeColor(1, 2, 3));
    Command(cmd::kPickBackground);
    driver->Click(Main(), 5, 3);
    driver->PumpUntilIdle();
    EXPECT_EQ(CurrentImage().GetBackgroundColor(), Unique(11, 7));

    driver->MouseDown(Main(), 10, 8);
    driver->PumpUntilIdle();
    driver->MouseMove(Main(), 30, 20);
    driver->PumpUntilIdle();
    driver->MouseUp(Main(), 40, 30);
    driver->PumpUntilIdle();
    driver->PumpFor(250);
    const Rect r = GetSelectionRect();
    EXPECT_EQ(r.left, 21);
    EXPECT_EQ(r.top, 17);
    EXPECT_EQ(r.right, 81);
    EXPECT_EQ(r.bottom, 61);
    // The frame's client pixel left of the area, both its screen pixels.
    for (int dx : {0, 1}) {
        const ColorValue c = driver->DevicePixel(Main(), 2 * 9 + dx, 2 * 12);
        EXPECT_TRUE(c == MakeColor(255, 0, 0) || c == MakeColor(255, 255, 255)) << dx;
    }
}

TEST_F(ScaledScreenTest, TheToolbarDrawsAtTheScreensResolution) {
    ASSERT_TRUE(Open(Picture("bar.bmp", 60, 40)));
    ShowToolbar();
    driver->PumpUntilIdle();
    const platform::WindowId bar = ToolbarWindow();
    ASSERT_NE(bar, 0u);
    const platform::WindowRect client = driver->ClientRect(bar);
    ASSERT_GT(client.Width(), 0);
    EXPECT_DOUBLE_EQ(platform::Current().DevicePixelRatio(bar), 2);
    // Its surface holds two screen pixels a client pixel each way.
    EXPECT_NE(driver->DevicePixel(bar, 2 * client.Width() - 1, 2 * client.Height() - 1),
              0xFFFFFFFFu);
    EXPECT_EQ(driver->DevicePixel(bar, 2 * client.Width(), 0), 0xFFFFFFFFu);
}

} // namespace

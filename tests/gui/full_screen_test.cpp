// The full-screen view as the user sees it: entered by command and double
// click, left by each key and button, the picture centred and shrunk to the
// screen (smoothly for true colour, with its own colours for a palette),
// and every message box leaving the view first.
#include "gui_fixture.h"

#include "app/window/full_screen.h"
#include "resources/command_ids.h"
#include "services/longop.h"
#include "services/msgbox.h"

#include <functional>

namespace {

using guitest::GuiTest;
using guitest::WriteBmp;
using namespace platform;

class FullScreenTest : public GuiTest {
protected:
    // Leaves the view before the base TearDown checks for boxes that never came, so the next
    // test's fresh state starts from the main window.
    void TearDown() override {
        LeaveFullScreen();
        driver->PumpUntilIdle();
        GuiTest::TearDown();
    }
    // The screen that holds the main window; the tests derive every expected size from it, not
    // from fixed numbers.
    WindowRect Screen() { return Current().ScreenRectOf(Main()); }
    // A picture of the given size whose pixel (x, y) is `pixel`.
    bool ShowPicture(int w, int h, int bits, const std::vector<ColorValue>& table,
                     const std::function<std::uint32_t(int, int)>& pixel) {
        // Every call rewrites the same file in the per-test directory, so a test can show one
        // picture after another.
        const std::string path = dir.File("p.bmp");
        WriteBmp(path, w, h, bits, table, pixel);
        return Open(path);
    }
    void Enter() {
        // Pumping after posting lets the view be built and painted before any check reads its
        // pixels.
        driver->PostCommand(Main(), cmd::kFullScreen);
        driver->PumpUntilIdle();
    }
    // Needs both the program's flag and a visible window, so a flag left set over a hidden window
    // does not pass.
    bool Shown() { return IsFullScreenShown() && driver->Visible(FullScreenWindow()); }
};

TEST_F(FullScreenTest, SmallPictureIsCentredOnBlackAtItsOwnSize) {
    ASSERT_TRUE(ShowPicture(40, 20, 24, {}, [](int, int) { return MakeColor(200, 10, 50); }));
    Enter();
    ASSERT_TRUE(Shown());
    const WindowRect screen = Screen();
    const WindowId full = FullScreenWindow();
    EXPECT_EQ(driver->ClientRect(full).Width(), screen.Width());
    EXPECT_EQ(driver->ClientRect(full).Height(), screen.Height());
    // With a 1024 x 768 screen this gives x = 492 and y = 374, so the picture covers columns 492
    // to 531 and rows 374 to 393; the probes one step outside each edge must be the black border.
    const int x = (screen.Width() - 40) / 2, y = (screen.Height() - 20) / 2;
    EXPECT_EQ(driver->Pixel(full, x, y), MakeColor(200, 10, 50));
    EXPECT_EQ(driver->Pixel(full, x + 39, y + 19), MakeColor(200, 10, 50));
    EXPECT_EQ(driver->Pixel(full, x - 1, y), MakeColor(0, 0, 0));
    EXPECT_EQ(driver->Pixel(full, x + 40, y + 19), MakeColor(0, 0, 0));
    EXPECT_EQ(driver->Pixel(full, x, y + 20), MakeColor(0, 0, 0));
    EXPECT_EQ(driver->Pixel(full, 0, 0), MakeColor(0, 0, 0));
}

TEST_F(FullScreenTest, LargePictureShrinksToTheScreenKeepingItsShape) {
    const WindowRect screen = Screen();
    // Twice the screen's width, as tall as the screen: half size, centred
    // vertically. Columns alternate black and white.
    const int w = screen.Width() * 2, h = screen.Height();
    {
        SCOPED_TRACE("true colour: averaged");
        ASSERT_TRUE(ShowPicture(w, h, 24, {}, [](int x, int) {
            return x % 2 ? MakeColor(255, 255, 255) : MakeColor(0, 0, 0);
        }));
        Enter();
        ASSERT_TRUE(Shown());
        // Computed here from the same inputs the view uses; with w = 2 x screen width and h =
        // screen height the scale is 1/2.
        const WindowRect at = FullScreenPlacement(w, h, screen.Width(), screen.Height());
        EXPECT_EQ(at.Width(), screen.Width());
        EXPECT_EQ(at.Height(), h / 2);
        const std::uint32_t mid = driver->Pixel(FullScreenWindow(), at.left + 10, at.top + 10);
        // Each pair of black and white columns averages to about 127.5, which may round either
        // way, hence the tolerance of 1; red equal to green shows a grey rather than a tint.
        EXPECT_NEAR(int(RedOf(mid)), 128, 1);
        EXPECT_EQ(RedOf(mid), GreenOf(mid));
        EXPECT_EQ(driver->Pixel(FullScreenWindow(), at.left + 10, at.top - 1), 0u);
        // The second block re-enters with a new picture, so the view has to be closed first.
        LeaveFullScreen();
    }
    {
        SCOPED_TRACE("palette: its own colours");
        ASSERT_TRUE(ShowPicture(w, h, 8, {MakeColor(0, 0, 0), MakeColor(255, 255, 255)},
                                [](int x, int) { return std::uint32_t(x % 2); }));
        Enter();
        ASSERT_TRUE(Shown());
        const WindowRect at = FullScreenPlacement(w, h, screen.Width(), screen.Height());
        const std::uint32_t c = driver->Pixel(FullScreenWindow(), at.left + 10, at.top + 10);
        // A palette picture must show only its table colours, never a blend; the colour is printed
        // in hex on failure.
        EXPECT_TRUE(c == MakeColor(0, 0, 0) || c == MakeColor(255, 255, 255)) << std::hex << c;
    }
}

TEST_F(FullScreenTest, PlacementFitsAndCentres) {
    struct Case {
        int w, h, sw, sh;
        WindowRect expected;
    };
    // For the last case the height limits the fit: width 1000 x 1000 / 3000 = 333, left (1600 -
    // 333) / 2 = 633, right 966, height 333 x 3 = 999.
    const Case cases[] = {
        {2048, 1536, 1024, 768, {0, 0, 1024, 768}},
        {100, 50, 1024, 768, {462, 359, 562, 409}},
        {6000, 4000, 1600, 1000, {50, 0, 1550, 1000}},
        // The fit rounds the width first and the height from it.
        {1000, 3000, 1600, 1000, {633, 0, 966, 999}},
    };
    for (const Case& c : cases) {
        const WindowRect r = FullScreenPlacement(c.w, c.h, c.sw, c.sh);
        EXPECT_EQ(r.left, c.expected.left) << c.w << "x" << c.h;
        EXPECT_EQ(r.top, c.expected.top) << c.w << "x" << c.h;
        EXPECT_EQ(r.right, c.expected.right) << c.w << "x" << c.h;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.w << "x" << c.h;
    }
}

TEST_F(FullScreenTest, EachKeyAndButtonLeavesTheView) {
    ASSERT_TRUE(ShowPicture(30, 30, 24, {}, [](int, int) { return MakeColor(1, 2, 3); }));
    // The lambdas capture the driver by reference. The double-click one captures nothing and posts
    // straight to the view's window.
    platform::qt::TestDriver& d = *driver;
    struct Way {
        const char* name;
        std::function<void()> act;
    };
    const Way ways[] = {
        {"Escape", [&] { d.PressKey(FullScreenWindow(), KeyEscape); }},
        {"Enter", [&] { d.PressKey(FullScreenWindow(), KeyReturn); }},
        {"right button",
         [&] { d.Click(FullScreenWindow(), 5, 5, true); }},
        {"double click",
         [] {
             Current().PostMessage({FullScreenWindow(), MsgLButtonDblClk, 0, MakePointParam(5, 5)});
         }},
        {"message box",
         [&] {
             // The box is announced before it is raised, so the driver counts it as expected
             // instead of calling onUnexpected.
             d.ExpectBox("Not enough memory !");
             ReportNoMemory();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way re-enters, because the one before it has left the view.
        Enter();
        ASSERT_TRUE(Shown());
        way.act();
        driver->PumpUntilIdle();
        EXPECT_FALSE(IsFullScreenShown());
        // After leaving, the view's window id reads back as 0.
        EXPECT_EQ(FullScreenWindow(), 0u);
        // The main menu is back, and the main window paints again.
        EXPECT_TRUE(driver->MenuItem(Main(), cmd::kFullScreen).found);
    }
}

TEST_F(FullScreenTest, DoubleClickOnThePictureEntersOnlyWithAPictureAndNoOperation) {
    // The fixture cleared the picture, so this double click finds nothing to show.
    Current().PostMessage({Main(), MsgLButtonDblClk, 0, MakePointParam(5, 5)});
    driver->PumpUntilIdle();
    EXPECT_FALSE(IsFullScreenShown()) << "no picture";
    ASSERT_TRUE(ShowPicture(30, 30, 24, {}, [](int, int) { return MakeColor(1, 2, 3); }));
    // A double click is ignored between the start and the end of a long operation; after
    // EndLongOperation the same click enters the view.
    BeginLongOperation();
    Current().PostMessage({Main(), MsgLButtonDblClk, 0, MakePointParam(5, 5)});
    driver->PumpUntilIdle();
    EXPECT_FALSE(IsFullScreenShown()) << "during a long operation";
    EndLongOperation();
    Current().PostMessage({Main(), MsgLButtonDblClk, 0, MakePointParam(5, 5)});
    driver->PumpUntilIdle();
    EXPECT_TRUE(Shown());
    // A left click in the main window while the view is up leaves it.
    Current().PostMessage({Main(), MsgLButtonDown, 0, MakePointParam(5, 5)});
    driver->PumpUntilIdle();
    EXPECT_FALSE(IsFullScreenShown());
}

} // namespace

// The main window under a real window manager (openbox on an X server of
// the test's own), its frame dragged with the mouse by xdotool as a person
// drags it: the window manager, not the program, decides the size then.
#include "desktop_gui_test.h"

#include <sstream>

namespace {

using guitest::GuiTest;
using guitest::WriteBmp;
using namespace xtest;

class WindowManagerTest : public DesktopGuiTest {
protected:

    // The size the X server gives the window named `title` (frame not
    // included); 0 x 0 when it is not found.
    std::pair<int, int> ServerSize(const std::string& title) {
        const std::string found = dir.File("window.txt");
        std::string pattern = "^";
        for (char c : title) {
            if (std::string("()[]{}.*+?^$|\\").find(c) != std::string::npos)
                pattern += '\\';
            pattern += c;
        }
        if (XDoTool({"search", "--name", pattern + "$"}, found) != 0)
            return {0, 0};
        const auto id = testutil::ReadFile(found);
        std::string window(id.begin(), id.end());
        window = window.substr(0, window.find('\n'));
        const std::string shell = dir.File("geometry.txt");
        if (XDoTool({"getwindowgeometry", "--shell", window}, shell) != 0)
            return {0, 0};
        const auto text = testutil::ReadFile(shell);
        std::istringstream lines(std::string(text.begin(), text.end()));
        int width = 0, height = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("WIDTH=", 0) == 0)
                width = std::stoi(line.substr(6));
            if (line.rfind("HEIGHT=", 0) == 0)
                height = std::stoi(line.substr(7));
        }
        return {width, height};
    }
};

// The frame's bottom-right corner dragged from about 1200 x 820 to about
// 800 x 570 and held there before the button is let go: the window keeps
// the size the window manager gave it, the program knows that size, and
// the bars reach every part of the picture.
TEST_F(WindowManagerTest, FrameDraggedSmallerWithTheMouseShowsBars) {
    const int W = 1180, H = 760;
    const std::string path = dir.File("wm.bmp");
    WriteBmp(path, W, H, 24, {}, [](int x, int y) { return MakeColor(x & 255, y & 255, 9); });
    ASSERT_TRUE(Open(path));
    driver->PumpFor(500); // the window manager frames the window
    const std::string title = driver->Title(Main());
    const platform::WindowRect before = driver->WindowGeometry(Main());
    ASSERT_GT(before.Width(), 1100);
    ASSERT_GT(before.Height(), 780);
    ASSERT_NE(before.Width(), driver->InnerGeometry(Main()).Width()) << "no frame around the window";

    const int x = before.right - 3, y = before.bottom - 3;
    auto at = [](int v) { return std::to_string(v); };
    ASSERT_EQ(XDoTool({"mousemove", at(x), at(y), "sleep", "0.3", "mousedown", "1", "sleep", "0.2",
                       "mousemove", at(x - 50), at(y - 30), "sleep", "0.1",
                       "mousemove", at(x - 200), at(y - 120), "sleep", "0.1",
                       "mousemove", at(x - 400), at(y - 250), "sleep", "0.4", 
                       "mouseup", "1"}),
              0);
    driver->PumpFor(1000);

    const platform::WindowRect after = driver->WindowGeometry(Main());
    const platform::WindowRect inner = driver->InnerGeometry(Main());
    SCOPED_TRACE("window " + at(after.Width()) + "x" + at(after.Height()));
    EXPECT_LT(after.Width(), before.Width() - 300) << "the drag did not shrink the window";
    // What the program believes is what the server shows.
    const auto server = ServerSize(title);
    EXPECT_EQ(server.first, inner.Width());
    EXPECT_EQ(server.second, inner.Height());

    const platform::WindowRect client = driver->ClientRect(Main());
    const platform::qt::ScrollBarState hb = driver->ScrollBar(Main(), platform::BarHorizontal);
    const platform::qt::ScrollBarState vb = driver->ScrollBar(Main(), platform::BarVertical);
    EXPECT_TRUE(hb.shown);
    EXPECT_TRUE(vb.shown);
    EXPECT_EQ(hb.shown ? hb.max : 0, std::max(0, W - client.Width()));
    EXPECT_EQ(vb.shown ? vb.max : 0, std::max(0, H - client.Height()));

    // Scrolled to the end, the client's last pixel is the picture's.
    driver->ScrollBarAction(Main(), platform::BarHorizontal, platform::ScrollBottom);
    driver->ScrollBarAction(Main(), platform::BarVertical, platform::ScrollBottom);
    driver->PumpUntilIdle();
    EXPECT_EQ(driver->Pixel(Main(), client.Width() - 1, client.Height() - 1),
              MakeColor((W - 1) & 255, (H - 1) & 255, 9));
}

} // namespace

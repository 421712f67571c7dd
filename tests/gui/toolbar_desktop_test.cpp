// The toolbar on a real X server managed by openbox, used with the real
// pointer (xdotool): it stands at the framed main window's outer edge, its
// clicks run commands while the main window keeps the activation (else the
// toolbar would hide), a resting pointer gets a legend, and the collapsed
// button at the menu bar's end expands it again.
#include "desktop_gui_test.h"

#include "app/window/toolbar.h"

namespace {

using guitest::GuiTest;
using guitest::WriteBmp;
using namespace xtest;

class ToolbarDesktopTest : public DesktopGuiTest {
protected:
    // Moves the real pointer to point (x, y) of the toolbar, and clicks
    // there when asked.
    void PointerTo(int x, int y, bool click) {
        const platform::WindowRect bar = platform::Current().GetWindowRect(ToolbarWindow());
        std::vector<std::string> args = {"mousemove", std::to_string(bar.left + x),
                                         std::to_string(bar.top + y)};
        if (click)
            args.insert(args.end(), {"sleep", "0.2", "click", "1"});
        ASSERT_EQ(XDoTool(args), 0);
        driver->PumpFor(300);
    }
    void ButtonCentre(int index, int& x, int& y) {
        ToolbarButtonOrigin(index, x, y);
        x += kToolbarButtonWidth / 2;
        y += kToolbarButtonHeight / 2;
    }
};

TEST_F(ToolbarDesktopTest, RealClicksRunCommandsAndTheMainWindowStaysActive) {
    const std::string path = dir.File("desk.bmp");
    WriteBmp(path, 200, 150, 24, {}, [](int x, int) { return MakeColor(x, 7, 40); });
    ASSERT_TRUE(Open(path));
    DestroyToolbar();
    ASSERT_TRUE(CreateToolbar(false, false));
    MarkToolbarStarted();
    ShowToolbar();
    driver->PumpFor(500); // the window manager frames the window
    ASSERT_TRUE(IsToolbarShown());

    // Beside the frame the window manager drew, below the menu bar.
    const platform::ScreenMetrics m = platform::Current().GetScreenMetrics();
    const platform::WindowRect main = driver->WindowGeometry(Main());
    const platform::WindowRect bar = platform::Current().GetWindowRect(ToolbarWindow());
    ASSERT_GT(m.captionHeight, 0) << "no frame around the window";
    EXPECT_EQ(bar.left, main.right - m.frameWidth);
    EXPECT_EQ(bar.top, main.top + m.captionHeight + m.menuHeight + m.frameHeight);

    std::vector<int> posted;
    driver->dispatch = [&](const platform::Message& msg) {
        if (msg.window == Main() && msg.id == platform::MsgCommand)
            posted.push_back(int(msg.wParam & 0xFFFF));
        DispatchLoopMessage(msg);
    };
    int x, y;
    ButtonCentre(10, x, y); // Flip horizontal
    PointerTo(x, y, true);
    EXPECT_EQ(posted, std::vector<int>{170});
    EXPECT_EQ(CurrentImage().GetPixelColor(0, 0), MakeColor(199, 7, 40)) << "not flipped";
    EXPECT_TRUE(IsToolbarShown()) << "the click took the activation from the main window";

    // A pointer resting on a button gets its legend.
    ButtonCentre(11, x, y);
    PointerTo(x, y, false);
    for (int waited = 0; waited < 5000 && LegendText() != "Flip vertical"; waited += 100)
        driver->PumpFor(100);
    EXPECT_EQ(LegendText(), "Flip vertical");

    // Collapsed into the menu bar's end and expanded with a real click.
    PointerTo(5, 4, true);
    ASSERT_TRUE(IsToolbarCollapsed());
    PointerTo(kToolbarButtonWidth / 2, kToolbarButtonHeight / 2, true);
    EXPECT_FALSE(IsToolbarCollapsed());
    EXPECT_TRUE(IsToolbarShown());
}

} // namespace

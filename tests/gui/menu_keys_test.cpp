// The menus driven from the real keyboard on an X server managed by
// openbox (xdotool), after a selection drawn with the real mouse: an open
// menu keeps every key it is given (the window's accelerators do not fire
// behind it), and each menu's mnemonics and arrow keys choose its items.
#include "desktop_gui_test.h"

#include "app/edit/selection.h"
#include "resources/command_ids.h"

namespace {

using guitest::GuiTest;
using guitest::WriteBmp;
using namespace xtest;

class MenuKeysTest : public DesktopGuiTest {
protected:
    void SetUp() override {
        DesktopGuiTest::SetUp();
        if (IsSkipped())
            return;
        const std::string path = dir.File("keys.bmp");
        WriteBmp(path, 320, 240, 24, {}, [](int x, int y) { return MakeColor(x & 255, y, 90); });
        ASSERT_TRUE(Open(path));
        driver->PumpFor(500); // the window manager frames and activates the window
    }
    void TearDown() override {
        // Whatever a failed step left open goes before the next test.
        XDoTool({"key", "Escape", "sleep", "0.1", "key", "Escape"});
        driver->dispatch = DispatchLoopMessage;
        GuiTest::TearDown();
    }

    // Presses each key (xdotool's names) in turn, as a person types them,
    // and lets the program see what follows.
    void Keys(const std::vector<std::string>& keys) {
        for (const std::string& k : keys)
            ASSERT_EQ(XDoTool({"key", k, "sleep", "0.15"}), 0) << k;
        driver->PumpFor(300);
    }

    // Draws a selection over the picture with the real pointer, from client
    // point (20, 20) to (180, 140).
    void DragSelection() {
        const platform::WindowRect inner = driver->InnerGeometry(Main());
        const int x0 = inner.left, y0 = inner.top + platform::Current().GetScreenMetrics().menuHeight;
        auto at = [](int v) { return std::to_string(v); };
        ASSERT_EQ(XDoTool({"mousemove", at(x0 + 20), at(y0 + 20), "sleep", "0.2", "mousedown", "1",
                           "sleep", "0.1", "mousemove", at(x0 + 60), at(y0 + 50), "sleep", "0.1",
                           "mousemove", at(x0 + 120), at(y0 + 100), "sleep", "0.1",
                           "mousemove", at(x0 + 180), at(y0 + 140), "sleep", "0.2", "mouseup", "1"}),
                  0);
        driver->PumpFor(300);
        ASSERT_TRUE(IsSelectionDefined()) << "the drag drew no selection";
    }

    // From now on, the commands the menus give the main window are recorded
    // and not run; the keys it is sent are recorded and go on as ever
    // (its accelerators run their commands).
    void Record() {
        driver->dispatch = [this](const platform::Message& msg) {
            if (msg.window == Main() && msg.id == platform::MsgCommand)
                return commands.push_back(int(msg.wParam & 0xFFFF));
            if (msg.window == Main() &&
                (msg.id == platform::MsgKeyDown || msg.id == platform::MsgChar))
                keys.push_back(int(msg.wParam));
            DispatchLoopMessage(msg);
        };
    }

    std::vector<int> commands, keys;
};

// With the Edit menu open, the keys it has no use for (an accelerator of
// the window, a letter no item has, the mnemonic of a greyed item) stay
// with the menu: the window gets no key and runs no command, and the menu
// is still open to take Crop's mnemonic afterwards.
TEST_F(MenuKeysTest, AnOpenMenuKeepsTheKeysItDoesNotUse) {
    DragSelection();
    ASSERT_FALSE(driver->MenuItem(Main(), cmd::kPaste).enabled) << "the clipboard is not empty";
    const std::string title = driver->Title(Main());
    Keys({"alt+e"});
    Record();
    Keys({"ctrl+plus", "k", "p", "ctrl+z"});
    EXPECT_EQ(keys, std::vector<int>{}) << "keys reached the window behind the open menu";
    EXPECT_EQ(commands, std::vector<int>{});
    EXPECT_EQ(driver->Title(Main()), title) << "the zoom changed behind the open menu";
    Keys({"o"});
    EXPECT_EQ(commands, std::vector<int>{cmd::kCrop}) << "the menu did not stay open";
    EXPECT_EQ(keys, std::vector<int>{});
}

// Every menu of the bar opened with Alt and its letter: an item's
// mnemonic, a submenu's, a mnemonic two items share, and the arrow keys
// with Return choose items.
TEST_F(MenuKeysTest, MnemonicsAndArrowKeysChooseItemsAfterADrag) {
    DragSelection();
    Record();
    const struct {
        std::vector<std::string> keys;
        int command;
    } cases[] = {
        {{"alt+f", "p"}, cmd::kPrint},
        {{"alt+f", "r"}, cmd::kPrinterSetup},
        {{"alt+e", "o"}, cmd::kCrop},
        {{"alt+e", "s"}, cmd::kResize},
        {{"alt+e", "h"}, cmd::kFlipHorizontal},
        {{"alt+e", "e", "d"}, cmd::kCaptureDesktop},
        {{"alt+e", "Down", "Return"}, cmd::kCopy}, // from Cut, the first enabled item
        {{"alt+e", "Up", "Return"}, cmd::kRotateRight},
        // A letter two items share selects them in turn; Return runs one.
        {{"alt+e", "i", "i", "Return"}, cmd::kUndefine},
        {{"alt+r", "e", "Return"}, cmd::kContrast},
        {{"alt+o", "m", "m", "Return"}, cmd::kMemoryOptions},
        {{"alt+r", "g"}, cmd::kGamma},
        {{"alt+r", "n"}, cmd::kNegative},
        {{"alt+o", "n"}, cmd::kZoomIn},
        {{"alt+o", "k"}, cmd::kBackgroundColor},
        {{"alt+h", "a"}, cmd::kAbout},
        {{"alt+h", "Down", "Down", "Return"}, cmd::kDiagnosis},
    };
    for (const auto& c : cases) {
        std::string typed;
        for (const std::string& k : c.keys)
            typed += k + " ";
        SCOPED_TRACE(typed);
        commands.clear();
        keys.clear();
        Keys(c.keys);
        EXPECT_EQ(commands, std::vector<int>{c.command});
        EXPECT_EQ(keys, std::vector<int>{});
        if (commands.empty()) // a menu left open would take the next case's keys
            Keys({"Escape", "Escape", "Escape"});
    }
    EXPECT_TRUE(IsSelectionDefined());
}

} // namespace

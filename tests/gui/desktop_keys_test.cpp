// The desktop's usual keys beside the window's own: each reaches the
// command a person expects of it (Open, Undo and its second step, Paste,
// Print, Exit, Full screen, closing the help window), and the window's own
// keys keep theirs.
#include "viewer_fixture.h"

#include "app/edit/selection.h"
#include "app/window/full_screen.h"
#include "app/window/help.h"
#include "platform/qt/qt_help.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"
#include "services/app_state.h"
#include "services/longop.h"

namespace {

using platform::ModControl;
using platform::ModShift;
using viewertest::ViewerTest;

class DesktopKeysTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        SetOption(Opt::EnableUndo, 1);
        const std::string path = dir.File("keys.bmp");
        guitest::WriteBmp(path, 20, 10, 24, {}, [](int x, int y) { return MakeColor(x * 9, y * 20, 5); });
        ASSERT_TRUE(Open(path));
        CurrentImage().undoEnabled = true;
    }
    void TearDown() override {
        DiscardSelection();
        SetImageChanged(false);
        ViewerTest::TearDown();
    }
    void Key(int key, unsigned mods) {
        driver->PressKey(Main(), key, mods);
        driver->PumpUntilIdle();
    }
    ColorValue First() { return CurrentImage().GetPixelColor(0, 0); }
};

TEST_F(DesktopKeysTest, UndoKeysStepBackAndForth) {
    const ColorValue plain = First();
    Command(cmd::kNegative);
    const ColorValue negative = First();
    ASSERT_NE(negative, plain);
    // Each key undoes what the one before did, as Alt+Backspace does.
    const std::pair<int, unsigned> keys[] = {
        {'Z', ModControl}, {'Y', ModControl}, {'Z', ModControl | ModShift}, {platform::KeyBack, platform::ModAlt}};
    ColorValue expected = plain;
    for (auto [key, mods] : keys) {
        SCOPED_TRACE(key);
        Key(key, mods);
        EXPECT_EQ(First(), expected);
        expected = expected == plain ? negative : plain;
    }
}

TEST_F(DesktopKeysTest, OpenPasteFullScreenAndExitKeys) {
    // Ctrl+O: the Open dialog (cancelled here).
    bool opened = false;
    platform::qt::ScriptFileDialog([&](platform::qt::FileDialogView& d) {
        opened = true;
        d.Cancel();
    });
    Key('O', ModControl);
    EXPECT_TRUE(opened);

    // Ctrl+P: the Print dialog (cancelled here).
    std::string printCaption;
    platform::qt::ScriptDialog([&](platform::qt::DialogView& d) {
        printCaption = d.Caption();
        d.Click(2);
    });
    Key('P', ModControl);
    EXPECT_EQ(printCaption, "Print");

    // Ctrl+V pastes what Ctrl+Ins copied, as a floating area.
    Key(platform::KeyInsert, ModControl);
    ASSERT_TRUE(platform::Current().ClipboardHasPicture());
    Key('V', ModControl);
    EXPECT_TRUE(IsSelectionDefined());
    EXPECT_TRUE(IsSelectionDetached());
    DiscardSelection();
    driver->PumpUntilIdle();

    // F11 shows the picture full screen; a click leaves it.
    Key(platform::KeyF1 + 10, 0);
    EXPECT_TRUE(IsFullScreenShown());
    LeaveFullScreen();
    driver->PumpUntilIdle();
    EXPECT_FALSE(IsFullScreenShown());

    // Ctrl+Q asks about the changed picture before it ends; Cancel stays.
    SetImageChanged(true);
    driver->ExpectBox("Image was changed, do you wish to save it?", platform::AnswerCancel);
    Key('Q', ModControl);
    EXPECT_EQ(driver->PendingExpectations(), 0u);
    EXPECT_FALSE(IsQuitting());
}

TEST_F(DesktopKeysTest, CtrlWClosesTheHelpWindow) {
    Key(platform::KeyF1, 0);
    ASSERT_TRUE(platform::qt::CurrentHelpWindow().shown);
    platform::qt::PressHelpKey('Q', true); // not the help window's key
    EXPECT_TRUE(platform::qt::CurrentHelpWindow().shown);
    platform::qt::PressHelpKey('W', true);
    EXPECT_FALSE(platform::qt::CurrentHelpWindow().shown);
    platform::Current().CloseHelp();
}

TEST_F(DesktopKeysTest, TheWindowsOwnKeysKeepTheirMeaning) {
    // Ctrl+C centres the window and Ctrl+S keeps it where it is: they
    // neither copy nor save, and Ctrl+X cuts nothing.
    const std::vector<std::uint8_t> file = testutil::ReadFile(dir.File("keys.bmp"));
    Key('C', ModControl);
    EXPECT_EQ(GetOption(Opt::PosMode), cmd::kPosCentre);
    Key('S', ModControl);
    EXPECT_EQ(GetOption(Opt::PosMode), cmd::kPosSame);
    Key('X', ModControl);
    EXPECT_FALSE(IsSelectionDefined());
    EXPECT_EQ(testutil::ReadFile(dir.File("keys.bmp")), file);
}

} // namespace

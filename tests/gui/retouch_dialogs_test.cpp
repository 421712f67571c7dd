// The slider retouch dialogs driven as a user would: their looks by
// command, slider gestures, Exec, OK then Undo, Cancel; GrayScale and
// Negative from the menu.
#include "viewer_fixture.h"

#include "platform/qt/qt_help.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"
#include "retouch/color_transforms.h"
#include "retouch/retouch.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace platform;
using viewertest::ViewerTest;

// Control ids of the first slider, value text and label; the n-th of each is the first id + n. In
// the tests, Click(1) is OK, Click(2) is Cancel and Click(998) opens help.
enum : int { kSlider1 = 101, kValue1 = 104, kLabel1 = 108, kLock = 111, kExec = 24 };

std::vector<std::uint8_t> BlockBytes(const DibBlock& block) {
    return std::vector<std::uint8_t>(block.data(), block.data() + block.size());
}

// Like the shared fixture, but it also starts each test with the gamma lock off and fails if a
// retouch is still open at the end.
class RetouchDialogTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        qt::ResetDialogRecord();
        CurrentImage().undoEnabled = true;
        // The lock is a stored option. Resetting it makes the lock test's first "unchecked" hold,
        // whatever ran before.
        SetOption(Opt::LockRGBGamma, 0);
    }
    void TearDown() override {
        // Every scripted dialog must have been used, and none may have opened without a script.
        EXPECT_EQ(qt::PendingDialogScripts(), 0u);
        EXPECT_EQ(qt::UnscriptedDialogs(), 0);
        EXPECT_FALSE(RetouchOpen());
        ViewerTest::TearDown();
    }

    // A 24 x 16, 24-bit picture; for example, pixel (3, 2) is (30, 30, 18).
    std::string TrueColorPicture(const std::string& name) {
        std::string path = dir.File(name);
        guitest::WriteBmp(path, 24, 16, 24, {}, [](int x, int y) {
            return MakeColor(x * 10, y * 15, (x * y * 3) & 255);
        });
        return path;
    }

    // A palette picture whose colours every operation changes.
    std::string MidTonePalette(const std::string& name) {
        // A 12 x 6, 8-bit picture using three palette entries, with the index (x + y) % 3.
        std::string path = dir.File(name);
        guitest::WriteBmp(path, 12, 6, 8,
                          {MakeColor(200, 30, 90), MakeColor(64, 128, 40), MakeColor(10, 20, 250)},
                          [](int x, int y) { return std::uint32_t((x + y) % 3); });
        return path;
    }

    // What the operation makes of the shown picture, computed without the dialog.
    std::vector<std::uint8_t> Expected(int kind, const std::function<void()>& apply,
                                       bool lock = false) {
        // Works on a copy so the shown picture stays as it is. The operation is begun, run and
        // kept on the copy through the same retouch calls the dialog uses.
        DIBImage copy;
        copy.CopyFrom(CurrentImage());
        EXPECT_TRUE(BeginRetouch(copy, kind));
        // lockRgb is set after BeginRetouch, on the retouch that call made current.
        CurrentRetouch().lockRgb = lock;
        apply();
        EndRetouch(true);
        return BlockBytes(copy.Block());
    }

    // Expected() for every value of a slider's range (made before the
    // dialog opens: the dialog's retouch is then the one open).
    std::map<int, std::vector<std::uint8_t>> ExpectedForEach(int kind, SliderRange range,
                                                             const std::function<void(int)>& apply) {
        // One picture per slider value; the contrast range -64..64, for example, gives 129
        // entries.
        std::map<int, std::vector<std::uint8_t>> all;
        for (int v = range.min; v <= range.max; ++v)
            all[v] = Expected(kind, [&] { apply(v); });
        return all;
    }
};

// page is the slider's page step; help is the help context expected after the help button.
struct LookCase {
    int command;
    const char* title;
    std::vector<std::string> labels;
    std::vector<SliderRange> ranges;
    int page;
    int help;
};

// Every dialog, on a palette picture: its title, labels, ranges and page
// step; Exec is off (palette pictures change at the end of each gesture);
// Cancel gives back the colour table byte for byte.
TEST_F(RetouchDialogTest, EachCommandShowsItsDialog) {
    // Only the three-slider dialogs have an Exec button, and only Gamma has the lock.
    const LookCase cases[] = {
        {cmd::kGamma, "Gamma Correction", {"R", "G", "B"}, {{-99, 300}, {-99, 300}, {-99, 300}}, 8, 48},
        {cmd::kColorBalance, "Color Balance", {"R", "G", "B"}, {{-255, 255}, {-255, 255}, {-255, 255}}, 8, 44},
        {cmd::kHsvAdjust, "HSV Adjustment", {"H", "S", "V"}, {{-359, 359}, {-255, 255}, {-255, 255}}, 8, 62},
        {cmd::kYCbCrAdjust, "YCbCr Adjustment", {"Y", "Cb", "Cr"}, {{-255, 255}, {-255, 255}, {-255, 255}}, 8, 63},
        {cmd::kContrast, "Contrast Enhancement", {"C"}, {{-64, 64}}, 4, 43},
        {cmd::kSineHEnhance, "SineH Enhancement", {"S"}, {{0, 99}}, 5, 50},
        {cmd::kLogEnhance, "Log Enhancement", {"L"}, {{0, 200}}, 10, 51},
        {cmd::kExpEnhance, "Exp Enhancement", {"E"}, {{0, 5}}, 2, 47},
    };
    ASSERT_TRUE(Open(MidTonePalette("p.bmp")));
    const std::vector<std::uint8_t> original = BlockBytes(CurrentImage().Block());
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.title);
        bool changed = false;
        qt::ScriptDialog([&](qt::DialogView& d) {
            EXPECT_EQ(d.Caption(), c.title);
            EXPECT_EQ(d.Has(kLock), c.command == cmd::kGamma);
            EXPECT_EQ(d.Has(kExec), c.labels.size() == 3);
            // Exec stays disabled on a palette picture, since each gesture already retouches it.
            EXPECT_FALSE(d.Enabled(kExec));
            for (std::size_t i = 0; i < c.labels.size(); ++i) {
                const int n = int(i);
                EXPECT_EQ(d.Text(kLabel1 + n), c.labels[i]);
                EXPECT_EQ(d.Text(kValue1 + n), "0");
                // From 0, Page Down lands at the page step. Bottom then goes to the maximum, and
                // Line Down there stays put. Top goes to the minimum, and thumb tracking goes to
                // min + 3.
                d.Scroll(kSlider1 + n, ScrollPageDown);
                EXPECT_EQ(d.ScrollPos(kSlider1 + n), c.page);
                EXPECT_EQ(d.Text(kValue1 + n), std::to_string(c.page));
                d.Scroll(kSlider1 + n, ScrollBottom);
                EXPECT_EQ(d.Text(kValue1 + n), std::to_string(c.ranges[i].max));
                d.Scroll(kSlider1 + n, ScrollLineDown); // stays at the end
                EXPECT_EQ(d.ScrollPos(kSlider1 + n), c.ranges[i].max);
                d.Scroll(kSlider1 + n, ScrollTop);
                EXPECT_EQ(d.Text(kValue1 + n), std::to_string(c.ranges[i].min));
                d.Scroll(kSlider1 + n, ScrollThumbTrack, c.ranges[i].min + 3);
                EXPECT_EQ(d.ScrollPos(kSlider1 + n), c.ranges[i].min + 3);
            }
            // Checked while the dialog is still open, before Cancel can restore the colour table.
            changed = BlockBytes(CurrentImage().Block()) != original;
            d.Click(998);
            EXPECT_EQ(qt::CurrentHelpWindow().context, c.help);
            d.Click(2);
        });
        // The script runs when this command opens the dialog.
        Command(c.command);
        EXPECT_TRUE(changed) << "the end of a gesture retouches a palette picture";
        EXPECT_EQ(BlockBytes(CurrentImage().Block()), original);
        EXPECT_FALSE(IsImageChanged());
    }
}

// True colour: gestures alone leave the picture; Exec applies from the
// saved picture (twice is once); OK keeps with undo; Undo brings it back.
TEST_F(RetouchDialogTest, TrueColourChangesOnExecAndOkKeepsItUndoably) {
    ASSERT_TRUE(Open(TrueColorPicture("t.bmp")));
    const std::vector<std::uint8_t> original = BlockBytes(CurrentImage().Block());
    // Matches the gestures below: thumb to 120, Page Up from 0 to -8 (page step 8), Line Down from
    // 0 to 1.
    const std::vector<std::uint8_t> want =
        Expected(kRetouchHsv, [] { ApplyHsv(120, -8, 1); });
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_TRUE(d.Enabled(kExec));
        d.Scroll(kSlider1, ScrollThumbTrack, 120);
        d.Scroll(kSlider1 + 1, ScrollPageUp);
        d.Scroll(kSlider1 + 2, ScrollLineDown);
        EXPECT_EQ(BlockBytes(CurrentImage().Block()), original);
        d.Click(kExec);
        EXPECT_EQ(BlockBytes(CurrentImage().Block()), want);
        // The second Exec gives the same bytes, so each Exec starts from the saved picture rather
        // than the last result.
        d.Click(kExec);
        EXPECT_EQ(BlockBytes(CurrentImage().Block()), want);
        d.Click(1);
    });
    Command(cmd::kHsvAdjust);
    EXPECT_EQ(BlockBytes(CurrentImage().Block()), want);
    EXPECT_TRUE(IsImageChanged());
    // The first Undo brings back the original; the second restores the retouched picture, so each
    // Undo swaps the two.
    Command(cmd::kUndo);
    EXPECT_EQ(BlockBytes(CurrentImage().Block()), original);
    Command(cmd::kUndo);
    EXPECT_EQ(BlockBytes(CurrentImage().Block()), want);
}

TEST_F(RetouchDialogTest, CancelAfterSeveralExecsRestoresEveryByte) {
    ASSERT_TRUE(Open(TrueColorPicture("t.bmp")));
    const std::vector<std::uint8_t> original = BlockBytes(CurrentImage().Block());
    qt::ScriptDialog([&](qt::DialogView& d) {
        // Red goes to 255 and blue to -255, each followed by an Exec; Escape then cancels all of
        // it.
        d.Scroll(kSlider1, ScrollBottom);
        d.Click(kExec);
        d.Scroll(kSlider1 + 2, ScrollTop);
        d.Click(kExec);
        EXPECT_NE(BlockBytes(CurrentImage().Block()), original);
        d.PressEscape();
    });
    Command(cmd::kColorBalance);
    EXPECT_EQ(BlockBytes(CurrentImage().Block()), original);
    // Cancel leaves no undo copy and does not mark the picture changed.
    EXPECT_FALSE(CurrentImage().HasUndo());
    EXPECT_FALSE(IsImageChanged());
}

// The lock moves the three sliders together, is remembered in LockRGBGamma,
// and makes a true-colour picture change when the slider is let go.
TEST_F(RetouchDialogTest, LockedGammaSlidersMoveTogetherAndApplyOnRelease) {
    ASSERT_TRUE(Open(TrueColorPicture("t.bmp")));
    const std::vector<std::uint8_t> want = Expected(kRetouchGamma, [] { ApplyGamma(100, 100, 100); });
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_FALSE(d.Checked(kLock));
        // Before the lock is checked, only the first slider moves.
        d.Scroll(kSlider1, ScrollThumbTrack, 100);
        EXPECT_EQ(d.ScrollPos(kSlider1 + 1), 0);
        // Checking the lock stores 1 in the option and copies the first slider's value to the
        // other two.
        d.Click(kLock);
        EXPECT_EQ(GetOption(Opt::LockRGBGamma), 1);
        EXPECT_EQ(d.Text(kValue1 + 1), "100");
        EXPECT_EQ(d.Text(kValue1 + 2), "100");
        // Page Down from 100 gives 108 on all three.
        d.Scroll(kSlider1 + 2, ScrollPageDown); // all three follow
        EXPECT_EQ(d.Text(kValue1), "108");
        // Bringing the sliders back to 100 together gives the same picture as ApplyGamma(100, 100,
        // 100).
        d.Scroll(kSlider1 + 1, ScrollThumbTrack, 100);
        EXPECT_EQ(d.ScrollPos(kSlider1 + 2), 100);
        EXPECT_EQ(BlockBytes(CurrentImage().Block()), want);
        d.Click(1);
    });
    Command(cmd::kGamma);
    EXPECT_EQ(BlockBytes(CurrentImage().Block()), want);

    // Opened again, the dialog shows the lock from the setting.
    qt::ScriptDialog([&](qt::DialogView& d) {
        // The dialog reads the saved setting. Unchecking it stores 0 even though the dialog is
        // then cancelled.
        EXPECT_TRUE(d.Checked(kLock));
        d.Click(kLock);
        d.Click(2);
    });
    Command(cmd::kGamma);
    EXPECT_EQ(GetOption(Opt::LockRGBGamma), 0);
}

TEST_F(RetouchDialogTest, OneSliderDialogAppliesAtTheEndOfEachGesture) {
    ASSERT_TRUE(Open(TrueColorPicture("t.bmp")));
    const std::vector<std::uint8_t> original = BlockBytes(CurrentImage().Block());
    const std::vector<std::uint8_t> want = Expected(kRetouchContrast, [] { ApplyContrast(12); });
    qt::ScriptDialog([&](qt::DialogView& d) {
        // Thumb to 8, then Page Down with the contrast page step of 4 gives 12. The picture has
        // changed with no Exec click.
        d.Scroll(kSlider1, ScrollThumbTrack, 8);
        d.Scroll(kSlider1, ScrollPageDown);
        EXPECT_EQ(d.Text(kValue1), "12");
        EXPECT_EQ(BlockBytes(CurrentImage().Block()), want);
        d.Click(1);
    });
    Command(cmd::kContrast);
    EXPECT_EQ(BlockBytes(CurrentImage().Block()), want);
    Command(cmd::kUndo);
    EXPECT_EQ(BlockBytes(CurrentImage().Block()), original);
}

// The wheel over a slider moves it, and the picture follows once the wheel
// has rested a moment; OK right after a turn keeps what the slider shows.
TEST_F(RetouchDialogTest, WheelOverASliderRetouches) {
    struct Case {
        int command;
        int kind;
        bool trueColour;
        SliderRange range;
    } cases[] = {
        {cmd::kContrast, kRetouchContrast, true, kContrastRange},
        {cmd::kColorBalance, kRetouchBalance, false, kBalanceRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(Open(c.trueColour ? TrueColorPicture("t.bmp") : MidTonePalette("p.bmp")));
        // Computed before the dialog opens, since Expected uses the current retouch, which the
        // dialog will then hold.
        const auto want = ExpectedForEach(c.kind, c.range, [&](int v) {
            if (c.kind == kRetouchContrast)
                ApplyContrast(v);
            else
                ApplyColorBalance(v, 0, 0);
        });
        const std::vector<std::uint8_t> original = BlockBytes(CurrentImage().Block());
        int last = 0;
        qt::ScriptDialog([&](qt::DialogView& d) {
            // The test reads where the wheel left the slider rather than assuming a step size.
            d.Wheel(kSlider1, -2);
            const int moved = d.ScrollPos(kSlider1);
            EXPECT_NE(moved, 0);
            EXPECT_EQ(d.Text(kValue1), std::to_string(moved));
            // The picture follows only after the wheel has rested; the pause lets that happen.
            d.Pause(1000);
            EXPECT_EQ(BlockBytes(CurrentImage().Block()), want.at(moved));
            // OK right after a second turn: the result must match that last position, not the one
            // applied before.
            d.Wheel(kSlider1, -1);
            last = d.ScrollPos(kSlider1);
            EXPECT_NE(last, moved);
            d.Click(1);
        });
        Command(c.command);
        EXPECT_EQ(BlockBytes(CurrentImage().Block()), want.at(last));
        EXPECT_NE(BlockBytes(CurrentImage().Block()), original);
    }
}

// Tab reaches every slider; on a slider the arrows, Page keys and Home/End
// move it, and each key press retouches the picture.
TEST_F(RetouchDialogTest, SlidersTakeTheFocusAndTheKeys) {
    ASSERT_TRUE(Open(MidTonePalette("p.bmp")));
    qt::ScriptDialog([&](qt::DialogView& d) {
        std::vector<int> reached;
        // Twelve Tab presses, collecting the focused control after each one.
        for (int i = 0; i < 12; ++i) {
            d.PressKey(KeyTab);
            reached.push_back(d.FocusedControl());
        }
        for (int n = 0; n < 3; ++n)
            EXPECT_NE(std::find(reached.begin(), reached.end(), kSlider1 + n), reached.end())
                << "Tab never reaches slider " << n + 1;
        d.Click(2);
    });
    Command(cmd::kColorBalance);

    ASSERT_TRUE(Open(TrueColorPicture("t.bmp")));
    // Contrast has a page step of 4 and a range of -64..64.
    const auto want = ExpectedForEach(kRetouchContrast, kContrastRange, [](int v) { ApplyContrast(v); });
    struct Step {
        int key;
        int pos; // where the slider is then
    } steps[] = {
        {KeyRight, 1}, {KeyDown, 2}, {KeyPageDown, 6}, {KeyLeft, 5},
        {KeyUp, 4}, {KeyPageUp, 0}, {KeyEnd, 64}, {KeyHome, -64},
    };
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Focus(kSlider1);
        ASSERT_EQ(d.FocusedControl(), kSlider1);
        for (const Step& s : steps) {
            SCOPED_TRACE(s.key);
            d.PressKey(s.key);
            EXPECT_EQ(d.ScrollPos(kSlider1), s.pos);
            EXPECT_EQ(d.Text(kValue1), std::to_string(s.pos));
            EXPECT_EQ(BlockBytes(CurrentImage().Block()), want.at(s.pos));
        }
        // Right from -64 gives -63, which OK then keeps.
        d.PressKey(KeyRight);
        d.Click(1);
    });
    Command(cmd::kContrast);
    EXPECT_EQ(BlockBytes(CurrentImage().Block()), want.at(-63));
}

// A palette picture kept after retouching: Undo restores its colour table.
TEST_F(RetouchDialogTest, PaletteKeptThenUndone) {
    ASSERT_TRUE(Open(MidTonePalette("p.bmp")));
    const std::vector<std::uint8_t> original = BlockBytes(CurrentImage().Block());
    const std::vector<std::uint8_t> want =
        Expected(kRetouchExp, [] { ApplyExp(3); });
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Scroll(kSlider1, ScrollThumbTrack, 3);
        d.Click(1);
    });
    Command(cmd::kExpEnhance);
    EXPECT_EQ(BlockBytes(CurrentImage().Block()), want);
    EXPECT_EQ(CurrentImage().undoKind, 2);
    Command(cmd::kUndo);
    EXPECT_EQ(BlockBytes(CurrentImage().Block()), original);
}

TEST_F(RetouchDialogTest, GrayScaleAndNegativeAreOneClickAndUndoable) {
    // Four runs: both pictures with both commands. Each run opens the file again, so each starts
    // from the unchanged picture.
    for (const std::string& path : {TrueColorPicture("t.bmp"), MidTonePalette("p.bmp")}) {
        for (int command : {cmd::kGrayScale, cmd::kNegative}) {
            ASSERT_TRUE(Open(path));
            // Cleared so that the later IsImageChanged check reflects only the command.
            SetImageChanged(false);
            const std::vector<std::uint8_t> original = BlockBytes(CurrentImage().Block());
            DIBImage expected;
            expected.CopyFrom(CurrentImage());
            (command == cmd::kGrayScale ? GrayScaleImage : NegativeImage)(expected);
            Command(command);
            EXPECT_EQ(BlockBytes(CurrentImage().Block()), BlockBytes(expected.Block()));
            EXPECT_TRUE(IsImageChanged());
            Command(cmd::kUndo);
            EXPECT_EQ(BlockBytes(CurrentImage().Block()), original);
        }
    }
}

} // namespace

// Retouch > Macro retouch through the real dialog and Ctrl+K: what the dialog
// shows, how a step's fields follow its operation, OK, Cancel, Rename,
// Defaults and Exec, the stored table, the run itself with its one undo
// step, the floating-area question, cancel and shortage of memory.
#include "retouch_dialog_fixture.h"

#include "app/edit/selection.h"
#include "memory_cap.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"
#include "retouch/macro.h"
#include "settings/lists.h"
#include "settings/profile.h"

namespace {

using namespace platform;
using viewertest::RetouchDialogTest;

// Control ids of the Macro Retouch Setup dialog. kNewName shares 102 with kRename because it
// belongs to the separate Rename dialog.
enum : int {
    kList = 101,
    kRename = 102,
    kDefaults = 103,
    kOperation = 110,
    kParam = 120,
    kExec = 24,
    kNewName = 102,
};

// Each step has three parameter fields laid out in a row, so Field(1, 2) = 120 + 3 + 2 = 125.
int Field(int step, int p) { return kParam + 3 * step + p; }

// Copies the image block's bytes, so two states of a picture can be compared byte for byte.
std::vector<std::uint8_t> BlockBytes(const DIBImage& image) {
    const DibBlock& b = image.Block();
    return std::vector<std::uint8_t>(b.data(), b.data() + b.size());
}

// What the run makes of the current picture, worked out on a copy.
std::vector<std::uint8_t> AfterMacro(const Macro& macro) {
    // The macro runs on a copy, so the expected result is known without touching the shown picture
    // or its undo.
    DIBImage copy;
    copy.CopyFrom(CurrentImage());
    EXPECT_EQ(RunMacro(copy, macro), MacroResult::kDone);
    return BlockBytes(copy);
}

class MacroDialogTest : public RetouchDialogTest {
protected:
    // Every test starts with the default macros, macro 0 current, and that table written to the
    // settings file. The dialog reads the file, not memory.
    void SetUp() override {
        RetouchDialogTest::SetUp();
        SetDefaultMacros();
        SetDefaultFilterTable();
        Macros().current = 0;
        ASSERT_TRUE(WriteMacroTable());
    }
    // Reads the file anew each time. -999 stands out when the key is missing.
    int StoredInt(const std::string& key) {
        Profile p(SettingsFilePath());
        p.Load();
        return p.GetInt("One keystroke retouch", key, -999);
    }
};

TEST_F(MacroDialogTest, ShowsTheStoredTable) {
    // The dialog starts from the file, not from what memory holds.
    Macros().macros[0].name = "unsaved";
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), "Macro Retouch Setup");
        const std::vector<std::string> names = d.Items(kList);
        // 16 defined macros plus a trailing "Not defined" entry.
        ASSERT_EQ(names.size(), 17u);
        EXPECT_EQ(names[0], "very dark+low contrast");
        EXPECT_EQ(names[4], "dark+yellowish");
        EXPECT_EQ(names[16], "Not defined");
        EXPECT_EQ(d.Selection(kList), 0);
        // Exec needs an open picture, and none is open in this test.
        EXPECT_FALSE(d.Enabled(kExec)) << "no picture";
        ASSERT_EQ(d.Items(kOperation).size(), 10u);
        EXPECT_EQ(d.Items(kOperation)[9], "Image filter");
        EXPECT_EQ(d.Selection(kOperation), 8); // SineH enhance 60
        EXPECT_EQ(d.Text(Field(0, 0)), "60");
        EXPECT_TRUE(d.Enabled(Field(0, 0)));
        // An operation's unused parameters show " ---" and are greyed.
        EXPECT_EQ(d.Text(Field(0, 1)), " ---");
        EXPECT_FALSE(d.Enabled(Field(0, 1)));
        EXPECT_EQ(d.Selection(kOperation + 2), 0);
        EXPECT_EQ(d.Text(Field(2, 0)), " ---");
        d.Choose(kList, 4);
        EXPECT_EQ(d.Selection(kOperation + 1), 1); // Gamma correction 16, 0, 8
        EXPECT_EQ(d.Text(Field(1, 0)), "16");
        EXPECT_EQ(d.Text(Field(1, 2)), "8");
        EXPECT_TRUE(d.Enabled(Field(1, 2)));
        // Button 2 is Cancel and button 1 is OK.
        d.Click(2);
    });
    Command(cmd::kMacroRetouch);
    ASSERT_EQ(qt::DialogsShown().size(), 1u);
}

TEST_F(MacroDialogTest, FieldsFollowTheOperationAndAreCheckedWhenStored) {
    qt::ScriptDialog([](qt::DialogView& d) {
        d.Choose(kList, 6);
        // Gamma 150, 0, 20 becomes Contrast: 150 lies outside -64..64.
        d.Choose(kOperation, 1);
        EXPECT_EQ(d.Text(Field(0, 0)), "0");
        EXPECT_EQ(d.Text(Field(0, 2)), "0");
        // The fields can be typed freely, even outside the range of the operation chosen next.
        d.Type(Field(0, 0), "150");
        d.Type(Field(0, 2), "20");
        d.Choose(kOperation, 3);
        EXPECT_EQ(d.Text(Field(0, 0)), "0");
        EXPECT_EQ(d.Text(Field(0, 1)), " ---");
        EXPECT_FALSE(d.Enabled(Field(0, 2)));
        // 30 lies inside and stays.
        d.Choose(kOperation + 1, 1);
        d.Type(Field(1, 0), "30");
        d.Choose(kOperation + 1, 3);
        EXPECT_EQ(d.Text(Field(1, 0)), "30");
        // HSV: hue -359..359, the others -255..255; text and out-of-range
        // values are stored as 0.
        d.Choose(kOperation + 2, 4);
        d.Type(Field(2, 0), "-359");
        d.Type(Field(2, 1), "-300");
        d.Type(Field(2, 2), "x1");
        d.Choose(kOperation + 3, 7);
        d.Type(Field(3, 0), " 200 ");
        d.Click(1);
    });
    Command(cmd::kMacroRetouch);
    const Macro& m = Macros().macros[6];
    EXPECT_EQ(m.steps[0].code, kOpContrast);
    EXPECT_EQ(m.steps[0].param[0], 0);
    EXPECT_EQ(m.steps[1].code, kOpContrast);
    EXPECT_EQ(m.steps[1].param[0], 30);
    EXPECT_EQ(m.steps[2].code, kOpHsv);
    EXPECT_EQ(m.steps[2].param[0], -359);
    // -300 lies outside -255..255 and "x1" is not a number, so both are stored as 0.
    EXPECT_EQ(m.steps[2].param[1], 0);
    EXPECT_EQ(m.steps[2].param[2], 0);
    EXPECT_EQ(m.steps[3].code, kOpLog);
    EXPECT_EQ(m.steps[3].param[0], 200);
    // Stored with OK, and macro 6 is now the current one.
    EXPECT_EQ(Macros().current, 6);
    // Stored keys take the form KS<macro>Oper<step> and KS<macro>Oper<step>Param<n>.
    EXPECT_EQ(StoredInt("KSCurrent"), 6);
    EXPECT_EQ(StoredInt("KS6Oper2"), kOpHsv);
    EXPECT_EQ(StoredInt("KS6Oper2Param0"), -359);
    EXPECT_EQ(StoredInt("KS6Oper3Param0"), 200);
}

TEST_F(MacroDialogTest, OkMakesTheChosenMacroCurrentForCtrlK) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_TRUE(d.Enabled(kExec));
        d.Choose(kList, 3);
        d.Click(1);
    });
    Command(cmd::kMacroRetouch);
    EXPECT_EQ(StoredInt("KSCurrent"), 3);
    // OK only stores the macro table and runs nothing, so the picture still has no undo.
    EXPECT_FALSE(CurrentImage().HasUndo()) << "OK alone runs nothing";

    const std::vector<std::uint8_t> before = BlockBytes(CurrentImage());
    // The expected bytes are computed before Ctrl+K changes the picture.
    const std::vector<std::uint8_t> want = AfterMacro(Macros().macros[3]);
    Command(cmd::kRunMacro);
    EXPECT_EQ(BlockBytes(CurrentImage()), want);
    EXPECT_TRUE(IsImageChanged());
    // One undo step for the whole macro.
    Command(cmd::kUndo);
    EXPECT_EQ(BlockBytes(CurrentImage()), before);

    qt::ScriptDialog([](qt::DialogView& d) {
        // On reopening, the dialog selects the stored current macro.
        EXPECT_EQ(d.Selection(kList), 3);
        d.Click(2);
    });
    Command(cmd::kMacroRetouch);
}

TEST_F(MacroDialogTest, CancelKeepsTheStoredTable) {
    qt::ScriptDialog([](qt::DialogView& d) {
        d.Choose(kList, 2);
        d.Choose(kOperation + 5, 2);
        d.Choose(kList, 9); // macro 2's edit is stored in memory
        d.Choose(kOperation, 3);
        d.Click(2);
    });
    Command(cmd::kMacroRetouch);
    EXPECT_EQ(Macros().current, 0);
    EXPECT_EQ(Macros().macros[2].steps[5].code, kOpColorBalance);
    EXPECT_EQ(Macros().macros[9].steps[0].code, kOpNone) << "the shown macro's edit is dropped";
    EXPECT_EQ(StoredInt("KSCurrent"), 0);
    // The file keeps step 5 of macro 2 empty, so Cancel wrote nothing.
    EXPECT_EQ(StoredInt("KS2Oper5"), kOpNone);
    // The next opening reads the file again.
    qt::ScriptDialog([](qt::DialogView& d) {
        d.Choose(kList, 2);
        EXPECT_EQ(d.Selection(kOperation + 5), 0);
        d.Click(2);
    });
    Command(cmd::kMacroRetouch);
}

TEST_F(MacroDialogTest, RenameAndDefaults) {
    qt::ScriptDialog([](qt::DialogView& d) {
        d.Choose(kList, 5);
        // The Rename dialog's script is queued before the Rename click opens that dialog.
        qt::ScriptDialog([](qt::DialogView& r) {
            EXPECT_EQ(r.Caption(), "Rename macro retouch");
            EXPECT_EQ(r.Text(kNewName), "Not defined");
            r.Type(kNewName, "");
            r.Click(1);
            // OK with an empty name leaves the dialog open. The long name is then cut to its first
            // 24 characters: "a name of more than twen".
            EXPECT_TRUE(r.IsOpen()) << "an empty name is not taken";
            r.Type(kNewName, "a name of more than twenty-four characters");
            r.Click(1);
        });
        d.Click(kRename);
        EXPECT_EQ(d.Items(kList)[5], "a name of more than twen");
        EXPECT_EQ(d.Selection(kList), 5);
        d.Choose(kOperation, 6);
        // Defaults: every macro as it was, the current one shown.
        d.Click(kDefaults);
        EXPECT_EQ(d.Items(kList)[5], "Not defined");
        EXPECT_EQ(d.Selection(kList), 0);
        EXPECT_EQ(d.Selection(kOperation), 8);
        d.Choose(kList, 5);
        EXPECT_EQ(d.Selection(kOperation), 0);
        d.Choose(kList, 7);
        qt::ScriptDialog([](qt::DialogView& r) {
            r.Type(kNewName, "mine");
            r.Click(1);
        });
        d.Click(kRename);
        // OK stores the table. The rename of macro 5 was undone by Defaults, so only macro 7's new
        // name is written.
        d.Click(1);
    });
    Command(cmd::kMacroRetouch);
    EXPECT_EQ(Macros().macros[7].name, "mine");
    Profile p(SettingsFilePath());
    p.Load();
    EXPECT_EQ(p.GetString("One keystroke retouch", "KS7Name", ""), "mine");
    EXPECT_EQ(p.GetString("One keystroke retouch", "KS5Name", ""), "Not defined");
}

// Exec and the double click end the dialog and run the macro chosen, as
// Ctrl+K would, on true-colour and palette pictures.
TEST_F(MacroDialogTest, ExecAndDoubleClickRunTheMacro) {
    for (bool palette : {false, true}) {
        for (bool doubleClick : {false, true}) {
            SCOPED_TRACE(std::string(palette ? "palette" : "true colour") +
                         (doubleClick ? " double click" : " Exec"));
            ASSERT_TRUE(Open(palette ? PalettePicture("p.bmp") : TrueColorPicture()));
            ASSERT_EQ(CurrentImage().IsTrueColor(), !palette);
            const std::vector<std::uint8_t> want = AfterMacro(Macros().macros[4]);
            qt::ScriptDialog([doubleClick](qt::DialogView& d) {
                if (doubleClick) {
                    d.DoubleClick(kList, 4);
                } else {
                    d.Choose(kList, 4);
                    d.Click(kExec);
                }
            });
            Command(cmd::kMacroRetouch);
            EXPECT_EQ(BlockBytes(CurrentImage()), want);
            // The expected undo kind is 2 for a palette picture and 1 for a true-colour one.
            EXPECT_EQ(CurrentImage().undoKind, palette ? 2 : 1);
            EXPECT_EQ(Macros().current, 4);
            // These resets let the next case start from an unchanged picture, macro 0 current, and
            // a freshly stored table.
            SetImageChanged(false);
            Macros().current = 0;
            ASSERT_TRUE(WriteMacroTable());
        }
    }
    // Without a picture a double click only shows the macro.
    CurrentImage().Clear();
    qt::ScriptDialog([](qt::DialogView& d) {
        d.DoubleClick(kList, 2);
        EXPECT_TRUE(d.IsOpen());
        EXPECT_EQ(d.Selection(kOperation + 1), 7); // Log enhance 5
        d.Click(2);
    });
    Command(cmd::kMacroRetouch);
}

TEST_F(MacroDialogTest, AFloatingAreaIsAppliedFirstOrTheRunStops) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    DIBImage& image = CurrentImage();
    // Detaching the selection leaves a floating area over the picture, and the run then asks about
    // it.
    SetSelectionRect(2, 2, 6, 6);
    StartAreaTimer(false);
    ASSERT_TRUE(DetachSelection(false));
    SetSelectionRect(10, 8, 14, 12);
    driver->PumpUntilIdle();
    const std::vector<std::uint8_t> before = BlockBytes(image);
    // Cancel stops the run before anything changes: the bytes are the same and the area is still
    // detached.
    driver->ExpectBox("Apply detached selection area ?", AnswerCancel);
    Command(cmd::kRunMacro);
    EXPECT_EQ(BlockBytes(image), before);
    EXPECT_TRUE(IsSelectionDetached());

    // Yes applies the area, which ends the selection, and then runs the macro with an undo step.
    driver->ExpectBox("Apply detached selection area ?", AnswerYes);
    Command(cmd::kRunMacro);
    EXPECT_FALSE(IsSelectionDefined());
    EXPECT_TRUE(image.HasUndo());
    EXPECT_NE(BlockBytes(image), before);
}

TEST_F(MacroDialogTest, CancelWhileRunningRestoresThePicture) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    Macro& m = Macros().macros[0];
    // Three steps give the run several passes, and it pumps messages between them.
    m.steps = {};
    m.steps[0] = {kOpHsv, {40, 10, 0}};
    m.steps[1] = {kOpYCbCr, {5, 5, 5}};
    m.steps[2] = {kOpHsv, {-40, 0, 10}};
    const std::vector<std::uint8_t> before = BlockBytes(CurrentImage());
    // The cancel command arrives while the run pumps between its passes.
    Current().PostMessage({Main(), MsgCommand, std::uintptr_t(cmd::kRunMacro), 0});
    Current().PostMessage({Main(), MsgCommand, std::uintptr_t(cmd::kCancel), 0});
    // Yes restores the picture, leaves no undo, clears the changed flag, and ends the long
    // operation.
    driver->ExpectBox("Are you sure you want to Cancel the operation?", AnswerYes);
    driver->PumpUntilIdle();
    EXPECT_EQ(BlockBytes(CurrentImage()), before);
    EXPECT_FALSE(CurrentImage().HasUndo());
    EXPECT_FALSE(IsImageChanged());
    EXPECT_TRUE(NoLongOperation());

    // Answered No, the run goes on.
    const std::vector<std::uint8_t> want = AfterMacro(m);
    Current().PostMessage({Main(), MsgCommand, std::uintptr_t(cmd::kRunMacro), 0});
    Current().PostMessage({Main(), MsgCommand, std::uintptr_t(cmd::kCancel), 0});
    driver->ExpectBox("Are you sure you want to Cancel the operation?", AnswerNo);
    driver->PumpUntilIdle();
    EXPECT_EQ(BlockBytes(CurrentImage()), want);
    EXPECT_TRUE(IsImageChanged());
}

// A damaged section: what can be read is shown, the rest keeps its
// defaults, and OK writes the section in place, keeping every other line.
// A file too large to read is never replaced.
TEST_F(MacroDialogTest, DamagedSectionsAreReadWhereTheyCanBeAndNeverShrunk) {
    const std::string path = SettingsFilePath();
    // The section holds a current index of 300, an operation code of 14, a parameter of 999, and a
    // 100000-character name. Another program's section and a comment line sit around it.
    const std::string text = "[Other program]\nkey=kept\n"
                             "[One keystroke retouch]\nKSCurrent=300\n"
                             "KS1Oper0=14\nKS1Oper0Param0=5\n"
                             "KS2Oper1=3\nKS2Oper1Param0=999\n"
                             "KS3Name=" + std::string(100000, 'n') + "\n"
                             "; a comment\n";
    testutil::WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    qt::ScriptDialog([](qt::DialogView& d) {
        // KSCurrent=300 is ignored, so macro 0 stays selected.
        EXPECT_EQ(d.Selection(kList), 0);
        // The overlong stored name is shown cut to 25 characters.
        EXPECT_EQ(d.Items(kList)[3], std::string(25, 'n'));
        d.Choose(kList, 1);
        EXPECT_EQ(d.Selection(kOperation), 7) << "the unknown code left Log enhance";
        d.Choose(kList, 2);
        EXPECT_EQ(d.Selection(kOperation + 1), 3);
        EXPECT_EQ(d.Text(Field(1, 0)), "999") << "shown as read";
        d.Click(1);
    });
    Command(cmd::kMacroRetouch);
    EXPECT_EQ(Macros().macros[2].steps[1].param[0], 0) << "stored through the range check";
    Profile p(path);
    ASSERT_TRUE(p.Load());
    EXPECT_EQ(p.GetString("Other program", "key", ""), "kept");
    // KSCurrent is rewritten as 2, the macro on show when OK was pressed.
    EXPECT_EQ(p.GetInt("One keystroke retouch", "KSCurrent", -1), 2);
    // The unread code 14 is replaced by the Log enhance the dialog kept.
    EXPECT_EQ(p.GetInt("One keystroke retouch", "KS1Oper0", -1), kOpLog);
    EXPECT_NE(p.Text().find("; a comment"), std::string::npos);

    // 5u << 20 is 5,242,880 bytes of name, which is too large to read.
    const std::string huge = "[One keystroke retouch]\nKS0Name=" + std::string(5u << 20, 'y') + "\n";
    testutil::WriteFile(path, std::vector<std::uint8_t>(huge.begin(), huge.end()));
    qt::ScriptDialog([](qt::DialogView& d) {
        // The table is unread, so the default names are shown. OK then leaves the file at its
        // exact size.
        EXPECT_EQ(d.Items(kList)[0], "very dark+low contrast");
        d.Click(1);
    });
    Command(cmd::kMacroRetouch);
    EXPECT_EQ(testutil::ReadFile(path).size(), huge.size());
    std::filesystem::remove(path); // the next test writes its own table
}

TEST_F(MacroDialogTest, APictureTooLargeForItsUndoIsLeftAlone) {
    if (!testutil::kCanCapMemory)
        GTEST_SKIP() << "no address-space cap under AddressSanitizer";
    DIBImage& image = CurrentImage();
    // 5000 × 4500 at three bytes per pixel is 67,500,000 bytes.
    ASSERT_TRUE(image.CreateFilled(5000, 4500, true, nullptr, 0, 0)); // 68 MB
    PlaceWindow();
    driver->PumpUntilIdle();
    const std::uint32_t corner = image.GetPixelColor(0, 0);
    driver->ExpectBox("Not enough memory !");
    {
        // A 16 MiB (16 << 20) address-space cap leaves no room for an undo copy of the picture.
        // The cap ends with the block, before the checks.
        testutil::AddressSpaceCap cap(16 << 20);
        Command(cmd::kRunMacro);
    }
    EXPECT_EQ(image.GetPixelColor(0, 0), corner);
    EXPECT_FALSE(image.HasUndo());
    EXPECT_FALSE(IsImageChanged());
    // The large picture is dropped and the window placed again, so later tests start without it.
    image.Clear();
    PlaceWindow();
}

} // namespace

// Retouch > Image filters through the real dialog: field checks, Exec,
// double click, OK then Undo, Cancel, Defaults, Rename and Save.
#include "retouch_dialog_fixture.h"

#include "app/retouch/image_filter_dialog.h"
#include "app/edit/selection.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"
#include "retouch/filter.h"
#include "settings/lists.h"
#include "settings/profile.h"

namespace {

using namespace platform;
using viewertest::RetouchDialogTest;

// The dialog's control ids. kMatrix + 0 to kMatrix + 24 are the matrix fields, and kMatrix + 12 is
// the centre one.
enum : int {
    kNameLabel = 101,
    kNewName = 102,
    kRed = 103,
    kGreen = 104,
    kBlue = 105,
    kDefaults = 106,
    kRename = 107,
    kBias = 108,
    kDivisor = 109,
    kList = 110,
    kSave = 111,
    kMatrix = 200,
    kExec = 24,
};

// The driver matches message boxes by these exact texts.
const char* const kAskDefaults = "Replace the initial 9 filter specifications with defaults?";
const char* const kAskSave = "Save current filter specifications?";

// Copies the raw pixel bytes so two pictures can be compared with EXPECT_EQ.
std::vector<std::uint8_t> BlockBytes(const DibBlock& block) {
    return std::vector<std::uint8_t>(block.data(), block.data() + block.size());
}

class ImageFilterTest : public RetouchDialogTest {
protected:
    // Each test starts from the same stored table. The save and reload checks later read it back
    // from the settings file.
    void SetUp() override {
        RetouchDialogTest::SetUp();
        // The stored table as the program writes it at first start.
        SetDefaultFilterTable();
        ASSERT_TRUE(WriteFilterTable());
    }

    // What the filter makes of the current picture, worked out without the dialog.
    std::vector<std::uint8_t> Filtered(const FilterSpec& filter) {
        // The filter runs on a copy, so the expected result comes from FilterImage alone and the
        // open picture is left as it is.
        DIBImage copy;
        copy.CopyFrom(CurrentImage());
        EXPECT_TRUE(FilterImage(copy, filter));
        return BlockBytes(copy.Block());
    }

    std::vector<std::uint8_t> Now() { return BlockBytes(CurrentImage().Block()); }
};

TEST_F(ImageFilterTest, TheDialogShowsTheTable) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), "Image Filter Control Panel");
        EXPECT_EQ(d.Text(kSave), "Save");
        EXPECT_EQ(d.Text(kDefaults), "Defaults");
        const std::vector<std::string> names = d.Items(kList);
        // Twenty entries are listed. Index 19 is "Identity", beyond the nine named filters.
        ASSERT_EQ(names.size(), 20u);
        EXPECT_EQ(names[0], "Smooth");
        EXPECT_EQ(names[1], "Smooth +");
        EXPECT_EQ(names[8], "Contour");
        EXPECT_EQ(names[19], "Identity");
        EXPECT_EQ(d.Selection(kList), 0);
        EXPECT_EQ(d.Text(kDivisor), "13");
        EXPECT_EQ(d.Text(kBias), "0");
        // Smooth shows divisor 13, centre 5 and corner 0.
        EXPECT_EQ(d.Text(kMatrix + 12), "5");
        EXPECT_EQ(d.Text(kMatrix + 0), "0");
        EXPECT_TRUE(d.Checked(kRed) && d.Checked(kGreen) && d.Checked(kBlue));
        // Choosing another filter shows its fields.
        d.Choose(kList, 3);
        EXPECT_EQ(d.Text(kDivisor), "16");
        EXPECT_EQ(d.Text(kMatrix + 12), "32");
        EXPECT_EQ(d.Text(kMatrix + 6), "-2");
        d.Choose(kList, 8);
        EXPECT_EQ(d.Text(kBias), "255");
        // Control 2 is Cancel. The list choice still survives it, as checked below.
        d.Click(2);
    });
    Command(cmd::kImageFilters);
    EXPECT_EQ(CurrentFilterIndex(), 8); // the choice stays for the next time
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_EQ(d.Selection(kList), 8);
        EXPECT_EQ(d.Text(kBias), "255");
        d.Click(2);
    });
    Command(cmd::kImageFilters);
}

TEST_F(ImageFilterTest, FieldChecksKeepOnlyValuesInRange) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    struct FieldCase {
        int control;
        const char* typed;
        const char* shown; // after the field loses the focus
    };
    // The cases set the rules. A divisor must be 1 to 999, and bias and matrix values must be -255
    // to 255. Blanks, text and fractions go back to the stored value. Surrounding spaces and a
    // leading plus sign are accepted.
    const FieldCase cases[] = {
        {kDivisor, "0", "16"},      {kDivisor, "1000", "16"},  {kDivisor, "x", "16"},
        {kDivisor, "", "16"},       {kDivisor, "999", "999"},  {kDivisor, " 7 ", "7"},
        {kBias, "256", "0"},        {kBias, "-256", "0"},      {kBias, "-255", "-255"},
        {kMatrix + 12, "256", "32"}, {kMatrix + 12, "1.5", "32"}, {kMatrix + 12, "-255", "-255"},
        {kMatrix + 24, "+9", "9"},
    };
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Choose(kList, 3); // "Sharpen": divisor 16, bias 0, centre 32
        for (const FieldCase& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + " in " + std::to_string(c.control));
            // The other field is bias, or divisor when bias is the field under test. Typing its
            // own text back moves the focus without changing its value, and moving the focus is
            // what runs the check.
            const int other = c.control == kBias ? kDivisor : kBias;
            const std::string otherText = d.Text(other);
            d.Type(c.control, c.typed);
            d.Type(other, otherText); // the focus moves on
            EXPECT_EQ(d.Text(c.control), c.shown);
            // Put the stored value back for the next case.
            d.Type(c.control, c.control == kDivisor ? "16" : c.control == kBias ? "0" : "32");
            d.Type(other, otherText);
        }
        // Exec checks a field that still has the focus.
        d.Type(kDivisor, "abc");
        // Exec runs the check even though the field was never left. For example, "abc" is replaced
        // by the stored 16.
        d.Click(kExec);
        EXPECT_EQ(d.Text(kDivisor), "16");
        d.Click(2);
    });
    Command(cmd::kImageFilters);
}

TEST_F(ImageFilterTest, ExecTwiceThenOkKeepsOneApplicationAndUndoBringsThePictureBack) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    SetImageChanged(false);
    const std::vector<std::uint8_t> original = Now();
    FilterSpec edited = Filters()[1];
    edited.matrix[12] = 40;
    edited.bias = 3;
    // The expected picture comes from the edited spec. ASSERT_NE makes sure this filter really
    // changes the picture.
    const std::vector<std::uint8_t> want = Filtered(edited);
    ASSERT_NE(want, original);

    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Choose(kList, 1);
        d.Type(kMatrix + 12, "40");
        d.Type(kBias, "3");
        d.Click(kExec);
        EXPECT_EQ(Now(), want);
        // The second Exec gives the same bytes, so it works from the picture as it was when the
        // dialog opened, not from the first result.
        d.Click(kExec);
        EXPECT_EQ(Now(), want);
        d.Click(1);
        EXPECT_FALSE(d.IsOpen());
    });
    Command(cmd::kImageFilters);
    EXPECT_EQ(Now(), want);
    EXPECT_TRUE(IsImageChanged());
    // A single Undo restores the picture from before the dialog. A second Undo brings the filtered
    // picture back, so the two Execs and OK left one undo step.
    Command(cmd::kUndo);
    EXPECT_EQ(Now(), original);
    Command(cmd::kUndo);
    EXPECT_EQ(Now(), want);
}

TEST_F(ImageFilterTest, CancelAndTheDoubleClick) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    SetImageChanged(false);
    // With no undo step to start from, HasUndo at the end shows that Cancel left none behind.
    CurrentImage().DiscardUndo();
    const std::vector<std::uint8_t> original = Now();
    const std::vector<std::uint8_t> contour = Filtered(Filters()[8]);
    const std::vector<std::uint8_t> blur = Filtered(Filters()[2]);
    qt::ScriptDialog([&](qt::DialogView& d) {
        // A double click on a list entry applies that filter as Exec would and selects the entry.
        d.DoubleClick(kList, 8);
        EXPECT_EQ(d.Selection(kList), 8);
        EXPECT_EQ(Now(), contour);
        d.DoubleClick(kList, 2); // from the picture as it was, not the contour
        EXPECT_EQ(Now(), blur);
        d.Click(2);
    });
    Command(cmd::kImageFilters);
    // Cancel puts the picture back and leaves the changed flag unset.
    EXPECT_EQ(Now(), original);
    EXPECT_FALSE(IsImageChanged());
    EXPECT_FALSE(CurrentImage().HasUndo());
}

TEST_F(ImageFilterTest, ChannelSwitches) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    // Filter 7 with red and green off is what unchecking those two boxes in the dialog should
    // give.
    FilterSpec blueOnly = Filters()[7];
    blueOnly.useRed = blueOnly.useGreen = 0;
    const std::vector<std::uint8_t> want = Filtered(blueOnly);
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Choose(kList, 7);
        d.Click(kRed);
        d.Click(kGreen);
        EXPECT_FALSE(d.Checked(kRed));
        d.Click(kExec);
        EXPECT_EQ(Now(), want);
        d.Click(1);
    });
    Command(cmd::kImageFilters);
    EXPECT_EQ(Now(), want);
}

TEST_F(ImageFilterTest, PalettePicturesKeepTheirColourCountAndCancelRestoresThem) {
    // The picture is 20 by 12. After a Smooth Exec it must still report 4 colours.
    ASSERT_TRUE(Open(PalettePicture("p.bmp", 20, 12)));
    const std::vector<std::uint8_t> original = Now();
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Choose(kList, 0);
        d.Click(kExec);
        EXPECT_EQ(CurrentImage().GetNumColors(), 4);
        EXPECT_NE(Now(), original);
        d.Click(2);
    });
    Command(cmd::kImageFilters);
    EXPECT_EQ(Now(), original);

    std::vector<std::uint8_t> kept;
    qt::ScriptDialog([&](qt::DialogView& d) {
        // No filter is chosen this time, so the dialog uses its list selection, which was set to 0
        // above.
        d.Click(kExec);
        kept = Now();
        d.Click(1);
    });
    Command(cmd::kImageFilters);
    EXPECT_EQ(Now(), kept);
    EXPECT_EQ(CurrentImage().GetNumColors(), 4);
    // Undo after OK restores the palette picture's bytes.
    Command(cmd::kUndo);
    EXPECT_EQ(Now(), original);
}

TEST_F(ImageFilterTest, DefaultsRestoreTheNineNamedFilters) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Choose(kList, 4);
        d.Type(kDivisor, "9");
        d.Type(kBias, "1");
        d.Click(kBlue);
        // Filter 12 is edited as well, and the edits to filter 4 stay in memory while the
        // selection moves.
        d.Choose(kList, 12);
        d.Type(kMatrix, "7");
        d.Choose(kList, 4);
        // No keeps the edits.
        driver->ExpectBox(kAskDefaults, AnswerNo);
        // Answering No keeps the edits; 9 is still shown.
        d.Click(kDefaults);
        EXPECT_EQ(d.Text(kDivisor), "9");
        driver->ExpectBox(kAskDefaults, AnswerYes);
        d.Click(kDefaults);
        // Yes restores filter 4's divisor 6, bias 0 and blue channel, and the selection stays on
        // 4.
        EXPECT_EQ(d.Text(kDivisor), "6");
        EXPECT_EQ(d.Text(kBias), "0");
        EXPECT_TRUE(d.Checked(kBlue));
        EXPECT_EQ(d.Selection(kList), 4);
        // Entries past the nine named ones keep their edits after Defaults.
        d.Choose(kList, 12); // not one of the nine
        EXPECT_EQ(d.Text(kMatrix), "7");
        d.Click(1);
    });
    Command(cmd::kImageFilters);
    // OK keeps both the restored filter 4 and the edited filter 12 in the table in memory.
    EXPECT_EQ(Filters()[4].divisor, 6);
    EXPECT_EQ(Filters()[12].matrix[0], 7);
}

TEST_F(ImageFilterTest, RenameAndSave) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Choose(kList, 10);
        // An empty name is refused; a long one is cut to 14 characters.
        qt::ScriptDialog([](qt::DialogView& r) {
            EXPECT_EQ(r.Caption(), "Rename Filter");
            EXPECT_EQ(r.Text(kNameLabel), "Identity");
            EXPECT_EQ(r.Text(kNewName), "Identity");
            // With an empty name, OK leaves the rename dialog open.
            r.Type(kNewName, "");
            r.Click(1);
            EXPECT_TRUE(r.IsOpen());
            r.Type(kNewName, "My soft focus filter");
            r.Click(1);
            EXPECT_FALSE(r.IsOpen());
        });
        d.Click(kRename);
        // "My soft focus filter" is cut to 14 characters, keeping the trailing space: "My soft
        // focus ".
        EXPECT_EQ(d.Items(kList)[10], "My soft focus ");
        EXPECT_EQ(d.Selection(kList), 10);
        EXPECT_EQ(d.Items(kList).size(), 20u);
        // Cancel in the rename dialog changes nothing.
        qt::ScriptDialog([](qt::DialogView& r) {
            r.Type(kNewName, "Other");
            r.Click(2);
        });
        d.Click(kRename);
        EXPECT_EQ(d.Items(kList)[10], "My soft focus ");
        d.Type(kDivisor, "5");
        d.Type(kBias, "0");
        driver->ExpectBox(kAskSave, AnswerYes);
        // Save writes the table to the settings file. The name stored there and the list read back
        // from it have no trailing space.
        d.Click(kSave);
        d.Click(1);
    });
    Command(cmd::kImageFilters);
    Profile stored(SettingsFilePath());
    ASSERT_TRUE(stored.Load());
    EXPECT_EQ(stored.GetString("Filters", "Filter10Name", ""), "My soft focus");
    EXPECT_EQ(stored.GetInt("Filters", "Filter10Div", 0), 5);

    // Unsaved edits are gone the next time: the table comes from the file.
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Choose(kList, 11);
        qt::ScriptDialog([](qt::DialogView& r) {
            r.Type(kNewName, "Unsaved");
            r.Click(1);
        });
        d.Click(kRename);
        EXPECT_EQ(d.Items(kList)[11], "Unsaved");
        d.Click(1);
    });
    Command(cmd::kImageFilters);
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_EQ(d.Items(kList)[11], "Identity");
        EXPECT_EQ(d.Items(kList)[10], "My soft focus");
        d.Click(2);
    });
    Command(cmd::kImageFilters);
}

// A detached area floating over the picture is offered for applying first:
// Cancel stops the command, Yes pastes the area down before the dialog.
TEST_F(ImageFilterTest, AFloatingAreaIsAppliedFirstOrTheCommandStops) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    DIBImage& image = CurrentImage();
    // The colour at (2, 2) before detaching is what the area's top-left pixel should carry once it
    // is placed at (10, 8).
    const ColorValue corner = image.GetPixelColor(2, 2);
    SetSelectionRect(2, 2, 6, 6);
    StartAreaTimer(false);
    ASSERT_TRUE(DetachSelection(false));
    // Moves the detached area so its top-left corner sits at (10, 8).
    SetSelectionRect(10, 8, 14, 12);
    driver->PumpUntilIdle();

    // The one dialog the two commands may show.
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_FALSE(IsSelectionDefined());
        EXPECT_EQ(image.GetPixelColor(10, 8), corner) << "applied before the dialog";
        d.Click(2);
    });
    driver->ExpectBox("Apply detached selection area ?", AnswerCancel);
    Command(cmd::kImageFilters);
    // Cancel ends the command before any dialog and leaves the area detached.
    ASSERT_TRUE(qt::DialogsShown().empty());
    EXPECT_TRUE(IsSelectionDetached());

    // Yes pastes the area down first. The script then sees no selection and the moved pixel in
    // place.
    driver->ExpectBox("Apply detached selection area ?", AnswerYes);
    Command(cmd::kImageFilters);
    EXPECT_EQ(qt::DialogsShown().size(), 1u);
}

TEST_F(ImageFilterTest, PicturesSmallerThanFiveByFiveGetNoDialog) {
    std::string path = dir.File("small.bmp");
    // One side under five is enough: a picture 4 wide and 9 high gets no dialog.
    guitest::WriteBmp(path, 4, 9, 24, {}, [](int x, int y) { return MakeColor(x, y, 0); });
    ASSERT_TRUE(Open(path));
    Command(cmd::kImageFilters);
    EXPECT_TRUE(qt::DialogsShown().empty());
}

} // namespace

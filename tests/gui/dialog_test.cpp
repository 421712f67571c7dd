// Dialogs made from templates: the procedure sets the controls up, the
// person at the keyboard (a script) changes them, and the procedure reads
// what was chosen.
#include "gui_fixture.h"

#include "services/msgbox.h"
#include "platform/qt/qt_template_dialogs.h"

#include <algorithm>

namespace {

using guitest::GuiTest;
using namespace platform;

// Control ids shared by the procedure and the scripts. The ids 1 and 2 are used for OK and Cancel,
// and the procedure ends the dialog with the same number as its return value.
enum : int {
    kName = 101,
    kBold = 102,
    kSmall = 103,
    kMedium = 104,
    kLarge = 105,
    kList = 106,
    kCombo = 107,
    kBar = 108,
    kSwatch = 109,
    kBarValue = 110,
    kOtherGroup = 111,
};

// CtlGroup starts a new radio group, so Small, Medium and Large form one group and Other forms
// another. CtlSort sorts the list, so items added as pear, apple, fig read apple, fig, pear. The
// combo has no such flag and keeps the order they were added in.
const ControlTemplate kControls[] = {
    {CtlStatic, 120, "&Name:", 4, 4, 30, 8},
    {CtlEdit, kName, "", 40, 4, 80, 12, CtlGroup},
    {CtlCheckBox, kBold, "&Bold", 4, 20, 50, 10, CtlGroup},
    {CtlGroupBox, 121, "Size", 60, 18, 70, 44},
    {CtlRadioButton, kSmall, "&Small", 64, 26, 50, 10, CtlGroup},
    {CtlRadioButton, kMedium, "&Medium", 64, 36, 50, 10},
    {CtlRadioButton, kLarge, "&Large", 64, 46, 50, 10},
    {CtlRadioButton, kOtherGroup, "&Other", 4, 34, 50, 10, CtlGroup},
    {CtlListBox, kList, "", 4, 66, 60, 40, CtlSort},
    {CtlComboBox, kCombo, "", 70, 66, 60, 40},
    {CtlHScrollBar, kBar, "", 4, 110, 100, 10},
    {CtlStatic, kBarValue, "", 110, 110, 20, 10},
    {CtlOwnerDraw, kSwatch, "", 4, 124, 30, 20},
    {CtlDefPushButton, 1, "OK", 40, 150, 40, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 90, 150, 40, 14},
};
// The count comes from the array itself, so adding or removing a control keeps it right.
const DialogTemplate kDialog{"Test options", 140, 170, kControls, int(std::size(kControls))};

// What the procedure saw and what it read when OK was pressed.
struct Seen {
    // A global, because the procedure is a plain function with no context of its own; SetUp resets
    // it before each test.
    std::string name;
    bool bold = false;
    int size = 0;
    std::string listChoice;
    int comboChoice = -1;
    int bar = 0;
    // Counts only changes made after initialisation, because MsgInitDialog zeroes it after setting
    // the first text.
    int editChanges = 0;
    int listChanges = 0;
    int doubleClicks = 0;
    // The lParam of MsgInitDialog, which is the last argument that Run passes to DialogBox (77).
    std::intptr_t initParam = 0;
    bool askedFromDialog = false;
} seen;

// The colour that the owner-drawn swatch is filled with, read back by the script through one of
// its pixels.
constexpr ColorValue kSwatchColour = MakeColor(10, 200, 30);

// Returns 1 for the messages it handles and 0 for those it leaves alone, including a scroll bar
// other than kBar.
std::intptr_t TestDialogProc(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                             std::intptr_t lParam) {
    Backend& p = Current();
    switch (msg) {
    case MsgInitDialog:
        seen.initParam = lParam;
        p.SetDlgItemText(dialog, kName, "first");
        seen.editChanges = 0;
        p.CheckDlgButton(dialog, kBold, 1);
        // Marks Medium and clears every other button from kSmall to kLarge.
        p.CheckRadioButton(dialog, kSmall, kLarge, kMedium);
        for (const char* s : {"pear", "apple", "fig"})
            p.AddItemString(dialog, kList, s);
        // The list is sorted, so index 0 is "apple", not the first string added.
        p.SetItemSelection(dialog, kList, 0);
        for (const char* s : {"one", "two", "three"})
            p.AddItemString(dialog, kCombo, s);
        // The combo is unsorted, so index 2 is "three".
        p.SetItemSelection(dialog, kCombo, 2);
        p.SetDlgScrollRange(dialog, kBar, 0, 100);
        p.SetDlgScrollPos(dialog, kBar, 50);
        p.SetDlgItemText(dialog, kBarValue, "50");
        return 1;
    case MsgCommand: {
        // wParam packs the control id in its low 16 bits and the notification code in its high 16
        // bits.
        int id = int(wParam & 0xFFFF);
        unsigned code = unsigned(wParam >> 16);
        if (id == kName && code == NotifyEditChange)
            ++seen.editChanges;
        if (id == kList && code == NotifySelChange)
            ++seen.listChanges;
        if (id == kList && code == NotifyDblClk)
            ++seen.doubleClicks;
        // The box is asked only when the click leaves Bold unchecked. Bold starts checked, so the
        // first click asks and a second one would not.
        if (id == kBold && code == NotifyClicked && !p.IsDlgButtonChecked(dialog, kBold))
            seen.askedFromDialog =
                AskYesNoFor(dialog, "Plain text?") == AnswerYes; // a box owned by the dialog
        if (id == 1) {
            seen.name = p.GetDlgItemText(dialog, kName);
            seen.bold = p.IsDlgButtonChecked(dialog, kBold);
            // Keeps the last checked button in the range; if none is checked, size stays 0.
            for (int r = kSmall; r <= kLarge; ++r)
                if (p.IsDlgButtonChecked(dialog, r))
                    seen.size = r;
            // Reads the string at the current selection, so a double click that moves the
            // selection changes what is read.
            seen.listChoice = p.GetItemString(dialog, kList, p.GetItemSelection(dialog, kList));
            seen.comboChoice = p.GetItemSelection(dialog, kCombo);
            seen.bar = p.GetDlgScrollPos(dialog, kBar);
            p.EndDialog(dialog, 1);
        } else if (id == 2) {
            p.EndDialog(dialog, 2);
        }
        return 1;
    }
    case MsgHScroll: {
        if (ScrollParamControl(lParam) != kBar)
            return 0;
        int pos = p.GetDlgScrollPos(dialog, kBar);
        // wParam holds the scroll code. Any other code returns 1 without moving the thumb. For
        // example, 50 plus a line down gives 51, and a page down after it gives 61.
        switch (int(wParam)) {
        case ScrollLineUp:
            --pos;
            break;
        case ScrollLineDown:
            ++pos;
            break;
        case ScrollPageUp:
            pos -= 10;
            break;
        case ScrollPageDown:
            pos += 10;
            break;
        case ScrollThumbTrack:
        case ScrollThumbPosition:
            pos = ScrollParamThumb(lParam);
            break;
        default:
            return 1;
        }
        // Keeps the position inside the range of 0 to 100 set at initialisation; a page up from 5
        // would give -5 and is stored as 0.
        pos = std::clamp(pos, 0, 100);
        p.SetDlgScrollPos(dialog, kBar, pos);
        p.SetDlgItemText(dialog, kBarValue, std::to_string(pos));
        return 1;
    }
    case MsgDrawItem: {
        // For owner drawing, lParam carries a pointer to the item's device context and rectangle;
        // the whole rectangle is filled.
        auto* info = reinterpret_cast<const DrawItemInfo*>(lParam);
        p.FillRect(info->dc, info->rect, kSwatchColour);
        return 1;
    }
    default:
        return 0;
    }
}

class DialogTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Clears the record of shown and unscripted dialogs, so the counts checked by each test
        // start at zero.
        qt::ResetDialogRecord();
        seen = Seen{};
    }
    void TearDown() override {
        // Every queued script must have been taken by a dialog the test opened.
        EXPECT_EQ(qt::PendingDialogScripts(), 0u);
        GuiTest::TearDown();
    }
    int Run() { return Current().DialogBox(Main(), kDialog, TestDialogProc, 77); }
};

TEST_F(DialogTest, ScriptSeesWhatTheProcedureSetAndOkReadsWhatTheUserChose) {
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), "Test options");
        EXPECT_EQ(d.Text(kName), "first");
        EXPECT_EQ(d.Text(120), "&Name:");
        EXPECT_TRUE(d.Checked(kBold));
        EXPECT_TRUE(d.Checked(kMedium));
        EXPECT_FALSE(d.Checked(kSmall));
        // The sorted order, not the order the strings were added in.
        EXPECT_EQ(d.Items(kList), (std::vector<std::string>{"apple", "fig", "pear"}));
        EXPECT_EQ(d.Selection(kList), 0);
        EXPECT_EQ(d.Items(kCombo), (std::vector<std::string>{"one", "two", "three"}));
        EXPECT_EQ(d.Selection(kCombo), 2);
        EXPECT_EQ(d.ScrollPos(kBar), 50);
        EXPECT_EQ(d.Pixel(kSwatch, 2, 2), kSwatchColour);

        d.Type(kName, "second");
        d.Click(kLarge);
        EXPECT_TRUE(d.Checked(kLarge));
        EXPECT_FALSE(d.Checked(kMedium));
        // Other belongs to its own group, so checking it does not clear Large.
        d.Click(kOtherGroup); // another group: the size stays
        EXPECT_TRUE(d.Checked(kLarge));
        // Index 2 of the sorted list is "pear"; the double click then selects index 1, "fig". That
        // makes two selection changes and one double click.
        d.Choose(kList, 2);
        d.DoubleClick(kList, 1);
        d.Choose(kCombo, 1);
        d.Scroll(kBar, ScrollLineDown);
        d.Scroll(kBar, ScrollPageDown);
        EXPECT_EQ(d.ScrollPos(kBar), 61);
        EXPECT_EQ(d.Text(kBarValue), "61");
        d.Scroll(kBar, ScrollThumbTrack, 90);
        EXPECT_EQ(d.ScrollPos(kBar), 90);
        // OK takes the id 1 branch: the values are read and EndDialog(1) closes the dialog inside
        // the script.
        d.Click(1);
        EXPECT_FALSE(d.IsOpen());
    });
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(seen.initParam, 77);
    EXPECT_EQ(seen.name, "second");
    // The text set at initialisation is not counted; typing "second" counts once.
    EXPECT_EQ(seen.editChanges, 1);
    EXPECT_TRUE(seen.bold);
    EXPECT_EQ(seen.size, kLarge);
    EXPECT_EQ(seen.listChoice, "fig");
    EXPECT_EQ(seen.listChanges, 2);
    EXPECT_EQ(seen.doubleClicks, 1);
    EXPECT_EQ(seen.comboChoice, 1);
    EXPECT_EQ(seen.bar, 90);
    EXPECT_EQ(qt::DialogsShown(), (std::vector<std::string>{"Test options"}));
    EXPECT_EQ(qt::UnscriptedDialogs(), 0);
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonAndEscapeCancels) {
    // Escape acts as id 2, so the OK branch never runs and name stays empty.
    qt::ScriptDialog([](qt::DialogView& d) { d.PressEscape(); });
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(seen.name.empty());
    qt::ScriptDialog([](qt::DialogView& d) {
        d.Type(kName, "typed");
        // Enter presses the default push button, id 1, so the typed name is read.
        d.PressEnter();
    });
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(seen.name, "typed");
}

TEST_F(DialogTest, BoxesFromTheProcedureAreAnsweredAndUnscriptedDialogsCancelled) {
    // Queues the answer Yes for the box with this text.
    driver->ExpectBox("Plain text?", AnswerYes);
    qt::ScriptDialog([](qt::DialogView& d) {
        // Unchecks Bold, which makes the procedure ask its question before Cancel closes the
        // dialog.
        d.Click(kBold);
        d.Click(2);
    });
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(seen.askedFromDialog);
    ASSERT_EQ(driver->Boxes().size(), 1u);
    EXPECT_EQ(driver->Boxes()[0].style, unsigned(BoxIconQuestion | BoxYesNo));

    // A dialog that no script expects, or that its script leaves open, is
    // cancelled like a careful user would, and counted.
    EXPECT_EQ(Run(), 2);
    // An empty script leaves the dialog open, so it is cancelled and counted. Together with the
    // dialog that had no script, that makes two.
    qt::ScriptDialog([](qt::DialogView&) {});
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(qt::UnscriptedDialogs(), 2);
}

} // namespace

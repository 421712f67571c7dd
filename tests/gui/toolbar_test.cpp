// The toolbar beside the real main window: the commands its buttons post,
// the right button's functions, greyed buttons, moving across, collapsing
// and expanding, the busy button during a long load, legends, and a
// damaged toolbar placement in the settings file.
#include "gui_fixture.h"

#include "app/window/toolbar.h"
#include "app/window/toolbar_icons.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"

#include <fstream>
#include <sstream>

namespace {

using guitest::GuiTest;
using guitest::WriteBmp;

platform::Backend& P() { return platform::Current(); }

// The command each toolbar button posts, indexed by button position; the tests compare every click
// against this table, so it must follow the buttons' order.
constexpr int kCommands[kToolbarButtons] = {152, 154, 190, 159, 160, 161, 162, 166,
                                            164, 169, 170, 171, 172, 173, 174, 181,
                                            182, 179, 180, 175, 177, 176, 178, 183,
                                            184, 186, 185, 144, 194, 116, 128, 127};

class ToolbarTest : public GuiTest {
protected:
    // Legends on and the jpeg set at 0 give each test the same start, since the right-click test
    // on button 29 expects the option to begin at 0.
    void SetUp() override {
        GuiTest::SetUp();
        SetOption(Opt::ShowToolBarLegend, 1);
        SetOption(Opt::JpegDecompressionSetup, 0);
        Remake(false, false);
    }
    // The default toolbar is made again so that a collapsed or left-docked toolbar a test made
    // does not carry over into the next test.
    void TearDown() override {
        Remake(false, false);
        GuiTest::TearDown();
    }

    // A toolbar made anew, as at start-up, and shown.
    void Remake(bool collapsed, bool left) {
        // The old toolbar goes first so that creation starts from nothing; the pump lets placement
        // and painting finish before anything is measured.
        DestroyToolbar();
        ASSERT_TRUE(CreateToolbar(collapsed, left));
        MarkToolbarStarted();
        ShowToolbar();
        driver->PumpUntilIdle();
    }

    // Commands posted to the main window are recorded instead of run, and
    // the menu states stay as the test sets them.
    void CatchCommands() {
        // Main-window commands keep only the low 16 bits of wParam, the command id, and are not
        // dispatched; because they never run, no command can change the menu states the test set.
        driver->dispatch = [this](const platform::Message& m) {
            if (m.window == Main() && m.id == platform::MsgCommand) {
                posted.push_back(int(m.wParam & 0xFFFF));
                return;
            }
            P().DispatchMessage(m);
        };
    }
    // Buttons follow their menu items' enabled state, so each item is enabled first and the
    // buttons are then refreshed to pick that up.
    void EnableAllCommands() {
        for (int c : kCommands)
            P().EnableMenuItem(MainMenu(), c, true);
        RefreshToolbarButtons();
    }

    void Centre(int index, int& x, int& y) {
        ToolbarButtonOrigin(index, x, y);
        x += kToolbarButtonWidth / 2;
        y += kToolbarButtonHeight / 2;
    }
    // Clicks at the button's centre in toolbar coordinates and pumps until the click's messages
    // are handled.
    void ClickButton(int index, bool right = false) {
        int x, y;
        Centre(index, x, y);
        driver->Click(ToolbarWindow(), x, y, right);
        driver->PumpUntilIdle();
    }
    void ClickAt(int x, int y) {
        driver->Click(ToolbarWindow(), x, y);
        driver->PumpUntilIdle();
    }
    // The toolbar's rectangle in screen coordinates, used to check placement against the main
    // window and the desktop.
    platform::WindowRect Bar() { return P().GetWindowRect(ToolbarWindow()); }
    // Pumps until the legend shows `text` (a busy machine may be late with
    // the timer's ticks) or five seconds have passed.
    bool LegendShows(const std::string& text) {
        // Checks in 100 ms steps, at most 50 of them; the final comparison decides the result, so
        // a legend that arrives on the last step still counts.
        for (int waited = 0; waited < 5000 && LegendText() != text; waited += 100)
            driver->PumpFor(100);
        return LegendText() == text;
    }

    // The pixels of a button's picture, as painted.
    std::vector<std::uint32_t> PictureOf(int index) {
        int x, y;
        ToolbarButtonOrigin(index, x, y);
        std::vector<std::uint32_t> pixels;
        // Samples a 16 by 15 area offset 3 across and 4 down from the button's origin, row by row,
        // so two pictures compare equal only pixel for pixel.
        for (int py = 0; py < 15; ++py)
            for (int px = 0; px < 16; ++px)
                pixels.push_back(driver->Pixel(ToolbarWindow(), x + 3 + px, y + 4 + py));
        return pixels;
    }

    std::string BigPicture() {
        const std::string path = dir.File("big.bmp");
        // A 16-entry table where entry i is (17i, 255 - 17i, 128), e.g. entry 15 gives (255, 0,
        // 128); at 400 by 3000 the load runs long enough for several title updates.
        std::vector<ColorValue> table(16);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = MakeColor(int(i * 17), 255 - int(i * 17), 128);
        WriteBmp(path, 400, 3000, 4, table, [](int x, int y) { return std::uint32_t((x + y) % 16); });
        return path;
    }

    // Command ids recorded by CatchCommands; each check clears it before clicking.
    std::vector<int> posted;
};

TEST_F(ToolbarTest, EachButtonPostsItsCommandAndThreeHaveARightButtonFunction) {
    CatchCommands();
    EnableAllCommands();
    // Every button posts exactly its own table entry and is released again once the click is done.
    for (int i = 0; i < kToolbarButtons; ++i) {
        SCOPED_TRACE(ToolbarButtonAt(i).legend);
        posted.clear();
        ClickButton(i);
        EXPECT_EQ(posted, std::vector<int>{kCommands[i]});
        EXPECT_FALSE(IsToolbarButtonPressed(i));
    }

    struct Right {
        int button;
        std::vector<int> posted;
        int jpegSet; // afterwards
    };
    // Right clicks: button 0 posts kReopen, button 1 posts kSave, button 5 posts nothing, and two
    // clicks on button 29 switch the jpeg set from 0 to 1 and back, showing kPreviewJpegPicture
    // while it is 1 and picture 729 otherwise.
    const Right rights[] = {
        {0, {cmd::kReopen}, 0}, {1, {cmd::kSave}, 0}, {5, {}, 0}, {29, {}, 1}, {29, {}, 0},
    };
    for (const Right& r : rights) {
        SCOPED_TRACE(r.button);
        posted.clear();
        ClickButton(r.button, true);
        EXPECT_EQ(posted, r.posted);
        EXPECT_EQ(GetOption(Opt::JpegDecompressionSetup), r.jpegSet);
        EXPECT_EQ(ToolbarJpegSetPicture(), r.jpegSet ? kPreviewJpegPicture : 729);
    }

    // A press released over another button posts nothing and leaves no
    // button pressed.
    posted.clear();
    // The press starts on button 4 and is released over button 6.
    int x, y, x2, y2;
    Centre(4, x, y);
    Centre(6, x2, y2);
    driver->MouseDown(ToolbarWindow(), x, y);
    driver->PumpUntilIdle();
    EXPECT_TRUE(IsToolbarButtonPressed(4));
    driver->MouseMove(ToolbarWindow(), x2, y2);
    driver->MouseUp(ToolbarWindow(), x2, y2);
    driver->PumpUntilIdle();
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(IsToolbarButtonPressed(4));
}

TEST_F(ToolbarTest, TheJpegButtonsRightClickSwitchesTheSetTheJpegDialogShows) {
    // Each right click switches the set, so the first pass opens the preview-mode dialog and the
    // second the normal one; the script is queued before the left click, and no pending script
    // afterwards shows the dialog came.
    for (const char* caption : {"Jpeg I/O Options (Preview mode)", "Jpeg I/O Options (Normal mode)"}) {
        ClickButton(29, true);
        std::string shown;
        platform::qt::ScriptDialog([&](platform::qt::DialogView& d) { shown = d.Caption(); });
        ClickButton(29); // its left click opens the dialog
        EXPECT_EQ(shown, caption);
        EXPECT_EQ(platform::qt::PendingDialogScripts(), 0u);
    }
}

TEST_F(ToolbarTest, ButtonsAreGreyedWithTheirMenuItemsAndCannotBePressed) {
    // Without a picture the picture's commands are greyed in the menu.
    P().PostMessage({Main(), platform::MsgUser, cmd::kNoOperation, 0});
    driver->PumpUntilIdle();
    for (int i : {1, 7, 8, 24, 27})
        EXPECT_TRUE(IsToolbarButtonDisabled(i)) << i;
    for (int i : {0, 2, 30, 31})
        EXPECT_FALSE(IsToolbarButtonDisabled(i)) << i;
    // Disabled buttons all show the one picture for a disabled button.
    EXPECT_EQ(PictureOf(1), PictureOf(24));
    EXPECT_NE(PictureOf(0), PictureOf(24));

    // With a 24-bit picture open, the picture's commands come alive, but the palette entry (26)
    // stays greyed.
    const std::string path = dir.File("small.bmp");
    WriteBmp(path, 40, 30, 24, {}, [](int x, int y) { return MakeColor(x * 5, y * 7, 90); });
    ASSERT_TRUE(Open(path));
    for (int i : {1, 8, 24, 27})
        EXPECT_FALSE(IsToolbarButtonDisabled(i)) << i;
    EXPECT_TRUE(IsToolbarButtonDisabled(26)) << "Palette entry on a true-colour picture";
    EXPECT_NE(PictureOf(1), PictureOf(26));

    CatchCommands();
    // With Copy greyed, a click on button 5 posts nothing and leaves it unpressed, and it shows
    // the same disabled picture as button 26.
    P().EnableMenuItem(MainMenu(), cmd::kCopy, false);
    RefreshToolbarButtons();
    posted.clear();
    ClickButton(5);
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(IsToolbarButtonPressed(5));
    EXPECT_EQ(PictureOf(5), PictureOf(26));
}

TEST_F(ToolbarTest, TheStripMovesTheToolbarAcrossAndItsBoxCollapsesIt) {
    const platform::ScreenMetrics m = P().GetScreenMetrics();
    const platform::WindowRect d = P().DesktopRect();
    auto expectDocked = [&](bool left) {
        const platform::WindowRect main = P().GetWindowRect(Main());
        const platform::WindowRect bar = Bar();
        EXPECT_EQ(bar.Width(), kToolbarWidth);
        EXPECT_EQ(bar.Height(), kToolbarHeight);
        // Docked right, the toolbar starts frameWidth inside the main window's right edge; docked
        // left, its right edge lies frameWidth inside the window's left edge; either way it is
        // then clamped onto the desktop.
        const int x = left ? main.left + m.frameWidth - kToolbarWidth : main.right - m.frameWidth;
        EXPECT_EQ(bar.left, std::max(d.left, std::min(d.right - kToolbarWidth, x)));
        EXPECT_EQ(bar.top, std::max(d.top, std::min(d.bottom - kToolbarHeight,
                                                     main.top + m.captionHeight + m.menuHeight +
                                                         m.frameHeight)));
        EXPECT_EQ(IsToolbarLeft(), left);
        EXPECT_TRUE(IsToolbarShown());
    };
    expectDocked(false);
    // A click on the strip at (30, 4) switches the side each time.
    ClickAt(30, 4);
    expectDocked(true);
    ClickAt(30, 4);
    expectDocked(false);

    // Close to the screen's right edge the toolbar stays on the desktop.
    const platform::WindowRect main = P().GetWindowRect(Main());
    // The main window's right edge now lies 2 pixels from the desktop's right edge, so the docked
    // x of d.right - 2 - frameWidth is clamped to d.right - kToolbarWidth whenever the toolbar is
    // wider than 2 + frameWidth.
    P().SetWindowPos(Main(), d.right - main.Width() - 2, main.top, 0, 0, platform::PosNoSize);
    driver->PumpUntilIdle();
    EXPECT_EQ(Bar().left, d.right - kToolbarWidth);
    expectDocked(false);
    P().SetWindowPos(Main(), main.left, main.top, 0, 0, platform::PosNoSize);
    driver->PumpUntilIdle();

    // The small box collapses it into one button at the menu bar's right end.
    ClickAt(5, 4);
    EXPECT_TRUE(IsToolbarCollapsed());
    const platform::WindowRect now = P().GetWindowRect(Main());
    platform::WindowRect bar = Bar();
    EXPECT_EQ(bar.Width(), kToolbarButtonWidth);
    EXPECT_EQ(bar.Height(), kToolbarButtonHeight);
    // The menu bar starts below the caption and the frame; the collapsed button must be centred on
    // it to within 1.5 pixels and lie within two button widths of the inner right edge.
    const int menuTop = now.top + m.captionHeight + m.frameHeight;
    EXPECT_NEAR(bar.top + bar.Height() / 2.0, menuTop + m.menuHeight / 2.0, 1.5);
    EXPECT_LE(bar.right, now.right - m.frameWidth);
    EXPECT_GE(bar.left, now.right - m.frameWidth - 2 * kToolbarButtonWidth);

    // A press on it released outside keeps it collapsed; a click expands it.
    driver->MouseDown(ToolbarWindow(), 12, 11);
    driver->PumpUntilIdle();
    EXPECT_TRUE(IsToolbarButtonPressed(kToolbarCaptionButton));
    driver->MouseMove(ToolbarWindow(), 60, 40);
    driver->MouseUp(ToolbarWindow(), 60, 40);
    driver->PumpUntilIdle();
    EXPECT_TRUE(IsToolbarCollapsed());
    EXPECT_FALSE(IsToolbarButtonPressed(kToolbarCaptionButton));
    ClickAt(12, 11);
    EXPECT_FALSE(IsToolbarCollapsed());
    expectDocked(false);
}

TEST_F(ToolbarTest, AMinimisedWindowTakesItsToolbarAlongAndBringsItBack) {
    // The same holds for both states: minimising hides the toolbar, and restoring shows it again
    // in its earlier state.
    for (bool collapsed : {false, true}) {
        SCOPED_TRACE(collapsed);
        Remake(collapsed, false);
        ASSERT_TRUE(IsToolbarShown());
        P().ShowWindow(Main(), platform::ShowMinimized);
        driver->PumpUntilIdle();
        ASSERT_TRUE(P().IsIconic(Main()));
        EXPECT_FALSE(IsToolbarShown());
        P().ShowWindow(Main(), platform::ShowRestore);
        driver->PumpUntilIdle();
        EXPECT_TRUE(IsToolbarShown());
        EXPECT_EQ(IsToolbarCollapsed(), collapsed);
    }
}

TEST_F(ToolbarTest, DuringALongLoadOnlyTheBusyButtonShowsAndItCannotBeExpanded) {
    const std::string path = BigPicture();
    for (bool collapsedBefore : {false, true}) {
        SCOPED_TRACE(collapsedBefore);
        Remake(collapsedBefore, false);
        Fresh();
        int seen = 0;
        bool allBusy = true;
        platform::WindowRect duringFirst, duringLast;
        // Titles beginning with "big.bmp-" come only while the load runs; the first one also
        // clicks the busy button, which the load's own pumping delivers.
        driver->onTitle = [&](const std::string& title) {
            if (title.rfind("big.bmp-", 0) != 0)
                return;
            allBusy = allBusy && IsToolbarBusy();
            (seen == 0 ? duringFirst : duringLast) = Bar();
            if (seen++ == 0)
                driver->Click(ToolbarWindow(), 12, 11); // taken while the load pumps
        };
        ASSERT_TRUE(Open(path));
        driver->onTitle = nullptr;
        EXPECT_GT(seen, 1);
        EXPECT_TRUE(allBusy);
        for (const platform::WindowRect& r : {duringFirst, duringLast}) {
            EXPECT_EQ(r.Width(), kToolbarButtonWidth);
            EXPECT_EQ(r.Height(), kToolbarButtonHeight);
        }
        EXPECT_FALSE(IsToolbarBusy());
        // The click made during the load changed nothing: the collapsed state and the width are
        // what they were before the load.
        EXPECT_EQ(IsToolbarCollapsed(), collapsedBefore);
        EXPECT_EQ(Bar().Width(), collapsedBefore ? kToolbarButtonWidth : kToolbarWidth);
    }
}

TEST_F(ToolbarTest, ALegendNamesTheButtonThePointerRestsOn) {
    CatchCommands();
    EnableAllCommands();
    const platform::WindowRect bar = Bar();
    const platform::WindowRect desk = P().DesktopRect();
    struct Case {
        int button;
        const char* text;
    };
    for (const Case& c : {Case{5, "Copy"}, Case{4, "Cut"}}) {
        SCOPED_TRACE(c.text);
        int x, y;
        Centre(c.button, x, y);
        driver->PointAt(ToolbarWindow(), x, y);
        ASSERT_TRUE(LegendShows(c.text)) << "shown: " << LegendText();
        const platform::WindowRect legend = P().GetWindowRect(LegendWindow());
        int bx, by;
        ToolbarButtonOrigin(c.button, bx, by);
        const int buttonLeft = bar.left + bx;
        // For odd buttons the legend sits just right of the button; for even buttons it sits 8
        // pixels further out to the left. Each ASSERT first checks that the desktop has room, so
        // the legend is not pushed back onto the desktop.
        if (c.button % 2 == 1) {
            ASSERT_LT(buttonLeft + kToolbarButtonWidth + legend.Width(), desk.right);
            EXPECT_EQ(legend.left, buttonLeft + kToolbarButtonWidth);
        } else {
            ASSERT_GE(buttonLeft - legend.Width() - 8, desk.left);
            EXPECT_EQ(legend.left, buttonLeft - legend.Width() - 8);
        }
        // Centred on the button's height.
        EXPECT_NEAR(legend.top + legend.Height() / 2.0, bar.top + by + 11.5, 3);
    }
    // Away from the toolbar it goes.
    driver->PointAt(ToolbarWindow(), -200, -200);
    driver->PumpFor(500);
    EXPECT_FALSE(IsLegendShown());

    // None for a disabled button, nor with legends switched off.
    P().EnableMenuItem(MainMenu(), cmd::kCopy, false);
    RefreshToolbarButtons();
    int x, y;
    Centre(5, x, y);
    driver->PointAt(ToolbarWindow(), x, y);
    driver->PumpFor(1200);
    EXPECT_FALSE(IsLegendShown());
    Centre(0, x, y);
    SetOption(Opt::ShowToolBarLegend, 0);
    driver->PointAt(ToolbarWindow(), x, y);
    driver->PumpFor(1200);
    EXPECT_FALSE(IsLegendShown());
}

TEST_F(ToolbarTest, DamagedPlacementInTheSettingsFileStillGivesAToolbarOnTheDesktop) {
    struct Case {
        const char* caption;
        const char* right;
        bool collapsed;
        bool left;
    };
    const Case cases[] = {
        {"abc", "xyz", false, true}, {"7", "-3", true, false}, {"65536", "65536", false, true},
        {"", "", false, false},      {"1", "1junk", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " / " + c.right);
        // The saved file is read back line by line, and only the two placement keys get new
        // values; every other line is kept.
        SaveSettings();
        std::ifstream in(SettingsFilePath());
        std::stringstream out;
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("TBarCaption=", 0) == 0)
                line = std::string("TBarCaption=") + c.caption;
            else if (line.rfind("TBarRight=", 0) == 0)
                line = std::string("TBarRight=") + c.right;
            out << line << "\n";
        }
        in.close();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // LoadSettings reads it.
        std::ofstream(SettingsFilePath()) << out.str();
        LoadSettings();
        // Collapsed when TBarCaption is non-zero, left when TBarRight is 0; by the cases, "abc",
        // "xyz" and "65536" read as 0, "-3" and "1junk" read as non-zero, and an empty TBarRight
        // leaves the toolbar on the right.
        Remake(GetOption(Opt::TBarCaption) != 0, GetOption(Opt::TBarRight) == 0);
        EXPECT_EQ(IsToolbarCollapsed(), c.collapsed);
        EXPECT_EQ(IsToolbarLeft(), c.left);
        const platform::WindowRect bar = Bar();
        const platform::WindowRect d = P().DesktopRect();
        EXPECT_TRUE(IsToolbarShown());
        EXPECT_GE(bar.left, d.left);
        EXPECT_LE(bar.right, d.right);
        EXPECT_GE(bar.top, d.top);
        EXPECT_LE(bar.bottom, d.bottom);
    }
    // The defaults are saved back so that later tests do not load a damaged placement.
    SetDefaultSettings(true);
    SaveSettings();
}

} // namespace

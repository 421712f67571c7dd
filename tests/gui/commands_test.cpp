// The command table in the real window: the menu bar's items, what is
// available with and without a picture, and the commands of the Options
// menu and the program's own requests that run here.
#include "viewer_fixture.h"

#include "platform/qt/qt_template_dialogs.h"

#include <filesystem>

namespace {

using viewertest::ViewerTest;

// Commands that stay disabled until a picture is open and become enabled once one is. The
// availability test checks this list both ways, so an id added here must follow both rules.
constexpr int kNeedPicture[] = {153, 186, 115, 169, 165, 172, 173, 154, 156, 160,
                                161, 163, 164, 176, 177, 178, 183, 184, 181, 182,
                                179, 180, 141, 174, 170, 171, 175, 144};

// Each command id must be found in the main window's menus with exactly this text, including the
// ampersand mnemonic and the tab-separated shortcut, so rewording a menu item breaks this test.
TEST_F(ViewerTest, MenuBarHoldsEveryCommandWithItsText) {
    const std::pair<int, const char*> items[] = {
        {151, "&New..."}, {152, "&Open...\tCtrl+O"}, {195, "R&eopen"}, {190, "&Multiple open..."},
        {153, "&Save"}, {154, "Save &as..."}, {155, "&Delete..."}, {156, "&Print\tCtrl+P"},
        {157, "P&rinter setup..."}, {158, "E&xit\tCtrl+Q"},
        {159, "&Undo\tAlt+BkSp, Ctrl+Z"}, {160, "Cu&t\tShift+Del"}, {161, "&Copy\tCtrl+Ins"},
        {162, "&Paste\tShift+Ins, Ctrl+V"}, {163, "&Delete\tCtrl+Del"}, {148, "&Desktop"},
        {145, "&Window"}, {146, "&Client Area"}, {164, "Re&size...\tCtrl+R"},
        {165, "Red&imension..."}, {166, "Cr&op!"}, {167, "Undef&ine!"}, {168, "Appl&y!"},
        {169, "&Add Text..."}, {170, "Flip &Horizontal!"}, {171, "Flip &Vertical!"},
        {172, "Rotate &Left!"}, {173, "Rotate &Right!"},
        {174, "&Gamma Correction..."}, {181, "Color &Balance..."},
        {182, "Contrast &Enhance..."}, {179, "&HSV Adjust..."}, {180, "&YCbCr Adjust..."},
        {175, "Interactive &RGB..."}, {177, "&Exp Enhance..."}, {176, "&Log Enhance..."},
        {178, "S&ineH Enhance..."}, {183, "Gray&Scale!"}, {184, "&Negative!"},
        {185, "&Palette entry..."}, {141, "Color &Depth..."}, {186, "Image &filters..."},
        {144, "&Full screen!\tCtrl+F, F11"}, {206, "Save &GIFs interlaced"},
        {200, "&Macro retouch...\tCtrl+M"}, {194, "&Interface..."},
        {115, "Bac&kground color..."}, {149, "&Quantizing..."}, {116, "&Jpeg I/O..."},
        {117, "&Slideshow..."}, {118, "&Printer..."}, {119, "&Contact Sheet..."},
        {120, "&Memory..."}, {124, "&Load all!"}, {125, "Sa&ve all!"}, {126, "&Default!"},
        {127, "&Contents"}, {129, "&Diagnosis"}, {130, "Device &Caps"},
    };
    for (const auto& [command, text] : items) {
        platform::qt::MenuItemState item = driver->MenuItem(Main(), command);
        EXPECT_TRUE(item.found) << command;
        // Qt shows the key after a tab as the item's shortcut column.
        EXPECT_EQ(item.text, text) << command;
    }
    // 128 has no entry in the table. Only its presence is checked here; the About test below opens
    // it.
    EXPECT_TRUE(driver->MenuItem(Main(), 128).found);
    // The titles are compared in order, so adding or moving a top-level menu changes this list.
    EXPECT_EQ(driver->MenuBarTitles(Main()),
              (std::vector<std::string>{"&File", "&Edit", "&Retouch", "&Options", "&Help"}));
}

TEST_F(ViewerTest, AvailabilityFollowsThePictureItsFileAndItsKind) {
    // Pending events run before the first check, so any menu update the window makes when idle has
    // already happened.
    driver->PumpUntilIdle();
    for (int c : kNeedPicture)
        EXPECT_FALSE(driver->MenuItem(Main(), c).enabled) << c;
    // These need more than a picture: a file, a palette, something to undo or a selection area.
    // They are checked again after a picture is opened below.
    for (int c : {155, 185, 159, 166, 167, 168})
        EXPECT_FALSE(driver->MenuItem(Main(), c).enabled) << c;
    // These are available with no picture: new, open, exit, the three settings commands, contents,
    // and items 145 and 146.
    for (int c : {151, 152, 158, 124, 125, 126, 127, 145, 146})
        EXPECT_TRUE(driver->MenuItem(Main(), c).enabled) << c;

    // A palette picture loaded from a file enables the file-bound commands as well as those in
    // kNeedPicture.
    Open(PalettePicture("palette.bmp"));
    for (int c : kNeedPicture)
        EXPECT_TRUE(driver->MenuItem(Main(), c).enabled) << c;
    EXPECT_TRUE(driver->MenuItem(Main(), 155).enabled);
    EXPECT_TRUE(driver->MenuItem(Main(), 195).enabled);
    EXPECT_TRUE(driver->MenuItem(Main(), 185).enabled);
    EXPECT_FALSE(driver->MenuItem(Main(), 159).enabled); // nothing to undo yet
    EXPECT_FALSE(driver->MenuItem(Main(), 166).enabled); // no selection area

    std::string colour = dir.File("colour.bmp");
    // A 24-bit picture has no palette, so the palette entry item must turn off. The colour itself
    // does not matter.
    guitest::WriteBmp(colour, 4, 4, 24, {}, [](int, int) { return MakeColor(1, 2, 3); });
    Open(colour);
    EXPECT_FALSE(driver->MenuItem(Main(), 185).enabled); // palette entries need a palette
    // A picture without a file (as after a paste) cannot be deleted.
    SetCurrentFilePath("UNTITLED");
    // Changing the path alone does not touch the menu. Sending a command makes the window refresh
    // its menu state from the new path.
    Command(199);
    EXPECT_FALSE(driver->MenuItem(Main(), 155).enabled);
    // Save stays available without a file, unlike Delete.
    EXPECT_TRUE(driver->MenuItem(Main(), 153).enabled);
}

TEST_F(ViewerTest, InterlacedGifItemTogglesItsSettingAndCheckMark) {
    // The option is set directly rather than through the menu, so its check mark shows only after
    // the window refreshes its menu.
    SetOption(Opt::SaveGifInterlaced, 1);
    driver->PumpUntilIdle();
    Command(199); // any message refreshes the menu
    EXPECT_TRUE(driver->MenuItem(Main(), 206).checked);
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), 206));
    driver->PumpUntilIdle();
    // Each choice flips the setting, here from 1 to 0 and below back to 1, and the check mark
    // follows it.
    EXPECT_EQ(GetOption(Opt::SaveGifInterlaced), 0);
    EXPECT_FALSE(driver->MenuItem(Main(), 206).checked);
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), 206));
    driver->PumpUntilIdle();
    EXPECT_EQ(GetOption(Opt::SaveGifInterlaced), 1);
    EXPECT_TRUE(driver->MenuItem(Main(), 206).checked);
}

TEST_F(ViewerTest, SettingsCommandsSaveLoadAndReset) {
    // The current quality is kept so the last line can restore it for other tests.
    const int quality = GetOption(Opt::JpegQuality);
    SetOption(Opt::JpegQuality, 42);
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), 125)); // Save all
    driver->PumpUntilIdle();
    std::vector<std::uint8_t> file = testutil::ReadFile(SettingsFilePath());
    // The settings file is read as text and must contain a key=value line for the saved quality.
    EXPECT_NE(std::string(file.begin(), file.end()).find("JpegQuality=42"), std::string::npos);

    // A value other than 42, so the load below proves the file was read back.
    SetOption(Opt::JpegQuality, 10);
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), 124)); // Load all
    driver->PumpUntilIdle();
    EXPECT_EQ(GetOption(Opt::JpegQuality), 42);

    ASSERT_TRUE(driver->ChooseMenuItem(Main(), 126)); // Default: memory only
    driver->PumpUntilIdle();
    EXPECT_EQ(GetOption(Opt::JpegQuality), OptionDefault(Opt::JpegQuality));
    // Default must not write the settings file: its bytes still equal those saved above.
    EXPECT_EQ(testutil::ReadFile(SettingsFilePath()), file);
    SetOption(Opt::JpegQuality, quality);
}

TEST_F(ViewerTest, BackgroundPickTakesTheColourOrTheIndexUnderTheClick) {
    std::string colour = dir.File("pick.bmp");
    guitest::WriteBmp(colour, 40, 30, 24, {},
                      [](int x, int y) { return MakeColor(x * 5, y * 7, 99); });
    Open(colour);
    CurrentImage().SetBackgroundColor(MakeColor(0, 0, 0));
    // Command 207 arms a pick. The click at (12, 9) falls on the pixel made as (12*5, 9*7, 99),
    // which is (60, 63, 99).
    Command(207);
    driver->Click(Main(), 12, 9);
    driver->PumpUntilIdle();
    EXPECT_EQ(CurrentImage().GetBackgroundColor(), MakeColor(60, 63, 99));
    // Only the first click picks.
    driver->Click(Main(), 1, 1);
    driver->PumpUntilIdle();
    EXPECT_EQ(CurrentImage().GetBackgroundColor(), MakeColor(60, 63, 99));

    Open(PalettePicture("pal.bmp"));
    // Starting from index 0 means the expected 3 can only come from the click.
    CurrentImage().SetBackgroundIndex(0);
    Command(207);
    driver->Click(Main(), 2, 1);
    driver->PumpUntilIdle();
    EXPECT_EQ(CurrentImage().GetBackgroundIndex(), 3); // (2 + 1) % 4: an index, not a colour
}

TEST_F(ViewerTest, AboutNamesTheProgramAndCreditsTheJpegGroup) {
    bool closed = false;
    std::string all;
    // The script runs while the dialog is open. It gathers the four texts 101 to 104 into one
    // string, presses item 1 and records whether that press closed the dialog.
    platform::qt::ScriptDialog([&](platform::qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), "About Ornim");
        for (int c = 101; c <= 104; ++c)
            all += d.Text(c) + "\n";
        d.Click(1);
        closed = !d.IsOpen();
    });
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), 128));
    driver->PumpUntilIdle();
    EXPECT_TRUE(closed);
    EXPECT_NE(all.find("Ornim"), std::string::npos);
    EXPECT_NE(all.find("This software is based in part in the work of the Independent Jpeg "
                       "Group."),
              std::string::npos);
    // The menu command must open no other dialog that lacks a script.
    EXPECT_EQ(platform::qt::UnscriptedDialogs(), 0);
}

// No menu item lists Ctrl+X as its shortcut, since Cut is Shift+Del. The key must leave the
// picture and the window title unchanged and show no message box.
TEST_F(ViewerTest, CtrlXDoesNothing) {
    Open(PalettePicture("x.bmp"));
    std::string before = driver->Title(Main());
    driver->PressKey(Main(), 'X', platform::ModControl);
    driver->PumpUntilIdle();
    EXPECT_TRUE(CurrentImage().HasImage());
    EXPECT_EQ(driver->Title(Main()), before);
    EXPECT_TRUE(driver->Boxes().empty());
}

} // namespace

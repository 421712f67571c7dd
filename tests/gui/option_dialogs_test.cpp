// Options > Interface..., Memory... and Device Caps: what each dialog
// shows, what OK stores (through the setters and their effects), what
// Cancel leaves, and the checks of the temporary folder with their
// messages.
#include "option_dialog_fixture.h"

#include "app/options/device_caps_dialog.h"
#include "app/options/memory_dialog.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

using guitest::OptionDialogTest;
using platform::qt::DialogView;

// Gives the option-dialog tests an open picture, for the checks whose effects (undo, scroll bars,
// window position) only show when an image is loaded.
class OptionDialogsTest : public OptionDialogTest {
protected:
    bool OpenPicture() {
        const std::string path = dir.File("p.bmp");
        // Each pixel's colour comes from its position, with blue fixed at 90; for example, pixel
        // (10, 5) gets red 20 and green 15.
        guitest::WriteBmp(path, 120, 80, 24, {}, [](int x, int y) {
            return MakeColor(x * 2, y * 3, 90);
        });
        // Callers assert on this result, so no later step runs without the picture.
        return Open(path);
    }
};

// ---- Interface Options ------------------------------------------------------

struct Box {
    // Control id of the check box that shows `option`.
    int control;
    Opt option;
};
// The tests loop over this table both to set the options and to click the boxes, so a box left out
// of it goes untested.
constexpr Box kBoxes[] = {
    {150, Opt::EnableUndo},        {191, Opt::AutoQuantize},     {187, Opt::AutoResize},
    {188, Opt::ShowSBars},         {189, Opt::ThickAreaFrame},   {193, Opt::AnimateAreaFrame},
    {198, Opt::ShowToolBarLegend}, {122, Opt::WarnAllSaves},     {123, Opt::PopupIcon},
    {204, Opt::ShowThumbsIcon},    {208, Opt::FullOnTop},
};

TEST_F(OptionDialogsTest, InterfaceShowsTheOptionsAndCancelPutsBackWhatItChanged) {
    ASSERT_TRUE(OpenPicture());
    // Every box the other way from its default, and radios off the defaults.
    for (const Box& b : kBoxes)
        SetOption(b.option, OptionDefault(b.option) ? 0 : 1);
    // Each radio option is stored as the control id of the radio that shows it; the same four ids
    // are expected checked in the dialog.
    SetOption(Opt::DropTo, 113);
    SetOption(Opt::ResizeOnLoad, 103);
    SetOption(Opt::CopyClipbdFmt, 139);
    SetOption(Opt::PosMode, 106);
    // The window is placed and events pumped before `before` is read, so later comparisons measure
    // only what the dialog moves.
    PlaceWindow();
    driver->PumpUntilIdle();
    const platform::WindowRect before = driver->WindowGeometry(Main());
    const platform::ScreenMetrics m = platform::Current().GetScreenMetrics();
    // The script runs while the dialog is open, so GetOption and the window geometry read inside
    // it see what the radios changed before OK or Cancel.
    Run(cmd::kInterfaceOptions, [&](DialogView& d) {
        EXPECT_EQ(d.Caption(), "Interface Options");
        // Each box was set opposite to its default above, so it must show checked exactly when its
        // default is 0.
        for (const Box& b : kBoxes)
            EXPECT_EQ(d.Checked(b.control), OptionDefault(b.option) == 0) << b.control;
        for (int radio : {113, 103, 139, 106})
            EXPECT_TRUE(d.Checked(radio)) << radio;
        // The other radio ids, none of which may be checked.
        for (int radio : {111, 112, 114, 101, 102, 104, 140, 105, 110})
            EXPECT_FALSE(d.Checked(radio)) << radio;
        // These clicks bring every box back to its default in the dialog only; the checks after
        // Cancel show that none of them reached the options.
        for (const Box& b : kBoxes)
            d.Click(b.control);
        // A radio button takes effect at once; "Center" moves the window.
        d.Click(112);
        d.Click(104);
        d.Click(140);
        d.Click(110);
        EXPECT_EQ(GetOption(Opt::DropTo), 112);
        EXPECT_EQ(GetOption(Opt::ResizeOnLoad), 104);
        EXPECT_EQ(GetOption(Opt::CopyClipbdFmt), 140);
        EXPECT_EQ(GetOption(Opt::PosMode), 110);
        const platform::WindowRect centred = driver->WindowGeometry(Main());
        EXPECT_NE(centred.left, before.left);
        // The expected left edge centres the window in the work area; with workLeft 0, workWidth
        // 1920 and an 800-wide window, it is 560.
        EXPECT_EQ(centred.left, m.workLeft + (m.workWidth - centred.Width()) / 2);
        // Cancel must also undo the radios that had already taken effect, window position
        // included.
        d.Click(2);
    });
    for (const Box& b : kBoxes)
        EXPECT_EQ(GetOption(b.option), OptionDefault(b.option) ? 0 : 1) << OptionKey(b.option);
    EXPECT_EQ(GetOption(Opt::DropTo), 113);
    EXPECT_EQ(GetOption(Opt::ResizeOnLoad), 103);
    EXPECT_EQ(GetOption(Opt::CopyClipbdFmt), 139);
    EXPECT_EQ(GetOption(Opt::PosMode), 106);
    // Back in its corner.
    const platform::WindowRect after = driver->WindowGeometry(Main());
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
}

TEST_F(OptionDialogsTest, InterfaceOkStoresEveryBoxWithItsEffects) {
    ASSERT_TRUE(OpenPicture());
    // AutoQuantize starts off and is skipped in the loop, so the single click on 191 is the change
    // that sets off the quantizing question.
    SetOption(Opt::AutoQuantize, 0);
    SetOption(Opt::NeedQuantizeRead, 1); // not what a true-colour display wants
    ASSERT_TRUE(CurrentImage().undoEnabled);
    Run(cmd::kInterfaceOptions, [&](DialogView& d) {
        for (const Box& b : kBoxes)
            if (b.option != Opt::AutoQuantize)
                d.Click(b.control);
        d.Click(191);
        // A DropTo radio, read back through GetOption after OK.
        d.Click(114);
        // The question of the quantizing check comes after the dialog closed.
        driver->ExpectBox("The current set of quantizing options is not adequate for this "
                          "graphics mode. Would you like it to be automatically changed ?",
                          platform::AnswerYes);
        // The Yes answer registered above is used once OK has closed the dialog and the script has
        // returned.
        d.Click(1);
    });
    EXPECT_EQ(GetOption(Opt::AutoQuantize), 1);
    // Answering Yes reset the flag that had been set to 1.
    EXPECT_EQ(GetOption(Opt::NeedQuantizeRead), 0);
    for (const Box& b : kBoxes) {
        if (b.option != Opt::AutoQuantize) {
            EXPECT_EQ(GetOption(b.option), OptionDefault(b.option) ? 0 : 1) << OptionKey(b.option);
        }
    }
    EXPECT_EQ(GetOption(Opt::DropTo), 114);
    // Undo is off for the picture shown, and so are its scroll bars.
    EXPECT_FALSE(CurrentImage().undoEnabled);
    // ShowSBars is flipped from its default by the loop, and the horizontal bar of the open
    // picture is expected hidden.
    EXPECT_FALSE(driver->ScrollBar(Main(), platform::BarHorizontal).shown);

    // Unchanged boxes are not applied again: no second question.
    SetOption(Opt::NeedQuantizeRead, 1);
    // Both values are already stored, so this OK changes nothing; the quantizing check must not
    // run again, which leaves NeedQuantizeRead at 1 with no box to answer.
    Run(cmd::kInterfaceOptions, [](DialogView& d) {
        EXPECT_TRUE(d.Checked(191));
        EXPECT_TRUE(d.Checked(114));
        d.Click(1);
    });
    EXPECT_EQ(GetOption(Opt::NeedQuantizeRead), 1);
}

// ---- Memory Options -------------------------------------------------------------

TEST_F(OptionDialogsTest, MemoryShowsStoresAndNormalisesTheFolder) {
    // The parent path of an empty file name is the test directory itself, with no trailing
    // separator.
    const std::string folder = std::filesystem::path(dir.File("")).parent_path().string();
    // Starts from a known folder, which the dialog must show with a trailing separator.
    NormalizeTempPath("/tmp");
    SetOption(Opt::UseTmpFiles, 1);
    Run(cmd::kMemoryOptions, [&](DialogView& d) {
        EXPECT_EQ(d.Caption(), "Memory Options");
        EXPECT_EQ(d.Text(103), "/tmp/");
        EXPECT_TRUE(d.Checked(102));
        EXPECT_FALSE(d.Checked(101));
        EXPECT_TRUE(d.Enabled(103));
        d.Click(101);
        EXPECT_TRUE(d.Enabled(103));
        // The extra separators are typed and then cancelled, so the stored "/tmp/" must stay as it
        // was.
        d.Type(103, folder + "///");
        d.Click(2);
    });
    EXPECT_EQ(GetTextOption(TextOpt::TmpPath), "/tmp/");
    EXPECT_EQ(GetOption(Opt::UseTmpFiles), 1);

    Run(cmd::kMemoryOptions, [&](DialogView& d) {
        d.Click(101);
        // The second run selects 101 and OK stores UseTmpFiles as 0.
        d.Type(103, folder); // no trailing separator: stored with one
        d.Click(1);
    });
    EXPECT_EQ(GetTextOption(TextOpt::TmpPath), folder + "/");
    EXPECT_EQ(GetOption(Opt::UseTmpFiles), 0);
}

TEST_F(OptionDialogsTest, MemoryRefusesAFolderThatCannotTakeFiles) {
    const std::string file = dir.File("plain.txt");
    testutil::WriteFile(file, {'x'});
    struct Case {
        std::string typed;
        std::string message;
    };
    // Each message shows the typed path with one separator added; "/proc", for example, is
    // reported as "/proc/".
    const Case cases[] = {
        {dir.File("missing"), "Directory not found: " + dir.File("missing") + "/ !"},
        {file, "Not a directory: " + file + "/ !"},
        {file + "/below", "Not a directory: " + file + "/below/ !"},
        // No one may make files here, whatever the permissions say.
        {"/proc", "Cannot write to directory: /proc/ !"},
    };
    NormalizeTempPath("/tmp");
    SetOption(Opt::UseTmpFiles, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Run(cmd::kMemoryOptions, [&](DialogView& d) {
            d.Click(102);
            d.Type(103, c.typed);
            // The box is registered before OK, because the folder check on OK raises it.
            driver->ExpectBox(c.message);
            d.Click(1);
            // The dialog stays, with the focus on the folder.
            EXPECT_TRUE(d.IsOpen());
            EXPECT_EQ(d.FocusedControl(), 103);
            d.Click(2);
        });
        // After Cancel, neither the folder nor the radio may have been stored.
        EXPECT_EQ(GetTextOption(TextOpt::TmpPath), "/tmp/");
        EXPECT_EQ(GetOption(Opt::UseTmpFiles), 0);
    }
    // A folder that takes files passes, and keeps no file of the check.
    const std::string empty = std::filesystem::path(dir.File("empty")).string();
    std::filesystem::create_directory(empty);
    // CheckTempFolder is called directly; the emptiness check then shows that any file it wrote
    // for the test was removed.
    EXPECT_EQ(CheckTempFolder(empty + "/"), TempFolderFault::None);
    EXPECT_TRUE(std::filesystem::is_empty(empty));
}

// ---- Device Caps ------------------------------------------------------------------

TEST_F(OptionDialogsTest, DeviceCapsShowsTheScreen) {
    const platform::ScreenMetrics m = platform::Current().GetScreenMetrics();
    Run(cmd::kDeviceCaps, [&](DialogView& d) {
        EXPECT_EQ(d.Caption(), "Device Caps");
        EXPECT_EQ(d.Text(102), std::to_string(m.width));
        EXPECT_EQ(d.Text(103), std::to_string(m.height));
        // The screen's own depth (the program rounds 32 down to 24).
        EXPECT_EQ(std::stoi(d.Text(104)) >= 16, m.bitsPerPixel == 24) << d.Text(104);
        EXPECT_EQ(d.Text(105), "1");
        EXPECT_EQ(d.Text(107), m.hasPalette ? "YES" : "NO");
        EXPECT_EQ(d.Text(111), "REGNS");
        EXPECT_EQ(d.Text(112), "YES");
        EXPECT_EQ(d.Text(113), "YES");
        // Every line from 101 to 113 must hold some text, including the ids not checked one by
        // one.
        for (int line = 101; line <= 113; ++line)
            EXPECT_FALSE(d.Text(line).empty()) << line;
        d.Click(1);
    });
}

// Calls the text builder on a filled DeviceCaps, without a dialog, so both kinds of device are
// covered whatever the test screen is.
TEST(DeviceCapsText, PaletteLinesOnlyForAPaletteDevice) {
    platform::DeviceCaps caps;
    caps.width = 640;
    caps.height = 480;
    caps.bitsPerPixel = 4;
    caps.planes = 1;
    caps.colors = 16;
    caps.paletteSize = 16; // not shown: no palette device
    const DeviceCapsLines sixteen = DeviceCapsText(caps);
    EXPECT_EQ(sixteen.line[0], "n/a");
    EXPECT_EQ(sixteen.line[1], "640");
    EXPECT_EQ(sixteen.line[5], "16");
    EXPECT_EQ(sixteen.line[6], "NO");
    // When paletteDevice is false, the three palette lines show "---" even though paletteSize is
    // 16.
    for (int i : {7, 8, 9})
        EXPECT_EQ(sixteen.line[i], "---") << i;
    EXPECT_EQ(sixteen.line[10], "NO CLIP");
    EXPECT_EQ(sixteen.line[11], "NO");

    caps.paletteDevice = true;
    caps.paletteSize = 256;
    caps.colorResolution = 18;
    caps.clip = platform::DeviceCaps::Clip::Rectangles;
    const DeviceCapsLines palette = DeviceCapsText(caps);
    EXPECT_EQ(palette.line[6], "YES");
    EXPECT_EQ(palette.line[7], "256");
    EXPECT_EQ(palette.line[8], "n/a");
    EXPECT_EQ(palette.line[9], "18");
    EXPECT_EQ(palette.line[10], "RECTS");
}

} // namespace

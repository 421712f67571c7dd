// The colour pickers driven as a user would: Palette entry (pick a cell,
// then edit it live; Cancel puts it back, OK keeps it), masking while a
// cell is chosen, the dropper, Background color on true-colour and
// palette pictures, and the contact sheet options choosing through the
// 24-bit dialog.
#include "viewer_fixture.h"

#include "app/window/commands.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"

#include <array>
#include <string>
#include <vector>

namespace {

using namespace platform;
using viewertest::ViewerTest;

enum : int {
    kRedBar = 101, kGreenBar = 102, kBlueBar = 103, kRedText = 104, kSwatch = 120,
    kIndexText = 101, kColorText = 102, kMask = 103, kBlack = 104, kWhite = 105, kDropper = 106,
    kGrid = 120,
};
constexpr char kPaletteCaption[] = "Select Color Palette Entry";
constexpr char kColorCaption[] = "Select 24-bit Color";

std::array<RgbQuad, 4> Table() {
    std::array<RgbQuad, 4> t;
    CurrentImage().CopyColorTableTo(t.data());
    return t;
}

bool Same(const RgbQuad& a, const RgbQuad& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The middle of cell `i` of the grid.
std::pair<int, int> Cell(qt::DialogView& d, int i) {
    const WindowRect r = d.ItemRect(kGrid);
    const int w = r.Width(), h = r.Height();
    return {2 + (i % 16) * w / 16 + (w / 16 - 4) / 2, 2 + (i / 16) * h / 16 + (h / 16 - 4) / 2};
}

void ClickCell(qt::DialogView& d, int i) {
    const auto at = Cell(d, i);
    d.Drag(kGrid, {at});
}

class ColorPickersTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        qt::ResetDialogRecord();
        SetOption(Opt::C8Mask, 0);
        SetOption(Opt::C8Black, 1);
    }
    void TearDown() override {
        EXPECT_EQ(qt::PendingDialogScripts(), 0u) << "a dialog never came";
        EXPECT_EQ(qt::UnscriptedDialogs(), 0) << "a dialog no script closed";
        ViewerTest::TearDown();
    }
    // The 4-colour 16 x 8 picture (pixel index (x + y) % 4), shown.
    void ShowPalette() {
        ASSERT_TRUE(Open(PalettePicture("p.bmp")));
        SetImageChanged(false);
    }
};

// The palette dialog starts at the background index, shows the chosen
// entry's number and colour, ignores clicks on cells past the table, and
// OK leads to the 24-bit dialog on that entry: every slider move shows at
// once on screen, and Cancel puts the entry back exactly.
TEST_F(ColorPickersTest, PaletteEntryEditsLiveAndCancelRestores) {
    ShowPalette();
    const auto before = Table();
    CurrentImage().SetBackgroundIndex(2);
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), kPaletteCaption);
        EXPECT_EQ(d.Text(kIndexText), "2");
        EXPECT_EQ(d.Text(kColorText), "(0,0,255)");
        EXPECT_TRUE(d.Enabled(kDropper));
        ClickCell(d, 1);
        EXPECT_EQ(d.Text(kIndexText), "1");
        EXPECT_EQ(d.Text(kColorText), "(0,255,0)");
        ClickCell(d, 5);  // past the 4 entries
        ClickCell(d, 17); // the second row
        EXPECT_EQ(d.Text(kIndexText), "1");
        // The cells show their colours; the chosen one is framed.
        const auto [x, y] = Cell(d, 2);
        EXPECT_EQ(d.Pixel(kGrid, x, y), MakeColor(0, 0, 255));
        d.Click(1);
    });
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), kColorCaption);
        EXPECT_EQ(d.ScrollPos(kRedBar), 0);
        EXPECT_EQ(d.ScrollPos(kGreenBar), 255);
        EXPECT_EQ(d.ScrollPos(kBlueBar), 0);
        d.Scroll(kRedBar, ScrollThumbTrack, 200);
        d.Scroll(kBlueBar, ScrollPageDown);
        EXPECT_EQ(d.Text(kRedText), "200");
        EXPECT_EQ(d.Pixel(kSwatch, 5, 5), MakeColor(200, 255, 8));
        EXPECT_TRUE(Same(Table()[1], RgbQuad{8, 255, 200, 0}));
        // Pixel (1, 0) has index 1: the window shows the new colour.
        EXPECT_EQ(driver->Pixel(Main(), 1, 0), MakeColor(200, 255, 8));
        d.Click(2);
    });
    Command(cmd::kPaletteEntry);
    const auto after = Table();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Same(after[i], before[i])) << i;
    EXPECT_EQ(driver->Pixel(Main(), 1, 0), MakeColor(0, 255, 0));
    EXPECT_FALSE(IsImageChanged());
    EXPECT_EQ(CurrentImage().GetBackgroundIndex(), 2);
}

// OK keeps the edited entry and marks the picture changed; a background
// index past the table starts the palette dialog at entry 0; a double
// click on a cell chooses it and ends the dialog.
TEST_F(ColorPickersTest, PaletteEntryOkKeepsTheColour) {
    ShowPalette();
    CurrentImage().SetBackgroundIndex(40);
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_EQ(d.Text(kIndexText), "0");
        const auto [x, y] = Cell(d, 3);
        d.DoubleClickAt(kGrid, x, y);
    });
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_EQ(d.ScrollPos(kRedBar), 255);
        d.Scroll(kGreenBar, ScrollTop);
        d.Click(1);
    });
    Command(cmd::kPaletteEntry);
    EXPECT_TRUE(Same(Table()[3], RgbQuad{255, 0, 255, 0}));
    EXPECT_TRUE(IsImageChanged());
    EXPECT_EQ(driver->Pixel(Main(), 3, 0), MakeColor(255, 0, 255));
}

// With masking on, the picture shows only the chosen entry's pixels in
// their colour, the rest black or white as chosen; closing brings every
// colour back. The settings keep the choice.
TEST_F(ColorPickersTest, MaskingShowsWhereTheEntryIsUsed) {
    ShowPalette();
    const auto before = Table();
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_FALSE(d.Checked(kMask));
        EXPECT_TRUE(d.Checked(kBlack));
        d.Click(kMask);
        ClickCell(d, 2);
        // Pixel (2, 0) has index 2, (0, 0) index 0.
        EXPECT_EQ(driver->Pixel(Main(), 2, 0), MakeColor(0, 0, 255));
        EXPECT_EQ(driver->Pixel(Main(), 0, 0), MakeColor(0, 0, 0));
        d.Click(kWhite);
        EXPECT_EQ(driver->Pixel(Main(), 0, 0), MakeColor(255, 255, 255));
        EXPECT_EQ(driver->Pixel(Main(), 2, 0), MakeColor(0, 0, 255));
        // The grid keeps the real colours.
        const auto [x, y] = Cell(d, 0);
        EXPECT_EQ(d.Pixel(kGrid, x, y), MakeColor(255, 0, 0));
        d.Click(2);
    });
    Command(cmd::kPaletteEntry);
    const auto after = Table();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Same(after[i], before[i])) << i;
    EXPECT_EQ(driver->Pixel(Main(), 0, 0), MakeColor(255, 0, 0));
    EXPECT_EQ(GetOption(Opt::C8Mask), 1);
    EXPECT_EQ(GetOption(Opt::C8Black), 0);
}

// The dropper closes the dialog and arms the background pick.
TEST_F(ColorPickersTest, DropperStartsTheBackgroundPick) {
    ShowPalette();
    qt::ScriptDialog([&](qt::DialogView& d) { d.Click(kDropper); });
    Command(cmd::kPaletteEntry);
    EXPECT_TRUE(PickingBackground());
    // The window the dialog leaves may first need a click to be active
    // again; only the first click that reaches the picture picks.
    if (!driver->Visible(Main()))
        FAIL();
    driver->Click(Main(), 3, 0);
    driver->PumpUntilIdle();
    driver->Click(Main(), 3, 0);
    driver->PumpUntilIdle();
    EXPECT_FALSE(PickingBackground());
    EXPECT_EQ(CurrentImage().GetBackgroundIndex(), 3);
}

// Palette entry on a true-colour picture does nothing.
TEST_F(ColorPickersTest, PaletteEntryIgnoresTrueColour) {
    std::string path = dir.File("t.bmp");
    guitest::WriteBmp(path, 8, 8, 24, {}, [](int x, int y) { return MakeColor(x, y, 0); });
    ASSERT_TRUE(Open(path));
    Command(cmd::kPaletteEntry);
    EXPECT_TRUE(qt::DialogsShown().empty());
}

// Background color: the 24-bit dialog on a true-colour picture's colour
// (kept on OK, also as the setting; Cancel changes nothing), the palette
// dialog on a palette picture's index, on a two-colour table too.
TEST_F(ColorPickersTest, BackgroundColourAndIndex) {
    std::string path = dir.File("t.bmp");
    guitest::WriteBmp(path, 8, 8, 24, {}, [](int x, int y) { return MakeColor(x, y, 0); });
    ASSERT_TRUE(Open(path));
    CurrentImage().SetBackgroundColor(MakeColor(10, 20, 30));
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), kColorCaption);
        EXPECT_EQ(d.ScrollPos(kRedBar), 10);
        EXPECT_EQ(d.ScrollPos(kGreenBar), 20);
        EXPECT_EQ(d.ScrollPos(kBlueBar), 30);
        d.Scroll(kRedBar, ScrollBottom);
        d.Click(2);
    });
    Command(cmd::kBackgroundColor);
    EXPECT_EQ(CurrentImage().GetBackgroundColor(), MakeColor(10, 20, 30));
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Scroll(kRedBar, ScrollBottom);
        d.Scroll(kBlueBar, ScrollLineUp);
        d.Click(1);
    });
    Command(cmd::kBackgroundColor);
    EXPECT_EQ(CurrentImage().GetBackgroundColor(), MakeColor(255, 20, 29));
    EXPECT_EQ(GetBackgroundColorSetting(), MakeColor(255, 20, 29));

    std::string two = dir.File("two.bmp");
    guitest::WriteBmp(two, 8, 8, 1, {MakeColor(0, 0, 0), MakeColor(255, 255, 255)},
                      [](int x, int) { return std::uint32_t(x & 1); });
    ASSERT_TRUE(Open(two));
    ASSERT_EQ(CurrentImage().GetNumColors(), 2);
    CurrentImage().SetBackgroundIndex(0);
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), kPaletteCaption);
        ClickCell(d, 2); // no such entry
        EXPECT_EQ(d.Text(kIndexText), "0");
        ClickCell(d, 1);
        d.Click(1);
    });
    Command(cmd::kBackgroundColor);
    EXPECT_EQ(CurrentImage().GetBackgroundIndex(), 1);
    EXPECT_FALSE(IsImageChanged());
}

// The contact sheet options choose their colours with the 24-bit dialog,
// and keep them only when the options dialog ends with OK.
TEST_F(ColorPickersTest, ContactSheetOptionsUseTheColourDialog) {
    const ColorRef sheet = GetContactBackgroundSetting();
    for (int answer : {2, 1}) {
        qt::ScriptDialog([&](qt::DialogView& d) {
            EXPECT_EQ(d.Caption(), "Contact Sheet Options");
            qt::ScriptDialog([&](qt::DialogView& c) {
                EXPECT_EQ(c.Caption(), kColorCaption);
                c.Scroll(kGreenBar, ScrollThumbPosition, 77);
                c.Click(1);
            });
            d.Click(132); // "Edit color"
            EXPECT_EQ(d.Pixel(131, 10, 10), MakeColor(RefRed(sheet), 77, RefBlue(sheet)));
            d.Click(answer);
        });
        Command(cmd::kContactSheetOptions);
        EXPECT_EQ(GetContactBackgroundSetting(),
                  answer == 1 ? MakeColorRef(RefRed(sheet), 77, RefBlue(sheet)) : sheet);
    }
    SetContactBackgroundSetting(sheet);
}

} // namespace

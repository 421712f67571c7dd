// The Color Depth dialog converting the shown picture and editing the
// quantizing options, the display diagnosis, and the check of the
// quantizing options against the display class.
#include "viewer_fixture.h"

#include "app/retouch/color_depth_dialog.h"
#include "services/msgbox.h"
#include "platform/qt/qt_help.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"
#include "retouch/color_depth.h"

#include <cstring>
#include <optional>

namespace {

using namespace platform;
using viewertest::ViewerTest;

// Control identifiers used by both the Color Depth dialog and the Quantizing Options dialog; the
// tests also click 1 as OK, 2 as Cancel and 998 for help.
enum : int {
    kTrueColor = 101,
    kPalette = 102,
    kCustom = 103,
    kCount = 104,
    kAll256 = 105,
    kWin16 = 106,
    kBlackWhite = 107,
    kDither = 108,
};

// The 16 standard display colours, red, green, blue.
constexpr int kStandard[16][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128},   {0, 128, 128}, {128, 128, 128},
    {192, 192, 192}, {255, 0, 0},     {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255},
};

// Text of the box shown each time a custom count is refused; the dialog stays open after it.
const char* const kBadCount = "Use an integer between 16 and 256.";
// Question asked when the quantizing options do not suit the display class; a Yes answer lets the
// check rewrite the options.
const char* const kNotAdequate =
    "The current set of quantizing options is not adequate for this graphics mode. Would you "
    "like it to be automatically changed ?";

// Copies the colour table into a 256-entry buffer, the largest a palette picture has, then shrinks
// it to the picture's own count. A 16-colour picture gives 16 entries.
std::vector<RgbQuad> TableOf(DIBImage& image) {
    std::vector<RgbQuad> table(256);
    // The copy is bracketed by Lock and Unlock.
    image.Lock();
    image.CopyColorTableTo(table.data());
    image.Unlock();
    table.resize(std::size_t(image.GetNumColors()));
    return table;
}

// Compares only red, green and blue with row `k` of kStandard; the fourth byte of the quad is
// ignored.
bool IsStandard(const RgbQuad& q, int k) {
    return q.red == kStandard[k][0] && q.green == kStandard[k][1] && q.blue == kStandard[k][2];
}

// Takes a byte copy of the picture block, so it can be compared after later commands change or
// replace that block.
std::vector<std::uint8_t> BlockBytes(const DibBlock& block) {
    return std::vector<std::uint8_t>(block.data(), block.data() + block.size());
}

// Each test starts with dithering on, palette reading off, the system palette off, 256 colours to
// create and undo enabled. These are the values the Color Depth dialog reads for its first state.
class ColorDepthTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        qt::ResetDialogRecord();
        SetOption(Opt::UseDithering, 1);
        SetOption(Opt::NeedQuantizeRead, 0);
        SetOption(Opt::UseSysPalette, 0);
        SetOption(Opt::NColorsCreatePal, 256);
        // With undo on, a conversion keeps the previous block in undoDib and sets undoKind to 1,
        // as the first test checks.
        CurrentImage().undoEnabled = true;
    }
    void TearDown() override {
        // Every queued dialog script must have been used, and no dialog may have opened without a
        // script.
        EXPECT_EQ(qt::PendingDialogScripts(), 0u);
        EXPECT_EQ(qt::UnscriptedDialogs(), 0);
        ViewerTest::TearDown();
    }

    // A 24-bit picture with far more than 256 colours.
    std::string TrueColorPicture(const std::string& name, int w = 40, int h = 24) {
        // With the default 40 x 24 size, red is x*6 (at most 234) and green is y*10 (at most 230),
        // so the (red, green) pair differs for each pixel. That gives 960 distinct colours, far
        // over 256.
        std::string path = dir.File(name);
        guitest::WriteBmp(path, w, h, 24, {}, [](int x, int y) {
            return MakeColor(x * 6, y * 10, (x * y) & 255);
        });
        return path;
    }
};

// ---- Command 141 -------------------------------------------------------------------

struct DepthCase {
    // Label for SCOPED_TRACE.
    const char* what;
    int radio;          // the colour choice clicked
    const char* typed;  // text for the custom count, or nullptr
    bool dither;
    // Colour count passed to ConvertColorDepth and expected in the converted picture.
    int n;              // what the conversion is asked for
    // Standard-16 flag passed to ConvertColorDepth for the expected result.
    bool windows16;
};

TEST_F(ColorDepthTest, ATrueColourPictureBecomesThePaletteTheDialogChose) {
    // A custom count of " 16 " is read as 16 despite the spaces and is expected to give the same
    // result as the standard 16 colours.
    const DepthCase cases[] = {
        {"256 with the standard colours", kAll256, nullptr, true, 256, false},
        {"256 without dithering", kAll256, nullptr, false, 256, false},
        {"the 16 standard colours", kWin16, nullptr, true, 16, true},
        {"black and white", kBlackWhite, nullptr, false, 2, false},
        {"custom 40", kCustom, "40", true, 40, false},
        {"custom 16 is the standard 16", kCustom, " 16 ", false, 16, true},
    };
    // The picture file is written once, and each case reopens it so that every conversion starts
    // from the same true-colour picture.
    const std::string path = TrueColorPicture("t.bmp");
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Open(path));
        // The changed flag is cleared first, so the later check shows that the conversion set it.
        SetImageChanged(false);
        DIBImage expected;
        expected.CopyFrom(CurrentImage());
        // The expected result is built by calling the conversion directly on a copy; the dialog
        // path must give a byte-identical block.
        ASSERT_TRUE(ConvertColorDepth(expected, c.n, c.dither, c.windows16));
        const std::vector<std::uint8_t> original = BlockBytes(CurrentImage().Block());

        // The script runs when Command(141) opens the dialog. It first checks the initial state
        // that SetUp's options produce, then acts.
        qt::ScriptDialog([&](qt::DialogView& d) {
            EXPECT_EQ(d.Caption(), "Color Depth");
            EXPECT_TRUE(d.Checked(kPalette));
            EXPECT_FALSE(d.Enabled(kTrueColor)); // already true colour
            EXPECT_TRUE(d.Checked(kAll256));
            EXPECT_EQ(d.Text(kCount), "256");
            EXPECT_FALSE(d.Enabled(kCount));
            EXPECT_TRUE(d.Checked(kDither)); // UseDithering
            d.Click(c.radio);
            // The count field is enabled only while the custom choice is selected.
            EXPECT_EQ(d.Enabled(kCount), c.radio == kCustom);
            if (c.typed)
                d.Type(kCount, c.typed);
            // Dithering starts checked, so one click turns it off for the cases that want none.
            if (!c.dither)
                d.Click(kDither);
            d.Click(1);
            EXPECT_FALSE(d.IsOpen());
        });
        Command(141);
        DIBImage& image = CurrentImage();
        EXPECT_EQ(image.GetNumColors(), c.n);
        EXPECT_EQ(BlockBytes(image.Block()), BlockBytes(expected.Block()));
        EXPECT_TRUE(IsImageChanged());
        // undoKind 1 with undoDib holding the true-colour bytes shows that the conversion recorded
        // its undo.
        ASSERT_EQ(image.undoKind, 1);
        EXPECT_EQ(BlockBytes(image.undoDib), original);
        // The title shows the file name, the size and the new colour count. For example, the black
        // and white case gives "t.bmp (40x24x2) - " plus appTitle.
        EXPECT_EQ(driver->Title(Main()), "t.bmp (40x24x" + std::to_string(c.n) + ") - " + appTitle);

        // Undo brings the true-colour picture back; a second Undo redoes.
        Command(cmd::kUndo);
        EXPECT_EQ(BlockBytes(image.Block()), original);
        EXPECT_EQ(driver->Title(Main()), std::string("t.bmp (40x24x16.7 million) - ") + appTitle);
        Command(cmd::kUndo);
        EXPECT_EQ(BlockBytes(image.Block()), BlockBytes(expected.Block()));
    }
}

// Clicking 1 without choosing keeps the preselected 256 choice. That table holds the first 8
// standard colours at 0 to 7 and the last 8 at 248 to 255; black and white gives standard entries
// 0 and 15.
TEST_F(ColorDepthTest, TheFixedChoicesGiveTheirTables) {
    const std::string path = TrueColorPicture("t.bmp");
    ASSERT_TRUE(Open(path));
    qt::ScriptDialog([](qt::DialogView& d) { d.Click(kWin16); d.Click(1); });
    Command(141);
    std::vector<RgbQuad> table = TableOf(CurrentImage());
    ASSERT_EQ(table.size(), 16u);
    for (int k = 0; k < 16; ++k)
        EXPECT_TRUE(IsStandard(table[std::size_t(k)], k)) << k;

    ASSERT_TRUE(Open(path));
    qt::ScriptDialog([](qt::DialogView& d) { d.Click(1); });
    Command(141);
    table = TableOf(CurrentImage());
    ASSERT_EQ(table.size(), 256u);
    for (int k = 0; k < 8; ++k) {
        EXPECT_TRUE(IsStandard(table[std::size_t(k)], k)) << k;
        EXPECT_TRUE(IsStandard(table[std::size_t(248 + k)], 8 + k)) << k;
    }

    ASSERT_TRUE(Open(path));
    qt::ScriptDialog([](qt::DialogView& d) { d.Click(kBlackWhite); d.Click(1); });
    Command(141);
    table = TableOf(CurrentImage());
    ASSERT_EQ(table.size(), 2u);
    EXPECT_TRUE(IsStandard(table[0], 0));
    EXPECT_TRUE(IsStandard(table[1], 15));
}

// The colour of each pixel is read through its table index before conversion, so the true-colour
// result can be compared pixel by pixel.
TEST_F(ColorDepthTest, APalettePictureOffersTrueColourAndKeepsEveryColour) {
    ASSERT_TRUE(Open(PalettePicture("p.bmp")));
    const std::vector<RgbQuad> table = TableOf(CurrentImage());
    std::vector<ColorValue> before;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const RgbQuad& q = table.at(std::size_t(CurrentImage().GetPixelIndex(x, y)));
            before.push_back(MakeColor(q.red, q.green, q.blue));
        }

    // On a palette picture the true-colour choice is preselected and enabled, and every palette
    // choice stays disabled until Palette is clicked.
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_TRUE(d.Checked(kTrueColor));
        EXPECT_TRUE(d.Enabled(kTrueColor));
        for (int id : {kAll256, kWin16, kBlackWhite, kCustom, kCount})
            EXPECT_FALSE(d.Enabled(id)) << id;
        // Choosing a palette enables the colour choices; the count only
        // with the custom choice.
        d.Click(kPalette);
        for (int id : {kAll256, kWin16, kBlackWhite, kCustom})
            EXPECT_TRUE(d.Enabled(id)) << id;
        EXPECT_FALSE(d.Enabled(kCount));
        d.Click(kCustom);
        EXPECT_TRUE(d.Enabled(kCount));
        d.Click(kBlackWhite);
        EXPECT_FALSE(d.Enabled(kCount));
        d.Click(kTrueColor);
        for (int id : {kAll256, kWin16, kBlackWhite, kCustom, kCount})
            EXPECT_FALSE(d.Enabled(id)) << id;
        d.Click(1);
    });
    Command(141);
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(image.IsTrueColor());
    std::size_t i = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(image.GetPixelColor(x, y), before[i++]) << x << "," << y;
    EXPECT_EQ(driver->Title(Main()), std::string("p.bmp (16x8x16.7 million) - ") + appTitle);
    EXPECT_EQ(image.undoKind, 1);
}

// Asking a 4-colour picture for 256 colours keeps every pixel index in row 3, so only the table
// grows.
TEST_F(ColorDepthTest, AFourColourPictureAskedFor256OnlyGrowsItsTable) {
    ASSERT_TRUE(Open(PalettePicture("p.bmp")));
    std::vector<int> indices;
    for (int x = 0; x < 16; ++x)
        indices.push_back(CurrentImage().GetPixelIndex(x, 3));
    qt::ScriptDialog([](qt::DialogView& d) {
        d.Click(kPalette);
        d.Click(kAll256);
        d.Click(1);
    });
    Command(141);
    EXPECT_EQ(CurrentImage().GetNumColors(), 256);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(CurrentImage().GetPixelIndex(x, 3), indices[std::size_t(x)]);
}

TEST_F(ColorDepthTest, ABadCustomCountKeepsTheDialogOpen) {
    ASSERT_TRUE(Open(TrueColorPicture("t.bmp")));
    SetImageChanged(false);
    const std::vector<std::uint8_t> original = BlockBytes(CurrentImage().Block());
    // Out-of-range counts, non-numbers, an empty field, a negative value and trailing letters are
    // all refused.
    const char* const bad[] = {"15", "257", "abc", "", "-20", "4x"};
    // One expected box is queued for each bad text before the dialog runs, since each OK click
    // raises its own box.
    for (std::size_t i = 0; i < std::size(bad); ++i)
        driver->ExpectBox(kBadCount);
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Click(kCustom);
        for (const char* text : bad) {
            d.Type(kCount, text);
            d.Click(1);
            EXPECT_TRUE(d.IsOpen()) << text;
        }
        // Cancel ends the dialog after the refusals, so the picture, its changed flag and its undo
        // state must stay untouched.
        d.Click(2);
    });
    Command(141);
    ASSERT_EQ(driver->Boxes().size(), std::size(bad));
    EXPECT_EQ(driver->Boxes()[0].style, unsigned(BoxIconExclamation));
    EXPECT_EQ(BlockBytes(CurrentImage().Block()), original);
    EXPECT_FALSE(IsImageChanged());
    EXPECT_EQ(CurrentImage().undoKind, 0);
}

TEST_F(ColorDepthTest, AConversionWithoutRoomReportsItAndLeavesThePicture) {
    // A 1 GiB palette picture whose true-colour form passes the largest
    // block; undo is off so that no copy is made.
    DIBImage& image = CurrentImage();
    // Undo is off, so no undo copy is made before the conversion.
    image.undoEnabled = false;
    RgbQuad grey[2] = {{10, 10, 10, 0}, {200, 200, 200, 0}};
    // 32768 x 32768 gives 1,073,741,824 pixels, and the picture is built in place with a two-grey
    // table.
    ASSERT_TRUE(image.Create(32768, 32768, false, grey, 2, 0));
    SetImageChanged(false);
    driver->ExpectBox("Not enough memory !");
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_TRUE(d.Checked(kTrueColor));
        d.Click(1);
    });
    Command(141);
    EXPECT_EQ(image.GetNumColors(), 2);
    EXPECT_EQ(image.Width(), 32768);
    EXPECT_FALSE(IsImageChanged());
    // The large picture is cleared before TearDown.
    image.Clear();
}

// The preselected choice follows the options. A system palette selects the standard 16 whatever
// the count; counts of 2 and 256 select their fixed choices; any other count selects custom with
// that count shown.
TEST_F(ColorDepthTest, TheChoiceFollowsTheQuantizingOptions) {
    struct Case {
        int sysPalette, colors;
        int radio;
        const char* count;
    } const cases[] = {
        {1, 256, kWin16, "16"},
        {0, 2, kBlackWhite, "2"},
        {0, 100, kCustom, "100"},
        {0, 256, kAll256, "256"},
    };
    ASSERT_TRUE(Open(TrueColorPicture("t.bmp")));
    for (const Case& c : cases) {
        SetOption(Opt::UseSysPalette, c.sysPalette);
        SetOption(Opt::NColorsCreatePal, c.colors);
        SetOption(Opt::UseDithering, 0);
        qt::ScriptDialog([&](qt::DialogView& d) {
            EXPECT_TRUE(d.Checked(c.radio)) << c.count;
            EXPECT_EQ(d.Text(kCount), c.count);
            EXPECT_EQ(d.Enabled(kCount), c.radio == kCustom);
            EXPECT_FALSE(d.Checked(kDither));
            // Each run cancels, so the picture is still true colour after the loop.
            d.Click(2);
        });
        Command(141);
    }
    EXPECT_TRUE(CurrentImage().IsTrueColor());
}

// The help button leaves the dialog open. Color Depth and Quantizing Options each open help with
// their own context.
TEST_F(ColorDepthTest, HelpOpensTheTopicOfEachRole) {
    ASSERT_TRUE(Open(TrueColorPicture("t.bmp")));
    qt::ScriptDialog([](qt::DialogView& d) {
        d.Click(998);
        EXPECT_TRUE(d.IsOpen());
        d.Click(2);
    });
    Command(141);
    EXPECT_EQ(qt::CurrentHelpWindow().context, 42);
    qt::ScriptDialog([](qt::DialogView& d) {
        d.Click(998);
        d.Click(2);
    });
    Command(149);
    EXPECT_EQ(qt::CurrentHelpWindow().context, 55);
}

// ---- Command 149 -------------------------------------------------------------------

struct Options {
    // The four quantizing options in the order CurrentOptions and SetOptions read and write them.
    int need, sys, colors, dither;
    bool operator==(const Options&) const = default;
};
Options CurrentOptions() {
    return {GetOption(Opt::NeedQuantizeRead), GetOption(Opt::UseSysPalette),
            GetOption(Opt::NColorsCreatePal), GetOption(Opt::UseDithering)};
}
void SetOptions(const Options& o) {
    SetOption(Opt::NeedQuantizeRead, o.need);
    SetOption(Opt::UseSysPalette, o.sys);
    SetOption(Opt::NColorsCreatePal, o.colors);
    SetOption(Opt::UseDithering, o.dither);
}

// Black and white clears the system palette flag. A custom 16 stays a computed palette here,
// unlike in Color Depth. True colour clears need and sys but keeps the count and dithering.
TEST_F(ColorDepthTest, TheQuantizingOptionsStoreWhatWasChosen) {
    struct Case {
        const char* what;
        Options before;
        std::function<void(qt::DialogView&)> act;
        Options after;
    } const cases[] = {
        {"palette with 256 colours", {0, 0, 100, 1},
         [](qt::DialogView& d) { d.Click(kPalette); d.Click(kAll256); }, {1, 0, 256, 1}},
        {"the standard 16", {0, 0, 256, 1},
         [](qt::DialogView& d) { d.Click(kPalette); d.Click(kWin16); }, {1, 1, 16, 1}},
        {"black and white, no dithering", {1, 1, 16, 1},
         [](qt::DialogView& d) { d.Click(kBlackWhite); d.Click(kDither); }, {1, 0, 2, 0}},
        {"custom 16 is a computed palette", {1, 0, 256, 0},
         [](qt::DialogView& d) { d.Click(kCustom); d.Type(kCount, "16"); }, {1, 0, 16, 0}},
        {"custom 200", {1, 0, 256, 1},
         [](qt::DialogView& d) { d.Click(kCustom); d.Type(kCount, "200"); }, {1, 0, 200, 1}},
        {"true colour keeps the count", {1, 1, 16, 1},
         [](qt::DialogView& d) { d.Click(kTrueColor); }, {0, 0, 16, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetOptions(c.before);
        qt::ScriptDialog([&](qt::DialogView& d) {
            EXPECT_EQ(d.Caption(), "Quantizing Options");
            EXPECT_TRUE(d.Enabled(kTrueColor));
            // The palette choice is preselected, and the colour choices are enabled, only when
            // NeedQuantizeRead is set.
            EXPECT_EQ(d.Checked(kPalette), c.before.need != 0);
            EXPECT_EQ(d.Enabled(kAll256), c.before.need != 0);
            c.act(d);
            d.Click(1);
        });
        Command(149);
        EXPECT_TRUE(CurrentOptions() == c.after);
    }
    // Cancel changes nothing, also after a bad count was refused.
    SetOptions({1, 0, 100, 1});
    driver->ExpectBox(kBadCount);
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_TRUE(d.Checked(kCustom));
        EXPECT_TRUE(d.Enabled(kCount));
        d.Type(kCount, "300");
        d.Click(1);
        d.Click(kTrueColor);
        d.Click(2);
    });
    Command(149);
    EXPECT_TRUE(CurrentOptions() == (Options{1, 0, 100, 1}));
    // The count is one dialog for each case plus one for the cancel run.
    EXPECT_EQ(qt::DialogsShown().size(), std::size(cases) + 1);
}

TEST_F(ColorDepthTest, TheQuantizingOptionsWithoutAPaletteShowThe256Choice) {
    // With NeedQuantizeRead off, the dialog shows 256 preselected even though the stored count is
    // 40. OK then clears the system palette flag but keeps 40.
    SetOptions({0, 1, 40, 0});
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_TRUE(d.Checked(kTrueColor));
        EXPECT_TRUE(d.Checked(kAll256));
        EXPECT_EQ(d.Text(kCount), "256");
        for (int id : {kAll256, kWin16, kBlackWhite, kCustom, kCount})
            EXPECT_FALSE(d.Enabled(id)) << id;
        d.Click(1);
    });
    Command(149);
    EXPECT_TRUE(CurrentOptions() == (Options{0, 0, 40, 0}));
}

// ---- Display class: the diagnosis and the check --------------------------------------

// Forces the display class for one test and puts the real one back.
class DisplayClassTest : public ColorDepthTest {
protected:
    // Keeps the value of ORNIM_DISPLAY, if any, so TearDown can put it back.
    void SetUp() override {
        ColorDepthTest::SetUp();
        if (const char* v = std::getenv("ORNIM_DISPLAY"))
            saved_ = v;
    }
    // Puts back or removes the variable and classifies the display again. AutoQuantize is reset to
    // 1 because the start-up test switches it.
    void TearDown() override {
        if (saved_)
            ::setenv("ORNIM_DISPLAY", saved_->c_str(), 1);
        else
            ::unsetenv("ORNIM_DISPLAY");
        ClassifyDisplay();
        SetOption(Opt::AutoQuantize, 1);
        ColorDepthTest::TearDown();
    }
    // Setting ORNIM_DISPLAY and classifying again makes the check and the diagnosis see the chosen
    // class.
    void Force(const char* mode) {
        ::setenv("ORNIM_DISPLAY", mode, 1);
        ClassifyDisplay();
    }

private:
    // Stays empty when ORNIM_DISPLAY was not set at the start.
    std::optional<std::string> saved_;
};

struct CheckCase {
    const char* display;
    Options before;
    bool adequate;
    // Read only when `adequate` is false and the answer is Yes.
    Options changed; // after Yes
};
// A palette display needs NeedQuantizeRead 1 and sys 0, so {0,0,100,1} becomes {1,0,256,1}. A
// 16-colour display needs need 1 and sys 1 whatever the count, and is set to 16 when not adequate.
// A true display needs need 0 and is set to {0,0,256,…}. Dithering is kept in every case.
const CheckCase kCheckCases[] = {
    {"palette", {1, 0, 100, 1}, true, {}},
    {"palette", {0, 0, 100, 1}, false, {1, 0, 256, 1}},
    {"palette", {1, 1, 16, 0}, false, {1, 0, 256, 0}},
    {"16", {1, 1, 40, 1}, true, {}},
    {"16", {1, 0, 256, 1}, false, {1, 1, 16, 1}},
    {"16", {0, 1, 256, 1}, false, {1, 1, 16, 1}},
    {"true", {0, 1, 40, 1}, true, {}},
    {"true", {1, 0, 40, 1}, false, {0, 0, 256, 1}},
};

TEST_F(DisplayClassTest, TheCheckAsksOnlyWhenTheOptionsDoNotSuitTheDisplay) {
    for (const CheckCase& c : kCheckCases) {
        // Each case is run with both answers. An adequate case must raise no box, so its answer is
        // never used.
        for (int answer : {AnswerNo, AnswerYes}) {
            SCOPED_TRACE(std::string(c.display) + (answer == AnswerYes ? " yes" : " no"));
            Force(c.display);
            SetOptions(c.before);
            const std::size_t boxes = driver->Boxes().size();
            if (!c.adequate)
                driver->ExpectBox(kNotAdequate, answer);
            // The return value is true only when the box was answered Yes.
            const bool changed = CheckQuantizingSetup();
            EXPECT_EQ(driver->Boxes().size(), boxes + (c.adequate ? 0 : 1));
            const bool yes = !c.adequate && answer == AnswerYes;
            EXPECT_EQ(changed, yes);
            EXPECT_TRUE(CurrentOptions() == (yes ? c.changed : c.before));
        }
    }
    // The last box asked is a yes/no question.
    EXPECT_EQ(driver->Boxes().back().style, unsigned(BoxIconQuestion | BoxYesNo));
}

TEST_F(DisplayClassTest, AtStartUpAnAcceptedChangeIsWrittenToTheSettingsFile) {
    Force("palette");
    // Saving once first makes sure the settings file exists before fileHolds reads it.
    SaveSettings();
    const std::string file = SettingsFilePath();
    auto fileHolds = [&](const std::string& text) {
        std::vector<std::uint8_t> bytes = testutil::ReadFile(file);
        return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
    };
    // These options are not adequate for a palette display.
    SetOptions({0, 0, 100, 1});
    SaveSettings();
    ASSERT_TRUE(fileHolds("NeedQuantizeRead=0"));

    SetOption(Opt::AutoQuantize, 0);
    // With AutoQuantize off, nothing is asked and no box is queued.
    StartupQuantizingCheck(); // not asked
    SetOption(Opt::AutoQuantize, 1);
    driver->ExpectBox(kNotAdequate, AnswerNo);
    StartupQuantizingCheck();
    // A No answer leaves both the file and the options in memory unchanged.
    EXPECT_TRUE(fileHolds("NeedQuantizeRead=0"));
    EXPECT_EQ(GetOption(Opt::NeedQuantizeRead), 0);

    driver->ExpectBox(kNotAdequate, AnswerYes);
    StartupQuantizingCheck();
    // After Yes, the start-up check writes the changed options to the file.
    EXPECT_TRUE(fileHolds("NeedQuantizeRead=1"));
    EXPECT_TRUE(fileHolds("NColorsCreatePal=256"));

    // Switching AutoQuantize on from the options checks at once, in memory only.
    SetOption(Opt::AutoQuantize, 0);
    Force("true");
    driver->ExpectBox(kNotAdequate, AnswerYes);
    // Turning AutoQuantize on runs the check against the true display. Yes changes the option in
    // memory while the file keeps NeedQuantizeRead=1. Three boxes were asked in all.
    ChangeOption(Opt::AutoQuantize, 1);
    EXPECT_EQ(GetOption(Opt::NeedQuantizeRead), 0);
    EXPECT_TRUE(fileHolds("NeedQuantizeRead=1"));
    EXPECT_EQ(driver->Boxes().size(), 3u);
}

TEST_F(DisplayClassTest, TheDiagnosisNamesTheModeAndWhatIsChecked) {
    Force("palette");
    SetOptions({0, 0, 256, 1});
    driver->ExpectBox("Device is in palette mode. You should set the Quantizing options to "
                      "Palette. This option is currently UNCHECKED.");
    // Menu item 129 runs the diagnosis, which shows one information box.
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), 129));
    driver->PumpUntilIdle();
    ASSERT_EQ(driver->Boxes().size(), 1u);
    EXPECT_EQ(driver->Boxes()[0].style, unsigned(BoxIconInformation));
}

// The diagnosis on every kind of screen, through the backend without a
// toolkit whose screen facts a test sets.
TEST(Diagnosis, EachDisplayClassHasItsMessage) {
    // The program backend is started before it is replaced by the console backend.
    guitest::Backend(); // the program is started
    std::optional<std::string> saved;
    if (const char* v = std::getenv("ORNIM_DISPLAY"))
        saved = v;
    ::unsetenv("ORNIM_DISPLAY");
    const Options before = CurrentOptions();
    platform::Install(nullptr);
    ConsoleBackend& console = Console();
    // The console's quiet flag is kept and put back after the cases.
    const bool wasQuiet = console.quiet;
    console.quiet = true;

    struct Case {
        int bits;
        bool palette;
        int need, sys;
        const char* text;
    } const cases[] = {
        {24, false, 0, 0,
         "Device is in TRUE color mode. You can set the Quantizing options to TRUE color. This "
         "option is currently CHECKED."},
        {16, false, 1, 0,
         "Device is in HIGH color mode. You can set the Quantizing options to TRUE color. This "
         "option is currently UNCHECKED."},
        {8, true, 1, 1,
         "Device is in palette mode. You should set the Quantizing options to Palette. This "
         "option is currently CHECKED."},
        {4, false, 1, 0,
         "Device is in 16 color mode. Set Quantizing options to Palette and Windows' 16 colors. "
         "These are currently CHECKED and UNCHECKED."},
        {4, false, 0, 1,
         "Device is in 16 color mode. Set Quantizing options to Palette and Windows' 16 colors. "
         "These are currently UNCHECKED and CHECKED."},
    };
    for (const Case& c : cases) {
        console.screen.bitsPerPixel = c.bits;
        console.screen.hasPalette = c.palette;
        ClassifyDisplay();
        SetOption(Opt::NeedQuantizeRead, c.need);
        SetOption(Opt::UseSysPalette, c.sys);
        // Boxes are cleared each time so each case must raise exactly one box, captioned with the
        // program title.
        console.boxes.clear();
        DiagnosisCommand();
        ASSERT_EQ(console.boxes.size(), 1u);
        EXPECT_EQ(console.boxes[0].text, c.text);
        EXPECT_EQ(console.boxes[0].caption, appTitle);
    }

    // Restores the quiet flag, the program backend, the display variable, the display class and
    // the options saved before the cases.
    console.quiet = wasQuiet;
    console.boxes.clear();
    platform::Install(&guitest::Backend());
    if (saved)
        ::setenv("ORNIM_DISPLAY", saved->c_str(), 1);
    ClassifyDisplay();
    SetOptions(before);
}

} // namespace

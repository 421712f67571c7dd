// Interactive RGB driven as a user would: curves from the function list,
// curves drawn with the mouse, the definition dialog, Save, Exec, OK then
// Undo, Cancel.
#include "viewer_fixture.h"

#include "platform/qt/qt_help.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"
#include "retouch/retouch.h"
#include "settings/lists.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform;
using viewertest::ViewerTest;

enum : int {
    kNone = 102,
    kIncreasing = 103,
    kRed = 105,
    kGreen = 106,
    kLock = 108,
    kList = 109,
    kEdit = 110,
    kUse = 111,
    kLabel = 112,
    kSave = 113,
    kDefinition = 114,
    kGraph = 120,
    kExec = 24,
};

std::vector<std::uint8_t> BlockBytes(const DibBlock& block) {
    return std::vector<std::uint8_t>(block.data(), block.data() + block.size());
}

std::vector<int> MapValues(const std::uint16_t* map) { return std::vector<int>(map, map + 256); }

class InteractiveRgbTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        qt::ResetDialogRecord();
        CurrentImage().undoEnabled = true;
        // The list as the settings file would give it, no channel on a function.
        SetDefaultFunctionList();
        FunctionList& f = Functions();
        for (int c = 0; c < 3; ++c)
            f.use[c] = 0, f.selected[c] = 0;
        ASSERT_TRUE(WriteFunctionList());
    }
    void TearDown() override {
        EXPECT_EQ(qt::PendingDialogScripts(), 0u);
        EXPECT_EQ(qt::UnscriptedDialogs(), 0);
        EXPECT_FALSE(RetouchOpen());
        ViewerTest::TearDown();
    }
    std::string TrueColorPicture() {
        std::string path = dir.File("t.bmp");
        guitest::WriteBmp(path, 32, 8, 24, {}, [](int x, int y) {
            return MakeColor(x * 8, 255 - x * 8, y * 30);
        });
        return path;
    }
    // The red, green, blue of every pixel.
    std::vector<int> Channel(int shift) {
        std::vector<int> out;
        DIBImage& image = CurrentImage();
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x)
                out.push_back(int((image.GetPixelColor(x, y) >> shift) & 255));
        return out;
    }
};

// The graph's pixel for curve point (i, v).
std::pair<int, int> GraphPixel(const WindowRect& graph, int i, int v) {
    const int w = graph.Width(), h = graph.Height();
    return {i * (w - 1) / 255, h - v * (h - 1) / 255 - 1};
}

TEST_F(InteractiveRgbTest, OpensWithTheListAndIdentityCurves) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), "Interactive RGB Control Panel");
        EXPECT_TRUE(d.Checked(kIncreasing)); // the state at program start
        EXPECT_TRUE(d.Checked(kRed));
        EXPECT_TRUE(d.Checked(kLock));
        EXPECT_FALSE(d.Checked(kUse));
        for (int id : {kList, kEdit, kLabel})
            EXPECT_FALSE(d.Enabled(id)) << id;
        const std::vector<std::string> items = d.Items(kList);
        ASSERT_EQ(items.size(), 20u);
        EXPECT_EQ(items[0], "x^2");
        EXPECT_EQ(items[9], "x<=0.5?sin(x*pi)/2:(sin(x*pi+pi)+1)/2+0.5");
        EXPECT_EQ(items[19], "x");
        for (const std::uint16_t* map : {redMap, greenMap, blueMap})
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(map[i], i);
        // The identity drawn in the red channel's pen (its complement, made
        // red again by the exclusive-or on the white graph).
        const auto [x, y] = GraphPixel(d.ItemRect(kGraph), 128, 128);
        EXPECT_EQ(d.Pixel(kGraph, x, y), MakeColor(255, 0, 0));
        EXPECT_EQ(d.Pixel(kGraph, x, 0), MakeColor(255, 255, 255));
        d.Click(998);
        EXPECT_EQ(qt::CurrentHelpWindow().context, 75);
        d.Click(2);
    });
    Command(cmd::kInteractiveRgb);
}

// x^2 for red only: Exec darkens the red mid-tones and nothing else; OK
// keeps it, Undo brings the picture back.
TEST_F(InteractiveRgbTest, AFunctionForRedAppliedByExecAndKept) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    const std::vector<std::uint8_t> original = BlockBytes(CurrentImage().Block());
    const std::vector<int> red = Channel(16), green = Channel(8), blue = Channel(0);
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Click(kLock); // off: red alone
        d.Click(kUse);
        EXPECT_TRUE(d.Enabled(kList));
        d.Choose(kList, 0);
        EXPECT_EQ(redMap[128], 64);
        EXPECT_EQ(greenMap[128], 128);
        d.Click(kExec);
        d.Click(1);
    });
    Command(cmd::kInteractiveRgb);
    const std::vector<int> red2 = Channel(16);
    for (std::size_t k = 0; k < red.size(); ++k)
        ASSERT_EQ(red2[k], int(255.0 * (red[k] / 255.0) * (red[k] / 255.0))) << k;
    EXPECT_EQ(Channel(8), green);
    EXPECT_EQ(Channel(0), blue);
    EXPECT_TRUE(IsImageChanged());
    // The choice went into the settings in memory.
    EXPECT_EQ(Functions().use[0], 1);
    EXPECT_EQ(Functions().use[1], 0);
    Command(cmd::kUndo);
    EXPECT_EQ(BlockBytes(CurrentImage().Block()), original);
}

// Drawing with the lock on changes all three curves; ordering None keeps
// the rest of the curve; Cancel leaves the picture as it was.
TEST_F(InteractiveRgbTest, DrawingWithTheMouseShapesTheCurves) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    const std::vector<std::uint8_t> original = BlockBytes(CurrentImage().Block());
    std::vector<int> drawn;
    qt::ScriptDialog([&](qt::DialogView& d) {
        const WindowRect graph = d.ItemRect(kGraph);
        if (!d.Checked(kLock)) // the dialog keeps its state from the last use
            d.Click(kLock);
        d.Click(kNone);
        d.Click(kGreen);
        // A press at i = 255, v = 0: only the end of the curve moves.
        d.Drag(kGraph, {GraphPixel(graph, 255, 0)});
        EXPECT_EQ(greenMap[255], 0);
        for (int i = 0; i < 255; ++i)
            ASSERT_EQ(greenMap[i], i) << i;
        EXPECT_EQ(MapValues(redMap), MapValues(greenMap));
        EXPECT_EQ(MapValues(blueMap), MapValues(greenMap));

        // Increasing: a drag down the left part, then out of the graph
        // (which ends the drag: the last point is not taken).
        d.Click(kIncreasing);
        d.Drag(kGraph, {GraphPixel(graph, 60, 200), GraphPixel(graph, 100, 220),
                        {graph.Width() + 40, 10}, GraphPixel(graph, 10, 0)});
        for (int i = 1; i < 256; ++i)
            ASSERT_GE(greenMap[i], greenMap[i - 1]) << i;
        EXPECT_GE(greenMap[100], 200);
        EXPECT_GT(greenMap[10], 0);
        drawn = MapValues(greenMap);
        d.Click(kExec);
        EXPECT_NE(BlockBytes(CurrentImage().Block()), original);
        d.Click(2);
    });
    Command(cmd::kInteractiveRgb);
    EXPECT_EQ(BlockBytes(CurrentImage().Block()), original);
    EXPECT_FALSE(IsImageChanged());
    // The curves stay after the dialog.
    EXPECT_EQ(MapValues(redMap), drawn);
}

// With the lock on, drawing by hand on a channel that follows a function
// gives all three channels the drawn curve; the others keep the function
// settings they shared, the drawn channel alone leaves its function.
TEST_F(InteractiveRgbTest, DrawingWithTheLockLeavesTheOtherChannelsTheirFunction) {
    ASSERT_TRUE(Open(TrueColorPicture()));
    qt::ScriptDialog([&](qt::DialogView& d) {
        if (!d.Checked(kLock))
            d.Click(kLock);
        d.Click(kNone);
        d.Click(kRed);
        d.Click(kUse);
        d.Choose(kList, 0); // x^2, for all three
        ASSERT_EQ(greenMap[128], 64);
        d.Drag(kGraph, {GraphPixel(d.ItemRect(kGraph), 255, 0)});
        EXPECT_FALSE(d.Checked(kUse));
        EXPECT_EQ(redMap[255], 0);
        EXPECT_EQ(redMap[128], 64);
        EXPECT_EQ(MapValues(greenMap), MapValues(redMap));
        EXPECT_EQ(MapValues(blueMap), MapValues(redMap));
        d.Click(2);
    });
    Command(cmd::kInteractiveRgb);
    EXPECT_EQ(Functions().use[0], 0);
    EXPECT_EQ(Functions().use[1], 1);
    EXPECT_EQ(Functions().use[2], 1);
    EXPECT_EQ(Functions().selected[1], 0);
}

// A definition is checked before it replaces the list entry; Save writes
// the list to the settings file.
TEST_F(InteractiveRgbTest, EditingAndSavingADefinition) {
    ASSERT_TRUE(Open(PalettePicture("p.bmp")));
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Click(kRed);
        d.Click(kUse);
        d.Choose(kList, 5);
        d.Click(kEdit);
        EXPECT_EQ(d.Items(kList)[5], "x*0.5");
        EXPECT_EQ(d.Selection(kList), 5);
        EXPECT_EQ(redMap[255], 127);
        driver->ExpectBox("Save current function definitions?", AnswerYes);
        d.Click(kSave);
        d.Click(1);
    });
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), "Edit Function Definition");
        EXPECT_EQ(d.Text(kDefinition), "x*0.7+0.15");
        d.Type(kDefinition, "y");
        driver->ExpectBox("Undefined Variable");
        d.Click(1);
        EXPECT_TRUE(d.IsOpen());
        d.Type(kDefinition, "x * 0.5");
        d.Click(1);
        EXPECT_FALSE(d.IsOpen());
    });
    Command(cmd::kInteractiveRgb);
    const std::vector<std::uint8_t> file = testutil::ReadFile(SettingsFilePath());
    const std::string text(file.begin(), file.end());
    EXPECT_NE(text.find("Function5=x*0.5"), std::string::npos) << text;
    EXPECT_NE(text.find("UseFunctionR=1"), std::string::npos) << text;
}

// The list keeps definitions of up to 254 characters: a longer one is
// refused rather than stored cut short (255 nested brackets would lose
// their last one); 254 are kept whole.
TEST_F(InteractiveRgbTest, ADefinitionLongerThanTheListHoldsIsRefused) {
    const std::string tooLong = std::string(127, '(') + "x" + std::string(127, ')');
    const std::string longest = std::string(125, '(') + "x" + std::string(125, ')') + "+00";
    ASSERT_EQ(tooLong.size(), 255u);
    ASSERT_EQ(longest.size(), 254u);
    ASSERT_TRUE(Open(PalettePicture("p.bmp")));
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Click(kRed);
        if (!d.Checked(kUse))
            d.Click(kUse);
        d.Choose(kList, 3);
        d.Click(kEdit);
        EXPECT_EQ(d.Items(kList)[3], longest);
        EXPECT_EQ(redMap[200], 200) << "the kept definition is the identity";
        d.Click(2);
    });
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Type(kDefinition, tooLong);
        driver->ExpectBox("Expression too Long");
        d.Click(1);
        EXPECT_TRUE(d.IsOpen());
        d.Type(kDefinition, longest);
        d.Click(1);
        EXPECT_FALSE(d.IsOpen());
    });
    Command(cmd::kInteractiveRgb);
}

} // namespace

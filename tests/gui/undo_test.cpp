// Edit > Undo in the real window: which edits it takes back, that a second
// Undo redoes, that it leaves the changed mark alone, and that an edit
// which fails or cannot keep its snapshot never leaves an undo that leads
// elsewhere.
#include "edit_fixture.h"
#include "memory_cap.h"

#include "resources/command_ids.h"

namespace {

using namespace platform;
using edittest::PicturePixel;
using testutil::AddressSpaceCap;
using testutil::kCanCapMemory;

class UndoTest : public edittest::EditTest {
protected:
    void SetUp() override {
        EditTest::SetUp();
        SetOption(Opt::AnimateAreaFrame, 0);
    }
    // Crops the shown picture to (l, t, r, b): the whole picture becomes
    // the undo step.
    void Crop(int l, int t, int r, int b) {
        Select(l, t, r, b);
        Command(cmd::kCrop);
        ASSERT_TRUE(CurrentImage().HasUndo());
    }
    void Drag(int x0, int y0, int x1, int y1, bool right = false) {
        driver->MouseDown(Main(), x0, y0, right);
        driver->PumpUntilIdle();
        driver->MouseMove(Main(), x1, y1);
        driver->PumpUntilIdle();
        driver->MouseUp(Main(), x1, y1, right);
        driver->PumpUntilIdle();
    }
};

TEST_F(UndoTest, UndoAndRedoLeaveTheChangedMarkAlone) {
    Show(40, 30);
    Crop(5, 6, 14, 25);
    SetImageChanged(false); // as after a save
    Command(cmd::kUndo);
    EXPECT_EQ(CurrentImage().Width(), 40);
    EXPECT_FALSE(IsImageChanged());
    Command(cmd::kUndo);
    EXPECT_EQ(CurrentImage().Width(), 10);
    EXPECT_FALSE(IsImageChanged());
}

// Crop, Undo, then a flip or a turn: Undo takes back the flip or the turn
// (not the crop), and a second Undo does it again.
TEST_F(UndoTest, FlipsAndTurnsAreTakenBack) {
    const struct {
        int command;
        int width;                    // after the command
        int x, y, fromX, fromY;       // the command puts picture pixel (fromX, fromY) at (x, y)
    } cases[] = {
        {cmd::kFlipHorizontal, 40, 0, 0, 39, 0},
        {cmd::kFlipVertical, 40, 0, 0, 0, 29},
        {cmd::kRotateRight, 30, 0, 0, 0, 29},
        {cmd::kRotateLeft, 30, 0, 0, 39, 0},
    };
    for (const auto& c : cases) {
        Show(40, 30);
        Crop(5, 6, 14, 25);
        Command(cmd::kUndo);
        ASSERT_EQ(CurrentImage().Width(), 40);
        Command(c.command);
        EXPECT_EQ(CurrentImage().Width(), c.width) << c.command;
        EXPECT_EQ(driver->Pixel(Main(), c.x, c.y), PicturePixel(c.fromX, c.fromY)) << c.command;
        EXPECT_TRUE(driver->MenuItem(Main(), cmd::kUndo).enabled) << c.command;
        Command(cmd::kUndo);
        EXPECT_EQ(CurrentImage().Width(), 40) << c.command;
        EXPECT_EQ(ClientWidth(), 40) << c.command;
        EXPECT_EQ(driver->Pixel(Main(), 0, 0), PicturePixel(0, 0)) << c.command;
        EXPECT_EQ(driver->Pixel(Main(), 39, 29), PicturePixel(39, 29)) << c.command;
        Command(cmd::kUndo);
        EXPECT_EQ(CurrentImage().Width(), c.width) << c.command;
        EXPECT_EQ(driver->Pixel(Main(), c.x, c.y), PicturePixel(c.fromX, c.fromY)) << c.command;
    }
}

// Delete without a selection empties the window; the picture it took is the
// undo step, and a second Undo deletes it again. With undo off nothing is
// kept.
TEST_F(UndoTest, UndoBringsBackADeletedPicture) {
    Show(40, 30);
    DIBImage& image = CurrentImage();
    Command(cmd::kDelete);
    ASSERT_FALSE(image.HasImage());
    EXPECT_EQ(CurrentFilePath(), "UNTITLED");
    EXPECT_TRUE(driver->MenuItem(Main(), cmd::kUndo).enabled);
    Command(cmd::kUndo);
    ASSERT_TRUE(image.HasImage());
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(ClientWidth(), 40);
    EXPECT_EQ(driver->Pixel(Main(), 39, 29), PicturePixel(39, 29));
    Command(cmd::kUndo);
    EXPECT_FALSE(image.HasImage());
    Command(cmd::kUndo);
    EXPECT_TRUE(image.HasImage());

    SetOption(Opt::EnableUndo, 0);
    Show(40, 30);
    image.SetUndoEnabled(false);
    Command(cmd::kDelete);
    EXPECT_FALSE(image.HasImage());
    EXPECT_FALSE(driver->MenuItem(Main(), cmd::kUndo).enabled);
    Command(cmd::kUndo);
    EXPECT_FALSE(image.HasImage());
}

// Sizes no picture block can hold are refused before anything is given up:
// the older undo still brings back the picture before the crop.
TEST_F(UndoTest, ASizeThatCanNeverFitIsRefusedKeepingTheUndo) {
    const struct {
        int command;
        int width, height, sizeWidth, sizeHeight;
    } cases[] = {
        {cmd::kResize, 103, 104, 101, 102},     // the Resize dialog's new size
        {cmd::kRedimension, 101, 102, 101, 102}, // the size dialog
    };
    for (const auto& c : cases) {
        Show(40, 30);
        Crop(5, 6, 14, 25);
        qt::ScriptDialog([&](qt::DialogView& d) {
            if (c.command == cmd::kResize && d.Checked(105))
                d.Click(105); // the aspect box off: both sides as typed
            d.Type(c.width, "60000");
            d.Type(c.height, "50000");
            d.Click(1);
        });
        driver->ExpectBox("Not enough memory !");
        Command(c.command);
        DIBImage& image = CurrentImage();
        EXPECT_EQ(image.Width(), 10) << c.command;
        ASSERT_TRUE(image.HasUndo()) << c.command;
        Command(cmd::kUndo);
        EXPECT_EQ(image.Width(), 40) << c.command;
        EXPECT_EQ(driver->Pixel(Main(), 0, 0), PicturePixel(0, 0)) << c.command;
    }
}

// Detaching with a cut and applying an area keep a snapshot of the picture
// before them; when there is no memory for it the picture still changes,
// and an older undo (here of a crop) must not stay behind to replace it.
TEST_F(UndoTest, AnEditWithoutRoomForItsSnapshotLeavesNoOlderUndo) {
    if (!kCanCapMemory)
        GTEST_SKIP() << "the address space cannot be capped under the sanitizer";
    // A picture of 103 MiB, more than the allocator may keep in reserve:
    // its snapshot cannot be had in 16 MiB.
    const int side = 6000;
    const ColorValue marked = MakeColor(7, 8, 9);
    DIBImage& image = CurrentImage();
    const auto olderUndo = [&] {
        ASSERT_TRUE(image.Create(side, side, true, nullptr, 0, 0));
        image.FillRectColor({10, 10, 40, 30}, marked);
        image.undoEnabled = true;
        image.SetBackgroundColor(MakeColor(1, 2, 3));
        PlaceWindow();
        // A click that leaves no selection: should a message box have
        // taken the activation, it only brings it back.
        driver->Click(Main(), 5, 5);
        driver->PumpUntilIdle();
        Crop(0, 0, side - 2, side - 1); // the undo: the picture one column wider
    };

    olderUndo();
    Select(10, 10, 40, 30);
    {
        AddressSpaceCap cap(16 << 20);
        Drag(20, 20, 60, 50); // inside: detach with cutting
    }
    ASSERT_TRUE(IsSelectionDetached());
    EXPECT_EQ(image.GetPixelColor(10, 10), MakeColor(1, 2, 3)) << "the hole";
    EXPECT_FALSE(image.HasUndo()) << "after the cut";
    DiscardSelection();

    olderUndo();
    Select(10, 10, 40, 30);
    Drag(20, 20, 60, 50, true); // right button: a copy, no snapshot needed
    ASSERT_TRUE(IsSelectionDetached());
    ASSERT_TRUE(image.HasUndo());
    {
        AddressSpaceCap cap(16 << 20);
        Command(cmd::kApply);
    }
    EXPECT_FALSE(IsSelectionDefined());
    EXPECT_EQ(image.GetPixelColor(50, 40), marked) << "applied";
    EXPECT_FALSE(image.HasUndo()) << "after the apply";
    image.Clear();
}

} // namespace

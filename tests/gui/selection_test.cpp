// The selection area with the mouse in the real window: drawing, moving,
// detaching with either button, dragging, applying and discarding, the
// frame as painted, and what Undo does to a selection.
#include "viewer_fixture.h"

#include "app/edit/selection.h"
#include "resources/command_ids.h"

namespace {

using viewertest::ViewerTest;

constexpr int kW = 64, kH = 48;
ColorValue PicturePixel(int x, int y) { return MakeColor(x * 3, y * 5, 77); }

constexpr std::uint8_t kPhase0[8] = {0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1};
// The frame's colour at client (x, y): red or blue bands on white; each
// phase is the one before moved down two rows.
ColorValue FrameColour(int x, int y, bool detached, int phase = 0) {
    const bool white = (kPhase0[(y - 2 * phase) & 7] >> (7 - (x & 7))) & 1;
    return white ? MakeColor(255, 255, 255) : detached ? MakeColor(0, 0, 248) : MakeColor(255, 0, 0);
}

bool IsPlainFrame(ColorValue c) { return c == MakeColor(255, 0, 0) || c == MakeColor(255, 255, 255); }

class SelectionTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        SetOption(Opt::ThickAreaFrame, 0);
        SetOption(Opt::AnimateAreaFrame, 0); // the frame stays in phase 0
        SetOption(Opt::EnableUndo, 1);
        SetFrameThickness(false);
        std::string path = dir.File("picture.bmp");
        guitest::WriteBmp(path, kW, kH, 24, {}, PicturePixel);
        ASSERT_TRUE(Open(path));
        CurrentImage().undoEnabled = true;
        CurrentImage().SetBackgroundColor(MakeColor(1, 2, 3));
    }
    void TearDown() override {
        DiscardSelection();
        ViewerTest::TearDown();
    }

    void Drag(int x0, int y0, int x1, int y1, bool right = false) {
        driver->MouseDown(Main(), x0, y0, right);
        driver->PumpUntilIdle();
        driver->MouseMove(Main(), (x0 + x1) / 2, (y0 + y1) / 2);
        driver->PumpUntilIdle();
        driver->MouseMove(Main(), x1, y1);
        driver->PumpUntilIdle();
        driver->MouseUp(Main(), x1, y1, right);
        driver->PumpUntilIdle();
        driver->PumpFor(250); // the frame is drawn on the timer
    }
    void ExpectRect(int l, int t, int r, int b) {
        Rect s = GetSelectionRect();
        EXPECT_EQ(s.left, l);
        EXPECT_EQ(s.top, t);
        EXPECT_EQ(s.right, r);
        EXPECT_EQ(s.bottom, b);
    }
    // Every pixel of the 1-pixel frame around (l, t, r, b), and the handles
    // unless detached, shows the frame pattern in one phase.
    void ExpectFrame(int l, int t, int r, int b, bool detached) {
        std::vector<std::pair<int, int>> side;
        for (int x = l - 1; x <= r + 1; ++x)
            side.insert(side.end(), {{x, t - 1}, {x, b + 1}});
        for (int y = t; y <= b; ++y)
            side.insert(side.end(), {{l - 1, y}, {r + 1, y}});
        int phase = -1;
        for (int p = 0; p < 4 && phase < 0; ++p)
            if (std::all_of(side.begin(), side.end(), [&](auto xy) {
                    return driver->Pixel(Main(), xy.first, xy.second) ==
                           FrameColour(xy.first, xy.second, detached, p);
                }))
                phase = p;
        ASSERT_GE(phase, 0) << "the sides show the frame pattern";
        // The handles: 3 x 3 outside each corner.
        const std::pair<int, int> handles[] = {{l - 3, t - 3}, {l - 3, b + 1}, {r + 1, b + 1},
                                               {r + 1, t - 3}};
        for (auto [hx, hy] : handles)
            for (int y = hy; y < hy + 3; ++y)
                for (int x = hx; x < hx + 3; ++x) {
                    if (x < 0 || y < 0 || x >= kW || y >= kH)
                        continue;
                    const bool onSide = x == l - 1 || x == r + 1 || y == t - 1 || y == b + 1;
                    if (!detached) {
                        EXPECT_EQ(driver->Pixel(Main(), x, y), FrameColour(x, y, false, phase));
                    } else if (!onSide) {
                        EXPECT_NE(driver->Pixel(Main(), x, y), FrameColour(x, y, true, phase))
                            << "a detached area has no handles";
                    }
                }
    }
};

TEST_F(SelectionTest, DrawnWithTheMouseShowsItsSizeThenAnAnimatedFrame) {
    driver->MouseDown(Main(), 10, 8);
    driver->MouseMove(Main(), 30, 20);
    driver->PumpUntilIdle();
    EXPECT_EQ(driver->Title(Main()), "10, 8: 21x13");
    EXPECT_TRUE(IsAreaBeingDragged());
    driver->MouseUp(Main(), 30, 20);
    driver->PumpUntilIdle();
    driver->PumpFor(250);
    EXPECT_TRUE(IsSelectionDefined());
    EXPECT_FALSE(IsSelectionDetached());
    ExpectRect(10, 8, 30, 20);
    EXPECT_EQ(driver->Title(Main()).find("10, 8"), std::string::npos) << "the normal title is back";
    ExpectFrame(10, 8, 30, 20, false);
    EXPECT_EQ(driver->Pixel(Main(), 10, 8), PicturePixel(10, 8));
    EXPECT_EQ(driver->Pixel(Main(), 30, 20), PicturePixel(30, 20));
    EXPECT_TRUE(driver->MenuItem(Main(), cmd::kUndefine).enabled);
    EXPECT_TRUE(driver->MenuItem(Main(), cmd::kCrop).enabled);
    EXPECT_FALSE(driver->MenuItem(Main(), cmd::kApply).enabled);

    // Animated, the bands move from tick to tick.
    SetOption(Opt::AnimateAreaFrame, 1);
    std::vector<std::vector<ColorValue>> seen; // the left side, sample by sample
    for (int i = 0; i < 8; ++i) {
        driver->PumpFor(60);
        std::vector<ColorValue> side;
        for (int y = 8; y <= 20; ++y)
            side.push_back(driver->Pixel(Main(), 9, y));
        if (std::find(seen.begin(), seen.end(), side) == seen.end())
            seen.push_back(side);
    }
    EXPECT_GE(seen.size(), 2u);

    // Undefine takes the frame away.
    Command(cmd::kUndefine);
    EXPECT_FALSE(IsSelectionDefined());
    EXPECT_EQ(driver->Pixel(Main(), 9, 12), PicturePixel(9, 12));
}

TEST_F(SelectionTest, ClickWithoutMovementLeavesNoSelection) {
    Drag(20, 20, 20, 20);
    EXPECT_FALSE(IsSelectionDefined());
    // A second button during a drag changes nothing.
    driver->MouseDown(Main(), 5, 5);
    driver->MouseDown(Main(), 6, 6, true);
    driver->MouseUp(Main(), 6, 6, true);
    driver->MouseMove(Main(), 15, 12);
    driver->MouseUp(Main(), 15, 12);
    driver->PumpUntilIdle();
    ExpectRect(5, 5, 15, 12);
}

TEST_F(SelectionTest, FrameMovesByItsSideAndStopsAtThePictureEdge) {
    Drag(10, 8, 30, 20);
    Drag(9, 14, 14, 16); // the left side
    EXPECT_FALSE(IsSelectionDetached());
    ExpectRect(15, 10, 35, 22);
    ExpectFrame(15, 10, 35, 22, false);
    EXPECT_EQ(driver->Pixel(Main(), 9, 14), PicturePixel(9, 14)) << "the old frame is gone";
    Drag(14, 16, 0, 0); // up past the top edge: it stops there, keeping its size
    ExpectRect(1, 0, 21, 12);
    // A handle sizes from the opposite corner.
    Drag(24, 15, 40, 30); // the bottom-right handle
    ExpectRect(1, 0, 40, 30);
    EXPECT_EQ(CurrentImage().GetPixelColor(0, 0), PicturePixel(0, 0)) << "the picture is untouched";
}

TEST_F(SelectionTest, LeftDragDetachesLeavingAHoleThenApplyPastesItBack) {
    Drag(10, 8, 30, 20);
    Drag(20, 14, 40, 30); // inside: detach with cutting, drag by (20, 16)
    ASSERT_TRUE(IsSelectionDetached());
    ExpectRect(30, 24, 50, 36);
    EXPECT_EQ(CurrentImage().GetPixelColor(10, 8), MakeColor(1, 2, 3)) << "the hole";
    EXPECT_EQ(CurrentImage().GetPixelColor(30, 20), MakeColor(1, 2, 3));
    EXPECT_EQ(driver->Pixel(Main(), 12, 10), MakeColor(1, 2, 3));
    // The floating area shows the pixels it took, over the picture.
    EXPECT_EQ(driver->Pixel(Main(), 30, 24), PicturePixel(10, 8));
    EXPECT_EQ(driver->Pixel(Main(), 50, 36), PicturePixel(30, 20));
    EXPECT_EQ(CurrentImage().GetPixelColor(30, 24), PicturePixel(30, 24)) << "not yet applied";
    ExpectFrame(30, 24, 50, 36, true);
    EXPECT_TRUE(driver->MenuItem(Main(), cmd::kApply).enabled);
    EXPECT_TRUE(driver->MenuItem(Main(), cmd::kUndo).enabled);

    Command(cmd::kApply);
    EXPECT_FALSE(IsSelectionDefined());
    EXPECT_EQ(CurrentImage().GetPixelColor(30, 24), PicturePixel(10, 8));
    EXPECT_EQ(CurrentImage().GetPixelColor(50, 36), PicturePixel(30, 20));
    EXPECT_EQ(CurrentImage().GetPixelColor(10, 8), MakeColor(1, 2, 3));
    EXPECT_EQ(driver->Pixel(Main(), 29, 30), PicturePixel(29, 30)) << "the frame is gone";
    // Undo brings back the picture before the apply (with the hole).
    Command(cmd::kUndo);
    EXPECT_EQ(CurrentImage().GetPixelColor(30, 24), PicturePixel(30, 24));
    EXPECT_EQ(CurrentImage().GetPixelColor(10, 8), MakeColor(1, 2, 3));
}

TEST_F(SelectionTest, RightDragKeepsThePictureAndADraggedAreaAppliesOnlyWhereItOverlaps) {
    Drag(10, 8, 30, 20);
    Drag(20, 14, 60, 44, true); // right button: no hole; the area leaves the picture
    ASSERT_TRUE(IsSelectionDetached());
    ExpectRect(50, 38, 70, 50);
    EXPECT_EQ(CurrentImage().GetPixelColor(10, 8), PicturePixel(10, 8));
    EXPECT_FALSE(CurrentImage().HasUndo());
    // Dragging again moves the floating area; a click outside applies it.
    Drag(55, 40, 45, 35);
    ExpectRect(40, 33, 60, 45);
    EXPECT_EQ(driver->Pixel(Main(), 50, 38), PicturePixel(20, 13)) << "the area at its new place";
    EXPECT_EQ(driver->Pixel(Main(), 62, 47), PicturePixel(62, 47)) << "the old place repainted";
    driver->Click(Main(), 2, 2);
    driver->PumpUntilIdle();
    EXPECT_FALSE(IsSelectionDefined());
    EXPECT_EQ(CurrentImage().GetPixelColor(40, 33), PicturePixel(10, 8));
    EXPECT_EQ(CurrentImage().GetPixelColor(60, 45), PicturePixel(30, 20));
    EXPECT_EQ(CurrentImage().GetPixelColor(63, 47), PicturePixel(63, 47));
}

TEST_F(SelectionTest, UndefineDiscardsADetachedArea) {
    Drag(10, 8, 30, 20);
    Drag(20, 14, 40, 30, true);
    ASSERT_TRUE(IsSelectionDetached());
    Command(cmd::kUndefine);
    EXPECT_FALSE(IsSelectionDefined());
    EXPECT_FALSE(AreaImage().HasImage());
    EXPECT_EQ(driver->Pixel(Main(), 35, 28), PicturePixel(35, 28));
    EXPECT_EQ(CurrentImage().GetPixelColor(35, 28), PicturePixel(35, 28));
}

TEST_F(SelectionTest, WholePictureOperationsAskAboutADetachedArea) {
    Drag(10, 8, 30, 20);
    ASSERT_TRUE(ResolveDetached(1)) << "a plain selection goes without a question";
    EXPECT_FALSE(IsSelectionDefined());

    Drag(10, 8, 30, 20);
    Drag(20, 14, 40, 30, true); // a floating copy at (30, 24)
    driver->ExpectBox("Apply detached selection area ?", platform::AnswerCancel);
    EXPECT_FALSE(ResolveDetached(1));
    EXPECT_TRUE(IsSelectionDetached());
    driver->ExpectBox("Apply detached selection area ?", platform::AnswerYes);
    EXPECT_TRUE(ResolveDetached(1));
    EXPECT_FALSE(IsSelectionDefined());
    EXPECT_EQ(CurrentImage().GetPixelColor(30, 24), PicturePixel(10, 8));

    Drag(10, 8, 30, 20);
    Drag(20, 14, 21, 15, true);
    driver->ExpectBox("Apply detached selection area ?", platform::AnswerNo);
    EXPECT_TRUE(ResolveDetached(1));
    EXPECT_FALSE(IsSelectionDefined());
    EXPECT_EQ(CurrentImage().GetPixelColor(11, 9), PicturePixel(11, 9)) << "not applied";

    // Colour depth asks before its dialog; Cancel stops it.
    Drag(10, 8, 30, 20);
    Drag(20, 14, 22, 16, true);
    driver->ExpectBox("Apply detached selection area ?", platform::AnswerCancel);
    Command(cmd::kColorDepth);
    EXPECT_TRUE(IsSelectionDetached());
}

TEST_F(SelectionTest, UndoOfAPictureRemovesAPlainSelectionButNotAColourTableUndo) {
    CurrentImage().SetUndoImage(CurrentImage().DuplicateDib());
    Drag(10, 8, 30, 20);
    ASSERT_TRUE(IsSelectionDefined());
    Command(cmd::kUndo);
    EXPECT_FALSE(IsSelectionDefined());

    Open(PalettePicture("palette.bmp", 40, 30));
    ASSERT_FALSE(CurrentImage().IsTrueColor());
    RgbQuad table[256] = {};
    CurrentImage().CopyColorTableTo(table);
    table[0] = {9, 9, 9, 0};
    CurrentImage().SetUndoColorTable(table);
    Drag(5, 5, 20, 15);
    ASSERT_TRUE(IsSelectionDefined());
    Command(cmd::kUndo);
    EXPECT_TRUE(IsSelectionDefined());
    EXPECT_EQ(driver->Pixel(Main(), 0, 0), MakeColor(9, 9, 9)) << "the old colour of index 0";

    // A detached area stays after a picture undo.
    Drag(8, 8, 12, 10, true);
    ASSERT_TRUE(IsSelectionDetached());
    CurrentImage().SetUndoImage(CurrentImage().DuplicateDib());
    Command(cmd::kUndo);
    EXPECT_TRUE(IsSelectionDetached());
}

// Area commands that come (by their keys) while the button still draws the
// rubber band are refused: the band goes on following the mouse and no
// area is detached, pasted or cropped.
TEST_F(SelectionTest, AreaCommandsAreRefusedWhileTheButtonIsDown) {
    Command(cmd::kCopy); // the whole picture, for Paste
    ASSERT_TRUE(driver->MenuItem(Main(), cmd::kPaste).enabled);
    for (int command : {cmd::kCopy, cmd::kCut, cmd::kPaste, cmd::kFlipHorizontal, cmd::kRotateLeft,
                        cmd::kCrop}) {
        driver->MouseDown(Main(), 10, 8);
        driver->MouseMove(Main(), 20, 15);
        driver->PumpUntilIdle();
        Command(command);
        driver->MouseMove(Main(), 30, 20);
        driver->PumpUntilIdle();
        driver->MouseUp(Main(), 30, 20);
        driver->PumpUntilIdle();
        ASSERT_TRUE(IsSelectionDefined()) << command;
        ExpectRect(10, 8, 30, 20);
        EXPECT_FALSE(IsSelectionDetached()) << command;
        EXPECT_FALSE(AreaImage().HasImage()) << command;
        EXPECT_EQ(CurrentImage().Width(), kW) << command;
        EXPECT_EQ(CurrentImage().GetPixelColor(10, 8), PicturePixel(10, 8)) << command;
        DiscardSelection();
    }
}

TEST_F(SelectionTest, ThickFrameIsFourPixelsWide) {
    SetOption(Opt::ThickAreaFrame, 1);
    SetFrameThickness(true);
    Drag(20, 16, 40, 30);
    for (int x = 16; x < 20; ++x)
        EXPECT_TRUE(IsPlainFrame(driver->Pixel(Main(), x, 22))) << x;
    EXPECT_EQ(driver->Pixel(Main(), 15, 22), PicturePixel(15, 22));
    // The handle: 9 x 9 from (L - 12, T - 12).
    EXPECT_TRUE(IsPlainFrame(driver->Pixel(Main(), 8, 4)));
    EXPECT_TRUE(IsPlainFrame(driver->Pixel(Main(), 16, 12)));
    EXPECT_EQ(driver->Pixel(Main(), 7, 4), PicturePixel(7, 4));
}

TEST_F(SelectionTest, RubberBandAtTheClientEdgeScrollsAndKeepsGrowing) {
    std::string wide = dir.File("wide.bmp");
    guitest::WriteBmp(wide, 4000, 60, 24, {}, PicturePixel);
    ASSERT_TRUE(Open(wide));
    const platform::WindowRect client = driver->ClientRect(Main());
    ASSERT_LT(client.right, 4000);
    ASSERT_EQ(Scroll().posX, 0);
    driver->MouseDown(Main(), 10, 20);
    driver->MouseMove(Main(), client.right - 1, 30);
    driver->PumpFor(450); // a few ticks with the mouse held at the edge
    driver->MouseUp(Main(), client.right - 1, 30);
    driver->PumpUntilIdle();
    const int scrolled = Scroll().posX;
    EXPECT_GE(scrolled, 2 * std::max(1, Scroll().pageX / 2));
    ExpectRect(10, 20, scrolled + client.right - 1, 30);
}

TEST_F(SelectionTest, ClickThatOnlyActivatesTheWindowStartsNoSelection) {
    driver->ActivateOtherWindow();
    driver->MouseDown(Main(), 10, 8);
    driver->MouseMove(Main(), 30, 20);
    driver->MouseUp(Main(), 30, 20);
    driver->PumpUntilIdle();
    EXPECT_FALSE(IsSelectionDefined());
    Drag(10, 8, 30, 20);
    EXPECT_TRUE(IsSelectionDefined());
}

} // namespace

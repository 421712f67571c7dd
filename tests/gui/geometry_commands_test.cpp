// The Edit menu's geometry in the real window on a true-colour display:
// New and its size dialog, Redimension, flips and rotations of the picture
// and of a selection area, Crop with Undo and redo, and the Resize dialog.
#include "edit_fixture.h"

#include "resources/command_ids.h"
#include "retouch/resize.h"
#include "settings/profile.h"

namespace {

using namespace platform;
using edittest::EditTest;
using edittest::PicturePixel;

// Size dialog (36) and Resize dialog (33) controls.
enum : int {
    kSizeWidth = 101,
    kSizeHeight = 102,
    kSize640 = 103,
    kSize800 = 104,
    kSize1280 = 106,
    kSizeDesktop = 107,
    kSizeMaxClient = 108,
};
enum : int {
    kCurW = 101,
    kCurH = 102,
    kNewW = 103,
    kNewH = 104,
    kAspect = 105,
    kR640 = 106,
    kRDesktop = 110,
    kColsSlider = 112,
    kRowsSlider = 113,
    kColsRatio = 114,
    kRowsRatio = 115,
    kSmooth = 116,
};

using GeometryTest = EditTest;

TEST_F(GeometryTest, NewMakesABackgroundPictureOfTheChosenSize) {
    SetOption(Opt::CBackR, 10);
    SetOption(Opt::CBackG, 20);
    SetOption(Opt::CBackB, 30);
    const ScreenMetrics m = Current().GetScreenMetrics();
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), "New Image");
        // No picture: 640 x 480 to start with.
        EXPECT_EQ(d.Text(kSizeWidth), "640");
        EXPECT_EQ(d.Text(kSizeHeight), "480");
        d.Click(kSizeDesktop);
        EXPECT_EQ(d.Text(kSizeWidth), std::to_string(m.width));
        EXPECT_EQ(d.Text(kSizeHeight), std::to_string(m.height));
        d.Click(kSizeMaxClient);
        EXPECT_EQ(d.Text(kSizeWidth), std::to_string(m.fullScreenClientWidth));
        EXPECT_EQ(d.Text(kSizeHeight),
                  std::to_string(m.fullScreenClientHeight - m.menuHeight));
        d.Click(kSize1280);
        EXPECT_EQ(d.Text(kSizeWidth), "1280");
        EXPECT_TRUE(d.Checked(kSize1280));
        // Typing unchecks every preset.
        d.Type(kSizeWidth, "70");
        EXPECT_FALSE(d.Checked(kSize1280));
        // A height that is no whole number > 0 goes back to the opening size.
        d.Type(kSizeHeight, "-3");
        d.Click(1);
        EXPECT_TRUE(d.IsOpen());
        EXPECT_EQ(d.Text(kSizeHeight), "480");
        EXPECT_EQ(d.Text(kSizeWidth), "70");
        d.Type(kSizeHeight, "40");
        d.Click(1);
    });
    Command(cmd::kNew);
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(image.HasImage());
    EXPECT_EQ(image.Width(), 70);
    EXPECT_EQ(image.Height(), 40);
    EXPECT_TRUE(image.IsTrueColor());
    EXPECT_FALSE(image.HasUndo());
    EXPECT_EQ(CurrentFilePath(), "UNTITLED");
    EXPECT_EQ(driver->Pixel(Main(), 0, 0), MakeColor(10, 20, 30));
    EXPECT_EQ(driver->Pixel(Main(), 69, 39), MakeColor(10, 20, 30));

    // A second New opens with the picture's size; Cancel keeps it.
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_EQ(d.Text(kSizeWidth), "70");
        d.Click(2);
    });
    Command(cmd::kNew);
    EXPECT_EQ(image.Width(), 70);
}

TEST_F(GeometryTest, RedimensionGrowsTheCanvasAndUndoTakesItBack) {
    Show(40, 30);
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), "Redimension Image");
        EXPECT_EQ(d.Text(kSizeWidth), "40");
        EXPECT_EQ(d.Text(kSizeHeight), "30");
        d.Type(kSizeWidth, "50");
        d.Type(kSizeHeight, "20");
        d.Click(1);
    });
    Command(cmd::kRedimension);
    DIBImage& image = CurrentImage();
    EXPECT_EQ(image.Width(), 50);
    EXPECT_EQ(image.Height(), 20);
    EXPECT_TRUE(IsImageChanged());
    EXPECT_EQ(driver->Pixel(Main(), 39, 19), PicturePixel(39, 19));
    EXPECT_EQ(driver->Pixel(Main(), 45, 5), MakeColor(0, 0, 0));
    Command(cmd::kUndo);
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(image.Height(), 30);
    EXPECT_EQ(driver->Pixel(Main(), 39, 29), PicturePixel(39, 29));
}

TEST_F(GeometryTest, FlipsAndRotationsOfThePicture) {
    Show(30, 20);
    Command(cmd::kFlipHorizontal);
    EXPECT_EQ(driver->Pixel(Main(), 0, 0), PicturePixel(29, 0));
    Command(cmd::kFlipVertical);
    EXPECT_EQ(driver->Pixel(Main(), 0, 0), PicturePixel(29, 19));
    EXPECT_TRUE(IsImageChanged());
    EXPECT_TRUE(CurrentImage().HasUndo());
    Command(cmd::kRotateRight);
    EXPECT_EQ(CurrentImage().Width(), 20);
    EXPECT_EQ(CurrentImage().Height(), 30);
    EXPECT_EQ(ClientWidth(), 20);
    // After both flips the old top-left is at the bottom right; turned
    // right it is at the bottom left.
    EXPECT_EQ(driver->Pixel(Main(), 0, 29), PicturePixel(0, 0));
    Command(cmd::kRotateLeft);
    EXPECT_EQ(CurrentImage().Width(), 30);
    EXPECT_EQ(driver->Pixel(Main(), 29, 19), PicturePixel(0, 0));
}

TEST_F(GeometryTest, CropThenUndoThenUndo) {
    Show(40, 30);
    Select(5, 6, 14, 25);
    Command(cmd::kCrop);
    DIBImage& image = CurrentImage();
    EXPECT_FALSE(IsSelectionDefined());
    EXPECT_EQ(image.Width(), 10);
    EXPECT_EQ(image.Height(), 20);
    EXPECT_EQ(driver->Pixel(Main(), 0, 0), PicturePixel(5, 6));
    EXPECT_EQ(driver->Pixel(Main(), 9, 19), PicturePixel(14, 25));
    EXPECT_TRUE(IsImageChanged());

    Command(cmd::kUndo);
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(image.Height(), 30);
    EXPECT_EQ(driver->Pixel(Main(), 0, 0), PicturePixel(0, 0));
    Command(cmd::kUndo);
    EXPECT_EQ(image.Width(), 10);
    EXPECT_EQ(driver->Pixel(Main(), 0, 0), PicturePixel(5, 6));

    // Without a selection Crop does nothing.
    Command(cmd::kCrop);
    EXPECT_EQ(image.Width(), 10);
}

TEST_F(GeometryTest, CommandsOnASelectionWorkOnTheArea) {
    Show(40, 30);
    Select(10, 10, 15, 13); // 6 x 4, centre (13, 12)
    Command(cmd::kRotateRight);
    ASSERT_TRUE(IsSelectionDetached());
    EXPECT_EQ(CurrentImage().Width(), 40);
    EXPECT_EQ(AreaImage().Width(), 4);
    EXPECT_EQ(AreaImage().Height(), 6);
    Rect r = GetSelectionRect();
    EXPECT_EQ(r.left, 11);
    EXPECT_EQ(r.top, 9);
    EXPECT_EQ(r.right, 14);
    EXPECT_EQ(r.bottom, 14);
    // The new top row is the area's left column from the bottom up.
    EXPECT_EQ(AreaImage().GetPixelColor(0, 0), PicturePixel(10, 13));
    Command(cmd::kFlipHorizontal);
    EXPECT_EQ(AreaImage().GetPixelColor(0, 0), PicturePixel(10, 10));

    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), "Redimension Area");
        EXPECT_EQ(d.Text(kSizeWidth), "4");
        d.Type(kSizeWidth, "30");
        d.Type(kSizeHeight, "20");
        d.Click(1);
    });
    Command(cmd::kRedimension);
    r = GetSelectionRect();
    EXPECT_EQ(r.right - r.left + 1, 30);
    EXPECT_EQ(r.bottom - r.top + 1, 20);
    EXPECT_EQ(AreaImage().Width(), 30);

    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), "Resize Area");
        EXPECT_EQ(d.Text(kCurW), "30");
        d.Click(kAspect);
        d.Type(kNewW, "8");
        d.Type(kNewH, "5");
        d.Click(1);
    });
    Command(cmd::kResize);
    r = GetSelectionRect();
    EXPECT_EQ(r.right - r.left + 1, 8);
    EXPECT_EQ(r.bottom - r.top + 1, 5);
    EXPECT_EQ(AreaImage().Height(), 5);
    EXPECT_EQ(CurrentImage().Width(), 40);
}

TEST_F(GeometryTest, ResizeDialogPresetsEditsAndSliders) {
    Show(100, 50);
    SetOption(Opt::SmoothResize, 0);
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_EQ(d.Caption(), "Resize Image");
        EXPECT_EQ(d.Text(kCurW), "100");
        EXPECT_EQ(d.Text(kCurH), "50");
        EXPECT_EQ(d.Text(kNewW), "100");
        EXPECT_TRUE(d.Checked(kAspect));
        EXPECT_FALSE(d.Checked(kSmooth));
        EXPECT_EQ(d.ScrollPos(kColsSlider), 100);
        EXPECT_EQ(d.Text(kColsRatio), "   1.00");

        // A preset with the aspect box: the picture fitted inside it.
        d.Click(kR640);
        EXPECT_EQ(d.Text(kNewW), "640");
        EXPECT_EQ(d.Text(kNewH), "320");
        EXPECT_EQ(d.Text(kColsRatio), "   6.40");
        EXPECT_EQ(d.ScrollPos(kColsSlider), 154);
        EXPECT_EQ(d.ScrollPos(kRowsSlider), 154);

        // Typing 200 columns and leaving the box: 200 x 100, no preset.
        d.Type(kNewW, "200");
        d.Focus(kNewH);
        EXPECT_EQ(d.Text(kNewW), "200");
        EXPECT_EQ(d.Text(kNewH), "100");
        EXPECT_FALSE(d.Checked(kR640));
        EXPECT_EQ(d.ScrollPos(kColsSlider), 110);

        // The Cols slider at its end asks for 11 times the width.
        d.Scroll(kColsSlider, ScrollBottom);
        EXPECT_EQ(d.Text(kNewW), "1100");
        EXPECT_EQ(d.Text(kNewH), "550");
        EXPECT_EQ(d.Text(kRowsRatio), "  11.00");
        d.Scroll(kRowsSlider, ScrollThumbPosition, 50);
        EXPECT_EQ(d.Text(kNewH), "25");
        EXPECT_EQ(d.Text(kNewW), "50");

        // Without the box only the edited side changes.
        d.Click(kAspect);
        d.Type(kNewH, "7");
        d.Focus(kNewW);
        EXPECT_EQ(d.Text(kNewW), "50");
        EXPECT_EQ(d.Text(kNewH), "7");

        // OK with a side that is not positive: back to the current size.
        d.Type(kNewW, "0");
        d.Click(1);
        EXPECT_TRUE(d.IsOpen());
        EXPECT_EQ(d.Text(kNewW), "100");
        EXPECT_EQ(d.Text(kNewH), "50");
        d.Type(kNewW, "30");
        d.Type(kNewH, "10");
        d.Click(kSmooth);
        d.Click(1);
    });
    Command(cmd::kResize);
    DIBImage& image = CurrentImage();
    EXPECT_EQ(image.Width(), 30);
    EXPECT_EQ(image.Height(), 10);
    EXPECT_EQ(ClientWidth(), 30);
    EXPECT_TRUE(IsImageChanged());
    // Smooth is remembered, in the settings file too.
    EXPECT_EQ(GetOption(Opt::SmoothResize), 1);
    Profile file(SettingsFilePath());
    ASSERT_TRUE(file.Load());
    EXPECT_EQ(file.GetInt(kOptionsSection, "SmoothResize", -1), 1);

    Command(cmd::kUndo);
    EXPECT_EQ(image.Width(), 100);
    EXPECT_EQ(image.Height(), 50);

    // The next time the box opens checked; Cancel changes nothing.
    qt::ScriptDialog([](qt::DialogView& d) {
        EXPECT_TRUE(d.Checked(kSmooth));
        d.Click(2);
    });
    Command(cmd::kResize);
    EXPECT_EQ(image.Width(), 100);
}

} // namespace

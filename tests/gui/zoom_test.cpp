// The display's zoom in the real window: the keys, Ctrl+wheel about the
// pointer, the painted pixels (sharp when enlarged, averaged when a
// true-colour picture is reduced), the title, the picture left untouched,
// and every mouse position (selection area, floating area, colour dropper)
// mapped to the picture at 25 %, 100 % and 400 %; FitLargePictures.
#include "viewer_fixture.h"

#include "app/edit/selection.h"
#include "app/window/display.h"
#include "resources/command_ids.h"

#include <cmath>
#include <cstdlib>

namespace {

using viewertest::ViewerTest;

// Every pixel of a true-colour picture its own colour.
ColorValue Unique(int x, int y) { return MakeColor(x & 255, y & 255, ((x >> 8) << 4 | (y >> 8)) & 255); }

class ZoomTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        SetOption(Opt::ThickAreaFrame, 0);
        SetOption(Opt::AnimateAreaFrame, 0);
        SetOption(Opt::FitLargePictures, 0);
        SetFrameThickness(false);
    }
    void TearDown() override {
        DiscardSelection();
        SetOption(Opt::FitLargePictures, 0);
        ViewerTest::TearDown();
    }
    std::string TrueColour(const std::string& name, int w, int h) {
        std::string path = dir.File(name);
        guitest::WriteBmp(path, w, h, 24, {}, Unique);
        return path;
    }
    void Drag(int x0, int y0, int x1, int y1) {
        driver->MouseDown(Main(), x0, y0);
        driver->PumpUntilIdle();
        driver->MouseMove(Main(), (x0 + x1) / 2, (y0 + y1) / 2);
        driver->PumpUntilIdle();
        driver->MouseMove(Main(), x1, y1);
        driver->PumpUntilIdle();
        driver->MouseUp(Main(), x1, y1);
        driver->PumpUntilIdle();
        driver->PumpFor(250); // the frame is drawn on the timer
    }
    std::vector<std::uint8_t> Bits() {
        DIBImage& image = CurrentImage();
        DibLock lock(image);
        std::vector<std::uint8_t> bits;
        for (int y = 0; y < image.Height(); ++y)
            bits.insert(bits.end(), image.RowPtr(y), image.RowPtr(y) + image.Width() * 3);
        return bits;
    }
};

TEST_F(ZoomTest, KeysStepTheZoomShowItInTheTitleAndLeaveThePicture) {
    ASSERT_TRUE(Open(TrueColour("steps.bmp", 40, 30)));
    const auto before = Bits();
    struct Step {
        int key;
        unsigned mods;
        double zoom;
        const char* title;
    };
    const Step steps[] = {
        {'=', platform::ModControl, 1.5, "steps.bmp (40x30x16.7 million) 150% - Ornim"},
        {platform::KeyPlus, platform::ModControl | platform::ModShift, 2,
         "steps.bmp (40x30x16.7 million) 200% - Ornim"},
        {platform::KeyPlus, platform::ModControl, 3, "steps.bmp (40x30x16.7 million) 300% - Ornim"},
        {platform::KeyMinus, platform::ModControl, 2, "steps.bmp (40x30x16.7 million) 200% - Ornim"},
        {'0', platform::ModControl, 1, "steps.bmp (40x30x16.7 million) - Ornim"},
        {platform::KeyMinus, platform::ModControl, 2.0 / 3,
         "steps.bmp (40x30x16.7 million) 66.7% - Ornim"},
        {platform::KeyMinus, platform::ModControl, 0.5, "steps.bmp (40x30x16.7 million) 50% - Ornim"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.title);
        driver->PressKey(Main(), s.key, s.mods);
        driver->PumpUntilIdle();
        EXPECT_DOUBLE_EQ(Zoom(), s.zoom);
        EXPECT_EQ(driver->Title(Main()), s.title);
    }
    EXPECT_EQ(Bits(), before);
    EXPECT_EQ(CurrentImage().Width(), 40);
    // The same commands from the menu: 100 % is greyed once chosen, and
    // every zoom command without a picture.
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), cmd::kZoomActual));
    driver->PumpUntilIdle();
    EXPECT_DOUBLE_EQ(Zoom(), 1);
    EXPECT_FALSE(driver->MenuItem(Main(), cmd::kZoomActual).enabled);
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), cmd::kZoomIn));
    driver->PumpUntilIdle();
    EXPECT_DOUBLE_EQ(Zoom(), 1.5);
    CurrentImage().Clear();
    PlaceWindow();
    Command(cmd::kNoOperation);
    for (int c : {cmd::kZoomIn, cmd::kZoomOut, cmd::kZoomActual, cmd::kZoomFit})
        EXPECT_FALSE(driver->MenuItem(Main(), c).enabled) << c;
}

TEST_F(ZoomTest, CtrlWheelZoomsAboutThePointer) {
    ASSERT_TRUE(Open(TrueColour("wheel.bmp", 300, 200)));
    // Points of the client, each with the picture pixel under it before.
    for (auto [cx, cy] : {std::pair{30, 20}, std::pair{150, 90}}) {
        SCOPED_TRACE(cx);
        SetZoomAbout(1, 0, 0);
        driver->PumpUntilIdle();
        const ColorValue under = driver->Pixel(Main(), cx, cy);
        ASSERT_EQ(under, Unique(cx + Scroll().posX, cy + Scroll().posY));
        driver->WheelAt(Main(), cx, cy, 2, platform::ModControl); // two steps in
        driver->PumpUntilIdle();
        EXPECT_DOUBLE_EQ(Zoom(), 2);
        EXPECT_EQ(driver->Pixel(Main(), cx, cy), under)
            << Scroll().posX << "," << Scroll().posY << " max " << Scroll().maxX << ","
            << Scroll().maxY << " client " << driver->ClientRect(Main()).Width();
        int px = cx, py = cy;
        ClientToPicture(px, py);
        EXPECT_EQ(Unique(px, py), under);
        driver->WheelAt(Main(), cx, cy, -1, platform::ModControl); // a step out
        driver->PumpUntilIdle();
        EXPECT_DOUBLE_EQ(Zoom(), 1.5);
        EXPECT_EQ(driver->Pixel(Main(), cx, cy), under);
    }
    // Without Ctrl the wheel still scrolls and keeps the zoom.
    SetZoomAbout(4, 0, 0);
    driver->PumpUntilIdle();
    const int top = Scroll().posY;
    driver->Wheel(Main(), -1);
    driver->PumpUntilIdle();
    EXPECT_DOUBLE_EQ(Zoom(), 4);
    EXPECT_GT(Scroll().posY, top);
}

TEST_F(ZoomTest, EnlargedPixelsAreSharpAndReducedTrueColourIsAveraged) {
    // A one-pixel checkerboard of black and white, true colour and palette.
    const std::string checkTrue = dir.File("check24.bmp");
    guitest::WriteBmp(checkTrue, 64, 64, 24, {}, [](int x, int y) {
        return (x + y) % 2 ? MakeColor(255, 255, 255) : MakeColor(0, 0, 0);
    });
    const std::string checkPalette = dir.File("check8.bmp");
    guitest::WriteBmp(checkPalette, 64, 64, 8, {MakeColor(0, 0, 0), MakeColor(255, 255, 255)},
                      [](int x, int y) { return std::uint32_t((x + y) % 2); });
    for (const std::string& path : {checkTrue, checkPalette}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(Open(path));
        const bool trueColour = CurrentImage().IsTrueColor();
        SetZoomAbout(4, 0, 0);
        driver->PumpUntilIdle();
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(driver->Pixel(Main(), x, y),
                          (x / 4 + y / 4) % 2 ? MakeColor(255, 255, 255) : MakeColor(0, 0, 0))
                    << x << "," << y;
        SetZoomAbout(0.25, 0, 0);
        driver->PumpUntilIdle();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const ColorValue c = driver->Pixel(Main(), x, y);
                if (trueColour) {
                    // Mid grey, not one of the checkerboard's colours.
                    EXPECT_GE(RedOf(c), 90) << x << "," << y;
                    EXPECT_LE(RedOf(c), 165) << x << "," << y;
                } else {
                    EXPECT_TRUE(c == MakeColor(0, 0, 0) || c == MakeColor(255, 255, 255));
                }
            }
        // Past the picture's 16 x 16 client pixels: the background.
        EXPECT_EQ(driver->Pixel(Main(), 20, 5), MakeColor(192, 192, 192));
    }
}

// Client point to picture pixel at a zoom with the view at the top-left:
// the pixel under the client pixel's centre.
int Mapped(int client, double zoom) { return int((client + 0.5) / zoom); }

TEST_F(ZoomTest, MousePositionsReachThePictureAtEveryZoom) {
    const std::string path = TrueColour("map.bmp", 400, 300);
    const ColorValue kBackground = MakeColor(1, 2, 3);
    for (double zoom : {0.25, 1.0, 4.0}) {
        SCOPED_TRACE(zoom);
        ASSERT_TRUE(Open(path)); // without the hole the last round's cut left
        SetZoomAbout(zoom, 0, 0);
        ASSERT_EQ(Scroll().posX, 0);
        ASSERT_EQ(Scroll().posY, 0);
        driver->PumpUntilIdle();

        // The selection area drawn with the mouse.
        Drag(9, 7, 61, 45);
        Rect r = GetSelectionRect();
        EXPECT_EQ(r.left, Mapped(9, zoom));
        EXPECT_EQ(r.top, Mapped(7, zoom));
        EXPECT_EQ(r.right, Mapped(61, zoom));
        EXPECT_EQ(r.bottom, Mapped(45, zoom));
        // Its frame: the client pixel just left of the area's first one.
        const int frameX = int(r.left * zoom) - 1, frameY = int(r.top * zoom) + 2;
        const ColorValue frame = driver->Pixel(Main(), frameX, frameY);
        EXPECT_TRUE(frame == MakeColor(255, 0, 0) || frame == MakeColor(255, 255, 255))
            << frameX << "," << frameY;

        // Dragging from inside detaches it and moves it by the picture
        // pixels the pointer covered.
        const Rect before = r;
        Drag(30, 20, 50, 36);
        ASSERT_TRUE(IsSelectionDetached());
        r = GetSelectionRect();
        EXPECT_EQ(r.left - before.left, Mapped(50, zoom) - Mapped(30, zoom));
        EXPECT_EQ(r.top - before.top, Mapped(36, zoom) - Mapped(20, zoom));
        // The floating area shows its pixels at its new place (reduced
        // true colour: averaged over the few pixels under the client pixel).
        driver->PumpUntilIdle();
        const int ax = int(std::ceil(r.left * zoom)) + 1, ay = int(std::ceil(r.top * zoom)) + 1;
        int px = ax, py = ay;
        ClientToPicture(px, py);
        const ColorValue shown = driver->Pixel(Main(), ax, ay);
        const ColorValue expected = Unique(before.left + px - r.left, before.top + py - r.top);
        const int slack = zoom < 1 ? 3 : 0;
        EXPECT_LE(std::abs(int(RedOf(shown)) - int(RedOf(expected))), slack);
        EXPECT_LE(std::abs(int(GreenOf(shown)) - int(GreenOf(expected))), slack);
        EXPECT_EQ(BlueOf(shown), BlueOf(expected));
        DiscardSelection();
        driver->PumpUntilIdle();

        // The colour dropper picks the pixel under the click.
        CurrentImage().SetBackgroundColor(kBackground);
        Command(cmd::kPickBackground);
        driver->Click(Main(), 70, 50); // outside the hole the cut left
        driver->PumpUntilIdle();
        EXPECT_EQ(CurrentImage().GetBackgroundColor(), Unique(Mapped(70, zoom), Mapped(50, zoom)));
    }
}

TEST_F(ZoomTest, FitLargePicturesOpensThemFittedAndSmallOnesAtFullSize) {
    const std::string large = TrueColour("large.bmp", 3000, 2000);
    const std::string small = TrueColour("small.bmp", 50, 40);
    ASSERT_TRUE(Open(large));
    EXPECT_DOUBLE_EQ(Zoom(), 1); // off: the window's own behaviour
    SetOption(Opt::FitLargePictures, 1);
    ASSERT_TRUE(Open(small));
    EXPECT_DOUBLE_EQ(Zoom(), 1);
    ASSERT_TRUE(Open(large));
    EXPECT_LT(Zoom(), 1);
    // The whole picture shows: no scrolling left.
    EXPECT_EQ(Scroll().maxX, 0);
    EXPECT_EQ(Scroll().maxY, 0);
    EXPECT_NE(driver->Title(Main()).find("%"), std::string::npos);
    // Fit to window on a picture larger than the client.
    SetOption(Opt::FitLargePictures, 0);
    ASSERT_TRUE(Open(small));
    ASSERT_TRUE(Open(large));
    EXPECT_DOUBLE_EQ(Zoom(), 1);
    Command(cmd::kZoomFit);
    EXPECT_LT(Zoom(), 1);
    EXPECT_EQ(Scroll().maxX, 0);
    EXPECT_EQ(Scroll().maxY, 0);
}

} // namespace

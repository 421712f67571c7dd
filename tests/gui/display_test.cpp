// The main window as the user sees it: the title, the painted pixels, the
// scroll bars and scrolling, and where the window places itself.
#include "gui_fixture.h"

#include "services/msgbox.h"

namespace {

using guitest::GuiTest;
using guitest::WriteBmp;

// The client's background wherever no picture is painted.
constexpr ColorValue kGray = MakeColor(192, 192, 192);

// A colour that varies with both x and y, so a pixel painted at the wrong place shows up as wrong.
ColorValue TrueColorAt(int x, int y) { return MakeColor(x * 7, y * 5, (x ^ y) * 3); }

// Sixteen entries for the 4-bit and 8-bit pictures. Every index written is taken modulo the table
// size or modulo 16, so it stays inside the table.
const std::vector<ColorValue> kTable4 = {
    MakeColor(0, 0, 0),     MakeColor(255, 0, 0),   MakeColor(0, 255, 0),   MakeColor(0, 0, 255),
    MakeColor(255, 255, 0), MakeColor(0, 255, 255), MakeColor(255, 0, 255), MakeColor(90, 90, 90),
    MakeColor(10, 20, 30),  MakeColor(40, 50, 60),  MakeColor(70, 80, 90),  MakeColor(1, 2, 3),
    MakeColor(200, 100, 0), MakeColor(0, 100, 200), MakeColor(100, 0, 200), MakeColor(255, 255, 255),
};

// The title gives width x height x number of colours; 24 bits shows as "16.7 million".
TEST_F(GuiTest, TitleNamesFileSizeAndColours) {
    struct Case {
        const char* name;
        int bits;
        std::vector<ColorValue> table;
        const char* title;
        bool paletteItem; // "&Palette entry..." is offered
    };
    const Case cases[] = {
        {"true.bmp", 24, {}, "true.bmp (40x30x16.7 million) - Ornim", false},
        {"four.bmp", 4, kTable4, "four.bmp (40x30x16) - Ornim", true},
        {"mono.bmp", 1, {MakeColor(0, 0, 0), MakeColor(255, 255, 255)},
         "mono.bmp (40x30x2) - Ornim", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File(c.name);
        WriteBmp(path, 40, 30, c.bits, c.table, [&](int x, int y) -> std::uint32_t {
            // Palette pictures store indices, here (x + y) modulo the table size, so the mono
            // picture alternates 0 and 1.
            return c.bits == 24 ? TrueColorAt(x, y) : std::uint32_t((x + y) % c.table.size());
        });
        ASSERT_TRUE(Open(path));
        EXPECT_EQ(driver->Title(Main()), c.title);
        // Menu item 185 is enabled only for pictures with a colour table; item 153 is enabled for
        // every loaded picture.
        EXPECT_EQ(driver->MenuItem(Main(), 185).enabled, c.paletteItem);
        EXPECT_TRUE(driver->MenuItem(Main(), 153).enabled);
    }
}

TEST_F(GuiTest, FailedLoadLeavesTheApplicationTitleAndGreyedCommands) {
    std::string path = dir.File("junk.bin");
    // A hundred bytes of 0x55 match no picture format, so the box naming the path is expected.
    testutil::WriteFile(path, std::vector<std::uint8_t>(100, 0x55));
    driver->ExpectBox("File type is not supported:\n\n" + path);
    EXPECT_FALSE(Open(path));
    // After the failure, the title falls back to appTitle alone.
    EXPECT_EQ(driver->Title(Main()), appTitle);
    // Items 153 and 170 are greyed with no picture loaded, while 152 stays enabled.
    EXPECT_FALSE(driver->MenuItem(Main(), 153).enabled);
    EXPECT_FALSE(driver->MenuItem(Main(), 170).enabled);
    EXPECT_TRUE(driver->MenuItem(Main(), 152).enabled);
    // The client shows the grey background only.
    platform::WindowRect client = driver->ClientRect(Main());
    ASSERT_FALSE(client.Empty());
    // The centre of the client is sampled for the grey background.
    EXPECT_EQ(driver->Pixel(Main(), client.right / 2, client.bottom / 2), kGray);
}

TEST_F(GuiTest, PaintsEveryPixelOfTrueColourAndPalettePictures) {
    struct Case {
        int bits;
        std::vector<ColorValue> table;
    };
    // The 8-bit case reuses the 16-entry table, which is enough because index() never exceeds 15.
    const Case cases[] = {{24, {}}, {4, kTable4}, {8, kTable4}};
    // A window larger than the picture, kept at the size it was given.
    SetOption(Opt::AutoResize, 0);
    // PosNoMove keeps the window where it is and sets only its 300 x 300 size.
    platform::Current().SetWindowPos(Main(), 0, 0, 300, 300, platform::PosNoMove);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        std::string path = dir.File("paint.bmp");
        // For example, x = 5 and y = 2 give 17 mod 16 = 1.
        auto index = [](int x, int y) { return std::uint32_t((x * 3 + y) % 16); };
        WriteBmp(path, 23, 17, c.bits, c.table, [&](int x, int y) -> std::uint32_t {
            return c.bits == 24 ? TrueColorAt(x, y) : index(x, y);
        });
        ASSERT_TRUE(Open(path));
        int wrong = 0;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x) {
                ColorValue want = c.bits == 24 ? TrueColorAt(x, y) : c.table[index(x, y)];
                // Counts the mismatches, so a failure reports how many pixels are wrong rather
                // than failing once per pixel.
                wrong += driver->Pixel(Main(), x, y) != want;
            }
        EXPECT_EQ(wrong, 0);
        // The rest of the client is grey.
        platform::WindowRect client = driver->ClientRect(Main());
        ASSERT_GT(client.right, 23);
        // Column 23 is the first column right of the 23-pixel-wide picture.
        EXPECT_EQ(driver->Pixel(Main(), 23, 0), kGray);
        EXPECT_EQ(driver->Pixel(Main(), client.right - 1, client.bottom - 1), kGray);
    }
}

TEST_F(GuiTest, RefusedBandsAreRepaintedInQuartersUntilTheWholePictureShows) {
    std::string path = dir.File("bands.bmp");
    WriteBmp(path, 120, 90, 24, {}, TrueColorAt);
    ASSERT_TRUE(Open(path));
    // Bands larger than 700 pixels are refused by the driver; the whole picture is 120 x 90 =
    // 10800 pixels.
    driver->SetBandLimit(700);
    // Cleared so that only the bands of this repaint are checked.
    driver->drawn.clear();
    RepaintAll(false);
    driver->PumpUntilIdle();
    ASSERT_FALSE(driver->drawn.empty());
    for (const auto& r : driver->drawn)
        EXPECT_LE(long(r.Width()) * r.Height(), 700);
    int wrong = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            wrong += driver->Pixel(Main(), x, y) != TrueColorAt(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST_F(GuiTest, BandsTheDeviceNeverTakesAreGivenUpInsteadOfSplitForEver) {
    std::string path = dir.File("refused.bmp");
    WriteBmp(path, 30, 20, 24, {}, TrueColorAt);
    ASSERT_TRUE(Open(path));
    // A limit this low leaves most bands refused. The test only requires that PumpUntilIdle
    // returns and the driver ends idle.
    driver->SetBandLimit(4);
    RepaintAll(false);
    driver->PumpUntilIdle();
    EXPECT_TRUE(driver->Idle());
    // What the device took is right.
    for (const auto& r : driver->drawn)
        EXPECT_EQ(driver->Pixel(Main(), r.left, r.top), TrueColorAt(r.left, r.top));
}

// A picture taller than the screen gets a vertical bar; one line of
// scrolling moves the pixels and paints one new row only.
TEST_F(GuiTest, ScrollingOneLinePaintsOnlyTheUncoveredRow) {
    std::string path = dir.File("tall.bmp");
    // 2000 rows are taller than the desktop, so a vertical bar is needed; 150 columns are not
    // wider than it.
    const int W = 150, H = 2000;
    WriteBmp(path, W, H, 24, {}, TrueColorAt);
    ASSERT_TRUE(Open(path));
    platform::WindowRect client = driver->ClientRect(Main());
    platform::qt::ScrollBarState bar = driver->ScrollBar(Main(), platform::BarVertical);
    ASSERT_TRUE(bar.shown);
    // The bar's range covers exactly the rows hidden below the client.
    EXPECT_EQ(bar.max, H - client.Height());
    EXPECT_FALSE(driver->ScrollBar(Main(), platform::BarHorizontal).shown);
    EXPECT_EQ(client.Width(), W);

    // Each step has its action, the expected vertical position after it, and the single strip
    // expected to be repainted.
    struct Step {
        const char* how;
        std::function<void()> act;
        int posY;
        platform::WindowRect strip;
    };
    const int ch = client.Height();
    // Down moves the view by one row and repaints the bottom row (ch - 1 to ch). Up, from position
    // 2 back to 1, repaints the top row.
    const Step steps[] = {
        {"Down key", [&] { driver->PressKey(Main(), platform::KeyDown); }, 1,
         {0, ch - 1, W, ch}},
        {"bar arrow down",
         [&] { driver->ScrollBarAction(Main(), platform::BarVertical, platform::ScrollLineDown); },
         2, {0, ch - 1, W, ch}},
        {"Up key", [&] { driver->PressKey(Main(), platform::KeyUp); }, 1, {0, 0, W, 1}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.how);
        driver->drawn.clear();
        s.act();
        driver->PumpUntilIdle();
        EXPECT_EQ(Scroll().posY, s.posY);
        EXPECT_EQ(driver->ScrollBar(Main(), platform::BarVertical).pos, s.posY);
        // Exactly one band is drawn; the rest of the client is moved, not repainted.
        ASSERT_EQ(driver->drawn.size(), 1u);
        EXPECT_EQ(driver->drawn[0].top, s.strip.top);
        EXPECT_EQ(driver->drawn[0].bottom, s.strip.bottom);
        EXPECT_EQ(driver->drawn[0].left, 0);
        EXPECT_EQ(driver->drawn[0].right, W);
        // What shows is the picture from the new position, moved pixels included.
        int wrong = 0;
        // Every 7th row and 5th column are sampled; client row y must show picture row y + posY.
        for (int y = 0; y < ch; y += 7)
            for (int x = 0; x < W; x += 5)
                wrong += driver->Pixel(Main(), x, y) != TrueColorAt(x, y + s.posY);
        EXPECT_EQ(wrong, 0);
    }

    // A page is a quarter of the client height; the end key of the bar
    // reaches the last row; the Right key has nothing to scroll.
    driver->PressKey(Main(), platform::KeyPageDown);
    driver->PumpUntilIdle();
    // From position 1, a page down adds ch / 4 under integer division.
    EXPECT_EQ(Scroll().posY, 1 + ch / 4);
    driver->ScrollBarAction(Main(), platform::BarVertical, platform::ScrollBottom);
    driver->PumpUntilIdle();
    // ScrollBottom goes to the largest position, H - ch, where the last client row shows picture
    // row H - 1.
    EXPECT_EQ(Scroll().posY, H - ch);
    EXPECT_EQ(driver->Pixel(Main(), 3, ch - 1), TrueColorAt(3, H - 1));
    driver->drawn.clear();
    // With no horizontal range, Right does nothing; at the bottom, Down cannot move either, so
    // nothing is drawn.
    driver->PressKey(Main(), platform::KeyRight);
    driver->PressKey(Main(), platform::KeyDown);
    driver->PumpUntilIdle();
    EXPECT_TRUE(driver->drawn.empty());
    EXPECT_EQ(Scroll().posY, H - ch);
}

TEST_F(GuiTest, HiddenBarsStillScrollThroughTheKeys) {
    // The option is turned off and the bars are hidden before the picture opens.
    SetOption(Opt::ShowSBars, 0);
    ShowScrollBars(false);
    std::string path = dir.File("hidden.bmp");
    WriteBmp(path, 80, 1500, 24, {}, TrueColorAt);
    ASSERT_TRUE(Open(path));
    EXPECT_FALSE(driver->ScrollBar(Main(), platform::BarVertical).shown);
    platform::WindowRect client = driver->ClientRect(Main());
    // The scroll range is still kept while the bars are hidden.
    EXPECT_EQ(Scroll().maxY, 1500 - client.Height());
    driver->PressKey(Main(), platform::KeyDown);
    driver->PressKey(Main(), platform::KeyDown);
    driver->PumpUntilIdle();
    EXPECT_EQ(Scroll().posY, 2);
    // After two Down presses, client row 0 shows picture row 2.
    EXPECT_EQ(driver->Pixel(Main(), 10, 0), TrueColorAt(10, 2));
}

TEST_F(GuiTest, PositionCommandsPlaceTheWindow) {
    std::string path = dir.File("place.bmp");
    WriteBmp(path, 200, 150, 24, {}, TrueColorAt);
    ASSERT_TRUE(Open(path));
    platform::ScreenMetrics m = platform::Current().GetScreenMetrics();
    struct Case {
        int key;
        int command;
        std::function<bool(const platform::WindowRect&)> placed;
    };
    const Case cases[] = {
        {'C', 110,
         [&](const platform::WindowRect& r) {
             // Centred in the work area, with integer division on both axes.
             return r.left == m.workLeft + (m.workWidth - r.Width()) / 2 &&
                    r.top == m.workTop + (m.workHeight - r.Height()) / 2;
         }},
        // The corners of the screen's free area, the title bar on the screen.
        {platform::KeyHome, 106,
         [&](const platform::WindowRect& r) {
             return r.left == m.workLeft && r.top == m.workTop;
         }},
        {platform::KeyPageDown, 109,
         [&](const platform::WindowRect& r) {
             return r.right == m.workLeft + m.workWidth && r.bottom == m.workTop + m.workHeight;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Ctrl with the key must set PosMode to the command's number and place the window at once.
        driver->PressKey(Main(), c.key, platform::ModControl);
        driver->PumpUntilIdle();
        EXPECT_EQ(GetOption(Opt::PosMode), c.command);
        platform::WindowRect r = driver->WindowGeometry(Main());
        EXPECT_TRUE(c.placed(r)) << r.left << "," << r.top << " " << r.Width() << "x"
                                 << r.Height();
        // Placing the window moves it without resizing the client.
        EXPECT_EQ(driver->ClientRect(Main()).Width(), 200);
        EXPECT_EQ(driver->ClientRect(Main()).Height(), 150);
    }
}

// After the full-screen view the window is placed again by timer 11.
TEST_F(GuiTest, PlacementRequestWaitsForItsTimer) {
    std::string path = dir.File("later.bmp");
    WriteBmp(path, 200, 150, 24, {}, TrueColorAt);
    ASSERT_TRUE(Open(path));
    platform::WindowRect before = driver->WindowGeometry(Main());
    SetOption(Opt::PosMode, 110); // takes effect at the next placement only
    // Command 209 does not move the window right away; PumpFor(300) gives the timer time to fire.
    driver->PostCommand(Main(), 209);
    driver->PumpUntilIdle();
    EXPECT_EQ(driver->WindowGeometry(Main()).left, before.left);
    driver->PumpFor(300);
    platform::ScreenMetrics m = platform::Current().GetScreenMetrics();
    platform::WindowRect after = driver->WindowGeometry(Main());
    // The check centres against the full screen width, m.width, not the work area.
    EXPECT_EQ(after.left, (m.width - after.Width()) / 2);
}

TEST_F(GuiTest, AutoResizeFitsTheClientAndNarrowWindowsGetShortTitles) {
    std::string path = dir.File("small.bmp");
    WriteBmp(path, 100, 100, 24, {}, TrueColorAt);
    ASSERT_TRUE(Open(path));
    platform::WindowRect client = driver->ClientRect(Main());
    // With AutoResize on by default, the client fits the 100 x 100 picture exactly.
    EXPECT_EQ(client.Width(), 100);
    EXPECT_EQ(client.Height(), 100);
    // 100 pixels are too few for the full titles.
    EXPECT_EQ(driver->MenuBarTitles(Main()),
              (std::vector<std::string>{"&F", "&E", "&R", "&O", "&H"}));

    std::string wide = dir.File("wide.bmp");
    WriteBmp(wide, 600, 80, 24, {}, TrueColorAt);
    ASSERT_TRUE(Open(wide));
    // At 600 pixels, the full menu titles fit.
    EXPECT_EQ(driver->MenuBarTitles(Main()),
              (std::vector<std::string>{"&File", "&Edit", "&Retouch", "&Options", "&Help"}));

    // Sizing by hand is undone while AutoResize is on.
    platform::WindowRect r = driver->WindowGeometry(Main());
    // The window is enlarged by hand with PosNoMove, and the client is then expected back at the
    // picture's size.
    platform::Current().SetWindowPos(Main(), 0, 0, r.Width() + 50, r.Height() + 40,
                                     platform::PosNoMove);
    driver->PumpUntilIdle();
    EXPECT_EQ(driver->ClientRect(Main()).Width(), 600);
    EXPECT_EQ(driver->ClientRect(Main()).Height(), 80);

    // Without it the window keeps the size it was given; the bar ranges follow.
    SetOption(Opt::AutoResize, 0);
    // Now 100 pixels narrower than the picture needs, which hides columns and shows the horizontal
    // bar.
    platform::Current().SetWindowPos(Main(), 0, 0, r.Width() - 100, r.Height(),
                                     platform::PosNoMove);
    driver->PumpUntilIdle();
    EXPECT_EQ(driver->WindowGeometry(Main()).Width(), r.Width() - 100);
    platform::qt::ScrollBarState h = driver->ScrollBar(Main(), platform::BarHorizontal);
    EXPECT_TRUE(h.shown);
    // The horizontal range equals the number of picture columns hidden by the narrower client.
    EXPECT_EQ(h.max, 600 - driver->ClientRect(Main()).Width());
}

TEST_F(GuiTest, MinimisedWindowShowsAThumbnailOfThePicture) {
    // Left half red, right half blue: the thumbnail keeps the halves.
    auto halves = [](int x, int) { return x < 100 ? MakeColor(255, 0, 0) : MakeColor(0, 0, 255); };
    std::string path = dir.File("thumb.bmp");
    WriteBmp(path, 200, 100, 24, {}, halves);
    ASSERT_TRUE(Open(path));
    // No thumbnail is painted while the window is not minimised.
    EXPECT_FALSE(driver->HasPaintedIcon(Main()));
    platform::Current().ShowWindow(Main(), platform::ShowMinimized);
    driver->PumpUntilIdle();
    ASSERT_TRUE(platform::Current().IsIconic(Main()));
    ASSERT_TRUE(driver->HasPaintedIcon(Main()));
    // A 64-pixel face: the 200 x 100 picture fits in as 62 x 31, centred.
    EXPECT_EQ(IconImage().Width(), 62);
    EXPECT_EQ(IconImage().Height(), 31);
    // A 62-wide face centred in 64 starts at x = 1, so x = 10 falls in the red half and x = 50 in
    // the blue half. Row 5 is above the 31 centred rows and stays grey.
    EXPECT_EQ(driver->IconPixel(Main(), 10, 32), MakeColor(255, 0, 0));
    EXPECT_EQ(driver->IconPixel(Main(), 50, 32), MakeColor(0, 0, 255));
    EXPECT_EQ(driver->IconPixel(Main(), 32, 5), kGray);

    // A picture loaded meanwhile shows at once (the window stays minimised).
    std::string green = dir.File("green.bmp");
    WriteBmp(green, 50, 50, 24, {}, [](int, int) { return MakeColor(0, 255, 0); });
    ASSERT_TRUE(Open(green));
    EXPECT_TRUE(platform::Current().IsIconic(Main()));
    // The new picture replaces the face without restoring the window; its centre pixel is green.
    EXPECT_EQ(driver->IconPixel(Main(), 32, 32), MakeColor(0, 255, 0));

    // Without thumbnails the program's own icon shows; restoring drops the face.
    SetOption(Opt::ShowThumbsIcon, 0);
    // Called directly so that the changed option takes effect while the window stays minimised.
    PaintIconThumbnail();
    EXPECT_FALSE(driver->HasPaintedIcon(Main()));
    SetOption(Opt::ShowThumbsIcon, 1);
    PaintIconThumbnail();
    EXPECT_TRUE(driver->HasPaintedIcon(Main()));
    platform::Current().ShowWindow(Main(), platform::ShowRestore);
    driver->PumpUntilIdle();
    EXPECT_FALSE(platform::Current().IsIconic(Main()));
    EXPECT_FALSE(driver->HasPaintedIcon(Main()));
}

// The selection frame's brushes: an 8 x 8 pattern on the client's grid,
// whatever rectangle is filled.
TEST_F(GuiTest, PatternFillsLieOnTheClientGrid) {
    std::uint32_t pattern[64];
    for (int i = 0; i < 64; ++i)
        pattern[i] = (i / 8 + i % 8) % 3 == 0 ? MakeColor(255, 0, 0) : MakeColor(255, 255, 255);
    auto& p = platform::Current();
    platform::DeviceContext dc = p.GetDC(Main());
    ASSERT_NE(dc, 0u);
    // The fill starts at (3, 5), which is not a multiple of 8, to show that the pattern follows
    // the client grid rather than the rectangle.
    p.FillRectPattern(dc, {3, 5, 40, 30}, pattern);
    p.ReleaseDC(Main(), dc);
    int wrong = 0;
    for (int y = 5; y < 30; ++y)
        for (int x = 3; x < 40; ++x)
            wrong += driver->Pixel(Main(), x, y) != pattern[(y % 8) * 8 + x % 8];
    EXPECT_EQ(wrong, 0);
    // Column 2 is left of the fill, and column 40 is past its exclusive right edge, so both stay
    // grey.
    EXPECT_EQ(driver->Pixel(Main(), 2, 5), kGray);
    EXPECT_EQ(driver->Pixel(Main(), 40, 29), kGray);
}

TEST_F(GuiTest, SizeQueryAnswersWidthAndHeight) {
    auto ask = [&] {
        // A MsgUser message with wParam 800 asks for the picture's size; with no picture loaded,
        // the answer is 0.
        return platform::Current().SendMessage({Main(), platform::MsgUser, 800, 0});
    };
    EXPECT_EQ(ask(), 0);
    std::string path = dir.File("q.bmp");
    WriteBmp(path, 321, 123, 24, {}, TrueColorAt);
    ASSERT_TRUE(Open(path));
    // The width sits in the low 16 bits and the height in the high 16 bits: 321 | (123 << 16).
    EXPECT_EQ(ask(), std::intptr_t(321 | (123 << 16)));
}

} // namespace

// The started program: its empty window, and a start that fails.
#include "gui_fixture.h"

#include "services/longop.h"
#include "services/msgbox.h"

namespace {

using guitest::GuiTest;

// Checks the window right after the fixture's start: it carries the program's title, holds an
// untitled file and has its default size of 320 by 400.
TEST_F(GuiTest, StartsWithAnEmptyWindowOfTheDefaultSize) {
    EXPECT_EQ(driver->Title(Main()), appTitle);
    EXPECT_EQ(CurrentFileTitle(), "untitled");
    platform::WindowRect r = driver->WindowGeometry(Main());
    EXPECT_EQ(r.Width(), 320);
    EXPECT_EQ(r.Height(), 400);
    EXPECT_EQ(driver->MenuBarTitles(Main()),
              (std::vector<std::string>{"&File", "&Edit", "&Retouch", "&Options", "&Help"}));
    // Item 164's text holds both its mnemonic and, after a tab, its shortcut; the item is greyed
    // in the untitled window.
    EXPECT_EQ(driver->MenuItem(Main(), 164).text, "Re&size...\tCtrl+R");
    EXPECT_FALSE(driver->MenuItem(Main(), 164).enabled);
    EXPECT_FALSE(driver->ScrollBar(Main(), platform::BarVertical).shown);
}

TEST_F(GuiTest, ASecondStartStopsAtTheWindowClassAndLeavesTheWindowAlone) {
    // The box is expected before the call so the driver answers it when it comes; the fixture's
    // own start has already registered the class, so this second start fails there.
    driver->ExpectBox("Cannot register main window class");
    EXPECT_FALSE(StartUp({}, platform::ShowNormal));
    // Exactly one box came, with the exclamation icon, and the running window stays visible with
    // no quit under way.
    ASSERT_EQ(driver->Boxes().size(), 1u);
    EXPECT_EQ(driver->Boxes()[0].style, unsigned(platform::BoxIconExclamation));
    EXPECT_TRUE(driver->Visible(Main()));
    EXPECT_FALSE(IsQuitting());
}

// The full-screen class, registered at start, paints its black background
// by itself until its own procedure takes over.
TEST_F(GuiTest, FullScreenClassPaintsBlack) {
    auto& p = platform::Current();
    platform::WindowId full =
        p.CreateWindow(kFullClassName, "", platform::StylePopup, 0, 0, 200, 100, 0);
    ASSERT_NE(full, 0u);
    p.ShowWindow(full, platform::ShowShow);
    driver->PumpUntilIdle();
    platform::WindowRect r = driver->ClientRect(full);
    EXPECT_EQ(r.Width(), 200);
    EXPECT_EQ(r.Height(), 100);
    EXPECT_EQ(driver->Pixel(full, 0, 0), 0u);
    EXPECT_EQ(driver->Pixel(full, 199, 99), 0u);
    p.DestroyWindow(full);
    driver->PumpUntilIdle();
    EXPECT_FALSE(driver->Visible(full));
    EXPECT_TRUE(driver->Visible(Main()));
}

} // namespace

// Ending the program while a load runs: closing the window asks first; No
// lets the load go on, Yes stops it and ends the program without asking
// about unsaved changes. (This test ends the program: it stays alone in
// its executable.)
#include "gui_fixture.h"

#include "services/longop.h"

namespace {

using guitest::GuiTest;
using guitest::WriteBmp;

TEST_F(GuiTest, ClosingDuringALoadAsksAndYesEndsTheProgram) {
    std::vector<ColorValue> table = {MakeColor(0, 0, 0), MakeColor(255, 255, 255)};
    std::string path = dir.File("long.bmp");
    WriteBmp(path, 300, 2500, 1, table, [](int x, int y) { return std::uint32_t((x ^ y) & 1); });

    struct Case {
        int answer;
        bool ends;
    };
    for (const Case c : {Case{platform::AnswerNo, false}, Case{platform::AnswerYes, true}}) {
        SCOPED_TRACE(c.answer);
        Fresh();
        MarkChanged(); // would be asked about if the program ended the ordinary way
        bool closed = false;
        driver->onTitle = [&](const std::string& title) {
            if (title == "long.bmp-20%" && !closed) {
                driver->Close(Main());
                closed = true;
            }
        };
        driver->ExpectBox("Cancel current operation and exit?", c.answer);
        bool loaded = Open(path);
        EXPECT_TRUE(closed);
        EXPECT_EQ(driver->PendingExpectations(), 0u);
        EXPECT_EQ(driver->Boxes().size(), 1u);
        EXPECT_EQ(loaded, !c.ends);
        EXPECT_EQ(driver->quitSeen, c.ends);
        EXPECT_EQ(IsQuitting(), c.ends);
        EXPECT_EQ(MainWindow() != 0 && driver->Visible(MainWindow()), !c.ends);
    }
    // Ending again does nothing.
    Shutdown();
    EXPECT_TRUE(QueryExit());
}

} // namespace

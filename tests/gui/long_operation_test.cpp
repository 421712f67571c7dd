// A load as a long operation in the real window: the status menu, the
// progress titles, and cancelling through the status menu's item or the
// Escape key.
#include "gui_fixture.h"

#include "services/longop.h"
#include "services/msgbox.h"

#include <cstdio>
#include <set>

namespace {

using guitest::GuiTest;
using guitest::WriteBmp;

const std::vector<std::string> kFullTitles = {"&File", "&Edit", "&Retouch", "&Options", "&Help"};
const std::vector<std::string> kLoadingBar = {"&Loading (click here to cancel)..."};

bool IsProgressTitle(const std::string& title, const std::string& file) {
    // The prefix test comes first, so back() is reached only on a title at least as long as the
    // prefix, never on an empty one.
    if (title.rfind(file + "-", 0) != 0 || title.back() != '%')
        return false;
    // The length leaves out the file name, the dash and the percent sign. For "big.bmp-10%" (11
    // characters) and "big.bmp" (7), the digits start at 8 and run 11 - 7 - 2 = 2 characters,
    // giving "10".
    std::string digits = title.substr(file.size() + 1, title.size() - file.size() - 2);
    if (digits.size() < 2 || digits.size() > 3)
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    // stoi only ever sees two or three plain digits here, so it cannot throw.
    return std::stoi(digits) <= 100;
}

TEST_F(GuiTest, CancelThroughTheStatusMenuOrEscapeAsksAndObeysTheAnswer) {
    struct Case {
        int bits;
        int answer;
        bool loaded;
        bool escape; // the Escape key instead of the status menu
    };
    // A 1-bit picture (2 colours) answered No must finish loading, and a 4-bit one (16 colours)
    // answered Yes must be abandoned. Each pairing is tried once through the menu and once through
    // Escape.
    const Case cases[] = {
        {1, platform::AnswerNo, true, false},
        {4, platform::AnswerYes, false, false},
        {1, platform::AnswerNo, true, true},
        {4, platform::AnswerYes, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        SCOPED_TRACE(c.answer);
        SCOPED_TRACE(c.escape ? "Escape" : "status menu");
        // The palette holds 1 << bits entries. With i at most 15, i * 17 stays within 0..255.
        std::vector<ColorValue> table(std::size_t(1) << c.bits);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = MakeColor(int(i * 17), 255 - int(i * 17), 128);
        // 3000 rows make the load long enough to pass through many progress titles before it ends.
        const int W = 400, H = 3000;
        std::string path = dir.File("big.bmp");
        WriteBmp(path, W, H, c.bits, table,
                 [&](int x, int y) { return std::uint32_t((x + y) % table.size()); });
        Fresh();

        // The flag makes sure the cancel is sent only at the first "10%" title, even if that title
        // comes round again.
        bool clicked = false;
        std::vector<std::string> barDuringLoad;
        driver->onTitle = [&](const std::string& title) {
            if (title == "big.bmp-10%" && !clicked) {
                barDuringLoad = driver->MenuBarTitles(Main());
                if (c.escape) {
                    driver->PressKey(Main(), platform::KeyEscape);
                    clicked = true;
                } else {
                    clicked = driver->ChooseMenuItem(Main(), kCmdCancel);
                }
            }
        };
        driver->ExpectBox("Are you sure you want to Cancel the operation?", c.answer);
        EXPECT_EQ(Open(path), c.loaded);
        EXPECT_TRUE(clicked);
        EXPECT_EQ(barDuringLoad, kLoadingBar);
        ASSERT_EQ(driver->Boxes().size(), 1u);
        EXPECT_EQ(driver->Boxes()[0].style, unsigned(platform::BoxIconQuestion | platform::BoxYesNo));
        EXPECT_EQ(driver->Boxes()[0].caption, appTitle);

        std::set<std::string> progress;
        std::vector<std::string> shown;
        // The application title and finished titles containing " - " (such as "big.bmp
        // (400x3000x16) - Ornim") are skipped, so only progress titles are checked.
        for (const std::string& t : driver->titles)
            if (t != appTitle && t.find(" - ") == std::string::npos) {
                EXPECT_TRUE(IsProgressTitle(t, "big.bmp")) << t;
                progress.insert(t);
                shown.push_back(t);
            }
        // At most 101 distinct titles: 00% through 100%.
        EXPECT_LE(progress.size(), 101u);
        EXPECT_TRUE(progress.count("big.bmp-00%"));
        EXPECT_TRUE(progress.count("big.bmp-10%"));
        // Each percentage is shown once.
        EXPECT_EQ(shown.size(), progress.size());

        EXPECT_EQ(CurrentImage().HasImage(), c.loaded);
        EXPECT_EQ(driver->MenuBarTitles(Main()), kFullTitles);
        if (c.loaded) {
            EXPECT_TRUE(progress.count("big.bmp-99%"));
            char title[64];
            // For the 4-bit case this builds "big.bmp (400x3000x16) - Ornim". The last number is
            // the palette size.
            std::snprintf(title, sizeof title, "big.bmp (%dx%dx%d) - Ornim", W, H,
                          int(table.size()));
            EXPECT_EQ(driver->Title(Main()), title);
            EXPECT_TRUE(driver->ScrollBar(Main(), platform::BarVertical).shown);
        } else {
            // The cancel came at 10%, so an abandoned load never reached 50%.
            EXPECT_FALSE(progress.count("big.bmp-50%"));
            EXPECT_EQ(driver->Title(Main()), appTitle);
            EXPECT_FALSE(driver->ScrollBar(Main(), platform::BarVertical).shown);
        }
        EXPECT_EQ(driver->PendingExpectations(), 0u);
    }
}

// While a list of files is worked through, a click on the picture asks to
// stop it.
TEST_F(GuiTest, ClickDuringABatchAsksToStopIt) {
    for (int answer : {platform::AnswerNo, platform::AnswerYes}) {
        SCOPED_TRACE(answer);
        BeginBatch();
        driver->ExpectBox("Are you sure you want to Cancel the operation?", answer);
        driver->Click(Main(), 5, 5);
        driver->PumpUntilIdle();
        EXPECT_EQ(IsBatchStopRequested(), answer == platform::AnswerYes);
        // The batch's next pump sees the cancel.
        EXPECT_EQ(PumpPending(), answer == platform::AnswerYes ? 0 : 1);
        EndBatch();
        EXPECT_FALSE(IsBatchRunning());
    }
    // Without a batch the click asks nothing, and with no long operation
    // running neither does Escape.
    driver->Click(Main(), 5, 5);
    driver->PressKey(Main(), platform::KeyEscape);
    driver->PumpUntilIdle();
    EXPECT_EQ(driver->Boxes().size(), 2u);
}

} // namespace

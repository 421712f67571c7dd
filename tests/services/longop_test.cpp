/*
 * Checks the message-box helpers and the long-operation services against the console backend.
 * Boxes scripts the answers that questions take and records every box shown, with its text, style
 * and caption. The wait-cursor tests rely on BeginWait and EndWait calls being paired, because the
 * cursor goes back only when the last EndWait arrives. The progress, menu and cancel tests drive
 * the console directly, through its title callback, its menu table and its message queue.
 */
#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "test_util.h"

#include <gtest/gtest.h>

using testutil::Boxes;

namespace {

// The four scripted answers are listed in the order the four questions below expect them. The info
// and warning boxes and the two report helpers take no part in that order.
TEST(MessageBoxes, StyleCaptionAndAnswerByPurpose) {
    Boxes boxes;
    boxes.Answer(platform::AnswerOk);
    boxes.Answer(platform::AnswerCancel);
    boxes.Answer(platform::AnswerNo);
    boxes.Answer(platform::AnswerYes);
    InfoBox("info %d", 1);
    EXPECT_EQ(WarnBox("warn %s", "x"), platform::AnswerOk);
    EXPECT_TRUE(AskOkCancel("ok?"));
    EXPECT_FALSE(AskOkCancelFor(0, "ok?"));
    EXPECT_EQ(AskYesNoCancel("save?"), platform::AnswerNo);
    EXPECT_EQ(AskYesNo("sure?"), platform::AnswerYes);
    ReportNoMemory();
    ReportShortFile("/a/B.bmp");
    struct Expect {
        const char* text;
        unsigned style;
    } expected[] = {
        {"info 1", 0x40}, {"warn x", 0x30}, {"ok?", 0x21},
        {"ok?", 0x21},    {"save?", 0x23},  {"sure?", 0x24},
        {"Not enough memory !", 0x30}, {"Short file: /a/B.bmp", 0x30},
    };
    // Every box is recorded in call order, the two report helpers included, so the eight entries
    // line up with the calls above. Each one must carry appTitle as its caption.
    ASSERT_EQ(boxes.shown().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(boxes.shown()[i].text, expected[i].text);
        EXPECT_EQ(boxes.shown()[i].style, expected[i].style) << i;
        EXPECT_EQ(boxes.shown()[i].caption, appTitle);
    }
}

// A 1000-character path checks that the formatted text reaches the box whole, with no fixed buffer
// cutting it short.
TEST(MessageBoxes, LongPathsAreNotCut) {
    Boxes boxes;
    std::string path(1000, 'p');
    WarnBox("Cannot open:\n\n%s", path.c_str());
    EXPECT_EQ(boxes.texts().at(0), "Cannot open:\n\n" + path);
}

// Two BeginWait calls need two EndWait calls. After the first EndWait the wait cursor stays, and
// only the second one brings back the image cursor.
TEST(LongOperations, WaitCursorNests) {
    auto& c = platform::Console();
    BeginWait();
    BeginWait();
    EndWait();
    EXPECT_TRUE(IsWaitShown());
    EXPECT_EQ(c.cursor, platform::Cursor::Wait);
    EndWait();
    EXPECT_FALSE(IsWaitShown());
    EXPECT_EQ(c.cursor, platform::Cursor::Image);
}

// 1001 steps over rows 0 to 1000 give exactly 101 titles, one for each percent from 0 to 100,
// because a title is set only when the percent changes. Below 100 the percent is padded to two
// digits, so step 70 gives "07%".
TEST(LongOperations, PercentTitlesNeverRepeatAndRunToOneHundred) {
    Boxes boxes;
    std::vector<std::string> titles;
    platform::Console().onTitle = [&](const std::string& t) { titles.push_back(t); };
    SetIoFileTitle("pic.bmp");
    ResetProgress();
    for (long row = 0; row <= 1000; ++row)
        ASSERT_TRUE(ProgressStep(row, 1000));
    ASSERT_EQ(titles.size(), 101u);
    EXPECT_EQ(titles.front(), "pic.bmp-00%");
    EXPECT_EQ(titles[7], "pic.bmp-07%");
    EXPECT_EQ(titles.back(), "pic.bmp-100%");
}

// The main menu id is recorded first, so that RestoreMainMenu can put 77 back after the status
// menu replaced it.
TEST(LongOperations, StatusMenuSwapsAndRestores) {
    auto& c = platform::Console();
    SetMainMenu(77);
    c.SetMenu(MainWindow(), 77);
    ShowStatusMenu(kStatusSaving);
    EXPECT_EQ(c.GetMenu(MainWindow()), platform::MenuId(kStatusSaving));
    RestoreMainMenu();
    EXPECT_EQ(c.GetMenu(MainWindow()), 77u);
}

// The dispatch hook turns a cancel command into RequestCancel, and the request takes effect only
// after the scripted question is answered Yes. The No round dispatches normally and returns 1. The
// Yes round returns 0 and leaves the paint message queued. The stop flag stays set until the next
// pump, which then returns 1 again.
TEST(LongOperations, CancelNeedsAYesAndStopsTheNextPump) {
    Boxes boxes;
    auto& c = platform::Console();
    c.onDispatch = [](const platform::Message& m) -> std::intptr_t {
        if (m.id == platform::MsgCommand && m.wParam == std::uintptr_t(kCmdCancel))
            RequestCancel();
        return 0;
    };
    boxes.Answer(platform::AnswerNo);
    c.queue.push_back({0, platform::MsgCommand, std::uintptr_t(kCmdCancel), 0});
    EXPECT_EQ(PumpPending(), 1);
    boxes.Answer(platform::AnswerYes);
    c.queue.push_back({0, platform::MsgCommand, std::uintptr_t(kCmdCancel), 0});
    c.queue.push_back({0, platform::MsgPaint, 0, 0}); // not dispatched after the cancel
    EXPECT_EQ(PumpPending(), 0);
    EXPECT_EQ(c.queue.size(), 1u);
    EXPECT_TRUE(IsBatchStopRequested());
    EXPECT_EQ(PumpPending(), 1); // the request is consumed
    EXPECT_EQ(boxes.texts().size(), 2u);
}

} // namespace

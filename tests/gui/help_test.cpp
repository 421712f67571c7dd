// Help: the help file's format, the shipped file, and the help window that
// Help, F1 and the file dialogs' Help buttons open.
#include "viewer_fixture.h"

#include "app/window/help.h"
#include "platform/qt/qt_help.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"

#include <set>

namespace {

using platform::qt::CurrentHelpWindow;
using platform::qt::FileDialogView;
using platform::qt::ScriptFileDialog;
using viewertest::ViewerTest;

// The first two lines come before any heading and are dropped. The CRLF heading starts topic 0.
// The second "== 12" heading repeats a context, so it is dropped together with its body line
// "ignored".
TEST(HelpText, TopicsAreSplitAtTheirHeadings) {
    const std::string text = "# a comment before any topic\n"
                             "stray line\n"
                             "== 0 Intro\r\n"
                             "<p>first</p>\r\n"
                             "== 12 Twelve  \n"
                             "one\n"
                             "==7 no blank: body text\n"
                             "== x not a number\n"
                             "== 12 Again\n"
                             "ignored\n"
                             "== 3\n";
    std::vector<platform::HelpTopic> topics = ParseHelpText(text);
    ASSERT_EQ(topics.size(), 3u);
    EXPECT_EQ(topics[0].context, 0);
    EXPECT_EQ(topics[0].title, "Intro");
    // The carriage return of each CRLF line is removed, so the body ends in a plain "\n".
    EXPECT_EQ(topics[0].body, "<p>first</p>\n");
    EXPECT_EQ(topics[1].context, 12);
    // The two spaces after "Twelve" are trimmed from the title.
    EXPECT_EQ(topics[1].title, "Twelve");
    // A heading needs a space after "==" and then a number, so "==7 ..." and "== x ..." stay as
    // body lines of topic 12.
    EXPECT_EQ(topics[1].body, "one\n==7 no blank: body text\n== x not a number\n");
    EXPECT_EQ(topics[2].context, 3);
    // A heading with a number and no text gives an empty title, not a failure.
    EXPECT_EQ(topics[2].title, "");
    EXPECT_TRUE(ParseHelpText("").empty());
}

TEST(HelpFile, HasEveryTopicTheProgramOpensAndNoBrokenLink) {
    std::vector<platform::HelpTopic> topics;
    // The path is printed on failure so a missing help file shows where it was looked for.
    ASSERT_TRUE(LoadHelpFile(HelpFilePath(), topics)) << HelpFilePath();
    std::set<int> have;
    for (const auto& t : topics)
        have.insert(t.context);
    // The contents, the file dialogs, and the number each dialog's Help
    // button asks for.
    const int opened[] = {0,  9,  10, 7,  28, 25, 48, 44, 62, 63, 43, 50, 51, 47, 75, 61, 49,
                          55, 42, 40, 73, 71, 27, 39, 78, 14, 15, 16, 94, 32, 76, 65, 66, 68};
    // Every context the program can ask for must exist, or that Help request would have no topic
    // to show.
    for (int c : opened)
        EXPECT_TRUE(have.count(c)) << "no topic " << c;
    for (const auto& t : topics) {
        const std::string key = "href=\"help:";
        // Each search resumes one past the last find, so every link in a body is checked.
        for (std::size_t at = t.body.find(key); at != std::string::npos;
             at = t.body.find(key, at + 1)) {
            // atoi reads the digits after the key and stops at the closing quote, so href="help:9"
            // gives 9.
            int target = std::atoi(t.body.c_str() + at + key.size());
            EXPECT_TRUE(have.count(target)) << "topic " << t.context << " links to " << target;
        }
    }
}

TEST_F(ViewerTest, HelpAndF1OpenTheContents) {
    // The Help menu item opens the contents topic, and the contents must link to the Open dialog's
    // topic 9.
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), 127));
    driver->PumpUntilIdle();
    platform::qt::HelpWindowState help = CurrentHelpWindow();
    EXPECT_TRUE(help.shown);
    EXPECT_EQ(help.context, 0);
    EXPECT_TRUE(HelpUsed());
    EXPECT_NE(std::find(help.links.begin(), help.links.end(), 9), help.links.end());

    // help holds the window state as returned, so it is read again after following the link.
    ASSERT_TRUE(platform::qt::FollowHelpLink(9));
    help = CurrentHelpWindow();
    EXPECT_EQ(help.context, 9);
    EXPECT_NE(help.text.find("The Open dialog"), std::string::npos);

    // F1 on the main window returns to the contents even though topic 9 is showing.
    driver->PressKey(Main(), platform::KeyF1);
    driver->PumpUntilIdle();
    EXPECT_EQ(CurrentHelpWindow().context, 0);
}

TEST_F(ViewerTest, TheFileDialogsHelpButtonsOpenTheirTopics) {
    Open(PalettePicture("p.bmp"));
    // The script is queued first; it runs when the command below opens the file dialog.
    ScriptFileDialog([](FileDialogView& d) {
        d.PressHelp();
        d.Cancel();
    });
    Command(152);
    EXPECT_EQ(CurrentHelpWindow().context, 9);

    ScriptFileDialog([](FileDialogView& d) {
        d.PressHelp();
        d.Cancel();
    });
    Command(154);
    EXPECT_EQ(CurrentHelpWindow().context, 10);
    // The help window stays up after the file dialog is cancelled.
    EXPECT_TRUE(CurrentHelpWindow().shown);
}

// Help asked for in a dialog (its Help button or F1) comes up in front,
// above the dialog and the main window, while the dialog stays open.
TEST_F(ViewerTest, HelpFromADialogComesToTheFront) {
    ASSERT_TRUE(Open(PalettePicture("p.bmp")));
    // Both ways of asking are run: the Help button first, then F1.
    for (bool f1 : {false, true}) {
        SCOPED_TRACE(f1 ? "F1" : "Help button");
        platform::qt::HelpWindowState during;
        bool stillOpen = false;
        platform::qt::ScriptDialog([&](platform::qt::DialogView& v) {
            if (f1)
                v.PressF1();
            else
                v.Click(998);
            // The wait lets the help window come up while the dialog is still open, so the state
            // is read with both on screen.
            driver->PumpFor(50);
            during = CurrentHelpWindow();
            stillOpen = v.IsOpen();
            v.PressEscape();
        });
        Command(cmd::kColorDepth);
        EXPECT_TRUE(during.shown);
        EXPECT_EQ(during.context, 42);
        EXPECT_TRUE(during.front);
        EXPECT_TRUE(stillOpen);
        // Help is closed between rounds so the F1 round cannot pass on the window left by the
        // first round.
        platform::Current().CloseHelp();
        driver->PumpUntilIdle();
    }
}

// Help closed and asked for again from the same dialog shows again, by the
// Help button and by F1 alike, however soon the second request comes.
TEST_F(ViewerTest, HelpClosedAndAskedForAgainFromADialogShows) {
    ASSERT_TRUE(Open(PalettePicture("p.bmp")));
    std::vector<platform::qt::HelpWindowState> seen;
    platform::qt::ScriptDialog([&](platform::qt::DialogView& v) {
        for (int round = 0; round < 3; ++round) {
            // Rounds 0 and 2 use the Help button and round 1 uses F1. Each round closes help right
            // after the short pause, so the next request follows a close at once.
            if (round == 1)
                v.PressF1();
            else
                v.Click(998);
            v.Pause(20);
            seen.push_back(CurrentHelpWindow());
            platform::Current().CloseHelp();
        }
        v.PressEscape();
    });
    Command(cmd::kColorDepth);
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& help : seen) {
        EXPECT_TRUE(help.shown);
        EXPECT_EQ(help.context, 42);
    }
}

} // namespace

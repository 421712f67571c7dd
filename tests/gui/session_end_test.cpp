// The end of the desktop session and SIGTERM are answered as closing the
// window is: the question about unsaved changes, Cancel keeps the program,
// and an end writes the shutdown settings. (This test ends the program: it
// stays alone in its executable.)
#include "gui_fixture.h"

#include "app/window/main_window.h"

#include <csignal>
#include <filesystem>

namespace {

using guitest::GuiTest;

constexpr const char* kChanged = "Image was changed, do you wish to save it?";

TEST_F(GuiTest, SessionEndAndTerminateSignalAskAboutChangesAndEndWithTheSettingsWritten) {
    // Logout with questions allowed: Cancel keeps the program running.
    MarkChanged();
    driver->ExpectBox(kChanged, platform::AnswerCancel);
    EXPECT_FALSE(driver->EndSession(true));
    driver->PumpUntilIdle();
    EXPECT_EQ(driver->PendingExpectations(), 0u);
    EXPECT_FALSE(driver->quitSeen);
    ASSERT_TRUE(MainWindow() != 0 && driver->Visible(MainWindow()));
    EXPECT_TRUE(IsImageChanged());

    // SIGTERM asks the same; Cancel again keeps it.
    driver->ExpectBox(kChanged, platform::AnswerCancel);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    driver->PumpUntilIdle();
    EXPECT_EQ(driver->PendingExpectations(), 0u);
    EXPECT_FALSE(driver->quitSeen);
    ASSERT_TRUE(MainWindow() != 0 && driver->Visible(MainWindow()));

    // SIGTERM answered No (do not save): the program ends and writes its
    // shutdown settings.
    std::filesystem::remove(SettingsFilePath());
    driver->ExpectBox(kChanged, platform::AnswerNo);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    driver->PumpUntilIdle();
    EXPECT_EQ(driver->PendingExpectations(), 0u);
    EXPECT_TRUE(driver->quitSeen);
    EXPECT_TRUE(IsQuitting());
    EXPECT_TRUE(std::filesystem::exists(SettingsFilePath()));
    EXPECT_EQ(driver->Boxes().size(), 3u);
}

TEST_F(GuiTest, SessionEndWithoutQuestionsEndsAndWritesTheSettings) {
    if (IsQuitting())
        GTEST_SKIP() << "the program already ended in this process";
    std::filesystem::remove(SettingsFilePath());
    MarkChanged();
    EXPECT_TRUE(driver->EndSession(false));
    driver->PumpUntilIdle();
    EXPECT_TRUE(driver->quitSeen);
    EXPECT_TRUE(driver->Boxes().empty());
    EXPECT_TRUE(std::filesystem::exists(SettingsFilePath()));
}

} // namespace

// Option dialogs opened by their commands and driven by dialog scripts,
// from the default settings; every script must be used and no dialog may
// come unscripted.
#pragma once

#include "gui_fixture.h"

#include "platform/qt/qt_template_dialogs.h"
#include "settings/settings.h"

namespace guitest {

class OptionDialogTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        SetDefaultSettings(false);
        platform::qt::ResetDialogRecord();
    }
    void TearDown() override {
        EXPECT_EQ(platform::qt::UnscriptedDialogs(), 0);
        EXPECT_EQ(platform::qt::PendingDialogScripts(), 0u);
        GuiTest::TearDown();
    }
    // Runs `command` with `script` answering its dialog.
    void Run(int command, const platform::qt::DialogScript& script) {
        platform::qt::ScriptDialog(script);
        driver->PostCommand(Main(), command);
        driver->PumpUntilIdle();
    }
};

} // namespace guitest

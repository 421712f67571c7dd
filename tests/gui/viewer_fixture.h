// The main window with the File, Help and settings commands: a picture
// helper, and a check after every test that each file dialog the test
// scripted came and none came unscripted.
#pragma once

#include "gui_fixture.h"

#include "app/file/file_commands.h"
#include "app/window/main_window.h"
#include "formats/filetypes.h"
#include "platform/qt/qt_dialogs.h"

#include <filesystem>

namespace viewertest {

class ViewerTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        platform::qt::ResetFileDialogRecord();
        SetImageChanged(false);
        SetOption(Opt::WarnAllSaves, 0);
        SetOption(Opt::WarnJpegGsSave, 1);
        SetOption(Opt::SaveJpegGS, 0);
        SetOption(Opt::NeedQuantizeRead, 0);
        SetOption(Opt::OpenType, 1);
        SetOption(Opt::SaveType, 1);
    }
    void TearDown() override {
        EXPECT_EQ(platform::qt::UnscriptedFileDialogs(), 0) << "a file dialog no script closed";
        EXPECT_EQ(platform::qt::PendingFileDialogScripts(), 0u) << "a file dialog never came";
        GuiTest::TearDown();
    }

    // An 8-bit picture of w x h with a 4-colour table; pixel (x, y) has
    // index (x + y) % 4.
    std::string PalettePicture(const std::string& name, int w = 16, int h = 8) {
        std::string path = dir.File(name);
        guitest::WriteBmp(path, w, h, 8,
                          {MakeColor(255, 0, 0), MakeColor(0, 255, 0), MakeColor(0, 0, 255),
                           MakeColor(255, 255, 255)},
                          [](int x, int y) { return std::uint32_t((x + y) % 4); });
        return path;
    }

    // The test folder as the dialogs name it: no trailing '/'.
    std::string Folder() const { return std::filesystem::path(dir.File("")).parent_path().string(); }

    void Command(int command) {
        driver->PostCommand(Main(), command);
        driver->PumpUntilIdle();
    }
};

} // namespace viewertest

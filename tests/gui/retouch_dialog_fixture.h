// The viewer with retouch dialogs driven by scripts: every script is used
// and no dialog comes unscripted; pictures are made with an undo copy.
#pragma once

#include "viewer_fixture.h"

#include "platform/qt/qt_template_dialogs.h"

#include <string>

namespace viewertest {

class RetouchDialogTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        platform::qt::ResetDialogRecord();
        CurrentImage().undoEnabled = true;
    }
    void TearDown() override {
        EXPECT_EQ(platform::qt::PendingDialogScripts(), 0u);
        EXPECT_EQ(platform::qt::UnscriptedDialogs(), 0);
        ViewerTest::TearDown();
    }

    // A 24-bit BMP of w x h with colours varying in both directions.
    std::string TrueColorPicture(int w = 24, int h = 18) {
        std::string path = dir.File("t.bmp");
        guitest::WriteBmp(path, w, h, 24, {}, [](int x, int y) {
            return MakeColor((x * 37 + y * 11) & 255, (x * y * 5) & 255, (x * 7 + y * 29) & 255);
        });
        return path;
    }
};

} // namespace viewertest

// The main window on a true-colour display with Undo on, for the Edit
// commands: a picture to edit, a selection on it, and a check after every
// test that each dialog the test scripted came and none came unscripted.
#pragma once

#include "viewer_fixture.h"

#include "app/edit/selection.h"
#include "platform/qt/qt_template_dialogs.h"

#include <cstdlib>

namespace edittest {

// Set before the toolkit and the program start.
inline const bool kTrueColorForced = [] { return ::setenv("ORNIM_DISPLAY", "true", 1) == 0; }();

inline ColorValue PicturePixel(int x, int y) { return MakeColor(x * 2, y * 3, 90); }

class EditTest : public viewertest::ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        ASSERT_TRUE(kTrueColorForced);
        SetOption(Opt::EnableUndo, 1);
        platform::qt::ResetDialogRecord();
    }
    void TearDown() override {
        DiscardSelection();
        EXPECT_EQ(platform::qt::UnscriptedDialogs(), 0) << "a dialog no script closed";
        EXPECT_EQ(platform::qt::PendingDialogScripts(), 0u) << "a dialog never came";
        ViewerTest::TearDown();
    }
    // A true-colour picture of w x h with PicturePixel's colours, shown;
    // it keeps undo steps as the Undo option says.
    void Show(int w, int h) {
        std::string path = dir.File("picture.bmp");
        guitest::WriteBmp(path, w, h, 24, {}, PicturePixel);
        ASSERT_TRUE(Open(path));
        CurrentImage().undoEnabled = GetOption(Opt::EnableUndo) != 0;
    }
    int ClientWidth() { return driver->ClientRect(Main()).Width(); }
    // A defined selection that is not detached.
    void Select(int l, int t, int r, int b) {
        SetSelectionRect(l, t, r, b);
        StartAreaTimer(false);
        driver->PumpUntilIdle();
        ASSERT_TRUE(IsSelectionDefined());
        ASSERT_FALSE(IsSelectionDetached());
    }
};

} // namespace edittest

// The dialog colour rule: the desktop's colours wherever the 3-D controls
// library draws the dialogs, and on a newer platform for message boxes,
// edit fields, list boxes and scroll bars; the button face behind window
// text for buttons, static texts and the dialog itself.
#include "app/options/dialog_color.h"

#include <gtest/gtest.h>

namespace {

using platform::ColorRequest;

TEST(DialogColor, DesktopColoursUnlessTheButtonFaceApplies) {
    struct Case {
        ColorRequest kind;
        bool ownColors; // on a platform of 3.90
    };
    const Case cases[] = {
        {ColorRequest::MessageBox, false}, {ColorRequest::Edit, false},
        {ColorRequest::ListBox, false},    {ColorRequest::ScrollBar, false},
        {ColorRequest::Button, true},      {ColorRequest::Static, true},
        {ColorRequest::Dialog, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        platform::ControlColors colors;
        colors.brush = platform::SystemColor::Window; // must be overwritten
        // This platform (3.10) and the last one before 3.90 keep the desktop's.
        EXPECT_FALSE(DialogColor(c.kind, colors));
        EXPECT_FALSE(DialogColorOn(389, c.kind, colors));
        ASSERT_EQ(DialogColorOn(390, c.kind, colors), c.ownColors);
        if (c.ownColors) {
            EXPECT_EQ(colors.text, platform::SystemColor::WindowText);
            EXPECT_EQ(colors.textBackground, platform::SystemColor::Window);
            EXPECT_EQ(colors.brush, platform::SystemColor::ButtonFace);
        }
    }
}

} // namespace

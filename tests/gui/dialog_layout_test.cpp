// Every dialog of the program shows all of its text: each static text,
// check box and radio button of every registered template is as wide as its
// text needs in the font the dialog is made in, at the desktop's font size
// and at a large one.
#include "gui_fixture.h"
#include "plain_dialog.h"

#include "app/window/dialog_templates.h"
#include "platform/qt/qt_template_dialogs.h"

#include <set>
#include <string>

namespace {

using guitest::GuiTest;
using guitest::PlainDialogProc;

class DialogLayoutTest : public GuiTest {
protected:
    void TearDown() override {
        platform::qt::SetDialogFontSize(0);
        platform::qt::ResetDialogRecord();
        GuiTest::TearDown();
    }

    // Opens the dialog and reports each text it cuts.
    void ExpectAllTextShown(const RegisteredDialog& entry, int points) {
        SCOPED_TRACE(std::string(entry.name) + " at " +
                     (points ? std::to_string(points) + " pt" : "the desktop's size"));
        platform::qt::SetDialogFontSize(points);
        int checked = 0;
        platform::qt::ScriptDialog([&](platform::qt::DialogView& view) {
            for (const platform::qt::TextFit& fit : view.TextFits()) {
                ++checked;
                EXPECT_GE(fit.width, fit.needed)
                    << "control " << fit.control << " \"" << fit.text << "\" is " << fit.width
                    << " px wide and needs " << fit.needed;
            }
            view.PressEscape();
        });
        platform::Current().DialogBox(Main(), *entry.dialog, PlainDialogProc, 0);
        EXPECT_EQ(platform::qt::UnscriptedDialogs(), 0);
        int expected = 0;
        for (int i = 0; i < entry.dialog->count; ++i) {
            platform::ControlKind k = entry.dialog->controls[i].kind;
            expected += k == platform::CtlStatic || k == platform::CtlCheckBox ||
                        k == platform::CtlRadioButton;
        }
        EXPECT_EQ(checked, expected) << "every text control is measured";
    }
};

TEST_F(DialogLayoutTest, EveryTemplateIsRegistered) {
    std::set<std::string> captions;
    for (const RegisteredDialog& entry : DialogTemplates())
        captions.insert(entry.dialog->caption);
    for (const char* caption : {"Color Depth", "About Ornim", "Multiple File Open",
                                "Jpeg I/O Options (Normal mode)", "Contact sheet preview"})
        EXPECT_TRUE(captions.count(caption)) << caption;
}

TEST_F(DialogLayoutTest, EveryTextFitsItsControlAtTheDesktopAndALargeFont) {
    for (const RegisteredDialog& entry : DialogTemplates())
        for (int points : {0, 9, 20})
            ExpectAllTextShown(entry, points);
}

} // namespace

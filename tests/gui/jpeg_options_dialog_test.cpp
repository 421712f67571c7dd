// Options > Jpeg I/O...: the two decompression sets shown in turn, the
// writer's options and quality, OK taking the set shown last as the
// current one, Cancel changing nothing.
#include "option_dialog_fixture.h"

#include "app/options/jpeg_options_dialog.h"
#include "app/window/toolbar.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"

namespace {

using guitest::OptionDialogTest;
using platform::qt::DialogView;

enum : int {
    kLoadGray = 101, kEntropy = 102, kQualityText = 103, kQuality = 104, kSaveGray = 105,
    kSwitch = 106, kFastUpsampling = 107, kDctAccurate = 108, kDctFast = 109, kDctFloat = 110,
    kOnePass = 111, kFastDither = 112, kConfirmGray = 121, kScale1 = 130, kScale2 = 131,
    kScale4 = 133, kScale8 = 137,
};

class JpegOptionsTest : public OptionDialogTest {
protected:
    void Run(const platform::qt::DialogScript& script) {
        OptionDialogTest::Run(cmd::kJpegOptions, script);
    }
};

TEST_F(JpegOptionsTest, SwitchingShowsEachSetAndOkMakesTheShownSetCurrent) {
    Run([](DialogView& d) {
        // The Normal set's defaults.
        EXPECT_EQ(d.Caption(), "Jpeg I/O Options (Normal mode)");
        EXPECT_EQ(d.Text(kSwitch), "S&witch to Preview setup");
        EXPECT_FALSE(d.Checked(kFastUpsampling));
        EXPECT_TRUE(d.Checked(kDctAccurate));
        EXPECT_TRUE(d.Checked(kScale1));
        EXPECT_TRUE(d.Checked(kEntropy));
        EXPECT_TRUE(d.Checked(kConfirmGray));
        EXPECT_EQ(d.ScrollPos(kQuality), 75);
        EXPECT_EQ(d.Text(kQualityText), "75");
        // Normal: grayscale, floating point, 1:8, quality one page up.
        d.Click(kLoadGray);
        d.Click(kDctFloat);
        d.Click(kScale8);
        d.Scroll(kQuality, platform::ScrollPageDown);
        EXPECT_EQ(d.Text(kQualityText), "80");
        d.Click(kSaveGray);
        d.Click(kSwitch);
        // The Preview set's defaults, the writer's options as left.
        EXPECT_EQ(d.Caption(), "Jpeg I/O Options (Preview mode)");
        EXPECT_EQ(d.Text(kSwitch), "S&witch to Normal setup");
        EXPECT_FALSE(d.Checked(kLoadGray));
        EXPECT_TRUE(d.Checked(kFastUpsampling));
        EXPECT_TRUE(d.Checked(kFastDither));
        EXPECT_TRUE(d.Checked(kOnePass));
        EXPECT_TRUE(d.Checked(kDctFast));
        EXPECT_FALSE(d.Checked(kDctAccurate));
        EXPECT_TRUE(d.Checked(kScale1));
        EXPECT_TRUE(d.Checked(kSaveGray));
        EXPECT_EQ(d.ScrollPos(kQuality), 80);
        d.Click(kScale4);
        d.Click(kOnePass);
        // Back and forth keeps what each set was given.
        d.Click(kSwitch);
        EXPECT_TRUE(d.Checked(kLoadGray));
        EXPECT_TRUE(d.Checked(kDctFloat));
        EXPECT_TRUE(d.Checked(kScale8));
        EXPECT_FALSE(d.Checked(kScale1));
        d.Click(kSwitch);
        EXPECT_TRUE(d.Checked(kScale4));
        EXPECT_FALSE(d.Checked(kOnePass));
        d.Click(1);
    });
    EXPECT_EQ(GetOption(Opt::JpegDecompressionSetup), 1);
    EXPECT_EQ(GetOption(Opt::JpegDenomPreview), 4);
    EXPECT_EQ(GetOption(Opt::JpegOption1PassPreview), 0);
    EXPECT_EQ(GetOption(Opt::JpegDCTTypePreview), 1);
    EXPECT_EQ(GetOption(Opt::LoadJpegGSNormal), 1);
    EXPECT_EQ(GetOption(Opt::JpegDCTTypeNormal), 2);
    EXPECT_EQ(GetOption(Opt::JpegDenomNormal), 8);
    EXPECT_EQ(GetOption(Opt::JpegQuality), 80);
    EXPECT_EQ(GetOption(Opt::SaveJpegGS), 1);
    EXPECT_EQ(GetOption(Opt::JpegEntOpt), 1);

    // The dialog opens on the current set.
    Run([](DialogView& d) {
        EXPECT_EQ(d.Caption(), "Jpeg I/O Options (Preview mode)");
        EXPECT_TRUE(d.Checked(kScale4));
        d.Click(2);
    });
}

TEST_F(JpegOptionsTest, OkShowsTheCurrentSetOnTheToolbarEvenCollapsed) {
    // Button 29 shows picture 729 for the Normal set, 734 for Preview.
    SetJpegSetPicture(GetOption(Opt::JpegDecompressionSetup));
    ASSERT_EQ(ToolbarJpegSetPicture(), 729);
    // A click on the small box of the toolbar's strip collapses it.
    driver->Click(ToolbarWindow(), 5, 5);
    driver->PumpUntilIdle();
    ASSERT_TRUE(IsToolbarCollapsed());
    Run([](DialogView& d) {
        d.Click(kSwitch);
        d.Click(1);
    });
    EXPECT_EQ(GetOption(Opt::JpegDecompressionSetup), 1);
    EXPECT_EQ(ToolbarJpegSetPicture(), 734);
    Run([](DialogView& d) {
        d.Click(kSwitch);
        d.Click(1);
    });
    EXPECT_EQ(ToolbarJpegSetPicture(), 729);
    // Expanded again, as the other tests find it.
    driver->Click(ToolbarWindow(), 5, 5);
    driver->PumpUntilIdle();
    EXPECT_FALSE(IsToolbarCollapsed());
}

TEST_F(JpegOptionsTest, CancelChangesNothing) {
    Run([](DialogView& d) {
        d.Click(kEntropy);
        d.Click(kScale2);
        d.Scroll(kQuality, platform::ScrollBottom);
        EXPECT_EQ(d.Text(kQualityText), "95");
        d.Click(kSwitch);
        d.Click(kLoadGray);
        d.Click(2);
    });
    EXPECT_EQ(GetOption(Opt::JpegEntOpt), 1);
    EXPECT_EQ(GetOption(Opt::JpegDenomNormal), 1);
    EXPECT_EQ(GetOption(Opt::JpegQuality), 75);
    EXPECT_EQ(GetOption(Opt::LoadJpegGSPreview), 0);
    EXPECT_EQ(GetOption(Opt::JpegDecompressionSetup), 0);
}

} // namespace

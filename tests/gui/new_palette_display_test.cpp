// New on a palette display (forced through ORNIM_DISPLAY): a palette
// picture of NColorsCreatePal colours filled with entry 0.
#include "gui_fixture.h"

#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"

#include <cstdlib>

namespace {

using guitest::GuiTest;
namespace qt = platform::qt;

// Before the toolkit and the program start.
const bool kForced = [] { return ::setenv("ORNIM_DISPLAY", "palette", 1) == 0; }();

TEST_F(GuiTest, NewOnAPaletteDisplayMakesAPalettePictureOfEntryZero) {
    ASSERT_TRUE(kForced);
    ASSERT_TRUE(IsPaletteDisplay());
    for (int colors : {16, 256}) {
        SCOPED_TRACE(colors);
        SetOption(Opt::NColorsCreatePal, colors);
        SetOption(Opt::CBackR, 200); // not used for a palette picture
        qt::ScriptDialog([](qt::DialogView& d) {
            d.Click(103); // 640 x 480
            d.Type(102, "30");
            d.Click(1);
        });
        driver->PostCommand(Main(), cmd::kNew);
        driver->PumpUntilIdle();
        DIBImage& image = CurrentImage();
        ASSERT_TRUE(image.HasImage());
        EXPECT_EQ(image.Width(), 640);
        EXPECT_EQ(image.Height(), 30);
        EXPECT_EQ(image.GetNumColors(), colors);
        EXPECT_EQ(image.GetPixelIndex(0, 0), 0);
        EXPECT_EQ(image.GetPixelIndex(639, 29), 0);
        image.Lock();
        const RgbQuad zero = image.ColorTablePtr()[0];
        image.Unlock();
        EXPECT_EQ(driver->Pixel(Main(), 5, 5), MakeColor(zero.red, zero.green, zero.blue));
    }
    EXPECT_EQ(qt::UnscriptedDialogs(), 0);
}

} // namespace

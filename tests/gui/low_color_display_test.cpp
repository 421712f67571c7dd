// The main window on a 16-colour display (forced through ORNIM_DISPLAY):
// every colour is shown as the nearest of the display's 16.
#include "gui_fixture.h"

#include <cstdlib>

namespace {

using guitest::GuiTest;
using guitest::WriteBmp;

const bool kForced = [] { return ::setenv("ORNIM_DISPLAY", "16", 1) == 0; }();

TEST_F(GuiTest, ColoursBecomeTheNearestOfTheSixteen) {
    ASSERT_TRUE(kForced);
    ASSERT_TRUE(IsLowColorDisplay());
    // The pictures load as they are; only the display reduces their colours.
    SetOption(Opt::NeedQuantizeRead, 0);
    SetOption(Opt::UseSysPalette, 0);
    // Shown colour for each picture colour.
    const std::pair<ColorValue, ColorValue> cases[] = {
        {MakeColor(250, 10, 5), MakeColor(255, 0, 0)},
        {MakeColor(100, 100, 110), MakeColor(128, 128, 128)},
        {MakeColor(200, 190, 185), MakeColor(192, 192, 192)},
        {MakeColor(0, 120, 130), MakeColor(0, 128, 128)},
        {MakeColor(20, 0, 10), MakeColor(0, 0, 0)},
    };
    const int n = int(std::size(cases));
    std::vector<ColorValue> table;
    for (const auto& c : cases)
        table.push_back(c.first);
    for (int bits : {24, 8}) {
        SCOPED_TRACE(bits);
        std::string path = dir.File("low.bmp");
        WriteBmp(path, n * 4, 4, bits, table, [&](int x, int) -> std::uint32_t {
            return bits == 24 ? cases[x / 4].first : std::uint32_t(x / 4);
        });
        ASSERT_TRUE(Open(path));
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(driver->Pixel(Main(), i * 4 + 1, 2), cases[i].second) << i;
    }
}

} // namespace

// The main window on a palette display (forced through ORNIM_DISPLAY):
// palette pictures are painted through their own realised palette.
#include "gui_fixture.h"

#include <cstdlib>

namespace {

using guitest::GuiTest;
using guitest::WriteBmp;

// Before the toolkit and the program start.
const bool kForced = [] { return ::setenv("ORNIM_DISPLAY", "palette", 1) == 0; }();

std::vector<ColorValue> Ramp(int n, int seed) {
    std::vector<ColorValue> table;
    for (int i = 0; i < n; ++i)
        table.push_back(MakeColor((i * 37 + seed) & 255, (i * 91 + seed * 3) & 255,
                                  (i * 13 + seed * 7) & 255));
    return table;
}

TEST_F(GuiTest, PalettePicturesShowTheirOwnColoursAfterRealising) {
    ASSERT_TRUE(kForced);
    ASSERT_TRUE(IsPaletteDisplay());
    for (int seed : {1, 2}) {
        SCOPED_TRACE(seed);
        std::vector<ColorValue> table = Ramp(200, seed);
        std::string path = dir.File("pal" + std::to_string(seed) + ".bmp");
        auto index = [](int x, int y) { return std::uint32_t((x * 7 + y * 3) % 200); };
        WriteBmp(path, 60, 40, 8, table, index);
        ASSERT_TRUE(Open(path));
        int wrong = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                wrong += driver->Pixel(Main(), x, y) != table[index(x, y)];
        EXPECT_EQ(wrong, 0);
        // The palette is in place: realising it again changes nothing.
        EXPECT_FALSE(RealizeImagePalette());
    }
}

} // namespace

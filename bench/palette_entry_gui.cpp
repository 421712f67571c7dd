// Palette entry's live edit on a 24-megapixel (6000 x 4000) palette picture
// shown in the viewer's own window (Qt's off-screen platform): each
// iteration moves the red slider of the 24-bit dialog editing an entry,
// which writes the entry into the picture's colour table and repaints the
// window, through to the window's pixels (the target: one frame, 16 ms).
//
//   palette_entry_gui [benchmark options]
//       BM_SliderMove   one slider move: notification, colour table, repaint
#include "app/window/display.h"
#include "app/window/main_window.h"
#include "app/window/startup.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_template_dialogs.h"
#include "platform/qt/test_driver.h"
#include "resources/command_ids.h"
#include "services/app_state.h"
#include "settings/settings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kW = 6000, kH = 4000;
constexpr int kRedBar = 101;

platform::qt::DialogView* dialog = nullptr;
platform::qt::TestDriver* driver = nullptr;

void BM_SliderMove(benchmark::State& state) {
    int v = 0;
    std::size_t bands = 0;
    for (auto _ : state) {
        driver->drawn.clear();
        v = (v + 37) & 255;
        dialog->Scroll(kRedBar, platform::ScrollThumbTrack, v);
        bands += driver->drawn.size();
    }
    const platform::WindowRect client = driver->ClientRect(MainWindow());
    state.counters["client_w"] = client.Width();
    state.counters["client_h"] = client.Height();
    state.counters["bands_per_move"] = double(bands) / double(state.iterations());
}
BENCHMARK(BM_SliderMove)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("ORNIM_HOME", "/tmp", 0);
    static int qtArgc = 1;
    static char name[] = "palette_entry_gui";
    static char* qtArgv[] = {name, nullptr};
    auto backend = platform::qt::CreateQtBackend(qtArgc, qtArgv);
    platform::Install(backend.get());
    RegisterResources();
    platform::qt::TestDriver d(*backend);
    driver = &d;
    if (!StartUp({}, platform::ShowMaximized)) {
        std::fprintf(stderr, "palette_entry_gui: the viewer did not start\n");
        return 1;
    }
    d.dispatch = DispatchLoopMessage;
    d.PumpUntilIdle();

    // A 6000 x 4000 picture of 256 entries, every entry used.
    RgbQuad table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7), 0};
    DIBImage& image = CurrentImage();
    if (!image.Create(kW, kH, false, table, 256, 0)) {
        std::fprintf(stderr, "palette_entry_gui: no memory for the picture\n");
        return 1;
    }
    image.Lock();
    for (int y = 0; y < kH; ++y) {
        std::uint8_t* row = image.RowPtr(y);
        for (int x = 0; x < kW; ++x)
            row[x] = std::uint8_t((x / 8 + y / 8) & 255);
    }
    image.Unlock();
    image.PaletteChanged();
    PlaceWindow();
    d.PumpUntilIdle();

    SetOption(Opt::C8Mask, 0);
    platform::qt::ScriptDialog([](platform::qt::DialogView& v) { v.Click(1); });
    platform::qt::ScriptDialog([](platform::qt::DialogView& v) {
        dialog = &v;
        benchmark::RunSpecifiedBenchmarks();
        v.Click(2);
    });
    d.PostCommand(MainWindow(), cmd::kPaletteEntry);
    d.PumpUntilIdle();
    benchmark::Shutdown();
    image.Clear();
    platform::Install(nullptr);
    return 0;
}

// Add Text's drawing on a 6000 x 4000 true-colour picture in memory: a
// 200-character text in a 48-point font, rendered by the desktop's font
// engine (the text module beside this program) into a mask and painted
// into the picture (the target: at most 20 ms).
//
//   text_bench [benchmark options]
//       BM_DrawText/box:0/opaque:1     the text's rectangle: the picture's
//                                      width and the height of five lines
//       BM_DrawText/box:1/...          the whole picture as the rectangle
//       .../opaque:0                   a transparent background
//       BM_DrawTextSmooth/...          with smoothed edges
#include "image/dib_image.h"
#include "platform/text.h"
#include "retouch/draw_text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kW = 6000, kH = 4000;

DIBImage& Picture() {
    static DIBImage image;
    if (!image.HasImage()) {
        image.SetBackgroundColor(MakeColor(90, 120, 150));
        image.CreateFilled(kW, kH, true, nullptr, 0, 0);
    }
    return image;
}

TextSettings Text200() {
    TextSettings t;
    t.faceName = "DejaVu Sans";
    t.points = 48;
    t.foreColor = MakeColorRef(255, 255, 0);
    t.backColor = MakeColorRef(0, 0, 80);
    t.alignment = 1;
    std::string s;
    while (s.size() < 200)
        s += "The quick brown fox jumps over the lazy dog. ";
    t.text = s.substr(0, 200);
    return t;
}

void Run(benchmark::State& state, bool smooth) {
    DIBImage& image = Picture();
    TextSettings t = Text200();
    t.opaque = int(state.range(1));
    // Five lines of the font: the 200 characters take two or three.
    const int lineHeight = 48 * platform::Text()->LogicalDpiY() / 72 * 5 / 4;
    const Rect box = state.range(0) ? Rect{0, 0, kW - 1, kH - 1}
                                    : Rect{0, 100, kW - 1, 100 + 5 * lineHeight - 1};
    for (auto _ : state) {
        const int r = DrawTextIntoImage(image, t, &box, smooth);
        if (r != kDrawTextDone) {
            state.SkipWithError("no text drawn");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["box_rows"] = box.bottom - box.top + 1;
}

void BM_DrawText(benchmark::State& state) { Run(state, false); }
void BM_DrawTextSmooth(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_DrawText)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"box", "opaque"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(BM_DrawTextSmooth)
    ->Args({0, 1})
    ->ArgNames({"box", "opaque"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The text module is loaded (and the font cache filled) before timing.
    if (!platform::Text()) {
        std::fprintf(stderr, "text_bench: no text module beside the program\n");
        return 1;
    }
    DIBImage warm;
    warm.CreateFilled(200, 100, true, nullptr, 0, 0);
    TextSettings t = Text200();
    DrawTextIntoImage(warm, t, nullptr);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A macro of eight channel-map steps (gamma, balance, contrast, exp, log,
// SineH, contrast, gamma) on the 6000 x 4000 photograph in memory, as Ctrl+K
// runs it (with the undo copy), against one gamma step as its dialog keeps
// it (the context's copy, one application, the undo step). The target is at
// most 1.5x. The same eight steps run one by one show what composing the
// tables saves.
//
//   macro_bench [benchmark options]   (the picture is
//       $ORNIM_BENCH_DIR/photo.ppm, default ~/.cache/ornim-bench/photo.ppm)
#include "retouch/color_transforms.h"
#include "retouch/macro.h"
#include "retouch/retouch.h"

#include "formats/filetypes.h"
#include "platform/console.h"
#include "settings/lists.h"
#include "settings/settings.h"

#include "bench_photo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

DIBImage& Photo() {
    DIBImage& image = TrueColorPhoto();
    image.undoEnabled = true;
    return image;
}

Macro EightMaps() {
    Macro m;
    m.name = "eight maps";
    m.steps = {MacroStep{kOpGamma, {40, 30, 50}}, MacroStep{kOpColorBalance, {10, -5, 5}},
               MacroStep{kOpContrast, {10, 0, 0}}, MacroStep{kOpExp, {1, 0, 0}},
               MacroStep{kOpLog, {20, 0, 0}},      MacroStep{kOpSineH, {30, 0, 0}},
               MacroStep{kOpContrast, {-5, 0, 0}}, MacroStep{kOpGamma, {-20, -20, -10}}};
    return m;
}

void Finish(benchmark::State& state) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) *
                            std::int64_t(Photo().GetBitsSize()));
}

void BM_OneGammaStep(benchmark::State& state) {
    DIBImage& image = Photo();
    for (auto _ : state) {
        if (!BeginRetouch(image, kRetouchGamma)) {
            state.SkipWithError("no memory for the context");
            return;
        }
        ApplyGamma(40, 30, 50);
        EndRetouch(true);
        benchmark::ClobberMemory();
    }
    Finish(state);
}
BENCHMARK(BM_OneGammaStep)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_EightStepMacro(benchmark::State& state) {
    DIBImage& image = Photo();
    const Macro macro = EightMaps();
    for (auto _ : state) {
        if (RunMacro(image, macro) != MacroResult::kDone) {
            state.SkipWithError("the run failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    Finish(state);
}
BENCHMARK(BM_EightStepMacro)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The eight steps each in a context of its own, as eight dialogs would.
void BM_EightStepsOneByOne(benchmark::State& state) {
    DIBImage& image = Photo();
    const Macro macro = EightMaps();
    for (auto _ : state) {
        for (const MacroStep& s : macro.steps) {
            Macro one;
            one.steps[0] = s;
            if (RunMacro(image, one) != MacroResult::kDone) {
                state.SkipWithError("the run failed");
                return;
            }
        }
        benchmark::ClobberMemory();
    }
    Finish(state);
}
BENCHMARK(BM_EightStepsOneByOne)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

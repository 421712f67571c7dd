// A channel-map operation (gamma) on the 6000 x 4000 photograph in memory,
// against a memcpy of the same pixel bytes: a slider answers at once when
// the first is within a small multiple of the second. HSV adjustment, the
// heaviest per-pixel transform, for scale.
//
//   retouch_bench [benchmark options]   (the picture is
//       $ORNIM_BENCH_DIR/photo.ppm, default ~/.cache/ornim-bench/photo.ppm)
#include "retouch/color_transforms.h"
#include "retouch/retouch.h"

#include "formats/filetypes.h"
#include "platform/console.h"
#include "settings/settings.h"

#include "bench_photo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

DIBImage& Photo() { return TrueColorPhoto(); }

void BM_MemcpyPixels(benchmark::State& state) {
    DIBImage& image = Photo();
    const std::size_t bytes = image.GetBitsSize();
    DibLock lock(image);
    std::vector<std::uint8_t> copy(bytes, 1);
    for (auto _ : state) {
        std::memcpy(copy.data(), image.BitsPtr(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_MemcpyPixels)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// One application inside an open context: from the saved picture into the
// shown one, as Exec does.
void BM_Gamma(benchmark::State& state) {
    DIBImage& image = Photo();
    if (!BeginRetouch(image, kRetouchGamma)) {
        state.SkipWithError("no memory for the context");
        return;
    }
    int v = 40;
    for (auto _ : state) {
        ApplyGamma(v, v + 10, v - 10);
        v = v == 40 ? 41 : 40;
        benchmark::ClobberMemory();
    }
    EndRetouch(false);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image.GetBitsSize()));
}
BENCHMARK(BM_Gamma)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Hsv(benchmark::State& state) {
    DIBImage& image = Photo();
    if (!BeginRetouch(image, kRetouchHsv)) {
        state.SkipWithError("no memory for the context");
        return;
    }
    for (auto _ : state) {
        ApplyHsv(30, 20, 10);
        benchmark::ClobberMemory();
    }
    EndRetouch(false);
}
BENCHMARK(BM_Hsv)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// Geometry on a 6000 x 4000 true-colour picture in memory.
//
//   geometry_bench [benchmark options]
//       BM_Memcpy          one copy of the picture's pixels (the yardstick)
//       BM_Rotate90/...    a quarter turn (the target: within 4 times BM_Memcpy)
//       BM_Flip..., BM_Halve..., BM_Double...  the other operations
//   geometry_bench --memory
//       the peak memory of a resize that keeps the undo, against the larger
//       of the two pictures (the target: at most 2.2), for halving and
//       doubling, and for a smooth shrink of the whole height into one row
//       (where a new row takes every source row), each in a process of its
//       own.
#include "image/dib_image.h"
#include "retouch/resize.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kW = 6000, kH = 4000;

// A picture with every byte different from its neighbours.
void Make(DIBImage& image, int w = kW, int h = kH) {
    image.Create(w, h, true, nullptr, 0, 0);
    DibLock lock(image);
    std::uint32_t v = 12345;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = image.RowPtr(y);
        for (int x = 0; x < 3 * w; ++x) {
            v = v * 1664525u + 1013904223u;
            row[x] = std::uint8_t(v >> 24);
        }
    }
}

void BM_Memcpy(benchmark::State& state) {
    DIBImage image;
    Make(image);
    const std::size_t bytes = image.GetBitsSize();
    std::vector<std::uint8_t> copy(bytes);
    std::memset(copy.data(), 1, bytes);
    DibLock lock(image);
    for (auto _ : state) {
        std::memcpy(copy.data(), image.BitsPtr(), bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Making (and touching) a block of the picture's size: what a turn pays
// before it copies.
void BM_AllocateBlock(benchmark::State& state) {
    for (auto _ : state) {
        DibBlock block = DibBlock::Allocate(std::uint64_t(kW) * kH * 3 + 1064);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_AllocateBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

// The turn includes making its new block, as the command does.
void BM_Rotate90(benchmark::State& state) {
    DIBImage image;
    Make(image);
    image.undoEnabled = false;
    const bool clockwise = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(image.Rotate(clockwise));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * image.GetBitsSize());
}
BENCHMARK(BM_Rotate90)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate90Palette(benchmark::State& state) {
    DIBImage image;
    image.Create(kW, kH, false, nullptr, 256, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(image.Rotate(true));
}
BENCHMARK(BM_Rotate90Palette)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlipHorizontal(benchmark::State& state) {
    DIBImage image;
    Make(image);
    for (auto _ : state)
        benchmark::DoNotOptimize(image.FlipHorizontal());
}
BENCHMARK(BM_FlipHorizontal)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlipVertical(benchmark::State& state) {
    DIBImage image;
    Make(image);
    for (auto _ : state)
        benchmark::DoNotOptimize(image.FlipVertical());
}
BENCHMARK(BM_FlipVertical)->Unit(benchmark::kMillisecond)->UseRealTime();

// Halving and doubling into a picture made once (the resampling alone).
void Stretch(benchmark::State& state, int w, int h) {
    DIBImage image, out;
    Make(image);
    out.Create(w, h, true, nullptr, 0, 0);
    const bool smooth = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(StretchRectFrom(out, 0, 0, w - 1, h - 1, image, smooth));
}
void BM_Halve(benchmark::State& state) { Stretch(state, kW / 2, kH / 2); }
void BM_Double(benchmark::State& state) { Stretch(state, kW * 2, kH * 2); }
BENCHMARK(BM_Halve)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Double)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

long PeakKb() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

// In a child: the picture with an older undo held (a copy), then a resize
// that keeps the picture before it as the undo. Prints the peak growth.
int MeasureResize(int w, int h, bool smooth = false) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        const long base = PeakKb();
        DIBImage image;
        Make(image);
        image.SaveUndo();
        const double before = double(image.Block().size()) / 1024;
        if (!image.ResizeTo(w, h, smooth) || image.undoKind != 1)
            _exit(2);
        const double after = double(image.Block().size()) / 1024;
        const double larger = before > after ? before : after;
        const long peak = PeakKb() - base;
        std::printf("%s resize %dx%d -> %dx%d with undo kept: peak %.1f MB, larger picture "
                    "%.1f MB, ratio %.2f (target <= 2.2)\n",
                    smooth ? "smooth" : "nearest", kW, kH, w, h, peak / 1024.0, larger / 1024,
                    peak / larger);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--memory") == 0)
        return MeasureResize(kW / 2, kH / 2) | MeasureResize(kW * 2, kH * 2) |
               MeasureResize(kW, 1, true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

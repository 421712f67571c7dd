// Quantizing a 6000 x 4000 photograph to 256 colours.
//
//   quantize_bench [benchmark options]      the benchmarks (the picture is
//       $ORNIM_BENCH_DIR/photo.ppm, default ~/.cache/ornim-bench/photo.ppm)
//   quantize_bench --quantize IN.ppm OUT.ppm [--plain]
//       one whole run for bench/quantize_vs_imagemagick.sh: load, 256
//       colours with dithering (or without), written as a 24-bit P6.
#include "retouch/color_depth.h"
#include "retouch/quantize.h"

#include "formats/filetypes.h"
#include "platform/console.h"
#include "settings/settings.h"

#include "bench_photo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns off quantizing on read and the system palette so the file loads as true colour. These
// options stay set for the rest of the process. Any picture that is not true colour still returns
// false.
bool Load(DIBImage& image, const std::string& path) {
    platform::Console().quiet = true;
    SetOption(Opt::NeedQuantizeRead, 0);
    SetOption(Opt::UseSysPalette, 0);
    return LoadImageFile(image, path.c_str()) && image.IsTrueColor();
}

// The picture as a 24-bit P6 (palette pictures through their table).
bool WritePpm(DIBImage& image, const char* path) {
    // The file is written even when the picture has no pixels.
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const int w = image.Width(), h = image.Height();
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    image.Lock();
    const RgbQuad* table = image.ColorTablePtr();
    const bool trueColor = image.IsTrueColor();
    std::vector<std::uint8_t> row(std::size_t(w) * 3);
    bool ok = true;
    // Stops at the first short row write. The file is still closed, and the result is true only if
    // every write and the close succeeded.
    for (int y = 0; y < h && ok; ++y) {
        const std::uint8_t* s = image.RowPtr(y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t* d = &row[std::size_t(x) * 3];
            if (trueColor) {
                // Source rows are blue, green, red; P6 wants red first, so the bytes are swapped.
                d[0] = s[3 * x + 2], d[1] = s[3 * x + 1], d[2] = s[3 * x];
            } else {
                // Palette pictures store one index per pixel, looked up in the colour table.
                const RgbQuad& q = table[s[x]];
                d[0] = q.red, d[1] = q.green, d[2] = q.blue;
            }
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    image.Unlock();
    return std::fclose(f) == 0 && ok;
}

DIBImage& Photo() {
    static DIBImage photo;
    static bool tried = false;
    // Loaded at most once. A failed load is not retried, and callers detect it by an empty
    // Block().
    if (!tried) {
        tried = true;
        Load(photo, PhotoPath());
    }
    return photo;
}

void Quantize(benchmark::State& state, bool dither) {
    DIBImage& photo = Photo();
    if (!photo.Block()) {
        state.SkipWithError(("cannot read " + PhotoPath() +
                             " (run ../shared/bench/make-bench-images.sh beside the project)")
                                .c_str());
        return;
    }
    DIBImage out;
    for (auto _ : state) {
        if (!QuantizeInto(out, photo, 256, dither, false))
            state.SkipWithError("QuantizeInto failed");
        benchmark::DoNotOptimize(out.Block().data());
    }
    // Items are pixels; a 6000 x 4000 photograph counts 24,000,000 per iteration.
    state.SetItemsProcessed(state.iterations() * std::int64_t(photo.Width()) * photo.Height());
}

void BM_Quantize256Dithered(benchmark::State& state) { Quantize(state, true); }
void BM_Quantize256Plain(benchmark::State& state) { Quantize(state, false); }

// Mapping alone onto an unchanged map (the cache already filled).
void BM_DitherRowsOnAFixedMap(benchmark::State& state) {
    DIBImage& photo = Photo();
    if (!photo.Block()) {
        state.SkipWithError("no photograph");
        return;
    }
    DIBImage out;
    // One full quantization first fills the map and sizes the output, so the loop below times only
    // the row mapping.
    QuantizeInto(out, photo, 256, true, false);
    photo.Lock();
    out.Lock();
    const int w = photo.Width(), h = photo.Height();
    for (auto _ : state) {
        // Restarts the dither state each pass, so every pass maps the photograph from the same
        // starting point.
        ResetDither();
        // Rows are handed over from the last row to the first.
        for (int y = h - 1; y >= 0; --y)
            DitherRgbRow(photo.RowPtr(y), out.RowPtr(y), w);
        benchmark::ClobberMemory();
    }
    out.Unlock();
    photo.Unlock();
    state.SetItemsProcessed(state.iterations() * std::int64_t(w) * h);
}

BENCHMARK(BM_Quantize256Dithered)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Quantize256Plain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DitherRowsOnAFixedMap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Returns 1 at the first step that fails, after printing which one.
int QuantizeFile(const char* in, const char* out, bool dither) {
    DIBImage photo, result;
    if (!Load(photo, in)) {
        std::fprintf(stderr, "cannot read %s as a true-colour picture\n", in);
        return 1;
    }
    if (!QuantizeInto(result, photo, 256, dither, false)) {
        std::fprintf(stderr, "quantizing failed\n");
        return 1;
    }
    if (!WritePpm(result, out)) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Done before either mode, since both quantize.
    if (!QuantizerInit()) {
        std::fprintf(stderr, "not enough memory\n");
        return 1;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--quantize") == 0)
        return QuantizeFile(argv[2], argv[3], !(argc >= 5 && std::strcmp(argv[4], "--plain") == 0));
    benchmark::Initialize(&argc, argv);
    // Any argument the benchmark library did not consume ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QuantizerShutdown();
    return 0;
}

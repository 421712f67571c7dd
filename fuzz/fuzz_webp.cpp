// The WebP probe, reader and preview reader on arbitrary bytes; whatever
// loads is written again losslessly and must load back to the same colours.
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"

#include <webp/decode.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small pictures only: the header's size bounds the work.
    int w = 0, h = 0;
    if (WebPGetInfo(data, size, &w, &h) && std::uint64_t(w) * std::uint64_t(h) > 1u << 20)
        return 0;
    fuzz::Quiet();
    fuzz::OptionsFromLastByte(data, size);
    const char* path = fuzz::WriteInput(data, size);
    if (!path)
        return 0;
    fuzz::ReadAll(path, FT_WEBP, ProbeWebp, ReadWebp, ReadWebpPreview, [](DIBImage& image, int ok) {
        if (ok) {
            SetOption(Opt::WebpLossless, 1);
            fuzz::CheckRoundTrip(image, FT_WEBP, ".webp");
        }
    });
    return 0;
}

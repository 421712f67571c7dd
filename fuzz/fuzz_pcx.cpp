// The PCX probe, reader and preview reader on arbitrary bytes; whatever
// loads, whole or in part, is written again and must load back to the same
// colours.
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {


int Le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small pictures only: the header's window bounds the work.
    if (size >= 128) {
        long w = long(Le16(data + 8)) - Le16(data + 4) + 1;
        long h = long(Le16(data + 10)) - Le16(data + 6) + 1;
        if (w * h > 1L << 20)
            return 0;
    }
    fuzz::Quiet();
    fuzz::OptionsFromLastByte(data, size);
    const char* path = fuzz::WriteInput(data, size);
    if (!path)
        return 0;
    DIBImage& image = CurrentImage();
    image.Clear();
    image.fileName = path;
    ProbePcx(image);
    image.SetFileType(FT_PCX);
    image.SetIoState(1);
    ReadPcx(image);
    image.SetIoState(0);

    if (image.Block()) {
        fuzz::CheckRoundTrip(image, FT_PCX, ".pcx");
    }
    image.Clear();

    DIBImage preview;
    preview.fileName = path;
    if (std::FILE* f = std::fopen(path, "rb")) {
        ReadPcxPreview(preview, f, 64, 64);
        std::fclose(f);
    }
    return 0;
}

// The PCX probe, reader and preview reader on arbitrary bytes; whatever
// loads, whole or in part, is written again and must load back to the same
// colours.
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"
#include "platform/byte_order.h"

using byte_order::Le16;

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
    // Whatever loads, whole or in part, goes round.
    fuzz::ReadAll(path, FT_PCX, ProbePcx, ReadPcx, ReadPcxPreview, [](DIBImage& image, int) {
        if (image.Block())
            fuzz::CheckRoundTrip(image, FT_PCX, ".pcx");
    });
    return 0;
}

// The Targa probe, reader and preview reader on arbitrary bytes; whatever
// loads is written again and must load back to the same colours.
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"
#include "platform/byte_order.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small pictures only: the header's width and height bound the work.
    if (size >= 18 &&
        std::uint32_t(byte_order::Le16(data + 12)) * byte_order::Le16(data + 14) > 1u << 20)
        return 0;
    fuzz::Quiet();
    fuzz::OptionsFromLastByte(data, size);
    const char* path = fuzz::WriteInput(data, size);
    if (!path)
        return 0;
    fuzz::ReadAll(path, FT_TARGA, ProbeTarga, ReadTarga, ReadTargaPreview,
                  [](DIBImage& image, int ok) {
                      if (ok)
                          fuzz::CheckRoundTrip(image, FT_TARGA, ".tga");
                  });
    return 0;
}

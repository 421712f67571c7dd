// The JPEG XL probe, reader and preview reader on arbitrary bytes.
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"

#include <jxl/decode.h>

namespace {

// The size the header claims (0 when it cannot be read).
std::uint64_t ClaimedPixels(const std::uint8_t* data, std::size_t size) {
    std::uint64_t pixels = 0;
    JxlDecoder* dec = JxlDecoderCreate(nullptr);
    JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO);
    JxlDecoderSetInput(dec, data, size);
    JxlDecoderCloseInput(dec);
    JxlBasicInfo info;
    if (JxlDecoderProcessInput(dec) == JXL_DEC_BASIC_INFO &&
        JxlDecoderGetBasicInfo(dec, &info) == JXL_DEC_SUCCESS)
        pixels = std::uint64_t(info.xsize) * info.ysize;
    JxlDecoderDestroy(dec);
    return pixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small pictures only: the claimed size bounds the work.
    if (ClaimedPixels(data, size) > 1u << 20)
        return 0;
    fuzz::Quiet();
    fuzz::OptionsFromLastByte(data, size);
    const char* path = fuzz::WriteInput(data, size);
    if (!path)
        return 0;
    fuzz::ReadAll(path, FT_JXL, ProbeJxl, ReadJxl, ReadJxlPreview, [](DIBImage&, int) {});
    return 0;
}

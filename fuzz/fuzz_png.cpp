// The PNG probe, reader and preview reader on arbitrary bytes; whatever
// loads is written again and must load back to the same colours.
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"
#include "platform/byte_order.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Writes `image` as PNG and reads it back; aborts (a finding) when the
// write fails or the colours change.
void CheckPngRoundTrip(DIBImage& image) {
    static const std::string out = "/tmp/ornim-fuzz-out-" + std::to_string(::getpid()) + ".png";
    const std::string before = fuzz::Colours(image);
    image.fileName = out.c_str();
    image.fileHandle = std::fopen(out.c_str(), "wb");
    image.SetIoState(2);
    const int written = WritePng(image);
    image.SetIoState(0);
    if (!written)
        std::abort();
    SetOption(Opt::NeedQuantizeRead, 0);
    DIBImage again;
    again.fileName = out.c_str();
    again.SetFileType(FT_PNG);
    again.SetIoState(1);
    const int read = ReadPng(again);
    again.SetIoState(0);
    if (!read || fuzz::Colours(again) != before)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small pictures only: the header's width and height bound the work.
    if (size >= 24) {
        if (std::uint64_t(byte_order::Be32(data + 16)) * byte_order::Be32(data + 20) > 1u << 20)
            return 0;
    }
    fuzz::Quiet();
    fuzz::OptionsFromLastByte(data, size);
    const char* path = fuzz::WriteInput(data, size);
    if (!path)
        return 0;
    fuzz::ReadAll(path, FT_PNG, ProbePng, ReadPng, ReadPngPreview, [](DIBImage& image, int ok) {
        if (ok)
            CheckPngRoundTrip(image);
    });
    return 0;
}

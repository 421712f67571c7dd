// The Targa probe, reader and preview reader on arbitrary bytes; whatever
// loads is written again and must load back to the same colours.
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small pictures only: the header's width and height bound the work.
    if (size >= 18 && std::uint32_t(data[12] | data[13] << 8) * (data[14] | data[15] << 8) > 1u << 20)
        return 0;
    fuzz::Quiet();
    fuzz::OptionsFromLastByte(data, size);
    const char* path = fuzz::WriteInput(data, size);
    if (!path)
        return 0;
    DIBImage& image = CurrentImage();
    image.Clear();
    image.fileName = path;
    ProbeTarga(image);
    image.SetFileType(FT_TARGA);
    image.SetIoState(1);
    int ok = ReadTarga(image);
    image.SetIoState(0);

    if (ok) {
        fuzz::CheckRoundTrip(image, FT_TARGA, ".tga");
    }
    image.Clear();

    DIBImage preview;
    preview.fileName = path;
    if (std::FILE* f = std::fopen(path, "rb")) {
        ReadTargaPreview(preview, f, 64, 64);
        std::fclose(f);
    }
    return 0;
}

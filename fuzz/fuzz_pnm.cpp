// The PBM/PGM/PPM probe, reader and preview reader on arbitrary bytes.
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Quiet();
    fuzz::OptionsFromLastByte(data, size);
    const char* path = fuzz::WriteInput(data, size);
    if (!path)
        return 0;
    DIBImage& image = CurrentImage();
    image.Clear();
    image.fileName = path;
    ProbePnm(image);
    image.SetFileType(8);
    image.SetIoState(1);
    ReadPnm(image);
    image.SetIoState(0);
    image.Clear();
    DIBImage preview;
    preview.fileName = path;
    if (std::FILE* f = std::fopen(path, "rb")) {
        ReadPnmPreview(preview, f, 64, 64);
        std::fclose(f);
    }
    return 0;
}

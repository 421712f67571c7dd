// The whole recognition chain and the dispatch on arbitrary bytes: every
// probe, then the reader the probes chose.
#include "formats/filetypes.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Quiet();
    fuzz::OptionsFromLastByte(data, size);
    const char* path = fuzz::WriteInput(data, size);
    if (!path)
        return 0;
    DIBImage& image = CurrentImage();
    int w = 0, h = 0;
    ProbeImageFile(image, path, w, h);
    LoadImageFile(image, path);
    image.Clear();
    DIBImage preview;
    LoadPreviewImage(preview, path, 80, 60);
    return 0;
}

// The BMP reader and its preview reader on arbitrary bytes.
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Quiet();
    // The last byte sets quantizing, palette, dithering and palette size, so each input also picks
    // which path the reader takes.
    fuzz::OptionsFromLastByte(data, size);
    const char* path = fuzz::WriteInput(data, size);
    if (!path)
        return 0;
    DIBImage& image = CurrentImage();
    image.Clear();
    image.fileName = path;
    image.SetIoState(1);
    ReadBmp(image);
    image.SetIoState(0);
    image.Clear();
    // The preview reader gets a picture of its own, so nothing left in the current picture carries
    // over into it.
    DIBImage preview;
    preview.fileName = path;
    ReadBmpPreview(preview, 64, 64);
    return 0;
}

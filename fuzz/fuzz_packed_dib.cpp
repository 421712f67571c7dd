// Clipboard bitmaps (packed, or behind a BMP file header) on arbitrary bytes.
#include "fuzz/fuzz_common.h"
#include "image/packed_dib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Quiet();
    DIBImage image;
    image.undoEnabled = false;
    if (ReadPackedDib(image, data, size)) {
        // What was read goes out again as the clipboard would carry it.
        std::vector<std::uint8_t> out = CreatePackedDib(image);
        DIBImage again;
        again.undoEnabled = false;
        ReadPackedDib(again, out.data(), out.size());
    }
    return 0;
}

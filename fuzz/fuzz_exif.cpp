// The orientation in a JPEG's EXIF block, on arbitrary bytes: as given,
// and behind the block's signature so that the TIFF structure is reached.
#include "formats/exif.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int raw = ExifOrientation(data, size);
    std::vector<std::uint8_t> block(6 + size);
    std::memcpy(block.data(), "Exif\0\0", 6);
    if (size)
        std::memcpy(block.data() + 6, data, size);
    const int framed = ExifOrientation(block.data(), block.size());
    if (raw < 1 || raw > 8 || framed < 1 || framed > 8)
        __builtin_trap();
    return 0;
}

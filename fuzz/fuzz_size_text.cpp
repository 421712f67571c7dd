// Sizes typed into the size and resize dialogs and ornim-convert's
// geometry options, on arbitrary text.
#include "fuzz/fuzz_common.h"
#include "retouch/resize.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int v = ParseSizeText(text);
    if (v < 0)
        __builtin_trap();
    Geometry g;
    for (bool offsets : {false, true})
        if (ParseGeometryText(text, offsets, 1000000, g) &&
            (g.width <= 0 || g.height <= 0 || g.x < 0 || g.y < 0 || g.width > 1000000))
            __builtin_trap();
    return 0;
}

// The HEIF box reader on arbitrary bytes: every extent and the decoder
// configuration it gives lie in the data, and the transformations hold
// values that mean something.
#include "formats/heif_boxes.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const heifbox::PrimaryLayout layout = heifbox::ReadPrimaryLayout(data, size);
    unsigned sum = 0;
    auto touch = [&](const heifbox::Extent& e) {
        if (e.offset > size || e.length > size - e.offset)
            __builtin_trap();
        if (e.length > 0) // the first and last bytes, read under the sanitizer
            sum += data[e.offset] + data[e.offset + e.length - 1];
    };
    for (const heifbox::Extent& e : layout.extents)
        touch(e);
    touch(layout.config);
    for (const heifbox::Transform& t : layout.transforms)
        if (t.value < 0 || t.value > 3 || (t.kind == heifbox::Transform::Mirror && t.value > 1))
            __builtin_trap();
    return int(sum & 0);
}

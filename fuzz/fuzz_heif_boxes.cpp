// The HEIF box reader on arbitrary bytes: every extent and the decoder
// configuration it gives lie in the data, the transformations hold values
// that mean something, and a crop keeps only pixels inside the picture.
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
    // A picture size of the input's own choosing for the crops.
    const int width = size > 1 ? 1 + (data[0] << 8 | data[1]) : 1;
    const int height = size > 3 ? 1 + (data[2] << 8 | data[3]) : 1;
    for (const heifbox::Transform& t : layout.transforms) {
        if (t.value < 0 || t.value > 3 || (t.kind == heifbox::Transform::Mirror && t.value > 1))
            __builtin_trap();
        if (t.kind != heifbox::Transform::Crop)
            continue;
        heifbox::CropBox box;
        if (heifbox::CropRectangle(t, width, height, box) &&
            (box.left < 0 || box.top < 0 || box.width <= 0 || box.height <= 0 ||
             box.left > width - box.width || box.top > height - box.height))
            __builtin_trap(); // a crop that keeps pixels keeps them inside the picture
        int w = 0, h = 0;
        heifbox::CropNominalSize(t, w, h);
    }
    return int(sum & 0);
}

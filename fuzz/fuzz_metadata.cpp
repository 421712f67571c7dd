// The checks and edits of EXIF blocks and ICC profiles on arbitrary bytes:
// a block that passes its check still passes after its orientation and
// pixel dimensions are set, and keeps its size; a block gathered from a
// TIFF file passes it; the profile's segments join into no more than they
// hold.
#include "formats/metadata.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PictureMetadata m;
    if (KeepExif(m, data, size) && ExifBlockValid(m.exif.data(), m.exif.size())) {
        const std::size_t before = m.exif.size();
        MarkExifUpright(m);
        SetExifDimensions(m.exif, size > 0 ? 70000u + data[0] : 1u, 3u);
        if (m.exif.size() != before || !ExifBlockValid(m.exif.data(), m.exif.size()))
            __builtin_trap();
    }
    IccProfileValid(data, size);

    // The input as a TIFF file whose EXIF block is gathered, and that block
    // laid out for a TIFF file in both byte orders: whatever is gathered
    // holds together.
    const std::vector<std::uint8_t> gathered = ExifFromTiffFile(data, size);
    if (!gathered.empty() && !ExifBlockValid(gathered.data(), gathered.size()))
        __builtin_trap();
    for (const bool little : {true, false}) {
        const TiffExif laid = LayOutExifForTiff(m.exif, 1000, little);
        if (!laid.bytes.empty() &&
            (laid.exifIfd >= 1000 + laid.bytes.size() || laid.gpsIfd >= 1000 + laid.bytes.size()))
            __builtin_trap();
    }

    // The input cut into APP2 payloads at every 0xFF byte.
    IccSegments segments;
    std::size_t total = 0;
    for (std::size_t at = 0; at < size;) {
        const std::uint8_t* end = static_cast<const std::uint8_t*>(
            std::memchr(data + at, 0xFF, size - at));
        const std::size_t n = end ? std::size_t(end - data) - at : size - at;
        segments.Add(data + at, n);
        total += n;
        at += n + 1;
    }
    if (segments.Join().size() > total)
        __builtin_trap();
    return 0;
}

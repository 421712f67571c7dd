/*
 * Finds the orientation value in an Exif APP1 payload by walking the first directory of its TIFF
 * structure, and turns a picture by that value with flips and quarter turns. A small reader struct
 * does every bounded, byte-order-aware load, so any offset past the data ends the search with the
 * default 1.
 */
#include "formats/exif.h"

#include "image/dib_image.h"
#include "settings/settings.h"

#include <cstring>

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

// Views the TIFF bytes after the signature; `little` is set from the byte-order mark before any
// load. Each load fails rather than read past `size`, and testing `size - at` avoids the overflow
// that `at + 2` could give.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    bool little;

    bool U16(std::size_t at, std::uint16_t& out) const {
        if (at > size || size - at < 2)
            return false;
        out = little ? std::uint16_t(data[at] | data[at + 1] << 8)
                     : std::uint16_t(data[at] << 8 | data[at + 1]);
        return true;
    }
    bool U32(std::size_t at, std::uint32_t& out) const {
        if (at > size || size - at < 4)
            return false;
        const std::uint8_t* p = data + at;
        out = little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                           std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24
                     : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                           std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
        return true;
    }
};

} // namespace

int ExifOrientation(const std::uint8_t* data, std::size_t size) {
    static const char kSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!data || size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0)
        return 1;
    // Offsets inside the TIFF structure count from its byte-order mark.
    Reader r{data + sizeof kSignature, size - sizeof kSignature, false};
    if (r.size < 8)
        return 1;
    if (r.data[0] == 'I' && r.data[1] == 'I')
        r.little = true;
    else if (!(r.data[0] == 'M' && r.data[1] == 'M'))
        return 1;
    std::uint16_t magic;
    std::uint32_t ifd;
    // The header is the mark, the number 42 and the offset of the first directory, which cannot
    // point inside those 8 bytes.
    if (!r.U16(2, magic) || magic != 42 || !r.U32(4, ifd) || ifd < 8)
        return 1;
    // Only IFD0 is read, so no chain of offsets is ever followed.
    std::uint16_t count;
    if (!r.U16(ifd, count))
        return 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each after the 2-byte count: tag, type, count, then a 4-byte value
        // field whose first two bytes hold a single SHORT. With ifd 8, entry 3 starts at 8 + 2 +
        // 36 = 46.
        const std::size_t entry = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        std::uint16_t tag, type, value;
        std::uint32_t n;
        if (!r.U16(entry, tag) || !r.U16(entry + 2, type) || !r.U32(entry + 4, n))
            return 1; // the directory runs past the segment
        if (tag != kOrientationTag)
            continue;
        if (type != kTypeShort || n != 1 || !r.U16(entry + 8, value))
            return 1;
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

bool ApplyOrientation(DIBImage& image, int orientation) {
    if (!image.Block())
        return true;
    switch (orientation) {
    case 2:
        return image.FlipHorizontal() != 0;
    case 3:
        // A half turn is both flips, done in place.
        return image.FlipHorizontal() && image.FlipVertical();
    case 4:
        return image.FlipVertical() != 0;
    // Orientations 5 and 7 take two steps, and the flip runs only after the rotation succeeds.
    case 5: // transpose
        return image.Rotate(true) && image.FlipHorizontal();
    case 6:
        return image.Rotate(true) != 0;
    case 7: // transverse
        return image.Rotate(false) && image.FlipHorizontal();
    case 8:
        return image.Rotate(false) != 0;
    default:
        return true;
    }
}

bool AutoOrientOn() { return GetOption(Opt::AutoOrient) != 0; }

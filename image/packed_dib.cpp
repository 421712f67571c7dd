/*
 * Converts between a DIBImage and the packed bitmap bytes the clipboard uses. CreatePackedDib
 * copies the locked header, exactly GetNumColors table entries and the rows into one vector.
 * ReadPackedDib reads the little-endian header, skipping a 'BM' file header if one is there, and
 * checks the format and every size against the buffer before it allocates anything. It decodes
 * into a temporary picture without undo, turning bit-field pixels into bytes with Channel, and
 * hands that block to the target only once decoding has worked.
 */
#include "image/packed_dib.h"

#include "image/sizes.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace {

// These are the compression field values accepted: uncompressed, and the two bit-field forms.
constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
constexpr std::size_t kFileHeaderBytes = 14;

using byte_order::Le16;
using byte_order::Le32;

// One channel of a bit-field pixel scaled to 0..255.
struct Channel {
    int shift = 0;
    int bits = 0;
    // shift counts the zero bits below the mask and bits counts the run of ones above them. For
    // 0x03E0 that gives shift 5 and bits 5. Ones past a gap are ignored, and a zero mask leaves
    // the channel at 0.
    explicit Channel(std::uint32_t mask) {
        if (!mask)
            return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    int Of(std::uint32_t pixel) const {
        if (bits == 0)
            return 0;
        // min(bits, 31) keeps the shift below 32 for a 32-bit mask.
        const std::uint32_t v = (pixel >> shift) & ((1u << std::min(bits, 31)) - 1);
        // Eight or more bits keep only the top eight.
        if (bits >= 8)
            return int(v >> (bits - 8));
        if (bits >= 4) // repeat the top bits below: 5 bits give v << 3 | v >> 2
            return int((v << (8 - bits)) | (v >> (2 * bits - 8)));
        // One to three bits are scaled with rounding. Two bits with v = 1 give (255 + 1) / 3 = 85.
        const std::uint32_t max = (1u << bits) - 1;
        return int((v * 255 + max / 2) / max);
    }
};

} // namespace

// Returns an empty vector when the picture cannot be locked or the resize throws.
std::vector<std::uint8_t> CreatePackedDib(DIBImage& image) {
    std::vector<std::uint8_t> out;
    DibLock lock(image);
    if (!lock)
        return out;
    const int n = image.GetNumColors();
    const std::uint64_t bits = std::uint64_t(image.GetRowBytes()) * std::uint64_t(image.Height());
    const std::uint64_t total = kHeaderBytes + std::uint64_t(n) * 4 + bits;
    try {
        out.resize(std::size_t(total));
    } catch (...) {
        out.clear();
        return out;
    }
    std::memcpy(out.data(), image.HeaderPtr(), kHeaderBytes);
    if (n > 0)
        std::memcpy(out.data() + kHeaderBytes, image.ColorTablePtr(), std::size_t(n) * 4);
    std::memcpy(out.data() + kHeaderBytes + std::size_t(n) * 4, image.BitsPtr(),
                std::size_t(bits));
    return out;
}

bool ReadPackedDib(DIBImage& image, const std::uint8_t* data, std::size_t size) {
    if (!data)
        return false;
    // Behind a file header the rows lie where its pixel offset (counted
    // from the start of the file) says; without one they follow the table.
    const std::uint8_t* const file = data;
    const std::size_t fileSize = size;
    bool fileHeader = false;
    std::uint32_t pixelOffset = 0;
    // The file header is recognised by its 'BM'. The pixel offset at byte 10 is kept for later.
    if (size >= kFileHeaderBytes && data[0] == 'B' && data[1] == 'M') {
        fileHeader = true;
        pixelOffset = Le32(data + 10);
        data += kFileHeaderBytes;
        size -= kFileHeaderBytes;
    }
    if (size < 40)
        return false;
    const std::uint32_t headerSize = Le32(data);
    if (headerSize < 40 || headerSize > size)
        return false;
    const std::int32_t width = std::int32_t(Le32(data + 4));
    const std::int32_t rawHeight = std::int32_t(Le32(data + 8));
    const int bitCount = Le16(data + 14);
    const std::uint32_t compression = Le32(data + 16);
    const std::uint32_t clrUsed = Le32(data + 32);
    // INT32_MIN is refused because negating it would overflow.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        return false;
    const bool topDown = rawHeight < 0;
    const std::int32_t height = topDown ? -rawHeight : rawHeight;

    const bool fields = compression == kBitFields || compression == kAlphaBitFields;
    if (bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24) {
        if (compression != kRgb)
            return false;
    } else if (bitCount == 16 || bitCount == 32) {
        if (compression != kRgb && !fields)
            return false;
    } else {
        return false;
    }

    // Where the masks, the colour table and the rows lie. The masks follow
    // a 40-byte header and sit inside a longer one, at the same place.
    std::uint64_t offset = headerSize;
    // These defaults apply without bit fields: 5-5-5 for 16-bit pixels and 8-8-8 for 32-bit
    // pixels.
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bitCount == 32)
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (fields) {
        // 52 bytes is the 40-byte header plus three 4-byte masks.
        if (size < 52)
            return false;
        for (int i = 0; i < 3; ++i)
            masks[i] = Le32(data + 40 + 4 * i);
        if (headerSize == 40)
            offset += compression == kAlphaBitFields ? 16 : 12;
    }
    int tableEntries = 0;
    if (bitCount <= 8) {
        const std::uint32_t full = 1u << bitCount;
        // A count of 0 or one above 2^bitCount means the full table. A 4-bit picture with clrUsed
        // 0 gets 16 entries.
        tableEntries = int(clrUsed == 0 || clrUsed > full ? full : clrUsed);
    } else if (clrUsed <= 256) {
        offset += std::uint64_t(clrUsed) * 4; // an optional table, unused here
    } else {
        return false;
    }
    const std::uint64_t tableOffset = offset;
    offset += std::uint64_t(tableEntries) * 4;
    if (offset > size)
        return false;
    const std::uint8_t* rows = data + offset;
    std::uint64_t rowsSpace = size - offset;
    // A file header's pixel offset replaces the computed place, and it is checked against the
    // whole buffer.
    if (fileHeader) {
        if (pixelOffset > fileSize)
            return false;
        rows = file + pixelOffset;
        rowsSpace = fileSize - pixelOffset;
    }
    const std::uint64_t rowBytes = sizes::RowBytes64(width, bitCount);
    std::uint64_t bitsBytes;
    // All the rows must fit in the space left. A zero row size or an overflowing product is
    // refused.
    if (rowBytes == 0 || !sizes::Mul(rowBytes, std::uint64_t(height), bitsBytes) ||
        bitsBytes > rowsSpace)
        return false;

    const bool trueColor = bitCount > 8;
    RgbQuad table[256] = {};
    for (int i = 0; i < tableEntries; ++i) {
        const std::uint8_t* q = data + tableOffset + 4 * std::size_t(i);
        // Entries are stored blue, green, red; the fourth byte is set to 0.
        table[i] = {q[0], q[1], q[2], 0};
    }
    DIBImage temp;
    temp.undoEnabled = false;
    if (!temp.Create(width, height, trueColor, trueColor ? nullptr : table,
                     trueColor ? 0 : tableEntries, 0))
        return false;
    {
        DibLock lock(temp);
        if (!lock)
            return false;
        const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
        for (std::int32_t y = 0; y < height; ++y) {
            // Bottom-up data stores picture row y as row height-1-y.
            const std::uint8_t* in = rows + rowBytes * std::uint64_t(topDown ? y : height - 1 - y);
            std::uint8_t* out = temp.RowPtr(y);
            for (std::int32_t x = 0; x < width; ++x) {
                switch (bitCount) {
                case 1:
                case 4:
                case 8: {
                    const int perByte = 8 / bitCount;
                    // Pixels are packed from the top bit down. For a 4-bit pixel at x = 3: perByte
                    // 2, byte 1, shift 8 - 4 * 2 = 0, so it is the low nibble.
                    const int shift = 8 - bitCount * (x % perByte + 1);
                    const int index = (in[x / perByte] >> shift) & ((1 << bitCount) - 1);
                    // An index past the table becomes 0.
                    out[x] = std::uint8_t(index < tableEntries ? index : 0);
                    break;
                }
                case 24:
                    std::memcpy(out + 3 * std::size_t(x), in + 3 * std::size_t(x), 3);
                    break;
                default: {
                    const std::uint32_t pixel = bitCount == 16
                                                    ? Le16(in + 2 * std::size_t(x))
                                                    : Le32(in + 4 * std::size_t(x));
                    // Output pixels are in blue, green, red order.
                    out[3 * std::size_t(x)] = std::uint8_t(blue.Of(pixel));
                    out[3 * std::size_t(x) + 1] = std::uint8_t(green.Of(pixel));
                    out[3 * std::size_t(x) + 2] = std::uint8_t(red.Of(pixel));
                    break;
                }
                }
            }
        }
    }
    // The target is cleared only after decoding has worked.
    image.Clear();
    image.metadata.Clear(); // a bitmap carries no EXIF block or profile
    image.AttachDib(temp.DetachDib());
    return image.Block() ? true : false;
}

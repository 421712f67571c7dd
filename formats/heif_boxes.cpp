/*
 * Reads the boxes of an ISO base media (HEIF) file held in memory to describe its primary item.
 * The first top-level meta box gives the primary id (pitm), the item types (iinf) and the byte
 * extents (iloc), and through iprp's ipco and ipma it gives the properties associated with that
 * item, in order. Span gives bounds-checked big-endian reads that yield zero past the end, and
 * ForEachBox walks sibling boxes inside a span, so every parser works on sub-spans of the one
 * buffer. The clean aperture's fractions are turned into a pixel rectangle or a nominal size with
 * 128-bit arithmetic.
 */
#include "formats/heif_boxes.h"

#include <cstring>

namespace heifbox {

namespace {

// A span of the file; reads past its end give zero and set `bad`.
struct Span {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    // Written without at + n, so a huge at or n cannot wrap around.
    bool Fits(std::size_t at, std::size_t n) const { return at <= size && n <= size - at; }
    std::uint32_t U8(std::size_t at) const { return Fits(at, 1) ? data[at] : 0; }
    std::uint32_t U16(std::size_t at) const {
        return Fits(at, 2) ? std::uint32_t(data[at]) << 8 | data[at + 1] : 0;
    }
    std::uint32_t U32(std::size_t at) const {
        return Fits(at, 4) ? std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 |
                                 std::uint32_t(data[at + 2]) << 8 | data[at + 3]
                           : 0;
    }
    // An empty span (null data) is returned when the range does not fit; callers test data to tell
    // an absent box from a present one.
    Span Sub(std::size_t at, std::size_t n) const {
        if (!Fits(at, n))
            return {};
        return {data + at, n};
    }
};

struct Box {
    char type[4];
    Span body; // the box's contents after its header
};

// The boxes one after another in `span`, at most `limit` of them; stops at
// the first that does not fit.
template <typename Fn> void ForEachBox(Span span, int limit, Fn fn) {
    std::size_t at = 0;
    while (limit-- > 0 && span.Fits(at, 8)) {
        // A 32-bit size of 1 means a 64-bit size follows the type, and 0 means the box runs to the
        // end of the span. For example, a size of 24 gives a body of the 16 bytes after the 8-byte
        // header.
        std::uint64_t size = span.U32(at);
        std::size_t header = 8;
        if (size == 1) {
            if (!span.Fits(at, 16))
                return;
            size = std::uint64_t(span.U32(at + 8)) << 32 | span.U32(at + 12);
            header = 16;
        } else if (size == 0) {
            size = span.size - at;
        }
        // A size below the header (2 to 7, say) or past the span's end stops the walk; since every
        // accepted size is at least 8, at always moves forward.
        if (size < header || size > span.size - at)
            return;
        Box box;
        std::memcpy(box.type, span.data + at + 4, 4);
        box.body = span.Sub(at + header, std::size_t(size) - header);
        // The callback returns false to stop after the box it was given.
        if (!fn(box))
            return;
        at += std::size_t(size);
    }
}

bool Is(const Box& box, const char* type) {
    return std::memcmp(box.type, type, 4) == 0;
}

constexpr int kMaxBoxes = 4096;

// The type of item `item` from the item information box.
void ReadItemType(Span iinf, std::uint32_t item, char* type) {
    // iinf is a full box: 4 bytes of version and flags come first, then an entry count of 2 bytes
    // in version 0 and 4 bytes otherwise. The count is skipped and the infe boxes are walked
    // instead; type is left as it was when no entry matches.
    if (!iinf.Fits(0, 4))
        return;
    const std::size_t countBytes = iinf.U8(0) == 0 ? 2 : 4;
    ForEachBox(
        iinf.Sub(4 + countBytes, iinf.size >= 4 + countBytes ? iinf.size - 4 - countBytes : 0),
        kMaxBoxes, [&](const Box& box) {
            if (!Is(box, "infe") || !box.body.Fits(0, 4))
                return true;
            const std::uint32_t version = box.body.U8(0);
            if (version < 2)
                return true; // no item type in the old forms
            // In version 2 the item id has 2 bytes and in version 3 it has 4; a 2-byte protection
            // index follows it, then the 4-byte item type.
            const std::size_t idBytes = version == 2 ? 2 : 4;
            if (!box.body.Fits(4, idBytes + 2 + 4))
                return true;
            const std::uint32_t id = idBytes == 2 ? box.body.U16(4) : box.body.U32(4);
            if (id != item)
                return true;
            std::memcpy(type, box.body.data + 4 + idBytes + 2, 4);
            return false;
        });
}

// An unsigned number of `bytes` (0, 4 or 8) bytes; false when it does not
// fit or is too large for the machine.
bool ReadSized(Span span, std::size_t& at, std::uint32_t bytes, std::uint64_t& value) {
    value = 0;
    // A field of 0 bytes is absent: it reads as 0 and leaves at unmoved. Any width but 0, 4 or 8
    // fails.
    if (bytes == 0)
        return true;
    if ((bytes != 4 && bytes != 8) || !span.Fits(at, bytes))
        return false;
    value = bytes == 4 ? span.U32(at) : std::uint64_t(span.U32(at)) << 32 | span.U32(at + 4);
    at += bytes;
    return true;
}

// The extents of item `item` from the item location box, each checked to
// lie in the file's `fileSize` bytes; empty when any does not.
std::vector<Extent> ReadExtents(Span iloc, std::uint32_t item, std::size_t fileSize) {
    std::vector<Extent> extents;
    if (!iloc.Fits(0, 6))
        return extents;
    const std::uint32_t version = iloc.U8(0);
    if (version > 2)
        return extents;
    // Four 4-bit widths are packed in one 16-bit word: 0x4400 gives 4-byte offsets and lengths, no
    // base offset and no index (version 0 never has one).
    const std::uint32_t sizes = iloc.U16(4);
    const std::uint32_t offsetSize = sizes >> 12, lengthSize = (sizes >> 8) & 15,
                        baseSize = (sizes >> 4) & 15, indexSize = version >= 1 ? sizes & 15 : 0;
    std::size_t at = 6;
    const std::uint32_t count = version < 2 ? iloc.U16(at) : iloc.U32(at);
    at += version < 2 ? 2 : 4;
    // Every entry is parsed, not just the wanted one, because entries carry no length and the next
    // one starts where this one's extents end.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t idBytes = version < 2 ? 2 : 4;
        if (!iloc.Fits(at, idBytes))
            return {};
        const std::uint32_t id = idBytes == 2 ? iloc.U16(at) : iloc.U32(at);
        at += idBytes;
        std::uint32_t method = 0;
        if (version >= 1) {
            if (!iloc.Fits(at, 2))
                return {};
            method = iloc.U16(at) & 15;
            at += 2;
        }
        std::uint64_t base = 0;
        if (!iloc.Fits(at, 2))
            return {};
        at += 2; // data reference index
        // The data reference index sits in the two bytes just stepped over.
        const std::uint32_t reference = iloc.U16(at - 2);
        if (!ReadSized(iloc, at, baseSize, base) || !iloc.Fits(at, 2))
            return {};
        const std::uint32_t extentCount = iloc.U16(at);
        at += 2;
        const bool mine = id == item;
        // With all three widths zero an extent has no bytes to read, so the wanted item has no
        // location here and the result is empty.
        if (indexSize + offsetSize + lengthSize == 0) { // extents of no bytes
            if (mine)
                return {};
            continue;
        }
        for (std::uint32_t k = 0; k < extentCount; ++k) {
            std::uint64_t index = 0, offset = 0, length = 0;
            if (!ReadSized(iloc, at, indexSize, index) ||
                !ReadSized(iloc, at, offsetSize, offset) ||
                !ReadSized(iloc, at, lengthSize, length))
                return {};
            if (!mine)
                continue;
            // Only extents in this file (data reference 0) that are addressed by file offset
            // (construction method 0) are taken. base is tested before fileSize - base, so that
            // subtraction cannot wrap.
            if (method != 0 || reference != 0 || base > fileSize || offset > fileSize - base)
                return {};
            const std::uint64_t start = base + offset;
            // For example, with 1000 bytes, base 100, offset 50 and length 0, the extent covers
            // bytes 150 to 999, 850 in all.
            if (length == 0)
                length = fileSize - start; // to the end of the file
            if (length > fileSize - start)
                return {};
            extents.push_back({std::size_t(start), std::size_t(length)});
        }
        if (mine)
            return extents;
    }
    // The item is not listed in iloc.
    return {};
}

// The clean aperture box's eight numbers into `crop`: false when it is
// cut short, a denominator is not positive or the size is not.
bool ReadCrop(Span clap, Transform& crop) {
    // clap holds the width, height, horizontal offset and vertical offset, each as a 32-bit
    // numerator and denominator. Widths, heights and every denominator must lie in 1 to
    // 0x7FFFFFFF; the two offset numerators are read as signed and are not checked.
    if (!clap.Fits(0, 32))
        return false;
    auto positive = [](std::uint32_t v) { return v >= 1 && v <= 0x7FFFFFFF; };
    auto number = [&](int i) { return clap.U32(std::size_t(i) * 4); };
    for (int i : {0, 1, 2, 3, 5, 7})
        if (!positive(number(i)))
            return false;
    crop.widthN = number(0);
    crop.widthD = number(1);
    crop.heightN = number(2);
    crop.heightD = number(3);
    crop.horizOffN = std::int32_t(number(4));
    crop.horizOffD = number(5);
    crop.vertOffN = std::int32_t(number(6));
    crop.vertOffD = number(7);
    return true;
}

using Wide = __int128;

// n / d truncated towards zero, and n / d + 1/2 truncated so (the
// library's rounding of halves, also for negative values).
Wide Truncated(Wide n, Wide d) { return n / d; }
// For example, 5/2 gives (10 + 2) / 4 = 3, and -5/2 gives (-10 + 2) / 4 = -2.
Wide Rounded(Wide n, Wide d) { return (2 * n + d) / (2 * d); }

// The first edge of a clean aperture of `sizeN / sizeD` pixels whose
// centre lies `offN / offD` from the middle of `length` pixels:
// off + (length - 1) / 2 - (size - 1) / 2, as a fraction n / d.
void FirstEdge(std::int64_t sizeN, std::int64_t sizeD, std::int64_t offN, std::int64_t offD,
               int length, Wide& n, Wide& d) {
    // Over the common denominator 2 * offD * sizeD, off becomes 2 * offN * sizeD, (length - 1) / 2
    // becomes (length - 1) * offD * sizeD and (size - 1) / 2 becomes (sizeN - sizeD) * offD. For a
    // length of 100, a size of 80/1 and an offset of 0/1 this gives 20 / 2, an edge at 10. Wide
    // holds these products of up to three 32-bit values.
    d = Wide(2) * offD * sizeD;
    n = Wide(2) * offN * sizeD + Wide(length - 1) * offD * sizeD - (Wide(sizeN) - sizeD) * offD;
}

} // namespace

bool CropRectangle(const Transform& crop, int width, int height, CropBox& box) {
    // A non-positive denominator would divide by zero or flip signs below, so it fails here.
    if (crop.kind != Transform::Crop || width <= 0 || height <= 0 || crop.widthD <= 0 ||
        crop.heightD <= 0 || crop.horizOffD <= 0 || crop.vertOffD <= 0)
        return false;
    Wide n, d;
    FirstEdge(crop.widthN, crop.widthD, crop.horizOffN, crop.horizOffD, width, n, d);
    // The left edge is truncated towards zero, while the top edge below is rounded.
    const Wide left = Truncated(n, d);
    // right = size - 1 + left, rounded
    const Wide right = Rounded(Wide(crop.widthN) - crop.widthD + left * crop.widthD, crop.widthD);
    FirstEdge(crop.heightN, crop.heightD, crop.vertOffN, crop.vertOffD, height, n, d);
    const Wide top = Rounded(n, d);
    const Wide bottom = Rounded(Wide(crop.heightN) - crop.heightD + top * crop.heightD, crop.heightD);
    // Edges are clamped to the picture, so a crop partly outside it shrinks rather than fails; the
    // result is false only when nothing is left.
    const Wide l = left < 0 ? 0 : left, t = top < 0 ? 0 : top;
    const Wide r = right >= width ? width - 1 : right, b = bottom >= height ? height - 1 : bottom;
    if (l > r || t > b)
        return false;
    box.left = int(l);
    box.top = int(t);
    box.width = int(r - l + 1);
    box.height = int(b - t + 1);
    return true;
}

void CropNominalSize(const Transform& crop, int& width, int& height) {
    // The clap size is rounded to whole pixels and clamped to 0..0x7FFFFFFF, with 0 for a
    // non-positive denominator; 161/2 gives (322 + 2) / 4 = 81.
    auto rounded = [](std::int64_t n, std::int64_t d) {
        if (d <= 0)
            return 0;
        const Wide v = Rounded(n, d);
        return v < 0 ? 0 : v > 0x7FFFFFFF ? 0x7FFFFFFF : int(v);
    };
    width = rounded(crop.widthN, crop.widthD);
    height = rounded(crop.heightN, crop.heightD);
}

bool PrimaryLayout::Has(Transform::Kind kind) const {
    for (const Transform& t : transforms)
        if (t.kind == kind)
            return true;
    return false;
}

PrimaryLayout ReadPrimaryLayout(const std::uint8_t* data, std::size_t size) {
    PrimaryLayout layout;
    Span meta;
    // Only the first top-level meta box is read; the 4 bytes of version and flags that start its
    // body are skipped.
    ForEachBox(Span{data, size}, kMaxBoxes, [&](const Box& box) {
        if (!Is(box, "meta"))
            return true;
        meta =
            box.body.Sub(4, box.body.size >= 4 ? box.body.size - 4 : 0); // after version and flags
        return false;
    });
    if (!meta.data)
        return layout;

    bool havePrimary = false;
    std::uint32_t primary = 0;
    Span ipco, ipma, iinf, iloc;
    std::uint32_t ipmaVersion = 0, ipmaFlags = 0;
    // The first iinf, iloc, ipco and ipma are kept. Each pitm that parses replaces the primary id,
    // which has 2 bytes in version 0 and 4 otherwise.
    ForEachBox(meta, kMaxBoxes, [&](const Box& box) {
        if (Is(box, "iinf") && !iinf.data) {
            iinf = box.body;
        } else if (Is(box, "iloc") && !iloc.data) {
            iloc = box.body;
        } else if (Is(box, "pitm") && box.body.Fits(0, 4)) {
            const bool wide = box.body.U8(0) != 0;
            if (box.body.Fits(4, wide ? 4 : 2)) {
                primary = wide ? box.body.U32(4) : box.body.U16(4);
                havePrimary = true;
            }
        } else if (Is(box, "iprp")) {
            ForEachBox(box.body, kMaxBoxes, [&](const Box& inner) {
                if (Is(inner, "ipco") && !ipco.data) {
                    ipco = inner.body;
                } else if (Is(inner, "ipma") && !ipma.data && inner.body.Fits(0, 4)) {
                    const std::uint32_t head = inner.body.U32(0);
                    ipmaVersion = head >> 24;
                    ipmaFlags = head & 0xFFFFFF;
                    // Fits(0, 4) above keeps size - 4 from wrapping.
                    ipma = inner.body.Sub(4, inner.body.size - 4);
                }
                return true;
            });
        }
        return true;
    });
    // Without these boxes the layout comes back with found false and no transforms.
    if (!havePrimary || !ipco.data || !ipma.data)
        return layout;

    // The property boxes, numbered from 1.
    std::vector<Box> properties;
    ForEachBox(ipco, kMaxBoxes, [&](const Box& box) {
        properties.push_back(box);
        return true;
    });

    // The primary item's associations, in order.
    std::vector<std::uint32_t> indexes;
    bool listed = false;
    const std::uint32_t entries = ipma.U32(0);
    std::size_t at = 4;
    // Version 0 has 2-byte item ids and later versions 4-byte ones. Flag bit 1 makes each
    // association 2 bytes with a 15-bit index; otherwise it is 1 byte with a 7-bit index, and the
    // top bit is masked off as not part of the index.
    const std::size_t idBytes = ipmaVersion < 1 ? 2 : 4, indexBytes = (ipmaFlags & 1) ? 2 : 1;
    // The walk stops at the first entry for the primary item; a table cut short returns with found
    // false.
    for (std::uint32_t e = 0; e < entries && !listed; ++e) {
        if (!ipma.Fits(at, idBytes + 1))
            return layout;
        const std::uint32_t item = idBytes == 2 ? ipma.U16(at) : ipma.U32(at);
        const std::uint32_t count = ipma.U8(at + idBytes);
        at += idBytes + 1;
        if (!ipma.Fits(at, std::size_t(count) * indexBytes))
            return layout;
        if (item == primary) {
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint32_t index =
                    indexBytes == 2 ? ipma.U16(at + 2 * k) & 0x7FFF : ipma.U8(at + k) & 0x7F;
                indexes.push_back(index);
            }
            listed = true;
        }
        at += std::size_t(count) * indexBytes;
    }
    if (!listed)
        return layout;

    // Associations are visited in the file's order, so the transforms come out in that order; an
    // index past the property list is skipped.
    for (std::uint32_t index : indexes) {
        if (index == 0 || index > properties.size())
            continue; // 0: no property
        const Box& p = properties[index - 1];
        if (Is(p, "irot") && p.body.Fits(0, 1)) {
            // Only the low two bits of irot and the low bit of imir are kept: a quarter-turn count
            // and a mirror axis.
            layout.transforms.push_back({Transform::Rotate, int(p.body.U8(0) & 3)});
        } else if (Is(p, "imir") && p.body.Fits(0, 1)) {
            layout.transforms.push_back({Transform::Mirror, int(p.body.U8(0) & 1)});
        } else if (Is(p, "hvcC") || Is(p, "av1C")) {
            // The decoder configuration is stored as an offset from the start of data, which its
            // span points into.
            layout.config = {std::size_t(p.body.data - data), p.body.size};
        } else if (Is(p, "clap")) {
            Transform crop{Transform::Crop, 0};
            if (!ReadCrop(p.body, crop))
                return layout; // a crop that means nothing: not applied here
            layout.transforms.push_back(crop);
        }
    }
    ReadItemType(iinf, primary, layout.itemType);
    layout.extents = ReadExtents(iloc, primary, size);
    // found is set even when no item type or extents were read; the caller checks those itself.
    layout.found = true;
    return layout;
}

} // namespace heifbox

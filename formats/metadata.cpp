/*
 * Checks, edits and re-lays out the EXIF blocks and ICC profiles that pass between files and the
 * picture. Tiff reads a block in its own byte order, with every read bounded by the block's size.
 * Readers store blocks through KeepExif and KeepIcc after only a size and header check, and JPEG
 * readers collect profile pieces in IccSegments. Writers call MetadataForSave, which validates a
 * block with ExifBlockValid or IccProfileValid before copying it and then patches the copy's
 * dimensions in place. TiffLayout rebuilds directories into a new buffer in a chosen byte order
 * and base offset: LayOutExifForTiff uses it to append EXIF to a TIFF being written, and
 * ExifFromTiffFile uses it to build a standalone block from a TIFF being read.
 */
#include "formats/metadata.h"

#include "image/dib_image.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr std::uint16_t kTagImageWidth = 0x0100;
constexpr std::uint16_t kTagImageLength = 0x0101;
constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTagExifIfd = 0x8769;
constexpr std::uint16_t kTagGpsIfd = 0x8825;
constexpr std::uint16_t kTagInteropIfd = 0xA005;
constexpr std::uint16_t kTagPixelX = 0xA002;
constexpr std::uint16_t kTagPixelY = 0xA003;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeIfd = 13;

// IFD0, the EXIF, GPS and interoperability directories, and IFD1.
constexpr int kMaxDirectories = 5;

const char kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
const char kIccSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

// Bytes of one value of a TIFF field type; 0 for a type the format does
// not define.
std::uint64_t TypeBytes(std::uint16_t type) {
    // Indexed by the type number; any type of 14 or more yields 0, which WalkIfd rejects.
    static const std::uint8_t kBytes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < 14 ? kBytes[type] : 0;
}

// The TIFF structure of an EXIF block, every access checked against its end.
struct Tiff {
    // Not owned. Reads go through Fits, but Put16 and Put32 do not check bounds, so callers write
    // only at entries already found inside the block.
    std::uint8_t* data;
    std::size_t size;
    // Big-endian until Open sees "II"; every later read and write follows this flag.
    bool little = false;

    // Succeeds only with at least 8 bytes, a byte order mark of "II" or "MM", and then 42 read in
    // that order.
    bool Open() {
        if (size < 8)
            return false;
        if (data[0] == 'I' && data[1] == 'I')
            little = true;
        else if (!(data[0] == 'M' && data[1] == 'M'))
            return false;
        std::uint16_t magic;
        return U16(2, magic) && magic == 42;
    }
    bool Fits(std::uint64_t at, std::uint64_t bytes) const {
        // Checks at <= size first so that size - at cannot wrap. For example, with size 100, at 98
        // and 4 bytes, the check fails because 4 > 2.
        return at <= size && bytes <= size - at;
    }
    bool U16(std::uint64_t at, std::uint16_t& out) const {
        if (!Fits(at, 2))
            return false;
        const std::uint8_t* p = data + at;
        // For the bytes 0x34 0x12, little-endian gives 0x1234 and big-endian gives 0x3412.
        out = little ? std::uint16_t(p[0] | p[1] << 8) : std::uint16_t(p[0] << 8 | p[1]);
        return true;
    }
    bool U32(std::uint64_t at, std::uint32_t& out) const {
        if (!Fits(at, 4))
            return false;
        const std::uint8_t* p = data + at;
        out = little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                           std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24
                     : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                           std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
        return true;
    }
    void Put16(std::size_t at, std::uint16_t v) {
        data[at + (little ? 0 : 1)] = std::uint8_t(v);
        data[at + (little ? 1 : 0)] = std::uint8_t(v >> 8);
    }
    void Put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + std::size_t(little ? i : 3 - i)] = std::uint8_t(v >> (8 * i));
    }
    std::uint32_t FirstIfd() const {
        std::uint32_t ifd = 0;
        // Gives 0 when the read fails; Find and WalkIfd reject any offset below 8.
        U32(4, ifd);
        return ifd;
    }

    // The offset of the entry for `tag` in the directory at `ifd`, or 0.
    std::size_t Find(std::uint32_t ifd, std::uint16_t tag) const {
        std::uint16_t count;
        // An offset below 8 would overlap the header. 0 also means "not found", so the result can
        // go straight to SetCount.
        if (ifd < 8 || !U16(ifd, count))
            return 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Each entry is 12 bytes after the 2-byte count. For example, entry 3 of a directory
            // at 8 lies at 8 + 2 + 36 = 46.
            const std::uint64_t entry = std::uint64_t(ifd) + 2 + std::uint64_t(i) * 12;
            std::uint16_t t;
            // An entry count that runs past the block ends the search as not found instead of
            // reading beyond it.
            if (!Fits(entry, 12) || !U16(entry, t))
                return 0;
            if (t == tag)
                return std::size_t(entry);
        }
        return 0;
    }
    // The directory a pointer entry of `ifd` leads to, or 0.
    std::uint32_t SubIfd(std::uint32_t ifd, std::uint16_t tag) const {
        const std::size_t entry = Find(ifd, tag);
        std::uint16_t type;
        std::uint32_t count, offset;
        if (!entry || !U16(entry + 2, type) || !U32(entry + 4, count) || !U32(entry + 8, offset))
            return 0;
        // Only a single LONG or IFD value counts as a pointer. The offset is returned unchecked;
        // Find checks it when it is used.
        return (type == kTypeLong || type == kTypeIfd) && count == 1 ? offset : 0;
    }

    // Walks a directory and those it leads to; `seen` holds the offsets of
    // the directories walked so far, so that none is walked twice.
    bool WalkIfd(std::uint32_t ifd, int depth, std::vector<std::uint32_t>& seen,
                 bool withNext) const {
        // Fails on a sixth directory, on nesting deeper than two, on an offset inside the header,
        // or on a directory already walked, so a loop of pointers cannot recurse forever.
        if (int(seen.size()) >= kMaxDirectories || depth > 2 || ifd < 8 ||
            std::find(seen.begin(), seen.end(), ifd) != seen.end())
            return false;
        seen.push_back(ifd);
        std::uint16_t count;
        // Checks the whole table at once, so the unchecked reads of each entry below stay inside
        // the block.
        if (!U16(ifd, count) || !Fits(std::uint64_t(ifd) + 2, std::uint64_t(count) * 12))
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t entry = std::uint64_t(ifd) + 2 + std::uint64_t(i) * 12;
            std::uint16_t tag = 0, type = 0;
            std::uint32_t n = 0, value = 0;
            U16(entry, tag);
            U16(entry + 2, type);
            U32(entry + 4, n);
            U32(entry + 8, value);
            const std::uint64_t unit = TypeBytes(type);
            if (unit == 0)
                return false;
            const std::uint64_t bytes = unit * n;
            // Values of up to 4 bytes sit in the entry itself; larger ones sit at `value`. For
            // example, 3 RATIONALs take 3 * 8 = 24 bytes, and all of them must lie inside the
            // block. The product is computed in 64 bits, so it cannot wrap.
            if (bytes > 4 && !Fits(value, bytes))
                return false;
            if (tag == kTagExifIfd || tag == kTagGpsIfd || tag == kTagInteropIfd) {
                // Sub-directories are walked with withNext false, so they never follow a
                // next-directory chain.
                if ((type != kTypeLong && type != kTypeIfd) || n != 1)
                    return false;
                if (!WalkIfd(value, depth + 1, seen, false))
                    return false;
            }
        }
        if (!withNext)
            return true;
        std::uint32_t next;
        // The next-directory offset comes right after the last entry; the Fits check above covered
        // the entries but not these 4 bytes.
        if (!U32(std::uint64_t(ifd) + 2 + std::uint64_t(count) * 12, next))
            return false;
        // Stops after one following directory (IFD1). It keeps the same depth, so its own pointers
        // still get two levels.
        return next == 0 || WalkIfd(next, depth, seen, false);
    }

    // Sets a one-value SHORT or LONG entry, widening a SHORT to a LONG for a
    // value past 16 bits (the value stays inside the entry either way).
    void SetCount(std::size_t entry, std::uint32_t v) {
        std::uint16_t type;
        std::uint32_t n;
        // An entry with several values, or of a type other than SHORT or LONG, is left unchanged.
        if (!entry || !U16(entry + 2, type) || !U32(entry + 4, n) || n != 1)
            return;
        // A SHORT keeps its value in the first 2 bytes of the field, and the other 2 bytes are
        // zeroed.
        if (type == kTypeShort && v <= 0xFFFF) {
            Put16(entry + 8, std::uint16_t(v));
            Put16(entry + 10, 0);
        } else if (type == kTypeShort || type == kTypeLong) {
            Put16(entry + 2, kTypeLong);
            Put32(entry + 8, v);
        }
    }
};

// ICC header fields are big-endian whatever the EXIF order is.
std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// Turns an allocation failure into false and leaves `out` empty, never partly filled.
bool Assign(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t size) {
    try {
        out.assign(data, data + size);
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

} // namespace

bool KeepExif(PictureMetadata& metadata, const std::uint8_t* data, std::size_t size) {
    if (!data)
        return false;
    // The signature is optional; a block is accepted with or without it.
    if (size >= sizeof kExifSignature &&
        std::memcmp(data, kExifSignature, sizeof kExifSignature) == 0) {
        data += sizeof kExifSignature;
        size -= sizeof kExifSignature;
    }
    Tiff t{const_cast<std::uint8_t*>(data), size};
    // Only the header is checked here; the directories are checked when a writer saves.
    if (size > kMaxExifBytes || !t.Open())
        return false;
    return Assign(metadata.exif, data, size);
}

bool KeepIcc(PictureMetadata& metadata, const std::uint8_t* data, std::size_t size) {
    // Only bounds are checked; the structure is checked on save by IccProfileValid.
    if (!data || size == 0 || size > kMaxIccBytes)
        return false;
    return Assign(metadata.icc, data, size);
}

void MarkExifUpright(PictureMetadata& metadata) {
    // With no kept block, Open fails because there are fewer than 8 bytes, and nothing happens.
    Tiff t{metadata.exif.data(), metadata.exif.size()};
    if (!t.Open())
        return;
    const std::size_t entry = t.Find(t.FirstIfd(), kTagOrientation);
    std::uint16_t type;
    std::uint32_t n;
    // Only a single SHORT is overwritten, in place, so the layout never changes. A block without
    // the tag is left as it is.
    if (entry && t.U16(entry + 2, type) && type == kTypeShort && t.U32(entry + 4, n) && n == 1)
        t.Put16(entry + 8, 1);
}

void IccSegments::Add(const std::uint8_t* data, std::size_t size) {
    // A payload without the signature is skipped quietly; a bad sequence number marks the whole
    // set broken instead.
    if (!data || size < kIccSegmentHeader ||
        std::memcmp(data, kIccSignature, sizeof kIccSignature) != 0)
        return;
    // These two bytes follow the 12-byte signature.
    const int sequence = data[12], count = data[13];
    if (sequence == 0 || count == 0 || sequence > count) {
        broken_ = true;
        return;
    }
    // The piece points into the caller's buffer, so that buffer must still exist when Join runs.
    pieces_.push_back({sequence, count, data + kIccSegmentHeader, size - kIccSegmentHeader});
}

std::vector<std::uint8_t> IccSegments::Join() const {
    std::vector<std::uint8_t> profile;
    // The number of pieces must equal the declared count. For example, count 3 with only two
    // pieces yields an empty profile.
    if (broken_ || pieces_.empty() || pieces_.size() != std::size_t(pieces_[0].count))
        return profile;
    std::vector<const Piece*> order(pieces_.size(), nullptr);
    std::size_t total = 0;
    for (const Piece& p : pieces_) {
        // Add kept each sequence between 1 and its count, and the count equals pieces_.size() once
        // checked here, so the slot lies inside `order`.
        const std::size_t slot = std::size_t(p.sequence - 1);
        if (p.count != pieces_[0].count || order[slot])
            return profile; // a count that changes, or a number seen twice
        order[slot] = &p;
        total += p.size;
    }
    // A profile made only of empty pieces, or one whose total exceeds the limit, yields nothing.
    if (total == 0 || total > kMaxIccBytes)
        return profile;
    try {
        profile.reserve(total);
        for (const Piece* p : order)
            profile.insert(profile.end(), p->data, p->data + p->size);
    } catch (const std::bad_alloc&) {
        profile.clear();
    }
    return profile;
}

bool ExifBlockValid(const std::uint8_t* data, std::size_t size) {
    Tiff t{const_cast<std::uint8_t*>(data), size};
    if (!data || size > kMaxExifBytes || !t.Open())
        return false;
    // One `seen` list serves the whole walk, so a directory reached twice by any path makes the
    // block invalid.
    std::vector<std::uint32_t> seen;
    seen.reserve(kMaxDirectories);
    return t.WalkIfd(t.FirstIfd(), 0, seen, true);
}

bool IccProfileValid(const std::uint8_t* data, std::size_t size) {
    // 132 is the 128-byte header plus the 4-byte tag count.
    if (!data || size < 132 || size > kMaxIccBytes)
        return false;
    // Some writers pad a profile; what counts is the size it declares.
    const std::uint32_t declared = BigEndian32(data);
    // Bytes past the declared size are ignored. The "acsp" signature sits at offset 36.
    if (declared < 132 || declared > size || std::memcmp(data + 36, "acsp", 4) != 0)
        return false;
    const std::uint32_t tags = BigEndian32(data + 128);
    // Bounds the tag count by the room after the header. For example, a declared size of 156
    // leaves 24 bytes, so at most 2 entries of 12 bytes.
    if (tags > (declared - 132) / 12)
        return false;
    for (std::uint32_t i = 0; i < tags; ++i) {
        const std::uint8_t* e = data + 132 + std::size_t(i) * 12;
        const std::uint64_t offset = BigEndian32(e + 4), bytes = BigEndian32(e + 8);
        // The offset and size are summed in 64 bits, so a huge pair cannot wrap past the check.
        if (offset < 128 || offset + bytes > declared)
            return false;
    }
    return true;
}

bool IccColorSpaceIs(const std::vector<std::uint8_t>& icc, const char space[4]) {
    // Requires the header up to byte 19.
    return icc.size() >= 20 && std::memcmp(icc.data() + 16, space, 4) == 0;
}

void SetExifDimensions(std::vector<std::uint8_t>& exif, std::uint32_t width,
                       std::uint32_t height) {
    Tiff t{exif.data(), exif.size()};
    // Only a block that passes the full walk is edited.
    if (!ExifBlockValid(exif.data(), exif.size()) || !t.Open())
        return;
    const std::uint32_t ifd0 = t.FirstIfd();
    t.SetCount(t.Find(ifd0, kTagImageWidth), width);
    t.SetCount(t.Find(ifd0, kTagImageLength), height);
    // The pixel dimensions are set only when IFD0 points to an EXIF directory.
    if (const std::uint32_t exifIfd = t.SubIfd(ifd0, kTagExifIfd)) {
        t.SetCount(t.Find(exifIfd, kTagPixelX), width);
        t.SetCount(t.Find(exifIfd, kTagPixelY), height);
    }
}

MetadataBlocks MetadataForSave(const DIBImage& image, bool grayFile) {
    MetadataBlocks out;
    if (!KeepMetadataOn())
        return out;
    const PictureMetadata& m = image.metadata;
    // The copy is edited, so the picture's kept block keeps its original dimensions.
    if (!m.exif.empty() && ExifBlockValid(m.exif.data(), m.exif.size()) &&
        Assign(out.exif, m.exif.data(), m.exif.size()))
        SetExifDimensions(out.exif, std::uint32_t(std::max(0, image.Width())),
                          std::uint32_t(std::max(0, image.Height())));
    if (!m.icc.empty() && IccProfileValid(m.icc.data(), m.icc.size()) &&
        IccColorSpaceIs(m.icc, grayFile ? "GRAY" : "RGB "))
        Assign(out.icc, m.icc.data(), BigEndian32(m.icc.data()));
    return out;
}

namespace {

// Dropped from every rebuilt directory, because relayout moves data its contents may point to.
constexpr std::uint16_t kTagMakerNote = 0x927C;

// EXIF tags that describe a compressed JPEG stream, which a TIFF file's
// EXIF directory does not hold (its first directory gives the size).
bool JpegOnly(std::uint16_t tag) {
    // Applied only to the top directories laid out for a TIFF file.
    return tag == 0x9101 || tag == 0x9102 || tag == kTagPixelX || tag == kTagPixelY;
}

// IFD0 texts a TIFF file's first directory holds as its own tags.
constexpr std::uint16_t kTiffTexts[] = {0x010E, 0x010F, 0x0110, 0x0131, 0x0132, 0x013B, 0x8298};

bool IsTiffText(std::uint16_t tag) {
    // A linear search over the seven tags in kTiffTexts.
    return std::find(std::begin(kTiffTexts), std::end(kTiffTexts), tag) != std::end(kTiffTexts);
}

// Writes a directory of `src` and the directories it points to into `out`,
// every value converted to the byte order of the output; `at` is the offset
// of the directory written, counted from `base`. For a TIFF file the
// directories are the EXIF and GPS ones (and what they point to), without
// the JPEG stream's tags; from a TIFF file, its first directory, of which
// only the texts and the EXIF and GPS pointers are taken.
class TiffLayout {
public:
    // `src` and `out` are held by reference and must outlive the layout. `base` is added to every
    // offset written, so the pointers are right once `out` is placed at `base`.
    TiffLayout(const Tiff& src, std::vector<std::uint8_t>& out, std::uint64_t base, bool little,
               bool forTiff)
        : src_(src), out_(out), base_(base), little_(little), forTiff_(forTiff) {}

    bool Directory(std::uint32_t ifd, int depth, std::uint32_t& at, bool fileIfd0 = false) {
        std::uint16_t count;
        // Nesting stops at two levels, as in WalkIfd.
        if (depth > 2 || !src_.U16(ifd, count))
            return false;
        struct Entry {
            std::uint16_t tag, type;
            std::uint32_t n;
            std::uint64_t from; // where the values lie in the block
        };
        std::vector<Entry> entries;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t e = std::uint64_t(ifd) + 2 + std::uint64_t(i) * 12;
            Entry x{};
            std::uint32_t value = 0;
            src_.U16(e, x.tag);
            src_.U16(e + 2, x.type);
            src_.U32(e + 4, x.n);
            src_.U32(e + 8, value);
            if (x.tag == kTagMakerNote || (forTiff_ && depth == 0 && JpegOnly(x.tag)) ||
                (fileIfd0 && !IsTiffText(x.tag) && x.tag != kTagExifIfd && x.tag != kTagGpsIfd))
                continue;
            // For a value over 4 bytes, the source offset is the one stored in the entry;
            // otherwise it is the entry's own value field.
            x.from = TypeBytes(x.type) * x.n > 4 ? value : e + 8;
            entries.push_back(x);
        }
        // Keeps every directory and every value at an even offset; LayOutExifForTiff requires an
        // even base for the same reason.
        Align();
        const std::size_t dir = out_.size();
        at = std::uint32_t(base_ + dir);
        // Zero-filled, so the 4-byte next-directory pointer at the end stays 0 and no chain is
        // written.
        out_.resize(dir + 2 + entries.size() * 12 + 4, 0);
        Put16(dir, std::uint16_t(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& x = entries[i];
            const std::size_t e = dir + 2 + i * 12;
            Put16(e, x.tag);
            Put16(e + 2, x.type);
            Put32(e + 4, x.n);
            if (x.tag == kTagInteropIfd ||
                (fileIfd0 && (x.tag == kTagExifIfd || x.tag == kTagGpsIfd))) {
                std::uint32_t child = 0, from = 0;
                // `dir` and `e` are indices rather than pointers, so they stay valid when the
                // recursion resizes out_. The child is laid out after this table.
                if (!src_.U32(x.from, from) || !Directory(from, depth + 1, child))
                    return false;
                Put32(e + 8, child);
                continue;
            }
            const std::uint64_t bytes = TypeBytes(x.type) * x.n;
            std::size_t to = e + 8;
            // Nothing larger than a block can be is ever made, whatever a
            // file's directory says its values take.
            if (bytes > kMaxExifBytes || out_.size() + bytes > 2 * kMaxExifBytes)
                return false;
            // For example, a 24-byte value with out_ at size 101 is padded to 102, placed there,
            // and its entry gets base + 102.
            if (bytes > 4) {
                Align();
                to = out_.size();
                Put32(e + 8, std::uint32_t(base_ + to));
                out_.resize(to + std::size_t(bytes), 0);
            }
            Convert(x.type, x.n, x.from, to);
        }
        // Fails once some offset would need more than 32 bits.
        return base_ + out_.size() <= 0xFFFFFFFFu;
    }

private:
    void Align() {
        if (out_.size() % 2)
            out_.push_back(0);
    }
    void Put16(std::size_t at, std::uint16_t v) {
        out_[at + (little_ ? 0 : 1)] = std::uint8_t(v);
        out_[at + (little_ ? 1 : 0)] = std::uint8_t(v >> 8);
    }
    void Put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out_[at + std::size_t(little_ ? i : 3 - i)] = std::uint8_t(v >> (8 * i));
    }
    // Values element by element: 16- and 32-bit numbers (a rational is two)
    // change byte order, doubles are reversed whole, bytes stay.
    void Convert(std::uint16_t type, std::uint32_t n, std::uint64_t from, std::size_t to) {
        const std::uint64_t unit = TypeBytes(type);
        const std::uint64_t bytes = unit * n;
        // Single-byte values, and values whose byte order already matches, are copied unchanged.
        if (unit == 1 || src_.little == little_) {
            std::memcpy(out_.data() + to, src_.data + from, std::size_t(bytes));
            return;
        }
        if (unit == 2) {
            for (std::uint64_t i = 0; i < bytes; i += 2) {
                std::uint16_t v = 0;
                src_.U16(from + i, v);
                Put16(to + std::size_t(i), v);
            }
        } else if (type == 12) { // DOUBLE
            for (std::uint64_t i = 0; i < bytes; i += 8)
                for (int k = 0; k < 8; ++k)
                    out_[to + std::size_t(i) + std::size_t(k)] = src_.data[from + i + 7 - std::size_t(k)];
        } else {
            for (std::uint64_t i = 0; i < bytes; i += 4) {
                std::uint32_t v = 0;
                src_.U32(from + i, v);
                Put32(to + std::size_t(i), v);
            }
        }
    }

    const Tiff& src_;
    std::vector<std::uint8_t>& out_;
    std::uint64_t base_;
    bool little_;
    bool forTiff_;
};

} // namespace

TiffExif LayOutExifForTiff(const std::vector<std::uint8_t>& exif, std::uint32_t base,
                           bool little) {
    TiffExif result;
    Tiff t{const_cast<std::uint8_t*>(exif.data()), exif.size()};
    // An odd base would put the directories at odd offsets.
    if (base % 2 || !ExifBlockValid(exif.data(), exif.size()) || !t.Open())
        return result;
    const std::uint32_t ifd0 = t.FirstIfd();
    try {
        for (const std::uint16_t tag : kTiffTexts) {
            const std::size_t e = t.Find(ifd0, tag);
            std::uint16_t type;
            std::uint32_t n, value;
            // Only type 2 texts with at least one byte are taken.
            if (!e || !t.U16(e + 2, type) || type != 2 || !t.U32(e + 4, n) || n == 0 ||
                !t.U32(e + 8, value))
                continue;
            // ExifBlockValid has already shown that a value over 4 bytes lies inside the block.
            const std::uint8_t* text = n > 4 ? t.data + value : t.data + e + 8;
            // Up to the first zero: libtiff stores a text with its own.
            result.texts.emplace_back(
                tag, std::string(reinterpret_cast<const char*>(text),
                                 strnlen(reinterpret_cast<const char*>(text), n)));
        }
        TiffLayout layout(t, result.bytes, base, little, true);
        // IFD0 itself is not laid out; the TIFF file's own first directory takes its place.
        const std::uint32_t exifIfd = t.SubIfd(ifd0, kTagExifIfd);
        const std::uint32_t gpsIfd = t.SubIfd(ifd0, kTagGpsIfd);
        if ((exifIfd && !layout.Directory(exifIfd, 0, result.exifIfd)) ||
            (gpsIfd && !layout.Directory(gpsIfd, 0, result.gpsIfd)))
            return TiffExif();
    } catch (const std::bad_alloc&) {
        return TiffExif();
    }
    return result;
}

std::vector<std::uint8_t> ExifFromTiffFile(const std::uint8_t* file, std::size_t size) {
    std::vector<std::uint8_t> block;
    Tiff t{const_cast<std::uint8_t*>(file), size};
    if (!file || !t.Open())
        return block;
    const std::uint32_t ifd0 = t.FirstIfd();
    std::vector<std::uint32_t> seen;
    // A file with neither pointer yields nothing. The walk then checks IFD0 and what it points to,
    // but not IFD1.
    if ((!t.SubIfd(ifd0, kTagExifIfd) && !t.SubIfd(ifd0, kTagGpsIfd)) ||
        !t.WalkIfd(ifd0, 0, seen, false))
        return block;
    try {
        // Copies the file's byte order mark and places IFD0 at offset 8, right after the header.
        block = {file[0], file[1], 0, 0, 0, 0, 0, 0};
        Tiff head{block.data(), block.size(), t.little};
        head.Put16(2, 42);
        head.Put32(4, 8);
        // With base 0, offsets count from the block's start. Keeping the source byte order lets
        // Convert copy values unchanged.
        TiffLayout layout(t, block, 0, t.little, false);
        std::uint32_t at = 0;
        // The result must pass the same check a writer applies on save.
        if (!layout.Directory(ifd0, 0, at, true) || block.size() > kMaxExifBytes ||
            !ExifBlockValid(block.data(), block.size()))
            block.clear();
    } catch (const std::bad_alloc&) {
        block.clear();
    }
    return block;
}

// Any nonzero option value counts as on.
bool KeepMetadataOn() { return GetOption(Opt::KeepMetadata) != 0; }

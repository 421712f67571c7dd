// Windows and OS/2 bitmap files. Read: the OS/2 12-byte header and the
// Windows headers of 40 bytes and more; 1, 4 and 8 bits per pixel, plain or
// run-length (RLE4, RLE8); 16, 24 and 32 bits, with colour masks or without
// (alpha is dropped); rows bottom-up or top-down. Written: the Windows
// 40-byte or the OS/2 12-byte layout, uncompressed, 1, 4, 8 or 24 bits.
#include "services/longop.h"
#include "services/msgbox.h"
#include "formats/codec_io.h"
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "formats/two_pass_read.h"
#include "image/sizes.h"
#include "retouch/quantize.h"
#include "settings/settings.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// While set (the preview reader), nothing is shown and no progress runs.
bool silent = false;

constexpr std::uint32_t kFileHeaderBytes = 14;

using codec::Le16;
using codec::Le32;
using codec::PutLe16;
using codec::PutLe32;

BitmapInfoHeader ParseInfoHeader(const std::uint8_t* p) {
    BitmapInfoHeader h;
    h.size = Le32(p);
    h.width = std::int32_t(Le32(p + 4));
    h.height = std::int32_t(Le32(p + 8));
    h.planes = Le16(p + 12);
    h.bitCount = Le16(p + 14);
    h.compression = Le32(p + 16);
    h.sizeImage = Le32(p + 20);
    h.xPelsPerMeter = std::int32_t(Le32(p + 24));
    h.yPelsPerMeter = std::int32_t(Le32(p + 28));
    h.clrUsed = Le32(p + 32);
    h.clrImportant = Le32(p + 36);
    return h;
}

void StoreInfoHeader(const BitmapInfoHeader& h, std::uint8_t* p) {
    PutLe32(p, h.size);
    PutLe32(p + 4, std::uint32_t(h.width));
    PutLe32(p + 8, std::uint32_t(h.height));
    PutLe16(p + 12, h.planes);
    PutLe16(p + 14, h.bitCount);
    PutLe32(p + 16, h.compression);
    PutLe32(p + 20, h.sizeImage);
    PutLe32(p + 24, std::uint32_t(h.xPelsPerMeter));
    PutLe32(p + 28, std::uint32_t(h.yPelsPerMeter));
    PutLe32(p + 32, h.clrUsed);
    PutLe32(p + 36, h.clrImportant);
}

// Why a read stopped; each maps to one message.
enum class Fault { None, Quiet, Short, NotBitmap, NotWindowsOrOs2, Compressed, BitCount, BadRle, NoMemory };

void Report(Fault fault, const char* path) {
    if (silent)
        return;
    switch (fault) {
    case Fault::Short:
        ReportShortFile(path);
        break;
    case Fault::NotBitmap:
        WarnBox("Not a BITMAP file:\n\n%s", path);
        break;
    case Fault::NotWindowsOrOs2:
        WarnBox("Not a MS Windows or OS/2 Bitmap file:\n\n%s", path);
        break;
    case Fault::Compressed:
        WarnBox("Compressed Bitmap files are not supported:\n\n%s", path);
        break;
    case Fault::BitCount:
        WarnBox("Only 24, 8, 4, or 1 bit bitmaps are supported:\n\n%s", path);
        break;
    case Fault::BadRle:
        WarnBox("Bad run-length data in Bitmap file:\n\n%s", path);
        break;
    case Fault::NoMemory:
        ReportNoMemory();
        break;
    default:
        break;
    }
}

using codec::ReadExact;

bool Progress(long row, long total) { return codec::Progress(silent, row, total); }

// Allocates the image block for `h` (already 8 or 24 bits) and stores the
// header in it.
Fault AllocateBlock(DIBImage& image, const BitmapInfoHeader& h) {
    std::uint64_t bits, total;
    if (!sizes::ImageBytes(h.width, h.height, h.bitCount, bits) ||
        !sizes::Add(kHeaderBytes + kColorTableBytes, bits, total))
        return Fault::NoMemory;
    DibBlock block = DibBlock::Allocate(total);
    if (!block)
        return Fault::NoMemory;
    std::memcpy(block.data(), &h, kHeaderBytes);
    image.AttachDib(std::move(block));
    return Fault::None;
}

void FreePicture(DIBImage& image) {
    image.FreeRowBuffer();
    image.AttachDib(DibBlock());
}

// Turns the 16 system colours on: maps the palette picture in place.
bool MapPaletteToSystemColors(DIBImage& image, long firstRow, long total) {
    bool dither = GetOption(Opt::UseDithering) != 0;
    int n = SetWindows16ColorMap();
    DibLock lock(image);
    BitmapInfoHeader* h = image.HeaderPtr();
    SetSourceColorTable(image.ColorTablePtr(), int(h->clrUsed));
    if (dither)
        ResetDither();
    std::uint32_t rowBytes = RowBytes(h->width, 8);
    std::uint8_t* row = image.BitsPtr();
    for (std::int32_t y = 0; y < h->height; ++y, row += rowBytes) {
        if (!Progress(firstRow + y, total))
            return false;
        if (dither)
            DitherIndexedRow(row, row, h->width);
        else
            MapIndexedRow(row, row, h->width);
    }
    std::memcpy(image.ColorTablePtr(), ColorMap(), std::size_t(n) * 4);
    h->clrUsed = h->clrImportant = std::uint32_t(n);
    return true;
}

// Compression codes of the info header.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

// What the headers tell about the file's rows.
struct Layout {
    BitmapInfoHeader h; // in the Windows layout, the height made positive
    bool os2 = false;     // colour table entries of 3 bytes
    bool topDown = false; // the first file row is the top picture row
    int fileBits = 0;
    std::uint32_t compression = kRgb; // kRgb, kRle8, kRle4 or kBitfields
    std::uint32_t masks[3] = {};      // red, green and blue of 16- and 32-bit pixels
    std::uint32_t tableOffset = 0;
    std::uint32_t tableEntries = 0; // read into the picture (at most 256)
    std::uint32_t pixelOffset = 0;

    // The picture's row that the k-th file row fills (rows in memory are
    // stored bottom row first).
    std::int32_t StoredRow(std::int32_t k) const { return topDown ? h.height - 1 - k : k; }
};

// The info header sizes read: OS/2 (12), Windows (40), with the colour
// masks (52, 56), OS/2 2.x (64), and the later Windows ones (108, 124),
// whose first 40 bytes are laid out alike.
bool KnownHeaderSize(std::uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

// Reads and checks the file and info headers and the colour masks.
Fault ReadHeaders(DIBImage& image, std::FILE* f, Layout& l) {
    std::uint8_t fileHeader[kFileHeaderBytes];
    if (!ReadExact(f, fileHeader, sizeof fileHeader))
        return Fault::Short;
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return Fault::NotBitmap;
    image.SetFileType(FT_WINDOWS_BMP);
    l.pixelOffset = Le32(fileHeader + 10);

    std::uint8_t raw[124] = {};
    if (!ReadExact(f, raw, 4))
        return Fault::Short;
    const std::uint32_t size = Le32(raw);
    BitmapInfoHeader& h = l.h;
    if (size == 12) {
        if (!ReadExact(f, raw + 4, 8))
            return Fault::Short;
        l.os2 = true;
        image.SetFileType(FT_OS2_BMP);
        h.width = std::int16_t(Le16(raw + 4));
        h.height = std::int16_t(Le16(raw + 6));
        h.planes = Le16(raw + 8);
        h.bitCount = Le16(raw + 10);
        h.clrUsed = h.bitCount == 1 ? 2 : h.bitCount == 4 ? 16 : h.bitCount == 8 ? 256 : 0;
    } else if (KnownHeaderSize(size)) {
        if (!ReadExact(f, raw + 4, size - 4))
            return Fault::Short;
        h = ParseInfoHeader(raw);
    } else {
        if (!ReadExact(f, raw + 4, 36))
            return Fault::Short;
        return Fault::NotWindowsOrOs2;
    }
    h.size = 40;
    l.tableOffset = kFileHeaderBytes + size;
    l.fileBits = h.bitCount;
    const int bits = l.fileBits;

    // The compression and the bit count must fit together.
    switch (h.compression) {
    case kRgb:
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return Fault::BitCount;
        if (bits == 16) {
            l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F;
        } else if (bits == 32) {
            l.masks[0] = 0xFF0000, l.masks[1] = 0xFF00, l.masks[2] = 0xFF;
        }
        l.compression = kRgb;
        break;
    case kRle8:
    case kRle4:
        if (bits != (h.compression == kRle8 ? 8 : 4))
            return Fault::NotWindowsOrOs2;
        l.compression = h.compression;
        break;
    case kBitfields:
    case kAlphaBitfields:
        // Code 3 of the OS/2 2.x header is Huffman coding.
        if (size == 64)
            return Fault::Compressed;
        if (bits != 16 && bits != 32)
            return Fault::BitCount;
        if (size == 40) {
            // The masks follow the header.
            std::uint8_t m[16];
            std::size_t n = h.compression == kAlphaBitfields ? 16 : 12;
            if (!ReadExact(f, m, n))
                return Fault::Short;
            l.tableOffset += std::uint32_t(n);
            std::memcpy(raw + 40, m, n);
        }
        l.masks[0] = Le32(raw + 40), l.masks[1] = Le32(raw + 44), l.masks[2] = Le32(raw + 48);
        l.compression = kBitfields;
        break;
    default:
        return Fault::Compressed;
    }
    h.compression = 0;

    // Empty pictures cannot be held; a negative height stores the top row
    // first.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
        return Fault::NotWindowsOrOs2;
    if (h.height < 0) {
        l.topDown = true;
        h.height = -h.height;
    }
    if (bits <= 8) {
        // A table of more entries than the picture holds: the rest is
        // skipped.
        if (h.clrUsed == 0)
            h.clrUsed = 1u << bits;
        l.tableEntries = std::min<std::uint32_t>(h.clrUsed, 256);
    } else {
        l.tableEntries = 0;
    }
    image.SetSourceSize(h.width, h.height);

    // The rows must be in the file before anything is allocated for them.
    const std::uint64_t length = codec::FileLength(f);
    if (l.compression == kRle8 || l.compression == kRle4) {
        // The densest run-length code is a run: 2 bytes for at most 255
        // pixels. Deltas and ends of lines skip pixels without coding them,
        // but the picture as a whole must be one the bytes could cover with
        // runs; a file that claims more is refused before the allocation.
        if (l.pixelOffset >= length)
            return Fault::Short;
        const std::uint64_t pixels = std::uint64_t(h.width) * std::uint64_t(h.height);
        if (pixels > (length - l.pixelOffset) / 2 * 255)
            return Fault::Short;
    } else {
        const std::uint64_t fileRowsBytes =
            sizes::RowBytes64(h.width, l.fileBits) * std::uint64_t(h.height);
        if (std::uint64_t(l.pixelOffset) + fileRowsBytes > length)
            return Fault::Short;
    }
    return Fault::None;
}

// A buffered byte reader over the compressed pixels; -1 at the end.
class RleInput {
public:
    explicit RleInput(std::FILE* f) : f_(f) {}
    int Next() {
        if (pos_ == end_) {
            end_ = std::fread(buffer_, 1, sizeof buffer_, f_);
            pos_ = 0;
            if (end_ == 0)
                return -1;
        }
        return buffer_[pos_++];
    }

private:
    std::FILE* f_;
    std::uint8_t buffer_[1 << 14];
    std::size_t pos_ = 0, end_ = 0;
};

// Decodes run-length rows (RLE8 or RLE4) into the 8-bit rows of the
// picture. Pixels the codes skip stay 0. Common encoders code whole file
// rows, padding included: codes may reach the end of the padding, and the
// pixels past the width are dropped.
Fault DecodeRle(DIBImage& image, std::FILE* f, const Layout& l, long total) {
    const BitmapInfoHeader& h = l.h;
    const bool four = l.compression == kRle4;
    const std::int32_t width = h.width, height = h.height;
    const std::uint32_t rowBytes = RowBytes(width, 8);
    const std::int32_t limit = std::int32_t(four ? RowBytes(width, 4) * 2 : RowBytes(width, 8));
    // Pixels of a code starting at x that lie inside the picture.
    auto inside = [&](std::int32_t x, int count) { return std::clamp(width - x, 0, count); };
    RleInput in(f);
    std::int32_t x = 0, y = 0; // y counts file rows
    auto row = [&] { return image.BitsPtr() + std::size_t(rowBytes) * std::size_t(l.StoredRow(y)); };
    if (!Progress(0, total))
        return Fault::Quiet;
    for (;;) {
        int count = in.Next();
        int value = in.Next();
        if (value < 0)
            return Fault::Short;
        if (count > 0) {
            // A run: one value, or two alternating nibbles.
            if (y >= height || count > limit - x)
                return Fault::BadRle;
            std::uint8_t* out = row() + x;
            const int n = inside(x, count);
            if (!four) {
                std::memset(out, value, std::size_t(n));
            } else {
                for (int i = 0; i < n; ++i)
                    out[i] = std::uint8_t(i & 1 ? value & 15 : value >> 4);
            }
            x += count;
            continue;
        }
        if (value == 0 || value == 2) {
            // End of line, or a delta that moves right and up.
            std::int32_t nextY = std::min(y + 1, height), nextX = 0;
            if (value == 2) {
                int dx = in.Next(), dy = in.Next();
                if (dy < 0)
                    return Fault::Short;
                nextX = x + dx;
                nextY = y + dy;
                if (nextX > limit || nextY > height || (nextY == height && nextX > 0))
                    return Fault::BadRle;
            }
            for (std::int32_t k = y + 1; k <= nextY && k < height; ++k)
                if (!Progress(k, total))
                    return Fault::Quiet;
            x = nextX;
            y = nextY;
            continue;
        }
        if (value == 1)
            return Fault::None; // the end of the picture
        // Absolute mode: `value` pixels as they are, padded to a word.
        if (y >= height || value > limit - x)
            return Fault::BadRle;
        std::uint8_t* out = row() + x;
        const int n = inside(x, value);
        const int bytes = four ? (value + 1) / 2 : value;
        for (int i = 0; i < bytes; ++i) {
            int b = in.Next();
            if (b < 0)
                return Fault::Short;
            if (!four) {
                if (i < n)
                    out[i] = std::uint8_t(b);
            } else {
                if (2 * i < n)
                    out[2 * i] = std::uint8_t(b >> 4);
                if (2 * i + 1 < n)
                    out[2 * i + 1] = std::uint8_t(b & 15);
            }
        }
        if (bytes & 1 && in.Next() < 0)
            return Fault::Short;
        x += value;
    }
}

// Palette pictures (1, 4 or 8 bits, plain or run-length) become 8 bits per
// pixel in memory.
Fault ReadPaletteRows(DIBImage& image, std::FILE* f, Layout& l, bool& keepPicture) {
    BitmapInfoHeader& h = l.h;
    const int fileBits = l.fileBits;
    h.clrUsed = l.tableEntries;
    h.clrImportant = h.clrUsed;
    h.bitCount = 8;
    h.sizeImage = RowBytes(h.width, 8) * std::uint32_t(h.height);
    if (Fault fault = AllocateBlock(image, h); fault != Fault::None)
        return fault;

    const bool rle = l.compression != kRgb;
    const bool mapToSystem = GetOption(Opt::UseSysPalette) && h.clrUsed > 1;
    // Rows read one at a time count in the progress; 8-bit rows read in
    // one go do not.
    const bool rowByRow = rle || fileBits != 8 || l.topDown;
    const long total = rowByRow && mapToSystem ? 2L * h.height : h.height;
    {
        DibLock lock(image);
        RgbQuad* table = image.ColorTablePtr();
        std::uint8_t entry[4];
        if (std::fseek(f, long(l.tableOffset), SEEK_SET) != 0)
            return Fault::Short;
        for (std::uint32_t i = 0; i < l.tableEntries; ++i) {
            if (!ReadExact(f, entry, l.os2 ? 3 : 4))
                return Fault::Short;
            table[i] = {entry[0], entry[1], entry[2], 0};
        }
        if (std::fseek(f, long(l.pixelOffset), SEEK_SET) != 0)
            return Fault::Short;

        std::uint32_t rowBytes = RowBytes(h.width, 8);
        std::uint8_t* bits = image.BitsPtr();
        if (!silent && rowByRow)
            ResetProgress();
        if (rle) {
            // What was decoded before a fault stays.
            Fault fault = DecodeRle(image, f, l, total);
            if (fault != Fault::None) {
                keepPicture = fault != Fault::Quiet;
                return fault;
            }
        } else if (!rowByRow) {
            if (!ReadExact(f, bits, std::size_t(rowBytes) * std::size_t(h.height)))
                return Fault::Short;
        } else {
            std::uint32_t fileRow = RowBytes(h.width, fileBits);
            if (!image.AllocRowBufferBytes(fileRow))
                return Fault::NoMemory;
            std::uint8_t* buffer = image.GetRowBuffer();
            for (std::int32_t y = 0; y < h.height; ++y) {
                if (!Progress(y, total))
                    return Fault::Quiet;
                if (!ReadExact(f, buffer, fileRow))
                    return Fault::Short;
                std::uint8_t* out = bits + std::size_t(rowBytes) * std::size_t(l.StoredRow(y));
                if (fileBits == 1) {
                    for (std::int32_t x = 0; x < h.width; ++x)
                        out[x] = (buffer[x >> 3] >> (7 - (x & 7))) & 1;
                } else if (fileBits == 4) {
                    for (std::int32_t x = 0; x < h.width; ++x)
                        out[x] = (x & 1) ? (buffer[x >> 1] & 15) : (buffer[x >> 1] >> 4);
                } else {
                    std::memcpy(out, buffer, std::size_t(h.width));
                }
            }
            image.FreeRowBuffer();
        }
    }
    if (mapToSystem) {
        if (!silent && !rowByRow)
            ResetProgress();
        long first = rowByRow ? h.height : 0;
        if (!MapPaletteToSystemColors(image, first, total))
            return Fault::Quiet;
    }
    return Fault::None;
}

// One colour field of 16- and 32-bit pixels: where it lies and its values
// scaled to 8 bits, rounding.
class Field {
public:
    explicit Field(std::uint32_t mask) {
        if (mask == 0)
            return;
        shift_ = std::countr_zero(mask);
        // A mask with holes counts from its lowest bit to its highest.
        const int bits = 32 - std::countl_zero(mask >> shift_);
        max_ = (std::uint64_t(1) << bits) - 1;
        mask_ = mask;
        if (bits <= 16) {
            table_.resize(std::size_t(max_) + 1);
            for (std::uint64_t v = 0; v <= max_; ++v)
                table_[std::size_t(v)] = std::uint8_t((v * 255 + max_ / 2) / max_);
        }
    }
    std::uint8_t operator()(std::uint32_t pixel) const {
        if (mask_ == 0)
            return 0;
        std::uint32_t v = (pixel & mask_) >> shift_;
        if (!table_.empty())
            return table_[v];
        return std::uint8_t((std::uint64_t(v) * 255 + max_ / 2) / max_);
    }

private:
    std::uint32_t mask_ = 0;
    int shift_ = 0;
    std::uint64_t max_ = 1;
    std::vector<std::uint8_t> table_;
};

// Turns file rows of 16 or 32 bits into blue, green, red.
struct FieldConverter {
    Field red, green, blue;
    int bytes;
    explicit FieldConverter(const Layout& l)
        : red(l.masks[0]), green(l.masks[1]), blue(l.masks[2]), bytes(l.fileBits / 8) {}
    void operator()(const std::uint8_t* in, std::uint8_t* out, std::int32_t width) const {
        for (std::int32_t x = 0; x < width; ++x, in += bytes, out += 3) {
            std::uint32_t v = bytes == 2 ? Le16(in) : Le32(in);
            out[0] = blue(v);
            out[1] = green(v);
            out[2] = red(v);
        }
    }
};

// True-colour pictures (16, 24 or 32 bits): read as they are, or quantized
// on the way in (a short read then keeps what was mapped).
Fault ReadTrueColorRows(DIBImage& image, std::FILE* f, const Layout& l, bool& keepPicture) {
    BitmapInfoHeader h = l.h;
    h.bitCount = 24;
    h.sizeImage = RowBytes(h.width, 24) * std::uint32_t(h.height);
    if (std::fseek(f, long(l.pixelOffset), SEEK_SET) != 0)
        return Fault::Short;
    const bool sysPalette = GetOption(Opt::UseSysPalette) != 0;
    const bool quantize = GetOption(Opt::NeedQuantizeRead) || sysPalette;
    const bool convert = l.fileBits != 24;
    const std::uint32_t fileRow = RowBytes(h.width, l.fileBits);
    std::vector<std::uint8_t> raw;
    std::optional<FieldConverter> fields;
    if (convert) {
        try {
            raw.resize(fileRow);
            fields.emplace(l);
        } catch (const std::bad_alloc&) {
            return Fault::NoMemory;
        }
    }
    // Reads the next file row as blue, green, red into `out`.
    auto readRow = [&](std::uint8_t* out) {
        if (!convert)
            return ReadExact(f, out, fileRow);
        if (!ReadExact(f, raw.data(), fileRow))
            return false;
        (*fields)(raw.data(), out, h.width);
        return true;
    };

    if (!quantize) {
        if (Fault fault = AllocateBlock(image, h); fault != Fault::None)
            return fault;
        DibLock lock(image);
        if (!convert && !l.topDown)
            return ReadExact(f, image.BitsPtr(), image.GetBitsSize()) ? Fault::None : Fault::Short;
        const std::uint32_t rowBytes = RowBytes(h.width, 24);
        for (std::int32_t y = 0; y < h.height; ++y)
            if (!readRow(image.BitsPtr() + std::size_t(rowBytes) * std::size_t(l.StoredRow(y))))
                return Fault::Short;
        return Fault::None;
    }

    const bool dither = GetOption(Opt::UseDithering) != 0;
    int n = sysPalette ? SetWindows16ColorMap() : std::clamp(GetOption(Opt::NColorsCreatePal), 2, 256);
    BitmapInfoHeader q = h;
    q.bitCount = 8;
    q.clrUsed = q.clrImportant = std::uint32_t(n);
    q.sizeImage = RowBytes(h.width, 8) * std::uint32_t(h.height);
    if (Fault fault = AllocateBlock(image, q); fault != Fault::None)
        return fault;
    if (dither)
        ResetDither();
    if (!image.AllocRowBufferBytes(RowBytes(h.width, 24)))
        return Fault::NoMemory;
    keepPicture = true; // a short read keeps what was mapped
    std::uint8_t* buffer = image.GetRowBuffer();
    if (!silent)
        ResetProgress();
    DibLock lock(image);
    const std::uint32_t rowBytes = RowBytes(h.width, 8);
    auto pictureRow = [&](int k) {
        return image.BitsPtr() + std::size_t(rowBytes) * std::size_t(l.StoredRow(k));
    };

    if (!sysPalette) {
        auto result = codec::ReadTwoPass(
            h.width, h.height, n, dither, buffer, readRow,
            [&] { return std::fseek(f, long(l.pixelOffset), SEEK_SET) == 0; }, pictureRow,
            Progress,
            [&](const RgbQuad* map, int count) {
                std::memcpy(image.ColorTablePtr(), map, std::size_t(count) * 4);
                image.HeaderPtr()->clrUsed = image.HeaderPtr()->clrImportant =
                    std::uint32_t(count);
            });
        if (result == codec::TwoPassResult::Cancelled)
            return Fault::Quiet;
        if (result == codec::TwoPassResult::ReadFailed)
            return Fault::Short;
        image.FreeRowBuffer();
        return Fault::None;
    }

    std::memcpy(image.ColorTablePtr(), ColorMap(), std::size_t(n) * 4);
    for (std::int32_t y = 0; y < h.height; ++y) {
        if (!Progress(y, h.height))
            return Fault::Quiet;
        if (!readRow(buffer))
            return Fault::Short;
        if (dither)
            DitherRgbRow(buffer, pictureRow(y), h.width);
        else
            MapRgbRow(buffer, pictureRow(y), h.width);
    }
    image.FreeRowBuffer();
    return Fault::None;
}

// The reading steps after the file is open. Returns the fault that ended
// the read (None for success). On a fault the caller frees the picture
// unless `keepPicture` was set.
Fault ReadOpenFile(DIBImage& image, bool& keepPicture) {
    std::FILE* f = image.fileHandle;
    Layout l;
    if (Fault fault = ReadHeaders(image, f, l); fault != Fault::None)
        return fault;
    if (l.fileBits <= 8)
        return ReadPaletteRows(image, f, l, keepPicture);
    return ReadTrueColorRows(image, f, l, keepPicture);
}

// The whole read, shared by the reader and the preview reader.
bool ReadBmpFile(DIBImage& image) {
    image.FreeRowBuffer();
    if (!image.OpenForRead(false))
        return false;
    bool keepPicture = false;
    Fault fault = ReadOpenFile(image, keepPicture);
    // A cancel has already run the clean-up; it leaves no picture.
    if (fault == Fault::Quiet)
        keepPicture = false;
    image.CloseFile();
    image.FreeRowBuffer();
    if (fault == Fault::None)
        return true;
    if (!keepPicture)
        FreePicture(image);
    Report(fault, image.fileName);
    return false;
}

} // namespace

int ProbeBmp(DIBImage& image) {
    codec::ProbeFile file(image);
    if (!file.Opened())
        return FT_CANNOT_OPEN;
    std::uint8_t head[kFileHeaderBytes + 40];
    std::size_t got = file.Read(head, sizeof head);
    file.Close();
    if (got < 2 || head[0] != 'B' || head[1] != 'M')
        return 0;
    image.probedWidth = image.probedHeight = 0;
    if (got == sizeof head) {
        // A top-down file tells its height negative.
        std::uint32_t size = Le32(head + 14);
        std::int64_t height = 0;
        if (KnownHeaderSize(size)) {
            image.probedWidth = std::int32_t(Le32(head + 18));
            height = std::int32_t(Le32(head + 22));
        } else if (size == 12) {
            image.probedWidth = std::int16_t(Le16(head + 18));
            height = std::int16_t(Le16(head + 20));
        }
        image.probedHeight = std::int32_t(std::min<std::int64_t>(height < 0 ? -height : height, INT32_MAX));
    }
    return FT_WINDOWS_BMP;
}

int ReadBmp(DIBImage& image) {
    silent = false;
    return ReadBmpFile(image) ? 1 : 0;
}

int ReadBmpPreview(DIBImage& image, int maxWidth, int maxHeight) {
    silent = true;
    bool ok = ReadBmpFile(image);
    silent = false;
    if (!ok) {
        image.Clear(); // a partly read picture is not shown
        return 2;
    }
    image.ShrinkToFit(maxWidth, maxHeight);
    return image.Block() ? 0 : 2;
}

int WriteBmp(DIBImage& image) {
    silent = false;
    image.FreeRowBuffer();
    std::FILE* f = image.fileHandle;
    auto fail = [&](bool noMemory) {
        image.FreeRowBuffer();
        image.CloseFile();
        if (noMemory)
            ReportNoMemory();
        else
            WarnBox("Error writing:\n\n%s", image.fileName);
        return 0;
    };
    if (!f)
        return fail(true);
    DibLock lock(image);
    if (!lock)
        return fail(true);

    const bool windows = image.GetFileType() == FT_WINDOWS_BMP;
    const std::uint32_t headerBytes = windows ? 40 : 12;
    const std::uint32_t pixelBytes = image.GetExportBitsSize();
    const int exportBits = image.GetExportBitCount();
    // OS/2 readers take 2, 16 or 256 entries by the bit count: the table is
    // written whole, entries past the picture's colours black.
    const int os2Entries = exportBits <= 8 ? 1 << exportBits : 0;
    const std::uint32_t tableBytes =
        windows ? image.GetColorTableBytes(true) : std::uint32_t(os2Entries) * 3;
    const BitmapInfoHeader* h = image.HeaderPtr();
    const std::int32_t width = h->width, height = h->height;

    std::uint8_t fileHeader[kFileHeaderBytes] = {'B', 'M'};
    PutLe32(fileHeader + 2, kFileHeaderBytes + headerBytes + tableBytes + pixelBytes);
    PutLe32(fileHeader + 10, kFileHeaderBytes + headerBytes + tableBytes);
    bool ok = std::fwrite(fileHeader, 1, sizeof fileHeader, f) == sizeof fileHeader;

    std::uint8_t info[40] = {};
    if (windows) {
        BitmapInfoHeader out = *h;
        out.bitCount = std::uint16_t(exportBits);
        // The size of the rows really written, not of the 8-bit rows in memory.
        out.sizeImage = pixelBytes;
        StoreInfoHeader(out, info);
    } else {
        PutLe32(info, 12);
        PutLe16(info + 4, std::uint16_t(width));
        PutLe16(info + 6, std::uint16_t(height));
        PutLe16(info + 8, h->planes);
        PutLe16(info + 10, std::uint16_t(exportBits));
    }
    ok = ok && std::fwrite(info, 1, headerBytes, f) == headerBytes;

    const int colors = image.GetNumColors();
    if (ok && colors > 0) {
        const RgbQuad* table = image.ColorTablePtr();
        if (windows) {
            ok = std::fwrite(table, 1, std::size_t(colors) * 4, f) == std::size_t(colors) * 4;
        } else {
            std::uint8_t entries[256 * 3] = {};
            for (int i = 0; i < std::min(colors, os2Entries); ++i) {
                entries[3 * i] = table[i].blue;
                entries[3 * i + 1] = table[i].green;
                entries[3 * i + 2] = table[i].red;
            }
            ok = std::fwrite(entries, 1, tableBytes, f) == tableBytes;
        }
    }
    if (!ok)
        return fail(false);

    if (exportBits == 1 || exportBits == 4) {
        std::uint32_t outRow = RowBytes(width, exportBits);
        if (!image.AllocRowBufferBytes(outRow))
            return fail(true);
        std::uint8_t* buffer = image.GetRowBuffer();
        std::uint32_t rowBytes = RowBytes(width, 8);
        ResetProgress();
        for (std::int32_t y = 0; y < height; ++y) {
            if (!ProgressStep(y, height)) {
                image.FreeRowBuffer();
                image.CloseFile();
                return 0;
            }
            // Rows of an image being written stay where they are, but the
            // progress step may have run anything: take the address anew.
            const std::uint8_t* in = image.BitsPtr() + std::size_t(rowBytes) * std::size_t(y);
            std::memset(buffer, 0, outRow);
            if (exportBits == 1) {
                for (std::int32_t x = 0; x < width; ++x)
                    buffer[x >> 3] |= std::uint8_t((in[x] & 1) << (7 - (x & 7)));
            } else {
                for (std::int32_t x = 0; x < width; ++x)
                    buffer[x >> 1] |= std::uint8_t((in[x] & 15) << ((x & 1) ? 0 : 4));
            }
            if (std::fwrite(buffer, 1, outRow, f) != outRow)
                return fail(false);
        }
    } else if (std::fwrite(image.BitsPtr(), 1, pixelBytes, f) != pixelBytes) {
        return fail(false);
    }
    lock.Release();
    image.FreeRowBuffer();
    int closed = std::fclose(f);
    image.fileHandle = nullptr;
    if (closed != 0) {
        WarnBox("Error writing:\n\n%s", image.fileName);
        return 0;
    }
    return 1;
}

void AbortBmpRead(DIBImage& image) {
    image.SetIoState(0);
    image.UnlockAll();
    image.FreeRowBuffer();
    image.AttachDib(DibBlock());
    image.CloseFile();
}

void AbortBmpWrite(DIBImage& image) {
    image.SetIoState(0);
    image.FreeRowBuffer();
    image.CloseFile();
}

// PNG files through libpng: every colour type and depth, interlaced or not,
// read into 8-bit pictures (palette, gray levels) or 24-bit pictures; alpha
// and transparent colours are composited over the background colour.
// Written as palette files of 1, 2, 4 or 8 bits (as the colour count
// allows) or as 8-bit RGB files.
//
// libpng reports a fatal error through an error function that must not
// return: it jumps back to the return point set in Guarded*(). Every frame
// that can lie between that setjmp and the longjmp (the guarded bodies and
// the callbacks below) keeps only trivially destructible locals, so the
// jump skips no destructor.
#include "services/longop.h"
#include "services/msgbox.h"
#include "formats/codec_io.h"
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "formats/metadata.h"
#include "retouch/color_depth.h"
#include "settings/settings.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <unistd.h>

#include <png.h>
#include <zlib.h>

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The most that deflate can make of one byte: a 258-byte match coded in
// two bits.
constexpr std::uint64_t kBestDeflateRatio = 1032;

// Wider pictures are refused before libpng allocates its row buffers
// (libpng's own default limit).
constexpr std::uint32_t kMaxWidth = 1000000;

// Ancillary chunks the reader has no use for: libpng skips them unread.
constexpr png_byte kIgnoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0"
                                      "pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int kIgnoredChunkCount = 17;
constexpr png_byte kKeptChunks[] = "eXIf\0iCCP";

enum class Fault { None, Cancel, NotPng, Short, Corrupt, TooLarge, TooWide, NoMemory, WriteError };

// ---- What the chunks say before decoding ---------------------------------

struct ChunkScan {
    bool signature = false; // the file starts with the PNG signature
    bool cut = false;       // the file ends inside a chunk or before IEND
    std::uint32_t width = 0, height = 0;
    std::uint64_t idatBytes = 0; // compressed picture bytes present
};

// Walks the chunk headers from `start` (the signature) without reading
// their data: how much compressed picture the file holds, and whether it
// ends where it should.
ChunkScan ScanChunks(std::FILE* file, std::uint64_t start) {
    ChunkScan scan;
    const int fd = ::fileno(file);
    const std::uint64_t length = codec::FileLength(file);
    std::uint8_t head[8];
    if (::pread(fd, head, 8, off_t(start)) != 8 || std::memcmp(head, kSignature, 8) != 0)
        return scan;
    scan.signature = true;
    std::uint64_t pos = start + 8;
    scan.cut = true; // until IEND is found whole
    while (pos + 8 <= length) {
        if (::pread(fd, head, 8, off_t(pos)) != 8)
            break;
        const std::uint32_t size = codec::Be32(head);
        if (size > 0x7FFFFFFFu) {
            scan.cut = false; // invalid: libpng will say so
            break;
        }
        const std::uint64_t data = pos + 8;
        if (pos == start + 8 && std::memcmp(head + 4, "IHDR", 4) == 0 && size >= 8) {
            std::uint8_t dims[8];
            if (::pread(fd, dims, 8, off_t(data)) == 8) {
                scan.width = codec::Be32(dims);
                scan.height = codec::Be32(dims + 4);
            }
        }
        if (std::memcmp(head + 4, "IDAT", 4) == 0)
            scan.idatBytes += std::min<std::uint64_t>(size, length - data);
        if (std::memcmp(head + 4, "IEND", 4) == 0) {
            scan.cut = data + size + 4 > length;
            break;
        }
        pos = data + std::uint64_t(size) + 4;
    }
    return scan;
}

// ---- Reading --------------------------------------------------------------

// How rows reach the picture.
enum class Path {
    Indexed,   // palette indexes or gray levels, one byte a pixel
    Direct,    // blue, green, red straight from the library
    Composite, // blue, green, red, alpha (8 or 16 bits) over the background
};

// One read. Trivially destructible: it lives in the entry point's frame
// and the callbacks reach it through libpng's pointers.
struct ReadSession {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf returnPoint;
    DIBImage* image = nullptr;
    std::FILE* file = nullptr;
    bool silent = false;
    bool ownsFile = false;  // the reader opened the file (not the preview's shared one)
    bool locked = false;    // this session holds a lock on the image
    bool eof = false;       // the file ended inside what libpng asked for
    bool cleaned = false;   // the cancel clean-up has run
    ChunkScan scan;
    Path path = Path::Indexed;
    bool sixteen = false;   // composite samples are 16 bits
    int mapEntries = 256;   // palette indexes at or past this become 0
    std::uint8_t* work = nullptr; // the composite path's row (malloc)
    ColorValue background = 0;
    char message[200] = {};
    Fault fault = Fault::None;
};

static_assert(std::is_trivially_destructible_v<ReadSession>);

ReadSession* activeRead = nullptr;

[[noreturn]] void OnError(png_structp png, png_const_charp text) {
    auto& s = *static_cast<ReadSession*>(png_get_error_ptr(png));
    std::snprintf(s.message, sizeof s.message, "%s", text ? text : "");
    std::longjmp(s.returnPoint, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, std::size_t bytes) {
    auto& s = *static_cast<ReadSession*>(png_get_io_ptr(png));
    if (!s.file || std::fread(out, 1, bytes, s.file) != bytes) {
        s.eof = true;
        png_error(png, "unexpected end of file");
    }
}

// The composite of one colour over the background: 8-bit samples, alpha
// 0..255, rounded.
inline std::uint8_t Over8(unsigned c, unsigned a, unsigned bg) {
    return std::uint8_t((c * a + bg * (255 - a) + 127) / 255);
}

// The same from 16-bit samples to an 8-bit result, with one rounding.
inline std::uint8_t Over16(std::uint64_t c, std::uint64_t a, std::uint64_t bg8) {
    constexpr std::uint64_t kDen = 65535ull * 65535ull;
    const std::uint64_t v = (c * a + bg8 * 257 * (65535 - a)) * 255;
    return std::uint8_t((v + kDen / 2) / kDen);
}

// Adam7: where each pass starts and how far it steps, across and down.
constexpr int kPassX0[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassDx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int kPassY0[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int kPassDy[7] = {8, 8, 8, 4, 4, 2, 2};

// Composites the pixels of `s.work` that the pass wrote (every pixel when
// not interlaced) into picture row `out`.
void CompositeRow(const ReadSession& s, std::uint8_t* out, int width, int x0, int dx) {
    const unsigned bb = BlueOf(s.background), bg = GreenOf(s.background), br = RedOf(s.background);
    if (!s.sixteen) {
        const std::uint8_t* in = s.work;
        for (int x = x0; x < width; x += dx) {
            const std::uint8_t* p = in + 4 * std::size_t(x);
            std::uint8_t* q = out + 3 * std::size_t(x);
            const unsigned a = p[3];
            q[0] = Over8(p[0], a, bb);
            q[1] = Over8(p[1], a, bg);
            q[2] = Over8(p[2], a, br);
        }
    } else {
        const std::uint16_t* in = reinterpret_cast<const std::uint16_t*>(s.work);
        for (int x = x0; x < width; x += dx) {
            const std::uint16_t* p = in + 4 * std::size_t(x);
            std::uint8_t* q = out + 3 * std::size_t(x);
            const std::uint64_t a = p[3];
            q[0] = Over16(p[0], a, bb);
            q[1] = Over16(p[1], a, bg);
            q[2] = Over16(p[2], a, br);
        }
    }
}

// Chooses the transforms and builds the colour table; returns the number
// of table entries (0: true colour).
int Configure(ReadSession& s, RgbQuad* table) {
    png_structp png = s.png;
    png_infop info = s.info;
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const RgbQuad bgQuad = {std::uint8_t(BlueOf(s.background)), std::uint8_t(GreenOf(s.background)),
                            std::uint8_t(RedOf(s.background)), 0};
    if (type == PNG_COLOR_TYPE_PALETTE) {
        s.path = Path::Indexed;
        if (depth < 8)
            png_set_packing(png);
        png_colorp palette = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &palette, &count);
        count = std::clamp(count, 1, 256);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (hasTrns)
            png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
        for (int i = 0; i < count; ++i) {
            const unsigned a = alpha && i < alphaCount ? alpha[i] : 255;
            table[i] = {Over8(palette[i].blue, a, bgQuad.blue), Over8(palette[i].green, a, bgQuad.green),
                        Over8(palette[i].red, a, bgQuad.red), 0};
        }
        s.mapEntries = count;
        return count;
    }

    const bool gray = (type & PNG_COLOR_MASK_COLOR) == 0;
    const bool alphaChannel = (type & PNG_COLOR_MASK_ALPHA) != 0;
    if (gray && !alphaChannel && !(hasTrns && depth == 16)) {
        // Gray levels become a table of 2, 4, 16 or 256 evenly spaced grays;
        // a transparent gray becomes the background colour's entry.
        s.path = Path::Indexed;
        if (depth < 8)
            png_set_packing(png);
        if (depth == 16)
            png_set_scale_16(png);
        const int levels = depth < 8 ? 1 << depth : 256;
        for (int i = 0; i < levels; ++i) {
            const std::uint8_t v = std::uint8_t(i * 255 / (levels - 1));
            table[i] = {v, v, v, 0};
        }
        if (hasTrns) {
            png_color_16p key = nullptr;
            png_get_tRNS(png, info, nullptr, nullptr, &key);
            if (key && key->gray < levels)
                table[key->gray] = bgQuad;
        }
        return levels;
    }

    if (!gray && !alphaChannel && !hasTrns) {
        s.path = Path::Direct;
        if (depth == 16)
            png_set_scale_16(png);
        png_set_bgr(png);
        return 0;
    }

    // Alpha, or a transparent colour: blue, green, red, alpha rows, kept at
    // 16 bits when the file has them so that the composite rounds once.
    s.path = Path::Composite;
    s.sixteen = depth == 16;
    if (s.sixteen)
        png_set_swap(png);
    png_set_expand(png);
    if (gray)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    return 0;
}

// The guarded decode after the signature; returns the fault that ended it.

// The eXIf and iCCP chunks libpng has read, kept with the picture. Called
// between library calls that can fail: its locals are gone before any jump.
void KeepChunks(png_structp png, png_infop info, PictureMetadata& metadata) {
    png_bytep exif = nullptr;
    png_uint_32 exifBytes = 0;
    if (png_get_eXIf_1(png, info, &exifBytes, &exif) != 0)
        KeepExif(metadata, exif, exifBytes);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileBytes) != 0)
        KeepIcc(metadata, profile, profileBytes);
}

Fault DecodeBody(ReadSession& s) {
    png_structp png = s.png;
    png_infop info = s.info;
    png_set_error_fn(png, &s, OnError, OnWarning);
    png_set_read_fn(png, &s, OnRead);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kMaxWidth, 0x7FFFFFFF);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
    // The picture keeps its EXIF block and colour profile (not the preview).
    if (!s.silent)
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kKeptChunks, 2);
    // Every IDAT chunk's CRC already vouches for the compressed bytes; the
    // stream's own checksum over the decompressed bytes would add a pass
    // that finds nothing more in a damaged file.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);

    const std::uint32_t width = png_get_image_width(png, info);
    const std::uint32_t height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int channels = png_get_channels(png, info);
    // The filtered rows the data can make, before anything is allocated.
    const std::uint64_t rowBits = std::uint64_t(width) * std::uint64_t(channels * depth);
    const std::uint64_t raw = (rowBits + 7) / 8 * height;
    if (raw / kBestDeflateRatio > s.scan.idatBytes)
        return s.scan.cut ? Fault::Short : Fault::TooLarge;

    RgbQuad table[256] = {};
    const int colors = Configure(s, table);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    DIBImage& image = *s.image;
    image.SetFileType(FT_PNG);
    image.SetSourceSize(std::int32_t(width), std::int32_t(height));
    if (!image.Create(std::int32_t(width), std::int32_t(height), colors == 0,
                      colors ? table : nullptr, colors, 0))
        return Fault::NoMemory;
    if (!s.silent)
        KeepChunks(png, info, image.metadata);
    if (!image.Lock())
        return Fault::NoMemory;
    s.locked = true;
    if (s.path == Path::Composite) {
        s.work = static_cast<std::uint8_t*>(std::malloc(png_get_rowbytes(png, info)));
        if (!s.work)
            return Fault::NoMemory;
    }

    const int w = int(width), h = int(height);
    const bool interlaced = passes > 1;
    const long total = long(h) * passes;
    if (!s.silent)
        ResetProgress();
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < h; ++y) {
            if (!codec::Progress(s.silent, long(pass) * h + y, total))
                return Fault::Cancel;
            std::uint8_t* row = image.RowPtr(y);
            if (s.path != Path::Composite) {
                png_read_row(png, row, nullptr);
                if (s.path == Path::Indexed && s.mapEntries < 256)
                    for (int x = 0; x < w; ++x)
                        if (row[x] >= s.mapEntries)
                            row[x] = 0;
                continue;
            }
            png_read_row(png, s.work, nullptr);
            if (!interlaced)
                CompositeRow(s, row, w, 0, 1);
            else if (y % kPassDy[pass] == kPassY0[pass])
                CompositeRow(s, row, w, kPassX0[pass], kPassDx[pass]);
        }
    }
    // What follows the pixels (the end chunk) is not needed: a file cut
    // after its last row still shows its whole picture.
    return Fault::None;
}

Fault GuardedDecode(ReadSession& s) {
    if (setjmp(s.returnPoint))
        return s.eof ? Fault::Short : Fault::Corrupt;
    return DecodeBody(s);
}

// Releases what the read holds; the rows read so far stay in the picture.
void CleanUpRead(ReadSession& s) {
    if (s.cleaned)
        return;
    s.cleaned = true;
    std::free(s.work);
    s.work = nullptr;
    if (s.locked) {
        s.image->Unlock();
        s.locked = false;
    }
    if (s.ownsFile)
        s.image->CloseFile();
    s.file = nullptr;
}

void ReportRead(const ReadSession& s, const char* path) {
    switch (s.fault) {
    case Fault::None:
    case Fault::Cancel:
    case Fault::WriteError:
        break;
    case Fault::NotPng:
        WarnBox("Not a PNG file:\n\n%s", path);
        break;
    case Fault::Short:
        WarnBox("Short file: %s", path);
        break;
    case Fault::Corrupt:
        WarnBox("Corrupt PNG file:\n\n%s\n\n(%s)", path, s.message);
        break;
    case Fault::TooLarge:
        WarnBox("Corrupt PNG file:\n\n%s\n\n(the picture it claims is larger than its data can hold)",
                path);
        break;
    case Fault::TooWide:
        WarnBox("PNG files wider than %u pixels are not supported:\n\n%s", unsigned(kMaxWidth), path);
        break;
    case Fault::NoMemory:
        ReportNoMemory();
        break;
    }
}

// The read shared by the reader and the preview reader: true when the
// whole picture was read.
bool RunRead(ReadSession& s) {
    const long start = std::ftell(s.file);
    s.scan = ScanChunks(s.file, std::uint64_t(start < 0 ? 0 : start));
    s.background = GetBackgroundColorSetting();
    if (!s.scan.signature) {
        s.fault = codec::FileLength(s.file) < std::uint64_t(start) + 8 ? Fault::Short : Fault::NotPng;
    } else if (s.scan.width > kMaxWidth) {
        s.fault = Fault::TooWide;
    } else if (std::fseek(s.file, start + 8, SEEK_SET) != 0) {
        s.fault = Fault::Short;
    } else {
        s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
        s.info = s.png ? png_create_info_struct(s.png) : nullptr;
        activeRead = &s;
        s.fault = s.info ? GuardedDecode(s) : Fault::NoMemory;
        activeRead = nullptr;
        png_destroy_read_struct(s.png ? &s.png : nullptr, s.info ? &s.info : nullptr, nullptr);
    }
    CleanUpRead(s);
    if (s.fault == Fault::None) {
        switch (QuantizeAfterRead(*s.image, !s.silent)) {
        case kQuantizeFailed:
            if (!s.silent)
                WarnBox("Not enough memory for quantization step");
            return false;
        case kQuantizeCancelled:
            return false;
        default:
            return true;
        }
    }
    if (!s.silent)
        ReportRead(s, s.image->fileName ? s.image->fileName : "");
    return false;
}

// ---- Writing --------------------------------------------------------------

// How the deflate stream is made: zlib's level and strategy, and the row
// filters libpng may choose from.
struct Encoding {
    int level;
    int strategy;
    int filters;
};

// Photographs: the average filter leaves noise that string matching cannot
// shorten, so run-length coding packs it as tightly as full deflate at a
// fraction of the time. Drawings and screenshots: full deflate with every
// filter tried per row.
constexpr Encoding kPhotoEncoding = {1, Z_RLE, PNG_FILTER_AVG};
constexpr Encoding kDrawingEncoding = {6, Z_DEFAULT_STRATEGY, PNG_ALL_FILTERS};
// Palette rows are indexes: filters only hurt them.
constexpr Encoding kPaletteEncoding = {6, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE};

// Pictures this small are always written the drawing way.
constexpr std::uint64_t kTrialMinPixels = 1u << 20;
constexpr int kTrialBands = 8, kTrialBandRows = 8;

struct WriteSession {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf returnPoint;
    DIBImage* image = nullptr;
    bool locked = false;
    bool failed = false;  // a write to the file failed
    bool cleaned = false;
    std::uint64_t counted = 0; // bytes a trial produced
    std::uint8_t* packed = nullptr; // one packed palette row (malloc)
    const MetadataBlocks* metadata = nullptr;
    Fault fault = Fault::None;
};

static_assert(std::is_trivially_destructible_v<WriteSession>);

WriteSession* activeWrite = nullptr;

[[noreturn]] void OnWriteError(png_structp png, png_const_charp) {
    auto& s = *static_cast<WriteSession*>(png_get_error_ptr(png));
    std::longjmp(s.returnPoint, 1);
}

void OnWrite(png_structp png, png_bytep data, std::size_t bytes) {
    auto& s = *static_cast<WriteSession*>(png_get_io_ptr(png));
    std::FILE* f = s.image ? s.image->fileHandle : nullptr;
    if (!f || std::fwrite(data, 1, bytes, f) != bytes) {
        s.failed = true;
        png_error(png, "write failed");
    }
}

void OnCount(png_structp png, png_bytep, std::size_t bytes) {
    static_cast<WriteSession*>(png_get_io_ptr(png))->counted += bytes;
}

void OnFlush(png_structp) {}

void Apply(png_structp png, const Encoding& e) {
    png_set_compression_level(png, e.level);
    png_set_compression_strategy(png, e.strategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, e.filters);
}

// The guarded trial: bands of rows spread over the picture, written with
// `e` to a sink that only counts.
bool TrialBody(WriteSession& t, const DIBImage& image, const Encoding& e) {
    png_set_write_fn(t.png, &t, OnCount, OnFlush);
    png_set_IHDR(t.png, t.info, png_uint_32(image.Width()), kTrialBands * kTrialBandRows, 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    Apply(t.png, e);
    png_set_bgr(t.png);
    png_write_info(t.png, t.info);
    const int h = image.Height();
    for (int band = 0; band < kTrialBands; ++band) {
        const int first = int(std::int64_t(h - kTrialBandRows) * band / (kTrialBands - 1));
        for (int k = 0; k < kTrialBandRows; ++k)
            png_write_row(t.png, image.RowPtr(first + k));
    }
    png_write_end(t.png, nullptr);
    return true;
}

bool GuardedTrial(WriteSession& t, const DIBImage& image, const Encoding& e) {
    if (setjmp(t.returnPoint))
        return false;
    return TrialBody(t, image, e);
}

// The size the sample comes to with `e`; 0 when the trial failed.
std::uint64_t TrialSize(const DIBImage& image, const Encoding& e) {
    WriteSession t;
    t.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &t, OnWriteError, OnWarning);
    t.info = t.png ? png_create_info_struct(t.png) : nullptr;
    bool ok = t.info && GuardedTrial(t, image, e);
    png_destroy_write_struct(t.png ? &t.png : nullptr, t.info ? &t.info : nullptr);
    return ok ? t.counted : 0;
}

// The encoding for a true-colour picture, from trials on a sample: the
// photograph way unless the drawing way is clearly smaller.
Encoding ChooseEncoding(const DIBImage& image) {
    if (std::uint64_t(image.Width()) * std::uint64_t(image.Height()) < kTrialMinPixels ||
        image.Height() < kTrialBands * kTrialBandRows)
        return kDrawingEncoding;
    const std::uint64_t photo = TrialSize(image, kPhotoEncoding);
    const std::uint64_t drawing = TrialSize(image, kDrawingEncoding);
    if (photo == 0 || drawing == 0)
        return kDrawingEncoding;
    return photo <= drawing + drawing / 16 ? kPhotoEncoding : kDrawingEncoding;
}

// The bit depth a palette of `colors` entries needs.
int PaletteDepth(int colors) { return colors <= 2 ? 1 : colors <= 4 ? 2 : colors <= 16 ? 4 : 8; }

// Packs one 8-bit index row at `depth` bits a pixel, most significant
// first; an index past the table becomes 0 (it would make an invalid
// file).
void PackRow(const std::uint8_t* in, std::uint8_t* out, int width, int depth, int colors) {
    if (depth == 8) {
        for (int x = 0; x < width; ++x)
            out[x] = in[x] < colors ? in[x] : 0;
        return;
    }
    const int perByte = 8 / depth;
    const std::size_t bytes = (std::size_t(width) * std::size_t(depth) + 7) / 8;
    std::memset(out, 0, bytes);
    for (int x = 0; x < width; ++x) {
        const unsigned v = in[x] < colors ? in[x] : 0;
        const int shift = 8 - depth * (x % perByte + 1);
        out[x / perByte] |= std::uint8_t(v << shift);
    }
}

// The EXIF block and the profile, as eXIf and iCCP chunks before the
// pixels. A profile libpng finds unfit for the picture is left out rather
// than failing the save.
void PutChunks(png_structp png, png_infop info, const MetadataBlocks& blocks) {
    if (!blocks.exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(blocks.exif.size()),
                       const_cast<png_bytep>(blocks.exif.data()));
    if (!blocks.icc.empty()) {
        png_set_benign_errors(png, 1);
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, blocks.icc.data(),
                     png_uint_32(blocks.icc.size()));
    }
}

Fault WriteBody(WriteSession& s) {
    png_structp png = s.png;
    png_infop info = s.info;
    DIBImage& image = *s.image;
    png_set_write_fn(png, &s, OnWrite, OnFlush);
    const int width = image.Width(), height = image.Height();
    const int colors = image.GetNumColors();
    const int depth = colors > 0 ? PaletteDepth(colors) : 8;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth,
                 colors > 0 ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (colors > 0) {
        png_color palette[256];
        const RgbQuad* table = image.ColorTablePtr();
        for (int i = 0; i < colors; ++i)
            palette[i] = {table[i].red, table[i].green, table[i].blue};
        png_set_PLTE(png, info, palette, colors);
        Apply(png, kPaletteEncoding);
        s.packed = static_cast<std::uint8_t*>(std::malloc(std::size_t(width)));
        if (!s.packed)
            return Fault::NoMemory;
    } else {
        Apply(png, ChooseEncoding(image));
        png_set_bgr(png);
    }
    if (s.metadata)
        PutChunks(png, info, *s.metadata);
    png_write_info(png, info);

    ResetProgress();
    for (int y = 0; y < height; ++y) {
        if (!ProgressStep(y, height))
            return Fault::Cancel;
        const std::uint8_t* row = image.RowPtr(y);
        if (s.packed) {
            PackRow(row, s.packed, width, depth, colors);
            row = s.packed;
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return Fault::None;
}

Fault GuardedWrite(WriteSession& s) {
    if (setjmp(s.returnPoint))
        return Fault::WriteError;
    return WriteBody(s);
}

// Releases what the write holds; the save removes the partial file.
void CleanUpWrite(WriteSession& s) {
    if (s.cleaned)
        return;
    s.cleaned = true;
    std::free(s.packed);
    s.packed = nullptr;
    if (s.locked) {
        s.image->Unlock();
        s.locked = false;
    }
    s.image->CloseFile();
}

} // namespace

int ProbePng(DIBImage& image) {
    codec::ProbeFile file(image);
    if (!file.Opened())
        return FT_CANNOT_OPEN;
    std::uint8_t head[24];
    if (!file.ReadExact(head, 8) || std::memcmp(head, kSignature, 8) != 0)
        return 0;
    if (file.ReadExact(head + 8, 16) && std::memcmp(head + 12, "IHDR", 4) == 0) {
        image.probedWidth = std::int32_t(std::min<std::uint32_t>(codec::Be32(head + 16), 0x7FFFFFFF));
        image.probedHeight = std::int32_t(std::min<std::uint32_t>(codec::Be32(head + 20), 0x7FFFFFFF));
    }
    return FT_PNG;
}

int ReadPng(DIBImage& image) {
    if (!image.OpenForRead(false))
        return 0;
    ReadSession s;
    s.image = &image;
    s.file = image.fileHandle;
    s.ownsFile = true;
    const bool ok = RunRead(s);
    image.CloseFile();
    return ok ? 1 : 0;
}

int ReadPngPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight) {
    if (!file)
        return 2;
    ReadSession s;
    s.image = &image;
    s.file = file;
    s.silent = true;
    const bool ok = RunRead(s);
    // A picture cut short or damaged after some rows is shown as far as it goes.
    const bool partial = (s.fault == Fault::Short || s.fault == Fault::Corrupt) && image.Block();
    if (!ok && !partial) {
        image.Clear();
        return 2;
    }
    image.ShrinkToFit(maxWidth, maxHeight);
    return ok ? 0 : 1;
}

int WritePng(DIBImage& image) {
    if (!image.fileHandle)
        return 0;
    const MetadataBlocks metadata = MetadataForSave(image, false);
    WriteSession s;
    s.image = &image;
    s.metadata = &metadata;
    if (!image.Lock()) {
        ReportNoMemory();
        CleanUpWrite(s);
        return 0;
    }
    s.locked = true;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnWriteError, OnWarning);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    activeWrite = &s;
    s.fault = s.info ? GuardedWrite(s) : Fault::NoMemory;
    activeWrite = nullptr;
    png_destroy_write_struct(s.png ? &s.png : nullptr, s.info ? &s.info : nullptr);
    if (s.fault == Fault::None) {
        std::free(s.packed);
        s.packed = nullptr;
        image.Unlock();
        s.locked = false;
        const int closed = std::fclose(image.fileHandle);
        image.fileHandle = nullptr;
        if (closed != 0)
            s.fault = Fault::WriteError;
    }
    if (s.fault == Fault::None)
        return 1;
    if (s.fault == Fault::NoMemory)
        ReportNoMemory();
    else if (s.fault == Fault::WriteError)
        WarnBox("Error writing:\n\n%s", image.fileName ? image.fileName : "");
    CleanUpWrite(s);
    return 0;
}

void AbortPngRead(DIBImage&) {
    if (activeRead)
        CleanUpRead(*activeRead);
}

void AbortPngWrite(DIBImage&) {
    if (activeWrite)
        CleanUpWrite(*activeWrite);
}

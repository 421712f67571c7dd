// TIFF files through libtiff: the first image of a file, in strips or tiles,
// 1, 4 or 8 bits per sample, palette, grayscale or RGB (contiguous or in
// separate planes), any compression the library decodes. Written with one
// row per strip, uncompressed or LZW.
//
// The library reaches the file through our own stream procedures, and its
// errors and warnings come to handlers of this handle only. A handler only
// records the text: the library is C and must return normally; the code
// that called into it then ends the operation with that text.
#include "services/longop.h"
#include "services/msgbox.h"
#include "formats/codec_io.h"
#include "formats/exif.h"
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "formats/metadata.h"
#include "image/pixel_kernels.h"
#include "image/sizes.h"
#include "retouch/color_depth.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Unwinds a read or a write to its entry point once the clean-up ran.
struct Stop {};

// The largest single allocation the library may make for one handle.
constexpr tmsize_t kLibraryAllocLimit = tmsize_t(1) << 30;

struct TiffState {
    DIBImage* image = nullptr;
    TIFF* tif = nullptr;
    std::FILE* file = nullptr; // owned while reading; the save's file while writing
    int fd = -1;
    bool silent = false;
    bool reading = true;
    bool progress = false;
    // One buffer per plane read (strip or tile), or the row written.
    std::vector<std::vector<std::uint8_t>> buffers;
    // The library's colour conversion, while a picture goes through it.
    TIFFRGBAImage rgba{};
    bool rgbaActive = false;
    // The Orientation tag (1 to 8); rows are read as stored and turned last.
    int orientation = ORIENTATION_TOPLEFT;
    // The first message the library gave since the last check.
    bool libraryFailed = false;
    std::string libraryMessage;
};

TiffState st;

// ---- The stream under the library ------------------------------------------

tmsize_t StreamRead(thandle_t h, void* buffer, tmsize_t size) {
    int fd = int(reinterpret_cast<std::intptr_t>(h));
    auto* p = static_cast<char*>(buffer);
    tmsize_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, p + done, std::size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

tmsize_t StreamWrite(thandle_t h, void* buffer, tmsize_t size) {
    int fd = int(reinterpret_cast<std::intptr_t>(h));
    const auto* p = static_cast<const char*>(buffer);
    tmsize_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, p + done, std::size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return done ? done : -1;
        done += n;
    }
    return done;
}

toff_t StreamSeek(thandle_t h, toff_t offset, int whence) {
    int fd = int(reinterpret_cast<std::intptr_t>(h));
    off_t r = ::lseek(fd, off_t(offset), whence);
    return r < 0 ? toff_t(-1) : toff_t(r);
}

int StreamClose(thandle_t) {
    return 0;
} // the file is closed by its owner

toff_t StreamSize(thandle_t h) {
    struct stat s;
    int fd = int(reinterpret_cast<std::intptr_t>(h));
    return ::fstat(fd, &s) == 0 ? toff_t(s.st_size) : 0;
}

int StreamMap(thandle_t, void**, toff_t*) {
    return 0;
}
void StreamUnmap(thandle_t, void*, toff_t) {}

int OnLibraryMessage(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* state = static_cast<TiffState*>(user);
    if (!state->libraryFailed) {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        state->libraryMessage =
            module && *module ? std::string(module) + ": " + text : std::string(text);
        state->libraryFailed = true;
    }
    return 1; // handled: the global handlers stay silent
}

// A warning (an unknown tag, a count the library corrects, tags out of
// order) does not end the operation: if the picture cannot be read, an
// error follows.
int OnLibraryWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

TIFF* OpenStream(const char* name, const char* mode, int fd) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnLibraryMessage, &st);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnLibraryWarning, &st);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kLibraryAllocLimit);
    // 'm': no memory mapping; the stream procedures do all the reading.
    std::string m = std::string(mode) + "m";
    TIFF* tif = TIFFClientOpenExt(name, m.c_str(), reinterpret_cast<thandle_t>(std::intptr_t(fd)),
                                  StreamRead, StreamWrite, StreamSeek, StreamClose, StreamSize,
                                  StreamMap, StreamUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// ---- Faults ------------------------------------------------------------------

enum class Fault {
    Library,
    Bits,
    MultiSampleBits,
    TwoSamples,
    ScanlineBits,
    NoMemory,
    QuantizeMemory,
    Short
};

void FreeBuffers() {
    std::vector<std::vector<std::uint8_t>>().swap(st.buffers);
    if (st.rgbaActive)
        TIFFRGBAImageEnd(&st.rgba);
    st.rgbaActive = false;
}

// Releases what a read holds; the picture stays when `keepPicture`.
void ReleaseRead(bool keepPicture) {
    FreeBuffers();
    if (st.image && !keepPicture)
        st.image->AttachDib(DibBlock());
    if (st.progress)
        ResetProgress();
    st.progress = false;
    if (st.tif)
        TIFFCleanup(st.tif);
    st.tif = nullptr;
    if (st.file)
        std::fclose(st.file);
    st.file = nullptr;
    if (st.image)
        st.image->fileHandle = nullptr;
    st.fd = -1;
    st.image = nullptr;
}

// Releases what a write holds; the save removes the partial file.
void ReleaseWrite() {
    FreeBuffers();
    if (st.tif)
        TIFFCleanup(st.tif);
    st.tif = nullptr;
    if (st.file) {
        std::fclose(st.file);
        if (st.image)
            st.image->fileHandle = nullptr;
    }
    st.file = nullptr;
    st.fd = -1;
    st.image = nullptr;
}

std::string FaultText(Fault fault) {
    switch (fault) {
    case Fault::Library:
        return st.libraryMessage;
    case Fault::Bits:
        return "TIFF: Only 1/4/8/24 bits/pixel of color information are supported";
    case Fault::MultiSampleBits:
        return "TIFF: Samples per pixel must be 8 when multiple samples are present";
    case Fault::TwoSamples:
        return "TIFF: Samples per pixel = 2 is not supported";
    case Fault::ScanlineBits:
        return "Only 1, 4, 8, and 24-bits/sample images are supported";
    case Fault::QuantizeMemory:
        return "Not enough memory for quantization step";
    case Fault::Short:
        return "TIFF: The file is too short for the picture it describes";
    default:
        return {};
    }
}

[[noreturn]] void TiffFatal(Fault fault) {
    if (!st.silent) {
        if (fault == Fault::NoMemory)
            ReportNoMemory();
        else
            WarnBox("%s", FaultText(fault).c_str());
    }
    // The rows read so far stay.
    ReleaseRead(true);
    throw Stop();
}

[[noreturn]] void TiffWriteFatal(Fault fault) {
    if (fault == Fault::NoMemory)
        ReportNoMemory();
    else
        WarnBox("%s", FaultText(fault).c_str());
    ReleaseWrite();
    throw Stop();
}

// Every library message ends the operation with its text.
void CheckLibrary() {
    if (st.libraryFailed)
        st.reading ? TiffFatal(Fault::Library) : TiffWriteFatal(Fault::Library);
}

// A library call that failed without saying why still ends the operation.
[[noreturn]] void LibraryFailed(const char* text) {
    if (!st.libraryFailed) {
        st.libraryMessage = text;
        st.libraryFailed = true;
    }
    CheckLibrary();
    throw Stop(); // not reached
}

// The progress step on every 32nd row, the message pump on the others; a
// cancel has already run the clean-up inside the step.
void Progress(long done, long total, bool stepAlways) {
    bool go = codec::Progress(st.silent, done, total, stepAlways ? 1 : 32);
    if (!go) {
        if (st.image)
            st.reading ? ReleaseRead(true) : ReleaseWrite();
        throw Stop();
    }
}

// ---- Reading -----------------------------------------------------------------

struct Layout {
    std::uint32_t width = 0, height = 0;
    int samples = 1, bits = 1;
    bool trueColor = false;
    bool separate = false; // one plane per sample
    int planes = 1;        // planes read: 3 for separate true colour, else 1
};

// Decoded bytes one file byte can give at most, by compression.
std::uint64_t BestRatio(int compression) {
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64; // 128 bytes from 2
    case COMPRESSION_LZW:
        // One 12-bit code stands for at most 3839 bytes: the string of the
        // last of the 3838 codes after the 258 fixed ones.
        return 2560;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
        return 1032;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        return 2048;
    default:
        // Fax and the modern coders can describe empty rows in a few bits.
        return 32768;
    }
}

// True when the file's strip or tile data can hold what the directory
// claims: the allocation that follows is bounded by the file.
bool FileCanHold(TIFF* tif, std::uint64_t decodedBytes, std::uint32_t striles) {
    std::uint64_t fileSize = StreamSize(reinterpret_cast<thandle_t>(std::intptr_t(st.fd)));
    std::uint64_t data = 0;
    for (std::uint32_t i = 0; i < striles && data < fileSize; ++i) {
        int err = 0;
        std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &err);
        std::uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &err);
        if (err || offset >= fileSize)
            continue;
        data += std::min(count, fileSize - offset);
    }
    data = std::min(data, fileSize);
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    std::uint64_t most;
    if (!sizes::Mul(data, BestRatio(compression), most, ~std::uint64_t(0)))
        return true;
    return decodedBytes <= most;
}

// The colour table for a one-sample picture.
int BuildColorTable(TIFF* tif, int bits, RgbQuad* table) {
    const int n = 1 << bits;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = PHOTOMETRIC_MINISBLACK;
    CheckLibrary();
    if (photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
            CheckLibrary();
            LibraryFailed("Missing required \"Colormap\" tag");
        }
        // Colour maps hold 16-bit values; some writers put 8-bit values
        // there, which read by their high byte would all be black.
        int shift = 0;
        for (int i = 0; i < n; ++i)
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255)
                shift = 8;
        for (int i = 0; i < n; ++i)
            table[i] = {std::uint8_t(blue[i] >> shift), std::uint8_t(green[i] >> shift),
                        std::uint8_t(red[i] >> shift), 0};
        return n;
    }
    const bool whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
    for (int i = 0; i < n; ++i) {
        int v = bits == 1 ? i * 255 : bits == 2 ? 85 * i : bits == 4 ? 17 * i : i; // all ones is white
        if (whiteIsZero)
            v = 255 - v;
        table[i] = {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 0};
    }
    return n;
}

// The 8-bit value of sample `i` of a row of `bits`-bit samples: 12- and
// 16-bit samples (16 in the machine's byte order, as the library gives
// them) scaled with rounding, 1, 2 and 4 bits as they are.
inline unsigned SampleAt(const std::uint8_t* p, std::size_t i, int bits) {
    switch (bits) {
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return (unsigned(v) * 255u + 32767u) / 65535u;
    }
    case 12: {
        const std::size_t bit = 12 * i;
        const unsigned pair = unsigned(p[bit >> 3]) << 8 | p[(bit >> 3) + 1];
        const unsigned v = (bit & 7) ? pair & 0xFFF : pair >> 4;
        return (v * 255u + 2047u) / 4095u;
    }
    case 8:
        return p[i];
    case 4:
        return (p[i >> 1] >> ((i & 1) ? 0 : 4)) & 15;
    case 2:
        return (p[i >> 2] >> (6 - 2 * (i & 3))) & 3;
    default:
        return (p[i >> 3] >> (7 - (i & 7))) & 1;
    }
}

// Converts `count` pixels of file data (one plane per pointer) into a
// picture row: the first three samples of a colour pixel, the first of a
// gray one (a second, alpha, is dropped).
void ConvertPixels(const Layout& l, const std::uint8_t* const* in, std::uint32_t count,
                   std::uint8_t* out) {
    const int bits = l.bits;
    if (l.trueColor) {
        if (l.separate) {
            const std::uint8_t *r = in[0], *g = in[1], *b = in[2];
            for (std::uint32_t x = 0; x < count; ++x, out += 3) {
                if (bits == 8) {
                    out[0] = b[x];
                    out[1] = g[x];
                    out[2] = r[x];
                } else {
                    out[0] = std::uint8_t(SampleAt(b, x, bits));
                    out[1] = std::uint8_t(SampleAt(g, x, bits));
                    out[2] = std::uint8_t(SampleAt(r, x, bits));
                }
            }
        } else if (bits == 8 && l.samples == 3) {
            SwapRedBlue(out, in[0], count);
        } else if (bits == 8) {
            const std::uint8_t* p = in[0];
            const int step = l.samples;
            for (std::uint32_t x = 0; x < count; ++x, out += 3, p += step) {
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            }
        } else {
            const std::size_t step = std::size_t(l.samples);
            for (std::uint32_t x = 0; x < count; ++x, out += 3) {
                out[0] = std::uint8_t(SampleAt(in[0], x * step + 2, bits));
                out[1] = std::uint8_t(SampleAt(in[0], x * step + 1, bits));
                out[2] = std::uint8_t(SampleAt(in[0], x * step, bits));
            }
        }
        return;
    }
    const std::uint8_t* p = in[0];
    const std::size_t step = l.separate ? 1 : std::size_t(l.samples);
    if (bits == 8 && step == 1) {
        std::memcpy(out, p, count);
        return;
    }
    switch (bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 12:
    case 16:
        for (std::uint32_t x = 0; x < count; ++x)
            out[x] = std::uint8_t(SampleAt(p, x * step, bits));
        break;
    default:
        TiffFatal(Fault::ScanlineBits);
    }
}

// LZW strips larger than this are decoded here, from pieces of the file,
// so that the compressed strip is never held whole beside the picture (the
// library reads a strip whole before decoding its first row).
constexpr std::uint64_t kStreamedStripBytes = std::uint64_t(2) << 20;

// The LZW coder of TIFF strips (codes of 9 to 12 bits, most significant
// bit first, widened one code early), fed from the file in pieces.
class StripLzw {
public:
    void Start(int fd, std::uint64_t offset, std::uint64_t bytes) {
        fd_ = fd;
        at_ = offset;
        left_ = bytes;
        pos_ = len_ = 0;
        bits_ = 0;
        bitCount_ = 0;
        pending_ = 0;
        Clear();
        old_ = -1;
    }
    // Fills `out` with `count` bytes; false when the data end first or
    // are broken.
    bool Decode(std::uint8_t* out, std::size_t count) {
        std::size_t n = 0;
        // What a string longer than the space left put aside.
        while (pending_ > 0 && n < count) {
            out[n++] = stack_[--pending_];
        }
        while (n < count) {
            const int code = NextCode();
            if (code < 0 || code == kEnd)
                return false;
            if (code == kClear) {
                Clear();
                old_ = -1;
                continue;
            }
            int string;
            if (old_ < 0) {
                if (code > 255)
                    return false;
                string = code;
            } else if (code < next_) {
                string = code;
                Add(old_, first_[code]);
            } else if (code == next_ && next_ < kMaxCodes) {
                Add(old_, first_[old_]);
                string = code;
            } else {
                return false;
            }
            old_ = code;
            // The string is written from its last byte back.
            const int length = length_[string];
            if (std::size_t(length) <= count - n) {
                std::uint8_t* end = out + n + length;
                for (int c = string; c >= 0; c = prefix_[c])
                    *--end = suffix_[c];
                n += std::size_t(length);
            } else {
                pending_ = 0;
                for (int c = string; c >= 0; c = prefix_[c])
                    stack_[pending_++] = suffix_[c];
                while (pending_ > 0 && n < count)
                    out[n++] = stack_[--pending_];
            }
        }
        return true;
    }

private:
    static constexpr int kClear = 256, kEnd = 257, kMaxCodes = 4096;

    void Clear() {
        if (!ready_) {
            for (int i = 0; i < 256; ++i) {
                prefix_[i] = -1;
                suffix_[i] = std::uint8_t(i);
                first_[i] = std::uint8_t(i);
                length_[i] = 1;
            }
            ready_ = true;
        }
        next_ = 258;
        width_ = 9;
    }
    void Add(int prefix, std::uint8_t byte) {
        if (next_ >= kMaxCodes)
            return;
        prefix_[next_] = std::int16_t(prefix);
        suffix_[next_] = byte;
        first_[next_] = first_[prefix];
        length_[next_] = std::uint16_t(length_[prefix] + 1);
        ++next_;
        if (next_ >= (1 << width_) - 1 && width_ < 12)
            ++width_;
    }
    int NextCode() {
        while (bitCount_ < width_) {
            if (pos_ == len_ && !Refill())
                return -1;
            bits_ = bits_ << 8 | buffer_[pos_++];
            bitCount_ += 8;
        }
        bitCount_ -= width_;
        return int((bits_ >> bitCount_) & ((1u << width_) - 1));
    }
    bool Refill() {
        if (left_ == 0)
            return false;
        const std::size_t want = std::size_t(std::min<std::uint64_t>(sizeof buffer_, left_));
        const ssize_t got = ::pread(fd_, buffer_, want, off_t(at_));
        if (got <= 0)
            return false;
        at_ += std::uint64_t(got);
        left_ -= std::uint64_t(got);
        pos_ = 0;
        len_ = std::size_t(got);
        return true;
    }

    int fd_ = -1;
    std::uint64_t at_ = 0, left_ = 0;
    std::uint8_t buffer_[1 << 16];
    std::size_t pos_ = 0, len_ = 0;
    std::uint32_t bits_ = 0;
    int bitCount_ = 0;
    bool ready_ = false;
    int next_ = 258, width_ = 9, old_ = -1;
    std::int16_t prefix_[kMaxCodes];
    std::uint8_t suffix_[kMaxCodes];
    std::uint8_t first_[kMaxCodes];
    std::uint16_t length_[kMaxCodes];
    std::uint8_t stack_[kMaxCodes];
    int pending_ = 0;
};

// Whether the strips are decoded by StripLzw: LZW in the usual bit order,
// no predictor or horizontal differencing of bytes, new-style codes, and a
// strip larger than kStreamedStripBytes.
bool StreamsStrips(TIFF* tif, const Layout& l) {
    std::uint16_t compression = 0, predictor = 1, fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_LZW)
        return false;
    // The predictor is a field of the LZW coder only.
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    if (fillOrder != FILLORDER_MSB2LSB ||
        l.bits > 8 || !(predictor == 1 || (predictor == 2 && l.bits == 8)))
        return false;
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    bool large = false;
    for (std::uint32_t i = 0; i < strips && !large; ++i) {
        int err = 0;
        large = TIFFGetStrileByteCountWithErr(tif, i, &err) > kStreamedStripBytes && !err;
    }
    for (std::uint32_t i = 0; i < strips && large; ++i) {
        int err = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &err);
        const std::uint64_t bytes = err ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &err);
        // Old-style codes (least significant bit first) start with a zero
        // byte and an odd one.
        std::uint8_t head[2] = {};
        if (err || (bytes >= 2 && ::pread(st.fd, head, 2, off_t(offset)) == 2 && head[0] == 0 &&
                    (head[1] & 1)))
            return false;
    }
    return large;
}

// Allocates one buffer of `bytes` per plane.
void AllocateBuffers(int planes, std::uint64_t bytes) {
    if (bytes == 0 || bytes > sizes::kMaxBlockBytes)
        TiffFatal(Fault::NoMemory);
    try {
        st.buffers.assign(std::size_t(planes), {});
        for (auto& buffer : st.buffers)
            buffer.resize(std::size_t(bytes));
    } catch (const std::bad_alloc&) {
        TiffFatal(Fault::NoMemory);
    }
}

void ReadStrips(TIFF* tif, const Layout& l) {
    DIBImage& image = *st.image;
    const std::uint64_t stripBytes = TIFFStripSize64(tif);
    const std::uint64_t lineBytes = TIFFScanlineSize64(tif);
    CheckLibrary();
    if (lineBytes == 0 || stripBytes < lineBytes)
        LibraryFailed("TIFF: Cannot read the picture data");
    // Row by row: the library decodes a strip as its rows are asked for,
    // so no strip is held beside the picture. Separate planes are read one
    // after the other, each into its byte of the picture's pixels.
    AllocateBuffers(1, lineBytes);
    std::uint8_t* line = st.buffers[0].data();
    const long total = long(l.height) * l.planes;
    const bool streamed = StreamsStrips(tif, l);
    CheckLibrary();
    std::unique_ptr<StripLzw> lzw;
    std::uint32_t rowsPerStrip = 0;
    if (streamed) {
        lzw = std::make_unique<StripLzw>();
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, l.height);
    }
    std::uint16_t predictor = 1;
    if (streamed)
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    const std::uint32_t stripsPerPlane = streamed ? (l.height + rowsPerStrip - 1) / rowsPerStrip : 0;
    const std::size_t step = l.separate ? 1 : std::size_t(l.samples);
    for (int p = 0; p < l.planes; ++p) {
        for (std::uint32_t row = 0; row < l.height; ++row) {
            Progress(long(p) * long(l.height) + long(row), total, false);
            if (streamed) {
                if (row % rowsPerStrip == 0) {
                    const std::uint32_t strip = row / rowsPerStrip + std::uint32_t(p) * stripsPerPlane;
                    int err = 0;
                    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, strip, &err);
                    const std::uint64_t bytes = err ? 0 : TIFFGetStrileByteCountWithErr(tif, strip, &err);
                    lzw->Start(st.fd, offset, err ? 0 : bytes);
                }
                if (!lzw->Decode(line, std::size_t(lineBytes)))
                    LibraryFailed("TIFF: Cannot read the picture data");
                if (predictor == 2)
                    for (std::size_t i = step; i < std::size_t(lineBytes); ++i)
                        line[i] = std::uint8_t(line[i] + line[i - step]);
            } else {
                const int got = TIFFReadScanline(tif, line, row, std::uint16_t(p));
                CheckLibrary();
                if (got < 0)
                    LibraryFailed("TIFF: Cannot read the picture data");
            }
            std::uint8_t* out = image.RowPtr(int(row));
            if (l.planes == 1) {
                const std::uint8_t* in[3] = {line};
                ConvertPixels(l, in, l.width, out);
            } else {
                // Red, green, blue planes into blue, green, red pixels.
                out += 2 - p;
                for (std::uint32_t x = 0; x < l.width; ++x, out += 3)
                    *out = std::uint8_t(SampleAt(line, x, l.bits));
            }
        }
    }
}

void ReadTiles(TIFF* tif, const Layout& l) {
    DIBImage& image = *st.image;
    std::uint32_t tileWidth = 0, tileLength = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    CheckLibrary();
    const std::uint64_t tileBytes = TIFFTileSize64(tif);
    const std::uint64_t tileRowBytes = TIFFTileRowSize64(tif);
    CheckLibrary();
    if (tileWidth == 0 || tileLength == 0 || tileRowBytes == 0 ||
        tileBytes < tileRowBytes * tileLength)
        LibraryFailed("TIFF: Cannot read the picture data");
    AllocateBuffers(l.planes, tileBytes);
    // Tile positions: with separate planes one position reads a tile of each.
    const long total = long((l.width + tileWidth - 1) / tileWidth) *
                       long((l.height + tileLength - 1) / tileLength);
    long done = 0;
    for (std::uint32_t y = 0; y < l.height; y += tileLength) {
        const std::uint32_t rows = std::min(tileLength, l.height - y);
        for (std::uint32_t x = 0; x < l.width; x += tileWidth) {
            const std::uint32_t cols = std::min(tileWidth, l.width - x);
            Progress(done++, total, true);
            const std::uint8_t* planes[3] = {};
            for (int p = 0; p < l.planes; ++p) {
                tmsize_t got =
                    TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, std::uint16_t(p)),
                                        st.buffers[std::size_t(p)].data(), tmsize_t(tileBytes));
                CheckLibrary();
                if (got < 0 || std::uint64_t(got) < tileRowBytes * rows)
                    LibraryFailed("TIFF: Cannot read the picture data");
                planes[p] = st.buffers[std::size_t(p)].data();
            }
            const std::size_t pixelBytes = l.trueColor ? 3 : 1;
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint8_t* in[3];
                for (int p = 0; p < l.planes; ++p)
                    in[p] = planes[p] + tileRowBytes * r;
                ConvertPixels(l, in, cols, image.RowPtr(int(y + r)) + pixelBytes * x);
            }
        }
    }
}

// Colour models other than gray, palette and RGB (CMYK, YCbCr without JPEG
// coding, CIE L*a*b*) go through the library's conversion to RGB, a band
// of rows at a time.
void ReadThroughRgba(TIFF* tif, const Layout& l) {
    DIBImage& image = *st.image;
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tif, why) || !TIFFRGBAImageBegin(&st.rgba, tif, 0, why)) {
        CheckLibrary();
        LibraryFailed(why[0] ? why : "TIFF: Cannot read the picture data");
    }
    st.rgbaActive = true;
    CheckLibrary();
    // Rows as stored: the picture is turned by its orientation afterwards.
    st.rgba.req_orientation = std::uint16_t(st.orientation);
    // Bands follow the file's strips or tiles, so that none is decoded twice.
    std::uint32_t unit = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<std::uint32_t>(unit, 1, l.height);
    const std::uint32_t band = std::min(l.height, ((32 + unit - 1) / unit) * unit);
    std::uint64_t bytes;
    if (!sizes::Mul(std::uint64_t(l.width) * 4, band, bytes))
        TiffFatal(Fault::NoMemory);
    try {
        st.buffers.assign(1, std::vector<std::uint8_t>(std::size_t(bytes), 0));
    } catch (const std::bad_alloc&) {
        TiffFatal(Fault::NoMemory);
    }
    auto* raster = reinterpret_cast<std::uint32_t*>(st.buffers[0].data());
    for (std::uint32_t first = 0; first < l.height; first += band) {
        const std::uint32_t rows = std::min(band, l.height - first);
        Progress(first, l.height, false);
        st.rgba.row_offset = int(first);
        st.rgba.col_offset = 0;
        int ok = TIFFRGBAImageGet(&st.rgba, raster, l.width, rows);
        CheckLibrary();
        if (!ok)
            LibraryFailed("TIFF: Cannot read the picture data");
        for (std::uint32_t r = 0; r < rows; ++r) {
            if (r > 0)
                Progress(first + r, l.height, false);
            const std::uint32_t* in = raster + std::size_t(r) * l.width;
            std::uint8_t* out = image.RowPtr(int(first + r));
            for (std::uint32_t x = 0; x < l.width; ++x, out += 3) {
                out[0] = std::uint8_t(TIFFGetB(in[x]));
                out[1] = std::uint8_t(TIFFGetG(in[x]));
                out[2] = std::uint8_t(TIFFGetR(in[x]));
            }
        }
    }
}

// The EXIF block of the file being read, gathered from a read-only mapping
// of it (its directories may lie anywhere in the file).
std::vector<std::uint8_t> ExifOfOpenFile() {
    struct stat info;
    if (::fstat(st.fd, &info) != 0 || info.st_size < 8)
        return {};
    const std::size_t size = std::size_t(info.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, st.fd, 0);
    if (map == MAP_FAILED)
        return {};
    std::vector<std::uint8_t> exif = ExifFromTiffFile(static_cast<const std::uint8_t*>(map), size);
    ::munmap(map, size);
    return exif;
}

void ReadOpenFile() {
    DIBImage& image = *st.image;
    TIFF* tif = OpenStream(image.fileName, "r", st.fd);
    st.tif = tif;
    CheckLibrary();
    if (!tif)
        LibraryFailed(st.reading ? "TIFF: Cannot open the file" : "TIFF: Cannot create the file");

    Layout l;
    std::uint16_t samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG, photometric = 0,
                  compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    st.orientation = orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT
                         ? orientation
                         : ORIENTATION_TOPLEFT;
    CheckLibrary();
    // 12- and 16-bit samples are scaled to 8 bits; palette indexes cannot be.
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    CheckLibrary();
    const bool wide = bits == 12 || bits == 16;
    if ((bits != 1 && bits != 2 && bits != 4 && bits != 8 && !wide) ||
        (wide && (photometric == PHOTOMETRIC_PALETTE || sampleFormat != SAMPLEFORMAT_UINT)))
        TiffFatal(Fault::Bits);
    if (samples >= 3) {
        if (bits != 8 && bits != 16)
            TiffFatal(Fault::MultiSampleBits);
        l.trueColor = true;
    } else if (samples == 2) {
        // Gray with alpha.
        if ((bits != 8 && bits != 16) || photometric == PHOTOMETRIC_PALETTE)
            TiffFatal(Fault::TwoSamples);
    } else if (samples != 1) {
        TiffFatal(Fault::TwoSamples);
    }
    l.samples = samples;
    l.bits = bits;
    l.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    l.planes = l.separate && l.trueColor ? 3 : 1;
    // JPEG data in YCbCr comes out as RGB.
    bool viaRgba = false;
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        CheckLibrary();
    } else if (l.trueColor && photometric != PHOTOMETRIC_RGB) {
        viaRgba = true;
    }
    if (l.width == 0 || l.height == 0 || l.width > std::uint32_t(INT32_MAX) ||
        l.height > std::uint32_t(INT32_MAX))
        TiffFatal(Fault::NoMemory);
    image.SetSourceSize(std::int32_t(l.width), std::int32_t(l.height));

    RgbQuad table[256] = {};
    int colors = 0;
    if (!l.trueColor)
        colors = BuildColorTable(tif, wide ? 8 : bits, table);

    // Nothing is allocated for more than the file can hold.
    const bool tiled = TIFFIsTiled(tif) != 0;
    std::uint64_t decoded =
        tiled ? TIFFTileSize64(tif) * std::uint64_t(TIFFNumberOfTiles(tif))
              : TIFFScanlineSize64(tif) * l.height * std::uint64_t(l.separate ? samples : 1);
    CheckLibrary();
    std::uint64_t pictureBytes;
    if (!sizes::ImageBytes(l.width, l.height, l.trueColor ? 24 : 8, pictureBytes))
        TiffFatal(Fault::NoMemory);
    if (!FileCanHold(tif, decoded, tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif)))
        TiffFatal(Fault::Short);
    CheckLibrary();

    if (!image.Create(std::int32_t(l.width), std::int32_t(l.height), l.trueColor,
                      l.trueColor ? nullptr : table, colors, 0))
        TiffFatal(Fault::NoMemory);
    if (!st.silent) {
        // The picture keeps its colour profile.
        std::uint32_t profileBytes = 0;
        void* profile = nullptr;
        if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileBytes, &profile) && profile)
            KeepIcc(image.metadata, static_cast<const std::uint8_t*>(profile), profileBytes);
        CheckLibrary();
        const std::vector<std::uint8_t> exif = ExifOfOpenFile();
        KeepExif(image.metadata, exif.data(), exif.size());
    }
    DibLock lock(image);
    if (!st.silent) {
        ResetProgress();
        st.progress = true;
    }
    if (viaRgba)
        ReadThroughRgba(tif, l);
    else if (tiled)
        ReadTiles(tif, l);
    else
        ReadStrips(tif, l);
    FreeBuffers();
    lock.Release();

    int q = QuantizeAfterRead(image, !st.silent);
    if (q == 3) {
        ReleaseRead(false);
        throw Stop();
    }
    if (q == 0 && !st.silent)
        TiffFatal(Fault::QuantizeMemory);
    if (AutoOrientOn())
        ApplyOrientation(image, st.orientation); // without memory: as read
}

bool ReadTiffFile(DIBImage& image, bool silent) {
    st = TiffState();
    st.silent = silent;
    st.reading = true;
    image.FreeRowBuffer();
    if (!image.OpenForRead(false))
        return false;
    st.image = &image;
    st.file = image.fileHandle;
    st.fd = ::fileno(st.file);
    try {
        ReadOpenFile();
    } catch (const Stop&) {
        return false;
    }
    image.SetFileType(FT_TIFF);
    ReleaseRead(true);
    return true;
}

// ---- Writing -----------------------------------------------------------------

// Bits per sample for a palette picture of `colors` colours.
int PaletteBits(int colors) {
    return colors < 3 ? 1 : colors <= 16 ? 4 : 8;
}

// True when the table is exactly what a black-is-zero file of `bits` reads
// back as, so that the indexes can be written as gray levels.
bool IsGrayRamp(const RgbQuad* table, int colors, int bits) {
    for (int i = 0; i < colors; ++i) {
        int v = bits == 1 ? i * 255 : bits == 2 ? 85 * i : bits == 4 ? 17 * i : i; // all ones is white
        if (table[i].red != v || table[i].green != v || table[i].blue != v)
            return false;
    }
    return true;
}

void SetField(bool ok) {
    CheckLibrary();
    if (!ok)
        LibraryFailed("TIFF: Cannot set the picture's tags");
}

// The file being written is open for writing only; what it holds is read
// through a descriptor of its own.
struct ReadBack {
    int fd = ::open(("/proc/self/fd/" + std::to_string(st.fd)).c_str(), O_RDONLY | O_CLOEXEC);
    ~ReadBack() {
        if (fd >= 0)
            ::close(fd);
    }
    bool At(std::uint64_t at, void* out, std::size_t n) const {
        return fd >= 0 && ::pread(fd, out, n, off_t(at)) == ssize_t(n);
    }
};

bool WriteAt(std::uint64_t at, const void* data, std::size_t n) {
    return ::pwrite(st.fd, data, n, off_t(at)) == ssize_t(n);
}

// Appends the EXIF block's EXIF and GPS directories to the closed file and
// points the first directory's EXIF and GPS entries at them.
bool AppendExifDirectories(const std::vector<std::uint8_t>& exif) {
    const ReadBack file;
    std::uint8_t head[8];
    if (!file.At(0, head, sizeof head) || head[0] != head[1] || (head[0] != 'I' && head[0] != 'M'))
        return false;
    const bool little = head[0] == 'I';
    auto u16 = [&](const std::uint8_t* p) {
        return std::uint16_t(little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]);
    };
    auto u32 = [&](const std::uint8_t* p) {
        return little ? std::uint32_t(u16(p)) | std::uint32_t(u16(p + 2)) << 16
                      : std::uint32_t(u16(p)) << 16 | std::uint32_t(u16(p + 2));
    };
    const off_t end = ::lseek(st.fd, 0, SEEK_END);
    if (end < 0 || std::uint64_t(end) >= 0xFFFFFFF0u)
        return false;
    const std::uint32_t base = std::uint32_t(end + end % 2);
    const TiffExif laid = LayOutExifForTiff(exif, base, little);
    const std::uint8_t pad = 0;
    if (laid.bytes.empty() || (end % 2 && !WriteAt(std::uint64_t(end), &pad, 1)) ||
        !WriteAt(base, laid.bytes.data(), laid.bytes.size()))
        return false;
    const std::uint32_t ifd0 = u32(head + 4);
    std::uint8_t countBytes[2];
    if (!file.At(ifd0, countBytes, 2))
        return false;
    const unsigned count = u16(countBytes);
    int patched = 0;
    for (unsigned i = 0; i < count; ++i) {
        std::uint8_t e[12];
        const std::uint64_t at = std::uint64_t(ifd0) + 2 + std::uint64_t(i) * 12;
        if (!file.At(at, e, sizeof e))
            return false;
        const unsigned tag = u16(e);
        const std::uint32_t target = tag == TIFFTAG_EXIFIFD ? laid.exifIfd
                                     : tag == TIFFTAG_GPSIFD ? laid.gpsIfd
                                                             : 0;
        if (!target)
            continue;
        std::uint8_t value[4];
        for (int k = 0; k < 4; ++k)
            value[little ? k : 3 - k] = std::uint8_t(target >> (8 * k));
        if (!WriteAt(at + 8, value, 4))
            return false;
        ++patched;
    }
    return patched == (laid.exifIfd ? 1 : 0) + (laid.gpsIfd ? 1 : 0);
}

void WriteOpenFile() {
    DIBImage& image = *st.image;
    const std::uint32_t width = std::uint32_t(image.Width()),
                        height = std::uint32_t(image.Height());
    TIFF* tif = OpenStream(image.fileName, "w", st.fd);
    st.tif = tif;
    CheckLibrary();
    if (!tif)
        LibraryFailed(st.reading ? "TIFF: Cannot open the file" : "TIFF: Cannot create the file");
    ResetProgress();

    const bool lzw = image.GetFileType() == FT_TIFF_COMPRESSED;
    SetField(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width));
    SetField(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height));
    SetField(TIFFSetField(tif, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE));
    SetField(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u));
    SetField(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG));
    // Baseline readers expect a resolution; the picture has none of its own.
    SetField(TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0f));
    SetField(TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0f));
    SetField(TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH));

    const int colors = image.GetNumColors();
    const int bits = colors ? PaletteBits(colors) : 8;
    const bool gray = colors != 0 && IsGrayRamp(image.ColorTablePtr(), colors, bits);
    const MetadataBlocks metadata = MetadataForSave(image, gray);
    if (!metadata.icc.empty())
        SetField(TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(metadata.icc.size()),
                              metadata.icc.data()));
    // The EXIF block's texts become the file's own tags; its EXIF and GPS
    // directories are appended once the file is closed, and the pointers
    // written now as 0 are set to them then.
    const TiffExif exifTags = LayOutExifForTiff(metadata.exif, 8, true);
    for (const auto& [tag, text] : exifTags.texts)
        SetField(TIFFSetField(tif, tag, text.c_str()));
    if (exifTags.exifIfd)
        SetField(TIFFSetField(tif, TIFFTAG_EXIFIFD, std::uint64_t(0)));
    if (exifTags.gpsIfd)
        SetField(TIFFSetField(tif, TIFFTAG_GPSIFD, std::uint64_t(0)));
    std::size_t rowBytes;
    if (colors == 0) {
        SetField(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB));
        SetField(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3));
        SetField(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8));
        rowBytes = std::size_t(width) * 3;
    } else {
        SetField(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1));
        SetField(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits));
        const RgbQuad* table = image.ColorTablePtr();
        if (IsGrayRamp(table, colors, bits)) {
            SetField(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK));
        } else {
            SetField(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE));
            std::vector<std::uint16_t> red, green, blue;
            try {
                red.assign(256, 0);
                green.assign(256, 0);
                blue.assign(256, 0);
            } catch (const std::bad_alloc&) {
                TiffWriteFatal(Fault::NoMemory);
            }
            // Byte x 257: the high byte is the colour, and readers that
            // scale 16-bit entries down by division get it exactly too.
            for (int i = 0; i < colors; ++i) {
                red[std::size_t(i)] = std::uint16_t(table[i].red * 257);
                green[std::size_t(i)] = std::uint16_t(table[i].green * 257);
                blue[std::size_t(i)] = std::uint16_t(table[i].blue * 257);
            }
            SetField(TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()));
        }
        rowBytes = (std::size_t(width) * std::size_t(bits) + 7) / 8;
    }
    try {
        st.buffers.assign(1, std::vector<std::uint8_t>(rowBytes, 0));
    } catch (const std::bad_alloc&) {
        TiffWriteFatal(Fault::NoMemory);
    }
    std::uint8_t* out = st.buffers[0].data();
    for (std::uint32_t y = 0; y < height; ++y) {
        Progress(long(y), long(height), false);
        const std::uint8_t* in = image.RowPtr(int(y));
        if (colors == 0) {
            SwapRedBlue(out, in, width);
        } else if (bits == 8) {
            std::memcpy(out, in, width);
        } else {
            std::memset(out, 0, rowBytes);
            if (bits == 4) {
                for (std::uint32_t x = 0; x < width; ++x)
                    out[x >> 1] |= std::uint8_t((in[x] & 15) << ((x & 1) ? 0 : 4));
            } else {
                for (std::uint32_t x = 0; x < width; ++x)
                    out[x >> 3] |= std::uint8_t((in[x] & 1) << (7 - (x & 7)));
            }
        }
        int ok = TIFFWriteScanline(tif, out, y, 0);
        CheckLibrary();
        if (ok < 0)
            LibraryFailed("TIFF: Error writing the picture data");
    }
    // Closing writes the directory: its failures count too.
    st.tif = nullptr;
    TIFFClose(tif);
    CheckLibrary();
    FreeBuffers();
    if ((exifTags.exifIfd || exifTags.gpsIfd) && !AppendExifDirectories(metadata.exif))
        LibraryFailed("TIFF: Error writing the picture data");
    std::FILE* f = st.file;
    st.file = nullptr;
    image.fileHandle = nullptr;
    if (std::fclose(f) != 0) {
        st.libraryMessage = std::string("Error writing:\n\n") + image.fileName;
        st.libraryFailed = true;
        CheckLibrary();
    }
    st.image = nullptr;
}

} // namespace

int ProbeTiff(DIBImage& image) {
    codec::ProbeFile file(image);
    if (!file.Opened())
        return FT_CANNOT_OPEN;
    std::FILE* f = file.File();
    auto done = [&](int code) {
        file.Close();
        return code;
    };
    std::uint8_t head[8];
    if (!file.ReadExact(head, 8))
        return done(0);
    bool little;
    if (head[0] == 'I' && head[1] == 'I' && head[3] == 0)
        little = true;
    else if (head[0] == 'M' && head[1] == 'M' && head[2] == 0)
        little = false;
    else
        return done(0);
    auto u16 = [&](const std::uint8_t* p) {
        return unsigned(little ? codec::Le16(p) : codec::Be16(p));
    };
    auto u32 = [&](const std::uint8_t* p) { return little ? codec::Le32(p) : codec::Be32(p); };
    auto u64 = [&](const std::uint8_t* p) {
        return little ? std::uint64_t(u32(p)) | std::uint64_t(u32(p + 4)) << 32
                      : std::uint64_t(u32(p)) << 32 | std::uint64_t(u32(p + 4));
    };
    // Classic TIFF (42) has 12-byte entries after a 2-byte count; BigTIFF
    // (43, 8-byte offsets) 20-byte entries after an 8-byte count.
    const unsigned version = u16(head + 2);
    if (version != 42 && (version != 43 || u16(head + 4) != 8 || u16(head + 6) != 0))
        return done(0);
    const bool big = version == 43;
    std::uint64_t ifd = u32(head + 4);
    if (big) {
        std::uint8_t offset[8];
        if (!file.ReadExact(offset, 8))
            return done(0);
        ifd = u64(offset);
    }
    if (ifd > std::uint64_t(LONG_MAX) || std::fseek(f, long(ifd), SEEK_SET) != 0)
        return done(0);
    std::uint8_t count[8];
    if (!file.ReadExact(count, big ? 8 : 2))
        return done(0);
    const std::uint64_t entries = big ? u64(count) : u16(count);
    const std::size_t entryBytes = big ? 20 : 12, valueAt = big ? 12 : 8;
    bool haveWidth = false, haveHeight = false;
    std::int32_t width = 0, height = 0;
    for (std::uint64_t i = 0; i < entries && !(haveWidth && haveHeight); ++i) {
        std::uint8_t e[20];
        if (!file.ReadExact(e, entryBytes))
            return done(0);
        unsigned tag = u16(e);
        if (tag != 256 && tag != 257)
            continue;
        const unsigned type = u16(e + 2);
        std::uint64_t value = type == TIFF_SHORT  ? u16(e + valueAt)
                              : type == TIFF_LONG8 ? u64(e + valueAt)
                                                   : u32(e + valueAt);
        std::int32_t v = value > 32767 ? 10 : std::int32_t(value);
        if (tag == 256) {
            width = v;
            haveWidth = true;
        } else {
            height = v;
            haveHeight = true;
        }
    }
    if (!(haveWidth && haveHeight))
        return done(0);
    image.probedWidth = width;
    image.probedHeight = height;
    return done(FT_TIFF);
}

int ReadTiff(DIBImage& image) {
    return ReadTiffFile(image, false) ? 1 : 0;
}

int ReadTiffPreview(DIBImage& image, int maxWidth, int maxHeight) {
    if (ProbeTiff(image) != FT_TIFF)
        return 2;
    bool ok = ReadTiffFile(image, true);
    int result = ok ? 0 : image.Block() ? 1 : 2;
    if (result != 2)
        image.ShrinkToFit(maxWidth, maxHeight);
    return result;
}

int WriteTiff(DIBImage& image) {
    st = TiffState();
    st.silent = false;
    st.reading = false;
    std::FILE* f = image.fileHandle;
    if (!f) {
        WarnBox("Error writing:\n\n%s", image.fileName ? image.fileName : "");
        return 0;
    }
    DibLock lock(image);
    if (!lock) {
        image.CloseFile();
        ReportNoMemory();
        return 0;
    }
    st.image = &image;
    st.file = f;
    st.fd = ::fileno(f);
    try {
        WriteOpenFile();
    } catch (const Stop&) {
        return 0;
    }
    return 1;
}

void AbortTiffRead(DIBImage& image) {
    // A cancelled load keeps the rows read so far.
    if (st.reading && st.image == &image)
        ReleaseRead(true);
}

void AbortTiffWrite(DIBImage& image) {
    if (!st.reading && st.image == &image)
        ReleaseWrite();
}

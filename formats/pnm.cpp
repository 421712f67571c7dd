// Portable bitmap, graymap and pixmap files: "P1" to "P6", text and raw,
// read into 24-bit pictures; written as raw "P6" with maximum 255.
#include "services/longop.h"
#include "services/msgbox.h"
#include "formats/bulk_io.h"
#include "formats/codec_io.h"
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "image/pixel_kernels.h"
#include "image/sizes.h"
#include "retouch/color_depth.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Unwinds a read or a write to its entry point once the clean-up ran.
struct Stop {};

// Why a read or a write ended; each maps to one message.
enum class Fault { Eof, Invalid, MaxGray, NoMemory, QuantizeMemory, WriteError };

// A value parsed from the file, saturated so that absurd numbers stay
// absurd instead of wrapping.
constexpr long long kSaturate = 1LL << 40;

struct ReadState {
    DIBImage* image = nullptr;
    std::FILE* file = nullptr;
    bool ownsFile = false; // false when reading the preview chain's file
    bool silent = false;
    bool progress = false;
    std::vector<std::uint8_t> raw;
    int maxValue = 0;
    int maxGrayShown = 0;
};

struct WriteState {
    DIBImage* image = nullptr;
    std::FILE* file = nullptr;
    std::vector<std::uint8_t> row;
};

ReadState rd;
WriteState wr;

bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A header integer: white space and comments ('#' up to the end of the
// line, wherever white space may stand) skipped, an optional sign, digits.
bool ReadHeaderInt(std::FILE* f, long long& value) {
    int c;
    for (;;) {
        c = getc_unlocked(f);
        if (c == '#') {
            do
                c = getc_unlocked(f);
            while (c != EOF && c != '\n' && c != '\r');
        }
        if (!IsSpace(c))
            break;
    }
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = getc_unlocked(f);
    }
    if (c < '0' || c > '9') {
        if (c != EOF)
            ungetc(c, f);
        return false;
    }
    long long v = 0;
    while (c >= '0' && c <= '9') {
        v = std::min(v * 10 + (c - '0'), kSaturate);
        c = getc_unlocked(f);
    }
    if (c != EOF)
        ungetc(c, f);
    value = negative ? -v : v;
    return true;
}

void ReleaseRead(bool keepPicture) {
    std::vector<std::uint8_t>().swap(rd.raw);
    if (rd.image && !keepPicture)
        rd.image->AttachDib(DibBlock());
    if (rd.progress)
        ResetProgress();
    rd.progress = false;
    if (rd.ownsFile && rd.file)
        std::fclose(rd.file);
    rd.file = nullptr;
    rd.ownsFile = false;
    rd.image = nullptr;
}

[[noreturn]] void PnmFatal(Fault fault) {
    if (!rd.silent) {
        switch (fault) {
        case Fault::Eof:
            WarnBox("Unexpected EOF in PBM file");
            break;
        case Fault::Invalid:
            WarnBox("Invalid or unsupported PBM file");
            break;
        case Fault::MaxGray:
            WarnBox("Invalid MaxGray value: %d", rd.maxGrayShown);
            break;
        case Fault::NoMemory:
            ReportNoMemory();
            break;
        case Fault::QuantizeMemory:
            WarnBox("Not enough memory for quantization step");
            break;
        default:
            break;
        }
    }
    // The rows read so far stay.
    ReleaseRead(true);
    throw Stop();
}

// After a cancel the clean-up has run inside the progress step; it runs
// again here only when the step aborted another picture. The rows read so
// far stay.
[[noreturn]] void Cancelled() {
    if (rd.image)
        ReleaseRead(true);
    throw Stop();
}

// The progress step on every 64th row, the message pump on the others.
void ReadProgress(std::int32_t y, std::int32_t height) {
    if (!codec::Progress(rd.silent, y, height, 64))
        Cancelled();
}

// The next number of text pixel data: runs of digits separated by any other
// character; '#' starts a comment up to the end of the line.
long long ReadTextNumber(std::FILE* f) {
    int c = getc_unlocked(f);
    for (;;) {
        if (c == EOF)
            PnmFatal(Fault::Eof);
        if (c >= '0' && c <= '9')
            break;
        if (c == '#') {
            do
                c = getc_unlocked(f);
            while (c != EOF && c != '\n' && c != '\r');
            continue;
        }
        c = getc_unlocked(f);
    }
    long long v = 0;
    while (c >= '0' && c <= '9') {
        v = std::min(v * 10 + (c - '0'), kSaturate);
        c = getc_unlocked(f);
    }
    if (c == '#')
        ungetc(c, f); // the comment is skipped with the next number
    return v;
}

// One pixel of a text bitmap: a single digit, so that rows written without
// separators ("0110") read as they are meant.
bool ReadTextBit(std::FILE* f) {
    for (;;) {
        int c = getc_unlocked(f);
        if (c == EOF)
            PnmFatal(Fault::Eof);
        if (c >= '0' && c <= '9')
            return c != '0';
        if (c == '#') {
            do
                c = getc_unlocked(f);
            while (c != EOF && c != '\n' && c != '\r');
        }
    }
}

// The smallest number of bytes the pixel data of a variant can take.
std::uint64_t LeastDataBytes(int kind, std::int64_t width, std::int64_t height, int maxValue) {
    std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    int sampleBytes = maxValue > 255 ? 2 : 1;
    switch (kind) {
    case 1:
        return pixels;
    case 2:
        return 2 * pixels - 1;
    case 3:
        return 6 * pixels - 1;
    case 4:
        return std::uint64_t((width + 7) / 8) * std::uint64_t(height);
    case 5:
        return pixels * std::uint64_t(sampleBytes);
    default:
        return 3 * pixels * std::uint64_t(sampleBytes);
    }
}

// Raw pixmap rows with samples of one byte, the common case: read straight
// into the picture, 64 rows at a time, and turned to blue-green-red there.
void ReadRawRgbRows(std::int32_t width, std::int32_t height) {
    DIBImage& image = *rd.image;
    const std::size_t rowBytes = std::size_t(width) * 3;
    constexpr std::int32_t kChunk = 64;
    std::uint8_t* rows[kChunk];
    for (std::int32_t y = 0; y < height; y += kChunk) {
        ReadProgress(y, height);
        const std::int32_t n = std::min(kChunk, height - y);
        for (std::int32_t i = 0; i < n; ++i)
            rows[i] = image.RowPtr(y + i);
        const bool whole = codec::ReadRows(rd.file, rows, std::size_t(n), rowBytes);
        for (std::int32_t i = 0; i < n; ++i)
            SwapRedBlue(rows[i], rows[i], std::size_t(width));
        if (!whole)
            PnmFatal(Fault::Eof);
    }
}

void ReadPixels(int kind, std::int32_t width, std::int32_t height) {
    if (kind == 6 && rd.maxValue == 255)
        return ReadRawRgbRows(width, height);
    DIBImage& image = *rd.image;
    std::FILE* f = rd.file;
    const int maxValue = rd.maxValue;
    // v' = min(v, max) * 255 / max, for every sample value the file can hold.
    std::vector<std::uint8_t> scale;
    if (kind != 1 && kind != 4) {
        scale.resize(std::size_t(maxValue) + 1);
        for (int v = 0; v <= maxValue; ++v)
            scale[std::size_t(v)] = std::uint8_t(std::int64_t(v) * 255 / maxValue);
    }
    auto scaled = [&](long long v) { return scale[std::size_t(std::min<long long>(v, maxValue))]; };

    std::size_t rawBytes = 0;
    if (kind == 4)
        rawBytes = std::size_t((width + 7) / 8);
    else if (kind == 5 || kind == 6)
        rawBytes = std::size_t(width) * (kind == 6 ? 3 : 1) * (maxValue > 255 ? 2 : 1);
    if (rawBytes) {
        try {
            rd.raw.assign(rawBytes, 0);
        } catch (const std::bad_alloc&) {
            PnmFatal(Fault::NoMemory);
        }
    }

    for (std::int32_t y = 0; y < height; ++y) {
        ReadProgress(y, height);
        std::uint8_t* out = image.RowPtr(y);
        if (rawBytes && std::fread(rd.raw.data(), 1, rawBytes, f) != rawBytes)
            PnmFatal(Fault::Eof);
        const std::uint8_t* in = rd.raw.data();
        switch (kind) {
        case 1:
            for (std::int32_t x = 0; x < width; ++x, out += 3)
                out[0] = out[1] = out[2] = ReadTextBit(f) ? 0 : 255;
            break;
        case 2:
            for (std::int32_t x = 0; x < width; ++x, out += 3)
                out[0] = out[1] = out[2] = scaled(ReadTextNumber(f));
            break;
        case 3:
            for (std::int32_t x = 0; x < width; ++x, out += 3) {
                out[2] = scaled(ReadTextNumber(f));
                out[1] = scaled(ReadTextNumber(f));
                out[0] = scaled(ReadTextNumber(f));
            }
            break;
        case 4:
            for (std::int32_t x = 0; x < width; ++x, out += 3)
                out[0] = out[1] = out[2] = ((in[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
            break;
        case 5:
            if (maxValue > 255) {
                for (std::int32_t x = 0; x < width; ++x, out += 3, in += 2)
                    out[0] = out[1] = out[2] = scaled(in[0] << 8 | in[1]);
            } else {
                for (std::int32_t x = 0; x < width; ++x, out += 3)
                    out[0] = out[1] = out[2] = scaled(in[x]);
            }
            break;
        default:
            if (maxValue > 255) {
                for (std::int32_t x = 0; x < width; ++x, out += 3, in += 6) {
                    out[2] = scaled(in[0] << 8 | in[1]);
                    out[1] = scaled(in[2] << 8 | in[3]);
                    out[0] = scaled(in[4] << 8 | in[5]);
                }
            } else {
                for (std::int32_t x = 0; x < width; ++x, out += 3, in += 3) {
                    out[2] = scaled(in[0]);
                    out[1] = scaled(in[1]);
                    out[0] = scaled(in[2]);
                }
            }
            break;
        }
    }
}

// The read itself, with the file open in rd.file. Throws Stop when it ends
// early, after the clean-up.
void ReadOpenFile() {
    DIBImage& image = *rd.image;
    std::FILE* f = rd.file;
    unsigned char magic[2];
    if (std::fread(magic, 1, 2, f) != 2)
        PnmFatal(Fault::Eof);
    if (magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        PnmFatal(Fault::Invalid);
    const int kind = magic[1] - '0';

    long long width, height, maxValue = 1;
    if (!ReadHeaderInt(f, width) || !ReadHeaderInt(f, height))
        PnmFatal(Fault::Eof);
    if (kind != 1 && kind != 4) {
        if (!ReadHeaderInt(f, maxValue))
            PnmFatal(Fault::Eof);
        // Samples are one or two bytes: nothing above 65535 fits.
        if (maxValue <= 0 || maxValue > 65535) {
            rd.maxGrayShown = int(std::clamp<long long>(maxValue, INT_MIN, INT_MAX));
            PnmFatal(Fault::MaxGray);
        }
    }
    int c = getc_unlocked(f);
    if (c != EOF && !IsSpace(c))
        ungetc(c, f);
    // A picture without pixels, or with a negative size, is not one.
    if (width <= 0 || height <= 0)
        PnmFatal(Fault::Invalid);
    if (width > INT32_MAX || height > INT32_MAX)
        PnmFatal(Fault::NoMemory);
    rd.maxValue = int(maxValue);

    image.SetSourceSize(std::int32_t(width), std::int32_t(height));
    std::uint64_t bits;
    if (!sizes::ImageBytes(width, height, 24, bits))
        PnmFatal(Fault::NoMemory);
    // The pixel data must be in the file before the picture is allocated.
    if (LeastDataBytes(kind, width, height, rd.maxValue) > codec::BytesLeft(f))
        PnmFatal(Fault::Eof);
    if (!image.Create(std::int32_t(width), std::int32_t(height), true, nullptr, 0, 0))
        PnmFatal(Fault::NoMemory);
    DibLock lock(image);
    if (!rd.silent) {
        ResetProgress();
        rd.progress = true;
    }
    ReadPixels(kind, std::int32_t(width), std::int32_t(height));
    std::vector<std::uint8_t>().swap(rd.raw);
    lock.Release();

    int q = QuantizeAfterRead(image, !rd.silent);
    if (q == 3)
        Cancelled();
    if (q == 0 && !rd.silent)
        PnmFatal(Fault::QuantizeMemory);
}

// The read shared by the reader and the preview reader. True when the
// whole picture was read.
bool ReadPnmFile(DIBImage& image, std::FILE* file, bool ownsFile, bool silent) {
    rd = ReadState();
    rd.image = &image;
    rd.file = file;
    rd.ownsFile = ownsFile;
    rd.silent = silent;
    image.FreeRowBuffer();
    try {
        ReadOpenFile();
    } catch (const Stop&) {
        return false;
    }
    image.SetFileType(FT_PNM);
    ReleaseRead(true);
    return true;
}

void ReleaseWrite() {
    std::vector<std::uint8_t>().swap(wr.row);
    if (wr.file) {
        std::fclose(wr.file);
        if (wr.image)
            wr.image->fileHandle = nullptr;
    }
    wr.file = nullptr;
    wr.image = nullptr;
}

[[noreturn]] void PnmWriteFatal(Fault fault) {
    if (fault == Fault::NoMemory)
        ReportNoMemory();
    else
        WarnBox("Error writing PBM file");
    // The save removes the partial file.
    ReleaseWrite();
    throw Stop();
}

// Rows are turned to red-green-blue in a buffer of about 256 KiB and
// written from it in one call each time it fills.
void WriteRows() {
    DIBImage& image = *wr.image;
    std::FILE* f = wr.file;
    const std::int32_t width = image.Width(), height = image.Height();
    const bool trueColor = image.IsTrueColor();
    const std::size_t rowBytes = std::size_t(width) * 3;
    const std::size_t chunkRows = std::clamp<std::size_t>((std::size_t(1) << 18) / rowBytes, 1,
                                                          std::size_t(height));
    try {
        wr.row.assign(rowBytes * chunkRows, 0);
    } catch (const std::bad_alloc&) {
        PnmWriteFatal(Fault::NoMemory);
    }
    if (std::fprintf(f, "P6 %d %d 255\n", width, height) < 0)
        PnmWriteFatal(Fault::WriteError);
    ResetProgress();
    std::size_t filled = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        if (!codec::Progress(false, y, height, 32)) {
            if (wr.image)
                ReleaseWrite();
            throw Stop();
        }
        const std::uint8_t* in = image.RowPtr(y);
        std::uint8_t* out = wr.row.data() + filled * rowBytes;
        if (trueColor) {
            SwapRedBlue(out, in, std::size_t(width));
        } else {
            const RgbQuad* table = image.ColorTablePtr();
            for (std::int32_t x = 0; x < width; ++x, out += 3) {
                const RgbQuad& e = table[in[x]];
                out[0] = e.red;
                out[1] = e.green;
                out[2] = e.blue;
            }
        }
        if (++filled == chunkRows || y == height - 1) {
            if (!codec::WriteBytes(f, wr.row.data(), filled * rowBytes))
                PnmWriteFatal(Fault::WriteError);
            filled = 0;
        }
    }
    if (std::fflush(f) != 0 || std::ferror(f))
        PnmWriteFatal(Fault::WriteError);
    std::vector<std::uint8_t>().swap(wr.row);
    image.fileHandle = nullptr;
    wr.file = nullptr;
    if (std::fclose(f) != 0)
        PnmWriteFatal(Fault::WriteError);
    wr.image = nullptr;
}

} // namespace

int ProbePnm(DIBImage& image) {
    codec::ProbeFile file(image);
    if (!file.Opened())
        return FT_CANNOT_OPEN;
    std::FILE* f = file.File();
    unsigned char magic[2];
    long long width = 0, height = 0;
    bool ok = file.ReadExact(magic, 2) && magic[0] == 'P' && magic[1] >= '1' &&
              magic[1] <= '6' && ReadHeaderInt(f, width) && ReadHeaderInt(f, height);
    file.Close();
    if (!ok)
        return 0;
    image.probedWidth = std::int32_t(std::clamp<long long>(width, INT32_MIN, INT32_MAX));
    image.probedHeight = std::int32_t(std::clamp<long long>(height, INT32_MIN, INT32_MAX));
    return FT_PNM;
}

int ReadPnm(DIBImage& image) {
    if (!image.OpenForRead(true))
        return 0;
    std::FILE* f = std::fopen(image.fileName, "rb");
    if (!f)
        return 0;
    return ReadPnmFile(image, f, true, false) ? 1 : 0;
}

int ReadPnmPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight) {
    if (!file)
        return 2;
    bool ok = ReadPnmFile(image, file, false, true);
    int result = ok ? 0 : image.Block() ? 1 : 2;
    if (result != 2)
        image.ShrinkToFit(maxWidth, maxHeight);
    return result;
}

int WritePnm(DIBImage& image) {
    wr = WriteState();
    std::FILE* f = image.fileHandle;
    if (!f) {
        WarnBox("Error writing PBM file");
        return 0;
    }
    DibLock lock(image);
    if (!lock) {
        image.CloseFile();
        ReportNoMemory();
        return 0;
    }
    wr.image = &image;
    wr.file = f;
    try {
        WriteRows();
    } catch (const Stop&) {
        return 0;
    }
    return 1;
}

// A cancelled load keeps the rows read so far.
void AbortPnmRead(DIBImage& image) {
    if (rd.image == &image)
        ReleaseRead(true);
}

void AbortPnmWrite(DIBImage& image) {
    if (wr.image == &image)
        ReleaseWrite();
}

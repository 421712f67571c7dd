// PCX files, run-length encoded: 2 colours, 16 colours (packed or in four
// bit planes), 256 colours and true colour (three 8-bit planes). Written as
// version 5 files.
#include "services/longop.h"
#include "services/msgbox.h"
#include "formats/codec_io.h"
#include "formats/filetypes.h"
#include "formats/byte_input.h"
#include "formats/formats.h"
#include "image/sizes.h"
#include "retouch/color_depth.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// ---- The header -------------------------------------------------------------

constexpr std::size_t kPcxHeaderBytes = 128;
constexpr std::uint8_t kManufacturer = 10;
constexpr int kMaxVersion = 6, kMaxPlanes = 4;
constexpr std::uint8_t kPaletteMark = 12;
constexpr long kTrailingPaletteBytes = 1 + 768;

struct PcxHeader {
    std::uint8_t manufacturer = kManufacturer;
    std::uint8_t version = 5;
    std::uint8_t encoding = 1;
    std::uint8_t bitsPerPixel = 0;
    std::uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::uint16_t hRes = 300, vRes = 300;
    std::uint8_t palette[48] = {};
    std::uint8_t planes = 1;
    std::uint16_t bytesPerLine = 0;
    std::uint16_t paletteInfo = 1;
    std::uint16_t hScreen = 640, vScreen = 480;

    static PcxHeader Parse(const std::uint8_t* p) {
        auto le16 = [p](int at) { return codec::Le16(p + at); };
        PcxHeader h;
        h.manufacturer = p[0];
        h.version = p[1];
        h.encoding = p[2];
        h.bitsPerPixel = p[3];
        h.xMin = le16(4);
        h.yMin = le16(6);
        h.xMax = le16(8);
        h.yMax = le16(10);
        h.hRes = le16(12);
        h.vRes = le16(14);
        std::memcpy(h.palette, p + 16, 48);
        h.planes = p[65];
        h.bytesPerLine = le16(66);
        h.paletteInfo = le16(68);
        h.hScreen = le16(70);
        h.vScreen = le16(72);
        return h;
    }

    void Store(std::uint8_t* p) const {
        auto put16 = [p](int at, std::uint16_t v) { codec::PutLe16(p + at, v); };
        std::memset(p, 0, kPcxHeaderBytes);
        p[0] = manufacturer;
        p[1] = version;
        p[2] = encoding;
        p[3] = bitsPerPixel;
        put16(4, xMin);
        put16(6, yMin);
        put16(8, xMax);
        put16(10, yMax);
        put16(12, hRes);
        put16(14, vRes);
        std::memcpy(p + 16, palette, 48);
        p[65] = planes;
        put16(66, bytesPerLine);
        put16(68, paletteInfo);
        put16(70, hScreen);
        put16(72, vScreen);
    }

    int Width() const { return int(xMax) - int(xMin) + 1; }
    int Height() const { return int(yMax) - int(yMin) + 1; }
};

// The layouts this reader decodes, by planes and bits.
enum class Layout { None, Mono, Packed16, Planar16, Indexed256, TrueColor };

Layout Classify(const PcxHeader& h) {
    if (h.planes == 1 && h.bitsPerPixel == 1)
        return Layout::Mono;
    if (h.planes == 1 && h.bitsPerPixel == 4)
        return Layout::Packed16;
    if (h.planes == 1 && h.bitsPerPixel == 8)
        return Layout::Indexed256;
    if (h.planes == 3 && h.bitsPerPixel == 8)
        return Layout::TrueColor;
    if (h.planes == 4 && h.bitsPerPixel == 1)
        return Layout::Planar16;
    return Layout::None;
}

// ---- Faults -----------------------------------------------------------------

enum class Fault { Cancel, Eof, Unsupported, NoMemory, QuantizeMemory, WriteError };

// Thrown inside this file only; the entry points catch it.
struct Stop {
    Fault fault;
};

void Report(Fault fault) {
    switch (fault) {
    case Fault::Cancel:
        break;
    case Fault::Eof:
        WarnBox("Unexpected EOF in PCX file");
        break;
    case Fault::Unsupported:
        WarnBox("Invalid or unsupported PCX file");
        break;
    case Fault::NoMemory:
        ReportNoMemory();
        break;
    case Fault::QuantizeMemory:
        WarnBox("Not enough memory for quantization step");
        break;
    case Fault::WriteError:
        WarnBox("File write error");
        break;
    }
}

// ---- Buffered input ---------------------------------------------------------

[[noreturn]] void ThrowEof() { throw Stop{Fault::Eof}; }

class Input : public ByteInput<void (*)()> {
public:
    explicit Input(std::FILE* file) : ByteInput(file, ThrowEof) {}

    // The file offset of the next byte not yet decoded.
    std::uint64_t Position() const {
        const long at = std::ftell(file_);
        return at < 0 ? UINT64_MAX : std::uint64_t(at) - (end_ - pos_);
    }

    // Decodes `bytes` bytes of run-length data into `out`. A run may go on
    // past `bytes`: what is left of it stays in `count` for the next call.
    void Decode(std::uint8_t* out, std::size_t bytes, unsigned& count, std::uint8_t& value) {
        while (bytes > 0) {
            if (count > 0) {
                std::size_t n = std::min<std::size_t>(count, bytes);
                std::memset(out, value, n);
                out += n;
                bytes -= n;
                count -= unsigned(n);
                continue;
            }
            if (pos_ == end_)
                Refill();
            // Plain bytes straight from the buffer until the next count.
            const std::uint8_t* p = buffer_.data() + pos_;
            const std::uint8_t* stop = p + std::min(bytes, end_ - pos_);
            const std::uint8_t* q = p;
            while (q < stop && *q < 0xC0)
                *out++ = *q++;
            bytes -= std::size_t(q - p);
            pos_ += std::size_t(q - p);
            if (q < stop) {
                ++pos_;
                count = *q & 0x3F;
                value = Byte();
            }
        }
    }
};

// ---- Module state -----------------------------------------------------------

// While set (the preview reader), nothing is shown and no progress runs.
bool silent = false;

// The line buffer of the running read or write (bytes per line x planes).
std::vector<std::uint8_t> line;

DIBImage* reading = nullptr;
DIBImage* writing = nullptr;

void FreeLine() { std::vector<std::uint8_t>().swap(line); }

bool AllocLine(std::size_t bytes) {
    try {
        line.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The read's clean-up: the rows read so far stay in the picture.
void CleanUpRead(DIBImage& image) {
    FreeLine();
    image.FreeRowBuffer();
    if (!silent)
        image.CloseFile();
    reading = nullptr;
}

// Between rows: the progress step every 64 rows, the message pump on the
// others; false when the user cancelled.
bool Pump(long row, long total) { return codec::Progress(silent, row, total, 64); }

// Turns one decoded line into a picture row.
void ConvertLine(Layout layout, const std::uint8_t* in, std::size_t bytesPerLine,
                 std::uint8_t* out, int width) {
    switch (layout) {
    case Layout::Mono:
        for (int x = 0; x < width; ++x)
            out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
        break;
    case Layout::Packed16:
        for (int x = 0; x < width; ++x)
            out[x] = (x & 1) ? (in[x >> 1] & 15) : (in[x >> 1] >> 4);
        break;
    case Layout::Planar16:
        for (int x = 0; x < width; ++x) {
            const int shift = 7 - (x & 7);
            const std::size_t at = std::size_t(x >> 3);
            int v = 0;
            for (int plane = 0; plane < 4; ++plane)
                v |= ((in[plane * bytesPerLine + at] >> shift) & 1) << plane;
            out[x] = std::uint8_t(v);
        }
        break;
    case Layout::Indexed256:
        std::memcpy(out, in, std::size_t(width));
        break;
    case Layout::TrueColor: {
        const std::uint8_t* red = in;
        const std::uint8_t* green = in + bytesPerLine;
        const std::uint8_t* blue = in + 2 * bytesPerLine;
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = blue[x];
            out[1] = green[x];
            out[2] = red[x];
        }
        break;
    }
    case Layout::None:
        break;
    }
}

// The read after the file is open; throws Stop on a fault or a cancel.
void ReadBody(DIBImage& image, std::FILE* file) {
    std::uint8_t raw[kPcxHeaderBytes];
    if (std::fread(raw, 1, sizeof raw, file) != sizeof raw)
        throw Stop{Fault::Eof};
    const PcxHeader h = PcxHeader::Parse(raw);
    image.SetFileType(FT_PCX);
    if (h.manufacturer != kManufacturer || h.version > kMaxVersion || h.planes > kMaxPlanes)
        throw Stop{Fault::Unsupported};
    const Layout layout = Classify(h);
    if (layout == Layout::None)
        throw Stop{Fault::Unsupported};
    const int width = h.Width(), height = h.Height();
    // A line must hold the picture's width, or its pixels would be read
    // from past the line.
    const std::size_t bytesPerLine = h.bytesPerLine;
    if (width <= 0 || height <= 0 ||
        bytesPerLine < (std::size_t(width) * h.bitsPerPixel + 7) / 8)
        throw Stop{Fault::Unsupported};

    // The colour table. A palette file's own table is the header's 16
    // entries, or a gray ramp for 256 colours. A version 5 file may end in
    // a 256-entry palette behind the byte 12; but in a file without one,
    // that byte is pixel data, so the trailing palette is only trusted once
    // the rows have been decoded and ended before it. Until then the rows
    // are read with the trailing palette, which a cancel leaves in place.
    RgbQuad table[256] = {};
    RgbQuad ownTable[256] = {};
    bool trailing = false;
    int colors = 0;
    const std::uint64_t length = codec::FileLength(file);
    const std::uint64_t trailerAt = length - kTrailingPaletteBytes;
    switch (layout) {
    case Layout::Mono:
        colors = 2;
        table[1] = {255, 255, 255, 0};
        break;
    case Layout::TrueColor:
        colors = 0;
        break;
    default: {
        colors = layout == Layout::Indexed256 ? 256 : 16;
        for (int i = 0; i < 256; ++i) {
            if (layout == Layout::Indexed256) {
                const std::uint8_t v = std::uint8_t(i);
                ownTable[i] = {v, v, v, 0};
            } else if (i < 16) {
                ownTable[i] = {h.palette[3 * i + 2], h.palette[3 * i + 1], h.palette[3 * i], 0};
            }
        }
        std::copy(ownTable, ownTable + 256, table);
        if (h.version > 4 && length >= kPcxHeaderBytes + kTrailingPaletteBytes) {
            std::uint8_t mark = 0;
            std::uint8_t rgb[768];
            if (std::fseek(file, long(trailerAt), SEEK_SET) == 0 &&
                std::fread(&mark, 1, 1, file) == 1 && mark == kPaletteMark &&
                std::fread(rgb, 1, sizeof rgb, file) == sizeof rgb) {
                trailing = true;
                for (int i = 0; i < 256; ++i)
                    table[i] = {rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0};
            }
            if (std::fseek(file, 0, SEEK_SET) != 0 ||
                std::fread(raw, 1, sizeof raw, file) != sizeof raw)
                throw Stop{Fault::Eof};
        }
        break;
    }
    }

    // The encoded lines must be in the file before anything is allocated
    // for them: two bytes of a run stand for at most 63 bytes of a line.
    const std::uint64_t lineBytes = std::uint64_t(bytesPerLine) * h.planes;
    const std::uint64_t decoded = lineBytes * std::uint64_t(height);
    if (length < kPcxHeaderBytes || (length - kPcxHeaderBytes) < (decoded + 62) / 63 * 2)
        throw Stop{Fault::Eof};

    image.SetSourceSize(width, height);
    if (!image.Create(width, height, colors == 0, colors ? table : nullptr, colors, 0))
        throw Stop{Fault::NoMemory};
    DibLock lock(image);
    if (!AllocLine(std::size_t(lineBytes)))
        throw Stop{Fault::NoMemory};

    Input in(file);
    unsigned runCount = 0;
    std::uint8_t runValue = 0;
    if (!silent)
        ResetProgress();
    // The rows' data run past the trailing palette's marker (or to the end
    // of the file): the file has no trailing palette.
    auto ownColours = [&] {
        if (trailing)
            std::copy(ownTable, ownTable + 256, image.ColorTablePtr());
    };
    try {
        for (int y = 0; y < height; ++y) {
            in.Decode(line.data(), line.size(), runCount, runValue);
            ConvertLine(layout, line.data(), bytesPerLine, image.RowPtr(y), width);
            if (!Pump(y, height))
                throw Stop{Fault::Cancel};
        }
    } catch (const Stop& stop) {
        if (stop.fault == Fault::Eof)
            ownColours();
        throw;
    }
    if (in.Position() > trailerAt)
        ownColours();

    FreeLine();
    lock.Release();
    switch (QuantizeAfterRead(image, !silent)) {
    case kQuantizeFailed:
        if (!silent)
            throw Stop{Fault::QuantizeMemory};
        break;
    case kQuantizeCancelled:
        throw Stop{Fault::Cancel};
    default:
        break;
    }
}

// The read shared by the reader and the preview reader.
bool RunRead(DIBImage& image, std::FILE* file) {
    reading = &image;
    try {
        ReadBody(image, file);
    } catch (const Stop& stop) {
        if (!silent)
            Report(stop.fault);
        CleanUpRead(image);
        return false;
    }
    reading = nullptr;
    return true;
}

// ---- Writing ----------------------------------------------------------------

// Run-length encoding of whole lines through a 2000-byte output buffer.
class Encoder {
public:
    explicit Encoder(std::FILE* file) : file_(file) {}

    // Runs never cross the end of the line.
    void EncodeLine(const std::uint8_t* in, std::size_t bytes) {
        std::size_t i = 0;
        while (i < bytes) {
            const std::uint8_t value = in[i];
            std::size_t run = 1;
            while (run < 63 && i + run < bytes && in[i + run] == value)
                ++run;
            if (run >= 2 || value >= 0xC0) {
                Put(std::uint8_t(0xC0 + run));
                Put(value);
            } else {
                Put(value);
            }
            i += run;
        }
    }

    void Put(std::uint8_t byte) {
        if (fill_ == sizeof buffer_)
            Flush();
        buffer_[fill_++] = byte;
    }

    void Flush() {
        if (fill_ > 0 && std::fwrite(buffer_, 1, fill_, file_) != fill_)
            throw Stop{Fault::WriteError};
        fill_ = 0;
    }

private:
    std::FILE* file_;
    std::uint8_t buffer_[2000];
    std::size_t fill_ = 0;
};

// The file is closed; SaveImageFile removes what was written of it.
void CleanUpWrite(DIBImage& image) {
    FreeLine();
    image.CloseFile();
    writing = nullptr;
}

void WriteBody(DIBImage& image) {
    std::FILE* f = image.fileHandle;
    const std::int32_t width = image.Width(), height = image.Height();
    const int colors = image.GetNumColors();
    // The window fields are 16 bits wide.
    if (width > 0x10000 || height > 0x10000)
        throw Stop{Fault::WriteError};

    PcxHeader h;
    h.xMax = std::uint16_t(width - 1);
    h.yMax = std::uint16_t(height - 1);
    int bits;
    if (colors == 0) {
        bits = 8;
        h.planes = 3;
    } else if (colors > 16) {
        bits = 8;
    } else {
        // One colour is written like two to sixteen: a 1-bit file's colours
        // are black and white whatever its palette says.
        bits = 4;
        const RgbQuad* table = image.ColorTablePtr();
        for (int i = 0; i < 16; ++i) {
            h.palette[3 * i] = table[i].red;
            h.palette[3 * i + 1] = table[i].green;
            h.palette[3 * i + 2] = table[i].blue;
        }
    }
    h.bitsPerPixel = std::uint8_t(bits);
    const std::size_t bytesPerLine = (std::size_t(width) * std::size_t(bits) + 15) / 16 * 2;
    if (bytesPerLine > 0xFFFF)
        throw Stop{Fault::WriteError};
    h.bytesPerLine = std::uint16_t(bytesPerLine);
    if (!AllocLine(bytesPerLine * h.planes))
        throw Stop{Fault::NoMemory};
    std::uint8_t raw[kPcxHeaderBytes];
    h.Store(raw);
    if (std::fwrite(raw, 1, sizeof raw, f) != sizeof raw)
        throw Stop{Fault::WriteError};

    Encoder out(f);
    ResetProgress();
    std::uint8_t* buffer = line.data();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = image.RowPtr(y);
        if (colors == 0) {
            std::uint8_t* red = buffer;
            std::uint8_t* green = buffer + bytesPerLine;
            std::uint8_t* blue = buffer + 2 * bytesPerLine;
            for (std::int32_t x = 0; x < width; ++x, row += 3) {
                blue[x] = row[0];
                green[x] = row[1];
                red[x] = row[2];
            }
        } else if (bits == 8) {
            std::memcpy(buffer, row, std::size_t(width));
        } else {
            std::memset(buffer, 0, bytesPerLine);
            for (std::int32_t x = 0; x < width; ++x)
                buffer[x >> 1] |= std::uint8_t((row[x] & 15) << ((x & 1) ? 0 : 4));
        }
        if (!Pump(y, height))
            throw Stop{Fault::Cancel};
        out.EncodeLine(buffer, line.size());
    }
    out.Flush();

    if (colors > 16) {
        const RgbQuad* table = image.ColorTablePtr();
        std::uint8_t trailer[kTrailingPaletteBytes];
        trailer[0] = kPaletteMark;
        for (int i = 0; i < 256; ++i) {
            trailer[1 + 3 * i] = table[i].red;
            trailer[2 + 3 * i] = table[i].green;
            trailer[3 + 3 * i] = table[i].blue;
        }
        if (std::fwrite(trailer, 1, sizeof trailer, f) != sizeof trailer)
            throw Stop{Fault::WriteError};
    }

    FreeLine();
    int closed = std::fclose(f);
    image.fileHandle = nullptr;
    if (closed != 0)
        throw Stop{Fault::WriteError};
}

} // namespace

int ProbePcx(DIBImage& image) {
    codec::ProbeFile file(image);
    if (!file.Opened())
        return FT_CANNOT_OPEN;
    std::uint8_t raw[kPcxHeaderBytes];
    bool ok = file.ReadExact(raw, sizeof raw);
    file.Close();
    if (!ok)
        return 0;
    const PcxHeader h = PcxHeader::Parse(raw);
    if (h.manufacturer != kManufacturer || h.version > kMaxVersion || h.planes > kMaxPlanes)
        return 0;
    image.probedWidth = h.Width();
    image.probedHeight = h.Height();
    return FT_PCX;
}

int ReadPcx(DIBImage& image) {
    silent = false;
    if (!image.OpenForRead(false))
        return 0;
    bool ok = RunRead(image, image.fileHandle);
    image.CloseFile();
    return ok ? 1 : 0;
}

int ReadPcxPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight) {
    silent = true;
    bool ok = file && RunRead(image, file);
    silent = false;
    int result = ok ? 0 : image.Block() ? 1 : 2;
    if (result != 2)
        image.ShrinkToFit(maxWidth, maxHeight);
    return result;
}

int WritePcx(DIBImage& image) {
    silent = false;
    if (!image.fileHandle)
        return 0;
    DibLock lock(image);
    if (!lock) {
        ReportNoMemory();
        CleanUpWrite(image);
        return 0;
    }
    writing = &image;
    try {
        WriteBody(image);
    } catch (const Stop& stop) {
        Report(stop.fault);
        CleanUpWrite(image);
        return 0;
    }
    writing = nullptr;
    return 1;
}

void AbortPcxRead(DIBImage& image) { CleanUpRead(reading ? *reading : image); }

void AbortPcxWrite(DIBImage& image) { CleanUpWrite(writing ? *writing : image); }

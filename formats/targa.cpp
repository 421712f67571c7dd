// Targa files: colour-mapped (8-bit indexes into up to 256 entries of 15,
// 16, 24 or 32 bits), true colour of 16, 24 or 32 bits and grayscale of 8
// bits or 16 (gray and alpha), plain or run-length encoded, in either row
// order and either pixel order within a row. Written as uncompressed 8-bit
// colour-mapped or 24-bit files, top row first.
//
// Grayscale files load as 8-bit pictures with a 256-entry gray colour table:
// the samples keep their exact values and take a third of the memory that
// equal blue, green and red would. Alpha is dropped.
#include "services/longop.h"
#include "services/msgbox.h"
#include "formats/codec_io.h"
#include "formats/filetypes.h"
#include "formats/byte_input.h"
#include "formats/formats.h"
#include "formats/two_pass_read.h"
#include "image/sizes.h"
#include "retouch/quantize.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// ---- The header -------------------------------------------------------------

constexpr std::size_t kTgaHeaderBytes = 18;
constexpr int kTypeMapped = 1, kTypeTrueColor = 2, kTypeGray = 3, kRleOffset = 8;
constexpr std::uint8_t kRightToLeft = 0x10, kTopFirst = 0x20, kInterlaceBits = 0xC0;

struct TgaHeader {
    std::uint8_t idLength = 0;
    std::uint8_t mapType = 0;
    std::uint8_t imageType = 0;
    std::uint16_t mapFirst = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t mapEntryBits = 0;
    std::uint16_t xOrigin = 0;
    std::uint16_t yOrigin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t bits = 0;
    std::uint8_t descriptor = 0;

    static TgaHeader Parse(const std::uint8_t* p) {
        auto le16 = [p](int at) { return codec::Le16(p + at); };
        TgaHeader h;
        h.idLength = p[0];
        h.mapType = p[1];
        h.imageType = p[2];
        h.mapFirst = le16(3);
        h.mapLength = le16(5);
        h.mapEntryBits = p[7];
        h.xOrigin = le16(8);
        h.yOrigin = le16(10);
        h.width = le16(12);
        h.height = le16(14);
        h.bits = p[16];
        h.descriptor = p[17];
        return h;
    }

    void Store(std::uint8_t* p) const {
        auto put16 = [p](int at, std::uint16_t v) { codec::PutLe16(p + at, v); };
        p[0] = idLength;
        p[1] = mapType;
        p[2] = imageType;
        put16(3, mapFirst);
        put16(5, mapLength);
        p[7] = mapEntryBits;
        put16(8, xOrigin);
        put16(10, yOrigin);
        put16(12, width);
        put16(14, height);
        p[16] = bits;
        p[17] = descriptor;
    }

    // 15 bits are stored in two bytes like 16.
    int PixelBits() const { return bits == 15 ? 16 : bits; }
    int BaseType() const { return imageType > kRleOffset ? imageType - kRleOffset : imageType; }
    bool RunLength() const { return imageType > kRleOffset; }
};

// The combinations this reader decodes: a map type of 0 or 1, whole bytes
// of 1 to 4 a pixel, no interlacing, and a type that fits the depth.
bool Supported(const TgaHeader& h) {
    const int bits = h.PixelBits();
    if (h.mapType > 1 || bits % 8 != 0 || bits < 8 || bits > 32 || (h.descriptor & kInterlaceBits))
        return false;
    switch (h.imageType) {
    case kTypeMapped:
    case kTypeMapped + kRleOffset:
        return bits == 8 && h.mapType == 1;
    case kTypeTrueColor:
    case kTypeTrueColor + kRleOffset:
        return bits == 16 || bits == 24 || bits == 32;
    case kTypeGray:
    case kTypeGray + kRleOffset:
        return bits == 8 || bits == 16; // 16: gray, then alpha
    default:
        return false;
    }
}

// Bytes of a colour map entry: 15 and 16 bits hold 5 bits of blue, green
// and red (the top bit is not a colour); 32 bits end with alpha, which is
// dropped. 0: a size this reader does not know.
int MapEntryBytes(const TgaHeader& h) {
    switch (h.mapEntryBits) {
    case 15:
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

// ---- Faults -----------------------------------------------------------------

enum class Fault {
    Cancel,
    ShortHeader,
    Unsupported,
    MapTooLarge,
    MapFormat,
    PrematureEof,
    NoMemory,
    HeaderWrite,
    WriteError,
};

// Thrown inside this file only; the entry points catch it.
struct Stop {
    Fault fault;
};

void Report(Fault fault) {
    switch (fault) {
    case Fault::Cancel:
        break;
    case Fault::ShortHeader:
        WarnBox("Unexpected end of file");
        break;
    case Fault::Unsupported:
        WarnBox("Invalid or unsupported Targa file");
        break;
    case Fault::MapTooLarge:
        WarnBox("Colormap too large");
        break;
    case Fault::MapFormat:
        WarnBox("Unsupported Targa colormap format");
        break;
    case Fault::PrematureEof:
        WarnBox("Premature EOF in Targa file");
        break;
    case Fault::NoMemory:
        ReportNoMemory();
        break;
    case Fault::HeaderWrite:
        WarnBox("Could not write Targa header");
        break;
    case Fault::WriteError:
        WarnBox("Write error.");
        break;
    }
}

// ---- Buffered input ---------------------------------------------------------

[[noreturn]] void ThrowEof() { throw Stop{Fault::PrematureEof}; }

class Input : public ByteInput<void (*)()> {
public:
    explicit Input(std::FILE* file) : ByteInput(file, ThrowEof) {}
};

// ---- Module state -----------------------------------------------------------

// While set (the preview reader), nothing is shown and no progress runs.
bool silent = false;

// The pixel decoding of the running read.
struct PixelReader {
    int bytesPerPixel = 0;
    bool runLength = false;
    int repeatLeft = 0;  // pixels still to repeat of a run packet
    int literalLeft = 0; // pixels still to read of a literal packet
    std::uint8_t current[4] = {};
    std::vector<std::uint8_t> raw; // one row as the file stores it

    void ResetRuns() { repeatLeft = literalLeft = 0; }

    // Reads `width` pixels of the file into `out` (bytesPerPixel each).
    void ReadRow(Input& in, std::uint8_t* out, int width) {
        const std::size_t p = std::size_t(bytesPerPixel);
        if (!runLength) {
            in.Read(out, p * std::size_t(width));
            return;
        }
        int left = width;
        while (left > 0) {
            if (repeatLeft > 0) {
                int n = std::min(repeatLeft, left);
                if (p == 1) {
                    std::memset(out, current[0], std::size_t(n));
                    out += n;
                } else {
                    for (int i = 0; i < n; ++i, out += p)
                        std::memcpy(out, current, p);
                }
                repeatLeft -= n;
                left -= n;
            } else if (literalLeft > 0) {
                int n = std::min(literalLeft, left);
                in.Read(out, p * std::size_t(n));
                out += p * std::size_t(n);
                literalLeft -= n;
                left -= n;
            } else {
                std::uint8_t header = in.Byte();
                int count = (header & 0x7F) + 1;
                if (header & 0x80) {
                    in.Read(current, p);
                    repeatLeft = count;
                } else {
                    literalLeft = count;
                }
            }
        }
    }
};

struct ReadState {
    DIBImage* image = nullptr;
    PixelReader pixels;
};
ReadState reading;

// The image being written.
DIBImage* writing = nullptr;

// 5-bit channel values widened to 8 bits: floor(v * 255 / 31).
constexpr std::uint8_t Widen5(int v) { return std::uint8_t(v * 255 / 31); }

// A 16-bit value, blue in bits 0-4, green 5-9, red 10-14, as blue, green, red.
inline void Widen555(const std::uint8_t* in, std::uint8_t* out) {
    unsigned v = unsigned(in[0]) | unsigned(in[1]) << 8;
    out[0] = Widen5(int(v & 31));
    out[1] = Widen5(int((v >> 5) & 31));
    out[2] = Widen5(int((v >> 10) & 31));
}

// Reverses the order of `width` pixels of `bytes` bytes each.
void MirrorRow(std::uint8_t* row, int width, int bytes) {
    std::uint8_t* a = row;
    std::uint8_t* b = row + std::size_t(width - 1) * std::size_t(bytes);
    for (; a < b; a += bytes, b -= bytes)
        std::swap_ranges(a, a + bytes, b);
}

// Turns one row of file pixels into picture pixels: indexes (an index past
// the colour map becomes 0, so no pixel names an entry that is not there),
// gray samples (the gray byte of gray and alpha) or blue, green, red.
void ConvertRow(const std::uint8_t* in, std::uint8_t* out, int width, int bytesPerPixel,
                int mapEntries, bool gray) {
    if (gray && bytesPerPixel == 2) {
        for (int x = 0; x < width; ++x)
            out[x] = in[2 * x];
        return;
    }
    switch (bytesPerPixel) {
    case 1:
        if (mapEntries >= 256) {
            if (in != out)
                std::memcpy(out, in, std::size_t(width));
        } else {
            for (int x = 0; x < width; ++x)
                out[x] = in[x] < mapEntries ? in[x] : 0;
        }
        break;
    case 2:
        for (int x = 0; x < width; ++x, in += 2, out += 3)
            Widen555(in, out);
        break;
    case 3:
        if (in != out)
            std::memcpy(out, in, std::size_t(width) * 3);
        break;
    case 4:
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        break;
    }
}

void ReleaseReadBuffers(DIBImage& image) {
    image.FreeRowBuffer();
    std::vector<std::uint8_t>().swap(reading.pixels.raw);
}

// The read's clean-up: buffers, the file (not the preview's shared one),
// and the half-built picture.
void CleanUpRead(DIBImage& image) {
    ReleaseReadBuffers(image);
    if (!silent)
        image.CloseFile();
    if (image.Block())
        image.Clear();
    reading.image = nullptr;
}

bool Progress(long row, long total) { return codec::Progress(silent, row, total); }

// The read after the file is open; throws Stop on a fault or a cancel.
void ReadBody(DIBImage& image, std::FILE* file) {
    Input in(file);
    std::uint8_t raw[kTgaHeaderBytes];
    if (std::fread(raw, 1, sizeof raw, file) != sizeof raw)
        throw Stop{Fault::ShortHeader};
    const TgaHeader h = TgaHeader::Parse(raw);
    image.SetFileType(FT_TARGA);
    if (!Supported(h))
        throw Stop{Fault::Unsupported};
    // A picture without pixels is not one this program can hold.
    if (h.width == 0 || h.height == 0)
        throw Stop{Fault::Unsupported};

    const int p = h.PixelBits() / 8;
    const int type = h.BaseType();
    const int width = h.width, height = h.height;
    const bool bottomUp = !(h.descriptor & kTopFirst);
    const bool rightToLeft = (h.descriptor & kRightToLeft) != 0;
    PixelReader& px = reading.pixels;
    px.bytesPerPixel = p;
    px.runLength = h.RunLength();
    px.ResetRuns();

    in.Skip(h.idLength);

    // The colour map; a true-colour or grayscale file may carry one it does
    // not use.
    RgbQuad map[256] = {};
    if (h.mapType == 1) {
        if (h.mapLength == 0)
            throw Stop{Fault::Unsupported};
        if (h.mapLength > 256 || h.mapFirst != 0)
            throw Stop{Fault::MapTooLarge};
        if (MapEntryBytes(h) == 0)
            throw Stop{Fault::MapFormat};
        std::uint8_t entry[4];
        const int entryBytes = MapEntryBytes(h);
        for (int i = 0; i < h.mapLength; ++i) {
            in.Read(entry, std::size_t(entryBytes));
            if (entryBytes == 2)
                Widen555(entry, entry);
            map[i] = {entry[0], entry[1], entry[2], 0};
        }
    }
    int mapEntries = h.mapLength;
    if (type == kTypeGray) {
        for (int i = 0; i < 256; ++i)
            map[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
        mapEntries = 256;
    }
    const bool indexed = type != kTypeTrueColor;
    const std::uint64_t pixelStart =
        kTgaHeaderBytes + h.idLength +
        (h.mapType == 1 ? std::uint64_t(MapEntryBytes(h)) * h.mapLength : 0);

    // The pixels must be in the file before anything is allocated for them:
    // plain pixels take p bytes each, and a run packet of 1 + p bytes
    // stands for at most 128 pixels.
    const std::uint64_t count = std::uint64_t(width) * std::uint64_t(height);
    const std::uint64_t least =
        px.runLength ? (count + 127) / 128 * std::uint64_t(1 + p) : count * std::uint64_t(p);
    const std::uint64_t length = codec::FileLength(file);
    if (length < pixelStart || length - pixelStart < least)
        throw Stop{Fault::PrematureEof};

    if (!image.AllocRowBuffer(width, !indexed))
        throw Stop{Fault::NoMemory};
    try {
        px.raw.assign(std::size_t(width) * std::size_t(p), 0);
    } catch (const std::bad_alloc&) {
        throw Stop{Fault::NoMemory};
    }

    // How the rows reach the picture.
    const bool dither = GetOption(Opt::UseDithering) != 0;
    const bool sysPalette = GetOption(Opt::UseSysPalette) != 0;
    bool quantize;
    int passes = 1;
    int colors;
    if (indexed) {
        quantize = GetOption(Opt::NeedQuantizeRead) && sysPalette;
        colors = quantize ? SetWindows16ColorMap() : mapEntries;
    } else {
        quantize = GetOption(Opt::NeedQuantizeRead) != 0;
        if (!quantize)
            colors = 0;
        else if (sysPalette)
            colors = SetWindows16ColorMap();
        else {
            colors = std::clamp(GetOption(Opt::NColorsCreatePal), 2, 256);
            passes = 2;
        }
    }
    if (quantize && sysPalette && dither)
        ResetDither();

    image.SetSourceSize(width, height);
    const bool trueColor = colors == 0;
    RgbQuad table[256] = {};
    if (!trueColor) {
        if (quantize && sysPalette)
            std::memcpy(table, ColorMap(), std::size_t(colors) * sizeof(RgbQuad));
        else if (!quantize)
            std::memcpy(table, map, sizeof map);
    }
    if (!image.Create(width, height, trueColor, trueColor ? nullptr : table, colors, 0))
        throw Stop{Fault::NoMemory};
    DibLock lock(image);
    if (quantize && sysPalette && indexed)
        SetSourceColorTable(map, mapEntries);

    std::uint8_t* buffer = image.GetRowBuffer();
    // File pixels that are already picture pixels are read in place.
    const bool direct = p == 1 || (p == 3 && !indexed);
    const long total = long(height) * passes;
    if (!silent)
        ResetProgress();

    auto pictureRow = [&](int k) { return image.RowPtr(bottomUp ? height - 1 - k : k); };
    auto readRow = [&](std::uint8_t* out) {
        std::uint8_t* from = direct ? out : px.raw.data();
        px.ReadRow(in, from, width);
        ConvertRow(from, out, width, p, indexed ? mapEntries : 256, type == kTypeGray);
        if (rightToLeft)
            MirrorRow(out, width, indexed ? 1 : 3);
    };
    auto mapRow = [&](const std::uint8_t* from, std::uint8_t* to) {
        if (indexed)
            dither ? DitherIndexedRow(from, to, width) : MapIndexedRow(from, to, width);
        else
            dither ? DitherRgbRow(from, to, width) : MapRgbRow(from, to, width);
    };

    if (passes == 2) {
        auto result = codec::ReadTwoPass(
            width, height, colors, dither, buffer,
            [&](std::uint8_t* row) {
                readRow(row);
                return true;
            },
            [&] {
                in.SeekTo(pixelStart);
                px.ResetRuns();
                return true;
            },
            pictureRow, Progress,
            [&](const RgbQuad* chosen, int count) {
                std::fill(std::begin(table), std::end(table), RgbQuad{});
                std::memcpy(table, chosen,
                            std::size_t(std::clamp(count, 0, colors)) * sizeof(RgbQuad));
                std::memcpy(image.ColorTablePtr(), table, std::size_t(colors) * sizeof(RgbQuad));
            });
        if (result != codec::TwoPassResult::Done)
            throw Stop{Fault::Cancel}; // the end of the file throws by itself
    } else {
        for (int k = 0; k < height; ++k) {
            if (!Progress(k, total))
                throw Stop{Fault::Cancel};
            if (!quantize) {
                readRow(pictureRow(k));
            } else {
                readRow(buffer);
                mapRow(buffer, pictureRow(k));
            }
        }
    }

    ReleaseReadBuffers(image);
    lock.Release();
    image.PaletteChanged();
}

// The read shared by the reader and the preview reader.
bool RunRead(DIBImage& image, std::FILE* file) {
    reading.image = &image;
    try {
        ReadBody(image, file);
    } catch (const Stop& stop) {
        if (!silent)
            Report(stop.fault);
        CleanUpRead(image);
        return false;
    }
    reading.image = nullptr;
    return true;
}

// ---- Writing ----------------------------------------------------------------

// The file is closed; SaveImageFile removes what was written of it.
void CleanUpWrite(DIBImage& image) {
    image.CloseFile();
    writing = nullptr;
}

void WriteBody(DIBImage& image) {
    std::FILE* f = image.fileHandle;
    const std::int32_t width = image.Width(), height = image.Height();
    const int colors = image.GetNumColors();
    const int p = colors > 0 ? 1 : 3;
    // The header holds 16-bit sizes: a larger picture cannot be described.
    if (width > 0xFFFF || height > 0xFFFF)
        throw Stop{Fault::HeaderWrite};

    TgaHeader h;
    h.mapType = colors > 0 ? 1 : 0;
    h.imageType = colors > 0 ? kTypeMapped : kTypeTrueColor;
    h.mapLength = std::uint16_t(colors);
    h.mapEntryBits = colors > 0 ? 24 : 0;
    h.width = std::uint16_t(width);
    h.height = std::uint16_t(height);
    h.bits = std::uint8_t(p * 8);
    h.descriptor = kTopFirst;
    std::uint8_t raw[kTgaHeaderBytes];
    h.Store(raw);
    if (std::fwrite(raw, 1, sizeof raw, f) != sizeof raw)
        throw Stop{Fault::HeaderWrite};

    if (colors > 0) {
        const RgbQuad* table = image.ColorTablePtr();
        std::uint8_t entries[256 * 3];
        for (int i = 0; i < colors; ++i) {
            entries[3 * i] = table[i].blue;
            entries[3 * i + 1] = table[i].green;
            entries[3 * i + 2] = table[i].red;
        }
        if (std::fwrite(entries, 1, std::size_t(colors) * 3, f) != std::size_t(colors) * 3)
            throw Stop{Fault::WriteError};
    }

    ResetProgress();
    const std::size_t rowBytes = std::size_t(width) * std::size_t(p);
    for (std::int32_t y = 0; y < height; ++y) {
        if (!ProgressStep(y, height))
            throw Stop{Fault::Cancel};
        if (std::fwrite(image.RowPtr(y), 1, rowBytes, f) != rowBytes)
            throw Stop{Fault::WriteError};
    }

    int closed = std::fclose(f);
    image.fileHandle = nullptr;
    if (closed != 0)
        throw Stop{Fault::WriteError};
}

} // namespace

int ProbeTarga(DIBImage& image) {
    codec::ProbeFile file(image);
    if (!file.Opened())
        return FT_CANNOT_OPEN;
    std::uint8_t raw[kTgaHeaderBytes];
    bool ok = file.ReadExact(raw, sizeof raw);
    TgaHeader h;
    if (ok) {
        h = TgaHeader::Parse(raw);
        ok = Supported(h);
    }
    if (ok && h.idLength > 0) {
        std::uint8_t id[255];
        ok = file.ReadExact(id, h.idLength);
    }
    if (ok && h.mapType == 1 && h.mapLength == 0)
        ok = false;
    file.Close();
    if (!ok)
        return 0;
    image.probedWidth = h.width;
    image.probedHeight = h.height;
    return FT_TARGA;
}

int ReadTarga(DIBImage& image) {
    silent = false;
    if (!image.OpenForRead(false))
        return 0;
    bool ok = RunRead(image, image.fileHandle);
    image.CloseFile();
    return ok ? 1 : 0;
}

int ReadTargaPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight) {
    silent = true;
    bool ok = file && RunRead(image, file);
    silent = false;
    if (!ok) {
        image.Clear();
        return 2;
    }
    image.ShrinkToFit(maxWidth, maxHeight);
    return 0;
}

int WriteTarga(DIBImage& image) {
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

void AbortTargaRead(DIBImage& image) {
    CleanUpRead(reading.image ? *reading.image : image);
}

void AbortTargaWrite(DIBImage& image) { CleanUpWrite(writing ? *writing : image); }

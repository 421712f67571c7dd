// GIF 87a and 89a files: the first image of a file is read into an 8-bit
// palette picture; palette pictures (and true-colour ones, reduced to 256
// colours on a copy) are written interlaced or not. The image data go
// through the LZW coder of lzw.h.
#include "services/longop.h"
#include "services/msgbox.h"
#include "formats/codec_io.h"
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "formats/lzw.h"
#include "retouch/color_depth.h"
#include "retouch/quantize.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The texts of every message this module shows.
constexpr const char* kNotGif = "Not a GIF file";
constexpr const char* kBadVersion = "Unexpected GIF version number '%c%c%c'";
constexpr const char* kShortFile = "Short file";
constexpr const char* kTooFewImages = "Too few images in GIF file";
constexpr const char* kBogusChar = "Bogus input char 0x%02x, ignoring";
constexpr const char* kPrematureEof = "Premature EOF in GIF file";
constexpr const char* kBadCodeSize = "Bogus codesize %d";
constexpr const char* kCorrupt = "Corrupt data in GIF file";
constexpr const char* kWriteError = "Output file write error";
constexpr const char* kTooLarge = "The picture is too large for a GIF file";
constexpr const char* kContinue = "%s\n\nDo you want to continue ?";

// Thrown after the clean-up ran, to end the read or write at its entry
// point; it never leaves this file.
struct Unwind {};

// The state of the one read or write that runs.
struct IoState {
    DIBImage* image = nullptr;
    std::FILE* file = nullptr;
    bool silent = false; // the preview: no message, no progress
    bool writing = false;
    RgbQuad colorTable[256] = {};
    int background = 0;
    bool interlaced = false;
    bool gif89 = false;
    DIBImage* temporary = nullptr; // the 256-colour copy a write sends
} io;

lzw::Decoder decoder;
lzw::Decoder counter; // decodes ahead to count what the data gives
lzw::Encoder encoder;

using codec::Le16;

// The picture row of the k-th row of an interlaced stream of `height` rows:
// every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
std::int32_t InterlacedRow(std::int32_t k, std::int32_t height) {
    const std::int32_t p1 = (height + 7) / 8;
    const std::int32_t p2 = p1 + (height + 3) / 8;
    const std::int32_t p3 = p2 + (height + 1) / 4;
    if (k < p1)
        return 8 * k;
    if (k < p2)
        return 8 * (k - p1) + 4;
    if (k < p3)
        return 4 * (k - p2) + 2;
    return 2 * (k - p3) + 1;
}

std::string Format(const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

void ReleaseRead() {
    DIBImage& image = *io.image;
    image.FreeRowBuffer();
    // The preview reads the chain's shared file, which stays open.
    if (!io.silent && io.file && io.file == image.fileHandle)
        image.CloseFile();
    io.file = nullptr;
}

void ReleaseWrite() {
    DIBImage& image = *io.image;
    image.FreeRowBuffer();
    // The file is a temporary beside the target; the save removes it.
    if (io.file && io.file == image.fileHandle)
        image.CloseFile();
    io.file = nullptr;
}

[[noreturn]] void Abort() {
    if (io.writing)
        ReleaseWrite();
    else
        ReleaseRead();
    throw Unwind{};
}

// A message that ends the read or write.
[[noreturn]] void Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Fatal(const char* format, ...) {
    if (!io.silent) {
        va_list args;
        va_start(args, format);
        std::string text = Format(format, args);
        va_end(args);
        WarnBox("%s", text.c_str());
    }
    Abort();
}

[[noreturn]] void NoMemory() {
    if (!io.silent)
        ReportNoMemory();
    Abort();
}

// A doubt the user settles: OK goes on, Cancel ends the read. The preview
// always goes on.
void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Warning(const char* format, ...) {
    if (io.silent)
        return;
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    if (!AskOkCancel(kContinue, text.c_str()))
        Abort();
}

// Lets the user cancel between rows: the progress step every 32 rows, the
// message pump on the others.
void BetweenRows(std::int32_t k, std::int32_t height) {
    if (codec::Progress(io.silent, k, height, 32))
        return;
    // A cancel from the progress step has run the clean-up already (for the
    // current image); running it again is harmless and covers the pump.
    Abort();
}

// ---- Reading ----------------------------------------------------------------

int GetByte() { return std::getc(io.file); }

bool ReadBytes(std::uint8_t* buffer, std::size_t bytes) {
    return std::fread(buffer, 1, bytes, io.file) == bytes;
}

// Reads `colors` entries of red, green, blue into the colour table.
bool ReadColorTable(int colors) {
    std::uint8_t rgb[3 * 256];
    if (!ReadBytes(rgb, std::size_t(colors) * 3))
        return false;
    for (int i = 0; i < colors; ++i)
        io.colorTable[i] = {rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0};
    return true;
}

// The most pixels LZW data of `bytes` bytes can give: a code of n bits
// stands for at most 2^n pixels, and 4096 pixels in 12 bits is the best.
std::uint64_t MostPixels(std::uint64_t bytes) { return bytes * 8 * 4096 / 12 + lzw::kMaxCodes; }

// Pictures up to this many pixels are allocated without counting first.
constexpr std::uint64_t kCountAbove = std::uint64_t(1) << 24;

// How many pixels (up to `limit`) the image data that follow decode to;
// the file's position stays where it was.
std::uint64_t DecodablePixels(int codeSize, std::uint64_t limit) {
    const long at = std::ftell(io.file);
    if (at < 0)
        return limit;
    static std::uint8_t scratch[1 << 16];
    counter.Start(io.file, codeSize);
    std::uint64_t total = 0;
    while (total < limit) {
        std::size_t done = 0;
        const lzw::DecodeStatus status = counter.Decode(
            scratch, std::size_t(std::min<std::uint64_t>(sizeof scratch, limit - total)), done);
        total += done;
        if (status != lzw::DecodeStatus::Ok && status != lzw::DecodeStatus::BadCode)
            break;
    }
    std::fseek(io.file, at, SEEK_SET);
    return total;
}

// Skips data sub-blocks up to the zero length that ends them.
void SkipBlocks() {
    std::uint8_t block[255];
    for (;;) {
        int length = GetByte();
        if (length == EOF)
            Fatal(kPrematureEof);
        if (length == 0)
            return;
        if (!ReadBytes(block, std::size_t(length)))
            Fatal(kPrematureEof);
    }
}

// A graphic control extension: a block of 4 bytes names the transparent
// index, which the picture keeps as its background index.
void ReadGraphicControl() {
    std::uint8_t block[255];
    for (;;) {
        int length = GetByte();
        if (length == EOF)
            Fatal(kPrematureEof);
        if (length == 0)
            return;
        if (!ReadBytes(block, std::size_t(length)))
            Fatal(kPrematureEof);
        if (length == 4)
            io.background = block[3];
    }
}

void DecodeRow(std::uint8_t* out, std::int32_t width) {
    std::size_t filled = 0;
    while (filled < std::size_t(width)) {
        std::size_t done = 0;
        lzw::DecodeStatus status = decoder.Decode(out + filled, std::size_t(width) - filled, done);
        filled += done;
        switch (status) {
        case lzw::DecodeStatus::Ok:
            break;
        case lzw::DecodeStatus::BadCode:
            Warning(kCorrupt);
            break;
        case lzw::DecodeStatus::BadChain:
            Fatal(kCorrupt);
        case lzw::DecodeStatus::EndOfData:
        case lzw::DecodeStatus::ShortFile:
            Fatal(kPrematureEof);
        }
    }
}

void ReadBody() {
    DIBImage& image = *io.image;

    std::uint8_t signature[6];
    if (!ReadBytes(signature, 6) || std::memcmp(signature, "GIF", 3) != 0)
        Fatal(kNotGif);
    if (std::memcmp(signature + 3, "87a", 3) != 0 && std::memcmp(signature + 3, "89a", 3) != 0)
        Warning(kBadVersion, signature[3], signature[4], signature[5]);
    io.gif89 = signature[4] != '7';

    std::uint8_t screen[7];
    if (!ReadBytes(screen, 7))
        Fatal(kShortFile);
    io.background = screen[5];
    int colors = 2 << (screen[4] & 7);
    if ((screen[4] & 0x80) && !ReadColorTable(colors))
        Fatal(kShortFile);

    // Up to the first image descriptor.
    for (;;) {
        int c = GetByte();
        if (c == EOF)
            Fatal(kPrematureEof);
        if (c == ';')
            Fatal(kTooFewImages);
        if (c == ',')
            break;
        if (c == '!') {
            int label = GetByte();
            if (label == EOF)
                Fatal(kPrematureEof);
            if (label == 0xF9 && io.gif89)
                ReadGraphicControl();
            else
                SkipBlocks();
            continue;
        }
        Warning(kBogusChar, unsigned(c));
    }

    std::uint8_t descriptor[9];
    if (!ReadBytes(descriptor, 9))
        Fatal(kPrematureEof);
    const std::int32_t width = Le16(descriptor + 4);
    const std::int32_t height = Le16(descriptor + 6);
    io.interlaced = (descriptor[8] & 0x40) != 0;
    if (descriptor[8] & 0x80) {
        colors = 2 << (descriptor[8] & 7);
        if (!ReadColorTable(colors))
            Fatal(kPrematureEof);
    }

    int codeSize = GetByte();
    if (codeSize == EOF)
        Fatal(kPrematureEof);
    if (codeSize < 2 || codeSize > 11)
        Fatal(kBadCodeSize, codeSize);
    // A picture without pixels cannot be held.
    if (width == 0 || height == 0)
        Fatal(kCorrupt);
    // Nothing is allocated for pixels the rest of the file cannot hold.
    const std::uint64_t claimed = std::uint64_t(width) * std::uint64_t(height);
    if (claimed > MostPixels(codec::BytesLeft(io.file)))
        Fatal(kPrematureEof);
    // A large picture whose data give less than half of it (the best LZW
    // ratio still lets a few hundred kilobytes claim gigabytes) is refused
    // before it is allocated; a file cut short later keeps its rows.
    if (claimed > kCountAbove && DecodablePixels(codeSize, claimed) < claimed / 2)
        Fatal(kPrematureEof);
    decoder.Start(io.file, codeSize);

    const bool mapped = GetOption(Opt::NeedQuantizeRead) && GetOption(Opt::UseSysPalette);
    const bool dither = GetOption(Opt::UseDithering) != 0;
    int n = colors;
    if (mapped) {
        if (!image.AllocRowBuffer(width, false))
            NoMemory();
        n = SetWindows16ColorMap();
        if (dither)
            ResetDither();
    }

    image.SetSourceSize(width, height);
    if (!image.Create(width, height, false, mapped ? ColorMap() : io.colorTable, n,
                      io.background))
        NoMemory();
    DibLock lock(image);
    if (mapped) {
        // Indices past the file's colours read as the zeros behind them.
        SetSourceColorTable(io.colorTable, 256);
    }
    image.SetFileType(io.gif89 ? FT_GIF89A : FT_GIF87A);
    image.SetBackgroundIndex(io.background);

    if (!io.silent)
        ResetProgress();
    for (std::int32_t k = 0; k < height; ++k) {
        BetweenRows(k, height);
        std::uint8_t* row = image.RowPtr(io.interlaced ? InterlacedRow(k, height) : k);
        if (mapped) {
            std::uint8_t* buffer = image.GetRowBuffer();
            DecodeRow(buffer, width);
            if (dither)
                DitherIndexedRow(buffer, row, width);
            else
                MapIndexedRow(buffer, row, width);
        } else {
            DecodeRow(row, width);
        }
    }
    lock.Release();
    image.FreeRowBuffer();
}

// The read shared by the reader and the preview reader.
bool ReadFrom(DIBImage& image, std::FILE* file, bool silent) {
    io = IoState{};
    io.image = &image;
    io.file = file;
    io.silent = silent;
    try {
        ReadBody();
    } catch (const Unwind&) {
        return false;
    }
    return true;
}

// ---- Writing ----------------------------------------------------------------

// Bits per pixel for `colors`: the smallest b >= 1 with 2^b >= colors.
int BitsFor(int colors) {
    int b = 1;
    while ((1 << b) < colors)
        ++b;
    return b;
}

void Put(const void* bytes, std::size_t count) {
    if (std::fwrite(bytes, 1, count, io.file) != count)
        Fatal(kWriteError);
}

void Put16(std::uint8_t* p, std::int32_t v) { codec::PutLe16(p, std::uint32_t(v)); }

void WriteBody(DIBImage& source, int fileType) {
    std::int32_t width, height;
    source.GetSize(width, height);
    const int colors = source.GetNumColors();
    const int b = BitsFor(colors);
    const bool interlaced = GetOption(Opt::SaveGifInterlaced) != 0;
    const int background = io.temporary ? 0 : io.image->GetBackgroundIndex();

    ResetProgress();
    std::uint8_t header[13] = {'G', 'I', 'F', '8', '7', 'a'};
    if (fileType == FT_GIF89A)
        header[4] = '9';
    Put16(header + 6, width);
    Put16(header + 8, height);
    header[10] = std::uint8_t(0x80 + (b - 1) * 16 + (b - 1));
    header[11] = std::uint8_t(background);
    header[12] = 0;
    Put(header, sizeof header);

    std::uint8_t table[3 * 256] = {};
    const RgbQuad* entries = source.ColorTablePtr();
    for (int i = 0; i < colors; ++i) {
        table[3 * i] = entries[i].red;
        table[3 * i + 1] = entries[i].green;
        table[3 * i + 2] = entries[i].blue;
    }
    Put(table, std::size_t(3) << b);

    if (fileType == FT_GIF89A) {
        const std::uint8_t control[8] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00,
                                         std::uint8_t(background), 0x00};
        Put(control, sizeof control);
    }

    std::uint8_t descriptor[11] = {','};
    Put16(descriptor + 5, width);
    Put16(descriptor + 7, height);
    descriptor[9] = interlaced ? 0x40 : 0;
    descriptor[10] = std::uint8_t(lzw::Encoder::MinCodeSize(b));
    Put(descriptor, sizeof descriptor);
    if (!encoder.Start(io.file, b))
        Fatal(kWriteError);

    // Indices past the colour table are written as 0.
    const bool clamp = colors < 256;
    std::uint8_t* buffer = nullptr;
    if (clamp) {
        if (!io.image->AllocRowBuffer(width, false))
            NoMemory();
        buffer = io.image->GetRowBuffer();
    }
    for (std::int32_t k = 0; k < height; ++k) {
        BetweenRows(k, height);
        const std::uint8_t* row = source.RowPtr(interlaced ? InterlacedRow(k, height) : k);
        if (clamp) {
            for (std::int32_t x = 0; x < width; ++x)
                buffer[x] = row[x] < colors ? row[x] : 0;
            row = buffer;
        }
        if (!encoder.Add(row, std::size_t(width)))
            Fatal(kWriteError);
    }
    if (!encoder.Finish())
        Fatal(kWriteError);
    const std::uint8_t trailer[2] = {0x00, ';'};
    Put(trailer, sizeof trailer);
    if (std::fflush(io.file) != 0 || std::ferror(io.file))
        Fatal(kWriteError);
}

} // namespace

// ---- Entry points ------------------------------------------------------------

int ProbeGif(DIBImage& image) {
    codec::ProbeFile file(image);
    if (!file.Opened())
        return FT_CANNOT_OPEN;
    std::FILE* f = file.File();
    auto done = [&](int code) {
        file.Close();
        return code;
    };
    std::uint8_t head[13];
    if (std::fread(head, 1, 6, f) != 6 || std::memcmp(head, "GIF", 3) != 0)
        return done(0);
    const int code = head[4] == '9' ? FT_GIF89A : FT_GIF87A;
    if (std::fread(head + 6, 1, 7, f) != 7)
        return done(0);
    image.probedWidth = Le16(head + 6);
    image.probedHeight = Le16(head + 8);
    if ((head[10] & 0x80) && std::fseek(f, 3L << (1 + (head[10] & 7)), SEEK_CUR) != 0)
        return done(0);
    for (;;) {
        int c = std::getc(f);
        if (c == EOF || c == ';')
            return done(0);
        if (c == '!') {
            if (std::getc(f) == EOF)
                return done(0);
            for (;;) {
                int length = std::getc(f);
                if (length == EOF)
                    return done(0);
                if (length == 0)
                    break;
                if (std::fseek(f, length, SEEK_CUR) != 0)
                    return done(0);
            }
        } else if (c == ',') {
            std::uint8_t descriptor[9];
            if (std::fread(descriptor, 1, 9, f) != 9)
                return done(0);
            image.probedWidth = Le16(descriptor + 4);
            image.probedHeight = Le16(descriptor + 6);
            if ((descriptor[8] & 0x80) &&
                std::fseek(f, 3L << (1 + (descriptor[8] & 7)), SEEK_CUR) != 0)
                return done(0);
            int codeSize = std::getc(f);
            return done(codeSize >= 2 && codeSize <= 11 ? code : 0);
        }
    }
}

int ReadGif(DIBImage& image) {
    if (!image.OpenForRead(false))
        return 0;
    if (!ReadFrom(image, image.fileHandle, false))
        return 0;
    image.CloseFile();
    return 1;
}

int ReadGifPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight) {
    bool ok = ReadFrom(image, file, true);
    io.silent = false;
    if (!ok) {
        // Not loaded: nothing half-read stays behind for the next reader.
        image.AttachDib(DibBlock());
        return 2;
    }
    image.ShrinkToFit(maxWidth, maxHeight);
    return image.Block() ? 0 : 2;
}

int WriteGif(DIBImage& image) {
    io = IoState{};
    io.image = &image;
    io.file = image.fileHandle;
    io.writing = true;
    std::int32_t width, height;
    if (!io.file) {
        WarnBox("%s", kWriteError);
        return 0;
    }
    if (!image.GetSize(width, height)) {
        image.CloseFile();
        ReportNoMemory();
        return 0;
    }
    // The format has 16 bits for each side.
    if (width > 0xFFFF || height > 0xFFFF) {
        image.CloseFile();
        WarnBox("%s", kTooLarge);
        return 0;
    }
    // The copy outlives the locks below.
    std::unique_ptr<DIBImage> temporary;
    if (image.IsTrueColor()) {
        temporary = std::make_unique<DIBImage>();
        temporary->undoEnabled = false;
        if (!QuantizeInto(*temporary, image, 256, GetOption(Opt::UseDithering) != 0, false)) {
            image.CloseFile();
            ReportNoMemory();
            return 0;
        }
        io.temporary = temporary.get();
    }
    DIBImage& source = temporary ? *temporary : image;
    DibLock lock(image);
    DibLock sourceLock(source);
    try {
        WriteBody(source, image.GetFileType());
    } catch (const Unwind&) {
        return 0;
    }
    std::FILE* f = io.file;
    io.file = nullptr;
    image.fileHandle = nullptr;
    ReleaseWrite();
    sourceLock.Release();
    lock.Release();
    if (std::fclose(f) != 0) {
        WarnBox("%s", kWriteError);
        return 0;
    }
    return 1;
}

void AbortGifRead(DIBImage& image) {
    if (io.image == &image && !io.writing)
        ReleaseRead();
}

void AbortGifWrite(DIBImage& image) {
    if (io.image == &image && io.writing)
        ReleaseWrite();
}

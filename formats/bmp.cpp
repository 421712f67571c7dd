// Windows (40-byte header) and OS/2 (12-byte header) bitmap files,
// uncompressed, 1, 4, 8 or 24 bits per pixel.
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
#include <cstring>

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
enum class Fault { None, Quiet, Short, NotBitmap, NotWindowsOrOs2, Compressed, BitCount, NoMemory };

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

// What the headers tell about the file's rows.
struct Layout {
    BitmapInfoHeader h; // in the Windows layout, an OS/2 header converted
    bool os2 = false;
    int fileBits = 0;
    std::uint32_t pixelOffset = 0;
};

// Reads and checks the file and info headers; the file is left at the
// colour table.
Fault ReadHeaders(DIBImage& image, std::FILE* f, Layout& l) {
    std::uint8_t fileHeader[kFileHeaderBytes];
    if (!ReadExact(f, fileHeader, sizeof fileHeader))
        return Fault::Short;
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return Fault::NotBitmap;
    image.SetFileType(FT_WINDOWS_BMP);
    l.pixelOffset = Le32(fileHeader + 10);

    std::uint8_t raw[40];
    if (!ReadExact(f, raw, sizeof raw))
        return Fault::Short;
    BitmapInfoHeader& h = l.h;
    h = ParseInfoHeader(raw);
    if (h.size == 12) {
        l.os2 = true;
        image.SetFileType(FT_OS2_BMP);
        if (std::fseek(f, kFileHeaderBytes + 12, SEEK_SET) != 0)
            return Fault::Short;
        BitmapInfoHeader w;
        w.width = std::int16_t(Le16(raw + 4));
        w.height = std::int16_t(Le16(raw + 6));
        w.planes = Le16(raw + 8);
        w.bitCount = Le16(raw + 10);
        w.sizeImage = RowBytes(w.width, w.bitCount) * std::uint32_t(std::max(w.height, 0));
        w.clrUsed = w.clrImportant =
            w.bitCount == 1 ? 2 : w.bitCount == 4 ? 16 : w.bitCount == 8 ? 256 : 0;
        h = w;
    }
    if (h.size != 40)
        return Fault::NotWindowsOrOs2;
    if (h.compression != 0)
        return Fault::Compressed;
    l.fileBits = h.bitCount;
    if (l.fileBits != 1 && l.fileBits != 4 && l.fileBits != 8 && l.fileBits != 24)
        return Fault::BitCount;
    // Top-down files and empty pictures cannot be held; their rows would
    // be read as nothing.
    if (h.width <= 0 || h.height <= 0)
        return Fault::NotWindowsOrOs2;
    image.SetSourceSize(h.width, h.height);

    // The rows must be in the file before anything is allocated for them.
    const std::uint64_t fileRowsBytes =
        sizes::RowBytes64(h.width, l.fileBits) * std::uint64_t(h.height);
    if (std::uint64_t(l.pixelOffset) + fileRowsBytes > codec::FileLength(f))
        return Fault::Short;
    return Fault::None;
}

// Palette pictures (1, 4 or 8 bits) become 8 bits per pixel in memory.
Fault ReadPaletteRows(DIBImage& image, std::FILE* f, Layout& l) {
    BitmapInfoHeader& h = l.h;
    const int fileBits = l.fileBits;
    if (h.clrUsed == 0)
        h.clrUsed = 1u << fileBits;
    // The colour table in memory holds 256 entries at most.
    if (h.clrUsed > 256)
        return Fault::NotWindowsOrOs2;
    const std::uint32_t tableEntries = h.clrUsed;
    h.clrImportant = h.clrUsed;
    h.bitCount = 8;
    h.sizeImage = RowBytes(h.width, 8) * std::uint32_t(h.height);
    if (Fault fault = AllocateBlock(image, h); fault != Fault::None)
        return fault;

    const bool mapToSystem = GetOption(Opt::UseSysPalette) && h.clrUsed > 1;
    const long total = mapToSystem ? 2L * h.height : h.height;
    {
        DibLock lock(image);
        RgbQuad* table = image.ColorTablePtr();
        std::uint8_t entry[4];
        for (std::uint32_t i = 0; i < tableEntries; ++i) {
            if (!ReadExact(f, entry, l.os2 ? 3 : 4))
                return Fault::Short;
            table[i] = {entry[0], entry[1], entry[2], 0};
        }
        if (std::fseek(f, long(l.pixelOffset), SEEK_SET) != 0)
            return Fault::Short;

        std::uint32_t rowBytes = RowBytes(h.width, 8);
        std::uint8_t* bits = image.BitsPtr();
        if (fileBits == 8) {
            if (!ReadExact(f, bits, std::size_t(rowBytes) * std::size_t(h.height)))
                return Fault::Short;
        } else {
            std::uint32_t fileRow = RowBytes(h.width, fileBits);
            if (!image.AllocRowBufferBytes(fileRow))
                return Fault::NoMemory;
            std::uint8_t* buffer = image.GetRowBuffer();
            if (!silent)
                ResetProgress();
            std::uint8_t* out = bits;
            for (std::int32_t y = 0; y < h.height; ++y, out += rowBytes) {
                if (!Progress(y, total))
                    return Fault::Quiet;
                if (!ReadExact(f, buffer, fileRow))
                    return Fault::Short;
                if (fileBits == 1) {
                    for (std::int32_t x = 0; x < h.width; ++x)
                        out[x] = (buffer[x >> 3] >> (7 - (x & 7))) & 1;
                } else {
                    for (std::int32_t x = 0; x < h.width; ++x)
                        out[x] = (x & 1) ? (buffer[x >> 1] & 15) : (buffer[x >> 1] >> 4);
                }
            }
            image.FreeRowBuffer();
        }
    }
    if (mapToSystem) {
        // 8-bit rows were read in one go: the mapping alone counts.
        if (!silent && fileBits == 8)
            ResetProgress();
        long first = fileBits == 8 ? 0 : h.height;
        if (!MapPaletteToSystemColors(image, first, fileBits == 8 ? h.height : total))
            return Fault::Quiet;
    }
    return Fault::None;
}

// True-colour pictures: read as they are, or quantized on the way in (a
// short read then keeps what was mapped).
Fault ReadTrueColorRows(DIBImage& image, std::FILE* f, const Layout& l, bool& keepPicture) {
    const BitmapInfoHeader& h = l.h;
    const bool sysPalette = GetOption(Opt::UseSysPalette) != 0;
    const bool quantize = GetOption(Opt::NeedQuantizeRead) || sysPalette;
    if (!quantize) {
        if (Fault fault = AllocateBlock(image, h); fault != Fault::None)
            return fault;
        DibLock lock(image);
        return ReadExact(f, image.BitsPtr(), image.GetBitsSize()) ? Fault::None : Fault::Short;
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
    std::uint32_t fileRow = RowBytes(h.width, 24);
    if (!image.AllocRowBufferBytes(fileRow))
        return Fault::NoMemory;
    keepPicture = true; // a short read keeps what was mapped
    std::uint8_t* buffer = image.GetRowBuffer();
    if (!silent)
        ResetProgress();
    DibLock lock(image);
    const std::uint32_t rowBytes = RowBytes(h.width, 8);
    auto pictureRow = [&](int k) { return image.BitsPtr() + std::size_t(rowBytes) * std::size_t(k); };

    if (!sysPalette) {
        auto result = codec::ReadTwoPass(
            h.width, h.height, n, dither, buffer,
            [&](std::uint8_t* row) { return ReadExact(f, row, fileRow); },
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
        if (!ReadExact(f, buffer, fileRow))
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
        return ReadPaletteRows(image, f, l);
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
        std::uint32_t size = Le32(head + 14);
        if (size == 40) {
            image.probedWidth = std::int32_t(Le32(head + 18));
            image.probedHeight = std::int32_t(Le32(head + 22));
        } else if (size == 12) {
            image.probedWidth = std::int16_t(Le16(head + 18));
            image.probedHeight = std::int16_t(Le16(head + 20));
        }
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
    if (!ok)
        return 2;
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
    const std::uint32_t tableBytes = image.GetColorTableBytes(windows);
    const std::uint32_t pixelBytes = image.GetExportBitsSize();
    const int exportBits = image.GetExportBitCount();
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
            for (int i = 0; ok && i < colors; ++i) {
                std::uint8_t e[3] = {table[i].blue, table[i].green, table[i].red};
                ok = std::fwrite(e, 1, 3, f) == 3;
            }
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

/*
 * Holds the one table of picture formats and derives from it the lookups by type code and the Open
 * and Save dialog filter lists. Each row gives a format's functions (probe, optional size probe,
 * read, preview, write, aborts) and one or two type entries carrying labels, dialog positions and
 * extensions. Row order is the order of recognition, previewRank the order of previews, and
 * openIndex and saveIndex the 1-based positions in the dialogs' lists. Those lists are built once,
 * on first use.
 */
#include "formats/format_table.h"

#include "formats/filetypes.h"
#include "formats/formats.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The BMP and TIFF rows set previewOpensFile, so these adapters ignore the stream, and
// LoadPreviewImage passes nullptr to them.
int BmpPreview(DIBImage& image, std::FILE*, int w, int h) { return ReadBmpPreview(image, w, h); }
int TiffPreview(DIBImage& image, std::FILE*, int w, int h) { return ReadTiffPreview(image, w, h); }

// Open positions run 1 to 14, with 9 held for All Files; Save positions run 1 to 12. Each position
// is used by one entry, because a later entry at the same position would replace the earlier one
// in the lists. GIF89a and TIFF compressed have no Open filter and share their sibling's Open
// position, but each has a Save position of its own. HEIF and JPEG XL have no write, abortWrite or
// Save filter, so SaveImageFile refuses them. JPEG comes first, so its probe runs before all
// others.
const FormatRow kFormats[] = {
    {.name = "JPEG",
     .types = {{.code = FT_JPEG, .label = "JPEG", .grayLabel = "GRAYSCALE JPEG",
                .openIndex = 1, .openFilter = "JPEG (*.jpg)", .openPattern = "*.jpg",
                .openMatch = "*.jpg;*.jpeg;*.jpe;*.jfif", .openExtension = ".jpg", .saveIndex = 1, .saveFilter = "JPEG (*.jpg)",
                .savePattern = "*.jpg", .saveExtension = ".jpg", .selectExtensions = ".jpg"}},
     .probe = ProbeJpeg, .sizeProbe = ProbeJpegHeader, .read = ReadJpeg,
     .preview = ReadJpegPreview, .previewOpensFile = false, .previewRank = 1,
     .write = WriteJpeg, .abortRead = AbortJpegRead, .abortWrite = AbortJpegWrite},
    {.name = "GIF",
     .types = {{.code = FT_GIF87A, .label = "GIF87a", .openIndex = 4,
                .openFilter = "GIF 87a/89a (*.gif)", .openPattern = "*.gif",
                .openExtension = ".gif", .saveIndex = 4, .saveFilter = "GIF 87a (*.gif)",
                .savePattern = "*.gif", .saveExtension = ".gif", .selectExtensions = ".gif"},
               {.code = FT_GIF89A, .label = "GIF89a", .openIndex = 4, .saveIndex = 5,
                .saveFilter = "GIF 89a (*.gif)", .savePattern = "*.gif",
                .saveExtension = ".gif", .selectExtensions = ".gif"}},
     .probe = ProbeGif, .sizeProbe = nullptr, .read = ReadGif, .preview = ReadGifPreview,
     .previewOpensFile = false, .previewRank = 2, .write = WriteGif,
     .abortRead = AbortGifRead, .abortWrite = AbortGifWrite},
    {.name = "BMP",
     .types = {{.code = FT_WINDOWS_BMP, .label = "Windows BMP", .openIndex = 2,
                .openFilter = "Windows (*.bmp,*.dib)", .openPattern = "*.bmp;*.dib",
                .openExtension = ".bmp", .saveIndex = 2, .saveFilter = "Windows (*.bmp,*.dib)",
                .savePattern = "*.bmp;*.dib", .saveExtension = ".bmp",
                .selectExtensions = ".bmp;.dib"},
               {.code = FT_OS2_BMP, .label = "OS/2 BMP", .openIndex = 3,
                .openFilter = "OS/2 (*.bmp,*.dib)", .openPattern = "*.bmp;*.dib",
                .openExtension = ".bmp", .saveIndex = 3, .saveFilter = "OS/2 (*.bmp,*.dib)",
                .savePattern = "*.bmp;*.dib", .saveExtension = ".bmp"}},
     .probe = ProbeBmp, .sizeProbe = nullptr, .read = ReadBmp, .preview = BmpPreview,
     .previewOpensFile = true, .previewRank = 7, .write = WriteBmp,
     .abortRead = AbortBmpRead, .abortWrite = AbortBmpWrite},
    {.name = "PCX",
     .types = {{.code = FT_PCX, .label = "PCX", .openIndex = 6, .openFilter = "PCX (*.pcx)",
                .openPattern = "*.pcx", .openExtension = ".pcx", .saveIndex = 7,
                .saveFilter = "PCX (*.pcx)", .savePattern = "*.pcx", .saveExtension = ".pcx",
                .selectExtensions = ".pcx"}},
     .probe = ProbePcx, .sizeProbe = nullptr, .read = ReadPcx, .preview = ReadPcxPreview,
     .previewOpensFile = false, .previewRank = 3, .write = WritePcx,
     .abortRead = AbortPcxRead, .abortWrite = AbortPcxWrite},
    {.name = "PNM",
     .types = {{.code = FT_PNM, .label = "PBM", .openIndex = 7,
                .openFilter = "PPM (*.ppm,*.pgm,*.pbm)", .openPattern = "*.ppm;*.pgm;*.pbm",
                .openMatch = "*.ppm;*.pgm;*.pbm;*.pnm", .openExtension = ".ppm", .saveIndex = 8,
                .saveFilter = "PPM (*.ppm,*.pgm,*.pbm)", .savePattern = "*.ppm;*.pgm;*.pbm",
                .saveExtension = ".pbm", .selectExtensions = ".pbm"}},
     .probe = ProbePnm, .sizeProbe = nullptr, .read = ReadPnm, .preview = ReadPnmPreview,
     .previewOpensFile = false, .previewRank = 4, .write = WritePnm,
     .abortRead = AbortPnmRead, .abortWrite = AbortPnmWrite},
    {.name = "TIFF",
     .types = {{.code = FT_TIFF, .label = "TIFF", .openIndex = 8, .openFilter = "TIFF (*.tif)",
                .openPattern = "*.tif", .openMatch = "*.tif;*.tiff", .openExtension = ".tif", .saveIndex = 9,
                .saveFilter = "TIFF uncompressed (*.tif)", .savePattern = "*.tif",
                .saveExtension = ".tif", .selectExtensions = ".tif"},
               {.code = FT_TIFF_COMPRESSED, .label = "TIFF compressed", .openIndex = 8,
                .saveIndex = 10, .saveFilter = "TIFF compressed (*.tif)",
                .savePattern = "*.tif", .saveExtension = ".tif", .selectExtensions = ".tif"}},
     .probe = ProbeTiff, .sizeProbe = nullptr, .read = ReadTiff, .preview = TiffPreview,
     .previewOpensFile = true, .previewRank = 5, .write = WriteTiff,
     .abortRead = AbortTiffRead, .abortWrite = AbortTiffWrite},
    {.name = "Targa",
     .types = {{.code = FT_TARGA, .label = "TGA", .openIndex = 5,
                .openFilter = "TARGA (*.tga)", .openPattern = "*.tga", .openExtension = ".tga",
                .saveIndex = 6, .saveFilter = "TARGA (*.tga)", .savePattern = "*.tga",
                .saveExtension = ".tga", .selectExtensions = ".tga"}},
     .probe = ProbeTarga, .sizeProbe = nullptr, .read = ReadTarga,
     .preview = ReadTargaPreview, .previewOpensFile = false, .previewRank = 6,
     .write = WriteTarga, .abortRead = AbortTargaRead, .abortWrite = AbortTargaWrite},
    // After "All Files" in the Open list and last in the Save list, so that
    // stored OpenType and SaveType values keep their meaning.
    {.name = "PNG",
     .types = {{.code = FT_PNG, .label = "PNG", .openIndex = 10, .openFilter = "PNG (*.png)",
                .openPattern = "*.png", .openExtension = ".png", .saveIndex = 11,
                .saveFilter = "PNG (*.png)", .savePattern = "*.png", .saveExtension = ".png",
                .selectExtensions = ".png"}},
     .probe = ProbePng, .sizeProbe = nullptr, .read = ReadPng, .preview = ReadPngPreview,
     .previewOpensFile = false, .previewRank = 8, .write = WritePng,
     .abortRead = AbortPngRead, .abortWrite = AbortPngWrite},
    // Later formats follow PNG at the ends of both lists.
    {.name = "WebP",
     .types = {{.code = FT_WEBP, .label = "WebP", .openIndex = 11, .openFilter = "WebP (*.webp)",
                .openPattern = "*.webp", .openExtension = ".webp", .saveIndex = 12,
                .saveFilter = "WebP (*.webp)", .savePattern = "*.webp", .saveExtension = ".webp",
                .selectExtensions = ".webp"}},
     .probe = ProbeWebp, .sizeProbe = nullptr, .read = ReadWebp, .preview = ReadWebpPreview,
     .previewOpensFile = false, .previewRank = 9, .write = WriteWebp,
     .abortRead = AbortWebpRead, .abortWrite = AbortWebpWrite},
    // Read only: no Save position.
    {.name = "HEIF",
     .types = {{.code = FT_AVIF, .label = "AVIF", .openIndex = 12, .openFilter = "AVIF (*.avif)",
                .openPattern = "*.avif", .openExtension = ".avif"},
               {.code = FT_HEIC, .label = "HEIC", .openIndex = 13,
                .openFilter = "HEIC (*.heic,*.heif)", .openPattern = "*.heic;*.heif",
                .openExtension = ".heic"}},
     .probe = ProbeHeif, .sizeProbe = ProbeHeifSize, .read = ReadHeif, .preview = ReadHeifPreview,
     .previewOpensFile = false, .previewRank = 10, .write = nullptr,
     .abortRead = AbortHeifRead, .abortWrite = nullptr},
    {.name = "JPEG XL",
     .types = {{.code = FT_JXL, .label = "JPEG XL", .openIndex = 14,
                .openFilter = "JPEG XL (*.jxl)", .openPattern = "*.jxl", .openExtension = ".jxl"}},
     .probe = ProbeJxl, .sizeProbe = nullptr, .read = ReadJxl, .preview = ReadJxlPreview,
     .previewOpensFile = false, .previewRank = 11, .write = nullptr,
     .abortRead = AbortJxlRead, .abortWrite = nullptr},
};

// "All Files (*.*)" keeps the Open position it had before later formats
// were put after it.
constexpr int kAllFilesOpenIndex = 9;

// The dialogs' lists, gathered from the rows by position.
struct Lists {
    // Indexed by position minus one; a list grows to the largest position met, and a slot stays a
    // default entry until an entry fills it.
    std::vector<FileFilter> open, save;
    // A type with code 0 adds nothing. An Open entry's match list falls back to its pattern, so
    // TIFF matches *.tif;*.tiff while GIF matches only *.gif. Any type with a filter needs a
    // position of at least 1, since the slot is the position minus one.
    Lists() {
        for (const FormatRow& row : kFormats)
            for (const FormatType& t : row.types) {
                if (t.code == 0)
                    continue;
                if (t.openFilter) {
                    if (open.size() < std::size_t(t.openIndex))
                        open.resize(std::size_t(t.openIndex));
                    open[std::size_t(t.openIndex - 1)] = {
                        t.openFilter, t.openPattern, t.openExtension,
                        t.openMatch ? t.openMatch : t.openPattern};
                }
                if (t.saveFilter) {
                    if (save.size() < std::size_t(t.saveIndex))
                        save.resize(std::size_t(t.saveIndex));
                    save[std::size_t(t.saveIndex - 1)] = {t.saveFilter, t.savePattern,
                                                          t.saveExtension};
                }
            }
        // All Files is written after the rows, so it holds position 9 whatever a row put there,
        // and the Open list always reaches at least 9 entries.
        if (open.size() < std::size_t(kAllFilesOpenIndex))
            open.resize(std::size_t(kAllFilesOpenIndex));
        open[std::size_t(kAllFilesOpenIndex - 1)] = {"All Files (*.*)", "*.*", ""};
    }
};

// Built on the first call and shared afterwards; C++ runs that construction once, even with
// concurrent first callers.
const Lists& TheLists() {
    static const Lists lists;
    return lists;
}

} // namespace

// The rows in table order, the order in which RunProbes tries them.
std::span<const FormatRow> Formats() { return kFormats; }

// Linear search over every type of every row. Code 0 (FT_NONE) never matches, so it and unknown
// codes give nullptr. The whole row is returned, so FT_GIF89A gives the GIF row.
const FormatRow* FormatForCode(int code) {
    for (const FormatRow& row : kFormats)
        for (const FormatType& t : row.types)
            if (code != 0 && t.code == code)
                return &row;
    return nullptr;
}

// The same search, returning the type entry itself, whose labels and positions belong to that code
// alone.
const FormatType* FormatTypeForCode(int code) {
    for (const FormatRow& row : kFormats)
        for (const FormatType& t : row.types)
            if (code != 0 && t.code == code)
                return &t;
    return nullptr;
}

// Spans into the function-local static, valid for the rest of the run.
std::span<const FileFilter> OpenFilters() { return TheLists().open; }
std::span<const FileFilter> SaveFilters() { return TheLists().save; }

// Unknown codes fall back to position 1, JPEG's. FT_GIF89A gives 4, the Open entry it shares with
// GIF87a.
int OpenIndexForCode(int code) {
    const FormatType* t = FormatTypeForCode(code);
    return t ? t->openIndex : 1;
}

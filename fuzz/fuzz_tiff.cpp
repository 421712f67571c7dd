// The TIFF probe, reader and preview reader on arbitrary bytes. Pictures
// above 16 million pixels are left out: a few bytes of fax or modern coding
// may rightly describe them, and filling them only measures memory.
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"

#include <tiffio.h>

namespace {

int Quiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

bool TooLarge(const char* path) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFF* tif = TIFFOpenExt(path, "rm", options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return false;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(tif);
    return std::uint64_t(w) * h > (1u << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Quiet();
    fuzz::OptionsFromLastByte(data, size);
    const char* path = fuzz::WriteInput(data, size);
    if (!path || TooLarge(path))
        return 0;
    DIBImage& image = CurrentImage();
    image.Clear();
    image.fileName = path;
    ProbeTiff(image);
    image.SetFileType(9);
    image.SetIoState(1);
    ReadTiff(image);
    image.SetIoState(0);
    image.Clear();
    DIBImage preview;
    preview.fileName = path;
    ReadTiffPreview(preview, 64, 64);
    return 0;
}

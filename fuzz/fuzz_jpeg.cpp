// The JPEG reader, its preview reader, the header probe and (for pictures
// that load) the writer, on arbitrary bytes.
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"

namespace {

// Frames larger than this are skipped: they only make runs slow. Every
// frame header in the input counts, as the library may meet any of them.
constexpr std::uint64_t kMaxPixels = 1u << 18;

bool SmallFrames(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 8 < size; ++i) {
        if (data[i] != 0xFF)
            continue;
        unsigned m = data[i + 1];
        if (m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC)
            continue;
        std::uint64_t h = std::uint64_t(data[i + 5]) << 8 | data[i + 6];
        std::uint64_t w = std::uint64_t(data[i + 7]) << 8 | data[i + 8];
        if (w * h > kMaxPixels)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!SmallFrames(data, size))
        return 0;
    fuzz::Quiet();
    fuzz::OptionsFromLastByte(data, size);
    unsigned b = size > 1 ? data[size - 2] : 0;
    static const int denoms[4] = {1, 2, 4, 8};
    SetOption(Opt::JpegDecompressionSetup, 0);
    SetOption(Opt::JpegDenomNormal, denoms[b & 3]);
    SetOption(Opt::JpegDCTTypeNormal, (b >> 2) % 3);
    SetOption(Opt::JpegFastUpNormal, (b >> 4) & 1);
    SetOption(Opt::LoadJpegGSNormal, (b >> 5) & 1);
    SetOption(Opt::JpegOption1PassNormal, (b >> 6) & 1);
    SetOption(Opt::JpegOptionFastQuantNormal, (b >> 7) & 1);
    SetOption(Opt::ImagePreviewGray, b & 1);
    SetOption(Opt::ResizeOnLoad, 101);
    // Warnings are answered by the input too: go on, or stop at the first.
    const bool stopAtWarning = size > 2 && (data[size - 3] & 1);
    platform::Console().unscriptedAnswer = [stopAtWarning](const std::string&, unsigned) {
        return stopAtWarning ? int(platform::AnswerYes) : int(platform::AnswerNo);
    };

    const char* path = fuzz::WriteInput(data, size);
    if (!path)
        return 0;
    DIBImage& image = CurrentImage();
    image.Clear();
    image.fileName = path;
    image.SetIoState(1);
    image.SetFileType(FT_JPEG);
    int loaded = ReadJpeg(image);
    image.SetIoState(0);
    image.CloseFile();
    if (loaded && image.Width() <= 256 && image.Height() <= 256) {
        static std::string out = std::string(path) + ".jpg";
        image.SetFileType(FT_JPEG);
        SaveImageFile(image, out.c_str());
    }
    image.Clear();

    fuzz::ReadPreview(path, ReadJpegPreview, 64, 48);
    DIBImage probe;
    probe.fileName = path;
    ProbeJpegHeader(probe);
    return 0;
}

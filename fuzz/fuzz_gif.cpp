// The GIF probe, reader and preview reader on arbitrary bytes, and the
// writer on whatever picture the reader made of them.
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"
#include "retouch/quantize.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool once = QuantizerInit();
    (void)once;
    fuzz::Quiet();
    fuzz::OptionsFromLastByte(data, size);
    // Warnings get OK or Cancel by the second last byte, so both ways run.
    unsigned b = size > 1 ? data[size - 2] : 0;
    for (int i = 0; i < 8; ++i)
        platform::Console().answers.push_back((b >> i) & 1 ? platform::AnswerOk
                                                           : platform::AnswerCancel);
    const char* path = fuzz::WriteInput(data, size);
    if (!path)
        return 0;

    DIBImage& image = CurrentImage();
    image.Clear();
    image.fileName = path;
    // The probe learns the size the reader would allocate: big pictures
    // only make the runs slow.
    if (ProbeGif(image) && std::int64_t(image.probedWidth) * image.probedHeight > (1 << 20))
        return 0;
    image.SetFileType(FT_GIF89A);
    image.SetIoState(1);
    int ok = ReadGif(image);
    image.SetIoState(0);
    image.CloseFile();
    platform::Console().answers.clear();

    // Small pictures go back through the writer (kept small so the runs
    // stay fast).
    if (ok && image.Width() * image.Height() <= 4096) {
        static std::string out = std::string(path) + ".out.gif";
        SetOption(Opt::SaveGifInterlaced, (b >> 3) & 1);
        SaveImageFile(image, out.c_str());
    }
    image.Clear();

    fuzz::ReadPreview(path, ReadGifPreview, 64, 64);
    return 0;
}

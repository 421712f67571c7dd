// Shared by the harnesses: the input goes to a temporary file (the readers
// read files), boxes are silent, and the last input byte picks options.
#pragma once

#include "services/app_state.h"
#include "formats/filetypes.h"
#include "platform/console.h"
#include "settings/settings.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace fuzz {

// The path of a file holding `data` (one per process, rewritten each run).
inline const char* WriteInput(const std::uint8_t* data, std::size_t size) {
    static std::string path = "/tmp/ornim-fuzz-" + std::to_string(::getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return nullptr;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path.c_str();
}

inline void Quiet() {
    auto& c = platform::Console();
    c.quiet = true;
    c.boxes.clear();
}

// Options that change a reader's path, taken from the last byte.
inline void OptionsFromLastByte(const std::uint8_t* data, std::size_t size) {
    unsigned b = size ? data[size - 1] : 0;
    SetOption(Opt::NeedQuantizeRead, b & 1);
    SetOption(Opt::UseSysPalette, (b >> 1) & 1);
    SetOption(Opt::UseDithering, (b >> 2) & 1);
    SetOption(Opt::NColorsCreatePal, (b & 8) ? 16 : 256);
}

// The colour of every pixel (blue, green, red), through the table for
// palette pictures: what a round trip must keep.
inline std::string Colours(DIBImage& image) {
    std::string out;
    if (!image.Lock())
        return out;
    const RgbQuad* table = image.ColorTablePtr();
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* row = image.RowPtr(y);
        for (int x = 0; x < image.Width(); ++x) {
            const std::uint8_t* c = row + 3 * x;
            if (!image.IsTrueColor())
                c = &table[row[x]].blue;
            out.append(reinterpret_cast<const char*>(c), 3);
        }
    }
    image.Unlock();
    return out;
}

// Saves `image` as `fileType` and loads it again; aborts (a finding) when
// the save fails or the colours change.
inline void CheckRoundTrip(DIBImage& image, int fileType, const char* extension) {
    static const std::string base = "/tmp/ornim-fuzz-out-" + std::to_string(::getpid());
    const std::string out = base + extension;
    std::string before = Colours(image);
    image.SetFileType(fileType);
    if (!SaveImageFile(image, out.c_str()))
        std::abort();
    SetOption(Opt::NeedQuantizeRead, 0);
    DIBImage again;
    if (!LoadImageFile(again, out.c_str()) || Colours(again) != before)
        std::abort();
}

// A preview reader on the input file, into a picture of its own.
inline void ReadPreview(const char* path, int (*preview)(DIBImage&, std::FILE*, int, int),
                        int maxWidth, int maxHeight) {
    DIBImage small;
    small.fileName = path;
    if (std::FILE* f = std::fopen(path, "rb")) {
        preview(small, f, maxWidth, maxHeight);
        std::fclose(f);
    }
}

// One format's readers on the input file: the probe, the reader (the
// picture and its result go to `loaded` before the picture is cleared) and
// the preview reader.
template <class Loaded>
void ReadAll(const char* path, int fileType, int (*probe)(DIBImage&), int (*read)(DIBImage&),
             int (*preview)(DIBImage&, std::FILE*, int, int), Loaded loaded) {
    DIBImage& image = CurrentImage();
    image.Clear();
    image.fileName = path;
    probe(image);
    image.SetFileType(fileType);
    image.SetIoState(1);
    const int ok = read(image);
    image.SetIoState(0);
    loaded(image, ok);
    image.Clear();
    ReadPreview(path, preview, 64, 64);
}

} // namespace fuzz

// What the format tests share: the reading options at their defaults, a
// temporary directory for fixture files, the recorded message boxes, the
// load into the current image, the messages a reader shows for a path, and
// the colours of a picture.
#pragma once

#include "formats/filetypes.h"
#include "picture_util.h"
#include "services/app_state.h"
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testutil {

// Red, green and blue of every pixel, the top row first.
using Pixels = std::vector<std::uint8_t>;

// Indexes past the colour count show black.
inline Pixels RgbOf(DIBImage& image) {
    Pixels out;
    RgbQuad table[256] = {};
    if (!image.IsTrueColor())
        image.CopyColorTableTo(table);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            ColorValue c;
            if (image.IsTrueColor()) {
                c = image.GetPixelColor(x, y);
            } else {
                RgbQuad e = table[image.GetPixelIndex(x, y)];
                c = MakeColor(e.red, e.green, e.blue);
            }
            out.push_back(std::uint8_t(RedOf(c)));
            out.push_back(std::uint8_t(GreenOf(c)));
            out.push_back(std::uint8_t(BlueOf(c)));
        }
    return out;
}

// Whether a program is on the PATH (or at the absolute path given).
inline bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// A reader's message with the path put in ("Short file: %s").
inline std::string MessageFor(const char* format, const std::string& path) {
    char text[512];
    std::snprintf(text, sizeof text, format, path.c_str());
    return text;
}

class FormatTest : public ::testing::Test {
protected:
    // No quantizing, no system palette, no dithering, no resize on load,
    // and an empty current image.
    void SetUp() override {
        SetOption(Opt::NeedQuantizeRead, 0);
        SetOption(Opt::UseSysPalette, 0);
        SetOption(Opt::UseDithering, 0);
        SetOption(Opt::ResizeOnLoad, 101);
        CurrentImage().Clear();
    }
    // Writes a fixture file into the temporary directory; its path.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::string path = dir.File(name);
        WriteFile(path, bytes);
        return path;
    }
    // Loads the file into the current image; the picture it shows (empty
    // when the load failed).
    Picture Load(const std::string& path) {
        DIBImage& image = CurrentImage();
        if (!LoadImageFile(image, path.c_str()))
            return {};
        return ColoursOf(image);
    }
    TempDir dir;
    Boxes boxes;
};

} // namespace testutil

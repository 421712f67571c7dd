// Pictures as plain colours, for comparing what a reader built with what
// another program decoded, and netpbm files to hand to those programs.
#pragma once

#include "image/dib_image.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

// Plain ints rather than bytes, so a colour read from bytes and one written by hand compare equal.
// Equality is memberwise, and both std::find in MakeDib and SamePicture rely on it.
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Lets gtest print colours in failure messages, e.g. "(255,0,0)".
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// A picture as colours, row 0 at the top.
struct Picture {
    int width = 0, height = 0;
    // Row-major, width * height entries, all black until set.
    std::vector<Rgb> pixels;
    Picture() = default;
    // Both sides are cast before multiplying, so the count is computed in std::size_t rather than
    // int.
    Picture(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h)) {}
    // Index is y * width + x; there is no bounds check, so callers keep 0 <= x < width and 0 <= y
    // < height.
    Rgb& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    const Rgb& at(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    bool operator==(const Picture&) const = default;
};

// The colours an image shows, through its table for palette images.
inline Picture ColoursOf(DIBImage& image) {
    // The size is taken before Lock. A failed lock returns a 0x0 picture, which differs from any
    // non-empty expected picture.
    Picture p(image.Width(), image.Height());
    if (!image.Lock())
        return {};
    // The table is only dereferenced in the palette branch below.
    const RgbQuad* table = image.ColorTablePtr();
    for (int y = 0; y < p.height; ++y) {
        // True-colour rows hold three bytes per pixel in blue, green, red order, so red sits at
        // 3x+2. Palette rows hold one index byte per pixel.
        const std::uint8_t* row = image.RowPtr(y);
        for (int x = 0; x < p.width; ++x) {
            if (image.IsTrueColor()) {
                p.at(x, y) = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
            } else {
                const RgbQuad& e = table[row[x]];
                p.at(x, y) = {e.red, e.green, e.blue};
            }
        }
    }
    // Pairs with the successful Lock above.
    image.Unlock();
    return p;
}

// Where two pictures first differ, for readable failures.
inline ::testing::AssertionResult SamePicture(const Picture& want, const Picture& got) {
    // Sizes are compared first, so the pixel loop never reads past either picture.
    if (want.width != got.width || want.height != got.height)
        return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height
                                             << ", want " << want.width << "x" << want.height;
    // Rows outer, columns inner, so the reported difference is the first in row 0, then row 1, and
    // so on.
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            if (!(want.at(x, y) == got.at(x, y)))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is "
                                                     << got.at(x, y) << ", want " << want.at(x, y);
    return ::testing::AssertionSuccess();
}

// Netpbm files (P5 gray, P6 colour) with a maximum of 255.
inline void WritePnm(const std::string& path, const Picture& p, bool gray = false) {
    // For a 3x2 colour picture the header is "P6\n3 2\n255\n".
    std::string head = std::string(gray ? "P5" : "P6") + "\n" + std::to_string(p.width) + " " +
                       std::to_string(p.height) + "\n255\n";
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    for (const Rgb& c : p.pixels) {
        // Gray files take only the red channel, one byte per pixel. Channel values are cast to a
        // byte, so anything above 255 wraps.
        bytes.push_back(std::uint8_t(c.r));
        if (!gray) {
            bytes.push_back(std::uint8_t(c.g));
            bytes.push_back(std::uint8_t(c.b));
        }
    }
    WriteFile(path, bytes);
}

// A raw P6 file with maximum 255, or an empty picture.
inline Picture ReadPpm(const std::string& path) {
    auto bytes = ReadFile(path);
    std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // A P3 text file, a 16-bit maximum or a non-positive size all give an empty picture.
    if (magic != "P6" || max != 255 || w <= 0 || h <= 0)
        return {};
    // One whitespace byte follows the maximum, so pixels start one past the stream position. For
    // "P6\n2 1\n255\n", tellg is 10 (the last newline) and the data starts at 11.
    std::size_t at = std::size_t(in.tellg()) + 1;
    // A file shorter than header plus w * h * 3 bytes gives an empty picture instead of a partial
    // one.
    if (bytes.size() < at + std::size_t(w) * h * 3)
        return {};
    Picture p(w, h);
    for (auto& c : p.pixels) {
        c = {bytes[at], bytes[at + 1], bytes[at + 2]};
        at += 3;
    }
    return p;
}

// Returns whatever std::system returns, not a decoded exit code.
inline int Shell(const std::string& command) { return std::system(command.c_str()); }

// Builds an image of the picture: true colour, or palette (the picture's
// colours in order of appearance, at most 256) when asked.
inline ::testing::AssertionResult MakeDib(DIBImage& image, const Picture& p, bool palette) {
    // Stays empty for true colour, so Create gets a colour count of 0.
    std::vector<Rgb> table;
    if (palette) {
        // Keeps colours in order of first appearance: black, red, black, red gives the table
        // {black, red}.
        for (const Rgb& c : p.pixels)
            if (std::find(table.begin(), table.end(), c) == table.end())
                table.push_back(c);
        // Checked after collecting every distinct colour, before any image is created.
        if (table.size() > 256)
            return ::testing::AssertionFailure() << table.size() << " colours";
    }
    // RgbQuad is ordered blue, green, red, reserved. Entries past the table's size stay zero.
    RgbQuad quads[256] = {};
    for (std::size_t i = 0; i < table.size(); ++i)
        quads[i] = {std::uint8_t(table[i].b), std::uint8_t(table[i].g), std::uint8_t(table[i].r), 0};
    // The third argument asks for true colour. The table pointer and count are only meaningful for
    // palette images.
    if (!image.Create(p.width, p.height, !palette, palette ? quads : nullptr, int(table.size()), 0) ||
        !image.Lock())
        return ::testing::AssertionFailure() << "no picture";
    for (int y = 0; y < p.height; ++y) {
        std::uint8_t* row = image.RowPtr(y);
        for (int x = 0; x < p.width; ++x) {
            Rgb c = p.at(x, y);
            if (palette) {
                // The same search as above, so each pixel gets the position of its colour's first
                // appearance, which is always below 256.
                row[x] = std::uint8_t(std::find(table.begin(), table.end(), c) - table.begin());
            } else {
                // Blue, green, red order, matching what ColoursOf reads back.
                row[3 * x] = std::uint8_t(c.b);
                row[3 * x + 1] = std::uint8_t(c.g);
                row[3 * x + 2] = std::uint8_t(c.r);
            }
        }
    }
    // Pairs with the Lock in the condition above.
    image.Unlock();
    return ::testing::AssertionSuccess();
}

} // namespace testutil

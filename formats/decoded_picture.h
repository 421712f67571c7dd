// What the readers of the library-decoded formats (WebP, HEIF/AVIF, JPEG XL)
// share: the whole file in memory, the check of a claimed size against the
// data, the rows the libraries hand back turned into the picture's blue,
// green, red rows (alpha over the background colour, deep samples rounded
// to 8 bits), the end of a read (quantizing, messages) and the preview's
// reduced size.
#pragma once

#include "formats/codec_io.h"
#include "image/dib_image.h"
#include "retouch/color_depth.h"
#include "services/msgbox.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace decoded {

enum class Fault { None, Cancel, Short, Corrupt, TooLarge, NoMemory, Unsupported };

// The whole of an open file from its position, or false when it cannot be
// read (or would not fit in memory).
inline bool ReadRest(std::FILE* file, std::vector<std::uint8_t>& data) {
    const std::uint64_t left = codec::BytesLeft(file);
    if (left > (std::uint64_t(1) << 32))
        return false;
    try {
        data.resize(std::size_t(left));
    } catch (...) {
        return false;
    }
    return left == 0 || std::fread(data.data(), 1, data.size(), file) == data.size();
}

// Pictures up to this many pixels are decoded whatever the size of their
// data; larger ones must bring at least one byte of data for every
// kPixelsPerByte pixels. A flat picture packs into a few bytes in these
// formats, but never a photograph this large: this keeps a header that
// claims a huge picture from allocating it.
constexpr std::uint64_t kFreePixels = std::uint64_t(40) << 20;
constexpr std::uint64_t kPixelsPerByte = 4096;

inline bool ClaimFitsData(std::uint64_t width, std::uint64_t height, std::uint64_t dataBytes) {
    if (width == 0 || height == 0 || width > 0x7FFFFFFF / 4 || height > 0x7FFFFFFF / 4)
        return false;
    const std::uint64_t pixels = width * height;
    return pixels <= kFreePixels || pixels / kPixelsPerByte <= dataBytes;
}

// The composite of one 8-bit sample over the background, alpha 0..255.
inline std::uint8_t Over8(unsigned c, unsigned a, unsigned bg) {
    return std::uint8_t((c * a + bg * (255 - a) + 127) / 255);
}

// One row of 8-bit red, green, blue (alpha when `alpha`) samples into a
// row of blue, green, red.
inline void PutRow8(const std::uint8_t* in, std::uint8_t* out, int width, bool alpha,
                    ColorValue background) {
    if (!alpha) {
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return;
    }
    const unsigned br = unsigned(RedOf(background)), bgn = unsigned(GreenOf(background)),
                   bb = unsigned(BlueOf(background));
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned a = in[3];
        if (a == 255) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        } else {
            out[0] = Over8(in[2], a, bb);
            out[1] = Over8(in[1], a, bgn);
            out[2] = Over8(in[0], a, br);
        }
    }
}

// The same from 16-bit little-endian samples holding `bits` bits
// (9..16): each sample is scaled to 8 bits with one rounding, after the
// composite.
inline void PutRow16(const std::uint8_t* in, std::uint8_t* out, int width, bool alpha, int bits,
                     ColorValue background) {
    const std::uint64_t max = (std::uint64_t(1) << bits) - 1;
    const std::uint64_t bgs[3] = {std::uint64_t(RedOf(background)),
                                  std::uint64_t(GreenOf(background)),
                                  std::uint64_t(BlueOf(background))};
    const int step = alpha ? 4 : 3;
    for (int x = 0; x < width; ++x, in += 2 * step, out += 3) {
        std::uint64_t s[4];
        for (int k = 0; k < step; ++k)
            s[k] = std::min<std::uint64_t>(unsigned(in[2 * k]) | unsigned(in[2 * k + 1]) << 8, max);
        for (int k = 0; k < 3; ++k) {
            std::uint64_t v;
            if (!alpha) {
                v = (s[k] * 255 + max / 2) / max;
            } else {
                // c/max * a/max + bg/255 * (max - a)/max, times 255, rounded once.
                const std::uint64_t den = max * max;
                v = (s[k] * s[3] * 255 + bgs[k] * max * (max - s[3]) + den / 2) / den;
            }
            out[2 - k] = std::uint8_t(std::min<std::uint64_t>(v, 255));
        }
    }
}

// The size within maxWidth x maxHeight with the picture's aspect ratio
// (the picture's own size when it already fits).
inline void FitWithin(int width, int height, int maxWidth, int maxHeight, int& w, int& h) {
    w = width;
    h = height;
    if (maxWidth <= 0 || maxHeight <= 0 || (width <= maxWidth && height <= maxHeight))
        return;
    if (std::uint64_t(width) * std::uint64_t(maxHeight) > std::uint64_t(height) * std::uint64_t(maxWidth)) {
        w = maxWidth;
        h = std::max(1, int(std::uint64_t(height) * std::uint64_t(maxWidth) / std::uint64_t(width)));
    } else {
        h = maxHeight;
        w = std::max(1, int(std::uint64_t(width) * std::uint64_t(maxHeight) / std::uint64_t(height)));
    }
}

// The message of a failed read: `format` names the format ("WebP").
inline void Report(Fault fault, const char* format, const char* path, const std::string& detail) {
    switch (fault) {
    case Fault::None:
    case Fault::Cancel:
        break;
    case Fault::Short:
        WarnBox("Short file: %s", path);
        break;
    case Fault::Corrupt:
        if (detail.empty())
            WarnBox("Corrupt %s file:\n\n%s", format, path);
        else
            WarnBox("Corrupt %s file:\n\n%s\n\n(%s)", format, path, detail.c_str());
        break;
    case Fault::TooLarge:
        WarnBox("Corrupt %s file:\n\n%s\n\n(the picture it claims is larger than its data can hold)",
                format, path);
        break;
    case Fault::Unsupported:
        WarnBox("%s file not supported:\n\n%s\n\n(%s)", format, path, detail.c_str());
        break;
    case Fault::NoMemory:
        ReportNoMemory();
        break;
    }
}

// After a complete read: the quantizing options. False when the picture
// cannot be kept (no memory, cancelled).
inline bool FinishRead(DIBImage& image, bool silent) {
    switch (QuantizeAfterRead(image, !silent)) {
    case kQuantizeFailed:
        if (!silent)
            WarnBox("Not enough memory for quantization step");
        return false;
    case kQuantizeCancelled:
        return false;
    default:
        return true;
    }
}

// The end of a read of the whole file that decoding left with `fault`:
// 1 when the picture is ready, else 0 after the fault's message (`format`
// and `detail` as for Report).
inline int FinishFileRead(DIBImage& image, Fault fault, const char* format,
                          const std::string& detail) {
    if (fault == Fault::None)
        return FinishRead(image, false) ? 1 : 0;
    Report(fault, format, image.fileName ? image.fileName : "", detail);
    return 0;
}

// The end of a preview that decoding left with `fault`: 0 with the picture
// shrunk into maxWidth x maxHeight, else 2 with the picture cleared.
inline int FinishPreview(DIBImage& image, Fault fault, int maxWidth, int maxHeight) {
    if (fault != Fault::None || !FinishRead(image, true)) {
        image.Clear();
        return 2;
    }
    image.ShrinkToFit(maxWidth, maxHeight);
    return 0;
}

} // namespace decoded

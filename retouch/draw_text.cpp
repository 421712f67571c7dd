#include "retouch/draw_text.h"

#include <cmath>
#include <new>
#include <vector>

namespace {

// a * b / c rounded half away from zero, in 64 bits.
int MulDivRound(int a, int b, int c) {
    if (c == 0)
        return -1;
    const long long p = 1LL * a * b;
    const long long q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
    return int((p < 0) != (c < 0) ? -q : q);
}

platform::TextAlign AlignOf(int alignment) {
    return alignment == 1   ? platform::TextAlign::Left
           : alignment == 2 ? platform::TextAlign::Right
                            : platform::TextAlign::Center;
}

} // namespace

std::optional<platform::FontDescription> CreateTextFont(const TextSettings& settings) {
    platform::TextRenderer* text = platform::Text();
    if (!text)
        return std::nullopt;
    platform::FontDescription font;
    font.face = settings.faceName;
    font.height = -MulDivRound(settings.points, text->LogicalDpiY(), 72);
    font.weight = settings.bold ? 700 : 400;
    font.italic = settings.italic != 0;
    font.underline = settings.underline != 0;
    font.strikeout = settings.strikeout != 0;
    return font;
}

int DrawTextIntoImage(DIBImage& image, const TextSettings& settings, const Rect* rect) {
    DibLock lock(image);
    if (!lock)
        return kDrawTextFailed;
    int x0 = 0, y0 = 0, w = image.Width(), h = image.Height();
    if (rect) {
        x0 = rect->left;
        y0 = rect->top;
        w = rect->right - rect->left + 1;
        h = rect->bottom - rect->top + 1;
    }
    if (w <= 0 || h <= 0)
        return kDrawTextFailed;
    const bool vertical = settings.direction == 1 || settings.direction == 2;
    const int mw = vertical ? h : w;
    const int mh = vertical ? w : h;

    platform::TextRenderer* text = platform::Text();
    if (!text)
        return kDrawTextNoRenderer;
    std::vector<std::uint8_t> mask;
    try {
        mask.resize(std::size_t(mw) * std::size_t(mh));
    } catch (const std::bad_alloc&) {
        return kDrawTextFailed;
    }
    std::optional<platform::FontDescription> font = CreateTextFont(settings);
    if (!font)
        return kDrawTextFailed;
    if (!text->DrawTextMask(*font, settings.text, AlignOf(settings.alignment),
                            platform::TextMask{mw, mh, mask.data()}))
        return kDrawTextFailed;

    int sx = 0, sy = 0;
    if (settings.direction == 1)
        sx = mw - 1;
    else if (settings.direction == 2)
        sy = mh - 1;
    return BlendTextMask(image, mask.data(), mw, mh, x0, y0, sx, sy, settings) ? kDrawTextDone
                                                                               : kDrawTextFailed;
}

bool BlendTextMask(DIBImage& image, const std::uint8_t* mask, int mw, int mh, int x0, int y0,
                   int sx, int sy, const TextSettings& settings) {
    DibLock lock(image);
    if (!lock || !mask || mw <= 0 || mh <= 0)
        return false;
    const int direction = settings.direction == 1 || settings.direction == 2 ? settings.direction : 0;
    const int columns = direction == 0 ? mw : mh;
    const int rows = direction == 0 ? mh : mw;
    const bool trueColor = image.IsTrueColor();
    const int count = image.GetNumColors();
    int foreIndex = settings.foreIndex, backIndex = settings.backIndex;
    if (!trueColor) {
        if (foreIndex < 0 || foreIndex >= count)
            foreIndex = 0;
        if (backIndex < 0 || backIndex >= count)
            backIndex = count - 1;
    }
    const std::uint8_t fore[3] = {std::uint8_t(RefBlue(settings.foreColor)),
                                  std::uint8_t(RefGreen(settings.foreColor)),
                                  std::uint8_t(RefRed(settings.foreColor))};
    const std::uint8_t back[3] = {std::uint8_t(RefBlue(settings.backColor)),
                                  std::uint8_t(RefGreen(settings.backColor)),
                                  std::uint8_t(RefRed(settings.backColor))};
    const int width = image.Width(), height = image.Height();
    for (int j = 0; j < rows; ++j) {
        const int y = y0 + j;
        if (y < 0 || y >= height)
            continue;
        std::uint8_t* row = image.RowPtr(y);
        for (int i = 0; i < columns; ++i) {
            const int x = x0 + i;
            if (x < 0 || x >= width)
                continue;
            // The mask point for picture pixel (x0 + i, y0 + j).
            int mx = sx + i, my = sy + j;
            if (direction == 1) {
                mx = sx - j;
                my = sy + i;
            } else if (direction == 2) {
                mx = sx + j;
                my = sy - i;
            }
            if (mx < 0 || mx >= mw || my < 0 || my >= mh)
                continue;
            const bool on = mask[std::size_t(my) * std::size_t(mw) + std::size_t(mx)] != 0;
            if (!on && !settings.opaque)
                continue;
            if (trueColor) {
                const std::uint8_t* c = on ? fore : back;
                std::uint8_t* p = row + 3 * std::size_t(x);
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
            } else {
                row[x] = std::uint8_t(on ? foreIndex : backIndex);
            }
        }
    }
    return true;
}

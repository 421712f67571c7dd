/*
 * Turns text settings into a platform font, picks an installed family for a face name, and draws
 * text into a picture in two stages. DrawTextIntoImage sizes a byte mask from the target
 * rectangle, swapping width and height for vertical text, and has the platform render the text
 * into it. It then hands the mask to BlendTextMask, together with the mask point under the
 * target's top-left pixel. BlendTextMask clips the rectangle to the picture and paints each pixel
 * from its mask byte: it copies or blends colours in true-colour pictures and writes an index in
 * palette pictures. BlendTextMask takes its own lock while DrawTextIntoImage still holds one.
 */
#include "retouch/draw_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// a * b / c rounded half away from zero, in 64 bits.
int MulDivRound(int a, int b, int c) {
    // A zero divisor gives -1 instead of dividing.
    if (c == 0)
        return -1;
    const long long p = 1LL * a * b;
    // Rounds on magnitudes, and the next line restores the sign. For 10 points at 96 dpi, p = 960
    // and q = (960 + 36) / 72 = 13, which is 13.33 rounded.
    const long long q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
    // The result is negative exactly when one of p and c is negative.
    return int((p < 0) != (c < 0) ? -q : q);
}

// Alignment 1 is left and 2 is right; any other value, 0 included, centres.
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
    // Points become pixels: 12 points at 96 dpi is 1152 / 72 = 16, stored as -16.
    font.height = -MulDivRound(settings.points, text->LogicalDpiY(), 72);
    font.weight = settings.bold ? 700 : 400;
    font.italic = settings.italic != 0;
    font.underline = settings.underline != 0;
    font.strikeout = settings.strikeout != 0;
    return font;
}

namespace {

// Only ASCII A to Z are lowered; every other byte passes unchanged.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

} // namespace

std::string NearestFontFamily(const std::string& face, bool* installed) {
    // Cleared first, so every early return reports the face as not installed.
    if (installed)
        *installed = false;
    platform::TextRenderer* text = platform::Text();
    if (!text)
        return {};
    const std::vector<std::string> families = text->FontFamilies();
    if (families.empty())
        return {};
    // Comparisons use the lowered family part of the face.
    const std::string want = Lower(platform::FontFamilyName(face));
    // "System" names the desktop's own font, whatever its family.
    if (want == "system") {
        // For "System", the family the engine matches for the face is looked up in the list; if it
        // is not listed, the ordinary search below runs.
        const std::string own = Lower(text->MatchedFamily(face));
        for (const std::string& f : families)
            if (Lower(f) == own) {
                if (installed)
                    *installed = true;
                return f;
            }
    }
    for (const std::string& f : families)
        if (Lower(f) == want) {
            if (installed)
                *installed = true;
            return f;
        }
    // An empty name would prefix-match the first family, so the prefix search is skipped for it.
    // From here on `installed` stays false.
    if (!want.empty())
        for (const std::string& f : families)
            if (Lower(f).compare(0, want.size(), want) == 0)
                return f;
    const std::string matched = Lower(text->MatchedFamily(face));
    for (const std::string& f : families)
        if (Lower(f) == matched)
            return f;
    // Last resort: the first family the platform lists.
    return families.front();
}

int DrawTextIntoImage(DIBImage& image, const TextSettings& settings, const Rect* rect,
                      bool smooth) {
    DibLock lock(image);
    if (!lock)
        return kDrawTextFailed;
    // Without a rectangle the whole picture is the target.
    int x0 = 0, y0 = 0, w = image.Width(), h = image.Height();
    if (rect) {
        x0 = rect->left;
        y0 = rect->top;
        // The rectangle is inclusive: left 10 and right 19 give a width of 10.
        w = rect->right - rect->left + 1;
        h = rect->bottom - rect->top + 1;
    }
    // An empty or inverted rectangle fails before anything is allocated.
    if (w <= 0 || h <= 0)
        return kDrawTextFailed;
    const bool vertical = settings.direction == 1 || settings.direction == 2;
    // Vertical text is rendered unrotated into a transposed mask. A target 100 wide and 40 tall
    // gives a 40 x 100 mask for directions 1 and 2.
    const int mw = vertical ? h : w;
    const int mh = vertical ? w : h;

    platform::TextRenderer* text = platform::Text();
    if (!text)
        return kDrawTextNoRenderer;
    // Not cleared here: drawing the mask clears it first.
    std::unique_ptr<std::uint8_t[]> mask(new (std::nothrow)
                                             std::uint8_t[std::size_t(mw) * std::size_t(mh)]);
    if (!mask)
        return kDrawTextFailed;
    std::optional<platform::FontDescription> font = CreateTextFont(settings);
    if (!font)
        return kDrawTextFailed;
    // The font asks for smoothing from the same flag BlendTextMask receives, so smoothing is only
    // requested when blending will use it.
    const bool blend = smooth && image.IsTrueColor();
    font->smooth = blend;
    if (!text->DrawTextMask(*font, settings.text, AlignOf(settings.alignment),
                            platform::TextMask{mw, mh, mask.get()}))
        return kDrawTextFailed;

    // (sx, sy) is the mask point under the target's top-left pixel. Reading up starts at the
    // mask's last column, and reading down starts at its last row.
    int sx = 0, sy = 0;
    if (settings.direction == 1)
        sx = mw - 1;
    else if (settings.direction == 2)
        sy = mh - 1;
    return BlendTextMask(image, mask.get(), mw, mh, x0, y0, sx, sy, settings, blend)
               ? kDrawTextDone
               : kDrawTextFailed;
}

namespace {

// Whether the n bytes at p are all zero, eight at a time.
bool Blank(const std::uint8_t* p, std::size_t n) {
    // Tests 32 bytes per pass through four words; memcpy avoids any alignment demand on p. The
    // remaining bytes are tested one by one.
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + i, 32);
        if ((w[0] | w[1] | w[2] | w[3]) != 0)
            return false;
    }
    for (; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

// (f * a + b * (255 - a)) / 255, rounded.
inline std::uint8_t Mix(int f, int b, int a) {
    // Adding v >> 8 and then shifting by 8 divides by 255 with rounding. For f = 255, b = 0 and a
    // = 128: v = 32767, then (32767 + 127) >> 8 = 128, which matches 255 x 128 / 255.
    const int v = f * a + b * (255 - a) + 127;
    return std::uint8_t((v + (v >> 8)) >> 8);
}

} // namespace

bool BlendTextMask(DIBImage& image, const std::uint8_t* mask, int mw, int mh, int x0, int y0,
                   int sx, int sy, const TextSettings& settings, bool blend) {
    DibLock lock(image);
    if (!lock || !mask || mw <= 0 || mh <= 0)
        return false;
    // Any direction other than 1 or 2 is treated as horizontal.
    const int direction = settings.direction == 1 || settings.direction == 2 ? settings.direction : 0;
    const int columns = direction == 0 ? mw : mh;
    const int rows = direction == 0 ? mh : mw;
    const bool trueColor = image.IsTrueColor();
    const int count = image.GetNumColors();
    int foreIndex = settings.foreIndex, backIndex = settings.backIndex;
    if (!trueColor) {
        // Out-of-range palette indexes fall back to entry 0 for the foreground and the last entry
        // for the background.
        if (foreIndex < 0 || foreIndex >= count)
            foreIndex = 0;
        if (backIndex < 0 || backIndex >= count)
            backIndex = count - 1;
    }
    blend = blend && trueColor;
    const bool opaque = settings.opaque != 0;
    // Colours are stored blue first, the byte order the painting below writes into each 3-byte
    // pixel.
    const std::uint8_t fore[3] = {std::uint8_t(RefBlue(settings.foreColor)),
                                  std::uint8_t(RefGreen(settings.foreColor)),
                                  std::uint8_t(RefRed(settings.foreColor))};
    const std::uint8_t back[3] = {std::uint8_t(RefBlue(settings.backColor)),
                                  std::uint8_t(RefGreen(settings.backColor)),
                                  std::uint8_t(RefRed(settings.backColor))};
    const std::uint8_t fi = std::uint8_t(foreIndex), bi = std::uint8_t(backIndex);
    // One picture pixel from its mask byte.
    auto paint = [&](std::uint8_t* row, int x, std::uint8_t m) {
        // Transparent text leaves pixels without coverage untouched.
        if (m == 0 && !opaque)
            return;
        if (!trueColor) {
            // In a palette picture any non-zero coverage takes the foreground index, so partial
            // coverage is not blended.
            row[x] = m ? fi : bi;
            return;
        }
        std::uint8_t* p = row + 3 * std::size_t(x);
        // Only partial coverage is blended; 0 and 255 fall through to a plain copy. The three
        // channels under the text are read before writing because `under` may be p itself.
        if (blend && m != 0 && m != 255) {
            const std::uint8_t* under = opaque ? back : p;
            const std::uint8_t b0 = under[0], b1 = under[1], b2 = under[2];
            p[0] = Mix(fore[0], b0, m);
            p[1] = Mix(fore[1], b1, m);
            p[2] = Mix(fore[2], b2, m);
            return;
        }
        const std::uint8_t* c = m ? fore : back;
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
    };

    // The part of the target rectangle inside the picture.
    const int width = image.Width(), height = image.Height();
    // Clips columns to the picture. With x0 = -5, 20 columns and a width of 10, i runs from 5 to
    // 14.
    const int iFirst = std::max(0, -x0), iEnd = std::min(columns, width - x0);
    // A row of the background, copied over opaque rows without text.
    std::vector<std::uint8_t> backRow;
    // The background row is built only for opaque horizontal true-colour text. If memory for it
    // runs out, nothing is drawn and the call fails.
    if (opaque && trueColor && direction == 0 && iEnd > iFirst) {
        try {
            backRow.resize(3 * std::size_t(iEnd - iFirst));
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (std::size_t k = 0; k < backRow.size(); k += 3)
            backRow[k] = back[0], backRow[k + 1] = back[1], backRow[k + 2] = back[2];
    }
    const int jFirst = std::max(0, -y0), jEnd = std::min(rows, height - y0);
    for (int j = jFirst; j < jEnd; ++j) {
        std::uint8_t* row = image.RowPtr(y0 + j);
        if (direction == 0) {
            // Mask row sy + j, read from column sx + i, in step with the picture.
            const int my = sy + j;
            // Picture rows whose mask row falls outside the mask are skipped.
            if (my < 0 || my >= mh)
                continue;
            const std::uint8_t* m = mask + std::size_t(my) * std::size_t(mw);
            // The columns are also clipped so that sx + i stays inside the mask row.
            const int from = std::max(iFirst, -sx), to = std::min(iEnd, mw - sx);
            if (from >= to)
                continue;
            // A blank run is filled in one copy when opaque, or skipped when transparent, so no
            // pixel is painted one at a time.
            if (Blank(m + sx + from, std::size_t(to - from))) {
                // A row without text: transparent leaves it, opaque fills it.
                if (opaque && trueColor)
                    std::memcpy(row + 3 * std::size_t(x0 + from), backRow.data(),
                                3 * std::size_t(to - from));
                else if (opaque)
                    std::memset(row + x0 + from, bi, std::size_t(to - from));
                continue;
            }
            if (!opaque) {
                // Transparent text leaves blank runs alone: skip them fast.
                for (int i = from; i < to; ++i)
                    if (m[sx + i])
                        paint(row, x0 + i, m[sx + i]);
                continue;
            }
            for (int i = from; i < to; ++i)
                paint(row, x0 + i, m[sx + i]);
            continue;
        }
        // Vertical directions read the mask with transposed coordinates, so clipping is checked
        // per pixel.
        for (int i = iFirst; i < iEnd; ++i) {
            // direction 1 (reading up): mask column sx - j, row sy + i;
            // direction 2 (reading down): mask column sx + j, row sy - i.
            const int mx = direction == 1 ? sx - j : sx + j;
            const int my = direction == 1 ? sy + i : sy - i;
            if (mx < 0 || mx >= mw || my < 0 || my >= mh)
                continue;
            paint(row, x0 + i, mask[std::size_t(my) * std::size_t(mw) + std::size_t(mx)]);
        }
    }
    return true;
}

// Text drawn into a picture: the platform renders the text white on black
// into a mask, and the mask is painted into the picture pixel by pixel in
// the settings' colours, so the same routine serves true-colour and palette
// pictures (the Add Text command and the contact sheet's captions).
#pragma once

#include "image/dib_image.h"
#include "platform/text.h"
#include "settings/settings.h"

#include <cstdint>
#include <optional>
#include <string>

// The logical font of the settings: height -(points x the screen's vertical
// pixels per logical inch / 72, rounded), weight 700 when bold else 400,
// the italic, underline and strikeout flags and the face. None when the
// platform has no text output.
std::optional<platform::FontDescription> CreateTextFont(const TextSettings& settings);

// The installed family that stands for `face`: the family of that name
// (case aside, without a foundry), else the first whose name begins with
// it, else the one the font engine substitutes for it, else the first
// family; "" when the platform lists none. `installed` (when given) tells
// whether `face` itself is a family of the list.
std::string NearestFontFamily(const std::string& face, bool* installed = nullptr);

// Results of DrawTextIntoImage.
enum DrawTextResult : int {
    kDrawTextDone = 0,
    kDrawTextFailed = 1,
    kDrawTextNoRenderer = 2, // the platform has no text output
};

// Renders the settings' text into `rect` (inclusive; the whole picture when
// null), broken at word boundaries and aligned as the settings say, in
// their direction (0 horizontal, 1 reading upwards, 2 reading downwards).
// With `smooth`, a true-colour picture gets smoothed glyph edges: the
// foreground is blended over what lies beneath by the glyph's coverage
// (palette pictures are drawn with whole pixels either way).
int DrawTextIntoImage(DIBImage& image, const TextSettings& settings, const Rect* rect,
                      bool smooth = false);

// Paints a top-down mask of mw x mh bytes into the picture: the target
// rectangle starts at (x0, y0) and has mw columns and mh rows for direction
// 0, mh columns and mw rows for the vertical directions; (sx, sy) is the
// mask point of its top-left pixel. A non-zero mask byte is text and takes
// the foreground; the rest takes the background when opaque and stays
// otherwise. Palette pictures use the settings' indexes (a foreground index
// past the colour count becomes 0, a background one the last entry).
// Pixels outside the picture are skipped. With `blend`, a true-colour
// picture takes the mask byte as coverage (0..255): the foreground mixed
// with the background (opaque) or with the pixel there (transparent).
// False when the picture cannot be locked.
bool BlendTextMask(DIBImage& image, const std::uint8_t* mask, int mw, int mh, int x0, int y0,
                   int sx, int sy, const TextSettings& settings, bool blend = false);

// Text output of the desktop: fonts by description, their family names, the
// extent of a line, and text drawn into a mask. The window backend offers
// its own; a program without one (ornim-convert, the core's tests) gets the
// toolkit's renderer from the module "ornim-text.so" beside the executable,
// loaded the first time text is asked for. Nothing here includes a toolkit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A logical font as the program asks for it.
struct FontDescription {
    std::string face;
    // Pixels: negative for the characters' own height (without the room
    // the font keeps above them), positive for the whole cell.
    int height = -13;
    int weight = 400; // 700 bold
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    // Smoothed edges: the mask holds coverage from 0 to 255 instead of
    // whole pixels.
    bool smooth = false;
};

enum class TextAlign : int { Left, Center, Right };

// A mask of `width` x `height` bytes, rows from the top, `width` bytes apart.
// Drawing leaves 0 where there is no text and a non-zero value on the text.
struct TextMask {
    int width = 0;
    int height = 0;
    std::uint8_t* bits = nullptr;
};

class TextRenderer {
public:
    virtual ~TextRenderer() = default;
    // Vertical pixels per logical inch of the screen fonts are made for.
    virtual int LogicalDpiY() = 0;
    // The font families of the display by their own names (no foundry),
    // each once, sorted.
    virtual std::vector<std::string> FontFamilies() = 0;
    // The installed family the font engine would use for `face` (its own
    // substitution), or "" when it cannot tell.
    virtual std::string MatchedFamily(const std::string& face) { return {}; }
    // The extent of `text` on one line in the font; false when the font
    // cannot be made.
    virtual bool MeasureText(const FontDescription& font, const std::string& text, int& width,
                             int& height) = 0;
    // Draws `text` (UTF-8) into the mask, broken at word boundaries to the
    // mask's width, from its top, aligned as asked, smoothed only when the
    // font says so: the mask is cleared first. Lines below the mask are cut off. False when
    // the font cannot be made.
    virtual bool DrawTextMask(const FontDescription& font, const std::string& text,
                              TextAlign align, const TextMask& mask) = 0;
};

// The family a font name stands for: `name` without the " [foundry]" the
// toolkit adds to a family that more than one foundry makes.
inline std::string FontFamilyName(const std::string& name) {
    const std::size_t open = name.rfind(" [");
    if (open == std::string::npos || open == 0 || name.back() != ']' ||
        name.find(']', open) != name.size() - 1)
        return name;
    return name.substr(0, open);
}

// The renderer of the installed backend, or the module's; nullptr when
// there is none (the module could not be loaded: said once on standard
// error).
TextRenderer* Text();

// The renderer used from now on instead of the module's (nullptr: back to
// the module). The window backend installs its own when it starts.
void SetTextRenderer(TextRenderer* renderer);

} // namespace platform

// The entry of the text module: the renderer, with the toolkit's
// application object made on first use (on the off-screen platform when
// none exists). The caller does not own the result.
extern "C" platform::TextRenderer* OrnimTextRenderer();

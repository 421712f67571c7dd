// ornim-convert's text options: a text drawn into a rectangle of the
// picture with the Add Text routine, in a chosen font, colours, alignment
// and direction. The options other than --text are settings that hold
// wherever they stand on the line.
#include "tools/convert_steps.h"

#include "retouch/draw_text.h"
#include "retouch/resize.h"
#include "settings/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The largest width and height that --text-box accepts.
constexpr int kMaxSide = 1000000;
constexpr int kMinPoints = 4, kMaxPoints = 127;

// The single instance, `options`, is filled by Parse wherever the options stand and is read by
// Draw only when a step runs, after all parsing; that is why a setting given after --text still
// applies to it.
struct TextOptions {
    // In the defaults, alignment 1 is left in Parse's mapping, and opaque 1 draws the background
    // colour around the text.
    TextSettings text = [] {
        TextSettings t;
        t.faceName = "DejaVu Sans";
        t.points = 12;
        t.foreColor = MakeColorRef(0, 0, 0);
        t.backColor = MakeColorRef(255, 255, 255);
        t.opaque = 1;
        t.alignment = 1;
        return t;
    }();
    bool box = false;
    Geometry rect;
    bool smooth = false;
} options;

// "R,G,B" with each from 0 to 255.
bool ParseColour(const std::string& v, ColorRef& out) {
    // There are three parts, the last running to the end of the string: "255,0,10" gives 255, 0
    // and 10. An empty part, one longer than three digits, any non-digit (so "1,2,3,4" fails on
    // "3,4") or a value over 255 is refused.
    int c[3];
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t end = i < 2 ? v.find(',', at) : v.size();
        if (end == std::string::npos || end == at || end - at > 3)
            return false;
        const std::string part = v.substr(at, end - at);
        if (part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        c[i] = std::atoi(part.c_str());
        if (c[i] > 255)
            return false;
        at = end + 1;
    }
    out = MakeColorRef(c[0], c[1], c[2]);
    return true;
}

// The entry of a palette picture's table nearest to a colour.
int NearestIndex(DIBImage& image, ColorRef c) {
    RgbQuad table[256];
    image.CopyColorTableTo(table);
    // bestDistance starts at -1 so the first entry is taken, and the strict < keeps the lowest
    // index on ties.
    int best = 0;
    long bestDistance = -1;
    for (int i = 0, n = image.GetNumColors(); i < n; ++i) {
        const long dr = table[i].red - RefRed(c), dg = table[i].green - RefGreen(c),
                   db = table[i].blue - RefBlue(c);
        // This is the squared distance in RGB; no square root is needed to compare.
        const long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance)
            best = i, bestDistance = d;
    }
    return best;
}

bool Draw(DIBImage& image, const std::string& name, const std::string& text, std::string& err) {
    // The step works on a copy, so one step's text never changes the shared settings.
    TextSettings t = options.text;
    t.text = text;
    bool installed = false;
    // The nearest installed family replaces the requested one; a missing family is only noted on
    // standard error.
    const std::string family = NearestFontFamily(t.faceName, &installed);
    if (family.empty()) {
        err = name + ": no fonts to draw with";
        return false;
    }
    if (!installed)
        std::fprintf(stderr, "ornim-convert: the font \"%s\" is not installed: %s is used\n",
                     t.faceName.c_str(), family.c_str());
    t.faceName = family;
    // Corners are inclusive, so the whole picture runs to Width()-1 and Height()-1.
    Rect r{0, 0, image.Width() - 1, image.Height() - 1};
    if (options.box) {
        const Geometry& g = options.rect;
        // A box starting past the picture is refused, and one running over the edge is clipped;
        // e.g. 80x30+40+30 on a 100x50 picture gives 40,30 to 99,49. The sums use long so that x
        // plus width cannot overflow int.
        if (g.x >= image.Width() || g.y >= image.Height()) {
            err = "--text-box: the rectangle lies outside the " + std::to_string(image.Width()) +
                  "x" + std::to_string(image.Height()) + " picture";
            return false;
        }
        // Cut to the picture, as the dialog's rectangle is.
        r = {g.x, g.y, int(std::min<long>(long(g.x) + g.width, image.Width()) - 1),
             int(std::min<long>(long(g.y) + g.height, image.Height()) - 1)};
    }
    // Palette pictures draw with the table entries nearest to the two colours.
    if (!image.IsTrueColor()) {
        t.foreIndex = NearestIndex(image, t.foreColor);
        t.backIndex = NearestIndex(image, t.backColor);
    }
    // Any result other than done or no renderer is reported as a memory shortage.
    switch (DrawTextIntoImage(image, t, &r, options.smooth)) {
    case kDrawTextDone:
        return true;
    case kDrawTextNoRenderer:
        err = name + ": no text module to draw with";
        return false;
    default:
        err = name + ": Not enough memory !";
        return false;
    }
}

int Parse(int argc, char** argv, int& i, std::vector<ConvertStep>& steps, std::string& error) {
    const std::string a = argv[i];
    // The two switches take no value and return before the value check below.
    if (a == "--text-transparent") {
        options.text.opaque = 0;
        return 1;
    }
    if (a == "--text-smooth") {
        options.smooth = true;
        return 1;
    }
    // Anything that is not one of this file's options is left for the other families.
    if (a != "--text" && a != "--text-box" && a != "--font" && a != "--text-color" &&
        a != "--text-background" && a != "--text-align" && a != "--text-direction")
        return 0;
    if (i + 1 >= argc) {
        error = a + " needs a value";
        return -1;
    }
    const std::string v = argv[++i];
    // `name` repeats the option and its value in every error message.
    const std::string name = a + " " + v;
    if (a == "--text") {
        if (v.empty()) {
            error = "--text: the text is empty";
            return -1;
        }
        // The limit counts bytes, so UTF-8 text made of multi-byte characters reaches it sooner.
        if (v.size() > TextSettings::kTextMaxChars) {
            error = "--text: longer than " + std::to_string(TextSettings::kTextMaxChars) + " bytes";
            return -1;
        }
        // The step keeps its own copy of the text; the font, box and colours are read only when it
        // runs.
        steps.push_back([v](DIBImage& image, std::string& err) {
            return Draw(image, "--text", v, err);
        });
        return 1;
    }
    if (a == "--text-box") {
        if (!ParseGeometryText(v, true, kMaxSide, options.rect)) {
            error = name + ": use WxH+X+Y with a width and height from 1 to " +
                    std::to_string(kMaxSide);
            return -1;
        }
        // Only the last --text-box counts, and it applies to every --text step.
        options.box = true;
        return 1;
    }
    if (a == "--font") {
        // rfind lets a family name hold commas itself: "DejaVu Sans,12" splits at 11 into "DejaVu
        // Sans" and 12. A missing comma, an empty family or points below 4 are refused.
        const std::size_t comma = v.rfind(',');
        const int points = comma == std::string::npos ? 0 : ParseSizeText(v.substr(comma + 1), kMaxPoints);
        if (comma == std::string::npos || comma == 0 || points < kMinPoints) {
            error = name + ": use FAMILY,POINTS with points from " + std::to_string(kMinPoints) +
                    " to " + std::to_string(kMaxPoints);
            return -1;
        }
        // The family name is cut to kFaceMaxChars characters.
        options.text.faceName = v.substr(0, std::min<std::size_t>(comma, TextSettings::kFaceMaxChars));
        options.text.points = points;
        return 1;
    }
    if (a == "--text-color" || a == "--text-background") {
        ColorRef c;
        if (!ParseColour(v, c)) {
            error = name + ": use R,G,B with each from 0 to 255";
            return -1;
        }
        if (a == "--text-color") {
            options.text.foreColor = c;
        } else {
            options.text.backColor = c;
        }
        return 1;
    }
    if (a == "--text-align") {
        if (v != "left" && v != "center" && v != "right") {
            error = name + ": use left, center or right";
            return -1;
        }
        // center maps to 0, left to 1 and right to 2.
        options.text.alignment = v == "left" ? 1 : v == "right" ? 2 : 0;
        return 1;
    }
    // --text-direction
    if (v != "0" && v != "1" && v != "2") {
        error = name + ": use 0 (across), 1 (reading up) or 2 (reading down)";
        return -1;
    }
    // The characters '0', '1' and '2' become 0, 1 and 2.
    options.text.direction = v[0] - '0';
    return 1;
}

} // namespace

// Declaring it extern before the definition gives kTextFamily external linkage, which a
// namespace-scope const object would otherwise lack.
extern const ConvertOptionFamily kTextFamily;
const ConvertOptionFamily kTextFamily{
    "  --text TEXT      draw TEXT (up to 255 bytes of UTF-8) with the viewer's Add\n"
    "                   Text routine, into the --text-box rectangle (else the whole\n"
    "                   picture), broken at words; these settings hold wherever\n"
    "                   they stand:\n"
    "  --text-box WxH+X+Y   the rectangle (cut to the picture)\n"
    "  --font FAMILY,POINTS the font (default DejaVu Sans,12; points 4 to 127); a\n"
    "                   family that is not installed is replaced by the nearest one,\n"
    "                   said on standard error\n"
    "  --text-color R,G,B   the text's colour (default black)\n"
    "  --text-background R,G,B   the colour around the text (default white)\n"
    "  --text-transparent   no background: the picture shows around the text\n"
    "  --text-align left|center|right   (default left)\n"
    "  --text-direction 0|1|2   across, reading up, reading down (default 0)\n"
    "  --text-smooth    smoothed glyph edges on true-colour pictures\n"
    "                   (palette pictures take the nearest entries of their table)\n",
    Parse,
};

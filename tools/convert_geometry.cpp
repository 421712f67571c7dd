// ornim-convert's geometry options: crop, flip, rotate, redimension and
// resize, run with the operations the Edit menu uses.
#include "tools/convert_steps.h"

#include "image/sizes.h"
#include "retouch/resize.h"

#include <string>

namespace {

// Sizes typed on the command line stop here; larger pictures could not
// be held anyway.
constexpr int kMaxSide = 1000000;

// Resizes made by --resize scale smoothly when --smooth is anywhere on the
// command line.
bool smoothResize = false;

// Every error message of a step begins with this text, for example "--resize 640x480".
std::string Named(const std::string& option, const std::string& value) {
    return option + " " + value;
}

// A new picture of w x h in the image's format must fit one block.
bool Fits(const DIBImage& image, long w, long h) {
    // Counts the pixel bytes at 24 bits for true colour, else 8. It then adds the header, the
    // colour table and 16 bytes for each of the h rows, and compares the sum with one block. It
    // returns false when ImageBytes itself fails.
    std::uint64_t bytes;
    return sizes::ImageBytes(w, h, image.IsTrueColor() ? 24 : 8, bytes) &&
           bytes + kHeaderBytes + kColorTableBytes + 16ull * std::uint64_t(h) <=
               sizes::kMaxBlockBytes;
}

std::string SizeText(const DIBImage& image) {
    return std::to_string(image.Width()) + "x" + std::to_string(image.Height());
}

int Parse(int argc, char** argv, int& i, std::vector<ConvertStep>& steps, std::string& error) {
    const std::string a = argv[i];
    // The flag is read when a resize step runs, not when the step is parsed. So --smooth affects
    // every --resize, including ones given before it.
    if (a == "--smooth") {
        smoothResize = true;
        return 1;
    }
    if (a != "--crop" && a != "--flip" && a != "--rotate" && a != "--redimension" &&
        a != "--resize")
        return 0;
    if (i + 1 >= argc) {
        error = a + " needs a value";
        return -1;
    }
    const std::string value = argv[++i];
    const std::string name = Named(a, value);

    if (a == "--flip" || a == "--rotate") {
        // Matching is exact, so "H" or "Left" is rejected. "h" selects FlipHorizontal and "v"
        // FlipVertical. "left" calls Rotate(false) and "right" calls Rotate(true).
        const bool first = value == (a == "--flip" ? "h" : "left");
        const bool second = value == (a == "--flip" ? "v" : "right");
        if (!first && !second) {
            error = name + ": " + (a == "--flip" ? "use h or v" : "use left or right");
            return -1;
        }
        const bool flip = a == "--flip";
        steps.push_back([flip, first, name](DIBImage& image, std::string& err) {
            // The image methods return int, and 0 is reported as running out of memory.
            const int ok = flip ? (first ? image.FlipHorizontal() : image.FlipVertical())
                                : image.Rotate(!first);
            if (!ok)
                err = name + ": Not enough memory !";
            return ok != 0;
        });
        return 1;
    }

    Geometry g;
    if (!ParseGeometryText(value, a == "--crop", kMaxSide, g)) {
        error = name + ": " +
                (a == "--crop" ? "use WxH+X+Y" : "use WxH") +
                " with a width and height from 1 to " + std::to_string(kMaxSide);
        return -1;
    }
    // The sizes are captured by value. Bounds and fit are then checked against the picture as
    // earlier steps have left it, not as it was loaded.
    const long w = g.width, h = g.height, x = g.x, y = g.y;
    if (a == "--crop") {
        steps.push_back([w, h, x, y, name](DIBImage& image, std::string& err) {
            // Example: 100x50+20+10 on a 110 x 60 picture gives 20 + 100 = 120 > 110, so the step
            // fails and reports the picture's size.
            if (x + w > image.Width() || y + h > image.Height()) {
                err = name + ": the rectangle is not inside the " + SizeText(image) + " picture";
                return false;
            }
            DIBImage area;
            // The corners passed are the last column and row to keep, x+w-1 and y+h-1. For
            // 100x50+20+10 that is columns 20..119 and rows 10..59.
            if (!area.CopyRectFrom(image, int(x), int(y), int(x + w - 1), int(y + h - 1))) {
                err = name + ": Not enough memory !";
                return false;
            }
            image.ReplaceKeepingUndo(area);
            return true;
        });
    } else {
        const bool redimension = a == "--redimension";
        steps.push_back([w, h, redimension, name](DIBImage& image, std::string& err) {
            // The fit test uses the current picture's depth, so a palette picture may reach a size
            // that a true-colour one may not.
            if (!Fits(image, w, h)) {
                err = name + ": the picture would be too large";
                return false;
            }
            const int ok = redimension ? image.RedimensionTo(int(w) + 1, int(h) + 1)
                                       : image.ResizeTo(int(w), int(h), smoothResize);
            if (!ok)
                err = name + ": Not enough memory !";
            return ok != 0;
        });
    }
    return 1;
}

} // namespace

// Without extern, a const at namespace scope would have internal linkage and would be invisible to
// the code that collects the option families.
extern const ConvertOptionFamily kGeometryFamily;
const ConvertOptionFamily kGeometryFamily{
    "  --crop WxH+X+Y   keep the W x H rectangle whose top-left is X, Y\n"
    "  --flip h|v       mirror left-right (h) or top-bottom (v)\n"
    "  --rotate left|right  turn by a quarter\n"
    "  --redimension WxH    change the canvas size (the picture stays at the top\n"
    "                   left; new room is black or palette entry 0)\n"
    "  --resize WxH     resample to W x H (nearest neighbour)\n"
    "  --smooth         resize true-colour pictures smoothly (averaging when\n"
    "                   shrinking, interpolating when enlarging)\n"
    "                   geometry options run in the order given\n",
    Parse,
};

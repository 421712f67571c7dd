// ornim-convert's colour retouch options: the operations of the Retouch
// menu's slider dialogs with the dialogs' own slider values, GrayScale,
// Negative, and tone curves from typed definitions y = f(x).
#include "retouch/color_transforms.h"
#include "retouch/expression.h"
#include "retouch/retouch.h"
#include "tools/convert_steps.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Parses "N" or "N,N,N" (as `count` asks: 1, 3, or either) of whole numbers
// in range; false when the text is anything else.
bool ParseValues(const char* text, SliderRange range, bool oneAllowed, bool threeAllowed,
                 std::vector<int>& values) {
    values.clear();
    const char* p = text;
    // Reads one number per pass: "10,20,30" yields 10, 20 and 30, while "10," fails because strtol
    // finds no digits after the comma (end == p).
    while (true) {
        char* end = nullptr;
        // errno is reset so that an out-of-range long (ERANGE) is told apart from a stale error.
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        // Every value must lie in `range`, the first value's range; Parse then checks the second
        // and third against the other range.
        if (end == p || errno != 0 || v < range.min || v > range.max)
            return false;
        values.push_back(int(v));
        if (*end == '\0')
            break;
        if (*end != ',')
            return false;
        p = end + 1;
    }
    // Two values are never accepted, nor more than three.
    return (values.size() == 1 && oneAllowed) || (values.size() == 3 && threeAllowed);
}

std::string RangeText(SliderRange r) {
    // For example, a range of -99 to 300 reads "-99..300".
    return std::to_string(r.min) + ".." + std::to_string(r.max);
}

// Runs `apply` in a retouch context on the picture itself.
ConvertStep InContext(int kind, std::function<void()> apply) {
    // The step keeps `kind` and `apply` by value. apply works on the retouch context that
    // BeginRetouchInPlace opens on `image`, and EndRetouch(true) closes it afterwards. If the
    // context cannot be opened, apply never runs.
    return [kind, apply](DIBImage& image, std::string& error) {
        if (!BeginRetouchInPlace(image, kind)) {
            error = "Not enough memory !";
            return false;
        }
        apply();
        EndRetouch(true);
        return true;
    };
}

// One row per slider option: the name Parse matches, the retouch kind passed to SliderStep, the
// ranges checked, and whether one value, three or both are accepted.
struct SliderOption {
    const char* name;
    int kind;
    SliderRange range;       // of the first value
    SliderRange otherRange;  // of the second and third
    bool one, three;         // how many values it takes
};
// Parse tries these rows in order; for example, --gamma accepts "50" or "50,60,70", --balance only
// three values and --contrast only one.
constexpr SliderOption kSliderOptions[] = {
    {"--gamma", kRetouchGamma, kGammaRange, kGammaRange, true, true},
    {"--balance", kRetouchBalance, kBalanceRange, kBalanceRange, false, true},
    {"--hsv", kRetouchHsv, kHueRange, kOffsetRange, false, true},
    {"--ycbcr", kRetouchYCbCr, kOffsetRange, kOffsetRange, false, true},
    {"--contrast", kRetouchContrast, kContrastRange, kContrastRange, true, false},
    {"--exp", kRetouchExp, kExpRange, kExpRange, true, false},
    {"--log", kRetouchLog, kLogRange, kLogRange, true, false},
    {"--sineh", kRetouchSineH, kSineHRange, kSineHRange, true, false},
};

// `v` holds one or three values, as ParseValues allowed for the option, so only gamma has to tell
// the two cases apart.
ConvertStep SliderStep(int kind, const std::vector<int>& v) {
    switch (kind) {
    case kRetouchGamma:
        // A single gamma value sets lockRgb and applies the same value to all three channels.
        if (v.size() == 1)
            return InContext(kind, [g = v[0]] {
                CurrentRetouch().lockRgb = true;
                ApplyGamma(g, g, g);
            });
        // The lambdas capture `v` or its first element by value, since each step runs after
        // parsing has returned.
        return InContext(kind, [v] { ApplyGamma(v[0], v[1], v[2]); });
    case kRetouchBalance:
        return InContext(kind, [v] { ApplyColorBalance(v[0], v[1], v[2]); });
    case kRetouchHsv:
        return InContext(kind, [v] { ApplyHsv(v[0], v[1], v[2]); });
    case kRetouchYCbCr:
        return InContext(kind, [v] { ApplyYCbCr(v[0], v[1], v[2]); });
    case kRetouchContrast:
        return InContext(kind, [c = v[0]] { ApplyContrast(c); });
    case kRetouchExp:
        return InContext(kind, [e = v[0]] { ApplyExp(e); });
    case kRetouchLog:
        return InContext(kind, [l = v[0]] { ApplyLog(l); });
    default:
        // The default case serves kRetouchSineH, the table's last row, and any other kind.
        return InContext(kind, [s = v[0]] { ApplySineH(s); });
    }
}

// A tone curve for the channels `mask` names (1 red, 2 green, 4 blue); the
// others keep their values.
int ParseCurve(const std::string& option, const char* text, int mask,
               std::vector<ConvertStep>& steps, std::string& error) {
    std::string definition = text;
    ExpressionCode code{};
    std::uint16_t map[256];
    // A compile that ends in an execution error still goes on to evaluation, whose status then
    // decides; any other compile error is reported.
    int status = CompileCurveFunction(definition, code);
    if (status == kExprNoErrors || status == kExprExecutionError)
        status = EvaluateCurveMap(code, map);
    if (status != kExprNoErrors) {
        // Negative statuses are reported as a memory shortage and others by their status text,
        // with the definition quoted.
        error = option + ": " +
                (status < 0 ? std::string("Not enough memory !") : StatusText(status)) +
                " in '" + text + "'";
        return -1;
    }
    // The 256 entries are copied into a vector so the step owns its curve after `map` leaves
    // scope.
    std::vector<std::uint16_t> curve(map, map + 256);
    steps.push_back(InContext(kRetouchNone, [curve, mask] {
        // Every curve step sets all three channel maps before ApplyChannelMaps, so an earlier
        // curve does not carry into this one; e.g. mask 2 (--curve-green) gives the green map the
        // curve and red and blue the identity.
        std::uint16_t* maps[3] = {redMap, greenMap, blueMap};
        for (int c = 0; c < 3; ++c) {
            if (mask & (1 << c))
                std::memcpy(maps[c], curve.data(), 256 * sizeof(std::uint16_t));
            else
                SetIdentityMap(maps[c]);
        }
        ApplyChannelMaps();
    }));
    return 1;
}

int Parse(int argc, char** argv, int& i, std::vector<ConvertStep>& steps, std::string& error) {
    const std::string a = argv[i];
    if (a == "--grayscale" || a == "--negative") {
        const bool gray = a == "--grayscale";
        // Both options share one step: the ternary picks GrayScaleImage or NegativeImage, and a
        // false return is reported as a lack of memory.
        steps.push_back([gray](DIBImage& image, std::string& err) {
            if ((gray ? GrayScaleImage : NegativeImage)(image))
                return true;
            err = "Not enough memory !";
            return false;
        });
        return 1;
    }
    struct Curve {
        const char* name;
        int mask;
    };
    // The masks are 7 for all channels, 1 for red, 2 for green and 4 for blue, matching the bit
    // test in ParseCurve.
    for (Curve c : {Curve{"--curve", 7}, Curve{"--curve-red", 1}, Curve{"--curve-green", 2},
                    Curve{"--curve-blue", 4}}) {
        if (a != c.name)
            continue;
        if (i + 1 >= argc) {
            error = a + " needs a definition y = f(x), for example 'x^0.5'";
            return -1;
        }
        // The definition is consumed here, so ParseCurve's 1 or -1 is passed back with i already
        // moved on.
        return ParseCurve(a, argv[++i], c.mask, steps, error);
    }
    for (const SliderOption& o : kSliderOptions) {
        if (a != o.name)
            continue;
        std::vector<int> values;
        // A missing value, a value ParseValues refuses, or a second or third value outside
        // otherRange all take the error path.
        if (i + 1 >= argc ||
            !ParseValues(argv[i + 1], o.range, o.one, o.three, values) ||
            (values.size() == 3 && (values[1] < o.otherRange.min || values[1] > o.otherRange.max ||
                                    values[2] < o.otherRange.min || values[2] > o.otherRange.max))) {
            // The rejected text is echoed, or nothing is added when the value is missing.
            const std::string got = i + 1 < argc ? std::string(" (got '") + argv[i + 1] + "')" : "";
            // The message follows the table row: one value only (--contrast and the like), one or
            // three (--gamma), three with a different first range (--hsv), or three of one range.
            if (!o.three)
                error = a + " takes one value of " + RangeText(o.range) + got;
            else if (o.one)
                error = a + " takes one value or three (red,green,blue) of " +
                        RangeText(o.range) + got;
            else if (o.range.min != o.otherRange.min)
                error = a + " takes three values: " + RangeText(o.range) + "," +
                        RangeText(o.otherRange) + "," + RangeText(o.otherRange) + got;
            else
                error = a + " takes three values of " + RangeText(o.range) + got;
            return -1;
        }
        // i advances only once the value is accepted; on error it still points at the option.
        ++i;
        steps.push_back(SliderStep(o.kind, values));
        return 1;
    }
    return 0;
}

} // namespace

// extern gives this const object the external linkage that ornim_convert.cpp relies on, and its
// help text is printed as part of --help.
extern const ConvertOptionFamily kRetouchFamily{
    "colour retouch (applied in the order given, with the dialogs' slider values):\n"
    "  --gamma G | R,G,B   gamma correction, -99..300 (0: unchanged; one value: all channels)\n"
    "  --balance R,G,B     colour balance, each -255..255\n"
    "  --contrast C        contrast enhancement, -64..64\n"
    "  --hsv H,S,V         HSV adjustment, hue -359..359, saturation and value -255..255\n"
    "  --ycbcr Y,Cb,Cr     YCbCr adjustment, each -255..255\n"
    "  --exp E             exponential enhancement, 0..5\n"
    "  --log L             logarithmic enhancement, 0..200\n"
    "  --sineh S           SineH enhancement, 0..99\n"
    "  --grayscale         gray scale\n"
    "  --negative          negative (brightness inverted, hue kept)\n"
    "  --curve F           tone curve y = F(x) on all channels, x and y in 0..1 (e.g. 'x^0.5')\n"
    "  --curve-red F, --curve-green F, --curve-blue F   the same for one channel\n",
    Parse,
};

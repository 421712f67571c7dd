// ornim-convert's colour depth options: a palette of N colours by median
// cut, the standard display palettes, black and white, or back to true
// colour, run with the Color Depth dialog's own operation. Each is a step
// in the order given; --dither and --no-dither, anywhere on the line, say
// how every reduction spreads its error.
#include "retouch/color_depth.h"
#include "tools/convert_steps.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// Floyd-Steinberg dithering when reducing; the last of --dither and
// --no-dither on the command line decides, for every reduction.
bool dither = true;

// `colors`: 0 true colour, else a palette of that many entries.
ConvertStep DepthStep(const std::string& name, int colors, bool windows16) {
    return [name, colors, windows16](DIBImage& image, std::string& error) {
        if (colors == 0 && image.IsTrueColor())
            return true;
        if (ConvertColorDepth(image, colors, dither, windows16))
            return true;
        error = name + ": Not enough memory !";
        return false;
    };
}

int Parse(int argc, char** argv, int& i, std::vector<ConvertStep>& steps, std::string& error) {
    const std::string a = argv[i];
    if (a == "--dither" || a == "--no-dither") {
        dither = a == "--dither";
        return 1;
    }
    struct Fixed {
        const char* name;
        int colors;
        bool windows16;
    };
    for (Fixed f : {Fixed{"--win256", 256, false}, Fixed{"--win16", 16, true},
                    Fixed{"--bw", 2, false}, Fixed{"--truecolor", 0, false}})
        if (a == f.name) {
            steps.push_back(DepthStep(a, f.colors, f.windows16));
            return 1;
        }
    if (a != "--colors")
        return 0;
    if (i + 1 >= argc) {
        error = "--colors takes a count of 2..256";
        return -1;
    }
    const std::string value = argv[++i];
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || errno || *end || n < 2 || n > 256) {
        error = "--colors takes a count of 2..256 (got '" + value + "')";
        return -1;
    }
    steps.push_back(DepthStep("--colors " + value, int(n), false));
    return 1;
}

} // namespace

extern const ConvertOptionFamily kDepthFamily;
const ConvertOptionFamily kDepthFamily{
    "colour depth:\n"
    "  --colors N       reduce to a palette of N colours (2..256) by median cut\n"
    "  --win256         256 colours including the 16 standard display colours\n"
    "  --win16          the 16 standard display colours\n"
    "  --bw             black and white\n"
    "  --truecolor      make a palette picture true colour\n"
    "  --dither, --no-dither   Floyd-Steinberg dithering in every reduction (default on;\n"
    "                   the last one given counts)\n",
    Parse,
};

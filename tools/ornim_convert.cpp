// ornim-convert: loads any picture the viewer reads and saves it in the
// format that the output name's extension names. Messages go to standard
// error; questions get the cautious answer; the exit status is 0 on
// success and 1 on any failure.
#include "services/app_state.h"
#include "formats/filetypes.h"
#include "formats/save_types.h"
#include "platform/console.h"
#include "retouch/quantize.h"
#include "settings/settings.h"
#include "tools/convert_steps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

extern const ConvertOptionFamily kRetouchFamily;  // tools/convert_retouch.cpp
extern const ConvertOptionFamily kGeometryFamily; // tools/convert_geometry.cpp
extern const ConvertOptionFamily kFilterOptions;  // tools/convert_filters.cpp
extern const ConvertOptionFamily kDepthFamily;    // tools/convert_depth.cpp

namespace {

// The families of operation options, tried in this order.
const ConvertOptionFamily* const kFamilies[] = {
    &kDepthFamily,
    &kRetouchFamily,
    &kGeometryFamily,
    &kFilterOptions,
};

void Usage() {
    std::fprintf(stderr,
                 "usage: ornim-convert [options] IN OUT\n"
                 "       ornim-convert --check IN\n"
                 "Loads IN (BMP, GIF, JPEG, Targa, PCX, PBM/PGM/PPM, TIFF or PNG, recognised by\n"
                 "its contents) and saves OUT in the format its extension names:\n"
                 "  .jpg .jpeg  JPEG          .bmp .dib  Windows BMP    .gif  GIF 89a\n"
                 "  .tga        Targa         .pcx       PCX            .ppm .pgm .pbm .pnm  PPM\n"
                 "  .tif .tiff  TIFF          .png       PNG\n"
                 "options:\n"
                 "  --os2            write an OS/2 BMP\n"
                 "  --gif87a         write GIF 87a\n"
                 "  --interlace, --no-interlace   GIF rows interlaced or not\n"
                 "  --lzw            write a LZW-compressed TIFF\n"
                 "  --quality N      JPEG quality (default 75)\n"
                 "  --gray           write a grayscale JPEG\n"
                 "  --no-optimize    JPEG without optimised entropy coding\n"
                 "  --quiet          no progress line\n"
                 "  --check          only read IN (the exit status tells whether it can be read)\n"
                 "operations: every operation below (colour depth, retouch, geometry, filters)\n"
                 "runs on the loaded picture in the order given on the command line, each on\n"
                 "the result of the one before; --dither, --no-dither and --smooth are settings\n"
                 "for the operations of their kind, wherever they stand.\n");
    for (const ConvertOptionFamily* family : kFamilies)
        if (family)
            std::fputs(family->help, stderr);
}

// Offers argv[i] to each family: 0 none took it, 1 taken, -1 wrong.
int ParseFamilyOption(int argc, char** argv, int& i, std::vector<ConvertStep>& steps) {
    for (const ConvertOptionFamily* family : kFamilies) {
        if (!family)
            continue;
        std::string error;
        int r = family->parse(argc, argv, i, steps, error);
        if (r < 0)
            std::fprintf(stderr, "ornim-convert: %s\n", error.c_str());
        if (r != 0)
            return r;
    }
    return 0;
}

// The save-list position for a name, before the Save dialog's own rule.
int InitialSaveIndex(const std::string& out) {
    std::string ext = LowerExtension(out);
    if (ext == ".jpeg" || ext == ".jpe" || ext == ".jfif")
        return 1;
    if (ext == ".ppm" || ext == ".pgm" || ext == ".pnm")
        return 8;
    if (ext == ".tiff")
        return 9;
    if (ext == ".gif")
        return 5;
    return TypeFromExtension(out, 0);
}

std::string BaseName(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char** argv) {
    bool os2 = false, gif87 = false, lzw = false, quiet = false, check = false;
    std::string in, out;
    std::vector<ConvertStep> steps;
    // What the converter writes does not depend on the user's saved options.
    SetOption(Opt::NeedQuantizeRead, 0);
    SetOption(Opt::UseSysPalette, 0);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--os2") {
            os2 = true;
        } else if (a == "--gif87a") {
            gif87 = true;
        } else if (a == "--interlace") {
            SetOption(Opt::SaveGifInterlaced, 1);
        } else if (a == "--no-interlace") {
            SetOption(Opt::SaveGifInterlaced, 0);
        } else if (a == "--lzw") {
            lzw = true;
        } else if (a == "--quality" && i + 1 < argc) {
            int q = std::atoi(argv[++i]);
            if (q < 1 || q > 100) {
                std::fprintf(stderr, "ornim-convert: quality must be 1..100\n");
                return 1;
            }
            SetOption(Opt::JpegQuality, q);
        } else if (a == "--gray") {
            SetOption(Opt::SaveJpegGS, 1);
        } else if (a == "--no-optimize") {
            SetOption(Opt::JpegEntOpt, 0);
        } else if (a == "--check") {
            check = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (int r = ParseFamilyOption(argc, argv, i, steps); r != 0) {
            if (r < 0)
                return 1;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "ornim-convert: unknown option %s\n", a.c_str());
            Usage();
            return 1;
        } else if (in.empty()) {
            in = a;
        } else if (out.empty()) {
            out = a;
        } else {
            Usage();
            return 1;
        }
    }
    if (in.empty() || (out.empty() && !check) || (check && !out.empty())) {
        Usage();
        return 1;
    }
    int index = check ? 1 : InitialSaveIndex(out);
    if (index == 0) {
        std::fprintf(stderr, "ornim-convert: the extension of %s names no format\n", out.c_str());
        return 1;
    }
    if (os2 && index == 2)
        index = 3;
    if (gif87 && index == 5)
        index = 4;
    if (lzw && index == 9)
        index = 10;

    auto& console = platform::Console();
    // Nobody is there to answer: stop rather than go on with damaged data,
    // except that a JPEG decode goes on past corrupt data (the warning
    // stays on standard error), as the library's own tools do.
    console.unscriptedAnswer = [](const std::string& text, unsigned style) {
        if ((style & 0x0F) == platform::BoxYesNo) {
            if (text.find("Abort decompression?") != std::string::npos)
                return int(platform::AnswerNo);
            return text.find("Abort") != std::string::npos ? int(platform::AnswerYes)
                                                           : int(platform::AnswerNo);
        }
        return int(platform::AnswerCancel);
    };
    const bool progress = !quiet && ::isatty(2);
    if (progress)
        console.onTitle = [](const std::string& title) {
            std::fprintf(stderr, "\r%s ", title.c_str());
            std::fflush(stderr);
        };

    if (!QuantizerInit()) {
        std::fprintf(stderr, "ornim-convert: Not enough memory !\n");
        return 1;
    }
    DIBImage& image = CurrentImage();
    image.undoEnabled = false;
    SetIoFileTitle(BaseName(in));
    int ok = LoadImageFile(image, in.c_str());
    if (progress)
        std::fprintf(stderr, "\r\033[K");
    if (!ok)
        return 1;
    if (check)
        return 0;
    for (const ConvertStep& step : steps) {
        std::string error;
        if (!step(image, error)) {
            std::fprintf(stderr, "ornim-convert: %s\n", error.c_str());
            return 1;
        }
    }
    image.SetFileType(SaveTypeCode(index));
    SetIoFileTitle(BaseName(out));
    ok = SaveImageFile(image, out.c_str());
    if (progress)
        std::fprintf(stderr, "\r\033[K");
    return ok ? 0 : 1;
}

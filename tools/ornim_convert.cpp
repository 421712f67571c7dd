// ornim-convert: loads any picture the viewer reads and saves it in the
// format that the output name's extension names. Messages go to standard
// error; questions get the cautious answer; the exit status is 0 on
// success and 1 on any failure.
#include "services/app_state.h"
#include "formats/filetypes.h"
#include "formats/save_types.h"
#include "platform/console.h"
#include "retouch/quantize.h"
#include "settings/lists.h"
#include "settings/settings.h"
#include "tools/convert_batch.h"
#include "tools/convert_print.h"
#include "tools/convert_sheet.h"
#include "tools/convert_steps.h"
#include "tools/convert_thumbnail.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

// Each family is defined in its own file and is reached here only through kFamilies below.
extern const ConvertOptionFamily kRetouchFamily;  // tools/convert_retouch.cpp
extern const ConvertOptionFamily kGeometryFamily; // tools/convert_geometry.cpp
extern const ConvertOptionFamily kFilterOptions;  // tools/convert_filters.cpp
extern const ConvertOptionFamily kDepthFamily;    // tools/convert_depth.cpp
extern const ConvertOptionFamily kTextFamily;     // tools/convert_text.cpp
extern const ConvertOptionFamily kMacroFamily;    // tools/convert_macro.cpp
void ListMacros();                                // tools/convert_macro.cpp

namespace {

// The families of operation options, tried in this order.
const ConvertOptionFamily* const kFamilies[] = {
    &kDepthFamily,
    &kRetouchFamily,
    &kGeometryFamily,
    &kFilterOptions,
    &kTextFamily,
    &kMacroFamily,
};

// The families' help follows the fixed text in kFamilies order, and the printing options come
// last.
void Usage() {
    std::fprintf(stderr,
                 "usage: ornim-convert [options] IN OUT\n"
                 "       ornim-convert --check IN\n"
                 "       ornim-convert [JPEG options] --batch-jpeg FILE...\n"
                 "       ornim-convert [options] --contact-sheet OUT FILE...\n"
                 "       ornim-convert --thumbnail SIZE IN OUT\n"
                 "Loads IN (BMP, GIF, JPEG, Targa, PCX, PBM/PGM/PPM, TIFF, PNG, WebP, AVIF, HEIC\n"
                 "or JPEG XL, recognised by its contents) and saves OUT in the format its\n"
                 "extension names:\n"
                 "  .jpg .jpeg  JPEG          .bmp .dib  Windows BMP    .gif  GIF 89a\n"
                 "  .tga        Targa         .pcx       PCX            .ppm .pgm .pbm .pnm  PPM\n"
                 "  .tif .tiff  TIFF          .png       PNG            .webp WebP\n"
                 "options:\n"
                 "  --os2            write an OS/2 BMP\n"
                 "  --gif87a         write GIF 87a\n"
                 "  --interlace, --no-interlace   GIF rows interlaced or not\n"
                 "  --lzw            write a LZW-compressed TIFF\n"
                 "  --quality N      JPEG quality (default 75), also of a lossy WebP\n"
                 "  --lossless       write a lossless WebP\n"
                 "  --gray           write a grayscale JPEG\n"
                 "  --no-optimize    JPEG without optimised entropy coding\n"
                 "  --no-metadata    save without the EXIF block and colour profile IN has\n"
                 "  --quiet          no progress line\n"
                 "  --check          only read IN (the exit status tells whether it can be read)\n"
                 "  --batch-jpeg FILE...  write each FILE (a .txt FILE: each name it lists) again\n"
                 "                   as JPEG beside it, NAME.jpg in place of its extension, as the\n"
                 "                   viewer's batch compression does; a file that cannot be read\n"
                 "                   is reported and skipped; a failed write stops\n"
                 "  --contact-sheet OUT FILE...  a contact sheet of the files (a .txt FILE: the\n"
                 "                   names it lists) saved as OUT: a thumbnail of each with its\n"
                 "                   name below it; a file that cannot be read is reported and\n"
                 "                   left out (the exit status is then 1)\n"
                 "  --sheet-size N   the sheet: 0 640x480, 1 800x600 (default), 2 1024x768,\n"
                 "                   3 1280x1024\n"
                 "  --thumbnail SIZE IN OUT  a PNG file OUT of IN no larger than SIZE x SIZE\n"
                 "                   (1..4096), read at a reduced scale where the format allows;\n"
                 "                   nothing is written when IN cannot be read\n"
                 "  --version        print the version\n"
                 "  --settings FILE  take every option from the settings file FILE (for instance\n"
                 "                   the viewer's own ~/.config/ornim/ornim.ini) instead of the\n"
                 "                   built-in defaults; FILE is only read, never written; options\n"
                 "                   given on the command line still win\n"
                 "operations: every operation below (colour depth, retouch, geometry, filters)\n"
                 "runs on the loaded picture in the order given on the command line, each on\n"
                 "the result of the one before; --dither, --no-dither and --smooth are settings\n"
                 "for the operations of their kind, wherever they stand.\n");
    for (const ConvertOptionFamily* family : kFamilies)
        if (family)
            std::fputs(family->help, stderr);
    std::fputs(kConvertPrintHelp, stderr);
}

// Offers argv[i] to each family: 0 none took it, 1 taken, -1 wrong.
int ParseFamilyOption(int argc, char** argv, int& i, std::vector<ConvertStep>& steps) {
    // The first family returning nonzero ends the search, so an option two families share goes to
    // the earlier one. Each try gets a fresh error string, and a wrong option is reported here, so
    // main only has to return 1.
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
    // Spellings are mapped by hand to save-list positions before the general lookup. These are the
    // positions that main later adjusts: 2 becomes 3 for --os2, 5 becomes 4 for --gif87a and 9
    // becomes 10 for --lzw. A 0 result is refused in main as naming no format.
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
    // "dir/a.png" gives "a.png", and a name without a slash comes back whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char** argv) {
    bool os2 = false, gif87 = false, lzw = false, quiet = false, check = false;
    std::string in, out;
    std::vector<ConvertStep> steps;
    ConvertPrintTarget printTarget;
    // What the converter writes does not depend on the user's saved options,
    // unless a settings file is named: then it does exactly what they say.
    SetOption(Opt::NeedQuantizeRead, 0);
    SetOption(Opt::UseSysPalette, 0);
    SetDefaultMacros();
    SetDefaultFilterTable();
    // Every --settings is read in this first pass, before the other options, so options given on
    // the command line are set afterwards and win; several files are read in their order.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--settings") {
            std::string error;
            if (!ReadSettingsFile(argv[i + 1], error)) {
                std::fprintf(stderr, "ornim-convert: %s\n", error.c_str());
                return 1;
            }
        }
    bool batchJpeg = false;
    bool contactSheet = false;
    int sheetSize = -1;
    int thumbnailSize = 0;
    std::vector<std::string> sheetFiles;
    std::vector<std::string> batchFiles;
    // The second pass takes the arguments in order, and the order of the branches matters, because
    // the first matching branch takes the argument.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The file was read above; only its value is skipped here.
        if (a == "--settings" && i + 1 < argc) {
            ++i; // read above, before every other option
        } else if (a == "--batch-jpeg") {
            batchJpeg = true;
        } else if (batchJpeg && (a.empty() || a[0] != '-' || a == "-")) {
            batchFiles.push_back(a);
        } else if (a == "--contact-sheet" && i + 1 < argc && !contactSheet) {
            contactSheet = true;
            out = argv[++i];
        } else if (contactSheet && (a.empty() || a[0] != '-' || a == "-")) {
            sheetFiles.push_back(a);
        } else if (a == "--sheet-size" && i + 1 < argc) {
            const std::string v = argv[++i];
            // Only a single digit from 0 to 3 is accepted: "1" is taken, while "01" or "4" is
            // refused.
            if (v.size() != 1 || v[0] < '0' || v[0] > '3') {
                std::fprintf(stderr, "ornim-convert: --sheet-size takes 0, 1, 2 or 3\n");
                return 1;
            }
            sheetSize = v[0] - '0';
        } else if (a == "--os2") {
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
            // A value that is not a number gives atoi's 0, which is refused along with the rest
            // below 1.
            int q = std::atoi(argv[++i]);
            if (q < 1 || q > 100) {
                std::fprintf(stderr, "ornim-convert: quality must be 1..100\n");
                return 1;
            }
            SetOption(Opt::JpegQuality, q);
        } else if (a == "--lossless") {
            SetOption(Opt::WebpLossless, 1);
        } else if (a == "--gray") {
            SetOption(Opt::SaveJpegGS, 1);
        } else if (a == "--no-optimize") {
            SetOption(Opt::JpegEntOpt, 0);
        } else if (a == "--no-metadata") {
            SetOption(Opt::KeepMetadata, 0);
        } else if (a == "--check") {
            check = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--thumbnail" && i + 1 < argc) {
            const std::string v = argv[++i];
            // At most four digits keep atoi from overflowing: "5000" is read and then refused as
            // over 4096, "12345" becomes 0, and an empty value also gives 0.
            thumbnailSize = v.find_first_not_of("0123456789") == std::string::npos && v.size() <= 4
                                ? std::atoi(v.c_str())
                                : 0;
            if (thumbnailSize < 1 || thumbnailSize > kMaxThumbnailSize) {
                std::fprintf(stderr, "ornim-convert: --thumbnail takes a size from 1 to %d\n",
                             kMaxThumbnailSize);
                return 1;
            }
        } else if (a == "--version") {
            std::printf("ornim-convert %s\n", ORNIM_VERSION);
            return 0;
        } else if (a == "--list-macros") {
            ListMacros();
            return 0;
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (std::string printError; int r = ParsePrintOption(argc, argv, i, printTarget, printError)) {
            if (r < 0) {
                std::fprintf(stderr, "ornim-convert: %s\n", printError.c_str());
                return 1;
            }
        } else if (int r = ParseFamilyOption(argc, argv, i, steps); r != 0) {
            // The family's message is already on standard error.
            if (r < 0)
                return 1;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "ornim-convert: unknown option %s\n", a.c_str());
            Usage();
            return 1;
        } else if (in.empty()) {
            in = a;
        } else if (out.empty()) {
            // The first plain argument is IN and the second OUT; a third shows the usage.
            out = a;
        } else {
            Usage();
            return 1;
        }
    }
    // Batch mode forbids IN, --check and operations, and needs at least one file.
    if (batchJpeg && (!in.empty() || check || !steps.empty() || batchFiles.empty())) {
        std::fprintf(stderr, "ornim-convert: --batch-jpeg takes files and JPEG options only\n");
        return 1;
    }
    // The sheet's OUT came with --contact-sheet, so a plain IN is refused here.
    if (contactSheet && (batchJpeg || check || !in.empty() || sheetFiles.empty())) {
        std::fprintf(stderr, "ornim-convert: --contact-sheet takes OUT, files and options\n");
        return 1;
    }
    // A thumbnail is made and returned before the answer handler, the progress line and the
    // quantizer below are set up.
    if (thumbnailSize > 0) {
        if (batchJpeg || contactSheet || check || !steps.empty() || in.empty() || out.empty()) {
            std::fprintf(stderr, "ornim-convert: --thumbnail takes SIZE, IN and OUT only\n");
            return 1;
        }
        return ConvertThumbnail(thumbnailSize, in, out);
    }
    if (printTarget.Wanted()) {
        // Printing writes no file, so OUT must be absent; operations are allowed and run before
        // printing.
        if (batchJpeg || contactSheet || check || thumbnailSize > 0 || in.empty() || !out.empty()) {
            std::fprintf(stderr, "ornim-convert: --print and --print-pdf take IN and options only\n");
            return 1;
        }
        return ConvertPrintFile(printTarget, in, steps);
    }
    // A plain conversion needs IN and OUT, while --check needs IN and no OUT.
    if (!batchJpeg && !contactSheet && (in.empty() || (out.empty() && !check) || (check && !out.empty()))) {
        Usage();
        return 1;
    }
    // --check and --batch-jpeg return before the save, so any nonzero position lets them past the
    // extension test.
    int index = check || batchJpeg ? 1 : InitialSaveIndex(out);
    if (index == 0) {
        std::fprintf(stderr, "ornim-convert: the extension of %s names no format\n", out.c_str());
        return 1;
    }
    // Each flag acts only on its own position: --os2 turns 2 into 3, --gif87a turns 5 into 4 and
    // --lzw turns 9 into 10. On any other position the flag has no effect.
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
        // The low four bits of the style give the box kind; only yes/no boxes are answered by
        // their text, and every other box gets Cancel.
        if ((style & 0x0F) == platform::BoxYesNo) {
            // This is checked before the general "Abort" test, which would otherwise answer Yes
            // and stop the JPEG decode.
            if (text.find("Abort decompression?") != std::string::npos)
                return int(platform::AnswerNo);
            return text.find("Abort") != std::string::npos ? int(platform::AnswerYes)
                                                           : int(platform::AnswerNo);
        }
        return int(platform::AnswerCancel);
    };
    // The progress line is shown only when standard error is a terminal and --quiet was not given,
    // so redirected output holds no carriage returns.
    const bool progress = !quiet && ::isatty(2);
    if (progress)
        console.onTitle = [](const std::string& title) {
            // The carriage return rewrites the same line for each new title.
            std::fprintf(stderr, "\r%s ", title.c_str());
            std::fflush(stderr);
        };

    // Set up once, before the batch, the sheet or the load runs.
    if (!QuantizerInit()) {
        std::fprintf(stderr, "ornim-convert: Not enough memory !\n");
        return 1;
    }
    // RunBatchJpeg gives the exit status itself.
    if (batchJpeg)
        return RunBatchJpeg(batchFiles);
    DIBImage& image = CurrentImage();
    // The converter works on the shared current image with undo switched off.
    image.undoEnabled = false;
    bool anyFailed = false;
    int ok = 0;
    if (contactSheet) {
        ok = BuildConverterSheet(image, sheetFiles, sheetSize, anyFailed);
    } else {
        // The file title is set from IN's base name before loading.
        SetIoFileTitle(BaseName(in));
        ok = LoadImageFile(image, in.c_str());
    }
    // \r followed by the erase-to-end-of-line escape clears the progress line before any later
    // message.
    if (progress)
        std::fprintf(stderr, "\r\033[K");
    if (!ok)
        return 1;
    // --check stops after a successful load, with no operations and no save.
    if (check)
        return 0;
    // Operations run in command-line order on the same image; the first failure ends the run
    // before anything is saved.
    for (const ConvertStep& step : steps) {
        std::string error;
        if (!step(image, error)) {
            std::fprintf(stderr, "ornim-convert: %s\n", error.c_str());
            return 1;
        }
    }
    // The save-list position becomes the file type, and OUT's base name becomes the title, before
    // saving.
    image.SetFileType(SaveTypeCode(index));
    SetIoFileTitle(BaseName(out));
    ok = SaveImageFile(image, out.c_str());
    if (progress)
        std::fprintf(stderr, "\r\033[K");
    // A saved contact sheet still exits with 1 when any of its files failed.
    return ok && !anyFailed ? 0 : 1;
}

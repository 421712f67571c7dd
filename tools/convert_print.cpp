/*
 * Lets the converter print a loaded picture instead of saving it, through the same printer setup
 * and PrintImage path the Print command uses. ParsePrintOption fills a ConvertPrintTarget from the
 * command line and stores the page options straight into the settings. ConvertPrintFile then loads
 * IN, runs the command line's steps and hands the picture to ConvertPrint. ConvertPrint builds a
 * printer record for a CUPS queue or a PDF file, prints one page and releases the setup. Both
 * print functions install their own console answer handler, since no one is there to answer
 * questions.
 */
#include "tools/convert_print.h"

#include "batch/print.h"
#include "formats/filetypes.h"
#include "platform/console.h"
#include "retouch/quantize.h"
#include "services/app_state.h"
#include "settings/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

const char* const kConvertPrintHelp =
    "printing (instead of OUT):\n"
    "  --print QUEUE    print IN on the CUPS queue QUEUE, as the Print command does\n"
    "  --print-pdf FILE print IN into the PDF file FILE (A4, or Letter where the\n"
    "                   locale measures in inches)\n"
    "  --print-dpi N    print at N dots per inch (default: the queue's resolution,\n"
    "                   600 for a PDF file)\n"
    "  --fit-page, --no-fit-page        fit the picture to the page or not\n"
    "  --center-page, --no-center-page  centre it on the page or not\n"
    "  --print-scale COLSxROWS          scale it by COLS % across and ROWS % down\n"
    "                   (20..900 each)\n";

namespace {

// Accepts only one to six decimal digits, so atoi cannot overflow int, and signs, spaces or
// trailing text are refused; `value` is written before the range test, e.g. "5000" with high 4800
// stores 5000 and returns false.
bool ParseNumber(const std::string& text, int low, int high, int& value) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::atoi(text.c_str());
    return value >= low && value <= high;
}

} // namespace

int ParsePrintOption(int argc, char** argv, int& i, ConvertPrintTarget& target,
                     std::string& error) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--print" || a == "--print-pdf") {
        // A second --print or --print-pdf is refused, because Wanted() is already true once either
        // name is set.
        if (!hasValue || target.Wanted()) {
            error = a + " takes one QUEUE or FILE, once";
            return -1;
        }
        (a == "--print" ? target.queue : target.pdfFile) = argv[++i];
        // An empty name would leave Wanted() false, so the option would otherwise be dropped
        // without a word.
        if ((a == "--print" ? target.queue : target.pdfFile).empty()) {
            error = a + " takes a name";
            return -1;
        }
        return 1;
    }
    if (a == "--print-dpi") {
        if (!hasValue || !ParseNumber(argv[i + 1], 10, 4800, target.dpi)) {
            error = "--print-dpi takes a resolution of 10..4800";
            return -1;
        }
        ++i;
        return 1;
    }
    if (a == "--fit-page" || a == "--no-fit-page") {
        // These page options are stored in the settings rather than in `target`; the last of a
        // pair on the line wins.
        SetOption(Opt::FitPrinterPage, a == "--fit-page" ? 1 : 0);
        return 1;
    }
    if (a == "--center-page" || a == "--no-center-page") {
        SetOption(Opt::CenterPrinterPage, a == "--center-page" ? 1 : 0);
        return 1;
    }
    if (a == "--print-scale") {
        // A missing value gives an empty string, which has no 'x' and so fails below; "150x80"
        // splits at 3 into cols 150 and rows 80, while "x80" fails on its empty first part.
        const std::string v = hasValue ? argv[i + 1] : "";
        const std::size_t x = v.find('x');
        int cols = 0, rows = 0;
        if (x == std::string::npos || !ParseNumber(v.substr(0, x), 20, 900, cols) ||
            !ParseNumber(v.substr(x + 1), 20, 900, rows)) {
            error = "--print-scale takes COLSxROWS, each 20..900";
            return -1;
        }
        SetOption(Opt::PercentColsPrint, cols);
        SetOption(Opt::PercentRowsPrint, rows);
        ++i;
        return 1;
    }
    // 0 lets the caller offer argv[i] to the other parsers.
    return 0;
}

int ConvertPrint(const ConvertPrintTarget& target, DIBImage& image, const std::string& title) {
    platform::PrintService* service = platform::Printing();
    // Without a print service nothing is printed and no message is written here.
    if (!service)
        return 1;
    // InitPrinterSetup comes before ThePrinterSetup is taken and written, and FreePrinterSetup
    // follows PrintImage below.
    InitPrinterSetup(0);
    PrinterSetup& setup = ThePrinterSetup();
    platform::PrinterRecord record;
    if (!target.pdfFile.empty()) {
        // A PDF target uses the PDF device with the file as both output file and port; otherwise
        // the queue name is looked up, and an unknown one stops here.
        record.device = "PDF";
        record.outputFile = target.pdfFile;
        record.port = target.pdfFile;
    } else if (!service->NamedPrinter(target.queue, record)) {
        std::fprintf(stderr, "ornim-convert: there is no printer %s\n", target.queue.c_str());
        return 1;
    }
    // A dpi of 0 keeps whatever resolution the record already has; otherwise record.quality and
    // record.yResolution both take it, e.g. --print-dpi 300 sets both to 300.
    if (target.dpi > 0) {
        record.quality = target.dpi;
        record.yResolution = target.dpi;
    }
    setup.record = record;
    setup.asked = true;
    // A picture of no size or larger than the page is skipped: the cautious
    // answer.
    auto& console = platform::Console();
    // The handler in place is kept, so other questions still get the caller's answers and it can
    // be put back after printing.
    auto before = console.unscriptedAnswer;
    console.unscriptedAnswer = [before](const std::string& text, unsigned style) {
        // Any question whose text contains ", skip?" is answered Yes; when there is no earlier
        // handler, every other question is answered No.
        if (text.find(", skip?") != std::string::npos)
            return int(platform::AnswerYes);
        return before ? before(text, style) : int(platform::AnswerNo);
    };
    const PrintResult result = PrintImage(image, title);
    // Restored straight after PrintImage, so the skip answer applies only to this one print.
    console.unscriptedAnswer = before;
    FreePrinterSetup();
    // A skipped picture is reported here; any result other than Printed or Skipped also gives 1.
    if (result == PrintResult::Skipped) {
        std::fprintf(stderr, "ornim-convert: the picture was not printed\n");
        return 1;
    }
    return result == PrintResult::Printed ? 0 : 1;
}

int ConvertPrintFile(const ConvertPrintTarget& target, const std::string& in,
                     const std::vector<ConvertStep>& steps) {
    // Nobody is there to answer: a damaged file is not printed.
    platform::Console().unscriptedAnswer = [](const std::string& text, unsigned style) {
        // This handler stays in place for the rest of the run: (style & 0x0F) picks out the box
        // kind, a yes/no question is answered Yes only when its text contains "Abort", and any
        // other kind of box gets Cancel.
        if ((style & 0x0F) == platform::BoxYesNo)
            return text.find("Abort") != std::string::npos ? int(platform::AnswerYes)
                                                           : int(platform::AnswerNo);
        return int(platform::AnswerCancel);
    };
    // The quantizer is set up before the picture is loaded.
    if (!QuantizerInit()) {
        std::fprintf(stderr, "ornim-convert: Not enough memory !\n");
        return 1;
    }
    DIBImage& image = CurrentImage();
    image.undoEnabled = false;
    const std::size_t slash = in.find_last_of('/');
    // The title is the name after the last slash: "/tmp/a.png" gives "a.png", and a name without a
    // slash is used whole.
    const std::string title = slash == std::string::npos ? in : in.substr(slash + 1);
    SetIoFileTitle(title);
    if (!LoadImageFile(image, in.c_str()))
        return 1;
    // Steps run in command-line order on the same image; the first failure stops the run, and
    // nothing is printed.
    for (const ConvertStep& step : steps) {
        std::string error;
        if (!step(image, error)) {
            std::fprintf(stderr, "ornim-convert: %s\n", error.c_str());
            return 1;
        }
    }
    return ConvertPrint(target, image, title);
}

// The converter's printing (--print QUEUE, --print-pdf OUT.pdf) with the
// Print command's own code.
#pragma once

#include "image/dib_image.h"
#include "tools/convert_steps.h"

#include <string>
#include <vector>

struct ConvertPrintTarget {
    std::string queue;   // a CUPS queue
    std::string pdfFile; // or a PDF file
    int dpi = 0;         // 0: the queue's own resolution (600 for a PDF file)
    bool Wanted() const { return !queue.empty() || !pdfFile.empty(); }
};

extern const char* const kConvertPrintHelp;

// Looks at argv[i]: 0 when it is no printing option; 1 when it was taken
// (i advanced past its values); -1 when it is wrong (`error` says why).
int ParsePrintOption(int argc, char** argv, int& i, ConvertPrintTarget& target,
                     std::string& error);

// Loads IN, runs the operations of the command line on it and prints it
// (ConvertPrint); the exit status.
int ConvertPrintFile(const ConvertPrintTarget& target, const std::string& in,
                     const std::vector<ConvertStep>& steps);

// Prints the picture as one page named `title`: 0 when printed, 1 when it
// failed or was not printed (a picture of no size or larger than the page
// is not printed: nobody is there to say otherwise).
int ConvertPrint(const ConvertPrintTarget& target, DIBImage& image, const std::string& title);

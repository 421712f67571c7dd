// ornim-convert's image filters: one of the twenty filters of the filter
// table by its index, or a matrix given on the command line, applied with
// the same code as the filter dialog.
#include "retouch/filter.h"
#include "settings/lists.h"
#include "tools/convert_steps.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A whole signed decimal number in lo..hi; false for anything else.
bool ParseInt(const std::string& text, int lo, int hi, int& value) {
    // An empty value is turned away before strtol is called. strtol skips leading blanks and stops
    // at the first character that is not a digit. The checks after it therefore reject " 5", "5x"
    // and "", and accept "+7" and "-3". A value outside the long range sets errno and is rejected
    // before the lo..hi test.
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno || !end || *end || end == text.c_str() || std::isspace((unsigned char)text[0]) ||
        v < lo || v > hi)
        return false;
    value = int(v);
    return true;
}

// "W1,...,W25[:DIVISOR[:BIAS]]"; false with `error` naming what is wrong.
bool ParseMatrix(const std::string& text, FilterSpec& f, std::string& error) {
    const std::string option = "--filter-matrix: ";
    // Everything before the first colon is the weights. With no colon, substr(0, npos) takes the
    // whole text and the divisor and bias keep their defaults.
    const std::size_t colon = text.find(':');
    const std::string weights = text.substr(0, colon);
    std::size_t at = 0;
    for (int i = 0; i < 25; ++i) {
        const std::size_t comma = weights.find(',', at);
        // Each of the first 24 weights must be followed by a comma and the 25th must not. With 24
        // items, weight 24 finds no comma and fails. With 26 items, weight 25 still finds one and
        // fails.
        if ((comma == std::string::npos) != (i == 24)) {
            error = option + "give 25 weights separated by commas, row by row";
            return false;
        }
        // For the 25th weight the length is npos, so the item runs to the end of the weights text.
        const std::string item = weights.substr(at, comma == std::string::npos ? comma : comma - at);
        if (!ParseInt(item, -kFilterWeightLimit, kFilterWeightLimit, f.matrix[std::size_t(i)])) {
            error = option + "weight " + std::to_string(i + 1) + " (\"" + item +
                    "\") must be an integer of -255..255";
            return false;
        }
        // After the 25th weight, comma is npos and this wraps to 0, but the loop has ended and the
        // value is not read again.
        at = comma + 1;
    }
    // These defaults are set only after all 25 weights have parsed, so a matrix with no colon
    // divides by 1 and adds nothing.
    f.divisor = 1;
    f.bias = 0;
    if (colon == std::string::npos)
        return true;
    const std::string rest = text.substr(colon + 1);
    const std::size_t second = rest.find(':');
    // The rest is split once more at its first colon. For "...:100:0" the divisor is "100" and the
    // bias "0". A further colon, as in "100:0:5", leaves ":5" in the bias text, which ParseInt
    // rejects.
    const std::string divisor = rest.substr(0, second);
    if (!ParseInt(divisor, 1, kFilterDivisorMax, f.divisor)) {
        error = option + "the divisor (\"" + divisor + "\") must be an integer of 1..999";
        return false;
    }
    if (second == std::string::npos)
        return true;
    const std::string bias = rest.substr(second + 1);
    if (!ParseInt(bias, -kFilterBiasLimit, kFilterBiasLimit, f.bias)) {
        error = option + "the bias (\"" + bias + "\") must be an integer of -255..255";
        return false;
    }
    return true;
}

ConvertStep FilterStep(const FilterSpec& filter) {
    // The lambda holds its own copy of the spec, so later changes to the filter table do not alter
    // a step that was already queued.
    return [filter](DIBImage& image, std::string& error) {
        if (FilterImage(image, filter))
            return true;
        error = "Not enough memory !";
        return false;
    };
}

// Returns 0 when the option is not one of the two here, -1 with error set, or 1 after queuing a
// step. It also moves i past the value it consumed.
int ParseFilterOption(int argc, char** argv, int& i, std::vector<ConvertStep>& steps,
                      std::string& error) {
    const std::string a = argv[i];
    if (a != "--filter" && a != "--filter-matrix")
        return 0;
    if (i + 1 >= argc) {
        error = a + " needs a value";
        return -1;
    }
    const std::string value = argv[++i];
    FilterSpec filter;
    if (a == "--filter") {
        int index = 0;
        if (!ParseInt(value, 0, kFilterCount - 1, index)) {
            error = "--filter: \"" + value + "\" is not a filter index of 0..19";
            return -1;
        }
        // The table as the program starts with it: the nine named filters,
        // then "Identity".
        SetDefaultFilterTable();
        filter = Filters()[std::size_t(index)];
    } else if (!ParseMatrix(value, filter, error)) {
        return -1;
    }
    steps.push_back(FilterStep(filter));
    return 1;
}

} // namespace

// The extern gives this namespace-scope const definition external linkage, so code outside this
// file can find the help text and the parser. The Smooth + example in the help is a valid value
// for --filter-matrix: 25 weights, a divisor of 100 and a bias of 0.
extern const ConvertOptionFamily kFilterOptions{
    "  --filter N       apply filter N of the built-in filter table (all three channels):\n"
    "                   0 Smooth, 1 Smooth +, 2 Blur, 3 Sharpen, 4 Detail, 5 Edge enhance,\n"
    "                   6 Edge enhance +, 7 Find edges, 8 Contour, 9..19 Identity\n"
    "  --filter-matrix W1,...,W25[:DIVISOR[:BIAS]]\n"
    "                   apply a 5 x 5 filter: 25 integer weights -255..255, row by row\n"
    "                   as the filter dialog shows them, a divisor 1..999 (default 1) and\n"
    "                   a bias -255..255 (default 0); e.g. Smooth +:\n"
    "                   1,1,1,1,1,1,5,5,5,1,1,5,44,5,1,1,5,5,5,1,1,1,1,1,1:100:0\n",
    ParseFilterOption,
};

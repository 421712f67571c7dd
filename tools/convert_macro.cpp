// ornim-convert's macros: --macro N runs macro N of the table (the built-in
// macros, or those of --settings FILE) with the viewer's own code, and
// --list-macros shows the table.
#include "retouch/macro.h"
#include "settings/lists.h"
#include "tools/convert_steps.h"

#include <cstdio>
#include <string>

namespace {

// A whole number of 0..16 and nothing else.
bool ParseIndex(const std::string& text, int& index) {
    if (text.empty() || text.size() > 2)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v >= kMacroCount)
        return false;
    index = v;
    return true;
}

int ParseMacroOption(int argc, char** argv, int& i, std::vector<ConvertStep>& steps,
                     std::string& error) {
    const std::string a = argv[i];
    if (a != "--macro")
        return 0;
    int index = 0;
    if (i + 1 >= argc || !ParseIndex(argv[i + 1], index)) {
        error = "--macro takes a macro number of 0.." + std::to_string(kMacroCount - 1) +
                (i + 1 < argc ? std::string(" (got '") + argv[i + 1] + "')" : std::string());
        return -1;
    }
    ++i;
    // The table is looked up when the step runs: by then every option,
    // --settings included, has been read.
    steps.push_back([index](DIBImage& image, std::string& err) {
        MacroRunOptions options;
        options.inPlace = true;
        if (RunMacro(image, Macros().macros[std::size_t(index)], options) ==
            MacroResult::kNoMemory) {
            err = "--macro " + std::to_string(index) + ": Not enough memory !";
            return false;
        }
        return true;
    });
    return 1;
}

} // namespace

void ListMacros() {
    const MacroTable& table = Macros();
    for (int m = 0; m < kMacroCount; ++m) {
        const Macro& macro = table.macros[std::size_t(m)];
        std::printf("%c%2d  %s\n", m == table.current ? '*' : ' ', m, macro.name.c_str());
        for (int s = 0; s < kMacroSteps; ++s) {
            const MacroStep& step = macro.steps[std::size_t(s)];
            if (step.code != kOpNone)
                std::printf("       %d: %s\n", s, DescribeMacroStep(step).c_str());
        }
    }
}

extern const ConvertOptionFamily kMacroFamily{
    "macros (the viewer's Ctrl+K; with --settings FILE the macros of FILE):\n"
    "  --macro N        run macro N, 0..16, as numbered in the settings file\n"
    "  --list-macros    print the macros, their numbers and steps on standard output\n"
    "                   (* marks the current one) and end\n",
    ParseMacroOption,
};

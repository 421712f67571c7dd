/*
 * Holds three settings-backed tables as file-local objects handed out by reference: curve
 * functions, 5×5 filters and one-keystroke macros. Each table has default contents, readers that
 * take values from a Profile and writers that store them back. Every Read or Write comes in two
 * forms: one works on a given Profile, the other opens the settings file itself, and the writing
 * form loads the file for update and reports whether the save succeeded. Reading is lenient:
 * out-of-range selections are dropped, empty function slots close up and are refilled, a zero
 * divisor becomes 1, and an unknown macro code leaves its step unchanged.
 */
#include "settings/lists.h"

#include "settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

namespace {

constexpr const char* kFunctionsSection = "Functions";
constexpr const char* kFiltersSection = "Filters";
constexpr const char* kMacrosSection = "One keystroke retouch";

FunctionList functions;
FilterTable filters;
MacroTable macros;

constexpr const char* kChannel = "RGB";

// All three numbers are always passed; snprintf ignores arguments beyond the format's conversions,
// so "Function%d" and "KS%dOper%dParam%d" share this helper. Keys longer than 63 characters are
// cut short.
std::string Key(const char* format, int a, int b = 0, int c = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

// channel must be 0, 1 or 2; it picks 'R', 'G' or 'B', so ("UseFunction", 1) gives "UseFunctionG".
std::string ChannelKey(const char* prefix, int channel) {
    return std::string(prefix) + kChannel[channel];
}

// ---- Default tables ----

constexpr const char* kDefaultFunctions[] = {
    "x^2",
    "x^1.5",
    "x^(1/2)",
    "x^(2/3)",
    "x<0.8?x:0.8+(x-0.8)/2",
    "x*0.7+0.15",
    "x/0.7-3/14",
    "log(9*x+1,10)",
    "log(4*x+1,5)",
    "x<=0.5?sin(x*pi)/2:(sin(x*pi+pi)+1)/2+0.5",
};

struct DefaultFilter {
    const char* name;
    int divisor;
    int bias;
    std::array<int, 25> matrix;
};

constexpr std::array<int, 25> kFindEdges = {0, 0, 0,  0, 0,  0, -1, -1, -1, 0, 0, -1, 8,
                                            -1, 0, 0, -1, -1, -1, 0, 0,  0,  0, 0, 0};

// Find edges and Contour share one matrix; Contour differs only in its bias of 255.
constexpr DefaultFilter kDefaultFilters[kNamedFilterCount] = {
    {"Smooth", 13, 0, {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 5, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
    {"Smooth +", 100, 0, {1, 1, 1, 1, 1, 1, 5, 5, 5, 1, 1, 5, 44, 5, 1, 1, 5, 5, 5, 1, 1, 1, 1, 1, 1}},
    {"Blur", 16, 0, {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
    {"Sharpen",
     16,
     0,
     {0, 0, 0, 0, 0, 0, -2, -2, -2, 0, 0, -2, 32, -2, 0, 0, -2, -2, -2, 0, 0, 0, 0, 0, 0}},
    {"Detail", 6, 0, {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 10, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0}},
    {"Edge enhance",
     2,
     0,
     {0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 10, -1, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0}},
    {"Edge enhance +",
     1,
     0,
     {0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 9, -1, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0}},
    {"Find edges", 1, 0, kFindEdges},
    {"Contour", 1, 255, kFindEdges},
};

struct OpInfo {
    const char* name;
    int count;
    int low;
    int high;
    int replacement;
};

// Indexed by macro op code, so the order of entries must follow the kOp codes. The parameter
// ranges repeat the slider ranges of retouch.h, and every replacement is 0.
constexpr OpInfo kOps[kMacroOpCount] = {
    {"No operation", 0, 0, 0, 0},      {"Gamma correction", 3, -99, 300, 0},
    {"Color balance", 3, -255, 255, 0}, {"Contrast enhance", 1, -64, 64, 0},
    {"HSV enhance", 3, -359, 359, 0},   {"YCbCr enhance", 3, -255, 255, 0},
    {"Exp enhance", 1, 0, 5, 0},        {"Log enhance", 1, 0, 200, 0},
    {"SineH enhance", 1, 0, 99, 0},     {"Image filter", 1, 0, 19, 0},
};

struct DefaultStep {
    std::uint8_t code;
    std::int16_t param[3];
};
struct DefaultMacro {
    const char* name;
    DefaultStep steps[2];
};
// Only the listed macros get contents. SetDefaultMacros leaves the remaining slots as "Not
// defined" with zeroed steps. Every parameter is copied, but WriteMacroTable stores only as many
// as the op's count.
constexpr DefaultMacro kDefaultMacros[] = {
    {"very dark+low contrast", {{kOpSineH, {60, 0, 0}}, {kOpLog, {10, 0, 0}}}},
    {"very dark+high contrast", {{kOpLog, {100, 0, 0}}, {kOpExp, {1, 0, 0}}}},
    {"dark+low contrast", {{kOpSineH, {30, 0, 0}}, {kOpLog, {5, 0, 0}}}},
    {"dark+high contrast", {{kOpLog, {10, 0, 0}}, {kOpExp, {1, 0, 0}}}},
    {"dark+yellowish", {{kOpLog, {30, 0, 0}}, {kOpGamma, {16, 0, 8}}}},
};

// Returns nullptr for any code outside kOps; the Macro* accessors below turn that into 0 or "".
const OpInfo* Op(int code) {
    return code >= 0 && code < kMacroOpCount ? &kOps[code] : nullptr;
}

} // namespace

// ---- Buffers ----

bool AllocateListBuffers() {
    // Any failed reservation releases everything reserved so far and reports false, so the buffers
    // are never left partly reserved.
    try {
        for (std::string& text : functions.text)
            text.reserve(kFunctionMaxChars + 1);
        for (FilterSpec& filter : filters)
            filter.name.reserve(kFilterNameMaxChars + 1);
    } catch (const std::bad_alloc&) {
        FreeListBuffers();
        return false;
    }
    return true;
}

void FreeListBuffers() {
    // Swapping with an empty string releases the capacity, which clear() would keep.
    for (std::string& text : functions.text)
        std::string().swap(text);
    for (FilterSpec& filter : filters)
        std::string().swap(filter.name);
}

// ---- Curve functions ----

FunctionList& Functions() { return functions; }

void SetDefaultFunctionList() {
    for (int i = 0; i < kFunctionSlots; ++i)
        functions.text[i] = i < int(std::size(kDefaultFunctions)) ? kDefaultFunctions[i] : "x";
    functions.count = kFunctionSlots;
    for (int c = 0; c < 3; ++c) {
        functions.selected[c] = 0;
        functions.use[c] = 1;
    }
}

void ReadFunctionList(const Profile& p) {
    // "NFunctions" is not trusted: all twenty keys are read, and the empty
    // ones close up.
    int count = 0;
    for (int i = 0; i < kFunctionSlots; ++i) {
        std::string text =
            p.GetString(kFunctionsSection, Key("Function%d", i), "", kFunctionMaxChars);
        if (!text.empty())
            functions.text[count++] = std::move(text);
    }
    // Refilled slots get "x" at slot 0, which happens only when nothing was read, and x^(1/(k+1))
    // elsewhere: k=3 gives "x^(1/4)".
    for (int k = count; k < kFunctionSlots; ++k)
        functions.text[k] = k == 0 ? std::string("x") : Key("x^(1/%d)", k + 1);
    functions.count = kFunctionSlots;
    for (int c = 0; c < 3; ++c) {
        // A missing key keeps the current selection, and the range check below applies to it too.
        int slot = p.GetInt(kFunctionsSection, ChannelKey("Function", c), functions.selected[c]);
        // A negative slot would index outside the list as surely as a large one.
        functions.selected[c] = slot >= 0 && slot < functions.count ? slot : 0;
        functions.use[c] = p.GetInt(kFunctionsSection, ChannelKey("UseFunction", c), functions.use[c]);
    }
}

void ReadFunctionList() {
    Profile p(SettingsFilePath());
    p.Load();
    ReadFunctionList(p);
}

void WriteFunctionList(Profile& p) {
    // The count is clamped to 0..kFunctionSlots before it is written. Each text is stored cut to
    // kFunctionMaxChars, and selected and use are narrowed to int16.
    const int count = std::clamp(functions.count, 0, kFunctionSlots);
    p.WriteInt(kFunctionsSection, "NFunctions", count);
    for (int i = 0; i < count; ++i)
        p.WriteString(kFunctionsSection, Key("Function%d", i),
                      std::string_view(functions.text[i]).substr(
                          0, std::min(functions.text[i].size(), kFunctionMaxChars)));
    for (int c = 0; c < 3; ++c)
        p.WriteInt(kFunctionsSection, ChannelKey("Function", c), std::int16_t(functions.selected[c]));
    for (int c = 0; c < 3; ++c)
        p.WriteInt(kFunctionsSection, ChannelKey("UseFunction", c), std::int16_t(functions.use[c]));
}

bool WriteFunctionList() {
    Profile p(SettingsFilePath());
    // If the file cannot be loaded for update, nothing is written and false is returned.
    if (!p.LoadForUpdate())
        return false;
    WriteFunctionList(p);
    return p.Save();
}

// ---- Filters ----

FilterTable& Filters() { return filters; }

void RestoreNamedFilterDefaults() {
    for (int i = 0; i < kNamedFilterCount; ++i) {
        const DefaultFilter& d = kDefaultFilters[i];
        filters[i] = FilterSpec{};
        filters[i].name = d.name;
        filters[i].divisor = d.divisor;
        filters[i].bias = d.bias;
        filters[i].matrix = d.matrix;
    }
}

void SetDefaultFilterTable() {
    RestoreNamedFilterDefaults();
    for (int i = kNamedFilterCount; i < kFilterCount; ++i) {
        filters[i] = FilterSpec{};
        filters[i].name = "Identity";
    }
}

// Returns how many numbers were parsed. Matrix entries past that count keep their previous values,
// so "" changes nothing and returns 0. A leading '+' is accepted. Any character other than a comma
// after a number ends the parse.
int ParseFilterSpec(std::string_view text, std::array<int, 25>& matrix) {
    // The numbers are "%d" fields joined by single commas: blanks may come
    // before a number, nothing between a number and its comma.
    std::size_t i = 0;
    int n = 0;
    while (n < 25) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                                   text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            negative = text[i++] == '-';
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            break;
        std::uint32_t value = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = value * 10u + std::uint32_t(text[i] - '0');
        if (negative)
            value = 0u - value;
        // Digits accumulate modulo 2^32, and only the low 16 bits are kept as a signed value.
        // "70000" stores 4464 (70000 − 65536), and "-5" becomes 0xFFFB, which reads back as -5.
        matrix[n++] = std::int16_t(std::uint16_t(value & 0xFFFFu));
        if (i >= text.size() || text[i] != ',')
            break;
        ++i;
    }
    return n;
}

std::string FormatFilterSpec(const std::array<int, 25>& matrix) {
    std::string text;
    for (int i = 0; i < 25; ++i) {
        if (i)
            text += ',';
        // Each entry is narrowed to int16 the same way ParseFilterSpec narrows, so a table written
        // here reads back unchanged.
        text += std::to_string(std::int16_t(matrix[i]));
    }
    return text;
}

void ReadFilterTable(const Profile& p) {
    for (int i = 0; i < kFilterCount; ++i) {
        FilterSpec& f = filters[i];
        // Each filter restarts from FilterSpec's defaults, so a missing key yields the struct
        // default rather than the previous table value.
        f = FilterSpec{};
        f.name = p.GetString(kFiltersSection, Key("Filter%dName", i), "", kFilterNameMaxChars);
        f.colorFlag = p.GetInt(kFiltersSection, Key("Filter%dColor", i), f.colorFlag);
        f.useRed = p.GetInt(kFiltersSection, Key("Filter%dR", i), f.useRed);
        f.useGreen = p.GetInt(kFiltersSection, Key("Filter%dG", i), f.useGreen);
        f.useBlue = p.GetInt(kFiltersSection, Key("Filter%dB", i), f.useBlue);
        f.divisor = p.GetInt(kFiltersSection, Key("Filter%dDiv", i), f.divisor);
        // Every filter divides by its divisor: a zero from a hand-edited
        // file would stop the program the first time the filter runs.
        if (f.divisor == 0)
            f.divisor = 1;
        f.bias = p.GetInt(kFiltersSection, Key("Filter%dBias", i), f.bias);
        // The parsed count is ignored: a short or missing spec leaves the remaining entries at
        // their FilterSpec defaults.
        ParseFilterSpec(p.GetString(kFiltersSection, Key("Filter%dSpec", i), ""), f.matrix);
    }
}

void ReadFilterTable() {
    Profile p(SettingsFilePath());
    p.Load();
    ReadFilterTable(p);
}

void WriteFilterTable(Profile& p) {
    for (int i = 0; i < kFilterCount; ++i) {
        const FilterSpec& f = filters[i];
        p.WriteString(kFiltersSection, Key("Filter%dName", i),
                      std::string_view(f.name).substr(0, std::min(f.name.size(), kFilterNameMaxChars)));
        p.WriteInt(kFiltersSection, Key("Filter%dColor", i), std::int16_t(f.colorFlag));
        p.WriteInt(kFiltersSection, Key("Filter%dR", i), std::int16_t(f.useRed));
        p.WriteInt(kFiltersSection, Key("Filter%dG", i), std::int16_t(f.useGreen));
        p.WriteInt(kFiltersSection, Key("Filter%dB", i), std::int16_t(f.useBlue));
        p.WriteInt(kFiltersSection, Key("Filter%dDiv", i), std::int16_t(f.divisor));
        p.WriteInt(kFiltersSection, Key("Filter%dBias", i), std::int16_t(f.bias));
        p.WriteString(kFiltersSection, Key("Filter%dSpec", i), FormatFilterSpec(f.matrix));
    }
}

bool WriteFilterTable() {
    Profile p(SettingsFilePath());
    if (!p.LoadForUpdate())
        return false;
    WriteFilterTable(p);
    return p.Save();
}

// ---- Macros ----

MacroTable& Macros() { return macros; }

void SetDefaultMacros() {
    for (int m = 0; m < kMacroCount; ++m) {
        Macro& macro = macros.macros[m];
        macro.name = "Not defined";
        // Steps are cleared as well as names, so slots beyond the defaults hold no operations.
        macro.steps = {};
    }
    for (int m = 0; m < int(std::size(kDefaultMacros)); ++m) {
        Macro& macro = macros.macros[m];
        macro.name = kDefaultMacros[m].name;
        for (int s = 0; s < 2; ++s) {
            macro.steps[s].code = kDefaultMacros[m].steps[s].code;
            for (int p = 0; p < 3; ++p)
                macro.steps[s].param[p] = kDefaultMacros[m].steps[s].param[p];
        }
    }
}

int MacroParamCount(int code) { return Op(code) ? Op(code)->count : 0; }
int MacroParamLow(int code) { return Op(code) ? Op(code)->low : 0; }
int MacroParamHigh(int code) { return Op(code) ? Op(code)->high : 0; }
int MacroReplacement(int code) { return Op(code) ? Op(code)->replacement : 0; }
const char* MacroOpName(int code) { return Op(code) ? Op(code)->name : ""; }

// The parameter index must be below the op's count. For HSV, parameter 0 (hue) uses -359..359 and
// parameters 1 and 2 use -255..255.
bool MacroParamInRange(int code, int param, int value) {
    if (param < 0 || param >= MacroParamCount(code))
        return false;
    // HSV's hue turns a full circle; saturation and value are like the others.
    if (code == kOpHsv && param > 0)
        return value >= -255 && value <= 255;
    return value >= MacroParamLow(code) && value <= MacroParamHigh(code);
}

void ReadMacroTable(const Profile& p) {
    // A missing key keeps the current index.
    const int current = p.GetInt(kMacrosSection, "KSCurrent", macros.current);
    // An index outside the table would make the one-keystroke command run
    // a macro that does not exist; such a value is not taken.
    if (current >= 0 && current < kMacroCount)
        macros.current = current;
    for (int m = 0; m < kMacroCount; ++m) {
        Macro& macro = macros.macros[m];
        // A missing name key keeps the macro's current name.
        macro.name = p.GetString(kMacrosSection, Key("KS%dName", m), macro.name, kMacroNameMaxChars);
        for (int s = 0; s < kMacroSteps; ++s) {
            // The default is -1 so that a missing key fails Op and the step keeps its current code
            // and parameters. An out-of-range code does the same.
            const int code = p.GetInt(kMacrosSection, Key("KS%dOper%d", m, s), -1);
            if (!Op(code))
                continue;
            MacroStep& step = macro.steps[s];
            step.code = std::uint8_t(code);
            // Only the op's count of parameters is read; a missing parameter keeps its current
            // value, and the parameters beyond the count are untouched.
            for (int k = 0; k < MacroParamCount(code); ++k)
                step.param[k] = std::int16_t(
                    p.GetInt(kMacrosSection, Key("KS%dOper%dParam%d", m, s, k), step.param[k]));
        }
    }
}

void ReadMacroTable() {
    Profile p(SettingsFilePath());
    p.Load();
    ReadMacroTable(p);
}

void WriteMacroTable(Profile& p) {
    p.WriteInt(kMacrosSection, "KSCurrent", std::int16_t(macros.current));
    for (int m = 0; m < kMacroCount; ++m) {
        const Macro& macro = macros.macros[m];
        p.WriteString(kMacrosSection, Key("KS%dName", m),
                      std::string_view(macro.name).substr(
                          0, std::min(macro.name.size(), kMacroNameMaxChars)));
        for (int s = 0; s < kMacroSteps; ++s) {
            const MacroStep& step = macro.steps[s];
            // All kMacroSteps steps are written. Parameters are written only up to the op's count,
            // which matches what ReadMacroTable reads back.
            p.WriteInt(kMacrosSection, Key("KS%dOper%d", m, s), step.code);
            for (int k = 0; k < MacroParamCount(step.code); ++k)
                p.WriteInt(kMacrosSection, Key("KS%dOper%dParam%d", m, s, k), step.param[k]);
        }
    }
}

bool WriteMacroTable() {
    Profile p(SettingsFilePath());
    if (!p.LoadForUpdate())
        return false;
    WriteMacroTable(p);
    return p.Save();
}

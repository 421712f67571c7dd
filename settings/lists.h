// The three stored lists of the settings file: the curve-function list
// (section "Functions"), the filter table ("Filters") and the macro table
// ("One keystroke retouch"), with their defaults. Their dialogs read them
// from the file when they open and write them with their own Save.
#pragma once

#include "settings/profile.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Start-up: makes room for the function texts and filter names; false when
// memory is short (everything made is freed again).
bool AllocateListBuffers();
void FreeListBuffers();

// ---- Curve functions ----

inline constexpr int kFunctionSlots = 20;
inline constexpr std::size_t kFunctionMaxChars = 254;

struct FunctionList {
    std::array<std::string, kFunctionSlots> text;
    int count = kFunctionSlots;
    int selected[3] = {0, 0, 0};  // slot chosen for red, green, blue
    int use[3] = {1, 1, 1};       // red, green, blue take their curve from a function
};
FunctionList& Functions();
void SetDefaultFunctionList();

// Reads section "Functions": every non-empty "Function%d" of 0..19 in turn
// (so empty ones close up), the free slots filled, the count 20.
void ReadFunctionList();
void ReadFunctionList(const Profile& profile);
bool WriteFunctionList();
void WriteFunctionList(Profile& profile);

// ---- Filters ----

inline constexpr int kFilterCount = 20;
inline constexpr int kNamedFilterCount = 9;
inline constexpr std::size_t kFilterNameMaxChars = 14;

struct FilterSpec {
    std::string name;
    int colorFlag = 1;
    int useRed = 1;
    int useGreen = 1;
    int useBlue = 1;
    int divisor = 1;
    int bias = 0;
    std::array<int, 25> matrix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // row by row
};
using FilterTable = std::array<FilterSpec, kFilterCount>;
FilterTable& Filters();
// All twenty filters: nine named ones, then "Identity".
void SetDefaultFilterTable();
// Only the nine named filters (the filter dialog's "Defaults").
void RestoreNamedFilterDefaults();

// Reads up to 25 comma-separated numbers into `matrix` row by row, as many
// as the text holds; returns how many. Each number wraps to 16 bits.
int ParseFilterSpec(std::string_view text, std::array<int, 25>& matrix);
std::string FormatFilterSpec(const std::array<int, 25>& matrix);

// Reads section "Filters"; a missing entry reads as a nameless identity
// filter.
void ReadFilterTable();
void ReadFilterTable(const Profile& profile);
bool WriteFilterTable();
void WriteFilterTable(Profile& profile);

// ---- Macros ----

inline constexpr int kMacroCount = 17;
inline constexpr int kMacroSteps = 8;
inline constexpr int kMacroOpCount = 10;
inline constexpr std::size_t kMacroNameMaxChars = 25;

enum MacroOp : std::uint8_t {
    kOpNone = 0,
    kOpGamma = 1,
    kOpColorBalance = 2,
    kOpContrast = 3,
    kOpHsv = 4,
    kOpYCbCr = 5,
    kOpExp = 6,
    kOpLog = 7,
    kOpSineH = 8,
    kOpFilter = 9,
};

struct MacroStep {
    std::uint8_t code = kOpNone;
    std::int16_t param[3] = {0, 0, 0};
};
struct Macro {
    std::string name;
    std::array<MacroStep, kMacroSteps> steps;
};
struct MacroTable {
    std::array<Macro, kMacroCount> macros;
    int current = 0;
};
MacroTable& Macros();
// The seventeen default macros (the current index is left alone).
void SetDefaultMacros();

// The operation tables, by code 0..9 (any other code gives 0 or "").
int MacroParamCount(int code);
int MacroParamLow(int code);   // range of parameter 0 (and of 1, 2 except HSV)
int MacroParamHigh(int code);
int MacroReplacement(int code);
const char* MacroOpName(int code);
// Whether `value` lies in the range of parameter `param` of `code`.
bool MacroParamInRange(int code, int param, int value);

// Reads section "One keystroke retouch" over the table in memory: a
// missing or unknown operation code leaves its step as it was.
void ReadMacroTable();
void ReadMacroTable(const Profile& profile);
bool WriteMacroTable();
void WriteMacroTable(Profile& profile);

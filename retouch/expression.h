// The little language of the curve definitions y = f(x): a compiler from
// typed text to a postfix code, and a stack machine that runs the code in
// double precision.
//
// For a tone curve (the usual use) two calls are enough:
//
//     std::string text = "x^1.5";       // blanks are removed from it in place
//     ExpressionCode code;
//     int status = CompileCurveFunction(text, code);
//     if (status == kExprNoErrors)
//         status = EvaluateCurveMap(code, map);   // map: 256 entries of 16 bits
//     if (status != kExprNoErrors)
//         show StatusText(status); the map is left as it was
//
// EvaluateCurveMap runs the code at x = 0/255 ... 255/255 and stores
// map[i] = 255 * y truncated toward zero, limited to 0..255. Both functions
// are self-contained: each makes the variable table it needs and frees it
// (so do not call them while a table of your own is in use). Both return
// -1 in the unlikely case that the table cannot be allocated ("Not enough
// memory !").
//
// The lower-level interface below is the one the curve functions are built
// on: a variable table (module state), compilation against it, evaluation,
// and the status of the last compilation or evaluation.
//
// Typed text is untrusted: every fault (bad syntax, text too long for the
// code buffer, nesting too deep, too many pending values, division by zero,
// a function outside its domain) ends in a status code, never a crash.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum ExprStatus : int {
    kExprUnbalancedParenthesis = 0,
    kExprCommaExpected = 1,
    kExprParenthesisExpected = 2,
    kExprTooManyVariablesInExpression = 3, // not raised
    kExprExecutionError = 4,               // a function or operator outside its domain
    kExprSyntaxError = 5,
    kExprUndefinedFunction = 6,            // not raised
    kExprUndefinedVariable = 7,
    kExprDivisionByZero = 8,
    kExprOverflow = 9,                     // not raised
    kExprTooLong = 10,
    kExprTooComplex11 = 11,                // not raised
    kExprTooManyVariables = 12,
    kExprTooComplex = 13,                  // value stack full, or nesting too deep
    kExprTooLongIdentifier = 14,
    kExprNoErrors = 15,
};

inline constexpr std::size_t kExprCodeBytes = 590;
inline constexpr int kExprStackDepth = 20;
inline constexpr std::size_t kExprMaxNameChars = 32;
// Deepest nesting of parentheses, unary operators and function arguments
// the compiler follows; deeper text is "Expression too Complex". A text of
// 255 characters (the longest a definition can be) never reaches it.
inline constexpr int kExprMaxNesting = 256;

using ExpressionCode = std::array<std::uint8_t, kExprCodeBytes>;

// ---- Tone curves ----

// Compiles `text` as a function of the single variable x (no other names
// allowed). Blanks, tabs and line breaks are removed from `text`. Returns
// the status (kExprNoErrors on success).
int CompileCurveFunction(std::string& text, ExpressionCode& code);
// Runs code made by CompileCurveFunction for x = i / 255, i = 0..255, and
// fills `map` (see the top of this file). Stops at the first evaluation
// whose status is not kExprNoErrors and returns that status; `map` is
// written only when all 256 evaluations succeed.
int EvaluateCurveMap(const ExpressionCode& code, std::span<std::uint16_t, 256> map);

// ---- The language ----

// The variable table: room for `capacity` variables (at most 256, the code
// numbers them in one byte). False when memory is short. Sets the status to
// kExprNoErrors.
bool CreateVariableTable(int capacity);
void FreeVariableTable();
// Appends a variable (trailing blanks of the name removed, at most 32
// characters kept); returns its index, or -1 with status 12 when the table
// is full.
int AddVariable(std::string_view name, double value);
void SetVariable(int index, double value);
double GetVariable(int index);

// Compiles `text` into `code`; whitespace is deleted from `text` in place.
// Unknown names become new variables (value 0) when allowNewVariables,
// else they are "Undefined Variable". The status tells the outcome.
void CompileExpression(std::string& text, ExpressionCode& code, bool allowNewVariables);
// Runs `code`; 0.0 on error (see the status). Code not made by
// CompileExpression is refused with "Execution Error", never run past its end.
double EvaluateCode(const ExpressionCode& code);

int GetExpressionStatus();
const char* StatusText(int status);

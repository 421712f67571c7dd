// The curve-definition compiler and interpreter on arbitrary text. The
// first byte picks the variable table (room for 0 to 7 variables, new
// names allowed or not); the rest is the text. Whatever compiles is run at
// several values of x and as a whole tone curve. Findings besides the
// sanitizers' own: a status outside the table, blanks left in the text, a
// second compilation of the cleaned text that differs from the first.
#include "retouch/expression.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const unsigned options = data[0];
    const bool allowNew = options & 1;
    const int capacity = int((options >> 1) & 7);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    CreateVariableTable(capacity);
    const int x = AddVariable("x", 0.0);
    ExpressionCode code;
    CompileExpression(text, code, allowNew);
    const int status = GetExpressionStatus();
    if (status < 0 || status > kExprNoErrors)
        __builtin_trap();
    if (text.find_first_of(" \t\n\v\f\r") != std::string::npos)
        __builtin_trap();

    if (status == kExprNoErrors) {
        // The cleaned text compiles to the same code (the variables it
        // created are known now, so the same indices come out).
        std::string again = text;
        ExpressionCode second;
        CompileExpression(again, second, allowNew);
        if (GetExpressionStatus() != kExprNoErrors || second != code)
            __builtin_trap();
        for (double value : {0.0, 0.5, 1.0, -1.0, 1e300, std::nan("")}) {
            SetVariable(x, value);
            EvaluateCode(code);
            const int s = GetExpressionStatus();
            if (s < 0 || s > kExprNoErrors)
                __builtin_trap();
        }
    }
    FreeVariableTable();

    // The same text as a tone curve, the way the curve dialogs use it.
    std::string curveText(reinterpret_cast<const char*>(data + 1), size - 1);
    ExpressionCode curve;
    if (CompileCurveFunction(curveText, curve) == kExprNoErrors) {
        std::uint16_t map[256];
        std::memset(map, 0xFF, sizeof map);
        if (EvaluateCurveMap(curve, map) == kExprNoErrors)
            for (std::uint16_t v : map)
                if (v > 255)
                    __builtin_trap();
    }
    return 0;
}

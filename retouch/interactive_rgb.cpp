/*
 * Edits 256-entry tone curves point by point and fills them from typed expressions. SetCurvePoint
 * writes entries i and i + 1, then sweeps outward from them to pull the rest into order. Evaluate
 * compiles the text, evaluates it into a local table and copies that out only on success.
 */
#include "retouch/interactive_rgb.h"

#include "retouch/expression.h"

#include <algorithm>
#include <span>

void SetCurvePoint(std::uint16_t* map, int i, int v, int ordering) {
    i = std::clamp(i, 0, 255);
    v = std::clamp(v, 0, 255);
    map[i] = std::uint16_t(v);
    if (i < 255)
        map[i + 1] = std::uint16_t(v);
    // For an increasing curve, entries past i + 1 are raised to the running maximum and entries
    // before i are lowered to the running minimum. For example, with i = 100 and v = 50, map[102]
    // = 40 becomes 50 and map[99] = 60 becomes 50.
    if (ordering == kOrderIncreasing) {
        int running = v;
        for (int k = i + 2; k <= 255; ++k) {
            if (map[k] < running)
                map[k] = std::uint16_t(running);
            else
                running = map[k];
        }
        running = map[i];
        for (int k = i - 1; k >= 0; --k) {
            if (map[k] > running)
                map[k] = std::uint16_t(running);
            else
                running = map[k];
        }
    } else if (ordering == kOrderDecreasing) {
        int running = v;
        for (int k = i - 1; k >= 0; --k) {
            if (map[k] < running)
                map[k] = std::uint16_t(running);
            else
                running = map[k];
        }
        running = map[i];
        for (int k = i + 2; k <= 255; ++k) {
            if (map[k] > running)
                map[k] = std::uint16_t(running);
            else
                running = map[k];
        }
    }
}

namespace {

// Compiles and runs the definition over the 256 abscissae; a compilation
// that ended in "Execution Error" is still run, as the evaluation decides.
int Evaluate(std::string& text, std::uint16_t* out) {
    ExpressionCode code{};
    int status = CompileCurveFunction(text, code);
    if (status != kExprNoErrors && status != kExprExecutionError)
        return status;
    // The local table means a failed evaluation leaves the caller's map untouched.
    std::uint16_t map[256];
    status = EvaluateCurveMap(code, std::span<std::uint16_t, 256>(map, 256));
    if (status == kExprNoErrors && out)
        std::copy(map, map + 256, out);
    return status;
}

} // namespace

int ComputeFunctionMap(std::string& text, std::uint16_t* map) { return Evaluate(text, map); }

// With no map, the evaluation runs and nothing is copied.
int ValidateFunctionText(std::string& text) { return Evaluate(text, nullptr); }

// The tone curves of Interactive RGB: setting a curve by hand point by
// point (keeping it monotonic when asked), and filling one from a typed
// definition y = f(x).
#pragma once

#include <cstdint>
#include <string>

// How a curve drawn by hand is kept (the ids of the dialog's radio buttons).
enum CurveOrdering : int { kOrderNone = 102, kOrderIncreasing = 103, kOrderDecreasing = 104 };

// Sets map[i] (and map[i + 1]) to v, then raises or lowers the rest of the
// curve so that it keeps `ordering`. i and v are 0..255.
void SetCurvePoint(std::uint16_t* map, int i, int v, int ordering);

// Compiles `text` as a function of x (its blanks are removed in place) and,
// when every x = 0/255 .. 255/255 evaluates, fills `map` with 255 * y
// truncated and limited to 0..255. Returns the evaluator's status
// (kExprNoErrors on success; -1 when memory is short); on failure `map`
// is left as it was.
int ComputeFunctionMap(std::string& text, std::uint16_t* map);
// The same check without a map: whether the definition can be used.
int ValidateFunctionText(std::string& text);

// Running a macro: its eight steps in order, each on the result of the one
// before, with the operations of the Retouch menu (gamma, colour balance,
// contrast, HSV, YCbCr, exp, log, SineH, image filters), as one change of
// the picture with one undo step.
//
// A run of consecutive steps that each map every channel through a table
// of its own (gamma, balance, contrast, exp, log, SineH) is composed into
// one table first, by running those very steps on a 256-pixel ramp, and
// the picture is then passed through that table once: the result is the
// one the steps give one by one, in a single pass over the pixels.
#pragma once

#include "image/dib_image.h"
#include "settings/lists.h"

#include <functional>
#include <string>

enum class MacroResult {
    kDone,
    kNoImage,   // nothing was done
    kNoMemory,  // the picture is unchanged
    kCancelled, // the picture is as before the run
};

struct MacroRunOptions {
    // Work on the picture itself without keeping a copy: nothing is stored
    // for undo and nothing can be restored (ornim-convert).
    bool inPlace = false;
    // Asked before every pass over the picture after the first, with the
    // passes done and their number; false stops the run and restores the
    // picture. Not asked when the run is in place.
    std::function<bool(int done, int total)> proceed;
};

// Runs `macro` on `image`. A true-colour picture's old block becomes the
// undo step, a palette picture's old colour table does (only the table
// changes: image filters leave palette pictures alone). A step whose
// parameters lie outside their ranges runs with them limited to the
// ranges; a filter index outside the table does nothing.
MacroResult RunMacro(DIBImage& image, const Macro& macro, const MacroRunOptions& options = {});

// How many passes over the pixels `macro` makes on a picture of that kind.
int MacroPassCount(const Macro& macro, bool trueColor);

// "Gamma correction 16, 0, 8": a step as the name of its operation and
// the parameters it uses.
std::string DescribeMacroStep(const MacroStep& step);

#include "retouch/macro.h"

#include "retouch/color_transforms.h"
#include "retouch/filter.h"
#include "retouch/retouch.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

bool MapsEveryChannel(int code) {
    switch (code) {
    case kOpGamma:
    case kOpColorBalance:
    case kOpContrast:
    case kOpExp:
    case kOpLog:
    case kOpSineH:
        return true;
    default:
        return false;
    }
}

// One step inside the open retouch context.
void ApplyStep(const MacroStep& s) {
    const int a = s.param[0], b = s.param[1], c = s.param[2];
    switch (s.code) {
    case kOpGamma:
        ApplyGamma(a, b, c);
        break;
    case kOpColorBalance:
        ApplyColorBalance(a, b, c);
        break;
    case kOpContrast:
        ApplyContrast(a);
        break;
    case kOpHsv:
        ApplyHsv(a, b, c);
        break;
    case kOpYCbCr:
        ApplyYCbCr(a, b, c);
        break;
    case kOpExp:
        ApplyExp(a);
        break;
    case kOpLog:
        ApplyLog(a);
        break;
    case kOpSineH:
        ApplySineH(a);
        break;
    default:
        break;
    }
}

// One pass over the picture: the composed tables of a run of channel-map
// steps, or one HSV, YCbCr or filter step.
struct Pass {
    bool maps = false;
    MacroStep step;
    std::uint16_t red[256], green[256], blue[256];
};

// The tables of `steps` run one after the other: the steps themselves run
// on a ramp of the 256 grey levels, each channel of pixel i then holds what
// that channel's value i becomes.
bool Compose(const std::vector<MacroStep>& steps, Pass& pass) {
    DIBImage ramp;
    ramp.undoEnabled = false;
    if (!ramp.Create(256, 1, true, nullptr, 0, 0))
        return false;
    {
        DibLock lock(ramp);
        if (!lock)
            return false;
        std::uint8_t* row = ramp.RowPtr(0);
        for (int i = 0; i < 256; ++i)
            row[3 * i] = row[3 * i + 1] = row[3 * i + 2] = std::uint8_t(i);
    }
    if (!BeginRetouchInPlace(ramp, kRetouchNone))
        return false;
    for (const MacroStep& s : steps)
        ApplyStep(s);
    EndRetouch(true);
    DibLock lock(ramp);
    if (!lock)
        return false;
    const std::uint8_t* row = ramp.RowPtr(0);
    for (int i = 0; i < 256; ++i) {
        pass.blue[i] = row[3 * i];
        pass.green[i] = row[3 * i + 1];
        pass.red[i] = row[3 * i + 2];
    }
    pass.maps = true;
    return true;
}

// The passes `macro` makes; false when memory is short.
bool Plan(const Macro& macro, bool trueColor, std::vector<Pass>& passes) {
    try {
        std::vector<MacroStep> run;
        auto closeRun = [&] {
            if (run.empty())
                return true;
            passes.emplace_back();
            const bool ok = Compose(run, passes.back());
            run.clear();
            return ok;
        };
        for (const MacroStep& s : macro.steps) {
            if (MapsEveryChannel(s.code)) {
                run.push_back(s);
                continue;
            }
            const bool runs = s.code == kOpHsv || s.code == kOpYCbCr ||
                              (s.code == kOpFilter && trueColor && s.param[0] >= 0 &&
                               s.param[0] < kFilterCount);
            if (!runs)
                continue; // no operation: the maps on either side still compose
            if (!closeRun())
                return false;
            passes.emplace_back();
            passes.back().step = s;
        }
        return closeRun();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Runs one pass in the open context; false when memory ran short.
bool RunPass(DIBImage& image, const Pass& pass) {
    if (pass.maps) {
        std::memcpy(redMap, pass.red, sizeof redMap);
        std::memcpy(greenMap, pass.green, sizeof greenMap);
        std::memcpy(blueMap, pass.blue, sizeof blueMap);
        ApplyChannelMaps();
        return true;
    }
    if (pass.step.code == kOpFilter)
        return FilterImage(image, Filters()[std::size_t(pass.step.param[0])]);
    ApplyStep(pass.step);
    return true;
}

} // namespace

int MacroPassCount(const Macro& macro, bool trueColor) {
    std::vector<Pass> passes;
    return Plan(macro, trueColor, passes) ? int(passes.size()) : 0;
}

MacroResult RunMacro(DIBImage& image, const Macro& macro, const MacroRunOptions& options) {
    if (!image.HasImage())
        return MacroResult::kNoImage;
    std::vector<Pass> passes;
    if (!Plan(macro, image.IsTrueColor(), passes))
        return MacroResult::kNoMemory;
    const bool opened = options.inPlace ? BeginRetouchInPlace(image, kRetouchNone)
                                        : BeginRetouch(image, kRetouchNone);
    if (!opened)
        return MacroResult::kNoMemory;
    RetouchContext& c = CurrentRetouch();
    // A palette picture's table as it was: the undo step, or what a cancel
    // puts back. The context's own copy becomes each pass's source.
    RgbQuad original[256];
    std::memcpy(original, c.workTable, sizeof original);
    auto finish = [&](bool keep) {
        if (!c.isTrueColor)
            std::memcpy(c.workTable, original, sizeof original);
        EndRetouch(keep);
    };
    const int total = int(passes.size());
    for (int i = 0; i < total; ++i) {
        if (i > 0) {
            if (!options.inPlace && options.proceed && !options.proceed(i, total)) {
                finish(false);
                return MacroResult::kCancelled;
            }
            // Each pass works on what the one before made.
            if (c.isTrueColor)
                c.sourceBits = c.targetBits;
            else
                std::memcpy(c.workTable, c.targetTable, sizeof c.workTable);
        }
        if (!RunPass(image, passes[std::size_t(i)])) {
            finish(false);
            return MacroResult::kNoMemory;
        }
    }
    finish(true);
    return MacroResult::kDone;
}

std::string DescribeMacroStep(const MacroStep& step) {
    std::string text = MacroOpName(step.code);
    if (text.empty())
        text = "Unknown operation " + std::to_string(step.code);
    for (int p = 0; p < MacroParamCount(step.code); ++p)
        text += (p == 0 ? " " : ", ") + std::to_string(step.param[p]);
    return text;
}

// Macro runs against the same steps run one at a time, each in a retouch
// context of its own as its dialog runs it, on true-colour and palette
// pictures; undo, cancel and memory failure of a run.
#include "retouch/color_transforms.h"
#include "retouch/filter.h"
#include "retouch/macro.h"
#include "retouch/retouch.h"
#include "settings/lists.h"

#include "memory_cap.h"
#include "picture_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <string>
#include <vector>

namespace {

using testutil::Picture;
using testutil::Rgb;

// Every channel value appears, the channels differ, and there are flat and
// busy parts for the filters.
void MakeTrue(DIBImage& image, int w = 41, int h = 13) {
    ASSERT_TRUE(image.Create(w, h, true, nullptr, 0, 0));
    DibLock lock(image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = image.RowPtr(y) + 3 * x;
            p[0] = std::uint8_t(x * 7 + y * 3), p[1] = std::uint8_t((x * y * 13) ^ 0x5A),
            p[2] = std::uint8_t(255 - x * 5 - y);
        }
}

void MakePalette(DIBImage& image) {
    RgbQuad table[200];
    for (int i = 0; i < 200; ++i)
        table[i] = RgbQuad{std::uint8_t(i * 3), std::uint8_t(255 - i), std::uint8_t(i * 7), 0};
    ASSERT_TRUE(image.Create(23, 11, false, table, 200, 0));
    DibLock lock(image);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 23; ++x)
            image.RowPtr(y)[x] = std::uint8_t((x * 11 + y * 5) % 200);
}

std::vector<std::uint8_t> BlockBytes(const DIBImage& image) {
    const DibBlock& b = image.Block();
    return std::vector<std::uint8_t>(b.data(), b.data() + b.size());
}

std::size_t Digest(const DIBImage& image) {
    const DibBlock& b = image.Block();
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// The steps one by one, as their dialogs run them: a retouch context each,
// kept; the filter through the filter dialog's context.
void RunOneByOne(DIBImage& image, const Macro& macro) {
    for (const MacroStep& s : macro.steps) {
        const int a = s.param[0], b = s.param[1], c = s.param[2];
        if (s.code == kOpFilter) {
            if (!image.IsTrueColor() || a < 0 || a >= kFilterCount)
                continue;
            ASSERT_TRUE(BeginFilterRetouch(image, false));
            ASSERT_TRUE(ApplyFilter(a));
            EndFilterRetouch(true);
            continue;
        }
        if (s.code == kOpNone || s.code > kOpFilter)
            continue;
        ASSERT_TRUE(BeginRetouch(image, kRetouchNone));
        switch (s.code) {
        case kOpGamma: ApplyGamma(a, b, c); break;
        case kOpColorBalance: ApplyColorBalance(a, b, c); break;
        case kOpContrast: ApplyContrast(a); break;
        case kOpHsv: ApplyHsv(a, b, c); break;
        case kOpYCbCr: ApplyYCbCr(a, b, c); break;
        case kOpExp: ApplyExp(a); break;
        case kOpLog: ApplyLog(a); break;
        case kOpSineH: ApplySineH(a); break;
        }
        EndRetouch(true);
    }
}

Macro Make(std::vector<MacroStep> steps) {
    Macro m;
    m.name = "test";
    for (std::size_t i = 0; i < steps.size() && i < kMacroSteps; ++i)
        m.steps[i] = steps[i];
    return m;
}

std::vector<Macro> Cases() {
    SetDefaultMacros();
    SetDefaultFilterTable();
    std::vector<Macro> cases(Macros().macros.begin(), Macros().macros.begin() + 5);
    // Eight channel maps: one composed pass.
    cases.push_back(Make({{kOpGamma, {40, -20, 100}}, {kOpColorBalance, {30, -40, 5}},
                          {kOpContrast, {12}}, {kOpExp, {2}}, {kOpLog, {40}}, {kOpSineH, {25}},
                          {kOpContrast, {-20}}, {kOpGamma, {-50, 0, 200}}}));
    // Maps broken by HSV, YCbCr and filters, with no-operations between.
    cases.push_back(Make({{kOpLog, {30}}, {kOpNone}, {kOpHsv, {-300, 40, -20}},
                          {kOpColorBalance, {-10, 20, 0}}, {kOpFilter, {3}}, {kOpSineH, {60}},
                          {kOpYCbCr, {10, -30, 40}}, {kOpFilter, {8}}}));
    // Out of range from a hand-edited file: limited as the operations limit
    // them; a filter index past the table and an unknown code do nothing.
    cases.push_back(Make({{kOpGamma, {999, -500, 301}}, {kOpFilter, {20}}, {14, {5, 5, 5}},
                          {kOpContrast, {-900}}, {kOpHsv, {720, 300, -300}}, {kOpFilter, {-1}},
                          {kOpExp, {50}}, {kOpLog, {-3}}}));
    return cases;
}

TEST(MacroRun, EqualsTheStepsOneByOne) {
    const std::vector<Macro> cases = Cases();
    for (bool trueColor : {true, false}) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            for (bool inPlace : {false, true}) {
                DIBImage want, got;
                if (trueColor)
                    MakeTrue(want), MakeTrue(got);
                else
                    MakePalette(want), MakePalette(got);
                RunOneByOne(want, cases[i]);
                MacroRunOptions options;
                options.inPlace = inPlace;
                ASSERT_EQ(RunMacro(got, cases[i], options), MacroResult::kDone);
                EXPECT_EQ(BlockBytes(got), BlockBytes(want))
                    << "macro " << i << (trueColor ? " true colour" : " palette")
                    << (inPlace ? " in place" : "");
            }
        }
    }
}

TEST(MacroRun, ConsecutiveChannelMapsMakeOnePass) {
    const std::vector<Macro> cases = Cases();
    EXPECT_EQ(MacroPassCount(cases[0], true), 1);
    EXPECT_EQ(MacroPassCount(cases[5], true), 1);
    // log | HSV | balance | filter | SineH | YCbCr | filter
    EXPECT_EQ(MacroPassCount(cases[6], true), 7);
    EXPECT_EQ(MacroPassCount(cases[6], false), 4); // log | HSV | balance, SineH | YCbCr
    EXPECT_EQ(MacroPassCount(Make({}), true), 0);
}

TEST(MacroRun, OneUndoStepForTheWholeMacro) {
    const Macro macro = Cases()[6];
    for (bool trueColor : {true, false}) {
        DIBImage image;
        trueColor ? MakeTrue(image) : MakePalette(image);
        const std::vector<std::uint8_t> before = BlockBytes(image);
        ASSERT_EQ(RunMacro(image, macro), MacroResult::kDone);
        const std::vector<std::uint8_t> after = BlockBytes(image);
        ASSERT_NE(after, before);
        EXPECT_EQ(image.undoKind, trueColor ? 1 : 2);
        image.Undo();
        EXPECT_EQ(BlockBytes(image), before);
        image.Undo();
        EXPECT_EQ(BlockBytes(image), after);
    }
    // A macro of no operations is still a change with its undo step.
    DIBImage image;
    MakeTrue(image);
    ASSERT_EQ(RunMacro(image, Make({})), MacroResult::kDone);
    EXPECT_TRUE(image.HasUndo());
    // In place nothing is kept.
    DIBImage converter;
    MakeTrue(converter);
    MacroRunOptions inPlace;
    inPlace.inPlace = true;
    ASSERT_EQ(RunMacro(converter, macro, inPlace), MacroResult::kDone);
    EXPECT_FALSE(converter.HasUndo());
}

TEST(MacroRun, CancelBetweenPassesRestoresThePicture) {
    const Macro macro = Cases()[6];
    for (bool trueColor : {true, false}) {
        for (int stopAt : {1, 3}) {
            DIBImage image;
            trueColor ? MakeTrue(image) : MakePalette(image);
            const std::vector<std::uint8_t> before = BlockBytes(image);
            std::vector<int> asked;
            MacroRunOptions options;
            options.proceed = [&](int done, int total) {
                asked.push_back(done);
                EXPECT_EQ(total, trueColor ? 7 : 4);
                return done < stopAt;
            };
            EXPECT_EQ(RunMacro(image, macro, options), MacroResult::kCancelled);
            EXPECT_EQ(asked.back(), stopAt);
            EXPECT_EQ(BlockBytes(image), before) << stopAt;
            EXPECT_FALSE(image.HasUndo());
            EXPECT_FALSE(RetouchOpen());
        }
    }
}

TEST(MacroRun, NoImageAndNoMemoryLeaveThePictureAlone) {
    DIBImage empty;
    EXPECT_EQ(RunMacro(empty, Cases()[5]), MacroResult::kNoImage);
    if (!testutil::kCanCapMemory)
        GTEST_SKIP() << "no address-space cap under AddressSanitizer";
    // 68 MB: more than the allocator keeps in reserve, so its undo copy
    // needs memory the cap does not give.
    DIBImage image;
    MakeTrue(image, 5000, 4500);
    const std::size_t before = Digest(image);
    MacroResult result;
    {
        testutil::AddressSpaceCap cap(8u << 20);
        result = RunMacro(image, Cases()[5]);
    }
    EXPECT_EQ(result, MacroResult::kNoMemory);
    EXPECT_EQ(Digest(image), before);
    EXPECT_FALSE(RetouchOpen());
}

TEST(MacroRun, StepsAreDescribedWithTheParametersTheyUse) {
    EXPECT_EQ(DescribeMacroStep({kOpGamma, {16, 0, 8}}), "Gamma correction 16, 0, 8");
    EXPECT_EQ(DescribeMacroStep({kOpLog, {30, 7, 7}}), "Log enhance 30");
    EXPECT_EQ(DescribeMacroStep({kOpNone, {1, 2, 3}}), "No operation");
}

} // namespace

// Curves set by hand and from definitions.
#include "retouch/expression.h"
#include "retouch/interactive_rgb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

struct Curve {
    std::uint16_t map[256];
    Curve() {
        for (int i = 0; i < 256; ++i)
            map[i] = std::uint16_t(i);
    }
};

TEST(CurvePoints, OrderingKeepsTheCurveMonotonic) {
    {
        Curve c; // increasing: the point, its neighbour, and everything left of it lowered
        SetCurvePoint(c.map, 128, 10, kOrderIncreasing);
        EXPECT_EQ(c.map[128], 10);
        EXPECT_EQ(c.map[129], 10);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(c.map[i], std::min(i, 10)) << i;
        for (int i = 130; i < 256; ++i)
            ASSERT_EQ(c.map[i], i) << i;
    }
    {
        Curve c; // increasing, raised: everything right of it follows up
        SetCurvePoint(c.map, 20, 200, kOrderIncreasing);
        for (int i = 22; i < 256; ++i)
            ASSERT_EQ(c.map[i], std::max(i, 200)) << i;
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(c.map[i], i) << i;
    }
    {
        Curve c; // none: one point at the end changes only map[255]
        SetCurvePoint(c.map, 255, 3, kOrderNone);
        EXPECT_EQ(c.map[255], 3);
        for (int i = 0; i < 255; ++i)
            ASSERT_EQ(c.map[i], i);
    }
    {
        Curve c; // decreasing from the identity: the left part is raised to
                 // the highest value met walking left, the right part lowered
        SetCurvePoint(c.map, 100, 50, kOrderDecreasing);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(c.map[i], 99) << i;
        for (int i = 102; i < 256; ++i)
            ASSERT_EQ(c.map[i], std::min(i, 50)) << i;
        for (int i = 1; i < 256; ++i)
            ASSERT_LE(c.map[i], c.map[i - 1]) << i;
    }
}

TEST(CurveFunctions, DefinitionsFillTheMapOrAreRejected) {
    Curve c;
    std::string text = "x * 0.7 + 0.15";
    ASSERT_EQ(ComputeFunctionMap(text, c.map), kExprNoErrors);
    EXPECT_EQ(text, "x*0.7+0.15"); // stored without blanks
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(c.map[i], int(255.0 * (i / 255.0 * 0.7 + 0.15))) << i;

    text = "x^2";
    ASSERT_EQ(ComputeFunctionMap(text, c.map), kExprNoErrors);
    EXPECT_EQ(c.map[128], 64);
    EXPECT_EQ(c.map[255], 255);

    // Rejected: the map stays as it was.
    Curve before;
    std::memcpy(before.map, c.map, sizeof c.map);
    for (const char* bad : {"y", "x/0", "sin(x", ".5*x", "(x"}) {
        std::string t = bad;
        EXPECT_NE(ComputeFunctionMap(t, c.map), kExprNoErrors) << bad;
        EXPECT_EQ(0, std::memcmp(before.map, c.map, sizeof c.map)) << bad;
        t = bad;
        EXPECT_NE(ValidateFunctionText(t), kExprNoErrors) << bad;
    }
    text = "x<=0.5?0:1";
    EXPECT_EQ(ValidateFunctionText(text), kExprNoErrors);
}

} // namespace

// The printed size and place of a picture: the printer's pixel aspect, the
// percentages (multiplied before dividing, truncating), fitting that
// enlarges as well as reduces, and centring with halves toward zero.
#include "image/print_layout.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(PrintLayoutTest, SizeAndPlaceOnThePage) {
    const PrintPage a4at300{2480, 3508, 1, 1};
    struct Case {
        const char* what;
        std::int32_t w, h;
        PrintPage page;
        PrintScale scale;
        PrintLayout want;
    } cases[] = {
        {"unscaled at the corner", 640, 480, a4at300, {100, 100, false, false}, {640, 480, 0, 0}},
        {"unscaled centred", 640, 480, a4at300, {100, 100, false, true}, {640, 480, 920, 1514}},
        {"200 % x 50 %", 640, 480, a4at300, {200, 50, false, false}, {1280, 240, 0, 0}},
        {"fitting enlarges to the width", 640, 480, a4at300, {100, 100, true, true},
         {2480, 1860, 0, 824}},
        // The side worked out from the other, rounded one (as FitInto does).
        {"fitting reduces to the height", 6000, 40000, a4at300, {100, 100, true, false},
         {526, 3507, 0, 0}},
        // Fitting keeps the proportion of the scaled size.
        {"fitting after scaling", 640, 480, a4at300, {200, 50, true, false}, {2480, 465, 0, 0}},
        // Pixels twice as tall as wide (aspect 1:2): twice the columns, half the rows.
        {"pixel aspect", 640, 480, {2480, 3508, 1, 2}, {100, 100, false, false},
         {1280, 240, 0, 0}},
        // 33 % of 100 is 33, not 99 / 3 * ... : multiplied first, truncated.
        {"truncating percentages", 100, 7, a4at300, {33, 20, false, false}, {33, 1, 0, 0}},
        {"no size left", 1, 1, a4at300, {20, 20, false, false}, {0, 0, 0, 0}},
        // Larger than the page without fitting: centring goes negative,
        // halves toward zero.
        {"overflow centred", 5001, 480, a4at300, {100, 100, false, true}, {5001, 480, -1260, 1514}},
        // A huge picture at the largest scale stays at the largest size.
        {"no wrapping round", 30000, 20000, {2480, 3508, 1, 100000}, {900, 900, false, false},
         {INT32_MAX, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PrintLayout got = ComputePrintSize(c.w, c.h, c.page, c.scale);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
    }
}

TEST(PrintLayoutTest, EmptyAndOverflowAreTheTwoQuestions) {
    const PrintPage page{100, 200, 1, 1};
    EXPECT_TRUE((PrintLayout{0, 5, 0, 0}).Empty());
    EXPECT_FALSE((PrintLayout{100, 200, 0, 0}).Overflows(page));
    EXPECT_TRUE((PrintLayout{101, 200, 0, 0}).Overflows(page));
    EXPECT_TRUE((PrintLayout{100, 201, 0, 0}).Overflows(page));
}

} // namespace

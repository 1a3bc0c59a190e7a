// Physical pixels to the toolkit's logical ones: the whole int range, INT_MIN
// included, rounded towards minus infinity.
#include <gtest/gtest.h>

#include <climits>

#include "src/place.h"

namespace {

TEST(PlaceScale, ConvertsEveryIntTowardsMinusInfinity) {
    struct Case {
        int physical, scale, logical;
    };
    const Case cases[] = {
        {100, 2, 50},
        {101, 2, 50},
        {-1, 2, -1},
        {-41, 2, -21},
        {-42, 2, -21},
        {0, 3, 0},
        {-7, 3, -3},
        {7, 1, 7},
        {-7, 0, -7},
        {INT_MAX, 2, INT_MAX / 2},
        {INT_MIN, 2, INT_MIN / 2},
        {INT_MIN + 1, 2, INT_MIN / 2},
        {INT_MIN, 3, -715827883},
        {INT_MIN, 1, INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hol_vane_lib::place::to_logical(c.physical, c.scale), c.logical) << c.physical << " / " << c.scale;
}

}  // namespace

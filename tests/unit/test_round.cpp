// ROUND: the rounding of doubles and integers to a multiple of a scale in
// every mode, and the refinements of the ROUND generic on integers,
// decimals and percents.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "number-cases.hpp"

#include "datatypes/sys-round.hpp"

namespace {

using Rounding = Number_Cases;

constexpr uint32_t TO = ROUND_TO;

}  // namespace


TEST(RoundDec, ModesOnHalvesAndNonHalves)
{
    struct Dec_Case { double x; uint32_t flags; double scale; double expected; };
    for (const Dec_Case &c : std::vector<Dec_Case>{
        {2.5, 0, 0, 3.0}, {-2.5, 0, 0, -3.0}, {2.4, 0, 0, 2.0}, {-2.6, 0, 0, -3.0},
        {2.5, ROUND_EVEN, 0, 2.0}, {3.5, ROUND_EVEN, 0, 4.0}, {-2.5, ROUND_EVEN, 0, -2.0},
        {2.5, ROUND_HALF_DOWN, 0, 2.0}, {-2.5, ROUND_HALF_DOWN, 0, -2.0},
        {2.6, ROUND_HALF_DOWN, 0, 3.0},
        {2.5, ROUND_HALF_CEILING, 0, 3.0}, {-2.5, ROUND_HALF_CEILING, 0, -2.0},
        {-2.6, ROUND_HALF_CEILING, 0, -3.0},
        {-2.5, ROUND_FLOOR, 0, -3.0}, {2.9, ROUND_FLOOR, 0, 2.0},
        {-2.5, ROUND_CEILING, 0, -2.0}, {2.1, ROUND_CEILING, 0, 3.0},
        {-2.7, ROUND_DOWN, 0, -2.0}, {2.7, ROUND_DOWN, 0, 2.0},
        // One unit in the last place below a half still counts as the half.
        {2.4999999999999996, 0, 0, 3.0},
        // Scales: only the magnitude counts; one below the value's last
        // binary place changes nothing.
        {1.25, TO, 0.1, 1.3}, {12.0, TO, -5, 10.0}, {-7.0, TO, 2, -8.0},
        {1e300, TO, 1e-300, 1e300}, {1e308, TO, 1e-5, 1e308},
        {0.125, TO, 0.01, 0.13},
        // A scale near the smallest normal double.
        {5e-308, TO, 1.5e-308, 4.5e-308},
        // Precedence: floor before down before ceiling.
        {-5.0, TO | ROUND_FLOOR | ROUND_DOWN, 2, -6.0},
        {-5.0, TO | ROUND_DOWN | ROUND_CEILING, 2, -4.0},
        {2.5, ROUND_EVEN | ROUND_HALF_CEILING, 0, 2.0},
    }) {
        EXPECT_DOUBLE_EQ(Round_Dec(c.x, c.flags, c.scale), c.expected)
            << c.x << " flags " << c.flags << " scale " << c.scale;
    }
    // The sign of a value rounded to zero is kept.
    EXPECT_TRUE(std::signbit(Round_Dec(-0.3, 0, 0)));
}

TEST(RoundInt, ModesScalesAndLimits)
{
    struct Int_Case { int64_t n; uint32_t flags; int64_t scale; int64_t expected; };
    for (const Int_Case &c : std::vector<Int_Case>{
        {7, 0, 0, 7}, {7, TO, 2, 8}, {-7, TO, 2, -8}, {7, TO, -2, 8},
        {6, TO, 4, 8}, {5, TO, 4, 4}, {-6, TO, 4, -8},
        {5, TO | ROUND_EVEN, 2, 4}, {7, TO | ROUND_EVEN, 2, 8},
        {-5, TO | ROUND_HALF_CEILING, 2, -4}, {5, TO | ROUND_HALF_CEILING, 2, 6},
        {5, TO | ROUND_HALF_DOWN, 2, 4}, {-5, TO | ROUND_HALF_DOWN, 2, -4},
        {7, TO | ROUND_FLOOR, 5, 5}, {-7, TO | ROUND_FLOOR, 5, -10},
        {7, TO | ROUND_CEILING, 5, 10}, {-7, TO | ROUND_CEILING, 5, -5},
        {-9, TO | ROUND_DOWN, 5, -5},
        // Precedence: down before floor (unlike doubles).
        {-5, TO | ROUND_FLOOR | ROUND_DOWN, 2, -4},
        {-9223372036854775807, TO | ROUND_FLOOR, 2, INT64_MIN},
        {INT64_MIN, TO, INT64_MIN, INT64_MIN},
        {123, TO, INT64_MIN, 0},
    }) {
        EXPECT_EQ(Round_Int(c.n, c.flags, c.scale), c.expected)
            << c.n << " flags " << c.flags << " scale " << c.scale;
    }
}

TEST_F(Rounding, IntegersThroughTheGeneric)
{
    Run_Cases({
        {"round 7", "7"},
        {"round/to 7 2", "8"},
        {"round/even/to 5 2", "4"},
        {"round/half-ceiling/to -5 2", "-4"},
        {"round/floor/to -9223372036854775807 2", "-9223372036854775808"},
        {"round/to 9223372036854775807 10", "Math/overflow"},
        {"round/ceiling/to 9223372036854775807 2", "Math/overflow"},
        {"round/to 5 0", "Math/zero-divide"},
        {"round/to 7 2.0", "8.0"},
        {"round/to 7 10%", "700%"},      // the scale's kind
        {"round/to 7 0:00:01", "Script/invalid-arg"},
    });
}

TEST_F(Rounding, DecimalsAndPercentsThroughTheGeneric)
{
    Run_Cases({
        {"round 2.5", "3.0"},
        {"round -2.5", "-3.0"},
        {"round/even 2.5", "2.0"},
        {"round/half-down 2.5", "2.0"},
        {"round/half-ceiling -2.5", "-2.0"},
        {"round/floor -2.5", "-3.0"},
        {"round/ceiling -2.5", "-2.0"},
        {"round/down -2.7", "-2.0"},
        {"round 12.5%", "13%"},           // whole percents
        {"round/even 12.5%", "12%"},
        {"round/to 1.25 0.1", "1.3"},
        {"round/to 7.5 1", "8"},          // an integer scale gives an integer
        {"round/to -7.5 1", "-8"},
        {"round/to 1e300 1", "Math/overflow"},
        {"round/to 1.5 10%", "150%"},
        {"round/to 12.5% 0.1", "10%"},    // a decimal scale keeps the kind
        {"round/to 1.0 0", "Math/zero-divide"},
        {"round/to 1.0 0.0", "Math/zero-divide"},
        {"round/to 1e308 1e-5", "1.0e308"},
        {"round/to 1.5 0:00:01", "Script/invalid-arg"},
    });
    Run_Cases({
        {"round/to 7.5 $1", "$8"},        // a money scale gives money
    });
}

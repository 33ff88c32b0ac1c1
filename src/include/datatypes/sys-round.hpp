// Rounding of numbers to a multiple of a scale (f-round.cpp).
//
// Each number datatype turns the refinements of ROUND into these flags and
// rounds through the function for its representation: Round_Dec for
// doubles, Round_Int for 64-bit integers.  Without ROUND_TO the scale is 1;
// with it, a zero scale fails Math zero-divide and only the scale's
// magnitude counts.  With none of the mode bits, a value goes to the
// nearest multiple and halves go away from zero.

#pragma once

#include <cstdint>

struct OXLFRM;

// One bit per refinement of ROUND, in the order of its spec.
enum Rounding_Flags : uint32_t {
    ROUND_TO = 0x01,            // a scale is given
    ROUND_EVEN = 0x02,          // halves go to the even multiple
    ROUND_DOWN = 0x04,          // toward zero (truncation)
    ROUND_HALF_DOWN = 0x08,     // halves go toward zero
    ROUND_FLOOR = 0x10,         // toward negative infinity
    ROUND_CEILING = 0x20,       // toward positive infinity
    ROUND_HALF_CEILING = 0x40   // halves go toward positive infinity
};

// The flags of a ROUND generic's frame: /to is argument 3, the six modes
// arguments 4 to 9 in the order of their bits; a refinement counts when
// its slot is not null.
uint32_t Rounding_Flags_Of_Frame(OXLFRM *frame);

// When several modes are given, the first of this order wins: floor, down,
// ceiling, then for halves even, half-down, half-ceiling.  Halves are
// judged within 10 units in the last place of the quotient.  A scale below
// the value's last binary place gives the value back unchanged; an
// infinite result fails Math overflow.
double Round_Dec(double x, uint32_t flags, double scale);

// The order here is down, floor, ceiling, then for halves even, half-down,
// half-ceiling.  A result outside 64 bits fails Math overflow.
int64_t Round_Int(int64_t n, uint32_t flags, int64_t scale);

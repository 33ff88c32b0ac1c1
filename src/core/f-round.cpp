// Rounding of doubles and 64-bit integers to a multiple of a scale.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "sys-trap.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-round.hpp"

namespace {

// A non-negative double's bits as an integer: ordered like the doubles, so
// the difference of two counts the units in the last place between them.
inline int64_t Bits_Of(double d) {
    int64_t bits;
    memcpy(&bits, &d, sizeof bits);
    return bits;
}

// How many units in the last place apart two numbers may be and still
// count as the same, so that a quotient that only missed a half through
// binary representation is rounded as the half.
constexpr int64_t HALF_TOLERANCE_ULPS = 10;

}  // namespace


uint32_t Rounding_Flags_Of_Frame(OXLFRM *frame)
{
    // The refinements of ROUND, in the order of the flags' bits.
    static constexpr struct { uint32_t slot; uint32_t flag; } refinements[] = {
        {VERB_SLOT(ROUND, to), ROUND_TO},
        {VERB_SLOT(ROUND, even), ROUND_EVEN},
        {VERB_SLOT(ROUND, down), ROUND_DOWN},
        {VERB_SLOT(ROUND, half_down), ROUND_HALF_DOWN},
        {VERB_SLOT(ROUND, floor), ROUND_FLOOR},
        {VERB_SLOT(ROUND, ceiling), ROUND_CEILING},
        {VERB_SLOT(ROUND, half_ceiling), ROUND_HALF_CEILING},
    };
    uint32_t flags = 0;
    for (const auto &r : refinements)
        if (KIND_BYTE(FRM_ARG(frame, r.slot)) != OXL_NULLED)
            flags |= r.flag;
    return flags;
}


double Round_Dec(double x, uint32_t flags, double scale)
{
    double s = 1.0;
    if (flags & ROUND_TO) {
        s = std::fabs(scale);
        if (s == 0.0)
            fail(Error_Zero_Divide());
    }

    // A scale below the value's last binary place cannot change it.
    if (s < std::ldexp(std::fabs(x), -53))
        return x;

    // The quotient.  A scale below 1 is applied by its reciprocal; near the
    // smallest normal double the reciprocal would overflow, so the scale's
    // binary exponent is taken out first.
    double q;
    double reciprocal = 0.0;
    int exponent = 0;
    bool tiny = false;
    if (s >= 1.0)
        q = x / s;
    else {
        double mantissa = std::frexp(s, &exponent);
        if (exponent <= -1022) {
            tiny = true;
            reciprocal = 1.0 / mantissa;
            q = std::ldexp(x, -exponent) * reciprocal;
        }
        else {
            reciprocal = 1.0 / s;
            q = x * reciprocal;
        }
    }

    double k;
    if (flags & ROUND_FLOOR)
        k = std::floor(q);
    else if (flags & ROUND_DOWN)
        k = std::copysign(std::floor(std::fabs(q)), q);
    else if (flags & ROUND_CEILING)
        k = std::ceil(q);
    else {
        double d = std::fabs(q);
        double f = std::floor(d);
        int64_t ulps = Bits_Of(d) - Bits_Of(f + 0.5);
        if (ulps < -HALF_TOLERANCE_ULPS)
            k = std::copysign(f, q);
        else if (ulps > HALF_TOLERANCE_ULPS)
            k = std::copysign(std::ceil(d), q);
        else if (flags & ROUND_EVEN)
            k = std::copysign(std::fmod(d, 2.0) < 1.0 ? f : std::ceil(d), q);
        else if (flags & ROUND_HALF_DOWN)
            k = std::copysign(f, q);
        else if (flags & ROUND_HALF_CEILING)
            k = std::ceil(q);
        else
            k = std::copysign(std::ceil(d), q);
    }

    if (s >= 1.0) {
        double result = k * s;
        if (std::isinf(result))
            fail(Error_Overflow());
        return result;
    }
    double result = k / reciprocal;
    return tiny ? std::ldexp(result, exponent) : result;
}


int64_t Round_Int(int64_t n, uint32_t flags, int64_t scale)
{
    // Magnitudes are unsigned, so that -2^63 has one: 2^63.
    auto magnitude = [](int64_t i) -> uint64_t {
        return i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
    };

    uint64_t c = 1;
    if (flags & ROUND_TO) {
        c = magnitude(scale);
        if (c == 0)
            fail(Error_Zero_Divide());
    }

    bool negative = n < 0;
    uint64_t d = magnitude(n);
    uint64_t t = d % c;
    if (t == 0)
        return n;

    auto signed_of = [negative](uint64_t m) -> int64_t {
        if (negative) {
            if (m > (uint64_t{1} << 63))
                fail(Error_Overflow());
            return static_cast<int64_t>(0 - m);  // 2^63 gives -2^63
        }
        if (m > static_cast<uint64_t>(INT64_MAX))
            fail(Error_Overflow());
        return static_cast<int64_t>(m);
    };
    auto toward_zero = [&] { return signed_of(d - t); };
    auto away = [&] { return signed_of(d + (c - t)); };  // below 2^64

    if (flags & ROUND_DOWN)
        return toward_zero();
    if (flags & ROUND_FLOOR)
        return negative ? away() : toward_zero();
    if (flags & ROUND_CEILING)
        return negative ? toward_zero() : away();

    uint64_t h = c - t;
    if (t < h)
        return toward_zero();
    if (t > h)
        return away();

    // A half.
    if (flags & ROUND_EVEN)
        return (d / c) % 2 == 0 ? toward_zero() : away();
    if (flags & ROUND_HALF_DOWN)
        return toward_zero();
    if (flags & ROUND_HALF_CEILING)
        return negative ? toward_zero() : away();
    return away();
}

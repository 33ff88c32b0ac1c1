// Money amounts (Deci) read from text.
//
// A Deci is an 87-bit significand (at most 26 decimal digits), a sign and a
// power of ten from -128 to 127.  Here the significand is worked on as one
// unsigned 128-bit number: it never exceeds 10^27 (26 digits and a guard
// digit), so every step stays exact.
//
// Rounding state: what the digits dropped so far amount to, in units of the
// last digit kept: 0 nothing (or only zeros), 1 less than half, 2 exactly
// half, 3 more than half.  Rounding half to even adds one to the kept
// significand for 3, or for 2 when it is odd.

#include <cstddef>
#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-money.hpp"
#include "datatypes/sys-error.hpp"

using u128 = unsigned __int128;

namespace {

constexpr u128 Pow10(int n) {
    u128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

constexpr u128 TEN_25 = Pow10(25);
constexpr u128 TEN_26 = Pow10(26);
constexpr u128 MAX_SIGNIFICAND = TEN_26 - 1;

// Divides by 10^n, nine digits a step from the low digits up, folding each
// step's remainder into the rounding state.
void Scale_Down(u128 *sig, int n, int *state)
{
    while (n > 0) {
        int k = n < 9 ? n : 9;
        u128 p = Pow10(k);
        u128 t = *sig % p;
        *sig /= p;
        if (2 * t > p)
            *state = 3;
        else if (2 * t == p)
            *state = (*state != 0) ? 3 : 2;
        else
            *state = (t != 0 or *state != 0) ? 1 : 0;
        n -= k;
    }
}

inline void Round_Half_Even(u128 *sig, int state)
{
    if (state == 3 or (state == 2 and (*sig & 1) != 0))
        *sig += 1;
}

Deci Make_Deci(u128 sig, bool negative, int exponent)
{
    Deci d;
    d.low = static_cast<uint32_t>(sig);
    d.mid = static_cast<uint32_t>(sig >> 32);
    d.high = static_cast<uint32_t>(sig >> 64) & 0x7FFFFF;
    d.negative = negative ? 1 : 0;
    d.exponent = exponent;
    return d;
}

// Brings a significand with an exponent that may be out of range into the
// Deci range: delta is added to the exponent, state is what digits already
// dropped amount to.
Deci Normalize(u128 sig, bool negative, int64_t exponent, int64_t delta,
               int state)
{
    if (sig == 0)
        return Make_Deci(0, negative, 0);

    if (delta > 280)
        fail (Error_Overflow());
    if (delta < -282)
        delta = -282;

    int64_t n = exponent + delta;

    if (n < -154)  // below half a unit of 10^-128
        return Make_Deci(0, negative, 0);

    if (n < -128) {
        Scale_Down(&sig, static_cast<int>(-128 - n), &state);
        Round_Half_Even(&sig, state);
        return Make_Deci(sig, negative, -128);
    }

    if (n <= 127)
        return Make_Deci(sig, negative, static_cast<int>(n));

    if (n <= 152 and sig < Pow10(static_cast<int>(153 - n))) {
        sig *= Pow10(static_cast<int>(n - 127));  // trailing zeros
        return Make_Deci(sig, negative, 127);
    }

    fail (Error_Overflow());
}

inline bool Is_Digit(uint8_t b) {
    return b >= '0' and b <= '9';
}

}  // namespace


Deci Deci_From_Text_Core(const uint8_t *cp, const uint8_t *end,
                         const uint8_t **end_out)
{
    const uint8_t *bp = cp;
    bool negative = false;

    if (bp < end and (*bp == '+' or *bp == '-')) {
        negative = (*bp == '-');
        ++bp;
    }
    if (bp < end and *bp == '$')
        ++bp;

    u128 sig = 0;
    int64_t exponent = 0;   // of the body; bounded by the text's length
    bool point = false;
    bool dropped = false;   // a digit past the 26th was met
    int state = 0;

    for (; bp < end; ++bp) {
        uint8_t b = *bp;
        if (Is_Digit(b)) {
            uint32_t digit = b - '0';
            if (sig < TEN_25) {
                sig = sig * 10 + digit;
                if (point)
                    --exponent;
            }
            else {
                if (not dropped) {
                    dropped = true;
                    state = digit == 0 ? 0 : digit < 5 ? 1 : digit == 5 ? 2 : 3;
                }
                else if (digit != 0) {
                    if (state == 2)
                        state = 3;
                    else if (state == 0)
                        state = 1;
                }
                if (not point)
                    ++exponent;
            }
        }
        else if (b == '.' or b == ',') {
            if (point) {  // a second point: not a number
                *end_out = cp;
                return Make_Deci(0, false, 0);
            }
            point = true;
        }
        else if (b == '\'')
            continue;
        else
            break;
    }

    int64_t exponent_part = 0;
    if (bp < end and (*bp == 'e' or *bp == 'E')) {
        ++bp;
        bool exp_negative = false;
        if (bp < end and (*bp == '+' or *bp == '-')) {
            exp_negative = (*bp == '-');
            ++bp;
        }
        int64_t e = 0;
        for (; bp < end and Is_Digit(*bp); ++bp) {
            if (e <= 200000000)  // saturate: only "above the limit" matters
                e = e * 10 + (*bp - '0');
        }
        if (e > 200000000) {
            if (not exp_negative)
                fail (Error_Overflow());
            e = 200000000;
        }
        exponent_part = exp_negative ? -e : e;
    }

    *end_out = bp;

    if (exponent + exponent_part >= -128
        and (state == 3 or (state == 2 and (sig & 1) != 0)))
    {
        if (sig == MAX_SIGNIFICAND) {
            sig /= 10;
            ++exponent;
        }
        sig += 1;
        state = 0;
    }

    return Normalize(sig, negative, exponent, exponent_part, state);
}


Deci Deci_From_Text(const uint8_t *text, const uint8_t **end_out)
{
    const uint8_t *end = text;
    while (*end != '\0')
        ++end;
    return Deci_From_Text_Core(text, end, end_out);
}

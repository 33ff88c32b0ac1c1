// Money amounts (Deci): arithmetic, comparison, rounding and conversions.
//
// A Deci is an 87-bit significand (at most 26 decimal digits), a sign and a
// power of ten from -128 to 127.  Here a significand is worked on as one
// unsigned 128-bit number: with a guard digit it stays below 10^28, and
// every intermediate below (aligned sums, a remainder times ten) stays far
// below 2^128, so each step is exact.  Only products need more: they are
// formed in an array of 32-bit words and divided down.
//
// Rounding state: what the digits dropped so far amount to, in units of the
// last digit kept: 0 nothing (or only zeros), 1 less than half, 2 exactly
// half, 3 more than half.  Rounding half to even adds one to the kept
// significand for 3, or for 2 when it is odd.
//
// Exponents are plain ints throughout and are only narrowed when a result
// is packed into a cell, after they have been brought into range.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sys-oxlval.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-money.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-round.hpp"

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
constexpr int MAX_DIGITS = 26;

inline u128 Sig_Of(const Deci &d) {
    return (static_cast<u128>(d.high) << 64)
        | (static_cast<u128>(d.mid) << 32) | d.low;
}

Deci Make_Deci(u128 sig, bool negative, int exponent)
{
    OXL_ASSERT(sig <= MAX_SIGNIFICAND);
    OXL_ASSERT(exponent >= DECI_MIN_EXPONENT and exponent <= DECI_MAX_EXPONENT);
    Deci d;
    d.low = static_cast<uint32_t>(sig);
    d.mid = static_cast<uint32_t>(sig >> 32);
    d.high = static_cast<uint32_t>(sig >> 64) & DECI_HIGH_MASK;
    d.negative = negative;
    d.exponent = exponent;
    return d;
}

// The number of decimal digits of x (0 for 0).
int Digits_Of(u128 x)
{
    int n = 0;
    u128 p = 1;
    while (n < 39 and x >= p) {
        ++n;
        if (n == 39)
            break;
        p *= 10;
    }
    return n;
}

// 26 minus the digit count of a non-zero significand.
inline int Headroom(u128 x) {
    return MAX_DIGITS - Digits_Of(x);
}

// Folds the remainder t of one division by p into the rounding state.
inline void Fold_State(int *state, u128 t, u128 p)
{
    if (2 * t > p)
        *state = 3;
    else if (2 * t == p)
        *state = (*state != 0) ? 3 : 2;
    else
        *state = (t != 0 or *state != 0) ? 1 : 0;
}

// Divides by 10^n, nine digits a step from the low digits up, folding each
// step's remainder into the rounding state.
void Scale_Down(u128 *sig, int n, int *state)
{
    while (n > 0) {
        if (*sig == 0) {  // only zeros are left to drop
            if (*state != 0)
                *state = 1;
            return;
        }
        int k = n < 9 ? n : 9;
        u128 p = Pow10(k);
        u128 t = *sig % p;
        *sig /= p;
        Fold_State(state, t, p);
        n -= k;
    }
}

inline bool Rounds_Up(u128 sig, int state) {
    return state == 3 or (state == 2 and (sig & 1) != 0);
}

inline void Round_Half_Even(u128 *sig, int state) {
    if (Rounds_Up(*sig, state))
        *sig += 1;
}

// Brings a significand of up to 28 digits to 26, dropping digits into the
// state and raising the exponent, then rounds half to even.  A rounding
// that would reach 10^26 drops one digit more first.
void Reduce_And_Round(u128 *sig, int *exponent, int *state)
{
    while (*sig > MAX_SIGNIFICAND
           or (*sig == MAX_SIGNIFICAND and Rounds_Up(*sig, *state)))
    {
        Scale_Down(sig, 1, state);
        ++*exponent;
    }
    Round_Half_Even(sig, *state);
    *state = 0;
}

// Brings a significand of at most 26 digits with an exponent that may be
// out of range into the Deci range; state is what digits already dropped
// amount to.
Deci Normalize(u128 sig, bool negative, int exponent, int delta, int state)
{
    OXL_ASSERT(sig <= MAX_SIGNIFICAND);
    if (sig == 0)
        return Make_Deci(0, negative, 0);

    if (delta > 280)
        fail (Error_Overflow());
    if (delta < -282)
        delta = -282;

    int n = exponent + delta;  // both bounded: no overflow of int

    if (n < -154)  // below half a unit of 10^-128
        return Make_Deci(0, negative, 0);

    if (n < DECI_MIN_EXPONENT) {
        Scale_Down(&sig, DECI_MIN_EXPONENT - n, &state);
        Round_Half_Even(&sig, state);  // at least one digit went: fits
        return Make_Deci(sig, negative, DECI_MIN_EXPONENT);
    }

    if (n <= DECI_MAX_EXPONENT)
        return Make_Deci(sig, negative, n);

    if (n <= 152 and sig < Pow10(153 - n)) {
        sig *= Pow10(n - DECI_MAX_EXPONENT);  // trailing zeros
        return Make_Deci(sig, negative, DECI_MAX_EXPONENT);
    }

    fail (Error_Overflow());
}

inline bool Is_Digit(uint8_t b) {
    return b >= '0' and b <= '9';
}

// Two operands brought to one exponent.  The one that had the larger
// exponent is scaled up by at most its headroom plus a guard digit; the
// other, when the gap is still not closed, is scaled down and its lost
// digits are kept in a rounding state.
struct Aligned {
    u128 a;
    u128 b;
    int exponent;
    int state_a;  // at most one of the two states is non-zero
    int state_b;
};

Aligned Align(const Deci &da, const Deci &db)
{
    Aligned r;
    r.a = Sig_Of(da);
    r.b = Sig_Of(db);
    r.state_a = 0;
    r.state_b = 0;
    int ea = da.exponent;
    int eb = db.exponent;

    if (ea == eb) {
        r.exponent = ea;
        return r;
    }

    bool a_larger = ea > eb;
    u128 *x = a_larger ? &r.a : &r.b;
    u128 *y = a_larger ? &r.b : &r.a;
    int *state_y = a_larger ? &r.state_b : &r.state_a;
    int ex = a_larger ? ea : eb;
    int ey = a_larger ? eb : ea;

    if (*x == 0) {
        r.exponent = ey;
        return r;
    }

    int g = Headroom(*x) + 1;
    if (g > ex - ey)
        g = ex - ey;
    *x *= Pow10(g);
    ex -= g;

    if (ex > ey) {
        int o = ex - ey;
        if (o >= 27) {
            if (*y != 0)
                *state_y = 1;
            *y = 0;
        }
        else
            Scale_Down(y, o, state_y);
    }
    r.exponent = ex;
    return r;
}

// Aligned, with the operand that lost digits rounded half to even: what
// the comparisons look at.
Aligned Align_Rounded(const Deci &a, const Deci &b)
{
    Aligned r = Align(a, b);
    Round_Half_Even(&r.a, r.state_a);
    Round_Half_Even(&r.b, r.state_b);
    return r;
}

// A product of two significands: six 32-bit words, least significant first.
struct Wide {
    uint32_t w[6];
};

Wide Multiply_Wide(u128 a, u128 b)
{
    uint32_t x[3] = {static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32),
                     static_cast<uint32_t>(a >> 64)};
    uint32_t y[3] = {static_cast<uint32_t>(b), static_cast<uint32_t>(b >> 32),
                     static_cast<uint32_t>(b >> 64)};
    Wide p = {};
    for (int i = 0; i < 3; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < 3; ++j) {
            uint64_t t = uint64_t{x[i]} * y[j] + p.w[i + j] + carry;
            p.w[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        p.w[i + 3] = static_cast<uint32_t>(carry);
    }
    return p;
}

// Divides in place by a small divisor and gives the remainder.
uint32_t Divide_Wide_Small(Wide *p, uint32_t divisor)
{
    uint64_t rem = 0;
    for (int i = 5; i >= 0; --i) {
        uint64_t cur = (rem << 32) | p->w[i];
        p->w[i] = static_cast<uint32_t>(cur / divisor);
        rem = cur % divisor;
    }
    return static_cast<uint32_t>(rem);
}

// The value when it fits 128 bits (the top two words zero).
inline bool Wide_Fits(const Wide &p, u128 *out)
{
    if (p.w[4] != 0 or p.w[5] != 0)
        return false;
    *out = (static_cast<u128>(p.w[3]) << 96) | (static_cast<u128>(p.w[2]) << 64)
        | (static_cast<u128>(p.w[1]) << 32) | p.w[0];
    return true;
}

}  // namespace


//=//// ARITHMETIC ////////////////////////////////////////////////////////=//

bool Deci_Is_Zero(Deci a) {
    return a.low == 0 and a.mid == 0 and a.high == 0;
}

Deci Deci_Add(Deci a, Deci b)
{
    Aligned al = Align(a, b);
    int exponent = al.exponent;
    u128 sig;
    bool negative;
    int state;

    if (a.negative == b.negative) {
        sig = al.a + al.b;  // the exact sum but for one operand's lost digits
        negative = a.negative;
        state = al.state_a | al.state_b;
    }
    else {
        // Which magnitude is truly the larger: one that lost digits is
        // larger than its kept part.
        bool a_bigger;
        if (al.a != al.b)
            a_bigger = al.a > al.b;
        else if (al.state_b != 0)
            a_bigger = false;
        else
            a_bigger = true;  // equal (or a lost digits): a's sign

        u128 big = a_bigger ? al.a : al.b;
        u128 small = a_bigger ? al.b : al.a;
        int state_big = a_bigger ? al.state_a : al.state_b;
        int state_small = a_bigger ? al.state_b : al.state_a;
        negative = a_bigger ? a.negative : b.negative;

        sig = big - small;
        state = 0;
        if (state_big != 0)
            state = state_big;  // big + f - small
        else if (state_small != 0) {
            // big - (small + f) = (sig - 1) + (1 - f); sig is at least 1
            // here, as big exceeds small's kept part.
            OXL_ASSERT(sig >= 1);
            sig -= 1;
            state = 4 - state_small;  // 1 <-> 3, 2 stays
        }
    }

    int before = exponent;
    Reduce_And_Round(&sig, &exponent, &state);
    if (exponent > DECI_MAX_EXPONENT) {
        OXL_ASSERT(exponent > before);
        fail (Error_Overflow());
    }
    return Make_Deci(sig, negative, exponent);
}

Deci Deci_Subtract(Deci a, Deci b)
{
    return Deci_Add(a, Deci_Negate(b));
}

Deci Deci_Multiply(Deci a, Deci b)
{
    bool negative = a.negative != b.negative;
    Wide p = Multiply_Wide(Sig_Of(a), Sig_Of(b));
    int exponent = a.exponent + b.exponent;
    int state = 0;

    u128 sig;
    while (not Wide_Fits(p, &sig) or sig > MAX_SIGNIFICAND) {
        uint32_t t = Divide_Wide_Small(&p, 10);
        Fold_State(&state, t, 10);
        ++exponent;
    }

    if (exponent >= DECI_MIN_EXPONENT)
        Reduce_And_Round(&sig, &exponent, &state);

    return Normalize(sig, negative, exponent, 0, state);
}

Deci Deci_Divide(Deci a, Deci b)
{
    if (Deci_Is_Zero(b))
        fail (Error_Zero_Divide());

    bool negative = a.negative != b.negative;
    if (Deci_Is_Zero(a))
        return Make_Deci(0, negative, 0);

    // Long division one decimal digit at a time until the quotient has 26
    // digits: the remainder stays below the divisor (< 2^87), so ten times
    // it fits easily.
    u128 x = Sig_Of(a);
    u128 y = Sig_Of(b);
    u128 q = x / y;
    u128 r = x % y;
    int exponent = a.exponent - b.exponent;
    while (q < TEN_25) {
        r *= 10;
        q = q * 10 + r / y;
        r %= y;
        --exponent;
    }

    int state;
    if (2 * r < y)
        state = r != 0 ? 1 : 0;
    else if (2 * r == y)
        state = 2;
    else
        state = 3;

    if (exponent >= DECI_MIN_EXPONENT)
        Reduce_And_Round(&q, &exponent, &state);

    return Normalize(q, negative, exponent, 0, state);
}

Deci Deci_Mod(Deci a, Deci b)
{
    if (Deci_Is_Zero(b))
        fail (Error_Zero_Divide());
    if (Deci_Is_Zero(a))
        return Make_Deci(0, false, 0);

    u128 x = Sig_Of(a);
    u128 y = Sig_Of(b);
    int exponent;

    if (a.exponent < b.exponent) {
        int gap = b.exponent - a.exponent;
        if (Headroom(y) < gap)
            return a;  // b scaled to a's exponent would exceed a
        y *= Pow10(gap);
        exponent = a.exponent;
        x %= y;
    }
    else {
        // (x * 10^gap) mod y, a digit at a time: each step is below 10y.
        exponent = b.exponent;
        x %= y;
        for (int gap = a.exponent - b.exponent; gap > 0 and x != 0; --gap)
            x = (x * 10) % y;
    }
    return Make_Deci(x, a.negative, exponent);
}


//=//// COMPARISON ////////////////////////////////////////////////////////=//

bool Deci_Is_Equal(Deci a, Deci b)
{
    Aligned al = Align_Rounded(a, b);
    if (al.a != al.b)
        return false;
    return a.negative == b.negative or al.a == 0;
}

bool Deci_Is_Lesser_Or_Equal(Deci a, Deci b)
{
    if (a.negative and not b.negative)
        return true;
    if (not a.negative and b.negative)
        return Deci_Is_Zero(a) and Deci_Is_Zero(b);

    Aligned al = Align_Rounded(a, b);
    if (a.negative)
        return al.a >= al.b;
    return al.a <= al.b;
}

bool Deci_Is_Same(Deci a, Deci b)
{
    if (Deci_Is_Zero(a))
        return Deci_Is_Zero(b);
    return a.low == b.low and a.mid == b.mid and a.high == b.high
        and a.negative == b.negative and a.exponent == b.exponent;
}

int Deci_Compare(Deci a, Deci b)
{
    if (Deci_Is_Equal(a, b))
        return 0;
    return Deci_Is_Lesser_Or_Equal(a, b) ? -1 : 1;
}


//=//// ROUNDING //////////////////////////////////////////////////////////=//

Deci Round_Deci(Deci x, uint32_t flags, Deci scale)
{
    Deci s;  // 1 with exponent 0 unless a scale is given
    s.low = 1;
    if (flags & ROUND_TO) {
        if (Deci_Is_Zero(scale))
            fail (Error_Zero_Divide());
        s = Deci_Absolute(scale);
    }

    Deci t = Deci_Mod(x, s);            // x's sign
    Deci t_abs = Deci_Absolute(t);
    Deci h = Deci_Subtract(s, t_abs);   // to the next multiple away from 0

    auto toward_zero = [&] { return Deci_Subtract(x, t); };
    auto away = [&] {
        Deci step = h;
        step.negative = x.negative;
        return Deci_Add(x, step);
    };

    Deci result;
    if (Deci_Is_Zero(t))
        result = toward_zero();
    else if (flags & ROUND_EVEN) {
        if (Deci_Is_Equal(t_abs, h)) {
            Deci t2 = Deci_Mod(x, Deci_Add(s, s));
            result = Deci_Is_Lesser_Or_Equal(Deci_Absolute(t2), s)
                ? toward_zero() : away();
        }
        else
            result = Deci_Is_Lesser_Or_Equal(t_abs, h) ? toward_zero() : away();
    }
    else if (flags & ROUND_DOWN)
        result = toward_zero();
    else if (flags & ROUND_HALF_DOWN)
        result = Deci_Is_Lesser_Or_Equal(t_abs, h) ? toward_zero() : away();
    else if (flags & ROUND_FLOOR)
        result = x.negative ? away() : toward_zero();
    else if (flags & ROUND_CEILING)
        result = x.negative ? toward_zero() : away();
    else if (flags & ROUND_HALF_CEILING) {
        bool toward = x.negative
            ? Deci_Is_Lesser_Or_Equal(t_abs, h)
            : not Deci_Is_Lesser_Or_Equal(h, t_abs);
        result = toward ? toward_zero() : away();
    }
    else
        result = Deci_Is_Lesser_Or_Equal(h, t_abs) ? away() : toward_zero();

    // Written to the scale's precision: the result is a multiple of s.
    if (s.exponent > result.exponent) {
        u128 sig = Sig_Of(result);
        int state = 0;
        Scale_Down(&sig, s.exponent - result.exponent, &state);
        Round_Half_Even(&sig, state);
        if (sig > MAX_SIGNIFICAND)
            fail (Error_Overflow());
        result = Make_Deci(sig, result.negative, s.exponent);
    }
    return result;
}


//=//// TEXT //////////////////////////////////////////////////////////////=//

size_t Deci_To_Text(char *buf, Deci d, char symbol, char point)
{
    char *bp = buf;
    if (d.negative)
        *bp++ = '-';
    if (symbol != 0)
        *bp++ = symbol;

    u128 sig = Sig_Of(d);
    if (sig == 0) {
        *bp++ = '0';
        *bp = '\0';
        return static_cast<size_t>(bp - buf);
    }

    char digits[40];
    int len = 0;
    for (u128 v = sig; v != 0; v /= 10)
        digits[len++] = static_cast<char>('0' + static_cast<int>(v % 10));
    for (int i = 0; i < len / 2; ++i) {
        char c = digits[i];
        digits[i] = digits[len - 1 - i];
        digits[len - 1 - i] = c;
    }

    int e = d.exponent;
    int p = e + len;  // where the point goes, counted from the first digit

    auto put_int = [&bp](int n) {
        char tmp[16];
        int k = 0;
        unsigned u = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
        if (n < 0)
            *bp++ = '-';
        do {
            tmp[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        while (k > 0)
            *bp++ = tmp[--k];
    };

    if (e == 0) {
        memcpy(bp, digits, len);
        bp += len;
    }
    else if (e > 0) {
        memcpy(bp, digits, len);
        bp += len;
        *bp++ = 'e';
        put_int(e);
    }
    else if (p >= 1) {  // p < len as e < 0
        memcpy(bp, digits, p);
        bp += p;
        *bp++ = point;
        memcpy(bp, digits + p, len - p);
        bp += len - p;
    }
    else if (p >= -6) {
        *bp++ = '0';
        *bp++ = point;
        for (int i = 0; i < -p; ++i)
            *bp++ = '0';
        memcpy(bp, digits, len);
        bp += len;
    }
    else {
        *bp++ = digits[0];
        if (len > 1) {
            *bp++ = point;
            memcpy(bp, digits + 1, len - 1);
            bp += len - 1;
        }
        *bp++ = 'e';
        put_int(p - 1);
    }
    *bp = '\0';
    OXL_ASSERT(static_cast<size_t>(bp - buf) < DECI_TEXT_BUF_SIZE);
    return static_cast<size_t>(bp - buf);
}


Deci Deci_From_Text_Core(const uint8_t *cp, const uint8_t *end,
                         const uint8_t **end_out, bool *digits_out,
                         bool *overflow_out)
{
    // Out of range: fail, or tell the caller that asked to be told.
    auto overflow = [overflow_out]() -> Deci {
        if (overflow_out == nullptr)
            fail (Error_Overflow());
        *overflow_out = true;
        return Make_Deci(0, false, 0);
    };
    if (overflow_out)
        *overflow_out = false;

    const uint8_t *bp = cp;
    bool negative = false;
    if (digits_out)
        *digits_out = false;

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
    bool any_digit = false;
    int state = 0;

    for (; bp < end; ++bp) {
        uint8_t b = *bp;
        if (Is_Digit(b)) {
            any_digit = true;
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
            if (not exp_negative) {
                *end_out = bp;
                return overflow();
            }
            e = 200000000;
        }
        exponent_part = exp_negative ? -e : e;
    }

    *end_out = bp;
    if (digits_out)
        *digits_out = any_digit;

    if (exponent + exponent_part >= DECI_MIN_EXPONENT and Rounds_Up(sig, state)) {
        if (sig == MAX_SIGNIFICAND) {
            sig /= 10;
            ++exponent;
        }
        sig += 1;
        state = 0;
    }

    if (sig == 0)
        return Make_Deci(0, negative, 0);

    // Bring both parts into int range before normalizing: anything beyond
    // these bounds is out of range either way.
    int64_t total = exponent + exponent_part;
    if (total < -1000)
        return Make_Deci(0, negative, 0);
    if (total > DECI_MAX_EXPONENT
        and (total > 152 or sig >= Pow10(153 - static_cast<int>(total))))
    {
        return overflow();  // what Normalize would refuse
    }
    return Normalize(sig, negative, static_cast<int>(total), 0, state);
}


Deci Deci_From_Text(const uint8_t *text, const uint8_t **end_out)
{
    const uint8_t *end = text;
    while (*end != '\0')
        ++end;
    return Deci_From_Text_Core(text, end, end_out);
}


//=//// BINARY ////////////////////////////////////////////////////////////=//

void Deci_To_Binary(uint8_t *bytes, Deci d)
{
    uint8_t e = static_cast<uint8_t>(static_cast<int8_t>(d.exponent));
    bytes[0] = static_cast<uint8_t>((d.negative ? 0x80 : 0) | (e >> 1));
    bytes[1] = static_cast<uint8_t>(((e & 1) << 7) | ((d.high >> 16) & 0x7F));
    bytes[2] = static_cast<uint8_t>(d.high >> 8);
    bytes[3] = static_cast<uint8_t>(d.high);
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<uint8_t>(d.mid >> (24 - 8 * i));
        bytes[8 + i] = static_cast<uint8_t>(d.low >> (24 - 8 * i));
    }
}

Deci Deci_From_Binary(const uint8_t *bytes)
{
    Deci d;
    d.negative = (bytes[0] & 0x80) != 0;
    uint8_t e = static_cast<uint8_t>((bytes[0] << 1) | (bytes[1] >> 7));
    d.exponent = static_cast<int8_t>(e);
    d.high = (uint32_t{bytes[1] & 0x7Fu} << 16) | (uint32_t{bytes[2]} << 8)
        | bytes[3];
    d.mid = d.low = 0;
    for (int i = 0; i < 4; ++i) {
        d.mid = (d.mid << 8) | bytes[4 + i];
        d.low = (d.low << 8) | bytes[8 + i];
    }
    if (Sig_Of(d) > MAX_SIGNIFICAND)
        fail (Error_Overflow());
    return d;
}


//=//// DOUBLES ///////////////////////////////////////////////////////////=//

double Deci_To_Double(Deci d)
{
    char buf[DECI_TEXT_BUF_SIZE];
    Deci_To_Text(buf, d, 0, '.');
    return std::strtod(buf, nullptr);
}

Deci Deci_From_Double(double x)
{
    if (not std::isfinite(x))
        fail (Error_Overflow());

    int decpt;
    int sign;
    char *end;
    char *digits = Dtoa(x, 0, 17, &decpt, &sign, &end);
    int len = static_cast<int>(end - digits);
    OXL_ASSERT(len >= 1 and len <= 17);

    uint64_t sig = 0;
    for (int i = 0; i < len; ++i)
        sig = sig * 10 + static_cast<uint64_t>(digits[i] - '0');

    if (sig == 0)
        return Make_Deci(0, sign != 0, 0);
    return Normalize(sig, sign != 0, decpt - len, 0, 0);
}

bool Deci_Can_Hold_Double(double x)
{
    // The largest Deci is just below 10^153; within this bound the shortest
    // digits (at most 17) always fit after padding with zeros.
    return std::isfinite(x) and std::fabs(x) < 1e152;
}


//=//// INTEGERS //////////////////////////////////////////////////////////=//

namespace {

// The magnitude truncated toward zero, or false when it has more than 20
// digits (which no 64-bit integer has).
bool Truncated_Magnitude(const Deci &d, u128 *out)
{
    u128 sig = Sig_Of(d);
    if (sig == 0 or d.exponent < -26) {
        *out = 0;
        return true;
    }
    if (d.exponent >= 20)
        return false;
    if (d.exponent < 0) {
        *out = sig / Pow10(-d.exponent);
        return true;
    }
    if (sig >= Pow10(20 - d.exponent))
        return false;
    *out = sig * Pow10(d.exponent);  // below 10^20: fits easily
    return true;
}

constexpr u128 TWO_63 = u128{1} << 63;

}  // namespace

int64_t Deci_To_Int64(Deci d)
{
    u128 m;
    if (not Truncated_Magnitude(d, &m) or m > TWO_63)
        fail (Error_Overflow());
    if (d.negative)
        return static_cast<int64_t>(0 - static_cast<uint64_t>(m));
    if (m == TWO_63)
        fail (Error_Overflow());
    return static_cast<int64_t>(m);
}

bool Deci_Is_Int64(Deci d, int64_t *out)
{
    u128 m;
    if (not Truncated_Magnitude(d, &m) or m > TWO_63)
        return false;
    if (m == TWO_63 and not d.negative)
        return false;
    // Whole: the truncation lost nothing.
    if (d.exponent < 0 and Sig_Of(d) % Pow10(d.exponent < -26 ? 27 : -d.exponent) != 0)
        return false;
    *out = d.negative
        ? static_cast<int64_t>(0 - static_cast<uint64_t>(m))
        : static_cast<int64_t>(m);
    return true;
}

Deci Deci_From_Int64(int64_t i)
{
    bool negative = i < 0;
    uint64_t m = negative ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
    return Make_Deci(m, negative, 0);
}

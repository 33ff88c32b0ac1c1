// MONEY! cells and the decimal number behind them.
//
// A money amount is a `Deci`: an 87-bit significand (at most 26 decimal
// digits), a sign and a power of ten from -128 to 127.  The cell holds
// three 32-bit words: the significand's low word in extra, its middle word
// in payload first, and in payload second the sign (bit 31), the
// significand's high 23 bits (bits 8-30) and the exponent as a byte (bits
// 0-7).  The Deci struct itself keeps the exponent as a plain int, so that
// code working on it never wraps an 8-bit field.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-native.hpp"
#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"

struct Deci {
    uint32_t low = 0;       // significand bits 0-31
    uint32_t mid = 0;       // significand bits 32-63
    uint32_t high = 0;      // significand bits 64-86 (23 bits)
    bool negative = false;
    int exponent = 0;       // power of ten, -128 to 127
};

constexpr int DECI_MIN_EXPONENT = -128;
constexpr int DECI_MAX_EXPONENT = 127;
constexpr uint32_t DECI_HIGH_MASK = 0x7FFFFF;

inline Deci *Cell_Money_Deci(Deci *out, const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_MONEY);
    uintptr_t u = v->extra.Any.u;
    uintptr_t u1 = v->payload.first.u;
    uintptr_t u2 = v->payload.second.u;
    OXL_ASSERT(u <= UINT32_MAX);
    OXL_ASSERT(u1 <= UINT32_MAX);
    OXL_ASSERT(u2 <= UINT32_MAX);
    out->low = static_cast<uint32_t>(u);
    out->mid = static_cast<uint32_t>(u1);
    out->high = static_cast<uint32_t>((u2 >> 8) & DECI_HIGH_MASK);
    out->negative = ((u2 >> 31) & 1) != 0;
    out->exponent = static_cast<int8_t>(u2 & 0xFF);
    return out;
}

inline Deci Cell_Deci(const RELVAL *v) {
    Deci d;
    Cell_Money_Deci(&d, v);
    return d;
}


//=//// MAKING MONEY! CELLS ///////////////////////////////////////////////=//

inline OXLVAL *Init_Money_Cell(
    RELVAL *out, const Deci &d, Oxl_Where where = Oxl_Where::current()
){
    OXL_ASSERT(d.high <= DECI_HIGH_MASK);
    OXL_ASSERT(d.exponent >= DECI_MIN_EXPONENT
               and d.exponent <= DECI_MAX_EXPONENT);
    Reset_Cell_Header_Tracked(out, OXL_MONEY, 0, where);
    out->extra.Any.u = d.low;
    out->payload.first.u = d.mid;
    out->payload.second.u =
        (uintptr_t{d.negative ? 1u : 0u} << 31)
        | (uintptr_t{d.high} << 8)
        | static_cast<uint8_t>(static_cast<int8_t>(d.exponent));
    return static_cast<OXLVAL *>(out);
}


//=//// ARITHMETIC (f-deci.cpp) ///////////////////////////////////////////=//
//
// Results that do not fit 26 digits are rounded half to even.  Math
// overflow when the exponent cannot be brought to 127 or below; a result
// too small for -128 loses digits or becomes zero.

Deci Deci_Add(Deci a, Deci b);
Deci Deci_Subtract(Deci a, Deci b);
Deci Deci_Multiply(Deci a, Deci b);
Deci Deci_Divide(Deci a, Deci b);   // zero-divide for a zero b
Deci Deci_Mod(Deci a, Deci b);      // remainder with a's sign; zero-divide

// Comparison by value: $1 equals $1.00, and -$0 equals $0.
bool Deci_Is_Equal(Deci a, Deci b);
bool Deci_Is_Lesser_Or_Equal(Deci a, Deci b);
// Identity of form: $1 is not the same as $1.0; all zeros are the same.
bool Deci_Is_Same(Deci a, Deci b);
bool Deci_Is_Zero(Deci a);

// -1, 0 or 1 by value.
int Deci_Compare(Deci a, Deci b);

inline Deci Deci_Negate(Deci a) { a.negative = not a.negative; return a; }
inline Deci Deci_Absolute(Deci a) { a.negative = false; return a; }

// Rounding to a multiple of scale (with ROUND_TO in flags; else to whole
// units), by the rounding flags of sys-round.hpp.  The result is written to
// the scale's precision.
Deci Round_Deci(Deci x, uint32_t flags, Deci scale);


//=//// CONVERSIONS (f-deci.cpp) //////////////////////////////////////////=//

// The longest text form: sign, symbol, 26 digits, point, six zeros and an
// exponent.
constexpr size_t DECI_TEXT_BUF_SIZE = 64;

// Writes the stored form of d (trailing zeros kept) to buf, NUL-terminated,
// and returns its length.  symbol (0 for none) goes after the sign.
size_t Deci_To_Text(char *buf, Deci d, char symbol, char point);

// Reads an amount from the text in [cp, end): an optional sign, an optional
// "$", then digits with "." or "," as the point and "'" as a separator, and
// an optional exponent part.  Digits past the 26th are rounded half to
// even.  *end_out receives the first byte not used; a second decimal point
// gives zero with *end_out at cp.  A body without digits reads as zero, and
// *digits_out (when given) tells whether the body had a digit.  When the
// exponent cannot be brought into range: Math overflow, or, when
// overflow_out is given, zero with *overflow_out set (for the scanner,
// which reports the token instead).
Deci Deci_From_Text_Core(const uint8_t *cp, const uint8_t *end,
                         const uint8_t **end_out, bool *digits_out = nullptr,
                         bool *overflow_out = nullptr);

// The same over NUL-terminated text.
Deci Deci_From_Text(const uint8_t *text, const uint8_t **end_out);

// The 12-byte big-endian form: sign bit, exponent byte, 87-bit significand.
constexpr size_t DECI_BINARY_SIZE = 12;
void Deci_To_Binary(uint8_t *bytes, Deci d);
Deci Deci_From_Binary(const uint8_t *bytes);  // overflow past 10^26 - 1

double Deci_To_Double(Deci d);      // the nearest double
Deci Deci_From_Double(double x);    // shortest digits; overflow if too large
// Whether Deci_From_Double can take x without failing.
bool Deci_Can_Hold_Double(double x);

int64_t Deci_To_Int64(Deci d);      // truncated toward zero; overflow
Deci Deci_From_Int64(int64_t i);    // exact

// Whether d is a whole number in the 64-bit range (*out gets it).
bool Deci_Is_Int64(Deci d, int64_t *out);


//=//// MONEY! HOOKS AND HAND-OFFS (t-money.cpp) //////////////////////////=//

OXLVAL *Bin_To_Money_May_Fail(OXLVAL *out, const RELVAL *binary);

// The Deci of a MONEY!, INTEGER!, DECIMAL! or PERCENT!; other kinds fail
// with Script/not-related naming the verb.
Deci Math_Arg_For_Money(const RELVAL *arg, const RELVAL *verb);

// Three-way order by value of two numbers of which at least one is a
// MONEY! and the other a MONEY!, INTEGER!, DECIMAL! or PERCENT!.
int Cmp_Money_Number(const RELVAL *a, const RELVAL *b);

// Brings a MONEY! and an INTEGER!, DECIMAL! or PERCENT! onto one kind for
// the compare hooks: the number becomes MONEY!, or, for a double beyond the
// range of money, the money becomes a DECIMAL!.
void Meet_Money_And_Number(RELVAL *a, RELVAL *b);

struct OXLMOLD;

OXL_R T_Money(OXLFRM *frame, const OXLVAL *verb);
int CT_Money(const RELVAL *a, const RELVAL *b, int mode);
OXL_R MAKE_Money(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Money(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Money(OXLMOLD *mo, const RELVAL *v, bool form);

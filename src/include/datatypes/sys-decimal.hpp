// DECIMAL! and PERCENT! cells: a 64-bit IEEE double in payload first.
//
// A PERCENT! holds the fraction, not the count of percents: 50% is 0.5.
// Neither kind ever holds an infinity or a NaN; an operation whose result
// is not finite fails Math overflow instead.  Negative zero is a value.

#pragma once

#include <cstdint>

#include "sys-native.hpp"
#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"

struct OXLFRM;

struct Payload_Decimal {
    double dec;
    OxlCellWord second;   // not part of the value
};
static_assert(sizeof(Payload_Decimal) == sizeof(Payload_Any));
static_assert(offsetof(Payload_Decimal, dec) == 0);

struct Decimal_View {
    using Payload = Payload_Decimal;
};
inline constexpr Decimal_View Decimal{};

inline OXLVAL *Init_Decimal_Cell(
    RELVAL *out, double d, Oxl_Where where = Oxl_Where::current()
){
    Reset_Cell_Header_Tracked(out, OXL_DECIMAL, 0, where);
    PAYLOAD(Decimal, out).dec = d;
    return static_cast<OXLVAL *>(out);
}

inline double Cell_Decimal(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_DECIMAL or CELL_KIND(v) == OXL_PERCENT);
    return PAYLOAD(Decimal, v).dec;
}

inline double &Cell_Decimal_Ref(RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_DECIMAL or CELL_KIND(v) == OXL_PERCENT);
    return PAYLOAD(Decimal, v).dec;
}

// A DECIMAL! or PERCENT! (kind) holding the double.
inline OXLVAL *Init_Decimal_Kind_Cell(
    RELVAL *out, uint8_t kind, double d, Oxl_Where where = Oxl_Where::current()
){
    OXL_ASSERT(kind == OXL_DECIMAL or kind == OXL_PERCENT);
    Reset_Cell_Header_Tracked(out, kind, 0, where);
    PAYLOAD(Decimal, out).dec = d;
    return static_cast<OXLVAL *>(out);
}


//=//// EQUALITY OF DOUBLES (t-decimal.cpp) ///////////////////////////////=//

// True when a and b are at most 10 units in the last place apart, +0 and
// -0 alike: the loose equality of decimals, so 0.1 + 0.2 equals 0.3.
bool Eq_Decimal(double a, double b);

// True when a and b are the same number, +0 and -0 alike.
bool Eq_Decimal2(double a, double b);


//=//// DECIMAL! AND PERCENT! HOOKS (t-decimal.cpp) ///////////////////////=//
//
// MF_Decimal and MF_Percent, the mold hooks, are with the other scalar
// molders (sys-mold).

// out becomes a DECIMAL! of the 8 bytes read big-endian as an IEEE 754
// binary64 (sign and top of the exponent in the first byte).
OXLVAL *Init_Decimal_Bits(RELVAL *out, const uint8_t *bytes);

OXL_R T_Decimal(OXLFRM *frame, const OXLVAL *verb);
int CT_Decimal(const RELVAL *a, const RELVAL *b, int mode);
OXL_R MAKE_Decimal(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Decimal(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);

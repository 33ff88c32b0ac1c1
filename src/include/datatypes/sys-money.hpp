// MONEY! cells.
//
// A money amount is a `Deci`: an 87-bit significand, a sign and a power of
// ten.  The cell holds three 32-bit words: the significand's low word in
// extra, its middle word in payload first, and in payload second the sign
// (bit 31), the significand's high 23 bits (bits 8-30) and the exponent as a
// byte (bits 0-7).  The arithmetic on Deci belongs to the money datatype.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"

struct Deci {
    uint32_t low;         // significand bits 0-31
    uint32_t mid;         // significand bits 32-63
    unsigned high : 23;   // significand bits 64-86
    unsigned negative : 1;
    int exponent : 8;     // power of ten, -128 to 127
};
static_assert(sizeof(Deci) == 12);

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
    out->high = static_cast<uint32_t>((u2 >> 8) & 0x7FFFFF);
    out->negative = static_cast<uint32_t>((u2 >> 31) & 1);
    out->exponent = static_cast<int8_t>(u2 & 0xFF);
    return out;
}

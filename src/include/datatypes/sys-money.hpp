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


//=//// MAKING MONEY! CELLS AND READING AMOUNTS ///////////////////////////=//
//
// The money initialiser, and the reading of an amount from text that the
// money literal reader and MAKE MONEY! share (f-deci.cpp).

inline OXLVAL *Init_Money_Cell(
    RELVAL *out, const Deci &d, Oxl_Where where = Oxl_Where::current()
){
    Reset_Cell_Header_Tracked(out, OXL_MONEY, 0, where);
    out->extra.Any.u = d.low;
    out->payload.first.u = d.mid;
    out->payload.second.u =
        (uintptr_t{d.negative} << 31)
        | (uintptr_t{d.high} << 8)
        | static_cast<uint8_t>(d.exponent);
    return static_cast<OXLVAL *>(out);
}

// Reads an amount from the text in [cp, end): an optional sign, an optional
// "$", then digits with "." or "," as the point and "'" as a separator, and
// an optional exponent part.  Digits past the 26th are rounded half to
// even.  *end_out receives the first byte not used; a second decimal point
// gives zero with *end_out at cp.  A body without digits reads as zero.
// Fails with Math overflow when the exponent cannot be brought into range.
Deci Deci_From_Text_Core(const uint8_t *cp, const uint8_t *end,
                         const uint8_t **end_out);

// The same over NUL-terminated text.
Deci Deci_From_Text(const uint8_t *text, const uint8_t **end_out);

// INTEGER! cells: a signed 64-bit value in payload first.

#pragma once

#include <cstdint>

#include "sys-native.hpp"
#include "sys-oxlval.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-value.hpp"

struct OXLFRM;

struct Payload_Integer {
    int64_t i64;
    OxlCellWord second;   // not part of the value
};
static_assert(sizeof(Payload_Integer) == sizeof(Payload_Any));
static_assert(offsetof(Payload_Integer, i64) == 0);

struct Integer_View {
    using Payload = Payload_Integer;
};
inline constexpr Integer_View Integer{};

inline OXLVAL *Init_Integer_Cell(
    RELVAL *out, int64_t i, Oxl_Where where = Oxl_Where::current()
){
    Reset_Cell_Header_Tracked(out, OXL_INTEGER, 0, where);
    PAYLOAD(Integer, out).i64 = i;
    return static_cast<OXLVAL *>(out);
}

inline int64_t Cell_Int64(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_INTEGER);
    return PAYLOAD(Integer, v).i64;
}

inline int64_t &Cell_Int64_Ref(RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_INTEGER);
    return PAYLOAD(Integer, v).i64;
}

// The value as 32 bits; outside -2147483648 .. 2147483647 it fails with
// Math out-of-range.
inline int32_t Cell_Int32_May_Fail(const RELVAL *v) {
    int64_t i = Cell_Int64(v);
    if (i > INT32_MAX or i < INT32_MIN)
        Fail_Out_Of_Range(v);
    return static_cast<int32_t>(i);
}


//=//// OVERFLOW-TESTED ARITHMETIC ////////////////////////////////////////=//
//
// Each returns true when the exact result does not fit.  Integer math, the
// integer loops and the series sizes all go through these, so that no
// result ever wraps silently.

// The sum, stored only when it fits in 32 signed bits.
inline bool Add_I32_Overflows(int32_t *sum, int32_t a, int32_t b) {
    int64_t exact = int64_t{a} + int64_t{b};
    if (exact > INT32_MAX or exact < INT32_MIN)
        return true;
    *sum = static_cast<int32_t>(exact);
    return false;
}

// The two's-complement wrapped sum is always stored.
inline bool Add_I64_Overflows(int64_t *sum, int64_t a, int64_t b) {
    return __builtin_add_overflow(a, b, sum);
}

// a - b, the wrapped difference always stored.
inline bool Subtract_I64_Overflows(int64_t *diff, int64_t a, int64_t b) {
    return __builtin_sub_overflow(a, b, diff);
}

// The product, stored only when it fits (0 when either operand is 0).
inline bool Multiply_I64_Overflows(int64_t *product, int64_t a, int64_t b) {
    int64_t p;
    if (__builtin_mul_overflow(a, b, &p))
        return true;
    *product = p;
    return false;
}

// The sum, stored only when it is at most 0x7FFFFFFF, so that the result is
// always usable as a non-negative signed 32-bit count.
inline bool Add_U32_Overflows(uint32_t *sum, uint32_t a, uint32_t b) {
    uint64_t exact = uint64_t{a} + uint64_t{b};
    if (exact > 0x7FFFFFFF)
        return true;
    *sum = static_cast<uint32_t>(exact);
    return false;
}


//=//// INTEGER! HOOKS (t-integer.cpp) ////////////////////////////////////=//
//
// MF_Integer, the mold hook, is with the other scalar molders (sys-mold).

// out becomes the INTEGER! that MAKE and TO make of the value: decimals
// truncated toward zero, text scanned, an issue read as hex, a binary
// decoded big-endian, a character's codepoint, a time's whole seconds.
// With no_sign set a negative result fails Math positive.
OXLVAL *Value_To_Int64(OXLVAL *out, const RELVAL *value, bool no_sign);

OXL_R T_Integer(OXLFRM *frame, const OXLVAL *verb);
int CT_Integer(const RELVAL *a, const RELVAL *b, int mode);
OXL_R MAKE_Integer(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Integer(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);

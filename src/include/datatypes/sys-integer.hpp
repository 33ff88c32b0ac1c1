// INTEGER! cells: a signed 64-bit value in payload first.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-value.hpp"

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

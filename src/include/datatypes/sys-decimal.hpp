// DECIMAL! and PERCENT! cells: a 64-bit IEEE double in payload first.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"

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

// TUPLE! cells: up to MAX_TUPLE bytes inside the payload, their count in
// extra.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"

constexpr uint32_t MAX_TUPLE = 8;
static_assert(MAX_TUPLE <= sizeof(Payload_Any));

inline uint8_t *Cell_Tuple_Bytes(RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_TUPLE);
    return reinterpret_cast<uint8_t *>(&v->payload);
}

inline const uint8_t *Cell_Tuple_Bytes(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_TUPLE);
    return reinterpret_cast<const uint8_t *>(&v->payload);
}


//=//// TUPLE! LENGTH AND MAKING TUPLE! CELLS /////////////////////////////=//

inline uint32_t Cell_Tuple_Len(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_TUPLE);
    return v->extra.Any.u32;
}

inline uint32_t &Cell_Tuple_Len_Ref(RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_TUPLE);
    return v->extra.Any.u32;
}

// out becomes a TUPLE! of len (at most MAX_TUPLE) bytes; the rest are zero.
inline OXLVAL *Init_Tuple_Cell(
    RELVAL *out, const uint8_t *bytes, uint32_t len,
    Oxl_Where where = Oxl_Where::current()
){
    OXL_ASSERT(len <= MAX_TUPLE);
    Reset_Cell_Header_Tracked(out, OXL_TUPLE, 0, where);
    out->extra.Any.u = 0;
    out->extra.Any.u32 = len;
    out->payload.first.u = 0;
    out->payload.second.u = 0;
    uint8_t *bp = reinterpret_cast<uint8_t *>(&out->payload);
    for (uint32_t i = 0; i < len; ++i)
        bp[i] = bytes[i];
    return static_cast<OXLVAL *>(out);
}

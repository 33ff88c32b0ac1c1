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


//=//// TUPLE! HOOKS AND HELPERS (t-tuple.cpp) ////////////////////////////=//

#include "sys-ext.hpp"

// The byte difference at the first position where a and b differ, over the
// longer of the two lengths (missing bytes are zero); 0 when none does.
int Cmp_Tuple(const RELVAL *a, const RELVAL *b);

// Byte n (from 1) as an INTEGER!, 0 past the length up to 3; null for any
// other n.
OXLVAL *Pick_Tuple(OXLVAL *out, const RELVAL *tuple, const RELVAL *picker);

// Changes byte n of the tuple in place (clamped to 0..255), or cuts the
// tuple before byte n for a BLANK! value.
void Poke_Tuple_Immediate(
    RELVAL *tuple, const RELVAL *picker, const RELVAL *value);

OXL_R T_Tuple(OXLFRM *frame, const OXLVAL *verb);
int CT_Tuple(const RELVAL *a, const RELVAL *b, int mode);
OXL_R PD_Tuple(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
OXL_R MAKE_Tuple(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Tuple(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Tuple(OXLMOLD *mo, const RELVAL *v, bool form);

// BITSET! cells: the bit series in payload first.

#pragma once

#include "sys-oxlval.hpp"
#include "sys-oxlser.hpp"
#include "datatypes/sys-value.hpp"

inline OXLSER *Cell_Bitset(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_BITSET);
    return reinterpret_cast<OXLSER *>(PAYLOAD(Any, v).first.node);
}

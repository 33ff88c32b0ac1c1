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

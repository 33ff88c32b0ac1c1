// Arrays made to be filled whole by a copy, with the common case in line
// for the copying code, which makes one for every nested array it copies.

#pragma once

#include <cstdint>

#include "sys-node.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"

// The node and data block of a new dynamic array of `cells` cells (the
// END included) when a pool is empty, the pools do not serve the size, or
// every allocation is a heap one (K7_ALWAYS_MALLOC).
OXLARR *New_Dynamic_Array_Node_General(uintptr_t flags, uint64_t cells);

// The node and data block of a new dynamic array of `cells` cells (the
// END included), whose cells are not prepared yet.
[[gnu::always_inline]] inline OXLARR *New_Dynamic_Array_Node(
    uintptr_t flags, uint64_t cells
){
    OXLARR *a = static_cast<OXLARR *>(
        Try_Take_Pooled_Array_Node(flags, cells, sizeof(RELVAL)));
    if (a == nullptr) [[unlikely]]
        return New_Dynamic_Array_Node_General(flags, cells);
    PG_Oxl_Stats->series_bytes += static_cast<int64_t>(cells * sizeof(RELVAL));
    return a;
}

// The cells of a new dynamic array of len cells (len above 1) that its
// maker writes whole, header included: the checked build prepares them
// first, as its cell checks expect.  The END at len is a writable cell
// unless it is the block's last; the cells between are left to be
// prepared when the length reaches them.
[[gnu::always_inline]] inline void Format_Cells_For_Fill(OXLARR *a, uint32_t len)
{
    OXL_ASSERT(len > 1);
    uint32_t last = a->content.dynamic.rest - 1;  // at least len
    RELVAL *head = reinterpret_cast<RELVAL *>(a->content.dynamic.data);
    Check_Cell_Alignment(head, Oxl_Where::current());
  #if OXL_CHECKED
    for (uint32_t n = 0; n < len; ++n)
        Prepare_Array_Cell(head + n);
  #endif
    if (last > len) {
        Set_Cell_Header_32(head + len, CELL_HEADER_PREPARED);
        a->content.dynamic.unformatted = last - (len + 1);
    }
    Set_Cell_Header_32(head + last, NODE_FLAG_NODE);
}

// New_Array_For_Fill for a managed array of two cells or more, with no
// file and line: what a deep copy makes for each nested array.
[[gnu::always_inline]] inline OXLARR *New_Managed_Array_For_Fill(
    uint32_t len, uintptr_t flags
){
    OXL_ASSERT(len > 1 and (flags & NODE_FLAG_MANAGED));
    OXL_ASSERT(not (flags & (
        SERIES_FLAG_ALWAYS_DYNAMIC | SERIES_FLAG_FIXED_SIZE
        | ARRAY_FLAG_HAS_FILE_LINE_UNMASKED)));
    OXLARR *a = New_Dynamic_Array_Node(flags, static_cast<uint64_t>(len) + 1);
    Format_Cells_For_Fill(a, len);
    ++PG_Oxl_Stats->made_blocks;  // as Finish_New_Array counts it
    return a;
}

// Array accessors and creation.
//
// An array is a series of 32-byte cells (width byte 0) with an END at index
// `used`.  A singular (inline) array keeps its one cell in the node, and the
// node's info word, which follows the cell, reads as its END.  A dynamic
// array's block holds capacity + 1 cells; its last cell has the header 0x80,
// an END that no write may overwrite.

#pragma once

#include <cstdint>

#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-panic.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"


inline RELVAL *ARR_HEAD(const OXLARR *a) {
    OXL_ASSERT(IS_SER_ARRAY(a));
    return reinterpret_cast<RELVAL *>(Series_Data_Raw(a));
}

inline RELVAL *ARR_AT(const OXLARR *a, uint32_t n) {
    return ARR_HEAD(a) + n;
}

inline uint32_t ARR_LEN(const OXLARR *a) {
    OXL_ASSERT(IS_SER_ARRAY(a));
    return SER_USED(a);
}

inline RELVAL *ARR_TAIL(const OXLARR *a) {
    return ARR_AT(a, ARR_LEN(a));
}

// Cell ARR_LEN - 1; the array must not be empty.
inline RELVAL *Array_Last_Cell(const OXLARR *a) {
    OXL_ASSERT(ARR_LEN(a) != 0);
    return ARR_AT(a, ARR_LEN(a) - 1);
}

// The inline cell of a singular array.
inline RELVAL *ARR_SINGLE(const OXLARR *a) {
    OXL_ASSERT(IS_SER_ARRAY(a) and not IS_SER_DYNAMIC(a));
    return reinterpret_cast<RELVAL *>(const_cast<uint8_t *>(a->content.fixed));
}

// Sets the length and writes the END at n (unless an END is already there,
// as the info word of a singular array or the last cell of a block is).
inline void Set_Array_Len_And_Terminate(OXLARR *a, uint32_t n) {
    OXL_ASSERT(n < SER_REST(a));
    OXL_ASSERT(not IS_SER_STRING(a));
    Set_Series_Used(a, n);
    RELVAL *tail = ARR_AT(a, n);
    if (IS_END(tail))
        return;
    *mutable_KIND_BYTE(tail) = OXL_0_END;
}

// Formats the cells of a freshly allocated dynamic array.  An expandable
// array gets every cell but the last formatted as an empty writable cell,
// so growth within the block needs no preparation; a fixed-size one only
// its `capacity` cells, an unwritable END at `capacity`, and trash from
// there to the block's last cell, which is always an unwritable END.
void Prepare_Array_Cells(OXLARR *a, uint32_t capacity);

// A new empty array.  With SERIES_FLAG_ALWAYS_DYNAMIC capacity must be at
// least 1.  Capacity 0 or 1 without that flag gives a singular array.
OXLARR *New_Array_Core(uint32_t capacity, uintptr_t flags);

// An inline array of length 1 whose cell the caller fills.
OXLARR *New_Singular_Array(uintptr_t flags);


//=//// ARRAY VALUES //////////////////////////////////////////////////////=//

// The array of an ANY-ARRAY! or ANY-PATH! value; fails with
// series-data-freed when its data was freed.
inline OXLARR *Cell_Array(const RELVAL *v) {
    OXL_ASSERT(ANY_ARRAY_OR_PATH_KIND(CELL_KIND(v)));
    return static_cast<OXLARR *>(VAL_SERIES(v));
}

// The cell at the value's index: the END at an index equal to the length,
// past-end beyond it.
inline RELVAL *Cell_Array_At(const RELVAL *v) {
    OXLARR *a = Cell_Array(v);
    uint32_t index = VAL_INDEX(v);
    if (index > ARR_LEN(a))
        Fail_Past_End();
    return ARR_AT(a, index);
}

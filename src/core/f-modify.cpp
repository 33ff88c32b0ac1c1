// INSERT, APPEND and CHANGE of arrays, and the soundness check of arrays.
//
// Newline markers are kept as the molder shows them: items carry their own
// CELL_FLAG_NEWLINE_BEFORE; a splice that came from the end of a line
// (its source's next cell, or its source's tail flag) leaves a line break
// after the new material; material appended after a line break at the
// target's tail takes that break on its first cell.

#include <cstdint>

#include "sys-modify.hpp"

#include "sys-fail-stubs.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-value.hpp"


uint32_t Modify_Array(
    Oxl_Symbol verb, OXLARR *array, uint32_t index, const RELVAL *source,
    uint32_t flags, int32_t part, int32_t dups
){
    if (verb != SYM_INSERT and verb != SYM_APPEND and verb != SYM_CHANGE)
        panic("Modify_Array: verb is not INSERT, APPEND or CHANGE");

    // CHANGE with null changes to nothing: a splice of no items.
    bool nothing = verb == SYM_CHANGE and KIND_BYTE(source) == OXL_NULLED;

    if ((KIND_BYTE(source) == OXL_NULLED and not nothing) or dups < 1)
        return verb == SYM_APPEND ? 0 : index;

    uint32_t tail = ARR_LEN(array);
    if (verb == SYM_APPEND or index > tail)
        index = tail;

    // The cells to put in: `len` of them from `src`, read through
    // `specifier`.  A single value is first copied out, so that it stays
    // valid however the target moves.
    OXLVAL single;
    Prepare_Stack_Cell(&single);
    const RELVAL *src;
    OXLSPEC *specifier = SPECIFIED;
    uint32_t len;
    bool tail_newline = (flags & AM_LINE) != 0;
    OXLARR *self_copy = nullptr;

    if (nothing) {
        src = nullptr;
        len = 0;
    }
    else if (not (flags & AM_SPLICE)) {
        Copy_Cell_Value(&single, source);
        src = &single;
        len = 1;
    }
    else {
        const RELVAL *unquoted = VAL_UNESCAPED(source);
        OXLARR *src_array = Cell_Array(unquoted);
        uint32_t src_index = VAL_INDEX(unquoted);
        uint32_t src_len = ARR_LEN(src_array);
        specifier = Array_Cell_Specifier(unquoted);

        len = src_index >= src_len ? 0 : src_len - src_index;
        if (
            verb != SYM_CHANGE and (flags & AM_PART)
            and static_cast<uint32_t>(part) < len
        ){
            len = static_cast<uint32_t>(part);
        }

        if (not tail_newline) {
            if (src_index + len >= src_len)
                tail_newline = Get_Array_Flag(src_array, ARRAY_FLAG_NEWLINE_AT_TAIL);
            else if (len == 0)
                tail_newline = false;
            else
                tail_newline = GET_CELL_FLAG(
                    ARR_AT(src_array, src_index + len), NEWLINE_BEFORE);
        }

        if (src_array == array) {
            // Inserting an array into itself: take its items as they are
            // before the target changes.
            self_copy = Copy_Array_At_Max_Shallow(
                src_array, src_index, specifier, len);
            src = ARR_HEAD(self_copy);
            specifier = SPECIFIED;
        }
        else
            src = len == 0 ? nullptr : ARR_AT(src_array, src_index);
    }

    bool head_newline = index == tail
        and Get_Array_Flag(array, ARRAY_FLAG_NEWLINE_AT_TAIL);

    uint64_t total64 = static_cast<uint64_t>(dups) * len;
    if (total64 + tail >= UINT32_MAX)
        Fail_No_Memory((total64 + tail + 1) * sizeof(RELVAL));
    uint32_t total = static_cast<uint32_t>(total64);

    if (verb != SYM_CHANGE)
        Expand_Series(array, index, total);
    else {
        uint32_t replaced = part < 0 ? 0 : static_cast<uint32_t>(part);
        if (replaced > tail - index)
            replaced = tail - index;
        if (total > replaced)
            Expand_Series(array, index, total - replaced);
        else if (total < replaced and (flags & AM_PART))
            Remove_Series_Units(array, index, static_cast<int32_t>(replaced - total));
        // Without /PART the cells past the overwritten ones stay.
    }

    uint32_t at = index;
    for (int32_t dup = 0; dup < dups; ++dup) {
        for (uint32_t n = 0; n < len; ++n, ++at) {
            RELVAL *dest = ARR_AT(array, at);
            Derelativize_Cell(dest, src + n, specifier);
            if (n != 0)
                continue;
            if (dup == 0) {
                if (head_newline) {
                    SET_CELL_FLAG(dest, NEWLINE_BEFORE);
                    Clear_Array_Flag(array, ARRAY_FLAG_NEWLINE_AT_TAIL);
                }
            }
            else if (tail_newline)
                SET_CELL_FLAG(dest, NEWLINE_BEFORE);
        }
    }

    if (tail_newline) {
        if (at == ARR_LEN(array))
            Set_Array_Flag(array, ARRAY_FLAG_NEWLINE_AT_TAIL);
        else
            SET_CELL_FLAG(ARR_AT(array, at), NEWLINE_BEFORE);
    }

    if ((flags & AM_LINE) and ARR_LEN(array) != 0)
        SET_CELL_FLAG(ARR_HEAD(array), NEWLINE_BEFORE);

    if (self_copy)
        Free_Unmanaged_Series(self_copy);

  #if OXL_CHECKED
    // Only what this call touched: the cells written and those it moved
    // (from the index to the tail when the length changed), and the spare
    // cells a shrink gave back to the capacity.  A loop of appends so
    // stays linear.
    uint32_t new_tail = ARR_LEN(array);
    uint32_t checked_to = new_tail == tail ? index + total
        : new_tail > tail ? new_tail : tail + 1;
    Assert_Array_Range_Core(array, index, checked_to);
  #endif

    return verb == SYM_APPEND ? 0 : index + total;
}


void Assert_Array_Range_Core(const OXLARR *a, uint32_t from, uint32_t to)
{
    Assert_Series_Core(a);
    if (not IS_SER_ARRAY(a))
        Panic_Series_Message(a, "Assert_Array called on series without ARRAY flag");

    bool paramlist = Get_Array_Flag(a, ARRAY_FLAG_IS_PARAMLIST);
    uint32_t len = ARR_LEN(a);
    for (uint32_t n = from; n < len and n < to; ++n) {
        const RELVAL *v = ARR_AT(a, n);
        if (IS_END(v))
            Panic_Series_Message(a, "Premature END in array");
        if (not paramlist and KIND_BYTE_UNCHECKED(v) % OXL_64 >= OXL_MAX)
            Panic_Series_Message(a, "Array cell of a pseudo-kind");
    }
    if (not IS_END(ARR_AT(a, len)))
        Panic_Series_Message(a, "Array missing its END at the tail");

    if (not IS_SER_DYNAMIC(a))
        return;

    uint32_t rest = SER_REST(a);
    if (rest <= len)
        Panic_Series_Message(a, "Array used length not below its capacity");

    const RELVAL *last = ARR_AT(a, rest - 1);
    if ((last->header.bits & NODE_FLAG_CELL) or SECOND_BYTE(last->header) != 0)
        Panic_Series_Message(a, "Array's last cell is not an unwritable END");

    if (Get_Series_Flag(a, SERIES_FLAG_FIXED_SIZE))
        return;
    uint32_t from_spare = from > len + 1 ? from : len + 1;
    for (uint32_t n = from_spare; n + 1 < rest and n < to; ++n) {
        const RELVAL *v = ARR_AT(a, n);
        if (
            not (v->header.bits & NODE_FLAG_CELL)
            or (v->header.bits & CELL_MASK_NOT_WRITABLE)
        ){
            Panic_Series_Message(v, "Unwritable cell in the array's capacity");
        }
    }
}

void Assert_Array_Core(const OXLARR *a)
{
    Assert_Array_Range_Core(a, 0, UINT32_MAX);
}

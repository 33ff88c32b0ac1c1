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

// A new array of length len whose cells 0 to len - 1 the caller writes
// whole (header, payload and extra) before anything reads them, as a copy
// does: they are not prepared first, and the capacity past the END is
// prepared only as the length reaches it.  Not for fixed-size arrays.
OXLARR *New_Array_For_Fill(uint32_t len, uintptr_t flags);

// As New_Array_For_Fill, with cells 0 to len - 1 prepared, for a caller
// that writes them with initializers (which keep a cell's persistent bits).
OXLARR *New_Prepared_Array_For_Fill(uint32_t len, uintptr_t flags);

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


//=//// ARRAY EDITING (m-series.cpp) //////////////////////////////////////=//

// Gives a dynamic array's bias back (moving nothing) and empties it.
void Reset_Array(OXLARR *a);


//=//// SPECIFIERS AND DERELATIVIZING (f-blocks.cpp) //////////////////////=//
//
// A specifier is SPECIFIED (null: no frame) or the varlist of a running
// frame; it resolves cells relative to a function's parameters.  The
// binding layer owns these; until it lands, f-blocks.cpp carries the part
// of Derelativize_Cell that needs no frame.

struct OXLSPEC;  // a frame's varlist, seen as a specifier
struct OXLCTX;   // a context (its varlist)

inline constexpr OXLSPEC *SPECIFIED = nullptr;

// The specifier of an ANY-ARRAY! or ANY-PATH! value: its binding, which is
// null or a frame's varlist.
inline OXLSPEC *Array_Cell_Specifier(const RELVAL *v) {
    OXL_ASSERT(ANY_ARRAY_OR_PATH_KIND(CELL_KIND(v)));
    return reinterpret_cast<OXLSPEC *>(EXTRA(Binding, v).node);
}

// out becomes a specific copy of v: a cell relative to a paramlist takes
// the specifier as its binding (a relative cell with no specifier is an
// internal error); a cell bound to a context keeps that binding unless the
// specifier's frame derives from it.
OXLVAL *Derelativize_Cell(RELVAL *out, const RELVAL *v, OXLSPEC *specifier);

// Derelativize_Cell, with the copy of a value that takes no binding (a
// number, a logic, a character...) done in line.
inline void Derelativize_Cell_Inline(RELVAL *out, const RELVAL *v, OXLSPEC *specifier)
{
    if (CELL_KIND(v) >= OXL_OBJECT) {
        Derelativize_Cell(out, v, specifier);
        return;
    }
    Copy_Cell_Header(out, v);
    out->payload = v->payload;
    out->extra = v->extra;
}

// The shallow copy of a context that deep copies need.  The context layer
// owns it; until that layer lands it stops the program naming itself.
OXLCTX *Copy_Context_Shallow_Extra_Managed(OXLCTX *src, uint32_t extra);


//=//// ARRAY COPYING (f-blocks.cpp) //////////////////////////////////////=//
//
// Every copy resolves relative cells with the specifier as it goes, so the
// copy is made of specific cells.  Each copy carries the source's
// ARRAY_FLAG_NEWLINE_AT_TAIL; results are unmanaged unless the flags say
// NODE_FLAG_MANAGED (the deep and re-relativizing copies always are).

// The kinds a deep copy may clone: BINARY!, the six string kinds, OBJECT!,
// MODULE!, ERROR!, FRAME!, the eight array kinds and the four path kinds.
// Ports, maps, varargs, words, actions and all else are always shared.
constexpr uint64_t OXL_TS_CLONEABLE = 0x1DDDCFFE00000;
static_assert(OXL_TS_CLONEABLE == (
    OXL_TS_ARRAY_OR_PATH | FLAGIT_KIND(OXL_BINARY)
    | FLAGIT_KIND(OXL_TEXT) | FLAGIT_KIND(OXL_FILE) | FLAGIT_KIND(OXL_EMAIL)
    | FLAGIT_KIND(OXL_URL) | FLAGIT_KIND(OXL_TAG) | FLAGIT_KIND(OXL_ISSUE)
    | FLAGIT_KIND(OXL_OBJECT) | FLAGIT_KIND(OXL_MODULE)
    | FLAGIT_KIND(OXL_ERROR) | FLAGIT_KIND(OXL_FRAME)));
static_assert(not (OXL_TS_CLONEABLE & FLAGIT_KIND(OXL_ACTION)));

// A new array of `capacity` cells for a copy of `source`: when the flags
// ask for a file and line and the source has them, the copy takes the
// source's; otherwise the allocator handles the request.
OXLARR *Make_Array_For_Copy(
    const OXLARR *source, uint64_t capacity, uintptr_t flags);

// A copy of the cells of `source` from `index` on, which took the source's
// file (a copy asked to carry a file and line), keeps the source lines of
// its values too (ARRAY_FLAG_CELL_LINES), so that an error in copied code
// names its line.
void Keep_Source_Lines(OXLARR *copy, const OXLARR *source, uint32_t index);

// The cells from `index` to the end, with room for `extra` more.
OXLARR *Copy_Array_At_Extra_Shallow(
    const OXLARR *source, uint32_t index, OXLSPEC *specifier,
    uint32_t extra, uintptr_t flags);

// At most `max` cells from `index`; unmanaged.
OXLARR *Copy_Array_At_Max_Shallow(
    const OXLARR *source, uint32_t index, OXLSPEC *specifier, uint32_t max);

// `count` cells from a run starting at `head`, with room for `extra` more.
// Null cells are accepted only with ARRAY_FLAG_NULLEDS_LEGAL.
OXLARR *Copy_Values_Len_Extra_Shallow_Core(
    const RELVAL *head, OXLSPEC *specifier, uint32_t count,
    uint32_t extra, uintptr_t flags);

// A managed copy of the cells from `index` up to `tail`, each cloned by
// Clonify with the deep types (only cloneable kinds are ever cloned, and
// ACTION! never).  Bit CELL_FLAG_CONST of the flags passes const-ness down.
OXLARR *Copy_Array_Core_Managed(
    const OXLARR *source, uint32_t index, OXLSPEC *specifier, uint32_t tail,
    uint32_t extra, uintptr_t flags, uint64_t deep_types);

// Replaces the series of v by a managed copy when its kind is among the
// deep types, recursively, under any number of quote levels; a value not
// cloned takes CELL_FLAG_CONST from the flags unless explicitly mutable.
// flags must include NODE_FLAG_MANAGED.
OXLVAL *Clonify(RELVAL *v, uintptr_t flags, uint64_t deep_types);

// A managed deep copy in which every cell relative to the paramlist
// `before` becomes relative to the paramlist `after`.
OXLARR *Copy_Rerelativized_Array_Deep_Managed(
    const OXLARR *source, OXLARR *before, OXLARR *after);

// Grows the array by one cell and returns it: trash, writable, with the END
// right after it.
RELVAL *Alloc_Tail_Array(OXLARR *a);

// The number of series currently marked black by cycle-detecting walks.
extern uint32_t TG_Num_Black_Series;

// Clears the black marks a walk left, through nested arrays, paths, maps
// and contexts; a white array stops the walk, so cycles end it.
void Uncolor_Array(OXLARR *a);
void Uncolor(const RELVAL *v);

// The same after the walk failed midway: a freed map it stopped at carries
// no marks and is passed over instead of failing again.
void Uncolor_Array_Abandoned(OXLARR *a);

// The read-only test of a value that is about to modify its series, and
// the protection walkers of PROTECT and UNPROTECT.

#pragma once

#include "sys-oxlval.hpp"
#include "sys-oxlser.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"

struct OXLSPEC;  // a specifier (the binding layer defines it)
struct OXLCTX;   // a context (datatypes/sys-context.hpp)

// Fails when the value may not be used to modify its series: first by the
// series' own locks (series-auto-locked, series-held, series-frozen,
// series-protected), then by the value's CONST flag (const-value, carrying
// the value made specific with the specifier).
inline void Fail_If_Value_Read_Only(
    const RELVAL *v, OXLSPEC *specifier,
    Oxl_Where where = Oxl_Where::current()
){
    (void)specifier;  // used when the error carries the derelativized value
    READABLE(v, where);
    OXL_ASSERT(GET_CELL_FLAG(v, FIRST_IS_NODE));
    Fail_If_Series_Read_Only(
        reinterpret_cast<const OXLSER *>(PAYLOAD(Any, v).first.node));
    if (GET_CELL_FLAG(v, CONST))
        Fail_Const_Value(v);
}


//=//// PROTECTION (n-protect.cpp) ////////////////////////////////////////=//
//
// PROTECT and UNPROTECT set and clear SERIES_INFO_PROTECTED on series and
// varlists and CELL_FLAG_PROTECTED on variables, and hide context keys for
// good.  A deep walk marks each array and varlist it enters black, so a
// cycle ends it; whoever starts a deep walk clears the marks afterwards
// (Uncolor), also when the walk fails.  Freezing, which never comes undone,
// is the business of sys-freeze.hpp.

// What the protection walkers do.
constexpr uint32_t PROT_ENABLE = 0x01;    // set the protection, else clear it
constexpr uint32_t PROT_DEEP = 0x02;      // walk into arrays, maps, contexts
constexpr uint32_t PROT_CONCEAL = 0x04;   // hide a context key
constexpr uint32_t PROT_VARIABLE = 0x08;  // act on a variable's cell

inline void Mark_Series_Black(OXLSER *s) {
    Set_Series_Info(s, SERIES_INFO_BLACK);
    ++TG_Num_Black_Series;
}

// Protects (or unprotects) the series; with PROT_DEEP an array also has
// the values from the index on protected in turn.
void Protect_Series(OXLSER *s, uint32_t index, uint32_t flags);

// The same for a context's varlist (its keylist is not touched) and, with
// PROT_DEEP, each of its variables' values.
void Protect_Context(OXLCTX *c, uint32_t flags);

// By the value's kind byte (so a quoted value is left alone): a series, a
// map's pairlist, a context, a bitset's data; other values have nothing to
// protect.
void Protect_Value(const RELVAL *v, uint32_t flags);

// The variable (PROT_VARIABLE) or the key (PROT_CONCEAL) at the 1-based
// index of the context.
void Protect_Key(OXLCTX *c, uint32_t index, uint32_t flags);

// The variable a bound word or an object path names; with PROT_DEEP its
// value too.  An unbound word, or a value of another kind, is left alone.
void Protect_Word_Value(const RELVAL *word, OXLSPEC *specifier, uint32_t flags);

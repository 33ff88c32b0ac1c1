// The read-only test of a value that is about to modify its series.

#pragma once

#include "sys-oxlval.hpp"
#include "sys-oxlser.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"

struct OXLSPEC;  // a specifier (the binding layer defines it)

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

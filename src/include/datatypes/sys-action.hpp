// Payload readers of ACTION! cells.
//
// An ACTION! holds its paramlist in payload first and its details array in
// payload second; the details array's MISC holds the dispatcher and its
// LINK the specialty (an exemplar varlist, or the paramlist).  The rest of
// the action layer (making actions, their frames) is the evaluator's.

#pragma once

#include "sys-oxlval.hpp"
#include "sys-oxlser.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-array.hpp"

struct OXLFRM;  // the frame record (the evaluator defines it)
struct OXLCTX;  // a context (the context layer defines it)

// The function that runs an action's frame.
using OXLDISP = const OXLVAL *(*)(OXLFRM *frame_);

inline OXLARR *VAL_ACT_DETAILS(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_ACTION);
    return reinterpret_cast<OXLARR *>(PAYLOAD(Any, v).second.node);
}

inline OXLDISP Cell_Action_Dispatcher(const RELVAL *v) {
    return reinterpret_cast<OXLDISP>(MISC(VAL_ACT_DETAILS(v)).any);
}

// The specialization exemplar of an action: the details array's specialty
// when that is a varlist, else null.
inline OXLCTX *Action_Exemplar(const OXLARR *paramlist) {
    const RELVAL *archetype = ARR_HEAD(paramlist);
    OXL_ASSERT(CELL_KIND(archetype) == OXL_ACTION);
    OXLSER *specialty = LINK(VAL_ACT_DETAILS(archetype)).node;
    if (specialty and Get_Array_Flag(specialty, ARRAY_FLAG_IS_VARLIST))
        return reinterpret_cast<OXLCTX *>(specialty);
    return nullptr;
}

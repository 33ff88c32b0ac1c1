// TRAP and ENTRAP run code under a rescue and hand back the error of a
// failure inside it as a value, instead of letting the failure unwind
// further; SET-LOCATION-OF-ERROR makes an error claim to have happened in
// a given running frame (the FAIL function written in the language uses
// it to blame its caller).
//
// The code runs in a callback of the embedding API's rescue, which
// snapshots the interpreter's state and puts it back when a failure jumps
// to it; the callbacks get the native's own frame.

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-bind.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-native.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


namespace {

// The code, a block or an action called with no argument, run as a
// branch into the native's output.  A throw is signalled by the constant
// VOID! cell (its label is left in the output for the native to pass on).
OXLVAL *Trap_Callback(void *opaque)
{
    OXLFRM *frame_ = static_cast<OXLFRM *>(opaque);
    INCLUDE_PARAMS_OF_TRAP;
    if (Eval_Branch_Core_Throws(D_OUT, D_SPARE, ARG(code), END_NODE))
        return &PG_Void_Value;
    return nullptr;
}

// The same, with the product wrapped in a one-item block (null left as
// null) and a throw turned into a no-catch ERROR! value in the output.
OXLVAL *Entrap_Callback(void *opaque)
{
    OXLFRM *frame_ = static_cast<OXLFRM *>(opaque);
    INCLUDE_PARAMS_OF_ENTRAP;
    if (Eval_Branch_Core_Throws(D_OUT, D_SPARE, ARG(code), END_NODE)) {
        OXLCTX *error = Error_No_Catch_For_Throw(D_OUT);
        Init_Any_Context(D_OUT, OXL_ERROR, error);
        return nullptr;
    }
    if (Is_Nulled(D_OUT))
        return nullptr;

    OXLARR *a = New_Array_Core(1, 0);
    Copy_Cell_Value(ARR_AT(a, 0), D_OUT);
    Set_Array_Len_And_Terminate(a, 1);
    Init_Any_Series_At_Core(D_OUT, OXL_BLOCK, a, 0, nullptr);
    return nullptr;
}

}  // namespace


//
//  trap: native [
//      "Tries to DO a block, trapping raised errors"
//      return: [<opt> error!] "ERROR! if raised, else null"
//      code [block! action!] "Code to execute and monitor"
//  ]
//
DECLARE_NATIVE(trap)
{

    OXLVAL *result = QZ_oxlRescue(&Trap_Callback, frame_);
    if (result == nullptr)
        return nullptr;  // no failure: the code's product is discarded
    if (result == &PG_Void_Value)
        return &PG_R_Thrown;  // a throw passes through
    return result;  // the ERROR! of the failure
}


//
//  entrap: native [
//      "DO a block and put result in a 1-item BLOCK!, unless error is raised"
//      return: [<opt> block! error!]
//          "ERROR! if raised, null if null, or result in a BLOCK!"
//      code [block! action!] "Code to execute and monitor"
//  ]
//
DECLARE_NATIVE(entrap)
{

    OXLVAL *result = QZ_oxlRescue(&Entrap_Callback, frame_);
    if (result != nullptr)
        return result;  // the ERROR! of the failure
    if (Is_Nulled(D_OUT))
        return nullptr;
    return D_OUT;
}


//
//  set-location-of-error: native [
//      "Sets the WHERE, NEAR, FILE, and LINE fields of an error"
//      return: [<opt>]
//      error [error!]
//      location [frame! any-word!]
//  ]
//
DECLARE_NATIVE(set_location_of_error)
{
    INCLUDE_PARAMS_OF_SET_LOCATION_OF_ERROR;

    OXLVAL *error = ARG(error);
    OXLVAL *location = ARG(location);

    // Every word kind names its frame through its binding, as a WORD! does.
    OXLCTX *c;
    if (KIND_BYTE(location) == OXL_FRAME)
        c = VAL_CONTEXT(location);  // fails when its storage has expired
    else {
        if (Is_Word_Unbound(location))
            fail("SET-LOCATION-OF-ERROR requires bound WORD!");
        c = Get_Context_Core(location, SPECIFIED);  // fails when inaccessible
    }

    OXLFRM *where = Context_Running_Frame(c);
    if (where == nullptr)
        fail(Error_Frame_Not_On_Stack());

    // A running frame's varlist may not have been handed to the collector
    // yet; the error's WHERE now refers to it.
    if (not IS_SER_MANAGED(CTX_VARLIST(c)))
        Manage_Frame_Varlist(where);

    Set_Location_Of_Error(VAL_CONTEXT(error), where);
    return nullptr;
}

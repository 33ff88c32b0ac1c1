// QUOTED!: the type of every value that carries quote levels, whether the
// levels ride in the kind byte or in a QUOTED! cell, and the natives that
// add, remove and test them.  Most requests on a quoted value go to the
// hooks of its unquoted kind; the QUOTED! row is reached only where a
// request looks at the type as a whole.

#include <cstdint>

#include "sys-word-hooks.hpp"

#include "sys-native.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-value.hpp"


//=//// HOOKS /////////////////////////////////////////////////////////////=//

// Generics see quoted arguments only through parameters that dequote them
// (and requote the result).
OXL_R T_Quoted(OXLFRM *frame, const OXLVAL *verb)
{
    (void)frame;
    (void)verb;
    fail("QUOTED! only supported in generics via <dequote> / <requote>");
}

// Comparison takes the quote levels off before it picks a hook, so this
// one is never asked.
int CT_Quoted(const RELVAL *a, const RELVAL *b, int mode)
{
    (void)a;
    (void)b;
    (void)mode;
    return 0;
}

// A path step into a deeply quoted value steps into the value under the
// quotes: they come off, and the walk repeats the step with the hook of
// the unquoted kind.
OXL_R PD_Quoted(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    (void)picker;
    (void)opt_setval;
    Remove_All_Quote_Levels(pvs->out);
    return &PG_R_Redo_Unchecked;
}

// MAKE QUOTED! adds one level to the value.
OXL_R MAKE_Quoted(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_QUOTED);
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);
    Copy_Cell_Value(out, arg);
    return Add_Quote_Levels(out, 1);
}


//=//// NATIVES ///////////////////////////////////////////////////////////=//

namespace {

// The /depth argument (slot 3 of QUOTE and UNQUOTE) as a count of levels,
// 1 when absent; a negative one, or one over `max`, fails naming /depth.
// An absent depth that is too many is written into the slot first, so the
// error shows the default that failed.
uintptr_t Depth_Arg(OXLFRM *frame_, OXLVAL *depth, const RELVAL *param, uint64_t max)
{
    if (KIND_BYTE(depth) == OXL_NULLED) {
        if (max >= 1)
            return 1;
        Init_Integer_Cell(depth, 1);
    }
    int32_t n = Cell_Int32_May_Fail(depth);
    if (n < 0 or static_cast<uint64_t>(n) > max)
        fail(Error_Invalid_Arg(frame_, param));
    return static_cast<uintptr_t>(n);
}

}  // namespace


//
//  literal: native [
//      "Returns value passed in without evaluation"
//      return: [<opt> any-value!]
//      :value [any-value!]
//      /soft "Evaluate if a GROUP!, GET-WORD!, or GET-PATH!"
//  ]
//
DECLARE_NATIVE(literal)
{
    INCLUDE_PARAMS_OF_LITERAL;

    const OXLVAL *v = ARG(value);
    if (KIND_BYTE(ARG(soft)) != OXL_NULLED) {
        uint8_t k = KIND_BYTE(v);
        if (k == OXL_GROUP or k == OXL_GET_WORD or k == OXL_GET_PATH)
            fail("LITERAL/SOFT not currently implemented, should clone EVAL");
    }

    // Marked as source, so that consumers which treat literal source apart
    // (AND and OR with a block on the right) see it as written.
    Copy_Cell_Value(D_OUT, v);
    SET_CELL_FLAG(D_OUT, UNEVALUATED);
    return D_OUT;
}

// A /DEPTH of 0 gives the value back unquoted, null included, so the return
// types admit any value.

//
//  quote: native [
//      "Constructs a quoted form of the evaluated argument"
//      return: [<opt> any-value!]
//      optional [<opt> any-value!]
//      /depth [integer!] "Number of quoting levels to apply (default 1)"
//  ]
//
DECLARE_NATIVE(quote)
{
    INCLUDE_PARAMS_OF_QUOTE;

    uintptr_t depth = Depth_Arg(frame_, ARG(depth), ACT_PARAM(frame_->original, p_depth), INT32_MAX);
    Copy_Cell_Value(D_OUT, ARG(optional));
    Add_Quote_Levels(D_OUT, depth);
    return Out_Or_Null(frame_);
}

//
//  unquote: native [
//      "Remove quoting levels from the evaluated argument"
//      return: [<opt> any-value!]
//      optional [<opt> any-value!]
//      /depth [integer!] "Number of quoting levels to remove (default 1)"
//  ]
//
DECLARE_NATIVE(unquote)
{
    INCLUDE_PARAMS_OF_UNQUOTE;

    const OXLVAL *v = ARG(optional);
    uintptr_t depth = Depth_Arg(frame_, ARG(depth), ACT_PARAM(frame_->original, p_depth), Quote_Depth_Of(v));
    Copy_Cell_Value(D_OUT, v);
    Remove_Quote_Levels(D_OUT, depth);
    return Out_Or_Null(frame_);
}

//
//  quoted?: native [
//      "Tells you if the argument is QUOTED! or not"
//      return: [logic!]
//      optional [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(quoted_q)
{
    INCLUDE_PARAMS_OF_QUOTED_Q;

    return Init_Logic_Cell(D_OUT, Quote_Depth_Of(ARG(optional)) != 0);
}

//
//  dequote: native [
//      "Removes all levels of quoting from a quoted value"
//      return: [<opt> any-value!]
//      optional [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(dequote)
{
    INCLUDE_PARAMS_OF_DEQUOTE;

    Copy_Cell_Value(D_OUT, ARG(optional));
    Remove_All_Quote_Levels(D_OUT);
    return Out_Or_Null(frame_);
}

// Natives: joining a native spec to its native function (Make_Native), the
// `generic` native that makes the generic actions, and the natives that
// convert values to their GET, SET and SYM forms.
//
// Natives whose spec is in the boot block but whose code is not written yet
// are bound to generated functions that end up in Fail_Native_Not_Built.

#include <cstdio>
#include <cstdlib>

#include "sys-native.hpp"
#include "sys-bind.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-symbols.hpp"

// Calling such a native raises an ordinary error, so scripts and hosts can
// trap it like any other failure.
[[noreturn]] void Fail_Native_Not_Built(const char *name)
{
    char message[160];
    std::snprintf(message, sizeof message, "native %s is not built yet", name);
    fail(message);
}


//=//// MAKE_NATIVE ///////////////////////////////////////////////////////=//
//
// The items of one native: a SET-WORD! name, optionally the word `enfix`,
// then the word `native` and a spec block, or the path native/body, a spec
// block and a body block.  The boot block is part of the program, so any
// other shape is a programming error and panics on the item at fault.

static bool Is_Word_Of(const RELVAL *v, uint16_t sym)
{
    return KIND_BYTE(v) == OXL_WORD and VAL_WORD_SYM(v) == sym;
}

static bool Is_Native_Body_Path(const RELVAL *v)
{
    if (KIND_BYTE(v) != OXL_PATH or VAL_LEN_AT(v) != 2)
        return false;
    const RELVAL *at = Cell_Array_At(v);
    return Is_Word_Of(at, SYM_NATIVE) and Is_Word_Of(at + 1, SYM_BODY);
}

RELVAL *Make_Native(
    const RELVAL **item, OXLSPEC *specifier, OXLDISP dispatcher,
    const RELVAL *module
){
    OXL_ASSERT_AS(specifier == SPECIFIED, "specifier == SPECIFIED");
    const RELVAL *at = *item;

    if (IS_END(at) or KIND_BYTE(at) != OXL_SET_WORD)
        panic(at);
    const RELVAL *name = at++;

    bool enfix = false;
    if (NOT_END(at) and Is_Word_Of(at, SYM_ENFIX)) {
        enfix = true;
        ++at;
    }

    bool has_body;
    if (NOT_END(at) and Is_Word_Of(at, SYM_NATIVE))
        has_body = false;
    else if (NOT_END(at) and Is_Native_Body_Path(at))
        has_body = true;
    else
        panic(at);
    ++at;

    if (IS_END(at) or KIND_BYTE(at) != OXL_BLOCK)
        panic(at);
    const RELVAL *spec = at++;

    OXLARR *paramlist = Make_Paramlist_Managed_May_Fail(
        spec, MKF_RETURN | MKF_TAG_KEYWORDS);
    OXLACT *act = Make_Action(paramlist, dispatcher, nullptr, nullptr, 2);
    Set_Action_Flag(act, ACTION_FLAG_IS_NATIVE);
    if (enfix)
        Set_Action_Flag(act, ACTION_FLAG_ENFIXED);

    OXLARR *details = ACT_DETAILS(act);
    if (has_body) {
        if (IS_END(at) or KIND_BYTE(at) != OXL_BLOCK)
            panic(at);
        Copy_Cell_Value(ARR_AT(details, 0), at++);
    }
    else
        Reset_Cell_Header_Tracked(ARR_AT(details, 0), OXL_BLANK, 0);
    Copy_Cell_Value(ARR_AT(details, 1), module);

    *item = at;

    RELVAL *var = Append_Context(
        VAL_CONTEXT(module), nullptr, VAL_WORD_SPELLING(name));
    Init_Action_Cell_Unbound(var, act);
    return var;
}


//=//// GENERIC ///////////////////////////////////////////////////////////=//

//
//  generic: enfix native [
//      "Creates datatype action (currently for internal use only)"
//      return: [void!]
//      :verb [set-word!]
//      spec [block!]
//  ]
//
DECLARE_NATIVE(generic)
{
    INCLUDE_PARAMS_OF_GENERIC;

    const OXLVAL *verb = ARG(verb);
    const OXLVAL *spec = ARG(spec);

    OXLARR *paramlist = Make_Paramlist_Managed_May_Fail(
        spec, MKF_RETURN | MKF_TAG_KEYWORDS);

    // Values of extension datatypes all have kind CUSTOM!: admitting it in
    // the RETURN and in the first evaluated argument lets them reach their
    // own hooks through every generic.
    OXLACT *act = ACT(paramlist);
    uint32_t first = 1;
    if (Get_Action_Flag(act, ACTION_FLAG_HAS_RETURN)) {
        RELVAL *key = ACT_PARAM(act, 1);
        OXL_ASSERT(VAL_PARAM_SYM(key) == SYM_RETURN);
        TYPE_SET(key, OXL_CUSTOM);
        first = 2;
    }
    for (uint32_t n = first; n <= ACT_NUM_PARAMS(act); ++n) {
        RELVAL *key = ACT_PARAM(act, n);
        if (VAL_PARAM_CLASS(key) == OXL_P_NORMAL) {
            TYPE_SET(key, OXL_CUSTOM);
            break;
        }
    }

    Make_Action(paramlist, &Generic_Dispatcher, nullptr, nullptr, 2);
    Set_Action_Flag(act, ACTION_FLAG_IS_NATIVE);

    OXLARR *details = ACT_DETAILS(act);
    Init_Any_Word_Cell(
        ARR_AT(details, 0), OXL_WORD, STR_CANON(VAL_WORD_SPELLING(verb)));
    Init_Object(ARR_AT(details, 1), Lib_Context);

    Init_Action_Cell_Unbound(Mutable_Word_Var_May_Fail(verb, SPECIFIED), act);

    Reset_Cell_Header_Tracked(D_OUT, OXL_VOID, 0);
    return D_OUT;
}


//=//// GETIFY, SETIFY, SYMIFY ////////////////////////////////////////////=//
//
// A BLANK! argument never reaches these (the <blank> parameter makes the
// call give null); the value is converted in the output cell.

//
//  setify: native [
//      "If possible, convert a value to a SET-XXX! representation"
//      value [<blank> any-value!]
//  ]
//
DECLARE_NATIVE(setify)
{
    INCLUDE_PARAMS_OF_SETIFY;

    Copy_Cell_Value(D_OUT, ARG(value));
    return Setify(D_OUT);
}

//
//  getify: native [
//      "If possible, convert a value to a GET-XXX! representation"
//      value [<blank> any-value!]
//  ]
//
DECLARE_NATIVE(getify)
{
    INCLUDE_PARAMS_OF_GETIFY;

    Copy_Cell_Value(D_OUT, ARG(value));
    return Getify(D_OUT);
}

//
//  symify: native [
//      "If possible, convert a value to a SYM-XXX! representation"
//      value [<blank> any-value!]
//  ]
//
DECLARE_NATIVE(symify)
{
    INCLUDE_PARAMS_OF_SYMIFY;

    Copy_Cell_Value(D_OUT, ARG(value));
    return Symify(D_OUT);
}

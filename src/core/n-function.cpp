// Natives that make actions out of other actions without copying a body:
// ADAPT* runs a prelude before an action, ENCLOSE* hands an action's frame
// to an outer action, CHAIN* feeds each action's result to the next,
// AUGMENT* adds parameters, HIJACK makes every reference to one action run
// another, TYPECHECKER makes the type tests and N-SHOT the actions that run
// what they are given only some of the times they are called.
//
// Each generator copies the paramlist of the action it builds on (the
// frame layout is shared), picks the dispatcher that runs the new action
// and fills its details.  Only ADAPT* keeps the defer and postpone flags of
// its adaptee; none of the results is enfix.  The action cells kept in
// details keep their bindings.

#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-ext.hpp"
#include "sys-freeze.hpp"
#include "sys-gc.hpp"
#include "sys-bind.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-stack.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-nulled.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


namespace {

// The action a parameter names: an ACTION! stands for itself, a WORD! or
// PATH! is looked up without running it (no refinements pushed).  The
// action goes back into the argument slot, so details keep the action and
// not the word.  False when the argument is no action; true when a GROUP!
// of the path threw (the label in out).
bool Fetch_Action_Arg_Throws(OXLFRM *frame_, OXLVAL *arg, bool *is_action)
{
    if (Get_If_Word_Or_Path_Throws(D_OUT, nullptr, arg, SPECIFIED, false))
        return true;
    *is_action = KIND_BYTE(D_OUT) == OXL_ACTION;
    if (*is_action)
        Copy_Cell_Value(arg, D_OUT);
    return false;
}

// The details array made for `act` holds exactly `len` cells.
void Finish_Details(OXLACT *act, uint32_t len)
{
    Set_Array_Len_And_Terminate(ACT_DETAILS(act), len);
}

// An action of one parameter, `value`, of the given types, whose one
// details cell is a copy of `detail`.
OXLACT *Make_Value_Action(uint64_t types, OXLDISP dispatcher, const OXLVAL *detail)
{
    OXLARR *paramlist = New_Array_Core(2, SERIES_MASK_PARAMLIST);
    RELVAL *archetype = ARR_HEAD(paramlist);
    Reset_Cell_Header_Tracked(archetype, OXL_ACTION, CELL_MASK_ACTION);
    PAYLOAD(Any, archetype).first.node = NOD(paramlist);
    PAYLOAD(Any, archetype).second.node = nullptr;  // details: Make_Action
    Init_Cell_Binding(archetype, nullptr);
    Init_Param_Cell(ARR_AT(paramlist, 1), OXL_P_NORMAL, Intern("value"), types);
    Set_Array_Len_And_Terminate(paramlist, 2);
    LINK(paramlist).node = paramlist;
    MISC(paramlist).node = nullptr;
    Manage_Series(paramlist);

    OXLACT *act = Make_Action(paramlist, dispatcher, nullptr, nullptr, 1);
    Copy_Cell_Value(ARR_AT(ACT_DETAILS(act), 0), detail);
    Finish_Details(act, 1);
    return act;
}

}  // namespace


//
//  adapt*: native [
//      "Create a variant of an ACTION! that preprocesses its arguments"
//      return: [action!]
//      adaptee [action! word! path!]
//          "Function or specifying word (preserves word for debug info)"
//      prelude [block!] "Code to run in constructed frame before adaptee runs"
//  ]
//
DECLARE_NATIVE(adapt_p)
{
    INCLUDE_PARAMS_OF_ADAPT_P;

    bool is_action;
    if (Fetch_Action_Arg_Throws(frame_, ARG(adaptee), &is_action))
        return &PG_R_Thrown;
    if (not is_action)
        fail(Error_Invalid_Arg(frame_, PARAM(adaptee)));

    OXLVAL *adaptee = ARG(adaptee);
    OXLVAL *prelude = ARG(prelude);
    OXLACT *under = VAL_ACTION(adaptee);  // fails when freed

    OXLARR *paramlist = Copy_Paramlist_Managed(
        under, ACTION_FLAG_DEFERS | ACTION_FLAG_POSTPONES);
    OXLACT *adaptation = Make_Action(
        paramlist, &Adapter_Dispatcher, ACT_UNDERLYING(under),
        Action_Exemplar(ACT_PARAMLIST(under)), 2);

    // The prelude's words that name parameters are bound relatively, to
    // be read through the frame of each call.
    Push_Guard_Node(paramlist);
    OXLARR *copy = Copy_And_Bind_Relative_Deep_Managed(
        prelude, paramlist, BIND_ALL_WORDS, false);
    Drop_Guard_Node(paramlist);

    OXLARR *details = ACT_DETAILS(adaptation);
    Init_Any_Series_At_Core(
        ARR_AT(details, 0), OXL_BLOCK, copy, 0,
        NOD(ACT_PARAMLIST(ACT_UNDERLYING(under))));
    Copy_Cell_Value(ARR_AT(details, 1), adaptee);
    Finish_Details(adaptation, 2);
    return Init_Action_Cell_Unbound(D_OUT, adaptation);
}

//
//  enclose*: native [
//      "Wrap code around an ACTION! with access to its FRAME! and return value"
//      return: [action!]
//      inner [action! word! path!]
//          "Action that a FRAME! will be built for, then passed to OUTER"
//      outer [action! word! path!]
//          "Gets a FRAME! for INNER before invocation, can DO it (or not)"
//  ]
//
DECLARE_NATIVE(enclose_p)
{
    INCLUDE_PARAMS_OF_ENCLOSE_P;

    for (uint32_t slot : {p_inner, p_outer}) {
        bool is_action;
        if (Fetch_Action_Arg_Throws(frame_, FRM_ARG(frame_, slot), &is_action))
            return &PG_R_Thrown;
        if (not is_action)
            fail(Error_Invalid_Arg(frame_, ACT_PARAM(FRM_PHASE(frame_), slot)));
    }

    OXLVAL *inner = ARG(inner);
    OXLVAL *outer = ARG(outer);
    OXLACT *inner_act = VAL_ACTION(inner);  // fails when freed
    VAL_ACTION(outer);

    OXLARR *paramlist = Copy_Paramlist_Managed(inner_act, 0);
    OXLACT *enclosure = Make_Action(
        paramlist, &Encloser_Dispatcher, ACT_UNDERLYING(inner_act),
        Action_Exemplar(ACT_PARAMLIST(inner_act)), 2);

    OXLARR *details = ACT_DETAILS(enclosure);
    Copy_Cell_Value(ARR_AT(details, 0), inner);
    Copy_Cell_Value(ARR_AT(details, 1), outer);
    Finish_Details(enclosure, 2);
    return Init_Action_Cell_Unbound(D_OUT, enclosure);
}

//
//  chain*: native [
//      "Create a processing pipeline of actions, each consuming the last result"
//      return: [action!]
//      pipeline [block!] "Block of ACTION!s to apply (will be LOCKed)"
//  ]
//
DECLARE_NATIVE(chain_p)
{
    INCLUDE_PARAMS_OF_CHAIN_P;

    OXLVAL *pipeline = ARG(pipeline);

    const RELVAL *first = Cell_Array_At(pipeline);
    if (IS_END(first))
        fail(Error_Invalid_Arg(frame_, PARAM(pipeline)));  // no action to take the interface from
    for (const RELVAL *item = first; NOT_END(item); ++item) {
        if (KIND_BYTE(item) != OXL_ACTION) {
            OXLVAL specific;
            Prepare_Stack_Cell(&specific);
            Derelativize_Cell(&specific, item, Array_Cell_Specifier(pipeline));
            fail(Error_Bad_Value(&specific));
        }
    }

    OXLACT *first_act = VAL_ACTION(first);  // fails when freed
    OXLARR *paramlist = Copy_Paramlist_Managed(first_act, 0);
    OXLACT *chain = Make_Action(
        paramlist, &Chainer_Dispatcher, ACT_UNDERLYING(first_act),
        Action_Exemplar(ACT_PARAMLIST(first_act)), 1);

    // The pipeline may not change under the chain.
    Ensure_Value_Frozen(pipeline, nullptr);

    Copy_Cell_Value(ARR_AT(ACT_DETAILS(chain), 0), pipeline);
    Finish_Details(chain, 1);
    return Init_Action_Cell_Unbound(D_OUT, chain);
}

//
//  augment*: native [
//      "Create an ACTION! variant that acts the same, but has added parameters"
//      return: [action!]
//      augmentee [action! word! path!]
//          "Function or specifying word (preserves word name for debug info)"
//      spec [block!] "Spec dialect for words to add to the derived function"
//  ]
//
DECLARE_NATIVE(augment_p)
{
    INCLUDE_PARAMS_OF_AUGMENT_P;

    bool is_action;
    if (Fetch_Action_Arg_Throws(frame_, ARG(augmentee), &is_action))
        return &PG_R_Thrown;
    if (not is_action)
        fail(Error_Invalid_Arg(frame_, PARAM(augmentee)));

    OXLVAL *augmentee = ARG(augmentee);
    OXLACT *under = VAL_ACTION(augmentee);  // fails when freed
    OXLARR *paramlist = Make_Augmented_Paramlist_May_Fail(
        under, ARG(spec));

    // A specialized augmentee's exemplar is as long as its own paramlist:
    // the augmentation's frame is longer, so it gets an exemplar of its
    // own length, the added slots left unspecialized.
    OXLCTX *exemplar = Action_Exemplar(ACT_PARAMLIST(under));
    if (exemplar) {
        Push_Guard_Node(paramlist);
        uint32_t len = ARR_LEN(paramlist);
        OXLARR *varlist = New_Array_Core(
            len, SERIES_MASK_VARLIST | SERIES_FLAG_FIXED_SIZE);
        Copy_Cell_Value(ARR_HEAD(varlist), CTX_ARCHETYPE(exemplar));
        PAYLOAD(Any, ARR_HEAD(varlist)).first.node = NOD(varlist);
        uint32_t old_len = CTX_LEN(exemplar);
        for (uint32_t n = 1; n < len; ++n) {
            RELVAL *slot = ARR_AT(varlist, n);
            if (n > old_len) {
                Reset_Cell_Header_Tracked(slot, OXL_NULLED, 0);
                continue;
            }
            const RELVAL *old = CTX_VAR(exemplar, n);
            if (KIND_BYTE_UNCHECKED(old) == OXL_NULLED)
                Reset_Cell_Header_Tracked(slot, OXL_NULLED, 0);
            else
                Copy_Cell_Value(slot, old);
            if (old->header.bits & CELL_FLAG_ARG_MARKED_CHECKED)
                slot->header.bits |= CELL_FLAG_ARG_MARKED_CHECKED;
        }
        Set_Array_Len_And_Terminate(varlist, len);
        INIT_LINK_KEYSOURCE(varlist, NOD(paramlist));
        MISC(varlist).node = nullptr;
        Set_Series_Info(paramlist, SERIES_INFO_KEYLIST_SHARED);
        Manage_Series(varlist);
        exemplar = CTX(varlist);
        Drop_Guard_Node(paramlist);
    }

    OXLACT *augmentation = Make_Action(
        paramlist, &Augmenter_Dispatcher, ACT_UNDERLYING(under), exemplar, 1);
    Copy_Cell_Value(ARR_AT(ACT_DETAILS(augmentation), 0), augmentee);
    Finish_Details(augmentation, 1);
    return Init_Action_Cell_Unbound(D_OUT, augmentation);
}

//
//  hijack: native [
//      "Cause all existing references to an ACTION! to invoke another ACTION!"
//      return: [<opt> action!]
//          "The hijacked action value, null if self-hijack (no-op)"
//      victim [action! word! path!]
//          "Action value whose references are to be affected."
//      hijacker [action! word! path!] "The action to run in its place"
//  ]
//
DECLARE_NATIVE(hijack)
{
    INCLUDE_PARAMS_OF_HIJACK;

    bool is_action;
    if (Fetch_Action_Arg_Throws(frame_, ARG(victim), &is_action))
        return &PG_R_Thrown;
    if (not is_action)
        fail("Victim of HIJACK must be an ACTION!");
    OXLACT *victim = VAL_ACTION(ARG(victim));  // fails when freed

    if (Fetch_Action_Arg_Throws(frame_, ARG(hijacker), &is_action))
        return &PG_R_Thrown;
    if (not is_action)
        fail("Hijacker in HIJACK must be an ACTION!");
    const OXLVAL *hijacker_cell = ARG(hijacker);
    OXLACT *hijacker = VAL_ACTION(hijacker_cell);

    if (victim == hijacker)
        return nullptr;  // nothing to change

    OXLARR *victim_details = ACT_DETAILS(victim);
    if (
        ACT_UNDERLYING(victim) == ACT_UNDERLYING(hijacker)
        and ACT_NUM_PARAMS(victim) == ACT_NUM_PARAMS(hijacker)
    ){
        // The frames are laid out alike: the victim runs the hijacker's
        // implementation itself.
        OXLARR *hijacker_details = ACT_DETAILS(hijacker);
        uint32_t len = ARR_LEN(hijacker_details);
        while (ARR_LEN(victim_details) < len)
            Alloc_Tail_Array(victim_details);
        for (uint32_t n = 0; n < len; ++n) {
            // A body is bound relative to the underlying action, which the
            // two share, so its cell is copied as it is.
            RELVAL *dest = ARR_AT(victim_details, n);
            const RELVAL *src = ARR_AT(hijacker_details, n);
            if (IS_RELATIVE(src)) {
                Copy_Cell_Header(dest, src);
                dest->payload = src->payload;
                dest->extra = src->extra;
            }
            else
                Copy_Cell_Value(dest, src);
        }
        Set_Array_Len_And_Terminate(victim_details, len);
        MISC(victim_details).any = MISC(hijacker_details).any;
        if (ACT_SPECIALTY(hijacker) == ACT_PARAMLIST(hijacker))
            LINK(victim_details).node = ACT_PARAMLIST(victim);
        else
            LINK(victim_details).node = ACT_SPECIALTY(hijacker);
    }
    else {
        // The victim keeps gathering its own arguments, then hands them
        // to the hijacker.
        if (ARR_LEN(victim_details) == 0)
            Alloc_Tail_Array(victim_details);
        Copy_Cell_Value(ARR_AT(victim_details, 0), hijacker_cell);
        Set_Array_Len_And_Terminate(victim_details, 1);
        INIT_ACT_DISPATCHER(victim, &Hijacker_Dispatcher);
    }

    return Init_Action_Cell_With_Binding(D_OUT, victim, VAL_BINDING(hijacker_cell));
}

//
//  typechecker: native [
//      "Generator for an optimized typechecking ACTION!"
//      return: [action!]
//      type [datatype! typeset!]
//  ]
//
DECLARE_NATIVE(typechecker)
{
    INCLUDE_PARAMS_OF_TYPECHECKER;

    OXLVAL *type = ARG(type);

    OXLDISP dispatcher = KIND_BYTE(type) == OXL_DATATYPE
        ? &Datatype_Checker_Dispatcher
        : &Typeset_Checker_Dispatcher;
    OXLACT *checker = Make_Value_Action(OXL_TS_OPT_ANY_VALUE, dispatcher, type);
    return Init_Action_Cell_Unbound(D_OUT, checker);
}


//=//// N-SHOT /////////////////////////////////////////////////////////////=//
//
// An N-SHOT action has one parameter, `value` (a BLOCK! or an ACTION!), and
// one details cell: an INTEGER! count, changed in place on the calls, so
// every reference to the action shares it.  A count given as zero or more
// counts the runs left; a negative one counts the calls still to skip.

namespace {

// The branch of the call run into the frame's output: a BLOCK! evaluated,
// an ACTION! run with no argument.  A null product becomes VOID!, so a run
// can be told from a call that ran nothing.
OXL_R Run_N_Shot_Branch(OXLFRM *f)
{
    if (Eval_Branch_Core_Throws(f->out, FRM_SPARE(f), FRM_ARG(f, 1), END_NODE))
        return &PG_R_Thrown;
    return Nulled_To_Void(f->out);
}

}  // namespace

const OXLVAL *N_Shot_Countdown_Dispatcher(OXLFRM *f)
{
    int64_t &count = Cell_Int64_Ref(ARR_AT(ACT_DETAILS(FRM_PHASE(f)), 0));
    if (count == 0)
        return nullptr;
    --count;
    return Run_N_Shot_Branch(f);
}

const OXLVAL *N_Shot_Skip_Dispatcher(OXLFRM *f)
{
    int64_t &count = Cell_Int64_Ref(ARR_AT(ACT_DETAILS(FRM_PHASE(f)), 0));
    if (count < 0) {
        ++count;
        return nullptr;
    }
    return Run_N_Shot_Branch(f);
}

//
//  n-shot: native [
//      "Create a DO variant that executes what it's given for N times"
//      return: [action!]
//      n [integer!] "Number of times to execute before being a no-op"
//  ]
//
DECLARE_NATIVE(n_shot)
{
    INCLUDE_PARAMS_OF_N_SHOT;

    int64_t n = Cell_Int64(ARG(n));

    OXLDISP dispatcher = n >= 0
        ? &N_Shot_Countdown_Dispatcher
        : &N_Shot_Skip_Dispatcher;
    OXLVAL count;
    Init_Integer_Cell(Prepare_Stack_Cell(&count), n);
    OXLACT *n_shot = Make_Value_Action(
        FLAGIT_KIND(OXL_BLOCK) | FLAGIT_KIND(OXL_ACTION), dispatcher, &count);
    return Init_Action_Cell_Unbound(D_OUT, n_shot);
}


//=//// META OBJECTS ///////////////////////////////////////////////////////=//
//
// The help of an action (description, types and notes of its parameters)
// lives in the meta object its paramlist's MISC names; a context's varlist
// has the same slot.  The composition wrappers of the library copy it from
// the action they start from onto the one they make.

namespace {

OXLARR *Meta_Holder_Of(const OXLVAL *v)
{
    if (KIND_BYTE(v) == OXL_ACTION)
        return ACT_PARAMLIST(VAL_ACTION(v));  // fails when freed
    return CTX_VARLIST(VAL_CONTEXT(v));  // fails when inaccessible
}

}  // namespace

//
//  meta-of: native [
//      "Returns the meta object of an action or a context, if it has one"
//      return: [<opt> any-context!]
//      value [<blank> action! any-context!]
//  ]
//
DECLARE_NATIVE(meta_of)
{
    INCLUDE_PARAMS_OF_META_OF;

    OXLCTX *meta = MISC_META(Meta_Holder_Of(ARG(value)));
    if (meta == nullptr)
        return nullptr;
    return Copy_Cell_Value(D_OUT, CTX_ARCHETYPE(meta));
}

//
//  set-meta: native [
//      "Sets the meta object of an action or a context (null removes it)"
//      return: [<opt> any-context!]
//      value [action! any-context!]
//      meta [<opt> any-context!]
//  ]
//
DECLARE_NATIVE(set_meta)
{
    INCLUDE_PARAMS_OF_SET_META;

    const OXLVAL *meta = ARG(meta);
    OXLCTX *meta_ctx = nullptr;
    if (KIND_BYTE(meta) != OXL_NULLED) {
        if (VAL_BINDING(meta) != nullptr)
            fail("SET-META can't store context bindings, must be unbound");
        meta_ctx = VAL_CONTEXT(meta);
    }

    MISC(Meta_Holder_Of(ARG(value))).node = meta_ctx;
    if (meta_ctx == nullptr)
        return nullptr;
    return Copy_Cell_Value(D_OUT, CTX_ARCHETYPE(meta_ctx));
}

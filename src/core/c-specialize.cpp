// The parameters an action still takes, in the order its callers see them.
//
// A specialization whose refinements were requested but given no argument
// (partial refinements) takes those refinements as ordinary arguments, in
// the order they were requested, after the plain arguments.  Their order
// is recorded in the exemplar: the slot of such a refinement holds a
// SYM-WORD! bound to its index.  Everything that needs the caller's order
// (the first-parameter flags of Make_Action, the evaluator's enfix and
// left-quoting checks, PARAMETERS OF and TYPESETS OF) goes through
// For_Each_Unspecialized_Param.

#include "sys-bind.hpp"
#include "sys-boot.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-native.hpp"
#include "sys-path.hpp"
#include "sys-throw.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "tmp-errfuncs.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-word.hpp"


static bool Is_Visible_Argument_Key(const RELVAL *key)
{
    return Is_Param_Argument_Class(VAL_PARAM_CLASS(key))
        and not Is_Param_Hidden(key);
}

void For_Each_Unspecialized_Param(OXLACT *act, PARAM_HOOK hook, void *opaque)
{
    uint32_t dsp_orig = DSP;
    uint32_t num = ACT_NUM_PARAMS(act);
    RELVAL *keys = ACT_PARAMS_HEAD(act);
    const RELVAL *special = ACT_SPECIALTY_HEAD(act);  // the keys, or an exemplar

    // The counting pass, which also gathers the partial refinements.
    for (uint32_t i = 0; i < num; ++i) {
        RELVAL *key = keys + i;
        if (not Is_Visible_Argument_Key(key))
            continue;
        if (not hook(key, 0, opaque))
            goto done;
        if (KIND_BYTE_UNCHECKED(special + i) == OXL_SYM_WORD) {
            OXL_ASSERT(Is_Param_Refinement(key));
            Copy_Cell_Value(DS_PUSH(), special + i);
        }
    }

    // The plain arguments, in paramlist order.
    for (uint32_t i = 0; i < num; ++i) {
        RELVAL *key = keys + i;
        if (not Is_Visible_Argument_Key(key) or Is_Param_Refinement(key))
            continue;
        unsigned flags = PHF_SORTED_PASS;
        if (
            VAL_PARAM_CLASS(key) == OXL_P_MODAL
            and Get_Cell_Flag(special + i, CELL_FLAG_ARG_MARKED_CHECKED)
            and i + 1 < num and Is_Param_Refinement(key + 1)
        ){
            flags |= PHF_DEMODALIZED;
        }
        if (not hook(key, flags, opaque))
            goto done;
    }

    // The partial refinements, the one requested first on top.
    for (uint32_t dsp = DSP; dsp != dsp_orig; --dsp) {
        int32_t index = Bound_Word_Index(DS_AT(dsp));
        OXL_ASSERT(static_cast<uint32_t>(index) <= num);
        if (not hook(keys + index - 1, PHF_SORTED_PASS | PHF_UNREFINED, opaque))
            goto done;
    }

    // The other refinements, in paramlist order.
    for (uint32_t i = 0; i < num; ++i) {
        RELVAL *key = keys + i;
        if (not Is_Visible_Argument_Key(key) or not Is_Param_Refinement(key))
            continue;
        bool partial = false;
        for (uint32_t dsp = dsp_orig + 1; dsp <= DSP; ++dsp) {
            if (Cell_Word_Canon(DS_AT(dsp)) == VAL_PARAM_CANON(key)) {
                partial = true;
                break;
            }
        }
        if (partial)
            continue;
        if (not hook(key, PHF_SORTED_PASS, opaque))
            goto done;
    }

  done:
    Trim_Data_Stack_To(dsp_orig);
}


//=//// THE FIRST PARAMETER ///////////////////////////////////////////////=//

static bool First_Param_Hook(RELVAL *key, unsigned flags, void *opaque)
{
    if (not (flags & PHF_SORTED_PASS))
        return true;  // the counting pass tells nothing here
    if ((flags & PHF_UNREFINED) or not Is_Param_Refinement(key))
        *static_cast<RELVAL **>(opaque) = key;
    return false;  // the first visit in caller order decides
}

RELVAL *First_Unspecialized_Param(OXLACT *act)
{
    RELVAL *first = nullptr;
    For_Each_Unspecialized_Param(act, &First_Param_Hook, &first);
    return first;
}


//=//// REFLECTION ////////////////////////////////////////////////////////=//

struct Reflect_State {
    bool typesets;     // TYPESETS OF, else PARAMETERS OF
    uint32_t count;
    OXLARR *array;     // made at the first visit in caller order
};

static bool Reflect_Hook(RELVAL *key, unsigned flags, void *opaque)
{
    Reflect_State *s = static_cast<Reflect_State *>(opaque);
    if (not (flags & PHF_SORTED_PASS)) {
        ++s->count;
        return true;
    }

    if (s->array == nullptr)
        s->array = New_Array_Core(
            s->count,
            ARRAY_FLAG_HAS_FILE_LINE_UNMASKED | SERIES_FLAG_LINK_NODE_NEEDS_MARK);

    RELVAL *v = Alloc_Tail_Array(s->array);
    if (s->typesets) {
        Init_Typeset_Cell(v, VAL_TYPESET_BITS(key));
        return true;
    }

    Init_Any_Word_Cell(v, OXL_WORD, VAL_PARAM_SPELLING(key));
    if (Is_Param_Refinement(key) and not (flags & PHF_UNREFINED))
        Refinify_Cell(v);

    switch (VAL_PARAM_CLASS(key)) {
      case OXL_P_NORMAL:
        break;
      case OXL_P_HARD_QUOTE:
        Getify(v);
        break;
      case OXL_P_MODAL:
        if (not (flags & PHF_DEMODALIZED))
            Symify(v);
        break;
      case OXL_P_SOFT_QUOTE:
        Add_Quote_Levels(v, 1);
        break;
      default:
        OXL_ASSERT(!"only argument classes are visited");
    }
    return true;
}

static OXLARR *Make_Reflection_Arr(OXLACT *act, bool typesets)
{
    Reflect_State s{typesets, 0, nullptr};
    For_Each_Unspecialized_Param(act, &Reflect_Hook, &s);
    if (s.array == nullptr)
        return New_Array_Core(1, 0);
    return s.array;
}

OXLARR *Make_Action_Parameters_Arr(OXLACT *act)
{
    return Make_Reflection_Arr(act, false);
}

OXLARR *Make_Action_Typesets_Arr(OXLACT *act)
{
    return Make_Reflection_Arr(act, true);
}


//=//// SPECIALIZATION AND EXEMPLARS //////////////////////////////////////=//
//
// A specialization is an action whose frame comes partly filled in from
// an exemplar: a FRAME! varlist laid out like the frame of the action it
// specializes.  A filled slot is marked CELL_FLAG_ARG_MARKED_CHECKED (its
// value, or NULL for a refinement fixed as unused); an unmarked NULL is
// left to the caller.  Refinements requested without their arguments
// (partials) keep their order in the unspecialized refinement slots, as
// SYM-WORD!s flagged CELL_FLAG_PUSH_PARTIAL bound to the slots they name,
// from the last to be used to the first: pushing them in paramlist order
// gives back the data stack arrangement, the first to use on top.

namespace {

constexpr uint8_t TS_HIDDEN = 54;
constexpr uint8_t TS_UNBINDABLE = 55;

inline bool Is_Marked_Checked(const RELVAL *v) {
    return (v->header.bits & CELL_FLAG_ARG_MARKED_CHECKED) != 0;
}

inline void Mark_Checked(RELVAL *v) {
    v->header.bits |= CELL_FLAG_ARG_MARKED_CHECKED;
}

// A word bound to slot `index` of a varlist.
inline void Bind_Word_To_Slot(RELVAL *word, OXLARR *varlist, uint32_t index) {
    Init_Cell_Binding(word, NOD(varlist));
    PAYLOAD(Any, word).second.i32 = static_cast<int32_t>(index);
}

// Script bad-refine naming the refinement of a SYM-WORD! as a WORD!.
[[noreturn]] void Fail_Bad_Refine(const RELVAL *sym_word) {
    Local_Cell word;
    Init_Any_Word_Cell(&word, OXL_WORD, VAL_WORD_SPELLING(sym_word));
    fail(Error_Bad_Refine(&word));
}

inline bool Is_Partial_Marker(const RELVAL *v) {
    return KIND_BYTE_UNCHECKED(v) == OXL_SYM_WORD
        and GET_CELL_FLAG(v, PUSH_PARTIAL);
}

// A FRAME! cell over the varlist, with a phase and a binding.
void Init_Frame_Cell(RELVAL *out, OXLARR *varlist, OXLACT *phase, OXLNOD *binding)
{
    Reset_Cell_Header_Tracked(
        out, OXL_FRAME, CELL_FLAG_FIRST_IS_NODE | CELL_FLAG_SECOND_IS_NODE);
    PAYLOAD(Any, out).first.node = NOD(varlist);
    PAYLOAD(Any, out).second.node = reinterpret_cast<OXLNOD *>(phase);
    Init_Cell_Binding(out, binding);
}

}  // namespace

OXLCTX *Make_Context_For_Action_Push_Partials(
    const RELVAL *action, uint32_t lowest_ordered_dsp, OXLBND *opt_binder,
    uintptr_t prep
){
    OXLACT *act = VAL_ACTION(action);  // fails when the paramlist was freed
    OXLARR *paramlist = ACT_PARAMLIST(act);
    uint32_t highest_ordered_dsp = DSP;
    uint32_t num = ACT_NUM_PARAMS(act);

    OXLARR *varlist = New_Array_Core(num + 1, SERIES_MASK_VARLIST);
    MISC(varlist).node = nullptr;
    INIT_LINK_KEYSOURCE(varlist, NOD(paramlist));
    Init_Frame_Cell(ARR_HEAD(varlist), varlist, act, VAL_BINDING(action));

    const RELVAL *key = ACT_PARAMS_HEAD(act);
    const RELVAL *special = ACT_SPECIALTY_HEAD(act);
    OXLARR *specialty = ACT_SPECIALTY(act);
    RELVAL *arg = ARR_AT(varlist, 1);
    for (uint32_t index = 1; index <= num; ++index, ++key, ++special, ++arg) {
        arg->header.bits = prep;

        if (Is_Param_Hidden(key)) {
            Copy_Cell_Value(arg, special);
            Mark_Checked(arg);
            continue;
        }

        if (Is_Param_Refinement(key)) {
            if (KIND_BYTE_UNCHECKED(special) == OXL_SYM_WORD) {
                // An ordering entry of the action's exemplar: pushed again,
                // bound to that exemplar at the index of the refinement it
                // names (not the index of the slot holding it).
                RELVAL *partial = DS_PUSH();
                Init_Any_Word_Cell(partial, OXL_SYM_WORD, VAL_WORD_SPELLING(special));
                Bind_Word_To_Slot(
                    partial, specialty,
                    static_cast<uint32_t>(Bound_Word_Index(special)));
            }
            bool finished = false;
            for (uint32_t dsp = highest_ordered_dsp; dsp > lowest_ordered_dsp; --dsp) {
                RELVAL *ordered = DS_AT(dsp);
                if (Cell_Word_Canon(ordered) != VAL_PARAM_CANON(key))
                    continue;
                Bind_Word_To_Slot(ordered, varlist, index);
                if (Typeset_Takes_No_Arg(key)) {
                    Init_Any_Word_Cell(arg, OXL_WORD, VAL_PARAM_SPELLING(key));
                    Refinify_Cell(arg);
                    Mark_Checked(arg);
                    finished = true;
                }
                break;
            }
            if (finished)
                continue;
        }

        Init_Nulled(arg);
        // Locals and the RETURN are left out of the binder: a def block
        // cannot assign them (such set-words keep their outer binding).
        uint8_t pclass = VAL_PARAM_CLASS(key);
        if (
            opt_binder and not TYPE_CHECK(key, TS_UNBINDABLE)
            and pclass != OXL_P_LOCAL and pclass != OXL_P_RETURN
        ){
            Enter_Binder_Index(opt_binder, VAL_PARAM_CANON(key), static_cast<int32_t>(index));
        }
    }

    Set_Array_Len_And_Terminate(varlist, num + 1);
    if (prep & CELL_FLAG_STACK_LIFETIME)
        Set_Series_Flag(varlist, SERIES_FLAG_STACK_LIFETIME);
    Set_Series_Info(paramlist, SERIES_INFO_KEYLIST_SHARED);
    return CTX(varlist);
}

OXLCTX *Make_Context_For_Action(
    const RELVAL *action, uint32_t lowest_ordered_dsp, OXLBND *opt_binder
){
    OXLCTX *exemplar = Make_Context_For_Action_Push_Partials(
        action, lowest_ordered_dsp, opt_binder, 0x81);
    Manage_Series(CTX_VARLIST(exemplar));
    Trim_Data_Stack_To(lowest_ordered_dsp);
    return exemplar;
}

const OXLVAL *Specializer_Dispatcher(OXLFRM *f)
{
    const RELVAL *frame = ARR_AT(ACT_DETAILS(FRM_PHASE(f)), 0);
    OXL_ASSERT(KIND_BYTE_UNCHECKED(frame) == OXL_FRAME);
    INIT_FRM_PHASE(f, VAL_PHASE(frame));
    INIT_FRM_BINDING(f, VAL_BINDING(frame));
    return &PG_R_Redo_Unchecked;
}

bool Specialize_Action_Throws(
    OXLVAL *out, const RELVAL *specializee, OXLSTR *opt_name,
    const RELVAL *opt_def, uint32_t lowest_ordered_dsp
){
    (void)opt_name;
    OXL_ASSERT(out != specializee);
    OXLACT *unspecialized = VAL_ACTION(specializee);  // fails when freed

    OXLBND binder;
    if (opt_def)
        Start_Binder(&binder);
    OXLCTX *exemplar;
    {
        Binder_Scope_Guard guard([&binder, opt_def, unspecialized]{
            if (not opt_def)
                return;
            const RELVAL *key = ACT_PARAMS_HEAD(unspecialized);
            for (; NOT_END(key); ++key)
                Drop_Binder_Index_Else_0(&binder, VAL_PARAM_CANON(key));
            binder.count = 0;
        });
        exemplar = Make_Context_For_Action_Push_Partials(
            specializee, lowest_ordered_dsp, opt_def ? &binder : nullptr, 0x81);
        Manage_Series(CTX_VARLIST(exemplar));

        if (opt_def) {
            if (VAL_INDEX(opt_def) > ARR_LEN(Cell_Array(opt_def)))
                fail(Error_Past_End());
            Bind_Values_Inner_Loop(
                &binder, ARR_AT(Cell_Array(opt_def), VAL_INDEX(opt_def)),
                exemplar, BIND_SET_WORDS, 0, BIND_NESTED);
        }
        guard.Dismiss();
        if (opt_def) {
            const RELVAL *key = ACT_PARAMS_HEAD(unspecialized);
            for (; NOT_END(key); ++key)
                Drop_Binder_Index_Else_0(&binder, VAL_PARAM_CANON(key));
            Finish_Binder(&binder);
        }
    }

    if (opt_def) {
        Push_Guard_Node(CTX_VARLIST(exemplar));
        bool threw = Eval_Any_Array_At_Throws(out, opt_def, SPECIFIED);
        Drop_Guard_Node(CTX_VARLIST(exemplar));
        if (threw) {
            Trim_Data_Stack_To(lowest_ordered_dsp);
            return true;
        }
    }

    // The keys of the new paramlist go above the ordered refinements.
    uint32_t ordered_dsp = lowest_ordered_dsp;  // the walk's position
    uint32_t highest_ordered_dsp = DSP;

    // The refinements the caller named and the specializee's own partials
    // (pushed above them) are bound by index: two of one index name one
    // refinement twice.
    for (uint32_t dsp = lowest_ordered_dsp + 1; dsp <= highest_ordered_dsp; ++dsp) {
        RELVAL *ordered = DS_AT(dsp);
        if (Is_Word_Unbound(ordered))
            continue;  // refused by the walk or after it
        for (uint32_t above = dsp + 1; above <= highest_ordered_dsp; ++above) {
            RELVAL *other = DS_AT(above);
            if (
                not Is_Word_Unbound(other)
                and Bound_Word_Index(other) == Bound_Word_Index(ordered)
            ){
                Fail_Bad_Refine(other);
            }
        }
    }
    OXLARR *varlist = CTX_VARLIST(exemplar);

    Copy_Cell_Value(DS_PUSH(), ACT_ARCHETYPE(unspecialized));
    const RELVAL *key = ACT_PARAMS_HEAD(unspecialized);
    RELVAL *slot = CTX_VARS_HEAD(exemplar);
    uint32_t num = ACT_NUM_PARAMS(unspecialized);
    for (uint32_t index = 1; index <= num; ++index, ++key, ++slot) {
        RELVAL *pushed = DS_PUSH();
        Copy_Cell_Value(pushed, key);

        if (Is_Param_Hidden(key)) {
            OXL_ASSERT(Is_Marked_Checked(slot));
            continue;
        }

        uint8_t pclass = VAL_PARAM_CLASS(key);
        if (Is_Param_Refinement(key)) {
            uint8_t k = KIND_BYTE(slot);
            if (k == OXL_BLANK) {
                Init_Nulled(slot);
                Mark_Checked(slot);
                Set_Key_Typeset_Bit(pushed, TS_HIDDEN);
                continue;
            }
            if (k == OXL_NULLED and not Is_Marked_Checked(slot)) {
                // The next ordered refinement still unfilled takes this
                // slot as its place in the order.
                while (ordered_dsp < highest_ordered_dsp) {
                    RELVAL *ordered = DS_AT(++ordered_dsp);
                    if (Is_Word_Unbound(ordered))
                        Fail_Bad_Refine(ordered);
                    uint32_t at = static_cast<uint32_t>(Bound_Word_Index(ordered));
                    RELVAL *named = CTX_VAR(exemplar, at);
                    if (KIND_BYTE(named) != OXL_NULLED and not Is_Partial_Marker(named))
                        continue;  // the def specialized it fully
                    Init_Any_Word_Cell(slot, OXL_SYM_WORD, VAL_WORD_SPELLING(ordered));
                    Bind_Word_To_Slot(slot, varlist, at);
                    SET_CELL_FLAG(slot, PUSH_PARTIAL);
                    break;
                }
                continue;
            }
            if (Is_Partial_Marker(slot))
                continue;  // filled by an earlier refinement's walk
            if (not Is_Marked_Checked(slot)) {
                Check_Refinement_Arg(key, slot);
                Mark_Checked(slot);
            }
            Set_Key_Typeset_Bit(pushed, TS_HIDDEN);
            continue;
        }

        if (pclass == OXL_P_LOCAL or pclass == OXL_P_RETURN) {
            OXL_ASSERT(KIND_BYTE(slot) == OXL_NULLED);
            continue;
        }

        if (KIND_BYTE(slot) == OXL_NULLED)
            continue;

        if (Is_Param_Variadic(key))
            fail("Cannot currently SPECIALIZE variadic arguments.");

        uint8_t k = KIND_BYTE(slot);
        Oxl_Kind type = k >= OXL_64 ? OXL_QUOTED : static_cast<Oxl_Kind>(k);
        if (not TYPE_CHECK(key, type)) {
            if (not (TYPE_CHECK(key, OXL_TS_DEQUOTE_REQUOTE) and k >= OXL_64
                    and TYPE_CHECK(key, static_cast<Oxl_Kind>(CELL_KIND(slot)))))
                fail(Error_Bad_Value(slot));
        }
        Mark_Checked(slot);
        Set_Key_Typeset_Bit(pushed, TS_HIDDEN);
    }

    OXLARR *paramlist = Pop_Stack_Values_Core(
        highest_ordered_dsp,
        SERIES_MASK_PARAMLIST
            | (ACT_PARAMLIST(unspecialized)->header.bits
                & (ACTION_FLAG_DEFERS | ACTION_FLAG_POSTPONES)));
    RELVAL *archetype = ARR_HEAD(paramlist);
    PAYLOAD(Any, archetype).first.node = NOD(paramlist);
    Init_Cell_Binding(archetype, nullptr);
    MISC(paramlist).node = nullptr;
    Manage_Series(paramlist);

    // Ordered refinements the walk did not reach must name slots that the
    // def filled (or argless refinements); any other is a bad refinement.
    for (uint32_t dsp = ordered_dsp + 1; dsp <= highest_ordered_dsp; ++dsp) {
        RELVAL *ordered = DS_AT(dsp);
        if (Is_Word_Unbound(ordered))
            Fail_Bad_Refine(ordered);
        const RELVAL *named = CTX_VAR(exemplar, static_cast<uint32_t>(Bound_Word_Index(ordered)));
        if (KIND_BYTE(named) == OXL_NULLED or Is_Partial_Marker(named))
            Fail_Bad_Refine(ordered);
    }
    Trim_Data_Stack_To(lowest_ordered_dsp);

    OXLACT *act = Make_Action(
        paramlist, &Specializer_Dispatcher, ACT_UNDERLYING(unspecialized),
        exemplar, 1);
    Init_Frame_Cell(
        ARR_AT(ACT_DETAILS(act), 0), varlist, unspecialized,
        VAL_BINDING(specializee));
    Init_Action_Cell_Unbound(out, act);
    return false;
}

OXLACT *Make_Action_From_Exemplar(OXLCTX *exemplar)
{
    OXLARR *keylist = CTX_KEYLIST(exemplar);  // the unspecialized paramlist
    OXLACT *unspecialized = ACT(keylist);
    uint32_t num = ACT_NUM_PARAMS(unspecialized);
    uint32_t dsp_orig = DSP;

    Copy_Cell_Value(DS_PUSH(), ACT_ARCHETYPE(unspecialized));
    const RELVAL *key = ACT_PARAMS_HEAD(unspecialized);
    RELVAL *slot = CTX_VARS_HEAD(exemplar);
    for (uint32_t n = 1; n <= num; ++n, ++key, ++slot) {
        RELVAL *pushed = DS_PUSH();
        Copy_Cell_Value(pushed, key);
        if (KIND_BYTE(slot) != OXL_NULLED) {
            Set_Key_Typeset_Bit(pushed, TS_HIDDEN);
            Set_Key_Typeset_Bit(pushed, TS_UNBINDABLE);
            Mark_Checked(slot);
        }
    }
    OXLARR *paramlist = Pop_Stack_Values_Core(dsp_orig, SERIES_MASK_PARAMLIST);
    RELVAL *archetype = ARR_HEAD(paramlist);
    PAYLOAD(Any, archetype).first.node = NOD(paramlist);
    Init_Cell_Binding(archetype, nullptr);
    MISC(paramlist).node = nullptr;
    Manage_Series(paramlist);

    OXLACT *act = Make_Action(
        paramlist, &Specializer_Dispatcher, ACT_UNDERLYING(unspecialized),
        exemplar, 1);
    Copy_Cell_Value(ARR_AT(ACT_DETAILS(act), 0), CTX_ARCHETYPE(exemplar));
    return act;
}

bool Get_If_Word_Or_Path_Throws(
    OXLVAL *out, OXLSTR **opt_name_out, const RELVAL *v, OXLSPEC *specifier,
    bool push_refinements
){
    uint8_t k = KIND_BYTE(v);
    if (k == OXL_WORD or k == OXL_GET_WORD or k == OXL_SYM_WORD) {
        if (opt_name_out)
            *opt_name_out = VAL_WORD_SPELLING(v);
        if (Is_Word_Unbound(v))
            fail(Error_Not_Bound(KNOWN(v)));
        OXLCTX *c = Get_Context_Core(v, specifier);
        Copy_Cell_Value(out, CTX_VAR(c, static_cast<uint32_t>(Bound_Word_Index(v))));
        return false;
    }
    if (k == OXL_PATH or k == OXL_GET_PATH or k == OXL_SYM_PATH) {
        OXLSTR *label = nullptr;
        uintptr_t flags = EVAL_FLAG_DEFAULT_DEBUG;
        if (push_refinements)
            flags |= EVAL_FLAG_PATH_PUSH_REFINES;
        bool threw = Eval_Path_Throws_Core(
            out, &label, Cell_Array(v), VAL_INDEX(v),
            Specifier_Of_Item(specifier, v), nullptr, flags);
        if (opt_name_out)
            *opt_name_out = label;
        return threw;
    }
    if (opt_name_out)
        *opt_name_out = nullptr;
    Derelativize_Cell(out, v, specifier);
    return false;
}

//
//  specialize*: native [
//      "Create a new action through partial or full specialization of another"
//      specializee [action! word! path!]
//      def [block!]
//  ]
//
DECLARE_NATIVE(specialize_p)
{
    INCLUDE_PARAMS_OF_SPECIALIZE_P;

    OXLACT *phase = FRM_PHASE(frame_);
    OXLVAL *specializee = ARG(specializee);
    OXLVAL *def = ARG(def);

    uint32_t lowest_ordered_dsp = DSP;
    OXLSTR *name;
    if (Get_If_Word_Or_Path_Throws(D_OUT, &name, specializee, SPECIFIED, true))
        return &PG_R_Thrown;
    if (KIND_BYTE(D_OUT) != OXL_ACTION)
        fail(Error_Invalid_Arg(frame_, ACT_PARAM(phase, p_specializee)));
    Copy_Cell_Value(specializee, D_OUT);

    if (Specialize_Action_Throws(D_OUT, specializee, name, def, lowest_ordered_dsp))
        return &PG_R_Thrown;
    return D_OUT;
}


//=//// INVOCATION FRAMES AND DOES ////////////////////////////////////////=//
//
// An invocation frame gathers an action's arguments from a feed as a call
// would, and stops before the action runs.  DOES of a word or path uses it
// to take the arguments that follow it in the caller's code once, when
// DOES runs; every call of the resulting action reuses those values.

bool Make_Invocation_Frame_Throws(
    OXLVAL *out, OXLFRM *f, OXLVAL **first_arg, const RELVAL *action
){
    Set_Eval_Flag(f, EVAL_FLAG_ACTION_PUSHED | EVAL_FLAG_NO_DEFERRED_ENFIX);
    Enter_Frame(out, f);

    OXLACT *act = VAL_ACTION(action);  // fails when the paramlist was freed
    OXLNOD *binding = VAL_BINDING(action);
    Push_Action(f, act, binding);
    Start_Action(f, nullptr, false);

    Set_Eval_Flag(f, EVAL_FLAG_FULFILL_ONLY);
    bool threw = (*PG_Eval_Maybe_Stale_Throws)(f);
    if (not threw)
        out->header.bits &= ~CELL_FLAG_OUT_MARKED_STALE;

    // Fulfilment may have switched the phase (a specialization's redo).
    INIT_FRM_PHASE(f, act);
    INIT_FRM_BINDING(f, binding);

    if (threw)
        return true;

    // The first argument: refinements, locals and the RETURN passed over.
    // An action that takes none gives null, and each caller says why that
    // does not do for it.
    *first_arg = nullptr;
    const RELVAL *key = ACT_PARAMS_HEAD(act);
    OXLVAL *arg = f->rootvar + 1;
    for (; NOT_END(key); ++key, ++arg) {
        if (Is_Param_Refinement(key))
            continue;
        if (Is_Param_Argument_Class(VAL_PARAM_CLASS(key))) {
            *first_arg = arg;
            break;
        }
    }
    return false;
}

bool Make_Frame_From_Varargs_Throws(
    OXLVAL *out, const RELVAL *specializee, const RELVAL *varargs
){
    OXLFRM *running = Varargs_Frame_May_Fail(varargs);
    if (running == nullptr)
        fail(
            "Currently MAKE FRAME! on a VARARGS! only works with a varargs"
            " which is tied to an existing, running frame--not one that is"
            " being simulated from a BLOCK! (e.g. MAKE VARARGS! [...])");
    OXL_ASSERT(Is_Action_Frame(running));

    // The action is kept safe from collection for the rest of the call in
    // a manual holder (a manual array is a root of the collector), freed
    // on every way out (made before the frame, so the frame's balance
    // check does not count it).
    OXLARR *holder = New_Array_Core(1, 0);
    Reset_Cell_Header_Tracked(ARR_AT(holder, 0), OXL_BLANK, 0);
    Set_Array_Len_And_Terminate(holder, 1);
    struct Holder_Guard {
        OXLARR *a;
        ~Holder_Guard() { Free_Unmanaged_Series(a); }
    } holder_guard{holder};

    OXLFRM frame;
    OXLFRM *f = &frame;
    Setup_Frame(f, running->feed, EVAL_FLAG_DEFAULT_DEBUG);

    OXLSTR *label = nullptr;
    if (Get_If_Word_Or_Path_Throws(out, &label, specializee, SPECIFIED, true))
        return true;
    if (KIND_BYTE(out) != OXL_ACTION)
        fail(Error_Bad_Value(specializee));
    Copy_Cell_Value(ARR_AT(holder, 0), out);
    const RELVAL *action = ARR_AT(holder, 0);

    OXLVAL *first = nullptr;
    if (Make_Invocation_Frame_Throws(out, f, &first, action)) {
        Cancel_Frame(f);  // the frame was pushed to gather the arguments
        return true;
    }
    if (first == nullptr)
        fail("ACTION! has no args to MAKE FRAME! from...");

    OXLARR *old = f->varlist;
    OXL_ASSERT(not IS_SER_MANAGED(old));
    OXL_ASSERT(FRM_BINDING(f) == VAL_BINDING(action));
    OXLACT *act = VAL_ACTION(action);
    OXLARR *paramlist = ACT_PARAMLIST(act);
    uint32_t len = ARR_LEN(paramlist);

    // The arguments move to a varlist of their own; the frame's varlist is
    // left as an expired stub whose one cell is its archetype.
    OXLARR *varlist = New_Array_Core(
        len, SERIES_MASK_VARLIST | SERIES_FLAG_FIXED_SIZE | SERIES_FLAG_ALWAYS_DYNAMIC);
    for (uint32_t n = 1; n < len; ++n)
        Copy_Cell_Value(ARR_AT(varlist, n), f->rootvar + n);
    Init_Frame_Cell(ARR_HEAD(varlist), varlist, act, FRM_BINDING(f));
    Set_Array_Len_And_Terminate(varlist, len);
    INIT_LINK_KEYSOURCE(varlist, NOD(paramlist));
    MISC(varlist).node = nullptr;

    // Decaying keeps the rootvar (naming the old varlist, with the phase
    // and binding) as the stub's one cell.
    Decay_Series(old);
    Set_Series_Info(old, SERIES_INFO_INACCESSIBLE);
    INIT_LINK_KEYSOURCE(old, NOD(paramlist));
    MISC(old).node = nullptr;
    old->header.bits |= NODE_FLAG_MANAGED;
    f->varlist = nullptr;
    f->original = nullptr;
    Manage_Series(varlist);
    Leave_Frame(f);

    Init_Frame_Cell(out, varlist, act, nullptr);
    Init_Cell_Binding(out, nullptr);
    return false;
}

const OXLVAL *Block_Dispatcher(OXLFRM *f)
{
    OXLACT *phase = FRM_PHASE(f);
    RELVAL *block = ARR_AT(ACT_DETAILS(phase), 0);
    OXL_ASSERT(KIND_BYTE(block) == OXL_BLOCK and VAL_INDEX(block) == 0);

    if (not IS_RELATIVE(block)) {
        if (FRM_BINDING(f) == nullptr) {
            if (Eval_Any_Array_At_Throws(f->out, block, SPECIFIED))
                return &PG_R_Thrown;
            return f->out;
        }
        // The first call through a binding: from now on the block is a
        // relative copy, so each call's binding reaches its words through
        // the frame.
        OXLARR *paramlist = ACT_PARAMLIST(phase);
        OXLARR *copy = Copy_And_Bind_Relative_Deep_Managed(
            block, paramlist, BIND_ALL_WORDS, false);
        Init_Any_Series_At_Core(block, OXL_BLOCK, copy, 0, NOD(paramlist));
    }

    if (Eval_Any_Array_At_Throws(f->out, block, FRM_SPECIFIER(f)))
        return &PG_R_Thrown;
    return f->out;
}

namespace {

// The array and every array within it become frozen.
void Freeze_Array_Deep(OXLARR *a)
{
    Fail_If_C_Stack_Overflowing(&a);  // recurses per level of nesting
    if (Get_Series_Info(a, SERIES_INFO_FROZEN))
        return;
    Set_Series_Info(a, SERIES_INFO_FROZEN);
    for (RELVAL *v = ARR_HEAD(a); NOT_END(v); ++v)
        if (ANY_ARRAY_OR_PATH_KIND(CELL_KIND(v)))
            Freeze_Array_Deep(Cell_Array(v));
}

// The ACTION! start-up made for a native of the table, or null before
// the natives are made.
const OXLVAL *Native_Action_Of(OXLNAT native)
{
    if (PG_Native_Actions == nullptr)
        return nullptr;
    for (uint32_t n = 0; n < PG_Native_Count; ++n)
        if (PG_Native_Functions[n] == native)
            return &PG_Native_Actions[n];
    return nullptr;
}

}  // namespace


//
//  does: native [
//      "Make an action of no arguments that runs a block or DOes a value"
//      return: [action!]
//      'specializee [any-value!]
//      :args [<...> any-value!]
//  ]
//
DECLARE_NATIVE(does)
{
    INCLUDE_PARAMS_OF_DOES;

    OXLVAL *specializee = ARG(specializee);
    OXLVAL *args = ARG(args);

    uint8_t k = KIND_BYTE(specializee);
    if (k == OXL_BLOCK) {
        OXLARR *paramlist = New_Array_Core(1, SERIES_MASK_PARAMLIST);
        RELVAL *archetype = ARR_HEAD(paramlist);
        Reset_Cell_Header_Tracked(
            archetype, OXL_ACTION, CELL_FLAG_FIRST_IS_NODE | CELL_FLAG_SECOND_IS_NODE);
        PAYLOAD(Any, archetype).first.node = NOD(paramlist);
        PAYLOAD(Any, archetype).second.node = nullptr;
        Init_Cell_Binding(archetype, nullptr);
        Set_Array_Len_And_Terminate(paramlist, 1);
        MISC(paramlist).node = nullptr;
        Manage_Series(paramlist);

        OXLACT *act = Make_Action(paramlist, &Block_Dispatcher, nullptr, nullptr, 1);
        Freeze_Array_Deep(Cell_Array(specializee));
        Copy_Cell_Value(ARR_AT(ACT_DETAILS(act), 0), specializee);
        return Init_Action_Cell_Unbound(D_OUT, act);
    }

    if (
        (k == OXL_WORD or k == OXL_PATH)
        and GET_CELL_FLAG(specializee, UNEVALUATED)
    ){
        if (Make_Frame_From_Varargs_Throws(D_OUT, specializee, args))
            return &PG_R_Thrown;
        OXLACT *act = Make_Action_From_Exemplar(VAL_CONTEXT(D_OUT));
        return Init_Action_Cell_Unbound(D_OUT, act);
    }

    // Any other value: a specialization of DO with the value as its
    // source, so each call DOes the value again.
    const OXLVAL *do_action = Native_Action_Of(&N_do);
    if (do_action == nullptr)
        fail("DOES of an evaluated value needs the DO native, not made yet");
    OXLACT *do_act = VAL_ACTION(do_action);
    uint32_t source_slot;
    {
        INCLUDE_PARAMS_OF_DO;
        source_slot = p_source;
    }
    if (not Typecheck_Including_Quoteds(ACT_PARAM(do_act, source_slot), specializee))
        fail(Error_Arg_Type(frame_, PARAM(specializee), VAL_TYPE(specializee)));

    uint32_t dsp = DSP;
    OXLCTX *exemplar = Make_Context_For_Action_Push_Partials(do_action, dsp, nullptr, 0x81);
    Manage_Series(CTX_VARLIST(exemplar));
    Trim_Data_Stack_To(dsp);
    RELVAL *slot = CTX_VAR(exemplar, source_slot);
    Copy_Cell_Value(slot, specializee);
    Mark_Checked(slot);

    OXLACT *act = Make_Action_From_Exemplar(exemplar);
    return Init_Action_Cell_Unbound(D_OUT, act);
}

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

// A refinement PATH! (BLANK! then the word) in place of the word in v.
static void Refinify(RELVAL *v)
{
    OXLARR *a = New_Array_Core(3, 0);
    Reset_Cell_Header_Tracked(ARR_AT(a, 0), OXL_BLANK, 0);
    Copy_Cell_Value(ARR_AT(a, 1), v);
    Set_Array_Len_And_Terminate(a, 2);
    Manage_Series(a);

    Reset_Cell_Header_Tracked(v, OXL_PATH, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, v).first.node = NOD(a);
    PAYLOAD(Any, v).second.u = 0;
    Init_Cell_Binding(v, nullptr);
}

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
        Refinify(v);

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

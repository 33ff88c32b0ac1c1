// The VARARGS! datatype: the one operation that takes from a vararg, peeks
// at it or asks whether it is used up, and the hooks built on it (TAKE,
// REFLECT tail?, the path step v/1, comparison, MAKE from a block and the
// text form).
//
// A vararg tied to a frame reads the code after that frame's call through
// the frame's own feed, exactly as gathering another argument would; one
// made from a block reads the block through a position that all copies of
// it share.  A vararg made by MAKE VARARGS! has no parameter: its values
// are taken as they stand (hard-quoted), as its text form shows, and are
// not type-checked.

#include <cstdint>
#include <cstdlib>

#include "sys-bind.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-mold.hpp"
#include "sys-stack.hpp"
#include "sys-string-build.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-varargs.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"


namespace {

//=//// WHERE A VARARG READS FROM /////////////////////////////////////////=//

// The frame a frame-based vararg reads from, or null when that frame has
// ended (its varlist freed, or reused by a call of another action).
OXLFRM *Varargs_Frame_If_Running(const RELVAL *vararg)
{
    OXLARR *varlist = reinterpret_cast<OXLARR *>(VAL_BINDING(vararg));
    OXL_ASSERT(varlist and Get_Array_Flag(varlist, ARRAY_FLAG_IS_VARLIST));
    if (not Is_Series_Accessible(varlist))
        return nullptr;
    OXLFRM *f = Context_Running_Frame(CTX(varlist));
    if (f == nullptr)
        return nullptr;
    OXLNOD *phase = PAYLOAD(Any, vararg).second.node;
    if (
        phase != nullptr
        and phase != reinterpret_cast<OXLNOD *>(FRM_PHASE(f))
        and phase != reinterpret_cast<OXLNOD *>(f->original)
    ){
        return nullptr;
    }
    return f;
}

// The parameter index of the vararg, counted from 1, without its sign.
uint32_t Varargs_Param_Index(const RELVAL *vararg)
{
    int64_t i = static_cast<int64_t>(PAYLOAD(Any, vararg).first.i);
    return static_cast<uint32_t>(i < 0 ? -i : i);
}

inline bool Is_Soft_Escape(uint8_t k) {
    return k == OXL_GROUP or k == OXL_GET_WORD or k == OXL_GET_PATH;
}

// A WORD! whose variable holds an enfix action: a normal (evaluated)
// vararg ends before it, so the operator takes the whole call as its left
// argument.
bool Is_Enfix_Word(const RELVAL *v, OXLSPEC *specifier)
{
    if (KIND_BYTE(v) != OXL_WORD or Is_Word_Unbound(v))
        return false;
    const RELVAL *var = Try_Word_Var(v, specifier);
    return var != nullptr
        and KIND_BYTE(var) == OXL_ACTION
        and Get_Action_Flag(VAL_ACTION(var), ACTION_FLAG_ENFIXED);
}

// out becomes the value as written: specific, and marked unevaluated.
void Literal_Into(OXLVAL *out, const RELVAL *v, OXLSPEC *specifier)
{
    Derelativize_Cell(out, v, specifier);
    SET_CELL_FLAG(out, UNEVALUATED);
}

// One expression of the block at the shared position, evaluated; the
// position moves to where the evaluation stopped (also on a throw).
bool Eval_Step_At_Position_Throws(OXLVAL *out, RELVAL *position)
{
    // The code may take from this very vararg: it reads a copy.
    Local_Cell copy;
    Copy_Cell_Value(&copy, position);

    OXLFEED feed;
    Setup_Any_Array_Feed(
        &feed, &copy, SPECIFIED,
        GET_CELL_FLAG(&copy, CONST) ? FEED_FLAG_CONST : 0);

    Init_End_Cell(out);
    bool threw = false;
    if (not Is_End_Cell(feed.value)) {
        OXLFRM frame;
        Setup_Frame(&frame, &feed, EVAL_MASK_DEFAULT);
        Enter_Frame(out, &frame);
        threw = (*PG_Eval_Maybe_Stale_Throws)(&frame);
        if (not threw)
            Clear_Stale(out);
        Leave_Frame(&frame);
    }

    if (Is_End_Cell(feed.value))
        Init_End_Cell(position);
    else {
        Copy_Cell_Value(position, &copy);
        *Cell_Index_Ref(position) = feed.index - 1;
    }
    return threw;
}

// TAKE from a vararg made from a block.
bool Take_From_Block_Throws(
    OXLVAL *out, RELVAL *position, uint8_t pclass
){
    if (pclass == OXL_P_NORMAL)
        return Eval_Step_At_Position_Throws(out, position);

    if (pclass == OXL_P_MODAL)
        fail("Variadic modal parameters not yet implemented");
    if (pclass != OXL_P_HARD_QUOTE and pclass != OXL_P_SOFT_QUOTE)
        fail("Invalid variadic parameter class");

    const RELVAL *item = ARR_AT(Cell_Array(position), VAL_INDEX(position));
    OXLSPEC *specifier = Array_Cell_Specifier(position);
    if (pclass == OXL_P_SOFT_QUOTE and Is_Soft_Escape(KIND_BYTE(item))) {
        Local_Cell escape;
        Derelativize_Cell(&escape, item, specifier);
        // The position moves first: the escape may take from this vararg.
        if (VAL_INDEX(position) + 1 >= ARR_LEN(Cell_Array(position)))
            Init_End_Cell(position);
        else
            ++*Cell_Index_Ref(position);
        Push_Guard_Node(&escape);
        bool threw = Eval_Single_Value_Throws(out, &escape, SPECIFIED);
        Drop_Guard_Node(&escape);
        return threw;
    }

    Literal_Into(out, item, specifier);
    if (VAL_INDEX(position) + 1 >= ARR_LEN(Cell_Array(position)))
        Init_End_Cell(position);
    else
        ++*Cell_Index_Ref(position);
    return false;
}

// TAKE from the code after the call of the frame's action.
bool Take_From_Frame_Throws(OXLVAL *out, OXLFRM *vf, uint8_t pclass)
{
    OXLFEED *feed = vf->feed;
    switch (pclass) {
      case OXL_P_NORMAL:
        // As gathering an argument does: an inert value is taken at once
        // unless an enfix action after it takes it as its left argument.
        if (not Get_Eval_Flag(vf, EVAL_FLAG_RUNNING_ENFIX))
            Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
        if (KIND_BYTE(feed->value) == OXL_VOID)
            fail(Error_Void_Evaluation());
        Init_End_Cell(out);
        return Eval_Next_In_Subframe_Throws(
            out, vf, EVAL_FLAG_DEFAULT_DEBUG | EVAL_FLAG_FULFILLING_ARG);

      case OXL_P_HARD_QUOTE:
        Literal_Into(out, feed->value, feed->specifier);
        Advance_Feed(feed, false);
        return false;

      case OXL_P_SOFT_QUOTE:
        if (Is_Soft_Escape(KIND_BYTE(feed->value))) {
            if (Eval_Single_Value_Throws(out, feed->value, feed->specifier))
                return true;
            Advance_Feed(feed, false);
            return false;
        }
        Literal_Into(out, feed->value, feed->specifier);
        Advance_Feed(feed, false);
        return false;

      default:
        fail("Invalid variadic parameter class");
    }
}

}  // namespace


const RELVAL *Param_For_Varargs_Maybe_Null(const RELVAL *vararg)
{
    OXL_ASSERT(CELL_KIND(vararg) == OXL_VARARGS);
    OXLNOD *phase = PAYLOAD(Any, vararg).second.node;
    if (phase == nullptr)
        return nullptr;
    OXLACT *act = reinterpret_cast<OXLACT *>(phase);
    if (not Is_Series_Accessible(ACT_PARAMLIST(act)))
        Fail_Series_Data_Freed();
    return ACT_PARAM(act, Varargs_Param_Index(vararg));
}

namespace {

// The value a vararg would take next (END when nothing is left or a
// barrier was hit), with the specifier that resolves it; *position is the
// shared position of a block vararg (else null) and *vf the frame whose
// code a frame vararg reads (else null).  A frame vararg whose frame has
// ended fails frame-not-on-stack.
const RELVAL *Vararg_Look(
    RELVAL **position, OXLFRM **vf, OXLSPEC **specifier, const RELVAL *vararg
){
    *position = Array_Varargs_Position_Or_Null(vararg);
    *vf = nullptr;
    if (*position) {
        if (Is_End_Cell(*position)) {
            *specifier = SPECIFIED;
            return END_NODE;
        }
        *specifier = Array_Cell_Specifier(*position);
        return ARR_AT(Cell_Array(*position), VAL_INDEX(*position));
    }
    *vf = Varargs_Frame_If_Running(vararg);
    if (*vf == nullptr)
        fail(Error_Frame_Not_On_Stack());
    *specifier = (*vf)->feed->specifier;
    if (Get_Feed_Flag((*vf)->feed, FEED_FLAG_BARRIER_HIT))
        return END_NODE;
    return (*vf)->feed->value;
}

}  // namespace

bool Do_Vararg_Op_Maybe_End_Throws_Core(
    OXLVAL *out, Vararg_Op op, const RELVAL *vararg, uint8_t pclass
){
    OXL_ASSERT(CELL_KIND(vararg) == OXL_VARARGS);

    // A vararg without a parameter takes its values as they stand.
    const RELVAL *param = Param_For_Varargs_Maybe_Null(vararg);
    if (pclass == 0)
        pclass = param ? VAL_PARAM_CLASS(param) : OXL_P_HARD_QUOTE;

    // The value ahead, with what resolves it.  A deferring enfix operator
    // met by an evaluation before ends the call's code just as its end
    // does: it takes the whole call.
    RELVAL *position;
    OXLFRM *vf;
    OXLSPEC *specifier;
    const RELVAL *look = Vararg_Look(&position, &vf, &specifier, vararg);
    if (vf and Get_Feed_Flag(vf->feed, FEED_FLAG_DEFERRING_ENFIX))
        look = END_NODE;

    if (
        Is_End_Cell(look)
        or (pclass == OXL_P_NORMAL and Is_Enfix_Word(look, specifier))
    ){
        if (op == VARARG_OP_TAIL_Q)
            Init_Logic_Cell(out, true);
        else
            Init_End_Cell(out);
        return false;
    }

    switch (op) {
      case VARARG_OP_TAIL_Q:
        Init_Logic_Cell(out, false);
        return false;

      case VARARG_OP_FIRST:
        if (pclass != OXL_P_HARD_QUOTE)
            fail(Error_Varargs_No_Look());
        Literal_Into(out, look, specifier);
        break;

      case VARARG_OP_TAKE:
        if (position) {
            if (Take_From_Block_Throws(out, position, pclass))
                return true;
        }
        else if (Take_From_Frame_Throws(out, vf, pclass))
            return true;
        break;
    }

    if (Is_End_Cell(out))
        return false;

    if (param and not Typecheck_Including_Quoteds(param, out)) {
        if (vf)
            fail(Error_Arg_Type(vf, param, VAL_TYPE(out)));
        fail(Error_Bad_Value(out));
    }

    // The frame's argument cell tells whether the last value taken was
    // written literally, as it would for an ordinary argument.
    if (vf) {
        uint32_t index = Varargs_Param_Index(vararg);
        if (index >= 1 and index <= FRM_NUM_ARGS(vf)) {
            OXLVAL *arg = FRM_ARG(vf, index);
            if (GET_CELL_FLAG(out, UNEVALUATED))
                SET_CELL_FLAG(arg, UNEVALUATED);
            else
                CLEAR_CELL_FLAG(arg, UNEVALUATED);
        }
    }
    return false;
}

bool Make_Array_From_Varargs_Throws(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *vararg
){
    if (not Array_Varargs_Position_Or_Null(vararg)) {
        if (Varargs_Frame_If_Running(vararg) == nullptr)
            fail(Error_Frame_Not_On_Stack());
    }
    const RELVAL *param = Param_For_Varargs_Maybe_Null(vararg);
    if (param and TYPE_CHECK(param, OXL_NULLED))
        fail(Error_Null_Vararg_Array());

    uint32_t dsp_orig = DSP;
    while (true) {
        if (Do_Vararg_Op_Maybe_End_Throws(out, VARARG_OP_TAKE, vararg)) {
            Trim_Data_Stack_To(dsp_orig);
            return true;
        }
        if (Is_End_Cell(out))
            break;
        Copy_Cell_Value(DS_PUSH(), out);
    }
    Init_Any_Series_At_Core(out, kind, Pop_Stack_Values(dsp_orig), 0, nullptr);
    return false;
}

bool Make_Frame_From_Next_Of_Varargs_Throws(OXLVAL *out, const OXLVAL *vararg)
{
    RELVAL *position;
    OXLFRM *vf;
    OXLSPEC *specifier;
    const RELVAL *look = Vararg_Look(&position, &vf, &specifier, vararg);
    if (Is_End_Cell(look))
        fail("Cannot MAKE FRAME! on an empty VARARGS!");

    Local_Cell first;
    Literal_Into(&first, look, specifier);
    if (vf)
        Advance_Feed(vf->feed, false);  // the arguments follow the action
    Push_Guard_Node(&first);
    bool threw = Make_Frame_From_Varargs_Throws(out, &first, vararg);
    Drop_Guard_Node(&first);
    return threw;
}


//=//// HOOKS /////////////////////////////////////////////////////////////=//

OXL_R T_Varargs(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    const OXLVAL *vararg = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXL_ASSERT(CELL_KIND(vararg) == OXL_VARARGS);

    switch (VAL_WORD_SYM(verb)) {
      case SYM_TAKE: {  // series /part /deep /last
        const OXLVAL *part = FRM_ARG(frame, VERB_SLOT(TAKE, part));
        if (KIND_BYTE(FRM_ARG(frame, VERB_SLOT(TAKE, deep))) != OXL_NULLED)
            Fail_Bad_Refines();
        if (KIND_BYTE(FRM_ARG(frame, VERB_SLOT(TAKE, last))) != OXL_NULLED)
            fail(Error_Varargs_Take_Last());

        if (KIND_BYTE(part) == OXL_NULLED) {
            if (Do_Vararg_Op_Maybe_End_Throws(out, VARARG_OP_TAKE, vararg))
                return &PG_R_Thrown;
            if (Is_End_Cell(out)) {
                Init_Nulled(out);
                SET_CELL_FLAG(out, UNEVALUATED);
            }
            return out;
        }

        if (KIND_BYTE(part) != OXL_INTEGER)
            fail(Error_Invalid_Arg(frame, ACT_PARAM(FRM_PHASE(frame), VERB_SLOT(TAKE, part))));
        int64_t limit = Cell_Int64(part);
        uint32_t dsp_orig = DSP;
        for (int64_t n = 0; n < limit; ++n) {
            if (Do_Vararg_Op_Maybe_End_Throws(out, VARARG_OP_TAKE, vararg)) {
                Trim_Data_Stack_To(dsp_orig);
                return &PG_R_Thrown;
            }
            if (Is_End_Cell(out))
                break;
            Copy_Cell_Value(DS_PUSH(), out);
        }
        return Init_Any_Series_At_Core(
            out, OXL_BLOCK, Pop_Stack_Values(dsp_orig), 0, nullptr); }

      case SYM_REFLECT: {
        const OXLVAL *property = FRM_ARG(frame, VERB_SLOT(REFLECT, property));
        if (VAL_WORD_SYM(property) != SYM_TAIL_Q)
            return R_UNHANDLED;
        if (Do_Vararg_Op_Maybe_End_Throws(out, VARARG_OP_TAIL_Q, vararg))
            return &PG_R_Thrown;  // asking whether it is used up runs nothing
        return out; }

      default:
        return R_UNHANDLED;
    }
}

// Only the next value can be looked at, and only where it is taken as
// written: v/1.
OXL_R PD_Varargs(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    (void)opt_setval;
    if (KIND_BYTE(picker) != OXL_INTEGER)
        fail(Error_Bad_Value(picker));
    if (Cell_Int64(picker) != 1)
        fail(Error_Varargs_No_Look());

    Local_Cell copy;
    Copy_Cell_Value(&copy, pvs->out);
    if (Do_Vararg_Op_Maybe_End_Throws(pvs->out, VARARG_OP_FIRST, &copy))
        panic("looking at the next value of a VARARGS! threw");
    if (Is_End_Cell(pvs->out)) {
        Init_Nulled(pvs->out);
        SET_CELL_FLAG(pvs->out, UNEVALUATED);
    }
    return pvs->out;
}

// Copies of one vararg are equal; any two others are not.  There is no
// order, so every mode answers the same.
int CT_Varargs(const RELVAL *a, const RELVAL *b, int mode)
{
    (void)mode;
    return VAL_BINDING(a) == VAL_BINDING(b) ? 1 : 0;
}

OXL_R MAKE_Varargs(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_VARARGS);
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);
    if (not ANY_ARRAY_KIND(KIND_BYTE(arg)))
        Fail_Bad_Make(kind, arg);

    OXLARR *shared = New_Singular_Array(NODE_FLAG_MANAGED);
    if (VAL_INDEX(arg) >= ARR_LEN(Cell_Array(arg)))
        Init_End_Cell(ARR_SINGLE(shared));
    else
        Copy_Cell_Value(ARR_SINGLE(shared), arg);

    Reset_Cell_Header_Tracked(out, OXL_VARARGS, CELL_MASK_VARARGS);
    PAYLOAD(Any, out).first.i = 0;
    PAYLOAD(Any, out).second.node = nullptr;
    Init_Cell_Binding(out, NOD(shared));
    return out;
}

OXL_R TO_Varargs(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    (void)out;
    (void)kind;
    fail(Error_Bad_Value(arg));
}

// MOLD and FORM alike: the parameter, then what is left to read, as in
// make varargs! [??? => [a b c]].  A vararg that evaluates what it takes
// shows only that something is left, as [...].
void MF_Varargs(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;
    Pre_Mold(mo, v);
    Append_Ascii(mo->series, "[");

    const RELVAL *param = Param_For_Varargs_Maybe_Null(v);
    uint8_t pclass = OXL_P_HARD_QUOTE;
    if (param == nullptr)
        Append_Ascii(mo->series, "???");
    else {
        pclass = VAL_PARAM_CLASS(param);
        Local_Cell word;
        switch (pclass) {
          case OXL_P_HARD_QUOTE:
            Init_Any_Word_Cell(&word, OXL_GET_WORD, VAL_PARAM_SPELLING(param));
            break;
          case OXL_P_MODAL:
            Init_Any_Word_Cell(&word, OXL_SYM_WORD, VAL_PARAM_SPELLING(param));
            break;
          case OXL_P_SOFT_QUOTE:
            Init_Any_Word_Cell(&word, OXL_WORD, VAL_PARAM_SPELLING(param));
            Add_Quote_Levels(&word, 1);
            break;
          default:
            Init_Any_Word_Cell(&word, OXL_WORD, VAL_PARAM_SPELLING(param));
            break;
        }
        Mold_Value(mo, &word);
    }

    Append_Ascii(mo->series, " => ");

    if (RELVAL *position = Array_Varargs_Position_Or_Null(v)) {
        if (Is_End_Cell(position))
            Append_Ascii(mo->series, "[]");
        else if (pclass == OXL_P_HARD_QUOTE)
            Mold_Value(mo, position);
        else
            Append_Ascii(mo->series, "[...]");
    }
    else if (OXLFRM *vf = Varargs_Frame_If_Running(v)) {
        const RELVAL *look = vf->feed->value;
        if (Is_End_Cell(look))
            Append_Ascii(mo->series, "[]");
        else if (pclass == OXL_P_HARD_QUOTE) {
            Append_Ascii(mo->series, "[");
            Local_Cell next;
            Derelativize_Cell(&next, look, vf->feed->specifier);
            Mold_Value(mo, &next);
            Append_Ascii(mo->series, " ...]");
        }
        else
            Append_Ascii(mo->series, "[...]");
    }
    else
        Append_Ascii(mo->series, "!!!");

    Append_Ascii(mo->series, "]");
    End_Mold(mo);
}

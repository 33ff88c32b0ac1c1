// The ACTION! datatype: comparison, COPY and REFLECT, MAKE from a frame or
// from a spec and a body, the text form, and the path hook, which collects
// refinements.

#include <cstdint>

#include "sys-path.hpp"
#include "sys-word-hooks.hpp"

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-data.hpp"
#include "sys-mold.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stack.hpp"
#include "sys-string-build.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


// Each picker names a refinement (a WORD!, or a refinement path /word):
// its canon goes on the data stack as an unbound SYM-WORD!, for the path
// walk to hand to the call, and the action stays as it is.  A null or
// BLANK! picker changes nothing.  The value to assign is not looked at.
OXL_R PD_Action(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    (void)opt_setval;

    uint8_t k = KIND_BYTE(picker);
    if (k == OXL_NULLED or k == OXL_BLANK)
        return pvs->out;

    const RELVAL *word;
    if (k == OXL_WORD)
        word = picker;
    else if (IS_REFINEMENT(picker))
        word = ARR_AT(Cell_Array(picker), 1);
    else {
        OXLVAL bad;
        Prepare_Stack_Cell(&bad);
        Derelativize_Cell(&bad, picker, SPECIFIED);
        fail(Error_Bad_Refine(&bad));
    }

    Init_Any_Word_Cell(DS_PUSH(), OXL_SYM_WORD, Cell_Word_Canon(word));
    return pvs->out;
}


//=//// COMPARISON ////////////////////////////////////////////////////////=//

// Actions have no order.  Two are equal when they are the same action (one
// paramlist) running for the same binding; strict and loose agree.
int CT_Action(const RELVAL *a, const RELVAL *b, int mode)
{
    if (mode < 0)
        return -1;
    if (PAYLOAD(Any, a).first.node != PAYLOAD(Any, b).first.node)
        return 0;
    return VAL_BINDING(a) == VAL_BINDING(b) ? 1 : 0;
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

namespace {

// Every action flag of a paramlist's header, for copies that keep them all.
constexpr uintptr_t ACTION_FLAGS_ALL =
    ACTION_FLAG_HAS_RETURN | ACTION_FLAG_RETURN_REQUOTES
    | ACTION_FLAG_ENFIXED | ACTION_FLAG_IS_NATIVE
    | ACTION_FLAG_SKIPPABLE_FIRST | ACTION_FLAG_QUOTES_FIRST
    | ACTION_FLAG_DEFERS | ACTION_FLAG_IS_INVISIBLE | ACTION_FLAG_POSTPONES;

// MAKE ACTION! of a FRAME!: the frame's filled values become the
// specialized arguments of the new action.  The frame is copied first, so
// later changes to it do not reach the action.
OXL_R Make_Action_From_Frame(OXLVAL *out, const OXLVAL *frame)
{
    const RELVAL *copy = Select_Canon_In_Context(
        Lib_Context, Canon_Of_Symbol(SYM_COPY));
    if (copy == nullptr or KIND_BYTE(copy) != OXL_ACTION)
        panic("MAKE ACTION! needs COPY in the library context");

    Copy_Cell_Value(out, frame);
    Add_Quote_Levels(out, 1);  // the frame is passed, not run
    OXLVAL *result = oxlValue(copy, out, oxlEND);
    if (result == nullptr or KIND_BYTE(result) != OXL_FRAME)
        panic("COPY of a FRAME! gave something else for MAKE ACTION!");

    OXLACT *act = Make_Action_From_Exemplar(VAL_CONTEXT(result));
    oxlRelease(result);
    return Init_Action_Cell_With_Binding(out, act, VAL_BINDING(frame));
}

}  // namespace

// A FRAME!, or a BLOCK! of a spec block and a body block: an untyped
// parameter of the new action takes any value, null included.
OXL_R MAKE_Action(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_ACTION);
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    if (KIND_BYTE(arg) == OXL_FRAME)
        return Make_Action_From_Frame(out, arg);

    if (KIND_BYTE(arg) == OXL_BLOCK and VAL_LEN_AT(arg) == 2) {
        const RELVAL *item = ARR_AT(Cell_Array(arg), VAL_INDEX(arg));
        if (KIND_BYTE(item) == OXL_BLOCK and KIND_BYTE(item + 1) == OXL_BLOCK) {
            OXLVAL spec;
            OXLVAL body;
            Prepare_Stack_Cell(&spec);
            Prepare_Stack_Cell(&body);
            Derelativize_Cell(&spec, item, Array_Cell_Specifier(arg));
            Derelativize_Cell(&body, item + 1, Array_Cell_Specifier(arg));
            OXLACT *act = Make_Interpreted_Action_May_Fail(
                &spec, &body, MKF_UNTYPED_ANY);
            return Init_Action_Cell_Unbound(out, act);
        }
    }

    Fail_Bad_Make(kind, arg);
}

OXL_R TO_Action(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    (void)out;
    (void)kind;
    fail(Error_Bad_Value(arg));
}


//=//// TEXT FORM /////////////////////////////////////////////////////////=//

// MOLD and FORM alike: the parameters as a spec block, and the body left
// out, as in make action! [[a /b] [...]].
void MF_Action(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;
    OXLACT *act = VAL_ACTION(v);

    Pre_Mold(mo, v);
    Append_Ascii(mo->series, "[");
    OXLARR *words = Make_Action_Parameters_Arr(act);
    Mold_Array_At(mo, words, 0, "[]");
    Free_Unmanaged_Series(words);
    Append_Ascii(mo->series, " [...]]");
    End_Mold(mo);
}


//=//// GENERIC ACTIONS ///////////////////////////////////////////////////=//

namespace {

// COPY of an action: a new action (so not equal to its source) that runs
// like it: a copy of the paramlist keeping the meta object and flags, the
// same dispatcher, underlying action and exemplar, and a copy of every
// details cell.
OXL_R Copy_Action(OXLVAL *out, const OXLVAL *action)
{
    OXLACT *source = VAL_ACTION(action);
    OXLARR *source_paramlist = ACT_PARAMLIST(source);
    OXLARR *source_details = ACT_DETAILS(source);

    OXLARR *paramlist = Copy_Paramlist_Managed(source, ACTION_FLAGS_ALL);
    MISC(paramlist).node = MISC(source_paramlist).node;

    uint32_t len = ARR_LEN(source_details);
    OXLACT *act = Make_Action(
        paramlist, ACT_DISPATCHER(source), ACT_UNDERLYING(source),
        Action_Exemplar(source_paramlist), len);

    Copy_Details_Cells(ACT_DETAILS(act), source_details, len);

    return Init_Action_Cell_With_Binding(out, act, VAL_BINDING(action));
}

// TYPES OF: one TYPESET! per key of the paramlist, in paramlist order,
// with all of the key's bits.
OXL_R Reflect_Types(OXLVAL *out, OXLACT *act)
{
    uint32_t dsp_orig = DSP;
    for (const RELVAL *key = ACT_PARAMS_HEAD(act); NOT_END(key); ++key)
        Init_Typeset_Cell(DS_PUSH(), VAL_TYPESET_BITS(key));
    return Init_Any_Series_At_Core(
        out, OXL_BLOCK, Pop_Stack_Values(dsp_orig), 0, nullptr);
}

// FILE OF and LINE OF: where the body block of the action came from, when
// its first details cell is an array that knows.
OXL_R Reflect_File_Or_Line(OXLVAL *out, OXLACT *act, bool file)
{
    OXLARR *details = ACT_DETAILS(act);
    if (ARR_LEN(details) == 0)
        return nullptr;
    const RELVAL *first = ARR_HEAD(details);
    if (not ANY_ARRAY_KIND(KIND_BYTE(first)))
        return nullptr;
    const OXLARR *a = Cell_Array(first);
    if (not Get_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED))
        return nullptr;

    if (not file)
        return Init_Integer_Cell(out, static_cast<int64_t>(MISC(a).line));

    const OXLSTR *name = reinterpret_cast<const OXLSTR *>(LINK(a).node);
    if (name == nullptr)
        return nullptr;
    OXLSTR *text = Append_Spelling(Make_String(STR_SIZE(name)), name);
    return Init_Any_String_At(out, OXL_FILE, text, 0);
}

OXL_R Reflect_Action(OXLVAL *out, const OXLVAL *action, const OXLVAL *property)
{
    OXLACT *act = VAL_ACTION(action);  // fails when freed

    switch (VAL_WORD_SYM(property)) {
      case SYM_BODY:
        Get_Maybe_Fake_Action_Body(out, action);
        return out;

      case SYM_WORDS:
        fail("Use PARAMETERS OF for parameter ordering, not WORDS OF");

      case SYM_PARAMETERS:
        return Init_Any_Series_At_Core(
            out, OXL_BLOCK, Make_Action_Parameters_Arr(act), 0, nullptr);

      case SYM_TYPESETS:
        return Init_Any_Series_At_Core(
            out, OXL_BLOCK, Make_Action_Typesets_Arr(act), 0, nullptr);

      case SYM_TYPES:
        return Reflect_Types(out, act);

      case SYM_BINDING:
        if (not Did_Get_Binding_Of(out, action))
            return nullptr;
        return out;

      case SYM_FILE:
        return Reflect_File_Or_Line(out, act, true);

      case SYM_LINE:
        return Reflect_File_Or_Line(out, act, false);

      default:
        Fail_Cannot_Use(property, Datatype_From_Kind(OXL_ACTION));
    }
}

}  // namespace

OXL_R T_Action(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    const OXLVAL *action = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXL_ASSERT(CELL_KIND(action) == OXL_ACTION);

    switch (VAL_WORD_SYM(verb)) {
      case SYM_COPY:  // value /part /deep /types; /deep changes nothing
        if (
            KIND_BYTE(FRM_ARG(frame, VERB_SLOT(COPY, part))) != OXL_NULLED
            or KIND_BYTE(FRM_ARG(frame, VERB_SLOT(COPY, types))) != OXL_NULLED
        ){
            Fail_Bad_Refines();
        }
        return Copy_Action(out, action);

      case SYM_REFLECT:
        return Reflect_Action(out, action, FRM_ARG(frame, VERB_SLOT(REFLECT, property)));

      default:
        return R_UNHANDLED;
    }
}

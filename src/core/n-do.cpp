// The natives that hand code to the evaluator: DO of a whole source,
// EVALUATE of one step, REEVAL of a value as if it stood in the source,
// SYNC-INVISIBLES; and the natives that work on the frame of a call:
// APPLIQUE (a frame filled in by name), REDO (restart a running frame)
// and SHOVE (a left-hand value fed into the action on the right).
//
// Running a FRAME! (DO of a FRAME!, APPLIQUE) moves its variables into a
// fresh varlist for the call, leaving the FRAME! behind as an expired
// stub: a FRAME!'s variables are used up by the one call they serve.

#include "oxlan.h"
#include "sys-bind.hpp"
#include "sys-boot.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-native.hpp"
#include "sys-path.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-varargs.hpp"
#include "tmp-errfuncs.hpp"
#include "sys-data.hpp"




namespace {

//=//// VARARGS! SOURCES //////////////////////////////////////////////////=//
//
// A VARARGS! reads either the code after the call of the action that
// received it (its binding is that frame's varlist), or a block through a
// position shared by all its copies (its binding is a singular array whose
// one cell is a BLOCK! at the next item, or END once used up).


}  // namespace

OXLFRM *Varargs_Frame_May_Fail(const RELVAL *vararg)
{
    OXLNOD *binding = VAL_BINDING(vararg);
    if (binding == nullptr)
        return nullptr;
    OXLARR *varlist = reinterpret_cast<OXLARR *>(binding);
    if (not Get_Array_Flag(varlist, ARRAY_FLAG_IS_VARLIST))
        return nullptr;
    if (not Is_Series_Accessible(varlist))
        fail(Error_Frame_Not_On_Stack());
    // A varlist outlives its frame only by being reused by another call:
    // the frame found must still run the action the VARARGS! was made for.
    OXLFRM *f = Context_Running_Frame(CTX(varlist));
    OXLNOD *phase = PAYLOAD(Any, vararg).second.node;
    if (
        f == nullptr or (
            phase != nullptr
            and phase != reinterpret_cast<OXLNOD *>(FRM_PHASE(f))
            and phase != reinterpret_cast<OXLNOD *>(f->original)
        )
    ){
        fail(Error_Frame_Not_On_Stack());
    }
    return f;
}

namespace {


//=//// RUNNING A FRAME'S VARIABLES ///////////////////////////////////////=//

// Runs `phase` on the variables of the varlist (which become a fresh
// varlist of this call; the old node is left as an expired stub), as one
// evaluator step over the ended feed.  Every slot is checked as it stands
// (the re-check mode of argument fulfilment): a null argument is a null.
// The data stack above dsp_frame (refinements bound to the fresh varlist)
// is picked up by the call.
bool Run_Frame_Vars_Throws(
    OXLVAL *out, OXLARR *varlist, OXLACT *phase, OXLNOD *binding,
    OXLSTR *opt_label, uint32_t dsp_frame
){
    OXL_ASSERT(DSP >= dsp_frame);
    OXLFRM f;
    Setup_Frame(&f, TG_Frame_Feed_End, EVAL_MASK_DEFAULT);
    f.dsp_orig = dsp_frame;  // the refinements above belong to the call
    Enter_Frame_Core(out, &f);

    OXLNOD *keysource = LINK_KEYSOURCE(varlist);
    OXLARR *fresh = Transplant_Context_Vars(varlist, keysource);
    LINK(fresh).any = &f;  // the keysource of a running frame's varlist

    // The refinements picked up after the parameter pass name the slots
    // of the varlist they were bound to: now the fresh one.
    for (uint32_t dsp = dsp_frame + 1; dsp <= DSP; ++dsp) {
        RELVAL *ordered = DS_AT(dsp);
        if (EXTRA(Binding, ordered).node == NOD(varlist))
            EXTRA(Binding, ordered).node = NOD(fresh);
    }

    f.varlist = fresh;
    f.rootvar = reinterpret_cast<OXLVAL *>(ARR_HEAD(fresh));
    INIT_FRM_PHASE(&f, phase);
    INIT_FRM_BINDING(&f, binding);
    for (RELVAL *arg = f.rootvar + 1; NOT_END(arg); ++arg)
        arg->header.bits |= CELL_FLAG_STACK_LIFETIME;  // now a frame's cells
    f.param = ACT_PARAMS_HEAD(phase);
    f.arg = f.rootvar + 1;
    f.special = f.arg;

    Start_Action(&f, opt_label, false);
    Set_Eval_Flag(&f, EVAL_FLAG_ACTION_PUSHED);
    bool threw = (*PG_Eval_Maybe_Stale_Throws)(&f);
    if (not threw)
        Clear_Stale(out);
    Leave_Frame(&f);
    return threw;
}

// The refusal of an action that takes arguments: DO runs only actions
// whose every visible parameter is a local or the RETURN.
bool Takes_Any_Argument(OXLACT *act)
{
    for (const RELVAL *key = ACT_PARAMS_HEAD(act); NOT_END(key); ++key) {
        if (Is_Param_Hidden(key))
            continue;
        uint8_t pclass = VAL_PARAM_CLASS(key);
        if (pclass == OXL_P_LOCAL or pclass == OXL_P_RETURN)
            continue;
        return true;
    }
    return false;
}

// The system's script loader: the third variable of the sys context, when
// it holds an ACTION!; null before the sys script defined it.
const RELVAL *Sys_Do_P_Or_Null(void)
{
    if (Sys_Context == nullptr or CTX_LEN(Sys_Context) < 3)
        return nullptr;
    const RELVAL *var = CTX_VAR(Sys_Context, 3);
    if (KIND_BYTE(var) != OXL_ACTION)
        return nullptr;
    return var;
}

//=//// PATHS //////////////////////////////////////////////////////////=//

// Whether a path holds a GROUP! anywhere in its top level.
bool Path_Has_Group(const RELVAL *path)
{
    for (const RELVAL *item = Cell_Array_At(path); NOT_END(item); ++item)
        if (KIND_BYTE(item) == OXL_GROUP)
            return true;
    return false;
}

// The COMPOSE native's action, which SHOVE/SET runs on a SET-PATH! that
// holds groups.
const OXLVAL *Compose_Native_Action(void)
{
    for (uint32_t n = 0; n < PG_Native_Count; ++n)
        if (PG_Native_Functions[n] == &N_compose)
            return &PG_Native_Actions[n];
    panic("the COMPOSE native is missing");
}

}  // namespace


//
//  do: native [
//      "Evaluates a block of source code (directly or fetched according to type)"
//      return: [<opt> any-value!]
//      source [
//          <blank> block! sym-block! group! sym-group! text! binary! url! file!
//          tag! error! action! frame! varargs!
//      ]
//      /args [any-value!]
//          "Sets system/script/args if doing a script (usually a TEXT!)"
//      /only "Don't catch QUIT (default behavior for BLOCK!)"
//  ]
//
DECLARE_NATIVE(do)
{
    INCLUDE_PARAMS_OF_DO;

    OXLVAL *source = ARG(source);
    OXLVAL *args = ARG(args);
    OXLVAL *only = ARG(only);

    // Code that is not const runs as not const, even when DO is called
    // from const code.
    if (not GET_CELL_FLAG(source, CONST))
        SET_CELL_FLAG(source, EXPLICITLY_MUTABLE);
    SET_CELL_FLAG(source, PROTECTED);

    switch (KIND_BYTE(source)) {
      case OXL_BLOCK:
      case OXL_GROUP:
      case OXL_SYM_BLOCK:
      case OXL_SYM_GROUP:
        if (Eval_Any_Array_At_Throws(D_OUT, source, SPECIFIED))
            return &PG_R_Thrown;
        return D_OUT;

      case OXL_TEXT:
      case OXL_BINARY:
      case OXL_FILE:
      case OXL_URL:
      case OXL_TAG: {
        const RELVAL *do_p = Sys_Do_P_Or_Null();
        if (do_p == nullptr)
            fail("DO of a script source needs sys/do*, the script loader,"
                 " which is not loaded");
        // The loader is spliced live, so that it runs; the source, the
        // arguments (a C null when there are none) and the logic of /only
        // are taken literally.
        Local_Cell flag;
        Init_Logic_Cell(&flag, KIND_BYTE(only) != OXL_NULLED);
        const OXLVAL *opt_args = KIND_BYTE(args) == OXL_NULLED ? nullptr : args;
        if (Run_Throws(
            D_OUT, true, oxlU(do_p, oxlEND), source, opt_args, &flag, oxlEND
        )){
            return &PG_R_Thrown;
        }
        return D_OUT; }

      case OXL_ERROR:
        fail(VAL_CONTEXT(source));

      case OXL_FRAME: {
        OXLCTX *c = VAL_CONTEXT(source);  // fails expired-frame when used up
        if (Context_Running_Frame(c))
            fail("Use REDO to restart a running FRAME! (not DO)");
        if (Run_Frame_Vars_Throws(
            D_OUT, CTX_VARLIST(c), VAL_PHASE(source), VAL_BINDING(source),
            nullptr, DSP
        )){
            return &PG_R_Thrown;
        }
        return D_OUT; }

      case OXL_VARARGS: {
        if (RELVAL *position = Array_Varargs_Position_Or_Null(source)) {
            Init_Void(D_OUT);
            if (Is_End_Cell(position))
                return D_OUT;
            // The position is read from a copy: the code may take from
            // the same varargs.
            Copy_Cell_Value(D_SPARE, position);
            if (Eval_Any_Array_At_Throws(D_OUT, D_SPARE, SPECIFIED)) {
                Init_Unreadable_Cell_Debug(position);
                return &PG_R_Thrown;
            }
            Init_End_Cell(position);
            return D_OUT;
        }

        OXLFRM *vf = Varargs_Frame_May_Fail(source);
        Init_Void(D_OUT);
        if (not Is_End_Cell(vf->feed->value)) {
            if (Eval_Feed_To_End_Maybe_Stale_Throws(D_OUT, vf->feed))
                return &PG_R_Thrown;
        }
        Clear_Stale(D_OUT);
        return D_OUT; }

      case OXL_ACTION:
        if (Takes_Any_Argument(VAL_ACTION(source)))
            fail(Error_Use_Eval_For_Eval());
        if (Eval_Single_Value_Throws(D_OUT, source, SPECIFIED))
            return &PG_R_Thrown;
        return D_OUT;

      default:
        fail(Error_Invalid_Arg(frame_, PARAM(source)));
    }
}

//
//  evaluate: native [
//      "Perform a single evaluator step, returning the next source position"
//      return: [<opt> block! group! varargs!]
//      :var [<skip> sym-word! sym-path! sym-group!]
//          "Is set with result of evaluation (left as-is if end/invisible)"
//      source [<blank> block! group! varargs!]
//      /set [any-word!]
//          "DEPRECATED: use `evaluate @var` or `evaluate @(lit var:)` etc."
//  ]
//
DECLARE_NATIVE(evaluate)
{
    INCLUDE_PARAMS_OF_EVALUATE;

    OXLVAL *var = ARG(var);
    OXLVAL *source = ARG(source);
    OXLVAL *set = ARG(set);

    if (KIND_BYTE(set) != OXL_NULLED)
        fail("EVALUATE/SET deprecated: use EVALUATE @var or EVALUATE @(lit var:)");

    SET_CELL_FLAG(source, PROTECTED);

    // The variable: a SYM-GROUP! names it by its product, which is kept in
    // the argument cell for after the step.
    if (KIND_BYTE(var) == OXL_SYM_GROUP) {
        if (Eval_Any_Array_At_Throws(D_OUT, var, SPECIFIED))
            return &PG_R_Thrown;
        uint8_t k = KIND_BYTE(D_OUT);
        if (k == OXL_BLANK)
            Init_Nulled(var);
        else if (ANY_WORD_KIND(k) or ANY_PATH_KIND(k))
            Copy_Cell_Value(var, D_OUT);
        else
            fail("@(...) for EVALUATE must be BLANK!/ANY-WORD!/ANY-PATH!");
    }

    OXLVAL *product = D_SPARE;
    switch (KIND_BYTE(source)) {
      case OXL_BLOCK:
      case OXL_GROUP: {
        uint32_t index;
        if (Eval_Array_Step_Throws(product, &index, source, SPECIFIED, EVAL_MASK_DEFAULT)) {
            Move_Thrown(D_OUT, product);
            return &PG_R_Thrown;
        }
        if (Is_End_Cell(product))
            return nullptr;
        Copy_Cell_Value(D_OUT, source);
        CLEAR_CELL_FLAG(D_OUT, PROTECTED);
        *Cell_Index_Ref(D_OUT) = index;
        break; }

      case OXL_VARARGS: {
        if (RELVAL *position = Array_Varargs_Position_Or_Null(source)) {
            if (Is_End_Cell(position))
                return nullptr;
            Copy_Cell_Value(D_OUT, position);  // the code may take from it
            uint32_t index;
            if (Eval_Array_Step_Throws(product, &index, D_OUT, SPECIFIED, EVAL_MASK_DEFAULT)) {
                Init_Unreadable_Cell_Debug(position);
                Move_Thrown(D_OUT, product);
                return &PG_R_Thrown;
            }
            if (Is_End_Cell(product)) {
                Init_End_Cell(position);
                return nullptr;
            }
            if (index >= ARR_LEN(Cell_Array(D_OUT)))
                Init_End_Cell(position);
            else {
                Copy_Cell_Value(position, D_OUT);
                *Cell_Index_Ref(position) = index;
            }
        }
        else {
            OXLFRM *vf = Varargs_Frame_May_Fail(source);
            if (Is_End_Cell(vf->feed->value))
                return nullptr;
            Init_End_Cell(product);
            if (Eval_Next_In_Subframe_Throws(product, vf, EVAL_MASK_DEFAULT)) {
                Move_Thrown(D_OUT, product);
                return &PG_R_Thrown;
            }
            if (Is_End_Cell(product))
                return nullptr;
        }
        Copy_Cell_Value(D_OUT, source);
        CLEAR_CELL_FLAG(D_OUT, PROTECTED);
        break; }

      default:
        fail(Error_Invalid_Arg(frame_, PARAM(source)));
    }

    // @x names the variable x; VOID! is stored, a null product unsets it.
    if (KIND_BYTE(var) != OXL_NULLED)
        Set_Opt_Polymorphic_May_Fail(var, SPECIFIED, product, SPECIFIED, true, false);
    return D_OUT;
}

//
//  reeval: native [
//      "Process an evaluated argument *inline* as the evaluator loop would"
//      return: [<opt> any-value!]
//      value [any-value!] "BLOCK! passes-thru, ACTION! runs, SET-WORD! assigns..."
//      expressions [<opt> any-value! <...>]
//          "Depending on VALUE, more expressions may be consumed"
//  ]
//
DECLARE_NATIVE(reeval)
{
    INCLUDE_PARAMS_OF_REEVAL;

    OXLVAL *value = ARG(value);

    bool enfix = KIND_BYTE(value) == OXL_ACTION
        and Get_Action_Flag(VAL_ACTION(value), ACTION_FLAG_ENFIXED);

    Init_Void(D_OUT);
    if (Reeval_Cell_Maybe_Stale_Throws(D_OUT, frame_, value, EVAL_MASK_DEFAULT, enfix))
        return &PG_R_Thrown;
    Clear_Stale(D_OUT);
    return D_OUT;
}

//
//  sync-invisibles: native [
//      "If an evaluatable source has pending invisibles, execute and advance"
//      return: [<opt> block! group! varargs!]
//      source [block! group!]
//  ]
//
DECLARE_NATIVE(sync_invisibles)
{
    INCLUDE_PARAMS_OF_SYNC_INVISIBLES;

    OXLVAL *source = ARG(source);
    if (VAL_INDEX(source) >= ARR_LEN(Cell_Array(source)))
        return nullptr;
    Copy_Cell_Value(D_OUT, source);
    return D_OUT;
}

//
//  applique: native [
//      "Invoke an ACTION! with all required arguments specified"
//      return: [<opt> any-value!]
//      applicand [action! word! path!]
//          "Literal action, or location to find one (preserves name)"
//      def [block!] "Frame definition block (will be bound and evaluated)"
//      /opt "Treat nulls as unspecialized <<experimental!>>"
//  ]
//
DECLARE_NATIVE(applique)
{
    INCLUDE_PARAMS_OF_APPLIQUE;

    OXLVAL *applicand = ARG(applicand);
    OXLVAL *def = ARG(def);
    bool opt = KIND_BYTE(ARG(opt)) != OXL_NULLED;

    // A path's refinements are pushed as partials, in the order named.
    uint32_t lowest_ordered_dsp = DSP;
    OXLSTR *label;
    if (Get_If_Word_Or_Path_Throws(D_OUT, &label, applicand, SPECIFIED, true)) {
        Trim_Data_Stack_To(lowest_ordered_dsp);
        return &PG_R_Thrown;
    }
    if (KIND_BYTE(D_OUT) != OXL_ACTION) {
        Trim_Data_Stack_To(lowest_ordered_dsp);
        fail(Error_Invalid_Arg(frame_, PARAM(applicand)));
    }
    Copy_Cell_Value(applicand, D_OUT);  // kept in the frame from now on
    OXLACT *act = VAL_ACTION(applicand);

    // The def block's SET-WORD!s, at every depth, are bound to the
    // parameters that a caller could name (not locals, the RETURN or
    // parameters specialized out), so it assigns arguments and nothing else.
    OXLBND binder;
    Start_Binder(&binder);
    OXLCTX *exemplar;
    {
        Binder_Scope_Guard guard([&binder, act]{
            for (const RELVAL *key = ACT_PARAMS_HEAD(act); NOT_END(key); ++key)
                Drop_Binder_Index_Else_0(&binder, VAL_PARAM_CANON(key));
            binder.count = 0;
        });
        exemplar = Make_Context_For_Action_Push_Partials(
            applicand, lowest_ordered_dsp, &binder, 0x81);
        Manage_Series(CTX_VARLIST(exemplar));
        if (VAL_INDEX(def) > ARR_LEN(Cell_Array(def)))
            fail(Error_Past_End());
        Bind_Values_Inner_Loop(
            &binder, Cell_Array_At(def), exemplar, BIND_SET_WORDS, 0, BIND_NESTED);
        guard.Dismiss();
        for (const RELVAL *key = ACT_PARAMS_HEAD(act); NOT_END(key); ++key)
            Drop_Binder_Index_Else_0(&binder, VAL_PARAM_CANON(key));
        Finish_Binder(&binder);
    }

    Push_Guard_Node(CTX_VARLIST(exemplar));
    bool threw = Eval_Any_Array_At_Throws(D_SPARE, def, SPECIFIED);
    Drop_Guard_Node(CTX_VARLIST(exemplar));
    if (threw) {
        Move_Thrown(D_OUT, D_SPARE);
        Trim_Data_Stack_To(lowest_ordered_dsp);
        return &PG_R_Thrown;
    }

    if (not opt) {
        // Fully specified: a null left in a slot is a null argument, and a
        // refinement left null is not used.
        Trim_Data_Stack_To(lowest_ordered_dsp);
    }
    else {
        // Nulls count as unspecified: an argument the def left null is
        // gathered from the ended feed (null when it takes <end>, else it
        // is missing), and refinements the path named are picked up.
        RELVAL *slot = CTX_VARS_HEAD(exemplar);
        for (const RELVAL *key = ACT_PARAMS_HEAD(act); NOT_END(key); ++key, ++slot) {
            if (KIND_BYTE(slot) != OXL_NULLED or Get_Cell_Flag(slot, CELL_FLAG_ARG_MARKED_CHECKED))
                continue;
            if (Is_Param_Refinement(key) or not Is_Param_Argument_Class(VAL_PARAM_CLASS(key)))
                continue;
            if (Is_Param_Variadic(key))
                continue;
            Init_End_Cell(slot);
        }
    }

    if (Run_Frame_Vars_Throws(
        D_OUT, CTX_VARLIST(exemplar), act, VAL_BINDING(applicand), label,
        lowest_ordered_dsp
    )){
        return &PG_R_Thrown;
    }
    return D_OUT;
}

//
//  redo: native [
//      "Restart a frame's action from the top with its current state"
//      return: [<opt>] "Does not return at all (either errors or restarts)"
//      restartee [frame! any-word!]
//          "Frame to restart, or bound word (e.g. REDO 'RETURN)"
//      /other [action!]
//          "Restart in a frame-compatible function (sibling tail-call)"
//  ]
//
DECLARE_NATIVE(redo)
{
    INCLUDE_PARAMS_OF_REDO;

    OXLVAL *restartee = ARG(restartee);
    OXLVAL *other = ARG(other);

    if (KIND_BYTE(restartee) != OXL_FRAME) {
        // A word names the frame it is bound to (REDO 'RETURN inside a
        // function restarts that function).
        if (not Did_Get_Binding_Of(D_SPARE, restartee))
            fail("No context found from restartee in REDO");
        if (KIND_BYTE(D_SPARE) != OXL_FRAME)
            fail("Context of restartee in REDO is not a FRAME!");
        Copy_Cell_Value(restartee, D_SPARE);
    }

    OXLCTX *c = VAL_CONTEXT(restartee);  // fails expired-frame when used up
    OXLFRM *f = Context_Running_Frame(c);
    if (f == nullptr)
        fail("Use DO to start a not-currently running FRAME! (not REDO)");

    if (KIND_BYTE(other) != OXL_NULLED) {
        // Only an action of the same frame layout can take over the frame.
        OXLACT *sibling = VAL_ACTION(other);
        if (ACT_UNDERLYING(sibling) != ACT_UNDERLYING(f->original))
            fail("/OTHER function passed to REDO has incompatible FRAME!");
        PAYLOAD(Any, restartee).second.node = reinterpret_cast<OXLNOD *>(sibling);
        Init_Cell_Binding(restartee, VAL_BINDING(other));
    }

    // The label is REDO itself, bound to the frame to restart: the
    // evaluator running that frame recognises it.
    Local_Cell label;
    Copy_Cell_Value(&label, ACT_ARCHETYPE(frame_->original));
    Init_Cell_Binding(&label, NOD(CTX_VARLIST(c)));
    return Throw_With_Label(D_OUT, restartee, &label);
}

//
//  shove: native [
//      "Shove a parameter into an ACTION! as its first argument"
//      return: [<opt> any-value!]
//          "REVIEW: How might this handle shoving enfix invisibles?"
//      'left [<end> <opt> any-value!]
//          "Requests parameter convention based on enfixee's first argument"
//      :right [<...> <end> any-value!]
//          "(uses magic -- SHOVE can't be written easily in usermode yet)"
//      /enfix "Follow completion rules for enfix, e.g. `1 + 2 <- * 3` is 9"
//      /set "If left hand side is a SET-WORD! or SET-PATH!, shove and assign"
//  ]
//
DECLARE_NATIVE(shove)
{
    INCLUDE_PARAMS_OF_SHOVE;

    OXLVAL *left = ARG(left);
    OXLVAL *right = ARG(right);
    bool enfix = KIND_BYTE(ARG(enfix)) != OXL_NULLED;
    bool set = KIND_BYTE(ARG(set)) != OXL_NULLED;

    if (Array_Varargs_Position_Or_Null(right))
        fail("SHOVE (<-) not implemented for MAKE VARARGS! [...] yet");
    OXLFRM *vf = Varargs_Frame_May_Fail(right);
    OXLFEED *feed = vf->feed;

    if (Is_End_Cell(feed->value)) {
        if (KIND_BYTE(left) == OXL_NULLED)
            return nullptr;
        Copy_Cell_Value(D_OUT, left);
        return D_OUT;
    }

    // The shovee, in the spare: a word or path is fetched (not run), a
    // group evaluated, anything else taken as it stands.
    OXLVAL *shovee = D_SPARE;
    uint8_t sk = KIND_BYTE(feed->value);
    if (sk == OXL_WORD or sk == OXL_PATH) {
        if (Get_If_Word_Or_Path_Throws(shovee, nullptr, feed->value, feed->specifier, false)) {
            Move_Thrown(D_OUT, shovee);
            return &PG_R_Thrown;
        }
    }
    else if (sk == OXL_GROUP) {
        Init_End_Cell(shovee);
        OXLFEED group_feed;
        Setup_Any_Array_Feed(&group_feed, feed->value, feed->specifier, 0);
        if (not Is_End_Cell(group_feed.value)) {
            if (Eval_Feed_To_End_Maybe_Stale_Throws(shovee, &group_feed)) {
                Move_Thrown(D_OUT, shovee);
                return &PG_R_Thrown;
            }
            Clear_Stale(shovee);
        }
        if (Is_End_Cell(shovee))
            fail("GROUP! passed to SHOVE did not evaluate to content");
    }
    else
        Derelativize_Cell(shovee, feed->value, feed->specifier);

    uint8_t k = KIND_BYTE(shovee);
    if (
        k != OXL_ACTION and k != OXL_SET_WORD and k != OXL_SET_PATH
        and k != OXL_SET_BLOCK and k != OXL_SET_GROUP
    ){
        fail("SHOVE's immediate right must be ACTION! or SET-XXX! type");
    }
    bool enfix_action = enfix and k == OXL_ACTION;

    // An enfix re-evaluation steps past the shovee itself.
    if (not enfix_action)
        Advance_Feed(feed, false);

    if (set) {
        uint8_t lk = KIND_BYTE(left);
        if (lk == OXL_SET_WORD)
            Copy_Word_Var_May_Fail(D_OUT, left, SPECIFIED);
        else if (lk == OXL_SET_PATH) {
            // Its groups run once, before the walk: the composed path is
            // both read here and assigned below, in place of the argument,
            // and a group a group produced is a value to pick, not code.
            if (Path_Has_Group(left)) {
                if (Run_Throws(
                    D_OUT, true, oxlU(Compose_Native_Action(), oxlEND), left, oxlEND
                )){
                    return &PG_R_Thrown;
                }
                if (KIND_BYTE(D_OUT) != OXL_SET_PATH)
                    fail("Left hand side must be SET-WORD! or SET-PATH!");
                Copy_Cell_Value(left, D_OUT);
            }
            if (Eval_Path_Throws_Core(
                D_OUT, nullptr, Cell_Array(left), VAL_INDEX(left),
                Specifier_Of_Item(SPECIFIED, left), nullptr,
                EVAL_FLAG_DEFAULT_DEBUG | EVAL_FLAG_PATH_GROUPS_INERT
            )){
                panic("a path walk with inert GROUP!s threw");
            }
        }
        else
            fail("Left hand side must be SET-WORD! or SET-PATH!");
    }
    else if (
        GET_CELL_FLAG(left, UNEVALUATED)
        and KIND_BYTE(left) != OXL_NULLED
        and not (k == OXL_ACTION
            and Get_Action_Flag(VAL_ACTION(shovee), ACTION_FLAG_QUOTES_FIRST))
    ){
        // Written literally: evaluated now, unless the shovee takes its
        // first argument as written.
        if (Eval_Single_Value_Throws(D_OUT, left, SPECIFIED))
            return &PG_R_Thrown;
    }
    else {
        bool literal = GET_CELL_FLAG(left, UNEVALUATED);
        Copy_Cell_Value(D_OUT, left);
        if (literal)
            SET_CELL_FLAG(D_OUT, UNEVALUATED);
    }
    Clear_Stale(D_OUT);

    if (Reeval_Cell_Maybe_Stale_Throws(
        D_OUT, vf, shovee, EVAL_MASK_DEFAULT | EVAL_FLAG_NEXT_ARG_FROM_OUT,
        enfix_action
    )){
        return &PG_R_Thrown;
    }
    Clear_Stale(D_OUT);

    if (set) {
        if (KIND_BYTE(left) == OXL_SET_WORD)
            Copy_Cell_Value(Mutable_Word_Var_May_Fail(left, SPECIFIED), D_OUT);
        else
            Set_Opt_Polymorphic_May_Fail(left, SPECIFIED, D_OUT, SPECIFIED, false, true);
    }
    return D_OUT;
}

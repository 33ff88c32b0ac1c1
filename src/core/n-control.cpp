// The natives that decide whether, and which, code runs: IF, EITHER, ELSE,
// THEN, ALSO; ALL, ANY and NONE over a block of expressions; CASE and
// SWITCH; DEFAULT; the MATCH dialect (MATCH, MATCHES, EITHER-MATCH);
// CATCH and THROW; and TWEAK, which switches the look-back properties
// (defer, postpone) that the evaluator reads for enfix actions.
//
// They share one protocol: a native that did not run its branch returns
// null, and IF, CASE and SWITCH turn a null branch product into VOID!, so
// that an ELSE or THEN after them can tell "no branch ran" from "a branch
// ran and gave null".  EITHER, ELSE, THEN and EITHER-MATCH hand the
// branch's product out as it is.
//
// ALL, ANY, NONE, CASE and SWITCH walk their block with a sub-frame of
// their own, one expression per step; a step that throws cancels the
// sub-frame and the throw goes on up with its label in the output cell.

#include "oxlan.h"
#include "sys-bind.hpp"
#include "sys-control.hpp"
#include "sys-boot.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-math.hpp"
#include "sys-native.hpp"
#include "sys-ordered.hpp"
#include "sys-path.hpp"
#include "sys-stack.hpp"
#include "sys-string-search.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-nulled.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"



namespace {

//=//// SMALL HELPERS /////////////////////////////////////////////////////=//

// The cell or, for a null cell, a C null: how a value is spliced into a
// variadic step.
inline const RELVAL *Splice_Of(const RELVAL *v) {
    return Is_Nulled(v) ? nullptr : v;
}

// False for null, BLANK! and false, without failing on VOID!: what MATCH
// tells a falsey match by.
inline bool Is_Falsey(const RELVAL *v) {
    uint8_t k = KIND_BYTE(v);
    if (k == OXL_NULLED or k == OXL_BLANK)
        return true;
    return k == OXL_LOGIC and not VAL_LOGIC(v);
}

// The loose equality CATCH/NAME and SWITCH compare by, on copies (the
// comparison rewrites the cells it is given).
bool Equal_Lax(const RELVAL *a, const RELVAL *b)
{
    Local_End_Cell x;
    Local_End_Cell y;
    Copy_Cell_Value(&x, a);
    Copy_Cell_Value(&y, b);
    return Compare_Modify_Values(&x, &y, CMP_EQUAL) == 1;
}

// A CASE or SWITCH predicate: a refinement, word or path naming an action,
// or an action.  The slot then holds the action.  True on a throw.
bool Predicate_Lookup_Throws(OXLFRM *frame_, OXLVAL *predicate, const char *complaint)
{
    if (Is_Nulled(predicate))
        return false;
    if (Get_If_Word_Or_Path_Throws(D_SPARE, nullptr, predicate, SPECIFIED, false)) {
        Move_Thrown(D_OUT, D_SPARE);
        return true;
    }
    if (KIND_BYTE(D_SPARE) != OXL_ACTION)
        fail(complaint);
    Copy_Cell_Value(predicate, D_SPARE);
    return false;
}

// The running frame whose source a VARARGS! reads; fails with the
// complaint for one made from a block, and for one whose frame has ended.
OXLFRM *Varargs_Running_Frame(const RELVAL *vararg, const char *block_complaint)
{
    OXLFRM *f = Varargs_Frame_May_Fail(vararg);
    if (f == nullptr)
        fail(block_complaint);
    return f;
}

}  // namespace


//=//// IF, EITHER, ELSE, THEN, ALSO //////////////////////////////////////=//

//
//  if: native [
//      "When TO LOGIC! CONDITION is true, execute branch"
//      return: [<opt> any-value!] "null if branch not run, otherwise branch result"
//      condition [<opt> any-value!]
//      'branch [block! action! quoted! sym-word! sym-path! sym-group! blank!]
//          "If arity-1 ACTION!, receives the evaluated condition"
//  ]
//
DECLARE_NATIVE(if)
{
    INCLUDE_PARAMS_OF_IF;

    OXLVAL *condition = ARG(condition);
    OXLVAL *branch = ARG(branch);

    if (not Condition_Is_True_May_Fail(condition))
        return nullptr;
    if (Eval_Branch_Core_Throws(D_OUT, D_SPARE, branch, condition))
        return &PG_R_Thrown;
    return Nulled_To_Void(D_OUT);
}


//
//  either: native [
//      "Choose a branch to execute, based on TO-LOGIC of the CONDITION value"
//      return: [<opt> any-value!]
//          "Returns null if either branch returns null (unlike IF...ELSE)"
//      condition [<opt> any-value!]
//      'true-branch [block! action! quoted! sym-word! sym-path! sym-group! blank!]
//          "If arity-1 ACTION!, receives the evaluated condition"
//      'false-branch [block! action! quoted! sym-word! sym-path! sym-group! blank!]
//  ]
//
DECLARE_NATIVE(either)
{
    INCLUDE_PARAMS_OF_EITHER;

    OXLVAL *condition = ARG(condition);
    OXLVAL *branch = Condition_Is_True_May_Fail(condition) ? ARG(true_branch) : ARG(false_branch);

    if (Eval_Branch_Core_Throws(D_OUT, D_SPARE, branch, condition))
        return &PG_R_Thrown;
    return Out_Or_Null(frame_);
}


//
//  else: enfix native [
//      "If input is not null, return that value, otherwise evaluate the branch"
//      return: [<opt> any-value!]
//          "Input value if not null, or branch result (possibly null)"
//      optional [<opt> any-value!] "<deferred argument> Run branch if this is null"
//      'branch [block! action! quoted! blank!]
//  ]
//
DECLARE_NATIVE(else)
{
    INCLUDE_PARAMS_OF_ELSE;

    OXLVAL *optional = ARG(optional);

    if (not Is_Nulled(optional)) {
        Copy_Cell_Value(D_OUT, optional);
        return D_OUT;
    }
    if (Eval_Branch_Core_Throws(D_OUT, D_SPARE, ARG(branch), nullptr))
        return &PG_R_Thrown;
    return Out_Or_Null(frame_);
}


//
//  then: enfix native [
//      "If input is null, return null, otherwise evaluate the branch"
//      return: [<opt> any-value!]
//          "null if input is null, or branch result (voided if null)"
//      optional [<opt> any-value!]
//          "<deferred argument> Run branch if this is not null"
//      'branch [block! action! quoted! blank!]
//          "If arity-1 ACTION!, receives value that triggered branch"
//  ]
//
DECLARE_NATIVE(then)
{
    INCLUDE_PARAMS_OF_THEN;

    OXLVAL *optional = ARG(optional);

    if (Is_Nulled(optional))
        return nullptr;
    if (Eval_Branch_Core_Throws(D_OUT, D_SPARE, ARG(branch), optional))
        return &PG_R_Thrown;
    return Out_Or_Null(frame_);
}


//
//  also: enfix native [
//      "For non-null input, evaluate and discard branch (like a pass-thru THEN)"
//      return: [<opt> any-value!]
//          "The same value as input, regardless of if branch runs"
//      optional [<opt> any-value!]
//          "<deferred argument> Run branch if this is not null"
//      'branch [blank! block! action! quoted!]
//          "If arity-1 ACTION!, receives value that triggered branch"
//  ]
//
DECLARE_NATIVE(also)
{
    INCLUDE_PARAMS_OF_ALSO;

    OXLVAL *optional = ARG(optional);

    if (Is_Nulled(optional))
        return nullptr;
    if (Eval_Branch_Core_Throws(D_OUT, D_SPARE, ARG(branch), optional))
        return &PG_R_Thrown;
    Copy_Cell_Value(D_OUT, optional);
    return D_OUT;
}


//
//  tweak: native [
//      "Modify a special property (currently only for ACTION!)"
//      return: [action!] "Same action identity as input"
//      action [action!] "(modified) Action to modify property of"
//      property [word!] "Currently must be [defer postpone]"
//      enable [logic!]
//  ]
//
DECLARE_NATIVE(tweak)
{
    INCLUDE_PARAMS_OF_TWEAK;

    // The flag changes on the action's own paramlist, so every reference
    // to the action sees it: to tweak a variant, COPY the action first.
    OXLVAL *action = ARG(action);
    OXLACT *act = VAL_ACTION(action);  // fails when its paramlist was freed

    RELVAL *first = First_Unspecialized_Param(act);
    if (first == nullptr)
        fail("Cannot TWEAK action enfix behavior unless it has >= 1 params");

    uint8_t pclass = VAL_PARAM_CLASS(first);
    uintptr_t flag;
    switch (VAL_WORD_SYM(ARG(property))) {
      case SYM_DEFER:
        if (pclass != OXL_P_NORMAL)
            fail("TWEAK defer only actions with evaluative 1st params");
        flag = ACTION_FLAG_DEFERS;
        break;

      case SYM_POSTPONE:
        if (pclass != OXL_P_NORMAL and pclass != OXL_P_SOFT_QUOTE)
            fail("TWEAK postpone only actions with evaluative 1st params");
        flag = ACTION_FLAG_POSTPONES;
        break;

      default:
        fail("TWEAK currently only supports [defer postpone]");
    }

    if (VAL_LOGIC(ARG(enable)))
        Set_Action_Flag(act, flag);
    else
        Clear_Action_Flag(act, flag);

    Copy_Cell_Value(D_OUT, action);
    return D_OUT;
}


//=//// THE MATCH DIALECT /////////////////////////////////////////////////=//
//
// A rule is one value.  Quote levels take part: a DATATYPE! or TYPESET!
// rule wants the value quoted as deeply as the sum of the quote levels of
// the rule and of every block, path or word that led to it; a LOGIC!,
// INTEGER! or TAG! rule wants the value quoted as deeply as the rule cell
// itself; actions and @refinement! ignore quoting.

namespace {

bool Match_Core_Inner_Throws(
    OXLVAL *out, const RELVAL *test, OXLSPEC *test_specifier,
    const RELVAL *value, OXLSPEC *value_specifier, uintptr_t sum)
{
    Fail_If_C_Stack_Overflowing(&sum);

    // The rule and the value, each as a specific copy with its quote
    // levels removed.  Both are guarded: a filter action or a look-up can
    // evaluate, and a fetched rule may be reachable from nowhere else.
    Local_End_Cell rule_cell;
    OXLVAL *rule = &rule_cell;
    Derelativize_Cell(rule, test, test_specifier);
    uintptr_t rule_depth = Remove_All_Quote_Levels(rule);
    sum += rule_depth;

    Local_End_Cell plain_cell;
    OXLVAL *plain = &plain_cell;
    Derelativize_Cell(plain, value, value_specifier);
    uintptr_t value_depth = Remove_All_Quote_Levels(plain);
    unsigned vkind = CELL_KIND(plain);

    Push_Guard_Node(rule);
    Push_Guard_Node(plain);

    unsigned rkind = CELL_KIND(rule);
    if (rkind == OXL_WORD or rkind == OXL_GET_WORD or rkind == OXL_GET_PATH) {
        if (Get_If_Word_Or_Path_Throws(out, nullptr, rule, SPECIFIED, false)) {
            Drop_Guard_Node(plain);
            Drop_Guard_Node(rule);
            return true;
        }
        if (Is_Nulled(out))
            fail(Error_No_Value_Core(rule, SPECIFIED));
        if (KIND_BYTE(out) == OXL_ACTION) {
            if (rkind == OXL_WORD)
                fail("ACTION! match rule must be GET-WORD!/GET-PATH!");
        }
        else {
            sum += Quote_Depth_Of(out);
            Remove_All_Quote_Levels(out);
        }
        Copy_Cell_Value(rule, out);
        rule_depth = 0;  // a fetched rule's own cell is taken as unquoted
        rkind = CELL_KIND(rule);
    }

    bool matched = false;
    switch (rkind) {
      case OXL_LOGIC:
        matched = (IS_TRUTHY(plain) == VAL_LOGIC(rule))
            and value_depth == rule_depth;
        break;

      case OXL_INTEGER:
        if (ANY_SERIES_KIND(vkind)) {
            int64_t n = Cell_Int64(rule);
            if (n < 0 or n > 4294967295LL)
                fail(Error_Out_Of_Range_From_Cell(rule));
            matched = VAL_LEN_AT(plain) == static_cast<uint64_t>(n)
                and value_depth == rule_depth;
        }
        break;

      case OXL_DATATYPE:
        if (vkind == OXL_CUSTOM)
            matched = VAL_TYPE_KIND_OR_CUSTOM(rule) == OXL_CUSTOM
                and VAL_TYPE_CUSTOM(rule) == CELL_CUSTOM_TYPE(plain);
        else
            matched = VAL_TYPE_KIND_OR_CUSTOM(rule) == vkind;
        matched = matched and value_depth == sum;
        break;

      case OXL_TYPESET:
        matched = TYPE_CHECK(rule, vkind) and value_depth == sum;
        break;

      case OXL_TAG:
        matched = vkind == OXL_NULLED
            and Compare_String_Vals(rule, Root_Opt_Tag, false) == 0
            and value_depth == rule_depth;
        break;

      case OXL_SYM_WORD:
        if (VAL_WORD_SYM(rule) != SYM_REFINEMENT_X)
            fail(Error_Invalid_Type(OXL_SYM_WORD));
        matched = vkind == OXL_PATH
            and KIND_BYTE(ARR_HEAD(Cell_Array(plain))) == OXL_BLANK;
        break;

      case OXL_BLOCK: {
        OXLSPEC *specifier = Specifier_Of_Item(SPECIFIED, rule);
        for (const RELVAL *item = Cell_Array_At(rule); NOT_END(item); ++item) {
            if (Match_Core_Inner_Throws(out, item, specifier, value, value_specifier, sum)) {
                Drop_Guard_Node(plain);
                Drop_Guard_Node(rule);
                return true;
            }
            if (VAL_LOGIC(out)) {
                matched = true;
                break;
            }
        }
        break; }

      case OXL_PATH: {
        OXLSPEC *specifier = Specifier_Of_Item(SPECIFIED, rule);
        matched = true;
        for (const RELVAL *item = ARR_HEAD(Cell_Array(rule)); NOT_END(item); ++item) {
            if (KIND_BYTE(item) == OXL_GET_WORD)
                fail("GET-WORD! may be slated to be illegal in PATH!s");
            if (KIND_BYTE(item) >= OXL_64 or KIND_BYTE(item) == OXL_QUOTED)
                fail("QUOTED! items may be slated to be illegal in PATH!s");
            if (Match_Core_Inner_Throws(out, item, specifier, value, value_specifier, sum)) {
                Drop_Guard_Node(plain);
                Drop_Guard_Node(rule);
                return true;
            }
            if (not VAL_LOGIC(out)) {
                matched = false;
                break;
            }
        }
        break; }

      case OXL_ACTION:
        // The filter is called with the value as its only argument.
        if (Run_Throws(out, true, oxlU(rule, oxlEND), Splice_Of(plain), oxlEND)) {
            Drop_Guard_Node(plain);
            Drop_Guard_Node(rule);
            return true;
        }
        matched = IS_TRUTHY(out);
        break;

      default:
        fail(Error_Invalid_Type(static_cast<Oxl_Kind>(rkind)));
    }

    Drop_Guard_Node(plain);
    Drop_Guard_Node(rule);
    Init_Logic_Cell(out, matched);
    return false;
}

}  // namespace

bool Match_Core_Throws(
    OXLVAL *out, const RELVAL *test, OXLSPEC *test_specifier,
    const RELVAL *value, OXLSPEC *value_specifier)
{
    return Match_Core_Inner_Throws(out, test, test_specifier, value, value_specifier, 0);
}


//
//  either-match: native [
//      "Check value using tests (match types, TRUE or FALSE, or filter action)"
//      return: [<opt> any-value!] "Input if it matched, otherwise branch result"
//      'test [
//          word! action! get-word! get-path! path! block! datatype! typeset!
//          logic! tag! integer! quoted!
//      ]
//          "Typeset membership, LOGIC! to test for truth, filter function"
//      value [<opt> any-value!]
//      'branch [block! action! quoted!]
//          "Branch to run on non-matches, passed VALUE if ACTION!"
//  ]
//
DECLARE_NATIVE(either_match)
{
    INCLUDE_PARAMS_OF_EITHER_MATCH;

    OXLVAL *test = ARG(test);
    OXLVAL *value = ARG(value);

    if (Match_Core_Throws(D_OUT, test, SPECIFIED, value, SPECIFIED))
        return &PG_R_Thrown;
    if (VAL_LOGIC(D_OUT)) {
        Copy_Cell_Value(D_OUT, value);
        return Out_Or_Null(frame_);
    }
    if (Eval_Branch_Core_Throws(D_OUT, D_SPARE, ARG(branch), value))
        return &PG_R_Thrown;
    return Out_Or_Null(frame_);
}


//
//  match: native [
//      "Check value using tests (match types, TRUE or FALSE, or filter action)"
//      return: [<opt> any-value!]
//          "Input if it matched, otherwise null (void if falsey match)"
//      'test [
//          word! action! get-word! get-path! path! block! datatype! typeset!
//          logic! tag! integer! quoted!
//      ]
//          "Typeset membership, LOGIC! to test for truth, filter function"
//      :args [<opt> any-value! <...>]
//  ]
//
DECLARE_NATIVE(match)
{
    INCLUDE_PARAMS_OF_MATCH;

    OXLVAL *test = ARG(test);
    OXLVAL *args = ARG(args);

    OXLFRM *running = Varargs_Running_Frame(args,
        "Currently MATCH on a VARARGS! only works with a varargs which is"
        " tied to an existing, running frame--not one that is being"
        " simulated from a BLOCK! (e.g. MAKE VARARGS! [...])");

    uint8_t tkind = KIND_BYTE(test);
    if ((tkind == OXL_WORD or tkind == OXL_PATH) and GET_CELL_FLAG(test, UNEVALUATED)) {
        // The frame is prepared before the look-up, so the refinements a
        // path names are pushed above its base and go with the call.
        OXLFRM frame;
        Setup_Frame(&frame, running->feed, EVAL_FLAG_DEFAULT_DEBUG);

        OXLSTR *label = nullptr;
        if (Get_If_Word_Or_Path_Throws(D_OUT, &label, test, SPECIFIED, true))
            return &PG_R_Thrown;

        uint8_t fetched = KIND_BYTE(D_OUT);
        if (fetched == OXL_ACTION) {
            // A filter: its arguments are gathered from the code after the
            // test as a normal call would; the first is MATCH's result.
            Copy_Cell_Value(test, D_OUT);
            OXLVAL *first = nullptr;
            if (Make_Invocation_Frame_Throws(D_SPARE, &frame, &first, test)) {
                Cancel_Frame(&frame);
                Move_Thrown(D_OUT, D_SPARE);
                return &PG_R_Thrown;
            }
            if (first == nullptr)
                fail("MATCH with a function pattern must take at least 1 arg");
            Copy_Cell_Value(D_OUT, first);

            // The action runs on the gathered frame over the ended feed, so
            // nothing after its arguments in the caller's code is taken as
            // part of its expression.
            OXLACT *act = VAL_ACTION(test);
            Start_Action(&frame, label, false);
            frame.param = ACT_PARAMS_HEAD(act);
            frame.arg = frame.rootvar + 1;
            frame.special = frame.arg;  // the gathered arguments are checked as they stand
            Set_Eval_Flag(&frame, EVAL_FLAG_ACTION_PUSHED);
            OXLFEED *caller_feed = frame.feed;
            frame.feed = TG_Frame_Feed_End;
            bool threw = (*PG_Eval_Maybe_Stale_Throws)(&frame);
            frame.feed = caller_feed;
            if (threw) {
                Cancel_Frame(&frame);
                Move_Thrown(D_OUT, D_SPARE);
                return &PG_R_Thrown;
            }
            Clear_Stale(D_SPARE);
            Leave_Frame(&frame);

            if (KIND_BYTE(D_SPARE) == OXL_VOID)
                fail(Error_Void_Conditional());
            if (not IS_TRUTHY(D_SPARE))
                return nullptr;
            if (Is_Falsey(D_OUT))
                return Init_Void(D_OUT);
            return D_OUT;
        }
        if (
            fetched == OXL_WORD or fetched == OXL_GET_WORD
            or fetched == OXL_SET_WORD or ANY_PATH_KIND(fetched)
        ){
            fail(Error_Invalid_Arg(frame_, PARAM(test)));
        }
        Copy_Cell_Value(test, D_OUT);
    }

    // The value: the next expression of the caller's code, evaluated as an
    // ordinary argument.
    if (Is_End_Cell(running->feed->value))
        fail("Frame hack is written to need argument!");
    Init_End_Cell(D_OUT);
    if (Eval_Next_In_Subframe_Throws(
        D_OUT, running, EVAL_FLAG_DEFAULT_DEBUG | EVAL_FLAG_FULFILLING_ARG
    )){
        return &PG_R_Thrown;
    }
    if (Is_End_Cell(D_OUT))
        fail("Frame hack is written to need argument!");
    Clear_Stale(D_OUT);

    if (Match_Core_Throws(D_SPARE, test, SPECIFIED, D_OUT, SPECIFIED)) {
        Move_Thrown(D_OUT, D_SPARE);
        return &PG_R_Thrown;
    }
    if (not VAL_LOGIC(D_SPARE))
        return nullptr;
    if (Is_Falsey(D_OUT))
        return Init_Void(D_OUT);  // a match is never mistaken for a failure
    return D_OUT;
}


//
//  matches: enfix native [
//      "Check value using tests (match types, TRUE or FALSE, or filter action)"
//      return: [<opt> any-value!]
//          "Input if it matched, otherwise null (void if falsey match)"
//      value [<opt> any-value!]
//      'test [
//          word! action! get-word! get-path! path! block! datatype! typeset!
//          logic! tag! integer! quoted!
//      ]
//  ]
//
DECLARE_NATIVE(matches)
{
    INCLUDE_PARAMS_OF_MATCHES;

    if (Match_Core_Throws(D_OUT, ARG(test), SPECIFIED, ARG(value), SPECIFIED))
        return &PG_R_Thrown;
    return D_OUT;
}


//=//// ALL, ANY, NONE ////////////////////////////////////////////////////=//

namespace {

enum class Short_Circuit { All, Any, None };

// One evaluator step at a time over the block into the output, testing
// each product (an invisible step leaves the previous product, stale);
// the test also runs once for an empty block, on null.
OXL_R All_Any_None_Core(OXLFRM *frame_, OXLVAL *block, Short_Circuit mode)
{

    Init_Nulled(D_OUT);
    OXLFEED feed;
    Setup_Any_Array_Feed(&feed, block, SPECIFIED, Running_Feed_Const());

    OXLFRM f;
    bool entered = not Is_End_Cell(feed.value);
    if (entered) {
        Setup_Frame(&f, &feed, EVAL_MASK_DEFAULT);
        Enter_Frame(D_OUT, &f);
    }

    while (true) {
        if (entered and (*PG_Eval_Maybe_Stale_Throws)(&f)) {
            Cancel_Frame(&f);
            return &PG_R_Thrown;
        }

        bool truthy = IS_TRUTHY(D_OUT);  // VOID! fails
        switch (mode) {
          case Short_Circuit::All:
            if (not truthy) {
                if (entered)
                    Cancel_Frame(&f);
                return nullptr;
            }
            break;
          case Short_Circuit::Any:
          case Short_Circuit::None:
            if (truthy) {
                if (entered and not Is_End_Cell(feed.value))
                    Cancel_Frame(&f);
                else if (entered)
                    Leave_Frame(&f);
                if (mode == Short_Circuit::None)
                    return nullptr;
                Clear_Stale(D_OUT);
                return D_OUT;
            }
            break;
        }

        if (not entered or Is_End_Cell(feed.value)) {
            if (entered)
                Leave_Frame(&f);
            switch (mode) {
              case Short_Circuit::All:
                Clear_Stale(D_OUT);
                return Out_Or_Null(frame_);
              case Short_Circuit::Any:
                return nullptr;
              case Short_Circuit::None:
                return Init_Logic_Cell(D_OUT, true);
            }
        }
    }
}

}  // namespace


//
//  all: native [
//      "Short-circuiting variant of AND, using a block of expressions as input"
//      return: [<opt> any-value!]
//          "Product of last evaluation if all truthy, else null"
//      block [block!] "Block of expressions"
//  ]
//
DECLARE_NATIVE(all)
{
    INCLUDE_PARAMS_OF_ALL;

    return All_Any_None_Core(frame_, ARG(block), Short_Circuit::All);
}


//
//  any: native [
//      "Short-circuiting version of OR, using a block of expressions as input"
//      return: [<opt> any-value!]
//          "First truthy evaluative result, or null if all falsey"
//      block [block!] "Block of expressions"
//  ]
//
DECLARE_NATIVE(any)
{
    INCLUDE_PARAMS_OF_ANY;

    return All_Any_None_Core(frame_, ARG(block), Short_Circuit::Any);
}


//
//  none: native [
//      "Short circuiting version of NOR, using a block of expressions as input"
//      return: [<opt> logic!]
//          "true if all expressions are falsey, null if any are truthy"
//      block [block!] "Block of expressions."
//  ]
//
DECLARE_NATIVE(none)
{
    INCLUDE_PARAMS_OF_NONE;

    return All_Any_None_Core(frame_, ARG(block), Short_Circuit::None);
}


//=//// CASE AND SWITCH ///////////////////////////////////////////////////=//

//
//  case: native [
//      "Evaluates each condition, and when true, evaluates what follows it"
//      return: [<opt> any-value!]
//          "Last matched case evaluation, or null if no cases matched"
//      :predicate [refinement! action! <skip>]
//          "Unary case-processing action (default is /DID)"
//      cases [block!] "Conditions followed by branches"
//      /all "Do not stop after finding first logically true case"
//  ]
//
DECLARE_NATIVE(case)
{
    INCLUDE_PARAMS_OF_CASE;

    OXLVAL *predicate = ARG(predicate);
    OXLVAL *cases = ARG(cases);
    bool all = not Is_Nulled(ARG(all));

    if (Predicate_Lookup_Throws(frame_, predicate,
        "PREDICATE provided to CASE must look up to an ACTION!"))
        return &PG_R_Thrown;

    OXLFEED feed;
    Setup_Any_Array_Feed(&feed, cases, SPECIFIED, Running_Feed_Const());
    if (Is_End_Cell(feed.value))
        return nullptr;

    OXLFRM f;
    Setup_Frame(&f, &feed, EVAL_MASK_DEFAULT);
    Init_Nulled(D_OUT);
    Enter_Frame(D_OUT, &f);

    // The sub-frame holds the block now: the cases slot keeps the product
    // of the last branch run.
    OXLVAL *last = cases;
    Init_Nulled(last);

    while (true) {
        Init_Nulled(D_OUT);
        if ((*PG_Eval_Maybe_Stale_Throws)(&f)) {
            Cancel_Frame(&f);
            return &PG_R_Thrown;
        }

        if (Is_End_Cell(feed.value)) {
            Clear_Stale(D_OUT);
            Leave_Frame(&f);
            if (not Is_Nulled(D_OUT))
                return D_OUT;  // a condition with no branch falls out
            Copy_Cell_Value(D_OUT, last);
            return Out_Or_Null(frame_);
        }

        if (Is_Stale(D_OUT))
            continue;  // invisible: the next item is read as a condition

        bool matched;
        if (Is_Nulled(predicate))
            matched = IS_TRUTHY(D_OUT);
        else {
            if (Run_Throws(D_SPARE, true, oxlU(predicate, oxlEND), Splice_Of(D_OUT), oxlEND)) {
                Cancel_Frame(&f);
                Move_Thrown(D_OUT, D_SPARE);
                return &PG_R_Thrown;
            }
            matched = IS_TRUTHY(D_SPARE);
        }

        const RELVAL *item = feed.value;
        OXLSPEC *specifier = feed.specifier;
        uint8_t ik = KIND_BYTE(item);

        if (not matched) {
            if (ik == OXL_GROUP) {
                // A group is evaluated even for a case that did not match.
                if (Eval_Single_Value_Throws(D_SPARE, item, specifier)) {
                    Cancel_Frame(&f);
                    Move_Thrown(D_OUT, D_SPARE);
                    return &PG_R_Thrown;
                }
            }
            else if (not (ik == OXL_BLOCK or ik == OXL_ACTION or ik >= OXL_64 or ik == OXL_QUOTED))
                fail(Error_Bad_Value_Core(item, specifier));
            Advance_Feed(&feed, false);
            if (Is_End_Cell(feed.value)) {
                Leave_Frame(&f);
                Copy_Cell_Value(D_OUT, last);
                return Out_Or_Null(frame_);
            }
            continue;
        }

        // The condition's product is kept for an ACTION! branch.
        Local_End_Cell cond_cell;
        OXLVAL *condition = &cond_cell;
        Copy_Cell_Value(condition, D_OUT);
        Push_Guard_Node(condition);

        const RELVAL *branch = item;
        OXLSPEC *branch_specifier = specifier;
        bool threw = false;
        if (ik == OXL_GROUP) {
            threw = Eval_Any_Array_At_Throws(D_SPARE, item, specifier);
            if (threw)
                Move_Thrown(D_OUT, D_SPARE);
            branch = D_SPARE;
            branch_specifier = SPECIFIED;
        }
        if (not threw) {
            uint8_t bk = KIND_BYTE(branch);
            if (bk >= OXL_64 or bk == OXL_QUOTED) {
                Derelativize_Cell(D_OUT, branch, branch_specifier);
                Remove_Quote_Levels_Core(D_OUT, 1);
            }
            else if (bk == OXL_BLOCK)
                threw = Eval_Any_Array_At_Throws(D_OUT, branch, branch_specifier);
            else if (bk == OXL_ACTION)
                threw = Eval_Branch_Core_Throws(
                    D_OUT, D_SPARE, branch, Is_Nulled(condition) ? nullptr : condition);
            else if (bk == OXL_NULLED)
                fail(Error_Unknown_Error());
            else
                fail(Error_Bad_Value_Core(branch, branch_specifier));
        }
        Drop_Guard_Node(condition);
        if (threw) {
            Cancel_Frame(&f);
            return &PG_R_Thrown;
        }

        Nulled_To_Void(D_OUT);
        if (not all) {
            Cancel_Frame(&f);
            return D_OUT;
        }
        Copy_Cell_Value(last, D_OUT);
        Advance_Feed(&feed, false);
        if (Is_End_Cell(feed.value)) {
            Leave_Frame(&f);
            return D_OUT;
        }
    }
}


//
//  switch: native [
//      "Selects a choice and evaluates the block that follows it."
//      return: [<opt> any-value!]
//          "Last case evaluation, or null if no cases matched"
//      value [<opt> any-value!] "Target value"
//      :predicate [refinement! action! <skip>]
//          "Binary switch-processing action (default is /EQUAL?)"
//      cases [block!]
//          "Block of cases (comparison lists followed by block branches)"
//      /all "Evaluate all matches (not just first one)"
//  ]
//
DECLARE_NATIVE(switch)
{
    INCLUDE_PARAMS_OF_SWITCH;

    OXLVAL *value = ARG(value);
    OXLVAL *predicate = ARG(predicate);
    OXLVAL *cases = ARG(cases);
    bool all = not Is_Nulled(ARG(all));

    if (Predicate_Lookup_Throws(frame_, predicate,
        "COMPARE provided to SWITCH must look up to an ACTION!"))
        return &PG_R_Thrown;

    if (KIND_BYTE(value) == OXL_BLOCK and GET_CELL_FLAG(value, UNEVALUATED))
        fail(Error_Block_Switch(value));

    OXLFEED feed;
    Setup_Any_Array_Feed(&feed, cases, SPECIFIED, Running_Feed_Const());
    if (Is_End_Cell(feed.value))
        return nullptr;

    OXLFRM f;
    Setup_Frame(&f, &feed, EVAL_MASK_DEFAULT);
    Init_Nulled(D_OUT);
    Enter_Frame(D_OUT, &f);

    OXLVAL *last = cases;  // the product of the last branch run
    Init_Nulled(last);

    while (true) {
        if (Is_End_Cell(feed.value)) {
            Leave_Frame(&f);
            if (not Is_Nulled(D_OUT))
                return D_OUT;  // the last case value, with no branch after it
            Copy_Cell_Value(D_OUT, last);
            return Out_Or_Null(frame_);
        }

        uint8_t ik = KIND_BYTE(feed.value);
        if (ik == OXL_BLOCK or ik == OXL_ACTION) {
            Advance_Feed(&feed, false);  // the branch of a case not matched
            Init_Nulled(D_OUT);
            continue;
        }

        Init_End_Cell(D_OUT);
        if ((*PG_Eval_Maybe_Stale_Throws)(&f)) {
            Cancel_Frame(&f);
            return &PG_R_Thrown;
        }
        Clear_Stale(D_OUT);
        if (Is_End_Cell(D_OUT)) {
            Leave_Frame(&f);
            Copy_Cell_Value(D_OUT, last);
            return Out_Or_Null(frame_);
        }

        bool matched;
        if (Is_Nulled(predicate))
            matched = Equal_Lax(value, D_OUT);
        else {
            if (Run_Throws(
                D_SPARE, true, oxlU(predicate, oxlEND),
                Splice_Of(value), Splice_Of(D_OUT), oxlEND
            )){
                Cancel_Frame(&f);
                Move_Thrown(D_OUT, D_SPARE);
                return &PG_R_Thrown;
            }
            matched = IS_TRUTHY(D_SPARE);
        }
        if (not matched)
            continue;

        // Further case values sharing the branch are passed over.
        while (
            not Is_End_Cell(feed.value)
            and KIND_BYTE(feed.value) != OXL_BLOCK
            and KIND_BYTE(feed.value) != OXL_ACTION
        ){
            Advance_Feed(&feed, false);
        }
        if (Is_End_Cell(feed.value))
            continue;  // the matched case value falls out

        const RELVAL *branch = feed.value;
        if (KIND_BYTE(branch) == OXL_BLOCK) {
            if (Eval_Any_Array_At_Throws(D_OUT, branch, feed.specifier)) {
                Cancel_Frame(&f);
                return &PG_R_Thrown;
            }
        }
        else {
            Copy_Cell_Value(D_SPARE, D_OUT);
            if (Run_Throws(D_OUT, false, oxlU(branch, oxlEND), Splice_Of(D_SPARE), oxlEND)) {
                Cancel_Frame(&f);
                return &PG_R_Thrown;
            }
        }

        Nulled_To_Void(D_OUT);
        if (not all) {
            Cancel_Frame(&f);
            return D_OUT;
        }
        Copy_Cell_Value(last, D_OUT);
        Init_Nulled(D_OUT);
        Advance_Feed(&feed, false);
    }
}


//=//// DEFAULT ///////////////////////////////////////////////////////////=//

//
//  default: enfix native/body [
//      "Set word or path to a default value if it is not set yet or blank."
//      return: [<opt> any-value!]
//          "Former value or branch result, can only be null if no target"
//      :target [<skip> set-word! set-path!]
//          "Word or path which might be set--no target always branches"
//      'branch [block! action! quoted!]
//          "If target not set already, this is evaluated and stored there"
//      :look [<...>]
//          "Variadic lookahead used to make sure at end if no target"
//      /only "Consider target being BLANK! to be a value not to overwrite"
//  ][
//      if unset? 'target [
//          if not tail? look [
//              fail "DEFAULT usage with no left hand side must be at <end>"
//          ]
//          return do :branch
//      ]
//      if set-path? target [target: compose target]
//      either all [
//          set? target
//          defined? target
//          any [only  not blank? get/hard target]
//      ][
//          get/hard target
//      ][
//          set/any/hard target do :branch
//      ]
//  ]
//
DECLARE_NATIVE(default)
{
    INCLUDE_PARAMS_OF_DEFAULT;

    OXLVAL *target = ARG(target);
    OXLVAL *branch = ARG(branch);
    bool only = not Is_Nulled(ARG(only));

    if (Is_Nulled(target)) {
        if (not Is_End_Cell(frame_->feed->value))
            fail("DEFAULT usage with no left hand side must be at <end>");
        if (Eval_Branch_Core_Throws(D_OUT, D_SPARE, branch, END_NODE))  // no argument at all
            return &PG_R_Thrown;
        return Out_Or_Null(frame_);
    }

    constexpr uintptr_t path_flags = EVAL_FLAG_DEFAULT_DEBUG | EVAL_FLAG_PATH_GROUPS_INERT;

    if (KIND_BYTE(target) == OXL_SET_PATH) {
        OXLARR *array = Cell_Array(target);  // fails when the data was freed
        OXLSPEC *specifier = Specifier_Of_Item(SPECIFIED, target);

        bool has_group = false;
        for (const RELVAL *item = ARR_HEAD(array); NOT_END(item); ++item)
            if (KIND_BYTE(item) == OXL_GROUP)
                has_group = true;

        if (has_group) {
            // Each group is evaluated once, here; the path is then read
            // and written with the groups' products as literal pickers.
            uint32_t dsp = DSP;
            for (const RELVAL *item = ARR_HEAD(array); NOT_END(item); ++item) {
                if (KIND_BYTE(item) == OXL_GROUP) {
                    if (Eval_Any_Array_At_Throws(D_SPARE, item, specifier)) {
                        Trim_Data_Stack_To(dsp);
                        Move_Thrown(D_OUT, D_SPARE);
                        return &PG_R_Thrown;
                    }
                    if (Is_Nulled(D_SPARE))
                        fail(Error_Need_Non_Null_Core(item, specifier));
                    Copy_Cell_Value(DS_PUSH(), D_SPARE);
                }
                else
                    Derelativize_Cell(DS_PUSH(), item, specifier);
            }
            OXLARR *composed = Pop_Stack_Values_Core(dsp, NODE_FLAG_MANAGED);
            Init_Any_Path_At_Core(target, OXL_SET_PATH, composed, 0, nullptr);
            array = composed;
            specifier = SPECIFIED;
        }

        if (Eval_Path_Throws_Core(D_OUT, nullptr, array, 0, specifier, nullptr, path_flags))
            panic("DEFAULT's path walk threw with its groups taken literally");
    }
    else {
        if (Is_Word_Unbound(target))
            fail(Error_Not_Bound(target));
        OXLNOD *binding = VAL_BINDING(target);
        if (not Is_Series_Accessible(reinterpret_cast<OXLSER *>(binding)))
            fail(Error_No_Relative_Core(target));
        OXLCTX *c = Get_Context_Core(target, SPECIFIED);
        Copy_Cell_Value(D_OUT, CTX_VAR(c, static_cast<uint32_t>(Bound_Word_Index(target))));
    }

    uint8_t k = KIND_BYTE(D_OUT);
    if (k != OXL_VOID and k != OXL_NULLED and (k != OXL_BLANK or only))
        return D_OUT;  // already set: the branch does not run

    if (Eval_Branch_Core_Throws(D_OUT, D_SPARE, branch, END_NODE))  // no argument at all
        return &PG_R_Thrown;

    if (KIND_BYTE(target) == OXL_SET_PATH) {
        if (Eval_Path_Throws_Core(
            D_SPARE, nullptr, Cell_Array(target), 0,
            Specifier_Of_Item(SPECIFIED, target), D_OUT, path_flags
        )){
            panic("DEFAULT's path assignment threw with its groups taken literally");
        }
    }
    else {
        RELVAL *var = Mutable_Word_Var_May_Fail(target, SPECIFIED);
        Copy_Cell_Value(var, D_OUT);
    }
    return Out_Or_Null(frame_);
}


//=//// CATCH AND THROW ///////////////////////////////////////////////////=//

namespace {

inline bool Is_Quit_Label(const RELVAL *label) {
    return KIND_BYTE(label) == OXL_ACTION
        and ACT_DISPATCHER(VAL_ACTION(label)) == &N_quit;
}

}  // namespace


//
//  catch: native [
//      "Catches a throw from a block and returns its value."
//      return: [<opt> any-value!]
//          "Thrown value, or BLOCK! with value and name (if /NAME, /ANY)"
//      block [block!] "Block to evaluate"
//      /name [block! word! action! object!]
//          "Catches a named throw (single name if not block)"
//      /quit "Special catch for QUIT native"
//      /any "Catch all throws except QUIT (can be used with /QUIT)"
//  ]
//
DECLARE_NATIVE(catch)
{
    INCLUDE_PARAMS_OF_CATCH;

    OXLVAL *block = ARG(block);
    OXLVAL *name = ARG(name);
    bool quit = not Is_Nulled(ARG(quit));
    bool any = not Is_Nulled(ARG(any));

    if (not Is_Nulled(name) and any)
        fail(Error_Bad_Refines());

    if (not Eval_Any_Array_At_Throws(D_OUT, block, SPECIFIED))
        return nullptr;  // the block's own product is discarded

    const OXLVAL *label = Thrown_Label_Of(D_OUT);
    bool caught = false;
    if (any and not Is_Quit_Label(label))
        caught = true;
    else if (quit and Is_Quit_Label(label))
        caught = true;
    else if (KIND_BYTE(name) == OXL_BLOCK) {
        OXLSPEC *specifier = Specifier_Of_Item(SPECIFIED, name);
        for (const RELVAL *item = Cell_Array_At(name); NOT_END(item); ++item) {
            if (KIND_BYTE(item) == OXL_BLOCK)
                fail(Error_Invalid_Arg(frame_, PARAM(name)));
            Derelativize_Cell(D_SPARE, item, specifier);
            if (Equal_Lax(D_SPARE, label)) {
                caught = true;
                break;
            }
        }
    }
    else if (not Is_Nulled(name))
        caught = Equal_Lax(name, label);
    else
        caught = Is_Nulled(label);

    if (not caught)
        return &PG_R_Thrown;  // the label stays in the output cell

    if (Is_Nulled(name) and not any) {
        Catch_Thrown_Arg(D_OUT, D_OUT);
        return Out_Or_Null(frame_);
    }

    // [label value], or [label] when the value is null; a plain THROW's
    // null label is shown as a BLANK!.  The label is kept in the /quit
    // slot while the value is taken out of the throw.
    OXLVAL *kept_label = ARG(quit);
    if (Is_Nulled(label))
        Init_Blank(kept_label);
    else
        Copy_Cell_Value(kept_label, label);
    Catch_Thrown_Arg(D_SPARE, D_OUT);

    OXLARR *a = New_Array_Core(2, 0);
    Copy_Cell_Value(Alloc_Tail_Array(a), kept_label);
    if (not Is_Nulled(D_SPARE))
        Copy_Cell_Value(Alloc_Tail_Array(a), D_SPARE);
    Init_Any_Series_At_Core(D_OUT, OXL_BLOCK, a, 0, nullptr);
    return D_OUT;
}


//
//  throw: native [
//      "Throws control back to a previous catch."
//      value [<opt> any-value!] "Value returned from catch"
//      /name [word! action! object!] "Throws to a named catch"
//  ]
//
DECLARE_NATIVE(throw)
{
    INCLUDE_PARAMS_OF_THROW;

    return Throw_With_Label(D_OUT, ARG(value), ARG(name));
}

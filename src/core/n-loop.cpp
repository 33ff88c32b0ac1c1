// Loops: the loop-control natives BREAK, CONTINUE and STOP; the loops that
// run a body without variables (CYCLE, LOOP, WHILE, UNTIL); the counting
// loops (FOR, REPEAT, FOR-SKIP); and the loops that walk the items of a
// value (FOR-EACH, EVERY, MAP-EACH, REMOVE-EACH).
//
// Result convention of every loop: a body that never runs gives BLANK!; a
// null or BLANK! product of a run becomes VOID!, so that a loop gives null
// only when BREAK ended it.  CONTINUE ends one run, its value counting as
// that run's product; any other throw passes through the loop untouched.
//
// The variable-setting loops make a fresh context of their variables per
// call and bind a deep copy of the body to it.  The context is kept in the
// variables' argument slot, which keeps it alive for the collector.  A
// BLANK! key takes no variable (its value is skipped); a quoted word names a
// variable that already exists and is written in place.
//
// The walking loops hold the walked series while they run, so the body
// cannot change it; the hold is released on every way out, failures
// included (they run their walk under a trap and raise the error again).

#include <cstring>

#include "oxlan.h"
#include "sys-bind.hpp"
#include "sys-boot.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-ordered.hpp"
#include "sys-stack.hpp"
#include "sys-string-build.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-map.hpp"
#include "datatypes/sys-nulled.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "sys-loop.hpp"
#include "tmp-errfuncs.hpp"


namespace {

//=//// SMALL HELPERS /////////////////////////////////////////////////////=//

// Is the label of the throw in progress an ACTION! run by `native`?
inline bool Is_Label_Of(const OXLVAL *label, OXLNAT native) {
    return KIND_BYTE(label) == OXL_ACTION
        and ACT_DISPATCHER(VAL_ACTION(label)) == native;
}

// What became of one run of a loop body.
enum class Run {
    GO_ON,   // the body ended or CONTINUE'd: the product is in out
    BROKE,   // BREAK: out is null
    THREW    // another throw, still in progress in out
};

// What a loop returns when its body broke out (null) or threw (the throw
// goes on).
inline OXL_R Loop_Exit(Run r) {
    return r == Run::BROKE ? nullptr : &PG_R_Thrown;
}

// A loop's body, prepared once per call of the loop.  A BLOCK! keeps its
// feed and frame records here and reruns them at each pass; any other kind
// runs as a branch.
struct Loop_Body {
    const RELVAL *value;
    bool is_block;
    bool ready;      // the block's records are prepared (at its first run)
    OXLBODY block;
};

// The body cell stays where it is, guarded, for the whole loop; a bound
// copy made by Make_Loop_Context is made before this.
void Init_Body(Loop_Body *b, const RELVAL *body)
{
    b->value = body;
    b->is_block = KIND_BYTE(body) == OXL_BLOCK;
    b->ready = false;
}

// The runs Run_Body does not take in line: a block at its first run, or
// freed, cut short or empty (these fail or count a step as at any run; an
// empty block runs no evaluator step, which is where signals are noticed,
// so a pass over one counts as a step and a halt stops any loop); and a
// body of another kind, run as a branch.
[[gnu::noinline]] bool Run_Body_Other_Throws(
    OXLVAL *out, OXLVAL *scratch, Loop_Body *b, const OXLVAL *condition
){
    if (not b->is_block)
        return Eval_Branch_Core_Throws(out, scratch, b->value, condition);
    if (IS_END(Cell_Array_At(b->value))) {  // fails if freed or past its end
        if (Countdown_Signals_Throws(out))
            return true;
        Init_Void(out);  // what an empty block gives
        return false;
    }
    if (not b->ready) {
        Init_Loop_Body(&b->block, b->value);
        b->ready = true;
    }
    return Eval_Loop_Body_Throws(out, &b->block);
}

// What became of a run that threw: BREAK and CONTINUE are caught.
[[gnu::noinline]] Run Caught_Run(OXLVAL *out)
{
    bool broke;
    if (not Catching_Break_Or_Continue(out, &broke))
        return Run::THREW;
    return broke ? Run::BROKE : Run::GO_ON;
}

// Runs the body into out, catching BREAK and CONTINUE.  The scratch cell
// is only written for branch kinds that loop bodies never are.  A block
// is run as a branch runs it.
[[gnu::always_inline]] inline Run Run_Body(
    OXLVAL *out, OXLVAL *scratch, Loop_Body *b, const OXLVAL *condition
){
    const OXLBODY *block = &b->block;
    bool threw;
    if (
        b->ready  // (only ever set for a block)
        and not Get_Series_Info(block->array, SERIES_INFO_INACCESSIBLE)
        and block->index < ARR_LEN(block->array)
    ){
        threw = Eval_Loop_Body_Throws(out, &b->block);
    }
    else
        threw = Run_Body_Other_Throws(out, scratch, b, condition);
    if (not threw)
        return Run::GO_ON;
    return Caught_Run(out);
}

[[noreturn]] void Fail_Series_Changed(void) {
    fail("Can only change series index, not series to iterate");
}

// The loop-variable context of `spec` for `body`, stored as an OBJECT! in
// the spec's argument slot; a BLOCK! body becomes a bound copy in place.
// An ACTION! body is run as it is (it cannot see the variables unless they
// are existing ones named by quoted words).  A body the loop is known not
// to run is not copied: nothing could see the copy, and the failures of
// making it are raised all the same.
OXLCTX *Make_Loop_Context(OXLVAL *spec_slot, OXLVAL *body, bool runs = true)
{
    OXLCTX *c;
    if (KIND_BYTE(body) == OXL_BLOCK and not runs)
        Virtual_Bind_To_New_Context_Unrun(body, &c, spec_slot);
    else if (KIND_BYTE(body) == OXL_BLOCK)
        Virtual_Bind_Deep_To_New_Context(body, &c, spec_slot);
    else {
        OXLVAL unused;
        Prepare_Stack_Cell(&unused);
        Copy_Cell_Value(&unused, Root_Empty_Block);
        Virtual_Bind_Deep_To_New_Context(&unused, &c, spec_slot);
    }
    Init_Object(spec_slot, c);
    return c;
}

}  // namespace


//=//// SHARED BY ALL LOOPS ///////////////////////////////////////////////=//

bool Catching_Break_Or_Continue(OXLVAL *out, bool *broke)
{
    const OXLVAL *label = Thrown_Label_Of(out);
    if (Is_Label_Of(label, &N_break)) {
        *broke = true;
        Catch_Thrown_Arg(out, out);
        Init_Nulled(out);
        return true;
    }
    if (Is_Label_Of(label, &N_continue)) {
        *broke = false;
        Catch_Thrown_Arg(out, out);
        return true;
    }
    return false;
}

RELVAL *Resolve_Marked_Loop_Variable(RELVAL *var)
{
    OXL_ASSERT(var->header.bits & CELL_FLAG_BIND_MARKED_REUSE);
    if (KIND_BYTE(var) == OXL_BLANK)
        return nullptr;

    // A word quoted once: the variable it is bound to is written.
    OXL_ASSERT(IS_QUOTED_WORD(var));
    OXLVAL word;
    Prepare_Stack_Cell(&word);
    Copy_Cell_Value(&word, var);
    Remove_All_Quote_Levels(&word);
    if (Is_Word_Unbound(&word))
        fail(Error_Not_Bound(&word));
    return Mutable_Word_Var_May_Fail(&word, SPECIFIED);
}


//=//// LOOP CONTROL //////////////////////////////////////////////////////=//

//
//  break: native [
//      "Exit the current iteration of a loop and stop iterating further"
//  ]
//
DECLARE_NATIVE(break)
{
    Init_Nulled(D_SPARE);
    return Throw_With_Label(D_OUT, D_SPARE, ACT_ARCHETYPE(FRM_PHASE(D_FRAME)));
}


//
//  continue: native [
//      "Throws control back to the top of a loop for its next iteration"
//      value [<end> <opt> any-value!]
//          "If provided, act as if loop body finished with this value"
//  ]
//
DECLARE_NATIVE(continue)
{
    INCLUDE_PARAMS_OF_CONTINUE;

    OXLVAL *value = ARG(value);  // no argument: an end-marked null, thrown as null
    return Throw_With_Label(D_OUT, value, ACT_ARCHETYPE(FRM_PHASE(D_FRAME)));
}


//
//  stop: native [
//      "End the current iteration of CYCLE and return a value (nulls allowed)"
//      value [<opt> <end> any-value!] "If no argument is provided, assume VOID!"
//  ]
//
DECLARE_NATIVE(stop)
{
    INCLUDE_PARAMS_OF_STOP;

    OXLVAL *value = ARG(value);
    if (Is_End_Marked_Null(value))
        Init_Void(value);
    return Throw_With_Label(D_OUT, value, ACT_ARCHETYPE(FRM_PHASE(D_FRAME)));
}


//=//// LOOPS WITHOUT VARIABLES ///////////////////////////////////////////=//

//
//  cycle: native [
//      "Evaluates a block endlessly, until a BREAK or a STOP is hit"
//      return: [<opt> any-value!] "Null if BREAK, or non-null value passed to STOP"
//      body [<const> block! action!] "Block or action to evaluate each time"
//  ]
//
DECLARE_NATIVE(cycle)
{
    INCLUDE_PARAMS_OF_CYCLE;

    Loop_Body body;
    Init_Body(&body, ARG(body));
    while (true) {
        Run r = Run_Body(D_OUT, D_SPARE, &body, nullptr);
        if (r == Run::BROKE)
            return nullptr;
        if (r == Run::THREW) {
            if (Is_Label_Of(Thrown_Label_Of(D_OUT), &N_stop)) {
                Catch_Thrown_Arg(D_OUT, D_OUT);
                return Out_Or_Null(frame_);
            }
            return &PG_R_Thrown;
        }
    }
}


//
//  loop: native [
//      "Evaluates a block a specified number of times."
//      return: [<opt> any-value!] "Last body result, or null if BREAK"
//      count [<blank> any-number! logic!]
//          "Repetitions (true loops infinitely, false doesn't run)"
//      body [<const> block! action!] "Block to evaluate or action to run."
//  ]
//
DECLARE_NATIVE(loop)
{
    INCLUDE_PARAMS_OF_LOOP;

    const OXLVAL *count = ARG(count);

    Init_Blank(D_OUT);
    bool forever = false;
    int64_t runs;
    if (KIND_BYTE(count) == OXL_LOGIC) {
        if (not VAL_LOGIC(count))
            return D_OUT;
        forever = true;
        runs = INT64_MAX;
    }
    else
        runs = Int64(count);

    Loop_Body body;
    Init_Body(&body, ARG(body));
    do {
        for (; runs > 0; --runs) {
            Run r = Run_Body(D_OUT, D_SPARE, &body, nullptr);
            if (r != Run::GO_ON)
                return Loop_Exit(r);
            Voidify_If_Null_Or_Blank(D_OUT);
        }
        runs = INT64_MAX;
    } while (forever);
    return D_OUT;
}


//
//  while: native [
//      "So long as a condition is truthy, evaluate the body"
//      return: [<opt> any-value!] "Last body result, or null if BREAK"
//      condition [<const> block! action!]
//      body [<const> block! action!]
//  ]
//
DECLARE_NATIVE(while)
{
    INCLUDE_PARAMS_OF_WHILE;

    const OXLVAL *condition = ARG(condition);
    Loop_Body body;
    Init_Body(&body, ARG(body));

    // A BLOCK! condition keeps its feed and frame records for the whole
    // loop, as a body does; one the body has freed or cut short runs the
    // ordinary way, which fails or gives what an empty block gives.
    bool block_condition = KIND_BYTE(condition) == OXL_BLOCK;
    OXLBODY cond;
    if (block_condition)
        Init_Loop_Body(&cond, condition);

    Init_Blank(D_OUT);
    while (true) {
        // The condition's throws, BREAK included, are not this loop's.  A
        // block is run as a branch runs it.
        bool threw;
        if (not block_condition)
            threw = Eval_Branch_Core_Throws(D_SPARE, D_SPARE, condition, nullptr);
        else if (
            not Get_Series_Info(cond.array, SERIES_INFO_INACCESSIBLE)
            and cond.index < ARR_LEN(cond.array)
        ){
            threw = Eval_Loop_Body_Throws(D_SPARE, &cond);
        }
        else
            threw = Eval_Any_Array_At_Throws(D_SPARE, condition, SPECIFIED);
        if (threw) {
            Move_Thrown(D_OUT, D_SPARE);
            return &PG_R_Thrown;
        }
        if (not IS_TRUTHY(D_SPARE))
            return D_OUT;

        // An ACTION! body gets the condition's product as its argument; the
        // scratch cell is not written for block or action bodies.
        Run r = Run_Body(D_OUT, D_SPARE, &body, D_SPARE);
        if (r != Run::GO_ON)
            return Loop_Exit(r);
        Voidify_If_Null_Or_Blank(D_OUT);
    }
}


//
//  until: native [
//      "Evaluates the body until it produces a truthy value"
//      return: [<opt> any-value!] "Last body result, or null if a BREAK occurred"
//      body [<const> block! action!]
//  ]
//
DECLARE_NATIVE(until)
{
    INCLUDE_PARAMS_OF_UNTIL;

    Loop_Body body;
    Init_Body(&body, ARG(body));
    while (true) {
        Run r = Run_Body(D_OUT, D_SPARE, &body, nullptr);
        if (r != Run::GO_ON)
            return Loop_Exit(r);
        if (IS_TRUTHY(D_OUT))
            return D_OUT;
    }
}


//=//// COUNTING LOOPS ////////////////////////////////////////////////////=//

namespace {

// Runs once for a loop whose start equals its end.
OXL_R Run_Once(OXLFRM *frame_, Loop_Body *body)
{
    Run r = Run_Body(D_OUT, D_SPARE, body, nullptr);
    if (r != Run::GO_ON)
        return Loop_Exit(r);
    Voidify_If_Null_Or_Blank(D_OUT);
    return D_OUT;
}

// Whether Loop_Integer_Core runs its body at least once.
bool Integer_Loop_Runs(int64_t start, int64_t end, int64_t bump) {
    if (bump == 0)
        return false;
    return start == end or (start < end) == (bump > 0);
}

OXL_R Loop_Integer_Core(
    OXLFRM *frame_, RELVAL *var, Loop_Body *body,
    int64_t start, int64_t end, int64_t bump
){
    Init_Blank(D_OUT);
    Init_Integer_Cell(var, start);

    // A zero bump, or one away from the end, never gets there: the body
    // does not run (null would claim a BREAK).
    if (not Integer_Loop_Runs(start, end, bump))
        return D_OUT;
    if (start == end)
        return Run_Once(frame_, body);

    bool counting_up = start < end;

    while (true) {
        int64_t at = Cell_Int64(var);
        if (counting_up ? at > end : at < end)
            return D_OUT;

        Run r = Run_Body(D_OUT, D_SPARE, body, nullptr);
        if (r != Run::GO_ON)
            return Loop_Exit(r);
        Voidify_If_Null_Or_Blank(D_OUT);

        if (KIND_BYTE(var) != OXL_INTEGER)
            fail(Error_Invalid_Type(static_cast<Oxl_Kind>(CELL_KIND(var))));
        int64_t next;
        if (Add_I64_Overflows(&next, Cell_Int64(var), bump))
            return D_OUT;  // the next value would pass the 64-bit limit
        Cell_Int64_Ref(var) = next;
    }
}

// A number as a 32-bit count: a PERCENT! truncates as a DECIMAL! does.
int32_t Int32_Of_Number(const RELVAL *v) {
    if (KIND_BYTE(v) != OXL_PERCENT)
        return Int32(v);
    OXLVAL decimal;
    Prepare_Stack_Cell(&decimal);
    Init_Decimal_Cell(&decimal, Cell_Decimal(v));
    return Int32(&decimal);
}

double Number_As_Double(const RELVAL *v) {
    if (KIND_BYTE(v) == OXL_INTEGER)
        return static_cast<double>(Cell_Int64(v));
    return Cell_Decimal(v);
}

OXL_R Loop_Number_Core(
    OXLFRM *frame_, RELVAL *var, Loop_Body *body,
    const RELVAL *start_v, const RELVAL *end_v, const RELVAL *bump_v
){
    Init_Blank(D_OUT);
    double start = Number_As_Double(start_v);
    double end = Number_As_Double(end_v);
    double bump = Number_As_Double(bump_v);
    Init_Decimal_Cell(var, start);

    if (bump == 0)
        return D_OUT;
    if (start == end)
        return Run_Once(frame_, body);

    bool counting_up = start < end;
    if ((counting_up and bump <= 0) or (not counting_up and bump >= 0))
        return D_OUT;

    while (true) {
        double at = Cell_Decimal(var);
        if (counting_up ? at > end : at < end)
            return D_OUT;

        Run r = Run_Body(D_OUT, D_SPARE, body, nullptr);
        if (r != Run::GO_ON)
            return Loop_Exit(r);
        Voidify_If_Null_Or_Blank(D_OUT);

        if (KIND_BYTE(var) != OXL_DECIMAL)
            fail(Error_Invalid_Type(static_cast<Oxl_Kind>(CELL_KIND(var))));
        Cell_Decimal_Ref(var) += bump;
    }
}

OXL_R Loop_Series_Core(
    OXLFRM *frame_, RELVAL *var, Loop_Body *body,
    const OXLVAL *series, int64_t end, int32_t bump
){
    Init_Blank(D_OUT);
    OXLSER *s = VAL_SERIES(series);
    uint8_t kind = KIND_BYTE(series);
    int64_t len = SER_LEN(s);
    if (end > len)
        end = len;
    if (end < 0)
        end = 0;
    Copy_Cell_Value(var, series);
    int64_t start = VAL_INDEX(series);

    if (len == 0 or bump == 0)
        return D_OUT;  // nothing to visit, or no way to move on
    if (start == end)
        return Run_Once(frame_, body);

    bool counting_up = start < end;
    if ((counting_up and bump <= 0) or (not counting_up and bump >= 0))
        return D_OUT;

    while (true) {
        int64_t at = VAL_INDEX(var);
        if (counting_up ? at > end : at < end)
            return D_OUT;

        Run r = Run_Body(D_OUT, D_SPARE, body, nullptr);
        if (r != Run::GO_ON)
            return Loop_Exit(r);
        Voidify_If_Null_Or_Blank(D_OUT);

        if (KIND_BYTE(var) != kind or VAL_SERIES(var) != s)
            Fail_Series_Changed();

        len = SER_LEN(s);
        if (len < end)
            end = len;
        int64_t next = static_cast<int64_t>(VAL_INDEX(var)) + bump;
        if (next < 0)
            return D_OUT;  // stepped back past the head
        if (next > UINT32_MAX)
            fail(Error_Overflow());
        *Cell_Index_Ref(var) = static_cast<uint32_t>(next);
    }
}

}  // namespace


//
//  for: native [
//      "Evaluate a block over a range of numbers or series positions"
//      return: [<opt> any-value!]
//      'word [word!] "Variable to hold current value"
//      start [any-series! any-number!] "Starting value"
//      end [any-series! any-number!] "Ending value"
//      bump [any-number!] "Amount to skip each time"
//      body [<const> block! action!] "Code to evaluate"
//  ]
//
DECLARE_NATIVE(for)
{
    INCLUDE_PARAMS_OF_FOR;

    OXLVAL *word = ARG(word);
    const OXLVAL *start = ARG(start);
    const OXLVAL *end = ARG(end);
    const OXLVAL *bump = ARG(bump);
    OXLVAL *body = ARG(body);

    uint8_t ks = KIND_BYTE(start);
    uint8_t ke = KIND_BYTE(end);
    bool integers = ks == OXL_INTEGER and ke == OXL_INTEGER
        and KIND_BYTE(bump) == OXL_INTEGER;
    OXLCTX *c = Make_Loop_Context(
        word, body,
        not integers or Integer_Loop_Runs(
            Cell_Int64(start), Cell_Int64(end), Cell_Int64(bump)));
    RELVAL *var = CTX_VAR(c, 1);
    Loop_Body run;
    Init_Body(&run, body);

    if (integers) {
        return Loop_Integer_Core(
            frame_, var, &run, Cell_Int64(start), Cell_Int64(end), Cell_Int64(bump));
    }

    if (ANY_SERIES_KIND(ks)) {
        int64_t end_index;
        if (ANY_SERIES_KIND(ke))
            end_index = VAL_INDEX(end);
        else {
            int32_t position = Int32_Of_Number(end);
            if (position < 1)
                Fail_Out_Of_Range(end);
            end_index = static_cast<int64_t>(position) - 1;
        }
        return Loop_Series_Core(
            frame_, var, &run, start, end_index, Int32_Of_Number(bump));
    }

    if (ANY_SERIES_KIND(ke))  // a number counted up to a series position
        fail(Error_Invalid_Arg(D_FRAME, PARAM(end)));

    return Loop_Number_Core(frame_, var, &run, start, end, bump);
}


//
//  repeat: native [
//      "Evaluates a block a number of times, or once for each position of a series"
//      return: [<opt> any-value!] "Last body result or BREAK value"
//      'word [word!] "Word to set each time"
//      value [<blank> any-number! any-series!]
//          "Maximum number or series to traverse"
//      body [<const> block!] "Block to evaluate each time"
//  ]
//
DECLARE_NATIVE(repeat)
{
    INCLUDE_PARAMS_OF_REPEAT;

    OXLVAL *word = ARG(word);
    OXLVAL *value = ARG(value);
    OXLVAL *body = ARG(body);

    uint8_t k = KIND_BYTE(value);
    if (k == OXL_DECIMAL or k == OXL_PERCENT)
        Init_Integer_Cell(value, Int64(value));

    bool runs = KIND_BYTE(value) != OXL_INTEGER or Cell_Int64(value) >= 1;
    OXLCTX *c = Make_Loop_Context(word, body, runs);
    RELVAL *var = CTX_VAR(c, 1);
    Loop_Body run;
    Init_Body(&run, body);

    if (ANY_SERIES_KIND(KIND_BYTE(value))) {
        int64_t len = VAL_LEN_HEAD(value);
        if (len == 0)
            return Init_Blank(D_OUT);
        return Loop_Series_Core(frame_, var, &run, value, len - 1, 1);
    }

    int64_t n = Cell_Int64(value);
    if (n < 1)
        return Init_Blank(D_OUT);
    return Loop_Integer_Core(frame_, var, &run, 1, n, 1);
}


//
//  for-skip: native [
//      "Evaluates a block for periodic values in a series"
//      return: [<opt> any-value!] "Last body result, or null if BREAK"
//      'word [word! 'word! blank!]
//          "Variable set to each position in the series at skip distance"
//      series [<blank> any-series!] "The series to iterate over"
//      skip [<blank> integer!] "Number of positions to skip each time"
//      body [<const> block! action!] "Code to evaluate each time"
//  ]
//
DECLARE_NATIVE(for_skip)
{
    INCLUDE_PARAMS_OF_FOR_SKIP;

    OXLVAL *word = ARG(word);
    OXLVAL *series = ARG(series);
    const OXLVAL *skip_arg = ARG(skip);
    OXLVAL *body = ARG(body);

    Init_Blank(D_OUT);
    int32_t skip = Int32(skip_arg);
    if (skip == 0)
        return D_OUT;

    OXLCTX *c = Make_Loop_Context(word, body);
    Loop_Body run;
    Init_Body(&run, body);

    // With a BLANK! spec there is no variable: the position is kept in the
    // series argument's own cell instead.
    auto position = [&]() -> RELVAL * {
        RELVAL *var = Resolve_Loop_Variable(CTX_VAR(c, 1));
        return var != nullptr ? var : series;
    };

    RELVAL *var = position();
    if (var != series)
        Copy_Cell_Value(var, series);

    // At or past the tail, a negative skip first steps back from the tail;
    // a positive one ends the loop.
    while (true) {
        var = position();
        int64_t index = VAL_INDEX(var);
        int64_t len = VAL_LEN_HEAD(var);
        if (index >= len) {
            if (skip > 0)
                return D_OUT;
            index = len + skip;
            if (index < 0)
                return D_OUT;
            *Cell_Index_Ref(var) = static_cast<uint32_t>(index);
        }

        Run r = Run_Body(D_OUT, D_SPARE, &run, nullptr);
        if (r != Run::GO_ON)
            return Loop_Exit(r);
        Voidify_If_Null_Or_Blank(D_OUT);

        var = position();
        if (Is_Nulled(var))
            fail(Error_Invalid_Arg(D_FRAME, PARAM(word)));
        if (not ANY_SERIES_KIND(KIND_BYTE(var)))
            fail(Error_Bad_Value(var));

        int64_t next = static_cast<int64_t>(VAL_INDEX(var)) + skip;
        if (next < 0)
            return D_OUT;
        if (next > UINT32_MAX)
            fail(Error_Overflow());
        *Cell_Index_Ref(var) = static_cast<uint32_t>(next);
    }
}


//=//// WALKING THE ITEMS OF A VALUE //////////////////////////////////////=//

namespace {

enum Each_Mode {
    EACH_FOR = 0,
    EACH_EVERY = 1,
    EACH_MAP = 2,
    EACH_MAP_SPLICE = 3
};

struct Loop_Each_State {
    OXLVAL *out;
    OXLVAL *spare;        // generator results (bodies never write it)
    Loop_Body body;
    int mode;
    OXLCTX *context;
    const OXLVAL *data;
    OXLSER *data_ser;     // null for an ACTION! generator
    uint32_t data_idx;
    uint32_t data_len;
    size_t byte_offset;   // strings: UTF-8 offset of data_idx
};

// How the items of a data kind are taken.
enum class Walk { ARRAY, STRING, BINARY, CONTEXT, MAP, ACTION };

Walk Walk_Of(uint8_t kind)
{
    if (kind == OXL_ACTION)
        return Walk::ACTION;
    if (kind == OXL_MAP)
        return Walk::MAP;
    if (ANY_CONTEXT_KIND(kind))
        return Walk::CONTEXT;
    if (kind == OXL_BINARY)
        return Walk::BINARY;
    if (ANY_STRING_KIND(kind))
        return Walk::STRING;
    OXL_ASSERT(ANY_ARRAY_OR_PATH_KIND(kind));
    return Walk::ARRAY;
}

[[noreturn]] void Fail_Too_Many_Context_Vars(void) {
    fail("Loop enumeration of contexts must be 1 or 2 vars");
}

// Fills the variables of one record of a map or a context; false when no
// live entry is left (the body then does not run).
bool Fill_Pair_Vars(Loop_Each_State *s, Walk walk, bool *more)
{
    uint32_t num_vars = CTX_LEN(s->context);
    if (num_vars > 2)
        Fail_Too_Many_Context_Vars();

    const RELVAL *key = nullptr;
    const RELVAL *value = nullptr;
    uint32_t index = 0;
    if (walk == Walk::MAP) {
        OXLARR *pairlist = static_cast<OXLARR *>(s->data_ser);
        while (true) {
            if (s->data_idx >= s->data_len)
                return false;
            key = ARR_AT(pairlist, s->data_idx);
            value = ARR_AT(pairlist, s->data_idx + 1);
            s->data_idx += 2;
            if (not Is_Nulled(value))
                break;
        }
    }
    else {
        OXLCTX *c = static_cast<OXLCTX *>(static_cast<OXLARR *>(s->data_ser));
        while (true) {
            if (s->data_idx >= s->data_len)
                return false;
            index = s->data_idx++;
            if (not TYPE_CHECK(CTX_KEY(c, index), OXL_TS_HIDDEN))
                break;
        }
        value = CTX_VAR(c, index);
    }
    *more = s->data_idx < s->data_len;

    RELVAL *var = Resolve_Loop_Variable(CTX_VAR(s->context, 1));
    if (var != nullptr) {
        if (walk == Walk::MAP)
            Copy_Cell_Value(var, key);
        else {
            OXLCTX *c = static_cast<OXLCTX *>(static_cast<OXLARR *>(s->data_ser));
            Init_Any_Word_Cell(
                var, OXL_WORD, VAL_KEY_SPELLING(CTX_KEY(c, index)));
            Init_Cell_Binding(var, NOD(c));
            PAYLOAD(Any, var).second.i32 = static_cast<int32_t>(index);
        }
    }
    if (num_vars == 2) {
        var = Resolve_Loop_Variable(CTX_VAR(s->context, 2));
        if (var != nullptr)
            Copy_Cell_Value(var, value);
    }
    return true;
}

// The item at data_idx of a series (not a map or context) into var.
inline void Take_Item(Loop_Each_State *s, Walk walk, RELVAL *var)
{
    switch (walk) {
      case Walk::ARRAY:
        Derelativize_Cell_Inline(
            var, ARR_AT(static_cast<OXLARR *>(s->data_ser), s->data_idx),
            Array_Cell_Specifier(s->data));
        break;
      case Walk::BINARY:
        Init_Integer_Cell(var, *SER_SEEK_RAW(1, s->data_ser, s->data_idx));
        break;
      case Walk::STRING: {
        const uint8_t *p = STR_HEAD(STR(s->data_ser)) + s->byte_offset;
        uint32_t c;
        const uint8_t *next = Next_UTF8_Codepoint(p, &c);
        Init_Char_Cell_May_Fail(var, c);
        s->byte_offset += static_cast<size_t>(next - p);
        break; }
      default:
        OXL_ASSERT(false);
    }
}

// The commonest walk, FOR-EACH of one variable over an array's items: the
// general walk below for that case, with what stays the same for the whole
// walk (the kind of walk, the number of variables, the specifier, the
// length the hold keeps) read once.  The variable's cell and the item are
// still found afresh at each pass, as the general walk finds them.
bool Loop_Each_Array_Throws(Loop_Each_State *s)
{
    OXLARR *array = static_cast<OXLARR *>(s->data_ser);
    OXLSPEC *specifier = Array_Cell_Specifier(s->data);
    uint32_t index = s->data_idx;
    uint32_t len = s->data_len;
    do {
        RELVAL *var = Resolve_Loop_Variable(CTX_VAR(s->context, 1));
        if (var != nullptr)
            Derelativize_Cell_Inline(var, ARR_AT(array, index), specifier);
        ++index;

        Run r = Run_Body(s->out, s->spare, &s->body, nullptr);
        if (r == Run::BROKE)
            return false;
        if (r == Run::THREW)
            return true;
        Voidify_If_Null_Or_Blank(s->out);
    } while (index < len);
    return false;
}

// The walk itself.  True when a throw other than BREAK or CONTINUE is in
// progress in out.
bool Loop_Each_Core_Throws(Loop_Each_State *s)
{
    Walk walk = Walk_Of(KIND_BYTE(s->data));
    if (walk == Walk::ARRAY and s->mode == EACH_FOR and CTX_LEN(s->context) == 1)
        return Loop_Each_Array_Throws(s);
    bool more = true;
    bool every = true;
    uint32_t num_vars = CTX_LEN(s->context);

    do {
        if (walk == Walk::MAP or walk == Walk::CONTEXT) {
            if (not Fill_Pair_Vars(s, walk, &more))
                break;
        }
        else if (walk == Walk::ACTION) {
            bool done = false;
            for (uint32_t n = 1; n <= num_vars; ++n) {
                RELVAL *var = Resolve_Loop_Variable(CTX_VAR(s->context, n));
                if (not more) {
                    if (var != nullptr)
                        Init_Nulled(var);
                    continue;
                }
                if (Eval_Branch_Core_Throws(s->spare, s->spare, s->data, nullptr)) {
                    Move_Thrown(s->out, s->spare);
                    return true;
                }
                if (Is_Nulled(s->spare)) {
                    if (n == 1) {
                        done = true;
                        break;
                    }
                    more = false;
                }
                if (var != nullptr)
                    Copy_Cell_Value(var, s->spare);
            }
            if (done)
                break;
        }
        else {
            for (uint32_t n = 1; n <= num_vars; ++n) {
                RELVAL *var = Resolve_Loop_Variable(CTX_VAR(s->context, n));
                if (not more) {
                    if (var != nullptr)
                        Init_Nulled(var);
                    continue;
                }
                if (var != nullptr)
                    Take_Item(s, walk, var);
                else if (walk == Walk::STRING) {  // a skipped codepoint
                    uint32_t c;
                    const uint8_t *p = STR_HEAD(STR(s->data_ser)) + s->byte_offset;
                    s->byte_offset += static_cast<size_t>(Next_UTF8_Codepoint(p, &c) - p);
                }
                ++s->data_idx;
                if (s->data_idx >= s->data_len)
                    more = false;
            }
        }

        Run r = Run_Body(s->out, s->spare, &s->body, nullptr);
        if (r == Run::BROKE)
            return false;
        if (r == Run::THREW)
            return true;

        switch (s->mode) {
          case EACH_FOR:
            Voidify_If_Null_Or_Blank(s->out);
            break;
          case EACH_EVERY:
            if (every and not IS_TRUTHY(s->out))
                every = false;
            break;
          default:  // MAP-EACH
            if (Is_Nulled(s->out)) {
                Init_Void(s->out);
                break;
            }
            if (s->mode == EACH_MAP_SPLICE and KIND_BYTE(s->out) == OXL_BLOCK) {
                OXLSPEC *specifier = Array_Cell_Specifier(s->out);
                for (const RELVAL *item = Cell_Array_At(s->out); NOT_END(item); ++item)
                    Derelativize_Cell(DS_PUSH(), item, specifier);
            }
            else
                Copy_Cell_Value(DS_PUSH(), s->out);
            break;
        }
    } while (more);

    if (s->mode == EACH_EVERY and not every)
        Init_Logic_Cell(s->out, false);
    return false;
}

OXL_R Loop_Each(
    OXLFRM *frame_, OXLVAL *vars, const OXLVAL *data, OXLVAL *body,
    const RELVAL *data_param, int mode
){

    Init_Blank(D_OUT);

    uint8_t kind = KIND_BYTE(data);
    if (kind == OXL_DATATYPE)  // EVERY admits it by its spec
        fail(Error_Invalid_Arg(D_FRAME, data_param));
    if (
        kind != OXL_ACTION and kind != OXL_MAP and not ANY_CONTEXT_KIND(kind)
        and not Is_Series_Or_Path_Kind(kind)
    ){
        fail(Error_Invalid_Arg(D_FRAME, data_param));
    }

    Loop_Each_State s;
    s.out = D_OUT;
    s.spare = D_SPARE;
    s.mode = mode;

    // A series or path whose walk starts at its tail runs no body (one
    // freed, or anything else, is left to the walk's own checks).
    bool runs = true;
    if (Is_Series_Or_Path_Kind(kind)) {
        const OXLSER *series = reinterpret_cast<const OXLSER *>(
            PAYLOAD(Any, data).first.node);
        if (
            not Get_Series_Info(series, SERIES_INFO_INACCESSIBLE)
            and VAL_INDEX(data) >= SER_LEN(series)
        ){
            runs = false;
        }
    }
    s.context = Make_Loop_Context(vars, body, runs);
    Init_Body(&s.body, body);
    s.data = data;
    s.data_ser = nullptr;
    s.data_idx = 0;
    s.data_len = 0;
    s.byte_offset = 0;

    uint32_t dsp_orig = DSP;

    if (kind == OXL_MAP)
        s.data_ser = Cell_Map_Pairlist(data);
    else if (ANY_CONTEXT_KIND(kind)) {
        s.data_ser = CTX_VARLIST(VAL_CONTEXT(data));
        s.data_idx = 1;
    }
    else if (kind != OXL_ACTION) {
        s.data_ser = VAL_SERIES(data);
        s.data_idx = VAL_INDEX(data);
        if (ANY_STRING_KIND(kind))
            s.byte_offset = String_Offset_For_Index(data, s.data_idx);
    }

    bool took_hold = false;
    bool run = true;
    if (s.data_ser != nullptr) {
        s.data_len = SER_LEN(s.data_ser);
        if (not Get_Series_Info(s.data_ser, SERIES_INFO_HOLD)) {
            Set_Series_Info(s.data_ser, SERIES_INFO_HOLD);
            took_hold = true;
        }
        run = s.data_idx < s.data_len;
    }

    bool threw = false;
    OXLCTX *error = nullptr;
    if (run)
        error = Trap_Callable([&s, &threw]{ threw = Loop_Each_Core_Throws(&s); });

    if (took_hold)
        Clear_Series_Info(s.data_ser, SERIES_INFO_HOLD);

    if (error != nullptr) {
        Trim_Data_Stack_To(dsp_orig);
        fail(error);
    }
    if (threw) {
        Trim_Data_Stack_To(dsp_orig);
        return &PG_R_Thrown;
    }

    if (mode == EACH_FOR or mode == EACH_EVERY)
        return Out_Or_Null(frame_);

    if (Is_Nulled(D_OUT)) {
        Trim_Data_Stack_To(dsp_orig);
        return nullptr;
    }
    OXLARR *a = Pop_Stack_Values_Core(dsp_orig, 0);
    Init_Any_Series_At_Core(D_OUT, OXL_BLOCK, a, 0, nullptr);
    return D_OUT;
}

}  // namespace


//
//  for-each: native [
//      "Evaluates a block for each value(s) in a series."
//      return: [<opt> any-value!] "Last body result, or null if BREAK"
//      'vars [blank! word! 'word! block!]
//          "Word or block of words to set each time, no new var if quoted"
//      data [<blank> any-series! any-context! map! any-path! action!]
//          "The series to traverse"
//      body [<const> block! action!] "Block to evaluate each time"
//  ]
//
DECLARE_NATIVE(for_each)
{
    INCLUDE_PARAMS_OF_FOR_EACH;

    return Loop_Each(frame_, ARG(vars), ARG(data), ARG(body), PARAM(data), EACH_FOR);
}


//
//  every: native [
//      "Iterate and return false if any previous body evaluations were false"
//      return: [<opt> any-value!]
//          "null on BREAK, blank on empty, false or the last truthy value"
//      'vars [word! block!] "Word or block of words to set each time (local)"
//      data [<blank> any-series! any-context! map! datatype! action!]
//          "The series to traverse"
//      body [<const> block! action!] "Block to evaluate each time"
//  ]
//
DECLARE_NATIVE(every)
{
    INCLUDE_PARAMS_OF_EVERY;

    return Loop_Each(frame_, ARG(vars), ARG(data), ARG(body), PARAM(data), EACH_EVERY);
}


//
//  map-each: native [
//      "Evaluate a block for each value(s) in a series and collect as a block."
//      return: [<opt> block!]
//      'vars [blank! word! block!]
//          "Word or block of words to set each time (local)"
//      data [<blank> any-series! any-path! action!] "The series to traverse"
//      body [<const> <modal> block!] "Block to evaluate each time"
//      /splice "Splice body result if it's a block"
//  ]
//
DECLARE_NATIVE(map_each)
{
    INCLUDE_PARAMS_OF_MAP_EACH;

    bool splice = not Is_Nulled(ARG(splice));
    return Loop_Each(frame_, ARG(vars), ARG(data), ARG(body), PARAM(data), splice ? EACH_MAP_SPLICE : EACH_MAP);
}


//=//// REMOVE-EACH ///////////////////////////////////////////////////////=//

namespace {

struct Remove_Each_State {
    OXLVAL *out;
    OXLVAL *spare;
    const OXLVAL *data;
    OXLSER *series;
    bool broke;
    Loop_Body body;
    OXLCTX *context;
    uint32_t start;              // first item of the record not yet decided
    OXLMOLD *mo;                 // strings and binaries: the items kept
    size_t byte_offset;          // strings: UTF-8 offset of the walk
    size_t start_offset;         // strings: UTF-8 offset of `start`
    bool finished;
};

// Appends valid UTF-8 of `len` codepoints to a string (which may be the
// mold buffer, but is never where the bytes are).
void Append_Codepoints(OXLSTR *dst, const uint8_t *utf8, size_t size, uint32_t len)
{
    uint64_t old_size = STR_SIZE(dst);
    uint32_t old_len = STR_LEN(dst);
    if (old_size + size + 1 > MAX_SERIES_BYTES)
        Fail_No_Memory(old_size + size + 1);
    Grow_Series_Used(dst, static_cast<uint32_t>(size));
    memcpy(STR_HEAD(dst) + old_size, utf8, size);
    Set_String_Len_Size(dst, old_len + len, static_cast<uint32_t>(old_size + size));
}

// Appends bytes of the series to the kept items in the mold buffer.  For a
// string they are whole codepoints, counted into the buffer's length.
void Keep_Bytes(Remove_Each_State *s, const uint8_t *bytes, size_t size, bool text)
{
    if (size == 0)
        return;
    if (text) {
        uint32_t len = 0;
        for (size_t n = 0; n < size; ++n)
            if ((bytes[n] & 0xC0) != 0x80)
                ++len;
        Append_Codepoints(s->mo->series, bytes, size, len);
        return;
    }
    if (size > UINT32_MAX)
        Fail_No_Memory(size);
    uint8_t *dp = Prep_Mold_Overestimated(s->mo, static_cast<uint32_t>(size));
    memcpy(dp, bytes, size);
}

// Releases the hold and carries out the removal; the count removed (0
// after BREAK).  Chosen cells of an array carry NODE_FLAG_MARKED until
// here; the kept items of a string or binary are in the mold buffer.
uint32_t Finish_Remove_Each(Remove_Each_State *s)
{
    if (s->finished)
        return 0;
    s->finished = true;
    Clear_Series_Info(s->series, SERIES_INFO_HOLD);

    uint32_t index = VAL_INDEX(s->data);
    uint8_t kind = KIND_BYTE(s->data);

    if (ANY_ARRAY_KIND(kind)) {
        OXLARR *a = static_cast<OXLARR *>(s->series);
        uint32_t len = ARR_LEN(a);
        if (s->broke) {
            for (uint32_t n = index; n < len; ++n)
                ARR_AT(a, n)->header.bits &= ~NODE_FLAG_MARKED;
            return 0;
        }
        uint32_t to = index;
        for (uint32_t from = index; from < len; ++from) {
            RELVAL *cell = ARR_AT(a, from);
            if (cell->header.bits & NODE_FLAG_MARKED) {
                cell->header.bits &= ~NODE_FLAG_MARKED;
                continue;
            }
            if (to != from)
                memcpy(
                    static_cast<void *>(ARR_AT(a, to)),
                    static_cast<const void *>(cell), sizeof(RELVAL));
            ++to;
        }
        Set_Series_Len_Non_String(a, to);
        return len - to;
    }

    if (s->broke) {
        Drop_Mold(s->mo);
        return 0;
    }

    // The part never visited (when the loop ended early) is kept as well;
    // the kept items then replace the series from the data's index on.
    uint32_t removed;
    if (kind == OXL_BINARY) {
        uint32_t len = SER_USED(s->series);
        if (s->start < len)
            Keep_Bytes(s, SER_SEEK_RAW(1, s->series, s->start), len - s->start, false);
        uint32_t size = static_cast<uint32_t>(Mold_Size(s->mo));
        Set_Series_Len_Non_String(s->series, index);
        Append_Series(s->series, STR_HEAD(s->mo->series) + s->mo->offset, size);
        removed = len - SER_USED(s->series);
    }
    else {
        OXLSTR *str = STR(s->series);
        uint32_t len = STR_LEN(str);
        size_t size = STR_SIZE(str);
        if (s->start_offset < size)
            Keep_Bytes(s, STR_HEAD(str) + s->start_offset, size - s->start_offset, true);
        size_t cut = String_Offset_For_Index(s->data, index);
        Free_String_Bookmarks(str);
        Set_String_Len_Size(str, index, static_cast<uint32_t>(cut));
        Append_Codepoints(
            str, STR_HEAD(s->mo->series) + s->mo->offset, Mold_Size(s->mo),
            Mold_Len(s->mo));
        removed = len - STR_LEN(str);
    }
    Drop_Mold(s->mo);
    return removed;
}

// The walk.  True when a throw other than BREAK or CONTINUE is in progress
// in out (the removal chosen so far has then been carried out).
bool Remove_Each_Core_Throws(Remove_Each_State *s)
{
    Set_Series_Info(s->series, SERIES_INFO_HOLD);
    uint8_t kind = KIND_BYTE(s->data);
    bool is_array = ANY_ARRAY_KIND(kind);
    bool is_string = ANY_STRING_KIND(kind);
    uint32_t len = SER_LEN(s->series);
    uint32_t num_vars = CTX_LEN(s->context);

    uint32_t i = s->start;
    while (i < len) {
        for (uint32_t n = 1; n <= num_vars; ++n) {
            RELVAL *var = Resolve_Loop_Variable(CTX_VAR(s->context, n));
            if (i >= len) {
                if (var != nullptr)
                    Init_Nulled(var);
                continue;
            }
            if (is_array) {
                if (var != nullptr)
                    Derelativize_Cell(
                        var, ARR_AT(static_cast<OXLARR *>(s->series), i),
                        Array_Cell_Specifier(s->data));
            }
            else if (is_string) {
                const uint8_t *p = STR_HEAD(STR(s->series)) + s->byte_offset;
                uint32_t c;
                const uint8_t *next = Next_UTF8_Codepoint(p, &c);
                if (var != nullptr)
                    Init_Char_Cell_May_Fail(var, c);
                s->byte_offset += static_cast<size_t>(next - p);
            }
            else if (var != nullptr)
                Init_Integer_Cell(var, *SER_SEEK_RAW(1, s->series, i));
            ++i;
        }

        Run r = Run_Body(s->out, s->spare, &s->body, nullptr);
        if (r == Run::BROKE) {
            s->broke = true;
            Finish_Remove_Each(s);
            Init_Nulled(s->out);
            return false;
        }
        if (r == Run::THREW) {
            Finish_Remove_Each(s);
            return true;
        }

        bool remove = IS_TRUTHY(s->out);  // VOID! fails void-conditional

        if (is_array) {
            if (remove)
                for (uint32_t n = s->start; n < i; ++n)
                    ARR_AT(static_cast<OXLARR *>(s->series), n)->header.bits
                        |= NODE_FLAG_MARKED;
        }
        else if (is_string) {
            if (not remove)
                Keep_Bytes(s, STR_HEAD(STR(s->series)) + s->start_offset,
                    s->byte_offset - s->start_offset, true);
            s->start_offset = s->byte_offset;
        }
        else if (not remove)
            Keep_Bytes(s, SER_SEEK_RAW(1, s->series, s->start), i - s->start, false);
        s->start = i;
    }

    Init_Integer_Cell(s->out, Finish_Remove_Each(s));
    return false;
}

}  // namespace


//
//  remove-each: native [
//      "Removes values for each block that returns true."
//      return: [<opt> integer!] "Number of removed series items, or null if BREAK"
//      'vars [blank! word! block!]
//          "Word or block of words to set each time (local)"
//      data [<blank> any-series!] "The series to traverse (modified)"
//      body [<const> block! action!] "Block to evaluate (return TRUE to remove)"
//  ]
//
DECLARE_NATIVE(remove_each)
{
    INCLUDE_PARAMS_OF_REMOVE_EACH;

    OXLVAL *vars = ARG(vars);
    const OXLVAL *data = ARG(data);
    OXLVAL *body = ARG(body);

    OXLSER *series = VAL_SERIES(data);
    Fail_If_Series_Read_Only(series);
    if (GET_CELL_FLAG(data, CONST))
        fail(Error_Const_Value(data));

    if (VAL_INDEX(data) >= VAL_LEN_HEAD(data))
        return Init_Integer_Cell(D_OUT, 0);

    Remove_Each_State s;
    s.out = D_OUT;
    s.spare = D_SPARE;
    s.data = data;
    s.series = series;
    s.broke = false;
    s.context = Make_Loop_Context(vars, body);
    Init_Body(&s.body, body);
    s.start = VAL_INDEX(data);
    s.byte_offset = 0;
    s.start_offset = 0;
    s.finished = false;
    DECLARE_MOLD (mo);
    s.mo = mo;
    bool is_array = ANY_ARRAY_KIND(KIND_BYTE(data));
    if (not is_array)
        Push_Mold(mo);
    if (ANY_STRING_KIND(KIND_BYTE(data))) {
        s.byte_offset = String_Offset_For_Index(data, s.start);
        s.start_offset = s.byte_offset;
    }

    bool threw = false;
    OXLCTX *error = Trap_Callable([&s, &threw]{ threw = Remove_Each_Core_Throws(&s); });
    if (error != nullptr) {
        // An array loses what was chosen before the failure; a string or
        // binary stays as it was.  Then the same error goes on.
        if (not s.finished) {
            if (not is_array)
                s.broke = true;  // drops the kept items, changes nothing
            Push_Guard_Node(error);
            Finish_Remove_Each(&s);
            Drop_Guard_Node(error);
        }
        Drop_Mold_If_Pushed(mo);
        fail(error);
    }
    if (threw)
        return &PG_R_Thrown;
    return Out_Or_Null(frame_);
}

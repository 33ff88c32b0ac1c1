// Tracing: TRACE prints a line for each expression a traced frame starts
// and a line for each action it enters and leaves, indented by depth.
//
// It works by replacing the two process-wide hooks of the evaluator: the
// step (PG_Eval_Maybe_Stale_Throws) and the call of a dispatcher
// (PG_Dispatch).  The traced step hook prints the step line, then runs the
// plain step with the traced dispatch hook installed, so the arguments an
// expression gathers are not traced but the actions it calls are; the
// traced dispatch hook prints the entry line and runs the dispatcher with
// the traced step hook installed, so the body of the action is traced in
// its turn, and prints the exit line with the result.  Each hook puts back
// what it replaced on the way out, also when a failure unwinds through it,
// so outside traced code both hooks are the plain ones again (apart from
// the step hook while tracing is on).
//
// Depth: the frame that called TRACE is level 0.  Its steps are level 0;
// the actions those steps call run in the same frame, but count one level
// deeper, as do the frames their bodies run in.  A frame or call is traced
// when its level is below the level TRACE was given, and is indented four
// spaces per level, at most ten levels.
//
// The lines are written by evaluating short fragments of source through
// the embedding API, with both hooks plain meanwhile (the tracer's own
// evaluations are never traced).  A failure while printing a line is an
// internal error: the lines are plain evaluations of the system's own
// natives.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <type_traits>

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-bind.hpp"
#include "sys-eval.hpp"
#include "sys-native.hpp"
#include "sys-ordered.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trace.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


int32_t Trace_Level = 0;
int32_t Trace_Depth = 0;
uint32_t Trace_Flags = 0;


namespace {

// Set while a trace line is being printed: PARSE prints nothing then.
bool Trace_Printing = false;

constexpr int32_t TRACE_INDENT_MAX = 10;

// The depth of a frame: the frames from it down to the bottom frame, the
// bottom one not counted.
int64_t Depth_Of(const OXLFRM *f)
{
    int64_t depth = 0;
    for (; f != nullptr and f != TG_Bottom_Frame; f = f->prior)
        ++depth;
    return depth;
}

// The trace level of something at `depth`, or -1 when it is not traced.
int32_t Traced_Level(int64_t depth)
{
    int64_t level = depth - Trace_Depth;
    if (level < 0 or level >= Trace_Level)
        return -1;
    return static_cast<int32_t>(level);
}

// A value held for the time a line is printed: an API handle of its own,
// so the collector keeps it whatever the printing evaluates.
struct Held {
    OXLVAL *v;
    explicit Held(const RELVAL *cell, OXLSPEC *specifier = SPECIFIED)
        : v(Alloc_Api_Handle_Unmanaged())
    {
        Derelativize_Cell(v, cell, specifier);
    }
    ~Held() { QZ_oxlRelease(v); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
};

// Runs print(opaque) to print a trace line, with both hooks plain and
// under a rescue; a failure is an internal error.
void Print_Trace_Line(void (*print)(void *), void *opaque)
{
    OXL_EVAL_HOOK saved_eval = PG_Eval_Maybe_Stale_Throws;
    OXL_DISPATCH_HOOK saved_dispatch = PG_Dispatch;
    bool saved_printing = Trace_Printing;
    PG_Eval_Maybe_Stale_Throws = &Eval_Internal_Maybe_Stale_Throws;
    PG_Dispatch = &Dispatch_Internal;
    Trace_Printing = true;

    struct Call { void (*print)(void *); void *opaque; } call{print, opaque};
    OXLVAL *error = oxlRescue(
        [](void *p) -> OXLVAL * {
            auto *c = static_cast<Call *>(p);
            c->print(c->opaque);
            return nullptr;
        },
        &call);

    PG_Eval_Maybe_Stale_Throws = saved_eval;
    PG_Dispatch = saved_dispatch;
    Trace_Printing = saved_printing;

    if (error != nullptr) {
        Probe_Core_Debug(error, "trace line failed", __FILE__, __LINE__);
        panic(error);
    }
}

template<class F>
void Print_Trace_Line(F &&print)
{
    using Code = std::remove_reference_t<F>;
    Print_Trace_Line(
        [](void *p) { (*static_cast<Code *>(p))(); },
        const_cast<void *>(static_cast<const void *>(&print)));
}

void Print_Indent(int32_t level)
{
    Local_Cell n;
    Init_Integer_Cell(&n, level > TRACE_INDENT_MAX ? TRACE_INDENT_MAX : level);
    oxlElideQ("loop 4 *", &n, "[write-stdout space]", oxlEND);
}

// The position of the item the feed looks at: the array's length at the
// end, else the feed's index minus one.
uint32_t Trace_Frame_Index(const OXLFRM *f)
{
    if (Is_End_Cell(f->feed->value))
        return f->feed->array ? ARR_LEN(f->feed->array) : 0;
    return f->feed->index - 1;
}

// The variable of a WORD! or GET-WORD!, or null when it has none (unbound,
// or its context is gone).
const RELVAL *Trace_Word_Var(const RELVAL *word, OXLSPEC *specifier)
{
    const RELVAL *var = nullptr;
    OXLCTX *error = Trap_Callable([&]() {
        var = Try_Word_Var(word, specifier);
    });
    return error ? nullptr : var;
}

bool Shows_Molded_Var(uint8_t kind)
{
    return ANY_WORD_KIND(kind) or ANY_STRING_KIND(kind) or ANY_ARRAY_KIND(kind)
        or kind == OXL_BLANK or (kind >= OXL_LOGIC and kind <= OXL_PAIR);
}

void Print_Step_Line(OXLFRM *f, int32_t level, const RELVAL *at, OXLSPEC *specifier)
{
    Held v(at, specifier);
    const RELVAL *var = nullptr;
    uint8_t kind = KIND_BYTE(v.v);
    bool is_word = (kind == OXL_WORD or kind == OXL_GET_WORD);
    if (is_word)
        var = Trace_Word_Var(v.v, SPECIFIED);
    std::optional<Held> shown;
    if (var != nullptr and KIND_BYTE(var) != OXL_NULLED)
        shown.emplace(var);

    Print_Trace_Line([&]() {
        Print_Indent(level);
        if (FRM_IS_VALIST(f))
            oxlElideQ("write-stdout spaced [{va:} mold/limit", v.v, "50]", oxlEND);
        else {
            Local_Cell index;
            Init_Integer_Cell(&index, Trace_Frame_Index(f));
            oxlElideQ(
                "write-stdout spaced [", &index, "{:} mold/limit", v.v, "50]",
                oxlEND);
        }
        if (is_word) {
            if (var == nullptr)
                oxlElideQ("write-stdout { : \\end\\}", oxlEND);
            else if (not shown)
                oxlElideQ("write-stdout { : \\null\\}", oxlEND);
            else {
                uint8_t vk = KIND_BYTE(shown->v);
                if (vk == OXL_ACTION)
                    oxlElideQ(
                        "write-stdout spaced [{ : ACTION!} mold/limit parameters of",
                        shown->v, "50]", oxlEND);
                else if (Shows_Molded_Var(vk))
                    oxlElideQ(
                        "write-stdout spaced [{ :} mold/limit", shown->v, "50]",
                        oxlEND);
                else
                    oxlElideQ(
                        "write-stdout spaced [{ :} type of", shown->v, "]", oxlEND);
            }
        }
        oxlElideQ("write-stdout newline", oxlEND);
    });
}

// Puts a hook back when the code that replaced it ends, by return or by a
// failure unwinding through it.
struct Restore_Dispatch {
    OXL_DISPATCH_HOOK saved;
    ~Restore_Dispatch() { PG_Dispatch = saved; }
};

struct Restore_Eval {
    OXL_EVAL_HOOK saved;
    ~Restore_Eval() { PG_Eval_Maybe_Stale_Throws = saved; }
};

// The arguments of the frame (not its locals nor its RETURN): how many
// there are, and the first.
void Print_Frame_Args(OXLFRM *f)
{
    OXLACT *phase = FRM_PHASE(f);
    uint32_t count = 0;
    const RELVAL *first = nullptr;
    uint32_t num = ACT_NUM_PARAMS(phase);
    for (uint32_t n = 1; n <= num and n <= FRM_NUM_ARGS(f); ++n) {
        const RELVAL *key = ACT_PARAM(phase, n);
        if (not Is_Param_Argument_Class(VAL_PARAM_CLASS(key)))
            continue;
        if (Is_Param_Hidden(key))
            continue;
        if (first == nullptr)
            first = FRM_ARG(f, n);
        ++count;
    }
    Local_Cell c;
    Init_Integer_Cell(&c, count);
    if (first == nullptr) {
        oxlElideQ("write-stdout spaced [{ :} ", &c, "{args}]", oxlEND);
        return;
    }
    if (KIND_BYTE(first) == OXL_NULLED) {
        oxlElideQ("write-stdout spaced [{ :}", &c, "{args, first: \\null\\}]", oxlEND);
        return;
    }
    Held arg(first);
    oxlElideQ(
        "write-stdout spaced [{ :}", &c, "{args, first:} mold/limit", arg.v, "50]",
        oxlEND);
}

void Print_Entry_Line(OXLFRM *f, int32_t level)
{
    Print_Trace_Line([&]() {
        Print_Indent(level);
        oxlElideQ(
            "write-stdout spaced [{-->}",
            oxlR(oxlText(Frame_Label_Or_Anonymous_UTF8(f))), "]", oxlEND);
        if (Trace_Flags & TRACE_FLAG_FUNCTION)
            Print_Frame_Args(f);
        oxlElideQ("write-stdout newline", oxlEND);
    });
}

void Print_Exit_Head(OXLFRM *f, int32_t level)
{
    Print_Indent(level);
    oxlElideQ(
        "write-stdout spaced [{<--}",
        oxlR(oxlText(Frame_Label_Or_Anonymous_UTF8(f))), "{==} space]", oxlEND);
}

}  // namespace


bool Traced_Eval_Hook_Throws(OXLFRM *f)
{
    int32_t level = Traced_Level(Depth_Of(f));
    if (level < 0)
        return Eval_Internal_Maybe_Stale_Throws(f);

    // Whatever this step evaluates on its own (arguments) is not traced;
    // the actions it calls are.  When the step ends, tracing goes on
    // unless it was switched off meanwhile.
    struct Rehook {
        ~Rehook() {
            PG_Eval_Maybe_Stale_Throws = Trace_Level != 0
                ? &Traced_Eval_Hook_Throws
                : &Eval_Internal_Maybe_Stale_Throws;
        }
    } rehook;
    PG_Eval_Maybe_Stale_Throws = &Eval_Internal_Maybe_Stale_Throws;

    // Only a fresh expression has a step line: a step that goes on with an
    // expression already under way (after an enfix look-ahead, with an
    // action pushed) was shown when it began.
    if (
        not (Trace_Flags & TRACE_FLAG_FUNCTION)
        and not Get_Eval_Flag(f, EVAL_FLAG_POST_SWITCH | EVAL_FLAG_ACTION_PUSHED)
    ){
        const RELVAL *at = nullptr;
        OXLSPEC *specifier = f->feed->specifier;
        if (Get_Eval_Flag(f, EVAL_FLAG_GIVEN_CELL)) {
            if (not Get_Eval_Flag(f, EVAL_FLAG_RUNNING_ENFIX)) {
                at = f->u.given;
                specifier = SPECIFIED;
            }
        }
        else if (not Is_End_Cell(f->feed->value))
            at = f->feed->value;
        if (at != nullptr and KIND_BYTE(at) != OXL_ACTION)
            Print_Step_Line(f, level, at, specifier);
    }

    Restore_Dispatch restore{PG_Dispatch};
    PG_Dispatch = &Traced_Dispatch_Hook;
    return Eval_Internal_Maybe_Stale_Throws(f);
}


const OXLVAL *Traced_Dispatch_Hook(OXLFRM *f)
{
    int32_t level = Traced_Level(Depth_Of(f) + 1);
    if (level < 0)
        return Dispatch_Internal(f);

    const OXLVAL *r;
    OXLACT *phase = FRM_PHASE(f);
    {
        Restore_Dispatch restore{&Traced_Dispatch_Hook};
        PG_Dispatch = &Dispatch_Internal;

        if (phase == f->original)
            Print_Entry_Line(f, level);

        Restore_Eval restore_eval{PG_Eval_Maybe_Stale_Throws};
        PG_Eval_Maybe_Stale_Throws = &Traced_Eval_Hook_Throws;
        r = Dispatch_Internal(f);
    }

    // A composition asks for a redo with an inner phase, whose dispatch
    // shows the result; TRACE OFF leaves no exit line of its own.
    if (
        Trace_Level == 0
        or r == &PG_R_Redo_Unchecked or r == &PG_R_Redo_Checked
        or r == &PG_R_Reference or r == &PG_R_Immediate
    ){
        return r;
    }

    if (r == nullptr) {
        Print_Trace_Line([&]() {
            Print_Exit_Head(f, level);
            oxlElideQ("print {\\null\\}", oxlEND);
        });
        return r;
    }
    if (r == &PG_R_Invisible) {
        Print_Trace_Line([&]() {
            Print_Exit_Head(f, level);
            oxlElideQ("print {\\invisible\\}", oxlEND);
        });
        return r;
    }
    if (r == &PG_R_Thrown) {
        // The throw is taken while its line is printed, then thrown again
        // with the same value and label.
        Held label(Thrown_Label_Of(f->out));
        Local_Cell caught;
        Catch_Thrown_Arg(&caught, f->out);
        Held value(&caught);
        Print_Trace_Line([&]() {
            Print_Exit_Head(f, level);
            bool null_value = KIND_BYTE(value.v) == OXL_NULLED;
            if (KIND_BYTE(label.v) == OXL_NULLED) {
                if (null_value)
                    oxlElideQ("print [{throw} {\\null\\}]", oxlEND);
                else
                    oxlElideQ("print [{throw} mold/limit", value.v, "50]", oxlEND);
            }
            else if (null_value)
                oxlElideQ(
                    "print [{throw} {\\null\\,}",
                    "{label} mold/limit", label.v, "20]", oxlEND);
            else
                oxlElideQ(
                    "print [{throw} mold/limit", value.v, "30 {,}",
                    "{label} mold/limit", label.v, "20]", oxlEND);
        });
        return Throw_With_Label(f->out, value.v, label.v);
    }

    // The output cell, or an API handle, which goes back unchanged for the
    // evaluator to move into the output and release.
    Held result(r);
    Print_Trace_Line([&]() {
        Print_Exit_Head(f, level);
        if (KIND_BYTE(result.v) == OXL_NULLED)
            oxlElideQ("print {\\null\\}", oxlEND);
        else {
            oxlElideQ("write-stdout mold/limit", result.v, "50", oxlEND);
            oxlElideQ("write-stdout newline", oxlEND);
        }
    });
    return r;
}


//=//// PARSE /////////////////////////////////////////////////////////////=//

void Trace_Value(const char *label, const RELVAL *value, OXLSPEC *specifier)
{
    if (Trace_Printing)
        return;
    Held v(value, specifier);
    Print_Trace_Line([&]() {
        oxlElideQ(
            "print [{Parse}", oxlR(oxlText(label)), "{:} mold", v.v, "]", oxlEND);
    });
}

void Trace_Parse_Input(const RELVAL *input)
{
    if (Trace_Printing)
        return;
    Held v(input);
    Print_Trace_Line([&]() {
        if (oxlDidQ("tail?", v.v, oxlEND))
            oxlElideQ("print {Parse Input: ** END **}", oxlEND);
        else
            oxlElideQ("print [{Parse input:} mold/limit", v.v, "60]", oxlEND);
    });
}


//=//// THE NATIVE ////////////////////////////////////////////////////////=//

//
//  trace: native [
//      "Switch tracing of evaluation on or off (or to a depth)"
//      mode [integer! logic!] "TRUE or a number of levels (below this one); FALSE or 0 stops"
//      /function "Trace action calls only, not expression steps"
//  ]
//
DECLARE_NATIVE(trace)
{
    INCLUDE_PARAMS_OF_TRACE;

    const OXLVAL *mode = ARG(mode);
    int32_t level;
    if (KIND_BYTE(mode) == OXL_LOGIC)
        level = VAL_LOGIC(mode) ? 100000 : 0;
    else
        level = Int32(mode);
    if (level < 0)
        fail(Error_Out_Of_Range_From_Cell(mode));

    Trace_Level = level;
    if (level == 0) {
        PG_Eval_Maybe_Stale_Throws = &Eval_Internal_Maybe_Stale_Throws;
        return nullptr;
    }

    PG_Eval_Maybe_Stale_Throws = &Traced_Eval_Hook_Throws;
    if (REF(function))
        Trace_Flags |= TRACE_FLAG_FUNCTION;
    else
        Trace_Flags &= ~TRACE_FLAG_FUNCTION;

    // The native runs in the frame of the expression that called it, so
    // the depth of that frame is the depth now.
    Trace_Depth = static_cast<int32_t>(Depth_Of(TG_Top_Frame));
    return nullptr;
}

// Natives that control the interpreter as a whole: HALT and QUIT end the
// running evaluation by throwing (a CATCH or the console takes over),
// EXIT-OXLAN ends the process at once, RECYCLE drives the collector,
// LIMIT-USAGE sets the evaluation and memory ceilings once, CHECK audits
// the memory pools and a value's structures, and the C-DEBUG-* natives
// stop the evaluator at a given tick for debugging the interpreter itself.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys-boot.hpp"
#include "sys-do.hpp"
#include "sys-ordered.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"


namespace {

inline bool Is_Null_Arg(const RELVAL *v) {
    return KIND_BYTE(v) == OXL_NULLED;
}

// The label of a throw started by a native: its own archetype, by which
// catchers recognise the throw.
inline const RELVAL *Own_Label(OXLFRM *frame_) {
    return ACT_ARCHETYPE(FRM_PHASE(frame_));
}

}  // namespace


//
//  halt: native [
//      "Stops evaluation and returns to the input prompt."
//  ]
//
DECLARE_NATIVE(halt)
{
    return Throw_With_Label(D_OUT, &PG_Nulled_Cell, Own_Label(frame_));
}


//
//  quit: native [
//      "Stop evaluating and return control to command shell or calling script"
//      value [<end> <opt> any-value!]
//          "See: https://en.wikipedia.org/wiki/Exit_status"
//  ]
//
DECLARE_NATIVE(quit)
{
    INCLUDE_PARAMS_OF_QUIT;

    const OXLVAL *value = ARG(value);
    if (Is_Null_Arg(value))
        value = &PG_Void_Value;  // no value (or none given) quits with 0
    return Throw_With_Label(D_OUT, value, Own_Label(frame_));
}


//
//  exit-oxlan: native [
//      "Stop the current Oxlan interpreter (cannot be caught by CATCH/QUIT)"
//      status [<opt> <end> integer!]
//          "See: https://en.wikipedia.org/wiki/Exit_status"
//  ]
//
DECLARE_NATIVE(exit_oxlan)
{
    INCLUDE_PARAMS_OF_EXIT_OXLAN;

    const OXLVAL *status = ARG(status);
    int code = Is_Null_Arg(status) ? 0 : Cell_Int32_May_Fail(status);

    // No throw and no shut-down: the C library still flushes its streams
    // and runs its exit handlers.
    exit(code);
}


//
//  recycle: native [
//      "Recycles unused memory."
//      return: [<opt> integer!] "Number of series nodes recycled (if applicable)"
//      /off "Disable auto-recycling"
//      /on "Enable auto-recycling"
//      /ballast [integer!] "Trigger for auto-recycle (memory used)"
//      /torture "Constant recycle (for internal debugging)"
//      /watch "Monitor recycling (debug only)"
//      /verbose "Dump information about series being recycled (debug only)"
//  ]
//
DECLARE_NATIVE(recycle)
{
    INCLUDE_PARAMS_OF_RECYCLE;

    const OXLVAL *off = ARG(off);
    const OXLVAL *on = ARG(on);
    const OXLVAL *ballast = ARG(ballast);
    const OXLVAL *torture = ARG(torture);
    const OXLVAL *watch = ARG(watch);
    const OXLVAL *verbose = ARG(verbose);

    if (not Is_Null_Arg(off)) {
        GC_Disabled = true;
        return nullptr;
    }

    if (not Is_Null_Arg(on)) {
        TG_Ballast = TG_Max_Ballast;
        GC_Disabled = false;
    }

    if (not Is_Null_Arg(ballast)) {
        int32_t n = Cell_Int32_May_Fail(ballast);
        TG_Max_Ballast = n;
        TG_Ballast = n;
    }

    if (not Is_Null_Arg(torture)) {
        GC_Disabled = false;
        TG_Ballast = 0;
    }
    else if (GC_Disabled)
        return nullptr;

    uint32_t count;
    if (not Is_Null_Arg(verbose)) {
        // A listing pass names every node a sweep would free, then a real
        // collection frees them: both must agree.
        OXLSER *sweeplist = Make_Series(100, sizeof(OXLNOD *), 0);
        uint32_t listed = Recycle_Core(false, sweeplist);
        OXL_ASSERT(listed == SER_USED(sweeplist));
        for (uint32_t n = 0; n < listed; ++n) {
            const OXLNOD *node;
            memcpy(&node, SER_SEEK_RAW(sizeof(OXLNOD *), sweeplist, n), sizeof node);
            Probe_Core_Debug(node, "node", __FILE__, __LINE__);
        }
        Free_Unmanaged_Series(sweeplist);
        count = Recycle();
        if (count != listed)
            panic("RECYCLE/VERBOSE freed a different count than it listed");
    }
    else
        count = Recycle();

    if (not Is_Null_Arg(watch)) {
        // Flipped after this call's own collection, which is reported only
        // if watching was already on.
        if (Oxl_Opts == nullptr)
            fail("RECYCLE/WATCH needs the run-time options, made at start-up");
        Oxl_Opts->watch_recycle = not Oxl_Opts->watch_recycle;
        Oxl_Opts->watch_expand = not Oxl_Opts->watch_expand;
    }

    return Init_Integer_Cell(D_OUT, count);
}


//
//  limit-usage: native [
//      "Set a usage limit only once (used for SECURE)."
//      field [word!] "eval (count) or memory (bytes)"
//      limit [any-number!]
//  ]
//
DECLARE_NATIVE(limit_usage)
{
    INCLUDE_PARAMS_OF_LIMIT_USAGE;

    const OXLVAL *field = ARG(field);
    const OXLVAL *limit = ARG(limit);

    int64_t *target;
    switch (VAL_WORD_SYM(field)) {
      case SYM_EVAL:
        target = &Eval_Limit;
        break;
      case SYM_MEMORY:
        target = &PG_Mem_Limit;
        break;
      default:
        fail(PARAM(field));  // invalid-arg for `field`
    }

    // A limit is set once; later requests leave it as it is.
    if (*target == 0)
        *target = Int64(limit);
    return nullptr;
}


//
//  check: native [
//      "Run an integrity check on a value in debug builds of the interpreter"
//      return: [logic!]
//      value [<opt> any-value!]
//          "System will terminate abnormally if this value is corrupt."
//  ]
//
DECLARE_NATIVE(check)
{
    INCLUDE_PARAMS_OF_CHECK;

    const OXLVAL *value = ARG(value);

    // A corrupt structure makes these checks report and panic; only an
    // action or context whose storage was freed is an ordinary error.
    Check_Memory_Debug();

    uint8_t k = KIND_BYTE(value);
    if (ANY_SERIES_KIND(k))
        Assert_Series_Core(VAL_SERIES(value));
    else if (k == OXL_ACTION) {
        Assert_Series_Core(VAL_ACT_PARAMLIST(value));  // fails when freed
        Assert_Series_Core(VAL_ACT_DETAILS(value));
    }
    else if (ANY_CONTEXT_KIND(k)) {
        OXLCTX *c = VAL_CONTEXT(value);  // fails when inaccessible
        Assert_Context_Core(c);
    }

    return Init_Logic_Cell(D_OUT, true);
}


//
//  c-debug-tick: native [
//      "Get the evaluator tick count (currently only available in debug builds)"
//      return: [<opt> integer!]
//  ]
//
DECLARE_NATIVE(c_debug_tick)
{
    return Init_Integer_Cell(D_OUT, static_cast<int64_t>(TG_Eval_Tick));
}


//
//  c-debug-break-at: native [
//      "Break at known evaluation point (only use when running under C debugger"
//      return: [<opt>]
//      tick [<blank> integer!]
//          "Get from PANIC, OXLFRM.tick, OXLSER.tick, OXLVAL.extra.tick"
//      /relative "TICK parameter represents a count relative to the current tick"
//      /compensate "Round tick up"
//  ]
//
DECLARE_NATIVE(c_debug_break_at)
{
    INCLUDE_PARAMS_OF_C_DEBUG_BREAK_AT;

    const OXLVAL *tick = ARG(tick);
    const OXLVAL *relative = ARG(relative);
    const OXLVAL *compensate = ARG(compensate);

    if (KIND_BYTE(tick) == OXL_BLANK or Is_Null_Arg(tick))
        return nullptr;

    uint64_t n = static_cast<uint64_t>(Cell_Int64(tick));

    if (not Is_Null_Arg(compensate)) {
        // The tick counter itself moves on, past the given tick by twice
        // the smallest power of two not below the current tick.
        uint64_t p = 1;
        while (p < TG_Eval_Tick)
            p <<= 1;
        uint64_t moved = n + 2 * p - 1;
        TG_Eval_Tick = moved > TICK_MAX ? TICK_MAX : moved;
        return nullptr;
    }

    if (not Is_Null_Arg(relative))
        TG_Break_Tick = frame_->tick + n + 1;
    else
        TG_Break_Tick = n;
    return nullptr;
}


//
//  c-debug-break: native [
//      "Break at next evaluation point (only use when running under C debugger)"
//      return: [] "Invisibly returns what the expression to the right would have"
//  ]
//
DECLARE_NATIVE(c_debug_break)
{
    TG_Break_Tick = frame_->tick + 1;
    return &PG_R_Invisible;
}

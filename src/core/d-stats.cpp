// Statistics and profiling natives.
//
// STATS reports the memory counters (PG_Oxl_Stats), the number of evaluator
// steps, a summary of series memory and the pool dumps.  METRICS switches
// call counting on and off: while it is on, every dispatch goes through
// Measured_Dispatch_Hook, which counts each completed call of an action in
// the stats map under the action's archetype, as a block [label count].
// Only call counts are kept; no timings are measured.
//
// CALLGRIND switches the instrumentation of valgrind's callgrind tool on
// and off (run the program with `valgrind --tool=callgrind
// --instr-atstart=no` to measure only the code between CALLGRIND ON and
// CALLGRIND OFF).  Built where <valgrind/callgrind.h> is found; elsewhere,
// and outside valgrind, it fails saying what is missing.

#include <cstdint>

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-boot.hpp"
#include "sys-do.hpp"
#include "sys-dump.hpp"
#include "sys-eval.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-map.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"

#if __has_include(<valgrind/callgrind.h>)
    #include <valgrind/callgrind.h>
    #define OXL_HAS_CALLGRIND 1
#else
    #define OXL_HAS_CALLGRIND 0
#endif


namespace {

// The evaluator steps taken so far: those counted at past signal checks,
// and those since the last one.
int64_t Eval_Steps(void)
{
    return Eval_Cycles + Eval_Dose - Eval_Count.load();
}

// Counts the completed call of f's action in the stats map.
void Count_Call(OXLFRM *f)
{
    OXLMAP *map = VAL_MAP(Root_Stats_Map);  // fails when its data was freed
    OXLARR *pairlist = MAP_PAIRLIST(map);
    const RELVAL *key = ACT_ARCHETYPE(f->original);

    uint32_t n = Find_Map_Entry(map, key, SPECIFIED, nullptr, SPECIFIED, true);
    if (n != 0 and KIND_BYTE(ARR_AT(pairlist, 2 * n - 1)) != OXL_NULLED) {
        RELVAL *value = ARR_AT(pairlist, 2 * n - 1);
        if (KIND_BYTE(value) == OXL_BLOCK) {
            OXLARR *a = Cell_Array(value);
            if (ARR_LEN(a) == 2) {
                RELVAL *label = ARR_AT(a, 0);
                RELVAL *count = ARR_AT(a, 1);
                uint8_t lk = KIND_BYTE(label);
                if ((lk == OXL_WORD or lk == OXL_BLANK) and KIND_BYTE(count) == OXL_INTEGER) {
                    if (lk == OXL_BLANK and f->opt_label)
                        Init_Any_Word_Cell(label, OXL_WORD, f->opt_label);
                    int64_t &c = Cell_Int64_Ref(count);
                    if (c < INT64_MAX)
                        ++c;
                    return;
                }
            }
        }
        if (KIND_BYTE(value) != OXL_ERROR) {
            Local_Cell bad;
            Derelativize_Cell(&bad, value, SPECIFIED);
            OXLCTX *error = Error_Bad_Value_From_Cell(&bad);
            Local_Cell error_cell;
            Init_Any_Context(&error_cell, OXL_ERROR, error);
            Find_Map_Entry(map, key, SPECIFIED, &error_cell, SPECIFIED, true);
        }
        return;
    }

    OXLARR *a = New_Array_Core(2, 0);
    Init_Frame_Label_Or_Blank(ARR_AT(a, 0), f);
    Init_Integer_Cell(ARR_AT(a, 1), 1);
    Set_Array_Len_And_Terminate(a, 2);
    Local_Cell block;
    Init_Any_Series_At_Core(&block, OXL_BLOCK, a, 0, nullptr);
    Find_Map_Entry(map, key, SPECIFIED, &block, SPECIFIED, true);
}

}  // namespace


const OXLVAL *Measured_Dispatch_Hook(OXLFRM *f)
{
    OXL_ASSERT(KIND_BYTE(Root_Stats_Map) == OXL_MAP);
    const OXLVAL *r = Dispatch_Internal(f);

    // A composition asks for a redo with an inner phase: the call is
    // counted once, when the phase that completes it returns.
    if (r == &PG_R_Redo_Checked or r == &PG_R_Redo_Unchecked)
        return r;
    if (r == &PG_R_Reference or r == &PG_R_Immediate)
        panic("Special result reached the measured dispatch hook");
    OXL_ASSERT(
        r == nullptr or r == &PG_R_Thrown or r == &PG_R_Invisible
        or KIND_BYTE_UNCHECKED(r) < OXL_MAX);

    Count_Call(f);
    return r;
}


//
//  stats: native [
//      "Provides status and statistics information about the interpreter."
//      return: [<opt> time! integer! object!]
//      /show "Print formatted results to console"
//      /profile "Returns profiler object"
//      /evals "Number of values evaluated by interpreter"
//      /pool "Dump all series in pool"
//          [integer!]
//  ]
//
DECLARE_NATIVE(stats)
{
    INCLUDE_PARAMS_OF_STATS;

    if (REF(evals))
        return Init_Integer_Cell(D_OUT, Eval_Steps());

    if (REF(profile)) {
        const OXLSTATS *st = PG_Oxl_Stats;
        return oxlValue(
            "make object! [",
                "evals:", oxlR(oxlInteger(Eval_Steps())),
                "eval-actions: 0",
                "series-made:", oxlR(oxlInteger(st->series_made)),
                "series-freed:", oxlR(oxlInteger(st->series_freed)),
                "series-expanded:", oxlR(oxlInteger(st->series_expanded)),
                "series-bytes:", oxlR(oxlInteger(st->series_bytes)),
                "series-recycled:", oxlR(oxlInteger(st->series_recycled)),
                "made-blocks:", oxlR(oxlInteger(st->made_blocks)),
                "made-objects:", oxlR(oxlInteger(st->made_objects)),
                "recycles:", oxlR(oxlInteger(st->recycles)),
            "]", oxlEND);
    }

    if (REF(pool)) {
        const OXLVAL *n = ARG(pool);
        int64_t i = Cell_Int64(n);
        if (i < INT32_MIN or i > INT32_MAX)
            fail(Error_Out_Of_Range_From_Cell(n));
        Dump_Series_In_Pool(static_cast<int32_t>(i));
        return nullptr;
    }

    if (REF(show))
        Dump_Pools();
    return Init_Integer_Cell(D_OUT, static_cast<int64_t>(Inspect_Series(REF(show))));
}


//
//  metrics: native [
//      "Track function calls and inclusive timings for those calls."
//      return: [map!]
//      mode [logic!] "Whether metrics should be on or off."
//  ]
//
DECLARE_NATIVE(metrics)
{
    INCLUDE_PARAMS_OF_METRICS;

    // There is no security policy to consult: any script may count calls.
    PG_Dispatch = VAL_LOGIC(ARG(mode)) ? &Measured_Dispatch_Hook : &Dispatch_Internal;
    return Copy_Cell_Value(D_OUT, Root_Stats_Map);
}


//
//  callgrind: native [
//      "Provide access to services in <valgrind/callgrind.h>"
//      return: [void!]
//      'instruction [word!] "Currently just either ON or OFF"
//  ]
//
DECLARE_NATIVE(callgrind)
{
    INCLUDE_PARAMS_OF_CALLGRIND;

  #if OXL_HAS_CALLGRIND
    uint16_t sym = VAL_WORD_SYM(ARG(instruction));
    if (sym != SYM_ON and sym != SYM_OFF)
        fail(Error_Bad_Value_From_Cell(ARG(instruction)));

    // Outside valgrind the requests would do nothing at all.
    if (not RUNNING_ON_VALGRIND)
        fail("CALLGRIND needs the program to run under valgrind --tool=callgrind");

    if (sym == SYM_ON)
        CALLGRIND_START_INSTRUMENTATION;
    else
        CALLGRIND_STOP_INSTRUMENTATION;
    return Init_Void(D_OUT);
  #else
    (void)ARG(instruction);
    fail("This executable wasn't compiled with INCLUDE_CALLGRIND_NATIVE");
  #endif
}

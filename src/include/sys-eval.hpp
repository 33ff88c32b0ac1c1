// The evaluator step and the hooks it is reached through.
//
// Everything that evaluates goes through PG_Eval_Maybe_Stale_Throws (one
// step of a frame), and every dispatch through PG_Dispatch; tracing and
// measuring replace the hooks with wrappers that call the built-in ones.
//
// Staleness: a step that consumes only invisible material (an empty
// GROUP!, a comment) leaves the previous content of the output cell in
// place, marked CELL_FLAG_OUT_MARKED_STALE; callers that want a plain
// result clear that mark, callers that chain steps leave it.

#pragma once

#include <atomic>
#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-node.hpp"
#include "datatypes/sys-frame.hpp"

struct OXLACT;

using OXL_EVAL_HOOK = bool (*)(OXLFRM *f);
using OXL_DISPATCH_HOOK = const OXLVAL *(*)(OXLFRM *f);

extern OXL_EVAL_HOOK PG_Eval_Maybe_Stale_Throws;
extern OXL_DISPATCH_HOOK PG_Dispatch;

// One evaluator step of the frame; true when a throw is in progress.
bool Eval_Internal_Maybe_Stale_Throws(OXLFRM *f);

// Calls the dispatcher of the frame's phase.
const OXLVAL *Dispatch_Internal(OXLFRM *f);

// Records the library's arithmetic and comparison operators, which the
// evaluator computes without a call when they meet two numbers; start-up
// runs it once the boot scripts have defined them.
void Startup_Operator_Fast_Paths(void);
void Shutdown_Operator_Fast_Paths(void);
// The library actions the operator and call fast paths know by address,
// which the collector keeps alive.
const RELVAL *Fast_Path_Action_Cells(uint32_t *count);

// The count of evaluator steps since start-up, saturating at 2^63 - 1
// (TG_Eval_Tick is declared with the panic machinery, which reports it).
constexpr uint64_t TICK_MAX = 0x7FFFFFFFFFFFFFFF;

// 0, or the tick at which the evaluator stops for a debugger.
extern uint64_t TG_Break_Tick;

// Stops in the attached debugger; without one, evaluation goes on (the
// caller has printed where it stands).
void Break_Into_Debugger_If_Attached(void);


//=//// SIGNALS (c-signal.cpp) ////////////////////////////////////////////=//

// SIG_RECYCLE, SIG_HALT, Eval_Signals and Eval_Count are with the memory
// layer (sys-node.hpp), which raises the recycle signal, with SIG_INTERRUPT.

extern uint32_t Eval_Sigmask;
extern int32_t Eval_Dose;
extern int64_t Eval_Cycles;
extern int64_t Eval_Limit;

// The label a halt throws (the HALT native's value); null until the
// natives are made.
extern OXLVAL *PG_Halt_Label;

// Services the pending signals; true when it started a throw (a halt).
bool Do_Signals_Throws(OXLVAL *out);

// One step of the signal countdown (a relaxed decrement: a halt request
// racing with it is not lost, its bit stays set); services the signals
// when it runs out.  True when that started a throw (a halt), in out.
inline bool Countdown_Signals_Throws(OXLVAL *out) {
    int32_t count = Eval_Count.load(std::memory_order_relaxed) - 1;
    Eval_Count.store(count, std::memory_order_relaxed);
    return count <= 0 and Do_Signals_Throws(out);
}


//=//// ACTIONS THE EVALUATOR RECOGNISES //////////////////////////////////=//
//
// The natives UNWIND and REDO (whose labels a frame catches) and RETURN
// (the definitional return put in RETURN slots).  Start-up sets them once
// the natives are made; null before.

extern OXLACT *PG_Unwind_Action;
extern OXLACT *PG_Redo_Action;
extern OXLACT *PG_Return_Action;


//=//// ARGUMENT CHECKING (c-eval.cpp) ////////////////////////////////////=//

// The typeset test that understands quoted words and paths and
// refinement paths.
bool Typecheck_Including_Quoteds(const RELVAL *param, const RELVAL *v);

// A typeset that accepts no datatype (none of the kind bits 1-51).
inline bool Typeset_Takes_No_Arg(const RELVAL *param) {
    return (VAL_TYPESET_BITS(param) & 0xFFFFFFFFFFFFE) == 0;
}

void Check_Arg(OXLFRM *f);
void Check_Variadic_Arg(OXLFRM *f, bool from_left);
void Check_Refinement_Arg(const RELVAL *param, RELVAL *arg);

// The unbound WORD! in the cell becomes /word (a PATH! of BLANK! and the
// word).  The path's array is frozen and shared by every /word made; the
// shared arrays are given up by Shutdown_Paramlist_Builder (c-function.cpp).
void Refinify_Cell(RELVAL *v);

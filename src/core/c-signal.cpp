// Signals: requests that arrive outside the normal flow of evaluation (the
// collector wanting to run, a halt asked for by the user, an interrupt) set
// a bit in Eval_Signals and force the countdown Eval_Count to 1; the
// evaluator services them at the start of its next step.
//
// The halt request comes from the console's control thread, so both words
// are lock-free atomics and bits are set with fetch_or, never lost.

#include <atomic>
#include <cstdio>
#include <cstdint>

#include "oxl-device.hpp"
#include "sys-node.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);

std::atomic<uint32_t> Eval_Signals{0};
std::atomic<int32_t> Eval_Count{10000};


//=//// THE EVALUATION DOSE ///////////////////////////////////////////////=//


uint32_t Eval_Sigmask = 0xFFFFFFFF;
int32_t Eval_Dose = 10000;
int64_t Eval_Cycles = 0;
int64_t Eval_Limit = 0;

// The HALT native's value, the label of a halt's throw; set by start-up
// once the natives are made.
OXLVAL *PG_Halt_Label = nullptr;

bool Do_Signals_Throws(OXLVAL *out)
{
    // The steps of the dose just used (a halt request may have cut it
    // short by setting the count to 1).
    Eval_Cycles += static_cast<uint32_t>(
        Eval_Dose - Eval_Count.load(std::memory_order_relaxed));

    Eval_Count.store(Eval_Dose, std::memory_order_relaxed);

    // A usage limit set by LIMIT-USAGE is enforced: past it, evaluation
    // fails with a security error naming `eval` (a limit accepted and then
    // ignored would report success for a failure).
    if (Eval_Limit != 0 and Eval_Cycles > Eval_Limit) {
        OXLVAL word;
        Prepare_Stack_Cell(&word);
        Init_Any_Word_Cell(&word, OXL_WORD, Canon_Of_Symbol(SYM_EVAL));
        fail(Error_Security(&word));
    }

    uint32_t saved_mask = Eval_Sigmask;
    Eval_Sigmask = 0;
    uint32_t serviceable = saved_mask & Eval_Signals.load();

    if (serviceable & SIG_RECYCLE) {
        Eval_Signals.fetch_and(~SIG_RECYCLE);
        Recycle();
    }

    if (serviceable & SIG_HALT) {
        if (Saved_State == nullptr)
            panic("Ctrl-C or other HALT signal with no trap to process it");
        Eval_Sigmask = saved_mask;
        // The halt pipe is emptied (a stale byte would wake the next poll()
        // at once), before the bit is cleared: a halt asked for in between
        // may leave a byte behind (one spurious wake-up), but never a
        // pending halt whose byte is gone.
        OS_Drain_Halt_Wakeup();
        Eval_Signals.fetch_and(~SIG_HALT);
        if (PG_Halt_Label == nullptr)
            panic("HALT signal serviced before the HALT native was made");
        Throw_With_Label(out, &PG_Nulled_Cell, PG_Halt_Label);
        return true;
    }

    Eval_Sigmask = saved_mask;

    if (serviceable & SIG_INTERRUPT) {
        Eval_Signals.fetch_and(~SIG_INTERRUPT);
        fail("BREAKPOINT from SIG_INTERRUPT not currently implemented");
    }

    return false;
}

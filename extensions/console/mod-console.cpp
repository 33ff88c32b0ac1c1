// The Console extension: CONSOLE, the driver of the read-eval-print loop.
//
// The driver is a small loop: it asks the module script's EXT-CONSOLE-IMPL
// what to run next, runs it in a sandbox (a failure, a throw nobody caught,
// QUIT or HALT come back as an ERROR! instead of unwinding the console) and
// hands the outcome back, until the script answers with an exit status.
// Console code (a BLOCK!) and user code (a GROUP!) are told apart so that
// evaluator hooks and tracing installed by user code stay out of the
// console's own code.
//
// Signals: while code runs in the sandbox ("halting enabled") SIGINT asks
// for a halt (oxlHalt: atomic stores and a write to a pipe, safe in a
// handler); between sandboxes it is ignored.  SIGHUP and SIGTERM while user
// code runs end the process at once with status 100, after putting the
// terminal back the way it was found if the line editor changed it.

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "sys-api.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-ext-collate.hpp"
#include "sys-native.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-value.hpp"
#include "tmp-ext-console-params.hpp"

// The line editor, when it is built in, provides this: it puts the
// terminal back in the mode it found it in.  Async-signal-safe.
extern "C" void Restore_Terminal_Mode(void) __attribute__((weak));


//=//// SIGNALS ///////////////////////////////////////////////////////////=//

namespace {

std::atomic<bool> halting_enabled{true};
std::atomic<bool> user_code_running{false};
bool handlers_installed = false;

void Console_Break_Handler(int)
{
    if (halting_enabled.load())
        oxlHalt();
}

void Console_Close_Handler(int sig)
{
    if (user_code_running.load()) {
        if (Restore_Terminal_Mode)
            Restore_Terminal_Mode();
        _exit(100);
    }
    // Outside user code the signal has its usual effect, once the terminal
    // has its mode back: this handler stands in for the line editor's own,
    // which leaves a handler it finds in place.
    if (Restore_Terminal_Mode)
        Restore_Terminal_Mode();
    signal(sig, SIG_DFL);
    raise(sig);
}

void Install_Handlers(void)
{
    if (handlers_installed)
        return;
    handlers_installed = true;

    // No SA_RESTART: a read blocked on the terminal returns, so that a halt
    // is seen at once.
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sa.sa_handler = &Console_Break_Handler;
    sigaction(SIGINT, &sa, nullptr);

    sa.sa_handler = &Console_Close_Handler;
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void Enable_Halting(void)
{
    OXL_ASSERT(not halting_enabled.load());
    halting_enabled.store(true);
}

void Disable_Halting(void)
{
    OXL_ASSERT(halting_enabled.load());
    halting_enabled.store(false);
}


//=//// SANDBOX ///////////////////////////////////////////////////////////=//

// Runs the group with halting possible.  The result comes back with one
// quote level added (so a null or an ERROR! value is told from a failure);
// a failure, and a throw nobody caught (QUIT, HALT), come back as the
// ERROR! itself.
OXLVAL *Run_Sandboxed_Code(const OXLVAL *group)
{
    OXLVAL *out = Alloc_Api_Handle();
    Init_Void(out);

    // The console runs inside an API call, which keeps halts out of its
    // evaluations: the sandbox lets them in again.
    auto saved_sigmask = Eval_Sigmask;
    Eval_Sigmask |= SIG_HALT;
    if (Eval_Signals.load() & SIG_HALT)
        Eval_Count.store(1);

    OXLCTX *error = Trap_Callable([&]() {
        Local_Cell result;
        Init_Void(&result);
        if (Eval_Any_Array_At_Throws(&result, group, SPECIFIED))
            fail(Error_No_Catch_For_Throw(&result));
        Copy_Cell_Value(out, &result);
        Add_Quote_Levels(out, 1);
    });
    Eval_Sigmask = saved_sigmask;

    if (error != nullptr) {
        QZ_oxlRelease(out);
        return Init_Any_Context(Alloc_Api_Handle(), OXL_ERROR, error);
    }
    return out;
}

}  // namespace


//=//// NATIVE ////////////////////////////////////////////////////////////=//

//
//  export console: native [
//      "Runs customizable Read-Eval-Print Loop"
//      return: [integer! sym-group! handle!]
//          "Exit code, RESUME instruction, or handle to evaluator hook"
//      /provoke [block! group!]
//          "Block must return a console state, group is cancellable"
//      /resumable "Allow RESUME instruction (will return a SYM-GROUP!)"
//      /skin [file! object!]
//          "File containing console skin, or MAKE CONSOLE! derived object"
//  ]
//
DECLARE_EXT_NATIVE(console, console)
{
    INCLUDE_PARAMS_OF_CONSOLE;

    Install_Handlers();

    OXLVAL *saved_console = oxlValue("system/console", oxlEND);
    if (REF(skin))
        oxlElide("system/console: _", oxlEND);

    bool was_halting_enabled = halting_enabled.load();
    if (was_halting_enabled)
        Disable_Halting();

    OXL_EVAL_HOOK saved_eval = PG_Eval_Maybe_Stale_Throws;
    OXL_DISPATCH_HOOK saved_dispatch = PG_Dispatch;

    OXLVAL *skin = REF(skin)
        ? Copy_Cell_Value(Alloc_Api_Handle(), ARG(skin)) : nullptr;
    OXLVAL *resumable = oxlLogic(REF(resumable));

    OXLVAL *code;
    OXLVAL *response;
    bool recovering = false;

    if (REF(provoke)) {
        code = oxlValue("copy", oxlQ(ARG(provoke), oxlEND), oxlEND);
        response = nullptr;
        goto provoked;
    }

    code = oxlBlank();
    response = oxlBlank();

    while (true) {
        {
            OXLVAL *result = oxlValue(
                "entrap [",
                    "ext-console-impl",
                    oxlQ(code, oxlEND), oxlQ(response, oxlEND), oxlQ(resumable, oxlEND), oxlQ(skin, oxlEND),
                "]", oxlEND);
            oxlRelease(code);
            if (response != nullptr)
                oxlRelease(response);

            if (oxlDid("error?", result, oxlEND)) {
                // The console's own function failed: once it is asked again
                // to recover; twice in a row is beyond saving.
                if (recovering)
                    oxlJumps("panic", oxlR(result), oxlEND);
                code = oxlValue("[#host-console-error]", oxlEND);
                response = result;
                recovering = true;
                continue;
            }
            code = oxlValue("first", oxlR(result), oxlEND);
            response = nullptr;
        }

      provoked:
        if (oxlDid("integer?", oxlQ(code, oxlEND), oxlEND))
            break;
        if (oxlDid(
                "any [sym-group?", oxlQ(code, oxlEND),
                "handle?", oxlQ(code, oxlEND), "]", oxlEND)) {
            if (not REF(resumable))
                fail("CONSOLE got a RESUME instruction without /RESUMABLE");
            break;
        }

        bool is_console_code = oxlDid("block?", oxlQ(code, oxlEND), oxlEND);
        OXLVAL *group = oxlValue("as group!", oxlQ(code, oxlEND), oxlEND);
        if (not is_console_code) {
            PG_Eval_Maybe_Stale_Throws = saved_eval;
            PG_Dispatch = saved_dispatch;
            recovering = false;
            user_code_running.store(true);
        }

        Enable_Halting();
        response = Run_Sandboxed_Code(group);
        Disable_Halting();
        user_code_running.store(false);
        oxlRelease(group);

        if (not is_console_code) {
            saved_eval = PG_Eval_Maybe_Stale_Throws;
            saved_dispatch = PG_Dispatch;
            PG_Eval_Maybe_Stale_Throws = &Eval_Internal_Maybe_Stale_Throws;
            PG_Dispatch = &Dispatch_Internal;
        }
    }

    oxlRelease(resumable);
    if (skin != nullptr)
        oxlRelease(skin);

    if (was_halting_enabled)
        Enable_Halting();
    oxlElide("system/console:", oxlQ(saved_console, oxlEND), oxlEND);
    oxlRelease(saved_console);

    return code;
}

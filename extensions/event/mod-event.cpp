// The Event extension: the EVENT! hooks, the system port's actor, WAIT
// and WAKE-UP.
//
// WAIT polls: each pass of its loop runs the system port's awake function
// (which hands queued events to their ports), evaluates system/ports/pump,
// polls the devices' pending requests and then sleeps in the OS Events
// device for a step that starts at 1 ms and doubles up to 64 ms while
// nothing happens.  Time is measured on CLOCK_MONOTONIC.  A halt wakes the
// sleep through the halt wake-up descriptor and ends WAIT with a HALT
// throw; a HALT run by an awake function or the pump ends it the same
// way.  A pass allocates nothing when there is nothing to do.

#include <time.h>

#include <cstdint>

#include "sys-ext-collate.hpp"
#include "sys-event.hpp"

#include "sys-api.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-io.hpp"
#include "sys-native.hpp"
#include "sys-reduce.hpp"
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
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"
#include "tmp-sysobj.hpp"
#include "tmp-ext-event-params.hpp"


//=//// THE WAIT LOOP /////////////////////////////////////////////////////=//

// Milliseconds on the monotonic clock (which never jumps with the date).
static uint64_t Monotonic_Milliseconds(void)
{
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        panic("Missing monotonic clock");
    return static_cast<uint64_t>(now.tv_sec) * 1000
        + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// The longest sleep between two polls while nothing happens.
constexpr uint32_t MAX_WAIT_STEP_MS = 64;

bool Wait_Ports_Throws(
    OXLVAL *out, OXLARR *ports, uint32_t timeout, bool only
){
    uint64_t start = Monotonic_Milliseconds();
    uint32_t step = 1;  // the sleep step

    // The sleep's request, made when the first sleep is due and used for
    // every later one (a failure frees it with the other manual series).
    OXLSER *sleeper = nullptr;

    while (true) {
        uint32_t signals = Eval_Signals.load() & Eval_Sigmask;
        if (signals & SIG_HALT) {
            Eval_Signals.fetch_and(~SIG_HALT);
            OS_Drain_Halt_Wakeup();
            if (sleeper)
                Free_Unmanaged_Series(sleeper);
            Throw_With_Label(out, &PG_Nulled_Cell, PG_Halt_Label);
            return true;
        }
        if (signals & SIG_INTERRUPT) {
            Eval_Signals.fetch_and(~SIG_INTERRUPT);
            fail("BREAKPOINT from SIG_INTERRUPT not currently implemented");
        }

        int woke;
        if (Awake_System_Throws(out, &woke, ports, only)) {  // a halt
            if (sleeper)
                Free_Unmanaged_Series(sleeper);
            return true;
        }
        if (woke > 0) {
            if (sleeper)
                Free_Unmanaged_Series(sleeper);
            Init_Logic_Cell(out, true);
            return false;
        }
        if (woke == 0)
            step = 1;  // the awake function ran: look again soon
        else if (step < MAX_WAIT_STEP_MS)
            step *= 2;

        const OXLVAL *pump = Get_System(SYS_PORTS, PORTS_PUMP);
        if (KIND_BYTE(pump) != OXL_BLOCK)
            fail("system/ports/pump must be a block");
        if (VAL_LEN_AT(pump) != 0) {
            if (Eval_Any_Array_At_Throws(out, pump, SPECIFIED)) {
                if (Is_Halt_Throw(out)) {  // a halt is never caught here
                    if (sleeper)
                        Free_Unmanaged_Series(sleeper);
                    return true;
                }
                fail(Error_No_Catch_For_Throw(out));
            }
        }

        if (timeout != WAIT_NO_TIMEOUT) {
            uint64_t elapsed = Monotonic_Milliseconds() - start;
            if (elapsed >= timeout)
                break;
            uint64_t left = timeout - elapsed;
            if (left < step)
                step = static_cast<uint32_t>(left);
        }

        uint64_t polled = Monotonic_Milliseconds();
        if (OS_Poll_Devices() == 0) {
            uint64_t spent = Monotonic_Milliseconds() - polled;
            if (spent < step) {
                if (sleeper == nullptr)
                    sleeper = OS_Make_Devreq(&Dev_Event);
                Req(sleeper)->command = XDC_QUERY;
                Req(sleeper)->length = step - spent;
                Dev_Event.commands[XDC_QUERY](sleeper);
            }
        }
    }

    if (sleeper)
        Free_Unmanaged_Series(sleeper);
    Init_Logic_Cell(out, false);
    return false;
}


//=//// NATIVES ///////////////////////////////////////////////////////////=//

//
//  register-event-hooks: native [
//      "Make the EVENT! datatype work with GENERIC actions, comparison ops, etc"
//      return: [void!]
//  ]
//
DECLARE_EXT_NATIVE(event, register_event_hooks)
{
    INCLUDE_PARAMS_OF_REGISTER_EVENT_HOOKS;

    OS_Register_Device(&Dev_Event);

    Kind_Hook_Row *row = &Kind_Hook_Table[OXL_EVENT];
    row->generic = &T_Handle;  // answers no verb: each fails cannot-use
    row->compare = &CT_Event;
    row->path = &PD_Event;
    row->make = &MAKE_Event;
    row->to = &TO_Event;
    row->mold = &MF_Event;
    row->reserved = nullptr;

    return Init_Void(D_OUT);
}

//
//  unregister-event-hooks: native [
//      "Remove behaviors for EVENT! added by REGISTER-EVENT-HOOKS"
//      return: [void!]
//  ]
//
DECLARE_EXT_NATIVE(event, unregister_event_hooks)
{
    INCLUDE_PARAMS_OF_UNREGISTER_EVENT_HOOKS;

    Kind_Hook_Table[OXL_EVENT] = Unhooked_Row;  // the device stays
    return Init_Void(D_OUT);
}

//
//  get-event-actor-handle: native [
//      "Retrieve handle to the native actor for events (system, event, callback)"
//      return: [handle!]
//  ]
//
DECLARE_EXT_NATIVE(event, get_event_actor_handle)
{
    INCLUDE_PARAMS_OF_GET_EVENT_ACTOR_HANDLE;

    return Make_Port_Actor_Handle(D_OUT, &Event_Actor);
}

//
//  export map-event: native [
//      "Returns event with inner-most graphical object and coordinate."
//      return: [event!]
//      event [event!]
//  ]
//
DECLARE_EXT_NATIVE(event, map_event)
{
    INCLUDE_PARAMS_OF_MAP_EVENT;

    OXLVAL *e = ARG(event);
    if (VAL_EVENT_MODEL(e) != EVM_GUI)
        fail("Can't use MAP-EVENT on non-GUI event");

    if (VAL_EVENT_NODE(e) == nullptr or not (VAL_EVENT_FLAGS(e) & EVF_HAS_XY))
        return Copy_Cell_Value(D_OUT, e);

    Fail_Not_Built("MAP-EVENT of an event with a gob (map-gob-offset of GOB!)");
}

//
//  export wait: native [
//      "Waits for a duration, port, or both."
//      return: [<opt> port! block!]
//      value [<opt> blank! any-number! time! port! block!]
//      /all "Returns all in a block"
//      /only "only check for ports given in the block to this function"
//  ]
//
DECLARE_EXT_NATIVE(event, wait)
{
    INCLUDE_PARAMS_OF_WAIT;

    const OXLVAL *value = ARG(value);
    OXLARR *ports = nullptr;
    const RELVAL *timeout_value = value;
    OXLSPEC *specifier = SPECIFIED;

    if (KIND_BYTE(value) == OXL_BLOCK) {
        uint32_t dsp = DSP;
        if (Reduce_To_Stack_Throws(D_OUT, value, Array_Cell_Specifier(value)))
            return &PG_R_Thrown;
        ports = Pop_Stack_Values(dsp);
        // The array is kept alive in the spare cell for the whole WAIT.
        Init_Any_Series_At_Core(D_SPARE, OXL_BLOCK, ports, 0, nullptr);

        uint32_t pending = 0;
        timeout_value = nullptr;
        for (const RELVAL *item = ARR_HEAD(ports); not Is_End_Cell(item); ++item) {
            uint8_t k = KIND_BYTE(item);
            if (k == OXL_INTEGER or k == OXL_DECIMAL or k == OXL_TIME) {
                timeout_value = item;
                break;
            }
            if (Pending_Port(item))
                ++pending;
        }
        if (timeout_value == nullptr and pending == 0)
            return nullptr;  // no port with anything pending, no time-out
    }

    uint32_t timeout = WAIT_NO_TIMEOUT;
    if (timeout_value != nullptr) {
        switch (KIND_BYTE(timeout_value)) {
          case OXL_BLANK:
            break;
          case OXL_INTEGER:
          case OXL_DECIMAL:
          case OXL_TIME:
            timeout = static_cast<uint32_t>(Milliseconds_From_Value(timeout_value));
            break;
          case OXL_PORT: {
            if (not Pending_Port(timeout_value))
                return nullptr;
            ports = New_Array_Core(1, 0);
            Copy_Cell_Value(Alloc_Tail_Array(ports), KNOWN(timeout_value));
            Init_Any_Series_At_Core(D_SPARE, OXL_BLOCK, ports, 0, nullptr);
            break; }
          case OXL_NULLED:
            fail(Error_Unknown_Error());
          default:
            fail(Error_Bad_Value_Core(timeout_value, specifier));
        }
    }

    // A WAIT inside an awake function finds in the wake list the ports
    // that woke for the WAITs further out: those are theirs to take, and
    // stay when this WAIT empties the list.
    uint32_t outer_woken = Wake_List_Length();

    if (Wait_Ports_Throws(D_OUT, ports, timeout, REF(only)))
        return &PG_R_Thrown;

    if (not VAL_LOGIC(D_OUT)) {  // timed out
        Sieve_Ports_Keeping(nullptr, outer_woken);
        return nullptr;
    }

    if (ports == nullptr)
        return nullptr;

    Sieve_Ports_Keeping(ports, outer_woken);  // the woken ports, any time-out
    if (REF(all)) {
        // Only the ports: the time-out number is not one that woke.
        uint32_t kept = 0;
        for (uint32_t n = 0; n < ARR_LEN(ports); ++n) {
            RELVAL *item = ARR_AT(ports, n);
            if (KIND_BYTE(item) == OXL_PORT) {
                if (kept != n)
                    Copy_Cell_Value(ARR_AT(ports, kept), KNOWN(item));
                ++kept;
            }
        }
        Set_Array_Len_And_Terminate(ports, kept);
        return Copy_Cell_Value(D_OUT, D_SPARE);
    }
    if (ARR_LEN(ports) != 0 and KIND_BYTE(ARR_HEAD(ports)) == OXL_PORT)
        return Copy_Cell_Value(D_OUT, KNOWN(ARR_HEAD(ports)));
    return nullptr;
}

//
//  export wake-up: native [
//      "Awake and update a port with event."
//      return: [logic!]
//      port [port!]
//      event [event!]
//  ]
//
DECLARE_EXT_NATIVE(event, wake_up)
{
    INCLUDE_PARAMS_OF_WAKE_UP;

    const OXLVAL *port = ARG(port);
    if (
        not Is_Series_Accessible(CTX_VARLIST(VAL_CONTEXT(port)))
        or CTX_LEN(VAL_CONTEXT(port)) < STD_PORT_MAX
        or KIND_BYTE(Port_Var(port, STD_PORT_SPEC)) != OXL_OBJECT
    ){
        fail(Error_Invalid_Port());
    }

    // A native actor is told first (an actor object is not).
    if (KIND_BYTE(Port_Var(port, STD_PORT_ACTOR)) == OXL_HANDLE) {
        Local_Cell verb;
        Init_Any_Word_Cell(&verb, OXL_WORD, Canon_Of_Symbol(SYM_ON_WAKE_UP));
        OXL_R r = Do_Port_Action(D_FRAME, port, &verb);
        bool is_void = r != nullptr and r != R_UNHANDLED
            and KIND_BYTE(r) == OXL_VOID;
        if (r != nullptr and r != D_OUT and r != R_UNHANDLED and Is_Api_Value(r))
            oxlRelease(r);
        if (not is_void)
            fail("the port's actor did not answer ON-WAKE-UP with VOID!");
    }

    OXLVAL *awake = Port_Var(port, STD_PORT_AWAKE);
    if (KIND_BYTE(awake) != OXL_ACTION)
        return Init_Logic_Cell(D_OUT, true);

    // The awake action and the event are held by the frame's arguments
    // and the port for the length of the call.
    Local_Cell action;
    Copy_Cell_Value(&action, awake);
    if (Run_Throws(D_OUT, true, oxlU(&action, oxlEND), ARG(event), oxlEND)) {
        if (Is_Halt_Throw(D_OUT))
            return &PG_R_Thrown;  // a halt is never caught here
        fail(Error_No_Catch_For_Throw(D_OUT));
    }
    bool woke = KIND_BYTE(D_OUT) == OXL_LOGIC and VAL_LOGIC(D_OUT);
    return Init_Logic_Cell(D_OUT, woke);
}

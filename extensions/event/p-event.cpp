// The system port's actor and the OS Events device.
//
// The system port (system/ports/system) is an event queue: its `state` is
// a BLOCK! of EVENT!s that devices and scripts INSERT or APPEND, and its
// scheme's awake function hands each event to its port.  Every change of
// the queue raises the event-port signal.
//
// The OS Events device has three commands: XDC_INIT; XDC_CONNECT, which
// the system port's OPEN leaves pending for the rest of the run; and
// XDC_QUERY, WAIT's timed sleep: poll() for `length` milliseconds on the
// halt wake-up descriptor and the descriptors of pending requests, so that
// a halt (requested by a signal handler or another thread) or a device
// becoming ready ends the sleep at once.

#include <poll.h>
#include <errno.h>

#include <cstdint>

#include "sys-event.hpp"

#include "sys-block.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "sys-api.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-params.hpp"
#include "tmp-symbols.hpp"


//=//// THE DEVICE ////////////////////////////////////////////////////////=//

static int Init_Events(OXLSER *dev)
{
    reinterpret_cast<OXLDEV *>(dev)->flags |= XDF_INIT;
    return DR_DONE;
}

// The open system port's request: pending for good, never reporting
// progress.
static int Connect_Events(OXLSER *)
{
    return DR_PEND;
}

// The most descriptors of pending requests one sleep watches.
constexpr int MAX_SLEEP_FDS = 32;

// What a pending request waits for on its descriptor (0: nothing).
static short Pending_Poll_Events(const oxlan_devreq *r)
{
    switch (r->command) {
      case XDC_READ:
      case XDC_LOOKUP:
        return POLLIN;
      case XDC_WRITE:
      case XDC_CONNECT:
        return POLLOUT;
      case XDC_CREATE:  // a listening socket: readable when one connects
        return POLLIN;
      default:
        return 0;
    }
}

void Event_Device_Sleep(uint32_t ms)
{
    struct pollfd fds[1 + MAX_SLEEP_FDS];
    nfds_t n = 0;

    int halt_fd = OS_Halt_Wakeup_Fd();
    if (halt_fd >= 0) {
        fds[n].fd = halt_fd;
        fds[n].events = POLLIN;
        fds[n].revents = 0;
        ++n;
    }

    for (OXLDEV *d = PG_Device_List; d != nullptr; d = d->next) {
        for (OXLSER *s = d->pending; s != nullptr; s = LINK(s).node) {
            const oxlan_devreq *r = Req(s);
            short events = Pending_Poll_Events(r);
            if (events == 0 or not Req_Has_Fd(r) or n >= 1 + MAX_SLEEP_FDS)
                continue;
            fds[n].fd = Req_Fd(r);
            fds[n].events = events;
            fds[n].revents = 0;
            ++n;
        }
    }

    int timeout = ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
    int got = poll(n ? fds : nullptr, n, timeout);

    // The halt itself is Eval_Signals' bit, which WAIT looks at next; the
    // pipe only ends the sleep.  An interrupted poll ends it too (the
    // signal may have been a halt).
    if (got > 0 and halt_fd >= 0 and (fds[0].revents & POLLIN))
        OS_Drain_Halt_Wakeup();
}

static int Query_Events(OXLSER *req)
{
    uint64_t length = Req(req)->length;
    Event_Device_Sleep(length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length));
    return DR_DONE;
}

static OXLDEVCMD Event_Commands[XDC_MAX] = {
    Init_Events,     // XDC_INIT
    nullptr,         // XDC_QUIT
    nullptr,         // XDC_OPEN
    nullptr,         // XDC_CLOSE
    nullptr,         // XDC_READ
    nullptr,         // XDC_WRITE
    Connect_Events,  // XDC_CONNECT
    Query_Events,    // XDC_QUERY
    nullptr,         // XDC_CREATE
    nullptr,         // XDC_DELETE
    nullptr,         // XDC_RENAME
    nullptr,         // XDC_LOOKUP
    nullptr,         // XDC_RELEASE
};

OXLDEV Dev_Event = {
    "OS Events",
    1,
    Event_Commands,
    XDC_MAX,
    sizeof(oxlan_devreq),
    nullptr,
    0,
    nullptr
};


//=//// THE SYSTEM PORT'S ACTOR ///////////////////////////////////////////=//

// The queue changed: the evaluator looks at its signals at the next step.
static void Signal_Event_Port(void)
{
    Eval_Signals.fetch_or(SIG_EVENT_PORT);
    Eval_Count.store(1);
}

// The value argument of INSERT, APPEND or POKE must be an event.
static void Ensure_Event_Arg(OXLFRM *frame, uint32_t slot)
{
    if (KIND_BYTE(FRM_ARG(frame, slot)) != OXL_EVENT)
        fail(Error_Invalid_Arg(frame, ACT_PARAM(FRM_PHASE(frame), slot)));
}

// Runs a request of the event device for one command.  A pending request
// stays on the device's chain; one that completed or failed is freed, and
// a failure is raised.
static void Run_Event_Request(int32_t command)
{
    OXLSER *req = OS_Make_Devreq(&Dev_Event);
    Req(req)->flags |= XRF_OPEN;
    Req(req)->command = command;
    OXLVAL *result = OS_Do_Device(req);
    if (result == nullptr)
        return;  // pending: attached (and managed) by the device layer
    Free_Unmanaged_Series(req);
    if (KIND_BYTE(result) == OXL_ERROR) {
        Local_Cell error;
        Copy_Cell_Value(&error, result);
        oxlRelease(result);
        fail(VAL_CONTEXT(&error));
    }
    oxlRelease(result);
}

// The spelling of the verb, for the verbs that have no symbol.
static bool Verb_Is(const OXLVAL *verb, const char *name)
{
    const OXLSTR *s = Cell_Word_Canon(verb);
    size_t i = 0;
    const uint8_t *bytes = STR_HEAD(s);
    uint32_t size = STR_SIZE(s);
    for (; name[i] != '\0'; ++i)
        if (i >= size or bytes[i] != static_cast<uint8_t>(name[i]))
            return false;
    return i == size;
}

OXL_R Event_Actor(OXLFRM *frame, const OXLVAL *port_arg, const OXLVAL *verb)
{
    // The port cell may be the frame's first argument, which the verbs
    // that pass on to the queue replace.
    Local_Cell port;
    Copy_Cell_Value(&port, port_arg);

    OXLVAL *spec = Port_Var(&port, STD_PORT_SPEC);
    if (KIND_BYTE(spec) != OXL_OBJECT)
        fail(Error_Invalid_Spec(spec));

    OXLVAL *state = Port_Var(&port, STD_PORT_STATE);
    if (KIND_BYTE(state) != OXL_BLOCK)
        Init_Any_Series_At_Core(
            state, OXL_BLOCK, New_Array_Core(127, 0), 0, nullptr);
    OXLARR *queue = Cell_Array(state);

    OXLVAL *out = FRM_OUT(frame);

    switch (VAL_WORD_SYM(verb)) {
      case SYM_INSERT:
      case SYM_APPEND: {
        Ensure_Event_Arg(frame, VERB_SLOT(INSERT, value));
        Init_Any_Series_At_Core(
            FRM_ARG(frame, VERB_SLOT(INSERT, series)), OXL_BLOCK, queue, 0,
            nullptr);
        OXL_R r = T_Array(frame, verb);
        if (r != nullptr and r != out and r != R_UNHANDLED)
            oxlRelease(r);
        Signal_Event_Port();
        return Copy_Cell_Value(out, &port); }

      case SYM_REFLECT: {
        const OXLVAL *property = FRM_ARG(frame, VERB_SLOT(REFLECT, property));
        if (KIND_BYTE(property) == OXL_WORD and VAL_WORD_SYM(property) == SYM_LENGTH)
            return Init_Integer_Cell(out, ARR_LEN(queue));
        return R_UNHANDLED; }

      case SYM_CLEAR:
        Reset_Array(queue);
        Eval_Signals.fetch_and(~SIG_EVENT_PORT);
        return Copy_Cell_Value(out, &port);

      case SYM_OPEN: {
        for (uint32_t n = VERB_SLOT(OPEN, new); n <= FRM_NUM_ARGS(frame); ++n)
            if (FRM_ARG_GIVEN(frame, n))
                Fail_Bad_Refines();
        Run_Event_Request(XDC_CONNECT);
        return Copy_Cell_Value(out, &port); }

      case SYM_CLOSE:
        // The device has no close command: this fails, and the request
        // OPEN left pending stays.
        Run_Event_Request(XDC_CLOSE);
        return Copy_Cell_Value(out, &port);

      case SYM_ON_WAKE_UP:
        return Init_Void(out);

      default:
        break;
    }

    if (Verb_Is(verb, "pick")) {
        Local_Cell queue_cell;
        Init_Any_Series_At_Core(&queue_cell, OXL_BLOCK, queue, 0, nullptr);
        const RELVAL *picker = FRM_ARG(frame, 3);  // after RETURN, location
        const RELVAL *item = Pick_Block(out, &queue_cell, picker);
        Signal_Event_Port();
        return item == nullptr ? nullptr : out;
    }

    if (Verb_Is(verb, "poke")) {
        Ensure_Event_Arg(frame, 4);
        const OXLVAL *picker = FRM_ARG(frame, 3);
        const OXLVAL *value = FRM_ARG(frame, 4);
        if (KIND_BYTE(picker) != OXL_INTEGER and KIND_BYTE(picker) != OXL_DECIMAL)
            fail(Error_Invalid_Arg(frame, ACT_PARAM(FRM_PHASE(frame), 3)));
        int64_t n = Get_Num_From_Arg(picker);
        if (n < 1 or n > static_cast<int64_t>(ARR_LEN(queue)))
            fail(Error_Out_Of_Range(picker));
        Copy_Cell_Value(ARR_AT(queue, static_cast<uint32_t>(n - 1)), value);
        Signal_Event_Port();
        return Copy_Cell_Value(out, value);
    }

    return R_UNHANDLED;
}

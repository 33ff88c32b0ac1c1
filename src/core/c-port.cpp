// The port core: a generic verb applied to a port goes to the port's
// actor (a native function in a HANDLE!, or an object of actions); a
// native actor's port gets its device request; WAIT asks which ports are
// pending, which of them woke, and runs the system port's awake function.

#include <cstdint>

#include "sys-port.hpp"

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-compare.hpp"
#include "sys-gc.hpp"
#include "sys-panic.hpp"
#include "sys-path.hpp"
#include "sys-stack.hpp"
#include "sys-string-build.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-handle.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-params.hpp"
#include "tmp-symbols.hpp"
#include "tmp-sysobj.hpp"


OXLVAL *Port_Var(const RELVAL *port, uint32_t n)
{
    OXLCTX *c = VAL_CONTEXT(port);
    OXL_ASSERT(n >= 1 and n <= CTX_LEN(c));
    return KNOWN(CTX_VAR(c, n));
}

// A port whose fields the port machinery can rely on: a context (whose
// varlist VAL_CONTEXT checks is accessible) with every standard variable
// and an OBJECT! spec.
static void Fail_If_Not_Valid_Port(const RELVAL *port)
{
    if (not ANY_CONTEXT_KIND(KIND_BYTE(port)))
        fail(Error_Invalid_Port());
    OXLCTX *c = VAL_CONTEXT(port);
    if (CTX_LEN(c) < STD_PORT_MAX)
        fail(Error_Invalid_Port());
    if (KIND_BYTE(CTX_VAR(c, STD_PORT_SPEC)) != OXL_OBJECT)
        fail(Error_Invalid_Port());
}


//=//// NATIVE ACTOR HANDLES //////////////////////////////////////////////=//

OXLVAL *Make_Port_Actor_Handle(OXLVAL *out, OXLPACT actor)
{
    Reset_Cell_Header_Tracked(out, OXL_HANDLE, 0);
    EXTRA(Handle, out).data = reinterpret_cast<void *>(actor);
    PAYLOAD(Handle, out).singular = nullptr;
    PAYLOAD(Handle, out).length = 0;  // a C function, not data
    return out;
}

// The native actor in a handle.  Only a handle holding a C function is an
// actor: one holding data (which scripts can come by) is refused, never
// called as code.
static OXLPACT Handle_Actor(const RELVAL *handle)
{
    if (not Is_Handle_Cfunc(handle))
        fail(Error_Invalid_Actor());
    const RELVAL *cell = Handle_Data_Cell(handle);
    OXLPACT actor = reinterpret_cast<OXLPACT>(EXTRA(Handle, cell).data);
    if (actor == nullptr)
        fail(Error_Invalid_Actor());
    return actor;
}


//=//// RUNNING A VERB ON A PORT //////////////////////////////////////////=//

// /STRING and /LINES of READ over what the actor read.
static OXL_R Read_Post_Process(OXLFRM *frame, OXL_R r)
{
    if (r == nullptr)
        return nullptr;
    OXLVAL *out = FRM_OUT(frame);
    if (r != out) {
        if (r == R_UNHANDLED or r == &PG_R_Thrown)
            return r;
        if (not Is_Api_Value(r))
            panic("a port actor's READ returned neither its out cell nor an API handle");
        Move_Api_Result_To_Out(frame, r);
    }

    bool string = not Is_Nulled(FRM_ARG(frame, VERB_SLOT(READ, string)));
    bool lines = not Is_Nulled(FRM_ARG(frame, VERB_SLOT(READ, lines)));
    if ((string or lines) and KIND_BYTE(out) != OXL_TEXT) {
        if (KIND_BYTE(out) != OXL_BINARY)
            fail("/STRING or /LINES used on a non-BINARY!/STRING! read");
        OXLSER *bin = VAL_SERIES(out);
        uint32_t index = VAL_INDEX(out);
        uint32_t len = BIN_LEN(bin);
        if (index > len)
            index = len;
        OXLSTR *text = Append_UTF8_May_Fail(
            nullptr, Series_Data_Raw(bin) + index, len - index, STRMODE_NO_CR);
        Init_Any_String_At(out, OXL_TEXT, text, 0);
    }
    if (lines) {
        OXLARR *split = Split_Lines(out);
        Init_Any_Series_At_Core(out, OXL_BLOCK, split, 0, nullptr);
    }
    return out;
}

OXL_R Do_Port_Action(OXLFRM *frame, const OXLVAL *port, const OXLVAL *verb)
{
    Fail_If_Not_Valid_Port(port);

    const OXLVAL *actor = Port_Var(port, STD_PORT_ACTOR);
    OXL_R r;
    if (KIND_BYTE(actor) == OXL_HANDLE) {
        OXLPACT native = Handle_Actor(actor);
        r = native(frame, port, verb);
    }
    else {
        if (KIND_BYTE(actor) != OXL_OBJECT)
            fail(Error_Invalid_Actor());
        OXLCTX *actor_ctx = VAL_CONTEXT(actor);
        uint32_t n = Find_Canon_In_Context(actor_ctx, Cell_Word_Canon(verb), false);
        if (n == 0 or KIND_BYTE(CTX_VAR(actor_ctx, n)) != OXL_ACTION)
            fail(Error_No_Port_Action(verb));

        // The action cell is copied out of the actor object, which the
        // call could change.
        OXLVAL action;
        Prepare_Stack_Cell(&action);
        Copy_Cell_Value(&action, KNOWN(CTX_VAR(actor_ctx, n)));
        Push_Guard_Node(&action);
        bool threw = Redo_Action_Throws(FRM_OUT(frame), frame, &action);
        Drop_Guard_Node(&action);
        if (threw)
            return &PG_R_Thrown;
        r = FRM_OUT(frame);
        if (KIND_BYTE(r) == OXL_NULLED)
            r = nullptr;
    }

    if (VAL_WORD_SYM(verb) != SYM_READ)
        return r;
    return Read_Post_Process(frame, r);
}


//=//// THE PORT'S REQUEST ////////////////////////////////////////////////=//

[[noreturn]] static void Fail_Bad_Port_State(void)
{
    fail("port state is neither BLANK! nor a request made by its device");
}

OXLSER *Ensure_Port_State(const OXLVAL *port, OXLDEV *device)
{
    OXLCTX *c = VAL_CONTEXT(port);
    if (CTX_LEN(c) < STD_PORT_STATE)
        fail(Error_Invalid_Port());
    OXLVAL *state = KNOWN(CTX_VAR(c, STD_PORT_STATE));

    if (KIND_BYTE(state) == OXL_BINARY) {
        // Only the request made here for this port and device is one: a
        // script cannot hand a device bytes of its own as a request.
        OXLSER *req = VAL_SERIES(state);  // fails when freed
        bool ok =
            VAL_INDEX(state) == 0
            and Get_Series_Info(req, SERIES_INFO_DEVREQ)
            and Get_Series_Flag(req, SERIES_FLAG_LINK_NODE_NEEDS_MARK)
            and Get_Series_Flag(req, SERIES_FLAG_MISC_NODE_NEEDS_MARK)
            and BIN_LEN(req) == device->req_size
            and Req(req)->device == device
            and Req_Port_Varlist(req) == CTX_VARLIST(c);
        if (not ok)
            Fail_Bad_Port_State();
        return req;
    }

    if (KIND_BYTE(state) != OXL_BLANK)
        Fail_Bad_Port_State();

    OXLSER *req = OS_Make_Devreq(device);
    MISC(req).node = CTX_VARLIST(c);
    Init_Any_Series_At_Core(state, OXL_BINARY, req, 0, nullptr);  // manages
    return req;
}

bool Pending_Port(const RELVAL *value)
{
    if (KIND_BYTE(value) != OXL_PORT)
        return true;
    // A port made by TO PORT! of any object may lack the standard fields.
    if (CTX_LEN(VAL_CONTEXT(value)) < STD_PORT_MAX)
        fail(Error_Invalid_Port());
    const OXLVAL *state = Port_Var(value, STD_PORT_STATE);
    if (KIND_BYTE(state) != OXL_BINARY)
        return true;
    OXLSER *req = VAL_SERIES(state);
    if (not Get_Series_Info(req, SERIES_INFO_DEVREQ))
        return false;  // no request: nothing can ever complete
    return (Req(req)->flags & XRF_PENDING) != 0;
}

void Secure_Port(const OXLSTR *kind, OXLSER *req, const RELVAL *path)
{
    // Every access is allowed: there is no policy to consult yet.
    (void)kind;
    (void)req;
    if (KIND_BYTE(path) != OXL_FILE)
        fail(Error_Invalid_Port_Arg(KNOWN(path)));
}


//=//// WAIT'S HELPERS ////////////////////////////////////////////////////=//

// system/ports/system, or null when it is not a port.
static OXLVAL *System_Port(void)
{
    OXLVAL *port = Get_System(SYS_PORTS, PORTS_SYSTEM);
    if (port == nullptr or KIND_BYTE(port) != OXL_PORT)
        return nullptr;
    if (CTX_LEN(VAL_CONTEXT(port)) < STD_PORT_MAX)
        return nullptr;
    return port;
}

uint32_t Wake_List_Length(void)
{
    OXLVAL *port = System_Port();
    if (port == nullptr)
        return 0;
    OXLVAL *waked = Port_Var(port, STD_PORT_DATA);
    if (KIND_BYTE(waked) != OXL_BLOCK)
        return 0;
    return ARR_LEN(Cell_Array(waked));
}

void Sieve_Ports(OXLARR *ports)
{
    Sieve_Ports_Keeping(ports, 0);
}

void Sieve_Ports_Keeping(OXLARR *ports, uint32_t keep)
{
    OXLVAL *port = System_Port();
    if (port == nullptr)
        return;
    OXLVAL *waked = Port_Var(port, STD_PORT_DATA);
    if (KIND_BYTE(waked) != OXL_BLOCK)
        return;
    OXLARR *wake_list = Cell_Array(waked);

    if (ports != nullptr) {
        uint32_t n = 0;
        while (n < ARR_LEN(ports)) {
            RELVAL *item = ARR_AT(ports, n);
            if (
                KIND_BYTE(item) == OXL_PORT
                and Find_In_Array_Simple(wake_list, 0, item) == ARR_LEN(wake_list)
            ){
                Remove_Series_Units(ports, n, 1);
                continue;  // the next item is now at n
            }
            ++n;
        }
    }
    if (keep < ARR_LEN(wake_list))
        Set_Array_Len_And_Terminate(wake_list, keep);
}

bool Is_Halt_Throw(const OXLVAL *thrown)
{
    const OXLVAL *label = Thrown_Label_Of(thrown);
    return PG_Halt_Label != nullptr and KIND_BYTE(label) == OXL_ACTION
        and VAL_ACTION(label) == VAL_ACTION(PG_Halt_Label);
}

bool Awake_System_Throws(OXLVAL *out, int *woke, OXLARR *ports, bool only)
{
    *woke = -10;
    OXLVAL *port = System_Port();
    if (port == nullptr)
        return false;
    const OXLVAL *state = Port_Var(port, STD_PORT_STATE);
    const OXLVAL *waked = Port_Var(port, STD_PORT_DATA);
    if (KIND_BYTE(state) != OXL_BLOCK or KIND_BYTE(waked) != OXL_BLOCK)
        return false;
    *woke = -1;
    if (VAL_LEN_HEAD(state) == 0 and VAL_LEN_HEAD(waked) == 0)
        return false;  // nothing to process
    const OXLVAL *awake = Port_Var(port, STD_PORT_AWAKE);
    if (KIND_BYTE(awake) != OXL_ACTION)
        return false;

    // The cells the call reads are guarded: the awake function may change
    // the system port or collect.
    OXLVAL cells[4];
    for (OXLVAL &cell : cells) {
        Prepare_Stack_Cell(&cell);
        Init_Blank(&cell);
        Push_Guard_Node(&cell);
    }
    OXLVAL &result = cells[0];
    OXLVAL &head = cells[1];
    OXLVAL &system_port = cells[2];
    OXLVAL &ports_arg = cells[3];
    Copy_Cell_Value(&system_port, port);
    if (ports != nullptr)
        Init_Any_Series_At_Core(&ports_arg, OXL_BLOCK, ports, 0, nullptr);

    if (only) {
        uint32_t dsp_orig = DSP;
        Copy_Cell_Value(DS_PUSH(), awake);
        Init_Any_Word_Cell(DS_PUSH(), OXL_WORD, Canon_Of_Symbol(SYM_ONLY));
        OXLARR *path = Pop_Stack_Values_Core(dsp_orig, NODE_FLAG_MANAGED);
        Init_Any_Path_At_Core(&head, OXL_PATH, path, 0, nullptr);
    }
    else
        Copy_Cell_Value(&head, awake);

    bool threw = Run_Throws(
        &result, true, oxlU(&head, oxlEND), &system_port, &ports_arg, oxlEND);
    if (threw) {
        if (not Is_Halt_Throw(&result))
            fail(Error_No_Catch_For_Throw(&result));  // the guards go too
        Move_Thrown(out, &result);  // a halt goes on to whoever waits
    }
    else
        *woke = (KIND_BYTE(&result) == OXL_LOGIC and VAL_LOGIC(&result)) ? 1 : 0;

    for (int i = 3; i >= 0; --i)
        Drop_Guard_Node(&cells[i]);
    return threw;
}

// Ports: objects through which scripts reach files, the console and the
// event queue with the ordinary generic verbs.
//
// A PORT! is a context whose variables are those of system/standard/port:
// self (1), spec (2), scheme (3), actor (4), awake (5), state (6), data (7),
// locals (8), error (9), connections (10).  A verb applied to a port goes
// through T_Port to Do_Port_Action, which calls the port's actor: a native
// actor (a HANDLE! holding an OXLPACT, made by Make_Port_Actor_Handle) or
// an actor object whose fields, named by verbs, hold actions.  A native
// actor keeps its device request (oxl-device.hpp) in the port's `state`.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-oxlser.hpp"
#include "sys-ext.hpp"
#include "oxl-device.hpp"
#include "tmp-sysobj.hpp"

// Variables of a port, counted from 1 (the self slot): STD_PORT_SELF ...
// STD_PORT_CONNECTIONS come from the generated layout of
// system/standard/port, checked here against what the port core expects.
static_assert(
    STD_PORT_SELF == 1 and STD_PORT_SPEC == 2 and STD_PORT_SCHEME == 3
    and STD_PORT_ACTOR == 4 and STD_PORT_AWAKE == 5 and STD_PORT_STATE == 6
    and STD_PORT_DATA == 7 and STD_PORT_LOCALS == 8 and STD_PORT_ERROR == 9
    and STD_PORT_CONNECTIONS == 10
);
constexpr uint32_t STD_PORT_MAX = 10;

// A native port actor: given the frame of the running generic (the verb's
// arguments by slot, slot 1 its RETURN), the port and the verb (a WORD!).
// Returns the frame's out cell, null, an API handle, or R_UNHANDLED.
using OXLPACT = OXL_R (*)(OXLFRM *frame, const OXLVAL *port, const OXLVAL *verb);


//=//// THE PORT CORE (c-port.cpp) ////////////////////////////////////////=//

// Runs `verb` on `port` inside `frame`, the frame of the generic that was
// called with the port as its first argument.
OXL_R Do_Port_Action(OXLFRM *frame, const OXLVAL *port, const OXLVAL *verb);

// The port's request series, made on first use.  A `state` that is neither
// BLANK! nor a request series of this device fails.
OXLSER *Ensure_Port_State(const OXLVAL *port, OXLDEV *device);

bool Pending_Port(const RELVAL *value);

// The security check of a file request (every access is allowed).
void Secure_Port(const OXLSTR *kind, OXLSER *req, const RELVAL *path);

// Reduces `ports` (an array, or null) to the ports on the system port's
// wake list and empties that list.
void Sieve_Ports(OXLARR *ports);

// Sieve_Ports for a WAIT that runs inside an awake function: the first
// `keep` ports of the wake list, woken for the WAITs further out, stay.
void Sieve_Ports_Keeping(OXLARR *ports, uint32_t keep);

// The length of the system port's wake list (0 when it has none).
uint32_t Wake_List_Length(void);

// Runs the system port's awake function.  `*woke` is -10 without a system
// port, -1 with nothing to process, else 1 when it returned true and 0
// otherwise.  A HALT thrown out of it is passed on: it is left in `out` and
// the result is true.  Any other throw fails with no-catch.
bool Awake_System_Throws(OXLVAL *out, int *woke, OXLARR *ports, bool only);

// Whether the throw whose output cell is `thrown` is a HALT (which no
// catcher but the top level takes).
bool Is_Halt_Throw(const OXLVAL *thrown);

OXLVAL *Make_Port_Actor_Handle(OXLVAL *out, OXLPACT actor);

// The variable `n` (STD_PORT_*) of a port value.
OXLVAL *Port_Var(const RELVAL *port, uint32_t n);


//=//// THE PORT! DATATYPE (t-port.cpp) ///////////////////////////////////=//

OXL_R T_Port(OXLFRM *frame, const OXLVAL *verb);
int CT_Port(const RELVAL *a, const RELVAL *b, int mode);
OXL_R MAKE_Port(OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Port(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);

// Argument n (1-based) of a generic's frame, counted past its RETURN slot.
OXLVAL *Frame_Arg_Past_Return(OXLFRM *frame, uint32_t n);

// Re-issues APPEND on a port as WRITE/APPEND; returns an API handle.
OXL_R Retrigger_Append_As_Write(OXLFRM *frame);

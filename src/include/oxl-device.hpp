// Devices and their requests.
//
// Native port actors never talk to the operating system themselves: they
// fill in a request record and hand it to a device, a static table of
// command functions registered by an extension.  A command completes at
// once (DR_DONE) or stays pending (DR_PEND); pending requests hang on
// their device's pending chain and are run again by WAIT's polling until
// they complete.  A command reports an operating-system failure by failing
// (normally with oxlError_OS of errno); OS_Do_Device rescues the failure
// and hands the ERROR! back to the actor.
//
// A request lives in the bytes of a BINARY! series of exactly the device's
// request size: the common record below, followed by the device's own
// fields.  Its LINK holds the next request of the pending chain and its
// MISC the varlist of the port that owns it; both are marked by the
// collector.  Request series carry SERIES_INFO_DEVREQ, so that a port
// whose `state` a script replaced with some other BINARY! is refused.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-oxlser.hpp"


//=//// COMMANDS, RESULTS AND FLAGS ///////////////////////////////////////=//

enum : int32_t {
    XDC_INIT = 0,       // lazy initialisation (takes the device)
    XDC_QUIT = 1,       // shutdown (takes the device)
    XDC_OPEN = 2,
    XDC_CLOSE = 3,
    XDC_READ = 4,
    XDC_WRITE = 5,
    XDC_CONNECT = 6,    // network connect; the system port's OPEN
    XDC_QUERY = 7,      // file attributes; the event device's timed wait
    XDC_CREATE = 8,     // directory; network listen
    XDC_DELETE = 9,
    XDC_RENAME = 10,
    XDC_LOOKUP = 11,    // host-name look-up
    XDC_RELEASE = 12,   // the request is being freed: let go of what it holds
    XDC_MAX = 13
};

enum : int {
    DR_DONE = 0,
    DR_PEND = 1
};

// Request flags (`flags` of the common record).
constexpr uint16_t XRF_OPEN = 0x01;      // the port is open
constexpr uint16_t XRF_DONE = 0x02;      // device's own completion mark
constexpr uint16_t XRF_PENDING = 0x08;   // on its device's pending chain
constexpr uint16_t XRF_ACTIVE = 0x20;    // progress since the last poll

// Device flags (`flags` of OXLDEV).
constexpr uint32_t XDF_INIT = 0x1;           // initialised
constexpr uint32_t XDF_OPEN = 0x2;           // standard I/O has been opened
constexpr uint32_t XDF_MANUAL_INIT = 0x4;    // never initialised lazily
constexpr uint32_t XDF_NULL = 0x10000;       // standard I/O is the null device

// The info bit that marks a series made by OS_Make_Devreq.
constexpr uintptr_t SERIES_INFO_DEVREQ = 0x02000000;


//=//// DEVICE AND REQUEST RECORDS ////////////////////////////////////////=//

struct OXLDEV;

// A command function.  XDC_INIT and XDC_QUIT are given the device record
// (cast to OXLSER *) instead of a request series.
using OXLDEVCMD = int (*)(OXLSER *req);

struct OXLDEV {
    const char *title;      // "OS Events", "File IO", "Standard IO" ...
    uint32_t version;       // 1 in every device
    OXLDEVCMD *commands;    // XDC_MAX entries; null: command not supported
    uint32_t max_command;   // XDC_MAX
    uint32_t req_size;      // bytes of this device's request record
    OXLSER *pending;        // first request of the pending chain, or null
    uint32_t flags;         // XDF_*
    OXLDEV *next;           // next device on PG_Device_List
};

// The common start of every request; devices append their own fields.
struct oxlan_devreq {
    OXLDEV *device;
    union {
        void *handle;       // operating-system handle of the open port
        intptr_t fd_plus_1; // a descriptor, stored plus one (0: none)
    } requestee;
    int32_t command;        // XDC_* to run
    uint32_t modes;         // device-specific mode bits
    uint16_t flags;         // XRF_*
    uint16_t state;         // device-specific state bits
    union {
        uint8_t *data;      // the data to transfer (or a device's pointer)
        OXLVAL *binary;     // a BINARY! that receives data
        void *any;
    } common;
    uint64_t length;        // bytes requested
    uint64_t actual;        // bytes transferred
};
static_assert(offsetof(oxlan_devreq, device) == 0);
static_assert(sizeof(oxlan_devreq) == 56);

// Descriptors live in `requestee` plus one, so that a zero-filled request
// (what OS_Make_Devreq makes) holds no descriptor rather than stdin's 0.
inline int Req_Fd(const oxlan_devreq *req) {
    return static_cast<int>(req->requestee.fd_plus_1 - 1);
}
inline void Set_Req_Fd(oxlan_devreq *req, int fd) {
    req->requestee.fd_plus_1 = static_cast<intptr_t>(fd) + 1;
}
inline bool Req_Has_Fd(const oxlan_devreq *req) {
    return req->requestee.fd_plus_1 != 0;
}

// The record in a request series (checked builds verify it is one).
oxlan_devreq *Req(OXLSER *req);

// The owning port's varlist of a request (null when no port owns it).
inline OXLSER *Req_Port_Varlist(OXLSER *req) { return MISC(req).node; }


//=//// THE DEVICE LAYER (f-device.cpp) ///////////////////////////////////=//

extern OXLDEV *PG_Device_List;

// Registers a device at the head of PG_Device_List; a device already on
// the list stays where it is (registration is idempotent).
void OS_Register_Device(OXLDEV *device);

// A new unmanaged request series for the device: req_size zero bytes,
// LINK and MISC null, the device field set.
OXLSER *OS_Make_Devreq(OXLDEV *device);

// Run when a request series is freed (by the collector, or by its maker):
// the device's XDC_RELEASE command, if it has one, closes what the request
// still holds, such as the descriptor of a port that was never closed.
// That command must neither fail nor allocate.
void OS_Release_Devreq(OXLSER *req);

// Runs the request's command under a rescue.  Returns an API handle: LOGIC!
// true when the command completed, an ERROR! when it failed; null when it
// is pending.  The caller releases a non-null result.
OXLVAL *OS_Do_Device(OXLSER *req);

// Stores `command` in the request and runs it; fails with the device's
// error.  For commands that complete at once (pending is an internal error).
void OS_Do_Device_Sync(OXLSER *req, int32_t command);

// Runs every pending request once more; returns the number of devices on
// which something changed.  A failing command's error propagates.
int OS_Poll_Devices(void);

// Takes the request off its device's pending chain.
int OS_Abort_Device(OXLSER *req);

// Runs XDC_QUIT of every initialised device (at interpreter shutdown).
int OS_Quit_Devices(void);

void Attach_Request(OXLSER **chain, OXLSER *req);
void Detach_Request(OXLSER **chain, OXLSER *req);

// The collector marks every device's pending chain (Mark_Devices, m-gc.cpp).


//=//// WAKING A BLOCKED WAIT OR READ ON HALT /////////////////////////////=//

// The read end of the halt pipe (non-blocking, close-on-exec), made at
// start-up: oxlHalt writes a byte to it (an async-signal-safe write), so a
// poll() that includes this descriptor returns when a halt is requested,
// whatever thread or signal handler requested it.  -1 before start-up.
int OS_Halt_Wakeup_Fd(void);

// Empties the halt pipe (when the halt has been taken).
void OS_Drain_Halt_Wakeup(void);

// Writes one byte to the halt pipe: async-signal-safe, for oxlHalt.
void OS_Signal_Halt_Wakeup(void);

// Makes the halt pipe (interpreter start-up).
void Startup_Devices(void);

// Empties the device list and every pending chain and closes the halt
// pipe (interpreter shut-down, after OS_Quit_Devices).
void Shutdown_Devices(void);

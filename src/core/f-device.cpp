// The device layer: registration of devices, their request series, the
// run of one command under a rescue, polling of pending requests, abort
// and shutdown; and the halt pipe through which a halt wakes a blocking
// poll().
//
// A device is a static table of command functions.  A command completes
// at once (DR_DONE) or stays pending (DR_PEND); pending requests hang on
// their device's pending chain, linked through the request series' LINK,
// and WAIT's polling runs them again until they complete.

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "oxl-device.hpp"

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-gc.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-series.hpp"


OXLDEV *PG_Device_List = nullptr;


//=//// REQUESTS //////////////////////////////////////////////////////////=//

oxlan_devreq *Req(OXLSER *req)
{
  #if OXL_CHECKED
    if (
        SER_WIDE(req) != 1
        or SER_USED(req) < sizeof(oxlan_devreq)
        or not Get_Series_Flag(req, SERIES_FLAG_LINK_NODE_NEEDS_MARK)
        or not Get_Series_Flag(req, SERIES_FLAG_MISC_NODE_NEEDS_MARK)
        or not Get_Series_Info(req, SERIES_INFO_DEVREQ)
    ){
        Panic_Series_Message(req, "series is not a device request");
    }
  #endif
    return reinterpret_cast<oxlan_devreq *>(Series_Data_Raw(req));
}

OXLSER *OS_Make_Devreq(OXLDEV *device)
{
    OXL_ASSERT(device->req_size >= sizeof(oxlan_devreq));

    // Fixed size and frozen: the devices keep pointers into the record and
    // write it directly, and nothing a script does may grow, move or
    // change it (APPEND to a port's `state` fails).
    OXLSER *req = Make_Binary_Series(
        device->req_size,
        SERIES_FLAG_LINK_NODE_NEEDS_MARK | SERIES_FLAG_MISC_NODE_NEEDS_MARK
            | SERIES_FLAG_ALWAYS_DYNAMIC
    );
    memset(Series_Data_Raw(req), 0, device->req_size + 1);
    Set_Series_Len_Non_String(req, device->req_size);
    Set_Series_Flag(req, SERIES_FLAG_FIXED_SIZE);
    Set_Series_Info(req, SERIES_INFO_DEVREQ | SERIES_INFO_FROZEN);
    LINK(req).node = nullptr;
    MISC(req).node = nullptr;

    Req(req)->device = device;
    return req;
}


void OS_Release_Devreq(OXLSER *req)
{
    OXLDEV *dev = Req(req)->device;
    if (dev == nullptr or dev->max_command <= XDC_RELEASE)
        return;
    OXLDEVCMD release = dev->commands[XDC_RELEASE];
    if (release != nullptr)
        release(req);
}


//=//// PENDING CHAINS ////////////////////////////////////////////////////=//

void Attach_Request(OXLSER **chain, OXLSER *req)
{
    OXLSER **link = chain;
    for (; *link != nullptr; link = reinterpret_cast<OXLSER **>(&LINK(*link).node)) {
        if (*link == req)
            return;  // already on the chain
    }
    if (not IS_SER_MANAGED(req))
        Manage_Series(req);  // the chain keeps it alive from now on
    LINK(req).node = nullptr;
    *link = req;
    Req(req)->flags |= XRF_PENDING;
}

void Detach_Request(OXLSER **chain, OXLSER *req)
{
    OXLSER **link = chain;
    for (; *link != nullptr; link = reinterpret_cast<OXLSER **>(&LINK(*link).node)) {
        if (*link != req)
            continue;
        *link = static_cast<OXLSER *>(LINK(req).node);
        LINK(req).node = nullptr;
        Req(req)->flags &= ~XRF_PENDING;
        return;
    }
}


//=//// REGISTRATION //////////////////////////////////////////////////////=//

void OS_Register_Device(OXLDEV *device)
{
    for (OXLDEV *d = PG_Device_List; d != nullptr; d = d->next) {
        if (d == device)
            return;  // linking it again would make the list a loop
    }
    device->next = PG_Device_List;
    PG_Device_List = device;
}


//=//// RUNNING COMMANDS //////////////////////////////////////////////////=//

// Runs under oxlRescue: the command's result as an INTEGER! handle, or the
// failure inside it caught as an ERROR!.
static OXLVAL *Run_Device_Command_Rescued(void *opaque)
{
    OXLSER *req = static_cast<OXLSER *>(opaque);
    oxlan_devreq *r = Req(req);
    int result = r->device->commands[r->command](req);
    return QZ_oxlInteger(result);
}

OXLVAL *OS_Do_Device(OXLSER *req)
{
    oxlan_devreq *r = Req(req);
    OXLDEV *dev = r->device;
    if (dev == nullptr)
        fail("Oxlan Device Not Found");

    if (not (dev->flags & XDF_INIT)) {
        if (dev->flags & XDF_MANUAL_INIT)
            fail("Oxlan Device Uninitialized");
        OXLDEVCMD init = dev->commands[XDC_INIT];
        if (init == nullptr)
            dev->flags |= XDF_INIT;
        else if (init(reinterpret_cast<OXLSER *>(dev)) == DR_DONE)
            dev->flags |= XDF_INIT;  // else the next request tries again
    }

    if (
        r->command < 0 or static_cast<uint32_t>(r->command) >= dev->max_command
        or r->command >= XDC_MAX or dev->commands[r->command] == nullptr
    ){
        fail("Invalid Command for Oxlan Device");
    }

    OXLVAL *result = QZ_oxlRescue(&Run_Device_Command_Rescued, req);
    OXL_ASSERT(result != nullptr);

    if (CELL_KIND(result) == OXL_ERROR) {
        if (dev->pending != nullptr)
            Detach_Request(&dev->pending, req);
        return result;
    }

    if (CELL_KIND(result) != OXL_INTEGER)
        panic(result);
    int64_t n = Cell_Int64(result);
    QZ_oxlRelease(result);

    if (n == DR_PEND) {
        Attach_Request(&dev->pending, req);
        return nullptr;
    }
    if (n != DR_DONE)
        panic("device command returned neither DR_DONE nor DR_PEND");
    if (dev->pending != nullptr)
        Detach_Request(&dev->pending, req);
    return QZ_oxlLogic(true);
}

void OS_Do_Device_Sync(OXLSER *req, int32_t command)
{
    Req(req)->command = command;
    OXLVAL *result = OS_Do_Device(req);
    if (result == nullptr)
        panic("a synchronous device command stayed pending");
    if (CELL_KIND(result) == OXL_ERROR) {
        OXLCTX *error = VAL_CONTEXT(result);
        QZ_oxlRelease(result);
        fail(error);
    }
    QZ_oxlRelease(result);
}

int OS_Poll_Devices(void)
{
    int changed_devices = 0;
    for (OXLDEV *dev = PG_Device_List; dev != nullptr; dev = dev->next) {
        bool changed = false;
        OXLSER **link = &dev->pending;
        while (*link != nullptr) {
            OXLSER *req = *link;
            oxlan_devreq *r = Req(req);
            OXL_ASSERT(r->command >= 0 and r->command < XDC_MAX);
            r->flags &= ~XRF_ACTIVE;
            int result;
            try {
                result = dev->commands[r->command](req);
            }
            catch (...) {
                // The failure goes on to WAIT's caller; the request leaves
                // the chain, so that later polls do not fail with it again.
                Detach_Request(&dev->pending, req);
                throw;
            }
            if (*link != req) {
                // The command took its request off the chain itself: the
                // request that followed it is now at the link.
                changed = true;
                continue;
            }
            if (result == DR_DONE) {
                *link = static_cast<OXLSER *>(LINK(req).node);
                LINK(req).node = nullptr;
                r->flags &= ~XRF_PENDING;
                changed = true;
                continue;
            }
            if (r->flags & XRF_ACTIVE)
                changed = true;
            link = reinterpret_cast<OXLSER **>(&LINK(req).node);
        }
        if (changed)
            ++changed_devices;
    }
    return changed_devices;
}

int OS_Abort_Device(OXLSER *req)
{
    OXLDEV *dev = Req(req)->device;
    OXL_ASSERT(dev != nullptr);
    Detach_Request(&dev->pending, req);
    return 0;
}

int OS_Quit_Devices(void)
{
    for (OXLDEV *dev = PG_Device_List; dev != nullptr; dev = dev->next) {
        if (not (dev->flags & XDF_INIT))
            continue;
        OXLDEVCMD quit = dev->commands[XDC_QUIT];
        if (quit != nullptr)
            quit(reinterpret_cast<OXLSER *>(dev));
    }
    return 0;
}


//=//// THE HALT PIPE /////////////////////////////////////////////////////=//
//
// oxlHalt may run in a signal handler or on another thread: it writes one
// byte to this pipe, so that a poll() including the read end returns.  The
// write end is read with one lock-free atomic load.

static_assert(std::atomic<int>::is_always_lock_free);
static std::atomic<int> Halt_Pipe_Write{-1};
static int Halt_Pipe_Read = -1;

int OS_Halt_Wakeup_Fd(void)
{
    return Halt_Pipe_Read;
}

void OS_Drain_Halt_Wakeup(void)
{
    if (Halt_Pipe_Read < 0)
        return;
    char bytes[64];
    for (;;) {
        ssize_t n = read(Halt_Pipe_Read, bytes, sizeof bytes);
        if (n > 0)
            continue;
        if (n < 0 and errno == EINTR)
            continue;
        return;  // empty (EAGAIN) or closed
    }
}

void OS_Signal_Halt_Wakeup(void)
{
    int fd = Halt_Pipe_Write.load();
    if (fd < 0)
        return;
    int saved_errno = errno;  // a signal handler must not disturb errno
    char byte = 'H';
    ssize_t n;
    do {
        n = write(fd, &byte, 1);
    } while (n < 0 and errno == EINTR);
    // EAGAIN: the pipe is full, which wakes a poll() already.
    errno = saved_errno;
}


//=//// START-UP AND SHUT-DOWN ////////////////////////////////////////////=//

void Startup_Devices(void)
{
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        panic("could not make the halt pipe");
    Halt_Pipe_Read = fds[0];
    Halt_Pipe_Write.store(fds[1]);
}

// Runs after OS_Quit_Devices, before the core shuts down (its last
// collection frees the requests): the devices are static records, left as
// they were before registration, so that a later start-up in the same
// process registers them afresh.
void Shutdown_Devices(void)
{
    OXLDEV *dev = PG_Device_List;
    while (dev != nullptr) {
        OXLDEV *next = dev->next;
        dev->pending = nullptr;
        dev->flags &= ~(XDF_INIT | XDF_OPEN);
        dev->next = nullptr;
        dev = next;
    }
    PG_Device_List = nullptr;

    int fd = Halt_Pipe_Write.exchange(-1);
    if (fd >= 0)
        close(fd);
    if (Halt_Pipe_Read >= 0)
        close(Halt_Pipe_Read);
    Halt_Pipe_Read = -1;
}

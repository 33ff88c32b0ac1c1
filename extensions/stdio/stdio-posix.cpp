// The "Standard IO" device on POSIX: descriptor 1 for output, descriptor 0
// for input, UTF-8 both ways.
//
// Output written by the C library (crash reports, probes, anything written
// with FILE *) is flushed before each device write, so what a program
// prints through either road comes out in the order it was printed.
//
// A read waits in poll() on standard input and on the halt wake-up
// descriptor: a halt requested while the program waits for input ends the
// read without bytes (STDIO_STATE_HALTED), and the halt signal stays set,
// so the evaluator throws the halt at its next step.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "sys-stdio.hpp"

#include "oxlan.h"

#include "sys-node.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-value.hpp"


int Std_Out = -1;
int Std_Inp = -1;
bool Redir_Out = false;
bool Redir_Inp = false;
STD_TERM *Term_IO = nullptr;


[[noreturn]] static void Fail_OS(int errnum)
{
    fail(oxlError_OS(errnum));
}

// The descriptor when it is open in this process, else -1.
static int Open_Descriptor(int fd)
{
    return fcntl(fd, F_GETFD) == -1 ? -1 : fd;
}

// Waits until `fd` is ready for `events`, retrying interrupted polls; used
// when a descriptor turns out to be non-blocking (a shared terminal or pipe
// whose other user set O_NONBLOCK).
static void Wait_For_Descriptor(int fd, short events)
{
    struct pollfd p;
    p.fd = fd;
    p.events = events;
    p.revents = 0;
    while (poll(&p, 1, -1) < 0) {
        if (errno != EINTR)
            Fail_OS(errno);
    }
}


//=//// COMMANDS //////////////////////////////////////////////////////////=//

static int Quit_IO(OXLSER *dev_as_series)
{
    auto *dev = reinterpret_cast<OXLDEV *>(dev_as_series);
    // The terminal gets its own mode back.  The next start-up's first
    // open decides again what the device is.
    if (Term_IO != nullptr) {
        Quit_Terminal(Term_IO);
        Term_IO = nullptr;
    }
    dev->flags &= ~(XDF_OPEN | XDF_NULL);
    return DR_DONE;
}

static int Open_IO(OXLSER *req_series)
{
    oxlan_devreq *req = Req(req_series);
    OXLDEV *dev = req->device;

    if (dev->flags & XDF_OPEN) {  // opened once; later opens mark the request
        if (dev->flags & XDF_NULL)
            req->modes |= XDM_NULL;
        req->flags |= XRF_OPEN;
        return DR_DONE;
    }

    if (req->modes & XDM_NULL)
        dev->flags |= XDF_NULL;
    else {
        Std_Out = Open_Descriptor(STDOUT_FILENO);
        Std_Inp = Open_Descriptor(STDIN_FILENO);
        Redir_Out = Std_Out == -1 or not isatty(Std_Out);
        Redir_Inp = Std_Inp == -1 or not isatty(Std_Inp);
        // With a terminal on both ends the line editor takes over (unless
        // the terminal refuses raw mode).
        if (not Redir_Out and not Redir_Inp)
            Term_IO = Init_Terminal(Std_Inp, Std_Out);
    }

    req->flags |= XRF_OPEN;
    dev->flags |= XDF_OPEN;
    return DR_DONE;
}

static int Close_IO(OXLSER *req_series)
{
    (void)req_series;  // the descriptors belong to the process
    return DR_DONE;
}

// Writes every byte or fails; `actual` counts the bytes written, also
// those before a failure.
static int Write_IO(OXLSER *req_series)
{
    oxlan_devreq *req = Req(req_series);

    fflush(stdout);
    fflush(stderr);

    if (req->modes & XDM_NULL) {
        req->actual = req->length;
        return DR_DONE;
    }
    if (Std_Out == -1)
        return DR_DONE;

    if (Term_IO != nullptr) {  // the editor follows the current line
        Term_Insert(Term_IO, req->common.data,
                    static_cast<size_t>(req->length),
                    not (req->modes & XDM_TEXT));
        req->actual = req->length;
        return DR_DONE;
    }

    // Binary data goes out as it is, to a terminal too.
    const uint8_t *bytes = req->common.data;
    uint64_t left = req->length;
    req->actual = 0;
    while (left != 0) {
        size_t ask = left > SSIZE_MAX ? SSIZE_MAX : static_cast<size_t>(left);
        ssize_t n = write(Std_Out, bytes, ask);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN or errno == EWOULDBLOCK) {
                Wait_For_Descriptor(Std_Out, POLLOUT);
                continue;
            }
            Fail_OS(errno);
        }
        bytes += n;
        left -= static_cast<uint64_t>(n);
        req->actual += static_cast<uint64_t>(n);
    }
    return DR_DONE;
}

// True when the halt descriptor woke a poll for a halt that is still to be
// taken.  The pipe is emptied either way: a halt ends one read only (when
// the halt is masked, the next read waits again), and a byte left by a
// halt that was taken already (the evaluator clears the signal, nothing
// else empties the pipe) must not end this one.
static bool Halt_Woke_Us(void)
{
    OS_Drain_Halt_Wakeup();
    return (Eval_Signals.load() & SIG_HALT) != 0;
}

// Reads at most `length` bytes into the empty BINARY! `common.binary`;
// blocks until at least one byte, the end of the input or a halt.
static int Read_IO(OXLSER *req_series)
{
    oxlan_devreq *req = Req(req_series);
    req->state &= ~STDIO_STATE_HALTED;
    req->actual = 0;

    OXLVAL *binary = req->common.binary;
    OXL_ASSERT(req->length >= 2);
    OXL_ASSERT(binary != nullptr and CELL_KIND(binary) == OXL_BINARY);
    OXLSER *bin = Cell_Binary_Series(binary);
    OXL_ASSERT(VAL_INDEX(binary) == 0 and BIN_LEN(bin) == 0);
    OXL_ASSERT(SER_REST(bin) > req->length);

    if (Std_Inp == -1) {
        Set_Series_Len_Non_String(bin, 0);
        return DR_DONE;
    }

    // What the C library holds for output (a prompt, say) is shown before
    // the program waits for an answer.
    fflush(stdout);
    fflush(stderr);

    int halt_fd = OS_Halt_Wakeup_Fd();
    uint8_t *into = Series_Data_Raw(bin);
    ssize_t got;
    while (true) {
        struct pollfd polls[2];
        polls[0].fd = Std_Inp;
        polls[0].events = POLLIN;
        polls[0].revents = 0;
        polls[1].fd = halt_fd;
        polls[1].events = POLLIN;
        polls[1].revents = 0;

        int ready = poll(polls, halt_fd == -1 ? 1 : 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            Fail_OS(errno);
        }
        if (halt_fd != -1 and (polls[1].revents & POLLIN) and Halt_Woke_Us()) {
            req->state |= STDIO_STATE_HALTED;
            Set_Series_Len_Non_String(bin, 0);
            return DR_DONE;
        }
        if (polls[0].revents == 0)
            continue;  // only a stale halt byte

        // Readable, at its end, or in error (read tells which).
        got = read(Std_Inp, into, static_cast<size_t>(req->length));
        if (got >= 0)
            break;
        if (errno == EINTR or errno == EAGAIN or errno == EWOULDBLOCK)
            continue;
        Fail_OS(errno);
    }

    Set_Series_Len_Non_String(bin, static_cast<uint32_t>(got));
    req->actual = static_cast<uint64_t>(got);
    return DR_DONE;
}


//=//// THE DEVICE ////////////////////////////////////////////////////////=//

static OXLDEVCMD Dev_Cmds[XDC_MAX] = {
    nullptr,    // XDC_INIT
    &Quit_IO,   // XDC_QUIT
    &Open_IO,   // XDC_OPEN
    &Close_IO,  // XDC_CLOSE
    &Read_IO,   // XDC_READ
    &Write_IO,  // XDC_WRITE
    nullptr,    // XDC_CONNECT
    nullptr,    // XDC_QUERY
    nullptr,    // XDC_CREATE
    nullptr,    // XDC_DELETE
    nullptr,    // XDC_RENAME
    nullptr     // XDC_LOOKUP
};

OXLDEV Dev_StdIO = {
    "Standard IO",
    1,
    Dev_Cmds,
    XDC_MAX,
    sizeof(oxlan_devreq),
    nullptr,
    0,
    nullptr
};

// The POSIX process layer of CALL (see call-posix.hpp).
//
// A child is started with posix_spawn: the descriptors meant for its
// standard streams are duplicated onto 0, 1 and 2, every other descriptor
// is closed in the child (all of ours are close-on-exec as well), its
// signal mask is emptied and every signal goes back to its default action,
// so that a signal the interpreter ignores (SIGPIPE) is not ignored by the
// child.
//
// A waiting run then pumps the pipes from this one thread with poll():
// the input pipe is written without blocking as far as the child reads it,
// output and error are read as they come, so neither side can stall the
// other however much flows both ways.  The child's end is watched through
// a pidfd where the kernel has them (polled with waitpid otherwise), and
// the halt descriptor wakes the loop when a halt is asked for.

#include "call-posix.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

extern char **environ;

namespace {

void Close_Fd(int &fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// A descriptor numbered 3 or above (close-on-exec), so that duplicating the
// child's streams onto 0, 1 and 2 never overwrites one of its sources.
// Closes `fd` when it had to be moved; -1 with errno on failure.
int Above_Standard_Streams(int fd)
{
    if (fd < 0 or fd > 2)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}

int Open_Cloexec(const char *path, int flags)
{
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC, 0666);
    while (fd < 0 and errno == EINTR);
    return Above_Standard_Streams(fd);
}

// A pipe whose two ends are close-on-exec and above the standard streams;
// the parent's end (`parent_end`, 0 for the read end, 1 for the write end)
// is non-blocking.  Returns 0 or the errno.
int Make_Pipe(int ends[2], int parent_end)
{
    if (pipe2(ends, O_CLOEXEC) != 0)
        return errno;
    for (int i = 0; i < 2; ++i) {
        ends[i] = Above_Standard_Streams(ends[i]);
        if (ends[i] < 0) {
            int error = errno;
            Close_Fd(ends[1 - i]);
            return error;
        }
    }
    int flags = fcntl(ends[parent_end], F_GETFL);
    if (flags < 0 or fcntl(ends[parent_end], F_SETFL, flags | O_NONBLOCK) != 0) {
        int error = errno;
        Close_Fd(ends[0]);
        Close_Fd(ends[1]);
        return error;
    }
    return 0;
}

// The descriptors of one run: what the child gets as 0, 1 and 2 (-1 to
// inherit the parent's), and the parent's ends of the pipes.
struct Run_Fds {
    int child[3] = {-1, -1, -1};
    int parent[3] = {-1, -1, -1};

    void Close_Child_Ends() {
        for (int &fd : child)
            Close_Fd(fd);
    }
    void Close_All() {
        Close_Child_Ends();
        for (int &fd : parent)
            Close_Fd(fd);
    }
};

// Opens what the stream of standard descriptor `n` needs.  Returns 0 or
// the errno of what could not be opened.
int Open_Stream(Run_Fds &fds, int n, const Child_Stream &s)
{
    bool input = (n == 0);
    switch (s.kind) {
      case Stream_Kind::INHERIT:
        return 0;

      case Stream_Kind::DEV_NULL:
        fds.child[n] = Open_Cloexec("/dev/null", input ? O_RDONLY : O_WRONLY);
        return fds.child[n] < 0 ? errno : 0;

      case Stream_Kind::FILE_PATH:
        fds.child[n] = input
            ? Open_Cloexec(s.path, O_RDONLY)
            : Open_Cloexec(s.path, O_WRONLY | O_CREAT | O_TRUNC);
        return fds.child[n] < 0 ? errno : 0;

      case Stream_Kind::PIPE: {
        int ends[2];
        int error = Make_Pipe(ends, input ? 1 : 0);
        if (error != 0)
            return error;
        fds.child[n] = input ? ends[0] : ends[1];
        fds.parent[n] = input ? ends[1] : ends[0];
        return 0; }
    }
    return EINVAL;
}

// posix_spawn of the run's program with the child's descriptors in place.
// Returns 0 or the errno (a program that cannot be run reports here: glibc
// passes the exec's failure back).
int Spawn(const Child_Run &run, const int child_fds[3], pid_t *pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0)
        return error;
    error = posix_spawnattr_init(&attr);
    if (error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }

    for (int n = 0; n < 3 and error == 0; ++n)
        if (child_fds[n] >= 0)
            error = posix_spawn_file_actions_adddup2(&actions, child_fds[n], n);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (error == 0)  // descriptors a library opened without close-on-exec
        error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (error == 0)
        error = posix_spawnattr_setsigmask(&attr, &none);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(&attr, &all);
    if (error == 0)
        error = posix_spawnattr_setflags(
            &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    if (error == 0) {
        char *const *argv = const_cast<char *const *>(run.argv);
        error = run.search_path
            ? posix_spawnp(pid, run.argv[0], &actions, &attr, argv, environ)
            : posix_spawn(pid, run.argv[0], &actions, &attr, argv, environ);
    }

    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

pid_t Waitpid_Retrying(pid_t pid, int *status, int options)
{
    pid_t r;
    do
        r = waitpid(pid, status, options);
    while (r < 0 and errno == EINTR);
    return r;
}

// Starts a child that nobody will wait for through an intermediate process
// that spawns it, reports its pid (or the spawn's errno) over a pipe and
// exits at once: the intermediate is reaped here, and the child, adopted by
// init, is reaped by init when it ends.
int Spawn_Detached(const Child_Run &run, const int child_fds[3], pid_t *pid)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return errno;

    struct Report { pid_t pid; int error; };

    pid_t middle = fork();
    if (middle == 0) {
        close(report[0]);
        Report r{-1, 0};
        r.error = Spawn(run, child_fds, &r.pid);
        ssize_t ignored = write(report[1], &r, sizeof r);
        (void)ignored;
        _exit(0);
    }
    int fork_error = errno;
    close(report[1]);
    if (middle < 0) {
        close(report[0]);
        return fork_error;
    }

    Report r{-1, EIO};  // what an intermediate that died unreported means
    size_t got = 0;
    while (got < sizeof r) {
        ssize_t n = read(report[0], reinterpret_cast<char *>(&r) + got, sizeof r - got);
        if (n < 0 and errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(report[0]);
    int status;
    Waitpid_Retrying(middle, &status, 0);

    if (got < sizeof r)
        return EIO;
    if (r.error != 0)
        return r.error;
    *pid = r.pid;
    return 0;
}

int Open_Pidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0)
        return Above_Standard_Streams(static_cast<int>(fd));
#endif
    (void)pid;
    return -1;  // an older kernel: the loop polls waitpid instead
}

int64_t Monotonic_Ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

// Ends a child on a halt or a failed wait: SIGTERM first, then SIGKILL for
// a child still there after `grace_ms`; reaps it either way.
int End_And_Reap(pid_t pid, int grace_ms)
{
    int status = 0;
    if (grace_ms > 0) {
        kill(pid, SIGTERM);
        int64_t deadline = Monotonic_Ms() + grace_ms;
        while (Monotonic_Ms() < deadline) {
            pid_t r = Waitpid_Retrying(pid, &status, WNOHANG);
            if (r == pid or r < 0)
                return status;
            struct timespec pause = {0, 5 * 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    kill(pid, SIGKILL);
    Waitpid_Retrying(pid, &status, 0);
    return status;
}

// Reads what is there from an output pipe into `into`; closes the pipe at
// its end (or on an error, after which nothing more can come from it).
void Drain_Some(int &fd, std::vector<unsigned char> &into)
{
    unsigned char chunk[65536];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
        into.insert(into.end(), chunk, chunk + n);
        return;
    }
    if (n < 0 and (errno == EAGAIN or errno == EINTR))
        return;
    Close_Fd(fd);
}

// Writes what the input pipe takes now; closes it once everything is sent,
// so the child sees the end of its input, or when the child closed its end
// (the rest of the input has nowhere to go).
void Feed_Some(int &fd, const Child_Stream &in, size_t &sent)
{
    if (sent < in.input_size) {
        size_t chunk = in.input_size - sent;
        if (chunk > 65536)
            chunk = 65536;
        ssize_t n = write(fd, in.input + sent, chunk);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (n < 0 and (errno == EAGAIN or errno == EINTR))
            return;
        else {
            Close_Fd(fd);
            return;
        }
    }
    if (sent >= in.input_size)
        Close_Fd(fd);
}

// The pump of a waiting run.  Returns 0 or the errno of a failed poll or
// wait; the child has been reaped either way, and the parent's pipe ends
// are closed.
int Pump_And_Wait(Child_Run &run, Run_Fds &fds)
{
    int &in = fds.parent[0];
    int &out = fds.parent[1];
    int &err = fds.parent[2];
    size_t sent = 0;
    if (in >= 0 and run.in.input_size == 0)
        Close_Fd(in);  // nothing to send: the child reads an end at once

    // A write to a pipe whose reader has gone would raise SIGPIPE and end
    // the interpreter: it is blocked during the pump, and one that the pump
    // raised is taken before it is unblocked.
    sigset_t pipe_signal;
    sigset_t old_mask;
    sigset_t pending;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);

    int pidfd = Open_Pidfd(run.pid);
    bool reaped = false;
    int status = 0;
    int error = 0;
    bool watch_halt = run.halt_fd >= 0;

    while (in >= 0 or out >= 0 or err >= 0 or not reaped) {
        if (run.halt_pending and run.halt_pending()) {
            run.halted = true;
            break;
        }

        struct pollfd polled[5];
        int count = 0;
        int at_in = -1, at_out = -1, at_err = -1, at_pid = -1, at_halt = -1;
        if (in >= 0) {
            at_in = count;
            polled[count++] = {in, POLLOUT, 0};
        }
        if (out >= 0) {
            at_out = count;
            polled[count++] = {out, POLLIN, 0};
        }
        if (err >= 0) {
            at_err = count;
            polled[count++] = {err, POLLIN, 0};
        }
        if (not reaped and pidfd >= 0) {
            at_pid = count;
            polled[count++] = {pidfd, POLLIN, 0};
        }
        if (watch_halt) {
            at_halt = count;
            polled[count++] = {run.halt_fd, POLLIN, 0};
        }

        int timeout = -1;
        if ((not reaped and pidfd < 0) or (not watch_halt and run.halt_pending))
            timeout = HALT_POLL_MS;

        int ready = poll(polled, static_cast<nfds_t>(count), timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }

        if (at_in >= 0 and polled[at_in].revents != 0)
            Feed_Some(in, run.in, sent);
        if (at_out >= 0 and polled[at_out].revents != 0)
            Drain_Some(out, run.out.captured);
        if (at_err >= 0 and polled[at_err].revents != 0)
            Drain_Some(err, run.err.captured);
        if (at_halt >= 0 and polled[at_halt].revents != 0) {
            // Woken with no halt to serve (halting is disabled, so the
            // request stays pending): the descriptor would keep waking
            // the loop, so halts are looked for on a timer instead.
            if (not (run.halt_pending and run.halt_pending()))
                watch_halt = false;
        }
        if (not reaped and (pidfd < 0 or (at_pid >= 0 and polled[at_pid].revents != 0))) {
            pid_t r = Waitpid_Retrying(run.pid, &status, WNOHANG);
            if (r == run.pid)
                reaped = true;
            else if (r < 0) {
                error = errno;
                break;
            }
        }
    }

    if (not reaped)  // a halt, or a failed poll or wait
        status = End_And_Reap(run.pid, run.halted ? HALT_GRACE_MS : 0);
    Close_Fd(pidfd);
    Close_Fd(in);
    Close_Fd(out);
    Close_Fd(err);

    if (not was_pending) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            struct timespec zero = {0, 0};
            sigtimedwait(&pipe_signal, nullptr, &zero);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

    run.exit_code = Exit_Code_Of_Status(status);
    return error;
}

}  // namespace


// The line editor, when it is built in, provides these (see OS_Run_Child).
extern "C" bool Suspend_Terminal_Mode(void) __attribute__((weak));
extern "C" void Resume_Terminal_Mode(void) __attribute__((weak));


int Exit_Code_Of_Status(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}


int OS_Run_Child(Child_Run &run)
{
    run.pid = -1;
    run.exit_code = -1;
    run.halted = false;
    if (run.argv == nullptr or run.argv[0] == nullptr)
        return EINVAL;

    // Captured or fed streams need the parent to stay and pump them.
    bool wait = run.wait
        or run.in.kind == Stream_Kind::PIPE
        or run.out.kind == Stream_Kind::PIPE
        or run.err.kind == Stream_Kind::PIPE;

    Run_Fds fds;
    const Child_Stream *streams[3] = {&run.in, &run.out, &run.err};
    for (int n = 0; n < 3; ++n) {
        int error = Open_Stream(fds, n, *streams[n]);
        if (error != 0) {
            fds.Close_All();
            return error;
        }
    }

    // A child that reads the terminal while we wait for it gets the
    // terminal in its usual mode, not in the line editor's.
    bool suspended = wait and run.in.kind == Stream_Kind::INHERIT
        and Suspend_Terminal_Mode != nullptr and Suspend_Terminal_Mode();

    int error = wait
        ? Spawn(run, fds.child, &run.pid)
        : Spawn_Detached(run, fds.child, &run.pid);
    fds.Close_Child_Ends();  // the child has its copies
    if (error == 0 and wait)
        error = Pump_And_Wait(run, fds);
    else if (error != 0)
        run.pid = -1;
    fds.Close_All();

    if (suspended)
        Resume_Terminal_Mode();
    return error;
}

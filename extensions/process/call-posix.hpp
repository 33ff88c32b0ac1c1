// The POSIX process layer of CALL: starting a program with its standard
// streams redirected, feeding and draining them, and waiting for it.
//
// Nothing here knows the interpreter: the native turns its arguments into
// a Child_Run, calls OS_Run_Child and turns the outcome back into values.
// Every child this layer starts is reaped: a waited-for child by the wait
// (also when the wait is cut short by a halt), one that is not waited for
// is started through a short-lived intermediate process, so that init
// adopts it and reaps it when it ends.

#pragma once

#include <sys/types.h>

#include <cstddef>
#include <vector>

enum class Stream_Kind {
    INHERIT,    // the parent's own descriptor
    DEV_NULL,   // /dev/null
    PIPE,       // input: fed from `input`; output: captured into `captured`
    FILE_PATH   // input: the file read from its start; output: truncated
};

struct Child_Stream {
    Stream_Kind kind = Stream_Kind::INHERIT;
    const char *path = nullptr;  // FILE_PATH: the local name of the file

    const unsigned char *input = nullptr;  // PIPE input: bytes to send
    size_t input_size = 0;

    std::vector<unsigned char> captured;  // PIPE output: what was read
};

struct Child_Run {
    const char *const *argv = nullptr;  // program and arguments, null-ended
    bool search_path = true;  // find argv[0] in PATH unless it has a slash
    bool wait = true;

    Child_Stream in;
    Child_Stream out;
    Child_Stream err;

    // The interpreter's halt: a descriptor that becomes readable when a
    // halt is asked for (-1 when there is none), and the test of whether
    // a halt is pending.  A waiting run polls the test at least every
    // HALT_POLL_MS when it has no descriptor, and also after the
    // descriptor woke it.
    int halt_fd = -1;
    bool (*halt_pending)(void) = nullptr;

    // Outcome.
    pid_t pid = -1;
    int exit_code = -1;   // waited-for runs: the status, 128 + N for signal N
    bool halted = false;  // the wait was cut short by a halt (child ended)
};

constexpr int HALT_POLL_MS = 50;

// How long a child asked to end by SIGTERM on a halt has before SIGKILL.
constexpr int HALT_GRACE_MS = 500;

// Starts the program, and for a waiting run pumps its pipes until they are
// finished and the child has ended.  Returns 0, or the errno of what could
// not be done (a redirection that could not be set up, a program that
// could not be started, a failed wait); on an error no child is left
// running by a waiting run, and no descriptor of the run stays open.
int OS_Run_Child(Child_Run &run);

// The exit code of a wait status: the exit status, or 128 + N for a child
// ended by signal N.
int Exit_Code_Of_Status(int status);

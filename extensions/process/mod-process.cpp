// The Process extension: CALL-INTERNAL* (the native under CALL and CALL*),
// the browser commands, SLEEP, TERMINATE and the environment natives.
//
// CALL runs a program on the POSIX layer of call-posix.cpp: a BLOCK! is the
// argument list itself (no shell sees it), a TEXT! with /SHELL goes to
// /bin/sh -c, and a TEXT! without it is split into arguments by the
// module's PARSE-COMMAND-TO-ARGV*.  A wait, and SLEEP, end early when a
// halt is asked for: they watch the halt descriptor of the device layer,
// which oxlHalt writes to.

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sys-ext-collate.hpp"

#include "call-posix.hpp"
#include "oxl-device.hpp"
#include "sys-eval.hpp"
#include "sys-io.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-protect.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "tmp-ext-process-params.hpp"

extern char **environ;


//=//// HALTING A WAIT ////////////////////////////////////////////////////=//

// The read end of the device layer's halt pipe (-1 before start-up, when
// halts are then looked for on a timer).
static int Halt_Fd(void)
{
    return OS_Halt_Wakeup_Fd();
}

// A halt that the evaluator would take now (not while halting is off).
static bool Halt_Pending(void)
{
    return (Eval_Signals.load() & Eval_Sigmask & SIG_HALT) != 0;
}

// Ends a native cut short by a halt: the halt's throw, started at once
// rather than at the evaluator's next step.
static OXL_R Throw_Pending_Halt(OXLFRM *frame_)
{
    if (Do_Signals_Throws(D_OUT))
        return &PG_R_Thrown;
    return nullptr;  // the halt went away meanwhile: nothing to give
}


//=//// TEXT OF VALUES ////////////////////////////////////////////////////=//

// The UTF-8 of a TEXT!, FILE! or WORD! at its position, which must hold
// no NUL (the system takes names and arguments up to the first one); fails
// naming `param` otherwise.
static std::string Utf8_Without_Nul(OXLFRM *frame_, const RELVAL *v, const RELVAL *param)
{
    uint32_t size;
    const uint8_t *utf8 = Cell_UTF8_Size_At(&size, v);
    if (std::memchr(utf8, 0, size) != nullptr)
        fail(Error_Invalid_Arg(frame_, param));
    return std::string(reinterpret_cast<const char *>(utf8), size);
}

// The local name of a FILE!: on POSIX the file's own spelling (a relative
// name is then taken from the current directory by the system).
static std::string Local_Name_Of_File(OXLFRM *frame_, const RELVAL *file, const RELVAL *param)
{
    return Utf8_Without_Nul(frame_, file, param);
}


//=//// CALL //////////////////////////////////////////////////////////////=//

static bool Is_Capture_Buffer(const RELVAL *v)
{
    return KIND_BYTE(v) == OXL_TEXT or KIND_BYTE(v) == OXL_BINARY;
}

// The redirection of one stream from its refinement's argument (null when
// the refinement is absent).  `path_store` keeps a FILE!'s local name.
static void Set_Stream(
    OXLFRM *frame_, Child_Stream &s, const OXLVAL *arg, const RELVAL *param,
    std::string &path_store, bool input
){
    if (arg == nullptr) {
        s.kind = Stream_Kind::INHERIT;
        return;
    }
    switch (KIND_BYTE(arg)) {
      case OXL_LOGIC:
        s.kind = VAL_LOGIC(arg) ? Stream_Kind::INHERIT : Stream_Kind::DEV_NULL;
        return;

      case OXL_FILE:
        path_store = Local_Name_Of_File(frame_, arg, param);
        s.kind = Stream_Kind::FILE_PATH;
        s.path = path_store.c_str();
        return;

      case OXL_TEXT:
      case OXL_BINARY:
        s.kind = Stream_Kind::PIPE;
        if (input) {
            if (KIND_BYTE(arg) == OXL_TEXT) {
                uint32_t size;
                s.input = Cell_UTF8_Size_At(&size, arg);
                s.input_size = size;
            }
            else {
                s.input = Cell_Binary_At(arg);
                s.input_size = VAL_LEN_AT(arg);
            }
        }
        return;

      default:
        fail(Error_Invalid_Arg(frame_, param));
    }
}

// The module this extension's natives belong to.
static const RELVAL *Process_Module(OXLFRM *frame_)
{
    return ARR_AT(ACT_DETAILS(FRM_PHASE(frame_)), 1);
}

// Adds the captured bytes to a TEXT! or BINARY! buffer: text with its line
// endings made LF, inserted at the buffer's position, except for error
// output to a BINARY!, which is appended at its tail.
static void Deliver_Capture(const OXLVAL *buffer, const std::vector<unsigned char> &bytes, bool is_error)
{
    OXLVAL *binary = oxlSizedBinary(bytes.data(), bytes.size());
    if (KIND_BYTE(buffer) == OXL_TEXT)
        oxlElide("insert", buffer, "deline", oxlR(binary), oxlEND);
    else if (is_error)
        oxlElide("append", buffer, oxlR(binary), oxlEND);
    else
        oxlElide("insert", buffer, oxlR(binary), oxlEND);
}

//
//  call-internal*: native [
//      "Run another program by spawning a new process"
//      return: [integer! object!]
//          "Exit code (with /wait), process id (without), or an object of both"
//      command [text! block! file!]
//          "OS-local command line, block with arguments, executable file"
//      /wait "Wait for command to terminate before returning"
//      /console "Runs command with I/O redirected to console"
//      /shell "Forces command to be run from shell"
//      /info "Returns process information object"
//      /input [text! binary! file! logic!]
//          "Redirects stdin (false=/dev/null, true=inherit)"
//      /output [text! binary! file! logic!]
//          "Redirects stdout (false=/dev/null, true=inherit)"
//      /error [text! binary! file! logic!]
//          "Redirects stderr (false=/dev/null, true=inherit)"
//  ]
//
DECLARE_EXT_NATIVE(process, call_internal_p)
{
    INCLUDE_PARAMS_OF_CALL_INTERNAL_P;

    const OXLVAL *input = REF(input) ? ARG(input) : nullptr;
    const OXLVAL *output = REF(output) ? ARG(output) : nullptr;
    const OXLVAL *error = REF(error) ? ARG(error) : nullptr;

    // Capture buffers are checked before anything starts.
    if (output and Is_Capture_Buffer(output))
        Fail_If_Value_Read_Only(output, SPECIFIED);
    if (error and Is_Capture_Buffer(error))
        Fail_If_Value_Read_Only(error, SPECIFIED);

    bool wait = REF(wait)
        or (input and Is_Capture_Buffer(input))
        or (output and Is_Capture_Buffer(output))
        or (error and Is_Capture_Buffer(error));

    // The argument list.
    std::vector<std::string> args;
    OXLVAL *command = ARG(command);
    bool search_path = true;
    switch (KIND_BYTE(command)) {
      case OXL_TEXT:
        if (REF(shell)) {
            args.push_back("/bin/sh");
            args.push_back("-c");
            args.push_back(Utf8_Without_Nul(frame_, command, PARAM(command)));
            search_path = false;
        }
        else {
            // Split as the module's helper splits a command line; its
            // result is an argument block like any other.
            OXLVAL *split = oxlValue(
                "select", Process_Module(frame_), "'parse-command-to-argv*",
                oxlEND);
            OXLVAL *block = oxlValue(oxlR(split), command, oxlEND);
            for (const RELVAL *item = Cell_Array_At(block); not IS_END(item); ++item)
                args.push_back(Utf8_Without_Nul(frame_, item, PARAM(command)));
            oxlRelease(block);
        }
        break;

      case OXL_FILE:
        args.push_back(Local_Name_Of_File(frame_, command, PARAM(command)));
        break;

      case OXL_BLOCK: {
        const RELVAL *item = Cell_Array_At(command);
        if (IS_END(item))
            fail("Empty argv[] block passed to CALL");
        for (; not IS_END(item); ++item) {
            if (KIND_BYTE(item) == OXL_TEXT)
                args.push_back(Utf8_Without_Nul(frame_, item, PARAM(command)));
            else if (KIND_BYTE(item) == OXL_FILE)
                args.push_back(Local_Name_Of_File(frame_, item, PARAM(command)));
            else
                fail(Error_Invalid_Arg(frame_, PARAM(command)));
        }
        break; }

      default:
        fail(Error_Invalid_Arg(frame_, PARAM(command)));
    }
    if (REF(shell) and KIND_BYTE(command) != OXL_TEXT) {
        // The shell runs the list as its arguments ("$@"), so PATH,
        // functions and built-ins apply, but no argument is re-read as
        // shell code.
        args.insert(args.begin(), {"/bin/sh", "-c", "\"$@\"", "sh"});
        search_path = false;
    }
    if (args.empty())
        fail("Empty argv[] block passed to CALL");

    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    Child_Run run;
    run.argv = argv.data();
    run.search_path = search_path;
    run.wait = wait;
    run.halt_fd = Halt_Fd();
    run.halt_pending = &Halt_Pending;

    std::string in_path;
    std::string out_path;
    std::string err_path;
    Set_Stream(frame_, run.in, input, PARAM(input), in_path, true);
    Set_Stream(frame_, run.out, output, PARAM(output), out_path, false);
    Set_Stream(frame_, run.err, error, PARAM(error), err_path, false);

    int os_error = OS_Run_Child(run);
    if (os_error != 0)
        fail(VAL_CONTEXT(oxlError_OS(os_error)));

    if (run.halted)
        return Throw_Pending_Halt(frame_);

    if (output and Is_Capture_Buffer(output))
        Deliver_Capture(output, run.out.captured, false);
    if (error and Is_Capture_Buffer(error))
        Deliver_Capture(error, run.err.captured, true);

    if (REF(info)) {
        if (REF(wait))
            return oxlValue(
                "make object! [id:", oxlR(oxlInteger(run.pid)),
                "exit-code:", oxlR(oxlInteger(run.exit_code)), "]", oxlEND);
        return oxlValue("make object! [id:", oxlR(oxlInteger(run.pid)), "]", oxlEND);
    }
    return Init_Integer_Cell(D_OUT, REF(wait) ? run.exit_code : run.pid);
}


//=//// BROWSERS //////////////////////////////////////////////////////////=//

// Appends to `browsers` the argument block of one command template:
// `words` split at spaces, "%s" in a word made "%1", and a "%1" argument
// added when no word holds one.
static void Append_Browser(OXLVAL *browsers, const std::string &command)
{
    OXLVAL *argv = oxlValue("copy []", oxlEND);
    bool has_location = false;
    size_t at = 0;
    while (at < command.size()) {
        size_t end = command.find(' ', at);
        if (end == std::string::npos)
            end = command.size();
        if (end > at) {
            std::string word = command.substr(at, end - at);
            for (size_t s = word.find("%s"); s != std::string::npos; s = word.find("%s", s + 2))
                word[s + 1] = '1';
            if (word.find("%1") != std::string::npos)
                has_location = true;
            oxlElide("append", argv, oxlR(oxlSizedText(word.data(), word.size())), oxlEND);
        }
        at = end + 1;
    }
    if (oxlDid("empty?", argv, oxlEND)) {
        oxlRelease(argv);
        return;
    }
    if (not has_location)
        oxlElide("append", argv, "{%1}", oxlEND);
    oxlElide("append/only", browsers, oxlR(argv), oxlEND);
}

//
//  export get-os-browsers: native [
//      "Ask the OS or registry what command(s) to use for starting a browser."
//      return: [block!]
//          "Block of argument blocks, where %1 should be substituted with the location"
//  ]
//
DECLARE_EXT_NATIVE(process, get_os_browsers)
{
    INCLUDE_PARAMS_OF_GET_OS_BROWSERS;
    (void)frame_;

    OXLVAL *browsers = oxlValue("copy []", oxlEND);

    // The user's choice first: BROWSER is a list of commands separated
    // by colons, "%s" standing for the location.
    const char *env = getenv("BROWSER");
    if (env != nullptr) {
        std::string list(env);
        size_t at = 0;
        while (at <= list.size()) {
            size_t end = list.find(':', at);
            if (end == std::string::npos)
                end = list.size();
            Append_Browser(browsers, list.substr(at, end - at));
            at = end + 1;
        }
    }

    // Then the desktop's opener and the system's default browsers.
    Append_Browser(browsers, "xdg-open %1");
    Append_Browser(browsers, "x-www-browser %1");
    Append_Browser(browsers, "sensible-browser %1");
    return browsers;
}


//=//// SLEEP /////////////////////////////////////////////////////////////=//

static int64_t Monotonic_Ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

//
//  export sleep: native [
//      "Use system sleep to wait a certain amount of time (doesn't use PORT!s)."
//      return: [void!]
//      duration [integer! decimal! time!]
//          "Length to sleep (integer and decimal are measuring seconds)"
//  ]
//
DECLARE_EXT_NATIVE(process, sleep)
{
    INCLUDE_PARAMS_OF_SLEEP;

    int32_t msec = Milliseconds_From_Value(ARG(duration));
    int64_t deadline = Monotonic_Ms() + msec;
    int halt_fd = Halt_Fd();

    for (;;) {
        if (Halt_Pending())
            return Throw_Pending_Halt(frame_);
        int64_t left = deadline - Monotonic_Ms();
        if (left <= 0)
            break;
        if (halt_fd >= 0) {
            struct pollfd p = {halt_fd, POLLIN, 0};
            int ready = poll(&p, 1, static_cast<int>(left));
            if (ready > 0 and not Halt_Pending())
                halt_fd = -1;  // a halt that waits for halting to be on
        }
        else {
            int64_t step = left < HALT_POLL_MS ? left : HALT_POLL_MS;
            struct timespec pause = {
                static_cast<time_t>(step / 1000),
                static_cast<long>((step % 1000) * 1000000)
            };
            nanosleep(&pause, nullptr);
        }
    }
    return Init_Void(D_OUT);
}


//=//// TERMINATE /////////////////////////////////////////////////////////=//

[[noreturn]] static void Fail_No_Such_Process(const OXLVAL *pid)
{
    oxlJumps("fail spaced [{The target process (group) does not exist:}", pid, "]", oxlEND);
    panic("FAIL returned");
}

[[noreturn]] static void Fail_No_Permission(void)
{
    fail("The process does not have enough permission");
}

[[noreturn]] static void Fail_Terminate_Error(int code)
{
    oxlJumps(
        "fail spaced [{Terminate failed with error number:}",
        oxlR(oxlInteger(code)), "]", oxlEND);
    panic("FAIL returned");
}

//
//  export terminate: native [
//      "Terminate a process (not current one)"
//      return: [<opt>]
//      pid [integer!] "The process ID"
//  ]
//
DECLARE_EXT_NATIVE(process, terminate)
{
    INCLUDE_PARAMS_OF_TERMINATE;

    int64_t pid = Cell_Int64(ARG(pid));
    if (pid == static_cast<int64_t>(getpid()))
        fail("Use QUIT or EXIT-OXLAN to terminate current process, instead");

    // kill() would take 0 and negative numbers as process groups (and -1
    // as every process there is): none of them names one process.
    if (pid <= 0 or pid > INT_MAX)
        Fail_No_Such_Process(ARG(pid));

    if (kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
        if (errno == ESRCH)
            Fail_No_Such_Process(ARG(pid));
        if (errno == EPERM)
            Fail_No_Permission();
        Fail_Terminate_Error(errno);
    }
    return nullptr;
}


//=//// ENVIRONMENT ///////////////////////////////////////////////////////=//

//
//  export get-env: native [
//      "Returns the value of an OS environment variable (for current process)."
//      return: [<opt> text!]
//          "String the variable was set to, or null if not set"
//      variable [text! word!]
//          "Name of variable to get (case-insensitive in Windows)"
//  ]
//
DECLARE_EXT_NATIVE(process, get_env)
{
    INCLUDE_PARAMS_OF_GET_ENV;

    std::string name = Utf8_Without_Nul(frame_, ARG(variable), PARAM(variable));
    const char *value = getenv(name.c_str());
    if (value == nullptr)
        return nullptr;
    return oxlText(value);
}

//
//  export set-env: native [
//      "Sets value of operating system environment variable for current process."
//      return: [<opt> text!] "Returns same value passed in"
//      variable [<blank> text! word!]
//          "Variable to set (case-insensitive in Windows)"
//      value [<opt> text!] "Value to set the variable to, or NULL to unset it"
//  ]
//
DECLARE_EXT_NATIVE(process, set_env)
{
    INCLUDE_PARAMS_OF_SET_ENV;

    std::string name = Utf8_Without_Nul(frame_, ARG(variable), PARAM(variable));
    OXLVAL *value = ARG(value);
    int result;
    if (Is_Nulled(value))
        result = unsetenv(name.c_str());
    else {
        std::string text = Utf8_Without_Nul(frame_, value, PARAM(value));
        result = setenv(name.c_str(), text.c_str(), 1);
    }
    if (result != 0)  // an empty name, or one holding "="
        fail("environment variable couldn't be modified");

    if (Is_Nulled(value))
        return nullptr;
    Copy_Cell_Value(D_OUT, value);
    return D_OUT;
}

//
//  export list-env: native [
//      "Returns a map of OS environment variables (for current process)."
//      return: [map!]
//  ]
//
DECLARE_EXT_NATIVE(process, list_env)
{
    INCLUDE_PARAMS_OF_LIST_ENV;
    (void)frame_;

    OXLVAL *map = oxlValue("make map! []", oxlEND);
    for (char **entry = environ; entry and *entry; ++entry) {
        const char *equals = std::strchr(*entry, '=');
        if (equals == nullptr or equals == *entry)
            continue;  // no name
        oxlElide(
            "append", map, "reduce [",
            oxlR(oxlSizedText(*entry, static_cast<size_t>(equals - *entry))),
            oxlR(oxlText(equals + 1)), "]", oxlEND);
    }
    return map;
}

// The oxlan program: an ordinary client of the embedding API.
//
// It boots the interpreter, takes the host start-up script carried in the
// program (its plain text, embedded at build time), runs it to get its start-up
// function, calls that function with the command-line arguments (one TEXT!
// each, the program path first) and hands the instruction it returns to
// the console extension, whose CONSOLE native runs it and then, unless the
// instruction ends it, the read-eval-print loop.  The exit status is the
// INTEGER! that CONSOLE returns.
//
// The interpreter runs on a thread of its own with a large machine stack:
// how deep scripts may recurse follows the size of that stack.

#include <cstdint>
#include <cstdio>

#include <malloc.h>

#include "oxlan.h"

// The host script's UTF-8 text, generated at build time.
extern "C" const unsigned char Host_Script_Text[];
extern "C" const size_t Host_Script_Size;

namespace {

struct Command_Line {
    int argc;
    char **argv;
};

int Run_Interpreter(void *opaque)
{
    auto *cl = static_cast<Command_Line *>(opaque);

    oxlStartup();  // a failure during boot is a crash report, not a return

    OXLVAL *argv = oxlValue("copy []", oxlEND);
    for (int i = 0; i < cl->argc; ++i) {
        if (cl->argv[i] == nullptr)
            continue;
        // Arguments are UTF-8 on this platform; TEXT! decodes them.
        oxlElide("append", argv, oxlR(oxlText(cl->argv[i])), oxlEND);
    }

    OXLVAL *bin = oxlSizedBinary(Host_Script_Text, Host_Script_Size);

    OXLVAL *code = oxlValue(
        "use [code] [",
            "transcode 'code", oxlR(bin),
            "bind/only/set code lib",
            "bind code lib",
            "do code",
        "]", oxlEND);

    if (oxlNot("action?", oxlQ(code, oxlEND), oxlEND))
        oxlJumps("panic-value", oxlQ(code, oxlEND), oxlEND);

    OXLVAL *result = oxlValue("entrap [", code, oxlR(argv), "]", oxlEND);
    oxlRelease(code);

    if (oxlDid("error?", result, oxlEND))
        oxlJumps("panic", result, oxlEND);

    OXLVAL *instruction = oxlValue("first", result, oxlEND);
    oxlRelease(result);

    OXLVAL *status = oxlValue(
        "console/provoke", oxlQ(instruction, oxlEND), oxlEND);
    oxlRelease(instruction);
    int exit_code = static_cast<int>(oxlUnboxInteger(oxlR(status), oxlEND));

    oxlShutdown(false);
    return exit_code;
}

}  // namespace

int main(int argc, char **argv)
{
    // The interpreter's thread allocates from the heap's main arena, which
    // grows in large steps, rather than from an arena of its own, which the
    // C library grows a page at a time with a system call for each.
    mallopt(M_ARENA_MAX, 1);

    Command_Line cl{argc, argv};
    return oxlRunWithStack(&Run_Interpreter, &cl, 0);
}

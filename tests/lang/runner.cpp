// The runner of the language tables through the embedding API: a host of
// the interpreter that boots it and hands the table files to run-table.oxl,
// the script that runs every case of a table (the program runs the same
// script: oxlan run-table.oxl FILE...).
//
//   oxl-lang-runner [--stack-mib N] FILE...
//
// The interpreter runs on a thread of its own whose machine stack has the
// size the program gives its interpreter, or N MiB (the tables that reach
// the stack limit on purpose take a smaller one, so they reach it sooner).
//
// Besides what the script checks, this host checks what only the embedding
// API can see: that the data stack is where it was before the tables ran,
// and that after shut-down every byte of memory was given back.  The exit
// status is the script's (0 when every case of every file held, 1
// otherwise), or 1 when either of those checks fails.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oxlan.h"

#include "sys-api.hpp"
#include "sys-stack.hpp"

#ifndef OXL_LANG_RUN_TABLE
#error "OXL_LANG_RUN_TABLE must name the table script run-table.oxl"
#endif

namespace {

struct Runner_Args {
    int argc;
    char **argv;
    int first_file;
};

// Runs the script under QUIT's catch: the status it quits with.
OXLVAL *Run_Script(void *opaque)
{
    auto *args = static_cast<Runner_Args *>(opaque);

    // As the host's start-up script does: the schemes, then every built-in
    // extension in table order, so that tables can use ports and files.
    // The directory current at start-up is kept, as the host's start-up
    // script keeps it, for the tables to run in.
    oxlElide(
        "sys/init-schemes\n"
        "for-each c builtin-extensions [load-extension c]\n"
        "system/options/path: what-dir", oxlEND);

    OXLVAL *files = oxlValue("copy []", oxlEND);
    for (int i = args->first_file; i < args->argc; ++i)
        oxlElide("append", files, oxlR(oxlText(args->argv[i])), oxlEND);

    OXLVAL *status = oxlValue(
        "catch/quit [do/only/args local-to-file", oxlR(oxlText(OXL_LANG_RUN_TABLE)),
            oxlR(files), "]", oxlEND);
    if (status != nullptr)
        oxlUnmanage(status);  // outlives this rescue's frame
    return status;
}

// Boots the interpreter, runs the tables and shuts it down; the exit
// status.
int Run_Tables(void *opaque)
{
    oxlStartup();

    int status = 1;
    uint32_t dsp = DSP;
    OXLVAL *result = oxlRescue(&Run_Script, opaque);
    if (result == nullptr)
        printf("run-table.oxl quit without a status\n");
    else if (oxlDid("error?", result, oxlEND)) {
        printf("run-table.oxl failed:\n");
        oxlElide("print form", result, oxlEND);
    }
    else if (oxlDid("integer?", result, oxlEND))
        status = static_cast<int>(oxlUnboxInteger(result, oxlEND));
    else
        printf("run-table.oxl quit without an INTEGER! status\n");
    if (result != nullptr)
        oxlRelease(result);

    if (DSP != dsp) {
        printf("the data stack was left at %u (was %u)\n",
               static_cast<unsigned>(DSP), static_cast<unsigned>(dsp));
        status = 1;
    }

    oxlShutdown(true);
    if (PG_Mem_Usage != 0) {
        printf("after shut-down %lld bytes were not given back\n",
               static_cast<long long>(PG_Mem_Usage));
        status = 1;
    }
    return status;
}

}  // namespace


// The tables run on a thread with the large stack the program itself runs
// its interpreter on, so deep recursion is tested as users meet it.
int main(int argc, char **argv)
{
    Runner_Args args{argc, argv, 1};
    size_t stack_size = 0;  // the program's default
    if (argc >= 3 and strcmp(argv[1], "--stack-mib") == 0) {
        char *end;
        long mib = strtol(argv[2], &end, 10);
        if (*end != '\0' or mib <= 0 or mib > 65536) {
            fprintf(stderr, "%s: --stack-mib needs a size in MiB, not %s\n", argv[0], argv[2]);
            return 2;
        }
        stack_size = static_cast<size_t>(mib) * 1024 * 1024;
        args.first_file = 3;
    }
    if (args.first_file >= argc) {
        fprintf(stderr, "usage: %s [--stack-mib N] TABLE-FILE...\n", argv[0]);
        return 2;
    }
    return oxlRunWithStack(&Run_Tables, &args, stack_size);
}

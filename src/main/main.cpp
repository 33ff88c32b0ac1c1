// The oxlan program: an ordinary client of the embedding API.
//
// It boots the interpreter, and would then hand the command line to the host
// start-up script and let the console extension run what that script asks
// for.  Neither the host script nor the console exists yet, so after a
// complete start-up the program says so, shuts the interpreter down cleanly
// and ends with status 1.
//
// The interpreter runs on a thread of its own with a large machine stack:
// how deep scripts may recurse follows the size of that stack.

#include <cstdio>

#include "oxlan.h"

namespace {

int Run_Interpreter(void *)
{
    oxlStartup();  // a failure during boot is a crash report, not a return

    std::fputs(
        "oxlan: the console is not built yet (the interpreter booted and shut"
        " down; there is nothing to run scripts with)\n",
        stderr);

    oxlShutdown(false);
    return 1;
}

}  // namespace

int main(int, char **)
{
    return oxlRunWithStack(&Run_Interpreter, nullptr, 0);
}

// Natives whose spec is in the boot block but whose code is not written yet
// are bound to generated functions that end up here.

#include <cstdio>
#include <cstdlib>

#include "sys-native.hpp"

[[noreturn]] void Fail_Native_Not_Built(const char *name)
{
    std::fprintf(stderr, "native %s is not built yet\n", name);
    std::fflush(stderr);
    std::exit(255);
}

// Statistics and profiling natives.
//
// CALLGRIND would switch the instrumentation of an external profiler on
// and off; this executable is not built with that profiler's header, so
// the native only says so.

#include "sys-native.hpp"
#include "sys-trap.hpp"

//
//  callgrind: native [
//      "Provide access to services in <valgrind/callgrind.h>"
//      return: [void!]
//      'instruction [word!] "Currently just either ON or OFF"
//  ]
//
DECLARE_NATIVE(callgrind)
{
    (void)frame_;
    fail("This executable wasn't compiled with INCLUDE_CALLGRIND_NATIVE");
}

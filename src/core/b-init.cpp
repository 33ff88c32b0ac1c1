// Start-up and shut-down of the interpreter core.  The boot sequence is not
// built yet; this file holds the version of the core until then.

#include "tmp-kinds.hpp"

extern "C" const char *Oxl_Core_Version(void)
{
    return "0.1.0";
}

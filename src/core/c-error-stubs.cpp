// Placeholders for the failures of the memory layer (see sys-fail-stubs.hpp).
// Each panics with a message naming the error until errors can be raised.

#include <cinttypes>
#include <cstdio>

#include "sys-fail-stubs.hpp"
#include "sys-panic.hpp"

[[noreturn]] void Fail_Placeholder(const char *category, const char *id,
                                   const char *detail)
{
    char msg[256];
    if (detail)
        snprintf(msg, sizeof msg, "%s: %s (%s error; raising errors is not built yet)",
                 id, detail, category);
    else
        snprintf(msg, sizeof msg, "%s (%s error; raising errors is not built yet)",
                 id, category);
    panic(msg);
}

[[noreturn]] void Fail_No_Memory(uint64_t size)
{
    char detail[96];
    snprintf(detail, sizeof detail, "cannot allocate %" PRIu64 " bytes", size);
    Fail_Placeholder("Internal", "no-memory", detail);
}

[[noreturn]] void Fail_Locked_Series(void)
{
    Fail_Placeholder("Internal", "locked-series", nullptr);
}

[[noreturn]] void Fail_Past_End(void)
{
    Fail_Placeholder("Script", "past-end", nullptr);
}

[[noreturn]] void Fail_Series_Data_Freed(void)
{
    Fail_Placeholder("Access", "series-data-freed", nullptr);
}

[[noreturn]] void Fail_Series_Auto_Locked(void)
{
    Fail_Placeholder("Access", "series-auto-locked", nullptr);
}

[[noreturn]] void Fail_Series_Held(void)
{
    Fail_Placeholder("Access", "series-held", nullptr);
}

[[noreturn]] void Fail_Series_Frozen(void)
{
    Fail_Placeholder("Access", "series-frozen", nullptr);
}

[[noreturn]] void Fail_Series_Protected(void)
{
    Fail_Placeholder("Access", "series-protected", nullptr);
}

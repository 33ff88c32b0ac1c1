// Failures the memory layer must raise before the error system exists.
//
// Each function names the error it stands for (category and id).  Until
// errors can be built and raised, each one panics with a message that names
// the error and says that raising errors is not built yet.  When the error
// system lands, these bodies become `fail (Error_...)` calls, in this one
// place, and the callers stay as they are.

#pragma once

#include <cstdint>

// The generic placeholder: panics with "<id>: <detail> (<category> error;
// raising errors is not built yet)"; detail may be null.
[[noreturn]] void Fail_Placeholder(const char *category, const char *id,
                                   const char *detail);

// Internal no-memory ("not enough memory:" :arg1 "bytes").
[[noreturn]] void Fail_No_Memory(uint64_t size);

// Internal locked-series ("locked series expansion").
[[noreturn]] void Fail_Locked_Series(void);

// Script past-end ("out of range or past end").
[[noreturn]] void Fail_Past_End(void);

// Access series-data-freed.
[[noreturn]] void Fail_Series_Data_Freed(void);

// Access series-auto-locked, series-held, series-frozen, series-protected.
[[noreturn]] void Fail_Series_Auto_Locked(void);
[[noreturn]] void Fail_Series_Held(void);
[[noreturn]] void Fail_Series_Frozen(void);
[[noreturn]] void Fail_Series_Protected(void);

// Failures the memory layer raises, by the error each names (category and
// id).  They sit here, apart from the error builders, so that the low-level
// headers that raise them need not include the error system.

#pragma once

#include <cstdint>

// Raises the catalog error named by its category and id spellings; every
// argument its template names is a TEXT! of the detail (BLANK! when the
// detail is null).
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

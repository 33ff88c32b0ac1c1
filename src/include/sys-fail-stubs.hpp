// Failures the memory layer raises, by the error each names (category and
// id).  They sit here, apart from the error builders, so that the low-level
// headers that raise them need not include the error system.

#pragma once

#include <cstdint>

struct RELVAL;

// Script invalid-type (:arg1 "type is not allowed here"), naming the
// datatype of the value (an extension type's own for a CUSTOM! value).
[[noreturn]] void Fail_Invalid_Type(const RELVAL *v);

// Math size-limit ("maximum limit reached:" :arg1), with the size asked for.
[[noreturn]] void Fail_Size_Limit(uint64_t size);

// Script block-skip-wrong ("Block is not even multiple of skip size").
[[noreturn]] void Fail_Block_Skip_Wrong(void);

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

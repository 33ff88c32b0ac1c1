// The failures of the memory layer (see sys-fail-stubs.hpp): each raises
// the error of the catalog it names.

#include <cstring>

#include "sys-fail-stubs.hpp"
#include "sys-panic.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-error.hpp"

// The symbol of a catalog word given by its spelling.
static int Symbol_Of_Text(const char *text)
{
    OXLSTR *spelling = Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(text), strlen(text));
    int sym = STR_SYMBOL(spelling);
    if (sym == 0)
        panic(text);  // only catalog words are named here
    return sym;
}

[[noreturn]] void Fail_Placeholder(const char *category, const char *id,
                                   const char *detail)
{
    int cat_sym = Symbol_Of_Text(category);
    int id_sym = Symbol_Of_Text(id);

    OXLVAL cell;
    RELVAL *arg = Prepare_Stack_Cell(&cell);
    if (detail != nullptr)
        Init_Error_Text(arg, reinterpret_cast<const uint8_t *>(detail), strlen(detail));
    else
        Reset_Cell_Header_Tracked(arg, OXL_BLANK, 0);

    // Every argument the template names gets the detail; the rest are
    // ignored.
    const OXLVAL *a = KNOWN(arg);
    fail(Error(cat_sym, id_sym, a, a, a, oxlEND));
}

[[noreturn]] void Fail_No_Memory(uint64_t size)
{
    OXLVAL cell;
    RELVAL *count = Prepare_Stack_Cell(&cell);
    Init_Integer_Cell(count, static_cast<int64_t>(size));
    fail(Error_No_Memory_From_Cell(KNOWN(count)));
}

[[noreturn]] void Fail_Locked_Series(void)
{
    fail(Error_Locked_Series());
}

[[noreturn]] void Fail_Past_End(void)
{
    fail(Error_Past_End());
}

[[noreturn]] void Fail_Series_Data_Freed(void)
{
    fail(Error_Series_Data_Freed());
}

[[noreturn]] void Fail_Series_Auto_Locked(void)
{
    fail(Error_Series_Auto_Locked());
}

[[noreturn]] void Fail_Series_Held(void)
{
    fail(Error_Series_Held());
}

[[noreturn]] void Fail_Series_Frozen(void)
{
    fail(Error_Series_Frozen());
}

[[noreturn]] void Fail_Series_Protected(void)
{
    fail(Error_Series_Protected());
}

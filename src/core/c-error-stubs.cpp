// The failures of the memory layer (see sys-fail-stubs.hpp): each raises
// the error of the catalog it names.

#include "sys-fail-stubs.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-error.hpp"

[[noreturn]] void Fail_Invalid_Type(const RELVAL *v)
{
    fail(Error_Invalid_Type_From_Cell(Type_Of(v)));
}

[[noreturn]] void Fail_Size_Limit(uint64_t size)
{
    OXLVAL cell;
    RELVAL *count = Prepare_Stack_Cell(&cell);
    Init_Integer_Cell(count, static_cast<int64_t>(size));
    fail(Error_Size_Limit(KNOWN(count)));
}

[[noreturn]] void Fail_Block_Skip_Wrong(void)
{
    fail(Error_Block_Skip_Wrong());
}

// Building the error takes memory.  When that allocation fails as well,
// the error reserved at start-up is raised instead, naming the size that
// was asked for in the first place.
[[noreturn]] void Fail_No_Memory(uint64_t size)
{
    static bool building = false;
    static uint64_t asked = 0;

    if (building and Root_No_Memory_Error != nullptr) {
        OXLCTX *reserved = VAL_CONTEXT(Root_No_Memory_Error);
        Init_Integer_Cell(ERR_ARG(reserved, 1), static_cast<int64_t>(asked));
        fail(reserved);
    }

    struct Building_Scope {
        Building_Scope() { building = true; }
        ~Building_Scope() { building = false; }
    };

    OXLCTX *error;
    {
        Building_Scope scope;
        asked = size;
        OXLVAL cell;
        RELVAL *count = Prepare_Stack_Cell(&cell);
        Init_Integer_Cell(count, static_cast<int64_t>(size));
        error = Error_No_Memory_From_Cell(KNOWN(count));
    }
    fail(error);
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

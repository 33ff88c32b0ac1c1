// TEST-LIBOXLAN: a small self-test of the embedding API from inside the
// interpreter.  Each test gives its number and whether it held; the result
// is a block of those pairs.

#include <cstdint>

#include "oxlan.h"
#include "sys-native.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "sys-stubs.hpp"


//
//  test-liboxlan: native [
//      "Run the self-test of the embedding API and return its results"
//      return: [text! block!]
//      :value [<end> <opt> any-value!] "Not used"
//  ]
//
DECLARE_NATIVE(test_liboxlan)
{
    INCLUDE_PARAMS_OF_TEST_LIBOXLAN;
    (void)ARG(value);

    // 1: a value handle spliced after text, released after its use.
    bool test1 = oxlUnboxInteger("1 +", oxlR(oxlInteger(2)), oxlEND) == 3;

    // 2: the address of a handle made by the language to be released
    // after its first use, spliced into a call that quotes what it
    // splices.
    int64_t address = oxlUnboxInteger("api-transient {Hello}", oxlEND);
    const void *transient = reinterpret_cast<const void *>(static_cast<intptr_t>(address));
    bool test2 = oxlDidQ("{Hello} =", transient, oxlEND);

    OXLARR *a = New_Array_Core(4, 0);
    Init_Integer_Cell(ARR_AT(a, 0), 1);
    Init_Logic_Cell(ARR_AT(a, 1), test1);
    Init_Integer_Cell(ARR_AT(a, 2), 2);
    Init_Logic_Cell(ARR_AT(a, 3), test2);
    Set_Array_Len_And_Terminate(a, 4);
    return Init_Any_Series_At_Core(D_OUT, OXL_BLOCK, a, 0, nullptr);
}

// The ANY-ARRAY! datatype: the path hook of the eight array kinds.

#include <cstdint>

#include "sys-path.hpp"

#include "sys-bind.hpp"
#include "sys-protect.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-word.hpp"


// A position from the value's index: by number (1 is the item at the
// index, -1 the one before it), after the first word of the picker's
// spelling (any case, any word kind), or by logic (true the item at the
// index, false the one after).  Out of range picks null and refuses a poke.
OXL_R PD_Array(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    OXLVAL *array_value = pvs->out;
    if (opt_setval)
        Fail_If_Value_Read_Only(array_value, SPECIFIED);

    OXLARR *a = Cell_Array(array_value);
    int64_t index = VAL_INDEX(array_value);
    int64_t len = ARR_LEN(a);
    int64_t n;

    uint8_t k = KIND_BYTE(picker);
    if (k == OXL_INTEGER or k == OXL_DECIMAL) {
        int32_t i = Int32(picker);
        if (i == 0)
            return nullptr;
        n = i > 0 ? index + i - 1 : index + i;
    }
    else if (k == OXL_WORD) {
        const OXLSTR *canon = Cell_Word_Canon(picker);
        n = len;  // out of range unless found
        for (int64_t i = index; i < len; ++i) {
            const RELVAL *item = ARR_AT(a, static_cast<uint32_t>(i));
            if (
                ANY_WORD_KIND(KIND_BYTE(item))
                and Cell_Word_Canon(item) == canon
            ){
                n = i + 1;
                break;
            }
        }
    }
    else if (k == OXL_LOGIC)
        n = VAL_LOGIC(picker) ? index : index + 1;
    else
        Fail_Not_Built("picking from an array by value (Find_In_Array_Simple)");

    if (n < 0 or n >= len)
        return opt_setval ? R_UNHANDLED : nullptr;

    pvs->u.ref.cell = ARR_AT(a, static_cast<uint32_t>(n));
    pvs->u.ref.specifier = Array_Cell_Specifier(array_value);
    return &PG_R_Reference;
}

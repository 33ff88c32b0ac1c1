// The ACTION! datatype: the path hook, which collects refinements.

#include <cstdint>

#include "sys-path.hpp"

#include "sys-stack.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


// Each picker names a refinement (a WORD!, or a refinement path /word):
// its canon goes on the data stack as an unbound SYM-WORD!, for the path
// walk to hand to the call, and the action stays as it is.  A null or
// BLANK! picker changes nothing.  The value to assign is not looked at.
OXL_R PD_Action(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    (void)opt_setval;

    uint8_t k = KIND_BYTE(picker);
    if (k == OXL_NULLED or k == OXL_BLANK)
        return pvs->out;

    const RELVAL *word;
    if (k == OXL_WORD)
        word = picker;
    else if (IS_REFINEMENT(picker))
        word = ARR_AT(Cell_Array(picker), 1);
    else {
        OXLVAL bad;
        Prepare_Stack_Cell(&bad);
        Derelativize_Cell(&bad, picker, SPECIFIED);
        fail(Error_Bad_Refine(&bad));
    }

    Init_Any_Word_Cell(DS_PUSH(), OXL_SYM_WORD, Cell_Word_Canon(word));
    return pvs->out;
}

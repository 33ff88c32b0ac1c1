// The ANY-CONTEXT! datatype: the path hook of objects, modules, errors,
// frames and ports.

#include <cstdint>

#include "sys-path.hpp"

#include "sys-bind.hpp"
#include "sys-protect.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


// The variable a WORD! picker names (concealed keys left out), answered
// by reference; assigning needs a mutable context and an unprotected
// variable.
OXL_R PD_Context(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    if (KIND_BYTE(picker) != OXL_WORD)
        return R_UNHANDLED;

    OXLCTX *c = VAL_CONTEXT(pvs->out);
    uint32_t n = Find_Canon_In_Context(c, Cell_Word_Canon(picker), false);
    if (n == 0)
        return R_UNHANDLED;

    RELVAL *var = CTX_VAR(c, n);
    if (opt_setval) {
        Fail_If_Value_Read_Only(pvs->out, SPECIFIED);
        if (GET_CELL_FLAG(var, PROTECTED)) {
            OXLVAL word;
            Prepare_Stack_Cell(&word);
            Init_Any_Word_Cell(&word, OXL_WORD, VAL_WORD_SPELLING(picker));
            fail(Error_Protected_Word(&word));
        }
    }

    pvs->u.ref.cell = var;
    pvs->u.ref.specifier = SPECIFIED;
    return &PG_R_Reference;
}

// Workers shared by the loop natives (n-loop.cpp).

#pragma once

#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"

// After a body threw: true when the throw was BREAK (*broke set, out
// null) or CONTINUE (*broke clear, out its value), now caught; false
// leaves any other throw in progress in out.
bool Catching_Break_Or_Continue(OXLVAL *out, bool *broke);

// A null or BLANK! body product becomes VOID!, so a loop's null result
// stays the sign of a BREAK.  In line: the loops ask after every run.
inline void Voidify_If_Null_Or_Blank(RELVAL *cell)
{
    uint8_t k = KIND_BYTE(cell);
    if (k == OXL_NULLED or k == OXL_BLANK)
        Init_Void(cell);
}

// Resolve_Loop_Variable for a variable with the reuse mark: null for a
// BLANK! placeholder, or for a quoted word the variable it is bound to.
RELVAL *Resolve_Marked_Loop_Variable(RELVAL *var);

// The cell a loop variable writes: the variable itself (the common case,
// answered in line), null for a BLANK! placeholder, or for a quoted word
// the variable that word is bound to.
inline RELVAL *Resolve_Loop_Variable(RELVAL *var)
{
    if (not (var->header.bits & CELL_FLAG_BIND_MARKED_REUSE))
        return var;
    return Resolve_Marked_Loop_Variable(var);
}

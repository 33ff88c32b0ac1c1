// VARARGS!: a source of values consumed one at a time.
//
// A VARARGS! cell's binding is either the varlist of the frame whose
// variadic parameter it fills (it reads the code that follows that call),
// or a singular array whose one cell is the position shared by all copies
// of a VARARGS! made from a block: a BLOCK! at the next item, or END once
// the block is used up.  Payload first is the signed index of the
// parameter in its action's paramlist (negative for a parameter filled
// from the left of an enfix call), payload second the action (the phase)
// whose paramlist holds it, or null for MAKE VARARGS!, which has none.

#pragma once

#include <cstdint>

#include "sys-ext.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-array.hpp"

// The shared position cell of a vararg made from a block (or filled from
// the left of an enfix call), or null for one tied to a frame.
inline RELVAL *Array_Varargs_Position_Or_Null(const RELVAL *vararg)
{
    OXLNOD *binding = VAL_BINDING(vararg);
    if (binding == nullptr)
        return nullptr;
    OXLARR *a = reinterpret_cast<OXLARR *>(binding);
    if (Get_Array_Flag(a, ARRAY_FLAG_IS_VARLIST))
        return nullptr;
    return ARR_SINGLE(a);
}

// What one operation on a VARARGS! asks for.
enum Vararg_Op : int {
    VARARG_OP_TAIL_Q = 0,  // LOGIC! of whether nothing is left
    VARARG_OP_FIRST = 1,   // the next value, not consumed
    VARARG_OP_TAKE = 2     // the next value, consumed
};

// The one operation every consumer of a VARARGS! uses.  `pclass` is the
// parameter class to take values by (52 normal, 53 hard-quoted, 55
// soft-quoted), or 0 for the class of the vararg's own parameter.  True
// when a throw is in progress (its label then in out).  Otherwise out
// holds a LOGIC! for TAIL?, and for FIRST and TAKE the value, or END when
// nothing is left.
bool Do_Vararg_Op_Maybe_End_Throws_Core(
    OXLVAL *out, Vararg_Op op, const RELVAL *vararg, uint8_t pclass);

inline bool Do_Vararg_Op_Maybe_End_Throws(
    OXLVAL *out, Vararg_Op op, const RELVAL *vararg
){
    return Do_Vararg_Op_Maybe_End_Throws_Core(out, op, vararg, 0);
}

// The parameter a VARARGS! fills, or null for one made by MAKE VARARGS!.
const RELVAL *Param_For_Varargs_Maybe_Null(const RELVAL *vararg);

// MAKE of an array from a VARARGS!: every value it still yields, taken by
// its own class.  True on a throw (the label in out, nothing collected).
bool Make_Array_From_Varargs_Throws(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *vararg);

// MAKE FRAME! of a VARARGS!: its next value names the action (a WORD! or
// PATH!, consumed), whose arguments are then gathered from the code after
// it.  Fails "Cannot MAKE FRAME! on an empty VARARGS!" when nothing is
// left.  True on a throw.
bool Make_Frame_From_Next_Of_Varargs_Throws(OXLVAL *out, const OXLVAL *vararg);

// The hooks of row 33 of the hook table.
OXL_R T_Varargs(OXLFRM *frame, const OXLVAL *verb);
int CT_Varargs(const RELVAL *a, const RELVAL *b, int mode);
OXL_R PD_Varargs(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
OXL_R MAKE_Varargs(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Varargs(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Varargs(OXLMOLD *mo, const RELVAL *v, bool form);

// PAIR! cells: payload first points to a managed pairing whose first cell is
// Y and whose second cell is X, each an INTEGER!, DECIMAL! or PERCENT!.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-decimal.hpp"

inline RELVAL *Cell_Pairing(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_PAIR);
    return reinterpret_cast<RELVAL *>(PAYLOAD(Any, v).first.p);
}

// A coordinate as a 32-bit integer: an integer as it is, a decimal rounded
// to the nearest integer with halves going up (floor of value + 0.5).  A
// result outside 32 bits, or NaN, fails with Math out-of-range.
inline int32_t Pair_Coordinate_Int(const RELVAL *c) {
    if (CELL_KIND(c) == OXL_INTEGER) {
        int64_t i = Cell_Int64(c);
        if (i > INT32_MAX or i < INT32_MIN)
            Fail_Out_Of_Range(c);
        return static_cast<int32_t>(i);
    }
    double x = Cell_Decimal(c) + 0.5;
    if (not (x >= -2147483648.0 and x < 2147483648.0))  // NaN fails too
        Fail_Out_Of_Range(c);
    int64_t t = static_cast<int64_t>(x);  // toward zero...
    if (static_cast<double>(t) > x)
        --t;  // ...then down, giving the floor
    return static_cast<int32_t>(t);
}

inline int32_t Cell_Pair_X_Int(const RELVAL *v) {
    return Pair_Coordinate_Int(Cell_Pairing(v) + 1);
}

inline int32_t Cell_Pair_Y_Int(const RELVAL *v) {
    return Pair_Coordinate_Int(Cell_Pairing(v));
}


//=//// MAKING PAIR! CELLS ////////////////////////////////////////////////=//

#include "sys-node.hpp"

// x and y must be INTEGER!, DECIMAL! or PERCENT!.  Copies y into the first
// cell of a new pairing and x into its second, hands the pairing to the
// collector and makes out a PAIR! over it.
inline OXLVAL *Init_Pair_Cell(
    RELVAL *out, const RELVAL *x, const RELVAL *y,
    Oxl_Where where = Oxl_Where::current()
){
    OXL_ASSERT(CELL_KIND(x) == OXL_INTEGER or CELL_KIND(x) == OXL_DECIMAL
               or CELL_KIND(x) == OXL_PERCENT);
    OXL_ASSERT(CELL_KIND(y) == OXL_INTEGER or CELL_KIND(y) == OXL_DECIMAL
               or CELL_KIND(y) == OXL_PERCENT);
    OXLVAL *paired = Alloc_Pairing();
    Copy_Cell_Value(paired, y, where);
    Copy_Cell_Value(paired + 1, x, where);
    Manage_Pairing(paired);
    Reset_Cell_Header_Tracked(out, OXL_PAIR, CELL_FLAG_FIRST_IS_NODE, where);
    PAYLOAD(Any, out).first.p = paired;
    PAYLOAD(Any, out).second.u = 0;
    return static_cast<OXLVAL *>(out);
}


//=//// PAIR! HOOKS AND HELPERS (t-pair.cpp) //////////////////////////////=//

#include "sys-ext.hpp"

// The coordinate cells (INTEGER!, DECIMAL! or PERCENT!).
const RELVAL *Cell_Pair_X(const RELVAL *v);
const RELVAL *Cell_Pair_Y(const RELVAL *v);

// A coordinate as a double (an INTEGER! converted).
double Cell_Pair_X_Decimal(const RELVAL *v);
double Cell_Pair_Y_Decimal(const RELVAL *v);

// -1, 0 or 1: Y first, as doubles, then X (the order of sorting).
int Cmp_Pair(const RELVAL *a, const RELVAL *b);

// The coordinate-wise maximum (or minimum) of a and b, either of which may
// be a number standing for both coordinates; the chosen coordinate cells
// keep their kinds.
OXLVAL *Min_Max_Pair(
    OXLVAL *out, const RELVAL *a, const RELVAL *b, bool maximum);

OXL_R T_Pair(OXLFRM *frame, const OXLVAL *verb);
int CT_Pair(const RELVAL *a, const RELVAL *b, int mode);
OXL_R PD_Pair(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
OXL_R MAKE_Pair(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Pair(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Pair(OXLMOLD *mo, const RELVAL *v, bool form);

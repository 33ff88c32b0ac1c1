// PAIR! values: the hooks of the datatype and the component-wise MAXIMUM
// and MINIMUM.
//
// A pair's coordinates keep their own kinds (INTEGER!, DECIMAL! or
// PERCENT!).  The generic hook does no arithmetic of its own: it runs the
// action's hook for the kind of each coordinate, X first and Y second, on
// the same frame, and makes a pair of the two results.  A pairing is never
// changed once a pair holds it; every new pair gets a new pairing.

#include <cstring>

#include "sys-ext.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-mold.hpp"
#include "sys-node.hpp"
#include "sys-scan-types.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-pair.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


namespace {

inline bool Is_Coordinate_Kind(uint8_t k) {
    return k == OXL_INTEGER or k == OXL_DECIMAL or k == OXL_PERCENT;
}

inline double Coordinate_Decimal(const RELVAL *c) {
    if (CELL_KIND(c) == OXL_INTEGER)
        return static_cast<double>(Cell_Int64(c));
    return Cell_Decimal(c);
}

inline int Cmp_Doubles(double a, double b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The coordinate a picker names: 0 for X, 1 for Y, -1 for none.
int Coordinate_Of_Picker(const RELVAL *picker)
{
    uint8_t k = KIND_BYTE(picker);
    if (k == OXL_WORD) {
        uint16_t sym = VAL_WORD_SYM(picker);
        if (sym == SYM_X)
            return 0;
        if (sym == SYM_Y)
            return 1;
        return -1;
    }
    if (k == OXL_INTEGER) {
        int64_t n = Cell_Int64(picker);
        if (n > INT32_MAX or n < INT32_MIN)
            Fail_Out_Of_Range(picker);
        if (n == 1)
            return 0;
        if (n == 2)
            return 1;
    }
    return -1;
}

}  // namespace


//=//// ACCESSORS /////////////////////////////////////////////////////////=//

const RELVAL *Cell_Pair_X(const RELVAL *v) { return Cell_Pairing(v) + 1; }
const RELVAL *Cell_Pair_Y(const RELVAL *v) { return Cell_Pairing(v); }

double Cell_Pair_X_Decimal(const RELVAL *v) {
    return Coordinate_Decimal(Cell_Pair_X(v));
}

double Cell_Pair_Y_Decimal(const RELVAL *v) {
    return Coordinate_Decimal(Cell_Pair_Y(v));
}


//=//// COMPARISON ////////////////////////////////////////////////////////=//

// Y first, as doubles, then X.
int Cmp_Pair(const RELVAL *a, const RELVAL *b)
{
    int c = Cmp_Doubles(Cell_Pair_Y_Decimal(a), Cell_Pair_Y_Decimal(b));
    if (c != 0)
        return c;
    return Cmp_Doubles(Cell_Pair_X_Decimal(a), Cell_Pair_X_Decimal(b));
}

// Pairs are equal or not; they have no order.
int CT_Pair(const RELVAL *a, const RELVAL *b, int mode)
{
    if (mode >= 0)
        return Cmp_Pair(a, b) == 0 ? 1 : 0;
    return -1;
}


//=//// MAXIMUM AND MINIMUM ///////////////////////////////////////////////=//

// Coordinate by coordinate; a number stands for both coordinates of a
// pair.  On equal coordinates the maximum takes b's, the minimum a's.
OXLVAL *Min_Max_Pair(
    OXLVAL *out, const RELVAL *a, const RELVAL *b, bool maximum
){
    const RELVAL *ax, *ay, *bx, *by;
    if (CELL_KIND(a) == OXL_PAIR) {
        ax = Cell_Pair_X(a);
        ay = Cell_Pair_Y(a);
    }
    else {
        if (not Is_Coordinate_Kind(CELL_KIND(a)))
            fail(Error_Invalid_Compare(Type_Of(a), Type_Of(b)));
        ax = ay = a;
    }
    if (CELL_KIND(b) == OXL_PAIR) {
        bx = Cell_Pair_X(b);
        by = Cell_Pair_Y(b);
    }
    else {
        if (not Is_Coordinate_Kind(CELL_KIND(b)))
            fail(Error_Invalid_Compare(Type_Of(a), Type_Of(b)));
        bx = by = b;
    }

    double dax = Coordinate_Decimal(ax), dbx = Coordinate_Decimal(bx);
    double day = Coordinate_Decimal(ay), dby = Coordinate_Decimal(by);
    const RELVAL *x, *y;
    if (maximum) {
        x = dax > dbx ? ax : bx;
        y = day > dby ? ay : by;
    }
    else {
        x = dax > dbx ? bx : ax;
        y = day > dby ? by : ay;
    }
    Local_Cell xc, yc;  // the pairings may be the ones out holds
    Copy_Cell_Value(&xc, x);
    Copy_Cell_Value(&yc, y);
    return Init_Pair_Cell(out, &xc, &yc);
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

OXL_R TO_Pair(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    OXL_ASSERT(kind == OXL_PAIR);
    uint8_t k = KIND_BYTE(arg);

    if (k == OXL_PAIR)
        return Copy_Cell_Value(out, arg);

    if (k == OXL_TEXT) {
        uint32_t size;
        const uint8_t *bp = Analyze_String_For_Scan(
            &size, arg, VAL_LEN_AT(arg));
        Local_Cell scanned;
        if (Scan_Pair(&scanned, bp, size) == nullptr)
            Fail_Bad_Make(kind, arg);
        return Copy_Cell_Value(out, &scanned);
    }

    if (Is_Coordinate_Kind(k))
        return Init_Pair_Cell(out, arg, arg);

    if (k == OXL_BLOCK) {
        if (VAL_INDEX(arg) > VAL_LEN_HEAD(arg))
            fail(Error_Past_End());
        if (VAL_LEN_AT(arg) == 2) {
            const RELVAL *item = Cell_Array_At(arg);
            if (
                Is_Coordinate_Kind(CELL_KIND(item))
                and Is_Coordinate_Kind(CELL_KIND(item + 1))
            ){
                Local_Cell x, y;
                Copy_Cell_Value(&x, item);
                Copy_Cell_Value(&y, item + 1);
                return Init_Pair_Cell(out, &x, &y);
            }
        }
    }

    Fail_Bad_Make(kind, arg);
}

OXL_R MAKE_Pair(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);
    return TO_Pair(out, kind, arg);
}


//=//// MOLD //////////////////////////////////////////////////////////////=//

void MF_Pair(OXLMOLD *mo, const RELVAL *v, bool form)
{
    Mold_Or_Form_Value(mo, Cell_Pair_X(v), form);
    Append_Codepoint(mo->series, 'x');
    Mold_Or_Form_Value(mo, Cell_Pair_Y(v), form);
}


//=//// PATHS /////////////////////////////////////////////////////////////=//

OXL_R PD_Pair(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    int which = Coordinate_Of_Picker(picker);
    if (which < 0)
        return R_UNHANDLED;

    if (opt_setval == nullptr) {
        const RELVAL *c = which == 0
            ? Cell_Pair_X(pvs->out) : Cell_Pair_Y(pvs->out);
        Local_Cell copy;
        Copy_Cell_Value(&copy, c);
        return Copy_Cell_Value(pvs->out, &copy);
    }

    uint8_t k = KIND_BYTE(opt_setval);
    if (k != OXL_INTEGER and k != OXL_DECIMAL)
        return R_UNHANDLED;

    Local_Cell x, y;
    Copy_Cell_Value(&x, which == 0 ? opt_setval : Cell_Pair_X(pvs->out));
    Copy_Cell_Value(&y, which == 1 ? opt_setval : Cell_Pair_Y(pvs->out));
    Init_Pair_Cell(pvs->out, &x, &y);
    return &PG_R_Immediate;
}


//=//// GENERIC ACTIONS ///////////////////////////////////////////////////=//

namespace {

// Runs the verb's hook for the kind of the coordinate now in the first
// argument slot; leaves the result in `result`.
void Run_On_Coordinate(
    OXLFRM *frame, const OXLVAL *verb, const OXLVAL *pair, RELVAL *result
){
    OXLVAL *first = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXL_R r = Hook_Row_For_Type_Of(first)->generic(frame, verb);
    if (r == R_UNHANDLED)
        Fail_Cannot_Use(verb, Type_Of(pair));
    if (r == nullptr)
        Init_Nulled(result);
    else
        Copy_Cell_Value(result, r);
}

}  // namespace

OXL_R T_Pair(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    OXLVAL *value = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXL_ASSERT(CELL_KIND(value) == OXL_PAIR);
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));

    if (sym == SYM_REVERSE) {
        Local_Cell x, y;
        Copy_Cell_Value(&x, Cell_Pair_Y(value));
        Copy_Cell_Value(&y, Cell_Pair_X(value));
        return Init_Pair_Cell(out, &x, &y);
    }

    // The hooks of the coordinates may rewrite the argument slots, so every
    // slot is kept and put back between the two runs.  Coordinates hold no
    // series, so the kept copies need no guarding.
    constexpr uint32_t MAX_SAVED = 2 * GENERIC_MAX_ARGS;
    uint32_t num_args = FRM_NUM_ARGS(frame);
    if (num_args > MAX_SAVED)
        Fail_Cannot_Use(verb, Type_Of(value));
    Local_Cell saved[MAX_SAVED];
    for (uint32_t n = VERB_SUBJECT_SLOT; n <= num_args; ++n)
        Copy_Cell_Value(&saved[n - 1], FRM_ARG(frame, n));

    Local_Cell pair;
    Copy_Cell_Value(&pair, value);
    bool pair_operand = false;
    Local_Cell second;
    if (
        num_args >= 3
        and (sym == SYM_ADD or sym == SYM_SUBTRACT or sym == SYM_MULTIPLY
             or sym == SYM_DIVIDE)
        and KIND_BYTE(FRM_ARG(frame, VERB_SLOT(ADD, value2))) == OXL_PAIR
    ){
        pair_operand = true;
        Copy_Cell_Value(&second, FRM_ARG(frame, VERB_SLOT(ADD, value2)));
    }

    Local_Cell xc, yc, sx, sy;
    Copy_Cell_Value(&xc, Cell_Pair_X(&pair));
    Copy_Cell_Value(&yc, Cell_Pair_Y(&pair));
    if (pair_operand) {
        Copy_Cell_Value(&sx, Cell_Pair_X(&second));
        Copy_Cell_Value(&sy, Cell_Pair_Y(&second));
    }

    Local_Cell results[2];
    OXLVAL *rx = &results[0];
    OXLVAL *ry = &results[1];
    Copy_Cell_Value(FRM_ARG(frame, VERB_SUBJECT_SLOT), &xc);
    if (pair_operand)
        Copy_Cell_Value(FRM_ARG(frame, VERB_SLOT(ADD, value2)), &sx);
    Run_On_Coordinate(frame, verb, &pair, rx);

    for (uint32_t n = VERB_SUBJECT_SLOT + 1; n <= num_args; ++n)
        Copy_Cell_Value(FRM_ARG(frame, n), &saved[n - 1]);
    Copy_Cell_Value(FRM_ARG(frame, VERB_SUBJECT_SLOT), &yc);
    if (pair_operand)
        Copy_Cell_Value(FRM_ARG(frame, VERB_SLOT(ADD, value2)), &sy);
    Run_On_Coordinate(frame, verb, &pair, ry);

    Copy_Cell_Value(FRM_ARG(frame, VERB_SUBJECT_SLOT), &pair);  // the argument as given

    if (
        not Is_Coordinate_Kind(KIND_BYTE(rx))
        or not Is_Coordinate_Kind(KIND_BYTE(ry))
    ){
        // The two results as the block MAKE PAIR! would have refused.
        static_assert(sizeof(Local_Cell) == sizeof(OXLVAL));
        OXLARR *a = Copy_Values_Len_Extra_Shallow_Core(
            rx, SPECIFIED, 2, 0, ARRAY_FLAG_NULLEDS_LEGAL);
        Local_Cell block;
        Init_Any_Series_At_Core(&block, OXL_BLOCK, a, 0, nullptr);
        Fail_Bad_Make(OXL_PAIR, &block);
    }
    return Init_Pair_Cell(out, rx, ry);
}

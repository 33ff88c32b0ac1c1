// The LOGIC! datatype's hooks, and the natives built on conditional truth:
// the prefix tests AND?, OR?, XOR?, NAND?, NOR?, NOT, NOT?, DID and DID?,
// and the enfix AND, OR, XOR and UNLESS.
//
// Truth is IS_TRUTHY's: every kind above LOGIC! is true, LOGIC! is its own
// value, BLANK! and null are false, and asking the truth of a VOID! fails.
// The prefix tests evaluate both arguments and always give a LOGIC!.  The
// enfix AND and OR run their right side as a branch only when the left
// side has not already decided the answer, and give back the deciding
// value itself rather than a LOGIC!.

#include <cstdint>

#include "sys-do.hpp"
#include "sys-ext.hpp"
#include "sys-native.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-money.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"



namespace {

inline bool Is_Set(const OXLVAL *refinement) {
    return KIND_BYTE(refinement) != OXL_NULLED;
}

// A MONEY! amount of zero, whatever its sign and exponent.
bool Money_Is_Zero(const RELVAL *v)
{
    Deci d;
    Cell_Money_Deci(&d, v);
    return d.low == 0 and d.mid == 0 and d.high == 0;
}

// The second argument of INTERSECT, UNION and DIFFERENCE on a LOGIC!.
bool Math_Arg_For_Logic(const OXLVAL *arg)
{
    uint8_t k = KIND_BYTE(arg);
    if (k == OXL_LOGIC)
        return VAL_LOGIC(arg);
    if (k == OXL_BLANK)
        return false;
    fail(Error_Expect_Val(Datatype_From_Kind(OXL_LOGIC), Type_Of(arg)));
}

// A literal block (or quoted value) written on the left of AND or OR is
// almost surely a mistake for a condition of IF or ALL.
bool Is_Literal_Block_Or_Quote(const OXLVAL *v)
{
    if (not GET_CELL_FLAG(v, UNEVALUATED))
        return false;
    uint8_t k = KIND_BYTE(v);
    return k == OXL_BLOCK or k == OXL_QUOTED or k >= OXL_64;
}

// The right side of AND, OR and XOR run as a branch into out, the left
// value as its condition (none when the left value is null).
bool Run_Right_Throws(OXLFRM *frame_, const OXLVAL *left, const OXLVAL *right)
{
    const OXLVAL *condition = KIND_BYTE(left) == OXL_NULLED ? nullptr : left;
    return Eval_Branch_Core_Throws(D_OUT, D_SPARE, right, condition);
}

// The two arguments' truth, for the prefix tests.
void Truth_Of_Args(const OXLVAL *value1, const OXLVAL *value2, bool *t1, bool *t2)
{
    *t1 = IS_TRUTHY(value1);
    *t2 = IS_TRUTHY(value2);
}

}  // namespace


//=//// HOOKS /////////////////////////////////////////////////////////////=//

// Logic values are equal or not; they have no order.
int CT_Logic(const RELVAL *a, const RELVAL *b, int mode)
{
    if (mode < 0)
        return -1;
    return VAL_LOGIC(a) == VAL_LOGIC(b) ? 1 : 0;
}

// MAKE LOGIC! counts zero numbers as false beside the falsey values; TO
// LOGIC! is conditional truth alone (TO LOGIC! 0 is true).
OXL_R MAKE_Logic(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_LOGIC);
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    if (not IS_TRUTHY(arg))  // VOID! fails here
        return Init_Logic_Cell(out, false);

    bool zero;
    switch (KIND_BYTE(arg)) {
      case OXL_INTEGER:
        zero = Cell_Int64(arg) == 0;
        break;
      case OXL_DECIMAL:
      case OXL_PERCENT:
        zero = Cell_Decimal(arg) == 0.0;  // NaN counts as nonzero
        break;
      case OXL_MONEY:
        zero = Money_Is_Zero(arg);
        break;
      default:
        zero = false;
        break;
    }
    return Init_Logic_Cell(out, not zero);
}

OXL_R TO_Logic(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    OXL_ASSERT(kind == OXL_LOGIC);
    return Init_Logic_Cell(out, IS_TRUTHY(arg));
}

OXL_R T_Logic(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    const OXLVAL *value = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXL_ASSERT(CELL_KIND(value) == OXL_LOGIC);
    bool flag = VAL_LOGIC(value);

    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));
    switch (sym) {
      case SYM_INTERSECT:
      case SYM_UNION:
      case SYM_DIFFERENCE: {
        bool arg = Math_Arg_For_Logic(FRM_ARG(frame, VERB_SLOT(DIFFERENCE, value2)));  // always checked
        if (sym == SYM_INTERSECT)
            return Init_Logic_Cell(out, flag and arg);
        if (sym == SYM_UNION)
            return Init_Logic_Cell(out, flag or arg);
        return Init_Logic_Cell(out, flag != arg); }

      case SYM_COMPLEMENT:
        return Init_Logic_Cell(out, not flag);

      // A logic value is its own copy.  TO LOGIC! of a LOGIC! is a COPY,
      // so without this it would fail.
      case SYM_COPY:
        return Init_Logic_Cell(out, flag);

      case SYM_RANDOM: {
        // random value /seed /secure /only
        if (Is_Set(FRM_ARG(frame, VERB_SLOT(RANDOM, only))))
            Fail_Bad_Refines();
        if (Is_Set(FRM_ARG(frame, VERB_SLOT(RANDOM, seed))))
            Fail_Message("LOGIC! random seed currently not implemented");
        bool secure = Is_Set(FRM_ARG(frame, VERB_SLOT(RANDOM, secure)));
        return Init_Logic_Cell(out, (Random_Int(secure) & 1) != 0); }

      default:
        return R_UNHANDLED;
    }
}


//=//// PREFIX TESTS //////////////////////////////////////////////////////=//

//
//  and?: native [
//      {Returns true if both values are conditionally true (no "short-circuit")}
//      value1 [any-value!]
//      value2 [any-value!]
//  ]
//
DECLARE_NATIVE(and_q)
{
    INCLUDE_PARAMS_OF_AND_Q;

    bool t1, t2;
    Truth_Of_Args(ARG(value1), ARG(value2), &t1, &t2);
    return Init_Logic_Cell(D_OUT, t1 and t2);
}

//
//  nor?: native [
//      {Returns true if both values are conditionally false (no "short-circuit")}
//      value1 [any-value!]
//      value2 [any-value!]
//  ]
//
DECLARE_NATIVE(nor_q)
{
    INCLUDE_PARAMS_OF_NOR_Q;

    bool t1, t2;
    Truth_Of_Args(ARG(value1), ARG(value2), &t1, &t2);
    return Init_Logic_Cell(D_OUT, not t1 and not t2);
}

// NAND? is the complement of AND?, as its description says.

//
//  nand?: native [
//      {Returns false if both values are conditionally true (no "short-circuit")}
//      value1 [any-value!]
//      value2 [any-value!]
//  ]
//
DECLARE_NATIVE(nand_q)
{
    INCLUDE_PARAMS_OF_NAND_Q;

    bool t1, t2;
    Truth_Of_Args(ARG(value1), ARG(value2), &t1, &t2);
    return Init_Logic_Cell(D_OUT, not (t1 and t2));
}

//
//  or?: native [
//      {Returns true if either value is conditionally true (no "short-circuit")}
//      value1 [any-value!]
//      value2 [any-value!]
//  ]
//
DECLARE_NATIVE(or_q)
{
    INCLUDE_PARAMS_OF_OR_Q;

    bool t1, t2;
    Truth_Of_Args(ARG(value1), ARG(value2), &t1, &t2);
    return Init_Logic_Cell(D_OUT, t1 or t2);
}

//
//  xor?: native [
//      "Returns true if only one of the two values is conditionally true."
//      value1 [any-value!]
//      value2 [any-value!]
//  ]
//
DECLARE_NATIVE(xor_q)
{
    INCLUDE_PARAMS_OF_XOR_Q;

    bool t1, t2;
    Truth_Of_Args(ARG(value1), ARG(value2), &t1, &t2);
    return Init_Logic_Cell(D_OUT, t1 != t2);
}

//
//  did?: native [
//      "Clamps a value to LOGIC! (e.g. a synonym for NOT? NOT? or TO-LOGIC)"
//      return: [logic!]
//      value [any-value!]
//  ]
//
DECLARE_NATIVE(did_q)
{
    INCLUDE_PARAMS_OF_DID_Q;

    return Init_Logic_Cell(D_OUT, IS_TRUTHY(ARG(value)));
}

// DID? with null admitted (a null is false).

//
//  did: native [
//      "Variant of TO-LOGIC which considers null values to also be false"
//      return: [logic!]
//      optional [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(did)
{
    return N_did_q(frame_);
}

//
//  not?: native [
//      "Returns the logic complement."
//      return: [logic!]
//      value [any-value!]
//  ]
//
DECLARE_NATIVE(not_q)
{
    INCLUDE_PARAMS_OF_NOT_Q;

    return Init_Logic_Cell(D_OUT, not IS_TRUTHY(ARG(value)));
}

// NOT? with null admitted (a null is false, so NOT gives true).  The truth
// of a VOID! is refused here as everywhere.

//
//  not: native [
//      "Returns the logic complement, considering voids to be false."
//      return: [logic!]
//      optional [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(not)
{
    return N_not_q(frame_);
}


//=//// ENFIX AND, OR, XOR, UNLESS ////////////////////////////////////////=//

//
//  and: enfix native [
//      "Boolean AND, with short-circuit if right hand side is BLOCK!"
//      return: [<opt> any-value!]
//      left [<opt> any-value!]
//      'right [block! action! quoted! sym-word! sym-path! sym-group! blank!]
//  ]
//
DECLARE_NATIVE(and)
{
    INCLUDE_PARAMS_OF_AND;

    OXLVAL *left = ARG(left);
    OXLVAL *right = ARG(right);

    if (Is_Literal_Block_Or_Quote(left))
        Fail_Message("left side of AND should not be literal block or quote");

    if (not IS_TRUTHY(left)) {  // false, blank or null decides it
        if (KIND_BYTE(left) == OXL_NULLED)
            return nullptr;
        return Copy_Cell_Value(D_OUT, left);
    }

    if (Run_Right_Throws(frame_, left, right))
        return &PG_R_Thrown;
    return Out_Or_Null(frame_);
}

//
//  or: enfix native [
//      "Boolean OR, with short-circuit mode if right hand side is BLOCK!"
//      return: [<opt> any-value!]
//      left [<opt> any-value!]
//      'right [block! group! quoted! sym-word! sym-path! sym-group! blank!]
//  ]
//
DECLARE_NATIVE(or)
{
    INCLUDE_PARAMS_OF_OR;

    OXLVAL *left = ARG(left);
    OXLVAL *right = ARG(right);

    if (Is_Literal_Block_Or_Quote(left))
        Fail_Message("left side of OR should not be literal block or quote");

    if (IS_TRUTHY(left))
        return Copy_Cell_Value(D_OUT, left);

    if (Run_Right_Throws(frame_, left, right))
        return &PG_R_Thrown;
    return Out_Or_Null(frame_);
}

//
//  xor: enfix native [
//      "Boolean XOR"
//      return: [<opt> any-value!]
//      left [<opt> any-value!]
//      'right [block! group! quoted! sym-word! sym-path! sym-group! blank!]
//  ]
//
DECLARE_NATIVE(xor)
{
    INCLUDE_PARAMS_OF_XOR;

    OXLVAL *left = ARG(left);
    OXLVAL *right = ARG(right);

    if (KIND_BYTE(left) == OXL_BLOCK and GET_CELL_FLAG(left, UNEVALUATED))
        Fail_Message("left hand side of XOR should not be literal block");

    if (Run_Right_Throws(frame_, left, right))
        return &PG_R_Thrown;

    bool left_true = IS_TRUTHY(left);
    bool right_true = IS_TRUTHY(D_OUT);
    if (left_true == right_true)
        return Init_Logic_Cell(D_OUT, false);
    if (left_true)
        return Copy_Cell_Value(D_OUT, left);
    return D_OUT;  // the branch's truthy result
}

//
//  unless: enfix native [
//      "Variant of non-short-circuit OR which favors the right-hand side result"
//      return: [<opt> any-value!]
//      left [<opt> any-value!]
//      right [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(unless)
{
    INCLUDE_PARAMS_OF_UNLESS;

    OXLVAL *left = ARG(left);
    OXLVAL *right = ARG(right);

    const OXLVAL *result = IS_TRUTHY(right) ? right : left;
    if (KIND_BYTE(result) == OXL_NULLED)
        return nullptr;
    return Copy_Cell_Value(D_OUT, result);
}

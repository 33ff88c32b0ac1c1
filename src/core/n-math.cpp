// Equality and order of values, the comparison natives built on them, and
// the math natives that compare: MAXIMUM, MINIMUM and the sign tests.
//
// Compare_Modify_Values gives the answer scripts see.  It takes quoting off
// (strict equality first insists that both sides have the same depth),
// meets mixed number kinds on one kind (INTEGER! with DECIMAL! compares as
// DECIMAL!, any number with MONEY! as MONEY!) and hands the pair to the
// compare hook of the datatype, which answers 1 or 0, or refuses the mode
// by answering below zero.  Kinds that share no hook are never equal, and
// asking their order fails.
//
// SAME? asks identity instead: the same series at the same position, the
// same context, the same spelling and binding, the same bits of a double.

#include <cstdint>
#include <cmath>
#include <cstring>

#include "sys-do.hpp"
#include "sys-ext.hpp"
#include "sys-math.hpp"
#include "sys-native.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-bitset.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-map.hpp"
#include "datatypes/sys-money.hpp"
#include "datatypes/sys-pair.hpp"
#include "datatypes/sys-tuple.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


namespace {

inline bool Is_Decimal_Or_Percent(Oxl_Kind k) {
    return k == OXL_DECIMAL or k == OXL_PERCENT;
}

inline bool Is_String_Kind(Oxl_Kind k) {
    return k >= OXL_TEXT and k <= OXL_ISSUE;
}

inline bool Is_Word_Kind(Oxl_Kind k) {
    return k == OXL_SYM_WORD or k == OXL_WORD or k == OXL_SET_WORD
        or k == OXL_GET_WORD;
}

// The value under its quote levels, in the cell itself; returns its kind.
Oxl_Kind Unquote_In_Place(RELVAL *v)
{
    if (KIND_BYTE(v) == OXL_QUOTED) {
        Unquote_From_Pairing(v, 0);  // the inner cell's header, extra, payload
        return CELL_KIND(v);
    }
    Oxl_Kind k = CELL_KIND(v);
    *mutable_KIND_BYTE(v) = static_cast<uint8_t>(k);
    return k;
}

// Brings two values of different kinds onto one kind when they have one
// (true), rewriting one of them; false when they have none.
bool Meet_On_Common_Kind(RELVAL *a, RELVAL *b, Oxl_Kind ka, Oxl_Kind kb)
{
    switch (ka) {
      case OXL_DECIMAL:
      case OXL_PERCENT:
        if (kb == OXL_INTEGER) {
            Init_Decimal_Cell(b, static_cast<double>(Cell_Int64(b)));
            return true;
        }
        if (kb == OXL_MONEY) {
            Meet_Money_And_Number(a, b);
            return true;
        }
        return Is_Decimal_Or_Percent(kb);  // one hook serves both

      case OXL_MONEY:
        if (kb == OXL_INTEGER or Is_Decimal_Or_Percent(kb)) {
            Meet_Money_And_Number(a, b);
            return true;
        }
        return false;

      case OXL_INTEGER:
        if (Is_Decimal_Or_Percent(kb)) {
            Init_Decimal_Cell(a, static_cast<double>(Cell_Int64(a)));
            return true;
        }
        if (kb == OXL_MONEY) {
            Meet_Money_And_Number(a, b);
            return true;
        }
        return false;

      default:
        if (Is_String_Kind(ka))
            return Is_String_Kind(kb);
        if (Is_Word_Kind(ka))
            return Is_Word_Kind(kb);
        return false;
    }
}

[[noreturn]] void Fail_Invalid_Compare(const RELVAL *a, const RELVAL *b)
{
    fail(Error_Invalid_Compare(Type_Of(a), Type_Of(b)));
}

// The two amounts are written alike, or are both zero whatever their signs
// and exponents.
bool Money_Same(const RELVAL *a, const RELVAL *b)
{
    Deci da, db;
    Cell_Money_Deci(&da, a);
    Cell_Money_Deci(&db, b);
    bool a_zero = da.low == 0 and da.mid == 0 and da.high == 0;
    bool b_zero = db.low == 0 and db.mid == 0 and db.high == 0;
    if (a_zero)
        return b_zero;
    return da.low == db.low and da.mid == db.mid and da.high == db.high
        and da.negative == db.negative and da.exponent == db.exponent;
}

bool Same_Double_Bits(const RELVAL *a, const RELVAL *b)
{
    double da = Cell_Decimal(a);
    double db = Cell_Decimal(b);
    return memcmp(&da, &db, sizeof da) == 0;
}

bool Values_Are_Same(RELVAL *v1, RELVAL *v2)
{
    if (VAL_TYPE(v1) != VAL_TYPE(v2))
        return false;

    uint8_t k = KIND_BYTE(v1);  // quoted values go to the strict compare
    switch (k) {
      case OXL_BITSET:
        return Cell_Bitset(v1) == Cell_Bitset(v2);

      case OXL_BINARY:
      case OXL_TEXT:
      case OXL_FILE:
      case OXL_EMAIL:
      case OXL_URL:
      case OXL_TAG:
      case OXL_ISSUE:
      case OXL_BLOCK:
      case OXL_GROUP:
      case OXL_SYM_BLOCK:
      case OXL_SYM_GROUP:
      case OXL_SET_BLOCK:
      case OXL_SET_GROUP:
      case OXL_GET_BLOCK:
      case OXL_GET_GROUP:
        return VAL_SERIES(v1) == VAL_SERIES(v2)
            and VAL_INDEX(v1) == VAL_INDEX(v2);

      case OXL_OBJECT:
      case OXL_MODULE:
      case OXL_ERROR:
      case OXL_FRAME:
      case OXL_PORT:
        return VAL_CONTEXT(v1) == VAL_CONTEXT(v2);

      case OXL_MAP:
        return Cell_Map_Pairlist(v1) == Cell_Map_Pairlist(v2);

      case OXL_SYM_WORD:
      case OXL_WORD:
      case OXL_SET_WORD:
      case OXL_GET_WORD:
        return VAL_WORD_SPELLING(v1) == VAL_WORD_SPELLING(v2)
            and VAL_BINDING(v1) == VAL_BINDING(v2);

      case OXL_DECIMAL:
      case OXL_PERCENT:
        return Same_Double_Bits(v1, v2);

      case OXL_MONEY:
        return Money_Same(v1, v2);

      default:
        return Compare_Modify_Values(v1, v2, CMP_STRICT_EQUAL) != 0;
    }
}

// The zero that the sign tests measure a value against: a cell of the
// value's kind whose extra word and payload are all zero (0, 0.0, 0%, $0,
// 0:00, the NUL character, false ...), or for a pair a PAIR! of two
// INTEGER! zeros.
void Init_Zero_Of_Kind(RELVAL *out, Oxl_Kind kind)
{
    if (kind == OXL_PAIR) {
        Local_Cell zero;
        Init_Integer_Cell(&zero, 0);
        Init_Pair_Cell(out, &zero, &zero);
        return;
    }
    Reset_Cell_Header_Tracked(out, static_cast<uint8_t>(kind), 0);
    out->extra.Any.u = 0;
    out->payload.first.u = 0;
    out->payload.second.u = 0;
}

// The comparison natives: both arguments compared in the mode, the answer
// negated when asked.
OXL_R Compare_Args(
    OXLFRM *frame_, OXLVAL *value1, OXLVAL *value2, int mode, bool negate
){
    int answer = Compare_Modify_Values(value1, value2, mode);
    return Init_Logic_Cell(D_OUT, negate ? answer == 0 : answer != 0);
}

// MAXIMUM (true) and MINIMUM: one of the arguments as it was given.
OXL_R Max_Min(
    OXLFRM *frame_, const OXLVAL *value1, const OXLVAL *value2, bool maximum
){

    // A number met with a pair stands for both of its coordinates.
    if (VAL_TYPE(value1) == OXL_PAIR or VAL_TYPE(value2) == OXL_PAIR) {
        Local_Cell a, b;
        Copy_Cell_Value(&a, value1);
        Copy_Cell_Value(&b, value2);
        Unquote_In_Place(&a);
        Unquote_In_Place(&b);
        return Min_Max_Pair(D_OUT, &a, &b, maximum);
    }

    // The copies may be converted; the winner is returned unconverted.
    Local_Cell a, b;
    Copy_Cell_Value(&a, value1);
    Copy_Cell_Value(&b, value2);
    bool ge = Compare_Modify_Values(&a, &b, CMP_GREATER_OR_EQUAL) != 0;

    const OXLVAL *winner = maximum
        ? (ge ? value1 : value2)
        : (ge ? value2 : value1);
    return Copy_Cell_Value(D_OUT, winner);
}

// NEGATIVE? (true) and POSITIVE?.
OXL_R Sign_Test(OXLFRM *frame_, OXLVAL *number, bool negative)
{
    if (VAL_TYPE(number) == OXL_PAIR) {
        // Pairs have no order: a pair's sign is that of both coordinates.
        double x = Cell_Pair_X_Decimal(number);
        double y = Cell_Pair_Y_Decimal(number);
        return Init_Logic_Cell(
            D_OUT, negative ? (x < 0.0 and y < 0.0) : (x > 0.0 and y > 0.0));
    }
    Local_Cell zero;
    Init_Zero_Of_Kind(&zero, VAL_TYPE(number));
    bool answer = negative
        ? Compare_Modify_Values(number, &zero, CMP_GREATER_OR_EQUAL) == 0
        : Compare_Modify_Values(number, &zero, CMP_GREATER) != 0;
    return Init_Logic_Cell(D_OUT, answer);
}

}  // namespace


//=//// THE COMPARISON CORE ///////////////////////////////////////////////=//

int Compare_Modify_Values(RELVAL *a, RELVAL *b, int mode)
{
    // Two plain integers or two plain decimals, compared by their own
    // hook without the conversions the general case may need.
    uint8_t ka_byte = KIND_BYTE(a);
    if (ka_byte == KIND_BYTE(b)) {
        if (ka_byte == OXL_INTEGER)
            return CT_Integer(a, b, mode);
        if (ka_byte == OXL_DECIMAL)
            return CT_Decimal(a, b, mode);
    }

    if (mode == CMP_STRICT_EQUAL and Quote_Depth_Of(a) != Quote_Depth_Of(b))
        return 0;

    Oxl_Kind ka = Unquote_In_Place(a);
    Oxl_Kind kb = Unquote_In_Place(b);

    if (ka != kb) {
        if (mode == CMP_STRICT_EQUAL)
            return 0;
        if (ka == OXL_NULLED)
            return 0;
        if (not Meet_On_Common_Kind(a, b, ka, kb)) {
            if (mode == CMP_EQUAL)
                return 0;
            Fail_Invalid_Compare(a, b);
        }
        ka = CELL_KIND(a);
    }

    if (ka == OXL_NULLED)
        return 1;  // b is null too: two nulls are equal in every mode

    int answer = Hook_Row_For_Type_Of(a)->compare(a, b, mode);
    if (answer < 0)
        Fail_Invalid_Compare(a, b);
    return answer;
}


//=//// COMPARISON NATIVES ////////////////////////////////////////////////=//

//
//  equal?: native [
//      "TRUE if the values are equal"
//      return: [logic!]
//      value1 [<opt> any-value!]
//      value2 [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(equal_q)
{
    INCLUDE_PARAMS_OF_EQUAL_Q;

    return Compare_Args(frame_, ARG(value1), ARG(value2), CMP_EQUAL, false);
}

//
//  not-equal?: native [
//      "TRUE if the values are not equal"
//      return: [logic!]
//      value1 [<opt> any-value!]
//      value2 [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(not_equal_q)
{
    INCLUDE_PARAMS_OF_NOT_EQUAL_Q;

    return Compare_Args(frame_, ARG(value1), ARG(value2), CMP_EQUAL, true);
}

//
//  strict-equal?: native [
//      "TRUE if the values are strictly equal"
//      return: [logic!]
//      value1 [<opt> any-value!]
//      value2 [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(strict_equal_q)
{
    INCLUDE_PARAMS_OF_STRICT_EQUAL_Q;

    return Compare_Args(frame_, ARG(value1), ARG(value2), CMP_STRICT_EQUAL, false);
}

//
//  strict-not-equal?: native [
//      "TRUE if the values are not strictly equal"
//      return: [logic!]
//      value1 [<opt> any-value!]
//      value2 [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(strict_not_equal_q)
{
    INCLUDE_PARAMS_OF_STRICT_NOT_EQUAL_Q;

    return Compare_Args(frame_, ARG(value1), ARG(value2), CMP_STRICT_EQUAL, true);
}

//
//  same?: native [
//      "TRUE if the values are identical"
//      return: [logic!]
//      value1 [<opt> any-value!]
//      value2 [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(same_q)
{
    INCLUDE_PARAMS_OF_SAME_Q;

    return Init_Logic_Cell(
        D_OUT, Values_Are_Same(ARG(value1), ARG(value2)));
}

//
//  lesser?: native [
//      "TRUE if the first value is less than the second value"
//      return: [logic!]
//      value1
//      value2
//  ]
//
DECLARE_NATIVE(lesser_q)
{
    INCLUDE_PARAMS_OF_LESSER_Q;

    return Compare_Args(frame_, ARG(value1), ARG(value2), CMP_GREATER_OR_EQUAL, true);
}

//
//  equal-or-lesser?: native [
//      "TRUE if the first value is equal to or less than the second value"
//      return: [logic!]
//      value1
//      value2
//  ]
//
DECLARE_NATIVE(equal_or_lesser_q)
{
    INCLUDE_PARAMS_OF_EQUAL_OR_LESSER_Q;

    return Compare_Args(frame_, ARG(value1), ARG(value2), CMP_GREATER, true);
}

//
//  greater?: native [
//      "TRUE if the first value is greater than the second value"
//      return: [logic!]
//      value1
//      value2
//  ]
//
DECLARE_NATIVE(greater_q)
{
    INCLUDE_PARAMS_OF_GREATER_Q;

    return Compare_Args(frame_, ARG(value1), ARG(value2), CMP_GREATER, false);
}

//
//  greater-or-equal?: native [
//      "TRUE if the first value is greater than or equal to the second value"
//      return: [logic!]
//      value1
//      value2
//  ]
//
DECLARE_NATIVE(greater_or_equal_q)
{
    INCLUDE_PARAMS_OF_GREATER_OR_EQUAL_Q;

    return Compare_Args(frame_, ARG(value1), ARG(value2), CMP_GREATER_OR_EQUAL, false);
}


//=//// MAXIMUM, MINIMUM AND THE SIGN TESTS ///////////////////////////////=//

//
//  maximum: native [
//      "Returns the greater of the two values."
//      value1 [any-scalar! date! any-series!]
//      value2 [any-scalar! date! any-series!]
//  ]
//
DECLARE_NATIVE(maximum)
{
    INCLUDE_PARAMS_OF_MAXIMUM;

    return Max_Min(frame_, ARG(value1), ARG(value2), true);
}

//
//  minimum: native [
//      "Returns the lesser of the two values."
//      value1 [any-scalar! date! any-series!]
//      value2 [any-scalar! date! any-series!]
//  ]
//
DECLARE_NATIVE(minimum)
{
    INCLUDE_PARAMS_OF_MINIMUM;

    return Max_Min(frame_, ARG(value1), ARG(value2), false);
}

//
//  negative?: native [
//      "Returns TRUE if the number is negative."
//      number [any-number! money! time! pair!]
//  ]
//
DECLARE_NATIVE(negative_q)
{
    INCLUDE_PARAMS_OF_NEGATIVE_Q;

    return Sign_Test(frame_, ARG(number), true);
}

//
//  positive?: native [
//      "Returns TRUE if the value is positive."
//      number [any-number! money! time! pair!]
//  ]
//
DECLARE_NATIVE(positive_q)
{
    INCLUDE_PARAMS_OF_POSITIVE_Q;

    return Sign_Test(frame_, ARG(number), false);
}

//
//  zero?: native [
//      "Returns TRUE if the value is zero (for its datatype)."
//      value
//  ]
//
DECLARE_NATIVE(zero_q)
{
    INCLUDE_PARAMS_OF_ZERO_Q;

    OXLVAL *value = ARG(value);
    Oxl_Kind type = VAL_TYPE(value);
    if (type < OXL_LOGIC or type > OXL_PAIR)  // only the scalars have a zero
        return Init_Logic_Cell(D_OUT, false);
    if (type == OXL_TUPLE) {
        // Zero whatever its length: a zero of length 0 would be strictly
        // equal to the empty tuple only.
        const uint8_t *bp = Cell_Tuple_Bytes(value);
        for (uint32_t i = 0; i < MAX_TUPLE; ++i)
            if (bp[i] != 0)
                return Init_Logic_Cell(D_OUT, false);
        return Init_Logic_Cell(D_OUT, true);
    }

    Local_Cell zero;
    Init_Zero_Of_Kind(&zero, type);
    return Init_Logic_Cell(
        D_OUT, Compare_Modify_Values(value, &zero, CMP_STRICT_EQUAL) != 0);
}


//=//// TRIGONOMETRY, LOGARITHMS, SQUARE ROOT AND SHIFT ///////////////////=//
//
// Number arguments are read as doubles (a PERCENT! as its fraction); every
// result but SHIFT's is a new DECIMAL!.  A DECIMAL! never holds an infinity
// or NaN, so a result that is not finite fails Math overflow.

namespace {

constexpr double PI = 3.141592653589793;
constexpr double LN_2 = 0.6931471805599453;
constexpr double TRIG_NEAR_ZERO = 2.220446049250313e-16;  // 2^-52

double Exp_Base = 2.718281828459045;  // e

enum Trig_Which { TRIG_SINE = 0, TRIG_COSINE = 1, TRIG_TANGENT = 2 };

double Number_Arg(const RELVAL *v)
{
    if (CELL_KIND(v) == OXL_INTEGER)
        return static_cast<double>(Cell_Int64(v));
    return Cell_Decimal(v);
}

OXL_R Decimal_Result(OXLFRM *frame_, double d)
{
    if (not std::isfinite(d) and not std::isnan(d))
        fail(Error_Overflow());
    return Init_Decimal_Cell(D_OUT, d);
}

// An angle in radians.  Degrees are folded into -180..180 first, and for
// sine and tangent further into -90..90 by identities that keep the
// result, so that exact angles such as 180 give exact results.
double Trig_Value_Radians(double x, bool radians, Trig_Which which)
{
    if (radians)
        return x;
    double d = std::fmod(x, 360.0);
    if (std::fabs(d) > 180.0)
        d += d < 0.0 ? 360.0 : -360.0;
    if (std::fabs(d) > 90.0) {
        if (which == TRIG_SINE)
            d = d >= 0.0 ? 180.0 - d : -180.0 - d;
        else if (which == TRIG_TANGENT)
            d = d >= 0.0 ? d - 180.0 : d + 180.0;
    }
    return d * PI / 180.0;
}

OXL_R Sine_Cosine(OXLFRM *frame_, const OXLVAL *angle, bool radians, Trig_Which which)
{
    double r = Trig_Value_Radians(Number_Arg(angle), radians, which);
    double d = which == TRIG_SINE ? std::sin(r) : std::cos(r);
    if (std::fabs(d) < TRIG_NEAR_ZERO)
        d = 0.0;
    return Decimal_Result(frame_, d);
}

OXL_R Arc_Trig_Result(OXLFRM *frame_, const OXLVAL *number, bool radians, Trig_Which which)
{
    double x = Number_Arg(number);
    if (which != TRIG_TANGENT and (x < -1.0 or x > 1.0))
        fail(Error_Overflow());
    double r = which == TRIG_SINE ? std::asin(x)
        : which == TRIG_COSINE ? std::acos(x) : std::atan(x);
    if (not radians)
        r = r * 180.0 / PI;
    return Decimal_Result(frame_, r);
}

// LOG-10, LOG-2, LOG-E and SQUARE-ROOT refuse what they cannot take.
double Positive_Arg(const OXLVAL *value, bool zero_allowed)
{
    double x = Number_Arg(value);
    if (zero_allowed ? x < 0.0 : x <= 0.0)
        fail(Error_Positive());
    return x;
}

}  // namespace


//
//  cosine: native [
//      "Returns the trigonometric cosine."
//      return: [decimal!]
//      angle [any-number!]
//      /radians "Value is specified in radians (in degrees by default)"
//  ]
//
DECLARE_NATIVE(cosine)
{
    INCLUDE_PARAMS_OF_COSINE;

    return Sine_Cosine(frame_, ARG(angle), REF(radians), TRIG_COSINE);
}

//
//  sine: native [
//      "Returns the trigonometric sine."
//      return: [decimal!]
//      angle [any-number!]
//      /radians "Value is specified in radians (in degrees by default)"
//  ]
//
DECLARE_NATIVE(sine)
{
    INCLUDE_PARAMS_OF_SINE;

    return Sine_Cosine(frame_, ARG(angle), REF(radians), TRIG_SINE);
}

//
//  tangent: native [
//      "Returns the trigonometric tangent."
//      return: [decimal!]
//      angle [any-number!]
//      /radians "Value is specified in radians (in degrees by default)"
//  ]
//
DECLARE_NATIVE(tangent)
{
    INCLUDE_PARAMS_OF_TANGENT;

    double r = Trig_Value_Radians(
        Number_Arg(ARG(angle)), REF(radians), TRIG_TANGENT);
    if (Eq_Decimal(std::fabs(r), PI / 2.0))
        fail(Error_Overflow());  // a quarter turn has no tangent
    return Decimal_Result(frame_, std::tan(r));
}

//
//  arccosine: native [
//      "Returns the trigonometric arccosine."
//      return: [decimal!]
//      cosine [any-number!]
//      /radians "Returns result in radians (in degrees by default)"
//  ]
//
DECLARE_NATIVE(arccosine)
{
    INCLUDE_PARAMS_OF_ARCCOSINE;

    return Arc_Trig_Result(frame_, ARG(cosine), REF(radians), TRIG_COSINE);
}

//
//  arcsine: native [
//      "Returns the trigonometric arcsine."
//      return: [decimal!]
//      sine [any-number!]
//      /radians "Returns result in radians (in degrees by default)"
//  ]
//
DECLARE_NATIVE(arcsine)
{
    INCLUDE_PARAMS_OF_ARCSINE;

    return Arc_Trig_Result(frame_, ARG(sine), REF(radians), TRIG_SINE);
}

//
//  arctangent: native [
//      "Returns the trigonometric arctangent."
//      return: [decimal!]
//      tangent [any-number!]
//      /radians "Returns result in radians (in degrees by default)"
//  ]
//
DECLARE_NATIVE(arctangent)
{
    INCLUDE_PARAMS_OF_ARCTANGENT;

    return Arc_Trig_Result(frame_, ARG(tangent), REF(radians), TRIG_TANGENT);
}

//
//  exp: native [
//      "Raises E (the base of natural logarithm) to the power specified"
//      power [any-number!]
//  ]
//
DECLARE_NATIVE(exp)
{
    INCLUDE_PARAMS_OF_EXP;

    return Decimal_Result(frame_, std::pow(Exp_Base, Number_Arg(ARG(power))));
}

//
//  log-10: native [
//      "Returns the base-10 logarithm."
//      value [any-number!]
//  ]
//
DECLARE_NATIVE(log_10)
{
    INCLUDE_PARAMS_OF_LOG_10;

    return Decimal_Result(frame_, std::log10(Positive_Arg(ARG(value), false)));
}

//
//  log-2: native [
//      "Return the base-2 logarithm."
//      value [any-number!]
//  ]
//
DECLARE_NATIVE(log_2)
{
    INCLUDE_PARAMS_OF_LOG_2;

    return Decimal_Result(frame_, std::log(Positive_Arg(ARG(value), false)) / LN_2);
}

//
//  log-e: native [
//      "Returns the natural (base-E) logarithm of the given value"
//      value [any-number!]
//  ]
//
DECLARE_NATIVE(log_e)
{
    INCLUDE_PARAMS_OF_LOG_E;

    return Decimal_Result(frame_, std::log(Positive_Arg(ARG(value), false)));
}

//
//  square-root: native [
//      "Returns the square root of a number."
//      value [any-number!]
//  ]
//
DECLARE_NATIVE(square_root)
{
    INCLUDE_PARAMS_OF_SQUARE_ROOT;

    return Decimal_Result(frame_, std::sqrt(Positive_Arg(ARG(value), true)));
}

//
//  shift: native [
//      "Shifts an integer left or right by a number of bits."
//      value [integer!]
//      bits [integer!] "Positive for left shift, negative for right shift"
//      /logical "Logical shift (sign bit ignored)"
//  ]
//
DECLARE_NATIVE(shift)
{
    INCLUDE_PARAMS_OF_SHIFT;

    // All shifting is done on unsigned words: no count or value from a
    // script can reach a shift the language leaves undefined.
    int64_t v = Cell_Int64(ARG(value));
    int64_t b = Cell_Int64(ARG(bits));
    bool logical = REF(logical);
    uint64_t uv = static_cast<uint64_t>(v);

    if (b >= 0) {
        if (logical)
            return Init_Integer_Cell(
                D_OUT, b >= 64 ? 0 : static_cast<int64_t>(uv << b));
        if (b >= 64) {
            if (v != 0)
                fail(Error_Overflow());
            return Init_Integer_Cell(D_OUT, 0);
        }
        uint64_t m = (uint64_t{1} << 63) >> b;
        uint64_t magnitude = v < 0 ? uint64_t{0} - uv : uv;
        if (magnitude < m)
            return Init_Integer_Cell(D_OUT, static_cast<int64_t>(uv << b));
        if (magnitude == m and v < 0)
            return Init_Integer_Cell(D_OUT, INT64_MIN);
        fail(Error_Overflow());
    }

    uint64_t count = uint64_t{0} - static_cast<uint64_t>(b);
    if (count >= 64) {
        if (logical)
            return Init_Integer_Cell(D_OUT, 0);
        return Init_Integer_Cell(D_OUT, v < 0 ? -1 : 0);
    }
    if (logical)
        return Init_Integer_Cell(D_OUT, static_cast<int64_t>(uv >> count));
    // Arithmetic shift: copies of the sign bit enter at the top.
    uint64_t shifted = uv >> count;
    if (v < 0)
        shifted |= ~(~uint64_t{0} >> count);
    return Init_Integer_Cell(D_OUT, static_cast<int64_t>(shifted));
}

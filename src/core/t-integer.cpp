// The INTEGER! datatype: 64-bit signed arithmetic that never wraps,
// comparison, and MAKE and TO from other values.
//
// An operation whose second argument is of another kind either hands the
// whole call to that kind's hook (add and multiply, which commute) or
// promotes the integer to the other operand's kind (a decimal for
// subtract, divide, remainder and power).

#include <cmath>
#include <cstdint>
#include <cstring>

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-ext.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-native.hpp"
#include "sys-scan-types.hpp"
#include "sys-random.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-money.hpp"
#include "datatypes/sys-round.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-time.hpp"
#include "datatypes/sys-word.hpp"

namespace {

// 2^63 as a double: every double below it and at or above -2^63
// truncates to a 64-bit integer.
constexpr double TWO_TO_63 = 9223372036854775808.0;

[[noreturn]] void Fail_Overflow() { fail(Error_Overflow()); }

// The longest text MAKE and TO read as a number: the literal readers take
// no more than this.
constexpr uint32_t MAX_INTEGER_TEXT = 64;

// Text that is nothing but 1 to 18 ASCII digits after an optional sign is
// read here: it is what the literal readers take the whole of, and 18
// digits cannot leave 64 bits.  Anything else (blanks, apostrophes, a
// point or exponent, more digits, another byte, no text at the index) is
// left to them, with their errors.
bool Did_Read_Plain_Digits(int64_t *out, const RELVAL *value)
{
    const OXLSTR *s = STR(VAL_SERIES(value));
    uint32_t index = VAL_INDEX(value);
    uint32_t len = STR_LEN(s);
    if (index >= len or (index != 0 and len != STR_SIZE(s)))
        return false;  // (the index of all-ASCII text is its byte offset)
    const uint8_t *cp = STR_HEAD(s) + index;
    const uint8_t *end = STR_TAIL(s);
    bool negative = false;
    if (cp != end and (*cp == '-' or *cp == '+')) {
        negative = (*cp == '-');
        ++cp;
    }
    if (cp == end or end - cp > 18)
        return false;
    int64_t n = 0;
    for (; cp != end; ++cp) {
        uint32_t d = static_cast<uint32_t>(*cp) - '0';
        if (d > 9)
            return false;
        n = n * 10 + d;
    }
    *out = negative ? -n : n;
    return true;
}

int64_t Int64_From_Text(const RELVAL *value)
{
    int64_t plain;
    if (Did_Read_Plain_Digits(&plain, value))
        return plain;

    uint32_t size;
    const uint8_t *cp = Analyze_String_For_Scan(&size, value, MAX_INTEGER_TEXT);

    OXLVAL cell;
    OXLVAL *scanned = static_cast<OXLVAL *>(Prepare_Stack_Cell(&cell));

    if (memchr(cp, '.', size) or memchr(cp, 'e', size) or memchr(cp, 'E', size)) {
        const uint8_t *end = Scan_Decimal(scanned, cp, size, true);
        if (end == cp + size) {
            double d = Cell_Decimal(scanned);
            if (not (d >= -TWO_TO_63 and d < TWO_TO_63))
                Fail_Overflow();
            return static_cast<int64_t>(std::trunc(d));
        }
    }
    if (Scan_Integer(scanned, cp, size) == cp + size)
        return Cell_Int64(scanned);
    Fail_Bad_Make(OXL_INTEGER, value);
}

// An issue's text is exactly so many hex digits, at most 16, whose value
// must not reach the sign bit.
int64_t Int64_From_Issue(const RELVAL *value)
{
    const OXLSTR *s = Cell_String_Series(value);
    uint32_t size = STR_SIZE(s);
    if (size > 16)
        Fail_Out_Of_Range(value);

    OXLVAL cell;
    OXLVAL *scanned = static_cast<OXLVAL *>(Prepare_Stack_Cell(&cell));
    const uint8_t *cp = STR_HEAD(s);
    if (Scan_Hex(scanned, cp, size, size) != cp + size)
        Fail_Bad_Make(OXL_INTEGER, value);
    int64_t i = Cell_Int64(scanned);
    if (i < 0)
        Fail_Out_Of_Range(value);
    return i;
}

// The bytes from the binary's index, big-endian: signed when the first
// byte has its high bit set, so #{FF} is -1 and #{00FF} is 255.
int64_t Int64_From_Binary(const OXLVAL *value)
{
    if (VAL_LEN_AT(value) == 0)
        return 0;
    bool negative = (Cell_Binary_At(value)[0] & 0x80) != 0;
    return oxlUnboxInteger(
        negative ? "debin [be +/-]" : "debin [be +]", value, oxlEND);
}

}  // namespace


OXLVAL *Value_To_Int64(OXLVAL *out, const RELVAL *value, bool no_sign)
{
    int64_t i;
    switch (KIND_BYTE(value)) {
      case OXL_INTEGER:
        i = Cell_Int64(value);
        break;

      case OXL_DECIMAL:
      case OXL_PERCENT: {
        double d = Cell_Decimal(value);
        if (not (d >= -TWO_TO_63 and d < TWO_TO_63))
            Fail_Overflow();
        i = static_cast<int64_t>(std::trunc(d));
        break;
      }

      case OXL_MONEY:
        i = Deci_To_Int64(Cell_Deci(value));
        break;

      case OXL_BINARY:
        i = Int64_From_Binary(KNOWN(value));
        break;

      case OXL_ISSUE:
        i = Int64_From_Issue(value);
        break;

      case OXL_TEXT:
      case OXL_FILE:
      case OXL_EMAIL:
      case OXL_URL:
      case OXL_TAG:
        i = Int64_From_Text(value);
        break;

      case OXL_CHAR:
        i = Cell_Codepoint_Ref(value);
        break;

      case OXL_TIME:
        i = Cell_Nanoseconds(value) / SEC_NS;  // truncates toward zero
        break;

      default:
        Fail_Bad_Make(OXL_INTEGER, value);
    }

    if (no_sign and i < 0)
        fail(Error_Positive());
    return Init_Integer_Cell(out, i);
}


int CT_Integer(const RELVAL *a, const RELVAL *b, int mode)
{
    int64_t x = Cell_Int64(a);
    int64_t y = Cell_Int64(b);
    if (mode >= 0)
        return x == y ? 1 : 0;
    if (mode == -1)
        return x >= y ? 1 : 0;
    return x > y ? 1 : 0;
}


OXL_R MAKE_Integer(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_INTEGER);
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    if (KIND_BYTE(arg) == OXL_LOGIC)
        return Init_Integer_Cell(out, VAL_LOGIC(arg) ? 1 : 0);
    return Value_To_Int64(out, arg, false);
}

OXL_R TO_Integer(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    OXL_ASSERT(kind == OXL_INTEGER);
    return Value_To_Int64(out, arg, false);
}


//=//// GENERIC ACTIONS ///////////////////////////////////////////////////=//

namespace {

// add and multiply with a second argument of another kind: the arguments
// change places and the other kind's hook answers.
OXL_R Exchange_And_Hand_Over(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    OXLVAL *first = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXLVAL *second = FRM_ARG(frame, VERB_SLOT(MULTIPLY, value2));
    Copy_Cell_Value(out, first);
    Copy_Cell_Value(first, second);
    Copy_Cell_Value(second, out);

    OXL_R r = Hook_Row_For_Type_Of(first)->generic(frame, verb);
    if (r == R_UNHANDLED)
        Fail_Cannot_Use(verb, Type_Of(first));
    return r;
}

// The first argument becomes a DECIMAL! of its value and the decimal hook
// answers.
OXL_R Hand_Over_As_Decimal(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *first = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    Init_Decimal_Cell(first, static_cast<double>(Cell_Int64(first)));
    return T_Decimal(frame, verb);
}

[[noreturn]] void Fail_Not_Related(const OXLVAL *verb) {
    fail(Error_Math_Args(OXL_INTEGER, verb));
}

OXL_R Round_Integer(OXLFRM *frame, int64_t val)
{
    OXLVAL *out = FRM_OUT(frame);
    uint32_t flags = Rounding_Flags_Of_Frame(frame);
    if (not (flags & ROUND_TO))
        return Init_Integer_Cell(out, Round_Int(val, flags, 0));

    const OXLVAL *scale = FRM_ARG(frame, VERB_SLOT(ROUND, to));
    switch (KIND_BYTE(scale)) {
      case OXL_INTEGER:
        return Init_Integer_Cell(out, Round_Int(val, flags, Cell_Int64(scale)));

      case OXL_DECIMAL:
      case OXL_PERCENT:
        return Init_Decimal_Kind_Cell(
            out, KIND_BYTE(scale),
            Round_Dec(static_cast<double>(val), flags, Cell_Decimal(scale)));

      case OXL_MONEY:
        return Init_Money_Cell(
            out, Round_Deci(Deci_From_Int64(val), flags, Cell_Deci(scale)));

      default:
        fail(Error_Invalid_Arg(frame, ACT_PARAM(frame->original, 3)));
    }
}

}  // namespace


namespace {

[[gnu::noinline]] OXL_R T_Integer_Core(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    const OXLVAL *value = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXL_ASSERT(CELL_KIND(value) == OXL_INTEGER);
    int64_t val = Cell_Int64(value);
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));

    int64_t arg = 0;
    switch (sym) {
      case SYM_ADD:
      case SYM_SUBTRACT:
      case SYM_MULTIPLY:
      case SYM_DIVIDE:
      case SYM_REMAINDER:
      case SYM_POWER:
      case SYM_INTERSECT:
      case SYM_UNION:
      case SYM_DIFFERENCE: {
        OXLVAL *second = FRM_ARG(frame, VERB_SLOT(DIFFERENCE, value2));
        uint8_t k = KIND_BYTE(second);
        if (k == OXL_INTEGER)
            arg = Cell_Int64(second);
        else if (k == OXL_CHAR)
            arg = Cell_Codepoint_Ref(second);
        else if (sym == SYM_ADD or sym == SYM_MULTIPLY)
            return Exchange_And_Hand_Over(frame, verb);
        else if (
            sym == SYM_INTERSECT or sym == SYM_UNION or sym == SYM_DIFFERENCE
        ){
            Fail_Not_Related(verb);
        }
        else if (k == OXL_DECIMAL or k == OXL_PERCENT)
            return Hand_Over_As_Decimal(frame, verb);
        else if (k == OXL_MONEY) {
            Init_Money_Cell(FRM_ARG(frame, VERB_SUBJECT_SLOT), Deci_From_Int64(val));
            return T_Money(frame, verb);
        }
        else if (k == OXL_TIME and sym == SYM_SUBTRACT) {
            int64_t nanoseconds;
            if (Multiply_I64_Overflows(&nanoseconds, val, SEC_NS))
                Fail_Overflow();
            OXLVAL *first = FRM_ARG(frame, VERB_SUBJECT_SLOT);
            Init_Time_Nanoseconds(first, nanoseconds);
            return Kind_Hook_Table[OXL_TIME].generic(frame, verb);
        }
        else
            Fail_Not_Related(verb);
        break;
      }

      default:
        break;
    }

    int64_t result;
    switch (sym) {
      case SYM_COPY:
        return Copy_Cell_Value(out, value);

      case SYM_ADD:
        if (Add_I64_Overflows(&result, val, arg))
            Fail_Overflow();
        return Init_Integer_Cell(out, result);

      case SYM_SUBTRACT:
        if (Subtract_I64_Overflows(&result, val, arg))
            Fail_Overflow();
        return Init_Integer_Cell(out, result);

      case SYM_MULTIPLY:
        if (Multiply_I64_Overflows(&result, val, arg))
            Fail_Overflow();
        return Init_Integer_Cell(out, result);

      case SYM_DIVIDE:
        if (arg == 0)
            fail(Error_Zero_Divide());
        if (val == INT64_MIN and arg == -1)
            Fail_Overflow();
        if (val % arg == 0)
            return Init_Integer_Cell(out, val / arg);
        Init_Decimal_Cell(FRM_ARG(frame, VERB_SUBJECT_SLOT), static_cast<double>(val));
        Init_Decimal_Cell(FRM_ARG(frame, VERB_SLOT(DIVIDE, value2)), static_cast<double>(arg));
        return T_Decimal(frame, verb);

      case SYM_REMAINDER:
        if (arg == 0)
            fail(Error_Zero_Divide());
        if (arg == -1)
            return Init_Integer_Cell(out, 0);  // INT64_MIN % -1 traps in C
        return Init_Integer_Cell(out, val % arg);

      case SYM_POWER:
        Init_Decimal_Cell(FRM_ARG(frame, VERB_SUBJECT_SLOT), static_cast<double>(val));
        Init_Decimal_Cell(FRM_ARG(frame, VERB_SLOT(POWER, exponent)), static_cast<double>(arg));
        return T_Decimal(frame, verb);

      case SYM_INTERSECT:
        return Init_Integer_Cell(out, val & arg);
      case SYM_UNION:
        return Init_Integer_Cell(out, val | arg);
      case SYM_DIFFERENCE:
        return Init_Integer_Cell(out, val ^ arg);

      case SYM_NEGATE:
        if (val == INT64_MIN)
            Fail_Overflow();
        return Init_Integer_Cell(out, -val);

      case SYM_COMPLEMENT:
        return Init_Integer_Cell(out, ~val);

      case SYM_ABSOLUTE:
        if (val == INT64_MIN)
            Fail_Overflow();
        return Init_Integer_Cell(out, val < 0 ? -val : val);

      case SYM_ROUND:
        return Round_Integer(frame, val);

      case SYM_RANDOM:  // value, /seed, /secure, /only
        if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, only)))
            Fail_Bad_Refines();
        if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, seed))) {
            Set_Random(val);
            return nullptr;
        }
        if (val == 0)
            return R_UNHANDLED;
        return Init_Integer_Cell(out, Random_Range(val, FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, secure))));

      case SYM_ODD_Q:
        return Init_Logic_Cell(out, (val & 1) != 0);
      case SYM_EVEN_Q:
        return Init_Logic_Cell(out, (val & 1) == 0);

      default:
        return R_UNHANDLED;
    }
}

}  // namespace

// The commonest verbs on two integers, answered before the general hook,
// which is kept out of line so that they pay for none of its set-up.  An
// overflow or a zero divisor goes the general way, which fails.
OXL_R T_Integer(OXLFRM *frame, const OXLVAL *verb)
{
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));
    const OXLVAL *second;
    if (
        (sym == SYM_ADD or sym == SYM_SUBTRACT or sym == SYM_MULTIPLY
            or sym == SYM_REMAINDER)
        and (second = FRM_ARG(frame, VERB_SLOT(DIFFERENCE, value2)),
            KIND_BYTE(second) == OXL_INTEGER)
    ){
        int64_t a = Cell_Int64(FRM_ARG(frame, VERB_SUBJECT_SLOT));
        int64_t b = Cell_Int64(second);
        int64_t result;
        bool fails;
        switch (sym) {
          case SYM_ADD: fails = Add_I64_Overflows(&result, a, b); break;
          case SYM_SUBTRACT: fails = Subtract_I64_Overflows(&result, a, b); break;
          case SYM_MULTIPLY: fails = Multiply_I64_Overflows(&result, a, b); break;
          default:
            fails = (b == 0);
            result = (b == 0 or b == -1) ? 0 : a % b;  // INT64_MIN % -1 traps in C
            break;
        }
        if (not fails)
            return Init_Integer_Cell(FRM_OUT(frame), result);
    }
    return T_Integer_Core(frame, verb);
}

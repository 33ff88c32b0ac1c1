// The DECIMAL! and PERCENT! datatypes: IEEE doubles, with a PERCENT!
// holding the fraction (50% is 0.5).  Both share these hooks; only their
// molders differ.
//
// No cell of either kind holds an infinity or a NaN: every result is
// checked, and one that is not finite fails Math overflow.  Equality is
// loose by 10 units in the last place, strict only by exact value.

#include <cmath>
#include <cstdint>
#include <cstring>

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
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-money.hpp"
#include "datatypes/sys-round.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-time.hpp"
#include "datatypes/sys-word.hpp"


//=//// EQUALITY //////////////////////////////////////////////////////////=//

namespace {

// A double's bits as a signed integer ordered like the doubles, with +0
// and -0 both 0: the difference of two counts the doubles between them.
inline int64_t Ordered_Bits(double d) {
    // Doubles store sign and magnitude, so their raw bits run backwards below zero. Negating the
    // magnitude of a negative puts the whole line in order: the smallest negative double becomes
    // -1, -0.0 becomes 0 and the smallest positive double becomes 1. memcpy reads the bits without
    // breaking the aliasing rules.
    int64_t bits;
    memcpy(&bits, &d, sizeof bits);
    if (bits < 0)
        bits = -(bits & INT64_MAX);
    return bits;
}

inline uint64_t Ulps_Apart(double a, double b) {
    // The subtraction is unsigned because two values of opposite sign can lie more than INT64_MAX
    // apart, which would be undefined in signed arithmetic. The sign test then folds the
    // difference to a magnitude. For the widest finite pair the count wraps and folds to about
    // 2^53, still far above the tolerance of 10.
    uint64_t diff = static_cast<uint64_t>(Ordered_Bits(a))
        - static_cast<uint64_t>(Ordered_Bits(b));
    if (static_cast<int64_t>(diff) < 0)
        diff = 0 - diff;
    return diff;
}

}  // namespace

bool Eq_Decimal(double a, double b) {
    return Ulps_Apart(a, b) <= 10;
}

// Zero steps apart means the same bits, except that 0.0 and -0.0 also match.
bool Eq_Decimal2(double a, double b) {
    return Ulps_Apart(a, b) == 0;
}

// Mode 1 and up is strict equality, 0 loose equality, -1 greater or equal, and any lower mode
// greater. The two ordering modes compare the doubles exactly, with no tolerance.
int CT_Decimal(const RELVAL *a, const RELVAL *b, int mode)
{
    double x = Cell_Decimal(a);
    double y = Cell_Decimal(b);
    if (mode >= 1)
        return Eq_Decimal2(x, y) ? 1 : 0;
    if (mode == 0)
        return Eq_Decimal(x, y) ? 1 : 0;
    if (mode == -1)
        return x >= y ? 1 : 0;
    return x > y ? 1 : 0;
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

namespace {

[[noreturn]] void Fail_Overflow() { fail(Error_Overflow()); }

// Hands its argument back, so it can wrap a result on the way into a cell. It catches NaN as well
// as both infinities.
inline double Check_Finite(double d) {
    if (not std::isfinite(d))
        Fail_Overflow();
    return d;
}

double Double_From_Bits(const uint8_t *bytes) {
    uint64_t bits = 0;
    // The first byte is the most significant whatever the machine's own byte order: 3F F0 followed
    // by six zero bytes gives 1.0. The caller must have checked that 8 bytes are there.
    for (int n = 0; n < 8; ++n)
        bits = (bits << 8) | bytes[n];
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// The text MAKE reads as a decimal is at most this many codepoints.
constexpr uint32_t MAX_DECIMAL_TEXT = 24;

// [significand exponent]: the significand scaled by ten to the whole steps
// of the exponent.
double Double_From_Pair_Block(const RELVAL *block)
{
    // Exactly two items are read with no end check, so the caller must have established that
    // length, as MAKE_Decimal does.
    const RELVAL *item = Cell_Array_At(block);
    double n[2];
    for (int i = 0; i < 2; ++i, ++item) {
        uint8_t k = KIND_BYTE(item);
        if (k == OXL_INTEGER)
            n[i] = static_cast<double>(Cell_Int64(item));
        else if (k == OXL_DECIMAL or k == OXL_PERCENT)
            n[i] = Cell_Decimal(item);
        else
            Fail_Bad_Value(item);
    }

    // Once the significand is zero no further step changes it, so the loops
    // stop there rather than count through an enormous exponent.
    double s = n[0];
    // [1.5 2] gives 150.0 and [5 -2] gives 0.05. A fractional rest of the exponent is dropped:
    // with 2.5 the loop runs at 2.5 and 1.5 and stops at 0.5.
    double e = n[1];
    for (; e >= 1 and s != 0.0; e -= 1) {
        // Checking at each step ends a huge positive exponent after a few hundred rounds. A huge
        // negative one ends in the other loop, once the significand underflows to zero.
        s *= 10.0;
        if (std::isinf(s))
            Fail_Overflow();
    }
    for (; e <= -1 and s != 0.0; e += 1)
        s /= 10.0;
    return s;
}

inline bool Is_Block_Or_Group_Kind(uint8_t k) {
    switch (k) {
      case OXL_BLOCK: case OXL_GROUP:
      case OXL_SET_BLOCK: case OXL_SET_GROUP:
      case OXL_GET_BLOCK: case OXL_GET_GROUP:
      case OXL_SYM_BLOCK: case OXL_SYM_GROUP:
        return true;
      default:
        return false;
    }
}

}  // namespace

OXLVAL *Init_Decimal_Bits(RELVAL *out, const uint8_t *bytes)
{
    return Init_Decimal_Cell(out, Double_From_Bits(bytes));
}

// Each case leaves a plain number in d and says through per_hundred whether a PERCENT! takes it as
// hundredths. Scaling, the finite check and the cell write then happen once at the end. No parent
// value is accepted.
OXL_R MAKE_Decimal(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_DECIMAL or kind == OXL_PERCENT);
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    double d;
    bool per_hundred = false;  // a PERCENT! of this number is d / 100
    uint8_t k = KIND_BYTE(arg);
    switch (k) {
      case OXL_LOGIC:
        // True is 1.0 for either kind, so as a PERCENT! it is 100%.
        d = VAL_LOGIC(arg) ? 1.0 : 0.0;
        break;

      case OXL_DECIMAL:
      case OXL_PERCENT:
        d = Cell_Decimal(arg);
        break;

      case OXL_MONEY:
        d = Deci_To_Double(Cell_Deci(arg));
        break;

      case OXL_CHAR:
        d = Cell_Codepoint_Ref(arg);
        break;

      case OXL_INTEGER:
        // Not taken as hundredths: the integer 50 becomes the fraction 50.0, which is 5000%, while
        // text scanned as 50 becomes 50%. Beyond 2^53 the conversion rounds to the nearest double.
        d = static_cast<double>(Cell_Int64(arg));
        break;

      case OXL_TIME:
        // Nanoseconds become seconds, so a minute and a half gives about 90.0, or 90% as a
        // PERCENT!.
        d = static_cast<double>(Cell_Nanoseconds(arg)) * 1e-09;
        per_hundred = true;
        break;

      case OXL_BINARY:
        // Eight bytes are needed from the current position on; further bytes are ignored.
        if (VAL_LEN_AT(arg) < 8)
            Fail_Bad_Value(arg);
        d = Double_From_Bits(Cell_Binary_At(arg));
        per_hundred = true;
        break;

      case OXL_TEXT: {
        uint32_t size;
        const uint8_t *cp = Analyze_String_For_Scan(&size, arg, MAX_DECIMAL_TEXT);
        OXLVAL cell;
        OXLVAL *scanned = static_cast<OXLVAL *>(Prepare_Stack_Cell(&cell));
        // The scan must end exactly at the end of the text, so a number followed by other
        // characters is refused rather than cut short.
        if (Scan_Decimal(scanned, cp, size, kind != OXL_PERCENT) != cp + size)
            Fail_Bad_Make(kind, arg);
        d = Cell_Decimal(scanned);
        per_hundred = true;
        break;
      }

      default:
        if (not Is_Block_Or_Group_Kind(k) or VAL_LEN_AT(arg) != 2)
            Fail_Bad_Make(kind, arg);
        d = Double_From_Pair_Block(arg);
        per_hundred = true;
        break;
    }

    if (kind == OXL_PERCENT and per_hundred)
        d /= 100.0;
    // The bytes of a binary can spell an infinity or a NaN, and this check is what keeps those out
    // of the cell.
    return Init_Decimal_Kind_Cell(out, kind, Check_Finite(d));
}

OXL_R TO_Decimal(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    return MAKE_Decimal(out, kind, nullptr, arg);
}


//=//// GENERIC ACTIONS ///////////////////////////////////////////////////=//

namespace {

// The scale decides the result's type: MONEY! and INTEGER! scales give their own type, while a
// DECIMAL! scale keeps the value's kind.
OXL_R Round_Decimal(OXLFRM *frame, double v, uint8_t kind)
{
    OXLVAL *out = FRM_OUT(frame);
    uint32_t flags = Rounding_Flags_Of_Frame(frame);
    if (not (flags & ROUND_TO)) {
        // With no scale given, one is supplied and ROUND_TO is set to match: 0.237 as a PERCENT!
        // rounds to 0.24, and as a DECIMAL! to 0.0 under ordinary rounding.
        double whole = (kind == OXL_PERCENT) ? 0.01 : 1.0;  // whole percents
        return Init_Decimal_Kind_Cell(
            out, kind,
            Check_Finite(Round_Dec(v, flags | ROUND_TO, whole)));
    }

    const OXLVAL *scale = FRM_ARG(frame, VERB_SLOT(ROUND, to));
    switch (KIND_BYTE(scale)) {
      case OXL_MONEY:
        return Init_Money_Cell(
            out, Round_Deci(Deci_From_Double(v), flags, Cell_Deci(scale)));

      case OXL_INTEGER: {
        double q = Round_Dec(v, flags, Dec64(scale));
        // The upper bound is exclusive because 2^63 is a double but not an int64_t, and casting it
        // would be undefined. Writing the test as a negated range also makes a NaN fail.
        if (not (q >= -9223372036854775808.0 and q < 9223372036854775808.0))
            Fail_Overflow();
        return Init_Integer_Cell(out, static_cast<int64_t>(std::trunc(q)));
      }

      case OXL_DECIMAL:
      case OXL_PERCENT: {
        double q = Check_Finite(Round_Dec(v, flags, Cell_Decimal(scale)));
        uint8_t result_kind = kind;
        // A PERCENT! scale turns even a DECIMAL! value into a PERCENT! result.
        if (KIND_BYTE(scale) == OXL_PERCENT)
            result_kind = OXL_PERCENT;
        return Init_Decimal_Kind_Cell(out, result_kind, q);
      }

      default:  // TIME!
        fail(Error_Invalid_Arg(frame, ACT_PARAM(frame->original, 3)));
    }
}

// COMPLEMENT of a decimal is the INTEGER! complement of its 32-bit
// truncation; outside 32 bits it counts as -2147483648.
int64_t Complement_Of(double v)
{
    // Truncating before the range test lets 2147483647.9 count as in range. For example, 5.7
    // truncates to 5 and gives -6, and anything out of range gives 2147483647.
    double t = std::trunc(v);
    int32_t i = (t >= -2147483648.0 and t <= 2147483647.0)
        ? static_cast<int32_t>(t)
        : INT32_MIN;
    return int64_t{~i};
}

// Odd when v rounded half away from zero is odd.
bool Is_Odd(double v)
{
    // fmod keeps the sign of v, so fabs folds both sides together. 2.5 leaves 0.5 and is odd, as
    // it rounds to 3; 1.5 leaves 1.5 and is even, as it rounds to 2; -2.5 is odd like 2.5.
    double d = std::fabs(std::fmod(v, 2.0));
    return d >= 0.5 and d < 1.5;
}

}  // namespace


OXL_R T_Decimal(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    OXLVAL *value = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    uint8_t kind = CELL_KIND(value);
    OXL_ASSERT(kind == OXL_DECIMAL or kind == OXL_PERCENT);
    double v = Cell_Decimal(value);
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));

    double result;
    // Negate, absolute and random keep the value's own kind; the arithmetic cases below may
    // replace it.
    uint8_t result_kind = kind;

    switch (sym) {
      case SYM_ADD:
      case SYM_SUBTRACT:
      case SYM_MULTIPLY:
      case SYM_DIVIDE:
      case SYM_REMAINDER:
      case SYM_POWER: {
        // All six verbs take their second argument from this one slot, although it is named after
        // POWER.
        OXLVAL *second = FRM_ARG(frame, VERB_SLOT(POWER, exponent));
        uint8_t k = KIND_BYTE(second);
        double a;
        if (
            (k == OXL_MONEY or k == OXL_TIME or k == OXL_TUPLE or k == OXL_PAIR)
            and (sym == SYM_ADD or sym == SYM_MULTIPLY)
        ){
            // These kinds answer for both orders: the arguments change
            // places and the other kind's hook computes.
            Copy_Cell_Value(out, value);
            // The output cell serves as the scratch space for the swap, and the hook then finds
            // its own kind in the subject slot. From here on, value holds the other argument, so
            // the error below names that type.
            Copy_Cell_Value(value, second);
            Copy_Cell_Value(second, out);
            OXL_R r = Kind_Hook_Table[k].generic(frame, verb);
            if (r == R_UNHANDLED)
                Fail_Cannot_Use(verb, Type_Of(value));
            return r;
        }
        if (k == OXL_DECIMAL) {
            // A plain number on the right makes the result a DECIMAL!, even for a PERCENT! on the
            // left: 50% + 0.25 is 0.75.
            a = Cell_Decimal(second);
            result_kind = OXL_DECIMAL;
        }
        else if (k == OXL_PERCENT) {
            a = Cell_Decimal(second);
            // PERCENT! survives only when both sides are percents and the verb is not divide: 50%
            // * 50% is 25%, but 50% / 25% is the ratio 2.0, and 10.0 + 50% is 10.5.
            result_kind = (sym == SYM_DIVIDE or kind != OXL_PERCENT)
                ? OXL_DECIMAL : OXL_PERCENT;
        }
        else if (k == OXL_MONEY) {
            // Add and multiply with money have already left through the swap. For the remaining
            // verbs order matters, so the left side is converted in place and the money hook runs
            // on the same frame.
            Init_Money_Cell(value, Deci_From_Double(v));
            return T_Money(frame, verb);
        }
        else if (k == OXL_CHAR) {
            a = Cell_Codepoint_Ref(second);
            result_kind = OXL_DECIMAL;
        }
        else if (k == OXL_INTEGER) {
            a = static_cast<double>(Cell_Int64(second));
            result_kind = OXL_DECIMAL;
        }
        else
            fail(Error_Math_Args(static_cast<Oxl_Kind>(kind), verb));

        switch (sym) {
          case SYM_ADD: result = v + a; break;
          case SYM_SUBTRACT: result = v - a; break;
          case SYM_MULTIPLY: result = v * a; break;
          case SYM_DIVIDE:
            if (a == 0.0)
                fail(Error_Zero_Divide());
            result = v / a;
            break;
          case SYM_REMAINDER:
            if (a == 0.0)
                fail(Error_Zero_Divide());
            // The result takes the sign of the dividend: -7.5 and 2 give -1.5.
            result = std::fmod(v, a);
            break;
          default:  // power
            // The zero exponent is tested first, so zero to the power zero is 1.0.
            if (a == 0.0)
                result = 1.0;
            else if (v == 0.0) {
                if (a < 0.0)
                    fail(Error_Zero_Divide());  // zero to a negative power
                result = v;
            }
            else
                result = std::pow(v, a);
            break;
        }
        break;
      }

      case SYM_COPY:
        return Copy_Cell_Value(out, value);

      case SYM_NEGATE:
        // Negating 0.0 gives -0.0, which still equals 0.0 even in strict comparison, because
        // Ordered_Bits maps both to 0.
        result = -v;
        break;

      case SYM_ABSOLUTE:
        result = v < 0.0 ? -v : v;
        break;

      case SYM_COMPLEMENT:
        return Init_Integer_Cell(out, Complement_Of(v));

      case SYM_ROUND:
        return Round_Decimal(frame, v, kind);

      case SYM_RANDOM:  // value, /seed, /secure, /only
        if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, only)))
            Fail_Bad_Refines();
        if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, seed))) {
            int64_t bits;
            static_assert(sizeof bits == sizeof v);
            // The seed is the bit pattern, not a converted integer, so 1.25 and 1.5 seed
            // differently. Seeding returns no value.
            memcpy(&bits, &v, sizeof bits);
            Set_Random(bits);
            return nullptr;
        }
        result = Random_Dec(v, FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, secure)));
        break;

      case SYM_ODD_Q:
        return Init_Logic_Cell(out, Is_Odd(v));
      case SYM_EVEN_Q:
        return Init_Logic_Cell(out, not Is_Odd(v));

      default:
        return R_UNHANDLED;
    }

    // Computed doubles from the cases above meet here. The check turns 1e308 * 10 into Math
    // overflow, and likewise the NaN that pow gives for a negative base with a fractional
    // exponent.
    return Init_Decimal_Kind_Cell(out, result_kind, Check_Finite(result));
}

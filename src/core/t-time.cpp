// The TIME! datatype: a signed count of nanoseconds, with its arithmetic,
// comparison, fields, MAKE and TO, and its text form.
//
// Every result stays within -MAX_TIME..MAX_TIME.  Products and sums are
// tested for overflow before they are formed, and doubles are range-tested
// in the double domain before they become integers, so no script input can
// make the arithmetic wrap.

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "sys-random.hpp"
#include "sys-ext.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-scan-types.hpp"
#include "sys-stubs.hpp"
#include "sys-string-build.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-date.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-round.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-time.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"


//=//// FIELDS ////////////////////////////////////////////////////////////=//

void Split_Time(int64_t nanoseconds, Time_Fields *f)
{
    // The magnitude in unsigned arithmetic: -INT64_MIN has no int64.
    uint64_t m = nanoseconds < 0
        ? uint64_t{0} - static_cast<uint64_t>(nanoseconds)
        : static_cast<uint64_t>(nanoseconds);
    // Each step takes the whole units and passes on the rest. For 3,723,500,000,000 the hours are
    // 1, leaving 123.5 seconds, then 2 minutes, 3 seconds and 500,000,000 nanoseconds. Even the
    // largest int64 holds about 2.56 million hours, so the cast to 32 bits loses nothing.
    f->hours = static_cast<uint32_t>(m / HR_NS);
    m %= HR_NS;
    f->minutes = static_cast<uint32_t>(m / MIN_NS);
    m %= MIN_NS;
    f->seconds = static_cast<uint32_t>(m / SEC_NS);
    // The sign is gone from the fields, so a caller that needs it must read it from the original
    // count.
    f->nanoseconds = static_cast<uint32_t>(m % SEC_NS);
}

// Fields need not be normalized: 1 hour and 90 minutes join to 2:30. On false, *out is left
// unwritten.
bool Join_Time(int64_t *out, const Time_Fields *f, bool negative)
{
    // Each field is below 2^32, so the seconds fit easily in 64 bits; only
    // their scaling to nanoseconds can pass the range.
    uint64_t seconds = (uint64_t{f->hours} * 60 + f->minutes) * 60 + f->seconds;
    // Testing the seconds first keeps the scaled product within MAX_TIME, so adding a 32-bit
    // nanosecond field cannot wrap the unsigned sum. The second test then catches a total that
    // only the nanoseconds push past the limit.
    if (seconds > static_cast<uint64_t>(MAX_TIME / SEC_NS))
        return false;
    uint64_t total = seconds * SEC_NS + f->nanoseconds;
    if (total > static_cast<uint64_t>(MAX_TIME))
        return false;
    int64_t t = static_cast<int64_t>(total);
    *out = negative ? -t : t;
    return true;
}

// Returns n unchanged or does not return. It cannot detect a sum or product that has already
// wrapped, so callers test for overflow first.
int64_t Time_In_Range(int64_t n)
{
    if (n > MAX_TIME or n < -MAX_TIME)
        Fail_Type_Limit(OXL_TIME);
    return n;
}


//=//// COMPARISON ////////////////////////////////////////////////////////=//

int Cmp_Time(const RELVAL *a, const RELVAL *b)
{
    int64_t x = Cell_Nanoseconds(a);
    int64_t y = Cell_Nanoseconds(b);
    // Compared rather than subtracted, because a difference in nanoseconds would not fit the int
    // result.
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Mode 0 and above ask for equality, with no stricter variant since a time has a single
// representation. Mode -1 asks for x >= y, and any lower mode for x > y.
int CT_Time(const RELVAL *a, const RELVAL *b, int mode)
{
    int64_t x = Cell_Nanoseconds(a);
    int64_t y = Cell_Nanoseconds(b);
    if (mode >= 0)
        return x == y ? 1 : 0;
    if (mode == -1)
        return x >= y ? 1 : 0;
    return x > y ? 1 : 0;
}


//=//// TEXT FORM /////////////////////////////////////////////////////////=//

void Mold_Time_Nanoseconds(OXLMOLD *mo, int64_t nanoseconds)
{
    Time_Fields f;
    Split_Time(nanoseconds, &f);

    char buf[64];
    // The sign comes from the count because the fields hold magnitudes, so -1.5 seconds still
    // shows it as -0:00:01.5. With at most 7 digits of hours the whole text is at most 24
    // characters, so neither the buffer nor n can overrun.
    int n = snprintf(buf, sizeof buf, "%s%" PRIu32 ":%02" PRIu32,
                     nanoseconds < 0 ? "-" : "", f.hours, f.minutes);
    // Seconds are left out only when the fraction is zero too: 90 minutes gives 1:30, while half a
    // second gives 0:00:00.5.
    if (f.seconds != 0 or f.nanoseconds != 0) {
        n += snprintf(buf + n, sizeof buf - n, ":%02" PRIu32, f.seconds);
        if (f.nanoseconds != 0) {
            char frac[16];
            snprintf(frac, sizeof frac, "%09" PRIu32, f.nanoseconds);
            int len = 9;
            // Drops trailing zeros, so 500000000 becomes 5 and 050000000 becomes 05. The loop ends
            // inside the buffer because a nonzero count has a nonzero digit.
            while (frac[len - 1] == '0')
                --len;
            frac[len] = '\0';
            n += snprintf(buf + n, sizeof buf - n, ".%s", frac);
        }
    }
    Append_Ascii_Len(mo->series, buf, static_cast<uint32_t>(n));
}

void MF_Time(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;  // mold and form are the same
    Mold_Time_Nanoseconds(mo, Cell_Nanoseconds(v));
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

namespace {

// Leaves room for the longest text that Mold_Time_Nanoseconds writes.
constexpr uint32_t MAX_TIME_TEXT = 30;
constexpr double MAX_TIME_SECONDS = static_cast<double>(MAX_TIME / SEC_NS);

// Seconds as a double to nanoseconds, rounded to the nearest by magnitude.
// The range is tested in the double domain (NaN fails too).
int64_t Nanoseconds_From_Seconds(double x, const RELVAL *blame)
{
    if (not (x >= -MAX_TIME_SECONDS and x <= MAX_TIME_SECONDS))
        Fail_Out_Of_Range(blame);
    // Works on the magnitude, so x and -x give results that differ only in sign: 1.25 and -1.25
    // become 1,250,000,000 and its negative.
    double m = std::round(std::fabs(x) * 1e9);
    int64_t n = static_cast<int64_t>(m);
    return x < 0 ? -n : n;
}

// An INTEGER! item of a time block: its magnitude must fit in 32 bits.
int64_t Block_Item_Int(const RELVAL *item)
{
    int64_t i = Cell_Int64(item);
    // The bound also protects the caller: a 32-bit magnitude can be negated in 64 bits, and
    // multiplied by 3600 it stays far below the 64-bit limit.
    if (i < INT32_MIN or i > INT32_MAX)
        Fail_Out_Of_Range(item);
    return i;
}

// Accepts one to three items: hours, minutes, seconds. Only the hours may be negative, and their
// sign covers the whole: [-1 30] sums to 3600 + 1800 = 5400 seconds and is negated at the end,
// giving -1:30.
const OXLVAL *Time_From_Block(OXLVAL *out, const OXLVAL *arg)
{
    const RELVAL *item = Cell_Array_At(arg);  // past the tail: past-end
    uint32_t len = VAL_LEN_AT(arg);
    // Must come before the first read of item, which points past the tail when the block is empty.
    if (len == 0 or len > 3)
        Fail_Bad_Make(OXL_TIME, arg);

    if (KIND_BYTE(item) != OXL_INTEGER)
        Fail_Bad_Make(OXL_TIME, arg);
    int64_t hours = Block_Item_Int(item);
    bool negative = hours < 0;
    uint64_t seconds = static_cast<uint64_t>(negative ? -hours : hours) * 3600;
    int64_t nanoseconds = 0;

    if (len >= 2) {
        ++item;
        if (KIND_BYTE(item) != OXL_INTEGER)
            Fail_Bad_Make(OXL_TIME, arg);
        int64_t minutes = Block_Item_Int(item);
        if (minutes < 0)
            Fail_Bad_Make(OXL_TIME, arg);
        seconds += static_cast<uint64_t>(minutes) * 60;
    }
    if (len >= 3) {
        ++item;
        if (KIND_BYTE(item) == OXL_INTEGER) {
            int64_t s = Block_Item_Int(item);
            if (s < 0)
                Fail_Bad_Make(OXL_TIME, arg);
            seconds += static_cast<uint64_t>(s);
        }
        else if (KIND_BYTE(item) == OXL_DECIMAL) {
            double d = Cell_Decimal(item);
            // Written as a negated range so that NaN fails as well. The upper bound also makes the
            // later cast of the whole part to an integer well defined.
            if (not (d >= 0.0 and d <= MAX_TIME_SECONDS))
                Fail_Bad_Make(OXL_TIME, arg);
            double whole = std::trunc(d);
            seconds += static_cast<uint64_t>(whole);
            // Rounding can yield a full 1,000,000,000, as for 59.9999999999. No special case is
            // needed, because the value is added to the total and so carries into the seconds.
            nanoseconds = static_cast<int64_t>(std::round((d - whole) * 1e9));
        }
        else
            Fail_Bad_Make(OXL_TIME, arg);
    }

    // The whole must stay a TIME!: not beyond MAX_TIME.
    if (seconds > static_cast<uint64_t>(MAX_TIME / SEC_NS))
        Fail_Bad_Make(OXL_TIME, arg);
    int64_t total = static_cast<int64_t>(seconds) * SEC_NS + nanoseconds;
    // The seconds alone have passed already; this catches a fraction that takes the total over the
    // limit.
    if (total > MAX_TIME)
        Fail_Bad_Make(OXL_TIME, arg);
    return Init_Time_Nanoseconds(out, negative ? -total : total);
}

}  // namespace


const OXLVAL *MAKE_Time(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_TIME);
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    switch (KIND_BYTE(arg)) {
      case OXL_TIME:
        return Init_Time_Nanoseconds(out, Cell_Nanoseconds(arg));

      case OXL_INTEGER: {
        // Seconds; a count beyond the TIME! range is out of range too.
        int64_t i = Cell_Int64(arg);
        // Tested before multiplying, so i * SEC_NS cannot overflow.
        if (i < -(MAX_TIME / SEC_NS) or i > MAX_TIME / SEC_NS)
            Fail_Out_Of_Range(arg);
        return Init_Time_Nanoseconds(out, i * SEC_NS);
      }

      case OXL_DECIMAL:
        return Init_Time_Nanoseconds(
            out, Nanoseconds_From_Seconds(Cell_Decimal(arg), arg));

      case OXL_TEXT: {
        uint32_t size;
        const uint8_t *cp = Analyze_String_For_Scan(&size, arg, MAX_TIME_TEXT);
        if (not Scan_Time(out, cp, size))
            Fail_Bad_Make(OXL_TIME, arg);
        return out;
      }

      case OXL_BLOCK:
        return Time_From_Block(out, arg);

      default:
        Fail_Bad_Make(OXL_TIME, arg);
    }
}

const OXLVAL *TO_Time(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    // Converts exactly as MAKE does, with no parent.
    return MAKE_Time(out, kind, nullptr, arg);
}


//=//// FIELDS BY PATH ////////////////////////////////////////////////////=//

namespace {

// The field a picker names: 1 hour, 2 minute, 3 second, 0 another
// INTEGER!; any other word or kind fails bad-value.
int Time_Field_Of_Picker(const RELVAL *picker)
{
    switch (KIND_BYTE(picker)) {
      case OXL_WORD:
        switch (VAL_WORD_SYM(picker)) {
          case SYM_HOUR: return 1;
          case SYM_MINUTE: return 2;
          case SYM_SECOND: return 3;
          default: break;
        }
        break;

      case OXL_INTEGER: {
        int32_t i = Int32(picker);  // outside 32 bits: out-of-range
        // Other integers give 0 instead of failing here, so that PD_Time can decide: reading such
        // a field returns null, writing it fails.
        return (i >= 1 and i <= 3) ? i : 0;
      }

      default:
        break;
    }
    Fail_Bad_Value(picker);
}

}  // namespace


const OXLVAL *PD_Time(
    OXLFRM *pvs, const RELVAL *picker, const OXLVAL *opt_setval
){
    OXLVAL *out = FRM_OUT(pvs);
    int field = Time_Field_Of_Picker(picker);
    Time_Fields f;
    // The out cell holds the time being picked from, so it must be split before a result
    // overwrites it.
    Split_Time(Cell_Nanoseconds(out), &f);

    if (opt_setval == nullptr) {
        switch (field) {
          case 1:
            return Init_Integer_Cell(out, f.hours);
          case 2:
            return Init_Integer_Cell(out, f.minutes);
          case 3:
            // The kind of the result depends on the value: 0:00:03 gives the integer 3, but
            // 0:00:03.5 gives the decimal 3.5.
            if (f.nanoseconds == 0)
                return Init_Integer_Cell(out, f.seconds);
            return Init_Decimal_Cell(out, f.seconds + f.nanoseconds * 1e-9);
          default:
            return nullptr;
        }
    }

    // The value first: a number that fits 32 bits and is not negative.
    uint32_t n;
    // Used only for the seconds field. An integer or blank leaves it zero, so setting whole
    // seconds also clears an existing fraction.
    uint32_t nanoseconds = 0;
    switch (KIND_BYTE(opt_setval)) {
      case OXL_INTEGER: {
        int64_t i = Cell_Int64(opt_setval);
        if (i < 0 or i > INT32_MAX)
            Fail_Out_Of_Range(opt_setval);
        n = static_cast<uint32_t>(i);
        break;
      }
      case OXL_DECIMAL: {
        double d = Cell_Decimal(opt_setval);
        // The bound is 2^31 rather than INT32_MAX, so 2147483647.5 is accepted and its whole part
        // still fits. NaN fails the test.
        if (not (d >= 0.0 and d < 2147483648.0))
            Fail_Out_Of_Range(opt_setval);
        n = static_cast<uint32_t>(d);
        nanoseconds = static_cast<uint32_t>((d - n) * 1e9);
        break;
      }
      case OXL_BLANK:
        n = 0;
        break;
      default:
        Fail_Bad_Value(opt_setval);
    }

    switch (field) {
      case 1:
        f.hours = n;
        break;
      case 2:
        f.minutes = n;
        break;
      case 3:
        f.seconds = n;
        f.nanoseconds = nanoseconds;
        break;
      default:
        Fail_Bad_Value(picker);
    }

    int64_t t;
    // Values above 59 carry upward: setting the minute of 1:00 to 90 gives 2:30. Only a total
    // beyond MAX_TIME is refused, and out is then still unchanged.
    if (not Join_Time(&t, &f, false))
        Fail_Type_Limit(OXL_TIME);
    Init_Time_Nanoseconds(out, t);
    return &PG_R_Immediate;
}


//=//// GENERIC ACTIONS ///////////////////////////////////////////////////=//

namespace {

[[noreturn]] void Fail_Not_Related(const OXLVAL *verb) {
    fail(Error_Math_Args(OXL_TIME, verb));
}

// A double count of nanoseconds truncated to a TIME!: beyond the range
// (or NaN) is the TIME! type-limit.
int64_t Time_From_Double(double x)
{
    // MAX_TIME may round up when converted to double, so a value slightly too large could pass
    // here. The integer test on the result catches it.
    if (not (x >= -static_cast<double>(MAX_TIME)
             and x <= static_cast<double>(MAX_TIME)))
        Fail_Type_Limit(OXL_TIME);
    return Time_In_Range(static_cast<int64_t>(x));
}

int64_t Add_Times(int64_t a, int64_t b)
{
    int64_t r;
    // The overflow test must precede the range test, since a wrapped sum could land back inside
    // the range.
    if (__builtin_add_overflow(a, b, &r))
        Fail_Type_Limit(OXL_TIME);
    return Time_In_Range(r);
}

// The second argument of add and subtract as nanoseconds.
int64_t Addend_Nanoseconds(const OXLVAL *arg, const OXLVAL *verb)
{
    switch (KIND_BYTE(arg)) {
      case OXL_TIME:
        return Cell_Nanoseconds(arg);

      // Plain numbers count seconds: adding 5 adds 5,000,000,000 nanoseconds, and the decimal 0.5
      // adds 500,000,000.
      case OXL_INTEGER: {
        int64_t r;
        if (__builtin_mul_overflow(Cell_Int64(arg), SEC_NS, &r))
            Fail_Type_Limit(OXL_TIME);
        return Time_In_Range(r);  // no sum with a larger part is a time
      }

      case OXL_DECIMAL:
        return Time_From_Double(Cell_Decimal(arg) * 1e9);

      default:
        Fail_Not_Related(verb);
    }
}

// The kind of the scale decides the kind of the result: a time gives a time, while a decimal or
// integer scale counts seconds and gives seconds back in its own kind. Without a scale the time is
// rounded to whole seconds.
const OXLVAL *Round_Time(OXLFRM *frame, int64_t t)
{
    OXLVAL *out = FRM_OUT(frame);
    uint32_t flags = Rounding_Flags_Of_Frame(frame);
    if (not (flags & ROUND_TO))
        return Init_Time_Nanoseconds(
            out, Round_Int(t, flags | ROUND_TO, SEC_NS));

    const OXLVAL *scale = FRM_ARG(frame, VERB_SLOT(ROUND, to));
    switch (KIND_BYTE(scale)) {
      case OXL_TIME:
        // Rounding away from zero can pass the limit even though t itself is in range.
        return Init_Time_Nanoseconds(
            out, Time_In_Range(Round_Int(t, flags, Cell_Nanoseconds(scale))));

      case OXL_DECIMAL:
        // The scale goes from seconds to nanoseconds to match t, so 0.5 becomes 500,000,000, and
        // the result is divided back into seconds.
        return Init_Decimal_Cell(
            out,
            Round_Dec(static_cast<double>(t), flags,
                      Cell_Decimal(scale) * 1e9) / 1e9);

      case OXL_INTEGER: {
        // The 32-bit limit keeps n * SEC_NS within 64 bits.
        int64_t n = Int32(scale);  // outside 32 bits: out-of-range
        return Init_Integer_Cell(out, Round_Int(t, flags, n * SEC_NS) / SEC_NS);
      }

      default:
        fail(Error_Invalid_Arg(frame, ACT_PARAM(frame->original, 3)));
    }
}

}  // namespace


const OXLVAL *T_Time(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    OXLVAL *value = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXL_ASSERT(CELL_KIND(value) == OXL_TIME);
    int64_t t = Cell_Nanoseconds(value);
    // Whole seconds, truncated toward zero, so -1.5 seconds gives -1. Only random, odd? and even?
    // use it; the other actions keep the full count.
    int64_t s = t / SEC_NS;
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));

    switch (sym) {
      case SYM_ADD:
      case SYM_SUBTRACT: {
        OXLVAL *arg = FRM_ARG(frame, VERB_SLOT(SUBTRACT, value2));
        // Only add is handed over; subtracting a date from a time falls through to
        // Addend_Nanoseconds, which rejects it.
        if (sym == SYM_ADD and KIND_BYTE(arg) == OXL_DATE) {
            // The date answers, with this time added to it.
            Copy_Cell_Value(out, value);
            // Swaps the two arguments, with out as scratch space, so that the date sits in the
            // subject slot when T_Date reads the same frame.
            Copy_Cell_Value(value, arg);
            Copy_Cell_Value(arg, out);
            return T_Date(frame, verb);
        }
        int64_t u = Addend_Nanoseconds(arg, verb);
        // Negating u cannot overflow, because the range is symmetric about zero.
        return Init_Time_Nanoseconds(
            out, Add_Times(t, sym == SYM_ADD ? u : -u));
      }

      case SYM_MULTIPLY: {
        OXLVAL *arg = FRM_ARG(frame, VERB_SLOT(MULTIPLY, value2));
        switch (KIND_BYTE(arg)) {
          case OXL_INTEGER: {
            int64_t r;
            if (__builtin_mul_overflow(t, Cell_Int64(arg), &r))
                Fail_Type_Limit(OXL_TIME);
            return Init_Time_Nanoseconds(out, Time_In_Range(r));
          }
          case OXL_DECIMAL:
            return Init_Time_Nanoseconds(
                out, Time_From_Double(static_cast<double>(t) * Cell_Decimal(arg)));
          default:
            Fail_Not_Related(verb);
        }
      }

      case SYM_DIVIDE: {
        OXLVAL *arg = FRM_ARG(frame, VERB_SLOT(DIVIDE, value2));
        switch (KIND_BYTE(arg)) {
          case OXL_TIME: {
            int64_t u = Cell_Nanoseconds(arg);
            if (u == 0)
                fail(Error_Zero_Divide());
            // A time over a time is a plain ratio: 1:00 divided by 0:30 gives 2.0.
            return Init_Decimal_Cell(
                out, static_cast<double>(t) / static_cast<double>(u));
          }
          case OXL_INTEGER: {
            int64_t n = Cell_Int64(arg);
            if (n == 0)
                fail(Error_Zero_Divide());
            return Init_Time_Nanoseconds(out, t / n);  // |t| <= MAX_TIME
          }
          case OXL_DECIMAL: {
            double x = Cell_Decimal(arg);
            if (x == 0.0)
                fail(Error_Zero_Divide());
            // A very small divisor can make the quotient huge or infinite; Time_From_Double turns
            // that into the type-limit error.
            return Init_Time_Nanoseconds(
                out, Time_From_Double(static_cast<double>(t) / x));
          }
          default:
            Fail_Not_Related(verb);
        }
      }

      case SYM_REMAINDER: {
        OXLVAL *arg = FRM_ARG(frame, VERB_SLOT(REMAINDER, value2));
        int64_t u;
        switch (KIND_BYTE(arg)) {
          case OXL_TIME:
            u = Cell_Nanoseconds(arg);
            break;
          case OXL_INTEGER:  // counts nanoseconds, not seconds
            u = Cell_Int64(arg);
            break;
          default:
            Fail_Not_Related(verb);
        }
        if (u == 0)
            fail(Error_Zero_Divide());
        // The remainder by -1 is zero for every t, so it is answered without the % operator, which
        // is undefined for INT64_MIN % -1.
        if (u == -1)
            return Init_Time_Nanoseconds(out, 0);
        // The result takes the sign of t: -7 seconds by 5 seconds leaves -2 seconds.
        return Init_Time_Nanoseconds(out, t % u);
      }

      case SYM_NEGATE:
        return Init_Time_Nanoseconds(out, -t);

      case SYM_ABSOLUTE:
        return Init_Time_Nanoseconds(out, t < 0 ? -t : t);

      case SYM_ROUND:
        return Round_Time(frame, t);

      case SYM_RANDOM:  // value, /seed, /secure, /only
        if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, only)))
            Fail_Bad_Refines();
        // Seeding uses the full nanosecond count and gives no time back, only null.
        if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, seed))) {
            Set_Random(t);
            return nullptr;
        }
        // Drawn from whole seconds and then scaled, so the result never has a fraction: 0:00:10.5
        // passes 10 as the range.
        return Init_Time_Nanoseconds(out, Random_Range(s, FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, secure))) * SEC_NS);

      case SYM_ODD_Q:
        // Parity is that of the whole seconds, so 0:00:03.9 is odd. The low bit is right for
        // negative counts too, as -3 & 1 is 1.
        return Init_Logic_Cell(out, (s & 1) != 0);
      case SYM_EVEN_Q:
        return Init_Logic_Cell(out, (s & 1) == 0);

      case SYM_COPY:
        return Copy_Cell_Value(out, value);

      default:
        return R_UNHANDLED;
    }
}

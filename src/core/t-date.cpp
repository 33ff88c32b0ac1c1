// The DATE! datatype: the Gregorian calendar arithmetic, comparison, the
// fields, MAKE and TO, the text form, and MAKE-DATE-YMDSNZ.
//
// A date with a zone is kept in universal time; its local form (as written)
// is the stored form moved by the zone.  Day counts go through a closed-form
// count of days from a fixed epoch, so no operation walks the calendar a
// month at a time, and every count is range-tested before it is packed.

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "sys-random.hpp"
#include "sys-ext.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-ordered.hpp"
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
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-time.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"


//=//// THE CALENDAR //////////////////////////////////////////////////////=//

const uint8_t Month_Max_Days[12] = {
    31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31
};

const char *const Month_Names[12] = {
    "January", "February", "March", "April", "May", "June", "July",
    "August", "September", "October", "November", "December"
};

namespace {

[[noreturn]] void Fail_Date_Type_Limit(void)
{
    Fail_Type_Limit(OXL_DATE);
}

// Years this far out cannot come back into the calendar by any day count a
// script can give, and keep the day arithmetic below far from overflow.
constexpr int64_t YEAR_GUARD = int64_t{1} << 40;

inline int64_t Floor_Div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 and ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days from 1 March of year 0 to the date (the month 1-12 and the day
// 1-31 need not fit the month: the count just runs on).  The year must be
// within YEAR_GUARD.
int64_t Days_From_Civil(int64_t year, int64_t month, int64_t day)
{
    int64_t y = month <= 2 ? year - 1 : year;
    int64_t era = Floor_Div(y, 400);
    int64_t yoe = y - era * 400;                          // 0 .. 399
    int64_t mp = (month + 9) % 12;                        // March is 0
    int64_t doy = (153 * mp + 2) / 5 + day - 1;           // 0 .. 365
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;  // 0 .. 146096
    return era * 146097 + doe;
}

// The inverse: a day count to year, month 1-12 and day 1-31.
void Civil_From_Days(int64_t days, int64_t *year, int64_t *month, int64_t *day)
{
    int64_t era = Floor_Div(days, 146097);
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

inline int64_t Days_Of(OXLYMD ymd) {
    return Days_From_Civil(ymd.year, ymd.month, ymd.day);
}

}  // namespace


OXLYMD Normalize_Date(int64_t day, int64_t month, int64_t year, int zone)
{
    // Months into years by floor division: month -1 is December of the
    // year before.
    if (year < -YEAR_GUARD or year > YEAR_GUARD)
        Fail_Date_Type_Limit();
    year += Floor_Div(month, 12);
    month -= Floor_Div(month, 12) * 12;
    if (year < -YEAR_GUARD or year > YEAR_GUARD)
        Fail_Date_Type_Limit();

    // The days count on from the first of the month, whatever their number.
    int64_t days;
    if (__builtin_add_overflow(Days_From_Civil(year, month + 1, 1), day, &days))
        Fail_Date_Type_Limit();

    // The calendar's span is 0..16383; a count outside it fails before it is
    // turned back into a date.
    static const int64_t first = Days_From_Civil(0, 1, 1);
    static const int64_t last = Days_From_Civil(MAX_YEAR, 12, 31);
    if (days < first or days > last)
        Fail_Date_Type_Limit();

    int64_t y, m, d;
    Civil_From_Days(days, &y, &m, &d);

    OXLYMD ymd;
    ymd.year = static_cast<unsigned>(y);
    ymd.month = static_cast<unsigned>(m);
    ymd.day = static_cast<unsigned>(d);
    ymd.zone = zone;
    return ymd;
}


void Normalize_Time(int64_t *nanoseconds, int64_t *day)
{
    OXL_ASSERT(*nanoseconds != NO_DATE_TIME);
    int64_t days = Floor_Div(*nanoseconds, DAY_NS);
    *nanoseconds -= days * DAY_NS;
    *day += days;
}


void Adjust_Date_Zone(RELVAL *date, bool to_utc)
{
    OXLYMD &ymd = VAL_DATE(date);
    if (ymd.zone == NO_DATE_ZONE)
        return;

    if (not Does_Date_Have_Time(date)) {
        ymd.zone = NO_DATE_ZONE;
        return;
    }

    int zone = ymd.zone;
    int64_t &ns = PAYLOAD(Date, date).nanoseconds;
    int64_t shift = int64_t{zone} * ZONE_NS;
    ns += to_utc ? -shift : shift;

    int64_t day = 0;
    Normalize_Time(&ns, &day);
    if (day == 0)
        return;

    ymd = Normalize_Date(ymd.day - 1 + day, ymd.month - 1, ymd.year, zone);
}


int64_t Diff_Date(OXLYMD a, OXLYMD b)
{
    return Days_Of(a) - Days_Of(b);
}

int32_t Julian_Date(OXLYMD date)
{
    return static_cast<int32_t>(
        Days_Of(date) - Days_From_Civil(date.year, 1, 1) + 1);
}

int32_t Week_Day(OXLYMD date)
{
    // 1 January of year 0 was a Saturday (6).
    int64_t diff = Days_Of(date) - Days_From_Civil(0, 1, 1);
    return static_cast<int32_t>((diff + 5) % 7 + 1);
}


void Subtract_Date(const RELVAL *a, const RELVAL *b, RELVAL *out)
{
    int64_t days = Diff_Date(VAL_DATE(a), VAL_DATE(b));
    if (days > 24855 or days < -24855)
        fail(Error_Overflow());
    int64_t ta = Does_Date_Have_Time(a) ? Cell_Nanoseconds(a) : 0;
    int64_t tb = Does_Date_Have_Time(b) ? Cell_Nanoseconds(b) : 0;
    int64_t t = days * DAY_NS + ta - tb;  // well within 64 bits
    if (t > MAX_TIME or t < -MAX_TIME)  // 24855 days and most of a day
        fail(Error_Overflow());
    Init_Time_Nanoseconds(out, t);
}


namespace {

// A date with a zone is kept in universal time, but read and written in its
// local form, which must be a date of the calendar too: a stored date near
// either end whose local form leaves the years 0..16383 fails type-limit.
void Check_Local_Form(const RELVAL *date)
{
    if (not Does_Date_Have_Zone(date))
        return;
    OXLVAL local;
    Prepare_Stack_Cell(&local);
    Copy_Cell_Value(&local, KNOWN(date));
    Adjust_Date_Zone(&local, false);
}

}  // namespace


//=//// COMPARISON ////////////////////////////////////////////////////////=//

int64_t Cmp_Date(const RELVAL *a, const RELVAL *b)
{
    int64_t days = Diff_Date(VAL_DATE(a), VAL_DATE(b));
    if (days != 0)
        return days;
    bool ha = Does_Date_Have_Time(a);
    bool hb = Does_Date_Have_Time(b);
    if (not ha or not hb)
        return int64_t{ha} - int64_t{hb};
    return Cmp_Time(a, b);
}

int CT_Date(const RELVAL *a, const RELVAL *b, int mode)
{
    if (mode == 1) {
        const OXLYMD &x = VAL_DATE(a);
        const OXLYMD &y = VAL_DATE(b);
        if (Does_Date_Have_Zone(a) != Does_Date_Have_Zone(b))
            return 0;
        if (x.year != y.year or x.month != y.month or x.day != y.day)
            return 0;
        if (Does_Date_Have_Zone(a) and x.zone != y.zone)
            return 0;
        if (Does_Date_Have_Time(a) != Does_Date_Have_Time(b))
            return 0;
        if (Does_Date_Have_Time(a) and Cell_Nanoseconds(a) != Cell_Nanoseconds(b))
            return 0;
        return 1;
    }
    int64_t c = Cmp_Date(a, b);
    if (mode == 0)
        return c == 0 ? 1 : 0;
    if (mode == -1)
        return c >= 0 ? 1 : 0;
    return c > 0 ? 1 : 0;
}


//=//// TEXT FORM /////////////////////////////////////////////////////////=//

void MF_Date(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;  // mold and form are the same
    const OXLYMD &stored = VAL_DATE(v);
    if (stored.month == 0 or stored.month > 12 or stored.day == 0) {
        Append_Ascii(mo->series, "?date?");
        return;
    }

    OXLVAL local;
    Prepare_Stack_Cell(&local);
    Copy_Cell_Value(&local, KNOWN(v));
    Adjust_Date_Zone(&local, false);
    const OXLYMD &ymd = VAL_DATE(&local);

    char sep = Get_Mold_Flag(mo, MOLD_FLAG_DATE_SLASHES) ? '/' : '-';
    char buf[48];
    int n = snprintf(buf, sizeof buf, "%u%c%.3s%c%04u",
                     unsigned{ymd.day}, sep, Month_Names[ymd.month - 1], sep,
                     unsigned{ymd.year});
    Append_Ascii_Len(mo->series, buf, static_cast<uint32_t>(n));

    if (Does_Date_Have_Time(&local)) {
        Append_Ascii_Len(mo->series, "/", 1);
        Mold_Time_Nanoseconds(mo, Cell_Nanoseconds(&local));
        if (Does_Date_Have_Zone(&local)) {
            int zone = ymd.zone;
            unsigned m = static_cast<unsigned>(zone < 0 ? -zone : zone);
            n = snprintf(buf, sizeof buf, "%c%u:%02u",
                         zone < 0 ? '-' : '+', m / 4, (m % 4) * 15);
            Append_Ascii_Len(mo->series, buf, static_cast<uint32_t>(n));
        }
    }
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

namespace {

constexpr uint32_t MAX_DATE_TEXT = 45;

// The date of the items of a block: day month year or year month day, then
// optionally a time of day and a zone.
const OXLVAL *Date_From_Block(OXLVAL *out, const OXLVAL *arg)
{
    const RELVAL *item = Cell_Array_At(arg);
    uint32_t len = VAL_LEN_AT(arg);
    if (len < 3 or len > 5)
        Fail_Bad_Make(OXL_DATE, arg);
    for (int i = 0; i < 3; ++i)
        if (KIND_BYTE(item + i) != OXL_INTEGER)
            Fail_Bad_Make(OXL_DATE, arg);

    int64_t first = Cell_Int64(item);
    int64_t second = Cell_Int64(item + 1);
    int64_t third = Cell_Int64(item + 2);
    if (first <= 0)
        Fail_Out_Of_Range(item);
    if (second <= 0)
        Fail_Out_Of_Range(item + 1);

    int64_t day, month = second, year;
    if (first <= 99) {
        day = first;
        year = third;
        if (year < 0)
            Fail_Bad_Make(OXL_DATE, arg);
    }
    else {
        year = first;
        day = third;
        if (day <= 0)
            Fail_Bad_Make(OXL_DATE, arg);
    }
    if (month > 12 or year > int64_t{MAX_YEAR})
        Fail_Bad_Make(OXL_DATE, arg);
    if (day > Month_Max_Days[month - 1])
        Fail_Bad_Make(OXL_DATE, arg);
    if (month == 2 and day == 29 and not Is_Leap_Year(static_cast<uint32_t>(year)))
        Fail_Bad_Make(OXL_DATE, arg);

    int64_t nanoseconds = NO_DATE_TIME;
    int zone = NO_DATE_ZONE;
    item += 3;
    if (len >= 4) {
        if (KIND_BYTE(item) != OXL_TIME)
            Fail_Bad_Make(OXL_DATE, arg);
        nanoseconds = Cell_Nanoseconds(item);
        ++item;
    }
    if (len >= 5) {
        if (KIND_BYTE(item) != OXL_TIME)
            Fail_Bad_Make(OXL_DATE, arg);
        int64_t units = Cell_Nanoseconds(item) / ZONE_NS;
        if (units < -MAX_ZONE or units > MAX_ZONE)
            Fail_Out_Of_Range(item);
        zone = static_cast<int>(units);
    }

    int64_t carry = 0;
    if (nanoseconds != NO_DATE_TIME)
        Normalize_Time(&nanoseconds, &carry);
    OXLYMD ymd = Normalize_Date(day - 1 + carry, month - 1, year, zone);
    Init_Date_Cell(out, ymd, nanoseconds);
    Adjust_Date_Zone(out, true);
    return out;
}

}  // namespace


const OXLVAL *MAKE_Date(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_DATE);
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    uint8_t k = KIND_BYTE(arg);
    if (k == OXL_DATE)
        return Copy_Cell_Value(out, arg);

    if (k == OXL_TEXT) {
        uint32_t size;
        const uint8_t *cp = Analyze_String_For_Scan(&size, arg, MAX_DATE_TEXT);
        if (Scan_Date(out, cp, size) != cp + size)
            Fail_Bad_Make(OXL_DATE, arg);
        return out;
    }

    if (ANY_ARRAY_KIND(k))
        return Date_From_Block(out, arg);

    Fail_Bad_Make(OXL_DATE, arg);
}

const OXLVAL *TO_Date(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    return MAKE_Date(out, kind, nullptr, arg);
}


//=//// FIELDS ////////////////////////////////////////////////////////////=//

namespace {

enum Date_Field {
    DF_NONE = 0, DF_YEAR, DF_MONTH, DF_DAY, DF_TIME, DF_ZONE, DF_DATE,
    DF_WEEKDAY, DF_JULIAN, DF_UTC, DF_HOUR, DF_MINUTE, DF_SECOND
};

// The field a picker names; DF_NONE for a word that names none.  An
// INTEGER! outside 1-12 and a picker of another kind fail bad-value.
Date_Field Date_Field_Of_Picker(const RELVAL *picker)
{
    if (KIND_BYTE(picker) == OXL_INTEGER) {
        int32_t i = Int32(picker);  // outside 32 bits: out-of-range
        if (i < 1 or i > 12)
            Fail_Bad_Value(picker);
        return static_cast<Date_Field>(i);
    }
    if (KIND_BYTE(picker) != OXL_WORD)
        Fail_Bad_Value(picker);
    switch (VAL_WORD_SYM(picker)) {
      case SYM_YEAR: return DF_YEAR;
      case SYM_MONTH: return DF_MONTH;
      case SYM_DAY: return DF_DAY;
      case SYM_TIME: return DF_TIME;
      case SYM_ZONE: return DF_ZONE;
      case SYM_DATE: return DF_DATE;
      case SYM_WEEKDAY: return DF_WEEKDAY;
      case SYM_JULIAN:
      case SYM_YEARDAY: return DF_JULIAN;
      case SYM_UTC: return DF_UTC;
      case SYM_HOUR: return DF_HOUR;
      case SYM_MINUTE: return DF_MINUTE;
      case SYM_SECOND: return DF_SECOND;
      default: return DF_NONE;
    }
}

// A poked number: INTEGER! or DECIMAL! (truncated) that fits 32 bits and
// is not negative, or BLANK! for 0.
int64_t Poked_Number(const OXLVAL *v)
{
    switch (KIND_BYTE(v)) {
      case OXL_INTEGER: {
        int64_t i = Cell_Int64(v);
        if (i < 0 or i > INT32_MAX)
            Fail_Out_Of_Range(v);
        return i;
      }
      case OXL_DECIMAL: {
        double d = Cell_Decimal(v);
        if (not (d >= 0.0 and d < 2147483648.0))
            Fail_Out_Of_Range(v);
        return static_cast<int64_t>(d);
      }
      case OXL_BLANK:
        return 0;
      default:
        Fail_Bad_Value(v);
    }
}

void Pick_Date(OXLVAL *out, const RELVAL *date, Date_Field field)
{
    OXLVAL local;
    Prepare_Stack_Cell(&local);
    Copy_Cell_Value(&local, KNOWN(date));
    Adjust_Date_Zone(&local, false);
    OXLYMD ymd = VAL_DATE(&local);
    bool has_time = Does_Date_Have_Time(&local);
    int64_t ns = has_time ? Cell_Nanoseconds(&local) : 0;
    Time_Fields f;
    Split_Time(ns, &f);

    switch (field) {
      case DF_YEAR: Init_Integer_Cell(out, ymd.year); return;
      case DF_MONTH: Init_Integer_Cell(out, ymd.month); return;
      case DF_DAY: Init_Integer_Cell(out, ymd.day); return;
      case DF_TIME:
        if (not has_time)
            Init_Nulled(out);
        else
            Init_Time_Nanoseconds(out, ns);
        return;
      case DF_ZONE:
        if (not Does_Date_Have_Zone(date))
            Init_Nulled(out);
        else
            Init_Time_Nanoseconds(out, Cell_Date_Zone(date) * ZONE_NS);
        return;
      case DF_DATE: {
        OXLYMD d = ymd;
        d.zone = NO_DATE_ZONE;
        Init_Date_Cell(out, d, NO_DATE_TIME);
        return;
      }
      case DF_WEEKDAY: Init_Integer_Cell(out, Week_Day(ymd)); return;
      case DF_JULIAN: Init_Integer_Cell(out, Julian_Date(ymd)); return;
      case DF_UTC:
        Copy_Cell_Value(out, KNOWN(date));
        if (Does_Date_Have_Time(out))
            VAL_DATE(out).zone = 0;
        return;
      case DF_HOUR:
      case DF_MINUTE:
      case DF_SECOND:
        if (not has_time) {
            Init_Nulled(out);
            return;
        }
        if (field == DF_HOUR)
            Init_Integer_Cell(out, f.hours);
        else if (field == DF_MINUTE)
            Init_Integer_Cell(out, f.minutes);
        else if (f.nanoseconds == 0)
            Init_Integer_Cell(out, f.seconds);
        else
            Init_Decimal_Cell(out, f.seconds + f.nanoseconds * 1e-9);
        return;
      default:
        Init_Nulled(out);
        return;
    }
}

// Seconds as a double to nanoseconds, nearest by magnitude; the range is
// tested in the double domain.
int64_t Poked_Seconds(const OXLVAL *v, double x)
{
    constexpr double LIMIT = static_cast<double>(MAX_TIME / SEC_NS);
    if (not (x >= -LIMIT and x <= LIMIT))
        Fail_Out_Of_Range(v);
    int64_t n = static_cast<int64_t>(std::round(std::fabs(x) * 1e9));
    return x < 0 ? -n : n;
}

void Poke_Date(RELVAL *date, Date_Field field, const RELVAL *picker,
               const OXLVAL *poke)
{
    Adjust_Date_Zone(date, false);  // work on the local form
    OXLYMD ymd = VAL_DATE(date);
    int64_t year = ymd.year;
    int64_t month = ymd.month;
    int64_t day = ymd.day;
    int zone = ymd.zone;
    int64_t ns = PAYLOAD(Date, date).nanoseconds;  // NO_DATE_TIME for none
    bool is_null = KIND_BYTE(poke) == OXL_NULLED;

    switch (field) {
      case DF_YEAR: year = Poked_Number(poke); break;
      case DF_MONTH: month = Poked_Number(poke); break;
      case DF_DAY: day = Poked_Number(poke); break;

      case DF_TIME:
        switch (KIND_BYTE(poke)) {
          case OXL_NULLED:
            ns = NO_DATE_TIME;
            zone = NO_DATE_ZONE;
            break;
          case OXL_TIME:
            ns = Cell_Nanoseconds(poke);
            break;
          case OXL_DATE:
            if (not Does_Date_Have_Time(poke))
                Fail_Bad_Value(poke);
            ns = Cell_Nanoseconds(poke);
            break;
          case OXL_INTEGER:
            ns = Poked_Number(poke) * SEC_NS;
            break;
          case OXL_DECIMAL:
            ns = Poked_Seconds(poke, Cell_Decimal(poke));
            break;
          default:
            Fail_Bad_Value(poke);
        }
        break;

      case DF_ZONE: {
        if (is_null) {
            zone = NO_DATE_ZONE;
            break;
        }
        if (ns == NO_DATE_TIME)
            fail("Can't set /ZONE in a DATE! with no time component");
        int64_t units;
        switch (KIND_BYTE(poke)) {
          case OXL_TIME:
            units = Cell_Nanoseconds(poke) / ZONE_NS;
            break;
          case OXL_DATE:
            if (not Does_Date_Have_Zone(poke))
                Fail_Bad_Value(poke);
            units = Cell_Date_Zone(poke);
            break;
          default:
            units = Poked_Number(poke) * 4;  // hours
            break;
        }
        if (units < -MAX_ZONE or units > MAX_ZONE)
            Fail_Out_Of_Range(poke);
        zone = static_cast<int>(units);
        break;
      }

      case DF_DATE: {
        if (KIND_BYTE(poke) != OXL_DATE)
            Fail_Bad_Value(poke);
        OXLVAL local;
        Prepare_Stack_Cell(&local);
        Copy_Cell_Value(&local, poke);
        Adjust_Date_Zone(&local, false);
        const OXLYMD &d = VAL_DATE(&local);
        year = d.year;
        month = d.month;
        day = d.day;
        zone = d.zone;  // dropped below when there is no time of day
        break;
      }

      case DF_HOUR:
      case DF_MINUTE:
      case DF_SECOND: {
        Time_Fields f;
        Split_Time(ns == NO_DATE_TIME ? 0 : ns, &f);
        if (field == DF_SECOND and (
            KIND_BYTE(poke) == OXL_DECIMAL or KIND_BYTE(poke) == OXL_PERCENT
        )){
            double d = Cell_Decimal(poke);
            if (not (d >= 0.0 and d < 2147483648.0))
                Fail_Out_Of_Range(poke);
            double whole = std::trunc(d);
            f.seconds = static_cast<uint32_t>(whole);
            f.nanoseconds = static_cast<uint32_t>((d - whole) * 1e9);
        }
        else {
            uint32_t n = static_cast<uint32_t>(Poked_Number(poke));
            if (field == DF_HOUR)
                f.hours = n;
            else if (field == DF_MINUTE)
                f.minutes = n;
            else {
                f.seconds = n;
                f.nanoseconds = 0;
            }
        }
        if (not Join_Time(&ns, &f, false))
            Fail_Type_Limit(OXL_TIME);
        break;
      }

      default:  // weekday, julian, utc and words naming no field
        Fail_Bad_Value(picker);
    }

    if (ns == NO_DATE_TIME)
        zone = NO_DATE_ZONE;
    else
        Normalize_Time(&ns, &day);
    ymd = Normalize_Date(day - 1, month - 1, year, zone);
    Init_Date_Cell(date, ymd, ns);
    Adjust_Date_Zone(date, true);
}

}  // namespace


bool Pick_Or_Poke_Date(
    OXLVAL *opt_out, RELVAL *date, const RELVAL *picker,
    const OXLVAL *opt_poke
){
    Date_Field field = Date_Field_Of_Picker(picker);
    if (opt_out) {
        if (field == DF_NONE)
            return false;
        Pick_Date(opt_out, date, field);
        return KIND_BYTE(opt_out) != OXL_NULLED;
    }
    OXL_ASSERT(opt_poke);
    if (field == DF_NONE)
        Fail_Bad_Value(picker);

    // The change is made on a copy, so a failure leaves the date unchanged.
    OXLVAL copy;
    Prepare_Stack_Cell(&copy);
    Copy_Cell_Value(&copy, KNOWN(date));
    Poke_Date(&copy, field, picker, opt_poke);
    Copy_Cell_Value(date, &copy);
    return true;
}


const OXLVAL *PD_Date(
    OXLFRM *pvs, const RELVAL *picker, const OXLVAL *opt_setval
){
    OXLVAL *out = FRM_OUT(pvs);
    if (opt_setval == nullptr) {
        OXLVAL copy;
        Prepare_Stack_Cell(&copy);
        Copy_Cell_Value(&copy, out);
        if (not Pick_Or_Poke_Date(out, &copy, picker, nullptr))
            return nullptr;
        return out;
    }
    Pick_Or_Poke_Date(nullptr, out, picker, opt_setval);
    return &PG_R_Immediate;
}


//=//// GENERIC ACTIONS ///////////////////////////////////////////////////=//

namespace {

// The date moved by a count of days and nanoseconds, on the stored form.
// With no time of day (and no nanoseconds to add) the result has none.
const OXLVAL *Date_Plus(
    OXLVAL *out, const OXLVAL *date, int64_t days, int64_t nanoseconds,
    bool gives_time
){
    OXLYMD ymd = VAL_DATE(date);
    int64_t ns = NO_DATE_TIME;
    int zone = NO_DATE_ZONE;
    int64_t day = int64_t{ymd.day} - 1 + days;
    if (Does_Date_Have_Time(date) or gives_time) {
        ns = (Does_Date_Have_Time(date) ? Cell_Nanoseconds(date) : 0)
            + nanoseconds;  // both well within 64 bits
        Normalize_Time(&ns, &day);
        zone = ymd.zone;
    }
    OXLYMD result = Normalize_Date(day, ymd.month - 1, ymd.year, zone);
    Init_Date_Cell(out, result, ns);
    Check_Local_Form(out);
    return out;
}

// Days as a double split into whole days and the nanoseconds of the
// fraction (truncated).  Beyond any count that could stay in the calendar
// (or NaN) is the DATE! type-limit, tested before the conversion.
void Split_Days(double x, int64_t *days, int64_t *nanoseconds)
{
    constexpr double LIMIT = (MAX_YEAR + 1.0) * 366.0;
    if (not (x >= -LIMIT and x <= LIMIT))
        Fail_Type_Limit(OXL_DATE);
    double whole = std::trunc(x);
    *days = static_cast<int64_t>(whole);
    *nanoseconds = static_cast<int64_t>(
        std::trunc((x - whole) * static_cast<double>(DAY_NS)));
}

}  // namespace


const OXLVAL *T_Date(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    OXLVAL *value = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXL_ASSERT(CELL_KIND(value) == OXL_DATE);
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));

    switch (sym) {
      case SYM_ADD:
      case SYM_SUBTRACT: {
        OXLVAL *arg = FRM_ARG(frame, VERB_SLOT(SUBTRACT, value2));
        int64_t sign = (sym == SYM_ADD) ? 1 : -1;
        switch (KIND_BYTE(arg)) {
          case OXL_INTEGER: {
            int64_t n = Cell_Int64(arg);
            if (n < INT32_MIN or n > INT32_MAX)
                Fail_Out_Of_Range(arg);
            return Date_Plus(out, value, sign * n, 0, false);
          }
          case OXL_TIME:
            return Date_Plus(
                out, value, 0, sign * Cell_Nanoseconds(arg), true);
          case OXL_DECIMAL: {
            int64_t days, ns;
            Split_Days(Cell_Decimal(arg), &days, &ns);
            return Date_Plus(out, value, sign * days, sign * ns, true);
          }
          case OXL_DATE:
            if (sym == SYM_SUBTRACT)
                return Init_Integer_Cell(
                    out, Diff_Date(VAL_DATE(value), VAL_DATE(arg)));
            return R_UNHANDLED;
          default:
            return R_UNHANDLED;
        }
      }

      case SYM_DIFFERENCE: {  // value1, value2, /case, /skip
        if (FRM_ARG_GIVEN(frame, VERB_SLOT(DIFFERENCE, case)) or FRM_ARG_GIVEN(frame, VERB_SLOT(DIFFERENCE, skip)))
            Fail_Bad_Refines();
        OXLVAL *arg = FRM_ARG(frame, VERB_SLOT(DIFFERENCE, value2));
        if (KIND_BYTE(arg) != OXL_DATE)
            fail(Error_Expect_Val(Datatype_From_Kind(OXL_DATE), Type_Of(arg)));
        Subtract_Date(value, arg, out);
        return out;
      }

      case SYM_ABSOLUTE:
      case SYM_COPY:
        return Copy_Cell_Value(out, value);

      case SYM_RANDOM:  // value, /seed, /secure, /only
        if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, only)))
            Fail_Bad_Refines();
        if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, seed))) {
            // (year x 65536 + julian day) x 2^32 plus the time as kept,
            // wrapping: computed unsigned.
            OXLYMD ymd = VAL_DATE(value);
            uint64_t seed = (static_cast<uint64_t>(ymd.year) * 65536u
                + static_cast<uint64_t>(static_cast<int64_t>(Julian_Date(ymd))))
                << 32;
            if (Does_Date_Have_Time(value))
                seed += static_cast<uint64_t>(PAYLOAD(Date, value).nanoseconds);
            Set_Random(static_cast<int64_t>(seed));
            return nullptr;
        }
        if (VAL_DATE(value).year == 0)
            return R_UNHANDLED;
        {
            bool secure = FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, secure));
            OXLYMD ymd = VAL_DATE(value);
            bool timed = Does_Date_Have_Time(value);
            int zone = timed ? ymd.zone : NO_DATE_ZONE;
            int64_t year = Random_Range(ymd.year, secure);
            int64_t month = Random_Range(12, secure);
            int64_t day = Random_Range(31, secure);
            OXLYMD made = Normalize_Date(day - 1, month - 1, year, zone);
            int64_t ns = timed
                ? Random_Range(DAY_NS, secure) - 1  // 0 to DAY_NS - 1
                : NO_DATE_TIME;
            return Init_Date_Cell(out, made, ns);
        }

      case SYM_ODD_Q:
        return Init_Logic_Cell(out, (VAL_DATE(value).day & 1) != 0);
      case SYM_EVEN_Q:
        return Init_Logic_Cell(out, (VAL_DATE(value).day & 1) == 0);

      default:
        return R_UNHANDLED;
    }
}


//=//// AN INSTANT OF THE SYSTEM CLOCK ////////////////////////////////////=//

// A DATE! of an instant given as seconds and nanoseconds since 1970 UTC:
// its fields in universal time and the zone the process's local-time rules
// give at that instant (so a date in summer gets the summer zone whenever
// it is made).  A leap second reported as :60 stays in the minute's last
// second.  Used by NOW and for the times of files.
OXLVAL *Init_Date_From_Posix_Time(RELVAL *out, int64_t seconds, int64_t nanoseconds)
{
    OXL_ASSERT(nanoseconds >= 0 and nanoseconds < SEC_NS);
    time_t t = static_cast<time_t>(seconds);
    struct tm utc;
    struct tm local;
    if (static_cast<int64_t>(t) != seconds
        or gmtime_r(&t, &utc) == nullptr or localtime_r(&t, &local) == nullptr)
        fail("a time of the system clock is outside the calendar");

    int64_t year = int64_t{utc.tm_year} + 1900;
    if (year < 0 or year > int64_t{MAX_YEAR})
        fail("a time of the system clock is outside the years a DATE! holds");
    int64_t day_seconds = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
    if (day_seconds >= 86400)
        day_seconds = 86399;
    int64_t zone_minutes = local.tm_gmtoff / 60;
    if (zone_minutes < -MAX_ZONE * 15 or zone_minutes > MAX_ZONE * 15)
        zone_minutes = 0;  // no zone on Earth is this far out

    OXLYMD ymd;
    ymd.year = static_cast<unsigned>(year);
    ymd.month = static_cast<unsigned>(utc.tm_mon + 1);
    ymd.day = static_cast<unsigned>(utc.tm_mday);
    ymd.zone = static_cast<int>(zone_minutes / 15);
    Init_Date_Cell(out, ymd, day_seconds * SEC_NS + nanoseconds);
    Check_Local_Form(out);
    return static_cast<OXLVAL *>(out);
}


//=//// MAKE-DATE-YMDSNZ //////////////////////////////////////////////////=//

//
//  make-date-ymdsnz: native [
//      "Make a date from Year, Month, Day, Seconds, Nanoseconds, time Zone"
//      year [integer!]
//      month [integer!]
//      day [integer!]
//      seconds [integer!]
//      nano [blank! integer!]
//      zone [blank! integer!]
//  ]
//
DECLARE_NATIVE(make_date_ymdsnz)
{
    INCLUDE_PARAMS_OF_MAKE_DATE_YMDSNZ;

    // Every field is tested, so the result is a date the rest of the code
    // can index its tables with: the fields are in universal time.
    const OXLVAL *year = ARG(year);
    const OXLVAL *month = ARG(month);
    const OXLVAL *day = ARG(day);
    const OXLVAL *seconds = ARG(seconds);
    const OXLVAL *nano = ARG(nano);
    const OXLVAL *zone = ARG(zone);

    int64_t y = Cell_Int64(year);
    if (y < 0 or y > int64_t{MAX_YEAR})
        Fail_Out_Of_Range(year);
    int64_t m = Cell_Int64(month);
    if (m < 1 or m > 12)
        Fail_Out_Of_Range(month);
    int64_t d = Cell_Int64(day);
    if (d < 1 or d > Month_Length(static_cast<uint32_t>(m), static_cast<uint32_t>(y)))
        Fail_Out_Of_Range(day);
    int64_t s = Cell_Int64(seconds);
    if (s < 0 or s >= DAY_NS / SEC_NS)
        Fail_Out_Of_Range(seconds);
    int64_t n = 0;
    if (KIND_BYTE(nano) == OXL_INTEGER) {
        n = Cell_Int64(nano);
        if (n < 0 or n >= SEC_NS)
            Fail_Out_Of_Range(nano);
    }
    int z = NO_DATE_ZONE;
    if (KIND_BYTE(zone) == OXL_INTEGER) {
        int64_t minutes = Cell_Int64(zone);
        if (minutes < -MAX_ZONE * 15 or minutes > MAX_ZONE * 15)
            Fail_Out_Of_Range(zone);
        z = static_cast<int>(minutes / 15);
    }

    OXLYMD ymd;
    ymd.year = static_cast<unsigned>(y);
    ymd.month = static_cast<unsigned>(m);
    ymd.day = static_cast<unsigned>(d);
    ymd.zone = z;
    Init_Date_Cell(D_OUT, ymd, s * SEC_NS + n);
    Check_Local_Form(D_OUT);  // its local form must be a date as well
    return D_OUT;
}

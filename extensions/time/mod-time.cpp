// The Time extension: NOW, the current date and time in universal time
// with the local zone attached, and its refinements for parts of it.
//
// The clock is CLOCK_REALTIME, split into calendar fields by gmtime_r.  The
// zone is the one in effect at that instant (localtime_r's tm_gmtoff), so a
// daylight-saving change is taken into account wherever the clock is.

#include <time.h>

#include <cstdint>

#include "sys-ext-collate.hpp"

#include "sys-native.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-date.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-time.hpp"
#include "datatypes/sys-value.hpp"
#include "tmp-ext-time-params.hpp"


// An API handle of a DATE! of the current instant: the clock fields in
// universal time, to the millisecond, and the local zone in minutes east
// of UTC, made by MAKE-DATE-YMDSNZ.
static OXLVAL *Get_Timestamp(void)
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        fail("the system clock could not be read");

    time_t seconds = now.tv_sec;
    struct tm utc;
    struct tm local;
    if (gmtime_r(&seconds, &utc) == nullptr or localtime_r(&seconds, &local) == nullptr)
        fail("the system clock gives a time outside the calendar");

    int64_t day_seconds = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
    if (day_seconds >= 86400)  // a leap second reported as :60
        day_seconds = 86399;
    int64_t nanoseconds = (now.tv_nsec / 1000000) * 1000000;
    int64_t zone = local.tm_gmtoff / 60;

    OXLVAL *date = oxlValue(
        "make-date-ymdsnz",
        oxlR(oxlInteger(int64_t{utc.tm_year} + 1900)),
        oxlR(oxlInteger(int64_t{utc.tm_mon} + 1)),
        oxlR(oxlInteger(utc.tm_mday)),
        oxlR(oxlInteger(day_seconds)),
        oxlR(oxlInteger(nanoseconds)),
        oxlR(oxlInteger(zone)),
        oxlEND);
    if (date == nullptr or CELL_KIND(date) != OXL_DATE
        or not Does_Date_Have_Time(date) or not Does_Date_Have_Zone(date)) {
        if (date)
            oxlRelease(date);
        fail("the system clock did not give a date with a time and a zone");
    }
    return date;
}

//
//  export now: native [
//      "Returns current date and time with timezone adjustment"
//      return: [date! time! integer!]
//      /year "Returns year only"
//      /month "Returns month only"
//      /day "Returns day of the month only"
//      /time "Returns time only"
//      /zone "Returns time zone offset from UCT (GMT) only"
//      /date "Returns date only"
//      /weekday "Returns day of the week as integer (Monday is day 1)"
//      /yearday "Returns day of the year (Julian)"
//      /precise "High precision time"
//      /utc "Universal time (zone +0:00)"
//      /local "Give time in current zone without including the time zone"
//  ]
//
DECLARE_EXT_NATIVE(time, now)
{
    INCLUDE_PARAMS_OF_NOW;

    OXLVAL *timestamp = Get_Timestamp();
    Copy_Cell_Value(D_OUT, timestamp);
    oxlRelease(timestamp);

    if (not REF(precise)) {
        int64_t &ns = PAYLOAD(Date, D_OUT).nanoseconds;
        ns -= ns % SEC_NS;
    }

    if (REF(utc)) {
        VAL_DATE(D_OUT).zone = 0;  // the fields are already universal time
    }
    else if (REF(local)) {
        Adjust_Date_Zone(D_OUT, false);
        VAL_DATE(D_OUT).zone = NO_DATE_ZONE;
    }
    else if (
        REF(year) or REF(month) or REF(day) or REF(time)
        or REF(date) or REF(weekday) or REF(yearday)
    ){
        Adjust_Date_Zone(D_OUT, false);
    }

    OXLYMD ymd = VAL_DATE(D_OUT);

    if (REF(date))
        return Init_Date_Cell(D_OUT, ymd, NO_DATE_TIME);

    if (REF(time))
        return Init_Time_Nanoseconds(D_OUT, PAYLOAD(Date, D_OUT).nanoseconds);

    if (REF(zone)) {
        int zone = ymd.zone == NO_DATE_ZONE ? 0 : ymd.zone;
        return Init_Time_Nanoseconds(D_OUT, int64_t{zone} * ZONE_NS);
    }

    if (REF(weekday))
        return Init_Integer_Cell(D_OUT, Week_Day(ymd));
    if (REF(yearday))
        return Init_Integer_Cell(D_OUT, Julian_Date(ymd));
    if (REF(year))
        return Init_Integer_Cell(D_OUT, ymd.year);
    if (REF(month))
        return Init_Integer_Cell(D_OUT, ymd.month);
    if (REF(day))
        return Init_Integer_Cell(D_OUT, ymd.day);

    return D_OUT;
}

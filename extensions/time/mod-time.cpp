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


// The current instant: CLOCK_REALTIME to the millisecond.
static void Get_Timestamp(OXLVAL *out)
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        fail("the system clock could not be read");
    Init_Date_From_Posix_Time(out, now.tv_sec, (now.tv_nsec / 1000000) * 1000000);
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

    Get_Timestamp(D_OUT);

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

// TIME! cells: signed 64-bit nanoseconds in payload first.  A DATE! keeps
// its time of day in the same field.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-date.hpp"

struct Time_View {
    using Payload = Payload_Time;
};
inline constexpr Time_View Time{};

// The nanoseconds of a TIME!, or the time of day of a DATE! that has one.
inline int64_t Cell_Nanoseconds(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_TIME or CELL_KIND(v) == OXL_DATE);
  #if OXL_CHECKED
    if (
        CELL_KIND(v) == OXL_DATE
        and PAYLOAD(Time, v).nanoseconds == NO_DATE_TIME
    ){
        OXL_ASSERT(VAL_DATE(v).zone == NO_DATE_ZONE);
    }
  #endif
    OXL_ASSERT(CELL_KIND(v) == OXL_TIME or Does_Date_Have_Time(v));
    return PAYLOAD(Time, v).nanoseconds;
}


//=//// MAKING TIME! CELLS ////////////////////////////////////////////////=//

// Nanoseconds in a second, a minute, an hour.
constexpr int64_t SEC_NS = 1000000000;
constexpr int64_t MIN_NS = 60 * SEC_NS;
constexpr int64_t HR_NS = 60 * MIN_NS;

// The longest duration: 596,523 hours, the largest whole number of hours
// whose seconds fit in a signed 32-bit count.
constexpr int64_t MAX_TIME = 2147482800000000000;
constexpr int64_t MAX_HOUR = 596523;
static_assert(MAX_TIME == MAX_HOUR * HR_NS);

inline OXLVAL *Init_Time_Nanoseconds(
    RELVAL *out, int64_t nanoseconds, Oxl_Where where = Oxl_Where::current()
){
    Reset_Cell_Header_Tracked(out, OXL_TIME, 0, where);
    PAYLOAD(Time, out).nanoseconds = nanoseconds;
    PAYLOAD(Time, out).second.u = 0;
    return static_cast<OXLVAL *>(out);
}

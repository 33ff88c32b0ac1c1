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

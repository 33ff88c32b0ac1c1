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


//=//// FIELDS OF A NANOSECOND COUNT //////////////////////////////////////=//

// The magnitude of a count split into hours, minutes, seconds and
// nanoseconds.
struct Time_Fields {
    uint32_t hours;
    uint32_t minutes;
    uint32_t seconds;
    uint32_t nanoseconds;
};

// Splits the magnitude of the count (the sign is dropped).
void Split_Time(int64_t nanoseconds, Time_Fields *fields);

// ((hours x 60 + minutes) x 60 + seconds) x 10^9 + nanoseconds, negated
// when negative; no field is range-tested (75 minutes is 4500 seconds).
// Returns false when the sum is beyond MAX_TIME, leaving *out alone.
bool Join_Time(int64_t *out, const Time_Fields *fields, bool negative);


//=//// THE TIME! HOOKS (t-time.cpp) //////////////////////////////////////=//

struct OXLMOLD;
struct OXLFRM;

// -1, 0 or 1 by the nanosecond counts of two TIME! cells, or of two DATE!
// cells that have a time of day.
int Cmp_Time(const RELVAL *a, const RELVAL *b);

// The text of a count: "-" when negative, hours, ":" and two-digit minutes,
// then ":" and seconds unless seconds and nanoseconds are zero, and "." and
// the nanoseconds without trailing zeros when there are any.
void Mold_Time_Nanoseconds(OXLMOLD *mo, int64_t nanoseconds);

// Fails Math type-limit naming time! unless -MAX_TIME <= n <= MAX_TIME.
int64_t Time_In_Range(int64_t n);

const OXLVAL *T_Time(OXLFRM *frame, const OXLVAL *verb);
int CT_Time(const RELVAL *a, const RELVAL *b, int mode);
const OXLVAL *PD_Time(OXLFRM *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
const OXLVAL *MAKE_Time(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
const OXLVAL *TO_Time(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Time(OXLMOLD *mo, const RELVAL *v, bool form);

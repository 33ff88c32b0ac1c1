// DATE! cells: the packed date word in extra, the time of day in payload
// first as signed 64-bit nanoseconds (NO_DATE_TIME for a date without one).

#pragma once

#include <bit>
#include <cstdint>

#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"

// The packed date: year in bits 0-15, month in 16-19, day in 20-24, and the
// zone in 25-31 as a signed count of 15-minute units.
struct OXLYMD {
    unsigned year : 16;
    unsigned month : 4;
    unsigned day : 5;
    int zone : 7;
};
static_assert(sizeof(OXLYMD) == 4);

constexpr int NO_DATE_ZONE = -64;         // the date has no zone
constexpr int64_t NO_DATE_TIME = INT64_MIN;  // the date has no time of day

struct Extra_Date {
    OXLYMD ymd;
    uint32_t unused;
};
static_assert(sizeof(Extra_Date) == sizeof(OxlExtra));

struct Payload_Time {
    int64_t nanoseconds;
    OxlCellWord second;   // not part of the value
};
static_assert(sizeof(Payload_Time) == sizeof(Payload_Any));

struct Date_View {
    using Extra = Extra_Date;
    using Payload = Payload_Time;
};
inline constexpr Date_View Date{};

inline OXLYMD &VAL_DATE(RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_DATE);
    return EXTRA(Date, v).ymd;
}

inline const OXLYMD &VAL_DATE(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_DATE);
    return EXTRA(Date, v).ymd;
}

inline bool Does_Date_Have_Time(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_DATE);
    return PAYLOAD(Date, v).nanoseconds != NO_DATE_TIME;
}

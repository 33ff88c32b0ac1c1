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


//=//// MAKING DATE! CELLS AND THE CALENDAR ///////////////////////////////=//
//
// The calendar arithmetic (t-date.cpp), used by the date reader, the DATE!
// hooks and the clock natives.

constexpr int64_t DAY_NS = 86400000000000;    // nanoseconds in a day
constexpr int64_t ZONE_NS = 900000000000;     // one zone unit: 15 minutes
constexpr int MAX_ZONE = 60;                  // 15 hours either way
constexpr uint32_t MAX_YEAR = 16383;

// The leap-year lengths of the months (February's 29 is 28 in other years).
extern const uint8_t Month_Max_Days[12];

// "January" ... "December".
extern const char *const Month_Names[12];

// Gregorian: divisible by 4, except centuries not divisible by 400.
inline bool Is_Leap_Year(uint32_t year) {
    return (year % 4 == 0) and (year % 100 != 0 or year % 400 == 0);
}

// The length of a 1-based month in a year; 0 for a month outside 1..12.
inline uint32_t Month_Length(uint32_t month, uint32_t year) {
    if (month < 1 or month > 12)
        return 0;
    if (month == 2)
        return Is_Leap_Year(year) ? 29 : 28;
    return Month_Max_Days[month - 1];
}

// out becomes a DATE! of the packed date word and the time of day
// (NO_DATE_TIME for none).  Without a time there is no zone.
inline OXLVAL *Init_Date_Cell(
    RELVAL *out, OXLYMD ymd, int64_t nanoseconds,
    Oxl_Where where = Oxl_Where::current()
){
    Reset_Cell_Header_Tracked(out, OXL_DATE, 0, where);
    out->extra.Any.u = 0;
    EXTRA(Date, out).ymd = ymd;
    PAYLOAD(Date, out).nanoseconds = nanoseconds;
    PAYLOAD(Date, out).second.u = 0;
    if (nanoseconds == NO_DATE_TIME)
        EXTRA(Date, out).ymd.zone = NO_DATE_ZONE;
    return static_cast<OXLVAL *>(out);
}

inline bool Does_Date_Have_Zone(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_DATE);
    return VAL_DATE(v).zone != NO_DATE_ZONE;
}

// The packed word of the date `day` days and `month` months (both
// zero-based, either may be out of range either way) into `year`, with the
// zone placed as given.  A resulting year outside 0..16383 fails with Math
// type-limit naming date!.
OXLYMD Normalize_Date(int64_t day, int64_t month, int64_t year, int zone);

// Moves a DATE! cell between local and stored (universal) form in place:
// toward UTC subtracts zone x 15 minutes from the time of day, toward local
// adds it, stepping the date when the time leaves the day.  A date without
// a zone is left alone; one with a zone but no time loses its zone.
void Adjust_Date_Zone(RELVAL *date, bool to_utc);

// A DATE! of an instant of the system clock (seconds and nanoseconds since
// 1970 UTC), with the local zone in effect at that instant.
OXLVAL *Init_Date_From_Posix_Time(RELVAL *out, int64_t seconds, int64_t nanoseconds);

// Moves whole days out of a nanosecond count into *day (floor division, so a
// negative count borrows a day), leaving 0 .. DAY_NS - 1 in *nanoseconds.
void Normalize_Time(int64_t *nanoseconds, int64_t *day);

// The days from date word b to date word a (a - b), by year, month and day.
int64_t Diff_Date(OXLYMD a, OXLYMD b);

// The day of the year, 1 January being 1.
int32_t Julian_Date(OXLYMD date);

// The day of the week, 1 (Monday) to 7 (Sunday).
int32_t Week_Day(OXLYMD date);

// out becomes the TIME! a - b: the day difference in nanoseconds plus a's
// time of day minus b's (a missing time counts as 0).  Beyond 24855 days
// either way fails Math overflow.
void Subtract_Date(const RELVAL *a, const RELVAL *b, RELVAL *out);

// Negative, zero or positive: by the days, then by time of day, where a
// date without a time sorts first.
int64_t Cmp_Date(const RELVAL *a, const RELVAL *b);

// The zone of a date that has one, as a signed count of 15-minute units.
inline int Cell_Date_Zone(const RELVAL *v) {
    OXL_ASSERT(Does_Date_Have_Zone(v));
    return VAL_DATE(v).zone;
}


//=//// THE DATE! HOOKS (t-date.cpp) //////////////////////////////////////=//

struct OXLMOLD;
struct OXLFRM;

const OXLVAL *T_Date(OXLFRM *frame, const OXLVAL *verb);
int CT_Date(const RELVAL *a, const RELVAL *b, int mode);
const OXLVAL *PD_Date(OXLFRM *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
const OXLVAL *MAKE_Date(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
const OXLVAL *TO_Date(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Date(OXLMOLD *mo, const RELVAL *v, bool form);

// Picks a field into opt_out (from a copy of the date, read in its local
// form), or, when opt_out is null, pokes opt_poke into the date in place.
// Returns false when a pick names no field (the result is null).
bool Pick_Or_Poke_Date(
    OXLVAL *opt_out, RELVAL *date, const RELVAL *picker,
    const OXLVAL *opt_poke);

// The literal readers: one token's text to one value.
//
// Each reader takes an output cell, the bytes and the length of the text and
// returns the position after the bytes it used, or null when the text is not
// a valid literal.  The scanner insists that the position is exactly the
// token's end; MAKE and TO call the same readers on trimmed text.
//
// Numbers are read in the C locale only: std::from_chars and digit loops of
// our own, never strtod or atoi, whose results follow the process locale.
// Digit runs that overflow their integer are failed reads, never wrapped.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "sys-scan-types.hpp"
#include "sys-scan.hpp"

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-node.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "sys-mold.hpp"
#include "sys-string-build.hpp"
#include "sys-text.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-money.hpp"
#include "datatypes/sys-time.hpp"
#include "datatypes/sys-date.hpp"
#include "datatypes/sys-pair.hpp"
#include "datatypes/sys-tuple.hpp"
#include "datatypes/sys-error.hpp"


namespace {

inline bool Is_Digit(uint8_t b) {
    return b >= '0' and b <= '9';
}

inline uint8_t Ascii_Upper(uint8_t b) {
    return (b >= 'a' and b <= 'z') ? static_cast<uint8_t>(b - 'a' + 'A') : b;
}

// An optional "-" or "+" and decimal digits within [cp, end), as a signed
// 32-bit value (0 when there are no digits).  The digits accumulate
// unsigned; more than 10 of them, or a value that does not fit in 32 bits,
// returns null, never a wrapped number.  Otherwise returns the position
// after the digits.  The count of digits read goes to *digits when it is
// not null.
const uint8_t *Grab_Int_Within(const uint8_t *cp, const uint8_t *end,
                               int32_t *out, uint32_t *digits = nullptr)
{
    bool negative = false;
    if (cp < end and (*cp == '-' or *cp == '+')) {
        negative = (*cp == '-');
        ++cp;
    }
    uint64_t n = 0;
    uint32_t count = 0;
    for (; cp < end and Is_Digit(*cp); ++cp, ++count) {
        if (count >= 10)
            return nullptr;
        n = n * 10 + static_cast<uint64_t>(*cp - '0');
        if (n > uint64_t{INT32_MAX} + 1)
            return nullptr;
    }
    if (not negative and n > uint64_t{INT32_MAX})
        return nullptr;
    *out = negative
        ? static_cast<int32_t>(-static_cast<int64_t>(n))
        : static_cast<int32_t>(n);
    if (digits)
        *digits = count;
    return cp;
}

}  // namespace


//=//// INTEGER! //////////////////////////////////////////////////////////=//

const uint8_t *Scan_Integer(OXLVAL *out, const uint8_t *cp, size_t len)
{
    if (len == 1 and (cp[0] == '0' or cp[0] == '1')) {
        Init_Integer_Cell(out, cp[0] - '0');
        return cp + 1;
    }
    if (len > 64)
        return nullptr;

    const uint8_t *end = cp + len;
    const uint8_t *bp = cp;

    char buf[24];  // sign and at most 19 digits
    size_t n = 0;

    if (bp < end and (*bp == '+' or *bp == '-')) {
        if (*bp == '-')
            buf[n++] = '-';
        ++bp;
    }

    while (bp < end and (*bp == '0' or *bp == '\''))
        ++bp;
    if (bp == end) {  // only zeros, or a lone sign
        Init_Integer_Cell(out, 0);
        return end;
    }

    uint32_t digits = 0;
    for (; bp < end; ++bp) {
        if (*bp == '\'')
            continue;
        if (not Is_Digit(*bp))
            return nullptr;
        if (++digits > 19)
            return nullptr;
        buf[n++] = static_cast<char>(*bp);
    }

    int64_t i;
    auto [ptr, ec] = std::from_chars(buf, buf + n, i);
    if (ec != std::errc() or ptr != buf + n)
        return nullptr;  // beyond 64 bits

    Init_Integer_Cell(out, i);
    return end;
}


//=//// DECIMAL! //////////////////////////////////////////////////////////=//

namespace {

// The reading of a decimal number's parts, shared by Scan_Decimal and
// Scan_Dec_Buf.  Digits go to buf without apostrophes; the point is written
// as a period.  Stops at the first byte that cannot continue the number.
struct Dec_Parts {
    bool negative = false;
    bool integral = true;
    uint32_t digits = 0;          // all mantissa digits seen
    int64_t magnitude = 0;        // decimal position of the first non-zero
    bool nonzero = false;         //   digit (10^magnitude), when there is one
};

// Writes the number's text into buf (NUL-terminated); null on no digit, an
// exponent without digits, or a full buffer.  `end` null: unbounded (the
// text then ends in a byte that cannot continue a number).
const uint8_t *Read_Dec_Parts(char *buf, size_t buf_size, Dec_Parts *parts,
                              const uint8_t *cp, const uint8_t *end)
{
    size_t n = 0;
    auto more = [end](const uint8_t *p) { return end == nullptr or p < end; };
    auto put = [&](char c) {
        if (n + 1 >= buf_size)
            return false;
        buf[n++] = c;
        return true;
    };

    if (more(cp) and (*cp == '+' or *cp == '-')) {
        parts->negative = (*cp == '-');
        if (not put(static_cast<char>(*cp)))
            return nullptr;
        ++cp;
    }

    int64_t int_digits = 0;  // integer digits after any leading zeros
    for (; more(cp) and (Is_Digit(*cp) or *cp == '\''); ++cp) {
        if (*cp == '\'')
            continue;
        ++parts->digits;
        if (*cp != '0' or parts->nonzero) {
            parts->nonzero = true;
            ++int_digits;
        }
        if (not put(static_cast<char>(*cp)))
            return nullptr;
    }
    parts->magnitude = int_digits - 1;

    if (more(cp) and (*cp == '.' or *cp == ',')) {
        parts->integral = false;
        if (not put('.'))
            return nullptr;
        ++cp;
        int64_t leading_zeros = 0;
        for (; more(cp) and (Is_Digit(*cp) or *cp == '\''); ++cp) {
            if (*cp == '\'')
                continue;
            ++parts->digits;
            if (not parts->nonzero) {
                if (*cp == '0')
                    ++leading_zeros;
                else {
                    parts->nonzero = true;
                    parts->magnitude = -(leading_zeros + 1);
                }
            }
            if (not put(static_cast<char>(*cp)))
                return nullptr;
        }
    }

    if (parts->digits == 0)
        return nullptr;

    if (more(cp) and (*cp == 'e' or *cp == 'E')) {
        if (not put('e'))
            return nullptr;
        ++cp;
        if (more(cp) and (*cp == '+' or *cp == '-')) {
            if (not put(static_cast<char>(*cp)))
                return nullptr;
            ++cp;
        }
        if (not (more(cp) and Is_Digit(*cp)))
            return nullptr;
        for (; more(cp) and Is_Digit(*cp); ++cp)
            if (not put(static_cast<char>(*cp)))
                return nullptr;
    }

    buf[n] = '\0';
    return cp;
}

// The double of number text from Read_Dec_Parts.  A value too large for a
// double fails with Math overflow; one too small becomes a signed zero.
double Dec_Text_To_Double(const char *buf, const Dec_Parts &parts, int shift = 0)
{
    const char *first = buf;
    if (*first == '+')
        ++first;  // from_chars takes no plus sign
    const char *last = first + strlen(first);

    // The exponent, read apart so that a run of exponent digits of any
    // length can be told overflow from underflow.
    const char *e = static_cast<const char *>(memchr(first, 'e', last - first));
    int64_t exponent = 0;
    if (e) {
        const char *p = e + 1;
        bool negative = false;
        if (*p == '+' or *p == '-') {
            negative = (*p == '-');
            ++p;
        }
        for (; p < last; ++p)
            if (exponent < 100000)
                exponent = exponent * 10 + (*p - '0');
        if (negative)
            exponent = -exponent;
    }
    exponent += shift;  // a power of ten applied exactly, in the text

    char text[96];
    size_t mantissa_len = static_cast<size_t>((e ? e : last) - first);
    OXL_ASSERT(mantissa_len < 64);
    memcpy(text, first, mantissa_len);
    size_t n = mantissa_len;
    if (e or shift != 0) {  // the saturated exponent bounds the text
        auto r = std::to_chars(text + n + 1, text + sizeof(text), exponent);
        text[n] = 'e';
        n = static_cast<size_t>(r.ptr - text);
    }

    double d = 0.0;
    auto [ptr, ec] = std::from_chars(text, text + n, d);
    if (ec == std::errc::result_out_of_range) {
        if (parts.nonzero and parts.magnitude + exponent >= 0)
            fail (Error_Overflow());
        d = parts.negative ? -0.0 : 0.0;
    }
    else if (ec != std::errc() or ptr != text + n)
        OXL_ASSERT(!"decimal text from Read_Dec_Parts did not convert");

    if (not std::isfinite(d))
        fail (Error_Overflow());
    return d;
}

}  // namespace


const uint8_t *Scan_Decimal(OXLVAL *out, const uint8_t *cp, size_t len,
                            bool dec_only)
{
    if (len > 64)
        return nullptr;

    const uint8_t *end = cp + len;
    char buf[80];
    Dec_Parts parts;
    const uint8_t *bp = Read_Dec_Parts(buf, sizeof(buf), &parts, cp, end);
    if (not bp)
        return nullptr;

    if (bp < end and *bp == '%') {
        if (dec_only)
            return nullptr;
        ++bp;
    }
    if (bp != end)
        return nullptr;

    Init_Decimal_Cell(out, Dec_Text_To_Double(buf, parts));
    return end;
}


const uint8_t *Scan_Percent(OXLVAL *out, const uint8_t *cp, size_t len)
{
    if (len > 64)
        return nullptr;

    const uint8_t *end = cp + len;
    char buf[80];
    Dec_Parts parts;
    const uint8_t *bp = Read_Dec_Parts(buf, sizeof(buf), &parts, cp, end);
    if (not bp or bp + 1 != end or *bp != '%')
        return nullptr;

    // The hundredths are read as the text's own exponent less two, so the
    // number is rounded once, and the mold of any percent (its shortest
    // digits moved two places) reads back as that very percent.
    Init_Decimal_Cell(out, Dec_Text_To_Double(buf, parts, -2));
    *mutable_KIND_BYTE(out) = OXL_PERCENT;
    *mutable_MIRROR_BYTE(out) = OXL_PERCENT;
    return end;
}


const uint8_t *Scan_Dec_Buf(uint8_t *buf, bool *is_integral,
                            const uint8_t *cp, size_t buf_size)
{
    Dec_Parts parts;
    const uint8_t *bp = Read_Dec_Parts(
        reinterpret_cast<char *>(buf), buf_size, &parts, cp, nullptr);
    *is_integral = parts.integral;
    return bp;
}


//=//// HEXADECIMAL ///////////////////////////////////////////////////////=//

const uint8_t *Scan_Hex(OXLVAL *out, const uint8_t *cp,
                        uint32_t min_digits, uint32_t max_digits)
{
    if (max_digits > 16)
        return nullptr;

    uint64_t n = 0;
    uint32_t count = 0;
    for (;; ++cp) {
        int v = Hex_Digit_Value(*cp);
        if (v < 0)
            break;
        if (++count > max_digits)
            return nullptr;
        n = (n << 4) + static_cast<uint64_t>(v);
    }
    if (count < min_digits)
        return nullptr;

    Init_Integer_Cell(out, static_cast<int64_t>(n));
    return cp;
}


const uint8_t *Scan_Hex2(uint8_t *out, const uint8_t *cp)
{
    int hi = Hex_Digit_Value(cp[0]);
    if (hi < 0)
        return nullptr;
    int lo = Hex_Digit_Value(cp[1]);
    if (lo < 0)
        return nullptr;
    *out = static_cast<uint8_t>(hi * 16 + lo);
    return cp + 2;
}


//=//// TIME! /////////////////////////////////////////////////////////////=//

const uint8_t *Scan_Time(OXLVAL *out, const uint8_t *cp, size_t len)
{
    const uint8_t *end = cp + len;
    const uint8_t *bp = cp;

    bool negative = false;
    if (bp < end and (*bp == '+' or *bp == '-')) {
        negative = (*bp == '-');
        ++bp;
    }
    if (bp < end and (*bp == '+' or *bp == '-'))
        return nullptr;  // a second sign

    // The leading number: no digits reads as 0, more than 10 fail.
    int64_t first = 0;
    for (int count = 0; bp < end and Is_Digit(*bp); ++bp) {
        if (++count > 10)
            return nullptr;
        first = first * 10 + (*bp - '0');
        if (first > MAX_HOUR)
            return nullptr;
    }
    if (bp >= end or *bp != ':')
        return nullptr;
    ++bp;

    // The second number: at least one digit, a plus sign allowed.
    int32_t second;
    uint32_t digits;
    if (bp < end and *bp == '-')
        return nullptr;
    bp = Grab_Int_Within(bp, end, &second, &digits);
    if (not bp or digits == 0)
        return nullptr;

    bool have_third = false;
    int32_t third = 0;
    if (bp < end and *bp == ':') {
        ++bp;
        if (bp < end and *bp == '-')
            return nullptr;
        bp = Grab_Int_Within(bp, end, &third, &digits);
        if (not bp or digits == 0)
            return nullptr;
        have_third = true;
    }

    // The fraction: nine digits of nanoseconds, the tenth rounding half up.
    int64_t nanoseconds = 0;
    if (bp < end and (*bp == '.' or *bp == ',')) {
        ++bp;
        int places = 0;
        for (; bp < end and Is_Digit(*bp) and places < 9; ++bp, ++places)
            nanoseconds = nanoseconds * 10 + (*bp - '0');
        if (places == 9 and bp < end and Is_Digit(*bp) and *bp >= '5')
            ++nanoseconds;
        while (bp < end and Is_Digit(*bp))
            ++bp;
        for (; places < 9; ++places)
            nanoseconds *= 10;
    }

    int meridian = 0;  // 'A' or 'P'
    if (
        end - bp >= 2
        and (Ascii_Upper(bp[0]) == 'A' or Ascii_Upper(bp[0]) == 'P')
        and Ascii_Upper(bp[1]) == 'M'
    ){
        meridian = Ascii_Upper(bp[0]);
        bp += 2;
    }

    int64_t hours, minutes, seconds;
    if (have_third or nanoseconds == 0) {
        hours = first;
        minutes = second;
        seconds = third;
        if (meridian) {
            if (hours > 12)
                return nullptr;
            if (hours == 12)
                hours = 0;
            if (meridian == 'P')
                hours += 12;
        }
    }
    else {  // m:s.frac
        if (meridian)
            return nullptr;
        hours = 0;
        minutes = first;
        seconds = second;
    }

    // Minutes and seconds may pass 59 (1:75 is 2:15), but the whole
    // duration must stay within the TIME! range.
    int64_t total_seconds = (hours * 60 + minutes) * 60 + seconds;
    if (total_seconds > MAX_TIME / SEC_NS)
        return nullptr;
    int64_t total = total_seconds * SEC_NS + nanoseconds;
    if (total > MAX_TIME)
        return nullptr;

    Init_Time_Nanoseconds(out, negative ? -total : total);
    return bp;
}


//=//// DATE! /////////////////////////////////////////////////////////////=//

namespace {

// Matches a run of letters against the month names: at least three
// letters, compared without case, no longer than the name.  1 to 12, or 0.
int Month_From_Letters(const uint8_t *cp, size_t len)
{
    if (len < 3)
        return 0;
    for (int m = 0; m < 12; ++m) {
        const char *name = Month_Names[m];
        size_t name_len = strlen(name);
        if (len > name_len)
            continue;
        size_t i = 0;
        for (; i < len; ++i)
            if (Ascii_Upper(cp[i]) != Ascii_Upper(static_cast<uint8_t>(name[i])))
                break;
        if (i == len)
            return m + 1;
    }
    return 0;
}

inline bool Is_Ascii_Letter(uint8_t b) {
    return (b >= 'A' and b <= 'Z') or (b >= 'a' and b <= 'z');
}

}  // namespace


const uint8_t *Scan_Date(OXLVAL *out, const uint8_t *cp, size_t len)
{
    const uint8_t *end = cp + len;

    size_t blanks = 0;
    while (blanks < len and cp[blanks] == ' ')
        ++blanks;
    cp += blanks;

    // A weekday name before a comma is ignored.
    const uint8_t *comma = static_cast<const uint8_t *>(
        memchr(cp, ',', len - blanks));
    if (comma) {
        cp = comma + 1;
        while (cp < end and *cp == ' ')
            ++cp;
    }
    if (cp >= end)
        return nullptr;

    // The first number: the day (fewer than 4 digits) or the year.
    if (*cp == '-')
        return nullptr;
    int32_t first;
    uint32_t first_digits;
    const uint8_t *bp = Grab_Int_Within(cp, end, &first, &first_digits);
    if (not bp or first_digits == 0 or first < 0)
        return nullptr;
    bool year_first = (first_digits >= 4);
    if (not year_first and first == 0)
        return nullptr;

    if (bp >= end)
        return nullptr;
    uint8_t sep = *bp;
    if (sep != '-' and sep != '.' and sep != '/' and sep != ' ')
        return nullptr;
    ++bp;

    // The month, in digits or letters.
    int32_t month;
    if (bp < end and Is_Digit(*bp)) {
        bp = Grab_Int_Within(bp, end, &month);
        if (not bp)
            return nullptr;
    }
    else {
        const uint8_t *letters = bp;
        while (bp < end and Is_Ascii_Letter(*bp))
            ++bp;
        month = Month_From_Letters(letters, static_cast<size_t>(bp - letters));
    }
    if (month < 1 or month > 12)
        return nullptr;

    if (bp >= end or *bp != sep)
        return nullptr;
    ++bp;

    if (bp >= end or *bp == '-')
        return nullptr;
    int32_t last;
    uint32_t last_digits;
    bp = Grab_Int_Within(bp, end, &last, &last_digits);
    if (not bp or last_digits == 0 or last < 0)
        return nullptr;

    int32_t day = year_first ? last : first;
    int32_t year = year_first ? first : last;

    if (year > static_cast<int32_t>(MAX_YEAR))
        return nullptr;
    if (day < 1 or day > static_cast<int32_t>(Month_Max_Days[month - 1]))
        return nullptr;
    if (month == 2 and day == 29 and not Is_Leap_Year(year))
        return nullptr;

    // An optional time of day after a slash or a space.
    int64_t nanoseconds = NO_DATE_TIME;
    uint8_t time_sep = 0;
    if (bp < end and (*bp == '/' or *bp == ' ')) {
        time_sep = *bp;
        ++bp;
        if (bp < end) {
            OXLVAL time;
            Prepare_Stack_Cell(&time);
            bp = Scan_Time(&time, bp, static_cast<size_t>(end - bp));
            if (not bp)
                return nullptr;
            nanoseconds = PAYLOAD(Time, &time).nanoseconds;
            if (nanoseconds < 0 or nanoseconds >= DAY_NS)
                return nullptr;
        }
    }

    int zone = NO_DATE_ZONE;
    if (bp < end) {
        // One more separator (the time's, else the date's) may come before
        // the zone.
        uint8_t skip = time_sep ? time_sep : sep;
        if (*bp == skip)
            ++bp;

        if (bp < end and (*bp == '+' or *bp == '-')) {
            bool negative = (*bp == '-');
            ++bp;
            if (bp >= end or not Is_Digit(*bp))
                return nullptr;
            int32_t num;
            bp = Grab_Int_Within(bp, end, &num);
            if (not bp)
                return nullptr;
            int32_t units;
            if (bp < end and *bp == ':') {  // hours:minutes
                ++bp;
                if (bp >= end or not Is_Digit(*bp))
                    return nullptr;
                int32_t minutes;
                bp = Grab_Int_Within(bp, end, &minutes);
                if (not bp)
                    return nullptr;
                if (num > 15 or minutes % 15 != 0)
                    return nullptr;
                units = num * 4 + minutes / 15;
            }
            else {  // hhmm (or h) written together
                if (num > 1500)
                    return nullptr;
                units = (num - 40 * (num / 100)) / 15;
            }
            if (units > MAX_ZONE)  // the zone field holds -60 to 60 only
                return nullptr;
            zone = negative ? -units : units;
            if (bp != end)
                return nullptr;
        }
    }

    if (nanoseconds == NO_DATE_TIME)
        zone = NO_DATE_ZONE;  // a zone needs a time of day
    else if (zone != NO_DATE_ZONE) {
        // Moving to universal time must not leave the calendar: the first
        // and last days of its years are read only when it stays inside.
        int64_t utc = nanoseconds - int64_t{zone} * ZONE_NS;
        if (utc < 0 and year == 0 and month == 1 and day == 1)
            return nullptr;
        if (utc >= DAY_NS and year == static_cast<int32_t>(MAX_YEAR)
            and month == 12 and day == 31)
            return nullptr;
    }

    OXLYMD ymd;
    ymd.year = static_cast<unsigned>(year);
    ymd.month = static_cast<unsigned>(month);
    ymd.day = static_cast<unsigned>(day);
    ymd.zone = zone;
    Init_Date_Cell(out, ymd, nanoseconds);
    Adjust_Date_Zone(out, true);
    return bp;
}


//=//// MONEY! ////////////////////////////////////////////////////////////=//

const uint8_t *Scan_Money(OXLVAL *out, const uint8_t *cp, size_t len)
{
    const uint8_t *end = cp + len;
    const uint8_t *bp = cp;
    if (bp < end and *bp == '$')
        ++bp;
    if (bp == end)
        return nullptr;

    // An amount needs a digit: $ alone, -$ and $- are not money.
    if (not std::any_of(bp, end, [](uint8_t b) { return Is_Digit(b); }))
        return nullptr;

    const uint8_t *stop;
    bool overflow;
    Deci d = Deci_From_Text_Core(bp, end, &stop, nullptr, &overflow);
    if (stop != end or overflow)  // out of range: an invalid token
        return nullptr;

    Init_Money_Cell(out, d);
    return end;
}


//=//// PAIR! /////////////////////////////////////////////////////////////=//

namespace {

// A pair component's number text without a decimal point, read as the
// 32-bit integer that the leading sign and digits give, clamped to the
// 32-bit range (digits beyond it saturate instead of wrapping).
int32_t Pair_Int_From_Text(const char *text)
{
    const char *p = text;
    bool negative = false;
    if (*p == '+' or *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    int64_t n = 0;
    for (; *p >= '0' and *p <= '9'; ++p)
        if (n <= int64_t{INT32_MAX} + 1)
            n = n * 10 + (*p - '0');
    if (negative)
        n = -n;
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(n);
}

}  // namespace


const uint8_t *Scan_Pair(OXLVAL *out, const uint8_t *cp, size_t len)
{
    const uint8_t *end = cp + len;

    char xbuf[64];
    char ybuf[64];
    Dec_Parts xparts;
    Dec_Parts yparts;

    const uint8_t *bp = Read_Dec_Parts(xbuf, sizeof(xbuf), &xparts, cp, end);
    if (not bp)
        return nullptr;
    if (bp >= end or (*bp != 'x' and *bp != 'X'))
        return nullptr;
    ++bp;
    bp = Read_Dec_Parts(ybuf, sizeof(ybuf), &yparts, bp, end);
    if (not bp)
        return nullptr;
    if (bp < end)
        return nullptr;

    OXLVAL x;
    OXLVAL y;
    Prepare_Stack_Cell(&x);
    Prepare_Stack_Cell(&y);
    if (xparts.integral)
        Init_Integer_Cell(&x, Pair_Int_From_Text(xbuf));
    else
        Init_Decimal_Cell(&x, Dec_Text_To_Double(xbuf, xparts));
    if (yparts.integral)
        Init_Integer_Cell(&y, Pair_Int_From_Text(ybuf));
    else
        Init_Decimal_Cell(&y, Dec_Text_To_Double(ybuf, yparts));

    Init_Pair_Cell(out, &x, &y);
    return bp;
}


//=//// TUPLE! ////////////////////////////////////////////////////////////=//

const uint8_t *Scan_Tuple(OXLVAL *out, const uint8_t *cp, size_t len)
{
    if (len == 0)
        return nullptr;

    const uint8_t *end = cp + len;

    uint32_t parts = 1;
    for (const uint8_t *p = cp; p < end; ++p)
        if (*p == '.')
            ++parts;
    if (parts > MAX_TUPLE)
        return nullptr;

    uint8_t bytes[MAX_TUPLE] = {};
    uint32_t n = 0;
    const uint8_t *bp = cp;
    while (true) {
        int32_t v;
        bp = Grab_Int_Within(bp, end, &v);
        if (not bp or v < 0 or v > 255)
            return nullptr;
        bytes[n++] = static_cast<uint8_t>(v);
        if (bp >= end or *bp != '.')
            break;
        ++bp;
        if (bp >= end)
            break;  // a final period leaves its part 0
    }
    if (bp < end)
        return nullptr;

    Init_Tuple_Cell(out, bytes, parts < 3 ? 3 : parts);
    return end;
}


//=//// STRINGS: TAGS, URLS AND ISSUES ////////////////////////////////////=//

const uint8_t *Scan_Any(OXLVAL *out, const uint8_t *cp, size_t len,
                        uint8_t kind, Oxl_Strmode strmode)
{
    OXLSTR *s = Append_UTF8_May_Fail(nullptr, cp, len, strmode);
    Init_Any_String_At(out, kind, s, 0);
    return cp + len;
}


const uint8_t *Scan_URL(OXLVAL *out, const uint8_t *cp, size_t len)
{
    return Scan_Any(out, cp, len, OXL_URL, STRMODE_NO_CR);
}


const uint8_t *Scan_Issue(OXLVAL *out, const uint8_t *cp, size_t len)
{
    const uint8_t *end = cp + len;

    while (cp < end and IS_LEX_SPACE(*cp))
        ++cp;
    if (cp == end)
        return nullptr;  // the empty issue

    for (const uint8_t *bp = cp; bp < end; ++bp)
        if (not Is_Issue_Byte(*bp))
            return nullptr;

    return Scan_Any(out, cp, static_cast<size_t>(end - cp), OXL_ISSUE,
                    STRMODE_NO_CR);
}


//=//// FILE! /////////////////////////////////////////////////////////////=//

const uint8_t *Scan_Item_Push_Mold(OXLMOLD *mo, const uint8_t *cp,
                                   const uint8_t *end, uint8_t term,
                                   const char *invalids)
{
    OXL_ASSERT(term < 128);
    Push_Mold(mo);

    while (cp < end) {
        uint8_t b = *cp;
        if (b == '\0')
            break;
        if (term != 0 and b == term) {
            ++cp;
            return cp;
        }

        if (b < ' ') {
            if (term != 0)
                return nullptr;
            if (White_Chars[b] & 1)
                break;  // white space ends an item without a terminator
            return nullptr;
        }
        if (b == ' ' and term == 0)
            break;

        uint32_t c = b;
        const uint8_t *next = cp + 1;

        if (b == '\\')
            c = '/';
        else if (b == '%') {
            uint8_t byte;
            if (end - cp < 3 or not Scan_Hex2(&byte, cp + 1))
                return nullptr;
            c = byte;
            next = cp + 3;
        }
        else if (b == '^') {
            if (cp + 1 >= end)
                return nullptr;

            // The escape reader runs to a NUL: give it a terminated copy so
            // that it never reads past the item.  No character's escape
            // needs more than the copy holds.
            uint8_t escape[64];
            size_t n = static_cast<size_t>(end - cp);
            if (n > sizeof(escape) - 1)
                n = sizeof(escape) - 1;
            memcpy(escape, cp, n);
            escape[n] = '\0';
            const uint8_t *after = Scan_Escaped_Char(&c, escape);
            if (not after)
                return nullptr;
            next = cp + (after - escape);
            if (term == 0 and c <= ' ' and c != 0 and (White_Chars[c] & 1))
                break;  // an escaped white space ends the item too
        }
        else if (b >= 0x80) {
            size_t remaining = static_cast<size_t>(end - cp);
            const uint8_t *last = Scan_UTF8_Sequence(&c, cp, &remaining);
            if (not last)
                return nullptr;
            next = last + 1;
        }
        else if (invalids and strchr(invalids, b))
            return nullptr;

        if (c == 0 or c > UNI_MAX_LEGAL_UTF32)
            return nullptr;  // no string holds a zero character

        Append_Codepoint(mo->series, c);
        cp = next;
    }

    return cp;
}


const uint8_t *Scan_File(OXLVAL *out, const uint8_t *cp, size_t len)
{
    const uint8_t *end = cp + len;
    if (cp < end and *cp == '%')
        ++cp;

    DECLARE_MOLD (mo);
    const uint8_t *after;
    if (cp < end and *cp == '"')
        after = Scan_Item_Push_Mold(mo, cp + 1, end, '"', ":;\"");
    else
        after = Scan_Item_Push_Mold(mo, cp, end, 0, ":;()[]\"");

    if (not after) {
        Drop_Mold_If_Pushed(mo);
        return nullptr;
    }

    Init_Any_String_At(out, OXL_FILE, Pop_Molded_String(mo), 0);
    return after;
}


//=//// EMAIL! ////////////////////////////////////////////////////////////=//

const uint8_t *Scan_Email(OXLVAL *out, const uint8_t *cp, size_t len)
{
    if (len == 0)
        return nullptr;
    if (len > UINT32_MAX - 1)
        return nullptr;

    const uint8_t *end = cp + len;

    // The decoded text is never longer than the token: build it in place.
    OXLSTR *s = Make_String(static_cast<uint32_t>(len));
    uint8_t *dp = STR_HEAD(s);
    uint32_t num_codepoints = 0;
    bool found_at = false;

    const uint8_t *bp = cp;
    for (; bp < end; ++bp) {
        uint32_t c = *bp;
        if (c == '@') {
            if (found_at)
                goto bad;
            found_at = true;
        }
        else if (c == '%') {
            uint8_t byte;
            if (end - bp < 3 or not Scan_Hex2(&byte, bp + 1))
                goto bad;
            c = byte;
            bp += 2;
        }
        else if (c >= 0x80) {
            size_t remaining = static_cast<size_t>(end - bp);
            const uint8_t *last = Scan_UTF8_Sequence(&c, bp, &remaining);
            if (not last)
                goto bad;
            bp = last;
        }
        if (c == 0)
            goto bad;  // no string holds a zero character
        dp = Write_Codepoint_UTF8(dp, c);
        ++num_codepoints;
    }

    if (not found_at)
        goto bad;

    Set_String_Len_Size(
        s, num_codepoints, static_cast<uint32_t>(dp - STR_HEAD(s)));
    Init_Any_String_At(out, OXL_EMAIL, s, 0);
    return end;

  bad:
    Free_Unmanaged_Series(s);
    return nullptr;
}


//=//// BINARY! ///////////////////////////////////////////////////////////=//

const uint8_t *Scan_Binary(OXLVAL *out, const uint8_t *cp, size_t len)
{
    const uint8_t *end = cp + len;

    if (cp >= end)
        return nullptr;

    int32_t base = 16;
    if (*cp != '#') {
        cp = Grab_Int_Within(cp, end, &base);
        if (not cp or cp >= end or *cp != '#')
            return nullptr;
    }
    ++cp;  // the number sign

    if (cp >= end or *cp != '{')
        return nullptr;
    ++cp;

    const uint8_t *brace = static_cast<const uint8_t *>(
        memchr(cp, '}', static_cast<size_t>(end - cp)));
    if (not brace)
        return nullptr;

    if (not Decode_Binary(out, cp, static_cast<uint32_t>(brace - cp), base, '}'))
        return nullptr;

    return brace + 1;
}


//=//// WORDS /////////////////////////////////////////////////////////////=//

const uint8_t *Scan_Any_Word(OXLVAL *out, uint8_t kind, const uint8_t *cp,
                             size_t len)
{
    OXL_ASSERT(cp[len] == '\0');

    // A spelling is always valid UTF-8, whatever follows the first token.
    for (const uint8_t *bp = cp; bp < cp + len; ++bp) {
        if (*bp == '\0')
            return nullptr;
        if (*bp >= 0x80) {
            uint32_t c;
            size_t remaining = static_cast<size_t>(cp + len - bp);
            const uint8_t *last = Scan_UTF8_Sequence(&c, bp, &remaining);
            if (not last)
                return nullptr;
            bp = last;
        }
    }

    static const uint8_t anonymous[] = "--anonymous--";
    OXLSCAN ss;
    Init_Scan_State(
        &ss, Intern_UTF8_Managed(anonymous, sizeof(anonymous) - 1), 1, cp, len);

    DECLARE_MOLD (mo);
    Oxl_Token token = TOKEN_END_OF_SCRIPT;

    // The tokenizer raises syntax errors for text that is no token at all:
    // here that only means the text is not a word.
    OXLCTX *error = Trap_Callable([&]() {
        token = Scan_Next_Token(mo, &ss);
        Drop_Mold_If_Pushed(mo);
    });
    if (error or token != TOKEN_WORD)
        return nullptr;

    Init_Any_Word_Cell(out, static_cast<Oxl_Kind>(kind),
                       Intern_UTF8_Managed(cp, len));
    return cp + len;
}

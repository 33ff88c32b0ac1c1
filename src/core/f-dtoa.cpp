// Number text: the shortest round-trip digits of doubles, the text of
// DECIMAL! and PERCENT! values, the integer formers and the digit readers.
//
// Digits come from std::to_chars, which never looks at the process locale
// and gives, in its shortest form, exactly the digit string that reads back
// as the same double (the nearest such string when several have the
// shortest length).  Everything here writes into or reads from caller
// buffers of ASCII text and allocates nothing.

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "sys-panic.hpp"
#include "sys-text.hpp"


//=//// DTOA //////////////////////////////////////////////////////////////=//

namespace {

// The result of the last Dtoa call: at most 17 digits, or "Infinity".
char Dtoa_Result[32];

}  // namespace

char *Dtoa(double d, int mode, int ndigits,
           int *decpt_out, int *sign_out, char **end_out)
{
    (void)ndigits;  // mode 0 ignores the digit count
    if (mode != 0)
        panic("Dtoa() is called with a mode other than 0 (shortest digits)");

    *sign_out = std::signbit(d) ? 1 : 0;

    char *out = Dtoa_Result;
    if (std::isinf(d) or std::isnan(d)) {
        const char *text = std::isinf(d) ? "Infinity" : "NaN";
        size_t n = strlen(text);
        memcpy(out, text, n + 1);
        *decpt_out = 9999;
        if (end_out)
            *end_out = out + n;
        return out;
    }

    if (d == 0.0) {
        out[0] = '0';
        out[1] = '\0';
        *decpt_out = 1;
        if (end_out)
            *end_out = out + 1;
        return out;
    }

    // Shortest scientific form: "D[.DDDD]e[+-]XX".
    char sci[40];
    std::to_chars_result r = std::to_chars(
        sci, sci + sizeof sci, std::fabs(d), std::chars_format::scientific);
    OXL_ASSERT(r.ec == std::errc());

    char *dp = out;
    const char *cp = sci;
    for (; cp != r.ptr and *cp != 'e'; ++cp) {
        if (*cp != '.')
            *dp++ = *cp;
    }
    OXL_ASSERT(cp != r.ptr);
    ++cp;  // past the 'e'
    if (*cp == '+')
        ++cp;
    int exponent = 0;
    std::from_chars_result fr = std::from_chars(cp, r.ptr, exponent);
    OXL_ASSERT(fr.ec == std::errc());
    (void)fr;

    while (dp > out + 1 and dp[-1] == '0')  // the shortest form has none
        --dp;
    *dp = '\0';

    *decpt_out = exponent + 1;
    if (end_out)
        *end_out = dp;
    return out;
}


//=//// DECIMAL TEXT //////////////////////////////////////////////////////=//

uint32_t Emit_Decimal(char *buf, double d, int flags, char point, int digits)
{
    if (digits < 1)
        digits = 1;
    else if (digits > 17)
        digits = 17;

    bool percent = (flags & DEC_MOLD_PERCENT) != 0;
    char *bp = buf;

    int decpt;
    int sign;
    char *end;
    char *dig = Dtoa(d, 0, digits, &decpt, &sign, &end);
    int len = static_cast<int>(end - dig);

    if (not std::isfinite(d)) {
        // Not a value of the language (DECIMAL! never holds one), but decimal
        // vectors can: a clean word rather than digits.
        if (sign and not std::isnan(d))
            *bp++ = '-';
        memcpy(bp, dig, static_cast<size_t>(len));
        bp += len;
        if (percent)
            *bp++ = '%';
        *bp = '\0';
        return static_cast<uint32_t>(bp - buf);
    }

    if (sign)
        *bp++ = '-';

    int n = decpt;
    if (percent and d != 0.0)
        n += 2;  // times 100, moving the point rather than multiplying

    bool exponent_form = false;
    if (n > digits or n <= -6) {
        exponent_form = true;
        *bp++ = dig[0];
        *bp++ = point;
        memcpy(bp, dig + 1, static_cast<size_t>(len - 1));
        bp += len - 1;
    }
    else if (n <= 0) {
        *bp++ = '0';
        *bp++ = point;
        for (int z = 0; z < -n; ++z)
            *bp++ = '0';
        memcpy(bp, dig, static_cast<size_t>(len));
        bp += len;
    }
    else if (n <= len) {
        memcpy(bp, dig, static_cast<size_t>(n));
        bp += n;
        *bp++ = point;
        memcpy(bp, dig + n, static_cast<size_t>(len - n));
        bp += len - n;
    }
    else {
        memcpy(bp, dig, static_cast<size_t>(len));
        bp += len;
        for (int z = 0; z < n - len; ++z)
            *bp++ = '0';
        *bp++ = point;
    }

    if (bp[-1] == point) {
        if (percent or (flags & DEC_MOLD_MINIMAL))
            --bp;
        else
            *bp++ = '0';
    }

    if (exponent_form) {
        *bp++ = 'e';
        std::to_chars_result r = std::to_chars(bp, buf + NUMBER_TEXT_BUF_SIZE - 2, n - 1);
        OXL_ASSERT(r.ec == std::errc());
        bp = r.ptr;
    }

    if (percent)
        *bp++ = '%';

    *bp = '\0';
    OXL_ASSERT(bp < buf + NUMBER_TEXT_BUF_SIZE);
    return static_cast<uint32_t>(bp - buf);
}


//=//// INTEGER TEXT //////////////////////////////////////////////////////=//

uint32_t Emit_Integer(char *buf, int64_t i)
{
    std::to_chars_result r = std::to_chars(buf, buf + NUMBER_TEXT_BUF_SIZE - 1, i);
    OXL_ASSERT(r.ec == std::errc());
    *r.ptr = '\0';
    return static_cast<uint32_t>(r.ptr - buf);
}

char *Form_Integer(char *buf, int64_t i)
{
    return buf + Emit_Integer(buf, i);
}

uint32_t Form_Int_Len(char *buf, int64_t i, uint32_t limit)
{
    buf[0] = '?';  // what the buffer holds if the number does not fit
    buf[1] = '\0';

    if (limit == 0)
        return 0;

    if (i == 0) {
        buf[0] = '0';
        return 1;
    }

    if (i == std::numeric_limits<int64_t>::min()) {
        static const char min_text[] = "-9223372036854775808";
        if (limit < sizeof min_text)
            return 0;
        memcpy(buf, min_text, sizeof min_text);
        return sizeof min_text - 1;
    }

    char *bp = buf;
    if (i < 0) {
        *bp++ = '-';
        --limit;
        i = -i;
    }

    char digits[24];  // least significant first
    uint32_t count = 0;
    while (i != 0 and limit != 0) {
        digits[count++] = static_cast<char>('0' + i % 10);
        i /= 10;
        --limit;
    }

    if (limit == 0)  // the digits, or their terminator, did not fit
        return 0;

    while (count != 0)
        *bp++ = digits[--count];
    *bp = '\0';
    return static_cast<uint32_t>(bp - buf);
}

char *Form_Int(char *buf, int32_t i)
{
    return buf + Form_Int_Len(buf, i, 64);
}

char *Form_Int_Pad(char *buf, int64_t i, uint32_t max_len, int32_t width,
                   char fill)
{
    char scratch[NUMBER_TEXT_BUF_SIZE];
    uint64_t limit = static_cast<uint64_t>(max_len) + 1;
    if (limit > sizeof scratch)
        limit = sizeof scratch;  // no 64-bit number needs more
    uint32_t len = Form_Int_Len(scratch, i, static_cast<uint32_t>(limit));
    if (len == 0) {
        buf[0] = '?';
        buf[1] = '?';
        buf[2] = '\0';
        return buf;
    }

    char *bp = buf;
    int64_t pad = (width < 0 ? -static_cast<int64_t>(width) : width)
        - static_cast<int64_t>(len);
    if (width < 0) {
        for (; pad > 0; --pad)
            *bp++ = fill;
    }
    memcpy(bp, scratch, len);
    bp += len;
    if (width >= 0) {
        for (; pad > 0; --pad)
            *bp++ = fill;
    }
    *bp = '\0';
    return bp;
}


//=//// DIGIT READERS /////////////////////////////////////////////////////=//

namespace {

inline bool Is_Digit(uint8_t b) {
    return b >= '0' and b <= '9';
}

}  // namespace

const uint8_t *Grab_Int(const uint8_t *cp, int32_t *out)
{
    bool negative = false;
    if (*cp == '-') {
        negative = true;
        ++cp;
    }
    else if (*cp == '+')
        ++cp;

    // The magnitude is accumulated unsigned; a negative number may reach
    // one more than a positive one.
    const uint64_t max = negative ? 2147483648u : 2147483647u;
    uint64_t value = 0;
    for (; Is_Digit(*cp); ++cp) {
        value = value * 10 + (*cp - '0');
        if (value > max) {
            *out = 0;
            return nullptr;
        }
    }

    *out = negative
        ? static_cast<int32_t>(-static_cast<int64_t>(value))
        : static_cast<int32_t>(value);
    return cp;
}

const uint8_t *Grab_Int_Scale(const uint8_t *cp, int32_t *out, uint32_t len)
{
    uint64_t value = 0;
    uint32_t placed = 0;
    for (; placed < len and Is_Digit(*cp); ++placed, ++cp) {
        value = value * 10 + (*cp - '0');
        if (value > 2147483647u) {
            *out = 0;
            return nullptr;
        }
    }

    if (*cp >= '5' and *cp <= '9')  // half up on the first digit dropped
        ++value;

    while (Is_Digit(*cp))
        ++cp;

    for (; placed < len; ++placed) {
        value *= 10;
        if (value > 2147483647u) {
            *out = 0;
            return nullptr;
        }
    }
    if (value > 2147483647u) {  // the rounding carried over
        *out = 0;
        return nullptr;
    }

    *out = static_cast<int32_t>(value);
    return cp;
}

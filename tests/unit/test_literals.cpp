// The literal readers: each literal form from its text to its value, and the
// texts each reader refuses (digit overflow, impossible dates, bad escapes,
// zero bytes...).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "error-setup.hpp"
#include "sweep-managed.hpp"
#include "sys-scan.hpp"
#include "sys-scan-types.hpp"
#include "sys-mold.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-money.hpp"
#include "datatypes/sys-time.hpp"
#include "datatypes/sys-date.hpp"
#include "datatypes/sys-pair.hpp"
#include "datatypes/sys-tuple.hpp"

namespace {

using oxl_test::String_Of;

// The pointer borrows the string's storage, so it lives only as long as the string does. Passing a
// temporary, as in U(std::string(65, '1').c_str()), works because the temporary lasts until the
// end of the full expression that makes the call.
const uint8_t *U(const char *s) {
    return reinterpret_cast<const uint8_t *>(s);
}

using Reader = const uint8_t *(*)(OXLVAL *, const uint8_t *, size_t);

// Each test gets one output cell plus two helpers. Read turns a reader's pointer result into a yes
// or no, and Error_Of turns a raised error into a comparable string, so a refusal (null) and an
// error stay distinguishable in the assertions.
class Literals : public oxl_test::Scan_Error_Core {
  protected:
    // Shared by the cases of a test and overwritten by the readers, so its content only means
    // something right after a successful read. The tests look at it only after checking the
    // result.
    OXLVAL cell;

    // The base class is set up first, and the cell is prepared before a test body can hand it to a
    // reader.
    void SetUp() override {
        Scan_Error_Core::SetUp();
        Prepare_Stack_Cell(&cell);
    }

    // Runs the reader over the whole text; true when it read a value and
    // consumed exactly the text, as the scanner demands.
    bool Read(Reader reader, const std::string &text) {
        const uint8_t *bp = U(text.c_str());
        const uint8_t *after = reader(&cell, bp, text.size());
        // A null result and an early stop both compare unequal here. Scan_File on "%a b" ends at
        // the space, before the end of the text, so Read gives false although the reader itself
        // did not refuse. Tests that need the stopping point call the reader directly.
        return after == bp + text.size();
    }

    // The error the statement raises, as "Category/id", or "no error".
    template<class F>
    std::string Error_Of(F &&f) {
        // The callable runs inside the trap, so a raised error comes back as a value to be named
        // instead of unwinding out of the test.
        return oxl_test::Error_Name(Trap_Callable(f));
    }
};


//=//// INTEGER! //////////////////////////////////////////////////////////=//

TEST_F(Literals, Integers)
{
    // An empty optional means the text must be refused. The texts are std::string because the last
    // two are built by length: 64 zeros still read as 0, while 65 are refused even though their
    // value would fit. The pairs around INT64_MAX and INT64_MIN differ by one, so they pin the
    // exact range limits. A lone "-" reads as 0.
    struct { std::string text; std::optional<int64_t> value; } cases[] = {
        {"0", 0}, {"1", 1}, {"+1", 1}, {"-0", 0}, {"000", 0}, {"-", 0},
        {"1'000'000", 1000000},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"12345678901234567890", std::nullopt},          // 20 digits
        {"00000000000000000001", 1},                      // zeros don't count
        {"0000000000000000000012345678901234567890", std::nullopt},
        {"1a", std::nullopt}, {"1.5", std::nullopt}, {"--1", std::nullopt},
        {std::string(64, '0'), 0},
        {std::string(65, '0'), std::nullopt},
    };
    for (auto &c : cases) {
        bool ok = Read(&Scan_Integer, c.text);
        // Stops the test on a mismatch, before the optional is dereferenced or the cell is read
        // without a value in it.
        ASSERT_EQ(c.value.has_value(), ok) << c.text;
        if (ok) {
            EXPECT_EQ(*c.value, Cell_Int64(&cell)) << c.text;
        }
    }
}


//=//// DECIMAL! //////////////////////////////////////////////////////////=//

TEST_F(Literals, Decimals)
{
    // The last field says whether the text is also accepted when dec_only is true. It is false
    // just for "10%", where the percent sign is consumed in the general mode and refused in the
    // decimal-only mode. For texts without a value the flag has no effect.
    struct { const char *text; std::optional<double> value; bool dec_only_too; } cases[] = {
        {"1.5", 1.5, true}, {"1,5", 1.5, true}, {".5", 0.5, true},
        {"1.", 1.0, true}, {"1e10", 1e10, true}, {"1.5E-3", 1.5e-3, true},
        {"1'000.5", 1000.5, true}, {"-2.5e+2", -250.0, true},
        {"0.1", 0.1, true},                     // correctly rounded
        {"10%", 10.0, false},                   // the caller makes 10%
        {"1e-400", 0.0, true},                  // too small: zero
        {".", std::nullopt, true}, {"e5", std::nullopt, true},
        {"1e", std::nullopt, true}, {"1.5.2", std::nullopt, true},
        {"1x", std::nullopt, true}, {"1%%", std::nullopt, true},
    };
    for (auto &c : cases) {
        // Every text runs in both modes. For "10%" the expected result is true with dec_only
        // false, and false with dec_only true; the other texts must behave the same in both.
        for (bool dec_only : {false, true}) {
            const uint8_t *bp = U(c.text);
            size_t len = strlen(c.text);
            bool ok = Scan_Decimal(&cell, bp, len, dec_only) == bp + len;
            bool expected = c.value.has_value() and (c.dec_only_too or not dec_only);
            ASSERT_EQ(expected, ok) << c.text << " dec_only=" << dec_only;
            if (ok) {
                // An exact comparison, not a tolerance: the reader has to produce the same double
                // as the compiler does for the literal, which is what makes the 0.1 case a test of
                // rounding.
                EXPECT_EQ(*c.value, Cell_Decimal(&cell)) << c.text;
            }
        }
    }

    // A negative number too small for a double keeps its sign.
    ASSERT_TRUE(Scan_Decimal(&cell, U("-1e-400"), 7, false));
    // The sign bit has to be asked for, since -0.0 == 0.0 holds and an equality check would pass
    // for either sign.
    EXPECT_TRUE(std::signbit(Cell_Decimal(&cell)));

    // Too many digits is a plain refusal by null, unlike a magnitude beyond the double range,
    // which raises an error.
    EXPECT_EQ(nullptr, Scan_Decimal(&cell, U(std::string(65, '1').c_str()), 65, false));
}

// Overflow is not symmetric with underflow: 1e-400 quietly becomes zero, but 1e400 raises. In
// "99999e304" the exponent alone would fit; the value, 9.9999e308, exceeds the largest double of
// about 1.8e308. The twenty-digit exponent checks that exponent digits do not wrap into a small
// number.
TEST_F(Literals, DecimalsBeyondDoubleFailOverflow)
{
    for (const char *text : {"1e400", "-1e400", "1e99999999999999999999", "99999e304"})
        EXPECT_EQ("Math/overflow", Error_Of([&] {
            // The return value is ignored on purpose, because the raised error is the result under
            // test.
            Scan_Decimal(&cell, U(text), strlen(text), false);
        })) << text;
}

TEST_F(Literals, DecimalBufferForStandardConversions)
{
    // The size is passed along with the buffer, and it is what makes the 70-digit text at the end
    // of this test fail.
    uint8_t buf[64];
    bool integral;

    // The text is rewritten for conversion: the apostrophe is dropped, the comma becomes a point,
    // and copying stops at "x". So "1'0,5e-2x3" leaves "10.5e-2" as a terminated string, with the
    // returned pointer on the "x".
    const uint8_t *text = U("1'0,5e-2x3");
    const uint8_t *stop = Scan_Dec_Buf(buf, &integral, text, sizeof(buf));
    ASSERT_NE(nullptr, stop);
    EXPECT_EQ('x', *stop);
    EXPECT_STREQ("10.5e-2", reinterpret_cast<char *>(buf));
    EXPECT_FALSE(integral);

    // Without a point or exponent the flag comes back true. The same buffer is reused, so the
    // string comparison also shows that the new text is terminated and nothing of the longer
    // "10.5e-2" shows through.
    stop = Scan_Dec_Buf(buf, &integral, U("-12x"), sizeof(buf));
    ASSERT_NE(nullptr, stop);
    EXPECT_STREQ("-12", reinterpret_cast<char *>(buf));
    EXPECT_TRUE(integral);

    // Three ways to fail: no digit at all, an exponent marker with no digits after it, and more
    // characters than the buffer holds.
    EXPECT_EQ(nullptr, Scan_Dec_Buf(buf, &integral, U("x"), sizeof(buf)));
    EXPECT_EQ(nullptr, Scan_Dec_Buf(buf, &integral, U("1ex"), sizeof(buf)));
    EXPECT_EQ(nullptr, Scan_Dec_Buf(buf, &integral,
                                    U(std::string(70, '1').c_str()), sizeof(buf)));
}


//=//// HEX ///////////////////////////////////////////////////////////////=//

TEST_F(Literals, HexDigits)
{
    // min and max bound the number of digits, not the value, and used is how many characters the
    // reader must consume. Sixteen F digits set all 64 bits, which reads back as -1 in a signed
    // integer. A maximum of 17 is refused even for the text "1", as 64 bits hold at most sixteen
    // hex digits.
    struct { const char *text; uint32_t min, max; std::optional<int64_t> value; size_t used; } cases[] = {
        {"FF", 1, 16, 255, 2},
        {"ff;", 1, 16, 255, 2},
        {"FFFFFFFFFFFFFFFF", 1, 16, -1, 16},
        {"FFFFFFFFFFFFFFFFF", 1, 16, std::nullopt, 0},   // seventeen digits
        {"12G", 1, 16, 0x12, 2},                        // G stops it
        {"1", 2, 4, std::nullopt, 0},                   // too few
        {"12345", 2, 4, std::nullopt, 0},               // too many
        {"1", 1, 17, std::nullopt, 0},                  // no such maximum
    };
    for (auto &c : cases) {
        const uint8_t *after = Scan_Hex(&cell, U(c.text), c.min, c.max);
        ASSERT_EQ(c.value.has_value(), after != nullptr) << c.text;
        if (after) {
            EXPECT_EQ(*c.value, Cell_Int64(&cell)) << c.text;
            // Measured from the start of the text rather than through Read, because this reader
            // may stop before the end: "12G" gives 0x12 with two characters used.
            EXPECT_EQ(c.used, static_cast<size_t>(after - U(c.text))) << c.text;
        }
    }

    uint8_t byte;
    // Exactly two digits make one byte, in either letter case: "aF" is 10 * 16 + 15 = 175. The two
    // refusals put the bad digit once in each position.
    EXPECT_NE(nullptr, Scan_Hex2(&byte, U("aF")));
    EXPECT_EQ(0xAF, byte);
    EXPECT_EQ(nullptr, Scan_Hex2(&byte, U("0G")));
    EXPECT_EQ(nullptr, Scan_Hex2(&byte, U("G0")));
}


//=//// TIME! /////////////////////////////////////////////////////////////=//

TEST_F(Literals, Times)
{
    constexpr int64_t S = SEC_NS;
    // Two parts are hours and minutes unless a nonzero fraction follows, which makes them minutes
    // and seconds: "1:30" is 5400 seconds, "1:30.5" is 90.5. A zero fraction, "1:30.0", does not
    // switch the reading. Minutes may exceed 59, so "1:75" is 2:15, but the total must stay within
    // MAX_TIME, which 596523:00 reaches exactly.
    struct { const char *text; std::optional<int64_t> ns; } cases[] = {
        {"1:30", 90 * 60 * S},
        {"1:30:05", (90 * 60 + 5) * S},
        {":30", 30 * 60 * S},
        {"12:00AM", 0}, {"12:30PM", (12 * 60 + 30) * 60 * S},
        {"1:00pm", 13 * 3600 * S}, {"13:00PM", std::nullopt},
        {"-1:30", -90 * 60 * S}, {"+1:30", 90 * 60 * S},
        {"+-1:30", std::nullopt}, {"--1:30", std::nullopt},
        {"596523:00", MAX_TIME}, {"596524:00", std::nullopt},
        {"1:30.0", 90 * 60 * S},                        // hours and minutes
        {"1:30.5", 90 * S + S / 2},                     // minutes and seconds
        {"1:30,5", 90 * S + S / 2},
        {"1:30.5PM", std::nullopt},
        {"0:0:0.0000000005", 1},                        // tenth digit rounds
        {"0:0:0.0000000004", 0},
        {"0:0:0.123456789999", 123456790},
        {"1:75", (135 * 60) * S},                       // 2:15
        {"1:", std::nullopt}, {"1", std::nullopt}, {"1:-5", std::nullopt},
        {"1:5:-5", std::nullopt},
        // Minutes and seconds beyond the TIME! range, or beyond 32 bits,
        // are not read (no overflow into a wrong duration).
        {"596523:01", std::nullopt},
        {"0:99999999999", std::nullopt},
        {"0:2147483647:2147483647", std::nullopt},
    };
    for (auto &c : cases) {
        bool ok = Read(&Scan_Time, c.text);
        ASSERT_EQ(c.ns.has_value(), ok) << c.text;
        if (ok) {
            // Compared in whole nanoseconds, so the rounding of the tenth fraction digit is
            // visible: 0.123456789999 seconds must give 123456790, not 123456789.
            EXPECT_EQ(*c.ns, Cell_Nanoseconds(&cell)) << c.text;
        }
    }

    // The reader stops by the notation; what follows is the caller's.
    const uint8_t *t = U("10:30+5:00");
    // The reader returns a pointer to the "+", five characters in. The date reader depends on such
    // a stop, as a zone can follow the time directly.
    EXPECT_EQ(t + 5, Scan_Time(&cell, t, 10));
}


//=//// DATE! /////////////////////////////////////////////////////////////=//

struct Date_Expect {
    // The calendar fields belong to the stored date, so they can differ from the written day once
    // a zone shifts it: 1-Jan-2000/0:30+1:00 is expected as 31 December 1999.
    unsigned year, month, day;
    int64_t ns;     // NO_DATE_TIME for none; stored (universal) time
    // Counted in quarter hours, so +5:30 is 22 and -1:00 is -4. The widest accepted offset, 15
    // hours, is 60.
    int zone;       // NO_DATE_ZONE for none
};

TEST_F(Literals, Dates)
{
    constexpr int64_t H = HR_NS;
    constexpr int64_t M = MIN_NS;
    constexpr int64_t NT = NO_DATE_TIME;
    constexpr int NZ = NO_DATE_ZONE;
    // The zone is subtracted to get the stored time: 10:30+5:30 becomes 5:00, and 10:30-1:00
    // becomes 11:30. Crossing midnight moves the day, and with it month and year where needed.
    // Hence 31-Dec-16383/23:00-2:00 is refused although its written date is valid: universal time
    // would fall on the first day of year 16384.
    struct { const char *text; std::optional<Date_Expect> date; } cases[] = {
        // The same day in every written form.
        {"1-Jan-2000", Date_Expect{2000, 1, 1, NT, NZ}},
        {"1/1/2000", Date_Expect{2000, 1, 1, NT, NZ}},
        {"2000-01-01", Date_Expect{2000, 1, 1, NT, NZ}},
        {"1.Jan.2000", Date_Expect{2000, 1, 1, NT, NZ}},
        {"1 January 2000", Date_Expect{2000, 1, 1, NT, NZ}},
        {"Mon, 1-Jan-2000", Date_Expect{2000, 1, 1, NT, NZ}},
        {"  1-jan-2000", Date_Expect{2000, 1, 1, NT, NZ}},
        {"1-JANUARY-2000", Date_Expect{2000, 1, 1, NT, NZ}},
        {"1-janu-2000", Date_Expect{2000, 1, 1, NT, NZ}},
        {"5-Jan-12", Date_Expect{12, 1, 5, NT, NZ}},     // years as written
        {"31-Dec-16383", Date_Expect{16383, 12, 31, NT, NZ}},

        // Month names and numbers that are not months.
        {"1-Janx-2000", std::nullopt}, {"1-Ja-2000", std::nullopt},
        {"1-Januaryy-2000", std::nullopt}, {"1-13-2000", std::nullopt},
        {"1-0-2000", std::nullopt},

        // Days that are not in their month, and years beyond the calendar.
        {"29-Feb-2001", std::nullopt},
        {"29-Feb-2000", Date_Expect{2000, 2, 29, NT, NZ}},
        {"29-Feb-1900", std::nullopt},
        {"31-Apr-2000", std::nullopt}, {"0-Jan-2000", std::nullopt},
        {"1-Jan-16384", std::nullopt}, {"-1-Jan-2000", std::nullopt},
        {"1-Jan--2000", std::nullopt}, {"1-Jan-", std::nullopt},
        {"1-Jan/2000", std::nullopt}, {"1_Jan_2000", std::nullopt},
        {"1-Jan-99999999999", std::nullopt},             // digit overflow
        {"1-Jan-4294969296", std::nullopt},              // 2000 if it wrapped
        {"1-Jan-00000002000", std::nullopt},             // over 10 digits
        {"", std::nullopt}, {"Mon,", std::nullopt},

        // Times of day and zones; a zoned date is stored in universal time.
        {"1-Jan-2000/10:30", Date_Expect{2000, 1, 1, 10 * H + 30 * M, NZ}},
        {"1-Jan-2000 10:30", Date_Expect{2000, 1, 1, 10 * H + 30 * M, NZ}},
        {"1-Jan-2000/", Date_Expect{2000, 1, 1, NT, NZ}},
        {"1-Jan-2000/10:30+5:30", Date_Expect{2000, 1, 1, 5 * H, 22}},
        {"1-Jan-2000/10:30+0530", Date_Expect{2000, 1, 1, 5 * H, 22}},
        {"1-Jan-2000/10:30/+5:30", Date_Expect{2000, 1, 1, 5 * H, 22}},
        {"1-Jan-2000/10:30-1:00", Date_Expect{2000, 1, 1, 11 * H + 30 * M, -4}},
        {"1-Jan-2000/0:30+1:00", Date_Expect{1999, 12, 31, 23 * H + 30 * M, 4}},
        {"31-Dec-1999/23:30-1:00", Date_Expect{2000, 1, 1, 30 * M, -4}},
        {"1-Jan-2000/10:00+15:00", Date_Expect{1999, 12, 31, 19 * H, 60}},
        {"1-Jan-2000/10:30+5:20", std::nullopt},          // not quarters
        {"1-Jan-2000/10:30+16:00", std::nullopt},
        {"1-Jan-2000/10:30+15:45", std::nullopt},         // beyond 15 hours
        {"1-Jan-2000/10:30+1501", std::nullopt},
        {"1-Jan-2000/10:30+", std::nullopt},
        {"1-Jan-2000/10:30+5:30x", std::nullopt},
        {"1-Jan-2000/24:00", std::nullopt},
        {"1-Jan-2000/-1:00", std::nullopt},
        {"1-Jan-2000/1:30.5", Date_Expect{2000, 1, 1, 90 * SEC_NS + SEC_NS / 2, NZ}},
        // Universal time must stay inside the calendar.
        {"31-Dec-16383/23:00-2:00", std::nullopt},
        {"1-Jan-0000/1:00+2:00", std::nullopt},
    };
    for (auto &c : cases) {
        bool ok = Read(&Scan_Date, c.text);
        ASSERT_EQ(c.date.has_value(), ok) << c.text;
        // A refused text has no expected date to dereference and leaves nothing to check in the
        // cell.
        if (not ok)
            continue;
        const OXLYMD &ymd = VAL_DATE(&cell);
        EXPECT_EQ(c.date->year, ymd.year) << c.text;
        EXPECT_EQ(c.date->month, ymd.month) << c.text;
        EXPECT_EQ(c.date->day, ymd.day) << c.text;
        EXPECT_EQ(c.date->zone, ymd.zone) << c.text;
        // Read straight from the payload, next to the stored year, month and day, so the expected
        // number is the universal time and not the time as written.
        EXPECT_EQ(c.date->ns, PAYLOAD(Date, &cell).nanoseconds) << c.text;
    }
}

TEST_F(Literals, CalendarNormalisation)
{
    // Day and month count from zero on the way in and from one on the way out, and both may lie
    // outside their range. Day 59 of year 2000 leaves 28 after January's 31, which is 29 February;
    // in 1900 February has only 28 days, so the same input gives 1 March. Month -13 borrows two
    // years: -13 + 24 = 11, December 1998.
    struct { int64_t day, month, year; unsigned y, m, d; } cases[] = {
        {0, 0, 2000, 2000, 1, 1},
        {31, 0, 2000, 2000, 2, 1},
        {59, 0, 2000, 2000, 2, 29 + 0 * 1},   // 2000 is a leap year
        {59, 0, 1900, 1900, 3, 1},            // 1900 is not
        {-1, 0, 2000, 1999, 12, 31},
        {0, 12, 2000, 2001, 1, 1},
        {0, -1, 2000, 1999, 12, 1},
        {0, -13, 2000, 1998, 12, 1},
    };
    for (auto &c : cases) {
        // Called without a zone, so the result depends on the carrying between day, month and year
        // alone.
        OXLYMD ymd = Normalize_Date(c.day, c.month, c.year, NO_DATE_ZONE);
        EXPECT_EQ(c.y, ymd.year) << c.day << " " << c.month << " " << c.year;
        EXPECT_EQ(c.m, ymd.month) << c.day << " " << c.month << " " << c.year;
        EXPECT_EQ(c.d, ymd.day) << c.day << " " << c.month << " " << c.year;
    }
}


//=//// MONEY! ////////////////////////////////////////////////////////////=//

TEST_F(Literals, Money)
{
    // significand as text, sign, exponent
    struct { const char *text; const char *sig; bool negative; int exponent; } good[] = {
        {"$1.50", "150", false, -2},
        {"-$1.50", "150", true, -2},
        {"$-1.50", "150", true, -2},
        {"+$1", "1", false, 0},
        {"$1e3", "1", false, 3},
        {"$1,5", "15", false, -1},
        {"$1'000", "1000", false, 0},
        {"$1e", "1", false, 0},                 // an empty exponent part
        {"$0", "0", false, 0},
        // Beyond 26 digits the rest rounds half to even into the exponent.
        {"$123456789012345678901234567890", "12345678901234567890123457", false, 4},
        {"$123456789012345678901234565000", "12345678901234567890123456", false, 4},
        {"$123456789012345678901234575000", "12345678901234567890123458", false, 4},
        {"$123456789012345678901234565001", "12345678901234567890123457", false, 4},
        {"$99999999999999999999999999.9", "10000000000000000000000000", false, 1},
        {"$0.12345678901234567890123456789", "12345678901234567890123457", false, -26},
        {"$1e-200", "0", false, 0},             // too small: zero
        {"$1e127", "1", false, 127},
        {"$1e130", "1000", false, 127},         // brought back to 127
    };
    // The rounding cases keep 26 digits and drop four. A dropped 5000 is exactly half and goes to
    // the even neighbour: ...3456 stays, ...3457 becomes ...3458. A dropped 5001 is above half and
    // rounds up. Rounding 26 nines up would need 27 digits, so the significand becomes 1 with 25
    // zeros and the exponent rises by one. 1e130 goes the other way: 1000 with exponent 127 is the
    // same value.
    for (auto &c : good) {
        ASSERT_TRUE(Read(&Scan_Money, c.text)) << c.text;
        Deci d;
        Cell_Money_Deci(&d, &cell);
        // The significand is spread over three words, and 26 digits need more than 64 bits, so
        // they are joined in a 128-bit integer. The casts come before the shifts because shifting
        // a narrower word that far would lose the bits.
        unsigned __int128 sig = (unsigned __int128)d.high << 64
            | (unsigned __int128)d.mid << 32 | d.low;
        // Built by hand, since std::to_string has no 128-bit overload. Remainders come out lowest
        // digit first, hence the insertion at the front, and the do loop runs once even for zero
        // so that it prints as "0".
        std::string digits;
        do {
            digits.insert(digits.begin(), static_cast<char>('0' + sig % 10));
            sig /= 10;
        } while (sig != 0);
        EXPECT_EQ(c.sig, digits) << c.text;
        EXPECT_EQ(c.negative, d.negative != 0) << c.text;
        EXPECT_EQ(c.exponent, d.exponent) << c.text;
    }

    // "$1e" is accepted above as an empty exponent, but "$1e5e" is not: the second marker is left
    // over, and Read demands that the whole text be used.
    for (const char *text : {"$", "-$", "$-", "$1.2.3", "$1x", "1$", "$1e5e"})
        EXPECT_FALSE(Read(&Scan_Money, text)) << text;

    // Out of range: not a valid token (the scanner reports it), no error.
    for (const char *text : {"$1e300", "$1e153", "$1e999999999"}) {
        // Starts as true so that the final check proves the reader returned and refused. Had an
        // error cut the call short, the variable would still be true. The limit is sharp: 1e153 at
        // the highest exponent, 127, would need 10 to the 26th as significand, which is 27 digits.
        bool read = true;
        EXPECT_EQ("no error", Error_Of([&] { read = Read(&Scan_Money, text); })) << text;
        EXPECT_FALSE(read) << text;
    }
}


//=//// PAIR! /////////////////////////////////////////////////////////////=//

TEST_F(Literals, Pairs)
{
    // The expected components carry their kind as a prefix, "i" for integer and "d" for decimal,
    // because the kind is part of the result. A point or comma makes a component decimal. "1e2"
    // has neither, so it is read as an integer from its leading digits and gives 1, not 100.
    struct { const char *text; bool ok; const char *x; const char *y; } cases[] = {
        {"1x2", true, "i1", "i2"},
        {"1.5x2", true, "d1.5", "i2"},
        {"1X2", true, "i1", "i2"},
        {"-1x-2.25", true, "i-1", "d-2.25"},
        {"1,5x1e2", true, "d1.5", "i1"},       // no point: the leading digits
        // Integer components are clamped to 32 bits, never wrapped.
        {"99999999999x1", true, "i2147483647", "i1"},
        {"-99999999999x1", true, "i-2147483648", "i1"},
        {"1x", false, nullptr, nullptr}, {"x2", false, nullptr, nullptr},
        {"1x2x3", false, nullptr, nullptr}, {"1y2", false, nullptr, nullptr},
    };
    // Renders a component in the table's notation, so one string comparison covers both kind and
    // value. The %g format keeps six significant digits, enough for the decimals used here.
    auto show = [](const RELVAL *c) {
        if (CELL_KIND(c) == OXL_INTEGER)
            return "i" + std::to_string(Cell_Int64(c));
        char buf[32];
        snprintf(buf, sizeof(buf), "d%g", Cell_Decimal(c));
        return std::string(buf);
    };
    for (auto &c : cases) {
        bool ok = Read(&Scan_Pair, c.text);
        ASSERT_EQ(c.ok, ok) << c.text;
        if (ok) {
            // The pairing stores y in its first cell and x in the second, so x is found at + 1.
            // Swapping the two would still pass for equal components, which is why the accepted
            // cases use different ones.
            EXPECT_EQ(c.x, show(Cell_Pairing(&cell) + 1)) << c.text;
            EXPECT_EQ(c.y, show(Cell_Pairing(&cell))) << c.text;
        }
    }

    // The point makes the first component a decimal, so it meets the overflow error of the decimal
    // reader. Integer components are clamped instead and do not raise.
    EXPECT_EQ("Math/overflow", Error_Of([&] { Read(&Scan_Pair, "1.0e400x1"); }));
}


//=//// TUPLE! ////////////////////////////////////////////////////////////=//

TEST_F(Literals, Tuples)
{
    // Eight components are accepted and nine refused; fewer than three are filled up with zeros,
    // so "1.2" has length 3. The value 4294967297 is 2^32 + 1 and would pass as 1 if a component
    // were computed in 32 bits without an overflow check.
    struct { const char *text; std::optional<std::string> bytes; } cases[] = {
        {"1.2.3", "1.2.3"},
        {"1.2", "1.2.0"},                          // at least three long
        {"1.2.", "1.2.0"},
        {"255.0.0.10", "255.0.0.10"},
        {"1.2.3.4.5.6.7.8", "1.2.3.4.5.6.7.8"},
        {"1.2.3.4.5.6.7.8.9", std::nullopt},
        {"1.256.3", std::nullopt}, {"1.-2.3", std::nullopt},
        {"1.2.3x", std::nullopt}, {"", std::nullopt},
        {"1.99999999999.3", std::nullopt},         // digit overflow
        {"1.4294967297.3", std::nullopt},          // 1.1.3 if it wrapped
        {"1.00000000002.3", std::nullopt},         // over 10 digits
    };
    for (auto &c : cases) {
        bool ok = Read(&Scan_Tuple, c.text);
        ASSERT_EQ(c.bytes.has_value(), ok) << c.text;
        if (not ok)
            continue;
        // Only the bytes within the reported length are joined, so a wrong length shows up as a
        // missing or extra part in the text.
        std::string got;
        for (uint32_t i = 0; i < Cell_Tuple_Len(&cell); ++i)
            got += (i ? "." : "") + std::to_string(Cell_Tuple_Bytes(&cell)[i]);
        EXPECT_EQ(*c.bytes, got) << c.text;
        // The bytes past the length, up to MAX_TUPLE, must be zero as well; the joined text above
        // cannot show them.
        for (uint32_t i = Cell_Tuple_Len(&cell); i < MAX_TUPLE; ++i)
            EXPECT_EQ(0, Cell_Tuple_Bytes(&cell)[i]) << c.text;
    }
}


//=//// FILE!, URL!, EMAIL!, ISSUE!, TAG! /////////////////////////////////=//

TEST_F(Literals, StringKinds)
{
    // The readers share one signature, so a single table can mix them. Percent escapes differ by
    // kind: files and emails decode them, while a URL keeps "%20" as written. An email needs
    // exactly one literal "@", and a decoded one does not count, so "a%40b@c" gives "a@b@c" while
    // the text "a@b@c" is refused.
    struct {
        Reader reader; uint8_t kind; const char *text;
        std::optional<std::string> value;
    } cases[] = {
        {&Scan_File, OXL_FILE, "%a/b.txt", "a/b.txt"},
        {&Scan_File, OXL_FILE, "%\"a b\"", "a b"},
        {&Scan_File, OXL_FILE, "%a%20b", "a b"},
        {&Scan_File, OXL_FILE, "%a\\b", "a/b"},
        {&Scan_File, OXL_FILE, "%", ""},
        {&Scan_File, OXL_FILE, "%\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {&Scan_File, OXL_FILE, "%a^(41)", "aA"},
        {&Scan_File, OXL_FILE, "%\"a^\"b\"", "a\"b"},
        {&Scan_File, OXL_FILE, "%a:b", std::nullopt},
        {&Scan_File, OXL_FILE, "%\"a:b\"", std::nullopt},
        {&Scan_File, OXL_FILE, "%\"a;b\"", std::nullopt},
        {&Scan_File, OXL_FILE, "%a(b", std::nullopt},
        {&Scan_File, OXL_FILE, "%a%2", std::nullopt},
        {&Scan_File, OXL_FILE, "%a%G0", std::nullopt},
        {&Scan_File, OXL_FILE, "%a^", std::nullopt},
        {&Scan_File, OXL_FILE, "%a\xC3", std::nullopt},
        {&Scan_File, OXL_FILE, "%\"a\tb\"", std::nullopt},
        {&Scan_File, OXL_FILE, "%a b", std::nullopt},       // space ends it

        {&Scan_URL, OXL_URL, "x://a.b/c%20d", "x://a.b/c%20d"},

        {&Scan_Email, OXL_EMAIL, "a@b", "a@b"},
        {&Scan_Email, OXL_EMAIL, "a%40b@c", "a@b@c"},
        {&Scan_Email, OXL_EMAIL, "\xC3\xA9@b", "\xC3\xA9@b"},
        {&Scan_Email, OXL_EMAIL, "a@b@c", std::nullopt},
        {&Scan_Email, OXL_EMAIL, "a%4", std::nullopt},
        {&Scan_Email, OXL_EMAIL, "a%4@b", std::nullopt},
        {&Scan_Email, OXL_EMAIL, "ab", std::nullopt},
        {&Scan_Email, OXL_EMAIL, "", std::nullopt},
        {&Scan_Email, OXL_EMAIL, "a\xFF@b", std::nullopt},

        {&Scan_Issue, OXL_ISSUE, "a-b.c'd:e<f>", "a-b.c'd:e<f>"},
        {&Scan_Issue, OXL_ISSUE, "  abc", "abc"},
        {&Scan_Issue, OXL_ISSUE, "a+b|c_d,1", "a+b|c_d,1"},
        {&Scan_Issue, OXL_ISSUE, "a$b", std::nullopt},
        {&Scan_Issue, OXL_ISSUE, "a%b", std::nullopt},
        {&Scan_Issue, OXL_ISSUE, "a@b", std::nullopt},
        {&Scan_Issue, OXL_ISSUE, "a#b", std::nullopt},
        {&Scan_Issue, OXL_ISSUE, "a\\b", std::nullopt},
        {&Scan_Issue, OXL_ISSUE, "a[b", std::nullopt},
        {&Scan_Issue, OXL_ISSUE, "", std::nullopt},
        {&Scan_Issue, OXL_ISSUE, "  ", std::nullopt},
    };
    for (auto &c : cases) {
        bool ok = Read(c.reader, c.text);
        ASSERT_EQ(c.value.has_value(), ok) << c.text;
        if (ok) {
            // The kind is checked beside the text because the reader itself has to set it; no
            // caller passes it in here.
            EXPECT_EQ(c.kind, KIND_BYTE(&cell)) << c.text;
            EXPECT_EQ(*c.value, String_Of(&cell)) << c.text;
        }
    }

    // Tags and other plain kinds go through the UTF-8 gate.
    ASSERT_TRUE(Scan_Any(&cell, U("a b"), 3, OXL_TAG, STRMODE_NO_CR));
    EXPECT_EQ(OXL_TAG, KIND_BYTE(&cell));
    EXPECT_EQ("a b", String_Of(&cell));
    // A carriage return under STRMODE_NO_CR raises an error instead of returning null, so it has
    // to be trapped.
    EXPECT_EQ("Internal/illegal-cr", Error_Of([&] {
        Scan_Any(&cell, U("a\rb"), 3, OXL_TAG, STRMODE_NO_CR);
    }));
    // The byte C3 opens a two-byte sequence that the given length cuts off. This reader raises for
    // it, whereas the email reader refuses the bad byte in "a\xFF@b" with a null result.
    EXPECT_EQ("Internal/bad-utf8", Error_Of([&] {
        Scan_Issue(&cell, U("a\xC3"), 2);
    }));
}

TEST_F(Literals, FileItemStopsAtWhiteSpaceOrTerminator)
{
    DECLARE_MOLD (mo);
    const uint8_t *text = U("ab cd");
    // The end is passed as a pointer, and a terminator of 0 means there is none. The returned
    // pointer rests on the space itself, which is not consumed.
    const uint8_t *after = Scan_Item_Push_Mold(mo, text, text + 5, 0, nullptr);
    ASSERT_EQ(text + 2, after);
    OXLSTR *s = Pop_Molded_String(mo);
    EXPECT_EQ("ab", std::string(reinterpret_cast<char *>(STR_HEAD(s)), STR_SIZE(s)));
    // Popping hands over an unmanaged string, so it is up to the test to free it once its text has
    // been copied and compared.
    Free_Unmanaged_Series(s);

    // An escaped white space ends an item without a terminator as well.
    DECLARE_MOLD (mo2);
    text = U("a^-b");
    // "^-" is the escape for a tab. The item ends in front of the caret, at text + 1, so the whole
    // escape is left unread.
    EXPECT_EQ(text + 1, Scan_Item_Push_Mold(mo2, text, text + 4, 0, nullptr));
    // Nothing is popped from this mold, so it is dropped explicitly to remove what the call pushed
    // before the next mold begins.
    Drop_Mold(mo2);

    // With a terminator: stops after it, white space is kept.
    DECLARE_MOLD (mo3);
    text = U("a b\"c");
    // The quote sits at index 3 and is consumed, giving text + 4; it does not become part of the
    // popped string.
    EXPECT_EQ(text + 4, Scan_Item_Push_Mold(mo3, text, text + 5, '"', nullptr));
    s = Pop_Molded_String(mo3);
    EXPECT_EQ("a b", std::string(reinterpret_cast<char *>(STR_HEAD(s)), STR_SIZE(s)));
    Free_Unmanaged_Series(s);
}

// The escape of 100000041 has nine hex digits and would shrink to 41, the letter "A", if held in
// 32 bits. Zero is tried in each spelling: by number, by name, as "^@" and as a percent escape.
// The last two texts have an unclosed parenthesis and an unknown name.
TEST_F(Literals, EscapesThatAreNoCharacterFail)
{
    // Hex escapes above U+10FFFF, of surrogates or of zero, and a percent
    // escape of zero: no wrap, and zero never enters a string.
    for (const char *text : {
        "%\"^(110000)\"", "%\"^(100000041)\"", "%\"^(D800)\"", "%\"^(DFFF)\"",
        "%\"^(0)\"", "%\"^(00)\"", "%\"^(null)\"", "%\"^@\"", "%a%00b",
        "%\"^(41\"", "%\"^(bogus)\""
    })
        EXPECT_FALSE(Read(&Scan_File, text)) << text;

    ASSERT_TRUE(Read(&Scan_File, "%\"^(10FFFF)^(line)^/^(TAB)\""));
    // U+10FFFF is the highest code point and takes four bytes in UTF-8. "^(line)" and "^/" both
    // give a newline, and the names are matched in lower and upper case alike.
    EXPECT_EQ("\xF4\x8F\xBF\xBF\n\n\t", String_Of(&cell));

    EXPECT_FALSE(Read(&Scan_Email, "a%00@b"));
}


//=//// BINARY! ///////////////////////////////////////////////////////////=//

TEST_F(Literals, Binaries)
{
    // The number before "#" is the base, with 16 assumed when it is missing; 2, 16 and 64 are read
    // and 8 is refused. The base 64 result starts with a zero byte, so its expected string is
    // built with an explicit length, as the plain constructor would stop at that byte.
    struct { const char *text; std::optional<std::string> bytes; } cases[] = {
        {"#{0A0B}", std::string("\x0A\x0B")},
        {"16#{0A0B}", std::string("\x0A\x0B")},
        {"2#{00001010}", std::string("\x0A")},
        {"64#{AAs=}", std::string("\x00\x0B", 2)},
        {"#{}", std::string()},
        {"#{0G}", std::nullopt}, {"8#{12}", std::nullopt},
        {"#{0A", std::nullopt}, {"16#0A", std::nullopt}, {"16{0A}", std::nullopt},
        {"99999999999#{00}", std::nullopt}, {"", std::nullopt},
    };
    for (auto &c : cases) {
        bool ok = Read(&Scan_Binary, c.text);
        ASSERT_EQ(c.bytes.has_value(), ok) << c.text;
        if (ok) {
            EXPECT_EQ(OXL_BINARY, KIND_BYTE(&cell));
            // Pointer and length are taken together, so zero bytes inside the data are compared
            // too.
            std::string got(reinterpret_cast<char *>(Cell_Binary_At(&cell)),
                            VAL_LEN_AT(&cell));
            EXPECT_EQ(*c.bytes, got) << c.text;
        }
    }
}


//=//// WORDS /////////////////////////////////////////////////////////////=//

TEST_F(Literals, Words)
{
    // The kind is an input here, not something found in the text: "abc" serves for both a word and
    // a set-word, and a colon in the text is refused. "abc \xFF" shows that the bytes after the
    // first word are checked as well.
    struct { const char *text; uint8_t kind; std::optional<std::string> spelling; } cases[] = {
        {"abc", OXL_WORD, "abc"},
        {"abc", OXL_SET_WORD, "abc"},
        {"a-b.c", OXL_GET_WORD, "a-b.c"},
        {"\xC3\xA9t\xC3\xA9", OXL_WORD, "\xC3\xA9t\xC3\xA9"},
        {"abc def", OXL_WORD, "abc def"},   // the whole text is the spelling
        {"123", OXL_WORD, std::nullopt},
        {"a:", OXL_WORD, std::nullopt},
        {":a", OXL_WORD, std::nullopt},
        {"a,b", OXL_WORD, std::nullopt},    // the tokenizer refuses it
        {"abc \xFF", OXL_WORD, std::nullopt},
        {"", OXL_WORD, std::nullopt},
    };
    for (auto &c : cases) {
        // The local copy owns the bytes that bp points into for the whole loop pass.
        std::string text = c.text;
        const uint8_t *bp = U(text.c_str());
        // This reader takes the kind as an extra argument, so it does not fit the Reader type and
        // cannot go through Read. Its result is only compared with null.
        const uint8_t *after = Scan_Any_Word(&cell, c.kind, bp, text.size());
        ASSERT_EQ(c.spelling.has_value(), after != nullptr) << c.text;
        if (after) {
            EXPECT_EQ(c.kind, KIND_BYTE(&cell)) << c.text;
            OXLSTR *s = VAL_WORD_SPELLING(&cell);
            // STR_SIZE counts bytes, not characters, which fits the comparison with a std::string:
            // the accented word above has three characters and five bytes.
            EXPECT_EQ(*c.spelling, std::string(
                reinterpret_cast<char *>(STR_HEAD(s)), STR_SIZE(s))) << c.text;
        }
    }
}



//=//// THROUGH THE SCANNER ///////////////////////////////////////////////=//

TEST_F(Literals, ScannedSourceGivesEachKind)
{
    // The literals join into one source text, and the leading space of each continuation keeps the
    // tokens at the seams apart. The order must match the expected kinds below, since they are
    // compared by position, and the checks at positions 5 and 10 rely on it too.
    const char *text =
        "1 -2 1'000 1.5 1,5 10% $1.50 -$2 1:30 1-Jan-2000 1/2/2000"
        " 2000-01-01/10:00+1:00 1.2.3 1x2 #{0A} 2#{00001010} %a/b"
        " %\"a b\" a@b x://y/z #abc <a b>";
    const uint8_t expected[] = {
        OXL_INTEGER, OXL_INTEGER, OXL_INTEGER, OXL_DECIMAL, OXL_DECIMAL,
        OXL_PERCENT, OXL_MONEY, OXL_MONEY, OXL_TIME, OXL_DATE, OXL_DATE,
        OXL_DATE, OXL_TUPLE, OXL_PAIR, OXL_BINARY, OXL_BINARY, OXL_FILE,
        OXL_FILE, OXL_EMAIL, OXL_URL, OXL_ISSUE, OXL_TAG
    };
    OXLARR *a = Scan_UTF8_Managed(nullptr, U(text), strlen(text));
    size_t i = 0;
    for (const RELVAL *v = ARR_HEAD(a); NOT_END(v); ++v, ++i) {
        // Ends the test before an extra value could index past the expected kinds. Their elements
        // are single bytes, so sizeof is also their count.
        ASSERT_LT(i, sizeof(expected)) << text;
        EXPECT_EQ(expected[i], KIND_BYTE(v)) << "value " << i;
    }
    // Catches the opposite case, a scan that produced fewer values than expected.
    EXPECT_EQ(sizeof(expected), i);

    // 10% is a tenth; 1/2/2000 is 1 February.
    EXPECT_EQ(0.1, Cell_Decimal(ARR_AT(a, 5)));
    EXPECT_EQ(2u, VAL_DATE(ARR_AT(a, 10)).month);

    // A reader's refusal is the scanner's scan-invalid with the token.
    for (const char *bad : {"1-Feb-2001x", "29-Feb-2001", "1.256.3", "$1x",
                            "99999999999999999999", "#a$b", "%a:b"}) {
        // The readers tested above return null for texts such as "29-Feb-2001" and "1.256.3".
        // Going through the scanner must turn each refusal into the same error, whatever the kind
        // of literal.
        OXLCTX *e = Trap_Callable([&] {
            Scan_UTF8_Managed(nullptr, U(bad), strlen(bad));
        });
        EXPECT_EQ("Syntax/scan-invalid", oxl_test::Error_Name(e)) << bad;
    }
}

}  // namespace

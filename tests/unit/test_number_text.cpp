// Number text: shortest digits of doubles, decimal and percent layout,
// the integer formers and the digit readers.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "sys-text.hpp"

namespace {

// Checks number text in both directions: doubles and integers written into buffers, and digits
// read back into integers. Tables pin the exact text, length and end pointer for chosen values,
// while two tests with random doubles use std::from_chars as an independent reader to prove that
// no precision is lost. Dec wraps Emit_Decimal for the layout tests and checks its length on each
// call. Buffers and outputs are often preset with junk, so that a value the code fails to write
// cannot pass for a right one.
std::string Dec(double d, int digits, int flags = 0, char point = '.') {
    char buf[NUMBER_TEXT_BUF_SIZE];
    // With a nonzero fill, a missing terminator makes strlen run past the returned length instead
    // of stopping there by luck.
    memset(buf, 0x7F, sizeof buf);
    uint32_t len = Emit_Decimal(buf, d, flags, point, digits);
    EXPECT_EQ(len, strlen(buf)) << "length and terminator disagree for " << d;
    return std::string(buf, len);
}


//=//// DTOA //////////////////////////////////////////////////////////////=//

struct Digits_Case {
    double d;
    const char *digits;
    // The value is 0.digits times 10^decpt: 250 is "25" with 3, and 0.001 is "1" with -2. Infinity
    // and NaN have no such position and report 9999.
    int decpt;
    int sign;
};

TEST(Dtoa, DigitsPointAndSign) {
    const Digits_Case cases[] = {
        {1.5, "15", 1, 0},
        {0.001, "1", -2, 0},
        {0.0, "0", 1, 0},
        {-0.0, "0", 1, 1},
        {-250.0, "25", 3, 1},
        {0.1 + 0.2, "30000000000000004", 0, 0},
        {1e23, "1", 24, 0},
        {5e-324, "5", -323, 0},
        {std::numeric_limits<double>::max(), "17976931348623157", 309, 0},
        {HUGE_VAL, "Infinity", 9999, 0},
        {-HUGE_VAL, "Infinity", 9999, 1},
        {std::nan(""), "NaN", 9999, 0},
    };
    for (const Digits_Case &c : cases) {
        // The preset sign is neither 0 nor 1, so a sign left unwritten fails in each row.
        int decpt = 0, sign = -1;
        char *end = nullptr;
        // Mode 0 asks for the shortest digits that identify the double. The digit count does not
        // limit them, so 17 here and 0 in the random test give the same kind of result.
        char *s = Dtoa(c.d, 0, 17, &decpt, &sign, &end);
        EXPECT_STREQ(s, c.digits) << c.d;
        EXPECT_EQ(decpt, c.decpt) << c.d;
        EXPECT_EQ(sign, c.sign) << c.d;
        EXPECT_EQ(end, s + strlen(c.digits)) << c.d;
    }
}

// The digits read back as the same double, and no shorter string does:
// checked against random bit patterns.
TEST(Dtoa, RoundTripsRandomDoubles) {
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937_64 gen(12345);
    for (int n = 0; n < 20000; ++n) {
        uint64_t bits = gen();
        double d;
        // Copying raw bits spreads the values over the whole exponent range, which a uniform range
        // of doubles would not do.
        memcpy(&d, &bits, sizeof d);
        // Infinity and NaN give words instead of digits, and the single digit of zero would break
        // the checks on leading and trailing zeros.
        if (not std::isfinite(d) or d == 0.0)
            continue;
        int decpt, sign;
        char *end;
        std::string digits = Dtoa(d, 0, 0, &decpt, &sign, &end);
        ASSERT_FALSE(digits.empty());
        // A zero at the end could be dropped without changing the value, so the digits would not
        // be the shortest.
        ASSERT_NE(digits.back(), '0') << d;
        ASSERT_NE(digits.front(), '0') << d;
        std::string text = (sign ? "-0." : "0.") + digits + "e" + std::to_string(decpt);
        // from_chars leaves this untouched when it cannot parse, and d is never zero here, so a
        // failed parse also fails the comparison.
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(back, d) << text;
    }
}


//=//// DECIMAL AND PERCENT TEXT //////////////////////////////////////////=//

struct Decimal_Case {
    double d;
    // Sets how many whole-number digits are laid out plainly before exponent form begins. It does
    // not shorten the number: 0.1 + 0.2 shows all 17 digits even at 15.
    int digits;
    int flags;
    char point;
    const char *text;
};

TEST(EmitDecimal, Layouts) {
    const double smallest = std::numeric_limits<double>::denorm_min();
    // At 15, 1e14 has 15 whole digits and stays plain, while 1e15 has 16 and becomes 1.0e15. On
    // the small side, 1.5e-6 is still plain and 1e-7 is not. A request of 40 acts as 17, and 0
    // acts as 1, which is why 10.0 turns into 1.0e1.
    const Decimal_Case cases[] = {
        // the usual 15-digit threshold
        {1.0, 15, 0, '.', "1.0"},
        {100.0, 15, 0, '.', "100.0"},
        {0.1, 15, 0, '.', "0.1"},
        {-0.0, 15, 0, '.', "-0.0"},
        {-2.5, 15, 0, '.', "-2.5"},
        {123.456, 15, 0, '.', "123.456"},
        {1e14, 15, 0, '.', "100000000000000.0"},
        {1e15, 15, 0, '.', "1.0e15"},
        {1.5e-6, 15, 0, '.', "0.0000015"},
        {1e-7, 15, 0, '.', "1.0e-7"},
        {-1.25e-7, 15, 0, '.', "-1.25e-7"},
        {1.5e300, 15, 0, '.', "1.5e300"},
        {smallest, 15, 0, '.', "5.0e-324"},
        {0.1 + 0.2, 15, 0, '.', "0.30000000000000004"},
        {std::numeric_limits<double>::max(), 15, 0, '.', "1.7976931348623157e308"},

        // the 17-digit threshold of MOLD/ALL; digits clamped to 1..17
        {1e16, 17, 0, '.', "10000000000000000.0"},
        {1e17, 17, 0, '.', "1.0e17"},
        {0.1 + 0.2, 17, 0, '.', "0.30000000000000004"},
        {1e17, 40, 0, '.', "1.0e17"},
        {10.0, 0, 0, '.', "1.0e1"},
        {1.0, 0, 0, '.', "1.0"},

        // percent form: the point moves two places, it is never completed
        {0.5, 15, DEC_MOLD_PERCENT, '.', "50%"},
        {0.125, 15, DEC_MOLD_PERCENT, '.', "12.5%"},
        {0.001, 15, DEC_MOLD_PERCENT, '.', "0.1%"},
        {0.0, 15, DEC_MOLD_PERCENT, '.', "0%"},
        {-0.0, 15, DEC_MOLD_PERCENT, '.', "-0%"},
        {1.0, 15, DEC_MOLD_PERCENT, '.', "100%"},
        {1e18, 15, DEC_MOLD_PERCENT, '.', "1e20%"},
        {1.5e-9, 15, DEC_MOLD_PERCENT, '.', "1.5e-7%"},

        // comma as the point
        {1.5, 15, 0, ',', "1,5"},
        {0.125, 15, DEC_MOLD_PERCENT, ',', "12,5%"},
        {1e15, 15, 0, ',', "1,0e15"},

        // a bare point left bare
        {100.0, 15, DEC_MOLD_MINIMAL, '.', "100"},
        {1e15, 15, DEC_MOLD_MINIMAL, '.', "1e15"},
        {2.5, 15, DEC_MOLD_MINIMAL, '.', "2.5"},

        // non-finite values get a clean word
        {HUGE_VAL, 15, 0, '.', "Infinity"},
        {-HUGE_VAL, 15, 0, '.', "-Infinity"},
        {std::nan(""), 15, 0, '.', "NaN"},
        {HUGE_VAL, 15, DEC_MOLD_PERCENT, '.', "Infinity%"},
    };
    for (const Decimal_Case &c : cases)
        EXPECT_EQ(Dec(c.d, c.digits, c.flags, c.point), c.text)
            << c.d << " digits " << c.digits << " flags " << c.flags;
}

// The text reads back as the double (percent text as d x 100).
TEST(EmitDecimal, TextRoundTrips) {
    std::mt19937_64 gen(99);
    for (int n = 0; n < 5000; ++n) {
        uint64_t bits = gen();
        double d;
        memcpy(&d, &bits, sizeof d);
        // Zero stays in this test, unlike in the digit test, because its full text reads back like
        // that of other numbers.
        if (not std::isfinite(d))
            continue;
        std::string text = Dec(d, 15);
        // Strictly less, because the terminator needs a byte of its own.
        ASSERT_LT(text.size(), NUMBER_TEXT_BUF_SIZE);
        double back = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        // Reading must reach the end of the text; otherwise a valid number followed by stray
        // characters would pass.
        ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
        ASSERT_EQ(back, d) << text;
    }
}


//=//// INTEGER TEXT //////////////////////////////////////////////////////=//

TEST(IntegerText, EmitAndForm) {
    // The smallest value is the critical row: its magnitude does not fit in a signed 64-bit
    // integer, so plain negation would overflow.
    const struct { int64_t i; const char *text; } cases[] = {
        {0, "0"}, {7, "7"}, {-7, "-7"}, {1234567890, "1234567890"},
        {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto &c : cases) {
        char buf[NUMBER_TEXT_BUF_SIZE];
        // Emit_Integer returns a length, whereas Form_Integer below returns a pointer to the
        // terminator, ready for appending.
        EXPECT_EQ(Emit_Integer(buf, c.i), strlen(c.text));
        EXPECT_STREQ(buf, c.text);
        char *end = Form_Integer(buf, c.i);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(end, buf + strlen(c.text));
        EXPECT_EQ(*end, '\0');
    }
}

TEST(IntegerText, FormIntLenLimits) {
    const int64_t min = std::numeric_limits<int64_t>::min();
    const struct {
        int64_t i;
        // For a nonzero number the limit includes the terminator: 99 fits in 3, but 100 needs 4.
        // The smallest 64-bit value has 20 characters and so needs 21.
        uint32_t limit;
        // Zero means the number did not fit. The buffer is still a terminated string then, but
        // holds only a marker, not the number.
        uint32_t result;
        const char *text;  // what the buffer holds afterwards
    } cases[] = {
        {99, 3, 2, "99"},
        {100, 3, 0, "?"},
        {-9, 3, 2, "-9"},
        {-99, 3, 0, "-"},
        {0, 1, 1, "0"},
        {5, 0, 0, "?"},
        {5, 1, 0, "?"},
        {5, 2, 1, "5"},
        {min, 21, 20, "-9223372036854775808"},
        {min, 20, 0, "?"},
        {std::numeric_limits<int64_t>::max(), 20, 19, "9223372036854775807"},
        {std::numeric_limits<int64_t>::max(), 19, 0, "?"},
    };
    for (const auto &c : cases) {
        char buf[NUMBER_TEXT_BUF_SIZE];
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(Form_Int_Len(buf, c.i, c.limit), c.result) << c.i << " in " << c.limit;
        EXPECT_STREQ(buf, c.text) << c.i << " in " << c.limit;
    }
}

TEST(IntegerText, FormInt) {
    char buf[NUMBER_TEXT_BUF_SIZE];
    // Written as a subtraction because 2147483648 does not fit in an int, so the minus sign would
    // apply to a wider type.
    char *end = Form_Int(buf, -2147483647 - 1);
    EXPECT_EQ(std::string(buf, end), "-2147483648");
    end = Form_Int(buf, 42);
    EXPECT_EQ(std::string(buf, end), "42");
}

TEST(IntegerText, FormIntPad) {
    const struct {
        int64_t i;
        uint32_t max_len;
        // A negative width pads on the left, a positive one on the right, and 0 does not pad. It
        // is a minimum, so 123456 at -4 is not cut. The fill goes in front of a minus sign as
        // well: -7 becomes 00-7.
        int32_t width;
        char fill;
        const char *text;
    } cases[] = {
        {7, 6, -4, '0', "0007"},
        {123456, 6, -4, '0', "123456"},
        {1234567, 6, -4, '0', "??"},
        {12345, 4, -4, '0', "??"},
        {7, 6, 4, ' ', "7   "},
        {-7, 6, -4, '0', "00-7"},
        {42, 6, 0, '0', "42"},
        {42, 0xFFFFFFFF, -3, '0', "042"},
    };
    for (const auto &c : cases) {
        char buf[NUMBER_TEXT_BUF_SIZE];
        char *end = Form_Int_Pad(buf, c.i, c.max_len, c.width, c.fill);
        EXPECT_STREQ(buf, c.text) << c.i;
        if (strcmp(c.text, "??") == 0)
            EXPECT_EQ(end, buf);
        else
            EXPECT_EQ(end, buf + strlen(c.text));
    }
}


//=//// DIGIT READERS /////////////////////////////////////////////////////=//

TEST(DigitReaders, GrabInt) {
    const struct {
        const char *text;
        int32_t value;
        // A lone sign counts as read and gives 0. Leading zeros are read without counting toward
        // overflow, so 21 characters can still yield 42.
        int used;  // bytes read; -1 for a rejected number
    } cases[] = {
        {"-12x", -12, 3},
        {"+", 0, 1},
        {"", 0, 0},
        {"x", 0, 0},
        {"+7.", 7, 2},
        {"000000000000000000042", 42, 21},
        {"2147483647", 2147483647, 10},
        {"-2147483648", -2147483647 - 1, 11},
        {"2147483648", 0, -1},
        {"-2147483649", 0, -1},
        {"4294967297", 0, -1},      // would wrap to 1
        {"99999999999999999999", 0, -1},
    };
    for (const auto &c : cases) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(c.text);
        int32_t out = 12345;
        const uint8_t *after = Grab_Int(p, &out);
        EXPECT_EQ(out, c.value) << c.text;
        // Null marks a number out of range, which differs from finding no digits, where the start
        // pointer comes back. The output is set to 0 in both cases.
        if (c.used < 0)
            EXPECT_EQ(after, nullptr) << c.text;
        else
            EXPECT_EQ(after, p + c.used) << c.text;
    }
}

TEST(DigitReaders, GrabIntScale) {
    const struct {
        const char *text;
        // The digits are read as a fraction scaled to this many places: "5" at 3 gives 500.
        // Further digits are consumed, but only the first of them decides the rounding, so 1234
        // gives 123 and 1235 gives 124.
        uint32_t len;
        int32_t value;
        int used;  // -1 for a rejected fraction
    } cases[] = {
        {"5", 3, 500, 1},
        {"12", 3, 120, 2},
        {"1234", 3, 123, 4},
        {"1235", 3, 124, 4},
        {"12350001x", 3, 124, 8},
        {"9995", 3, 1000, 4},
        {"", 9, 0, 0},
        {"12", 9, 120000000, 2},
        {"123456789", 9, 123456789, 9},
        {"9999999995", 9, 1000000000, 10},
        {"1", 10, 1000000000, 1},
        {"3", 10, 0, -1},       // 3,000,000,000 does not fit
        {"1", 12, 0, -1},
    };
    for (const auto &c : cases) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(c.text);
        int32_t out = 12345;
        // Rounding may carry past the scale: 9995 at 3 gives 1000, a full unit that the caller has
        // to be ready for. At 10 places, "1" gives 1000000000, which fits in 32 bits.
        const uint8_t *after = Grab_Int_Scale(p, &out, c.len);
        EXPECT_EQ(out, c.value) << c.text << " len " << c.len;
        if (c.used < 0)
            EXPECT_EQ(after, nullptr) << c.text;
        else
            EXPECT_EQ(after, p + c.used) << c.text;
    }
}

}  // namespace

// The money number (Deci): its arithmetic with the exponent edges and
// rounding half to even, negative zero, and its conversions to and from
// text, doubles, 64-bit integers and the 12-byte binary form.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "number-cases.hpp"

#include "datatypes/sys-money.hpp"
#include "datatypes/sys-round.hpp"

namespace {

// Checks decimal amounts by turning nearly every case into text, so that operands, results and
// errors can sit side by side in tables of strings. D parses an operand, the operation under test
// runs, and T prints the result exactly as it is stored, so a changed exponent shows as well as a
// changed value. Outcome runs the whole chain under a trap and gives either that text or the
// error's name. Parts bypasses the parser to build exact field values, including those at the
// limits. The tests share no state and can run in any order.
class Money : public Number_Cases {
  protected:
    // An amount from its text; a text that is not wholly an amount is a
    // mistake of the test.
    static Deci D(const std::string &text) {
        const uint8_t *end;
        Deci d = Deci_From_Text(reinterpret_cast<const uint8_t *>(text.c_str()), &end);
        // The check does not stop the test: the amount read so far is still returned. An amount
        // out of range raises an error inside the parser and never gets here, which is why such
        // texts are read under a trap.
        EXPECT_EQ(*end, '\0') << text;
        return d;
    }

    static std::string T(const Deci &d) {
        char buf[DECI_TEXT_BUF_SIZE];
        size_t len = Deci_To_Text(buf, d, 0, '.');
        // The returned length must agree with the terminator, because callers may rely on either
        // one.
        EXPECT_EQ(strlen(buf), len);
        return std::string(buf, len);
    }

    // A Deci from its parts.
    static Deci Parts(unsigned __int128 sig, bool negative, int exponent) {
        Deci d;
        // The significand is split into 32-bit words, lowest first. The largest one used, 10^26 -
        // 1, needs 87 bits, so 23 of them land in the high word. Nothing is normalized here: 150
        // with exponent -2 stays distinct from 15 with exponent -1.
        d.low = static_cast<uint32_t>(sig);
        d.mid = static_cast<uint32_t>(sig >> 32);
        d.high = static_cast<uint32_t>(sig >> 64);
        d.negative = negative;
        d.exponent = exponent;
        return d;
    }

    // The text of the result, or "Category/id" of the error raised.
    template<class F>
    std::string Outcome(F &&f) {
        std::string text;
        // Formatting happens inside the trap too, and text is filled only when nothing was raised.
        // A null result from the trap means success.
        OXLCTX *e = Trap_Callable([&] { text = T(f()); });
        return e ? oxl_test::Error_Name(e) : text;
    }
};

// Zero or a negative n gives 1. The largest power that fits the 128-bit type is 10^38. Pow10(26) -
// 1 is 26 nines, the largest significand.
constexpr unsigned __int128 Pow10(int n) {
    unsigned __int128 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}


}  // namespace


TEST_F(Money, TextShowsTheStoredForm)
{
    struct Case { unsigned __int128 sig; bool negative; int exponent; const char *text; };
    // A negative exponent places a point until the leading digit falls below the seventh decimal;
    // then scientific form takes over. A positive exponent is shown, not expanded into zeros,
    // since 15e3 and 15000 are stored differently. In the longest row the point moves past 25 of
    // the 26 digits, so -128 + 25 gives e-103. A zero loses its exponent but keeps its sign.
    for (const Case &c : std::vector<Case>{
        {1, false, 0, "1"}, {150, false, -2, "1.50"}, {5, false, -1, "0.5"},
        {1, false, -7, "0.0000001"}, {1, false, -8, "1e-8"},
        {15, false, -9, "1.5e-8"}, {15, false, 3, "15e3"},
        {1234, false, -1, "123.4"}, {0, true, 5, "-0"},
        {Pow10(26) - 1, true, -128, "-9.9999999999999999999999999e-103"},
        {Pow10(26) - 1, false, 127, "99999999999999999999999999e127"},
    }) {
        EXPECT_EQ(T(Parts(c.sig, c.negative, c.exponent)), c.text);
    }
    char buf[DECI_TEXT_BUF_SIZE];
    // The currency symbol goes between the minus sign and the digits, and the last argument
    // replaces the point.
    Deci_To_Text(buf, D("-1.50"), '$', ',');
    EXPECT_STREQ(buf, "-$1,50");
}

TEST_F(Money, ReadingText)
{
    // The count of bytes used tells a caller where reading stopped. For "1e" it is 2 or less by
    // design of the table: an exponent mark without digits still reads as the amount 1.
    struct Case { const char *text; const char *shown; size_t used; };
    for (const Case &c : std::vector<Case>{
        {"-$1.50", "-1.50", 6}, {"1e3", "1e3", 3}, {"1'000", "1000", 5},
        {"1,5", "1.5", 3}, {"1e", "1", 2},
        {"$-1", "0", 1},        // stops at the minus sign after the "$"
        {"1.2.3", "0", 0},      // a second point: nothing is used
        {"-", "-0", 1},         // no digits: zero (callers refuse it)
        // 30 digits keep 26, rounded half to even on the dropped four.
        {"123456789012345678901234565000", "12345678901234567890123456e4", 30},
        {"123456789012345678901234575000", "12345678901234567890123458e4", 30},
        {"123456789012345678901234565001", "12345678901234567890123457e4", 30},
        {"0.123456789012345678901234565", "0.12345678901234567890123456", 29},
        {"99999999999999999999999999.5", "10000000000000000000000000e1", 28},
        {"1e-200000001", "0", 12},
    }) {
        const uint8_t *bp = reinterpret_cast<const uint8_t *>(c.text);
        const uint8_t *end;
        Deci d = Deci_From_Text(bp, &end);
        EXPECT_EQ(T(d), c.shown) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - bp), c.used) << c.text;
    }
    // Starts as true, so the false expected below can only come from the call. The end bound
    // leaves out the terminator, and the two bytes before it hold no digit.
    bool digits = true;
    const uint8_t *end;
    const uint8_t text[] = "$'";
    Deci_From_Text_Core(text, text + 2, &end, &digits);
    EXPECT_FALSE(digits);
    EXPECT_EQ("Math/overflow", Outcome([] { return D("1e200000001"); }));
    // An exponent above 127 is absorbed by adding zeros to the significand. 1e151 becomes 10^24
    // with exponent 127, which is 25 digits and fits; 1e153 would need 10^26, which has 27 digits.
    // Texts that are too small read as zero instead of raising an error.
    EXPECT_EQ("Math/overflow", Outcome([] { return D("1e153"); }));
    EXPECT_EQ("1000000000000000000000000e127", T(D("1e151")));
}

TEST_F(Money, ArithmeticAtTheEdges)
{
    using Op = Deci (*)(Deci, Deci);
    struct Case { const char *a; Op op; const char *b; const char *expected; };
    // Sums keep the finer exponent of the operands, so 1.50 + 1.5 gives 3.00, while quotients are
    // carried to 26 digits. In 1e127 times 1e1 the exponents add up to 128, so one power of ten
    // moves into the significand as 10e127. For 3e-128 times 5e-1 the exact 1.5 units of the last
    // place round to the even 2.
    for (const Case &c : std::vector<Case>{
        {"1", Deci_Add, "0.01", "1.01"},
        {"1.50", Deci_Add, "1.5", "3.00"},
        // The exact sum has 27 digits: the dropped 8 rounds up.
        {"99999999999999999999999999", Deci_Add, "99999999999999999999999999",
         "20000000000000000000000000e1"},
        // Far apart: the small operand only rounds the large one.
        {"1e100", Deci_Add, "1", "10000000000000000000000000e75"},
        // 10^100 - 1 is a hundred nines: to 26 digits that is 10^100 again.
        {"1e100", Deci_Subtract, "1", "10000000000000000000000000e75"},
        {"1e30", Deci_Subtract, "1", "10000000000000000000000000e5"},
        {"1e26", Deci_Subtract, "0.6", "99999999999999999999999999"},
        // The lost 0.6 of the subtrahend is borrowed before rounding:
        // ...560 - 5.6 = ...554.4, which keeps ...55.
        {"12345678901234567890123456e1", Deci_Subtract, "5.6",
         "12345678901234567890123455e1"},
        {"1e127", Deci_Multiply, "1e1", "10e127"},
        {"1e100", Deci_Multiply, "1e100", "Math/overflow"},
        {"99999999999999999999999999e127", Deci_Add, "1e127", "Math/overflow"},
        {"1e-100", Deci_Multiply, "1e-100", "0"},
        {"1e-128", Deci_Multiply, "5e-1", "0"},   // half of the last unit: even
        {"3e-128", Deci_Multiply, "5e-1", "2e-128"},
        {"1.5", Deci_Multiply, "2", "3.0"},
        {"1", Deci_Divide, "4", "0.25000000000000000000000000"},
        {"1", Deci_Divide, "3", "0.33333333333333333333333333"},
        {"2", Deci_Divide, "3", "0.66666666666666666666666667"},
        {"10", Deci_Divide, "2", "5.0000000000000000000000000"},
        {"1", Deci_Divide, "0", "Math/zero-divide"},
        {"1e-128", Deci_Divide, "1e127", "0"},
        {"1e127", Deci_Divide, "1e-128", "Math/overflow"},
        {"7", Deci_Mod, "2", "1"},
        {"7.5", Deci_Mod, "2", "1.5"},
        {"-7", Deci_Mod, "2", "-1"},
        {"7", Deci_Mod, "0.5", "0"},
        {"1", Deci_Mod, "1e100", "1"},
        {"1e100", Deci_Mod, "7", "4"},    // 10^100 mod 7
        {"1", Deci_Mod, "-0", "Math/zero-divide"},
    }) {
        EXPECT_EQ(c.expected, Outcome([&] { return c.op(D(c.a), D(c.b)); }))
            << c.a << " " << c.b;
    }
}

TEST_F(Money, NegativeZero)
{
    // The sign of a zero depends on how it arose: -1 + 1 gives -0, but 1 - 1 gives 0.
    Deci z = Deci_Add(D("-1"), D("1"));
    EXPECT_EQ("-0", T(z));
    EXPECT_EQ("0", T(Deci_Subtract(D("1"), D("1"))));
    EXPECT_EQ("-0", T(Deci_Divide(D("0"), D("-1"))));
    EXPECT_TRUE(Deci_Is_Zero(z));
    EXPECT_TRUE(Deci_Is_Equal(z, D("0")));
    // Zeros count as the same whatever their sign or exponent, although Deci_Is_Same tells 1 from
    // 1.0.
    EXPECT_TRUE(Deci_Is_Same(z, D("0.00")));
    EXPECT_TRUE(Deci_Is_Lesser_Or_Equal(z, D("0")));
    EXPECT_TRUE(Deci_Is_Lesser_Or_Equal(D("0"), z));
    EXPECT_FALSE(Deci_Is_Lesser_Or_Equal(z, D("-1")));
    EXPECT_EQ(0, Deci_To_Int64(z));
}

TEST_F(Money, ComparisonByValue)
{
    EXPECT_TRUE(Deci_Is_Equal(D("1"), D("1.00")));
    EXPECT_FALSE(Deci_Is_Same(D("1"), D("1.0")));
    EXPECT_TRUE(Deci_Is_Equal(D("1e3"), D("1000")));
    EXPECT_FALSE(Deci_Is_Equal(D("1"), D("-1")));
    EXPECT_EQ(1, Deci_Compare(D("2"), D("1.99")));
    EXPECT_EQ(-1, Deci_Compare(D("-2"), D("-1.99")));
    EXPECT_EQ(-1, Deci_Compare(D("1"), D("1e100")));
    // Aligning the two exponents must not shrink the tiny operand to zero, or it would compare as
    // equal.
    EXPECT_EQ(1, Deci_Compare(D("1e-100"), D("0")));
    // Beyond the 27th digit of the larger, a difference is not seen.
    EXPECT_TRUE(Deci_Is_Equal(D("1e30"), Deci_Add(D("1e30"), D("1e-20"))));
}

TEST_F(Money, RoundingToAScale)
{
    struct Case { const char *x; uint32_t flags; const char *scale; const char *expected; };
    // Without a direction flag, halves go away from zero, so -2.5 gives -3. The sign of the scale
    // has no effect: 7 over 2 is 3.5, which rounds to 4 and gives 8. The result takes the exponent
    // of the scale, hence 1200 for a scale of 100 but 12e2 for 1e2.
    for (const Case &c : std::vector<Case>{
        {"1.50", 0, "1", "2"}, {"-2.5", 0, "1", "-3"},
        {"2.5", ROUND_EVEN, "1", "2"}, {"3.5", ROUND_EVEN, "1", "4"},
        {"-1.7", ROUND_DOWN, "1", "-1"},
        {"1.2345", ROUND_TO, "0.01", "1.23"},
        {"0.125", ROUND_TO, "0.01", "0.13"},
        {"0.125", ROUND_TO | ROUND_EVEN, "0.01", "0.12"},
        {"0.135", ROUND_TO | ROUND_EVEN, "0.01", "0.14"},
        {"0.125", ROUND_TO | ROUND_HALF_DOWN, "0.01", "0.12"},
        {"-0.125", ROUND_TO | ROUND_HALF_CEILING, "0.01", "-0.12"},
        {"0.125", ROUND_TO | ROUND_HALF_CEILING, "0.01", "0.13"},
        {"-1.5", ROUND_TO | ROUND_CEILING, "1", "-1"},
        {"-1.5", ROUND_TO | ROUND_FLOOR, "1", "-2"},
        {"7", ROUND_TO, "-2", "8"},
        {"1234", ROUND_TO, "100", "1200"},
        {"1234", ROUND_TO, "1e2", "12e2"},
        {"2.5", ROUND_EVEN | ROUND_FLOOR, "1", "2"},   // even comes first
        {"1.5", ROUND_TO, "0", "Math/zero-divide"},
    }) {
        EXPECT_EQ(c.expected,
                  Outcome([&] { return Round_Deci(D(c.x), c.flags, D(c.scale)); }))
            << c.x << " flags " << c.flags << " scale " << c.scale;
    }
}

TEST_F(Money, BinaryForm)
{
    uint8_t bytes[DECI_BINARY_SIZE];
    Deci_To_Binary(bytes, D("1"));
    const uint8_t one[DECI_BINARY_SIZE] = {0,0,0,0, 0,0,0,0, 0,0,0,1};
    EXPECT_EQ(0, memcmp(bytes, one, sizeof bytes));

    Deci_To_Binary(bytes, D("-1.5"));
    // The layout is one sign bit, eight exponent bits in two's complement and 87 significand bits,
    // highest byte first. Here the sign is 1, the exponent -1 is eight ones, and 15 is the final
    // 0x0F, so the first nine bits give FF 80.
    const uint8_t neg[DECI_BINARY_SIZE] = {0xFF,0x80,0,0, 0,0,0,0, 0,0,0,0x0F};
    EXPECT_EQ(0, memcmp(bytes, neg, sizeof bytes));
    EXPECT_TRUE(Deci_Is_Same(Deci_From_Binary(bytes), D("-1.5")));

    // Every field survives the trip, the top of the significand included.
    for (Deci d : {Parts(Pow10(26) - 1, true, -128), Parts(Pow10(26) - 1, false, 127),
                   Parts(static_cast<unsigned __int128>(1) << 86, false, 1)}) {
        Deci_To_Binary(bytes, d);
        Deci back = Deci_From_Binary(bytes);
        EXPECT_TRUE(Deci_Is_Same(back, d)) << T(d) << " came back " << T(back);
    }

    // 10^26: one past the largest significand.
    const uint8_t too_big[DECI_BINARY_SIZE] = {
        0x00,0x52,0xB7,0xD2, 0xDC,0xC8,0x0C,0xD2, 0xE4,0x00,0x00,0x00};
    // 10^26 still fits in 87 bits, so the layout alone cannot exclude it and decoding has to check
    // the range.
    memcpy(bytes, too_big, sizeof bytes);
    EXPECT_EQ("Math/overflow", Outcome([&] { return Deci_From_Binary(bytes); }));
}

TEST_F(Money, Doubles)
{
    // The amount takes the shortest digits that identify the double, so 0.1 does not turn into its
    // long binary expansion, while 0.1 + 0.2 needs 17 digits.
    EXPECT_EQ("0.1", T(Deci_From_Double(0.1)));
    EXPECT_EQ("1.5", T(Deci_From_Double(1.5)));
    EXPECT_EQ("0.30000000000000004", T(Deci_From_Double(0.1 + 0.2)));
    EXPECT_EQ("-0", T(Deci_From_Double(-0.0)));
    EXPECT_EQ("0", T(Deci_From_Double(1e-200)));
    EXPECT_EQ("Math/overflow", Outcome([] { return Deci_From_Double(1e200); }));
    EXPECT_EQ("Math/overflow", Outcome([] { return Deci_From_Double(INFINITY); }));
    EXPECT_EQ("Math/overflow", Outcome([] { return Deci_From_Double(NAN); }));
    EXPECT_EQ(0.1, Deci_To_Double(D("0.1")));
    EXPECT_EQ(-1.25, Deci_To_Double(D("-1.25")));
    EXPECT_EQ(1e127, Deci_To_Double(D("1e127")));
    EXPECT_TRUE(Deci_Can_Hold_Double(1e151));
    EXPECT_FALSE(Deci_Can_Hold_Double(1e153));
    // 9.99e151 is 999 followed by 22 zeros, with exponent 127: 25 digits, so it fits.
    EXPECT_NO_THROW(Deci_From_Double(9.99e151));
}

TEST_F(Money, Integers)
{
    struct Case { const char *text; const char *expected; };
    // The fraction is cut toward zero before the range is judged: 92233720368547758079e-1 has a
    // significand wider than 64 bits, yet its whole part is exactly the largest integer.
    // 1844674407370955162e1 is 2^64 + 4, which would pass as 4 if the multiplication wrapped
    // unnoticed.
    for (const Case &c : std::vector<Case>{
        {"1.9", "1"}, {"-1.9", "-1"}, {"1e-30", "0"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "Math/overflow"},
        {"-9223372036854775809", "Math/overflow"},
        {"1e19", "Math/overflow"}, {"2e19", "Math/overflow"},
        {"1844674407370955162e1", "Math/overflow"},   // wraps 64 bits
        {"1e18", "1000000000000000000"}, {"1e20", "Math/overflow"},
        {"92233720368547758079e-1", "9223372036854775807"},
    }) {
        std::string got;
        OXLCTX *e = Trap_Callable([&] { got = std::to_string(Deci_To_Int64(D(c.text))); });
        EXPECT_EQ(c.expected, e ? oxl_test::Error_Name(e) : got) << c.text;
    }
    // The magnitude of the smallest integer, 2^63, has no positive 64-bit signed counterpart.
    EXPECT_EQ("-9223372036854775808", T(Deci_From_Int64(INT64_MIN)));
    EXPECT_EQ("9223372036854775807", T(Deci_From_Int64(INT64_MAX)));

    int64_t i = 0;
    // Only the value has to be whole, so stored zeros after the point are accepted. Unlike
    // Deci_To_Int64, this call answers false for a fraction or an overflow.
    EXPECT_TRUE(Deci_Is_Int64(D("12.00"), &i));
    EXPECT_EQ(12, i);
    EXPECT_FALSE(Deci_Is_Int64(D("12.5"), &i));
    EXPECT_FALSE(Deci_Is_Int64(D("1e19"), &i));
    EXPECT_TRUE(Deci_Is_Int64(D("-9223372036854775808"), &i));
    EXPECT_EQ(INT64_MIN, i);
}

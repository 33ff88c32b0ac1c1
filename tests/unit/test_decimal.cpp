// DECIMAL! and PERCENT!: arithmetic with its result kinds, the refusal of
// infinities, the tolerance of equality, MAKE and TO.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "number-cases.hpp"

#include "datatypes/sys-decimal.hpp"

namespace {

using Decimals = Number_Cases;

// Steps through adjacent doubles towards positive infinity, so two values can be placed an exact
// number of units apart. From 0.0 each step adds the smallest subnormal, so five steps give 5 ×
// 2^-1074. A count of zero or less returns d unchanged.
double Next_Up(double d, int ulps) {
    for (int i = 0; i < ulps; ++i)
        d = std::nextafter(d, std::numeric_limits<double>::infinity());
    return d;
}

}  // namespace


// A character counts as its codepoint, so 1.5 minus 97 gives -95.5. The remainder keeps the sign
// of the dividend: -7.5 is -3 × 2 with -1.5 left over. Percents are computed as fractions, so 50%
// times 50% is 0.25, shown as 25%.
TEST_F(Decimals, ArithmeticAndResultKinds)
{
    Run_Cases({
        {"add 1.5 2", "3.5"},
        {"subtract 1.5 #\"a\"", "-95.5"},
        {"multiply 1e308 10.0", "Math/overflow"},
        {"subtract -1e308 1e308", "Math/overflow"},
        {"divide 1.0 0.0", "Math/zero-divide"},
        {"divide 1.0 0", "Math/zero-divide"},
        {"remainder 1.0 0.0", "Math/zero-divide"},
        {"remainder 7.5 2", "1.5"},
        {"remainder -7.5 2", "-1.5"},
        {"power 0.0 -1", "Math/zero-divide"},  // zero to a negative power
        {"power 0.0 2", "0.0"},
        {"power 0.0 0", "1.0"},
        {"power 2.0 0.5", "1.4142135623730951"},
        {"power -8.0 0.5", "Math/overflow"},  // NaN is never stored
        {"power 10.0 400", "Math/overflow"},
        // Only two percents make a percent, and never through divide.
        {"add 25% 50%", "75%"},
        {"multiply 50% 50%", "25%"},
        {"divide 50% 50%", "1.0"},
        {"add 1.5 50%", "2.0"},
        {"add 50% 0.5", "1.0"},
        {"add 50% 1", "1.5"},
        {"negate 10%", "-10%"},
        {"negate 0.0", "-0.0"},
        {"absolute -2.5", "2.5"},
        {"copy 2.5", "2.5"},
    });
}

// The kind of the second argument decides who answers. A time takes the decimal as seconds, a pair
// scales both parts, and a tuple adds the truncated 1 to each of its parts.
TEST_F(Decimals, OtherKindsOfSecondArgument)
{
    Run_Cases({
        {"subtract 1.5 1x2", "Script/not-related"},
        {"divide 1.5 1:00", "Script/not-related"},
        {"add 1.5 {a}", "Script/not-related"},
        {"add 1.5 1:00", "1:00:01.5"},    // the time answers
        {"multiply 2.0 3x4", "6.0x8.0"},  // handed to the pair
        {"add 1.5 1.2.3", "2.3.4"},  // handed to the tuple, truncated
        // MONEY! takes over: add through the exchange, subtract with the
        // decimal made money.
        {"add 1.5 $1", "$2.5"},
        {"subtract 1.5 $1", "$0.5"},
        {"power 1.5 $1", "Script/expect-arg"},  // power takes no money
    });
}

// Parity is judged on the number rounded to a whole: 1.4 becomes 1 and 2.6 becomes 3, both odd,
// while 0.4 becomes 0.
TEST_F(Decimals, ParityAndRefusedVerbs)
{
    Run_Cases({
        {"odd? 1.4", "#[true]"},
        {"odd? 2.6", "#[true]"},
        {"odd? -1.0", "#[true]"},
        {"odd? 0.4", "#[false]"},
        {"even? 2.4", "#[true]"},
        {"even? -2.0", "#[true]"},
        {"even? 1.5", "#[true]"},   // rounds away from zero to 2
        {"random/only 1.0", "Script/bad-refines"},
        {"skip 1.5 1", "Script/expect-arg"},
    });
}

// A block is a number and a power of ten, so [15 -1] is 15 × 10^-1, and an exponent of 2.5 counts
// as 2. Extreme exponents must still settle: zero stays zero, and a hugely negative one underflows
// to 0.0. A binary needs eight bytes and ignores what follows them. A time gives its seconds, 90 ×
// 60 for 1:30.
TEST_F(Decimals, Make)
{
    Run_Cases({
        {"make decimal! true", "1.0"},
        {"make decimal! false", "0.0"},
        {"make decimal! 3", "3.0"},
        {"make decimal! 1.5", "1.5"},
        {"make 1.5 2", "Script/bad-make-parent"},
        {"make decimal! [1 2]", "100.0"},
        {"make decimal! [15 -1]", "1.5"},
        {"make decimal! [1 2.5]", "100.0"},   // whole steps only
        {"make decimal! [1 400]", "Math/overflow"},
        {"make decimal! [0 9223372036854775807]", "0.0"},
        {"make decimal! [1 -9223372036854775807]", "0.0"},
        {"make decimal! [1 {2}]", "Script/bad-value"},
        {"make decimal! [1 2 3]", "Script/bad-make-arg"},
        {"make decimal! #{3FF0000000000000}", "1.0"},
        {"make decimal! #{BFF8000000000000FF}", "-1.5"},
        {"make decimal! #{3FF0}", "Script/bad-value"},
        {"make decimal! #{7FF0000000000000}", "Math/overflow"},  // infinity
        {"make decimal! #{7FF8000000000000}", "Math/overflow"},  // NaN
        {"make decimal! #\"A\"", "65.0"},
        {"make decimal! 1:30", "5400.0"},
        {"make decimal! 1-Jan-2000", "Script/bad-make-arg"},
        {"make decimal! 'a", "Script/bad-make-arg"},
    });
}

// Spaces around the number are accepted but one inside it is an error, and a comma can stand for
// the decimal point.
TEST_F(Decimals, MakeFromText)
{
    Run_Cases({
        {"make decimal! { 1.5 }", "1.5"},
        {"make decimal! {1,5}", "1.5"},
        {"make decimal! {1e3}", "1000.0"},
        {"make decimal! {-.5}", "-0.5"},
        {"make decimal! {1e400}", "Math/overflow"},
        {"make decimal! {abc}", "Script/bad-make-arg"},
        {"make decimal! {50%}", "Script/bad-make-arg"},
        {"make decimal! {1 2}", "Script/invalid-chars"},
        {"make decimal! {1234567890123456789012345}", "Script/too-long"},
        {"make decimal! %1.5", "Script/bad-make-arg"},
    });
}

// The source's kind decides the scale. Integers, decimals and logic values are taken as the
// fraction itself, while text, times, blocks and binaries are divided by 100: [5 1] is 50, hence
// 50%, and the binary for 1.0 gives 1%.
TEST_F(Decimals, PercentsHoldTheFraction)
{
    Run_Cases({
        {"make percent! {50}", "50%"},
        {"make percent! {50%}", "50%"},
        {"make percent! 50", "5000%"},        // the number is the fraction
        {"make percent! 0.5", "50%"},
        {"make percent! 0:00:50", "50%"},
        {"make percent! [5 1]", "50%"},
        {"make percent! #{3FF0000000000000}", "1%"},
        {"make percent! true", "100%"},
        {"to decimal! 50%", "0.5"},
        {"to percent! 0.25", "25%"},
    });
}

TEST_F(Decimals, To)
{
    Run_Cases({
        {"to decimal! #\"A\"", "65.0"},
        {"to decimal! 1:30", "5400.0"},
        {"to decimal! 7", "7.0"},
        {"to decimal! true", "1.0"},
        {"to decimal! {2.5}", "2.5"},
    });
}

// The flag changes only the separator; the percent sign stays in place.
TEST_F(Decimals, MoldWithADecimalComma)
{
    OXLVAL *v = Value("1.5");
    ASSERT_TRUE(v != nullptr);
    EXPECT_EQ(Mold(v, MOLD_FLAG_DECIMAL_COMMA), "1,5");
    OXLVAL *p = Value("12.5%");
    ASSERT_TRUE(p != nullptr);
    EXPECT_EQ(Mold(p, MOLD_FLAG_DECIMAL_COMMA), "12,5%");
}

TEST(DecimalEquality, TenUnitsInTheLastPlace)
{
    // In binary64 the sum is 0.30000000000000004, one unit above 0.3, so only the tolerant
    // comparison accepts it.
    EXPECT_TRUE(Eq_Decimal(0.1 + 0.2, 0.3));
    EXPECT_FALSE(Eq_Decimal2(0.1 + 0.2, 0.3));
    EXPECT_TRUE(Eq_Decimal(1.0, Next_Up(1.0, 10)));
    EXPECT_FALSE(Eq_Decimal(1.0, Next_Up(1.0, 11)));
    // The tolerance must not depend on the order of the arguments.
    EXPECT_TRUE(Eq_Decimal(Next_Up(1.0, 10), 1.0));

    // Across zero the units are counted through both signs.
    double tiny = Next_Up(0.0, 5);
    // Five units above zero and five below make ten, still within the tolerance; the next case has
    // 6 + 5 = 11.
    EXPECT_TRUE(Eq_Decimal(tiny, -tiny));
    EXPECT_FALSE(Eq_Decimal(Next_Up(0.0, 6), -Next_Up(0.0, 5)));
    // The two zeros differ in their sign bit, so comparing raw bits would tell them apart.
    EXPECT_TRUE(Eq_Decimal2(0.0, -0.0));
    EXPECT_FALSE(Eq_Decimal(1.0, -1.0));
    // The distance in units here is too large for a signed 64-bit integer. A wrapped difference
    // would come out negative and could pass for a small one.
    EXPECT_FALSE(Eq_Decimal(std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max()));
}

TEST(DecimalCompare, ModesOfEqualityAndOrder)
{
    OXLVAL a_cell, b_cell;
    RELVAL *a = Prepare_Stack_Cell(&a_cell);
    RELVAL *b = Prepare_Stack_Cell(&b_cell);
    struct Cmp { double x, y; int mode; int expected; };
    // Mode 0 is tolerant equality and 1 is strict; -1 asks for greater or equal and -2 for
    // greater. The row with -7 expects the same answer as -2.
    for (const Cmp &c : std::vector<Cmp>{
        {0.1 + 0.2, 0.3, 0, 1}, {0.1 + 0.2, 0.3, 1, 0},
        {0.0, -0.0, 1, 1}, {1.0, 2.0, 0, 0},
        {2.0, 1.0, -1, 1}, {1.0, 1.0, -1, 1}, {1.0, 2.0, -1, 0},
        {2.0, 1.0, -2, 1}, {1.0, 1.0, -2, 0}, {2.0, 1.0, -7, 1},
    }) {
        Init_Decimal_Cell(a, c.x);
        // One side is a percent throughout, so even strict equality must depend on the numbers and
        // not on the kinds.
        Init_Decimal_Kind_Cell(b, OXL_PERCENT, c.y);
        EXPECT_EQ(CT_Decimal(a, b, c.mode), c.expected)
            << c.x << " " << c.y << " mode " << c.mode;
    }
}

TEST(DecimalBits, BigEndianBinary64)
{
    OXLVAL cell;
    RELVAL *v = Prepare_Stack_Cell(&cell);
    // The most significant byte comes first: 0xC0 holds the sign and the top exponent bits of
    // -2.0. Read in the opposite order, these bytes would give a tiny subnormal instead.
    const uint8_t minus_two[8] = {0xC0, 0, 0, 0, 0, 0, 0, 0};
    Init_Decimal_Bits(v, minus_two);
    EXPECT_EQ(KIND_BYTE(v), OXL_DECIMAL);
    EXPECT_EQ(Cell_Decimal(v), -2.0);
    // Only the lowest bit is set, which is 2^-1074; the value must survive without being flushed
    // to zero.
    const uint8_t smallest[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    Init_Decimal_Bits(v, smallest);
    EXPECT_EQ(Cell_Decimal(v), std::numeric_limits<double>::denorm_min());
}

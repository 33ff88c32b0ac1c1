// INTEGER!: arithmetic that never wraps, its hand-overs to other kinds,
// comparison, MAKE and TO, and the overflow-tested primitives.

#include <cstdint>
#include <vector>

#include "number-cases.hpp"

#include "datatypes/sys-integer.hpp"

namespace {

using Integers = Number_Cases;

}  // namespace


// Signed 64-bit integers are checked by two routes. The Integers tests hand tables of source text
// and expected outcome to Run_Cases, where an outcome is a molded result or an error written as
// Category/id. The two plain tests at the end skip the evaluator and call CT_Integer and the
// overflow helpers directly on C++ values. Many rows sit at the limits of the range, because the
// negative side reaches one further than the positive, so negating the lowest value cannot
// succeed.
TEST_F(Integers, ArithmeticFailsRatherThanWraps)
{
    // The two squares bracket the root of the limit: 3037000499 squared is 9223372030926249001 and
    // fits, while 3037000500 squared is 9223372037000250000, past 9223372036854775807. The lowest
    // value times 1 or 0 must still pass, so an overflow test cannot simply refuse that operand.
    Run_Cases({
        {"add 9223372036854775806 1", "9223372036854775807"},
        {"add 9223372036854775807 1", "Math/overflow"},
        {"add -9223372036854775808 -1", "Math/overflow"},
        {"subtract -9223372036854775807 1", "-9223372036854775808"},
        {"subtract -9223372036854775808 1", "Math/overflow"},
        {"subtract 0 -9223372036854775808", "Math/overflow"},
        {"multiply 4611686018427387904 2", "Math/overflow"},
        {"multiply -4611686018427387904 2", "-9223372036854775808"},
        {"multiply -9223372036854775808 1", "-9223372036854775808"},
        {"multiply -1 -9223372036854775808", "Math/overflow"},
        {"multiply 3037000500 3037000500", "Math/overflow"},
        {"multiply 3037000499 3037000499", "9223372030926249001"},
        {"multiply 0 -9223372036854775808", "0"},
        {"negate -9223372036854775808", "Math/overflow"},
        {"absolute -9223372036854775808", "Math/overflow"},
        {"absolute -5", "5"},
        {"negate 5", "-5"},
    });
}

TEST_F(Integers, DivisionAndRemainder)
{
    // The lowest value divided by -1 would be 2^63, which does not fit, yet its remainder is 0. In
    // C++ both / and % are undefined for that pair, so it needs handling before either operator is
    // applied.
    Run_Cases({
        {"divide 6 3", "2"},            // exact: stays an integer
        {"divide -6 3", "-2"},
        {"divide 7 2", "3.5"},          // inexact: a decimal
        {"divide 7 0", "Math/zero-divide"},
        {"divide -9223372036854775808 -1", "Math/overflow"},
        {"remainder -7 2", "-1"},       // the sign of the dividend
        {"remainder 7 -2", "1"},
        {"remainder 7 0", "Math/zero-divide"},
        {"remainder -9223372036854775808 -1", "0"},
        {"power 2 3", "8.0"},           // always a decimal
        {"power 2 -1", "0.5"},
    });
}

TEST_F(Integers, BitwiseParityAndCopy)
{
    // In bits 12 is 1100 and 10 is 1010, so the shared bits give 8, the combined bits 14 and the
    // differing bits 6. The complement of n is -n - 1, which maps the lowest value to the highest
    // without overflow. In C++ -3 % 2 is -1, so a parity test that compares with 1 would miss
    // negative odd numbers.
    Run_Cases({
        {"intersect 12 10", "8"},
        {"union 12 10", "14"},
        {"difference 12 10", "6"},
        {"complement 0", "-1"},
        {"complement -9223372036854775808", "9223372036854775807"},
        {"odd? -3", "#[true]"},
        {"even? -3", "#[false]"},
        {"even? 0", "#[true]"},
        {"odd? 9223372036854775807", "#[true]"},
        {"copy 42", "42"},
    });
}

TEST_F(Integers, SecondArgumentsOfOtherKinds)
{
    // The codepoint of "a" is 97, hence 1 + 97 = 98 and 100 - 97 = 3. A percent takes part as its
    // fraction, so 50% adds 0.5.
    Run_Cases({
        // A character counts by its codepoint.
        {"add 1 #\"a\"", "98"},
        {"subtract 100 #\"a\"", "3"},
        {"intersect 255 #\"a\"", "97"},
        // Add and multiply hand the call to the other operand's kind.
        {"add 1 1.5", "2.5"},
        {"add 1 50%", "1.5"},
        {"multiply 3 0.5", "1.5"},
        // The others promote the integer to a decimal.
        {"subtract 5 1.5", "3.5"},
        {"divide 1 4.0", "0.25"},
        {"remainder 7 2.5", "2.0"},
        {"power 4 0.5", "2.0"},
        // Kinds that do not mix with integers here.
        {"intersect 1 {a}", "Script/not-related"},
        {"union 1 [a]", "Script/not-related"},
        {"subtract 5 1.2.3", "Script/not-related"},
        {"subtract 5 1-Jan-2000", "Script/not-related"},
        {"add 1 integer!", "Script/cannot-use"},
        {"add 1 make map! []", "Script/cannot-use"},
    });
}

TEST_F(Integers, VerbsWithoutMeaningAreRefused)
{
    Run_Cases({
        {"random 0", "Script/cannot-use"},
        {"random/only 5", "Script/bad-refines"},
        {"skip 5 1", "Script/expect-arg"},  // refused by the parameter
        {"find 5 1", "Script/expect-arg"},
    });
}

TEST_F(Integers, MakeAndTo)
{
    // Decimals are cut toward zero, so -2.5 gives -2. A double cannot hold 9223372036854775807 and
    // rounds it up to 2^63, one past the limit, whereas -2^63 is exact and converts. Times become
    // seconds: 1:30 is 90 minutes, or 5400. MAKE accepts a logic value where TO refuses it.
    Run_Cases({
        {"subtract 5 0:00:01", "0:00:04"},  // seconds, as a time
        {"make integer! true", "1"},
        {"make integer! false", "0"},
        {"to integer! true", "Script/bad-make-arg"},
        {"make integer! 5", "5"},
        {"make 5 6", "Script/bad-make-parent"},
        {"to integer! 1.9", "1"},
        {"to integer! -2.5", "-2"},
        {"to integer! 50%", "0"},
        {"to integer! 9223372036854775807.0", "Math/overflow"},  // is 2^63
        {"to integer! -9223372036854775808.0", "-9223372036854775808"},
        {"to integer! #\"A\"", "65"},
        {"to integer! 1:30", "5400"},
        {"to integer! -1:30", "-5400"},
        {"to integer! 1-Jan-2000", "Script/bad-make-arg"},
        {"to integer! [1]", "Script/bad-make-arg"},
    });
}

TEST_F(Integers, FromText)
{
    // Spaces around the number are ignored, but a space inside it is an error. One past the limit
    // gives a different error by its spelling: plain digits are a bad argument, while the form
    // with a decimal point reports overflow as a decimal does.
    Run_Cases({
        {"to integer! { 12 }", "12"},
        {"to integer! {-12}", "-12"},
        {"to integer! {1'000}", "1000"},
        {"to integer! {1.9}", "1"},
        {"to integer! {-1.9}", "-1"},
        {"to integer! {1e3}", "1000"},
        {"to integer! {9223372036854775807}", "9223372036854775807"},
        {"to integer! {9223372036854775808}", "Script/bad-make-arg"},
        {"to integer! {9223372036854775808.0}", "Math/overflow"},
        {"to integer! {1 2}", "Script/invalid-chars"},
        {"to integer! {}", "Script/past-end"},
        {"to integer! {abc}", "Script/bad-make-arg"},
        {"to integer! {1.5%}", "Script/bad-make-arg"},
        {"to integer! %42", "42"},
        {"to integer! <7>", "7"},
    });
}

TEST_F(Integers, FromIssuesAndBinaries)
{
    // Issues are read as unsigned hex digits, so #FF is 255 and #8000000000000000 is 2^63, which
    // is too large. Binaries are big-endian two's complement, so FF alone is -1 and a leading 00
    // byte makes it 255. The nine-byte row is positive 2^63 for the same reason.
    Run_Cases({
        {"to integer! #FF", "255"},
        {"to integer! #ff", "255"},
        {"to integer! #7FFFFFFFFFFFFFFF", "9223372036854775807"},
        {"to integer! #8000000000000000", "Math/out-of-range"},
        {"to integer! #10000000000000000", "Math/out-of-range"},
        {"to integer! #G1", "Script/bad-make-arg"},
        {"to integer! #{}", "0"},
        {"to integer! #{FF}", "-1"},
        {"to integer! #{00FF}", "255"},
        {"to integer! #{7FFFFFFFFFFFFFFF}", "9223372036854775807"},
        {"to integer! #{008000000000000000}", "Math/out-of-range"},
    });
}

TEST(IntegerCompare, ModesOfEqualityAndOrder)
{
    OXLVAL a_cell, b_cell;
    RELVAL *a = Prepare_Stack_Cell(&a_cell);
    RELVAL *b = Prepare_Stack_Cell(&b_cell);
    // As the rows show, modes 1 and 0 test equality, -1 tests greater or equal and -2 strictly
    // greater; -5 answers 0 even for equal values. The rows with both limits fail if order is
    // taken from a subtraction, since INT64_MIN - INT64_MAX wraps to 1.
    struct Cmp { int64_t x, y; int mode; int expected; };
    for (const Cmp &c : std::vector<Cmp>{
        {1, 1, 1, 1}, {1, 2, 1, 0}, {1, 1, 0, 1}, {-1, 1, 0, 0},
        {2, 1, -1, 1}, {1, 1, -1, 1}, {1, 2, -1, 0},
        {2, 1, -2, 1}, {1, 1, -2, 0}, {1, 1, -5, 0},
        {INT64_MIN, INT64_MAX, -1, 0}, {INT64_MAX, INT64_MIN, -2, 1},
    }) {
        Init_Integer_Cell(a, c.x);
        Init_Integer_Cell(b, c.y);
        EXPECT_EQ(CT_Integer(a, b, c.mode), c.expected)
            << c.x << " " << c.y << " mode " << c.mode;
    }
}

TEST(OverflowPrimitives, ReportExactlyWhenTheResultLeavesItsRange)
{
    // The starting 7 is not a result of any case below, so finding it again proves that nothing
    // was stored.
    int64_t r64 = 7;
    EXPECT_TRUE(Add_I64_Overflows(&r64, INT64_MAX, 1));
    EXPECT_EQ(r64, INT64_MIN);  // the wrapped sum is stored anyway
    EXPECT_FALSE(Add_I64_Overflows(&r64, INT64_MAX, INT64_MIN));
    EXPECT_EQ(r64, -1);
    EXPECT_TRUE(Subtract_I64_Overflows(&r64, INT64_MIN, 1));
    EXPECT_EQ(r64, INT64_MAX);
    // -1 - INT64_MAX is exactly INT64_MIN, the last result that still fits.
    EXPECT_FALSE(Subtract_I64_Overflows(&r64, -1, INT64_MAX));
    EXPECT_EQ(r64, INT64_MIN);

    r64 = 7;
    EXPECT_TRUE(Multiply_I64_Overflows(&r64, INT64_MIN, -1));
    EXPECT_EQ(r64, 7);  // nothing stored on overflow
    EXPECT_FALSE(Multiply_I64_Overflows(&r64, INT64_MIN, 1));
    EXPECT_EQ(r64, INT64_MIN);
    EXPECT_FALSE(Multiply_I64_Overflows(&r64, 0, INT64_MIN));
    EXPECT_EQ(r64, 0);

    // The 32-bit addition leaves its target alone on overflow, as the multiplication does and the
    // 64-bit addition does not.
    int32_t r32 = 7;
    EXPECT_TRUE(Add_I32_Overflows(&r32, INT32_MAX, 1));
    EXPECT_EQ(r32, 7);
    EXPECT_FALSE(Add_I32_Overflows(&r32, INT32_MIN, INT32_MAX));
    EXPECT_EQ(r32, -1);

    // The unsigned sum must stay a usable non-negative signed count.
    uint32_t u32 = 7;
    // 0x7FFFFFFF + 1 would fit in 32 unsigned bits but is still reported, because the limit is
    // INT32_MAX. The sum 0x7FFFFFFF below is the largest one accepted.
    EXPECT_TRUE(Add_U32_Overflows(&u32, 0x7FFFFFFF, 1));
    EXPECT_EQ(u32, 7u);
    EXPECT_FALSE(Add_U32_Overflows(&u32, 0x7FFFFFFE, 1));
    EXPECT_EQ(u32, 0x7FFFFFFFu);
}

// The random generator: the sequence of a seed, start-up seeding with 0,
// the refill after 100 numbers, unbiased ranges, the refused secure source,
// and RANDOM of the number kinds.

#include <cstdint>
#include <string>
#include <vector>

#include "booted-fixture.hpp"

#include "sys-random.hpp"

namespace {

using Randoms = Booted;

std::vector<int64_t> Draws(int count)
{
    std::vector<int64_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(Random_Int(false));
    return out;
}

}  // namespace

// Start-up seeds with 0: a run that never seeds draws seed 0's sequence.
TEST_F(Randoms, StartUpSeedsWithZero)
{
    std::vector<int64_t> fresh = Draws(250);
    Set_Random(0);
    EXPECT_EQ(fresh, Draws(250));
    Set_Random(314159);  // the seed of a draw made before any seeding
    EXPECT_NE(fresh, Draws(250));

    // Seed 0's state is computed when the program is built; 2^62 is the same
    // seed (only the low 62 bits count), seeded as the program runs.
    Set_Random(int64_t{1} << 62);
    EXPECT_EQ(fresh, Draws(250));
}

TEST_F(Randoms, EachSeedHasItsSequence)
{
    Set_Random(42);
    std::vector<int64_t> a = Draws(300);  // three refills
    Set_Random(42);
    EXPECT_EQ(a, Draws(300));
    Set_Random(43);
    EXPECT_NE(a, Draws(300));

    // Only the low 62 bits of a seed count.
    Set_Random(42 + (int64_t{1} << 62));
    EXPECT_EQ(a, Draws(300));

    for (int64_t d : a) {
        EXPECT_GE(d, 0);
        EXPECT_LT(d, int64_t{1} << 62);
    }
    // Consecutive refills do not repeat each other.
    EXPECT_NE(std::vector<int64_t>(a.begin(), a.begin() + 100),
              std::vector<int64_t>(a.begin() + 100, a.begin() + 200));
}

TEST_F(Randoms, RangesAndFractions)
{
    Set_Random(7);
    EXPECT_EQ(0, Random_Range(0, false));
    EXPECT_EQ(1, Random_Range(1, false));
    EXPECT_EQ(-1, Random_Range(-1, false));
    bool seen[7] = {};
    for (int i = 0; i < 500; ++i) {
        int64_t r = Random_Range(6, false);
        ASSERT_GE(r, 1);
        ASSERT_LE(r, 6);
        seen[r] = true;
        int64_t n = Random_Range(-3, false);
        ASSERT_GE(n, -3);
        ASSERT_LE(n, -1);
        double d = Random_Dec(2.5, false);
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 2.5);
    }
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(seen[i]) << i;
    int64_t widest = Random_Range(INT64_C(4611686018427387904), false);
    EXPECT_GE(widest, 1);  // 2^62 is still a range
    EXPECT_LE(widest, INT64_C(4611686018427387904));
}

TEST_F(Randoms, ScriptsDrawFromTheGenerator)
{
    // The same seed gives the same results through RANDOM of every kind.
    std::string text =
        "random/seed 99 reduce [random 1000 random 1.0 random #\"z\""
        " random 200.100.0 random 10x20 random [a b c d e]]";
    std::string first = Run(text);
    EXPECT_EQ(first, Run(text));
    EXPECT_NE(first, Run("random/seed 100 " + text.substr(15)));

    Run_Cases({
        {"random 1", "1"},
        {"random -1", "-1"},
        {"random/seed 5", "null"},
        {"random/seed 1.5", "null"},
        {"random/seed #\"a\"", "null"},
        {"random 9223372036854775807", "Math/overflow"},
        {"random 4611686018427387905", "Math/overflow"},
        {"random -9223372036854775808", "Math/overflow"},
        {"random/secure 10",
         "_/_ /SECURE relied on SHA1, which is now in the Crypt extension and"
         " not the core build.  Speak up if you need a workaround."},
    });
}

// A secure draw fails after drawing: the generator has moved on by one.
TEST_F(Randoms, SecureFailsAfterOneDraw)
{
    Set_Random(11);
    std::vector<int64_t> a = Draws(3);
    Set_Random(11);
    EXPECT_EQ("_/_ /SECURE relied on SHA1, which is now in the Crypt extension"
              " and not the core build.  Speak up if you need a workaround.",
              Run("random/secure 10"));
    EXPECT_EQ(a[1], Random_Int(false));
}

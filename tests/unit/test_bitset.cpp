// The bit primitives of bitsets that string search and PARSE rely on: the
// bit test with and without case, under negation, past the series' end;
// setting and clearing bits with the series' growth; trimming zero tails.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "sys-node.hpp"
#include "datatypes/sys-bitset.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "core-fixture.hpp"

namespace {

class Bitset_Bits : public oxl_test::Case_Core {
  protected:
    std::vector<OXLSER *> made;

    void TearDown() override {
        for (OXLSER *s : made)
            Free_Unmanaged_Series(s);
        Case_Core::TearDown();
    }

    OXLSER *Bits(std::initializer_list<uint32_t> members, bool negated = false) {
        OXLSER *bits = Make_Bitset(0);
        made.push_back(bits);
        for (uint32_t n : members)
            Set_Bit(bits, n, true);
        Set_Bits_Not(bits, negated);
        return bits;
    }
};

TEST_F(Bitset_Bits, CaselessTestFindsEveryCaseForm)
{
    // Lower case, upper case, and a title-case letter (U+01C5, whose lower
    // and upper forms are other letters) found as itself too.
    OXLSER *lower = Bits({'a'});
    OXLSER *upper = Bits({'B'});
    OXLSER *title = Bits({0x1C5});
    struct { OXLSER *bits; uint32_t n; bool cased; bool uncased; } cases[] = {
        {lower, 'a', true, true},
        {lower, 'A', false, true},
        {upper, 'b', false, true},
        {upper, 'B', true, true},
        {title, 0x1C5, true, true},
        {Bits({0x1C4}), 0x1C5, false, true},  // by the bit of its upper form
        {lower, 'c', false, false},
        {lower, 100000, false, false}, // far past the series: clear
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(c.cased, Check_Bit(c.bits, c.n, false));
        EXPECT_EQ(c.uncased, Check_Bit(c.bits, c.n, true));
    }
}

TEST_F(Bitset_Bits, NegationInvertsTheWholeCaselessTest)
{
    OXLSER *not_a = Bits({'a'}, true);
    EXPECT_FALSE(Check_Bit(not_a, 'a', false));
    EXPECT_TRUE(Check_Bit(not_a, 'A', false));
    EXPECT_FALSE(Check_Bit(not_a, 'A', true));   // A matches a caselessly
    EXPECT_TRUE(Check_Bit(not_a, 100000, true)); // every clear bit is held
}

TEST_F(Bitset_Bits, SettingGrowsClearingDoesNot)
{
    OXLSER *bits = Bits({});
    EXPECT_EQ(0u, BIN_LEN(bits));
    Set_Bit(bits, 70000, false);
    EXPECT_EQ(0u, BIN_LEN(bits));
    Set_Bit(bits, 70000, true);
    EXPECT_EQ(8751u, BIN_LEN(bits));
    EXPECT_EQ(0x80, Series_Data_Raw(bits)[8750]);
    for (uint32_t i = 0; i < 8750; ++i)
        ASSERT_EQ(0, Series_Data_Raw(bits)[i]) << i;
    EXPECT_EQ(0, Series_Data_Raw(bits)[8751]);  // terminated

    Set_Bit(bits, 70000, false);
    EXPECT_FALSE(Check_Bit(bits, 70000, false));
    Trim_Tail_Zeros(bits);
    EXPECT_EQ(0u, BIN_LEN(bits));
}

TEST_F(Bitset_Bits, TrimKeepsTheLastNonZeroByte)
{
    OXLSER *bits = Bits({3, 20});
    Set_Bit(bits, 40, true);
    Set_Bit(bits, 40, false);
    EXPECT_EQ(6u, BIN_LEN(bits));
    Trim_Tail_Zeros(bits);
    EXPECT_EQ(3u, BIN_LEN(bits));
    EXPECT_TRUE(Check_Bit(bits, 20, false));
}

}  // namespace

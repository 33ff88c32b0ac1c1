// The data stack: its prepared cells, growth by pushes, the limit on cells
// in use, popping into new arrays and into existing ones.

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

#include "sys-node.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-integer.hpp"
#include "error-setup.hpp"
#include "core-fixture.hpp"

namespace {

constexpr uintptr_t STACK_CELL_BITS = NODE_FLAG_TRANSIENT | CELL_FLAG_STACK_LIFETIME;

// The series in `managed` are killed by hand: there is no collector yet.
class DataStack : public oxl_test::Pool_Core {
  protected:
    void SetUp() override {
        Pool_Core::SetUp();
        Startup_Data_Stack(DS_START_CELLS);
    }

    void TearDown() override {
        Trim_Data_Stack_To(0);
        Shutdown_Data_Stack();
        Pool_Core::TearDown();
    }

    static void Push_Int(int64_t i) {
        Init_Integer_Cell(DS_PUSH(), i);
    }

    // A manual array holding the integers.
    static OXLARR *Make_Int_Array(std::initializer_list<int64_t> ints) {
        OXLARR *a = New_Array_Core(static_cast<uint32_t>(ints.size()), 0);
        uint32_t n = 0;
        for (int64_t i : ints)
            Init_Integer_Cell(ARR_AT(a, n++), i);
        Set_Array_Len_And_Terminate(a, n);
        return a;
    }

    // A BLOCK! value at the index over a new (managed) array.
    OXLARR *Make_Block(RELVAL *out, std::initializer_list<int64_t> ints, uint32_t index) {
        OXLARR *a = Make_Int_Array(ints);
        Init_Any_Series_At_Core(out, OXL_BLOCK, a, index, nullptr);
        managed.push_back(a);
        return a;
    }

    static std::vector<int64_t> Ints_Of(const OXLARR *a) {
        std::vector<int64_t> out;
        for (uint32_t n = 0; n < ARR_LEN(a); ++n)
            out.push_back(Cell_Int64(ARR_AT(a, n)));
        return out;
    }
};


TEST_F(DataStack, StartsWithPreparedCellsAndGrowsAtTheEnd)
{
    EXPECT_EQ(DSP, 0u);
    EXPECT_EQ(DS_TOP, DS_AT(0));
    EXPECT_EQ(ARR_LEN(DS_Array), DS_START_CELLS + 1);
    EXPECT_TRUE(IS_END(DS_AT(DS_START_CELLS + 1)));

    // Manual for the interpreter's life, but not on the list a trap frees.
    EXPECT_FALSE(IS_SER_MANAGED(DS_Array));
    for (uint32_t n = 0; n < SER_USED(GC_Manuals); ++n)
        EXPECT_NE(reinterpret_cast<OXLSER **>(Series_Data_Raw(GC_Manuals))[n], DS_Array);

    const RELVAL *cell0 = DS_AT(0);
    EXPECT_TRUE(IS_UNREADABLE_DEBUG(cell0));
    EXPECT_TRUE(Get_Cell_Flag(cell0, CELL_FLAG_PROTECTED));
    for (uint32_t n = 1; n <= DS_START_CELLS; ++n) {
        const RELVAL *cell = DS_AT(n);
        ASSERT_TRUE(IS_UNREADABLE_DEBUG(cell)) << n;
        ASSERT_EQ(cell->header.bits & STACK_CELL_BITS, STACK_CELL_BITS) << n;
    }

    for (uint32_t n = 1; n <= DS_START_CELLS; ++n)
        Push_Int(n);
    EXPECT_EQ(ARR_LEN(DS_Array), DS_START_CELLS + 1);  // no growth yet

    Push_Int(1001);  // meets the END: 128 more cells
    EXPECT_EQ(DSP, 1001u);
    EXPECT_EQ(DS_TOP, DS_AT(1001));
    EXPECT_EQ(ARR_LEN(DS_Array), DS_START_CELLS + 1 + DS_PUSH_GROWTH);
    EXPECT_TRUE(IS_END(ARR_TAIL(DS_Array)));
    for (uint32_t n = 1; n <= 1001; ++n)  // growth kept what was pushed
        ASSERT_EQ(Cell_Int64(DS_AT(n)), int64_t{n});
    for (uint32_t n = 1002; n < ARR_LEN(DS_Array); ++n)
        ASSERT_EQ(DS_AT(n)->header.bits & STACK_CELL_BITS, STACK_CELL_BITS) << n;

    Trim_Data_Stack_To(1000);
    EXPECT_EQ(DSP, 1000u);
    EXPECT_TRUE(IS_UNREADABLE_DEBUG(DS_AT(1001)));
    Trim_Data_Stack_To(DSP);  // nothing to drop
    EXPECT_EQ(DSP, 1000u);
}

// The stack's length starts at 1,001 and grows 128 at a time; the growth
// that would bring cells in use plus 128 to 400,000 fails.  That is the
// push that finds the END at 399,977, whatever the capacity (which runs
// ahead of the length as the series doubles) happens to be.
constexpr uint32_t LAST_GOOD_PUSH = 399976;

TEST_F(DataStack, LimitCountsCellsInUseNotCapacity)
{
    for (uint32_t n = 1; n <= LAST_GOOD_PUSH; ++n)
        Push_Int(n);
    EXPECT_EQ(DSP, LAST_GOOD_PUSH);
    EXPECT_EQ(Cell_Int64(DS_TOP), int64_t{LAST_GOOD_PUSH});
    EXPECT_EQ(ARR_LEN(DS_Array), LAST_GOOD_PUSH + 1);
    // A limit tested on capacity would have refused long before.
    EXPECT_GE(uint64_t{SER_REST(DS_Array)} + DS_PUSH_GROWTH, uint64_t{DS_MAX_CELLS});
}

TEST_F(DataStack, OverflowFailsWithStackOverflow)
{
    OXL_EXPECT_ERROR({
        for (uint32_t n = 1; n <= LAST_GOOD_PUSH; ++n)
            Push_Int(n);
        if (DSP != LAST_GOOD_PUSH)
            _exit(3);
        Push_Int(0);
    }, "Internal", "stack-overflow");
}

TEST_F(DataStack, PopIntoNewArrayCopiesAsValues)
{
    uint32_t dsp = DSP;
    OXLARR *empty = Pop_Stack_Values(dsp);
    EXPECT_EQ(ARR_LEN(empty), 0u);
    EXPECT_TRUE(IS_END(ARR_HEAD(empty)));
    Free_Unmanaged_Series(empty);

    for (int64_t i : {7, 8, 9})
        Push_Int(i);
    SET_CELL_FLAG(DS_TOP, NEWLINE_BEFORE);

    OXLARR *a = Pop_Stack_Values(dsp);
    EXPECT_EQ(DSP, dsp);
    EXPECT_EQ(Ints_Of(a), (std::vector<int64_t>{7, 8, 9}));
    EXPECT_TRUE(IS_END(ARR_TAIL(a)));
    for (uint32_t n = 0; n < 3; ++n)  // array cells, not stack cells
        EXPECT_EQ(ARR_AT(a, n)->header.bits & CELL_MASK_PERSIST, NODE_FLAG_NODE | NODE_FLAG_CELL);
    EXPECT_TRUE(Get_Cell_Flag(ARR_AT(a, 2), CELL_FLAG_NEWLINE_BEFORE));
    for (uint32_t n = 1; n <= 3; ++n)  // dropped cells are unreadable again
        EXPECT_TRUE(IS_UNREADABLE_DEBUG(DS_AT(n)));
    Free_Unmanaged_Series(a);

    // Null cells only go into arrays that allow them.
    Reset_Cell_Header(DS_PUSH(), OXL_NULLED, 0);
    OXLARR *nulls = Pop_Stack_Values_Core(dsp, ARRAY_FLAG_NULLEDS_LEGAL);
    EXPECT_EQ(KIND_BYTE(ARR_HEAD(nulls)), OXL_NULLED);
    Free_Unmanaged_Series(nulls);

    if (OXL_CHECKED) {  // an assertion: compiled only in checked builds
        Reset_Cell_Header(DS_PUSH(), OXL_NULLED, 0);
        OXL_EXPECT_PANIC(Pop_Stack_Values_Core(dsp, 0), "ARRAY_FLAG_NULLEDS_LEGAL");
    }
}

TEST_F(DataStack, PopIntoArrayInsertsAtIndexKeepingDestinationBits)
{
    struct Case {
        uint32_t index;                      // of the block value
        std::vector<int64_t> expect;
        uint32_t index_after;
    };
    const Case cases[] = {
        {2, {10, 20, 1, 2, 30}, 4},          // into the middle
        {0, {1, 2, 10, 20, 30}, 2},          // at the head
        {3, {10, 20, 30, 1, 2}, 5},          // at the tail
        {7, {10, 20, 30, 1, 2}, 5},          // past the tail: appended
    };
    for (const Case &c : cases) {
        OXLVAL cells[2];
        RELVAL *block = Prepare_Stack_Cell(&cells[1]);
        Prepare_Stack_Cell(&cells[0]);
        OXLARR *a = Make_Block(block, {10, 20, 30}, c.index);

        uint32_t dsp = DSP;
        Push_Int(1);
        Push_Int(2);
        Pop_Stack_Values_Into(block, dsp);

        EXPECT_EQ(DSP, dsp);
        EXPECT_EQ(Ints_Of(a), c.expect) << "index " << c.index;
        EXPECT_EQ(VAL_INDEX(block), c.index_after) << "index " << c.index;
        EXPECT_TRUE(IS_END(ARR_TAIL(a)));
        for (uint32_t n = 0; n < ARR_LEN(a); ++n)
            EXPECT_EQ(
                ARR_AT(a, n)->header.bits & CELL_MASK_PERSIST,
                NODE_FLAG_NODE | NODE_FLAG_CELL
            ) << "cell " << n << " of case at index " << c.index;
    }
}

TEST_F(DataStack, PopIntoReadOnlyValuesFails)
{
    struct Case {
        uintptr_t info;
        bool is_const;
        const char *regex;
    };
    const Case cases[] = {
        {0, true, "const-value"},
        {SERIES_INFO_FROZEN, false, "series-frozen"},
        {SERIES_INFO_HOLD | SERIES_INFO_FROZEN, false, "series-held"},
        {SERIES_INFO_PROTECTED, true, "series-protected"},  // before const
        {SERIES_INFO_INACCESSIBLE, false, "series-data-freed"},
    };
    for (const Case &c : cases) {
        OXLVAL cells[2];
        RELVAL *block = Prepare_Stack_Cell(&cells[1]);
        Prepare_Stack_Cell(&cells[0]);
        OXLARR *a = Make_Block(block, {10, 20}, 0);
        Push_Int(1);
        a->info.bits |= c.info;
        if (c.is_const)
            SET_CELL_FLAG(block, CONST);
        OXL_EXPECT_TRAPPED(Pop_Stack_Values_Into(block, 0),
                           std::string("trapped Access/") + c.regex + "\n");
        a->info.bits &= ~c.info;
        Trim_Data_Stack_To(0);
    }
}

}  // namespace

// Series and arrays: inline versus dynamic, termination, growth and head
// bias, the growth history, remaking and swapping, the manual/managed
// hand-over, pairings, decay, read-only checks, series values and the
// 64-bit size limit.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "sys-array-fill.hpp"
#include "sys-node.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "error-setup.hpp"
#include "core-fixture.hpp"

namespace {

// Fixture that gives each test fresh pools and tears them down again, then checks that the memory
// count is back where it stood before startup. Its helpers build and read series through the raw
// data pointer, so they depend on the caller for correct widths and capacities.
class Series : public ::testing::Test {
  protected:
    int64_t usage_before = 0;

    // The globals are reset here because they outlive a test and some tests change them. Usage is
    // read before Startup_Pools, so memory taken by the pools themselves counts as something that
    // must be given back.
    void SetUp() override {
        PG_Always_Malloc = false;
        GC_Ballast = 3000000;
        Eval_Signals.store(0);
        usage_before = PG_Mem_Usage;
        Startup_Pools(0);
    }

    // The comparison has to follow Shutdown_Pools, since until then the pools still hold their own
    // memory.
    void TearDown() override {
        Shutdown_Pools();
        EXPECT_EQ(PG_Mem_Usage, usage_before);
    }

    // GC_Manuals is itself a series, with one OXLSER pointer per unit, so its used count is the
    // number of listed series.
    static uint32_t Manuals_Len() { return SER_USED(GC_Manuals); }

    // There is no range check: n must be below Manuals_Len(). A pointer into the list's data may
    // go stale when the list grows, so the entry is fetched anew on each call.
    static OXLSER *Manual_At(uint32_t n) {
        return reinterpret_cast<OXLSER **>(Series_Data_Raw(GC_Manuals))[n];
    }

    // A byte series holding the text, terminated.
    static OXLSER *Make_Text(const char *text, uintptr_t flags = 0) {
        uint32_t len = static_cast<uint32_t>(strlen(text));
        // The capacity passed is the text alone, because Make_Binary_Series adds the unit for the
        // terminator itself.
        OXLSER *s = Make_Binary_Series(len, flags);
        memcpy(Series_Data_Raw(s), text, len);
        Set_Series_Len_Non_String(s, len);
        return s;
    }

    // The length comes from the series and not from a zero byte, so a terminator in the wrong
    // place or a zero inside the text would show up in comparisons.
    static std::string Text_Of(OXLSER *s) {
        return std::string(reinterpret_cast<char *>(Series_Data_Raw(s)), SER_USED(s));
    }

    // Fills an array with n INTEGER!-kinded cells whose payload is 100 + i.
    static void Fill_Array(OXLARR *a, uint32_t n) {
        // The array must have been made with room for n cells. Cells are written first and the
        // length is set last, which also puts the END at index n.
        for (uint32_t i = 0; i < n; ++i) {
            RELVAL *cell = ARR_AT(a, i);
            Reset_Cell_Header(cell, OXL_INTEGER, 0);
            PAYLOAD(Any, cell).first.u = 100 + i;
        }
        Set_Array_Len_And_Terminate(a, n);
    }
};


TEST_F(Series, InlineOrDynamicBySize)
{
    // A node holds 32 bytes of content inline, so the product of capacity and width decides: 8 x 4
    // and 4 x 8 just fit, while 5 x 8 = 40 bytes goes to a 64-byte block, which gives 8 units.
    // Make_Series adds no terminator unit of its own.
    struct { uint32_t capacity; uint8_t width; uintptr_t flags; bool dynamic; uint32_t rest; } cases[] = {
        {32, 1, 0, false, 32},
        {33, 1, 0, true, 64},
        {8, 4, 0, false, 8},
        {4, 8, 0, false, 4},
        {5, 8, 0, true, 8},
        {1, 1, SERIES_FLAG_ALWAYS_DYNAMIC, true, 32},
    };
    for (auto &c : cases) {
        OXLSER *s = Make_Series(c.capacity, c.width, c.flags);
        EXPECT_EQ(IS_SER_DYNAMIC(s), c.dynamic) << c.capacity << "x" << int(c.width);
        EXPECT_EQ(SER_REST(s), c.rest) << c.capacity << "x" << int(c.width);
        EXPECT_EQ(SER_WIDE(s), c.width);
        EXPECT_FALSE(IS_SER_ARRAY(s));
        EXPECT_EQ(SER_USED(s), 0u);
        Free_Unmanaged_Series(s);
    }

    // One unit is added for the terminator: 31 + 1 = 32 bytes still fit in the node, 32 + 1 = 33
    // do not.
    OXLSER *b31 = Make_Binary_Series(31, 0);
    EXPECT_FALSE(IS_SER_DYNAMIC(b31));
    EXPECT_EQ(SER_REST(b31), 32u);
    EXPECT_EQ(*Series_Data_Raw(b31), 0);
    OXLSER *b32 = Make_Binary_Series(32, 0);
    EXPECT_TRUE(IS_SER_DYNAMIC(b32));
    EXPECT_EQ(*Series_Data_Raw(b32), 0);
    Free_Unmanaged_Series(b32);
    Free_Unmanaged_Series(b31);
}

TEST_F(Series, NewArraysAreEmptyAndTerminated)
{
    // Capacity does not count the END. An array of 2 therefore needs 3 cells and a dynamic block,
    // whereas 0 and 1 fit the single inline cell, with a rest of 2 because the info word behind it
    // serves as the END.
    struct { uint32_t capacity; uintptr_t flags; bool dynamic; uint32_t min_rest; } cases[] = {
        {0, 0, false, 2}, {1, 0, false, 2}, {2, 0, true, 3},
        {1, SERIES_FLAG_ALWAYS_DYNAMIC, true, 2}, {100, 0, true, 101},
    };
    for (auto &c : cases) {
        OXLARR *a = New_Array_Core(c.capacity, c.flags);
        EXPECT_TRUE(IS_SER_ARRAY(a));
        EXPECT_EQ(SER_WIDE(a), 32u);
        EXPECT_EQ(IS_SER_DYNAMIC(a), c.dynamic) << c.capacity;
        EXPECT_GE(SER_REST(a), c.min_rest) << c.capacity;
        EXPECT_EQ(ARR_LEN(a), 0u);
        EXPECT_TRUE(IS_END(ARR_HEAD(a)));
        // Cell 0 is a writable cell, not the block's final END.
        EXPECT_EQ(ARR_HEAD(a)->header.bits & 0xFF, NODE_FLAG_NODE | NODE_FLAG_CELL);
        if (c.dynamic) {
            // The block's last cell has the node bit but no cell bit, so it reads as END and
            // cannot be written as a cell.
            RELVAL *last = ARR_AT(a, SER_REST(a) - 1);
            EXPECT_EQ(last->header.bits & 0xFFFFFFFF, NODE_FLAG_NODE);
        }
        else {
            // The info word after the inline cell reads as END.
            EXPECT_TRUE(IS_END(ARR_AT(a, 1)));
        }
        Free_Unmanaged_Series(a);
    }
}

// With a fixed size, the cells the pool hands out beyond the request are made unusable, so code
// running past the asked capacity is noticed instead of landing in spare room.
TEST_F(Series, FixedSizeArrayTrashesCellsPastItsCapacity)
{
    OXLARR *a = New_Array_Core(16, SERIES_FLAG_FIXED_SIZE);
    uint32_t rest = SER_REST(a);
    ASSERT_EQ(rest, 20u);  // 17 cells come from the 640-byte pool
    // 0x81 is the node bit and the cell bit together: an empty cell that may be written. Only the
    // low 32 bits are compared.
    for (uint32_t n = 0; n < 16; ++n)
        EXPECT_EQ(ARR_AT(a, n)->header.bits & 0xFFFFFFFF, 0x81u) << n;
    EXPECT_EQ(ARR_AT(a, 16)->header.bits & 0xFFFFFFFF, NODE_FLAG_NODE);
    // The request covers 16 cells and an END at index 16. Of the 20 cells received, 17 and 18 are
    // trash, and the bound n + 1 < rest leaves out cell 19, which is the END of the block.
    for (uint32_t n = 17; n + 1 < rest; ++n)
        EXPECT_TRUE(IS_TRASH_DEBUG(ARR_AT(a, n))) << n;
    EXPECT_EQ(ARR_AT(a, rest - 1)->header.bits & 0xFFFFFFFF, NODE_FLAG_NODE);

    // Filling to the full capacity puts the tail on cell 16, which is already an unwritable END,
    // so setting the length must cope with a terminator that is in place.
    Fill_Array(a, 16);
    EXPECT_TRUE(IS_END(ARR_TAIL(a)));
    Free_Unmanaged_Series(a);

    // Unlike New_Array_Core(1, 0), which starts at length 0, a singular array has length 1 from
    // the start, and its one cell lives in the node.
    OXLARR *single = New_Singular_Array(0);
    EXPECT_FALSE(IS_SER_DYNAMIC(single));
    EXPECT_EQ(ARR_LEN(single), 1u);
    EXPECT_EQ(ARR_SINGLE(single), ARR_HEAD(single));
    EXPECT_TRUE(IS_END(ARR_TAIL(single)));
    Free_Unmanaged_Series(single);
}

TEST_F(Series, ExpandingKeepsContentAndTerminates)
{
    // Inside the block, inline and dynamic, at head, middle and tail.
    struct { const char *text; uint32_t index; uint32_t delta; const char *after; } cases[] = {
        {"abcdef", 2, 3, "ab...cdef"},
        {"abcdef", 0, 2, "..abcdef"},
        {"abcdef", 6, 4, "abcdef...."},
        {"abcdefghijklmnopqrstuvwxyz01234", 10, 1, "abcdefghij.klmnopqrstuvwxyz01234"},
        {"abcdefghijklmnopqrstuvwxyz0123456789", 36, 100, nullptr},
    };
    // The fourth text has 31 characters, which with its terminator fill the 32 inline bytes
    // exactly, so a single added byte forces the move to a dynamic block. The last case has no
    // expected text, and only its unchanged head is compared.
    for (auto &c : cases) {
        OXLSER *s = Make_Text(c.text);
        Expand_Series(s, c.index, c.delta);
        ASSERT_EQ(SER_USED(s), strlen(c.text) + c.delta);
        // The content of the gap is not part of what is tested, so it is overwritten with dots
        // before comparing. Exactly delta bytes are set, which leaves the terminator as
        // Expand_Series wrote it.
        memset(Series_Data_Raw(s) + c.index, '.', c.delta);
        if (c.after)
            EXPECT_EQ(Text_Of(s), c.after);
        else
            EXPECT_EQ(Text_Of(s).substr(0, strlen(c.text)), c.text);
        // Used must stay strictly below rest, or there would be no unit left for the terminator.
        EXPECT_LT(SER_USED(s), SER_REST(s));
        EXPECT_EQ(Series_Data_Raw(s)[SER_USED(s)], 0) << "terminator";
        Free_Unmanaged_Series(s);
    }

    // Delta 0 changes nothing.
    OXLSER *s = Make_Text("xyz");
    uint8_t *data = Series_Data_Raw(s);
    Expand_Series(s, 1, 0);
    EXPECT_EQ(Series_Data_Raw(s), data);
    EXPECT_EQ(Text_Of(s), "xyz");
    Free_Unmanaged_Series(s);
}

TEST_F(Series, ExpandingAnArrayMovesCellsAndFormatsTheGap)
{
    OXLARR *a = New_Array_Core(1, 0);  // singular
    Fill_Array(a, 1);
    Expand_Series(a, 0, 3);   // reallocates: inline to dynamic
    ASSERT_TRUE(IS_SER_DYNAMIC(a));
    ASSERT_EQ(ARR_LEN(a), 4u);
    for (uint32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(ARR_AT(a, n)->header.bits & 0xFFFFFFFF, 0x81u) << n;  // empty, writable
        Reset_Cell_Header(ARR_AT(a, n), OXL_INTEGER, 0);
        PAYLOAD(Any, ARR_AT(a, n)).first.u = n;
    }
    // The one original cell, with payload 100, has moved from index 0 to index 3, past the gap of
    // three.
    EXPECT_EQ(PAYLOAD(Any, ARR_AT(a, 3)).first.u, 100u);
    EXPECT_TRUE(IS_END(ARR_TAIL(a)));

    Free_Unmanaged_Series(a);

    // Growing within the block up to its last cell leaves the protected END.
    OXLARR *b = New_Array_Core(10, 0);
    uint32_t rest = SER_REST(b);
    ASSERT_EQ(rest, 11u);
    Fill_Array(b, 5);
    uint8_t *data = Series_Data_Raw(b);
    // The five cells grow to 10, the most that 11 cells allow beside the END. Cells 0 and 1 stay,
    // and cells 2 to 4 move up by 5, so payload 102 is found at index 7 and 104 at index 9.
    Expand_Series(b, 2, 5);
    EXPECT_EQ(Series_Data_Raw(b), data);  // no reallocation
    EXPECT_EQ(ARR_LEN(b), rest - 1);
    EXPECT_EQ(PAYLOAD(Any, ARR_AT(b, 1)).first.u, 101u);
    EXPECT_EQ(ARR_AT(b, 2)->header.bits & 0xFFFFFFFF, 0x81u);
    EXPECT_EQ(PAYLOAD(Any, ARR_AT(b, 7)).first.u, 102u);
    EXPECT_EQ(PAYLOAD(Any, Array_Last_Cell(b)).first.u, 104u);
    EXPECT_EQ(ARR_TAIL(b)->header.bits & 0xFFFFFFFF, NODE_FLAG_NODE);
    Free_Unmanaged_Series(b);
}

TEST_F(Series, HeadBiasIsUsedBeforeMovingAnything)
{
    OXLSER *s = Make_Text("....abcdefghijklmnopqrstuvwxyz0123456789");
    // Drop four bytes at the head the way removal does: into the bias.
    s->content.dynamic.data += 4;
    // Used and rest shrink by the same four units that the data pointer advanced. The bias must
    // record them too, as the total is rest plus bias and is what the block is freed by.
    s->content.dynamic.used -= 4;
    s->content.dynamic.rest -= 4;
    Set_Series_Bias(s, 4);
    uint64_t total = SER_TOTAL(s);
    uint8_t *data = Series_Data_Raw(s);
    // This counter is the evidence that the next expansion took its room from the bias and did not
    // go through a new block.
    uint32_t expanded = PG_Oxl_Stats->series_expanded;

    // Inserting at index 0 with delta equal to the bias only steps the data pointer back by 4.
    // Nothing is moved or cleared, so the dropped dots are visible again in the text.
    Expand_Series(s, 0, 4);
    EXPECT_EQ(Series_Data_Raw(s), data - 4);
    EXPECT_EQ(SER_BIAS(s), 0u);
    EXPECT_EQ(SER_TOTAL(s), total);
    EXPECT_EQ(PG_Oxl_Stats->series_expanded, expanded);
    EXPECT_EQ(Text_Of(s), "....abcdefghijklmnopqrstuvwxyz0123456789");

    // Freeing a biased series gives back the whole block.
    s->content.dynamic.data += 2;
    s->content.dynamic.used -= 2;
    s->content.dynamic.rest -= 2;
    Set_Series_Bias(s, 2);
    Free_Unmanaged_Series(s);
}

TEST_F(Series, RecentlyGrownSeriesDouble)
{
    // Width 8: 10 used + 5 = 16 units (128 bytes, pool 3) the first time.
    OXLSER *s = Make_Series(10, 8, 0);
    Set_Series_Len_Non_String(s, 10);
    Expand_Series(s, 10, 5);
    EXPECT_EQ(SER_REST(s), 16u);
    // Slot 4 is the first one the history fills, so it holds s after its first reallocation.
    EXPECT_EQ(Prior_Expand[4], s);

    // Recorded: 2 x (15 + 5) + 1 = 41 units, 328 bytes, pool 10 (352 bytes).
    Expand_Series(s, 15, 5);
    EXPECT_EQ(SER_USED(s), 20u);
    EXPECT_EQ(SER_REST(s), 44u);

    // A series not recorded grows to what it needs: 15 + 5 + 1 = 21 units.
    OXLSER *t = Make_Series(15, 8, 0);
    Set_Series_Len_Non_String(t, 15);
    Expand_Series(t, 15, 5);
    // The 21 units come to 168 bytes and are served by a 192-byte block, hence 24 units. Since t
    // was not in the history, no doubling took place; its slot is the next one down.
    EXPECT_EQ(SER_REST(t), 24u);
    EXPECT_EQ(Prior_Expand[3], t);

    Free_Unmanaged_Series(t);
    EXPECT_EQ(Prior_Expand[3], nullptr);
    Free_Unmanaged_Series(s);
}

// Whether the cells of a dynamic array past its END are as they must be:
// writable cells up to the first unprepared one, which
// is not before the END; the block's last cell the unwritable END.
static void Expect_Capacity_Sound(OXLARR *a)
{
    uint32_t len = ARR_LEN(a);
    uint32_t rest = SER_REST(a);
    uint32_t formatted = Formatted_End(a);
    // ASSERT macros leave only this helper, not the test that called it, but they do stop the loop
    // below from reading cells at bad indexes.
    ASSERT_GE(formatted, len);
    // The first unprepared index stays below rest because the block's last cell is an END and
    // never one of the writable cells.
    ASSERT_LT(formatted, rest);
    EXPECT_TRUE(IS_END(ARR_AT(a, len)));
    for (uint32_t n = len + 1; n < formatted; ++n) {  // writable cells
        uintptr_t bits = ARR_AT(a, n)->header.bits;
        ASSERT_TRUE((bits & NODE_FLAG_CELL) and not (bits & CELL_MASK_NOT_WRITABLE)) << n;
    }
    EXPECT_EQ(ARR_AT(a, rest - 1)->header.bits & 0xFFFFFFFF, NODE_FLAG_NODE);
}

TEST_F(Series, LargeArraysDoubleToWholePagesAndPrepareCellsAsTheyAreReached)
{
    OXLARR *a = New_Array_Core(10, 0);
    uint32_t last_rest = SER_REST(a);
    bool saw_unprepared = false;
    for (uint32_t i = 0; i < 100000; ++i) {
        RELVAL *cell = Alloc_Tail_Array(a);
        Reset_Cell_Header(cell, OXL_INTEGER, 0);
        PAYLOAD(Any, cell).first.u = i;

        uint32_t rest = SER_REST(a);
        // Checks run only on an append that changed the block, which keeps 100,000 rounds
        // affordable.
        if (rest == last_rest)
            continue;
        uint64_t bytes = uint64_t{rest} * sizeof(RELVAL);
        if (bytes > 4096) {
            // Doubled (plus the terminator), rounded up to whole pages only.
            uint64_t want = (2 * uint64_t{i + 1} + 1) * sizeof(RELVAL);
            // The append at index i makes the length i + 1, so the wanted size is 2 x (i + 1) + 1
            // cells. Growth at i = 200 would want 403 cells, or 12,896 bytes, rounded up to 4
            // pages: 16,384 bytes or 512 cells.
            EXPECT_EQ(bytes, (want + 4095) / 4096 * 4096) << rest;
        }
        if (a->content.dynamic.unformatted != 0)
            saw_unprepared = true;
        Expect_Capacity_Sound(a);
        last_rest = rest;
    }
    EXPECT_TRUE(saw_unprepared);  // the big blocks were not prepared whole
    // Cells are sampled in steps of 997 to see that the contents survived the repeated resizing.
    for (uint32_t i = 0; i < 100000; i += 997)
        ASSERT_EQ(PAYLOAD(Any, ARR_AT(a, i)).first.u, i);
    Expect_Capacity_Sound(a);

    // Inserting in the middle while the block is resized keeps the order.
    uint32_t len = ARR_LEN(a);
    // Room is what fits before the block's last cell. Asking for room + 1 is the smallest
    // expansion that makes a resize necessary.
    uint32_t room = SER_REST(a) - 1 - len;
    Expand_Series(a, 5, room + 1);
    EXPECT_EQ(ARR_LEN(a), len + room + 1);
    EXPECT_EQ(PAYLOAD(Any, ARR_AT(a, 4)).first.u, 4u);
    EXPECT_EQ(ARR_AT(a, 5)->header.bits & 0xFFFFFFFF, 0x81u);
    EXPECT_EQ(ARR_AT(a, 5 + room)->header.bits & 0xFFFFFFFF, 0x81u);
    // The gap covers indexes 5 to 5 + room, so the cell once at 5 is now at 5 + room + 1.
    EXPECT_EQ(PAYLOAD(Any, ARR_AT(a, 6 + room)).first.u, 5u);
    EXPECT_EQ(PAYLOAD(Any, Array_Last_Cell(a)).first.u, 99999u);
    Expect_Capacity_Sound(a);

    // Room reserved past the END is prepared, though the length is back.
    Set_Array_Len_And_Terminate(a, 10);
    uint32_t far = Formatted_End(a) + 5000;
    // Runs only if cell far lies before the block's last cell, so the reservation needs no resize.
    if (far + 1 < SER_REST(a)) {
        // The length is 10, so a delta of far - 10 reaches exactly to index far. Cell far has to
        // be prepared as well, since an END would go there if the room were used.
        Extend_Series(a, far - 10);
        EXPECT_EQ(ARR_LEN(a), 10u);
        EXPECT_GT(Formatted_End(a), far);
        Expect_Capacity_Sound(a);
    }
    // A length set past the prepared cells prepares them first.
    uint32_t n = SER_REST(a) - 2;
    // The tail lands on the cell just before the block's last one. No unprepared cell can remain
    // after that, which is why unformatted is expected to be 0.
    Set_Array_Len_And_Terminate(a, n);
    EXPECT_TRUE(IS_END(ARR_TAIL(a)));
    EXPECT_EQ(a->content.dynamic.unformatted, 0u);
    // Shortening keeps the cells beyond the new END, so the capacity check now walks nearly the
    // whole block.
    Set_Array_Len_And_Terminate(a, 0);
    Expect_Capacity_Sound(a);
    Free_Unmanaged_Series(a);
}

TEST_F(Series, LargeTextsAreResizedInPlaceKeepingTheirContent)
{
    OXLSER *s = Make_Series(10, 1, 0);
    Set_Series_Len_Non_String(s, 0);
    std::string expect;
    for (uint32_t i = 0; i < 3000000; ++i) {
        uint8_t c = static_cast<uint8_t>('a' + i % 26);
        Append_Series(s, &c, 1);
        expect += static_cast<char>(c);
    }
    ASSERT_EQ(SER_USED(s), 3000000u);
    EXPECT_EQ(SER_TOTAL(s) % 4096, 0u);  // whole pages, not a power of 2
    // The upper bound is a doubling of the final length plus one page for the terminator and the
    // rounding.
    EXPECT_LE(SER_REST(s), 3000000u * 2 + 4096);
    EXPECT_EQ(0, memcmp(Series_Data_Raw(s), expect.data(), expect.size()));
    EXPECT_EQ(Series_Data_Raw(s)[3000000], 0);
    Free_Unmanaged_Series(s);
}

TEST_F(Series, GrowthHistoryFillsSlotsFourToOneThenReusesSlotZero)
{
    std::vector<OXLSER *> series;
    // Each text grows to 43 bytes plus a terminator, too much for the node, so each expansion
    // allocates and is recorded. With five slots, the sixth series has to reuse one.
    for (int n = 0; n < 6; ++n) {
        OXLSER *s = Make_Text("abc");
        Expand_Series(s, 3, 40);
        series.push_back(s);
    }
    EXPECT_EQ(Prior_Expand[4], series[0]);
    EXPECT_EQ(Prior_Expand[3], series[1]);
    EXPECT_EQ(Prior_Expand[2], series[2]);
    EXPECT_EQ(Prior_Expand[1], series[3]);
    EXPECT_EQ(Prior_Expand[0], series[5]);  // series[4] was replaced

    // Decay clears slots 1 to 4 only.
    Free_Unmanaged_Series(series[5]);
    EXPECT_EQ(Prior_Expand[0], series[5]);
    Free_Unmanaged_Series(series[2]);
    EXPECT_EQ(Prior_Expand[2], nullptr);

    // Series 2 and 5 were freed above, so they are left out here.
    for (int n : {0, 1, 3, 4})
        Free_Unmanaged_Series(series[n]);
}

TEST_F(Series, FixedSizeSeriesGrowOnlyWithinTheirCapacity)
{
    OXLSER *s = Make_Series(30, 1, SERIES_FLAG_FIXED_SIZE);
    Set_Series_Len_Non_String(s, 10);
    // 10 + 10 = 20 units fit within the 30 asked for, so the fixed size does not matter. The next
    // call would need 40 and fails with the length still 20.
    Expand_Series(s, 5, 10);
    EXPECT_EQ(SER_USED(s), 20u);
    OXL_EXPECT_ERROR(Expand_Series(s, 0, 20), "Internal", "locked-series");
    Free_Unmanaged_Series(s);
}

TEST_F(Series, NegativeDeltaFailsPastEnd)
{
    OXLSER *s = Make_Text("abc");
    // The delta is unsigned, and -1 arrives as 0xFFFFFFFF. It is treated as negative and reported
    // as past-end, not as a size over the limit.
    OXL_EXPECT_ERROR(Expand_Series(s, 0, static_cast<uint32_t>(-1)), "Script", "past-end");
    Free_Unmanaged_Series(s);
}

TEST_F(Series, GrowSeriesUsedPoisonsTheNewTail)
{
    OXLSER *s = Make_Text("abc");
    // The length is raised without writing a terminator. The tail gets 0xFE instead, so a caller
    // that forgets to terminate is found out; the caller must set the length properly before other
    // code relies on the END.
    Grow_Series_Used(s, 2);
    EXPECT_EQ(SER_USED(s), 5u);
    EXPECT_EQ(Series_Data_Raw(s)[5], 0xFE);
    Grow_Series_Used(s, 100);  // beyond capacity: expands, content kept
    EXPECT_EQ(SER_USED(s), 105u);
    EXPECT_EQ(Text_Of(s).substr(0, 3), "abc");
    EXPECT_EQ(Series_Data_Raw(s)[105], 0xFE);
    // Setting the length writes a proper terminator over the poisoned state before the series is
    // freed.
    Set_Series_Len_Non_String(s, 3);
    Free_Unmanaged_Series(s);

    OXLARR *a = New_Array_Core(10, 0);
    Fill_Array(a, 2);
    Grow_Series_Used(a, 1);
    EXPECT_TRUE(IS_TRASH_DEBUG(ARR_TAIL(a)));
    Set_Array_Len_And_Terminate(a, 2);
    EXPECT_TRUE(IS_END(ARR_TAIL(a)));
    Free_Unmanaged_Series(a);
}

TEST_F(Series, RemakeReplacesOrPreservesContent)
{
    OXLSER *s = Make_Text("abcdefgh");
    // NODE_FLAG_NODE in the flags is the request to keep the content; without it the series comes
    // back with length 0. The capacity of 100 excludes the terminator, so the rest is at least
    // 101.
    Remake_Series(s, 100, 1, NODE_FLAG_NODE);  // preserve
    EXPECT_TRUE(IS_SER_DYNAMIC(s));
    EXPECT_GE(SER_REST(s), 101u);
    EXPECT_EQ(Text_Of(s), "abcdefgh");

    Remake_Series(s, 3, 1, NODE_FLAG_NODE);  // preserve, cut to 3 units
    EXPECT_EQ(Text_Of(s), "abc");
    EXPECT_EQ(Series_Data_Raw(s)[3], 0);

    Remake_Series(s, 10, 4, 0);  // new width, nothing kept
    EXPECT_EQ(SER_WIDE(s), 4u);
    EXPECT_EQ(SER_USED(s), 0u);
    Free_Unmanaged_Series(s);

    OXLARR *a = New_Array_Core(3, 0);
    Fill_Array(a, 3);
    // An array passes 0 as the width, and its three cells and their END must still come across.
    Remake_Series(a, 20, 0, NODE_FLAG_NODE);
    ASSERT_EQ(ARR_LEN(a), 3u);
    EXPECT_EQ(PAYLOAD(Any, ARR_AT(a, 2)).first.u, 102u);
    EXPECT_TRUE(IS_END(ARR_TAIL(a)));
    Free_Unmanaged_Series(a);
}

TEST_F(Series, SwapExchangesWhichOneIsDynamic)
{
    OXLSER *small = Make_Text("tiny");
    OXLSER *big = Make_Text("a text that does not fit in the node itself");
    // Inline content lies inside the node, so an exchange must swap those bytes and the mark for
    // inline or dynamic together. The nodes keep their addresses, and each then frees what it
    // received.
    Swap_Series_Content(small, big);
    EXPECT_TRUE(IS_SER_DYNAMIC(small));
    EXPECT_FALSE(IS_SER_DYNAMIC(big));
    EXPECT_EQ(Text_Of(small), "a text that does not fit in the node itself");
    EXPECT_EQ(Text_Of(big), "tiny");
    Free_Unmanaged_Series(small);
    Free_Unmanaged_Series(big);
}

TEST_F(Series, ManualSeriesAreListedUntilManaged)
{
    OXLSER *a = Make_Series(4, 1, 0);
    OXLSER *b = Make_Series(4, 1, 0);
    OXLSER *c = Make_Series(4, 1, 0);
    // Made as managed from the start, m never enters the list: four series exist and three are
    // listed.
    OXLSER *m = Make_Series(4, 1, NODE_FLAG_MANAGED);
    ASSERT_EQ(Manuals_Len(), 3u);
    EXPECT_EQ(Manual_At(2), c);

    // Managing the last one drops the last entry.
    EXPECT_EQ(Manage_Series(c), c);
    EXPECT_TRUE(IS_SER_MANAGED(c));
    ASSERT_EQ(Manuals_Len(), 2u);
    EXPECT_EQ(Manual_At(0), a);
    EXPECT_EQ(Manual_At(1), b);

    // Managing an older one moves the last entry into its place.
    Manage_Series(a);
    ASSERT_EQ(Manuals_Len(), 1u);
    EXPECT_EQ(Manual_At(0), b);

    OXL_EXPECT_PANIC(Manage_Series(m), "Attempt to manage already managed series");
    OXL_EXPECT_PANIC(Free_Unmanaged_Series(a), "on a GC-managed series");

    // Managed series are the collector's to free.
    GC_Kill_Series(a);
    OXL_EXPECT_PANIC(Free_Unmanaged_Series(a), "on already freed series");
    OXL_EXPECT_PANIC(GC_Kill_Series(a), "Freeing already freed node\\.");
    GC_Kill_Series(c);
    GC_Kill_Series(m);

    // A manual series that is not listed.
    OXLSER *d = Make_Series(4, 1, 0);
    // The list is now b, d, and taking b off leaves it unmanaged but unlisted. Manage_Series
    // refuses that state, while GC_Kill_Series can still free the node.
    Remove_From_Manuals(b);
    OXL_EXPECT_PANIC(Manage_Series(b), "Series not in list of last manually added series");
    GC_Kill_Series(b);
    Free_Unmanaged_Series(d);
}

TEST_F(Series, ManualListGrowsAndStaysInOrder)
{
    std::vector<OXLSER *> made;
    for (int n = 0; n < 100; ++n)
        made.push_back(Make_Series(1, 1, 0));
    ASSERT_EQ(Manuals_Len(), 100u);
    for (uint32_t n = 0; n < 100; ++n)
        ASSERT_EQ(Manual_At(n), made[n]);
    // Freed oldest first, so an entry has to be found away from the end of the list as well as at
    // it.
    for (OXLSER *s : made)
        Free_Unmanaged_Series(s);
    EXPECT_EQ(Manuals_Len(), 0u);
}

TEST_F(Series, PairingsAreManualUntilManaged)
{
    // A pairing is two cells in one series node, so making one lowers the pool's free count by
    // exactly one.
    uint32_t free_nodes = Mem_Pools[SER_POOL].free;
    OXLVAL *p = Alloc_Pairing();
    EXPECT_EQ(Mem_Pools[SER_POOL].free, free_nodes - 1);
    EXPECT_TRUE(IS_END(p));
    EXPECT_TRUE(IS_END(p + 1));
    // Both cells read as END and yet are writable, unlike the END that closes a block.
    Ensure_Writable_Cell(p);
    Ensure_Writable_Cell(p + 1);
    EXPECT_EQ(Detect_Oxlan_Pointer(p), DETECTED_AS_END);

    Manage_Pairing(p);
    EXPECT_TRUE(p->header.bits & NODE_FLAG_MANAGED);
    // The refusal is an assertion, so it can be expected only in a checked build. In any build the
    // pairing must be unmanaged before Free_Pairing.
    if (OXL_CHECKED) {
        OXL_EXPECT_PANIC(Free_Pairing(p), "Assertion failure");
    }
    Unmanage_Pairing(p);
    EXPECT_FALSE(p->header.bits & NODE_FLAG_MANAGED);

    Free_Pairing(p);
    EXPECT_EQ(Mem_Pools[SER_POOL].free, free_nodes);
    EXPECT_TRUE(IS_FREE_NODE(p));

    // A series node is not a pairing.
    if (OXL_CHECKED) {
        OXLSER *s = Make_Series(4, 1, 0);
        OXL_EXPECT_PANIC(Free_Pairing(reinterpret_cast<OXLVAL *>(s)),
                         "Non-cell passed to cell read/write routine");
        Free_Unmanaged_Series(s);
    }
}

TEST_F(Series, DecayedVarlistKeepsItsArchetype)
{
    OXLARR *varlist = New_Array_Core(4, SERIES_MASK_VARLIST & ~NODE_FLAG_NODE);
    Fill_Array(varlist, 4);
    // The total must be read before the decay, which gives up the dynamic block it describes.
    uint64_t total = SER_TOTAL(varlist);
    GC_Ballast = 1000;

    Decay_Series(varlist);
    EXPECT_TRUE(Get_Series_Info(varlist, SERIES_INFO_INACCESSIBLE));
    EXPECT_FALSE(IS_SER_DYNAMIC(varlist));
    EXPECT_EQ(SER_USED(varlist), 1u);
    // After decay the node is no longer dynamic, and its content area holds a copy of the array's
    // first cell. That is the one with payload 100.
    RELVAL *archetype = reinterpret_cast<RELVAL *>(&varlist->content);
    EXPECT_EQ(KIND_BYTE(archetype), OXL_INTEGER);
    EXPECT_EQ(PAYLOAD(Any, archetype).first.u, 100u);
    // Decay credits the freed bytes back to the ballast, which was set to 1000 to make the sum
    // easy to check.
    EXPECT_EQ(GC_Ballast, 1000 + static_cast<int64_t>(total));

    // A value pointing at it reports the freed data.
    RELVAL cell;
    Prepare_Stack_Cell(&cell);
    Reset_Cell_Header(&cell, OXL_BLOCK, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, &cell).first.node = NOD(varlist);
    PAYLOAD(Any, &cell).second.u = 0;
    // The node outlives its data, so a cell that still refers to it gets an error when its array
    // is fetched. The node itself is freed separately below.
    OXL_EXPECT_ERROR(Cell_Array(&cell), "Access", "series-data-freed");

    Free_Unmanaged_Series(varlist);
}

// Holds the cell last passed to the cleaner. Tests set it to null beforehand, so null afterwards
// means the cleaner did not run.
const RELVAL *Cleaned_Handle = nullptr;

void Clean_Handle(const OXLVAL *v) {
    Cleaned_Handle = v;
}

TEST_F(Series, DecayingAManagedHandleRunsItsCleaner)
{
    OXLARR *singular = New_Singular_Array(0);
    RELVAL *cell = ARR_SINGLE(singular);
    Reset_Cell_Header(cell, OXL_HANDLE, 0);
    // The handle's first payload field names the array that owns it. Here that is the array the
    // cell sits in, which is the condition for running the cleaner stored in that array's misc
    // field.
    PAYLOAD(Any, cell).first.node = NOD(singular);
    MISC(singular).cleaner = &Clean_Handle;

    Cleaned_Handle = nullptr;
    Free_Unmanaged_Series(singular);
    EXPECT_EQ(Cleaned_Handle, cell);

    // A handle cell in an array that is not its own runs nothing.
    OXLARR *other = New_Singular_Array(0);
    OXLARR *holder = New_Singular_Array(0);
    Reset_Cell_Header(ARR_SINGLE(holder), OXL_HANDLE, 0);
    PAYLOAD(Any, ARR_SINGLE(holder)).first.node = NOD(other);
    MISC(holder).cleaner = &Clean_Handle;
    Cleaned_Handle = nullptr;
    Free_Unmanaged_Series(holder);
    EXPECT_EQ(Cleaned_Handle, nullptr);
    Free_Unmanaged_Series(other);
}

TEST_F(Series, ArrayValuesReachTheirCells)
{
    OXLARR *a = New_Array_Core(5, 0);
    Fill_Array(a, 3);
    RELVAL cell;
    Prepare_Stack_Cell(&cell);
    Reset_Cell_Header(&cell, OXL_BLOCK, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, &cell).first.node = NOD(a);

    // The length from the index is 3 minus the index, but never below 0: index 7 gives 0 where
    // plain unsigned subtraction would wrap to a huge number.
    struct { uint32_t index; uint32_t len_at; } cases[] = {{0, 3}, {2, 1}, {3, 0}, {7, 0}};
    for (auto &c : cases) {
        *Cell_Index_Ref(&cell) = c.index;
        EXPECT_EQ(VAL_INDEX(&cell), c.index);
        EXPECT_EQ(VAL_LEN_HEAD(&cell), 3u);
        EXPECT_EQ(VAL_LEN_AT(&cell), c.len_at) << c.index;
    }

    *Cell_Index_Ref(&cell) = 1;
    // Index 1 reaches the second cell and index 3, equal to the length, is still valid and yields
    // the END. Index 4 is the first one to fail.
    EXPECT_EQ(PAYLOAD(Any, Cell_Array_At(&cell)).first.u, 101u);
    *Cell_Index_Ref(&cell) = 3;
    EXPECT_TRUE(IS_END(Cell_Array_At(&cell)));
    *Cell_Index_Ref(&cell) = 4;
    OXL_EXPECT_ERROR(Cell_Array_At(&cell), "Script", "past-end");
    Free_Unmanaged_Series(a);
}

TEST_F(Series, ReadOnlyReasonsInOrderOfPrecedence)
{
    // The first three cases set two bits each, and the error must name the stronger reason: held,
    // then auto-locked, then frozen, then protected. Auto-locked decides only the wording here,
    // since by itself it does not lock.
    struct { uintptr_t info; const char *error; } cases[] = {
        {SERIES_INFO_HOLD | SERIES_INFO_FROZEN, "series-held"},
        {SERIES_INFO_AUTO_LOCKED | SERIES_INFO_FROZEN, "series-auto-locked"},
        {SERIES_INFO_FROZEN | SERIES_INFO_PROTECTED, "series-frozen"},
        {SERIES_INFO_PROTECTED, "series-protected"},
    };
    OXLSER *s = Make_Series(4, 1, 0);
    Fail_If_Series_Read_Only(s);  // returns
    for (auto &c : cases) {
        s->info.bits |= c.info;
        OXL_EXPECT_TRAPPED(Fail_If_Series_Read_Only(s),
                           std::string("trapped Access/") + c.error + "\n");
        // The bits are cleared again so that one case's reason cannot mask the next one's.
        s->info.bits &= ~c.info;
    }
    s->info.bits |= SERIES_INFO_AUTO_LOCKED | SERIES_INFO_BLACK;  // neither locks
    Fail_If_Series_Read_Only(s);
    Free_Unmanaged_Series(s);
}

TEST_F(Series, SeekingWithTheWrongWidthPanics)
{
    OXLSER *s = Make_Series(4, 4, 0);
    OXL_EXPECT_PANIC(SER_SEEK_RAW(8, s, 0), "SER_SEEK_RAW asked 8 on width=4");
    Free_Unmanaged_Series(s);
}

TEST_F(Series, SizesPastTheLimitFailWithNoMemory)
{
    // 2,147,483,647 bytes is the largest series; sizes are computed in 64
    // bits, so products that would wrap 32 bits fail too.
    uint32_t free_nodes = Mem_Pools[SER_POOL].free;
    // One byte over the limit: 1,073,741,824 x 2 = 2,147,483,648. Make_Series multiplies as asked,
    // while the binary and array makers add a terminator first, so 67,108,863 + 1 cells of 32
    // bytes give the same figure.
    OXL_EXPECT_ERROR_INT(Make_Series(1073741824, 2, 0), "Internal", "no-memory", "2147483648");
    OXL_EXPECT_ERROR_INT(Make_Series(0xFFFFFFFF, 8, 0), "Internal", "no-memory", "34359738360");
    OXL_EXPECT_ERROR_INT(Make_Binary_Series(0xFFFFFFFF, 0), "Internal", "no-memory", "4294967296");
    OXL_EXPECT_ERROR_INT(New_Array_Core(67108863, 0), "Internal", "no-memory", "2147483648");
    OXL_EXPECT_ERROR_INT(New_Array_Core(0xFFFFFFFF, 0), "Internal", "no-memory", "137438953472");
    // The failed calls must not keep a node, so the free count is unchanged.
    EXPECT_EQ(Mem_Pools[SER_POOL].free, free_nodes);

    OXLSER *s = Make_Series(10, 8, 0);
    Set_Series_Len_Non_String(s, 10);
    // The size counts the present length, the delta and a terminator: (10 + 2,147,483,632 + 1) x 8
    // = 17,179,869,144. This delta is the positive counterpart of the negative one, so it reaches
    // the size check.
    OXL_EXPECT_ERROR_INT(Expand_Series(s, 10, 0x7FFFFFF0), "Internal", "no-memory", "17179869144");
    OXL_EXPECT_ERROR_INT(Grow_Series_Used(s, 0x10000000), "Internal", "no-memory", "2147483736");
    OXL_EXPECT_ERROR_INT(Remake_Series(s, 0xFFFFFFFF, 8, 0), "Internal", "no-memory", "34359738368");
    // The three failures left s intact enough to be freed in the usual way.
    Free_Unmanaged_Series(s);
}

}  // namespace


// The in-line maker of a deep copy's nested arrays must make what the
// general one makes: the node's fields, the formatted END cells, the debit
// and the counts, from free pool units and by the general way alike.
TEST_F(Series, ManagedArrayForFillIsMadeAsTheGeneralOneMakesIt)
{
    constexpr uintptr_t flags = NODE_FLAG_MANAGED | ARRAY_FLAG_NEWLINE_AT_TAIL;
    // Each length needs one more cell for the END, so 2 asks for 96 bytes and 200 for 6,432. The
    // heap cases turn off use of the pools through PG_Always_Malloc.
    struct { uint32_t len; bool heap; } cases[] = {
        {2, false}, {3, false}, {4, false}, {7, false}, {200, false},
        {2, true}, {7, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "len " << c.len << (c.heap ? " heap" : ""));
        PG_Always_Malloc = c.heap;
        OXLARR *made[2];
        int64_t debit[2], bytes[2];
        uint32_t series[2], blocks[2];
        // Pass 0 uses the general maker and pass 1 the in-line one. The counters are read anew in
        // each pass, so the differences belong to one array only.
        for (int which = 0; which < 2; ++which) {
            int64_t ballast = GC_Ballast;
            int64_t series_bytes = PG_Oxl_Stats->series_bytes;
            uint32_t series_made = PG_Oxl_Stats->series_made;
            uint32_t made_blocks = PG_Oxl_Stats->made_blocks;
            made[which] = which == 0
                ? New_Array_For_Fill(c.len, flags)
                : New_Managed_Array_For_Fill(c.len, flags);
            // The ballast falls as memory is handed out, so the old value minus the new one gives
            // a positive debit.
            debit[which] = ballast - GC_Ballast;
            bytes[which] = PG_Oxl_Stats->series_bytes - series_bytes;
            series[which] = PG_Oxl_Stats->series_made - series_made;
            blocks[which] = PG_Oxl_Stats->made_blocks - made_blocks;
        }
        OXLARR *general = made[0];
        OXLARR *inline_made = made[1];
        EXPECT_EQ(debit[1], debit[0]);
        EXPECT_EQ(bytes[1], bytes[0]);
        EXPECT_EQ(series[1], series[0]);
        EXPECT_EQ(blocks[1], 1u);
        EXPECT_EQ(blocks[0], 1u);
        EXPECT_EQ(inline_made->header.bits, general->header.bits);
        EXPECT_EQ(inline_made->info.bits, general->info.bits);
        EXPECT_EQ(inline_made->link.u, general->link.u);
        EXPECT_EQ(SER_REST(inline_made), SER_REST(general));
        EXPECT_EQ(SER_USED(inline_made), 0u);
        EXPECT_EQ(SER_BIAS(inline_made), 0u);
        EXPECT_EQ(
            inline_made->content.dynamic.unformatted,
            general->content.dynamic.unformatted);
        uint32_t last = SER_REST(general) - 1;
        EXPECT_EQ(
            ARR_HEAD(inline_made)[c.len].header.bits & 0xFFFFFFFF,
            ARR_HEAD(general)[c.len].header.bits & 0xFFFFFFFF);
        EXPECT_EQ(
            ARR_HEAD(inline_made)[last].header.bits & 0xFFFFFFFF,
            ARR_HEAD(general)[last].header.bits & 0xFFFFFFFF);
        EXPECT_TRUE(IS_END(ARR_AT(inline_made, c.len)));

        // Filled, both take their length the same way.
        for (OXLARR *a : made) {
            // Fill_Array writes headers and payloads into the unfilled cells and then sets the
            // length, so this also shows that both arrays arrive with usable cells.
            Fill_Array(a, c.len);
            EXPECT_EQ(ARR_LEN(a), c.len);
        }
        // Both arrays are managed, and Free_Unmanaged_Series panics on those, so they are freed
        // the collector's way.
        GC_Kill_Series(general);
        GC_Kill_Series(inline_made);
    }
    // Set back before TearDown, so that the pools are shut down under the same setting they were
    // started with.
    PG_Always_Malloc = false;
}

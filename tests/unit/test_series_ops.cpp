// Series editing: appending, inserting, extending, removing with and
// without the head bias, giving the bias back, codepoint removal from
// strings, byte-level copies, resets and clearing, and the soundness checks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "sys-node.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "core-fixture.hpp"

namespace {

// Each test builds small unmanaged series through the helpers below, edits them, then checks
// content, length, bias and terminator against values worked out by hand. Pools are started before
// each test and shut down after it, so a test may only hold nodes that are freed by then. The
// helpers enter what they make in a shared list that TearDown frees. Series obtained directly from
// Make_Series or a copy call must be pushed onto that list by the test itself. Capacity picks the
// storage: small series sit inline in the node, larger ones are dynamic and can carry a head bias.
class Series_Ops : public ::testing::Test {
  protected:
    // Owns the series for freeing. An entry left out is still in use when the pools shut down, and
    // one entered twice would be freed twice.
    std::vector<OXLSER *> made;

    void SetUp() override {
        PG_Always_Malloc = false;
        GC_Ballast = 3000000;
        Eval_Signals.store(0);
        Startup_Pools(0);
    }

    void TearDown() override {
        // Freeing has to come before the pool shutdown, and the memory count is read last, when
        // nothing should remain allocated.
        for (OXLSER *s : made)
            Free_Unmanaged_Series(s);
        Shutdown_Pools();  // panics on any node left in use
        EXPECT_EQ(PG_Mem_Usage, 0);
    }

    // A manual byte series of the given capacity holding the text.
    OXLSER *Make_Bytes(const std::string &text, uint32_t capacity = 0) {
        // The capacity is raised to at least len + 1 to leave a unit for the terminator. A 31-byte
        // text with no capacity given asks for 32, which still fits inline.
        uint32_t len = static_cast<uint32_t>(text.size());
        OXLSER *s = Make_Series(std::max(capacity, len + 1), 1, 0);
        memcpy(Series_Data_Raw(s), text.data(), len);
        Set_Series_Len_Non_String(s, len);
        made.push_back(s);
        return s;
    }

    // A manual non-symbol string holding the UTF-8 text.
    OXLSTR *Make_String(const std::string &text) {
        OXLSTR *s = static_cast<OXLSTR *>(Make_Series(
            static_cast<uint32_t>(text.size() + 1), 1,
            SERIES_FLAG_IS_STRING | SERIES_FLAG_STRING_NONSYMBOL));
        // For these strings LINK holds the bookmark that seeking may create, so it must start out
        // null.
        LINK(s).node = nullptr;
        memcpy(Series_Data_Raw(s), text.data(), text.size());
        uint32_t len = 0;
        // The length counts codepoints by skipping continuation bytes, while the size counts
        // bytes: "a", C3 A9, "b" gives length 3 and size 4. Both are handed over together so that
        // they agree.
        for (unsigned char b : text)
            if (not Is_Continuation_Byte(b))
                ++len;
        Set_String_Len_Size(s, len, static_cast<uint32_t>(text.size()));
        made.push_back(s);
        return s;
    }

    // A manual dynamic array of n INTEGER!-kinded cells with payload 100 + i.
    OXLARR *Make_Ints(uint32_t n, uint32_t capacity = 0) {
        // Forcing dynamic storage lets even a short array take a head bias. Inline content would
        // be moved instead.
        OXLARR *a = New_Array_Core(std::max(capacity, n), SERIES_FLAG_ALWAYS_DYNAMIC);
        for (uint32_t i = 0; i < n; ++i) {
            Reset_Cell_Header(ARR_AT(a, i), OXL_INTEGER, 0);
            PAYLOAD(Any, ARR_AT(a, i)).first.u = 100 + i;
        }
        // The cells are written first, then the length is set and the END placed after them. With
        // n = 0 the END lands in the first cell.
        Set_Array_Len_And_Terminate(a, n);
        made.push_back(a);
        return a;
    }

    // Reads SER_USED units as bytes, so it suits only series of width 1. The explicit count keeps
    // embedded zero bytes in the result.
    static std::string Text_Of(const OXLSER *s) {
        return std::string(reinterpret_cast<char *>(Series_Data_Raw(s)), SER_USED(s));
    }

    // The alphabet repeats every 26 bytes, so content shifted by a wrong amount shows up unless
    // the error is a multiple of 26.
    static std::string Pattern(uint32_t n) {
        std::string text;
        for (uint32_t i = 0; i < n; ++i)
            text += static_cast<char>('a' + i % 26);
        return text;
    }

    // The data pointer stands past the removed head units, so stepping back bias times width bytes
    // finds the start. Valid only for dynamic series, as it reads content.dynamic.
    static uint8_t *Allocation_Start(const OXLSER *s) {
        return s->content.dynamic.data
            - static_cast<size_t>(SER_BIAS(s)) * SER_WIDE(s);
    }

    // An array must have an END cell at its tail. For other series only the first byte of the tail
    // unit is looked at, even when units are wider.
    static bool Terminated(const OXLSER *s) {
        if (IS_SER_ARRAY(s))
            return IS_END(ARR_TAIL(static_cast<const OXLARR *>(s)));
        return *SER_SEEK_RAW(SER_WIDE(s), s, SER_USED(s)) == 0;
    }
};


//=//// REMOVAL AND THE HEAD BIAS /////////////////////////////////////////=//

TEST_F(Series_Ops, HeadRemovalCountsInTheBiasAndMovesNothing)
{
    OXLSER *s = Make_Bytes("abcdefghij", 64);
    ASSERT_TRUE(IS_SER_DYNAMIC(s));
    uint8_t *start = s->content.dynamic.data;
    // Taken while the bias is still 0, so this is also the whole capacity that later totals are
    // compared with.
    uint32_t rest = SER_REST(s);

    Remove_Series_Units(s, 0, 3);
    EXPECT_EQ(SER_BIAS(s), 3u);
    EXPECT_EQ(SER_REST(s), rest - 3);
    EXPECT_EQ(s->content.dynamic.data, start + 3);
    EXPECT_EQ(Text_Of(s), "defghij");
    // Reads the three removed bytes through the old pointer. They are intact because the removal
    // only advanced the data pointer.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(start), 3), "abc") << "nothing moved";
    EXPECT_TRUE(Terminated(s));
    EXPECT_EQ(SER_TOTAL(s), static_cast<uint64_t>(rest));

    // Inserting at the head takes the room back from the bias.
    EXPECT_EQ(Insert_Series(s, 0, "XY", 2), 2u);
    // Two of the three biased units were used for "XY", leaving 3 - 2 = 1.
    EXPECT_EQ(SER_BIAS(s), 1u);
    EXPECT_EQ(Text_Of(s), "XYdefghij");

    // Taking everything gives the whole bias back.
    Remove_Series_Units(s, 0, 100);
    EXPECT_EQ(SER_USED(s), 0u);
    EXPECT_EQ(SER_BIAS(s), 0u);
    EXPECT_EQ(SER_REST(s), rest);
    EXPECT_EQ(s->content.dynamic.data, start);
    EXPECT_TRUE(Terminated(s));
}

TEST_F(Series_Ops, HeadRemovalOfCellsKeepsTheEnd)
{
    OXLARR *a = Make_Ints(10);
    Remove_Series_Units(a, 0, 4);
    EXPECT_EQ(SER_BIAS(a), 4u);
    ASSERT_EQ(ARR_LEN(a), 6u);
    // The first four payloads, 100 to 103, are gone, so the new cell 0 holds 104 and cell 5 holds
    // 109.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(PAYLOAD(Any, ARR_AT(a, i)).first.u, 104u + i);
    EXPECT_TRUE(IS_END(ARR_TAIL(a)));
    Assert_Series_Core(a);

    Reset_Array(a);
    EXPECT_EQ(SER_BIAS(a), 0u);
    EXPECT_EQ(ARR_LEN(a), 0u);
    EXPECT_TRUE(IS_END(ARR_HEAD(a)));
}

// The bias is given back (content moved to the allocation's start) once it
// reaches 4,096 or exceeds the capacity left, and a removal too long for the
// 16-bit bias moves the content at once.
TEST_F(Series_Ops, BiasIsGivenBackWhenItGrowsLarge)
{
    // The removals run in order on one series and add up. Three times 1,000 plus 1,095 stops at
    // 4,095 and keeps its bias; one more byte reaches the limit. In the 256-byte cases, removing
    // 100 leaves more room than bias, while removing 200 would leave about 56.
    struct Case {
        uint32_t size, capacity;
        std::vector<uint32_t> removals;
        uint32_t bias_after;
    } cases[] = {
        {10000, 10001, {1000, 1000, 1000, 1095}, 4095},
        {10000, 10001, {1000, 1000, 1000, 1096}, 0},      // reaches 4,096
        {10000, 10001, {4095, 1}, 0},
        {255, 256, {100}, 100},
        {255, 256, {200}, 0},                              // 200 > the rest
        {100000, 100001, {70000}, 0},                      // past 65,535
        {100000, 100001, {3000, 62535}, 0},                // exactly 65,535
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, last removal "
                                        << c.removals.back());
        std::string text = Pattern(c.size);
        OXLSER *s = Make_Bytes(text, c.capacity);
        // Bias plus rest, read before the first removal. Moving units between the two must leave
        // this sum alone.
        uint64_t total = SER_TOTAL(s);

        uint32_t removed = 0;
        for (uint32_t n : c.removals) {
            Remove_Series_Units(s, 0, static_cast<int32_t>(n));
            removed += n;
        }
        EXPECT_EQ(SER_BIAS(s), c.bias_after);
        EXPECT_EQ(SER_TOTAL(s), total) << "the allocation never changes";
        EXPECT_EQ(Text_Of(s), text.substr(removed));
        EXPECT_TRUE(Terminated(s));
        if (c.bias_after == 0) {
            EXPECT_EQ(s->content.dynamic.data, Allocation_Start(s));
            EXPECT_EQ(SER_REST(s), total);
        }
        Assert_Series_Core(s);
    }
}

TEST_F(Series_Ops, UnbiasWithoutKeepLeavesTheUnits)
{
    OXLSER *s = Make_Bytes("abcdefghij", 64);
    Remove_Series_Units(s, 0, 4);

    // Passing false moves the pointer back by 4 without copying, and the length stays 6. The first
    // six bytes of the allocation are therefore read again, the removed "abcd" among them.
    Unbias_Series(s, false);
    EXPECT_EQ(SER_BIAS(s), 0u);
    EXPECT_EQ(Text_Of(s), "abcdef") << "the head room is read again";

    Remove_Series_Units(s, 0, 2);
    // Passing true moves the content to the start as the bias is dropped, so the four remaining
    // bytes survive.
    Unbias_Series(s, true);
    EXPECT_EQ(Text_Of(s), "cdef");
    EXPECT_TRUE(Terminated(s));
}

TEST_F(Series_Ops, RemovalAwayFromTheHeadOrInline)
{
    struct { uint32_t index; int32_t count; const char *result; } cases[] = {
        {0, 2, "cdef"},          // inline: the units move, no bias
        {2, 2, "abef"},
        {5, 1, "abcde"},
        {4, 10, "abcd"},         // truncates at the tail
        {6, 2, "abcdef"},        // at the tail: nothing
        {9, 1, "abcdef"},        // past it: nothing
        {1, 0, "abcdef"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << ", " << c.count);
        // 16 gives an inline series and 64 a dynamic one; the resulting text must be the same for
        // both.
        for (uint32_t capacity : {16u, 64u}) {
            OXLSER *s = Make_Bytes("abcdef", capacity);
            Remove_Series_Units(s, c.index, c.count);
            EXPECT_EQ(Text_Of(s), c.result);
            EXPECT_TRUE(Terminated(s));
            // Index 0 is left out because a dynamic series does take a bias there. Removal
            // elsewhere closes the gap by moving the units behind it.
            if (IS_SER_DYNAMIC(s) and c.index != 0) {
                EXPECT_EQ(SER_BIAS(s), 0u);
            }
        }
    }

    OXLSER *inline_series = Make_Bytes("abcdef", 16);
    Remove_Series_Units(inline_series, 0, 2);
    EXPECT_FALSE(IS_SER_DYNAMIC(inline_series));
}

TEST_F(Series_Ops, RemovingCodepointsFromAString)
{
    // "a", a two-byte codepoint, "b": four bytes, three codepoints.
    OXLSTR *s = Make_String("a\xC3\xA9" "b");
    // Two codepoints here are three bytes, 61 C3 A9, so the size falls from 4 to 1 and the length
    // from 3 to 1.
    Remove_Series_Len(s, 0, 2);
    EXPECT_EQ(STR_SIZE(s), 1u);
    EXPECT_EQ(STR_LEN(s), 1u);
    EXPECT_EQ(Text_Of(s), "b");
    EXPECT_EQ(LINK(s).node, nullptr);
    EXPECT_EQ(STR_HEAD(s)[1], 0);

    // The stretch is clamped to the length.
    OXLSTR *t = Make_String("x\xC3\xA9yz");
    // Only three codepoints follow index 1, so the count of 100 shrinks to 3. The later removal at
    // index 5 lies past the length and changes nothing.
    Remove_Series_Len(t, 1, 100);
    EXPECT_EQ(Text_Of(t), "x");
    EXPECT_EQ(STR_LEN(t), 1u);
    Remove_Series_Len(t, 5, 1);
    EXPECT_EQ(Text_Of(t), "x");

    // A long string's bookmark does not survive the cut, and seeks after it
    // land right.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += (i % 2) ? "\xE2\x82\xAC" : "q";  // alternate 1 and 3 bytes
    OXLSTR *u = Make_String(text);
    // Done for its side effect: seeking in a string this long leaves a bookmark, which the removal
    // then has to drop because its byte offset could be stale.
    Seek_String_At_Codepoint(u, 10);
    ASSERT_NE(LINK(u).node, nullptr);
    Remove_Series_Len(u, 10, 5);   // q, euro, q, euro, q
    EXPECT_EQ(LINK(u).node, nullptr);
    EXPECT_EQ(STR_LEN(u), 35u);
    // Three one-byte and two three-byte codepoints are cut: 3 + 6 = 9 bytes.
    EXPECT_EQ(STR_SIZE(u), text.size() - 9);
    EXPECT_EQ(*Seek_String_At_Codepoint(u, 10), 0xE2);  // was codepoint 15
    EXPECT_EQ(Seek_String_At_Codepoint(u, 35), STR_TAIL(u));

    // Not a string: units.
    OXLSER *bytes = Make_Bytes("a\xC3\xA9" "b");
    // The same bytes without the string flag: one unit is one byte, so only C3 goes and A9 stays
    // behind.
    Remove_Series_Len(bytes, 1, 1);
    EXPECT_EQ(Text_Of(bytes), "a\xA9" "b");
}


//=//// INSERTING, APPENDING, EXTENDING ///////////////////////////////////=//

TEST_F(Series_Ops, InsertAtHeadMiddleTailAndBeyond)
{
    // The returned value is the index just past the insertion, as in 3 + 2 = 5. An index of 99 is
    // clamped to the tail at 6, which gives 8.
    struct { uint32_t index; const char *result; uint32_t returned; } cases[] = {
        {0, "XYabcdef", 2}, {3, "abcXYdef", 5}, {6, "abcdefXY", 8},
        {99, "abcdefXY", 8},
    };
    for (auto &c : cases) {
        for (uint32_t capacity : {8u, 64u}) {  // inline and dynamic, in place
            SCOPED_TRACE(testing::Message() << c.index << " in " << capacity);
            OXLSER *s = Make_Bytes("abcdef", capacity);
            EXPECT_EQ(Insert_Series(s, c.index, "XY", 2), c.returned);
            EXPECT_EQ(Text_Of(s), c.result);
            EXPECT_TRUE(Terminated(s));
        }
    }

    // A full inline series grows into a dynamic one.
    std::string full = Pattern(31);
    OXLSER *s = Make_Bytes(full);
    ASSERT_FALSE(IS_SER_DYNAMIC(s));
    // The 31 bytes and their terminator fill the inline space, so two more force a move to dynamic
    // storage with the old content carried over.
    EXPECT_EQ(Insert_Series(s, 3, "XY", 2), 5u);
    EXPECT_TRUE(IS_SER_DYNAMIC(s));
    EXPECT_EQ(Text_Of(s), full.substr(0, 3) + "XY" + full.substr(3));
    EXPECT_TRUE(Terminated(s));
}

TEST_F(Series_Ops, AppendingUnitsAndCells)
{
    OXLSER *s = Make_Bytes("abc", 8);
    std::string more = Pattern(50);
    Append_Series(s, more.data(), 50);
    EXPECT_TRUE(IS_SER_DYNAMIC(s));
    EXPECT_EQ(Text_Of(s), "abc" + more);
    EXPECT_TRUE(Terminated(s));

    // Width 4: the count is in units, not bytes.
    OXLSER *w = Make_Series(2, 4, 0);
    Set_Series_Len_Non_String(w, 0);
    made.push_back(w);
    uint32_t words[] = {7, 8, 9, 10, 11};
    Append_Series(w, words, 5);
    ASSERT_EQ(SER_USED(w), 5u);
    EXPECT_EQ(memcmp(Series_Data_Raw(w), words, sizeof words), 0);
    EXPECT_TRUE(Terminated(w));

    // Cells are copied bit for bit, flags included.
    OXLARR *a = Make_Ints(2);
    OXLARR *b = Make_Ints(3);
    // The flag lives in the cell header, so the memcmp below would fail if appending rebuilt
    // headers rather than copying them.
    Set_Cell_Flag(ARR_AT(b, 1), CELL_FLAG_NEWLINE_BEFORE);
    Append_Values_Len(a, ARR_HEAD(b), 3);
    ASSERT_EQ(ARR_LEN(a), 5u);
    EXPECT_EQ(memcmp(ARR_AT(a, 2), ARR_HEAD(b), 3 * sizeof(RELVAL)), 0);
    EXPECT_TRUE(IS_END(ARR_TAIL(a)));
}

TEST_F(Series_Ops, ExtendKeepsLengthContentAndTerminator)
{
    OXLSER *s = Make_Bytes("abcdef", 8);
    Extend_Series(s, 100);
    EXPECT_EQ(Text_Of(s), "abcdef");
    // The six units in use, the 100 asked for, and one for the terminator.
    EXPECT_GE(SER_REST(s), 6u + 101u);
    EXPECT_TRUE(Terminated(s));
    Assert_Series_Core(s);

    // Room already there: nothing moves, the terminator is still written.
    uint8_t *data = Series_Data_Raw(s);
    Extend_Series(s, 10);
    EXPECT_EQ(Series_Data_Raw(s), data);
    EXPECT_TRUE(Terminated(s));

    OXLARR *a = Make_Ints(3, 3);
    Extend_Series(a, 100);
    EXPECT_EQ(ARR_LEN(a), 3u);
    EXPECT_GE(SER_REST(a), 3u + 101u);
    EXPECT_EQ(PAYLOAD(Any, ARR_AT(a, 2)).first.u, 102u);
    EXPECT_TRUE(IS_END(ARR_TAIL(a)));
    Assert_Series_Core(a);

    // Extend_Series refuses strings through an assertion, so the panic is expected only in checked
    // builds.
    if (OXL_CHECKED) {
        OXL_EXPECT_PANIC(Extend_Series(Make_String("abc"), 1), "Assertion failure");
    }
}


//=//// COPIES OF BYTE-LEVEL SEQUENCES ////////////////////////////////////=//

TEST_F(Series_Ops, CopiesOfSequences)
{
    OXLSTR *short_text = Make_String("ab\xC3\xA9" "cd");
    // Index 2 and length 3 are bytes, not codepoints, and select C3 A9 63. The 5 extra units and a
    // terminator bring the least capacity to 3 + 5 + 1 = 9.
    OXLSER *part = Copy_Sequence_At_Len_Extra(short_text, 2, 3, 5);
    made.push_back(part);
    EXPECT_EQ(Text_Of(part), "\xC3\xA9" "c");
    EXPECT_TRUE(Terminated(part));
    EXPECT_GE(SER_REST(part), 9u);
    EXPECT_FALSE(Get_Series_Flag(part, SERIES_FLAG_IS_STRING)) << "a plain series";

    OXLSTR *s = Make_String("\xC3\xA9" + Pattern(39));
    Seek_String_At_Codepoint(s, 10);
    ASSERT_NE(LINK(s).node, nullptr);
    OXLSER *whole = Copy_Sequence_Core(s, 0);
    made.push_back(whole);
    EXPECT_TRUE(IS_SER_STRING(whole));
    EXPECT_TRUE(Get_Series_Flag(whole, SERIES_FLAG_STRING_NONSYMBOL));
    EXPECT_EQ(Text_Of(whole), Text_Of(s));
    EXPECT_EQ(STR_LEN(static_cast<OXLSTR *>(whole)), 40u);
    // The copy keeps the flags and codepoint length, but not the link to the source's bookmark.
    EXPECT_EQ(LINK(whole).node, nullptr) << "no bookmark";
    EXPECT_TRUE(Terminated(whole));

    uint32_t words[] = {1, 2, 3};
    OXLSER *w = Make_Series(4, 4, 0);
    made.push_back(w);
    memcpy(Series_Data_Raw(w), words, sizeof words);
    Set_Series_Len_Non_String(w, 3);
    OXLSER *wcopy = Copy_Sequence_Core(w, 0);
    made.push_back(wcopy);
    EXPECT_EQ(SER_WIDE(wcopy), 4u);
    EXPECT_EQ(SER_USED(wcopy), 3u);
    EXPECT_EQ(memcmp(Series_Data_Raw(wcopy), words, sizeof words), 0);
    EXPECT_TRUE(Terminated(wcopy));
}


//=//// RESETS AND CLEARING ///////////////////////////////////////////////=//

TEST_F(Series_Ops, ClearZeroesTheWholeAllocation)
{
    OXLSER *s = Make_Bytes(Pattern(100), 128);
    Remove_Series_Units(s, 0, 10);
    ASSERT_EQ(SER_BIAS(s), 10u);
    uint64_t total = SER_TOTAL(s);

    Clear_Series(s);
    EXPECT_EQ(SER_BIAS(s), 0u);
    EXPECT_EQ(SER_USED(s), 90u) << "the length is unchanged";
    const uint8_t *p = Series_Data_Raw(s);
    // Runs to the full allocation, not just the 90 bytes in use, so the former head room and the
    // unused capacity are covered too.
    for (uint64_t n = 0; n < total; ++n)
        ASSERT_EQ(p[n], 0) << "byte " << n;

    OXLSER *inline_series = Make_Bytes("abc", 16);
    Clear_Series(inline_series);
    EXPECT_EQ(SER_USED(inline_series), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(Series_Data_Raw(inline_series)), 4),
              std::string(4, '\0'));

    if (OXL_CHECKED) {
        OXL_EXPECT_PANIC(Clear_Series(Make_Ints(2)), "Assertion failure");
        // Clear_Series refuses a frozen series as well as an array. The flag is taken off again
        // afterwards so TearDown gets the series in its ordinary state.
        Set_Series_Info(inline_series, SERIES_INFO_FROZEN);
        OXL_EXPECT_PANIC(Clear_Series(inline_series), "Assertion failure");
        Clear_Series_Info(inline_series, SERIES_INFO_FROZEN);
    }
}

TEST_F(Series_Ops, ResetBufferOpensRoomAtTheHead)
{
    OXLSER *buf = Make_Bytes(Pattern(40), 64);
    Remove_Series_Units(buf, 0, 5);
    // Drops the bias of 5, sets the length to the 20 units asked for and returns a pointer to the
    // first. The old length of 35 does not matter.
    uint8_t *head = Reset_Buffer(buf, 20);
    EXPECT_EQ(SER_BIAS(buf), 0u);
    EXPECT_EQ(SER_USED(buf), 20u);
    EXPECT_EQ(head, Series_Data_Raw(buf));
    EXPECT_EQ(head, Allocation_Start(buf));

    OXL_EXPECT_PANIC(Reset_Buffer(nullptr, 1), "buffer not yet allocated");
}


//=//// SOUNDNESS CHECKS //////////////////////////////////////////////////=//

TEST_F(Series_Ops, AssertionsFindBrokenSeries)
{
    OXLSER *s = Make_Bytes("abc", 64);
    Assert_Series_Core(s);
    Assert_Series_Term_Core(s);

    // Each break is undone after its check, so the next one tests a single fault and TearDown
    // frees sound series.
    Series_Data_Raw(s)[3] = 'x';  // terminator overwritten
    OXL_EXPECT_PANIC(Assert_Series_Core(s), "");
    Series_Data_Raw(s)[3] = 0;

    OXLARR *a = Make_Ints(2, 8);
    Assert_Series_Core(a);
    // Cell 2 is the tail of a two-cell array, so this header overwrites the END. The capacity of 8
    // gives the cell room.
    Reset_Cell_Header(ARR_AT(a, 2), OXL_INTEGER, 0);  // no END at the tail
    OXL_EXPECT_PANIC(Assert_Series_Term_Core(a), "");
    Set_Array_Len_And_Terminate(a, 2);

    // This info bit must stay clear in a sound series; setting it alone is enough to make the
    // check panic.
    s->info.bits |= SERIES_INFO_1_IS_FALSE;
    OXL_EXPECT_PANIC(Assert_Series_Core(s), "");
    s->info.bits &= ~SERIES_INFO_1_IS_FALSE;

    // The series is sound here, as this call panics by design. The middle of the pattern lets
    // further lines stand between the two expected messages.
    OXL_EXPECT_PANIC(Panic_Series_Debug(s),
        "unmanaged series was likely created during evaluator tick: [0-9]+\n"
        "(.|\n)*Executable not built with DEBUG_SERIES_ORIGINS, no more info");
}

}  // namespace

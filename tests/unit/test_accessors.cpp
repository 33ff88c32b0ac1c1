// Accessors of scalar, logic and handle cells: round trips per kind, the
// persistent bits an initialiser keeps, range failures, truth and
// conditions, pair coordinates, managed handles and the read-only test.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <vector>

#include "sys-node.hpp"
#include "sys-protect.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-nulled.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-handle.hpp"
#include "datatypes/sys-pair.hpp"
#include "datatypes/sys-date.hpp"
#include "datatypes/sys-time.hpp"
#include "datatypes/sys-money.hpp"
#include "datatypes/sys-tuple.hpp"
#include "datatypes/sys-bitset.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-datatype.hpp"
#include "error-setup.hpp"
#include "core-fixture.hpp"

namespace {

using oxl_test::Local;

// Cells are written either through their initialisers or straight into their header, extra and
// payload words, then read back through the accessors, so that both the stored layout and the
// value are pinned down. Cells under test mostly sit in Local holders, whose stack lifetime bit
// has to survive each write. Failure cases come after the good ones and name the expected category
// and id, while broken preconditions are tried under OXL_CHECKED. Arrays put on the fixture's
// managed list are left to it; nodes a test keeps to itself are freed at its end.
class Accessors : public oxl_test::Pool_Core {};


TEST_F(Accessors, IntegerDecimalLogicRoundTripAndKeepPersistentBits)
{
    const int64_t ints[] = {INT64_MIN, -1, 0, 1, INT64_MAX};
    for (int64_t i : ints) {
        Local v;
        Init_Integer_Cell(v.get(), i);
        EXPECT_EQ(VAL_TYPE(v.get()), OXL_INTEGER);
        EXPECT_EQ(Cell_Int64(v.get()), i);
        // Flipping the lowest bit gives a different number at both ends of the range without
        // overflow: INT64_MAX becomes INT64_MAX - 1 and INT64_MIN becomes INT64_MIN + 1, where
        // adding 1 to INT64_MAX would be undefined.
        Cell_Int64_Ref(v.get()) = i ^ 1;
        EXPECT_EQ(Cell_Int64(v.get()), i ^ 1);
        // a stack cell stays a stack cell
        EXPECT_EQ(v.get()->header.bits & CELL_MASK_PERSIST,
                  NODE_FLAG_NODE | NODE_FLAG_CELL | CELL_FLAG_STACK_LIFETIME);
    }

    const double decs[] = {-0.0, 1.5, -1e308, std::numeric_limits<double>::infinity()};
    for (double d : decs) {
        Local v;
        Init_Decimal_Cell(v.get(), d);
        EXPECT_EQ(VAL_TYPE(v.get()), OXL_DECIMAL);
        // The sign is compared apart from the value because -0.0 == 0.0 holds, so the equality
        // check alone would miss a lost minus sign.
        EXPECT_EQ(std::signbit(Cell_Decimal(v.get())), std::signbit(d));
        EXPECT_EQ(Cell_Decimal(v.get()), d);
    }

    Local v;
    Init_Decimal_Cell(v.get(), 0.25);
    // Both flags are set by hand on a live cell so that the next initialiser has something to
    // drop; neither is among the persistent bits.
    v.get()->header.bits |= CELL_FLAG_NEWLINE_BEFORE | CELL_FLAG_CONST;
    Init_Logic_Cell(v.get(), true);  // a reset drops the old cell flags
    EXPECT_EQ(VAL_TYPE(v.get()), OXL_LOGIC);
    EXPECT_TRUE(VAL_LOGIC(v.get()));
    EXPECT_FALSE(Get_Cell_Flag(v.get(), CELL_FLAG_NEWLINE_BEFORE | CELL_FLAG_CONST));
    Init_Logic_Cell(v.get(), false);
    EXPECT_FALSE(VAL_LOGIC(v.get()));
}

TEST_F(Accessors, Int32AccessRange)
{
    Local v;
    for (int64_t ok : {int64_t{INT32_MIN}, int64_t{INT32_MAX}, int64_t{0}}) {
        Init_Integer_Cell(v.get(), ok);
        EXPECT_EQ(Cell_Int32_May_Fail(v.get()), ok);
    }
    // The limits are widened to 64 bits before the step outside, so 2147483648 and -2147483649 are
    // real values rather than 32-bit overflow.
    for (int64_t bad : {int64_t{INT32_MAX} + 1, int64_t{INT32_MIN} - 1}) {
        Init_Integer_Cell(v.get(), bad);
        OXL_EXPECT_ERROR(Cell_Int32_May_Fail(v.get()), "Math", "out-of-range");
    }
}

TEST_F(Accessors, CharCellsCarryTheirUTF8)
{
    struct Case {
        uint32_t c;
        std::vector<uint8_t> utf8;
    };
    // The rows sit on both sides of each change in encoded length: 0x7F takes one byte and 0x80
    // two, 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four. The last row is the highest
    // codepoint Unicode allows.
    const Case cases[] = {
        {0x00, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
    };
    for (const Case &k : cases) {
        Local v;
        Init_Char_Cell_May_Fail(v.get(), k.c);
        EXPECT_EQ(VAL_TYPE(v.get()), OXL_CHAR);
        EXPECT_EQ(Cell_Codepoint_Ref(v.get()), k.c);
        // The payload is a size byte, the encoded bytes and a zero byte. For 0x80 that is 2, C2,
        // 80, 0. Codepoint 0 is stored as 1, 0, 0, so its length must come from the size byte and
        // not from a search for the terminator.
        const uint8_t *bp = PAYLOAD(Char, v.get()).size_then_encoded;
        ASSERT_EQ(bp[0], k.utf8.size()) << std::hex << k.c;
        EXPECT_EQ(std::vector<uint8_t>(bp + 1, bp + 1 + bp[0]), k.utf8) << std::hex << k.c;
        EXPECT_EQ(bp[1 + bp[0]], 0) << std::hex << k.c;
    }

    Local v;
    OXL_EXPECT_ERROR(Init_Char_Cell_May_Fail(v.get(), 0x110000), "Internal", "codepoint-too-high");
    // Surrogates lie below the maximum codepoint but have no UTF-8 form, so they raise a different
    // error from 0x110000. These two calls try both ends of that range, D800 and DFFF.
    OXL_EXPECT_ERROR_INT(Init_Char_Cell_May_Fail(v.get(), 0xD800), "Math", "out-of-range", "55296");
    OXL_EXPECT_ERROR_INT(Init_Char_Cell_May_Fail(v.get(), 0xDFFF), "Math", "out-of-range", "57343");
}

TEST_F(Accessors, TypesetBitsSplitAcrossExtraAndPayload)
{
    Local v;
    // Bits 31 and 32 are the neighbours of the split: the first must land at the top of low_bits
    // and the second at the bottom of high_bits. A wrong shift or a sign extension would show up
    // in the 64-bit loop below.
    uint64_t bits = (uint64_t{1} << 0) | (uint64_t{1} << 31) | (uint64_t{1} << 32)
        | (uint64_t{1} << OXL_INTEGER) | (uint64_t{1} << OXL_TS_REFINEMENT);
    int dummy_spelling = 0;  // only its address is stored
    Init_Param_Cell(v.get(), OXL_P_LOCAL,
        reinterpret_cast<OXLSTR *>(&dummy_spelling), bits);

    // A parameter cell answers to two kinds: the raw kind byte holds the parameter class, while
    // CELL_KIND reports a typeset. Code that needs the class has to read the unchecked byte.
    EXPECT_EQ(KIND_BYTE_UNCHECKED(v.get()), OXL_P_LOCAL);
    EXPECT_EQ(CELL_KIND(v.get()), OXL_TYPESET);
    EXPECT_TRUE(IS_PARAM(v.get()));
    EXPECT_TRUE(GET_CELL_FLAG(v.get(), FIRST_IS_NODE));
    EXPECT_EQ(PAYLOAD(Typeset, v.get()).low_bits, static_cast<uint32_t>(bits));
    EXPECT_EQ(EXTRA(Typeset, v.get()).high_bits, static_cast<uint32_t>(bits >> 32));
    for (unsigned n = 0; n < 64; ++n)
        EXPECT_EQ(TYPE_CHECK(v.get(), n), ((bits >> n) & 1) != 0) << n;
    if (OXL_CHECKED) {  // an assertion: compiled only in checked builds
        OXL_EXPECT_PANIC(TYPE_CHECK(v.get(), 64), "n < OXL_MAX_PLUS_MAX");
    }
}

TEST_F(Accessors, DateTimeMoneyTupleReadStoredWords)
{
    Local date;
    Reset_Cell_Header(date.get(), OXL_DATE, 0);
    // 2024-02-29, zone -20 (5 hours west): 2024 | 2 << 16 | 29 << 20 | -20 << 25
    uint32_t word = 2024u | (2u << 16) | (29u << 20) | (static_cast<uint32_t>(-20) << 25);
    // The zone takes the top 7 bits. Shifting the unsigned form of -20 left by 25 keeps 1101100,
    // which is 108, and a signed 7-bit read gives 108 - 128 = -20.
    date.get()->extra.Any.u = word;
    date.get()->payload.first.i = 3600LL * 1000000000LL;
    EXPECT_EQ(VAL_DATE(date.get()).year, 2024u);
    EXPECT_EQ(VAL_DATE(date.get()).month, 2u);
    EXPECT_EQ(VAL_DATE(date.get()).day, 29u);
    EXPECT_EQ(VAL_DATE(date.get()).zone, -20);
    EXPECT_TRUE(Does_Date_Have_Time(date.get()));
    EXPECT_EQ(Cell_Nanoseconds(date.get()), 3600LL * 1000000000LL);
    VAL_DATE(date.get()).zone = NO_DATE_ZONE;
    EXPECT_EQ(date.get()->extra.Any.u32 >> 25, 0x40u);  // zone bits 1000000

    // The time of a date shares the payload word with this marker, so callers must ask
    // Does_Date_Have_Time before reading nanoseconds.
    date.get()->payload.first.i = NO_DATE_TIME;
    EXPECT_FALSE(Does_Date_Have_Time(date.get()));
    if (OXL_CHECKED) {
        OXL_EXPECT_PANIC(Cell_Nanoseconds(date.get()), "Does_Date_Have_Time");
    }

    Local time;
    Reset_Cell_Header(time.get(), OXL_TIME, 0);
    time.get()->payload.first.i = -5;
    EXPECT_EQ(Cell_Nanoseconds(time.get()), -5);

    Local money;
    Reset_Cell_Header(money.get(), OXL_MONEY, 0);
    money.get()->extra.Any.u = 0xDEADBEEF;
    money.get()->payload.first.u = 0x01234567;
    // This word packs three parts: the sign in bit 31, the top 23 bits of the significand in bits
    // 8 to 30, and a signed exponent in the low byte, where 0xFE reads as -2.
    money.get()->payload.second.u = 0x80000000u | (0x7FFFFFu << 8) | 0xFE;  // exp -2
    Deci d;
    Cell_Money_Deci(&d, money.get());
    EXPECT_EQ(d.low, 0xDEADBEEFu);
    EXPECT_EQ(d.mid, 0x01234567u);
    EXPECT_EQ(d.high, 0x7FFFFFu);
    EXPECT_EQ(d.negative, 1u);
    EXPECT_EQ(d.exponent, -2);
    // The low part of the significand sits in a pointer-sized field but may use only 32 bits of
    // it; bit 32 breaks that rule and must trip the assertion.
    money.get()->extra.Any.u = uintptr_t{1} << 32;
    if (OXL_CHECKED) {
        OXL_EXPECT_PANIC(Cell_Money_Deci(&d, money.get()), "u <= UINT32_MAX");
    }

    Local tuple;
    Reset_Cell_Header(tuple.get(), OXL_TUPLE, 0);
    // The count of 3 leaves out the zero that ends the string literal.
    memcpy(Cell_Tuple_Bytes(tuple.get()), "\x01\x02\x03", 3);
    tuple.get()->extra.Any.u = 3;
    EXPECT_EQ(Cell_Tuple_Bytes(tuple.get())[2], 3);
}

TEST_F(Accessors, TruthAndConditions)
{
    OXLARR *a = New_Array_Core(0, 0);
    managed.push_back(a);

    struct Case {
        const char *what;
        // Lambdas without captures convert to this plain function pointer, so the shared array has
        // to arrive as a parameter; makers that need no array leave it unnamed.
        void (*make)(RELVAL *, OXLARR *);
        bool truthy;
        bool condition;
    };
    const Case cases[] = {
        {"blank", [](RELVAL *v, OXLARR *) { Reset_Cell_Header(v, OXL_BLANK, 0); }, false, false},
        {"null", [](RELVAL *v, OXLARR *) { Reset_Cell_Header(v, OXL_NULLED, 0); }, false, false},
        {"false", [](RELVAL *v, OXLARR *) { Init_Logic_Cell(v, false); }, false, false},
        {"true", [](RELVAL *v, OXLARR *) { Init_Logic_Cell(v, true); }, true, true},
        {"zero", [](RELVAL *v, OXLARR *) { Init_Integer_Cell(v, 0); }, true, true},
        {"quoted null", [](RELVAL *v, OXLARR *) {
            Reset_Cell_Header(v, OXL_NULLED, 0);
            // One quote level turns a false value into a true one, since the test judges the
            // quoted value and not the null inside it.
            Add_Quote_Levels_Core(v, 1);
        }, true, true},
        {"quoted blank", [](RELVAL *v, OXLARR *) {
            Reset_Cell_Header(v, OXL_BLANK, 0);
            Add_Quote_Levels_Core(v, 1);
        }, true, true},
        {"evaluated block", [](RELVAL *v, OXLARR *a) {
            Init_Any_Series_At_Core(v, OXL_BLOCK, a, 0, nullptr);
        }, true, true},
        {"quoted literal block", [](RELVAL *v, OXLARR *a) {
            Init_Any_Series_At_Core(v, OXL_BLOCK, a, 0, nullptr);
            // The flag goes on after the initialiser, which writes the cell header. The same flag
            // on an unquoted block makes the condition test fail further down, so this row shows
            // that the quote lifts that refusal.
            SET_CELL_FLAG(v, UNEVALUATED);
            Add_Quote_Levels_Core(v, 1);
        }, true, true},
    };
    for (const Case &c : cases) {
        Local v;
        c.make(v.get(), a);
        EXPECT_EQ(IS_TRUTHY(v.get()), c.truthy) << c.what;
        EXPECT_EQ(Condition_Is_True_May_Fail(v.get()), c.condition) << c.what;
    }

    Local v;
    Reset_Cell_Header(v.get(), OXL_VOID, 0);
    OXL_EXPECT_ERROR(IS_TRUTHY(v.get()), "Script", "void-conditional");

    Init_Any_Series_At_Core(v.get(), OXL_BLOCK, a, 0, nullptr);
    SET_CELL_FLAG(v.get(), UNEVALUATED);
    EXPECT_TRUE(IS_TRUTHY(v.get()));
    // The two tests part ways here: plain truth accepts a literal block, but a condition refuses
    // it. The evaluated block in the table, without the flag, passes both.
    OXL_EXPECT_ERROR(Condition_Is_True_May_Fail(v.get()), "Script", "block-conditional");
}

TEST_F(Accessors, NullConversions)
{
    Local v;
    Reset_Cell_Header(v.get(), OXL_NULLED, 0);
    EXPECT_EQ(Nulled_To_C_Null(v.get()), nullptr);
    Nulled_To_Void(v.get());
    EXPECT_EQ(VAL_TYPE(v.get()), OXL_VOID);
    // A cell that is not null comes back as the same pointer, so the conversion makes no copy.
    EXPECT_EQ(Nulled_To_C_Null(v.get()), v.get());

    Reset_Cell_Header(v.get(), OXL_BLANK, 0);
    Nulled_To_Void(v.get());
    EXPECT_EQ(VAL_TYPE(v.get()), OXL_BLANK);
}

TEST_F(Accessors, PairCoordinatesRoundHalfUpWithin32Bits)
{
    OXLVAL *pairing = Alloc_Pairing();
    Local pair;
    Reset_Cell_Header(pair.get(), OXL_PAIR, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, pair.get()).first.p = pairing;
    EXPECT_EQ(Cell_Pairing(pair.get()), pairing);

    struct Case {
        double x;
        int32_t expect;
    };
    // Halves go towards positive infinity, as floor(x + 0.5) does: 2.5 gives 3, -2.5 gives -2 and
    // -0.51 gives -1. The last two rows lie outside 32 bits before rounding but inside after it,
    // so the range must be judged on the rounded number.
    const Case cases[] = {
        {2.5, 3}, {-2.5, -2}, {2.4999, 2}, {-0.5, 0}, {-0.51, -1},
        {2147483647.4, 2147483647}, {-2147483648.5, -2147483648},
    };
    Init_Integer_Cell(pairing, -7);  // Y
    for (const Case &c : cases) {
        Init_Decimal_Cell(pairing + 1, c.x);  // X
        EXPECT_EQ(Cell_Pair_X_Int(pair.get()), c.expect) << c.x;
        EXPECT_EQ(Cell_Pair_Y_Int(pair.get()), -7);
    }

    // Outside 32 bits, or NaN, is out of range (no silent clamp, no UB).
    for (double bad : {1e10, 2147483647.5, -2147483648.6, std::nan("")}) {
        // 2147483647.5 rounds up to 2147483648 and -2147483648.6 rounds down to -2147483649, each
        // one step too far. NaN fails every ordered comparison, so a check written as "too low or
        // too high" would let it through.
        Init_Decimal_Cell(pairing + 1, bad);
        OXL_EXPECT_ERROR(Cell_Pair_X_Int(pair.get()), "Math", "out-of-range");
    }
    Init_Integer_Cell(pairing, int64_t{1} << 40);
    OXL_EXPECT_ERROR(Cell_Pair_Y_Int(pair.get()), "Math", "out-of-range");

    // The pairing was not made managed, so the test frees it; the pair cell merely points at it.
    Free_Pairing(pairing);
}

// The cleaner is a plain function pointer with no context argument, so what it saw has to be
// recorded at namespace scope.
int cleaner_calls = 0;
const void *cleaned_data = nullptr;

void Count_Cleanup(const OXLVAL *v)
{
    ++cleaner_calls;
    cleaned_data = v->extra.Any.p;
}

TEST_F(Accessors, HandlesPlainAndShared)
{
    static char buffer[16];

    Local plain;
    Init_Handle_Data(plain.get(), buffer, sizeof buffer);
    EXPECT_EQ(VAL_HANDLE_CDATA_P(plain.get()), buffer);
    EXPECT_EQ(VAL_HANDLE_LENGTH_U(plain.get()), sizeof buffer);
    EXPECT_FALSE(GET_CELL_FLAG(plain.get(), FIRST_IS_NODE));
    if (OXL_CHECKED) {
        OXL_EXPECT_PANIC(Init_Handle_Data(plain.get(), buffer, 0), "length != 0");
    }

    // The counter outlives a single run of the test, so it is cleared here for the exact counts
    // below to hold when tests are repeated in one process.
    cleaner_calls = 0;
    Local shared, copy;
    Init_Handle_Managed(shared.get(), buffer, 4, &Count_Cleanup);
    Copy_Cell_Value(copy.get(), shared.get());
    // The shared data and length live in the one cell of this array, and both handle cells just
    // point to it. That is why the length of 9 written below shows through each of them.
    OXLARR *a = reinterpret_cast<OXLARR *>(PAYLOAD(Handle, shared.get()).singular);
    EXPECT_TRUE(IS_SER_MANAGED(a));
    EXPECT_FALSE(IS_SER_DYNAMIC(a));
    EXPECT_EQ(VAL_HANDLE_CDATA_P(copy.get()), buffer);
    EXPECT_EQ(VAL_HANDLE_LENGTH_U(copy.get()), 4u);

    // A change through the shared cell is seen by every copy.
    PAYLOAD(Handle, ARR_SINGLE(a)).length = 9;
    EXPECT_EQ(VAL_HANDLE_LENGTH_U(shared.get()), 9u);
    EXPECT_EQ(VAL_HANDLE_LENGTH_U(copy.get()), 9u);

    EXPECT_EQ(cleaner_calls, 0);
    GC_Kill_Series(a);  // as the collector's sweep would
    // Two cells refer to the handle, yet the cleaner runs once, because it belongs to the array
    // and not to the cells. From here on both cells point at a dead array and must not be read.
    EXPECT_EQ(cleaner_calls, 1);
    EXPECT_EQ(cleaned_data, buffer);
}

TEST_F(Accessors, ValueReadOnlyTest)
{
    OXLARR *a = New_Array_Core(0, 0);
    managed.push_back(a);
    Local v;
    Init_Any_Series_At_Core(v.get(), OXL_BLOCK, a, 0, nullptr);

    // Nothing is asserted because returning without raising an error is the expected result.
    Fail_If_Value_Read_Only(v.get(), nullptr);  // neither locked nor const

    SET_CELL_FLAG(v.get(), CONST);
    OXL_EXPECT_ERROR(Fail_If_Value_Read_Only(v.get(), nullptr), "Access", "const-value");

    // The cell is still const here, so the expected id also fixes the order of the checks: a
    // protected series is reported before a const value.
    Set_Series_Info(a, SERIES_INFO_PROTECTED);
    OXL_EXPECT_ERROR(Fail_If_Value_Read_Only(v.get(), nullptr), "Access", "series-protected");
    Clear_Series_Info(a, SERIES_INFO_PROTECTED);
}

TEST_F(Accessors, ActionAndBitsetPayloads)
{
    // An action's paramlist names its details; the details array's MISC
    // holds the dispatcher and its LINK the specialty.
    OXLARR *paramlist = New_Array_Core(1, SERIES_FLAG_ALWAYS_DYNAMIC);
    OXLARR *details = New_Array_Core(1, 0);
    OXLARR *exemplar = New_Array_Core(1, ARRAY_FLAG_IS_VARLIST | SERIES_FLAG_ALWAYS_DYNAMIC);

    RELVAL *archetype = ARR_HEAD(paramlist);
    Reset_Cell_Header(archetype, OXL_ACTION, CELL_MASK_ACTION);
    archetype->extra.Binding.node = nullptr;
    PAYLOAD(Any, archetype).first.node = NOD(paramlist);
    // The action cell sits in slot 0 of its own paramlist and points to both arrays, so the
    // accessors can start from either the cell or the paramlist.
    PAYLOAD(Any, archetype).second.node = NOD(details);
    Set_Array_Len_And_Terminate(paramlist, 1);

    static const OXLVAL result{};
    OXLDISP dispatcher = [](OXLFRM *) -> const OXLVAL * { return &result; };
    // The dispatcher is stored as an untyped pointer and must be cast back to the same function
    // type before use. The test compares the pointer and does not call it.
    MISC(details).any = reinterpret_cast<void *>(dispatcher);

    EXPECT_EQ(VAL_ACT_DETAILS(archetype), details);
    EXPECT_EQ(Cell_Action_Dispatcher(archetype), dispatcher);

    LINK(details).node = paramlist;  // not specialized
    EXPECT_EQ(Action_Exemplar(paramlist), nullptr);
    // The same LINK field serves both cases, so the kind of array found there decides the answer:
    // a paramlist means no exemplar, and an array flagged as a varlist is the exemplar.
    LINK(details).node = exemplar;
    EXPECT_EQ(reinterpret_cast<OXLSER *>(Action_Exemplar(paramlist)), exemplar);

    Local bitset;
    Reset_Cell_Header(bitset.get(), OXL_BITSET, CELL_FLAG_FIRST_IS_NODE);
    // The accessor hands back the node in the first payload slot, so any series will do for this
    // check, and the details array is reused.
    PAYLOAD(Any, bitset.get()).first.node = NOD(details);
    EXPECT_EQ(Cell_Bitset(bitset.get()), details);

    Free_Unmanaged_Series(exemplar);
    Free_Unmanaged_Series(details);
    Free_Unmanaged_Series(paramlist);
}

}  // namespace

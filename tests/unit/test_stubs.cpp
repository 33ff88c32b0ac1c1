// Argument helpers: numeric conversions and their limits, limited
// arithmetic, /PART resolution, series cells and the form conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "sys-node.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-logic.hpp"
#include "error-setup.hpp"
#include "core-fixture.hpp"

namespace {

using oxl_test::Local;

// These helpers return the cell they fill, so a call can be nested in the conversion under test.
// The same Local can be filled again for the next value.
RELVAL *Int(Local &l, int64_t i) { return Init_Integer_Cell(l.get(), i); }
RELVAL *Dec(Local &l, double d) { return Init_Decimal_Cell(l.get(), d); }

// The cell is filled as a decimal and then relabelled. Both the kind byte and the mirror byte must
// change, or the cell would carry two different kinds.
RELVAL *Pct(Local &l, double d) {
    Init_Decimal_Cell(l.get(), d);
    *mutable_KIND_BYTE(l.get()) = OXL_PERCENT;
    *mutable_MIRROR_BYTE(l.get()) = OXL_PERCENT;
    return l.get();
}

// This is the first value above INT64_MAX and is exact as a double, whereas INT64_MAX itself is
// not. Its negative is exactly INT64_MIN, so only the positive one is out of range.
const double TWO_63 = 9223372036854775808.0;

class Stubs : public oxl_test::Pool_Core {
  protected:

    // A BLOCK! of `len` integers at the index.
    OXLARR *Make_Block(RELVAL *out, uint32_t len, uint32_t index) {
        OXLARR *a = New_Array_Core(len, 0);
        // Each cell holds its own position. The length is set only after the cells up to it are
        // filled.
        for (uint32_t n = 0; n < len; ++n)
            Init_Integer_Cell(ARR_AT(a, n), n);
        Set_Array_Len_And_Terminate(a, len);
        Init_Any_Series_At_Core(out, OXL_BLOCK, a, index, nullptr);
        // Making the series cell turned the array into a managed one, so it is recorded here and
        // not freed by hand.
        managed.push_back(a);
        return a;
    }
};


TEST_F(Stubs, Int32TruncatesAndRefusesWhatDoesNotFit)
{
    struct Case { double d; int32_t expect; };
    // The limits apply to the truncated value: 2147483647.9 becomes INT32_MAX and passes, while
    // 2147483648.0 below fails. Truncation goes toward zero, so -1.9 gives -1.
    const Case cases[] = {
        {2147483647.9, 2147483647}, {-2147483648.5, -2147483648},
        {-1.9, -1}, {1.9, 1}, {-0.0, 0},
    };
    for (const Case &c : cases) {
        Local l;
        EXPECT_EQ(Int32(Dec(l, c.d)), c.expect) << c.d;
    }
    Local l;
    EXPECT_EQ(Int32(Int(l, INT32_MIN)), INT32_MIN);

    // NaN compares false with both limits, so a test that only asks whether the value is too small
    // or too large would let it through.
    for (double bad : {2147483648.0, -2147483649.0, std::nan(""), HUGE_VAL}) {
        Dec(l, bad);
        OXL_EXPECT_ERROR(Int32(l.get()), "Math", "out-of-range");
    }
    // The sum is made in 64 bits, as INT32_MAX + 1 would overflow an int.
    Int(l, int64_t{INT32_MAX} + 1);
    OXL_EXPECT_ERROR(Int32(l.get()), "Math", "out-of-range");
    Pct(l, 0.5);  // an assertion in checked builds, out of range otherwise
    if (OXL_CHECKED)
        OXL_EXPECT_PANIC(Int32(l.get()), "IS_INTEGER\\(val\\)");
    else
        OXL_EXPECT_ERROR(Int32(l.get()), "Math", "out-of-range");
}

TEST_F(Stubs, SignRules)
{
    struct Case { int64_t n; int sign; bool ok; };
    // Sign 0 takes zero and positive numbers, 1 only positive ones and -1 only negative ones. Zero
    // is therefore refused by both strict signs.
    const Case cases[] = {
        {0, 0, true}, {-1, 0, false}, {5, 0, true},
        {0, 1, false}, {1, 1, true},
        {-1, -1, true}, {0, -1, false},
    };
    for (const Case &c : cases) {
        Local l;
        Int(l, c.n);
        if (c.ok) {
            EXPECT_EQ(Int32s(l.get(), c.sign), c.n);
            EXPECT_EQ(Int64s(l.get(), c.sign), c.n);
        }
        else {
            // A wrong sign is reported with the same error as a number that does not fit.
            OXL_EXPECT_ERROR(Int32s(l.get(), c.sign), "Math", "out-of-range");
            OXL_EXPECT_ERROR(Int64s(l.get(), c.sign), "Math", "out-of-range");
        }
    }
}

TEST_F(Stubs, Int64ConversionsOfDecimals)
{
    Local l;
    // The lowest 64-bit integer is exact as a double and must be accepted, though its positive
    // counterpart is refused below.
    EXPECT_EQ(Int64s(Dec(l, -TWO_63), 0 - 1), INT64_MIN);
    EXPECT_EQ(Int64(Dec(l, -TWO_63)), INT64_MIN);
    EXPECT_EQ(Int64(Dec(l, -3.99)), -3);
    // A percent is converted by its stored number without scaling, so 12.7 gives 12 and not 1270.
    EXPECT_EQ(Int64(Pct(l, 12.7)), 12);
    EXPECT_EQ(Int64(Int(l, INT64_MAX)), INT64_MAX);

    for (double bad : {TWO_63, 1e19, -1e19, std::nan("")}) {
        Dec(l, bad);
        OXL_EXPECT_ERROR(Int64(l.get()), "Math", "out-of-range");
        OXL_EXPECT_ERROR(Int64s(l.get(), 0 - 1), "Math", "out-of-range");
    }
    Init_Logic_Cell(l.get(), true);
    // A cell of an unsuitable type is a bad value, not a number out of range.
    OXL_EXPECT_ERROR(Int64(l.get()), "Script", "bad-value");
}

TEST_F(Stubs, NumFromArgAndDec64)
{
    Local l;
    // Logic values map to 1 and 2, not to 1 and 0, so false gives a usable number as well.
    EXPECT_EQ(Get_Num_From_Arg(Init_Logic_Cell(l.get(), true)), 1);
    EXPECT_EQ(Get_Num_From_Arg(Init_Logic_Cell(l.get(), false)), 2);
    EXPECT_EQ(Get_Num_From_Arg(Int(l, -7)), -7);
    EXPECT_EQ(Get_Num_From_Arg(Pct(l, 3.9)), 3);
    Dec(l, std::nan(""));
    OXL_EXPECT_ERROR(Get_Num_From_Arg(l.get()), "Math", "out-of-range");
    // This integer is valid in its cell but too large for the 32-bit result, so it must fail and
    // not lose its upper bits.
    Int(l, int64_t{1} << 33);
    OXL_EXPECT_ERROR(Get_Num_From_Arg(l.get()), "Math", "out-of-range");
    Reset_Cell_Header(l.get(), OXL_BLANK, 0);
    OXL_EXPECT_ERROR(Get_Num_From_Arg(l.get()), "Script", "bad-value");

    EXPECT_EQ(Dec64(Int(l, -3)), -3.0);
    EXPECT_EQ(Dec64(Pct(l, 0.25)), 0.25);
    Reset_Cell_Header(l.get(), OXL_BLANK, 0);
    OXL_EXPECT_ERROR(Dec64(l.get()), "Script", "bad-value");

    EXPECT_EQ(Float_Int16(32767.0), 32767);
    EXPECT_EQ(Float_Int16(-32766.9), -32766);
    // Here the limits are tested before truncation, unlike in Int32: 32767.5 fails although it
    // would truncate to 32767. The range is symmetric, so -32768.0 fails too.
    for (double bad : {32767.5, -32768.0, std::nan("")})
        OXL_EXPECT_ERROR(Float_Int16(bad), "Math", "out-of-range");
}

TEST_F(Stubs, LimitedArithmetic)
{
    // The first argument decides what happens past the limit: with 0 the result is clamped, so 101
    // becomes 100, while with a kind it is an error. A result within the limit is the same either
    // way.
    EXPECT_EQ(Add_Max(0, 100, 1, 100), 100);         // clamps to max
    EXPECT_EQ(Add_Max(0, -100, -1, 100), -100);      // clamps to -max
    EXPECT_EQ(Add_Max(0, INT32_MAX, INT32_MAX, INT32_MAX), INT32_MAX);  // no wrap
    EXPECT_EQ(Add_Max(OXL_INTEGER, 40, 2, 100), 42);
    EXPECT_EQ(Mul_Max(OXL_PAIR, -6, 7, 100), -42);
    // Their type-limit errors name a DATATYPE!, which needs lib: see the
    // typed error arguments in test_errors.cpp.
}

TEST_F(Stubs, PartLengthAndIndex)
{
    enum Part_Kind { NONE, NUMBER, POSITION };
    struct Case {
        uint32_t index;       // of a 5-cell block
        Part_Kind part;
        int64_t n;            // the number, or the position's index
        uint32_t len;
        uint32_t index_after;
    };
    // The helper cuts the range to the block and moves the index back when the range runs
    // backward. From index 3, -2 covers cells 1 and 2, so the length is 2 and the index becomes 1.
    // Index 8 is first clamped to 5, and only then does -2 lead to 3.
    const Case cases[] = {
        {1, NONE, 0, 4, 1},
        {5, NONE, 0, 0, 5},
        {1, NUMBER, 2, 2, 1},
        {2, NUMBER, 1000, 3, 2},                 // cut to the tail
        {3, NUMBER, -2, 2, 1},                   // backward
        {3, NUMBER, -10, 3, 0},                  // cut to the head
        {3, NUMBER, INT32_MIN, 3, 0},            // 64-bit: no wrap
        {8, NUMBER, 2, 0, 5},                    // past the tail: clamped
        {8, NUMBER, -2, 2, 3},                   // ...then backward
        {1, POSITION, 4, 3, 1},                  // up to a later position
        {4, POSITION, 1, 3, 1},                  // back to an earlier one
        {2, POSITION, 9, 3, 2},                  // a position past the tail
    };
    for (const Case &c : cases) {
        Local series, part;
        OXLARR *a = Make_Block(series.get(), 5, c.index);
        // A null pointer means that no part was given, and the range then runs to the tail.
        const RELVAL *p = nullptr;
        if (c.part == NUMBER)
            p = Int(part, c.n);
        else if (c.part == POSITION)
            p = Init_Any_Series_At_Core(part.get(), OXL_BLOCK, a, c.n, nullptr);

        Local copy;
        // The length call may change the index of its cell, so the tail call needs a copy taken
        // beforehand to start from the same position.
        Copy_Cell_Value(copy.get(), series.get());
        EXPECT_EQ(Part_Len_May_Modify_Index(series.get(), p), c.len)
            << "index " << c.index << " part " << c.n;
        EXPECT_EQ(VAL_INDEX(series.get()), c.index_after)
            << "index " << c.index << " part " << c.n;
        // The tail is where the range ends after the index has moved: for index 3 and part -2 it
        // is 1 + 2 = 3.
        EXPECT_EQ(Part_Tail_May_Modify_Index(copy.get(), p), c.index_after + c.len);
    }

    Local series, other, dec;
    Make_Block(series.get(), 5, 0);
    // A position only makes sense within the same series, so a block cell over another array is
    // refused even though its index would fit.
    Make_Block(other.get(), 5, 2);
    EXPECT_EQ(Part_Len_May_Modify_Index(series.get(), Dec(dec, 2.9)), 2u);
    OXL_EXPECT_ERROR(Part_Len_May_Modify_Index(series.get(), other.get()), "Script", "invalid-part");
    Init_Logic_Cell(dec.get(), true);
    OXL_EXPECT_ERROR(Part_Len_May_Modify_Index(series.get(), dec.get()), "Script", "invalid-part");
}

TEST_F(Stubs, PartLimitOfAppendAndInsert)
{
    Local l;
    // The largest unsigned value means no limit. A null pointer and a nulled cell both give it, so
    // callers may pass either when the part is absent.
    EXPECT_EQ(Part_Limit_Append_Insert(nullptr), 0xFFFFFFFFu);
    Reset_Cell_Header(l.get(), OXL_NULLED, 0);
    EXPECT_EQ(Part_Limit_Append_Insert(l.get()), 0xFFFFFFFFu);
    // A negative limit becomes 0; converted directly to unsigned it would turn into a huge limit.
    EXPECT_EQ(Part_Limit_Append_Insert(Int(l, -5)), 0u);
    EXPECT_EQ(Part_Limit_Append_Insert(Int(l, 7)), 7u);
    // The cell's type decides, not its value: 7.0 is a whole number but is still refused.
    Dec(l, 7.0);
    OXL_EXPECT_TRAPPED(Part_Limit_Append_Insert(l.get()),
        "trapped _/_ \"APPEND and INSERT only take /PART limit as INTEGER!\"\n");
}

TEST_F(Stubs, SeriesCellsManageTheirSeries)
{
    OXLSER *bin = Make_Binary_Series(3, 0);
    EXPECT_FALSE(IS_SER_MANAGED(bin));
    // The count is taken while the new binary is still among the manual series, so it must drop by
    // exactly one when the cell is made.
    uint32_t manuals = SER_USED(GC_Manuals);

    Local v;
    Init_Any_Series_At_Core(v.get(), OXL_BINARY, bin, 0, nullptr);
    managed.push_back(bin);
    EXPECT_TRUE(IS_SER_MANAGED(bin));
    EXPECT_EQ(SER_USED(GC_Manuals), manuals - 1);
    EXPECT_EQ(VAL_TYPE(v.get()), OXL_BINARY);
    EXPECT_EQ(VAL_SERIES(v.get()), bin);
    EXPECT_EQ(VAL_INDEX(v.get()), 0u);
    EXPECT_TRUE(GET_CELL_FLAG(v.get(), FIRST_IS_NODE));

    OXLSER *wide = Make_Series(4, 4, 0);
    memset(Series_Data_Raw(wide), 0, 4);
    OXL_EXPECT_PANIC(Init_Any_Series_At_Core(v.get(), OXL_BINARY, wide, 0, nullptr), "series was likely created during evaluator tick");
    OXL_EXPECT_PANIC(Init_Any_String_At(v.get(), OXL_TEXT, wide, 0), "series was likely created during evaluator tick");
    // The refused series was never taken over by a cell, so it is still manual and has to be freed
    // here.
    Free_Unmanaged_Series(wide);
}

TEST_F(Stubs, FormConversionsKeepQuotesPayloadAndBinding)
{
    struct Case {
        uint8_t from;
        OXLVAL *(*convert)(RELVAL *);
        uint8_t to;
    };
    // A conversion replaces the form a value already has, so a get-word becomes a set-word. The
    // row from get-block to get-block shows that converting to the same form changes nothing.
    const Case cases[] = {
        {OXL_WORD, &Getify, OXL_GET_WORD},
        {OXL_SET_PATH, &Getify, OXL_GET_PATH},
        {OXL_SYM_GROUP, &Getify, OXL_GET_GROUP},
        {OXL_GET_BLOCK, &Getify, OXL_GET_BLOCK},
        {OXL_GET_WORD, &Setify, OXL_SET_WORD},
        {OXL_BLOCK, &Setify, OXL_SET_BLOCK},
        {OXL_PATH, &Symify, OXL_SYM_PATH},
        {OXL_SET_GROUP, &Symify, OXL_SYM_GROUP},
    };
    // The binding is a real (empty, managed) array: the conversions look at
    // the binding's header to tell a relative value from a specific one.
    OXLARR *binding_stand_in = New_Array_Core(1, NODE_FLAG_MANAGED);
    managed.push_back(binding_stand_in);
    for (const Case &c : cases) {
        for (uintptr_t quotes : {0u, 1u, 3u}) {
            Local v;
            Reset_Cell_Header(v.get(), c.from, CELL_FLAG_FIRST_IS_NODE | CELL_FLAG_NEWLINE_BEFORE);
            // The payload and the binding point at the same array, so one comparison value serves
            // to show that both survive the conversion.
            PAYLOAD(Any, v.get()).first.p = binding_stand_in;
            PAYLOAD(Any, v.get()).second.u = 0;
            v.get()->extra.Any.p = binding_stand_in;
            // Quotes are added last because resetting the header writes a plain kind.
            Add_Quote_Levels_Core(v.get(), quotes);

            c.convert(v.get());
            EXPECT_EQ(Quote_Depth_Of(v.get()), quotes) << int{c.from};
            EXPECT_EQ(CELL_KIND(v.get()), c.to) << int{c.from};
            // The quote levels share the byte with the kind, so a conversion must replace the kind
            // and keep the multiple of OXL_64. With three quotes the byte has to read c.to + 3 *
            // OXL_64.
            EXPECT_EQ(KIND_BYTE_UNCHECKED(v.get()), c.to + OXL_64 * quotes);
            EXPECT_EQ(PAYLOAD(Any, v.get()).first.p, binding_stand_in);
            EXPECT_EQ(v.get()->extra.Any.p, binding_stand_in);
            EXPECT_TRUE(GET_CELL_FLAG(v.get(), NEWLINE_BEFORE));
        }
    }

    Local v;
    Reset_Cell_Header(v.get(), OXL_NULLED, 0);
    OXL_EXPECT_TRAPPED(Getify(v.get()), "trapped _/_ \"Cannot GETIFY a NULL\"\n");
    OXL_EXPECT_TRAPPED(Setify(v.get()), "trapped _/_ \"Cannot SETIFY a NULL\"\n");
    OXL_EXPECT_TRAPPED(Symify(v.get()), "trapped _/_ \"Cannot SYMIFY a NULL\"\n");
}

TEST_F(Stubs, ConstructionChecksCatchInconsistentArchetypes)
{
    if (not OXL_CHECKED)
        GTEST_SKIP() << "the construction checks are compiled in checked builds";

    // A paramlist whose archetype names it passes; one naming another array
    // is corrupt.
    OXLARR *paramlist = New_Array_Core(1, SERIES_MASK_PARAMLIST | NODE_FLAG_MANAGED);
    managed.push_back(paramlist);
    RELVAL *archetype = ARR_HEAD(paramlist);
    Reset_Cell_Header(archetype, OXL_ACTION, CELL_MASK_ACTION);
    // The archetype in the first cell points back at the array that holds it; this link is what
    // the check compares.
    PAYLOAD(Any, archetype).first.node = NOD(paramlist);
    Set_Array_Len_And_Terminate(paramlist, 1);
    MISC(paramlist).node = nullptr;
    Extra_Init_Action_Checks_Debug(paramlist);
    // GC_Manuals serves here only as a different live series, so that the back link is the one
    // thing wrong.
    PAYLOAD(Any, archetype).first.node = NOD(GC_Manuals);
    OXL_EXPECT_PANIC(Extra_Init_Action_Checks_Debug(paramlist),
        "VAL_ACTION\\(archetype\\) == a");

    // An OBJECT! varlist with a managed keylist whose rootkey is unreadable
    // passes; a readable rootkey, or a keylist left manual, does not.
    OXLARR *keylist = New_Array_Core(1, NODE_FLAG_MANAGED);
    managed.push_back(keylist);
    Init_Unreadable_Cell_Debug(ARR_HEAD(keylist));
    Set_Array_Len_And_Terminate(keylist, 1);

    OXLARR *varlist = New_Array_Core(1, SERIES_MASK_VARLIST | NODE_FLAG_MANAGED);
    managed.push_back(varlist);
    RELVAL *ctx = ARR_HEAD(varlist);
    Reset_Cell_Header(ctx, OXL_OBJECT, CELL_MASK_CONTEXT);
    ctx->extra.Binding.node = nullptr;
    // The same kind of back link ties the object's first cell to its varlist, and the keylist
    // hangs on the varlist's link field below.
    PAYLOAD(Any, ctx).first.node = NOD(varlist);
    PAYLOAD(Any, ctx).second.node = nullptr;
    Set_Array_Len_And_Terminate(varlist, 1);
    LINK(varlist).node = keylist;
    MISC(varlist).node = nullptr;
    Extra_Init_Any_Context_Checks_Debug(OXL_OBJECT, varlist);

    // The varlist is still the one that just passed; only the kind asked for differs from the one
    // in its archetype.
    OXL_EXPECT_PANIC(Extra_Init_Any_Context_Checks_Debug(OXL_ERROR, varlist),
        "CTX_TYPE\\(c\\) == kind");
    Init_Integer_Cell(ARR_HEAD(keylist), 1);
    OXL_EXPECT_PANIC(Extra_Init_Any_Context_Checks_Debug(OXL_OBJECT, varlist),
        "IS_UNREADABLE_DEBUG\\(rootkey\\)");
    // The rootkey is made unreadable again first, so that the next panic can come only from the
    // missing managed flag.
    Init_Unreadable_Cell_Debug(ARR_HEAD(keylist));
    Clear_Series_Flag(keylist, NODE_FLAG_MANAGED);
    OXL_EXPECT_PANIC(Extra_Init_Any_Context_Checks_Debug(OXL_OBJECT, varlist),
        "series was likely created during evaluator tick");
    // The keylist is already recorded in managed, so its flag has to be set again before the
    // fixture is torn down.
    Set_Series_Flag(keylist, NODE_FLAG_MANAGED);
}

}  // namespace

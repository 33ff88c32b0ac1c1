// Array copying: shallow copies from an index and of a run of cells, the
// deep copy and its choice of kinds, const-ness passed down, quoted values,
// the re-relativizing copy, growing by one cell, and uncolouring.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "sys-node.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-frame.hpp"
#include "sys-feed.hpp"
#include "sys-stack.hpp"
#include "sweep-managed.hpp"
#include "error-setup.hpp"
#include "core-fixture.hpp"

namespace {

// Each test runs on pools started just for it. Unmanaged series a test makes or receives must go
// into made, while managed ones are left to the sweep, and the teardown then demands that no
// memory is still counted as used. The helpers write cells by hand, header first and then payload
// and binding, and the tests compare node addresses to tell a shared series from a cloned one.
class Copying : public ::testing::Test {
  protected:
    // Holds only unmanaged series. A copy made without NODE_FLAG_MANAGED belongs to the test and
    // must be pushed here, or the memory count in TearDown will not come back to zero.
    std::vector<OXLSER *> made;   // manual sources, freed at the end
    // Stays zeroed: the tests use its address alone, to see that a copied cell still points at the
    // same node.
    OXLSER spelling{};            // what words point at
    OXLSER varlist{};             // a context words are bound to
    OXLSER file_name{};           // an array's file

    // The globals come before Startup_Pools, and they are set for every test because some tests
    // change them and do not put them back.
    void SetUp() override {
        PG_Always_Malloc = false;
        GC_Ballast = 3000000;
        Eval_Signals.store(0);
        TG_Eval_Tick = 1;
        // A limit of zero lets no stack address count as past it, so deep copies run freely until
        // a test raises it.
        TG_Stack_Limit = 0;
        // The uncolouring test checks exact counts and can end with series still black, so the
        // count has to start at zero.
        TG_Num_Black_Series = 0;
        Startup_Pools(0);
        Startup_Constant_Cells();
        // This varlist is a plain member and not a pool allocation, so its header and info bits
        // are written by hand to make it read as a managed context array.
        varlist.header.bits = NODE_FLAG_NODE | NODE_FLAG_MANAGED
            | SERIES_FLAG_8_IS_TRUE | ARRAY_FLAG_IS_VARLIST;
        varlist.info.bits = SERIES_INFO_0_IS_TRUE;
    }

    // Series must be freed while the pools they came from still exist, so both the manual frees
    // and the sweep come before Shutdown_Pools. The usage check comes last, when nothing may be
    // left.
    void TearDown() override {
        for (OXLSER *s : made)
            Free_Unmanaged_Series(s);
        Sweep_Managed_Nodes();  // the copies: managed, with no collector yet
        Shutdown_Pools();
        EXPECT_EQ(PG_Mem_Usage, 0);
    }

    // Returns an array of length zero: the caller fills the cells and then sets the length.
    // Forcing dynamic storage keeps the cells outside the node even for a capacity of one.
    OXLARR *Make_Array(uint32_t capacity, uintptr_t flags = 0) {
        OXLARR *a = New_Array_Core(capacity, flags | SERIES_FLAG_ALWAYS_DYNAMIC);
        // A managed array is reclaimed by the sweep, so listing it here too would free it twice.
        if (not (flags & NODE_FLAG_MANAGED))
            made.push_back(a);
        return a;
    }

    // A manual array of INTEGER!-kinded cells with the given payloads.
    OXLARR *Make_Ints(std::initializer_list<uint32_t> ints, uintptr_t flags = 0) {
        OXLARR *a = Make_Array(static_cast<uint32_t>(ints.size()), flags);
        uint32_t n = 0;
        for (uint32_t i : ints)
            Int(ARR_AT(a, n++), i);
        // The length is set only after the cells are written, as this is also what puts the end
        // marker behind them.
        Set_Array_Len_And_Terminate(a, n);
        return a;
    }

    // The same number is given as length in characters and as size in bytes, so the text must be
    // ASCII. For "abc" both are 3, in a series with room for 4.
    OXLSTR *Make_Text(const std::string &text) {
        OXLSTR *s = static_cast<OXLSTR *>(Make_Series(
            static_cast<uint32_t>(text.size() + 1), 1,
            SERIES_FLAG_IS_STRING | SERIES_FLAG_STRING_NONSYMBOL));
        LINK(s).node = nullptr;
        memcpy(Series_Data_Raw(s), text.data(), text.size());
        Set_String_Len_Size(s, static_cast<uint32_t>(text.size()),
                            static_cast<uint32_t>(text.size()));
        made.push_back(s);
        return s;
    }

    // Writes only the header and the first payload slot. No node flag is set, so the number is not
    // taken for a pointer.
    static void Int(RELVAL *cell, uint32_t n) {
        Reset_Cell_Header(cell, OXL_INTEGER, 0);
        PAYLOAD(Any, cell).first.u = n;
    }

    // The binding decides what the word is for a copy: a paramlist makes it relative, a varlist
    // makes it specific. The 3 in the second slot is a marker by which a test can see that the
    // rest of the payload was carried over.
    void Word(RELVAL *cell, OXLNOD *binding) {
        Reset_Cell_Header(cell, OXL_WORD, CELL_FLAG_FIRST_IS_NODE);
        PAYLOAD(Any, cell).first.node = NOD(&spelling);
        PAYLOAD(Any, cell).second.i32 = 3;
        Init_Cell_Binding(cell, binding);
    }

    static void Series_Cell(RELVAL *cell, uint8_t kind, OXLSER *s,
                            uint32_t index, OXLNOD *binding = nullptr) {
        Reset_Cell_Header(cell, kind, CELL_FLAG_FIRST_IS_NODE);
        PAYLOAD(Any, cell).first.node = NOD(s);
        PAYLOAD(Any, cell).second.u = index;
        // Texts and binaries have no binding, so their extra slot is zeroed and a binding passed
        // for them is ignored.
        if (Is_Bindable(cell))
            Init_Cell_Binding(cell, binding);
        else
            cell->extra.Any.u = 0;
    }

    // Reads the first payload slot without looking at the kind, so it also gives the spelling of a
    // word. A deeply quoted cell must go through VAL_UNESCAPED first.
    static OXLSER *Series_Of(const RELVAL *cell) {
        return reinterpret_cast<OXLSER *>(PAYLOAD(Any, cell).first.node);
    }

    // Takes the byte count from the series and does not look for a terminator, so it serves
    // binaries as well as texts.
    static std::string Text_Of(const OXLSER *s) {
        return std::string(reinterpret_cast<char *>(Series_Data_Raw(s)), SER_USED(s));
    }

    static uint32_t Int_At(const OXLARR *a, uint32_t n) {
        return static_cast<uint32_t>(PAYLOAD(Any, ARR_AT(a, n)).first.u);
    }
};


//=//// SHALLOW COPIES ////////////////////////////////////////////////////=//

TEST_F(Copying, ShallowFromAnIndex)
{
    OXLARR *src = Make_Ints({1, 2, 3, 4}, ARRAY_FLAG_NEWLINE_AT_TAIL);

    // Starting at index 1 of 4 leaves 3 cells, and the 5 extra are capacity only: they must not
    // show in the length.
    OXLARR *copy = Copy_Array_At_Extra_Shallow(src, 1, SPECIFIED, 5, 0);
    made.push_back(copy);
    ASSERT_EQ(ARR_LEN(copy), 3u);
    EXPECT_EQ(Int_At(copy, 0), 2u);
    EXPECT_EQ(Int_At(copy, 2), 4u);
    EXPECT_TRUE(IS_END(ARR_TAIL(copy)));
    // Three cells, five spare ones and one for the end marker, so at least 9.
    EXPECT_GE(SER_REST(copy), 3u + 5u + 1u);
    EXPECT_TRUE(Get_Array_Flag(copy, ARRAY_FLAG_NEWLINE_AT_TAIL));
    EXPECT_FALSE(IS_SER_MANAGED(copy));

    // Past the tail: empty, still with the source's newline at the tail.
    OXLARR *empty = Copy_Array_At_Extra_Shallow(src, 9, SPECIFIED, 2, 0);
    // Index 9 is beyond the length of 4. The copy has to give an empty array there and not compute
    // a negative count.
    made.push_back(empty);
    EXPECT_EQ(ARR_LEN(empty), 0u);
    EXPECT_TRUE(IS_END(ARR_HEAD(empty)));
    EXPECT_TRUE(Get_Array_Flag(empty, ARRAY_FLAG_NEWLINE_AT_TAIL));

    // The limit of 2 takes the cells 2 and 3 and stops short of the 4. The newline flag is still
    // inherited, although the copy does not reach the source's tail.
    OXLARR *most = Copy_Array_At_Max_Shallow(src, 1, SPECIFIED, 2);
    made.push_back(most);
    ASSERT_EQ(ARR_LEN(most), 2u);
    EXPECT_EQ(Int_At(most, 1), 3u);
    EXPECT_TRUE(Get_Array_Flag(most, ARRAY_FLAG_NEWLINE_AT_TAIL));

    // From index 3 only one cell remains, so the limit of 100 is cut down to 1.
    OXLARR *rest = Copy_Array_At_Max_Shallow(src, 3, SPECIFIED, 100);
    made.push_back(rest);
    ASSERT_EQ(ARR_LEN(rest), 1u);
    EXPECT_EQ(Int_At(rest, 0), 4u);

    OXLARR *none = Copy_Array_At_Max_Shallow(src, 5, SPECIFIED, 1);
    made.push_back(none);
    EXPECT_EQ(ARR_LEN(none), 0u);
}

TEST_F(Copying, FileAndLineComeFromTheSourceWhenAsked)
{
    // The two flags travel together: one says that LINK and MISC hold a file and line, the other
    // that the node in LINK needs marking.
    constexpr uintptr_t file_line =
        ARRAY_FLAG_HAS_FILE_LINE_UNMASKED | SERIES_FLAG_LINK_NODE_NEEDS_MARK;
    OXLARR *src = Make_Ints({1, 2});
    Set_Array_Flag(src, file_line);
    LINK(src).node = &file_name;
    MISC(src).line = 42;

    // Index 7 of a two-cell array gives an empty copy, which must still pick up the file and line.
    for (uint32_t index : {0u, 7u}) {  // within the array and past its tail
        OXLARR *copy = Copy_Array_At_Extra_Shallow(src, index, SPECIFIED, 0, file_line);
        made.push_back(copy);
        EXPECT_TRUE(Get_Array_Flag(copy, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED));
        EXPECT_EQ(LINK(copy).node, &file_name);
        EXPECT_EQ(MISC(copy).line, 42u);
    }

    // Unlike the newline at the tail, file and line are not inherited unless the caller's flags
    // ask for them.
    OXLARR *plain = Copy_Array_At_Extra_Shallow(src, 0, SPECIFIED, 0, 0);
    made.push_back(plain);
    EXPECT_FALSE(Get_Array_Flag(plain, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED));

}

// A source without them: the copy takes the file and line of the array the
// innermost frame runs, and has neither (nor the mark of its LINK) when no
// frame runs one that has them or the frame reads a variadic list.
TEST_F(Copying, FileAndLineOtherwiseComeFromTheRunningArray)
{
    constexpr uintptr_t file_line =
        ARRAY_FLAG_HAS_FILE_LINE_UNMASKED | SERIES_FLAG_LINK_NODE_NEEDS_MARK;
    OXLARR *running = Make_Ints({5});
    Set_Array_Flag(running, file_line);
    LINK(running).node = &file_name;
    MISC(running).line = 7;
    OXLARR *unmarked = Make_Ints({6});
    // With no file or line on the source, whatever the copy ends up with can only come from the
    // frame.
    OXLARR *bare = Make_Ints({1});

    OXLFEED feed{};
    OXLFRM frame{};
    frame.feed = &feed;
    va_list *const some_list = reinterpret_cast<va_list *>(&feed);  // never read

    // The first row meets every condition, and each later row breaks just one of them, so a
    // failing row points at the check that went wrong.
    struct { OXLFRM *top; OXLARR *array; va_list *vaptr; bool takes; } cases[] = {
        {&frame, running, nullptr, true},
        {nullptr, running, nullptr, false},                  // no frame yet
        {static_cast<OXLFRM *>(POINTER_TRASH_DEBUG), running, nullptr, false},
        {&frame, unmarked, nullptr, false},
        {&frame, nullptr, nullptr, false},
        {&frame, running, some_list, false},                 // variadic
    };
    OXLFRM *saved = TG_Top_Frame;
    for (const auto &c : cases) {
        feed.array = c.array;
        feed.vaptr = c.vaptr;
        // The frame is a local that is only partly filled in, so it stays on top just for the two
        // calls and the saved frame is back before anything else runs.
        TG_Top_Frame = c.top;
        OXLARR *copy = Copy_Array_At_Extra_Shallow(bare, 0, SPECIFIED, 0, file_line);
        // Creating an array directly follows the same rule as copying one, so both results go
        // through the same checks.
        OXLARR *made_new = New_Array_Core(3, file_line);
        TG_Top_Frame = saved;
        made.push_back(copy);
        made.push_back(made_new);
        for (OXLARR *a : {copy, made_new}) {
            EXPECT_EQ(Get_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED), c.takes);
            EXPECT_EQ(Get_Series_Flag(a, SERIES_FLAG_LINK_NODE_NEEDS_MARK), c.takes);
            if (c.takes) {
                EXPECT_EQ(LINK(a).node, &file_name);
                EXPECT_EQ(MISC(a).line, 7u);
            }
        }
    }
}

// Cells from the data stack carry its transient and stack-lifetime bits;
// a copy into an array keeps the array cells' own.
TEST_F(Copying, RunsOfStackCellsCopyIntoPreparedCells)
{
    alignas(8) RELVAL run[4];
    for (uint32_t n = 0; n < 4; ++n) {
        Prepare_Stack_Cell(&run[n]);
        // The transient bit is added before Int resets the header, so the test also counts on that
        // reset leaving the persistent bits alone.
        run[n].header.bits |= NODE_FLAG_TRANSIENT;
        Int(&run[n], 10 + n);
    }
    Set_Cell_Flag(&run[1], CELL_FLAG_NEWLINE_BEFORE);
    // The last cell becomes a null. The first copy takes 3 cells and stops before it, while the
    // later ones take all 4.
    Reset_Cell_Header(&run[3], OXL_NULLED, 0);

    OXLARR *a = Copy_Values_Len_Extra_Shallow_Core(run, SPECIFIED, 3, 2, 0);
    made.push_back(a);
    ASSERT_EQ(ARR_LEN(a), 3u);
    EXPECT_GE(SER_REST(a), 3u + 2u + 1u);
    for (uint32_t n = 0; n < 3; ++n) {
        const RELVAL *cell = ARR_AT(a, n);
        // Exactly the node and cell bits may remain. A transient or stack-lifetime bit carried
        // over would misdescribe a cell that now lives in an array.
        EXPECT_EQ(cell->header.bits & CELL_MASK_PERSIST, NODE_FLAG_NODE | NODE_FLAG_CELL);
        EXPECT_EQ(Int_At(a, n), 10 + n);
    }
    EXPECT_TRUE(Get_Cell_Flag(ARR_AT(a, 1), CELL_FLAG_NEWLINE_BEFORE));
    EXPECT_FALSE(Get_Array_Flag(a, ARRAY_FLAG_NEWLINE_AT_TAIL)) << "only when asked";
    EXPECT_TRUE(IS_END(ARR_TAIL(a)));

    // A null may be stored in an array only if the caller says so with ARRAY_FLAG_NULLEDS_LEGAL.
    OXLARR *with_null = Copy_Values_Len_Extra_Shallow_Core(
        run, SPECIFIED, 4, 0, ARRAY_FLAG_NULLEDS_LEGAL | ARRAY_FLAG_NEWLINE_AT_TAIL);
    made.push_back(with_null);
    EXPECT_EQ(KIND_BYTE(ARR_AT(with_null, 3)), OXL_NULLED);
    EXPECT_TRUE(Get_Array_Flag(with_null, ARRAY_FLAG_NEWLINE_AT_TAIL));

    if (OXL_CHECKED) {
        OXL_EXPECT_PANIC(Copy_Values_Len_Extra_Shallow_Core(run, SPECIFIED, 4, 0, 0),
                         "flags & ARRAY_FLAG_NULLEDS_LEGAL");
    }
}

TEST_F(Copying, RelativeCellsNeedASpecifier)
{
    // Being bound to a paramlist is what makes the word below relative: it names a function's
    // parameters but no particular call of it.
    OXLARR *paramlist = Make_Array(1, ARRAY_FLAG_IS_PARAMLIST | NODE_FLAG_MANAGED);
    OXLARR *body = Make_Array(1);
    Word(ARR_AT(body, 0), NOD(paramlist));
    Set_Array_Len_And_Terminate(body, 1);

    // SPECIFIED offers no frame to resolve the word with. This is expected in every build, not
    // just in checked ones.
    OXL_EXPECT_PANIC(Copy_Array_At_Extra_Shallow(body, 0, SPECIFIED, 0, 0),
                     "Relative item used with SPECIFIED");
}


//=//// DEEP COPIES ///////////////////////////////////////////////////////=//

// [{abc} [7 [8]] word 5 #{..}] with the inner block bound to a frame's
// varlist (its specifier) and starting at index 1, the text at index 1.
class Deep_Copying : public Copying {
  protected:
    OXLARR *source = nullptr;
    OXLARR *inner = nullptr;
    OXLARR *innermost = nullptr;
    OXLSTR *text = nullptr;
    OXLSER *binary = nullptr;
    OXLSER frame_varlist{};

    // The base SetUp has to run first, since everything below allocates from the pools it starts.
    void SetUp() override {
        Copying::SetUp();
        frame_varlist.header.bits = NODE_FLAG_NODE | NODE_FLAG_MANAGED
            | SERIES_FLAG_8_IS_TRUE | ARRAY_FLAG_IS_VARLIST
            | SERIES_FLAG_STACK_LIFETIME;
        frame_varlist.info.bits = SERIES_INFO_0_IS_TRUE;

        text = Make_Text("abc");
        binary = Make_Binary_Series(4, 0);
        made.push_back(binary);
        memcpy(Series_Data_Raw(binary), "\x01\x02", 2);
        Set_Series_Len_Non_String(binary, 2);

        // The arrays are built from the inside out, because a block cell needs the array it points
        // at.
        innermost = Make_Ints({8});
        inner = Make_Array(2, ARRAY_FLAG_NEWLINE_AT_TAIL);
        Int(ARR_AT(inner, 0), 7);
        Series_Cell(ARR_AT(inner, 1), OXL_BLOCK, innermost, 0);
        Set_Array_Len_And_Terminate(inner, 2);

        source = Make_Array(5, ARRAY_FLAG_NEWLINE_AT_TAIL);
        Series_Cell(ARR_AT(source, 0), OXL_TEXT, text, 1);
        Series_Cell(ARR_AT(source, 1), OXL_BLOCK, inner, 1, NOD(&frame_varlist));
        Word(ARR_AT(source, 2), NOD(&varlist));
        Int(ARR_AT(source, 3), 5);
        Series_Cell(ARR_AT(source, 4), OXL_BINARY, binary, 0);
        Set_Array_Len_And_Terminate(source, 5);
    }

    // Copies the whole source with no spare cells. The result is managed, so tests must not push
    // it into made.
    OXLARR *Deep(uint64_t types, uintptr_t flags = 0) {
        return Copy_Array_Core_Managed(
            source, 0, SPECIFIED, ARR_LEN(source), 0, flags, types);
    }
};

TEST_F(Deep_Copying, ClonesNestedSeriesAndSharesTheRest)
{
    OXLARR *copy = Deep(OXL_TS_SERIES);
    EXPECT_TRUE(IS_SER_MANAGED(copy));
    ASSERT_EQ(ARR_LEN(copy), 5u);
    EXPECT_TRUE(Get_Array_Flag(copy, ARRAY_FLAG_NEWLINE_AT_TAIL));

    // The text: a new managed series, same content, same index.
    const RELVAL *t = ARR_AT(copy, 0);
    EXPECT_NE(Series_Of(t), text);
    EXPECT_TRUE(IS_SER_MANAGED(Series_Of(t)));
    EXPECT_EQ(Text_Of(Series_Of(t)), "abc");
    EXPECT_EQ(STR_LEN(static_cast<OXLSTR *>(Series_Of(t))), 3u);
    EXPECT_EQ(PAYLOAD(Any, t).second.u, 1u);

    // The block: a new array, index kept, binding cleared; its own newline
    // at the tail carried over, and the block inside it cloned as well.
    const RELVAL *b = ARR_AT(copy, 1);
    OXLARR *b_copy = static_cast<OXLARR *>(Series_Of(b));
    EXPECT_NE(b_copy, inner);
    EXPECT_TRUE(IS_SER_MANAGED(b_copy));
    EXPECT_EQ(PAYLOAD(Any, b).second.u, 1u);
    // The block's binding was used as the specifier while its cells were copied, so the clone no
    // longer needs one.
    EXPECT_EQ(VAL_BINDING(b), nullptr);
    EXPECT_TRUE(Get_Array_Flag(b_copy, ARRAY_FLAG_NEWLINE_AT_TAIL));
    ASSERT_EQ(ARR_LEN(b_copy), 2u);
    // The cell sits at index 1, yet the 7 at index 0 is there too: cloning takes the whole array
    // and keeps the index, not just the part from the index on.
    EXPECT_EQ(Int_At(b_copy, 0), 7u);
    OXLARR *bb_copy = static_cast<OXLARR *>(Series_Of(ARR_AT(b_copy, 1)));
    EXPECT_NE(bb_copy, innermost);
    EXPECT_EQ(Int_At(bb_copy, 0), 8u);

    // The word is shared, binding and all; the binary is cloned.
    const RELVAL *w = ARR_AT(copy, 2);
    EXPECT_EQ(Series_Of(w), &spelling);
    EXPECT_EQ(VAL_BINDING(w), NOD(&varlist));
    EXPECT_EQ(PAYLOAD(Any, ARR_AT(copy, 3)).first.u, 5u);
    OXLSER *bin_copy = Series_Of(ARR_AT(copy, 4));
    EXPECT_NE(bin_copy, binary);
    EXPECT_EQ(Text_Of(bin_copy), "\x01\x02");
    // The clone must keep the kind of series it came from, so a binary may not turn into a string.
    EXPECT_FALSE(Get_Series_Flag(bin_copy, SERIES_FLAG_IS_STRING));

    // The source is untouched.
    EXPECT_EQ(Series_Of(ARR_AT(source, 1)), inner);
    EXPECT_EQ(VAL_BINDING(ARR_AT(source, 1)), NOD(&frame_varlist));
}

TEST_F(Deep_Copying, OnlyTheChosenCloneableKindsAreCloned)
{
    OXLARR *blocks = Deep(FLAGIT_KIND(OXL_BLOCK));
    EXPECT_EQ(Series_Of(ARR_AT(blocks, 0)), text);
    EXPECT_NE(Series_Of(ARR_AT(blocks, 1)), inner);
    EXPECT_EQ(Series_Of(ARR_AT(blocks, 4)), binary);

    // With no kinds chosen this amounts to a managed shallow copy, in which the block cell keeps
    // its array and its binding alike.
    OXLARR *none = Deep(0);
    EXPECT_EQ(Series_Of(ARR_AT(none, 0)), text);
    EXPECT_EQ(Series_Of(ARR_AT(none, 1)), inner);
    EXPECT_EQ(VAL_BINDING(ARR_AT(none, 1)), NOD(&frame_varlist)) << "not cloned";

    // A set naming actions, words and maps (as a script's typeset may)
    // clones none of them and never trips the action check.
    RELVAL *action = ARR_AT(source, 3);
    // The integer at index 3 is turned into an action for the rest of this test; SetUp builds a
    // new source for the next one.
    Reset_Cell_Header(action, OXL_ACTION, CELL_MASK_ACTION);
    PAYLOAD(Any, action).first.node = NOD(&spelling);
    PAYLOAD(Any, action).second.node = NOD(&spelling);
    Init_Cell_Binding(action, nullptr);
    // Every bit is set, the action bit included. Clonify refuses that bit, as checked below, so
    // the array copy has to drop it before it gets there.
    OXLARR *all = Deep(~uint64_t{0});
    EXPECT_EQ(Series_Of(ARR_AT(all, 2)), &spelling);
    EXPECT_EQ(KIND_BYTE(ARR_AT(all, 3)), OXL_ACTION);
    EXPECT_EQ(Series_Of(ARR_AT(all, 3)), &spelling);
    EXPECT_NE(Series_Of(ARR_AT(all, 0)), text);

    if (OXL_CHECKED) {
        alignas(8) RELVAL v;
        Prepare_Stack_Cell(&v);
        Int(&v, 1);
        OXL_EXPECT_PANIC(Clonify(&v, NODE_FLAG_MANAGED, FLAGIT_KIND(OXL_ACTION)),
                         "not \\(deep_types & FLAGIT_KIND\\(OXL_ACTION\\)\\)");
        OXL_EXPECT_PANIC(Clonify(&v, 0, 0), "flags & NODE_FLAG_MANAGED");
    }
}

TEST_F(Deep_Copying, ConstPassesToWhatIsNotCloned)
{
    // A cell marked explicitly mutable is exempt from the const that the copy hands down.
    Set_Cell_Flag(ARR_AT(source, 3), CELL_FLAG_EXPLICITLY_MUTABLE);
    OXLARR *copy = Deep(FLAGIT_KIND(OXL_BLOCK), CELL_FLAG_CONST);

    EXPECT_TRUE(Get_Cell_Flag(ARR_AT(copy, 0), CELL_FLAG_CONST));   // shared text
    // The cloned block is a new array that nobody else holds, so its cell needs no const, whereas
    // the shared text next to it does.
    EXPECT_FALSE(Get_Cell_Flag(ARR_AT(copy, 1), CELL_FLAG_CONST));  // cloned block
    EXPECT_TRUE(Get_Cell_Flag(ARR_AT(copy, 2), CELL_FLAG_CONST));   // word
    EXPECT_FALSE(Get_Cell_Flag(ARR_AT(copy, 3), CELL_FLAG_CONST));  // mutable
    OXLARR *b_copy = static_cast<OXLARR *>(Series_Of(ARR_AT(copy, 1)));
    EXPECT_TRUE(Get_Cell_Flag(ARR_AT(b_copy, 0), CELL_FLAG_CONST)) << "inside too";

    OXLARR *plain = Deep(FLAGIT_KIND(OXL_BLOCK));
    EXPECT_FALSE(Get_Cell_Flag(ARR_AT(plain, 2), CELL_FLAG_CONST));
}

TEST_F(Deep_Copying, QuotedValuesAreClonedAtTheirDepth)
{
    // One quote level adds 64 to the kind byte. Two levels fit into the byte, but five would need
    // 320, so the second pass covers quoting that has to be stored another way.
    for (uintptr_t depth : {2u, 5u}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        RELVAL *b = ARR_AT(source, 1);
        // The cell is rebuilt on each pass, since the pass before left it quoted and the levels
        // would add up.
        Series_Cell(b, OXL_BLOCK, inner, 1);
        Add_Quote_Levels(b, depth);

        OXLARR *copy = Deep(OXL_TS_SERIES);
        const RELVAL *q = ARR_AT(copy, 1);
        EXPECT_EQ(Quote_Depth_Of(q), depth);
        const RELVAL *under = VAL_UNESCAPED(q);
        EXPECT_EQ(CELL_KIND(under), OXL_BLOCK);
        EXPECT_NE(Series_Of(under), inner);
        EXPECT_EQ(Int_At(static_cast<OXLARR *>(Series_Of(under)), 0), 7u);
        EXPECT_EQ(PAYLOAD(Any, under).second.u, 1u);

        EXPECT_EQ(Series_Of(VAL_UNESCAPED(b)), inner) << "source unchanged";
    }
}

TEST_F(Deep_Copying, StretchesAndTheirLimits)
{
    // The arguments are index 2, tail 4 and 3 extra cells, so the word and the 5 are copied into
    // room for at least 6 with the end marker.
    OXLARR *part = Copy_Array_Core_Managed(
        source, 2, SPECIFIED, 4, 3, 0, OXL_TS_SERIES);
    ASSERT_EQ(ARR_LEN(part), 2u);
    EXPECT_EQ(KIND_BYTE(ARR_AT(part, 0)), OXL_WORD);
    EXPECT_GE(SER_REST(part), 2u + 3u + 1u);

    // An index past the tail but within the array: the empty stretch at
    // the tail, still marked as the source is.
    OXLARR *at_tail = Copy_Array_Core_Managed(
        source, 4, SPECIFIED, 2, 0, 0, OXL_TS_SERIES);
    // Index 4 lies behind the requested tail of 2. The stretch counts as empty, where a plain 2 -
    // 4 would wrap around in unsigned arithmetic.
    EXPECT_EQ(ARR_LEN(at_tail), 0u);
    EXPECT_TRUE(IS_SER_MANAGED(at_tail));
    EXPECT_TRUE(Get_Array_Flag(at_tail, ARRAY_FLAG_NEWLINE_AT_TAIL));

    // Both past the array: empty, inheriting nothing.
    OXLARR *past = Copy_Array_Core_Managed(
        source, 9, SPECIFIED, 12, 4, 0, OXL_TS_SERIES);
    EXPECT_EQ(ARR_LEN(past), 0u);
    EXPECT_TRUE(IS_SER_MANAGED(past));
    EXPECT_FALSE(Get_Array_Flag(past, ARRAY_FLAG_NEWLINE_AT_TAIL));
    EXPECT_GE(SER_REST(past), 4u);
}

TEST_F(Deep_Copying, ObjectsNotAskedForAreSharedAndOverflowFailsClearly)
{
    RELVAL *object = ARR_AT(source, 3);
    Reset_Cell_Header(object, OXL_OBJECT, CELL_MASK_CONTEXT);
    PAYLOAD(Any, object).first.node = NOD(&varlist);
    PAYLOAD(Any, object).second.node = nullptr;
    Init_Cell_Binding(object, nullptr);
    // There is nothing to compare here: the test passes this step if the call returns without
    // raising an error.
    Deep(OXL_TS_SERIES);  // objects not asked for: shared, no failure

    // The limit is not put back here, as SetUp sets it to zero for the next test.
    OXL_EXPECT_ERROR({
        TG_Stack_Limit = UINTPTR_MAX;  // every frame is past the limit
        Deep(OXL_TS_SERIES);
    }, "Internal", "stack-overflow");
}


//=//// RE-RELATIVIZING ///////////////////////////////////////////////////=//

TEST_F(Copying, RerelativizingMovesBindingsToTheNewParamlist)
{
    // Both paramlists are managed, so the sweep reclaims them and Make_Array keeps them out of
    // made.
    OXLARR *before = Make_Array(1, ARRAY_FLAG_IS_PARAMLIST | NODE_FLAG_MANAGED);
    OXLARR *after = Make_Array(1, ARRAY_FLAG_IS_PARAMLIST | NODE_FLAG_MANAGED);

    OXLARR *nested = Make_Array(1);
    Word(ARR_AT(nested, 0), NOD(before));
    Set_Array_Len_And_Terminate(nested, 1);

    OXLARR *body = Make_Array(4, ARRAY_FLAG_NEWLINE_AT_TAIL);
    Word(ARR_AT(body, 0), NOD(before));
    Series_Cell(ARR_AT(body, 1), OXL_GROUP, nested, 0, NOD(before));
    Add_Quote_Levels_Core(ARR_AT(body, 1), 1);  // relative: not KNOWN
    // A word bound to a varlist is already specific, so the copy must leave its binding alone.
    Word(ARR_AT(body, 2), NOD(&varlist));
    Int(ARR_AT(body, 3), 6);
    Set_Array_Len_And_Terminate(body, 4);

    OXLARR *copy = Copy_Rerelativized_Array_Deep_Managed(body, before, after);
    EXPECT_TRUE(IS_SER_MANAGED(copy));
    ASSERT_EQ(ARR_LEN(copy), 4u);
    EXPECT_TRUE(Get_Array_Flag(copy, ARRAY_FLAG_NEWLINE_AT_TAIL));

    EXPECT_EQ(VAL_BINDING(ARR_AT(copy, 0)), NOD(after));
    // Only the binding is swapped; the 3 that Word stored comes through unchanged.
    EXPECT_EQ(PAYLOAD(Any, ARR_AT(copy, 0)).second.i32, 3);

    const RELVAL *g = ARR_AT(copy, 1);
    // One quote level shows as 64 on top of the kind, so the group was rebound and cloned without
    // losing its quote.
    EXPECT_EQ(KIND_BYTE(g), OXL_64 + OXL_GROUP);
    EXPECT_EQ(VAL_BINDING(g), NOD(after));
    OXLARR *g_copy = static_cast<OXLARR *>(Series_Of(g));
    EXPECT_NE(g_copy, nested);
    EXPECT_EQ(VAL_BINDING(ARR_AT(g_copy, 0)), NOD(after));
    EXPECT_EQ(VAL_BINDING(ARR_AT(nested, 0)), NOD(before)) << "source unchanged";

    EXPECT_EQ(VAL_BINDING(ARR_AT(copy, 2)), NOD(&varlist));
    EXPECT_EQ(Int_At(copy, 3), 6u);

    if (OXL_CHECKED) {
        // This paramlist is not the one the body is relative to, and a checked build must stop
        // instead of rebinding such cells.
        OXLARR *other = Make_Array(1, ARRAY_FLAG_IS_PARAMLIST | NODE_FLAG_MANAGED);
        OXL_EXPECT_PANIC(Copy_Rerelativized_Array_Deep_Managed(body, other, after),
                         "Assertion failure");
    }
}


//=//// GROWING BY ONE ////////////////////////////////////////////////////=//

TEST_F(Copying, AllocTailGivesATrashCellBeforeTheEnd)
{
    OXLARR *roomy = Make_Array(8);
    uint8_t *data = Series_Data_Raw(roomy);
    RELVAL *cell = Alloc_Tail_Array(roomy);
    EXPECT_EQ(Series_Data_Raw(roomy), data) << "room enough: no expansion";
    EXPECT_EQ(cell, ARR_AT(roomy, 0));
    EXPECT_EQ(ARR_LEN(roomy), 1u);
    // The new cell holds no value yet, so the caller has to write one before anything reads the
    // array.
    EXPECT_TRUE(IS_TRASH_DEBUG(cell));
    Ensure_Writable_Cell(cell);
    EXPECT_TRUE(IS_END(ARR_TAIL(roomy)));

    // A full array expands and keeps what it held.
    OXLARR *full = Make_Ints({1, 2});
    // Fills the array until only the slot for the end marker is left. With a rest of 4, for
    // instance, it would stop at length 3, and the next call must expand.
    while (ARR_LEN(full) + 1 < SER_REST(full))
        Int(Alloc_Tail_Array(full), 9);
    uint32_t len = ARR_LEN(full);
    uint32_t rest = SER_REST(full);
    RELVAL *last = Alloc_Tail_Array(full);
    EXPECT_GT(SER_REST(full), rest);
    EXPECT_EQ(ARR_LEN(full), len + 1);
    EXPECT_EQ(last, ARR_AT(full, len));
    EXPECT_TRUE(IS_TRASH_DEBUG(last));
    EXPECT_TRUE(IS_END(ARR_TAIL(full)));
    EXPECT_EQ(Int_At(full, 1), 2u);

    // A singular array fills its one cell, then grows out of the node.
    OXLARR *single = New_Array_Core(0, 0);
    made.push_back(single);
    EXPECT_EQ(Alloc_Tail_Array(single), ARR_HEAD(single));
    EXPECT_FALSE(IS_SER_DYNAMIC(single));
    // The cell gets a value before the second call, so that the move out of the node has something
    // to preserve.
    Int(ARR_HEAD(single), 4);
    Alloc_Tail_Array(single);
    EXPECT_TRUE(IS_SER_DYNAMIC(single));
    EXPECT_EQ(Int_At(single, 0), 4u);
    EXPECT_TRUE(IS_END(ARR_TAIL(single)));
}


//=//// UNCOLOURING ///////////////////////////////////////////////////////=//

TEST_F(Copying, UncolorClearsBlackMarksAndStopsOnCycles)
{
    // The mark and the global count must change together, because uncolouring takes one off the
    // count for each series it turns white.
    auto blacken = [](OXLSER *s) {
        Set_Series_Info(s, SERIES_INFO_BLACK);
        ++TG_Num_Black_Series;
    };

    OXLARR *white = Make_Ints({1});
    // An array that is already white is left at once, and the count must not be lowered for it.
    Uncolor_Array(white);
    EXPECT_EQ(TG_Num_Black_Series, 0u);

    // [self [..] #(map) {text} '[quoted]]
    OXLARR *loop = Make_Array(5);
    OXLARR *nested = Make_Ints({2});
    OXLARR *pairlist = Make_Array(2, ARRAY_FLAG_IS_PAIRLIST);
    Set_Array_Len_And_Terminate(pairlist, 0);
    OXLARR *quoted = Make_Ints({3});
    // The array holds itself. The walk ends only if a series is turned white before its cells are
    // visited, so that it is found white when met again.
    Series_Cell(ARR_AT(loop, 0), OXL_BLOCK, loop, 0);
    Series_Cell(ARR_AT(loop, 1), OXL_PATH, nested, 0);
    Reset_Cell_Header(ARR_AT(loop, 2), OXL_MAP, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, ARR_AT(loop, 2)).first.node = NOD(pairlist);
    // The text is never blackened, as the walk expects strings to be white when it passes them.
    Series_Cell(ARR_AT(loop, 3), OXL_TEXT, Make_Text("x"), 0);
    Series_Cell(ARR_AT(loop, 4), OXL_BLOCK, quoted, 0);
    Add_Quote_Levels(ARR_AT(loop, 4), 1);
    Set_Array_Len_And_Terminate(loop, 5);

    for (OXLSER *s : {static_cast<OXLSER *>(loop), static_cast<OXLSER *>(nested),
                      static_cast<OXLSER *>(pairlist), static_cast<OXLSER *>(quoted)})
        blacken(s);
    ASSERT_EQ(TG_Num_Black_Series, 4u);

    Uncolor_Array(loop);
    EXPECT_TRUE(Is_Series_White(loop));
    EXPECT_TRUE(Is_Series_White(nested));
    EXPECT_TRUE(Is_Series_White(pairlist));
    EXPECT_TRUE(Is_Series_White(quoted)) << "freezing walks under quotes";
    EXPECT_EQ(TG_Num_Black_Series, 0u);

    // A black string met on the way is a walk that went wrong.
    if (OXL_CHECKED) {
        blacken(loop);
        // The string is blackened by hand to reach the check. Its mark stays on the count, which
        // the next SetUp clears.
        blacken(Series_Of(ARR_AT(loop, 3)));
        OXL_EXPECT_PANIC(Uncolor(ARR_AT(loop, 3)),
                         "not ANY_SERIES\\(v\\) or Is_Series_White");
    }
}

}  // namespace

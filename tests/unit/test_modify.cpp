// INSERT, APPEND and CHANGE of arrays: the positions they give back,
// splicing and /ONLY, /PART, /DUP and /LINE, insertion of an array into
// itself, null and void sources, the newline markers the new material
// carries, and locked or fixed-size targets.

#include "array-fixture.hpp"

#include <chrono>

#include "datatypes/sys-integer.hpp"


TEST_F(ArrayScript, InsertAppendChangeReturnTheirPositions)
{
    Run_Cases({
        {"b: [a b c] append skip b 2 [x y]", "[a b c x y]"},
        {"b: [a b c] insert skip b 1 [x y]", "[b c]"},
        {"b", "[a x y b c]"},
        {"reflect insert skip [a b c] 1 [x y] 'index", "4"},
        {"b: [a b c] change b [x]", "[b c]"},
        {"b", "[x b c]"},
        {"b: [a b c] change/part b [x] 2 b", "[x c]"},
        {"b: [a b c] change/part b [x] 0 b", "[x a b c]"},
        {"b: [a b c] change/part b null 2", "[c]"},
        {"b: [a b] change b [x y z]", "[]"},
        {"b", "[x y z]"},
        {"b: [a b c d] change skip b 3 [x y]", "[]"},
        {"b", "[a b c x y]"},
        // An index past the tail inserts at the tail.
        {"b: [a b c] e: skip b 3 clear skip b 1 insert e 'z b", "[a z]"},
    });
}

TEST_F(ArrayScript, SplicingOnlyPartAndDup)
{
    Run_Cases({
        {"append [a] [b c]", "[a b c]"},
        {"append [a] skip [b c] 1", "[a c]"},
        {"append [a] to-group [b c]", "[a b c]"},
        {"append [a] '[b c]", "[a b c]"},
        {"append [a] ''[b c]", "[a b c]"},
        {"append/only [a] [b c]", "[a [b c]]"},
        {"append/part [a] [b c d] 2", "[a b c]"},
        {"append/part [a] 'x 0", "[a x]"},
        {"append/part [a] [b] 2.5", "_/_ APPEND and INSERT only take /PART limit as INTEGER!"},
        {"append/dup [a] 'x 3", "[a x x x]"},
        {"append/dup [a] [x y] 2", "[a x y x y]"},
        {"b: [a] insert/dup b 'x 0", "[a]"},
        {"insert/dup b 'x -1 b", "[a]"},
        {"append [a] null", "[a]"},
        {"reflect insert skip [a b] 1 null 'index", "2"},
        {"append [a] void", "_/_ VOID! cannot be put into arrays without using /ONLY"},
        {"append/only [a] void", "[a #[void]]"},
    });
}

TEST_F(ArrayScript, SetBlocksAndPathsAreInsertedWhole)
{
    DECLARE_TEST_CELL(target);
    Block(target, "a");
    DECLARE_TEST_CELL(source);
    Block(source, "x [y z] p/q");
    OXLARR *t = Cell_Array(target);
    const RELVAL *set_block = ARR_HEAD(Cell_Array(source)) + 1;
    OXLVAL copy;
    Prepare_Stack_Cell(&copy);
    Copy_Cell_Value(&copy, set_block);
    Setify(&copy);
    EXPECT_EQ(Modify_Array(SYM_APPEND, t, 0, &copy, 0, -1, 1), 0u);
    EXPECT_EQ(Modify_Array(SYM_APPEND, t, 0, ARR_HEAD(Cell_Array(source)) + 2, 0, -1, 1), 0u);
    EXPECT_EQ(Molded(target), "[a [y z]: p/q]");
}

TEST_F(ArrayScript, AnArrayInsertedIntoItselfInsertsItsItemsAsTheyWere)
{
    Run_Cases({
        {"b: [a b c] insert skip b 1 b b", "[a a b c b c]"},
        {"b: [a b c] append b b", "[a b c a b c]"},
        {"b: [a b c] append/dup b skip b 2 3", "[a b c c c c]"},
        {"b: [a b c] change skip b 1 b b", "[a a b c]"},
    });
}

TEST_F(ArrayScript, NewlineMarkersFollowTheMaterial)
{
    Run_Cases({
        // /LINE: the head cell and the tail take a line break, and each
        // copy after the first starts a line.
        {"append/line [] [a b]", "[\n    a b\n]"},
        {"append/line [x] 'y", "[\n    x y\n]"},
        {"append/line/dup [x] 'y 2", "[\n    x y\n    y\n]"},
        {"b: [x] insert/line b 'y b", "[\n    y\n    x]"},
        // Items keep their own markers; a splice from the end of a line
        // leaves a break after it.
        {"append [p] make-block {a^/b}", "[p a\n    b]"},
        {"b: [p] insert b skip make-block {a b^/c} 1 b", "[b\n    c p]"},
        {"b: [p] insert/part b make-block {a b^/c} 2 b", "[a b\n    p]"},
        {"b: [p] insert b copy/part make-block {a b^/c} 2 b", "[a b p]"},
        // Material appended after a break at the tail starts the line.
        {"b: make-block {x^/} append b 'y", "[x\n    y]"},
    });
}

TEST_F(ArrayScript, LockedAndFixedTargetsRefuseChanges)
{
    Run_Cases({
        {"l: lock-it [a]", "[a]"},
        {"append l null", "Access/series-protected"},
        {"change reflect l 'tail null", "[]"},
        {"change/part l null 0", "[a]"},
        {"append to-block 'x 'y", "Internal/locked-series"},
        {"change to-block 'x 'y", "[]"},
        {"l", "[a]"},
    });
}

// The checked build checks the array after each change, only as far as the
// change reached: a long loop of appends stays linear (checking the whole
// array each time made 200,000 appends take over a minute).
TEST_F(ArrayScript, AppendsOneByOneStayLinear)
{
    OXLARR *a = New_Array_Core(1, 0);
    OXLVAL item;
    Prepare_Stack_Cell(&item);
    const uint32_t count = 200000;
    auto start = std::chrono::steady_clock::now();
    for (uint32_t n = 0; n < count; ++n) {
        Init_Integer_Cell(&item, n);
        Modify_Array(SYM_APPEND, a, 0, &item, 0, -1, 1);
    }
    double seconds = std::chrono::duration<double>(
        std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(ARR_LEN(a), count);
    EXPECT_EQ(Cell_Int64(ARR_AT(a, count - 1)), count - 1);
    EXPECT_LT(seconds, 10.0);
    Free_Unmanaged_Series(a);
}

// The range check looks at the cells it is given (and at the tail), not at
// the rest: damage outside the range is for the whole-array check to find.
TEST_F(ArrayScript, RangeCheckCoversWhatItIsGiven)
{
    SKIP_UNLESS_CHECKED();
    OXLARR *a = New_Array_Core(8, 0);
    for (uint32_t n = 0; n < 6; ++n)
        Init_Integer_Cell(ARR_AT(a, n), n);
    Set_Array_Len_And_Terminate(a, 6);
    Assert_Array_Core(a);

    *mutable_KIND_BYTE(ARR_AT(a, 1)) = OXL_MAX;  // a pseudo-kind at 1
    Assert_Array_Range_Core(a, 3, 6);
    OXL_EXPECT_PANIC(Assert_Array_Range_Core(a, 0, 3), "Array cell of a pseudo-kind");
    OXL_EXPECT_PANIC(Assert_Array_Core(a), "Array cell of a pseudo-kind");
    Init_Integer_Cell(ARR_AT(a, 1), 1);

    // A protected cell in the capacity, past what the range reaches.
    RELVAL *spare = ARR_AT(a, 7);
    spare->header.bits |= CELL_FLAG_PROTECTED;
    Assert_Array_Range_Core(a, 0, 7);
    OXL_EXPECT_PANIC(Assert_Array_Range_Core(a, 0, 8), "Unwritable cell in the array's capacity");
    OXL_EXPECT_PANIC(Assert_Array_Core(a), "Unwritable cell in the array's capacity");
    spare->header.bits &= ~CELL_FLAG_PROTECTED;
    Free_Unmanaged_Series(a);
}

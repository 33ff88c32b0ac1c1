// ANY-ARRAY!: the generic verbs of the array kinds run through the
// evaluator (FIND, SELECT, COPY, TAKE, CLEAR, SWAP, REVERSE, REMOVE, SKIP,
// AT, REFLECT, RANDOM), path picks and pokes, comparison, MAKE and TO,
// the enclosing natives, and the refusals of protected and CONST arrays.

#include "array-fixture.hpp"

#include "sys-compare.hpp"
#include "sys-ext.hpp"


// Run_Cases takes pairs of script source and expected text: the molded result, "null", or an error
// written as category/id. The later tests show that variables set in one case stay set for the
// following ones, so the order of cases inside a test matters.
TEST_F(ArrayScript, FindAndSelect)
{
    // With /SKIP 2 only items 1, 3, 5 and so on are compared: [a b b a] has b at item 3 and gives
    // [b a], while [a b c b] has it only at items 2 and 4 and gives null. /PART limits where the
    // match may lie and not what comes back, hence [b c d] from a range of 2. /MATCH answers with
    // the position after the match, and SELECT with the item after the whole run, so the pattern
    // [b c] selects d.
    Run_Cases({
        {"find [a b c d] 'c", "[c d]"},
        {"find [a b c] 'z", "null"},
        // Words match across word kinds and letter case unless /CASE.
        {"find [x a: b] 'a", "[a: b]"},
        {"find [x A b] 'a", "[A b]"},
        {"find/case [x A a: b] 'a", "null"},
        {"find/case [x A a b] 'a", "[a b]"},
        // A block pattern matches a run of items; /ONLY looks for a block.
        {"find [a b c d] [b c]", "[b c d]"},
        {"find [a b [b c] d] [b c]", "null"},
        {"find/only [a b [b c] d] [b c]", "[[b c] d]"},
        {"find/tail [a b c d] [b c]", "[d]"},
        {"find [a b c] []", "null"},
        {"find [a b] [b c]", "null"},
        // Datatypes and typesets match items of their kinds.
        {"find [\"t\" 3] integer!", "[3]"},
        // /SKIP looks at every skip-th item; /MATCH only at the start.
        {"find/skip [a b b a] 'b 2", "[b a]"},
        {"find/skip [a b c b] 'b 2", "null"},
        {"find/match [a b c] 'b", "null"},
        {"find/match [a b c] 'a", "[b c]"},
        {"find/part [a b c d] 'c 2", "null"},
        {"find/part [a b c d] 'b 2", "[b c d]"},
        {"find/skip [a b] 'a 0", "Script/invalid-arg"},
        // Strings compare without case unless /CASE; numbers by amount.
        {"find [\"A\" \"a\"] \"a\"", "[\"A\" \"a\"]"},
        {"find/case [\"A\" \"a\"] \"a\"", "[\"a\"]"},
        {"find [1 2.0 3] 2", "[2.0 3]"},
        {"select [a 1 b 2] 'b", "2"},
        {"select [a b c] 'c", "null"},
        {"select/skip [a b b c] 'b 2", "c"},
        {"select [a [b c] d] [b c]", "null"},
        {"select/only [a [b c] d] [b c]", "d"},
        {"select [a b c d] [b c]", "d"},
    });
}

// /LAST searches back from the end of the range (the match within it),
// /REVERSE back from before the index; /SKIP keeps to the records counted
// from the index.
TEST_F(ArrayScript, FindBackward)
{
    // The whole match must fit the range: in [a b a b c] with /PART 3 the run a b at item 3 would
    // need item 4, so the answer is the run at item 1. With /LAST/SKIP 2 the records of [a 1 a 2 b
    // a] start at items 1, 3 and 5, which passes over the a at item 6. /REVERSE/SKIP 2 from item 7
    // steps to item 5, a b, and then item 3, an a.
    Run_Cases({
        {"find/last [a b a b] 'a", "[a b]"},
        {"find/last [a b a b] [a b]", "[a b]"},
        {"find/last/part [a b a b c] [a b] 3", "[a b a b c]"},
        {"find/last [1 2 3] 4", "null"},
        {"find/last [] 'a", "null"},
        {"find/last skip [a b c] 1 'a", "null"},
        {"select/last [a 1 a 2] 'a", "2"},
        {"find/last/skip [a 1 a 2 b a] 'a 2", "[a 2 b a]"},
        {"find/reverse [a b c] 'c", "null"},
        {"find/reverse at [a b a] 3 'a", "[a b a]"},
        {"find/reverse/skip [a 1 a 2 b a x] 'a 2", "null"},
        {"find/reverse/skip skip [a 1 a 2 b a x] 6 'a 2", "[a 2 b a x]"},
    });
}

TEST_F(ArrayScript, CopyTakeClearSwapRemove)
{
    // These cases form one script and can't be reordered. The nested block of b gains y and then w
    // through copies that share it, while z and v go into clones and leave b as it was. TAKE of
    // one item from an empty block is null, but /PART 0 still gives an empty block. The /PART
    // limit of REMOVE may also be a position before the start: from item 4 back to item 2, b and c
    // go, and the result stands at d.
    Run_Cases({
        {"b: [a [x] c] c: copy b append c 'd b", "[a [x] c]"},
        {"c", "[a [x] c d]"},
        {"copy/part [a b c] 2", "[a b]"},
        {"copy skip [a b c] 1", "[b c]"},
        {"copy to-group [a b]", "(a b)"},
        // Shallow copies share nested series; /DEEP and /TYPES clone them.
        {"s: copy b append s/2 'y b", "[a [x y] c]"},
        {"d: copy/deep b append d/2 'z b", "[a [x y] c]"},
        {"d", "[a [x y z] c]"},
        {"t: copy/types b integer! append t/2 'w b", "[a [x y w] c]"},
        {"t: copy/types b block! append t/2 'v b", "[a [x y w] c]"},

        {"b: [a b c d] take b", "a"},
        {"b", "[b c d]"},
        {"take/last b", "d"},
        {"take/part b 5", "[b c]"},
        {"b", "[]"},
        {"take b", "null"},
        {"take/last []", "null"},
        {"take/part [a] 0", "[]"},
        {"take/part to-group [a b c] 2", "[a b]"},
        {"take/deep [a]", "Script/bad-refines"},

        {"b: [a b c d] clear skip b 2 b", "[a b]"},
        {"clear b", "[]"},
        {"b: [a b] swap b skip b 1 b", "[b a]"},
        {"b: [a b] c: [x y] swap skip b 1 c reflect c 'head", "[b y]"},
        {"b", "[a x]"},
        {"swap [a] \"text\"", "Script/bad-value"},

        {"b: [a b c d] remove b", "[b c d]"},
        {"remove/part b 2", "[d]"},
        {"remove reflect b 'tail", "[]"},
        {"b: [a b c d] remove/part skip b 3 skip b 1", "[d]"},
        {"b", "[a d]"},
    });
}

TEST_F(ArrayScript, SkipAtAndReflect)
{
    // SKIP clips to the head or the tail, and /ONLY turns an out-of-range move into null, though
    // the tail itself still counts as in range. AT is one-based but has no gap at zero: from item
    // 2, offsets 0 and 1 both stay there, 2 goes to item 3 and -1 goes to item 1. A logic false
    // counts as 0 for SKIP and as 2 for AT.
    Run_Cases({
        {"b: [a b c d]  skip b 2", "[c d]"},
        {"skip skip b 2 -5", "[a b c d]"},
        {"skip/only skip b 2 -5", "null"},
        {"skip/only b 4", "[]"},
        {"skip b 10", "[]"},
        {"skip b #[true]", "[b c d]"},
        {"skip b #[false]", "[a b c d]"},
        {"at skip b 1 0", "[b c d]"},
        {"at skip b 1 1", "[b c d]"},
        {"at skip b 1 2", "[c d]"},
        {"at skip b 1 -1", "[a b c d]"},
        {"at skip b 1 #[false]", "[c d]"},
        {"at b 1.9", "[a b c d]"},
        {"reflect skip b 1 'index", "2"},
        {"reflect skip b 1 'length", "3"},
        {"reflect b 'head?", "#[true]"},
        {"reflect reflect skip b 1 'head 'index", "1"},
        {"reflect reflect b 'tail 'tail?", "#[true]"},
        {"reflect b 'past?", "#[false]"},
        {"reflect b 'nonsense", "Script/cannot-use"},
        {"reflect make-block {x^/y} 'file", "%--anonymous--"},
        {"m: make-block {x^/^/[y]} reflect m/2 'line", "3"},
    });
    // A position left past the tail after the array shrank.
    Run_Cases({
        {"b: [a b c d] e: skip b 3 clear skip b 1 reflect e 'length", "0"},
        {"reflect e 'tail?", "#[true]"},
        {"reflect e 'past?", "#[true]"},
        {"remove e", "[]"},
    });
}

TEST_F(ArrayScript, ReverseKeepsLineBreaksAtTheirPositions)
{
    // A line break stays between the same two neighbours. In {a b^/c d} it lies between b and c,
    // which is before item 3 both before and after reversing. In {a b c^/d} it lies between c and
    // d, so it moves from before item 4 to before item 2.
    Run_Cases({
        {"reverse [a b c]", "[c b a]"},
        {"reverse/part [a b c d] 2", "[b a c d]"},
        {"reverse skip [a b c d] 2", "[d c]"},
        {"reverse []", "[]"},
        {"reverse make-block {a b^/c d}", "[d c\n    b a]"},
        {"reverse make-block {a b c^/d}", "[d\n    c b a]"},
    });
}

TEST_F(ArrayScript, RandomShufflesInPlaceAndPicks)
{
    // The order after a shuffle can't be predicted, so the result is sorted before it is compared;
    // that still shows that no item was lost or doubled. /ONLY on an empty block has nothing to
    // pick and gives null.
    Run_Cases({
        {"random/only []", "null"},
        {"random/seed [a]", "Script/bad-refines"},
        {"random lock-it [a b]", "Access/series-protected"},
        {"sort random [e d c b a]", "[a b c d e]"},
    });
}

TEST_F(ArrayScript, PathsPickAndPoke)
{
    // Here c stands at item 3 of b, so c/1 is that item, c/-1 the one before it, and c/0 names no
    // item. A word, string or block picker finds a matching item and gives the one after it, while
    // an integer is a position, so n/(7) is null instead of a search for 7. Reading out of range
    // gives null, but poking there fails. The poke of b/2 comes after the reads that rely on the
    // old contents.
    Run_Cases({
        {"b: [a b c d] b/2", "b"},
        {"c: skip b 2 c/-1", "b"},
        {"c/0", "null"},
        {"c/1", "c"},
        {"b/9", "null"},
        {"b/b", "c"},
        {"b/B", "c"},
        {"b/z", "null"},
        {"b/(#[true])", "a"},
        {"b/(#[false])", "b"},
        {"n: [1 \"x\" 3 [k] v] n/(\"X\")", "3"},
        {"n/([k])", "v"},
        {"n/(7)", "null"},
        {"b/2: 20 b", "[a 20 c d]"},
        {"b/9: 1", "Script/bad-path-poke"},
        {"l: lock-it [a b] l/1: 0", "Access/series-protected"},
    });
}

TEST_F(ArrayScript, ProtectedAndConstArraysRefuseEveryChange)
{
    // Both arrays are made before the loop because each change below refers to them by name, and
    // the checks after the loop read them again.
    Run_Cases({{"l: lock-it [c b a]", "[c b a]"}, {"k: const-it [c b a]", "[c b a]"}});
    // The capital X marks where the array goes. SWAP is listed twice so that the refusal is tested
    // for its first and its second argument.
    for (const char *change : {
            "append X 1", "insert X 1", "change X 1", "take X", "clear X",
            "remove X", "reverse X", "sort X", "swap X [z]", "swap [z] X"}) {
        std::string text(change);
        size_t at = text.find('X');
        // Both strings start as copies of the same text, so the offset found once is valid for
        // each replacement.
        std::string locked = text, konst = text;
        locked.replace(at, 1, "l");
        konst.replace(at, 1, "k");
        EXPECT_EQ(Run(locked), "Access/series-protected") << locked;
        EXPECT_EQ(Run(konst), "Access/const-value") << konst;
    }
    // The first two cases show that none of the refused calls changed part of its array before
    // failing. A copy of the locked array accepts APPEND, so the protection stays with the
    // original.
    Run_Cases({
        {"l", "[c b a]"},
        {"k", "[c b a]"},
        // Reading never checks; FIND and SELECT results keep the CONST.
        {"find l 'b", "[b a]"},
        {"append find k 'b 'x", "Access/const-value"},
        {"copy k", "[c b a]"},
        {"append copy l 'x", "[c b a x]"},
    });
}

TEST_F(ArrayScript, ComparisonOrdersItemByItem)
{
    DECLARE_TEST_CELL(a);
    DECLARE_TEST_CELL(b);
    // An array that is a prefix of another sorts before it. Items of unlike kinds still get an
    // order, here integer before text and plain word before quoted word, while 2.0 and 2 count as
    // equal. The last row is decided by its second item because the nested blocks tie.
    struct Case {
        const char *left, *right;
        int sign;  // of Cmp_Array, loose
    } cases[] = {
        {"[1 2]", "[1 2 3]", -1},
        {"[1 2]", "[1 \"x\"]", -1},
        {"[a]", "['a]", -1},
        {"[1 2.0]", "[1 2]", 0},
        {"[\"A\" b]", "[\"a\" B]", 0},
        {"[[x] 2]", "[[x] 1]", 1},
    };
    for (const Case &c : cases) {
        Block(a, c.left);
        Block(b, c.right);
        int r = Cmp_Array(Cell_Array_At(a), Cell_Array_At(b), false);
        // Only the sign of the result is checked: a return of 5 becomes 1, -3 becomes -1 and 0
        // stays 0, so the size of the number may change freely.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.left << " vs " << c.right;
    }
    // Strict equality minds case; the order modes read the loose order.
    Block(a, "[\"A\"] [\"a\"]");
    // The block holds two nested blocks side by side, so x and x + 1 are the cells to compare.
    // They differ only in case: mode 0 accepts them and mode 1 doesn't. Being loosely equal
    // satisfies mode -1 but not mode -2.
    const RELVAL *x = Cell_Array_At(a);
    EXPECT_EQ(CT_Array(x, x + 1, 0), 1);
    EXPECT_EQ(CT_Array(x, x + 1, 1), 0);
    EXPECT_EQ(CT_Array(x, x + 1, -1), 1);
    EXPECT_EQ(CT_Array(x, x + 1, -2), 0);
    // The path kinds share the array comparison.
    EXPECT_EQ(Kind_Hook_Table[OXL_PATH].compare, &CT_Array);

    // The search returns an offset from the head. Integer 1 matches 1.0 at offset 3 by amount,
    // while the word C doesn't match the string "c" and gives 4, the array's length, which is how
    // a failed search is told.
    Block(a, "a b \"c\" 1.0");
    DECLARE_TEST_CELL(v);
    Init_Integer_Cell(v, 1);
    EXPECT_EQ(Find_In_Array_Simple(Cell_Array(a), 0, v), 3u);
    EXPECT_EQ(Find_In_Array_Simple(Cell_Array(a), 0, Word(v, "C")), 4u);
}

TEST_F(ArrayScript, MakeAndTo)
{
    // A construction spec needs exactly an array and an index from 1 to one past its length: for
    // [a b c], 4 gives the empty tail and 5 is refused. MOLD-ALL writes the same one-based index,
    // so a position can be made again from its output. TO-BLOCK of a string wraps it in an array
    // that can't grow, whereas TO-GROUP of a block gives one that can. BLOCKIFY and GROUPIFY wrap
    // unless the value already has their kind; ENBLOCK wraps even a block.
    Run_Cases({
        {"make-block 10", "[]"},
        {"make-block -1", "Math/out-of-range"},
        {"make-group 2.5", "()"},
        {"make-block \"a [b] 1\"", "[a [b] 1]"},
        {"make-block [a b c]", "Script/bad-make-arg"},
        {"make-block [[a b c] x]", "Script/bad-make-arg"},
        {"make-block [[a b c] 5]", "Script/bad-make-arg"},
        {"make-with-parent [a]", "Script/bad-make-parent"},
        {"make-block 'word", "Script/bad-make-arg"},
        // The construction form aliases the inner array at a position.
        {"spec: [[a b c] 2] m: make-block spec", "[b c]"},
        {"append m 'd spec", "[[a b c d] 2]"},
        {"make-block [[a b c] 4]", "[]"},
        {"mold-all skip [a b c] 2", "\"#[block! [[a b c] 3]]\""},
        {"make-block [[a b c] 3]", "[c]"},
        {"mold-all skip to-group [a b c] 1", "\"#[group! [[a b c] 2]]\""},
        {"to-block \"a b\"", "[\"a b\"]"},
        {"append to-block \"a\" 1", "Internal/locked-series"},
        {"g: to-group [a b] append g 'c", "(a b c)"},
        {"to-block skip to-group [x y z] 1", "[y z]"},
        {"to-group 'w", "(w)"},
        {"blockify [a]", "[a]"},
        {"blockify 1", "[1]"},
        {"blockify null", "[]"},
        {"enblock [a]", "[[a]]"},
        {"groupify to-group [a]", "(a)"},
        {"groupify [a]", "([a])"},
        {"engroup null", "()"},
    });
}

// Kinds, kind classes, VAL_TYPE and quote levels.

#include <cstring>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sys-node.hpp"
#include "sys-ordered.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-quoted.hpp"
#include "sys-value.hpp"
#include "sweep-managed.hpp"
#include "core-fixture.hpp"

namespace {

// The kinds by datatype name, in kind order, written out independently of
// the generated enum so that a shifted numbering shows up.
const char *const Kind_Names[OXL_MAX] = {
    "(end)", "(null)", "void!", "blank!", "logic!", "decimal!", "percent!",
    "money!", "char!", "time!", "date!", "integer!", "tuple!", "pair!",
    "datatype!", "typeset!", "bitset!", "map!", "handle!", "custom!",
    "event!", "binary!", "text!", "file!", "email!", "url!", "tag!",
    "issue!", "object!", "module!", "error!", "frame!", "port!", "varargs!",
    "sym-block!", "sym-group!", "sym-path!", "sym-word!", "block!",
    "group!", "path!", "word!", "set-block!", "set-group!", "set-path!",
    "set-word!", "get-block!", "get-group!", "get-path!", "get-word!",
    "action!", "quoted!",
};

// The numbering of kinds, the class tests built on it and the storage of quote levels are checked
// here. Kind_Of and the string helpers work from datatype names, so expectations do not lean on
// the enum under test. Up to three quote levels live in the kind byte as multiples of 64; a fourth
// moves the value into a separate pairing that copies share. Quoting supplies a bound word,
// Quoted_Cell lays out a pairing by hand, and Deep_Quoting takes real ones from the pools.
// Expected panics need a checked build, so those tests are skipped without one.
int Kind_Of(const std::string &name) {
    for (int k = 0; k < OXL_MAX; ++k)
        if (name == Kind_Names[k])
            return k;
    ADD_FAILURE() << "no kind " << name;
    return -1;
}

// The length test must come first, since the unsigned subtraction would wrap for a longer tail, as
// with "(end)" against "block!".
bool Ends_With(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size()
        and s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// compare() clamps the count to the length of s, so a shorter or empty string is simply unequal.
bool Starts_With(const std::string &s, const std::string &head) {
    return s.compare(0, head.size(), head) == 0;
}

bool One_Of(const std::string &s, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (s == n)
            return true;
    return false;
}

// Fixture with a word cell bound to varlist, plus other as a second array to rebind to. Both
// arrays are bare stubs inside the fixture, so no allocator is needed.
struct Quoting : ::testing::Test {
    alignas(8) RELVAL v;
    OXLSER varlist{};
    OXLSER other{};

    void SetUp() override {
        SKIP_UNLESS_CHECKED();
        TG_Eval_Tick = 1;
        Startup_Constant_Cells();
        for (OXLSER *s : {&varlist, &other}) {
            // The header is written by hand so that the stubs pass as managed context varlists,
            // which a word may be bound to.
            s->header.bits = NODE_FLAG_NODE | NODE_FLAG_MANAGED
                | SERIES_FLAG_8_IS_TRUE | ARRAY_FLAG_IS_VARLIST;
            s->info.bits = SERIES_INFO_0_IS_TRUE;
            Set_Ser_Len_Byte(s, SERIES_LEN_BYTE_DYNAMIC);
        }
        // The cell has to be prepared before a value is written; the stack lifetime flag it gets
        // here is expected to survive quoting and unquoting later.
        Prepare_Stack_Cell(&v);
        Init_Word(&v, CELL_FLAG_NEWLINE_BEFORE);
    }

    // Writes recognisable values into both payload slots and the binding, so a test can tell
    // whether each of them survived a move into a pairing and back.
    void Init_Word(RELVAL *out, uintptr_t flags) {
        Reset_Cell_Header_Tracked(out, OXL_WORD, CELL_FLAG_FIRST_IS_NODE | flags);
        PAYLOAD(Any, out).first.u = 0xA1B2;
        PAYLOAD(Any, out).second.u = 0;
        // The whole slot is cleared first because i32 covers just part of it, and the tests
        // compare cells with memcmp.
        PAYLOAD(Any, out).second.i32 = 9;
        Init_Cell_Binding(out, NOD(&varlist));
    }
};

}  // namespace


//=//// KIND CLASSES //////////////////////////////////////////////////////=//

TEST(Kind_Classes, Match_The_Kind_Table) {
    const int blank = Kind_Of("blank!");
    const int group = Kind_Of("group!");
    // All 256 byte values are tried, since quoting adds multiples of 64 to the kind byte. A
    // once-quoted word is 41 + 64 = 105 and must not count as a word.
    for (int k = 0; k < 256; ++k) {
        SCOPED_TRACE(k);
        std::string n = k < OXL_MAX ? Kind_Names[k] : "";
        bool kind = not n.empty();  // quoted bytes and pseudo-kinds: no class
        // Matching the end of the name takes in the sym-, set- and get- forms too, so "set-block!"
        // counts as an array.
        bool array = kind and (Ends_With(n, "block!") or Ends_With(n, "group!"));
        bool path = kind and Ends_With(n, "path!");
        bool word = kind and Ends_With(n, "word!");
        bool string = One_Of(n, {"text!", "file!", "email!", "url!", "tag!", "issue!"});

        EXPECT_EQ(ANY_CONTEXT_KIND(k),
                  One_Of(n, {"object!", "module!", "error!", "frame!", "port!"}));
        EXPECT_EQ(ANY_STRING_KIND(k), string);
        EXPECT_EQ(ANY_ARRAY_KIND(k), array);
        EXPECT_EQ(Any_Block_Kind(k), kind and Ends_With(n, "block!"));
        EXPECT_EQ(ANY_GROUP_KIND(k), kind and Ends_With(n, "group!"));
        EXPECT_EQ(ANY_PATH_KIND(k), path);
        EXPECT_EQ(ANY_WORD_KIND(k), word);
        EXPECT_EQ(ANY_ARRAY_OR_PATH_KIND(k), array or path);
        // Paths are not series here, although they share a class with arrays in the test above.
        EXPECT_EQ(ANY_SERIES_KIND(k), array or string or n == "binary!");
        EXPECT_EQ(ANY_SYM_KIND(k), Starts_With(n, "sym-"));
        EXPECT_EQ(ANY_SET_KIND(k), Starts_With(n, "set-"));
        EXPECT_EQ(ANY_GET_KIND(k), Starts_With(n, "get-"));
        EXPECT_EQ(ANY_PLAIN_KIND(k), One_Of(n, {"block!", "group!", "path!", "word!"}));
        EXPECT_EQ(ANY_NUMBER(k), One_Of(n, {"integer!", "decimal!", "percent!"}));
        // The parameter pseudo-kinds are the six numbers right after quoted!, which is 51.
        EXPECT_EQ(IS_PARAM_KIND(k), k >= 52 and k <= 57);
        // ANY_INERT asserts on kinds below blank!, so those are left to a test of their own. From
        // blank! at 3 the inert kinds form one unbroken range that ends with block! at 38, just
        // before group!.
        if (k >= blank) {
            EXPECT_EQ(ANY_INERT(k), k < group);
        }
    }
}

TEST(Kind_Classes, Generated_Kinds_Follow_The_Table) {
    // Ties positions in the name table to the enum constants. A kind added to one and not the
    // other shifts the numbers after it and fails here.
    EXPECT_EQ(Kind_Of("block!"), OXL_BLOCK);
    EXPECT_EQ(Kind_Of("varargs!"), OXL_VARARGS);
    EXPECT_EQ(Kind_Of("get-word!"), OXL_GET_WORD);
    EXPECT_EQ(Kind_Of("quoted!"), OXL_QUOTED);
    EXPECT_EQ(Kind_Of("custom!"), OXL_CUSTOM);
    // A family's forms are a multiple of four apart.
    EXPECT_EQ(OXL_SET_PATH - OXL_SYM_PATH, 8);
    // GET-GROUP! is 47 and GROUP! is 39: the set- forms lie between them, making two steps of
    // four.
    EXPECT_EQ(OXL_GET_GROUP - OXL_GROUP, 8);
}

TEST(Kind_Classes, Inert_Refuses_Kinds_Below_Blank) {
    SKIP_UNLESS_CHECKED();
    OXL_EXPECT_PANIC((void)ANY_INERT(OXL_VOID), "Assertion failure: k >= OXL_BLANK");
}


//=//// VAL_TYPE //////////////////////////////////////////////////////////=//

TEST(Val_Type, Answers_And_Refusals) {
    SKIP_UNLESS_CHECKED();
    alignas(8) RELVAL cell;
    Prepare_Stack_Cell(&cell);

    struct Answer {
        uint8_t kind_byte;
        Oxl_Kind type;
    };
    // A byte of 64 or more reads as QUOTED! whatever valid kind lies below the quote bits, null
    // included: OXL_NULLED + 64 is 65.
    const Answer answers[] = {
        {OXL_NULLED, OXL_NULLED}, {OXL_WORD, OXL_WORD}, {OXL_ACTION, OXL_ACTION},
        {OXL_QUOTED, OXL_QUOTED}, {OXL_NULLED + 64, OXL_QUOTED},
        {OXL_WORD + 64, OXL_QUOTED}, {OXL_BLOCK + 192, OXL_QUOTED},
    };
    for (const Answer &a : answers) {
        *mutable_KIND_BYTE(&cell) = a.kind_byte;
        EXPECT_EQ(VAL_TYPE(&cell), a.type) << "kind byte " << int{a.kind_byte};
    }

    // Pseudo-kinds, alone or under quote bits.
    for (uint8_t kind_byte : {52, 53, 55, 57, 58, 60, 63, 52 + 64, 63 + 192}) {
        SCOPED_TRACE(int{kind_byte});
        *mutable_KIND_BYTE(&cell) = kind_byte;
        OXL_EXPECT_PANIC((void)VAL_TYPE(&cell),
            "^VAL_TYPE\\(\\) on pseudotype/garbage \\(use KIND_BYTE\\(\\)\\)\n");
    }

    Init_Trash_Cell_Debug(&cell);
    OXL_EXPECT_PANIC((void)VAL_TYPE(&cell), "^VAL_TYPE\\(\\) on pseudotype/garbage");

    Init_End_Cell(&cell);
    OXL_EXPECT_PANIC((void)VAL_TYPE(&cell),
        "^VAL_TYPE\\(\\) on END marker \\(use IS_END\\(\\) or KIND_BYTE\\(\\)\\)\n");
    // The shared end node must be recognised as well as an ordinary cell that was set to END.
    OXL_EXPECT_PANIC((void)VAL_TYPE(&PG_End_Node), "^VAL_TYPE\\(\\) on END marker");
}


//=//// QUOTE LEVELS IN THE KIND BYTE /////////////////////////////////////=//

TEST_F(Quoting, Levels_One_To_Three_Change_Only_The_Kind_Byte) {
    RELVAL original = v;

    Add_Quote_Levels(&v, 1);
    // Word is 41, and one quote level adds 64. The mirror byte keeps the plain kind, which is how
    // CELL_KIND still finds a word.
    EXPECT_EQ(KIND_BYTE(&v), 105);
    EXPECT_EQ(MIRROR_BYTE(&v), OXL_WORD);
    EXPECT_EQ(VAL_TYPE(&v), OXL_QUOTED);
    EXPECT_EQ(CELL_KIND(&v), OXL_WORD);
    EXPECT_TRUE(IS_QUOTED_WORD(&v));
    EXPECT_FALSE(ANY_WORD_KIND(KIND_BYTE(&v)));
    EXPECT_TRUE(ANY_WORD_KIND(MIRROR_BYTE(&v)));
    // At this depth there is no separate inner cell, so the unescaped value is the same cell.
    EXPECT_EQ(VAL_UNESCAPED(&v), &v);
    EXPECT_EQ(Quote_Depth_Of(&v), 1u);

    // Putting the kind byte back in a copy must give the original bit for bit, which shows that
    // quoting touched nothing else.
    RELVAL once = v;
    *mutable_SECOND_BYTE(&once) = OXL_WORD;
    EXPECT_EQ(std::memcmp(&once, &original, sizeof once), 0)
        << "extra, payload and flags must be untouched";

    Add_Quote_Levels(&v, 2);
    // One level plus two makes three, 41 + 192 = 233, the most the kind byte can carry.
    EXPECT_EQ(KIND_BYTE(&v), OXL_WORD + 192);
    // IS_QUOTED_WORD answers for one quote level, not for a deeper one.
    EXPECT_FALSE(IS_QUOTED_WORD(&v));
    EXPECT_EQ(Quote_Depth_Of(&v), 3u);

    Remove_Quote_Levels(&v, 1);
    EXPECT_EQ(Quote_Depth_Of(&v), 2u);
    EXPECT_EQ(Remove_All_Quote_Levels(&v), 2u);
    EXPECT_EQ(std::memcmp(&v, &original, sizeof v), 0);
}

TEST_F(Quoting, Zero_Levels_Change_Nothing) {
    RELVAL original = v;
    Add_Quote_Levels_Core(&v, 0);
    Remove_Quote_Levels_Core(&v, 0);
    EXPECT_EQ(Remove_All_Quote_Levels(&v), 0u);
    EXPECT_EQ(std::memcmp(&v, &original, sizeof v), 0);

    Add_Quote_Levels(&v, 2);
    RELVAL twice = v;
    Remove_Quote_Levels_Core(&v, 0);
    EXPECT_EQ(std::memcmp(&v, &twice, sizeof v), 0);

    // Nothing to remove means nothing is written, so a protected cell is fine.
    Remove_All_Quote_Levels(&v);
    // Writing to a protected cell panics in a checked build, so passing here shows that the call
    // returned without a write.
    Set_Cell_Flag(&v, CELL_FLAG_PROTECTED);
    EXPECT_EQ(Remove_All_Quote_Levels(&v), 0u);
}

TEST_F(Quoting, Quoted_Null_Is_A_Value) {
    Reset_Cell_Header_Tracked(&v, OXL_NULLED, 0);
    Add_Quote_Levels(&v, 1);
    // Null is kind 1, so one level gives 65. The quoted form is an ordinary value, and taking the
    // level off restores null.
    EXPECT_EQ(KIND_BYTE(&v), 65);
    EXPECT_EQ(VAL_TYPE(&v), OXL_QUOTED);
    EXPECT_EQ(CELL_KIND(VAL_UNESCAPED(&v)), OXL_NULLED);
    Remove_Quote_Levels(&v, 1);
    EXPECT_EQ(KIND_BYTE(&v), OXL_NULLED);
}

TEST_F(Quoting, Refusals) {
    Add_Quote_Levels(&v, 2);
    // Two levels on a word give 41 + 128 = 169, and 169 / 64 is 2, fewer than the 3 asked for.
    OXL_EXPECT_PANIC(Remove_Quote_Levels(&v, 3),
        "Assertion failure: cast\\(OXLLEN, KIND_BYTE\\(v\\) / OXL_64\\) >= unquotes");

    Remove_All_Quote_Levels(&v);
    // A plain word has no quote bits at all, so a different assertion fires before the levels are
    // counted.
    OXL_EXPECT_PANIC(Remove_Quote_Levels(&v, 1),
                 "Assertion failure: KIND_BYTE\\(v\\) >= OXL_64");

    Set_Cell_Flag(&v, CELL_FLAG_PROTECTED);
    OXL_EXPECT_PANIC(Add_Quote_Levels(&v, 1),
                 "^Protected/free cell passed to writing routine\n");
    // The protection has to go before the header is reset below, because that reset writes to the
    // cell.
    Clear_Cell_Flag(&v, CELL_FLAG_PROTECTED);

    // A parameter cell: pseudo-kind with TYPESET! in the mirror byte.
    Reset_Cell_Header(&v, OXL_P_NORMAL, CELL_FLAG_FIRST_IS_NODE);
    *mutable_MIRROR_BYTE(&v) = OXL_TYPESET;
    // Zero levels are accepted on a parameter cell, while a single one is refused.
    Add_Quote_Levels(&v, 0);
    OXL_EXPECT_PANIC(Add_Quote_Levels_Core(&v, 1), "Assertion failure: depth == 0");
}


//=//// QUOTED! CELLS /////////////////////////////////////////////////////=//

// A depth-5 QUOTED! cell over a pairing laid out by hand: the protected,
// unquoted word and an unreadable second cell.
struct Quoted_Cell : Quoting {
    alignas(8) RELVAL pairing[2];
    alignas(8) RELVAL q;

    void SetUp() override {
        Quoting::SetUp();
        // A skip inside the base SetUp returns from that function alone, so the derived one has to
        // check for it before going on.
        if (IsSkipped())
            return;
        for (RELVAL &cell : pairing) {
            Prepare_Array_Cell(&cell);
            cell.header.bits |= NODE_FLAG_MANAGED;
        }
        Init_Word(&pairing[0], CELL_FLAG_NEWLINE_BEFORE);
        // Protection comes after the word is written, since a protected cell refuses writes.
        Set_Cell_Flag(&pairing[0], CELL_FLAG_PROTECTED);
        Init_Unreadable_Cell_Debug(&pairing[1]);

        Prepare_Stack_Cell(&q);
        // The first payload slot will hold the pointer to the pairing, and the flag declares it as
        // a node.
        Reset_Cell_Header_Tracked(&q, OXL_QUOTED, CELL_FLAG_FIRST_IS_NODE);
        PAYLOAD(Any, &q).first.node = reinterpret_cast<OXLNOD *>(&pairing[0]);
        // For a QUOTED! cell the depth is a plain count in the second slot, not bits in the kind
        // byte.
        PAYLOAD(Any, &q).second.u = 5;
        // The outer cell repeats the binding of the inner word. The two must agree, and unquoting
        // asserts that they do.
        EXTRA(Binding, &q).node = NOD(&varlist);
    }
};

TEST_F(Quoted_Cell, Readers) {
    EXPECT_EQ(Quoted_Cell_Depth(&q), 5u);
    EXPECT_EQ(Quote_Depth_Of(&q), 5u);
    EXPECT_EQ(Quoted_Inner_Cell(&q), &pairing[0]);
    EXPECT_EQ(VAL_UNESCAPED(&q), &pairing[0]);
    EXPECT_EQ(CELL_KIND(VAL_UNESCAPED(&q)), OXL_WORD);
    EXPECT_EQ(VAL_TYPE(&q), OXL_QUOTED);
    EXPECT_FALSE(IS_QUOTED_WORD(&q));

    PAYLOAD(Any, &q).second.u = 3;  // a QUOTED! cell is always deeper than 3
    OXL_EXPECT_PANIC(Quoted_Cell_Depth(&q),
                 "Assertion failure: PAYLOAD\\(Any, v\\).second.u > 3");
    OXL_EXPECT_PANIC(Quoted_Inner_Cell(&q),
                 "Assertion failure: PAYLOAD\\(Any, v\\).second.u > 3");
}

TEST_F(Quoted_Cell, Levels_Count_In_The_Cell_Until_Three_Remain) {
    // Kept to prove at the end that none of the steps wrote to the shared inner cell.
    RELVAL inner_before = pairing[0];

    Add_Quote_Levels(&q, 1);
    EXPECT_EQ(Quote_Depth_Of(&q), 6u);
    // From 6 down to 4 the cell stays QUOTED! and just its count changes.
    Remove_Quote_Levels(&q, 2);
    EXPECT_EQ(KIND_BYTE(&q), OXL_QUOTED);
    EXPECT_EQ(Quote_Depth_Of(&q), 4u);

    Remove_Quote_Levels(&q, 1);
    // With three levels left the word is copied back into the cell, and the kind byte becomes 41 +
    // 192 = 233.
    EXPECT_EQ(KIND_BYTE(&q), OXL_WORD + 192);
    EXPECT_EQ(MIRROR_BYTE(&q), OXL_WORD);
    EXPECT_TRUE(Get_Cell_Flag(&q, CELL_FLAG_NEWLINE_BEFORE));  // travels back
    EXPECT_FALSE(Get_Cell_Flag(&q, CELL_FLAG_PROTECTED));      // doesn't
    // The lifetime flag belongs to the place where the cell lives, so the copied word must not
    // replace it.
    EXPECT_TRUE(q.header.bits & CELL_FLAG_STACK_LIFETIME);
    EXPECT_EQ(VAL_BINDING(&q), NOD(&varlist));
    EXPECT_EQ(PAYLOAD(Any, &q).first.u, 0xA1B2u);
    EXPECT_EQ(PAYLOAD(Any, &q).second.i32, 9);

    // The pairing is shared by copies, so it is never written.
    EXPECT_EQ(std::memcmp(&pairing[0], &inner_before, sizeof inner_before), 0);
}

TEST_F(Quoted_Cell, Remove_All_Leaves_The_Plain_Value) {
    EXPECT_EQ(Remove_All_Quote_Levels(&q), 5u);
    EXPECT_EQ(KIND_BYTE(&q), OXL_WORD);
    EXPECT_EQ(VAL_BINDING(&q), NOD(&varlist));
    EXPECT_EQ(PAYLOAD(Any, &q).second.i32, 9);
}

TEST_F(Quoted_Cell, Removal_Refusals) {
    // The depth is 5, so taking off 6 has to fail before anything is changed.
    OXL_EXPECT_PANIC(Remove_Quote_Levels(&q, 6),
                 "Assertion failure: depth > 3 and depth >= unquotes");

    EXTRA(Binding, &q).node = NOD(&other);  // out of step with the inner cell
    // Going from 5 to 3 levels brings the inner value back, and that is the step where the two
    // bindings are compared.
    OXL_EXPECT_PANIC(Remove_Quote_Levels(&q, 2),
        "Assertion failure: not Is_Bindable\\(cell\\) or "
        "EXTRA\\(Binding, v\\).node == EXTRA\\(Binding, cell\\).node");
}

TEST_F(Quoted_Cell, Copies_Share_The_Pairing) {
    alignas(8) RELVAL copy;
    Prepare_Stack_Cell(&copy);
    Copy_Cell_Value(&copy, &q);
    // Copying a deeply quoted cell copies the pointer, not the pairing, which is why the inner
    // cell has to stay unchanged.
    EXPECT_EQ(Quoted_Inner_Cell(&copy), &pairing[0]);
    EXPECT_EQ(Quote_Depth_Of(&copy), 5u);
    EXPECT_EQ(VAL_BINDING(&copy), NOD(&varlist));

    // The same binding again keeps the shared pairing.
    Set_Binding_May_Manage(&copy, NOD(&varlist));
    EXPECT_EQ(Quoted_Inner_Cell(&copy), &pairing[0]);
}



//=//// QUOTING FOUR LEVELS DEEP AND MORE /////////////////////////////////=//

// The real pairings, from the node pool.
struct Deep_Quoting : Quoting {
    // GoogleTest runs TearDown even when SetUp skipped the test, so this records whether there are
    // pools to shut down.
    bool pools_up = false;

    void SetUp() override {
        Quoting::SetUp();
        if (IsSkipped())
            return;
        Startup_Pools(0);
        pools_up = true;
    }

    void TearDown() override {
        if (not pools_up)
            return;
        // The pairings are managed and not freed by the tests themselves, so they are swept before
        // the pools go away.
        Sweep_Managed_Nodes();
        Shutdown_Pools();
    }

    // Reads the payload slot directly, without the depth assertion in Quoted_Inner_Cell, so the
    // two answers can be checked against each other.
    static const RELVAL *Pairing_Of(const RELVAL *q) {
        return reinterpret_cast<const RELVAL *>(PAYLOAD(Any, q).first.node);
    }
};

TEST_F(Deep_Quoting, Four_Levels_Move_The_Value_Into_A_Pairing) {
    // Set in order to see it dropped: it must show up neither on the outer cell nor on the inner
    // one, nor come back after unquoting.
    Set_Cell_Flag(&v, CELL_FLAG_UNEVALUATED);
    RELVAL original = v;

    // Depth 4 is reached from three, two and no levels, and 1 + 6 goes past it to 7, so the move
    // to a pairing is entered from each state of the kind byte.
    struct { uintptr_t first, then; } cases[] = {{3, 1}, {2, 2}, {0, 4}, {1, 6}};
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.then);
        v = original;
        Add_Quote_Levels(&v, c.first);
        Add_Quote_Levels(&v, c.then);
        uintptr_t depth = c.first + c.then;

        EXPECT_EQ(KIND_BYTE(&v), OXL_QUOTED);
        EXPECT_EQ(MIRROR_BYTE(&v), OXL_QUOTED);
        EXPECT_EQ(VAL_TYPE(&v), OXL_QUOTED);
        EXPECT_EQ(Quote_Depth_Of(&v), depth);
        EXPECT_TRUE(Get_Cell_Flag(&v, CELL_FLAG_FIRST_IS_NODE));
        // The line marker moves to the inner cell with the value and is looked for there below.
        EXPECT_FALSE(Get_Cell_Flag(&v, CELL_FLAG_NEWLINE_BEFORE));
        EXPECT_FALSE(Get_Cell_Flag(&v, CELL_FLAG_UNEVALUATED));
        EXPECT_TRUE(v.header.bits & CELL_FLAG_STACK_LIFETIME);
        EXPECT_EQ(EXTRA(Binding, &v).node, NOD(&varlist));

        // The inner cell: the value unquoted, protected, in a managed pairing
        // whose second cell holds nothing.
        const RELVAL *inner = Quoted_Inner_Cell(&v);
        EXPECT_EQ(inner, Pairing_Of(&v));
        EXPECT_EQ(KIND_BYTE(inner), OXL_WORD);
        EXPECT_EQ(MIRROR_BYTE(inner), OXL_WORD);
        EXPECT_TRUE(inner->header.bits & NODE_FLAG_MANAGED);
        EXPECT_TRUE(Get_Cell_Flag(inner, CELL_FLAG_PROTECTED));
        EXPECT_TRUE(Get_Cell_Flag(inner, CELL_FLAG_NEWLINE_BEFORE));
        EXPECT_FALSE(Get_Cell_Flag(inner, CELL_FLAG_UNEVALUATED));
        EXPECT_EQ(VAL_BINDING(inner), NOD(&varlist));
        EXPECT_EQ(PAYLOAD(Any, inner).first.u, 0xA1B2u);
        EXPECT_EQ(PAYLOAD(Any, inner).second.i32, 9);
        EXPECT_TRUE(IS_UNREADABLE_DEBUG(inner + 1));
        // The inner cell is reached through a node pointer, so pointer detection must tell it from
        // a series.
        EXPECT_EQ(Detect_Oxlan_Pointer(inner), DETECTED_AS_CELL);

        // Back to three levels: the kind byte carries them again, with the
        // inner cell's flags (not the protection), binding and payload.
        Remove_Quote_Levels(&v, depth - 3);
        EXPECT_EQ(KIND_BYTE(&v), OXL_WORD + 192);
        EXPECT_EQ(MIRROR_BYTE(&v), OXL_WORD);
        EXPECT_TRUE(Get_Cell_Flag(&v, CELL_FLAG_NEWLINE_BEFORE));
        EXPECT_FALSE(Get_Cell_Flag(&v, CELL_FLAG_UNEVALUATED));
        EXPECT_FALSE(Get_Cell_Flag(&v, CELL_FLAG_PROTECTED));
        // Managed describes the pairing's own storage and must not travel into a stack cell.
        EXPECT_FALSE(v.header.bits & NODE_FLAG_MANAGED);
        EXPECT_TRUE(v.header.bits & CELL_FLAG_STACK_LIFETIME);
        EXPECT_EQ(VAL_BINDING(&v), NOD(&varlist));
        EXPECT_EQ(PAYLOAD(Any, &v).first.u, 0xA1B2u);
        EXPECT_EQ(PAYLOAD(Any, &v).second.i32, 9);
    }
}

TEST_F(Deep_Quoting, Remove_All_Gives_Back_The_Plain_Value) {
    Add_Quote_Levels(&v, 7);
    EXPECT_EQ(Remove_All_Quote_Levels(&v), 7u);
    EXPECT_EQ(KIND_BYTE(&v), OXL_WORD);
    EXPECT_TRUE(Get_Cell_Flag(&v, CELL_FLAG_NEWLINE_BEFORE));
    EXPECT_EQ(VAL_BINDING(&v), NOD(&varlist));
    EXPECT_EQ(PAYLOAD(Any, &v).second.i32, 9);
}

TEST_F(Deep_Quoting, Unbindable_Values_Leave_Extra_Null) {
    // An integer has no binding, and its extra slot may hold other data. 0x1234 stands in for such
    // data here.
    Reset_Cell_Header_Tracked(&v, OXL_INTEGER, 0);
    v.extra.Any.u = 0x1234;  // per-kind data, not a binding
    PAYLOAD(Any, &v).first.u = 42;
    Add_Quote_Levels(&v, 4);
    // If the outer cell kept 0x1234, that number would be taken for a binding pointer.
    EXPECT_EQ(EXTRA(Binding, &v).node, nullptr);
    EXPECT_EQ(Quoted_Inner_Cell(&v)->extra.Any.u, 0x1234u);

    // Removing all four levels at once skips the kind byte form and must still bring back the
    // extra slot and the payload.
    Remove_Quote_Levels(&v, 4);
    EXPECT_EQ(KIND_BYTE(&v), OXL_INTEGER);
    EXPECT_EQ(v.extra.Any.u, 0x1234u);
    EXPECT_EQ(PAYLOAD(Any, &v).first.u, 42u);
}

TEST_F(Deep_Quoting, Copies_Share_One_Pairing_Until_Rebound) {
    Add_Quote_Levels(&v, 5);
    alignas(8) RELVAL copy;
    Prepare_Stack_Cell(&copy);
    Copy_Cell_Value(&copy, &v);
    const RELVAL *shared = Pairing_Of(&v);
    EXPECT_EQ(Pairing_Of(&copy), shared);

    // Binding the copy elsewhere gives it a pairing of its own; the shared
    // one, and the original's binding, stay as they were.
    Set_Binding_May_Manage(&copy, NOD(&other));
    const RELVAL *own = Pairing_Of(&copy);
    // A pairing is shared and protected, so a new binding is written into a fresh one instead.
    // Writing in place would rebind the original as well.
    EXPECT_NE(own, shared);
    EXPECT_EQ(Quote_Depth_Of(&copy), 5u);
    EXPECT_EQ(EXTRA(Binding, &copy).node, NOD(&other));
    EXPECT_EQ(VAL_BINDING(own), NOD(&other));
    EXPECT_TRUE(Get_Cell_Flag(own, CELL_FLAG_PROTECTED));
    EXPECT_TRUE(own->header.bits & NODE_FLAG_MANAGED);
    EXPECT_TRUE(IS_UNREADABLE_DEBUG(own + 1));
    EXPECT_EQ(PAYLOAD(Any, own).first.u, 0xA1B2u);

    EXPECT_EQ(Pairing_Of(&v), shared);
    EXPECT_EQ(VAL_BINDING(shared), NOD(&varlist));
    EXPECT_EQ(EXTRA(Binding, &v).node, NOD(&varlist));

    // Unquoting takes the word from the copy's own pairing, so the new binding is the one that
    // stays.
    Remove_All_Quote_Levels(&copy);
    EXPECT_EQ(VAL_BINDING(&copy), NOD(&other));
}

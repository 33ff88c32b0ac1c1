// Contexts: allocation, appending, expansion, shallow copies sharing or
// copying keylists, key search; word collection (keys and words, ignore
// lists, duplicates); selfish objects from specs, construction without
// evaluation, resolving, and blocks made from contexts.

#include "context-fixture.hpp"

namespace {

using Contexts = ContextTest;

TEST_F(Contexts, AllocateAppendAndExpand)
{
    OXLCTX *c = Alloc_Context(OXL_OBJECT, 2);
    EXPECT_EQ(CTX_LEN(c), 0u);
    OXLARR *keylist = CTX_KEYLIST(c);
    EXPECT_EQ(LINK_ANCESTOR(keylist), keylist);
    EXPECT_FALSE(Get_Series_Info(keylist, SERIES_INFO_KEYLIST_SHARED));
    EXPECT_TRUE(IS_UNREADABLE_DEBUG(CTX_ROOTKEY(c)));
    EXPECT_EQ(CTX_TYPE(c), OXL_OBJECT);
    Manage_Series(c);

    // A word given to Append_Context is bound to the new variable.
    OXLVAL word;
    Prepare_Stack_Cell(&word);
    Init_Any_Word_Cell(&word, OXL_WORD, Sp("alpha"));
    RELVAL *var = Append_Context(c, &word, nullptr);
    EXPECT_EQ(KIND_BYTE(var), OXL_VOID);
    EXPECT_EQ(Binding_Of(&word), NOD(c));
    EXPECT_EQ(Index_Of(&word), 1);

    // Appending past the reserved room grows both arrays alike.
    for (int i = 0; i < 40; ++i)
        Append_Context(c, nullptr, Sp("k" + std::to_string(i)));
    EXPECT_EQ(CTX_LEN(c), 41u);
    EXPECT_EQ(ARR_LEN(CTX_KEYLIST(c)), ARR_LEN(CTX_VARLIST(c)));
    EXPECT_EQ(Text(VAL_KEY_SPELLING(CTX_KEY(c, 41))), "k39");
    EXPECT_EQ(Find_Canon_In_Context(c, Canon("K7"), false), 9u);  // caseless
    EXPECT_EQ(Find_Canon_In_Context(c, Canon("absent"), false), 0u);
    Assert_Context_Core(c);

    // Reserving room changes no length.
    Expand_Context(c, 100);
    EXPECT_EQ(CTX_LEN(c), 41u);
    EXPECT_GE(SER_REST(CTX_VARLIST(c)), 142u);
    EXPECT_GE(SER_REST(CTX_KEYLIST(c)), 142u);
    Assert_Context_Core(c);

    OXLVAL value;
    Prepare_Stack_Cell(&value);
    Init_Object(&value, c);
    EXPECT_EQ(VAL_CONTEXT(&value), c);
    EXPECT_EQ(Obj_Value(&value, 41), CTX_VAR(c, 41));
    EXPECT_EQ(Obj_Value(&value, 42), nullptr);
}

TEST_F(Contexts, UnbindableKeysAreFoundOnlyWhenAsked)
{
    OXLCTX *c = Make_Object({"a", "b", "a"});
    Set_Key_Typeset_Bit(CTX_KEY(c, 1), OXL_TS_UNBINDABLE);
    EXPECT_EQ(Find_Canon_In_Context(c, Canon("a"), false), 0u);  // first decides
    EXPECT_EQ(Find_Canon_In_Context(c, Canon("a"), true), 1u);
    EXPECT_EQ(Select_Canon_In_Context(c, Canon("b")), CTX_VAR(c, 2));
    EXPECT_EQ(Select_Canon_In_Context(c, Canon("a")), nullptr);
}

TEST_F(Contexts, ShallowCopiesShareOrCopyTheKeylist)
{
    OXLCTX *src = Make_Object({"a", "b"});
    OXLARR *src_keys = CTX_KEYLIST(src);

    OXLCTX *same = Copy_Context_Shallow_Extra_Managed(src, 0);
    EXPECT_EQ(CTX_KEYLIST(same), src_keys);
    EXPECT_TRUE(Get_Series_Info(src_keys, SERIES_INFO_KEYLIST_SHARED));
    EXPECT_EQ(PAYLOAD(Any, CTX_ARCHETYPE(same)).first.node, NOD(same));
    EXPECT_EQ(Int_Var(same, 2), 2);
    EXPECT_TRUE(Is_Derived_Context(src, same));

    OXLCTX *roomy = Copy_Context_Shallow_Extra_Managed(src, 3);
    EXPECT_NE(CTX_KEYLIST(roomy), src_keys);
    EXPECT_EQ(LINK_ANCESTOR(CTX_KEYLIST(roomy)), src_keys);
    EXPECT_GE(SER_REST(CTX_VARLIST(roomy)), 6u);
    EXPECT_EQ(PAYLOAD(Any, CTX_ARCHETYPE(roomy)).first.node, NOD(roomy));
    EXPECT_TRUE(Is_Derived_Context(src, roomy));
    EXPECT_FALSE(Is_Derived_Context(roomy, src));
    Assert_Context_Core(roomy);

    // Growing a context whose keylist is shared gives it a private copy;
    // the others keep the old keylist untouched.  A copy of a root is a
    // new root, so the grown context no longer derives from the source.
    Append_Context(same, nullptr, Sp("c"));
    EXPECT_NE(CTX_KEYLIST(same), src_keys);
    EXPECT_EQ(LINK_ANCESTOR(CTX_KEYLIST(same)), CTX_KEYLIST(same));
    EXPECT_EQ(ARR_LEN(src_keys), 3u);
    EXPECT_EQ(CTX_LEN(src), 2u);
    EXPECT_EQ(Key_Names(same), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(Is_Derived_Context(src, same));

    // A shared keylist that is not a root keeps its ancestor in the copy.
    OXLCTX *child = Copy_Context_Shallow_Extra_Managed(roomy, 0);
    EXPECT_TRUE(Expand_Context_Keylist_Core(child, 1));
    EXPECT_EQ(LINK_ANCESTOR(CTX_KEYLIST(child)), src_keys);
    EXPECT_FALSE(Expand_Context_Keylist_Core(child, 1));  // private now
}

TEST_F(Contexts, InaccessibleContextsFail)
{
    OXLCTX *c = Make_Object({"a"});
    OXLVAL value;
    Prepare_Stack_Cell(&value);
    Init_Object(&value, c);
    Decay_Series(c);
    EXPECT_EQ(CTX_TYPE(c), OXL_OBJECT);  // the archetype stays readable
    Assert_Context_Core(c);
    EXPECT_FAILS_WITH(VAL_CONTEXT(&value), SYM_ACCESS, SYM_SERIES_DATA_FREED);
}


//=//// WORD COLLECTION ///////////////////////////////////////////////////=//

TEST_F(Contexts, CollectingKeysAndWords)
{
    struct Case {
        const char *spec;
        uint32_t flags;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"a: 1 b: 2 a: 3", 0, {"a", "b"}},
        {"a b: c", 0, {"b"}},
        {"a b: c", COLLECT_ALL_WORDS, {"a", "b", "c"}},
        {"'a: [b: 1] (c: d/e:)", 0, {"a"}},
        {"'a: [b: 1] (c: 2)", COLLECT_NESTED, {"a", "b", "c"}},
        {"x :y @z 'w ''''v", COLLECT_ALL_WORDS, {"x", "y", "z", "w", "v"}},
    };
    OXLVAL nulled;
    Prepare_Stack_Cell(&nulled);
    Reset_Cell_Header(&nulled, OXL_NULLED, 0);

    for (const Case &c : cases) {
        OXLARR *got = Collect_Unique_Words_Managed(ARR_HEAD(Read(c.spec)), c.flags, &nulled);
        EXPECT_EQ(Word_Names(got), c.words) << c.spec;
        for (const RELVAL *v = ARR_HEAD(got); NOT_END(v); ++v)
            EXPECT_EQ(KIND_BYTE(v), OXL_WORD) << c.spec;  // always plain words
        Expect_Binder_Slots_Clear();
    }

    // As keys: the rootkey placeholder, then one key per new word.
    OXLARR *keys = Collect_Keylist_Managed(
        nullptr, ARR_HEAD(Read("a: 1 b: 2 a: 3")), nullptr, COLLECT_ONLY_SET_WORDS);
    ASSERT_EQ(ARR_LEN(keys), 3u);
    EXPECT_TRUE(IS_UNREADABLE_DEBUG(ARR_HEAD(keys)));
    EXPECT_EQ(KIND_BYTE_UNCHECKED(ARR_AT(keys, 1)), OXL_P_NORMAL);
    EXPECT_EQ(Text(VAL_KEY_SPELLING(ARR_AT(keys, 2))), "b");
    EXPECT_EQ(LINK_ANCESTOR(keys), keys);
}

TEST_F(Contexts, IgnoreListsLeaveNoEntriesBehind)
{
    OXLVAL ignore;
    Prepare_Stack_Cell(&ignore);

    Block(&ignore, "b b 'c");  // listed twice, and quoted
    OXLARR *got = Collect_Unique_Words_Managed(
        ARR_HEAD(Read("a b a c d")), COLLECT_ALL_WORDS, &ignore);
    EXPECT_EQ(Word_Names(got), (std::vector<std::string>{"a", "d"}));
    Expect_Binder_Slots_Clear();

    Init_Object(&ignore, Make_Object({"a", "d"}));
    got = Collect_Unique_Words_Managed(
        ARR_HEAD(Read("a b a c d")), COLLECT_ALL_WORDS, &ignore);
    EXPECT_EQ(Word_Names(got), (std::vector<std::string>{"b", "c"}));
    Expect_Binder_Slots_Clear();
}

TEST_F(Contexts, SelfIsHiddenAndFirstWithoutParent)
{
    uint32_t self_index = 0;
    OXLARR *keys = Collect_Keylist_Managed(
        &self_index, ARR_HEAD(Read("a: 1 b: 2")), nullptr, COLLECT_ADD_SELF);
    EXPECT_EQ(self_index, 1u);
    EXPECT_EQ(VAL_PARAM_SYM(ARR_AT(keys, 1)), SYM_SELF);
    EXPECT_TRUE(TYPE_CHECK(ARR_AT(keys, 1), OXL_TS_HIDDEN));
    EXPECT_FALSE(TYPE_CHECK(ARR_AT(keys, 2), OXL_TS_HIDDEN));
}


//=//// OBJECTS FROM SPECS ////////////////////////////////////////////////=//

TEST_F(Contexts, SelfishObjectsAndDerivation)
{
    OXLARR *spec = Read("a: 1 b: 2");
    OXLCTX *parent = Make_Selfish_Context_Detect_Managed(OXL_OBJECT, ARR_HEAD(spec), nullptr);
    EXPECT_EQ(Key_Names(parent), (std::vector<std::string>{"self", "a", "b"}));
    EXPECT_EQ(KIND_BYTE(CTX_VAR(parent, 2)), OXL_NULLED);  // nothing evaluated
    EXPECT_EQ(VAL_CONTEXT(CTX_VAR(parent, 1)), parent);    // self holds the object

    // Parent values: a text and a block are copied for the child, a path
    // is shared; a word bound to the parent is rebound to the child.
    OXLVAL cell;
    Prepare_Stack_Cell(&cell);
    Block(&cell, "\"txt\" [x y] p/q b");
    RELVAL *items = Cell_Array_At(&cell);
    Copy_Cell_Value(CTX_VAR(parent, 2), items + 0);
    Copy_Cell_Value(CTX_VAR(parent, 3), &cell);
    RELVAL *inner_word = ARR_AT(Cell_Array(&cell), 3);
    ASSERT_EQ(Try_Bind_Word(parent, inner_word), 3u);

    OXLCTX *child = Make_Selfish_Context_Detect_Managed(
        OXL_OBJECT, ARR_HEAD(Read("z")), parent);  // no new SET-WORD!
    EXPECT_EQ(CTX_KEYLIST(child), CTX_KEYLIST(parent));
    EXPECT_TRUE(Get_Series_Info(CTX_KEYLIST(parent), SERIES_INFO_KEYLIST_SHARED));
    EXPECT_EQ(VAL_CONTEXT(CTX_VAR(child, 1)), child);
    EXPECT_NE(VAL_SERIES(CTX_VAR(child, 2)), VAL_SERIES(CTX_VAR(parent, 2)));
    const RELVAL *child_block = CTX_VAR(child, 3);
    EXPECT_NE(Cell_Array(child_block), Cell_Array(&cell));
    EXPECT_EQ(Cell_Array(ARR_AT(Cell_Array(child_block), 2)),
              Cell_Array(ARR_AT(Cell_Array(&cell), 2)));  // the path is shared
    EXPECT_EQ(Binding_Of(ARR_AT(Cell_Array(child_block), 3)), NOD(child));
    EXPECT_EQ(Binding_Of(inner_word), NOD(parent));  // the parent's is untouched
    EXPECT_TRUE(Is_Derived_Context(parent, child));

    OXLCTX *grandchild = Make_Selfish_Context_Detect_Managed(
        OXL_OBJECT, ARR_HEAD(Read("c: 3 a: 4")), child);
    EXPECT_EQ(Key_Names(grandchild), (std::vector<std::string>{"self", "a", "b", "c"}));
    EXPECT_EQ(LINK_ANCESTOR(CTX_KEYLIST(grandchild)), CTX_KEYLIST(parent));
    EXPECT_TRUE(Is_Derived_Context(parent, grandchild));
}

TEST_F(Contexts, ParentWithoutSelfKeepsItsKeyIndexes)
{
    OXLCTX *plain = Make_Object({"a", "b"});
    OXLCTX *child = Make_Selfish_Context_Detect_Managed(
        OXL_OBJECT, ARR_HEAD(Read("c: 1")), plain);
    EXPECT_EQ(Key_Names(child), (std::vector<std::string>{"a", "b", "self", "c"}));
    EXPECT_EQ(Int_Var(child, 1), 1);
    EXPECT_EQ(Int_Var(child, 2), 2);
    EXPECT_EQ(VAL_CONTEXT(CTX_VAR(child, 3)), child);
    EXPECT_TRUE(TYPE_CHECK(CTX_KEY(child, 3), OXL_TS_HIDDEN));
    EXPECT_TRUE(Is_Derived_Context(plain, child));
}

TEST_F(Contexts, ConstructTakesValuesAsTheyStand)
{
    OXLCTX *c = Construct_Context_Managed(
        OXL_OBJECT, ARR_HEAD(Read("a: 1 b: c d: [e f]")), SPECIFIED, nullptr);
    EXPECT_EQ(Key_Names(c), (std::vector<std::string>{"self", "a", "b", "d"}));
    EXPECT_EQ(Int_Var(c, 2), 1);
    EXPECT_EQ(KIND_BYTE(CTX_VAR(c, 3)), OXL_WORD);  // not evaluated
    EXPECT_EQ(Text(VAL_WORD_SPELLING(CTX_VAR(c, 3))), "c");
    EXPECT_EQ(KIND_BYTE(CTX_VAR(c, 4)), OXL_BLOCK);
}

TEST_F(Contexts, ResolveCopiesIntoTheTarget)
{
    OXLVAL nulled;
    Prepare_Stack_Cell(&nulled);
    Reset_Cell_Header(&nulled, OXL_NULLED, 0);

    OXLCTX *source = Make_Object({"x", "y", "z"});  // 1 2 3
    OXLCTX *target = Make_Object({"y", "w", "x"});
    Reset_Cell_Header(CTX_VAR(target, 1), OXL_VOID, 0);
    SET_CELL_FLAG(CTX_VAR(target, 3), PROTECTED);

    // Only VOID! variables are filled, and only from keys the source has.
    Resolve_Context(target, source, &nulled, false, false);
    EXPECT_EQ(Int_Var(target, 1), 2);
    EXPECT_EQ(Int_Var(target, 2), 2);
    EXPECT_EQ(Int_Var(target, 3), 3);  // protected: unchanged
    Expect_Binder_Slots_Clear();

    // /all overwrites; /extend adds z; a listed word in neither context is
    // handled without leaving an entry.
    OXLVAL only;
    Prepare_Stack_Cell(&only);
    Block(&only, "y z q");
    Resolve_Context(target, source, &only, true, true);
    EXPECT_EQ(Key_Names(target), (std::vector<std::string>{"y", "w", "x", "z"}));
    EXPECT_EQ(Int_Var(target, 4), 3);
    Expect_Binder_Slots_Clear();

    // An INTEGER! list starts at that key; beyond the length (or
    // negative) it does nothing.
    OXLVAL at;
    Prepare_Stack_Cell(&at);
    Init_Integer_Cell(&at, -1);
    Resolve_Context(target, source, &at, true, false);
    EXPECT_EQ(Int_Var(target, 2), 2);
    Init_Integer_Cell(&at, 2);
    Reset_Cell_Header(CTX_VAR(target, 1), OXL_VOID, 0);
    Resolve_Context(target, source, &at, true, false);
    EXPECT_EQ(KIND_BYTE(CTX_VAR(target, 1)), OXL_VOID);  // before the start
    EXPECT_EQ(KIND_BYTE(CTX_VAR(target, 2)), OXL_VOID);  // w: not in source
    Expect_Binder_Slots_Clear();
}

// RESOLVE/ONLY with a position: 0 counts as 1, and a position past the
// target's length, negative ones included, leaves the target as it was.
// (The RESOLVE native refuses 0 and below before this rule is reached.)
TEST_F(Contexts, ResolvePositionsCountZeroAsOneAndIgnoreTheOthers)
{
    struct { int64_t at; const char *after; } cases[] = {
        {0, "2 ~ 1"},  // from key 1: y from the source, w not there, x
        {1, "2 ~ 1"},
        {2, "1 ~ 1"},
        {3, "1 2 1"},
        {4, "1 2 3"},  // past the tail
        {-1, "1 2 3"},
        {INT32_MIN, "1 2 3"},
    };
    OXLCTX *source = Make_Object({"x", "y", "z"});  // 1 2 3
    for (const auto &c : cases) {
        OXLCTX *target = Make_Object({"y", "w", "x"});
        OXLVAL at;
        Prepare_Stack_Cell(&at);
        Init_Integer_Cell(&at, c.at);
        Resolve_Context(target, source, &at, true, false);
        std::string after;
        for (uint32_t n = 1; n <= CTX_LEN(target); ++n) {
            const RELVAL *v = CTX_VAR(target, n);
            after += (n > 1 ? " " : "")
                + (KIND_BYTE(v) == OXL_VOID ? std::string("~") : std::to_string(Cell_Int64(v)));
        }
        EXPECT_EQ(after, c.after) << "at " << c.at;
        EXPECT_EQ(CTX_LEN(target), 3u);
        Expect_Binder_Slots_Clear();
    }

    // Positions beyond 32 bits fail (out-of-range is a Math error in the
    // catalog) before anything is entered.
    for (int64_t at : {int64_t{INT32_MAX} + 1, int64_t{INT32_MIN} - 1}) {
        OXLCTX *target = Make_Object({"y"});
        OXLVAL big;
        Prepare_Stack_Cell(&big);
        Init_Integer_Cell(&big, at);
        EXPECT_FAILS_WITH(Resolve_Context(target, source, &big, true, false),
                          SYM_MATH, SYM_OUT_OF_RANGE);
    }
}

TEST_F(Contexts, ContextToArrayLeavesHiddenKeysOut)
{
    OXLCTX *c = Construct_Context_Managed(
        OXL_OBJECT, ARR_HEAD(Read("a: 1 b: 2")), SPECIFIED, nullptr);

    OXLARR *words = Context_To_Array(c, 1);
    EXPECT_EQ(Word_Names(words), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Binding_Of(ARR_AT(words, 1)), NOD(c));
    EXPECT_EQ(Index_Of(ARR_AT(words, 1)), 3);

    OXLARR *both = Context_To_Array(c, 3);
    ASSERT_EQ(ARR_LEN(both), 4u);
    EXPECT_EQ(KIND_BYTE(ARR_AT(both, 0)), OXL_SET_WORD);
    EXPECT_TRUE(GET_CELL_FLAG(ARR_AT(both, 0), NEWLINE_BEFORE));
    EXPECT_EQ(Cell_Int64(ARR_AT(both, 3)), 2);
    EXPECT_TRUE(Get_Array_Flag(both, ARRAY_FLAG_NEWLINE_AT_TAIL));
    Free_Unmanaged_Series(words);
    Free_Unmanaged_Series(both);
}

}  // namespace

// Binding: binding, unbinding and rebinding arrays deep and shallow, the
// interning binder, relative binding of a body and look-up through a
// specifier, method words reaching a derived object, loop-variable
// contexts, and the binder slots left clean by walks a failure cut short.

#include <unistd.h>

#include <utility>

#include "context-fixture.hpp"

namespace {

// Fixture that builds by hand the pieces binding needs from the action layer, namely paramlists
// and frames, and that can make a deep walk run out of machine stack on purpose.
class Binds : public ContextTest {
  protected:
    // Root_Stackoverflow_Error points at this cell, so it is a member and not a local of
    // Enable_Failures; it has to live until TearDown drops the pointer.
    OXLVAL overflow_error_cell;

    // A paramlist with the given parameter names, its own underlying
    // action, as the action layer lays one out.
    OXLARR *Make_Paramlist(std::initializer_list<const char *> names) {
        // One slot more than there are names, because slot 0 holds the archetype. Parameters are
        // therefore numbered from 1: with the single name a the length is 2 and a has index 1.
        OXLARR *paramlist = New_Array_Core(
            static_cast<uint32_t>(names.size()) + 1,
            SERIES_MASK_PARAMLIST | NODE_FLAG_MANAGED);
        LINK(paramlist).node = paramlist;
        MISC(paramlist).node = nullptr;
        RELVAL *archetype = Alloc_Tail_Array(paramlist);
        Reset_Cell_Header_Tracked(archetype, OXL_ACTION, CELL_MASK_ACTION);
        // The archetype refers back to its own paramlist and carries no binding, so it describes
        // an action not yet reached through an object.
        PAYLOAD(Any, archetype).first.node = NOD(paramlist);
        PAYLOAD(Any, archetype).second.node = nullptr;
        EXTRA(Binding, archetype).node = nullptr;
        for (const char *name : names)
            Init_Param_Cell(Alloc_Tail_Array(paramlist), OXL_P_NORMAL, Sp(name), OXL_TS_VALUE);
        return paramlist;
    }

    // The varlist of a frame running the action, bound to `binding` (the
    // object the action was reached through, or null).
    OXLCTX *Make_Frame(OXLARR *paramlist, OXLCTX *binding = nullptr) {
        uint32_t len = ARR_LEN(paramlist) - 1;
        // Unlike the paramlist, the varlist is created without the managed flag and is handed over
        // by Manage_Series only after its archetype and variables have been filled in.
        OXLARR *varlist = New_Array_Core(len + 1, SERIES_MASK_VARLIST);
        MISC(varlist).node = nullptr;
        // The paramlist serves as the key source, so variable n of the frame gets its name from
        // parameter n. This also ties the frame to one paramlist, which is what lets look-up tell
        // the right frame from a stranger's.
        INIT_LINK_KEYSOURCE(varlist, NOD(paramlist));
        RELVAL *archetype = Alloc_Tail_Array(varlist);
        Reset_Cell_Header_Tracked(archetype, OXL_FRAME, CELL_MASK_CONTEXT);
        PAYLOAD(Any, archetype).first.node = NOD(varlist);
        PAYLOAD(Any, archetype).second.node = NOD(paramlist);
        // Look-up reads this binding to redirect words bound to a parent object, as
        // MethodWordsReachTheDerivedObject checks; null leaves such words where they are.
        EXTRA(Binding, archetype).node = binding ? NOD(binding) : nullptr;
        // Variable n holds 100 + n, so a look-up that lands on the first parameter reads 101 and
        // can't be confused with the small values in the objects.
        for (uint32_t n = 1; n <= len; ++n)
            Init_Integer_Cell(Alloc_Tail_Array(varlist), 100 + n);
        Set_Series_Flag(varlist, SERIES_FLAG_STACK_LIFETIME);
        Manage_Series(varlist);
        return CTX(varlist);
    }

    // Lets a failure travel: start-up counted as done, and the preallocated
    // stack-overflow error made by hand.
    void Enable_Failures() {
        // The fields are appended in a fixed order and left blank, which gives the error the shape
        // of a real one before it is managed and put into a cell.
        OXLCTX *error = Alloc_Context(OXL_ERROR, STD_ERROR_LINE);
        const char *names[] = {"self", "type", "id", "message", "near", "where", "file", "line"};
        for (const char *name : names)
            Reset_Cell_Header(Append_Context(error, nullptr, Sp(name)), OXL_BLANK, 0);
        Manage_Series(error);
        Prepare_Stack_Cell(&overflow_error_cell);
        Init_Any_Context(&overflow_error_cell, OXL_ERROR, error);
        Root_Stackoverflow_Error = &overflow_error_cell;
        // Set last, so that by the time start-up counts as done the root pointer already leads to
        // a filled error cell.
        PG_Boot_Phase = BOOT_PHASE_DONE;
    }

    // These are globals that outlive the fixture. The error pointer leads into this object and
    // must be dropped before it goes away, and all three are reset before the base class tears
    // down the rest.
    void TearDown() override {
        TG_Stack_Limit = 0;
        PG_Boot_Phase = 0;
        Root_Stackoverflow_Error = nullptr;
        ContextTest::TearDown();
    }

    // A block nested `depth` deep, each level starting with a SET-WORD!
    // and a plain word.
    std::string Deep_Spec(int depth) {
        // For depth 2 the text is "s0: w0 [s1: w1 [end]]": the first loop opens one block per
        // level and the second closes as many.
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "s" + std::to_string(i) + ": w" + std::to_string(i) + " [";
        s += "end";
        for (int i = 0; i < depth; ++i)
            s += "]";
        return s;
    }

    // Runs code with the machine-stack limit set a little below this
    // frame, so a deep walk fails part way; returns the error or null.
    template<class F>
    OXLCTX *Run_With_Tight_Stack(F &&code) {
        // The address of a local approximates the current stack position, and volatile keeps the
        // variable in memory. The limit lies 32 KiB below it, which assumes a stack that grows
        // downward. With 3000 nested levels, a walk that recurses once per level crosses it as
        // soon as a level uses 11 bytes or more.
        volatile char here = 0;
        TG_Stack_Limit = reinterpret_cast<uintptr_t>(&here) - 32 * 1024;
        OXLCTX *error = Trap_Callable(std::move(code));
        // Lifted before returning, so that the assertions that follow don't run against the tight
        // limit.
        TG_Stack_Limit = 0;
        return error;
    }
};


//=//// BINDING ARRAYS ////////////////////////////////////////////////////=//

TEST_F(Binds, BindsWordsOfEveryKindThroughQuotingAndNesting)
{
    OXLCTX *c = Make_Object({"a", "b", "c", "d"});
    for (bool nested : {false, true}) {
        // Read again in each round, so the nested round starts from unbound words and can't pass
        // on bindings left by the shallow one.
        OXLARR *a = Read("a [b] :c 'd ''''a e");
        // The 0 for the types to add means that words missing from c, such as e, are left unbound
        // and create no key.
        Bind_Values_Core(ARR_HEAD(a), c, BIND_ALL_WORDS, 0, nested ? BIND_NESTED : 0);
        RELVAL *items = ARR_HEAD(a);
        EXPECT_EQ(Binding_Of(items + 0), NOD(c));
        EXPECT_EQ(Index_Of(items + 0), 1);
        EXPECT_EQ(Binding_Of(items + 2), NOD(c));
        EXPECT_EQ(Binding_Of(items + 3), NOD(c));
        // A single quote level is folded into the kind byte by adding OXL_64, so binding must
        // change the cell without resetting that byte. Four levels are held differently, yet the
        // word inside is reached as well.
        EXPECT_EQ(KIND_BYTE(items + 3), OXL_64 + OXL_WORD);  // still quoted
        EXPECT_EQ(Index_Of(items + 3), 4);
        EXPECT_EQ(Quote_Depth_Of(items + 4), 4u);            // a QUOTED! cell
        EXPECT_EQ(Binding_Of(items + 4), NOD(c));
        EXPECT_EQ(Binding_Of(items + 5), nullptr);           // not a key
        const RELVAL *inner = ARR_HEAD(Cell_Array(items + 1));
        EXPECT_EQ(Binding_Of(inner), nested ? NOD(c) : nullptr);
        Expect_Binder_Slots_Clear();
    }
}

TEST_F(Binds, UnbindableKeysAreSkippedAndAddedKeysBind)
{
    // The key u is marked unbindable in c, and the word u is first bound to another object. That
    // makes a skipped word distinguishable from one that was unbound on the way.
    OXLCTX *c = Make_Object({"u"});
    Set_Key_Typeset_Bit(CTX_KEY(c, 1), OXL_TS_UNBINDABLE);
    OXLCTX *other = Make_Object({"u"});

    OXLARR *a = Read("u x: 1 y x");
    ASSERT_EQ(Try_Bind_Word(other, ARR_HEAD(a)), 1u);
    // Words of each kind may bind, but only SET-WORD!s may add keys. The x: therefore becomes key
    // 2 with a void variable, and the plain x after it finds that key in the same walk, while the
    // plain y adds nothing.
    Bind_Values_Core(ARR_HEAD(a), c, BIND_ALL_WORDS, BIND_SET_WORDS, 0);
    EXPECT_EQ(Binding_Of(ARR_AT(a, 0)), NOD(other));  // kept its binding
    EXPECT_EQ(Key_Names(c), (std::vector<std::string>{"u", "x"}));
    EXPECT_EQ(KIND_BYTE(CTX_VAR(c, 2)), OXL_VOID);
    EXPECT_EQ(Binding_Of(ARR_AT(a, 1)), NOD(c));
    EXPECT_EQ(Binding_Of(ARR_AT(a, 3)), nullptr);      // y is not added
    EXPECT_EQ(Binding_Of(ARR_AT(a, 4)), NOD(c));       // the later x binds
    EXPECT_EQ(Index_Of(ARR_AT(a, 4)), 2);
    EXPECT_EQ(Try_Bind_Word(c, ARR_AT(a, 3)), 0u);
    Expect_Binder_Slots_Clear();
}

TEST_F(Binds, UnbindAndRebind)
{
    OXLCTX *c = Make_Object({"a", "b"});
    OXLCTX *other = Make_Object({"z"});
    OXLARR *a = Read("a [b z] 'a z");
    // The two walks don't disturb each other: the second looks only for z, so a and b stay bound
    // to c and the array ends up with words of both contexts.
    Bind_Values_Deep(ARR_HEAD(a), c);
    Bind_Values_Deep(ARR_HEAD(a), other);

    // Given a context, unbinding touches only words bound to that context. The null passed near
    // the end of this test lifts the restriction, and with the deep flag even z, bound to the
    // other object, is cleared and reports index -1.
    Unbind_Values_Core(ARR_HEAD(a), c, false);
    EXPECT_EQ(Binding_Of(ARR_AT(a, 0)), nullptr);
    EXPECT_EQ(Binding_Of(ARR_HEAD(Cell_Array(ARR_AT(a, 1)))), NOD(c));  // shallow
    EXPECT_EQ(Binding_Of(ARR_AT(a, 2)), NOD(c));      // quoted: left alone
    EXPECT_EQ(Binding_Of(ARR_AT(a, 3)), NOD(other));  // bound elsewhere

    // Rebinding into a derived context keeps the index; an action bound to
    // the parent follows, one bound to an unrelated object does not.
    OXLCTX *child = Copy_Context_Shallow_Extra_Managed(c, 1);
    OXLARR *paramlist = Make_Paramlist({});
    OXLVAL method, foreign;
    Prepare_Stack_Cell(&method);
    Prepare_Stack_Cell(&foreign);
    Init_Action_Cell_Unbound(&method, ACT(paramlist));
    Init_Action_Cell_Unbound(&foreign, ACT(paramlist));
    // The two actions differ only in their binding, so the different outcomes below can come only
    // from comparing that binding with c.
    EXTRA(Binding, &method).node = NOD(c);
    EXTRA(Binding, &foreign).node = NOD(other);
    OXLARR *b = Read("x");
    Copy_Cell_Value(Alloc_Tail_Array(b), &method);
    Copy_Cell_Value(Alloc_Tail_Array(b), &foreign);
    Copy_Cell_Value(Alloc_Tail_Array(b), ARR_AT(a, 1));  // [b z], b bound to c

    Rebind_Values_Deep(c, child, ARR_HEAD(b), nullptr);
    EXPECT_EQ(Binding_Of(ARR_AT(b, 1)), NOD(child));
    EXPECT_EQ(Binding_Of(ARR_AT(b, 2)), NOD(other));
    const RELVAL *inner = ARR_HEAD(Cell_Array(ARR_AT(b, 3)));
    EXPECT_EQ(Binding_Of(inner), NOD(child));
    EXPECT_EQ(Index_Of(inner), 2);

    Unbind_Values_Core(ARR_HEAD(a), nullptr, true);
    EXPECT_EQ(Binding_Of(ARR_AT(a, 3)), nullptr);
    EXPECT_EQ(Index_Of(ARR_AT(a, 3)), -1);
    Expect_Binder_Slots_Clear();
}

TEST_F(Binds, DerivationAndFrames)
{
    OXLCTX *o = Make_Object({"a"});
    // Three cases that look alike: a plain copy stays derived, a copy that gained a key doesn't,
    // and a frame whose parameter has the same name as the object's key doesn't either. Matching
    // names are not enough.
    OXLCTX *shared = Copy_Context_Shallow_Extra_Managed(o, 0);
    OXLCTX *expanded = Copy_Context_Shallow_Extra_Managed(o, 0);
    Append_Context(expanded, nullptr, Sp("b"));  // a fresh root keylist
    OXLCTX *frame = Make_Frame(Make_Paramlist({"a"}));

    EXPECT_TRUE(Is_Derived_Context(o, o));
    EXPECT_TRUE(Is_Derived_Context(o, shared));
    EXPECT_FALSE(Is_Derived_Context(o, expanded));
    EXPECT_FALSE(Is_Derived_Context(o, frame));
    // An object counts as derived from itself, but a frame doesn't, so callers can't assume that
    // the test is true for equal arguments.
    EXPECT_FALSE(Is_Derived_Context(frame, frame));
}

TEST_F(Binds, InterningBinderStandsForContextKeysThenLibKeys)
{
    // Looked up one by one while the budget lasts (the contexts' key count,
    // 7 here), then all entered at once: both must give the same indexes.
    struct Case { const char *name; int32_t index; };
    // A positive index is a key of the user context, a negative one a key of lib, and 0 means
    // neither. The name a is in both and gives 1, so the user context wins; b is only lib's second
    // key and gives -2. The last two names repeat earlier ones to compare the answers of both ways
    // of looking up.
    const Case cases[] = {
        {"a", 1}, {"d", 3}, {"b", -2}, {"z", 0}, {"e", -4}, {"y", 0},
        {"a", 1}, {"b", -2},
    };
    Lib_Context = Make_Object({"a", "b", "c", "e"});
    OXLCTX *user = Make_Object({"a", "x", "d"});  // lib has no x or d
    Interning_Binder binder;
    Init_Interning_Binder(&binder, user);
    bool filled_before = false;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Sampled before the look-up, so it becomes true only when some look-up started with the
        // entries already in place. Checking binder.filled after the loop alone would also pass if
        // the very last look-up had done the filling.
        filled_before = filled_before or binder.filled;
        EXPECT_EQ(Interning_Binder_Index(&binder, Canon(k.name)), k.index);
    }
    EXPECT_TRUE(filled_before);  // the last cases read the filled entries
    Append_Context(user, nullptr, Sp("c"));  // what the scanner does
    // By now the binder is filled and c has an entry as lib's third key. That entry is dropped
    // before the new one goes in with 4, the position of c after the three user keys.
    Drop_Binder_Index_Else_0(&binder, Canon("c"));
    Enter_Binder_Index(&binder, Canon("c"), 4);
    // Shutting down has to clear the entries of both contexts and the one just entered by hand;
    // the binder state lives outside the binder object, as the slot check after it shows.
    Shutdown_Interning_Binder(&binder);
    Check_Binder_Shut_Debug(&binder);
    Lib_Context = nullptr;
    Expect_Binder_Slots_Clear();
}

TEST_F(Binds, InterningBinderShutsDownUnfilled)
{
    Lib_Context = Make_Object({"a", "b"});
    // Six user keys and two lib keys give a budget of 8, so the two look-ups below stay well
    // inside it and the binder is never filled.
    OXLCTX *user = Make_Object({"a", "u1", "u2", "u3", "u4", "u5"});
    Interning_Binder binder;
    Init_Interning_Binder(&binder, user);
    EXPECT_EQ(Interning_Binder_Index(&binder, Canon("u2")), 3);
    EXPECT_EQ(Interning_Binder_Index(&binder, Canon("b")), -2);
    EXPECT_FALSE(binder.filled);
    EXPECT_EQ(Binder_Index_Of(&binder, Canon("b")), 0);  // lib's: not entered
    Append_Context(user, nullptr, Sp("b"));
    // No drop is needed here, unlike in the filled case, because the check above shows that b has
    // no entry. The append made it the seventh key, and shutdown must clear this entry even though
    // the bulk filling never took place.
    Enter_Binder_Index(&binder, Canon("b"), 7);
    Shutdown_Interning_Binder(&binder);
    Check_Binder_Shut_Debug(&binder);
    Lib_Context = nullptr;
    Expect_Binder_Slots_Clear();
}

TEST_F(Binds, ContextsOfMoreThan32767KeysBind)
{
    // The indexes here don't fit a signed 16-bit number: 32769 would turn into -32767, and 40000
    // into -25536. Names count from 0 and keys from 1, so k39999 is key 40000.
    OXLCTX *c = Alloc_Context(OXL_OBJECT, 40000);
    for (int i = 0; i < 40000; ++i)
        Append_Context(c, nullptr, Sp("k" + std::to_string(i)));
    Manage_Series(c);
    OXLARR *a = Read("k39999 k32768 k0");
    Bind_Values_Shallow(ARR_HEAD(a), c);
    EXPECT_EQ(Index_Of(ARR_AT(a, 0)), 40000);
    EXPECT_EQ(Index_Of(ARR_AT(a, 1)), 32769);
    EXPECT_EQ(Index_Of(ARR_AT(a, 2)), 1);
    Expect_Binder_Slots_Clear();
}


//=//// RELATIVE BINDING AND LOOK-UP //////////////////////////////////////=//

TEST_F(Binds, BodyIsCopiedRelativeAndReadThroughAFrame)
{
    OXLCTX *o = Make_Object({"b"});
    OXLARR *paramlist = Make_Paramlist({"a"});
    OXLVAL body;
    Prepare_Stack_Cell(&body);
    Block(&body, "skip a + b [a] a/b \"str\"", 1);  // copied from index 1
    // Done before the copy, so b arrives already bound to o and the relative walk has to leave it
    // alone, while a is still unbound and free to become relative.
    Bind_Values_Shallow(Cell_Array_At(&body), o);

    // The copy starts at the cell's index, which leaves out the word skip and puts a at offset 0.
    // Cell_Array_At starts at the same place, so equal offsets below name the same item in the
    // body and in the copy.
    OXLARR *copy = Copy_And_Bind_Relative_Deep_Managed(&body, paramlist, BIND_ALL_WORDS, false);
    ASSERT_EQ(ARR_LEN(copy), 6u);
    RELVAL *items = ARR_HEAD(copy);
    EXPECT_TRUE(IS_RELATIVE(items + 0));
    EXPECT_EQ(Index_Of(items + 0), 1);
    EXPECT_EQ(Binding_Of(items + 2), NOD(o));             // b keeps its binding
    EXPECT_TRUE(IS_RELATIVE(items + 3));                  // nested block: relative
    EXPECT_NE(Cell_Array(items + 3), Cell_Array(Cell_Array_At(&body) + 3));
    EXPECT_TRUE(IS_RELATIVE(ARR_HEAD(Cell_Array(items + 3))));
    EXPECT_TRUE(IS_RELATIVE(items + 4));                  // path
    EXPECT_NE(VAL_SERIES(items + 5), VAL_SERIES(Cell_Array_At(&body) + 5));
    Expect_Binder_Slots_Clear();

    OXLCTX *frame = Make_Frame(paramlist);
    // A frame serves as the specifier: it supplies the variables for words that are bound only to
    // the paramlist. Here a has index 1 and reads 101, the value Make_Frame stored; b ignores the
    // specifier and reads from o.
    OXLSPEC *spec = reinterpret_cast<OXLSPEC *>(frame);
    EXPECT_EQ(Get_Context_Core(items + 0, spec), frame);
    EXPECT_EQ(Cell_Int64(Word_Var_May_Fail(items + 0, spec)), 101);
    EXPECT_EQ(Cell_Int64(Word_Var_May_Fail(items + 2, spec)), 1);

    OXLVAL out;
    Prepare_Stack_Cell(&out);
    // This turns the relative word into one bound to the frame itself, so from here on it can be
    // looked up with SPECIFIED.
    Derelativize_Cell(&out, items + 0, spec);
    EXPECT_EQ(Binding_Of(&out), NOD(frame));
    EXPECT_TRUE(IS_SPECIFIC(&out));
    EXPECT_EQ(Cell_Int64(Word_Var_May_Fail(&out, SPECIFIED)), 101);

    // The death test runs the statement in a child process and matches only its stderr, so stdout
    // is redirected there. Flushing first keeps text already buffered out of the matched output.
    EXPECT_EXIT({ fflush(stdout); dup2(2, 1); Derelativize_Cell(&out, items + 0, SPECIFIED); },
        ::testing::ExitedWithCode(255), "Relative item used with SPECIFIED");
    // The parameter has the same name but belongs to another paramlist. The refusal shows that a
    // relative word is tied to the identity of its paramlist and not to spelling.
    OXLCTX *stranger = Make_Frame(Make_Paramlist({"a"}));
    EXPECT_EXIT({ fflush(stdout); dup2(2, 1);
            Derelativize_Cell(&out, items + 0, reinterpret_cast<OXLSPEC *>(stranger)); },
        ::testing::ExitedWithCode(255), "Function mismatch in specific binding");
}

TEST_F(Binds, LetGathersLocalsOnce)
{
    OXLARR *paramlist = Make_Paramlist({"a"});
    OXLVAL body;
    Prepare_Stack_Cell(&body);
    // LET of a names an existing parameter, the second LET x repeats a local and LET 5 names no
    // word, so only x and y are added. They go into the paramlist passed in, which grows from 2
    // entries to 4.
    Block(&body, "let x: 10 let a let x let 5 [let y] x y");
    OXLARR *copy = Copy_And_Bind_Relative_Deep_Managed(&body, paramlist, BIND_ALL_WORDS, true);

    ASSERT_EQ(ARR_LEN(paramlist), 4u);  // archetype, a, x, y
    EXPECT_EQ(KIND_BYTE_UNCHECKED(ARR_AT(paramlist, 2)), OXL_P_LOCAL);
    EXPECT_EQ(Text(VAL_PARAM_SPELLING(ARR_AT(paramlist, 2))), "x");
    EXPECT_EQ(Text(VAL_PARAM_SPELLING(ARR_AT(paramlist, 3))), "y");
    // The list has to grow during gathering but is fixed in size afterwards, since the indexes
    // stored in the copied words depend on its layout.
    EXPECT_TRUE(Get_Series_Flag(paramlist, SERIES_FLAG_FIXED_SIZE));
    EXPECT_EQ(Index_Of(ARR_AT(copy, 1)), 2);   // x:
    EXPECT_EQ(Index_Of(ARR_AT(copy, 10)), 2);  // x
    EXPECT_EQ(Index_Of(ARR_AT(copy, 11)), 3);  // y, made local inside the block
    EXPECT_TRUE(IS_RELATIVE(ARR_AT(copy, 11)));
    Expect_Binder_Slots_Clear();
}

TEST_F(Binds, MethodWordsReachTheDerivedObject)
{
    // The word is bound to the parent o, while the frame's action was reached through the derived
    // p, whose field holds 42. Look-up with that frame as specifier must therefore answer p, and
    // derelativizing must write p into the cell.
    OXLCTX *o = Make_Object({"field"});
    OXLCTX *p = Copy_Context_Shallow_Extra_Managed(o, 1);
    Init_Integer_Cell(CTX_VAR(p, 1), 42);
    OXLCTX *unrelated = Make_Object({"field"});

    OXLARR *a = Read("field");
    Bind_Values_Shallow(ARR_HEAD(a), o);
    OXLCTX *frame = Make_Frame(Make_Paramlist({}), p);
    OXLSPEC *spec = reinterpret_cast<OXLSPEC *>(frame);
    EXPECT_EQ(Get_Context_Core(ARR_HEAD(a), spec), p);
    EXPECT_EQ(Cell_Int64(Word_Var_May_Fail(ARR_HEAD(a), spec)), 42);
    OXLVAL out;
    Prepare_Stack_Cell(&out);
    Derelativize_Cell(&out, ARR_HEAD(a), spec);
    EXPECT_EQ(Binding_Of(&out), NOD(p));

    // This object also has a key named field but isn't derived from o, so the frame's binding is
    // ignored and the word stays with o.
    OXLCTX *other_frame = Make_Frame(Make_Paramlist({}), unrelated);
    EXPECT_EQ(Get_Context_Core(ARR_HEAD(a), reinterpret_cast<OXLSPEC *>(other_frame)), o);
}

TEST_F(Binds, LookUpsFailAsTheyShould)
{
    OXLCTX *c = Make_Object({"a"});
    OXLARR *a = Read("a b");
    Bind_Values_Shallow(ARR_HEAD(a), c);
    // The Try form reports an unbound word as null and leaves the decision to the caller, while
    // the May_Fail form raises the error itself.
    EXPECT_EQ(Try_Word_Var(ARR_AT(a, 1), SPECIFIED), nullptr);
    EXPECT_FAILS_WITH(Word_Var_May_Fail(ARR_AT(a, 1), SPECIFIED), SYM_SCRIPT, SYM_NOT_BOUND);

    // The variable comes back as trash, so the caller has to store a value before something reads
    // it; the next statement does so.
    RELVAL *var = Word_Var_For_Overwrite_May_Fail(ARR_AT(a, 0), SPECIFIED);
    EXPECT_EQ(KIND_BYTE_UNCHECKED(var), OXL_T_TRASH);
    Init_Integer_Cell(var, 7);
    SET_CELL_FLAG(var, PROTECTED);
    EXPECT_FAILS_WITH(Mutable_Word_Var_May_Fail(ARR_AT(a, 0), SPECIFIED),
                      SYM_ACCESS, SYM_PROTECTED_WORD);
    // Each obstacle is removed before the next is set up, so the second failure can come only from
    // the frozen context and not from the protected variable.
    CLEAR_CELL_FLAG(var, PROTECTED);
    Set_Series_Info(c, SERIES_INFO_FROZEN);
    EXPECT_FAILS_WITH(Mutable_Word_Var_May_Fail(ARR_AT(a, 0), SPECIFIED),
                      SYM_ACCESS, SYM_SERIES_FROZEN);
    Clear_Series_Info(c, SERIES_INFO_FROZEN);

    OXLCTX *frame = Make_Frame(Make_Paramlist({"a"}));
    OXLARR *f = Read("a");
    Bind_Values_Shallow(ARR_HEAD(f), frame);
    // The word is bound while the frame is alive and keeps that binding after the decay. Look-up
    // therefore has to notice the dead frame itself, and reports it differently from an unbound
    // word.
    Decay_Series(frame);
    EXPECT_FAILS_WITH(Word_Var_May_Fail(ARR_HEAD(f), SPECIFIED), SYM_SCRIPT, SYM_EXPIRED_FRAME);
}


//=//// LOOP VARIABLES ////////////////////////////////////////////////////=//

TEST_F(Binds, LoopVariablesWithBlanksAndQuotedWords)
{
    OXLCTX *other = Make_Object({"b"});
    OXLVAL body, spec;
    Prepare_Stack_Cell(&body);
    Prepare_Stack_Cell(&spec);
    Block(&body, "a [b] 'a");
    OXLARR *original = Cell_Array(&body);
    // Binding the nested b first makes it visible later whether the loop walk touched it; a isn't
    // a key of the other object and stays unbound.
    Bind_Values_Deep(ARR_HEAD(original), other);
    SET_CELL_FLAG(&body, CONST);

    Block(&spec, "a _ 'b");
    OXLCTX *c = nullptr;
    // The call replaces the array inside the body cell and hands back the context through c. The
    // spec gives three variables: a starts void, the blank gets a hidden, protected slot under a
    // made-up name, and the quoted b keeps its word as its value.
    Virtual_Bind_Deep_To_New_Context(&body, &c, &spec);
    EXPECT_EQ(Key_Names(c), (std::vector<std::string>{"a", "dummy1", "b"}));
    EXPECT_TRUE(Get_Series_Flag(c, SERIES_FLAG_FIXED_SIZE));
    EXPECT_TRUE(IS_SER_MANAGED(c));
    EXPECT_EQ(KIND_BYTE(CTX_VAR(c, 1)), OXL_VOID);
    EXPECT_TRUE(TYPE_CHECK(CTX_KEY(c, 2), OXL_TS_HIDDEN));
    EXPECT_EQ(KIND_BYTE(CTX_VAR(c, 2)), OXL_BLANK);
    EXPECT_TRUE(GET_CELL_FLAG(CTX_VAR(c, 2), PROTECTED));
    // The reuse mark is found on the blank's variable and on the quoted word's, the two for which
    // no word in the body is rebound.
    EXPECT_TRUE(CTX_VAR(c, 2)->header.bits & CELL_FLAG_BIND_MARKED_REUSE);
    EXPECT_TRUE(TYPE_CHECK(CTX_KEY(c, 3), OXL_TS_UNBINDABLE));
    EXPECT_EQ(KIND_BYTE(CTX_VAR(c, 3)), OXL_64 + OXL_WORD);  // the quoted word
    EXPECT_TRUE(CTX_VAR(c, 3)->header.bits & CELL_FLAG_BIND_MARKED_REUSE);

    // The body is a private copy bound to the loop context; the caller's
    // block is untouched, and b (a quoted-word variable) is not rebound.
    EXPECT_NE(Cell_Array(&body), original);
    EXPECT_TRUE(GET_CELL_FLAG(&body, CONST));
    // Read from the changed cell and not from the original, whose own a must still be unbound.
    RELVAL *items = Cell_Array_At(&body);
    EXPECT_EQ(Binding_Of(items + 0), NOD(c));
    EXPECT_EQ(Binding_Of(items + 2), NOD(c));
    EXPECT_EQ(Binding_Of(ARR_HEAD(Cell_Array(items + 1))), NOD(other));
    EXPECT_EQ(Binding_Of(ARR_AT(original, 0)), nullptr);
    Expect_Binder_Slots_Clear();

    // Only blanks and quoted words: no copy of the body.
    OXLVAL same_body;
    Prepare_Stack_Cell(&same_body);
    Copy_Cell_Value(&same_body, &body);
    // No new variable comes out of this spec, so nothing in the body would be rebound and the
    // array is kept as it is. Nine blanks use the names up to dummy9, and the repeated 'x shows
    // that two quoted words may be the same.
    Block(&spec, "_ _ _ _ _ _ _ _ _ 'x 'x");
    Virtual_Bind_Deep_To_New_Context(&same_body, &c, &spec);
    EXPECT_EQ(Cell_Array(&same_body), Cell_Array(&body));
    EXPECT_EQ(Text(VAL_KEY_SPELLING(CTX_KEY(c, 9))), "dummy9");
    Expect_Binder_Slots_Clear();
}

TEST_F(Binds, LoopSpecsThatFail)
{
    OXLVAL body, spec;
    Prepare_Stack_Cell(&body);
    Prepare_Stack_Cell(&spec);
    Block(&body, "x");
    OXLCTX *c = nullptr;

    // A duplicate is refused when a plain word is involved, whether its twin is plain or quoted.
    // An integer in the spec isn't a variable at all and fails as a bad value.
    Block(&spec, "x x");
    EXPECT_FAILS_WITH(Virtual_Bind_Deep_To_New_Context(&body, &c, &spec), SYM_SCRIPT, SYM_DUP_VARS);
    Block(&spec, "x 'x");
    EXPECT_FAILS_WITH(Virtual_Bind_Deep_To_New_Context(&body, &c, &spec), SYM_SCRIPT, SYM_DUP_VARS);
    Block(&spec, "x 10");
    EXPECT_FAILS_WITH(Virtual_Bind_Deep_To_New_Context(&body, &c, &spec), SYM_SCRIPT, SYM_BAD_VALUE);
}


//=//// FAILURES CUT WALKS SHORT ///////////////////////////////////////////=//

// Each walk is made to fail deep inside (the machine-stack limit is set
// close), after it has entered binder entries; the trap must find every
// slot zero and the collect buffer empty.
TEST_F(Binds, FailedWalksLeaveNoBinderEntries)
{
    // Needed before the first tight run, because that is what installs the stack-overflow error
    // the walks are meant to raise.
    Enable_Failures();
    OXLCTX *c = Make_Object({"w0", "w1", "w2"});
    OXLARR *deep = Read(Deep_Spec(3000));

    OXLCTX *error = Run_With_Tight_Stack([&]{
        Bind_Values_Core(ARR_HEAD(deep), c, BIND_ALL_WORDS, BIND_SET_WORDS, BIND_NESTED);
    });
    ASSERT_NE(error, nullptr);
    // The SET-WORD!s s0, s1 and so on become new keys as the walk descends. More than the three
    // original keys proves that it stopped part way and not before it began.
    EXPECT_GT(CTX_LEN(c), 3u);  // keys were being added when it failed
    Expect_Binder_Slots_Clear();

    OXLVAL ignore;
    Prepare_Stack_Cell(&ignore);
    // The repeated w1 tests that entries made for the ignored words are cleared too, even when one
    // word occurs twice in that list.
    Block(&ignore, "w1 w1 s2");
    error = Run_With_Tight_Stack([&]{
        Collect_Unique_Words_Managed(ARR_HEAD(deep), COLLECT_ALL_WORDS | COLLECT_NESTED, &ignore);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(ARR_LEN(TG_Buf_Collect), 0u);
    Expect_Binder_Slots_Clear();

    // Collecting starts from the keys of c, which has already grown in the first failed walk, so
    // entries for existing keys are in place as well when the failure comes.
    error = Run_With_Tight_Stack([&]{
        Collect_Keylist_Managed(nullptr, ARR_HEAD(deep), c, COLLECT_NESTED);
    });
    ASSERT_NE(error, nullptr);
    Expect_Binder_Slots_Clear();

    OXLARR *paramlist = Make_Paramlist({"w0", "w5"});
    OXLVAL body;
    Prepare_Stack_Cell(&body);
    // With gathering on, q is made local at the top level before the descent starts, so entries
    // for parameters and for a new local both have to be undone.
    Block(&body, "let q " + Deep_Spec(3000));
    error = Run_With_Tight_Stack([&]{
        Copy_And_Bind_Relative_Deep_Managed(&body, paramlist, BIND_ALL_WORDS, true);
    });
    ASSERT_NE(error, nullptr);
    Expect_Binder_Slots_Clear();

    // The next walk over the same words works as usual.
    OXLARR *a = Read("w1 s2");
    // Leftover entries would show up here as a wrong index or a refused bind; w1 is still the
    // second key of c.
    Bind_Values_Shallow(ARR_HEAD(a), c);
    EXPECT_EQ(Index_Of(ARR_AT(a, 0)), 2);
}

TEST_F(Binds, TenBlanksFail)
{
    OXLVAL body, spec;
    Prepare_Stack_Cell(&body);
    Prepare_Stack_Cell(&spec);
    Block(&body, "x");
    // One blank more than the nine accepted in the earlier loop test. The plain x ahead of them
    // means the failure comes with a normal variable in the same spec. The zeros stand where the
    // other tests pass the symbols of the expected category and id.
    Block(&spec, "x _ _ _ _ _ _ _ _ _ _");
    OXLCTX *c = nullptr;
    EXPECT_FAILS_WITH(Virtual_Bind_Deep_To_New_Context(&body, &c, &spec), 0, 0);
}

}  // namespace

// Actions from specs: the spec walker and paramlist builder (keys, classes,
// typesets, the definitional RETURN, the meta object and the errors of
// malformed specs), Make_Action's flags, and the parameters an action still
// takes in its callers' order (PARAMETERS OF, TYPESETS OF, the first
// parameter), including a specialization's partial refinements.

#include "function-fixture.hpp"

#include <algorithm>
#include <vector>

namespace {

// The flags for most specs here. MKF_RETURN adds a RETURN key where the spec has none, so an empty
// spec gives "return/57" with these flags and no keys with 0. MKF_TAG_KEYWORDS lets tags such as
// <local> and <with> act as keywords; without it "<local> x" is an error.
constexpr uintptr_t FUNC_FLAGS = MKF_RETURN | MKF_TAG_KEYWORDS;

// The tests compare this function's address and look at the structure of the actions made with it;
// they run none of those actions, so its result plays no part.
const OXLVAL *Dummy_Dispatcher(OXLFRM *) { return nullptr; }

// Turns a type's name into the typeset bit expected for it, by way of the word's index in the lib
// context. An index of 0 means that the word was not found, which is reported with the name.
uint64_t Bits_Of(const char *type_word) {
    OXLSTR *s = types_fixture::Spelling(type_word);
    uint32_t n = Find_Canon_In_Context(Lib_Context, STR_CANON(s), false);
    EXPECT_NE(n, 0u) << type_word;
    return FLAGIT_KIND(n);  // kind n's datatype is lib variable n
}

}  // namespace

// Builds paramlists from spec text and reads back what the builder left in them: the key cells,
// the series flags and the meta object reached through MISC.
class FunctionSpec : public FunctionCore {
  protected:
    // A malformed spec raises an error out of this call, so specs expected to fail go through
    // Outcome or Failure. The default flags add RETURN at index 1, which moves the first written
    // parameter to index 2.
    OXLARR *Paramlist(const std::string &spec, uintptr_t flags = FUNC_FLAGS) {
        DECLARE_TEST_CELL(block);
        Block(block, spec);
        return Make_Paramlist_Managed_May_Fail(block, flags);
    }

    // The keys of the spec's paramlist, or the error it raised.
    std::string Outcome(const std::string &spec, uintptr_t flags) {
        // Filled inside the trapped call, so it stays empty when the spec raises an error; the
        // error's name is then returned in its place.
        std::string keys;
        std::string error = Failure([&] { keys = Keys(Paramlist(spec, flags)); });
        // The data stack must be back at its base after a failure as well as after a success,
        // otherwise one bad spec would disturb the cases after it.
        EXPECT_EQ(DSP, 0u) << spec;
        return error == "no error" ? keys : error;
    }

    // Null when the spec described nothing, as with the bare "x" in ParamlistLayout.
    static OXLCTX *Meta(OXLARR *paramlist) {
        OXLSER *meta = MISC(paramlist).node;
        return meta ? CTX(meta) : nullptr;
    }

    // Takes the length from the cell and does not look for a terminator.
    static std::string Text_Of(const RELVAL *v) {
        uint32_t size;
        const uint8_t *utf8 = Cell_UTF8_Size_At(&size, v);
        return std::string(reinterpret_cast<const char *>(utf8), size);
    }

    // Needs a paramlist that has a meta object, because Meta's result is used without a null
    // check. The index n is one of the STD_ACTION_META_ constants.
    static OXLVAL *Meta_Var(OXLARR *paramlist, uint32_t n) {
        return KNOWN(CTX_VAR(Meta(paramlist), n));
    }
};

// One table covers both outcomes, since Outcome returns either the keys or the error's name. A
// definitional RETURN is listed first wherever the spec writes it: "x return: [integer!]" gives
// "return/57 x/52".
TEST_F(FunctionSpec, KeysClassesAndErrors)
{
    struct Case {
        const char *spec;
        uintptr_t flags;
        const char *expected;  // the keys as name/class, or the error
    };
    // The class follows the quoting mark: a is 52, :b is 53, @c is 54, 'd is 55, and a local such
    // as e: is 56. A refinement takes the class of its mark, so /f is 52 and :/g is 53; what sets
    // it apart is a bit in its typeset, checked in TypesetsOfKeys. Names after <with> make no key.
    const Case cases[] = {
        {"", FUNC_FLAGS, "return/57"},
        {"", 0, ""},
        {"a :b @c 'd e: /f '/h", FUNC_FLAGS,
            "return/57 a/52 b/53 c/54 d/55 e/56 f/52 h/55"},
        {"x :/g", FUNC_FLAGS, "return/57 x/52 g/53"},
        {"return: [integer!] x", FUNC_FLAGS, "return/57 x/52"},
        {"x return: [integer!]", FUNC_FLAGS, "return/57 x/52"},
        // A plain `return` argument takes away the definitional RETURN.
        {"return x", FUNC_FLAGS, "return/52 x/52"},
        // MAKE ACTION!'s flags: `return:` is an ordinary local in place.
        {"x return: [integer!]", MKF_UNTYPED_ANY, "x/52 return/56"},
        {"a <local> b c", FUNC_FLAGS, "return/57 a/52 b/56 c/56"},
        {"/a <local> b", FUNC_FLAGS, "return/57 a/52 b/56"},
        {"x <with> y \"ignored\"", FUNC_FLAGS, "return/57 x/52"},
        {"/a <with> y <local> z", FUNC_FLAGS, "return/57 a/52 z/56"},

        {"/a b", FUNC_FLAGS, "Script/legacy-refinement"},
        {"/a :b", FUNC_FLAGS, "Script/legacy-refinement"},
        {"/local x", FUNC_FLAGS, "Script/legacy-local"},
        {"a b a", FUNC_FLAGS, "Script/dup-vars"},
        {"a A", FUNC_FLAGS, "Script/dup-vars"},
        {"return: [integer!] x return: [text!]", FUNC_FLAGS, "Script/dup-vars"},
        {"[integer!]", FUNC_FLAGS, "Script/bad-func-def"},
        {"\"desc\" [integer!]", FUNC_FLAGS, "Script/bad-func-def"},
        {"x [integer!] [text!]", FUNC_FLAGS, "Script/bad-func-def"},
        {"x [integer!] \"note\" [text!]", FUNC_FLAGS, "Script/bad-func-def"},
        {"<local> x [integer!]", FUNC_FLAGS, "Script/bad-func-def"},
        {"<local> :x", FUNC_FLAGS, "Script/bad-func-def"},
        {"<local> x", 0, "Script/bad-func-def"},  // tags are not keywords
        {"<foo> x", FUNC_FLAGS, "Script/bad-func-def"},
        {"''x", FUNC_FLAGS, "Script/bad-func-def"},
        {"':x", FUNC_FLAGS, "Script/bad-func-def"},
        {"'x:", FUNC_FLAGS, "Script/bad-func-def"},
        {"'@x", FUNC_FLAGS, "Script/bad-func-def"},
        {"a/b", FUNC_FLAGS, "Script/bad-func-def"},
        {"/a/b", FUNC_FLAGS, "Script/bad-func-def"},
        {"x: /a", FUNC_FLAGS, "return/57 x/56 a/52"},
        {"1", FUNC_FLAGS, "Script/bad-func-def"},
        {"x [no-such-type!]", FUNC_FLAGS, "Script/not-bound"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Outcome(c.spec, c.flags), c.expected) << "spec: " << c.spec;
}

TEST_F(FunctionSpec, DuplicateNamesTheWord)
{
    // Failure stores the raised error here. It starts as null so that a spec which raised nothing
    // stops the test before the error's arguments are read.
    OXLCTX *error = nullptr;
    Failure([&] { Paramlist("a b a"); }, &error);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(Molded(ERR_ARG(error, 1)), "a");
}

TEST_F(FunctionSpec, TypesetsOfKeys)
{
    // Index 0 of a paramlist is the action's own cell, so the keys count from 1: return is 1, x is
    // 2, y is 3, /r is 4 and /s is 5.
    OXLARR *p = Paramlist("return: [integer!] x y [text! <opt>] /r /s [block!]");
    EXPECT_EQ(VAL_TYPESET_BITS(ARR_AT(p, 1)), Bits_Of("integer!"));
    EXPECT_EQ(VAL_TYPESET_BITS(ARR_AT(p, 2)), OXL_TS_UNTYPED_DEFAULT);
    // The tag <opt> adds the null kind to the listed types and replaces none of them.
    EXPECT_EQ(VAL_TYPESET_BITS(ARR_AT(p, 3)),
              Bits_Of("text!") | FLAGIT_KIND(OXL_NULLED));
    // A refinement without a types block has the refinement bit and no type bits, which marks it
    // as taking no argument. With a block, as for /s, the argument's types are added to that bit.
    EXPECT_EQ(VAL_TYPESET_BITS(ARR_AT(p, 4)), uint64_t{1} << OXL_TS_REFINEMENT);
    EXPECT_EQ(VAL_TYPESET_BITS(ARR_AT(p, 5)),
              Bits_Of("block!") | (uint64_t{1} << OXL_TS_REFINEMENT));

    // Untyped keys take any value (null, void and actions too) under
    // MKF_UNTYPED_ANY; the implicit RETURN does as well.
    OXLARR *q = Paramlist("x", MKF_UNTYPED_ANY | MKF_RETURN);
    EXPECT_EQ(VAL_TYPESET_BITS(ARR_AT(q, 1)), OXL_TS_OPT_ANY_VALUE);
    // Index 1 is the implicit RETURN, so this one is x.
    EXPECT_EQ(VAL_TYPESET_BITS(ARR_AT(q, 2)), OXL_TS_OPT_ANY_VALUE);

    // A types block after the key's note replaces the empty one.
    OXLARR *r = Paramlist("x \"note\" [integer!]");
    EXPECT_EQ(VAL_TYPESET_BITS(ARR_AT(r, 2)), Bits_Of("integer!"));

    // <modal> in the types block changes the class.
    OXLARR *m = Paramlist("x [<modal> logic!] /y");
    EXPECT_EQ(VAL_PARAM_CLASS(ARR_AT(m, 2)), OXL_P_MODAL);
}

TEST_F(FunctionSpec, ParamlistLayout)
{
    OXLARR *p = Paramlist("x");
    EXPECT_TRUE(IS_SER_MANAGED(p));
    EXPECT_EQ(p->header.bits & SERIES_MASK_PARAMLIST, SERIES_MASK_PARAMLIST);
    EXPECT_TRUE(Get_Series_Flag(p, ACTION_FLAG_HAS_RETURN));
    // The head cell is the action value itself, and its payload points back to the array that
    // holds it. A copied paramlist needs this pointer set anew, as Partial does below.
    EXPECT_EQ(CELL_KIND(ARR_HEAD(p)), OXL_ACTION);
    EXPECT_EQ(PAYLOAD(Any, ARR_HEAD(p)).first.node, NOD(p));
    EXPECT_EQ(MISC(p).node, nullptr);  // nothing described: no meta
    // Three cells: the action's own, RETURN and x. An empty spec leaves two, or one when the flags
    // ask for no RETURN.
    EXPECT_EQ(ARR_LEN(p), 3u);

    EXPECT_EQ(ARR_LEN(Paramlist("", 0)), 1u);
    EXPECT_EQ(ARR_LEN(Paramlist("")), 2u);
    // The flag stands for a definitional RETURN and not for a key of that name: here `return` is
    // an ordinary argument, and in the next check, without MKF_RETURN, an ordinary local.
    EXPECT_FALSE(Get_Series_Flag(Paramlist("return x"), ACTION_FLAG_HAS_RETURN));
    EXPECT_FALSE(Get_Series_Flag(
        Paramlist("return: [integer!]", MKF_UNTYPED_ANY), ACTION_FLAG_HAS_RETURN));
}

TEST_F(FunctionSpec, MetaObject)
{
    // The two literals join into one spec. Its keys are return at 1, x at 2, y at 3 and z at 4,
    // and the frames checked below use the same indices.
    OXLARR *p = Paramlist(
        "\"first\" \"desc\" return: [integer!] \"ret note\""
        " x [text!] \"x note\" y z \"z note\"");
    ASSERT_NE(Meta(p), nullptr);
    // Each described action has its own meta object but shares the keylist of the root one, so
    // writing a description does not change the root.
    EXPECT_NE(Meta(p), VAL_CONTEXT(Root_Action_Meta));
    EXPECT_EQ(CTX_KEYLIST(Meta(p)), CTX_KEYLIST(VAL_CONTEXT(Root_Action_Meta)));

    // The second description wins.
    EXPECT_EQ(Text_Of(Meta_Var(p, STD_ACTION_META_DESCRIPTION)), "desc");
    EXPECT_EQ(Molded(Meta_Var(p, STD_ACTION_META_RETURN_TYPE)), "[integer!]");
    EXPECT_EQ(Text_Of(Meta_Var(p, STD_ACTION_META_RETURN_NOTE)), "ret note");

    OXLVAL *types = Meta_Var(p, STD_ACTION_META_PARAMETER_TYPES);
    ASSERT_EQ(CELL_KIND(types), OXL_FRAME);
    OXLCTX *tf = VAL_CONTEXT(types);
    // The frame uses the paramlist itself as its keylist, so variable n belongs to key n. The
    // paramlist must then be marked as shared, which the next check covers.
    EXPECT_EQ(CTX_KEYLIST(tf), p);
    EXPECT_TRUE(Get_Series_Info(p, SERIES_INFO_KEYLIST_SHARED));
    // RETURN's types and note have fields of their own in the meta object, so its slot in both
    // frames stays null, as does the slot of a key with nothing given.
    EXPECT_EQ(KIND_BYTE(CTX_VAR(tf, 1)), OXL_NULLED);  // the RETURN's
    EXPECT_EQ(Molded(CTX_VAR(tf, 2)), "[text!]");
    EXPECT_EQ(KIND_BYTE(CTX_VAR(tf, 3)), OXL_NULLED);
    EXPECT_EQ(KIND_BYTE(CTX_VAR(tf, 4)), OXL_NULLED);

    OXLCTX *nf = VAL_CONTEXT(Meta_Var(p, STD_ACTION_META_PARAMETER_NOTES));
    EXPECT_EQ(KIND_BYTE(CTX_VAR(nf, 1)), OXL_NULLED);
    EXPECT_EQ(Text_Of(CTX_VAR(nf, 2)), "x note");
    EXPECT_EQ(KIND_BYTE(CTX_VAR(nf, 3)), OXL_NULLED);
    EXPECT_EQ(Text_Of(CTX_VAR(nf, 4)), "z note");

    // The types block is a copy, not the spec's own.
    DECLARE_TEST_CELL(spec);
    Block(spec, "return: [integer!]");
    OXLARR *q = Make_Paramlist_Managed_May_Fail(spec, FUNC_FLAGS);
    ASSERT_NE(Meta(q), nullptr);
    const OXLVAL *return_type = Meta_Var(q, STD_ACTION_META_RETURN_TYPE);
    ASSERT_EQ(KIND_BYTE(return_type), OXL_BLOCK);
    // Compares the arrays' identity, since equal contents would not show whether the block was
    // copied.
    EXPECT_NE(Cell_Array(return_type), Cell_Array(ARR_AT(Cell_Array(spec), 1)));
    EXPECT_EQ(Molded(return_type), "[integer!]");
    EXPECT_EQ(KIND_BYTE(Meta_Var(q, STD_ACTION_META_DESCRIPTION)), OXL_BLANK);
    EXPECT_EQ(KIND_BYTE(Meta_Var(q, STD_ACTION_META_PARAMETER_NOTES)), OXL_BLANK);

    // Only a description: the frames stay BLANK!.
    OXLARR *d = Paramlist("\"only\" x");
    EXPECT_EQ(KIND_BYTE(Meta_Var(d, STD_ACTION_META_PARAMETER_TYPES)), OXL_BLANK);
    EXPECT_EQ(KIND_BYTE(Meta_Var(d, STD_ACTION_META_RETURN_TYPE)), OXL_BLANK);
}

TEST_F(FunctionSpec, ReturnKinds)
{
    // An empty types block means that the action returns no value at all. This flag is read from
    // the finished action, while the one for <void> below is already on the paramlist.
    OXLACT *invisible = Make_Action(
        Paramlist("return: []"), &Dummy_Dispatcher, nullptr, nullptr, 1);
    EXPECT_TRUE(Get_Action_Flag(invisible, ACTION_FLAG_IS_INVISIBLE));

    Make_System_Stand_In();
    OXLARR *voider = Paramlist("return: <void> x");
    EXPECT_TRUE(Get_Series_Info(voider, SERIES_INFO_VOIDER));
    EXPECT_EQ(Keys(voider), "return/57 x/52");
    // RETURN keeps its key and its class 57 under <void>; only its typeset is narrowed, to the
    // void kind alone.
    EXPECT_EQ(VAL_TYPESET_BITS(ARR_AT(voider, 1)), FLAGIT_KIND(OXL_VOID));

    OXLACT *requoting = Make_Action(
        Paramlist("return: [<requote> integer!] x"), &Dummy_Dispatcher,
        nullptr, nullptr, 1);
    EXPECT_TRUE(Get_Action_Flag(requoting, ACTION_FLAG_RETURN_REQUOTES));
    EXPECT_FALSE(Get_Action_Flag(requoting, ACTION_FLAG_IS_INVISIBLE));
}

TEST_F(FunctionSpec, MakeActionFlagsAndSlots)
{
    // plain: every key is one the lean argument walk fills by its class
    // (normal, soft-quoted, RETURN or local; no refinement, no variadic).
    struct Case {
        // The first two flags below concern the first parameter that is neither a local nor a
        // refinement. Thus "a: x :y" does not quote first, because x comes before :y, yet :y alone
        // keeps the action from being plain.
        const char *spec;
        bool quotes_first;
        bool skippable_first;
        bool plain;
    };
    const Case cases[] = {
        {"x", false, false, true},
        {":x", true, false, false},
        {"'x", true, false, true},
        {"@x", true, false, false},
        {":x [<skip> integer!]", true, true, false},
        {"y: /r /s", false, false, false},  // only refinements: no first argument
        {"a: x :y", false, false, false},
        {"a: x 'y [block!]", false, false, true},
        {"x [<...> integer!]", false, false, false},
        {"x /r", false, false, false},
        {"", false, false, true},
    };
    for (const Case &c : cases) {
        OXLACT *act = Make_Action(
            Paramlist(c.spec), &Dummy_Dispatcher, nullptr, nullptr, 2);
        EXPECT_EQ(Get_Action_Flag(act, ACTION_FLAG_QUOTES_FIRST), c.quotes_first)
            << c.spec;
        EXPECT_EQ(Get_Action_Flag(act, ACTION_FLAG_SKIPPABLE_FIRST),
                  c.skippable_first) << c.spec;
        // Unlike the two flags above, this one is kept in the info bits of the paramlist.
        EXPECT_EQ(
            Get_Series_Info(ACT_PARAMLIST(act), SERIES_INFO_PLAIN_PARAMS),
            c.plain) << c.spec;
    }

    OXLARR *p = Paramlist("x");
    OXLACT *act = Make_Action(p, &Dummy_Dispatcher, nullptr, nullptr, 2);
    EXPECT_EQ(ACT_PARAMLIST(act), p);
    // With no underlying action and no exemplar passed, the action is its own underlying action
    // and its paramlist serves as its specialty.
    EXPECT_EQ(ACT_UNDERLYING(act), act);
    EXPECT_EQ(ACT_SPECIALTY(act), p);
    EXPECT_EQ(ACT_DISPATCHER(act), &Dummy_Dispatcher);
    // The length asked for in Make_Action's last argument.
    EXPECT_EQ(ARR_LEN(ACT_DETAILS(act)), 2u);
    EXPECT_TRUE(IS_SER_MANAGED(ACT_DETAILS(act)));
    // RETURN counts as a parameter and the head cell does not: RETURN and x make 2.
    EXPECT_EQ(ACT_NUM_PARAMS(act), 2u);

    // An action sharing another's layout: LINK is the underlying action,
    // whose definitional RETURN it inherits.
    OXLARR *q = Paramlist("return: x", MKF_UNTYPED_ANY);
    EXPECT_FALSE(Get_Series_Flag(q, ACTION_FLAG_HAS_RETURN));
    OXLACT *derived = Make_Action(q, &Dummy_Dispatcher, act, nullptr, 1);
    EXPECT_EQ(ACT_UNDERLYING(derived), act);
    EXPECT_TRUE(Get_Action_Flag(derived, ACTION_FLAG_HAS_RETURN));
}

TEST_F(FunctionSpec, FindParamIndex)
{
    OXLARR *p = Paramlist("alpha Beta /gamma");
    EXPECT_EQ(Find_Param_Index(p, types_fixture::Spelling("return")), 1u);
    EXPECT_EQ(Find_Param_Index(p, types_fixture::Spelling("alpha")), 2u);
    EXPECT_EQ(Find_Param_Index(p, types_fixture::Spelling("beta")), 3u);
    EXPECT_EQ(Find_Param_Index(p, types_fixture::Spelling("GAMMA")), 4u);
    // 0 can mean "not found" because index 0 holds the action's cell and never a key. The lookups
    // above ignore case, and find a refinement by its name without the slash.
    EXPECT_EQ(Find_Param_Index(p, types_fixture::Spelling("delta")), 0u);
}


//=//// PARAMETERS IN CALLER ORDER ////////////////////////////////////////=//

class ParamOrder : public FunctionSpec {
  protected:
    OXLACT *Action(const std::string &spec) {
        return Make_Action(Paramlist(spec), &Dummy_Dispatcher, nullptr, nullptr, 1);
    }

    std::string Parameters(OXLACT *act) {
        OXLARR *a = Make_Action_Parameters_Arr(act);
        DECLARE_TEST_CELL(block);
        Init_Any_Series_At_Core(block, OXL_BLOCK, a, 0, nullptr);
        return Molded(block);
    }

    // A specialization of `act` whose exemplar requests, in order, the
    // refinements named (each left without its argument), and hides the
    // keys named in `hidden`.
    OXLACT *Partial(OXLACT *act, std::vector<std::string> requested,
                    std::vector<std::string> hidden = {}) {
        OXLARR *keys = ACT_PARAMLIST(act);
        uint32_t len = ARR_LEN(keys);

        // The specialization's own paramlist: a copy of the keys.
        OXLARR *paramlist = New_Array_Core(len + 1, SERIES_MASK_PARAMLIST);
        // Starts at 0 so that the head cell is copied too. Its payload still names the original
        // paramlist until the next statement points it at the copy.
        for (uint32_t n = 0; n < len; ++n)
            Copy_Cell_Value(ARR_AT(paramlist, n), ARR_AT(keys, n));
        PAYLOAD(Any, ARR_HEAD(paramlist)).first.node = NOD(paramlist);
        PAYLOAD(Any, ARR_HEAD(paramlist)).second.node = nullptr;
        Set_Array_Len_And_Terminate(paramlist, len);
        LINK(paramlist).node = paramlist;
        MISC(paramlist).node = nullptr;
        // Marks the copied keys only, leaving `act` as it was. The names must be among its keys,
        // since a failed lookup gives 0, the index of the head cell.
        for (const std::string &h : hidden)
            TYPE_SET(ARR_AT(paramlist, Find_Param_Index(
                paramlist, types_fixture::Spelling(h))), 54);
        Manage_Series(paramlist);

        OXLARR *varlist = New_Array_Core(len + 1, SERIES_MASK_VARLIST | NODE_FLAG_MANAGED);
        RELVAL *rootvar = ARR_HEAD(varlist);
        Reset_Cell_Header_Tracked(rootvar, OXL_FRAME, CELL_MASK_CONTEXT);
        // The root variable names both its own varlist and the paramlist that supplies its keys;
        // LINK below gives the same paramlist as the keylist.
        PAYLOAD(Any, rootvar).first.node = NOD(varlist);
        PAYLOAD(Any, rootvar).second.node = NOD(paramlist);
        EXTRA(Binding, rootvar).node = nullptr;
        LINK(varlist).node = paramlist;
        MISC(varlist).node = nullptr;
        // A null variable is one that the specialization leaves open. The requested refinements
        // are overwritten further down.
        for (uint32_t n = 1; n < len; ++n)
            Reset_Cell_Header_Tracked(ARR_AT(varlist, n), OXL_NULLED, 0);
        Set_Array_Len_And_Terminate(varlist, len);

        // The walk pushes the slots' SYM-WORD!s in paramlist order and
        // takes the top one first: the k-th refinement slot in paramlist
        // order names the k-th requested refinement counted from the last.
        std::vector<uint32_t> slots;
        for (const std::string &r : requested)
            slots.push_back(Find_Param_Index(paramlist, types_fixture::Spelling(r)));
        std::vector<uint32_t> sorted = slots;
        std::sort(sorted.begin(), sorted.end());
        for (size_t k = 0; k < sorted.size(); ++k) {
            // For "x /a /b /c", RETURN is 1, x is 2, /a is 3 and /b is 4. Requesting b then a
            // gives slots {4, 3}, sorted {3, 4}: slot 3 names a and slot 4 names b. The walk
            // pushes a, then b, and takes b first. Requesting a then b makes slot 3 name b and
            // slot 4 name a.
            uint32_t named = slots[slots.size() - 1 - k];
            RELVAL *slot = ARR_AT(varlist, sorted[k]);
            Init_Any_Word_Cell(slot, OXL_SYM_WORD,
                               VAL_PARAM_SPELLING(ARR_AT(paramlist, named)));
            EXTRA(Binding, slot).node = NOD(varlist);
            // The index is that of the key named, which can differ from the slot the word sits in.
            PAYLOAD(Any, slot).second.i32 = static_cast<int32_t>(named);
        }

        return Make_Action(
            paramlist, &Dummy_Dispatcher, act, CTX(varlist), 1);
    }
};

TEST_F(ParamOrder, ReflectionOfPlainActions)
{
    OXLACT *none = Action("");
    EXPECT_EQ(Parameters(none), "[]");
    OXLARR *no_typesets = Make_Action_Typesets_Arr(none);
    EXPECT_EQ(ARR_LEN(no_typesets), 0u);
    Free_Unmanaged_Series(no_typesets);
    EXPECT_EQ(First_Unspecialized_Param(none), nullptr);

    // RETURN, the local e: and the <local> i are left out of the reflection, so seven of the ten
    // keys remain. The marks and slashes are put back from each key's class and refinement bit.
    OXLACT *act = Action("a :b 'c @d e: /f [integer!] :/g /h <local> i");
    EXPECT_EQ(Parameters(act), "[a :b 'c @d /f :/g /h]");
    EXPECT_EQ(First_Unspecialized_Param(act), ACT_PARAM(act, 2));

    OXLARR *typesets = Make_Action_Typesets_Arr(act);
    ASSERT_EQ(ARR_LEN(typesets), 7u);
    EXPECT_EQ(KIND_BYTE(ARR_AT(typesets, 0)), OXL_TYPESET);
    // The typesets follow the same order as the words, counted from 0, so entry 4 belongs to /f.
    EXPECT_EQ(VAL_TYPESET_BITS(ARR_AT(typesets, 4)),
              Bits_Of("integer!") | (uint64_t{1} << OXL_TS_REFINEMENT));
    // The array comes back unmanaged, so the caller has to free it.
    Free_Unmanaged_Series(typesets);

    OXLACT *only_refinements = Action("/r /s");
    // A refinement nobody has requested is not a first parameter, even when the action has no
    // other kind.
    EXPECT_EQ(First_Unspecialized_Param(only_refinements), nullptr);
    EXPECT_EQ(Parameters(only_refinements), "[/r /s]");
}

TEST_F(ParamOrder, PartialRefinementsComeInRequestOrder)
{
    OXLACT *f = Action("x /a [integer!] /b [integer!] /c");

    OXLACT *ba = Partial(f, {"b", "a"});
    // A requested refinement is listed as an ordinary argument, without its slash and ahead of the
    // refinements still open, while /c stays optional at the end.
    EXPECT_EQ(Parameters(ba), "[x b a /c]");
    EXPECT_EQ(First_Unspecialized_Param(ba), ACT_PARAM(ba, 2));

    OXLACT *ab = Partial(f, {"a", "b"});
    EXPECT_EQ(Parameters(ab), "[x a b /c]");

    // Without a plain argument the first parameter is the refinement
    // requested first.
    OXLACT *g = Action("/a [integer!] /b [integer!] /c");
    OXLACT *g_ba = Partial(g, {"b", "a"});
    EXPECT_EQ(Parameters(g_ba), "[b a /c]");
    // The first parameter is not the lowest index here: /a is at 2 and /b at 3, but b was
    // requested first.
    EXPECT_EQ(First_Unspecialized_Param(g_ba),
              ACT_PARAM(g_ba, Find_Param_Index(
                  ACT_PARAMLIST(g_ba), types_fixture::Spelling("b"))));

    // A specialized-out key is never listed.
    OXLACT *hidden = Partial(f, {"b"}, {"x", "c"});
    EXPECT_EQ(Parameters(hidden), "[b /a]");
    // The walk uses the data stack to reverse the requests, and must have dropped all that it
    // pushed.
    EXPECT_EQ(DSP, 0u);
}

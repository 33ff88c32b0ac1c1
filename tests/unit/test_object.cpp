// Objects, modules and frames: MAKE from specs, parents and numbers,
// equality, MOLD and FORM (nesting, cycles), REFLECT, COPY, FIND, SELECT
// and APPEND.

#include "interpreted-fixture.hpp"

#include "sys-api.hpp"
#include "sys-ext.hpp"
#include "datatypes/sys-context.hpp"


class Objects : public Eval_Core {
  protected:
    void SetUp() override {
        Eval_Core::SetUp();
        Startup_Api();
        Define_Make_Natives();
        Generic("copy", SYM_COPY, "[return: [<opt> <requote> any-value!]"
                " value [<dequote> any-value!] /part [any-number! any-series! pair!]"
                " /deep /types [typeset! datatype!]]");
        Generic("append", SYM_APPEND, "[return: [<requote> any-series! port! map!"
                " object! module! bitset!] series [<dequote> any-series! port! map!"
                " object! module! bitset!] value [<opt> any-value!]"
                " /part [any-number! any-series! pair!] /only /dup [any-number! pair!]"
                " /line]");
        const char *search = " value [any-value!] /part [any-number! any-series! pair!]"
            " /only /case /skip [integer!] /tail /match /reverse /last]";
        Generic("find", SYM_FIND, std::string("[return: [<opt> any-value!]"
                " series [<blank> any-context!]") + search);
        Generic("select", SYM_SELECT, std::string("[return: [<opt> any-value!]"
                " series [<blank> any-context!]") + search);
        Define("add2", "[a [integer!] b [integer!]]", &Add_Ints);
        Define("throw-it", "[v [<opt> any-value!]]", &Throw_It);
    }

    void TearDown() override {
        Shutdown_Api();
        Eval_Core::TearDown();
    }

    void Generic(const char *name, Oxl_Symbol verb, const std::string &spec) {
        OXLACT *act = Define(name, spec, &Generic_Dispatcher);
        Init_Any_Word_Cell(ARR_AT(ACT_DETAILS(act), 0), OXL_WORD,
                           Canon_Of_Symbol(verb));
    }

    // The lib variable of a word (the objects the scripts keep there stay
    // alive through the lib context).
    static RELVAL *Var(const char *name) {
        RELVAL *v = Select_Canon_In_Context(
            Lib_Context, STR_CANON(types_fixture::Spelling(name)));
        EXPECT_NE(nullptr, v) << name;
        return v;
    }
};

TEST_F(Objects, MakeFromSpecsParentsAndNumbers)
{
    Run_Cases({
        // chained set-words, words of the spec bound to the object
        {"make object! [a: b: 1 c: add2 a b]",
         "make object! [\n    a: 1\n    b: 1\n    c: 2\n]"},

        // nested objects indent one level per object
        {"make object! [a: 1 inner: make object! [b: [x y]]]",
         "make object! [\n    a: 1\n    inner: make object! [\n"
         "        b: [x y]\n    ]\n]"},

        // a parent's keys and values come first; the child adds its own
        {"p: make object! [a: 1 b: \"t\"] make p [c: 3 a: 10]",
         "make object! [\n    a: 10\n    b: \"t\"\n    c: 3\n]"},
        {"p: make object! [a: 1] make p 5", "make object! [\n    a: 1\n]"},

        // numbers give an empty object; a module stays a module
        {"make object! 10", "make object! [\n]"},
        {"make object! 1.5", "make object! [\n]"},
        {"kind of make module! [a: 1]", "#[datatype! module!]"},

        // values that would evaluate to something else mold quoted
        {"make object! [w: 'x q: ''1 p: 'a/b]",
         "make object! [\n    w: 'x\n    q: ''1\n    p: 'a/b\n]"},

        // a throw in the spec passes through MAKE
        {"make object! [a: throw-it 7 b: 2]", "threw thrown 7"},
    });
}

TEST_F(Objects, SelfAndInheritedWordsBelongToTheNewObject)
{
    ASSERT_EQ("make object! [\n    a: 2\n    b: [a]\n]",
              Run("p: make object! [a: 1 b: [a]] c: make p [a: 2]"));
    OXLCTX *p = VAL_CONTEXT(Var("p"));
    OXLCTX *c = VAL_CONTEXT(Var("c"));
    EXPECT_EQ(CTX_KEYLIST(p), CTX_KEYLIST(c));  // no keys added: shared

    // c's copy of b is a new block whose word a is c's
    const RELVAL *pb = Select_Canon_In_Context(p, STR_CANON(types_fixture::Spelling("b")));
    const RELVAL *cb = Select_Canon_In_Context(c, STR_CANON(types_fixture::Spelling("b")));
    ASSERT_NE(Cell_Array(pb), Cell_Array(cb));
    EXPECT_EQ(NOD(c), VAL_BINDING(ARR_HEAD(Cell_Array(cb))));
    EXPECT_EQ(NOD(p), VAL_BINDING(ARR_HEAD(Cell_Array(pb))));

    // self is the object itself, hidden from its mold
    const RELVAL *self = Select_Canon_In_Context(c, Canon_Of_Symbol(SYM_SELF));
    ASSERT_NE(nullptr, self);
    EXPECT_EQ(c, VAL_CONTEXT(self));
}

TEST_F(Objects, MakeAndToFailures)
{
    Run_Cases({
        {"make object! \"x\"", "Script/bad-make-arg"},
        {"make make object! [] \"x\"", "Script/bad-make-parent"},
        {"to object! make module! []", "Script/bad-make-arg"},
        {"to module! make object! []", "Script/bad-make-arg"},
        {"make frame! 1", "Script/bad-make-arg"},
        {"make make frame! :add2 :add2", "Script/bad-make-parent"},
        {"kind of make frame! :add2", "#[datatype! frame!]"},
        {"length of make frame! :add2", "3"},
    });
}

TEST_F(Objects, EqualityOfContexts)
{
    Run("a: make object! [x: 1 y: [1 \"T\"]] b: make object! [x: 1 y: [1 \"t\"]]"
        " c: make object! [x: 1 y: [2]] d: make object! [x: 1]"
        " m: make module! [x: 1 y: [1 \"T\"]]");
    struct Case { const char *left, *right; int result; };
    const Case cases[] = {
        {"a", "a", 1},   // the same context
        {"a", "b", 1},   // equal values, text compared without case
        {"a", "c", 0},
        {"a", "d", 0},   // a key more on one side
        {"d", "a", 0},
        {"a", "m", 0},   // another kind
    };
    for (const Case &k : cases) {
        for (int mode : {CT_MODE_LOOSE, CT_MODE_STRICT})
            EXPECT_EQ(k.result, CT_Context(Var(k.left), Var(k.right), mode))
                << k.left << " " << k.right << " mode " << mode;
    }
    EXPECT_EQ(-1, CT_Context(Var("a"), Var("b"), CT_MODE_GREATER));

    // hidden keys do not count: a copy of d given a hidden key still
    // equals d
    OXLCTX *copy = Copy_Context_Core_Managed(VAL_CONTEXT(Var("d")), 0);
    Copy_Cell_Value(Var("c"), CTX_ARCHETYPE(copy));
    Expand_Context(copy, 1);
    RELVAL *var = Append_Context(copy, nullptr, types_fixture::Spelling("secret"));
    Init_Integer_Cell(var, 5);
    Set_Key_Typeset_Bit(CTX_KEY(copy, CTX_LEN(copy)), OXL_TS_HIDDEN);
    EXPECT_EQ(1, CT_Context(Var("c"), Var("d"), CT_MODE_LOOSE));
    EXPECT_EQ(1, CT_Context(Var("d"), Var("c"), CT_MODE_LOOSE));
}

TEST_F(Objects, MoldAndFormWithCycles)
{
    Run_Cases({
        {"o: make object! [a: 1 me: self]",
         "make object! [\n    a: 1\n    me: make object! [...]\n]"},
        {"append make object! [n: _] 'e", "make object! [\n    n: _\n    e: '\n]"},
    });
    Run("o: make object! [a: 1 b: \"x y\" me: self]");
    EXPECT_EQ("a: 1\nb: \"x y\"\nme: make object! [...]", Molded(Var("o"), true));
    Run("e: make object! []");
    EXPECT_EQ("", Molded(Var("e"), true));
    EXPECT_EQ("#[object! [...]]", [&] {
        // the construction form of a cycle
        Push_Pointer_To_Series(TG_Mold_Stack, VAL_CONTEXT(Var("e")));
        std::string s = Molded(Var("e"), false, MOLD_FLAG_CONSTRUCT);
        Drop_Pointer_From_Series(TG_Mold_Stack, VAL_CONTEXT(Var("e")));
        return s;
    }());
}

TEST_F(Objects, ReflectOfObjects)
{
    Run_Cases({
        {"length of make object! [a: 1]", "2"},  // self counts
        {"words of make object! [a: 1]", "[a]"},
        {"body of make object! [a: 1 b: 2]", "[\n    a: 1\n    b: 2\n]"},
        {"body of append make object! [] 'n", "Script/null-object-block"},
        {"tail? of make object! []", "#[false]"},
        {"title of make object! []", "Script/cannot-use"},
        {"label of make frame! :add2", "Script/frame-not-on-stack"},
        {"kind of action of make frame! :add2", "#[datatype! action!]"},
    });
}

TEST_F(Objects, FindSelectAppendAndCopy)
{
    Run_Cases({
        {"o: make object! [a: 1] find o 'a", "#[true]"},
        {"o: make object! [a: 1] find o 'zz", "null"},
        {"o: make object! [a: 1] find o 1", "null"},
        {"o: make object! [a: [1]] select o 'a", "[1]"},
        {"o: make object! [a: 1] select o 'b", "null"},

        // append: new keys in order, a key without a value gets BLANK!,
        // a repeated key keeps one key and its last value
        {"o: make object! [a: 1] append o [b 2 a 3 c]",
         "make object! [\n    a: 3\n    b: 2\n    c: _\n]"},
        {"o: make object! [] append o [x 1 x 2]", "make object! [\n    x: 2\n]"},
        {"o: make object! [] append o 'w", "make object! [\n    w: '\n]"},
        {"o: make object! [a: 1] append o _", "make object! [\n    a: 1\n]"},
        {"o: make object! [a: 1] append o [1 2]", "Script/bad-value"},
        {"o: make object! [a: 1] append o [b 2 3 4] o", "Script/bad-value"},
        {"o: make object! [a: 1] append o 10", "Script/bad-value"},
        {"append make object! [] [self 1]", "Access/hidden"},

        {"copy/part make object! [] 1", "Script/bad-refines"},
        {"o: make object! [a: 1 b: [x]] to object! o",
         "make object! [\n    a: 1\n    b: [x]\n]"},
    });

    // a failed APPEND of a block changed nothing
    Run("o: make object! [a: 1]");
    Run("append o [b 2 3 4]");
    EXPECT_EQ(2u, CTX_LEN(VAL_CONTEXT(Var("o"))));
}

TEST_F(Objects, CopiesShareKeysAndCopySeriesByType)
{
    Run("o: make object! [b: [1] t: \"s\"] s: copy o d: copy/deep o"
        " k: copy/types o block!");
    OXLCTX *o = VAL_CONTEXT(Var("o"));
    auto Series_Of = [](const char *obj, uint32_t n) {
        return PAYLOAD(Any, CTX_VAR(VAL_CONTEXT(Var(obj)), n)).first.node;
    };
    uint32_t b = Find_Canon_In_Context(o, STR_CANON(types_fixture::Spelling("b")), false);
    uint32_t t = b + 1;

    EXPECT_EQ(Series_Of("o", b), Series_Of("s", b));
    EXPECT_NE(Series_Of("o", b), Series_Of("d", b));
    EXPECT_NE(Series_Of("o", t), Series_Of("d", t));
    EXPECT_NE(Series_Of("o", b), Series_Of("k", b));
    EXPECT_EQ(Series_Of("o", t), Series_Of("k", t));

    EXPECT_EQ(CTX_KEYLIST(o), CTX_KEYLIST(VAL_CONTEXT(Var("d"))));
    EXPECT_TRUE(Get_Series_Info(CTX_KEYLIST(o), SERIES_INFO_KEYLIST_SHARED));
    EXPECT_EQ(1, CT_Context(Var("o"), Var("d"), CT_MODE_LOOSE));

    // the protected state goes with a variable
    SET_CELL_FLAG(CTX_VAR(o, b), PROTECTED);
    Run("p: copy o");
    EXPECT_TRUE(GET_CELL_FLAG(CTX_VAR(VAL_CONTEXT(Var("p")), b), PROTECTED));
    EXPECT_EQ("Access/protected-word", Run("append o [b 2]"));
    CLEAR_CELL_FLAG(CTX_VAR(o, b), PROTECTED);
    CLEAR_CELL_FLAG(CTX_VAR(VAL_CONTEXT(Var("p")), b), PROTECTED);
}

// Paths: walks over blocks, objects and actions, SET-PATH! writes (also
// back through a temporary changed in place), the refinements a walk
// leaves for a call, PICK, POKE and the lone /, PATH! values made by MAKE
// and TO, and the routines that read through paths without running them.
//
// Setup text runs through the evaluator in a test library (lib with a few
// test natives); each path is scanned from text and walked directly.

#include "interpreted-fixture.hpp"

#include <string>
#include <vector>

#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-feed.hpp"
#include "sys-mold.hpp"
#include "sys-path.hpp"
#include "sys-stack.hpp"
#include "sys-throw.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-quoted.hpp"

// Declared here so that SetUp can pass their addresses to Define. The parameter lists must match
// the definitions, as C++ links functions by their parameter types.
OXL_R N_pick(OXLFRM *frame_);
OXL_R N_poke(OXLFRM *frame_);
OXL_R N_path_0(OXLFRM *frame_);

namespace {

// The length comes from STR_SIZE rather than from a terminator, and the bytes are copied, so the
// result does not depend on the string node afterwards.
std::string Spelled(const OXLSTR *s) {
    return std::string(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
}

// Bound to `divide` below, whose spec names a and b. They arrive in slots 2 and 3, not 1 and 2.
// The quotient truncates, and b must not be zero.
const OXLVAL *Divide_Ints(OXLFRM *frame_) {
    Init_Integer_Cell(
        D_OUT, Cell_Int64(FRM_ARG(frame_, 2)) / Cell_Int64(FRM_ARG(frame_, 3)));
    return D_OUT;
}

// A C++ nullptr is how a native returns null. The tests use it for a null field, a null picker and
// a null item in MAKE PATH!.
const OXLVAL *Give_Null(OXLFRM *) { return nullptr; }

// A path hook for INTEGER! values with one field, `low` (the low byte),
// changed in place when assigned: the way a DATE!'s fields behave.
OXL_R PD_Low_Byte(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval) {
    // Any picker other than the word `low` is declined, so the walk raises its own error for it.
    if (KIND_BYTE(picker) != OXL_WORD or Spelled(VAL_WORD_SPELLING(picker)) != "low")
        return R_UNHANDLED;
    int64_t i = Cell_Int64(pvs->out);
    // No value to assign means a read: 263 & 0xFF gives 7, which replaces the integer in `out` as
    // the result of this step.
    if (opt_setval == nullptr) {
        Init_Integer_Cell(pvs->out, i & 0xFF);
        return pvs->out;
    }
    // Clears the low eight bits and puts the new ones in: 256 with 7 gives 263. The assigned value
    // must lie in 0 to 255, or its higher bits would mix into the rest of the number.
    Init_Integer_Cell(pvs->out, (i & ~int64_t{0xFF}) | Cell_Int64(opt_setval));
    // Tells the walk that `out` now holds a changed copy, which still has to be stored back into
    // the variable or field it came from.
    return &PG_R_Immediate;
}

}  // namespace


// Walk scans one path and calls the path evaluator directly, while Run evaluates whole texts to
// set up variables or call natives. Both turn an error into text, so a table of cases can list
// values and errors side by side. Variables live in lib, where Lib_Var finds or adds them.
class Path : public Eval_Core {
  protected:
    // The INTEGER! entry of the global hook table, kept because one test replaces it with
    // PD_Low_Byte.
    PD_Hook saved_integer_hook = nullptr;

    void SetUp() override {
        Eval_Core::SetUp();

        PG_Return_Action = Define("return", "[value [<opt> any-value!]]", &Return_Stand_In);
        Define("pick", "[location [any-value!] picker [any-value!]]", &N_pick);
        Define("poke", "[location [any-value!] picker [any-value!] value [<opt> any-value!]]", &N_poke);
        // Enfixed, so it takes its first argument from its left, as in `10 path-0 2`.
        Define("path-0", "[left [<opt> any-value!] right [<opt> any-value!]]", &N_path_0, ACTION_FLAG_ENFIXED);
        Define("divide", "[a [integer!] b [integer!]]", &Divide_Ints);
        Define("split", "[series [any-value!] dlm [any-value!] /into]", &Echo_Args);
        Define("add2", "[a [integer!] b [integer!]]", &Add_Ints);
        Define("refs", "[a /x [integer!] /y [integer!]]", &Echo_Args);
        Define("give-null", "[]", &Give_Null);
        Define("throw-it", "[v [<opt> any-value!]]", &Throw_It);

        saved_integer_hook = Kind_Hook_Table[OXL_INTEGER].path;
    }

    void TearDown() override {
        // The hook table outlives the test, so the entry is put back here, where it is restored
        // even after a failed expectation.
        Kind_Hook_Table[OXL_INTEGER].path = saved_integer_hook;
        // A refinement that a walk pushed and nobody removed would show up here.
        EXPECT_EQ(DSP, 0u);
        Eval_Core::TearDown();
    }

    // Hides the fixture's Show to give null, objects and actions fixed names, so that expectations
    // need not depend on how these are molded. Other kinds go to the base version.
    static std::string Show(const RELVAL *v) {
        if (KIND_BYTE(v) == OXL_NULLED)
            return "null";
        uint8_t k = CELL_KIND(v);
        if (k == OXL_OBJECT)
            return "<object>";
        if (k == OXL_ACTION)
            return "<action>";
        return Eval_Core::Show(v);
    }

    // The text evaluated: the mold of its value, or the error.
    std::string Run(const std::string &text, OXLVAL *opt_out = nullptr) {
        OXLARR *a = Load(text);
        // The guard keeps the loaded array alive while its own code runs and may set off a
        // collection.
        Push_Guard_Node(a);
        DECLARE_TEST_CELL(out);
        OXLVAL *o = opt_out ? opt_out : out;
        Init_End_Cell(o);
        std::string result;
        std::string error = Failure([&] {
            // A throw is not an error: it comes back as true, and its argument has to be caught
            // before anything else is evaluated. The result then is just "threw", without the
            // value that Walk adds.
            if (Eval_Array_At_Throws(o, a, 0, SPECIFIED)) {
                result = "threw";
                Catch_Thrown_Arg(o, o);
            }
            else
                result = Show(o);
        });
        Drop_Guard_Node(a);
        // "no error" is the text Failure gives when nothing failed. With any other text, `result`
        // was not completed and the error is returned instead.
        return error == "no error" ? result : error;
    }

    // A variable of lib, as a new one if it is not there.
    RELVAL *Lib_Var(const char *name) {
        // The search goes by canon, but a new key is added with the spelling as given. A new
        // variable starts as null.
        OXLSTR *canon = STR_CANON(types_fixture::Spelling(name));
        RELVAL *v = Select_Canon_In_Context(Lib_Context, canon);
        if (v == nullptr) {
            v = Append_Context(Lib_Context, nullptr, types_fixture::Spelling(name));
            Reset_Cell_Header_Tracked(v, OXL_NULLED, 0);
        }
        return v;
    }

    // A name that is not in lib shows as "null", and asking for it adds it.
    std::string Var(const char *name) { return Show(Lib_Var(name)); }

    // An object in lib variable `name` with the fields, each given the
    // value of its text.
    OXLCTX *Make_Object(const char *name,
                        const std::vector<std::pair<const char *, const char *>> &fields) {
        OXLCTX *c = Alloc_Context(OXL_OBJECT, static_cast<uint32_t>(fields.size()));
        // All keys are added as null before any field text runs, so evaluation never sees an
        // object that is still growing.
        for (const auto &f : fields)
            Reset_Cell_Header_Tracked(
                Append_Context(c, nullptr, types_fixture::Spelling(f.first)), OXL_NULLED, 0);
        // Managed and stored in its lib variable before the field texts run, so the object can be
        // reached from lib if they cause a collection.
        Manage_Series(c);
        Init_Object(Lib_Var(name), c);
        for (const auto &f : fields) {
            DECLARE_TEST_CELL(value);
            // The text is evaluated in lib, not in the object. For `{"sub", "inner"}` the object
            // `inner` must therefore have been made first.
            std::string r = Run(f.second, value);
            // Every error text contains a slash, as in "Script/no-value" or "_/_ ...", so a slash
            // means the field failed. A field value that molds with a slash cannot be used here.
            EXPECT_EQ(r.find("/"), std::string::npos) << f.second << ": " << r;
            Copy_Cell_Value(Select_Canon_In_Context(c, STR_CANON(types_fixture::Spelling(f.first))), value);
        }
        return c;
    }

    // The path of the text walked (with the value of setval_text assigned
    // when given): the mold of the result or the error.  The label and the
    // refinements left on the data stack (top first) are recorded.
    std::string label;
    // Names joined by spaces, top of the stack first. For `refs/x/y` this is "x y".
    std::string refines;
    bool threw = false;

    std::string Walk(const std::string &path_text, uintptr_t flags = 0,
                     const char *setval_text = nullptr, OXLVAL *opt_out = nullptr) {
        // Reset before each walk, so after an error or a throw the label still reads "(none)" and
        // not the label of an earlier walk.
        label = "(none)";
        refines.clear();
        threw = false;
        DECLARE_TEST_CELL(setval);
        if (setval_text)
            Run(setval_text, setval);
        OXLARR *a = Load(path_text);
        Push_Guard_Node(a);
        const RELVAL *p = ARR_HEAD(a);
        EXPECT_TRUE(ANY_PATH_KIND(KIND_BYTE(p))) << path_text;
        DECLARE_TEST_CELL(out);
        OXLVAL *o = opt_out ? opt_out : out;
        std::string result;
        // Entries above this depth were pushed by this walk. They are read and then dropped below.
        uint32_t dsp = DSP;
        std::string error = Failure([&] {
            // Starts as a trash pointer, so a label the walk forgot to write cannot pass for a
            // null one.
            OXLSTR *lab = reinterpret_cast<OXLSTR *>(POINTER_TRASH_DEBUG);
            // It is the value pointer, not a colon in the text, that makes this a write: `/b`
            // assigns when given a value. A null pointer makes it a read.
            threw = Eval_Path_Throws_Core(
                o, &lab, Cell_Array(p), 0, Specifier_Of_Item(SPECIFIED, p),
                setval_text ? setval : nullptr, flags);
            // The thrown argument moves into `o`. The label and refinements are skipped, since a
            // stopped walk has no finished result to describe.
            if (threw) {
                Catch_Thrown_Arg(o, o);
                result = "threw " + Show(o);
                return;
            }
            label = lab ? Spelled(lab) : "null";
            // Goes from the top of the stack down to just above the starting depth. Each entry
            // must be an unbound SYM-WORD!.
            for (uint32_t n = DSP; n > dsp; --n) {
                EXPECT_EQ(KIND_BYTE(DS_AT(n)), OXL_SYM_WORD);
                EXPECT_EQ(VAL_BINDING(DS_AT(n)), nullptr);
                refines += (refines.empty() ? "" : " ")
                    + Spelled(VAL_WORD_SPELLING(DS_AT(n)));
            }
            Trim_Data_Stack_To(dsp);
            // What out holds once a path has assigned is not to be read,
            // unless the test gives its own cell to look at.
            result = (setval_text and not opt_out) ? "assigned" : Show(o);
        });
        Drop_Guard_Node(a);
        return error == "no error" ? result : error;
    }
};


TEST_F(Path, WalksOverBlocks)
{
    Run("b: [a b c d] n: 3");
    // Stored as cells, since logic values are wanted and not words. As pickers, true takes the
    // first item and false the second.
    Copy_Cell_Value(Lib_Var("t"), &PG_True_Value);
    Copy_Cell_Value(Lib_Var("f"), &PG_False_Value);
    struct { const char *path; const char *expected; } cases[] = {
        {"b/2", "b"},
        {"b/10", "null"},
        {"b/0", "null"},
        {"b/-1", "null"},
        {"b/c", "d"},          // the item after the word
        {"b/d", "null"},       // the word is last: nothing after it
        {"b/:n", "c"},         // GET-WORD! picker
        {"b/:t", "a"},
        {"b/:f", "b"},
        {"b/(add2 1 1)", "b"},
        {"/b", "[a b c d]"},   // a leading blank: as the word alone
        {"b/2/1", "Script/bad-value"},  // a word has no path steps
        {"b/10/1", "Script/no-value"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Walk(c.path), c.expected) << c.path;

    // With this flag a group is refused both as a picker and as the head of a path. Errors with an
    // id read as category/id; the others as `_/_` and their message.
    EXPECT_EQ(Walk("b/(1)", EVAL_FLAG_PATH_GROUPS_FAIL),
              "_/_ GROUP! in PATH! used with GET or SET (use REDUCE/EVAL)");
    EXPECT_EQ(Walk("(b)/1", EVAL_FLAG_PATH_GROUPS_FAIL),
              "_/_ GROUP! in PATH! used with GET or SET (use REDUCE/EVAL)");
}

TEST_F(Path, WalksOverObjects)
{
    Make_Object("inner", {{"y", "'deep"}});
    // `nul` holds null. Ending a path on it gives null, but taking a further step from it is an
    // error.
    Make_Object("o", {{"x", "10"}, {"sub", "inner"}, {"nul", "give-null"}});
    struct { const char *path; const char *expected; } cases[] = {
        {"o/x", "10"},
        {"o/sub/y", "deep"},
        {"o/nosuch", "Script/bad-path-pick"},
        {"o/1", "Script/bad-path-pick"},
        {"o/('x)", "10"},
        {"o/nul", "null"},
        {"o/nul/x", "Script/no-value"},
        {"nothing-here/x", "Script/no-value"},
        {"o/(give-null)", "_/_ NULL used in path picking but was not handled"},
    };
    // Added to lib as null, so the walk meets a variable without a value. An unbound word would
    // give "Script/not-bound" instead, as the next test shows.
    Reset_Cell_Header_Tracked(Lib_Var("nothing-here"), OXL_NULLED, 0);
    for (const auto &c : cases)
        EXPECT_EQ(Walk(c.path), c.expected) << c.path;

    // An inert group is the picker itself, which an object refuses.
    EXPECT_EQ(Walk("o/('x)", EVAL_FLAG_PATH_GROUPS_INERT), "Script/bad-path-pick");
}

TEST_F(Path, ReadingThroughAProtectedOrUnboundFirstWordFails)
{
    Run("b: [1 2]");
    // The flag is on the variable that the first word names, and even reading through it is
    // refused. Clearing it makes the same path work again, so the flag alone was the cause.
    Lib_Var("b")->header.bits |= CELL_FLAG_PROTECTED;
    EXPECT_EQ(Walk("b/1"), "Access/protected-word");
    Lib_Var("b")->header.bits &= ~CELL_FLAG_PROTECTED;
    EXPECT_EQ(Walk("b/1"), "1");

    // Scanned without Load, so `zz` has no binding. The 4 is the length of the text in bytes.
    OXLARR *a = Scan_UTF8_Managed(nullptr, reinterpret_cast<const uint8_t *>("zz/1"), 4);
    DECLARE_TEST_CELL(out);
    EXPECT_EQ(Failure([&] {
        Eval_Path_Throws_Core(out, nullptr, Cell_Array(ARR_HEAD(a)), 0, SPECIFIED, nullptr, 0);
    }), "Script/not-bound");
}

TEST_F(Path, SetPathsAssign)
{
    Run("b: [a b c]");
    // `blk` shares its array with the lib variable `b`, so the write through `o/blk/1` further
    // down shows up in `b`.
    Make_Object("o", {{"x", "10"}, {"blk", "b"}});
    EXPECT_EQ(Walk("o/x:", 0, "20"), "assigned");
    EXPECT_EQ(Show(Select_Canon_In_Context(VAL_CONTEXT(Lib_Var("o")),
              STR_CANON(types_fixture::Spelling("x")))), "20");
    EXPECT_EQ(Walk("b/2:", 0, "'z"), "assigned");
    EXPECT_EQ(Var("b"), "[a z c]");
    EXPECT_EQ(Walk("o/blk/1:", 0, "'q"), "assigned");
    EXPECT_EQ(Var("b"), "[q z c]");

    // Reading past the end gives null, but writing there is an error. Position 0 fails too, with a
    // different message.
    EXPECT_EQ(Walk("b/10:", 0, "1"), "Script/bad-path-poke");
    EXPECT_EQ(Walk("o/nosuch:", 0, "1"), "Script/bad-path-poke");
    EXPECT_EQ(Walk("b/0:", 0, "1"),
              "_/_ Path evaluation produced temporary value, can't POKE it");

    // /a: 1 sets a; a lone group has no variable to set.
    EXPECT_EQ(Walk("/b", 0, "5"), "assigned");
    EXPECT_EQ(Var("b"), "5");
    // `b` is 5 by now, but the group yields just a value, with no variable behind it to receive
    // the 6.
    EXPECT_EQ(Walk("/(b)", 0, "6"),
              "_/_ Can't update temporary immediate value via SET-PATH!");
}

TEST_F(Path, ProtectedFieldsAndConstantContainers)
{
    OXLCTX *c = Make_Object("o", {{"x", "10"}});
    CTX_VAR(c, 1)->header.bits |= CELL_FLAG_PROTECTED;
    EXPECT_EQ(Walk("o/x:", 0, "1"), "Access/protected-word");
    EXPECT_EQ(Walk("o/x"), "10");  // reading a protected field is fine

    Run("cb: [[inner] 2]");
    // The flag sits on the variable's cell, not on the array. A block picked out of it must carry
    // the flag too, or it could be changed by way of the inner block.
    Lib_Var("cb")->header.bits |= CELL_FLAG_CONST;
    DECLARE_TEST_CELL(out);
    EXPECT_EQ(Walk("cb/1", 0, nullptr, out), "[inner]");
    EXPECT_TRUE(GET_CELL_FLAG(out, CONST));
    EXPECT_EQ(Walk("cb/2:", 0, "3"), "Access/const-value");

    // The counterpart without the flag. It reuses `out`, so a CONST left from the earlier walk
    // would be noticed.
    Run("mb: [[inner] 2]");
    EXPECT_EQ(Walk("mb/1", 0, nullptr, out), "[inner]");
    EXPECT_FALSE(GET_CELL_FLAG(out, CONST));
}

TEST_F(Path, ImmediateChangesAreWrittenBackWhereTheValueLives)
{
    // From here on integers accept `/low`. TearDown puts the old hook back.
    Kind_Hook_Table[OXL_INTEGER].path = &PD_Low_Byte;
    Run("i: 256");
    Make_Object("o", {{"i", "512"}});

    EXPECT_EQ(Walk("i/low"), "0");
    // 256 has a low byte of 0, so storing 7 gives 263. The new number must reach the variable `i`,
    // not just the walk's working cell.
    EXPECT_EQ(Walk("i/low:", 0, "7"), "assigned");
    EXPECT_EQ(Var("i"), "263");
    // The same one level down: 512 becomes 521 inside the object's field.
    EXPECT_EQ(Walk("o/i/low:", 0, "9"), "assigned");
    EXPECT_EQ(Walk("o/i"), "521");

    // A value computed by a group lives nowhere.
    EXPECT_EQ(Walk("(i)/low:", 0, "1"),
              "_/_ Can't update temporary immediate value via SET-PATH!");
    // The refused write has left the variable alone, although the group got its value from it.
    EXPECT_EQ(Var("i"), "263");
}

TEST_F(Path, ActionsCollectRefinements)
{
    // The GET-WORD! fetches the action without calling it.
    Make_Object("o", {{"m", ":refs"}});

    // The flag leaves the refinements on the data stack for a call to use. The eight characters
    // compared are exactly "<action>".
    EXPECT_EQ(Walk("refs/x/y", EVAL_FLAG_PATH_PUSH_REFINES).substr(0, 8), "<action>");
    EXPECT_EQ(label, "refs");
    EXPECT_EQ(refines, "x y");  // the first named on top

    Walk("refs/y/x", EVAL_FLAG_PATH_PUSH_REFINES);
    EXPECT_EQ(refines, "y x");

    Walk("o/m/x", EVAL_FLAG_PATH_PUSH_REFINES);
    EXPECT_EQ(label, "m");  // labelled with its last word
    EXPECT_EQ(refines, "x");

    Walk("o/m", EVAL_FLAG_PATH_PUSH_REFINES);
    EXPECT_EQ(label, "m");
    EXPECT_EQ(refines, "");

    Walk("refs/(_)/x/(give-null)", EVAL_FLAG_PATH_PUSH_REFINES);
    EXPECT_EQ(refines, "x");  // BLANK! and null pickers name nothing

    // An integer cannot name a refinement, so it is an error rather than being skipped as blank
    // and null are.
    EXPECT_EQ(Walk("refs/(1)", EVAL_FLAG_PATH_PUSH_REFINES), "Script/bad-refine");
    // `o` has just the field `m`. The walk fails before Walk can record a label, so the reset
    // value stays.
    EXPECT_EQ(Walk("o/x"), "Script/bad-path-pick");
    EXPECT_EQ(label, "(none)");
}

TEST_F(Path, AThrowInAGroupStopsTheWalk)
{
    Run("b: [a b c]");
    EXPECT_EQ(Walk("b/(throw-it 1)"), "threw 1");
    EXPECT_TRUE(threw);
    // The group runs before the assignment, so its throw leaves the block unchanged.
    EXPECT_EQ(Walk("b/(throw-it 2):", 0, "'z"), "threw 2");
    EXPECT_EQ(Var("b"), "[a b c]");  // nothing assigned
    EXPECT_EQ(Walk("(throw-it 3)/1"), "threw 3");
}

TEST_F(Path, ALoneSlashIsPathZero)
{
    DECLARE_TEST_CELL(out);
    EXPECT_EQ(Walk("/", 0, nullptr, out).substr(0, 8), "<action>");
    EXPECT_EQ(label, "null");
    EXPECT_EQ(VAL_ACTION(out), Path_0_Action());
    DECLARE_TEST_CELL(out2);
    // Passing `out2` makes Walk show the cell instead of "assigned", which lets the result be
    // compared with the plain read.
    EXPECT_EQ(Walk("/", 0, "1", out2), Show(out));  // a value to assign is ignored

    // Two integers are divided: 10 / 2 is 5. The next two lines have a string and a block on the
    // left, which go to `split`.
    EXPECT_EQ(Run("10 path-0 2"), "5");
    EXPECT_EQ(Run("\"a,b\" path-0 \",\""), "[\"a,b\" \",\" /into]");
    EXPECT_EQ(Run("[a b] path-0 'x"), "[[a b] x /into]");
}

TEST_F(Path, PickAndPoke)
{
    Run("blk: [a b c]");
    Make_Object("o", {{"x", "10"}});
    // The order of the cases matters: `blk` and `o` are shared, and the lines after a POKE read
    // back what it changed. POKE itself returns the value it stored.
    struct { const char *text; const char *expected; } cases[] = {
        {"pick [a b c] 2", "b"},
        {"pick [a b c] 10", "null"},
        {"pick [a b c] 'c", "null"},
        {"pick o 'x", "10"},
        {"pick o 'nosuch", "Script/bad-path-pick"},
        {"pick 10 1", "Script/bad-value"},
        {"poke blk 2 'x", "x"},
        {"blk", "[a x c]"},
        {"poke blk 10 'x", "Script/bad-path-poke"},
        {"poke o 'x 20", "20"},
        {"pick o 'x", "20"},
        {"poke o 'nosuch 1", "Script/bad-path-poke"},
        {"pick 'a/b 2", "b"},
        {"poke 'a/b 1 'c",
         "_/_ PATH!s are immutable (convert to GROUP! or BLOCK! to mutate)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Run(c.text), c.expected) << c.text;

    Run("cb: [[inner]]");
    // PICK has to pass on constness just as a path walk does.
    Lib_Var("cb")->header.bits |= CELL_FLAG_CONST;
    DECLARE_TEST_CELL(out);
    EXPECT_EQ(Run("pick cb 1", out), "[inner]");
    EXPECT_TRUE(GET_CELL_FLAG(out, CONST));
}

TEST_F(Path, SimpleValuesAndResolving)
{
    Make_Object("inner", {{"y", "'deep"}});
    Make_Object("o", {{"x", "10"}, {"sub", "inner"}});
    // The items are used by index below, from 0 for `o/sub/y` to 9 for `o/sub/nosuch`.
    OXLARR *a = Load("o/sub/y :o/x o (1) o/(1) o/x o/nosuch/x (o)/x o/sub/y o/sub/nosuch");
    Push_Guard_Node(a);
    auto item = [&](uint32_t n) { return ARR_AT(a, n); };
    DECLARE_TEST_CELL(out);

    Get_Simple_Value_Into(out, item(0), SPECIFIED);
    EXPECT_EQ(Show(out), "deep");
    Get_Simple_Value_Into(out, item(1), SPECIFIED);
    EXPECT_EQ(Show(out), "10");
    Get_Simple_Value_Into(out, item(2), SPECIFIED);
    EXPECT_EQ(KIND_BYTE(out), OXL_OBJECT);
    Get_Simple_Value_Into(out, item(3), SPECIFIED);
    EXPECT_EQ(Show(out), "(1)");  // not run
    // A group on its own is copied as it stands, but inside a path it would have to be run to get
    // the picker, so it is refused.
    EXPECT_EQ(Failure([&] { Get_Simple_Value_Into(out, item(4), SPECIFIED); }),
              "_/_ GROUP! in PATH! used with GET or SET (use REDUCE/EVAL)");

    OXLCTX *o = VAL_CONTEXT(Lib_Var("o"));
    OXLCTX *inner = VAL_CONTEXT(Lib_Var("inner"));
    // Set to 99 before the calls that should give 0, to show that Resolve_Path writes the index
    // even when it finds no context.
    uint32_t index = 99;
    EXPECT_EQ(Resolve_Path(item(5), &index), o);
    EXPECT_EQ(index, 1u);
    index = 99;
    EXPECT_EQ(Resolve_Path(item(6), &index), nullptr);
    EXPECT_EQ(index, 0u);
    index = 99;
    EXPECT_EQ(Resolve_Path(item(7), &index), nullptr);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(Resolve_Path(item(8), &index), inner);
    EXPECT_EQ(index, 1u);
    // The context comes back although the key is missing. A caller must therefore test the index
    // for 0 as well as the context for null.
    EXPECT_EQ(Resolve_Path(item(9), &index), inner);  // the last need not be a key
    EXPECT_EQ(index, 0u);
    Drop_Guard_Node(a);
}

TEST_F(Path, MakeAndToPath)
{
    // Runs MAKE PATH! on a block of the given text, which MAKE evaluates item by item. This is why
    // the words in the cases are quoted.
    auto make = [&](const char *block_text) {
        DECLARE_TEST_CELL(block);
        DECLARE_TEST_CELL(out);
        Init_Any_Series_At_Core(block, OXL_BLOCK, Load(block_text), 0, nullptr);
        std::string result;
        std::string error = Failure([&] {
            // A throw is signalled by the returned pointer, and its argument is then caught from
            // `out`.
            if (MAKE_Path(out, OXL_PATH, nullptr, block) == &PG_R_Thrown) {
                Catch_Thrown_Arg(out, out);
                result = "threw " + Show(out);
            }
            else
                result = Show(out);
        });
        return error == "no error" ? result : error;
    };
    EXPECT_EQ(make("'a 'b"), "a/b");
    // Null adds nothing to the path. A blank between two items also vanishes, but at the end it
    // leaves a trailing slash.
    EXPECT_EQ(make("'a give-null 'b"), "a/b");
    EXPECT_EQ(make("'a 'b/c"), "a/b/c");
    EXPECT_EQ(make("'a _ 'b"), "a/b");
    EXPECT_EQ(make("'a _"), "a/");
    EXPECT_EQ(make("'a/ 'b"), "a/b");
    EXPECT_EQ(make("'a"), "_/_ MAKE PATH! must produce path of at least length 2");
    // The first path ends in a slash and the second begins with one. One slash can join two parts,
    // but two cannot be merged.
    EXPECT_EQ(make("'a/ '/b"), "_/_ Cannot merge slashes in MAKE PATH!");
    EXPECT_EQ(make("'a (throw-it 5)"), "threw 5");
    // Checked here as well, as the cases above include two errors and a throw that cut MAKE short.
    EXPECT_EQ(DSP, 0u);

    DECLARE_TEST_CELL(arg);
    DECLARE_TEST_CELL(out);
    Init_Integer_Cell(arg, 1);
    // The third argument is a parent, which MAKE PATH! refuses whatever it is asked to build from.
    // Without one, the integer itself is the bad argument.
    EXPECT_EQ(Failure([&] { MAKE_Path(out, OXL_PATH, arg, arg); }),
              "Script/bad-make-parent");
    EXPECT_EQ(Failure([&] { MAKE_Path(out, OXL_PATH, nullptr, arg); }),
              "Script/bad-make-arg");

    // TO takes the items as they stand, without evaluating them, so nothing is quoted. The nested
    // `b/c` is spliced in.
    Init_Any_Series_At_Core(arg, OXL_BLOCK, Load("a b/c"), 0, nullptr);
    TO_Path(out, OXL_PATH, arg);
    EXPECT_EQ(Show(out), "a/b/c");
    Init_Any_Series_At_Core(arg, OXL_BLOCK, Load("a"), 0, nullptr);
    EXPECT_EQ(Failure([&] { TO_Path(out, OXL_PATH, arg); }),
              "_/_ TO PATH! must produce a path of at least length 2");
    // A lone word becomes `/a`, with a blank in front to make up the length of two. A block with
    // one item, just above, is an error instead.
    Copy_Cell_Value(arg, ARR_HEAD(Load("a")));
    TO_Path(out, OXL_PATH, arg);
    EXPECT_EQ(Show(out), "/a");
    Copy_Cell_Value(arg, ARR_HEAD(Load("a/b")));
    TO_Path(out, OXL_GET_PATH, arg);
    EXPECT_EQ(Show(out), ":a/b");
    // Changing the kind of a path does not copy it: both cells point to the same array.
    EXPECT_EQ(Cell_Array(out), Cell_Array(arg));  // shared
    // A refinement is a path of the form `/a`. Having two items is not enough, as `a/b` shows.
    EXPECT_TRUE(IS_REFINEMENT(ARR_HEAD(Load("/a"))));
    EXPECT_FALSE(IS_REFINEMENT(ARR_HEAD(Load("a/b"))));
}

// The evaluator: source text is scanned, bound to a test library (the lib
// context with the datatypes plus a few test natives), and evaluated.  The
// case tables give the text and the mold of its result, or the error it
// raises as "Category/id", so that they can later be rerun as script
// tests.  Beyond the tables: frames and varlist reuse, holds on arrays,
// stale outputs, ticks, throws, and a generic reaching its hook row.

#include "interpreted-fixture.hpp"

#include <functional>
#include <string>
#include <vector>

#include "sys-api.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-feed.hpp"
#include "sys-mold.hpp"
#include "sys-path.hpp"
#include "sys-throw.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-quoted.hpp"

OXL_R N_path_0(OXLFRM *frame_);

namespace {

// The last non-null argument, as it is (with the RETURN slot skipped).
const OXLVAL *Last_Arg(OXLFRM *frame_)
{
    for (uint32_t n = FRM_NUM_ARGS(frame_); n >= 1; --n) {
        const RELVAL *arg = FRM_ARG(frame_, n);
        if (KIND_BYTE_UNCHECKED(ACT_PARAM(FRM_PHASE(frame_), n)) == OXL_P_RETURN)
            break;
        if (KIND_BYTE(arg) != OXL_NULLED) {
            Copy_Cell_Value(D_OUT, arg);
            return D_OUT;
        }
    }
    return nullptr;
}

const OXLVAL *Mul_Ints(OXLFRM *frame_) {
    Init_Integer_Cell(D_OUT, Int_Arg(frame_, 2) * Int_Arg(frame_, 3));
    return D_OUT;
}

const OXLVAL *Nothing(OXLFRM *) { return &PG_R_Invisible; }

const OXLVAL *Forty_Two(OXLFRM *frame_) {
    Init_Integer_Cell(D_OUT, 42);
    return D_OUT;
}

// Answers with an API handle instead of its output cell.
const OXLARR *Last_Handle_Array = nullptr;

const OXLVAL *Seven_By_Handle(OXLFRM *) {
    OXLVAL *handle = Alloc_Api_Handle();
    Last_Handle_Array = Singular_From_Cell(handle);
    return Init_Integer_Cell(handle, 7);
}

}  // namespace


using Case = Interp_Case;

class Eval : public Eval_Core {
  protected:
    void SetUp() override {
        Eval_Core::SetUp();

        PG_Return_Action = Define("return", "[value [<opt> any-value!]]", &Return_Stand_In);

        Define("echo1", "[a]", &Echo_Args);
        Define("echo2", "[a b]", &Echo_Args);
        Define("typed", "[a [integer!] b [text!]]", &Echo_Args);
        Define("lit", "[:v]", &Echo_Args);
        Define("soft", "['v]", &Echo_Args);
        Define("maybe", "[v [<end> integer!]]", &Echo_Args);
        Define("opt", "[v [<opt> integer!]]", &Echo_Args);
        Define("skippy", "[:s [<skip> integer!] b]", &Echo_Args);
        Define("noop-blank", "[v [<blank> integer!] w [integer!]]", &Echo_Args);
        Define("refs", "[a /x [integer!] /y [integer!] /flag]", &Echo_Args);
        Define("var", "[v [<...> integer!]]", &Echo_Args);
        Define("const-arg", "[v [<const> block!]]", &Echo_Args);
        Define("last", "[a [<opt> any-value!] b [<opt> any-value!]]", &Last_Arg);
        Define("plus", "[a [integer!] b [integer!]]", &Add_Ints, ACTION_FLAG_ENFIXED);
        Define("times", "[a [integer!] b [integer!]]", &Mul_Ints, ACTION_FLAG_ENFIXED);
        Define("add2", "[a [integer!] b [integer!]]", &Add_Ints);
        Define("quoting-left", "[:left [word!] right]", &Echo_Args, ACTION_FLAG_ENFIXED);
        Define("comment-it", "[return: [] :x]", &Nothing);
        Define("forty-two", "[]", &Forty_Two);
        Define("seven-by-handle", "[]", &Seven_By_Handle);
        Define("throw-it", "[v [<opt> any-value!]]", &Throw_It);
        Define("catch-it", "[body [block!]]", &Catch_It);
        Define("requoter", "[return: [<requote> <opt> any-value!] v [<dequote> <opt> any-value!]]", &Last_Arg);
    }

    // An object in the lib variable `name`, each field given the value of
    // its text.
    void Make_Object(const char *name,
                     const std::vector<std::pair<const char *, const char *>> &fields) {
        OXLCTX *c = Alloc_Context(OXL_OBJECT, static_cast<uint32_t>(fields.size()));
        for (const auto &f : fields)
            Reset_Cell_Header_Tracked(
                Append_Context(c, nullptr, types_fixture::Spelling(f.first)), OXL_BLANK, 0);
        Manage_Series(c);
        Push_Guard_Node(c);  // not yet reachable while the variable is made
        ASSERT_EQ(Run(std::string(name) + ": _"), "_");
        Init_Object(Select_Canon_In_Context(
            Lib_Context, STR_CANON(types_fixture::Spelling(name))), c);
        Drop_Guard_Node(c);
        for (uint32_t n = 0; n < fields.size(); ++n) {
            OXLARR *a = Load(fields[n].second);
            Push_Guard_Node(a);
            DECLARE_TEST_CELL(value);
            Init_End_Cell(value);
            ASSERT_FALSE(Eval_Array_At_Throws(value, a, 0, SPECIFIED));
            Copy_Cell_Value(CTX_VAR(c, n + 1), value);
            Drop_Guard_Node(a);
        }
    }

    std::string Var(const char *name) {
        OXLSTR *canon = STR_CANON(types_fixture::Spelling(name));
        RELVAL *v = Select_Canon_In_Context(Lib_Context, canon);
        return v ? Show(v) : "(none)";
    }
};

#define RUN_CASES(...) Run_Cases(__VA_ARGS__)


// The evaluator copies a handle's value to the output and releases the
// handle at once: nothing is left for the frame to clean up.
TEST_F(Eval, DispatcherAnswerByHandleIsReleased)
{
    EXPECT_EQ(Run("seven-by-handle"), "7");
    ASSERT_NE(nullptr, Last_Handle_Array);
    EXPECT_TRUE(IS_FREE_NODE(Last_Handle_Array));
    EXPECT_EQ(Run("add2 seven-by-handle seven-by-handle"), "14");
    EXPECT_TRUE(IS_FREE_NODE(Last_Handle_Array));
}

TEST_F(Eval, ValuesWordsAndAssignments)
{
    RUN_CASES({
        {"", "#[void]"},
        {"1 2 3", "3"},
        {"[a b]", "[a b]"},
        {"x: 10 x", "10"},
        {"x: y: 7 y", "7"},
        {"x: 10 :x", "10"},
        {"'x", "x"},
        {"''x", "'x"},
        {"''''x", "'''x"},
        {"(1 2)", "2"},
        {"() 5", "5"},
        {"x: () ", "Script/need-non-end"},
        {"x:", "Script/need-non-end"},
        {"undefined-word", "Script/need-non-void"},
        {"x: '~void~ 1", "1"},
        {":unbound-get", "#[void]"},
        {"/refinement-path", "/refinement-path"},
    });
    EXPECT_EQ(Run("z: 1 z: z"), "1");
}

TEST_F(Eval, SetAndGetBlocksAndGroups)
{
    Define("+", "[a [integer!] b [integer!]]", &Add_Ints, ACTION_FLAG_ENFIXED);
    RUN_CASES({
        {"[a b c]: [1 2] reduce-check: :c", "_"},
        {"[a b c]: [1 2] a", "1"},
        {"[a b]: 5 b", "5"},
        {"[a b]: 5", "5"},
        // A GET-BLOCK! is reduced: each expression's product, calls of
        // actions after other values included, null as BLANK!.
        {"x: 3 :[x x + 1]", "[3 4]"},
        {":[1 add2 1 1 add2 2 2]", "[1 2 4]"},
        {":[1 noop-blank _ 3 2]", "[1 _ 2]"},
        {":[1 comment-it x]", "[1]"},
        {"catch-it [:[1 throw-it 2 3]]", "2"},
        {"x: 3 :[x 4 (5)]", "[3 4 5]"},
        {"x: 8 :('x)", "8"},
        {":(10)", "Script/bad-get-group"},
        {":(:forty-two)", "42"},
        {"(:echo1): 10", "[10]"},
        {"('y): 4 y", "4"},
        {"(10): 1", "Script/bad-set-group"},
        {"(:forty-two): 99", "42"},
    });
}

TEST_F(Eval, ArgumentClassesAndSpecialParameters)
{
    RUN_CASES({
        {"echo2 1 2", "[1 2]"},
        {"echo2 1", "Script/no-arg"},
        {"x: 5 lit x", "[x]"},
        {"x: 5 soft x", "[x]"},
        {"x: 5 soft :x", "[5]"},
        {"soft (1 + 2)", "Script/need-non-void"},
        {"soft (add2 1 2)", "[3]"},
        {"maybe", "[_]"},
        {"maybe 3", "[3]"},
        {"opt forty-two", "[42]"},
        {"skippy 10 20", "[10 20]"},
        {"skippy \"a\"", "[_ \"a\"]"},
        {"noop-blank _ 3", "null"},
        {"noop-blank _ \"a\"", "Script/expect-arg"},
        {"noop-blank 1 3", "[1 3]"},
        {"typed 1 \"a\"", "[1 \"a\"]"},
        {"typed \"a\" 1", "Script/expect-arg"},
        {"typed 1 ()", "Script/no-arg"},
        {"requoter '''a", "''a"},
        {"requoter ''_", "'_"},
    });
}

TEST_F(Eval, RefinementsInAndOutOfOrder)
{
    RUN_CASES({
        {"refs 1", "[1 _ _ _]"},
        {"refs/x 1 2", "[1 2 _ _]"},
        {"refs/x/y 1 2 3", "[1 2 3 _]"},
        {"refs/y/x 1 2 3", "[1 3 2 _]"},
        {"refs/flag 1", "[1 _ _ /flag]"},
        {"refs/y/flag/x 1 2 3", "[1 3 2 /flag]"},
        {"refs/x/x 1 2 3", "Script/bad-refine"},
        {"refs/z 1", "Script/bad-refine"},
        {"refs/x 1 \"a\"", "Script/invalid-type"},
        // Getting a refined path yields a specialization that runs the same.
        {"f: :refs/flag f 1", "[1 _ _ /flag]"},
        {"f: :refs/y/x f 1 2 3", "[1 3 2 _]"},
        {"f: :refs/z", "Script/bad-refine"},
    });
}

// A flag refinement in use holds itself as /name.  That path is made once
// per spelling, frozen, and shared by every later use, so a call makes no
// series for it; the shared paths outlive collections, and more of them
// than the table first holds (it grows) stay shared.
TEST_F(Eval, FlagRefinementPathsAreMadeOnce)
{
    std::string spec = "[", call = "many";
    for (int n = 1; n <= 40; ++n) {
        spec += " /f" + std::to_string(n);
        call += "/f" + std::to_string(n);
    }
    Define("many", spec + "]", &Echo_Args);

    DECLARE_TEST_CELL(out);
    auto Run_Kept = [&](OXLARR *code) {
        Init_End_Cell(out);
        EXPECT_FALSE(Eval_Array_At_Throws(out, code, 0, SPECIFIED));
        return Cell_Array(out);  // the block Echo_Args made
    };

    OXLARR *refs_call = Load("refs/flag 1");
    Push_Guard_Node(refs_call);
    OXLARR *many_call = Load(call);
    Push_Guard_Node(many_call);

    Run_Kept(refs_call);
    EXPECT_EQ(Show(out), "[1 _ _ /flag]");
    OXLARR *flag = Cell_Array(ARR_AT(Cell_Array(out), 3));
    EXPECT_TRUE(Get_Series_Info(flag, SERIES_INFO_FROZEN));
    std::vector<OXLARR *> paths;
    for (const RELVAL *v = ARR_HEAD(Run_Kept(many_call)); NOT_END(v); ++v) {
        ASSERT_EQ(KIND_BYTE(v), OXL_PATH);
        paths.push_back(Cell_Array(v));
    }
    ASSERT_EQ(paths.size(), 40u);
    EXPECT_EQ(Show(KNOWN(ARR_AT(Cell_Array(out), 39))), "/f40");

    // After a collection, and with the frames' varlists made already, a
    // call makes only the block Echo_Args gives back (under the collector
    // torture each step's collection frees the parked varlists, so the
    // calls make new ones).
    Recycle();
    Run_Kept(refs_call);
    Run_Kept(many_call);
    uint32_t made = PG_Oxl_Stats->series_made;
    Run_Kept(refs_call);
    if (TG_Ballast != 0) {
        EXPECT_EQ(PG_Oxl_Stats->series_made, made + 1);
    }
    EXPECT_EQ(Cell_Array(ARR_AT(Cell_Array(out), 3)), flag);
    made = PG_Oxl_Stats->series_made;
    OXLARR *again = Run_Kept(many_call);
    if (TG_Ballast != 0) {
        EXPECT_EQ(PG_Oxl_Stats->series_made, made + 1);
    }
    for (uint32_t n = 0; n < 40; ++n)
        EXPECT_EQ(Cell_Array(ARR_AT(again, n)), paths[n]) << n;

    Drop_Guard_Node(many_call);
    Drop_Guard_Node(refs_call);
}

TEST_F(Eval, EnfixGroupsFromTheLeft)
{
    RUN_CASES({
        {"1 plus 2", "3"},
        {"1 plus 2 times 3", "9"},
        {"x: 1 plus 2 x", "3"},
        {"add2 1 plus 2 3", "6"},
        {"plus 2", "Script/no-arg"},
        {"x: 4 x quoting-left 5", "[x 5]"},
        {"comment-it \"a\" 7", "7"},
        {"7 comment-it \"a\"", "7"},
        {"1 plus comment-it \"a\" 2", "3"},
    });
}

TEST_F(Eval, VariadicsAsFarAsFulfilment)
{
    // The VARARGS! records the parameter's position (negated from the left)
    // and its frame; taking values from it is the VARARGS! datatype's.
    DECLARE_TEST_CELL(out);
    OXLARR *a = Load("var");
    Push_Guard_Node(a);
    ASSERT_EQ(Failure([&] { EXPECT_FALSE(Eval_Array_At_Throws(out, a, 0, SPECIFIED)); }),
              "no error");
    Drop_Guard_Node(a);
    ASSERT_EQ(KIND_BYTE(out), OXL_BLOCK);
    const RELVAL *varargs = ARR_HEAD(Cell_Array(out));
    ASSERT_EQ(KIND_BYTE(varargs), OXL_VARARGS);
    EXPECT_EQ(PAYLOAD(Any, varargs).first.i, 2);  // after the RETURN slot
}

TEST_F(Eval, ThrowsTravelToTheirCatcher)
{
    RUN_CASES({
        {"throw-it 5", "threw thrown 5"},
        {"catch-it [1 throw-it 10 2]", "10"},
        {"catch-it [echo2 1 throw-it 3]", "3"},
        {"catch-it [catch-it [throw-it 4] 6]", "6"},
        {"x: catch-it [throw-it 8] x", "8"},
        {"echo2 throw-it 1 2", "threw thrown 1"},
    });
    // On every tick parity the label is found through Thrown_Label_Of.
    for (int i = 0; i < 2; ++i) {
        ++TG_Eval_Tick;
        EXPECT_EQ(Run("throw-it 'z"), "threw thrown z");
    }
}

TEST_F(Eval, ConstnessAndUnevaluatedFlags)
{
    DECLARE_TEST_CELL(out);
    OXLARR *a = Load("const-arg [1]");
    Push_Guard_Node(a);
    ASSERT_FALSE(Eval_Array_At_Throws(out, a, 0, SPECIFIED));
    EXPECT_TRUE(GET_CELL_FLAG(ARR_HEAD(Cell_Array(out)), CONST));

    OXLFEED feed;
    Setup_Array_Feed(&feed, nullptr, a, 1, SPECIFIED, FEED_FLAG_CONST);
    OXLFRM frame;
    Setup_Frame(&frame, &feed, EVAL_MASK_DEFAULT);
    Init_End_Cell(out);
    Enter_Frame(out, &frame);
    EXPECT_FALSE(Eval_Single_Step_Throws(&frame));
    Leave_Frame(&frame);
    EXPECT_TRUE(GET_CELL_FLAG(out, CONST));
    EXPECT_TRUE(GET_CELL_FLAG(out, UNEVALUATED));
    Drop_Guard_Node(a);
}

TEST_F(Eval, StaleOutputsAndTicks)
{
    DECLARE_TEST_CELL(out);

    // An empty group then 1, stepped once from END: the group vanishes and
    // the same step gives 1, one tick more than a plain 1.
    OXLARR *a = Load("() 1");
    OXLARR *b = Load("1 ()");
    Push_Guard_Node(a);
    Push_Guard_Node(b);

    DECLARE_TEST_CELL(block);
    Init_Any_Series_At_Core(block, OXL_BLOCK, a, 0, nullptr);
    uint32_t index = 0;
    uint64_t before = TG_Eval_Tick;
    ASSERT_FALSE(Eval_Array_Step_Throws(out, &index, block, SPECIFIED, EVAL_MASK_DEFAULT));
    EXPECT_EQ(Show(out), "1");
    EXPECT_EQ(TG_Eval_Tick - before, 2u);
    EXPECT_EQ(index, 2u);

    // 1 then an empty group, stepped twice: the second step leaves 1, stale.
    OXLFEED feed;
    Setup_Array_Feed(&feed, nullptr, b, 0, SPECIFIED, 0);
    OXLFRM frame;
    Setup_Frame(&frame, &feed, EVAL_MASK_DEFAULT);
    Init_End_Cell(out);
    Enter_Frame(out, &frame);
    EXPECT_TRUE(Get_Series_Info(b, SERIES_INFO_HOLD));
    EXPECT_FALSE((*PG_Eval_Maybe_Stale_Throws)(&frame));
    EXPECT_FALSE(GET_CELL_FLAG(out, OUT_MARKED_STALE));
    EXPECT_FALSE((*PG_Eval_Maybe_Stale_Throws)(&frame));
    EXPECT_TRUE(GET_CELL_FLAG(out, OUT_MARKED_STALE));
    EXPECT_EQ(Cell_Int64(out), 1);
    Leave_Frame(&frame);
    EXPECT_FALSE(Get_Series_Info(b, SERIES_INFO_HOLD));

    // The tick saturates.
    TG_Eval_Tick = TICK_MAX;
    EXPECT_EQ(Run("1"), "1");
    EXPECT_EQ(TG_Eval_Tick, TICK_MAX);
    TG_Eval_Tick = 10;

    Drop_Guard_Node(b);
    Drop_Guard_Node(a);
}

TEST_F(Eval, FramesReuseVarlistsAndReleaseHolds)
{
    // A single step left before the feed's end gives its hold back, and
    // an array held beforehand stays held.
    DECLARE_TEST_CELL(out);
    OXLARR *a = Load("echo1 1 echo1 2");
    Push_Guard_Node(a);

    OXLFEED feed;
    Setup_Array_Feed(&feed, nullptr, a, 0, SPECIFIED, 0);
    OXLFRM frame;
    Setup_Frame(&frame, &feed, EVAL_MASK_DEFAULT);
    Init_End_Cell(out);
    Enter_Frame(out, &frame);
    ASSERT_FALSE(Eval_Single_Step_Throws(&frame));
    OXLARR *varlist = frame.varlist;
    ASSERT_NE(varlist, nullptr);
    ASSERT_FALSE(Eval_Single_Step_Throws(&frame));
    EXPECT_EQ(frame.varlist, varlist);  // the same varlist for both calls
    Leave_Frame(&frame);
    EXPECT_EQ(TG_Reuse, varlist);

    Set_Series_Info(a, SERIES_INFO_HOLD);
    Setup_Array_Feed(&feed, nullptr, a, 0, SPECIFIED, 0);
    Setup_Frame(&frame, &feed, EVAL_MASK_DEFAULT);
    Enter_Frame(out, &frame);
    EXPECT_EQ(frame.varlist, nullptr);  // none until an action is pushed
    EXPECT_EQ(TG_Reuse, varlist);
    ASSERT_FALSE(Eval_Single_Step_Throws(&frame));
    if (TG_Ballast != 0) {  // else the step's collection freed it
        EXPECT_EQ(frame.varlist, varlist);  // taken back from TG_Reuse
        EXPECT_EQ(TG_Reuse, nullptr);
    }
    Leave_Frame(&frame);
    EXPECT_TRUE(Get_Series_Info(a, SERIES_INFO_HOLD));
    Clear_Series_Info(a, SERIES_INFO_HOLD);

    // A call of more parameters than the varlist holds gets bigger data.
    EXPECT_EQ(Run("refs/x/y 1 2 3"), "[1 2 3 _]");
    EXPECT_EQ(Run("echo1 1"), "[1]");

    // A collection frees the parked varlists.
    Recycle();
    EXPECT_EQ(TG_Reuse, nullptr);
    Drop_Guard_Node(a);
}

TEST_F(Eval, GenericReachesItsHookRow)
{
    // Generics of the verbs `copy` and `reflect`: the hook row of BLANK!
    // answers COPY and the LENGTH property, and nothing else.
    auto define_generic = [&](const char *verb, const char *spec) {
        DECLARE_TEST_CELL(block);
        Block(block, spec);
        OXLARR *paramlist = Make_Paramlist_Managed_May_Fail(block, SPEC_FLAGS);
        OXLACT *generic = Make_Action(paramlist, &Generic_Dispatcher, nullptr, nullptr, 1);
        Init_Any_Word_Cell(ARR_AT(ACT_DETAILS(generic), 0), OXL_WORD,
                           types_fixture::Spelling(verb));
        Set_Array_Len_And_Terminate(ACT_DETAILS(generic), 1);
        Init_Action_Cell_Unbound(
            Append_Context(Lib_Context, nullptr, types_fixture::Spelling(verb)), generic);
    };
    define_generic("copy", "return: [<opt> <requote> any-value!] value [<dequote> any-value!]"
                           " /part [any-number!] /deep /types [typeset! datatype!]");
    define_generic("reflect", "return: [<opt> any-value!] value [<opt> any-value!]"
                              " property [word!]");

    RUN_CASES({
        {"copy _", "_"},
        {"copy ''_", "'_"},
        {"copy/part _ 1", "Script/bad-refines"},
        {"copy/deep _", "_"},
        {"reflect _ 'length", "null"},
        {"reflect _ 'type", "Script/cannot-use"},
        {"reflect _ 1", "Script/expect-arg"},
    });
}

TEST_F(Eval, SignalsAreServicedByTheCountdown)
{
    if (TG_Ballast == 0)
        GTEST_SKIP() << "under collector torture every step collects";
    Eval_Count.store(1);
    Eval_Signals.fetch_or(SIG_RECYCLE);
    int64_t cycles = Eval_Cycles;
    EXPECT_EQ(Run("1 2"), "2");
    EXPECT_EQ(Eval_Signals.load() & SIG_RECYCLE, 0u);
    EXPECT_EQ(Eval_Count.load(), Eval_Dose - 1);
    EXPECT_EQ(Eval_Cycles - cycles, Eval_Dose - 0);
}

// A usage limit on evaluation is enforced when a dose ends past it; at or
// below it evaluation goes on.
TEST_F(Eval, EvaluationLimitFailsWithASecurityError)
{
    Eval_Limit = Eval_Cycles + 2 * Eval_Dose;
    Eval_Count.store(1);
    EXPECT_EQ(Run("1 2"), "2");  // one dose counted: still within the limit
    Eval_Count.store(1);
    EXPECT_EQ(Run("1 2"), "2");  // two doses: at the limit, not past it
    Eval_Count.store(1);
    EXPECT_EQ(Run("1 2"), "Access/security");
    Eval_Limit = 0;
    Eval_Count.store(1);
    EXPECT_EQ(Run("1 2"), "2");
}

TEST_F(Eval, BottomFrameSpansEvaluations)
{
    Push_Bottom_Frame();
    EXPECT_EQ(TG_Top_Frame, TG_Bottom_Frame);
    EXPECT_TRUE(Is_Action_Frame(TG_Bottom_Frame));
    EXPECT_EQ(Run("x: add2 1 2 x plus 1"), "4");
    EXPECT_EQ(Run("typed 1 2"), "Script/expect-arg");
    Recycle();  // marks the bottom frame's action and varlist
    EXPECT_EQ(TG_Top_Frame, TG_Bottom_Frame);
    Drop_Bottom_Frame();
    EXPECT_EQ(TG_Top_Frame, nullptr);
}

TEST_F(Eval, PathsWalkGetAndSet)
{
    Make_Object("o", {{"x", "10"}, {"m", ":refs"}, {"p", ":plus"}, {"blk", "[1 2]"}});
    RUN_CASES({
        {"b: [a b c] b/2", "b"},
        {"b: [a b c] b/10", "null"},
        {"b: [a b c] :b/2", "b"},
        {"b: [a b c] b/2: 'z b", "[a z c]"},
        {"b: [a b c] b/2: 'z", "z"},          // the assigned value
        {"b: [a b c] b/10: 'z", "Script/bad-path-poke"},
        {"b: [a b c] b/(1 plus 1)", "b"},
        {"b: [a b c] echo1 b/3", "[c]"},      // a path as an argument
        {"o/x", "10"},
        {":o/x", "10"},
        {"o/x: 20 o/x", "20"},
        {"o/x: o/blk/2 o/x", "2"},
        {"o/blk/1: 5 o/blk", "[5 2]"},
        {"o/nosuch", "Script/bad-path-pick"},
        {"o/x: :no-such-var o/x", "Script/need-non-void"},
        {"o/x: :no-such-var :o/x", "#[void]"},  // a GET-PATH! gives it back
        {"o/x:", "Script/need-non-end"},
        {"o/x: ()", "Script/need-non-end"},
    });
}

TEST_F(Eval, PathsRunActionsWithRefinements)
{
    Make_Object("o", {{"m", ":refs"}, {"p", ":plus"}});
    RUN_CASES({
        {"o/m 1", "[1 _ _ _]"},
        {"o/m/y/x 1 2 3", "[1 3 2 _]"},       // through an object, out of order
        {"refs/flag/x 1 2", "[1 2 _ /flag]"},
        {"o/p 1 2", "_/_ Use `<-` to shove left enfix operands into PATH!s"},
        {"o/m/nosuch 1", "Script/bad-refine"},
        {"o/m/x 1 \"a\"", "Script/invalid-type"},
        {"refs/x/(throw-it 3) 1 2", "threw thrown 3"},  // no refinement left over
        {"catch-it [echo2 1 refs/(throw-it 4) 2]", "4"},
    });
}

TEST_F(Eval, PathTargetsOfSetGroupsSetBlocksAndGetGroups)
{
    Make_Object("o", {{"x", "10"}, {"y", "20"}});
    RUN_CASES({
        {"b: [1 2] ('b/1): 9 b", "[9 2]"},
        {"('o/y): 3 o/y", "3"},
        {":('o/x)", "10"},
        {"[o/x o/y]: [7 8] :[o/x o/y]", "[7 8]"},
        {"b: [1 2] [b/1 'b/2]: 4 b", "[4 4]"},  // a quoted path names it too
        {"[o/x o/y]: [5] o/y", "_"},
        {"[o/(1)]: 5",
         "_/_ GROUP! in PATH! used with GET or SET (use REDUCE/EVAL)"},
        {"[o/nosuch]: 5", "Script/bad-path-poke"},
    });
}

TEST_F(Eval, InertPathsAndTheLoneSlash)
{
    Define("path-0", "[left [<opt> any-value!] right [<opt> any-value!]]",
           &N_path_0, ACTION_FLAG_ENFIXED);
    Define("divide", "[a [integer!] b [integer!]]", [](OXLFRM *frame_) -> const OXLVAL * {
        Init_Integer_Cell(D_OUT, Int_Arg(frame_, 2) / Int_Arg(frame_, 3));
        return D_OUT;
    });
    RUN_CASES({
        {"/foo", "/foo"},
        {"echo1 /foo", "[/foo]"},
        {"/", "/"},                  // not after a value: inert
        {"echo2 / 1", "[/ 1]"},
        {"10 / 2", "5"},
        {"12 / 2 / 3", "2"},         // from the left
        {"add2 10 / 2 1", "6"},
        {"x: 9 / 3 x", "3"},
        {"10 / 2 plus 1", "6"},
        {"10 /", "Script/no-arg"},
    });
}

namespace {

// PROBE's body, set by the test that defines it.
std::function<void(OXLFRM *)> Probe_Body;

const OXLVAL *Run_Probe(OXLFRM *frame_) {
    Probe_Body(frame_);
    Init_Integer_Cell(D_OUT, 0);
    return D_OUT;
}

}  // namespace

TEST_F(Eval, ArgumentErrorsAreBuiltFromTheFrame)
{
    OXLACT *inner = Define("inner", "[a [integer!]]", &Echo_Args);
    OXLACT *variadic = Define("variadic", "[v [<...> integer!]]", &Echo_Args);
    Define("probe", "[a [<opt> any-value!] /r [integer!]]", &Run_Probe);

    auto describe = [](OXLCTX *e) {
        std::string text = oxl_test::Error_Name(e);
        for (uint32_t n = 1; n <= 3 and ERR_FIXED_VARS + n <= CTX_LEN(e); ++n)
            text += " " + Show(ERR_ARG(e, n));
        return text;
    };

    std::vector<std::string> seen;
    Probe_Body = [&](OXLFRM *f) {
        OXLACT *phase = FRM_PHASE(f);
        const RELVAL *a = Action_Param(phase, 2);  // after the RETURN slot
        const RELVAL *r = Action_Param(phase, 3);
        seen = {
            describe(Error_Arg_Type(f, a, OXL_INTEGER)),
            describe(Error_Arg_Type(f, a, OXL_NULLED)),
            describe(Error_No_Arg(f, a)),
            describe(Error_Invalid_Arg(f, a)),
            describe(Error_Invalid_Arg(f, r)),  // an unused refinement
            describe(Error_Bad_Return_Type(f, OXL_NULLED)),
            describe(Error_Bad_Return_Type(f, OXL_VOID)),
            describe(Error_Bad_Return_Type(f, OXL_TEXT)),
            describe(Error_Not_Varargs(f, Action_Param(variadic, 2), OXL_BLOCK)),
            "depth " + std::to_string(Stack_Depth()),
        };
        // As while an inner phase of the action runs.
        INIT_FRM_PHASE(f, inner);
        seen.push_back(describe(Error_Arg_Type(f, a, OXL_TEXT)));
        seen.push_back(describe(Error_Arg_Type(f, a, OXL_NULLED)));
        INIT_FRM_PHASE(f, phase);
    };

    EXPECT_EQ(Stack_Depth(), 0u);
    ASSERT_EQ(Run("probe 5"), "0");
    std::vector<std::string> expected = {
        "Script/expect-arg probe #[datatype! integer!] a",
        "Script/arg-required probe a",
        "Script/no-arg probe a",
        "Script/invalid-arg probe a 5",
        "Script/arg-required probe r",
        "Script/needs-return-opt probe",
        "Script/needs-return-value probe",
        "Script/bad-return-type probe #[datatype! text!]",
        "Script/expect-arg probe #[datatype! block!] v",
        "depth 1",
        "Script/phase-bad-arg-type probe #[datatype! text!] a",
        "Script/phase-no-arg probe a",
    };
    EXPECT_EQ(seen, expected);

    // An action still gathering its arguments is not running yet; one
    // that runs a block is.
    ASSERT_EQ(Run("echo1 probe 5"), "[0]");
    EXPECT_EQ(seen[9], "depth 1");
    ASSERT_EQ(Run("catch-it [echo1 probe 5]"), "[0]");
    EXPECT_EQ(seen[9], "depth 2");

    // The evaluator's refusals come from the same builders.
    RUN_CASES({
        {"typed noop-blank _ 3 \"a\"", "Script/arg-required"},
        {"typed \"a\" \"b\"", "Script/expect-arg"},
        {"typed 1", "Script/no-arg"},
    });
}

TEST_F(Eval, AnUncaughtThrowBecomesNoCatch)
{
    DECLARE_TEST_CELL(out);
    OXLARR *a = Load("throw-it 5");
    Push_Guard_Node(a);
    for (int parity = 0; parity < 2; ++parity) {  // both label placements
        ++TG_Eval_Tick;
        ASSERT_TRUE(Eval_Array_At_Throws(out, a, 0, SPECIFIED));
        OXLCTX *e = Error_No_Catch_For_Throw(out);
        EXPECT_EQ(oxl_test::Error_Name(e), "Script/no-catch");
        EXPECT_EQ(Show(ERR_ARG(e, 1)), "5");
        EXPECT_EQ(Show(ERR_ARG(e, 2)), "thrown");
        EXPECT_FALSE(Is_Evaluator_Throwing_Debug());
    }
    Drop_Guard_Node(a);
}

namespace {

const OXLVAL *Recycle_Now(OXLFRM *frame_) {
    Recycle();
    Copy_Cell_Value(D_OUT, FRM_ARG(frame_, 2));
    return D_OUT;
}

// A path made afresh, held by nothing but the result: b/(recycle-now 2).
const OXLVAL *Fresh_Path(OXLFRM *frame_) {
    const char text[] = "b/(recycle-now 2)";
    OXLARR *a = Scan_UTF8_Managed(
        nullptr, reinterpret_cast<const uint8_t *>(text), sizeof text - 1);
    Bind_Values_Core(ARR_HEAD(a), Lib_Context, BIND_ALL_WORDS, BIND_ALL_WORDS, BIND_NESTED);
    Copy_Cell_Value(D_OUT, KNOWN(ARR_HEAD(a)));
    return D_OUT;
}

}  // namespace

TEST_F(Eval, AComputedPathSurvivesACollectionDuringItsWalk)
{
    // The SET-GROUP!'s path lives only in the frame's scratch cell, which
    // the walk reuses: the walk's own feed must keep the array alive.
    Define("recycle-now", "[v]", &Recycle_Now);
    Define("fresh-path", "[]", &Fresh_Path);
    EXPECT_EQ(Run("b: [1 2] (fresh-path): 9 b"), "[1 9]");
    EXPECT_EQ(Run("b: [1 2] :(fresh-path)"), "2");
}


//=//// MAKE ERROR! OF A BLOCK ////////////////////////////////////////////=//

namespace {

// MAKE-ERROR spec: MAKE ERROR! of the spec.
const OXLVAL *Make_Error_Native(OXLFRM *frame_) {
    return MAKE_Error(D_OUT, OXL_ERROR, nullptr, FRM_ARG(frame_, 2));
}

// DESCRIBE-ERROR error: [type id message extra] of the error, `extra`
// being the variable of that name (BLANK! when the error has none).
const OXLVAL *Describe_Error(OXLFRM *frame_) {
    OXLCTX *e = VAL_CONTEXT(FRM_ARG(frame_, 2));
    uint32_t dsp = DSP;
    Copy_Cell_Value(DS_PUSH(), ERR_TYPE(e));
    Copy_Cell_Value(DS_PUSH(), ERR_ID(e));
    Copy_Cell_Value(DS_PUSH(), ERR_MESSAGE(e));
    const RELVAL *extra = Select_Canon_In_Context(
        e, STR_CANON(types_fixture::Spelling("extra")));
    if (extra)
        Copy_Cell_Value(DS_PUSH(), extra);
    else
        Reset_Cell_Header_Tracked(DS_PUSH(), OXL_BLANK, 0);
    OXLARR *a = Pop_Stack_Values_Core(dsp, NODE_FLAG_MANAGED);
    return Init_Any_Series_At_Core(D_OUT, OXL_BLOCK, a, 0, nullptr);
}

}  // namespace

TEST_F(Eval, MakeErrorOfABlockRunsItBoundToTheNewError)
{
    Define("make-error", "[spec [<opt> any-value!]]", &Make_Error_Native);
    Define("describe-error", "[e [error!]]", &Describe_Error);
    RUN_CASES({
        // A catalog category and id find the template, whatever the case.
        {"describe-error make-error [type: 'script id: 'no-value]",
         "[script no-value [:arg1 \"has no value\"] _]"},
        {"describe-error make-error [type: 'Script id: 'No-Value]",
         "[Script No-Value [:arg1 \"has no value\"] _]"},
        // A category of the user's own is taken as it is.
        {"describe-error make-error [type: 'mine id: 'oops]", "[mine oops _ _]"},
        // New fields, and words of the block (nested ones too) bound to them.
        {"describe-error make-error [message: \"hi\" extra: 1 extra: (extra plus 1)]",
         "[_ _ \"hi\" 2]"},
        {"describe-error make-error [type: 'script id: 'no-value message: \"x\"]",
         "Internal/invalid-error"},
        {"describe-error make-error [type: 'script id: 'no-such-id]", "Internal/invalid-error"},
        {"describe-error make-error [id: 10]", "Internal/invalid-error"},
        // A throw from the block is the result of MAKE.
        {"make-error [throw-it 5 type: 'mine]", "threw thrown 5"},
    });
}

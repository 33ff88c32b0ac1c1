// Branches of conditionals, the helpers that evaluate one expression of an
// array or one value, and one step over values spliced from native code.
// Scanned text runs against a test library whose natives call the helper
// under test.

#include "interpreted-fixture.hpp"

#include <string>

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-throw.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"

namespace {

// BRANCH-IT branch condition: the branch run with the condition.
const OXLVAL *Branch_It(OXLFRM *frame_) {
    const OXLVAL *condition = FRM_ARG(frame_, 3);
    if (Eval_Branch_Core_Throws(D_OUT, D_SPARE, FRM_ARG(frame_, 2),
                                KIND_BYTE(condition) == OXL_NULLED ? nullptr : condition))
        return &PG_R_Thrown;
    return D_OUT;
}

// BRANCH-ALONE branch: the branch run with no condition at all (END).
const OXLVAL *Branch_Alone(OXLFRM *frame_) {
    DECLARE_TEST_CELL(end);
    Init_End_Cell(end);
    if (Eval_Branch_Core_Throws(D_OUT, D_SPARE, FRM_ARG(frame_, 2), end))
        return &PG_R_Thrown;
    return D_OUT;
}

// SINGLE value: the value evaluated as if it stood alone.
const OXLVAL *Single(OXLFRM *frame_) {
    if (Eval_Single_Value_Throws(D_OUT, FRM_ARG(frame_, 2), SPECIFIED))
        return &PG_R_Thrown;
    return D_OUT;
}

const OXLVAL *Null_It(OXLFRM *) { return nullptr; }

bool Is_End(const RELVAL *v) { return SECOND_BYTE(v->header) == 0; }
const OXLVAL *Nothing(OXLFRM *) { return &PG_R_Invisible; }

const OXLVAL *Forty_Two(OXLFRM *frame_) {
    return Init_Integer_Cell(D_OUT, 42);
}

}  // namespace

class Branch : public Eval_Core {
  protected:
    OXLACT *echo1 = nullptr;
    OXLACT *nothing = nullptr;

    void SetUp() override {
        Eval_Core::SetUp();
        Startup_Api();
        PG_Return_Action = Define("return", "[value [<opt> any-value!]]", &Return_Stand_In);
        Define("branch-it", "[branch [<opt> any-value!] condition [<opt> any-value!]]", &Branch_It);
        Define("branch-alone", "[branch [<opt> any-value!]]", &Branch_Alone);
        Define("single", "[v [<opt> any-value!]]", &Single);
        echo1 = Define("echo1", "[a [<opt> any-value!]]", &Echo_Args);
        Define("lit2", "[a :b]", &Echo_Args);
        Define("maybe", "[v [<end> integer!]]", &Echo_Args);
        Define("plus", "[a [integer!] b [integer!]]", &Add_Ints, ACTION_FLAG_ENFIXED);
        Define("forty-two", "[]", &Forty_Two);
        Define("null-it", "[]", &Null_It);
        nothing = Define("nothing", "[return: []]", &Nothing);
        Define("comment-it", "[return: [] :x]", &Nothing);
        Define("throw-it", "[v [<opt> any-value!]]", &Throw_It);
        Define("catch-it", "[body [block!]]", &Catch_It);
    }

    void TearDown() override {
        Shutdown_Api();
        Eval_Core::TearDown();
    }
};


//=//// BRANCHES //////////////////////////////////////////////////////////=//

TEST_F(Branch, EveryKindOfBranch)
{
    Run_Cases({
        // Blocks run; an empty one gives VOID!.  BLANK! gives null.
        {"branch-it [1 plus 2] 0", "3"},
        {"branch-it [] 0", "#[void]"},
        {"branch-it _ 0", "null"},
        // A quoted value loses one quote level: a quoted block is the block.
        {"branch-it ''[a b] 0", "[a b]"},
        {"branch-it '''x 0", "'x"},
        // An action takes the condition when it has an argument.
        {"branch-it :echo1 5", "[5]"},
        {"branch-it :echo1 null-it", "[_]"},
        {"branch-it :forty-two 5", "42"},
        // With no condition at all the action gets no argument: one that
        // takes <end> sees null, one that needs it fails.
        {"branch-alone :maybe", "[_]"},
        {"branch-alone :forty-two", "42"},
        {"branch-alone :echo1", "Script/no-arg"},
        // SYM-WORD! and SYM-PATH! give a variable's value without running it.
        {"x: 10 branch-it @x 0", "10"},
        {"x: [10 20] branch-it @x/2 0", "20"},
        {"x: :undefined-word branch-it @x 0", "Script/need-non-void"},
        // A SYM-GROUP!'s product is the branch, run again.
        {"branch-it @([1 plus 1]) 0", "2"},
        {"branch-it @(''5) 0", "5"},
        {"branch-it @(_) 0", "null"},
        {"branch-it @('@([7])) 0", "7"},
        // Everything else is refused.
        {"branch-it @(1) 0", "_/_ Bad branch type"},
        {"branch-it @[a] 0", "_/_ Bad branch type"},
        {"branch-it '(1) 0", "_/_ Bad branch type"},
        {"branch-it 'x 0", "_/_ Bad branch type"},
        {"branch-it 5 0", "_/_ Bad branch type"},
        {"branch-it null-it 0", "_/_ Bad branch type"},
        // Throws pass through, from the branch and from a SYM-GROUP!.
        {"catch-it [branch-it [throw-it 3 99] 0]", "3"},
        {"catch-it [branch-it @(throw-it 4) 0]", "4"},
    });
}

TEST_F(Branch, SymWordOfAnActionGivesTheActionWithoutRunningIt)
{
    OXLARR *a = Load("x: :echo1 branch-it @x 0");
    Push_Guard_Node(a);
    DECLARE_TEST_CELL(out);
    Init_End_Cell(out);
    EXPECT_EQ("no error", Failure([&] {
        ASSERT_FALSE(Eval_Array_At_Throws(out, a, 0, SPECIFIED));
    }));
    ASSERT_EQ(OXL_ACTION, KIND_BYTE(out));
    EXPECT_EQ(echo1, VAL_ACTION(out));
    Drop_Guard_Node(a);
}


//=//// ONE EXPRESSION OR ONE VALUE ///////////////////////////////////////=//

TEST_F(Branch, ArrayStepGivesEachExpressionAndTheIndexAfterIt)
{
    OXLARR *a = Load("1 plus 2 [a] comment-it x");
    Push_Guard_Node(a);
    DECLARE_TEST_CELL(block);
    DECLARE_TEST_CELL(out);

    struct Step { uint32_t from; const char *value; uint32_t next; };
    const Step steps[] = {
        {0, "3", 3},
        {3, "[a]", 4},
        // Nothing but invisible material left: END, and the array's length.
        {4, "(end)", 6},
    };
    for (const Step &s : steps) {
        Init_Any_Series_At_Core(block, OXL_BLOCK, a, s.from, nullptr);
        uint32_t next = 12345;
        std::string error = Failure([&] {
            ASSERT_FALSE(Eval_Array_Step_Throws(out, &next, block, SPECIFIED, EVAL_MASK_DEFAULT));
        });
        ASSERT_EQ("no error", error) << s.from;
        EXPECT_EQ(s.value, Is_End(out) ? "(end)" : Show(out)) << s.from;
        EXPECT_FALSE(out->header.bits & CELL_FLAG_OUT_MARKED_STALE);
        EXPECT_EQ(s.next, next) << s.from;
    }

    // At the tail: no step, the output stays END.
    Init_Any_Series_At_Core(block, OXL_BLOCK, a, 6, nullptr);
    EXPECT_FALSE(Eval_Array_Step_Throws(out, nullptr, block, SPECIFIED, EVAL_MASK_DEFAULT));
    EXPECT_TRUE(Is_End(out));
    EXPECT_FALSE(Get_Series_Info(a, SERIES_INFO_HOLD));
    Drop_Guard_Node(a);
}

TEST_F(Branch, ArrayStepThatThrows)
{
    OXLARR *a = Load("throw-it 8 9");
    Push_Guard_Node(a);
    DECLARE_TEST_CELL(block);
    Init_Any_Series_At_Core(block, OXL_BLOCK, a, 0, nullptr);
    DECLARE_TEST_CELL(out);
    uint32_t next = 0;
    ASSERT_TRUE(Eval_Array_Step_Throws(out, &next, block, SPECIFIED, EVAL_MASK_DEFAULT));
    Catch_Thrown_Arg(out, out);
    EXPECT_EQ("8", Show(out));
    EXPECT_EQ(TG_Top_Frame, nullptr);
    Drop_Guard_Node(a);
}

TEST_F(Branch, SingleValueStandsAlone)
{
    Run_Cases({
        {"single 7", "7"},
        {"single [a b]", "[a b]"},
        {"x: 3 single 'x", "3"},
        {"single :forty-two", "42"},
        // An action finds the feed at its end: <end> gives null, else no-arg.
        {"single :maybe", "[_]"},
        {"single :echo1", "Script/no-arg"},
        {"single :nothing", "_/_ Single step EVAL produced no result (invisible or empty)"},
    });
}

// The inert fast path looks past a literal argument for an enfix action;
// a word whose context is gone is no enfix action, and is taken literally
// by the next parameter instead of failing the look-ahead.
TEST_F(Branch, FastPathLooksPastAWordOfAFreedContext)
{
    OXLCTX *gone = Alloc_Context(OXL_OBJECT, 1);
    Reset_Cell_Header_Tracked(
        Append_Context(gone, nullptr, types_fixture::Spelling("gone")), OXL_BLANK, 0);
    Manage_Series(gone);
    Push_Guard_Node(gone);

    OXLARR *a = Load("lit2 1 gone");
    Push_Guard_Node(a);
    ASSERT_NE(0u, Try_Bind_Word(gone, ARR_AT(a, 2)));
    Decay_Series(gone);

    DECLARE_TEST_CELL(out);
    Init_End_Cell(out);
    EXPECT_EQ("no error", Failure([&] {
        ASSERT_FALSE(Eval_Array_At_Throws(out, a, 0, SPECIFIED));
    }));
    EXPECT_EQ("[1 gone]", Show(out));
    Drop_Guard_Node(a);
    Drop_Guard_Node(gone);
}


//=//// ONE STEP OVER SPLICED VALUES //////////////////////////////////////=//

TEST_F(Branch, RunThrowsSplicesValuesLiterallyAndActionsLive)
{
    DECLARE_TEST_CELL(out);
    DECLARE_TEST_CELL(action);
    Init_Action_Cell_Unbound(action, echo1);
    DECLARE_TEST_CELL(one);
    Init_Integer_Cell(one, 1);
    DECLARE_TEST_CELL(two);
    Init_Integer_Cell(two, 2);
    DECLARE_TEST_CELL(word);
    Init_Any_Word_Cell(word, OXL_WORD, types_fixture::Spelling("x"));

    std::string error = Failure([&] {
        // The action runs, with the next value as its argument.
        ASSERT_FALSE(Run_Throws(out, true, oxlU(action, oxlEND), one, oxlEND));
        EXPECT_EQ("[1]", Show(out));

        // A spliced word is the word, not its variable; a spliced action
        // is the action.
        ASSERT_FALSE(Run_Throws(out, true, word, oxlEND));
        EXPECT_EQ("x", Show(out));
        ASSERT_FALSE(Run_Throws(out, true, action, oxlEND));
        EXPECT_EQ(OXL_ACTION, KIND_BYTE(out));

        // Without `fully` the rest is left unconsumed.
        ASSERT_FALSE(Run_Throws(out, false, one, two, oxlEND));
        EXPECT_EQ("1", Show(out));
    });
    EXPECT_EQ("no error", error);

    EXPECT_EQ("Script/apply-too-many", Failure([&] {
        Run_Throws(out, true, one, two, oxlEND);
    }));
    DECLARE_TEST_CELL(invisible);
    Init_Action_Cell_Unbound(invisible, nothing);
    for (bool fully : {false, true}) {
        EXPECT_EQ("_/_ Run_Throws() empty or just COMMENTs/ELIDEs/BAR!s", Failure([&] {
            Run_Throws(out, fully, oxlEND);
        }));
        EXPECT_EQ("_/_ Run_Throws() empty or just COMMENTs/ELIDEs/BAR!s", Failure([&] {
            Run_Throws(out, fully, oxlU(invisible, oxlEND), oxlEND);
        }));
    }
    EXPECT_EQ(TG_Top_Frame, nullptr);
}


//=//// HANDING A FRAME'S VARIABLES ON ////////////////////////////////////=//

TEST_F(Branch, TransplantMovesTheCellsAndExpiresTheOldNode)
{
    // The varlist laid out for echo1 in a frame, which then lets go of it.
    OXLFRM frame;
    Setup_Frame(&frame, TG_Frame_Feed_End, EVAL_MASK_DEFAULT);
    Enter_Frame(nullptr, &frame);
    Push_Action(&frame, echo1, nullptr);
    Prepare_Stack_Cell(frame.rootvar + 1);
    Init_Integer_Cell(frame.rootvar + 1, 77);
    OXLARR *old = frame.varlist;
    OXLCTX *old_ctx = CTX(old);
    frame.varlist = nullptr;

    OXLARR *moved = Transplant_Context_Vars(old, NOD(ACT_PARAMLIST(echo1)));
    INIT_LINK_KEYSOURCE(moved, NOD(ACT_PARAMLIST(echo1)));

    EXPECT_NE(moved, old);
    EXPECT_EQ(0x105382u, moved->header.bits & 0x105382);
    EXPECT_EQ(0xFF0080u, moved->info.bits & 0xFFFFFFFF);
    EXPECT_EQ(NOD(moved), PAYLOAD(Any, ARR_HEAD(moved)).first.node);
    EXPECT_EQ(77, Cell_Int64(ARR_AT(moved, 1)));
    EXPECT_EQ(nullptr, MISC(moved).node);

    EXPECT_EQ(0x40010080u, old->info.bits & 0xFFFFFFFF);
    const RELVAL *stub = reinterpret_cast<const RELVAL *>(&old->content);
    EXPECT_EQ(OXL_FRAME, KIND_BYTE_UNCHECKED(stub));
    EXPECT_EQ(NOD(old), PAYLOAD(Any, stub).first.node);
    EXPECT_EQ(NOD(ACT_PARAMLIST(echo1)), NOD(LINK(old).node));
    EXPECT_EQ("Script/expired-frame", Failure([&] { Fail_If_Inaccessible_Context(old_ctx); }));

    Leave_Frame_Core(&frame);
    GC_Kill_Series(moved);
    GC_Kill_Series(old);
}

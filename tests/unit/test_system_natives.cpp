// HALT and QUIT throws, halts requested by a signal handler or another
// thread and serviced at the next evaluator step, EXIT-OXLAN, RECYCLE's
// refinements, LIMIT-USAGE, and the C-DEBUG-* natives.

#include "interpreted-fixture.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-node.hpp"
#include "sys-throw.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"

// Runs short source texts through the evaluator and compares what the system natives return, throw
// or leave in global state. The fixture binds each native to a name in its set-up, and Run_Throw
// turns an evaluation's result, throw or error into one string that a test can compare. Halts also
// arrive as a bit in Eval_Signals, set by a signal handler or a second thread and turned into a
// throw between expressions. Much of the state checked is global, so the fixture puts back or
// zeroes the collector settings, limits and break tick after a test.
OXL_R N_halt(OXLFRM *frame_);
OXL_R N_exit_oxlan(OXLFRM *frame_);
OXL_R N_recycle(OXLFRM *frame_);
OXL_R N_limit_usage(OXLFRM *frame_);
OXL_R N_c_debug_tick(OXLFRM *frame_);
OXL_R N_c_debug_break_at(OXLFRM *frame_);
OXL_R N_c_debug_break(OXLFRM *frame_);
OXL_R N_check(OXLFRM *frame_);

namespace {

// The handler only records the request; the throw itself comes later, from the evaluator, outside
// signal context.
void Halt_On_Signal(int) { QZ_oxlHalt(); }

const OXLVAL *Null_It(OXLFRM *) { return nullptr; }

// RAISE-USR1: raises SIGUSR1 in this thread; its handler asks for a halt.
const OXLVAL *Raise_Usr1(OXLFRM *frame_) {
    // raise() returns after the handler has run in this thread, so the halt is already pending
    // when the result is written.
    raise(SIGUSR1);
    return Init_Logic_Cell(D_OUT, true);
}

// Handshake between the two threads: the evaluating thread sets it and the requesting thread polls
// it, so it has to be atomic.
std::atomic<bool> Awaiting_Halt{false};

// AWAIT-HALT: says it waits, then waits (at most five seconds) until
// another thread has asked for a halt; answers whether one came.
const OXLVAL *Await_Halt(OXLFRM *frame_) {
    Awaiting_Halt.store(true);
    // A steady clock is not moved by changes to the system time, and the deadline keeps a lost
    // request from hanging the run.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (not (Eval_Signals.load() & SIG_HALT) and std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The bit is read, not cleared, so the halt is still pending when this native returns.
    return Init_Logic_Cell(D_OUT, (Eval_Signals.load() & SIG_HALT) != 0);
}

}  // namespace

class System_Natives : public Eval_Core {
  protected:
    // Kept so that Run_Throw can tell the two throws apart by comparing actions.
    OXLACT *halt = nullptr;
    OXLACT *quit = nullptr;
    // PG_Halt_Label points at this cell, so it must live as long as that pointer is set.
    OXLVAL halt_label;

    int64_t saved_ballast = 0, saved_max_ballast = 0;
    bool saved_disabled = false;

    void SetUp() override {
        Eval_Core::SetUp();
        PG_Return_Action = Define("return", "[value [<opt> any-value!]]", &Return_Stand_In);
        halt = Define("halt", "[]", &N_halt);
        quit = Define("quit", "[value [<end> <opt> any-value!]]", &N_quit);
        Define("exit-oxlan", "[status [<opt> <end> integer!]]", &N_exit_oxlan);
        Define("recycle",
               "[return: [<opt> integer!] /off /on /ballast [integer!] /torture /watch /verbose]",
               &N_recycle);
        Define("limit-usage", "[field [word!] limit [any-number!]]", &N_limit_usage);
        Define("c-debug-tick", "[return: [<opt> integer!]]", &N_c_debug_tick);
        Define("c-debug-break-at",
               "[return: [<opt>] tick [<blank> integer!] /relative /compensate]",
               &N_c_debug_break_at);
        Define("c-debug-break", "[return: []]", &N_c_debug_break);
        Define("raise-usr1", "[]", &Raise_Usr1);
        Define("await-halt", "[]", &Await_Halt);
        Define("catch-it", "[body [block!]]", &Catch_It);
        Define("throw-it", "[v [<opt> any-value!]]", &Throw_It);

        Prepare_Stack_Cell(&halt_label);
        // The label holds the same action as the halt native, so a requested halt and a called one
        // look alike to Run_Throw.
        Init_Action_Cell_Unbound(&halt_label, halt);
        PG_Halt_Label = &halt_label;

        saved_ballast = TG_Ballast;
        saved_max_ballast = TG_Max_Ballast;
        saved_disabled = GC_Disabled;
    }

    void TearDown() override {
        // The label cell dies with the fixture, so the global must not go on pointing at it.
        PG_Halt_Label = nullptr;
        TG_Ballast = saved_ballast;
        TG_Max_Ballast = saved_max_ballast;
        GC_Disabled = saved_disabled;
        // A limit left set would carry over into later tests, where a second setting of it is
        // ignored.
        Eval_Limit = 0;
        PG_Mem_Limit = 0;
        TG_Break_Tick = 0;
        Eval_Core::TearDown();
    }

    // "halt", "quit" or "other" for a throw's label, then the thrown value;
    // or the value or error Run gives.
    std::string Run_Throw(const std::string &text) {
        OXLARR *a = Load(text);
        // The collector may run during the evaluation, and the loaded array has to survive it.
        Push_Guard_Node(a);
        DECLARE_TEST_CELL(out);
        Init_End_Cell(out);
        std::string result;
        std::string error = Failure([&] {
            if (not Eval_Array_At_Throws(out, a, 0, SPECIFIED)) {
                result = Show(out);
                return;
            }
            // The label must be read before Catch_Thrown_Arg, which overwrites out with the thrown
            // value. The kind is tested first because VAL_ACTION applies only to an action cell.
            const OXLVAL *label = Thrown_Label_Of(out);
            if (KIND_BYTE(label) == OXL_ACTION and VAL_ACTION(label) == halt)
                result = "halt ";
            else if (KIND_BYTE(label) == OXL_ACTION and VAL_ACTION(label) == quit)
                result = "quit ";
            else
                result = "other ";
            Catch_Thrown_Arg(out, out);
            result += Show(out);
        });
        // Reached after an error too, since Failure hands the error back as a string.
        Drop_Guard_Node(a);
        return error == "no error" ? result : error;
    }
};


//=//// HALT AND QUIT /////////////////////////////////////////////////////=//

TEST_F(System_Natives, HaltAndQuitThrowWithTheirOwnLabels)
{
    // HALT takes no argument, so in "halt 1" the 1 is never reached and the thrown value is null.
    // QUIT accepts the end of input and then throws void.
    struct { const char *text; const char *expected; } cases[] = {
        {"halt 1", "halt null"},
        {"quit", "quit #[void]"},
        {"quit 3", "quit 3"},
        {"quit \"bye\"", "quit \"bye\""},
        // A catcher of other throws lets them pass.
        {"catch-it [quit 4]", "quit 4"},
        {"catch-it [halt]", "halt null"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, Run_Throw(c.text)) << c.text;
}

TEST_F(System_Natives, HaltFromASignalHandlerIsServicedAtTheNextStep)
{
    struct sigaction action = {}, previous = {};
    action.sa_handler = &Halt_On_Signal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &previous));

    // The expression after the signal never runs.
    EXPECT_EQ("halt null", Run_Throw("x: 1 y: raise-usr1 x: 2"));
    EXPECT_EQ("1", Run("x"));
    // The assignment in progress was completed before the halt was serviced.
    EXPECT_EQ("#[true]", Run("y"));
    // Servicing uses up the request; a bit left set would halt the next evaluation as well.
    EXPECT_EQ(0u, Eval_Signals.load() & SIG_HALT);

    // Signal handling is process-wide, so the earlier handler goes back.
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST_F(System_Natives, HaltFromAnotherThreadIsServicedAtTheNextStep)
{
    // A true left from an earlier run would let the requester halt before AWAIT-HALT had started.
    Awaiting_Halt.store(false);
    std::thread requester([] {
        while (not Awaiting_Halt.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QZ_oxlHalt();
    });
    std::string result = Run_Throw("y: 0 y: await-halt y: 5");
    // Joined before the checks, because destroying a joinable thread ends the process.
    requester.join();
    EXPECT_EQ("halt null", result);
    // True shows both that the request came during the wait and that "y: 5" never ran.
    EXPECT_EQ("#[true]", Run("y"));
}

TEST_F(System_Natives, HaltWithNoTrapIsAPanic)
{
    OXL_EXPECT_PANIC({
        Eval_Signals.fetch_or(SIG_HALT);
        OXLVAL out;
        Prepare_Stack_Cell(&out);
        Do_Signals_Throws(&out);
    }, "Ctrl-C or other HALT signal with no trap to process it");
}


//=//// EXIT-OXLAN ////////////////////////////////////////////////////////=//

TEST_F(System_Natives, ExitOxlanEndsTheProcessEvenInsideACatcher)
{
    // EXPECT_EXIT runs the statement in a child process, so the test itself goes on.
    EXPECT_EXIT(Run("exit-oxlan 3"), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(Run("catch-it [exit-oxlan]"), ::testing::ExitedWithCode(0), "");
    // 4294967296 is 2^32; cut to 32 bits it would become 0 and pass for success.
    EXPECT_EQ("Math/out-of-range", Run("exit-oxlan 4294967296"));
}


//=//// RECYCLE ///////////////////////////////////////////////////////////=//

TEST_F(System_Natives, RecycleRefinements)
{
    Push_Guard_Node(Lib_Context);  // what the system object would root
    GC_Disabled = false;
    TG_Max_Ballast = GC_DEFAULT_BALLAST;
    TG_Ballast = GC_DEFAULT_BALLAST;

    std::string count = Run("recycle");
    EXPECT_NE(std::string::npos, count.find_first_of("0123456789")) << count;
    // The count is not predictable, so only its form is checked: at least one digit, and nothing
    // but digits.
    EXPECT_EQ(std::string::npos, count.find_first_not_of("0123456789")) << count;

    EXPECT_EQ("null", Run("recycle/off"));
    EXPECT_TRUE(GC_Disabled);
    EXPECT_EQ("null", Run("recycle"));

    EXPECT_EQ("null", Run("recycle/ballast 1000"));  // still off
    EXPECT_EQ(1000, TG_Max_Ballast);
    EXPECT_EQ(1000, TG_Ballast);
    // Neither 1000 nor the default, so the reset made by /on can be seen.
    TG_Ballast = 55;
    EXPECT_NE("null", Run("recycle/on"));
    EXPECT_FALSE(GC_Disabled);
    EXPECT_EQ(1000, TG_Ballast);  // the new maximum, not the default

    Run("recycle/off");
    EXPECT_NE("null", Run("recycle/torture"));
    EXPECT_FALSE(GC_Disabled);
    EXPECT_EQ(0, TG_Ballast);

    // 3000000000 is above 2147483647, the largest signed 32-bit integer.
    EXPECT_EQ("Math/out-of-range", Run("recycle/ballast 3000000000"));

    // A listing pass, then a collection that frees what it listed.
    testing::internal::CaptureStdout();
    std::string verbose = Run("recycle/verbose");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, verbose.find_first_not_of("0123456789")) << verbose;

    Drop_Guard_Node(Lib_Context);
}


//=//// LIMIT-USAGE ///////////////////////////////////////////////////////=//

TEST_F(System_Natives, LimitUsageSetsEachLimitOnce)
{
    // Far above the cycles already counted in this process.
    int64_t limit = Eval_Cycles + 1000000000;
    // The second call, with 5, returns null without an error and leaves the first limit in place.
    EXPECT_EQ("null", Run("limit-usage 'eval " + std::to_string(limit)
                          + " limit-usage 'eval 5"));
    EXPECT_EQ(limit, Eval_Limit);
    EXPECT_EQ("null", Run("limit-usage 'memory 2.7"));
    // The fraction is dropped, not rounded: 2.7 gives 2.
    EXPECT_EQ(2, PG_Mem_Limit);
    EXPECT_EQ("Script/invalid-arg", Run("limit-usage 'cpu 1"));

    // The error names the native and its field argument.
    OXLCTX *error = nullptr;
    OXLARR *a = Load("limit-usage 'cpu 1");
    Push_Guard_Node(a);
    DECLARE_TEST_CELL(out);
    Failure([&] { Eval_Array_At_Throws(out, a, 0, SPECIFIED); }, &error);
    ASSERT_NE(nullptr, error);
    ASSERT_EQ("Script/invalid-arg", oxl_test::Error_Name(error));
    EXPECT_EQ("limit-usage", Show(ERR_ARG(error, 1)));
    EXPECT_EQ("field", Show(ERR_ARG(error, 2)));
    EXPECT_EQ("cpu", Show(ERR_ARG(error, 3)));
    Drop_Guard_Node(a);
}


//=//// C-DEBUG-* /////////////////////////////////////////////////////////=//

TEST_F(System_Natives, DebugTickAndBreakAtATick)
{
    uint64_t before = TG_Eval_Tick;
    std::string tick = Run("c-debug-tick");
    int64_t t = std::stoll(tick);
    // The reported tick must lie after the one read before the run and no later than the current
    // one.
    EXPECT_GT(t, static_cast<int64_t>(before));
    EXPECT_LE(t, static_cast<int64_t>(TG_Eval_Tick));

    EXPECT_EQ("null", Run("c-debug-break-at _"));
    EXPECT_EQ(0u, TG_Break_Tick);
    EXPECT_EQ("null", Run("c-debug-break-at 123456789"));
    EXPECT_EQ(123456789u, TG_Break_Tick);
    TG_Break_Tick = 0;

    // Breaking prints the tick and the location; with no debugger
    // attached evaluation goes on, and the request is used up.
    struct { const char *text; const char *value; } breaks[] = {
        {"c-debug-break-at/relative 0 7", "7"},
        {"c-debug-break 8", "8"},
    };
    // Both texts carry a value after the break, and getting 7 or 8 back shows that evaluation
    // continued.
    for (const auto &b : breaks) {
        testing::internal::CaptureStdout();
        std::string value = Run(b.text);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(b.value, value) << b.text;
        EXPECT_NE(std::string::npos, printed.find("BREAKING AT TICK")) << b.text;
        EXPECT_EQ(0u, TG_Break_Tick) << b.text;
    }
}

TEST_F(System_Natives, CompensateMovesTheTickPastAPowerOfTwo)
{
    // Starting at 1000 leaves a few steps before 1024, the next power of two.
    TG_Eval_Tick = 1000;
    EXPECT_EQ("null", Run("c-debug-break-at/compensate 7"));
    // 7 + 2 * 1024 - 1 is 2054: the tick lands beyond 2048, with the given 7 still readable in its
    // distance from there.
    EXPECT_EQ(7u + 2 * 1024 - 1, TG_Eval_Tick);
    EXPECT_EQ(0u, TG_Break_Tick);
}


//=//// CHECK /////////////////////////////////////////////////////////////=//

TEST_F(System_Natives, CheckOfIntactValuesAndOfFreedStorage)
{
    Define("check", "[return: [logic!] value [<opt> any-value!]]", &N_check);
    Define("null-it", "[]", &Null_It);
    Run_Cases({
        {"check [a [b] c]", "#[true]"},
        {"check \"text\"", "#[true]"},
        {"check :check", "#[true]"},
        {"check 10", "#[true]"},
        {"check null-it", "#[true]"},
    });

    // An object whose storage was freed is an error, not a panic.
    OXLCTX *gone = Alloc_Context(OXL_OBJECT, 1);
    Reset_Cell_Header_Tracked(
        Append_Context(gone, nullptr, types_fixture::Spelling("a")), OXL_BLANK, 0);
    Manage_Series(gone);
    Push_Guard_Node(gone);
    // This run creates the variable in the library context; its cell is then overwritten with the
    // object built by hand.
    ASSERT_EQ("_", Run("gone-object: _"));
    Init_Object(Select_Canon_In_Context(
        Lib_Context, STR_CANON(types_fixture::Spelling("gone-object"))), gone);
    // The same object passes while its storage exists, so the later error comes from the decay
    // alone.
    EXPECT_EQ("#[true]", Run("check gone-object"));
    Decay_Series(gone);
    EXPECT_EQ("Access/series-data-freed", Run("check gone-object"));
    Drop_Guard_Node(gone);
}

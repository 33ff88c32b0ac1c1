// PARSE's steps as evaluator ticks: a break requested at a tick inside a
// parse is taken there and used up, and at the tick's ceiling the count
// stays put while PARSE goes on.

#include "booted-fixture.hpp"

#include "sys-eval.hpp"
#include "sys-panic.hpp"

TEST_F(Booted, ParseStepsTickBreakAndStopAtTheCeiling)
{
    const char *job = "parse append/dup copy {} {a} 1000 [some [#\"a\"]]";

    // Each of the 1000 passes takes several steps, so a break 500 ticks on
    // falls within the parse, past the few steps that build its input.
    TG_Break_Tick = TG_Eval_Tick + 500;
    testing::internal::CaptureStdout();
    std::string value = Run(job);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ("\"\"", value);  // the input at its tail: a match
    EXPECT_NE(std::string::npos, printed.find("BREAKING AT TICK")) << printed;
    EXPECT_NE(std::string::npos, printed.find("in subparse")) << printed;
    EXPECT_EQ(0u, TG_Break_Tick);
    TG_Break_Tick = 0;  // a break not taken must not spill into later tests

    uint64_t saved = TG_Eval_Tick;
    TG_Eval_Tick = TICK_MAX - 3;
    EXPECT_EQ("\"\"", Run(job));
    EXPECT_EQ(TICK_MAX, TG_Eval_Tick);
    TG_Eval_Tick = saved;
}

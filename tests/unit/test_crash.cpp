// Crash reports and probes.  A panic ends the process with status 255 after
// its report on standard output; the death tests send standard output to
// standard error, where the test framework reads it.

#include "types-fixture.hpp"

#include <unistd.h>

#include <string>

#include "sys-panic.hpp"
#include "datatypes/sys-error.hpp"

namespace {

[[noreturn]] void Panic_To_Stderr(const void *p) {
    // Text still waiting in the stdio buffer has to leave by the old standard output. After the
    // dup2 it would be written to standard error, ahead of the report being matched.
    fflush(stdout);
    dup2(2, 1);
    Panic_Core(p, 77, "here.cpp", 12);
}

// Gives back everything the probe wrote, and through the optional second argument the pointer the
// probe returned, so a test can check both from one call.
std::string Probed(const void *p, const void **returned = nullptr) {
    testing::internal::CaptureStdout();
    const void *r = Probe_Core_Debug(p, "expr", "probe.cpp", 5);
    if (returned)
        *returned = r;
    return testing::internal::GetCapturedStdout();
}

}  // namespace

using Crash = TypesCore;

TEST_F(Crash, PanicOnTextEndsWithTheText)
{
    EXPECT_EXIT(
        Panic_To_Stderr("the reason given"),
        testing::ExitedWithCode(255),
        "C Source File here.cpp, Line 12, Pointer 0x[0-9a-f]+\n"
        "At evaluator tick: 77\n"
        "Oxlan Internal Error\n"
        "If you need to file a bug in the issue tracker, please give thorough\n"
        "details on how to reproduce the problem:\n\n"
        "    [^\n]+\n\n"
        "Include the following information in the report:\n\n\n"
        "the reason given\n$");
}

// Both ways in must still end with status 255 and a readable report, even when there is no value
// to describe.
TEST_F(Crash, PanicOnNullAndAssertionsStillReport)
{
    EXPECT_EXIT(Panic_To_Stderr(nullptr), testing::ExitedWithCode(255),
                "Pointer \\(nil\\)\n.*Panic was passed C nullptr\n$");
    // The comma expression makes the redirection and the failing call one statement, run in the
    // child. The condition text is expected twice: in the heading and again as the closing reason.
    EXPECT_EXIT(
        (dup2(2, 1), Assertion_Failure_Core("x > 1", "a.cpp", 3)),
        testing::ExitedWithCode(255),
        "^Assertion failure: x > 1\nC Source File a.cpp, Line 3.*\nx > 1\n$");
}

TEST_F(Crash, PanicOnBlankCellShowsItsOriginThenASecondReport)
{
    SKIP_UNLESS_CHECKED();  // only the checked build records cell origins
    DECLARE_TEST_CELL(blank);
    // The reset is what stamps file and tick into the cell, so the origin line names this test
    // file. The second report's tick is matched loosely, since only the first is given 77.
    Reset_Cell_Header_Tracked(blank, OXL_BLANK, 0);
    EXPECT_EXIT(
        Panic_To_Stderr(blank),
        testing::ExitedWithCode(255),
        "At evaluator tick: 77\n"
        "OXLVAL init @ tick #[0-9]+@ [^\n]*test_crash.cpp:[0-9]+\n"
        "kind_byte=3\n"
        "No containing series for value...panicking to make stack dump:\n"
        "managed series was likely created during evaluator tick: [0-9]+\n"
        "C Source File .*\n"
        "At evaluator tick: [0-9]+\n"
        "Oxlan Internal Error\n"
        ".*Executable not built with DEBUG_SERIES_ORIGINS, no more info\n$");
}

TEST_F(Crash, PanicOnCellInsideAnArrayFindsTheArray)
{
    OXLARR *a = New_Array_Core(4, 0);
    // Three cells are filled so that index 1 lies between two others: the array must be found from
    // a cell that is not its head.
    for (int n = 0; n < 3; ++n)
        Reset_Cell_Header_Tracked(Alloc_Tail_Array(a), OXL_BLANK, 0);
    EXPECT_EXIT(
        Panic_To_Stderr(ARR_AT(a, 1)),
        testing::ExitedWithCode(255),
        "kind_byte=3\n"
        "Containing series for value pointer found, panicking it:\n"
        "unmanaged series was likely created");
    // The panic ended only the child, so this process still owns the unmanaged array and must free
    // it.
    Free_Unmanaged_Series(a);
}

TEST_F(Crash, PanicOnErrorProbesItFirst)
{
    OXLCTX *error = Error_User("deep trouble");
    EXPECT_EXIT(
        Panic_To_Stderr(error),
        testing::ExitedWithCode(255),
        "At evaluator tick: 77\n"
        "Series VARLIST detected.\n"
        "...and that VARLIST is of an ERROR!...\n\n"
        "-- \\(context\\)=0x[^ ]+ : Context Varlist : tick [0-9]+ [^ ]+ @[0-9]+\n"
        "\\*\\* Error: deep trouble\n"
        "managed series was likely created during evaluator tick: [0-9]+\n"
        "C Source File .*"
        "Executable not built with DEBUG_SERIES_ORIGINS, no more info\n$");
}

TEST_F(Crash, ProbesDescribeAndReturnTheirPointer)
{
    // The pointer starts as its own address, which is not null, so the later null check passes
    // only if the probe's result was stored.
    const void *r = &r;
    EXPECT_EQ(Probed(nullptr, &r),
              "\n-- (expr)=0x(nil) : C nullptr : tick " + std::to_string(TG_Eval_Tick)
              + " probe.cpp @5\n");
    EXPECT_EQ(r, nullptr);

    const char *abc = "abc";
    std::string text = Probed(abc, &r);
    EXPECT_NE(text.find(" : C String : tick "), std::string::npos) << text;
    // The quoted text is five characters and the newline one more, hence the last six.
    EXPECT_EQ(text.substr(text.size() - 6), "\"abc\"\n");
    EXPECT_EQ(r, abc);

    OXLARR *a = New_Array_Core(4, 0);
    Init_Integer_Cell(Alloc_Tail_Array(a), 1);
    Word(Alloc_Tail_Array(a), "two");
    text = Probed(a, &r);
    EXPECT_NE(text.find(" : Array : "), std::string::npos) << text;
    // The output opens with a newline at index 0, so the search starts at 1 to find the end of the
    // heading line. What follows it is the mold alone.
    EXPECT_EQ(text.substr(text.find('\n', 1) + 1), "[1 two]\n");
    EXPECT_EQ(r, a);

    text = Probed(ARR_AT(a, 1));
    EXPECT_NE(text.find(" : Value : "), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find('\n', 1) + 1), "two\n");

    text = Probed(types_fixture::Spelling("spelled"));
    EXPECT_NE(text.find(" : WORD! series : "), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find('\n', 1) + 1), "spelled\n");

    text = Probed(END_NODE);
    EXPECT_NE(text.find(" : END : "), std::string::npos) << text;

    // The collector's switch and the mold buffer are as they were.
    EXPECT_FALSE(GC_Disabled);
    EXPECT_EQ(STR_LEN(TG_Mold_Buf), 0u);
    Free_Unmanaged_Series(a);
}

TEST_F(Crash, ProbeOfAFreedSeriesPanics)
{
    OXLARR *a = New_Array_Core(4, 0);
    Free_Unmanaged_Series(a);
    // The pattern has no end anchor: the heading must appear, and whatever the panic prints after
    // it is not compared.
    EXPECT_EXIT(
        (dup2(2, 1), Probe_Core_Debug(a, "gone", "f.cpp", 1)),
        testing::ExitedWithCode(255),
        " : Freed Series : tick [0-9]+ f.cpp @1\n");
}

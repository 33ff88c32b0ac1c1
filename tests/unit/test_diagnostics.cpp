// The debugging printouts (DUMP, the series, stack and pool dumps, where a
// frame stands) and the memory summary STATS gives, read from standard
// output.

#include "booted-fixture.hpp"
#include "types-fixture.hpp"

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "oxlan.h"
#include "sys-dump.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-stack.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"

// These tests capture standard output around each dump call and compare the text by line, exactly
// where it is fixed and by regex where addresses or ticks vary. Dumps that need running frames are
// called from small native dispatchers, which capture their own output into a shared string; the
// test reads it once the script has returned. The fixture first puts those natives into the lib
// context, so that script code can call them by name.
OXL_R N_dump(OXLFRM *frame_);

namespace {

// A final newline adds no entry, but an empty line does: "a\n\n" gives "a" and "".
// PoolsAndSeriesMemory relies on this for its blank last line.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line); )
        lines.push_back(line);
    return lines;
}

// What the test natives saw, printed while they ran.
std::string Seen;

// The capture has to happen in here, since the frames to be shown exist only while the script
// runs. GoogleTest allows one stdout capture at a time, so code that calls this must go through
// Run, not Output_Of.
const OXLVAL *Stack_Dumper(OXLFRM *frame_) {
    testing::internal::CaptureStdout();
    Dump_Stack(frame_, 0);
    Seen = testing::internal::GetCapturedStdout();
    return Init_Integer_Cell(D_OUT, 1);
}

const OXLVAL *Location_Dumper(OXLFRM *frame_) {
    testing::internal::CaptureStdout();
    Dump_Frame_Location(nullptr, frame_);
    Seen = testing::internal::GetCapturedStdout();
    return Init_Integer_Cell(D_OUT, 1);
}

}  // namespace

class Diagnostics : public Booted {
  protected:
    // A native in lib under the name, with the spec's keys.
    void Define(const char *name, const char *spec, OXLDISP dispatcher) {
        OXLVAL *block = Value(spec);
        // A fatal assertion returns from Define only; the calling test carries on without the
        // native.
        ASSERT_NE(block, nullptr);
        OXLARR *paramlist = Make_Paramlist_Managed_May_Fail(block, MKF_RETURN | MKF_TAG_KEYWORDS);
        OXLACT *act = Make_Action(paramlist, dispatcher, nullptr, nullptr, 1);
        // The details array was asked for with room for one cell. That cell is made a valid blank
        // before the length is set to cover it.
        Reset_Cell_Header_Tracked(ARR_AT(ACT_DETAILS(act), 0), OXL_BLANK, 0);
        Set_Array_Len_And_Terminate(ACT_DETAILS(act), 1);
        // No lookup comes first, unlike a set of an existing variable, so the name should be one
        // lib does not have yet.
        RELVAL *var = Append_Context(Lib_Context, nullptr, types_fixture::Spelling(name));
        Init_Action_Cell_Unbound(var, act);
    }

    // The DUMP native (the library's DUMP is a function of the same name)
    // under another name.
    void Define_Native_Dump() {
        for (uint32_t n = 0; n < PG_Native_Count; ++n) {
            const RELVAL *cell = &PG_Native_Actions[n];
            // Matching on the dispatcher's address finds the native whatever word it is stored
            // under; looking up `dump` in lib would give the library's function instead.
            if (ACT_DISPATCHER(VAL_ACTION(cell)) == &N_dump) {
                RELVAL *var = Append_Context(
                    Lib_Context, nullptr, types_fixture::Spelling("native-dump"));
                Copy_Cell_Value(var, cell);
                return;
            }
        }
        FAIL() << "no DUMP native";
    }

    // Returns what the code printed; the molded value from Run goes to `result` when the caller
    // passes one.
    std::string Output_Of(const std::string &code, std::string *result = nullptr) {
        testing::internal::CaptureStdout();
        std::string r = Run(code);
        std::string out = testing::internal::GetCapturedStdout();
        if (result)
            *result = r;
        return out;
    }
};

TEST_F(Diagnostics, DumpProbesTheWordAndItsVariable) {
    Define_Native_Dump();
    Run("dg-ten: 10 dg-none: null");
    // `shown` is spliced into a regex, so its doubled backslashes each match one: the text printed
    // for null is "\null\" with its quotes. The third word is made from a string at run time and
    // so has no binding; the 1 before it gives DO a value to return, as DUMP leaves none.
    struct { const char *code, *word, *kind, *shown; } cases[] = {
        {"native-dump dg-ten", "dg-ten", "Value", "10"},
        {"native-dump dg-none", "dg-none", "C String", "\"\\\\null\\\\\""},
        {"do reduce [1 'native-dump to word! \"dg-unbound\"]", "dg-unbound", "C String",
         "\"\\\\unbound\\\\\""},
    };
    for (auto &c : cases) {
        std::string result;
        // The leading 1 is what the result check sees: if DUMP left a value, that value would
        // replace it.
        std::string out = Output_Of(std::string("1 ") + c.code, &result);
        std::regex expected(
            std::string(R"(\n-- \(v\)=(0x)+[0-9a-f]+ : Value : tick \d+ \S+ @\d+\n)")
            + c.word + "\n=> "
            + R"(\n-- \(var\)=(0x)+[0-9a-f]+ : )" + c.kind + R"( : tick \d+ \S+ @\d+\n)"
            + c.shown + "\n");
        EXPECT_TRUE(std::regex_match(out, expected)) << c.code << " printed:\n" << out;
        EXPECT_EQ(result, "1") << "DUMP leaves no value of its own";
    }
    // The native takes a literal word, so an integer in its place fails the argument check.
    EXPECT_EQ(Run("native-dump 10"), "Script/expect-arg");
}

TEST_F(Diagnostics, SeriesDump) {
    testing::internal::CaptureStdout();
    Dump_Series(nullptr, "none");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Lines(out).size(), 1u) << out;
    EXPECT_EQ(out.rfind("Dump_Series(none) @ ", 0), 0u) << out;

    // A dynamic series shows its bias; an inline one has none to show.
    OXLVAL *big = Value("append/dup copy [] 1 100");
    OXLVAL *small = Value("copy \"ab\"");
    testing::internal::CaptureStdout();
    Dump_Series(Cell_Array(big), "big");
    std::string big_out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    Dump_Series(reinterpret_cast<OXLSER *>(PAYLOAD(Any, small).first.node), "small");
    std::string small_out = testing::internal::GetCapturedStdout();

    std::vector<std::string> b = Lines(big_out);
    // The bias line makes this dump one line longer than the inline one and moves the tail from
    // index 3 to index 4.
    ASSERT_EQ(b.size(), 8u) << big_out;
    EXPECT_EQ(b[1], " wide: 32");
    EXPECT_EQ(b[3].rfind(" bias: ", 0), 0u);
    EXPECT_EQ(b[4], " tail: 100");
    std::vector<std::string> s = Lines(small_out);
    ASSERT_EQ(s.size(), 7u) << small_out;
    EXPECT_EQ(s[1], " wide: 1");
    // An inline series reports size 0 although it holds two bytes; its content length appears
    // under tail.
    EXPECT_EQ(s[2], " size: 0");
    EXPECT_EQ(s[3], " tail: 2");
    EXPECT_EQ(s[4].rfind(" rest: ", 0), 0u);
    EXPECT_EQ(s[5].rfind(" flags: ", 0), 0u);
    EXPECT_EQ(s[6].rfind(" info: ", 0), 0u);
}

TEST_F(Diagnostics, StackDump) {
    testing::internal::CaptureStdout();
    Dump_Stack(TG_Bottom_Frame, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n*STACK[] - NO FRAMES*\n");

    // The running actions innermost first, with their arguments (a null one
    // with no address), down to the bottom frame.
    // A frame between steps (the assignment's) runs no action and is
    // passed over.
    Define("dg-stack", "[a b [<opt> any-value!] /c]", &Stack_Dumper);
    // In the expected text `b` has no address because it is null, and `c` has none because the
    // refinement is not used.
    EXPECT_EQ(Run("dg-outer: func [x] [dg-y: (dg-stack x null)] dg-outer 5"), "1");
    std::regex expected(
        "\nSTACK\\[0\\]\\(dg-stack\\) - 0\n"
        "    return:( 0x[0-9a-f]+)?\n"
        "    a: 0x[0-9a-f]+\n"
        "    b:\n"
        "    c:\n"
        "\nSTACK\\[1\\]\\(dg-outer\\) - 0\n"
        "    return: 0x[0-9a-f]+\n"
        "    x: 0x[0-9a-f]+\n");
    EXPECT_TRUE(std::regex_match(Seen, expected)) << "[" << Seen << "]";
}

TEST_F(Diagnostics, FrameLocation) {
    Define("dg-where", "[]", &Location_Dumper);
    // dg-where takes no arguments, so when it runs the next value is 1 and the rest is [+ 2
    // 'after]. The block then evaluates on to its last item, which is the result.
    EXPECT_EQ(Run("dg-outer: func [] [do [dg-where 1 + 2 'after]] dg-outer"), "after");
    std::vector<std::string> lines = Lines(Seen);
    ASSERT_GE(lines.size(), 5u) << Seen;
    EXPECT_EQ(lines[0], "Dump_Frame_Location() next");
    EXPECT_EQ(lines[3], "1");
    EXPECT_EQ(lines[4], "Dump_Frame_Location() rest");
    EXPECT_EQ(lines.back(), "[+ 2 'after]") << Seen;
}

TEST_F(Diagnostics, PoolsAndSeriesMemory) {
    testing::internal::CaptureStdout();
    Dump_Pools();
    std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 25u + 3u);
    std::regex pool_line(
        R"(Pool\[(\d) *\] +(\d+)B (\d+) */(\d+) *:(\d+) *\( *(\d+)%\) (\d+) *segs, (\d+) *total)");
    for (uint32_t n = 0; n < 25; ++n) {
        std::smatch m;
        // The pool number is built into the pattern, so the lines must also come in index order.
        ASSERT_TRUE(std::regex_match(lines[n], m, std::regex(
            R"(Pool\[)" + std::to_string(n)
            + R"( *\] +(\d+)B (\d+) */(\d+) *:(\d+) *\( *(\d+)%\) (\d+) *segs, (\d+) *total *)")))
            << lines[n];
        const OXLPOL &pool = Mem_Pools[n];
        EXPECT_EQ(std::stoul(m[1]), pool.wide);
        EXPECT_EQ(std::stoul(m[2]), pool.has - pool.free);
        EXPECT_EQ(std::stoul(m[3]), pool.has);
        // A pool without segments has no units to take a percentage of, and must still print
        // zeros.
        if (pool.segs == nullptr) {
            EXPECT_EQ(m[5], "0");
            EXPECT_EQ(m[6], "0");
            EXPECT_EQ(m[7], "0");
        }
    }
    (void)pool_line;
    EXPECT_EQ(lines[25].rfind("Pools used ", 0), 0u);
    EXPECT_EQ(lines[26], "System pool used " + std::to_string(Mem_Pools[SYSTEM_POOL].has));
    EXPECT_EQ(lines[27].rfind("Raw allocator reports ", 0), 0u);

    // The summary: quiet, or printed; the same total either way.
    testing::internal::CaptureStdout();
    // Nothing that makes series may run between the two calls, or the totals would differ.
    uint64_t quiet = Inspect_Series(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    uint64_t shown = Inspect_Series(true);
    std::vector<std::string> summary = Lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(quiet, shown);
    EXPECT_GT(quiet, 0u);
    ASSERT_EQ(summary.size(), 11u);
    EXPECT_EQ(summary[0], "Series Memory Info:");
    // This size and the next are literal, so a change to either struct's layout must be matched
    // here.
    EXPECT_EQ(summary[1], "  OXLVAL size = 32");
    EXPECT_EQ(summary[2], "  OXLSER size = 80");
    EXPECT_TRUE(std::regex_match(summary[7],
        std::regex("  \\d+ +used = " + std::to_string(shown) + " bytes - total used")))
        << summary[7];
    EXPECT_EQ(summary[10], "");
}

TEST_F(Diagnostics, StatsShowAndPool) {
    // STATS/SHOW prints the pool table and the summary first.
    std::string result;
    std::vector<std::string> lines = Lines(Output_Of("stats/show", &result));
    ASSERT_EQ(lines.size(), 28u + 11u);
    EXPECT_EQ(lines[0].rfind("Pool[0 ]", 0), 0u);
    EXPECT_EQ(lines[28], "Series Memory Info:");
    EXPECT_TRUE(std::regex_match(lines[35],
        std::regex("  \\d+ +used = " + result + " bytes - total used"))) << lines[35];

    // /POOL -1 dumps every live series; /POOL 25 those with heap data.
    Run("dg-big: append/dup copy [] 1 1000");
    std::string all = Output_Of("stats/pool -1", &result);
    EXPECT_EQ(result, "null");
    std::string heap = Output_Of("stats/pool 25", &result);
    EXPECT_EQ(result, "null");
    auto count = [](const std::string &text) {
        size_t n = 0;
        // Each hit restarts the search one character further on, so every dump title is counted
        // once.
        for (size_t at = 0; (at = text.find("Dump_Series(Dump_Series_In_Pool)", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    EXPECT_GT(count(heap), 0u);
    EXPECT_GT(count(all), count(heap));
    // The dg-big variable keeps the 1000-item block alive, and a block that long needs heap data,
    // so it must be listed.
    EXPECT_NE(heap.find(" tail: 1000\n"), std::string::npos);
}

TEST_F(Diagnostics, KernelDump) {
    testing::internal::CaptureStdout();
    Dump_Info();
    std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 12u);
    // The caret escape is expected literally in the output, not as a newline, so the header stays
    // one line.
    EXPECT_EQ(lines[0], "^/--OXLAN Kernel Dump--");
    EXPECT_EQ(lines[1], "Evaluator:");
    EXPECT_EQ(lines[8], "Memory/GC:");
    EXPECT_EQ(lines[10], "    Disable: no");
    EXPECT_EQ(lines[11], "    Guarded Nodes: 0");
}

// Evaluator micro-benchmarks.  First, in a bare library: a scanned loop
// body (assignments, word look-ups, a native call and an enfix call) is
// evaluated a million times and the evaluator steps per second are
// printed.  Then, in the booted interpreter: a few common calls are run a
// million times each in a REPEAT loop, with the time and the series made
// per call (the empty loop's share taken off).  Run the release build.

#include "function-fixture.hpp"

#include "oxlan.h"

#include <chrono>
#include <cstdio>

#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"

namespace {

const OXLVAL *Add_Ints(OXLFRM *frame_) {
    Init_Integer_Cell(D_OUT, Cell_Int64(FRM_ARG(frame_, 2)) + Cell_Int64(FRM_ARG(frame_, 3)));
    return D_OUT;
}

const OXLVAL *Unused_Return(OXLFRM *) { return nullptr; }

class Bench : public FunctionCore {
  public:
    void TestBody() override {}

    void Define(const char *name, const char *spec, OXLDISP dispatcher, uintptr_t flags) {
        OXLVAL block;
        Prepare_Stack_Cell(&block);
        Block(&block, spec);
        OXLARR *paramlist = Make_Paramlist_Managed_May_Fail(&block, MKF_RETURN | MKF_TAG_KEYWORDS);
        OXLACT *act = Make_Action(paramlist, dispatcher, nullptr, nullptr, 1);
        if (flags)
            Set_Action_Flag(act, flags);
        Reset_Cell_Header_Tracked(ARR_AT(ACT_DETAILS(act), 0), OXL_BLANK, 0);
        Set_Array_Len_And_Terminate(ACT_DETAILS(act), 1);
        Init_Action_Cell_Unbound(
            Append_Context(Lib_Context, nullptr, types_fixture::Spelling(name)), act);
        if (std::string(name) == "return")
            PG_Return_Action = act;
    }

    int Run() {
        SetUp();
        TG_Top_Frame = nullptr;
        Startup_Frame_Feed_End();
        Define("return", "value [<opt> any-value!]", &Unused_Return, 0);
        Define("add2", "a [integer!] b [integer!]", &Add_Ints, 0);
        Define("plus", "a [integer!] b [integer!]", &Add_Ints, ACTION_FLAG_ENFIXED);

        const char *text = "x: add2 x 1 y: x plus 2 z: [a b c] w: 'y (y)";
        OXLARR *body = Scan_Bound("x: 0");
        Bind_Values_Core(ARR_HEAD(body), Lib_Context, BIND_ALL_WORDS, BIND_ALL_WORDS, BIND_NESTED);
        OXLVAL out;
        Prepare_Stack_Cell(&out);
        Eval_Array_At_Throws(&out, body, 0, SPECIFIED);

        OXLARR *loop = Scan_UTF8_Managed(
            nullptr, reinterpret_cast<const uint8_t *>(text), strlen(text));
        Bind_Values_Core(ARR_HEAD(loop), Lib_Context, BIND_ALL_WORDS, BIND_ALL_WORDS, BIND_NESTED);
        Push_Guard_Node(loop);

        const int iterations = 1000000;
        uint64_t ticks = TG_Eval_Tick;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i) {
            if (Eval_Array_At_Throws(&out, loop, 0, SPECIFIED)) {
                printf("the loop body threw\n");
                return 1;
            }
        }
        auto end = std::chrono::steady_clock::now();
        ticks = TG_Eval_Tick - ticks;
        double seconds = std::chrono::duration<double>(end - start).count();

        Drop_Guard_Node(loop);
        printf("%d evaluations of: %s\n", iterations, text);
        printf("x = %lld, %llu steps in %.3f s: %.1f million steps per second\n",
               static_cast<long long>(Cell_Int64(Select_Canon_In_Context(
                   Lib_Context, STR_CANON(types_fixture::Spelling("x"))))),
               static_cast<unsigned long long>(ticks), seconds,
               static_cast<double>(ticks) / seconds / 1e6);

        while (TG_Reuse) {
            OXLARR *v = TG_Reuse;
            TG_Reuse = static_cast<OXLARR *>(LINK(v).node);
            GC_Kill_Series(v);
        }
        PG_Return_Action = nullptr;
        Shutdown_Frame_Feed_End();
        TearDown();
        return 0;
    }
};

// The booted interpreter: each case's code is run a million times by
// REPEAT; the empty loop is timed first and its share is taken off.
struct Script_Case {
    const char *code;   // one call, repeated
};

const Script_Case Script_Cases[] = {
    {"divide 10 2"},
    {"10 / 2"},
    {"append b 1 clear b"},
    {"append/only b 1 clear b"},
    {"find/match [a b] 'a"},
};

struct Timing {
    double seconds;
    uint32_t series;
};

Timing Time_Loop(const char *body)
{
    std::string code = std::string("repeat i 1000000 [") + body + "]";
    uint32_t made = PG_Oxl_Stats->series_made;
    auto start = std::chrono::steady_clock::now();
    oxlElide(code.c_str(), oxlEND);
    auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - start).count(),
            PG_Oxl_Stats->series_made - made};
}

int Run_Booted()
{
    oxlStartup();
    oxlElide("b: copy []", oxlEND);
    Timing empty = Time_Loop("");
    printf("\n1000000 calls of each, in the booted interpreter"
           " (empty loop: %.3f s and %u series, taken off):\n",
           empty.seconds, empty.series);
    for (const Script_Case &c : Script_Cases) {
        Timing t = Time_Loop(c.code);
        printf("  %-28s %7.3f s  %6.1f ns per call  %5.2f series per call\n",
               c.code, t.seconds - empty.seconds,
               (t.seconds - empty.seconds) * 1e3,
               (static_cast<double>(t.series) - empty.series) / 1e6);
    }
    oxlShutdown(true);
    return 0;
}

}  // namespace

int main()
{
    Bench bench;
    if (bench.Run() != 0)
        return 1;
    return Run_Booted();
}

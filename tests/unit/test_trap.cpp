// Failure and traps: what a failure raises for each kind of pointer, the
// state a trap restores, nested traps, failures that must be panics, the
// manual-series list across traps, and stack overflow from deep recursion.

#include <gtest/gtest.h>

#include <deque>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "oxlan.h"
#include "error-setup.hpp"
#include "core-fixture.hpp"
#include "sys-native.hpp"
#include "sweep-managed.hpp"
#include "datatypes/sys-integer.hpp"

namespace {

using oxl_test::Text_Of;

uint32_t Manuals_Len() { return SER_USED(GC_Manuals); }
uint32_t Guarded_Len() { return SER_USED(GC_Guarded); }

bool In_Manuals(const OXLSER *s) {
    OXLSER **list = reinterpret_cast<OXLSER **>(Series_Data_Raw(GC_Manuals));
    for (uint32_t n = 0; n < Manuals_Len(); ++n)
        if (list[n] == s)
            return true;
    return false;
}

class Traps : public oxl_test::Error_Core, protected oxl_test::Cell_Maker {
  protected:
    void TearDown() override {
        EXPECT_EQ(nullptr, Saved_State);
        Error_Core::TearDown();
    }
};

TEST_F(Traps, WhatAFailureRaisesForEachPointer)
{
    OXLCTX *e = Trap_Callable([] { fail(nullptr); });
    EXPECT_EQ("Script/unknown-error", oxl_test::Error_Name(e));

    e = Trap_Callable([] { fail("the disk is on fire"); });
    EXPECT_EQ("_/_", oxl_test::Error_Name(e));
    EXPECT_EQ("the disk is on fire", Text_Of(ERR_MESSAGE(e)));

    RELVAL *i = Init_Integer_Cell(Cell(), 42);
    e = Trap_Callable([&] { fail(i); });
    EXPECT_EQ("Script/bad-value", oxl_test::Error_Name(e));
    EXPECT_EQ(42, Cell_Int64(ERR_ARG(e, 1)));

    e = Trap_Callable([] { fail(&PG_Nulled_Cell); });
    EXPECT_EQ("Script/unknown-error", oxl_test::Error_Name(e));

    OXLCTX *made = Error_Zero_Divide();
    e = Trap_Callable([&] { fail(made); });
    EXPECT_EQ(made, e);

    // A parameter cell names a running action; with no frames none runs.
    OXL_EXPECT_PANIC(fail(CTX_KEY(PG_Standard_Error, STD_ERROR_ID)),
                     "fail \\(PAR\\(id\\)\\); issued for param not on stack");
    // A series that is not an error context, and the end marker, are bugs.
    OXLSER *s = Make_Series(4, 1, 0);
    OXL_EXPECT_PANIC(fail(s), "series was likely created during evaluator tick");
    Free_Unmanaged_Series(s);
    OXL_EXPECT_PANIC(fail(oxlEND), "kind_byte=0");
}

// A native that is in the table but not written yet is an ordinary,
// trappable error naming the native, not the end of the program.
TEST_F(Traps, UnbuiltNativeRaisesAnErrorNamingIt)
{
    OXLCTX *e = Trap_Callable([] { Fail_Native_Not_Built("if"); });
    EXPECT_EQ("_/_", oxl_test::Error_Name(e));
    EXPECT_EQ("native if is not built yet", Text_Of(ERR_MESSAGE(e)));
}

TEST_F(Traps, FailureRestoresTheRecordedState)
{
    uint32_t dsp = DS_Index;
    uint32_t manuals = Manuals_Len();
    uint32_t guarded = Guarded_Len();

    OXLSER *before = Make_Series(8, 1, 0);  // made before: must survive
    std::vector<OXLSER *> inside;

    OXLCTX *e = Trap_Callable([&] {
        for (int n = 0; n < 40; ++n)
            Init_Integer_Cell(DS_PUSH(), n);
        for (int n = 0; n < 5; ++n)
            inside.push_back(Make_Series(16, 1, 0));
        Push_Guard_Node(inside[0]);
        Push_Guard_Node(inside[1]);

        // A word collection abandoned halfway.
        OXLARR *words = New_Array_Core(2, 0);
        Init_Any_Word_Cell(Alloc_Tail_Array(words), OXL_WORD, Intern("collected"));
        Init_Any_Word_Cell(Alloc_Tail_Array(words), OXL_WORD, Intern("words"));
        OXLCOLL collector;
        Collect_Start(&collector, COLLECT_ALL_WORDS);
        Collect_Array_Words(&collector, ARR_HEAD(words));
        EXPECT_NE(0u, ARR_LEN(TG_Buf_Collect));

        fail(Error_Past_End());
    });

    EXPECT_EQ("Script/past-end", oxl_test::Error_Name(e));
    EXPECT_EQ(dsp, DS_Index);
    EXPECT_EQ(guarded, Guarded_Len());
    EXPECT_EQ(0u, ARR_LEN(TG_Buf_Collect));
    EXPECT_EQ(manuals + 1, Manuals_Len());
    EXPECT_TRUE(In_Manuals(before));
    for (OXLSER *s : inside)
        EXPECT_EQ(FREED_SERIES_BYTE, FIRST_BYTE(s));
    EXPECT_EQ(nullptr, Saved_State);

    // The interpreter goes on: a new collection starts clean.
    OXLCOLL collector;
    Collect_Start(&collector, COLLECT_ALL_WORDS);
    Collect_End(&collector);
    Free_Unmanaged_Series(before);
}

TEST_F(Traps, NormalReturnPopsTheTrapAndKeepsWhatWasMade)
{
    OXLSER *kept = nullptr;
    auto code = [&] {
        EXPECT_NE(nullptr, Saved_State);
        kept = Make_Series(4, 1, 0);
    };
    OXLCTX *e = Trap_Callable(code);
    EXPECT_EQ(nullptr, e);
    EXPECT_EQ(nullptr, Saved_State);
    EXPECT_TRUE(In_Manuals(kept));
    Free_Unmanaged_Series(kept);
}

TEST_F(Traps, NestedTrapsCatchInnermostFirst)
{
    std::vector<std::string> seen;
    OXLCTX *outer = Trap_Callable([&] {
        OXLTRAP *outer_state = Saved_State;
        OXLCTX *inner = Trap_Callable([] { fail(Error_Overflow()); });
        seen.push_back(oxl_test::Error_Name(inner));
        EXPECT_EQ(outer_state, Saved_State);

        // The outer code continues, then its own failure reaches it.
        Init_Integer_Cell(DS_PUSH(), 1);
        Trap_Callable([] {
            Trap_Callable([] {});  // one that returns normally
            fail(Error_Zero_Divide());
        });
        seen.push_back("after second inner");
        fail(Error_Series_Held());
    });
    EXPECT_EQ("Access/series-held", oxl_test::Error_Name(outer));
    EXPECT_EQ((std::vector<std::string>{"Math/overflow", "after second inner"}), seen);
    EXPECT_EQ(0u, DS_Index);
}

TEST_F(Traps, FailureWithoutATrapOrBeforeStartUpEndsIsAPanic)
{
    OXL_EXPECT_PANIC(fail(Error_Past_End()), "series was likely created during evaluator tick");

    // While the start-up scripts run, a failure is fatal even under a trap.
    PG_Boot_Phase = BOOT_PHASE_SCRIPTS;
    OXL_EXPECT_PANIC(Trap_Callable([] { fail("during start-up"); }),
                     "series was likely created during evaluator tick");
    PG_Boot_Phase = BOOT_PHASE_DONE;
}

TEST_F(Traps, BalancedStateCheckReportsWhatWasLeftBehind)
{
    OXLTRAP snap;
    Snap_State_Core(&snap);
    Assert_State_Balanced_Debug(&snap, __FILE__, __LINE__);  // balanced: returns

    OXL_EXPECT_PANIC({
        Init_Integer_Cell(DS_PUSH(), 1);
        Init_Integer_Cell(DS_PUSH(), 2);
        Assert_State_Balanced_Debug(&snap, "caller.cpp", 12);
    }, "DS_PUSH\\(\\)x2 without DS_DROP\\(\\)\nC Source File caller.cpp, Line 12");
    OXL_EXPECT_PANIC({
        Make_Series(4, 1, 0);
        Assert_State_Balanced_Debug(&snap, "caller.cpp", 13);
    }, "Make_Series\\(\\)x1 w/o Free_Unmanaged_Series or Manage_Series\n");
}

// Series made before a trap and handed over or freed inside it must not let
// series made inside slip below the trap's recorded length.
TEST_F(Traps, ManualsMadeInsideATrapAreFreedWhateverWasRemovedBelow)
{
    std::vector<OXLSER *> before;
    for (int n = 0; n < 4; ++n)
        before.push_back(Make_Series(4, 1, 0));
    uint32_t manuals = Manuals_Len();

    std::vector<OXLSER *> inside;
    OXLCTX *e = Trap_Callable([&] {
        for (int n = 0; n < 3; ++n)
            inside.push_back(Make_Series(4, 1, 0));
        Free_Unmanaged_Series(before[0]);   // far below the trap's mark
        Manage_Series(before[2]);
        Trap_Callable([&] {
            inside.push_back(Make_Series(4, 1, 0));
            Free_Unmanaged_Series(before[1]);  // below both marks
            inside.push_back(Make_Series(4, 1, 0));
            fail(Error_Past_End());
        });
        EXPECT_EQ(manuals - 3 + 3, Manuals_Len());  // inner's two are gone
        fail(Error_Past_End());
    });
    ASSERT_NE(nullptr, e);

    EXPECT_EQ(manuals - 3, Manuals_Len());
    EXPECT_TRUE(In_Manuals(before[3]));
    for (OXLSER *s : inside)
        EXPECT_EQ(FREED_SERIES_BYTE, FIRST_BYTE(s)) << "leaked series made in a trap";
    Free_Unmanaged_Series(before[3]);
}


//=//// STACK OVERFLOW ////////////////////////////////////////////////////=//

// Recursion that checks the machine stack at each level, as every
// recursive walk of the interpreter does.
int Recurse(int depth)
{
    volatile char local[64];
    local[0] = static_cast<char>(depth);
    Fail_If_C_Stack_Overflowing(const_cast<char *>(local));
    if (depth == INT32_MAX)  // never: the stack ends long before
        return 0;
    return Recurse(depth + 1) + local[0];
}

// The running thread's stack: its lowest address and its size.
struct Thread_Stack {
    uintptr_t low = 0;
    uintptr_t size = 0;
};

Thread_Stack Current_Thread_Stack()
{
    Thread_Stack stack;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return stack;
    void *addr;
    size_t size;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        stack.low = reinterpret_cast<uintptr_t>(addr);
        stack.size = size;
    }
    pthread_attr_destroy(&attr);
    return stack;
}

TEST_F(Traps, DeepRecursionRaisesStackOverflowAndCanDoSoAgain)
{
    volatile char base = 0;
    Startup_Stack_Limit(const_cast<char *>(&base));
    uintptr_t limit = TG_Stack_Limit;
    Thread_Stack stack = Current_Thread_Stack();
    ASSERT_NE(0u, stack.size);
    EXPECT_GT(limit, stack.low);  // a margin is kept above the stack's end
    EXPECT_LT(limit, reinterpret_cast<uintptr_t>(&base));

    OXLCTX *overflow = VAL_CONTEXT(Root_Stackoverflow_Error);
    for (int round = 0; round < 2; ++round) {
        OXLCTX *e = Trap_Callable([] { Recurse(0); });
        EXPECT_EQ("Internal/stack-overflow", oxl_test::Error_Name(e));
        EXPECT_EQ(overflow, e);  // the preallocated error, nothing new made
        EXPECT_EQ("stack overflow", Text_Of(ERR_MESSAGE(e)));
    }

    // A host's own limit.
    Set_Stack_Limit(const_cast<char *>(&base), 64 * 1024);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&base) - 64 * 1024, TG_Stack_Limit);
    EXPECT_NE(nullptr, Trap_Callable([] { Recurse(0); }));
    TG_Stack_Limit = 0;
}

// The limit comes from the real stack: on a thread whose stack is far
// smaller than 2 MiB, the recursion still ends in the error, not a crash.
TEST_F(Traps, StackLimitFollowsASmallThreadStack)
{
    struct Result { std::string name; uintptr_t room; } result;
    auto body = [](void *p) -> void * {
        auto *r = static_cast<Result *>(p);
        volatile char base = 0;
        Startup_Stack_Limit(const_cast<char *>(&base));
        r->room = reinterpret_cast<uintptr_t>(&base) - TG_Stack_Limit;
        r->name = oxl_test::Error_Name(Trap_Callable([] { Recurse(0); }));
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(&thread, &attr, body, &result));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    TG_Stack_Limit = 0;

    EXPECT_EQ("Internal/stack-overflow", result.name);
    EXPECT_LT(result.room, 512u * 1024);
}

// The limit is taken from the real size of the thread's stack, less a
// margin that is a share of it (never less than a fixed floor): on a host's
// thread of 32 MiB nearly all of it is usable, and the error still comes
// before the stack's end.  The thread made by oxlRunWithStack has the size
// asked for, and the limit follows it the same way.
struct Limit_Seen {
    Thread_Stack stack;
    uintptr_t base = 0;
    uintptr_t limit = 0;
    std::string error;
};

void See_Limit(Limit_Seen *seen)
{
    volatile char base = 0;
    Startup_Stack_Limit(const_cast<char *>(&base));
    seen->stack = Current_Thread_Stack();
    seen->base = reinterpret_cast<uintptr_t>(&base);
    seen->limit = TG_Stack_Limit;
    seen->error = oxl_test::Error_Name(Trap_Callable([] { Recurse(0); }));
    TG_Stack_Limit = 0;
}

void Expect_Limit_Follows_Stack(const Limit_Seen &seen, uintptr_t size)
{
    EXPECT_GE(seen.stack.size, size);
    uintptr_t margin = seen.limit - seen.stack.low;
    EXPECT_GE(margin, seen.stack.size / 16);          // room to raise the error
    EXPECT_LE(margin, seen.stack.size / 16 + 4096);   // and no more than that
    EXPECT_GT(seen.base - seen.limit, size / 2);      // most of it usable
    EXPECT_EQ("Internal/stack-overflow", seen.error);
}

TEST_F(Traps, StackLimitFollowsALargeHostThreadStack)
{
    constexpr uintptr_t size = 32 * 1024 * 1024;
    Limit_Seen seen;
    auto body = [](void *p) -> void * {
        See_Limit(static_cast<Limit_Seen *>(p));
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size);
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(&thread, &attr, body, &seen));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);

    Expect_Limit_Follows_Stack(seen, size);
}

TEST_F(Traps, RunWithStackGivesTheStackAskedFor)
{
    constexpr uintptr_t size = 32 * 1024 * 1024;
    Limit_Seen seen;
    int result = QZ_oxlRunWithStack(
        [](void *p) -> int {
            See_Limit(static_cast<Limit_Seen *>(p));
            return 7;
        },
        &seen, size);
    EXPECT_EQ(7, result);  // the callback's result comes back
    Expect_Limit_Follows_Stack(seen, size);
}

// The next overflow reports its own location: the catcher gets a copy with
// the location the error carried, and the preallocated error is cleared.
TEST_F(Traps, TrappedStackOverflowErrorIsClearedForTheNextOne)
{
    OXLCTX *overflow = VAL_CONTEXT(Root_Stackoverflow_Error);
    Init_Integer_Cell(ERR_LINE(overflow), 77);
    Init_Integer_Cell(ERR_WHERE(overflow), 1);  // stands for a label block

    OXLCTX *e = Trap_Callable([] { Fail_Stack_Overflow_Core(); });
    ASSERT_NE(nullptr, e);
    EXPECT_NE(overflow, e);
    EXPECT_EQ("Internal/stack-overflow", oxl_test::Error_Name(e));
    EXPECT_EQ(77, Cell_Int64(ERR_LINE(e)));
    EXPECT_EQ(e, VAL_CONTEXT(CTX_VAR(e, STD_ERROR_SELF)));
    for (OXLVAL *v : {ERR_WHERE(overflow), ERR_NEAR(overflow), ERR_FILE(overflow),
                      ERR_LINE(overflow)})
        EXPECT_EQ(OXL_BLANK, KIND_BYTE(v));
}

// An error raised again keeps the location of its first raising.
TEST_F(Traps, ReRaisedErrorKeepsItsLocation)
{
    OXLCTX *made = Error_Past_End();
    Init_Integer_Cell(ERR_WHERE(made), 5);
    OXLCTX *first = Trap_Callable([&] { fail(made); });
    OXLCTX *again = Trap_Callable([&] { fail(first); });
    EXPECT_EQ(made, again);
    EXPECT_EQ(5, Cell_Int64(ERR_WHERE(again)));
}

}  // namespace

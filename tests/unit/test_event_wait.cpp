// WAIT of the Event extension: a halt requested from another thread while
// WAIT sleeps ends the WAIT at once with a HALT throw, long before its
// time-out, and the halt is taken (not left pending); ports whose device
// requests are not pending give nothing to wait for.

#include "booted-fixture.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "oxlan.h"
#include "sys-eval.hpp"
#include "sys-node.hpp"
#include "sys-throw.hpp"
#include "sys-event.hpp"
#include "sys-port.hpp"
#include "datatypes/sys-action.hpp"

namespace {

class Event_Wait : public Booted {
  protected:
    void SetUp() override {
        Booted::SetUp();
        // The Event extension, found by its module name among the
        // built-in collations.
        Value(
            "event-module: null"
            " for-each collation builtin-extensions ["
            "    if find as text! gunzip first collation {Name: Event} ["
            "        event-module: load-extension collation"
            "    ]"
            "]");
    }

    // Runs the text; "halt" when a HALT throw came out of it, else what
    // it gave or the error.
    std::string Run_Expecting_Halt(const std::string &text) {
        OXLARR *a = Load(text);
        Push_Guard_Node(a);
        OXLVAL *out = Alloc_Api_Handle_Unmanaged();
        Init_End_Cell(out);
        std::string shown;
        OXLCTX *e = Trap_Callable([&] {
            if (not Eval_Array_At_Throws(out, a, 0, SPECIFIED)) {
                shown = Mold(out);
                return;
            }
            const OXLVAL *label = Thrown_Label_Of(out);
            bool halt = KIND_BYTE(label) == OXL_ACTION
                and VAL_ACTION(label) == VAL_ACTION(PG_Halt_Label);
            shown = halt ? "halt" : "other throw";
            Local_Cell value;
            Catch_Thrown_Arg(&value, out);
        });
        if (e)
            shown = Describe(e);
        QZ_oxlRelease(out);
        Drop_Guard_Node(a);
        return shown;
    }
};

}  // namespace

TEST_F(Event_Wait, HaltFromAnotherThreadEndsAWaitAtOnce)
{
    auto start = std::chrono::steady_clock::now();
    std::thread halter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        oxlHalt();
    });
    std::string result = Run_Expecting_Halt("wait 30");
    halter.join();
    auto seconds = std::chrono::duration<double>(
        std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(result, "halt");
    EXPECT_LT(seconds, 10.0);  // far below the 30 seconds asked for
    EXPECT_EQ(Eval_Signals.load() & SIG_HALT, 0u);  // the halt was taken

    // The halt is spent: a later WAIT runs its time-out.
    EXPECT_EQ(Run_Expecting_Halt("wait 0.01"), "null");
}

TEST_F(Event_Wait, PortsWithNothingPendingEndAWaitAtOnce)
{
    // A port with a device request that is not pending, and one whose
    // request is.
    OXLVAL *idle = Value("idle: make port! [scheme: 'system]");
    OXLVAL *busy = Value("busy: make port! [scheme: 'system]");
    ASSERT_TRUE(idle != nullptr and busy != nullptr);
    Ensure_Port_State(idle, &Dev_Event);
    Req(Ensure_Port_State(busy, &Dev_Event))->flags |= XRF_PENDING;

    // A WAIT that wrongly waits for ever is ended by a halt after a while,
    // and then reports "halt" instead of null.
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int n = 0; n < 500 and not done.load(); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (not done.load())
            oxlHalt();
    });

    EXPECT_EQ(Run_Expecting_Halt("wait idle"), "null");
    EXPECT_EQ(Run_Expecting_Halt("wait [idle]"), "null");
    EXPECT_EQ(Run_Expecting_Halt("wait reduce [idle idle]"), "null");
    // A pending port is waited for, here until the time-out.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run_Expecting_Halt("wait [idle busy 0.05]"), "null");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

    done.store(true);
    watchdog.join();
    Eval_Signals.fetch_and(~SIG_HALT);

    // A pending port alone has no time-out: the WAIT lasts until a halt.
    std::thread halter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        oxlHalt();
    });
    EXPECT_EQ(Run_Expecting_Halt("wait busy"), "halt");
    halter.join();
}

// A halt inside an awake function ends the WAIT as a halt, not as an
// error: the awake function of a port the event is for, and the system
// port's own.
TEST_F(Event_Wait, HaltInAnAwakeFunctionEndsTheWaitAsAHalt)
{
    Run("p: make port! [scheme: 'system]  p/awake: func [event] [halt]"
        "  append system/ports/system make event! [type: 'read port: p]");
    EXPECT_EQ(Run_Expecting_Halt("wait [p 5]"), "halt");
    EXPECT_EQ(Run("length of system/ports/system"), "0");  // the event went to p

    Run("old-awake: :system/ports/system/awake"
        "  system/ports/system/awake: func [port ports /only] [halt]"
        "  append system/ports/system make event! [type: 'read]");
    EXPECT_EQ(Run_Expecting_Halt("wait 5"), "halt");
    Run("system/ports/system/awake: :old-awake  clear system/ports/system");

    // Another throw out of an awake function is still an error.
    Run("p/awake: func [event] [throw 1]"
        "  append system/ports/system make event! [type: 'read port: p]");
    EXPECT_EQ(Run_Expecting_Halt("wait [p 5]"), "Script/no-catch");
}

// The device's sleep itself ends when a halt is requested (through the
// halt pipe), and takes the wake-up out of the pipe, so that the next
// sleep runs its full time.
TEST_F(Event_Wait, HaltEndsTheDeviceSleepAndIsDrained)
{
    using namespace std::chrono;
    auto start = steady_clock::now();
    std::thread halter([] {
        std::this_thread::sleep_for(milliseconds(50));
        oxlHalt();
    });
    Event_Device_Sleep(20000);
    halter.join();
    EXPECT_LT(steady_clock::now() - start, seconds(10));

    start = steady_clock::now();
    Event_Device_Sleep(60);
    EXPECT_GE(steady_clock::now() - start, milliseconds(55));

    Eval_Signals.fetch_and(~SIG_HALT);
}

// The hooks leave the EVENT! row and come back; the row is the process's,
// so the test ends with the hooks registered.
TEST_F(Event_Wait, HooksAreUnregisteredAndRegisteredAgain)
{
    EXPECT_EQ(Run("e: make event! [type: 'read]  e/type"), "read");
    Run("event-module/unregister-event-hooks");
    EXPECT_EQ(Run("make event! [type: 'read]"),
              "_/_ Datatype is provided by an extension that's not currently loaded");
    Run("event-module/register-event-hooks");
    EXPECT_EQ(Run("e: make event! [type: 'wrote]  e/type"), "wrote");
}

// An idle pass of the wait loop allocates nothing: a long wait, with many
// more passes, draws the same from the allocation ballast as a short one.
TEST_F(Event_Wait, IdlePassesOfTheLoopAllocateNothing)
{
    auto drawn = [](uint32_t ms) {
        Local_Cell out;
        Init_End_Cell(&out);
        int64_t before = GC_Ballast;
        OXLCTX *e = Trap_Callable([&] {
            EXPECT_FALSE(Wait_Ports_Throws(&out, nullptr, ms, false));
        });
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(KIND_BYTE(&out), OXL_LOGIC);
        return before - GC_Ballast;
    };
    int64_t short_wait = drawn(10);   // a few passes
    int64_t long_wait = drawn(400);   // a dozen or more
    EXPECT_EQ(long_wait, short_wait);
}

// The sleep also ends when the descriptor of a pending read request
// becomes readable (a device's data arriving ends the wait for it).
namespace {
int Pending_Read(OXLSER *) { return DR_PEND; }
OXLDEVCMD Reader_Commands[XDC_MAX] = {
    nullptr, nullptr, nullptr, nullptr, Pending_Read, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
};
OXLDEV Dev_Reader = {
    "Test Reader", 1, Reader_Commands, XDC_MAX, sizeof(oxlan_devreq),
    nullptr, XDF_INIT, nullptr
};
}  // namespace

TEST_F(Event_Wait, ReadableDescriptorOfAPendingRequestEndsTheSleep)
{
    using namespace std::chrono;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    OS_Register_Device(&Dev_Reader);
    OXLSER *req = OS_Make_Devreq(&Dev_Reader);
    Req(req)->command = XDC_READ;
    Set_Req_Fd(Req(req), fds[0]);
    Attach_Request(&Dev_Reader.pending, req);

    auto start = steady_clock::now();
    std::thread writer([&fds] {
        std::this_thread::sleep_for(milliseconds(50));
        EXPECT_EQ(write(fds[1], "x", 1), 1);
    });
    Event_Device_Sleep(20000);
    writer.join();
    EXPECT_LT(steady_clock::now() - start, seconds(10));

    Detach_Request(&Dev_Reader.pending, req);
    close(fds[0]);
    close(fds[1]);
}

// A halt inside a port's awake function, or inside a scheme's INIT run by
// MAKE PORT! (and so by READ of a URL or a spec block), ends the run as a
// halt: it is never turned into an error that a TRAP would catch.  Other
// throws still fail as throws nothing caught.
TEST_F(Event_Wait, HaltInsideAwakeOrSchemeInitIsAHalt)
{
    EXPECT_EQ(Run_Expecting_Halt(
        "q: make port! [scheme: 'system  awake: func [e] [halt]]"
        " trap [wake-up q make event! [type: 'read port: q]]"), "halt");
    EXPECT_EQ(Run_Expecting_Halt(
        "q: make port! [scheme: 'system  awake: func [e] [throw 1]]"
        " wake-up q make event! [type: 'read port: q]"), "Script/no-catch");

    EXPECT_EQ(Run_Expecting_Halt(
        "sys/make-scheme [name: 'halting  actor: []  init: func [p] [halt]]"
        " trap [make port! 'halting]"), "halt");
    EXPECT_EQ(Run_Expecting_Halt("trap [read halting://here]"), "halt");
    EXPECT_EQ(Run_Expecting_Halt("trap [read [scheme: 'halting]]"), "halt");
    EXPECT_EQ(Run_Expecting_Halt(
        "sys/make-scheme [name: 'throwing  actor: []  init: func [p] [throw 1]]"
        " make port! 'throwing"), "Script/no-catch");
    EXPECT_EQ(Run_Expecting_Halt("read [scheme: 'throwing]"), "Script/no-catch");
}

// The device layer and the port core over a fake device: commands that
// complete at once or pend until a poll, lazy initialisation and quit,
// registration, the pending chain as a collector root, the halt pipe, a
// port's request (and forged ones), and a native actor.

#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "booted-fixture.hpp"

#include "oxlan.h"
#include "sys-port.hpp"
#include "sys-node.hpp"
#include "datatypes/sys-handle.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-series.hpp"
#include "tmp-symbols.hpp"

namespace {

// What the fake device's commands saw.
struct Fake_Counts {
    int inits = 0;
    int init_pends = 0;   // XDC_INIT answers DR_PEND this many times first
    int quits = 0;
    int opens = 0;
    int reads = 0;
    int releases = 0;
};
Fake_Counts Counts;
Fake_Counts Other_Counts;

int Fake_Init(OXLSER *dev) {
    (void)dev;
    ++Counts.inits;
    if (Counts.init_pends > 0) {
        --Counts.init_pends;
        return DR_PEND;
    }
    return DR_DONE;
}
int Fake_Quit(OXLSER *) { ++Counts.quits; return DR_DONE; }
int Fake_Open(OXLSER *req) {
    ++Counts.opens;
    Req(req)->flags |= XRF_OPEN;
    return DR_DONE;
}

// Pends twice, completes on the third run; counts runs in `actual`.
int Fake_Read(OXLSER *req) {
    ++Counts.reads;
    oxlan_devreq *r = Req(req);
    ++r->actual;
    if (r->actual < 3) {
        r->flags |= XRF_ACTIVE;
        return DR_PEND;
    }
    return DR_DONE;
}

// Pends once, then fails.
int Fake_Write(OXLSER *req) {
    oxlan_devreq *r = Req(req);
    if (r->actual++ == 0)
        return DR_PEND;
    fail("the fake write failed");
}

int Fake_Release(OXLSER *) { ++Counts.releases; return DR_DONE; }

OXLDEVCMD Fake_Commands[XDC_MAX] = {
    &Fake_Init, &Fake_Quit, &Fake_Open, nullptr /* close */, &Fake_Read,
    &Fake_Write, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &Fake_Release
};
OXLDEV Fake_Device = {"Fake", 1, Fake_Commands, XDC_MAX,
                      sizeof(oxlan_devreq) + 8, nullptr, 0, nullptr};

// A device without XDC_INIT, whose quit is counted apart.
int Other_Quit(OXLSER *) { ++Other_Counts.quits; return DR_DONE; }
int Other_Open(OXLSER *) { ++Other_Counts.opens; return DR_DONE; }
OXLDEVCMD Other_Commands[XDC_MAX] = {
    nullptr, &Other_Quit, &Other_Open, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
};
OXLDEV Other_Device = {"Other", 1, Other_Commands, XDC_MAX,
                       sizeof(oxlan_devreq), nullptr, 0, nullptr};

OXLDEV Manual_Device = {"Manual", 1, Other_Commands, XDC_MAX,
                        sizeof(oxlan_devreq), nullptr, XDF_MANUAL_INIT, nullptr};

int Devices_Listed(const OXLDEV *device) {
    int n = 0;
    int steps = 0;
    for (OXLDEV *d = PG_Device_List; d != nullptr and steps < 100; d = d->next, ++steps)
        n += (d == device);
    return n;
}

int Chain_Length(const OXLDEV *device) {
    int n = 0;
    for (OXLSER *r = device->pending; r != nullptr and n < 100;
         r = static_cast<OXLSER *>(LINK(r).node))
        ++n;
    return n;
}

// A native actor over the fake device: OPEN gives the port a request and
// opens it, READ answers the bytes "ab" as an API handle, REFLECT answers
// `length` (3 while unopened, 0 once opened) and nothing else.
int Actor_Calls = 0;
OXL_R Fake_Actor(OXLFRM *frame, const OXLVAL *port, const OXLVAL *verb)
{
    ++Actor_Calls;
    switch (VAL_WORD_SYM(verb)) {
      case SYM_OPEN: {
        OXLSER *req = Ensure_Port_State(port, &Fake_Device);
        OS_Do_Device_Sync(req, XDC_OPEN);
        return Copy_Cell_Value(FRM_OUT(frame), port);
      }
      case SYM_READ:
        return QZ_oxlSizedBinary("ab", 2);
      case SYM_APPEND:
        return Retrigger_Append_As_Write(frame);
      case SYM_WRITE: {  // answers what it was given: [data append-used]
        OXLVAL *data = Frame_Arg_Past_Return(frame, 2);
        OXLVAL *append = Frame_Arg_Past_Return(frame, 5);
        return oxlValue("reduce [", oxlQ(data, oxlEND), "not null?", oxlQ(append, oxlEND), "]", oxlEND);
      }
      case SYM_REFLECT: {
        const OXLVAL *property = Frame_Arg_Past_Return(frame, 2);
        if (VAL_WORD_SYM(property) != SYM_LENGTH)
            return R_UNHANDLED;
        bool open = KIND_BYTE(Port_Var(port, STD_PORT_STATE)) == OXL_BINARY;
        return Init_Integer_Cell(FRM_OUT(frame), open ? 0 : 3);
      }
      default:
        return R_UNHANDLED;
    }
}

class Devices : public Booted {
  protected:
    void SetUp() override {
        Counts = Fake_Counts{};
        Other_Counts = Fake_Counts{};
        Actor_Calls = 0;
        Booted::SetUp();
        OS_Register_Device(&Fake_Device);
    }

    // The message of the failure of code, or "" when it did not fail.
    template<class F>
    static std::string Failure(F &&code) {
        OXLCTX *e = Trap_Callable(code);
        return e ? Describe(e) : "";
    }

    // Sets a lib variable (made when lib has none) to the cell.
    static void Set_Lib(const char *name, const OXLVAL *value) {
        OXLSTR *canon = STR_CANON(Intern_UTF8_Managed(
            reinterpret_cast<const uint8_t *>(name), strlen(name)));
        RELVAL *var = Select_Canon_In_Context(Lib_Context, canon);
        if (var == nullptr)
            var = Append_Context(Lib_Context, nullptr, canon);
        Copy_Cell_Value(var, value);
    }

    // A scheme `fake` whose actor is Fake_Actor.
    void Make_Fake_Scheme() {
        OXLVAL handle;
        Prepare_Stack_Cell(&handle);
        Make_Port_Actor_Handle(&handle, &Fake_Actor);
        Set_Lib("fake-actor", &handle);
        ASSERT_EQ(Run("sys/init-schemes"), "done");
        ASSERT_EQ(Run("object? sys/make-scheme [name: 'fake title: \"Fake\" actor: fake-actor]"),
                  "#[true]");
    }
};

}  // namespace


TEST_F(Devices, CommandCompletingAtOnceNeverTouchesTheChain)
{
    OXLSER *req = OS_Make_Devreq(&Fake_Device);
    EXPECT_TRUE(Get_Series_Info(req, SERIES_INFO_DEVREQ));
    EXPECT_EQ(BIN_LEN(req), Fake_Device.req_size);
    EXPECT_EQ(Req(req)->device, &Fake_Device);

    Req(req)->command = XDC_OPEN;
    OXLVAL *result = OS_Do_Device(req);
    ASSERT_TRUE(result != nullptr);
    EXPECT_EQ(Mold(result), "#[true]");
    QZ_oxlRelease(result);
    EXPECT_EQ(Counts.opens, 1);
    EXPECT_EQ(Fake_Device.pending, nullptr);
    EXPECT_FALSE(Req(req)->flags & XRF_PENDING);
    EXPECT_FALSE(IS_SER_MANAGED(req));  // its maker frees it
    Free_Unmanaged_Series(req);
}

// A request that pends twice is on the chain once; the collector keeps it
// alive through the chain alone; the poll that completes it takes it off.
TEST_F(Devices, PendingTwiceThenDoneOnPoll)
{
    OXLSER *req = OS_Make_Devreq(&Fake_Device);
    Req(req)->command = XDC_READ;
    EXPECT_EQ(OS_Do_Device(req), nullptr);
    EXPECT_TRUE(IS_SER_MANAGED(req));
    EXPECT_TRUE(Req(req)->flags & XRF_PENDING);

    Recycle();  // only the pending chain refers to the request
    EXPECT_FALSE(IS_SER_FREE(req));
    EXPECT_EQ(OS_Poll_Devices(), 1);  // pends again, with progress
    EXPECT_EQ(Chain_Length(&Fake_Device), 1);

    EXPECT_EQ(OS_Poll_Devices(), 1);  // completes
    EXPECT_EQ(Counts.reads, 3);
    EXPECT_EQ(Fake_Device.pending, nullptr);
    EXPECT_FALSE(Req(req)->flags & XRF_PENDING);
    EXPECT_EQ(OS_Poll_Devices(), 0);  // nothing pending any more
}

TEST_F(Devices, RunningTwiceWhilePendingAttachesOnce)
{
    OXLSER *req = OS_Make_Devreq(&Fake_Device);
    Req(req)->command = XDC_READ;
    EXPECT_EQ(OS_Do_Device(req), nullptr);
    EXPECT_EQ(OS_Do_Device(req), nullptr);
    EXPECT_EQ(Chain_Length(&Fake_Device), 1);

    OXLSER *other = OS_Make_Devreq(&Fake_Device);
    Req(other)->command = XDC_READ;
    EXPECT_EQ(OS_Do_Device(other), nullptr);
    EXPECT_EQ(Chain_Length(&Fake_Device), 2);

    // The first completes on this poll, the second stays; abort takes it.
    EXPECT_EQ(OS_Poll_Devices(), 1);
    EXPECT_EQ(Chain_Length(&Fake_Device), 1);
    EXPECT_EQ(Fake_Device.pending, other);
    EXPECT_EQ(OS_Abort_Device(other), 0);
    EXPECT_EQ(Fake_Device.pending, nullptr);
    EXPECT_FALSE(Req(other)->flags & XRF_PENDING);
}

// A failing command comes back as an ERROR! and leaves the chain.
TEST_F(Devices, FailureInsideACommandIsReturned)
{
    OXLSER *req = OS_Make_Devreq(&Fake_Device);
    Req(req)->command = XDC_WRITE;
    EXPECT_EQ(OS_Do_Device(req), nullptr);  // pends first
    EXPECT_EQ(Chain_Length(&Fake_Device), 1);

    OXLVAL *error = OS_Do_Device(req);
    ASSERT_TRUE(error != nullptr);
    ASSERT_EQ(KIND_BYTE(error), OXL_ERROR);
    EXPECT_EQ(Describe(VAL_CONTEXT(error)), "_/_ the fake write failed");
    QZ_oxlRelease(error);
    EXPECT_EQ(Fake_Device.pending, nullptr);
    EXPECT_FALSE(Req(req)->flags & XRF_PENDING);

    // The synchronous form raises it.
    Req(req)->actual = 1;
    EXPECT_EQ(Failure([&] { OS_Do_Device_Sync(req, XDC_WRITE); }),
              "_/_ the fake write failed");
}

TEST_F(Devices, WhatCannotRunFailsWithThePlainMessages)
{
    OXLSER *req = OS_Make_Devreq(&Fake_Device);
    for (int32_t command : {int32_t{XDC_CLOSE}, int32_t{XDC_LOOKUP}, int32_t{XDC_MAX}, int32_t{-1}}) {
        Req(req)->command = command;
        EXPECT_EQ(Failure([&] { OS_Do_Device(req); }),
                  "_/_ Invalid Command for Oxlan Device") << command;
    }
    EXPECT_EQ(Counts.opens + Counts.reads, 0);  // nothing ran

    Req(req)->device = nullptr;
    EXPECT_EQ(Failure([&] { OS_Do_Device(req); }), "_/_ Oxlan Device Not Found");

    OS_Register_Device(&Manual_Device);
    Req(req)->device = &Manual_Device;
    Req(req)->command = XDC_OPEN;
    EXPECT_EQ(Failure([&] { OS_Do_Device(req); }), "_/_ Oxlan Device Uninitialized");
    EXPECT_EQ(Other_Counts.opens, 0);
    Free_Unmanaged_Series(req);
}

// XDC_INIT runs once, with the first request; one that did not complete is
// tried again.  A device without it is initialised by its first request.
TEST_F(Devices, LazyInitialisation)
{
    Counts.init_pends = 1;
    OXLSER *req = OS_Make_Devreq(&Fake_Device);
    EXPECT_EQ(Counts.inits, 0);
    EXPECT_FALSE(Fake_Device.flags & XDF_INIT);

    OS_Do_Device_Sync(req, XDC_OPEN);
    EXPECT_EQ(Counts.inits, 1);
    EXPECT_FALSE(Fake_Device.flags & XDF_INIT);  // its init pended
    OS_Do_Device_Sync(req, XDC_OPEN);
    EXPECT_EQ(Counts.inits, 2);
    EXPECT_TRUE(Fake_Device.flags & XDF_INIT);
    OS_Do_Device_Sync(req, XDC_OPEN);
    EXPECT_EQ(Counts.inits, 2);
    EXPECT_EQ(Counts.opens, 3);

    OS_Register_Device(&Other_Device);
    OXLSER *other = OS_Make_Devreq(&Other_Device);
    OS_Do_Device_Sync(other, XDC_OPEN);
    EXPECT_TRUE(Other_Device.flags & XDF_INIT);
    Free_Unmanaged_Series(other);
    Free_Unmanaged_Series(req);
}

TEST_F(Devices, QuitSkipsDevicesNeverUsed)
{
    OS_Register_Device(&Other_Device);
    OXLSER *req = OS_Make_Devreq(&Fake_Device);
    OS_Do_Device_Sync(req, XDC_OPEN);
    Free_Unmanaged_Series(req);

    EXPECT_EQ(OS_Quit_Devices(), 0);
    EXPECT_EQ(Counts.quits, 1);
    EXPECT_EQ(Other_Counts.quits, 0);
}

// Shut-down quits the devices in use and leaves every record unregistered.
TEST_F(Devices, ShutdownQuitsAndForgetsTheDevices)
{
    OXLSER *req = OS_Make_Devreq(&Fake_Device);
    OS_Do_Device_Sync(req, XDC_OPEN);
    Req(req)->command = XDC_READ;
    EXPECT_EQ(OS_Do_Device(req), nullptr);  // left pending

    TearDown();
    EXPECT_EQ(Counts.quits, 1);
    EXPECT_EQ(PG_Device_List, nullptr);
    EXPECT_EQ(Fake_Device.pending, nullptr);
    EXPECT_EQ(Fake_Device.next, nullptr);
    EXPECT_FALSE(Fake_Device.flags & XDF_INIT);
    EXPECT_EQ(OS_Halt_Wakeup_Fd(), -1);
    SetUp();
}

TEST_F(Devices, RegisteringTwiceLinksOnce)
{
    OS_Register_Device(&Other_Device);
    OS_Register_Device(&Fake_Device);
    OS_Register_Device(&Other_Device);
    EXPECT_EQ(Devices_Listed(&Fake_Device), 1);
    EXPECT_EQ(Devices_Listed(&Other_Device), 1);
    EXPECT_EQ(PG_Device_List, &Other_Device);
    EXPECT_EQ(Other_Device.next, &Fake_Device);
    EXPECT_EQ(Fake_Device.next, nullptr);
}

// A halt writes to the pipe, so a poll() on it returns; the evaluator
// empties it when it takes the halt.
TEST_F(Devices, HaltWakesThePipeAndTheEvaluatorDrainsIt)
{
    int fd = OS_Halt_Wakeup_Fd();
    ASSERT_GE(fd, 0);
    pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);

    QZ_oxlHalt();
    EXPECT_EQ(poll(&p, 1, 0), 1);
    EXPECT_EQ(Run("loop 1000 [1 + 2]"), "_/_ threw");  // the halt
    p.revents = 0;
    EXPECT_EQ(poll(&p, 1, 0), 0);

    // Many halts before one is taken never block the halting side.
    for (int i = 0; i < 100000; ++i)
        QZ_oxlHalt();
    EXPECT_EQ(Run("1 + 2"), "_/_ threw");
    EXPECT_EQ(poll(&p, 1, 0), 0);
}


//=//// PORTS OVER THE DEVICE /////////////////////////////////////////////=//

TEST_F(Devices, PortRequestIsMadeOnceAndBelongsToItsPort)
{
    ASSERT_NO_FATAL_FAILURE(Make_Fake_Scheme());
    OXLVAL *port = Value("p: make port! 'fake");
    ASSERT_TRUE(port != nullptr and KIND_BYTE(port) == OXL_PORT);
    EXPECT_TRUE(Pending_Port(port));  // no request: WAIT keeps waiting on it

    OXLSER *req = Ensure_Port_State(port, &Fake_Device);
    EXPECT_EQ(Ensure_Port_State(port, &Fake_Device), req);
    EXPECT_TRUE(IS_SER_MANAGED(req));
    EXPECT_EQ(Req_Port_Varlist(req), CTX_VARLIST(VAL_CONTEXT(port)));
    EXPECT_EQ(Run("reduce [binary? p/state  index of p/state  length of p/state]"),
              "[#[true] 1 " + std::to_string(Fake_Device.req_size) + "]");

    // Pending while the device works on it, not once it completed.
    Req(req)->command = XDC_READ;
    EXPECT_EQ(OS_Do_Device(req), nullptr);
    EXPECT_TRUE(Pending_Port(port));
    Recycle();
    EXPECT_EQ(OS_Poll_Devices(), 1);
    EXPECT_EQ(OS_Poll_Devices(), 1);
    EXPECT_FALSE(Pending_Port(port));

    OXLVAL *number = Value("10");
    EXPECT_TRUE(Pending_Port(number));

    // Scripts cannot grow or change the request: devices hold pointers
    // into it.
    EXPECT_EQ(Run("append p/state #{00}"), "Access/series-frozen");
    EXPECT_EQ(Run("change p/state #{01}"), "Access/series-frozen");
    EXPECT_EQ(BIN_LEN(req), Fake_Device.req_size);
    EXPECT_EQ(Req(req)->device, &Fake_Device);
}

// A request's device is told when the request goes: freed by its maker,
// or collected with the port that held it (a copy of the request is only
// bytes).  A device without the command is not asked.
TEST_F(Devices, FreedOrCollectedRequestIsReleasedByItsDevice)
{
    Free_Unmanaged_Series(OS_Make_Devreq(&Fake_Device));
    EXPECT_EQ(Counts.releases, 1);
    Free_Unmanaged_Series(OS_Make_Devreq(&Other_Device));
    EXPECT_EQ(Counts.releases, 1);

    ASSERT_NO_FATAL_FAILURE(Make_Fake_Scheme());
    OXLVAL *port = Value("p: make port! 'fake");
    ASSERT_TRUE(port != nullptr);
    Ensure_Port_State(port, &Fake_Device);
    Init_Blank(port);  // only the variable holds the port now
    Run("b: copy p/state  b: _");
    Recycle();
    EXPECT_EQ(Counts.releases, 1);  // the port still holds its request
    Run("p: _");
    Recycle();
    EXPECT_EQ(Counts.releases, 2);
}

// A state a script put in the port is refused, whatever its bytes: a copy
// of the request, another port's request, a request seen from index 2, a
// request of another device, or anything but BLANK!.
TEST_F(Devices, ForgedPortStateIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(Make_Fake_Scheme());
    OXLVAL *port = Value("p: make port! 'fake");
    ASSERT_TRUE(port != nullptr);
    OXLVAL *other = Value("q: make port! 'fake");
    ASSERT_TRUE(other != nullptr);
    Ensure_Port_State(other, &Fake_Device);

    const char *message = "_/_ port state is neither BLANK! nor a request made by its device";
    for (const char *forgery : {
        "p/state: copy q/state",
        "p/state: q/state",
        "p/state: next q/state",
        "p/state: 10",
        "p/state: make binary! 0",
    }) {
        Run(forgery);
        EXPECT_EQ(Failure([&] { Ensure_Port_State(port, &Fake_Device); }), message)
            << forgery;
    }

    Run("p/state: _");
    Ensure_Port_State(port, &Fake_Device);
    OS_Register_Device(&Other_Device);
    EXPECT_EQ(Failure([&] { Ensure_Port_State(port, &Other_Device); }), message);

    // Through the actor, as a script meets it.
    Run("p/state: copy q/state");
    EXPECT_EQ(Run("open p"), message);
}

TEST_F(Devices, NativeActorRunsTheVerbs)
{
    ASSERT_NO_FATAL_FAILURE(Make_Fake_Scheme());
    Run("p: make port! 'fake");
    EXPECT_EQ(Run("same? p open p"), "#[true]");
    EXPECT_EQ(Counts.opens, 1);
    EXPECT_EQ(Run("read p"), "#{6162}");
    EXPECT_EQ(Run("read/string p"), "\"ab\"");
    EXPECT_EQ(Run("lines: read/lines p  reduce [length of lines  first lines]"),
              "[1 \"ab\"]");

    // A verb the actor does not answer.
    EXPECT_EQ(Run("query p"), "Script/cannot-use");
}

// APPEND to a port is WRITE/APPEND of the value, which must be a BINARY!,
// TEXT! or BLOCK!, with no refinement of APPEND's own.
TEST_F(Devices, AppendIsRetriggeredAsWriteAppend)
{
    ASSERT_NO_FATAL_FAILURE(Make_Fake_Scheme());
    Run("p: make port! 'fake");
    Run_Cases({
        {"write p \"x\"", "[\"x\" #[false]]"},
        {"append p \"x\"", "[\"x\" #[true]]"},
        {"append p [a (b)]", "[[a (b)] #[true]]"},
        {"append p #{01}", "[#{01} #[true]]"},
        {"append p 10", "Script/invalid-arg"},
        {"append/line p \"x\"", "Script/bad-refines"},
        {"append/only p [a]", "Script/bad-refines"},
        {"append/dup p \"x\" 2", "Script/bad-refines"},
        {"append/part p \"xy\" 1", "Script/bad-refines"},
    });
}

// REFLECT of `length` and `tail?` asks the actor first; `tail?`, which it
// does not answer, comes from its `length`; `words` never reaches it.
TEST_F(Devices, ReflectAsksTheActorFirst)
{
    ASSERT_NO_FATAL_FAILURE(Make_Fake_Scheme());
    Run("p: make port! 'fake");
    EXPECT_EQ(Run("length of p"), "3");
    EXPECT_EQ(Run("tail? p"), "#[false]");
    Run("open p");
    EXPECT_EQ(Run("length of p"), "0");
    EXPECT_EQ(Run("tail? p"), "#[true]");
    int calls = Actor_Calls;
    EXPECT_EQ(Run("words of p"),
              "[spec scheme actor awake state data locals error connections]");
    EXPECT_EQ(Actor_Calls, calls);
}

// A HANDLE! holding data is never called as an actor.
TEST_F(Devices, ActorHandleHoldingDataIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(Make_Fake_Scheme());
    OXLVAL *port = Value("p: make port! 'fake");
    ASSERT_TRUE(port != nullptr);
    static char bytes[16];
    Init_Handle_Data(Port_Var(port, STD_PORT_ACTOR), bytes, sizeof bytes);
    EXPECT_EQ(Run("read p"), "Access/invalid-actor");
    EXPECT_EQ(Actor_Calls, 0);

    Run("p/actor: 10");
    EXPECT_EQ(Run("read p"), "Access/invalid-actor");
    Run("p/spec: 10");
    EXPECT_EQ(Run("read p"), "Access/invalid-port");
}


//=//// WAIT'S HELPERS ////////////////////////////////////////////////////=//

class System_Port : public Devices {
  protected:
    // Awake_System_Throws's `woke`, or "halt" for a HALT passed on (and
    // caught here), "other throw" for any other.
    static std::string Awake(OXLARR *ports, bool only) {
        Local_End_Cell out;
        int woke = 99;
        if (not Awake_System_Throws(&out, &woke, ports, only))
            return std::to_string(woke);
        std::string shown = Is_Halt_Throw(&out) ? "halt" : "other throw";
        Local_Cell value;
        Catch_Thrown_Arg(&value, &out);
        return shown;
    }

    void SetUp() override {
        Devices::SetUp();
        ASSERT_NO_FATAL_FAILURE(Make_Fake_Scheme());
        ASSERT_EQ(Run("awoken: copy []"
            " sys/make-scheme [name: 'sys title: \"System\" actor: []"
            "   awake: func [port ports /only] ["
            "       append/only awoken reduce [ports only] true]]"
            " system/ports/system: make port! 'sys"
            " system/ports/system/state: copy []"
            " system/ports/system/data: copy []"
            " a: make port! 'fake  b: make port! 'fake  port? b"), "#[true]");
    }
};

TEST_F(System_Port, SieveKeepsTheWokenPortsAndOtherValues)
{
    OXLVAL *list = Value("list: reduce [a 10 b]");
    ASSERT_TRUE(list != nullptr);
    Run("append system/ports/system/data b");
    Sieve_Ports(Cell_Array(list));
    EXPECT_EQ(Run("reduce [length of list  list/1  same? list/2 b]"),
              "[2 10 #[true]]");
    EXPECT_EQ(Run("empty? system/ports/system/data"), "#[true]");

    // Without a wake list nothing changes.
    Run("system/ports/system/data: _");
    Sieve_Ports(Cell_Array(list));
    EXPECT_EQ(Run("length of list"), "2");
}

TEST_F(System_Port, AwakeRunsTheAwakeFunctionWhenThereIsWork)
{
    OXLVAL *ports = Value("ports: reduce [a]");
    ASSERT_TRUE(ports != nullptr);
    EXPECT_EQ(Awake(Cell_Array(ports), false), "-1");  // nothing queued
    EXPECT_EQ(Run("empty? awoken"), "#[true]");

    Run("append system/ports/system/state 'event");
    EXPECT_EQ(Awake(Cell_Array(ports), false), "1");
    EXPECT_EQ(Awake(nullptr, true), "1");
    EXPECT_EQ(Run("reduce [same? awoken/1/1/1 a  awoken/1/2  awoken/2]"),
              "[#[true] _ [_ /only]]");

    Run("system/ports/system/awake: func [port ports /only] [10]");
    EXPECT_EQ(Awake(nullptr, false), "0");
    Run("system/ports/system/awake: func [port ports /only] [throw 1]");
    EXPECT_EQ(Failure([&] { Awake(nullptr, false); }), "Script/no-catch");
    Run("system/ports/system/state: _");
    EXPECT_EQ(Awake(nullptr, false), "-10");
    Run("system/ports/system: 10");
    EXPECT_EQ(Awake(nullptr, false), "-10");
}

// A halt inside the awake function stays a halt: it is passed on as the
// HALT throw, not turned into an error that a TRAP could take.
TEST_F(System_Port, HaltOutOfTheAwakeFunctionIsPassedOn)
{
    Run("append system/ports/system/state 'event"
        "  system/ports/system/awake: func [port ports /only] [halt]");
    std::string got;
    EXPECT_EQ(Failure([&] { got = Awake(nullptr, false); }), "");
    EXPECT_EQ(got, "halt");
    EXPECT_EQ(Run("length of system/ports/system/state"), "1");
}


// A pending request whose command fails when polled leaves the chain as
// the failure goes to WAIT: later polls (every later WAIT) do not run it
// and fail again.
TEST_F(Devices, FailureWhilePollingTakesTheRequestOffTheChain)
{
    OXLSER *failing = OS_Make_Devreq(&Fake_Device);
    Req(failing)->command = XDC_WRITE;
    EXPECT_EQ(OS_Do_Device(failing), nullptr);  // pends first
    OXLSER *reading = OS_Make_Devreq(&Fake_Device);
    Req(reading)->command = XDC_READ;
    EXPECT_EQ(OS_Do_Device(reading), nullptr);
    EXPECT_EQ(Chain_Length(&Fake_Device), 2);

    EXPECT_EQ(Failure([&] { OS_Poll_Devices(); }), "_/_ the fake write failed");
    EXPECT_FALSE(Req(failing)->flags & XRF_PENDING);
    EXPECT_EQ(Chain_Length(&Fake_Device), 1);
    EXPECT_EQ(Fake_Device.pending, reading);

    EXPECT_EQ(Failure([&] { OS_Poll_Devices(); }), "");  // the read goes on
    EXPECT_EQ(Failure([&] { OS_Poll_Devices(); }), "");  // and completes
    EXPECT_EQ(Fake_Device.pending, nullptr);
    EXPECT_EQ(Counts.reads, 3);
}

namespace {

// Reads that take their own request off the chain as they complete (as a
// device that closes on an error may): the poll must keep the requests
// that follow.
int Self_Aborting_Read(OXLSER *req) {
    OS_Abort_Device(req);
    return DR_DONE;
}
int Pending_Read(OXLSER *req) {
    ++Req(req)->actual;
    return DR_PEND;
}
OXLDEVCMD Aborting_Commands[XDC_MAX] = {
    nullptr, nullptr, nullptr, nullptr, &Self_Aborting_Read, &Pending_Read,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
};
OXLDEV Aborting_Device = {"Aborting", 1, Aborting_Commands, XDC_MAX,
                          sizeof(oxlan_devreq), nullptr, 0, nullptr};

}  // namespace

TEST_F(Devices, CommandThatDetachesItselfKeepsTheRestOfTheChain)
{
    OS_Register_Device(&Aborting_Device);
    OXLSER *first = OS_Make_Devreq(&Aborting_Device);
    OXLSER *second = OS_Make_Devreq(&Aborting_Device);
    OXLSER *third = OS_Make_Devreq(&Aborting_Device);
    for (OXLSER *req : {first, second, third}) {
        Req(req)->command = XDC_WRITE;  // pends
        EXPECT_EQ(OS_Do_Device(req), nullptr);
    }
    EXPECT_EQ(Chain_Length(&Aborting_Device), 3);

    Req(first)->command = XDC_READ;  // detaches itself and completes
    EXPECT_EQ(OS_Poll_Devices(), 1);
    EXPECT_EQ(Chain_Length(&Aborting_Device), 2);
    EXPECT_EQ(Aborting_Device.pending, second);
    EXPECT_TRUE(Req(second)->flags & XRF_PENDING);
    EXPECT_TRUE(Req(third)->flags & XRF_PENDING);

    Req(second)->command = XDC_READ;  // in the middle of the chain
    OS_Poll_Devices();
    EXPECT_EQ(Chain_Length(&Aborting_Device), 1);
    EXPECT_EQ(Aborting_Device.pending, third);
    EXPECT_EQ(Req(second)->actual, 2u);  // its pending runs only
    EXPECT_EQ(Req(third)->actual, 3u);   // ran by every poll
}

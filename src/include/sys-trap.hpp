// Failure, traps and the machine-stack limit.
//
// A failure does not return.  `fail (p)` makes an error context of p (an
// error, a UTF-8 text or the cell at fault), fills in where it happened,
// unwinds the frame stack down to the innermost trap, records the error in
// that trap's state and throws an OXLFAIL exception.  The only code that
// catches it is the trap core (`Trap_Core`), which the rescue functions of
// the embedding API, start-up and the natives that recover from failures
// build on.  After the catch, `Trapped_Helper` puts back what the trap's
// snapshot recorded: the data stack, the word collector's buffer, the
// manual-series list (freeing the series made since), the guard list, the
// top frame, and the mold buffer and mold stack.  Binder entries set by a
// bind or collect walk are cleared by that walk's own scope guard as the
// exception passes through it.
//
// Throws (BREAK, RETURN, THROW ...) are not failures: they travel as return
// values.
//
// A failure before start-up has finished (boot phase 4), or with no trap
// set, is a panic.
//
// Code that recurses on the machine stack checks C_STACK_OVERFLOWING on the
// address of one of its locals and fails with the preallocated
// stack-overflow error when it has gone too deep.

#pragma once

#include <cstdint>
#include <type_traits>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"

struct OXLFRM;  // the frame record (the evaluator defines it)
struct OXLCTX;  // a context (its varlist); errors are contexts


//=//// BOOT PHASE ////////////////////////////////////////////////////////=//

// 0 at start, 1 once the word list has fixed the symbol numbers, 2 once the
// error catalog and the system object exist (errors can be built), 3 while
// the base, system and mezzanine scripts run, 4 when start-up is done.
// Shut-down sets it back to 0.
extern int PG_Boot_Phase;

constexpr int BOOT_PHASE_SYMBOLS = 1;
constexpr int BOOT_PHASE_ERRORS = 2;
constexpr int BOOT_PHASE_SCRIPTS = 3;
constexpr int BOOT_PHASE_DONE = 4;

// Set from K7_PROBE_FAILURES: every failure is printed before it is raised.
extern bool PG_Probe_Failures;


//=//// TRAP STATE ////////////////////////////////////////////////////////=//

// One record per active trap, a local of the function that set it.  The
// jump target of a failure is that function's catch of OXLFAIL, so the
// record holds no machine state of its own.
struct OXLTRAP {
    OXLTRAP *last_state;      // the enclosing trap's record, or null
    uint32_t dsp;             // DS_Index when the trap was set
    OXLFRM *frame;            // TG_Top_Frame when the trap was set
    uint32_t guarded_len;     // length of GC_Guarded
    OXLCTX *error;            // null until a failure stores its error here
    uint32_t manuals_len;     // length of GC_Manuals
    uint32_t mold_buf_len;    // length of the mold buffer in codepoints
    uint64_t mold_buf_size;   // size of the mold buffer in bytes
    uint32_t mold_loop_tail;  // length of TG_Mold_Stack
};

// The innermost trap, or null when no trap is set.  Records chain through
// their last_state.
extern OXLTRAP *Saved_State;

// What a failure throws: the error, and the trap it is bound for (always
// the innermost one at the moment of raising).
struct OXLFAIL {
    OXLCTX *error;
    OXLTRAP *trap;
};

// Fills a trap record from the current state; error := null.  The word
// collector's buffer must be empty.
void Snap_State_Core(OXLTRAP *s);

// After a failure reached the trap s: restores what s recorded and makes
// the enclosing trap the innermost again.  The error stays in s->error.
void Trapped_Helper(OXLTRAP *s);

// Checks that the current state equals the snapshot s (each fault reported
// with the caller's file and line, then a panic).
void Assert_State_Balanced_Debug(const OXLTRAP *s, const char *file, int line);

// The code a trap protects, with the caller's opaque pointer.
using Oxl_Trapped_Code = void (*)(void *opaque);

// Runs code(opaque) under a new trap.  Returns null when the code ran to its
// end, else the error of the failure that reached this trap, with the state
// restored to that of the moment the trap was set.
OXLCTX *Trap_Core(Oxl_Trapped_Code code, void *opaque);

// The same for any C++ callable.
template<class F>
inline OXLCTX *Trap_Callable(F &&code) {
    using Code = std::remove_reference_t<F>;
    return Trap_Core(
        [](void *opaque) { (*static_cast<Code *>(opaque))(); },
        const_cast<void *>(static_cast<const void *>(&code))
    );
}


//=//// RAISING ///////////////////////////////////////////////////////////=//

// p is UTF-8 text, an error context, a cell, or null.  Never returns.
[[noreturn]] void Fail_Core(const void *p);

[[noreturn]] inline void fail(const void *p) {
    Fail_Core(p);
}

// The number of running actions whose arguments are gathered.
uint32_t Stack_Depth(void);


//=//// MACHINE STACK /////////////////////////////////////////////////////=//

// The lowest machine-stack address code may reach before failing with stack
// overflow; 0 while no limit is set.
extern uintptr_t TG_Stack_Limit;

// The stack start-up grants below its own frame when the running thread's
// stack cannot be measured.
constexpr uintptr_t STACK_LIMIT_DEFAULT_SIZE = 2 * 1024 * 1024;

// TG_Stack_Limit := base - size.  Hosts that run the interpreter on a
// stack of their own choosing call this after start-up.
void Set_Stack_Limit(const void *base, uintptr_t size);

// Start-up's limit, from the real extent of the running thread's stack
// (a thread's own size; the main thread's follows its rlimit): all of it
// below base (the address of one of the start-up routine's locals) but a
// safety margin, a share of the stack with a fixed floor, that leaves room
// to raise the error and unwind.  With the stack unknown, 2 MiB below base.
void Startup_Stack_Limit(const void *base);

// The preallocated ERROR! of Internal stack-overflow, made at boot phase 2
// by Startup_Stackoverflow and released by Shutdown_Stackoverflow.
extern OXLVAL *Root_Stackoverflow_Error;

// An Internal no-memory ERROR! made and released with it, raised when the
// memory to build a no-memory error of its own is lacking.  Its argument is
// overwritten with the size of each such failure, and it is never located.
extern OXLVAL *Root_No_Memory_Error;

void Startup_Stackoverflow(void);
void Shutdown_Stackoverflow(void);

// Raises the preallocated stack-overflow error.
[[noreturn]] void Fail_Stack_Overflow_Core(void);

// Set when the build runs under AddressSanitizer (GCC or clang).
#if defined(__SANITIZE_ADDRESS__)
    #define OXL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer)
        #define OXL_ADDRESS_SANITIZER 1
    #endif
#endif

// True when the local at `address` is at or below the limit.  Under
// AddressSanitizer a local whose address is taken may live in a frame on
// the heap (its use-after-return detection): the machine frame's own
// address is compared instead.
inline bool C_STACK_OVERFLOWING(const void *address) {
  #if defined(OXL_ADDRESS_SANITIZER)
    address = __builtin_frame_address(0);
  #endif
    return reinterpret_cast<uintptr_t>(address) <= TG_Stack_Limit;
}

// The check recursive code runs on entry: fails with stack overflow when
// the caller has gone too deep.
inline void Fail_If_C_Stack_Overflowing(const void *address) {
    if (C_STACK_OVERFLOWING(address))
        Fail_Stack_Overflow_Core();
}

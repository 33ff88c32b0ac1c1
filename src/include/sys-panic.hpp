// Panics and assertions.
//
// A panic ends the program after an internal error.  `Panic_Core` prints a
// crash report on standard output: the source position of the caller, the
// evaluator tick, a description of the pointer it is given (text, a series,
// a cell), then "Oxlan Internal Error" and the message, and exits with
// status 255.  `panic (p)` is the everyday form: it passes the caller's file
// and line and the current tick.
//
// OXL_ASSERT (cond) is compiled in the checked configuration only.  On
// failure it prints "Assertion failure: <text of cond>" and panics with that
// text and the position of the assertion.

#pragma once

#include <cstdint>
#include <source_location>

#ifndef OXL_CHECKED
    #error "OXL_CHECKED must be defined (1 for checked builds, 0 for release)"
#endif

// The evaluator's step counter, printed by panics and recorded in cells.
// It starts at 1 so that a recorded tick is always positive.
extern uint64_t TG_Eval_Tick;

[[noreturn]] void Panic_Core(const void *p, uint64_t tick,
                             const char *file, int line);

[[noreturn]] inline void panic(
    const void *p,
    std::source_location where = std::source_location::current()
){
    Panic_Core(p, TG_Eval_Tick, where.file_name(), static_cast<int>(where.line()));
}

// The cell branch of a panic: the cell's origin when it has one, its kind
// byte, then the series or pairing holding it.
[[noreturn]] void Panic_Value_Debug(const void *cell);

// Prints a description of p (text, series, array, context, cell) labelled
// with the expression that produced it, and returns p.  The collector is
// off while it runs; the mold buffer is left as it was found.
const void *Probe_Core_Debug(const void *p, const char *expression,
                             const char *file, int line);

// The same inside an expression: returns the probed pointer as its type.
template<class T>
inline T *Probe_Passthrough_Debug(T *p, const char *expression,
                                  const char *file, int line) {
    Probe_Core_Debug(p, expression, file, line);
    return p;
}


//=//// ERROR LOCATION (d-stack.cpp) //////////////////////////////////////=//

struct OXLFRM;
struct OXLCTX;
struct OXLARR;
struct OXLSPEC;
struct OXLVAL;
struct RELVAL;

// Fills in `where`, `near` (unless already set), `file` and `line` of the
// error from the frame and the frames it runs in.
void Set_Location_Of_Error(OXLCTX *error, OXLFRM *where);

// Shortens in place every nested array of the array longer than `limit`
// items to `limit` items and the word `...`, at every depth.
void Collapsify_Array(OXLARR *array, OXLSPEC *specifier, uint32_t limit);

// Writes the frame's excerpt into out: up to three items before the
// position, ~~, up to three after, `...` where items are left out; a PATH!
// for a frame walking a path, else a BLOCK!.
OXLVAL *Init_Near_For_Frame(RELVAL *out, OXLFRM *f);

// True when the frame of the context is on the stack and has finished
// gathering its arguments.
bool Is_Context_Running_Or_Pending(OXLCTX *varlist);

// Prints "Assertion failure: <text>" and panics at file and line.
[[noreturn]] void Assertion_Failure_Core(const char *text,
                                         const char *file, int line);

#if OXL_CHECKED
    #define OXL_ASSERT(cond) \
        ((cond) ? static_cast<void>(0) \
            : Assertion_Failure_Core(#cond, __FILE__, __LINE__))

    // For the few checks whose report text is not their C++ spelling.
    #define OXL_ASSERT_AS(cond, text) \
        ((cond) ? static_cast<void>(0) \
            : Assertion_Failure_Core((text), __FILE__, __LINE__))
#else
    #define OXL_ASSERT(cond) static_cast<void>(sizeof((cond) ? 1 : 0))
    #define OXL_ASSERT_AS(cond, text) static_cast<void>(sizeof((cond) ? 1 : 0))
#endif

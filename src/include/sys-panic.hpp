// Panics and assertions.
//
// A panic ends the program after an internal error.  `Panic_Core` reports
// the pointer it is given (text, a series, a cell), the evaluator tick and
// the source position of the caller on standard output, then exits with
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

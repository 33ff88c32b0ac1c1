// Panics: the end of the program after an internal error.
//
// The report says where the panic was raised, at which evaluator tick, and
// what the pointer it was handed is: the text itself, the kind byte of a
// cell, or the address of a series.  It goes to standard output, which is
// flushed, and the process exits with status 255.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "sys-oxlnod.hpp"
#include "sys-panic.hpp"

[[noreturn]] void Panic_Core(const void *p, uint64_t tick,
                             const char *file, int line)
{
    fflush(stdout);
    fflush(stderr);

    printf("C Source File %s, Line %d, Pointer %p\n", file, line, p);
    printf("At evaluator tick: %" PRIu64 "\n", tick);

    char message[512];
    if (p == nullptr) {
        snprintf(message, sizeof message, "Panic was passed C nullptr");
    }
    else switch (Detect_Oxlan_Pointer(p)) {
      case DETECTED_AS_UTF8:
        snprintf(message, sizeof message, "%s", static_cast<const char *>(p));
        break;

      case DETECTED_AS_CELL:
      case DETECTED_AS_END:
        snprintf(message, sizeof message, "kind_byte=%d", SECOND_BYTE(p));
        break;

      case DETECTED_AS_FREED_CELL:
        snprintf(message, sizeof message, "freed cell, kind_byte=%d",
                 SECOND_BYTE(p));
        break;

      case DETECTED_AS_SERIES:
        snprintf(message, sizeof message, "series node at %p", p);
        break;

      case DETECTED_AS_FREED_SERIES:
        snprintf(message, sizeof message, "freed series node at %p", p);
        break;
    }

    printf("%s\n", "Oxlan Internal Error");
    printf("%s\n", message);
    fflush(stdout);
    exit(255);
}

[[noreturn]] void Assertion_Failure_Core(const char *text,
                                         const char *file, int line)
{
    printf("Assertion failure: %s\n", text);
    Panic_Core(text, TG_Eval_Tick, file, line);
}

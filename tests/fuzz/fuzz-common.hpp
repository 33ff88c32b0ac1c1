// What the libFuzzer targets share.
//
// The interpreter is started once per process, as a host starts it: lib,
// sys and the mezzanine are loaded, so the scanner's construction syntax
// finds the datatypes and the evaluator finds its natives.  The natives that
// end the process, load native code or print are unset in lib and in the
// user context first, so that no input can stop the run on purpose.
//
// Each input must leave the interpreter as it found it: the data stack,
// the frame stack, the mold buffer, the guard list and the list of manual
// series back where they were.  A difference is reported and aborts, which
// libFuzzer records as a crash.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "oxlan.h"

#include "sys-gc.hpp"
#include "sys-mold.hpp"
#include "sys-node.hpp"
#include "sys-stack.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"

namespace fuzz {

// Words unset before any input runs: EXIT-OXLAN ends the process, PANIC and
// PANIC-VALUE end it with a crash report, LOAD-EXTENSION and its inverse
// load native code, the debug breaks stop for a debugger, WRITE-STDOUT
// floods the log, and LIMIT-USAGE would let an input lift the limit the
// evaluator target sets.
inline const char Unset_Words[] =
    "for-each w [exit-oxlan panic panic-value load-extension"
    " unload-extension c-debug-break c-debug-break-at write-stdout"
    " limit-usage] [set w opt _ set in lib w opt _]";

inline OXLVAL *Run_Text(void *text) {
    oxlElide(static_cast<const char *>(text), oxlEND);
    return nullptr;
}

inline void Boot() {
    oxlStartup();
    if (OXLVAL *e = oxlRescue(&Run_Text, const_cast<char *>(Unset_Words))) {
        fprintf(stderr, "fuzz set-up failed\n");
        oxlRelease(e);
        abort();
    }
}

// The state an input must give back.
struct Balance {
    uint32_t dsp = DSP;
    OXLFRM *frame = TG_Top_Frame;
    uint32_t guarded = SER_USED(GC_Guarded);
    uint32_t manuals = SER_USED(GC_Manuals);

    void Check(const char *what) const {
        const char *broken = nullptr;
        if (DSP != dsp)
            broken = "data stack";
        else if (TG_Top_Frame != frame)
            broken = "frame stack";
        else if (STR_SIZE(TG_Mold_Buf) != 0)
            broken = "mold buffer";
        else if (SER_USED(GC_Guarded) != guarded)
            broken = "guard list";
        else if (SER_USED(GC_Manuals) != manuals)
            broken = "manual series list";
        if (broken) {
            fprintf(stderr, "%s left the %s unbalanced\n", what, broken);
            abort();
        }
    }
};

// Runs code (a callable) under a rescue; true when it did not fail.
template<typename F>
bool Rescued(F &&code) {
    OXLVAL *e = oxlRescue(
        [](void *p) -> OXLVAL * {
            (*static_cast<F *>(p))();
            return nullptr;
        },
        &code);
    if (e == nullptr)
        return true;
    oxlRelease(e);
    return false;
}

// A full collection now and then (one after every input would take most
// of the time); the evaluator collects on its own when allocation asks.
inline void Recycle_Now_And_Then() {
    static unsigned inputs = 0;
    if (++inputs % 32 == 0)
        Recycle();
}

// The input as text: the scanner reads NUL-terminated UTF-8, so a NUL in
// the input ends it.
inline std::string Text_Of_Input(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

}  // namespace fuzz

// Panics: the end of the program after an internal error.
//
// The crash report says where the panic was raised and at which evaluator
// tick, then describes the pointer it was handed: a text is the message; a
// series or a cell is described (an error is probed in full), then the
// series holding it is reported, which ends in a second report.  Reports go
// to standard output, flushed, and the process exits with status 255.  The
// collector stays off from the first line on: nothing is freed or moved
// while the report reads memory.
//
// The PANIC and PANIC-VALUE natives raise a panic from a script.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys-oxlnod.hpp"
#include "sys-panic.hpp"
#include "sys-node.hpp"
#include "sys-gc.hpp"
#include "sys-ext.hpp"
#include "sys-native.hpp"
#include "sys-do.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-action.hpp"

// Where the report asks for bugs to be filed; a build may name its own.
#ifndef OXL_ISSUE_TRACKER
    #define OXL_ISSUE_TRACKER "https://oxlan.example/issues"
#endif


namespace {

constexpr size_t PANIC_MESSAGE_MAX = 512;

void Append_Message(char *buf, const char *text) {
    size_t used = strlen(buf);
    if (used + 1 >= PANIC_MESSAGE_MAX)
        return;
    strncat(buf, text, PANIC_MESSAGE_MAX - used - 1);
}

// The series or pairing whose node or data holds p, or null.  A pointer
// into the spare capacity before or after a series' data is reported as
// such, and that series is still the answer.
OXLNOD *Try_Find_Containing_Node_Debug(const void *p)
{
    if (Mem_Pools == nullptr)
        return nullptr;  // before the pools exist (or after they are gone)

    const uint8_t *bp = static_cast<const uint8_t *>(p);
    OXLPOL *pool = &Mem_Pools[SER_POOL];
    for (OXLSEG *seg = pool->segs; seg; seg = seg->next) {
        uint8_t *unit = reinterpret_cast<uint8_t *>(seg + 1);
        for (uint32_t n = 0; n < pool->units; ++n, unit += pool->wide) {
            if (IS_FREE_NODE(unit))
                continue;
            OXLNOD *node = reinterpret_cast<OXLNOD *>(unit);

            if (node->header.bits & NODE_FLAG_CELL) {  // a pairing
                if (bp >= unit and bp < unit + 2 * sizeof(OXLVAL))
                    return node;
                continue;
            }

            if (bp >= unit and bp < unit + sizeof(OXLSER))
                return node;  // in the node itself (an inline series' data)

            OXLSER *s = reinterpret_cast<OXLSER *>(node);
            if (not IS_SER_DYNAMIC(s) or s->content.dynamic.data == nullptr)
                continue;
            uint32_t wide = SER_WIDE(s);
            const uint8_t *data = s->content.dynamic.data;
            const uint8_t *head = data - static_cast<size_t>(SER_BIAS(s)) * wide;
            const uint8_t *used = data + static_cast<size_t>(SER_USED(s)) * wide;
            const uint8_t *end = data + static_cast<size_t>(s->content.dynamic.rest) * wide;
            if (bp < head or bp >= end)
                continue;
            if (bp < data)
                printf("Pointer found in freed head capacity of series\n");
            else if (bp >= used)
                printf("Pointer found in freed tail capacity of series\n");
            fflush(stdout);
            return node;
        }
    }
    return nullptr;
}

}  // namespace


[[noreturn]] void Panic_Value_Debug(const void *cell)
{
    fflush(stdout);
    fflush(stderr);

    OXLNOD *containing = Try_Find_Containing_Node_Debug(cell);

    uint8_t kind = SECOND_BYTE(cell);  // byte by byte: a corrupt pointer may be short
  #if OXL_CHECKED  // only checked builds record where a cell was made
    if (kind >= OXL_NULLED and kind <= OXL_BLANK) {
        const OXLVAL *v = static_cast<const OXLVAL *>(cell);
        printf("OXLVAL init ");
        printf("@ tick #%" PRIdPTR, v->extra.tick);
        printf("@ %s:%d\n", v->payload.first.file ? v->payload.first.file : "?",
               v->payload.second.i32);
        fflush(stdout);
    }
  #endif
    printf("kind_byte=%d\n", kind);
    fflush(stdout);

    const OXLSER *s;
    if (containing != nullptr and (containing->header.bits & NODE_FLAG_CELL)) {
        printf("Containing pairing for value pointer found, panicking it:\n");
        s = reinterpret_cast<const OXLSER *>(containing);
    }
    else if (containing != nullptr) {
        printf("Containing series for value pointer found, panicking it:\n");
        s = reinterpret_cast<const OXLSER *>(containing);
    }
    else {
        printf("No containing series for value...panicking to make stack dump:\n");
        s = PG_Empty_Array;
    }
    fflush(stdout);
    if (s == nullptr)
        Panic_Core("no shared empty array to report", TG_Eval_Tick, __FILE__, __LINE__);
    Panic_Series_Debug(s);
}

[[noreturn]] void Panic_Core(const void *p, uint64_t tick,
                             const char *file, int line)
{
    GC_Disabled = true;

    printf("C Source File %s, Line %d, Pointer %p\n", file, line, p);
    printf("At evaluator tick: %" PRIu64 "\n", tick);
    fflush(stdout);
    fflush(stderr);

    char message[PANIC_MESSAGE_MAX];
    message[0] = '\0';
    Append_Message(message,
        "If you need to file a bug in the issue tracker, please give thorough\n"
        "details on how to reproduce the problem:\n\n");
    Append_Message(message, "    ");
    Append_Message(message, OXL_ISSUE_TRACKER);
    Append_Message(message,
        "\n\nInclude the following information in the report:\n\n");
    Append_Message(message, "\n");

    if (p == nullptr)
        Append_Message(message, "Panic was passed C nullptr");
    else switch (Detect_Oxlan_Pointer(p)) {
      case DETECTED_AS_UTF8:
        Append_Message(message, static_cast<const char *>(p));
        break;

      case DETECTED_AS_SERIES: {
        const OXLSER *s = static_cast<const OXLSER *>(p);
        // The info bits are past the header: read them only from a real node.
        if (
            Is_Node_Pool_Unit(s)
            and IS_SER_ARRAY(s) and Get_Array_Flag(s, ARRAY_FLAG_IS_VARLIST)
        ){
            printf("Series VARLIST detected.\n");
            const OXLCTX *c = reinterpret_cast<const OXLCTX *>(s);
            if (
                Is_Series_Accessible(s) and IS_SER_DYNAMIC(s)
                and KIND_BYTE_UNCHECKED(CTX_ARCHETYPE(c)) == OXL_ERROR
            ){
                printf("...and that VARLIST is of an ERROR!...\n");
                Probe_Core_Debug(p, "context", __FILE__, __LINE__);
            }
            fflush(stdout);
        }
        Panic_Series_Debug(s); }

      case DETECTED_AS_FREED_SERIES:
        Panic_Series_Debug(static_cast<const OXLSER *>(p));

      case DETECTED_AS_CELL:
      case DETECTED_AS_END:
        if (SECOND_BYTE(p) == OXL_ERROR) {  // byte by byte: p may be short
            printf("...panicking on an ERROR! value...\n");
            Probe_Core_Debug(p, "v", __FILE__, __LINE__);
        }
        Panic_Value_Debug(p);

      case DETECTED_AS_FREED_CELL:
        Panic_Value_Debug(p);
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


//=//// NATIVES ///////////////////////////////////////////////////////////=//

namespace {

// The argument after the RETURN slot, if the native has one.
const OXLVAL *First_Arg(OXLFRM *frame_)
{
    OXLACT *phase = FRM_PHASE(frame_);
    uint32_t n = 1;
    while (KIND_BYTE_UNCHECKED(ACT_PARAM(phase, n)) == OXL_P_RETURN)
        ++n;
    return FRM_ARG(frame_, n);
}

}  // namespace

//
//  panic: native [
//      "Terminate abnormally with a crash report naming the given reason"
//      reason [text! error!]
//  ]
//
DECLARE_NATIVE(panic)
{
    const OXLVAL *reason = First_Arg(frame_);
    const void *p;
    if (KIND_BYTE(reason) == OXL_TEXT) {
        uint32_t size;
        p = Cell_UTF8_Size_At(&size, reason);  // the text from its index
    }
    else
        p = VAL_CONTEXT(reason);
    Panic_Core(p, frame_->tick, Frame_File_UTF8(frame_), Frame_Line(frame_));
}

//
//  panic-value: native [
//      "Terminate abnormally with a crash report about the given value"
//      value [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(panic_value)
{
    const OXLVAL *value = First_Arg(frame_);
    Panic_Core(value, 0, Frame_File_UTF8(frame_), Frame_Line(frame_));
}

// Printouts of the interpreter's state, and the DUMP native.
//
// The kernel summary, a series header, the frame stack, the pools and the
// series of one pool or of one width, printed with the C library to
// standard output, which is flushed.  They read the pools unit by unit and
// change nothing, so they can be called from a debugger at any point.

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "sys-bind.hpp"
#include "sys-dump.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stack.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"


namespace {

// A live series node (not free, not a pairing).
inline const OXLSER *Live_Series_Or_Null(const uint8_t *unit)
{
    // This test comes first because a free unit holds no series, so its header must not be read as
    // one.
    if (IS_FREE_NODE(unit))
        return nullptr;
    const OXLSER *s = reinterpret_cast<const OXLSER *>(unit);
    // Pairings share the node pool with series. NODE_FLAG_CELL in the first header tells them
    // apart, and callers get nullptr for both pairings and free units.
    if (s->header.bits & NODE_FLAG_CELL)
        return nullptr;
    return s;
}

// The pool a dynamic series' data block came from.
inline uint32_t Data_Pool_Of(const OXLSER *s)
{
    // The pool is not read from the series but worked out again from the size of its data, by the
    // rule that blocks above MAX_POOLED_SIZE, or every block when PG_Always_Malloc is set, belong
    // to SYSTEM_POOL. Call this only for a dynamic series, as the size of a data block is what
    // decides.
    uint64_t total = SER_TOTAL(s);
    if (PG_Always_Malloc or total > MAX_POOLED_SIZE)
        return SYSTEM_POOL;
    return Pool_For_Size(total);
}

// A string answers with STR_LEN and any other series with SER_USED, so the `tail` that Dump_Series
// prints for a string can differ from the used count listed by Dump_All_Series_Of_Width.
uint32_t Series_Tail(const OXLSER *s)
{
    if (IS_SER_STRING(s))
        return STR_LEN(reinterpret_cast<const OXLSTR *>(s));
    return SER_USED(s);
}

}  // namespace


void Dump_Info(void)
{
    printf("^/--OXLAN Kernel Dump--\n");
    printf("Evaluator:\n");
    // Cycles, Counter and Dose are read together: the steps taken so far are Cycles + Dose -
    // Counter, because the counter runs down from the dose. With 20000, 9400 and 10000 that makes
    // 20600 steps.
    printf("    Cycles:  %ld\n", static_cast<long>(static_cast<int32_t>(Eval_Cycles)));
    printf("    Counter: %d\n", static_cast<int>(Eval_Count.load()));
    printf("    Dose:    %d\n", static_cast<int>(Eval_Dose));
    printf("    Signals: %lx\n", static_cast<unsigned long>(Eval_Signals.load()));
    printf("    Sigmask: %lx\n", static_cast<unsigned long>(Eval_Sigmask));
    printf("    DSP:     %ld\n", static_cast<long>(DS_Index));
    printf("Memory/GC:\n");
    printf("    Ballast: %d\n", static_cast<int>(GC_Ballast));
    printf("    Disable: %s\n", GC_Disabled ? "yes" : "no");
    printf("    Guarded Nodes: %d\n", static_cast<int>(SER_USED(GC_Guarded)));
    fflush(stdout);
}

void Dump_Series(const OXLSER *s, const char *label)
{
    printf("Dump_Series(%s) @ %p\n", label, static_cast<const void *>(s));
    // Flushed before the series is touched, so the label and address are already out if reading a
    // bad pointer crashes. A null series gets this heading alone.
    fflush(stdout);
    if (s == nullptr)
        return;
    // A series that is not dynamic has no data block of its own, so its size is shown as 0 and the
    // bias line is left out.
    bool dynamic = IS_SER_DYNAMIC(s);
    printf(" wide: %d\n", static_cast<int>(SER_WIDE(s)));
    printf(" size: %ld\n", static_cast<long>(dynamic ? SER_TOTAL(s) : 0));
    if (dynamic)
        printf(" bias: %d\n", static_cast<int>(SER_BIAS(s)));
    printf(" tail: %d\n", static_cast<int>(Series_Tail(s)));
    printf(" rest: %d\n", static_cast<int>(SER_REST(s)));
    // Only the low 32 bits of the header are printed, and likewise of the info bits below.
    printf(" flags: %lx\n", static_cast<unsigned long>(s->header.bits & 0xFFFFFFFF));
    printf(" info: %lx\n", static_cast<unsigned long>(s->info.bits & 0xFFFFFFFF));
    fflush(stdout);
}

// Walks from f outwards through `prior`, so the innermost action is printed first. The numbering
// starts at the caller's `level` and rises only for frames that are printed, not for those passed
// over.
void Dump_Stack(OXLFRM *f, int level)
{
    printf("\n");
    // Frames between steps (evaluating a group, the right side of an
    // assignment) run no action and are passed over.
    bool first = true;
    for (; f != nullptr and f != TG_Bottom_Frame; f = f->prior) {
        if (not Is_Action_Frame(f))
            continue;
        if (not first)
            printf("\n");
        first = false;
        // The number after the label is the kind byte of the value the feed is at, read unchecked
        // because the feed may already stand at its end.
        printf("STACK[%d](%s) - %d\n", level, Frame_Label_Or_Anonymous_UTF8(f),
               static_cast<int>(KIND_BYTE_UNCHECKED(f->feed->value)));

        // Parameters and arguments are walked in step: slot 0 is the root variable, so the first
        // argument is at rootvar + 1. The phase supplies the names and its end cell stops the
        // loop; the argument cells are not tested for an end.
        OXLACT *phase = FRM_PHASE(f);
        const RELVAL *param = ACT_PARAMS_HEAD(phase);
        const OXLVAL *arg = f->rootvar + 1;
        for (; not Is_End_Cell(param); ++param, ++arg) {
            // A slot that is not a cell, or has been freed, means the frame is damaged, so it goes
            // to panic before its kind is looked at.
            if (not (arg->header.bits & NODE_FLAG_CELL) or IS_FREE_NODE(arg))
                panic(arg);
            const char *name = reinterpret_cast<const char *>(
                STR_HEAD(VAL_PARAM_SPELLING(param)));
            // A nulled argument shows its name alone; any other shows the address of its cell, not
            // its value.
            if (KIND_BYTE_UNCHECKED(arg) == OXL_NULLED)
                printf("    %s:\n", name);
            else
                printf("    %s: %p\n", name, static_cast<const void *>(arg));
        }

        ++level;
    }
    // Still true when there were frames but none of them ran an action.
    if (first)
        printf("*STACK[] - NO FRAMES*\n");
    fflush(stdout);
}

void Dump_Pools(void)
{
    uint64_t used_bytes = 0;
    uint64_t seg_bytes_all = 0;
    for (uint32_t n = 0; n <= SER_POOL; ++n) {
        const OXLPOL *pool = &Mem_Pools[n];
        uint32_t segs = 0;
        uint64_t seg_bytes = 0;
        for (const OXLSEG *seg = pool->segs; seg; seg = seg->next) {
            ++segs;
            seg_bytes += seg->size;
        }
        // Units in use are not counted directly: they are those the pool has, less those on its
        // free count. With 256 units and 64 free, 192 are in use, shown as 75%. The product is
        // widened to 64 bits before the division, and an empty pool shows 0%.
        uint32_t in_use = pool->has - pool->free;
        printf("Pool[%-2d] %5dB %-5d/%-5d:%-4d (%3d%%) ",
               static_cast<int>(n), static_cast<int>(pool->wide),
               static_cast<int>(in_use), static_cast<int>(pool->has),
               static_cast<int>(pool->units),
               pool->has ? static_cast<int>(uint64_t{in_use} * 100 / pool->has) : 0);
        printf("%-2d segs, %-7d total\n", static_cast<int>(segs), static_cast<int>(seg_bytes));
        used_bytes += uint64_t{in_use} * pool->wide;
        seg_bytes_all += seg_bytes;
    }
    printf("Pools used %d of %d (%2d%%)\n",
           static_cast<int>(used_bytes), static_cast<int>(seg_bytes_all),
           seg_bytes_all ? static_cast<int>(used_bytes * 100 / seg_bytes_all) : 0);
    printf("System pool used %d\n", static_cast<int>(Mem_Pools[SYSTEM_POOL].has));
    printf("Raw allocator reports %lu\n",
           static_cast<unsigned long>(static_cast<uint32_t>(PG_Mem_Usage)));
    fflush(stdout);
}

// With n = -1 every live series is dumped. Otherwise only those whose data block belongs to pool n
// are, so a series without a data block appears only under -1. Another negative number matches no
// pool and prints nothing.
void Dump_Series_In_Pool(int32_t n)
{
    For_Each_Node_Unit([n](OXLNOD *node) {
        const uint8_t *unit = reinterpret_cast<const uint8_t *>(node);
        const OXLSER *s = Live_Series_Or_Null(unit);
        if (s == nullptr)
            return;
        if (n == -1) {
            Dump_Series(s, "Dump_Series_In_Pool");
            return;
        }
        // The dynamic test must stay on the left, since Data_Pool_Of relies on there being a data
        // block.
        if (IS_SER_DYNAMIC(s) and Data_Pool_Of(s) == static_cast<uint32_t>(n))
            Dump_Series(s, "Dump_Series_In_Pool");
    });
    fflush(stdout);
}

void Dump_All_Series_Of_Width(uint32_t w)
{
    int count = 0;
    For_Each_Node_Unit([&](OXLNOD *node) {
        const uint8_t *unit = reinterpret_cast<const uint8_t *>(node);
        const OXLSER *s = Live_Series_Or_Null(unit);
        if (s != nullptr and SER_WIDE(s) == w) {
            ++count;
            printf("%3d %4d %4d\n", count, static_cast<int>(SER_USED(s)),
                   static_cast<int>(SER_REST(s)));
        }
        fflush(stdout);
    });
}

// Returns the bytes held in the data blocks of all live series, whether or not `show` asks for the
// printout; STATS uses the result as its own.
uint64_t Inspect_Series(bool show)
{
    uint64_t free_units = 0;
    uint64_t used_units = 0;
    uint64_t total_bytes = 0;
    uint64_t blocks = 0, block_bytes = 0;
    uint64_t strings = 0, string_bytes = 0;
    uint64_t odds = 0, odd_bytes = 0;

    For_Each_Node_Unit([&](OXLNOD *node) {
        const uint8_t *unit = reinterpret_cast<const uint8_t *>(node);
        if (IS_FREE_NODE(unit)) {
            ++free_units;
            return;
        }
        // Counted before pairings are dropped, so the used total can exceed blocks, strings and
        // odds together: 10 used units with 2 pairings leave 8 series.
        ++used_units;
        const OXLSER *s = Live_Series_Or_Null(unit);
        if (s == nullptr)
            return;  // a pairing
        // A series without a data block adds 0 bytes but is still counted in its class below.
        uint64_t bytes = IS_SER_DYNAMIC(s) ? SER_TOTAL(s) : 0;
        total_bytes += bytes;
        switch (SER_WIDE_BYTE(s)) {
          case 0: ++blocks; block_bytes += bytes; break;
          case 1: ++strings; string_bytes += bytes; break;
          default: ++odds; odd_bytes += bytes; break;
        }
    });

    uint64_t segs = 0, seg_bytes = 0;
    for (const OXLSEG *seg = Mem_Pools[SER_POOL].segs; seg; seg = seg->next) {
        ++segs;
        seg_bytes += seg->size;
    }
    // Sums the free units of every pool up to SER_POOL, not just the node pool: 64 free units of
    // 32 bytes add 2048.
    uint64_t node_space = 0;
    for (uint32_t n = 0; n <= SER_POOL; ++n)
        node_space += uint64_t{Mem_Pools[n].free} * Mem_Pools[n].wide;

    if (show) {
        printf("Series Memory Info:\n");
        printf("  OXLVAL size = %lu\n", static_cast<unsigned long>(sizeof(OXLVAL)));
        printf("  OXLSER size = %lu\n", static_cast<unsigned long>(sizeof(OXLSER)));
        printf("  %-6d segs = %-7d bytes - headers\n",
               static_cast<int>(segs), static_cast<int>(seg_bytes));
        printf("  %-6d blks = %-7d bytes - blocks\n",
               static_cast<int>(blocks), static_cast<int>(block_bytes));
        printf("  %-6d strs = %-7d bytes - byte strings\n",
               static_cast<int>(strings), static_cast<int>(string_bytes));
        printf("  %-6d odds = %-7d bytes - odd series\n",
               static_cast<int>(odds), static_cast<int>(odd_bytes));
        printf("  %-6d used = %lu bytes - total used\n",
               static_cast<int>(used_units), static_cast<unsigned long>(total_bytes));
        printf("  %lu free headers\n", static_cast<unsigned long>(free_units));
        printf("  %lu bytes node-space\n", static_cast<unsigned long>(node_space));
        printf("\n");
    }
    fflush(stdout);
    return total_bytes;
}


//
//  dump: native [
//      "Temporary debug dump"
//      return: []
//      :value [word!]
//  ]
//
DECLARE_NATIVE(dump)
{
    INCLUDE_PARAMS_OF_DUMP;

    const OXLVAL *v = ARG(value);
    Probe_Core_Debug(v, "v", __FILE__, __LINE__);
    printf("=> ");
    fflush(stdout);

    const RELVAL *var = nullptr;
    // The lookup may fail, so it runs under a trap: DUMP then reports the word as unbound instead
    // of raising the error. `var` is tested for null before its kind is read.
    OXLCTX *error = Trap_Callable([&]() { var = Try_Word_Var(v, SPECIFIED); });
    if (error != nullptr or var == nullptr)
        Probe_Core_Debug("\\unbound\\", "var", __FILE__, __LINE__);
    else if (KIND_BYTE(var) == OXL_NULLED)
        Probe_Core_Debug("\\null\\", "var", __FILE__, __LINE__);
    else
        Probe_Core_Debug(var, "var", __FILE__, __LINE__);
    return &PG_R_Invisible;
}

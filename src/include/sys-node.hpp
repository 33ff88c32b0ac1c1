// Memory pools, the tracked allocator, series nodes and pairings.
//
// Series nodes, pairings and most series data live in fixed-width pools
// carved out of large segments; bigger data blocks and the segments
// themselves come from a tracked heap allocator that counts the bytes in
// use, so that shut-down can check that every byte came back.
//
// Pools 0-23 hold series data of up to 4,096 bytes, pool 24 is the node pool
// (80-byte units: series nodes, and pairings of two cells), and pool 25 is a
// pseudo-pool that only counts the data blocks taken from the heap.
//
// Allocation never collects.  Taking a node or data debits `GC_Ballast`;
// when the ballast is spent the recycle bit of `Eval_Signals` is raised and
// `Eval_Count` set to 1, so the evaluator's next step runs the collector.

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-panic.hpp"

struct OXLVAL;


//=//// POOLS /////////////////////////////////////////////////////////////=//

// A segment: one tracked block holding `units` units of `wide` bytes after
// this two-word header.
struct OXLSEG {
    OXLSEG *next;     // next older segment of the same pool
    uint64_t size;    // bytes of the whole block, header included
};
static_assert(sizeof(OXLSEG) == 16);

struct OXLPOL {
    OXLSEG *segs;     // newest segment; segments are chained newest first
    void *first;      // head of the free list
    void *last;       // tail of the free list (see m-pools.cpp)
    uint32_t wide;    // unit size in bytes, a multiple of 8
    uint32_t units;   // units per segment
    uint32_t free;    // free units
    uint32_t has;     // units in all segments (pool 25: heap data bytes)
};

enum : uint32_t {
    MAX_POOLED_SIZE = 4096,   // data bigger than this comes from the heap
    SER_POOL = 24,            // the node pool
    SYSTEM_POOL = 25,         // the heap pseudo-pool
    MAX_POOLS = 26
};

extern OXLPOL *Mem_Pools;
extern uint8_t *PG_Pool_Map;  // byte size 0..4,096 -> pool number

// Calls visit(node) for every unit of the node pool, live or free, segment
// by segment, in address order within each.  Every segment of the pool has
// the same number of units, and the units are series nodes wide: both are
// read once, since a visit that frees a node may write to the pool record
// (a segment added by a release lands in front of the chain, behind the
// walk).
template<class F>
inline void For_Each_Node_Unit(F &&visit)
{
    static_assert(sizeof(OXLSER) == 80);
    OXLPOL *pool = &Mem_Pools[SER_POOL];
    const size_t span = size_t{pool->units} * sizeof(OXLSER);
    for (OXLSEG *seg = pool->segs; seg; seg = seg->next) {
        OXLSER *unit = reinterpret_cast<OXLSER *>(seg + 1);
        OXLSER *end = reinterpret_cast<OXLSER *>(reinterpret_cast<uint8_t *>(unit) + span);
      #pragma GCC unroll 4
        for (; unit != end; ++unit)
            visit(reinterpret_cast<OXLNOD *>(unit));
    }
}

extern int64_t PG_Mem_Usage;  // bytes allocated through Alloc_Mem
extern int64_t PG_Mem_Limit;  // 0, or a ceiling that is recorded only
extern bool PG_Always_Malloc; // series data bypasses the pools

// Tracked allocation: the size is stored in front of the block, and Free_Mem
// must be given the same size back.
void *Alloc_Mem(size_t size);
void *Try_Realloc_Mem(void *p, size_t old_size, size_t new_size);
void Free_Mem(void *p, size_t size);

void Fill_Pool(OXLPOL *pool);
void *Take_Pool_Unit(uint32_t pool_id);
void Release_Pool_Unit(uint32_t pool_id, void *unit);

// True when p is the start of a unit of the node pool (so that a whole
// series node may be read there), live or free.
bool Is_Node_Pool_Unit(const void *p);

// The pool serving a data block of `size` bytes (size at most 4,096).
inline uint32_t Pool_For_Size(size_t size) {
    return PG_Pool_Map[size];
}

// Free units are chained through their second word.
inline void *&Next_Free(void *unit) {
    return static_cast<void **>(unit)[1];
}

// Takes the head of a pool's free list, which the caller has seen is not
// empty (the unit's alignment is checked by the caller).
[[gnu::always_inline]] inline void Take_Free_Head(OXLPOL *pool, void *unit) {
    OXL_ASSERT(unit == pool->first and unit != nullptr);
    OXL_ASSERT(IS_FREE_NODE(unit));
    pool->first = Next_Free(unit);
    if (unit == pool->last)
        pool->last = nullptr;
    --pool->free;
}

[[noreturn, gnu::noinline, gnu::cold]] void Panic_Unaligned_Unit(
    const OXLPOL *pool, void *unit);

void Startup_Pools(int scale);
void Shutdown_Pools(void);


//=//// STATISTICS AND OPTIONS ////////////////////////////////////////////=//

// Memory counters, allocated and zeroed by Startup_Pools.
struct OXLSTATS {
    int64_t series_bytes;
    uint32_t series_made;
    uint32_t series_freed;
    uint32_t series_expanded;
    uint32_t recycles;
    uint32_t series_recycled;
    uint32_t last_recycled;
    int64_t prior_eval_cycles;
    uint32_t mark_count;
    uint32_t made_blocks;
    uint32_t made_objects;
};

extern OXLSTATS *PG_Oxl_Stats;

// Run-time option bits (a 4-byte tracked block that start-up allocates and
// zeroes; null before that, which reads as every option off).
struct OXLOPTS {
    uint8_t watch_recycle;
    uint8_t watch_expand;
    uint8_t unused[2];
};
static_assert(sizeof(OXLOPTS) == 4);

extern OXLOPTS *Oxl_Opts;


//=//// SIGNALS AND BALLAST ///////////////////////////////////////////////=//

// Pending signals, serviced at the start of an evaluator step.  The halt
// request sets its bit from the console's control thread, so both words are
// lock-free atomics.
constexpr uint32_t SIG_RECYCLE = 0x1;
constexpr uint32_t SIG_HALT = 0x2;
constexpr uint32_t SIG_INTERRUPT = 0x4;

extern std::atomic<uint32_t> Eval_Signals;
extern std::atomic<int32_t> Eval_Count;

// Bytes that may still be allocated before the next automatic collection.
// 64-bit, so that large debits cannot wrap it.
extern int64_t GC_Ballast;

// The most the ballast is credited up to by freed data.
constexpr int64_t MAX_BALLAST_CREDIT = 2147483647;

extern bool GC_Disabled;  // the collector's switch (m-gc.cpp)

// Debits the ballast and raises the recycle signal once it is spent.  While
// the collector is disabled no signal is raised, so allocation costs no
// signal servicing then.
inline void Debit_Ballast(int64_t bytes) {
    GC_Ballast -= bytes;
    if (GC_Ballast <= 0 and not GC_Disabled) {
        Eval_Signals.fetch_or(SIG_RECYCLE);
        Eval_Count.store(1);
    }
}


//=//// SERIES AND PAIRING NODES //////////////////////////////////////////=//

// Every manual series, in creation order (a series of pointers).
extern OXLSER *GC_Manuals;

// Five slots naming series recently grown by reallocation; such series grow
// by doubling.  Slot 0 starts with a non-null placeholder.
constexpr int MAX_EXPAND_LIST = 5;
extern OXLSER **Prior_Expand;

// The largest series data, in bytes, that may be asked for.
constexpr uint64_t MAX_SERIES_BYTES = 2147483647;

OXLSER *New_Series_Node(uintptr_t flags);

OXLVAL *Alloc_Pairing(void);
void Manage_Pairing(OXLVAL *paired);
void Unmanage_Pairing(OXLVAL *paired);
void Free_Pairing(OXLVAL *paired);

bool Try_Alloc_Series_Data(OXLSER *s, uint64_t capacity);

// The node of a new dynamic array of `cells` cells (width 0) with its data
// block, as New_Series_Node and Try_Alloc_Series_Data together make them,
// when a pool serves that size; null, with nothing taken, otherwise.
OXLSER *Try_New_Pooled_Array_Node(uintptr_t flags, uint32_t cells);

// The node of a new dynamic array of cells `cell_size` bytes wide (the size
// of a cell: the width byte written is 0, an array's), with a data block
// from pool `data_pool_id`, when that pool and the node pool
// both have a free unit: what Try_New_Pooled_Array_Node gives, whose common
// case this is, the ballast debited once for both units.
[[gnu::always_inline]] inline OXLSER *Take_Pooled_Array_Node(
    uintptr_t flags, uint32_t data_pool_id, uint32_t cell_size
){
    OXL_ASSERT(not (flags & NODE_FLAG_CELL));
    OXLPOL *node_pool = &Mem_Pools[SER_POOL];
    OXLPOL *data_pool = &Mem_Pools[data_pool_id];
    void *node = node_pool->first;
    void *data = data_pool->first;
    OXL_ASSERT(node != nullptr and data != nullptr);
    // Both alignments in one test; the node's is reported first.
    if (
        ((reinterpret_cast<uintptr_t>(node) | reinterpret_cast<uintptr_t>(data)) % 8)
        != 0
    ) [[unlikely]] {
        if (reinterpret_cast<uintptr_t>(node) % 8 != 0)
            Panic_Unaligned_Unit(node_pool, node);
        Take_Free_Head(node_pool, node);
        Panic_Unaligned_Unit(data_pool, data);
    }
    Take_Free_Head(node_pool, node);
    Take_Free_Head(data_pool, data);
    uint32_t wide = data_pool->wide;
    Debit_Ballast(static_cast<int64_t>(sizeof(OXLSER) + wide));

    // The fields New_Series_Node would fill and the caller does not set.
    OXLSER *s = static_cast<OXLSER *>(node);
    s->header.bits = (flags & ~SERIES_FLAG_POWER_OF_2)
        | NODE_FLAG_NODE | SERIES_FLAG_8_IS_TRUE;
    s->info.bits = SERIES_INFO_0_IS_TRUE | FLAG_WIDE_BYTE_OR_0(0)
        | FLAG_LEN_BYTE_OR_255(SERIES_LEN_BYTE_DYNAMIC);
    s->link.u = 0x5AFE5AFE;
    s->tick = TG_Eval_Tick;
    s->content.words[3] = uintptr_t{0xBDBDBDBDBDBDBDBD};  // past the fields
    s->content.dynamic.data = static_cast<uint8_t *>(data);
    s->content.dynamic.bias_word = 0;
    s->content.dynamic.rest = wide / cell_size;
    s->content.dynamic.used = 0;
    s->content.dynamic.unformatted = 0;

    ++PG_Oxl_Stats->series_made;
    return s;
}

// Try_New_Pooled_Array_Node's common case in line: a size the data pools
// serve, and a free unit in both pools.  Null, with nothing taken, in any
// other case, which the general function then handles (it fills an empty
// pool, and refuses what the pools do not serve).
[[gnu::always_inline]] inline OXLSER *Try_Take_Pooled_Array_Node(
    uintptr_t flags, uint64_t cells, uint32_t cell_size
){
    if (cells > MAX_POOLED_SIZE / cell_size or PG_Always_Malloc)
        return nullptr;
    uint32_t pool_id = Pool_For_Size(cells * cell_size);
    if (
        pool_id >= SER_POOL
        or Mem_Pools[SER_POOL].first == nullptr
        or Mem_Pools[pool_id].first == nullptr
    ){
        return nullptr;
    }
    return Take_Pooled_Array_Node(flags, pool_id, cell_size);
}

void Free_Unbiased_Series_Data(uint8_t *unbiased, uint64_t total);

void Free_Unmanaged_Series(OXLSER *s);
void GC_Kill_Series(OXLSER *s);
// The sweep of a collection, once marking is done: every unit of the node
// pool by its first byte.  A managed unmarked pairing goes back to the pool
// and a managed unmarked series is freed as GC_Kill_Series would free it
// (the collector has cleared the expansion list of such series, and clears
// the recycle signal once, after the sweep: swept_series says whether any
// series was freed); the marks of the others are cleared.  Returns the
// count of units freed.  Bytes no unit of the pool may carry are a panic.
uint32_t Sweep_Node_Units(bool *swept_series);
void Decay_Series(OXLSER *s);

void Expand_Series(OXLSER *s, uint32_t index, uint32_t delta);
void Remake_Series(OXLSER *s, uint32_t units, uint8_t wide, uintptr_t flags);
void Swap_Series_Content(OXLSER *a, OXLSER *b);

// Prints the message as one line, then panics on the series (or unit).
[[noreturn]] void Panic_Series_Message(const void *s, const char *message);

// Removes s from GC_Manuals (used by Manage_Series and Free_Unmanaged_Series).
void Remove_From_Manuals(OXLSER *s);

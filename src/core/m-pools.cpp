// Memory pools, the tracked allocator, series nodes, pairings and series
// data: allocation, release, decay, expansion, remaking and swapping.
//
// Free units of a pool are chained through the pointer-sized word that
// follows the unit's first word (in a series node, LINK), and carry the
// first byte FREED_SERIES_BYTE.  `last` is the free list's tail: it is set
// when a segment is added or a unit appended at the tail, and cleared when
// the unit it names is taken.  Data pools get freed units at the head and
// leave `last` alone, so it may be null while their list is not empty; the
// node pool appends freed nodes at the tail, so a freed node is handed out
// again only after every unit ahead of it.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "sys-node.hpp"
#include "oxl-device.hpp"
#include "sys-boot.hpp"
#include "sys-ext.hpp"
#include "sys-gc.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-panic.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"

OXLPOL *Mem_Pools = nullptr;
uint8_t *PG_Pool_Map = nullptr;

int64_t PG_Mem_Usage = 0;
int64_t PG_Mem_Limit = 0;
bool PG_Always_Malloc = false;

OXLSTATS *PG_Oxl_Stats = nullptr;
OXLOPTS *Oxl_Opts = nullptr;

OXLSER *GC_Manuals = nullptr;
OXLSER **Prior_Expand = nullptr;


//=//// THE POOL TABLE ////////////////////////////////////////////////////=//

namespace {

struct Pool_Row {
    uint32_t wide;
    uint32_t units;
};

constexpr Pool_Row Pool_Table[MAX_POOLS] = {
    {32, 256}, {64, 512}, {96, 1024}, {128, 512}, {160, 256},
    {192, 128}, {224, 128}, {256, 64}, {288, 64}, {320, 64},
    {352, 32}, {384, 32}, {416, 32}, {448, 32}, {480, 32},
    {512, 64}, {640, 32}, {768, 16}, {896, 16}, {1024, 8},
    {1024, 16},  // never chosen by the size map
    {2048, 8}, {3072, 4}, {4096, 4},
    {sizeof(OXLSER), 4096},  // the node pool: series nodes and pairings
    {8, 1}  // the heap pseudo-pool, never filled
};

static_assert(Pool_Table[SER_POOL].wide == 80);
static_assert(2 * sizeof(OXLVAL) <= sizeof(OXLSER), "a pairing fits a node");

// Writes the terminator at `used`: an END for an array (unless one is there
// already, as at a block's protected last cell), a zero unit otherwise.
void Term_Series_Tail(OXLSER *s) {
    if (IS_SER_ARRAY(s))
        Set_Array_Len_And_Terminate(static_cast<OXLARR *>(s), SER_USED(s));
    else
        Zero_Series_Tail(s);
}

}  // namespace


[[noreturn]] void Panic_Series_Message(const void *s, const char *message)
{
    printf("%s\n", message);
    fflush(stdout);
    panic(s);
}


//=//// TRACKED ALLOCATOR /////////////////////////////////////////////////=//

void *Alloc_Mem(size_t size)
{
    // PG_Mem_Limit is recorded by the usage-limit native but refuses nothing.
    void *p = malloc(size + sizeof(int64_t));
    if (not p)
        return nullptr;
    *static_cast<int64_t *>(p) = static_cast<int64_t>(size);
    PG_Mem_Usage += static_cast<int64_t>(size);
    uint8_t *result = static_cast<uint8_t *>(p) + sizeof(int64_t);
    OXL_ASSERT(reinterpret_cast<uintptr_t>(result) % 8 == 0);
    return result;
}

// Resizes a block of Alloc_Mem, keeping its content; null (the block left
// as it was) when the heap refuses.  The heap moves a large block by
// remapping its pages, without copying them and without touching the pages
// added.
void *Try_Realloc_Mem(void *p, size_t old_size, size_t new_size)
{
    OXL_ASSERT(p != nullptr);
    int64_t *block = reinterpret_cast<int64_t *>(static_cast<uint8_t *>(p) - sizeof(int64_t));
    OXL_ASSERT(*block == static_cast<int64_t>(old_size));
    void *q = realloc(block, new_size + sizeof(int64_t));
    if (not q)
        return nullptr;
    *static_cast<int64_t *>(q) = static_cast<int64_t>(new_size);
    PG_Mem_Usage += static_cast<int64_t>(new_size) - static_cast<int64_t>(old_size);
    uint8_t *result = static_cast<uint8_t *>(q) + sizeof(int64_t);
    OXL_ASSERT(reinterpret_cast<uintptr_t>(result) % 8 == 0);
    return result;
}

void Free_Mem(void *p, size_t size)
{
    OXL_ASSERT(p != nullptr);
    int64_t *block = reinterpret_cast<int64_t *>(static_cast<uint8_t *>(p) - sizeof(int64_t));
    OXL_ASSERT(*block == static_cast<int64_t>(size));
    free(block);
    PG_Mem_Usage -= static_cast<int64_t>(size);
}


//=//// SEGMENTS AND UNITS ////////////////////////////////////////////////=//

void Fill_Pool(OXLPOL *pool)
{
    uint64_t bytes = static_cast<uint64_t>(pool->units) * pool->wide + sizeof(OXLSEG);
    OXLSEG *seg = static_cast<OXLSEG *>(Alloc_Mem(bytes));
    if (not seg)
        panic("Out of memory error during Fill_Pool()");

    seg->size = bytes;
    seg->next = pool->segs;
    pool->segs = seg;
    pool->has += pool->units;
    pool->free += pool->units;

    uint8_t *unit = reinterpret_cast<uint8_t *>(seg + 1);
    if (pool->first) {
        OXL_ASSERT(pool->last != nullptr);
        Next_Free(pool->last) = unit;
    }
    else {
        OXL_ASSERT(pool->last == nullptr);
        pool->first = unit;
    }

    // The count and width are read once: the stores into the units could
    // otherwise be taken to change the pool record.
    const uint32_t wide = pool->wide;
    uint8_t *last = unit + static_cast<size_t>(pool->units - 1) * wide;
    for (; unit != last; unit += wide) {
        *reinterpret_cast<uintptr_t *>(unit) = FREED_SERIES_BYTE;
        Next_Free(unit) = unit + wide;
    }
    *reinterpret_cast<uintptr_t *>(last) = FREED_SERIES_BYTE;
    Next_Free(last) = nullptr;
    pool->last = last;
}

[[noreturn, gnu::noinline, gnu::cold]] void Panic_Unaligned_Unit(
    const OXLPOL *pool, void *unit
){
    printf("Node address %p not aligned to %d bytes\n", unit, 8);
    printf("Pool address is %p and pool-first is %p\n",
           static_cast<const void *>(pool), pool->first);
    fflush(stdout);
    panic(unit);
}

namespace {

// The head of a pool's free list (the pool filled first when empty): in line
// here, where nodes and series data are taken.
inline void *Take_Unit(uint32_t pool_id)
{
    OXLPOL *pool = &Mem_Pools[pool_id];
    if (not pool->first) [[unlikely]]
        Fill_Pool(pool);

    void *unit = pool->first;
    if (reinterpret_cast<uintptr_t>(unit) % 8 != 0) [[unlikely]]
        Panic_Unaligned_Unit(pool, unit);
    Take_Free_Head(pool, unit);
    return unit;
}

}  // namespace

void *Take_Pool_Unit(uint32_t pool_id)
{
    return Take_Unit(pool_id);
}

namespace {

// A unit of the node pool about to be freed: a monitored series announces
// it, and the unit reads as free from then on.
inline void Mark_Node_Unit_Freed(void *unit)
{
    OXLSER *s = static_cast<OXLSER *>(unit);
    if (
        not (s->header.bits & NODE_FLAG_CELL)
        and Get_Series_Info(s, SERIES_INFO_MONITORED)
    ) [[unlikely]] {
        printf("Freeing series %p on tick #%" PRIu64 "\n", unit, TG_Eval_Tick);
        fflush(stdout);
    }
    *mutable_FIRST_BYTE(unit) = FREED_SERIES_BYTE;
}

// Appends a unit to the tail of its pool's free list (announcing a monitored
// series first): in line here, where series are freed.
inline void Release_Unit(uint32_t pool_id, void *unit)
{
    if (pool_id == SER_POOL)
        Mark_Node_Unit_Freed(unit);
    else
        *mutable_FIRST_BYTE(unit) = FREED_SERIES_BYTE;

    OXLPOL *pool = &Mem_Pools[pool_id];
    if (not pool->last) [[unlikely]]  // the list is empty: the unit goes behind a segment
        Fill_Pool(pool);

    Next_Free(pool->last) = unit;
    Next_Free(unit) = nullptr;
    pool->last = unit;
    ++pool->free;
}

}  // namespace

void Release_Pool_Unit(uint32_t pool_id, void *unit)
{
    Release_Unit(pool_id, unit);
}


//=//// SERIES NODES AND PAIRINGS /////////////////////////////////////////=//

OXLSER *New_Series_Node(uintptr_t flags)
{
    OXL_ASSERT(not (flags & NODE_FLAG_CELL));

    OXLSER *s = static_cast<OXLSER *>(Take_Unit(SER_POOL));
    Debit_Ballast(sizeof(OXLSER));

    s->header.bits = flags | NODE_FLAG_NODE | SERIES_FLAG_8_IS_TRUE;

    // Recognisable fills for the fields the caller has yet to set.
    memset(&s->content, 0xBD, sizeof(s->content));
    memset(&s->info, 0xAE, sizeof(s->info));
    s->link.u = 0x5AFE5AFE;
    s->tick = TG_Eval_Tick;

    ++PG_Oxl_Stats->series_made;
    return s;
}

// A pairing: one node-pool unit used as two cells, both prepared as END.
// Pairings debit the ballast like series nodes, so that code making only
// pairings still brings on a collection.
OXLVAL *Alloc_Pairing(void)
{
    OXLVAL *paired = static_cast<OXLVAL *>(Take_Pool_Unit(SER_POOL));
    Debit_Ballast(sizeof(OXLSER));

    Prepare_Array_Cell(paired);
    Prepare_Array_Cell(paired + 1);
    return paired;
}

void Manage_Pairing(OXLVAL *paired)
{
    Ensure_Writable_Cell(paired);
    paired->header.bits |= NODE_FLAG_MANAGED;
}

void Unmanage_Pairing(OXLVAL *paired)
{
    READABLE(paired);
    OXL_ASSERT(paired->header.bits & NODE_FLAG_MANAGED);
    paired->header.bits &= ~NODE_FLAG_MANAGED;
}

void Free_Pairing(OXLVAL *paired)
{
    READABLE(paired);
    OXL_ASSERT(not (paired->header.bits & NODE_FLAG_MANAGED));
    Release_Pool_Unit(SER_POOL, paired);
}


//=//// SERIES DATA ///////////////////////////////////////////////////////=//

namespace {

// What the data pools' choice reads of their set-up, which start-up fixes:
// the sweep reads it once, not once for each series it frees.
struct Pool_Setup {
    OXLPOL *pools;
    const uint8_t *size_map;
    bool always_malloc;
};

inline Pool_Setup Current_Pool_Setup() {
    return {Mem_Pools, PG_Pool_Map, PG_Always_Malloc};
}

// Whether a data block of this many bytes comes from (and goes back to) a
// pool rather than the heap.
inline bool Is_Pooled_Size(uint64_t total, Pool_Setup setup) {
    return not setup.always_malloc and total <= MAX_POOLED_SIZE
        and setup.size_map[total] < SER_POOL;
}

inline bool Is_Pooled_Size(uint64_t total) {
    return Is_Pooled_Size(total, Current_Pool_Setup());
}

// Heap blocks of growing series are rounded up to whole pages.
constexpr uint64_t HEAP_ROUNDING = 4096;

}  // namespace

// Allocates dynamic data for `capacity` units.  Returns false, leaving the
// series as it was, when the heap refuses or when the size would pass
// 2,147,483,647 bytes; the callers fail with no-memory.
bool Try_Alloc_Series_Data(OXLSER *s, uint64_t capacity)
{
    OXL_ASSERT(IS_SER_DYNAMIC(s));

    uint32_t wide = SER_WIDE(s);
    uint64_t size = capacity * wide;
    if (size > MAX_SERIES_BYTES)
        return false;

    uint8_t *data;
    if (
        not PG_Always_Malloc
        and size <= MAX_POOLED_SIZE
        and Pool_For_Size(size) < SER_POOL
    ){
        uint32_t pool_id = Pool_For_Size(size);
        data = static_cast<uint8_t *>(Take_Unit(pool_id));
        size = Mem_Pools[pool_id].wide;
        Clear_Series_Flag(s, SERIES_FLAG_POWER_OF_2);
    }
    else {
        if (Get_Series_Flag(s, SERIES_FLAG_POWER_OF_2)) {
            uint64_t len = 2048;
            while (len < size)
                len *= 2;
            // Rounding past the largest series would fail a size that is
            // itself allowed: such a block is taken at its exact size.
            if (len <= MAX_SERIES_BYTES)
                size = len;
            if (size % wide == 0)
                Clear_Series_Flag(s, SERIES_FLAG_POWER_OF_2);
        }
        data = static_cast<uint8_t *>(Alloc_Mem(size));
        if (not data)
            return false;
        Mem_Pools[SYSTEM_POOL].has += static_cast<uint32_t>(size);
        ++Mem_Pools[SYSTEM_POOL].free;
    }

    OXL_ASSERT(size % wide == 0);
    s->content.dynamic.data = data;
    s->content.dynamic.bias_word = 0;
    // The size is below 2^31 here: a 32-bit division is enough.
    s->content.dynamic.rest = static_cast<uint32_t>(size) / wide;
    s->content.dynamic.used = 0;
    s->content.dynamic.unformatted = 0;

    Debit_Ballast(static_cast<int64_t>(size));
    return true;
}

OXLSER *Try_New_Pooled_Array_Node(uintptr_t flags, uint32_t cells)
{
    OXL_ASSERT(not (flags & NODE_FLAG_CELL));
    uint64_t size = uint64_t{cells} * sizeof(RELVAL);
    if (not Is_Pooled_Size(size))
        return nullptr;
    uint32_t pool_id = Pool_For_Size(size);

    // The node pool is filled first, as taking the node first would.
    if (not Mem_Pools[SER_POOL].first)
        Fill_Pool(&Mem_Pools[SER_POOL]);
    if (not Mem_Pools[pool_id].first)
        Fill_Pool(&Mem_Pools[pool_id]);
    return Take_Pooled_Array_Node(flags, pool_id, sizeof(RELVAL));
}

namespace {

// Gives a data block back to its pool (at the head of the free list) or to
// the heap: in line here, where series decay.
inline void Free_Series_Data(uint8_t *unbiased, uint64_t total, Pool_Setup setup)
{
    if (Is_Pooled_Size(total, setup)) {
        OXLPOL *pool = &setup.pools[setup.size_map[total]];
        OXL_ASSERT(pool->wide >= total);
        Next_Free(unbiased) = pool->first;
        pool->first = unbiased;
        ++pool->free;
        *mutable_FIRST_BYTE(unbiased) = FREED_SERIES_BYTE;
    }
    else {
        OXL_ASSERT(unbiased != nullptr);
        Free_Mem(unbiased, total);
        setup.pools[SYSTEM_POOL].has -= static_cast<uint32_t>(total);
        ++setup.pools[SYSTEM_POOL].free;
    }
}

inline void Free_Series_Data(uint8_t *unbiased, uint64_t total)
{
    Free_Series_Data(unbiased, total, Current_Pool_Setup());
}

}  // namespace

void Free_Unbiased_Series_Data(uint8_t *unbiased, uint64_t total)
{
    Free_Series_Data(unbiased, total);
}


//=//// FREEING AND DECAY /////////////////////////////////////////////////=//

// The list keeps creation order, and each active trap's recorded length
// counts the entries that were there when it was set: so the series made
// since a trap are exactly those above its length, which is what the trap
// frees when a failure reaches it.  Removing an entry closes the hole by
// moving the later ones down (searching from the end, where the series
// usually handed over or freed are, keeps this short), and every trap that
// counted the removed entry counts one fewer.  An inner trap never counts
// fewer entries than the traps around it, so the walk stops at the first
// trap that did not count it: the cost does not grow with the number of
// traps set (a relaxed scan of deeply nested text sets one per level).
void Remove_From_Manuals(OXLSER *s)
{
    uint32_t used = SER_USED(GC_Manuals);
    OXL_ASSERT(used > 0);
    OXLSER **list = reinterpret_cast<OXLSER **>(Series_Data_Raw(GC_Manuals));

    uint32_t n = used - 1;
    while (list[n] != s) {
        if (n == 0)
            Panic_Series_Message(s, "Series not in list of last manually added series");
        --n;
    }
    memmove(list + n, list + n + 1, (used - 1 - n) * sizeof(OXLSER *));

    for (OXLTRAP *trap = Saved_State; trap != nullptr; trap = trap->last_state) {
        if (trap->manuals_len <= n)
            break;
        --trap->manuals_len;
    }

    Set_Series_Used(GC_Manuals, used - 1);
    Zero_Series_Tail(GC_Manuals);
}

void Free_Unmanaged_Series(OXLSER *s)
{
    if (IS_FREE_NODE(s))
        Panic_Series_Message(s, "Trying to Free_Umanaged_Series() on already freed series");
    if (IS_SER_MANAGED(s))
        Panic_Series_Message(s, "Trying to Free_Unmanaged_Series() on a GC-managed series");

    Remove_From_Manuals(s);
    GC_Kill_Series(s);
}

namespace {

// Takes what a series holds: its data, its bookmarks or interning, a
// request's device hold.  A series swept by a collection is not looked for
// in the list of recent expansions (the collection cleared the list's slots
// naming the series it sweeps before it began), and what would keep its
// node readable is not written, since the node is freed right after.
// Returns the bytes of data given back, which the caller credits to the
// ballast (Credit_Ballast): the sweep credits them all at once.
[[gnu::always_inline]] inline uint64_t Decay_Series_Core(
    OXLSER *s, bool swept, Pool_Setup setup = Current_Pool_Setup()
){
    uint64_t freed = 0;
    OXL_ASSERT(not Get_Series_Info(s, SERIES_INFO_INACCESSIBLE));

    // A device request's device lets go of what the request holds (a file
    // port dropped without CLOSE keeps no descriptor open).
    if (Get_Series_Info(s, SERIES_INFO_DEVREQ))
        OS_Release_Devreq(s);

    if (IS_SER_STRING(s)) {
        if (Get_Series_Flag(s, SERIES_FLAG_STRING_NONSYMBOL)) {
            if (s->link.node)  // the bookmark array belongs to the string
                GC_Kill_Series(s->link.node);
            s->link.node = nullptr;
        }
        else
            GC_Kill_Interning(static_cast<OXLSTR *>(s));
    }

    if (not swept) {
        OXLSER **prior = Prior_Expand;  // read once: the stores below alias it
      #pragma GCC unroll 8
        for (int n = 1; n < MAX_EXPAND_LIST; ++n)
            if (prior[n] == s)
                prior[n] = nullptr;
    }
  #if OXL_CHECKED
    else {
        for (int n = 1; n < MAX_EXPAND_LIST; ++n)
            OXL_ASSERT(Prior_Expand[n] != s);
    }
  #endif

    if (IS_SER_DYNAMIC(s)) {
        // Take what freeing needs before the content may be overwritten.
        uint32_t wide = SER_WIDE(s);
        uint8_t *unbiased = s->content.dynamic.data
            - static_cast<size_t>(SER_BIAS(s)) * wide;
        uint64_t total = SER_TOTAL(s);

        // A context or action keeps its archetype readable as the one cell
        // of what is now an inline array (a swept node is freed right after,
        // so nothing will read it).
        if (
            not swept and IS_SER_ARRAY(s)
            and Get_Array_Flag(s, ARRAY_FLAG_IS_VARLIST | ARRAY_FLAG_IS_PARAMLIST)
        ){
            memcpy(&s->content, s->content.dynamic.data, sizeof(OXLVAL));
        }

        Free_Series_Data(unbiased, total, setup);
        freed = total;

        if (not swept)  // a swept node's info is overwritten as it is freed
            Set_Ser_Len_Byte(s, 1);
    }
    else if (IS_SER_ARRAY(s)) {
        // A managed handle whose array is its own: run its cleaner.
        OXLVAL *single = reinterpret_cast<OXLVAL *>(&s->content);
        if (
            KIND_BYTE_UNCHECKED(single) == OXL_HANDLE
            and PAYLOAD(Any, single).first.node == NOD(s)
            and s->misc.cleaner
        ){
            s->misc.cleaner(single);
        }
    }

    if (not swept)
        Set_Series_Info(s, SERIES_INFO_INACCESSIBLE);
    return freed;
}

// Freed data raises the ballast, up to MAX_BALLAST_CREDIT.  Crediting a sum
// at once leaves the ballast where crediting each part in turn would.
inline void Credit_Ballast(uint64_t bytes)
{
    if (GC_Ballast < MAX_BALLAST_CREDIT)
        GC_Ballast = std::min<int64_t>(
            GC_Ballast + static_cast<int64_t>(bytes), MAX_BALLAST_CREDIT
        );
}

// A freed series node is poisoned: the free chain runs through LINK, so
// info and MISC are free to carry the poison.  The tick is the current
// one (the sweep reads it once: nothing evaluates while it runs).
inline void Poison_Freed_Series_Node(OXLSER *s, uint64_t tick = TG_Eval_Tick)
{
    s->info.bits = FLAG_WIDE_BYTE_OR_0(77);
    s->misc.u = 0xF4EEF4EEE;
    s->tick = tick;
}

// Back on the node pool's free list (announcing a monitored series), then
// poisoned.
inline void Release_Series_Node(OXLSER *s)
{
    Release_Unit(SER_POOL, s);
    Poison_Freed_Series_Node(s);
    ++PG_Oxl_Stats->series_freed;
}

// The units a sweep frees, chained in the order it meets them, and joined
// to the tail of the node pool's free list at its end: the free list ends
// as if each had been released in turn (a unit that the sweep's freeing
// releases meanwhile, such as a string's bookmarks, goes ahead of them).
// The chain begins at an anchor, a unit-like pair of words whose second
// is where the first unit is linked; its tail and count are plain locals
// of the sweep, apart from the anchor (whose address is taken), so that
// they stay in registers through the walk.
//
// Links a unit at the chain's tail and counts it.
[[gnu::always_inline]] inline void Link_Chained_Unit(
    void *&last, uint32_t &count, void *unit
){
    Next_Free(last) = unit;
    last = unit;
    ++count;
}

// A unit joins the chain announced if monitored, and reading as free
// (Mark_Node_Unit_Freed).
[[gnu::always_inline]] inline void Chain_Freed_Unit(
    void *&last, uint32_t &count, void *unit
){
    Mark_Node_Unit_Freed(unit);
    Link_Chained_Unit(last, count, unit);
}

// The same for a series known not to be monitored: it only reads as free.
[[gnu::always_inline]] inline void Chain_Unmonitored_Unit(
    void *&last, uint32_t &count, void *unit
){
    *mutable_FIRST_BYTE(unit) = FREED_SERIES_BYTE;
    Link_Chained_Unit(last, count, unit);
}

void Join_Freed_To_Node_Pool(void *const anchor[2], void *last, uint32_t count)
{
    if (count == 0)
        return;
    Next_Free(last) = nullptr;
    OXLPOL *pool = &Mem_Pools[SER_POOL];
    if (not pool->last) [[unlikely]]  // the list is empty: behind a segment
        Fill_Pool(pool);
    Next_Free(pool->last) = anchor[1];
    pool->last = last;
    pool->free += count;
}

}  // namespace

void GC_Kill_Series(OXLSER *s)
{
    if (IS_FREE_NODE(s))
        Panic_Series_Message(s, "Freeing already freed node.");

    if (not Get_Series_Info(s, SERIES_INFO_INACCESSIBLE))
        Credit_Ballast(Decay_Series_Core(s, false));

    Release_Series_Node(s);

    // The flag is read first: a collection kills many series at a time,
    // and a locked write for each would cost more than the test.
    if (GC_Ballast > 0 and (Eval_Signals.load(std::memory_order_relaxed) & SIG_RECYCLE))
        Eval_Signals.fetch_and(~SIG_RECYCLE);
}

// Whether a series is a dynamic array whose data is still there and that
// is neither a device request nor monitored: the commonest garbage, which
// the sweep frees by Free_Swept_Array_Data.  The info bits, the width byte
// (0 for an array) and the length byte (255 for a dynamic series) are
// tested at once.
[[gnu::always_inline]] inline bool Is_Plain_Dynamic_Array(const OXLSER *s)
{
    constexpr uintptr_t mask = SERIES_INFO_INACCESSIBLE | SERIES_INFO_DEVREQ
        | SERIES_INFO_MONITORED | SERIES_INFO_WIDE_MASK | SERIES_INFO_LEN_MASK;
    return (s->info.bits & mask)
        == (FLAG_WIDE_BYTE_OR_0(0) | FLAG_LEN_BYTE_OR_255(SERIES_LEN_BYTE_DYNAMIC));
}

// What Decay_Series_Core does for a swept series that Is_Plain_Dynamic_Array
// passes (such an array is no string and has no handle to clean): its data
// block goes back, 32-byte cells wide.  Returns the bytes given back.
[[gnu::always_inline]] inline uint64_t Free_Swept_Array_Data(
    OXLSER *s, Pool_Setup setup
){
    static_assert(sizeof(RELVAL) == 32);
    OXL_ASSERT(IS_SER_ARRAY(s) and IS_SER_DYNAMIC(s) and SER_WIDE(s) == 32);
  #if OXL_CHECKED
    for (int n = 1; n < MAX_EXPAND_LIST; ++n)
        OXL_ASSERT(Prior_Expand[n] != s);
  #endif
    uint64_t bias = SER_BIAS(s);
    uint8_t *unbiased = s->content.dynamic.data - bias * sizeof(RELVAL);
    uint64_t total = (s->content.dynamic.rest + bias) * sizeof(RELVAL);
    OXL_ASSERT(total == SER_TOTAL(s));
    Free_Series_Data(unbiased, total, setup);
    return total;
}

// The sweep walks the node pool here, beside the code that frees, so that
// freeing each garbage series costs no call.  The commonest units, those
// that survive and the free ones, are tested for first.  The data freed
// is credited to the ballast, and the series freed to the statistics, once
// at the end: nothing the sweep calls reads either.
uint32_t Sweep_Node_Units(bool *swept_series)
{
    OXL_ASSERT(GC_Recycling);
    OXL_ASSERT(Mem_Pools[SER_POOL].wide == sizeof(OXLSER));

    uint32_t series_freed = 0;
    uint64_t credit = 0;
    void *anchor[2] = {nullptr, nullptr};
    void *last = anchor;
    uint32_t count = 0;
    const Pool_Setup setup = Current_Pool_Setup();
    const uint64_t tick = TG_Eval_Tick;
    For_Each_Node_Unit([&](OXLNOD *node) {
        OXLSER *unit = reinterpret_cast<OXLSER *>(node);
        uint8_t byte = FIRST_BYTE(unit);
        if ((byte >> 4) == 0xB) {  // managed, marked: survives
            *mutable_FIRST_BYTE(unit) = byte & ~NODE_FLAG_MARKED;
            return;
        }
        if (byte == FREED_SERIES_BYTE)
            return;

        switch (byte >> 4) {
          case 0x8:  // unmanaged, unmarked: its owner frees it
            break;

          case 0xA:  // managed, unmarked: garbage
            if (byte & NODE_FLAG_CELL) {
                if (byte & NODE_FLAG_ROOT)
                    Panic_Series_Message(unit, "API handle flag on a pairing");
                Chain_Freed_Unit(last, count, unit);
            }
            else {
                if (Is_Plain_Dynamic_Array(unit)) {
                    credit += Free_Swept_Array_Data(unit, setup);
                    Chain_Unmonitored_Unit(last, count, unit);
                }
                else {
                    if (not Get_Series_Info(unit, SERIES_INFO_INACCESSIBLE))
                        credit += Decay_Series_Core(unit, true, setup);
                    Chain_Freed_Unit(last, count, unit);
                }
                Poison_Freed_Series_Node(unit, tick);
                ++series_freed;
            }
            break;

          case 0xC:  // free, with other bits than a freed node's
            Panic_Series_Message(unit, "Free node with unexpected flags in the node pool");

          case 0x9:
            Panic_Series_Message(unit, "Marked node that is not managed found by the sweep");

          default:  // no node bit, or free with other bits
            Panic_Series_Message(unit, "Unexpected first byte in the node pool");
        }
    });
    Join_Freed_To_Node_Pool(anchor, last, count);
    Credit_Ballast(credit);
    PG_Oxl_Stats->series_freed += series_freed;
    *swept_series = series_freed != 0;
    return count;
}

void Decay_Series(OXLSER *s)
{
    Credit_Ballast(Decay_Series_Core(s, false));
}


//=//// EXPANSION /////////////////////////////////////////////////////////=//

void Expand_Series(OXLSER *s, uint32_t index, uint32_t delta)
{
    OXL_ASSERT(index <= SER_USED(s));
    if (static_cast<int32_t>(delta) < 0)
        Fail_Past_End();
    if (delta == 0)
        return;

    uint32_t wide = SER_WIDE(s);
    bool is_array = IS_SER_ARRAY(s);
    uint32_t used = SER_USED(s);

    // Room at the tail of a dynamic block whose cells there are prepared
    // (appending, the commonest growth): nothing moves.
    if (
        index == used and IS_SER_DYNAMIC(s)
        and uint64_t{s->content.dynamic.rest} >= uint64_t{used} + delta + 1
        and (not is_array or used + delta < Formatted_End(s))
    ){
        uint32_t tail = used + delta;
        s->content.dynamic.used = tail;
        if (is_array) {
            RELVAL *at = reinterpret_cast<RELVAL *>(s->content.dynamic.data) + used;
            for (uint32_t n = 0; n < delta; ++n)
                Prepare_Array_Cell(at + n);
            Set_Array_Len_And_Terminate(static_cast<OXLARR *>(s), tail);
        }
        else
            memset(s->content.dynamic.data + static_cast<size_t>(tail) * wide, 0, wide);
        return;
    }

    // Room at the head: take it back from the bias, moving nothing.
    if (IS_SER_DYNAMIC(s) and index == 0 and SER_BIAS(s) >= delta) {
        s->content.dynamic.data -= static_cast<size_t>(wide) * delta;
        s->content.dynamic.used += delta;
        s->content.dynamic.rest += delta;
        Set_Series_Bias(s, SER_BIAS(s) - delta);
        if (is_array) {
            RELVAL *head = reinterpret_cast<RELVAL *>(s->content.dynamic.data);
            for (uint32_t n = 0; n < delta; ++n)
                Prepare_Array_Cell(head + n);
        }
        return;
    }

    // Room inside the block, with one unit left for the terminator.
    if (static_cast<uint64_t>(SER_REST(s)) >= static_cast<uint64_t>(used) + delta + 1) {
        if (
            is_array and IS_SER_DYNAMIC(s) and s->content.dynamic.unformatted != 0
        ){
            Format_Array_Capacity(s, used + delta);  // before cells move there
        }
        uint8_t *data = Series_Data_Raw(s);
        memmove(
            data + static_cast<size_t>(index + delta) * wide,
            data + static_cast<size_t>(index) * wide,
            static_cast<size_t>(used - index) * wide
        );
        Set_Series_Used(s, used + delta);
        if (is_array) {
            RELVAL *at = reinterpret_cast<RELVAL *>(data) + index;
            for (uint32_t n = 0; n < delta; ++n)
                Prepare_Array_Cell(at + n);
        }
        Term_Series_Tail(s);
        return;
    }

    // Reallocation.
    if (Get_Series_Flag(s, SERIES_FLAG_FIXED_SIZE))
        Fail_Locked_Series();

    if (Oxl_Opts and Oxl_Opts->watch_expand) {
        printf("Expand %p wide: %d tail: %d delta: %d\n",
               static_cast<void *>(s), static_cast<int>(wide),
               static_cast<int>(used), static_cast<int>(delta));
        fflush(stdout);
    }

    // A series among the last five grown doubles; others get exactly what
    // they need plus the terminator.
    uint64_t needed = static_cast<uint64_t>(used) + delta;
    uint64_t x = 1;
    int slot = 0;
    bool found = false;
    for (int n = 0; n < MAX_EXPAND_LIST; ++n) {
        if (Prior_Expand[n] == s) {
            x = needed + 1;
            found = true;
            break;
        }
        if (Prior_Expand[n] == nullptr)
            slot = n;
    }

    uint64_t capacity = needed + x;
    if (capacity * wide > MAX_SERIES_BYTES and x > 1)
        capacity = needed + 1;  // doubling is too much

    // A block from the heap is rounded up to whole pages, not to a power of
    // two (which, after doubling, could nearly quadruple it).  Its cells are
    // prepared only as the length comes near them, and it is resized where
    // it is when it can be: so the pages of its capacity not yet used are
    // never touched, and growth costs memory only as it comes into use.
    bool large = capacity * wide > MAX_POOLED_SIZE;
    if (large) {
        uint64_t bytes = (capacity * wide + HEAP_ROUNDING - 1) / HEAP_ROUNDING * HEAP_ROUNDING;
        if (bytes <= MAX_SERIES_BYTES)
            capacity = bytes / wide;
    }

    OxlSeriesContent old_content = s->content;
    uintptr_t old_header = s->header.bits;
    uint8_t old_len_byte = SER_LEN_BYTE(s);
    bool was_dynamic = IS_SER_DYNAMIC(s);
    uint8_t *old_data = Series_Data_Raw(s);
    uint64_t old_total = 0;
    uint8_t *old_unbiased = nullptr;
    if (was_dynamic) {
        old_total = SER_TOTAL(s);
        old_unbiased = old_data - static_cast<size_t>(SER_BIAS(s)) * wide;
    }
    else
        old_data = old_content.fixed;

    // A heap block with no bias is resized where it is: its content stays,
    // and only the units after the index move.
    bool resized = false;
    if (
        large and was_dynamic and SER_BIAS(s) == 0
        and not Is_Pooled_Size(old_total)
    ){
        uint64_t size = capacity * wide;
        uint8_t *data = static_cast<uint8_t *>(
            Try_Realloc_Mem(old_unbiased, old_total, size));
        if (not data)
            Fail_No_Memory(size);
        Mem_Pools[SYSTEM_POOL].has += static_cast<uint32_t>(size - old_total);
        ++Mem_Pools[SYSTEM_POOL].free;
        s->content.dynamic.data = data;
        s->content.dynamic.rest = static_cast<uint32_t>(capacity);
        s->content.dynamic.unformatted = 0;
        Debit_Ballast(static_cast<int64_t>(size - old_total));  // what it adds
        memmove(
            data + static_cast<size_t>(index + delta) * wide,
            data + static_cast<size_t>(index) * wide,
            static_cast<size_t>(used - index) * wide
        );
        resized = true;
    }
    else {
        if (large)
            Clear_Series_Flag(s, SERIES_FLAG_POWER_OF_2);
        else
            Set_Series_Flag(s, SERIES_FLAG_POWER_OF_2);
        Set_Ser_Len_Byte(s, SERIES_LEN_BYTE_DYNAMIC);
        if (not Try_Alloc_Series_Data(s, capacity)) {
            s->content = old_content;
            s->header.bits = old_header;
            Set_Ser_Len_Byte(s, old_len_byte);
            Fail_No_Memory(capacity * wide);
        }
        if (is_array and not large)
            Prepare_Array_Cells(static_cast<OXLARR *>(s), static_cast<uint32_t>(capacity - 1));

        uint8_t *data = s->content.dynamic.data;
        memcpy(data, old_data, static_cast<size_t>(index) * wide);
        memcpy(
            data + static_cast<size_t>(index + delta) * wide,
            old_data + static_cast<size_t>(index) * wide,
            static_cast<size_t>(used - index) * wide
        );
    }

    if (not found)
        Prior_Expand[slot] = s;

    if (is_array and large) {
        // The opened cells, the block's END, and the cells from the new END
        // on as the length will reach them.
        RELVAL *cells = reinterpret_cast<RELVAL *>(s->content.dynamic.data);
        for (uint32_t n = index; n < index + delta; ++n)
            Prepare_Array_Cell(cells + n);
        uint32_t last = s->content.dynamic.rest - 1;
        Check_Cell_Alignment(cells + last, Oxl_Where::current());
        Set_Cell_Header_32(cells + last, NODE_FLAG_NODE);
        s->content.dynamic.unformatted = last - static_cast<uint32_t>(needed);
        Format_Array_Capacity(s, static_cast<uint32_t>(needed));
    }
    s->content.dynamic.used = static_cast<uint32_t>(needed);

    if (was_dynamic and not resized)
        Free_Unbiased_Series_Data(old_unbiased, old_total);

    ++PG_Oxl_Stats->series_expanded;
    Term_Series_Tail(s);
}

void Remake_Series(OXLSER *s, uint32_t units, uint8_t wide, uintptr_t flags)
{
    bool preserve = (flags & NODE_FLAG_NODE) != 0;
    OXL_ASSERT((flags & ~(NODE_FLAG_NODE | SERIES_FLAG_POWER_OF_2)) == 0);
    OXL_ASSERT(not preserve or wide == SER_WIDE_BYTE(s));
    OXL_ASSERT(not Get_Series_Flag(s, SERIES_FLAG_FIXED_SIZE));

    uint32_t old_wide = SER_WIDE(s);
    uint32_t old_used = SER_USED(s);
    OxlSeriesContent old_content = s->content;
    uintptr_t old_header = s->header.bits;
    uint8_t old_wide_byte = SER_WIDE_BYTE(s);
    uint8_t old_len_byte = SER_LEN_BYTE(s);
    bool was_dynamic = IS_SER_DYNAMIC(s);
    uint8_t *old_data = old_content.fixed;
    uint8_t *old_unbiased = nullptr;
    uint64_t old_total = 0;
    if (was_dynamic) {
        old_data = s->content.dynamic.data;
        OXL_ASSERT(old_data != nullptr);
        old_total = SER_TOTAL(s);
        old_unbiased = old_data - static_cast<size_t>(SER_BIAS(s)) * old_wide;
    }

    s->header.bits |= flags;
    Set_Ser_Wide_Byte(s, wide);
    Set_Ser_Len_Byte(s, SERIES_LEN_BYTE_DYNAMIC);
    uint64_t capacity = static_cast<uint64_t>(units) + 1;
    if (not Try_Alloc_Series_Data(s, capacity)) {
        s->content = old_content;
        s->header.bits = old_header;
        Set_Ser_Wide_Byte(s, old_wide_byte);
        Set_Ser_Len_Byte(s, old_len_byte);
        Fail_No_Memory(capacity * (wide == 0 ? sizeof(RELVAL) : wide));
    }

    if (IS_SER_ARRAY(s))
        Prepare_Array_Cells(static_cast<OXLARR *>(s), units);

    if (preserve) {
        uint32_t keep = old_used < units ? old_used : units;
        memcpy(s->content.dynamic.data, old_data, static_cast<size_t>(keep) * old_wide);
        s->content.dynamic.used = keep;
    }
    else
        s->content.dynamic.used = 0;

    Term_Series_Tail(s);

    if (was_dynamic)
        Free_Unbiased_Series_Data(old_unbiased, old_total);
}

void Swap_Series_Content(OXLSER *a, OXLSER *b)
{
    OXL_ASSERT(IS_SER_ARRAY(a) == IS_SER_ARRAY(b));
    OXL_ASSERT(SER_WIDE(a) == SER_WIDE(b));

    uint8_t a_len = SER_LEN_BYTE(a);
    Set_Ser_Len_Byte(a, SER_LEN_BYTE(b));
    Set_Ser_Len_Byte(b, a_len);

    std::swap(a->content, b->content);
    std::swap(a->misc, b->misc);
    std::swap(a->link, b->link);
}


//=//// START-UP AND SHUT-DOWN ////////////////////////////////////////////=//

// The pools' own tables, which nothing can run without: the program
// stops when there is no memory for them.
static void *Alloc_Startup_Mem(size_t size)
{
    void *p = Alloc_Mem(size);
    if (p == nullptr)
        panic("Out of memory error during Startup_Pools()");
    return p;
}

void Startup_Pools(int scale)
{
    const char *env = getenv("K7_ALWAYS_MALLOC");
    if (env and strtol(env, nullptr, 10) != 0)
        PG_Always_Malloc = true;
    if (PG_Always_Malloc) {
        printf(
            "**\n** K7_ALWAYS_MALLOC is nonzero in environment variable!\n"
            "** (Or hardcoded PG_Always_Malloc = true in initialization)\n"
            "** Memory allocations aren't pooled, expect slowness...\n**\n"
        );
        fflush(stdout);
    }

    uint32_t num = 1;
    uint32_t den = 1;
    if (scale > 0)
        num = static_cast<uint32_t>(scale);
    else if (scale < 0)
        den = static_cast<uint32_t>(-static_cast<int64_t>(scale));

    Mem_Pools = static_cast<OXLPOL *>(Alloc_Startup_Mem(sizeof(OXLPOL) * MAX_POOLS));
    for (uint32_t n = 0; n < MAX_POOLS; ++n) {
        OXLPOL *pool = &Mem_Pools[n];
        pool->segs = nullptr;
        pool->first = nullptr;
        pool->last = nullptr;
        pool->wide = Pool_Table[n].wide;
        if (pool->wide % 8 != 0)
            panic("memory pool width is not 64-bit aligned");
        pool->units = (Pool_Table[n].units * num) / den;
        if (pool->units < 2)
            pool->units = 2;
        pool->free = 0;
        pool->has = 0;
    }

    PG_Pool_Map = static_cast<uint8_t *>(Alloc_Startup_Mem(MAX_POOLED_SIZE + 1));
    for (uint32_t n = 0; n <= MAX_POOLED_SIZE; ++n) {
        uint32_t pool;
        if (n <= 8)
            pool = 0;
        else if (n <= 512)
            pool = (n - 1) >> 5;
        else if (n <= 1024)
            pool = 12 + ((n - 1) >> 7);
        else
            pool = 20 + ((n - 1) >> 10);
        PG_Pool_Map[n] = static_cast<uint8_t>(pool);
    }

    PG_Oxl_Stats = static_cast<OXLSTATS *>(Alloc_Startup_Mem(sizeof(OXLSTATS)));
    memset(PG_Oxl_Stats, 0, sizeof(OXLSTATS));

    // Made managed so that it is not entered into itself, then made manual:
    // the list of manual series is a manual series listed nowhere.
    GC_Manuals = Make_Series(15, sizeof(OXLSER *), NODE_FLAG_MANAGED);
    Clear_Series_Flag(GC_Manuals, NODE_FLAG_MANAGED);

    Prior_Expand = static_cast<OXLSER **>(Alloc_Startup_Mem(sizeof(OXLSER *) * MAX_EXPAND_LIST));
    memset(Prior_Expand, 0, sizeof(OXLSER *) * MAX_EXPAND_LIST);
    Prior_Expand[0] = reinterpret_cast<OXLSER *>(1);  // a non-null placeholder
}

void Shutdown_Pools(void)
{
    GC_Kill_Series(GC_Manuals);
    GC_Manuals = nullptr;

    // Only when the pool's count says some node is still in use are its
    // segments walked to name one.
    OXLPOL *node_pool = &Mem_Pools[SER_POOL];
    OXLSEG *first_seg = node_pool->free == node_pool->has ? nullptr : node_pool->segs;
    for (OXLSEG *seg = first_seg; seg; seg = seg->next) {
        uint8_t *unit = reinterpret_cast<uint8_t *>(seg + 1);
        for (uint32_t n = 0; n < node_pool->units; ++n, unit += node_pool->wide) {
            if (IS_FREE_NODE(unit))
                continue;
            printf("At least one leaked series at shutdown...\n");
            if (reinterpret_cast<OXLNOD *>(unit)->header.bits & NODE_FLAG_MANAGED)
                printf("And it's MANAGED, which *really* shouldn't happen\n");
            fflush(stdout);
            panic(unit);
        }
    }

    for (uint32_t n = 0; n < MAX_POOLS; ++n) {
        OXLPOL *pool = &Mem_Pools[n];
        OXLSEG *seg = pool->segs;
        while (seg) {
            OXLSEG *next = seg->next;
            uint64_t size = seg->size;
            OXL_ASSERT(size == static_cast<uint64_t>(pool->units) * pool->wide + sizeof(OXLSEG));
            Free_Mem(seg, size);
            seg = next;
        }
    }

    Free_Mem(Mem_Pools, sizeof(OXLPOL) * MAX_POOLS);
    Mem_Pools = nullptr;
    Free_Mem(PG_Pool_Map, MAX_POOLED_SIZE + 1);
    PG_Pool_Map = nullptr;
    Free_Mem(Prior_Expand, sizeof(OXLSER *) * MAX_EXPAND_LIST);
    Prior_Expand = nullptr;
    Free_Mem(PG_Oxl_Stats, sizeof(OXLSTATS));
    PG_Oxl_Stats = nullptr;

    if (PG_Mem_Usage != 0) {
        printf("*** PG_Mem_Usage = %lu ***\n",
               static_cast<unsigned long>(static_cast<uint32_t>(PG_Mem_Usage)));
        printf(
            "Memory accounting imbalance: Oxlan internally tracks how much\n"
            "memory it uses to know when to garbage collect, etc.  For\n"
            "some reason this accounting did not balance to zero on exit.\n"
            "Run under Valgrind with --leak-check=full --track-origins=yes\n"
            "to find out why this is happening.\n"
        );
        fflush(stdout);
    }
}


//=//// SELF-CHECKS ///////////////////////////////////////////////////////=//

namespace {

// True when the unit lies wholly inside the segment's units.
bool Unit_In_Segment(const OXLPOL *pool, const OXLSEG *seg, const void *unit) {
    const uint8_t *first = reinterpret_cast<const uint8_t *>(seg + 1);
    const uint8_t *end = first + static_cast<uint64_t>(pool->units) * pool->wide;
    const uint8_t *p = static_cast<const uint8_t *>(unit);
    return p >= first and p < end
        and static_cast<uint64_t>(p - first) % pool->wide == 0;
}

}  // namespace

bool Is_Node_Pool_Unit(const void *p)
{
    if (Mem_Pools == nullptr)
        return false;
    const OXLPOL *pool = &Mem_Pools[SER_POOL];
    for (const OXLSEG *seg = pool->segs; seg; seg = seg->next)
        if (Unit_In_Segment(pool, seg, p))
            return true;
    return false;
}

uint32_t Check_Memory_Debug(void)
{
    // The node pool: free units carry a freed byte, and a live dynamic
    // series has room and, when its data came from a pool, exactly that
    // pool's unit size.
    OXLPOL *node_pool = &Mem_Pools[SER_POOL];
    for (OXLSEG *seg = node_pool->segs; seg; seg = seg->next) {
        uint8_t *unit = reinterpret_cast<uint8_t *>(seg + 1);
        for (uint32_t n = 0; n < node_pool->units; ++n, unit += node_pool->wide) {
            if (IS_FREE_NODE(unit)) {
                if (unit[0] != FREED_SERIES_BYTE and unit[0] != FREED_CELL_BYTE)
                    panic(unit);
                continue;
            }
            OXLSER *s = reinterpret_cast<OXLSER *>(unit);
            if (s->header.bits & NODE_FLAG_CELL)
                continue;  // a pairing
            if (not IS_SER_DYNAMIC(s))
                continue;
            if (s->content.dynamic.rest == 0)
                Panic_Series_Message(s, "Zero size allocation for dynamic series");
            if (PG_Always_Malloc)
                continue;
            uint64_t total = SER_TOTAL(s);
            if (total <= MAX_POOLED_SIZE and Pool_For_Size(total) < SER_POOL
                and Mem_Pools[Pool_For_Size(total)].wide != total)
                Panic_Series_Message(s, "Pooled series data does not fill its pool unit");
        }
    }

    // Every pool's free list: free units, each in exactly one segment,
    // as many as the pool counts.  The segments are sorted by address so
    // that a unit's segments are found by search: after a deep recursion
    // a pool has thousands of segments and millions of free units.
    uint32_t total_free = 0;
    std::vector<const OXLSEG *> segs;
    for (uint32_t pool_id = 0; pool_id <= SER_POOL; ++pool_id) {
        OXLPOL *pool = &Mem_Pools[pool_id];
        segs.clear();
        for (OXLSEG *seg = pool->segs; seg; seg = seg->next)
            segs.push_back(seg);
        std::sort(segs.begin(), segs.end(), [](const OXLSEG *a, const OXLSEG *b) {
            return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
        });
        uint64_t span = static_cast<uint64_t>(pool->units) * pool->wide;

        uint32_t walked = 0;
        for (void *unit = pool->first; unit; unit = Next_Free(unit)) {
            if (not IS_FREE_NODE(unit))
                panic(unit);
            // The segments starting at or below the unit whose units reach
            // past it (all are the same size, so the walk back stops at the
            // first that ends below it).
            uintptr_t u = reinterpret_cast<uintptr_t>(unit);
            auto above = std::upper_bound(segs.begin(), segs.end(), u,
                [](uintptr_t at, const OXLSEG *seg) {
                    return at < reinterpret_cast<uintptr_t>(seg + 1);
                });
            uint32_t homes = 0;
            for (auto it = above; it != segs.begin(); ) {
                --it;
                if (reinterpret_cast<uintptr_t>(*it + 1) + span <= u)
                    break;
                homes += Unit_In_Segment(pool, *it, unit) ? 1 : 0;
            }
            if (homes > 1) {
                printf("node belongs to more than one segment\n");
                fflush(stdout);
                panic(unit);
            }
            if (homes == 0) {
                printf("node does not belong to one of the pool's segments\n");
                fflush(stdout);
                panic(unit);
            }
            ++walked;
        }
        if (walked != pool->free)
            panic("actual free node count does not agree with pool header");
        total_free += walked;
    }
    return total_free;
}

void Assert_Pointer_Detection_Working(void)
{
    OXL_ASSERT(Detect_Oxlan_Pointer("") == DETECTED_AS_UTF8);
    OXL_ASSERT(Detect_Oxlan_Pointer(PG_Empty_Array) == DETECTED_AS_SERIES);
    OXL_ASSERT(Detect_Oxlan_Pointer(&PG_Blank_Value) == DETECTED_AS_CELL);

    uint8_t freed_cell[sizeof(OXLVAL)] = {FREED_CELL_BYTE};
    OXL_ASSERT(Detect_Oxlan_Pointer(freed_cell) == DETECTED_AS_FREED_CELL);
    (void)freed_cell;

    OXL_ASSERT(Detect_Oxlan_Pointer(END_NODE) == DETECTED_AS_END);
    OXL_ASSERT(not (END_NODE->header.bits & NODE_FLAG_MANAGED));

    OXLSER *s = Make_Series(1, 1, 0);
    OXL_ASSERT(Detect_Oxlan_Pointer(s) == DETECTED_AS_SERIES);
    Free_Unmanaged_Series(s);
    OXL_ASSERT(Detect_Oxlan_Pointer(s) == DETECTED_AS_FREED_SERIES);
}

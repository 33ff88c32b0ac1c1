// Memory pools: the size map, pool scaling, taking and releasing units,
// reuse order, heap data and its rounding, K7_ALWAYS_MALLOC, the ballast
// and the accounting checked at shut-down.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "sys-boot.hpp"
#include "sys-node.hpp"
#include "sys-oxlser.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "core-fixture.hpp"

namespace {

class Pools : public ::testing::Test {
  protected:
    int64_t usage_before = 0;

    void SetUp() override {
        unsetenv("K7_ALWAYS_MALLOC");
        PG_Always_Malloc = false;
        GC_Ballast = 3000000;
        Eval_Signals.store(0);
        Eval_Count.store(10000);
        usage_before = PG_Mem_Usage;
        Startup_Pools(0);
    }

    void TearDown() override {
        Shutdown_Pools();
        PG_Always_Malloc = false;
        EXPECT_EQ(PG_Mem_Usage, usage_before) << "tracked memory not balanced";
    }

    // The free list of a pool, walked through the units' second word.
    static uint32_t Count_Free_List(uint32_t pool_id) {
        uint32_t n = 0;
        for (void *u = Mem_Pools[pool_id].first; u; u = static_cast<void **>(u)[1])
            ++n;
        return n;
    }
};


TEST_F(Pools, SizeMapPicksTheNarrowestPool)
{
    struct { uint32_t size; uint32_t pool; } cases[] = {
        {0, 0}, {8, 0}, {9, 0}, {32, 0}, {33, 1}, {512, 15}, {513, 16},
        {1024, 19}, {1025, 21}, {4096, 23}
    };
    for (auto &c : cases)
        EXPECT_EQ(Pool_For_Size(c.size), c.pool) << "size " << c.size;

    // Every size goes to a pool wide enough, and to no pool wider than the
    // narrowest one that holds it.
    for (uint32_t n = 0; n <= MAX_POOLED_SIZE; ++n) {
        uint32_t pool = Pool_For_Size(n);
        ASSERT_LT(pool, SER_POOL);
        ASSERT_NE(pool, 20u);
        ASSERT_GE(Mem_Pools[pool].wide, n);
        for (uint32_t other = 0; other < SER_POOL; ++other) {
            if (Mem_Pools[other].wide >= n) {
                ASSERT_LE(Mem_Pools[pool].wide, Mem_Pools[other].wide) << n;
            }
        }
    }
}

TEST(PoolScale, UnitsScaleAndNeverDropBelowTwo)
{
    struct { int scale; uint32_t pool; uint32_t units; } cases[] = {
        {0, 0, 256}, {0, 24, 4096}, {0, 25, 2},
        {-4, 0, 64}, {-4, 19, 2}, {-4, 22, 2}, {-4, 24, 1024}, {-4, 25, 2},
        {2, 0, 512}, {2, 23, 8}, {2, 24, 8192}, {2, 25, 2},
    };
    for (auto &c : cases) {
        int64_t before = PG_Mem_Usage;
        Startup_Pools(c.scale);
        EXPECT_EQ(Mem_Pools[c.pool].units, c.units)
            << "scale " << c.scale << " pool " << c.pool;
        Shutdown_Pools();
        EXPECT_EQ(PG_Mem_Usage, before);
    }
}

TEST_F(Pools, ManyNodesAndDataOfEverySizeComeBack)
{
    OXLPOL &nodes = Mem_Pools[SER_POOL];

    // More series than one segment of the node pool holds, with data from
    // every data pool (each pool several segments deep).
    std::vector<OXLSER *> made;
    for (uint32_t round = 0; round < 3; ++round) {
        for (uint32_t pool = 0; pool < SER_POOL; ++pool) {
            if (pool == 20)
                continue;  // never chosen by the size map
            uint32_t size = Mem_Pools[pool].wide;
            for (uint32_t n = 0; n < Mem_Pools[pool].units + 3; ++n) {
                OXLSER *s = Make_Series(size, 1, SERIES_FLAG_ALWAYS_DYNAMIC);
                ASSERT_EQ(SER_TOTAL(s), size);
                made.push_back(s);
            }
        }
    }
    ASSERT_GT(made.size(), 4096u);
    EXPECT_GT(nodes.has, 4096u);
    for (uint32_t pool = 0; pool < SER_POOL; ++pool) {
        if (pool != 20) {
            EXPECT_LT(Mem_Pools[pool].free, Mem_Pools[pool].has) << pool;
        }
    }

    // Free in a mixed order: from the end, then the rest from the front.
    for (size_t n = made.size(); n-- > made.size() / 2; )
        Free_Unmanaged_Series(made[n]);
    for (size_t n = 0; n < made.size() / 2; ++n)
        Free_Unmanaged_Series(made[n]);

    // Every unit is free again except GC_Manuals' own node and data block.
    EXPECT_EQ(nodes.free, nodes.has - 1);
    EXPECT_EQ(Count_Free_List(SER_POOL), nodes.free);
    uint64_t manuals_total = SER_TOTAL(GC_Manuals);
    uint32_t manuals_pool = manuals_total <= MAX_POOLED_SIZE
        ? Pool_For_Size(manuals_total) : SYSTEM_POOL;
    for (uint32_t pool = 0; pool < SER_POOL; ++pool) {
        uint32_t in_use = (pool == manuals_pool) ? 1 : 0;
        EXPECT_EQ(Mem_Pools[pool].free + in_use, Mem_Pools[pool].has) << pool;
        EXPECT_EQ(Count_Free_List(pool), Mem_Pools[pool].free) << pool;
    }
}

// The audit finds each free unit's segment by a search over the segments
// sorted by address.  Half a million free units of the 32-byte pool fill
// 2,048 segments: the audit takes a moment, where trying every segment for
// every unit took a billion steps (seconds, after any deep recursion).
TEST_F(Pools, AuditOfManySegmentsTakesAMoment)
{
    std::vector<void *> units(512 * 1024);
    for (void *&u : units)
        u = Take_Pool_Unit(0);
    ASSERT_GE(Mem_Pools[0].has / Mem_Pools[0].units, 2048u);
    for (void *u : units)
        Release_Pool_Unit(0, u);

    auto start = std::chrono::steady_clock::now();
    uint32_t free = Check_Memory_Debug();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(free, units.size());
    EXPECT_LT(took.count(), 0.5);
}

// A free unit that lies in none of its pool's segments is still found.
TEST_F(Pools, AuditFindsAFreeUnitOutsideEverySegment)
{
    OXL_EXPECT_PANIC({
        for (int n = 0; n < 3000; ++n)  // many segments to search
            Take_Pool_Unit(0);
        OXLPOL *pool = &Mem_Pools[0];
        alignas(16) static uint8_t stray[32];
        memcpy(stray, pool->first, sizeof stray);  // a free unit's bytes
        reinterpret_cast<void **>(stray)[1] = pool->first;
        pool->first = stray;
        ++pool->free;
        Check_Memory_Debug();
    }, "node does not belong to one of the pool's segments");
}

TEST_F(Pools, FreedNodeGoesLastFreedDataUnitGoesFirst)
{
    // A freed node is handed out only after every other free node.
    OXLSER *s = Make_Series(4, 1, 0);
    Free_Unmanaged_Series(s);
    uint32_t others = Mem_Pools[SER_POOL].free - 1;
    std::vector<OXLSER *> taken;
    for (uint32_t n = 0; n < others; ++n) {
        OXLSER *t = Make_Series(4, 1, 0);
        ASSERT_NE(t, s) << "freed node came back after " << n;
        taken.push_back(t);
    }
    OXLSER *again = Make_Series(4, 1, 0);
    EXPECT_EQ(again, s);
    Free_Unmanaged_Series(again);
    for (OXLSER *t : taken)
        Free_Unmanaged_Series(t);

    // A freed 32-byte data unit is the next one pool 0 hands out.
    OXLSER *a = Make_Series(32, 1, SERIES_FLAG_ALWAYS_DYNAMIC);
    OXLSER *b = Make_Series(32, 1, SERIES_FLAG_ALWAYS_DYNAMIC);
    uint8_t *a_data = Series_Data_Raw(a);
    Free_Unmanaged_Series(a);
    OXLSER *c = Make_Series(20, 1, SERIES_FLAG_ALWAYS_DYNAMIC);
    EXPECT_EQ(Series_Data_Raw(c), a_data);
    Free_Unmanaged_Series(c);
    Free_Unmanaged_Series(b);
}

TEST_F(Pools, ReleasingIntoAnEmptyNodeListAddsASegmentFirst)
{
    OXLPOL &nodes = Mem_Pools[SER_POOL];
    std::vector<OXLSER *> taken;
    while (nodes.free > 0)
        taken.push_back(Make_Series(1, 1, 0));
    ASSERT_EQ(nodes.first, nullptr);
    uint32_t has = nodes.has;

    OXLSER *last = taken.back();
    taken.pop_back();
    Free_Unmanaged_Series(last);
    EXPECT_EQ(nodes.has, has + 4096);
    EXPECT_EQ(nodes.free, 4096u + 1);
    EXPECT_EQ(nodes.last, static_cast<void *>(last));  // behind the new segment

    for (OXLSER *s : taken)
        Free_Unmanaged_Series(s);
}

TEST_F(Pools, HeapDataIsRoundedToPowersOfTwo)
{
    struct { uint32_t size; bool power_of_2; uint64_t total; } cases[] = {
        {5000, true, 8192}, {4097, true, 8192}, {4097, false, 4097},
        {100000, true, 131072}, {4096, true, 4096 /* pooled */}
    };
    for (auto &c : cases) {
        uint32_t heap_has = Mem_Pools[SYSTEM_POOL].has;
        uintptr_t flags = SERIES_FLAG_ALWAYS_DYNAMIC
            | (c.power_of_2 ? SERIES_FLAG_POWER_OF_2 : 0);
        OXLSER *s = Make_Series(c.size, 1, flags);
        EXPECT_EQ(SER_TOTAL(s), c.total) << c.size;
        EXPECT_EQ(SER_REST(s), c.total) << c.size;
        EXPECT_FALSE(Get_Series_Flag(s, SERIES_FLAG_POWER_OF_2)) << c.size;
        uint32_t heap_bytes = c.size > MAX_POOLED_SIZE ? c.total : 0;
        EXPECT_EQ(Mem_Pools[SYSTEM_POOL].has, heap_has + heap_bytes) << c.size;
        Free_Unmanaged_Series(s);
        EXPECT_EQ(Mem_Pools[SYSTEM_POOL].has, heap_has) << c.size;
    }
}

TEST(AlwaysMalloc, EnvironmentSendsAllDataToTheHeap)
{
    const std::string banner = "K7_ALWAYS_MALLOC is nonzero";
    int64_t before = PG_Mem_Usage;

    // Set to 0: the pools are used and nothing is printed.
    setenv("K7_ALWAYS_MALLOC", "0", 1);
    PG_Always_Malloc = false;
    testing::internal::CaptureStdout();
    Startup_Pools(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find(banner), std::string::npos);
    EXPECT_FALSE(PG_Always_Malloc);
    OXLSER *pooled = Make_Series(100, 1, 0);
    EXPECT_EQ(SER_TOTAL(pooled), 128u);
    EXPECT_EQ(Mem_Pools[SYSTEM_POOL].has, 0u);
    Free_Unmanaged_Series(pooled);
    Shutdown_Pools();

    // Set to 1: every data block, however small, comes from the heap.
    setenv("K7_ALWAYS_MALLOC", "1", 1);
    testing::internal::CaptureStdout();
    Startup_Pools(0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(banner), std::string::npos);
    EXPECT_TRUE(PG_Always_Malloc);

    struct { uint32_t size; bool power_of_2; uint64_t total; } cases[] = {
        {2049, true, 4096}, {100, true, 2048}, {100, false, 100}, {8, false, 8}
    };
    for (auto &c : cases) {
        uint32_t heap_has = Mem_Pools[SYSTEM_POOL].has;
        uintptr_t flags = SERIES_FLAG_ALWAYS_DYNAMIC
            | (c.power_of_2 ? SERIES_FLAG_POWER_OF_2 : 0);
        OXLSER *s = Make_Series(c.size, 1, flags);
        EXPECT_EQ(SER_TOTAL(s), c.total) << c.size;
        EXPECT_EQ(Mem_Pools[SYSTEM_POOL].has, heap_has + c.total) << c.size;
        Free_Unmanaged_Series(s);
    }

    // Growth goes through the heap too, and keeps the content.
    OXLSER *grown = Make_Binary_Series(3, 0);
    memcpy(Series_Data_Raw(grown), "abc", 4);
    Set_Series_Used(grown, 3);
    uint32_t heap_has = Mem_Pools[SYSTEM_POOL].has;
    Expand_Series(grown, 3, 40);
    EXPECT_EQ(memcmp(Series_Data_Raw(grown), "abc", 3), 0);
    EXPECT_EQ(Mem_Pools[SYSTEM_POOL].has, heap_has + 2048);
    Free_Unmanaged_Series(grown);

    Shutdown_Pools();
    unsetenv("K7_ALWAYS_MALLOC");
    PG_Always_Malloc = false;
    EXPECT_EQ(PG_Mem_Usage, before);
}

TEST_F(Pools, NodesDataAndPairingsDebitTheBallast)
{
    GC_Ballast = 1000;
    OXLSER *inline_series = Make_Series(8, 1, 0);
    EXPECT_EQ(GC_Ballast, 1000 - 80);

    OXLSER *dynamic = Make_Series(100, 1, 0);  // a 128-byte unit of pool 3
    EXPECT_EQ(GC_Ballast, 1000 - 80 - 80 - 128);

    OXLVAL *pairing = Alloc_Pairing();
    EXPECT_EQ(GC_Ballast, 1000 - 80 - 80 - 128 - 80);
    EXPECT_EQ(Eval_Signals.load() & SIG_RECYCLE, 0u);

    // Pairings alone bring the ballast down to a collection.
    std::vector<OXLVAL *> pairings;
    while (GC_Ballast > 0)
        pairings.push_back(Alloc_Pairing());
    EXPECT_NE(Eval_Signals.load() & SIG_RECYCLE, 0u);
    EXPECT_EQ(Eval_Count.load(), 1);
    for (OXLVAL *p : pairings)
        Free_Pairing(p);
    Free_Pairing(pairing);

    // Freeing a series while the ballast is positive drops the signal;
    // freeing data credits the ballast.
    GC_Ballast = 10;
    Free_Unmanaged_Series(dynamic);
    EXPECT_EQ(GC_Ballast, 10 + 128);
    EXPECT_EQ(Eval_Signals.load() & SIG_RECYCLE, 0u);

    // The credit saturates at 2,147,483,647.
    GC_Ballast = 2147483647 - 5;
    OXLSER *big = Make_Series(1000, 1, 0);
    GC_Ballast = 2147483647 - 5;
    Free_Unmanaged_Series(big);
    EXPECT_EQ(GC_Ballast, 2147483647);

    // A debit bigger than 32 bits can hold does not wrap the ballast.
    GC_Ballast = 100;
    Debit_Ballast(int64_t{5000000000});
    EXPECT_EQ(GC_Ballast, 100 - int64_t{5000000000});
    EXPECT_NE(Eval_Signals.load() & SIG_RECYCLE, 0u);

    GC_Ballast = 3000000;
    Free_Unmanaged_Series(inline_series);
}

// A small array takes its node and data in one step when both pools have
// a free unit, and fills an empty pool first otherwise: the debit, the
// signal, the counters and the node must not depend on which way it went.
TEST_F(Pools, SmallArrayIsMadeAlikeWhetherItsPoolsHaveFreeUnitsOrNot)
{
    const uint32_t data_pool = Pool_For_Size(5 * sizeof(RELVAL));  // 4 cells and the END
    ASSERT_EQ(Mem_Pools[data_pool].wide, 160u);
    struct { const char *name; bool empty_nodes; bool empty_data; } cases[] = {
        {"both free", false, false},
        {"node pool empty", true, false},
        {"data pool empty", false, true},
        {"both empty", true, true},
    };
    for (auto &c : cases) {
        for (uint32_t id : {uint32_t{SER_POOL}, data_pool})
            if (not Mem_Pools[id].first)
                Fill_Pool(&Mem_Pools[id]);
        std::vector<std::pair<uint32_t, void *>> taken;
        for (uint32_t id : {uint32_t{SER_POOL}, data_pool})
            if (id == SER_POOL ? c.empty_nodes : c.empty_data)
                while (Mem_Pools[id].first)
                    taken.push_back({id, Take_Pool_Unit(id)});

        uint32_t nodes_used = Mem_Pools[SER_POOL].has - Mem_Pools[SER_POOL].free;
        uint32_t data_used = Mem_Pools[data_pool].has - Mem_Pools[data_pool].free;
        uint32_t made = PG_Oxl_Stats->series_made;
        int64_t bytes = PG_Oxl_Stats->series_bytes;
        Eval_Signals.store(0);
        Eval_Count.store(10000);
        GC_Ballast = 80 + 160;  // spent exactly by this array

        OXLARR *a = New_Array_Core(4, SERIES_FLAG_POWER_OF_2);

        EXPECT_EQ(GC_Ballast, 0) << c.name;
        EXPECT_NE(Eval_Signals.load() & SIG_RECYCLE, 0u) << c.name;
        EXPECT_EQ(Eval_Count.load(), 1) << c.name;
        EXPECT_EQ(PG_Oxl_Stats->series_made, made + 1) << c.name;
        EXPECT_EQ(PG_Oxl_Stats->series_bytes, bytes + 5 * 32) << c.name;
        EXPECT_EQ(Mem_Pools[SER_POOL].has - Mem_Pools[SER_POOL].free, nodes_used + 1) << c.name;
        EXPECT_EQ(Mem_Pools[data_pool].has - Mem_Pools[data_pool].free, data_used + 1) << c.name;
        EXPECT_TRUE(IS_SER_DYNAMIC(a)) << c.name;
        EXPECT_TRUE(IS_SER_ARRAY(a)) << c.name;
        EXPECT_FALSE(Get_Series_Flag(a, SERIES_FLAG_POWER_OF_2)) << c.name;
        EXPECT_EQ(SER_REST(a), 5u) << c.name;
        EXPECT_EQ(SER_USED(a), 0u) << c.name;
        EXPECT_EQ(SER_BIAS(a), 0u) << c.name;
        EXPECT_EQ(a->tick, TG_Eval_Tick) << c.name;

        Free_Unmanaged_Series(a);
        for (auto &t : taken)
            Release_Pool_Unit(t.first, t.second);
    }

    // The node's own fields are those of a node made the general way, by
    // New_Series_Node and its data taken apart (here from the heap).
    OXLARR *pooled = New_Array_Core(4, 0);
    PG_Always_Malloc = true;
    OXLARR *general = New_Array_Core(4, 0);
    EXPECT_EQ(pooled->header.bits, general->header.bits);
    EXPECT_EQ(pooled->info.bits, general->info.bits);
    EXPECT_EQ(pooled->link.u, general->link.u);
    EXPECT_EQ(pooled->content.words[3], general->content.words[3]);
    EXPECT_EQ(SER_USED(pooled), SER_USED(general));
    EXPECT_EQ(SER_BIAS(pooled), SER_BIAS(general));
    Free_Unmanaged_Series(general);
    PG_Always_Malloc = false;
    Free_Unmanaged_Series(pooled);

    Eval_Signals.store(0);
    GC_Ballast = 3000000;
}

TEST_F(Pools, FreeingAMonitoredSeriesIsAnnounced)
{
    OXLSER *quiet = Make_Series(4, 1, 0);
    OXLSER *watched = Make_Series(4, 1, 0);
    Set_Series_Info(watched, SERIES_INFO_MONITORED);
    TG_Eval_Tick = 1234;

    testing::internal::CaptureStdout();
    Free_Unmanaged_Series(quiet);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    Free_Unmanaged_Series(watched);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Freeing series "), std::string::npos) << out;
    EXPECT_NE(out.find(" on tick #1234"), std::string::npos) << out;
    TG_Eval_Tick = 1;
}

TEST_F(Pools, ShutdownReportsUnbalancedAccounting)
{
    void *stray = Alloc_Mem(24);
    testing::internal::CaptureStdout();
    Shutdown_Pools();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("*** PG_Mem_Usage = 24 ***"), std::string::npos) << out;
    EXPECT_NE(out.find("Memory accounting imbalance"), std::string::npos);
    Free_Mem(stray, 24);
    Startup_Pools(0);  // for TearDown
}

TEST_F(Pools, ShutdownWithEverythingFreedPrintsNothing)
{
    OXLSER *s = Make_Series(300, 4, 0);
    Free_Unmanaged_Series(s);
    testing::internal::CaptureStdout();
    Shutdown_Pools();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Startup_Pools(0);
}

TEST_F(Pools, LeakedSeriesPanicsAtShutdown)
{
    OXL_EXPECT_PANIC({
        Make_Series(10, 1, 0);
        Shutdown_Pools();
    }, "At least one leaked series at shutdown");

    OXL_EXPECT_PANIC({
        Make_Series(10, 1, NODE_FLAG_MANAGED);
        Shutdown_Pools();
    }, "And it's MANAGED, which \\*really\\* shouldn't happen");

    OXL_EXPECT_PANIC({
        Alloc_Pairing();
        Shutdown_Pools();
    }, "At least one leaked series at shutdown");
}

TEST_F(Pools, FreeMemChecksTheSize)
{
    if (not OXL_CHECKED)
        GTEST_SKIP() << "the size check is an assertion of the checked build";
    void *p = Alloc_Mem(40);
    OXL_EXPECT_PANIC(Free_Mem(p, 48), "Assertion failure");
    Free_Mem(p, 40);
}

}  // namespace

// The garbage collector: what it frees and what it keeps (guards, manual
// arrays, the data stack, symbol canons, API handles), marking through
// nested arrays, LINK and MISC, deep keylist ancestry, inaccessible series,
// the sweep list, a disabled or re-entered collector, an interrupted
// collection, and a torture run that collects between every two
// operations.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-hash.hpp"
#include "sys-node.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-handle.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-context.hpp"
#include "core-fixture.hpp"

namespace {

bool Is_Live(const void *node) {
    return FIRST_BYTE(node) != FREED_SERIES_BYTE;
}

bool Is_Marked(const void *node) {
    return (FIRST_BYTE(node) & NODE_FLAG_MARKED) != 0;
}

OXLARR *Managed_Array(void) {
    return New_Array_Core(2, NODE_FLAG_MANAGED);
}

// Appends a BLOCK! of a (handed to the collector if manual) to `into`.
RELVAL *Append_Block(OXLARR *into, OXLARR *a) {
    RELVAL *cell = Alloc_Tail_Array(into);
    Init_Any_Series_At_Core(cell, OXL_BLOCK, a, 0, nullptr);
    return cell;
}

RELVAL *Append_Integer(OXLARR *into, int64_t i) {
    return Init_Integer_Cell(Alloc_Tail_Array(into), i);
}

// A managed pairing of two integers, as a PAIR! holds it.
OXLVAL *Managed_Pairing(int64_t y, int64_t x) {
    OXLVAL *paired = Alloc_Pairing();
    Init_Integer_Cell(paired, y);
    Init_Integer_Cell(paired + 1, x);
    Manage_Pairing(paired);
    return paired;
}

RELVAL *Append_Pair(OXLARR *into, OXLVAL *paired) {
    RELVAL *cell = Alloc_Tail_Array(into);
    Reset_Cell_Header_Tracked(cell, OXL_PAIR, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, cell).first.node = reinterpret_cast<OXLNOD *>(paired);
    PAYLOAD(Any, cell).second.u = 0;
    return cell;
}

class Collector : public ::testing::Test {
  protected:
    int64_t usage_before = 0;
    uint32_t collections = 0;

    void SetUp() override {
        unsetenv("K7_ALWAYS_MALLOC");
        unsetenv("K7_RECYCLE_TORTURE");
        PG_Always_Malloc = false;
        Eval_Signals.store(0);
        Eval_Count.store(10000);
        usage_before = PG_Mem_Usage;
        Startup_Pools(0);
        Startup_GC();
        Startup_Ballast();
    }

    void TearDown() override {
        GC_Disabled = false;
        Recycle_Core(true, nullptr);  // frees every managed node left
        Shutdown_GC();
        Shutdown_Pools();  // panics on any node still in use
        EXPECT_EQ(PG_Mem_Usage, usage_before) << "tracked memory not balanced";
        Eval_Signals.store(0);
        TG_Ballast = GC_DEFAULT_BALLAST;
    }

    // Run between two operations of a test: what the evaluator's signal
    // check does at the start of a step (a requested collection runs), and
    // in torture mode (TG_Ballast 0, from K7_RECYCLE_TORTURE) a collection
    // every time.
    void Between_Operations() {
        bool requested = (Eval_Signals.load() & SIG_RECYCLE) != 0;
        Eval_Signals.fetch_and(~SIG_RECYCLE);
        if (requested or TG_Ballast == 0) {
            Recycle();
            ++collections;
        }
    }

    static uint32_t Nodes_In_Use() {
        return Mem_Pools[SER_POOL].has - Mem_Pools[SER_POOL].free;
    }
};


TEST_F(Collector, FreesUnreachableAndKeepsWhatManualArraysReference)
{
    OXLARR *root = New_Array_Core(4, 0);  // manual: a root
    OXLARR *kept = Managed_Array();
    Append_Block(root, kept);
    OXLVAL *kept_pair = Managed_Pairing(1, 2);
    Append_Pair(kept, kept_pair);  // reached through a nested array
    OXLARR *quoted = Managed_Array();  // reached through a QUOTED!'s pairing
    Add_Quote_Levels(Append_Block(root, quoted), 5);

    OXLARR *garbage = Managed_Array();
    Append_Block(garbage, Managed_Array());
    OXLVAL *garbage_pair = Managed_Pairing(3, 4);
    OXLVAL *manual_pair = Alloc_Pairing();  // unmanaged: its creator's
    Init_Integer_Cell(manual_pair, 5);
    Init_Integer_Cell(manual_pair + 1, 6);

    int64_t cycles = Eval_Cycles;
    Eval_Cycles = 12345;  // the steps counted so far, recorded by a collection
    EXPECT_EQ(Recycle(), 3u);  // two garbage arrays and a pairing
    Eval_Cycles = cycles;
    EXPECT_EQ(PG_Oxl_Stats->prior_eval_cycles, 12345);
    EXPECT_FALSE(Is_Live(garbage));
    EXPECT_FALSE(Is_Live(garbage_pair));
    for (const void *n : {(const void *)root, (const void *)kept,
                          (const void *)kept_pair, (const void *)manual_pair,
                          (const void *)quoted}) {
        EXPECT_TRUE(Is_Live(n));
        EXPECT_FALSE(Is_Marked(n)) << "marks must not outlive a collection";
    }
    EXPECT_EQ(Cell_Int64(kept_pair + 1), 2);
    EXPECT_EQ(PG_Oxl_Stats->recycles, 1u);
    EXPECT_EQ(PG_Oxl_Stats->last_recycled, 3u);
    EXPECT_EQ(GC_Ballast, TG_Ballast);

    // Once the manual array is gone, the block and its pairing go in the
    // same sweep.
    Free_Unmanaged_Series(root);
    EXPECT_EQ(Recycle(), 4u);  // with the QUOTED!'s pairing and block
    EXPECT_FALSE(Is_Live(kept));
    EXPECT_FALSE(Is_Live(kept_pair));
    EXPECT_FALSE(Is_Live(quoted));
    Free_Pairing(manual_pair);
}


TEST_F(Collector, MarksLinkAndMiscOnlyWhenTheirFlagsSayNodes)
{
    OXLARR *root = New_Array_Core(4, 0);

    struct Case { uintptr_t flag; bool use_misc; bool kept; } cases[] = {
        {SERIES_FLAG_LINK_NODE_NEEDS_MARK, false, true},
        {SERIES_FLAG_MISC_NODE_NEEDS_MARK, true, true},
        {0, false, false},  // LINK holds a node nobody said to mark
        {0, true, false},
    };
    std::vector<OXLSER *> targets;
    for (auto &c : cases) {
        OXLARR *holder = New_Array_Core(1, NODE_FLAG_MANAGED | c.flag);
        OXLSER *target = Make_Binary_Series(10, NODE_FLAG_MANAGED);
        if (c.use_misc) {
            MISC(holder).node = target;
            LINK(holder).node = nullptr;
        }
        else {
            LINK(holder).node = target;
            MISC(holder).node = nullptr;
        }
        Append_Block(root, holder);
        targets.push_back(target);
    }

    // A map's pairlist names its hashlist in LINK.
    OXLARR *pairlist = New_Array_Core(3, ARRAY_FLAG_IS_PAIRLIST);
    Append_Integer(pairlist, 1);
    Append_Integer(pairlist, 2);
    OXLSER *hashlist = Make_Hash_Sequence(1);
    LINK(pairlist).node = hashlist;
    Init_Map(Alloc_Tail_Array(root), pairlist);

    Recycle();
    for (size_t i = 0; i < targets.size(); ++i)
        EXPECT_EQ(Is_Live(targets[i]), cases[i].kept) << "case " << i;
    EXPECT_TRUE(Is_Live(pairlist));
    EXPECT_TRUE(Is_Live(hashlist));

    // Flagged LINK and MISC of a manual array root are marked too.
    OXLARR *manual = New_Array_Core(1, SERIES_FLAG_LINK_NODE_NEEDS_MARK);
    OXLSER *file = Make_Binary_Series(4, NODE_FLAG_MANAGED);
    LINK(manual).node = file;
    Recycle();
    EXPECT_TRUE(Is_Live(file));

    Free_Unmanaged_Series(manual);
    Free_Unmanaged_Series(root);
}


// Ancestry runs through LINK: a marker that recursed on it would need a
// machine-stack frame per keylist.
TEST_F(Collector, DeepKeylistAncestryAndNestingUseTheMarkStack)
{
    const uint32_t depth = 300000;

    OXLARR *oldest = New_Array_Core(0, NODE_FLAG_MANAGED | SERIES_FLAG_LINK_NODE_NEEDS_MARK);
    LINK(oldest).node = oldest;  // made from scratch: its own ancestor
    OXLARR *keylist = oldest;
    for (uint32_t i = 1; i < depth; ++i) {
        OXLARR *derived = New_Array_Core(0, NODE_FLAG_MANAGED | SERIES_FLAG_LINK_NODE_NEEDS_MARK);
        LINK(derived).node = keylist;
        keylist = derived;
    }

    // Blocks nested as deep.
    OXLARR *inner = Managed_Array();
    Append_Integer(inner, 42);
    OXLARR *outer = inner;
    for (uint32_t i = 1; i < depth; ++i) {
        OXLARR *a = New_Array_Core(1, NODE_FLAG_MANAGED);
        Append_Block(a, outer);
        outer = a;
    }

    Push_Guard_Node(keylist);
    Push_Guard_Node(outer);
    uint32_t in_use = Nodes_In_Use();
    EXPECT_EQ(Recycle(), 0u);
    EXPECT_EQ(Nodes_In_Use(), in_use);
    EXPECT_TRUE(Is_Live(oldest));
    EXPECT_EQ(Cell_Int64(ARR_HEAD(inner)), 42);
    EXPECT_EQ(PG_Oxl_Stats->mark_count, 2 * depth);
    EXPECT_LT(SER_REST(GC_Mark_Stack), 200u) << "the mark stack should stay shallow";

    DROP_GC_GUARD(outer);
    DROP_GC_GUARD(keylist);
    EXPECT_EQ(Recycle(), 2 * depth);
    EXPECT_FALSE(Is_Live(oldest));
}


TEST_F(Collector, GuardsAreRootsUntilDropped)
{
    OXLARR *series = Managed_Array();
    OXLVAL *paired = Managed_Pairing(7, 8);
    OXLARR *through_cell = Managed_Array();

    OXLVAL local;
    Prepare_Stack_Cell(&local);
    Init_Any_Series_At_Core(&local, OXL_BLOCK, through_cell, 0, nullptr);

    Push_Guard_Node(series);
    Push_Guard_Node(paired);  // the whole pairing, not just its first cell
    Push_Guard_Node(&local);
    for (int i = 0; i < 20; ++i)  // past the list's first capacity
        Push_Guard_Node(series);
    EXPECT_EQ(Recycle(), 0u);
    EXPECT_TRUE(Is_Live(series));
    EXPECT_TRUE(Is_Live(paired));
    EXPECT_EQ(Cell_Int64(paired + 1), 8);
    EXPECT_TRUE(Is_Live(through_cell));

    for (int i = 0; i < 20; ++i)
        DROP_GC_GUARD(series);
    DROP_GC_GUARD(&local);
    DROP_GC_GUARD(paired);
    DROP_GC_GUARD(series);
    EXPECT_EQ(SER_USED(GC_Guarded), 0u);
    EXPECT_EQ(Recycle(), 3u);
}

TEST_F(Collector, GuardsDroppedOutOfOrderPanic)
{
    OXLARR *a = Managed_Array();
    OXLARR *b = Managed_Array();
    Push_Guard_Node(a);
    Push_Guard_Node(b);
    OXL_EXPECT_PANIC(DROP_GC_GUARD(a), "DROP_GC_GUARD\\(\\) pointer that wasn't last PUSH_GC_GUARD\\(\\)");
    DROP_GC_GUARD(b);
    DROP_GC_GUARD(a);
}


TEST_F(Collector, DataStackCellsAreRoots)
{
    Startup_Data_Stack(DS_START_CELLS);
    OXLARR *pushed = Managed_Array();
    OXLARR *dropped = Managed_Array();

    Init_Any_Series_At_Core(DS_PUSH(), OXL_BLOCK, dropped, 0, nullptr);
    DS_DROP();
    Init_Any_Series_At_Core(DS_PUSH(), OXL_BLOCK, pushed, 0, nullptr);
    Reset_Cell_Header_Tracked(DS_PUSH(), OXL_NULLED, 0);  // legal on the stack

    EXPECT_EQ(Recycle(), 1u);
    EXPECT_TRUE(Is_Live(pushed));
    EXPECT_FALSE(Is_Live(dropped));

    Trim_Data_Stack_To(0);
    EXPECT_EQ(Recycle(), 1u);
    EXPECT_FALSE(Is_Live(pushed));
    Shutdown_Data_Stack();
}


class CollectorSymbols : public Collector {
  protected:
    void SetUp() override {
        Collector::SetUp();
        Init_Char_Cases();
        Startup_CRC();
        Startup_Interning();
    }

    void TearDown() override {
        GC_Disabled = false;
        Recycle_Core(true, nullptr);
        Shutdown_Interning();  // panics if a canon leaked
        Shutdown_CRC();
        Shutdown_Char_Cases();
        Collector::TearDown();
    }

    static OXLSTR *Sym(const char *s) {
        return Intern_UTF8_Managed(reinterpret_cast<const uint8_t *>(s), strlen(s));
    }
};


// Canons numbered by the word list stay; other symbols live only while a
// word refers to them, and leave the canon table when freed.
TEST_F(CollectorSymbols, SymbolCanonsStayOthersLiveWhileReferenced)
{
    OXLSTR *numbered = Sym("numbered");
    OXLSTR *worded = Sym("worded");
    OXLSTR *loose = Sym("loose");

    // A symbol table naming one canon (start-up builds it from the boot
    // word list).
    PG_Symbol_Canons = Make_Series(3, sizeof(OXLSTR *), NODE_FLAG_MANAGED);
    Clear_Series_Flag(PG_Symbol_Canons, NODE_FLAG_MANAGED);
    OXLSTR **entries = reinterpret_cast<OXLSTR **>(Series_Data_Raw(PG_Symbol_Canons));
    entries[0] = static_cast<OXLSTR *>(POINTER_TRASH_DEBUG);
    entries[1] = numbered;
    entries[2] = nullptr;
    Set_Series_Used(PG_Symbol_Canons, 2);

    OXLARR *words = New_Array_Core(2, 0);
    Init_Any_Word_Cell(Alloc_Tail_Array(words), OXL_WORD, worded);

    EXPECT_EQ(Recycle(), 1u);
    EXPECT_TRUE(Is_Live(numbered));
    EXPECT_TRUE(Is_Live(worded));
    EXPECT_FALSE(Is_Live(loose));
    EXPECT_EQ(PG_Num_Canon_Slots_In_Use - PG_Num_Canon_Deleteds, 2u);

    Free_Unmanaged_Series(words);
    GC_Kill_Series(PG_Symbol_Canons);  // as Shutdown_Symbols does
    PG_Symbol_Canons = nullptr;
}


// A context reached through an OBJECT! keeps its keylist, the keylist's
// ancestors, its meta context, its variables' values and its keys'
// spellings; an ancestor keylist outlives the context it came from.
TEST_F(CollectorSymbols, ContextsKeepKeylistAncestorsMetaAndVariables)
{
    OXLCTX *parent = Alloc_Context(OXL_OBJECT, 1);
    Append_Context(parent, nullptr, Sym("inherited"));
    Manage_Series(parent);
    OXLARR *ancestor = CTX_KEYLIST(parent);

    OXLCTX *meta = Alloc_Context(OXL_OBJECT, 1);
    Init_Integer_Cell(Append_Context(meta, nullptr, Sym("description")), 1);
    Manage_Series(meta);

    OXLCTX *c = Alloc_Context(OXL_OBJECT, 2);
    OXLSTR *name = Sym("held");
    OXLARR *held = Managed_Array();
    Init_Any_Series_At_Core(Append_Context(c, nullptr, name), OXL_BLOCK, held, 0, nullptr);
    LINK(CTX_KEYLIST(c)).node = ancestor;
    MISC(c).node = meta;
    Manage_Series(c);

    OXLARR *root = New_Array_Core(2, 0);
    Init_Object(Alloc_Tail_Array(root), c);

    EXPECT_EQ(Recycle(), 1u);  // the parent's varlist alone
    EXPECT_FALSE(Is_Live(parent));
    for (const void *n : {(const void *)c, (const void *)CTX_KEYLIST(c),
                          (const void *)ancestor, (const void *)meta,
                          (const void *)CTX_KEYLIST(meta), (const void *)held,
                          (const void *)name}) {
        EXPECT_TRUE(Is_Live(n));
    }
    EXPECT_EQ(VAL_KEY_SPELLING(ARR_AT(ancestor, 1)), Sym("inherited"));

    Free_Unmanaged_Series(root);
    Recycle();
    EXPECT_FALSE(Is_Live(c));
    EXPECT_FALSE(Is_Live(ancestor));
    EXPECT_FALSE(Is_Live(held));
}


TEST_F(Collector, InaccessibleSeriesSurvivesWhileReferenced)
{
    OXLARR *root = New_Array_Core(2, 0);
    OXLARR *freed = New_Array_Core(4, NODE_FLAG_MANAGED | SERIES_FLAG_LINK_NODE_NEEDS_MARK);
    OXLSER *linked = Make_Binary_Series(40, NODE_FLAG_MANAGED);
    LINK(freed).node = linked;
    Append_Block(root, freed);

    int64_t ballast = GC_Ballast;
    Decay_Series(freed);  // its data freed while a value refers to it
    EXPECT_GT(GC_Ballast, ballast);

    EXPECT_EQ(Recycle(), 1u);  // what LINK named goes
    EXPECT_TRUE(Is_Live(freed));
    EXPECT_FALSE(Is_Live(linked));
    EXPECT_FALSE(Get_Series_Flag(freed, SERIES_FLAG_LINK_NODE_NEEDS_MARK));

    Free_Unmanaged_Series(root);
    EXPECT_EQ(Recycle(), 1u);
    EXPECT_FALSE(Is_Live(freed));
}


// The data a sweep frees raises the ballast, up to MAX_BALLAST_CREDIT, and
// a sweep that frees series and leaves the ballast positive clears the
// recycle signal.  The shut-down collection leaves the ballast as the sweep
// left it, so the credit shows there.
TEST_F(Collector, SweptDataIsCreditedToTheBallast)
{
    struct Case { int64_t start; bool credit_over_max; };
    const Case cases[] = {
        {-1000000, false},                  // still spent: the signal stays
        {-100, false},                      // positive again: cleared
        {MAX_BALLAST_CREDIT - 10, true},    // capped
        {MAX_BALLAST_CREDIT, true},         // nothing more to credit
    };
    for (const Case &c : cases) {
        uint64_t total = 0;
        for (int i = 0; i < 3; ++i) {
            OXLSER *text = Make_Binary_Series(100 + 1000 * i, NODE_FLAG_MANAGED);
            total += SER_TOTAL(text);
        }
        OXLARR *block = Managed_Array();
        total += SER_TOTAL(block);

        GC_Ballast = c.start;
        Eval_Signals.store(SIG_RECYCLE);
        uint32_t freed_before = PG_Oxl_Stats->series_freed;
        EXPECT_EQ(Recycle_Core(true, nullptr), 4u);
        EXPECT_EQ(PG_Oxl_Stats->series_freed, freed_before + 4);

        int64_t expected = c.credit_over_max
            ? MAX_BALLAST_CREDIT
            : c.start + static_cast<int64_t>(total);
        EXPECT_EQ(GC_Ballast, expected) << c.start;
        EXPECT_EQ((Eval_Signals.load() & SIG_RECYCLE) != 0, expected <= 0) << c.start;
    }
    Eval_Signals.store(0);
}

// The nodes a sweep frees go to the end of the node pool's free list, in
// the order the sweep meets them, behind what was free before; when no
// node was free, behind a new segment.  The list stays whole: as many
// entries as the free count, ending at the pool's last.
TEST_F(Collector, SweptNodesJoinTheFreeListInTheSweepsOrder)
{
    OXLPOL &nodes = Mem_Pools[SER_POOL];
    for (bool pool_emptied : {false, true}) {
        std::vector<OXLSER *> taken;  // manual, kept apart from the garbage
        std::vector<const void *> garbage;
        for (int i = 0; i < 50; ++i) {
            garbage.push_back(Managed_Array());
            garbage.push_back(Managed_Pairing(i, i));
        }
        if (pool_emptied) {
            while (nodes.free > 0)
                taken.push_back(Make_Series(1, 1, 0));
            ASSERT_EQ(nodes.last, nullptr);
        }
        uint32_t free_before = nodes.free;
        uint32_t has_before = nodes.has;

        EXPECT_EQ(Recycle(), garbage.size());
        uint32_t added = pool_emptied ? nodes.units : 0;
        EXPECT_EQ(nodes.has, has_before + added);
        EXPECT_EQ(nodes.free, free_before + added + garbage.size());

        std::vector<const void *> list;
        for (void *unit = nodes.first; unit; unit = Next_Free(unit))
            list.push_back(unit);
        ASSERT_EQ(list.size(), nodes.free);
        EXPECT_EQ(list.back(), nodes.last);

        std::vector<const void *> swept_order;
        For_Each_Node_Unit([&](OXLNOD *node) {
            for (const void *g : garbage)
                if (g == node)
                    swept_order.push_back(node);
        });
        ASSERT_EQ(swept_order.size(), garbage.size());
        std::vector<const void *> tail(list.end() - garbage.size(), list.end());
        EXPECT_EQ(tail, swept_order) << pool_emptied;

        for (OXLSER *s : taken)
            Free_Unmanaged_Series(s);
    }
}

// A swept array gives its whole data block back to its pool, the cells its
// head gave up included, and credits all of it to the ballast.
TEST_F(Collector, SweptArrayGivesBackItsWholeDataBlock)
{
    for (uint32_t removed : {0u, 2u}) {
        OXLARR *a = New_Array_Core(20, NODE_FLAG_MANAGED);
        for (int i = 0; i < 10; ++i)
            Append_Integer(a, i);
        ASSERT_TRUE(IS_SER_DYNAMIC(a));
        uint64_t total = SER_TOTAL(a);
        uint8_t *block = a->content.dynamic.data;
        Remove_Series_Units(a, 0, static_cast<int32_t>(removed));
        ASSERT_EQ(SER_BIAS(a), removed);
        ASSERT_EQ(SER_TOTAL(a), total);
        uint32_t pool_id = Pool_For_Size(total);
        ASSERT_LT(pool_id, SER_POOL);
        uint32_t free_before = Mem_Pools[pool_id].free;

        GC_Ballast = 1000;
        EXPECT_EQ(Recycle_Core(true, nullptr), 1u) << removed;
        EXPECT_EQ(GC_Ballast, 1000 + static_cast<int64_t>(total)) << removed;
        EXPECT_EQ(Mem_Pools[pool_id].free, free_before + 1) << removed;
        EXPECT_EQ(Mem_Pools[pool_id].first, static_cast<void *>(block)) << removed;
    }
}

// A swept series that is monitored announces its freeing, whichever way
// the sweep frees it: a dynamic array's data, or a series' general decay.
TEST_F(Collector, SweptMonitoredSeriesIsAnnounced)
{
    struct Case { const char *what; bool dynamic_array; bool monitored; };
    const Case cases[] = {
        {"dynamic array", true, false},
        {"dynamic array", true, true},
        {"binary", false, false},
        {"binary", false, true},
    };
    // The tick goes back to what it was however the test ends (an ASSERT
    // returns early).
    struct Tick_Restore {
        decltype(TG_Eval_Tick) saved = TG_Eval_Tick;
        ~Tick_Restore() { TG_Eval_Tick = saved; }
    } tick_restore;
    for (const Case &c : cases) {
        OXLSER *s;
        if (c.dynamic_array) {
            OXLARR *a = New_Array_Core(20, NODE_FLAG_MANAGED);
            for (int i = 0; i < 10; ++i)
                Append_Integer(a, i);
            ASSERT_TRUE(IS_SER_DYNAMIC(a));
            s = a;
        }
        else
            s = Make_Binary_Series(100, NODE_FLAG_MANAGED);
        if (c.monitored)
            Set_Series_Info(s, SERIES_INFO_MONITORED);
        TG_Eval_Tick = 4321;

        testing::internal::CaptureStdout();
        EXPECT_EQ(Recycle_Core(true, nullptr), 1u) << c.what;
        std::string out = testing::internal::GetCapturedStdout();
        if (c.monitored)
            EXPECT_NE(out.find(" on tick #4321"), std::string::npos) << c.what << out;
        else
            EXPECT_EQ(out, "") << c.what;
        EXPECT_TRUE(IS_FREE_NODE(s)) << c.what;
    }
}

TEST_F(Collector, SweepListListsWhatTheSweepThenFrees)
{
    OXLARR *root = New_Array_Core(2, 0);
    Append_Block(root, Managed_Array());
    for (int i = 0; i < 120; ++i)  // more than the list's capacity
        Managed_Array();
    Managed_Pairing(1, 1);

    OXLSER *list = Make_Series(100, sizeof(OXLNOD *), 0);
    Set_Series_Used(list, 0);
    uint32_t listed = Recycle_Core(false, list);
    EXPECT_EQ(listed, 121u);
    EXPECT_EQ(SER_USED(list), listed);
    OXLNOD **nodes = reinterpret_cast<OXLNOD **>(Series_Data_Raw(list));
    for (uint32_t i = 0; i < listed; ++i) {
        EXPECT_TRUE(Is_Live(nodes[i]));
        EXPECT_FALSE(Is_Marked(nodes[i]));
    }
    Free_Unmanaged_Series(list);

    EXPECT_EQ(Recycle(), listed);
    Free_Unmanaged_Series(root);
}


TEST_F(Collector, ApiHandles)
{
    // An unmanaged handle is a root through its cell.
    OXLARR *handle = New_Singular_Array(NODE_FLAG_ROOT);
    OXLARR *held = Managed_Array();
    LINK(handle).node = nullptr;
    Init_Any_Series_At_Core(ARR_SINGLE(handle), OXL_BLOCK, held, 0, nullptr);
    EXPECT_EQ(Recycle(), 0u);
    EXPECT_TRUE(Is_Live(held));
    Free_Unmanaged_Series(handle);

    // A managed handle owned by a frame that failed goes at the next
    // collection.
    OXLARR *owner = New_Array_Core(1, SERIES_MASK_VARLIST | NODE_FLAG_MANAGED
                                   | SERIES_FLAG_VARLIST_FRAME_FAILED);
    RELVAL *archetype = Alloc_Tail_Array(owner);
    Reset_Cell_Header_Tracked(archetype, OXL_FRAME, CELL_MASK_CONTEXT);
    PAYLOAD(Any, archetype).first.node = NOD(owner);
    PAYLOAD(Any, archetype).second.node = nullptr;
    EXTRA(Binding, archetype).node = nullptr;
    LINK(owner).node = nullptr;
    MISC(owner).node = nullptr;

    OXLARR *orphan = New_Singular_Array(NODE_FLAG_ROOT | NODE_FLAG_MANAGED);
    LINK(orphan).node = owner;
    Init_Any_Series_At_Core(ARR_SINGLE(orphan), OXL_BLOCK, Managed_Array(), 0, nullptr);
    Push_Guard_Node(owner);
    Recycle();
    EXPECT_FALSE(Is_Live(orphan));

    // One whose frame ended without releasing it is a panic.
    Clear_Series_Flag(owner, SERIES_FLAG_VARLIST_FRAME_FAILED);
    OXLARR *unreleased = New_Singular_Array(NODE_FLAG_ROOT | NODE_FLAG_MANAGED);
    LINK(unreleased).node = owner;
    Init_Integer_Cell(ARR_SINGLE(unreleased), 1);
    OXL_EXPECT_PANIC(Recycle(), "handle not oxlReleased\\(\\), not legal ATM");

    // While the frame runs (its keysource is the frame record, which
    // begins with a cell) the handle lives.
    OXLVAL frame_record;
    Prepare_Stack_Cell(&frame_record);
    LINK(owner).any = &frame_record;
    Recycle();
    EXPECT_TRUE(Is_Live(unreleased));

    LINK(owner).node = nullptr;
    Clear_Series_Flag(unreleased, NODE_FLAG_ROOT);  // released
    DROP_GC_GUARD(owner);
}


// Disabled: no collection and no request for one, step after step.
TEST_F(Collector, DisabledCollectorRunsAndSignalsNothing)
{
    OXLARR *garbage = Managed_Array();
    GC_Disabled = true;
    Eval_Signals.store(0);
    Eval_Count.store(10000);

    EXPECT_EQ(Recycle(), 0u);
    EXPECT_TRUE(Is_Live(garbage));
    EXPECT_EQ(Eval_Signals.load() & SIG_RECYCLE, 0u);
    EXPECT_EQ(Eval_Count.load(), 10000);

    // A spent ballast does not ask for a collection while disabled.
    GC_Ballast = 0;
    for (int i = 0; i < 10; ++i)
        Managed_Array();
    EXPECT_EQ(Eval_Signals.load() & SIG_RECYCLE, 0u);
    EXPECT_EQ(Eval_Count.load(), 10000);

    GC_Disabled = false;
    Managed_Array();  // the next allocation asks again
    EXPECT_NE(Eval_Signals.load() & SIG_RECYCLE, 0u);
    Between_Operations();
    EXPECT_EQ(collections, 1u);
    EXPECT_FALSE(Is_Live(garbage));
}

TEST_F(Collector, ReenteredCollectionReportsAndAsksAgain)
{
    OXLARR *garbage = Managed_Array();
    GC_Recycling = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Recycle(), 0u);
    std::string out = testing::internal::GetCapturedStdout();
    GC_Recycling = false;
    EXPECT_EQ(out, "Recycle re-entry; should only happen in debug scenarios.\n");
    EXPECT_NE(Eval_Signals.load() & SIG_RECYCLE, 0u);
    EXPECT_EQ(Eval_Count.load(), 1);
    EXPECT_TRUE(Is_Live(garbage));
}


// A collection left by an exception (here a handle's cleaner, run by the
// sweep) leaves no marks behind and can be run again.
bool Cleaner_Throws = true;
void Throwing_Cleaner(const OXLVAL *) {
    if (Cleaner_Throws) {
        Cleaner_Throws = false;
        throw std::runtime_error("cleaner");
    }
}

TEST_F(Collector, InterruptedCollectionResetsMarksAndState)
{
    OXLVAL handle;
    Prepare_Stack_Cell(&handle);
    Init_Handle_Managed(&handle, &handle, 1, &Throwing_Cleaner);  // garbage
    std::vector<OXLARR *> kept;
    for (int i = 0; i < 10; ++i) {
        kept.push_back(Managed_Array());
        Push_Guard_Node(kept.back());
    }

    Cleaner_Throws = true;
    EXPECT_THROW(Recycle(), std::runtime_error);
    EXPECT_FALSE(GC_Recycling);
    EXPECT_EQ(SER_USED(GC_Mark_Stack), 0u);
    for (OXLARR *a : kept)
        EXPECT_FALSE(Is_Marked(a));

    EXPECT_EQ(Recycle(), 1u);  // the handle, this time
    for (OXLARR *a : kept)
        EXPECT_TRUE(Is_Live(a));
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        DROP_GC_GUARD(*it);
}


// With K7_RECYCLE_TORTURE set, every allocation asks for a collection and
// the harness runs one between every two operations: whatever the
// operations keep reachable must come through intact, and at the end
// nothing is left.
TEST_F(Collector, TortureCollectsBetweenEveryTwoOperations)
{
    setenv("K7_RECYCLE_TORTURE", "1", 1);
    testing::internal::CaptureStdout();
    Startup_Ballast();
    std::string banner = testing::internal::GetCapturedStdout();
    unsetenv("K7_RECYCLE_TORTURE");
    EXPECT_EQ(banner,
        "**\n** K7_RECYCLE_TORTURE is nonzero in environment variable!\n"
        "** (or TG_Ballast is set to 0 manually in the init code)\n"
        "** Recycling on EVERY evaluator step, *EXTREMELY* SLOW!...\n"
        "** Useful in finding bugs before you can run RECYCLE/TORTURE\n"
        "** But you might only want to do this with -O2 debug builds.\n"
        "**\n");
    EXPECT_EQ(TG_Ballast, 0);
    EXPECT_EQ(TG_Max_Ballast, GC_DEFAULT_BALLAST);

    // The first collection leaves no ballast, so every allocation after it
    // asks for another.
    Recycle();
    EXPECT_EQ(GC_Ballast, 0);
    Eval_Signals.store(0);
    Managed_Array();
    EXPECT_NE(Eval_Signals.load() & SIG_RECYCLE, 0u);
    EXPECT_EQ(Eval_Count.load(), 1);

    uint32_t steps = 0;
    auto step = [&] { ++steps; Between_Operations(); };

    OXLARR *root = New_Array_Core(4, 0);
    step();
    for (int64_t i = 0; i < 200; ++i) {
        OXLARR *a = New_Array_Core(3, 0);  // manual while being filled
        step();
        Append_Integer(a, i);
        step();
        OXLSER *text = Make_Binary_Series(64, 0);
        step();
        memset(Series_Data_Raw(text), 'a' + (i % 26), 64);
        Set_Series_Used(text, 64);
        Zero_Series_Tail(text);
        Init_Any_Series_At_Core(Alloc_Tail_Array(a), OXL_BINARY, text, 0, nullptr);
        step();
        Append_Pair(a, Managed_Pairing(i, -i));
        step();
        OXLARR *scratch = Managed_Array();  // garbage at once
        Push_Guard_Node(scratch);
        step();
        Append_Integer(scratch, i);
        step();
        DROP_GC_GUARD(scratch);
        if (i % 3 == 0)
            Append_Block(root, a);  // kept
        else
            Free_Unmanaged_Series(a);  // the text and pair become garbage
        step();
    }
    EXPECT_EQ(collections, steps);

    ASSERT_EQ(ARR_LEN(root), 67u);
    for (uint32_t n = 0; n < ARR_LEN(root); ++n) {
        OXLARR *a = Cell_Array(ARR_AT(root, n));
        int64_t i = 3 * n;
        ASSERT_EQ(ARR_LEN(a), 3u);
        EXPECT_EQ(Cell_Int64(ARR_AT(a, 0)), i);
        OXLSER *text = VAL_SERIES(ARR_AT(a, 1));
        EXPECT_EQ(Series_Data_Raw(text)[63], 'a' + (i % 26));
        RELVAL *paired = reinterpret_cast<RELVAL *>(PAYLOAD(Any, ARR_AT(a, 2)).first.node);
        EXPECT_EQ(Cell_Int64(paired), i);
        EXPECT_EQ(Cell_Int64(paired + 1), -i);
    }

    Free_Unmanaged_Series(root);
    Managed_Array();  // one more allocation asks for the last collection
    step();
    EXPECT_EQ(Nodes_In_Use(), 3u) << "only the collector's and pools' own lists";
}

}  // namespace

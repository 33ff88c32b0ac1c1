// The garbage collector.
//
// Managed series and managed pairings are reclaimed by a stop-the-world
// mark and sweep over the node pool.  Allocation never collects: it debits
// `GC_Ballast` and, once that is spent, raises the recycle signal; the
// evaluator's next step (or the RECYCLE native, start-up's end, shut-down)
// runs `Recycle`.
//
// Roots, in marking order: the pool itself (API handles, and every manual
// array, whose cells are marked although the array is not), the natives,
// the symbol canons, the data stack, the guard list, the frames, and the
// devices' pending requests.  Nodes reached are marked with
// NODE_FLAG_MARKED and queued on `GC_Mark_Stack`; draining the queue marks
// what each one references (its LINK and MISC when its flags say they are
// nodes, an array's cells, a pairing's two cells), so nesting depth and
// keylist ancestry never deepen the machine stack.
//
// Nothing fails inside a collection: every inconsistency is a panic, and
// the collector's own allocations (growing the mark stack or a sweep list)
// panic rather than raise an error when memory runs out.  Should a
// collection be interrupted anyway, the marks and `GC_Recycling` are reset
// as the interruption unwinds.

#pragma once

#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-node.hpp"

struct OXLFRM;  // the frame record (the evaluator defines it)


//=//// BALLAST ///////////////////////////////////////////////////////////=//

// `GC_Ballast` itself is declared with the allocator (sys-node.hpp), which
// debits it; it is defined with the collector.

// The ballast every collection but the shut-down one leaves behind, and
// the value RECYCLE/ON restores.
constexpr int64_t GC_DEFAULT_BALLAST = 3000000;

extern int64_t TG_Ballast;
extern int64_t TG_Max_Ballast;

// Sets TG_Ballast and TG_Max_Ballast for a new task: 3,000,000 each, or
// TG_Ballast 0 (a collection requested by every allocation once the first
// collection has run) with a banner when the environment variable
// K7_RECYCLE_TORTURE holds a nonzero integer.  Part of the task start-up.
void Startup_Ballast(void);


//=//// COLLECTOR STATE ///////////////////////////////////////////////////=//

// While set, collections other than the shut-down one do not run; the
// recycle signal is not raised again for them, so a disabled collector
// costs nothing per evaluator step.
extern bool GC_Disabled;

// True while a collection runs.
extern bool GC_Recycling;

// Nodes (series or pairings) and cells that are roots until dropped: a
// manual series of pointers, used strictly last in, first out.
extern OXLSER *GC_Guarded;

// Nodes already marked whose references still wait to be marked.
extern OXLSER *GC_Mark_Stack;

// Varlists of popped frames kept for reuse, chained through LINK.  The
// frame machinery pushes onto it; every collection frees the whole chain.
extern OXLARR *TG_Reuse;


//=//// COLLECTION ////////////////////////////////////////////////////////=//

// A full collection: Recycle_Core (false, nullptr).
uint32_t Recycle(void);

// The collection.  At shut-down only the pool's own roots are marked and
// the ballast is left as it is.  With a sweep list (an empty manual series
// of pointers), the nodes a sweep would free are listed instead of freed.
// Returns the count of nodes freed (or listed).
uint32_t Recycle_Core(bool shutdown, OXLSER *sweeplist);

// Lists every managed node left unmarked into the sweep list (width 8,
// length 0), clearing the marks of the others; frees nothing.  Returns the
// count, which equals the list's length.
uint32_t Fill_Sweeplist(OXLSER *sweeplist);


//=//// GUARDS ////////////////////////////////////////////////////////////=//

// p is a series node, a pairing or a cell; it stays a root until dropped.
void Push_Guard_Node(const void *p);

// Drops the last guard, which must be p.
void Drop_Guard_Node(const void *p);

inline void DROP_GC_GUARD(const void *p) {
    Drop_Guard_Node(p);
}


//=//// VARIADIC FEEDS ////////////////////////////////////////////////////=//

// Turns the rest of the frame's variadic feed into a managed array that the
// feed then reads and holds (led by the word `--optimized-out--` when
// truncated, standing for the items already taken).
void Reify_Va_To_Array_In_Frame(OXLFRM *f, bool truncated);


//=//// START-UP AND SHUT-DOWN ////////////////////////////////////////////=//

// Right after Startup_Pools: the ballast and the two collector lists.
void Startup_GC(void);

// Right before Shutdown_Pools: frees the two lists.
void Shutdown_GC(void);

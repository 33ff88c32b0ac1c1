// Printouts of the interpreter's state for debugging (d-dump.cpp).
//
// Each prints to standard output with the C library and flushes it; none
// changes anything.  STATS/SHOW and STATS/POOL use the pool dumps; the rest
// are there to be called from a debugger.

#pragma once

#include <cstdint>

struct OXLFRM;
struct OXLSER;
struct OXLVAL;
struct RELVAL;

// The evaluator's counters and the collector's state.
void Dump_Info(void);

// A series node's header fields (not its content).  A null series prints
// only the first line.
void Dump_Series(const OXLSER *s, const char *label);

// The running actions from f down to the bottom frame, with their
// arguments, numbered from level ("*STACK[] - NO FRAMES*" when none).
void Dump_Stack(OXLFRM *f, int level);

// One line per pool, then the totals.
void Dump_Pools(void);

// Dump_Series of every live series whose data came from pool n (-1: every
// live series).
void Dump_Series_In_Pool(int32_t n);

// The count, used units and capacity of every live series of width w.
void Dump_All_Series_Of_Width(uint32_t w);

// The total bytes of dynamic series data, with a summary of the node pool
// printed when show is true.
uint64_t Inspect_Series(bool show);

// The dispatch hook while METRICS is on (d-stats.cpp): runs the dispatcher
// and counts each completed call in the stats map.
const OXLVAL *Measured_Dispatch_Hook(OXLFRM *f);

// Where the frame stands (d-eval.cpp): v first when given (null: none),
// then the value its feed is at and the rest of the feed.  A variadic feed
// is turned into an array to show its rest.
void Dump_Frame_Location(const RELVAL *v, OXLFRM *f);

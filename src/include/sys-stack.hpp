// The data stack and the frame stack.
//
// The data stack is one global array of cells on which code collects partial
// results by index: callers capture DSP, push, and then either trim back to
// the captured height or pop the pushed cells into an array.  Cell 0 is
// reserved (an unreadable, protected BLANK!) and never pushed to.  Every
// cell up to the array's length is prepared in advance as a stack cell
// (transient, stack lifetime, an unreadable BLANK! while above the top), so
// a push is two increments and an END test; the END at the array's length
// is where the stack must grow.
//
// The frame stack is the chain of frame records from the innermost running
// evaluation down to a permanent bottom frame.  The frame record and the
// feed belong to the evaluator, which fills in the frame stack's start-up
// and shut-down (see m-stacks.cpp).

#pragma once

#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"

struct OXLFRM;  // the frame record (the evaluator defines it)
struct OXLCTX;  // a context (the context layer defines it)
struct OXLACT;  // an action (the evaluator defines it)


//=//// DATA STACK ////////////////////////////////////////////////////////=//

extern OXLARR *DS_Array;
extern uint32_t DS_Index;          // index of the top cell, 0 when empty
extern RELVAL *DS_Movable_Top;     // always the address of cell DS_Index

#define DSP DS_Index
#define DS_TOP DS_Movable_Top

// The cells the core starts the stack with, the growth of a push that meets
// the END, and the limit on cells in use plus a requested growth.
constexpr uint32_t DS_START_CELLS = 1000;
constexpr uint32_t DS_PUSH_GROWTH = 128;
constexpr uint32_t DS_MAX_CELLS = 400000;

inline RELVAL *DS_AT(uint32_t n) {
    return ARR_AT(DS_Array, n);
}

// Grows the stack by `amount` prepared cells, called when a push has met the
// END; returns the pushed top.  At the limit the push is taken back and the
// stack-overflow error is raised.
RELVAL *Expand_Data_Stack_May_Fail(uint32_t amount);

// Raises the top by one and returns the new top cell for the caller to fill.
inline RELVAL *DS_PUSH(Oxl_Where where = Oxl_Where::current()) {
    ++DS_Index;
    ++DS_Movable_Top;
    if (IS_END(DS_Movable_Top, where))
        return Expand_Data_Stack_May_Fail(DS_PUSH_GROWTH);
  #if OXL_CHECKED
    Init_Trash_Cell_Debug(DS_Movable_Top, where);
  #endif
    return DS_Movable_Top;
}

// Makes the top cell an unreadable BLANK! and lowers the top by one; returns
// the dropped cell.
inline RELVAL *DS_DROP(Oxl_Where where = Oxl_Where::current()) {
    RELVAL *dropped = DS_Movable_Top;
    Init_Unreadable_Cell_Debug(dropped, where);
    --DS_Index;
    --DS_Movable_Top;
    return dropped;
}

// Drops cells until DSP is dsp (which must not exceed it).
inline void Trim_Data_Stack_To(uint32_t dsp) {
    OXL_ASSERT(dsp <= DS_Index);
    while (DS_Index != dsp)
        DS_DROP();
}

// A new array of the cells above dsp, which are dropped.  It is manual
// unless the flags make it managed; NULLED cells are allowed only with
// ARRAY_FLAG_NULLEDS_LEGAL.
OXLARR *Pop_Stack_Values_Core(uint32_t dsp, uintptr_t flags);

inline OXLARR *Pop_Stack_Values(uint32_t dsp) {
    return Pop_Stack_Values_Core(dsp, 0);
}

// Inserts the cells above dsp into the value's array at its index, moves the
// index past them, and drops them.
void Pop_Stack_Values_Into(RELVAL *into, uint32_t dsp);

void Startup_Data_Stack(uint32_t size);
void Shutdown_Data_Stack(void);


//=//// FRAME STACK ///////////////////////////////////////////////////////=//

extern OXLFRM *TG_Top_Frame;       // the innermost frame
extern OXLFRM *TG_Bottom_Frame;    // the outermost frame, from start-up

// The action the bottom frame runs (its dispatcher must never be called).
extern OXLACT *PG_Dummy_Action;

#define FS_TOP TG_Top_Frame
#define FS_BOTTOM TG_Bottom_Frame

// The context that text given to the embedding API is bound into.
OXLCTX *Get_Context_From_Stack(void);

void Startup_Frame_Stack(void);
void Shutdown_Frame_Stack(void);

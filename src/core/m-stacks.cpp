// The data stack and the frame stack.
//
// The data stack's array lives as long as the interpreter: it is manual (the
// collector never frees it; it marks its cells as roots) but kept off
// GC_Manuals, so that no trap's unwinding frees it.  It grows only when a push meets the END that
// follows its last prepared cell, 128 cells at a time, through the ordinary
// series growth, so its capacity doubles as it is grown again and again.
// The limit counts the cells in use plus the growth asked for, never the
// capacity, so the same computation overflows at the same height however
// the capacity happened to run ahead.

#include <cstdint>

#include "sys-node.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-stack.hpp"
#include "sys-do.hpp"
#include "sys-stubs.hpp"
#include "sys-protect.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-frame.hpp"
#include "tmp-sysobj.hpp"

OXLARR *DS_Array = nullptr;
uint32_t DS_Index = 0;
RELVAL *DS_Movable_Top = nullptr;

OXLFRM *TG_Top_Frame = nullptr;
OXLFRM *TG_Bottom_Frame = nullptr;
OXLACT *PG_Dummy_Action = nullptr;


// Raises the preallocated Internal stack-overflow error ("stack overflow").
[[noreturn]] static void Fail_Stack_Overflow(void)
{
    Fail_Stack_Overflow_Core();
}


//=//// DATA STACK ////////////////////////////////////////////////////////=//

RELVAL *Expand_Data_Stack_May_Fail(uint32_t amount)
{
    uint32_t len_old = ARR_LEN(DS_Array);

    OXL_ASSERT(len_old == DS_Index);
    OXL_ASSERT(IS_END(DS_Movable_Top));
    OXL_ASSERT(DS_Movable_Top == ARR_TAIL(DS_Array));

    if (static_cast<uint64_t>(len_old) + amount >= DS_MAX_CELLS) {
        --DS_Index;  // take the push back; the END stays where it is
        --DS_Movable_Top;
        Fail_Stack_Overflow();
    }

    // Open `amount` cells at the tail (capacity grows, doubling for a series
    // grown recently), then prepare them as stack cells.
    Expand_Series(DS_Array, len_old, amount);

    DS_Movable_Top = ARR_AT(DS_Array, DS_Index);
    RELVAL *cell = DS_Movable_Top;
    for (uint32_t n = 0; n < amount; ++n, ++cell) {
        Init_Unreadable_Cell_Debug(cell);
        cell->header.bits |= NODE_FLAG_TRANSIENT | CELL_FLAG_STACK_LIFETIME;
    }

    Set_Array_Len_And_Terminate(DS_Array, len_old + amount);
    return DS_Movable_Top;
}


// The copy goes through value copying into the new array's prepared cells,
// so they keep the persistent bits of where they now live and never take
// the stack cells' transient and stack-lifetime bits.
OXLARR *Pop_Stack_Values_Core(uint32_t dsp, uintptr_t flags)
{
    OXL_ASSERT(dsp <= DS_Index);
    uint32_t n = DS_Index - dsp;

    OXLARR *a = Copy_Values_Len_Extra_Shallow_Core(
        DS_AT(dsp + 1), SPECIFIED, n, 0, flags);

    Trim_Data_Stack_To(dsp);
    return a;
}


void Pop_Stack_Values_Into(RELVAL *into, uint32_t dsp)
{
    OXL_ASSERT(GET_CELL_FLAG(into, FIRST_IS_NODE));
    OXL_ASSERT(ANY_ARRAY_OR_PATH_KIND(CELL_KIND(into)));
    OXL_ASSERT(dsp <= DS_Index);

    // Writability, in this order: the series' own locks, the value's CONST
    // flag, then freed data.  On failure the stack is left for the trap to
    // restore.
    Fail_If_Value_Read_Only(into, SPECIFIED);
    OXLARR *a = Cell_Array(into);

    uint32_t n = DS_Index - dsp;
    uint32_t index = VAL_INDEX(into);
    if (index > ARR_LEN(a))
        index = ARR_LEN(a);

    // The opened gap holds prepared empty cells (in every case of
    // Expand_Series), which the stack cells are copied into as values.
    Expand_Series(a, index, n);
    const RELVAL *src = DS_AT(dsp + 1);
    for (uint32_t i = 0; i < n; ++i, ++src)
        Copy_Cell_Value(ARR_AT(a, index + i), src);

    // A path is always viewed from its head, so only an array value moves
    // past what was inserted.
    if (not ANY_PATH_KIND(CELL_KIND(into)))
        *Cell_Index_Ref(into) = index + n;

    Trim_Data_Stack_To(dsp);
}


void Startup_Data_Stack(uint32_t size)
{
    // Made as if managed, so it is never entered in GC_Manuals, then made
    // manual again.
    DS_Array = New_Array_Core(1, ARRAY_FLAG_NULLEDS_LEGAL | NODE_FLAG_MANAGED);
    Clear_Series_Flag(DS_Array, NODE_FLAG_MANAGED);

    RELVAL *cell0 = ARR_HEAD(DS_Array);
    Init_Unreadable_Cell_Debug(cell0);
    SET_CELL_FLAG(cell0, PROTECTED);
    Set_Array_Len_And_Terminate(DS_Array, 1);

    // As if a push had just met the END at 1.
    DS_Index = 1;
    DS_Movable_Top = ARR_AT(DS_Array, 1);
    Expand_Data_Stack_May_Fail(size);

    DS_DROP();
}


void Shutdown_Data_Stack(void)
{
    OXL_ASSERT(DSP == 0);
    OXL_ASSERT(IS_UNREADABLE_DEBUG(ARR_HEAD(DS_Array)));

    OXL_ASSERT(not IS_SER_MANAGED(DS_Array));
    GC_Kill_Series(DS_Array);  // not in GC_Manuals, so not Free_Unmanaged_Series
    DS_Array = nullptr;
    DS_Movable_Top = nullptr;
}


//=//// FRAME STACK ///////////////////////////////////////////////////////=//

// The bottom frame runs PG_Dummy_Action over a feed that is always at its
// end; the evaluator makes and drops both.

void Startup_Frame_Stack(void)
{
    OXL_ASSERT(IS_POINTER_TRASH_DEBUG(TG_Top_Frame));
    OXL_ASSERT(IS_POINTER_TRASH_DEBUG(TG_Bottom_Frame));
    Startup_Frame_Feed_End();
    Push_Bottom_Frame();
}


void Shutdown_Frame_Stack(void)
{
    OXL_ASSERT(FS_TOP == FS_BOTTOM);
    Drop_Bottom_Frame();
    Shutdown_Frame_Feed_End();
}


// The innermost frame running an action other than the dummy one decides:
// a native binds into its module context (details cell 1), any other action
// into lib.  With no such frame the user context is the target, or lib
// while the system object has no user context yet.
OXLCTX *Get_Context_From_Stack(void)
{
    for (OXLFRM *f = TG_Top_Frame; f != nullptr and f != TG_Bottom_Frame; f = f->prior) {
        if (not Is_Action_Frame(f))
            continue;
        OXLACT *phase = FRM_PHASE(f);
        if (phase == PG_Dummy_Action)
            continue;
        if (not Get_Action_Flag(phase, ACTION_FLAG_IS_NATIVE))
            return Lib_Context;
        OXLARR *details = ACT_DETAILS(phase);
        if (ARR_LEN(details) >= 2 and ANY_CONTEXT_KIND(CELL_KIND(ARR_AT(details, 1))))
            return VAL_CONTEXT(ARR_AT(details, 1));
        return Lib_Context;
    }

    if (Root_System != nullptr and CTX_LEN(VAL_CONTEXT(Root_System)) >= SYS_CONTEXTS) {
        const RELVAL *contexts = CTX_VAR(VAL_CONTEXT(Root_System), SYS_CONTEXTS);
        if (CELL_KIND(contexts) == OXL_OBJECT
            and CTX_LEN(VAL_CONTEXT(contexts)) >= CONTEXTS_USER) {
            const RELVAL *user = CTX_VAR(VAL_CONTEXT(contexts), CONTEXTS_USER);
            if (ANY_CONTEXT_KIND(CELL_KIND(user)))
                return VAL_CONTEXT(user);
        }
    }
    OXL_ASSERT(Lib_Context != nullptr);
    return Lib_Context;
}

// The evaluator: frames and feeds, the step over every kind of value,
// action calls with argument fulfilment and checking, dispatch with its
// results and throws, and the helpers that evaluate arrays and values.
//
// The step is one long routine with labelled resume points rather than
// small recursive functions: gathering an ordinary argument runs one
// expression in a subframe, but an enfix action taking the previous
// result, an invisible action followed by the next expression, a chain of
// actions and a redo all loop inside one call.
//
// A call costs no heap allocation in the steady state: the frame record
// lives in the caller's machine stack frame, and its varlist is the one the
// frame kept from its previous action or one parked on TG_Reuse by a popped
// frame.

#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "sys-bind.hpp"
#include "sys-api.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-ext.hpp"
#include "sys-feed.hpp"
#include "sys-block.hpp"
#include "sys-gc.hpp"
#include "sys-modify.hpp"
#include "sys-native.hpp"
#include "sys-path.hpp"
#include "sys-reduce.hpp"
#include "sys-node.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"

// The evaluator's small helpers are forced in line, for speed.  Under
// AddressSanitizer the locals of each helper forced in line keep slots of
// their own in the caller's frame (its scope checks keep them apart), and
// the frames of the recursive evaluator grow by half: there the compiler
// decides, so that recursion goes as deep as the stack allows elsewhere.
#if defined(OXL_ADDRESS_SANITIZER) or defined(__SANITIZE_ADDRESS__)
    #define EVAL_INLINE inline
#else
    #define EVAL_INLINE [[gnu::always_inline]] inline
#endif


//=//// GLOBALS ///////////////////////////////////////////////////////////=//

OXL_EVAL_HOOK PG_Eval_Maybe_Stale_Throws = &Eval_Internal_Maybe_Stale_Throws;
OXL_DISPATCH_HOOK PG_Dispatch = &Dispatch_Internal;

uint64_t TG_Break_Tick = 0;

// END cells (node and cell bits, kind 0) while no throw is in progress.
OXLVAL TG_Thrown_Arg = {{{0x81}, {0}, {{nullptr}, {nullptr}}}};
OXLVAL TG_Thrown_Label_Debug = {{{0x81}, {0}, {{nullptr}, {nullptr}}}};

OXLFEED *TG_Frame_Feed_End = nullptr;

OXLACT *PG_Unwind_Action = nullptr;
OXLACT *PG_Redo_Action = nullptr;
OXLACT *PG_Return_Action = nullptr;


namespace {

//=//// BREAKING INTO A DEBUGGER //////////////////////////////////////////=//

// True when a debugger traces this process: Linux reports the tracer's
// process id in /proc/self/status (0 when there is none).
bool Debugger_Attached(void)
{
    FILE *status = fopen("/proc/self/status", "r");
    if (status == nullptr)
        return false;
    bool attached = false;
    char line[256];
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            attached = strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    fclose(status);
    return attached;
}



//=//// WHAT THE STEP READS OF ACTIONS ////////////////////////////////////=//

inline uintptr_t Act_Flags(OXLACT *act) {
    return ACT_PARAMLIST(act)->header.bits;
}

//=//// SMALL CELL HELPERS ////////////////////////////////////////////////=//

// Whether the cell is an argument cell of the action frame on top: such a
// cell goes before any frame's varlist it names, so storing a binding to a
// running frame in it hands that varlist to no one (as the frame walk of
// Set_Binding_May_Manage finds at its first step).
inline bool Is_Arg_Of_Top_Action_Frame(const RELVAL *v) {
    OXLFRM *top = TG_Top_Frame;
    if (top == nullptr or not Is_Action_Frame(top))
        return false;
    OXLARR *varlist = top->varlist;
    if (Get_Series_Info(varlist, SERIES_INFO_INACCESSIBLE))
        return false;
    return v > top->rootvar and v < top->rootvar + ARR_LEN(varlist);
}

// A specific copy of v into out; non-bindable kinds copy as they are.  An
// unquoted array or word bound relatively (to an action's paramlist), the
// blocks and words of a function body, takes the specifier as it is.
inline void Derelativize(RELVAL *out, const RELVAL *v, OXLSPEC *specifier) {
    uint8_t k = KIND_BYTE_UNCHECKED(v);
    if (MIRROR_BYTE(v) < OXL_OBJECT and k < OXL_64) {
        Copy_Cell_Header(out, v);
        out->payload = v->payload;
        out->extra = v->extra;
        return;
    }
    const OXLNOD *binding = EXTRA(Binding, v).node;
    if (
        k < OXL_64 and (ANY_ARRAY_OR_PATH_KIND(k) or ANY_WORD_KIND(k))
        and binding != nullptr and (binding->header.bits & ARRAY_FLAG_IS_PARAMLIST)
        and specifier != SPECIFIED
    ){
        OXL_ASSERT(IS_RELATIVE(v));
        Copy_Cell_Header(out, v);
        out->payload = v->payload;
        OXLNOD *frame = NOD(specifier);
        if (
            (frame->header.bits & NODE_FLAG_MANAGED)
            or (out->header.bits & NODE_FLAG_TRANSIENT)
            or Is_Arg_Of_Top_Action_Frame(out)
        ){
            EXTRA(Binding, out).node = frame;
            return;
        }
        Set_Binding_May_Manage(out, frame);
        return;
    }
    Derelativize_Cell(out, v, specifier);
}


// A specific copy of a cell met in a feed, for naming it in an error.
inline void Copy_For_Error(OXLVAL *out, const RELVAL *v, OXLSPEC *specifier) {
    Derelativize(out, v, specifier);
}

}  // namespace

// Stops in the attached debugger; without one, evaluation goes on (the
// location was printed).
void Break_Into_Debugger_If_Attached(void)
{
    if (Debugger_Attached())
        raise(SIGTRAP);
}


//=//// ERRORS OF ARGUMENTS ///////////////////////////////////////////////=//
//
// Built from the frame, so that a refusal while an inner phase runs names
// that phase's form of the error.

namespace {

[[noreturn]] void Fail_No_Arg(OXLFRM *f, const RELVAL *param) {
    fail(Error_No_Arg(f, param));
}

[[noreturn]] void Fail_Arg_Type(OXLFRM *f, const RELVAL *param, Oxl_Kind actual) {
    fail(Error_Arg_Type(f, param, actual));
}

}  // namespace


//=//// THROWS ////////////////////////////////////////////////////////////=//

const OXLVAL *Throw_With_Label(OXLVAL *out, const RELVAL *value, const RELVAL *label)
{
    OXL_ASSERT(not Is_Evaluator_Throwing_Debug());
    OXL_ASSERT(Is_End_Cell(&TG_Thrown_Label_Debug));

  #if OXL_CHECKED
    if (TG_Eval_Tick % 2 == 0) {
        Copy_Cell_Value(&TG_Thrown_Label_Debug, label);
        Init_Unreadable_Cell_Debug(out);
    }
    else
        Copy_Cell_Value(out, label);
  #else
    Copy_Cell_Value(out, label);
  #endif

    Copy_Cell_Value(&TG_Thrown_Arg, value);
    return &PG_R_Thrown;
}

const OXLVAL *Thrown_Label_Of(const OXLVAL *thrown)
{
    OXL_ASSERT(Is_Evaluator_Throwing_Debug());
    if (not Is_End_Cell(&TG_Thrown_Label_Debug)) {
        OXL_ASSERT(IS_UNREADABLE_DEBUG(thrown));
        return &TG_Thrown_Label_Debug;
    }
    return thrown;
}

void Catch_Thrown_Arg(OXLVAL *out, OXLVAL *thrown)
{
    OXL_ASSERT(Is_Evaluator_Throwing_Debug());
    (void)thrown;
    if (KIND_BYTE_UNCHECKED(&TG_Thrown_Arg) == OXL_NULLED)
        Init_Nulled(out);
    else
        Copy_Cell_Value(out, &TG_Thrown_Arg);
    Init_End_Cell(&TG_Thrown_Arg);
    Init_End_Cell(&TG_Thrown_Label_Debug);
}


//=//// FEEDS /////////////////////////////////////////////////////////////=//

namespace {

inline void Prepare_Feed_Cells(OXLFEED *feed) {
    Prepare_Stack_Cell(&feed->lookback);
    Prepare_Stack_Cell(&feed->fetched);
  #if OXL_CHECKED
    Init_Unreadable_Cell_Debug(&feed->lookback);
    Init_Unreadable_Cell_Debug(&feed->fetched);
  #endif
}

// The body of Setup_Array_Feed, in line for the evaluator's own callers.
EVAL_INLINE void Setup_Array_Feed_Inline(
    OXLFEED *feed, const RELVAL *opt_first, OXLARR *array, uint32_t index,
    OXLSPEC *specifier, uintptr_t flags
){
    Prepare_Feed_Cells(feed);
    feed->specifier = specifier;
    feed->flags.bits = flags;
    feed->vaptr = nullptr;
    feed->array = array;
    feed->binder = nullptr;

    if (opt_first) {
        OXL_ASSERT(not Is_End_Cell(opt_first));
        feed->value = opt_first;
        feed->index = index;
        feed->pending = ARR_AT(array, index);
    }
    else {
        feed->value = ARR_AT(array, index);
        feed->index = index + 1;
        feed->pending = feed->value + 1;
    }

    feed->gotten = nullptr;
    if (Is_End_Cell(feed->value)) {
      #if OXL_CHECKED
        feed->pending = static_cast<const RELVAL *>(POINTER_TRASH_DEBUG);
      #endif
    }
    else
        READABLE(feed->value);
}

}  // namespace

void Setup_Array_Feed(
    OXLFEED *feed, const RELVAL *opt_first, OXLARR *array, uint32_t index,
    OXLSPEC *specifier, uintptr_t flags
){
    Setup_Array_Feed_Inline(feed, opt_first, array, index, specifier, flags);
}

namespace {

EVAL_INLINE void Setup_Any_Array_Feed_Inline(
    OXLFEED *feed, const RELVAL *v, OXLSPEC *specifier, uintptr_t flags
){
    READABLE(v);
    uintptr_t feed_flags;
    if (GET_CELL_FLAG(v, EXPLICITLY_MUTABLE))
        feed_flags = 0;
    else if (GET_CELL_FLAG(v, CONST) or (flags & FEED_FLAG_CONST))
        feed_flags = FEED_FLAG_CONST;
    else
        feed_flags = 0;
    Setup_Array_Feed_Inline(
        feed, nullptr, Cell_Array(v), VAL_INDEX(v),
        Specifier_Of_Item(specifier, v), feed_flags);
}

}  // namespace

void Setup_Any_Array_Feed(
    OXLFEED *feed, const RELVAL *v, OXLSPEC *specifier, uintptr_t flags
){
    Setup_Any_Array_Feed_Inline(feed, v, specifier, flags);
}

void Startup_Frame_Feed_End(void)
{
    OXL_ASSERT(TG_Frame_Feed_End == nullptr);
    TG_Frame_Feed_End = static_cast<OXLFEED *>(Alloc_Mem(sizeof(OXLFEED)));
    Setup_Array_Feed(TG_Frame_Feed_End, nullptr, PG_Empty_Array, 0, SPECIFIED, 0);
}

void Shutdown_Frame_Feed_End(void)
{
    Free_Mem(TG_Frame_Feed_End, sizeof(OXLFEED));
    TG_Frame_Feed_End = nullptr;
}


//=//// FRAMES ////////////////////////////////////////////////////////////=//

namespace {

// The bodies of the frame functions, in line for this file's callers that
// run a frame for every group, block and argument expression.
EVAL_INLINE void Setup_Frame_Inline(
    OXLFRM *f, OXLFEED *feed, uintptr_t flags
){
    OXL_ASSERT(not Get_Feed_Flag(feed, FEED_FLAG_BARRIER_HIT));
    OXL_ASSERT((flags & EVAL_MASK_SETUP_FORBIDDEN) == 0);
    OXL_ASSERT(not (flags & EVAL_FLAG_0x20_TOOK_HOLD));

    f->feed = feed;
    Prepare_Stack_Cell(&f->spare);
  #if OXL_CHECKED
    Init_Unreadable_Cell_Debug(&f->spare);
  #endif
    f->dsp_orig = DS_Index;
    f->flags.bits = flags | NODE_FLAG_NODE;
  #if OXL_CHECKED
    f->out = static_cast<OXLVAL *>(POINTER_TRASH_DEBUG);
  #endif
}

EVAL_INLINE void Enter_Frame_Inline(OXLVAL *out, OXLFRM *f)
{
    OXL_ASSERT(f->feed->value != nullptr);
    f->out = out;

    // The machine stack grows downwards: a local at or below the limit
    // means the interpreter has recursed too deep.
    int probe = 0;
    if (C_STACK_OVERFLOWING(&probe))
        Fail_Stack_Overflow_Core();

  #if OXL_CHECKED
    // The flags word must read as an END terminating the spare cell.
    OXL_ASSERT(Is_End_Cell(reinterpret_cast<const RELVAL *>(&f->flags)));
    if (out) {
        OXL_ASSERT(not (
            out >= static_cast<const RELVAL *>(ARR_HEAD(DS_Array))
            and out < static_cast<const RELVAL *>(ARR_TAIL(DS_Array))
        ));
    }
  #endif

    f->original = nullptr;
  #if OXL_CHECKED
    Trash_Pointer_Debug(&f->opt_label);
    Trash_Pointer_Debug(&f->label_utf8);
  #else
    f->opt_label = nullptr;
    f->label_utf8 = nullptr;
  #endif

    f->prior = TG_Top_Frame;
    TG_Top_Frame = f;

    // Hold the array while this frame reads it, so its cells stay put.
    OXLFEED *feed = f->feed;
    if (Is_End_Cell(feed->value)) {
        OXL_ASSERT(not Get_Feed_Flag(feed, FEED_FLAG_TOOK_HOLD));
    }
    else if (FEED_IS_VARIADIC(feed)) {
        OXL_ASSERT(not Get_Feed_Flag(feed, FEED_FLAG_TOOK_HOLD));
    }
    else if (not Get_Series_Info(feed->array, SERIES_INFO_HOLD)) {
        Set_Series_Info(feed->array, SERIES_INFO_HOLD);
        Set_Feed_Flag(feed, FEED_FLAG_TOOK_HOLD);
        Set_Eval_Flag(f, EVAL_FLAG_0x20_TOOK_HOLD);
    }

  #if OXL_CHECKED
    Snap_State_Core(&f->state);
    Trash_Pointer_Debug(&f->varlist);
  #else
    f->varlist = nullptr;
  #endif
}

}  // namespace

void Setup_Frame(OXLFRM *f, OXLFEED *feed, uintptr_t flags)
{
    Setup_Frame_Inline(f, feed, flags);
}

void Enter_Frame_Core(OXLVAL *out, OXLFRM *f)
{
    Enter_Frame_Inline(out, f);
}

namespace {

// The frame takes a varlist left by a popped frame when it first pushes an
// action (Push_Action), so frames that run none never touch the list.
EVAL_INLINE void Enter_Frame_No_Varlist(OXLVAL *out, OXLFRM *f)
{
    Enter_Frame_Inline(out, f);
    f->varlist = nullptr;
}

}  // namespace

void Enter_Frame(OXLVAL *out, OXLFRM *f)
{
    Enter_Frame_No_Varlist(out, f);
}

namespace {

constexpr uintptr_t VARLIST_HEADER =
    SERIES_MASK_VARLIST | SERIES_FLAG_STACK_LIFETIME | SERIES_FLAG_FIXED_SIZE;
static_assert(VARLIST_HEADER == 0x105382);

constexpr uintptr_t VARLIST_INFO =
    SERIES_INFO_0_IS_TRUE | FLAG_WIDE_BYTE_OR_0(0) | FLAG_LEN_BYTE_OR_255(255);

// The FRAME! header of a rootvar: node, stack lifetime and cell bits.
constexpr uint32_t ROOTVAR_HEADER =
    0x83 | (uint32_t{OXL_FRAME} << 8) | (uint32_t{OXL_FRAME} << 24)
    | CELL_FLAG_PROTECTED | CELL_FLAG_FIRST_IS_NODE | CELL_FLAG_SECOND_IS_NODE;

}  // namespace

namespace {

// A varlist for a frame that has none to reuse, or whose varlist is too
// small for the action: its node and data are allocated, the rootvar's
// header written and the END at the block's last cell put in place.
[[gnu::noinline]] OXLARR *Prep_Varlist_For_Push(OXLFRM *f, OXLARR *s, uint32_t n)
{
    if (s == nullptr) {
        s = static_cast<OXLARR *>(New_Series_Node(VARLIST_HEADER));
        s->info.bits = VARLIST_INFO;
        LINK(s).any = f;
        MISC(s).node = nullptr;
        f->varlist = s;
    }
    else {
        Free_Unbiased_Series_Data(
            s->content.dynamic.data - SER_BIAS(s) * sizeof(RELVAL),
            SER_TOTAL(s));
    }

    if (not Try_Alloc_Series_Data(s, n + 1))
        fail("Out of memory in Push_Action()");
    OXLVAL *rootvar = reinterpret_cast<OXLVAL *>(s->content.dynamic.data);
    Set_Cell_Header_32(rootvar, ROOTVAR_HEADER);
    PAYLOAD(Any, rootvar).first.node = NOD(s);
    // The last cell of the block reads as END and is never written.
    RELVAL *last = reinterpret_cast<RELVAL *>(s->content.dynamic.data)
        + s->content.dynamic.rest - 1;
    Set_Cell_Header_32(last, NODE_FLAG_NODE);
    return s;
}

}  // namespace

namespace {

// The body of Push_Action, in line where the step pushes an action named
// by a word.
EVAL_INLINE void Push_Action_Inline(
    OXLFRM *f, OXLACT *act, OXLNOD *binding
){
    OXL_ASSERT(not Get_Eval_Flag(f, EVAL_FLAG_FULFILL_ONLY));
    OXL_ASSERT(not Get_Eval_Flag(f, EVAL_FLAG_RUNNING_ENFIX));

    OXLARR *paramlist = ACT_PARAMLIST(act);
    RELVAL *keys = Paramlist_Head(paramlist);
    uint32_t n = Paramlist_Len(paramlist);
    f->param = keys + 1;
    const RELVAL *special_head = ACT_SPECIALTY_HEAD(act);

    OXLARR *s = f->varlist;
    if (s == nullptr and TG_Reuse != nullptr) {
        s = TG_Reuse;
        TG_Reuse = static_cast<OXLARR *>(LINK(s).node);
        LINK(s).any = f;
        f->varlist = s;
    }
    if (s == nullptr or s->content.dynamic.rest < n + 1)
        s = Prep_Varlist_For_Push(f, s, n);
    f->rootvar = reinterpret_cast<OXLVAL *>(s->content.dynamic.data);

    PAYLOAD(Any, f->rootvar).second.node = reinterpret_cast<OXLNOD *>(act);
    EXTRA(Binding, f->rootvar).node = binding;

    s->content.dynamic.used = n;
    RELVAL *tail = f->rootvar + n;
    Set_Cell_Header_32(tail, NODE_FLAG_NODE | NODE_FLAG_CELL | CELL_FLAG_STACK_LIFETIME);

  #if OXL_CHECKED
    // The release build leaves the argument cells as the allocator gave
    // them: whatever fills them must prepare each one first.  The checked
    // build makes them non-cells, so that a cell written without being
    // prepared fails its check here as it could crash the release build.
    for (RELVAL *arg = f->rootvar + 1; arg != tail; ++arg)
        Set_Cell_Header_32(arg, CELL_HEADER_NOT_PREPARED);
  #endif

    f->arg = f->rootvar + 1;
    f->special = special_head;

    OXL_ASSERT(not IS_SER_MANAGED(s));
    OXL_ASSERT(not Get_Series_Info(s, SERIES_INFO_INACCESSIBLE));
}

}  // namespace

void Push_Action(OXLFRM *f, OXLACT *act, OXLNOD *binding)
{
    Push_Action_Inline(f, act, binding);
}

namespace {

// The bodies of Start_Action, Finish_Action and Prep_Out_For_Dispatch, in
// line where the step runs an action named by a word.
EVAL_INLINE void Start_Action_Inline(
    OXLFRM *f, OXLSTR *opt_label, bool enfix
){
    OXL_ASSERT(not Get_Eval_Flag(f, EVAL_FLAG_RUNNING_ENFIX));
    OXL_ASSERT(not Get_Feed_Flag(f->feed, FEED_FLAG_DEFERRING_ENFIX));
    OXL_ASSERT(f->original == nullptr);

    f->original = FRM_PHASE(f);
    f->opt_label = opt_label;
    f->label_utf8 = opt_label
        ? reinterpret_cast<const char *>(STR_HEAD(opt_label))
        : "[anonymous]";

    OXL_ASSERT(not Get_Eval_Flag(f, EVAL_FLAG_REQUOTE_NULL));
    f->requotes = 0;

    if (
        (Act_Flags(f->original) & ACTION_FLAG_IS_INVISIBLE)
        and Get_Feed_Flag(f->feed, FEED_FLAG_NO_LOOKAHEAD)
    ){
        OXL_ASSERT(Get_Eval_Flag(f, EVAL_FLAG_FULFILLING_ARG));
        Clear_Feed_Flag(f->feed, FEED_FLAG_NO_LOOKAHEAD);
        Set_Series_Info(f->varlist, SERIES_INFO_RESTORE_NO_LOOKAHEAD);
    }

    if (enfix) {
        Set_Eval_Flag(f, EVAL_FLAG_RUNNING_ENFIX | EVAL_FLAG_NEXT_ARG_FROM_OUT);
        Clear_Feed_Flag(f->feed, FEED_FLAG_NO_LOOKAHEAD);
    }
}

EVAL_INLINE void Finish_Action_Inline(OXLFRM *f)
{
    OXLARR *varlist = f->varlist;
    OXL_ASSERT(not Get_Series_Flag(varlist, SERIES_FLAG_VARLIST_FRAME_FAILED));

    if (not Get_Eval_Flag(f, EVAL_FLAG_FULFILLING_ARG))
        Clear_Feed_Flag(f->feed, FEED_FLAG_BARRIER_HIT);
    f->flags.bits &= ~(
        EVAL_FLAG_RUNNING_ENFIX | EVAL_FLAG_FULFILL_ONLY | EVAL_FLAG_REQUOTE_NULL);

    OXL_ASSERT(
        Get_Series_Info(varlist, SERIES_INFO_INACCESSIBLE)
        or LINK(varlist).any == f
    );

    if (Get_Series_Info(varlist, SERIES_INFO_INACCESSIBLE)) {
        if (not IS_SER_MANAGED(varlist))
            GC_Kill_Series(varlist);
        f->varlist = nullptr;
    }
    else if (IS_SER_MANAGED(varlist)) {
        // Something outside the frame holds the context: it now reads the
        // action's paramlist as its keylist, and the collector owns it,
        // with the varlists of running frames its cells are bound to (the
        // slots filled so far, when fulfilment was abandoned).
        const RELVAL *tail = f->rootvar + ARR_LEN(varlist);
        if (
            Is_Action_Frame_Fulfilling(f)
            and not Get_Eval_Flag(f, EVAL_FLAG_DOING_PICKUPS)
            and f->arg < tail
        ){
            tail = f->arg + 1;
        }
        Manage_Stack_Bindings(f->rootvar + 1, tail);
        LINK(varlist).any = ACT_PARAMLIST(f->original);
        f->varlist = nullptr;
    }
    else {
        Clear_Series_Info(varlist, SERIES_INFO_HOLD | SERIES_INFO_RESTORE_NO_LOOKAHEAD);
        OXL_ASSERT((varlist->info.bits & 0xFFFFFFFF) == VARLIST_INFO);
      #if OXL_CHECKED
        PAYLOAD(Any, f->rootvar).second.node = static_cast<OXLNOD *>(POINTER_TRASH_DEBUG);
        EXTRA(Binding, f->rootvar).node = static_cast<OXLNOD *>(POINTER_TRASH_DEBUG);
      #endif
    }

  #if OXL_CHECKED
    Trash_Pointer_Debug(&f->opt_label);
    Trash_Pointer_Debug(&f->label_utf8);
  #endif
    f->original = nullptr;
}

}  // namespace

void Start_Action(OXLFRM *f, OXLSTR *opt_label, bool enfix)
{
    Start_Action_Inline(f, opt_label, enfix);
}

void Finish_Action(OXLFRM *f)
{
    Finish_Action_Inline(f);
}

namespace {

// Only the checked build leaves the trash marker in a frame's varlist; the
// release build's is a varlist or null.
inline bool Frame_Has_Varlist(const OXLFRM *f)
{
  #if OXL_CHECKED
    return f->varlist and not IS_POINTER_TRASH_DEBUG(f->varlist);
  #else
    return f->varlist != nullptr;
  #endif
}

EVAL_INLINE void Leave_Frame_Inline(OXLFRM *f)
{
    if (Frame_Has_Varlist(f)) {
        OXL_ASSERT(not IS_SER_MANAGED(f->varlist));
        LINK(f->varlist).node = TG_Reuse;
        TG_Reuse = f->varlist;
    }
  #if OXL_CHECKED
    Trash_Pointer_Debug(&f->varlist);
  #endif

    // A frame left before its feed's end (a single step) gives back the
    // hold it took, so no block stays held for good.
    if (Get_Eval_Flag(f, EVAL_FLAG_0x20_TOOK_HOLD))
        Release_Feed_Hold(f->feed);

    OXL_ASSERT(TG_Top_Frame == f);
    TG_Top_Frame = f->prior;
}

EVAL_INLINE void Leave_Frame_Checked_Inline(OXLFRM *f)
{
  #if OXL_CHECKED
    f->state.dsp = DS_Index;  // the data stack is checked on its own
    Assert_State_Balanced_Debug(&f->state, __FILE__, __LINE__);
  #endif
    OXL_ASSERT(DS_Index == f->dsp_orig);
    Leave_Frame_Inline(f);
}

}  // namespace

void Leave_Frame_Core(OXLFRM *f)
{
    Leave_Frame_Inline(f);
}

void Leave_Frame(OXLFRM *f)
{
    Leave_Frame_Checked_Inline(f);
}

namespace {

// Runs out what is left of a feed whose frame stopped before its end, so
// that the instructions and released handles among the rest of a variadic
// list are freed (nothing is evaluated).
void Run_Out_Feed(OXLFEED *feed) {
    while (not Is_End_Cell(feed->value))
        Advance_Feed(feed, false);
}

}  // namespace

OXLFRM *Cancel_Frame(OXLFRM *f)
{
    if (Frame_Has_Varlist(f) and not IS_SER_MANAGED(f->varlist)) {
        GC_Kill_Series(f->varlist);
    }
  #if OXL_CHECKED
    Trash_Pointer_Debug(&f->varlist);
  #endif

    if (not Is_End_Cell(f->feed->value)) {
        if (FEED_IS_VARIADIC(f->feed)) {
            // The rest of the list is read (not evaluated), so the handles
            // marked for release and the instructions in it are freed.
            OXL_ASSERT(not Get_Feed_Flag(f->feed, FEED_FLAG_TOOK_HOLD));
            Run_Out_Feed(f->feed);
        }
        else if (Get_Eval_Flag(f, EVAL_FLAG_0x20_TOOK_HOLD))
            Release_Feed_Hold(f->feed);
    }

    OXL_ASSERT(TG_Top_Frame == f);
    TG_Top_Frame = f->prior;
    return TG_Top_Frame;
}

void Abort_Frame_For_Failure(OXLFRM *f)
{
    if (Is_Action_Frame(f)) {
        OXLARR *varlist = f->varlist;
        bool survives = IS_SER_MANAGED(varlist);  // as a managed context
        Clear_Eval_Flag(f, EVAL_FLAG_FULFILLING_ARG);  // barrier goes too
        Finish_Action(f);
        if (survives)
            Set_Series_Flag(varlist, SERIES_FLAG_VARLIST_FRAME_FAILED);
    }
    Cancel_Frame(f);
}

OXLCTX *Manage_Frame_Varlist(OXLFRM *f)
{
    OXL_ASSERT(Is_Action_Frame(f));
    Set_Series_Flag(f->varlist, NODE_FLAG_MANAGED);
    return CTX(f->varlist);
}

void Hold_Frame_Varlist(OXLFRM *f)
{
    Set_Series_Info(f->varlist, SERIES_INFO_HOLD);
}

void Init_Frame_Label_Or_Blank(RELVAL *out, OXLFRM *f)
{
    OXL_ASSERT(Is_Action_Frame(f));
    if (f->opt_label)
        Init_Any_Word_Cell(out, OXL_WORD, f->opt_label);
    else
        Init_Blank(out);
}

const char *Frame_File_UTF8(OXLFRM *f)
{
    OXLARR *a = f->feed->array;
    if (
        a == nullptr or FEED_IS_VARIADIC(f->feed)
        or not Get_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED)
        or LINK(a).node == nullptr
    ){
        return "(anonymous)";
    }
    return reinterpret_cast<const char *>(
        STR_HEAD(reinterpret_cast<OXLSTR *>(LINK(a).node)));
}

int Frame_Line(OXLFRM *f)
{
    OXLARR *a = f->feed->array;
    if (
        a == nullptr or FEED_IS_VARIADIC(f->feed)
        or not Get_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED)
    ){
        return 0;
    }
    return static_cast<int>(MISC(a).line);
}

void Move_Thrown(OXLVAL *out, const RELVAL *from)
{
    if (out == from)
        return;
    if (KIND_BYTE_UNCHECKED(from) == OXL_BLANK or not Is_Bindable(from)) {
        Copy_Cell_Header(out, from);
        out->payload = from->payload;
        out->extra = from->extra;
        return;
    }
    Copy_Cell_Value(out, from);
}

void Move_Api_Result_To_Out(OXLFRM *f, const OXLVAL *result)
{
    if (not (result->header.bits & NODE_FLAG_CELL) or not (result->header.bits & NODE_FLAG_ROOT)) {
        printf("dispatcher returned non-API value not in D_OUT\n");
        printf("during ACTION!: %s\n", Frame_Label_Or_Anonymous_UTF8(f));
        printf("`return D_OUT;` or use `RETURN (non_api_cell);`\n");
        fflush(stdout);
        panic(result);
    }
    OXL_ASSERT(KIND_BYTE(result) != OXL_NULLED);
    Copy_Cell_Value(f->out, result);
    QZ_oxlRelease(result);  // the handle was the dispatcher's way to answer
}

namespace {

EVAL_INLINE void Prep_Out_For_Dispatch_Inline(OXLFRM *f)
{
    OXLACT *phase = FRM_PHASE(f);
    if (Act_Flags(phase) & ACTION_FLAG_IS_INVISIBLE) {
        if (not (Act_Flags(f->original) & ACTION_FLAG_IS_INVISIBLE))
            fail("All invisible action phases must be invisible");
        return;
    }
    if (Act_Flags(f->original) & ACTION_FLAG_IS_INVISIBLE)
        return;

  #if OXL_CHECKED
    if (TG_Eval_Tick % 2 == 0)
        Init_Unreadable_Cell_Debug(f->out);
    else
        Init_End_Cell(f->out);
  #else
    Init_End_Cell(f->out);
  #endif
    Mark_Stale(f->out);
}

}  // namespace

void Prep_Out_For_Dispatch(OXLFRM *f)
{
    Prep_Out_For_Dispatch_Inline(f);
}

const OXLVAL *Dispatch_Internal(OXLFRM *f)
{
    return ACT_DISPATCHER(FRM_PHASE(f))(f);
}


//=//// ARGUMENT CHECKING /////////////////////////////////////////////////=//

bool Typecheck_Including_Quoteds(const RELVAL *param, const RELVAL *v)
{
    uint8_t k = KIND_BYTE(v);
    Oxl_Kind type = k >= OXL_64 ? OXL_QUOTED : static_cast<Oxl_Kind>(k);
    if (TYPE_CHECK(param, type))
        return true;
    if (k == OXL_64 + OXL_WORD and TYPE_CHECK(param, OXL_TS_QUOTED_WORD))
        return true;
    if (k == OXL_64 + OXL_PATH and TYPE_CHECK(param, OXL_TS_QUOTED_PATH))
        return true;
    if (
        k == OXL_PATH and TYPE_CHECK(param, OXL_TS_REFINEMENT_TYPE)
        and KIND_BYTE(ARR_AT(Cell_Array(v), VAL_INDEX(v))) == OXL_BLANK
    ){
        return true;
    }
    return false;
}

void Check_Refinement_Arg(const RELVAL *param, RELVAL *arg)
{
    uint8_t k = KIND_BYTE(arg);
    if (k == OXL_NULLED) {
        Set_Cell_Flag(arg, CELL_FLAG_ARG_MARKED_CHECKED);
        return;
    }

    if (Typeset_Takes_No_Arg(param)) {
        if ((k == OXL_LOGIC and VAL_LOGIC(arg)) or k == OXL_PATH) {
            Init_Any_Word_Cell(arg, OXL_WORD, VAL_PARAM_SPELLING(param));
            Refinify_Cell(arg);
        }
        else if (k == OXL_LOGIC)
            Init_Nulled(arg);
        else if (k == OXL_BLANK)
            fail("Use NULL/FALSE for unused refinements, not BLANK!");
        else
            Fail_Invalid_Type(arg);
    }
    else if (not Typecheck_Including_Quoteds(param, arg))
        Fail_Invalid_Type(arg);

    Set_Cell_Flag(arg, CELL_FLAG_ARG_MARKED_CHECKED);
}

void Check_Arg(OXLFRM *f)
{
    const RELVAL *param = f->param;
    OXLVAL *arg = f->arg;
    OXL_ASSERT(not TYPE_CHECK(param, OXL_TS_VARIADIC));

    // The common case first: an unquoted value of a kind the parameter
    // takes, for a parameter with none of the properties checked below.
    constexpr uint64_t special =
        (uint64_t{1} << OXL_TS_NOOP_IF_BLANK) | (uint64_t{1} << OXL_TS_CONST)
        | (uint64_t{1} << OXL_TS_DEQUOTE_REQUOTE) | (uint64_t{1} << OXL_TS_REFINEMENT);
    uint8_t k = KIND_BYTE(arg);
    uint64_t bits = VAL_TYPESET_BITS(param);
    if (
        k != OXL_0_END and k < OXL_MAX and not (bits & special)
        and ((bits >> k) & 1)
    ){
        Set_Cell_Flag(arg, CELL_FLAG_ARG_MARKED_CHECKED);
        return;
    }

    if (k == OXL_0_END) {
        if (not TYPE_CHECK(param, OXL_0_END))
            Fail_No_Arg(f, param);
        Init_Nulled(arg);
        arg->header.bits |= CELL_FLAG_UNEVALUATED | CELL_FLAG_ARG_MARKED_CHECKED;
        return;
    }

    if (k == OXL_BLANK and TYPE_CHECK(param, OXL_TS_NOOP_IF_BLANK)) {
        Set_Cell_Flag(arg, CELL_FLAG_ARG_MARKED_CHECKED);
        Set_Eval_Flag(f, EVAL_FLAG_FULFILL_ONLY);
        return;
    }

    if (static_cast<const RELVAL *>(arg) != f->special and TYPE_CHECK(param, OXL_TS_CONST))
        SET_CELL_FLAG(arg, CONST);

    if (TYPE_CHECK(param, OXL_TS_DEQUOTE_REQUOTE) and (k == OXL_QUOTED or k >= OXL_64)) {
        if (Get_Eval_Flag(f, EVAL_FLAG_FULFILL_ONLY)) {
            Oxl_Kind inner = (k == OXL_QUOTED)
                ? CELL_KIND(Quoted_Inner_Cell(arg))
                : static_cast<Oxl_Kind>(k % OXL_64);
            if (not TYPE_CHECK(param, inner))
                Fail_Arg_Type(f, param, inner);
            Set_Cell_Flag(arg, CELL_FLAG_ARG_MARKED_CHECKED);
            return;
        }
        f->requotes += static_cast<uint32_t>(Remove_All_Quote_Levels(arg));
        if (KIND_BYTE(arg) == OXL_NULLED)
            Set_Eval_Flag(f, EVAL_FLAG_REQUOTE_NULL);
    }

    if (TYPE_CHECK(param, OXL_TS_REFINEMENT)) {
        Check_Refinement_Arg(param, arg);
        return;
    }

    if (not Typecheck_Including_Quoteds(param, arg))
        Fail_Arg_Type(f, param, VAL_TYPE(arg));

    Set_Cell_Flag(arg, CELL_FLAG_ARG_MARKED_CHECKED);
}

namespace {

// Check_Arg with its common case tested in line: a value of a kind the
// parameter takes, neither END nor quoted, for a parameter that is not a
// refinement and does not take BLANK! as a no-op.  Nothing else of what
// Check_Arg looks at changes such a value: <dequote> leaves an unquoted
// value as it is, and <const> only marks it (what a specialization put in
// place, read in the re-check mode, is not marked).
EVAL_INLINE void Check_Arg_Inline(
    OXLFRM *f, const RELVAL *param, OXLVAL *arg
){
    OXL_ASSERT(param == f->param and arg == f->arg);
    constexpr uint64_t special =
        (uint64_t{1} << OXL_TS_NOOP_IF_BLANK) | (uint64_t{1} << OXL_TS_REFINEMENT);
    uint8_t k = KIND_BYTE_UNCHECKED(arg);
    uint64_t bits = VAL_TYPESET_BITS(param);
    if (
        k != OXL_0_END and k < OXL_QUOTED and not (bits & special)
        and ((bits >> k) & 1)
    ){
        if (
            (bits & (uint64_t{1} << OXL_TS_CONST))
            and static_cast<const RELVAL *>(arg) != f->special
        ){
            arg->header.bits |= CELL_FLAG_CONST;
        }
        arg->header.bits |= CELL_FLAG_ARG_MARKED_CHECKED;
        return;
    }
    Check_Arg(f);
}

EVAL_INLINE void Check_Arg_Inline(OXLFRM *f) {
    Check_Arg_Inline(f, f->param, f->arg);
}

// Check_Arg_Inline for an argument just taken as a literal BLOCK!, its
// kind known.
EVAL_INLINE void Check_Block_Arg_Inline(
    OXLFRM *f, const RELVAL *param, OXLVAL *arg
){
    OXL_ASSERT(KIND_BYTE_UNCHECKED(arg) == OXL_BLOCK);
    constexpr uint64_t special =
        (uint64_t{1} << OXL_TS_NOOP_IF_BLANK) | (uint64_t{1} << OXL_TS_REFINEMENT)
        | (uint64_t{1} << OXL_TS_CONST);
    constexpr uint64_t block = uint64_t{1} << OXL_BLOCK;
    if ((VAL_TYPESET_BITS(param) & (special | block)) == block) {
        arg->header.bits |= CELL_FLAG_ARG_MARKED_CHECKED;
        return;
    }
    Check_Arg_Inline(f, param, arg);
}

}  // namespace

void Check_Variadic_Arg(OXLFRM *f, bool from_left)
{
    const RELVAL *param = f->param;
    OXLVAL *arg = f->arg;
    if (KIND_BYTE(arg) != OXL_VARARGS)
        fail(Error_Not_Varargs(f, param, VAL_TYPE(arg)));
    intptr_t position = f->arg - f->rootvar;
    PAYLOAD(Any, arg).first.i = from_left ? -position : position;
    PAYLOAD(Any, arg).second.node = reinterpret_cast<OXLNOD *>(FRM_PHASE(f));
    Set_Cell_Flag(arg, CELL_FLAG_ARG_MARKED_CHECKED);
}


//=//// ARGUMENT FULFILMENT ///////////////////////////////////////////////=//

namespace {

inline void Mark_Checked(RELVAL *v) {
    v->header.bits |= CELL_FLAG_ARG_MARKED_CHECKED;
}

inline bool Is_Checked(const RELVAL *v) {
    return (v->header.bits & CELL_FLAG_ARG_MARKED_CHECKED) != 0;
}

// What every literal take does once its cell is written: the value is
// marked unevaluated, constant when the feed is (unless made explicitly
// mutable), and the feed advances.
EVAL_INLINE void Finish_Literal_Take(OXLVAL *out, OXLFEED *feed) {
    SET_CELL_FLAG(out, UNEVALUATED);
    if (
        Get_Feed_Flag(feed, FEED_FLAG_CONST)
        and not GET_CELL_FLAG(out, EXPLICITLY_MUTABLE)
    ){
        SET_CELL_FLAG(out, CONST);
    }
    Advance_Feed(feed, false);
}

// The feed's value taken as it stands: binding resolved, unevaluated, and
// constant when the feed is.  The feed then advances.
void Literal_Next_In_Feed(OXLVAL *out, OXLFEED *feed) {
    Derelativize(out, feed->value, feed->specifier);
    Finish_Literal_Take(out, feed);
}

// Literal_Next_In_Feed in line for a value that copies as it is (no
// binding to resolve: a number, a character, a text ...), the common
// literal argument and step; anything else goes out of line.
EVAL_INLINE void Literal_Next_In_Feed_Inline(
    OXLVAL *out, OXLFEED *feed
){
    const RELVAL *v = feed->value;
    if (not (MIRROR_BYTE(v) < OXL_OBJECT and KIND_BYTE_UNCHECKED(v) < OXL_64)) {
        Literal_Next_In_Feed(out, feed);
        return;
    }
    Copy_Cell_Header(out, v);
    out->payload = v->payload;
    out->extra = v->extra;
    Finish_Literal_Take(out, feed);
}

// Literal_Next_In_Feed into the argument cell being fulfilled.  That cell
// is an argument of the action frame on top, so a value bound relatively
// (a block or word of a function body) takes the specifier as its binding
// at once, as Derelativize decides for such a cell after its checks.
EVAL_INLINE void Literal_Next_Into_Arg(OXLFRM *f) {
    OXLFEED *feed = f->feed;
    OXLVAL *arg = f->arg;
    const RELVAL *v = feed->value;
    OXLSPEC *specifier = feed->specifier;
    OXL_ASSERT(TG_Top_Frame == f and Is_Arg_Of_Top_Action_Frame(arg));

    uint8_t k = KIND_BYTE_UNCHECKED(v);
    const OXLNOD *binding = EXTRA(Binding, v).node;
    if (
        not (MIRROR_BYTE(v) < OXL_OBJECT and k < OXL_64)
        and k < OXL_64 and (ANY_ARRAY_OR_PATH_KIND(k) or ANY_WORD_KIND(k))
        and binding != nullptr and (binding->header.bits & ARRAY_FLAG_IS_PARAMLIST)
        and specifier != SPECIFIED
    ){
        OXL_ASSERT(IS_RELATIVE(v));
        Copy_Cell_Header(arg, v);
        arg->payload = v->payload;
        EXTRA(Binding, arg).node = NOD(specifier);
    }
    else
        Derelativize(arg, v, specifier);

    Finish_Literal_Take(arg, feed);
}

// After an argument was taken literally: caches the look-up of a following
// WORD! and notes a deferring enfix action there (the word's part is out of
// line; most literal arguments are followed by something else).
[[gnu::noinline]] void Sync_Deferring_Lookahead_Word(OXLFEED *feed) {
    feed->gotten = Try_Word_Var(feed->value, feed->specifier);
    if (
        feed->gotten and KIND_BYTE(feed->gotten) == OXL_ACTION
        and (Act_Flags(VAL_ACTION(feed->gotten)) & ACTION_FLAG_DEFERS)
    ){
        Set_Feed_Flag(feed, FEED_FLAG_DEFERRING_ENFIX);
    }
}

inline void Sync_Deferring_Lookahead(OXLFEED *feed) {
    OXL_ASSERT(not Get_Feed_Flag(feed, FEED_FLAG_DEFERRING_ENFIX));
    OXL_ASSERT(feed->gotten == nullptr);
    Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
    if (Is_End_Cell(feed->value) or KIND_BYTE(feed->value) != OXL_WORD)
        return;
    Sync_Deferring_Lookahead_Word(feed);
}

void Init_Varargs_Cell(RELVAL *out, OXLNOD *binding) {
    Reset_Cell_Header_Tracked(out, OXL_VARARGS, CELL_FLAG_SECOND_IS_NODE);
    PAYLOAD(Any, out).first.i = 0;
    PAYLOAD(Any, out).second.node = nullptr;
    Init_Cell_Binding(out, binding);
}

inline bool Is_Soft_Escape_Kind(uint8_t k) {
    return k == OXL_GROUP or k == OXL_GET_WORD or k == OXL_GET_PATH;
}

// A literal value for a modal parameter is in the output: a SYM-* value
// switches on the refinement after the parameter and is evaluated as its
// plain form.
bool Modal_Arg_Throws(OXLFRM *f) {
    OXLVAL *out = f->out;
    uint8_t k = KIND_BYTE(out);
    if (ANY_SYM_KIND(k)) {
        const RELVAL *next = f->param + 1;
        if (Is_End_Cell(next) or not TYPE_CHECK(next, OXL_TS_REFINEMENT))
            fail("Refinement must follow modal parameter");
        if (not Typeset_Takes_No_Arg(next))
            fail("Modal refinement cannot take arguments");
        Init_Any_Word_Cell(DS_PUSH(), OXL_SYM_WORD, VAL_PARAM_CANON(next));

        uint8_t mapped;
        switch (k) {
          case OXL_SYM_BLOCK: mapped = OXL_BLOCK; break;
          case OXL_SYM_GROUP: mapped = OXL_GROUP; break;
          case OXL_SYM_PATH: mapped = OXL_GET_PATH; break;
          default: mapped = OXL_GET_WORD; break;
        }
        *mutable_KIND_BYTE(out) = mapped;
        *mutable_MIRROR_BYTE(out) = mapped;
    }
    if (Eval_Single_Value_Throws(f->arg, out, SPECIFIED)) {
        Move_Thrown(out, f->arg);
        return true;
    }
    Check_Arg(f);
    Prep_Out_For_Dispatch(f);
    return false;
}

// The argument is the output's content: the left-hand value of an enfix
// call, or a value handed over by the caller.
bool Arg_From_Out_Throws(OXLFRM *f) {
    OXLVAL *out = f->out;
    const RELVAL *param = f->param;
    OXLVAL *arg = f->arg;
    bool variadic = TYPE_CHECK(param, OXL_TS_VARIADIC);

    if (Is_Stale(out)) {  // nothing on the left
        if (Get_Eval_Flag(f, EVAL_FLAG_DIDNT_LEFT_QUOTE_PATH))
            fail(Error_Literal_Left_Path());
        if (variadic) {
            Init_Varargs_Cell(arg, NOD(PG_Empty_Array));
            Check_Variadic_Arg(f, true);
        }
        else {
            Init_End_Cell(arg);
            Check_Arg(f);
        }
        return false;
    }

    if (variadic) {
        OXLARR *holder = New_Singular_Array(NODE_FLAG_MANAGED);
        if (Is_End_Cell(out))
            Init_Any_Series_At_Core(ARR_SINGLE(holder), OXL_BLOCK, PG_Empty_Array, 0, nullptr);
        else {
            OXLARR *single = New_Singular_Array(NODE_FLAG_MANAGED);
            Copy_Cell_Value(ARR_SINGLE(single), out);
            Init_Any_Series_At_Core(ARR_SINGLE(holder), OXL_BLOCK, single, 0, nullptr);
        }
        Init_Varargs_Cell(arg, NOD(holder));
        Check_Variadic_Arg(f, true);
        Prep_Out_For_Dispatch(f);
        return false;
    }

    switch (KIND_BYTE_UNCHECKED(param)) {
      case OXL_P_MODAL:
        if (GET_CELL_FLAG(out, UNEVALUATED))
            return Modal_Arg_Throws(f);
        [[fallthrough]];
      case OXL_P_NORMAL: {
        bool unevaluated = GET_CELL_FLAG(out, UNEVALUATED);
        Copy_Cell_Value(arg, out);
        if (unevaluated)
            SET_CELL_FLAG(arg, UNEVALUATED);
        if (
            Get_Eval_Flag(f, EVAL_FLAG_RUNNING_ENFIX)
            and not (Act_Flags(FRM_PHASE(f)) & (ACTION_FLAG_POSTPONES | ACTION_FLAG_DEFERS))
        ){
            Set_Feed_Flag(f->feed, FEED_FLAG_NO_LOOKAHEAD);
        }
        break; }

      case OXL_P_HARD_QUOTE:
        if (not GET_CELL_FLAG(out, UNEVALUATED))
            fail(Error_Evaluative_Quote());
        Copy_Cell_Value(arg, out);
        SET_CELL_FLAG(arg, UNEVALUATED);
        break;

      case OXL_P_SOFT_QUOTE:
        // Only a group or get-form standing literally on the left escapes
        // the quoting; a value that was given (an action branch's
        // condition) is taken as it is.
        if (GET_CELL_FLAG(out, UNEVALUATED) and Is_Soft_Escape_Kind(KIND_BYTE(out))) {
            if (Eval_Single_Value_Throws(arg, out, SPECIFIED)) {
                Move_Thrown(out, arg);
                return true;
            }
        }
        else {
            Copy_Cell_Value(arg, out);
            SET_CELL_FLAG(arg, UNEVALUATED);
        }
        break;

      default:
        panic(param);
    }

    Check_Arg_Inline(f);
    Prep_Out_For_Dispatch_Inline(f);
    return false;
}

// Arg_From_Out_Throws for an ordinary parameter that is not variadic: the
// left argument of an enfix call, in the common case of a value there.
EVAL_INLINE bool Normal_Arg_From_Out_Throws(
    OXLFRM *f, const RELVAL *param, OXLVAL *arg
){
    OXL_ASSERT(param == f->param and arg == f->arg);
    OXL_ASSERT(KIND_BYTE_UNCHECKED(param) == OXL_P_NORMAL);
    OXL_ASSERT(not TYPE_CHECK(param, OXL_TS_VARIADIC));
    OXLVAL *out = f->out;
    if (Is_Stale(out))  // nothing on the left
        return Arg_From_Out_Throws(f);

    bool unevaluated = GET_CELL_FLAG(out, UNEVALUATED);
    Copy_Cell_Value(arg, out);
    if (unevaluated)
        SET_CELL_FLAG(arg, UNEVALUATED);
    if (
        Get_Eval_Flag(f, EVAL_FLAG_RUNNING_ENFIX)
        and not (Act_Flags(FRM_PHASE(f)) & (ACTION_FLAG_POSTPONES | ACTION_FLAG_DEFERS))
    ){
        Set_Feed_Flag(f->feed, FEED_FLAG_NO_LOOKAHEAD);
    }
    Check_Arg_Inline(f, param, arg);
    Prep_Out_For_Dispatch_Inline(f);
    return false;
}

// Eval_Next_In_Subframe_Throws with its fast path (a literal, a plain word
// or path, the operators on numbers after it) in line, and the frame for
// anything else out of line: an ordinary argument, evaluated.
EVAL_INLINE bool Eval_Next_In_Subframe_Inline_Throws(
    OXLVAL *out, OXLFRM *parent, uintptr_t flags);

// The argument comes from the feed, by the parameter's class (the class
// of f->param, given by a caller that knows it at compile time; param and
// arg are f->param and f->arg).
EVAL_INLINE bool Arg_From_Feed_Throws(
    OXLFRM *f, const RELVAL *param, OXLVAL *arg, uint8_t pclass
){
    OXL_ASSERT(param == f->param and arg == f->arg);
    OXL_ASSERT(pclass == KIND_BYTE_UNCHECKED(param));
    OXLFEED *feed = f->feed;

    if (not Get_Eval_Flag(f, EVAL_FLAG_RUNNING_ENFIX))
        Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);

    // A deferring enfix action or a barrier: one test for both, rare.
    if (Get_Feed_Flag(feed, FEED_FLAG_DEFERRING_ENFIX | FEED_FLAG_BARRIER_HIT)) {
        if (Get_Feed_Flag(feed, FEED_FLAG_DEFERRING_ENFIX))
            fail(Error_Ambiguous_Infix());
        goto no_arg;
    }
    if (Is_End_Cell(feed->value)) {
      no_arg:
        if (not TYPE_CHECK(param, OXL_0_END))
            Fail_No_Arg(f, param);
        Init_Nulled(arg);
        arg->header.bits |= CELL_FLAG_UNEVALUATED | CELL_FLAG_ARG_MARKED_CHECKED;
        return false;
    }

    switch (pclass) {
      case OXL_P_MODAL:
        if (ANY_SYM_KIND(KIND_BYTE(feed->value))) {
            Literal_Next_In_Feed(f->out, feed);
            return Modal_Arg_Throws(f);
        }
        [[fallthrough]];
      case OXL_P_NORMAL:
        if (KIND_BYTE(feed->value) == OXL_VOID)
            fail(Error_Void_Evaluation());
        Init_End_Cell(arg);
        if (Eval_Next_In_Subframe_Inline_Throws(
            arg, f, EVAL_FLAG_DEFAULT_DEBUG | EVAL_FLAG_FULFILLING_ARG
        )){
            Move_Thrown(f->out, arg);
            return true;
        }
        Check_Arg_Inline(f, param, arg);
        return false;

      case OXL_P_HARD_QUOTE:
        if (TYPE_CHECK(param, OXL_TS_SKIPPABLE)) {
            if (not Typecheck_Including_Quoteds(param, feed->value)) {
                Init_Nulled(arg);
                arg->header.bits |= CELL_FLAG_UNEVALUATED | CELL_FLAG_ARG_MARKED_CHECKED;
                return false;
            }
            Literal_Next_Into_Arg(f);
            Mark_Checked(arg);
        }
        else
            Literal_Next_Into_Arg(f);
        Sync_Deferring_Lookahead(feed);
        if (not Is_Checked(arg))
            Check_Arg_Inline(f, param, arg);
        return false;

      case OXL_P_SOFT_QUOTE:
        if (KIND_BYTE(feed->value) == OXL_BLOCK) {  // a branch, say
            Literal_Next_Into_Arg(f);
            Sync_Deferring_Lookahead(feed);
            Check_Block_Arg_Inline(f, param, arg);
            return false;
        }
        if (Is_Soft_Escape_Kind(KIND_BYTE(feed->value))) {
            if (Eval_Single_Value_Throws(arg, feed->value, feed->specifier)) {
                Move_Thrown(f->out, arg);
                return true;
            }
            Advance_Feed(feed, false);
        }
        else
            Literal_Next_Into_Arg(f);
        Sync_Deferring_Lookahead(feed);
        Check_Arg_Inline(f, param, arg);
        return false;

      default:
        panic(param);
    }
}

// The definitional RETURN of a call, in its slot: the RETURN action bound to
// the call's varlist, marked checked.  The archetype of a native is managed
// and unbound, so its header and payload are copied as they are.
EVAL_INLINE void Init_Return_Slot(RELVAL *arg, OXLARR *varlist)
{
    const RELVAL *archetype = ACT_ARCHETYPE(PG_Return_Action);
    OXL_ASSERT(IS_SER_MANAGED(ACT_PARAMLIST(PG_Return_Action)));
    OXL_ASSERT(EXTRA(Binding, archetype).node == nullptr);
    Copy_Cell_Header(arg, archetype);
    arg->payload = archetype->payload;
    Init_Cell_Binding(arg, NOD(varlist));
    Mark_Checked(arg);
}

// Fills the slot at f->arg for f->param (an ordinary parameter, or a
// refinement reached in the pickups).  True when a throw abandons the call;
// its label is then in the output.
bool Fulfill_Arg_Throws(OXLFRM *f) {
    const RELVAL *param = f->param;
    OXLVAL *arg = f->arg;
    uint8_t pclass = KIND_BYTE_UNCHECKED(param);

    if (pclass == OXL_P_LOCAL) {
        Init_Void(arg);
        Mark_Checked(arg);
        return false;
    }

    if (pclass == OXL_P_RETURN) {
        if (PG_Return_Action == nullptr)
            Fail_Not_Built("the definitional RETURN (the RETURN native)");
        Init_Return_Slot(arg, f->varlist);
        return false;
    }

    if (Is_Checked(f->special)) {  // specialized, or unchanged since checked
        if (static_cast<const RELVAL *>(arg) != f->special)
            Copy_Cell_Value(arg, f->special);
        Mark_Checked(arg);
        if (
            TYPE_CHECK(param, OXL_TS_DEQUOTE_REQUOTE)
            and not Get_Eval_Flag(f, EVAL_FLAG_FULFILL_ONLY)
        ){
            uint8_t k = KIND_BYTE(arg);
            if (k == OXL_QUOTED or k >= OXL_64)
                f->requotes += static_cast<uint32_t>(Remove_All_Quote_Levels(arg));
        }
        return false;
    }

    if (static_cast<const RELVAL *>(arg) == f->special) {  // re-check mode
        if (TYPE_CHECK(param, OXL_TS_VARIADIC))
            Check_Variadic_Arg(f, false);
        else
            Check_Arg(f);
        return false;
    }

    if (Get_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT)) {
        Clear_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT);
        return Arg_From_Out_Throws(f);
    }

    if (TYPE_CHECK(param, OXL_TS_VARIADIC)) {
        Init_Varargs_Cell(arg, NOD(f->varlist));
        Check_Variadic_Arg(f, false);
        return false;
    }

    return Arg_From_Feed_Throws(f, param, arg, pclass);
}

// A refinement requested for this call: a flag gets its slot filled as
// the refinement PATH! now; one with an argument leaves its slot to the
// pickups.
void Claim_Refinement_Slot(const RELVAL *param, OXLVAL *arg) {
    if (Typeset_Takes_No_Arg(param)) {
        Init_Any_Word_Cell(arg, OXL_WORD, VAL_PARAM_SPELLING(param));
        Refinify_Cell(arg);
        Mark_Checked(arg);
        return;
    }
  #if OXL_CHECKED
    Init_Unreadable_Cell_Debug(arg);
  #else
    Init_Blank(arg);
  #endif
}

[[noreturn]] void Fail_Bad_Refine(RELVAL *sym_word) {
    *mutable_KIND_BYTE(sym_word) = OXL_WORD;
    *mutable_MIRROR_BYTE(sym_word) = OXL_WORD;
    Local_Cell word;
    Copy_Cell_Value(&word, sym_word);
    fail(Error_Bad_Refine(&word));
}

// The ordering entry of a partial specialization in this refinement's
// exemplar slot names a refinement to use, whose argument is still to
// come: it is pushed bound to the slot it names (any refinement slot, not
// only this one), so the pickups gather that argument in its turn.
void Push_Partial_Refinement(OXLFRM *f) {
    const RELVAL *entry = f->special;
    uint32_t index = static_cast<uint32_t>(Bound_Word_Index(entry));
    OXLACT *phase = FRM_PHASE(f);
    OXL_ASSERT(index >= 1 and index <= ACT_NUM_PARAMS(phase));

    RELVAL *ds = DS_PUSH();
    Init_Any_Word_Cell(ds, OXL_SYM_WORD, VAL_WORD_SPELLING(entry));
    Init_Cell_Binding(ds, NOD(f->varlist));
    PAYLOAD(Any, ds).second.i32 = static_cast<int32_t>(index);

    // The named slot's own refinement may have been passed already: it was
    // then left unused, unless the caller named it too.
    OXLVAL *named = f->rootvar + index;
    if (named >= f->arg)
        return;  // its turn is still to come, and its search finds this
    if (not Is_Checked(named))
        Fail_Bad_Refine(ds);  // claimed by a refinement the caller pushed
    Claim_Refinement_Slot(Action_Param(phase, index), named);
}

// A refinement met in the parameter pass.  The search for it on the data
// stack finds the refinements the caller pushed (a path's, unbound) and
// the entries of a partial specialization (bound already): the topmost
// of its name claims the slot, and any other of that name is left
// unbound, for the pickups to refuse as a duplicate.
void Refinement_In_First_Pass(OXLFRM *f) {
    const RELVAL *param = f->param;
    OXLVAL *arg = f->arg;

    if (f->special != param) {
        if (static_cast<const RELVAL *>(arg) == f->special) {  // re-check
            if (not Is_Checked(arg))
                Check_Refinement_Arg(param, arg);
            return;
        }
        if (Is_Checked(f->special)) {
            Copy_Cell_Value(arg, f->special);
            Mark_Checked(arg);
            return;
        }
        if (KIND_BYTE(f->special) == OXL_SYM_WORD)
            Push_Partial_Refinement(f);
    }

    const OXLSTR *canon = VAL_PARAM_CANON(param);
    int32_t index = static_cast<int32_t>(arg - f->rootvar);
    for (uint32_t i = DSP; i > f->dsp_orig; --i) {
        RELVAL *ds = DS_AT(i);
        if (KIND_BYTE(ds) != OXL_SYM_WORD)
            continue;
        if (Cell_Word_Canon(ds) != canon)
            continue;
        if (EXTRA(Binding, ds).node == nullptr) {
            Init_Cell_Binding(ds, NOD(f->varlist));
            PAYLOAD(Any, ds).second.i32 = index;
        }
        else {  // a partial's entry, pushed for this slot
            OXL_ASSERT(EXTRA(Binding, ds).node == NOD(f->varlist));
            OXL_ASSERT(PAYLOAD(Any, ds).second.i32 == index);
        }
        Claim_Refinement_Slot(param, arg);
        return;
    }

    Init_Nulled(arg);  // not in use
    Mark_Checked(arg);
}

// A modal or quoted argument into its slot, from the output when the
// frame takes it from there, else from the feed; the class is a constant
// where the caller knows it.  True when a throw abandons the call.
EVAL_INLINE bool Quoted_Arg_Throws(
    OXLFRM *f, const RELVAL *param, OXLVAL *arg, uint8_t pclass
){
    Prepare_Stack_Cell(arg);
    if (Get_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT)) {
        Clear_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT);
        return Arg_From_Out_Throws(f);
    }
    return Arg_From_Feed_Throws(f, param, arg, pclass);
}

// The slot of an unspecialized parameter of class NORMAL, SOFT_QUOTE,
// LOCAL or RETURN (pclass, not variadic, not a refinement), filled as its
// class alone says: both parameter walks of Fulfill_Throws take these
// classes here.  False (nothing done) when the class is not one of those;
// else true, with *threw set when a throw abandons the call.
EVAL_INLINE bool Did_Fill_Lean_Slot(
    OXLFRM *f, const RELVAL *param, OXLVAL *arg, uint8_t pclass, bool *threw
){
    switch (pclass) {
      case OXL_P_NORMAL:  // the common case, with its class known
        OXL_ASSERT(not TYPE_CHECK(param, OXL_TS_VARIADIC));
        Prepare_Stack_Cell(arg);
        if (Get_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT)) {
            Clear_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT);
            *threw = Normal_Arg_From_Out_Throws(f, param, arg);
            return true;
        }
        *threw = Arg_From_Feed_Throws(f, param, arg, OXL_P_NORMAL);
        return true;

      case OXL_P_SOFT_QUOTE:  // a branch of IF or EITHER, say
        OXL_ASSERT(not TYPE_CHECK(param, OXL_TS_VARIADIC));
        *threw = Quoted_Arg_Throws(f, param, arg, OXL_P_SOFT_QUOTE);
        return true;

      case OXL_P_LOCAL:
        Prepare_Stack_Cell(arg);
        Init_Void(arg);
        Mark_Checked(arg);
        return true;

      case OXL_P_RETURN:
        Prepare_Stack_Cell(arg);
        if (PG_Return_Action == nullptr) {
            *threw = Fulfill_Arg_Throws(f);  // fails: RETURN is not made yet
            return true;
        }
        Init_Return_Slot(arg, f->varlist);
        return true;

      default:
        return false;
    }
}

// The parameter walk of Fulfill_Throws for an action whose keys are all
// plain (SERIES_INFO_PLAIN_PARAMS), unspecialized, outside the re-check:
// each key is its own specialty slot, and its class alone says how its
// slot is filled.  The position is kept in the frame as the general walk
// keeps it.  True when a throw abandons the call.
EVAL_INLINE bool Fulfill_Plain_Params_Throws(OXLFRM *f) {
    const RELVAL *param = f->param;
    OXLVAL *arg = f->arg;
    OXL_ASSERT(f->special == param);
    for (
        ;
        not Is_End_Cell(param);
        f->param = ++param, f->arg = ++arg, f->special = param
    ){
        OXL_ASSERT(not Is_Checked(param));
        bool threw = false;
        if (Did_Fill_Lean_Slot(f, param, arg, KIND_BYTE_UNCHECKED(param), &threw)) {
            if (threw)
                return true;
            continue;
        }
        panic(param);  // Make_Action saw only the classes above
    }
    return false;
}

// Walks every parameter, then the refinements pushed on the data stack.
// True when a throw abandons the call.
bool Fulfill_Throws(OXLFRM *f) {
    bool recheck = (static_cast<const RELVAL *>(f->arg) == f->special);

    // What a slot of an unspecialized parameter needs is decided here from
    // its class and typeset; anything else goes the general way below.
    constexpr uint64_t refinement = uint64_t{1} << OXL_TS_REFINEMENT;
    constexpr uint64_t not_lean = refinement | (uint64_t{1} << OXL_TS_VARIADIC);

    // The loop keeps its position in locals and stores it in the frame for
    // what it calls (which read it there, as the collector does).
    const RELVAL *param = f->param;
    OXLVAL *arg = f->arg;
    const RELVAL *special = f->special;

    // An action that is not specialized, outside the re-check: each key is
    // its own specialty slot all along.
    bool lean = not recheck and param == special;
    if (
        lean and Get_Series_Info(
            ACT_PARAMLIST(FRM_PHASE(f)), SERIES_INFO_PLAIN_PARAMS)
    ){
        if (Fulfill_Plain_Params_Throws(f))
            return true;
        goto pickups;
    }
    for (
        ;
        not Is_End_Cell(param);
        f->param = ++param, f->arg = ++arg, f->special = ++special
    ){
        if (lean and not Is_Checked(param)) {
            uint64_t bits = VAL_TYPESET_BITS(param);

            // A refinement when nothing is on the data stack for this call
            // (no path named one, no partial specialization pushed one):
            // the search of the general way would find nothing, so it is
            // not in use.
            // The refinements that follow it are not in use either, for the
            // same reason: their run is filled here (the run calls nothing,
            // so the position is stored once, by the loop's step).
            if ((bits & refinement) and DSP == f->dsp_orig) {
                for (;;) {
                    Prepare_Stack_Cell(arg);
                    Init_Nulled(arg);
                    Mark_Checked(arg);
                    const RELVAL *next = param + 1;
                    if (
                        Is_End_Cell(next) or Is_Checked(next)
                        or not (VAL_TYPESET_BITS(next) & refinement)
                    ){
                        break;
                    }
                    param = next;
                    ++arg;
                    ++special;
                }
                continue;
            }

            uint8_t pclass = (bits & not_lean) ? 0 : KIND_BYTE_UNCHECKED(param);
            if (pclass == OXL_P_MODAL or pclass == OXL_P_HARD_QUOTE) {
                if (Quoted_Arg_Throws(f, param, arg, pclass))
                    return true;
                continue;
            }
            bool threw = false;
            if (Did_Fill_Lean_Slot(f, param, arg, pclass, &threw)) {
                if (threw)
                    return true;
                continue;
            }
            // else variadic, a refinement to search for, or no class
        }

        if (not recheck and static_cast<const RELVAL *>(f->arg) != f->special)
            Prepare_Stack_Cell(f->arg);
        if (TYPE_CHECK(f->param, OXL_TS_REFINEMENT)) {
            Refinement_In_First_Pass(f);
            continue;
        }
        if (Fulfill_Arg_Throws(f))
            return true;
    }

  pickups:
    // The pickups: refinements named by a path, first written on top.
    OXLACT *phase = FRM_PHASE(f);
    while (DSP > f->dsp_orig and KIND_BYTE(DS_TOP) == OXL_SYM_WORD) {
        RELVAL *top = DS_TOP;
        if (EXTRA(Binding, top).node != NOD(f->varlist))
            Fail_Bad_Refine(top);
        uint32_t index = static_cast<uint32_t>(PAYLOAD(Any, top).second.i32);
        f->param = Action_Param(phase, index);
        f->arg = f->rootvar + index;
        f->special = ACT_SPECIALTY_HEAD(phase) + (index - 1);
        DS_DROP();

        if (Typeset_Takes_No_Arg(f->param))
            continue;  // a flag, handled in the parameter pass

        Set_Eval_Flag(f, EVAL_FLAG_DOING_PICKUPS);
        if (Fulfill_Arg_Throws(f)) {
            Clear_Eval_Flag(f, EVAL_FLAG_DOING_PICKUPS);
            return true;
        }
    }

    f->param = END_NODE;
    Clear_Eval_Flag(f, EVAL_FLAG_DOING_PICKUPS);
    return false;
}

}  // namespace


//=//// THE EVALUATOR STEP ////////////////////////////////////////////////=//

namespace {

template<bool seen_plain = false>
bool Did_Finish_Plain_Step(OXLVAL *out, OXLFEED *feed, uintptr_t *flags);

// A right side that gave nothing (only invisibles up to the end).
[[noreturn, gnu::noinline, gnu::cold]] void Fail_Right_Side_End(
    OXLFRM *f, const RELVAL *v
){
    Local_Cell target;
    Copy_For_Error(&target, v, f->feed->specifier);
    fail(Error_Need_Non_End(&target));
}

// The right side's value in the output, once taken: an error when there
// was none, else an evaluated value.
inline void Finish_Right_Side(OXLFRM *f, const RELVAL *v)
{
    if (Is_End_Cell(f->out))
        Fail_Right_Side_End(f, v);
    Clear_Stale(f->out);
    CLEAR_CELL_FLAG(f->out, UNEVALUATED);
}

// The right side as a step of its own in this frame, after the plain step
// was not taken: it goes on at the look-ahead when the plain step left its
// value in the output (EVAL_FLAG_POST_SWITCH in flags).
[[gnu::noinline]] bool Eval_Right_Side_Step_Throws(
    OXLFRM *f, const RELVAL *v, uintptr_t flags
){
    if (flags & EVAL_FLAG_POST_SWITCH) {
        Set_Eval_Flag(f, EVAL_FLAG_POST_SWITCH);  // go on at the look-ahead
        f->tick = TG_Eval_Tick;
    }
    if ((*PG_Eval_Maybe_Stale_Throws)(f))
        return true;
    Finish_Right_Side(f, v);
    return false;
}

// The right side of a SET-WORD!, SET-PATH!, SET-BLOCK! or SET-GROUP!, into
// the output.
[[gnu::noinline]] bool Eval_Right_Side_Throws(OXLFRM *f, const RELVAL *v) {
    OXLFEED *feed = f->feed;
    if (Get_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT)) {
        Clear_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT);
        return false;
    }
    if (Is_End_Cell(feed->value)) {
        Local_Cell target;
        Copy_For_Error(&target, v, feed->specifier);
        fail(Error_Need_Non_End(&target));
    }
    if (KIND_BYTE(feed->value) == OXL_64 + OXL_VOID) {
        Init_Void(f->out);
        Advance_Feed(feed, false);
        return false;
    }

    Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
    Init_End_Cell(f->out);
    if (v == &feed->lookback) {
        if (Eval_Next_In_Subframe_Throws(
            f->out, f,
            EVAL_FLAG_DEFAULT_DEBUG | (f->flags.bits & EVAL_FLAG_FULFILLING_ARG)
        )){
            return true;
        }
    }
    else {
        // The right side is a step of its own in this frame (a plain value
        // was taken by Eval_Right_Side_Inline_Throws before this call).
        return Eval_Right_Side_Step_Throws(f, v, 0);
    }

    Finish_Right_Side(f, v);
    return false;
}

// The right side of an assignment in the step: a plain value with the
// operators on numbers after it is taken without a call (the same work, in
// the same order); any other right side is left to Eval_Right_Side_Throws.
// With seen_plain the caller has seen what the plain step needs of the
// evaluator and the feed (Did_Take_Set_Step): the internal evaluator, no
// break tick, an array feed, no value handed over in the output, and a
// target that is a cell of the array, not the feed's look-back cell.
template<bool seen_plain = false>
EVAL_INLINE bool Eval_Right_Side_Inline_Throws(
    OXLFRM *f, const RELVAL *v
){
    OXLFEED *feed = f->feed;
    uint8_t k = KIND_BYTE(feed->value);  // an end is 0, left to the call
    if (
        not (k == OXL_WORD or k == OXL_PATH or (k >= OXL_BLANK and k <= OXL_BLOCK))
        or (not seen_plain and (
            (f->flags.bits & EVAL_FLAG_NEXT_ARG_FROM_OUT)
            or v == &feed->lookback
        ))
    ){
        return Eval_Right_Side_Throws(f, v);
    }
    OXL_ASSERT(not (f->flags.bits & EVAL_FLAG_NEXT_ARG_FROM_OUT));
    OXL_ASSERT(v != &feed->lookback);
    Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
    Init_End_Cell(f->out);
    f->expr_index = feed->index;  // as the step sets it
    uintptr_t flags = 0;
    if (not Did_Finish_Plain_Step<seen_plain>(f->out, feed, &flags))
        return Eval_Right_Side_Step_Throws(f, v, flags);
    f->tick = TG_Eval_Tick;
    Clear_Stale(f->out);
    CLEAR_CELL_FLAG(f->out, UNEVALUATED);
    return false;
}

// Assigns the value (or the output, when value is the output) to a path
// target of a SET-BLOCK!.  GROUP! elements of the target fail: a SET-BLOCK!
// runs nothing but its right side.
void Set_Path_Target(
    OXLFRM *f, const RELVAL *target, OXLSPEC *target_specifier,
    const RELVAL *value, OXLSPEC *value_specifier
){
    Local_Cell path;  // a quoted path names its target too
    Derelativize(&path, target, target_specifier);
    if (KIND_BYTE(&path) >= OXL_64 or KIND_BYTE(&path) == OXL_QUOTED)
        Remove_All_Quote_Levels(&path);

    Local_Cell setval;
    const OXLVAL *opt_setval = f->out;
    if (value != f->out) {
        Derelativize(&setval, value, value_specifier);
        opt_setval = &setval;
    }

    Local_Cell scratch;
    if (Eval_Path_Throws_Core(
        &scratch, nullptr, Cell_Array(&path), 0,
        Specifier_Of_Item(SPECIFIED, &path), opt_setval,
        EVAL_FLAG_DEFAULT_DEBUG | EVAL_FLAG_PATH_GROUPS_FAIL
    )){
        panic("a SET-BLOCK! path target threw");  // its groups fail instead
    }
}

// Assigns the output to the targets of a SET-BLOCK!.
void Set_Block_From_Out(OXLFRM *f, const RELVAL *v, OXLSPEC *specifier) {
    OXLVAL *out = f->out;
    if (KIND_BYTE(out) == OXL_NULLED) {
        Local_Cell target;
        Copy_For_Error(&target, v, specifier);
        fail(Error_Need_Non_Null(&target));
    }

    bool from_block = KIND_BYTE(out) == OXL_BLOCK;
    const RELVAL *src = from_block ? Cell_Array_At(out) : out;
    OXLSPEC *src_specifier = from_block ? Array_Cell_Specifier(out) : SPECIFIED;
    OXLSPEC *target_specifier = Specifier_Of_Item(specifier, v);

    for (const RELVAL *t = Cell_Array_At(v); not Is_End_Cell(t); ++t) {
        const RELVAL *value = out;
        if (from_block)
            value = Is_End_Cell(src) ? &PG_Blank_Value : src;

        if (KIND_BYTE(value) == OXL_VOID) {
            Local_Cell target;
            Copy_For_Error(&target, t, target_specifier);
            fail(Error_Need_Non_Void(&target));
        }

        uint8_t tk = KIND_BYTE(t);
        if (ANY_WORD_KIND(tk % OXL_64) and tk != OXL_QUOTED) {
            const RELVAL *word = t;
            Local_Cell plain;
            if (tk >= OXL_64) {  // a quoted word names its variable too
                Derelativize(&plain, t, target_specifier);
                Remove_All_Quote_Levels(&plain);
                word = &plain;
            }
            RELVAL *var = Word_Var_For_Overwrite_May_Fail(word, target_specifier);
            if (value == out)
                Copy_Cell_Value(var, out);
            else
                Derelativize(var, value, src_specifier);
        }
        else if (ANY_PATH_KIND(tk % OXL_64) and tk != OXL_QUOTED)
            Set_Path_Target(f, t, target_specifier, value, src_specifier);
        else {
            Local_Cell target;
            Copy_For_Error(&target, t, target_specifier);
            fail(Error_Bad_Value_From_Cell(&target));
        }

        if (from_block and not Is_End_Cell(src))
            ++src;
    }
}

}  // namespace


// The action held by a variable when it is enfixed, else null: what the
// look-ahead after a value tests for the word that follows.
EVAL_INLINE OXLACT *Enfixed_Action_Or_Null(
    const RELVAL *var
)
{
    if (var == nullptr or KIND_BYTE(var) != OXL_ACTION)
        return nullptr;
    OXLACT *act = VAL_ACTION(var);
    return (Act_Flags(act) & ACTION_FLAG_ENFIXED) ? act : nullptr;
}

// The step's own machine frame is on the stack once per nesting level of
// every recursion, so what only rare cases need lives in helpers kept out
// of line: a GROUP!'s feed, the cells of error messages.

// Runs a GROUP! to its end into out; true on a throw.
[[gnu::noinline]] static bool Eval_Group_Throws(
    OXLVAL *out, const RELVAL *group, OXLSPEC *specifier);

// A WORD! or PATH! that reaches a VOID! fails, naming it.
[[noreturn, gnu::noinline, gnu::cold]] static void Fail_Need_Non_Void(
    const RELVAL *v, OXLSPEC *specifier
){
    Local_Cell named;
    Copy_For_Error(&named, v, specifier);
    fail(Error_Need_Non_Void(&named));
}

// A PATH! of just two BLANK!s: the lone `/`, which divides after a value.
static inline bool Is_Lone_Slash_Path(const RELVAL *path)
{
    const RELVAL *item = Cell_Array_At(path);
    return KIND_BYTE(item) == OXL_BLANK
        and KIND_BYTE(item + 1) == OXL_BLANK and Is_End_Cell(item + 2);
}

//=//// OPERATORS ON TWO NUMBERS ///////////////////////////////////////////=//
//
// The library's arithmetic and comparison operators met by the look-ahead
// with an INTEGER! or DECIMAL! on their left and a number of the same kind
// on their right (a literal, or a word whose variable holds one) compute
// in place, without a frame for the call.  The answer is the one the
// native gives; whenever it would not be (an overflow, a value of another
// kind, an enfix action after the right operand that could take it, a
// user's own operator, a hook swapped for tracing) the call goes the
// ordinary way, which also reports any error.

// The comparison natives (n-math.cpp) the operators run.
OXL_R N_lesser_q(OXLFRM *frame_);
OXL_R N_greater_q(OXLFRM *frame_);
OXL_R N_equal_or_lesser_q(OXLFRM *frame_);
OXL_R N_greater_or_equal_q(OXLFRM *frame_);
OXL_R N_equal_q(OXLFRM *frame_);
OXL_R N_not_equal_q(OXLFRM *frame_);
OXL_R N_path_0(OXLFRM *frame_);
OXL_R N_square_root(OXLFRM *frame_);

namespace {

enum Fast_Op : uint8_t {
    FOP_ADD, FOP_SUBTRACT, FOP_MULTIPLY,
    FOP_LESSER, FOP_GREATER, FOP_EQUAL_OR_LESSER, FOP_GREATER_OR_EQUAL,
    FOP_EQUAL, FOP_NOT_EQUAL,
    FOP_MAX,
    FOP_DIVIDE,  // the lone `/`, which is no word of the table
    FOP_REMAINDER,  // only called by name (Call_Ops)
    FOP_SQUARE_ROOT  // of one operand, only called by name
};

struct Fast_Op_Entry {
    const char *spelling;
    OXLDISP native;       // the dispatcher it must have: a native's, or
    Oxl_Symbol verb;      // the generic one with this verb
    OXLACT *act;          // the library's action, or null
};

Fast_Op_Entry Fast_Ops[FOP_MAX] = {
    {"+", &Generic_Dispatcher, SYM_ADD, nullptr},
    {"-", &Generic_Dispatcher, SYM_SUBTRACT, nullptr},
    {"*", &Generic_Dispatcher, SYM_MULTIPLY, nullptr},
    {"<", &N_lesser_q, SYM_0, nullptr},
    {">", &N_greater_q, SYM_0, nullptr},
    {"<=", &N_equal_or_lesser_q, SYM_0, nullptr},
    {">=", &N_greater_or_equal_q, SYM_0, nullptr},
    {"=", &N_equal_q, SYM_0, nullptr},
    {"<>", &N_not_equal_q, SYM_0, nullptr},
};

// The library's arithmetic actions called by name with their operands, as
// in `total + remainder i 7`: the right operand of an operator may be such
// a call (Did_Read_Call_Operand).  The action as it was at start-up, its
// native code not hijacked.
struct Call_Op_Entry {
    const char *spelling;
    OXLDISP native;       // the dispatcher it must have: a native's, or
    Oxl_Symbol verb;      // the generic one with this verb
    int op;
    uint32_t arity;
    OXLACT *act;          // the library's action, or null
};

Call_Op_Entry Call_Ops[] = {
    {"add", &Generic_Dispatcher, SYM_ADD, FOP_ADD, 2, nullptr},
    {"subtract", &Generic_Dispatcher, SYM_SUBTRACT, FOP_SUBTRACT, 2, nullptr},
    {"multiply", &Generic_Dispatcher, SYM_MULTIPLY, FOP_MULTIPLY, 2, nullptr},
    {"divide", &Generic_Dispatcher, SYM_DIVIDE, FOP_DIVIDE, 2, nullptr},
    {"remainder", &Generic_Dispatcher, SYM_REMAINDER, FOP_REMAINDER, 2, nullptr},
    {"square-root", &N_square_root, SYM_0, FOP_SQUARE_ROOT, 1, nullptr},
};

// The library's APPEND as it was at start-up (the generic, with its verb):
// a call of it on a block or string and one plain value may be done in
// line (Did_Take_Plain_Append).
OXLACT *Append_Act = nullptr;

// The lone `/` runs lib's path-0, which runs lib's divide on two numbers:
// both as they were at start-up, native code not hijacked.
OXLACT *Path_0_Act = nullptr;
OXLACT *Divide_Act = nullptr;

// Every action recorded above, in cells the collector marks with the
// natives (Fast_Path_Action_Cells): the fast paths know them by address,
// and a recorded action freed once lib's word no longer held it would
// leave that address to another action, which they would take for it.
constexpr uint32_t FAST_PATH_ACTIONS_MAX =
    FOP_MAX + sizeof(Call_Ops) / sizeof(Call_Ops[0]) + 3;
OXLVAL Fast_Path_Actions[FAST_PATH_ACTIONS_MAX];
uint32_t Fast_Path_Action_Count = 0;

void Keep_Fast_Path_Action(OXLACT *act) {
    if (act == nullptr)
        return;
    OXL_ASSERT(Fast_Path_Action_Count < FAST_PATH_ACTIONS_MAX);
    OXLVAL *cell = &Fast_Path_Actions[Fast_Path_Action_Count++];
    Prepare_Array_Cell(cell);
    Init_Action_Cell_Unbound(cell, act);
}

// The operators' actions by address, so that the look-ahead tells an
// operator from any other enfix action with one comparison: a slot holds
// an operator's action and its index in Fast_Ops, or null.  The shift of
// the address is chosen at start-up so that the operators fall into slots
// of their own; one that still shares a slot is left out (it takes the
// ordinary call).
// A slot also holds the operator's native dispatcher (the one it was
// recorded with), so the test of a HIJACK reads one table.
constexpr unsigned FAST_OP_SLOTS = 64;
struct Fast_Op_Slot_Entry {
    OXLACT *act;
    OXLDISP dispatcher;
    uint8_t op;
};
Fast_Op_Slot_Entry Fast_Op_Slots[FAST_OP_SLOTS];
unsigned Fast_Op_Shift = 4;

// The actions of Call_Ops by address in the same way, with the same shift,
// in a table of their own.
const Call_Op_Entry *Call_Op_Slots[FAST_OP_SLOTS];

inline unsigned Fast_Op_Slot(const OXLACT *act, unsigned shift) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(act) >> shift)
        % FAST_OP_SLOTS;
}

// Which operator the action is, while it still runs its native code (a
// HIJACK replaces the dispatcher); FOP_MAX when none.
inline int Fast_Op_Of(OXLACT *act) {
    const Fast_Op_Slot_Entry &e = Fast_Op_Slots[Fast_Op_Slot(act, Fast_Op_Shift)];
    if (e.act != act or ACT_DISPATCHER(act) != e.dispatcher)
        return FOP_MAX;
    return e.op;
}

EVAL_INLINE const RELVAL *Lookahead_Var_Or_Null(
    const RELVAL *word, OXLSPEC *specifier);

// A word, path or group as the right operand is an evaluator step of its
// own (a group's code takes more): each counts a tick and a step of the
// signal countdown.  When the countdown would run out the ordinary call
// takes over, so the signals are serviced there.
EVAL_INLINE bool Did_Step_Over_Operand(uint32_t steps) {
    if (steps == 0)
        return true;
    int32_t count = Eval_Count.load(std::memory_order_relaxed);
    if (count <= static_cast<int32_t>(steps))
        return false;
    Eval_Count.store(count - static_cast<int32_t>(steps), std::memory_order_relaxed);
    uint64_t tick = TG_Eval_Tick + steps;  // no wrap: the tick is at most TICK_MAX
    TG_Eval_Tick = tick < TICK_MAX ? tick : TICK_MAX;
    return true;
}

// A number computed here: the kind of its cell and its value.
struct Fast_Num {
    uint8_t kind;  // OXL_INTEGER, OXL_DECIMAL or OXL_LOGIC
    union {
        int64_t i;
        double d;
        bool logic;
    };
};

inline bool Did_Read_Num(Fast_Num *out, const RELVAL *v) {
    uint8_t k = KIND_BYTE(v);
    if (k == OXL_INTEGER)
        out->i = Cell_Int64(v);
    else if (k == OXL_DECIMAL)
        out->d = Cell_Decimal(v);
    else
        return false;
    out->kind = k;
    return true;
}

// The operator on two decimals into `out`, as its native answers; false
// when the native would do anything else (fail, or a decimal remainder,
// which is left to it).
EVAL_INLINE bool Did_Compute_Decimal_Op(Fast_Num *out, int op, double a, double b)
{
    double result;
    bool logic;
    switch (op) {
      // Comparisons as the natives make them (two decimals, or an integer
      // made a decimal): < and <= are the negations of >= and >, and = has
      // the decimal type's tolerance.
      case FOP_LESSER: logic = not (a >= b); goto decimal_logical;
      case FOP_GREATER: logic = a > b; goto decimal_logical;
      case FOP_EQUAL_OR_LESSER: logic = not (a > b); goto decimal_logical;
      case FOP_GREATER_OR_EQUAL: logic = a >= b; goto decimal_logical;
      case FOP_EQUAL: logic = Eq_Decimal(a, b); goto decimal_logical;
      case FOP_NOT_EQUAL: logic = not Eq_Decimal(a, b); goto decimal_logical;
      case FOP_ADD: result = a + b; break;
      case FOP_SUBTRACT: result = a - b; break;
      case FOP_MULTIPLY: result = a * b; break;
      case FOP_DIVIDE:
        if (b == 0.0)
            return false;  // the native fails
        result = a / b;
        break;
      default: return false;  // a decimal remainder is left to the native
    }
    if (not std::isfinite(result))
        return false;  // the native fails
    out->kind = OXL_DECIMAL;
    out->d = result;
    return true;
  decimal_logical:
    out->kind = OXL_LOGIC;
    out->logic = logic;
    return true;
}

// The operator on two numbers into `out`, as its native answers; false
// when the native would do anything else (fail, or take a LOGIC!, which
// a comparison in a nested group gives).
EVAL_INLINE bool Did_Compute_Fast_Op(
    Fast_Num *out, int op, const Fast_Num &l, const Fast_Num &r
){
    if (l.kind == OXL_DECIMAL and r.kind == OXL_DECIMAL)  // the commonest, first
        return Did_Compute_Decimal_Op(out, op, l.d, r.d);
    if (l.kind == OXL_INTEGER and r.kind == OXL_INTEGER) {
        int64_t a = l.i;
        int64_t b = r.i;
        int64_t result;
        bool logic;
        switch (op) {
          case FOP_DIVIDE:
            if (b == 0 or (a == INT64_MIN and b == -1))
                return false;  // the native fails
            if (a % b != 0) {
                // inexact: the quotient of the two as decimals
                out->kind = OXL_DECIMAL;
                out->d = static_cast<double>(a) / static_cast<double>(b);
                return true;
            }
            result = a / b;
            goto integer;
          case FOP_ADD:
            if (Add_I64_Overflows(&result, a, b))
                return false;
            goto integer;
          case FOP_SUBTRACT:
            if (Subtract_I64_Overflows(&result, a, b))
                return false;
            goto integer;
          case FOP_MULTIPLY:
            if (Multiply_I64_Overflows(&result, a, b))
                return false;
            goto integer;
          case FOP_REMAINDER:
            if (b == 0)
                return false;  // the native fails
            result = (b == -1) ? 0 : a % b;  // INT64_MIN % -1 traps in C
            goto integer;
          case FOP_LESSER: logic = a < b; goto logical;
          case FOP_GREATER: logic = a > b; goto logical;
          case FOP_EQUAL_OR_LESSER: logic = a <= b; goto logical;
          case FOP_GREATER_OR_EQUAL: logic = a >= b; goto logical;
          case FOP_EQUAL: logic = a == b; goto logical;
          case FOP_NOT_EQUAL: logic = a != b; goto logical;
          default: return false;  // no integer operator
        }
      integer:
        out->kind = OXL_INTEGER;
        out->i = result;
        return true;
      logical:
        out->kind = OXL_LOGIC;
        out->logic = logic;
        return true;
    }

    if (l.kind == OXL_LOGIC or r.kind == OXL_LOGIC)
        return false;  // an operator on a LOGIC! is the native's

    // An INTEGER! with a DECIMAL! computes in decimals, as the natives do.
    double a = l.kind == OXL_DECIMAL ? l.d : static_cast<double>(l.i);
    double b = r.kind == OXL_DECIMAL ? r.d : static_cast<double>(r.i);
    return Did_Compute_Decimal_Op(out, op, a, b);
}

EVAL_INLINE void Init_Fast_Num(OXLVAL *out, const Fast_Num &n) {
    if (n.kind == OXL_INTEGER)
        Init_Integer_Cell(out, n.i);
    else if (n.kind == OXL_DECIMAL)
        Init_Decimal_Cell(out, n.d);
    else
        Init_Logic_Cell(out, n.logic);
}

// A PATH! as the right operand, when its walk would only pick a field of
// an object or an item of a block: the cell it reaches, else null.
inline const RELVAL *Path_Operand_Or_Null(const RELVAL *path, OXLSPEC *specifier)
{
    Simple_Pick pick;
    if (not Did_Simple_Pick(&pick, Cell_Array(path), Specifier_Of_Item(specifier, path)))
        return nullptr;
    return pick.cell;
}

// An operator with any of these flags was tweaked to wait for the
// expression, or to take its first argument otherwise, or vanishes: the
// ordinary call runs it.
constexpr uint32_t OPERATOR_REFUSED_FLAGS = ACTION_FLAG_POSTPONES
    | ACTION_FLAG_DEFERS | ACTION_FLAG_QUOTES_FIRST | ACTION_FLAG_IS_INVISIBLE;

// The fast operator an enfixed action found after an operand is, or
// FOP_MAX when it is none or cannot be computed here as it stands.
inline int Computable_Fast_Op_Of(OXLACT *act) {
    int op = Fast_Op_Of(act);
    if (op == FOP_MAX or (Act_Flags(act) & OPERATOR_REFUSED_FLAGS))
        return FOP_MAX;
    return op;
}

// Whether the operator can be computed here at all: nothing watches the
// evaluator, the action runs as it is written, the feed is an array's.
inline bool May_Compute_Operator(OXLFEED *feed, OXLACT *act)
{
    if (
        PG_Dispatch != &Dispatch_Internal
        or PG_Eval_Maybe_Stale_Throws != &Eval_Internal_Maybe_Stale_Throws
        or TG_Break_Tick != 0
    ){
        return false;
    }
    if (Act_Flags(act) & OPERATOR_REFUSED_FLAGS)
        return false;
    if (FEED_IS_VARIADIC(feed) or Get_Feed_Flag(feed, FEED_FLAG_BARRIER_HIT))
        return false;
    return true;
}

// Whether Lib_Op_Cells still gives the two variables.
inline bool Lib_Operator_Cells_Hold(void)
{
    const Lib_Operator_Cells &c = Lib_Op_Cells;
    if (c.lib != Lib_Context or c.lib == nullptr)
        return false;
    if (CTX_VARS_HEAD(Lib_Context) != c.vars_head or CTX_LEN(Lib_Context) < c.top)
        return false;
    const RELVAL *keys = CTX_KEYS_HEAD(Lib_Context);
    return keys == c.keys_head
        and VAL_PARAM_CANON(keys + (c.path_0_index - 1)) == c.path_0_canon
        and VAL_PARAM_CANON(keys + (c.divide_index - 1)) == c.divide_canon;
}

inline const RELVAL *Lib_Op_Path_0_Cell(void) {
    return Lib_Op_Cells.vars_head + (Lib_Op_Cells.path_0_index - 1);
}

inline const RELVAL *Lib_Op_Divide_Cell(void) {
    return Lib_Op_Cells.vars_head + (Lib_Op_Cells.divide_index - 1);
}

// Whether the cell holds the action, which still runs its native code.
inline bool Holds_Native_Action(const RELVAL *v, OXLACT *act, OXLDISP dispatcher) {
    return KIND_BYTE(v) == OXL_ACTION
        and PAYLOAD(Any, v).first.node == reinterpret_cast<const OXLNOD *>(act)
        and Is_Series_Accessible(ACT_PARAMLIST(act))  // as VAL_ACTION checks
        and ACT_DISPATCHER(act) == dispatcher;
}

// Lone_Slash_Divides when the noted cells do not tell: the look-ups, and
// the cells noted again when lib has both names.
[[gnu::noinline]] bool Lone_Slash_Divides_Looked_Up(void)
{
    if (Path_0_Act == nullptr or Divide_Act == nullptr)
        return false;
    OXLACT *act = VAL_ACTION(Path_0_Var());
    if (act != Path_0_Act or ACT_DISPATCHER(act) != &N_path_0)
        return false;
    const RELVAL *divide = Lib_Divide_Var_Or_Null();
    bool divides = divide != nullptr and KIND_BYTE(divide) == OXL_ACTION
        and VAL_ACTION(divide) == Divide_Act
        and ACT_DISPATCHER(Divide_Act) == &Generic_Dispatcher;
    if (divides)
        Note_Lib_Operator_Cells();
    return divides;
}

// Whether lib's path-0 and divide are those of start-up, running their
// native code, so that a lone / on two numbers divides them.  Path-0 is
// found as the look-ahead finds it (failing the same way when lib has none).
// The cells noted at the last look-up answer yes at once when they still
// are lib's variables and hold the two actions; any other answer is the
// look-ups'.
EVAL_INLINE bool Lone_Slash_Divides(void)
{
    if (
        Lib_Operator_Cells_Hold()
        and Holds_Native_Action(Lib_Op_Path_0_Cell(), Path_0_Act, &N_path_0)
        and Holds_Native_Action(Lib_Op_Divide_Cell(), Divide_Act, &Generic_Dispatcher)
    ){
        return true;
    }
    return Lone_Slash_Divides_Looked_Up();
}

[[gnu::noinline]] bool Did_Pure_Group(Fast_Num *out, const RELVAL *group,
    OXLSPEC *specifier, int depth, uint32_t *steps);

// An operand read without running anything: a number, or a word or simple
// path reaching one (a step of its own, counted in *steps).
EVAL_INLINE bool Did_Read_Plain_Operand(
    Fast_Num *out, const RELVAL *v, OXLSPEC *specifier, uint32_t *steps
){
    switch (KIND_BYTE(v)) {
      case OXL_INTEGER:
      case OXL_DECIMAL:
        return Did_Read_Num(out, v);
      case OXL_WORD: {
        const RELVAL *var = Word_Var_Fast_Or_Null(v, specifier);
        if (var == nullptr or not Did_Read_Num(out, var))
            return false;
        ++*steps;
        return true; }
      case OXL_PATH: {
        const RELVAL *cell = Path_Operand_Or_Null(v, specifier);
        if (cell == nullptr or not Did_Read_Num(out, cell))
            return false;
        ++*steps;
        return true; }
      default:
        return false;
    }
}

// Which of Call_Ops the action is, still running its native code; null
// when none.
inline const Call_Op_Entry *Call_Op_Of(OXLACT *act) {
    const Call_Op_Entry *e = Call_Op_Slots[Fast_Op_Slot(act, Fast_Op_Shift)];
    if (e == nullptr or e->act != act)
        return nullptr;
    return ACT_DISPATCHER(act) == e->native ? e : nullptr;
}

// A call of Call_Ops on its operands, as its action answers; false when
// the action would do anything else (fail, refuse a LOGIC! given to
// SQUARE-ROOT, or give a decimal remainder, which is left to it).
EVAL_INLINE bool Did_Compute_Call_Op(
    Fast_Num *out, int op, const Fast_Num &a, const Fast_Num &b
){
    if (op != FOP_SQUARE_ROOT)
        return Did_Compute_Fast_Op(out, op, a, b);
    if (a.kind == OXL_LOGIC)
        return false;  // a comparison's answer: the native refuses it
    double x = a.kind == OXL_DECIMAL ? a.d : static_cast<double>(a.i);
    if (x < 0.0)
        return false;  // the native fails
    double result = std::sqrt(x);
    if (not std::isfinite(result))
        return false;  // the native's answer or failure
    out->kind = OXL_DECIMAL;
    out->d = result;
    return true;
}

// An action with any of these flags is never called in line: it is
// enfixed, takes its first argument otherwise than evaluated, or vanishes.
constexpr uint32_t CALL_DONE_IN_LINE_REFUSED = ACTION_FLAG_ENFIXED
    | OPERATOR_REFUSED_FLAGS;

// What the cell after an operand of a call done in line is to that operand.
enum Operand_Follower {
    FOLLOWED_BY_NOTHING,   // nothing that takes it: the argument ends there
    FOLLOWED_BY_OPERATOR,  // an enfix action or a lone `/`, which takes it first
    FOLLOWED_BY_UNREADABLE  // a bound word that cannot be read, which the
                            // ordinary call is left to report
};

// An operator's enfixed action goes to *op_act (null for a lone `/`).
EVAL_INLINE Operand_Follower Operand_Followed_By(
    OXLACT **op_act, const RELVAL *after, OXLSPEC *specifier
){
    if (SECOND_BYTE(after->header) == 0)
        return FOLLOWED_BY_NOTHING;  // the END
    uint8_t k = KIND_BYTE(after);
    if (k == OXL_WORD and not Is_Word_Unbound(after)) {
        const RELVAL *var = Word_Var_Fast_Or_Null(after, specifier);
        if (var == nullptr)
            return FOLLOWED_BY_UNREADABLE;
        *op_act = Enfixed_Action_Or_Null(var);
        return *op_act == nullptr ? FOLLOWED_BY_NOTHING : FOLLOWED_BY_OPERATOR;
    }
    *op_act = nullptr;
    return (k == OXL_PATH and Is_Lone_Slash_Path(after))
        ? FOLLOWED_BY_OPERATOR : FOLLOWED_BY_NOTHING;
}

// Whether the cell after a call's last operand lets that operand be: an
// enfix action or a lone `/` there would take it first, and a bound word
// that cannot be read is left to the ordinary call to report.
EVAL_INLINE bool Is_Call_End(
    const RELVAL *after, OXLSPEC *specifier
){
    OXLACT *op_act;
    return Operand_Followed_By(&op_act, after, specifier) == FOLLOWED_BY_NOTHING;
}

EVAL_INLINE bool Did_Pure_Operand(
    Fast_Num *out, uint32_t *cells, const RELVAL *v, OXLSPEC *specifier,
    int depth, uint32_t *steps);

// The operation `op` of an operator in a chain run on *out and the operand
// at `right`, which is no END: *out gets the result and *cells the
// operand's cells, when the operand and the operation compute here.
EVAL_INLINE bool Did_Chain_Operand(
    Fast_Num *out, uint32_t *cells, int op, const RELVAL *right,
    OXLSPEC *specifier, int depth, uint32_t *steps
){
    Fast_Num r;
    if (not Did_Pure_Operand(&r, cells, right, specifier, depth, steps))
        return false;
    return Did_Compute_Fast_Op(out, op, *out, r);
}

// The operators on numbers that follow an operand of a call, as the `+ x`
// of `remainder (check * 31) + x 1000000007`: the argument's evaluation
// runs them on the operand, left to right, before the call takes it.  `out`
// holds the operand's value and *last its last cell, followed by an
// operator whose action is `act` (null for a lone `/`); they get the
// argument's value and last cell, when every operator computes here and
// what follows the argument does not take it.  (Its loop works out each
// operator's operation as Did_Pure_Group's does, from the action or the
// lone `/`: a helper shared by both for that part was measured to cost
// Did_Pure_Group a quarter to a half percent of the instructions of
// programs that compute in groups, where each of its two branches knows
// which it has.)
[[gnu::noinline]] bool Did_Read_Operators_After(
    Fast_Num *out, const RELVAL **last, OXLACT *act, OXLSPEC *specifier,
    uint32_t *steps
){
    const RELVAL *at = *last;
    Operand_Follower follower;
    do {
        const RELVAL *opv = at + 1;
        int op;
        if (act != nullptr) {
            op = Computable_Fast_Op_Of(act);
            if (op == FOP_MAX)
                return false;
        }
        else {  // a lone `/`
            if (not Lone_Slash_Divides())
                return false;
            op = FOP_DIVIDE;
        }
        const RELVAL *right = opv + 1;
        if (SECOND_BYTE(right->header) == 0)
            return false;  // an operator missing its right operand
        uint32_t cells;
        if (not Did_Chain_Operand(out, &cells, op, right, specifier, 0, steps))
            return false;
        at = right + (cells - 1);
        follower = Operand_Followed_By(&act, at + 1, specifier);
    } while (follower == FOLLOWED_BY_OPERATOR);
    if (follower != FOLLOWED_BY_NOTHING)
        return false;
    *last = at;
    return true;
}

// A call of one of Call_Ops on numbers, as `remainder i 7`, beginning a
// step: its value, when the action would give it without
// failing (no zero divisor, no overflow), and when nothing after the call
// could take its last operand (an enfix action or a lone `/` there would
// run on it first).  An operand may be a number, a word or simple path
// reaching one, or a group of numbers and operators (Did_Pure_Group), and
// the operators on numbers after an operand are run on it as the
// argument's evaluation runs them, as in `remainder (seed * 31) + 12345 m`.
// Such a call runs nothing else and cannot fail, so it has nothing a frame
// of its own or of the operator would show; it counts the steps the
// ordinary call counts: its own, and one for each word or path operand
// (and those of its groups and operators).  *cells gets the cells of the
// call, the word's included.  The word's cell is followed by at least one
// cell or the END: the feed is an array's.  This reads the operands and
// computes the value once the action is known to be entry e's
// (Did_Take_Plain_Call_Op).
// The one loop serves both readers: `fully` false, for the right operand
// of an operator, reads only operands that are plain, one cell each, with
// no operator after any (false for any other), a reader measured to cost
// less there than the full one gains.
template<bool fully>
EVAL_INLINE bool Did_Read_Call_Operands_Of(
    Fast_Num *out, uint32_t *cells, const Call_Op_Entry *e, const RELVAL *word,
    OXLSPEC *specifier, uint32_t *steps
){
    uint32_t n = *steps + 1;
    Fast_Num operands[2];
    const RELVAL *at = word;
    for (uint32_t i = 0; i != e->arity; ++i) {
        ++at;
        if (SECOND_BYTE(at->header) == 0)
            return false;
        uint8_t k = KIND_BYTE(at);
        if (fully and k == OXL_GROUP) {
            ++n;  // the group's step
            if (not Did_Pure_Group(&operands[i], at, specifier, 1, &n))
                return false;
        }
        else if (k == OXL_PATH and Is_Lone_Slash_Path(at))
            return false;
        else if (not Did_Read_Plain_Operand(&operands[i], at, specifier, &n))
            return false;
        if constexpr (fully) {
            OXLACT *op_act;
            switch (Operand_Followed_By(&op_act, at + 1, specifier)) {
              case FOLLOWED_BY_NOTHING:
                break;
              case FOLLOWED_BY_OPERATOR:
                if (not Did_Read_Operators_After(
                    &operands[i], &at, op_act, specifier, &n
                )){
                    return false;
                }
                break;
              default:
                return false;
            }
        }
    }
    if (e->arity == 1)
        operands[1] = operands[0];

    if constexpr (not fully) {
        // (an operand before the last is followed by a plain operand)
        if (not Is_Call_End(at + 1, specifier))
            return false;
    }

    if (not Did_Compute_Call_Op(out, e->op, operands[0], operands[1]))
        return false;
    *steps = n;
    if constexpr (fully)
        *cells = 1 + static_cast<uint32_t>(at - word);
    else
        *cells = 1 + e->arity;  // (the same, known sooner)
    return true;
}

[[gnu::noinline]] bool Did_Read_Call_Operands_Fully(
    Fast_Num *out, uint32_t *cells, const Call_Op_Entry *e, const RELVAL *word,
    OXLSPEC *specifier, uint32_t *steps
){
    return Did_Read_Call_Operands_Of<true>(out, cells, e, word, specifier, steps);
}

// As Did_Read_Call_Operands_Fully, in line, for a call whose operands are
// plain, one cell each, with no operator after any (false for any other).
EVAL_INLINE bool Did_Read_Call_Operands(
    Fast_Num *out, uint32_t *cells, const Call_Op_Entry *e, const RELVAL *word,
    OXLSPEC *specifier, uint32_t *steps
){
    return Did_Read_Call_Operands_Of<false>(out, cells, e, word, specifier, steps);
}

// Which of Call_Ops a word's variable holds, as an action that may be
// called in line; null when none.
inline const Call_Op_Entry *Call_Op_Held_Or_Null(const RELVAL *var)
{
    if (KIND_BYTE(var) != OXL_ACTION)
        return nullptr;
    OXLACT *act = VAL_ACTION_IF_ACCESSIBLE(var);
    if (act == nullptr)
        return nullptr;  // freed: the ordinary call reports it
    if (Act_Flags(act) & CALL_DONE_IN_LINE_REFUSED)
        return nullptr;
    return Call_Op_Of(act);
}

// The word's variable, `var`, is the one its fast look-up found.
EVAL_INLINE bool Did_Read_Call_Operand(
    Fast_Num *out, uint32_t *cells, const RELVAL *word, const RELVAL *var,
    OXLSPEC *specifier, uint32_t *steps
){
    const Call_Op_Entry *e = Call_Op_Held_Or_Null(var);
    return e != nullptr and Did_Read_Call_Operands(out, cells, e, word, specifier, steps);
}

// One operand inside a group: a plain operand, a group of numbers and
// operators, or a call of one of Call_Ops on plain operands (as
// `square-root d2`); *steps counts the steps it takes, *cells gets the
// cells it takes.
EVAL_INLINE bool Did_Pure_Operand(
    Fast_Num *out, uint32_t *cells, const RELVAL *v, OXLSPEC *specifier,
    int depth, uint32_t *steps
){
    *cells = 1;
    uint8_t k = KIND_BYTE(v);
    if (k == OXL_GROUP) {
        ++*steps;
        return Did_Pure_Group(out, v, specifier, depth + 1, steps);
    }
    if (k == OXL_WORD) {  // looked up once, for a number or a call
        const RELVAL *var = Word_Var_Fast_Or_Null(v, specifier);
        if (var == nullptr)
            return false;
        if (Did_Read_Num(out, var)) {
            ++*steps;
            return true;
        }
        return Did_Read_Call_Operand(out, cells, v, var, specifier, steps);
    }
    return Did_Read_Plain_Operand(out, v, specifier, steps);
}

// A GROUP! whose code is only numbers and the library's operators on them,
// as `(dx * mj)` or `(x * 1.5 / (j + 0.25))`: its value, computed left to
// right as the evaluator would, when every operator computes here.  False
// for anything else, with nothing done: the group is then evaluated, and
// reports its errors, as usual.
[[gnu::noinline]] bool Did_Pure_Group(Fast_Num *out, const RELVAL *group,
    OXLSPEC *specifier, int depth, uint32_t *steps)
{
    if (depth > 8)
        return false;
    const OXLARR *a = Cell_Array(group);
    uint32_t len = ARR_LEN(a);
    uint32_t i = VAL_INDEX(group);
    if (i >= len)
        return false;
    OXLSPEC *spec = Specifier_Of_Item(specifier, group);
    uint32_t cells;
    const RELVAL *head = ARR_HEAD(a);  // nothing run here can move it
    const RELVAL *first = head + i;
    if (not Did_Pure_Operand(out, &cells, first, spec, depth, steps))
        return false;
    if (KIND_BYTE(first) == OXL_INTEGER or KIND_BYTE(first) == OXL_DECIMAL)
        ++*steps;  // a number beginning the group is a step there (after an
                   // operator it is only that operator's argument)
    for (i += cells; i < len; i += 1 + cells) {
        if (i + 1 >= len)
            return false;  // an operator missing its right operand
        const RELVAL *opv = head + i;
        int op;
        uint8_t k = KIND_BYTE(opv);
        if (k == OXL_WORD) {
            OXLACT *act = Enfixed_Action_Or_Null(Word_Var_Fast_Or_Null(opv, spec));
            if (act == nullptr)
                return false;
            op = Computable_Fast_Op_Of(act);
            if (op == FOP_MAX)
                return false;
        }
        else if (k == OXL_PATH and Is_Lone_Slash_Path(opv)) {
            if (not Lone_Slash_Divides())
                return false;
            op = FOP_DIVIDE;
        }
        else
            return false;
        if (not Did_Chain_Operand(out, &cells, op, head + i + 1, spec, depth, steps))
            return false;
    }
    return true;
}

// Operands and operators alternate in a group that Did_Pure_Group can
// compute, so it holds an odd number of values unless an operand is a
// call of one argument; a group of an even number (a call of one
// argument, as `(f n - 1)`, or nothing at all) is told apart from its
// length alone, without a look-up.
inline bool Is_Even_Length_Group(const RELVAL *group) {
    const OXLARR *a = Cell_Array(group);
    uint32_t i = VAL_INDEX(group);
    uint32_t len = ARR_LEN(a);
    return i >= len or ((len - i) & 1) == 0;
}

// Whether a group of an even number of values may still be one that
// Did_Pure_Group computes, as `(d2 * square-root d2)`: its second value
// is an operator, where in a call that begins the group, as `(f n - 1)`,
// it is an argument.  The library's operators are spelled with signs, so
// a word spelled with a letter first is told apart without its look-up
// (this only spares time: Did_Pure_Group makes the real tests).
[[gnu::noinline]] bool Is_Operator_Second_In_Group(
    const RELVAL *group, OXLSPEC *specifier
){
    const OXLARR *a = Cell_Array(group);
    uint32_t i = VAL_INDEX(group);
    if (i + 2 >= ARR_LEN(a))
        return false;  // nothing, or a call of one argument alone
    const RELVAL *second = ARR_AT(a, i + 1);
    if (KIND_BYTE(second) != OXL_WORD)
        return false;
    uint8_t c = STR_HEAD(VAL_WORD_SPELLING(second))[0];
    if (not (c == '+' or c == '-' or c == '*' or c == '<' or c == '>' or c == '='))
        return false;
    const RELVAL *var = Word_Var_Fast_Or_Null(
        second, Specifier_Of_Item(specifier, group));
    return Enfixed_Action_Or_Null(var) != nullptr;
}

// Where the operator fast path last refused, when a step's helper hands
// the value on to a frame that starts at its look-ahead: that look-ahead
// would try the same operator on the same value again, with nothing run
// in between, and be refused again.  The feed, the operator's cell and the
// tick say it is the same place at the same moment: any step taken since
// has moved the tick.  (Skipping the fast path only ever costs time: the
// ordinary call gives the same result.)
struct Fast_Op_Refusal {
    const OXLFEED *feed;
    const RELVAL *at;
    uint64_t tick;
};
Fast_Op_Refusal Last_Fast_Op_Refusal = {nullptr, nullptr, 0};

inline void Note_Fast_Op_Refused(const OXLFEED *feed) {
    Last_Fast_Op_Refusal = {feed, feed->value, TG_Eval_Tick};
}

// Whether the fast path just refused the operator at the feed, as noted.
inline bool Was_Fast_Op_Refused(const OXLFEED *feed) {
    return Last_Fast_Op_Refusal.at == feed->value
        and Last_Fast_Op_Refusal.feed == feed
        and Last_Fast_Op_Refusal.tick == TG_Eval_Tick;
}

// An array feed moved past `last`, a cell `cells` cells after its value
// (as that many Advance_Feed calls would move it, the cells between being
// no END), to the cell after it.
inline void Advance_Feed_Past(OXLFEED *feed, const RELVAL *last, uint32_t cells)
{
    feed->value = last;
    feed->index += cells;
    feed->pending = last + 1;
    Advance_Feed(feed, false);
}

// The end of the fast path, with the right operand's value in `r`: the
// operator on the two numbers into `left`, and the feed past the right
// operand, whose last cell is `last`, `cells` cells after the operator.
EVAL_INLINE bool Did_Finish_Fast_Operator(
    OXLVAL *left, OXLFEED *feed, int op, const Fast_Num &r, uint32_t steps,
    const RELVAL *last, uint32_t cells
){
    Fast_Num l;
    l.kind = KIND_BYTE_UNCHECKED(left);
    if (l.kind == OXL_INTEGER)
        l.i = Cell_Int64(left);
    else
        l.d = Cell_Decimal(left);
    Fast_Num result;
    if (not Did_Compute_Fast_Op(&result, op, l, r) or not Did_Step_Over_Operand(steps))
        return false;
    Init_Fast_Num(left, result);

    Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
    Advance_Feed_Past(feed, last, cells);  // the operator and its operand
    return true;
}

// Did_Fast_Operator_Core for a right operand that is a word whose variable
// `var` holds no number: a call of one of Call_Ops on numbers, as
// `total + remainder i 7`, is computed with the operator.
[[gnu::noinline]] bool Did_Fast_Operator_Call(
    OXLVAL *left, OXLFEED *feed, OXLACT *act, const RELVAL *var
){
    int op = FOP_DIVIDE;
    if (act != nullptr) {
        op = Fast_Op_Of(act);
        if (op == FOP_MAX or not May_Compute_Operator(feed, act))
            return false;
    }
    const RELVAL *right = feed->pending;
    Fast_Num r;
    uint32_t steps = 0;
    uint32_t cells;
    if (not Did_Read_Call_Operand(&r, &cells, right, var, feed->specifier, &steps))
        return false;
    return Did_Finish_Fast_Operator(
        left, feed, op, r, steps, right + (cells - 1), cells);
}

// The end of the fast path for a right operand of one cell, `right`, whose
// value is in `r`.  What follows it must not be an enfix action that could
// quote the operand or wait for it, nor a word that cannot be read.
// Another of these operators takes the result, after this one, in the
// ordinary call too.  The look-ahead that takes it next is handed its
// variable as the feed's cached look-up: nothing runs in between.
EVAL_INLINE bool Did_Finish_Fast_Operator_At(
    OXLVAL *left, OXLFEED *feed, int op, const Fast_Num &r, uint32_t steps,
    const RELVAL *right
){
    const RELVAL *after = right + 1;
    if (
        SECOND_BYTE(after->header) != 0 and KIND_BYTE(after) == OXL_WORD
        and not Is_Word_Unbound(after)
    ){
        const RELVAL *var = Word_Var_Fast_Or_Null(after, feed->specifier);
        if (var == nullptr)
            return false;
        OXLACT *next = Enfixed_Action_Or_Null(var);
        if (next != nullptr) {
            if (Computable_Fast_Op_Of(next) == FOP_MAX)
                return false;
            if (not Did_Finish_Fast_Operator(left, feed, op, r, steps, right, 1))
                return false;
            feed->gotten = var;  // the feed's value is now `after`
            return true;
        }
    }

    return Did_Finish_Fast_Operator(left, feed, op, r, steps, right, 1);
}

// The operator at the feed on the number in `left`, computed in place
// when it can be; `act` is the operator's action, or null for a lone `/`
// already known to divide.  The cheap tests of the right operand come
// first, as most failures are found there (a call on the right, as in
// `total + f x`).
[[gnu::noinline]] bool Did_Fast_Operator_Core(
    OXLVAL *left, OXLFEED *feed, OXLACT *act
){
    // An array feed's cells follow each other up to the END.
    const RELVAL *right = feed->pending;
    if (SECOND_BYTE(right->header) == 0)
        return false;

    Fast_Num r;
    uint32_t steps = 0;  // the steps of a right operand that is evaluated
    uint8_t rk = KIND_BYTE(right);
    bool group = rk == OXL_GROUP;
    if (group) {
        if (
            Is_Even_Length_Group(right)
            and not Is_Operator_Second_In_Group(right, feed->specifier)
        ){
            return false;  // a call, as (f x): no chain of operators
        }
    }
    else if (rk == OXL_WORD) {
        const RELVAL *var = Word_Var_Fast_Or_Null(right, feed->specifier);
        if (var == nullptr)
            return false;
        if (not Did_Read_Num(&r, var))
            return Did_Fast_Operator_Call(left, feed, act, var);
        steps = 1;
    }
    else if (not Did_Read_Plain_Operand(&r, right, feed->specifier, &steps))
        return false;

    int op = FOP_DIVIDE;
    if (act != nullptr) {
        op = Fast_Op_Of(act);
        if (op == FOP_MAX or not May_Compute_Operator(feed, act))
            return false;
    }
    if (group) {
        steps = 1;
        if (not Did_Pure_Group(&r, right, feed->specifier, 0, &steps))
            return false;  // (a LOGIC! it gives is refused by the computation)
    }
    return Did_Finish_Fast_Operator_At(left, feed, op, r, steps, right);
}

// Did_Fast_Operator_Core for its most common right operands, a number or
// a word holding one, kept lean; a word that holds something else goes to
// Did_Fast_Operator_Call as there.  (The word's lines are the Core's: a
// helper shared by both was measured to cost more, as its caller can no
// longer end in a tail call of Did_Fast_Operator_Call.)
[[gnu::noinline]] bool Did_Fast_Operator_Plain(
    OXLVAL *left, OXLFEED *feed, OXLACT *act
){
    const RELVAL *right = feed->pending;
    Fast_Num r;
    uint32_t steps = 0;
    if (KIND_BYTE(right) != OXL_WORD)
        Did_Read_Num(&r, right);
    else {
        const RELVAL *var = Word_Var_Fast_Or_Null(right, feed->specifier);
        if (var == nullptr)
            return false;
        if (not Did_Read_Num(&r, var))
            return Did_Fast_Operator_Call(left, feed, act, var);
        steps = 1;
    }
    int op = Fast_Op_Of(act);
    if (op == FOP_MAX or not May_Compute_Operator(feed, act))
        return false;
    return Did_Finish_Fast_Operator_At(left, feed, op, r, steps, right);
}

// The front of the fast path: which of the two functions may take the
// right operand, decided with nothing kept across the call.
EVAL_INLINE bool Did_Fast_Operator(
    OXLVAL *left, OXLFEED *feed, OXLACT *act
){
    OXL_ASSERT(act != nullptr);  // a lone `/` comes by Did_Fast_Divide
    uint8_t lk = KIND_BYTE_UNCHECKED(left);
    if ((lk != OXL_INTEGER and lk != OXL_DECIMAL) or Is_Stale(left))
        return false;
    const RELVAL *right = feed->pending;  // an array feed's next cell
    if (SECOND_BYTE(right->header) == 0)
        return false;
    uint8_t rk = KIND_BYTE(right);
    if (rk == OXL_INTEGER or rk == OXL_DECIMAL or rk == OXL_WORD)
        return Did_Fast_Operator_Plain(left, feed, act);
    return Did_Fast_Operator_Core(left, feed, act);
}

// The feed is at a lone `/` after the value in `left`: as Did_Fast_Operator,
// for the division that lib's path-0 would run.
bool Did_Fast_Divide(OXLVAL *left, OXLFEED *feed)
{
    uint8_t lk = KIND_BYTE_UNCHECKED(left);
    if ((lk != OXL_INTEGER and lk != OXL_DECIMAL) or Is_Stale(left))
        return false;
    if (not Lone_Slash_Divides() or not May_Compute_Operator(feed, Path_0_Act))
        return false;
    return Did_Fast_Operator_Core(left, feed, nullptr);
}

//=//// CALLS DONE IN LINE AT THE START OF A STEP ////////////////////////=//
//
// A step that calls the library's APPEND on plain operands, or one of
// Call_Ops on numbers (operands that may be groups or followed by
// operators, as Did_Read_Call_Operands_Fully reads them), as a statement
// or as the right side of an assignment, is done without frames when the
// call cannot fail and runs nothing else: no frame of it could be seen.
// It counts the steps the ordinary call counts: its own, and one for each
// word or path operand (and those of its groups and operators).

// Whether a call of an action may be done in line: nothing watches the
// evaluator or the calls, the feed is an array's and holds no waiting
// enfix action that the arguments would meet.  (The callers have checked
// that the evaluator is the internal one.)
inline bool May_Take_Plain_Call(const OXLFEED *feed)
{
    return PG_Dispatch == &Dispatch_Internal and TG_Break_Tick == 0
        and not FEED_IS_VARIADIC(feed)
        and not Get_Feed_Flag(feed, FEED_FLAG_BARRIER_HIT)
        and not Get_Feed_Flag(feed, FEED_FLAG_DEFERRING_ENFIX);
}

// An operand of APPEND as its argument would be taken, without running
// anything: a value that evaluates to itself (its cell is the feed's), or
// a word whose variable holds a value that is not run, nulled, void or
// quoted (its cell is the variable; a step of its own, counted in *steps).
inline const RELVAL *Append_Operand_Or_Null(
    const RELVAL *v, OXLSPEC *specifier, uint32_t *steps
){
    uint8_t k = KIND_BYTE(v);
    if (k >= OXL_BLANK and k <= OXL_BLOCK)
        return v;
    if (k != OXL_WORD)
        return nullptr;
    const RELVAL *var = Word_Var_Fast_Or_Null(v, specifier);
    if (var == nullptr)
        return nullptr;
    uint8_t vk = KIND_BYTE(var);
    if (vk < OXL_BLANK or vk >= OXL_ACTION)
        return nullptr;
    ++*steps;
    return var;
}

// A step that calls APPEND on a word naming a block or a text and one
// plain value (`append items i`, `append s #"x"`), no refinements: done
// when the call could only put the value at the tail in place, as the
// generic's short path would, and give the series at its head.  That is:
// the target accessible and not read-only (the ordinary call fails), the
// value one cell that is not spliced (a block), or one character for a
// text, room for it already there (growing is left to the ordinary call),
// and nothing after the value that would take it.  The feed is at the
// word, whose variable holds Append_Act.
bool Did_Take_Plain_Append(OXLVAL *out, OXLFEED *feed)
{
    const RELVAL *word = feed->value;
    OXLSPEC *specifier = feed->specifier;
    const RELVAL *target_word = word + 1;
    if (KIND_BYTE(target_word) != OXL_WORD)
        return false;  // (an END too)
    const RELVAL *target = Word_Var_Fast_Or_Null(target_word, specifier);
    if (target == nullptr)
        return false;
    uint8_t tk = KIND_BYTE(target);
    if (tk != OXL_BLOCK and tk != OXL_TEXT)
        return false;
    OXLSER *series = reinterpret_cast<OXLSER *>(PAYLOAD(Any, target).first.node);
    if (series == feed->array)
        return false;  // the block being run, which the first step of a
                       // block runs before holding it: the ordinary call
    constexpr uintptr_t read_only = SERIES_INFO_INACCESSIBLE
        | SERIES_INFO_FROZEN | SERIES_INFO_HOLD | SERIES_INFO_PROTECTED;
    if ((series->info.bits & read_only) or GET_CELL_FLAG(target, CONST))
        return false;

    uint32_t steps = 2;  // the call's own step and its target word's
    const RELVAL *value_at = target_word + 1;
    if (SECOND_BYTE(value_at->header) == 0)
        return false;
    const RELVAL *value = Append_Operand_Or_Null(value_at, specifier, &steps);
    if (value == nullptr or not Is_Call_End(value_at + 1, specifier))
        return false;
    uint8_t vk = KIND_BYTE(value);

    if (tk == OXL_BLOCK) {
        if (
            vk == OXL_BLOCK or vk == OXL_GROUP  // spliced
            or Kind_Hook_Table[OXL_BLOCK].generic != &T_Array
            or not Has_Room_To_Append_One(static_cast<OXLARR *>(series))
        ){
            return false;
        }
    }
    else if (
        vk != OXL_CHAR
        or Kind_Hook_Table[OXL_TEXT].generic != &T_String
        or VAL_INDEX(target) > STR_LEN(STR(series))
        or not Has_Room_To_Append_Char(STR(series), Cell_Codepoint_Ref(value))
    ){
        return false;
    }
    if (not Did_Step_Over_Operand(steps))
        return false;  // the ordinary call services the signals

    // The arguments taken as the call takes them, the feed moving past
    // them as it does: the value may go into the array the feed walks,
    // which the feed must not then see.
    Local_Cell target_arg;
    Copy_Cell_Value(&target_arg, target);
    Advance_Feed(feed, false);  // to the target
    Advance_Feed(feed, false);  // to the value
    Local_Cell value_arg;
    if (value == value_at)
        Literal_Next_In_Feed(&value_arg, feed);
    else {
        Copy_Cell_Value(&value_arg, value);
        Advance_Feed(feed, false);
    }

    if (tk == OXL_BLOCK)
        Append_One_In_Place(static_cast<OXLARR *>(series), &value_arg);
    else
        Append_Char_In_Place(STR(series), Cell_Codepoint_Ref(&value_arg));

    Copy_Cell_Value(out, &target_arg);
    *Cell_Index_Ref(out) = 0;
    Clear_Stale(out);
    return true;
}

// A step that calls one of Call_Ops on numbers (`remainder i 7`,
// `square-root d2`, `remainder (seed * 31) + 12345 m`): its value, when the
// action gives it without failing and nothing after its last operand would
// take that (Did_Read_Call_Operands_Fully).
bool Did_Take_Plain_Call_Op(OXLVAL *out, OXLFEED *feed, const Call_Op_Entry *e)
{
    Fast_Num r;
    uint32_t steps = 0;
    uint32_t cells;
    if (
        not Did_Read_Call_Operands_Fully(&r, &cells, e, feed->value, feed->specifier, &steps)
        or not Did_Step_Over_Operand(steps)
    ){
        return false;
    }
    Init_Fast_Num(out, r);
    Clear_Stale(out);
    Advance_Feed_Past(feed, feed->value + (cells - 1), cells - 1);
    return true;
}

// A step at a word naming an accessible action `act` whose dispatcher is
// `dispatcher`: a call of APPEND or of one of Call_Ops done in line, as
// above; false with nothing done for any other action or call.
[[gnu::noinline]] bool Did_Take_Plain_Call(
    OXLVAL *out, OXLFEED *feed, OXLACT *act, OXLDISP dispatcher
){
    if (
        not May_Take_Plain_Call(feed)
        or (Act_Flags(act) & CALL_DONE_IN_LINE_REFUSED)
    ){
        return false;
    }
    if (act == Append_Act)
        return dispatcher == &Generic_Dispatcher and Did_Take_Plain_Append(out, feed);
    const Call_Op_Entry *e = Call_Op_Of(act);
    return e != nullptr and Did_Take_Plain_Call_Op(out, feed, e);
}

void Clear_Fast_Op_Slots(void)
{
    for (Fast_Op_Slot_Entry &e : Fast_Op_Slots)
        e = {nullptr, nullptr, 0};
    for (const Call_Op_Entry *&e : Call_Op_Slots)
        e = nullptr;
}

}  // namespace

// lib's action of that name when it runs the given code: a native's own
// dispatcher, or the generic one whose details name the verb (verb SYM_0:
// a native); null when lib has no such action, or one the library or a
// script defined otherwise.
enum class Enfix { NO, YES, EITHER };

static OXLACT *Lib_Action_Running(
    const char *name, OXLDISP native, Oxl_Symbol verb, Enfix enfix
){
    OXLSTR *spelling = Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(name), strlen(name));
    const RELVAL *var = Select_Canon_In_Context(Lib_Context, STR_CANON(spelling));
    if (var == nullptr or KIND_BYTE(var) != OXL_ACTION)
        return nullptr;
    OXLACT *act = VAL_ACTION(var);
    if (ACT_DISPATCHER(act) != native)
        return nullptr;
    bool enfixed = (Act_Flags(act) & ACTION_FLAG_ENFIXED) != 0;
    if (enfix != Enfix::EITHER and enfixed != (enfix == Enfix::YES))
        return nullptr;
    if (verb != SYM_0) {
        OXLARR *details = ACT_DETAILS(act);
        if (
            ARR_LEN(details) == 0
            or KIND_BYTE(ARR_HEAD(details)) != OXL_WORD
            or VAL_WORD_SYM(ARR_HEAD(details)) != verb
        ){
            return nullptr;
        }
    }
    return act;
}

void Startup_Operator_Fast_Paths(void)
{
    for (Fast_Op_Entry &e : Fast_Ops)
        e.act = Lib_Action_Running(e.spelling, e.native, e.verb, Enfix::YES);
    for (Call_Op_Entry &e : Call_Ops)
        e.act = Lib_Action_Running(e.spelling, e.native, e.verb, Enfix::NO);
    // The smallest shift that gives every operator a slot of its own, and
    // every action of Call_Ops one in its table.
    unsigned best_shift = 4;
    unsigned best_shared = ~0u;
    for (unsigned shift = 3; shift != 16 and best_shared != 0; ++shift) {
        auto count_shared = [shift](const auto &table) {
            uint64_t used = 0;
            unsigned shared = 0;
            for (const auto &e : table) {
                if (e.act == nullptr)
                    continue;
                uint64_t bit = uint64_t{1} << Fast_Op_Slot(e.act, shift);
                shared += (used & bit) ? 1 : 0;
                used |= bit;
            }
            return shared;
        };
        unsigned shared = count_shared(Fast_Ops) + count_shared(Call_Ops);
        if (shared < best_shared) {
            best_shared = shared;
            best_shift = shift;
        }
    }
    Fast_Op_Shift = best_shift;
    Clear_Fast_Op_Slots();
    for (unsigned i = 0; i != FOP_MAX; ++i) {
        if (Fast_Ops[i].act == nullptr)
            continue;
        unsigned slot = Fast_Op_Slot(Fast_Ops[i].act, Fast_Op_Shift);
        if (Fast_Op_Slots[slot].act != nullptr)
            continue;  // shares a slot: the ordinary call
        Fast_Op_Slots[slot] = {
            Fast_Ops[i].act, Fast_Ops[i].native, static_cast<uint8_t>(i)
        };
    }
    for (const Call_Op_Entry &e : Call_Ops) {
        if (e.act == nullptr)
            continue;
        unsigned slot = Fast_Op_Slot(e.act, Fast_Op_Shift);
        if (Call_Op_Slots[slot] == nullptr)  // one that shares a slot: the ordinary call
            Call_Op_Slots[slot] = &e;
    }

    // path-0 and divide as the lone `/` finds them, enfixed or not.
    Path_0_Act = Lib_Action_Running("path-0", &N_path_0, SYM_0, Enfix::EITHER);
    Divide_Act = Lib_Action_Running(
        "divide", &Generic_Dispatcher, SYM_DIVIDE, Enfix::EITHER);
    Append_Act = Lib_Action_Running(
        "append", &Generic_Dispatcher, SYM_APPEND, Enfix::NO);

    Fast_Path_Action_Count = 0;
    for (const Fast_Op_Entry &e : Fast_Ops)
        Keep_Fast_Path_Action(e.act);
    for (const Call_Op_Entry &e : Call_Ops)
        Keep_Fast_Path_Action(e.act);
    Keep_Fast_Path_Action(Path_0_Act);
    Keep_Fast_Path_Action(Divide_Act);
    Keep_Fast_Path_Action(Append_Act);
}

const RELVAL *Fast_Path_Action_Cells(uint32_t *count)
{
    *count = Fast_Path_Action_Count;
    return Fast_Path_Actions;
}

void Shutdown_Operator_Fast_Paths(void)
{
    for (Fast_Op_Entry &e : Fast_Ops)
        e.act = nullptr;
    for (Call_Op_Entry &e : Call_Ops)
        e.act = nullptr;
    Clear_Fast_Op_Slots();
    Path_0_Act = nullptr;
    Divide_Act = nullptr;
    Append_Act = nullptr;
    Fast_Path_Action_Count = 0;
    Forget_Lib_Names();
}

bool Eval_Internal_Maybe_Stale_Throws(OXLFRM *f)
{
    OXLFEED *feed = f->feed;
    const RELVAL *v;        // the value being evaluated
    const RELVAL *gotten;   // its cached look-up, for a WORD!
    uint8_t kind;

  #if OXL_CHECKED
    uintptr_t initial_flags = f->flags.bits & ~(
        EVAL_FLAG_POST_SWITCH | EVAL_FLAG_GIVEN_CELL | EVAL_FLAG_ACTION_PUSHED
        | EVAL_FLAG_RUNNING_ENFIX | EVAL_FLAG_FULFILL_ONLY
        | EVAL_FLAG_NEXT_ARG_FROM_OUT | EVAL_FLAG_DIDNT_LEFT_QUOTE_PATH
        | EVAL_FLAG_DOING_PICKUPS | EVAL_FLAG_INERT_FAST_PATH);
    OXL_ASSERT(TG_Top_Frame == f or not Is_Action_Frame(f));
    OXL_ASSERT(DS_Index >= f->dsp_orig);
    OXL_ASSERT(f->out != &f->spare);
    OXL_ASSERT(Get_Eval_Flag(f, EVAL_FLAG_DEFAULT_DEBUG));
    OXL_ASSERT(not Get_Feed_Flag(feed, FEED_FLAG_BARRIER_HIT));
    OXL_ASSERT(not Get_Feed_Flag(feed, FEED_FLAG_DEFERRING_ENFIX));
    OXL_ASSERT(
        not Get_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD)
        or Get_Eval_Flag(f, EVAL_FLAG_FULFILLING_ARG)
    );
    OXL_ASSERT(not Get_Eval_Flag(f, EVAL_FLAG_DIDNT_LEFT_QUOTE_PATH));
  #endif

    if (f->flags.bits & (
        EVAL_FLAG_POST_SWITCH | EVAL_FLAG_ACTION_PUSHED | EVAL_FLAG_GIVEN_CELL
    )){
        if (Get_Eval_Flag(f, EVAL_FLAG_POST_SWITCH)) {
            // The step goes on at its look-ahead, in the tick of the value
            // in the output: whoever took that value set f->tick.
            Clear_Eval_Flag(f, EVAL_FLAG_POST_SWITCH);
            goto lookahead;
        }
        f->tick = TG_Eval_Tick;
        if (Get_Eval_Flag(f, EVAL_FLAG_ACTION_PUSHED)) {
            Clear_Eval_Flag(f, EVAL_FLAG_ACTION_PUSHED);
            Mark_Stale(f->out);
            goto process_action;
        }
        Clear_Eval_Flag(f, EVAL_FLAG_GIVEN_CELL);
        if (Get_Eval_Flag(f, EVAL_FLAG_RUNNING_ENFIX)) {
            Clear_Eval_Flag(f, EVAL_FLAG_RUNNING_ENFIX);
            const RELVAL *given = f->u.given;
            OXL_ASSERT(KIND_BYTE(given) == OXL_ACTION);
            Push_Action(f, VAL_ACTION(given), VAL_BINDING(given));
            Start_Action(f, nullptr, true);
            Advance_Feed(feed, false);
            goto process_action;
        }
        v = f->u.given;
        gotten = nullptr;
        goto reevaluate;
    }

    // A fresh step: the signal countdown ...
    f->tick = TG_Eval_Tick;
    if (Countdown_Signals_Throws(f->out))
        return true;

    Mark_Stale(f->out);
    f->expr_index = feed->index;

    if (Is_End_Cell(feed->value))
        goto finished;

    gotten = feed->gotten;
    v = Advance_Feed(feed, true);

  reevaluate:
    if (TG_Eval_Tick < TICK_MAX)
        ++TG_Eval_Tick;
    f->tick = TG_Eval_Tick;
    // A break tick of 0 is none: 0 - 1 is above every tick.
    if (TG_Break_Tick - 1 < TG_Eval_Tick) {
        printf("BREAKING AT TICK %u\n", static_cast<unsigned>(TG_Eval_Tick));
        printf("in %s, %s line %d\n",
               Is_Action_Frame(f) ? Frame_Label_Or_Anonymous_UTF8(f) : "(no action)",
               Frame_File_UTF8(f), Frame_Line(f));
        fflush(stdout);
        TG_Break_Tick = 0;  // one break per request
        Break_Into_Debugger_If_Attached();
    }

    kind = KIND_BYTE(v);

    // Left-quote look-back: an enfix action after v that quotes its left
    // argument takes v literally and runs first.
    if (not Is_End_Cell(feed->value) and KIND_BYTE(feed->value) == OXL_WORD) {
        if (feed->gotten == nullptr)
            feed->gotten = Try_Word_Var(feed->value, feed->specifier);
        const RELVAL *enfixer = feed->gotten;
        if (
            enfixer and KIND_BYTE(enfixer) == OXL_ACTION
            and (Act_Flags(VAL_ACTION(enfixer)) & ACTION_FLAG_ENFIXED)
            and (Act_Flags(VAL_ACTION(enfixer)) & ACTION_FLAG_QUOTES_FIRST)
        ){
            OXLACT *act = VAL_ACTION(enfixer);
            uintptr_t aflags = Act_Flags(act);
            const RELVAL *first = First_Unspecialized_Param(act);
            bool take = true;
            if (
                (aflags & ACTION_FLAG_POSTPONES)
                or (Get_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD) and not ANY_SET_KIND(kind))
            ){
                uint8_t pclass = first ? KIND_BYTE_UNCHECKED(first) : 0;
                if (pclass == OXL_P_SOFT_QUOTE or pclass == OXL_P_MODAL)
                    take = false;
            }
            if (take and (aflags & ACTION_FLAG_SKIPPABLE_FIRST) and first) {
                Oxl_Kind type = kind >= OXL_64 ? OXL_QUOTED : static_cast<Oxl_Kind>(kind);
                if (not TYPE_CHECK(first, type))
                    take = false;
            }
            if (take) {
                Derelativize(f->out, v, feed->specifier);
                SET_CELL_FLAG(f->out, UNEVALUATED);
                OXLNOD *binding = VAL_BINDING(enfixer);
                const RELVAL *enfix_word = Advance_Feed(feed, true);

                if (Is_End_Cell(feed->value) and (kind == OXL_WORD or kind == OXL_PATH)) {
                    // At the end of input the enfix action gives way: the
                    // word or path on its left runs with it as its argument.
                    Copy_Cell_Value(&feed->lookback, f->out);
                    Derelativize(f->out, enfix_word, feed->specifier);
                    SET_CELL_FLAG(f->out, UNEVALUATED);
                    v = &feed->lookback;
                    gotten = nullptr;
                    Set_Eval_Flag(f,
                        EVAL_FLAG_DIDNT_LEFT_QUOTE_PATH | EVAL_FLAG_NEXT_ARG_FROM_OUT);
                }
                else {
                    Push_Action(f, act, binding);
                    Start_Action(f, VAL_WORD_SPELLING(enfix_word), true);
                    goto process_action;
                }
            }
        }
    }

    switch (kind) {
      case OXL_0_END:
        goto finished;

      case OXL_NULLED:
        fail(Error_Evaluate_Null());

      case OXL_VOID:
        fail(Error_Void_Evaluation());

      case OXL_GROUP: {
        feed->gotten = nullptr;
        if (Eval_Group_Throws(f->out, v, feed->specifier))
            return true;
        if (Is_End_Cell(f->out)) {  // the group vanishes
            if (Is_End_Cell(feed->value))
                goto finished;
            gotten = feed->gotten;
            v = Advance_Feed(feed, true);
            goto reevaluate;
        }
        CLEAR_CELL_FLAG(f->out, UNEVALUATED);
        break; }

      case OXL_PATH: {
        const RELVAL *head = Cell_Array_At(v);
        uint8_t hk = KIND_BYTE(head);
        if (hk >= OXL_BLANK and hk <= OXL_BLOCK) {  // inert, as /foo
            Derelativize(f->out, v, feed->specifier);
            break;
        }
        // The output holds an argument that must survive when it is to
        // be handed to the action the path reaches.
        bool to_out = not Get_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT);
        OXLVAL *target = to_out ? f->out : &f->spare;
        OXLSTR *label = nullptr;
        if (Eval_Path_Throws_Core(
            target, &label, Cell_Array(v), VAL_INDEX(v),
            Specifier_Of_Item(feed->specifier, v), nullptr,
            EVAL_FLAG_PATH_PUSH_REFINES
        )){
            Move_Thrown(f->out, target);
            Trim_Data_Stack_To(f->dsp_orig);
            return true;
        }
        feed->gotten = nullptr;  // a group in the path may have moved it

        uint8_t tk = KIND_BYTE(target);
        if (tk != OXL_ACTION) {
            if (tk == OXL_VOID)
                Fail_Need_Non_Void(v, feed->specifier);
            if (to_out)
                CLEAR_CELL_FLAG(f->out, UNEVALUATED);
            else
                Copy_Cell_Value(f->out, target);
            break;
        }

        OXLACT *act = VAL_ACTION(target);
        uintptr_t aflags = Act_Flags(act);
        if (aflags & ACTION_FLAG_ENFIXED)
            fail("Use `<-` to shove left enfix operands into PATH!s");
        if (aflags & ACTION_FLAG_IS_INVISIBLE)
            fail("Use `<-` with invisibles fetched from PATH!");
        Push_Action(f, act, VAL_BINDING(target));
        Start_Action(f, label, false);
        if (to_out)
            Prep_Out_For_Dispatch(f);
        goto process_action; }

      case OXL_WORD: {
        if (gotten == nullptr)
            gotten = Word_Var_May_Fail(v, feed->specifier);
        uint8_t gk = KIND_BYTE(gotten);
        if (gk == OXL_ACTION) {
            OXLACT *act = VAL_ACTION(gotten);
            uintptr_t aflags = Act_Flags(act);
            bool enfix = (aflags & ACTION_FLAG_ENFIXED) != 0;
            if (
                enfix and (aflags & (ACTION_FLAG_POSTPONES | ACTION_FLAG_DEFERS))
                and Get_Eval_Flag(f, EVAL_FLAG_FULFILLING_ARG)
            ){
                Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
                Set_Feed_Flag(feed, FEED_FLAG_DEFERRING_ENFIX);
                Init_End_Cell(f->out);
                goto finished;
            }
            Push_Action_Inline(f, act, VAL_BINDING(gotten));
            Start_Action_Inline(f, VAL_WORD_SPELLING(v), enfix);
            goto process_action;
        }
        if (gk == OXL_VOID)
            Fail_Need_Non_Void(v, feed->specifier);
        Copy_Cell_Value(f->out, gotten);
        break; }

      case OXL_SET_WORD: {
        if (Eval_Right_Side_Inline_Throws(f, v))
            return true;
      set_word_from_out:
        RELVAL *var = Word_Var_For_Overwrite_Inline(v, feed->specifier);
        Copy_Cell_Value(var, f->out);
        break; }

      case OXL_GET_WORD:
        Copy_Word_Var_May_Fail(f->out, v, feed->specifier);
        break;

      case OXL_SET_BLOCK:
        if (Eval_Right_Side_Inline_Throws(f, v))
            return true;
      set_block_from_out:
        Set_Block_From_Out(f, v, feed->specifier);
        break;

      case OXL_SET_GROUP: {
        if (Eval_Right_Side_Inline_Throws(f, v))
            return true;
        feed->gotten = nullptr;
        if (Eval_Any_Array_At_Throws(&f->spare, v, feed->specifier)) {
            Move_Thrown(f->out, &f->spare);
            return true;
        }
        uint8_t sk = KIND_BYTE(&f->spare);
        if (sk == OXL_ACTION) {
            Push_Action(f, VAL_ACTION(&f->spare), VAL_BINDING(&f->spare));
            Start_Action(f, nullptr, false);
            Set_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT);
            goto process_action;
        }
        if (sk < OXL_SYM_BLOCK or sk > OXL_GET_WORD)
            fail(Error_Bad_Set_Group());
        uint8_t family = (sk - OXL_SYM_BLOCK) % 4;  // block, group, path, word
        if (family == 1)
            fail(Error_Bad_Set_Group());
        uint8_t set_kind = OXL_SET_BLOCK + family;
        *mutable_KIND_BYTE(&f->spare) = set_kind;
        *mutable_MIRROR_BYTE(&f->spare) = set_kind;
        v = &f->spare;
        if (set_kind == OXL_SET_WORD)
            goto set_word_from_out;
        if (set_kind == OXL_SET_BLOCK)
            goto set_block_from_out;
        goto set_path_from_out; }

      case OXL_GET_GROUP: {
        feed->gotten = nullptr;
        if (Eval_Any_Array_At_Throws(&f->spare, v, feed->specifier)) {
            Move_Thrown(f->out, &f->spare);
            return true;
        }
        uint8_t sk = KIND_BYTE(&f->spare);
        if (sk == OXL_ACTION) {
            if (Eval_Single_Value_Throws(f->out, &f->spare, SPECIFIED))
                return true;
            break;
        }
        if (sk < OXL_SYM_BLOCK or sk > OXL_GET_WORD)
            fail(Error_Bad_Get_Group());
        uint8_t family = (sk - OXL_SYM_BLOCK) % 4;
        if (family == 1)
            fail(Error_Bad_Get_Group());
        uint8_t get_kind = OXL_GET_BLOCK + family;
        *mutable_KIND_BYTE(&f->spare) = get_kind;
        *mutable_MIRROR_BYTE(&f->spare) = get_kind;
        v = &f->spare;
        gotten = nullptr;
        goto reevaluate; }

      case OXL_GET_BLOCK: {
        feed->gotten = nullptr;
        if (Reduce_To_Stack_Throws(f->out, v, feed->specifier))
            return true;
        OXLARR *a = Pop_Stack_Values_Core(
            f->dsp_orig,
            NODE_FLAG_MANAGED | ARRAY_FLAG_HAS_FILE_LINE_UNMASKED
            | SERIES_FLAG_LINK_NODE_NEEDS_MARK);
        Init_Any_Series_At_Core(f->out, OXL_BLOCK, a, 0, nullptr);
        break; }

      case OXL_SET_PATH: {
        if (Eval_Right_Side_Inline_Throws(f, v))
            return true;
      set_path_from_out:
        // The path is taken out of v first: v may be the spare cell (a
        // SET-GROUP!'s product), which the walk uses as its scratch.  The
        // walk's feed keeps the array alive from then on.
        OXLARR *array = Cell_Array(v);
        uint32_t index = VAL_INDEX(v);
        OXLSPEC *specifier = Specifier_Of_Item(feed->specifier, v);
        if (Eval_Path_Throws_Core(
            &f->spare, nullptr, array, index, specifier, f->out,
            EVAL_FLAG_DEFAULT_DEBUG
        )){
            Move_Thrown(f->out, &f->spare);
            return true;
        }
        feed->gotten = nullptr;
        break; }

      case OXL_GET_PATH:
        if (Eval_Path_Throws_Core(
            f->out, nullptr, Cell_Array(v), VAL_INDEX(v),
            Specifier_Of_Item(feed->specifier, v), nullptr, 0
        )){
            return true;
        }
        feed->gotten = nullptr;
        CLEAR_CELL_FLAG(f->out, UNEVALUATED);
        break;

      case OXL_ACTION:
        Push_Action(f, VAL_ACTION(v), VAL_BINDING(v));
        Start_Action(f, nullptr, false);
        if (not Get_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT))
            Prep_Out_For_Dispatch(f);
        goto process_action;

      case OXL_QUOTED:
        Derelativize(f->out, v, feed->specifier);
        Remove_Quote_Levels(f->out, 1);
        break;

      default:
        if (kind >= OXL_64) {  // quoted one to three times
            if (kind % OXL_64 >= OXL_MAX)
                panic(v);
            Derelativize(f->out, v, feed->specifier);
            Remove_Kind_Byte_Quote_Levels(f->out, 1);
            break;
        }
        if (kind >= OXL_MAX)
            panic(v);

        // BLANK! up to BLOCK!: the value is itself.
        Derelativize(f->out, v, feed->specifier);
        SET_CELL_FLAG(f->out, UNEVALUATED);
        if (
            Get_Feed_Flag(feed, FEED_FLAG_CONST)
            and not GET_CELL_FLAG(v, EXPLICITLY_MUTABLE)
        ){
            SET_CELL_FLAG(f->out, CONST);
        }
        break;
    }
    goto lookahead;

  process_action: {
    if (Fulfill_Throws(f))
        goto abandon;

  after_fulfilment:
    if (Get_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT)) {
        if (Get_Eval_Flag(f, EVAL_FLAG_DIDNT_LEFT_QUOTE_PATH))
            fail(Error_Literal_Left_Path());
        Clear_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT);  // the value is dropped
    }

    if (Get_Eval_Flag(f, EVAL_FLAG_FULFILL_ONLY)) {
        Init_Nulled(f->out);
        goto dispatch_completed;
    }

  redo_unchecked:
    Prep_Out_For_Dispatch_Inline(f);
    feed->gotten = nullptr;
    {
        // Every native holds its frame's variables while it runs, so that
        // nothing it calls can change its arguments behind its back.
        if (Act_Flags(FRM_PHASE(f)) & ACTION_FLAG_IS_NATIVE)
            Set_Series_Info(f->varlist, SERIES_INFO_HOLD);

        // The hook is read once; while it is the built-in one the phase's
        // dispatcher is called without going through it.
        OXL_DISPATCH_HOOK hook = PG_Dispatch;
        const OXLVAL *r = (hook == &Dispatch_Internal)
            ? ACT_DISPATCHER(FRM_PHASE(f))(f)
            : (*hook)(f);

        if (r == f->out) {
            OXL_ASSERT(not Is_Stale(f->out));
            CLEAR_CELL_FLAG(f->out, UNEVALUATED);
        }
        else if (r == nullptr)
            Init_Nulled(f->out);
        else if (r == &PG_R_Thrown) {
            const OXLVAL *label = Thrown_Label_Of(f->out);
            if (
                KIND_BYTE(label) == OXL_ACTION
                and VAL_BINDING(label) == NOD(f->varlist)
            ){
                OXLACT *thrower = VAL_ACTION(label);
                if (thrower == PG_Unwind_Action and thrower != nullptr) {
                    Catch_Thrown_Arg(f->out, f->out);
                    goto dispatch_completed;
                }
                if (thrower == PG_Redo_Action and thrower != nullptr) {
                    Catch_Thrown_Arg(f->out, f->out);
                    OXL_ASSERT(KIND_BYTE(f->out) == OXL_FRAME);
                    OXLACT *redo_phase = VAL_PHASE(f->out);
                    OXLCTX *exemplar = Action_Exemplar(ACT_PARAMLIST(redo_phase));
                    if (redo_phase != FRM_PHASE(f) and exemplar) {
                        RELVAL *ex = CTX_VARS_HEAD(exemplar);
                        RELVAL *arg = f->rootvar + 1;
                        for (; not Is_End_Cell(arg); ++arg, ++ex) {
                            if (KIND_BYTE(ex) != OXL_NULLED)
                                Copy_Cell_Value(arg, ex);
                        }
                    }
                    INIT_FRM_BINDING(f, EXTRA(Binding, f->out).node);
                    INIT_FRM_PHASE(f, redo_phase);
                    goto redo_checked;
                }
            }
            goto abandon;
        }
        else if (r == &PG_R_Invisible) {
            if (Get_Series_Info(f->varlist, SERIES_INFO_RESTORE_NO_LOOKAHEAD)) {
                Set_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
                Clear_Series_Info(f->varlist, SERIES_INFO_RESTORE_NO_LOOKAHEAD);
            }
            else
                Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);

            if (Is_Stale(f->out) and not Is_End_Cell(feed->value)) {
                // It began the expression: it vanishes, and the step goes
                // on with the next value.
                OXL_ASSERT(DSP == f->dsp_orig);
                gotten = feed->gotten;
                v = Advance_Feed(feed, true);
                Finish_Action(f);
                goto reevaluate;
            }
        }
        else if (r == &PG_R_Redo_Checked)
            goto redo_checked;
        else if (r == &PG_R_Redo_Unchecked)
            goto redo_unchecked;
        else if (
            (r->header.bits & NODE_FLAG_CELL)
            and (r->header.bits & NODE_FLAG_ROOT)
            and KIND_BYTE_UNCHECKED(r) < OXL_MAX
        ){
            Move_Api_Result_To_Out(f, r);
        }
        else
            panic("Invalid pseudotype returned from action dispatcher");
    }

  dispatch_completed:
    if (DSP == f->dsp_orig) {
        if (
            (Act_Flags(f->original) & ACTION_FLAG_RETURN_REQUOTES)
            and f->requotes != 0
            and (
                KIND_BYTE(f->out) != OXL_NULLED
                or Get_Eval_Flag(f, EVAL_FLAG_REQUOTE_NULL)
            )
        ){
            Add_Quote_Levels(f->out, f->requotes);
        }
        Finish_Action_Inline(f);
        goto lookahead;
    }

    // The next action of a chain takes this result as its first argument.
    {
        OXL_ASSERT(KIND_BYTE(DS_TOP) == OXL_ACTION);
        OXLSTR *label = f->opt_label;
        Finish_Action(f);
        RELVAL *top = DS_TOP;
        Push_Action(f, VAL_ACTION(top), VAL_BINDING(top));
        DS_DROP();
        Start_Action(f, label, false);
        Set_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT);
        goto process_action;
    }

  redo_checked:
    Prep_Out_For_Dispatch(f);
    f->param = Action_Param(FRM_PHASE(f), 1);
    f->arg = f->rootvar + 1;
    f->special = f->arg;
    if (Fulfill_Throws(f))
        goto abandon;
    goto after_fulfilment;
  }

  abandon: {
    // A varlist that outlives the frame (a FRAME! value holds it) is marked
    // failed, so the API handles the frame owned go with the next
    // collection instead of being reported as leaks.
    OXLARR *varlist = f->varlist;
    bool survives = IS_SER_MANAGED(varlist);
    Finish_Action(f);
    if (survives)
        Set_Series_Flag(varlist, SERIES_FLAG_VARLIST_FRAME_FAILED);
    Trim_Data_Stack_To(f->dsp_orig);
    return true;
  }

  lookahead: {
    // EVAL_FLAG_INERT_FAST_PATH: the output holds the literal a caller's
    // inert fast path took, with nothing run on it yet, so an enfix action
    // that quotes its left may take it, as the step's look-back would have.
    // It is cleared before any action runs from here: what the output holds
    // after that is computed.
    if (Get_Eval_Flag(f, EVAL_FLAG_NEXT_ARG_FROM_OUT)) {
        if (Get_Eval_Flag(f, EVAL_FLAG_DIDNT_LEFT_QUOTE_PATH))
            fail(Error_Literal_Left_Path());
        OXL_ASSERT(false);  // nothing else hands a value over unused
    }

    const RELVAL *next = feed->value;
    if (Is_End_Cell(next)) {
        Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
        goto finished;
    }

    uint8_t nk = KIND_BYTE(next);
    if (nk == OXL_PATH) {
        if (Get_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD) or not Is_Lone_Slash_Path(next)) {
            Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
            goto finished;
        }
        // A lone / after a value divides: lib's path-0 takes the output as
        // its left argument and the next expression as its right.
        Clear_Feed_Flag(feed, FEED_FLAG_DEFERRING_ENFIX);
        Clear_Eval_Flag(f, EVAL_FLAG_INERT_FAST_PATH);
        if (not Was_Fast_Op_Refused(feed) and Did_Fast_Divide(f->out, feed))
            goto lookahead;
        const RELVAL *path_0 = Path_0_Var();
        Push_Action(f, VAL_ACTION(path_0), VAL_BINDING(path_0));
        Start_Action(f, nullptr, true);
        Advance_Feed(feed, false);
        goto process_action;
    }
    if (nk != OXL_WORD) {
        Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
        goto finished;
    }

    if (feed->gotten == nullptr)
        feed->gotten = Try_Word_Var(next, feed->specifier);
    const RELVAL *var = feed->gotten;
    OXLACT *act = Enfixed_Action_Or_Null(var);
    if (act == nullptr) {
        Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
        goto finished;
    }

    uintptr_t aflags = Act_Flags(act);

    if (aflags & ACTION_FLAG_QUOTES_FIRST) {
        if (Get_Eval_Flag(f, EVAL_FLAG_DIDNT_LEFT_QUOTE_PATH))
            fail(Error_Literal_Left_Path());
        const RELVAL *first = First_Unspecialized_Param(act);
        if (first and KIND_BYTE_UNCHECKED(first) == OXL_P_SOFT_QUOTE) {
            if (Get_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD)) {
                Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
                goto finished;
            }
        }
        else if (not Get_Eval_Flag(f, EVAL_FLAG_INERT_FAST_PATH)) {
            Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
            goto finished;
        }
    }

    if (
        Get_Eval_Flag(f, EVAL_FLAG_FULFILLING_ARG)
        and not (aflags & (ACTION_FLAG_DEFERS | ACTION_FLAG_IS_INVISIBLE))
        and Get_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD)
    ){
        Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
        Set_Feed_Flag(feed, FEED_FLAG_DEFERRING_ENFIX);
        goto finished;
    }

    if (
        Get_Eval_Flag(f, EVAL_FLAG_FULFILLING_ARG)
        and (
            (aflags & ACTION_FLAG_POSTPONES)
            or ((aflags & ACTION_FLAG_DEFERS)
                and not Get_Feed_Flag(feed, FEED_FLAG_DEFERRING_ENFIX))
        )
    ){
        if (f->prior and Get_Eval_Flag(f->prior, EVAL_FLAG_NO_DEFERRED_ENFIX))
            fail(Error_Ambiguous_Infix());
        Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
        if (f->prior and Is_Action_Frame_Fulfilling(f->prior))
            Set_Feed_Flag(feed, FEED_FLAG_DEFERRING_ENFIX);
        else
            Set_Feed_Flag(feed, FEED_FLAG_BARRIER_HIT);
        goto finished;
    }

    Clear_Feed_Flag(feed, FEED_FLAG_DEFERRING_ENFIX);
    Clear_Eval_Flag(f, EVAL_FLAG_INERT_FAST_PATH);
    if (not Was_Fast_Op_Refused(feed) and Did_Fast_Operator(f->out, feed, act))
        goto lookahead;
    Push_Action_Inline(f, act, VAL_BINDING(var));
    Start_Action_Inline(f, VAL_WORD_SPELLING(next), true);
    Advance_Feed(feed, false);
    goto process_action;
  }

  finished:
    Clear_Eval_Flag(f, EVAL_FLAG_DIDNT_LEFT_QUOTE_PATH);
  #if OXL_CHECKED
    OXL_ASSERT((f->flags.bits & ~(
        EVAL_FLAG_POST_SWITCH | EVAL_FLAG_GIVEN_CELL | EVAL_FLAG_ACTION_PUSHED
        | EVAL_FLAG_RUNNING_ENFIX | EVAL_FLAG_FULFILL_ONLY
        | EVAL_FLAG_NEXT_ARG_FROM_OUT | EVAL_FLAG_DIDNT_LEFT_QUOTE_PATH
        | EVAL_FLAG_DOING_PICKUPS | EVAL_FLAG_INERT_FAST_PATH)) == initial_flags);
  #endif
    return false;
}


//=//// A STEP OVER AN ASSIGNMENT ////////////////////////////////////////=//

namespace {

// A fresh step over a SET-WORD! or SET-PATH! of a frame running a block,
// taken without a call of the evaluator: what Eval_Internal_Maybe_Stale_Throws
// does for it, in the same order (the countdown and the tick, the records of
// where the expression began, the look-back, the right side, the assignment
// and the look-ahead), with the look-ahead left to the evaluator when an
// enfix action or a path follows.  False (nothing done) whenever the step
// must be the evaluator's: a hook swapped for tracing, a break tick, signals
// due, a target at the end of its feed or a word after it that could take
// it literally; true when taken, with *threw set.
EVAL_INLINE bool Did_Take_Set_Step(OXLFRM *f, bool *threw)
{
    OXLFEED *feed = f->feed;
    const RELVAL *v = feed->value;
    uint8_t kind = KIND_BYTE(v);
    if (kind != OXL_SET_WORD and kind != OXL_SET_PATH)
        return false;
    constexpr uintptr_t not_fresh = EVAL_FLAG_POST_SWITCH
        | EVAL_FLAG_ACTION_PUSHED | EVAL_FLAG_GIVEN_CELL
        | EVAL_FLAG_NEXT_ARG_FROM_OUT | EVAL_FLAG_FULFILLING_ARG;
    if (
        PG_Eval_Maybe_Stale_Throws != &Eval_Internal_Maybe_Stale_Throws
        or TG_Break_Tick != 0
        or (f->flags.bits & not_fresh)
        or FEED_IS_VARIADIC(feed)
    ){
        return false;
    }
    const RELVAL *next = feed->pending;
    if (SECOND_BYTE(next->header) == 0)
        return false;  // the target ends the feed
    int32_t count = Eval_Count.load(std::memory_order_relaxed);
    if (count <= 2)
        return false;  // this step or its right side's services signals

    // The look-back: a WORD! after the target is looked up as the step
    // looks it up (here only where that cannot fail), and must not be an
    // enfix action that quotes its left.
    const RELVAL *next_var = nullptr;
    bool next_is_word = KIND_BYTE(next) == OXL_WORD;
    if (next_is_word and not Is_Word_Unbound(next)) {
        next_var = Word_Var_Fast_Or_Null(next, feed->specifier);
        if (next_var == nullptr)
            return false;
        OXLACT *act = Enfixed_Action_Or_Null(next_var);
        if (act and (Act_Flags(act) & ACTION_FLAG_QUOTES_FIRST))
            return false;
    }

    // The fresh step's records (its tick once counted: nothing reads it
    // before).
    Eval_Count.store(count - 1, std::memory_order_relaxed);
    Mark_Stale(f->out);
    f->expr_index = feed->index;
    Advance_Feed(feed, true);  // v stays: the frame holds the array
    if (TG_Eval_Tick < TICK_MAX)
        ++TG_Eval_Tick;
    f->tick = TG_Eval_Tick;
    if (next_is_word)
        feed->gotten = next_var;

    *threw = true;
    if (Eval_Right_Side_Inline_Throws<true>(f, v))
        return true;
    if (kind == OXL_SET_WORD) {
        RELVAL *var = Word_Var_For_Overwrite_Inline(v, feed->specifier);
        Copy_Cell_Value(var, f->out);
    }
    else {
        if (Eval_Path_Throws_Core(
            &f->spare, nullptr, Cell_Array(v), VAL_INDEX(v),
            Specifier_Of_Item(feed->specifier, v), f->out,
            EVAL_FLAG_DEFAULT_DEBUG
        )){
            Move_Thrown(f->out, &f->spare);
            return true;
        }
        feed->gotten = nullptr;
    }

    // The look-ahead, where it only finishes the step.
    *threw = false;
    const RELVAL *after = feed->value;
    uint8_t ak = KIND_BYTE(after);  // an end is 0
    if (ak == OXL_WORD) {
        if (feed->gotten == nullptr)
            feed->gotten = Try_Word_Var(after, feed->specifier);
        if (Enfixed_Action_Or_Null(feed->gotten) != nullptr) {
            Set_Eval_Flag(f, EVAL_FLAG_POST_SWITCH);
            *threw = Eval_Internal_Maybe_Stale_Throws(f);
            return true;
        }
    }
    else if (ak == OXL_PATH) {
        Set_Eval_Flag(f, EVAL_FLAG_POST_SWITCH);
        *threw = Eval_Internal_Maybe_Stale_Throws(f);
        return true;
    }
    Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
    Clear_Eval_Flag(f, EVAL_FLAG_DIDNT_LEFT_QUOTE_PATH);
    return true;
}

}  // namespace


//=//// EVALUATING ARRAYS, EXPRESSIONS AND VALUES /////////////////////////=//

namespace {

// A frame that goes on at the look-ahead of a first step taken without it
// (EVAL_FLAG_POST_SWITCH in flags) has that step's tick and, for an error
// there, where it began (expr_index), as the step would have noted them.
EVAL_INLINE void Note_Step_Taken_Before(
    OXLFRM *f, uintptr_t flags, uintptr_t expr_index
){
    if (flags & EVAL_FLAG_POST_SWITCH) {
        f->tick = TG_Eval_Tick;  // of the first value, taken already
        f->expr_index = expr_index;
    }
}

// Runs a frame over the feed to its end.  Inlined into its callers, so the
// array evaluator keeps the feed and the frame record in one machine frame
// (each level of a recursion runs two of them).  With take_set_steps, the
// steps over assignments are taken in line (blocks of code, not groups).
// A frame that goes on after a first step taken without it is given that
// step's start by Note_Step_Taken_Before.
EVAL_INLINE bool Run_Frame_To_End_Throws(
    OXLVAL *out, OXLFEED *feed, uintptr_t flags = EVAL_MASK_DEFAULT,
    bool take_set_steps = false, uintptr_t expr_index = 0
){
    OXLFRM frame;
    Setup_Frame_Inline(&frame, feed, flags);
    Note_Step_Taken_Before(&frame, flags, expr_index);
    Enter_Frame_No_Varlist(out, &frame);
    bool threw;
    do {
        if (not take_set_steps or not Did_Take_Set_Step(&frame, &threw))
            threw = (*PG_Eval_Maybe_Stale_Throws)(&frame);
    } while (not threw and not Is_End_Cell(feed->value));
    Leave_Frame_Checked_Inline(&frame);
    return threw;
}

}  // namespace

bool Eval_Feed_To_End_Maybe_Stale_Throws(OXLVAL *out, OXLFEED *feed)
{
    return Run_Frame_To_End_Throws(out, feed);
}

// (Its feed and frame are set up in line, in this one machine frame.)
[[gnu::noinline]] static bool Eval_Group_Throws(
    OXLVAL *out, const RELVAL *group, OXLSPEC *specifier
){
    OXLFEED subfeed;
    Setup_Any_Array_Feed_Inline(
        &subfeed, group, specifier, TG_Top_Frame->feed->flags.bits);
    return Run_Frame_To_End_Throws(out, &subfeed);
}

namespace {

// A block that begins with a word (a branch like [n], a condition like
// [i < 10]) has its first expression evaluated without a frame.  True when
// that was the whole block (out holds its value); else a frame runs what
// is left, with the flags set here.
EVAL_INLINE bool Did_Finish_First_Step(
    OXLVAL *out, OXLFEED *feed, uintptr_t *flags
){
    if (KIND_BYTE(feed->value) != OXL_WORD)
        return false;
    if (Did_Finish_Inert_Fast_Path(out, feed, flags))
        return Is_End_Cell(feed->value);
    if (not (*flags & EVAL_FLAG_POST_SWITCH))
        Init_Void(out);  // not taken: the frame does it all
    return false;
}

EVAL_INLINE bool Eval_Array_Feed_Inline(
    OXLVAL *out, OXLARR *array, uint32_t index, OXLSPEC *specifier,
    uintptr_t feed_flags
){
    Init_Void(out);
    if (index >= ARR_LEN(array))
        return false;
    OXLFEED feed;
    Setup_Array_Feed_Inline(&feed, nullptr, array, index, specifier, feed_flags);

    uintptr_t flags = EVAL_MASK_DEFAULT;
    if (Did_Finish_First_Step(out, &feed, &flags))
        return false;

    bool threw = Run_Frame_To_End_Throws(out, &feed, flags, true, index + 1);
    if (not threw)
        Clear_Stale(out);
    return threw;
}

bool Eval_Array_Feed_Throws(
    OXLVAL *out, OXLARR *array, uint32_t index, OXLSPEC *specifier,
    uintptr_t feed_flags
){
    return Eval_Array_Feed_Inline(out, array, index, specifier, feed_flags);
}

inline uintptr_t Inherited_Const(const RELVAL *v) {
    if (GET_CELL_FLAG(v, EXPLICITLY_MUTABLE))
        return 0;
    if (GET_CELL_FLAG(v, CONST))
        return FEED_FLAG_CONST;
    if (TG_Top_Frame and Get_Feed_Flag(TG_Top_Frame->feed, FEED_FLAG_CONST))
        return FEED_FLAG_CONST;
    return 0;
}

}  // namespace

namespace {

EVAL_INLINE bool Eval_Any_Array_At_Inline(
    OXLVAL *out, const RELVAL *v, OXLSPEC *specifier
){
    return Eval_Array_Feed_Inline(
        out, Cell_Array(v), VAL_INDEX(v), Specifier_Of_Item(specifier, v),
        Inherited_Const(v));
}

}  // namespace

bool Eval_Any_Array_At_Throws(OXLVAL *out, const RELVAL *v, OXLSPEC *specifier)
{
    return Eval_Any_Array_At_Inline(out, v, specifier);
}

bool Eval_Block_At_Head_Throws(OXLVAL *out, const RELVAL *block, OXLSPEC *specifier)
{
    OXL_ASSERT(KIND_BYTE_UNCHECKED(block) == OXL_BLOCK);
    OXL_ASSERT(MIRROR_BYTE(block) == OXL_BLOCK and VAL_INDEX(block) == 0);
    return Eval_Array_Feed_Inline(
        out, Cell_Array(block), 0, Specifier_Of_Item(specifier, block),
        Inherited_Const(block));
}

void Init_Loop_Body(OXLBODY *b, const RELVAL *block)
{
    b->array = Cell_Array(block);
    b->index = VAL_INDEX(block);
    b->specifier = Specifier_Of_Item(SPECIFIED, block);
    b->feed_flags = Inherited_Const(block);
    b->first_step_state = 0;

    OXLFEED *feed = &b->feed;
    feed->specifier = b->specifier;
    feed->vaptr = nullptr;
    feed->array = b->array;
    feed->binder = nullptr;
}

namespace {

// After the fast path did not finish a loop body's run at its first step:
// a word it refused outright (the feed is still at it, and nothing was
// begun) counts towards skipping it, unless the refusal may be passing
// (the countdown to the signals' service is near its end, or a break tick
// is set).  A step it took or began starts the count again.
inline void Note_First_Step_Refusal(
    OXLBODY *b, const RELVAL *first, uintptr_t flags
){
    if (
        b->feed.value != first
        or (flags & EVAL_FLAG_POST_SWITCH)
        or Eval_Count.load(std::memory_order_relaxed) <= 2
        or TG_Break_Tick != 0
    ){
        b->first_step_state = 0;
        return;
    }
    uint8_t state = b->first_step_state + 1;
    b->first_step_state = state < LOOP_BODY_REFUSALS
        ? state : LOOP_BODY_REFUSALS + LOOP_BODY_SKIPS;
}

// A loop body's first step, a word, when the fast path has been refused
// at the last run or more (first_step_state is not 0): either skipped, or
// tried and the state updated.  True when the fast path finished the run.
inline bool Did_Finish_First_Step_Counted(
    OXLVAL *out, OXLBODY *b, const RELVAL *first, uintptr_t *flags
){
    uint8_t state = b->first_step_state;
    if (state > LOOP_BODY_REFUSALS) {
        b->first_step_state = state - 1;
        return false;  // skipped: out is void, as a refusal leaves it
    }
    if (Did_Finish_First_Step(out, &b->feed, flags)) {
        b->first_step_state = 0;
        return true;
    }
    Note_First_Step_Refusal(b, first, *flags);
    return false;
}

bool Did_Take_Call_Step(OXLFRM *f);

}  // namespace

// Eval_Array_Feed_Inline on the kept records: only the feed's position and
// flags and the frame's per-run fields are set.  The array is read afresh at
// each run (a WHILE condition may have changed the block between runs); the
// caller has seen it accessible, with a cell at the body's index.

bool Eval_Loop_Body_Throws(OXLVAL *out, OXLBODY *b)
{
    Init_Void(out);
    OXLARR *array = b->array;
    OXL_ASSERT(b->index < ARR_LEN(array));

    OXLFEED *feed = &b->feed;
    Prepare_Feed_Cells(feed);
    feed->flags.bits = b->feed_flags;
    const RELVAL *first = ARR_AT(array, b->index);
    feed->value = first;
    feed->index = b->index + 1;
    feed->pending = first + 1;
    feed->gotten = nullptr;
    READABLE(first);

    uintptr_t flags = EVAL_MASK_DEFAULT;
    if (KIND_BYTE(first) == OXL_WORD) {  // (the fast path's first test)
        if (b->first_step_state == 0) {
            if (Did_Finish_First_Step(out, feed, &flags))
                return false;
            Note_First_Step_Refusal(b, first, flags);
        }
        else if (Did_Finish_First_Step_Counted(out, b, first, &flags))
            return false;
    }

    OXLFRM *f = &b->frame;
    Setup_Frame_Inline(f, feed, flags);
    Note_Step_Taken_Before(f, flags, b->index + 1);
    Enter_Frame_No_Varlist(out, f);
    bool threw;
    bool later = false;  // the first step was offered to the calls done in
                         // line already (Did_Finish_First_Step), or is
                         // skipped as they keep refusing it
    do {
        threw = false;
        if (
            not Did_Take_Set_Step(f, &threw)
            and not (
                later and KIND_BYTE(feed->value) == OXL_WORD
                and Did_Take_Call_Step(f)
            )
        ){
            threw = (*PG_Eval_Maybe_Stale_Throws)(f);
        }
        later = true;
    } while (not threw and not Is_End_Cell(feed->value));
    Leave_Frame_Checked_Inline(f);
    if (not threw)
        Clear_Stale(out);
    return threw;
}

bool Eval_Array_At_Throws(OXLVAL *out, OXLARR *array, uint32_t index, OXLSPEC *specifier)
{
    return Eval_Array_Feed_Throws(out, array, index, specifier, 0);
}

bool Eval_Single_Step_Throws(OXLFRM *f)
{
    if ((*PG_Eval_Maybe_Stale_Throws)(f))
        return true;
    Clear_Stale(f->out);
    return false;
}

namespace {

// The look-up of Lookahead_Var_Or_Null (below) when the fast one gives
// nothing: the word's context is checked before the full look-up.
[[gnu::noinline]] const RELVAL *Lookahead_Var_Slow_Or_Null(
    const RELVAL *word, OXLSPEC *specifier
){
    const OXLNOD *binding = EXTRA(Binding, word).node;
    const OXLSER *context = (binding->header.bits & ARRAY_FLAG_IS_PARAMLIST)
        ? reinterpret_cast<const OXLSER *>(specifier)
        : reinterpret_cast<const OXLSER *>(binding);
    if (context == nullptr or not Is_Series_Accessible(context))
        return nullptr;
    return Word_Var_May_Fail_Core(word, specifier);  // bound, and not fast
}

// The variable a WORD! met by the fast path's look-ahead names, or null
// when the word is unbound or its context's storage is gone: the look-ahead
// only asks whether an enfix action follows, and a word it cannot read is
// left for the next step to evaluate (and report).  In line up to the fast
// look-up, which finds most words (in storage that is there).
EVAL_INLINE const RELVAL *Lookahead_Var_Or_Null(
    const RELVAL *word, OXLSPEC *specifier
){
    if (Is_Word_Unbound(word))
        return nullptr;
    if (const RELVAL *var = Word_Var_Fast_Or_Null(word, specifier))
        return var;
    return Lookahead_Var_Slow_Or_Null(word, specifier);
}

}  // namespace

namespace {

// The look-back of a step over a plain value, for the helpers below: the
// word after the value must not be an enfix action that could take the
// value literally, and must be readable when bound.  Its variable (or
// null) goes to *next_var.
inline bool Did_Pass_Plain_Lookback(const RELVAL **next_var, OXLFEED *feed)
{
    const RELVAL *next = feed->pending;
    *next_var = nullptr;
    if (
        SECOND_BYTE(next->header) != 0 and KIND_BYTE(next) == OXL_WORD
        and not Is_Word_Unbound(next)
    ){
        *next_var = Lookahead_Var_Or_Null(next, feed->specifier);
        if (*next_var == nullptr)
            return false;
        OXLACT *act = Enfixed_Action_Or_Null(*next_var);
        if (act and (Act_Flags(act) & ACTION_FLAG_QUOTES_FIRST))
            return false;  // the look-back decides
    }
    return true;
}

// The tick and the countdown step of a step done by the helpers below;
// false (nothing counted) when the countdown runs out, so that the step
// services the signals.
inline bool Did_Count_Plain_Step(void)
{
    int32_t count = Eval_Count.load(std::memory_order_relaxed);
    if (count <= 1)
        return false;
    Eval_Count.store(count - 1, std::memory_order_relaxed);
    if (TG_Eval_Tick < TICK_MAX)
        ++TG_Eval_Tick;
    return true;
}

// Whether the helpers below may take a step themselves: not from a C
// variadic feed, and not while a break tick is set (that step must stop).
// With seen_plain their caller has seen both already.
template<bool seen_plain = false>
inline bool May_Take_Plain_Step(const OXLFEED *feed)
{
    if (seen_plain) {
        OXL_ASSERT(not FEED_IS_VARIADIC(feed) and TG_Break_Tick == 0);
        return true;
    }
    return not FEED_IS_VARIADIC(feed) and TG_Break_Tick == 0;
}

// What every step taken by the helpers below begins with: the word after
// the value must not take it literally, and the tick and countdown step
// are counted; false (nothing done) when either is not so.
inline bool Did_Begin_Plain_Step(const RELVAL **next_var, OXLFEED *feed)
{
    return Did_Pass_Plain_Lookback(next_var, feed) and Did_Count_Plain_Step();
}

// A WORD! at the feed whose variable holds a value that is not an action:
// what a step would do up to its look-ahead is done here (the tick and the
// countdown step, the copy into out), unless the word after it could take
// this one literally, or anything is not as plain (then nothing is done).
template<bool seen_plain = false>
EVAL_INLINE bool Did_Take_Plain_Word(OXLVAL *out, OXLFEED *feed)
{
    if (not May_Take_Plain_Step<seen_plain>(feed))
        return false;
    const RELVAL *word = feed->value;
    const RELVAL *var = feed->gotten;  // cached by a look-ahead
    if (var == nullptr) {
        var = Word_Var_Fast_Or_Null(word, feed->specifier);
        if (var == nullptr)
            return false;
    }
    uint8_t k = KIND_BYTE(var);
    if (k == OXL_ACTION or k == OXL_VOID) {
        feed->gotten = var;  // the step that takes over reads it again
        return false;
    }

    const RELVAL *next_var;
    if (not Did_Begin_Plain_Step(&next_var, feed))
        return false;

    Copy_Cell_Value(out, var);
    Clear_Stale(out);
    Advance_Feed(feed, false);
    feed->gotten = next_var;
    return true;
}

// As Did_Take_Plain_Word, for a value that evaluates to itself (BLANK! up
// to BLOCK!), taken as a step takes it.
template<bool seen_plain = false>
EVAL_INLINE bool Did_Take_Plain_Literal(OXLVAL *out, OXLFEED *feed)
{
    if (not May_Take_Plain_Step<seen_plain>(feed))
        return false;
    const RELVAL *next_var;
    if (not Did_Begin_Plain_Step(&next_var, feed))
        return false;
    Literal_Next_In_Feed(out, feed);
    feed->gotten = next_var;
    return true;
}

// As Did_Take_Plain_Word, for a PATH! whose walk would only pick a field
// of an object, a value of a map or an item of a block (Did_Simple_Pick)
// that holds no action: the value is the walk's, const as the walk makes it.
template<bool seen_plain = false>
EVAL_INLINE bool Did_Take_Plain_Path(OXLVAL *out, OXLFEED *feed)
{
    if (not May_Take_Plain_Step<seen_plain>(feed))
        return false;
    const RELVAL *path = feed->value;
    Simple_Pick pick;
    if (not Did_Simple_Pick(
        &pick, Cell_Array(path), Specifier_Of_Item(feed->specifier, path)
    )){
        return false;
    }
    uint8_t k = KIND_BYTE(pick.cell);
    if (k == OXL_ACTION or k == OXL_VOID)
        return false;  // the walk runs it, or fails

    const RELVAL *next_var;
    if (not Did_Begin_Plain_Step(&next_var, feed))
        return false;

    Derelativize_Cell_Inline(out, pick.cell, pick.specifier);
    if (Simple_Pick_Reads_Const(pick.var))
        SET_CELL_FLAG(out, CONST);
    CLEAR_CELL_FLAG(out, UNEVALUATED);
    Advance_Feed(feed, false);
    feed->gotten = next_var;
    return true;
}

// After Did_Take_Plain_Word refused a word whose variable holds an action
// (left cached in the feed): a call done in line by Did_Take_Plain_Call.
// The action is tested first, as most calls are of other actions (IF,
// EITHER, functions): those done in line have the generic dispatcher or
// square-root's, and the first operand of those calls is a word, a number,
// a path or a group.
EVAL_INLINE bool Did_Take_Plain_Call_Word(OXLVAL *out, OXLFEED *feed)
{
    const RELVAL *var = feed->gotten;
    if (var == nullptr or KIND_BYTE(var) != OXL_ACTION)
        return false;
    OXLACT *act = VAL_ACTION_IF_ACCESSIBLE(var);
    if (act == nullptr)
        return false;  // freed: the ordinary call reports it
    OXLDISP dispatcher = ACT_DISPATCHER(act);
    if (dispatcher != &Generic_Dispatcher and dispatcher != &N_square_root)
        return false;
    // The calls done in line read their operands from the cells after the
    // word, which must be the feed's next ones (a feed over a single value
    // has its END elsewhere).
    if (FEED_IS_VARIADIC(feed) or feed->pending != feed->value + 1)
        return false;
    uint8_t k = KIND_BYTE(feed->pending);  // an array feed's next cell, or its END
    if (not (
        k == OXL_WORD or k == OXL_INTEGER or k == OXL_DECIMAL or k == OXL_PATH
        or k == OXL_GROUP
    )){
        return false;
    }
    return Did_Take_Plain_Call(out, feed, act, dispatcher);
}

// The look-ahead after a plain value in out, as a step's look-ahead: what
// it would only finish on ends here (true), an operator on two numbers is
// computed, and anything else is left to a frame that starts at the
// look-ahead (false, with EVAL_FLAG_POST_SWITCH added to *flags).  A
// variable cached in the feed is that of the WORD! at the feed, which most
// often the step's look-back has looked up: then nothing else is tested.
EVAL_INLINE bool Did_Finish_Plain_Lookahead(
    OXLVAL *out, OXLFEED *feed, uintptr_t *flags
){
    for (;;) {
        const RELVAL *var = feed->gotten;
        if (var != nullptr)
            OXL_ASSERT(KIND_BYTE(feed->value) == OXL_WORD);
        else {
            const RELVAL *next = feed->value;
            if (Is_End_Cell(next)) {
                Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
                return true;
            }
            uint8_t nk = KIND_BYTE(next);
            if (nk == OXL_PATH) {
                if (Get_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD) or not Is_Lone_Slash_Path(next)) {
                    Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
                    return true;
                }
                if (not Did_Fast_Divide(out, feed)) {
                    Note_Fast_Op_Refused(feed);
                    break;
                }
                continue;
            }
            if (nk != OXL_WORD) {
                Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
                return true;
            }
            if (not Is_Word_Unbound(next)) {
                var = Lookahead_Var_Or_Null(next, feed->specifier);
                feed->gotten = var;
                if (var == nullptr)
                    break;  // the look-ahead reports it
            }
        }
        OXLACT *act = Enfixed_Action_Or_Null(var);
        if (act == nullptr) {
            Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
            return true;
        }
        if (Get_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD))
            break;
        if (not Did_Fast_Operator(out, feed, act)) {
            Note_Fast_Op_Refused(feed);
            break;
        }
    }
    *flags |= EVAL_FLAG_POST_SWITCH;
    return false;
}

// A whole step over a literal, or a word or simple path reaching a plain
// value, with the operators on numbers after it: true when it is done;
// false with EVAL_FLAG_POST_SWITCH in *flags when the value is in out and
// a frame must go on from the look-ahead; false with nothing done
// otherwise.  With seen_plain the caller has seen that the evaluator is the
// internal one, no break tick is set and the feed is an array's.
template<bool seen_plain>
bool Did_Finish_Plain_Step(OXLVAL *out, OXLFEED *feed, uintptr_t *flags)
{
    if (seen_plain)
        OXL_ASSERT(PG_Eval_Maybe_Stale_Throws == &Eval_Internal_Maybe_Stale_Throws);
    else if (PG_Eval_Maybe_Stale_Throws != &Eval_Internal_Maybe_Stale_Throws)
        return false;
    uint8_t k = KIND_BYTE(feed->value);
    if (k == OXL_WORD) {
        if (
            not Did_Take_Plain_Word<seen_plain>(out, feed)
            and not Did_Take_Plain_Call_Word(out, feed)
        ){
            return false;
        }
    }
    else if (k >= OXL_BLANK and k <= OXL_BLOCK) {
        if (not Did_Take_Plain_Literal<seen_plain>(out, feed))
            return false;
    }
    else if (k == OXL_PATH) {
        if (not Did_Take_Plain_Path<seen_plain>(out, feed))
            return false;
    }
    else
        return false;
    return Did_Finish_Plain_Lookahead(out, feed, flags);
}

// A later step of a frame, after its first, that Did_Take_Plain_Call_Word
// does in line (`append items seed` after an assignment in a loop body):
// taken with the records the step would note, true when it is done.  The
// call leaves nothing after it that its last operand would be taken by, so
// the look-ahead only finishes the step.
[[gnu::noinline]] bool Did_Take_Call_Step(OXLFRM *f)
{
    OXLFEED *feed = f->feed;
    constexpr uintptr_t not_fresh = EVAL_FLAG_POST_SWITCH
        | EVAL_FLAG_ACTION_PUSHED | EVAL_FLAG_GIVEN_CELL
        | EVAL_FLAG_NEXT_ARG_FROM_OUT | EVAL_FLAG_FULFILLING_ARG;
    if (
        PG_Eval_Maybe_Stale_Throws != &Eval_Internal_Maybe_Stale_Throws
        or (f->flags.bits & not_fresh)
        or Get_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD)
    ){
        return false;
    }
    uintptr_t expr_index = feed->index;
    if (not Did_Take_Plain_Call_Word(f->out, feed))
        return false;
    f->expr_index = expr_index;
    f->tick = TG_Eval_Tick;
    uintptr_t flags = 0;
    bool finished = Did_Finish_Plain_Lookahead(f->out, feed, &flags);
    OXL_ASSERT(finished);
    (void)finished;
    return true;
}

}  // namespace

namespace {

EVAL_INLINE bool Did_Finish_Inert_Fast_Path_Inline(
    OXLVAL *out, OXLFEED *feed, uintptr_t *flags
){
    OXL_ASSERT(not (*flags & EVAL_FLAG_POST_SWITCH));
    OXL_ASSERT(not Is_End_Cell(feed->value));

    uint8_t k = KIND_BYTE(feed->value);
    if (PG_Eval_Maybe_Stale_Throws != &Eval_Internal_Maybe_Stale_Throws) {
        Init_End_Cell(out);
        return false;
    }
    if (k >= OXL_BLANK and k <= OXL_BLOCK)
        Literal_Next_In_Feed_Inline(out, feed);
    else if (k == OXL_WORD and Did_Take_Plain_Word(out, feed))
        goto after_word;
    else if (
        k == OXL_WORD and not (*flags & EVAL_FLAG_FULFILLING_ARG)
        and Did_Take_Plain_Call_Word(out, feed)
    ){
        goto after_word;  // a whole step, not an argument
    }
    else if (k == OXL_PATH and Did_Take_Plain_Path(out, feed))
        goto after_word;
    else {
        Init_End_Cell(out);
        return false;
    }

  after_literal:
    {
    const RELVAL *next = feed->value;
    if (Is_End_Cell(next)) {
        Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
        return true;
    }

    uint8_t nk = KIND_BYTE(next);
    if (nk == OXL_WORD) {
        feed->gotten = Lookahead_Var_Or_Null(next, feed->specifier);
        OXLACT *act = Enfixed_Action_Or_Null(feed->gotten);
        if (act == nullptr) {
            Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
            return true;
        }
        uintptr_t aflags = Act_Flags(act);
        if (aflags & ACTION_FLAG_QUOTES_FIRST) {
            if (Get_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD)) {
                Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
                const RELVAL *first = First_Unspecialized_Param(act);
                if (first and KIND_BYTE_UNCHECKED(first) == OXL_P_SOFT_QUOTE)
                    return true;
            }
        }
        else {
            // An enfix action waiting after the argument of an enfix action
            // (the look-ahead marks it as deferring), or one that runs now
            // on the literal: the look-ahead decides, in a frame.
            if (Get_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD)) {
                *flags |= EVAL_FLAG_POST_SWITCH | EVAL_FLAG_INERT_FAST_PATH;
                return false;
            }
            const RELVAL *first = First_Unspecialized_Param(act);
            if (
                (aflags & ACTION_FLAG_SKIPPABLE_FIRST) and first
                and not TYPE_CHECK(first, KIND_BYTE(out))
            ){
                return true;
            }
            if (Did_Fast_Operator(out, feed, act))
                goto after_literal;
            Note_Fast_Op_Refused(feed);
        }
    }
    else {
        if (Get_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD)) {
            Clear_Feed_Flag(feed, FEED_FLAG_NO_LOOKAHEAD);
            return true;
        }
        if (nk != OXL_PATH or not Is_Lone_Slash_Path(next))
            return true;
        if (Did_Fast_Divide(out, feed))
            goto after_literal;
        Note_Fast_Op_Refused(feed);
    }

    *flags |= EVAL_FLAG_POST_SWITCH | EVAL_FLAG_INERT_FAST_PATH;
    return false;
    }

  after_word:
    return Did_Finish_Plain_Lookahead(out, feed, flags);
}

}  // namespace

bool Did_Finish_Inert_Fast_Path(OXLVAL *out, OXLFEED *feed, uintptr_t *flags)
{
    return Did_Finish_Inert_Fast_Path_Inline(out, feed, flags);
}

namespace {

// The subframe of Eval_Next_In_Subframe_Throws, once its fast path has
// found nothing to finish (flags as that left them; expr_index is where
// the fast path's step began, for a subframe going on at its look-ahead).
[[gnu::noinline]] bool Eval_In_Subframe_Throws(
    OXLVAL *out, OXLFRM *parent, uintptr_t flags, uintptr_t expr_index
){
    OXLFRM frame;
    Setup_Frame_Inline(&frame, parent->feed, flags);
    Note_Step_Taken_Before(&frame, flags, expr_index);
    Enter_Frame_No_Varlist(out, &frame);
    bool threw = (*PG_Eval_Maybe_Stale_Throws)(&frame);
    if (not threw)
        Clear_Stale(out);  // as Eval_Single_Step_Throws
    Leave_Frame_Checked_Inline(&frame);
    return threw;
}

EVAL_INLINE bool Eval_Next_In_Subframe_Inline_Throws(
    OXLVAL *out, OXLFRM *parent, uintptr_t flags
){
    uintptr_t expr_index = parent->feed->index;  // where the step begins
    if (Did_Finish_Inert_Fast_Path_Inline(out, parent->feed, &flags))
        return false;
    return Eval_In_Subframe_Throws(out, parent, flags, expr_index);
}

}  // namespace

bool Eval_Next_In_Subframe_Throws(OXLVAL *out, OXLFRM *parent, uintptr_t flags)
{
    return Eval_Next_In_Subframe_Inline_Throws(out, parent, flags);
}

bool Eval_Single_Value_Throws(OXLVAL *out, const RELVAL *v, OXLSPEC *specifier)
{
    OXL_ASSERT(out != v);
    uint8_t k = KIND_BYTE(v);
    if (
        k >= OXL_BLANK and k <= OXL_BLOCK
        and PG_Eval_Maybe_Stale_Throws == &Eval_Internal_Maybe_Stale_Throws
    ){
        Derelativize(out, v, specifier);
        return false;
    }

    Init_End_Cell(out);
    OXLFEED feed;
    Setup_Array_Feed(
        &feed, v, PG_Empty_Array, 0, specifier,
        GET_CELL_FLAG(v, CONST) ? FEED_FLAG_CONST : 0);

    OXLFRM frame;
    Setup_Frame(&frame, &feed, EVAL_MASK_DEFAULT);
    Enter_Frame(out, &frame);
    bool threw = (*PG_Eval_Maybe_Stale_Throws)(&frame);
    if (not threw)
        Clear_Stale(out);
    Leave_Frame(&frame);

    if (not threw and Is_End_Cell(out))
        fail("Single step EVAL produced no result (invisible or empty)");
    return threw;
}

bool Eval_Array_Step_Throws(
    OXLVAL *out, uint32_t *index_out, const RELVAL *any_array,
    OXLSPEC *specifier, uintptr_t flags
){
    Init_End_Cell(out);
    OXLFEED feed;
    Setup_Any_Array_Feed(&feed, any_array, specifier, Inherited_Const(any_array));
    if (Is_End_Cell(feed.value))
        return false;

    OXLFRM frame;
    Setup_Frame(&frame, &feed, flags);
    Enter_Frame(out, &frame);
    if ((*PG_Eval_Maybe_Stale_Throws)(&frame)) {
        Leave_Frame(&frame);
        return true;
    }
    Clear_Stale(out);
    Leave_Frame(&frame);
    *index_out = Is_End_Cell(feed.value)
        ? ARR_LEN(Cell_Array(any_array))
        : feed.index - 1;
    return false;
}

bool Reeval_Cell_Maybe_Stale_Throws(
    OXLVAL *out, OXLFRM *parent, const RELVAL *cell, uintptr_t flags,
    bool enfix
){
    OXLFRM frame;
    Setup_Frame(&frame, parent->feed, flags | EVAL_FLAG_GIVEN_CELL
        | (enfix ? EVAL_FLAG_RUNNING_ENFIX : 0));
    frame.u.given = cell;
    Enter_Frame(out, &frame);
    bool threw = (*PG_Eval_Maybe_Stale_Throws)(&frame);
    Leave_Frame(&frame);
    return threw;
}


//=//// ONE STEP OVER SPLICED VALUES //////////////////////////////////////=//
//
// Native code runs an action on values it holds by splicing them into a
// feed: each value is taken literally (the feed adds a quote level to it,
// which the evaluator takes off), unless an unquoting instruction splices
// it live, as an action to run.

namespace {

// One step over the feed into out, which must start as END.
bool Run_Feed_Step_Throws(OXLVAL *out, bool fully, OXLFEED *feed)
{
    OXLFRM frame;
    Setup_Frame(&frame, feed, EVAL_MASK_DEFAULT | (fully ? EVAL_FLAG_WHOLE_FEED : 0));
    Enter_Frame(out, &frame);
    bool threw = (*PG_Eval_Maybe_Stale_Throws)(&frame);
    if (not threw)
        Clear_Stale(out);
    bool rest = not Is_End_Cell(feed->value);
    Leave_Frame(&frame);
    Run_Out_Feed(feed);

    if (threw)
        return true;
    if (fully and rest)
        fail(Error_Apply_Too_Many());
    if (Is_End_Cell(out))
        fail("Run_Throws() empty or just COMMENTs/ELIDEs/BAR!s");
    return false;
}

}  // namespace

bool Run_Throws(OXLVAL *out, bool fully, const void *first, ...)
{
    va_list va;
    va_start(va, first);
    struct Va_End {  // also when the step fails
        va_list *va;
        ~Va_End() { va_end(*va); }
    } ender{&va};

    Init_End_Cell(out);
    OXLFEED feed;
    Setup_Variadic_Feed(&feed, first, &va, FLAG_QUOTING_BYTE(1));
    return Run_Feed_Step_Throws(out, fully, &feed);
}


//=//// BRANCHES //////////////////////////////////////////////////////////=//

namespace {

// A branch's kind byte, as the branch runner tells kinds apart: every
// quoted value counts as QUOTED!.
inline uint8_t Branch_Kind(const RELVAL *branch) {
    uint8_t k = KIND_BYTE_UNCHECKED(branch);
    return k >= OXL_64 ? uint8_t{OXL_QUOTED} : k;
}

inline bool Is_Branch_Kind(uint8_t k) {
    switch (k) {
      case OXL_BLANK: case OXL_BLOCK: case OXL_ACTION: case OXL_QUOTED:
      case OXL_SYM_WORD: case OXL_SYM_PATH: case OXL_SYM_GROUP:
        return true;
      default:
        return false;
    }
}

[[noreturn]] void Fail_Bad_Branch_Type(void) {
    fail("Bad branch type");
}

// An ACTION! branch is a call of its own over the ended feed, so nothing
// after it is ever taken as part of its expression and nothing is
// allocated.  The condition goes in as the first argument the way an
// enfix call receives its left side, as the value it is: a quoting first
// parameter takes it literally (never quoted again), and an action that
// takes no argument ignores it.  A C null condition is a null; END is no
// condition at all, and the action then gets no argument.  An invisible
// action gives nothing to take as the branch's product, which fails.
bool Run_Action_Branch_Throws(
    OXLVAL *out, const RELVAL *branch, const OXLVAL *opt_condition
){
    OXLACT *act = VAL_ACTION(branch);  // fails when its paramlist was freed

    uintptr_t flags = EVAL_MASK_DEFAULT | EVAL_FLAG_GIVEN_CELL;
    if (opt_condition != nullptr and Is_End_Cell(opt_condition))
        Init_End_Cell(out);
    else {
        if (opt_condition == nullptr)
            Init_Nulled(out);
        else
            Copy_Cell_Value(out, opt_condition);

        // A quoting parameter takes only what was not evaluated: the
        // condition stands for the literal value it is.
        const RELVAL *first = First_Unspecialized_Param(act);
        uint8_t pclass = first ? VAL_PARAM_CLASS(first) : uint8_t{OXL_P_NORMAL};
        if (pclass == OXL_P_HARD_QUOTE)
            SET_CELL_FLAG(out, UNEVALUATED);
        else
            CLEAR_CELL_FLAG(out, UNEVALUATED);
        flags |= EVAL_FLAG_NEXT_ARG_FROM_OUT;
    }

    OXLFRM frame;
    Setup_Frame(&frame, TG_Frame_Feed_End, flags);
    frame.u.given = branch;
    Enter_Frame(out, &frame);
    bool threw = (*PG_Eval_Maybe_Stale_Throws)(&frame);
    Leave_Frame(&frame);
    if (threw)
        return true;

    if ((Act_Flags(act) & ACTION_FLAG_IS_INVISIBLE) or Is_End_Cell(out))
        fail("Run_Throws() empty or just COMMENTs/ELIDEs/BAR!s");
    Clear_Stale(out);
    return false;
}

}  // namespace

bool Eval_Branch_Core_Throws(
    OXLVAL *out, OXLVAL *scratch, const RELVAL *branch, const OXLVAL *opt_condition
){
    OXL_ASSERT(branch != out and opt_condition != out);

    // A block is the common branch (of IF, EITHER, a loop's condition):
    // it is run here, in this machine frame.
    // (Testing the heart too lets the index and specifier be read without
    // testing the kind again; the switch below has any other block.)
    if (
        KIND_BYTE_UNCHECKED(branch) == OXL_BLOCK
        and MIRROR_BYTE(branch) == OXL_BLOCK
    ){
        return Eval_Array_Feed_Inline(
            out, Cell_Array(branch), VAL_INDEX(branch),
            Specifier_Of_Item(SPECIFIED, branch), Inherited_Const(branch));
    }

    if (not Is_Branch_Kind(Branch_Kind(branch)))
        Fail_Bad_Branch_Type();

  redo:
    switch (Branch_Kind(branch)) {
      case OXL_BLANK:
        Init_Nulled(out);
        return false;

      case OXL_BLOCK:
        return Eval_Any_Array_At_Throws(out, branch, SPECIFIED);

      case OXL_ACTION:
        return Run_Action_Branch_Throws(out, branch, opt_condition);

      case OXL_QUOTED:
        Copy_Cell_Value(out, branch);
        Remove_Quote_Levels_Core(out, 1);
        return false;

      case OXL_SYM_WORD:
      case OXL_SYM_PATH:
        if (Get_If_Word_Or_Path_Throws(out, nullptr, branch, SPECIFIED, false))
            return true;
        if (KIND_BYTE(out) == OXL_VOID)
            fail(Error_Need_Non_Void_Core(branch, SPECIFIED));
        return false;

      case OXL_SYM_GROUP: {
        // The group's product is the branch.  Its array is taken before
        // the scratch cell (which may be the branch itself) is written.
        OXLARR *array = Cell_Array(branch);
        uint32_t index = VAL_INDEX(branch);
        OXLSPEC *specifier = Specifier_Of_Item(SPECIFIED, branch);
        uintptr_t feed_flags = (
            TG_Top_Frame and Get_Feed_Flag(TG_Top_Frame->feed, FEED_FLAG_CONST)
        ) ? FEED_FLAG_CONST : 0;
        if (Eval_Array_Feed_Throws(scratch, array, index, specifier, feed_flags)) {
            Move_Thrown(out, scratch);
            return true;
        }
        uint8_t k = KIND_BYTE_UNCHECKED(scratch);
        OXL_ASSERT(k >= OXL_64 or (k % OXL_64) < OXL_MAX);  // no pseudo-kind
        if (not Is_Branch_Kind(Branch_Kind(scratch)))
            Fail_Bad_Branch_Type();
        branch = scratch;
        goto redo; }

      default:
        Fail_Bad_Branch_Type();
    }
}


//=//// HANDING A FRAME'S VARIABLES ON ////////////////////////////////////=//

OXLARR *Transplant_Context_Vars(OXLARR *varlist, OXLNOD *keysource)
{
    OXL_ASSERT(Get_Array_Flag(varlist, ARRAY_FLAG_IS_VARLIST));
    OXL_ASSERT(IS_SER_DYNAMIC(varlist));

    // The cells move to a new node, dynamic and of stack lifetime; the
    // caller gives it its own keysource.
    OXLARR *copy = static_cast<OXLARR *>(New_Series_Node(VARLIST_HEADER));
    copy->info.bits = VARLIST_INFO;
    copy->content = varlist->content;
    LINK(copy).node = LINK(varlist).node;
    MISC(copy).node = nullptr;

    RELVAL *rootvar = reinterpret_cast<RELVAL *>(copy->content.dynamic.data);
    PAYLOAD(Any, rootvar).first.node = NOD(copy);

    // The old node keeps only an archetype naming itself: FRAME! values
    // that still refer to it find its storage gone.
    varlist->info.bits = SERIES_INFO_INACCESSIBLE | SERIES_INFO_0_IS_TRUE
        | FLAG_WIDE_BYTE_OR_0(0) | FLAG_LEN_BYTE_OR_255(1);
    RELVAL *single = reinterpret_cast<RELVAL *>(&varlist->content);
    Set_Cell_Header_32(single,
        NODE_FLAG_NODE | NODE_FLAG_CELL
        | (uint32_t{OXL_FRAME} << 8) | (uint32_t{OXL_FRAME} << 24)
        | CELL_FLAG_FIRST_IS_NODE | CELL_FLAG_SECOND_IS_NODE);
    PAYLOAD(Any, single).first.node = NOD(varlist);
    PAYLOAD(Any, single).second.node = static_cast<OXLNOD *>(POINTER_TRASH_DEBUG);
    EXTRA(Binding, single).node = EXTRA(Binding, rootvar).node;
    LINK(varlist).node = reinterpret_cast<OXLSER *>(keysource);

    return copy;
}


//=//// NATIVES ///////////////////////////////////////////////////////////=//

//
//  let: native [
//      "Makes the word or SET-WORD! that follows a local of the function body"
//      return: []
//      :word [<skip> word!]
//  ]
//
DECLARE_NATIVE(let)
{
    // The local was made when the body was copied; at run time LET takes
    // a following WORD! (so `let x` leaves nothing) or lets a SET-WORD!
    // run as usual, and produces nothing either way.
    (void)frame_;
    return &PG_R_Invisible;
}


//=//// THE BOTTOM FRAME //////////////////////////////////////////////////=//

namespace {

const OXLVAL *Dummy_Dispatcher(OXLFRM *f)
{
    (void)f;
    panic("Dummy_Dispatcher() ran, but it never should get called");
}

}  // namespace

void Push_Bottom_Frame(void)
{
    OXL_ASSERT(TG_Frame_Feed_End != nullptr);
    TG_Top_Frame = nullptr;
    TG_Bottom_Frame = nullptr;

    OXLFRM *f = static_cast<OXLFRM *>(Alloc_Mem(sizeof(OXLFRM)));
    Setup_Frame(f, TG_Frame_Feed_End, EVAL_MASK_DEFAULT);
    Enter_Frame(nullptr, f);

    OXLVAL spec;
    Prepare_Stack_Cell(&spec);
    Init_Any_Series_At_Core(&spec, OXL_BLOCK, PG_Empty_Array, 0, nullptr);
    OXLARR *paramlist = Make_Paramlist_Managed_May_Fail(&spec, 0);
    PG_Dummy_Action = Make_Action(paramlist, &Dummy_Dispatcher, nullptr, nullptr, 1);
    Init_Unreadable_Cell_Debug(ARR_AT(ACT_DETAILS(PG_Dummy_Action), 0));
    Set_Array_Len_And_Terminate(ACT_DETAILS(PG_Dummy_Action), 1);

    Push_Action(f, PG_Dummy_Action, nullptr);
    Start_Action(f, nullptr, false);
    f->param = END_NODE;
    f->prior = static_cast<OXLFRM *>(POINTER_TRASH_DEBUG);
    TG_Bottom_Frame = f;
}

void Drop_Bottom_Frame(void)
{
    OXLFRM *f = TG_Bottom_Frame;
    OXL_ASSERT(TG_Top_Frame == f);
    OXL_ASSERT(IS_POINTER_TRASH_DEBUG(f->prior));
    f->prior = nullptr;
    Finish_Action(f);
    Leave_Frame_Core(f);
    OXL_ASSERT(TG_Top_Frame == nullptr);
    Free_Mem(f, sizeof(OXLFRM));
    TG_Bottom_Frame = nullptr;
    PG_Dummy_Action = nullptr;
}

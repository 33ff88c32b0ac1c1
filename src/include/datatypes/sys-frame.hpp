// The frame record and the accessors of action frames.
//
// Every evaluation runs in a frame record (OXLFRM): running an array to its
// end, one evaluator step, one action call, one path walk.  The record
// lives in the machine stack frame of the function that runs the
// evaluation; it is prepared there (Setup_Frame), pushed on the frame stack
// (Enter_Frame: TG_Top_Frame is the innermost frame, `prior` the next
// outer one) and popped before that function returns (Leave_Frame), or
// abandoned (Cancel_Frame) when a failure unwinds it.
//
// A frame that runs an action owns a varlist: the arguments and locals as
// a FRAME! context whose keysource is the frame itself while the action
// runs.  Varlists are reused from call to call in one frame, parked on
// TG_Reuse when a frame is popped, and handed to the collector only when
// something outside the frame keeps a reference to them.
//
// Layout: the record begins with a cell (the spare), so a varlist whose
// keysource is a running frame is told from one whose keysource is a
// keylist by NODE_FLAG_CELL; the flags word after the spare has the node
// bit and a zero second byte, so it reads as an END terminating the spare.

#pragma once

#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-feed.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-action.hpp"
#include "tmp-params.hpp"
#include "sys-stack.hpp"

struct OXLACT;
struct OXLSPEC;


//=//// FRAME FLAGS ///////////////////////////////////////////////////////=//

constexpr uintptr_t EVAL_FLAG_FULFILLING_ARG = 0x2;
constexpr uintptr_t EVAL_FLAG_POST_SWITCH = 0x4;
constexpr uintptr_t EVAL_FLAG_GIVEN_CELL = 0x8;
constexpr uintptr_t EVAL_FLAG_NO_DEFERRED_ENFIX = 0x10000;
constexpr uintptr_t EVAL_FLAG_INERT_FAST_PATH = 0x20000;
constexpr uintptr_t EVAL_FLAG_PATH_GROUPS_INERT = 0x40000;
constexpr uintptr_t EVAL_FLAG_PATH_WALK = 0x80000;
constexpr uintptr_t EVAL_FLAG_PATH_GROUPS_FAIL = 0x100000;
constexpr uintptr_t EVAL_FLAG_ACTION_PUSHED = 0x200000;
constexpr uintptr_t EVAL_FLAG_DIDNT_LEFT_QUOTE_PATH = 0x400000;
constexpr uintptr_t EVAL_FLAG_RUNNING_ENFIX = 0x800000;
constexpr uintptr_t EVAL_FLAG_DEFAULT_DEBUG = 0x1000000;
constexpr uintptr_t EVAL_FLAG_FULFILL_ONLY = 0x2000000;
constexpr uintptr_t EVAL_FLAG_PATH_PUSH_REFINES = 0x4000000;
constexpr uintptr_t EVAL_FLAG_NEXT_ARG_FROM_OUT = 0x8000000;
constexpr uintptr_t EVAL_FLAG_DOING_PICKUPS = 0x10000000;
constexpr uintptr_t EVAL_FLAG_WHOLE_FEED = 0x20000000;
constexpr uintptr_t EVAL_FLAG_FULLY_SPECIALIZED = 0x40000000;
constexpr uintptr_t EVAL_FLAG_REQUOTE_NULL = 0x80000000;

// Private to the frame machinery: this frame (not another frame sharing
// its feed) set the hold on the feed's array, and releases it when it is
// left or cancelled.  Never passed to Setup_Frame.
constexpr uintptr_t EVAL_FLAG_0x20_TOOK_HOLD = 0x20;

// The default flags of every frame the evaluator runs.
constexpr uintptr_t EVAL_MASK_DEFAULT = EVAL_FLAG_DEFAULT_DEBUG;

// Bits a step may change: the rest must be as they were at its entry.
constexpr uintptr_t EVAL_MASK_STEP_PRESERVED = 0xF55FFFF3;

// Bits the flags given to Setup_Frame must not contain.
constexpr uintptr_t EVAL_MASK_SETUP_FORBIDDEN = 0x01 | 0x40 | 0x80 | 0xFF00;


//=//// THE FRAME RECORD //////////////////////////////////////////////////=//

struct OXLFRM {
    OXLVAL spare;            // scratch; the path walk's picker
    OXLHDR flags;            // EVAL_FLAG_*, NODE_FLAG_NODE always set
    OXLFRM *prior;           // next outer frame
    uintptr_t dsp_orig;      // DS_Index when the frame was prepared
    OXLVAL *out;             // output cell, owned by the caller
    OXLFEED *feed;           // source of values
    uintptr_t expr_index;    // feed index where the expression began
    OXLACT *original;        // the action started, while one runs
    OXLSTR *opt_label;       // word the action was invoked through, or null
    OXLARR *varlist;         // arguments and locals, or one kept for reuse
    OXLVAL *rootvar;         // cell 0 of the varlist: the FRAME! archetype
    const RELVAL *param;     // parameter being fulfilled (END when done)
    OXLVAL *arg;             // argument cell being fulfilled
    const RELVAL *special;   // specialty walked in step with param
    uint32_t requotes;       // quote levels to put back on the result
    union {
        const RELVAL *given;  // cell run instead of the feed's next value
        struct {
            RELVAL *cell;
            OXLSPEC *specifier;
        } ref;                // path walk: where to write back
    } u;
    uint64_t tick;           // TG_Eval_Tick at the current step
    const char *label_utf8;  // the label's text, or "[anonymous]"
  #if OXL_CHECKED
    OXLTRAP state;           // snapshot for the balance check on leaving
  #endif
};

static_assert(offsetof(OXLFRM, spare) == 0);

// A path walk runs in a frame record used as the path-value state.
using OXLPVS = OXLFRM;
static_assert(offsetof(OXLFRM, flags) == sizeof(OXLVAL));

inline bool Get_Eval_Flag(const OXLFRM *f, uintptr_t flag) {
    return (f->flags.bits & flag) != 0;
}
inline void Set_Eval_Flag(OXLFRM *f, uintptr_t flag) {
    f->flags.bits |= flag;
}
inline void Clear_Eval_Flag(OXLFRM *f, uintptr_t flag) {
    f->flags.bits &= ~flag;
}

#define GET_EVAL_FLAG(f, name) Get_Eval_Flag((f), EVAL_FLAG_##name)
#define SET_EVAL_FLAG(f, name) Set_Eval_Flag((f), EVAL_FLAG_##name)
#define CLEAR_EVAL_FLAG(f, name) Clear_Eval_Flag((f), EVAL_FLAG_##name)


//=//// ACCESSORS /////////////////////////////////////////////////////////=//

inline bool Is_Action_Frame(const OXLFRM *f) {
    return f->original != nullptr;
}

// An action frame whose parameter walk has not reached its end.
inline bool Is_Action_Frame_Fulfilling(const OXLFRM *f) {
    return Is_Action_Frame(f) and SECOND_BYTE(f->param->header) != 0;
}

inline bool FRM_IS_VALIST(const OXLFRM *f) {
    return f->feed->vaptr != nullptr;
}

inline uint32_t FRM_NUM_ARGS(const OXLFRM *f) {
    return ARR_LEN(f->varlist) - 1;
}

// Argument cell n (1-based).
inline OXLVAL *FRM_ARG(OXLFRM *f, uint32_t n) {
    OXL_ASSERT(n != 0 and n <= FRM_NUM_ARGS(f));
    return f->rootvar + n;
}

// A refinement's slot counts as given when it is not null.
inline bool FRM_ARG_GIVEN(OXLFRM *f, uint32_t n) {
    return KIND_BYTE(FRM_ARG(f, n)) != OXL_NULLED;
}

// The frame's output cell (D_OUT in a native).
inline OXLVAL *FRM_OUT(OXLFRM *f) {
    return f->out;
}

inline OXLVAL *FRM_SPARE(OXLFRM *f) {
    return &f->spare;
}

// The action now running in the frame (a redo may change it).
inline OXLACT *FRM_PHASE(const OXLFRM *f) {
    return reinterpret_cast<OXLACT *>(PAYLOAD(Any, f->rootvar).second.node);
}

inline OXLNOD *FRM_BINDING(const OXLFRM *f) {
    return EXTRA(Binding, f->rootvar).node;
}

inline void INIT_FRM_PHASE(OXLFRM *f, OXLACT *phase) {
    PAYLOAD(Any, f->rootvar).second.node = reinterpret_cast<OXLNOD *>(phase);
}

inline void INIT_FRM_BINDING(OXLFRM *f, OXLNOD *binding) {
    EXTRA(Binding, f->rootvar).node = binding;
}

// The varlist as a specifier for the relative words of the running body.
inline OXLSPEC *FRM_SPECIFIER(const OXLFRM *f) {
    return reinterpret_cast<OXLSPEC *>(f->varlist);
}

// Parameter n (1-based) of an action.
inline RELVAL *Action_Param(OXLACT *act, uint32_t n) {
    OXLARR *paramlist = ACT_PARAMLIST(act);
    OXL_ASSERT(n != 0 and n < ARR_LEN(paramlist));
    return ARR_AT(paramlist, n);
}

// The label's text for messages.
inline const char *Frame_Label_Or_Anonymous_UTF8(const OXLFRM *f) {
    return f->opt_label ? f->label_utf8 : "[anonymous]";
}


//=//// NATIVE ARGUMENT ACCESS ////////////////////////////////////////////=//

// Inside a DECLARE_NATIVE body (whose frame is `frame_`).  A native names
// its arguments: INCLUDE_PARAMS_OF_NAME (generated from the native's spec)
// declares the slot number p_word of each of its keys, and ARG(word) is the
// argument cell, REF(word) whether a refinement was given, PARAM(word) the
// key (for errors naming the argument).  The numbers come from the spec at
// build time and a unit test checks them against the built paramlists, so
// no slot is ever a hand-written number.
#define ARG(name) FRM_ARG(frame_, p_##name)
#define REF(name) FRM_ARG_GIVEN(frame_, p_##name)
#define PARAM(name) ACT_PARAM(FRM_PHASE(frame_), p_##name)

#define D_FRAME frame_
#define D_OUT FRM_OUT(frame_)
#define D_SPARE FRM_SPARE(frame_)

// Array feeds of the natives inherit a CONST view from the running code.
inline uintptr_t Running_Feed_Const(void) {
    if (TG_Top_Frame and Get_Feed_Flag(TG_Top_Frame->feed, FEED_FLAG_CONST))
        return FEED_FLAG_CONST;
    return 0;
}

// The running frame whose feed a VARARGS! reads, or null when it was made
// from a block; fails with frame-not-on-stack once that frame has ended
// (or its varlist has been taken over by another call).
OXLFRM *Varargs_Frame_May_Fail(const RELVAL *vararg);

// The output cell as a native's result: a null cell is a null result.
inline const OXLVAL *Out_Or_Null(OXLFRM *frame_) {
    if (Is_Nulled(D_OUT))
        return nullptr;
    return D_OUT;
}

// Running frames: preparing, pushing and popping frame records, pushing
// and finishing actions in them, and the routines that evaluate an array,
// one expression or one value.
//
// Calling order for one frame: Setup_Frame, Enter_Frame, then for each
// action run in it Push_Action, Start_Action, the evaluator, Finish_Action;
// finally Leave_Frame (Leave_Frame_Core when values are deliberately left
// on the data stack), or Cancel_Frame when the evaluation is abandoned.

#pragma once

#include <cstdint>

#include "sys-feed.hpp"
#include "sys-eval.hpp"
#include "sys-throw.hpp"
#include "datatypes/sys-frame.hpp"

struct OXLACT;
struct OXLSPEC;


//=//// FRAMES (c-eval.cpp) ///////////////////////////////////////////////=//

// Prepares a record in the caller's machine stack frame.
void Setup_Frame(OXLFRM *f, OXLFEED *feed, uintptr_t flags);

// Pushes the frame (failing with stack overflow when the machine stack is
// too deep); after Enter_Frame its first action takes a varlist from
// TG_Reuse.
void Enter_Frame_Core(OXLVAL *out, OXLFRM *f);
void Enter_Frame(OXLVAL *out, OXLFRM *f);

// Sizes the varlist for the action and lays out rootvar and arguments.
void Push_Action(OXLFRM *f, OXLACT *act, OXLNOD *binding);

// Marks the frame as running the pushed action.
void Start_Action(OXLFRM *f, OXLSTR *opt_label, bool enfix);

// Ends the action; the frame may then push another.
void Finish_Action(OXLFRM *f);

// Pops the frame; Leave_Frame first checks that it left the interpreter
// balanced.  Either releases a hold the frame's feed took on its array.
void Leave_Frame_Core(OXLFRM *f);
void Leave_Frame(OXLFRM *f);

// Abandons a frame whose evaluation did not reach its end; returns the new
// top frame.
OXLFRM *Cancel_Frame(OXLFRM *f);

// What a failure does to each frame it unwinds: ends a running action
// (marking a surviving varlist SERIES_FLAG_VARLIST_FRAME_FAILED) and
// cancels the frame.
void Abort_Frame_For_Failure(OXLFRM *f);

// Hands the varlist of an action frame to the collector.
OXLCTX *Manage_Frame_Varlist(OXLFRM *f);

// Sets SERIES_INFO_HOLD on the varlist.
void Hold_Frame_Varlist(OXLFRM *f);

// A WORD! of the label, or BLANK! when there is none.
void Init_Frame_Label_Or_Blank(RELVAL *out, OXLFRM *f);

const char *Frame_File_UTF8(OXLFRM *f);
int Frame_Line(OXLFRM *f);

// A dispatcher returned an API handle: its value moves into out.
void Move_Api_Result_To_Out(OXLFRM *f, const OXLVAL *result);

// Prepares the output cell before a dispatcher runs.
void Prep_Out_For_Dispatch(OXLFRM *f);


//=//// EVALUATING (c-eval.cpp) ///////////////////////////////////////////=//

// Every expression of the feed into out; out keeps the previous content,
// marked stale, when every expression was invisible.
bool Eval_Feed_To_End_Maybe_Stale_Throws(OXLVAL *out, OXLFEED *feed);

// The value's array from its index to its end: VOID! when empty.
bool Eval_Any_Array_At_Throws(OXLVAL *out, const RELVAL *any_array, OXLSPEC *specifier);
// The same for a plain BLOCK! at index 0 (a function's body), whose kind
// and index need no reading.
bool Eval_Block_At_Head_Throws(OXLVAL *out, const RELVAL *block, OXLSPEC *specifier);
bool Eval_Array_At_Throws(OXLVAL *out, OXLARR *array, uint32_t index, OXLSPEC *specifier);

// A loop body's BLOCK!, prepared once per call of the loop and run at each
// pass: its array, index, specifier and constness are worked out once, and
// its feed and frame records live here, their fixed fields set once and the
// rest set anew at each run (which behaves as Eval_Any_Array_At_Throws on
// the block with SPECIFIED, called from the frame that prepared it).  The
// caller keeps the block guarded; the records are on the frame stack only
// while a run is in progress.  A run is asked for only when the block's
// array is accessible and has a cell at the block's index.
//
// A body whose first step the evaluator's fast path keeps refusing (a call
// it does not do in line, such as IF or a function's) has it tried at only
// one run in LOOP_BODY_SKIPS + 1: the frame takes that step from the start,
// as it does after any refusal, and gives the same result.  The state is 0
// while the fast path is not refused; 1 up to LOOP_BODY_REFUSALS counts
// the runs in a row it refused; above that, it counts down the runs that
// skip it, the last of which tries it again.
constexpr uint8_t LOOP_BODY_REFUSALS = 4;  // refusals in a row before skips
constexpr uint8_t LOOP_BODY_SKIPS = 15;
struct OXLBODY {
    OXLFEED feed;
    OXLFRM frame;
    OXLARR *array;
    OXLSPEC *specifier;
    uintptr_t feed_flags;
    uint32_t index;
    uint8_t first_step_state;
};
void Init_Loop_Body(OXLBODY *b, const RELVAL *block);
bool Eval_Loop_Body_Throws(OXLVAL *out, OXLBODY *b);

// One step through the hook, the stale mark then cleared.
bool Eval_Single_Step_Throws(OXLFRM *f);

// One expression of the parent's feed into out (an argument).
bool Eval_Next_In_Subframe_Throws(OXLVAL *out, OXLFRM *parent, uintptr_t flags);

// The fast path for an inert next value: true when the expression is done.
bool Did_Finish_Inert_Fast_Path(OXLVAL *out, OXLFEED *feed, uintptr_t *flags);

// One value evaluated as if it stood alone.
bool Eval_Single_Value_Throws(OXLVAL *out, const RELVAL *v, OXLSPEC *specifier);

// One expression of an array from the value's index; *index_out is the
// position after it.
bool Eval_Array_Step_Throws(
    OXLVAL *out, uint32_t *index_out, const RELVAL *any_array,
    OXLSPEC *specifier, uintptr_t flags);

// A given cell evaluated with the rest of its expression taken from the
// parent's feed.
bool Reeval_Cell_Maybe_Stale_Throws(
    OXLVAL *out, OXLFRM *parent, const RELVAL *cell, uintptr_t flags,
    bool enfix);


// One evaluator step over values native code splices (each one taken
// literally unless spliced live by an unquoting instruction), given as a
// variadic list ending with oxlEND.  With `fully` the step must consume
// every item (Script apply-too-many otherwise); a step that produces
// nothing fails.
bool Run_Throws(OXLVAL *out, bool fully, const void *first, ...);


//=//// BRANCHES (c-eval.cpp) /////////////////////////////////////////////=//

// Runs a branch of a conditional into out: BLANK! gives null, a BLOCK! is
// evaluated, an ACTION! is called directly with the condition as its
// first argument, taken as the value it is (null when the pointer is null,
// no argument at all for an END cell; an invisible action fails),
// a quoted value loses one quote level, a SYM-WORD! or SYM-PATH! gives its
// value without running it, and a SYM-GROUP!'s product (evaluated into the
// scratch cell) is run as the branch.  Any other kind fails
// "Bad branch type".  Neither the branch nor the condition may be out.
bool Eval_Branch_Core_Throws(
    OXLVAL *out, OXLVAL *scratch, const RELVAL *branch, const OXLVAL *opt_condition);


//=//// HANDING A FRAME'S VARIABLES ON (c-eval.cpp) ///////////////////////=//

// Moves the cells of a varlist into a new varlist node, returned with the
// old keysource for the caller to replace.  The old node becomes an
// inaccessible stub whose keysource is `keysource`, so FRAME! values that
// still name it fail with expired-frame.
OXLARR *Transplant_Context_Vars(OXLARR *varlist, OXLNOD *keysource);


//=//// THE BOTTOM FRAME (c-eval.cpp) /////////////////////////////////////=//

// TG_Frame_Feed_End, made and unmade with the frame stack.
void Startup_Frame_Feed_End(void);
void Shutdown_Frame_Feed_End(void);

// The bottom frame over TG_Frame_Feed_End, running PG_Dummy_Action from
// start-up to shut-down (its prior is trash); TG_Bottom_Frame.  The frame
// stack's start-up and shut-down call these.
void Push_Bottom_Frame(void);
void Drop_Bottom_Frame(void);

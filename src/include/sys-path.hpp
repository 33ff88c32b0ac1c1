// Paths: walking a PATH!, GET-PATH! or SET-PATH! through the path hooks of
// the values it passes, the path-value state the walk runs in, PATH!
// values themselves, and the routines that read through paths without
// running anything.
//
// A walk takes the first element as its starting value (a word's variable,
// a group's result, or the element itself) and hands each following
// element, as a picker, to the path hook (the PD slot of the hook row) of
// the current value, which picks the next value out of it.  A SET-PATH!
// hands the value to assign to the hook of its last step.  The walk runs in
// a frame record marked EVAL_FLAG_PATH_WALK (the path-value state), pushed
// over a feed of the path's elements, so failures during the walk name the
// path as where they happened and GROUP! elements run in subframes.
//
// What a path hook answers (pvs->out holds the value picked from):
// - pvs->out: the picked value is now in pvs->out;
// - null: the picked value is null;
// - R_UNHANDLED: the picker means nothing to this type (the walk fails
//   bad-path-pick or bad-path-poke);
// - an API handle: its value is the picked value;
// - PG_R_Reference: the picked value lives at pvs->u.ref.cell (with
//   pvs->u.ref.specifier); a SET-PATH!'s last step writes there;
// - PG_R_Immediate (last step of a SET-PATH! only): the hook changed the
//   temporary in pvs->out, which is written back where it came from;
// - PG_R_Invisible: the hook assigned by itself;
// - PG_R_Redo_Checked / PG_R_Redo_Unchecked: pvs->out was replaced; the
//   same picker goes to the hook of the new value.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-ext.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-value.hpp"

struct OXLSPEC;
struct OXLCTX;


//=//// THE PATH-VALUE STATE //////////////////////////////////////////////=//
//
// A frame record (OXLPVS is OXLFRM) whose fields serve the walk:
//   spare              the current picker, after evaluation
//   out                the current value; the walk's result
//   feed               the path's elements, from the first non-blank one
//   special            the value a SET-PATH! assigns, null when getting;
//                      trash once the assignment is done
//   opt_label          the label of an action the walk reached, or null
//   u.ref.cell/.specifier  where the current value lives (the first word's
//                      variable, or a cell a hook answered by reference);
//                      null while the current value is a temporary

inline OXLVAL *PVS_PICKER(OXLPVS *pvs) {
    return &pvs->spare;
}

inline const OXLVAL *PVS_OPT_SETVAL(const OXLPVS *pvs) {
    return static_cast<const OXLVAL *>(pvs->special);
}

// Whether the walk was given a value to assign (still true once the
// assignment has been made and the value made trash).
inline bool PVS_IS_SET_PATH(const OXLPVS *pvs) {
    return pvs->special != nullptr;
}

inline bool Is_Path_Walk(const OXLFRM *f) {
    return Get_Eval_Flag(f, EVAL_FLAG_PATH_WALK);
}


//=//// THE WALK (c-path.cpp) /////////////////////////////////////////////=//

// A path of a word and one picker read, or assigned, without the walk, as
// Eval_Path_Throws_Core describes; false (nothing done) when the walk must
// run.  Reads and assignments are functions of their own, each keeping
// only what it needs.
bool Did_Simple_Get(OXLVAL *out, const OXLARR *array, OXLSPEC *specifier);
bool Did_Simple_Poke(
    const OXLARR *array, OXLSPEC *specifier, const OXLVAL *setval);

// The walk of any path, in a frame of its own, as Eval_Path_Throws_Core
// describes.
bool Eval_Path_Walk_Throws(
    OXLVAL *out, OXLSTR **opt_label_out, OXLARR *array,
    OXLSPEC *specifier, const OXLVAL *opt_setval, uintptr_t flags);

// Walks the path's array (from index 0) into out.  With opt_setval, the
// last step assigns it, and out is scratch: what it holds afterwards is
// not to be read.  When opt_label_out is given it receives the label
// of an action the walk reached (or null).  Flags: the EVAL_FLAG_PATH_*
// options.  Returns true when a GROUP! element threw (the throw in out).
//
// In line, so that its callers call the simple read or assignment
// straight, and keep the walk's arguments only on the way to the walk.
inline bool Eval_Path_Throws_Core(
    OXLVAL *out, OXLSTR **opt_label_out, OXLARR *array, uint32_t index,
    OXLSPEC *specifier, const OXLVAL *opt_setval, uintptr_t flags
){
    OXL_ASSERT(index == 0);  // paths are always used from their head
    (void)index;

    bool simple = opt_setval
        ? Did_Simple_Poke(array, specifier, opt_setval)
        : Did_Simple_Get(out, array, specifier);
    if (simple) {
        if (opt_label_out)
            *opt_label_out = nullptr;
        return false;
    }
    return Eval_Path_Walk_Throws(
        out, opt_label_out, array, specifier, opt_setval, flags);
}

// The cell a PATH! of two elements reaches when the walk would run
// nothing, fail nowhere and only pick it: `word/field` of an object's
// field, `word/key` of a map's value (a null cell for a key the map does
// not hold), `word/:word` or `word/integer` of a block's item.  `var` is
// the first word's variable, `cell` the one picked (relative to
// `specifier`).  False when the walk must run.
struct Simple_Pick {
    const RELVAL *var;
    const RELVAL *cell;
    OXLSPEC *specifier;
};
bool Did_Simple_Pick(Simple_Pick *out, const OXLARR *array, OXLSPEC *specifier);

// Whether the value a simple pick reaches reads as constant: it does when
// picked out of a constant object or block; a map's hook hands its value
// out as it is.
inline bool Simple_Pick_Reads_Const(const RELVAL *var)
{
    return GET_CELL_FLAG(var, CONST) and KIND_BYTE(var) != OXL_MAP;
}

// What a path of nothing but blanks (/, //) evaluates to, and what a lone
// / after a value runs: lib's path-0 (the native, unless a script set it
// to another action).  Fails when it is not an action.
const RELVAL *Path_0_Var(void);
OXLACT *Path_0_Action(void);

// Lib's variable `divide`, which path-0 runs on two numbers; null when lib
// has none.
const RELVAL *Lib_Divide_Var_Or_Null(void);

// Drops what the look-ups of lib's names remember, for a lib to come.
void Forget_Lib_Names(void);

// Lib's variables path-0 and divide as last found, for a test on every
// lone / that reads them without a search.  The cells are still those
// variables while lib is the same context, its variables and keys have not
// moved (they move when lib grows) nor shrunk away, and each key still has
// the canon it had.  Anything else calls for a look-up.
struct Lib_Operator_Cells {
    const OXLCTX *lib;          // null when not found
    const RELVAL *vars_head;    // lib's first variable
    const RELVAL *keys_head;    // lib's first key
    uint32_t top;               // the higher of the two indexes
    uint32_t path_0_index;
    uint32_t divide_index;
    const OXLSTR *path_0_canon;
    const OXLSTR *divide_canon;
};
extern Lib_Operator_Cells Lib_Op_Cells;

// Finds both variables again and notes them (nothing is noted when lib
// lacks either).
void Note_Lib_Operator_Cells(void);

// The steps from the feed's current element to its end; true when a GROUP!
// element threw (the label in pvs->out).  Hooks that consume the rest of a
// path themselves call it too.
bool Next_Path_Throws(OXLPVS *pvs);


//=//// PATH! VALUES (c-path.cpp) /////////////////////////////////////////=//

// A path cell of the kind (SYM-PATH!, PATH!, SET-PATH!, GET-PATH!) over the
// array, which is managed if it was not yet; the index must be 0 and the
// array must hold at least two elements.
OXLVAL *Init_Any_Path_At_Core(
    RELVAL *out, uint8_t kind, OXLARR *array, uint32_t index,
    OXLNOD *binding);

// A PATH! of exactly BLANK! and a WORD! (a refinement such as /foo).
bool IS_REFINEMENT(const RELVAL *v);

// The value of a word or GET-WORD!, the value a PATH! or GET-PATH! walks to
// (a GROUP! element fails, nothing runs), or any other value as it is, all
// made specific.
OXLVAL *Get_Simple_Value_Into(
    OXLVAL *out, const RELVAL *v, OXLSPEC *specifier);

// The context and key index a path such as obj/sub/field names, found
// without evaluating; null (and index 0) when the path leads elsewhere.
OXLCTX *Resolve_Path(const RELVAL *path, uint32_t *index_out);


//=//// PATH HOOKS ////////////////////////////////////////////////////////=//

// The four path kinds (c-path.cpp).
OXL_R PD_Path(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
OXL_R MAKE_Path(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Path(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);

// The eight array kinds (t-block.cpp): by position, word or logic.
OXL_R PD_Array(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);

// The context kinds (t-object.cpp): the variable a WORD! picker names.
OXL_R PD_Context(
    OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);

// ACTION! (t-function.cpp): each picker names a refinement, pushed as a
// SYM-WORD! on the data stack for the call.
OXL_R PD_Action(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);

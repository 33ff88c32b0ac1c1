// Where an error happened, read from the frame stack.
//
// When a failure is raised, its error gets `where` (the labels of the
// running actions, innermost first), `near` (a short excerpt of the array
// being evaluated, with the word ~~ standing at the evaluation position)
// and the `file` and `line` of the nearest array that came from source
// text.  Nested arrays inside `near` are cut to a few items so the excerpt
// stays short.  RUNNING? and PENDING? ask whether a FRAME!'s action has
// finished gathering its arguments.

#include <cstdint>

#include "sys-panic.hpp"
#include "sys-gc.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-native.hpp"
#include "sys-path.hpp"
#include "sys-do.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-action.hpp"
#include "tmp-symbols.hpp"


namespace {

// Items shown before and after the position in `near`, and the most items
// a nested array keeps there.
constexpr uint32_t NEAR_ITEMS_BEFORE = 3;
constexpr uint32_t NEAR_ITEMS_MAX = 6;
constexpr uint32_t NEAR_NESTED_LIMIT = 3;

// The most cells of a `near` excerpt: a leading `...`, the items, the `~~`
// and a trailing `...`.
constexpr uint32_t NEAR_CELLS_MAX = NEAR_ITEMS_MAX + 3;

// How many levels of nested arrays collapsing goes into.  An array nested
// deeper is shown as `[...]`: the excerpt stays small and shallow whatever
// the data, so molding it is cheap, and a block that holds itself is not
// copied without end.
constexpr uint32_t COLLAPSE_DEPTH_MAX = 4;

// The excerpt and the labels are written straight into new arrays, never
// through the data stack: the error being located may report that the data
// stack is full.
void Init_Marker_Word(RELVAL *out, uint16_t sym) {
    Init_Any_Word_Cell(out, OXL_WORD, Canon_Of_Symbol(sym));
}

// The position of the item the feed will look at next: the array's length
// at the end of the feed, else the index of the current value.
uint32_t Frame_Index(const OXLFRM *f) {
    const OXLFEED *feed = f->feed;
    if (SECOND_BYTE(feed->value->header) == 0)
        return ARR_LEN(feed->array);
    return feed->index - 1;
}

bool Is_Bottom(const OXLFRM *f) {
    return f == nullptr or f == TG_Bottom_Frame;
}

bool Is_Labelled_Frame(const OXLFRM *f) {
    return Is_Action_Frame(f) and not Is_Action_Frame_Fulfilling(f)
        and f->original != PG_Dummy_Action;
}

// Whether any of the first `len` items from `at` is an unquoted array.
bool Has_Nested_Array(const RELVAL *at, uint32_t len)
{
    for (; len > 0 and NOT_END(at); --len, ++at) {
        if (ANY_ARRAY_KIND(KIND_BYTE(at)))
            return true;
    }
    return false;
}

void Collapsify_Array_Depth(
    OXLARR *array, OXLSPEC *specifier, uint32_t limit, uint32_t depth
){
    for (uint32_t n = 0; n < ARR_LEN(array); ++n) {
        RELVAL *item = ARR_AT(array, n);
        uint8_t kind = KIND_BYTE(item);  // a quoted array is left alone
        if (not ANY_ARRAY_KIND(kind))
            continue;

        OXLARR *inner = Cell_Array(item);  // fails on freed data
        uint32_t index = VAL_INDEX(item);
        uint32_t len = VAL_LEN_AT(item);
        if (len == 0)
            continue;

        OXLARR *copy;
        if (depth >= COLLAPSE_DEPTH_MAX) {
            copy = New_Array_Core(1, 0);
            Init_Marker_Word(ARR_HEAD(copy), SYM_ELLIPSIS);
            Set_Array_Len_And_Terminate(copy, 1);
        }
        else {
            // A short array is kept whole, and needs no copy unless arrays
            // nested in it are to be cut in their turn.
            if (len <= limit and not Has_Nested_Array(ARR_AT(inner, index), len))
                continue;

            // An array bound to a running frame resolves its relative
            // cells through that frame; others through the caller's
            // specifier.
            OXLSPEC *use = specifier;
            OXLNOD *binding = EXTRA(Binding, item).node;
            if (
                binding != nullptr
                and IS_SER_ARRAY(reinterpret_cast<OXLSER *>(binding))
                and Get_Array_Flag(
                    reinterpret_cast<OXLARR *>(binding), ARRAY_FLAG_IS_VARLIST)
                and Is_Keysource_Frame(
                    LINK_KEYSOURCE(reinterpret_cast<OXLARR *>(binding)))
            ){
                use = reinterpret_cast<OXLSPEC *>(binding);
            }

            if (len > limit) {
                copy = Copy_Array_At_Max_Shallow(inner, index, use, limit + 1);
                Init_Marker_Word(ARR_AT(copy, limit), SYM_ELLIPSIS);
            }
            else
                copy = Copy_Array_At_Max_Shallow(inner, index, use, len);
            Collapsify_Array_Depth(copy, SPECIFIED, limit, depth + 1);
        }

        Manage_Series(copy);
        Init_Any_Series_At_Core(item, static_cast<Oxl_Kind>(kind), copy, 0, nullptr);
    }
}

}  // namespace


//=//// COLLAPSING ////////////////////////////////////////////////////////=//

void Collapsify_Array(OXLARR *array, OXLSPEC *specifier, uint32_t limit)
{
    Collapsify_Array_Depth(array, specifier, limit, 0);
}


//=//// NEAR //////////////////////////////////////////////////////////////=//

OXLVAL *Init_Near_For_Frame(RELVAL *out, OXLFRM *f)
{
    if (FRM_IS_VALIST(f) and SECOND_BYTE(f->feed->value->header) != 0)
        Reify_Va_To_Array_In_Frame(f, true);

    OXLARR *array = f->feed->array;
    uint32_t len = array ? ARR_LEN(array) : 0;
    uint32_t index = array ? Frame_Index(f) : 0;

    OXLARR *near = New_Array_Core(NEAR_CELLS_MAX, 0);
    uint32_t used = 0;

    int64_t start = static_cast<int64_t>(index) - NEAR_ITEMS_BEFORE;
    if (start > 0)
        Init_Marker_Word(ARR_AT(near, used++), SYM_ELLIPSIS);
    else
        start = 0;

    uint32_t n = static_cast<uint32_t>(start);
    for (uint32_t count = 0; count < NEAR_ITEMS_MAX and n < len; ++count, ++n) {
        Derelativize_Cell(ARR_AT(near, used++), ARR_AT(array, n), f->feed->specifier);
        if (n + 1 == index)
            Init_Marker_Word(ARR_AT(near, used++), SYM_TILDE_TILDE);
    }
    if (n < len)
        Init_Marker_Word(ARR_AT(near, used++), SYM_ELLIPSIS);

    OXL_ASSERT(used <= NEAR_CELLS_MAX);
    Set_Array_Len_And_Terminate(near, used);
    Collapsify_Array(near, SPECIFIED, NEAR_NESTED_LIMIT);

    // A path needs two items: a walk that shows fewer is shown as a block.
    if (Get_Eval_Flag(f, EVAL_FLAG_PATH_WALK) and ARR_LEN(near) >= 2)
        return Init_Any_Path_At_Core(out, OXL_PATH, near, 0, nullptr);

    Manage_Series(near);
    return Init_Any_Series_At_Core(out, OXL_BLOCK, near, 0, nullptr);
}


//=//// LOCATING AN ERROR /////////////////////////////////////////////////=//

void Set_Location_Of_Error(OXLCTX *error, OXLFRM *where)
{
    // A frame evaluating a path for the evaluator passes the blame on.
    while (
        not Is_Bottom(where)
        and Get_Eval_Flag(where, EVAL_FLAG_PATH_PUSH_REFINES)
    ){
        where = where->prior;
    }

    uint32_t count = 0;
    for (OXLFRM *f = where; not Is_Bottom(f); f = f->prior) {
        if (Is_Labelled_Frame(f))
            ++count;
    }
    OXLARR *labels = New_Array_Core(count, 0);
    uint32_t used = 0;
    for (OXLFRM *f = where; not Is_Bottom(f); f = f->prior) {
        if (Is_Labelled_Frame(f))
            Init_Frame_Label_Or_Blank(ARR_AT(labels, used++), f);
    }
    Set_Array_Len_And_Terminate(labels, used);
    Manage_Series(labels);
    Init_Any_Series_At_Core(ERR_WHERE(error), OXL_BLOCK, labels, 0, nullptr);

    if (Is_Bottom(where))
        return;  // nothing runs: no excerpt, no source position

    OXLVAL *near = ERR_NEAR(error);
    uint8_t near_kind = KIND_BYTE_UNCHECKED(near);
    if (near_kind == OXL_NULLED or near_kind == OXL_BLANK) {
        // The excerpt is built on the side and stored once it is whole.
        OXLVAL excerpt_cell;
        RELVAL *excerpt = Prepare_Stack_Cell(&excerpt_cell);
        Init_Near_For_Frame(excerpt, where);
        Copy_Cell_Value(ERR_NEAR(error), excerpt);
    }

    for (OXLFRM *f = where; not Is_Bottom(f); f = f->prior) {
        OXLARR *a = f->feed->array;
        if (
            a == nullptr or FRM_IS_VALIST(f)
            or not Get_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED)
        ){
            continue;
        }
        OXLSTR *file = reinterpret_cast<OXLSTR *>(LINK(a).node);
        if (file != nullptr and STR_SYMBOL(file) != SYM_ANONYMOUS)
            Init_Any_Word_Cell(ERR_FILE(error), OXL_WORD, file);

        // The line of the expression that was running, when the array
        // knows the lines of its values; else the array's own.
        uintptr_t line = MISC(a).line;
        if (
            Get_Array_Flag(a, ARRAY_FLAG_CELL_LINES)
            and f->expr_index >= 1 and f->expr_index <= ARR_LEN(a)
        ){
            uint32_t at = Cell_Source_Line(ARR_AT(a, f->expr_index - 1));
            if (at != 0)
                line = at;
        }
        if (line != 0)
            Init_Integer_Cell(ERR_LINE(error), static_cast<int64_t>(line));
        break;
    }
}


//=//// RUNNING OR PENDING ////////////////////////////////////////////////=//

bool Is_Context_Running_Or_Pending(OXLCTX *varlist)
{
    OXLFRM *f = Context_Running_Frame(varlist);
    if (f == nullptr)
        return false;
    return not Is_Action_Frame_Fulfilling(f);
}

namespace {

// The FRAME! argument of RUNNING? and PENDING? (the first key that is not
// the RETURN slot).
OXLFRM *Frame_Of_Frame_Arg(OXLFRM *frame_)
{
    OXLACT *phase = FRM_PHASE(frame_);
    uint32_t n = 1;
    while (KIND_BYTE_UNCHECKED(ACT_PARAM(phase, n)) == OXL_P_RETURN)
        ++n;
    const OXLVAL *arg = FRM_ARG(frame_, n);
    OXLFRM *f = Context_Running_Frame(VAL_CONTEXT(arg));
    if (f == nullptr)
        fail(Error_Frame_Not_On_Stack());
    return f;
}

}  // namespace

//
//  running?: native [
//      "Returns TRUE if a frame's action is running (arguments all gathered)"
//      return: [logic!]
//      frame [frame!]
//  ]
//
DECLARE_NATIVE(running_q)
{
    OXLFRM *f = Frame_Of_Frame_Arg(frame_);
    return Init_Logic_Cell(D_OUT, not Is_Action_Frame_Fulfilling(f));
}

//
//  pending?: native [
//      "Returns TRUE if a frame's action is still gathering its arguments"
//      return: [logic!]
//      frame [frame!]
//  ]
//
DECLARE_NATIVE(pending_q)
{
    OXLFRM *f = Frame_Of_Frame_Arg(frame_);
    return Init_Logic_Cell(D_OUT, Is_Action_Frame_Fulfilling(f));
}

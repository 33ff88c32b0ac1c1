// REDUCE, COMPOSE and FLATTEN: natives that build a new array out of an
// old one.
//
// The workers collect their output on the data stack and the natives pop
// it into one new array of its final size at the end.  A worker that sees
// a throw drops what it pushed before it returns; on success it leaves
// exactly its output above the height it started at.  The new arrays take
// over the newline markers of their source, so they mold with its line
// breaks.
//
// Reduce_To_Stack_Throws and Compose_To_Stack_Core are used beyond these
// natives (PARSE, the event extension), and COMPOSE/DEEP recurses into
// Compose_To_Stack_Core.

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-bind.hpp"
#include "sys-boot.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-native.hpp"
#include "sys-path.hpp"
#include "sys-reduce.hpp"
#include "sys-stack.hpp"
#include "sys-string-search.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-value.hpp"
#include "tmp-errfuncs.hpp"





namespace {

//=//// SMALL HELPERS /////////////////////////////////////////////////////=//

inline void Set_Newline_Before(RELVAL *v, bool newline) {
    if (newline)
        v->header.bits |= CELL_FLAG_NEWLINE_BEFORE;
    else
        v->header.bits &= ~CELL_FLAG_NEWLINE_BEFORE;
}

// The flags of every array these natives make: managed, recording the
// file and line of the code that runs them.
constexpr uintptr_t MADE_ARRAY_FLAGS =
    NODE_FLAG_MANAGED | ARRAY_FLAG_HAS_FILE_LINE_UNMASKED
    | SERIES_FLAG_LINK_NODE_NEEDS_MARK;

// Pops the cells above dsp into a new array that takes the source array's
// newline-at-tail marker.
OXLARR *Pop_To_Array_Like(uint32_t dsp, const OXLARR *source)
{
    OXLARR *a = Pop_Stack_Values_Core(dsp, MADE_ARRAY_FLAGS);
    if (Get_Array_Flag(source, ARRAY_FLAG_NEWLINE_AT_TAIL))
        Set_Array_Flag(a, ARRAY_FLAG_NEWLINE_AT_TAIL);
    return a;
}

// A value of the array or path kind over the array at index 0.  A path
// needs two elements at least: composing one down to fewer fails naming
// the template path.
OXLVAL *Init_Array_Or_Path(
    RELVAL *out, uint8_t kind, OXLARR *a, const RELVAL *template_path,
    OXLSPEC *specifier)
{
    if (not ANY_PATH_KIND(kind))
        return Init_Any_Series_At_Core(out, kind, a, 0, nullptr);
    if (ARR_LEN(a) < 2) {
        OXLVAL shown;
        Prepare_Stack_Cell(&shown);
        Derelativize_Cell(&shown, template_path, specifier);
        fail(Error_Bad_Path(&shown));
    }
    return Init_Any_Path_At_Core(out, kind, a, 0, nullptr);
}

// Array feeds inherit a CONST view from the running code unless the array
// value is explicitly mutable.
uintptr_t Feed_Const_For(const RELVAL *array_cell, const OXLFEED *running)
{
    if (GET_CELL_FLAG(array_cell, EXPLICITLY_MUTABLE))
        return 0;
    if (GET_CELL_FLAG(array_cell, CONST))
        return FEED_FLAG_CONST;
    if (running and Get_Feed_Flag(running, FEED_FLAG_CONST))
        return FEED_FLAG_CONST;
    return 0;
}

// Whether the action is the IDENTITY native itself.
bool Is_Identity_Action(const RELVAL *action)
{
    if (PG_Native_Actions == nullptr)
        return false;
    for (uint32_t n = 0; n < PG_Native_Count; ++n)
        if (PG_Native_Functions[n] == &N_identity)
            return VAL_ACTION(action) == VAL_ACTION(&PG_Native_Actions[n]);
    return false;
}

}  // namespace


//=//// REDUCE ////////////////////////////////////////////////////////////=//

bool Reduce_To_Stack_Throws(
    OXLVAL *out, const RELVAL *any_array, OXLSPEC *specifier)
{
    uint32_t dsp_orig = DSP;

    OXLFEED feed;
    Setup_Any_Array_Feed(&feed, any_array, specifier, Running_Feed_Const());
    if (Is_End_Cell(feed.value))
        return false;

    OXLFRM f;
    Setup_Frame(&f, &feed, EVAL_MASK_DEFAULT);
    Enter_Frame(out, &f);

    do {
        bool newline = GET_CELL_FLAG(feed.value, NEWLINE_BEFORE);
        Init_End_Cell(out);
        f.dsp_orig = DSP;  // the products below are not this step's
        if (Eval_Single_Step_Throws(&f)) {
            Trim_Data_Stack_To(dsp_orig);
            Cancel_Frame(&f);
            return true;
        }
        if (Is_End_Cell(out))  // only invisible expressions: nothing to keep
            continue;

        RELVAL *pushed = DS_PUSH();
        if (KIND_BYTE(out) == OXL_NULLED)
            Init_Blank(pushed);  // an array cannot hold null
        else
            Copy_Cell_Value(pushed, out);
        Set_Newline_Before(pushed, newline);
    } while (not Is_End_Cell(feed.value));

    Leave_Frame_Core(&f);  // the pushed products stay on the stack
    return false;
}


//
//  reduce: native [
//      "Evaluates expressions, keeping each result (DO only gives last result)"
//      return: [<opt> any-value!] "New array or value"
//      value [any-value!]
//          "GROUP! and BLOCK! evaluate each item, single values evaluate"
//  ]
//
DECLARE_NATIVE(reduce)
{
    INCLUDE_PARAMS_OF_REDUCE;

    OXLVAL *v = ARG(value);

    uint8_t kind = KIND_BYTE(v);
    if (kind == OXL_BLOCK or kind == OXL_GROUP) {
        uint32_t dsp_orig = DSP;
        if (Reduce_To_Stack_Throws(D_OUT, v, SPECIFIED))
            return &PG_R_Thrown;
        OXLARR *a = Pop_To_Array_Like(dsp_orig, Cell_Array(v));
        return Init_Any_Series_At_Core(D_OUT, kind, a, 0, nullptr);
    }

    if (Eval_Single_Value_Throws(D_OUT, v, SPECIFIED))
        return &PG_R_Thrown;
    if (KIND_BYTE(D_OUT) == OXL_NULLED)
        return nullptr;
    return D_OUT;
}


//=//// COMPOSE ///////////////////////////////////////////////////////////=//

bool Group_Matches_Compose_Label(const RELVAL *group, const RELVAL *label)
{
    if (label == nullptr)
        return true;
    const RELVAL *first = Cell_Array_At(group);
    if (Is_End_Cell(first))
        return false;
    if (KIND_BYTE(first) != KIND_BYTE(label))  // exact type, never quoted
        return false;
    return Compare_String_Vals(first, label, false) == 0;
}

namespace {

// What the walk of one array tells the composing of one of its groups.
struct Compose_Walk {
    OXLVAL *out;
    OXLFEED *feed;          // the walk's feed: specifier and constness
    const RELVAL *label;    // TAG! or FILE!, or null
    const RELVAL *predicate;  // ACTION!, or null
};

// Composes one group item (`item`, possibly quoted, of any group kind)
// whose contents are those of `evaluated` (the item itself, or the inner
// group of a doubled one).  Pushes its product; true on a throw, the
// stack then being the caller's to trim.
bool Compose_Group_Throws(
    const Compose_Walk &w, const RELVAL *item, const RELVAL *evaluated,
    bool splicing
){
    OXLVAL *out = w.out;
    const RELVAL *group = VAL_UNESCAPED(item);
    uint8_t group_kind = CELL_KIND(group);
    uintptr_t quotes = Quote_Depth_Of(item);
    bool newline = GET_CELL_FLAG(item, NEWLINE_BEFORE);
    bool plain = (KIND_BYTE(item) == OXL_GROUP);

    // Every expression runs into out, which starts as null: an empty
    // group, or one of invisible expressions only, gives null.
    const RELVAL *contents = VAL_UNESCAPED(evaluated);
    OXLARR *array = Cell_Array(contents);
    uint32_t index = VAL_INDEX(contents);
    if (w.label and index < ARR_LEN(array))
        ++index;  // the label is not part of the code
    Init_Nulled(out);
    if (index < ARR_LEN(array)) {
        OXLFEED feed;
        Setup_Array_Feed(
            &feed, nullptr, array, index,
            Specifier_Of_Item(w.feed->specifier, contents),
            Feed_Const_For(contents, w.feed));
        if (Eval_Feed_To_End_Maybe_Stale_Throws(out, &feed))
            return true;
        Clear_Stale(out);
    }

    if (w.predicate and not splicing and not Is_Identity_Action(w.predicate)) {
        // Run in this evaluation, so a throw from the predicate (a RETURN,
        // a BREAK) goes on up with its label in out.
        Local_Cell product;
        Copy_Cell_Value(&product, out);
        Push_Guard_Node(&product);
        bool threw = Run_Throws(
            out, true, oxlU(w.predicate, oxlEND),
            KIND_BYTE(&product) == OXL_NULLED ? nullptr : &product, oxlEND);
        Drop_Guard_Node(&product);
        if (threw)
            return true;
    }

    if (KIND_BYTE(out) == OXL_BLOCK and (w.predicate or splicing)) {
        if (not plain)
            fail("Currently can only splice plain unquoted GROUP!s");
        OXLSPEC *specifier = Array_Cell_Specifier(out);
        bool first = true;
        for (const RELVAL *at = Cell_Array_At(out); NOT_END(at); ++at) {
            RELVAL *pushed = DS_PUSH();
            Derelativize_Cell(pushed, at, specifier);
            if (first)
                Set_Newline_Before(pushed, newline);
            first = false;
        }
        return false;
    }

    if (KIND_BYTE(out) == OXL_NULLED and plain)
        return false;  // the group vanishes

    RELVAL *pushed = DS_PUSH();
    if (KIND_BYTE(out) == OXL_NULLED)
        Init_Nulled(pushed);  // the transformation below refuses it
    else
        Copy_Cell_Value(pushed, out);
    switch (group_kind) {
      case OXL_SET_GROUP: Setify(pushed); break;
      case OXL_GET_GROUP: Getify(pushed); break;
      case OXL_SYM_GROUP: Symify(pushed); break;
      default: break;
    }
    Add_Quote_Levels(pushed, quotes);
    Set_Newline_Before(pushed, newline);
    return false;
}

}  // namespace

OXL_R Compose_To_Stack_Core(
    OXLVAL *out, const RELVAL *composee, OXLSPEC *specifier,
    const RELVAL *opt_label, bool deep, const RELVAL *opt_predicate,
    bool only
){
    Fail_If_C_Stack_Overflowing(&out);  // /DEEP recurses per nesting level
    uint32_t dsp_orig = DSP;

    OXLFEED feed;
    Setup_Any_Array_Feed(
        &feed, composee, specifier,
        Feed_Const_For(composee, TG_Top_Frame ? TG_Top_Frame->feed : nullptr));
    if (Is_End_Cell(feed.value))
        return END_NODE;  // nothing pushed: the same as the (empty) source

    OXLFRM f;  // holds the array while its groups run
    Setup_Frame(&f, &feed, EVAL_MASK_DEFAULT);
    Enter_Frame(out, &f);

    Compose_Walk w{out, &feed, opt_label, opt_predicate};
    bool changed = false;

    for (; not Is_End_Cell(feed.value); Advance_Feed(&feed, false)) {
        const RELVAL *item = feed.value;
        const RELVAL *unescaped = VAL_UNESCAPED(item);
        uint8_t kind = CELL_KIND(unescaped);

        if (not ANY_ARRAY_OR_PATH_KIND(kind)) {
            Derelativize_Cell(DS_PUSH(), item, feed.specifier);
            continue;
        }

        if (ANY_GROUP_KIND(kind)) {
            const RELVAL *evaluated = nullptr;  // the group whose code runs
            bool splicing = false;
            const RELVAL *inner = Cell_Array_At(unescaped);
            bool doubled = not only
                and not Is_End_Cell(inner) and KIND_BYTE(inner) == OXL_GROUP
                and Is_End_Cell(inner + 1);
            if (doubled) {
                if (Group_Matches_Compose_Label(inner, opt_label)) {
                    evaluated = inner;
                    splicing = true;
                }
            }
            else if (Group_Matches_Compose_Label(unescaped, opt_label))
                evaluated = item;

            if (evaluated) {
                if (Compose_Group_Throws(w, item, evaluated, splicing)) {
                    Trim_Data_Stack_To(dsp_orig);
                    Cancel_Frame(&f);
                    return &PG_R_Thrown;
                }
                changed = true;
                continue;
            }
        }

        if (not deep) {
            Derelativize_Cell(DS_PUSH(), item, feed.specifier);
            continue;
        }

        uint32_t dsp_item = DSP;
        OXL_R r = Compose_To_Stack_Core(
            out, unescaped, Specifier_Of_Item(feed.specifier, unescaped),
            opt_label, deep, opt_predicate, only);
        if (r == &PG_R_Thrown) {
            Trim_Data_Stack_To(dsp_orig);
            Cancel_Frame(&f);
            return &PG_R_Thrown;
        }
        if (r == END_NODE) {  // unchanged: share the nested array
            Trim_Data_Stack_To(dsp_item);
            Derelativize_Cell(DS_PUSH(), item, feed.specifier);
            continue;
        }

        OXLARR *a = Pop_To_Array_Like(dsp_item, Cell_Array(unescaped));
        RELVAL *pushed = DS_PUSH();
        Init_Array_Or_Path(pushed, kind, a, unescaped, feed.specifier);
        Add_Quote_Levels(pushed, Quote_Depth_Of(item));
        Set_Newline_Before(pushed, GET_CELL_FLAG(item, NEWLINE_BEFORE));
        changed = true;
    }

    Leave_Frame_Core(&f);  // the composed items stay on the stack
    return changed ? nullptr : END_NODE;
}


//
//  compose: native [
//      "Evaluates only contents of GROUP!-delimited expressions in an array"
//      return: [any-array! any-path! any-word! action!]
//      :predicate [<skip> action! get-word! get-path!]
//          "Function to run on composed slots (default: ENBLOCK)"
//      :label [<skip> tag! file!]
//          "Distinguish compose groups, e.g. [(plain) (<*> composed)]"
//      value [any-array! any-path! any-word! action!]
//          "Array to use as the template (no-op if WORD! or ACTION!)"
//      /deep "Compose deeply into nested arrays"
//      /only "Do not exempt ((...)) from predicate application"
//  ]
//
DECLARE_NATIVE(compose)
{
    INCLUDE_PARAMS_OF_COMPOSE;

    OXLVAL *predicate = ARG(predicate);
    OXLVAL *label = ARG(label);
    OXLVAL *value = ARG(value);
    bool deep = KIND_BYTE(ARG(deep)) != OXL_NULLED;
    bool only = KIND_BYTE(ARG(only)) != OXL_NULLED;

    const RELVAL *opt_predicate = nullptr;
    if (KIND_BYTE(predicate) != OXL_NULLED) {
        // The argument is taken literally, so `compose :f [...]` hands
        // over the GET-WORD!, looked up here; an ACTION! given as a value
        // stands for itself.
        if (Get_If_Word_Or_Path_Throws(D_SPARE, nullptr, predicate, SPECIFIED, false)) {
            Move_Thrown(D_OUT, D_SPARE);
            return &PG_R_Thrown;
        }
        if (KIND_BYTE(D_SPARE) != OXL_ACTION)
            fail("PREDICATE provided to COMPOSE must look up to an ACTION!");
        opt_predicate = D_SPARE;
    }
    const RELVAL *opt_label =
        KIND_BYTE(label) == OXL_NULLED ? nullptr : label;

    uint8_t kind = CELL_KIND(value);
    if (ANY_WORD_KIND(kind) or kind == OXL_ACTION) {
        Copy_Cell_Value(D_OUT, value);
        return D_OUT;
    }

    uint32_t dsp_orig = DSP;
    OXL_R r = Compose_To_Stack_Core(
        D_OUT, value, SPECIFIED, opt_label, deep, opt_predicate, only);
    if (r == &PG_R_Thrown)
        return &PG_R_Thrown;

    OXLARR *a = Pop_To_Array_Like(dsp_orig, Cell_Array(value));
    return Init_Array_Or_Path(D_OUT, kind, a, value, SPECIFIED);
}


//=//// FLATTEN ///////////////////////////////////////////////////////////=//

void Flatten_Array_To_Stack(
    const RELVAL *head, OXLSPEC *specifier, Flatten_Level level)
{
    Fail_If_C_Stack_Overflowing(&head);  // /DEEP recurses per nesting level
    for (const RELVAL *item = head; NOT_END(item); ++item) {
        if (level != FLATTEN_NOT and KIND_BYTE(item) == OXL_BLOCK) {
            Flatten_Array_To_Stack(
                Cell_Array_At(item),  // past its tail: past-end
                Specifier_Of_Item(specifier, item),
                level == FLATTEN_DEEP ? FLATTEN_DEEP : FLATTEN_NOT);
            continue;
        }
        Derelativize_Cell(DS_PUSH(), item, specifier);
    }
}


//
//  flatten: native [
//      "Flattens a block of blocks."
//      return: [block!] "The flattened result block"
//      block [block!] "The nested source block"
//      /deep
//  ]
//
DECLARE_NATIVE(flatten)
{
    INCLUDE_PARAMS_OF_FLATTEN;

    OXLVAL *block = ARG(block);
    bool deep = KIND_BYTE(ARG(deep)) != OXL_NULLED;

    uint32_t dsp_orig = DSP;
    Flatten_Array_To_Stack(
        Cell_Array_At(block), Array_Cell_Specifier(block),
        deep ? FLATTEN_DEEP : FLATTEN_ONCE);
    OXLARR *a = Pop_Stack_Values_Core(dsp_orig, MADE_ARRAY_FLAGS);
    return Init_Any_Series_At_Core(D_OUT, OXL_BLOCK, a, 0, nullptr);
}

// The ANY-ARRAY! datatype: the generic, compare, path, MAKE and TO hooks of
// the eight array kinds (the mold hook is with the other molders), the
// search behind FIND and SELECT, RANDOM's picking and shuffling, SORT's
// comparators, and the natives that wrap a value in a block or a group.

#include <cstdint>

#include "sys-block.hpp"

#include "oxlan.h"
#include "sys-bind.hpp"
#include "sys-compare.hpp"
#include "sys-do.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-modify.hpp"
#include "sys-native.hpp"
#include "sys-path.hpp"
#include "sys-protect.hpp"
#include "sys-scan.hpp"
#include "sys-series-args.hpp"
#include "sys-series-common.hpp"
#include "sys-sort.hpp"
#include "sys-stack.hpp"
#include "sys-string-search.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-map.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-varargs.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


namespace {

// Arrays made here record the file and line of the code that made them.
constexpr uintptr_t ARRAY_MASK_FILE_LINE =
    ARRAY_FLAG_HAS_FILE_LINE_UNMASKED | SERIES_FLAG_LINK_NODE_NEEDS_MARK;

inline OXL_R Array_At(OXLVAL *out, const OXLVAL *array_value, uint32_t index) {
    Copy_Cell_Value(out, array_value);
    *Cell_Index_Ref(out) = index;
    return out;
}

inline OXL_R Init_Empty_Block(OXLVAL *out) {
    OXLARR *a = New_Array_Core(0, ARRAY_MASK_FILE_LINE);
    return Init_Any_Series_At_Core(out, OXL_BLOCK, a, 0, nullptr);
}

// Exchanges the contents of two array cells; each keeps the bits that say
// where it lives.
void Swap_Cells(RELVAL *a, RELVAL *b)
{
    RELVAL temp = *a;
    uintptr_t persist_a = a->header.bits & CELL_MASK_PERSIST;
    uintptr_t persist_b = b->header.bits & CELL_MASK_PERSIST;
    *a = *b;
    a->header.bits = (a->header.bits & ~CELL_MASK_PERSIST) | persist_a;
    *b = temp;
    b->header.bits = (b->header.bits & ~CELL_MASK_PERSIST) | persist_b;
}

inline void Set_Newline(RELVAL *v, bool on) {
    if (on)
        SET_CELL_FLAG(v, NEWLINE_BEFORE);
    else
        CLEAR_CELL_FLAG(v, NEWLINE_BEFORE);
}

// The SERIES_INFO_HOLD of an array for as long as a comparator may run, so
// that script code cannot change the cells being sorted; a failure
// releases it too.
struct Array_Hold {
    OXLARR *array;
    bool was_held;
    explicit Array_Hold(OXLARR *a)
        : array(a), was_held(Get_Series_Info(a, SERIES_INFO_HOLD)) {
        Set_Series_Info(a, SERIES_INFO_HOLD);
    }
    ~Array_Hold() {
        if (not was_held)
            Clear_Series_Info(array, SERIES_INFO_HOLD);
    }
};

}  // namespace


//=//// SEARCH ////////////////////////////////////////////////////////////=//

namespace {

bool Item_Matches(
    const RELVAL *item, const RELVAL *pattern, uint32_t len, uint32_t flags
){
    bool cased = (flags & AM_FIND_CASE) != 0;
    uint8_t k = KIND_BYTE(pattern);

    if (ANY_WORD_KIND(k)) {
        if (not ANY_WORD_KIND(KIND_BYTE(item)))
            return false;
        if (cased)
            return KIND_BYTE(item) == k
                and VAL_WORD_SPELLING(item) == VAL_WORD_SPELLING(pattern);
        return Cell_Word_Canon(item) == Cell_Word_Canon(pattern);
    }

    if (ANY_ARRAY_KIND(k) and not (flags & AM_FIND_ONLY)) {
        if (len == 0)
            return false;
        const RELVAL *p = Cell_Array_At(pattern);
        for (uint32_t n = 0; n < len; ++n, ++item, ++p) {
            if (IS_END(item))
                return false;
            if (Cmp_Value(item, p, cased) != 0)
                return false;
        }
        return true;
    }

    if (k == OXL_DATATYPE) {
        Oxl_Kind kind = VAL_TYPE_KIND_OR_CUSTOM(pattern);
        if (VAL_TYPE(item) == kind)
            return true;
        return KIND_BYTE(item) == OXL_DATATYPE
            and VAL_TYPE_KIND_OR_CUSTOM(item) == kind;
    }

    if (k == OXL_TYPESET) {
        if (TYPE_CHECK(pattern, VAL_TYPE(item)))
            return true;
        if (KIND_BYTE(item) == OXL_DATATYPE)
            return TYPE_CHECK(pattern, VAL_TYPE_KIND_OR_CUSTOM(item));
        return KIND_BYTE(item) == OXL_TYPESET
            and VAL_TYPESET_BITS(item) == VAL_TYPESET_BITS(pattern);
    }

    return Cmp_Value(item, pattern, cased) == 0;
}

}  // namespace

int32_t Find_In_Array(
    const OXLARR *array, uint32_t index, uint32_t end, const RELVAL *pattern,
    uint32_t len, uint32_t flags, int32_t skip
){
    OXL_ASSERT(skip != 0);
    int64_t start = index;
    int64_t lowest = index;
    if (skip < 0) {
        start = static_cast<int64_t>(index) - 1;
        lowest = 0;
    }
    int64_t highest = static_cast<int64_t>(end) - 1;
    if (highest >= ARR_LEN(array))
        highest = static_cast<int64_t>(ARR_LEN(array)) - 1;

    for (int64_t n = start; n >= lowest and n <= highest; n += skip) {
        if (Item_Matches(ARR_AT(array, static_cast<uint32_t>(n)), pattern, len, flags))
            return static_cast<int32_t>(n);
        if (flags & AM_FIND_MATCH)
            break;
    }
    return -1;
}


//=//// RANDOM ////////////////////////////////////////////////////////////=//

const RELVAL *Pick_Block(OXLVAL *out, const RELVAL *block, const RELVAL *picker)
{
    int64_t n = Get_Num_From_Arg(picker);
    int64_t at = static_cast<int64_t>(VAL_INDEX(block)) + n - 1;
    OXLARR *a = Cell_Array(block);
    if (n <= 0 or at >= ARR_LEN(a)) {
        Reset_Cell_Header_Tracked(out, OXL_NULLED, 0);
        return nullptr;
    }
    const RELVAL *item = ARR_AT(a, static_cast<uint32_t>(at));
    Derelativize_Cell(out, item, Array_Cell_Specifier(block));
    return item;
}

// Fisher-Yates from the tail.
void Shuffle_Block(RELVAL *block, bool secure)
{
    OXLARR *a = Cell_Array(block);
    uint32_t index = VAL_INDEX(block);
    uint32_t len = ARR_LEN(a);
    uint32_t n = index >= len ? 0 : len - index;
    while (n > 1) {
        uint32_t k = index + static_cast<uint32_t>(Random_Int(secure)) % n;
        uint32_t last = index + n - 1;
        --n;
        if (k != last)
            Swap_Cells(ARR_AT(a, k), ARR_AT(a, last));
    }
}


//=//// SORT COMPARATORS //////////////////////////////////////////////////=//

int Sort_Compare_Values(void *flags_void, const void *a, const void *b)
{
    const Sort_Flags *flags = static_cast<const Sort_Flags *>(flags_void);
    const RELVAL *first = static_cast<const RELVAL *>(a) + flags->offset;
    const RELVAL *second = static_cast<const RELVAL *>(b) + flags->offset;
    if (flags->reverse)
        return Cmp_Value(second, first, flags->cased);
    return Cmp_Value(first, second, flags->cased);
}

namespace {

// Whether the compared cell of every record is a plain (unquoted) INTEGER!.
bool All_Plain_Integers_At(
    const RELVAL *base, size_t records, uint32_t size, uint32_t offset
){
    const RELVAL *v = base + offset;
    for (size_t n = 0; n < records; ++n, v += size)
        if (KIND_BYTE(v) != OXL_INTEGER)
            return false;
    return true;
}

}  // namespace

int Sort_Compare_Action(void *flags_void, const void *a, const void *b)
{
    const Sort_Flags *flags = static_cast<const Sort_Flags *>(flags_void);
    Local_Cell first_cell, second_cell, result_cell;
    OXLVAL *first = &first_cell;
    OXLVAL *second = &second_cell;
    OXLVAL *result = &result_cell;
    Derelativize_Cell(first, static_cast<const RELVAL *>(a), flags->specifier);
    Derelativize_Cell(second, static_cast<const RELVAL *>(b), flags->specifier);

    // The comparator is asked about (second, first), or (first, second)
    // when reversed.
    bool threw = flags->reverse
        ? Run_Throws(result, true, oxlU(flags->comparator, oxlEND),
                     first, second, oxlEND)
        : Run_Throws(result, true, oxlU(flags->comparator, oxlEND),
                     second, first, oxlEND);
    if (threw)
        fail(Error_No_Catch_For_Throw(result));

    const OXLVAL *r = result;
    switch (KIND_BYTE(r)) {
      case OXL_LOGIC:
        return VAL_LOGIC(r) ? 1 : -1;
      case OXL_INTEGER: {
        int64_t i = Cell_Int64(r);
        return i > 0 ? 1 : (i == 0 ? 0 : -1);
      }
      case OXL_DECIMAL: {
        double d = Cell_Decimal(r);
        return d > 0 ? 1 : (d == 0 ? 0 : -1);
      }
      case OXL_NULLED:
      case OXL_BLANK:
        return -1;
      case OXL_VOID:
        Fail_Void_Conditional();
      default:
        return 1;
    }
}


//=//// GENERIC VERBS /////////////////////////////////////////////////////=//

namespace {

// The frame slots (1 is the RETURN slot, 2 the array).
constexpr uint32_t ARG_SERIES = 2;

OXL_R Array_Copy(OXLFRM *frame, OXLVAL *array_value)
{
    // value, /part, /deep, /types
    OXLVAL *out = FRM_OUT(frame);
    const RELVAL *part = FRM_ARG(frame, VERB_SLOT(COPY, part));
    const RELVAL *deep = FRM_ARG(frame, VERB_SLOT(COPY, deep));
    const RELVAL *types = FRM_ARG(frame, VERB_SLOT(COPY, types));

    uint32_t tail = Part_Tail_May_Modify_Index(array_value, part);

    // A path holds at least two elements: a /PART that keeps fewer fails
    // before anything is copied.
    bool path = ANY_PATH_KIND(CELL_KIND(array_value));
    if (path and tail - VAL_INDEX(array_value) < 2)
        Fail_Invalid_Part(part);

    uint64_t deep_types = 0;
    if (KIND_BYTE(types) == OXL_DATATYPE)
        deep_types = FLAGIT_KIND(VAL_TYPE_KIND_OR_CUSTOM(types));
    else if (KIND_BYTE(types) == OXL_TYPESET)
        deep_types = VAL_TYPESET_BITS(types);
    else if (not Is_Nulled(deep))
        deep_types = OXL_TS_SERIES;

    uintptr_t flags = ARRAY_MASK_FILE_LINE
        | (array_value->header.bits & CELL_FLAG_CONST);
    OXLARR *copy = Copy_Array_Core_Managed(
        Cell_Array(array_value), VAL_INDEX(array_value),
        Array_Cell_Specifier(array_value), tail, 0, flags, deep_types);
    if (path)
        return Init_Any_Path_At_Core(out, CELL_KIND(array_value), copy, 0, nullptr);
    return Init_Any_Series_At_Core(out, CELL_KIND(array_value), copy, 0, nullptr);
}

// APPEND of one value with no /PART, /DUP or /LINE (a block or group
// value only with /ONLY, else it is spliced): the value put at the tail in
// place when the array has room.  False, having done nothing, for anything
// else; the read-only check is made first, as the general path makes it.
inline bool Did_Append_One_Short(OXLFRM *frame, OXLVAL *array_value)
{
    const RELVAL *value = FRM_ARG(frame, VERB_SLOT(CHANGE, value));
    uint8_t k = KIND_BYTE(value);
    if (
        k == OXL_NULLED or k == OXL_VOID
        or not Is_Nulled(FRM_ARG(frame, VERB_SLOT(CHANGE, part)))
        or not Is_Nulled(FRM_ARG(frame, VERB_SLOT(CHANGE, dup)))
        or not Is_Nulled(FRM_ARG(frame, VERB_SLOT(CHANGE, line)))
    ){
        return false;
    }
    if (Is_Nulled(FRM_ARG(frame, VERB_SLOT(CHANGE, only)))) {
        Oxl_Kind unescaped = CELL_KIND(VAL_UNESCAPED(value));
        if (unescaped == OXL_BLOCK or unescaped == OXL_GROUP)
            return false;  // spliced
    }
    Fail_If_Value_Read_Only(array_value, SPECIFIED);
    return Did_Append_One_In_Place(Cell_Array(array_value), value);
}

OXL_R Array_Modify(OXLFRM *frame, Oxl_Symbol verb, OXLVAL *array_value)
{
    // series, value, /part, /only, /dup, /line
    OXLVAL *out = FRM_OUT(frame);
    const RELVAL *value = FRM_ARG(frame, VERB_SLOT(CHANGE, value));
    const RELVAL *part_arg = FRM_ARG(frame, VERB_SLOT(CHANGE, part));
    bool only = not Is_Nulled(FRM_ARG(frame, VERB_SLOT(CHANGE, only)));
    const RELVAL *dup = FRM_ARG(frame, VERB_SLOT(CHANGE, dup));
    bool line = not Is_Nulled(FRM_ARG(frame, VERB_SLOT(CHANGE, line)));

    int32_t part = static_cast<int32_t>(Modify_Part_Limit(verb, array_value, part_arg));

    if (Is_Nulled(value) and part == 0) {  // nothing to do, nothing checked
        if (verb == SYM_APPEND)
            return Array_At(out, array_value, 0);
        return Copy_Cell_Value(out, array_value);
    }

    Fail_If_Value_Read_Only(array_value, SPECIFIED);

    uint32_t flags = 0;
    if (not only and not Is_Nulled(value)) {
        if (KIND_BYTE(value) == OXL_VOID)
            Fail_Message("VOID! cannot be put into arrays without using /ONLY");
        Oxl_Kind k = CELL_KIND(VAL_UNESCAPED(value));
        if (k == OXL_BLOCK or k == OXL_GROUP)
            flags |= AM_SPLICE;
    }
    if (not Is_Nulled(part_arg))
        flags |= AM_PART;
    if (line)
        flags |= AM_LINE;
    int32_t dups = Is_Nulled(dup) ? 1 : Int32(dup);

    uint32_t index = Modify_Array(
        verb, Cell_Array(array_value), VAL_INDEX(array_value), value,
        flags, part, dups);
    return Array_At(out, array_value, index);
}

OXL_R Array_Random(OXLFRM *frame, OXLVAL *array_value)
{
    // value, /seed, /secure, /only
    OXLVAL *out = FRM_OUT(frame);
    if (not Is_Nulled(FRM_ARG(frame, VERB_SLOT(RANDOM, seed))))
        Fail_Bad_Refines();
    bool secure = not Is_Nulled(FRM_ARG(frame, VERB_SLOT(RANDOM, secure)));

    if (not Is_Nulled(FRM_ARG(frame, VERB_SLOT(RANDOM, only)))) {
        uint32_t count = VAL_LEN_AT(array_value);
        if (count == 0)
            return nullptr;
        Local_Cell picker_cell;
        OXLVAL *picker = &picker_cell;
        uint64_t r = static_cast<uint64_t>(Random_Int(secure));
        Init_Integer_Cell(picker, static_cast<int64_t>(1 + r % count));
        if (Pick_Block(out, array_value, picker) == nullptr)
            return nullptr;
        if (GET_CELL_FLAG(array_value, CONST))
            SET_CELL_FLAG(out, CONST);
        return out;
    }

    Fail_If_Value_Read_Only(array_value, SPECIFIED);
    Shuffle_Block(array_value, secure);
    return Copy_Cell_Value(out, array_value);
}

OXL_R Array_Find_Or_Select(OXLFRM *frame, Oxl_Symbol verb, OXLVAL *array_value)
{
    // series, pattern, /part, /only, /case, /skip, /tail, /match, /reverse,
    // /last
    OXLVAL *out = FRM_OUT(frame);
    const RELVAL *pattern = FRM_ARG(frame, VERB_SLOT(SELECT, value));

    const RELVAL *unquoted = VAL_UNESCAPED(pattern);
    uint32_t len = ANY_ARRAY_KIND(CELL_KIND(unquoted)) ? VAL_LEN_AT(unquoted) : 1;

    Find_Args args = Read_Find_Args(frame, array_value);
    bool only = args.only;
    bool tail = args.tail;
    bool match = args.match;
    uint32_t end = args.end;
    int32_t skip = args.skip;

    uint32_t flags = 0;
    if (only)
        flags |= AM_FIND_ONLY;
    if (args.case_sensitive)
        flags |= AM_FIND_CASE;
    if (match)
        flags |= AM_FIND_MATCH;

    // FIND/LAST searches back from the end of the range, FIND/REVERSE back
    // from the position before the index (or from the end of a /PART
    // range); the search starts one before the index it is given.
    OXLARR *a = Cell_Array(array_value);
    uint32_t index = VAL_INDEX(array_value);
    int64_t lowest = 0;
    if (args.reverse or args.last) {
        if (skip > 0)
            skip = -skip;
        int64_t step = -static_cast<int64_t>(skip);
        int64_t start;
        if (args.last or args.part) {
            start = static_cast<int64_t>(end) - (only or len == 0 ? 1 : len);
            if (start < index)
                return nullptr;
            start = index + (start - index) / step * step;  // a record's start
            lowest = index;
        }
        else
            start = static_cast<int64_t>(index) - step;
        if (start < 0)
            return nullptr;
        index = static_cast<uint32_t>(start + 1);
    }
    int32_t at = Find_In_Array(a, index, end, pattern, len, flags, skip);
    if (at < lowest)
        return nullptr;

    uint32_t match_end = static_cast<uint32_t>(at) + (only ? 1 : len);
    if (verb == SYM_FIND)
        Array_At(out, array_value, (tail or match) ? match_end : static_cast<uint32_t>(at));
    else {
        if (match_end >= end)
            return nullptr;
        Derelativize_Cell(out, ARR_AT(a, match_end), Array_Cell_Specifier(array_value));
    }
    if (GET_CELL_FLAG(array_value, CONST))
        SET_CELL_FLAG(out, CONST);
    return out;
}

OXL_R Array_Take(OXLFRM *frame, OXLVAL *array_value)
{
    // series, /part, /deep, /last
    OXLVAL *out = FRM_OUT(frame);
    const RELVAL *part = FRM_ARG(frame, VERB_SLOT(TAKE, part));
    if (not Is_Nulled(FRM_ARG(frame, VERB_SLOT(TAKE, deep))))
        Fail_Bad_Refines();
    Fail_If_Value_Read_Only(array_value, SPECIFIED);

    uint32_t count = 1;
    if (not Is_Nulled(part)) {
        count = Part_Len_May_Modify_Index(array_value, part);
        if (count == 0)
            return Init_Empty_Block(out);
    }

    OXLARR *a = Cell_Array(array_value);
    uint32_t len = ARR_LEN(a);
    uint32_t at = VAL_INDEX(array_value);
    if (not Is_Nulled(FRM_ARG(frame, VERB_SLOT(TAKE, last))))
        at = len - count;  // wraps past the head: taken as nothing

    if (at >= len) {
        if (not Is_Nulled(part))
            return Init_Empty_Block(out);
        return nullptr;
    }

    OXLSPEC *specifier = Array_Cell_Specifier(array_value);
    if (not Is_Nulled(part)) {
        OXLARR *taken = Copy_Array_At_Max_Shallow(a, at, specifier, count);
        Init_Any_Series_At_Core(out, OXL_BLOCK, taken, 0, nullptr);
    }
    else
        Derelativize_Cell(out, ARR_AT(a, at), specifier);
    Remove_Series_Units(a, at, static_cast<int32_t>(count));
    return out;
}

OXL_R Array_Clear(OXLFRM *frame, OXLVAL *array_value)
{
    Fail_If_Value_Read_Only(array_value, SPECIFIED);
    OXLARR *a = Cell_Array(array_value);
    uint32_t index = VAL_INDEX(array_value);
    if (index < ARR_LEN(a)) {
        if (index == 0)
            Reset_Array(a);
        else
            Set_Array_Len_And_Terminate(a, index);
    }
    return Copy_Cell_Value(FRM_OUT(frame), array_value);
}

OXL_R Array_Swap(OXLFRM *frame, OXLVAL *array_value)
{
    // series1, series2
    const OXLVAL *other = FRM_ARG(frame, VERB_SLOT(SWAP, series2));
    if (not ANY_ARRAY_KIND(CELL_KIND(other)))
        fail(Error_Bad_Value(other));
    Fail_If_Value_Read_Only(array_value, SPECIFIED);
    Fail_If_Value_Read_Only(other, SPECIFIED);

    OXLARR *a = Cell_Array(array_value);
    OXLARR *b = Cell_Array(other);
    uint32_t ia = VAL_INDEX(array_value);
    uint32_t ib = VAL_INDEX(other);
    if (ia < ARR_LEN(a) and ib < ARR_LEN(b) and not (a == b and ia == ib)) {
        Swap_Cells(ARR_AT(a, ia), ARR_AT(b, ib));
        if (a != b) {  // a source line means nothing in another array
            Set_Cell_Source_Line(ARR_AT(a, ia), 0);
            Set_Cell_Source_Line(ARR_AT(b, ib), 0);
        }
    }
    return Copy_Cell_Value(FRM_OUT(frame), array_value);
}

// The newline markers stay with the positions: each front position takes
// the marker that followed its back partner, and the other way round.
OXL_R Array_Reverse(OXLFRM *frame, OXLVAL *array_value)
{
    // series, /part
    Fail_If_Value_Read_Only(array_value, SPECIFIED);
    uint32_t len = Part_Len_May_Modify_Index(array_value, FRM_ARG(frame, VERB_SLOT(REVERSE, part)));
    OXLVAL *out = FRM_OUT(frame);
    if (len == 0)
        return Copy_Cell_Value(out, array_value);

    OXLARR *a = Cell_Array(array_value);
    uint32_t index = VAL_INDEX(array_value);
    RELVAL *front = ARR_AT(a, index);
    RELVAL *back = front + len - 1;

    bool line_after;
    if (index + len == ARR_LEN(a))
        line_after = Get_Array_Flag(a, ARRAY_FLAG_NEWLINE_AT_TAIL);
    else
        line_after = GET_CELL_FLAG(back + 1, NEWLINE_BEFORE);

    for (uint32_t n = len / 2; n > 0; --n, ++front, --back) {
        bool remembered = GET_CELL_FLAG(front + 1, NEWLINE_BEFORE);
        bool back_marker = GET_CELL_FLAG(back, NEWLINE_BEFORE);
        Swap_Cells(front, back);
        Set_Newline(front, line_after);
        line_after = back_marker;
        Set_Newline(back, remembered);
    }
    return Copy_Cell_Value(out, array_value);
}

OXL_R Array_Sort(OXLFRM *frame, OXLVAL *array_value)
{
    // series, /case, /skip, /compare, /part, /all, /reverse
    OXLVAL *out = FRM_OUT(frame);
    Fail_If_Value_Read_Only(array_value, SPECIFIED);

    Sort_Flags flags;
    flags.cased = not Is_Nulled(FRM_ARG(frame, VERB_SLOT(SORT, case)));
    flags.all = not Is_Nulled(FRM_ARG(frame, VERB_SLOT(SORT, all)));
    flags.reverse = not Is_Nulled(FRM_ARG(frame, VERB_SLOT(SORT, reverse)));
    flags.offset = 0;
    flags.comparator = nullptr;
    flags.specifier = Array_Cell_Specifier(array_value);

    const OXLVAL *compare = FRM_ARG(frame, VERB_SLOT(SORT, compare));
    int32_t offset = 0;
    switch (KIND_BYTE(compare)) {
      case OXL_NULLED:
        break;
      case OXL_ACTION:
        flags.comparator = compare;
        break;
      case OXL_INTEGER:
        offset = Int32(compare) - 1;
        break;
      default:  // a BLOCK! dialect of comparisons is not defined
        fail(Error_Invalid_Arg(frame, ACT_PARAM(FRM_PHASE(frame), VERB_SLOT(SORT, compare))));
    }

    uint32_t len = Part_Len_May_Modify_Index(array_value, FRM_ARG(frame, VERB_SLOT(SORT, part)));
    if (len < 2)
        return Copy_Cell_Value(out, array_value);

    int32_t size = 1;
    const RELVAL *skip = FRM_ARG(frame, VERB_SLOT(SORT, skip));
    if (not Is_Nulled(skip)) {
        size = Get_Num_From_Arg(skip);
        if (
            size <= 0 or static_cast<uint32_t>(size) > len
            or len % static_cast<uint32_t>(size) != 0
        ){
            Fail_Out_Of_Range(skip);
        }
    }
    // The compared cell must lie within a record.
    if (offset < 0 or offset >= size)
        Fail_Out_Of_Range(compare);
    flags.offset = static_cast<uint32_t>(offset);

    OXLARR *a = Cell_Array(array_value);
    RELVAL *base = ARR_AT(a, VAL_INDEX(array_value));
    size_t records = len / static_cast<uint32_t>(size);
    size_t record_bytes = static_cast<size_t>(size) * sizeof(RELVAL);
    if (flags.comparator) {
        Array_Hold hold(a);
        Sort_Records_In_Place(base, records, record_bytes, &flags, &Sort_Compare_Action);
    }
    else if (All_Plain_Integers_At(base, records, static_cast<uint32_t>(size), flags.offset)) {
        // What Sort_Compare_Values answers for two plain integers.
        size_t key_offset = static_cast<size_t>(
            reinterpret_cast<char *>(&Cell_Int64_Ref(base + flags.offset))
            - reinterpret_cast<char *>(base));
        Sort_Records_By_Int64_Key(base, records, record_bytes, key_offset, flags.reverse);
    }
    else
        Sort_Records_In_Place(base, records, record_bytes, &flags, &Sort_Compare_Values);
    return Copy_Cell_Value(out, array_value);
}

}  // namespace


namespace {

[[gnu::noinline]] OXL_R T_Array_Core(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *array_value = FRM_ARG(frame, ARG_SERIES);
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));

    switch (sym) {
      case SYM_REMOVE:
      case SYM_SKIP:
      case SYM_AT:
      case SYM_REFLECT:
      case SYM_INTERSECT:
      case SYM_UNION:
      case SYM_DIFFERENCE:
        return Series_Common_Action_Maybe_Unhandled(frame, verb);

      case SYM_COPY:
        return Array_Copy(frame, array_value);

      case SYM_INSERT:
      case SYM_APPEND:
      case SYM_CHANGE:
        return Array_Modify(frame, sym, array_value);

      case SYM_RANDOM:
        return Array_Random(frame, array_value);

      case SYM_FIND:
      case SYM_SELECT:
        return Array_Find_Or_Select(frame, sym, array_value);

      case SYM_TAKE:
        return Array_Take(frame, array_value);

      case SYM_CLEAR:
        return Array_Clear(frame, array_value);

      case SYM_SWAP:
        return Array_Swap(frame, array_value);

      case SYM_REVERSE:
        return Array_Reverse(frame, array_value);

      case SYM_SORT:
        return Array_Sort(frame, array_value);

      // An array names a port: the port's hook makes the port from it.
      case SYM_CREATE:
      case SYM_DELETE:
      case SYM_OPEN:
      case SYM_READ:
      case SYM_WRITE:
      case SYM_QUERY:
      case SYM_RENAME:
        return Kind_Hook_Table[OXL_PORT].generic(frame, verb);

      default:
        fail(Error_Bad_Value(array_value));
    }
}

}  // namespace

// The commonest verb, APPEND of one value, is tried before the general
// hook, which is kept out of line so that the short path pays for none of
// its set-up.
OXL_R T_Array(OXLFRM *frame, const OXLVAL *verb)
{
    if (VAL_WORD_SYM(verb) == SYM_APPEND) {
        OXLVAL *array_value = FRM_ARG(frame, ARG_SERIES);
        if (Did_Append_One_Short(frame, array_value))
            return Array_At(FRM_OUT(frame), array_value, 0);
    }
    return T_Array_Core(frame, verb);
}


// The generic hook of the path kinds.  A path's elements never change, so
// of the array verbs only COPY applies (it may keep fewer elements with
// /PART, never fewer than two); of the reflectors only LENGTH, answered
// while the frame's arguments are held.
OXL_R T_Path(OXLFRM *frame, const OXLVAL *verb)
{
    switch (VAL_WORD_SYM(verb)) {
      case SYM_COPY:
        return T_Array(frame, verb);

      case SYM_REFLECT: {
        const RELVAL *property = FRM_ARG(frame, VERB_SLOT(REFLECT, property));
        if (not ANY_WORD_KIND(KIND_BYTE(property)) or VAL_WORD_SYM(property) != SYM_LENGTH)
            return R_UNHANDLED;
        Hold_Frame_Varlist(frame);
        return Series_Common_Action_Maybe_Unhandled(frame, verb);
      }

      default:
        return R_UNHANDLED;
    }
}


//=//// COMPARISON ////////////////////////////////////////////////////////=//

int CT_Array(const RELVAL *a, const RELVAL *b, int mode)
{
    return Compare_Mode_Answer(Cmp_Array(a, b, mode == 1), mode);
}


//=//// PATHS /////////////////////////////////////////////////////////////=//

// A position from the value's index: by number (1 is the item at the
// index, -1 the one before it), after the first word of the picker's
// spelling (any case, any word kind), by logic (true the item at the
// index, false the one after), or after the first item equal to any other
// picker.  Out of range picks null and refuses a poke.
OXL_R PD_Array(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    OXLVAL *array_value = pvs->out;
    if (opt_setval)
        Fail_If_Value_Read_Only(array_value, SPECIFIED);

    OXLARR *a = Cell_Array(array_value);
    int64_t index = VAL_INDEX(array_value);
    int64_t len = ARR_LEN(a);
    int64_t n;

    uint8_t k = KIND_BYTE(picker);
    if (k == OXL_INTEGER or k == OXL_DECIMAL) {
        int32_t i = Int32(picker);
        if (i == 0)
            return nullptr;
        n = i > 0 ? index + i - 1 : index + i;
    }
    else if (k == OXL_WORD) {
        const OXLSTR *canon = Cell_Word_Canon(picker);
        n = len;  // out of range unless found
        for (int64_t i = index; i < len; ++i) {
            const RELVAL *item = ARR_AT(a, static_cast<uint32_t>(i));
            if (
                ANY_WORD_KIND(KIND_BYTE(item))
                and Cell_Word_Canon(item) == canon
            ){
                n = i + 1;
                break;
            }
        }
    }
    else if (k == OXL_LOGIC)
        n = VAL_LOGIC(picker) ? index : index + 1;
    else {
        uint32_t start = index > len ? static_cast<uint32_t>(len)
            : static_cast<uint32_t>(index);
        n = static_cast<int64_t>(Find_In_Array_Simple(a, start, picker)) + 1;
    }

    if (n < 0 or n >= len)
        return opt_setval ? R_UNHANDLED : nullptr;

    pvs->u.ref.cell = ARR_AT(a, static_cast<uint32_t>(n));
    pvs->u.ref.specifier = Array_Cell_Specifier(array_value);
    return &PG_R_Reference;
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

namespace {

OXLARR *Scan_Anonymous(const uint8_t *utf8, uint32_t size)
{
    static const uint8_t anonymous[] = "--anonymous--";
    return Scan_UTF8_Managed(
        Intern_UTF8_Managed(anonymous, sizeof(anonymous) - 1), utf8, size);
}

// MAKE of an array from an action: its results, called with no arguments,
// until it gives null.
OXL_R Make_Array_From_Action(OXLVAL *out, Oxl_Kind kind, const OXLVAL *action)
{
    uint32_t dsp = DSP;
    for (;;) {
        Local_Cell result_cell;
        OXLVAL *result = &result_cell;
        if (Run_Throws(result, true, oxlU(action, oxlEND), oxlEND)) {
            Trim_Data_Stack_To(dsp);
            Move_Thrown(out, result);
            return &PG_R_Thrown;
        }
        if (KIND_BYTE(result) == OXL_NULLED)
            break;
        Copy_Cell_Value(DS_PUSH(), result);
    }
    OXLARR *a = Pop_Stack_Values_Core(dsp, ARRAY_MASK_FILE_LINE);
    return Init_Any_Series_At_Core(out, kind, a, 0, nullptr);
}

}  // namespace

OXL_R MAKE_Array(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    uint8_t k = KIND_BYTE(arg);
    switch (k) {
      case OXL_INTEGER:
      case OXL_DECIMAL: {
        int32_t capacity = Int32s(arg, 0);
        OXLARR *a = New_Array_Core(static_cast<uint32_t>(capacity), ARRAY_MASK_FILE_LINE);
        return Init_Any_Series_At_Core(out, kind, a, 0, nullptr);
      }

      case OXL_TEXT: {
        uint32_t size;
        const uint8_t *utf8 = Cell_UTF8_Size_At(&size, arg);
        return Init_Any_Series_At_Core(out, kind, Scan_Anonymous(utf8, size), 0, nullptr);
      }

      case OXL_BINARY: {
        const uint8_t *bytes = Cell_Binary_At(arg);
        uint32_t size = VAL_LEN_AT(arg);
        return Init_Any_Series_At_Core(out, kind, Scan_Anonymous(bytes, size), 0, nullptr);
      }

      case OXL_TYPESET:
        return Init_Any_Series_At_Core(out, kind, Typeset_To_Array(arg), 0, nullptr);

      case OXL_MAP:
        return Init_Any_Series_At_Core(
            out, kind, Map_To_Array(VAL_MAP(arg), 0), 0, nullptr);

      case OXL_OBJECT:
      case OXL_MODULE:
      case OXL_ERROR:
      case OXL_FRAME:
      case OXL_PORT:
        return Init_Any_Series_At_Core(
            out, kind, Context_To_Array(VAL_CONTEXT(arg), 3), 0, nullptr);

      case OXL_VARARGS:
        if (Make_Array_From_Varargs_Throws(out, kind, arg))
            return &PG_R_Thrown;
        return out;

      case OXL_ACTION:
        return Make_Array_From_Action(out, kind, arg);

      default:
        break;
    }

    if (ANY_ARRAY_KIND(k)) {
        // The construction form [array n]: the inner array's data, not a
        // copy, at its index + n - 1.
        if (VAL_LEN_AT(arg) != 2)
            Fail_Bad_Make(kind, arg);
        const RELVAL *first = Cell_Array_At(arg);
        const RELVAL *second = first + 1;
        if (not ANY_ARRAY_KIND(KIND_BYTE(first)) or KIND_BYTE(second) != OXL_INTEGER)
            Fail_Bad_Make(kind, arg);

        Local_Cell inner_cell;
        OXLVAL *inner = &inner_cell;
        Derelativize_Cell(inner, first, Array_Cell_Specifier(arg));
        int64_t index = static_cast<int64_t>(VAL_INDEX(inner)) + Cell_Int64(second) - 1;
        if (index < 0 or index > ARR_LEN(Cell_Array(inner)))
            Fail_Bad_Make(kind, arg);
        return Init_Any_Series_At_Core(
            out, kind, Cell_Array(inner), static_cast<uint32_t>(index),
            EXTRA(Binding, inner).node);
    }

    Fail_Bad_Make(kind, arg);
}

OXL_R TO_Array(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    if (ANY_ARRAY_OR_PATH_KIND(KIND_BYTE(arg))) {
        OXLARR *copy = Copy_Array_At_Extra_Shallow(
            Cell_Array(arg), VAL_INDEX(arg), Array_Cell_Specifier(arg), 0, 0);
        return Init_Any_Series_At_Core(out, kind, copy, 0, nullptr);
    }

    // Any other value: a one-item array that cannot grow.
    OXLARR *single = New_Singular_Array(0);
    Copy_Cell_Value(ARR_SINGLE(single), arg);
    return Init_Any_Series_At_Core(out, kind, single, 0, nullptr);
}


//=//// BLOCKIFY, GROUPIFY, ENBLOCK, ENGROUP //////////////////////////////=//

namespace {

OXL_R Enclose(OXLVAL *out, Oxl_Kind kind, const OXLVAL *value)
{
    OXLARR *a = New_Array_Core(1, ARRAY_MASK_FILE_LINE);
    if (KIND_BYTE(value) == OXL_NULLED)
        Set_Array_Len_And_Terminate(a, 0);
    else {
        Copy_Cell_Value(ARR_HEAD(a), value);
        Set_Array_Len_And_Terminate(a, 1);
    }
    return Init_Any_Series_At_Core(out, kind, a, 0, nullptr);
}

}  // namespace

//
//  blockify: native [
//      "If a value isn't already a BLOCK!, enclose it in a block, else return it"
//      return: [block!]
//      value [<opt> any-value!] "NULL input will produce an empty block"
//  ]
//
DECLARE_NATIVE(blockify)
{
    INCLUDE_PARAMS_OF_BLOCKIFY;

    const OXLVAL *value = ARG(value);
    if (KIND_BYTE(value) == OXL_BLOCK)
        return Copy_Cell_Value(D_OUT, value);
    return Enclose(D_OUT, OXL_BLOCK, value);
}

//
//  groupify: native [
//      "If a value isn't already a GROUP!, enclose it in a group, else return it"
//      return: [group!]
//      value [<opt> any-value!] "NULL input will produce an empty group"
//  ]
//
DECLARE_NATIVE(groupify)
{
    INCLUDE_PARAMS_OF_GROUPIFY;

    const OXLVAL *value = ARG(value);
    if (KIND_BYTE(value) == OXL_GROUP)
        return Copy_Cell_Value(D_OUT, value);
    return Enclose(D_OUT, OXL_GROUP, value);
}

//
//  enblock: native [
//      "Enclose a value in a BLOCK!, even if it's already a block"
//      return: [block!]
//      value [<opt> any-value!] "NULL input will produce an empty block"
//  ]
//
DECLARE_NATIVE(enblock)
{
    INCLUDE_PARAMS_OF_ENBLOCK;

    return Enclose(D_OUT, OXL_BLOCK, ARG(value));
}

//
//  engroup: native [
//      "Enclose a value in a GROUP!, even if it's already a group"
//      return: [group!]
//      value [<opt> any-value!] "NULL input will produce an empty group"
//  ]
//
DECLARE_NATIVE(engroup)
{
    INCLUDE_PARAMS_OF_ENGROUP;

    return Enclose(D_OUT, OXL_GROUP, ARG(value));
}

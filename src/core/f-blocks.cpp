// Making arrays from arrays: shallow copies of an array or of a stretch of
// it, copies of a run of cells, the deep copy that clones nested series of
// chosen kinds, the copy that moves a body's relative bindings from one
// parameter list to another, growing an array by one cell, and clearing the
// black marks of cycle-detecting walks.
//
// Every copy passes each cell through Derelativize_Cell with the walk's
// specifier, so what comes out is specific and no longer depends on the
// frame the source was read in.  Copies are sized exactly (length plus the
// extra asked for) in one allocation and filled cell by cell into the new
// array's prepared cells, which keep their own persistent bits: a copy out
// of the data stack carries none of the stack's transient bits.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "sys-array-fill.hpp"
#include "sys-bind.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-node.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-panic.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-value.hpp"


uint32_t TG_Num_Black_Series = 0;


// A new array of `capacity` cells for a copy of `source`.  When the flags
// ask for a file and line and the source has them, the copy takes the
// source's; otherwise the request goes to the allocator, which takes those
// of the array being run or drops the flag.
namespace {

// Whether a copy made with these flags takes the source's file and line.
inline bool Copy_Takes_File_Line(const OXLARR *source, uintptr_t flags) {
    return (flags & ARRAY_FLAG_HAS_FILE_LINE_UNMASKED)
        and Get_Array_Flag(source, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED);
}

// The source's file and line given to a new array made without the flag.
inline OXLARR *With_File_Line_Of(OXLARR *a, const OXLARR *source) {
    LINK(a) = LINK(source);
    MISC(a) = MISC(source);
    Set_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED);
    return a;
}

}  // namespace

OXLARR *Make_Array_For_Copy(
    const OXLARR *source, uint64_t capacity, uintptr_t flags
){
    if (capacity >= UINT32_MAX)
        Fail_No_Memory((capacity + 1) * sizeof(RELVAL));
    uint32_t cells = static_cast<uint32_t>(capacity);

    if (Copy_Takes_File_Line(source, flags))
        return With_File_Line_Of(
            New_Array_Core(cells, flags & ~ARRAY_FLAG_HAS_FILE_LINE_UNMASKED), source);
    return New_Array_Core(cells, flags);
}

namespace {

inline uintptr_t Newline_At_Tail_Of(const OXLARR *source) {
    return source->header.bits & ARRAY_FLAG_NEWLINE_AT_TAIL;
}

// Derelativizes `count` cells from `src` into the head of `a` and sets the
// length.
void Derelativize_Into(
    OXLARR *a, const RELVAL *src, uint32_t count, OXLSPEC *specifier
){
    RELVAL *dest = ARR_HEAD(a);
    for (uint32_t n = 0; n < count; ++n)
        Derelativize_Cell(dest + n, src + n, specifier);
    Set_Array_Len_And_Terminate(a, count);
}

}  // namespace


void Keep_Source_Lines(OXLARR *copy, const OXLARR *source, uint32_t index)
{
    if (
        not Get_Array_Flag(source, ARRAY_FLAG_CELL_LINES)
        or not Get_Array_Flag(copy, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED)
        or LINK(copy).node != LINK(source).node
    ){
        return;
    }
    uint32_t len = ARR_LEN(copy);
    for (uint32_t n = 0; n < len; ++n) {
        Set_Cell_Source_Line(
            ARR_AT(copy, n), Cell_Source_Line(ARR_AT(source, index + n)));
    }
    Set_Array_Flag(copy, ARRAY_FLAG_CELL_LINES);
}


//=//// SHALLOW COPIES ////////////////////////////////////////////////////=//

OXLARR *Copy_Array_At_Extra_Shallow(
    const OXLARR *source, uint32_t index, OXLSPEC *specifier,
    uint32_t extra, uintptr_t flags
){
    uint32_t len = ARR_LEN(source);
    flags |= Newline_At_Tail_Of(source);

    uint32_t count = index > len ? 0 : len - index;
    OXLARR *a = Make_Array_For_Copy(
        source, static_cast<uint64_t>(extra) + count, flags);
    if (count == 0) {
        Set_Array_Len_And_Terminate(a, 0);
        return a;
    }
    Derelativize_Into(a, ARR_AT(source, index), count, specifier);
    Keep_Source_Lines(a, source, index);
    return a;
}

OXLARR *Copy_Array_At_Max_Shallow(
    const OXLARR *source, uint32_t index, OXLSPEC *specifier, uint32_t max
){
    uint32_t len = ARR_LEN(source);
    uintptr_t flags = Newline_At_Tail_Of(source);

    if (index > len) {
        OXLARR *a = New_Array_Core(0, flags);
        Set_Array_Len_And_Terminate(a, 0);
        return a;
    }
    if (max > len - index)
        max = len - index;

    OXLARR *a = New_Array_Core(max, flags);
    Derelativize_Into(a, ARR_AT(source, index), max, specifier);
    return a;
}

OXLARR *Copy_Values_Len_Extra_Shallow_Core(
    const RELVAL *head, OXLSPEC *specifier, uint32_t count,
    uint32_t extra, uintptr_t flags
){
    uint64_t capacity = static_cast<uint64_t>(count) + extra;
    if (capacity >= UINT32_MAX)
        Fail_No_Memory((capacity + 1) * sizeof(RELVAL));

    OXLARR *a = New_Array_Core(static_cast<uint32_t>(capacity), flags);
    RELVAL *dest = ARR_HEAD(a);
    for (uint32_t n = 0; n < count; ++n) {
        OXL_ASSERT_AS(
            KIND_BYTE(head + n) != OXL_NULLED
                or (flags & ARRAY_FLAG_NULLEDS_LEGAL),
            "flags & ARRAY_FLAG_NULLEDS_LEGAL"
        );
        Derelativize_Cell(dest + n, head + n, specifier);
    }
    Set_Array_Len_And_Terminate(a, count);
    return a;
}


//=//// DEEP COPIES ///////////////////////////////////////////////////////=//

OXLARR *Copy_Array_Core_Managed(
    const OXLARR *source, uint32_t index, OXLSPEC *specifier, uint32_t tail,
    uint32_t extra, uintptr_t flags, uint64_t deep_types
){
    // Only cloneable kinds are ever cloned, whatever set the caller built
    // (a typeset from a script may name ACTION!, ports or words).
    deep_types &= OXL_TS_CLONEABLE;

    // The const bit passes const-ness down to the cells; it means nothing
    // in a series header.
    uintptr_t alloc_flags = (flags & ~CELL_FLAG_CONST) | NODE_FLAG_MANAGED;

    uint32_t len = ARR_LEN(source);
    if (index > tail)
        index = tail;

    if (index > len) {  // an empty copy that inherits nothing
        OXLARR *a = New_Array_Core(extra, alloc_flags);
        Set_Array_Len_And_Terminate(a, 0);
        return a;
    }

    OXL_ASSERT(index <= tail and tail <= len);
    uint32_t count = tail - index;

    OXLARR *a = Make_Array_For_Copy(
        source, static_cast<uint64_t>(extra) + count,
        alloc_flags | Newline_At_Tail_Of(source)
    );

    const RELVAL *src = ARR_AT(source, index);
    RELVAL *dest = ARR_HEAD(a);
    for (uint32_t n = 0; n < count; ++n) {
        Derelativize_Cell(dest + n, src + n, specifier);
        Clonify(dest + n, flags | NODE_FLAG_MANAGED, deep_types);
    }
    Set_Array_Len_And_Terminate(a, count);
    Keep_Source_Lines(a, source, index);
    return a;
}

OXLVAL *Clonify(RELVAL *v, uintptr_t flags, uint64_t deep_types)
{
    char local;  // deep nesting recurses on the machine stack
    Fail_If_C_Stack_Overflowing(&local);
    OXL_ASSERT(flags & NODE_FLAG_MANAGED);
    OXL_ASSERT_AS(
        not (deep_types & FLAGIT_KIND(OXL_ACTION)),
        "not (deep_types & FLAGIT_KIND(OXL_ACTION))"
    );

    // Quoted values are cloned like their unquoted selves.
    uintptr_t depth = Remove_All_Quote_Levels(v);
    uint8_t kind = KIND_BYTE(v);
    OXL_ASSERT(kind < OXL_MAX_PLUS_MAX);

    if (Kind_In_Mask(kind, deep_types & OXL_TS_CLONEABLE)) {
        OXLARR *walk = nullptr;   // the copy whose cells are cloned in turn
        uint32_t first = 0;

        if (ANY_CONTEXT_KIND(kind)) {
            OXLCTX *copy = Copy_Context_Shallow_Extra_Managed(
                reinterpret_cast<OXLCTX *>(PAYLOAD(Any, v).first.node), 0);
            PAYLOAD(Any, v).first.node = reinterpret_cast<OXLNOD *>(copy);
            walk = reinterpret_cast<OXLARR *>(copy);
            first = 1;  // the archetype already names the copy
        }
        else if (ANY_ARRAY_OR_PATH_KIND(kind)) {
            OXLARR *copy = Copy_Array_At_Extra_Shallow(
                Cell_Array(v), 0, Array_Cell_Specifier(v), 0, NODE_FLAG_MANAGED);
            PAYLOAD(Any, v).first.node = NOD(copy);
            EXTRA(Binding, v).node = nullptr;  // the copy is specific
            walk = copy;
        }
        else {  // BINARY! and the string kinds: the index stays
            OXLSER *copy = Copy_Sequence_Core(VAL_SERIES(v), NODE_FLAG_MANAGED);
            PAYLOAD(Any, v).first.node = NOD(copy);
        }

        if (walk != nullptr) {
            for (RELVAL *item = ARR_AT(walk, first); NOT_END(item); ++item)
                Clonify(item, flags, deep_types);
        }
    }
    else if (not GET_CELL_FLAG(v, EXPLICITLY_MUTABLE)) {
        // Shared with a const source, it stays read-only in the copy.
        v->header.bits |= (flags & CELL_FLAG_CONST);
    }

    if (depth != 0)
        Add_Quote_Levels_Core(v, depth);
    return KNOWN(v);
}


//=//// DEEP COPIES BOUND TO LOOP VARIABLES ///////////////////////////////=//

namespace {

// The loop variable a word of the body is bound to, or 0.
inline int32_t Loop_Var_Index(const Loop_Body_Binding *lb, const RELVAL *word)
{
    const OXLSTR *spelling = VAL_WORD_SPELLING(word);
    if (lb->sole != nullptr)  // one variable, whose name has one spelling
        return spelling == lb->sole ? lb->indexes[0] : 0;
    if (lb->count == 1) {  // the commonest loop: the same tests, unrolled
        if (spelling == lb->canons[0])
            return lb->indexes[0];
        if (Is_Canon(spelling) or STR_CANON(spelling) != lb->canons[0])
            return 0;
        return lb->indexes[0];
    }
    for (uint32_t i = 0; i < lb->count; ++i)  // most words are spelt as keys
        if (lb->canons[i] == spelling)
            return lb->indexes[i];
    if (Is_Canon(spelling))
        return 0;
    const OXLSTR *canon = STR_CANON(spelling);
    for (uint32_t i = 0; i < lb->count; ++i)
        if (lb->canons[i] == canon)
            return lb->indexes[i];
    return 0;
}

// The flags Copy_Array_Core_Managed passes to Clonify for a loop body.
constexpr uintptr_t LOOP_BODY_FLAGS = NODE_FLAG_MANAGED
    | ARRAY_FLAG_HAS_FILE_LINE_UNMASKED | SERIES_FLAG_LINK_NODE_NEEDS_MARK;
static_assert(not (LOOP_BODY_FLAGS & CELL_FLAG_CONST));  // no const passed on

// The binding walk over a value with more quote levels than its kind byte
// holds (its unquoted value lives in a pairing), already cloned.
void Bind_Loop_Cell_Slow(RELVAL *v, Loop_Body_Binding *lb)
{
    Fail_If_C_Stack_Overflowing(&v);
    const RELVAL *cell = VAL_UNESCAPED(v);
    uint8_t kind = CELL_KIND(cell);
    if (ANY_WORD_KIND(kind)) {
        int32_t n = Loop_Var_Index(lb, cell);
        if (n > 0) {
            uintptr_t depth = Remove_All_Quote_Levels(v);
            Set_Binding_May_Manage(v, NOD(lb->context));
            PAYLOAD(Any, v).second.i32 = n;
            Add_Quote_Levels_Core(v, depth);
        }
        return;
    }
    if (not ANY_ARRAY_OR_PATH_KIND(kind))
        return;
    OXLARR *a = Cell_Array(cell);
    uint32_t index = VAL_INDEX(cell);
    if (index > ARR_LEN(a)) {
        lb->past_end = true;
        return;
    }
    for (RELVAL *item = ARR_AT(a, index); NOT_END(item); ++item)
        Bind_Loop_Cell_Slow(item, lb);
}

// The header of a copy of v written into a cell of an array made by
// New_Array_For_Fill, which holds nothing yet: the persistent bits of a
// prepared array cell and the copied bits of v, as Copy_Cell_Header gives
// them on a prepared cell (the checked build prepared it, and checks it).
inline void Fill_Cell_Header(RELVAL *out, const RELVAL *v)
{
  #if OXL_CHECKED
    Copy_Cell_Header(out, v);
  #else
    Set_Cell_Header_32(out, CELL_HEADER_PREPARED | (v->header.bits & CELL_MASK_COPIED));
  #endif
}

// Sets the length of an array made by New_Array_For_Fill once its len
// cells are written.  Its END at len is in place, and the cells it counts as
// unformatted start past it, so a dynamic array (len above 1) only takes
// the count; the checked build checks that through the general setter.
inline void Set_Filled_Array_Len(OXLARR *a, uint32_t len)
{
  #if OXL_CHECKED
    OXL_ASSERT(IS_END(ARR_AT(a, len)));
    Set_Array_Len_And_Terminate(a, len);
  #else
    if (len > 1)
        a->content.dynamic.used = len;
    else
        Set_Array_Len_And_Terminate(a, len);
  #endif
}

// A cell about to be written by the general copying code, which expects a
// prepared cell.
inline void Prepare_Fill_Cell(RELVAL *out)
{
  #if OXL_CHECKED
    (void)out;  // prepared by New_Array_For_Fill
  #else
    Set_Cell_Header_32(out, CELL_HEADER_PREPARED);
  #endif
}

// What the copy does with a cell, by its kind byte.  A cell whose kind
// (quote levels aside) is below OBJECT! is copied whole: its extra is data.
// Outside QUOTED! the kind byte less its quote levels is the kind, so the
// byte alone tells; a QUOTED! cell (and any byte the table does not know)
// asks the cell's kind first, in the general code.
enum Loop_Cell_Class : uint8_t {
    LOOP_CELL_INERT,         // not bindable: copied whole
    LOOP_CELL_OTHER,         // derelativized by the general code
    LOOP_CELL_WORD,          // a word: bound when it names a loop variable
    LOOP_CELL_ARRAY,         // an array or path: copied in turn
    LOOP_CELL_QUOTED_WORD,   // the same under quote levels of the kind byte,
    LOOP_CELL_QUOTED_ARRAY,  //   derelativized by the general code
    LOOP_CELL_PAIRED         // QUOTED!: the general clone and binding walks
};

constexpr uint8_t Loop_Cell_Class_Of(unsigned byte)
{
    if (byte == OXL_QUOTED)
        return LOOP_CELL_PAIRED;
    unsigned kind = byte % OXL_64;
    bool quoted = byte >= OXL_64;
    if (kind < OXL_OBJECT and kind != OXL_0_END)
        return LOOP_CELL_INERT;
    if (Kind_In_Mask(kind, OXL_TS_WORD))
        return quoted ? LOOP_CELL_QUOTED_WORD : LOOP_CELL_WORD;
    if (Kind_In_Mask(kind, OXL_TS_ARRAY_OR_PATH))
        return quoted ? LOOP_CELL_QUOTED_ARRAY : LOOP_CELL_ARRAY;
    return LOOP_CELL_OTHER;
}

struct Loop_Cell_Table {
    uint8_t classes[256];
    constexpr Loop_Cell_Table() : classes{} {
        for (unsigned b = 0; b < 256; ++b)
            classes[b] = Loop_Cell_Class_Of(b);
    }
};
constexpr Loop_Cell_Table Loop_Cells;
static_assert(Loop_Cells.classes[OXL_SET_WORD] == LOOP_CELL_WORD);
static_assert(Loop_Cells.classes[OXL_INTEGER + OXL_64] == LOOP_CELL_INERT);
static_assert(OXL_QUOTED >= OXL_OBJECT);  // asks the general code
static_assert(Loop_Cells.classes[OXL_GET_PATH + OXL_64] == LOOP_CELL_QUOTED_ARRAY);

// Derelativize_Cell over the cells of the arrays of one copy that share a
// specifier (nested arrays mostly resolve with their parent's): what it
// works out per cell from the specifier alone is worked out once.
struct Derelativizer {
    OXLSPEC *specifier;
    const OXLNOD *relative_ok;  // a paramlist whose cells resolve plainly
    const OXLNOD *kept[2];  // managed contexts that cells bound to keep
                            // (a body's words are mostly of one or two)
    int derives;  // -1 not yet known; 0 when cells bound to a context keep it
};

// Derelativize_Fill for a binding it has not met yet with this specifier.
[[gnu::noinline]] void Derelativize_Fill_First(
    RELVAL *out, const RELVAL *v, OXLNOD *binding, Derelativizer *d
){
    Prepare_Fill_Cell(out);
    if (binding->header.bits & ARRAY_FLAG_IS_PARAMLIST) {
        Derelativize_Cell(out, v, d->specifier);  // checks the action
        d->relative_ok = binding;
        return;
    }
    if (binding->header.bits & ARRAY_FLAG_IS_VARLIST) {
        if (d->derives < 0) {
            d->derives = (
                d->specifier != SPECIFIED
                and Specifier_Binding(d->specifier) != nullptr
            ) ? 1 : 0;
        }
        if (d->derives == 0) {
            Copy_Cell_Header(out, v);
            out->payload = v->payload;
            Set_Binding_May_Manage(out, binding);
            if (binding->header.bits & NODE_FLAG_MANAGED) {
                d->kept[1] = d->kept[0];
                d->kept[0] = binding;
            }
            return;
        }
    }
    Derelativize_Cell(out, v, d->specifier);
}

// Derelativize_Cell for an unquoted word, array or path into a cell to be
// filled: unbound, or bound as a cell met before was.
inline void Derelativize_Fill(RELVAL *out, const RELVAL *v, Derelativizer *d)
{
    OXLNOD *binding = EXTRA(Binding, v).node;
    if (binding == nullptr or binding == d->kept[0] or binding == d->kept[1]) {
        Fill_Cell_Header(out, v);
        out->payload = v->payload;
        EXTRA(Binding, out).node = binding;
        return;
    }
    if (binding == d->relative_ok) {
        Fill_Cell_Header(out, v);
        out->payload = v->payload;
        Set_Binding_May_Manage(out, NOD(d->specifier));
        return;
    }
    Derelativize_Fill_First(out, v, binding, d);
}

void Copy_Bound_Cells(
    RELVAL *dest, const RELVAL *src, uint32_t count, Derelativizer *d,
    uint32_t bind_from, Loop_Body_Binding *lb);

// The word just copied into v is bound to the loop variable it names.
inline void Bind_If_Loop_Var(RELVAL *v, Loop_Body_Binding *lb)
{
    int32_t index = Loop_Var_Index(lb, v);
    if (index > 0) {
        EXTRA(Binding, v).node = NOD(lb->context);  // managed
        PAYLOAD(Any, v).second.i32 = index;
    }
}

// Copies a word (bound when `bind` says so) or a cell of an inert kind,
// the cells met most; false, writing nothing, for a cell of another class.
[[gnu::always_inline]] inline bool Did_Copy_Word_Or_Inert(
    RELVAL *dest, const RELVAL *src, uint8_t cell_class, bool bind,
    Derelativizer *d, Loop_Body_Binding *lb
){
    OXL_ASSERT(
        KIND_BYTE(src) == OXL_QUOTED
        or KIND_BYTE(src) % OXL_64 == CELL_KIND(src));
    if (cell_class == LOOP_CELL_WORD) {
        Derelativize_Fill(dest, src, d);
        if (bind)
            Bind_If_Loop_Var(dest, lb);
        return true;
    }
    if (cell_class == LOOP_CELL_INERT) {
        Fill_Cell_Header(dest, src);  // not bindable: extra is data
        dest->payload = src->payload;
        dest->extra = src->extra;
        return true;
    }
    return false;
}

// The cells of a nested array: most (paths, groups) hold only words and
// inert cells, copied here in line without a call; from the first cell of
// another class on, Copy_Bound_Cells copies the rest.
[[gnu::always_inline]] inline void Copy_Nested_Cells(
    RELVAL *dest, const RELVAL *src, uint32_t count, Derelativizer *d,
    uint32_t bind_from, Loop_Body_Binding *lb)
{
    uint32_t n = 0;
    for (; n < count; ++n) {
        uint8_t cell_class = Loop_Cells.classes[KIND_BYTE(src + n)];
        if (not Did_Copy_Word_Or_Inert(
            dest + n, src + n, cell_class, n >= bind_from, d, lb
        )){
            break;
        }
    }
    if (n < count) {
        Copy_Bound_Cells(
            dest + n, src + n, count - n, d,
            bind_from > n ? bind_from - n : 0, lb);
    }
}

// The cells Copy_Bound_Cells does not copy in line, into a cell to be
// filled; true for an array or path, which is then copied in turn.
[[gnu::noinline]] bool Copy_Other_Cell(
    RELVAL *dest, const RELVAL *src, uint8_t cell_class, bool bind,
    Loop_Body_Binding *lb, OXLSPEC *specifier
){
    Prepare_Fill_Cell(dest);
    Derelativize_Cell(dest, src, specifier);
    switch (cell_class) {
      // Quote levels in the kind byte change neither the payload nor the
      // binding, so a quoted word or array is handled as it is.
      case LOOP_CELL_QUOTED_WORD:
        if (bind)
            Bind_If_Loop_Var(dest, lb);
        return false;

      case LOOP_CELL_QUOTED_ARRAY:
        return true;

      case LOOP_CELL_PAIRED:  // rare: the general walks
        Clonify(dest, LOOP_BODY_FLAGS, OXL_TS_ARRAY_OR_PATH);
        if (bind)
            Bind_Loop_Cell_Slow(dest, lb);
        return false;

      default:
        return false;
    }
}

// The array or path just derelativized into v gets a copy of its whole
// array; its cells are bound from v's index on when `bind` says so.
[[gnu::always_inline]] inline void Copy_Bound_Nested(
    RELVAL *v, bool bind, Loop_Body_Binding *lb, Derelativizer *outer
){
    Fail_If_C_Stack_Overflowing(&v);
    const OXLARR *source = Cell_Array(v);  // fails if freed
    uint32_t len = ARR_LEN(source);
    uintptr_t flags = NODE_FLAG_MANAGED | (source->header.bits & ARRAY_FLAG_NEWLINE_AT_TAIL);
    OXLARR *copy = len > 1
        ? New_Managed_Array_For_Fill(len, flags)  // paths and most groups
        : New_Array_For_Fill(len, flags);

    uint32_t bind_from = UINT32_MAX;  // nothing bound
    if (bind) {
        uint32_t index = VAL_INDEX(v);
        if (index > len)
            lb->past_end = true;
        else
            bind_from = index;
    }
    OXLSPEC *specifier = Array_Cell_Specifier(v);
    if (specifier == outer->specifier)
        Copy_Nested_Cells(ARR_HEAD(copy), ARR_HEAD(source), len, outer, bind_from, lb);
    else {
        Derelativizer d{specifier, nullptr, {nullptr, nullptr}, -1};
        Copy_Bound_Cells(ARR_HEAD(copy), ARR_HEAD(source), len, &d, bind_from, lb);
    }
    Set_Filled_Array_Len(copy, len);

    PAYLOAD(Any, v).first.node = NOD(copy);
    EXTRA(Binding, v).node = nullptr;  // the copy is specific
}

// Derelativizes `count` cells into the cells of an array made by
// New_Array_For_Fill, cloning the arrays and paths among them and binding
// the words from position bind_from on.
void Copy_Bound_Cells(
    RELVAL *dest, const RELVAL *src, uint32_t count, Derelativizer *d,
    uint32_t bind_from, Loop_Body_Binding *lb)
{
    OXLSPEC *specifier = d->specifier;
    for (uint32_t n = 0; n < count; ++n, ++dest, ++src) {
        uint8_t cell_class = Loop_Cells.classes[KIND_BYTE(src)];
        bool bind = n >= bind_from;
        if (Did_Copy_Word_Or_Inert(dest, src, cell_class, bind, d, lb))
            continue;
        bool nested;  // an array or path, copied in turn
        if (cell_class == LOOP_CELL_ARRAY) {
            Derelativize_Fill(dest, src, d);
            nested = true;
        }
        else
            nested = Copy_Other_Cell(dest, src, cell_class, bind, lb, specifier);
        if (nested)
            Copy_Bound_Nested(dest, bind, lb, d);
    }
}

// The array for a copy of the cells of `source`, as Make_Array_For_Copy
// makes it, to be filled whole.
OXLARR *Make_Array_For_Fill_Copy(
    const OXLARR *source, uint32_t len, uintptr_t flags
){
    if (Copy_Takes_File_Line(source, flags))
        return With_File_Line_Of(
            New_Array_For_Fill(len, flags & ~ARRAY_FLAG_HAS_FILE_LINE_UNMASKED), source);
    return New_Array_For_Fill(len, flags);
}

}  // namespace

OXLARR *Copy_Array_Deep_Bind_Loop_Managed(
    const OXLARR *source, uint32_t index, OXLSPEC *specifier,
    uintptr_t flags, Loop_Body_Binding *lb)
{
    OXL_ASSERT(flags == (LOOP_BODY_FLAGS & ~NODE_FLAG_MANAGED));
    OXL_ASSERT(IS_SER_MANAGED(CTX_VARLIST(lb->context)));
    // No spelling is made during the copy, so a canon with no synonym now
    // is matched only by itself.
    lb->sole = nullptr;
    if (lb->count == 1 and LINK_Synonym(lb->canons[0]) == lb->canons[0])
        lb->sole = lb->canons[0];
    uint32_t len = ARR_LEN(source);
    if (index > len)
        index = len;
    uint32_t count = len - index;

    OXLARR *a = Make_Array_For_Fill_Copy(
        source, count, flags | NODE_FLAG_MANAGED | Newline_At_Tail_Of(source));
    Derelativizer d{specifier, nullptr, {nullptr, nullptr}, -1};
    Copy_Bound_Cells(ARR_HEAD(a), ARR_AT(source, index), count, &d, 0, lb);
    Set_Filled_Array_Len(a, count);
    Keep_Source_Lines(a, source, index);
    return a;
}


//=//// RE-RELATIVIZING ///////////////////////////////////////////////////=//

// A relative cell is expected to be a word, an array or a path; quote
// levels in its kind byte ride along, since its payload and binding are
// those of the unquoted value.
OXLARR *Copy_Rerelativized_Array_Deep_Managed(
    const OXLARR *source, OXLARR *before, OXLARR *after
){
    Fail_If_C_Stack_Overflowing(&source);  // recurses per level of nesting

    uint32_t len = ARR_LEN(source);
    OXLARR *a = New_Array_Core(len, NODE_FLAG_MANAGED | Newline_At_Tail_Of(source));

    const RELVAL *src = ARR_HEAD(source);
    RELVAL *dest = ARR_HEAD(a);
    for (; NOT_END(src); ++src, ++dest) {
        if (not IS_RELATIVE(src)) {
            Copy_Cell_Value(dest, src);
            continue;
        }

        OXL_ASSERT(EXTRA(Binding, src).node == NOD(before));
        Copy_Cell_Header(dest, src);
        uint8_t kind = CELL_KIND(src);
        if (ANY_ARRAY_OR_PATH_KIND(kind)) {
            const OXLARR *inner = Cell_Array(src);  // fails if freed
            PAYLOAD(Any, dest).first.node = NOD(
                Copy_Rerelativized_Array_Deep_Managed(inner, before, after));
            PAYLOAD(Any, dest).second = PAYLOAD(Any, src).second;
        }
        else {
            OXL_ASSERT(ANY_WORD_KIND(kind));
            dest->payload = src->payload;
        }
        Init_Cell_Binding(dest, NOD(after));
    }

    Set_Array_Len_And_Terminate(a, len);
    return a;
}


//=//// GROWING BY ONE ////////////////////////////////////////////////////=//

RELVAL *Alloc_Tail_Array(OXLARR *a)
{
    uint32_t len = ARR_LEN(a);
    if (SER_REST(a) < static_cast<uint64_t>(len) + 2)
        Expand_Series(a, len, 1);
    else
        Set_Series_Used(a, len + 1);
    Set_Array_Len_And_Terminate(a, len + 1);

    RELVAL *last = ARR_AT(a, len);
    Init_Trash_Cell_Debug(last);
    return last;
}


//=//// UNCOLOURING ///////////////////////////////////////////////////////=//

namespace {

// The array whose marks a value leads to: an array's or path's, a map's
// pairlist, a context's varlist, under any quote levels (freezing walks
// into quoted values); null for other values.  A freed map fails, unless
// the walk is clearing up after a failure: a walk never marks what it
// cannot reach.  A freed array is passed over (a walk never enters it).
OXLARR *Colorable_Array_Of(const RELVAL *quoted, bool abandoned)
{
    const RELVAL *v = VAL_UNESCAPED(quoted);
    uint8_t kind = CELL_KIND(v);

    if (ANY_ARRAY_OR_PATH_KIND(kind)) {
        OXLARR *a = reinterpret_cast<OXLARR *>(PAYLOAD(Any, v).first.node);
        return Get_Series_Info(a, SERIES_INFO_INACCESSIBLE) ? nullptr : a;
    }

    if (kind == OXL_MAP) {
        OXLARR *pairlist = reinterpret_cast<OXLARR *>(PAYLOAD(Any, v).first.node);
        if (Get_Series_Info(pairlist, SERIES_INFO_INACCESSIBLE)) {
            if (abandoned)
                return nullptr;
            Fail_Series_Data_Freed();
        }
        OXL_ASSERT_AS(
            Get_Array_Flag(pairlist, ARRAY_FLAG_IS_PAIRLIST),
            "GET_ARRAY_FLAG(a, IS_PAIRLIST)"
        );
        return pairlist;
    }

    if (ANY_CONTEXT_KIND(kind))
        return reinterpret_cast<OXLARR *>(PAYLOAD(Any, v).first.node);

    return nullptr;
}

// Clears the marks without recursing: the walk that made them may have
// stopped at the machine-stack limit, and clearing must not go deeper.  The
// arrays still to clear wait in a list, which stays unallocated while
// nothing nested is black.
void Uncolor_Array_Core(OXLARR *a, bool abandoned)
{
    std::vector<OXLARR *> pending;
    while (true) {
        if (Is_Series_Black(a)) {  // a white array: never walked, or cleared
            Clear_Series_Info(a, SERIES_INFO_BLACK);
            OXL_ASSERT(TG_Num_Black_Series > 0);
            --TG_Num_Black_Series;

            for (const RELVAL *item = ARR_HEAD(a); NOT_END(item); ++item) {
                OXLARR *inner = Colorable_Array_Of(item, abandoned);
                if (inner != nullptr and Is_Series_Black(inner))
                    pending.push_back(inner);
            }
        }
        if (pending.empty())
            return;
        a = pending.back();
        pending.pop_back();
    }
}

}  // namespace

void Uncolor_Array(OXLARR *a)
{
    Uncolor_Array_Core(a, false);
}

void Uncolor_Array_Abandoned(OXLARR *a)
{
    Uncolor_Array_Core(a, true);
}

void Uncolor(const RELVAL *v)
{
    OXLARR *a = Colorable_Array_Of(v, false);
    if (a != nullptr) {
        Uncolor_Array(a);
        return;
    }
    OXL_ASSERT_AS(
        not ANY_SERIES_KIND(KIND_BYTE(v)) or Is_Series_White(VAL_SERIES(v)),
        "not ANY_SERIES(v) or Is_Series_White(VAL_SERIES(v))"
    );
}

// Making series and arrays, handing them to the collector, and the length
// helpers that need more than a header.
//
// Every series is manual until handed to the collector: it is listed in
// GC_Manuals, in creation order, unless it was made with NODE_FLAG_MANAGED.
// Sizes are computed in 64 bits, and a series of more than 2,147,483,647
// bytes fails with no-memory before any node is taken.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sys-array-fill.hpp"
#include "sys-node.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-panic.hpp"
#include "sys-fail-stubs.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "sys-feed.hpp"
#include "sys-stack.hpp"

namespace {

// A node whose data could not be allocated goes straight back to the pool:
// it was never listed and holds nothing.
void Release_Unfilled_Node(OXLSER *s) {
    Release_Pool_Unit(SER_POOL, s);
    ++PG_Oxl_Stats->series_freed;
}

// Lists a new manual series, growing the list by 8 entries when full.
void Add_To_Manuals(OXLSER *s) {
    uint32_t used = SER_USED(GC_Manuals);
    if (used + 1 >= SER_REST(GC_Manuals)) {
        Expand_Series(GC_Manuals, used, 8);
        Set_Series_Used(GC_Manuals, used);
    }
    OXLSER **list = reinterpret_cast<OXLSER **>(Series_Data_Raw(GC_Manuals));
    list[used] = s;
    Set_Series_Used(GC_Manuals, used + 1);
    Zero_Series_Tail(GC_Manuals);
}

}  // namespace


[[noreturn]] void Panic_Seek_Width(const OXLSER *s, uint32_t width)
{
    if (IS_FREE_NODE(s))
        Panic_Series_Message(s, "SER_SEEK_RAW asked on freed series");
    printf("SER_SEEK_RAW asked %d on width=%d\n",
           static_cast<int>(width), static_cast<int>(SER_WIDE(s)));
    fflush(stdout);
    panic(s);
}


//=//// SERIES ////////////////////////////////////////////////////////////=//

OXLSER *Make_Series(uint32_t capacity, uint8_t width, uintptr_t flags)
{
    OXL_ASSERT(not (flags & ARRAY_FLAG_HAS_FILE_LINE_UNMASKED));
    OXL_ASSERT(width != 0);  // arrays are made by New_Array_Core

    uint64_t bytes = static_cast<uint64_t>(capacity) * width;
    if (bytes > MAX_SERIES_BYTES)
        Fail_No_Memory(bytes);

    OXLSER *s = New_Series_Node(flags);
    s->info.bits = SERIES_INFO_0_IS_TRUE | FLAG_WIDE_BYTE_OR_0(width);

    if ((flags & SERIES_FLAG_ALWAYS_DYNAMIC) or bytes > sizeof(s->content)) {
        Set_Ser_Len_Byte(s, SERIES_LEN_BYTE_DYNAMIC);
        if (not Try_Alloc_Series_Data(s, capacity)) {
            Release_Unfilled_Node(s);
            Fail_No_Memory(bytes);
        }
        PG_Oxl_Stats->series_bytes += static_cast<int64_t>(bytes);
    }
    else
        OXL_ASSERT(32 % width == 0);

    if (not (flags & NODE_FLAG_MANAGED))
        Add_To_Manuals(s);
    return s;
}

OXLSER *Make_Binary_Series(uint32_t len, uintptr_t flags)
{
    uint64_t capacity = static_cast<uint64_t>(len) + 1;
    if (capacity > MAX_SERIES_BYTES)
        Fail_No_Memory(capacity);
    OXLSER *s = Make_Series(static_cast<uint32_t>(capacity), 1, flags);
    *Series_Data_Raw(s) = 0;
    return s;
}

OXLSER *Manage_Series(OXLSER *s)
{
    if (IS_SER_MANAGED(s))
        Panic_Series_Message(s, "Attempt to manage already managed series");
    Set_Series_Flag(s, NODE_FLAG_MANAGED);
    Remove_From_Manuals(s);
    return s;
}

void Grow_Series_Used(OXLSER *s, uint32_t delta)
{
    uint32_t used = SER_USED(s);
    if (static_cast<uint64_t>(SER_REST(s)) < static_cast<uint64_t>(used) + delta + 1)
        Expand_Series(s, used, delta);
    else
        Set_Series_Used(s, used + delta);

    // Poison the new tail: the caller must write the terminator.
    uint32_t tail = used + delta;
    if (IS_SER_ARRAY(s)) {
        RELVAL *cell = ARR_AT(static_cast<OXLARR *>(s), tail);
        if (
            (cell->header.bits & NODE_FLAG_CELL)
            and not (cell->header.bits & CELL_MASK_NOT_WRITABLE)
        ){
            Init_Trash_Cell_Debug(cell);
        }
    }
    else if (SER_WIDE(s) == 1)
        *SER_SEEK_RAW(1, s, tail) = 0xFE;
}

void Set_Series_Len_Non_String(OXLSER *s, uint32_t n)
{
    OXL_ASSERT(not IS_SER_STRING(s));
    if (IS_SER_ARRAY(s))
        Set_Array_Len_And_Terminate(static_cast<OXLARR *>(s), n);
    else {
        Set_Series_Used(s, n);
        Zero_Series_Tail(s);
    }
}

uint32_t SER_LEN(const OXLSER *s)
{
    if (IS_SER_STRING(s))
        return STR_LEN(static_cast<const OXLSTR *>(s));
    return SER_USED(s);
}

uint32_t VAL_LEN_HEAD(const RELVAL *v)
{
    if (CELL_KIND(v) == OXL_BINARY) {
        const OXLSER *s = reinterpret_cast<const OXLSER *>(PAYLOAD(Any, v).first.node);
        if (Get_Series_Info(s, SERIES_INFO_INACCESSIBLE))
            Fail_Series_Data_Freed();
        return SER_USED(s);
    }
    return SER_LEN(VAL_SERIES(v));
}


//=//// ARRAYS ////////////////////////////////////////////////////////////=//

// An array asked to carry a file and line takes those of the array the
// innermost frame runs, so that code made by REDUCE, COMPOSE, COPY and the
// like reports where it was made.  A variadic feed, an array without them,
// and the time before the frame stack exists (the top frame is null or
// trash then) leave the new array without both the flag and the mark of
// its LINK.  One look at the top frame: nothing is paid per evaluator step.
static void Take_File_Line_Of_Running_Array(OXLARR *a)
{
    const OXLFRM *f = TG_Top_Frame;
    if (f != nullptr and not IS_POINTER_TRASH_DEBUG(f)) {
        const OXLARR *running = f->feed->array;
        if (
            running != nullptr and not FEED_IS_VARIADIC(f->feed)
            and Get_Array_Flag(running, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED)
        ){
            LINK(a).node = LINK(running).node;
            MISC(a).line = MISC(running).line;
            return;
        }
    }
    Clear_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED);
    Clear_Series_Flag(a, SERIES_FLAG_LINK_NODE_NEEDS_MARK);
}

// Prepares `count` cells from `cells` on.  The block is aligned as a whole
// (every cell is a whole number of alignments long), so the alignment is
// checked once; the checked build prepares each cell the usual way, which
// also records where it was prepared.
static inline void Prepare_Cell_Run(RELVAL *cells, uint32_t count)
{
    static_assert(sizeof(RELVAL) % alignof(RELVAL) == 0);
    Check_Cell_Alignment(cells, Oxl_Where::current());
  #if OXL_CHECKED
    for (uint32_t n = 0; n < count; ++n)
        Prepare_Array_Cell(cells + n);
  #else
    for (uint32_t n = 0; n < count; ++n)
        Set_Cell_Header_32(cells + n, CELL_HEADER_PREPARED);
  #endif
}

void Prepare_Array_Cells(OXLARR *a, uint32_t capacity)
{
    uint32_t rest = a->content.dynamic.rest;
    RELVAL *cells = reinterpret_cast<RELVAL *>(a->content.dynamic.data);
    OXL_ASSERT(rest >= 1);

    if (not Get_Series_Flag(a, SERIES_FLAG_FIXED_SIZE))
        Prepare_Cell_Run(cells, rest - 1);
    else {
        OXL_ASSERT(capacity < rest);
        Prepare_Cell_Run(cells, capacity);
        Set_Cell_Header_32(cells + capacity, NODE_FLAG_NODE);
        for (uint32_t n = capacity + 1; n + 1 < rest; ++n) {
            Prepare_Array_Cell(cells + n);
            Init_Trash_Cell_Debug(cells + n);
        }
    }
    // The block's last cell: an END that no write may overwrite.
    Check_Cell_Alignment(cells + rest - 1, Oxl_Where::current());
    Set_Cell_Header_32(cells + rest - 1, NODE_FLAG_NODE);
}

// Cells prepared past the new END each time the length reaches the cells
// not prepared yet, so that growth one cell at a time prepares them in runs.
constexpr uint32_t FORMAT_AHEAD_CELLS = 2048;  // 64 KiB

void Format_Array_Capacity(OXLSER *s, uint32_t n)
{
    OXL_ASSERT(IS_SER_ARRAY(s) and IS_SER_DYNAMIC(s));
    uint32_t from = Formatted_End(s);
    if (n < from)
        return;

    uint32_t last = s->content.dynamic.rest - 1;  // the block's END
    uint64_t to = static_cast<uint64_t>(n) + 1 + FORMAT_AHEAD_CELLS;
    if (to > last)
        to = last;
    RELVAL *cells = reinterpret_cast<RELVAL *>(s->content.dynamic.data);
    Prepare_Cell_Run(cells + from, static_cast<uint32_t>(to) - from);
    s->content.dynamic.unformatted = last - static_cast<uint32_t>(to);
}

// What every new array gets after its cells: a place among the manual
// series unless it is managed, the file and line asked for, the count.
static inline void Finish_New_Array(OXLARR *a, uintptr_t flags)
{
    if (not (flags & NODE_FLAG_MANAGED))
        Add_To_Manuals(a);

    if (flags & ARRAY_FLAG_HAS_FILE_LINE_UNMASKED) {
        OXL_ASSERT(flags & SERIES_FLAG_LINK_NODE_NEEDS_MARK);
        Take_File_Line_Of_Running_Array(a);
    }

    ++PG_Oxl_Stats->made_blocks;
}

// New_Dynamic_Array_Node when a pool is empty, the pools do not serve the
// size, or every allocation is a heap one (K7_ALWAYS_MALLOC).
[[gnu::noinline]] OXLARR *New_Dynamic_Array_Node_General(
    uintptr_t flags, uint64_t cells
){
    uint64_t bytes = cells * sizeof(RELVAL);
    if (bytes > MAX_SERIES_BYTES)
        Fail_No_Memory(bytes);
    OXLARR *a = static_cast<OXLARR *>(
        Try_New_Pooled_Array_Node(flags, static_cast<uint32_t>(cells)));
    if (a == nullptr) {
        a = static_cast<OXLARR *>(New_Series_Node(flags));
        a->info.bits = SERIES_INFO_0_IS_TRUE | FLAG_WIDE_BYTE_OR_0(0)
            | FLAG_LEN_BYTE_OR_255(SERIES_LEN_BYTE_DYNAMIC);
        if (not Try_Alloc_Series_Data(a, cells)) {
            Release_Unfilled_Node(a);
            Fail_No_Memory(bytes);
        }
    }
    PG_Oxl_Stats->series_bytes += static_cast<int64_t>(bytes);
    return a;
}

OXLARR *New_Array_Core(uint32_t capacity, uintptr_t flags)
{
    bool dynamic = (flags & SERIES_FLAG_ALWAYS_DYNAMIC) or capacity > 1;
    OXL_ASSERT(not (flags & SERIES_FLAG_ALWAYS_DYNAMIC) or capacity >= 1);

    OXLARR *a;
    if (dynamic) {
        a = New_Dynamic_Array_Node(flags, static_cast<uint64_t>(capacity) + 1);
        Prepare_Array_Cells(a, capacity);
        OXL_ASSERT(IS_END(ARR_HEAD(a)));
    }
    else {
        a = static_cast<OXLARR *>(New_Series_Node(flags));
        Prepare_Array_Cell(reinterpret_cast<RELVAL *>(&a->content));
        a->info.bits = SERIES_INFO_0_IS_TRUE;  // width 0, length byte 0
    }

    Finish_New_Array(a, flags);
    return a;
}

OXLARR *New_Array_For_Fill(uint32_t len, uintptr_t flags)
{
    OXL_ASSERT(not (flags & (SERIES_FLAG_ALWAYS_DYNAMIC | SERIES_FLAG_FIXED_SIZE)));
    if (len <= 1)  // a singular array: its one cell is prepared as usual
        return New_Array_Core(len, flags);

    OXLARR *a = New_Dynamic_Array_Node(flags, static_cast<uint64_t>(len) + 1);
    Format_Cells_For_Fill(a, len);  // the caller writes cells 0 to len - 1
    Finish_New_Array(a, flags);
    return a;
}

OXLARR *New_Prepared_Array_For_Fill(uint32_t len, uintptr_t flags)
{
    OXLARR *a = New_Array_For_Fill(len, flags);
  #if OXL_CHECKED
    // New_Array_For_Fill prepared them already.
  #else
    if (len > 1)  // a singular array's one cell is prepared already
        Prepare_Cell_Run(reinterpret_cast<RELVAL *>(a->content.dynamic.data), len);
  #endif
    return a;
}

OXLARR *New_Singular_Array(uintptr_t flags)
{
    OXL_ASSERT(not (flags & SERIES_FLAG_ALWAYS_DYNAMIC));
    OXLARR *a = New_Array_Core(1, flags | SERIES_FLAG_FIXED_SIZE);
    Set_Ser_Len_Byte(a, 1);
    return a;
}


//=//// SERIES EDITING ////////////////////////////////////////////////////=//
//
// Width-generic edits: appending and inserting units, reserving capacity,
// copying byte-level sequences, removing units (with the head bias), giving
// the bias back, resetting and clearing.  Arrays, strings and byte series
// differ only in their terminator: an END cell for an array, a zero unit for
// everything else.
//
// Removing units at the head of a dynamic series moves `data` forward and
// counts the skipped units in the bias instead of moving what remains; the
// bias is given back once it reaches 4,096 (or exceeds the capacity left),
// so queues and consuming walks pay only pointer arithmetic while the wasted
// head room stays bounded.

namespace {

// Head room beyond this is given back rather than kept.
constexpr uint32_t MAX_KEPT_BIAS = 4096;

// The head bias is a 16-bit count; a removal that would push it past this
// gives the old bias back and moves the content instead.
constexpr uint64_t MAX_SERIES_BIAS = 0xFFFF;

// Writes the terminator at `used`: an END for an array, a zero unit
// otherwise.
void Terminate_Series(OXLSER *s) {
    if (IS_SER_ARRAY(s))
        Set_Array_Len_And_Terminate(static_cast<OXLARR *>(s), SER_USED(s));
    else
        Zero_Series_Tail(s);
}

// Gives the whole bias back to the capacity, leaving the units where they
// are (so `data` then points at whatever the head room held).
void Give_Back_Bias(OXLSER *s) {
    uint32_t bias = SER_BIAS(s);
    if (bias == 0)
        return;
    s->content.dynamic.rest += bias;
    s->content.dynamic.data -= static_cast<size_t>(bias) * SER_WIDE(s);
    Set_Series_Bias(s, 0);
}

// Math overflow ("math or number overflow").
[[noreturn]] void Fail_Math_Overflow(void) {
    fail(Error_Overflow());
}

}  // namespace


void Append_Series(OXLSER *s, const void *units, uint32_t count)
{
    OXL_ASSERT(not IS_SER_ARRAY(s));
    uint32_t old = SER_USED(s);
    uint32_t wide = SER_WIDE(s);
    Grow_Series_Used(s, count);
    memcpy(SER_SEEK_RAW(wide, s, old), units, static_cast<size_t>(count) * wide);
    Zero_Series_Tail(s);
}

void Append_Values_Len(OXLARR *a, const RELVAL *cells, uint32_t count)
{
    uint32_t old = ARR_LEN(a);
    Grow_Series_Used(a, count);
    memcpy(
        static_cast<void *>(ARR_AT(a, old)), cells,
        static_cast<size_t>(count) * sizeof(RELVAL)
    );
    Set_Array_Len_And_Terminate(a, old + count);
}

uint32_t Insert_Series(OXLSER *s, uint32_t index, const void *units, uint32_t count)
{
    uint32_t used = SER_USED(s);
    if (index > used)
        index = used;
    Expand_Series(s, index, count);
    uint32_t wide = SER_WIDE(s);
    memcpy(SER_SEEK_RAW(wide, s, index), units, static_cast<size_t>(count) * wide);
    return index + count;
}

void Extend_Series(OXLSER *s, uint32_t count)
{
    OXL_ASSERT(not IS_SER_STRING(s));
    uint32_t old = SER_USED(s);
    Grow_Series_Used(s, count);

    // Growing poisoned the new tail; the length goes back to what it was,
    // and so does the terminator.
    Set_Series_Len_Non_String(s, old);
}

OXLSER *Copy_Sequence_Core(const OXLSER *s, uintptr_t flags)
{
    OXL_ASSERT(not IS_SER_ARRAY(s));
    uint32_t len = SER_USED(s);
    uint32_t wide = SER_WIDE(s);
    uint64_t capacity = static_cast<uint64_t>(len) + 1;

    OXLSER *copy;
    if (IS_SER_STRING(s)) {
        const OXLSTR *str = static_cast<const OXLSTR *>(s);
        OXL_ASSERT(not IS_STR_SYMBOL(str));
        copy = Make_Series(
            static_cast<uint32_t>(capacity), 1,
            flags | SERIES_FLAG_IS_STRING | SERIES_FLAG_STRING_NONSYMBOL
        );
        LINK(copy).node = nullptr;  // no bookmark
        MISC(copy).length = STR_LEN(str);
    }
    else
        copy = Make_Series(static_cast<uint32_t>(capacity), static_cast<uint8_t>(wide), flags);

    memcpy(Series_Data_Raw(copy), Series_Data_Raw(s), static_cast<size_t>(len) * wide);
    Set_Series_Used(copy, len);
    Zero_Series_Tail(copy);
    return copy;
}

OXLSER *Copy_Sequence_At_Len_Extra(
    const OXLSER *s, uint32_t index, uint32_t len, uint32_t extra
){
    OXL_ASSERT(not IS_SER_ARRAY(s));
    OXL_ASSERT(static_cast<uint64_t>(index) + len <= SER_USED(s));
    uint32_t wide = SER_WIDE(s);

    uint64_t capacity = static_cast<uint64_t>(len) + 1 + extra;
    if (capacity * wide > MAX_SERIES_BYTES)
        Fail_No_Memory(capacity * wide);

    // A plain series of the same width: a copy out of a string carries no
    // string flags.
    OXLSER *copy = Make_Series(static_cast<uint32_t>(capacity), static_cast<uint8_t>(wide), 0);
    memcpy(
        Series_Data_Raw(copy), SER_SEEK_RAW(wide, s, index),
        static_cast<size_t>(len) * wide
    );
    Set_Series_Used(copy, len);
    Zero_Series_Tail(copy);
    return copy;
}

void Remove_Series_Units(OXLSER *s, uint32_t index, int32_t count)
{
    OXL_ASSERT(count >= 0);
    if (count <= 0)
        return;

    uint32_t used = SER_USED(s);
    uint32_t wide = SER_WIDE(s);
    uint32_t n = static_cast<uint32_t>(count);

    if (IS_SER_DYNAMIC(s) and index == 0) {
        if (n > used)
            n = used;
        uint32_t left = used - n;
        uint64_t bias = SER_BIAS(s);
        uint64_t sum = bias + n;

        // Everything checked before anything changes.
        if (left != 0 and sum > MAX_SERIES_BYTES)
            Fail_Math_Overflow();

        s->content.dynamic.used = left;

        if (left == 0) {  // nothing remains: the whole bias comes back
            Give_Back_Bias(s);
            Terminate_Series(s);
            return;
        }

        if (sum > MAX_SERIES_BIAS) {
            // Too far for the bias to count: give the old bias back and move
            // what remains down to the start of the allocation.
            uint8_t *from = s->content.dynamic.data + static_cast<size_t>(n) * wide;
            Give_Back_Bias(s);
            memmove(s->content.dynamic.data, from, static_cast<size_t>(left) * wide);
            Terminate_Series(s);
            return;
        }

        // The units after the removed ones stay where they are, and so does
        // the terminator after them.
        Set_Series_Bias(s, static_cast<uint32_t>(sum));
        s->content.dynamic.rest -= n;
        s->content.dynamic.data += static_cast<size_t>(n) * wide;
        if (sum >= MAX_KEPT_BIAS or sum > s->content.dynamic.rest)
            Unbias_Series(s, true);
        return;
    }

    if (index >= used)
        return;

    if (static_cast<uint64_t>(index) + n >= used) {
        Set_Series_Used(s, index);
        Terminate_Series(s);
        return;
    }

    uint8_t *data = Series_Data_Raw(s);
    memmove(
        data + static_cast<size_t>(index) * wide,
        data + (static_cast<size_t>(index) + n) * wide,
        static_cast<size_t>(used - index - n) * wide
    );
    Set_Series_Used(s, used - n);
    Terminate_Series(s);
}

void Remove_Series_Len(OXLSER *s, uint32_t index, uint32_t count)
{
    if (
        not IS_SER_STRING(s)
        or IS_STR_SYMBOL(static_cast<OXLSTR *>(s))
    ){
        OXL_ASSERT(count <= static_cast<uint32_t>(INT32_MAX));
        Remove_Series_Units(s, index, static_cast<int32_t>(count));
        return;
    }

    // A string counts in codepoints; the stretch is clamped to the length,
    // so no seek goes past the tail.
    OXLSTR *str = static_cast<OXLSTR *>(s);
    uint32_t len = STR_LEN(str);
    uint32_t size = STR_SIZE(str);
    if (index > len)
        index = len;
    if (count > len - index)
        count = len - index;
    if (count == 0)
        return;

    uint8_t *p = Seek_String_At_Codepoint(str, index);
    uint8_t *q = Seek_String_At_Codepoint(str, index + count);
    uint32_t head_bytes = static_cast<uint32_t>(p - STR_HEAD(str));
    uint32_t cut = static_cast<uint32_t>(q - p);

    Remove_Series_Units(s, head_bytes, static_cast<int32_t>(cut));
    Free_String_Bookmarks(str);
    Set_String_Len_Size(str, len - count, size - cut);
}

void Unbias_Series(OXLSER *s, bool keep)
{
    OXL_ASSERT(IS_SER_DYNAMIC(s));
    uint32_t bias = SER_BIAS(s);
    if (bias == 0)
        return;

    uint8_t *old_data = s->content.dynamic.data;
    Give_Back_Bias(s);
    if (not keep)
        return;  // the caller rewrites the content

    memmove(
        s->content.dynamic.data, old_data,
        static_cast<size_t>(s->content.dynamic.used) * SER_WIDE(s)
    );
    Terminate_Series(s);
}

void Reset_Array(OXLARR *a)
{
    if (IS_SER_DYNAMIC(a))
        Give_Back_Bias(a);
    Set_Array_Len_And_Terminate(a, 0);
}

uint8_t *Reset_Buffer(OXLSER *buf, uint32_t len)
{
    if (buf == nullptr)
        panic("buffer not yet allocated");
    OXL_ASSERT(not IS_SER_STRING(buf));
    OXL_ASSERT(not Get_Series_Flag(buf, SERIES_FLAG_STACK_LIFETIME));
    OXL_ASSERT(IS_SER_DYNAMIC(buf));

    Set_Series_Used(buf, 0);
    Unbias_Series(buf, true);
    Expand_Series(buf, 0, len);
    return Series_Data_Raw(buf);
}

void Clear_Series(OXLSER *s)
{
    // Zeroing cells would leave no valid header in them, so arrays are
    // never cleared this way.
    OXL_ASSERT(not IS_SER_ARRAY(s));
    OXL_ASSERT(not Get_Series_Info(
        s, SERIES_INFO_FROZEN | SERIES_INFO_HOLD | SERIES_INFO_PROTECTED));

    if (IS_SER_DYNAMIC(s)) {
        Give_Back_Bias(s);
        memset(
            s->content.dynamic.data, 0,
            static_cast<size_t>(s->content.dynamic.rest) * SER_WIDE(s)
        );
    }
    else
        memset(s->content.fixed, 0, sizeof(s->content.fixed));

    Zero_Series_Tail(s);
}


//=//// SERIES CHECKS /////////////////////////////////////////////////////=//

void Assert_Series_Term_Core(const OXLSER *s)
{
    uint32_t used = SER_USED(s);
    if (IS_SER_ARRAY(s)) {
        const RELVAL *tail = ARR_AT(static_cast<const OXLARR *>(s), used);
        if (not IS_END(tail))
            panic(tail);
        return;
    }

    uint32_t wide = SER_WIDE(s);
    const uint8_t *tail = SER_SEEK_RAW(wide, s, used);
    for (uint32_t n = 0; n < wide; ++n)
        if (tail[n] != 0)
            panic(s);
}

void Assert_Series_Core(const OXLSER *s)
{
    if (IS_FREE_NODE(s))
        panic(s);

    uint8_t info0 = static_cast<uint8_t>(s->info.bits & 0xFF);
    if (
        not (info0 & SERIES_INFO_0_IS_TRUE)
        or (info0 & (SERIES_INFO_1_IS_FALSE | SERIES_INFO_7_IS_FALSE))
    ){
        panic(s);
    }

    if (SER_USED(s) >= SER_REST(s))
        panic(s);

    Assert_Series_Term_Core(s);
}

[[noreturn]] void Panic_Series_Debug(const OXLSER *s)
{
    fflush(stdout);
    fflush(stderr);
    fprintf(stderr, "%s", IS_SER_MANAGED(s) ? "managed" : "unmanaged");
    fprintf(stderr, " series");
    fprintf(stderr, " was likely ");
    fprintf(stderr, "%s", IS_SER_FREE(s) ? "freed" : "created");
    // A panic may be handed anything that looks like a series by its first
    // bytes, such as a corrupted cell: only a unit of the node pool is known
    // to hold a whole node, so only there is the recorded tick read.
    if (Is_Node_Pool_Unit(s))
        fprintf(stderr, " during evaluator tick: %lu\n", static_cast<unsigned long>(s->tick));
    else
        fprintf(stderr, " during evaluator tick: unknown (not a node of the pool)\n");
    fflush(stderr);
    panic("Executable not built with DEBUG_SERIES_ORIGINS, no more info");
}

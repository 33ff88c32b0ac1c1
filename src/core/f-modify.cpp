// INSERT, APPEND and CHANGE of arrays, strings and binaries, and the
// soundness check of arrays.
//
// Newline markers are kept as the molder shows them: items carry their own
// CELL_FLAG_NEWLINE_BEFORE; a splice that came from the end of a line
// (its source's next cell, or its source's tail flag) leaves a line break
// after the new material; material appended after a line break at the
// target's tail takes that break on its first cell.

#include <cstdint>
#include <cstring>

#include "sys-modify.hpp"

#include "sys-fail-stubs.hpp"
#include "sys-mold.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-protect.hpp"
#include "sys-string-build.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-string.hpp"
#include "tmp-errfuncs.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-value.hpp"


bool Has_Room_To_Append_One(const OXLARR *array)
{
    if (not IS_SER_DYNAMIC(array))
        return false;
    uint32_t tail = array->content.dynamic.used;
    return uint64_t{array->content.dynamic.rest} >= uint64_t{tail} + 2
        and tail + 1 < Formatted_End(array);
}

// The commonest modification: one value, no /LINE, /PART or /DUP, put at
// the tail of a block whose next cell is already prepared and is not the
// last cell of its capacity.  It is written where it goes: nothing moves,
// so the value need not be copied out first.  The block has such room
// (Has_Room_To_Append_One).
void Append_One_In_Place(OXLARR *array, const RELVAL *source)
{
    OXL_ASSERT(Has_Room_To_Append_One(array));
    uint32_t tail = array->content.dynamic.used;

    RELVAL *dest = ARR_AT(array, tail);
    Prepare_Array_Cell(dest);  // as growing the block would: it may hold a removed item
    Copy_Cell_Value(dest, source);
    Set_Array_Len_And_Terminate(array, tail + 1);
    if (Get_Array_Flag(array, ARRAY_FLAG_NEWLINE_AT_TAIL)) {
        SET_CELL_FLAG(dest, NEWLINE_BEFORE);
        Clear_Array_Flag(array, ARRAY_FLAG_NEWLINE_AT_TAIL);
    }

  #if OXL_CHECKED
    Assert_Array_Range_Core(array, tail, tail + 1);
  #endif
}

// The same, or false with nothing done when the block has no such room.
bool Did_Append_One_In_Place(OXLARR *array, const RELVAL *source)
{
    if (not Has_Room_To_Append_One(array))
        return false;
    Append_One_In_Place(array, source);
    return true;
}

namespace {

// The general path, kept out of line so that the fast path before it
// pays for none of its set-up.
[[gnu::noinline]] uint32_t Modify_Array_Core(
    Oxl_Symbol verb, OXLARR *array, uint32_t index, const RELVAL *source,
    uint32_t flags, int32_t part, int32_t dups
){
    if (verb != SYM_INSERT and verb != SYM_APPEND and verb != SYM_CHANGE)
        panic("Modify_Array: verb is not INSERT, APPEND or CHANGE");

    // CHANGE with null changes to nothing: a splice of no items.
    bool nothing = verb == SYM_CHANGE and KIND_BYTE(source) == OXL_NULLED;

    if ((KIND_BYTE(source) == OXL_NULLED and not nothing) or dups < 1)
        return verb == SYM_APPEND ? 0 : index;

    uint32_t tail = ARR_LEN(array);
    if (verb == SYM_APPEND or index > tail)
        index = tail;

    // The cells to put in: `len` of them from `src`, read through
    // `specifier`.  A single value is first copied out, so that it stays
    // valid however the target moves.
    OXLVAL single;
    Prepare_Stack_Cell(&single);
    const RELVAL *src;
    OXLSPEC *specifier = SPECIFIED;
    uint32_t len;
    bool tail_newline = (flags & AM_LINE) != 0;
    OXLARR *self_copy = nullptr;

    if (nothing) {
        src = nullptr;
        len = 0;
    }
    else if (not (flags & AM_SPLICE)) {
        Copy_Cell_Value(&single, source);
        src = &single;
        len = 1;
    }
    else {
        const RELVAL *unquoted = VAL_UNESCAPED(source);
        OXLARR *src_array = Cell_Array(unquoted);
        uint32_t src_index = VAL_INDEX(unquoted);
        uint32_t src_len = ARR_LEN(src_array);
        specifier = Array_Cell_Specifier(unquoted);

        len = src_index >= src_len ? 0 : src_len - src_index;
        if (
            verb != SYM_CHANGE and (flags & AM_PART)
            and static_cast<uint32_t>(part) < len
        ){
            len = static_cast<uint32_t>(part);
        }

        if (not tail_newline) {
            if (src_index + len >= src_len)
                tail_newline = Get_Array_Flag(src_array, ARRAY_FLAG_NEWLINE_AT_TAIL);
            else if (len == 0)
                tail_newline = false;
            else
                tail_newline = GET_CELL_FLAG(
                    ARR_AT(src_array, src_index + len), NEWLINE_BEFORE);
        }

        if (src_array == array) {
            // Inserting an array into itself: take its items as they are
            // before the target changes.
            self_copy = Copy_Array_At_Max_Shallow(
                src_array, src_index, specifier, len);
            src = ARR_HEAD(self_copy);
            specifier = SPECIFIED;
        }
        else
            src = len == 0 ? nullptr : ARR_AT(src_array, src_index);
    }

    bool head_newline = index == tail
        and Get_Array_Flag(array, ARRAY_FLAG_NEWLINE_AT_TAIL);

    uint64_t total64 = static_cast<uint64_t>(dups) * len;
    if (total64 + tail >= UINT32_MAX)
        Fail_No_Memory((total64 + tail + 1) * sizeof(RELVAL));
    uint32_t total = static_cast<uint32_t>(total64);

    if (verb != SYM_CHANGE)
        Expand_Series(array, index, total);
    else {
        uint32_t replaced = part < 0 ? 0 : static_cast<uint32_t>(part);
        if (replaced > tail - index)
            replaced = tail - index;
        if (total > replaced)
            Expand_Series(array, index, total - replaced);
        else if (total < replaced and (flags & AM_PART))
            Remove_Series_Units(array, index, static_cast<int32_t>(replaced - total));
        // Without /PART the cells past the overwritten ones stay.
    }

    uint32_t at = index;
    for (int32_t dup = 0; dup < dups; ++dup) {
        for (uint32_t n = 0; n < len; ++n, ++at) {
            RELVAL *dest = ARR_AT(array, at);
            Derelativize_Cell(dest, src + n, specifier);
            if (n != 0)
                continue;
            if (dup == 0) {
                if (head_newline) {
                    SET_CELL_FLAG(dest, NEWLINE_BEFORE);
                    Clear_Array_Flag(array, ARRAY_FLAG_NEWLINE_AT_TAIL);
                }
            }
            else if (tail_newline)
                SET_CELL_FLAG(dest, NEWLINE_BEFORE);
        }
    }

    if (tail_newline) {
        if (at == ARR_LEN(array))
            Set_Array_Flag(array, ARRAY_FLAG_NEWLINE_AT_TAIL);
        else
            SET_CELL_FLAG(ARR_AT(array, at), NEWLINE_BEFORE);
    }

    if ((flags & AM_LINE) and ARR_LEN(array) != 0)
        SET_CELL_FLAG(ARR_HEAD(array), NEWLINE_BEFORE);

    if (self_copy)
        Free_Unmanaged_Series(self_copy);

  #if OXL_CHECKED
    // Only what this call touched: the cells written and those it moved
    // (from the index to the tail when the length changed), and the spare
    // cells a shrink gave back to the capacity.  A loop of appends so
    // stays linear.
    uint32_t new_tail = ARR_LEN(array);
    uint32_t checked_to = new_tail == tail ? index + total
        : new_tail > tail ? new_tail : tail + 1;
    Assert_Array_Range_Core(array, index, checked_to);
  #endif

    return verb == SYM_APPEND ? 0 : index + total;
}

}  // namespace


uint32_t Modify_Array(
    Oxl_Symbol verb, OXLARR *array, uint32_t index, const RELVAL *source,
    uint32_t flags, int32_t part, int32_t dups
){
    if (
        flags == 0 and dups == 1
        and (verb == SYM_APPEND or (verb == SYM_INSERT and index >= ARR_LEN(array)))
        and KIND_BYTE(source) != OXL_NULLED
        and Did_Append_One_In_Place(array, source)
    ){
        return verb == SYM_APPEND ? 0 : ARR_LEN(array);
    }
    return Modify_Array_Core(verb, array, index, source, flags, part, dups);
}


//=//// STRINGS AND BINARIES //////////////////////////////////////////////=//
//
// A series that holds text (every string, and a binary that aliases one)
// takes only valid UTF-8 without zero bytes, cut and joined at codepoint
// boundaries, and keeps its codepoint length and bookmark true.  The source
// is reduced to one run of bytes (its own, or a copy in the mold buffer or
// the byte buffer when it could move or is the target itself), limited,
// and then copied in as many times as asked.

uint32_t Count_UTF8_Codepoints(const uint8_t *bp, size_t size)
{
    uint32_t count = 0;
    for (size_t n = 0; n < size; ++n)
        if (not Is_Continuation_Byte(bp[n]))
            ++count;
    return count;
}

Text_Bytes_Fault Scan_Text_Bytes(const uint8_t *bp, size_t size, uint32_t *count_out)
{
    uint32_t count = 0;
    size_t n = 0;
    while (n < size) {
        uint8_t b = bp[n];
        if (b == 0)
            return TEXT_BYTES_ZERO_BYTE;
        if (b < 0x80) {
            ++n;
            ++count;
            continue;
        }
        uint32_t c;
        size_t remaining = size - n;
        const uint8_t *last = Scan_UTF8_Sequence(&c, bp + n, &remaining);
        if (last == nullptr)
            return TEXT_BYTES_BAD_UTF8;
        n = static_cast<size_t>(last - bp) + 1;
        ++count;
    }
    *count_out = count;
    return TEXT_BYTES_SOUND;
}

[[noreturn]] void Fail_Incomplete_UTF8() {
    fail("Can't mutate aliased string as binary to incomplete UTF-8");
}

void Fail_If_Inside_Codepoint(const OXLSER *s, uint64_t offset)
{
    if (not IS_SER_STRING(s))
        return;
    if (offset < SER_USED(s) and Is_Continuation_Byte(Series_Data_Raw(s)[offset]))
        fail("Index at codepoint to modify string-aliased-BINARY!");
}

namespace {

// The codepoints of bytes bound for text: they must be valid UTF-8 without
// a zero byte.
uint32_t Count_Text_Bytes_May_Fail(const uint8_t *bp, size_t size)
{
    uint32_t count = 0;
    switch (Scan_Text_Bytes(bp, size, &count)) {
      case TEXT_BYTES_SOUND:
        break;
      case TEXT_BYTES_ZERO_BYTE:
        fail(Error_Illegal_Zero_Byte());
      case TEXT_BYTES_BAD_UTF8:
        fail(Error_Bad_Utf8());
    }
    return count;
}

}  // namespace

bool Has_Room_To_Append_Char(const OXLSTR *str, uint32_t c)
{
    if (
        c == 0 or not IS_SER_DYNAMIC(str)
        or not Get_Series_Flag(str, SERIES_FLAG_STRING_NONSYMBOL)
    ){
        return false;
    }
    // room for the longest encoding and the terminator
    return uint64_t{str->content.dynamic.rest}
        >= uint64_t{str->content.dynamic.used} + 5;
}

// One codepoint put at the tail of a string (not of a binary aliasing it)
// whose capacity has room for it and the terminator: its bytes are written
// there, with no source run to prepare, count or check beyond the codepoint
// itself.  The string has that room, and the codepoint is not the
// forbidden zero (Has_Room_To_Append_Char).
void Append_Char_In_Place(OXLSTR *str, uint32_t c)
{
    OXL_ASSERT(Has_Room_To_Append_Char(str, c));
    uint32_t used = str->content.dynamic.used;

    uint8_t *tail = str->content.dynamic.data + used;
    uint8_t *end = c < 0x80 ? (*tail = static_cast<uint8_t>(c), tail + 1)
        : Write_Codepoint_UTF8(tail, c);
    *end = '\0';
    str->content.dynamic.used = static_cast<uint32_t>(end - str->content.dynamic.data);
    uint32_t new_len = ++MISC(str).length;

    // A bookmark stays true: every codepoint before it stays where it was.
    if (new_len < 32 and LINK_Bookmark(str))
        Free_String_Bookmarks(str);
}

// The same, or false with nothing done when Has_Room_To_Append_Char says no.
static bool Did_Append_Char_In_Place(OXLSTR *str, uint32_t c)
{
    if (not Has_Room_To_Append_Char(str, c))
        return false;
    Append_Char_In_Place(str, c);
    return true;
}

namespace {

// The general path, kept out of line so that the fast path before it
// pays for none of its set-up.
[[gnu::noinline]] uint32_t Modify_String_Or_Binary_Core(
    RELVAL *target, Oxl_Symbol verb, const RELVAL *source,
    uint32_t flags, uint32_t part, int32_t dups
){
    if (verb != SYM_INSERT and verb != SYM_APPEND and verb != SYM_CHANGE)
        panic("Modify_String_Or_Binary: verb is not INSERT, APPEND or CHANGE");

    Fail_If_Value_Read_Only(target, SPECIFIED);

    bool binary = CELL_KIND(target) == OXL_BINARY;
    OXLSER *s = VAL_SERIES(target);
    bool text = IS_SER_STRING(s);
    uint32_t index = VAL_INDEX(target);
    uint32_t used = SER_USED(s);

    // The position: a byte offset, and for a string its codepoint index.
    uint32_t offset;
    if (binary) {
        offset = (verb == SYM_APPEND or index > used) ? used : index;
        if (text)
            Fail_If_Inside_Codepoint(s, offset);
    }
    else {
        OXLSTR *str = STR(s);
        uint32_t len = STR_LEN(str);
        if (index > len)
            Fail_Past_End();
        if (verb == SYM_APPEND) {
            index = len;
            offset = used;  // the tail, found without seeking a codepoint
        }
        else
            offset = static_cast<uint32_t>(STR_AT(str, index) - STR_HEAD(str));
    }

    uint32_t unchanged = verb == SYM_APPEND ? 0 : VAL_INDEX(target);
    bool limited = verb != SYM_CHANGE and (flags & AM_PART);

    static const uint8_t nothing[1] = {0};
    if (KIND_BYTE(source) == OXL_NULLED) {
        if (verb != SYM_CHANGE)
            return unchanged;
        source = nullptr;  // CHANGE to nothing: a deletion
    }
    if (dups < 1 or (limited and part == 0))
        return unchanged;

    // The source as one run of `size` bytes holding `count` codepoints (the
    // count is kept only for text targets).
    uint8_t local[4];
    const uint8_t *src;
    uint32_t size;
    uint32_t count = 0;
    bool counted = false;  // count already known
    DECLARE_MOLD (mo);

    uint8_t k = source ? KIND_BYTE(source) : static_cast<uint8_t>(OXL_NULLED);
    if (source == nullptr) {
        src = nothing;
        size = 0;
        counted = true;
    }
    else if (k == OXL_CHAR) {
        uint32_t c = Cell_Codepoint_Ref(source);
        if (c == 0 and text)
            fail(Error_Illegal_Zero_Byte());
        src = local;
        size = static_cast<uint32_t>(Write_Codepoint_UTF8(local, c) - local);
        count = 1;
        counted = true;
    }
    else if (k == OXL_INTEGER and binary) {
        int64_t i = Cell_Int64(source);
        if (i < 0 or i > 255)
            Fail_Out_Of_Range(source);
        if (text and i == 0)
            fail(Error_Illegal_Zero_Byte());
        if (text and i >= 0x80)
            Fail_Incomplete_UTF8();
        local[0] = static_cast<uint8_t>(i);
        src = local;
        size = 1;
        count = 1;
        counted = true;
    }
    else if (k == OXL_BINARY) {
        OXLSER *bs = Cell_Binary_Series(source);
        size = VAL_LEN_AT(source);
        src = size == 0 ? nothing : Cell_Binary_At(source);
        if (text and IS_SER_STRING(bs) and size != 0 and Is_Continuation_Byte(*src))
            fail("Index codepoint to insert string-aliased-BINARY!");
        if (bs == s and size != 0) {  // the target's own bytes move as it grows
            Set_Series_Len_Non_String(TG_Byte_Buf, 0);
            Append_Series(TG_Byte_Buf, src, size);
            src = Series_Data_Raw(TG_Byte_Buf);
        }
    }
    else if (k == OXL_BLOCK and binary) {
        Join_Binary_In_Byte_Buf(source, -1);
        src = Series_Data_Raw(TG_Byte_Buf);
        size = BIN_LEN(TG_Byte_Buf);
    }
    else if (
        ANY_STRING_KIND(k) and k != OXL_TAG
        and Cell_String_Series(source) != s
    ){
        count = VAL_LEN_AT(source);  // 0 for an index past the tail
        size = 0;
        src = count == 0 ? nothing : Cell_UTF8_Size_At(&size, source);
        counted = true;
    }
    else {
        // Formed: a block's items one after the other with nothing between
        // them, anything else as FORM gives it.
        Push_Mold(mo);
        if (k == OXL_BLOCK) {
            const RELVAL *item = Cell_Array_At(source);
            for (; NOT_END(item); ++item)
                Form_Value(mo, item);
        }
        else
            Form_Value(mo, source);
        src = STR_HEAD(mo->series) + mo->offset;
        size = static_cast<uint32_t>(Mold_Size(mo));
        count = Mold_Len(mo);
        counted = true;
    }

    if (text and not counted)
        count = Count_Text_Bytes_May_Fail(src, size);

    // The limit counts codepoints of the source going into a string, bytes
    // going into a binary; a binary aliasing a string takes whole
    // codepoints only.
    if (limited) {
        if (binary) {
            if (size > part) {
                size = part;
                if (text) {
                    if (Is_Continuation_Byte(src[size]))
                        Fail_Incomplete_UTF8();
                    count = Count_UTF8_Codepoints(src, size);
                }
            }
        }
        else if (count > part) {
            size = static_cast<uint32_t>(Skip_UTF8_Codepoints(src, part) - src);
            count = part;
        }
    }

    // Totals in 64 bits: a /DUP count times a size may pass any series.
    bool line = (flags & AM_LINE) != 0;
    uint64_t total_size = (uint64_t{size} + (line ? 1 : 0)) * static_cast<uint64_t>(dups);
    uint64_t total_count = (uint64_t{count} + (line ? 1 : 0)) * static_cast<uint64_t>(dups);
    uint64_t total_units = binary ? total_size : total_count;

    // What CHANGE replaces: `replaced_size` bytes holding `replaced_count`
    // codepoints at the position.
    uint64_t replaced_size = 0;
    uint32_t replaced_count = 0;
    if (verb == SYM_CHANGE) {
        uint64_t units = (flags & AM_PART) ? part : total_units;
        if (binary) {
            replaced_size = units < used - offset ? units : used - offset;
            if (text) {
                Fail_If_Inside_Codepoint(s, offset + replaced_size);
                replaced_count = Count_UTF8_Codepoints(
                    Series_Data_Raw(s) + offset, replaced_size);
            }
        }
        else {
            OXLSTR *str = STR(s);
            uint32_t avail = STR_LEN(str) - index;
            replaced_count = units < avail ? static_cast<uint32_t>(units) : avail;
            const uint8_t *from = STR_HEAD(str) + offset;
            replaced_size = static_cast<uint64_t>(
                Skip_UTF8_Codepoints(from, replaced_count) - from);
        }
    }

    uint64_t new_size = used - replaced_size + total_size;
    if (new_size + 1 > MAX_SERIES_BYTES)
        Fail_No_Memory(new_size + 1);

    // Nothing has changed so far; from here on nothing fails but the
    // growing of the series, which leaves it as it was.
    if (total_size > replaced_size)
        Expand_Series(s, offset, static_cast<uint32_t>(total_size - replaced_size));
    else if (total_size < replaced_size)
        Remove_Series_Units(s, offset, static_cast<int32_t>(replaced_size - total_size));

    uint8_t *dp = Series_Data_Raw(s) + offset;
    for (int32_t dup = 0; dup < dups; ++dup) {
        if (size != 0)
            memcpy(dp, src, size);
        dp += size;
        if (line)
            *dp++ = '\n';
    }

    if (text) {
        OXLSTR *str = STR(s);
        OXLARR *bookmark = LINK_Bookmark(str);
        if (bookmark and binary)
            Free_String_Bookmarks(str);  // its codepoint index is unknown here
        else if (bookmark and BMK_INDEX(bookmark) > index) {
            if (verb == SYM_CHANGE)
                Set_Bookmark(bookmark, index, offset);
            else
                Set_Bookmark(bookmark,
                    BMK_INDEX(bookmark) + static_cast<uint32_t>(total_count),
                    BMK_OFFSET(bookmark) + total_size);
        }
        uint32_t new_len = STR_LEN(str) + static_cast<uint32_t>(total_count)
            - replaced_count;
        Set_String_Len_Size(str, new_len, static_cast<uint32_t>(new_size));
        if (new_len < 32)
            Free_String_Bookmarks(str);
    }
    else
        Set_Series_Len_Non_String(s, static_cast<uint32_t>(new_size));

    if (mo->series)
        Drop_Mold(mo);

    if (verb == SYM_APPEND)
        return 0;
    if (binary)
        return offset + static_cast<uint32_t>(total_size);
    return index + static_cast<uint32_t>(total_count);
}

}  // namespace


// The string of a target that the short paths may write to, checked in
// the general path's order: read-only first, then a freed series (which
// fails), then an index past the tail (null: the general path fails).
static OXLSTR *Tail_String_Or_Null(RELVAL *target)
{
    Fail_If_Value_Read_Only(target, SPECIFIED);
    OXLSTR *str = STR(VAL_SERIES(target));
    if (VAL_INDEX(target) > STR_LEN(str))
        return nullptr;
    return str;
}

uint32_t Modify_String_Or_Binary(
    RELVAL *target, Oxl_Symbol verb, const RELVAL *source,
    uint32_t flags, uint32_t part, int32_t dups
){
    // One codepoint at the tail of a string (an APPEND to a string whose
    // index is past its tail fails in the general path).
    if (
        flags == 0 and dups == 1 and KIND_BYTE(source) == OXL_CHAR
        and (verb == SYM_APPEND or verb == SYM_INSERT)
        and CELL_KIND(target) != OXL_BINARY
    ){
        if (verb == SYM_APPEND) {
            if (Did_Append_Char_At_Tail(target, Cell_Codepoint_Ref(source)))
                return 0;
        }
        else {
            OXLSTR *str = Tail_String_Or_Null(target);
            if (str != nullptr and VAL_INDEX(target) == STR_LEN(str)) {
                if (Did_Append_Char_In_Place(str, Cell_Codepoint_Ref(source)))
                    return STR_LEN(str);
            }
        }
    }
    return Modify_String_Or_Binary_Core(target, verb, source, flags, part, dups);
}

bool Did_Append_Char_At_Tail(RELVAL *target, uint32_t codepoint)
{
    OXLSTR *str = Tail_String_Or_Null(target);
    return str != nullptr and Did_Append_Char_In_Place(str, codepoint);
}

bool Did_Append_Text_At_Tail(RELVAL *target, const RELVAL *source)
{
    OXLSTR *str = Tail_String_Or_Null(target);
    if (
        str == nullptr
        or not IS_SER_DYNAMIC(str)
        or not Get_Series_Flag(str, SERIES_FLAG_STRING_NONSYMBOL)
        or Cell_String_Series(source) == str  // (a freed source fails here,
                                              // as in the general path)
    ){
        return false;
    }

    // The source's codepoints from its index (none past its tail) and
    // their bytes, as the general path takes them.
    uint32_t count = VAL_LEN_AT(source);
    uint32_t size = 0;
    const uint8_t *src = count == 0 ? nullptr : Cell_UTF8_Size_At(&size, source);

    uint32_t used = str->content.dynamic.used;
    if (uint64_t{str->content.dynamic.rest} < uint64_t{used} + size + 1)
        return false;  // the general path grows the string

    if (size != 0)
        memcpy(str->content.dynamic.data + used, src, size);

    // A bookmark stays true: every codepoint before it stays where it was.
    uint32_t new_len = STR_LEN(str) + count;
    Set_String_Len_Size(str, new_len, used + size);
    if (new_len < 32)
        Free_String_Bookmarks(str);
    return true;
}


void Assert_Array_Range_Core(const OXLARR *a, uint32_t from, uint32_t to)
{
    Assert_Series_Core(a);
    if (not IS_SER_ARRAY(a))
        Panic_Series_Message(a, "Assert_Array called on series without ARRAY flag");

    bool paramlist = Get_Array_Flag(a, ARRAY_FLAG_IS_PARAMLIST);
    uint32_t len = ARR_LEN(a);
    for (uint32_t n = from; n < len and n < to; ++n) {
        const RELVAL *v = ARR_AT(a, n);
        if (IS_END(v))
            Panic_Series_Message(a, "Premature END in array");
        if (not paramlist and KIND_BYTE_UNCHECKED(v) % OXL_64 >= OXL_MAX)
            Panic_Series_Message(a, "Array cell of a pseudo-kind");
    }
    if (not IS_END(ARR_AT(a, len)))
        Panic_Series_Message(a, "Array missing its END at the tail");

    if (not IS_SER_DYNAMIC(a))
        return;

    uint32_t rest = SER_REST(a);
    if (rest <= len)
        Panic_Series_Message(a, "Array used length not below its capacity");

    const RELVAL *last = ARR_AT(a, rest - 1);
    if ((last->header.bits & NODE_FLAG_CELL) or SECOND_BYTE(last->header) != 0)
        Panic_Series_Message(a, "Array's last cell is not an unwritable END");

    if (Get_Series_Flag(a, SERIES_FLAG_FIXED_SIZE))
        return;
    // Cells of the capacity not prepared yet are not cells at all; those up
    // to them (at least up to the END) must be writable.
    uint32_t formatted = Formatted_End(a);
    if (formatted < len)
        Panic_Series_Message(a, "Array's END in its unprepared capacity");
    uint32_t from_spare = from > len + 1 ? from : len + 1;
    for (uint32_t n = from_spare; n < formatted and n < to; ++n) {
        const RELVAL *v = ARR_AT(a, n);
        if (
            not (v->header.bits & NODE_FLAG_CELL)
            or (v->header.bits & CELL_MASK_NOT_WRITABLE)
        ){
            Panic_Series_Message(v, "Unwritable cell in the array's capacity");
        }
    }
}

void Assert_Array_Core(const OXLARR *a)
{
    Assert_Array_Range_Core(a, 0, UINT32_MAX);
}

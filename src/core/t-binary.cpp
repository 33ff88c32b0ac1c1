// The BINARY! datatype: the generic, compare, path, MAKE, TO and mold hooks,
// the byte search behind FIND and SELECT, the conversion of values to
// bytes, and ENBIN and DEBIN, which encode integers as little- or
// big-endian, signed or unsigned bytes.
//
// Positions, lengths and counts of a BINARY! are bytes.  A binary that
// aliases a string (its series carries the string flag) must keep the
// string sound: valid UTF-8, no zero byte, its codepoint count true.  The
// verbs that only move whole codepoints check that their positions lie on
// codepoint boundaries; the verbs that rewrite bytes in place check the
// text they leave and put the bytes back before they fail.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "datatypes/sys-binary.hpp"

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-compare.hpp"
#include "sys-ext.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-modify.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-path.hpp"
#include "sys-protect.hpp"
#include "sys-series-args.hpp"
#include "sys-series-common.hpp"
#include "sys-sort.hpp"
#include "sys-string-build.hpp"
#include "sys-string-search.hpp"
#include "sys-random.hpp"
#include "sys-hash.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-bitset.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-money.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-tuple.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"
#include "tmp-sysobj.hpp"


//=//// BINARIES THAT ALIAS A STRING //////////////////////////////////////=//

namespace {

inline OXL_R Binary_At(OXLVAL *out, const OXLVAL *binary, uint32_t index) {
    Copy_Cell_Value(out, binary);
    *Cell_Index_Ref(out) = index;
    return out;
}

inline OXL_R Init_Binary(OXLVAL *out, OXLSER *bin) {
    return Init_Any_Series_At_Core(out, OXL_BINARY, bin, 0, nullptr);
}

inline OXL_R Init_Empty_Binary(OXLVAL *out) {
    return Init_Binary(out, Make_Binary_Series(0, 0));
}

// Whether every byte of the series is valid UTF-8 without a zero byte; the
// codepoints go to count_out.
bool Bytes_Hold_String(const OXLSER *s, uint32_t *count_out)
{
    return Scan_Text_Bytes(Series_Data_Raw(s), SER_USED(s), count_out) == TEXT_BYTES_SOUND;
}

// Runs an in-place rewrite of `size` bytes at `offset`.  For a binary that
// aliases a string the bytes are saved first; when the rewrite leaves text
// that is not sound they are put back and the rewrite fails, else the
// string's codepoint count is set anew and its bookmark dropped.
template<class Rewrite>
void Rewrite_Bytes(OXLSER *s, uint32_t offset, uint32_t size, Rewrite &&rewrite)
{
    if (not IS_SER_STRING(s)) {
        rewrite();
        return;
    }

    OXLSER *saved = TG_Byte_Buf;
    Set_Series_Len_Non_String(saved, 0);
    Append_Series(saved, Series_Data_Raw(s) + offset, size);

    rewrite();

    uint32_t count;
    if (not Bytes_Hold_String(s, &count)) {
        memcpy(Series_Data_Raw(s) + offset, Series_Data_Raw(saved), size);
        Fail_Incomplete_UTF8();
    }
    OXLSTR *str = STR(s);
    Free_String_Bookmarks(str);
    Set_String_Len_Size(str, count, SER_USED(s));
}

}  // namespace

// Removes `count` bytes at `index`; for an aliased string only whole
// codepoints, keeping its length true.
void Remove_Bytes(OXLSER *s, uint32_t index, uint32_t count)
{
    uint32_t used = SER_USED(s);
    if (index >= used or count == 0)
        return;
    if (count > used - index)
        count = used - index;

    if (not IS_SER_STRING(s)) {
        Remove_Series_Units(s, index, static_cast<int32_t>(count));
        return;
    }

    Fail_If_Inside_Codepoint(s, index);
    Fail_If_Inside_Codepoint(s, index + count);
    OXLSTR *str = STR(s);
    uint32_t removed = Count_UTF8_Codepoints(Series_Data_Raw(s) + index, count);
    uint32_t len = STR_LEN(str) - removed;
    Free_String_Bookmarks(str);
    Remove_Series_Units(s, index, static_cast<int32_t>(count));
    Set_String_Len_Size(str, len, SER_USED(s));
}


//=//// SEARCH ////////////////////////////////////////////////////////////=//

int64_t find_binary(
    uint32_t *size_out, const OXLSER *bin, uint32_t index, uint32_t end,
    const RELVAL *pattern, uint32_t flags, int32_t skip)
{
    OXL_ASSERT(skip != 0);
    uint32_t len = BIN_LEN(bin);
    if (end > len)
        end = len;
    if (index > len)
        index = len;
    bool match = (flags & AM_FIND_MATCH) != 0;
    uint8_t k = KIND_BYTE(pattern);
    const uint8_t *data = Series_Data_Raw(bin);

    if (k == OXL_BITSET) {
        *size_out = 1;
        if (skip > 0 and index >= end)
            return -1;
        return Find_Bin_Bitset(bin, 0, index, end, skip, Cell_Bitset(pattern),
                               flags & AM_FIND_MATCH);
    }

    uint8_t small[4];
    const uint8_t *bytes;
    uint32_t size;
    OXLSTR *formed = nullptr;
    bool text = false;

    if (k == OXL_BINARY) {
        size = VAL_LEN_AT(pattern);
        bytes = size == 0 ? small : Cell_Binary_At(pattern);
    }
    else if (k == OXL_CHAR) {
        bytes = small;
        size = static_cast<uint32_t>(
            Write_Codepoint_UTF8(small, Cell_Codepoint_Ref(pattern)) - small);
        text = true;
    }
    else if (k == OXL_INTEGER) {
        int64_t i = Cell_Int64(pattern);
        if (i < 0 or i > 255)
            Fail_Out_Of_Range(pattern);
        small[0] = static_cast<uint8_t>(i);
        bytes = small;
        size = 1;
    }
    else if (k == OXL_TEXT) {
        size = 0;
        bytes = VAL_LEN_AT(pattern) == 0 ? small : Cell_UTF8_Size_At(&size, pattern);
        text = true;
    }
    else if (ANY_STRING_KIND(k)) {
        formed = Copy_Form_Value(pattern, 0);
        bytes = STR_HEAD(formed);
        size = STR_SIZE(formed);
        text = true;
    }
    else
        fail("Unsupported pattern type passed to find_binary()");

    *size_out = size;
    bool caseless = text and not (flags & AM_FIND_CASE) and size != 0;
    uint32_t count = caseless ? Count_UTF8_Codepoints(bytes, size) : 0;

    int64_t found = -1;
    if (size != 0) {
        uint32_t bound = skip > 0 ? end : len;  // where a match must end
        for (int64_t pos = index; pos >= 0 and pos < len; pos += skip) {
            if (skip > 0 and pos + size > bound)
                break;
            bool hit;
            if (pos + size > bound)
                hit = false;
            else if (caseless)
                hit = Find_Str_In_Bin(bin, static_cast<uint32_t>(pos), bytes,
                                      count, size, AM_FIND_MATCH) == pos;
            else
                hit = data[pos] == bytes[0]
                    and memcmp(data + pos + 1, bytes + 1, size - 1) == 0;
            if (hit) {
                found = pos;
                break;
            }
            if (match)
                break;
        }
    }

    if (formed)
        Free_Unmanaged_Series(formed);
    return found;
}


//=//// GENERIC VERBS /////////////////////////////////////////////////////=//

int Compare_Byte_Records(void *flags, const void *a, const void *b)
{
    uint32_t f = *static_cast<const uint32_t *>(flags);
    int x = *static_cast<const uint8_t *>(a);
    int y = *static_cast<const uint8_t *>(b);
    return (f & 2) ? y - x : x - y;
}

namespace {

constexpr uint32_t ARG_SERIES = 2;

OXL_R Binary_Remove(OXLFRM *frame, OXLVAL *v)
{
    // series, /part
    Fail_If_Value_Read_Only(v, SPECIFIED);
    uint32_t len = 1;
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(REMOVE, part)))
        len = Part_Len_May_Modify_Index(v, FRM_ARG(frame, VERB_SLOT(REMOVE, part)));
    Remove_Bytes(Cell_Binary_Series(v), VAL_INDEX(v), len);
    return Copy_Cell_Value(FRM_OUT(frame), v);
}

OXL_R Binary_Copy(OXLFRM *frame, OXLVAL *v)
{
    // value, /part, /deep, /types
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(COPY, deep)) or FRM_ARG_GIVEN(frame, VERB_SLOT(COPY, types)))
        Fail_Bad_Refines();
    uint32_t len = Part_Len_May_Modify_Index(v, FRM_ARG(frame, VERB_SLOT(COPY, part)));
    const uint8_t *bytes = len == 0 ? nullptr : Cell_Binary_At(v);
    OXLSER *copy = Make_Binary_Series(len, 0);
    if (len != 0)
        memcpy(Series_Data_Raw(copy), bytes, len);
    Set_Series_Len_Non_String(copy, len);
    return Init_Binary(FRM_OUT(frame), copy);
}

OXL_R Binary_Modify(OXLFRM *frame, Oxl_Symbol verb, OXLVAL *v)
{
    // series, value, /part, /only, /dup, /line (/only means nothing here)
    OXLVAL *out = FRM_OUT(frame);
    uint32_t limit = Modify_Part_Limit(verb, v, FRM_ARG(frame, VERB_SLOT(CHANGE, part)));
    return Binary_At(out, v, Modify_String_Or_Binary_Frame(frame, verb, v, limit));
}

// ADD and SUBTRACT: the bytes from the index are an unsigned big-endian
// number.  The sum is worked out first without writing anything, so an
// overflow leaves the binary as it was.
OXL_R Binary_Add_Subtract(OXLFRM *frame, Oxl_Symbol verb, OXLVAL *v)
{
    Fail_If_Value_Read_Only(v, SPECIFIED);
    const OXLVAL *arg = FRM_ARG(frame, VERB_SLOT(SUBTRACT, value2));
    if (KIND_BYTE(arg) != OXL_INTEGER)
        Fail_Bad_Value(arg);
    int64_t amount = Int32(arg);
    if (verb == SYM_SUBTRACT)
        amount = -amount;
    OXLVAL *out = FRM_OUT(frame);
    if (amount == 0)
        return Copy_Cell_Value(out, v);

    OXLSER *s = Cell_Binary_Series(v);
    uint32_t index = VAL_INDEX(v);
    uint32_t len = BIN_LEN(s);
    if (index >= len)
        fail(Error_Overflow());

    uint8_t *data = Series_Data_Raw(s);
    auto step = [](int64_t sum, uint8_t *byte_out) {
        int64_t byte = ((sum % 256) + 256) % 256;
        *byte_out = static_cast<uint8_t>(byte);
        return (sum - byte) / 256;  // the carry, or the borrow when negative
    };

    int64_t carry = amount;
    for (uint32_t n = len; n > index and carry != 0; --n) {
        uint8_t byte;
        carry = step(data[n - 1] + carry, &byte);
    }
    if (carry != 0)
        fail(Error_Overflow());

    Rewrite_Bytes(s, index, len - index, [&]() {
        int64_t c = amount;
        for (uint32_t n = len; n > index and c != 0; --n)
            c = step(data[n - 1] + c, &data[n - 1]);
    });
    return Copy_Cell_Value(out, v);
}

OXL_R Binary_Set_Operation(OXLFRM *frame, const OXLVAL *verb, OXLVAL *v)
{
    // value1, value2, /case, /skip
    OXLVAL *arg = FRM_ARG(frame, VERB_SLOT(DIFFERENCE, value2));
    if (KIND_BYTE(arg) != OXL_BINARY)
        fail(Error_Not_Related(verb, Type_Of(arg)));
    uint32_t len1 = VAL_LEN_HEAD(v);
    if (VAL_INDEX(v) > len1)
        *Cell_Index_Ref(v) = len1;
    uint32_t len2 = VAL_LEN_HEAD(arg);
    if (VAL_INDEX(arg) > len2)
        *Cell_Index_Ref(arg) = len2;
    return Init_Binary(FRM_OUT(frame), Xandor_Binary(verb, v, arg));
}

OXL_R Binary_Random(OXLFRM *frame, OXLVAL *v)
{
    // value, /seed, /secure, /only
    OXLVAL *out = FRM_OUT(frame);
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, seed))) {
        Set_Random(Compute_CRC24(Cell_Binary_At(v), VAL_LEN_AT(v)));
        return Init_Void(out);
    }
    Fail_If_Value_Read_Only(v, SPECIFIED);
    bool secure = FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, secure));

    uint32_t count = VAL_LEN_AT(v);
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, only))) {
        if (count == 0)
            return Init_Blank(out);
        uint64_t r = static_cast<uint32_t>(Random_Int(secure));
        return Init_Integer_Cell(out, Cell_Binary_At(v)[r % count]);
    }

    if (count > 1) {
        OXLSER *s = Cell_Binary_Series(v);
        uint32_t index = VAL_INDEX(v);
        Rewrite_Bytes(s, index, count, [&]() {
            uint8_t *data = Series_Data_Raw(s) + index;
            for (uint32_t m = count; m >= 2; --m) {
                uint32_t k = static_cast<uint32_t>(Random_Int(secure)) % m;
                std::swap(data[k], data[m - 1]);
            }
        });
    }
    return Copy_Cell_Value(out, v);
}

OXL_R Binary_Find_Or_Select(OXLFRM *frame, Oxl_Symbol verb, OXLVAL *v)
{
    // series, pattern, /part, /only, /case, /skip, /tail, /match, /reverse,
    // /last.  Bytes always compare exactly; /only and /case mean nothing
    // here.
    OXLVAL *out = FRM_OUT(frame);
    const OXLVAL *pattern = FRM_ARG(frame, VERB_SLOT(SELECT, value));
    Find_Args args = Read_Find_Args(frame, v);

    uint32_t flags = AM_FIND_CASE;
    if (args.match)
        flags |= AM_FIND_MATCH;

    const OXLSER *s = Cell_Binary_Series(v);
    uint32_t size = 0;
    int64_t at = Find_In_Series_Range(
        args, VAL_INDEX(v), &size,
        [&](uint32_t start, int32_t skip, uint32_t *size_out) {
            return find_binary(size_out, s, start, args.end, pattern, flags, skip);
        });
    if (at < 0)
        return nullptr;

    uint32_t after = static_cast<uint32_t>(at) + size;
    if (verb == SYM_FIND)
        return Binary_At(out, v, (args.tail or args.match) ? after : static_cast<uint32_t>(at));

    if (after >= args.end)
        return nullptr;
    return Init_Integer_Cell(out, Series_Data_Raw(s)[after]);
}

OXL_R Binary_Take(OXLFRM *frame, OXLVAL *v)
{
    // series, /part, /deep, /last
    OXLVAL *out = FRM_OUT(frame);
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(TAKE, deep)))
        Fail_Bad_Refines();
    Fail_If_Value_Read_Only(v, SPECIFIED);

    bool part = FRM_ARG_GIVEN(frame, VERB_SLOT(TAKE, part));
    uint32_t count = 1;
    if (part) {
        count = Part_Len_May_Modify_Index(v, FRM_ARG(frame, VERB_SLOT(TAKE, part)));
        if (count == 0)
            return Init_Empty_Binary(out);
    }

    OXLSER *s = Cell_Binary_Series(v);
    uint32_t len = BIN_LEN(s);
    uint32_t index = VAL_INDEX(v);
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(TAKE, last))) {
        if (count > len) {
            count = len;
            index = 0;
        }
        else
            index = len - count;
    }

    if (index >= len) {
        if (part)
            return Init_Empty_Binary(out);
        return Init_Blank(out);
    }
    if (count > len - index)
        count = len - index;

    Fail_If_Inside_Codepoint(s, index);
    Fail_If_Inside_Codepoint(s, index + count);
    if (part)
        Init_Binary(out, Copy_Bytes(Series_Data_Raw(s) + index,
                                    static_cast<int32_t>(count)));
    else
        Init_Integer_Cell(out, Series_Data_Raw(s)[index]);
    Remove_Bytes(s, index, count);
    return out;
}

OXL_R Binary_Clear(OXLFRM *frame, OXLVAL *v)
{
    Fail_If_Value_Read_Only(v, SPECIFIED);
    OXLSER *s = Cell_Binary_Series(v);
    uint32_t index = VAL_INDEX(v);
    uint32_t len = BIN_LEN(s);
    if (index < len) {
        Fail_If_Inside_Codepoint(s, index);
        if (IS_SER_STRING(s)) {
            OXLSTR *str = STR(s);
            uint32_t kept = Count_UTF8_Codepoints(Series_Data_Raw(s), index);
            Free_String_Bookmarks(str);
            if (index == 0 and IS_SER_DYNAMIC(s))
                Unbias_Series(s, false);
            Set_String_Len_Size(str, kept, index);
        }
        else {
            if (index == 0 and IS_SER_DYNAMIC(s))
                Unbias_Series(s, false);
            Set_Series_Len_Non_String(s, index);
        }
    }
    return Copy_Cell_Value(FRM_OUT(frame), v);
}

OXL_R Binary_Swap(OXLFRM *frame, OXLVAL *v)
{
    // series1, series2
    const OXLVAL *other = FRM_ARG(frame, VERB_SLOT(SWAP, series2));
    if (KIND_BYTE(other) != OXL_BINARY)
        fail(Error_Not_Same_Type());
    Fail_If_Value_Read_Only(v, SPECIFIED);
    Fail_If_Value_Read_Only(other, SPECIFIED);

    OXLSER *a = Cell_Binary_Series(v);
    OXLSER *b = Cell_Binary_Series(other);
    uint32_t ia = VAL_INDEX(v);
    uint32_t ib = VAL_INDEX(other);
    if (ia < BIN_LEN(a) and ib < BIN_LEN(b)) {
        uint8_t *pa = Series_Data_Raw(a) + ia;
        uint8_t *pb = Series_Data_Raw(b) + ib;
        std::swap(*pa, *pb);

        // Two aliased strings: both must stay sound, or both go back.
        uint32_t count_a = 0;
        uint32_t count_b = 0;
        bool sound = (not IS_SER_STRING(a) or Bytes_Hold_String(a, &count_a))
            and (not IS_SER_STRING(b) or Bytes_Hold_String(b, &count_b));
        if (not sound) {
            std::swap(*pa, *pb);
            Fail_Incomplete_UTF8();
        }
        if (IS_SER_STRING(a)) {
            Free_String_Bookmarks(STR(a));
            Set_String_Len_Size(STR(a), count_a, SER_USED(a));
        }
        if (IS_SER_STRING(b) and b != a) {
            Free_String_Bookmarks(STR(b));
            Set_String_Len_Size(STR(b), count_b, SER_USED(b));
        }
    }
    return Copy_Cell_Value(FRM_OUT(frame), v);
}

OXL_R Binary_Reverse(OXLFRM *frame, OXLVAL *v)
{
    // series, /part
    Fail_If_Value_Read_Only(v, SPECIFIED);
    uint32_t len = Part_Len_May_Modify_Index(v, FRM_ARG(frame, VERB_SLOT(REVERSE, part)));
    if (len > 1) {
        OXLSER *s = Cell_Binary_Series(v);
        uint32_t index = VAL_INDEX(v);
        Rewrite_Bytes(s, index, len, [&]() {
            uint8_t *bp = Series_Data_Raw(s) + index;
            std::reverse(bp, bp + len);
        });
    }
    return Copy_Cell_Value(FRM_OUT(frame), v);
}

OXL_R Binary_Sort(OXLFRM *frame, OXLVAL *v)
{
    // series, /case, /skip, /compare, /part, /all, /reverse
    OXLVAL *out = FRM_OUT(frame);
    Fail_If_Value_Read_Only(v, SPECIFIED);
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(SORT, all)))
        fail(Error_Bad_Refine(FRM_ARG(frame, VERB_SLOT(SORT, all))));
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(SORT, compare)))
        fail(Error_Bad_Refine(FRM_ARG(frame, VERB_SLOT(SORT, compare))));

    uint32_t len = Part_Len_May_Modify_Index(v, FRM_ARG(frame, VERB_SLOT(SORT, part)));
    if (len < 2)
        return Copy_Cell_Value(out, v);

    uint32_t size = Sort_Record_Size(FRM_ARG(frame, VERB_SLOT(SORT, skip)), len);

    uint32_t flags = FRM_ARG_GIVEN(frame, VERB_SLOT(SORT, reverse)) ? 2 : 0;
    OXLSER *s = Cell_Binary_Series(v);
    uint32_t index = VAL_INDEX(v);
    Rewrite_Bytes(s, index, len, [&]() {
        Sort_Records_In_Place(Series_Data_Raw(s) + index, len / size, size,
                              &flags, &Compare_Byte_Records);
    });
    return Copy_Cell_Value(out, v);
}

}  // namespace


OXL_R T_Binary(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *v = FRM_ARG(frame, ARG_SERIES);
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));
    (void)VAL_LEN_HEAD(v);  // fails when the data was freed

    switch (sym) {
      case SYM_SKIP:
      case SYM_AT:
      case SYM_REFLECT:
        return Series_Common_Action_Maybe_Unhandled(frame, verb);

      case SYM_REMOVE:
        return Binary_Remove(frame, v);

      case SYM_COPY:
        return Binary_Copy(frame, v);

      case SYM_INSERT:
      case SYM_APPEND:
      case SYM_CHANGE:
        return Binary_Modify(frame, sym, v);

      case SYM_ADD:
      case SYM_SUBTRACT:
        return Binary_Add_Subtract(frame, sym, v);

      case SYM_INTERSECT:
      case SYM_UNION:
      case SYM_DIFFERENCE:
        return Binary_Set_Operation(frame, verb, v);

      case SYM_COMPLEMENT:
        return Init_Binary(FRM_OUT(frame), Complement_Binary(v));

      case SYM_RANDOM:
        return Binary_Random(frame, v);

      case SYM_FIND:
      case SYM_SELECT:
        return Binary_Find_Or_Select(frame, sym, v);

      case SYM_TAKE:
        return Binary_Take(frame, v);

      case SYM_CLEAR:
        return Binary_Clear(frame, v);

      case SYM_SWAP:
        return Binary_Swap(frame, v);

      case SYM_REVERSE:
        return Binary_Reverse(frame, v);

      case SYM_SORT:
        return Binary_Sort(frame, v);

      default:
        return R_UNHANDLED;
    }
}


//=//// COMPARISON ////////////////////////////////////////////////////////=//

int CT_Binary(const RELVAL *a, const RELVAL *b, int mode)
{
    return Compare_Mode_Answer(Compare_Binary_Vals(a, b), mode);
}


//=//// PATHS /////////////////////////////////////////////////////////////=//

// A number picks or pokes the byte at a 1-based position from the index,
// as positions count in the other series (-1 is the byte before it, 0 is
// none).  A poke takes a byte value, a CHAR! below 256, or the first
// character of a string.
OXL_R PD_Binary(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    OXLVAL *v = pvs->out;
    if (opt_setval)
        Fail_If_Value_Read_Only(v, SPECIFIED);
    if (KIND_BYTE(picker) != OXL_INTEGER)
        return R_UNHANDLED;

    OXLSER *s = Cell_Binary_Series(v);
    int64_t index = VAL_INDEX(v);
    int64_t len = BIN_LEN(s);
    int32_t n = Int32(picker);
    int64_t at = n > 0 ? index + n - 1 : index + n;
    bool outside = n == 0 or at < 0 or at >= len;

    if (opt_setval == nullptr) {
        if (outside)
            return nullptr;
        return Init_Integer_Cell(pvs->out, Series_Data_Raw(s)[at]);
    }

    if (outside)
        Fail_Out_Of_Range(picker);

    int64_t c;
    uint8_t k = KIND_BYTE(opt_setval);
    if (k == OXL_CHAR)
        c = Cell_Codepoint_Ref(opt_setval);
    else if (k == OXL_INTEGER)
        c = Int32(opt_setval);
    else if (ANY_STRING_KIND(k)) {
        if (VAL_LEN_AT(opt_setval) == 0)
            Fail_Bad_Value(opt_setval);
        uint32_t cp;
        Next_UTF8_Codepoint(Cell_UTF8_At(opt_setval), &cp);
        c = cp;
    }
    else
        return R_UNHANDLED;

    if (c < 0 or c > UNI_MAX_LEGAL_UTF32)
        return R_UNHANDLED;
    if (c > 255)
        Fail_Out_Of_Range(opt_setval);

    uint32_t offset = static_cast<uint32_t>(at);
    Rewrite_Bytes(s, offset, 1, [&]() {
        Series_Data_Raw(s)[offset] = static_cast<uint8_t>(c);
    });
    return &PG_R_Invisible;
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

OXLSER *Make_Binary_From_Value(const RELVAL *v)
{
    uint8_t k = KIND_BYTE(v);
    switch (k) {
      case OXL_CHAR: {
        uint8_t encoded[4];
        uint8_t *end = Write_Codepoint_UTF8(encoded, Cell_Codepoint_Ref(v));
        return Copy_Bytes(encoded, static_cast<int32_t>(end - encoded));
      }

      case OXL_TUPLE:
        return Copy_Bytes(Cell_Tuple_Bytes(v),
                          static_cast<int32_t>(Cell_Tuple_Len(v)));

      case OXL_BITSET: {
        const OXLSER *bits = Cell_Bitset(v);
        return Copy_Bytes(Series_Data_Raw(bits),
                          static_cast<int32_t>(BIN_LEN(bits)));
      }

      case OXL_BINARY: {
        uint32_t len = VAL_LEN_AT(v);
        return Copy_Bytes(len == 0 ? nullptr : Cell_Binary_At(v),
                          static_cast<int32_t>(len));
      }

      case OXL_TEXT:
      case OXL_FILE:
      case OXL_EMAIL:
      case OXL_URL:
      case OXL_TAG: {
        if (VAL_LEN_AT(v) == 0)
            return Make_Binary_Series(0, 0);
        uint32_t size;
        const uint8_t *utf8 = Cell_UTF8_Size_At(&size, v);
        return Copy_Bytes(utf8, static_cast<int32_t>(size));
      }

      case OXL_BLOCK:
        Join_Binary_In_Byte_Buf(v, -1);
        return Copy_Bytes(Series_Data_Raw(TG_Byte_Buf),
                          static_cast<int32_t>(BIN_LEN(TG_Byte_Buf)));

      case OXL_MONEY: {
        uint8_t bytes[DECI_BINARY_SIZE];
        Deci_To_Binary(bytes, Cell_Deci(v));
        return Copy_Bytes(bytes, static_cast<int32_t>(DECI_BINARY_SIZE));
      }

      default:
        Fail_Bad_Make(OXL_BINARY, v);
    }
}

OXL_R MAKE_Binary(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg)
{
    OXL_ASSERT(kind == OXL_BINARY);
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    uint8_t k = KIND_BYTE(arg);
    if (k == OXL_INTEGER) {
        int32_t capacity = Int32s(arg, 0);
        return Init_Binary(out, Make_Binary_Series(static_cast<uint32_t>(capacity), 0));
    }

    if (k == OXL_BLOCK) {
        // The construction form [binary n]: the inner binary's data, not a
        // copy, at its index + n - 1.
        if (VAL_LEN_AT(arg) != 2)
            Fail_Bad_Make(kind, arg);
        const RELVAL *first = Cell_Array_At(arg);
        const RELVAL *second = first + 1;
        if (KIND_BYTE(first) != OXL_BINARY or KIND_BYTE(second) != OXL_INTEGER)
            Fail_Bad_Make(kind, arg);
        OXLSER *s = Cell_Binary_Series(first);
        int64_t index = static_cast<int64_t>(VAL_INDEX(first)) + Cell_Int64(second) - 1;
        if (index < 0 or index > BIN_LEN(s))
            Fail_Bad_Make(kind, arg);
        return Init_Any_Series_At_Core(out, OXL_BINARY, s, static_cast<uint32_t>(index), nullptr);
    }

    return Init_Binary(out, Make_Binary_From_Value(arg));
}

OXL_R TO_Binary(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    OXL_ASSERT(kind == OXL_BINARY);
    uint8_t k = KIND_BYTE(arg);
    if (k == OXL_INTEGER or k == OXL_DECIMAL) {
        // The 64 payload bits, most significant byte first.
        uint64_t bits;
        if (k == OXL_INTEGER)
            bits = static_cast<uint64_t>(Cell_Int64(arg));
        else {
            double d = Cell_Decimal(arg);
            memcpy(&bits, &d, sizeof bits);
        }
        uint8_t bytes[8];
        for (int n = 7; n >= 0; --n, bits >>= 8)
            bytes[n] = static_cast<uint8_t>(bits & 0xFF);
        return Init_Binary(out, Copy_Bytes(bytes, 8));
    }
    return Init_Binary(out, Make_Binary_From_Value(arg));
}


//=//// MOLD //////////////////////////////////////////////////////////////=//

void MF_Binary(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;  // a binary forms as it molds

    bool construct = Get_Mold_Flag(mo, MOLD_FLAG_CONSTRUCT) and VAL_INDEX(v) != 0;
    if (construct) {
        // Read back by the two-item construction form of MAKE: the whole
        // binary and the position.
        Pre_Mold_Core(mo, v, true);
        Append_Ascii_Len(mo->series, "[", 1);
    }

    const OXLSER *s = Cell_Binary_Series(v);
    uint32_t from = construct ? 0 : VAL_INDEX(v);
    uint32_t len = BIN_LEN(s);
    uint32_t count = from >= len ? 0 : len - from;
    const uint8_t *bytes = Series_Data_Raw(s) + (count == 0 ? 0 : from);

    switch (Get_System_Int(SYS_OPTIONS, OPTIONS_BINARY_BASE, 16)) {
      case 2:
        Append_Ascii(mo->series, "2#{");
        Form_Base2(mo, bytes, count, count > 8);
        break;
      case 64:
        Append_Ascii(mo->series, "64#{");
        Form_Base64(mo, bytes, count, count > 64);
        break;
      default:
        Append_Ascii(mo->series, "#{");
        Form_Base16(mo, bytes, count, true);
        break;
    }
    Append_Ascii_Len(mo->series, "}", 1);

    if (construct) {
        Post_Mold(mo, v);
        Append_Ascii_Len(mo->series, "]", 1);
    }
}


//=//// ENBIN AND DEBIN ///////////////////////////////////////////////////=//

namespace {

// The settings block after COMPOSE, read as endianness and signedness.
struct Bin_Settings {
    bool little;
    bool is_signed;
    bool has_size;  // a third item was given
    int64_t size;
};

bool Is_Word_Spelled(const RELVAL *v, const char *spelling)
{
    if (not ANY_WORD_KIND(KIND_BYTE(v)))
        return false;
    const OXLSTR *s = VAL_WORD_SPELLING(v);
    size_t n = strlen(spelling);
    return STR_SIZE(s) == n and memcmp(STR_HEAD(s), spelling, n) == 0;
}

// A settings item that is not what it must be: `which` item of `name`
// settings ("First", "ENBIN") must be `what`.
[[noreturn]] void Fail_Bin_Setting(const char *which, const char *name, const char *what)
{
    char message[96];
    snprintf(message, sizeof message, "%s element of %s settings must be %s",
             which, name, what);
    fail(message);
}

// Composes the settings and reads them.  The handle of the composed block
// is released before returning; a failure leaves it to the frame.
Bin_Settings Read_Bin_Settings(
    const OXLVAL *settings, const char *name, uint32_t min_len,
    uint32_t max_len, const char *length_message
){
    // Settings of words, paths and integers alone compose to themselves:
    // they are read as they are, without a COMPOSE call.
    bool plain = true;
    for (const RELVAL *i = Cell_Array_At(settings); NOT_END(i); ++i) {
        Oxl_Kind k = static_cast<Oxl_Kind>(KIND_BYTE(i));
        if (k != OXL_WORD and k != OXL_PATH and k != OXL_INTEGER) {
            plain = false;
            break;
        }
    }
    OXLVAL *made = plain ? nullptr : oxlValue("compose", settings, oxlEND);
    const OXLVAL *composed = plain ? settings : made;
    if (KIND_BYTE(composed) != OXL_BLOCK
        or VAL_LEN_AT(composed) < min_len or VAL_LEN_AT(composed) > max_len)
    {
        fail(length_message);
    }

    const RELVAL *item = Cell_Array_At(composed);
    Bin_Settings out;

    if (ANY_WORD_KIND(KIND_BYTE(item)) and VAL_WORD_SYM(item) == SYM_BE)
        out.little = false;
    else if (ANY_WORD_KIND(KIND_BYTE(item)) and VAL_WORD_SYM(item) == SYM_LE)
        out.little = true;
    else
        Fail_Bin_Setting("First", name, "BE or LE");

    ++item;
    if (Is_Word_Spelled(item, "+"))
        out.is_signed = false;
    else if (KIND_BYTE(item) == OXL_PATH and VAL_LEN_AT(item) == 2
        and Is_Word_Spelled(Cell_Array_At(item), "+")
        and Is_Word_Spelled(Cell_Array_At(item) + 1, "-"))
    {
        out.is_signed = true;
    }
    else
        Fail_Bin_Setting("Second", name, "+ or +/-");

    ++item;
    out.has_size = NOT_END(item);
    out.size = 0;
    if (out.has_size) {
        if (KIND_BYTE(item) != OXL_INTEGER)
            Fail_Bin_Setting("Third", name, "an integer");
        out.size = Cell_Int64(item);
    }

    if (made)
        oxlRelease(made);
    return out;
}

}  // namespace

//
//  enbin: native [
//      "Encode value as a Little Endian or Big Endian BINARY!, signed/unsigned"
//      return: [binary!]
//      settings [block!]
//          "[<LE or BE> <+ or +/-> <number of bytes>] (pre-COMPOSE'd)"
//      value [integer!]
//  ]
//
DECLARE_NATIVE(enbin)
{
    INCLUDE_PARAMS_OF_ENBIN;

    Bin_Settings settings = Read_Bin_Settings(
        ARG(settings), "ENBIN", 3, 3, "ENBIN requires array of length 3 for settings for now");
    int64_t n = settings.size;
    if (n < 1)
        fail("Size for ENBIN encoding must be at least 1");
    if (n > static_cast<int64_t>(MAX_SERIES_BYTES) - 1) {
        Local_Cell size_cell;
        Fail_Out_Of_Range(Init_Integer_Cell(&size_cell, n));
    }

    int64_t value = Cell_Int64(ARG(value));
    if (not settings.is_signed and value < 0)
        fail("ENBIN request for unsigned but passed-in value is signed");

    // Up to 7 bytes hold 8n bits: unsigned 0 to 2^8n - 1, signed -2^(8n-1)
    // to 2^(8n-1) - 1.  A non-negative value that fits the bits but not
    // the sign would read back negative.  Eight bytes and more hold any
    // INTEGER!.
    uint32_t size = static_cast<uint32_t>(n);
    char message[128];
    if (n < 8) {
        int64_t span = int64_t{1} << (8 * n);
        bool exceeds = value >= span or (value < 0 and value < -(span / 2));
        if (exceeds) {
            snprintf(message, sizeof message, "%lld exceeds %u bytes",
                     static_cast<long long>(value), size);
            fail(message);
        }
        if (settings.is_signed and value >= span / 2) {
            snprintf(message, sizeof message,
                     "%lld aliases a negative value with signed encoding of only %u bytes",
                     static_cast<long long>(value), size);
            fail(message);
        }
    }

    OXLSER *bin = Make_Binary_Series(size, 0);
    uint8_t *bp = Series_Data_Raw(bin);
    uint64_t bits = static_cast<uint64_t>(value);
    for (uint32_t i = 0; i < size; ++i) {
        uint8_t byte = i < 8 ? static_cast<uint8_t>(bits >> (8 * i)) : (value < 0 ? 0xFF : 0);
        bp[settings.little ? i : size - 1 - i] = byte;
    }
    Set_Series_Len_Non_String(bin, size);
    return Init_Binary(D_OUT, bin);
}

//
//  debin: native [
//      "Decode BINARY! as Little Endian or Big Endian, signed/unsigned value"
//      return: [integer!]
//      settings [block!]
//      binary [binary!] "Decoded (defaults length of binary for number of bytes)"
//  ]
//
DECLARE_NATIVE(debin)
{
    INCLUDE_PARAMS_OF_DEBIN;

    Bin_Settings settings = Read_Bin_Settings(
        ARG(settings), "DEBIN", 2, 3, "DEBIN requires array of length 2 or 3 for settings for now");
    const OXLVAL *binary = ARG(binary);
    uint32_t len = VAL_LEN_AT(binary);

    if (settings.has_size) {
        int64_t n = settings.size;
        if (n != len and n >= 1) {
            if (len > n)
                fail("Input binary is longer than number of bytes to DEBIN");
            fail("Input binary is shorter than number of bytes to DEBIN");
        }
        if (n < 1)
            fail("Size for DEBIN decoding must be at least 1");
    }
    if (len == 0)
        fail("Size for DEBIN decoding must be at least 1");

    const uint8_t *bytes = Cell_Binary_At(binary);
    // The byte at significance i, 0 being the most significant.
    auto at = [&](uint32_t i) {
        return settings.little ? bytes[len - 1 - i] : bytes[i];
    };

    bool negative = settings.is_signed and (at(0) & 0x80);
    uint8_t filler = negative ? 0xFF : 0x00;

    // Leading filler carries no value; a negative value keeps one filler
    // byte when the byte after it would not show the sign.
    uint32_t first = 0;
    while (first < len and at(first) == filler) {
        if (negative and first + 1 < len and not (at(first + 1) & 0x80))
            break;
        ++first;
    }
    if (first == len)
        return Init_Integer_Cell(D_OUT, negative ? -1 : 0);

    uint32_t left = len - first;
    if (left > 8)
        Fail_Out_Of_Range(binary);

    uint64_t bits = negative ? ~uint64_t{0} : 0;
    for (uint32_t i = first; i < len; ++i)
        bits = (bits << 8) | at(i);
    if (not negative and bits > static_cast<uint64_t>(INT64_MAX))
        Fail_Out_Of_Range(binary);
    return Init_Integer_Cell(D_OUT, static_cast<int64_t>(bits));
}

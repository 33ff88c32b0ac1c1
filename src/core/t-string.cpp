// The ANY-STRING! datatype: TEXT!, FILE!, EMAIL!, URL!, TAG! and ISSUE!.
//
// The generic, compare, path, MAKE and TO hooks of the six string kinds
// (their mold hook is with the other molders), the escape tables of the
// string molders, the search behind FIND and SELECT, and TO-TEXT.
//
// A string is UTF-8 addressed by codepoint index.  It never holds a zero
// byte nor a surrogate: every way in (INSERT, CHANGE, a poke, MAKE from a
// BINARY!) refuses them.  Edits that keep the byte size of a stretch (a
// poke, SWAP, REVERSE, SORT) rewrite it in place; the others move the bytes
// after it and keep the codepoint length and the bookmark true.

#include <algorithm>
#include <cstring>

#include "datatypes/sys-string.hpp"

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
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-symbols.hpp"


//=//// ESCAPE TABLES /////////////////////////////////////////////////////=//
//
// Both tables are made once at start-up and only read until shut-down.

uint8_t *Text_Escape_Table = nullptr;
uint8_t *Url_Escape_Table = nullptr;

void Startup_String(void)
{
    OXL_ASSERT(Text_Escape_Table == nullptr and Url_Escape_Table == nullptr);

    // The character written after a caret: 0 to 31 as @ through _, with
    // tab as - and line feed as /; the double quote and the caret itself.
    Text_Escape_Table = static_cast<uint8_t *>(Alloc_Mem(TEXT_ESCAPE_COUNT));
    memset(Text_Escape_Table, 0, TEXT_ESCAPE_COUNT);
    for (uint32_t c = 0; c < 32; ++c)
        Text_Escape_Table[c] = static_cast<uint8_t>(64 + c);
    Text_Escape_Table['\t'] = '-';
    Text_Escape_Table['\n'] = '/';
    Text_Escape_Table['"'] = '"';
    Text_Escape_Table['^'] = '^';

    // The control characters, the space and ;%"()[]{}<> cannot stand
    // literally in a file name or URL.
    Url_Escape_Table = static_cast<uint8_t *>(Alloc_Mem(URL_ESCAPE_COUNT));
    memset(Url_Escape_Table, 0, URL_ESCAPE_COUNT);
    for (uint32_t c = 0; c <= 32; ++c)
        Url_Escape_Table[c] = ESC_URL | ESC_FILE | ESC_EMAIL;
    for (const char *cp = ";%\"()[]{}<>"; *cp != '\0'; ++cp)
        Url_Escape_Table[static_cast<uint8_t>(*cp)] = ESC_URL | ESC_FILE | ESC_EMAIL;

    // DEL reads as white space.  In a file name an at sign would make the
    // token an e-mail address, a colon is refused, a caret starts an
    // escape and a backslash reads as a slash.  An e-mail address cannot
    // hold a slash, colon or backslash literally either.
    Url_Escape_Table[0x7F] = ESC_URL | ESC_FILE | ESC_EMAIL;
    for (const char *cp = "@:^\\"; *cp != '\0'; ++cp)
        Url_Escape_Table[static_cast<uint8_t>(*cp)] |= ESC_FILE;
    for (const char *cp = "/:\\"; *cp != '\0'; ++cp)
        Url_Escape_Table[static_cast<uint8_t>(*cp)] |= ESC_EMAIL;
}

void Shutdown_String(void)
{
    OXL_ASSERT(Text_Escape_Table != nullptr and Url_Escape_Table != nullptr);
    Free_Mem(Text_Escape_Table, TEXT_ESCAPE_COUNT);
    Text_Escape_Table = nullptr;
    Free_Mem(Url_Escape_Table, URL_ESCAPE_COUNT);
    Url_Escape_Table = nullptr;
}


//=//// HELPERS ///////////////////////////////////////////////////////////=//

namespace {

inline OXL_R String_At(OXLVAL *out, const OXLVAL *string, uint32_t index) {
    Copy_Cell_Value(out, string);
    *Cell_Index_Ref(out) = index;
    return out;
}

inline OXL_R Init_Empty_String(OXLVAL *out, Oxl_Kind kind) {
    return Init_Any_String_At(out, kind, Make_String(0), 0);
}

inline uint32_t Codepoint_At(OXLSTR *s, uint32_t index) {
    uint32_t c;
    Next_UTF8_Codepoint(STR_AT(s, index), &c);
    return c;
}

// What may become a codepoint of a string.
void Check_String_Codepoint(uint32_t c)
{
    if (c == 0)
        fail(Error_Illegal_Zero_Byte());
    if (c > UNI_MAX_LEGAL_UTF32)
        Fail_Codepoint_Too_High(c);
    if (Is_Surrogate_Codepoint(c))
        Fail_Codepoint_Surrogate(c);
}

// Reverses the codepoints of `size` bytes of UTF-8 in place: the bytes are
// reversed, which leaves each multi-byte sequence backwards (its
// continuation bytes before its lead byte), and each is turned round again.
void Reverse_UTF8_In_Place(uint8_t *bp, size_t size)
{
    std::reverse(bp, bp + size);
    size_t i = 0;
    while (i < size) {
        if (not Is_Continuation_Byte(bp[i])) {
            ++i;
            continue;
        }
        size_t lead = i;
        while (Is_Continuation_Byte(bp[lead]))
            ++lead;
        std::reverse(bp + i, bp + lead + 1);
        i = lead + 1;
    }
}

}  // namespace


//=//// SEARCH ////////////////////////////////////////////////////////////=//

int32_t find_string(
    uint32_t *len_out, OXLSTR *s, uint32_t index, uint32_t end,
    const RELVAL *pattern, uint32_t flags, int32_t skip)
{
    OXL_ASSERT(skip != 0);
    flags &= AM_FIND_CASE | AM_FIND_MATCH;
    uint32_t len = STR_LEN(s);
    if (end > len)
        end = len;
    if (index > len)
        index = len;

    uint8_t k = KIND_BYTE(pattern);

    if (k == OXL_BINARY) {
        uint32_t size = VAL_LEN_AT(pattern);
        *len_out = 0;
        if (size == 0)
            return static_cast<int32_t>(index);  // no bytes match at once
        const uint8_t *bytes = Cell_Binary_At(pattern);
        for (uint32_t n = 0; n < size; ++n)
            if (not Is_Continuation_Byte(bytes[n]))
                ++*len_out;
        return Find_Bytes_In_Str(s, index, end, skip, bytes, size,
                                 flags & AM_FIND_MATCH);
    }

    if (k == OXL_CHAR) {
        *len_out = 1;
        if (skip > 0 and index >= end)
            return -1;
        return Find_Char_In_Str(
            Cell_Codepoint_Ref(pattern), s, index, end, skip, flags);
    }

    if (k == OXL_BITSET) {
        *len_out = 1;
        if (skip > 0 and index >= end)
            return -1;
        return Find_Str_Bitset(s, index, end, skip, Cell_Bitset(pattern), flags);
    }

    if (not ANY_STRING_KIND(k))
        fail("find_string() received unknown pattern datatype");

    // A TEXT! is searched in its own series; the other kinds by their
    // form, in a string made for the search (a TAG! with its brackets).
    OXLSTR *formed = nullptr;
    OXLSTR *pat;
    uint32_t pat_index;
    if (k == OXL_TEXT) {
        pat = Cell_String_Series(pattern);
        pat_index = VAL_INDEX(pattern);
        if (pat_index > STR_LEN(pat))
            pat_index = STR_LEN(pat);  // past its tail: nothing to find
    }
    else {
        formed = Copy_Form_Value(pattern, 0);
        pat = formed;
        pat_index = 0;
    }
    uint32_t pat_len = STR_LEN(pat) - pat_index;
    *len_out = pat_len;

    int32_t at = -1;
    if (pat_len != 0) {
        // A forward search tests only starts from which the whole pattern
        // fits below the end.
        uint32_t fit_end = end + 1 >= pat_len ? end + 1 - pat_len : 0;
        if (skip < 0 or index < fit_end)
            at = Find_Str_In_Str(s, index, fit_end, skip, pat, pat_index,
                                 pat_len, flags);
    }

    if (formed)
        Free_Unmanaged_Series(formed);
    return at;
}


//=//// GENERIC VERBS /////////////////////////////////////////////////////=//

namespace {

constexpr uint32_t ARG_SERIES = 2;

OXL_R String_Copy(OXLFRM *frame, OXLVAL *v)
{
    // value, /part, /deep, /types
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(COPY, deep)) or FRM_ARG_GIVEN(frame, VERB_SLOT(COPY, types)))
        Fail_Bad_Refines();
    uint32_t len = Part_Len_May_Modify_Index(v, FRM_ARG(frame, VERB_SLOT(COPY, part)));
    OXLSTR *copy = Copy_String_At_Limit(v, len);
    return Init_Any_String_At(FRM_OUT(frame), CELL_KIND(v), copy, 0);
}

// Whether APPEND was given no /PART, /DUP or /LINE (/ONLY means nothing to
// a string; this hook serves the string kinds only, BINARY! has its own).
inline bool Is_Plain_Append_To_String(OXLFRM *frame)
{
    return Is_Nulled(FRM_ARG(frame, VERB_SLOT(CHANGE, part)))
        and Is_Nulled(FRM_ARG(frame, VERB_SLOT(CHANGE, dup)))
        and Is_Nulled(FRM_ARG(frame, VERB_SLOT(CHANGE, line)));
}

// Such an APPEND of text that goes in as it is (kept out of line, so that
// the character's path before it stays as short).
[[gnu::noinline]] bool Did_Append_Text_Short(OXLFRM *frame, OXLVAL *v, const OXLVAL *value)
{
    uint8_t k = KIND_BYTE(value);
    return ANY_STRING_KIND(k) and k != OXL_TAG
        and Is_Plain_Append_To_String(frame)
        and Did_Append_Text_At_Tail(v, value);
}

// Such an APPEND of one character, or of text that goes in as it is: put
// at the tail in place when the string has room.  False, having done
// nothing, for anything else.
inline bool Did_Append_Short(OXLFRM *frame, OXLVAL *v)
{
    const OXLVAL *value = FRM_ARG(frame, VERB_SLOT(CHANGE, value));
    if (KIND_BYTE(value) == OXL_CHAR) {
        return Is_Plain_Append_To_String(frame)
            and Did_Append_Char_At_Tail(v, Cell_Codepoint_Ref(value));
    }
    return Did_Append_Text_Short(frame, v, value);
}

OXL_R String_Modify(OXLFRM *frame, Oxl_Symbol verb, OXLVAL *v)
{
    // series, value, /part, /only, /dup, /line (/only means nothing here)
    OXLVAL *out = FRM_OUT(frame);
    uint32_t limit = Modify_Part_Limit(verb, v, FRM_ARG(frame, VERB_SLOT(CHANGE, part)));
    if (Is_Nulled(FRM_ARG(frame, VERB_SLOT(CHANGE, value))) and limit == 0) {  // nothing to do, nothing checked
        if (verb == SYM_APPEND)
            return String_At(out, v, 0);
        return Copy_Cell_Value(out, v);
    }
    return String_At(out, v, Modify_String_Or_Binary_Frame(frame, verb, v, limit));
}

OXL_R String_Find_Or_Select(OXLFRM *frame, Oxl_Symbol verb, OXLVAL *v)
{
    // series, pattern, /part, /only, /case, /skip, /tail, /match, /reverse,
    // /last
    OXLVAL *out = FRM_OUT(frame);
    const OXLVAL *pattern = FRM_ARG(frame, VERB_SLOT(SELECT, value));
    Find_Args args = Read_Find_Args(frame, v);

    uint32_t flags = 0;
    if (args.case_sensitive)
        flags |= AM_FIND_CASE;
    if (args.match)
        flags |= AM_FIND_MATCH;

    OXLSTR *s = Cell_String_Series(v);
    uint32_t len = 0;
    int64_t at = Find_In_Series_Range(
        args, VAL_INDEX(v), &len,
        [&](uint32_t start, int32_t skip, uint32_t *len_out) -> int64_t {
            return find_string(len_out, s, start, args.end, pattern, flags, skip);
        });
    if (at < 0)
        return nullptr;

    uint32_t after = static_cast<uint32_t>(at) + len;
    if (verb == SYM_FIND)
        return String_At(out, v, (args.tail or args.match) ? after : static_cast<uint32_t>(at));

    if (after >= args.end)
        return nullptr;
    return Init_Char_Cell_May_Fail(out, Codepoint_At(s, after));
}

OXL_R String_Take(OXLFRM *frame, OXLVAL *v)
{
    // series, /part, /deep, /last
    OXLVAL *out = FRM_OUT(frame);
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(TAKE, deep)))
        Fail_Bad_Refines();
    Fail_If_Value_Read_Only(v, SPECIFIED);

    Oxl_Kind kind = CELL_KIND(v);
    bool part = FRM_ARG_GIVEN(frame, VERB_SLOT(TAKE, part));
    uint32_t len = 1;
    if (part) {
        len = Part_Len_May_Modify_Index(v, FRM_ARG(frame, VERB_SLOT(TAKE, part)));
        if (len == 0)
            return Init_Empty_String(out, kind);
    }

    OXLSTR *s = Cell_String_Series(v);
    uint32_t tail = STR_LEN(s);
    uint32_t index = VAL_INDEX(v);
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(TAKE, last))) {
        if (len > tail) {
            len = tail;
            index = 0;
        }
        else
            index = tail - len;
    }

    if (index >= tail) {
        if (part)
            return Init_Empty_String(out, kind);
        return nullptr;
    }

    if (part) {
        Local_Cell at_cell;
        OXLVAL *at = &at_cell;
        String_At(at, v, index);
        Init_Any_String_At(out, kind, Copy_String_At_Limit(at, len), 0);
    }
    else
        Init_Char_Cell_May_Fail(out, Codepoint_At(s, index));

    Remove_Series_Len(s, index, len);
    return out;
}

OXL_R String_Clear(OXLFRM *frame, OXLVAL *v)
{
    Fail_If_Value_Read_Only(v, SPECIFIED);
    OXLSTR *s = Cell_String_Series(v);
    uint32_t index = VAL_INDEX(v);
    if (index < STR_LEN(s)) {
        uint32_t offset = static_cast<uint32_t>(STR_AT(s, index) - STR_HEAD(s));
        if (index == 0 and IS_SER_DYNAMIC(s))
            Unbias_Series(s, false);
        Free_String_Bookmarks(s);
        Set_String_Len_Size(s, index, offset);
    }
    return Copy_Cell_Value(FRM_OUT(frame), v);
}

OXL_R String_Swap(OXLFRM *frame, OXLVAL *v)
{
    // series1, series2
    const OXLVAL *other = FRM_ARG(frame, VERB_SLOT(SWAP, series2));
    if (CELL_KIND(other) != CELL_KIND(v))
        fail(Error_Not_Same_Type());
    Fail_If_Value_Read_Only(v, SPECIFIED);
    Fail_If_Value_Read_Only(other, SPECIFIED);

    OXLSTR *a = Cell_String_Series(v);
    OXLSTR *b = Cell_String_Series(other);
    uint32_t ia = VAL_INDEX(v);
    uint32_t ib = VAL_INDEX(other);
    if (ia < STR_LEN(a) and ib < STR_LEN(b)) {
        uint32_t ca = Codepoint_At(a, ia);
        uint32_t cb = Codepoint_At(b, ib);
        Set_Codepoint_At(a, ia, cb);
        Set_Codepoint_At(b, ib, ca);
    }
    return Copy_Cell_Value(FRM_OUT(frame), v);
}

OXL_R String_Reverse(OXLFRM *frame, OXLVAL *v)
{
    // series, /part
    Fail_If_Value_Read_Only(v, SPECIFIED);
    uint32_t len = Part_Len_May_Modify_Index(v, FRM_ARG(frame, VERB_SLOT(REVERSE, part)));
    if (len > 1) {
        OXLSTR *s = Cell_String_Series(v);
        uint32_t index = VAL_INDEX(v);
        uint8_t *from = STR_AT(s, index);
        uint8_t *to = STR_AT(s, index + len);
        Free_String_Bookmarks(s);  // byte offsets within the stretch move
        Reverse_UTF8_In_Place(from, static_cast<size_t>(to - from));
    }
    return Copy_Cell_Value(FRM_OUT(frame), v);
}


// SORT of a string: records of /SKIP codepoints, ordered by their first
// codepoint (all of them with /ALL), case-folded unless /CASE.  The
// codepoints are decoded into a scratch series, sorted there and encoded
// back over the same bytes (a permutation keeps the byte size).

struct String_Sort_Flags {
    bool cased;
    bool reverse;
    uint32_t compared;  // codepoints of a record that are compared
};

int Compare_Codepoint_Records(void *context, const void *a, const void *b)
{
    const String_Sort_Flags *flags = static_cast<const String_Sort_Flags *>(context);
    const uint32_t *x = static_cast<const uint32_t *>(a);
    const uint32_t *y = static_cast<const uint32_t *>(b);
    if (flags->reverse)
        std::swap(x, y);
    for (uint32_t n = 0; n < flags->compared; ++n) {
        uint32_t cx = flags->cased ? x[n] : Fold_Case(x[n]);
        uint32_t cy = flags->cased ? y[n] : Fold_Case(y[n]);
        if (cx != cy)
            return cx < cy ? -1 : 1;
    }
    return 0;
}

OXL_R String_Sort(OXLFRM *frame, OXLVAL *v)
{
    // series, /case, /skip, /compare, /part, /all, /reverse
    OXLVAL *out = FRM_OUT(frame);
    Fail_If_Value_Read_Only(v, SPECIFIED);
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(SORT, compare)))  // a comparator has no meaning for codepoints
        fail(Error_Bad_Refine(FRM_ARG(frame, VERB_SLOT(SORT, compare))));

    uint32_t len = Part_Len_May_Modify_Index(v, FRM_ARG(frame, VERB_SLOT(SORT, part)));
    if (len < 2)
        return Copy_Cell_Value(out, v);

    uint32_t size = Sort_Record_Size(FRM_ARG(frame, VERB_SLOT(SORT, skip)), len);

    String_Sort_Flags flags;
    flags.cased = FRM_ARG_GIVEN(frame, VERB_SLOT(SORT, case));
    flags.reverse = FRM_ARG_GIVEN(frame, VERB_SLOT(SORT, reverse));
    flags.compared = FRM_ARG_GIVEN(frame, VERB_SLOT(SORT, all)) ? size : 1;

    OXLSTR *s = Cell_String_Series(v);
    uint32_t index = VAL_INDEX(v);
    uint8_t *from = STR_AT(s, index);

    OXLSER *scratch = Make_Series(len + 1, sizeof(uint32_t), 0);
    uint32_t *codepoints = reinterpret_cast<uint32_t *>(Series_Data_Raw(scratch));
    const uint8_t *cp = from;
    for (uint32_t n = 0; n < len; ++n)
        cp = Next_UTF8_Codepoint(cp, &codepoints[n]);

    Sort_Records_In_Place(codepoints, len / size, size * sizeof(uint32_t),
                          &flags, &Compare_Codepoint_Records);

    Free_String_Bookmarks(s);  // byte offsets within the stretch move
    uint8_t *bp = from;
    for (uint32_t n = 0; n < len; ++n)
        bp = Write_Codepoint_UTF8(bp, codepoints[n]);
    OXL_ASSERT(bp == cp);

    Free_Unmanaged_Series(scratch);
    return Copy_Cell_Value(out, v);
}

OXL_R String_Random(OXLFRM *frame, OXLVAL *v)
{
    // value, /seed, /secure, /only
    OXLVAL *out = FRM_OUT(frame);
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, seed))) {
        uint32_t size;
        const uint8_t *bp = Cell_UTF8_Size_At(&size, v);
        Set_Random(Compute_CRC24(bp, size));
        return Init_Void(out);
    }

    Fail_If_Value_Read_Only(v, SPECIFIED);
    if (not FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, only)))
        fail("UTF-8 Everywhere: String shuffle temporarily unavailable");

    uint32_t count = VAL_LEN_AT(v);
    if (count == 0)
        return nullptr;
    uint64_t r = static_cast<uint32_t>(Random_Int(FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, secure))));
    uint32_t at = VAL_INDEX(v) + static_cast<uint32_t>(r % count);
    return Init_Char_Cell_May_Fail(out, Codepoint_At(Cell_String_Series(v), at));
}

}  // namespace


namespace {

[[gnu::noinline]] OXL_R T_String_Core(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *v = FRM_ARG(frame, ARG_SERIES);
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
        return String_Copy(frame, v);

      case SYM_INSERT:
      case SYM_APPEND:
      case SYM_CHANGE:
        return String_Modify(frame, sym, v);

      case SYM_FIND:
      case SYM_SELECT:
        return String_Find_Or_Select(frame, sym, v);

      case SYM_TAKE:
        return String_Take(frame, v);

      case SYM_CLEAR:
        return String_Clear(frame, v);

      case SYM_SWAP:
        return String_Swap(frame, v);

      case SYM_REVERSE:
        return String_Reverse(frame, v);

      case SYM_SORT:
        return String_Sort(frame, v);

      case SYM_RANDOM:
        return String_Random(frame, v);

      default:
        break;
    }

    // A file or URL names a port: the port's hook takes the other verbs.
    Oxl_Kind kind = CELL_KIND(v);
    if (kind == OXL_FILE or kind == OXL_URL)
        return Kind_Hook_Table[OXL_PORT].generic(frame, verb);
    return R_UNHANDLED;
}

}  // namespace

// The commonest verb, APPEND of a character or of text, is tried before
// the general hook, which is kept out of line so that the short path pays
// for none of its set-up.
OXL_R T_String(OXLFRM *frame, const OXLVAL *verb)
{
    if (VAL_WORD_SYM(verb) == SYM_APPEND) {
        OXLVAL *v = FRM_ARG(frame, ARG_SERIES);
        if (Did_Append_Short(frame, v))
            return String_At(FRM_OUT(frame), v, 0);
    }
    return T_String_Core(frame, verb);
}


//=//// COMPARISON ////////////////////////////////////////////////////////=//

int CT_String(const RELVAL *a, const RELVAL *b, int mode)
{
    return Compare_Mode_Answer(Compare_String_Vals(a, b, mode != 1), mode);
}


//=//// PATHS /////////////////////////////////////////////////////////////=//

// A number picks the character at a 1-based position from the index (-1
// is the one before it); a word, a string or a blank joins the string and
// the picker's form with a slash (%dir/file), keeping the string's kind.
// A poke replaces the character by number.
OXL_R PD_String(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    OXLVAL *v = pvs->out;
    OXLSTR *s = Cell_String_Series(v);
    int64_t index = VAL_INDEX(v);
    int64_t len = STR_LEN(s);
    uint8_t k = KIND_BYTE(picker);

    if (opt_setval == nullptr) {
        if (k == OXL_INTEGER or k == OXL_DECIMAL) {
            int32_t n = Int32(picker);
            int64_t at = n > 0 ? index + n - 1 : index + n;
            if (n == 0 or at < 0 or at >= len)
                return nullptr;
            return Init_Char_Cell_May_Fail(
                pvs->out, Codepoint_At(s, static_cast<uint32_t>(at)));
        }

        if (k == OXL_BLANK or k == OXL_WORD or ANY_STRING_KIND(k)) {
            Oxl_Kind kind = CELL_KIND(v);
            DECLARE_MOLD (mo);
            Push_Mold(mo);
            Form_Value(mo, v);
            if (Mold_Size(mo) == 0
                or STR_HEAD(mo->series)[STR_SIZE(mo->series) - 1] != '/')
            {
                Append_Ascii_Len(mo->series, "/", 1);
            }
            if (k != OXL_BLANK)
                Form_Value(mo, picker);
            return Init_Any_String_At(pvs->out, kind, Pop_Molded_String(mo), 0);
        }
        return R_UNHANDLED;
    }

    Fail_If_Value_Read_Only(v, SPECIFIED);
    if (k != OXL_INTEGER)
        return R_UNHANDLED;
    int32_t n = Int32(picker);
    int64_t at = n > 0 ? index + n - 1 : index + n;
    if (n == 0 or at < 0 or at >= len)
        Fail_Out_Of_Range(picker);

    uint32_t c;
    uint8_t vk = KIND_BYTE(opt_setval);
    if (vk == OXL_CHAR)
        c = Cell_Codepoint_Ref(opt_setval);
    else if (vk == OXL_INTEGER) {
        int64_t i = Cell_Int64(opt_setval);
        if (i < 0 or i > UNI_MAX_LEGAL_UTF32)
            return R_UNHANDLED;
        c = static_cast<uint32_t>(i);
    }
    else if (ANY_STRING_KIND(vk)) {
        if (VAL_LEN_AT(opt_setval) == 0)
            Fail_Bad_Value(opt_setval);
        Next_UTF8_Codepoint(Cell_UTF8_At(opt_setval), &c);
    }
    else
        return R_UNHANDLED;

    Check_String_Codepoint(c);
    Set_Codepoint_At(s, static_cast<uint32_t>(at), c);
    return &PG_R_Invisible;
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

OXLSTR *Make_Text_From_Value(const RELVAL *v, bool allow_cr)
{
    uint8_t k = KIND_BYTE(v);
    if (k == OXL_BINARY) {
        if (VAL_LEN_AT(v) == 0)
            return Make_String(0);
        return Append_UTF8_May_Fail(
            nullptr, Cell_Binary_At(v), VAL_LEN_AT(v),
            allow_cr ? STRMODE_ALL_CODEPOINTS : STRMODE_NO_CR);
    }
    if (ANY_STRING_KIND(k))
        return Copy_String_At_Limit(v, 0xFFFFFFFF);
    if (ANY_WORD_KIND(k))
        return Copy_Mold_Value(v, 0);
    if (k == OXL_CHAR)
        return Make_Codepoint_String(Cell_Codepoint_Ref(v));
    return Copy_Form_Value(v, MOLD_FLAG_NO_SPACE);
}

OXL_R MAKE_String(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg)
{
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    uint8_t k = KIND_BYTE(arg);
    if (k == OXL_INTEGER) {
        int32_t capacity = Int32s(arg, 0);
        return Init_Any_String_At(out, kind, Make_String(static_cast<uint32_t>(capacity)), 0);
    }

    if (k == OXL_BLOCK) {
        // The construction form [string n]: the inner string's data, not a
        // copy, at its index + n - 1.
        if (VAL_LEN_AT(arg) != 2)
            Fail_Bad_Make(kind, arg);
        const RELVAL *first = Cell_Array_At(arg);
        const RELVAL *second = first + 1;
        if (not ANY_STRING_KIND(KIND_BYTE(first)) or KIND_BYTE(second) != OXL_INTEGER)
            Fail_Bad_Make(kind, arg);
        OXLSTR *s = Cell_String_Series(first);
        int64_t index = static_cast<int64_t>(VAL_INDEX(first)) + Cell_Int64(second) - 1;
        if (index < 0 or index > STR_LEN(s))
            Fail_Bad_Make(kind, arg);
        return Init_Any_String_At(out, kind, s, static_cast<uint32_t>(index));
    }

    return Init_Any_String_At(out, kind, Make_Text_From_Value(arg, false), 0);
}

OXL_R TO_String(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    return Init_Any_String_At(out, kind, Make_Text_From_Value(arg, false), 0);
}


//
//  to-text: native [
//      "Converts a value to TEXT!, optionally tolerating CR from a BINARY!"
//      return: [<opt> text!]
//      value [<blank> any-value!]
//      /relax "Allow invisible codepoints like CR when converting BINARY!"
//  ]
//
DECLARE_NATIVE(to_text)
{
    INCLUDE_PARAMS_OF_TO_TEXT;

    const OXLVAL *value = ARG(value);
    if (KIND_BYTE(value) == OXL_BLANK)
        return nullptr;
    bool relax = KIND_BYTE(ARG(relax)) != OXL_NULLED;
    return Init_Any_String_At(D_OUT, OXL_TEXT, Make_Text_From_Value(value, relax), 0);
}

// Whole-string and whole-binary operations: case change, line splitting,
// the preparation of a string for a literal reader, shuffling, the
// byte-wise set operations, complement and trimming a mold's tail.

#include <cstring>
#include <vector>

#include "sys-mold.hpp"
#include "sys-node.hpp"
#include "sys-protect.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-bitset.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


namespace {

inline uint32_t Map_Case(uint32_t c, bool upper) {
    if (c >= UNICODE_CASES)
        return c;
    return upper ? Upper_Cases[c] : Lower_Cases[c];
}

// Replaces the `old_size` bytes at byte `offset` of a non-symbol string by
// `new_size` bytes, moving the text after them; the codepoint length is
// the caller's to give.  The bookmark is dropped: offsets after the change
// have moved.
void Splice_String_Bytes(
    OXLSTR *s, uint32_t offset, uint32_t old_size,
    const uint8_t *bytes, uint32_t new_size, uint32_t len
){
    Free_String_Bookmarks(s);
    uint32_t size = STR_SIZE(s);
    OXL_ASSERT(offset + old_size <= size);
    if (new_size > old_size)
        Expand_Series(s, offset + old_size, new_size - old_size);
    else if (new_size < old_size)
        Remove_Series_Units(
            s, offset + new_size, static_cast<int32_t>(old_size - new_size));
    memcpy(STR_HEAD(s) + offset, bytes, new_size);
    Set_String_Len_Size(s, len, size - old_size + new_size);
}

inline bool Is_Blank_Byte(uint8_t b) {  // space or tab
    return b <= 32 and (White_Chars[b] & 2);
}

}  // namespace


//=//// CASE CHANGE ///////////////////////////////////////////////////////=//

OXLVAL *Change_Case(OXLVAL *out, RELVAL *value, const RELVAL *part,
                    bool upper)
{
    if (CELL_KIND(value) == OXL_CHAR) {
        uint32_t c = Cell_Codepoint_Ref(value);
        return Init_Char_Cell_May_Fail(out, Map_Case(c, upper));
    }

    OXL_ASSERT(ANY_STRING_KIND(CELL_KIND(value)));
    Fail_If_Value_Read_Only(value, SPECIFIED);

    uint32_t count = Part_Len_May_Modify_Index(value, part);
    OXLSTR *s = STR(VAL_SERIES(value));
    uint8_t *head = STR_HEAD(s);
    uint8_t *cp = Cell_UTF8_At(value);

    // Mappings almost always keep the encoded length, and then each
    // codepoint is rewritten where it stands.
    uint32_t n = 0;
    for (; n < count; ++n) {
        uint32_t c;
        uint8_t *next = Next_UTF8_Codepoint(cp, &c);
        uint32_t mapped = Map_Case(c, upper);
        if (Encoded_Size_For_Codepoint(mapped) != static_cast<uint32_t>(next - cp))
            break;
        if (mapped != c)
            Write_Codepoint_UTF8(cp, mapped);
        cp = next;
    }

    if (n < count) {
        // One mapping changes the length (dotless i to I, long s to S,
        // capital sharp s to sharp s ...): the rest of the range is encoded
        // anew and put in place of the old bytes at its new size.
        std::vector<uint8_t> rest;
        uint8_t *from = cp;
        for (; n < count; ++n) {
            uint32_t c;
            cp = Next_UTF8_Codepoint(cp, &c);
            uint8_t enc[4];
            uint8_t *end = Write_Codepoint_UTF8(enc, Map_Case(c, upper));
            rest.insert(rest.end(), enc, end);
        }
        Splice_String_Bytes(
            s, static_cast<uint32_t>(from - head),
            static_cast<uint32_t>(cp - from),
            rest.data(), static_cast<uint32_t>(rest.size()), STR_LEN(s));
    }

    return Copy_Cell_Value(out, value);
}


//=//// CODEPOINT REPLACEMENT /////////////////////////////////////////////=//

void Set_Codepoint_At(OXLSTR *s, uint32_t index, uint32_t c)
{
    OXL_ASSERT(not IS_STR_SYMBOL(s));
    OXL_ASSERT(index < STR_LEN(s));
    if (c > UNI_MAX_LEGAL_UTF32)
        Fail_Codepoint_Too_High(c);

    uint8_t *cp = Seek_String_At_Codepoint(s, index);
    uint32_t old_c;
    uint8_t *next = Next_UTF8_Codepoint(cp, &old_c);
    uint32_t old_size = static_cast<uint32_t>(next - cp);
    uint32_t new_size = Encoded_Size_For_Codepoint(c);

    if (old_size == new_size) {
        Write_Codepoint_UTF8(cp, c);
        return;
    }

    // The bookmark names a codepoint and its offset: one after the change
    // moves by the difference, one before it stays good.  It is held apart
    // while the bytes move, so that the splice does not drop it.
    OXLARR *bookmark = LINK_Bookmark(s);
    LINK(s).node = nullptr;

    uint8_t enc[4];
    Write_Codepoint_UTF8(enc, c);
    uint32_t offset = static_cast<uint32_t>(cp - STR_HEAD(s));
    Splice_String_Bytes(s, offset, old_size, enc, new_size, STR_LEN(s));

    if (bookmark) {
        if (BMK_INDEX(bookmark) > index)
            Set_Bookmark(bookmark, BMK_INDEX(bookmark),
                         BMK_OFFSET(bookmark) + new_size - old_size);
        LINK(s).node = bookmark;
    }
}


//=//// LINES /////////////////////////////////////////////////////////////=//

OXLARR *Split_Lines(const RELVAL *value)
{
    uint32_t dsp_orig = DSP;

    uint32_t size;
    const uint8_t *cp = Cell_UTF8_Size_At(&size, value);
    const uint8_t *end = cp + size;

    // Each line is a run of the source's own valid UTF-8, so its bytes are
    // copied as they are; only its codepoints are counted.
    const uint8_t *start = cp;
    uint32_t len = 0;
    auto push_line = [&](const uint8_t *stop) {
        uint32_t line_size = static_cast<uint32_t>(stop - start);
        OXLSTR *line = Make_String_Core(line_size, 0);
        memcpy(STR_HEAD(line), start, line_size);
        Set_String_Len_Size(line, len, line_size);
        Init_Any_String_At(DS_PUSH(), OXL_TEXT, line, 0);
        SET_CELL_FLAG(DS_TOP, NEWLINE_BEFORE);
    };

    while (cp != end) {
        uint8_t b = *cp;
        if (b == '\n' or b == '\r') {
            push_line(cp);
            ++cp;
            if (b == '\r' and cp != end and *cp == '\n')
                ++cp;
            start = cp;
            len = 0;
            continue;
        }
        ++cp;
        while (cp != end and Is_Continuation_Byte(*cp))
            ++cp;
        ++len;
    }
    if (cp != start)  // a last line without a break; an empty one is dropped
        push_line(cp);

    return Pop_Stack_Values_Core(
        dsp_orig,
        ARRAY_FLAG_HAS_FILE_LINE_UNMASKED | SERIES_FLAG_LINK_NODE_NEEDS_MARK
            | ARRAY_FLAG_NEWLINE_AT_TAIL);
}


//=//// PREPARING TEXT FOR A LITERAL READER ///////////////////////////////=//

const uint8_t *Analyze_String_For_Scan(uint32_t *size_out,
                                       const RELVAL *value, uint32_t max_len)
{
    if (VAL_INDEX(value) >= VAL_LEN_HEAD(value))
        fail(Error_Past_End());

    uint32_t size;
    const uint8_t *cp = Cell_UTF8_Size_At(&size, value);
    const uint8_t *end = cp + size;

    while (cp != end and Is_Blank_Byte(*cp))
        ++cp;
    if (cp == end)
        fail(Error_Past_End());

    const uint8_t *start = cp;
    uint32_t count = 0;
    while (cp != end and not Is_Blank_Byte(*cp)) {
        ++cp;
        while (cp != end and Is_Continuation_Byte(*cp))
            ++cp;
        ++count;
    }
    if (count > max_len)
        fail(Error_Too_Long());

    // The literal readers are given only the run: trailing spaces and tabs
    // are allowed but not part of it, so " 12 " reads as 12.
    const uint8_t *run_end = cp;
    for (; cp != end; ++cp) {
        if (not Is_Blank_Byte(*cp))
            fail(Error_Invalid_Chars());
    }

    *size_out = static_cast<uint32_t>(run_end - start);
    return start;
}


//=//// SHUFFLING /////////////////////////////////////////////////////////=//

void Shuffle_String(RELVAL *value, bool secure)
{
    OXLSTR *s = STR(VAL_SERIES(value));
    uint32_t index = VAL_INDEX(value);
    uint32_t n = VAL_LEN_AT(value);

    for (uint32_t m = n; m >= 2; --m) {
        uint32_t k = index + static_cast<uint32_t>(Random_Int(secure)) % m;
        uint32_t last = index + m - 1;
        if (k == last)
            continue;
        uint32_t ck, cl;
        Next_UTF8_Codepoint(Seek_String_At_Codepoint(s, k), &ck);
        Next_UTF8_Codepoint(Seek_String_At_Codepoint(s, last), &cl);
        Set_Codepoint_At(s, k, cl);
        Set_Codepoint_At(s, last, ck);
    }
}


//=//// BYTE-WISE SET OPERATIONS //////////////////////////////////////////=//

namespace {

enum class Xandor_Op { Intersect, Union, Difference, Exclude };

// EXCLUDE is a native, not a word of the built-in list, so it is known by
// its spelling (words are caseless).
bool Word_Spells_Ascii(const RELVAL *word, const char *ascii) {
    OXLSTR *spelling = VAL_WORD_SPELLING(word);
    size_t n = strlen(ascii);
    if (STR_SIZE(spelling) != n)
        return false;
    const uint8_t *bp = STR_HEAD(spelling);
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = bp[i];
        if (b >= 'A' and b <= 'Z')
            b = static_cast<uint8_t>(b - 'A' + 'a');
        if (b != static_cast<uint8_t>(ascii[i]))
            return false;
    }
    return true;
}

// The bytes of a BINARY! from its index, or of a BITSET! whole.
const uint8_t *Xandor_Bytes(uint32_t *len_out, const RELVAL *v) {
    if (CELL_KIND(v) == OXL_BITSET) {
        OXLSER *bits = Cell_Bitset(v);
        *len_out = BIN_LEN(bits);
        return Series_Data_Raw(bits);
    }
    OXL_ASSERT(CELL_KIND(v) == OXL_BINARY);
    *len_out = VAL_LEN_AT(v);
    return Cell_Binary_At(v);
}

}  // namespace

OXLSER *Xandor_Binary(const RELVAL *verb, const RELVAL *value,
                      const RELVAL *arg)
{
    Xandor_Op op;
    switch (ANY_WORD_KIND(CELL_KIND(verb)) ? VAL_WORD_SYM(verb) : 0) {
      case SYM_INTERSECT: op = Xandor_Op::Intersect; break;
      case SYM_UNION: op = Xandor_Op::Union; break;
      case SYM_DIFFERENCE: op = Xandor_Op::Difference; break;
      default:
        if (ANY_WORD_KIND(CELL_KIND(verb)) and Word_Spells_Ascii(verb, "exclude")) {
            op = Xandor_Op::Exclude;
            break;
        }
        fail(Error_Cannot_Use(KNOWN(verb), Datatype_From_Kind(OXL_BINARY)));
    }

    uint32_t a_len, b_len;
    const uint8_t *a = Xandor_Bytes(&a_len, value);
    const uint8_t *b = Xandor_Bytes(&b_len, arg);
    uint32_t len = a_len > b_len ? a_len : b_len;
    uint32_t common = a_len < b_len ? a_len : b_len;

    OXLSER *out;
    if (CELL_KIND(value) == OXL_BITSET)
        out = Make_Bitset(len * 8);  // zeroed, not negated
    else {
        out = Make_Binary_Series(len, 0);
        Set_Series_Len_Non_String(out, len);
    }
    OXL_ASSERT(BIN_LEN(out) == len);

    // Allocating may not move the operands, which are other series.
    uint8_t *dp = Series_Data_Raw(out);
    for (uint32_t i = 0; i < common; ++i) {
        switch (op) {
          case Xandor_Op::Intersect: dp[i] = a[i] & b[i]; break;
          case Xandor_Op::Union: dp[i] = a[i] | b[i]; break;
          case Xandor_Op::Difference: dp[i] = a[i] ^ b[i]; break;
          case Xandor_Op::Exclude: dp[i] = a[i] & static_cast<uint8_t>(~b[i]); break;
        }
    }

    // Where only the longer operand has bytes.
    const uint8_t *longer = a_len > b_len ? a : b;
    bool keep;
    switch (op) {
      case Xandor_Op::Intersect: keep = false; break;
      case Xandor_Op::Exclude: keep = (a_len > b_len); break;
      default: keep = true; break;
    }
    if (keep)
        memcpy(dp + common, longer + common, len - common);
    else
        memset(dp + common, 0, len - common);

    return out;
}

OXLSER *Complement_Binary(const RELVAL *value)
{
    uint32_t len = VAL_LEN_AT(value);
    const uint8_t *src = Cell_Binary_At(value);
    OXLSER *bin = Make_Binary_Series(len, 0);
    uint8_t *dp = Series_Data_Raw(bin);
    for (uint32_t i = 0; i < len; ++i)
        dp[i] = static_cast<uint8_t>(~src[i]);
    Set_Series_Len_Non_String(bin, len);
    return bin;
}


//=//// MOLD TAIL AND ASCII TEST //////////////////////////////////////////=//

void Trim_Tail(OXLMOLD *mo, char ascii)
{
    OXL_ASSERT(static_cast<uint8_t>(ascii) < 0x80);
    OXLSTR *s = mo->series;
    uint32_t size = STR_SIZE(s);
    uint32_t len = STR_LEN(s);
    const uint8_t *head = STR_HEAD(s);
    while (size > mo->offset and head[size - 1] == static_cast<uint8_t>(ascii)) {
        --size;
        --len;
    }
    Set_String_Len_Size(s, len, size);
}

bool All_Bytes_ASCII(const uint8_t *bytes, uint32_t len)
{
    for (uint32_t i = 0; i < len; ++i) {
        if (bytes[i] >= 0x80)
            return false;
    }
    return true;
}

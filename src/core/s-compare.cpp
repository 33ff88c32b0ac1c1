// Comparison and search of texts and bytes.
//
// Caseless comparison folds each codepoint through the simple case folding
// (`Fold_Case`): codepoints below 0x2E00 are mapped through `Fold_Cases`, the
// rest compare exactly.

#include <cstring>

#include "sys-string.hpp"
#include "sys-string-search.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-bitset.hpp"
#include "datatypes/sys-binary.hpp"

// Compares a zero-terminated UTF-8 spelling `s1` with `size2` bytes of UTF-8
// text `s2`, walking both by codepoint.  Both must be valid UTF-8.
//
//    0  the texts are identical
//    1  equal ignoring case; at the first pair that differs only in case the
//       codepoint of s2 is the larger
//    3  equal ignoring case; at that pair the codepoint of s2 is the smaller
//   -1  different; at the first pair that differs even when folded the raw
//       codepoint of s2 is the smaller, or s2 is a proper prefix of s1
//   -3  different otherwise (s1 sorts first)
//
// Symbol interning uses the sign to tell a case variant (positive) from a
// different word (negative); the order of two different texts is decided by
// the raw codepoints of the first pair that differs when folded.
int Compare_UTF8(const uint8_t *s1, const uint8_t *s2, size_t size2)
{
    const uint8_t *tail2 = s2 + size2;
    int result = 0;  // becomes 1 or 3 at the first difference in case only

    while (true) {
        // Identical ASCII bytes are identical codepoints.
        while (s2 != tail2 and *s1 == *s2 and *s1 != '\0' and *s1 < 0x80) {
            ++s1;
            ++s2;
        }
        if (s2 == tail2)
            break;
        if (*s1 == '\0')
            return -3;  // s1 is a proper prefix of s2

        uint32_t c1;
        uint32_t c2;
        s1 = Next_UTF8_Codepoint(s1, &c1);
        s2 = Next_UTF8_Codepoint(s2, &c2);
        OXL_ASSERT(s2 <= tail2);

        if (c1 == c2)
            continue;

        if (Fold_Case(c1) != Fold_Case(c2))
            return c2 < c1 ? -1 : -3;

        if (result == 0)
            result = c2 < c1 ? 3 : 1;
    }

    if (*s1 != '\0')
        return -1;  // s2 is a proper prefix of s1

    return result;
}


//=//// COMPARISONS ///////////////////////////////////////////////////////=//

namespace {

inline uint32_t Fold_If(uint32_t c, bool uncase) {
    return uncase ? Fold_Case(c) : c;
}

// The bytes of a BINARY! from its index, or of a BITSET! from its head.
const uint8_t *Binary_Or_Bitset_Bytes(uint32_t *len_out, const RELVAL *v)
{
    if (CELL_KIND(v) == OXL_BITSET) {
        const OXLSER *bits = Cell_Bitset(v);
        *len_out = BIN_LEN(bits);
        return Series_Data_Raw(bits);
    }
    OXL_ASSERT(CELL_KIND(v) == OXL_BINARY);
    *len_out = VAL_LEN_AT(v);
    if (*len_out == 0)
        return nullptr;
    return Cell_Binary_At(v);
}

void Check_Find_Flags(uint32_t flags, uint32_t allowed)
{
    if (flags & ~allowed)
        panic("search called with a flag it does not take");
}

}  // namespace

int Compare_Binary_Vals(const RELVAL *v1, const RELVAL *v2)
{
    uint32_t l1;
    uint32_t l2;
    const uint8_t *b1 = Binary_Or_Bitset_Bytes(&l1, v1);
    const uint8_t *b2 = Binary_Or_Bitset_Bytes(&l2, v2);
    uint32_t common = l1 < l2 ? l1 : l2;
    if (common != 0) {
        int n = memcmp(b1, b2, common);
        if (n != 0)
            return n;
    }
    return static_cast<int>(static_cast<int64_t>(l1) - l2);
}

int Compare_Bytes(const uint8_t *b1, const uint8_t *b2, uint32_t len,
                  bool uncase)
{
    for (uint32_t n = 0; n < len; ++n) {
        uint32_t c1 = b1[n];
        uint32_t c2 = b2[n];
        if (uncase) {
            OXL_ASSERT(c1 < 0x80 and c2 < 0x80);
            c1 = Fold_Case(c1);
            c2 = Fold_Case(c2);
        }
        if (c1 != c2)
            return static_cast<int>(c1) - static_cast<int>(c2);
    }
    return 0;
}

int Compare_Uni_Str(const uint8_t *s1, const uint8_t *s2, uint32_t len,
                    bool uncase)
{
    for (uint32_t n = 0; n < len; ++n) {
        uint32_t c1;
        uint32_t c2;
        s1 = Next_UTF8_Codepoint(s1, &c1);
        s2 = Next_UTF8_Codepoint(s2, &c2);
        c1 = Fold_If(c1, uncase);
        c2 = Fold_If(c2, uncase);
        if (c1 != c2)
            return static_cast<int>(c1) - static_cast<int>(c2);
    }
    return 0;
}

int Compare_String_Vals(const RELVAL *v1, const RELVAL *v2, bool uncase)
{
    OXL_ASSERT(ANY_STRING_KIND(CELL_KIND(v1)) and ANY_STRING_KIND(CELL_KIND(v2)));
    uint32_t l1 = VAL_LEN_AT(v1);
    uint32_t l2 = VAL_LEN_AT(v2);
    uint32_t common = l1 < l2 ? l1 : l2;
    if (common != 0) {
        int n = Compare_Uni_Str(Cell_UTF8_At(v1), Cell_UTF8_At(v2), common,
                                uncase);
        if (n != 0)
            return n;
    }
    return static_cast<int>(static_cast<int64_t>(l1) - l2);
}


//=//// SEARCHES IN STRINGS ///////////////////////////////////////////////=//

namespace {

// The walk shared by the string searches: tests the position `index`
// first, then steps `skip` codepoints at a time, forward while below `end`,
// backward down to the head and not past it.  A position is tested only
// when `need` codepoints remain from it; `test` gets the address of its
// first byte.  The start is found once through the string's bookmark and
// every step walks the UTF-8 directly.
template<class Test>
int32_t Walk_String(OXLSTR *s, uint32_t index, uint32_t end, int32_t skip,
                    uint32_t need, uint32_t flags, Test &&test)
{
    OXL_ASSERT(skip != 0);
    uint32_t len = STR_LEN(s);
    if (index > len)
        panic("string search started past the tail");
    if (end > len)
        end = len;

    int64_t pos = index;
    const uint8_t *bp = STR_AT(s, index);
    while (true) {
        if (pos + need <= len and test(bp))
            return static_cast<int32_t>(pos);
        if (flags & AM_FIND_MATCH)
            return -1;

        if (skip > 0) {
            if (pos + skip >= end)
                return -1;
            for (int32_t n = 0; n < skip; ++n) {
                ++bp;
                while (Is_Continuation_Byte(*bp))
                    ++bp;
            }
            pos += skip;
        }
        else {
            if (pos + skip < 0)
                return -1;  // position 0 was the last one
            for (int32_t n = 0; n > skip; --n)
                bp = Back_Scan_UTF8_Char(bp);
            pos += skip;
        }
    }
}

// Whether `pattern_len` codepoints at `text` equal those at `pattern`,
// whose first codepoint (folded when uncase) is `first`.
bool Match_UTF8_At(const uint8_t *text, const uint8_t *pattern,
                   uint32_t pattern_len, uint32_t first, bool uncase)
{
    uint32_t c;
    text = Next_UTF8_Codepoint(text, &c);
    if (Fold_If(c, uncase) != first)
        return false;
    pattern = Next_UTF8_Codepoint(pattern, &c);
    for (uint32_t n = 1; n < pattern_len; ++n) {
        uint32_t t;
        uint32_t p;
        text = Next_UTF8_Codepoint(text, &t);
        pattern = Next_UTF8_Codepoint(pattern, &p);
        if (Fold_If(t, uncase) != Fold_If(p, uncase))
            return false;
    }
    return true;
}

int32_t Find_UTF8_In_Str(
    OXLSTR *s, uint32_t index, uint32_t end, int32_t skip,
    const uint8_t *pattern, uint32_t pattern_len, uint32_t flags)
{
    if (pattern_len == 0)
        return -1;
    bool uncase = not (flags & AM_FIND_CASE);
    uint32_t first;
    Next_UTF8_Codepoint(pattern, &first);
    first = Fold_If(first, uncase);

    return Walk_String(s, index, end, skip, pattern_len, flags,
        [&](const uint8_t *bp) {
            return Match_UTF8_At(bp, pattern, pattern_len, first, uncase);
        });
}

}  // namespace

int32_t Find_Str_In_Str(
    OXLSTR *s, uint32_t index, uint32_t end, int32_t skip,
    OXLSTR *pattern, uint32_t pattern_index, uint32_t pattern_len,
    uint32_t flags)
{
    Check_Find_Flags(flags, AM_FIND_CASE | AM_FIND_MATCH);
    if (pattern_len == 0)
        return -1;
    OXL_ASSERT(pattern_index + pattern_len <= STR_LEN(pattern));
    return Find_UTF8_In_Str(s, index, end, skip,
                            STR_AT(pattern, pattern_index), pattern_len, flags);
}

int32_t Find_Char_In_Str(
    uint32_t codepoint, OXLSTR *s, uint32_t index, uint32_t end,
    int32_t skip, uint32_t flags)
{
    Check_Find_Flags(flags, AM_FIND_CASE | AM_FIND_MATCH);
    if (codepoint == 0)
        return -1;  // no string holds a zero byte

    uint8_t encoded[5];
    *Write_Codepoint_UTF8(encoded, codepoint) = '\0';
    return Find_UTF8_In_Str(s, index, end, skip, encoded, 1, flags);
}

int32_t Find_Str_Bitset(
    OXLSTR *s, uint32_t index, uint32_t end, int32_t skip,
    const OXLSER *bitset, uint32_t flags)
{
    Check_Find_Flags(flags, AM_FIND_CASE | AM_FIND_MATCH);
    bool uncase = not (flags & AM_FIND_CASE);
    return Walk_String(s, index, end, skip, 1, flags,
        [&](const uint8_t *bp) {
            uint32_t c;
            Next_UTF8_Codepoint(bp, &c);
            return Check_Bit(bitset, c, uncase);
        });
}


int32_t Find_Bytes_In_Str(
    OXLSTR *s, uint32_t index, uint32_t end, int32_t skip,
    const uint8_t *bytes, uint32_t size, uint32_t flags)
{
    Check_Find_Flags(flags, AM_FIND_MATCH);
    OXL_ASSERT(size != 0);
    uint32_t len = STR_LEN(s);
    if (end > len)
        end = len;
    const uint8_t *limit = skip > 0 ? STR_AT(s, end) : STR_TAIL(s);
    if (skip > 0 and index >= end)
        return -1;

    return Walk_String(s, index, end, skip, 1, flags,
        [&](const uint8_t *bp) {
            return static_cast<size_t>(limit - bp) >= size
                and memcmp(bp, bytes, size) == 0
                and not Is_Continuation_Byte(bp[size]);
        });
}


//=//// SEARCHES IN BINARIES //////////////////////////////////////////////=//

int32_t Find_Bin_In_Bin(
    const OXLSER *bin, uint32_t offset, const uint8_t *bytes, uint32_t size,
    uint32_t flags)
{
    Check_Find_Flags(flags, AM_FIND_MATCH);
    uint32_t len = BIN_LEN(bin);
    if (offset > len)
        panic("binary search started past the tail");
    if (size == 0 or size > len - offset)
        return -1;

    const uint8_t *data = Series_Data_Raw(bin);
    uint32_t last = len - size;
    for (uint32_t start = offset; start <= last; ++start) {
        if (data[start] == bytes[0]
            and memcmp(data + start + 1, bytes + 1, size - 1) == 0
        ){
            return static_cast<int32_t>(start);
        }
        if (flags & AM_FIND_MATCH)
            break;
    }
    return -1;
}

int32_t Find_Str_In_Bin(
    const OXLSER *bin, uint32_t offset, const uint8_t *utf8, uint32_t count,
    uint32_t size, uint32_t flags)
{
    Check_Find_Flags(flags, AM_FIND_CASE | AM_FIND_MATCH);
    if (flags & AM_FIND_CASE)
        return Find_Bin_In_Bin(bin, offset, utf8, size, flags & AM_FIND_MATCH);

    uint32_t len = BIN_LEN(bin);
    if (offset > len)
        panic("binary search started past the tail");
    if (count == 0 or size > len - offset)
        return -1;

    uint32_t first;
    const uint8_t *pattern_rest = Next_UTF8_Codepoint(utf8, &first);
    first = Fold_Case(first);

    const uint8_t *data = Series_Data_Raw(bin);
    uint32_t last = len - size;
    uint32_t start = offset;
    while (start <= last) {
        uint32_t c;
        size_t remaining = len - start;
        const uint8_t *end = Scan_UTF8_Sequence(&c, data + start, &remaining);
        if (end == nullptr) {  // not the start of valid UTF-8: pass it over
            if (flags & AM_FIND_MATCH)
                return -1;
            ++start;
            continue;
        }

        if (Fold_Case(c) == first) {
            const uint8_t *bp = end + 1;
            const uint8_t *pp = pattern_rest;
            --remaining;
            uint32_t matched = 1;
            while (matched < count) {
                if (remaining == 0)
                    break;
                uint32_t t;
                const uint8_t *t_end = Scan_UTF8_Sequence(&t, bp, &remaining);
                if (t_end == nullptr)
                    break;
                --remaining;
                uint32_t p;
                pp = Next_UTF8_Codepoint(pp, &p);
                if (Fold_Case(t) != Fold_Case(p))
                    break;
                bp = t_end + 1;
                ++matched;
            }
            if (matched == count)
                return static_cast<int32_t>(start);
        }

        if (flags & AM_FIND_MATCH)
            return -1;
        start = static_cast<uint32_t>(end + 1 - data);
    }
    return -1;
}

int32_t Find_Char_In_Bin(
    uint32_t codepoint, const OXLSER *bin, uint32_t head, uint32_t index,
    uint32_t end, int32_t skip, uint32_t flags)
{
    (void)head;
    Check_Find_Flags(flags, AM_FIND_CASE | AM_FIND_MATCH);
    if (skip != 1)
        fail("Find_Char_In_Bin() does not support SKIP <> 1 at the moment");
    if (end != BIN_LEN(bin))
        fail("Find_Char_In_Bin() only searches the whole binary for now");

    // Zeroed: the search decodes the pattern as text, which must end in a
    // byte that is not a continuation byte.
    uint8_t encoded[5] = {0, 0, 0, 0, 0};
    uint8_t *tail = Write_Codepoint_UTF8(encoded, codepoint);
    uint32_t size = static_cast<uint32_t>(tail - encoded);
    if (codepoint == 0)  // a zero byte has no case (and is no text)
        return Find_Bin_In_Bin(bin, index, encoded, size, flags & AM_FIND_MATCH);
    return Find_Str_In_Bin(bin, index, encoded, 1, size, flags);
}

int32_t Find_Bin_Bitset(
    const OXLSER *bin, uint32_t head, uint32_t offset, uint32_t tail,
    int32_t skip, const OXLSER *bitset, uint32_t flags)
{
    Check_Find_Flags(flags, AM_FIND_MATCH);
    OXL_ASSERT(skip != 0);
    uint32_t len = BIN_LEN(bin);
    if (tail > len)
        tail = len;
    const uint8_t *data = Series_Data_Raw(bin);

    int64_t pos = offset;
    while (true) {
        if (pos < len and Check_Bit(bitset, data[pos], false))
            return static_cast<int32_t>(pos);
        if (flags & AM_FIND_MATCH)
            return -1;
        pos += skip;
        if (skip > 0 ? pos >= tail : pos < static_cast<int64_t>(head))
            return -1;
    }
}

int32_t Find_In_Any_Sequence(
    uint32_t *len_out, const RELVAL *series, const RELVAL *pattern,
    uint32_t flags)
{
    Oxl_Kind kind = CELL_KIND(series);
    uint32_t index = VAL_INDEX(series);
    if (kind == OXL_BINARY) {
        const OXLSER *bin = Cell_Binary_Series(series);
        uint32_t len = BIN_LEN(bin);
        int64_t at = find_binary(
            len_out, bin, index, len, pattern, flags, 1);
        return at >= len ? -1 : static_cast<int32_t>(at);
    }
    if (ANY_STRING_KIND(kind)) {
        OXLSTR *s = Cell_String_Series(series);
        return find_string(len_out, s, index, STR_LEN(s), pattern, flags, 1);
    }
    fail("Unknown sequence type for Find_In_Any_Sequence()");
}


//=//// LINES /////////////////////////////////////////////////////////////=//

uint32_t Count_Lines(const uint8_t *bp, uint32_t len)
{
    uint32_t count = 0;
    for (uint32_t n = 0; n < len; ++n) {
        if (bp[n] == '\r') {
            ++count;
            if (n + 1 < len and bp[n + 1] == '\n')
                ++n;
        }
        else if (bp[n] == '\n')
            ++count;
    }
    return count;
}

uint32_t Next_Line(const uint8_t **cursor)
{
    const uint8_t *start = *cursor;
    const uint8_t *cp = start;
    while (*cp != '\0' and *cp != '\r' and *cp != '\n')
        ++cp;
    uint32_t size = static_cast<uint32_t>(cp - start);
    if (*cp == '\r') {
        ++cp;
        if (*cp == '\n')
            ++cp;
    }
    else if (*cp == '\n')
        ++cp;
    *cursor = cp;
    return size;
}

const uint8_t *Match_Bytes(const uint8_t *text, const uint8_t *pattern)
{
    // Only ASCII letters have case here: the bytes of a multi-byte
    // character are compared exactly.
    for (; *pattern != '\0'; ++text, ++pattern) {
        uint32_t t = *text;
        uint32_t p = *pattern;
        if (t < 0x80)
            t = Fold_Case(t);
        if (p < 0x80)
            p = Fold_Case(p);
        if (t != p)
            return nullptr;  // a zero byte of text ends it here too
    }
    return text;
}

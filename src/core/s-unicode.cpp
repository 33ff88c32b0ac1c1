// UTF-8 strings: codepoint seeking with bookmarks, and the UTF-8 primitives.
//
// All text is stored as UTF-8.  Values index strings by codepoint, so finding
// the byte of a codepoint index is the central operation.  A string of 32 or
// more codepoints remembers the last position looked up (its bookmark: a
// singular array whose cell holds a codepoint index and that codepoint's
// byte offset) and each seek walks from whichever of head, tail or bookmark
// is nearest, so sequential access costs only the distance moved.
//
// The decoding tables are those of the Unicode Consortium's reference
// converter.  Codepoints never include the UTF-16 surrogates U+D800-U+DFFF:
// the encoder refuses them and the validating decoder rejects them, so the
// trusted decoder never meets one.

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "sys-string.hpp"
#include "sys-word.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-integer.hpp"


//=//// UTF-8 TABLES //////////////////////////////////////////////////////=//

// Trailing bytes by lead byte: 0x00-0xBF 0, 0xC0-0xDF 1, 0xE0-0xEF 2,
// 0xF0-0xF7 3, 0xF8-0xFB 4, 0xFC-0xFF 5.
const uint8_t Trailing_Bytes_For_UTF8[256] = {
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,
    2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2, 3,3,3,3,3,3,3,3,4,4,4,4,5,5,5,5
};

// Subtracted after accumulating a lead byte and n trailing bytes as
// out = out x 64 + byte: it removes the lead's length marks and the 0x80 of
// each trailing byte.
const uint32_t Offsets_From_UTF8[6] = {
    0x00000000UL, 0x00003080UL, 0x000E2080UL,
    0x03C82080UL, 0xFA082080UL, 0x82082080UL
};

// First-byte marks by encoded length (index 1 to 6); the encoder writes at
// most 4 bytes.
const uint8_t First_Byte_Mark_UTF8[7] = {
    0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC
};


//=//// FAILURES //////////////////////////////////////////////////////////=//

[[noreturn]] void Fail_Codepoint_Too_High(uint32_t c)
{
    OXLVAL cell;
    RELVAL *codepoint = Prepare_Stack_Cell(&cell);
    Init_Integer_Cell(codepoint, c);
    fail(Error_Codepoint_Too_High(KNOWN(codepoint)));
}

// A surrogate is not a character: Math out-of-range with the codepoint.
[[noreturn]] void Fail_Codepoint_Surrogate(uint32_t c)
{
    OXLVAL cell;
    RELVAL *codepoint = Prepare_Stack_Cell(&cell);
    Init_Integer_Cell(codepoint, c);
    fail(Error_Out_Of_Range(codepoint));
}

[[noreturn]] void Fail_Illegal_Zero_Byte(void)
{
    fail(Error_Illegal_Zero_Byte());
}


//=//// DECODING AND ENCODING /////////////////////////////////////////////=//

// Validating decode of the one UTF-8 sequence whose lead byte is at `p`.
// Returns the address of the sequence's last byte with the codepoint in
// `out`, or null when the bytes are not a well-formed sequence: overlong
// forms, surrogates, codepoints above U+10FFFF, 5- and 6-byte forms, stray
// trailing bytes and zero all fail.  With a remaining-size counter the
// sequence must fit in it, and its trailing bytes are subtracted from it (the
// caller subtracts the last byte as it steps past it).  Without one, reading
// stops at the first byte that cannot be a trailing byte, so a terminator
// is never passed.  An ASCII lead is its own one-byte sequence.
const uint8_t *Scan_UTF8_Sequence(uint32_t *out, const uint8_t *p,
                                  size_t *remaining)
{
    *out = 0;

    uint8_t lead = p[0];
    uint32_t trail = Trailing_Bytes_For_UTF8[lead];

    if (remaining) {
        if (*remaining < trail + 1)
            return nullptr;
    }
    else {
        for (uint32_t i = 1; i <= trail; ++i)
            if (p[i] < 0x80)
                return nullptr;
    }

    // Legality of the sequence.
    switch (trail) {
      case 5:
      case 4:
        return nullptr;

      case 3:
        if (p[3] < 0x80 || p[3] > 0xBF)
            return nullptr;
        [[fallthrough]];
      case 2:
        if (p[2] < 0x80 || p[2] > 0xBF)
            return nullptr;
        [[fallthrough]];
      case 1: {
        uint8_t second = p[1];
        if (second < 0x80 || second > 0xBF)
            return nullptr;  // never a continuation byte, whatever the lead
        switch (lead) {
          case 0xE0: if (second < 0xA0) return nullptr; break;
          case 0xED: if (second > 0x9F) return nullptr; break;
          case 0xF0: if (second < 0x90) return nullptr; break;
          case 0xF4: if (second > 0x8F) return nullptr; break;
          default: if (second < 0x80) return nullptr; break;
        }
        if (lead < 0xC2 || lead > 0xF4)
            return nullptr;
        break; }

      case 0:
        if (lead >= 0x80)  // a trailing byte where a lead should be
            return nullptr;
        break;
    }

    uint32_t c = 0;
    for (uint32_t i = 0; i <= trail; ++i)
        c = (c << 6) + p[i];
    c -= Offsets_From_UTF8[trail];

    if (c > UNI_MAX_LEGAL_UTF32 || Is_Surrogate_Codepoint(c))
        return nullptr;

    if (remaining)
        *remaining -= trail;

    if (c == 0)
        return nullptr;

    *out = c;
    return p + trail;
}

// Writes the 1 to 4 bytes of codepoint `c` and returns the address after
// them.  Codepoints above U+10FFFF and surrogates are refused.  Zero is
// encoded as one zero byte (a CHAR! or a binary may hold it; the builders
// of strings refuse it before encoding).
uint8_t *Write_Codepoint_UTF8(uint8_t *buf, uint32_t c)
{
    if (c > UNI_MAX_LEGAL_UTF32)
        Fail_Codepoint_Too_High(c);
    if (Is_Surrogate_Codepoint(c))
        Fail_Codepoint_Surrogate(c);

    uint32_t len = Encoded_Size_For_Codepoint(c);
    uint8_t *bp = buf + len;
    switch (len) {
      case 4: *--bp = static_cast<uint8_t>((c & 0x3F) | 0x80); c >>= 6;
        [[fallthrough]];
      case 3: *--bp = static_cast<uint8_t>((c & 0x3F) | 0x80); c >>= 6;
        [[fallthrough]];
      case 2: *--bp = static_cast<uint8_t>((c & 0x3F) | 0x80); c >>= 6;
        [[fallthrough]];
      case 1: *--bp = static_cast<uint8_t>(c | First_Byte_Mark_UTF8[len]);
    }
    return buf + len;
}

// The start of the character before the byte position `bp`.  There must be
// a character before it.
const uint8_t *Back_Scan_UTF8_Char(const uint8_t *bp)
{
    --bp;
    while (Is_Continuation_Byte(*bp))
        --bp;
    return bp;
}


//=//// LENGTH AND SIZE ///////////////////////////////////////////////////=//

// A symbol does not cache its length: count its lead bytes.
uint32_t Symbol_Len_Core(const OXLSTR *s)
{
    const uint8_t *bp = STR_HEAD(s);
    uint32_t len = 0;
    for (; *bp != '\0'; ++bp)
        if (!Is_Continuation_Byte(*bp))
            ++len;
    return len;
}

// Sets a non-symbol string's size and codepoint length and writes the
// terminator.  A bookmark that the new length leaves behind is dropped; one
// within the kept text stays valid, as the bytes before it are unchanged.
void Set_String_Len_Size(OXLSTR *s, uint32_t len, uint32_t size)
{
    OXL_ASSERT(!IS_STR_SYMBOL(s));
    OXL_ASSERT(len <= size);

    OXLARR *bookmark = LINK_Bookmark(s);
    if (bookmark && (BMK_INDEX(bookmark) > len || BMK_OFFSET(bookmark) > size))
        Free_String_Bookmarks(s);

    Set_Series_Used(s, size);
    MISC(s).length = len;
    STR_HEAD(s)[size] = '\0';
}


//=//// BOOKMARKS /////////////////////////////////////////////////////////=//

// A bookmark is a manual singular array that no list tracks: the string that
// owns it frees it.  Its one cell carries the bookmark pseudo-kind; the seek
// that makes it stores the index and offset before returning.
OXLARR *New_Bookmark(void)
{
    OXLARR *bookmark = New_Array_Core(1, SERIES_FLAG_FIXED_SIZE | NODE_FLAG_MANAGED);
    Clear_Series_Flag(bookmark, NODE_FLAG_MANAGED);
    Set_Series_Used(bookmark, 1);
    LINK(bookmark).node = nullptr;
    Init_Bookmark_Cell(ARR_SINGLE(bookmark));
    return bookmark;
}

void Free_String_Bookmarks(OXLSTR *s)
{
    OXL_ASSERT(!IS_STR_SYMBOL(s));
    OXLARR *bookmark = LINK_Bookmark(s);
    if (bookmark)
        GC_Kill_Series(bookmark);
    LINK(s).node = nullptr;
}

// The address of the first byte of codepoint `at` (the terminator when `at`
// is the length).  Strings of fewer than 32 codepoints are scanned from the
// nearer end and get no bookmark; longer non-symbol strings get one on their
// first seek.  With a bookmark the walk starts from whichever of head,
// bookmark and tail is nearest, and the bookmark moves to the position found
// unless the walk went from head or tail past a bookmark beyond codepoint 32
// (which is then left where it is, for the next nearby access).
uint8_t *Seek_String_At_Codepoint(OXLSTR *s, uint32_t at)
{
    uint32_t len = STR_LEN(s);
    OXL_ASSERT(at <= len);

    bool symbol = IS_STR_SYMBOL(s);
    OXLARR *bookmark = symbol ? nullptr : LINK_Bookmark(s);
    uint8_t *head = STR_HEAD(s);

    uint8_t *cp;
    uint32_t index;
    bool update = (bookmark != nullptr);
    bool forward;

    if (at < len / 2) {
        if (len < 32)
            goto scan_from_head;
        if (bookmark == nullptr && !symbol) {
            bookmark = New_Bookmark();
            LINK(s).node = bookmark;
            update = true;
            goto scan_from_head;
        }
    }
    else {
        if (len < 32)
            goto scan_from_tail;
        if (bookmark == nullptr && !symbol) {
            bookmark = New_Bookmark();
            LINK(s).node = bookmark;
            update = true;
            goto scan_from_tail;
        }
    }

    {
        int32_t booked = bookmark ? static_cast<int32_t>(BMK_INDEX(bookmark)) : 0;
        int32_t sat = static_cast<int32_t>(at);
        int32_t slen = static_cast<int32_t>(len);

        if (sat < booked - sat) {
            if (booked > 32)
                update = false;
            goto scan_from_head;
        }
        if (slen - sat < sat - booked) {
            if (booked > 32)
                update = false;
            goto scan_from_tail;
        }

        cp = head + (bookmark ? BMK_OFFSET(bookmark) : 0);
        index = static_cast<uint32_t>(booked);
        forward = (index <= at);
        goto scan;
    }

  scan_from_head:
    cp = head;
    index = 0;
    forward = true;
    goto scan;

  scan_from_tail:
    cp = head + STR_SIZE(s);
    index = len;
    forward = false;

  scan:
    if (forward) {
        for (; index < at; ++index) {
            ++cp;
            while (Is_Continuation_Byte(*cp))
                ++cp;
        }
    }
    else {
        for (; index > at; --index) {
            --cp;
            while (Is_Continuation_Byte(*cp))
                --cp;
        }
    }

    if (update) {
        Set_Bookmark(bookmark, at, static_cast<size_t>(cp - head));
    }
    return cp;
}


//=//// STRING AND WORD VALUES ////////////////////////////////////////////=//

OXLSTR *Cell_String_Series(const RELVAL *v)
{
    Oxl_Kind kind = CELL_KIND(v);
    if (ANY_WORD_KIND(kind))
        return VAL_WORD_SPELLING(v);
    OXL_ASSERT(ANY_STRING_KIND(kind));
    return STR(VAL_SERIES(v));
}

// The byte at the value's index (a word gives the first byte of its
// spelling).  An index past the tail fails with past-end.
uint8_t *Cell_UTF8_At(const RELVAL *v)
{
    if (ANY_WORD_KIND(CELL_KIND(v)))
        return STR_HEAD(VAL_WORD_SPELLING(v));

    OXLSTR *s = Cell_String_Series(v);
    uint32_t index = VAL_INDEX(v);
    if (index == 0)
        return STR_HEAD(s);
    if (index > STR_LEN(s))
        Fail_Past_End();
    return Seek_String_At_Codepoint(s, index);
}

// The bytes from the index to the tail (a word: its whole spelling); the
// size out-parameter may be null.
uint8_t *Cell_UTF8_Size_At(uint32_t *size_out, const RELVAL *v)
{
    if (ANY_WORD_KIND(CELL_KIND(v))) {
        OXLSTR *spelling = VAL_WORD_SPELLING(v);
        if (size_out)
            *size_out = STR_SIZE(spelling);
        return STR_HEAD(spelling);
    }

    uint8_t *at = Cell_UTF8_At(v);
    if (size_out)
        *size_out = static_cast<uint32_t>(STR_TAIL(Cell_String_Series(v)) - at);
    return at;
}

// Bytes covered by at most `limit` codepoints from the index; the number of
// codepoints goes out through length_out, which may be null.
uint32_t Cell_String_Size_Limit_At(uint32_t *length_out, const RELVAL *v,
                                   uint32_t limit)
{
    const uint8_t *at = Cell_UTF8_At(v);
    uint32_t avail = VAL_LEN_AT(v);

    if (limit < avail) {
        const uint8_t *bp = at;
        for (uint32_t n = 0; n < limit; ++n) {
            ++bp;
            while (Is_Continuation_Byte(*bp))
                ++bp;
        }
        if (length_out)
            *length_out = limit;
        return static_cast<uint32_t>(bp - at);
    }

    if (length_out)
        *length_out = avail;
    return static_cast<uint32_t>(STR_TAIL(Cell_String_Series(v)) - at);
}

// The address at the index and the size of up to `limit` units from there:
// bytes of a BINARY!, codepoints of a string; a word gives its spelling.
const uint8_t *Cell_UTF8_Size_At_Limit(uint32_t *size_out, const RELVAL *v,
                                       uint32_t limit)
{
    if (ANY_WORD_KIND(CELL_KIND(v))) {
        OXLSTR *spelling = VAL_WORD_SPELLING(v);
        *size_out = STR_SIZE(spelling);
        return STR_HEAD(spelling);
    }

    uint32_t len_at = VAL_LEN_AT(v);
    if (limit == 0xFFFFFFFF || limit > len_at)
        limit = len_at;

    if (CELL_KIND(v) == OXL_BINARY) {
        *size_out = limit;
        return Cell_Binary_At(v);
    }

    OXL_ASSERT(ANY_STRING_KIND(CELL_KIND(v)));
    *size_out = Cell_String_Size_Limit_At(nullptr, v, limit);
    return Cell_UTF8_At(v);
}

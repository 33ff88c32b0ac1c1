// Comparison and search in strings and binaries (s-compare.cpp).
//
// The low-level comparisons and searches under the datatypes: the compare
// hooks of BINARY!, BITSET! and the strings, FIND and SELECT on strings and
// binaries, PARSE's searches, and line counting.  All text is UTF-8.  The
// caseless forms fold every codepoint below U+2E00 through the simple case
// folding (Fold_Case); codepoints from U+2E00 up have no case and compare
// exactly.  Compare_UTF8 itself is declared with the strings
// (datatypes/sys-string.hpp).
//
// A search result is a position counted from the head of the series (a
// codepoint index in a string, a byte index in a binary) or -1 for not
// found.  `skip` is the step between tested positions: positive toward the
// tail, negative toward the head, never 0.  Each search accepts only the
// flags listed for it; any other bit is an internal error.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "datatypes/sys-string.hpp"


//=//// SEARCH FLAGS //////////////////////////////////////////////////////=//

constexpr uint32_t AM_FIND_ONLY = 0x1;   // FIND/ONLY; masked off by callers
constexpr uint32_t AM_FIND_CASE = 0x2;   // compare case-sensitively
constexpr uint32_t AM_FIND_MATCH = 0x4;  // test only the start position


//=//// COMPARISONS ///////////////////////////////////////////////////////=//

// Two BINARY! (or BITSET!) values from their indexes (a bitset from its
// head): memcmp of the common length, then the difference of the remaining
// lengths.
int Compare_Binary_Vals(const RELVAL *v1, const RELVAL *v2);

// `len` bytes: 0 when equal, else the first differing pair's b1 minus b2.
// With uncase each byte is folded first; both must then be ASCII.
int Compare_Bytes(const uint8_t *b1, const uint8_t *b2, uint32_t len,
                  bool uncase);

// `len` codepoints of two UTF-8 texts: 0, or the first differing pair's
// first codepoint minus its second (both folded when uncase).
int Compare_Uni_Str(const uint8_t *s1, const uint8_t *s2, uint32_t len,
                    bool uncase);

// Two ANY-STRING! values from their indexes: Compare_Uni_Str over the
// shorter remaining length, then the difference of the remaining lengths.
int Compare_String_Vals(const RELVAL *v1, const RELVAL *v2, bool uncase);


//=//// SEARCHES IN STRINGS ///////////////////////////////////////////////=//

// The `pattern_len` codepoints of `pattern` from `pattern_index`, in `s`
// from `index`: a forward search tests positions below `end`, a backward
// one every position down to the head (end does not bound it).  An empty
// pattern is never found.  Flags: CASE, MATCH.
int32_t Find_Str_In_Str(
    OXLSTR *s, uint32_t index, uint32_t end, int32_t skip,
    OXLSTR *pattern, uint32_t pattern_index, uint32_t pattern_len,
    uint32_t flags);

// One codepoint, the same way.  Flags: CASE, MATCH.
int32_t Find_Char_In_Str(
    uint32_t codepoint, OXLSTR *s, uint32_t index, uint32_t end,
    int32_t skip, uint32_t flags);

// The first codepoint that is in the bitset (its byte series), tested
// case-insensitively unless CASE.  Flags: CASE, MATCH.
int32_t Find_Str_Bitset(
    OXLSTR *s, uint32_t index, uint32_t end, int32_t skip,
    const OXLSER *bitset, uint32_t flags);


// The exact bytes of `size` (above 0) at a codepoint of the string where
// they also end at a codepoint boundary, walking as Find_Str_In_Str does;
// a forward match must end within `end`.  Flags: MATCH.
int32_t Find_Bytes_In_Str(
    OXLSTR *s, uint32_t index, uint32_t end, int32_t skip,
    const uint8_t *bytes, uint32_t size, uint32_t flags);


//=//// SEARCHES IN BINARIES //////////////////////////////////////////////=//

// `size` bytes, exactly, from `offset` forward.  Flags: MATCH.
int32_t Find_Bin_In_Bin(
    const OXLSER *bin, uint32_t offset, const uint8_t *bytes, uint32_t size,
    uint32_t flags);

// UTF-8 text of `count` codepoints and `size` bytes, from `offset` forward;
// caseless over the codepoints of the binary's valid UTF-8 unless CASE.
// Flags: CASE, MATCH.
int32_t Find_Str_In_Bin(
    const OXLSER *bin, uint32_t offset, const uint8_t *utf8, uint32_t count,
    uint32_t size, uint32_t flags);

// A codepoint's UTF-8 in a whole binary, from `index`; only a skip of 1 and
// an end at the binary's length are supported (others fail).  Flags: CASE,
// MATCH.
int32_t Find_Char_In_Bin(
    uint32_t codepoint, const OXLSER *bin, uint32_t head, uint32_t index,
    uint32_t end, int32_t skip, uint32_t flags);

// The first byte that is in the bitset, stepping by skip from `offset`
// while below `tail` (forward) or at least `head` (backward); the bit test
// is exact.  Flags: MATCH.
int32_t Find_Bin_Bitset(
    const OXLSER *bin, uint32_t head, uint32_t offset, uint32_t tail,
    int32_t skip, const OXLSER *bitset, uint32_t flags);

// PARSE's search: a BINARY! or ANY-STRING! from its index to its tail, with
// skip 1, through the FIND workers of those datatypes; the length of the
// match goes out through len_out.  Other kinds fail.
int32_t Find_In_Any_Sequence(
    uint32_t *len_out, const RELVAL *series, const RELVAL *pattern,
    uint32_t flags);


//=//// LINES /////////////////////////////////////////////////////////////=//

// The line breaks in `len` bytes; CR LF, a lone CR and a lone LF count once.
uint32_t Count_Lines(const uint8_t *bp, uint32_t len);

// The bytes of the line at the cursor (up to a CR, LF or zero byte); the
// cursor moves past the break (both bytes of CR LF) or onto the zero byte,
// where it returns 0 and stays.
uint32_t Next_Line(const uint8_t **cursor);

// When the zero-terminated text begins with the zero-terminated pattern,
// compared caselessly byte by byte, the position after the matched part;
// else null.
const uint8_t *Match_Bytes(const uint8_t *text, const uint8_t *pattern);

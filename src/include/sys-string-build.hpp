// Building strings (s-make.cpp).
//
// Every string is UTF-8 with a zero terminator and a cached codepoint
// length.  These are the operations through which text enters a string:
// making empty and one-character strings, copying strings and bytes, and
// appending ASCII, codepoints, integers, word spellings, parts of other
// strings and validated outside bytes.  Each append keeps the string's byte
// size and codepoint length in agreement and leaves it terminated.
//
// `Append_UTF8_May_Fail` is the one gate through which outside bytes
// (files, API text, binaries turned into text) become string content: it
// validates them as UTF-8 and applies a line-ending policy.  It builds the
// validated text at the end of the shared mold buffer, so nothing reaches
// the destination unless the whole input is good.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "datatypes/sys-string.hpp"


//=//// STRING MODES //////////////////////////////////////////////////////=//

// What a carriage return (CR, 13) in the input of Append_UTF8_May_Fail does.
// The numbers are part of the interface.
enum Oxl_Strmode : int {
    STRMODE_ALL_CODEPOINTS = 0,     // kept like any other character
    STRMODE_NO_CR = 1,              // fails with illegal-cr
    STRMODE_DROP_CR_BEFORE_LF = 2,  // CR LF becomes LF; any other CR fails
    STRMODE_LF_TO_CRLF = 3          // an export mode; never accepted here
};


//=//// MAKING ////////////////////////////////////////////////////////////=//

// A new empty non-symbol string with room for `capacity` bytes and the
// terminator; `flags` are series flags added to the string flags.
OXLSTR *Make_String_Core(uint32_t capacity, uintptr_t flags);

inline OXLSTR *Make_String(uint32_t capacity) {
    return Make_String_Core(capacity, 0);
}

// A new string of the one codepoint; above U+10FFFF fails.
OXLSTR *Make_Codepoint_String(uint32_t codepoint);

// A new BINARY! series of `size` bytes copied from `bytes` (a negative size
// means up to the first zero byte), with a zero byte after them.
OXLSER *Copy_Bytes(const uint8_t *bytes, int32_t size);

// A new string of the text of an ANY-STRING! value from its index, at most
// `limit` codepoints (0xFFFFFFFF: to the tail).
OXLSTR *Copy_String_At_Limit(const RELVAL *v, uint32_t limit);


//=//// APPENDING /////////////////////////////////////////////////////////=//
//
// The destination is a non-symbol string; each returns it.

// `len` ASCII bytes counted as `len` codepoints; nothing validates them.  A
// null dst makes a new string of the text.
OXLSTR *Append_Ascii_Len(OXLSTR *dst, const char *ascii, uint32_t len);

// A zero-terminated ASCII text.
OXLSTR *Append_Ascii(OXLSTR *dst, const char *ascii);

// The UTF-8 of codepoint c: above U+10FFFF fails "Codepoint is greater than
// maximum legal UTF-32 value", a surrogate fails as it does wherever a
// codepoint becomes text, and zero fails illegal-zero-byte (no string holds
// a zero byte).
OXLSTR *Append_Codepoint(OXLSTR *dst, uint32_t c);

// n in decimal, "-" when negative.
OXLSTR *Append_Int(OXLSTR *dst, int32_t n);

// n in decimal in at most |digits| characters, sign included, padded on the
// left with "0" to that width (the zeros before a minus sign); "??" when
// the number needs more characters.
OXLSTR *Append_Int_Pad(OXLSTR *dst, int32_t n, int32_t digits);

// A word's spelling (a symbol).
OXLSTR *Append_Spelling(OXLSTR *dst, const OXLSTR *spelling);

// UTF-8 bytes, validated with STRMODE_NO_CR.
OXLSTR *Append_Utf8(OXLSTR *dst, const uint8_t *utf8, size_t size);

// The text of an ANY-STRING! value from its index, at most `limit`
// codepoints; nothing when the index is at or past the tail.
OXLSTR *Append_String(OXLSTR *dst, const RELVAL *v, uint32_t limit);

// Validates `size` bytes (not zero-terminated) as UTF-8 under the string
// mode and appends them; a null dst makes and returns a new string.  Fails
// with illegal-zero-byte, illegal-cr or bad-utf8, leaving dst unchanged.
OXLSTR *Append_UTF8_May_Fail(
    OXLSTR *dst, const uint8_t *utf8, size_t size, Oxl_Strmode strmode);


//=//// POSITIONS /////////////////////////////////////////////////////////=//

// The byte offset from the head of an ANY-STRING! value's series of the
// codepoint at `index` (at most the length).
size_t String_Offset_For_Index(const RELVAL *v, uint32_t index);


//=//// JOINING BYTES /////////////////////////////////////////////////////=//

// Empties TG_Byte_Buf and appends the bytes of `limit` items of the block
// from its index (negative: all of them), then a zero byte: a CHAR!'s
// UTF-8, an INTEGER! 0 to 255 as one byte, a BINARY!'s bytes, the UTF-8 of
// a TEXT!, FILE!, EMAIL!, URL! or TAG!.  Anything else fails bad-value, an
// integer out of range out-of-range, an index past the tail past-end.
void Join_Binary_In_Byte_Buf(const RELVAL *block, int32_t limit);

// The worker behind INSERT, APPEND and CHANGE of arrays (f-modify.cpp).
//
// The generic hooks turn the refinements /PART, /ONLY, /DUP and /LINE into
// the flags, part and dups below; PARSE calls the same worker.  The result
// is the index at which the caller places the series value it gives back:
// just past the new material for INSERT and CHANGE, the head for APPEND.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "tmp-symbols.hpp"

struct OXLARR;
struct OXLSTR;

// The modify flags.
constexpr uint32_t AM_PART = 1;    // a /PART argument was given
constexpr uint32_t AM_SPLICE = 2;  // insert the items of an array source
constexpr uint32_t AM_LINE = 4;    // /LINE: the new material starts a line

// verb: SYM_INSERT, SYM_APPEND or SYM_CHANGE.  The caller has made the
// read-only check.  For CHANGE, part is how many cells to replace (the
// length to the tail without /PART); for INSERT and APPEND with AM_PART,
// a limit on how many items of a spliced source go in.  dups copies go in
// (nothing below 1).  A null source changes nothing, except that CHANGE
// with null replaces with nothing (so CHANGE/PART with null deletes).
uint32_t Modify_Array(
    Oxl_Symbol verb, OXLARR *array, uint32_t index, const RELVAL *source,
    uint32_t flags, int32_t part, int32_t dups);

// The same for the string kinds and BINARY!: target is the series value,
// modified at its index (INSERT, CHANGE) or tail (APPEND).  It makes the
// read-only check itself.  Units are codepoints for the string kinds and
// bytes for BINARY!.  flags: AM_PART and AM_LINE (a line feed after each
// copy).  For CHANGE, part is how much to replace; for INSERT and APPEND
// with AM_PART, a limit on how much of the source goes in (of its
// codepoints into a string, of its bytes into a binary).  The source is
// taken as text (formed, a BINARY! decoded) for a string and as bytes (an
// INTEGER! as one byte, a BLOCK!'s items joined) for a binary.  Returns the
// index to give back: 0 for APPEND, else just past the new material.
// Every failure comes before anything changes.
uint32_t Modify_String_Or_Binary(
    RELVAL *target, Oxl_Symbol verb, const RELVAL *source,
    uint32_t flags, uint32_t part, int32_t dups);

// The short paths of APPEND with one value and no /PART, /DUP or /LINE,
// for the generic hooks: the value written in place at the tail when the
// series has room, exactly as Modify_Array and Modify_String_Or_Binary
// would; false, having done nothing, when it cannot be (the general path
// then does all, its errors included).  The array's read-only check is
// the caller's; the string's is made here, as the general path makes it.
bool Did_Append_One_In_Place(OXLARR *array, const RELVAL *source);
bool Did_Append_Char_At_Tail(RELVAL *target, uint32_t codepoint);

// The same for text put at the tail of a string: source is of a string
// kind whose bytes go in as they are (not a TAG!, which is formed with its
// brackets); text of the target's own series takes the general path.
bool Did_Append_Text_At_Tail(RELVAL *target, const RELVAL *source);

// The room those short paths need, for a caller that must know before it
// does anything else that the value goes in place (the evaluator's APPEND
// without a frame): whether Did_Append_One_In_Place would put a value at
// the array's tail, and whether Did_Append_Char_At_Tail's put would put the
// codepoint at the string's tail (the string's index, read-only check and
// kind are the caller's); and the two puts for a caller that has seen
// the room.
bool Has_Room_To_Append_One(const OXLARR *array);
bool Has_Room_To_Append_Char(const OXLSTR *str, uint32_t codepoint);
void Append_One_In_Place(OXLARR *array, const RELVAL *source);
void Append_Char_In_Place(OXLSTR *str, uint32_t codepoint);

// Panics unless the array is sound: every cell below the length readable,
// not an END and of a real kind; the END at the length; for separately
// allocated data, writable cells up to the last one of the capacity (none
// in a fixed-size array) and an unwritable END there.
void Assert_Array_Core(const OXLARR *array);

// The same checks limited to the cells in [from, to): those below the
// length are checked as content, those past it as capacity; the END at the
// length and the capacity's last cell are always checked.  Used after a
// change, so that the cost follows the size of the change.
void Assert_Array_Range_Core(const OXLARR *array, uint32_t from, uint32_t to);

//=//// BYTES THAT HOLD TEXT //////////////////////////////////////////////=//
//
// A string's bytes, and those of a binary that aliases a string, are valid
// UTF-8 without a zero byte, cut and joined only at codepoint boundaries.

// The codepoints of `size` bytes of valid UTF-8 (its lead bytes).
uint32_t Count_UTF8_Codepoints(const uint8_t *bp, size_t size);

// Whether bytes may be text, and if not the first fault found.
enum Text_Bytes_Fault {
    TEXT_BYTES_SOUND,
    TEXT_BYTES_ZERO_BYTE,
    TEXT_BYTES_BAD_UTF8
};

// Checks `size` bytes from their start; when sound, their codepoint count
// goes to count_out (else count_out is left alone).
Text_Bytes_Fault Scan_Text_Bytes(const uint8_t *bp, size_t size, uint32_t *count_out);

// The failure of a change that would leave a string-aliased binary's bytes
// unsound.
[[noreturn]] void Fail_Incomplete_UTF8();

// For a series that holds a string: fails when the byte offset is inside a
// codepoint (an offset at or past the tail is at a boundary).  Any other
// series passes.
void Fail_If_Inside_Codepoint(const OXLSER *s, uint64_t offset);

// Removes count bytes at index of a binary's series (t-binary.cpp): for a
// string seen as a binary only whole codepoints, keeping its length true.
void Remove_Bytes(OXLSER *s, uint32_t index, uint32_t count);

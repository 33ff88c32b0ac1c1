// The BINARY! datatype (t-binary.cpp): its hooks, the byte search behind
// FIND and SELECT, and the conversion of values to bytes.
//
// A BINARY! is a byte series and a byte index.  One made by aliasing a
// string (its series carries the string flag) must stay valid UTF-8 with
// no zero byte and a true codepoint count: every verb that would break
// that fails before it changes anything.

#pragma once

#include <cstdint>

#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"

struct OXLFRM;
struct OXLMOLD;
using OXLPVS = OXLFRM;
typedef const OXLVAL *OXL_R;

OXL_R T_Binary(OXLFRM *frame, const OXLVAL *verb);

// Mode 1 and 0 answer equality of the bytes from each index, -1 "a >= b",
// below -1 "a > b".
int CT_Binary(const RELVAL *a, const RELVAL *b, int mode);

OXL_R PD_Binary(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
OXL_R MAKE_Binary(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Binary(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);

// #{...} in hexadecimal, or in base 2 or 64 as system/options/binary-base
// asks; forming is molding.
void MF_Binary(OXLMOLD *mo, const RELVAL *v, bool form);

// The bytes of a value as a new unmanaged binary: a CHAR!'s UTF-8, a
// TUPLE!'s bytes, a BITSET!'s bytes, a copy of a BINARY! from its index,
// the UTF-8 of a string from its index, the joined bytes of a BLOCK!'s
// items.  Other values fail bad-make-arg.
OXLSER *Make_Binary_From_Value(const RELVAL *v);

// The search of a binary for one pattern: text (its UTF-8; the string
// kinds other than TEXT! by their form; caseless over codepoints unless
// AM_FIND_CASE), BINARY! (exactly), CHAR! (its UTF-8), INTEGER! (one byte,
// 0 to 255) or BITSET! (the first byte in it).  Positions from `index`
// step by `skip` bytes: forward while the match fits below `end`, backward
// (negative skip) down to the head.  Returns the byte position, or -1; the
// match size in bytes goes to size_out.  Other patterns fail.
int64_t find_binary(
    uint32_t *size_out, const OXLSER *bin, uint32_t index, uint32_t end,
    const RELVAL *pattern, uint32_t flags, int32_t skip);

// SORT's comparator of byte records: their first bytes, ascending (or
// descending when the flags hold 2).
int Compare_Byte_Records(void *flags, const void *a, const void *b);

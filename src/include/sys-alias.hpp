// Aliasing one value's data as another type (n-data.cpp): the string half
// of AS, shared with AS-TEXT and the natives that view a BINARY! as text,
// and the codepoint range test of ASCII? and LATIN1?.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-string-build.hpp"

// out becomes a string of `kind` over the data of v (which has no quote
// levels), with `quotes` quote levels and v's CONST flag:
//
// - an ANY-WORD!: its spelling, at index 0;
// - a string: the same series at the same index;
// - a BINARY!: the same bytes, whose index must begin a codepoint.  A
//   series that does not hold text yet (or any series, under
//   STRMODE_NO_CR) is checked whole first (valid UTF-8, no zero byte, no
//   CR under STRMODE_NO_CR) and then holds text for good, so that every
//   later change through the BINARY! keeps it valid.  Unfrozen data seen
//   through a CONST value fails alias-constrains, as the binary could
//   still change under the text.
//
// False, with out untouched, for any other kind.  A failed check leaves
// the binary as it was.
bool Try_As_String(
    OXLVAL *out, Oxl_Kind kind, const RELVAL *v, uintptr_t quotes,
    Oxl_Strmode strmode);

// Whether the CHAR!, INTEGER! or every codepoint of the string from its
// index is at most `limit` (a negative integer is not).
bool Is_Within_Codepoint_Limit(const RELVAL *v, uint32_t limit);

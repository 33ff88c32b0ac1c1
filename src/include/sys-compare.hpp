// The three-way order of values (t-compare.cpp).
//
// A result is negative when the left value orders before the right one,
// zero when they are equal and positive when it orders after; only the sign
// means anything.  Strict comparison minds letter case (text, characters,
// words) and quote levels; loose comparison ignores both.  Values of
// different kinds order by kind number, except that INTEGER!, DECIMAL! and
// PERCENT! compare by amount with each other.

#pragma once

#include "sys-oxlval.hpp"

// Two cells (either may be relative to a function's parameters).  Fails
// with a message for a CUSTOM! left value.
int Cmp_Value(const RELVAL *left, const RELVAL *right, bool strict);

// Two values of any array or path kind, item by item from their indexes:
// a proper prefix orders first; items of different datatypes order by
// kind number (a quoted item counts as QUOTED!).  Fails with stack
// overflow on too deep a nesting and with Script past-end for an index
// past the tail.
int Cmp_Array(const RELVAL *left, const RELVAL *right, bool strict);

// What a compare hook (CT_Binary, CT_String, ...) answers for a three-way
// result: 1 or 0.  Modes 0 and 1 ask equality, -1 "left >= right", below -1
// "left > right".
inline int Compare_Mode_Answer(int diff, int mode) {
    if (mode >= 0)
        return diff == 0 ? 1 : 0;
    if (mode == -1)
        return diff >= 0 ? 1 : 0;
    return diff > 0 ? 1 : 0;
}

struct OXLARR;

// The index of the first item at or after `index` that compares equal to
// the value (loose comparison, the item on the left), or the array's
// length when none does.
uint32_t Find_In_Array_Simple(const OXLARR *array, uint32_t index, const RELVAL *value);

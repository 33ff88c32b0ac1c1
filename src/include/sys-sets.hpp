// Set operations over series (n-sets.cpp): the engine behind UNION,
// INTERSECT and DIFFERENCE of arrays and strings, and behind the EXCLUDE
// and UNIQUE natives.
//
// A series is read as consecutive records of `skip` items from its index;
// a record is known by its key, its first item, and is copied whole.  The
// result keeps the records in the order they are first met (the first
// series, then the second when both are drawn on), each key once: the
// first occurrence wins.  Keys match without regard to case unless asked.

#pragma once

#include <cstdint>

#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"

// The result draws on both series: after the first, the same pass runs
// over the second with the roles swapped.
constexpr uint32_t SET_OP_BOTH = 1;
// A record is kept only according to whether the other series holds its
// key...
constexpr uint32_t SET_OP_CHECK = 2;
// ...kept when it does not, with this flag.
constexpr uint32_t SET_OP_INVERT = 4;

constexpr uint32_t SET_OP_UNION = SET_OP_BOTH;
constexpr uint32_t SET_OP_INTERSECT = SET_OP_CHECK;
constexpr uint32_t SET_OP_DIFFERENCE = SET_OP_BOTH | SET_OP_CHECK | SET_OP_INVERT;
constexpr uint32_t SET_OP_EXCLUDE = SET_OP_CHECK | SET_OP_INVERT;
constexpr uint32_t SET_OP_UNIQUE = 0;

// A new unmanaged series of the operation over val1 and val2 (null for
// UNIQUE) from their indexes: an array for arrays, a string for strings, a
// binary for BINARY! (whose keys are bytes, always matched exactly).
// Arrays go with arrays, strings with strings (of any string kind) and
// binaries with binaries; other pairs fail Script expect-val.  An array
// that is not a whole number of records fails Script block-skip-wrong; a
// string or binary may end in a shorter record.
OXLSER *Make_Set_Operation_Series(
    const RELVAL *val1, const RELVAL *val2, uint32_t flags, bool cased,
    uint32_t skip);

// The record size a /SKIP argument gives: 1 for a NULLED cell, else a
// positive 32-bit integer (Math out-of-range otherwise).
uint32_t Set_Operation_Skip(const RELVAL *skip_arg);

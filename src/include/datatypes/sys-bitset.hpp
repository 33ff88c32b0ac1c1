// BITSET! values, their bit primitives and their spec dialect (t-bitset.cpp).
//
// A bitset is a set of non-negative integers (mostly codepoints) held as
// bits in a byte series: bit n lives in byte n / 8 under the mask
// 0x80 >> (n % 8).  The series may be shorter than the highest bit anybody
// asks about; a bit past its length is clear, setting one lengthens the
// series.  A negated flag (the low byte of the series' MISC) inverts the
// meaning of every bit: a negated bitset holds exactly the numbers whose
// bits are clear.
//
// Two bitsets are equal when they hold the same numbers: trailing zero
// bytes do not count, and the negated flags must agree.  Their order (for
// SORT and map keys) and their hash follow the same rule.
//
// The spec dialect names numbers: a CHAR!, a non-negative INTEGER!, the
// bytes of a BINARY!, the codepoints of a string, or a block of those with
// ranges (`#"a" - #"z"`, `1 - 32`), the word `not` first (negate) and
// `bits #{...}` (raw bytes).  Setting a bit above BITSET_MAX_BIT fails Math
// out-of-range; a spec is checked whole before any bit changes, so a
// failing or unusable spec leaves the bitset as it was.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-oxlser.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"

struct OXLFRM;
struct OXLMOLD;
using OXLPVS = OXLFRM;  // a path walk's frame (datatypes/sys-frame.hpp)

// The largest bit count MAKE gives a bitset, and the highest bit that may
// be set in one.
constexpr uint32_t BITSET_MAX_BIT = 0x0FFFFFFF;

inline OXLSER *Cell_Bitset(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_BITSET);
    OXLSER *s = reinterpret_cast<OXLSER *>(PAYLOAD(Any, v).first.node);
    if (Get_Series_Info(s, SERIES_INFO_INACCESSIBLE))
        Fail_Series_Data_Freed();
    return s;
}

inline bool BITS_NOT(const OXLSER *bits) {
    return static_cast<uint8_t>(MISC(bits).u) != 0;
}

inline void Set_Bits_Not(OXLSER *bits, bool negated) {
    MISC(bits).u = negated ? 1 : 0;
}

// A new, manual, not negated series of (bits + 7) / 8 zero bytes.
OXLSER *Make_Bitset(uint32_t bits);

// out becomes a BITSET! over a series that must already be managed.
OXLVAL *Init_Bitset(RELVAL *out, OXLSER *bits);

// Whether n is in the bitset: its bit, inverted when negated.  With
// uncased, below U+2E00, n is also found by the bit of its lower-case or
// its upper-case form (string search without /CASE, PARSE).
bool Check_Bit(const OXLSER *bits, uint32_t n, bool uncased);

// Sets or clears bit n (not minding the negated flag); setting a bit past
// the length lengthens the series.  Setting one above BITSET_MAX_BIT fails
// Math out-of-range.
void Set_Bit(OXLSER *bits, uint32_t n, bool set);

// True when any number the spec names is in the bitset.  Fails for specs
// of other kinds (Script invalid-type) and for malformed ranges.
bool Check_Bits(const OXLSER *bits, const RELVAL *spec, bool uncased);

// Sets (or, set false, clears) every number the spec names; false, with
// nothing changed, when a block holds an item that is not of the dialect.
bool Set_Bits(OXLSER *bits, const RELVAL *spec, bool set);

// The bit count a new bitset for the spec needs; UINT64_MAX for a spec
// that gives none (a number of another kind, a negative integer ...).
uint64_t Find_Max_Bit(const RELVAL *spec);

// Shortens a byte series so that it does not end with a zero byte.
void Trim_Tail_Zeros(OXLSER *ser);

// The order and the hash of bitsets by the numbers they hold.
int Cmp_Bitset(const RELVAL *a, const RELVAL *b);
uint32_t Hash_Bitset(const RELVAL *v);

const OXLVAL *T_Bitset(OXLFRM *frame, const OXLVAL *verb);
int CT_Bitset(const RELVAL *a, const RELVAL *b, int mode);
const OXLVAL *PD_Bitset(
    OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
const OXLVAL *MAKE_Bitset(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
const OXLVAL *TO_Bitset(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Bitset(OXLMOLD *mo, const RELVAL *v, bool form);

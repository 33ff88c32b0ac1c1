// Equality and order of values as the comparison natives decide them
// (n-math.cpp).
//
// Unlike the three-way order of sys-compare.hpp (which sorts, hashes and
// looks up keys), this is the comparison scripts see through EQUAL?,
// LESSER? and friends: it meets mixed number kinds on a common kind and
// asks the compare hook of the datatype, which may refuse an order.

#pragma once

#include "sys-oxlval.hpp"

// Comparison modes, passed on to the compare hooks.
constexpr int CMP_STRICT_EQUAL = 1;      // quote depth, kind and case matter
constexpr int CMP_EQUAL = 0;             // quoting and case ignored
constexpr int CMP_GREATER_OR_EQUAL = -1; // a >= b
constexpr int CMP_GREATER = -2;          // a > b

// Answers 1 (true) or 0 (false).  Both cells are changed in place: their
// quote levels are removed, and a number may be rewritten as the kind it
// is compared as (an INTEGER! beside a DECIMAL! becomes a DECIMAL!), so
// callers pass cells they own.  Either may be null; two nulls are equal in
// every mode.  Fails with Script invalid-compare when the values have no
// order in an ordering mode, or when the datatype's hook refuses the mode.
int Compare_Modify_Values(RELVAL *a, RELVAL *b, int mode);

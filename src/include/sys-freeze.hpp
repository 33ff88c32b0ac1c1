// Freezing: making a value's series read-only for good (f-freeze.cpp).
//
// A frozen series can never be changed again; an array or context is
// frozen deeply, with every series reachable from it.  A series frozen on
// behalf of another (a map freezing its keys) is also marked auto-locked,
// so changing it fails with Access series-auto-locked.

#pragma once

#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"

// Whether the value (under any quotes) can no longer change: true for the
// kinds without mutable data, the FROZEN info of the series or varlist for
// arrays, paths, strings, binaries and contexts, false for everything else.
bool Is_Value_Frozen(const RELVAL *v);

// Freezes the value unless it already is: arrays and paths deeply from
// their heads, contexts deeply, strings and binaries alone.  With a locker
// the frozen series is also marked auto-locked.  Other kinds fail with
// Script invalid-type.
void Ensure_Value_Frozen(const RELVAL *v, OXLSER *opt_locker);

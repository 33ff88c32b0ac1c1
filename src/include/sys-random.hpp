// The process-wide pseudo-random generator (n-random.cpp): Knuth's
// subtractive lagged Fibonacci generator on 62-bit numbers.  Start-up seeds
// it with 0, so a run that never seeds draws the same sequence every time.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"

// Restarts the sequence from a seed (only its low 62 bits count).
void Set_Random(int64_t seed);

// The next number, 0 to 2^62 - 1.  With secure set it fails after drawing:
// there is no secure source in the core.
int64_t Random_Int(bool secure);

// 0 for n = 0; else a number from 1 to n (n > 0) or from -1 down to n
// (n < 0), each equally likely.  A range above 2^62 fails Math overflow.
int64_t Random_Range(int64_t n, bool secure);

// A fraction of base: from 0 up to but excluding base.
double Random_Dec(double base, bool secure);

// Workers of the console I/O natives (n-io.cpp).

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"

// A time span (DECIMAL! seconds, TIME!, or INTEGER! seconds) as a count of
// milliseconds from 0 to 2^31 - 1; out-of-range naming the value beyond.
int32_t Milliseconds_From_Value(const RELVAL *v);

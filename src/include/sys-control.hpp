// Workers of the control natives (n-control.cpp).

#pragma once

#include "sys-oxlval.hpp"

// Runs one rule of the MATCH dialect against a value (MATCH, MATCHES,
// EITHER-MATCH; PARSE's MATCH keyword).  True when a filter action or a
// look-up threw (the label in out); otherwise out is the LOGIC! outcome.
bool Match_Core_Throws(
    OXLVAL *out, const RELVAL *test, OXLSPEC *test_specifier,
    const RELVAL *value, OXLSPEC *value_specifier);

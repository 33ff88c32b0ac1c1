// The generic verbs every series kind answers alike (f-series.cpp):
// REMOVE, SKIP, AT, REFLECT and the set operations INTERSECT, UNION and
// DIFFERENCE.  The generic hooks of the array, string and binary kinds
// hand these verbs on.

#pragma once

#include "sys-oxlval.hpp"
#include "sys-ext.hpp"

// The frame of a generic and its verb word, as a generic hook gets them.
// Returns the frame's output cell, null, or R_UNHANDLED for any other verb
// (and any REFLECT property not known here).
OXL_R Series_Common_Action_Maybe_Unhandled(OXLFRM *frame, const OXLVAL *verb);

// Throws: BREAK, CONTINUE, RETURN, THROW, QUIT, HALT and the like.
//
// A throw is not a failure: it travels as an ordinary return value.  The
// thrower puts a label (what identifies the throw) and a value in place
// and returns PG_R_Thrown; every `_Throws` function returns true until some
// frame or catching native takes the throw with Catch_Thrown_Arg.  While a
// throw is in progress TG_Thrown_Arg holds its value (it is END otherwise).
//
// The label is read only through Thrown_Label_Of: in the checked build it
// is kept in the output cell on odd ticks and in TG_Thrown_Label_Debug on
// even ones (the output then an unreadable BLANK!), so code that reads the
// output cell directly is caught.

#pragma once

#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"

extern OXLVAL TG_Thrown_Arg;
extern OXLVAL TG_Thrown_Label_Debug;

inline bool Is_Evaluator_Throwing_Debug(void) {
    return SECOND_BYTE(TG_Thrown_Arg.header) != 0;
}

// Starts a throw: the label goes with the output cell, the value into
// TG_Thrown_Arg.  Returns PG_R_Thrown for the caller to pass on.
const OXLVAL *Throw_With_Label(OXLVAL *out, const RELVAL *value, const RELVAL *label);

// The label of the throw whose output cell is `thrown`.
const OXLVAL *Thrown_Label_Of(const OXLVAL *thrown);

// Ends the throw: its value moves into out (which may be the thrown cell).
void Catch_Thrown_Arg(OXLVAL *out, OXLVAL *thrown);

// Moves a thrown output (whose label may stand apart from the cell in the
// checked build, leaving an unreadable BLANK!) from one cell to another.
void Move_Thrown(OXLVAL *out, const RELVAL *from);

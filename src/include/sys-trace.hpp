// Tracing of evaluation (d-trace.cpp).
//
// TRACE swaps the evaluator hook for one that prints a line for every
// expression a traced frame starts, and, while such a step runs, the
// dispatcher hook for one that prints a line when an action is entered
// and when it returns.  A frame is traced when its depth, counted from the
// frame that called TRACE, is below the level TRACE was given.  PARSE
// shows the rule it tries and its input while tracing is on.

#pragma once

#include <cstdint>

struct OXLFRM;
struct OXLVAL;
struct RELVAL;
struct OXLSPEC;

// How many levels below the frame that called TRACE are traced; 0: off.
extern int32_t Trace_Level;

// The depth of the frame that called TRACE.
extern int32_t Trace_Depth;

// TRACE_FLAG_FUNCTION: action calls only, no expression steps.
extern uint32_t Trace_Flags;
constexpr uint32_t TRACE_FLAG_FUNCTION = 1;

bool Traced_Eval_Hook_Throws(OXLFRM *f);
const OXLVAL *Traced_Dispatch_Hook(OXLFRM *f);

// PARSE's lines: "Parse <label>: <molded value>" and the input at its
// position.  Nothing is printed while a trace line is being printed.
void Trace_Value(const char *label, const RELVAL *value, OXLSPEC *specifier);
void Trace_Parse_Input(const RELVAL *input);

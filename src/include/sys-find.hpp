// The arguments of FIND and SELECT, and the directed search of strings and
// binaries behind them (t-string.cpp, t-binary.cpp, t-block.cpp).
//
// FIND and SELECT take the same frame on every series: series, pattern,
// /part, /only, /case, /skip, /tail, /match, /reverse, /last.  Each series
// kind reads it once with Read_Find_Args; what /only and /case mean is its
// own affair.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-value.hpp"

struct Find_Args {
    bool part;
    bool only;
    bool case_sensitive;
    bool tail;
    bool match;
    bool reverse;
    bool last;
    uint32_t end;  // the tail of the searched range (/PART or the series')
    int32_t skip;  // the /SKIP step, 1 without it, never 0
};

// Reads the refinements.  The /PART range is taken first (it may move the
// series' index, see Part_Tail_May_Modify_Index), then /SKIP, which fails
// past 32 bits (out of range) or at 0 (invalid argument).
inline Find_Args Read_Find_Args(OXLFRM *frame, OXLVAL *series)
{
    auto given = [frame](uint32_t n) { return not Is_Nulled(FRM_ARG(frame, n)); };
    Find_Args args;
    args.part = given(4);
    args.only = given(5);
    args.case_sensitive = given(6);
    args.tail = given(8);
    args.match = given(9);
    args.reverse = given(10);
    args.last = given(11);

    args.end = Part_Tail_May_Modify_Index(series, FRM_ARG(frame, 4));

    args.skip = 1;
    if (given(7)) {
        args.skip = Int32(FRM_ARG(frame, 7));
        if (args.skip == 0)
            fail(Error_Invalid_Arg(frame, ACT_PARAM(FRM_PHASE(frame), 7)));
    }
    return args;
}

// The directed search of a string or a binary from `index`: `search(start,
// skip, &len)` answers the first match from `start` stepping by `skip` (a
// position counted from the head, or -1) and its length in the series'
// units.  Returns the position, with the length in len_out, or -1.
//
// FIND/LAST searches back from the end of the range, FIND/REVERSE back from
// the position before the index (or from the end of a /PART range); a
// negative /SKIP steps back from the index itself.  A match found backward
// from a range's end must end within it: one that runs past is passed over
// (with /MATCH it is a miss).
template<class Search>
int64_t Find_In_Series_Range(
    const Find_Args &args, uint32_t index, uint32_t *len_out, Search &&search
){
    uint32_t end = args.end;
    int32_t skip = args.skip;
    int64_t start = index;
    int64_t lowest = 0;
    bool must_fit = false;
    if (args.reverse or args.last) {
        if (skip > 0)
            skip = -skip;
        int64_t step = -static_cast<int64_t>(skip);
        if (args.last or args.part) {
            // The last start of a record of the range: /SKIP counts records
            // from the index.
            start = static_cast<int64_t>(end) - 1;
            if (start >= index)
                start = index + (start - index) / step * step;
            lowest = index;
            must_fit = true;
        }
        else
            start = static_cast<int64_t>(index) - step;
    }

    while (true) {
        if (start < lowest or (skip > 0 and start >= end))
            return -1;
        uint32_t len = 0;
        int64_t at = search(static_cast<uint32_t>(start), skip, &len);
        if (at < lowest)  // also -1, lowest being 0 or more
            return -1;
        if (not must_fit or at + len <= end) {
            *len_out = len;
            return at;
        }
        if (args.match)
            return -1;
        start = at + skip;  // skip is negative here
    }
}

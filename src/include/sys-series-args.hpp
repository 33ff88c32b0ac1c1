// What the generic hooks of arrays, strings and binaries (t-block.cpp,
// t-string.cpp, t-binary.cpp) read alike from a verb's frame, and the
// directed search FIND and SELECT run on strings and binaries.

#pragma once

#include <cstdint>

#include "sys-modify.hpp"
#include "sys-oxlval.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-value.hpp"
#include "tmp-symbols.hpp"


//=//// FIND AND SELECT ///////////////////////////////////////////////////=//
//
// FIND and SELECT take the same frame on every series: series, pattern,
// /part, /only, /case, /skip, /tail, /match, /reverse, /last.  What /only
// and /case mean is each series kind's own affair.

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
    args.part = given(VERB_SLOT(SELECT, part));
    args.only = given(VERB_SLOT(SELECT, only));
    args.case_sensitive = given(VERB_SLOT(SELECT, case));
    args.tail = given(VERB_SLOT(SELECT, tail));
    args.match = given(VERB_SLOT(SELECT, match));
    args.reverse = given(VERB_SLOT(SELECT, reverse));
    args.last = given(VERB_SLOT(SELECT, last));

    args.end = Part_Tail_May_Modify_Index(series, FRM_ARG(frame, VERB_SLOT(SELECT, part)));

    args.skip = 1;
    if (given(VERB_SLOT(SELECT, skip))) {
        args.skip = Int32(FRM_ARG(frame, VERB_SLOT(SELECT, skip)));
        if (args.skip == 0)
            fail(Error_Invalid_Arg(frame, ACT_PARAM(FRM_PHASE(frame), VERB_SLOT(SELECT, skip))));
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


//=//// INSERT, APPEND AND CHANGE /////////////////////////////////////////=//
//
// The frame: series, value, /part, /only, /dup, /line.

// What /PART gives: for CHANGE how much to replace (taking the range may
// move the series' index), for INSERT and APPEND a limit on what goes in.
inline uint32_t Modify_Part_Limit(Oxl_Symbol verb, OXLVAL *series, const RELVAL *part_arg)
{
    return verb == SYM_CHANGE
        ? Part_Len_May_Modify_Index(series, part_arg)
        : Part_Limit_Append_Insert(part_arg);
}

// A string or binary modified by Modify_String_Or_Binary with the frame's
// value, /DUP and /LINE and the limit /PART gave (/only means nothing to
// them).  Returns the index to give back.
inline uint32_t Modify_String_Or_Binary_Frame(
    OXLFRM *frame, Oxl_Symbol verb, OXLVAL *series, uint32_t limit
){
    auto given = [frame](uint32_t n) { return not Is_Nulled(FRM_ARG(frame, n)); };
    uint32_t flags = 0;
    if (given(VERB_SLOT(CHANGE, part)))
        flags |= AM_PART;
    if (given(VERB_SLOT(CHANGE, line)))
        flags |= AM_LINE;
    int32_t dups = given(VERB_SLOT(CHANGE, dup)) ? Int32(FRM_ARG(frame, VERB_SLOT(CHANGE, dup))) : 1;
    return Modify_String_Or_Binary(series, verb, FRM_ARG(frame, VERB_SLOT(CHANGE, value)), flags, limit, dups);
}


//=//// SORT //////////////////////////////////////////////////////////////=//

// The record size SORT/SKIP gives a string or a binary of `len` units (1
// when skip_arg is null): it must divide len, else it fails as a bad value.
inline uint32_t Sort_Record_Size(const OXLVAL *skip_arg, uint32_t len)
{
    if (Is_Nulled(skip_arg))
        return 1;
    int32_t n = Get_Num_From_Arg(skip_arg);
    if (n <= 0 or static_cast<uint32_t>(n) > len or len % static_cast<uint32_t>(n) != 0)
        Fail_Bad_Value(skip_arg);
    return static_cast<uint32_t>(n);
}

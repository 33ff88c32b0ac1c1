// The PARSE engine (u-parse.cpp).
//
// PARSE matches a series (any string kind, BINARY! or any array kind)
// against a block of rules.  Every level of rules (the rules given to
// PARSE, a BLOCK! rule, INTO, DO, COLLECT and KEEP) runs in a frame of the
// SUBPARSE action that Subparse_Throws pushes and fills itself: the rules
// are read from that frame's feed, so a level that shares its caller's
// feed (COLLECT, KEEP) leaves the feed after what it consumed.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-feed.hpp"

struct OXLARR;
struct OXLSPEC;

// Find-flags of a level: AM_FIND_CASE (2) from the string search flags,
// and PF_ONE_RULE, which makes a level run one rule and return.
constexpr uint32_t PF_ONE_RULE = 0x400;

// Runs one level of rules (read from `rules`) over the input.  Returns
// true when a throw is in progress.  Otherwise out holds the INTEGER!
// position reached, or null when the rules failed, and *interrupted says
// whether ACCEPT, BREAK or REJECT ended the level.  KEEP appends to the
// collection (null when no COLLECT is in effect); a level that fails, is
// rejected or is left by a throw cuts the collection back to its length at
// entry.
bool Subparse_Throws(
    bool *interrupted, OXLVAL *out, const RELVAL *input,
    OXLSPEC *input_specifier, OXLFEED *rules, OXLARR *opt_collection,
    uint32_t find_flags);

// The keyword symbol of a WORD! cell, or 0 when the word is no PARSE
// keyword.
uint16_t Parse_Keyword_Of(const RELVAL *v);

// Forgets the PARSE natives found in the native table (at shutdown).
void Forget_Parse_Natives(void);

// The ANY-ARRAY! datatype (t-block.cpp): the hooks of the eight array
// kinds (BLOCK!, GROUP! and their SYM-, SET- and GET- forms), the search
// behind FIND and SELECT, the picking and shuffling of RANDOM, and the
// comparators SORT hands to the sorting engine.  The path hook PD_Array
// is declared with the other path hooks (sys-path.hpp).

#pragma once

#include <cstdint>

#include "sys-ext.hpp"

struct OXLARR;

OXL_R T_Array(OXLFRM *frame, const OXLVAL *verb);

// The generic hook of the four path kinds: COPY as an array's, REFLECT
// LENGTH as any series'; R_UNHANDLED for everything else.
OXL_R T_Path(OXLFRM *frame, const OXLVAL *verb);

// Modes as every compare hook's; the path kinds share it.
int CT_Array(const RELVAL *a, const RELVAL *b, int mode);

OXL_R MAKE_Array(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Array(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);

// The index of the first match of the pattern from `index` (for a positive
// skip) or from index - 1 down to 0 (for a negative one), below `end`; -1
// when there is none.  `len` is the number of pattern items an array
// pattern matches (1 otherwise); flags are the AM_FIND_ bits; skip is the
// step, never 0.
int32_t Find_In_Array(
    const OXLARR *array, uint32_t index, uint32_t end, const RELVAL *pattern,
    uint32_t len, uint32_t flags, int32_t skip);

// out becomes the item at a 1-based position from the block's index (the
// picker read as Get_Num_From_Arg reads it); returns the item, or null
// (with out null) out of range.
const RELVAL *Pick_Block(OXLVAL *out, const RELVAL *block, const RELVAL *picker);

// Shuffles the items from the block's index in place.
void Shuffle_Block(RELVAL *block, bool secure);

// The record SORT hands its comparators through the sorting engine.
struct Sort_Flags {
    bool cased;                // compare strictly
    bool reverse;              // invert the order
    bool all;                  // /ALL given (records still compare by one cell)
    uint32_t offset;           // the cell of a record that is compared
    const OXLVAL *comparator;  // the ACTION! of /COMPARE, or null
    OXLSPEC *specifier;        // resolves the array's relative cells
};

int Sort_Compare_Values(void *flags, const void *a, const void *b);
int Sort_Compare_Action(void *flags, const void *a, const void *b);

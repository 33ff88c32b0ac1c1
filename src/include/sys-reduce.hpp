// Workers of REDUCE, COMPOSE and FLATTEN (n-reduce.cpp).

#pragma once

#include "sys-native.hpp"
#include "sys-oxlval.hpp"

bool Reduce_To_Stack_Throws(
    OXLVAL *out, const RELVAL *any_array, OXLSPEC *specifier);

OXL_R Compose_To_Stack_Core(
    OXLVAL *out, const RELVAL *composee, OXLSPEC *specifier,
    const RELVAL *opt_label, bool deep, const RELVAL *opt_predicate,
    bool only);

bool Group_Matches_Compose_Label(const RELVAL *group, const RELVAL *label);

enum Flatten_Level {
    FLATTEN_NOT,    // push every item as it is
    FLATTEN_ONCE,   // splice the items of BLOCK!s, one level
    FLATTEN_DEEP    // splice BLOCK!s at every level
};

void Flatten_Array_To_Stack(
    const RELVAL *head, OXLSPEC *specifier, Flatten_Level level);

// Reading and writing variables named by words, paths and blocks of them,
// and the tests of whether such a location is set or defined: the entry
// points of the variable and binding natives that other parts of the system
// call (the evaluator's SET-BLOCK!, EVALUATE's variable, the reflectors of
// words and actions, REDO).

#pragma once

#include "sys-oxlval.hpp"

struct OXLSPEC;

void Get_Opt_Polymorphic_May_Fail(
    OXLVAL *out, const RELVAL *source, OXLSPEC *specifier, bool any, bool hard);
void Set_Opt_Polymorphic_May_Fail(
    const RELVAL *target, OXLSPEC *target_specifier, const RELVAL *setval,
    OXLSPEC *setval_specifier, bool any, bool hard);
void Get_Path_Value_May_Fail(
    OXLVAL *out, const RELVAL *any_path, OXLSPEC *specifier);
bool Is_Location_Set(const RELVAL *location);
bool Is_Location_Defined(const RELVAL *location);
bool Did_Get_Binding_Of(OXLVAL *out, const RELVAL *v);

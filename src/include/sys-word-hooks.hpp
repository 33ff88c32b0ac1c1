// The datatype hooks of the word kinds (SYM-WORD!, WORD!, SET-WORD!,
// GET-WORD!), of ACTION! and of QUOTED!.  Their mold hooks for words live
// with the molder (sys-mold.hpp); PD_Action with the path walk
// (sys-path.hpp).

#pragma once

#include "sys-ext.hpp"


//=//// ANY-WORD! (t-word.cpp) ////////////////////////////////////////////=//

OXL_R T_Word(OXLFRM *frame, const OXLVAL *verb);
int CT_Word(const RELVAL *a, const RELVAL *b, int mode);
OXL_R MAKE_Word(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Word(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);


//=//// ACTION! (t-function.cpp) //////////////////////////////////////////=//

OXL_R T_Action(OXLFRM *frame, const OXLVAL *verb);
int CT_Action(const RELVAL *a, const RELVAL *b, int mode);
OXL_R MAKE_Action(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Action(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Action(OXLMOLD *mo, const RELVAL *v, bool form);


//=//// QUOTED! (t-quoted.cpp) ////////////////////////////////////////////=//

OXL_R T_Quoted(OXLFRM *frame, const OXLVAL *verb);
int CT_Quoted(const RELVAL *a, const RELVAL *b, int mode);
OXL_R PD_Quoted(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
OXL_R MAKE_Quoted(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);

// The dispatcher of the generic actions (ADD, APPEND, FIND, COPY, READ ...).
//
// A generic's details hold its verb, a WORD! whose symbol names it (slot 0),
// and the library context (slot 1).  Calling it hands the frame to the
// generic hook of the datatype of its first argument (the slot after the
// RETURN, which every generic has at the head of its parameter list): the
// hook table row of the argument's unquoted kind, or, for a value of an
// extension datatype, the row of its own custom type record.  A hook that
// does not answer the verb returns R_UNHANDLED and the call fails.

#include "sys-ext.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-frame.hpp"
#include "tmp-errfuncs.hpp"

const OXLVAL *Generic_Dispatcher(OXLFRM *frame_)
{
    OXLACT *phase = FRM_PHASE(frame_);
    const OXLVAL *verb = KNOWN(ARR_AT(ACT_DETAILS(phase), 0));
    OXL_ASSERT(CELL_KIND(verb) == OXL_WORD);

    // The value dispatched on is the first argument: slot 2 when slot 1 is
    // the RETURN parameter.
    const OXLVAL *first = FRM_ARG(
        frame_, Get_Action_Flag(phase, ACTION_FLAG_HAS_RETURN) ? 2 : 1);
    Kind_Hook_Row *row = Hook_Row_For_Type_Of(first);

    OXL_R r = row->generic ? row->generic(frame_, verb) : R_UNHANDLED;
    if (r != R_UNHANDLED)
        return r;

    // The error names the value's type, so a quoted value reads as QUOTED!.
    const OXLVAL *datatype;
    Oxl_Kind type = VAL_TYPE(first);
    if (type == OXL_CUSTOM)
        datatype = Datatype_From_Custom_Type(CELL_CUSTOM_TYPE(first));
    else
        datatype = Datatype_From_Kind(type);
    fail(Error_Cannot_Use(verb, datatype));
}

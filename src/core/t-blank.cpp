// The unit types VOID! and BLANK!, and HANDLE!.
//
// Every VOID! is the same and every BLANK! is the same: the cell carries
// nothing beyond its kind.  A HANDLE! carries an opaque pointer (or a
// function pointer) and a length for native code; a managed handle's
// cleaner runs when the collector frees the handle's shared array.

#include "sys-ext.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "sys-mold.hpp"
#include "sys-string-build.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-handle.hpp"


//=//// VOID! AND BLANK! //////////////////////////////////////////////////=//

// COPY gives a blank (also of a void); LENGTH and INDEX give null.
OXL_R Unit_Generic(OXLVAL *out, Oxl_Symbol verb, const RELVAL *const *args)
{
    OXL_ASSERT(
        CELL_KIND(args[VERB_SUBJECT_SLOT]) == OXL_VOID or CELL_KIND(args[VERB_SUBJECT_SLOT]) == OXL_BLANK);

    switch (verb) {
      case SYM_COPY:  // value, /part, /deep, /types
        if (KIND_BYTE(args[VERB_SLOT(COPY, part)]) != OXL_NULLED)
            Fail_Bad_Refines();
        Reset_Cell_Header_Tracked(out, OXL_BLANK, 0);
        return out;

      case SYM_REFLECT: {  // value, property
        uint16_t property = VAL_WORD_SYM(args[VERB_SLOT(REFLECT, property)]);
        if (property == SYM_INDEX or property == SYM_LENGTH)
            return nullptr;
        return R_UNHANDLED;
      }

      default:
        return R_UNHANDLED;
    }
}

OXL_R T_Unit(OXLFRM *frame, const OXLVAL *verb)
{
    const RELVAL *args[GENERIC_MAX_ARGS + 1];
    Read_Generic_Args(args, frame);
    return Unit_Generic(
        FRM_OUT(frame), static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb)), args);
}

// Units have no order; two of the same kind are equal.
int CT_Unit(const RELVAL *a, const RELVAL *b, int mode)
{
    if (mode < 0)
        return -1;
    return CELL_KIND(a) == CELL_KIND(b) ? 1 : 0;
}

// Picking anything out of a blank gives null; setting through it fails.
OXL_R PD_Blank(OXLPVS *, const RELVAL *, const OXLVAL *opt_setval)
{
    if (opt_setval)
        return R_UNHANDLED;
    return nullptr;
}

// MOLD and FORM alike give "#[void]".
void MF_Void(OXLMOLD *mo, const RELVAL *, bool)
{
    Append_Ascii(mo->series, "#[void]");
}

// MOLD and FORM alike give "_".
void MF_Blank(OXLMOLD *mo, const RELVAL *, bool)
{
    Append_Ascii(mo->series, "_");
}

// Also TO FRAME! and TO QUOTED!: always bad-make-arg.
OXL_R TO_Unit(OXLVAL *, Oxl_Kind kind, const OXLVAL *arg)
{
    Fail_Bad_Make(kind, arg);
}


//=//// HANDLE! ///////////////////////////////////////////////////////////=//

OXL_R T_Handle(OXLFRM *, const OXLVAL *)
{
    return R_UNHANDLED;
}

// Even equality of two handles is refused.
int CT_Handle(const RELVAL *, const RELVAL *, int)
{
    Fail_Message("Currently comparing HANDLE! types is not allowed.");
}

// MOLD and FORM alike give "#[handle!]".
void MF_Handle(OXLMOLD *mo, const RELVAL *, bool)
{
    Append_Ascii(mo->series, "#[handle!]");
}

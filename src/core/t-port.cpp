// The PORT! datatype: its generic hook (which makes a port from a FILE!,
// URL! or BLOCK! for the verbs that open one, and hands every verb to the
// port's actor), equality, MAKE (through sys/make-port*), TO of an object,
// and the helpers port actors use to read a generic's arguments and to
// turn APPEND into WRITE/APPEND.

#include <cstdint>

#include "sys-port.hpp"

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-boot.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-params.hpp"
#include "tmp-symbols.hpp"

// The generic hook of the contexts (t-object.cpp).
OXL_R Context_Common_Action_Maybe_Unhandled(OXLFRM *frame, const OXLVAL *verb);


//=//// FRAME ARGUMENTS ///////////////////////////////////////////////////=//

OXLVAL *Frame_Arg_Past_Return(OXLFRM *frame, uint32_t n)
{
    if (Get_Action_Flag(FRM_PHASE(frame), ACTION_FLAG_HAS_RETURN))
        return FRM_ARG(frame, n + 1);
    return FRM_ARG(frame, n);
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

OXL_R MAKE_Port(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_PORT);
    if (opt_parent != nullptr)
        Error_Bad_Make_Parent(kind, opt_parent);

    const RELVAL *maker = CTX_VAR(Sys_Context, SYS_CTX_MAKE_PORT_P);
    if (KIND_BYTE(maker) != OXL_ACTION)
        panic("sys/make-port* is not an ACTION!");

    // The spec is taken as it is (not evaluated), in one complete call.
    if (Run_Throws(out, true, oxlU(maker, oxlEND), arg, oxlEND)) {
        if (Is_Halt_Throw(out))
            return &PG_R_Thrown;  // a halt is never caught here
        fail(Error_No_Catch_For_Throw(out));
    }

    if (KIND_BYTE(out) == OXL_BLANK or KIND_BYTE(out) != OXL_PORT)
        fail(Error_Invalid_Spec(arg));
    return out;
}

OXL_R TO_Port(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    OXL_ASSERT(kind == OXL_PORT);
    if (KIND_BYTE(arg) != OXL_OBJECT)
        fail(Error_Bad_Make(kind, arg));

    // A shallow copy sharing the object's keys, relabelled: the object is
    // left as it was.
    OXLCTX *src = VAL_CONTEXT(arg);
    OXLCTX *copy = Copy_Context_Shallow_Extra_Managed(src, 0);
    RELVAL *archetype = CTX_ARCHETYPE(copy);
    *mutable_KIND_BYTE(archetype) = OXL_PORT;
    *mutable_MIRROR_BYTE(archetype) = OXL_PORT;

    // SELF names the port, not the object it was copied from.
    for (uint32_t n = 1; n <= CTX_LEN(copy); ++n) {
        RELVAL *var = CTX_VAR(copy, n);
        if (
            CTX_KEY_SYM(copy, n) == SYM_SELF and ANY_CONTEXT_KIND(KIND_BYTE(var))
            and PAYLOAD(Any, var).first.node == NOD(src)
        ){
            Copy_Cell_Value(var, archetype);
            break;
        }
    }
    return Init_Any_Context(out, OXL_PORT, copy);
}


//=//// COMPARISON ////////////////////////////////////////////////////////=//

// Ports have no order; two are equal when they are one port.
int CT_Port(const RELVAL *a, const RELVAL *b, int mode)
{
    if (mode < 0)
        return -1;
    return VAL_CONTEXT(a) == VAL_CONTEXT(b) ? 1 : 0;
}


//=//// THE GENERIC HOOK //////////////////////////////////////////////////=//

// REFLECT of `length` or `tail?` asked of the actor: R_UNHANDLED when the
// actor does not answer it (an actor object without `reflect`, or a native
// actor returning R_UNHANDLED); otherwise the answer, in the frame's out.
static OXL_R Actor_Reflect(OXLFRM *frame, const OXLVAL *port, const OXLVAL *verb)
{
    if (CTX_LEN(VAL_CONTEXT(port)) < STD_PORT_MAX)
        return Do_Port_Action(frame, port, verb);  // fails: not a port

    const OXLVAL *actor = Port_Var(port, STD_PORT_ACTOR);
    if (KIND_BYTE(actor) == OXL_OBJECT) {
        OXLCTX *c = VAL_CONTEXT(actor);
        uint32_t n = Find_Canon_In_Context(c, Cell_Word_Canon(verb), false);
        if (n == 0 or KIND_BYTE(CTX_VAR(c, n)) != OXL_ACTION)
            return R_UNHANDLED;
    }
    OXL_R r = Do_Port_Action(frame, port, verb);
    if (r == nullptr or r == R_UNHANDLED or r == &PG_R_Thrown)
        return r;
    if (r != FRM_OUT(frame))
        Move_Api_Result_To_Out(frame, r);
    return FRM_OUT(frame);
}

static OXL_R Reflect_Port(OXLFRM *frame, const OXLVAL *port, const OXLVAL *verb)
{
    OXLVAL *property = FRM_ARG(frame, VERB_SLOT(REFLECT, property));
    switch (VAL_WORD_SYM(property)) {
      case SYM_LENGTH:
        return Actor_Reflect(frame, port, verb);

      case SYM_TAIL_Q: {
        OXL_R r = Actor_Reflect(frame, port, verb);
        if (r != R_UNHANDLED)
            return r;

        // At the tail when there is nothing left, if the actor tells the
        // length.
        OXLSTR *tail_q = VAL_WORD_SPELLING(property);
        Init_Any_Word_Cell(property, OXL_WORD, Canon_Of_Symbol(SYM_LENGTH));
        r = Actor_Reflect(frame, port, verb);
        Init_Any_Word_Cell(property, OXL_WORD, tail_q);
        if (r == R_UNHANDLED or r == &PG_R_Thrown)
            return r;
        if (r == nullptr or KIND_BYTE(r) != OXL_INTEGER)
            return R_UNHANDLED;
        return Init_Logic_Cell(FRM_OUT(frame), Cell_Int64(r) == 0);
      }

      case SYM_WORDS:
      case SYM_VALUES:
      case SYM_BODY:
        return R_UNHANDLED;  // the context's own answer

      default:
        return Do_Port_Action(frame, port, verb);
    }
}

OXL_R T_Port(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *arg = FRM_ARG(frame, VERB_SUBJECT_SLOT);

    if (KIND_BYTE(arg) != OXL_PORT) {
        switch (VAL_WORD_SYM(verb)) {
          case SYM_CREATE:
          case SYM_DELETE:
          case SYM_OPEN:
          case SYM_READ:
          case SYM_WRITE:
          case SYM_QUERY:
          case SYM_RENAME: {
            // The FILE!, URL! or BLOCK! names the port to make; the port
            // is made in the frame's out (a halt's throw goes on from there).
            OXLVAL spec;
            Prepare_Stack_Cell(&spec);
            Copy_Cell_Value(&spec, arg);
            Push_Guard_Node(&spec);
            OXL_R r = MAKE_Port(FRM_OUT(frame), OXL_PORT, nullptr, &spec);
            Drop_Guard_Node(&spec);
            if (r == &PG_R_Thrown)
                return r;
            Copy_Cell_Value(arg, FRM_OUT(frame));
            break;
          }
          default:
            break;
        }
        if (KIND_BYTE(arg) != OXL_PORT)
            fail(Error_Bad_Value(arg));
    }

    if (VAL_WORD_SYM(verb) == SYM_REFLECT) {
        OXL_R r = Reflect_Port(frame, arg, verb);
        if (r != R_UNHANDLED)
            return r;
        r = Context_Common_Action_Maybe_Unhandled(frame, verb);
        if (r != R_UNHANDLED)
            return r;
        return Do_Port_Action(frame, arg, verb);
    }

    return Do_Port_Action(frame, arg, verb);
}


//=//// APPEND AS WRITE/APPEND ////////////////////////////////////////////=//

OXL_R Retrigger_Append_As_Write(OXLFRM *frame)
{
    const OXLVAL *port = FRM_ARG(frame, VERB_SLOT(APPEND, series));
    const OXLVAL *value = FRM_ARG(frame, VERB_SLOT(APPEND, value));
    uint8_t k = KIND_BYTE(value);
    if (k != OXL_BINARY and k != OXL_TEXT and k != OXL_BLOCK)
        fail(Error_Invalid_Arg(frame, ACT_PARAM(FRM_PHASE(frame), VERB_SLOT(APPEND, value))));

    if (
        not Is_Nulled(FRM_ARG(frame, VERB_SLOT(APPEND, part)))
        or not Is_Nulled(FRM_ARG(frame, VERB_SLOT(APPEND, only)))
        or not Is_Nulled(FRM_ARG(frame, VERB_SLOT(APPEND, dup)))
        or not Is_Nulled(FRM_ARG(frame, VERB_SLOT(APPEND, line)))
    ){
        Fail_Bad_Refines();
    }

    return oxlValue("write/append", oxlQ(port, oxlEND), oxlQ(value, oxlEND), oxlEND);
}

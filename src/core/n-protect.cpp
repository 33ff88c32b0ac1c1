// The natives that make values read-only, at four levels:
//
// - a view: CONST and MUTABLE set and clear a cell's CELL_FLAG_CONST, so
//   one reference refuses writes while others to the same series do not;
// - protection: PROTECT and UNPROTECT set and clear SERIES_INFO_PROTECTED
//   on series and varlists, and CELL_FLAG_PROTECTED on variables;
// - hiding: PROTECT/HIDE takes a context key out of reach of binding and
//   look-up, for good;
// - freezing: LOCK freezes a value and all it reaches, for good (the walk
//   itself is in f-freeze.cpp).
//
// The series layer and assignment enforce these states; here they are only
// set and cleared.  Deep walks mark what they enter black, so cycles end
// them, and the starter of a walk clears the marks afterwards (also when
// the walk fails midway).

#include "sys-bind.hpp"
#include "sys-do.hpp"
#include "sys-freeze.hpp"
#include "sys-native.hpp"
#include "sys-path.hpp"
#include "sys-protect.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-bitset.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-map.hpp"
#include "datatypes/sys-nulled.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


//=//// THE WALKERS ///////////////////////////////////////////////////////=//

namespace {

inline void Set_Or_Clear_Protected(OXLSER *s, uint32_t flags) {
    if (flags & PROT_ENABLE)
        Set_Series_Info(s, SERIES_INFO_PROTECTED);
    else
        Clear_Series_Info(s, SERIES_INFO_PROTECTED);
}

// The array whose black marks a deep walk from the value leaves (what
// Protect_Value enters by the value's kind byte), or null.
OXLARR *Walk_Root_Of(const RELVAL *v)
{
    uint8_t k = KIND_BYTE(v);
    if (ANY_ARRAY_KIND(k))
        return Cell_Array(v);
    if (k == OXL_MAP) {
        OXLARR *pairlist = reinterpret_cast<OXLARR *>(PAYLOAD(Any, v).first.node);
        return Get_Series_Info(pairlist, SERIES_INFO_INACCESSIBLE) ? nullptr : pairlist;
    }
    if (ANY_CONTEXT_KIND(k)) {
        OXLARR *varlist = reinterpret_cast<OXLARR *>(PAYLOAD(Any, v).first.node);
        return Is_Series_Accessible(varlist) ? varlist : nullptr;
    }
    return nullptr;
}

// Protect_Value with the flags, then the marks of a deep walk cleared,
// also when the walk fails midway (a freed map, the stack limit).
void Protect_Value_Then_Uncolor(const RELVAL *v, uint32_t flags)
{
    if (not (flags & PROT_DEEP)) {
        Protect_Value(v, flags);
        return;
    }
    OXLARR *root = Walk_Root_Of(v);
    try {
        Protect_Value(v, flags);
    }
    catch (...) {
        if (root != nullptr)
            Uncolor_Array_Abandoned(root);
        throw;
    }
    if (root != nullptr)
        Uncolor_Array(root);
}

}  // namespace


void Protect_Series(OXLSER *s, uint32_t index, uint32_t flags)
{
    Fail_If_C_Stack_Overflowing(&index);  // recurses per level of nesting
    if (Is_Series_Black(s))
        return;  // already visited by this walk

    Set_Or_Clear_Protected(s, flags);
    if (not IS_SER_ARRAY(s) or not (flags & PROT_DEEP))
        return;

    Mark_Series_Black(s);
    OXLARR *a = static_cast<OXLARR *>(s);
    for (uint32_t n = index; n < ARR_LEN(a); ++n)
        Protect_Value(ARR_AT(a, n), flags);
}

void Protect_Context(OXLCTX *c, uint32_t flags)
{
    Fail_If_C_Stack_Overflowing(&c);
    OXLARR *varlist = CTX_VARLIST(c);
    if (Is_Series_Black(varlist))
        return;

    Set_Or_Clear_Protected(varlist, flags);
    if (not (flags & PROT_DEEP))
        return;

    Mark_Series_Black(varlist);
    for (uint32_t n = 1; n <= CTX_LEN(c); ++n)
        Protect_Value(CTX_VAR(c, n), flags);
}

void Protect_Value(const RELVAL *v, uint32_t flags)
{
    uint8_t k = KIND_BYTE(v);
    if (ANY_SERIES_KIND(k))
        Protect_Series(VAL_SERIES(v), VAL_INDEX(v), flags);
    else if (k == OXL_MAP)
        Protect_Series(Cell_Map_Pairlist(v), 0, flags);  // fails when freed
    else if (ANY_CONTEXT_KIND(k))
        Protect_Context(VAL_CONTEXT(v), flags);  // fails when inaccessible
    else if (k == OXL_BITSET)
        Set_Or_Clear_Protected(Cell_Bitset(v), flags);  // its bits are its data
}

void Protect_Key(OXLCTX *c, uint32_t index, uint32_t flags)
{
    if (flags & PROT_VARIABLE) {
        RELVAL *var = CTX_VAR(c, index);
        if (flags & PROT_ENABLE)
            SET_CELL_FLAG(var, PROTECTED);
        else
            CLEAR_CELL_FLAG(var, PROTECTED);
    }

    if (flags & PROT_CONCEAL) {
        OXL_ASSERT(flags & PROT_ENABLE);  // hiding is never undone
        // A frame's keys are its action's parameters, shared by every call
        // of the action: they are not one frame's to hide.
        if (Get_Array_Flag(CTX_KEYLIST(c), ARRAY_FLAG_IS_PARAMLIST))
            fail("PROTECT/HIDE cannot hide a variable of a FRAME!");
        Expand_Context_Keylist_Core(c, 0);  // a shared keylist becomes its own
        RELVAL *key = CTX_KEY(c, index);
        Set_Key_Typeset_Bit(key, OXL_TS_HIDDEN);
        Set_Key_Typeset_Bit(key, OXL_TS_UNBINDABLE);
    }
}

void Protect_Word_Value(const RELVAL *word, OXLSPEC *specifier, uint32_t flags)
{
    uint8_t k = KIND_BYTE(word);

    if (ANY_WORD_KIND(k)) {
        if (Is_Word_Unbound(word))
            return;
        OXLCTX *c = Get_Context_Core(word, specifier);
        Protect_Key(c, static_cast<uint32_t>(Bound_Word_Index(word)), flags);
        if (flags & PROT_DEEP)
            Protect_Value_Then_Uncolor(Word_Var_May_Fail(word, specifier), flags);
        return;
    }

    if (ANY_PATH_KIND(k)) {
        Local_End_Cell path;
        Derelativize_Cell(&path, word, specifier);
        uint32_t index;
        OXLCTX *c = Resolve_Path(&path, &index);
        if (c == nullptr or index == 0)
            fail("Couldn't resolve PATH! in Protect_Word_Value");
        Protect_Key(c, index, flags);
        if (flags & PROT_DEEP)
            Protect_Value_Then_Uncolor(CTX_VAR(c, index), flags);
        return;
    }

    // Anything else names no variable.
}


//=//// PROTECT AND UNPROTECT /////////////////////////////////////////////=//

namespace {

// PROTECT and UNPROTECT share their spec's shape: value /deep /words
// /values /hide.
OXL_R Protect_Unprotect_Core(
    OXLFRM *frame_, OXLVAL *value, bool deep, bool words, bool values, uint32_t flags
){
    if (deep)
        flags |= PROT_DEEP;

    uint8_t k = KIND_BYTE(value);
    if (k == OXL_WORD or k == OXL_PATH) {
        Protect_Word_Value(value, SPECIFIED, flags);
        return Copy_Cell_Value(D_OUT, value);
    }

    if (k == OXL_BLOCK and (words or values)) {
        OXLSPEC *specifier = Array_Cell_Specifier(value);
        for (const RELVAL *item = Cell_Array_At(value); NOT_END(item); ++item) {
            if (words) {
                Protect_Word_Value(item, specifier, flags);
                continue;
            }
            // Each item's value: a word's variable, what a path leads to
            // (GROUP!s refused, nothing runs), or the item itself.
            Get_Simple_Value_Into(D_SPARE, item, specifier);
            Protect_Value_Then_Uncolor(D_SPARE, flags);
        }
        return Copy_Cell_Value(D_OUT, value);
    }

    if (flags & PROT_CONCEAL)
        fail(Error_Bad_Refines());  // only variables can be hidden

    Protect_Value_Then_Uncolor(value, flags);
    return Copy_Cell_Value(D_OUT, value);
}

}  // namespace


//
//  protect: native [
//      "Protect a series or a variable from being modified."
//      value [word! path! any-series! bitset! map! object! module!]
//      /deep "Protect all sub-series/objects as well"
//      /words "Process list as words (and path words)"
//      /values "Process list of values (implied GET)"
//      /hide "Hide variables (avoid binding and lookup)"
//  ]
//
DECLARE_NATIVE(protect)
{
    INCLUDE_PARAMS_OF_PROTECT;

    bool hide = REF(hide);
    return Protect_Unprotect_Core(
        frame_, ARG(value), REF(deep), REF(words), REF(values),
        PROT_ENABLE | (hide ? PROT_CONCEAL : PROT_VARIABLE));
}


//
//  unprotect: native [
//      "Unprotect a series or a variable (it can again be modified)."
//      value [word! any-series! bitset! map! object! module!]
//      /deep
//      /words
//      /values
//      /hide
//  ]
//
DECLARE_NATIVE(unprotect)
{
    INCLUDE_PARAMS_OF_UNPROTECT;

    if (REF(hide))
        fail("Cannot un-hide an object field once hidden");
    return Protect_Unprotect_Core(
        frame_, ARG(value), REF(deep), REF(words), REF(values), PROT_VARIABLE);
}


//=//// CONST AND MUTABLE /////////////////////////////////////////////////=//

//
//  const: native [
//      "Makes a value a read-only view of its data (other references unchanged)"
//      return: [<opt> any-value!]
//      value [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(const)
{
    INCLUDE_PARAMS_OF_CONST;

    OXLVAL *value = ARG(value);
    if (Is_Nulled(value))
        return nullptr;
    Copy_Cell_Value(D_OUT, value);
    CLEAR_CELL_FLAG(D_OUT, EXPLICITLY_MUTABLE);
    SET_CELL_FLAG(D_OUT, CONST);
    return D_OUT;
}


//
//  const?: native [
//      "Tells if a value is a read-only view of its data"
//      return: [logic!]
//      value [any-series! any-context!]
//  ]
//
DECLARE_NATIVE(const_q)
{
    INCLUDE_PARAMS_OF_CONST_Q;

    return Init_Logic_Cell(D_OUT, GET_CELL_FLAG(ARG(value), CONST));
}


//
//  mutable: native [
//      "Makes a value a writable view of its data (lifts a CONST view)"
//      return: [<opt> any-value!]
//          "Same as input -- no errors are given if locked or immediate"
//      value [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(mutable)
{
    INCLUDE_PARAMS_OF_MUTABLE;

    OXLVAL *value = ARG(value);
    if (Is_Nulled(value))
        return nullptr;
    Copy_Cell_Value(D_OUT, value);
    CLEAR_CELL_FLAG(D_OUT, CONST);
    SET_CELL_FLAG(D_OUT, EXPLICITLY_MUTABLE);
    return D_OUT;
}


//
//  mutable?: native [
//      "Tells if a value is a writable view of its data (not a CONST view)"
//      return: [logic!]
//      value [any-series! any-context!]
//  ]
//
DECLARE_NATIVE(mutable_q)
{
    INCLUDE_PARAMS_OF_MUTABLE_Q;

    return Init_Logic_Cell(D_OUT, not GET_CELL_FLAG(ARG(value), CONST));
}


//=//// LOCK //////////////////////////////////////////////////////////////=//

//
//  locked?: native [
//      "Tells if a value is locked (permanently read-only, with its contents)"
//      return: [logic!]
//      value [any-value!]
//  ]
//
DECLARE_NATIVE(locked_q)
{
    INCLUDE_PARAMS_OF_LOCKED_Q;

    return Init_Logic_Cell(D_OUT, Is_Value_Frozen(ARG(value)));
}


//
//  lock: native [
//      "Permanently locks a value and everything reachable from it"
//      value [any-value!] "Value to lock (will be locked deeply if an ANY-ARRAY!)"
//      /clone "Will lock a clone of the original (if not already immutable)"
//  ]
//
DECLARE_NATIVE(lock)
{
    INCLUDE_PARAMS_OF_LOCK;

    OXLVAL *value = ARG(value);
    bool clone = REF(clone);

    Copy_Cell_Value(D_OUT, value);
    if (clone) {
        // The copy is made even of a frozen value.  It is deep in every
        // series kind; what else the value reaches (objects, maps) is
        // shared, and frozen with the copy.  Like the freezing, the copy
        // looks under quote levels.
        RELVAL *cell = VAL_UNESCAPED(D_OUT);
        uint8_t k = CELL_KIND(cell);
        if (ANY_ARRAY_OR_PATH_KIND(k)) {
            OXLARR *a = Cell_Array(cell);
            OXLARR *copy = Copy_Array_Core_Managed(
                a, 0, Array_Cell_Specifier(cell), ARR_LEN(a), 0,
                ARRAY_FLAG_HAS_FILE_LINE_UNMASKED | SERIES_FLAG_LINK_NODE_NEEDS_MARK,
                OXL_TS_SERIES);
            PAYLOAD(Any, cell).first.node = NOD(copy);
            EXTRA(Binding, cell).node = nullptr;  // the copy is specific
        }
        else if (ANY_CONTEXT_KIND(k)) {
            OXLCTX *copy = Copy_Context_Core_Managed(VAL_CONTEXT(cell), OXL_TS_SERIES);
            PAYLOAD(Any, cell).first.node = NOD(CTX_VARLIST(copy));
        }
        else if (ANY_STRING_KIND(k) or k == OXL_BINARY) {
            OXLSER *copy = Copy_Sequence_Core(VAL_SERIES(cell), NODE_FLAG_MANAGED);
            PAYLOAD(Any, cell).first.node = NOD(copy);
        }
        else
            fail(Error_Invalid_Type(static_cast<Oxl_Kind>(k)));
    }

    Ensure_Value_Frozen(D_OUT, nullptr);
    return D_OUT;
}

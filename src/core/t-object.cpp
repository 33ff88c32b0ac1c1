// The ANY-CONTEXT! datatype: the hooks shared by objects, modules, errors,
// frames and ports (path steps, equality, MAKE, TO, molding and the
// generic verbs), and copying and appending to contexts.

#include <cstdint>

#include "sys-path.hpp"

#include "sys-compare.hpp"
#include "sys-do.hpp"
#include "sys-ext.hpp"
#include "sys-feed.hpp"
#include "sys-gc.hpp"
#include "sys-mold.hpp"
#include "sys-panic.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-throw.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-typeset.hpp"

#include "sys-bind.hpp"
#include "sys-protect.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-varargs.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-map.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


// The variable a WORD! picker names (concealed keys left out), answered
// by reference; assigning needs a mutable context and an unprotected
// variable.
OXL_R PD_Context(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    if (KIND_BYTE(picker) != OXL_WORD)
        return R_UNHANDLED;

    OXLCTX *c = VAL_CONTEXT(pvs->out);
    uint32_t n = Find_Canon_In_Context(c, Cell_Word_Canon(picker), false);
    if (n == 0)
        return R_UNHANDLED;

    RELVAL *var = CTX_VAR(c, n);
    if (opt_setval) {
        Fail_If_Value_Read_Only(pvs->out, SPECIFIED);
        if (GET_CELL_FLAG(var, PROTECTED)) {
            OXLVAL word;
            Prepare_Stack_Cell(&word);
            Init_Any_Word_Cell(&word, OXL_WORD, VAL_WORD_SPELLING(picker));
            fail(Error_Protected_Word(&word));
        }
    }

    pvs->u.ref.cell = var;
    pvs->u.ref.specifier = SPECIFIED;
    return &PG_R_Reference;
}


//=//// EQUALITY //////////////////////////////////////////////////////////=//

bool Equal_Context(const RELVAL *a, const RELVAL *b)
{
    if (CELL_KIND(a) != CELL_KIND(b))
        return false;
    OXLCTX *c1 = VAL_CONTEXT(a);
    OXLCTX *c2 = VAL_CONTEXT(b);
    if (c1 == c2)
        return true;

    uint32_t len1 = CTX_LEN(c1);
    uint32_t len2 = CTX_LEN(c2);
    uint32_t n1 = 1;
    uint32_t n2 = 1;
    for (;;) {
        while (n1 <= len1 and Is_Param_Hidden(CTX_KEY(c1, n1)))
            ++n1;
        while (n2 <= len2 and Is_Param_Hidden(CTX_KEY(c2, n2)))
            ++n2;
        if (n1 > len1 or n2 > len2)
            return n1 > len1 and n2 > len2;  // the rest of each is hidden
        if (CTX_KEY_CANON(c1, n1) != CTX_KEY_CANON(c2, n2))
            return false;
        if (Cmp_Value(CTX_VAR(c1, n1), CTX_VAR(c2, n2), false) != 0)
            return false;
        ++n1;
        ++n2;
    }
}

// Contexts have no order; strict equality compares as loose equality does.
int CT_Context(const RELVAL *a, const RELVAL *b, int mode)
{
    if (mode < 0)
        return -1;
    return Equal_Context(a, b) ? 1 : 0;
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

OXL_R MAKE_Context(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_OBJECT or kind == OXL_MODULE);
    OXLCTX *parent = opt_parent ? VAL_CONTEXT(opt_parent) : nullptr;

    uint8_t k = KIND_BYTE(arg);
    if (k == OXL_BLOCK) {
        RELVAL *head = const_cast<RELVAL *>(Cell_Array_At(arg));
        OXLCTX *c = Make_Selfish_Context_Detect_Managed(kind, head, parent);
        Init_Any_Context(out, kind, c);  // out keeps the context alive
        Bind_Values_Deep(head, c);

        OXLVAL scratch;
        Prepare_Stack_Cell(&scratch);
        Init_End_Cell(&scratch);
        Push_Guard_Node(&scratch);
        bool threw = Eval_Any_Array_At_Throws(&scratch, arg, SPECIFIED);
        if (threw)
            Move_Thrown(out, &scratch);
        Drop_Guard_Node(&scratch);
        return threw ? &PG_R_Thrown : out;
    }

    if (k == OXL_INTEGER or k == OXL_DECIMAL or k == OXL_PERCENT) {
        // The number only says "no spec": it sizes nothing.
        OXLCTX *c = Make_Selfish_Context_Detect_Managed(kind, END_NODE, parent);
        return Init_Any_Context(out, kind, c);
    }

    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);
    // An object of the map's word keys.  The builder makes OBJECT!s only,
    // and a module needs more than keys, so MAKE MODULE! refuses a map.
    if (k == OXL_MAP and kind == OXL_OBJECT) {
        OXLCTX *c = Alloc_Context_From_Map(VAL_MAP(arg));
        Manage_Series(c);
        return Init_Object(out, c);
    }
    Fail_Bad_Make(kind, arg);
}

// A FRAME! for a call of the action that a word or path names (a path's
// refinements are used), not yet run.
OXL_R MAKE_Frame(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    if (KIND_BYTE(arg) == OXL_VARARGS) {
        if (Make_Frame_From_Next_Of_Varargs_Throws(out, arg))
            return &PG_R_Thrown;
        return out;
    }

    uint32_t dsp_orig = DSP;
    if (Get_If_Word_Or_Path_Throws(out, nullptr, arg, SPECIFIED, true)) {
        Trim_Data_Stack_To(dsp_orig);
        return &PG_R_Thrown;
    }
    if (KIND_BYTE(out) != OXL_ACTION) {
        Trim_Data_Stack_To(dsp_orig);
        Fail_Bad_Make(kind, arg);
    }
    OXLCTX *exemplar = Make_Context_For_Action(out, dsp_orig, nullptr);
    return Copy_Cell_Value(out, CTX_ARCHETYPE(exemplar));
}

// TO hands this hook only values of another kind: relabelling another
// kind of context as an object would break what that kind relies on, so
// both OBJECT! and MODULE! refuse.
OXL_R TO_Context(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    (void)out;
    Fail_Bad_Make(kind, arg);
}


//=//// MOLD AND FORM /////////////////////////////////////////////////////=//

void MF_Context(OXLMOLD *mo, const RELVAL *v, bool form)
{
    OXLCTX *c = VAL_CONTEXT(v);
    OXLSTR *buf = mo->series;

    if (Find_Pointer_In_Series(TG_Mold_Stack, c) != -1) {
        if (form) {
            Append_Ascii(buf, "...");
            return;
        }
        Pre_Mold(mo, v);
        Append_Ascii(buf, "[...]");
        End_Mold(mo);
        return;
    }
    Push_Pointer_To_Series(TG_Mold_Stack, c);

    uint32_t len = CTX_LEN(c);
    if (form) {
        bool wrote = false;
        for (uint32_t n = 1; n <= len; ++n) {
            const RELVAL *key = CTX_KEY(c, n);
            if (Is_Param_Hidden(key))
                continue;
            Append_Spelling(buf, VAL_KEY_SPELLING(key));
            Append_Ascii(buf, ": ");
            const RELVAL *var = CTX_VAR(c, n);
            if (KIND_BYTE(var) == OXL_NULLED)
                Append_Codepoint(buf, '\'');  // as a mold writes a null
            else
                Mold_Value(mo, var);
            Append_Codepoint(buf, '\n');
            wrote = true;
        }
        if (wrote)
            Trim_Tail(mo, '\n');
        Drop_Pointer_From_Series(TG_Mold_Stack, c);
        return;
    }

    Pre_Mold(mo, v);
    Append_Codepoint(buf, '[');
    ++mo->indent_level;
    for (uint32_t n = 1; n <= len; ++n) {
        const RELVAL *key = CTX_KEY(c, n);
        if (Is_Param_Hidden(key))
            continue;
        New_Indented_Line(mo);
        Append_Spelling(buf, VAL_KEY_SPELLING(key));
        Append_Ascii(buf, ": ");

        // What would evaluate to something else gets a quote, so that the
        // molded block evaluates back to these values.
        const RELVAL *var = CTX_VAR(c, n);
        uint8_t k = KIND_BYTE(var);
        if (k == OXL_NULLED) {
            Append_Codepoint(buf, '\'');
            continue;
        }
        if (k == OXL_VOID or k > OXL_BLOCK)
            Append_Codepoint(buf, '\'');
        Mold_Value(mo, var);
    }
    --mo->indent_level;
    New_Indented_Line(mo);
    Append_Codepoint(buf, ']');
    End_Mold(mo);

    Drop_Pointer_From_Series(TG_Mold_Stack, c);
}


//=//// COPYING AND APPENDING /////////////////////////////////////////////=//

// COPY/DEEP without /TYPES: the string kinds, BINARY! and the eight block
// and group kinds (paths are shared).
constexpr uint64_t TS_COPY_DEEP =
    FLAGIT_KIND(OXL_BINARY) | FLAGIT_KIND(OXL_TEXT) | FLAGIT_KIND(OXL_FILE)
    | FLAGIT_KIND(OXL_EMAIL) | FLAGIT_KIND(OXL_URL) | FLAGIT_KIND(OXL_TAG)
    | FLAGIT_KIND(OXL_ISSUE)
    | FLAGIT_KIND(OXL_SYM_BLOCK) | FLAGIT_KIND(OXL_SYM_GROUP)
    | FLAGIT_KIND(OXL_BLOCK) | FLAGIT_KIND(OXL_GROUP)
    | FLAGIT_KIND(OXL_SET_BLOCK) | FLAGIT_KIND(OXL_SET_GROUP)
    | FLAGIT_KIND(OXL_GET_BLOCK) | FLAGIT_KIND(OXL_GET_GROUP);
static_assert(TS_COPY_DEEP == 0xCCCC0FE00000);

OXLCTX *Copy_Context_Core_Managed(OXLCTX *c, uint64_t types)
{
    Fail_If_Inaccessible_Context(c);
    uint32_t len = CTX_LEN(c);

    // Filled completely before anything is cloned, so that a collection
    // during the cloning finds only valid cells in this manual array.
    OXLARR *varlist = New_Array_Core(len + 1, SERIES_MASK_VARLIST);
    MISC(varlist).node = nullptr;
    OXLARR *keylist = CTX_KEYLIST(c);
    INIT_LINK_KEYSOURCE(varlist, LINK_KEYSOURCE(c));
    if (not Is_Keysource_Frame(LINK_KEYSOURCE(c)))
        Set_Series_Info(keylist, SERIES_INFO_KEYLIST_SHARED);
    else
        INIT_LINK_KEYSOURCE(varlist, NOD(keylist));  // the phase's paramlist

    RELVAL *rootvar = ARR_HEAD(varlist);
    Copy_Cell_Value(rootvar, CTX_ARCHETYPE(c));
    PAYLOAD(Any, rootvar).first.node = NOD(varlist);
    for (uint32_t n = 1; n <= len; ++n)
        Copy_Cell_Value(ARR_AT(varlist, n), CTX_VAR(c, n));
    Set_Array_Len_And_Terminate(varlist, len + 1);

    // SELF names the context itself, and in the copy it names the copy:
    // through a SELF left naming the original, changing or freezing the
    // copy would reach the original.  It is not cloned either (a clone of
    // the copy would hold a SELF to clone in turn).
    uint32_t self_index = 0;
    for (uint32_t n = 1; n <= len; ++n) {
        const RELVAL *var = CTX_VAR(c, n);
        if (
            CTX_KEY_SYM(c, n) == SYM_SELF and ANY_CONTEXT_KIND(KIND_BYTE(var))
            and PAYLOAD(Any, var).first.node == NOD(c)
        ){
            Copy_Cell_Value(ARR_AT(varlist, n), rootvar);
            self_index = n;
            break;
        }
    }

    if (types != 0) {
        for (uint32_t n = 1; n <= len; ++n)
            if (n != self_index)
                Clonify(ARR_AT(varlist, n), NODE_FLAG_MANAGED, types);
    }

    // The protected state goes with each variable; it is set last, since
    // a protected cell takes no more writes.
    for (uint32_t n = 1; n <= len; ++n) {
        if (GET_CELL_FLAG(CTX_VAR(c, n), PROTECTED))
            SET_CELL_FLAG(ARR_AT(varlist, n), PROTECTED);
    }

    Manage_Series(varlist);
    return CTX(varlist);
}

namespace {

[[noreturn]] void Fail_Protected_Key_Word(const OXLCTX *c, uint32_t n)
{
    OXLVAL word;
    Prepare_Stack_Cell(&word);
    Init_Any_Word_Cell(&word, OXL_WORD, VAL_KEY_SPELLING(CTX_KEY(c, n)));
    fail(Error_Protected_Word(&word));
}

bool Is_Key_Item(const RELVAL *item) {
    uint8_t k = KIND_BYTE(item);
    return k == OXL_WORD or k == OXL_SET_WORD;
}

}  // namespace

void Append_To_Context(OXLCTX *c, const OXLVAL *arg)
{
    uint8_t kind = KIND_BYTE(arg);
    if (ANY_WORD_KIND(kind)) {
        if (Find_Canon_In_Context(c, Cell_Word_Canon(arg), true) != 0)
            return;
        Expand_Context(c, 1);
        RELVAL *var = Append_Context(c, nullptr, VAL_WORD_SPELLING(arg));
        Reset_Cell_Header_Tracked(var, OXL_NULLED, 0);
        return;
    }
    if (kind != OXL_BLOCK)
        Fail_Bad_Value(arg);

    const RELVAL *head = Cell_Array_At(arg);
    OXLSPEC *specifier = Array_Cell_Specifier(arg);

    // Every key item is checked before anything changes.
    for (const RELVAL *item = head; NOT_END(item); item += 2) {
        if (not Is_Key_Item(item))
            fail(Error_Bad_Value_Core(item, specifier));
        if (IS_END(item + 1))
            break;
    }

    // Each canon holds its variable's index in the binder: the existing
    // keys first, then each new canon in the order met.
    OXLBND binder;
    OXLBND *b = &binder;
    Start_Binder(b);
    uint32_t old_len = CTX_LEN(c);
    auto Drop_All = [&]() {
        for (uint32_t n = 1; n <= CTX_LEN(c); ++n)
            Drop_Binder_Index_Else_0(b, CTX_KEY_CANON(c, n));
        for (const RELVAL *item = head; NOT_END(item); item += 2) {
            Drop_Binder_Index_Else_0(b, Cell_Word_Canon(item));
            if (IS_END(item + 1))
                break;
        }
    };
    Binder_Scope_Guard guard([&]{
        Drop_All();
        b->count = 0;
      #if OXL_CHECKED
        b->initialized = false;
      #endif
    });

    for (uint32_t n = 1; n <= old_len; ++n)
        Try_Enter_Binder_Index(b, CTX_KEY_CANON(c, n), static_cast<int32_t>(n));

    uint32_t added = 0;
    for (const RELVAL *item = head; NOT_END(item); item += 2) {
        int32_t index = static_cast<int32_t>(old_len + added + 1);
        if (Try_Enter_Binder_Index(b, Cell_Word_Canon(item), index))
            ++added;
        if (IS_END(item + 1))
            break;
    }

    if (added > 0) {
        Expand_Context(c, added);
        for (const RELVAL *item = head; NOT_END(item); item += 2) {
            int32_t index = Binder_Index_Of(b, Cell_Word_Canon(item));
            if (static_cast<uint32_t>(index) == CTX_LEN(c) + 1) {
                RELVAL *var = Append_Context(c, nullptr, VAL_WORD_SPELLING(item));
                Reset_Cell_Header_Tracked(var, OXL_NULLED, 0);
            }
            if (IS_END(item + 1))
                break;
        }
        OXL_ASSERT(CTX_LEN(c) == old_len + added);
    }

    for (const RELVAL *item = head; NOT_END(item); item += 2) {
        uint32_t n = static_cast<uint32_t>(
            Binder_Index_Of(b, Cell_Word_Canon(item)));
        OXL_ASSERT(n != 0);
        RELVAL *var = CTX_VAR(c, n);
        if (GET_CELL_FLAG(var, PROTECTED))
            Fail_Protected_Key_Word(c, n);
        if (Is_Param_Hidden(CTX_KEY(c, n)))
            fail(Error_Hidden());
        if (IS_END(item + 1)) {
            Reset_Cell_Header_Tracked(var, OXL_BLANK, 0);
            break;
        }
        Derelativize_Cell(var, item + 1, specifier);
    }

    Drop_All();
    Finish_Binder(b);
    guard.Dismiss();
}


//=//// THE GENERIC HOOK //////////////////////////////////////////////////=//

OXL_R Context_Common_Action_Maybe_Unhandled(OXLFRM *frame, const OXLVAL *verb)
{
    if (VAL_WORD_SYM(verb) != SYM_REFLECT)
        return R_UNHANDLED;

    OXLCTX *c = VAL_CONTEXT(FRM_ARG(frame, VERB_SUBJECT_SLOT));
    const RELVAL *property = FRM_ARG(frame, VERB_SLOT(REFLECT, property));
    OXLVAL *out = FRM_OUT(frame);
    switch (VAL_WORD_SYM(property)) {
      case SYM_LENGTH:
        return Init_Integer_Cell(out, CTX_LEN(c));
      case SYM_TAIL_Q:
        return Init_Logic_Cell(out, CTX_LEN(c) == 0);
      case SYM_WORDS:
        return Init_Any_Series_At_Core(
            out, OXL_BLOCK, Context_To_Array(c, 1), 0, nullptr);
      case SYM_VALUES:
        return Init_Any_Series_At_Core(
            out, OXL_BLOCK, Context_To_Array(c, 2), 0, nullptr);
      case SYM_BODY:
        return Init_Any_Series_At_Core(
            out, OXL_BLOCK, Context_To_Array(c, 3), 0, nullptr);
      default:
        return R_UNHANDLED;
    }
}

namespace {

// The file of the array a frame's call runs, as a word.
OXLSTR *Frame_File_Spelling(OXLFRM *f)
{
    OXLARR *a = f->feed->array;
    if (
        a == nullptr or FEED_IS_VARIADIC(f->feed)
        or not Get_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED)
        or LINK(a).node == nullptr
    ){
        return nullptr;
    }
    OXLSTR *file = reinterpret_cast<OXLSTR *>(LINK(a).node);
    if (IS_STR_SYMBOL(file))
        return file;
    return Intern_UTF8_Managed(STR_HEAD(file), STR_SIZE(file));
}

// REFLECT of a FRAME!: its action at any time; where the call stands only
// while it runs.
OXL_R Reflect_Frame(OXLVAL *out, const OXLVAL *frame_value,
                    const RELVAL *property)
{
    OXLCTX *c = VAL_CONTEXT(frame_value);
    uint16_t sym = VAL_WORD_SYM(property);
    if (sym == SYM_ACTION) {
        Init_Action_Cell_Unbound(out, VAL_PHASE(frame_value));
        Init_Cell_Binding(out, VAL_BINDING(frame_value));
        return out;
    }

    OXLFRM *f = Context_Running_Frame(c);
    if (f == nullptr)
        fail(Error_Frame_Not_On_Stack());

    switch (sym) {
      case SYM_FILE: {
        OXLSTR *file = Frame_File_Spelling(f);
        if (file == nullptr)
            return nullptr;
        return KNOWN(Init_Any_Word_Cell(out, OXL_WORD, file));
      }
      case SYM_LINE: {
        int line = Frame_Line(f);
        if (line == 0)
            return nullptr;
        return Init_Integer_Cell(out, line);
      }
      case SYM_NEAR:
        return Init_Near_For_Frame(out, f);
      case SYM_LABEL:
        if (f->opt_label == nullptr)
            return nullptr;
        return KNOWN(Init_Any_Word_Cell(out, OXL_WORD, f->opt_label));
      case SYM_PARENT:
        for (OXLFRM *p = f->prior; p != nullptr; p = p->prior) {
            if (not Is_Action_Frame(p) or p->original == PG_Dummy_Action)
                continue;
            OXLCTX *parent = Manage_Frame_Varlist(p);
            return Copy_Cell_Value(out, CTX_ARCHETYPE(parent));
        }
        return nullptr;
      default:
        Fail_Cannot_Use(property, Datatype_From_Kind(OXL_FRAME));
    }
}

}  // namespace

OXL_R T_Context(OXLFRM *frame, const OXLVAL *verb)
{
    OXL_R r = Context_Common_Action_Maybe_Unhandled(frame, verb);
    if (r != R_UNHANDLED)
        return r;

    OXLVAL *out = FRM_OUT(frame);
    const OXLVAL *value = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    Oxl_Kind kind = CELL_KIND(value);
    switch (VAL_WORD_SYM(verb)) {
      case SYM_COPY: {  // value /part /deep /types
        if (KIND_BYTE(FRM_ARG(frame, VERB_SLOT(COPY, part))) != OXL_NULLED)
            Fail_Bad_Refines();
        const OXLVAL *types = FRM_ARG(frame, VERB_SLOT(COPY, types));
        uint64_t mask = 0;
        if (KIND_BYTE(types) == OXL_DATATYPE)
            mask = FLAGIT_KIND(VAL_TYPE_KIND_OR_CUSTOM(types));
        else if (KIND_BYTE(types) == OXL_TYPESET)
            mask = VAL_TYPESET_BITS(types);
        else if (KIND_BYTE(FRM_ARG(frame, VERB_SLOT(COPY, deep))) != OXL_NULLED)
            mask = TS_COPY_DEEP;
        OXLCTX *copy = Copy_Context_Core_Managed(VAL_CONTEXT(value), mask);
        return Copy_Cell_Value(out, CTX_ARCHETYPE(copy));
      }

      case SYM_REFLECT:
        if (kind != OXL_FRAME)
            return R_UNHANDLED;
        return Reflect_Frame(out, value, FRM_ARG(frame, VERB_SLOT(REFLECT, property)));

      case SYM_FIND:
      case SYM_SELECT: {  // series value ...
        OXLCTX *c = VAL_CONTEXT(value);
        const OXLVAL *pattern = FRM_ARG(frame, VERB_SLOT(SELECT, value));
        if (KIND_BYTE(pattern) != OXL_WORD)
            return nullptr;
        uint32_t n = Find_Canon_In_Context(c, Cell_Word_Canon(pattern), false);
        if (n == 0)
            return nullptr;
        if (VAL_WORD_SYM(verb) == SYM_FIND)
            return Init_Logic_Cell(out, true);
        const RELVAL *var = CTX_VAR(c, n);
        if (KIND_BYTE(var) == OXL_NULLED)
            return nullptr;
        return Copy_Cell_Value(out, var);
      }

      case SYM_APPEND: {  // series value ...
        const OXLVAL *arg = FRM_ARG(frame, VERB_SLOT(APPEND, value));
        uint8_t k = KIND_BYTE(arg);
        if (k == OXL_NULLED or k == OXL_BLANK)
            return Copy_Cell_Value(out, value);
        Fail_If_Value_Read_Only(value, SPECIFIED);
        if (kind != OXL_OBJECT and kind != OXL_MODULE)
            return R_UNHANDLED;
        Append_To_Context(VAL_CONTEXT(value), arg);
        return Copy_Cell_Value(out, value);
      }

      default:
        return R_UNHANDLED;
    }
}

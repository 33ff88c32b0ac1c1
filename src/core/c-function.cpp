// Actions from specs: the spec walker, the paramlist builder and Make_Action,
// through which every action generator goes (natives and generics at boot,
// FUNC, MAKE ACTION!, the composite generators, specializations ...).
//
// While a spec is walked, the data stack holds one triad per key above the
// caller's index: the key, its types (a BLOCK!) and its note (a TEXT!).  The
// first triad stands for the action itself: an unreadable BLANK! as key, the
// shared empty block and the shared empty text (which becomes the
// description).  Triads are completed lazily: before anything new is pushed,
// a key on top gets the empty block and a block on top gets the empty text.
// The builder then lays the keys out in a paramlist (the definitional RETURN
// first) and, when the spec carried any descriptions, types or notes, a meta
// object whose parameter-types and parameter-notes are FRAME!s over
// varlists sharing the paramlist as keylist.

#include <cstring>

#include "sys-bind.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-ext.hpp"
#include "sys-string-build.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"
#include "tmp-sysobj.hpp"


// `name` points at a cell on the machine stack, prepared for writing.
#define DECLARE_LOCAL_CELL(name) \
    OXLVAL name##_cell; \
    OXLVAL *const name = static_cast<OXLVAL *>(Prepare_Stack_Cell(&name##_cell))


//=//// SHARED CELLS //////////////////////////////////////////////////////=//
//
// Root_Action_Meta and the empty text of the triads are each held as the
// embedding API holds an unmanaged handle: a root singular array with no
// owner frame, which the collector always marks.

OXLVAL *Root_Action_Meta = nullptr;
static OXLARR *Action_Meta_Holder = nullptr;

static OXLARR *Empty_Text_Holder = nullptr;

static const OXLVAL *Empty_Text(void)
{
    OXL_ASSERT_AS(Empty_Text_Holder != nullptr, "Startup_Paramlist_Builder() ran");
    return KNOWN(ARR_SINGLE(Empty_Text_Holder));
}

// A BLOCK! over the shared empty array.
static OXLVAL *Init_Empty_Block(RELVAL *out)
{
    OXL_ASSERT(PG_Empty_Array != nullptr);
    return Init_Any_Series_At_Core(out, OXL_BLOCK, PG_Empty_Array, 0, nullptr);
}

static bool Is_Empty_Block_Placeholder(const RELVAL *v)
{
    return KIND_BYTE_UNCHECKED(v) == OXL_BLOCK and Cell_Array(v) == PG_Empty_Array;
}

static OXLVAL *Init_Blank(RELVAL *out)
{
    Reset_Cell_Header_Tracked(out, OXL_BLANK, 0);
    return KNOWN(out);
}

static OXLVAL *Init_Nulled(RELVAL *out)
{
    Reset_Cell_Header_Tracked(out, OXL_NULLED, 0);
    return KNOWN(out);
}

// The shared empty text of the triads: a string of capacity 1 holding only
// its NUL.  It needs no symbols, so it is made before the first action (the
// bottom frame's) and before the word list numbers the symbols.
void Startup_Paramlist_Builder(void)
{
    OXL_ASSERT(Empty_Text_Holder == nullptr);
    OXLSTR *empty = Make_String(1);
    Empty_Text_Holder = New_Singular_Array(NODE_FLAG_ROOT);
    LINK(Empty_Text_Holder).node = nullptr;
    Init_Any_String_At(ARR_SINGLE(Empty_Text_Holder), OXL_TEXT, empty, 0);
    Set_Series_Info(empty, SERIES_INFO_FROZEN);
}

void Shutdown_Paramlist_Builder(void)
{
    OXL_ASSERT(Empty_Text_Holder != nullptr);
    Free_Unmanaged_Series(Empty_Text_Holder);
    Empty_Text_Holder = nullptr;
}

void Startup_Action_Meta(void)
{
    OXL_ASSERT(Root_Action_Meta == nullptr);

    static const uint16_t syms[] = {
        SYM_SELF, SYM_DESCRIPTION, SYM_RETURN_TYPE, SYM_RETURN_NOTE,
        SYM_PARAMETER_TYPES, SYM_PARAMETER_NOTES
    };
    OXLCTX *meta = Alloc_Context(OXL_OBJECT, 6);
    for (uint16_t sym : syms)
        Init_Blank(Append_Context(meta, nullptr, Canon_Of_Symbol(sym)));
    Manage_Series(meta);

    // `self` names the object and, as in every selfish object, is hidden.
    Set_Key_Typeset_Bit(CTX_KEY(meta, STD_ACTION_META_SELF), OXL_TS_HIDDEN);
    Init_Object(CTX_VAR(meta, STD_ACTION_META_SELF), meta);
    Set_Series_Info(meta, SERIES_INFO_FROZEN);

    Action_Meta_Holder = New_Singular_Array(NODE_FLAG_ROOT);
    LINK(Action_Meta_Holder).node = nullptr;
    Root_Action_Meta = Init_Object(ARR_SINGLE(Action_Meta_Holder), meta);
}

void Shutdown_Action_Meta(void)
{
    OXL_ASSERT(Root_Action_Meta != nullptr);
    Free_Unmanaged_Series(Action_Meta_Holder);
    Action_Meta_Holder = nullptr;
    Root_Action_Meta = nullptr;
}


//=//// THE SPEC WALK /////////////////////////////////////////////////////=//

enum class Spec_Mode { None, Local, With };

static bool Is_Param_On_Top(void)
{
    return IS_PARAM_KIND(KIND_BYTE_UNCHECKED(DS_TOP));
}

static bool Is_Block_On_Top(void)
{
    return KIND_BYTE_UNCHECKED(DS_TOP) == OXL_BLOCK;
}

// Before anything new is pushed: a key on top gets the empty block, a
// block on top the empty text.
static void Complete_Triad(void)
{
    if (Is_Param_On_Top())
        Init_Empty_Block(DS_PUSH());
    if (Is_Block_On_Top())
        Copy_Cell_Value(DS_PUSH(), Empty_Text());
}

[[noreturn]] static void Fail_Bad_Func_Def(const RELVAL *item, OXLSPEC *specifier)
{
    DECLARE_LOCAL_CELL(specific);
    Derelativize_Cell(specific, item, specifier);
    fail(Error_Bad_Func_Def_From_Cell(specific));
}

// Whether the tag's text (from its index) is the keyword, in any case.
static bool Tag_Is_Keyword(const RELVAL *tag, const char *keyword)
{
    uint32_t size;
    const uint8_t *utf8 = Cell_UTF8_Size_At(&size, tag);
    if (size != strlen(keyword))
        return false;
    for (uint32_t i = 0; i < size; ++i) {
        uint8_t c = utf8[i];
        if (c >= 'A' and c <= 'Z')
            c = static_cast<uint8_t>(c - 'A' + 'a');
        if (c != static_cast<uint8_t>(keyword[i]))
            return false;
    }
    return true;
}

// A types block for the triad on top; `block` is the block as written in
// the spec (or the <void> stand-in), `specifier` the spec's.
static void Take_Types_Block(
    const RELVAL *item, const RELVAL *block, OXLSPEC *specifier,
    Spec_Mode mode, uintptr_t *flags
){
    if (Is_Block_On_Top() or mode != Spec_Mode::None)
        Fail_Bad_Func_Def(item, specifier);

    DECLARE_LOCAL_CELL(types);
    Derelativize_Cell(types, block, specifier);
    OXLARR *array = Cell_Array(types);
    if (not Is_Series_Accessible(array))
        Fail_Series_Data_Freed();

    RELVAL *key;
    if (Is_Param_On_Top()) {
        OXLARR *copy = Copy_Array_Core_Managed(
            array, VAL_INDEX(types), Array_Cell_Specifier(types),
            ARR_LEN(array), 0, NODE_FLAG_MANAGED, OXL_TS_SERIES);
        Init_Any_Series_At_Core(DS_PUSH(), OXL_BLOCK, copy, 0, nullptr);
        key = DS_AT(DSP - 1);
    }
    else {
        // A text is on top: the types come after the key's note.
        key = DS_AT(DSP - 2);
        if (not IS_PARAM_KIND(KIND_BYTE_UNCHECKED(key)))
            Fail_Bad_Func_Def(item, specifier);  // types before any key
        if (not Is_Empty_Block_Placeholder(DS_AT(DSP - 1)))
            Fail_Bad_Func_Def(item, specifier);  // types given twice
        OXLARR *copy = Copy_Array_Core_Managed(
            array, VAL_INDEX(types), Array_Cell_Specifier(types),
            ARR_LEN(array), 0, NODE_FLAG_MANAGED, OXL_TS_SERIES);
        Init_Any_Series_At_Core(DS_AT(DSP - 1), OXL_BLOCK, copy, 0, nullptr);
    }

    bool refinement = Is_Param_Refinement(key);
    Set_Typeset_Bits(key, 0);
    Add_Typeset_Bits_Core(
        key, ARR_AT(array, VAL_INDEX(types)), Array_Cell_Specifier(types));
    if (refinement)
        TYPE_SET(key, OXL_TS_REFINEMENT);

    *flags |= MKF_SAW_TYPES;
}

static bool Is_Any_Word_Item(const RELVAL *v)
{
    return ANY_WORD_KIND(KIND_BYTE_UNCHECKED(v));
}

void Push_Paramlist_Triads_May_Fail(
    const RELVAL *spec, uintptr_t *flags, uint32_t dsp_orig,
    uint32_t *return_dsp
){
    OXL_ASSERT(KIND_BYTE(spec) == OXL_BLOCK);
    OXL_ASSERT(DSP >= dsp_orig + 3);  // the action's own triad
    const OXLVAL *spec_value = static_cast<const OXLVAL *>(spec);

    OXLSPEC *specifier = Array_Cell_Specifier(spec);
    Spec_Mode mode = Spec_Mode::None;
    bool refinement_seen = false;

    for (const RELVAL *item = Cell_Array_At(spec); NOT_END(item); ++item) {
        uint8_t kind = KIND_BYTE(item);

        if (kind == OXL_TEXT) {  // a description or a note
            if (mode == Spec_Mode::With)
                continue;
            if (Is_Param_On_Top())
                Init_Empty_Block(DS_PUSH());

            DECLARE_LOCAL_CELL(text);
            Derelativize_Cell(text, item, specifier);
            OXLSTR *copy = Copy_String_At_Limit(text, UINT32_MAX);
            if (Is_Block_On_Top())
                Init_Any_String_At(DS_PUSH(), OXL_TEXT, copy, 0);
            else
                Init_Any_String_At(DS_TOP, OXL_TEXT, copy, 0);

            if (DSP == dsp_orig + 3)
                *flags |= MKF_SAW_DESCRIPTION;
            else
                *flags |= MKF_SAW_NOTES;
            continue;
        }

        if (kind == OXL_TAG and (*flags & MKF_TAG_KEYWORDS)) {
            if (Tag_Is_Keyword(item, "with"))
                mode = Spec_Mode::With;
            else if (Tag_Is_Keyword(item, "local"))
                mode = Spec_Mode::Local;
            else if (Tag_Is_Keyword(item, "void")) {
                *flags |= MKF_VOIDER;
                const OXLVAL *proc_return_type =
                    Get_System(SYS_STANDARD, STD_PROC_RETURN_TYPE);
                Take_Types_Block(
                    item, proc_return_type, SPECIFIED, mode, flags);
            }
            else
                Fail_Bad_Func_Def(item, specifier);
            continue;
        }

        if (kind == OXL_BLOCK) {
            Take_Types_Block(item, item, specifier, mode, flags);
            continue;
        }

        // Anything else names a key: a word, or a refinement path.
        DECLARE_LOCAL_CELL(name);
        Derelativize_Cell(name, item, specifier);
        bool quoted = false;
        uintptr_t depth = Quote_Depth_Of(name);
        if (depth > 1)
            Fail_Bad_Func_Def(item, specifier);
        if (depth == 1) {
            Remove_Quote_Levels(name, 1);
            quoted = true;
        }

        uint8_t pclass;
        bool refinement = false;
        uint8_t name_kind = KIND_BYTE(name);
        const RELVAL *word;  // the cell whose spelling names the key

        if (ANY_PATH_KIND(name_kind)) {
            const RELVAL *at = Cell_Array_At(name);
            if (
                VAL_LEN_AT(name) != 2
                or KIND_BYTE(at) != OXL_BLANK
                or KIND_BYTE(at + 1) != OXL_WORD
            ){
                Fail_Bad_Func_Def(item, specifier);
            }
            word = at + 1;
            mode = Spec_Mode::None;
            refinement_seen = true;
            refinement = true;

            if (
                VAL_WORD_SYM(word) == SYM_LOCAL
                and NOT_END(item + 1) and Is_Any_Word_Item(item + 1)
            ){
                fail(Error_Legacy_Local(spec_value));
            }

            if (name_kind == OXL_PATH)
                pclass = quoted ? OXL_P_SOFT_QUOTE : OXL_P_NORMAL;
            else if (name_kind == OXL_GET_PATH and not quoted)
                pclass = OXL_P_HARD_QUOTE;
            else
                Fail_Bad_Func_Def(item, specifier);
        }
        else if (ANY_WORD_KIND(name_kind)) {
            word = name;
            if (name_kind == OXL_SET_WORD) {
                if (quoted)
                    Fail_Bad_Func_Def(item, specifier);
                pclass = OXL_P_LOCAL;
            }
            else {
                if (refinement_seen and mode == Spec_Mode::None)
                    fail(Error_Legacy_Refinement(spec_value));
                if (name_kind == OXL_WORD)
                    pclass = quoted ? OXL_P_SOFT_QUOTE : OXL_P_NORMAL;
                else if (quoted)
                    Fail_Bad_Func_Def(item, specifier);
                else if (name_kind == OXL_GET_WORD)
                    pclass = OXL_P_HARD_QUOTE;
                else
                    pclass = OXL_P_MODAL;  // SYM-WORD!
            }
        }
        else
            Fail_Bad_Func_Def(item, specifier);

        if (mode != Spec_Mode::None) {
            if (pclass != OXL_P_NORMAL and pclass != OXL_P_LOCAL)
                Fail_Bad_Func_Def(item, specifier);
            if (mode == Spec_Mode::Local)
                pclass = OXL_P_LOCAL;
        }

        bool is_return = (VAL_WORD_SYM(word) == SYM_RETURN);
        if (is_return and pclass != OXL_P_LOCAL)
            *flags &= ~MKF_RETURN;

        if (mode == Spec_Mode::With)
            continue;  // names an outer variable the body uses: no key

        Complete_Triad();

        uint64_t bits;
        if (refinement)
            bits = uint64_t{1} << OXL_TS_REFINEMENT;
        else if (*flags & MKF_UNTYPED_ANY)
            bits = OXL_TS_OPT_ANY_VALUE;
        else
            bits = OXL_TS_UNTYPED_DEFAULT;
        Init_Param_Cell(DS_PUSH(), pclass, VAL_WORD_SPELLING(word), bits);

        if (is_return) {
            if (*return_dsp != 0) {
                DECLARE_LOCAL_CELL(dup);
                Init_Any_Word_Cell(dup, OXL_WORD, Canon_Of_Symbol(SYM_RETURN));
                fail(Error_Dup_Vars(KNOWN(dup)));
            }
            if ((*flags & MKF_RETURN) and pclass == OXL_P_LOCAL)
                *return_dsp = DSP;
            else
                *flags &= ~MKF_RETURN;
        }
    }
}


//=//// THE PARAMLIST BUILDER /////////////////////////////////////////////=//

// A FRAME! varlist laid out like the paramlist, sharing it as keylist, for
// the meta object's parameter-types and parameter-notes.  Slot n holds the
// n-th triad's cell at `offset` (1 types, 2 note) when it is not empty,
// else NULL; the RETURN's slot is always NULL.
static OXLCTX *Make_Meta_Frame(
    OXLARR *paramlist, uint32_t dsp_orig, uint32_t offset,
    const uint32_t *triad_of_slot, uint32_t num_slots, bool return_slot
){
    OXLARR *varlist = New_Array_Core(
        num_slots + 1, SERIES_MASK_VARLIST | NODE_FLAG_MANAGED);
    MISC(varlist).node = nullptr;
    INIT_LINK_KEYSOURCE(varlist, NOD(paramlist));
    Set_Series_Info(paramlist, SERIES_INFO_KEYLIST_SHARED);

    RELVAL *rootvar = ARR_HEAD(varlist);
    Reset_Cell_Header_Tracked(rootvar, OXL_FRAME, CELL_MASK_CONTEXT);
    PAYLOAD(Any, rootvar).first.node = NOD(varlist);
    PAYLOAD(Any, rootvar).second.node = NOD(paramlist);
    EXTRA(Binding, rootvar).node = nullptr;

    for (uint32_t n = 1; n < num_slots; ++n) {
        RELVAL *slot = ARR_AT(varlist, n);
        const RELVAL *v = DS_AT(dsp_orig + 1 + 3 * triad_of_slot[n] + offset);
        bool empty = (offset == 1)
            ? Is_Empty_Block_Placeholder(v) or VAL_LEN_AT(v) == 0
            : VAL_LEN_AT(v) == 0;
        if ((n == 1 and return_slot) or empty)
            Init_Nulled(slot);
        else
            Copy_Cell_Value(slot, v);
    }
    Set_Array_Len_And_Terminate(varlist, num_slots);
    return CTX(varlist);
}

OXLARR *Pop_Paramlist_With_Meta_May_Fail(
    uint32_t dsp_orig, uintptr_t flags, uint32_t return_dsp
){
    Complete_Triad();

    if (flags & MKF_RETURN) {
        if (return_dsp != 0) {
            OXL_ASSERT(
                VAL_PARAM_CLASS(DS_AT(return_dsp)) == OXL_P_LOCAL
                or VAL_PARAM_CLASS(DS_AT(return_dsp)) == OXL_P_RETURN);
            Set_Param_Class(DS_AT(return_dsp), OXL_P_RETURN);
        }
        else {
            Init_Param_Cell(
                DS_PUSH(), OXL_P_RETURN, Canon_Of_Symbol(SYM_RETURN),
                OXL_TS_OPT_ANY_VALUE);
            return_dsp = DSP;
            Init_Empty_Block(DS_PUSH());
            Copy_Cell_Value(DS_PUSH(), Empty_Text());
        }
        flags |= MKF_RETURN_SLOT;
    }
    else
        return_dsp = 0;  // a `return:` key is an ordinary local

    OXL_ASSERT((DSP - dsp_orig) % 3 == 0);
    uint32_t num_slots = (DSP - dsp_orig) / 3;  // the archetype and the keys

    OXLARR *paramlist = New_Array_Core(num_slots + 1, SERIES_MASK_PARAMLIST);
    if (flags & MKF_VOIDER)
        Set_Series_Info(paramlist, SERIES_INFO_VOIDER);
    if (flags & MKF_RETURN_SLOT)
        Set_Series_Flag(paramlist, ACTION_FLAG_HAS_RETURN);
    LINK(paramlist).node = paramlist;
    MISC(paramlist).node = nullptr;

    RELVAL *archetype = ARR_HEAD(paramlist);
    Reset_Cell_Header_Tracked(archetype, OXL_ACTION, CELL_MASK_ACTION);
    PAYLOAD(Any, archetype).first.node = NOD(paramlist);
    PAYLOAD(Any, archetype).second.node = nullptr;  // details: Make_Action
    EXTRA(Binding, archetype).node = nullptr;

    // Which triad each slot comes from: the RETURN first, then spec order.
    uint32_t *triad_of_slot = static_cast<uint32_t *>(
        Alloc_Mem(sizeof(uint32_t) * (num_slots + 1)));
    triad_of_slot[0] = 0;
    uint32_t slot = 1;
    uint32_t return_triad = 0;
    if (return_dsp != 0) {
        return_triad = (return_dsp - dsp_orig - 1) / 3;
        triad_of_slot[slot++] = return_triad;
    }
    for (uint32_t t = 1; t < num_slots; ++t)
        if (t != return_triad)
            triad_of_slot[slot++] = t;
    OXL_ASSERT(slot == num_slots);

    OXLBND binder;
    Start_Binder(&binder);
    OXLSTR *duplicate = nullptr;
    for (uint32_t n = 1; n < num_slots; ++n) {
        const RELVAL *key = DS_AT(dsp_orig + 1 + 3 * triad_of_slot[n]);
        Copy_Cell_Value(ARR_AT(paramlist, n), key);
        if (not Try_Enter_Binder_Index(&binder, VAL_PARAM_CANON(key), 1))
            duplicate = VAL_PARAM_SPELLING(key);
    }
    for (uint32_t n = 1; n < num_slots; ++n)
        Drop_Binder_Index_Else_0(&binder, VAL_PARAM_CANON(ARR_AT(paramlist, n)));
    Finish_Binder(&binder);

    if (duplicate) {
        Free_Mem(triad_of_slot, sizeof(uint32_t) * (num_slots + 1));
        Free_Unmanaged_Series(paramlist);
        DECLARE_LOCAL_CELL(word);
        Init_Any_Word_Cell(word, OXL_WORD, duplicate);
        fail(Error_Dup_Vars(KNOWN(word)));
    }

    Set_Array_Len_And_Terminate(paramlist, num_slots);
    Manage_Series(paramlist);

    if (flags & (MKF_SAW_DESCRIPTION | MKF_SAW_TYPES | MKF_SAW_NOTES)) {
        OXLCTX *meta = Copy_Context_Shallow_Managed(VAL_CONTEXT(Root_Action_Meta));
        Init_Object(CTX_VAR(meta, STD_ACTION_META_SELF), meta);
        MISC(paramlist).node = meta;

        if (flags & MKF_SAW_DESCRIPTION)
            Copy_Cell_Value(
                CTX_VAR(meta, STD_ACTION_META_DESCRIPTION), DS_AT(dsp_orig + 3));

        bool has_return = (flags & MKF_RETURN_SLOT) != 0;
        const RELVAL *return_triad_head =
            has_return ? DS_AT(dsp_orig + 1 + 3 * return_triad) : nullptr;

        if (flags & MKF_SAW_TYPES) {
            OXLCTX *types = Make_Meta_Frame(
                paramlist, dsp_orig, 1, triad_of_slot, num_slots, has_return);
            if (has_return and VAL_LEN_AT(return_triad_head + 1) != 0)
                Copy_Cell_Value(
                    CTX_VAR(meta, STD_ACTION_META_RETURN_TYPE),
                    return_triad_head + 1);
            Init_Any_Context(
                CTX_VAR(meta, STD_ACTION_META_PARAMETER_TYPES), OXL_FRAME, types);
        }

        if (flags & MKF_SAW_NOTES) {
            OXLCTX *notes = Make_Meta_Frame(
                paramlist, dsp_orig, 2, triad_of_slot, num_slots, has_return);
            RELVAL *return_note = CTX_VAR(meta, STD_ACTION_META_RETURN_NOTE);
            if (has_return and VAL_LEN_AT(return_triad_head + 2) != 0)
                Copy_Cell_Value(return_note, return_triad_head + 2);
            else
                Init_Nulled(return_note);
            Init_Any_Context(
                CTX_VAR(meta, STD_ACTION_META_PARAMETER_NOTES), OXL_FRAME, notes);
        }
    }

    Free_Mem(triad_of_slot, sizeof(uint32_t) * (num_slots + 1));
    Trim_Data_Stack_To(dsp_orig);
    return paramlist;
}

OXLARR *Make_Paramlist_Managed_May_Fail(const RELVAL *spec, uintptr_t flags)
{
    uint32_t dsp_orig = DSP;

    // The action's own triad: its description goes in the text.
    Init_Unreadable_Cell_Debug(DS_PUSH());
    Init_Empty_Block(DS_PUSH());
    Copy_Cell_Value(DS_PUSH(), Empty_Text());

    uint32_t return_dsp = 0;
    Push_Paramlist_Triads_May_Fail(spec, &flags, dsp_orig, &return_dsp);
    return Pop_Paramlist_With_Meta_May_Fail(dsp_orig, flags, return_dsp);
}


//=//// MAKE_ACTION ///////////////////////////////////////////////////////=//

OXLACT *Make_Action(
    OXLARR *paramlist, OXLDISP dispatcher, OXLACT *opt_underlying,
    OXLCTX *opt_exemplar, uint32_t details_capacity
){
    if (not IS_SER_MANAGED(paramlist))
        panic(paramlist);
    RELVAL *archetype = ARR_HEAD(paramlist);
    OXL_ASSERT(CELL_KIND(archetype) == OXL_ACTION);
    OXL_ASSERT(PAYLOAD(Any, archetype).first.node == NOD(paramlist));
    OXL_ASSERT(EXTRA(Binding, archetype).node == nullptr);

    // The details: cells the caller fills, unreadable until then.
    OXLARR *details = New_Array_Core(
        details_capacity + 1,
        NODE_FLAG_MANAGED | SERIES_FLAG_LINK_NODE_NEEDS_MARK);
    for (uint32_t n = 0; n < details_capacity; ++n)
        Init_Unreadable_Cell_Debug(ARR_AT(details, n));
    Set_Array_Len_And_Terminate(details, details_capacity);
    MISC(details).any = reinterpret_cast<void *>(dispatcher);
    PAYLOAD(Any, archetype).second.node = NOD(details);

    if (opt_underlying) {
        LINK(paramlist).node = ACT_PARAMLIST(opt_underlying);
        if (Get_Action_Flag(opt_underlying, ACTION_FLAG_HAS_RETURN))
            Set_Series_Flag(paramlist, ACTION_FLAG_HAS_RETURN);
    }
    else
        LINK(paramlist).node = paramlist;

    if (opt_exemplar) {
        if (not IS_SER_MANAGED(opt_exemplar))
            panic(opt_exemplar);
        OXL_ASSERT(CTX_LEN(opt_exemplar) == ARR_LEN(paramlist) - 1);
        LINK(details).node = CTX_VARLIST(opt_exemplar);
    }
    else
        LINK(details).node = paramlist;

    OXLACT *act = ACT(paramlist);

    if (Get_Action_Flag(act, ACTION_FLAG_HAS_RETURN)) {
        RELVAL *key = ACT_PARAM(act, 1);
        OXL_ASSERT(VAL_PARAM_SYM(key) == SYM_RETURN);
        if ((VAL_TYPESET_BITS(key) & OXL_TS_OPT_ANY_VALUE) == 0)
            Set_Action_Flag(act, ACTION_FLAG_IS_INVISIBLE);
        if (TYPE_CHECK(key, OXL_TS_DEQUOTE_REQUOTE))
            Set_Action_Flag(act, ACTION_FLAG_RETURN_REQUOTES);
    }

    RELVAL *first = First_Unspecialized_Param(act);
    if (first) {
        uint8_t pclass = VAL_PARAM_CLASS(first);
        if (
            pclass == OXL_P_HARD_QUOTE or pclass == OXL_P_MODAL
            or pclass == OXL_P_SOFT_QUOTE
        ){
            Set_Action_Flag(act, ACTION_FLAG_QUOTES_FIRST);
        }
        if (TYPE_CHECK(first, OXL_TS_SKIPPABLE))
            Set_Action_Flag(act, ACTION_FLAG_SKIPPABLE_FIRST);
    }

    Extra_Init_Action_Checks_Debug(paramlist);
    return act;
}


//=//// PARAMETER SEARCH //////////////////////////////////////////////////=//

uint32_t Find_Param_Index(const OXLARR *paramlist, const OXLSTR *spelling)
{
    const OXLSTR *canon = STR_CANON(const_cast<OXLSTR *>(spelling));
    uint32_t len = ARR_LEN(paramlist);
    for (uint32_t n = 1; n < len; ++n) {
        const RELVAL *key = ARR_AT(paramlist, n);
        if (VAL_PARAM_SPELLING(key) == spelling or VAL_PARAM_CANON(key) == canon)
            return n;
    }
    return 0;
}

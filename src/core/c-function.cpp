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

#include "oxlan.h"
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
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-native.hpp"
#include "sys-throw.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-logic.hpp"
#include "sys-feed.hpp"
#include "sys-path.hpp"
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

//=//// REFINEMENT PATHS ///////////////////////////////////////////////////=//
//
// A flag refinement in use holds itself as a PATH! (/name).  The path of
// each spelling is made once, frozen, and shared by every later use: a
// table of PATH! cells, open addressing on the spelling node, BLANK! in an
// empty slot.  The table is a manual array kept off GC_Manuals, so no trap
// frees it; the collector marks it as it marks every manual array, and
// the paths through it.  It is freed with the paramlist builder's state,
// and the paths with the collection that follows.

namespace {

OXLARR *Refinement_Paths = nullptr;
uint32_t Refinement_Paths_Shift = 0;  // 64 less the log2 of the capacity
uint32_t Refinement_Paths_Count = 0;

constexpr uint32_t REFINEMENT_PATHS_FIRST_SHIFT = 64 - 6;  // 64 slots

OXLARR *Make_Refinement_Paths_Table(uint32_t shift)
{
    uint32_t capacity = uint32_t{1} << (64 - shift);
    OXLARR *table = New_Array_Core(capacity, 0);
    Remove_From_Manuals(table);
    for (uint32_t n = 0; n < capacity; ++n)
        Reset_Cell_Header_Tracked(ARR_AT(table, n), OXL_BLANK, 0);
    Set_Array_Len_And_Terminate(table, capacity);
    return table;
}

const OXLSTR *Refinement_Path_Spelling(const RELVAL *path) {
    return VAL_WORD_SPELLING(ARR_AT(Cell_Array(path), 1));
}

// The slot holding the spelling's path, or the empty slot where it goes.
RELVAL *Refinement_Path_Slot(const OXLSTR *spelling)
{
    uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(spelling)) >> 3;
    uint32_t mask = ARR_LEN(Refinement_Paths) - 1;
    uint32_t n = static_cast<uint32_t>(
        (key * 0x9E3779B97F4A7C15ull) >> Refinement_Paths_Shift);
    for (;; n = (n + 1) & mask) {
        RELVAL *slot = ARR_AT(Refinement_Paths, n);
        if (KIND_BYTE(slot) == OXL_BLANK or Refinement_Path_Spelling(slot) == spelling)
            return slot;
    }
}

void Init_Path_Over(RELVAL *out, OXLARR *a)
{
    Reset_Cell_Header_Tracked(out, OXL_PATH, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, out).first.node = NOD(a);
    PAYLOAD(Any, out).second.u = 0;
    Init_Cell_Binding(out, nullptr);
}

// Doubles the table once it is half full.
void Grow_Refinement_Paths(void)
{
    OXLARR *old = Refinement_Paths;
    Refinement_Paths = Make_Refinement_Paths_Table(Refinement_Paths_Shift - 1);
    --Refinement_Paths_Shift;
    for (const RELVAL *v = ARR_HEAD(old); NOT_END(v); ++v) {
        if (KIND_BYTE(v) == OXL_PATH)
            Init_Path_Over(Refinement_Path_Slot(Refinement_Path_Spelling(v)), Cell_Array(v));
    }
    GC_Kill_Series(old);
}

// The frozen array of BLANK! and the WORD! of the spelling.
OXLARR *Refinement_Path_Array(OXLSTR *spelling)
{
    if (Refinement_Paths == nullptr) {
        Refinement_Paths_Shift = REFINEMENT_PATHS_FIRST_SHIFT;
        Refinement_Paths = Make_Refinement_Paths_Table(Refinement_Paths_Shift);
        Refinement_Paths_Count = 0;
    }

    RELVAL *slot = Refinement_Path_Slot(spelling);
    if (KIND_BYTE(slot) == OXL_PATH)
        return Cell_Array(slot);

    OXLARR *a = New_Array_Core(2, NODE_FLAG_MANAGED);
    Init_Blank(ARR_AT(a, 0));
    Init_Any_Word_Cell(ARR_AT(a, 1), OXL_WORD, spelling);
    Set_Array_Len_And_Terminate(a, 2);
    Set_Series_Info(a, SERIES_INFO_FROZEN);
    Init_Path_Over(slot, a);

    if (++Refinement_Paths_Count * 2 > ARR_LEN(Refinement_Paths))
        Grow_Refinement_Paths();
    return a;
}

}  // namespace

static void Shutdown_Refinement_Paths(void)
{
    if (Refinement_Paths != nullptr)
        GC_Kill_Series(Refinement_Paths);
    Refinement_Paths = nullptr;
    Refinement_Paths_Count = 0;
}

void Refinify_Cell(RELVAL *v)
{
    OXL_ASSERT(KIND_BYTE(v) == OXL_WORD and Is_Word_Unbound(v));
    Init_Path_Over(v, Refinement_Path_Array(VAL_WORD_SPELLING(v)));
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
    Shutdown_Refinement_Paths();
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

bool Are_Params_Plain(const OXLARR *paramlist)
{
    constexpr uint64_t not_plain =
        (uint64_t{1} << OXL_TS_REFINEMENT) | (uint64_t{1} << OXL_TS_VARIADIC);
    uint32_t len = ARR_LEN(paramlist);
    for (uint32_t n = 1; n < len; ++n) {
        const RELVAL *key = ARR_AT(paramlist, n);
        switch (KIND_BYTE_UNCHECKED(key)) {
          case OXL_P_NORMAL:
          case OXL_P_SOFT_QUOTE:
          case OXL_P_RETURN:
          case OXL_P_LOCAL:
            break;
          default:
            return false;
        }
        if (key->header.bits & CELL_FLAG_ARG_MARKED_CHECKED)
            return false;
        if (VAL_TYPESET_BITS(key) & not_plain)
            return false;
    }
    return true;
}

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

    if (Are_Params_Plain(paramlist))
        Set_Series_Info(paramlist, SERIES_INFO_PLAIN_PARAMS);
    else
        Clear_Series_Info(paramlist, SERIES_INFO_PLAIN_PARAMS);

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


//=//// INTERPRETED ACTIONS ///////////////////////////////////////////////=//
//
// An action whose body is a block of the language.  details[0] is a BLOCK!
// at index 0 over a deep copy of the body, bound relatively to the
// action's own paramlist, so one body serves every call: each call runs it
// with its frame's varlist as specifier.  The dispatcher is picked once,
// here, from whether the body is empty and what the spec block declares of the
// result, so no call has to test those again.

namespace {

OXLVAL *Init_Void_Cell(RELVAL *out)
{
    Reset_Cell_Header_Tracked(out, OXL_VOID, 0);
    return KNOWN(out);
}

// The datatype a value is checked as: QUOTED! for any quoted value.
Oxl_Kind Checked_Type_Of(const RELVAL *v)
{
    uint8_t k = KIND_BYTE(v);
    return k >= OXL_64 ? OXL_QUOTED : static_cast<Oxl_Kind>(k);
}

// The body of the phase (a relative BLOCK!) run to its end into out, with
// the frame's varlist as specifier.
bool Run_Interpreted_Body_Throws(OXLVAL *out, OXLFRM *f)
{
    const RELVAL *body = ARR_AT(ACT_DETAILS(FRM_PHASE(f)), 0);
    return Eval_Block_At_Head_Throws(out, body, FRM_SPECIFIER(f));
}

#if OXL_CHECKED
void Assert_Empty_Body_Debug(OXLFRM *f)
{
    const RELVAL *body = ARR_AT(ACT_DETAILS(FRM_PHASE(f)), 0);
    OXL_ASSERT_AS(
        KIND_BYTE_UNCHECKED(body) == OXL_BLOCK
            and VAL_INDEX(body) >= ARR_LEN(Cell_Array(body)),
        "empty-body dispatcher given a body");
}
#else
inline void Assert_Empty_Body_Debug(OXLFRM *) {}
#endif

}  // namespace

const OXLVAL *Null_Dispatcher(OXLFRM *f)
{
    Assert_Empty_Body_Debug(f);
    return nullptr;
}

const OXLVAL *Void_Dispatcher(OXLFRM *f)
{
    Assert_Empty_Body_Debug(f);
    return Init_Void_Cell(f->out);
}

const OXLVAL *Commenter_Dispatcher(OXLFRM *f)
{
    Assert_Empty_Body_Debug(f);
    return &PG_R_Invisible;
}

const OXLVAL *Unchecked_Dispatcher(OXLFRM *f)
{
    if (Run_Interpreted_Body_Throws(f->out, f))
        return &PG_R_Thrown;
    return f->out;
}

const OXLVAL *Voider_Dispatcher(OXLFRM *f)
{
    if (Run_Interpreted_Body_Throws(f->out, f))
        return &PG_R_Thrown;
    return Init_Void_Cell(f->out);
}

const OXLVAL *Returner_Dispatcher(OXLFRM *f)
{
    // An empty body gives NULL (not the VOID! of an empty evaluation), so
    // a RETURN that does not take NULL refuses it with needs-return-opt.
    // The body is a BLOCK! at index 0 (made so with the action), so its
    // emptiness is its array's.
    const RELVAL *body = ARR_AT(ACT_DETAILS(FRM_PHASE(f)), 0);
    OXL_ASSERT(KIND_BYTE_UNCHECKED(body) == OXL_BLOCK and VAL_INDEX(body) == 0);
    if (ARR_LEN(Cell_Array(body)) == 0)
        Reset_Cell_Header_Tracked(f->out, OXL_NULLED, 0);
    else if (Run_Interpreted_Body_Throws(f->out, f))
        return &PG_R_Thrown;

    // An unquoted result of a kind the RETURN takes passes at once; the
    // full check knows the rest.
    const RELVAL *key = ACT_PARAM(FRM_PHASE(f), 1);
    OXL_ASSERT(VAL_PARAM_CLASS(key) == OXL_P_RETURN);
    uint8_t k = KIND_BYTE(f->out);
    if (k < OXL_64 and TYPE_CHECK(key, static_cast<Oxl_Kind>(k)))
        return f->out;
    if (not Typecheck_Including_Quoteds(key, f->out))
        fail(Error_Bad_Return_Type(f, Checked_Type_Of(f->out)));
    return f->out;
}

const OXLVAL *Elider_Dispatcher(OXLFRM *f)
{
    // The body runs into the spare, so the output keeps the value that
    // came before this invisible call.
    OXLVAL *spare = FRM_SPARE(f);
    if (not Run_Interpreted_Body_Throws(spare, f))
        return &PG_R_Invisible;

    // This action's own RETURN throws with the UNWIND label aimed at this
    // frame: catch it here.
    const OXLVAL *label = Thrown_Label_Of(spare);
    if (
        KIND_BYTE(label) == OXL_ACTION
        and PG_Unwind_Action != nullptr
        and VAL_ACTION(label) == PG_Unwind_Action
        and VAL_BINDING(label) == NOD(f->varlist)
    ){
        Catch_Thrown_Arg(spare, spare);
        if (KIND_BYTE(spare) == OXL_NULLED)
            return &PG_R_Invisible;
        fail("Only 0-arity RETURN should be used in invisibles.");
    }

    // Any other throw goes on, its label moved to the output cell.
    Move_Thrown(f->out, spare);
    return &PG_R_Thrown;
}

OXLACT *Make_Interpreted_Action_May_Fail(
    const RELVAL *spec, const RELVAL *body, uintptr_t flags
){
    OXL_ASSERT(KIND_BYTE(spec) == OXL_BLOCK and KIND_BYTE(body) == OXL_BLOCK);

    OXLARR *paramlist = Make_Paramlist_Managed_May_Fail(spec, flags);
    OXLACT *act = Make_Action(paramlist, &Null_Dispatcher, nullptr, nullptr, 1);

    bool invisible = Get_Action_Flag(act, ACTION_FLAG_IS_INVISIBLE);
    bool voider = Get_Series_Info(paramlist, SERIES_INFO_VOIDER);
    bool has_return = Get_Action_Flag(act, ACTION_FLAG_HAS_RETURN);

    OXLARR *copy;
    if (VAL_INDEX(body) >= ARR_LEN(Cell_Array(body))) {
        if (invisible)
            INIT_ACT_DISPATCHER(act, &Commenter_Dispatcher);
        else if (voider)
            INIT_ACT_DISPATCHER(act, &Voider_Dispatcher);
        else if (has_return) {
            const RELVAL *key = ACT_PARAM(act, 1);
            OXL_ASSERT(VAL_PARAM_SYM(key) == SYM_RETURN);
            // The NULL an empty body gives must be refused at each call
            // when the RETURN does not take it.
            if (not TYPE_CHECK(key, OXL_NULLED))
                INIT_ACT_DISPATCHER(act, &Returner_Dispatcher);
        }
        copy = New_Array_Core(
            1, NODE_FLAG_MANAGED | SERIES_FLAG_LINK_NODE_NEEDS_MARK);
        LINK(copy).node = nullptr;
        MISC(copy).line = 0;
    }
    else {
        if (invisible)
            INIT_ACT_DISPATCHER(act, &Elider_Dispatcher);
        else if (voider)
            INIT_ACT_DISPATCHER(act, &Voider_Dispatcher);
        else if (has_return)
            INIT_ACT_DISPATCHER(act, &Returner_Dispatcher);
        else
            INIT_ACT_DISPATCHER(act, &Unchecked_Dispatcher);

        Push_Guard_Node(paramlist);
        copy = Copy_And_Bind_Relative_Deep_Managed(
            body, paramlist, BIND_ALL_WORDS, true);
        Drop_Guard_Node(paramlist);
    }

    // The file and line of the body, else of the spec, when they have one.
    // The body is the code that runs, and a spec is often remade by a
    // generator such as FUNC (whose new spec is of the library's file).
    const OXLARR *spec_array = Cell_Array(spec);
    const OXLARR *body_array = Cell_Array(body);
    const OXLARR *origin = nullptr;
    if (Get_Array_Flag(body_array, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED))
        origin = body_array;
    else if (Get_Array_Flag(spec_array, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED))
        origin = spec_array;
    if (origin) {
        LINK(copy) = LINK(origin);
        MISC(copy) = MISC(origin);
        Set_Series_Flag(copy, SERIES_FLAG_LINK_NODE_NEEDS_MARK);
        Set_Array_Flag(copy, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED);
    }

    RELVAL *details0 = ARR_AT(ACT_DETAILS(act), 0);
    Init_Any_Series_At_Core(details0, OXL_BLOCK, copy, 0, NOD(paramlist));
    if (GET_CELL_FLAG(body, CONST))
        SET_CELL_FLAG(details0, CONST);
    return act;
}


//=//// FUNC*, RETURN AND UNWIND //////////////////////////////////////////=//

namespace {

// A copy of the UNWIND native's archetype aimed at a varlist.
void Init_Unwind_Label(RELVAL *out, OXLNOD *varlist)
{
    if (PG_Unwind_Action == nullptr)
        Fail_Not_Built("UNWIND labels before the UNWIND native is made");
    Init_Action_Cell_Unbound(out, PG_Unwind_Action);
    Init_Cell_Binding(out, varlist);
}

}  // namespace

bool Is_End_Marked_Null(const RELVAL *v)
{
    return KIND_BYTE(v) == OXL_NULLED and GET_CELL_FLAG(v, UNEVALUATED);
}

const OXLVAL *Init_Thrown_Unwind_Value(
    OXLVAL *out, const RELVAL *level, const RELVAL *value, OXLFRM *frame_
){
    DECLARE_LOCAL_CELL(label);

    switch (KIND_BYTE(level)) {
      case OXL_FRAME: {
        OXLCTX *c = VAL_CONTEXT(level);  // fails expired-frame when gone
        if (Context_Running_Frame(c) == nullptr)
            fail(Error_Frame_Not_On_Stack());  // nothing would catch it
        Init_Unwind_Label(label, NOD(CTX_VARLIST(c)));
        break;
      }

      case OXL_INTEGER: {
        int64_t count = Cell_Int64(level);
        if (count > INT32_MAX or count < INT32_MIN)
            fail(Error_Out_Of_Range(level));
        if (count == 0)
            fail(Error_Invalid_Exit());
        OXLFRM *f = frame_->prior;
        for (;; f = f->prior) {
            if (f == TG_Bottom_Frame or f == nullptr)
                fail(Error_Invalid_Exit());
            if (not Is_Action_Frame(f) or Is_Action_Frame_Fulfilling(f))
                continue;
            if (count == 1)
                break;
            --count;
        }
        Init_Unwind_Label(label, NOD(f->varlist));
        break;
      }

      case OXL_ACTION: {
        OXLFRM *f = frame_->prior;
        for (;; f = f->prior) {
            if (f == TG_Bottom_Frame or f == nullptr)
                fail(Error_Invalid_Exit());
            if (not Is_Action_Frame(f) or Is_Action_Frame_Fulfilling(f))
                continue;
            if (f->original == VAL_ACTION(level))  // fails when freed
                break;
        }
        Init_Unwind_Label(label, NOD(f->varlist));
        break;
      }

      default:
        fail(Error_Bad_Value(level));
    }

    return Throw_With_Label(out, value, label);
}

//
//  func*: native [
//      "Defines an ACTION! with given spec and body"
//      return: [action!]
//      spec [block!]
//          "Help string (opt) followed by arg words (and opt type + string)"
//      body [block!] "Code implementing the function--use RETURN to yield a result"
//  ]
//
DECLARE_NATIVE(func_p)
{
    INCLUDE_PARAMS_OF_FUNC_P;

    OXLACT *act = Make_Interpreted_Action_May_Fail(
        ARG(spec), ARG(body),
        MKF_RETURN | MKF_TAG_KEYWORDS);
    return Init_Action_Cell_Unbound(D_OUT, act);
}

//
//  return: native [
//      "RETURN, giving a result to the caller"
//      value [<end> <opt> any-value!]
//          "If no argument is given, result will be a VOID!"
//  ]
//
DECLARE_NATIVE(return)
{
    INCLUDE_PARAMS_OF_RETURN;

    OXLVAL *v = ARG(value);

    OXLNOD *binding = FRM_BINDING(frame_);
    if (binding == nullptr)
        fail(Error_Return_Archetype());
    OXLFRM *target = Context_Running_Frame(CTX(binding));
    if (target == nullptr)
        fail(Error_Frame_Not_On_Stack());

    OXLACT *underlying = ACT_UNDERLYING(target->original);
    const RELVAL *key = ACT_PARAM(underlying, 1);
    OXL_ASSERT(VAL_PARAM_CLASS(key) == OXL_P_RETURN);

    // A bare RETURN in an invisible function ends it with no result of its
    // own: the end-marked null goes as it is.
    if (
        not (Get_Action_Flag(underlying, ACTION_FLAG_IS_INVISIBLE)
            and Is_End_Marked_Null(v))
    ){
        if (Is_End_Marked_Null(v))
            Init_Void_Cell(v);
        Oxl_Kind type = Checked_Type_Of(v);
        if (not TYPE_CHECK(key, type))
            fail(Error_Bad_Return_Type(target, type));
    }

    DECLARE_LOCAL_CELL(label);
    Init_Unwind_Label(label, binding);
    return Throw_With_Label(D_OUT, v, label);
}

//
//  unwind: native [
//      "Jump up the stack to return from a specific frame or call."
//      level [frame! action! integer!] "Frame, action, or index to exit from"
//      result [<opt> <end> any-value!] "Result for enclosing state"
//  ]
//
DECLARE_NATIVE(unwind)
{
    INCLUDE_PARAMS_OF_UNWIND;

    OXLVAL *result = ARG(result);
    if (Is_End_Marked_Null(result))
        Init_Void_Cell(result);
    return Init_Thrown_Unwind_Value(D_OUT, ARG(level), result, frame_);
}


//=//// BODIES FOR REFLECTION /////////////////////////////////////////////=//

OXLCTX *Make_Expired_Frame_Ctx_Managed(OXLARR *paramlist)
{
    OXLARR *varlist = New_Array_Core(
        1,
        SERIES_MASK_VARLIST | SERIES_FLAG_FIXED_SIZE | NODE_FLAG_MANAGED);
    RELVAL *archetype = ARR_HEAD(varlist);
    Reset_Cell_Header_Tracked(
        archetype, OXL_FRAME, CELL_FLAG_FIRST_IS_NODE | CELL_FLAG_SECOND_IS_NODE);
    PAYLOAD(Any, archetype).first.node = NOD(varlist);
    PAYLOAD(Any, archetype).second.node = NOD(paramlist);
    Init_Cell_Binding(archetype, nullptr);
    Set_Array_Len_And_Terminate(varlist, 1);
    Set_Series_Flag(varlist, SERIES_FLAG_STACK_LIFETIME);  // after the length
    INIT_LINK_KEYSOURCE(varlist, NOD(paramlist));
    MISC(varlist).node = nullptr;
    Set_Series_Info(paramlist, SERIES_INFO_KEYLIST_SHARED);
    Set_Series_Info(varlist, SERIES_INFO_INACCESSIBLE);
    return CTX(varlist);
}

// The action a hijacked action runs in its place (fails when freed).
static OXLACT *Hijacker_Of(OXLACT *victim)
{
    return VAL_ACTION(ARR_AT(ACT_DETAILS(victim), 0));
}

void Get_Maybe_Fake_Action_Body(RELVAL *out, const RELVAL *action)
{
    // A hijacked action behaves as its hijacker, which may be hijacked in
    // turn.  Two actions can hijack each other: a second pointer moving at
    // half the pace meets the first when the chain comes round.
    OXLACT *act = VAL_ACTION(action);  // fails when the paramlist was freed
    OXLACT *behind = act;
    for (unsigned step = 0; ACT_DISPATCHER(act) == &Hijacker_Dispatcher; ++step) {
        act = Hijacker_Of(act);
        if (step % 2 == 1)
            behind = Hijacker_Of(behind);
        if (act == behind)
            fail("The hijackers of this action hijack each other in a cycle");
    }

    OXLDISP dispatcher = ACT_DISPATCHER(act);
    OXLARR *details = ACT_DETAILS(act);

    if (
        dispatcher == &Null_Dispatcher or dispatcher == &Void_Dispatcher
        or dispatcher == &Unchecked_Dispatcher
        or dispatcher == &Voider_Dispatcher
        or dispatcher == &Returner_Dispatcher
    ){
        OXLARR *paramlist = ACT_PARAMLIST(act);
        const RELVAL *body = ARR_AT(details, 0);

        uint32_t field = 0;
        if (dispatcher == &Voider_Dispatcher)
            field = STD_PROC_BODY;
        else if (Get_Action_Flag(act, ACTION_FLAG_HAS_RETURN))
            field = STD_FUNC_BODY;

        OXLARR *result;
        if (field == 0)
            result = Cell_Array(body);
        else {
            // The template defines return: as an action and holds the
            // marker #BODY at index 4, where the body goes, as a GROUP!.
            const OXLVAL *tmpl = Get_System(SYS_STANDARD, field);
            OXL_ASSERT(KIND_BYTE(tmpl) == OXL_BLOCK);
            OXLARR *src = Cell_Array(tmpl);
            uint32_t len = ARR_LEN(src);
            result = New_Array_Core(len, NODE_FLAG_MANAGED);
            for (uint32_t n = 0; n < len; ++n)
                Copy_Cell_Value(ARR_AT(result, n), ARR_AT(src, n));
            Set_Array_Len_And_Terminate(result, len);
            RELVAL *slot = ARR_AT(result, 4);
            OXL_ASSERT(KIND_BYTE(slot) == OXL_ISSUE);
            Init_Any_Series_At_Core(
                slot, OXL_GROUP, Cell_Array(body), 0, NOD(paramlist));
        }
        Init_Any_Series_At_Core(
            out, OXL_BLOCK, result, 0,
            NOD(CTX_VARLIST(Make_Expired_Frame_Ctx_Managed(paramlist))));
        return;
    }

    if (dispatcher == &Block_Dispatcher) {
        // A DOES block: its block as it stands (relative after a first
        // call through a binding), seen through an expired frame.
        const RELVAL *block = ARR_AT(details, 0);
        Init_Any_Series_At_Core(
            out, OXL_BLOCK, Cell_Array(block), 0,
            NOD(CTX_VARLIST(Make_Expired_Frame_Ctx_Managed(ACT_PARAMLIST(act)))));
        return;
    }

    if (dispatcher == &Specializer_Dispatcher) {
        Copy_Cell_Value(out, ARR_AT(details, 0));  // the exemplar FRAME!
        return;
    }

    if (dispatcher == &Generic_Dispatcher) {
        Copy_Cell_Value(out, ARR_AT(details, 0));
        return;
    }

    Reset_Cell_Header_Tracked(out, OXL_BLANK, 0);
}


//=//// PARAMLISTS FOR COMPOSED ACTIONS ///////////////////////////////////=//

OXLARR *Copy_Paramlist_Manual(OXLACT *source, uintptr_t keep_flags)
{
    OXLARR *src = ACT_PARAMLIST(source);
    uint32_t dsp_orig = DSP;
    for (const RELVAL *cell = ARR_HEAD(src); NOT_END(cell); ++cell)
        Copy_Cell_Value(DS_PUSH(), cell);

    OXLARR *paramlist = Pop_Stack_Values_Core(
        dsp_orig, SERIES_MASK_PARAMLIST | (src->header.bits & keep_flags));
    RELVAL *archetype = ARR_HEAD(paramlist);
    PAYLOAD(Any, archetype).first.node = NOD(paramlist);
    PAYLOAD(Any, archetype).second.node = nullptr;  // details: Make_Action
    Init_Cell_Binding(archetype, nullptr);
    LINK(paramlist).node = paramlist;
    MISC(paramlist).node = nullptr;
    return paramlist;
}

void Copy_Details_Cells(OXLARR *details, OXLARR *source_details, uint32_t len)
{
    for (uint32_t n = 0; n < len; ++n) {
        RELVAL *dest = ARR_AT(details, n);
        const RELVAL *cell = ARR_AT(source_details, n);
        if (IS_RELATIVE(cell)) {
            Copy_Cell_Header(dest, cell);
            dest->payload = cell->payload;
            dest->extra = cell->extra;  // the paramlist, already managed
        }
        else
            Copy_Cell_Value(dest, cell);
    }
}

OXLARR *Copy_Paramlist_Managed(OXLACT *source, uintptr_t keep_flags)
{
    OXLARR *paramlist = Copy_Paramlist_Manual(source, keep_flags);
    Manage_Series(paramlist);
    return paramlist;
}

OXLARR *Make_Augmented_Paramlist_May_Fail(OXLACT *augmentee, const RELVAL *spec)
{
    uint32_t dsp_orig = DSP;

    // The new action's own triad, then one per key of the augmentee, whose
    // help (types and notes) the new meta object leaves empty.
    Init_Unreadable_Cell_Debug(DS_PUSH());
    Init_Empty_Block(DS_PUSH());
    Copy_Cell_Value(DS_PUSH(), Empty_Text());

    uintptr_t flags = MKF_TAG_KEYWORDS;
    uint32_t return_dsp = 0;
    if (Get_Action_Flag(augmentee, ACTION_FLAG_HAS_RETURN)) {
        flags |= MKF_RETURN;
        return_dsp = DSP + 1;  // the first key is the definitional RETURN
    }
    for (const RELVAL *key = ACT_PARAMS_HEAD(augmentee); NOT_END(key); ++key) {
        Copy_Cell_Value(DS_PUSH(), key);
        Init_Empty_Block(DS_PUSH());
        Copy_Cell_Value(DS_PUSH(), Empty_Text());
    }

    Push_Paramlist_Triads_May_Fail(spec, &flags, dsp_orig, &return_dsp);
    return Pop_Paramlist_With_Meta_May_Fail(dsp_orig, flags, return_dsp);
}


//=//// COMPOSITE DISPATCHERS /////////////////////////////////////////////=//
//
// The adapter, chainer and augmenter redirect the running frame: they set
// its phase and binding to the action they wrap and return a redo, so the
// frame keeps its varlist and arguments.  The frame's `original` stays the
// action the caller invoked, so messages still name it.

const OXLVAL *Adapter_Dispatcher(OXLFRM *f)
{
    OXLARR *details = ACT_DETAILS(FRM_PHASE(f));
    const RELVAL *prelude = ARR_AT(details, 0);
    const RELVAL *adaptee = ARR_AT(details, 1);

    // The prelude reads and changes the arguments through the frame.
    OXLVAL *spare = FRM_SPARE(f);
    if (Eval_Any_Array_At_Throws(spare, prelude, FRM_SPECIFIER(f))) {
        Move_Thrown(f->out, spare);
        return &PG_R_Thrown;
    }

    INIT_FRM_PHASE(f, VAL_ACTION(adaptee));  // fails when freed
    INIT_FRM_BINDING(f, VAL_BINDING(adaptee));
    return &PG_R_Redo_Checked;  // the prelude may have broken the types
}

const OXLVAL *Chainer_Dispatcher(OXLFRM *f)
{
    const RELVAL *pipeline = ARR_AT(ACT_DETAILS(FRM_PHASE(f)), 0);
    const RELVAL *first = Cell_Array_At(pipeline);
    const RELVAL *tail = ARR_TAIL(Cell_Array(pipeline));
    OXL_ASSERT(first < tail);

    // The later actions go on the data stack, the second on top: when the
    // frame's action finishes, the evaluator calls the top one with the
    // result, and so on down.
    for (const RELVAL *item = tail - 1; item != first; --item) {
        if (KIND_BYTE(item) != OXL_ACTION)
            fail(Error_Bad_Value(item));
        Copy_Cell_Value(DS_PUSH(), item);
    }

    if (KIND_BYTE(first) != OXL_ACTION)
        fail(Error_Bad_Value(first));
    INIT_FRM_PHASE(f, VAL_ACTION(first));  // fails when freed
    INIT_FRM_BINDING(f, VAL_BINDING(first));

    // The arguments were checked against the chain's paramlist, a copy of
    // the first action's.
    return &PG_R_Redo_Unchecked;
}

const OXLVAL *Augmenter_Dispatcher(OXLFRM *f)
{
    const RELVAL *augmentee = ARR_AT(ACT_DETAILS(FRM_PHASE(f)), 0);
    INIT_FRM_PHASE(f, VAL_ACTION(augmentee));  // fails when freed
    INIT_FRM_BINDING(f, VAL_BINDING(augmentee));

    // The augmentee's keys are the first of the frame, in their order: it
    // reads its own arguments and never sees the added ones.
    return &PG_R_Redo_Unchecked;
}

const OXLVAL *Encloser_Dispatcher(OXLFRM *f)
{
    OXLARR *details = ACT_DETAILS(FRM_PHASE(f));
    const RELVAL *inner = ARR_AT(details, 0);
    const RELVAL *outer = ARR_AT(details, 1);
    OXLACT *inner_act = VAL_ACTION(inner);  // fails when freed
    VAL_ACTION(outer);  // the same, before anything is changed

    OXLARR *old = f->varlist;
    OXL_ASSERT(Get_Series_Flag(old, SERIES_FLAG_STACK_LIFETIME));
    OXL_ASSERT(IS_SER_DYNAMIC(old));
    OXLACT *phase = FRM_PHASE(f);

    // The frame's cells move, rootvar and all, to a varlist of their own
    // that outlives the call: that is the FRAME! the outer action gets.
    OXLARR *varlist = static_cast<OXLARR *>(New_Series_Node(
        SERIES_MASK_VARLIST | SERIES_FLAG_FIXED_SIZE));
    varlist->info.bits = old->info.bits
        & ~(SERIES_INFO_HOLD | SERIES_INFO_RESTORE_NO_LOOKAHEAD);
    varlist->content = old->content;
    MISC(varlist).node = nullptr;
    INIT_LINK_KEYSOURCE(varlist, NOD(ACT_PARAMLIST(inner_act)));

    // The old varlist is left an expired stub: its one inline cell is the
    // rootvar as it was (a FRAME! naming the old varlist, with the phase
    // and binding of the call), which anything still holding the old
    // varlist sees as expired.  The frame reads its phase and binding from
    // that cell until it ends.
    RELVAL *rootvar = reinterpret_cast<RELVAL *>(varlist->content.dynamic.data);
    Manage_Stack_Bindings(rootvar + 1, rootvar + ARR_LEN(varlist));
    memcpy(&old->content, rootvar, sizeof(OXLVAL));
    Set_Ser_Len_Byte(old, 1);
    Set_Series_Info(old, SERIES_INFO_INACCESSIBLE);
    INIT_LINK_KEYSOURCE(old, NOD(ACT_PARAMLIST(phase)));
    MISC(old).node = nullptr;
    f->rootvar = reinterpret_cast<OXLVAL *>(old->content.fixed);

    // An augmentation's frame is longer than its augmentee's: the inner
    // action's FRAME! has only the inner action's own slots.
    uint32_t inner_len = ARR_LEN(ACT_PARAMLIST(inner_act));
    if (ARR_LEN(varlist) > inner_len)
        Set_Array_Len_And_Terminate(varlist, inner_len);

    // The moved rootvar names the new varlist and the inner action.
    PAYLOAD(Any, rootvar).first.node = NOD(varlist);
    PAYLOAD(Any, rootvar).second.node = NOD(ACT_PARAMLIST(inner_act));
    EXTRA(Binding, rootvar).node = VAL_BINDING(inner);

    Clear_Series_Flag(varlist, SERIES_FLAG_STACK_LIFETIME);
    varlist->header.bits |= NODE_FLAG_MANAGED;  // frame varlists are never
    old->header.bits |= NODE_FLAG_MANAGED;      // on the manual list

    // Both stay alive while the outer action runs: the stub is still the
    // frame's varlist, and the frame's own cells may be needed by anything
    // that looks at the frame stack, whatever the outer action does with
    // its argument.
    Push_Guard_Node(old);
    Push_Guard_Node(varlist);

    // One call, which must take the FRAME! as its only argument: the outer
    // action is spliced live, the FRAME! as it is.
    DECLARE_LOCAL_CELL(frame);
    Copy_Cell_Value(frame, rootvar);
    bool threw = Run_Throws(f->out, true, oxlU(outer, oxlEND), frame, oxlEND);

    Drop_Guard_Node(varlist);
    Drop_Guard_Node(old);
    return threw ? &PG_R_Thrown : f->out;
}

const OXLVAL *Hijacker_Dispatcher(OXLFRM *f)
{
    const RELVAL *hijacker = ARR_AT(ACT_DETAILS(FRM_PHASE(f)), 0);
    VAL_ACTION(hijacker);  // fails when freed

    // An invisible victim leaves the output as the call found it.
    bool invisible = Get_Action_Flag(FRM_PHASE(f), ACTION_FLAG_IS_INVISIBLE);
    OXLVAL *out = invisible ? FRM_SPARE(f) : f->out;
    if (Redo_Action_Throws(out, f, hijacker)) {
        if (invisible)
            Move_Thrown(f->out, out);
        return &PG_R_Thrown;
    }
    return invisible ? &PG_R_Invisible : f->out;
}

const OXLVAL *Datatype_Checker_Dispatcher(OXLFRM *f)
{
    const RELVAL *datatype = ARR_AT(ACT_DETAILS(FRM_PHASE(f)), 0);
    const OXLVAL *arg = FRM_ARG(f, 1);

    bool matches;
    if (VAL_TYPE_KIND_OR_CUSTOM(datatype) == OXL_CUSTOM)
        matches = VAL_TYPE(arg) == OXL_CUSTOM
            and CELL_CUSTOM_TYPE(arg) == VAL_TYPE_CUSTOM(datatype);
    else
        matches = VAL_TYPE(arg) == VAL_TYPE_KIND(datatype);
    return Init_Logic_Cell(f->out, matches);
}

const OXLVAL *Typeset_Checker_Dispatcher(OXLFRM *f)
{
    const RELVAL *typeset = ARR_AT(ACT_DETAILS(FRM_PHASE(f)), 0);
    return Init_Logic_Cell(f->out, TYPE_CHECK(typeset, VAL_TYPE(FRM_ARG(f, 1))));
}


//=//// CALLING AN ACTION WITH A FRAME'S ARGUMENTS ////////////////////////=//

bool Redo_Action_Throws(OXLVAL *out, OXLFRM *f, const RELVAL *action)
{
    OXL_ASSERT(CELL_KIND(action) == OXL_ACTION);
    OXL_ASSERT(not Is_Action_Frame_Fulfilling(f));

    // Each argument quoted once, so evaluating it gives back the value the
    // frame holds; refinements in use are named in a path after the
    // action.  Refinement arguments follow the plain ones in the
    // paramlist, in the order the path names their refinements.
    OXLARR *code = New_Array_Core(FRM_NUM_ARGS(f) + 1, 0);
    uint32_t dsp_orig = DSP;
    Copy_Cell_Value(DS_PUSH(), action);

    OXLACT *phase = FRM_PHASE(f);
    const RELVAL *key = ACT_PARAMS_HEAD(phase);
    const OXLVAL *arg = f->rootvar + 1;
    uint32_t used = 0;
    for (; NOT_END(key); ++key, ++arg) {
        if (Is_Param_Hidden(key))
            continue;  // specialized: filled and checked already
        uint8_t pclass = VAL_PARAM_CLASS(key);
        if (pclass == OXL_P_LOCAL or pclass == OXL_P_RETURN)
            continue;
        bool null = KIND_BYTE(arg) == OXL_NULLED;
        if (Is_Param_Skippable(key) and null)
            continue;
        if (Is_Param_Refinement(key)) {
            if (null)
                continue;  // not in use
            Init_Any_Word_Cell(DS_PUSH(), OXL_WORD, VAL_PARAM_SPELLING(key));
            if (Typeset_Takes_No_Arg(key))
                continue;
        }
        RELVAL *slot = ARR_AT(code, used++);
        Copy_Cell_Value(slot, arg);
        Add_Quote_Levels(slot, 1);
    }
    Set_Array_Len_And_Terminate(code, used);
    Manage_Series(code);

    DECLARE_LOCAL_CELL(head);
    if (DSP == dsp_orig + 1) {
        Copy_Cell_Value(head, DS_TOP);
        DS_DROP();
    }
    else {
        OXLARR *path = Pop_Stack_Values_Core(dsp_orig, NODE_FLAG_MANAGED);
        Init_Any_Path_At_Core(head, OXL_PATH, path, 0, nullptr);
    }

    // One call: arguments the action leaves untaken are an error, not
    // further expressions whose last value would stand as the result.
    OXLFEED feed;
    Setup_Array_Feed(&feed, head, code, 0, SPECIFIED, 0);
    OXLFRM frame;
    Setup_Frame(&frame, &feed, EVAL_MASK_DEFAULT);
    Enter_Frame(out, &frame);
    bool threw = (*PG_Eval_Maybe_Stale_Throws)(&frame);
    bool rest = not Is_End_Cell(feed.value);
    Leave_Frame(&frame);
    if (threw)
        return true;
    out->header.bits &= ~CELL_FLAG_OUT_MARKED_STALE;
    if (rest)
        fail(Error_Apply_Too_Many());
    return false;
}

// Binding words to contexts, relative binding of function bodies,
// derelativizing cells, variable look-up through specifiers, and the
// contexts of loop variables.
//
// Every walk that enters binder entries clears them on its way out, and a
// scope guard clears them when a failure unwinds past the walk, so the
// canons' binder slots are all zero after any binding operation.

#include <cstdint>
#include <cstdio>

#include "sys-bind.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"


namespace {

void Reset_Binder(OXLBND *binder) {
    binder->count = 0;
  #if OXL_CHECKED
    binder->initialized = false;
  #endif
}

// A word of the spelling, unbound, in a machine-stack cell (error
// arguments are copied out of it).
struct Word_Arg {
    OXLVAL cell;
    explicit Word_Arg(OXLSTR *spelling) {
        Prepare_Stack_Cell(&cell);
        Init_Any_Word_Cell(&cell, OXL_WORD, spelling);
    }
};

// Binding into a frame's varlist hands the varlist to the collector, which
// must not happen while the frame is still gathering its arguments.
void Fail_If_Binding_Into_Gathering_Frame(const OXLCTX *c) {
    if (IS_SER_MANAGED(c))
        return;
    if (not Is_Keysource_Frame(LINK_KEYSOURCE(c)))
        return;
    // Whether the frame has finished gathering is read from the frame
    // record, which the evaluator defines.
    Fail_Not_Built("binding into the varlist of a running frame (the frame record)");
}

}  // namespace

void Clear_Context_Binder_Entries(OXLBND *binder, const OXLCTX *c)
{
    const RELVAL *key = ARR_AT(CTX_KEYLIST(c), 1);
    for (; NOT_END(key); ++key)
        Drop_Binder_Index_Else_0(binder, VAL_PARAM_CANON(key));
    Reset_Binder(binder);
}


//=//// THE INTERNING BINDER //////////////////////////////////////////////=//

void Init_Interning_Binder(Interning_Binder *binder, OXLCTX *c)
{
    // The scan this binder serves can construct objects (`#[object! [...]]`),
    // whose key collection starts a binder of its own while this one holds
    // words of the context: the two use the two halves of the bind index,
    // this one the low half.
    Start_Binder(binder);
    binder->high = false;

    binder->context = c;
    binder->lib = (c != Lib_Context) ? Lib_Context : nullptr;
    binder->filled = false;
    binder->budget = uint64_t{CTX_LEN(c)}
        + (binder->lib != nullptr ? CTX_LEN(binder->lib) : 0);
}

namespace {

// Enters every key of the context with its index, then every key of lib
// that the context lacks with minus its index.  Canons entered already
// stand for context keys (a canon found in lib alone is not entered before
// it has a key of the context).
void Fill_Interning_Binder(Interning_Binder *binder)
{
    const OXLCTX *c = binder->context;
    uint32_t len = CTX_LEN(c);
    for (uint32_t i = 1; i <= len; ++i) {
        const OXLSTR *canon = CTX_KEY_CANON(c, i);
        if (not Try_Enter_Binder_Index(binder, canon, static_cast<int32_t>(i)))
            OXL_ASSERT(Binder_Index_Of(binder, canon) == static_cast<int32_t>(i));
    }

    if (binder->lib != nullptr) {
        uint32_t lib_len = CTX_LEN(binder->lib);
        for (uint32_t j = 1; j <= lib_len; ++j) {
            const OXLSTR *canon = CTX_KEY_CANON(binder->lib, j);
            if (Binder_Index_Of(binder, canon) == 0)
                Enter_Binder_Index(binder, canon, -static_cast<int32_t>(j));
        }
    }
    binder->filled = true;
}

}  // namespace

int32_t Interning_Binder_Index(Interning_Binder *binder, const OXLSTR *canon)
{
    int32_t n = Binder_Index_Of(binder, canon);
    if (n != 0 or binder->filled)
        return n;

    // A canon met for the first time: the context's keys are searched,
    // then lib's, each search charged to the budget for the keys it walked
    // (the last may walk past what was left).
    if (binder->budget == 0) {
        Fill_Interning_Binder(binder);
        return Binder_Index_Of(binder, canon);
    }
    auto charge = [binder](uint64_t keys) {
        binder->budget = (keys >= binder->budget) ? 0 : binder->budget - keys;
    };

    const OXLCTX *c = binder->context;
    uint32_t i = Find_Canon_In_Context(c, canon, true);
    if (i != 0) {
        charge(i);
        Enter_Binder_Index(binder, canon, static_cast<int32_t>(i));
        return static_cast<int32_t>(i);
    }
    charge(CTX_LEN(c));
    if (binder->lib == nullptr)
        return 0;
    uint32_t j = Find_Canon_In_Context(binder->lib, canon, true);
    charge((j != 0) ? j : CTX_LEN(binder->lib));
    return -static_cast<int32_t>(j);
}

void Shutdown_Interning_Binder(Interning_Binder *binder)
{
    const OXLCTX *c = binder->context;

    // Every canon entered stands for a key of the context (those the scan
    // appended included), unless the binder was filled with lib's keys.
    uint32_t len = CTX_LEN(c);
    for (uint32_t i = 1; i <= len; ++i) {
        int32_t n = Drop_Binder_Index_Else_0(binder, CTX_KEY_CANON(c, i));
        OXL_ASSERT_AS(
            n == static_cast<int32_t>(i) or (n == 0 and not binder->filled),
            "n == index");
        (void)n;
    }

    if (binder->filled and binder->lib != nullptr) {
        uint32_t lib_len = CTX_LEN(binder->lib);
        for (uint32_t j = 1; j <= lib_len; ++j) {
            int32_t n = Drop_Binder_Index_Else_0(binder, CTX_KEY_CANON(binder->lib, j));
            OXL_ASSERT_AS(
                n == 0 or n == -static_cast<int32_t>(j), "n == 0 or n == -index");
            (void)n;
        }
    }

    Finish_Binder(binder);
}


//=//// BINDING AND UNBINDING /////////////////////////////////////////////=//

void Bind_Values_Core(
    RELVAL *head, OXLCTX *c, uint64_t bind_types, uint64_t add_types,
    uint32_t flags
){
    Fail_If_Binding_Into_Gathering_Frame(c);

    OXLBND binder;
    OXLBND *b = &binder;
    Start_Binder(b);
    Binder_Scope_Guard guard([b, c]{ Clear_Context_Binder_Entries(b, c); });

    uint32_t len = CTX_LEN(c);
    const RELVAL *key = CTX_KEYS_HEAD(c);
    for (uint32_t i = 1; i <= len; ++i, ++key) {
        if (TYPE_CHECK(key, OXL_TS_UNBINDABLE))
            continue;
        Enter_Binder_Index(b, VAL_PARAM_CANON(key), static_cast<int32_t>(i));
    }

    Bind_Values_Inner_Loop(b, head, c, bind_types, add_types, flags);

    // To the keylist's END: keys the walk added are entered too.
    for (key = CTX_KEYS_HEAD(c); NOT_END(key); ++key) {
        if (TYPE_CHECK(key, OXL_TS_UNBINDABLE))
            continue;
        Drop_Binder_Index(b, VAL_PARAM_CANON(key));
    }

    Finish_Binder(b);
    guard.Dismiss();
}

void Bind_Values_Inner_Loop(
    OXLBND *binder, RELVAL *head, OXLCTX *c, uint64_t bind_types,
    uint64_t add_types, uint32_t flags
){
    Fail_If_C_Stack_Overflowing(&head);

    for (RELVAL *v = head; NOT_END(v); ++v) {
        const RELVAL *cell = VAL_UNESCAPED(v);
        Oxl_Kind kind = CELL_KIND(cell);
        uint64_t type_bit = FLAGIT_KIND(kind);

        if (type_bit & bind_types) {
            const OXLSTR *canon = Cell_Word_Canon(cell);
            int32_t n = Binder_Index_Of(binder, canon);
            if (n > 0) {
                OXL_ASSERT(static_cast<uint32_t>(n) <= CTX_LEN(c));
                uintptr_t depth = Remove_All_Quote_Levels(v);
                Set_Binding_May_Manage(v, NOD(c));
                PAYLOAD(Any, v).second.i32 = n;
                Add_Quote_Levels_Core(v, depth);
            }
            else if (n == 0 and (type_bit & add_types)) {
                uintptr_t depth = Remove_All_Quote_Levels(v);
                Append_Context(c, v, nullptr);
                Enter_Binder_Index(binder, canon, PAYLOAD(Any, v).second.i32);
                Add_Quote_Levels_Core(v, depth);
            }
            continue;  // negative entries and kinds not added stay as they are
        }

        if ((flags & BIND_NESTED) and ANY_ARRAY_OR_PATH_KIND(kind)) {
            Bind_Values_Inner_Loop(
                binder, Cell_Array_At(cell), c, bind_types, add_types, flags);
        }
    }
}

void Unbind_Values_Core(RELVAL *head, OXLCTX *opt_c, bool nested)
{
    Fail_If_C_Stack_Overflowing(&head);

    for (RELVAL *v = head; NOT_END(v); ++v) {
        uint8_t kind = KIND_BYTE(v);  // quoted values are in no class
        if (ANY_WORD_KIND(kind)) {
            if (opt_c == nullptr or EXTRA(Binding, v).node == NOD(opt_c))
                Clear_Word_Binding(v);
        }
        else if (nested and ANY_ARRAY_OR_PATH_KIND(kind))
            Unbind_Values_Core(Cell_Array_At(v), opt_c, true);
    }
}

uint32_t Try_Bind_Word(const OXLCTX *c, RELVAL *word)
{
    uint32_t n = Find_Canon_In_Context(c, Cell_Word_Canon(word), false);
    if (n == 0)
        return 0;
    Init_Cell_Binding(word, NOD(const_cast<OXLCTX *>(c)));
    PAYLOAD(Any, word).second.i32 = static_cast<int32_t>(n);
    return n;
}

void Rebind_Values_Deep(
    OXLCTX *src, OXLCTX *dst, RELVAL *head, OXLBND *opt_binder
){
    Fail_If_C_Stack_Overflowing(&head);

    for (RELVAL *v = head; NOT_END(v); ++v) {
        uint8_t kind = KIND_BYTE(v);  // quoted values are skipped

        if (ANY_ARRAY_OR_PATH_KIND(kind)) {
            if (VAL_INDEX(v) > ARR_LEN(Cell_Array(v)))
                Fail_Past_End();
            Rebind_Values_Deep(src, dst, Cell_Array_At(v), opt_binder);
        }
        else if (ANY_WORD_KIND(kind)) {
            if (EXTRA(Binding, v).node != NOD(src))
                continue;
            Init_Cell_Binding(v, NOD(dst));
            if (opt_binder)
                PAYLOAD(Any, v).second.i32 = Binder_Index_Of(opt_binder, Cell_Word_Canon(v));
        }
        else if (kind == OXL_ACTION) {
            OXLNOD *binding = EXTRA(Binding, v).node;
            if (
                binding != nullptr
                and (binding->header.bits & ARRAY_FLAG_IS_VARLIST)
                and not (binding->header.bits & SERIES_FLAG_STACK_LIFETIME)
                and Is_Derived_Context(CTX(binding), dst)
            ){
                Init_Cell_Binding(v, NOD(dst));
            }
        }
    }
}

void Rebind_Context_Deep(OXLCTX *src, OXLCTX *dst, OXLBND *opt_binder)
{
    Rebind_Values_Deep(src, dst, CTX_VARS_HEAD(dst), opt_binder);
}

bool Is_Derived_Context(const OXLCTX *stored, const OXLCTX *override)
{
    const OXLNOD *s = LINK_KEYSOURCE(stored);
    const OXLNOD *t = LINK_KEYSOURCE(override);

    // Frame contexts neither derive nor are derived from.
    if (Is_Keysource_Frame(s) or Is_Keysource_Frame(t))
        return false;
    if ((s->header.bits | t->header.bits) & ARRAY_FLAG_IS_PARAMLIST)
        return false;

    const OXLARR *walk = reinterpret_cast<const OXLARR *>(t);
    while (NOD(const_cast<OXLARR *>(walk)) != s) {
        const OXLARR *ancestor = LINK_ANCESTOR(walk);
        if (ancestor == walk)
            return false;  // reached a root
        walk = ancestor;
    }
    return true;
}


//=//// SPECIFIERS AND DERELATIVIZING /////////////////////////////////////=//

OXLCTX *Specifier_Binding(OXLSPEC *specifier)
{
    OXL_ASSERT_AS(specifier != nullptr, "specifier != UNBOUND");
    // An expired frame (the one BODY OF hands out) keeps no cells once the
    // collector has decayed it, and was reached through nothing.
    if (not Is_Series_Accessible(specifier))
        return nullptr;
    const RELVAL *rootvar = CTX_ARCHETYPE(CTX(specifier));
    OXL_ASSERT_AS(CELL_KIND(rootvar) == OXL_FRAME, "IS_FRAME(rootvar)");
    OXLNOD *binding = EXTRA(Binding, rootvar).node;
    return binding ? CTX(binding) : nullptr;
}

OXLSPEC *Checked_Frame_Specifier(OXLSPEC *specifier)
{
    OXL_ASSERT_AS(specifier != SPECIFIED, "p != SPECIFIED");
    OXL_ASSERT(CELL_KIND(CTX_ARCHETYPE(CTX(specifier))) == OXL_FRAME);
    OXL_ASSERT(Get_Series_Flag(specifier, SERIES_FLAG_STACK_LIFETIME));
    return specifier;
}

namespace {

// The action of the frame a specifier names: the one in its keys' rootkey.
OXLACT *Specifier_Action(OXLSPEC *specifier) {
    return VAL_ACTION(CTX_ROOTKEY(CTX(specifier)));
}

}  // namespace

OXLVAL *Derelativize_Cell(
    RELVAL *out, const RELVAL *v, OXLSPEC *specifier)
{
    Copy_Cell_Header(out, v);
    out->payload = v->payload;

    if (CELL_KIND(v) < OXL_OBJECT) {  // not bindable: extra is data
        out->extra = v->extra;
        return KNOWN(out);
    }

    OXLNOD *binding = EXTRA(Binding, v).node;
    if (binding == nullptr) {
        // unbound stays unbound
    }
    else if (IS_RELATIVE(v)) {
        Oxl_Kind inner = CELL_KIND(VAL_UNESCAPED(v));
        OXL_ASSERT(ANY_WORD_KIND(inner) or ANY_ARRAY_OR_PATH_KIND(inner));
        (void)inner;
        if (specifier == SPECIFIED)
            panic("Relative item used with SPECIFIED");

        if (Is_Series_Accessible(specifier)) {
            OXLACT *expected = reinterpret_cast<OXLACT *>(binding);
            if (ACT_UNDERLYING(Specifier_Action(specifier)) != ACT_UNDERLYING(expected)) {
                printf("Function mismatch in specific binding, expected:\n");
                printf("ACTION! archetype at %p\n",
                       static_cast<void *>(ARR_HEAD(ACT_PARAMLIST(expected))));
                fflush(stdout);
                panic("Panic on relative value");
            }
        }
        binding = NOD(specifier);
    }
    else if (
        (binding->header.bits & ARRAY_FLAG_IS_VARLIST)
        and specifier != SPECIFIED
    ){
        // A word of a method bound to the object it was written in means
        // the object the method was reached through, when that derives.
        OXLCTX *derived = Specifier_Binding(specifier);
        if (derived != nullptr and Is_Derived_Context(CTX(binding), derived))
            binding = NOD(derived);
    }

    Set_Binding_May_Manage(out, binding);
    OXL_ASSERT_AS(IS_END(out) or IS_SPECIFIC(out), "IS_END(v) or IS_SPECIFIC(v)");
    return KNOWN(out);
}


//=//// RELATIVE BINDING OF BODIES ////////////////////////////////////////=//

OXLARR *Copy_And_Bind_Relative_Deep_Managed(
    const RELVAL *body, OXLARR *paramlist, uint64_t bind_types,
    bool gather_lets
){
    OXLBND binder;
    OXLBND *b = &binder;
    Start_Binder(b);
    uint32_t dsp_orig = DSP;

    // The entries: the paramlist's keys (LET locals once they are added)
    // and the LET words still waiting on the data stack.
    Binder_Scope_Guard guard([b, paramlist, dsp_orig]{
        for (const RELVAL *key = ARR_AT(paramlist, 1); NOT_END(key); ++key)
            Drop_Binder_Index_Else_0(b, VAL_PARAM_CANON(key));
        for (uint32_t n = dsp_orig + 1; n <= DSP; ++n)
            Drop_Binder_Index_Else_0(b, Cell_Word_Canon(DS_AT(n)));
        Reset_Binder(b);
    });

    int32_t param_num = 1;
    for (const RELVAL *key = ARR_AT(paramlist, 1); NOT_END(key); ++key, ++param_num)
        Enter_Binder_Index(b, VAL_PARAM_CANON(key), param_num);
    int32_t let_counter = param_num;

    const OXLARR *source = Cell_Array(body);
    uint32_t index = VAL_INDEX(body);
    OXLSPEC *specifier = Array_Cell_Specifier(body);
    uint32_t len = ARR_LEN(source);
    uint32_t count = index >= len ? 0 : len - index;

    uintptr_t flags = NODE_FLAG_MANAGED
        | (source->header.bits & ARRAY_FLAG_NEWLINE_AT_TAIL);
    OXLARR *copy;
    if (Get_Array_Flag(source, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED)) {
        copy = New_Array_Core(count, flags | SERIES_FLAG_LINK_NODE_NEEDS_MARK);
        LINK(copy) = LINK(source);
        MISC(copy) = MISC(source);
        Set_Array_Flag(copy, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED);
    }
    else {
        copy = New_Array_Core(
            count,
            flags | ARRAY_FLAG_HAS_FILE_LINE_UNMASKED | SERIES_FLAG_LINK_NODE_NEEDS_MARK);
    }

    RELVAL *dest = ARR_HEAD(copy);
    const RELVAL *src = ARR_AT(source, index);
    for (uint32_t n = 0; n < count; ++n, ++dest, ++src) {
        Set_Array_Len_And_Terminate(copy, n + 1);
        Derelativize_Cell(dest, src, specifier);
        Bind_Relative_Inner_Loop(
            dest, src, NODE_FLAG_MANAGED, OXL_TS_BODY_DEEP, b, paramlist,
            bind_types, gather_lets ? &let_counter : nullptr);
    }
    Set_Array_Len_And_Terminate(copy, count);
    Keep_Source_Lines(copy, source, index);

    // LET locals become keys of class 56 at the end of the paramlist.
    if (DSP != dsp_orig) {
        OXL_ASSERT(Get_Series_Flag(paramlist, SERIES_FLAG_FIXED_SIZE));
        Clear_Series_Flag(paramlist, SERIES_FLAG_FIXED_SIZE);
        for (uint32_t n = dsp_orig + 1; n <= DSP; ++n) {
            RELVAL *key = Alloc_Tail_Array(paramlist);
            Init_Param_Cell(key, OXL_P_LOCAL, VAL_WORD_SPELLING(DS_AT(n)), 0);
        }
        Trim_Data_Stack_To(dsp_orig);
        Set_Series_Flag(paramlist, SERIES_FLAG_FIXED_SIZE);
    }

    for (const RELVAL *key = ARR_AT(paramlist, 1); NOT_END(key); ++key)
        Drop_Binder_Index(b, VAL_PARAM_CANON(key));
    Finish_Binder(b);
    guard.Dismiss();
    return copy;
}

void Bind_Relative_Inner_Loop(
    RELVAL *v, const RELVAL *src, uintptr_t flags, uint64_t deep_types,
    OXLBND *binder, OXLARR *paramlist, uint64_t bind_types,
    int32_t *opt_let_counter
){
    Fail_If_C_Stack_Overflowing(&v);

    // `let x` and `let x:` make x a local of the body, unless x already
    // names a parameter or an earlier local.
    if (
        opt_let_counter != nullptr
        and KIND_BYTE(src) == OXL_WORD
        and VAL_WORD_SYM(src) == SYM_LET
    ){
        const RELVAL *next = src + 1;
        if (
            NOT_END(next)
            and (KIND_BYTE(next) == OXL_WORD or KIND_BYTE(next) == OXL_SET_WORD)
        ){
            // Pushed first, so that a failing push leaves no entry behind.
            RELVAL *pushed = DS_PUSH();
            Init_Any_Word_Cell(pushed, OXL_WORD, VAL_WORD_SPELLING(next));
            if (Try_Enter_Binder_Index(binder, Cell_Word_Canon(next), *opt_let_counter))
                ++*opt_let_counter;
            else
                DS_DROP();
        }
    }

    OXL_ASSERT(flags & NODE_FLAG_MANAGED);
    OXL_ASSERT(not (deep_types & FLAGIT_KIND(OXL_ACTION)));

    uintptr_t depth = Remove_All_Quote_Levels(v);
    uint8_t kind = KIND_BYTE(v);

    if (Kind_In_Mask(kind, deep_types)) {
        if (ANY_ARRAY_OR_PATH_KIND(kind)) {
            // The whole array, so the value's index stays valid.
            // With the file and line of the original, and the lines of
            // its values, so that an error in it names its place.
            OXLARR *copy = Copy_Array_At_Extra_Shallow(
                Cell_Array(v), 0, Array_Cell_Specifier(v), 0,
                flags | ARRAY_FLAG_HAS_FILE_LINE_UNMASKED
                    | SERIES_FLAG_LINK_NODE_NEEDS_MARK);
            PAYLOAD(Any, v).first.node = NOD(copy);
            EXTRA(Binding, v).node = nullptr;
            for (RELVAL *item = ARR_HEAD(copy); NOT_END(item); ++item) {
                Bind_Relative_Inner_Loop(
                    item, item, flags, deep_types, binder, paramlist,
                    bind_types, opt_let_counter);
            }
        }
        else {
            OXLSER *copy = Copy_Sequence_Core(VAL_SERIES(v), NODE_FLAG_MANAGED);
            PAYLOAD(Any, v).first.node = NOD(copy);
        }
    }

    if (Kind_In_Mask(kind, bind_types)) {
        int32_t n = Binder_Index_Of(binder, Cell_Word_Canon(v));
        if (n != 0) {
            Init_Cell_Binding(v, NOD(paramlist));
            PAYLOAD(Any, v).second.i32 = n;
        }
    }
    else if (ANY_ARRAY_OR_PATH_KIND(kind))
        Init_Cell_Binding(v, NOD(paramlist));  // a relative array

    Add_Quote_Levels_Core(v, depth);
}


//=//// VARIABLE LOOK-UP //////////////////////////////////////////////////=//

OXLCTX *Get_Context_Core(const RELVAL *any_word, OXLSPEC *specifier)
{
    OXL_ASSERT(ANY_WORD_KIND(CELL_KIND(any_word)));
    OXLNOD *binding = EXTRA(Binding, any_word).node;
    OXL_ASSERT(binding != nullptr);

    OXLCTX *c;
    if (binding->header.bits & ARRAY_FLAG_IS_PARAMLIST) {
        if (specifier == SPECIFIED)
            panic("Get_Context_Core on relative value without specifier");
        Fail_If_Inaccessible_Context(CTX(specifier));
        OXL_ASSERT(
            ACT_UNDERLYING(Specifier_Action(specifier))
            == ACT_UNDERLYING(reinterpret_cast<OXLACT *>(binding)));
        c = CTX(specifier);
    }
    else {
        c = Derived_Context_Or_Self(CTX(binding), specifier);
    }

    Fail_If_Inaccessible_Context(c);
    return c;
}

const RELVAL *Word_Var_May_Fail_Core(const RELVAL *any_word, OXLSPEC *specifier)
{
    if (Is_Word_Unbound(any_word))
        fail(Error_Not_Bound(KNOWN(any_word)));
    OXLCTX *c = Get_Context_Core(any_word, specifier);
    return CTX_VAR(c, static_cast<uint32_t>(Bound_Word_Index(any_word)));
}

OXLVAL *Copy_Word_Var_May_Fail(
    RELVAL *out, const RELVAL *any_word, OXLSPEC *specifier
){
    return Copy_Cell_Value(out, Word_Var_May_Fail(any_word, specifier));
}

RELVAL *Mutable_Word_Var_May_Fail_Core(const RELVAL *any_word, OXLSPEC *specifier)
{
    if (Is_Word_Unbound(any_word))
        fail(Error_Not_Bound(KNOWN(any_word)));
    OXLCTX *c = Get_Context_Core(any_word, specifier);
    Fail_If_Series_Read_Only(CTX_VARLIST(c));

    RELVAL *var = CTX_VAR(c, static_cast<uint32_t>(Bound_Word_Index(any_word)));
    if (GET_CELL_FLAG(var, PROTECTED)) {
        Word_Arg word(VAL_WORD_SPELLING(any_word));
        fail(Error_Protected_Word(&word.cell));
    }
    return var;
}

RELVAL *Word_Var_For_Overwrite_May_Fail(const RELVAL *any_word, OXLSPEC *specifier)
{
    return Word_Var_For_Overwrite_Inline(any_word, specifier);
}


//=//// LOOP VARIABLES ////////////////////////////////////////////////////=//

namespace {

// The names of a loop spec as they are entered: a plain word's canon with
// its index, a BLANK!'s or quoted word's with -1 (a name that binds
// nothing but still makes a later plain word of it a duplicate).  Two
// tables do this alike: the binder, and a short list for the few
// variables of most loops.
struct Binder_Names {
    OXLBND *b;
    int32_t Index_Of(const OXLSTR *canon) { return Binder_Index_Of(b, canon); }
    bool Try_Enter(const OXLSTR *canon, int32_t n) { return Try_Enter_Binder_Index(b, canon, n); }
};

struct Listed_Names {
    uint32_t count = 0;
    const OXLSTR *canons[LOOP_VARS_MATCHED];
    int32_t indexes[LOOP_VARS_MATCHED];

    int32_t Index_Of(const OXLSTR *canon) {
        for (uint32_t i = 0; i < count; ++i)
            if (canons[i] == canon)
                return indexes[i];
        return 0;
    }
    bool Try_Enter(const OXLSTR *canon, int32_t n) {
        if (Index_Of(canon) != 0)
            return false;
        OXL_ASSERT(count < LOOP_VARS_MATCHED);
        canons[count] = canon;
        indexes[count] = n;
        ++count;
        return true;
    }
};

// Fills the keys and variables of the new context c (made by
// Alloc_Context_For_Fill with num_vars variables, managed) from the spec
// items and enters their names; the spelling of the first name given
// twice, or null.  Nothing here can run the collector.
template<class Names>
OXLSTR *Fill_Loop_Context(
    OXLCTX *c, const RELVAL *items, uint32_t num_vars, OXLSPEC *specifier,
    bool rebinding, Names &names
){
    OXLARR *varlist = CTX_VARLIST(c);
    OXL_ASSERT(CTX_LEN(c) == num_vars);

    OXLSTR *duplicate = nullptr;
    uint16_t dummy = SYM_DUMMY1;
    const RELVAL *item = items;
    RELVAL *key = CTX_KEYS_HEAD(c);
    RELVAL *var = CTX_VARS_HEAD(c);
    for (uint32_t index = 1; index <= num_vars; ++index, ++item, ++key, ++var) {
        uint8_t kind = KIND_BYTE(item);

        if (kind == OXL_WORD) {
            OXLSTR *spelling = VAL_WORD_SPELLING(item);
            Init_Context_Key(key, spelling);
            Reset_Cell_Header_Tracked(var, OXL_VOID, 0);
            if (
                not names.Try_Enter(STR_CANON(spelling), static_cast<int32_t>(index))
                and duplicate == nullptr
            ){
                duplicate = spelling;
            }
            continue;
        }

        OXLSTR *spelling;
        if (kind == OXL_BLANK) {
            OXL_ASSERT(dummy <= SYM_DUMMY9);  // counted above
            spelling = Canon_Of_Symbol(dummy);
            ++dummy;
            Init_Context_Key(key, spelling);
            Set_Key_Typeset_Bit(key, OXL_TS_HIDDEN);
            Reset_Cell_Header_Tracked(var, OXL_BLANK, 0);
        }
        else {  // a quoted word: the variable the loop sets instead
            spelling = VAL_WORD_SPELLING(item);
            Init_Context_Key(key, spelling);
            Set_Key_Typeset_Bit(key, OXL_TS_HIDDEN);
            Set_Key_Typeset_Bit(key, OXL_TS_UNBINDABLE);
            Derelativize_Cell(var, item, specifier);
        }
        var->header.bits |= CELL_FLAG_BIND_MARKED_REUSE | CELL_FLAG_PROTECTED;

        if (rebinding) {
            const OXLSTR *canon = STR_CANON(spelling);
            int32_t entry = names.Index_Of(canon);
            if (entry > 0) {
                if (duplicate == nullptr)
                    duplicate = spelling;
            }
            else if (entry == 0)
                names.Try_Enter(canon, -1);
        }
    }

    Set_Series_Flag(varlist, SERIES_FLAG_FIXED_SIZE);
    OXL_ASSERT(IS_SER_MANAGED(varlist));
    return duplicate;
}

[[noreturn]] void Fail_Dup_Vars(OXLSTR *duplicate) {
    Word_Arg word(duplicate);
    fail(Error_Dup_Vars(&word.cell));
}

// The deep copy of the body that the words are then bound in.
OXLARR *Copy_Loop_Body(const RELVAL *body) {
    OXLARR *body_array = Cell_Array(body);  // fails when freed
    return Copy_Array_Core_Managed(
        body_array, VAL_INDEX(body), Array_Cell_Specifier(body),
        ARR_LEN(body_array), 0,
        ARRAY_FLAG_HAS_FILE_LINE_UNMASKED | SERIES_FLAG_LINK_NODE_NEEDS_MARK,
        OXL_TS_ARRAY_OR_PATH);
}

void Set_Loop_Body(RELVAL *body_in_out, OXLARR *copy) {
    bool was_const = GET_CELL_FLAG(body_in_out, CONST);
    Init_Any_Series_At_Core(body_in_out, OXL_BLOCK, copy, 0, nullptr);
    if (was_const)
        SET_CELL_FLAG(body_in_out, CONST);
}

// Fills the loop context's keys with the names kept in a binder (specs too
// long for Listed_Names), and binds the copied body to them when one is
// given and no name is repeated; the repeated name, or null.
OXLSTR *Fill_Loop_Context_Through_Binder(
    OXLCTX *c, const RELVAL *items, uint32_t num_vars, OXLSPEC *specifier,
    bool rebinding, OXLARR *opt_body_copy
){
    OXLBND binder;
    OXLBND *b = &binder;
    Start_Binder(b);
    Binder_Scope_Guard guard([b, c]{ Clear_Context_Binder_Entries(b, c); });

    Binder_Names names{b};
    OXLSTR *duplicate = Fill_Loop_Context(c, items, num_vars, specifier, rebinding, names);

    if (opt_body_copy != nullptr and duplicate == nullptr) {
        Bind_Values_Inner_Loop(
            b, ARR_HEAD(opt_body_copy), c, BIND_ALL_WORDS, 0, BIND_NESTED);
    }

    for (const RELVAL *k = CTX_KEYS_HEAD(c); NOT_END(k); ++k)
        Drop_Binder_Index_Else_0(b, VAL_PARAM_CANON(k));
    Finish_Binder(b);
    guard.Dismiss();
    return duplicate;
}

// A spec of a few variables with at least one plain word: the context is
// made first, so that the body is copied and bound in one pass (no binder).
// What it gives and how it fails are those of the general way below: the
// copy fails before a duplicate is reported, and an array past its end
// fails only once the copy is whole.
void Bind_Few_Loop_Vars(
    RELVAL *body_in_out, OXLCTX **context_out, const RELVAL *items,
    uint32_t num_vars, OXLSPEC *specifier
){
    OXLARR *body_array = Cell_Array(body_in_out);  // fails when freed

    OXLCTX *c = Alloc_Context_For_Fill(OXL_OBJECT, num_vars);
    *context_out = c;
    Listed_Names names;
    OXLSTR *duplicate = Fill_Loop_Context(c, items, num_vars, specifier, true, names);
    if (duplicate != nullptr) {
        Set_Loop_Body(body_in_out, Copy_Loop_Body(body_in_out));
        Fail_Dup_Vars(duplicate);
    }

    Loop_Body_Binding lb;
    lb.context = c;
    lb.count = 0;
    lb.past_end = false;
    for (uint32_t i = 0; i < names.count; ++i) {
        if (names.indexes[i] > 0) {
            lb.canons[lb.count] = names.canons[i];
            lb.indexes[lb.count] = names.indexes[i];
            ++lb.count;
        }
    }

    OXLARR *copy = Copy_Array_Deep_Bind_Loop_Managed(
        body_array, VAL_INDEX(body_in_out), Array_Cell_Specifier(body_in_out),
        ARRAY_FLAG_HAS_FILE_LINE_UNMASKED | SERIES_FLAG_LINK_NODE_NEEDS_MARK, &lb);
    Set_Loop_Body(body_in_out, copy);
    if (lb.past_end)
        Fail_Past_End();
}

// Counts and classifies the items of a loop spec before any entry is made
// or anything is allocated; true when a plain word asks for the body to be
// bound.
bool Classify_Loop_Spec(
    const RELVAL *spec, const RELVAL **items_out, uint32_t *num_vars_out,
    OXLSPEC **specifier_out
){
    const RELVAL *items;
    uint32_t num_vars;
    OXLSPEC *specifier;
    bool rebinding = false;
    if (KIND_BYTE(spec) == OXL_BLOCK) {
        items = Cell_Array_At(spec);
        num_vars = VAL_LEN_AT(spec);
        if (num_vars == 0)
            fail(spec);
        specifier = Array_Cell_Specifier(spec);

        uint32_t blanks = 0;
        for (const RELVAL *item = items; NOT_END(item); ++item) {
            uint8_t kind = KIND_BYTE(item);
            if (kind == OXL_BLANK)
                ++blanks;
            else if (kind == OXL_WORD)
                rebinding = true;
            else if (not IS_QUOTED_WORD(item))
                fail(Error_Bad_Value_Core(item, specifier));
        }
        if (blanks > 9)
            fail("Current limitation: only up to 9 BLANK! keys");
    }
    else {
        uint8_t kind = KIND_BYTE(spec);
        if (kind != OXL_BLANK and kind != OXL_WORD and not IS_QUOTED_WORD(spec))
            fail(Error_Bad_Value(spec));
        items = spec;
        num_vars = 1;
        specifier = SPECIFIED;
        rebinding = (kind == OXL_WORD);
    }
    *items_out = items;
    *num_vars_out = num_vars;
    *specifier_out = specifier;
    return rebinding;
}

// What the walk does with a cell, by its kind byte: outside QUOTED! the
// byte less its quote levels is the cell's kind.
enum Body_Check_Class : uint8_t {
    BODY_CHECK_SKIP,    // nothing the copy would make anew
    BODY_CHECK_ARRAY,   // an array or path, under quote levels or not
    BODY_CHECK_QUOTED,  // QUOTED!: the kind of the value inside decides
    BODY_CHECK_END      // the END: one look-up tells it from the others
};

struct Body_Check_Table {
    uint8_t classes[256];
    constexpr Body_Check_Table() : classes{} {
        for (unsigned b = 0; b < 256; ++b) {
            if (b == OXL_0_END)
                classes[b] = BODY_CHECK_END;
            else if (b == OXL_QUOTED)
                classes[b] = BODY_CHECK_QUOTED;
            else if (Kind_In_Mask(b % OXL_64, OXL_TS_ARRAY_OR_PATH))
                classes[b] = BODY_CHECK_ARRAY;
            else
                classes[b] = BODY_CHECK_SKIP;
        }
    }
};
constexpr Body_Check_Table Body_Checks;
static_assert(Body_Checks.classes[OXL_0_END] == BODY_CHECK_END);

// The class of the first cell from v on that is not BODY_CHECK_SKIP, and
// that cell in *v: the walks pass over most cells with one look-up each.
inline uint8_t Next_Checked_Class(const RELVAL **v, uint32_t *n)
{
    uint8_t c;
    while ((c = Body_Checks.classes[KIND_BYTE(*v)]) == BODY_CHECK_SKIP) {
        ++*v;
        ++*n;
    }
    return c;
}

// The array or path in v, whose class c is not BODY_CHECK_SKIP nor
// BODY_CHECK_END, or null for a cell the copy would not make anew.
inline const RELVAL *Checked_Array_Cell(const RELVAL *v, uint8_t c)
{
    OXL_ASSERT(c != BODY_CHECK_SKIP and c != BODY_CHECK_END);
    if (c == BODY_CHECK_QUOTED) {
        v = VAL_UNESCAPED(v);
        return ANY_ARRAY_OR_PATH_KIND(CELL_KIND(v)) ? v : nullptr;
    }
    OXL_ASSERT(ANY_ARRAY_OR_PATH_KIND(CELL_KIND(v)));
    return v;
}

// Fails as copying the body for a loop and binding the copy would, without
// making the copy: a freed series among its arrays, a machine stack too
// shallow for its nesting; and notes in *past_end an array the binding
// would reach past its end.
void Check_Loop_Body_Cells(const RELVAL *head, bool bind_from_head, uint32_t bind_from, bool *past_end)
{
    Fail_If_C_Stack_Overflowing(&head);
    uint32_t n = 0;
    uint8_t c;
    for (const RELVAL *v = head; (c = Next_Checked_Class(&v, &n)) != BODY_CHECK_END; ++v, ++n) {
        const RELVAL *cell = Checked_Array_Cell(v, c);
        if (cell == nullptr)
            continue;
        const OXLARR *a = Cell_Array(cell);  // fails if freed
        bool bind = bind_from_head and n >= bind_from;
        uint32_t index = VAL_INDEX(cell);
        if (bind and index > ARR_LEN(a))
            *past_end = true;
        bind = bind and index <= ARR_LEN(a);

        // Most nested arrays (paths, groups) hold no array: their cells
        // are looked at here, the walk going deeper from the first array.
        // The stack is checked for each nested array, as the copy does.
        const RELVAL *item = ARR_HEAD(a);
        Fail_If_C_Stack_Overflowing(&item);
        uint32_t k = 0;
        uint8_t ic;
        while ((ic = Next_Checked_Class(&item, &k)) != BODY_CHECK_END) {
            if (Checked_Array_Cell(item, ic) != nullptr)
                break;
            ++item;
            ++k;
        }
        if (ic != BODY_CHECK_END)
            Check_Loop_Body_Cells(item, bind, index > k ? index - k : 0, past_end);
    }
}

}  // namespace

void Virtual_Bind_To_New_Context_Unrun(
    RELVAL *body, OXLCTX **context_out, const RELVAL *spec
){
    OXL_ASSERT_AS(KIND_BYTE(body) == OXL_BLOCK, "IS_BLOCK(body_in_out)");
    const RELVAL *items;
    uint32_t num_vars;
    OXLSPEC *specifier;
    if (not Classify_Loop_Spec(spec, &items, &num_vars, &specifier)) {
        Virtual_Bind_Deep_To_New_Context(body, context_out, spec);  // no copy
        return;
    }

    // The failures of the copy, then the context with its names.
    const OXLARR *body_array = Cell_Array(body);  // fails when freed
    bool past_end = false;
    uint32_t index = VAL_INDEX(body);
    if (index < ARR_LEN(body_array))
        Check_Loop_Body_Cells(ARR_AT(body_array, index), true, 0, &past_end);

    OXLCTX *c = Alloc_Context_For_Fill(OXL_OBJECT, num_vars);
    *context_out = c;
    OXLSTR *duplicate;
    if (num_vars <= LOOP_VARS_MATCHED) {
        Listed_Names names;
        duplicate = Fill_Loop_Context(c, items, num_vars, specifier, true, names);
    }
    else
        duplicate = Fill_Loop_Context_Through_Binder(c, items, num_vars, specifier, true, nullptr);
    if (duplicate != nullptr)
        Fail_Dup_Vars(duplicate);
    if (past_end)
        Fail_Past_End();
}

void Virtual_Bind_Deep_To_New_Context(
    RELVAL *body_in_out, OXLCTX **context_out, const RELVAL *spec
){
    OXL_ASSERT_AS(KIND_BYTE(body_in_out) == OXL_BLOCK, "IS_BLOCK(body_in_out)");
    const RELVAL *items;
    uint32_t num_vars;
    OXLSPEC *specifier;
    bool rebinding = Classify_Loop_Spec(spec, &items, &num_vars, &specifier);

    if (rebinding and num_vars <= LOOP_VARS_MATCHED) {
        Bind_Few_Loop_Vars(body_in_out, context_out, items, num_vars, specifier);
        return;
    }

    // The general way: copy, make the context with the names in a binder,
    // then bind the copy.
    OXLARR *body_copy = nullptr;
    if (rebinding) {
        body_copy = Copy_Loop_Body(body_in_out);
        Set_Loop_Body(body_in_out, body_copy);
    }

    OXLCTX *c = Alloc_Context_For_Fill(OXL_OBJECT, num_vars);
    *context_out = c;

    OXLSTR *duplicate = Fill_Loop_Context_Through_Binder(
        c, items, num_vars, specifier, rebinding, body_copy);
    if (duplicate != nullptr)
        Fail_Dup_Vars(duplicate);
}

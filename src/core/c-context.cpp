// Contexts: allocation, appending variables, expansion, shallow copies,
// key search and the consistency check; the word collector; and contexts
// made from spec blocks (selfish objects, construction without evaluation,
// resolving one context into another, blocks made from a context).

#include <cstdint>
#include <cstdio>

#include "sys-bind.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stack.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"


OXLCTX *Lib_Context = nullptr;

OXLARR *TG_Buf_Collect = nullptr;


namespace {

constexpr uintptr_t KEYLIST_FLAGS =
    SERIES_FLAG_ALWAYS_DYNAMIC | SERIES_FLAG_LINK_NODE_NEEDS_MARK;

// Cell 0 of a new varlist: the context's own value.
void Init_Archetype(RELVAL *rootvar, Oxl_Kind kind, OXLARR *varlist) {
    Reset_Cell_Header_Tracked(rootvar, kind, CELL_MASK_CONTEXT);
    PAYLOAD(Any, rootvar).first.node = NOD(varlist);
    PAYLOAD(Any, rootvar).second.node = nullptr;
    EXTRA(Binding, rootvar).node = nullptr;
}

// A variable copied with its marked bit, which ordinary copies drop.
void Copy_Var_With_Mark(RELVAL *out, const RELVAL *v) {
    Copy_Cell_Value(out, v);
    if (v->header.bits & NODE_FLAG_MARKED)
        out->header.bits |= NODE_FLAG_MARKED;
    else
        out->header.bits &= ~NODE_FLAG_MARKED;
}

}  // namespace


//=//// ACCESS ////////////////////////////////////////////////////////////=//

void Fail_If_Inaccessible_Context(const OXLCTX *c)
{
    if (Is_Series_Accessible(c))
        return;
    if (CTX_TYPE(c) == OXL_FRAME)
        fail(Error_Expired_Frame());
    fail(Error_Series_Data_Freed());
}

OXLFRM *Context_Running_Frame(const OXLCTX *c)
{
    OXLNOD *keysource = LINK_KEYSOURCE(c);
    if (not Is_Keysource_Frame(keysource))
        return nullptr;
    OXL_ASSERT(CTX_TYPE(c) == OXL_FRAME);
    return reinterpret_cast<OXLFRM *>(keysource);
}

OXLVAL *Init_Any_Context(RELVAL *out, Oxl_Kind kind, OXLCTX *c)
{
    if (not IS_SER_MANAGED(c))
        panic(c);
    OXLARR *keylist = CTX_KEYLIST(c);
    if (not IS_SER_MANAGED(keylist))
        panic(keylist);
    OXL_ASSERT(CTX_TYPE(c) == kind);
    Extra_Init_Any_Context_Checks_Debug(kind, c);

    return Copy_Cell_Value(out, CTX_ARCHETYPE(c));
}


//=//// ALLOCATION AND GROWTH /////////////////////////////////////////////=//

OXLCTX *Alloc_Context_Core(Oxl_Kind kind, uint32_t capacity, uintptr_t flags)
{
    OXL_ASSERT(not (flags & ARRAY_FLAG_HAS_FILE_LINE_UNMASKED));
    OXL_ASSERT(ANY_CONTEXT_KIND(kind));
    if (capacity >= UINT32_MAX - 1)
        Fail_No_Memory((uint64_t{capacity} + 2) * sizeof(RELVAL));

    OXLARR *keylist = New_Array_Core(capacity + 1, NODE_FLAG_MANAGED | KEYLIST_FLAGS);
    LINK(keylist).node = keylist;  // made from scratch: its own ancestor
    Init_Unreadable_Cell_Debug(Alloc_Tail_Array(keylist));  // the rootkey

    OXLARR *varlist = New_Array_Core(capacity + 1, SERIES_MASK_VARLIST | flags);
    MISC(varlist).node = nullptr;
    INIT_LINK_KEYSOURCE(varlist, NOD(keylist));
    Init_Archetype(Alloc_Tail_Array(varlist), kind, varlist);

    return CTX(varlist);
}

OXLCTX *Alloc_Context_For_Fill(Oxl_Kind kind, uint32_t len)
{
    OXL_ASSERT(ANY_CONTEXT_KIND(kind));
    OXL_ASSERT(len >= 1);  // a loop has at least one variable
    if (len >= UINT32_MAX - 2)
        Fail_No_Memory((uint64_t{len} + 2) * sizeof(RELVAL));

    // Both arrays are made at their length with their cells prepared.
    // They are always dynamic, as every keylist and varlist is (len + 1
    // cells make a dynamic array), so the flag is set once they exist.
    // The varlist is managed from the start: it is never put on the list
    // of manual series to be taken off it again.
    OXLARR *keylist = New_Prepared_Array_For_Fill(
        len + 1, NODE_FLAG_MANAGED | SERIES_FLAG_LINK_NODE_NEEDS_MARK);
    keylist->header.bits |= SERIES_FLAG_ALWAYS_DYNAMIC;
    LINK(keylist).node = keylist;  // made from scratch: its own ancestor
    Init_Unreadable_Cell_Debug(ARR_HEAD(keylist));  // the rootkey
    Set_Array_Len_And_Terminate(keylist, len + 1);

    OXLARR *varlist = New_Prepared_Array_For_Fill(
        len + 1,
        (SERIES_MASK_VARLIST & ~SERIES_FLAG_ALWAYS_DYNAMIC) | NODE_FLAG_MANAGED);
    varlist->header.bits |= SERIES_FLAG_ALWAYS_DYNAMIC;
    MISC(varlist).node = nullptr;
    INIT_LINK_KEYSOURCE(varlist, NOD(keylist));
    Init_Archetype(ARR_HEAD(varlist), kind, varlist);
    Set_Array_Len_And_Terminate(varlist, len + 1);
    OXL_ASSERT(IS_SER_DYNAMIC(keylist) and IS_SER_DYNAMIC(varlist));

    return CTX(varlist);
}

RELVAL *Append_Context(OXLCTX *c, RELVAL *opt_any_word, OXLSTR *opt_spelling)
{
    OXL_ASSERT_AS(not (opt_any_word and opt_spelling), "not opt_spelling");
    OXL_ASSERT_AS(opt_any_word or opt_spelling, "opt_spelling");

    if (Get_Series_Info(CTX_KEYLIST(c), SERIES_INFO_KEYLIST_SHARED))
        Expand_Context_Keylist_Core(c, 0);  // never grow a shared keylist

    // Room in both arrays first, so that running out of memory leaves the
    // two the same length.
    OXLARR *keylist = CTX_KEYLIST(c);
    OXLARR *varlist = CTX_VARLIST(c);
    Extend_Series(keylist, 1);
    Extend_Series(varlist, 1);

    OXLSTR *spelling = opt_spelling;
    if (opt_any_word) {
        OXL_ASSERT(ANY_WORD_KIND(CELL_KIND(opt_any_word)));
        spelling = VAL_WORD_SPELLING(opt_any_word);
    }
    Init_Context_Key(Alloc_Tail_Array(keylist), spelling);
    RELVAL *var = Alloc_Tail_Array(varlist);
    Init_Void(var);

    if (opt_any_word) {
        Init_Cell_Binding(opt_any_word, NOD(c));
        PAYLOAD(Any, opt_any_word).second.i32 = static_cast<int32_t>(CTX_LEN(c));
    }
    return var;
}

void Expand_Context(OXLCTX *c, uint32_t delta)
{
    Extend_Series(CTX_VARLIST(c), delta);
    Expand_Context_Keylist_Core(c, delta);
}

bool Expand_Context_Keylist_Core(OXLCTX *c, uint32_t delta)
{
    OXLARR *keylist = CTX_KEYLIST(c);
    OXL_ASSERT_AS(
        not Get_Array_Flag(keylist, ARRAY_FLAG_IS_PARAMLIST),
        "NOT_ARRAY_FLAG(keylist, IS_PARAMLIST)");

    if (not Get_Series_Info(keylist, SERIES_INFO_KEYLIST_SHARED)) {
        if (delta != 0)
            Extend_Series(keylist, delta);
        return false;
    }

    // Shared: the other contexts keep the old keylist (still marked shared)
    // and this one gets a private copy.  A copy of a root keylist is a new
    // root; otherwise it derives from what the old one derived from.
    OXLARR *copy = Copy_Array_At_Extra_Shallow(
        keylist, 0, SPECIFIED, delta, NODE_FLAG_MANAGED | KEYLIST_FLAGS);
    OXLARR *ancestor = LINK_ANCESTOR(keylist);
    LINK(copy).node = (ancestor == keylist) ? copy : ancestor;
    INIT_LINK_KEYSOURCE(CTX_VARLIST(c), NOD(copy));
    return true;
}

OXLCTX *Copy_Context_Shallow_Extra_Managed(
    OXLCTX *src, uint32_t extra)
{
    OXL_ASSERT(Get_Array_Flag(src, ARRAY_FLAG_IS_VARLIST));
    OXLARR *keylist = CTX_KEYLIST(src);
    if (not IS_SER_MANAGED(keylist))
        panic(keylist);

    OXLARR *varlist;
    if (extra == 0) {
        varlist = Copy_Array_At_Extra_Shallow(
            CTX_VARLIST(src), 0, SPECIFIED, 0, SERIES_MASK_VARLIST | NODE_FLAG_MANAGED);
        Set_Series_Info(keylist, SERIES_INFO_KEYLIST_SHARED);
        INIT_LINK_KEYSOURCE(varlist, NOD(keylist));
    }
    else {
        OXLARR *new_keylist = Copy_Array_At_Extra_Shallow(
            keylist, 0, SPECIFIED, extra, NODE_FLAG_MANAGED | KEYLIST_FLAGS);
        LINK(new_keylist).node = keylist;
        varlist = Copy_Array_At_Extra_Shallow(
            CTX_VARLIST(src), 0, SPECIFIED, extra,
            SERIES_MASK_VARLIST | NODE_FLAG_MANAGED);
        INIT_LINK_KEYSOURCE(varlist, NOD(new_keylist));
    }
    MISC(varlist).node = nullptr;

    PAYLOAD(Any, ARR_HEAD(varlist)).first.node = NOD(varlist);
    return CTX(varlist);
}


//=//// KEY SEARCH ////////////////////////////////////////////////////////=//

uint32_t Find_Canon_In_Context(const OXLCTX *c, const OXLSTR *canon, bool always)
{
    OXL_ASSERT_AS(Is_Canon(canon), "GET_SERIES_INFO(canon, STRING_CANON)");

    // Varlists, keylists and paramlists are always dynamic: their data and
    // length are read without the test for an inline series.  (A context
    // whose varlist has decayed is not: every caller has checked that the
    // context is still accessible.)  Keys are
    // most often spelled as their canon: a key whose spelling is another
    // canon is passed over without looking further.
    OXL_ASSERT(Is_Series_Accessible(c));
    const RELVAL *head = Ctx_Keys_Head_Dynamic(c);
    const RELVAL *tail = head + Ctx_Len_Dynamic(c);
    for (const RELVAL *key = head; key != tail; ++key) {
        const OXLSTR *spelling = VAL_PARAM_SPELLING(key);
        if (spelling != canon and (Is_Canon(spelling) or STR_CANON(spelling) != canon))
            continue;
        if (TYPE_CHECK(key, OXL_TS_UNBINDABLE) and not always)
            return 0;  // the first match decides
        return static_cast<uint32_t>(key - head) + 1;
    }
    return 0;
}

RELVAL *Select_Canon_In_Context(const OXLCTX *c, const OXLSTR *canon)
{
    uint32_t n = Find_Canon_In_Context(c, canon, false);
    return n == 0 ? nullptr : CTX_VAR(c, n);
}


//=//// CONSISTENCY CHECK /////////////////////////////////////////////////=//

void Assert_Context_Core(const OXLCTX *c)
{
    const OXLARR *varlist = CTX_VARLIST(c);
    if ((varlist->header.bits & SERIES_MASK_VARLIST) != SERIES_MASK_VARLIST)
        panic(varlist);

    if (not Is_Series_Accessible(varlist))
        return;  // only the archetype of a stub may be read

    const OXLNOD *keysource = LINK_KEYSOURCE(varlist);
    if (keysource == nullptr)
        panic(varlist);

    const RELVAL *rootvar = CTX_ARCHETYPE(c);
    if (not ANY_CONTEXT_KIND(CELL_KIND(rootvar)))
        panic(rootvar);
    if (PAYLOAD(Any, rootvar).first.node != NOD(const_cast<OXLARR *>(varlist)))
        panic(rootvar);

    const OXLARR *keylist = CTX_KEYLIST(c);
    if (ARR_LEN(keylist) == 0)
        panic(keylist);
    if (ARR_LEN(keylist) != ARR_LEN(varlist))
        panic(varlist);

    const RELVAL *rootkey = ARR_HEAD(keylist);
    if (IS_UNREADABLE_DEBUG(rootkey) or KIND_BYTE(rootkey) == OXL_BLANK) {
        if (CELL_KIND(rootvar) == OXL_FRAME)
            panic(rootvar);
    }
    else {
        if (CELL_KIND(rootkey) != OXL_ACTION or CELL_KIND(rootvar) != OXL_FRAME)
            panic(rootkey);
        OXLACT *phase = VAL_PHASE(rootvar);
        if (ACT_UNDERLYING(VAL_ACTION(rootkey)) != ACT_UNDERLYING(phase))
            panic(rootkey);
    }

    uint32_t len = ARR_LEN(varlist) - 1;
    const RELVAL *key = ARR_AT(keylist, 1);
    const RELVAL *var = ARR_AT(varlist, 1);
    for (uint32_t n = 1; n <= len; ++n, ++key, ++var) {
        if (IS_END(key)) {
            printf("** Early key end at index: %d\n", static_cast<int>(n));
            fflush(stdout);
            panic(c);
        }
        if (not IS_PARAM_KIND(KIND_BYTE_UNCHECKED(key)))
            panic(key);
        if (IS_END(var)) {
            printf("** Early var end at index: %d\n", static_cast<int>(n));
            fflush(stdout);
            panic(c);
        }
    }
    if (NOT_END(key)) {
        printf("** Missing key end at index: %d\n", static_cast<int>(len + 1));
        fflush(stdout);
        panic(key);
    }
    if (NOT_END(var)) {
        printf("** Missing var end at index: %d\n", static_cast<int>(len + 1));
        fflush(stdout);
        panic(var);
    }
}


//=//// THE COLLECTOR /////////////////////////////////////////////////////=//
//
// One buffer serves every collection.  In a key collection cell 0 stands
// for the future rootkey and key n sits in cell n; in a word collection
// word n sits in cell n - 1.  Each collected canon holds its number in the
// binder, so duplicates are seen in constant time.

namespace {

const OXLSTR *Canon_Of_Collected(const RELVAL *item) {
    if (IS_PARAM(item))
        return VAL_PARAM_CANON(item);
    return Cell_Word_Canon(item);
}

// What a failure unwinding past a collection leaves to clean: the entries
// of every collected canon, the buffer's items, and the binder itself.
void Abandon_Collection(OXLCOLL *cl) {
    OXLARR *buf = BUF_COLLECT();
    uint32_t len = ARR_LEN(buf);
    uint32_t start = (cl->flags & COLLECT_AS_TYPESET) ? 1 : 0;
    for (uint32_t n = start; n < len; ++n)
        Clear_Binder_Slots(Canon_Of_Collected(ARR_AT(buf, n)));
    Set_Array_Len_And_Terminate(buf, 0);
    cl->binder.count = 0;
  #if OXL_CHECKED
    cl->binder.initialized = false;
  #endif
}

}  // namespace

void Startup_Collector(void)
{
    OXL_ASSERT(TG_Buf_Collect == nullptr);
    TG_Buf_Collect = New_Array_Core(100, SERIES_FLAG_ALWAYS_DYNAMIC);
}

void Shutdown_Collector(void)
{
    Free_Unmanaged_Series(TG_Buf_Collect);
    TG_Buf_Collect = nullptr;
}

void Collect_Start(OXLCOLL *cl, uint32_t flags)
{
    cl->flags = flags;
    cl->dsp_orig = DSP;
    cl->index = 1;
    Start_Binder(&cl->binder);
    OXL_ASSERT_AS(ARR_LEN(BUF_COLLECT()) == 0, "ARR_LEN(BUF_COLLECT) == 0");
}

void Collect_End(OXLCOLL *opt_cl)
{
    OXLARR *buf = BUF_COLLECT();
    uint32_t len = ARR_LEN(buf);
    Set_Array_Len_And_Terminate(buf, len);

    if (opt_cl != nullptr) {
        uint32_t start = (opt_cl->flags & COLLECT_AS_TYPESET) ? 1 : 0;
        for (uint32_t n = start; n < len; ++n) {
            int32_t old_index = Drop_Binder_Index_Else_0(
                &opt_cl->binder, Canon_Of_Collected(ARR_AT(buf, n)));
            OXL_ASSERT(old_index != 0);
            (void)old_index;
        }
        Set_Array_Len_And_Terminate(buf, 0);
        OXL_ASSERT_AS(opt_cl->binder.count == 0, "binder->count == 0");
        Finish_Binder(&opt_cl->binder);
        return;
    }

    // A failure interrupted a collection: clear the slots the buffer's
    // items hold, whichever binder entered them.
    uint32_t start = (len > 0 and IS_UNREADABLE_DEBUG(ARR_HEAD(buf))) ? 1 : 0;
    for (uint32_t n = start; n < len; ++n) {
        OXLSTR *canon = const_cast<OXLSTR *>(Canon_Of_Collected(ARR_AT(buf, n)));
        OXL_ASSERT_AS(
            canon->misc.bind_index.high != 0 or canon->misc.bind_index.low != 0,
            "MISC(canon).bind_index.high != 0 or MISC(canon).bind_index.low != 0");
        Clear_Binder_Slots(canon);
    }
    Set_Array_Len_And_Terminate(buf, 0);
}

void Collect_Context_Keys(OXLCOLL *cl, const OXLCTX *c, bool check_dups)
{
    OXL_ASSERT_AS(cl->flags & COLLECT_AS_TYPESET, "cl->flags & COLLECT_AS_TYPESET");
    OXL_ASSERT(cl->index >= 1);

    OXLARR *buf = BUF_COLLECT();
    uint32_t len = CTX_LEN(c);
    Extend_Series(buf, len);  // all the room first: nothing fails below
    uint32_t before = ARR_LEN(buf);
    OXL_ASSERT(before == cl->index);

    uint32_t copied = 0;
    const RELVAL *key = CTX_KEYS_HEAD(c);
    for (uint32_t n = 1; n <= len; ++n, ++key) {
        const OXLSTR *canon = VAL_PARAM_CANON(key);
        if (check_dups and Binder_Index_Of(&cl->binder, canon) != 0)
            continue;
        Set_Array_Len_And_Terminate(buf, before + copied + 1);
        Copy_Cell_Value(ARR_AT(buf, before + copied), key);
        Enter_Binder_Index(&cl->binder, canon, static_cast<int32_t>(cl->index));
        ++cl->index;
        ++copied;
    }
    Set_Array_Len_And_Terminate(buf, before + copied);
}

void Collect_Array_Words(OXLCOLL *cl, const RELVAL *head)
{
    Fail_If_C_Stack_Overflowing(&head);

    OXLARR *buf = BUF_COLLECT();
    for (const RELVAL *v = head; NOT_END(v); ++v) {
        const RELVAL *cell = VAL_UNESCAPED(v);
        Oxl_Kind kind = CELL_KIND(cell);

        if (ANY_WORD_KIND(kind)) {
            if (kind != OXL_SET_WORD and not (cl->flags & COLLECT_ALL_WORDS))
                continue;
            OXLSTR *spelling = VAL_WORD_SPELLING(cell);
            const OXLSTR *canon = STR_CANON(spelling);
            if (Binder_Index_Of(&cl->binder, canon) != 0) {
                if (cl->flags & COLLECT_FAIL_ON_DUP) {
                    OXLVAL duplicate;
                    Prepare_Stack_Cell(&duplicate);
                    Init_Any_Word_Cell(&duplicate, OXL_WORD, spelling);
                    fail(Error_Dup_Vars(&duplicate));
                }
                continue;
            }
            // The buffer grows before the entry is made, so a failure to
            // grow it leaves no entry outside the buffer.
            RELVAL *slot = Alloc_Tail_Array(buf);
            if (cl->flags & COLLECT_AS_TYPESET)
                Init_Context_Key(slot, spelling);
            else
                Init_Any_Word_Cell(slot, OXL_WORD, spelling);
            Enter_Binder_Index(&cl->binder, canon, static_cast<int32_t>(cl->index));
            ++cl->index;
            continue;
        }

        if ((cl->flags & COLLECT_NESTED) and ANY_ARRAY_OR_PATH_KIND(kind))
            Collect_Array_Words(cl, Cell_Array_At(cell));  // past-end fails
    }
}

OXLARR *Collect_Keylist_Managed(
    uint32_t *opt_self_index_out, const RELVAL *head, OXLCTX *opt_prior,
    uint32_t flags
){
    OXL_ASSERT_AS(not (flags & COLLECT_AS_TYPESET), "not (flags & COLLECT_AS_TYPESET)");

    OXLCOLL collector;
    OXLCOLL *cl = &collector;
    Collect_Start(cl, flags | COLLECT_AS_TYPESET);
    Binder_Scope_Guard guard([cl]{ Abandon_Collection(cl); });

    OXLARR *buf = BUF_COLLECT();
    Init_Unreadable_Cell_Debug(Alloc_Tail_Array(buf));  // the future rootkey

    // The self key goes first, unless the prior context has one.  When the
    // prior has none, self follows the prior's keys, so that every key the
    // new keylist shares with its ancestor keeps its index.
    OXLSTR *self_canon = nullptr;
    bool add_self = false;
    if (flags & COLLECT_ADD_SELF) {
        self_canon = Canon_Of_Symbol(SYM_SELF);
        uint32_t prior_self = opt_prior
            ? Find_Canon_In_Context(opt_prior, self_canon, true) : 0;
        if (prior_self != 0)
            *opt_self_index_out = prior_self;
        else
            add_self = true;
    }
    else
        OXL_ASSERT(opt_self_index_out == nullptr);

    auto Add_Self_Key = [&]() {
        RELVAL *key = Alloc_Tail_Array(buf);
        Init_Context_Key(key, self_canon);
        Set_Key_Typeset_Bit(key, OXL_TS_HIDDEN);
        Enter_Binder_Index(&cl->binder, self_canon, static_cast<int32_t>(cl->index));
        *opt_self_index_out = cl->index;
        ++cl->index;
    };

    OXLARR *keylist;
    if (opt_prior) {
        Collect_Context_Keys(cl, opt_prior, false);
        if (add_self)
            Add_Self_Key();
        Collect_Array_Words(cl, head);

        OXLARR *prior_keylist = CTX_KEYLIST(opt_prior);
        if (ARR_LEN(buf) == ARR_LEN(prior_keylist))
            keylist = prior_keylist;  // no new keys
        else {
            keylist = Copy_Array_At_Extra_Shallow(
                buf, 0, SPECIFIED, 0, NODE_FLAG_MANAGED | KEYLIST_FLAGS);
            LINK(keylist).node = keylist;
        }
    }
    else {
        if (add_self) {
            OXL_ASSERT(cl->index == 1);
            Add_Self_Key();
        }
        Collect_Array_Words(cl, head);
        keylist = Copy_Array_At_Extra_Shallow(
            buf, 0, SPECIFIED, 0, NODE_FLAG_MANAGED | KEYLIST_FLAGS);
        LINK(keylist).node = keylist;
    }

    OXL_ASSERT(keylist == (opt_prior ? CTX_KEYLIST(opt_prior) : nullptr)
        or IS_UNREADABLE_DEBUG(ARR_HEAD(keylist)));

    Collect_End(cl);
    guard.Dismiss();
    return keylist;
}

OXLARR *Collect_Unique_Words_Managed(
    const RELVAL *head, uint32_t flags, const RELVAL *ignore
){
    // Check the ignore list before any entry is made.
    bool ignore_block = (KIND_BYTE(ignore) == OXL_BLOCK);
    bool ignore_context = ANY_CONTEXT_KIND(KIND_BYTE(ignore));
    OXLSPEC *ignore_specifier = ignore_block ? Array_Cell_Specifier(ignore) : SPECIFIED;
    if (ignore_block) {
        for (const RELVAL *item = Cell_Array_At(ignore); NOT_END(item); ++item) {
            if (not ANY_WORD_KIND(CELL_KIND(VAL_UNESCAPED(item))))
                fail(Error_Bad_Value_Core(item, ignore_specifier));
        }
    }
    OXLCTX *ignore_ctx = ignore_context ? VAL_CONTEXT(ignore) : nullptr;

    OXL_ASSERT(not (flags & COLLECT_AS_TYPESET));
    OXLCOLL collector;
    OXLCOLL *cl = &collector;
    Collect_Start(cl, flags);

    Binder_Scope_Guard guard([&]{
        if (ignore_block) {
            for (const RELVAL *item = Cell_Array_At(ignore); NOT_END(item); ++item)
                Clear_Binder_Slots(Cell_Word_Canon(VAL_UNESCAPED(item)));
        }
        else if (ignore_ctx) {
            for (uint32_t n = 1; n <= CTX_LEN(ignore_ctx); ++n)
                Clear_Binder_Slots(CTX_KEY_CANON(ignore_ctx, n));
        }
        Abandon_Collection(cl);
    });

    // Ignored words are entered beforehand with negative numbers, so the
    // collecting step sees them as present: -k for a word listed k times.
    if (ignore_block) {
        for (const RELVAL *item = Cell_Array_At(ignore); NOT_END(item); ++item) {
            const OXLSTR *canon = Cell_Word_Canon(VAL_UNESCAPED(item));
            int32_t i = Binder_Index_Of(&cl->binder, canon);
            if (i == 0)
                Enter_Binder_Index(&cl->binder, canon, -1);
            else
                Binder_Slot(&cl->binder, canon) = i - 1;
        }
    }
    else if (ignore_ctx) {
        for (uint32_t n = 1; n <= CTX_LEN(ignore_ctx); ++n)
            Try_Enter_Binder_Index(&cl->binder, CTX_KEY_CANON(ignore_ctx, n), -1);
    }

    Collect_Array_Words(cl, head);

    OXLARR *array = Copy_Array_At_Extra_Shallow(
        BUF_COLLECT(), 0, SPECIFIED, 0, NODE_FLAG_MANAGED);

    if (ignore_block) {
        for (const RELVAL *item = Cell_Array_At(ignore); NOT_END(item); ++item) {
            const OXLSTR *canon = Cell_Word_Canon(VAL_UNESCAPED(item));
            int32_t i = Binder_Index_Of(&cl->binder, canon);
            OXL_ASSERT(i < 0);
            if (i == -1)
                Drop_Binder_Index(&cl->binder, canon);
            else
                Binder_Slot(&cl->binder, canon) = i + 1;
        }
    }
    else if (ignore_ctx) {
        for (uint32_t n = 1; n <= CTX_LEN(ignore_ctx); ++n)
            Drop_Binder_Index_Else_0(&cl->binder, CTX_KEY_CANON(ignore_ctx, n));
    }

    Collect_End(cl);
    guard.Dismiss();
    return array;
}

OXLARR *Grab_Collected_Array_Managed(OXLCOLL *cl, uintptr_t flags)
{
    (void)cl;
    OXLARR *buf = BUF_COLLECT();
    Set_Array_Len_And_Terminate(buf, ARR_LEN(buf));
    return Copy_Array_At_Extra_Shallow(buf, 0, SPECIFIED, 0, flags | NODE_FLAG_MANAGED);
}


//=//// CONTEXTS FROM SPECS ///////////////////////////////////////////////=//

OXLCTX *Make_Selfish_Context_Detect_Managed(
    Oxl_Kind kind, const RELVAL *head, OXLCTX *opt_parent
){
    uint32_t self_index = 0;
    OXLARR *keylist = Collect_Keylist_Managed(
        &self_index, head, opt_parent, COLLECT_ONLY_SET_WORDS | COLLECT_ADD_SELF);

    uint32_t len = ARR_LEN(keylist);
    OXLARR *varlist = New_Array_Core(len, SERIES_MASK_VARLIST | NODE_FLAG_MANAGED);
    MISC(varlist).node = nullptr;

    if (opt_parent == nullptr)
        OXL_ASSERT(LINK_ANCESTOR(keylist) == keylist);
    else if (keylist == CTX_KEYLIST(opt_parent))
        Set_Series_Info(keylist, SERIES_INFO_KEYLIST_SHARED);
    else
        LINK(keylist).node = CTX_KEYLIST(opt_parent);
    INIT_LINK_KEYSOURCE(varlist, NOD(keylist));

    Init_Archetype(ARR_HEAD(varlist), kind, varlist);
    for (uint32_t n = 1; n < len; ++n)
        Init_Nulled(ARR_AT(varlist, n));
    Set_Array_Len_And_Terminate(varlist, len);
    OXLCTX *c = CTX(varlist);

    // The parent's variables keep the indexes of their keys, which the new
    // keylist shares.  Strings, binaries and non-path arrays are copied
    // deeply; paths, maps and contexts are shared.
    if (opt_parent) {
        uint32_t parent_len = CTX_LEN(opt_parent);
        for (uint32_t n = 1; n <= parent_len; ++n) {
            RELVAL *var = CTX_VAR(c, n);
            Copy_Cell_Value(var, CTX_VAR(opt_parent, n));
            Clonify(var, NODE_FLAG_MANAGED, OXL_TS_SERIES);
        }
    }

    OXL_ASSERT_AS(
        CTX_KEY_SYM(c, self_index) == SYM_SELF,
        "CTX_KEY_SYM(context, self_index) == SYM_SELF");
    Copy_Cell_Value(CTX_VAR(c, self_index), CTX_ARCHETYPE(c));

    if (opt_parent)
        Rebind_Values_Deep(opt_parent, c, CTX_VARS_HEAD(c), nullptr);

    Assert_Context_Core(c);
    ++PG_Oxl_Stats->made_objects;
    return c;
}

OXLCTX *Construct_Context_Managed(
    Oxl_Kind kind, const RELVAL *head, OXLSPEC *specifier, OXLCTX *opt_parent
){
    OXLCTX *c = Make_Selfish_Context_Detect_Managed(kind, head, opt_parent);
    Bind_Values_Core(const_cast<RELVAL *>(head), c, BIND_ALL_WORDS, 0, BIND_0);

    for (const RELVAL *v = head; NOT_END(v); v += 2) {
        if (KIND_BYTE(v) != OXL_SET_WORD)
            fail(Error_Invalid_Type(VAL_TYPE(v)));

        const RELVAL *value = v + 1;
        if (IS_END(value))
            fail("Unexpected end in context spec block.");
        if (KIND_BYTE(value) == OXL_SET_WORD)
            fail(Error_Invalid_Type(OXL_SET_WORD));  // no chains a: b: 1

        RELVAL *var = Word_Var_For_Overwrite_May_Fail(v, specifier);
        Derelativize_Cell(var, value, specifier);
    }
    return c;
}

// Parents of different types (MAKE ERROR! of an OBJECT!) come from scripts:
// they get the same refusal, not an assertion.
[[noreturn]] OXLCTX *Merge_Contexts_Selfish_Managed(OXLCTX *parent1, OXLCTX *parent2)
{
    (void)parent1;
    (void)parent2;
    fail("Multiple inheritance of object support removed from Vemra");
}

void Resolve_Context(
    OXLCTX *target, OXLCTX *source, const RELVAL *only_words,
    bool all, bool expand
){
    Fail_If_Series_Read_Only(CTX_VARLIST(target));

    uint8_t only_kind = KIND_BYTE(only_words);
    uint32_t i = 0;
    if (only_kind == OXL_INTEGER) {
        int64_t n = Cell_Int64(only_words);
        if (n > INT32_MAX or n < INT32_MIN)
            fail(Error_Out_Of_Range(only_words));
        i = (n == 0) ? 1 : static_cast<uint32_t>(static_cast<int32_t>(n));
        if (i > CTX_LEN(target))
            return;  // negative values land here too
    }
    else
        OXL_ASSERT(only_kind == OXL_BLOCK or only_kind == OXL_NULLED);

    OXLBND binder;
    OXLBND *b = &binder;
    Start_Binder(b);

    // Everything this walk enters: target keys from i, the block's words
    // and the source's keys.
    auto Drop_All = [&]() {
        if (i > 0) {
            for (uint32_t k = i; k <= CTX_LEN(target); ++k)
                Drop_Binder_Index_Else_0(b, CTX_KEY_CANON(target, k));
        }
        else if (only_kind == OXL_BLOCK) {
            for (const RELVAL *item = Cell_Array_At(only_words); NOT_END(item); ++item) {
                uint8_t k = KIND_BYTE(item);
                if (k == OXL_WORD or k == OXL_SET_WORD)
                    Drop_Binder_Index_Else_0(b, Cell_Word_Canon(item));
            }
        }
        else {
            for (uint32_t j = 1; j <= CTX_LEN(source); ++j)
                Drop_Binder_Index_Else_0(b, CTX_KEY_CANON(source, j));
        }
    };
    Binder_Scope_Guard guard([&]{
        Drop_All();
        for (uint32_t j = 1; j <= CTX_LEN(source); ++j)
            Drop_Binder_Index_Else_0(b, CTX_KEY_CANON(source, j));
        b->count = 0;
      #if OXL_CHECKED
        b->initialized = false;
      #endif
    });

    int64_t n = 0;
    if (i > 0) {
        for (uint32_t k = i; k <= CTX_LEN(target); ++k)
            Try_Enter_Binder_Index(b, CTX_KEY_CANON(target, k), -1);
        n = CTX_LEN(target);
    }
    else if (only_kind == OXL_BLOCK) {
        for (const RELVAL *item = Cell_Array_At(only_words); NOT_END(item); ++item) {
            uint8_t k = KIND_BYTE(item);
            if (k != OXL_WORD and k != OXL_SET_WORD)
                continue;
            if (Try_Enter_Binder_Index(b, Cell_Word_Canon(item), -1))
                ++n;
        }
    }

    if (expand and n > 0) {
        for (uint32_t k = 1; k <= CTX_LEN(target); ++k) {
            if (Binder_Index_Of(b, CTX_KEY_CANON(target, k)) != 0)
                --n;
        }
        if (n > 0)
            Expand_Context(target, static_cast<uint32_t>(n));
        else
            expand = false;
    }

    // Map the source's keys to their indexes.
    for (uint32_t j = 1; j <= CTX_LEN(source); ++j) {
        const OXLSTR *canon = CTX_KEY_CANON(source, j);
        if (only_kind == OXL_NULLED)
            Try_Enter_Binder_Index(b, canon, static_cast<int32_t>(j));
        else if (Binder_Index_Of(b, canon) != 0)
            Binder_Slot(b, canon) = static_cast<int32_t>(j);
    }

    // Set the target's variables.
    for (uint32_t k = (i == 0 ? 1 : i); k <= CTX_LEN(target); ++k) {
        int32_t m = Drop_Binder_Index_Else_0(b, CTX_KEY_CANON(target, k));
        if (m == 0)
            continue;
        RELVAL *var = CTX_VAR(target, k);
        if (GET_CELL_FLAG(var, PROTECTED))
            continue;
        if (not all and KIND_BYTE(var) != OXL_VOID)
            continue;
        if (m < 0)
            Init_Void(var);  // not in the source
        else
            Copy_Var_With_Mark(var, CTX_VAR(source, static_cast<uint32_t>(m)));
    }

    // Add the source's keys the target lacks.
    if (expand) {
        for (uint32_t j = 1; j <= CTX_LEN(source); ++j) {
            const OXLSTR *canon = CTX_KEY_CANON(source, j);
            if (Binder_Index_Of(b, canon) == 0)
                continue;
            Drop_Binder_Index(b, canon);
            RELVAL *var = Append_Context(target, nullptr, const_cast<OXLSTR *>(canon));
            Copy_Var_With_Mark(var, CTX_VAR(source, j));
        }
    }

    Drop_All();
    Finish_Binder(b);
    guard.Dismiss();
}

OXLARR *Context_To_Array(OXLCTX *c, int mode)
{
    OXL_ASSERT_AS(not (mode & 4), "!(mode & 4)");
    uint32_t dsp_orig = DSP;

    uint32_t len = CTX_LEN(c);
    for (uint32_t n = 1; n <= len; ++n) {
        const RELVAL *key = CTX_KEY(c, n);
        if (TYPE_CHECK(key, OXL_TS_HIDDEN))
            continue;

        if (mode & 1) {
            RELVAL *word = DS_PUSH();
            Init_Any_Word_Cell(
                word, (mode & 2) ? OXL_SET_WORD : OXL_WORD, VAL_KEY_SPELLING(key));
            Init_Cell_Binding(word, NOD(c));
            PAYLOAD(Any, word).second.i32 = static_cast<int32_t>(n);
            if (mode & 2)
                SET_CELL_FLAG(word, NEWLINE_BEFORE);
        }
        if (mode & 2) {
            const RELVAL *var = CTX_VAR(c, n);
            if (KIND_BYTE(var) == OXL_NULLED) {
                Trim_Data_Stack_To(dsp_orig);
                fail(Error_Null_Object_Block());
            }
            Copy_Cell_Value(DS_PUSH(), var);
        }
    }

    return Pop_Stack_Values_Core(
        dsp_orig, (mode & 2) ? ARRAY_FLAG_NEWLINE_AT_TAIL : 0);
}

// Binding: the binder, word collection, binding and unbinding arrays,
// relative binding of function bodies, specifiers, variable look-up and
// loop-variable contexts.
//
// The binder keeps no table of its own: while a binding walk runs, each key
// name's canon spelling holds the key's index in a slot of its MISC field,
// so looking a word up is reading one field of its canon.  Every binder
// selects the high slot; binders never overlap in time.  Outside a walk
// every slot of every canon is 0.  A failure unwinding past a walk clears
// the entries the walk set (Binder_Scope_Guard), so no failed walk leaves
// stale entries for the next one.
//
// A word bound relatively is bound to an action's paramlist (inside a
// function body copy); it means a variable only together with a specifier,
// the varlist of the frame running that action.  Look-ups take the word
// and the specifier of the array it was found in.

#pragma once

#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-ordered.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-action.hpp"

struct OXLSPEC : OXLARR {};  // a frame's varlist, seen as a specifier


//=//// THE BINDER ////////////////////////////////////////////////////////=//

struct OXLBND {
    bool high;          // selects bind_index.high (all but the interning binder)
    int32_t count;      // entries this binder holds
  #if OXL_CHECKED
    bool initialized;
  #endif
};

inline void Start_Binder(OXLBND *binder) {
    binder->high = true;
    binder->count = 0;
  #if OXL_CHECKED
    binder->initialized = true;
  #endif
}

inline void Finish_Binder(OXLBND *binder) {
    OXL_ASSERT_AS(binder->count == 0, "binder->count == 0");
  #if OXL_CHECKED
    binder->initialized = false;
  #endif
}

inline void Check_Binder_Shut_Debug(const OXLBND *binder) {
  #if OXL_CHECKED
    OXL_ASSERT_AS(not binder->initialized, "not initialized");
  #else
    (void)binder;
  #endif
}

// The selected slot; entries are signed 32-bit, so contexts of any size
// bind through a binder.
inline int32_t &Binder_Slot(const OXLBND *binder, const OXLSTR *canon) {
    OXL_ASSERT_AS(
        Get_Series_Info(canon, SERIES_INFO_STRING_CANON),
        "GET_SERIES_INFO(canon, STRING_CANON)");
    OxlBindIndex &bi = const_cast<OXLSTR *>(canon)->misc.bind_index;
    return *reinterpret_cast<int32_t *>(binder->high ? &bi.high : &bi.low);
}

inline bool Try_Enter_Binder_Index(OXLBND *binder, const OXLSTR *canon, int32_t index) {
    OXL_ASSERT_AS(index != 0, "index != 0");
    int32_t &slot = Binder_Slot(binder, canon);
    if (slot != 0)
        return false;
    slot = index;
    ++binder->count;
    return true;
}

inline void Enter_Binder_Index(OXLBND *binder, const OXLSTR *canon, int32_t index) {
    bool success = Try_Enter_Binder_Index(binder, canon, index);
    OXL_ASSERT(success);
    (void)success;
}

inline int32_t Binder_Index_Of(const OXLBND *binder, const OXLSTR *canon) {
    return Binder_Slot(binder, canon);
}

inline int32_t Drop_Binder_Index_Else_0(OXLBND *binder, const OXLSTR *canon) {
    int32_t &slot = Binder_Slot(binder, canon);
    int32_t old_index = slot;
    if (old_index != 0) {
        slot = 0;
        OXL_ASSERT_AS(binder->count > 0, "binder->count > 0");
        --binder->count;
    }
    return old_index;
}

inline void Drop_Binder_Index(OXLBND *binder, const OXLSTR *canon) {
    int32_t old_index = Drop_Binder_Index_Else_0(binder, canon);
    OXL_ASSERT(old_index != 0);
    (void)old_index;
}

// Clears whatever a failed walk left in the slots of one canon.
inline void Clear_Binder_Slots(const OXLSTR *canon) {
    OXLSTR *c = const_cast<OXLSTR *>(canon);
    c->misc.bind_index.high = 0;
    c->misc.bind_index.low = 0;
}

// Runs the cleanup when a failure (a C++ exception) unwinds past the scope
// before Dismiss is called.  On the normal path it costs one flag test.
template<class F>
class Binder_Scope_Guard {
    F cleanup;
    bool armed = true;

  public:
    explicit Binder_Scope_Guard(F f) : cleanup(f) {}
    Binder_Scope_Guard(const Binder_Scope_Guard &) = delete;
    Binder_Scope_Guard &operator=(const Binder_Scope_Guard &) = delete;
    ~Binder_Scope_Guard() {
        if (armed)
            cleanup();
    }
    void Dismiss() { armed = false; }
};

// Drops the entries of every bindable key of the context (to the keylist's
// END, so keys appended by the walk count) and resets the binder: what a
// walk over a context leaves to clean when a failure interrupts it.
void Clear_Context_Binder_Entries(OXLBND *binder, const OXLCTX *c);


//=//// BINDING (c-bind.cpp) //////////////////////////////////////////////=//

constexpr uint32_t BIND_0 = 0;
constexpr uint32_t BIND_NESTED = 0x02;

// All ANY-WORD! kinds, and SET-WORD! alone.
constexpr uint64_t BIND_ALL_WORDS = OXL_TS_WORD;
constexpr uint64_t BIND_SET_WORDS = FLAGIT_KIND(OXL_SET_WORD);
static_assert(BIND_ALL_WORDS == 0x2222000000000);
static_assert(BIND_SET_WORDS == 0x200000000000);

// The binder of text scanned into context c: a canon stands for c's key
// with its index, or (when c is not lib) for lib's key that c lacks with
// minus its index.  A canon is looked up when the scan first meets it; once
// the searches have walked as many keys as the two contexts hold, all
// their keys are entered at once, and later canons read their entry.
struct Interning_Binder : OXLBND {
    OXLCTX *context;       // the scan appends the words it lacks
    OXLCTX *lib;           // null when the context is lib
    bool filled;           // every key of both contexts is entered
    uint64_t budget;       // keys the look-ups may still walk before that
};

void Init_Interning_Binder(Interning_Binder *binder, OXLCTX *c);
void Shutdown_Interning_Binder(Interning_Binder *binder);

// The index standing for canon (see above), 0 when neither context has it.
// A positive index is entered; a negative one is entered only once the
// binder is filled.
int32_t Interning_Binder_Index(Interning_Binder *binder, const OXLSTR *canon);

// Binds the words of the kinds in bind_types from head to its END to the
// keys of c; words of the kinds in add_types that c lacks get new keys.
void Bind_Values_Core(
    RELVAL *head, OXLCTX *c, uint64_t bind_types, uint64_t add_types,
    uint32_t flags);

inline void Bind_Values_Deep(RELVAL *head, OXLCTX *c) {
    Bind_Values_Core(head, c, BIND_ALL_WORDS, 0, BIND_NESTED);
}

inline void Bind_Values_Shallow(RELVAL *head, OXLCTX *c) {
    Bind_Values_Core(head, c, BIND_ALL_WORDS, 0, BIND_0);
}

// The walk of Bind_Values_Core, for callers that load the binder.
void Bind_Values_Inner_Loop(
    OXLBND *binder, RELVAL *head, OXLCTX *c, uint64_t bind_types,
    uint64_t add_types, uint32_t flags);

// Unbinds the unquoted words from head bound to c (to anything, when c is
// null).
void Unbind_Values_Core(RELVAL *head, OXLCTX *opt_c, bool nested);

// Binds the word to c when c has a key of its name: returns the index, or
// 0 with the word left alone.
uint32_t Try_Bind_Word(const OXLCTX *c, RELVAL *word);

// Words (and actions) bound to src are bound to dst, which derives from it.
void Rebind_Values_Deep(
    OXLCTX *src, OXLCTX *dst, RELVAL *head, OXLBND *opt_binder);

void Rebind_Context_Deep(OXLCTX *src, OXLCTX *dst, OXLBND *opt_binder);

// True when override's keylist is stored's or descends from it.
bool Is_Derived_Context(const OXLCTX *stored, const OXLCTX *override);


//=//// WORD COLLECTION (c-context.cpp) ///////////////////////////////////=//

constexpr uint32_t COLLECT_ONLY_SET_WORDS = 0;
constexpr uint32_t COLLECT_ALL_WORDS = 0x02;
constexpr uint32_t COLLECT_NESTED = 0x04;
constexpr uint32_t COLLECT_FAIL_ON_DUP = 0x08;
constexpr uint32_t COLLECT_ADD_SELF = 0x10;
constexpr uint32_t COLLECT_AS_TYPESET = 0x20;

struct OXLCOLL {
    uint32_t flags;
    uint32_t dsp_orig;
    OXLBND binder;
    uint32_t index;     // the number the next collected item gets
};

// The one buffer of every collection; empty between collections.
extern OXLARR *TG_Buf_Collect;

inline OXLARR *BUF_COLLECT() {
    return TG_Buf_Collect;
}

void Startup_Collector(void);
void Shutdown_Collector(void);

void Collect_Start(OXLCOLL *cl, uint32_t flags);

// Ends a collection: drops its entries and empties the buffer.  With null,
// cleans up after a collection a failure interrupted: clears the slots of
// every canon in the buffer and empties it.
void Collect_End(OXLCOLL *opt_cl);

void Collect_Context_Keys(OXLCOLL *cl, const OXLCTX *c, bool check_dups);
void Collect_Array_Words(OXLCOLL *cl, const RELVAL *head);

// A managed keylist for a new context (see c-context.cpp).
OXLARR *Collect_Keylist_Managed(
    uint32_t *opt_self_index_out, const RELVAL *head, OXLCTX *opt_prior,
    uint32_t flags);

// The distinct words from head, less those of the ignore list (a BLOCK! of
// words, an ANY-CONTEXT!, or NULLED).
OXLARR *Collect_Unique_Words_Managed(
    const RELVAL *head, uint32_t flags, const RELVAL *ignore);

OXLARR *Grab_Collected_Array_Managed(OXLCOLL *cl, uintptr_t flags);


//=//// SPECIFIERS ////////////////////////////////////////////////////////=//

// The specifier for the contents of an array value found in an array walked
// with `specifier`: a relative array takes the walk's frame, a specific one
// its own binding.
inline OXLSPEC *Specifier_Of_Item(OXLSPEC *specifier, const RELVAL *item) {
    return IS_RELATIVE(item) ? specifier : Array_Cell_Specifier(item);
}

// The binding in the archetype of the specifier's frame: the context the
// running action was reached through (for a method, its object).
OXLCTX *Specifier_Binding(OXLSPEC *specifier);

// The context a word bound to `c` reads through `specifier`: the object a
// method was reached through when it derives from `c`, else `c` itself.
inline OXLCTX *Derived_Context_Or_Self(OXLCTX *c, OXLSPEC *specifier) {
    if (specifier != SPECIFIED) {
        OXLCTX *derived = Specifier_Binding(specifier);
        if (derived != nullptr and Is_Derived_Context(c, derived))
            return derived;
    }
    return c;
}

// The specifier, checked to be a frame's varlist.
OXLSPEC *Checked_Frame_Specifier(OXLSPEC *specifier);


//=//// RELATIVE BINDING (c-bind.cpp) /////////////////////////////////////=//

// The kinds whose series a function body copy duplicates: BINARY!, the
// string kinds but SYMBOL, and every array and path kind.
constexpr uint64_t OXL_TS_BODY_DEEP = 0x1DDDC0FE00000;
static_assert(OXL_TS_BODY_DEEP == (
    OXL_TS_ARRAY_OR_PATH | FLAGIT_KIND(OXL_BINARY) | FLAGIT_KIND(OXL_TEXT)
    | FLAGIT_KIND(OXL_FILE) | FLAGIT_KIND(OXL_EMAIL) | FLAGIT_KIND(OXL_URL)
    | FLAGIT_KIND(OXL_TAG) | FLAGIT_KIND(OXL_ISSUE)));

// A managed deep copy of the body in which words naming parameters are
// bound relative to the paramlist; with `gather_lets`, words after `let`
// become new local keys of the paramlist.
OXLARR *Copy_And_Bind_Relative_Deep_Managed(
    const RELVAL *body, OXLARR *paramlist, uint64_t bind_types,
    bool gather_lets);

void Bind_Relative_Inner_Loop(
    RELVAL *v, const RELVAL *src, uintptr_t flags, uint64_t deep_types,
    OXLBND *binder, OXLARR *paramlist, uint64_t bind_types,
    int32_t *opt_let_counter);


//=//// VARIABLE LOOK-UP (c-bind.cpp) /////////////////////////////////////=//

// The context of a bound word's variable, seen through the specifier.
OXLCTX *Get_Context_Core(const RELVAL *any_word, OXLSPEC *specifier);

// The full look-ups, which also report what keeps a word from its variable.
const RELVAL *Word_Var_May_Fail_Core(const RELVAL *any_word, OXLSPEC *specifier);
RELVAL *Mutable_Word_Var_May_Fail_Core(
    const RELVAL *any_word, OXLSPEC *specifier);

// The variable of a bound word when no more than a load or two finds it:
// a word of a function body read through the running frame's varlist, or
// a word of a context when the specifier's frame is not reached through
// an object (no derived context can stand in).  Null otherwise, or when
// the storage is gone: the full look-up then answers or fails.
[[gnu::always_inline]] inline RELVAL *Word_Var_Fast_Or_Null(
    const RELVAL *any_word, OXLSPEC *specifier
){
    OXLNOD *binding = EXTRA(Binding, any_word).node;
    if (binding == nullptr)
        return nullptr;
    OXLSER *c;
    if (binding->header.bits & ARRAY_FLAG_IS_PARAMLIST) {
        if (specifier == SPECIFIED)
            return nullptr;
        c = reinterpret_cast<OXLSER *>(specifier);
        if (not Is_Series_Accessible(c))
            return nullptr;
        OXL_ASSERT(
            ACT_UNDERLYING(VAL_ACTION(CTX_ROOTKEY(CTX(c))))
            == ACT_UNDERLYING(reinterpret_cast<OXLACT *>(binding)));
    }
    else {
        if (
            specifier != SPECIFIED
            and EXTRA(Binding, CTX_ARCHETYPE(CTX(reinterpret_cast<OXLSER *>(specifier)))).node
        ){
            return nullptr;
        }
        c = reinterpret_cast<OXLSER *>(binding);
    }
    if (not Is_Series_Accessible(c))
        return nullptr;
    return CTX_VAR(CTX(c), static_cast<uint32_t>(Bound_Word_Index(any_word)));
}

inline const RELVAL *Word_Var_May_Fail(const RELVAL *any_word, OXLSPEC *specifier) {
    if (const RELVAL *var = Word_Var_Fast_Or_Null(any_word, specifier))
        return var;
    return Word_Var_May_Fail_Core(any_word, specifier);
}

inline const RELVAL *Try_Word_Var(const RELVAL *any_word, OXLSPEC *specifier) {
    if (Is_Word_Unbound(any_word))
        return nullptr;
    return Word_Var_May_Fail(any_word, specifier);
}

OXLVAL *Copy_Word_Var_May_Fail(
    RELVAL *out, const RELVAL *any_word, OXLSPEC *specifier);

[[gnu::always_inline]] inline RELVAL *Mutable_Word_Var_May_Fail(
    const RELVAL *any_word, OXLSPEC *specifier
){
    constexpr uintptr_t read_only =
        SERIES_INFO_FROZEN | SERIES_INFO_HOLD | SERIES_INFO_PROTECTED;
    RELVAL *var = Word_Var_Fast_Or_Null(any_word, specifier);
    if (
        var != nullptr and not (var->header.bits & CELL_FLAG_PROTECTED)
        and not (reinterpret_cast<OXLSER *>(
            EXTRA(Binding, any_word).node->header.bits & ARRAY_FLAG_IS_PARAMLIST
                ? reinterpret_cast<OXLNOD *>(specifier)
                : EXTRA(Binding, any_word).node
        )->info.bits & read_only)
    ){
        return var;
    }
    return Mutable_Word_Var_May_Fail_Core(any_word, specifier);
}

// The variable of a word about to be assigned, left trash until the
// caller writes it: in line for the evaluator's assignments, and out of
// line for the rest.
[[gnu::always_inline]] inline RELVAL *Word_Var_For_Overwrite_Inline(
    const RELVAL *any_word, OXLSPEC *specifier
){
    RELVAL *var = Mutable_Word_Var_May_Fail(any_word, specifier);
    Init_Trash_Cell_Debug(var);
    return var;
}

RELVAL *Word_Var_For_Overwrite_May_Fail(
    const RELVAL *any_word, OXLSPEC *specifier);


//=//// LOOP VARIABLES (c-bind.cpp) ///////////////////////////////////////=//

// A fixed-size context of the loop variables of `spec`; when the spec names
// new words, *body_in_out becomes a BLOCK! of a deep copy of the body bound
// to it.
void Virtual_Bind_Deep_To_New_Context(
    RELVAL *body_in_out, OXLCTX **context_out, const RELVAL *spec);

// The same context, for a loop whose body will not run: the body is left
// as it is, and the call fails as copying and binding it would.
void Virtual_Bind_To_New_Context_Unrun(
    RELVAL *body, OXLCTX **context_out, const RELVAL *spec);

// The plain-word variables of a loop context, which the words of a loop
// body are bound to while the body is copied: each variable's canon and
// index.  A loop names few variables, so a word is matched by a look along
// this list; a spec with more than LOOP_VARS_MATCHED goes through a binder.
constexpr uint32_t LOOP_VARS_MATCHED = 8;
struct Loop_Body_Binding {
    OXLCTX *context;
    uint32_t count;
    const OXLSTR *canons[LOOP_VARS_MATCHED];
    int32_t indexes[LOOP_VARS_MATCHED];
    bool past_end;  // binding met an array whose index is past its end
    const OXLSTR *sole;  // set by the copy: the one canon, if no synonym
};

// In one pass, the copy Copy_Array_Core_Managed makes of `source` from
// `index` (deep for arrays and paths, nothing else cloned, `flags` for the
// top array) and the binding of its words to the loop variables that
// Bind_Values_Inner_Loop would then do (every word, quoted or not, at any
// depth from each nested array's index on).  Binding that reaches an array
// indexed past its end does not fail here: it sets past_end, and the
// caller fails once the copy, whose own failures come first, is whole.
OXLARR *Copy_Array_Deep_Bind_Loop_Managed(
    const OXLARR *source, uint32_t index, OXLSPEC *specifier,
    uintptr_t flags, Loop_Body_Binding *binding);

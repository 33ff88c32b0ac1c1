// Contexts: objects, modules, errors, ports and frames.
//
// A context is a pair of parallel arrays.  The varlist holds the context's
// own value (the archetype, cell 0) and then its variables; the keylist
// holds a placeholder (the rootkey, cell 0) and then one key per variable,
// giving the variable's name and the kinds it admits.  A context is
// identified by its varlist: an OXLCTX is the varlist itself.
//
// Varlist slots: LINK is the keysource (the keylist, or the frame record
// while an action runs in the frame), MISC the meta context or null.
// Keylist slots: LINK is the ancestor (the keylist this one was derived
// from, or the keylist itself when made from scratch); several varlists may
// share one keylist, which is then marked SERIES_INFO_KEYLIST_SHARED and is
// never modified in place.  A FRAME! has no keylist of its own: its keys
// are the paramlist of its action.
//
// Keys are parameter cells (class 52 for every key made by the context
// layer) whose typeset admits every kind but END and NULLED; two typeset
// bits above the kinds are read here: OXL_TS_HIDDEN (left out of blocks made
// from the context) and OXL_TS_UNBINDABLE (never entered by binding).

#pragma once

#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-ordered.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-native.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-action.hpp"

struct OXLCTX : OXLARR {};  // a context is its varlist
static_assert(sizeof(OXLCTX) == sizeof(OXLSER));

struct OXLACT;  // an action: its paramlist
struct OXLFRM;  // the frame record (the evaluator defines it)


//=//// KEY TYPESETS //////////////////////////////////////////////////////=//

// Every kind from VOID! (2) to QUOTED! (51): anything but END and NULLED.
constexpr uint64_t OXL_TS_VALUE = 0xFFFFFFFFFFFFC;
static_assert(OXL_TS_VALUE == (
    ((uint64_t{1} << OXL_MAX) - 1) & ~(FLAGIT_KIND(OXL_0_END) | FLAGIT_KIND(OXL_NULLED))));

// Typeset bits of keys that are properties, not kinds.
constexpr unsigned OXL_TS_HIDDEN = 54;
constexpr unsigned OXL_TS_UNBINDABLE = 55;

inline void Set_Key_Typeset_Bit(RELVAL *key, unsigned bit) {
    OXL_ASSERT(IS_PARAM(key));
    OXL_ASSERT(bit < OXL_MAX_PLUS_MAX);
    if (bit < 32)
        PAYLOAD(Typeset, key).low_bits |= (uint32_t{1} << bit);
    else
        EXTRA(Typeset, key).high_bits |= (uint32_t{1} << (bit - 32));
}

// A key of class 52 admitting every value.
inline OXLVAL *Init_Context_Key(
    RELVAL *out, OXLSTR *spelling, Oxl_Where where = Oxl_Where::current()
){
    return Init_Param_Cell(out, OXL_P_NORMAL, spelling, OXL_TS_VALUE, where);
}

inline OXLSTR *VAL_KEY_SPELLING(const RELVAL *key) {
    return VAL_PARAM_SPELLING(key);
}


//=//// VARLIST AND KEYLIST ///////////////////////////////////////////////=//

inline OXLCTX *CTX(OXLSER *varlist) {
    OXL_ASSERT(Get_Array_Flag(varlist, ARRAY_FLAG_IS_VARLIST));
    return static_cast<OXLCTX *>(varlist);
}

inline OXLCTX *CTX(OXLNOD *varlist) {
    return CTX(reinterpret_cast<OXLSER *>(varlist));
}

inline OXLARR *CTX_VARLIST(const OXLCTX *c) {
    return const_cast<OXLCTX *>(c);
}

// The keysource: a keylist, or the frame record of a running frame (whose
// first byte is that of a cell).
inline OXLNOD *LINK_KEYSOURCE(const OXLARR *varlist) {
    return static_cast<OXLNOD *>(LINK(varlist).any);
}

inline bool Is_Keysource_Frame(const OXLNOD *keysource) {
    return (keysource->header.bits & NODE_FLAG_CELL) != 0;
}

inline void INIT_LINK_KEYSOURCE(OXLARR *varlist, OXLNOD *keysource) {
    LINK(varlist).any = keysource;
}

inline OXLCTX *MISC_META(const OXLARR *varlist) {
    return static_cast<OXLCTX *>(static_cast<OXLARR *>(MISC(varlist).node));
}

// The ancestor of a keylist (itself when it was made from scratch).
inline OXLARR *LINK_ANCESTOR(const OXLARR *keylist) {
    return static_cast<OXLARR *>(LINK(keylist).node);
}

// Cell 0 of the varlist.  An inaccessible varlist is a stub whose one
// inline cell is still the archetype.
inline RELVAL *CTX_ARCHETYPE(const OXLCTX *c) {
    if (not Is_Series_Accessible(c) or not IS_SER_DYNAMIC(c))
        return reinterpret_cast<RELVAL *>(const_cast<uint8_t *>(c->content.fixed));
    return ARR_HEAD(c);
}

inline Oxl_Kind CTX_TYPE(const OXLCTX *c) {
    return CELL_KIND(CTX_ARCHETYPE(c));
}

inline uint32_t CTX_LEN(const OXLCTX *c) {
    OXL_ASSERT(Get_Array_Flag(c, ARRAY_FLAG_IS_VARLIST));
    return ARR_LEN(c) - 1;
}


//=//// ACTIONS AS KEYSOURCES /////////////////////////////////////////////=//
//
// A FRAME!'s keys are the paramlist of its phase; the action accessors
// (ACT_PARAMLIST, VAL_ACTION ...) are in datatypes/sys-action.hpp.

// The phase of a FRAME! value: the action run in the frame.
inline OXLACT *VAL_PHASE(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_FRAME);
    OXLNOD *phase = PAYLOAD(Any, v).second.node;
    OXL_ASSERT(phase != nullptr);
    return reinterpret_cast<OXLACT *>(phase);
}

// The keylist, or for a running frame the paramlist of its phase.
inline OXLARR *CTX_KEYLIST(const OXLCTX *c) {
    OXLNOD *keysource = LINK_KEYSOURCE(c);
    if (not Is_Keysource_Frame(keysource))
        return reinterpret_cast<OXLARR *>(keysource);
    return ACT_PARAMLIST(VAL_PHASE(CTX_ARCHETYPE(c)));
}


//=//// VARIABLES AND KEYS ////////////////////////////////////////////////=//

inline RELVAL *CTX_VAR(const OXLCTX *c, uint32_t n) {
    OXL_ASSERT(Get_Array_Flag(c, ARRAY_FLAG_IS_VARLIST));
    OXL_ASSERT(Is_Series_Accessible(c));
    OXL_ASSERT_AS(n != 0 and n <= CTX_LEN(c), "n != 0 and n <= CTX_LEN(c)");
    return ARR_AT(c, n);
}

inline RELVAL *CTX_KEY(const OXLCTX *c, uint32_t n) {
    OXL_ASSERT(Get_Array_Flag(c, ARRAY_FLAG_IS_VARLIST));
    OXL_ASSERT(Is_Series_Accessible(c));
    OXL_ASSERT_AS(n != 0 and n <= CTX_LEN(c), "n != 0 and n <= CTX_LEN(c)");
    return ARR_AT(CTX_KEYLIST(c), n);
}

inline RELVAL *CTX_VARS_HEAD(const OXLCTX *c) {
    return ARR_AT(c, 1);
}

inline RELVAL *CTX_KEYS_HEAD(const OXLCTX *c) {
    return ARR_AT(CTX_KEYLIST(c), 1);
}

// The cells of a context's varlist and keylist from index 1.  Varlists
// and keylists are always dynamic (their masks say so), so their
// data is read without the test for an inline series; the varlist must be
// accessible.
inline RELVAL *Ctx_Vars_Head_Dynamic(const OXLCTX *c) {
    OXL_ASSERT(IS_SER_DYNAMIC(c) and Is_Series_Accessible(c));
    OXL_ASSERT(
        reinterpret_cast<RELVAL *>(c->content.dynamic.data) + 1 == CTX_VARS_HEAD(c));
    return reinterpret_cast<RELVAL *>(c->content.dynamic.data) + 1;
}

inline uint32_t Ctx_Len_Dynamic(const OXLCTX *c) {
    OXL_ASSERT(IS_SER_DYNAMIC(c) and c->content.dynamic.used - 1 == CTX_LEN(c));
    return c->content.dynamic.used - 1;
}

inline const RELVAL *Ctx_Keys_Head_Dynamic(const OXLCTX *c) {
    const OXLARR *keylist = CTX_KEYLIST(c);
    OXL_ASSERT(IS_SER_DYNAMIC(keylist) and Is_Series_Accessible(keylist));
    const RELVAL *head = reinterpret_cast<const RELVAL *>(keylist->content.dynamic.data) + 1;
    OXL_ASSERT(head == CTX_KEYS_HEAD(c));
    return head;
}

inline RELVAL *CTX_ROOTKEY(const OXLCTX *c) {
    return ARR_HEAD(CTX_KEYLIST(c));
}

inline uint16_t CTX_KEY_SYM(const OXLCTX *c, uint32_t n) {
    return VAL_PARAM_SYM(CTX_KEY(c, n));
}

inline OXLSTR *CTX_KEY_CANON(const OXLCTX *c, uint32_t n) {
    return VAL_PARAM_CANON(CTX_KEY(c, n));
}


//=//// CONTEXT VALUES ////////////////////////////////////////////////////=//

// Returns when the varlist is accessible; fails with expired-frame for a
// FRAME! whose storage ended, with series-data-freed otherwise.
void Fail_If_Inaccessible_Context(const OXLCTX *c);

// The varlist of an ANY-CONTEXT! value; fails when it is inaccessible.
inline OXLCTX *VAL_CONTEXT(const RELVAL *v) {
    OXL_ASSERT(ANY_CONTEXT_KIND(CELL_KIND(v)));
    OXL_ASSERT(
        (PAYLOAD(Any, v).second.node != nullptr) == (CELL_KIND(v) == OXL_FRAME));
    OXLCTX *c = static_cast<OXLCTX *>(
        reinterpret_cast<OXLARR *>(PAYLOAD(Any, v).first.node));
    Fail_If_Inaccessible_Context(c);
    return c;
}

// The frame record when the context's keysource is a running frame.
OXLFRM *Context_Running_Frame(const OXLCTX *c);

// out becomes a copy of the archetype; the varlist and the keylist must
// both be managed.
OXLVAL *Init_Any_Context(RELVAL *out, Oxl_Kind kind, OXLCTX *c);

inline OXLVAL *Init_Object(RELVAL *out, OXLCTX *c) {
    return Init_Any_Context(out, OXL_OBJECT, c);
}

// Variable n of the context of v, or null past its length.
inline RELVAL *Obj_Value(const RELVAL *v, uint32_t n) {
    OXLCTX *c = VAL_CONTEXT(v);
    if (n > CTX_LEN(c))
        return nullptr;
    return CTX_VAR(c, n);
}


//=//// THE LIB CONTEXT ///////////////////////////////////////////////////=//

// The library context; null until start-up makes it.
extern OXLCTX *Lib_Context;


//=//// OPERATIONS (c-context.cpp) ////////////////////////////////////////=//

// A manual context of the kind with room for `capacity` variables and
// length 0; its keylist is managed, unshared and its own ancestor.
OXLCTX *Alloc_Context_Core(Oxl_Kind kind, uint32_t capacity, uintptr_t flags);

inline OXLCTX *Alloc_Context(Oxl_Kind kind, uint32_t capacity) {
    return Alloc_Context_Core(kind, capacity, 0);
}

// A managed context of exactly `len` variables, its keylist unshared and
// its own ancestor, whose cells 1 to len (keys and variables) are prepared
// but not written yet: its maker initializes each of them before anything
// can run the collector.
OXLCTX *Alloc_Context_For_Fill(Oxl_Kind kind, uint32_t len);

// Appends a VOID! variable named by the word (which it binds to it) or by
// the spelling; exactly one of the two is given.
RELVAL *Append_Context(OXLCTX *c, RELVAL *opt_any_word, OXLSTR *opt_spelling);

// Reserves room for delta more variables.
void Expand_Context(OXLCTX *c, uint32_t delta);

// Reserves room for delta more keys; a shared keylist is first replaced by
// a private copy (then the result is true).
bool Expand_Context_Keylist_Core(OXLCTX *c, uint32_t delta);

// A managed shallow copy with room for `extra` more variables.
OXLCTX *Copy_Context_Shallow_Extra_Managed(OXLCTX *src, uint32_t extra);

inline OXLCTX *Copy_Context_Shallow_Managed(OXLCTX *src) {
    return Copy_Context_Shallow_Extra_Managed(src, 0);
}

// Index of the first key whose canon is `canon`, or 0.  A key marked
// unbindable counts only when `always` is set.
uint32_t Find_Canon_In_Context(const OXLCTX *c, const OXLSTR *canon, bool always);

// The variable of that key, or null.
RELVAL *Select_Canon_In_Context(const OXLCTX *c, const OXLSTR *canon);

// Consistency check; panics on the offending node.
void Assert_Context_Core(const OXLCTX *c);


//=//// CONTEXTS FROM SPECS (c-context.cpp) ///////////////////////////////=//

// Keys: `self` (hidden, unless the parent has one), the parent's keys, then
// the spec's top-level SET-WORD!s; variables NULLED, or copies of the
// parent's (series deep-copied) rebound to the new context.
OXLCTX *Make_Selfish_Context_Detect_Managed(
    Oxl_Kind kind, const RELVAL *head, OXLCTX *opt_parent);

// A selfish context whose SET-WORD!s are set, pair by pair, to the values
// that follow them, taken as they stand (not evaluated).
OXLCTX *Construct_Context_Managed(
    Oxl_Kind kind, const RELVAL *head, OXLSPEC *specifier, OXLCTX *opt_parent);

// Never returns: merging two parents is refused.
[[noreturn]] OXLCTX *Merge_Contexts_Selfish_Managed(OXLCTX *parent1, OXLCTX *parent2);

// Copies variables of `source` into `target` (see c-context.cpp).
void Resolve_Context(
    OXLCTX *target, OXLCTX *source, const RELVAL *only_words,
    bool all, bool expand);

// Mode 1 words, 2 values, 3 both (as SET-WORD!s starting new lines).
OXLARR *Context_To_Array(OXLCTX *c, int mode);


//=//// THE ANY-CONTEXT! HOOKS (t-object.cpp) /////////////////////////////=//

struct OXLMOLD;

// The hooks of OBJECT! and MODULE! (a whole row, with PD_Context of
// sys-path.hpp); ERROR! and FRAME! share the generic, compare and path
// hooks, FRAME! the mold hook too.
OXL_R T_Context(OXLFRM *frame, const OXLVAL *verb);
int CT_Context(const RELVAL *a, const RELVAL *b, int mode);
OXL_R MAKE_Context(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R MAKE_Frame(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Context(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Context(OXLMOLD *mo, const RELVAL *v, bool form);

// REFLECT of length, tail?, words, values and body for every context kind;
// R_UNHANDLED for any other verb or property.
OXL_R Context_Common_Action_Maybe_Unhandled(OXLFRM *frame, const OXLVAL *verb);

// A managed copy of the varlist sharing the keylist (then marked shared),
// without the meta; the variables' series of the kinds in `types` are
// copied deeply.
OXLCTX *Copy_Context_Core_Managed(OXLCTX *c, uint64_t types);

// APPEND to an object or module: a word adds its key (variable null) when
// missing; a block of key/value pairs adds the missing keys and sets them.
void Append_To_Context(OXLCTX *c, const OXLVAL *arg);

// The same variable list, or the same visible keys (by canon) holding
// values that compare equal (case-insensitively).
bool Equal_Context(const RELVAL *a, const RELVAL *b);

// Actions: paramlists, details, parameter keys and dispatchers.
//
// An action is identified by its paramlist, an array whose cell 0 is the
// action's archetype (an ACTION! naming this paramlist and its details
// array, with no binding) and whose cells 1..n are the parameter keys, in
// the order of the spec (the definitional RETURN, when there is one, first).
// The paramlist's LINK is the underlying action (the one whose frame layout
// it shares, or the paramlist itself), its MISC the meta object or null,
// and header bits 16-31 carry the ACTION_FLAG_* bits.
//
// The details array holds what the dispatcher reads (a body, a verb ...).
// Its MISC is the dispatcher, its LINK the specialty: the exemplar varlist
// of a specialization, else the paramlist.
//
// A parameter key is a typeset cell whose kind byte is its class (52-57)
// and whose payload first is the spelling of the name as written.  An
// ACTION! cell holds the paramlist in payload first, the details in
// payload second and a binding (null, or the context it runs for) in its
// extra.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-oxlser.hpp"
#include "sys-ordered.hpp"
#include "sys-fail-stubs.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-typeset.hpp"

struct OXLFRM;  // the frame record (the evaluator defines it)
struct OXLCTX;  // a context (the context layer defines it)
struct OXLACT;  // an action: its paramlist
struct OXLSPEC; // a specifier (the binding layer defines it)

// The function that runs an action's frame.
using OXLDISP = const OXLVAL *(*)(OXLFRM *frame_);


//=//// ACTION FLAGS (paramlist header bits 16-31) ////////////////////////=//

constexpr uintptr_t ACTION_FLAG_HAS_RETURN = 0x10000;
constexpr uintptr_t ACTION_FLAG_RETURN_REQUOTES = 0x1000000;
constexpr uintptr_t ACTION_FLAG_ENFIXED = 0x2000000;
constexpr uintptr_t ACTION_FLAG_IS_NATIVE = 0x4000000;
constexpr uintptr_t ACTION_FLAG_SKIPPABLE_FIRST = 0x8000000;
constexpr uintptr_t ACTION_FLAG_QUOTES_FIRST = 0x10000000;
constexpr uintptr_t ACTION_FLAG_DEFERS = 0x20000000;
constexpr uintptr_t ACTION_FLAG_IS_INVISIBLE = 0x40000000;
constexpr uintptr_t ACTION_FLAG_POSTPONES = 0x80000000;

static_assert((ACTION_FLAG_HAS_RETURN & SERIES_MASK_PARAMLIST) == 0);

// Info bit of a paramlist whose spec said <void>.
constexpr uintptr_t SERIES_INFO_VOIDER = 0x20;

// Info bit of a paramlist whose every key is a plain one: of class normal,
// soft-quoted, RETURN or local, not marked checked, and neither a
// refinement nor variadic.  Make_Action sets or clears it from the keys it
// is given; argument fulfilment then walks such a frame by class alone.
constexpr uintptr_t SERIES_INFO_PLAIN_PARAMS = 0x04000000;


//=//// SPEC FLAGS (passed through the spec walker and builder) ///////////=//

constexpr uintptr_t MKF_RETURN = 0x01;           // give a definitional RETURN
constexpr uintptr_t MKF_TAG_KEYWORDS = 0x02;     // <local> <with> <void>
constexpr uintptr_t MKF_UNTYPED_ANY = 0x04;      // untyped takes any value
constexpr uintptr_t MKF_SAW_DESCRIPTION = 0x08;  // set by the walker
constexpr uintptr_t MKF_SAW_TYPES = 0x10;        // set by the walker
constexpr uintptr_t MKF_SAW_NOTES = 0x20;        // set by the walker
constexpr uintptr_t MKF_VOIDER = 0x40;           // set by <void>
constexpr uintptr_t MKF_RETURN_SLOT = 0x80;      // set by the builder


//=//// PARAMETER KEYS ////////////////////////////////////////////////////=//

// Every kind from NULLED (1) to QUOTED! (51), ACTION! and VOID! included:
// a parameter that takes any value.
constexpr uint64_t OXL_TS_OPT_ANY_VALUE = 0xFFFFFFFFFFFFE;
// Every kind from BLANK! (3) up, ACTION! (50) left out: what an untyped
// parameter takes.
constexpr uint64_t OXL_TS_UNTYPED_DEFAULT = 0xBFFFFFFFFFFF8;
static_assert(OXL_TS_OPT_ANY_VALUE == (((uint64_t{1} << 52) - 1) & ~uint64_t{1}));
static_assert(OXL_TS_UNTYPED_DEFAULT == (
    (((uint64_t{1} << 52) - 1) & ~uint64_t{7}) & ~FLAGIT_KIND(OXL_ACTION)));

inline uint8_t VAL_PARAM_CLASS(const RELVAL *key) {
    OXL_ASSERT(IS_PARAM(key));
    return KIND_BYTE_UNCHECKED(key);
}

inline void Set_Param_Class(RELVAL *key, uint8_t pclass) {
    OXL_ASSERT(IS_PARAM(key) and IS_PARAM_KIND(pclass));
    *mutable_KIND_BYTE(key) = pclass;
}

inline bool Is_Param_Refinement(const RELVAL *key) {
    return TYPE_CHECK(key, OXL_TS_REFINEMENT);
}

inline bool Is_Param_Hidden(const RELVAL *key) {
    return TYPE_CHECK(key, 54);  // OXL_TS_HIDDEN
}

inline bool Is_Param_Variadic(const RELVAL *key) {
    return TYPE_CHECK(key, OXL_TS_VARIADIC);
}

inline bool Is_Param_Skippable(const RELVAL *key) {
    return TYPE_CHECK(key, OXL_TS_SKIPPABLE);
}

// Classes 52 to 55 are arguments; locals (56) and the RETURN (57) are not.
inline bool Is_Param_Argument_Class(uint8_t pclass) {
    return pclass >= OXL_P_NORMAL and pclass <= OXL_P_SOFT_QUOTE;
}


//=//// ACTIONS AND THEIR PARAMLISTS //////////////////////////////////////=//

inline OXLARR *ACT_PARAMLIST(const OXLACT *a) {
    const OXLARR *paramlist = reinterpret_cast<const OXLARR *>(a);
    OXL_ASSERT_AS(
        Get_Array_Flag(paramlist, ARRAY_FLAG_IS_PARAMLIST),
        "GET_ARRAY_FLAG(paramlist, IS_PARAMLIST)");
    return const_cast<OXLARR *>(paramlist);
}

inline OXLACT *ACT(OXLARR *paramlist) {
    OXL_ASSERT(Get_Array_Flag(paramlist, ARRAY_FLAG_IS_PARAMLIST));
    return reinterpret_cast<OXLACT *>(paramlist);
}

inline OXLACT *ACT_UNDERLYING(const OXLACT *a) {
    return reinterpret_cast<OXLACT *>(LINK(ACT_PARAMLIST(a)).node);
}

// A paramlist keeps its cells out of its node whatever its length
// (SERIES_MASK_PARAMLIST has SERIES_FLAG_ALWAYS_DYNAMIC), so its cells and
// their number are read without testing where they are.
inline RELVAL *Paramlist_Head(const OXLARR *paramlist) {
    OXL_ASSERT(IS_SER_DYNAMIC(paramlist) and Is_Series_Accessible(paramlist));
    return reinterpret_cast<RELVAL *>(paramlist->content.dynamic.data);
}

inline uint32_t Paramlist_Len(const OXLARR *paramlist) {
    OXL_ASSERT(IS_SER_DYNAMIC(paramlist));
    return paramlist->content.dynamic.used;
}

inline RELVAL *ACT_ARCHETYPE(const OXLACT *a) {
    return Paramlist_Head(ACT_PARAMLIST(a));
}

inline uint32_t ACT_NUM_PARAMS(const OXLACT *a) {
    return Paramlist_Len(ACT_PARAMLIST(a)) - 1;
}

inline RELVAL *ACT_PARAMS_HEAD(const OXLACT *a) {
    return Paramlist_Head(ACT_PARAMLIST(a)) + 1;
}

// Key n, counting from 1.
inline RELVAL *ACT_PARAM(const OXLACT *a, uint32_t n) {
    OXL_ASSERT(n != 0 and n <= ACT_NUM_PARAMS(a));
    return Paramlist_Head(ACT_PARAMLIST(a)) + n;
}

inline bool Get_Action_Flag(const OXLACT *a, uintptr_t flag) {
    return (ACT_PARAMLIST(a)->header.bits & flag) != 0;
}

inline void Set_Action_Flag(OXLACT *a, uintptr_t flag) {
    ACT_PARAMLIST(a)->header.bits |= flag;
}

inline void Clear_Action_Flag(OXLACT *a, uintptr_t flag) {
    ACT_PARAMLIST(a)->header.bits &= ~flag;
}


//=//// ACTION! CELLS /////////////////////////////////////////////////////=//

inline OXLARR *VAL_ACT_DETAILS(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_ACTION);
    return reinterpret_cast<OXLARR *>(PAYLOAD(Any, v).second.node);
}

inline OXLDISP Cell_Action_Dispatcher(const RELVAL *v) {
    return reinterpret_cast<OXLDISP>(MISC(VAL_ACT_DETAILS(v)).any);
}

// The action of an ACTION! cell, or null when its paramlist's data is gone.
inline OXLACT *VAL_ACTION_IF_ACCESSIBLE(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_ACTION);
    OXLSER *paramlist = reinterpret_cast<OXLSER *>(PAYLOAD(Any, v).first.node);
    if (not Is_Series_Accessible(paramlist))
        return nullptr;
    return reinterpret_cast<OXLACT *>(paramlist);
}

// The action of an ACTION! cell; fails when its paramlist was freed.
inline OXLACT *VAL_ACTION(const RELVAL *v) {
    OXLACT *a = VAL_ACTION_IF_ACCESSIBLE(v);
    if (a == nullptr)
        Fail_Series_Data_Freed();
    return a;
}

inline OXLARR *VAL_ACT_PARAMLIST(const RELVAL *v) {
    return ACT_PARAMLIST(VAL_ACTION(v));
}

// out becomes a copy of the action's archetype (unbound).  A manual
// paramlist is handed to the collector first.
inline OXLVAL *Init_Action_Cell_Unbound(RELVAL *out, OXLACT *a) {
    OXLARR *paramlist = ACT_PARAMLIST(a);
    if (not IS_SER_MANAGED(paramlist))
        Manage_Series(paramlist);
    Copy_Cell_Value(out, ARR_HEAD(paramlist));
    OXL_ASSERT(EXTRA(Binding, out).node == nullptr);
    return KNOWN(out);
}


//=//// DETAILS, DISPATCHER AND SPECIALTY /////////////////////////////////=//

inline OXLARR *ACT_DETAILS(const OXLACT *a) {
    return VAL_ACT_DETAILS(ACT_ARCHETYPE(a));
}

inline OXLDISP ACT_DISPATCHER(const OXLACT *a) {
    return reinterpret_cast<OXLDISP>(MISC(ACT_DETAILS(a)).any);
}

inline void INIT_ACT_DISPATCHER(OXLACT *a, OXLDISP dispatcher) {
    MISC(ACT_DETAILS(a)).any = reinterpret_cast<void *>(dispatcher);
}

// The exemplar varlist of a specialization, else the paramlist itself.
inline OXLARR *ACT_SPECIALTY(const OXLACT *a) {
    return static_cast<OXLARR *>(LINK(ACT_DETAILS(a)).node);
}

// The first slot that lines up with key 1: an exemplar's first variable,
// or the paramlist's first key.  Varlists keep their cells out of their
// node as paramlists do, so either is read as Paramlist_Head reads.
inline RELVAL *ACT_SPECIALTY_HEAD(const OXLACT *a) {
    return Paramlist_Head(ACT_SPECIALTY(a)) + 1;
}

// The specialization exemplar of an action: the details array's specialty
// when that is a varlist, else null.
inline OXLCTX *Action_Exemplar(const OXLARR *paramlist) {
    const RELVAL *archetype = ARR_HEAD(paramlist);
    OXL_ASSERT(CELL_KIND(archetype) == OXL_ACTION);
    OXLSER *specialty = LINK(VAL_ACT_DETAILS(archetype)).node;
    if (specialty and Get_Array_Flag(specialty, ARRAY_FLAG_IS_VARLIST))
        return reinterpret_cast<OXLCTX *>(specialty);
    return nullptr;
}


//=//// ACTIONS FROM SPECS (c-function.cpp) ///////////////////////////////=//

// The OBJECT! every action's meta object is copied from: self, description,
// return-type, return-note, parameter-types, parameter-notes.  Made by
// Startup_Action_Meta, released by Shutdown_Action_Meta.
extern OXLVAL *Root_Action_Meta;

void Startup_Paramlist_Builder(void);
void Shutdown_Paramlist_Builder(void);
void Startup_Action_Meta(void);
void Shutdown_Action_Meta(void);

// Walks the spec block and pushes one triad (key, types BLOCK!, note TEXT!)
// per key above dsp_orig, whose first triad (the action's own) the caller
// pushed.  `flags` gains the MKF_SAW_* bits and may lose MKF_RETURN;
// *return_dsp receives the data stack index of a `return:` key taken as the
// definitional RETURN.
void Push_Paramlist_Triads_May_Fail(
    const RELVAL *spec, uintptr_t *flags, uint32_t dsp_orig,
    uint32_t *return_dsp);

// Builds, manages and returns the paramlist (with its meta object) from the
// triads above dsp_orig, and drops the data stack to dsp_orig.
OXLARR *Pop_Paramlist_With_Meta_May_Fail(
    uint32_t dsp_orig, uintptr_t flags, uint32_t return_dsp);

// The two above, for a spec BLOCK!: a managed paramlist.
OXLARR *Make_Paramlist_Managed_May_Fail(const RELVAL *spec, uintptr_t flags);

// True when every key of the paramlist is a plain one (see
// SERIES_INFO_PLAIN_PARAMS).
bool Are_Params_Plain(const OXLARR *paramlist);

// The action of a managed paramlist, with a managed details array of
// `details_capacity` cells (filled by the caller) run by `dispatcher`.
OXLACT *Make_Action(
    OXLARR *paramlist, OXLDISP dispatcher, OXLACT *opt_underlying,
    OXLCTX *opt_exemplar, uint32_t details_capacity);

// Index (from 1) of the first key spelled `spelling` or sharing its canon,
// else 0.
uint32_t Find_Param_Index(const OXLARR *paramlist, const OXLSTR *spelling);


//=//// UNSPECIALIZED PARAMETERS (c-specialize.cpp) ///////////////////////=//

// Visit flags of For_Each_Unspecialized_Param's hook.
constexpr unsigned PHF_SORTED_PASS = 1;  // caller order (else counting pass)
constexpr unsigned PHF_UNREFINED = 2;    // a partial refinement, as argument
constexpr unsigned PHF_DEMODALIZED = 4;  // a modal parameter that is not

// Return false to stop the walk.
using PARAM_HOOK = bool (*)(RELVAL *key, unsigned flags, void *opaque);

// Visits the parameters the action still takes: a counting pass in
// paramlist order, then the caller-order pass (plain arguments, partially
// specialized refinements in the order requested, the other refinements).
void For_Each_Unspecialized_Param(OXLACT *act, PARAM_HOOK hook, void *opaque);

// The first plain argument or partially specialized refinement, or null.
RELVAL *First_Unspecialized_Param(OXLACT *act);

// PARAMETERS OF: a word per visible parameter in caller order, written as
// the spec that would make such an action.
OXLARR *Make_Action_Parameters_Arr(OXLACT *act);

// TYPESETS OF: a TYPESET! per visible parameter in caller order.
OXLARR *Make_Action_Typesets_Arr(OXLACT *act);


//=//// GENERICS AND NATIVES (c-generic.cpp, b-natives.cpp) ///////////////=//

// Runs a generic: hands the frame to the T_ hook of the datatype of its
// first argument, with the verb held in details slot 0.  A hook that does
// not answer the verb makes the call fail with cannot-use.
const OXLVAL *Generic_Dispatcher(OXLFRM *frame_);

// Makes one native from the items at *item (a SET-WORD! name, optionally
// `enfix`, `native` or `native/body`, the spec, and for native/body the
// body), advancing *item past them.  The name is appended to the module
// context and the new variable, holding the ACTION!, is returned.
RELVAL *Make_Native(
    const RELVAL **item, OXLSPEC *specifier, OXLDISP dispatcher,
    const RELVAL *module);


//=//// INTERPRETED ACTIONS (c-function.cpp) //////////////////////////////=//

// An action from a spec and a body BLOCK!: the body is copied deeply and
// bound relatively to the new paramlist, and the dispatcher is chosen from
// whether the body is empty and what the spec block declares of the result.
OXLACT *Make_Interpreted_Action_May_Fail(
    const RELVAL *spec, const RELVAL *body, uintptr_t flags);

// Empty bodies: null, VOID!, or nothing at all (invisible).
const OXLVAL *Null_Dispatcher(OXLFRM *frame_);
const OXLVAL *Void_Dispatcher(OXLFRM *frame_);
const OXLVAL *Commenter_Dispatcher(OXLFRM *frame_);

// Bodies: the body's result as it is, VOID! after the body, nothing after
// the body (invisible), or the result checked against the RETURN key.
const OXLVAL *Unchecked_Dispatcher(OXLFRM *frame_);
const OXLVAL *Voider_Dispatcher(OXLFRM *frame_);
const OXLVAL *Elider_Dispatcher(OXLFRM *frame_);
const OXLVAL *Returner_Dispatcher(OXLFRM *frame_);

// The body an action behaves as, for BODY OF.
void Get_Maybe_Fake_Action_Body(RELVAL *out, const RELVAL *action);

// A FRAME! context standing for a call of the action that has ended.
OXLCTX *Make_Expired_Frame_Ctx_Managed(OXLARR *paramlist);

// A NULL the evaluator put in an <end> parameter that found no argument.
bool Is_End_Marked_Null(const RELVAL *v);

// Starts a throw of `value` aimed at the frame that `level` names (a
// FRAME!, the innermost running ACTION!, or a count of action frames above
// frame_); returns PG_R_Thrown.
const OXLVAL *Init_Thrown_Unwind_Value(
    OXLVAL *out, const RELVAL *level, const RELVAL *value, OXLFRM *frame_);


//=//// COMPOSITE DISPATCHERS (c-function.cpp) ////////////////////////////=//
//
// Actions made from other actions.  Most of these dispatchers call nothing:
// they switch the running frame's phase and binding to the action they
// wrap and ask the evaluator to run the frame again.  Details layouts:
//
//   Adapter_Dispatcher           [0] prelude BLOCK! (relative)  [1] adaptee
//   Encloser_Dispatcher          [0] inner ACTION!  [1] outer ACTION!
//   Chainer_Dispatcher           [0] pipeline BLOCK! of ACTION!s
//   Hijacker_Dispatcher          [0] hijacker ACTION!
//   Augmenter_Dispatcher         [0] augmentee ACTION!
//   Datatype_Checker_Dispatcher  [0] DATATYPE!
//   Typeset_Checker_Dispatcher   [0] TYPESET!
//   N_Shot_Countdown_Dispatcher  [0] INTEGER! count (changed in place)
//   N_Shot_Skip_Dispatcher       [0] INTEGER! count (changed in place)

// Runs the prelude with the frame's variables, then the adaptee on the
// same frame, its arguments checked again.
const OXLVAL *Adapter_Dispatcher(OXLFRM *frame_);

// Hands the gathered frame, as a FRAME! for the inner action, to the outer
// action; the outer action's result is the result.
const OXLVAL *Encloser_Dispatcher(OXLFRM *frame_);

// Runs the first action of the pipeline on the frame; the evaluator then
// runs each later one on the result of the one before.
const OXLVAL *Chainer_Dispatcher(OXLFRM *frame_);

// Calls the hijacker with the arguments of the hijacked call.
const OXLVAL *Hijacker_Dispatcher(OXLFRM *frame_);

// Runs the augmentee on the frame, which has room for the added
// parameters after its own.
const OXLVAL *Augmenter_Dispatcher(OXLFRM *frame_);

// The skin phase of a reskinned action whose skin widened types (details
// [0] is the action reskinned, an ADAPT or ENCLOSE): the widened arguments
// are left to be checked again, and the result goes through
// SKINNER-RETURN-HELPER (c-reskin.cpp).
const OXLVAL *Skinner_Dispatcher(OXLFRM *frame_);

// The two kinds of N-SHOT action, [0] the INTEGER! count (changed in place):
// the countdown runs its argument while the count is above zero, lowering
// it; the skipper yields null while the count is below zero, raising it,
// and runs its argument on every call after that.
const OXLVAL *N_Shot_Countdown_Dispatcher(OXLFRM *frame_);
const OXLVAL *N_Shot_Skip_Dispatcher(OXLFRM *frame_);

// LOGIC! of whether the argument is of the datatype, or in the typeset.
const OXLVAL *Datatype_Checker_Dispatcher(OXLFRM *frame_);
const OXLVAL *Typeset_Checker_Dispatcher(OXLFRM *frame_);

// Calls the ACTION! with the arguments the frame already holds (its
// refinements in use named in a path), evaluating into out.  True when a
// throw came out, its label in out.
bool Redo_Action_Throws(OXLVAL *out, OXLFRM *f, const RELVAL *action);

// A paramlist for an action built on `source`: a copy of its keys with a
// new archetype, no meta object, and of its header only the action flags
// in `keep_flags`.  Managed, or left manual for a builder that may still
// fail; Make_Action gives it the rest.
OXLARR *Copy_Paramlist_Managed(OXLACT *source, uintptr_t keep_flags);
OXLARR *Copy_Paramlist_Manual(OXLACT *source, uintptr_t keep_flags);

// The first len details cells of a source action copied into another's
// details as they stand: a relative cell (a body bound to the underlying
// action's paramlist) stays relative.
void Copy_Details_Cells(OXLARR *details, OXLARR *source_details, uint32_t len);

// The paramlist of an augmentation: the keys of the augmentee followed by
// those of the spec block, with a meta object when the spec carries help.
// Fails as the spec walker does, and dup-vars for a name given twice.
OXLARR *Make_Augmented_Paramlist_May_Fail(OXLACT *augmentee, const RELVAL *spec);

// out becomes the action's archetype with the binding (which may be null);
// a manual paramlist is handed to the collector first.
inline OXLVAL *Init_Action_Cell_With_Binding(
    RELVAL *out, OXLACT *a, OXLNOD *binding
){
    Init_Action_Cell_Unbound(out, a);
    Init_Cell_Binding(out, binding);
    return KNOWN(out);
}


//=//// SPECIALIZATION (c-specialize.cpp) /////////////////////////////////=//

struct OXLBND;

// An unmanaged exemplar-shaped varlist for the action (its slots' headers
// set to `prep` first); the caller's ordered refinements above
// lowest_ordered_dsp are bound to the slots they name, and inherited
// partials are pushed above them.  With a binder, the canons of the
// visible, bindable argument keys get their indices.
OXLCTX *Make_Context_For_Action_Push_Partials(
    const RELVAL *action, uint32_t lowest_ordered_dsp, OXLBND *opt_binder,
    uintptr_t prep);

// The same, managed, with the data stack dropped to lowest_ordered_dsp.
OXLCTX *Make_Context_For_Action(
    const RELVAL *action, uint32_t lowest_ordered_dsp, OXLBND *opt_binder);

// The specialization of `specializee` by the def block (its set-words of
// parameters fill the exemplar) and the ordered refinements above
// lowest_ordered_dsp.  True when the def threw (the label in out).
bool Specialize_Action_Throws(
    OXLVAL *out, const RELVAL *specializee, OXLSTR *opt_name,
    const RELVAL *opt_def, uint32_t lowest_ordered_dsp);

// Runs the unspecialized action on the frame the exemplar filled.
const OXLVAL *Specializer_Dispatcher(OXLFRM *frame_);

// A specialization of the exemplar's action: its filled slots hidden.
OXLACT *Make_Action_From_Exemplar(OXLCTX *exemplar);

// What a WORD! or PATH! names, without running it; a path can leave its
// refinements on the data stack.  Other values are made specific.
bool Get_If_Word_Or_Path_Throws(
    OXLVAL *out, OXLSTR **opt_name_out, const RELVAL *v, OXLSPEC *specifier,
    bool push_refinements);


//=//// INVOCATION FRAMES AND DOES (c-specialize.cpp) /////////////////////=//

// Pushes f (prepared over a feed) and gathers the action's arguments from
// the feed without running it; f stays pushed with its unmanaged varlist.
// *first_arg gets the first argument cell, or null when the action takes
// no argument (the caller fails with its own message).
bool Make_Invocation_Frame_Throws(
    OXLVAL *out, OXLFRM *f, OXLVAL **first_arg, const RELVAL *action);

// A FRAME! of the action named by the WORD! or PATH!, its arguments taken
// from the code that follows the variadic parameter of a running frame.
bool Make_Frame_From_Varargs_Throws(
    OXLVAL *out, const RELVAL *specializee, const RELVAL *varargs);

// Runs the block of a DOES action.
const OXLVAL *Block_Dispatcher(OXLFRM *frame_);

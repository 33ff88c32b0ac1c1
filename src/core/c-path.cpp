// Path evaluation and PATH! values.
//
// The walk (Eval_Path_Throws_Core, Next_Path_Throws) runs in a frame record
// on the machine stack, pushed over a feed of the path's elements, and
// allocates nothing: pickers are evaluated into the frame's spare cell and
// each step writes the picked value into the caller's output cell.  The
// refinements a walk that ends at an action collects are pushed on the
// data stack; the walk either leaves them there for the evaluator or turns
// them into a specialization of the action.
//
// PICK and POKE use the same path hooks with a path-value state that is
// prepared but never pushed.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sys-path.hpp"
#include "sys-port.hpp"

#include "sys-bind.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-ext.hpp"
#include "sys-feed.hpp"
#include "sys-gc.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-map.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


namespace {

// What the value to assign becomes once it has been assigned: not null
// (the walk still counts as a SET-PATH!), and no value.
inline const RELVAL *Trash_Setval() {
    return static_cast<const RELVAL *>(POINTER_TRASH_DEBUG);
}


// The interned spelling of an ASCII name.
OXLSTR *Intern_Ascii(const char *name) {
    return Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(name), strlen(name));
}

inline bool Is_Api_Handle(const OXLVAL *r) {
    return (r->header.bits & NODE_FLAG_CELL)
        and (r->header.bits & NODE_FLAG_ROOT);
}

// The picked value of a reference answer replaces the container in out;
// a value picked out of a constant container is constant.
void Copy_Reference_To_Out(OXLPVS *pvs) {
    bool was_const = GET_CELL_FLAG(pvs->out, CONST);
    Derelativize_Cell(pvs->out, pvs->u.ref.cell, pvs->u.ref.specifier);
    if (was_const)
        SET_CELL_FLAG(pvs->out, CONST);
}

// One step that picks (no value to assign, or not the last step).
void Pick_Step(OXLPVS *pvs, const RELVAL *picker) {
    pvs->u.ref.cell = nullptr;  // a get step's result is a temporary...
    pvs->u.ref.specifier = SPECIFIED;

  redo:;
    PD_Hook hook = Hook_Row_For_Type_Of(pvs->out)->path;
    if (hook == nullptr) {  // a quoted null, say: it takes no path steps
        Local_Cell p;
        Derelativize_Cell(&p, picker, pvs->feed->specifier);
        fail(Error_Bad_Path_Pick(&p));
    }
    const OXLVAL *r = hook(pvs, picker, nullptr);

    if (r == pvs->out)
        return;
    if (r == nullptr) {
        Reset_Cell_Header_Tracked(pvs->out, OXL_NULLED, 0);
        return;
    }
    if (r == R_UNHANDLED) {
        if (Is_Nulled(picker))
            fail("NULL used in path picking but was not handled");
        Local_Cell p;
        Derelativize_Cell(&p, picker, pvs->feed->specifier);
        fail(Error_Bad_Path_Pick(&p));
    }
    if (r == &PG_R_Reference) {  // ...unless it lives somewhere
        Copy_Reference_To_Out(pvs);
        return;
    }
    if (r == &PG_R_Redo_Checked or r == &PG_R_Redo_Unchecked)
        goto redo;
    if (r == &PG_R_Invisible) {
        // Only a CUSTOM! value's hook may take over the rest of a SET-PATH!
        // and assign by itself.
        if (
            not PVS_IS_SET_PATH(pvs) or CELL_KIND(pvs->out) != OXL_CUSTOM
            or not Is_End_Cell(pvs->feed->value)
        ){
            panic("SET-PATH! evaluation ran assignment before path end");
        }
        pvs->special = Trash_Setval();
        return;
    }
    if (r == &PG_R_Thrown)
        panic("Path dispatch isn't allowed to throw, only GROUP!s");
    if (r == &PG_R_Immediate or not Is_Api_Handle(r))
        panic("OXL_R value not supported for path dispatch");
    Move_Api_Result_To_Out(pvs, r);
}

// The last step of a SET-PATH!: the hook assigns, or says where to.
void Poke_Step(OXLPVS *pvs, const RELVAL *picker) {
    const OXLVAL *setval = PVS_OPT_SETVAL(pvs);

  redo:;
    PD_Hook hook = Hook_Row_For_Type_Of(pvs->out)->path;
    if (hook == nullptr) {  // a quoted null, say: it takes no path steps
        Local_Cell p;
        Derelativize_Cell(&p, picker, pvs->feed->specifier);
        fail(Error_Bad_Path_Poke(&p));
    }
    const OXLVAL *r = hook(pvs, picker, setval);

    if (r == R_UNHANDLED) {
        Local_Cell p;
        if (Is_Nulled(picker))
            Reset_Cell_Header_Tracked(&p, OXL_NULLED, 0);
        else
            Derelativize_Cell(&p, picker, pvs->feed->specifier);
        fail(Error_Bad_Path_Poke(&p));
    }
    if (r == &PG_R_Invisible) {
        // the hook assigned the value itself
    }
    else if (r == &PG_R_Reference) {
        Copy_Cell_Value(pvs->u.ref.cell, setval);
    }
    else if (r == &PG_R_Immediate) {
        // The hook changed the temporary in out (a DATE!'s field, say):
        // it goes back where the value came from, if it came from anywhere.
        if (pvs->u.ref.cell == nullptr)
            fail("Can't update temporary immediate value via SET-PATH!");
        Copy_Cell_Value(pvs->u.ref.cell, pvs->out);
    }
    else if (r == &PG_R_Redo_Checked or r == &PG_R_Redo_Unchecked) {
        goto redo;
    }
    else if (r == &PG_R_Thrown) {
        panic("Path dispatch isn't allowed to throw, only GROUP!s");
    }
    else
        fail("Path evaluation produced temporary value, can't POKE it");

    pvs->special = Trash_Setval();
}

}  // namespace


//=//// LIB VARIABLES BY NAME ///////////////////////////////////////////=//
//
// A lone / looks up path-0 in lib at every use, and path-0 looks up divide
// or split, so that a script redefining them is obeyed.  Lib's keys keep
// their places once appended, so the index found by a first search serves
// every later look-up: the key there is only confirmed to carry the name
// (it does not after a restart with a new lib, which searches again).

namespace {

struct Lib_Name {
    const char *name;   // in lower case, as lib's keys spell it
    uint16_t sym;       // its symbol, 0 for a name not in the word list
    uint32_t index;     // of its key in lib, 0 until found
    const OXLSTR *canon;  // the key's canon when it was confirmed
};

Lib_Name Lib_Path_0 = {"path-0", 0, 0, nullptr};
Lib_Name Lib_Divide = {"divide", SYM_DIVIDE, 0, nullptr};
Lib_Name Lib_Split = {"split", 0, 0, nullptr};

bool Canon_Has_Name(const OXLSTR *canon, const Lib_Name *n)
{
    if (n->sym != 0)
        return canon == Canon_Of_Symbol(n->sym);
    const uint8_t *bytes = STR_HEAD(canon);
    uint32_t size = STR_SIZE(canon);
    for (uint32_t i = 0; i < size; ++i) {  // caseless: the names are ASCII
        uint8_t c = bytes[i];
        if (c >= 'A' and c <= 'Z')
            c += 'a' - 'A';
        if (n->name[i] != static_cast<char>(c))
            return false;  // also at the name's end, where it holds 0
    }
    return n->name[size] == '\0';
}

// The variable, or null when lib has no such key.
RELVAL *Lib_Var_Of(Lib_Name *n)
{
    uint32_t index = n->index;
    if (index != 0 and index <= CTX_LEN(Lib_Context)) {
        // A key keeps its canon alive, so the same canon is the same name:
        // the spelling is compared only when the key is another.
        const OXLSTR *canon = VAL_PARAM_CANON(CTX_KEY(Lib_Context, index));
        if (canon == n->canon)
            return CTX_VAR(Lib_Context, index);
        if (Canon_Has_Name(canon, n)) {
            n->canon = canon;
            return CTX_VAR(Lib_Context, index);
        }
    }
    n->canon = nullptr;
    OXLSTR *canon = n->sym != 0
        ? Canon_Of_Symbol(n->sym)
        : STR_CANON(Intern_Ascii(n->name));
    index = Find_Canon_In_Context(Lib_Context, canon, false);
    n->index = index;
    return index == 0 ? nullptr : CTX_VAR(Lib_Context, index);
}

// A WORD! of the name bound to its key in lib; unbound when lib has no
// such key (evaluating it then fails not-bound).
void Init_Lib_Word(RELVAL *out, Lib_Name *n)
{
    if (Lib_Var_Of(n) == nullptr) {
        Init_Any_Word_Cell(
            out, OXL_WORD,
            n->sym != 0 ? Canon_Of_Symbol(n->sym) : Intern_Ascii(n->name));
        return;
    }
    Init_Any_Word_Cell(
        out, OXL_WORD, VAL_PARAM_SPELLING(CTX_KEY(Lib_Context, n->index)));
    Init_Cell_Binding(out, NOD(Lib_Context));
    PAYLOAD(Any, out).second.i32 = static_cast<int32_t>(n->index);
}

// Whether the action can run in the frame of path-0 in its place, taking
// path-0's arguments as its own: a native (its arguments are all it reads
// of the frame) laid out as path-0 is, a RETURN and two plain arguments,
// with nothing specialized, and the two arguments of types it accepts.
// Whatever else argument checking would do (dequote a quoted value, note
// a <blank> or <const> parameter, refuse a type) is left to a call of the
// action made the ordinary way, which also reports a refused type as the
// action's own error.
bool Runs_In_Path_0_Frame(const RELVAL *v, OXLFRM *f)
{
    if (KIND_BYTE(v) != OXL_ACTION)
        return false;
    OXLACT *act = VAL_ACTION(v);  // fails when freed
    if (
        not Get_Action_Flag(act, ACTION_FLAG_IS_NATIVE)
        or Get_Action_Flag(act, ACTION_FLAG_IS_INVISIBLE)
        or ACT_NUM_PARAMS(act) != FRM_NUM_ARGS(f)
        or Action_Exemplar(ACT_PARAMLIST(act)) != nullptr
        or VAL_PARAM_CLASS(ACT_PARAM(act, 1)) != OXL_P_RETURN
    ){
        return false;
    }
    for (uint32_t n = 2; n <= ACT_NUM_PARAMS(act); ++n) {
        const RELVAL *key = ACT_PARAM(act, n);
        if (VAL_PARAM_CLASS(key) != OXL_P_NORMAL)
            return false;
        constexpr uint64_t other_checks =
            (uint64_t{1} << OXL_TS_REFINEMENT) | (uint64_t{1} << OXL_TS_VARIADIC)
            | (uint64_t{1} << OXL_TS_NOOP_IF_BLANK) | (uint64_t{1} << OXL_TS_CONST);
        if (VAL_TYPESET_BITS(key) & other_checks)
            return false;
        const OXLVAL *arg = FRM_ARG(f, n);
        uint8_t k = KIND_BYTE(arg);
        if (TYPE_CHECK(key, OXL_TS_DEQUOTE_REQUOTE) and (k == OXL_QUOTED or k >= OXL_64))
            return false;
        if (not Typecheck_Including_Quoteds(key, arg))
            return false;
    }
    return true;
}

}  // namespace

const RELVAL *Path_0_Var(void)
{
    const RELVAL *var = Lib_Var_Of(&Lib_Path_0);
    if (var == nullptr)
        fail("The native path-0 is not in lib");
    if (CELL_KIND(var) != OXL_ACTION)
        fail("path-0 in lib is not an ACTION!");
    return var;
}

OXLACT *Path_0_Action(void)
{
    return VAL_ACTION(Path_0_Var());
}

Lib_Operator_Cells Lib_Op_Cells = {};

void Forget_Lib_Names(void)
{
    for (Lib_Name *n : {&Lib_Path_0, &Lib_Divide, &Lib_Split}) {
        n->index = 0;
        n->canon = nullptr;
    }
    Lib_Op_Cells = {};
}

void Note_Lib_Operator_Cells(void)
{
    Lib_Op_Cells = {};
    if (Lib_Var_Of(&Lib_Path_0) == nullptr or Lib_Var_Of(&Lib_Divide) == nullptr)
        return;
    Lib_Operator_Cells c;
    c.lib = Lib_Context;
    c.vars_head = CTX_VARS_HEAD(Lib_Context);
    c.keys_head = CTX_KEYS_HEAD(Lib_Context);
    c.path_0_index = Lib_Path_0.index;
    c.divide_index = Lib_Divide.index;
    c.top = std::max(c.path_0_index, c.divide_index);
    c.path_0_canon = VAL_PARAM_CANON(CTX_KEY(Lib_Context, c.path_0_index));
    c.divide_canon = VAL_PARAM_CANON(CTX_KEY(Lib_Context, c.divide_index));
    Lib_Op_Cells = c;
}

const RELVAL *Lib_Divide_Var_Or_Null(void)
{
    return Lib_Var_Of(&Lib_Divide);
}


//=//// SIMPLE PATHS ////////////////////////////////////////////////////////=//
//
// `obj/field`, `map/key`, `block/:i` and `block/3`, read or assigned, are
// the commonest paths.  They are answered without a walk: the same look-ups
// and the same copies, with no frame and no feed.  Whenever the walk would
// fail, or would do more than pick or poke one cell (an action, whose label
// and refinements it handles; a map key to add or remove), nothing is done
// and the walk runs as usual, so errors come from the same place.

namespace {

constexpr uintptr_t SERIES_READ_ONLY =
    SERIES_INFO_FROZEN | SERIES_INFO_HOLD | SERIES_INFO_PROTECTED;

// The variable of a bound word, as Mutable_Word_Var_May_Fail finds it, when
// finding it cannot fail; null otherwise.
inline RELVAL *Var_If_Writable(const RELVAL *w, OXLSPEC *specifier)
{
    OXLNOD *binding = EXTRA(Binding, w).node;
    if (binding == nullptr)
        return nullptr;
    OXLCTX *c;
    if (binding->header.bits & ARRAY_FLAG_IS_PARAMLIST) {
        if (specifier == SPECIFIED)
            return nullptr;
        c = CTX(specifier);
    }
    else {
        c = Derived_Context_Or_Self(CTX(binding), specifier);
    }
    constexpr uintptr_t unusable = SERIES_INFO_INACCESSIBLE | SERIES_READ_ONLY;
    if (CTX_VARLIST(c)->info.bits & unusable)
        return nullptr;
    RELVAL *var = Ctx_Vars_Head_Dynamic(c) + (Bound_Word_Index(w) - 1);
    OXL_ASSERT(var == CTX_VAR(c, static_cast<uint32_t>(Bound_Word_Index(w))));
    if (GET_CELL_FLAG(var, PROTECTED))
        return nullptr;
    return var;
}

// The variable the head of a path of a word and one picker names, when the
// walk would find it without failing, with the picker; null for any other
// path.  An array of two cells is dynamic (an inline series holds one).
inline RELVAL *Simple_Head_Var(
    const RELVAL **picker, const OXLARR *array, OXLSPEC *specifier
){
    if (not IS_SER_DYNAMIC(array) or array->content.dynamic.used != 2)
        return nullptr;
    const RELVAL *head = reinterpret_cast<const RELVAL *>(array->content.dynamic.data);
    OXL_ASSERT(ARR_LEN(array) == 2 and head == ARR_HEAD(array));
    if (KIND_BYTE(head) != OXL_WORD)
        return nullptr;
    *picker = head + 1;
    return Var_If_Writable(head, specifier);  // the walk's look-up for writing
}

// The index at which each field name was last found by the picks below,
// in a small table by the hash the canon keeps of its text.  A context
// holds each canon at most once, so when the key at the noted index
// (within the context's length) is still spelled as that canon, it is the
// one the search would find: the note is checked against the key every
// time, never trusted.
constexpr uint32_t FIELD_HINTS = 64;
uint32_t Field_Hints[FIELD_HINTS];

inline uint32_t &Field_Hint_Of(const OXLSTR *canon) {
    return Field_Hints[STR_HASH(canon) % FIELD_HINTS];
}

// The search, which notes where it found the name.
[[gnu::noinline]] uint32_t Find_Field_Index_Noted(
    const OXLCTX *c, const OXLSTR *canon
){
    uint32_t n = Find_Canon_In_Context(c, canon, false);
    if (n != 0)
        Field_Hint_Of(canon) = n;
    return n;
}

// Find_Canon_In_Context(c, canon, false), trying the noted index first (a
// key spelled otherwise than as its canon is left to the search).  The
// varlist must be accessible.
[[gnu::always_inline]] inline uint32_t Find_Field_Index(
    const OXLCTX *c, const OXLSTR *canon
){
    uint32_t n = Field_Hint_Of(canon);
    if (n == 0 or n > Ctx_Len_Dynamic(c))
        return Find_Field_Index_Noted(c, canon);
    const RELVAL *key = Ctx_Keys_Head_Dynamic(c) + (n - 1);
    if (VAL_PARAM_SPELLING(key) != canon)
        return Find_Field_Index_Noted(c, canon);
    if (TYPE_CHECK(key, OXL_TS_UNBINDABLE))
        n = 0;  // as the search answers a hidden field
    OXL_ASSERT(n == Find_Canon_In_Context(c, canon, false));
    return n;
}

// The field of the object in var that a WORD! picker names, as PD_Context
// finds it; null when the walk must answer.
inline RELVAL *Object_Field_Or_Null(const RELVAL *var, const RELVAL *picker)
{
    if (Kind_Hook_Table[OXL_OBJECT].path != &PD_Context)
        return nullptr;
    OXLCTX *c = CTX(PAYLOAD(Any, var).first.node);
    if (not Is_Series_Accessible(CTX_VARLIST(c)))
        return nullptr;
    uint32_t n = Find_Field_Index(c, Cell_Word_Canon(picker));
    if (n == 0)
        return nullptr;
    RELVAL *field = Ctx_Vars_Head_Dynamic(c) + (n - 1);
    OXL_ASSERT(field == CTX_VAR(c, n));
    return field;
}

// The item of the block in var at the position an INTEGER! or a GET-WORD!
// holding one names, as PD_Array finds it; null when the position is out
// of the block or the walk must answer.
inline RELVAL *Block_Item_Or_Null(
    const RELVAL *var, const RELVAL *picker, OXLSPEC *specifier
){
    if (Kind_Hook_Table[OXL_BLOCK].path != &PD_Array)
        return nullptr;
    const RELVAL *index_cell = picker;
    if (KIND_BYTE(picker) == OXL_GET_WORD) {
        index_cell = Word_Var_Fast_Or_Null(picker, specifier);
        if (index_cell == nullptr or KIND_BYTE(index_cell) != OXL_INTEGER)
            return nullptr;
    }
    int64_t i = Cell_Int64(index_cell);
    if (i < 1 or i > INT32_MAX)
        return nullptr;  // a pick before the index, or one that fails
    const OXLARR *a = reinterpret_cast<const OXLARR *>(PAYLOAD(Any, var).first.node);
    if (not Is_Series_Accessible(a))
        return nullptr;
    int64_t n = int64_t{PAYLOAD(Any, var).second.u32} + i - 1;  // from the index
    if (n >= int64_t{ARR_LEN(a)})
        return nullptr;
    return ARR_AT(a, static_cast<uint32_t>(n));
}

// The value a WORD! key has in the map in var, as PD_Map finds it (a null
// cell when the key is absent or removed); null when the walk must answer,
// as it must for a picker of any other kind.
[[gnu::noinline]] const RELVAL *Map_Value_Or_Null(
    const RELVAL *var, const RELVAL *picker, OXLSPEC *specifier
){
    if (KIND_BYTE(picker) != OXL_WORD or Kind_Hook_Table[OXL_MAP].path != &PD_Map)
        return nullptr;
    OXLARR *pairlist = reinterpret_cast<OXLARR *>(PAYLOAD(Any, var).first.node);
    if (not Is_Series_Accessible(pairlist))
        return nullptr;
    OXLMAP *map = MAP(pairlist);
    uint32_t n = Map_Word_Pair_At_First_Slot(map, picker);  // the search's first step
    OXL_ASSERT(
        n == 0 or n == Find_Map_Entry(map, picker, specifier, nullptr, SPECIFIED, false));
    if (n == 0)
        n = Find_Map_Entry(map, picker, specifier, nullptr, SPECIFIED, false);
    if (n == 0)
        return &PG_Nulled_Cell;
    const RELVAL *value = ARR_AT(pairlist, (n - 1) * 2 + 1);
    return Is_Nulled(value) ? &PG_Nulled_Cell : value;
}

// The cell a path of a word and one picker reaches when the walk would
// only pick it, with the specifier of its container; null otherwise.
inline const RELVAL *Simple_Cell_Or_Null(
    OXLSPEC **cell_specifier, const RELVAL *var, const RELVAL *picker,
    OXLSPEC *specifier
){
    uint8_t pk = KIND_BYTE(picker);
    switch (KIND_BYTE(var)) {
      case OXL_OBJECT:
        if (pk != OXL_WORD)
            return nullptr;
        *cell_specifier = SPECIFIED;
        return Object_Field_Or_Null(var, picker);

      case OXL_BLOCK:
        if (pk != OXL_INTEGER and (pk != OXL_GET_WORD or Is_Word_Unbound(picker)))
            return nullptr;
        *cell_specifier = Array_Cell_Specifier(var);
        return Block_Item_Or_Null(var, picker, specifier);

      case OXL_MAP:
        *cell_specifier = SPECIFIED;
        return Map_Value_Or_Null(var, picker, specifier);

      default:
        return nullptr;
    }
}

// The simple poke of a map in var under a WORD! key: an absent key is
// added, a null value removes one, as Find_Map_Entry(map, key, specifier,
// setval, SPECIFIED, false) does; a value (not a null) for a key met in
// the first slot probed is stored there as the search stores it.  A
// function of its own, which the simple poke ends in, so that the other
// kinds do not pay for its registers.
[[gnu::noinline]] bool Did_Poke_Map_Word(
    const RELVAL *var, const RELVAL *key, OXLSPEC *specifier,
    const OXLVAL *setval
){
    if (KIND_BYTE(key) != OXL_WORD or Kind_Hook_Table[OXL_MAP].path != &PD_Map)
        return false;
    OXLARR *pairlist = reinterpret_cast<OXLARR *>(PAYLOAD(Any, var).first.node);
    if (pairlist->info.bits & (SERIES_INFO_INACCESSIBLE | SERIES_READ_ONLY))
        return false;
    OXLMAP *map = MAP(pairlist);
    uint32_t n = Map_Word_Pair_At_First_Slot(map, key);
    if (n == 0 or Is_Nulled(setval)) {
        Find_Map_Entry(map, key, specifier, setval, SPECIFIED, false);
        return true;
    }
    OXL_ASSERT(n == Find_Map_Entry(map, key, specifier, nullptr, SPECIFIED, false));
    Derelativize_Cell_Inline(ARR_AT(pairlist, 2 * (n - 1) + 1), setval, SPECIFIED);
    return true;
}

// A SET-PATH! of a word and one picker, assigned as the walk's last step
// would assign it; false (nothing done) when the walk must run.
inline bool Did_Poke_Simple(
    const RELVAL *var, const RELVAL *picker, OXLSPEC *specifier,
    const OXLVAL *setval
){
    if (GET_CELL_FLAG(var, CONST))
        return false;
    uint8_t pk = KIND_BYTE(picker);
    switch (KIND_BYTE(var)) {
      case OXL_OBJECT: {
        if (pk != OXL_WORD)
            return false;
        // Read before the look-up, which then need not keep `var` for it.
        const OXLSER *varlist = reinterpret_cast<const OXLSER *>(
            PAYLOAD(Any, var).first.node);
        RELVAL *slot = Object_Field_Or_Null(var, picker);
        if (
            slot == nullptr or (varlist->info.bits & SERIES_READ_ONLY)
            or GET_CELL_FLAG(slot, PROTECTED)
        ){
            return false;
        }
        Copy_Cell_Value(slot, setval);
        return true; }

      case OXL_BLOCK: {
        if (pk != OXL_INTEGER and (pk != OXL_GET_WORD or Is_Word_Unbound(picker)))
            return false;
        const OXLSER *array = reinterpret_cast<const OXLSER *>(
            PAYLOAD(Any, var).first.node);
        RELVAL *item = Block_Item_Or_Null(var, picker, specifier);
        if (item == nullptr or (array->info.bits & SERIES_READ_ONLY))
            return false;
        Copy_Cell_Value(item, setval);
        return true; }

      case OXL_MAP:
        return Did_Poke_Map_Word(var, picker, specifier, setval);

      default:
        return false;
    }
}

// Did_Simple_Pick's look-up, in line in the simple read as well, where a
// call would cost each read more than the look-up's own work.
[[gnu::always_inline]] inline bool Simple_Pick_Core(
    Simple_Pick *out, const OXLARR *array, OXLSPEC *specifier
){
    const RELVAL *picker;
    const RELVAL *var = Simple_Head_Var(&picker, array, specifier);
    if (var == nullptr)
        return false;
    const RELVAL *cell = Simple_Cell_Or_Null(
        &out->specifier, var, picker, specifier);
    if (cell == nullptr)
        return false;
    out->var = var;
    out->cell = cell;
    return true;
}

}  // namespace

bool Did_Simple_Pick(
    Simple_Pick *out, const OXLARR *array, OXLSPEC *specifier
){
    return Simple_Pick_Core(out, array, specifier);
}


//=//// THE WALK //////////////////////////////////////////////////////////=//

bool Next_Path_Throws(OXLPVS *pvs)
{
    OXL_ASSERT(Is_Path_Walk(pvs));
    OXLFEED *feed = pvs->feed;

    while (not Is_End_Cell(feed->value)) {
        const RELVAL *v = feed->value;

        if (Is_Nulled(pvs->out))
            fail(Error_No_Value_Core(v, feed->specifier));

        OXLVAL *picker = PVS_PICKER(pvs);
        uint8_t vk = KIND_BYTE(v);
        if (vk == OXL_GET_WORD)
            Copy_Word_Var_May_Fail(picker, v, feed->specifier);
        else if (
            vk == OXL_GROUP
            and not Get_Eval_Flag(pvs, EVAL_FLAG_PATH_GROUPS_INERT)
        ){
            if (Get_Eval_Flag(pvs, EVAL_FLAG_PATH_GROUPS_FAIL))
                fail("GROUP! in PATH! used with GET or SET (use REDUCE/EVAL)");
            if (Eval_Any_Array_At_Throws(picker, v, feed->specifier)) {
                Move_Thrown(pvs->out, picker);
                return true;
            }
        }
        else
            Derelativize_Cell(picker, v, feed->specifier);

        Advance_Feed(feed, false);

        if (Is_End_Cell(feed->value) and PVS_IS_SET_PATH(pvs)) {
            if (PVS_OPT_SETVAL(pvs) == Trash_Setval())
                panic("SET-PATH! evaluation ran assignment before path end");
            Poke_Step(pvs, picker);
        }
        else
            Pick_Step(pvs, picker);

        // obj/method is labelled with its last word
        if (
            CELL_KIND(pvs->out) == OXL_ACTION and KIND_BYTE(picker) == OXL_WORD
            and pvs->opt_label == nullptr
        ){
            pvs->opt_label = VAL_WORD_SPELLING(picker);
        }
    }
    return false;
}


// The general walk, apart from the simple paths so that they do not pay
// for setting up its frame.
[[gnu::noinline]] bool Eval_Path_Walk_Throws(
    OXLVAL *out, OXLSTR **opt_label_out, OXLARR *array,
    OXLSPEC *specifier, const OXLVAL *opt_setval, uintptr_t flags
){
    // Leading blanks are the empty places of /a or //a.
    uint32_t first = 0;
    while (KIND_BYTE(ARR_AT(array, first)) == OXL_BLANK)
        ++first;

    if (first >= ARR_LEN(array)) {  // /, // ...: the action of path-0
        Copy_Cell_Value(out, Path_0_Var());
        if (opt_label_out)
            *opt_label_out = nullptr;
        return false;
    }

    OXLFEED feed;
    Setup_Array_Feed(&feed, nullptr, array, first, specifier, 0);

    OXLPVS pvs_record;
    OXLPVS *pvs = &pvs_record;
    Setup_Frame(pvs, &feed, flags | EVAL_FLAG_PATH_WALK);
    Init_End_Cell(out);
    Enter_Frame_Core(out, pvs);  // no varlist: a walk runs no action
    uint32_t dsp = DS_Index;

  #if OXL_CHECKED
    if (opt_setval) {
        const RELVAL *s = opt_setval;
        OXL_ASSERT(not (
            s >= static_cast<const RELVAL *>(ARR_HEAD(DS_Array))
            and s < static_cast<const RELVAL *>(ARR_TAIL(DS_Array))
        ));
    }
  #endif
    OXL_ASSERT(out != opt_setval and out != &pvs->spare);
    pvs->special = opt_setval;
    pvs->opt_label = nullptr;
    pvs->u.ref.cell = nullptr;
    pvs->u.ref.specifier = SPECIFIED;

    const RELVAL *v = feed.value;
    uint8_t vk = KIND_BYTE(v);
    if (vk == OXL_WORD) {
        // Looked up for writing even when the path is only read, so a
        // protected or locked first variable fails either way.
        RELVAL *var = Mutable_Word_Var_May_Fail(v, specifier);
        pvs->u.ref.cell = var;
        Copy_Cell_Value(out, var);
        if (CELL_KIND(out) == OXL_ACTION)
            pvs->opt_label = VAL_WORD_SPELLING(v);
    }
    else if (vk == OXL_GROUP and not (flags & EVAL_FLAG_PATH_GROUPS_INERT)) {
        if (flags & EVAL_FLAG_PATH_GROUPS_FAIL)
            fail("GROUP! in PATH! used with GET or SET (use REDUCE/EVAL)");
        if (Eval_Any_Array_At_Throws(out, v, specifier)) {
            Cancel_Frame(pvs);
            return true;
        }
    }
    else
        Derelativize_Cell(out, v, specifier);

    Advance_Feed(&feed, true);  // the first element stays for messages

    if (Is_End_Cell(feed.value)) {  // one element besides the blanks
        if (opt_setval) {
            if (pvs->u.ref.cell == nullptr)
                fail("Can't update temporary immediate value via SET-PATH!");
            Copy_Cell_Value(pvs->u.ref.cell, opt_setval);
        }
    }
    else {
        if (Is_Nulled(out))
            fail(Error_No_Value_Core(v, specifier));
        if (Next_Path_Throws(pvs)) {
            Cancel_Frame(pvs);
            return true;
        }
        OXL_ASSERT(Is_End_Cell(feed.value));
    }

    if (opt_setval == nullptr and DS_Index > dsp) {
        // The action hook pushed the refinements in the order written:
        // reverse them so the first named is on top.
        RELVAL *lo = DS_AT(dsp + 1);
        RELVAL *hi = DS_AT(DS_Index);
        for (; lo < hi; ++lo, --hi) {
            OXLSTR *s = VAL_WORD_SPELLING(lo);
            PAYLOAD(Any, lo).first.node = PAYLOAD(Any, hi).first.node;
            PAYLOAD(Any, hi).first.node = reinterpret_cast<OXLNOD *>(s);
        }
        OXL_ASSERT(CELL_KIND(out) == OXL_ACTION);

        if (not (flags & EVAL_FLAG_PATH_PUSH_REFINES)) {
            // A value is wanted, not a call: the refinements become a
            // specialization.  The specializee is copied out first, as the
            // result is written to `out`.
            OXLVAL action_cell;
            RELVAL *action = Prepare_Stack_Cell(&action_cell);
            Copy_Cell_Value(action, out);
            if (Specialize_Action_Throws(out, action, pvs->opt_label, nullptr, dsp)) {
                Cancel_Frame(pvs);
                return true;
            }
        }
    }

    if (opt_label_out)
        *opt_label_out = pvs->opt_label;

    // The data stack may hold refinements left for the caller, so the
    // balance check of leaving does not apply.
    Cancel_Frame(pvs);
    OXL_ASSERT(not Is_Evaluator_Throwing_Debug());
    return false;
}

bool Did_Simple_Poke(
    const OXLARR *array, OXLSPEC *specifier, const OXLVAL *setval
){
    const RELVAL *picker;
    const RELVAL *var = Simple_Head_Var(&picker, array, specifier);
    if (var == nullptr)
        return false;
    return Did_Poke_Simple(var, picker, specifier, setval);
}

bool Did_Simple_Get(OXLVAL *out, const OXLARR *array, OXLSPEC *specifier)
{
    // A picked action is left to the walk.
    Simple_Pick pick;
    if (
        not Simple_Pick_Core(&pick, array, specifier)
        or KIND_BYTE(pick.cell) == OXL_ACTION
    ){
        return false;
    }

    // What the walk's step answers: the picked value, constant when
    // picked out of a constant object or block (a map's hook copies its
    // value as it is).
    bool was_const = Simple_Pick_Reads_Const(pick.var);
    Derelativize_Cell_Inline(out, pick.cell, pick.specifier);
    if (was_const)
        SET_CELL_FLAG(out, CONST);
    return true;
}


//=//// PATH! VALUES //////////////////////////////////////////////////////=//

OXLVAL *Init_Any_Path_At_Core(
    RELVAL *out, uint8_t kind, OXLARR *array, uint32_t index,
    OXLNOD *binding
){
    OXL_ASSERT(ANY_PATH_KIND(kind));
    OXL_ASSERT(index == 0);
    (void)index;
    if (ARR_LEN(array) < 2)
        panic(array);
    if (not IS_SER_MANAGED(array))
        Manage_Series(array);
    Reset_Cell_Header_Tracked(out, kind, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, out).first.node = reinterpret_cast<OXLNOD *>(array);
    PAYLOAD(Any, out).second.u = 0;
    Init_Cell_Binding(out, binding);
    return KNOWN(out);
}

bool IS_REFINEMENT(const RELVAL *v)
{
    if (KIND_BYTE(v) != OXL_PATH)
        return false;
    OXLARR *a = Cell_Array(v);
    return ARR_LEN(a) == 2
        and KIND_BYTE(ARR_AT(a, 0)) == OXL_BLANK
        and KIND_BYTE(ARR_AT(a, 1)) == OXL_WORD;
}

OXLVAL *Get_Simple_Value_Into(
    OXLVAL *out, const RELVAL *v, OXLSPEC *specifier)
{
    uint8_t k = KIND_BYTE(v);
    if (k == OXL_WORD or k == OXL_GET_WORD)
        return Copy_Word_Var_May_Fail(out, v, specifier);

    if (k == OXL_PATH or k == OXL_GET_PATH) {
        OXLARR *a = Cell_Array(v);  // fails series-data-freed when freed
        if (Eval_Path_Throws_Core(
            out, nullptr, a, 0, Specifier_Of_Item(specifier, v), nullptr,
            EVAL_FLAG_PATH_GROUPS_FAIL
        )){
            panic("Get_Simple_Value_Into() walk threw without a GROUP!");
        }
        return out;
    }

    return Derelativize_Cell(out, v, specifier);
}

OXLCTX *Resolve_Path(const RELVAL *path, uint32_t *index_out)
{
    *index_out = 0;
    OXLARR *a = Cell_Array(path);
    OXLSPEC *specifier = Array_Cell_Specifier(path);
    const RELVAL *item = ARR_HEAD(a);
    if (not ANY_WORD_KIND(KIND_BYTE(item)))
        return nullptr;
    const RELVAL *var = Word_Var_May_Fail(item, specifier);
    ++item;
    if (Is_End_Cell(item))
        return nullptr;

    for (; not Is_End_Cell(item); ++item) {
        if (not ANY_CONTEXT_KIND(KIND_BYTE(var)) or KIND_BYTE(item) != OXL_WORD)
            return nullptr;
        OXLCTX *c = VAL_CONTEXT(var);  // fails when not accessible
        uint32_t n = Find_Canon_In_Context(c, Cell_Word_Canon(item), false);
        if (Is_End_Cell(item + 1)) {
            *index_out = n;
            return c;
        }
        if (n == 0)
            return nullptr;
        var = CTX_VAR(c, n);
    }
    return nullptr;  // not reached: the loop returns at the last element
}


//=//// PATH HOOKS ////////////////////////////////////////////////////////=//

OXL_R PD_Path(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    if (opt_setval)
        fail("PATH!s are immutable (convert to GROUP! or BLOCK! to mutate)");
    return PD_Array(pvs, picker, nullptr);
}

OXL_R MAKE_Path(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg)
{
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);
    if (KIND_BYTE(arg) != OXL_BLOCK)
        Fail_Bad_Make(kind, arg);

    uintptr_t feed_flags = TG_Top_Frame
        ? (TG_Top_Frame->feed->flags.bits & FEED_FLAG_CONST) : 0;
    OXLFEED feed;
    Setup_Any_Array_Feed(&feed, arg, SPECIFIED, feed_flags);

    OXLFRM frame;
    Setup_Frame(&frame, &feed, EVAL_FLAG_DEFAULT_DEBUG);
    Init_End_Cell(out);
    Enter_Frame(out, &frame);
    uint32_t dsp = DS_Index;

    while (not Is_End_Cell(feed.value)) {
        Init_End_Cell(out);
        frame.dsp_orig = DS_Index;  // values are pushed between steps
        if ((*PG_Eval_Maybe_Stale_Throws)(&frame)) {
            Cancel_Frame(&frame);
            Trim_Data_Stack_To(dsp);
            return &PG_R_Thrown;
        }
        out->header.bits &= ~CELL_FLAG_OUT_MARKED_STALE;

        if (Is_End_Cell(out))  // only invisibles were left
            break;
        uint8_t k = KIND_BYTE(out);
        if (k == OXL_NULLED)
            continue;

        if (ANY_PATH_KIND(k)) {
            OXLARR *pa = Cell_Array(out);
            OXLSPEC *ps = Array_Cell_Specifier(out);
            const RELVAL *item = ARR_HEAD(pa);
            if (KIND_BYTE(item) == OXL_BLANK) {
                if (DS_Index != dsp) {
                    if (KIND_BYTE(DS_AT(DS_Index)) == OXL_BLANK)
                        fail("Cannot merge slashes in MAKE PATH!");
                    ++item;
                }
            }
            else if (
                DS_Index != dsp and KIND_BYTE(DS_AT(DS_Index)) == OXL_BLANK
            ){
                DS_DROP();
            }
            for (; not Is_End_Cell(item); ++item)
                Derelativize_Cell(DS_PUSH(), item, ps);
            continue;
        }

        if (DS_Index != dsp and KIND_BYTE(DS_AT(DS_Index)) == OXL_BLANK)
            DS_DROP();
        Copy_Cell_Value(DS_PUSH(), out);
    }

    OXLARR *a = Pop_Stack_Values_Core(dsp, NODE_FLAG_MANAGED);
    frame.dsp_orig = DS_Index;
    Leave_Frame_Core(&frame);

    if (ARR_LEN(a) < 2)
        fail("MAKE PATH! must produce path of at least length 2");
    return Init_Any_Path_At_Core(out, kind, a, 0, nullptr);
}

namespace {

// The elements of a path pushed one by one, nested paths flattened.
void Push_Path_Items_Flattened(const RELVAL *path, OXLSPEC *specifier) {
    Fail_If_C_Stack_Overflowing(&path);  // recurses per level of nesting
    OXLSPEC *spec = Specifier_Of_Item(specifier, path);
    for (const RELVAL *item = ARR_HEAD(Cell_Array(path));
         not Is_End_Cell(item); ++item
    ){
        if (KIND_BYTE(item) == OXL_PATH)
            Push_Path_Items_Flattened(item, spec);
        else
            Derelativize_Cell(DS_PUSH(), item, spec);
    }
}

constexpr uintptr_t TO_PATH_ARRAY_FLAGS =
    ARRAY_FLAG_HAS_FILE_LINE_UNMASKED | SERIES_FLAG_LINK_NODE_NEEDS_MARK;
static_assert(TO_PATH_ARRAY_FLAGS == 0x800200);

}  // namespace

OXL_R TO_Path(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    uint8_t k = KIND_BYTE(arg);
    if (ANY_PATH_KIND(k)) {  // the array is shared
        Copy_Cell_Value(out, arg);
        *mutable_KIND_BYTE(out) = kind;
        *mutable_MIRROR_BYTE(out) = kind;
        return out;
    }

    uint32_t dsp = DS_Index;
    if (ANY_ARRAY_KIND(k)) {
        OXLSPEC *spec = Array_Cell_Specifier(arg);
        for (const RELVAL *item = Cell_Array_At(arg);
             not Is_End_Cell(item); ++item
        ){
            if (KIND_BYTE(item) == OXL_PATH)
                Push_Path_Items_Flattened(item, spec);
            else
                Derelativize_Cell(DS_PUSH(), item, spec);
        }
        if (DS_Index - dsp < 2) {
            Trim_Data_Stack_To(dsp);
            fail("TO PATH! must produce a path of at least length 2");
        }
    }
    else {  // the word a becomes /a
        Reset_Cell_Header_Tracked(DS_PUSH(), OXL_BLANK, 0);
        Copy_Cell_Value(DS_PUSH(), arg);
    }
    OXLARR *a = Pop_Stack_Values_Core(dsp, TO_PATH_ARRAY_FLAGS);
    return Init_Any_Path_At_Core(out, kind, a, 0, nullptr);
}


//=//// PICK, POKE AND PATH-0 /////////////////////////////////////////////=//

namespace {

// A path-value state over the feed that is always at its end, not pushed:
// out holds a copy of the location and the spare the picker.
void Prep_Pvs(OXLPVS *pvs, OXLVAL *out, const OXLVAL *location,
              const OXLVAL *picker, const OXLVAL *opt_setval)
{
    Setup_Frame(pvs, TG_Frame_Feed_End, EVAL_FLAG_DEFAULT_DEBUG | EVAL_FLAG_PATH_WALK);
    pvs->out = out;
    Copy_Cell_Value(out, location);
    Copy_Cell_Value(&pvs->spare, picker);
    pvs->special = opt_setval;
    pvs->opt_label = nullptr;
    pvs->original = nullptr;
    pvs->u.ref.cell = nullptr;
    pvs->u.ref.specifier = SPECIFIED;
}

}  // namespace

// PICK and POKE of a port are the actor's: it gets the native's frame.
static OXL_R Port_Pick_Poke(OXLFRM *frame, const OXLVAL *port, const char *name)
{
    OXLVAL verb;
    Prepare_Stack_Cell(&verb);
    Init_Any_Word_Cell(&verb, OXL_WORD, Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(name), strlen(name)));
    OXL_R r = Do_Port_Action(frame, port, &verb);
    if (r == R_UNHANDLED)
        fail(Error_No_Port_Action(&verb));
    return r;
}

//
//  pick: native [
//      "Returns the value at a position or key of a value, as a path step does"
//      location [any-value!]
//      picker [any-value!]
//  ]
//
DECLARE_NATIVE(pick)
{
    INCLUDE_PARAMS_OF_PICK;

    const OXLVAL *location = ARG(location);
    const OXLVAL *picker = ARG(picker);

    if (CELL_KIND(location) == OXL_PORT)
        return Port_Pick_Poke(frame_, location, "pick");

    OXLPVS pvs;
    Prep_Pvs(&pvs, D_OUT, location, picker, nullptr);
    bool was_const = GET_CELL_FLAG(location, CONST);

  redo:;
    const OXLVAL *r = Hook_Row_For_Type_Of(D_OUT)->path(
        &pvs, PVS_PICKER(&pvs), nullptr);
    if (r == nullptr or r == D_OUT)
        return r;
    if (r == R_UNHANDLED)
        fail(Error_Bad_Path_Pick(PVS_PICKER(&pvs)));
    if (r == &PG_R_Redo_Checked or r == &PG_R_Redo_Unchecked)
        goto redo;
    if (r == &PG_R_Reference) {
        Derelativize_Cell(D_OUT, pvs.u.ref.cell, pvs.u.ref.specifier);
        if (was_const)
            SET_CELL_FLAG(D_OUT, CONST);
        return D_OUT;
    }
    if (Is_Api_Handle(r))
        return r;  // the evaluator moves it into the output
    panic("Unsupported return value in Path Dispatcher");
}

//
//  poke: native [
//      "Replaces the value at a position or key of a value, as a path assigns"
//      location [any-value!]
//      picker [any-value!]
//      value [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(poke)
{
    INCLUDE_PARAMS_OF_POKE;

    const OXLVAL *location = ARG(location);
    const OXLVAL *picker = ARG(picker);
    const OXLVAL *value = ARG(value);

    if (CELL_KIND(location) == OXL_PORT)
        return Port_Pick_Poke(frame_, location, "poke");

    OXLPVS pvs;
    Prep_Pvs(&pvs, D_OUT, location, picker, value);

    const OXLVAL *r = Hook_Row_For_Type_Of(D_OUT)->path(
        &pvs, PVS_PICKER(&pvs), value);
    if (r == R_UNHANDLED)
        fail(Error_Bad_Path_Poke(PVS_PICKER(&pvs)));
    if (r == &PG_R_Reference)
        Copy_Cell_Value(pvs.u.ref.cell, value);
    else if (r != &PG_R_Invisible) {
        // An immediate answer has nowhere to go back to: the location is a
        // copy with no variable behind it.
        fail(Error_Bad_Value_From_Cell(PVS_PICKER(&pvs)));
    }

    Copy_Cell_Value(D_OUT, value);
    return D_OUT;
}

//
//  path-0: enfix native [
//      "Divides two values, or splits a string or array by the right value"
//      left [<opt> any-value!]
//      right [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(path_0)
{
    INCLUDE_PARAMS_OF_PATH_0;

    OXLVAL *left = ARG(left);
    OXLVAL *right = ARG(right);

    // The call `divide 'left 'right` or `split/into 'left 'right`, with the
    // words bound in lib and the arguments spliced in literally.
    uint8_t lk = KIND_BYTE(left);
    bool split = ANY_STRING_KIND(lk) or ANY_ARRAY_KIND(lk);

    if (not split) {
        // A native of two plain arguments that takes these, as lib's divide
        // does for numbers, runs in this very frame (labelled with its name
        // when the frame has none): no code to build and no frame to push.
        const RELVAL *divide = Lib_Var_Of(&Lib_Divide);
        if (divide != nullptr and Runs_In_Path_0_Frame(divide, frame_)) {
            if (frame_->opt_label == nullptr)
                frame_->opt_label = Canon_Of_Symbol(SYM_DIVIDE);
            INIT_FRM_PHASE(frame_, VAL_ACTION(divide));
            INIT_FRM_BINDING(frame_, VAL_BINDING(divide));
            return &PG_R_Redo_Unchecked;
        }
    }

    uint32_t dsp = DS_Index;
    if (split) {
        uint32_t path_dsp = DS_Index;
        Init_Lib_Word(DS_PUSH(), &Lib_Split);
        Init_Any_Word_Cell(DS_PUSH(), OXL_WORD, Canon_Of_Symbol(SYM_INTO));
        OXLARR *pa = Pop_Stack_Values_Core(path_dsp, NODE_FLAG_MANAGED);
        Init_Any_Path_At_Core(DS_PUSH(), OXL_PATH, pa, 0, nullptr);
    }
    else
        Init_Lib_Word(DS_PUSH(), &Lib_Divide);
    for (const OXLVAL *arg : {left, right}) {
        RELVAL *slot = DS_PUSH();
        if (KIND_BYTE(arg) == OXL_NULLED)
            Reset_Cell_Header_Tracked(slot, OXL_NULLED, 0);
        else
            Copy_Cell_Value(slot, arg);
        Add_Quote_Levels_Core(slot, 1);
    }
    OXLARR *code = Pop_Stack_Values_Core(dsp, NODE_FLAG_MANAGED);
    Push_Guard_Node(code);
    bool threw = Eval_Array_At_Throws(D_OUT, code, 0, SPECIFIED);
    Drop_Guard_Node(code);
    if (threw)
        return &PG_R_Thrown;
    return D_OUT;
}

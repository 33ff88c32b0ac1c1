// Cells in general: header resets and copies, END, trash and unreadable
// cells with origin tracking, the preparation of raw cell memory, the
// binding slot, and the global constant cells.
//
// A cell's persistent bits (CELL_MASK_PERSIST) say where it lives: set when
// its memory is prepared, they survive every reset and copy.  Every Init_
// begins with a reset and records its origin (source file in payload first,
// line in payload second, evaluator tick in extra); what the datatype does
// not overwrite stays for diagnostics.

#pragma once

#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-panic.hpp"


//=//// ORIGIN TRACKING ///////////////////////////////////////////////////=//

inline void Track_Cell_Origin_Debug(
    RELVAL *v, Oxl_Where where = Oxl_Where::current()
){
  #if OXL_CHECKED
    v->payload.first.file = where.file_name();
    v->payload.second.u = where.line();
    v->extra.tick = static_cast<intptr_t>(TG_Eval_Tick);
  #else
    (void)v;
    (void)where;
  #endif
}


//=//// HEADER RESET //////////////////////////////////////////////////////=//

// The header becomes the kind (in both kind and mirror byte) and the given
// cell flags; the persistent node bits stay, every other bit is dropped.
inline void Reset_Cell_Header(
    RELVAL *v, uint8_t kind, uintptr_t flags,
    Oxl_Where where = Oxl_Where::current()
){
    Ensure_Writable_Cell(v, where);
    OXL_ASSERT(kind < OXL_MAX_PLUS_MAX);
    Set_Cell_Header_32(v,
        (v->header.bits & CELL_MASK_PERSIST)
        | (uintptr_t{kind} << 8) | (uintptr_t{kind} << 24) | flags);
}

inline void Reset_Cell_Header_Tracked(
    RELVAL *v, uint8_t kind, uintptr_t flags,
    Oxl_Where where = Oxl_Where::current()
){
    Reset_Cell_Header(v, kind, flags, where);
    Track_Cell_Origin_Debug(v, where);
}


//=//// END ///////////////////////////////////////////////////////////////=//

// An END that is not a writable cell (header 0x80: node bit, kind 0).
extern OXLVAL PG_End_Node;
inline OXLVAL *const END_NODE = &PG_End_Node;

// Zeroes the kind and mirror bytes, and the source line above them; every
// other flag stays.
inline void Init_End_Cell(RELVAL *v, Oxl_Where where = Oxl_Where::current()) {
    Ensure_Writable_Cell(v, where);
    Set_Cell_Header_32(v, v->header.bits & ~uintptr_t{0xFF00FF00});
    Track_Cell_Origin_Debug(v, where);
}


//=//// TRASH AND UNREADABLE CELLS ////////////////////////////////////////=//

// Trash: writable, but not a value (kind and mirror OXL_T_TRASH).
inline void Init_Trash_Cell_Debug(
    RELVAL *v, Oxl_Where where = Oxl_Where::current()
){
    Ensure_Writable_Cell(v, where);
    Set_Cell_Header_32(v, (v->header.bits & CELL_MASK_PERSIST) | 0x35003500);
    Track_Cell_Origin_Debug(v, where);
}

inline bool IS_TRASH_DEBUG(const RELVAL *v) {
    OXL_ASSERT(v->header.bits & NODE_FLAG_CELL);
    return KIND_BYTE_UNCHECKED(v) == OXL_T_TRASH;
}

// A BLANK! whose extra is minus the tick at which it was made: a slot that
// holds no value, which KIND_BYTE refuses to read.
inline OXLVAL *Init_Unreadable_Cell_Debug(
    RELVAL *v, Oxl_Where where = Oxl_Where::current()
){
    Reset_Cell_Header_Tracked(v, OXL_BLANK, 0, where);
    OXLVAL *out = static_cast<OXLVAL *>(v);
    out->extra.tick = static_cast<intptr_t>(TG_Eval_Tick);
    OXL_ASSERT(out->extra.tick > 0);
    out->extra.tick = -out->extra.tick;
    return out;
}

inline bool IS_UNREADABLE_DEBUG(const RELVAL *v) {
    return KIND_BYTE_UNCHECKED(v) == OXL_BLANK and v->extra.tick < 0;
}


//=//// PREPARING RAW MEMORY //////////////////////////////////////////////=//

// Panics with "Cell address %p not aligned to %d bytes".
[[noreturn]] void Panic_Cell_Unaligned(const void *v, Oxl_Where where);

inline void Check_Cell_Alignment(const void *v, Oxl_Where where) {
    if (reinterpret_cast<uintptr_t>(v) % alignof(RELVAL) != 0)
        Panic_Cell_Unaligned(v, where);
}

// A cell in machine stack memory, whatever it held: node, stack lifetime
// and cell bits, holding trash.
inline RELVAL *Prepare_Stack_Cell(
    RELVAL *v, Oxl_Where where = Oxl_Where::current()
){
    Check_Cell_Alignment(v, where);
    Set_Cell_Header_32(v, 0x35003583);
    v->extra.Any.u = 0;  // copies of non-bindable kinds carry extra along
    Track_Cell_Origin_Debug(v, where);
    return v;
}

// A cell of a dynamic array: node and cell bits, kind 0 (a writable cell
// that reads as END).
constexpr uint32_t CELL_HEADER_PREPARED = 0x81;

// What the checked build writes into cells that must be prepared before
// use: a kind, so it is not END, but neither node nor cell bits.
constexpr uint32_t CELL_HEADER_NOT_PREPARED = 0x03000300;

inline void Prepare_Array_Cell(
    RELVAL *v, Oxl_Where where = Oxl_Where::current()
){
    Check_Cell_Alignment(v, where);
    Set_Cell_Header_32(v, CELL_HEADER_PREPARED);
    Track_Cell_Origin_Debug(v, where);
}


//=//// DIAGNOSTIC TRASH //////////////////////////////////////////////////=//

// A pointer that must be set before use alternates, call by call, between
// this marker and null; a flag alternates between true and false.

inline void *const POINTER_TRASH_DEBUG = reinterpret_cast<void *>(0xDECAFBAD);

inline bool IS_POINTER_TRASH_DEBUG(const void *p) {
    return p == POINTER_TRASH_DEBUG;
}

inline bool Trash_Pointer_Alternate_Debug() {
    static bool marker = false;  // one alternation for every pointer type
    marker = not marker;
    return marker;
}

template<class T>
inline void Trash_Pointer_Debug(T **p) {
    *p = Trash_Pointer_Alternate_Debug()
        ? reinterpret_cast<T *>(POINTER_TRASH_DEBUG)
        : nullptr;
}

inline void Trash_Flag_Debug(bool *b) {
    static bool flip = false;
    flip = not flip;
    *b = flip;
}


//=//// THE BINDING SLOT //////////////////////////////////////////////////=//

// The paramlist of the skinner-return-helper native, whose ACTION! cell is
// specific although its binding is a paramlist.  Null until that native is
// made.
extern OXLNOD *PG_Skinner_Return_Helper_Paramlist;

inline OXLNOD *VAL_BINDING(const RELVAL *v) {
    OXL_ASSERT(Is_Bindable(v));
    return EXTRA(Binding, v).node;
}

inline const OXLSER *Binding_Series(const OXLNOD *binding) {
    return reinterpret_cast<const OXLSER *>(binding);
}

// Relative: bound to a function's parameters, so usable only with a
// specifier frame.
inline bool IS_RELATIVE(const RELVAL *v) {
    if (not Is_Bindable(v))
        return false;
    const OXLNOD *binding = EXTRA(Binding, v).node;
    if (binding == nullptr)
        return false;
    if (
        KIND_BYTE_UNCHECKED(v) == OXL_ACTION
        and PG_Skinner_Return_Helper_Paramlist != nullptr
        and PAYLOAD(Any, v).first.node == PG_Skinner_Return_Helper_Paramlist
    ){
        return false;
    }
    return (binding->header.bits & ARRAY_FLAG_IS_PARAMLIST) != 0;
}

inline bool IS_SPECIFIC(const RELVAL *v) {
    return not IS_RELATIVE(v);
}

inline OXLVAL *KNOWN(RELVAL *v) {
    OXL_ASSERT(IS_END(v) or IS_SPECIFIC(v));
    return static_cast<OXLVAL *>(v);
}

inline const OXLVAL *KNOWN(const RELVAL *v) {
    OXL_ASSERT(IS_END(v) or IS_SPECIFIC(v));
    return static_cast<const OXLVAL *>(v);
}

// Stores the binding and checks it: never a cell; a managed one is a
// paramlist or varlist (or, for a VARARGS!, a non-dynamic array); an
// unmanaged one is allowed in a transient cell, else only as the varlist of
// a frame still on the stack bound from a stack cell.
inline void Init_Cell_Binding(RELVAL *v, OXLNOD *binding) {
    EXTRA(Binding, v).node = binding;
  #if OXL_CHECKED
    if (binding == nullptr)
        return;
    OXL_ASSERT(not (binding->header.bits & NODE_FLAG_CELL));
    if (binding->header.bits & NODE_FLAG_MANAGED) {
        OXL_ASSERT_AS(
            (binding->header.bits & ARRAY_FLAG_IS_PARAMLIST)
            or (binding->header.bits & ARRAY_FLAG_IS_VARLIST)
            or (
                KIND_BYTE_UNCHECKED(v) == OXL_VARARGS
                and not IS_SER_DYNAMIC(Binding_Series(binding))
            ),
            "binding->header.bits & ARRAY_FLAG_IS_PARAMLIST"
            " or binding->header.bits & ARRAY_FLAG_IS_VARLIST"
            " or ( IS_VARARGS(v) and not IS_SER_DYNAMIC(binding) )"
        );
    }
    else if (not (v->header.bits & NODE_FLAG_TRANSIENT)) {
        OXL_ASSERT(v->header.bits & CELL_FLAG_STACK_LIFETIME);
        OXL_ASSERT(binding->header.bits & SERIES_FLAG_STACK_LIFETIME);
    }
  #endif
}

// The binding store used by copying (c-value.cpp).  A QUOTED! cell whose
// inner value takes a different binding gets a pairing of its own; an
// unmanaged binding (a frame's varlist still on the stack) stored into a
// cell that is not transient is handed to the collector.
void Set_Binding_May_Manage_Core(RELVAL *v, OXLNOD *binding);

// Its common cases in line: no binding or a managed one, in a cell that is
// not a QUOTED!, is just stored.
inline void Set_Binding_May_Manage(RELVAL *v, OXLNOD *binding) {
    if (
        KIND_BYTE_UNCHECKED(v) != OXL_QUOTED
        and (binding == nullptr or (binding->header.bits & NODE_FLAG_MANAGED))
    ){
        EXTRA(Binding, v).node = binding;
        return;
    }
    Set_Binding_May_Manage_Core(v, binding);
}

// Whether v is an argument cell of the running frame whose varlist is
// `varlist`, or of a frame above it on the stack.  Such a cell may hold a
// binding to that varlist while it stays unmanaged: the cell's frame ends
// first, and a varlist that outlives its frame hands the unmanaged
// bindings of its cells to the collector when that frame ends
// (Manage_Stack_Bindings).
bool Is_Arg_Cell_Of_Frame_Since(const RELVAL *v, const OXLNOD *varlist);

// Hands to the collector every frame varlist still unmanaged that a cell
// between head and tail is bound to.
void Manage_Stack_Bindings(const RELVAL *head, const RELVAL *tail);

// Unbinds a word: no binding, and an index that reads as -1.
inline void Clear_Word_Binding(RELVAL *v) {
    OXL_ASSERT(Is_Bindable(v));
    EXTRA(Binding, v).node = nullptr;
    PAYLOAD(Any, v).second.i32 = -1;
}

inline void Set_Cell_First_Node(
    RELVAL *v, OXLNOD *node, Oxl_Where where = Oxl_Where::current()
){
    READABLE(v, where);
    OXL_ASSERT(GET_CELL_FLAG(v, FIRST_IS_NODE));
    PAYLOAD(Any, v).first.node = node;
}


//=//// COPYING ///////////////////////////////////////////////////////////=//

// out keeps its persistent bits and takes the rest of v's header, without
// v's node byte, CELL_FLAG_PROTECTED or CELL_FLAG_UNEVALUATED.  So a copy
// into a stack cell stays a stack cell, a copy out of an API handle is not
// an API handle, and a copy of a protected cell is writable.  (In line: the
// compiler otherwise calls an out-of-line copy of these few instructions
// from the large functions of argument fulfilment.)
[[gnu::always_inline]] inline void Copy_Cell_Header(
    RELVAL *out, const RELVAL *v, Oxl_Where where = Oxl_Where::current()
){
    OXL_ASSERT(out != v);
    OXL_ASSERT(KIND_BYTE_UNCHECKED(v) != OXL_0_END);
    READABLE(v, where);
    Ensure_Writable_Cell(out, where);
    Set_Cell_Header_32(out,
        (out->header.bits & CELL_MASK_PERSIST)
        | (v->header.bits & CELL_MASK_COPIED));
}

// A full copy of a specific cell (in line: a call would cost as much).
[[gnu::always_inline]] inline OXLVAL *Copy_Cell_Value(
    RELVAL *out, const RELVAL *v, Oxl_Where where = Oxl_Where::current()
){
    Copy_Cell_Header(out, v, where);
    out->payload = v->payload;
    if (not Is_Bindable(v))
        out->extra = v->extra;
    else
        Set_Binding_May_Manage(out, EXTRA(Binding, v).node);
    return KNOWN(out);
}

// Verbatim copy of all four words between cells that live alike.
inline void Copy_Cell_Bits(
    RELVAL *out, const RELVAL *v, Oxl_Where where = Oxl_Where::current()
){
    OXL_ASSERT(out != v);
    OXL_ASSERT(KIND_BYTE_UNCHECKED(v) != OXL_0_END);
    Ensure_Writable_Cell(out, where);
    OXL_ASSERT(
        (out->header.bits & CELL_MASK_PERSIST)
        == (v->header.bits & CELL_MASK_PERSIST)
    );
    *out = *v;
}


//=//// SMALL CELL HELPERS ////////////////////////////////////////////////=//

inline OXLVAL *Init_Nulled(RELVAL *out, Oxl_Where where = Oxl_Where::current()) {
    Reset_Cell_Header_Tracked(out, OXL_NULLED, 0, where);
    return KNOWN(out);
}

inline OXLVAL *Init_Void(RELVAL *out, Oxl_Where where = Oxl_Where::current()) {
    Reset_Cell_Header_Tracked(out, OXL_VOID, 0, where);
    return KNOWN(out);
}

inline OXLVAL *Init_Blank(RELVAL *out, Oxl_Where where = Oxl_Where::current()) {
    Reset_Cell_Header_Tracked(out, OXL_BLANK, 0, where);
    return KNOWN(out);
}

inline bool Is_Nulled(const RELVAL *v) {
    return KIND_BYTE(v) == OXL_NULLED;
}

// True for an END cell, without the checks of IS_END.
inline bool Is_End_Cell(const RELVAL *v) {
    return SECOND_BYTE(v->header) == 0;
}

inline bool Is_Stale(const RELVAL *v) {
    return (v->header.bits & CELL_FLAG_OUT_MARKED_STALE) != 0;
}

inline void Mark_Stale(RELVAL *v) {
    v->header.bits |= CELL_FLAG_OUT_MARKED_STALE;
}

inline void Clear_Stale(RELVAL *v) {
    v->header.bits &= ~CELL_FLAG_OUT_MARKED_STALE;
}

// A cell in the machine stack of the function that declares it, prepared
// afresh (holding trash).  The collector does not see it: guard it while
// it holds a series across an evaluation.
struct Local_Cell {
    OXLVAL cell;
    Local_Cell() { Prepare_Stack_Cell(&cell); }
    OXLVAL *operator&() { return &cell; }
};

// A Local_Cell that reads as END until it is written.
struct Local_End_Cell {
    OXLVAL cell;
    Local_End_Cell() { Prepare_Stack_Cell(&cell); Init_End_Cell(&cell); }
    OXLVAL *operator&() { return &cell; }
};


//=//// GLOBAL CONSTANT CELLS /////////////////////////////////////////////=//

extern OXLVAL PG_Nulled_Cell;
extern OXLVAL PG_Blank_Value;
extern OXLVAL PG_False_Value;
extern OXLVAL PG_True_Value;
extern OXLVAL PG_Void_Value;

// Results of dispatchers and path hooks, told apart by their pseudo-kinds.
extern OXLVAL PG_R_Thrown;
extern OXLVAL PG_R_Invisible;
extern OXLVAL PG_R_Redo_Unchecked;
extern OXLVAL PG_R_Redo_Checked;
extern OXLVAL PG_R_Reference;
extern OXLVAL PG_R_Immediate;

// Writes the END node's header (0x80).
void Startup_End_Node(void);

// Fills the constant and result cells; start-up runs it before the
// pointer-detection self-test.
void Startup_Constant_Cells(void);

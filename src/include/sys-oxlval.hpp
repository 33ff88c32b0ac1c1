// The value cell.
//
// A cell is four pointer-sized words: a header (node byte, kind byte, cell
// flag byte, mirror byte), an extra word (the binding of a bindable value, or
// per-kind data), and a two-word payload.  OXLVAL is a specific cell, RELVAL
// one whose binding may be relative to a function's parameters; their
// layouts are the same, and an OXLVAL converts to a RELVAL implicitly, the
// other way only through KNOWN (see sys-value.hpp).
//
// Guarded access: READABLE, Ensure_Writable_Cell, IS_END, KIND_BYTE and
// VAL_TYPE take the caller's source position (a defaulted argument) and
// panic with a one-line message when handed something that is not a usable
// cell.  The checked configuration runs every guard; the release
// configuration drops all but the VAL_TYPE refusals.

#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <type_traits>

#include "sys-oxlnod.hpp"
#include "sys-ordered.hpp"
#include "sys-panic.hpp"

// The source position that guarded accessors report.  Callers that pass on
// their own caller's position hand it down explicitly.
using Oxl_Where = std::source_location;


//=//// CELL FLAGS (header byte 2) ////////////////////////////////////////=//

constexpr uintptr_t CELL_FLAG_EXPLICITLY_MUTABLE = 0x10000;
constexpr uintptr_t CELL_FLAG_CONST = 0x20000;
constexpr uintptr_t CELL_FLAG_NEWLINE_BEFORE = 0x40000;
constexpr uintptr_t CELL_FLAG_PUSH_PARTIAL = 0x80000;
constexpr uintptr_t CELL_FLAG_UNEVALUATED = 0x100000;
constexpr uintptr_t CELL_FLAG_SECOND_IS_NODE = 0x200000;
constexpr uintptr_t CELL_FLAG_FIRST_IS_NODE = 0x400000;
constexpr uintptr_t CELL_FLAG_PROTECTED = 0x800000;

// The node byte's marked bit is a scratch mark in cells, used by four
// algorithms under their own names.
constexpr uintptr_t CELL_FLAG_ARG_MARKED_CHECKED = NODE_FLAG_MARKED;
constexpr uintptr_t CELL_FLAG_BIND_MARKED_REUSE = NODE_FLAG_MARKED;
constexpr uintptr_t CELL_FLAG_FETCHED_MARKED_TEMPORARY = NODE_FLAG_MARKED;
constexpr uintptr_t CELL_FLAG_OUT_MARKED_STALE = NODE_FLAG_MARKED;

// The node-byte bits a cell keeps across resets and copies: they say where
// the cell lives, and only the owner of its memory sets them.
constexpr uintptr_t CELL_MASK_PERSIST =
    NODE_FLAG_NODE | NODE_FLAG_MANAGED | NODE_FLAG_TRANSIENT | NODE_FLAG_ROOT
    | CELL_FLAG_STACK_LIFETIME | NODE_FLAG_CELL;
static_assert(CELL_MASK_PERSIST == 0xAF);

// What a header copy takes from its source: the kind, mirror and cell flag
// bytes except the protected and unevaluated flags.  None of the source's
// node byte travels (its free and marked bits least of all).
constexpr uintptr_t CELL_MASK_COPIED = 0xFF6FFF00;
static_assert(CELL_MASK_COPIED == (
    0xFFFFFF00 & ~(CELL_FLAG_PROTECTED | CELL_FLAG_UNEVALUATED)));

// A cell with either bit refuses every write.
constexpr uintptr_t CELL_MASK_NOT_WRITABLE = NODE_FLAG_FREE | CELL_FLAG_PROTECTED;
static_assert(CELL_MASK_NOT_WRITABLE == 0x800040);

constexpr uintptr_t CELL_MASK_ACTION =
    CELL_FLAG_FIRST_IS_NODE | CELL_FLAG_SECOND_IS_NODE;
constexpr uintptr_t CELL_MASK_CONTEXT =
    CELL_FLAG_FIRST_IS_NODE | CELL_FLAG_SECOND_IS_NODE;
constexpr uintptr_t CELL_MASK_VARARGS = CELL_FLAG_SECOND_IS_NODE;
static_assert(CELL_MASK_ACTION == 0x600000 and CELL_MASK_VARARGS == 0x200000);



//=//// LAYOUT ////////////////////////////////////////////////////////////=//

// One payload word, read as whatever the kind keeps there.
union OxlCellWord {
    void *p;
    OXLNOD *node;
    const char *file;   // origin tracking: the source file of the Init_
    uintptr_t u;
    intptr_t i;
    int32_t i32;        // the low 32 bits (an index, a line)
    uint32_t u32;
};
static_assert(sizeof(OxlCellWord) == 8);

struct Payload_Any {
    OxlCellWord first;
    OxlCellWord second;
};

struct Extra_Binding {
    OXLNOD *node;       // null for unbound
};

union Extra_Any {
    uintptr_t u;
    intptr_t i;
    void *p;
    OXLNOD *node;
    int32_t i32;
    uint32_t u32;
};

union OxlExtra {
    intptr_t tick;      // origin tracking; negated in an unreadable BLANK!
    Extra_Binding Binding;
    Extra_Any Any;
};
static_assert(sizeof(OxlExtra) == 8);

struct alignas(8) RELVAL {
    OXLHDR header;
    OxlExtra extra;
    Payload_Any payload;
};

struct OXLVAL : RELVAL {};

static_assert(sizeof(RELVAL) == 32, "cells are 32 bytes");
static_assert(sizeof(OXLVAL) == 32);
static_assert(alignof(RELVAL) == 8);
static_assert(std::is_standard_layout_v<RELVAL>);
static_assert(std::is_standard_layout_v<OXLVAL>);
static_assert(std::is_trivially_copyable_v<RELVAL>);
static_assert(offsetof(RELVAL, header) == 0);
static_assert(offsetof(RELVAL, extra) == 8);
static_assert(offsetof(RELVAL, payload) == 16);
static_assert(offsetof(RELVAL, payload.first) == 16);
static_assert(offsetof(RELVAL, payload.second) == 24);


//=//// TYPED VIEWS OF EXTRA AND PAYLOAD //////////////////////////////////=//

// `PAYLOAD(Any, v).first`, `EXTRA(Binding, v).node`: the first argument is a
// view tag naming how the words are read.  A datatype that lays out its own
// payload defines a tag with `using Payload = <its struct>` (or `Extra`).

struct Any_View {
    using Payload = Payload_Any;
    using Extra = Extra_Any;
};
struct Binding_View {
    using Extra = Extra_Binding;
};
inline constexpr Any_View Any{};
inline constexpr Binding_View Binding{};

template<class View>
inline typename View::Payload &PAYLOAD(View, RELVAL *v) {
    static_assert(sizeof(typename View::Payload) <= sizeof(Payload_Any));
    return *reinterpret_cast<typename View::Payload *>(&v->payload);
}

template<class View>
inline const typename View::Payload &PAYLOAD(View, const RELVAL *v) {
    static_assert(sizeof(typename View::Payload) <= sizeof(Payload_Any));
    return *reinterpret_cast<const typename View::Payload *>(&v->payload);
}

template<class View>
inline typename View::Extra &EXTRA(View, RELVAL *v) {
    static_assert(sizeof(typename View::Extra) <= sizeof(OxlExtra));
    return *reinterpret_cast<typename View::Extra *>(&v->extra);
}

template<class View>
inline const typename View::Extra &EXTRA(View, const RELVAL *v) {
    static_assert(sizeof(typename View::Extra) <= sizeof(OxlExtra));
    return *reinterpret_cast<const typename View::Extra *>(&v->extra);
}


//=//// HEADER BITS ///////////////////////////////////////////////////////=//

// Every header write of a cell stores the 32 header bits given and zeroes
// the rest of the word: the source line below.  So a cell written into an
// array that keeps the lines of its values says "line not known" unless
// whoever wrote it sets the line afterwards (the scanner, Keep_Source_Lines),
// and no slot keeps the line of the value it held before, nor whatever its
// raw memory held.
inline void Set_Cell_Header_32(RELVAL *v, uintptr_t bits) {
    v->header.bits = static_cast<uint32_t>(bits);
}

inline bool Get_Cell_Flag(const RELVAL *v, uintptr_t flag) {
    return (v->header.bits & flag) != 0;
}

// The upper half of the header word of a cell in an array that carries
// ARRAY_FLAG_CELL_LINES holds the source line the scanner read the value
// on (0: not known), so that an error can name the line of the expression
// that failed.  Header writes zero it (Set_Cell_Header_32); flag changes
// and moves of whole cells keep it.  In any other cell it means nothing.
inline uint32_t Cell_Source_Line(const RELVAL *v) {
    return reinterpret_cast<const uint32_t *>(&v->header)[1];
}

inline void Set_Cell_Source_Line(RELVAL *v, uint32_t line) {
    reinterpret_cast<uint32_t *>(&v->header)[1] = line;
}

inline void Set_Cell_Flag(RELVAL *v, uintptr_t flag) {
    v->header.bits |= flag;
}

inline void Clear_Cell_Flag(RELVAL *v, uintptr_t flag) {
    v->header.bits &= ~flag;
}

// By flag name without its CELL_FLAG_ prefix: GET_CELL_FLAG(v, CONST).
#define GET_CELL_FLAG(v, name) Get_Cell_Flag((v), CELL_FLAG_##name)
#define SET_CELL_FLAG(v, name) Set_Cell_Flag((v), CELL_FLAG_##name)
#define CLEAR_CELL_FLAG(v, name) Clear_Cell_Flag((v), CELL_FLAG_##name)

inline uint8_t KIND_BYTE_UNCHECKED(const RELVAL *v) {
    return SECOND_BYTE(v->header);
}

inline uint8_t MIRROR_BYTE(const RELVAL *v) {
    return FOURTH_BYTE(v->header);
}

// The kind without quote levels; no guard.
inline Oxl_Kind CELL_KIND_UNCHECKED(const RELVAL *v) {
    return static_cast<Oxl_Kind>(MIRROR_BYTE(v));
}

inline Oxl_Kind CELL_KIND(const RELVAL *v) {
    return static_cast<Oxl_Kind>(MIRROR_BYTE(v));
}


//=//// GUARD FAILURES (c-value.cpp) //////////////////////////////////////=//

// Prints the message as one line, then panics on v at the given position.
[[noreturn]] void Panic_Cell_Access(
    const void *v, const char *message, Oxl_Where where);

// The readable check failed: reports a non-cell or a non-node.
[[noreturn]] void Panic_Cell_Not_Readable(const void *v, Oxl_Where where);

// KIND_BYTE was handed something other than a readable cell or an END.
[[noreturn]] void Panic_Kind_Byte(const RELVAL *v, Oxl_Where where);


//=//// GUARDED ACCESS ////////////////////////////////////////////////////=//

template<class T>
concept Oxl_Cell_Pointee =
    std::is_same_v<std::remove_const_t<T>, RELVAL>
    or std::is_same_v<std::remove_const_t<T>, OXLVAL>;

// v, when it has both the node and the cell bit.
template<Oxl_Cell_Pointee T>
inline T *READABLE(T *v, Oxl_Where where = Oxl_Where::current()) {
  #if OXL_CHECKED
    if ((v->header.bits & (NODE_FLAG_NODE | NODE_FLAG_CELL))
        != (NODE_FLAG_NODE | NODE_FLAG_CELL))
        Panic_Cell_Not_Readable(v, where);
  #else
    (void)where;
  #endif
    return v;
}

// v, when it is readable and neither free nor protected.
template<Oxl_Cell_Pointee T>
    requires (not std::is_const_v<T>)
inline T *Ensure_Writable_Cell(T *v, Oxl_Where where = Oxl_Where::current()) {
  #if OXL_CHECKED
    READABLE(v, where);
    if (v->header.bits & CELL_MASK_NOT_WRITABLE)
        Panic_Cell_Access(v, "Protected/free cell passed to writing routine", where);
  #else
    (void)where;
  #endif
    return v;
}

// True when the second byte is zero: an END, whether a cell or not.
inline bool IS_END(const RELVAL *v, Oxl_Where where = Oxl_Where::current()) {
  #if OXL_CHECKED
    if (v->header.bits & NODE_FLAG_FREE)
        Panic_Cell_Access(v, "NOT_END() called on garbage", where);
    if (SECOND_BYTE(v->header) == 0)
        return true;
    if (not (v->header.bits & NODE_FLAG_CELL))
        Panic_Cell_Access(v, "IS_END() found non-END pointer that's not a cell", where);
    return false;
  #else
    (void)where;
    return SECOND_BYTE(v->header) == 0;
  #endif
}

inline bool NOT_END(const RELVAL *v, Oxl_Where where = Oxl_Where::current()) {
    return not IS_END(v, where);
}

// The kind byte, quote levels included.  Refuses unreadable BLANK!s, freed
// cells and non-cells; an END (cell or not) reads as 0.
inline uint8_t KIND_BYTE(const RELVAL *v, Oxl_Where where = Oxl_Where::current()) {
  #if OXL_CHECKED
    uintptr_t b0 = v->header.bits & (NODE_FLAG_NODE | NODE_FLAG_CELL | NODE_FLAG_FREE);
    if (b0 == (NODE_FLAG_NODE | NODE_FLAG_CELL)) {
        if (SECOND_BYTE(v->header) == OXL_BLANK and v->extra.tick < 0)
            Panic_Kind_Byte(v, where);  // unreadable
        return SECOND_BYTE(v->header);
    }
    if (SECOND_BYTE(v->header) == 0 and (b0 & NODE_FLAG_NODE))
        return 0;
    if (not (b0 & NODE_FLAG_CELL) or (b0 & NODE_FLAG_FREE))
        Panic_Kind_Byte(v, where);
  #else
    (void)where;
  #endif
    return SECOND_BYTE(v->header);
}

// Address of the kind byte of a writable cell, for retyping in place; the
// mirror byte is written beside it through mutable_MIRROR_BYTE.
inline uint8_t *mutable_KIND_BYTE(RELVAL *v, Oxl_Where where = Oxl_Where::current()) {
    Ensure_Writable_Cell(v, where);
    return mutable_SECOND_BYTE(v);
}

inline uint8_t *mutable_MIRROR_BYTE(RELVAL *v, Oxl_Where where = Oxl_Where::current()) {
    Ensure_Writable_Cell(v, where);
    return mutable_FOURTH_BYTE(v);
}

// The datatype of a value: QUOTED! for any quoted value, else the kind.
// Refuses END and pseudo-kinds.  NULLED is a valid answer.
[[noreturn]] void Panic_Val_Type_End(const RELVAL *v, Oxl_Where where);
[[noreturn]] void Panic_Val_Type_Pseudo(const RELVAL *v, Oxl_Where where);

inline Oxl_Kind VAL_TYPE(const RELVAL *v, Oxl_Where where = Oxl_Where::current()) {
    uint8_t k = KIND_BYTE(v, where);
    if (k == OXL_0_END)
        Panic_Val_Type_End(v, where);
    if ((k % OXL_64) >= OXL_MAX)
        Panic_Val_Type_Pseudo(v, where);
    if (k >= OXL_64)
        return OXL_QUOTED;
    return static_cast<Oxl_Kind>(k);
}


//=//// BINDABILITY ///////////////////////////////////////////////////////=//

// Only bindable cells (OBJECT! and up) have a binding in extra.
inline bool Is_Bindable(const RELVAL *v) {
    return CELL_KIND(v) >= OXL_OBJECT;
}

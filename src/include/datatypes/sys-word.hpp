// Symbols (interned word spellings), synonym rings, symbol numbers, and the
// accessors of word values.
//
// The same UTF-8 text always interns to the same spelling node, so words
// compare by pointer.  Spellings that differ only in case are distinct nodes
// joined in a circular synonym ring (through LINK) around one of them, the
// canon (SERIES_INFO_STRING_CANON); binding and caseless comparison go
// through the canon.  "Differ only in case" means equal under simple case
// folding, and the canon table hashes the folded text, so every such pair
// meets in one ring.
//
// A spelling's header bytes 2 (high) and 3 (low) hold its symbol number: its
// position in the boot word list, or 0.  Every member of a ring carries the
// canon's number.  Only the canon uses MISC, for the binder's index pair.
//
// A word value (ANY-WORD!) holds its spelling in payload first (with
// CELL_FLAG_FIRST_IS_NODE), its binding in extra (null when unbound), and its
// index in the binding in the low 32 bits of payload second (-1 unbound).

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-string.hpp"
#include "sys-value.hpp"

#include "tmp-symbols.hpp"


//=//// TABLES (c-word.cpp) ///////////////////////////////////////////////=//

// Open-addressed canon table: null, a canon, or DELETED_CANON per slot.
extern OXLSER *PG_Canons_By_Hash;
extern uint32_t PG_Num_Canon_Slots_In_Use;  // canons and deleted markers
extern uint32_t PG_Num_Canon_Deleteds;

// The marker of a slot whose canon died; never a spelling.
extern OXLSTR *const DELETED_CANON;

// Entry n is the canon of symbol n; entry 0 is a trash pointer; a null
// entry follows the last canon.
extern OXLSER *PG_Symbol_Canons;

extern OXLSTR *PG_Bar_Canon;  // canon of symbol 177, the word "|"


//=//// SPELLINGS /////////////////////////////////////////////////////////=//

inline bool Is_Canon(const OXLSTR *s) {
    return Get_Series_Info(s, SERIES_INFO_STRING_CANON);
}

inline OXLSTR *LINK_Synonym(const OXLSTR *s) {
    return static_cast<OXLSTR *>(LINK(s).node);
}

inline OXLSTR *STR_CANON(const OXLSTR *s) {
    OXL_ASSERT(IS_STR_SYMBOL(s));
    const OXLSTR *t = s;
    while (!Is_Canon(t))
        t = LINK_Synonym(t);
    return const_cast<OXLSTR *>(t);
}

// The hash of the spelling's text (Hash_UTF8, which folds case, so every
// spelling of a canon has its canon's), kept in its node when interned:
// map keys and set members that are words are hashed without their text.
inline uint32_t STR_HASH(const OXLSTR *s) {
    OXL_ASSERT(IS_STR_SYMBOL(s));
    return static_cast<uint32_t>(s->hash);
}

// The symbol number stored in this spelling's own header.
inline uint16_t Symbol_Of_Spelling_Raw(const OXLSTR *s) {
    return static_cast<uint16_t>(
        (uint16_t{THIRD_BYTE(s->header)} << 8) | FOURTH_BYTE(s->header));
}

inline void Set_Spelling_Symbol_Raw(OXLSTR *s, uint16_t sym) {
    s->header.bits = (s->header.bits & ~uintptr_t{0xFFFF0000})
        | (uintptr_t{static_cast<uint8_t>(sym >> 8)} << 16)
        | (uintptr_t{static_cast<uint8_t>(sym & 0xFF)} << 24);
}

inline uint16_t STR_SYMBOL(const OXLSTR *s) {
    OXL_ASSERT(IS_STR_SYMBOL(s));
    uint16_t sym = Symbol_Of_Spelling_Raw(s);
    OXL_ASSERT(sym == Symbol_Of_Spelling_Raw(STR_CANON(s)));
    return sym;
}

inline OXLSTR *Canon_Of_Symbol(uint16_t sym) {
    OXL_ASSERT(sym != 0);
    OXL_ASSERT(sym < SER_USED(PG_Symbol_Canons));
    return reinterpret_cast<OXLSTR **>(Series_Data_Raw(PG_Symbol_Canons))[sym];
}


//=//// INTERNING AND SYMBOL NUMBERS //////////////////////////////////////=//

OXLSTR *Intern_UTF8_Managed(const uint8_t *utf8, size_t size);

// The same for bytes known to hold no zero byte (the scanner's words: their
// text was checked for zero bytes as a whole).
OXLSTR *Intern_UTF8_Nonzero_Managed(const uint8_t *utf8, size_t size);

// Zero-terminated UTF-8, a string series, or an ANY-WORD! or ANY-STRING!
// cell (told apart by their first byte).
OXLSTR *Intern(const void *p);

uint32_t Get_Hash_Prime_May_Fail(uint64_t size);
uint32_t Try_Get_Hash_Prime(uint64_t size);

// Called by the pools when a spelling's data is freed: unlinks it from its
// ring and, for a canon, hands its slot to the next spelling of the ring or
// leaves a deleted marker.
void GC_Kill_Interning(OXLSTR *s);

// Starts the canon table, sized for the canons expected (0: one slot).
void Startup_Interning(uint32_t expected_canons = 0);
void Startup_Symbols(OXLARR *words);
void Shutdown_Symbols(void);
void Shutdown_Interning(void);


//=//// WORD VALUES ///////////////////////////////////////////////////////=//

inline OXLSTR *VAL_WORD_SPELLING(const RELVAL *v) {
    OXL_ASSERT(ANY_WORD_KIND(CELL_KIND(v)));
    return static_cast<OXLSTR *>(
        reinterpret_cast<OXLSER *>(PAYLOAD(Any, v).first.node));
}

inline OXLSTR *Cell_Word_Canon(const RELVAL *v) {
    return STR_CANON(VAL_WORD_SPELLING(v));
}

// The stored spelling of a word that must itself hold a canon.
inline OXLSTR *VAL_STORED_CANON(const RELVAL *v) {
    OXLSTR *s = VAL_WORD_SPELLING(v);
    OXL_ASSERT(Is_Canon(s));
    return s;
}

inline uint16_t VAL_WORD_SYM(const RELVAL *v) {
    return STR_SYMBOL(VAL_WORD_SPELLING(v));
}

inline bool Is_Word_Unbound(const RELVAL *v) {
    OXL_ASSERT(ANY_WORD_KIND(CELL_KIND(v)));
    return EXTRA(Binding, v).node == nullptr;
}

inline int32_t Bound_Word_Index(const RELVAL *v) {
    OXL_ASSERT(ANY_WORD_KIND(CELL_KIND(v)));
    OXL_ASSERT(!Is_Word_Unbound(v));
    int32_t i = PAYLOAD(Any, v).second.i32;
    OXL_ASSERT(i > 0);
    return i;
}

// An unbound word of the given ANY-WORD! kind.
inline RELVAL *Init_Any_Word_Cell(
    RELVAL *out, Oxl_Kind kind, OXLSTR *spelling,
    Oxl_Where where = Oxl_Where::current()
){
    OXL_ASSERT(ANY_WORD_KIND(kind));
    OXL_ASSERT(IS_STR_SYMBOL(spelling));
    Reset_Cell_Header_Tracked(out, kind, CELL_FLAG_FIRST_IS_NODE, where);
    PAYLOAD(Any, out).first.node = NOD(spelling);
    PAYLOAD(Any, out).second.u = 0;
    Clear_Word_Binding(out);
    return out;
}

// Strict: -1, 0 or 1 by the spellings' bytes.  Not strict: 0 when both
// spellings share a canon, else -1 or 1 in caseless order.
int Compare_Word(const RELVAL *a, const RELVAL *b, bool strict);

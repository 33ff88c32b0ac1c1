// TYPESET! bits and parameter cells.
//
// A typeset is 64 bits, one per kind or pseudo-kind number: bits 0-31 in the
// low 32 bits of payload second, bits 32-63 in the low 32 bits of extra.  A
// parameter (or key) cell has the same layout with its spelling in payload
// first; its kind byte is its parameter class (52-57) while its mirror byte
// stays TYPESET!.  Bits 52-63 carry parameter properties.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"

struct Extra_Typeset {
    uint32_t high_bits;   // typeset bits 32-63
    uint32_t unused;
};
static_assert(sizeof(Extra_Typeset) == sizeof(OxlExtra));

struct Payload_Typeset {
    OXLNOD *spelling;     // parameters and keys only
    uint32_t low_bits;    // typeset bits 0-31
    uint32_t unused;
};
static_assert(sizeof(Payload_Typeset) == sizeof(Payload_Any));

struct Typeset_View {
    using Payload = Payload_Typeset;
    using Extra = Extra_Typeset;
};
inline constexpr Typeset_View Typeset{};

// Whether bit n (a kind, a pseudo-kind or a parameter property) is set.
inline bool TYPE_CHECK(const RELVAL *v, unsigned n) {
    OXL_ASSERT(CELL_KIND(v) == OXL_TYPESET);
    OXL_ASSERT(n < OXL_MAX_PLUS_MAX);
    if (n < 32)
        return (PAYLOAD(Typeset, v).low_bits >> n) & 1;
    return (EXTRA(Typeset, v).high_bits >> (n - 32)) & 1;
}

inline bool IS_PARAM(const RELVAL *v) {
    return IS_PARAM_KIND(KIND_BYTE_UNCHECKED(v))
        and CELL_KIND(v) == OXL_TYPESET;
}

inline OXLVAL *Init_Param_Cell(
    RELVAL *out, uint8_t pclass, OXLSTR *spelling, uint64_t typeset,
    Oxl_Where where = Oxl_Where::current()
){
    Reset_Cell_Header_Tracked(out, OXL_TYPESET, CELL_FLAG_FIRST_IS_NODE, where);
    *mutable_KIND_BYTE(out, where) = pclass;
    PAYLOAD(Typeset, out).spelling = NOD(spelling);
    PAYLOAD(Typeset, out).low_bits = static_cast<uint32_t>(typeset);
    EXTRA(Typeset, out).high_bits = static_cast<uint32_t>(typeset >> 32);
    OXL_ASSERT(IS_PARAM(out));
    return static_cast<OXLVAL *>(out);
}

inline OXLSTR *VAL_PARAM_SPELLING(const RELVAL *v) {
    OXL_ASSERT(IS_PARAM_KIND(KIND_BYTE_UNCHECKED(v)));
    return reinterpret_cast<OXLSTR *>(PAYLOAD(Typeset, v).spelling);
}

inline uint16_t VAL_PARAM_SYM(const RELVAL *v) {
    return STR_SYMBOL(VAL_PARAM_SPELLING(v));
}

// The canon of the parameter's spelling, found along its synonym ring.
inline OXLSTR *VAL_PARAM_CANON(const RELVAL *v) {
    OXLSTR *s = VAL_PARAM_SPELLING(v);
    OXL_ASSERT(IS_STR_SYMBOL(STR(s)));
    return STR_CANON(s);
}


//=//// TYPESET! VALUES AND THE PARAMETER FLAG BITS ///////////////////////=//
//
// Added with the TYPESET! datatype (t-typeset.cpp).  The bits above the
// kinds say how a parameter takes its argument; argument gathering acts on
// them.  Bits 54 and 55 are key flags of the context layer and bit 63
// (OXL_TS_REFINEMENT) marks a refinement parameter.

constexpr uint8_t OXL_TS_VARIADIC = 52;         // <...>
constexpr uint8_t OXL_TS_SKIPPABLE = 53;        // <skip>
constexpr uint8_t OXL_TS_NOOP_IF_BLANK = 56;    // <blank>
constexpr uint8_t OXL_TS_QUOTED_WORD = 57;      // 'word! or lit-word!
constexpr uint8_t OXL_TS_QUOTED_PATH = 58;      // 'path! or lit-path!
constexpr uint8_t OXL_TS_SKIN_EXPANDED = 59;    // types widened by RESKINNED
constexpr uint8_t OXL_TS_DEQUOTE_REQUOTE = 60;  // <dequote> and <requote>
constexpr uint8_t OXL_TS_REFINEMENT_TYPE = 61;  // refinement!
constexpr uint8_t OXL_TS_CONST = 62;            // <const>

// All 64 bits of a TYPESET! or parameter cell.
inline uint64_t VAL_TYPESET_BITS(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_TYPESET);
    return (uint64_t{EXTRA(Typeset, v).high_bits} << 32)
        | PAYLOAD(Typeset, v).low_bits;
}

inline void Set_Typeset_Bits(RELVAL *v, uint64_t bits) {
    OXL_ASSERT(CELL_KIND(v) == OXL_TYPESET);
    PAYLOAD(Typeset, v).low_bits = static_cast<uint32_t>(bits);
    EXTRA(Typeset, v).high_bits = static_cast<uint32_t>(bits >> 32);
}

inline void TYPE_SET(RELVAL *v, unsigned n) {
    OXL_ASSERT(n < OXL_MAX_PLUS_MAX);
    Set_Typeset_Bits(v, VAL_TYPESET_BITS(v) | (uint64_t{1} << n));
}

// A TYPESET! holding the bits (no spelling).
inline OXLVAL *Init_Typeset_Cell(
    RELVAL *out, uint64_t bits, Oxl_Where where = Oxl_Where::current()
){
    Reset_Cell_Header_Tracked(out, OXL_TYPESET, 0, where);
    PAYLOAD(Typeset, out).spelling = nullptr;
    PAYLOAD(Typeset, out).low_bits = static_cast<uint32_t>(bits);
    EXTRA(Typeset, out).high_bits = static_cast<uint32_t>(bits >> 32);
    return static_cast<OXLVAL *>(out);
}

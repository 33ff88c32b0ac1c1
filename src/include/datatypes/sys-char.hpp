// CHAR! cells.
//
// The codepoint (at most U+10FFFF) is in extra; the payload carries the
// character's UTF-8 form next to it, so that it can be appended to strings
// without encoding: its size (1 to UNI_ENCODED_MAX), the bytes, a zero byte.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-string.hpp"

constexpr uint32_t UNI_ENCODED_MAX = 4;

struct Extra_Char {
    uint32_t codepoint;
    uint32_t unused;
};
static_assert(sizeof(Extra_Char) == sizeof(OxlExtra));

struct Payload_Char {
    uint8_t size_then_encoded[16];
};
static_assert(sizeof(Payload_Char) == sizeof(Payload_Any));
static_assert(UNI_ENCODED_MAX + 2 <= sizeof(Payload_Char));

struct Char_View {
    using Payload = Payload_Char;
    using Extra = Extra_Char;
};
inline constexpr Char_View Char{};

inline uint32_t &Cell_Codepoint_Ref(RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_CHAR);
    return EXTRA(Char, v).codepoint;
}

inline const uint32_t &Cell_Codepoint_Ref(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_CHAR);
    return EXTRA(Char, v).codepoint;
}

// Above U+10FFFF fails "Codepoint is greater than maximum legal UTF-32
// value"; a UTF-16 surrogate (U+D800 to U+DFFF) is not a character and is
// refused as it is everywhere a codepoint becomes text.  Zero is a CHAR!
// (it only may not enter a string).
inline OXLVAL *Init_Char_Cell_May_Fail(
    RELVAL *out, uint32_t c, Oxl_Where where = Oxl_Where::current()
){
    if (c > 0x10FFFF)
        Fail_Codepoint_Too_High(c);
    if (c >= 0xD800 and c <= 0xDFFF)
        Fail_Codepoint_Surrogate(c);

    Reset_Cell_Header_Tracked(out, OXL_CHAR, 0, where);
    EXTRA(Char, out).codepoint = c;

    uint8_t *bp = PAYLOAD(Char, out).size_then_encoded;
    if (c < 0x80) {
        bp[0] = 1;
        bp[1] = static_cast<uint8_t>(c);
        bp[2] = 0;
    }
    else if (c < 0x800) {
        bp[0] = 2;
        bp[1] = static_cast<uint8_t>(0xC0 | (c >> 6));
        bp[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        bp[3] = 0;
    }
    else if (c <= 0xFFFF) {
        bp[0] = 3;
        bp[1] = static_cast<uint8_t>(0xE0 | (c >> 12));
        bp[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        bp[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        bp[4] = 0;
    }
    else {
        bp[0] = 4;
        bp[1] = static_cast<uint8_t>(0xF0 | (c >> 18));
        bp[2] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
        bp[3] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        bp[4] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        bp[5] = 0;
    }
    return static_cast<OXLVAL *>(out);
}


//=//// CHAR! HOOKS (t-char.cpp) //////////////////////////////////////////=//

struct OXLFRM;
struct OXLMOLD;

// Arithmetic on the codepoint (add, subtract, multiply, divide, remainder,
// the bitwise set verbs, complement), random, odd? and even?.  A result
// below zero fails Math type-limit, one above U+10FFFF Internal
// codepoint-too-high; SUBTRACT of two characters gives their INTEGER!
// difference.
const OXLVAL *T_Char(OXLFRM *frame, const OXLVAL *verb);

// Strict modes compare codepoints; loose equality compares their case
// foldings (the folding every caseless comparison and the hash use); the
// ordering modes compare codepoints.
int CT_Char(const RELVAL *a, const RELVAL *b, int mode);

// The three-way order of two characters for Cmp_Value: by codepoint, or by
// folded codepoint when not strict.
int Cmp_Char(const RELVAL *a, const RELVAL *b, bool strict);

const OXLVAL *MAKE_Char(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
const OXLVAL *TO_Char(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);

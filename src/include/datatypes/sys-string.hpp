// UTF-8 strings and symbols, their bookmarks, the UTF-8 primitives and the
// case tables.
//
// A string (OXLSTR) is a width-1 series with SERIES_FLAG_IS_STRING whose
// units are well-formed UTF-8 followed by one zero byte; no zero byte occurs
// inside the text.  `STR_SIZE` is its size in bytes (the used count) and
// `STR_LEN` its length in codepoints.
//
// - A non-symbol string (SERIES_FLAG_STRING_NONSYMBOL) caches its length in
//   MISC and keeps its bookmark, or null, in LINK.
// - A symbol (an interned word spelling, see sys-word.hpp) has neither flag
//   beyond IS_STRING: its length is counted when asked, its LINK is its
//   synonym ring, and it is frozen.
//
// Every change to a string's bytes before the tail must drop the bookmark
// (`Free_String_Bookmarks`), because the byte offset it caches would be
// wrong; `Set_String_Len_Size` drops one that a cut leaves past the end.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-node.hpp"
#include "sys-oxlval.hpp"
#include "sys-panic.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-series.hpp"
#include "sys-array.hpp"


//=//// CASE AND WHITE-SPACE TABLES (s-case.cpp) //////////////////////////=//

// Only codepoints below this bound have case; the tables have this many
// entries and every user leaves a codepoint at or above it unchanged.
constexpr uint32_t UNICODE_CASES = 0x2E00;

extern uint32_t *Upper_Cases;   // simple uppercase mapping (UPPERCASE)
extern uint32_t *Lower_Cases;   // simple lowercase mapping (LOWERCASE)
extern uint32_t *Fold_Cases;    // simple case folding (caseless comparison)

// Entries 0 to 32: bit 1 white space (1 to 32), bit 2 blank (tab, space).
extern uint8_t *White_Chars;

// The folded form of a codepoint: what every caseless comparison and the
// hash of word spellings compare.
inline uint32_t Fold_Case(uint32_t c) {
    return c < UNICODE_CASES ? Fold_Cases[c] : c;
}

void Init_Char_Cases(void);
void Shutdown_Char_Cases(void);


//=//// UTF-8 PRIMITIVES (s-unicode.cpp) //////////////////////////////////=//

constexpr uint32_t UNI_MAX_LEGAL_UTF32 = 0x10FFFF;

extern const uint8_t Trailing_Bytes_For_UTF8[256];
extern const uint32_t Offsets_From_UTF8[6];
extern const uint8_t First_Byte_Mark_UTF8[7];

inline bool Is_Continuation_Byte(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// The address after `count` codepoints of valid UTF-8 from `bp`.
inline const uint8_t *Skip_UTF8_Codepoints(const uint8_t *bp, uint32_t count) {
    for (uint32_t n = 0; n < count; ++n) {
        ++bp;
        while (Is_Continuation_Byte(*bp))
            ++bp;
    }
    return bp;
}

inline bool Is_Surrogate_Codepoint(uint32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Bytes of the UTF-8 encoding of a legal codepoint.
inline uint32_t Encoded_Size_For_Codepoint(uint32_t c) {
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    return 4;
}

// Trusted decode: `p` is at a lead byte of valid UTF-8 (a string's or a
// spelling's own text).  Stores the codepoint and returns the address after
// it.  Invalid text here is an internal error, checked only in checked
// builds.
inline const uint8_t *Next_UTF8_Codepoint(const uint8_t *p, uint32_t *out) {
    uint32_t c = *p;
    if (c < 0x80) {
        *out = c;
        return p + 1;
    }
    ++p;
    uint32_t trail = 0;
    while (Is_Continuation_Byte(*p)) {
        c = (c << 6) + *p;
        ++p;
        ++trail;
    }
    OXL_ASSERT(trail >= 1 && trail <= 5);
    c -= Offsets_From_UTF8[trail];
    OXL_ASSERT(c <= UNI_MAX_LEGAL_UTF32 && !Is_Surrogate_Codepoint(c));
    *out = c;
    return p;
}

inline uint8_t *Next_UTF8_Codepoint(uint8_t *p, uint32_t *out) {
    return const_cast<uint8_t *>(
        Next_UTF8_Codepoint(static_cast<const uint8_t *>(p), out));
}

const uint8_t *Scan_UTF8_Sequence(uint32_t *out, const uint8_t *p,
                                  size_t *remaining);

uint8_t *Write_Codepoint_UTF8(uint8_t *buf, uint32_t c);

const uint8_t *Back_Scan_UTF8_Char(const uint8_t *bp);

// Failures of text handling; until errors can be raised each panics naming
// the error.
[[noreturn]] void Fail_Codepoint_Too_High(uint32_t c);
[[noreturn]] void Fail_Codepoint_Surrogate(uint32_t c);
[[noreturn]] void Fail_Illegal_Zero_Byte(void);


//=//// STRING SERIES /////////////////////////////////////////////////////=//

struct OXLSTR : OXLSER {};
static_assert(sizeof(OXLSTR) == sizeof(OXLSER));

inline OXLSTR *STR(OXLSER *s) {
    OXL_ASSERT(IS_SER_STRING(s));
    return static_cast<OXLSTR *>(s);
}

inline const OXLSTR *STR(const OXLSER *s) {
    OXL_ASSERT(IS_SER_STRING(s));
    return static_cast<const OXLSTR *>(s);
}

inline bool IS_STR_SYMBOL(const OXLSTR *s) {
    return !Get_Series_Flag(s, SERIES_FLAG_STRING_NONSYMBOL);
}

inline uint8_t *STR_HEAD(const OXLSTR *s) {
    return Series_Data_Raw(s);
}

inline uint32_t STR_SIZE(const OXLSTR *s) {
    return SER_USED(s);
}

inline uint8_t *STR_TAIL(const OXLSTR *s) {
    return STR_HEAD(s) + STR_SIZE(s);
}

uint32_t Symbol_Len_Core(const OXLSTR *s);

inline uint32_t STR_LEN(const OXLSTR *s) {
    if (!IS_STR_SYMBOL(s))
        return MISC(s).length;
    return Symbol_Len_Core(s);
}

void Set_String_Len_Size(OXLSTR *s, uint32_t len, uint32_t size);


//=//// BOOKMARKS /////////////////////////////////////////////////////////=//

// The bookmark's one cell: kind byte OXL_X_BOOKMARK with the mirror byte
// LOGIC!, payload first = codepoint index, payload second = byte offset of
// that codepoint from the string's first byte.

inline OXLARR *LINK_Bookmark(const OXLSTR *s) {
    OXL_ASSERT(!IS_STR_SYMBOL(s));
    return static_cast<OXLARR *>(LINK(s).node);
}

inline void Init_Bookmark_Cell(RELVAL *cell) {
    Set_Cell_Header_32(cell,
        NODE_FLAG_NODE | NODE_FLAG_CELL
        | (static_cast<uintptr_t>(OXL_X_BOOKMARK) << 8)
        | (static_cast<uintptr_t>(OXL_LOGIC) << 24));
}

inline uint32_t BMK_INDEX(const OXLARR *bookmark) {
    return PAYLOAD(Any, ARR_SINGLE(bookmark)).first.u32;
}

inline size_t BMK_OFFSET(const OXLARR *bookmark) {
    return PAYLOAD(Any, ARR_SINGLE(bookmark)).second.u;
}

inline void Set_Bookmark(OXLARR *bookmark, uint32_t index, size_t offset) {
    RELVAL *cell = ARR_SINGLE(bookmark);
    PAYLOAD(Any, cell).first.u = index;
    PAYLOAD(Any, cell).second.u = offset;
}

OXLARR *New_Bookmark(void);
void Free_String_Bookmarks(OXLSTR *s);

uint8_t *Seek_String_At_Codepoint(OXLSTR *s, uint32_t at);

inline uint8_t *STR_AT(OXLSTR *s, uint32_t at) {
    return Seek_String_At_Codepoint(s, at);
}


//=//// COMPARISON (s-compare.cpp) ////////////////////////////////////////=//

int Compare_UTF8(const uint8_t *s1, const uint8_t *s2, size_t size2);


//=//// STRING AND WORD VALUES ////////////////////////////////////////////=//

// The string series of an ANY-STRING! value, or the spelling of an
// ANY-WORD! value.
OXLSTR *Cell_String_Series(const RELVAL *v);

uint8_t *Cell_UTF8_At(const RELVAL *v);
uint8_t *Cell_UTF8_Size_At(uint32_t *size_out, const RELVAL *v);
uint32_t Cell_String_Size_Limit_At(uint32_t *length_out, const RELVAL *v,
                                   uint32_t limit);

// A limit of 0xFFFFFFFF means none.
const uint8_t *Cell_UTF8_Size_At_Limit(uint32_t *size_out, const RELVAL *v,
                                       uint32_t limit);


//=//// STRING ESCAPE TABLES (t-string.cpp) ///////////////////////////////=//

// For codepoints 0 to 95: the character written after a caret in a text
// literal, or 0 when the codepoint stands as itself.
constexpr uint32_t TEXT_ESCAPE_COUNT = 96;
extern uint8_t *Text_Escape_Table;

// For codepoints 0 to 127: ESC_URL, ESC_FILE and ESC_EMAIL for those that
// a URL, a file name or an e-mail address cannot hold literally (the file
// and e-mail molders write them as %XX), else 0.
constexpr uint32_t URL_ESCAPE_COUNT = 128;
constexpr uint8_t ESC_URL = 1;
constexpr uint8_t ESC_FILE = 2;
constexpr uint8_t ESC_EMAIL = 4;
extern uint8_t *Url_Escape_Table;

// Made from the memory pools at start-up, given back at shut-down.
void Startup_String(void);
void Shutdown_String(void);


//=//// THE ANY-STRING! HOOKS (t-string.cpp) //////////////////////////////=//
//
// TEXT!, FILE!, EMAIL!, URL!, TAG! and ISSUE! share one row of the hook
// table; the mold hook is with the other molders (sys-mold.hpp).

struct OXLFRM;
using OXLPVS = OXLFRM;
typedef const OXLVAL *OXL_R;

OXL_R T_String(OXLFRM *frame, const OXLVAL *verb);

// Caseless unless mode is 1; mode 0 or 1 answers equality, -1 "a >= b",
// below -1 "a > b".
int CT_String(const RELVAL *a, const RELVAL *b, int mode);

OXL_R PD_String(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
OXL_R MAKE_String(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_String(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);

// The text of any value as a new unmanaged string: a BINARY!'s bytes
// decoded (a CR refused unless `allow_cr`), a string from its index, a
// word molded with its decoration, a CHAR!, anything else formed with its
// items run together.
OXLSTR *Make_Text_From_Value(const RELVAL *v, bool allow_cr);

// The search of a string for one pattern: TEXT! and the other string kinds
// (formed: a TAG! with its brackets), CHAR!, BITSET! and BINARY! (its
// exact bytes, matched only at codepoint boundaries).  Positions from
// `index` step by `skip` codepoints: forward while a match fits below
// `end`, backward (negative skip) down to the head.  Returns the codepoint
// index of the match, or -1; its length in codepoints goes to len_out.
// Other patterns fail.  Flags: AM_FIND_CASE, AM_FIND_MATCH (others are
// ignored).
int32_t find_string(
    uint32_t *len_out, OXLSTR *s, uint32_t index, uint32_t end,
    const RELVAL *pattern, uint32_t flags, int32_t skip);

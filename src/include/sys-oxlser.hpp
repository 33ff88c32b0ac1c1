// The series node.
//
// Every variable-length thing lives in a series: an 80-byte node from the
// node pool that holds either a small payload inline (up to 32 bytes of
// units, or one cell for an array) or a pointer to a separately allocated
// data block of units of one width.  An array (OXLARR) is a series of 32-byte
// cells, always terminated by an END; strings and symbols (OXLSTR) are
// series of UTF-8 bytes.
//
// The header's low 32 bits, read as bytes: byte 0 is the node byte, byte 1
// the series flags (its top bit always set, so a series never reads as END),
// bytes 2 and 3 belong to the subclass (array flags, a symbol's number).
//
// The info word's low 32 bits, read as bytes: byte 0 is laid out like a node
// byte (0x80 set, 0x40 and 0x01 clear) and carries FROZEN, HOLD, PROTECTED
// and BLACK; byte 1 is the unit width (0 for a cell, which identifies an
// array); byte 2 is the used count of an inline series or 255 for a dynamic
// one; byte 3 carries further info bits.  Because byte 0 has the node bit
// without the free and cell bits and byte 1 is 0 for arrays, the info word of
// an inline array reads as an END right after its one inline cell.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-oxlnod.hpp"


//=//// SERIES FLAGS (header word) ////////////////////////////////////////=//

constexpr uintptr_t SERIES_FLAG_8_IS_TRUE = 0x8000;        // byte 1 never 0
constexpr uintptr_t SERIES_FLAG_FIXED_SIZE = 0x4000;       // may not grow/move
constexpr uintptr_t SERIES_FLAG_DONT_RELOCATE = SERIES_FLAG_FIXED_SIZE;
constexpr uintptr_t SERIES_FLAG_POWER_OF_2 = 0x2000;       // round heap data
constexpr uintptr_t SERIES_FLAG_ALWAYS_DYNAMIC = 0x1000;   // never inline
constexpr uintptr_t SERIES_FLAG_IS_STRING = 0x0800;        // UTF-8, width 1
constexpr uintptr_t SERIES_FLAG_STRING_NONSYMBOL = 0x0400;
constexpr uintptr_t SERIES_FLAG_LINK_NODE_NEEDS_MARK = 0x0200;
constexpr uintptr_t SERIES_FLAG_MISC_NODE_NEEDS_MARK = 0x0100;
constexpr uintptr_t SERIES_FLAG_VARLIST_FRAME_FAILED = 0x10000;

// Array flags (header byte 2).
constexpr uintptr_t ARRAY_FLAG_HAS_FILE_LINE_UNMASKED = 0x800000;
constexpr uintptr_t ARRAY_FLAG_NULLEDS_LEGAL = 0x400000;
constexpr uintptr_t ARRAY_FLAG_IS_PARAMLIST = 0x200000;
constexpr uintptr_t ARRAY_FLAG_IS_VARLIST = 0x100000;
constexpr uintptr_t ARRAY_FLAG_IS_PAIRLIST = 0x080000;
constexpr uintptr_t ARRAY_FLAG_NEWLINE_AT_TAIL = 0x040000;
// The cells hold their source lines (Cell_Source_Line): set by the scanner
// and by the copies of function bodies.  A value written into the array
// later has line 0 (not known).
constexpr uintptr_t ARRAY_FLAG_CELL_LINES = 0x020000;

constexpr uintptr_t SERIES_MASK_VARLIST =
    NODE_FLAG_NODE | SERIES_FLAG_LINK_NODE_NEEDS_MARK
    | SERIES_FLAG_MISC_NODE_NEEDS_MARK | SERIES_FLAG_ALWAYS_DYNAMIC
    | ARRAY_FLAG_IS_VARLIST;
static_assert(SERIES_MASK_VARLIST == 0x101380);

constexpr uintptr_t SERIES_MASK_PARAMLIST =
    NODE_FLAG_NODE | SERIES_FLAG_LINK_NODE_NEEDS_MARK
    | SERIES_FLAG_MISC_NODE_NEEDS_MARK | SERIES_FLAG_ALWAYS_DYNAMIC
    | SERIES_FLAG_FIXED_SIZE | ARRAY_FLAG_IS_PARAMLIST;
static_assert(SERIES_MASK_PARAMLIST == 0x205380);


//=//// SERIES INFO (info word) ///////////////////////////////////////////=//

constexpr uintptr_t SERIES_INFO_0_IS_TRUE = 0x80;
constexpr uintptr_t SERIES_INFO_1_IS_FALSE = 0x40;
constexpr uintptr_t SERIES_INFO_BLACK = 0x10;
constexpr uintptr_t SERIES_INFO_PROTECTED = 0x08;
constexpr uintptr_t SERIES_INFO_HOLD = 0x04;
constexpr uintptr_t SERIES_INFO_FROZEN = 0x02;
constexpr uintptr_t SERIES_INFO_7_IS_FALSE = 0x01;

constexpr uintptr_t SERIES_INFO_MONITORED = 0x01000000;
constexpr uintptr_t SERIES_INFO_KEYLIST_SHARED = 0x08000000;
constexpr uintptr_t SERIES_INFO_STRING_CANON = 0x10000000;
constexpr uintptr_t SERIES_INFO_RESTORE_NO_LOOKAHEAD = 0x20000000;
constexpr uintptr_t SERIES_INFO_INACCESSIBLE = 0x40000000;
constexpr uintptr_t SERIES_INFO_AUTO_LOCKED = 0x80000000;

// The width byte (info byte 1) and the length byte (info byte 2).
constexpr uintptr_t FLAG_WIDE_BYTE_OR_0(uint8_t wide) {
    return static_cast<uintptr_t>(wide) << 8;
}
constexpr uintptr_t FLAG_LEN_BYTE_OR_255(uint8_t len) {
    return static_cast<uintptr_t>(len) << 16;
}
constexpr uintptr_t SERIES_INFO_WIDE_MASK = 0xFF00;
constexpr uintptr_t SERIES_INFO_LEN_MASK = 0xFF0000;

// The length byte of a dynamic series.
constexpr uint8_t SERIES_LEN_BYTE_DYNAMIC = 255;


//=//// THE NODE //////////////////////////////////////////////////////////=//

struct OXLSER;
struct OXLVAL;

// The slots whose meaning depends on the subclass of the series.
union OXLLINK {
    OXLSER *node;          // keysource, file name, ancestor, hashlist, ring...
    void *any;             // frame record while a frame runs, request chain
    uintptr_t u;
};

struct OxlBindIndex {      // binder slots of a canon symbol
    uint32_t high;
    uint32_t low;
};

union OXLMISC {
    OXLSER *node;          // meta object, port, dispatcher's details ...
    void *any;
    uintptr_t u;
    uintptr_t line;        // source line of an array with file and line
    uint32_t length;       // codepoint length of a non-symbol string
    OxlBindIndex bind_index;
    int32_t quote_delta;   // API instruction
    void (*cleaner)(const OXLVAL *);  // release of a managed handle
};

// Dynamic content: units live in a separate block.  `bias_word`'s upper 16
// bits are the head bias (units of the block before `data`); its lower 16
// bits are zeroed when the block is allocated and otherwise left alone.
// `unformatted` counts the cells of a large array's block, just below its
// last cell, that are not yet prepared as cells: they are prepared as the
// length comes near them (Format_Array_Capacity), so that the pages of a
// block grown ahead of its use are not touched before they are needed.  It
// is 0 for every other series.
struct OxlSeriesDynamic {
    uint8_t *data;
    uint32_t used;
    uint32_t rest;
    uint32_t bias_word;
    uint32_t unformatted;
};

union OxlSeriesContent {
    OxlSeriesDynamic dynamic;
    alignas(8) uint8_t fixed[32];   // inline units (or one cell)
    uintptr_t words[4];
};
static_assert(sizeof(OxlSeriesContent) == 32);

struct OXLSER {
    OXLHDR header;
    OXLLINK link;
    OxlSeriesContent content;
    OXLHDR info;
    OXLMISC misc;
    uint64_t tick;        // evaluator tick at which the node was taken
    uintptr_t hash;       // a spelling's text hash; else unused, padding the
                          // node to the pool's 80-byte unit
};

static_assert(sizeof(OXLSER) == 80, "series nodes are 80-byte pool units");
static_assert(offsetof(OXLSER, header) == 0);
static_assert(offsetof(OXLSER, link) == 8);
static_assert(offsetof(OXLSER, content) == 16);
static_assert(offsetof(OXLSER, info) == 48);  // right after the inline cell
static_assert(offsetof(OXLSER, misc) == 56);
static_assert(offsetof(OXLSER, tick) == 64);
static_assert(alignof(OXLSER) == 8);

// Arrays: series of cells, always END-terminated.
struct OXLARR : OXLSER {};
static_assert(sizeof(OXLARR) == sizeof(OXLSER));

inline OXLNOD *NOD(OXLSER *s) { return reinterpret_cast<OXLNOD *>(s); }
inline const OXLNOD *NOD(const OXLSER *s) {
    return reinterpret_cast<const OXLNOD *>(s);
}

// LINK and MISC as lvalues, as the rest of the system names them.
inline OXLLINK &LINK(OXLSER *s) { return s->link; }
inline const OXLLINK &LINK(const OXLSER *s) { return s->link; }
inline OXLMISC &MISC(OXLSER *s) { return s->misc; }
inline const OXLMISC &MISC(const OXLSER *s) { return s->misc; }


//=//// FLAG TESTS ////////////////////////////////////////////////////////=//

inline bool Get_Series_Flag(const OXLSER *s, uintptr_t flag) {
    return (s->header.bits & flag) != 0;
}
inline void Set_Series_Flag(OXLSER *s, uintptr_t flag) {
    s->header.bits |= flag;
}
inline void Clear_Series_Flag(OXLSER *s, uintptr_t flag) {
    s->header.bits &= ~flag;
}

inline bool Get_Array_Flag(const OXLSER *a, uintptr_t flag) {
    return (a->header.bits & flag) != 0;
}
inline void Set_Array_Flag(OXLSER *a, uintptr_t flag) {
    a->header.bits |= flag;
}
inline void Clear_Array_Flag(OXLSER *a, uintptr_t flag) {
    a->header.bits &= ~flag;
}

inline bool Get_Series_Info(const OXLSER *s, uintptr_t info) {
    return (s->info.bits & info) != 0;
}
inline void Set_Series_Info(OXLSER *s, uintptr_t info) {
    s->info.bits |= info;
}
inline void Clear_Series_Info(OXLSER *s, uintptr_t info) {
    s->info.bits &= ~info;
}

inline bool IS_SER_MANAGED(const OXLSER *s) {
    return (s->header.bits & NODE_FLAG_MANAGED) != 0;
}

inline bool IS_SER_FREE(const OXLSER *s) {
    return (s->header.bits & NODE_FLAG_FREE) != 0;
}


//=//// WIDTH AND LENGTH BYTES ////////////////////////////////////////////=//

inline uint8_t SER_WIDE_BYTE(const OXLSER *s) {  // 0 for arrays
    return static_cast<uint8_t>((s->info.bits >> 8) & 0xFF);
}

inline uint8_t SER_LEN_BYTE(const OXLSER *s) {
    return static_cast<uint8_t>((s->info.bits >> 16) & 0xFF);
}

inline void Set_Ser_Wide_Byte(OXLSER *s, uint8_t wide) {
    s->info.bits = (s->info.bits & ~SERIES_INFO_WIDE_MASK) | FLAG_WIDE_BYTE_OR_0(wide);
}

inline void Set_Ser_Len_Byte(OXLSER *s, uint8_t len) {
    s->info.bits = (s->info.bits & ~SERIES_INFO_LEN_MASK) | FLAG_LEN_BYTE_OR_255(len);
}

inline bool IS_SER_DYNAMIC(const OXLSER *s) {
    return SER_LEN_BYTE(s) == SERIES_LEN_BYTE_DYNAMIC;
}

inline bool IS_SER_ARRAY(const OXLSER *s) {
    return SER_WIDE_BYTE(s) == 0;
}

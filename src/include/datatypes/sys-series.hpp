// Series accessors: width, used length, capacity, bias, unit addresses,
// length setters, creation and the manual/managed hand-over.
//
// A series is inline (length byte below 255: up to 32 bytes of units inside
// the node) or dynamic (length byte 255: `data`, `used`, `rest` and a head
// bias in the node).  One unit past the used ones is always reserved for the
// terminator, so SER_USED < SER_REST.

#pragma once

#include <cstdint>
#include <cstring>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-oxlval.hpp"
#include "sys-ordered.hpp"


//=//// WIDTH, LENGTH, CAPACITY ///////////////////////////////////////////=//

// Unit width in bytes; a width byte of 0 (an array) reads as a 32-byte cell.
inline uint32_t SER_WIDE(const OXLSER *s) {
    uint8_t wide = SER_WIDE_BYTE(s);
    return wide == 0 ? 32 : wide;
}

inline uint32_t SER_USED(const OXLSER *s) {
    return IS_SER_DYNAMIC(s) ? s->content.dynamic.used : SER_LEN_BYTE(s);
}

// Capacity in units: `rest` when dynamic; an inline array holds its one cell
// plus the info word acting as END; another inline series 32 / width units.
inline uint32_t SER_REST(const OXLSER *s) {
    if (IS_SER_DYNAMIC(s))
        return s->content.dynamic.rest;
    if (IS_SER_ARRAY(s))
        return 2;
    return 32 / SER_WIDE(s);
}

inline uint32_t SER_BIAS(const OXLSER *s) {
    OXL_ASSERT(IS_SER_DYNAMIC(s));
    return s->content.dynamic.bias_word >> 16;
}

// Rewrites only the upper 16 bits of the bias word.
inline void Set_Series_Bias(OXLSER *s, uint32_t bias) {
    OXL_ASSERT(IS_SER_DYNAMIC(s));
    OXL_ASSERT(bias <= 0xFFFF);
    s->content.dynamic.bias_word =
        (s->content.dynamic.bias_word & 0xFFFF) | (bias << 16);
}

// Byte size of a dynamic series' allocation: (rest + bias) x width.
inline uint64_t SER_TOTAL(const OXLSER *s) {
    return (static_cast<uint64_t>(s->content.dynamic.rest) + SER_BIAS(s))
        * SER_WIDE(s);
}

inline bool IS_SER_STRING(const OXLSER *s) {
    if (not (s->header.bits & SERIES_FLAG_IS_STRING))
        return false;
    OXL_ASSERT(SER_WIDE(s) == 1);
    return true;
}

inline bool Is_Series_Accessible(const OXLSER *s) {
    return not Get_Series_Info(s, SERIES_INFO_INACCESSIBLE);
}


//=//// UNIT ADDRESSES ////////////////////////////////////////////////////=//

// Address of unit 0; the series must be accessible.
inline uint8_t *Series_Data_Raw(const OXLSER *s) {
    OXL_ASSERT(Is_Series_Accessible(s));
    if (IS_SER_DYNAMIC(s))
        return s->content.dynamic.data;
    return const_cast<uint8_t *>(s->content.fixed);
}

[[noreturn]] void Panic_Seek_Width(const OXLSER *s, uint32_t width);

// Address of unit n; the width passed must be the series' width.
inline uint8_t *SER_SEEK_RAW(uint32_t width, const OXLSER *s, uint32_t n) {
    if (width != SER_WIDE(s))
        Panic_Seek_Width(s, width);
    return Series_Data_Raw(s) + static_cast<size_t>(n) * width;
}

inline uint8_t *Series_Tail_Raw(uint32_t width, const OXLSER *s) {
    return SER_SEEK_RAW(width, s, SER_USED(s));
}

inline uint32_t BIN_LEN(const OXLSER *s) {
    OXL_ASSERT(SER_WIDE(s) == 1);
    return SER_USED(s);
}


//=//// LENGTH SETTERS ////////////////////////////////////////////////////=//

// Prepares the cells of a dynamic array's capacity up to index n (and some
// beyond) when some of them are not prepared yet (see `unformatted`).
void Format_Array_Capacity(OXLSER *s, uint32_t n);

// Index of the first cell of a dynamic array's block that is not prepared
// (the block's last cell, its END, when all are).
inline uint32_t Formatted_End(const OXLSER *s) {
    return s->content.dynamic.rest - 1 - s->content.dynamic.unformatted;
}

// Stores n as `used`, or in the length byte of an inline series.  The cells
// of an array up to its new END are then prepared.
inline void Set_Series_Used(OXLSER *s, uint32_t n) {
    OXL_ASSERT(not Get_Series_Flag(s, SERIES_FLAG_STACK_LIFETIME));
    if (IS_SER_DYNAMIC(s)) {
        s->content.dynamic.used = n;
        if (s->content.dynamic.unformatted != 0 and n >= Formatted_End(s))
            Format_Array_Capacity(s, n);
    }
    else {
        OXL_ASSERT(n < 32);
        Set_Ser_Len_Byte(s, static_cast<uint8_t>(n));
    }
}

// Writes one unit of zero bytes at the tail of a non-array series.
inline void Zero_Series_Tail(OXLSER *s) {
    OXL_ASSERT(not IS_SER_ARRAY(s));
    uint32_t wide = SER_WIDE(s);
    memset(SER_SEEK_RAW(wide, s, SER_USED(s)), 0, wide);
}

// Sets the length of a series that is not a string and writes its terminator
// (an END for an array, a zero unit otherwise).
void Set_Series_Len_Non_String(OXLSER *s, uint32_t n);

// Adds delta units at the tail, expanding when needed.  The new units and
// the terminator are the caller's to write.
void Grow_Series_Used(OXLSER *s, uint32_t delta);


//=//// CREATION AND OWNERSHIP ////////////////////////////////////////////=//

// A new series of `capacity` units of `width` bytes (arrays are made with
// New_Array_Core).  Its content is not initialised and no terminator is
// written.  Fails with no-memory past 2,147,483,647 bytes.
OXLSER *Make_Series(uint32_t capacity, uint8_t width, uintptr_t flags);

// A width-1 series of capacity len + 1 whose first byte is zero.
OXLSER *Make_Binary_Series(uint32_t len, uintptr_t flags);

// Hands a manual series to the collector.
OXLSER *Manage_Series(OXLSER *s);

// Returns when s may be modified; fails with the Access error that names
// the reason otherwise.
inline void Fail_If_Series_Read_Only(const OXLSER *s) {
    constexpr uintptr_t read_only =
        SERIES_INFO_FROZEN | SERIES_INFO_HOLD | SERIES_INFO_PROTECTED;
    if (not (s->info.bits & read_only))
        return;
    if (Get_Series_Info(s, SERIES_INFO_AUTO_LOCKED))
        Fail_Series_Auto_Locked();
    if (Get_Series_Info(s, SERIES_INFO_HOLD))
        Fail_Series_Held();
    if (Get_Series_Info(s, SERIES_INFO_FROZEN))
        Fail_Series_Frozen();
    Fail_Series_Protected();
}


//=//// LENGTHS THAT COUNT CODEPOINTS (m-series.cpp) //////////////////////=//

// STR_LEN (codepoints) for a string, else SER_USED.
uint32_t SER_LEN(const OXLSER *s);


//=//// SERIES VALUES /////////////////////////////////////////////////////=//

// A series value holds the series node in payload first and an unsigned
// 32-bit index in payload second.  A path is an array always viewed from
// index 0.

inline bool Is_Series_Or_Path_Kind(uint8_t kind) {
    return ANY_SERIES_KIND(kind) or ANY_PATH_KIND(kind);
}

// The series; fails with series-data-freed when its data was freed.
inline OXLSER *VAL_SERIES(const RELVAL *v) {
    OXL_ASSERT(Is_Series_Or_Path_Kind(CELL_KIND(v)));
    OXLSER *s = reinterpret_cast<OXLSER *>(PAYLOAD(Any, v).first.node);
    if (Get_Series_Info(s, SERIES_INFO_INACCESSIBLE))
        Fail_Series_Data_Freed();
    return s;
}

inline uint32_t VAL_INDEX(const RELVAL *v) {
    if (ANY_PATH_KIND(CELL_KIND(v))) {
        OXL_ASSERT(PAYLOAD(Any, v).second.u32 == 0);
        return 0;
    }
    OXL_ASSERT(ANY_SERIES_KIND(CELL_KIND(v)));
    return PAYLOAD(Any, v).second.u32;
}

// The index slot, through which callers set the index.
inline uint32_t *Cell_Index_Ref(RELVAL *v) {
    OXL_ASSERT(Is_Series_Or_Path_Kind(CELL_KIND(v)));
    return &PAYLOAD(Any, v).second.u32;
}

// Length of the whole series: bytes for BINARY!, codepoints for strings,
// used units otherwise.
uint32_t VAL_LEN_HEAD(const RELVAL *v);

// Units from the index to the tail; 0 at or past the tail.
inline uint32_t VAL_LEN_AT(const RELVAL *v) {
    uint32_t len = VAL_LEN_HEAD(v);
    uint32_t index = VAL_INDEX(v);
    return index >= len ? 0 : len - index;
}

inline OXLSER *Cell_Binary_Series(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_BINARY);
    return VAL_SERIES(v);
}

// Byte address at the index of a BINARY!.
inline uint8_t *Cell_Binary_At(const RELVAL *v) {
    OXLSER *s = Cell_Binary_Series(v);
    OXL_ASSERT(SER_WIDE(s) == 1);
    uint32_t index = VAL_INDEX(v);
    if (index > SER_USED(s))
        Fail_Past_End();
    return SER_SEEK_RAW(1, s, index);
}


//=//// SERIES EDITING (m-series.cpp) /////////////////////////////////////=//
//
// Width-generic edits.  Each leaves the series terminated (an END for an
// array, a zero unit otherwise); a non-symbol string also needs its
// codepoint length kept, which Remove_Series_Len does and the raw-unit
// operations leave to their callers.

// Copies `count` units to the tail of a non-array series.
void Append_Series(OXLSER *s, const void *units, uint32_t count);

// Copies `count` cells bit for bit to the tail of an array.
void Append_Values_Len(OXLARR *a, const RELVAL *cells, uint32_t count);

// Copies `count` units in at the index (an index past the tail means the
// tail); returns the index just after them.
uint32_t Insert_Series(OXLSER *s, uint32_t index, const void *units, uint32_t count);

// Makes room for at least `count` more units; length and content unchanged.
// Not for strings.
void Extend_Series(OXLSER *s, uint32_t count);

// A new series of the same width, length and content (a string copy gets
// no bookmark and the same codepoint length).
OXLSER *Copy_Sequence_Core(const OXLSER *s, uintptr_t flags);

// A new plain series (no flags, so no string flags either) holding `len`
// units from the index, with room for `extra` more.
OXLSER *Copy_Sequence_At_Len_Extra(
    const OXLSER *s, uint32_t index, uint32_t len, uint32_t extra);

// Removes `count` units at the index, fewer when the tail comes first.
// Removal at the head of a dynamic series moves nothing: it grows the bias.
void Remove_Series_Units(OXLSER *s, uint32_t index, int32_t count);

// Like Remove_Series_Units, but for a non-symbol string index and count are
// codepoints (clamped to the length) and the string's size and length are
// kept.
void Remove_Series_Len(OXLSER *s, uint32_t index, uint32_t count);

// Gives a dynamic series' bias back to its capacity.  With `keep` the
// content moves down to the start of the allocation; without it the units
// are left where they were and the caller rewrites the content.
void Unbias_Series(OXLSER *s, bool keep);

// Empties a dynamic non-string buffer, gives its bias back and opens `len`
// units at its head; returns the address of unit 0.
uint8_t *Reset_Buffer(OXLSER *buf, uint32_t len);

// Zeroes every byte of a writable non-array series' data (the whole
// allocation, bias included); the length is unchanged.
void Clear_Series(OXLSER *s);

// Panic on the series (or its tail cell) unless it is sound: node and info
// bits, used below capacity, terminator in place.
void Assert_Series_Core(const OXLSER *s);
void Assert_Series_Term_Core(const OXLSER *s);

// Reports what is known of a series' origin and panics.
[[noreturn]] void Panic_Series_Debug(const OXLSER *s);


//=//// BLACK MARKS OF CYCLE-DETECTING WALKS //////////////////////////////=//

inline bool Is_Series_Black(const OXLSER *s) {
    return Get_Series_Info(s, SERIES_INFO_BLACK);
}

inline bool Is_Series_White(const OXLSER *s) {
    return not Get_Series_Info(s, SERIES_INFO_BLACK);
}

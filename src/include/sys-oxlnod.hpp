// The node byte.
//
// Everything the interpreter allocates or passes around by pointer begins
// with a pointer-sized header word whose first byte, the node byte, says what
// it is: a value cell, a series node, a freed pool unit, or (bit 0x80 clear)
// the first byte of UTF-8 text.  Cells and series nodes both start with an
// OXLHDR; code that only needs the node byte reads it through OXLNOD.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-panic.hpp"

static_assert(sizeof(void *) == 8, "Oxlan is built for 64-bit targets only");
static_assert(
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
    "Oxlan lays out its headers for little-endian targets only"
);

// The header word.  Cells keep their flags in its low 32 bits, and in an
// array of source lines the upper half is the cell's line; series nodes use
// the low bits for flags too.  Byte 0 (the lowest on a little-endian target) is the node
// byte, byte 1 is the kind byte of a cell or the series flag byte.
struct OXLHDR {
    uintptr_t bits;
};
static_assert(sizeof(OXLHDR) == sizeof(void *));

// Anything that begins with a header: a cell or a series node.
struct OXLNOD {
    OXLHDR header;
};
static_assert(sizeof(OXLNOD) == 8);
static_assert(offsetof(OXLNOD, header) == 0);


//=//// NODE BYTE FLAGS ///////////////////////////////////////////////////=//

// Set in every cell and series header.  A first byte with it clear is ASCII.
constexpr uintptr_t NODE_FLAG_NODE = 0x80;

// The node has been freed.
constexpr uintptr_t NODE_FLAG_FREE = 0x40;

// The node belongs to the garbage collector (for a cell: a cell of a managed
// pairing).
constexpr uintptr_t NODE_FLAG_MANAGED = 0x20;

// The collector's mark on a series; in a cell a scratch mark that several
// algorithms use under their own names (see sys-oxlval.hpp).
constexpr uintptr_t NODE_FLAG_MARKED = 0x10;

// Cell only: short-lived storage (data stack cells).
constexpr uintptr_t NODE_FLAG_TRANSIENT = 0x08;

// In a cell: an API handle.  In a series: a root of the collector.
constexpr uintptr_t NODE_FLAG_ROOT = 0x04;
constexpr uint8_t NODE_BYTEMASK_0x04_ROOT = 0x04;

// Cell: lives in machine stack memory, a frame or the data stack.  Series:
// a varlist that lives only as long as its frame.
constexpr uintptr_t CELL_FLAG_STACK_LIFETIME = 0x02;
constexpr uintptr_t SERIES_FLAG_STACK_LIFETIME = 0x02;

// The node is a cell.  Clear in series nodes.
constexpr uintptr_t NODE_FLAG_CELL = 0x01;

// Every freed pool unit has exactly this first byte.
constexpr uint8_t FREED_SERIES_BYTE = 0xC0;

// A freed cell (written only by the pointer-detection self-test).
constexpr uint8_t FREED_CELL_BYTE = 0xC1;


//=//// BYTE ACCESS ///////////////////////////////////////////////////////=//

// The header's bytes in memory order.  These read raw memory: they work on
// any pointer, including ones to text.

inline uint8_t FIRST_BYTE(const void *p) {
    return static_cast<const uint8_t *>(p)[0];
}

inline uint8_t SECOND_BYTE(const void *p) {
    return static_cast<const uint8_t *>(p)[1];
}

inline uint8_t THIRD_BYTE(const void *p) {
    return static_cast<const uint8_t *>(p)[2];
}

inline uint8_t FOURTH_BYTE(const void *p) {
    return static_cast<const uint8_t *>(p)[3];
}

inline uint8_t FIRST_BYTE(const OXLHDR &h) {
    return static_cast<uint8_t>(h.bits & 0xFF);
}

inline uint8_t SECOND_BYTE(const OXLHDR &h) {
    return static_cast<uint8_t>((h.bits >> 8) & 0xFF);
}

inline uint8_t THIRD_BYTE(const OXLHDR &h) {
    return static_cast<uint8_t>((h.bits >> 16) & 0xFF);
}

inline uint8_t FOURTH_BYTE(const OXLHDR &h) {
    return static_cast<uint8_t>((h.bits >> 24) & 0xFF);
}

inline uint8_t *mutable_FIRST_BYTE(void *p) {
    return static_cast<uint8_t *>(p);
}

inline uint8_t *mutable_SECOND_BYTE(void *p) {
    return static_cast<uint8_t *>(p) + 1;
}

inline uint8_t *mutable_THIRD_BYTE(void *p) {
    return static_cast<uint8_t *>(p) + 2;
}

inline uint8_t *mutable_FOURTH_BYTE(void *p) {
    return static_cast<uint8_t *>(p) + 3;
}

// Header flag tests on any node.
inline bool Get_Node_Flags(const OXLNOD *n, uintptr_t flags) {
    return (n->header.bits & flags) == flags;
}

inline bool Any_Node_Flags(const OXLNOD *n, uintptr_t flags) {
    return (n->header.bits & flags) != 0;
}

// True when the node has been freed; a freed node always carries one of the
// two free bytes.
inline bool IS_FREE_NODE(const void *p) {
    const OXLNOD *n = static_cast<const OXLNOD *>(p);
    if (not (n->header.bits & NODE_FLAG_FREE))
        return false;
    OXL_ASSERT(
        FIRST_BYTE(n->header) == FREED_SERIES_BYTE
        or FIRST_BYTE(n->header) == FREED_CELL_BYTE
    );
    return true;
}


//=//// POINTER DETECTION /////////////////////////////////////////////////=//

// What a pointer handed to the variadic API, a failure or a panic points at,
// told apart by its first two bytes.
enum Oxl_Pointer_Detect : uint8_t {
    DETECTED_AS_UTF8 = 0,
    DETECTED_AS_SERIES = 1,
    DETECTED_AS_FREED_SERIES = 2,
    DETECTED_AS_CELL = 3,
    DETECTED_AS_FREED_CELL = 4,
    DETECTED_AS_END = 5
};

// The free bytes 0xC0 and 0xC1 and every byte from 0xD0 up never begin
// valid UTF-8 as node bytes do, so text is whatever is not a node byte.  The
// second byte is read only when the first says it is a node, so an empty
// string (a lone zero byte) is safe to classify.
inline Oxl_Pointer_Detect Detect_Oxlan_Pointer(const void *p) {
    const uint8_t *bp = static_cast<const uint8_t *>(p);
    switch (bp[0] >> 4) {
      case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        return DETECTED_AS_UTF8;

      case 8:  // node, unmanaged, unmarked
      case 10:  // node, managed
      case 11:  // node, managed, marked
        if (bp[1] == 0)
            return DETECTED_AS_END;
        if (bp[0] & NODE_FLAG_CELL)
            return DETECTED_AS_CELL;
        return DETECTED_AS_SERIES;

      case 9:  // node, marked, unmanaged: only a cell can be in this state
        if (bp[1] == 0)
            return DETECTED_AS_END;
        OXL_ASSERT(bp[0] & 0x1);
        return DETECTED_AS_CELL;

      case 12:
        if (bp[0] == FREED_SERIES_BYTE)
            return DETECTED_AS_FREED_SERIES;
        if (bp[0] == FREED_CELL_BYTE)
            return DETECTED_AS_FREED_CELL;
        return DETECTED_AS_UTF8;

      default:  // 13 to 15
        return DETECTED_AS_UTF8;
    }
}

// The embedding API inside the core (a-lib.cpp).
//
// An API handle is one value cell alone in a singular array node.  The
// array is made managed, with NODE_FLAG_ROOT and the fixed-size flag; the
// cell's own header carries NODE_FLAG_ROOT too, which is how a pointer is
// recognised as a handle (Is_Api_Value).  The array's LINK is the owner:
// the varlist of the innermost frame running an action when the handle was
// made.  While that frame runs the collector keeps the handle; when the
// frame failed the collector frees it; when the frame ended normally with
// the handle still alive the collector stops the program, so code releases
// every handle it makes.  An unmanaged handle has no owner and lives until
// QZ_oxlRelease.
//
// Bit 0x10000 of the array's header marks a handle to be released right
// after a variadic call splices it (oxlR).  An instruction (oxlQ, oxlU) is
// an unmanaged singular array with bit 0x80000000 set in its header and a
// quote delta in MISC; the call that splices it frees it.

#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "oxlan.h"
#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"

struct OXLFRM;

constexpr uintptr_t API_FLAG_RELEASE = 0x10000;         // array header
constexpr uintptr_t API_FLAG_INSTRUCTION = 0x80000000;  // array header

// True between Startup_Api and Shutdown_Api.
extern bool PG_Api_Initialized;

void Startup_Api(void);
void Shutdown_Api(void);

inline bool Is_Api_Value(const void *p) {
    const OXLNOD *n = static_cast<const OXLNOD *>(p);
    return (n->header.bits & NODE_FLAG_CELL) and (n->header.bits & NODE_FLAG_ROOT);
}

// The singular array holding a handle's cell.
inline OXLARR *Singular_From_Cell(const RELVAL *v) {
    return reinterpret_cast<OXLARR *>(
        const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>(v))
        - offsetof(OXLSER, content));
}

// A new managed handle owned by the innermost action frame; its content is
// trash until the caller fills it.
OXLVAL *Alloc_Api_Handle(void);

// A new handle with indefinite lifetime (no owner).
OXLVAL *Alloc_Api_Handle_Unmanaged(void);

// The action frame that owns handles made now.
OXLFRM *Api_Owner_Frame(void);

// The items of a variadic call (quote level, first item, the rest) read
// through a variadic feed into one managed array, without evaluation: text
// items are scanned with everything after them, spliced values quoted by
// the level (instructions add their delta), instructions freed and handles
// marked by oxlR released.  A syntax error fails after the items the scan
// did not reach were taken the same way.
OXLARR *Gather_Api_Items(uint8_t quotes, const void *p, va_list *vaptr);

// Evaluates the items of a variadic call (quote level, first item, the
// rest) into out, which must be a cell the collector sees (a handle or a
// guarded cell): VOID! for an empty list; a throw that nothing caught fails
// with no-catch.  The halt signal is masked meanwhile.
void Run_Api_Feed(OXLVAL *out, uint8_t quotes, const void *p, va_list *vaptr);

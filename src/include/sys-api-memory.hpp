// Memory blocks of the embedding API (a-memory.cpp).
//
// A block handed out by QZ_oxlMalloc is the data of an unmanaged byte series,
// less the 8 bytes in front of it, which hold the address of that series:
//
//     offset 0        the series node (the back pointer)
//     offset 8        the n bytes of the block
//     offset 8 + n    a zero byte, so text stored in the block is terminated
//
// The series is dynamic, fixed in place while it is a block, and its used
// length is n + 8.  Being unmanaged, it is listed among the manual series,
// so a failure that unwinds past the code that made it frees it with the
// trap's restore.  QZ_oxlRepossess turns a block into a BINARY! without
// copying.
//
// The QZ_ names are the exported functions; host code reaches them through
// the call forms of the public API header, which run the API's entry guard
// first.  Code inside the interpreter calls them directly.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-node.hpp"
#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"

// Bytes in front of a block: the back pointer to its series.
constexpr size_t API_BLOCK_HEADER_SIZE = 8;
static_assert(sizeof(OXLSER *) == API_BLOCK_HEADER_SIZE);

// The largest block: its series, with the back pointer and the terminator,
// is the largest series there may be.
constexpr size_t API_BLOCK_MAX_SIZE = MAX_SERIES_BYTES - API_BLOCK_HEADER_SIZE - 1;

extern "C" {

// A new block of `size` bytes (contents unspecified, a zero byte after
// them).  Fails with Internal no-memory when the memory cannot be had.
void *QZ_oxlMalloc(size_t size);

// A new block of new_size bytes holding the first bytes of the old block
// (as many as both have) and a zero byte after them; the old block is
// freed.  A null block behaves as QZ_oxlMalloc(new_size).  new_size should
// be positive; 0 gives a valid empty block.
void *QZ_oxlRealloc(void *ptr, size_t new_size);

// Frees a block at once; a null pointer does nothing.  A pointer whose
// 8 bytes in front lead to a cell (memory that did not come from
// QZ_oxlMalloc) stops the program with a panic.
void QZ_oxlFree(void *ptr);

// A new API handle holding a BINARY! of the block's first `size` bytes
// (see Repossess_Core); a size beyond the block's capacity fails and
// leaves the block as it was.
OXLVAL *QZ_oxlRepossess(void *ptr, size_t size);

}  // extern "C"

// The series behind a block.
OXLSER *Api_Block_Series(const void *ptr);

// The number of bytes a block holds (the series' used length less 8).
size_t Api_Block_Capacity(const void *ptr);

// Turns a block into a BINARY! of its first `size` bytes, in out, without
// copying: the series stops being fixed in place, its head moves past the
// back pointer (which becomes head bias) and it is handed to the collector.
// The block must not be used or freed afterwards.  A size beyond the
// block's capacity fails with "Attempt to oxlRepossess() more than
// oxlMalloc() capacity" and leaves the block as it was.
OXLVAL *Repossess_Core(RELVAL *out, void *ptr, size_t size);

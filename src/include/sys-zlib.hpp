// Deflate and inflate in their envelopes, and zlib's checksums (u-zlib.cpp).
//
// The envelope is named by a WORD!:
//
//     none     raw deflate data, no header or trailer     both directions
//     zlib     zlib header and Adler-32 trailer            both
//     gzip     gzip header, CRC-32 and size trailer        both (the default)
//     detect   zlib or gzip, whichever the data has        inflate only
//
// Results come back in blocks of the API allocator (QZ_oxlMalloc), whose
// series are manual: when a failure unwinds past the call, the trap frees
// them, and zlib's own working memory, which comes from the same allocator.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"

// Compresses in_size bytes at `input` in the envelope (a WORD!, or null for
// gzip).  Returns a new QZ_oxlMalloc block of the compressed bytes and
// stores their count through size_out when that is not null.  Fails with
// Script bad-compression when zlib reports an error.
void *Compress_Alloc_Core(
    size_t *size_out, const void *input, size_t in_size,
    const RELVAL *envelope);

// Decompresses in_size bytes at `input` from the envelope (a WORD!, or null
// for gzip).  `max` limits the size of the result (negative: no limit): a
// result of more than max bytes fails with Math size-limit naming max.
// Returns a new QZ_oxlMalloc block of the result and stores its size
// through size_out when that is not null.  Data that zlib refuses fails
// with Script bad-compression; gzip input of fewer than 18 bytes fails
// with "GZIP compressed size less than minimum for gzip format".
void *Decompress_Alloc_Core(
    size_t *size_out, const void *input, size_t in_size, int32_t max,
    const RELVAL *envelope);

extern "C" {

// Compress_Alloc_Core and Decompress_Alloc_Core in the zlib envelope.
void *QZ_oxlZdeflateAlloc(size_t *size_out, const void *input, size_t in_size);
void *QZ_oxlZinflateAlloc(
    size_t *size_out, const void *input, size_t in_size, int max);

}  // extern "C"

// What CHECKSUM-CORE computes.  `data` is a BINARY! (from its index, for
// the length a /PART `part` selects) or a TEXT! (its UTF-8 from the index
// to the tail; a /PART fails); `part` is null or a NULLED cell when there
// is no /PART.  `method` is the WORD! crc32 (the standard CRC-32) or
// adler32 (the Adler-32 of zlib streams).  out becomes a new 4-byte
// BINARY! of the checksum, least significant byte first.
OXLVAL *Checksum_Core(
    RELVAL *out, const RELVAL *data, const RELVAL *method, const RELVAL *part);

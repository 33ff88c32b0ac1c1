// Hashing and checksums.
//
// Everything here rests on two 256-entry tables: zlib's CRC-32 table
// (reflected polynomial 0xEDB88320) and a CRC-24 table (polynomial 0x864CFB,
// most significant bit first) that `Startup_CRC` builds.
//
// - Byte and text hashes: `Hash_Bytes` (CRC-32 started from 0), `Hash_UTF8`
//   (the 24-bit hash of a word spelling that the canon table probes with)
//   and `Hash_UTF8_Caseless` (the 32-bit hash of text values).  Both text
//   hashes work on the case-folded codepoints, so texts that caseless
//   comparison calls equal hash alike.
// - `Hash_Value`: the hash of a value used as a key of a map or of a set
//   operation.  Values that compare equal hash alike; the kind enters the
//   hash, so a TEXT! and a FILE! of the same letters hash apart.
// - Checksums: `Compute_CRC24` (CHECKSUM's CRC24 method and RANDOM's seed)
//   and `Compute_IPC` (the Internet checksum, CHECKSUM's TCP method).
// - Hash sequences (hashlists): series of 32-bit slots, 0 for empty or the
//   1-based number of a record of the array they index, sized by a prime of
//   the prime table (`Get_Hash_Prime_May_Fail`) not below twice the number
//   of entries.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"


//=//// TABLES ////////////////////////////////////////////////////////////=//

// zlib's table; fetched by Startup_CRC, owned by zlib.
extern const uint32_t *CRC32_Table;

// 256 entries (1,024 bytes from the tracked allocator), made by Startup_CRC
// and freed by Shutdown_CRC.
extern uint32_t *CRC24_Table;

// Builds the CRC-24 table and fetches the CRC-32 table.  Runs after the case
// tables (the text hashes fold case) and before interning.
void Startup_CRC(void);
void Shutdown_CRC(void);


//=//// BYTE AND TEXT HASHES //////////////////////////////////////////////=//

// CRC-32 of the bytes with the register started from 0, complemented at the
// end (so no bytes give 0xFFFFFFFF).
uint32_t Hash_Bytes(const uint8_t *p, size_t len);

// 24-bit caseless hash of a spelling of `size` bytes of valid UTF-8: the
// CRC-24 register, started from 0, over the UTF-8 bytes of the case-folded
// spelling.  Every pair of spellings that fold alike hash alike.
uint32_t Hash_UTF8(const uint8_t *utf8, size_t size);

// 32-bit caseless hash of `len` codepoints of valid UTF-8: CRC-32 over the
// four bytes (lowest first) of each folded codepoint; 0xFFFFFFFF for none.
uint32_t Hash_UTF8_Caseless(const uint8_t *utf8, size_t len);


//=//// VALUE HASH ////////////////////////////////////////////////////////=//

// The hash of a key.  Fails with Script invalid-type for the kinds that
// cannot be keys (VOID!, TYPESET!, HANDLE!, CUSTOM!, EVENT!, VARARGS!) and
// with Access series-data-freed for a map, context or action
// whose data was freed; a real null (and an END or pseudo-kind) is an
// internal error.
uint32_t Hash_Value(const RELVAL *v);


//=//// CHECKSUMS /////////////////////////////////////////////////////////=//

// CRC-24 with the register started from len plus the first byte (from 0
// for no bytes).  "abc" gives 1664899.
uint32_t Compute_CRC24(const uint8_t *p, size_t len);

// The Internet checksum of RFC 1071 over big-endian 16-bit words; an odd
// last byte is the high byte of a word whose low byte is 0.
uint16_t Compute_IPC(const uint8_t *p, size_t len);


//=//// HASH SEQUENCES AND MAPS ///////////////////////////////////////////=//

// A manual, zeroed series of 32-bit slots whose length is the prime of the
// table not below 2n (its capacity one slot more).  Fails with Math
// size-limit past the largest prime and with Internal no-memory when the
// slots would take more than 2,147,483,647 bytes.
OXLSER *Make_Hash_Sequence(uint32_t n);

// A hashlist of the records of `skip` cells of the block from its index,
// each slot naming its record by pos / skip + 1 (pos counted from the head
// of the array); a later record with an equal key takes the slot of an
// earlier one.  Fails with Script block-skip-wrong when the cells from the
// index are not a whole number of records.
OXLSER *Hash_Block(const RELVAL *block, uint32_t skip, bool cased);

// Fills out as a MAP! over the pairlist, handing the pairlist and its
// hashlist (in LINK, which the collector is told to mark) to the collector.
OXLVAL *Init_Map(RELVAL *out, OXLARR *pairlist);

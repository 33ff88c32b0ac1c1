// MAP!: the hashed dictionary of key/value pairs (t-map.cpp).
//
// A map is its pairlist: an array flagged ARRAY_FLAG_IS_PAIRLIST whose cells
// alternate key, value, key, value; pair n (from 1) is the key at cell
// 2n - 2 and the value at cell 2n - 1.  The pairlist's LINK is the hashlist,
// a series of 32-bit slots, each 0 (empty) or the number of a pair, whose
// length is a prime of the hash prime table.
//
// A pair whose value is null is removed (a "zombie"): it keeps its place
// and its slot until a rehash compacts the list, and a later key that
// probes its slot may take it over.  The length of a map counts the pairs
// whose value is not null.
//
// Keys are frozen as they are stored, with the pairlist as their locker, so
// a string or block used as a key can no longer change.
//
// The search (`Find_Key_Hashed`) is open addressing with double hashing
// over records of `wide` cells whose first cell is the key: maps use
// records of 2 cells, the set operations and block hashing records of 1.

#pragma once

#include <cstdint>

#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-ext.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-word.hpp"
#include "sys-hash.hpp"
#include "sys-ordered.hpp"

struct OXLSPEC;
struct OXLCTX;
struct OXLMOLD;


//=//// MAP STORAGE ///////////////////////////////////////////////////////=//

// A map, seen through its pairlist.
struct OXLMAP : OXLARR {};

inline OXLMAP *MAP(OXLARR *pairlist) {
    OXL_ASSERT(Get_Array_Flag(pairlist, ARRAY_FLAG_IS_PAIRLIST));
    return static_cast<OXLMAP *>(pairlist);
}

inline OXLARR *MAP_PAIRLIST(const OXLMAP *map) {
    return const_cast<OXLMAP *>(map);
}

// The hashlist (null only for a pairlist that has none).
inline OXLSER *MAP_HASHLIST(const OXLMAP *map) {
    return map->link.node;
}

inline uint32_t *MAP_HASHES(const OXLMAP *map) {
    return reinterpret_cast<uint32_t *>(Series_Data_Raw(MAP_HASHLIST(map)));
}

// The pairlist's MISC is its word flag: MAP_WORDS_CASE_DISTINCT when no two
// keys (removed pairs' keys included) are words of one kind, under any
// quotes, whose spellings differ in case only; 0 when there may be.  A
// search without case for a word can then stop at its first match.  The
// flag is cleared when such a key is added and set again only by a rehash,
// which checks every key, or by clearing the map.
constexpr uintptr_t MAP_WORDS_CASE_DISTINCT = 1;

// The flags of every pairlist: null values are its removed pairs, and the
// collector marks the hashlist through LINK.
constexpr uintptr_t SERIES_MASK_PAIRLIST =
    ARRAY_FLAG_IS_PAIRLIST | ARRAY_FLAG_NULLEDS_LEGAL
    | SERIES_FLAG_LINK_NODE_NEEDS_MARK;

// The pairlist of a MAP! value; fails with Access series-data-freed when
// the map's data was freed.
OXLARR *Cell_Map_Pairlist(const RELVAL *v);

inline OXLMAP *VAL_MAP(const RELVAL *v) {
    return MAP(Cell_Map_Pairlist(v));
}


//=//// THE HASHED SEARCH /////////////////////////////////////////////////=//

// What Find_Key_Hashed returns when the mode asks for no slot.
constexpr uint32_t HASH_SLOT_NONE = UINT32_MAX;

// The hash slot of `key` among the records of `wide` cells of the array
// (the specifier resolves the key when it is copied into the array).
// Keys match when strictly equal or, unless `cased`, loosely equal; two
// loose matches fail with Script conflicting-key.  Mode 0: the slot of the
// matching key, else the slot of a removed record met on the way (whose
// key is overwritten with this one), else the empty slot where the walk
// ended.  Mode 1: the slot of the matching key or HASH_SLOT_NONE.  Mode 2
// and up: the slot of the matching key, or, when there is none, the record
// (`wide` cells from the key on) appended to the array, entered in the
// empty slot, and HASH_SLOT_NONE.
uint32_t Find_Key_Hashed(
    OXLARR *array, OXLSER *hashlist, const RELVAL *key, OXLSPEC *specifier,
    uint32_t wide, bool cased, uint8_t mode);

// The number of the key's pair (0 when it has none).  With a null `value`
// pointer it only looks; else the value is stored under the key (a null
// cell removes the pair; removing an absent key does nothing), the key
// being frozen first.  A lookup of an absent key may answer the number of
// a removed pair: callers read the value cell.
uint32_t Find_Map_Entry(
    OXLMAP *map, const RELVAL *key, OXLSPEC *key_specifier,
    const RELVAL *value, OXLSPEC *val_specifier, bool cased);

// The pair of a word key that a search without case meets in the first
// slot it probes, when the key there is of the same kind and spelling and
// the map's keys are distinct in case (so the first match is the only
// one) with no rehash due: the pair Find_Map_Entry finds, found in line.
// 0 when the search must answer (it may still find a pair).
inline uint32_t Map_Word_Pair_At_First_Slot(const OXLMAP *map, const RELVAL *key)
{
    const OXLARR *pairlist = MAP_PAIRLIST(map);
    uint8_t key_kind = KIND_BYTE(key);
    if (
        not ANY_WORD_KIND(key_kind)
        or MISC(pairlist).u != MAP_WORDS_CASE_DISTINCT
    ){
        return 0;
    }
    const OXLSER *hashlist = MAP_HASHLIST(map);
    uint32_t slots = SER_USED(hashlist);
    if (ARR_LEN(pairlist) > slots / 2)
        return 0;  // the search rehashes first
    const OXLSTR *key_spelling = VAL_WORD_SPELLING(key);
    uint32_t hash = STR_HASH(key_spelling) ^ CRC32_Table[key_kind];
    uint32_t n = reinterpret_cast<const uint32_t *>(Series_Data_Raw(hashlist))[
        hash % slots];
    if (n == 0)
        return 0;
    const RELVAL *record = ARR_HEAD(pairlist) + 2 * (n - 1);
    if (KIND_BYTE(record) != key_kind or VAL_WORD_SPELLING(record) != key_spelling)
        return 0;
    return n;
}

// Grows the hashlist to the next prime of the table and clears it.
void Expand_Hash(OXLSER *hashlist);

// Drops the removed pairs (filling their places from the tail) and enters
// every pair again into the cleared hashlist.
void Rehash_Map(OXLMAP *map);


//=//// MAKING AND READING MAPS ///////////////////////////////////////////=//

// A new empty map (manual) with room for `capacity` pairs.
OXLMAP *Make_Map(uint32_t capacity);

// A manual copy: keys and values shared, removed pairs kept, the hashlist
// copied; with `types` not 0 every value is cloned as deep copies clone.
OXLMAP *Copy_Map(const OXLMAP *map, uint64_t types);

// Adds the pairs of `len` cells of the array from `index` (keys compared
// with case), each later value for a key replacing an earlier one.  An odd
// count fails with Script past-end when its last key is reached.
void Append_Map(
    OXLMAP *map, const OXLARR *array, uint32_t index, OXLSPEC *specifier,
    uint32_t len);

// The number of pairs whose value is not null.
uint32_t Length_Map(const OXLMAP *map);

// A new manual array of the live pairs in list order: the keys (what < 0),
// the values (what > 0) or both (what 0).
OXLARR *Map_To_Array(const OXLMAP *map, int what);

// A new OBJECT! context with a key per live pair whose key is an unquoted
// word of any word kind, in list order; other pairs are skipped.
OXLCTX *Alloc_Context_From_Map(const OXLMAP *map);

// Script conflicting-key with the key.
OXLCTX *Error_Conflicting_Key(const RELVAL *key, OXLSPEC *specifier);


//=//// THE HOOKS /////////////////////////////////////////////////////////=//

OXL_R T_Map(OXLFRM *frame, const OXLVAL *verb);
int CT_Map(const RELVAL *a, const RELVAL *b, int mode);
OXL_R PD_Map(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
OXL_R MAKE_Map(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Map(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Map(OXLMOLD *mo, const RELVAL *v, bool form);

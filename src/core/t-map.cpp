// The MAP! datatype: pairlist storage with a hashlist, the hashed search of
// records shared with block hashing and the set operations, and the MAP!
// hooks.
//
// The hashlist is kept at most half full in cells (a quarter in pairs): an
// access that finds the pairlist longer than half the slots first grows the
// hashlist to the next prime and rehashes.  Removal never moves pairs: a
// removed pair keeps its place and its slot until the next rehash, which
// fills the holes from the tail (so the order of pairs changes there).

#include <cstdint>
#include <cstring>

#include "datatypes/sys-map.hpp"

#include "sys-compare.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-freeze.hpp"
#include "sys-hash.hpp"
#include "sys-mold.hpp"
#include "sys-node.hpp"
#include "sys-ordered.hpp"
#include "sys-panic.hpp"
#include "sys-path.hpp"
#include "sys-protect.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"

namespace {

// The key and value cells of pair n (from 1).
inline RELVAL *Pair_Key(OXLARR *pairlist, uint32_t n) {
    return ARR_AT(pairlist, 2 * (n - 1));
}
inline RELVAL *Pair_Value(OXLARR *pairlist, uint32_t n) {
    return ARR_AT(pairlist, 2 * (n - 1) + 1);
}

// Writes v (made specific) into a cell of the pairlist; a null stays null.
inline void Store_Cell(RELVAL *dest, const RELVAL *v, OXLSPEC *specifier)
{
    if (Is_Nulled(v))
        Init_Nulled(dest);
    else
        Derelativize_Cell_Inline(dest, v, specifier);
}

// Freezes a key that has a series to freeze: arrays, paths, strings,
// binaries, bitsets and contexts.  Keys without mutable data, and maps (which hash
// and compare by identity, so their changes cannot disturb the search),
// are left as they are.
void Freeze_Key(const RELVAL *key, OXLARR *pairlist)
{
    unsigned k = CELL_KIND(VAL_UNESCAPED(key));
    if (
        ANY_ARRAY_OR_PATH_KIND(k) or ANY_STRING_KIND(k) or k == OXL_BINARY
        or k == OXL_BITSET or ANY_CONTEXT_KIND(k)
    ){
        Ensure_Value_Frozen(key, pairlist);
    }
}

}  // namespace


//=//// MAP STORAGE ///////////////////////////////////////////////////////=//

OXLARR *Cell_Map_Pairlist(const RELVAL *v)
{
    OXL_ASSERT(CELL_KIND(v) == OXL_MAP);
    OXLARR *pairlist = reinterpret_cast<OXLARR *>(PAYLOAD(Any, v).first.node);
    if (Get_Series_Info(pairlist, SERIES_INFO_INACCESSIBLE))
        Fail_Series_Data_Freed();
    OXL_ASSERT(Get_Array_Flag(pairlist, ARRAY_FLAG_IS_PAIRLIST));
    return pairlist;
}

OXLCTX *Error_Conflicting_Key(const RELVAL *key, OXLSPEC *specifier)
{
    OXLVAL cell;
    Prepare_Stack_Cell(&cell);
    Derelativize_Cell(&cell, key, specifier);
    return Error_Conflicting_Key(&cell);
}


//=//// THE HASHED SEARCH /////////////////////////////////////////////////=//

namespace {

// The canon of a key whose form under its quotes is a word, else null: the
// keys whose matches the map's word flag (Map_Words_Case_Distinct) covers.
inline const OXLSTR *Word_Key_Canon(const RELVAL *key, unsigned *kind)
{
    const RELVAL *plain = VAL_UNESCAPED(key);
    *kind = CELL_KIND(plain);
    return ANY_WORD_KIND(*kind) ? STR_CANON(VAL_WORD_SPELLING(plain)) : nullptr;
}

// The search of Find_Key_Hashed.  With `words` (a map's word flag, null for
// other arrays) a search without case that finds a word key stops at its
// first match when the flag is set (no other key can match); a search with
// case tells in `twin` whether it passed a key equal to a word key without
// case but not with it, so that the caller clears the flag when it adds
// the key, and clears the flag itself when it writes the key over a
// removed record.
uint32_t Find_Key_Hashed_Core(
    OXLARR *array, OXLSER *hashlist, const RELVAL *key, OXLSPEC *specifier,
    uint32_t wide, bool cased, uint8_t mode, uintptr_t *words, bool *twin
){
    OXL_ASSERT(wide >= 1);
    uint32_t len = SER_USED(hashlist);
    OXL_ASSERT(len >= 2);
    uint32_t *slots = reinterpret_cast<uint32_t *>(Series_Data_Raw(hashlist));

    // A word met by a word of its kind: spellings of different canons are
    // never equal, the same spelling always is (case-equal spellings share
    // a canon), so only two spellings of one canon need comparing.  Its
    // hash is its spelling's, mixed with its kind as Hash_Value mixes it.
    uint8_t key_kind = KIND_BYTE(key);
    bool word_key = ANY_WORD_KIND(key_kind);
    const OXLSTR *key_spelling = word_key ? VAL_WORD_SPELLING(key) : nullptr;
    uint32_t hash = word_key
        ? STR_HASH(key_spelling) ^ CRC32_Table[key_kind]
        : Hash_Value(key);
    OXL_ASSERT(hash == Hash_Value(key));
    uint32_t slot = hash % len;
    const RELVAL *records = ARR_HEAD(array);

    // Words, quoted or not, are equal without case exactly when their
    // kinds under the quotes and their canons are: a map whose word flag is
    // set has no two such keys, so the first match is the only one.
    unsigned key_plain_kind = 0;
    const OXLSTR *key_canon = nullptr;  // found for a search with case only
    bool stop_at_match = false;
    if (words != nullptr) {
        if (cased)
            key_canon = Word_Key_Canon(key, &key_plain_kind);
        else if (*words == MAP_WORDS_CASE_DISTINCT)
            stop_at_match = word_key
                or Word_Key_Canon(key, &key_plain_kind) != nullptr;
    }
    bool twin_seen = false;

    uint32_t found = HASH_SLOT_NONE;
    uint32_t zombie = HASH_SLOT_NONE;
    if (slots[slot] != 0) {
        uint32_t step = hash % (len - 1) + 1;
        uint32_t n;
        while ((n = slots[slot]) != 0) {
            const RELVAL *record = records + wide * (n - 1);
            bool match;
            if (word_key and KIND_BYTE(record) == key_kind) {
                const OXLSTR *spelling = VAL_WORD_SPELLING(record);
                if (spelling == key_spelling)
                    match = true;
                else if (STR_CANON(spelling) != STR_CANON(key_spelling))
                    match = false;
                else {
                    match = not cased;  // spellings differing in case only
                    twin_seen = true;
                }
            }
            else {
                match = Cmp_Value(record, key, true) == 0;
                if (not match and not cased)
                    match = Cmp_Value(record, key, false) == 0;
                else if (not match and key_canon != nullptr) {
                    unsigned kind;
                    if (Word_Key_Canon(record, &kind) == key_canon and kind == key_plain_kind)
                        twin_seen = true;
                }
            }
            if (match and cased)
                return slot;
            if (match) {
                // The checked build walks on, to see that no other key
                // matches where the flag says none can.
                if (stop_at_match and not OXL_CHECKED)
                    return slot;
                if (found != HASH_SLOT_NONE) {
                    OXL_ASSERT(not stop_at_match);
                    fail(Error_Conflicting_Key(key, specifier));
                }
                found = slot;
            }
            if (wide > 1 and zombie == HASH_SLOT_NONE and Is_Nulled(record + 1))
                zombie = slot;

            slot += step;
            if (slot >= len)
                slot -= len;
        }
    }

    if (found != HASH_SLOT_NONE)
        return found;

    if (twin != nullptr)
        *twin = twin_seen;

    if (zombie != HASH_SLOT_NONE and mode == 0) {
        // The removed record takes the key searched for: a store under it
        // revives the record in place.
        Derelativize_Cell(ARR_AT(array, wide * (slots[zombie] - 1)), key, specifier);
        if (twin_seen and words != nullptr)
            *words = 0;
        slot = zombie;
    }

    if (mode > 1) {
        OXL_ASSERT(words == nullptr);
        slots[slot] = ARR_LEN(array) / wide + 1;
        for (uint32_t i = 0; i < wide; ++i)
            Derelativize_Cell(Alloc_Tail_Array(array), key + i, specifier);
    }

    return mode == 0 ? slot : HASH_SLOT_NONE;
}

}  // namespace

uint32_t Find_Key_Hashed(
    OXLARR *array, OXLSER *hashlist, const RELVAL *key, OXLSPEC *specifier,
    uint32_t wide, bool cased, uint8_t mode
){
    return Find_Key_Hashed_Core(
        array, hashlist, key, specifier, wide, cased, mode, nullptr, nullptr);
}

void Expand_Hash(OXLSER *hashlist)
{
    uint32_t prime = Get_Hash_Prime_May_Fail(uint64_t{SER_USED(hashlist)} + 1);
    Remake_Series(hashlist, prime, sizeof(uint32_t), 0);
    memset(Series_Data_Raw(hashlist), 0, size_t{SER_REST(hashlist)} * sizeof(uint32_t));
    Set_Series_Len_Non_String(hashlist, prime);
}

void Rehash_Map(OXLMAP *map)
{
    OXLSER *hashlist = MAP_HASHLIST(map);
    if (hashlist == nullptr)
        return;

    OXLARR *pairlist = MAP_PAIRLIST(map);
    uint32_t *slots = reinterpret_cast<uint32_t *>(Series_Data_Raw(hashlist));

    // The table is built afresh: a key still in it would be met by its own
    // search, which would stop there before reaching a twin in case, and
    // pairs moved below would leave their old slots behind.
    memset(slots, 0, size_t{SER_USED(hashlist)} * sizeof(uint32_t));

    // The word flag is found again: each key is entered after the others
    // of its hash, which it meets on the way.
    uintptr_t words = MAP_WORDS_CASE_DISTINCT;
    uint32_t len = ARR_LEN(pairlist);
    for (uint32_t i = 0; i < len; i += 2) {
        if (Is_Nulled(ARR_AT(pairlist, i + 1))) {
            // Removed pairs at the tail go first, so that the pair moved
            // into the hole is a live one and no removed pair survives.
            while (len > i + 2 and Is_Nulled(ARR_AT(pairlist, len - 1)))
                len -= 2;
            if (len == i + 2) {  // the removed pair is the last one
                len = i;
                break;
            }
            *ARR_AT(pairlist, i) = *ARR_AT(pairlist, len - 2);
            *ARR_AT(pairlist, i + 1) = *ARR_AT(pairlist, len - 1);
            len -= 2;
        }
        bool twin = false;
        uint32_t slot = Find_Key_Hashed_Core(
            pairlist, hashlist, ARR_AT(pairlist, i), SPECIFIED, 2, true, 0,
            &words, &twin);
        slots[slot] = i / 2 + 1;
        if (twin)
            words = 0;
    }
    Set_Array_Len_And_Terminate(pairlist, len);
    MISC(pairlist).u = words;
}

namespace {

// The pair of an unquoted word key searched without case in a map whose
// word flag is set, when the walk meets it before an empty slot or a
// quoted key (which only the general search compares); else 0.  The
// flag makes the first match the only one; a key of another kind that is
// not quoted never equals a word.
[[gnu::noinline]] uint32_t Find_Word_Pair_Probing(
    const OXLARR *pairlist, const OXLSER *hashlist, const RELVAL *key
){
    uint8_t key_kind = KIND_BYTE(key);
    const OXLSTR *key_spelling = VAL_WORD_SPELLING(key);
    uint32_t len = SER_USED(hashlist);
    const uint32_t *slots = reinterpret_cast<const uint32_t *>(
        Series_Data_Raw(hashlist));
    uint32_t hash = STR_HASH(key_spelling) ^ CRC32_Table[key_kind];
    uint32_t slot = hash % len;
    uint32_t step = 0;  // found once the first slot does not answer
    const RELVAL *records = ARR_HEAD(pairlist);

    uint32_t n;
    while ((n = slots[slot]) != 0) {
        const RELVAL *record = records + 2 * (n - 1);
        uint8_t kind = KIND_BYTE(record);
        if (kind == key_kind) {
            const OXLSTR *spelling = VAL_WORD_SPELLING(record);
            if (
                spelling == key_spelling
                or STR_CANON(spelling) == STR_CANON(key_spelling)
            ){
                return n;
            }
        }
        else if (kind >= OXL_64 or kind == OXL_QUOTED)
            return 0;
        if (step == 0)
            step = hash % (len - 1) + 1;
        slot += step;
        if (slot >= len)
            slot -= len;
    }
    return 0;
}

[[gnu::noinline]] uint32_t Find_Map_Entry_General(
    OXLMAP *map, const RELVAL *key, OXLSPEC *key_specifier,
    const RELVAL *value, OXLSPEC *val_specifier, bool cased
);

}  // namespace

uint32_t Find_Map_Entry(
    OXLMAP *map, const RELVAL *key, OXLSPEC *key_specifier,
    const RELVAL *value, OXLSPEC *val_specifier, bool cased
){
    // The common case: a plain word met in a map that needs no rehash (a
    // word key is never frozen, and the pair found takes the value).  The
    // key is most often in the first slot probed.
    OXLARR *pairlist = MAP_PAIRLIST(map);
    if (
        not cased and ANY_WORD_KIND(KIND_BYTE(key))
        and MISC(pairlist).u == MAP_WORDS_CASE_DISTINCT
    ){
        OXLSER *hashlist = MAP_HASHLIST(map);
        if (ARR_LEN(pairlist) <= SER_USED(hashlist) / 2) {
            uint32_t n = Map_Word_Pair_At_First_Slot(map, key);
            OXL_ASSERT(n == 0 or n == Find_Word_Pair_Probing(pairlist, hashlist, key));
            if (n == 0)
                n = Find_Word_Pair_Probing(pairlist, hashlist, key);
            if (n != 0) {
                // The general search (which walks on in the checked build,
                // checking the flag) finds the same pair, doing nothing else.
                OXL_ASSERT(n == Find_Map_Entry_General(
                    map, key, key_specifier, nullptr, SPECIFIED, false));
                if (value != nullptr)
                    Store_Cell(Pair_Value(pairlist, n), value, val_specifier);
                return n;
            }
        }
    }
    return Find_Map_Entry_General(
        map, key, key_specifier, value, val_specifier, cased);
}

namespace {

// Everything else, and a word the quick search left: with a rehash first
// when the pairs fill more than half the slots.
uint32_t Find_Map_Entry_General(
    OXLMAP *map, const RELVAL *key, OXLSPEC *key_specifier,
    const RELVAL *value, OXLSPEC *val_specifier, bool cased
){
    OXL_ASSERT(not Is_Nulled(key));
    OXLARR *pairlist = MAP_PAIRLIST(map);
    OXLSER *hashlist = MAP_HASHLIST(map);

    if (ARR_LEN(pairlist) > SER_USED(hashlist) / 2) {
        Expand_Hash(hashlist);
        Rehash_Map(map);
    }

    bool twin = false;
    uint32_t slot = Find_Key_Hashed_Core(
        pairlist, hashlist, key, key_specifier, 2, cased, 0,
        &MISC(pairlist).u, &twin);
    uint32_t *slots = MAP_HASHES(map);
    uint32_t n = slots[slot];

    if (value == nullptr)
        return n;

    Freeze_Key(key, pairlist);

    if (n != 0) {
        Store_Cell(Pair_Value(pairlist, n), value, val_specifier);
        return n;
    }

    if (Is_Nulled(value))
        return 0;

    Derelativize_Cell(Alloc_Tail_Array(pairlist), key, key_specifier);
    Derelativize_Cell(Alloc_Tail_Array(pairlist), value, val_specifier);
    n = ARR_LEN(pairlist) / 2;
    slots[slot] = n;
    if (twin)
        MISC(pairlist).u = 0;
    return n;
}

}  // namespace


//=//// MAKING AND READING MAPS ///////////////////////////////////////////=//

OXLMAP *Make_Map(uint32_t capacity)
{
    // The hashlist first: it fails cleanly for sizes past the prime table,
    // before 2 x capacity cells are asked for.
    OXLSER *hashlist = Make_Hash_Sequence(capacity);
    uint64_t cells = uint64_t{capacity} * 2;
    OXLARR *pairlist = New_Array_Core(
        static_cast<uint32_t>(cells > 0 ? cells : 1),
        SERIES_MASK_PAIRLIST | SERIES_FLAG_ALWAYS_DYNAMIC);
    LINK(pairlist).node = hashlist;
    MISC(pairlist).u = MAP_WORDS_CASE_DISTINCT;
    return MAP(pairlist);
}

OXLMAP *Copy_Map(const OXLMAP *map, uint64_t types)
{
    OXLARR *source = MAP_PAIRLIST(map);
    OXLARR *pairlist = Copy_Array_At_Extra_Shallow(
        source, 0, SPECIFIED, 0, SERIES_MASK_PAIRLIST);
    LINK(pairlist).node = Copy_Sequence_Core(MAP_HASHLIST(map), 0);
    MISC(pairlist).u = MISC(source).u;  // the same keys

    if (types != 0) {
        // Keys stay shared: they are frozen.
        for (uint32_t i = 1; i < ARR_LEN(pairlist); i += 2) {
            RELVAL *v = ARR_AT(pairlist, i);
            if (not Is_Nulled(v))
                Clonify(v, NODE_FLAG_MANAGED, types);
        }
    }
    return MAP(pairlist);
}

void Append_Map(
    OXLMAP *map, const OXLARR *array, uint32_t index, OXLSPEC *specifier,
    uint32_t len
){
    for (uint32_t n = 0; n < len; n += 2) {
        const RELVAL *key = ARR_AT(array, index + n);
        if (n + 1 >= len)
            Fail_Past_End();
        Find_Map_Entry(map, key, specifier, key + 1, specifier, true);
    }
}

uint32_t Length_Map(const OXLMAP *map)
{
    OXLARR *pairlist = MAP_PAIRLIST(map);
    uint32_t count = 0;
    for (uint32_t i = 1; i < ARR_LEN(pairlist); i += 2)
        if (not Is_Nulled(ARR_AT(pairlist, i)))
            ++count;
    return count;
}

OXLARR *Map_To_Array(const OXLMAP *map, int what)
{
    OXLARR *pairlist = MAP_PAIRLIST(map);
    uint32_t count = Length_Map(map) * (what == 0 ? 2 : 1);
    OXLARR *a = New_Array_Core(count, 0);
    for (uint32_t i = 0; i < ARR_LEN(pairlist); i += 2) {
        const RELVAL *value = ARR_AT(pairlist, i + 1);
        if (Is_Nulled(value))
            continue;
        if (what <= 0)
            Copy_Cell_Value(Alloc_Tail_Array(a), KNOWN(ARR_AT(pairlist, i)));
        if (what >= 0)
            Copy_Cell_Value(Alloc_Tail_Array(a), KNOWN(value));
    }
    return a;
}

OXLCTX *Alloc_Context_From_Map(const OXLMAP *map)
{
    OXLARR *pairlist = MAP_PAIRLIST(map);
    uint32_t count = 0;
    for (uint32_t i = 0; i < ARR_LEN(pairlist); i += 2)
        if (
            ANY_WORD_KIND(KIND_BYTE(ARR_AT(pairlist, i)))
            and not Is_Nulled(ARR_AT(pairlist, i + 1))
        ){
            ++count;
        }

    OXLCTX *c = Alloc_Context_Core(OXL_OBJECT, count, 0);
    for (uint32_t i = 0; i < ARR_LEN(pairlist); i += 2) {
        const RELVAL *key = ARR_AT(pairlist, i);
        const RELVAL *value = ARR_AT(pairlist, i + 1);
        if (not ANY_WORD_KIND(KIND_BYTE(key)) or Is_Nulled(value))
            continue;

        // Keys such as a and A, or a and a:, are apart in a map but name one
        // field of an object: the later pair gives the field its value.
        OXLSTR *spelling = VAL_WORD_SPELLING(key);
        uint32_t index = Find_Canon_In_Context(c, STR_CANON(spelling), true);
        RELVAL *var = index != 0
            ? CTX_VAR(c, index)
            : Append_Context(c, nullptr, spelling);
        Copy_Cell_Value(var, KNOWN(value));
    }
    return c;
}


//=//// COMPARISON ////////////////////////////////////////////////////////=//

// Maps are never compared, not even for equality: what equality of two
// maps should mean is an open question of the language.
int CT_Map(const RELVAL *, const RELVAL *, int)
{
    Fail_Message("https://oxlan.example/issues/2340");
}


//=//// PATHS /////////////////////////////////////////////////////////////=//

OXL_R PD_Map(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    if (picker == nullptr or Is_Nulled(picker))
        return R_UNHANDLED;

    OXLMAP *map = VAL_MAP(pvs->out);
    if (opt_setval) {
        Fail_If_Value_Read_Only(pvs->out, SPECIFIED);
        Find_Map_Entry(map, picker, SPECIFIED, opt_setval, SPECIFIED, false);
        return &PG_R_Invisible;
    }

    uint32_t n = Find_Map_Entry(map, picker, SPECIFIED, nullptr, SPECIFIED, false);
    if (n == 0)
        return nullptr;
    const RELVAL *value = Pair_Value(MAP_PAIRLIST(map), n);
    if (Is_Nulled(value))
        return nullptr;
    Copy_Cell_Value(pvs->out, KNOWN(value));
    return pvs->out;
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

OXL_R MAKE_Map(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    uint8_t k = KIND_BYTE(arg);
    if (k == OXL_INTEGER or k == OXL_DECIMAL or k == OXL_PERCENT) {
        int32_t n = Int32s(arg, 0);
        return Init_Map(out, Make_Map(static_cast<uint32_t>(n)));
    }
    return TO_Map(out, kind, arg);
}

OXL_R TO_Map(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    (void)kind;
    uint8_t k = KIND_BYTE(arg);
    if (k == OXL_BLOCK or k == OXL_GROUP) {
        uint32_t len = VAL_LEN_AT(arg);
        OXLMAP *map = Make_Map(len / 2);
        Append_Map(map, Cell_Array(arg), VAL_INDEX(arg), Array_Cell_Specifier(arg), len);
        Rehash_Map(map);
        return Init_Map(out, map);
    }
    if (k == OXL_MAP)
        return Init_Map(out, Copy_Map(VAL_MAP(arg), 0));
    fail(Error_Bad_Value(arg));
}


//=//// MOLD AND FORM /////////////////////////////////////////////////////=//

void MF_Map(OXLMOLD *mo, const RELVAL *v, bool form)
{
    OXLARR *pairlist = Cell_Map_Pairlist(v);

    if (Find_Pointer_In_Series(TG_Mold_Stack, pairlist) != -1) {
        if (form)
            Append_Ascii(mo->series, "...");
        else {
            Pre_Mold(mo, v);
            Append_Ascii(mo->series, "[...]");
            End_Mold(mo);
        }
        return;
    }

    Push_Pointer_To_Series(TG_Mold_Stack, pairlist);

    if (not form) {
        Pre_Mold(mo, v);
        Append_Ascii(mo->series, "[");
        ++mo->indent_level;
    }

    for (uint32_t i = 0; i < ARR_LEN(pairlist); i += 2) {
        const RELVAL *value = ARR_AT(pairlist, i + 1);
        if (Is_Nulled(value))
            continue;
        if (not form)
            New_Indented_Line(mo);
        Mold_Value(mo, ARR_AT(pairlist, i));
        Append_Ascii(mo->series, " ");
        Mold_Value(mo, value);
        if (form)
            Append_Ascii(mo->series, "\n");
    }

    if (not form) {
        --mo->indent_level;
        New_Indented_Line(mo);
        Append_Ascii(mo->series, "]");
    }
    End_Mold(mo);

    Drop_Pointer_From_Series(TG_Mold_Stack, pairlist);
}


//=//// GENERIC ACTIONS ///////////////////////////////////////////////////=//

namespace {

// The frame slots of the verbs (slot 1 is the RETURN).
constexpr uint32_t ARG_SERIES = 2;

OXL_R Map_Copy(OXLVAL *out, const RELVAL *const *args)
{
    // value, /part, /deep, /types
    if (not Is_Nulled(args[VERB_SLOT(COPY, part)]))
        Fail_Bad_Refines();

    uint64_t types = 0;
    const RELVAL *t = args[VERB_SLOT(COPY, types)];
    if (KIND_BYTE(t) == OXL_DATATYPE)
        types = FLAGIT_KIND(VAL_TYPE_KIND_OR_CUSTOM(t));
    else if (KIND_BYTE(t) == OXL_TYPESET)
        types = VAL_TYPESET_BITS(t);
    else if (not Is_Nulled(args[VERB_SLOT(COPY, deep)]))
        types = OXL_TS_SERIES;

    return Init_Map(out, Copy_Map(VAL_MAP(args[ARG_SERIES]), types));
}

OXL_R Map_Insert(OXLFRM *frame, OXLVAL *out, const RELVAL *const *args)
{
    // series, value, /part, /only, /dup, /line
    const RELVAL *map_value = args[ARG_SERIES];
    const RELVAL *value = args[VERB_SLOT(CHANGE, value)];
    OXLMAP *map = VAL_MAP(map_value);

    uint8_t k = KIND_BYTE(value);
    if (k != OXL_NULLED and k != OXL_BLANK) {
        Fail_If_Value_Read_Only(map_value, SPECIFIED);
        if (
            not Is_Nulled(args[VERB_SLOT(CHANGE, only)]) or not Is_Nulled(args[VERB_SLOT(CHANGE, dup)])
            or not Is_Nulled(args[VERB_SLOT(CHANGE, line)])
        ){
            Fail_Bad_Refines();
        }
        if (k != OXL_BLOCK)
            fail(Error_Invalid_Arg(frame, ARR_AT(ACT_PARAMLIST(frame->original), 3)));

        OXLVAL block;
        Prepare_Stack_Cell(&block);
        Copy_Cell_Value(&block, KNOWN(value));
        uint32_t len = Part_Len_May_Modify_Index(&block, args[VERB_SLOT(CHANGE, part)]);
        Append_Map(map, Cell_Array(&block), VAL_INDEX(&block),
                   Array_Cell_Specifier(&block), len);
    }
    return Copy_Cell_Value(out, KNOWN(map_value));
}

OXL_R Map_Reflect(OXLVAL *out, const RELVAL *const *args)
{
    // value, property
    OXLMAP *map = VAL_MAP(args[ARG_SERIES]);
    const RELVAL *property = args[VERB_SLOT(REFLECT, property)];
    int what;
    switch (VAL_WORD_SYM(property)) {
      case SYM_LENGTH:
        return Init_Integer_Cell(out, Length_Map(map));
      case SYM_TAIL_Q:
        return Init_Logic_Cell(out, Length_Map(map) == 0);
      case SYM_BODY:
        what = 0;
        break;
      case SYM_WORDS:
        what = -1;
        break;
      case SYM_VALUES:
        what = 1;
        break;
      default:
        Fail_Cannot_Use(property, Datatype_From_Kind(OXL_MAP));
    }
    return Init_Any_Series_At_Core(out, OXL_BLOCK, Map_To_Array(map, what), 0, nullptr);
}

OXL_R Map_Find_Or_Select(OXLVAL *out, Oxl_Symbol verb, const RELVAL *const *args)
{
    // series, pattern, /part, /only, /case, /skip, /tail, /match, /reverse
    // and /last (accepted, with no effect on a map)
    static const uint32_t refused[] = {
        VERB_SLOT(FIND, part), VERB_SLOT(FIND, only), VERB_SLOT(FIND, skip),
        VERB_SLOT(FIND, tail), VERB_SLOT(FIND, match)
    };
    for (uint32_t n : refused)
        if (not Is_Nulled(args[n]))
            Fail_Bad_Refines();
    bool cased = not Is_Nulled(args[VERB_SLOT(SELECT, case)]);

    OXLMAP *map = VAL_MAP(args[ARG_SERIES]);
    uint32_t n = Find_Map_Entry(map, args[VERB_SLOT(SELECT, value)], SPECIFIED, nullptr, SPECIFIED, cased);
    if (n == 0)
        return nullptr;
    const RELVAL *value = Pair_Value(MAP_PAIRLIST(map), n);
    if (Is_Nulled(value))
        return nullptr;
    if (verb == SYM_FIND)
        return Init_Logic_Cell(out, true);
    return Copy_Cell_Value(out, KNOWN(value));
}

OXL_R Map_Put(OXLVAL *out, const RELVAL *const *args)
{
    // series, key, value, /case
    const RELVAL *map_value = args[ARG_SERIES];
    Fail_If_Value_Read_Only(map_value, SPECIFIED);
    const RELVAL *value = args[VERB_SLOT(PUT, value)];
    Find_Map_Entry(VAL_MAP(map_value), args[VERB_SLOT(PUT, key)], SPECIFIED, value, SPECIFIED,
                   not Is_Nulled(args[VERB_SLOT(PUT, case)]));
    if (Is_Nulled(value))
        return nullptr;
    return Copy_Cell_Value(out, KNOWN(value));
}

OXL_R Map_Clear(OXLVAL *out, const RELVAL *const *args)
{
    const RELVAL *map_value = args[ARG_SERIES];
    OXLMAP *map = VAL_MAP(map_value);
    Fail_If_Value_Read_Only(map_value, SPECIFIED);
    Reset_Array(MAP_PAIRLIST(map));
    Clear_Series(MAP_HASHLIST(map));
    MISC(MAP_PAIRLIST(map)).u = MAP_WORDS_CASE_DISTINCT;  // no keys left
    return Copy_Cell_Value(out, KNOWN(map_value));
}

}  // namespace

OXL_R T_Map(OXLFRM *frame, const OXLVAL *verb)
{
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));
    const RELVAL *args[GENERIC_MAX_ARGS + 1];
    OXLVAL *out = FRM_OUT(frame);

    switch (sym) {
      case SYM_COPY:
        Read_Generic_Args(args, frame);
        return Map_Copy(out, args);

      case SYM_INSERT:
      case SYM_APPEND:
        Read_Generic_Args(args, frame);
        return Map_Insert(frame, out, args);

      case SYM_REFLECT:
        Read_Generic_Args(args, frame);
        return Map_Reflect(out, args);

      case SYM_FIND:
      case SYM_SELECT:
        Read_Generic_Args(args, frame);
        return Map_Find_Or_Select(out, sym, args);

      case SYM_PUT:
        Read_Generic_Args(args, frame);
        return Map_Put(out, args);

      case SYM_CLEAR:
        Read_Generic_Args(args, frame);
        return Map_Clear(out, args);

      default:
        return R_UNHANDLED;
    }
}

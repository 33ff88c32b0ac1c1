// Symbols and interning.
//
// The canon table is open-addressed with double hashing over a prime number
// of slots, kept at most half full.  Slots that are not empty are counted in
// PG_Num_Canon_Slots_In_Use, deleted markers among them in
// PG_Num_Canon_Deleteds; a deleted marker keeps a probe sequence going, so
// deleted slots count toward the load and growth drops them.  A canon's
// slot is found again by the hash its node keeps (STR_HASH), without its
// text.
//
// Only canons stand in the table: case variants hang off their canon's ring,
// and the hash is computed from the case-folded text alone, so every
// spelling that compares equal to a canon ignoring case probes the same
// slots and finds it.
//
// The canon table and the symbol table live as long as the process: they
// are manual series kept off GC_Manuals, so no trap frees them, and they are
// freed here at shut-down.

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "sys-word.hpp"
#include "sys-hash.hpp"

OXLSER *PG_Canons_By_Hash = nullptr;
uint32_t PG_Num_Canon_Slots_In_Use = 0;
uint32_t PG_Num_Canon_Deleteds = 0;

OXLSER *PG_Symbol_Canons = nullptr;
OXLSTR *PG_Bar_Canon = nullptr;


// A node of its own, never handed out by the pools, marks deleted slots.
static OXLSER Deleted_Canon_Node;
OXLSTR *const DELETED_CANON = static_cast<OXLSTR *>(&Deleted_Canon_Node);

namespace {

// Sizes of hash tables: the canon table, and the hash sequences of maps and
// sets.  Each is about twice the one before; the 0 ends the table.
const uint32_t Primes[] = {
    7, 13, 31, 61, 127, 251, 509, 1021, 2039, 4093, 8191, 16381, 32749,
    65521, 131071, 262139, 524287, 1048573, 2097143, 4194301, 8388593,
    16777213, 33554393, 67108859, 134217689, 268435399, 536870909,
    1073741789, 2147483647, 4294967291u, 0
};

inline OXLSTR **Canon_Slots(OXLSER *table) {
    return reinterpret_cast<OXLSTR **>(Series_Data_Raw(table));
}

// The probe sequence of a hash over n slots.
struct Probe {
    uint32_t slot;
    uint32_t skip;
    uint32_t n;

    Probe(uint32_t hash, uint32_t num_slots) : n(num_slots) {
        slot = (hash & 0xFFFF00) % n;
        skip = (hash & 0xFFFF) % n;
        if (skip == 0)
            skip = 1;
    }

    void next() {  // in 64 bits: slot + skip can pass 2^32 for the largest n
        uint64_t sum = uint64_t{slot} + skip;
        slot = static_cast<uint32_t>(sum >= n ? sum - n : sum);
    }
};

// A canon met while probing must be a width-1 string marked as canon.
void Check_Canon_In_Table(OXLSTR *canon)
{
    if (!Get_Series_Info(canon, SERIES_INFO_STRING_CANON)
        || SER_WIDE(canon) != 1)
        panic(canon);
}

// A manual series that no list tracks (see the comment at the top).
OXLSER *Make_Process_Table(uint32_t capacity, uintptr_t flags)
{
    OXLSER *s = Make_Series(capacity, 8, flags | NODE_FLAG_MANAGED);
    Clear_Series_Flag(s, NODE_FLAG_MANAGED);
    return s;
}

// An empty canon table of `num_slots` slots, with one more for the
// terminator every series keeps room for.
OXLSER *Make_Empty_Canon_Table(uint32_t num_slots)
{
    OXLSER *table = Make_Process_Table(num_slots + 1, SERIES_FLAG_POWER_OF_2);
    memset(Series_Data_Raw(table), 0, (size_t{num_slots} + 1) * sizeof(OXLSTR *));
    Set_Series_Used(table, num_slots);
    return table;
}

// Grows the canon table to the next prime, re-inserting every canon and
// dropping the deleted markers.
void Expand_Canon_Table(void)
{
    OXLSER *old_table = PG_Canons_By_Hash;
    uint32_t old_num = SER_USED(old_table);
    uint32_t new_num = Get_Hash_Prime_May_Fail(uint64_t{old_num} + 1);

    OXLSER *table = Make_Empty_Canon_Table(new_num);

    OXLSTR **old_slots = Canon_Slots(old_table);
    OXLSTR **new_slots = Canon_Slots(table);

    for (uint32_t i = 0; i < old_num; ++i) {
        OXLSTR *canon = old_slots[i];
        if (canon == nullptr)
            continue;
        if (canon == DELETED_CANON) {
            --PG_Num_Canon_Slots_In_Use;
            --PG_Num_Canon_Deleteds;
            continue;
        }
        Check_Canon_In_Table(canon);

        Probe probe(STR_HASH(canon), new_num);
        while (new_slots[probe.slot] != nullptr)
            probe.next();
        new_slots[probe.slot] = canon;
    }

    GC_Kill_Series(old_table);
    PG_Canons_By_Hash = table;
}

}  // namespace


//=//// HASH TABLE SIZES //////////////////////////////////////////////////=//

uint32_t Try_Get_Hash_Prime(uint64_t size)
{
    if (size <= Primes[0])
        return Primes[0];
    for (const uint32_t *p = Primes + 1; *p != 0; ++p)
        if (*p >= size)
            return *p;
    return 0;
}

uint32_t Get_Hash_Prime_May_Fail(uint64_t size)
{
    uint32_t prime = Try_Get_Hash_Prime(size);
    if (prime == 0)
        Fail_Size_Limit(size);
    return prime;
}


//=//// INTERNING /////////////////////////////////////////////////////////=//

namespace {

// Spellings met lately, by a cheap hash of their bytes: a word the scanner
// meets again is found by one comparison of bytes, without hashing it and
// probing the table.  A spelling leaves its slot when the collector kills it.
constexpr uint32_t INTERN_CACHE_SLOTS = 4096;
OXLSTR *Intern_Cache[INTERN_CACHE_SLOTS];

inline uint32_t Intern_Cache_Slot(const uint8_t *utf8, size_t size)
{
    uint32_t h = static_cast<uint32_t>(size) * 0x9E3779B1u;
    h ^= utf8[0] * 31u;
    h ^= utf8[size - 1] * 131u;
    h ^= utf8[size / 2] * 7u;
    return (h ^ (h >> 15)) & (INTERN_CACHE_SLOTS - 1);
}

// Whether the `size` bytes (not zero) at a and b are equal.  Words are
// mostly short: up to 16 bytes they are compared by two loads of each side
// that overlap, without a call.
inline bool Same_Short_Bytes(const uint8_t *a, const uint8_t *b, size_t size)
{
    auto load64 = [](const uint8_t *p) { uint64_t v; memcpy(&v, p, 8); return v; };
    auto load32 = [](const uint8_t *p) { uint32_t v; memcpy(&v, p, 4); return v; };
    if (size >= 8) {
        if (size > 16)
            return memcmp(a, b, size) == 0;
        return load64(a) == load64(b)
            and load64(a + size - 8) == load64(b + size - 8);
    }
    if (size >= 4)
        return load32(a) == load32(b)
            and load32(a + size - 4) == load32(b + size - 4);
    return a[0] == b[0] and a[size / 2] == b[size / 2]
        and a[size - 1] == b[size - 1];
}

}  // namespace

static OXLSTR *Intern_UTF8_Uncached(const uint8_t *utf8, size_t size);

// The spelling with exactly these bytes, made (and handed to the collector)
// when new.  The bytes need not be zero-terminated; they must be valid UTF-8
// without zero bytes.
OXLSTR *Intern_UTF8_Managed(const uint8_t *utf8, size_t size)
{
    if (memchr(utf8, 0, size) != nullptr)
        Fail_Illegal_Zero_Byte();
    return Intern_UTF8_Nonzero_Managed(utf8, size);
}

// The look-up past the cache, growing the table first when it is over half
// full (so that a probe always ends at an empty slot); the cache's slot
// then holds the spelling found or made.
[[gnu::noinline]] static OXLSTR *Intern_UTF8_Past_Cache(
    const uint8_t *utf8, size_t size)
{
    if (PG_Num_Canon_Slots_In_Use > SER_USED(PG_Canons_By_Hash) / 2)
        Expand_Canon_Table();

    OXLSTR *s = Intern_UTF8_Uncached(utf8, size);
    if (size != 0)
        Intern_Cache[Intern_Cache_Slot(utf8, size)] = s;
    return s;
}

OXLSTR *Intern_UTF8_Nonzero_Managed(const uint8_t *utf8, size_t size)
{
    OXL_ASSERT(memchr(utf8, 0, size) == nullptr);

    // The table grows before any look-up (also when the word exists), so
    // a call that must grow it goes past the cache.
    if (PG_Num_Canon_Slots_In_Use > SER_USED(PG_Canons_By_Hash) / 2)
        return Intern_UTF8_Past_Cache(utf8, size);

    if (size != 0) {
        OXLSTR *cached = Intern_Cache[Intern_Cache_Slot(utf8, size)];
        if (cached and SER_USED(cached) == size
            and Same_Short_Bytes(STR_HEAD(cached), utf8, size))
            return cached;
    }
    return Intern_UTF8_Past_Cache(utf8, size);
}

// The look-up and making behind the cache; the table has grown already.
static OXLSTR *Intern_UTF8_Uncached(const uint8_t *utf8, size_t size)
{
    uint32_t num_slots = SER_USED(PG_Canons_By_Hash);

    OXLSTR **slots = Canon_Slots(PG_Canons_By_Hash);
    uint32_t hash = Hash_UTF8(utf8, size);
    Probe probe(hash, num_slots);

    OXLSTR **deleted_slot = nullptr;  // the last deleted marker met
    OXLSTR *canon_to_extend = nullptr;

    while (OXLSTR *canon = slots[probe.slot]) {
        if (canon == DELETED_CANON) {
            deleted_slot = &slots[probe.slot];
            probe.next();
            continue;
        }
        Check_Canon_In_Table(canon);

        int cmp = Compare_UTF8(STR_HEAD(canon), utf8, size);
        if (cmp == 0)
            return canon;
        if (cmp > 0) {  // the same word in other case: look in its ring
            for (OXLSTR *syn = LINK_Synonym(canon); syn != canon;
                 syn = LINK_Synonym(syn)) {
                if (Compare_UTF8(STR_HEAD(syn), utf8, size) == 0)
                    return syn;
            }
            canon_to_extend = canon;
            break;
        }
        probe.next();
    }

    if (size >= MAX_SERIES_BYTES)
        Fail_No_Memory(uint64_t{size} + 1);

    OXLSTR *s = static_cast<OXLSTR *>(Make_Series(
        static_cast<uint32_t>(size + 1), 1,
        SERIES_FLAG_IS_STRING | SERIES_FLAG_FIXED_SIZE));
    memcpy(Series_Data_Raw(s), utf8, size);
    Set_Series_Used(s, static_cast<uint32_t>(size));
    STR_HEAD(s)[size] = '\0';
    Set_Series_Info(s, SERIES_INFO_FROZEN);
    MISC(s).u = 0;
    s->hash = hash;  // STR_HASH

    if (canon_to_extend) {
        OXL_ASSERT(Symbol_Of_Spelling_Raw(s) == 0);
        LINK(s).node = LINK(canon_to_extend).node;
        LINK(canon_to_extend).node = s;
        Set_Spelling_Symbol_Raw(s, Symbol_Of_Spelling_Raw(canon_to_extend));
    }
    else {
        Set_Series_Info(s, SERIES_INFO_STRING_CANON);
        LINK(s).node = s;
        if (deleted_slot) {
            *deleted_slot = s;
            --PG_Num_Canon_Deleteds;
        }
        else {
            slots[probe.slot] = s;
            ++PG_Num_Canon_Slots_In_Use;
        }
    }

    Manage_Series(s);
    return s;
}

OXLSTR *Intern(const void *p)
{
    switch (Detect_Oxlan_Pointer(p)) {
      case DETECTED_AS_UTF8: {
        const char *utf8 = static_cast<const char *>(p);
        return Intern_UTF8_Managed(
            reinterpret_cast<const uint8_t *>(utf8), strlen(utf8)); }

      case DETECTED_AS_SERIES: {
        OXLSER *s = static_cast<OXLSER *>(const_cast<void *>(p));
        if (!IS_SER_STRING(s))
            panic("Bad pointer type passed to Intern()");
        return static_cast<OXLSTR *>(s); }

      case DETECTED_AS_CELL: {
        const RELVAL *v = static_cast<const RELVAL *>(p);
        Oxl_Kind kind = CELL_KIND(v);
        if (ANY_WORD_KIND(kind))
            return VAL_WORD_SPELLING(v);
        if (ANY_STRING_KIND(kind)) {
            uint32_t size;
            const uint8_t *utf8 = Cell_UTF8_Size_At(&size, v);
            return Intern_UTF8_Managed(utf8, size);
        }
        panic("Bad pointer type passed to Intern()"); }

      default:
        panic("Bad pointer type passed to Intern()");
    }
}


//=//// UN-INTERNING //////////////////////////////////////////////////////=//

// The table slot that names canon s; panics when s is not in the table.
static uint32_t Canon_Slot_Of(OXLSTR *s)
{
    uint32_t num_slots = SER_USED(PG_Canons_By_Hash);
    OXLSTR **slots = Canon_Slots(PG_Canons_By_Hash);
    Probe probe(STR_HASH(s), num_slots);
    for (uint32_t tries = 0; slots[probe.slot] != s; ++tries) {
        if (tries == num_slots)  // walked every slot: s is not in the table
            panic(s);
        probe.next();
    }
    return probe.slot;
}

void GC_Kill_Interning(OXLSTR *s)
{
    OXL_ASSERT(IS_STR_SYMBOL(s));

    if (SER_USED(s) != 0) {
        OXLSTR **cached = &Intern_Cache[Intern_Cache_Slot(STR_HEAD(s), SER_USED(s))];
        if (*cached == s)
            *cached = nullptr;
    }

    // Unlink s from its ring.
    OXLSTR *prior = s;
    while (LINK_Synonym(prior) != s)
        prior = LINK_Synonym(prior);
    OXLSTR *successor = LINK_Synonym(s);
    LINK(prior).node = successor;

    if (!Is_Canon(s))
        return;

    OXL_ASSERT(MISC(s).bind_index.high == 0 && MISC(s).bind_index.low == 0);

    uint32_t slot = Canon_Slot_Of(s);
    OXLSTR **slots = Canon_Slots(PG_Canons_By_Hash);

    if (successor != s) {
        // The next spelling of the ring takes over as canon, in the same
        // slot (it hashes alike), and keeps the ring's symbol number.
        slots[slot] = successor;
        Set_Series_Info(successor, SERIES_INFO_STRING_CANON);
        MISC(successor).u = 0;
    }
    else {
        slots[slot] = DELETED_CANON;
        ++PG_Num_Canon_Deleteds;
    }
}


//=//// WORD COMPARISON ///////////////////////////////////////////////////=//

int Compare_Word(const RELVAL *a, const RELVAL *b, bool strict)
{
    OXLSTR *sa = VAL_WORD_SPELLING(a);
    OXLSTR *sb = VAL_WORD_SPELLING(b);

    if (!strict) {
        if (STR_CANON(sa) == STR_CANON(sb))
            return 0;

        int cmp = Compare_UTF8(STR_HEAD(sa), STR_HEAD(sb), STR_SIZE(sb));
        if (cmp < 0)
            return cmp + 2;  // -1 gives 1 (b first), -3 gives -1 (a first)

        // Case-equal spellings always share a canon; should two ever not,
        // order them by their bytes rather than calling them equal.
        OXL_ASSERT(!"case-equal spellings with different canons");
    }

    // Byte by byte, up to and including the terminator.
    const uint8_t *pa = STR_HEAD(sa);
    const uint8_t *pb = STR_HEAD(sb);
    for (;; ++pa, ++pb) {
        if (*pa != *pb)
            return *pa < *pb ? -1 : 1;
        if (*pa == '\0')
            return 0;
    }
}


//=//// START-UP AND SHUT-DOWN ////////////////////////////////////////////=//

void Startup_Interning(uint32_t expected_canons)
{
    memset(Intern_Cache, 0, sizeof Intern_Cache);
    PG_Num_Canon_Slots_In_Use = 0;
    PG_Num_Canon_Deleteds = 0;

    // A table that holds the expected canons without growing (the boot
    // block's words would otherwise grow it a dozen times, hashing every
    // canon again each time); past that many it grows as usual.  With none
    // expected, one empty slot: the first interning fills it, the second
    // grows the table to 7.
    uint32_t num_slots = expected_canons == 0
        ? 1 : Get_Hash_Prime_May_Fail(uint64_t{expected_canons} * 2);
    PG_Canons_By_Hash = Make_Empty_Canon_Table(num_slots);
}

// Numbers the words of the boot word list (already interned by the scan of
// the boot block): the word at 1-based position n, and every spelling of its
// ring, gets symbol n.
void Startup_Symbols(OXLARR *words)
{
    OXL_ASSERT(PG_Symbol_Canons == nullptr);

    uint32_t count = ARR_LEN(words);
    if (uint64_t{count} + 2 > 0xFFFF + 1)
        panic("Startup_Symbols(): more words than symbol numbers");

    PG_Symbol_Canons = Make_Process_Table(count + 2, SERIES_FLAG_FIXED_SIZE);
    OXLSTR **entries = Canon_Slots(PG_Symbol_Canons);
    entries[0] = static_cast<OXLSTR *>(POINTER_TRASH_DEBUG);

    for (uint32_t n = 1; n <= count; ++n) {
        const RELVAL *word = ARR_AT(words, n - 1);
        if (!ANY_WORD_KIND(KIND_BYTE(word)))
            panic(word);
        OXLSTR *canon = VAL_WORD_SPELLING(word);
        if (!Is_Canon(canon))
            panic(canon);

        entries[n] = canon;
        OXLSTR *s = canon;
        do {
            if (Symbol_Of_Spelling_Raw(s) != 0)  // numbered twice
                panic(s);
            Set_Spelling_Symbol_Raw(s, static_cast<uint16_t>(n));
            s = LINK_Synonym(s);
        } while (s != canon);
    }

    entries[count + 1] = nullptr;
    Set_Series_Used(PG_Symbol_Canons, count + 1);
    OXL_ASSERT(SER_USED(PG_Symbol_Canons) == 1 + ARR_LEN(words));

    struct { uint16_t sym; const char *spelling; } checks[] = {
        {SYM_BLANK_X, "blank!"},
        {SYM_TRUE, "true"},
        {SYM_OPEN, "open"},
    };
    for (auto &check : checks) {
        if (check.sym > count)
            panic("Startup_Symbols(): the word list is too short");
        OXLSTR *canon = entries[check.sym];
        size_t len = strlen(check.spelling);
        if (STR_SIZE(canon) != len
            || memcmp(STR_HEAD(canon), check.spelling, len + 1) != 0)
            panic(canon);
    }

    PG_Bar_Canon = entries[SYM_BAR];
}

void Shutdown_Symbols(void)
{
    GC_Kill_Series(PG_Symbol_Canons);
    PG_Symbol_Canons = nullptr;
    PG_Bar_Canon = nullptr;
}

void Shutdown_Interning(void)
{
    if (PG_Num_Canon_Slots_In_Use != PG_Num_Canon_Deleteds) {
        printf("!!! %d leaked canons found in shutdown\n",
               static_cast<int>(PG_Num_Canon_Slots_In_Use - PG_Num_Canon_Deleteds));
        printf("!!! LIKELY oxlUnmanage() without a oxlRelease() in API\n");
        fflush(stdout);

        OXLSTR **slots = Canon_Slots(PG_Canons_By_Hash);
        uint32_t num_slots = SER_USED(PG_Canons_By_Hash);
        for (uint32_t i = 0; i < num_slots; ++i)
            if (slots[i] != nullptr && slots[i] != DELETED_CANON)
                panic(slots[i]);
    }

    GC_Kill_Series(PG_Canons_By_Hash);
    PG_Canons_By_Hash = nullptr;
    memset(Intern_Cache, 0, sizeof Intern_Cache);
}

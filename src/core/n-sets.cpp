// Set operations: the engine behind UNION, INTERSECT and DIFFERENCE of
// arrays and strings (the generic hooks call it), and the EXCLUDE and
// UNIQUE natives, which also take bitsets and typesets.
//
// Every operation is linear in the number of records.  Arrays find keys
// through hashlists of records (the table of the other series for the
// membership test, and one of the result so far); keys of strings are
// codepoints and keys of binaries bytes, held in small sets of their own.
// Everything temporary is a manual series, so a failure in the middle
// leaves it to the trap that unwinds past it.

#include <cstdint>
#include <cstring>

#include "sys-do.hpp"
#include "sys-hash.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-ordered.hpp"
#include "sys-sets.hpp"
#include "sys-string-build.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-bitset.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-map.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-typeset.hpp"
#include "tmp-errfuncs.hpp"


namespace {

//=//// ARRAYS ////////////////////////////////////////////////////////////=//

// The hashlist of the other series' records, and the array it indexes.
// A hashlist names records by their position from the array's head, so an
// array whose index is not on a record boundary is hashed through a copy
// of its records.
struct Other_Table {
    OXLARR *array;
    OXLSER *hashlist;
    OXLSER *copy;  // the copy hashed in place of the array, or null
};

Other_Table Hash_Other(const RELVAL *other, uint32_t skip, bool cased)
{
    Other_Table t;
    t.copy = nullptr;
    if (VAL_INDEX(other) % skip == 0 or VAL_INDEX(other) >= VAL_LEN_HEAD(other)) {
        t.array = Cell_Array(other);
        t.hashlist = Hash_Block(other, skip, cased);
        return t;
    }

    OXLARR *copy = Copy_Array_At_Extra_Shallow(
        Cell_Array(other), VAL_INDEX(other), Array_Cell_Specifier(other), 0, 0);
    t.copy = copy;
    t.array = copy;
    OXLVAL cell;
    Prepare_Stack_Cell(&cell);
    Reset_Cell_Header_Tracked(&cell, OXL_BLOCK, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, &cell).first.node = NOD(copy);
    PAYLOAD(Any, &cell).second.u = 0;
    EXTRA(Binding, &cell).node = nullptr;
    t.hashlist = Hash_Block(&cell, skip, cased);
    return t;
}

void Free_Other(Other_Table *t)
{
    Free_Unmanaged_Series(t->hashlist);
    if (t->copy)
        Free_Unmanaged_Series(t->copy);
}

// One pass: the records of `walked` enter the result unless the check
// against `other` (when given) keeps them out.
void Array_Pass(
    OXLARR *result, OXLSER *result_hash, const RELVAL *walked,
    const RELVAL *other, bool invert, bool cased, uint32_t skip
){
    OXLARR *array = Cell_Array(walked);
    OXLSPEC *specifier = Array_Cell_Specifier(walked);
    uint32_t len = ARR_LEN(array);
    uint32_t index = VAL_INDEX(walked);

    // Checked before anything is read, so no record runs past the tail.
    if (index > len or (len - index) % skip != 0)
        fail(Error_Block_Skip_Wrong());

    Other_Table t{};
    if (other)
        t = Hash_Other(other, skip, cased);

    for (uint32_t pos = index; pos < len; pos += skip) {
        const RELVAL *key = ARR_AT(array, pos);
        if (other) {
            bool found = HASH_SLOT_NONE != Find_Key_Hashed(
                t.array, t.hashlist, key, specifier, skip, cased, 1);
            if (found == invert)
                continue;
        }
        // Appends the record's cells when no earlier record has its key.
        Find_Key_Hashed(result, result_hash, key, specifier, skip, cased, 2);
    }

    if (other)
        Free_Other(&t);
}

OXLSER *Array_Set_Operation(
    const RELVAL *val1, const RELVAL *val2, uint32_t flags, bool cased,
    uint32_t skip
){
    // Arrays hold far fewer than 2^31 cells, so the sum fits.
    uint32_t estimate = VAL_LEN_AT(val1);
    if (flags & SET_OP_BOTH)
        estimate += VAL_LEN_AT(val2);

    OXLARR *result = New_Array_Core(estimate, 0);
    OXLSER *result_hash = Make_Hash_Sequence(estimate);

    bool check = (flags & SET_OP_CHECK) != 0;
    bool invert = (flags & SET_OP_INVERT) != 0;
    Array_Pass(result, result_hash, val1, check ? val2 : nullptr, invert, cased, skip);
    if (flags & SET_OP_BOTH)
        Array_Pass(result, result_hash, val2, check ? val1 : nullptr, invert, cased, skip);

    Free_Unmanaged_Series(result_hash);
    OXLARR *exact = Copy_Array_At_Extra_Shallow(result, 0, SPECIFIED, 0, 0);
    Free_Unmanaged_Series(result);
    return exact;
}


//=//// STRINGS ///////////////////////////////////////////////////////////=//

// A set of codepoints (never 0, which no string holds): open addressing
// over a power-of-two number of 32-bit slots, 0 marking an empty one.
struct Codepoint_Set {
    OXLSER *slots;
    uint32_t mask;
};

// Room for `count` codepoints; there are never more than the codepoints of
// Unicode, whatever the length of the strings.
Codepoint_Set Make_Codepoint_Set(uint64_t count)
{
    if (count > UNI_MAX_LEGAL_UTF32 + 1)
        count = UNI_MAX_LEGAL_UTF32 + 1;
    uint32_t size = 8;
    while (size < count * 2 + 2)
        size *= 2;
    Codepoint_Set set;
    set.slots = Make_Series(size, sizeof(uint32_t), 0);
    memset(Series_Data_Raw(set.slots), 0, size_t{size} * sizeof(uint32_t));
    set.mask = size - 1;
    return set;
}

// Adds c; true when it was not there.
bool Add_Codepoint(Codepoint_Set *set, uint32_t c)
{
    OXL_ASSERT(c != 0);
    uint32_t *slots = reinterpret_cast<uint32_t *>(Series_Data_Raw(set->slots));
    uint32_t i = (c * 2654435761u) & set->mask;
    while (slots[i] != 0) {
        if (slots[i] == c)
            return false;
        i = (i + 1) & set->mask;
    }
    slots[i] = c;
    return true;
}

bool Has_Codepoint(const Codepoint_Set *set, uint32_t c)
{
    const uint32_t *slots =
        reinterpret_cast<const uint32_t *>(Series_Data_Raw(set->slots));
    uint32_t i = (c * 2654435761u) & set->mask;
    while (slots[i] != 0) {
        if (slots[i] == c)
            return true;
        i = (i + 1) & set->mask;
    }
    return false;
}

inline uint32_t Key_Of(uint32_t c, bool cased) {
    return cased ? c : Fold_Case(c);
}

// The keys of the string's records: the codepoints at every skip-th
// position from its index.
Codepoint_Set String_Keys(const RELVAL *v, bool cased, uint32_t skip)
{
    uint32_t len = VAL_LEN_AT(v);
    Codepoint_Set set = Make_Codepoint_Set(len / skip + 1);
    if (len == 0)
        return set;
    const uint8_t *cp = Cell_UTF8_At(v);
    for (uint32_t n = 0; n < len; ++n) {
        uint32_t c;
        cp = Next_UTF8_Codepoint(cp, &c);
        if (n % skip == 0)
            Add_Codepoint(&set, Key_Of(c, cased));
    }
    return set;
}

void String_Pass(
    OXLMOLD *mo, Codepoint_Set *kept, const RELVAL *walked,
    const RELVAL *other, bool invert, bool cased, uint32_t skip
){
    uint32_t len = VAL_LEN_AT(walked);
    if (len == 0)
        return;

    Codepoint_Set check{};
    if (other)
        check = String_Keys(other, cased, skip);

    const uint8_t *cp = Cell_UTF8_At(walked);
    for (uint32_t pos = 0; pos < len; pos += skip) {
        uint32_t count = len - pos < skip ? len - pos : skip;  // a last record may be short
        uint32_t c;
        const uint8_t *record = cp;
        cp = Next_UTF8_Codepoint(cp, &c);
        for (uint32_t n = 1; n < count; ++n) {
            uint32_t ignored;
            cp = Next_UTF8_Codepoint(cp, &ignored);
        }

        uint32_t key = Key_Of(c, cased);
        if (other and Has_Codepoint(&check, key) == invert)
            continue;
        if (not Add_Codepoint(kept, key))
            continue;
        for (const uint8_t *p = record; p != cp; ) {
            uint32_t each;
            p = Next_UTF8_Codepoint(p, &each);
            Append_Codepoint(mo->series, each);
        }
    }

    if (other)
        Free_Unmanaged_Series(check.slots);
}

OXLSER *String_Set_Operation(
    const RELVAL *val1, const RELVAL *val2, uint32_t flags, bool cased,
    uint32_t skip
){
    uint64_t records = VAL_LEN_AT(val1) / skip + 1;
    if (flags & SET_OP_BOTH)
        records += VAL_LEN_AT(val2) / skip + 1;
    Codepoint_Set kept = Make_Codepoint_Set(records);

    DECLARE_MOLD (mo);
    Push_Mold(mo);

    bool check = (flags & SET_OP_CHECK) != 0;
    bool invert = (flags & SET_OP_INVERT) != 0;
    String_Pass(mo, &kept, val1, check ? val2 : nullptr, invert, cased, skip);
    if (flags & SET_OP_BOTH)
        String_Pass(mo, &kept, val2, check ? val1 : nullptr, invert, cased, skip);

    Free_Unmanaged_Series(kept.slots);
    return Pop_Molded_String(mo);
}


//=//// BINARIES //////////////////////////////////////////////////////////=//

// A set of bytes, one bit each.
struct Byte_Set {
    uint8_t bits[32];

    bool has(uint8_t b) const { return bits[b >> 3] & (1u << (b & 7)); }

    // True when b was not there.
    bool add(uint8_t b) {
        if (has(b))
            return false;
        bits[b >> 3] |= static_cast<uint8_t>(1u << (b & 7));
        return true;
    }
};

void Binary_Pass(
    OXLSER *result, Byte_Set *kept, const RELVAL *walked,
    const RELVAL *other, bool invert, uint32_t skip
){
    uint32_t len = VAL_LEN_AT(walked);
    if (len == 0)
        return;

    Byte_Set check{};
    if (other) {
        uint32_t other_len = VAL_LEN_AT(other);
        const uint8_t *op = other_len ? Cell_Binary_At(other) : nullptr;
        for (uint32_t n = 0; n < other_len; n += skip)
            check.add(op[n]);
    }

    // Only the result grows, so the walked bytes stay where they are.
    const uint8_t *head = Cell_Binary_At(walked);
    for (uint32_t pos = 0; pos < len; pos += skip) {
        const uint8_t *bp = head + pos;
        if (other and check.has(bp[0]) == invert)
            continue;
        if (not kept->add(bp[0]))
            continue;
        uint32_t count = len - pos < skip ? len - pos : skip;
        Append_Series(result, bp, count);
    }
}

OXLSER *Binary_Set_Operation(
    const RELVAL *val1, const RELVAL *val2, uint32_t flags, uint32_t skip
){
    // At most 256 records, of at most skip bytes each.
    uint64_t estimate = uint64_t{256} * skip;
    uint64_t total = VAL_LEN_AT(val1) + uint64_t{(flags & SET_OP_BOTH) ? VAL_LEN_AT(val2) : 0};
    if (estimate > total)
        estimate = total;

    OXLSER *result = Make_Binary_Series(static_cast<uint32_t>(estimate), 0);
    Set_Series_Len_Non_String(result, 0);

    Byte_Set kept{};
    bool check = (flags & SET_OP_CHECK) != 0;
    bool invert = (flags & SET_OP_INVERT) != 0;
    Binary_Pass(result, &kept, val1, check ? val2 : nullptr, invert, skip);
    if (flags & SET_OP_BOTH)
        Binary_Pass(result, &kept, val2, check ? val1 : nullptr, invert, skip);
    return result;
}

}  // namespace


OXLSER *Make_Set_Operation_Series(
    const RELVAL *val1, const RELVAL *val2, uint32_t flags, bool cased,
    uint32_t skip
){
    OXL_ASSERT(skip >= 1);
    OXL_ASSERT((flags & SET_OP_BOTH) == 0 or val2 != nullptr);
    OXL_ASSERT((flags & SET_OP_CHECK) == 0 or val2 != nullptr);

    Oxl_Kind k1 = CELL_KIND(val1);
    if (val2) {
        Oxl_Kind k2 = CELL_KIND(val2);
        bool alike;
        if (ANY_ARRAY_KIND(k1))
            alike = ANY_ARRAY_KIND(k2);
        else if (ANY_STRING_KIND(k1))
            alike = ANY_STRING_KIND(k2);
        else {
            OXL_ASSERT(k1 == OXL_BINARY);
            alike = (k2 == OXL_BINARY);
        }
        if (not alike)
            fail(Error_Unexpected_Type(k1, k2));
    }

    if (ANY_ARRAY_KIND(k1))
        return Array_Set_Operation(val1, val2, flags, cased, skip);
    if (ANY_STRING_KIND(k1))
        return String_Set_Operation(val1, val2, flags, cased, skip);
    return Binary_Set_Operation(val1, val2, flags, skip);
}

uint32_t Set_Operation_Skip(const RELVAL *skip_arg)
{
    if (KIND_BYTE(skip_arg) == OXL_NULLED)
        return 1;
    return static_cast<uint32_t>(Int32s(skip_arg, 1));
}


//=//// EXCLUDE AND UNIQUE ////////////////////////////////////////////////=//

namespace {

// The numbers of the first bitset that are not in the second.  A negated
// bitset holds the numbers whose bits are clear, so with a and b the bits
// and A and B the sets:
//
//     A = a,  B = b:    a AND NOT b
//     A = a,  B = ~b:   a AND b
//     A = ~a, B = b:    ~(a OR b), negated
//     A = ~a, B = ~b:   b AND NOT a
//
// Bytes past the end of the shorter count as zero; the result has the
// longer length.
OXLVAL *Init_Bitset_Exclude(RELVAL *out, const RELVAL *v1, const RELVAL *v2)
{
    const OXLSER *s1 = Cell_Bitset(v1);
    const OXLSER *s2 = Cell_Bitset(v2);
    bool not1 = BITS_NOT(s1);
    bool not2 = BITS_NOT(s2);
    uint32_t len1 = BIN_LEN(s1);
    uint32_t len2 = BIN_LEN(s2);
    uint32_t len = len1 > len2 ? len1 : len2;

    OXLSER *result = Make_Bitset(len * 8);
    const uint8_t *a = Series_Data_Raw(s1);
    const uint8_t *b = Series_Data_Raw(s2);
    uint8_t *dp = Series_Data_Raw(result);
    for (uint32_t i = 0; i < len; ++i) {
        uint8_t x = i < len1 ? a[i] : 0;
        uint8_t y = i < len2 ? b[i] : 0;
        uint8_t r;
        if (not not1)
            r = not2 ? (x & y) : (x & static_cast<uint8_t>(~y));
        else
            r = not2 ? (y & static_cast<uint8_t>(~x)) : (x | y);
        dp[i] = r;
    }
    Set_Bits_Not(result, not1 and not not2);
    Manage_Series(result);
    return Init_Bitset(out, result);
}

// A set operation's result as a value of the first series' kind.
OXL_R Init_Set_Result(OXLVAL *out, const RELVAL *like, OXLSER *series)
{
    return Init_Any_Series_At_Core(out, CELL_KIND(like), series, 0, nullptr);
}

}  // namespace

//
//  exclude: native [
//      "Returns the first data set less the second data set."
//      series [any-array! any-string! binary! bitset! typeset!] "original data"
//      exclusions [any-array! any-string! binary! bitset! typeset!]
//          "data to exclude from series"
//      /case "Uses case-sensitive comparison"
//      /skip [integer!] "Treat the series as records of fixed size"
//  ]
//
DECLARE_NATIVE(exclude)
{
    INCLUDE_PARAMS_OF_EXCLUDE;

    const OXLVAL *series = ARG(series);
    const OXLVAL *exclusions = ARG(exclusions);
    bool cased = KIND_BYTE(ARG(case)) != OXL_NULLED;
    uint32_t skip = Set_Operation_Skip(ARG(skip));

    Oxl_Kind k1 = CELL_KIND(series);
    Oxl_Kind k2 = CELL_KIND(exclusions);

    if (k1 == OXL_BITSET or k2 == OXL_BITSET) {
        if (k1 != k2)
            fail(Error_Unexpected_Type(k1, k2));
        return Init_Bitset_Exclude(D_OUT, series, exclusions);
    }

    if (k1 == OXL_TYPESET or k2 == OXL_TYPESET) {
        if (k1 != k2)
            fail(Error_Unexpected_Type(k1, k2));
        return Init_Typeset_Cell(
            D_OUT, VAL_TYPESET_BITS(series) & ~VAL_TYPESET_BITS(exclusions));
    }

    OXLSER *result = Make_Set_Operation_Series(
        series, exclusions, SET_OP_EXCLUDE, cased, skip);
    return Init_Set_Result(D_OUT, series, result);
}

//
//  unique: native [
//      "Returns the data set with duplicates removed."
//      series [any-array! any-string! binary! bitset! typeset!]
//      /case "Use case-sensitive comparison (except bitsets)"
//      /skip [integer!] "Treat the series as records of fixed size"
//  ]
//
DECLARE_NATIVE(unique)
{
    INCLUDE_PARAMS_OF_UNIQUE;

    const OXLVAL *series = ARG(series);
    bool cased = KIND_BYTE(ARG(case)) != OXL_NULLED;
    uint32_t skip = Set_Operation_Skip(ARG(skip));

    // A bitset or typeset holds each member once already.
    Oxl_Kind k = CELL_KIND(series);
    if (k == OXL_BITSET or k == OXL_TYPESET)
        return Copy_Cell_Value(D_OUT, series);

    OXLSER *result = Make_Set_Operation_Series(
        series, nullptr, SET_OP_UNIQUE, cased, skip);
    return Init_Set_Result(D_OUT, series, result);
}

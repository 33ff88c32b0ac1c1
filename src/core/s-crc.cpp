// Hashing and checksums: the CRC tables, the byte, text and value hashes,
// the CRC-24 and Internet checksums, hash sequences, the hashing of a block
// for the set operations and the filling of a MAP! cell.
//
// The value hash must agree with value equality, because map keys and set
// members are found by hash first and compared second: two values that
// compare equal must land on the same hash.  Hence text, words and
// characters hash their case-folded forms, arrays hash only their length
// from the index, numbers hash normalised forms (-0.0 as 0.0, money by its
// value rather than its digits), and identity-compared values (contexts,
// maps, actions) hash their node address.

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "sys-hash.hpp"

#include "sys-fail-stubs.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-ordered.hpp"
#include "sys-value.hpp"
#include "sys-quoted.hpp"
#include "sys-series.hpp"
#include "sys-array.hpp"
#include "sys-string.hpp"
#include "sys-word.hpp"
#include "sys-integer.hpp"
#include "sys-decimal.hpp"
#include "sys-logic.hpp"
#include "sys-char.hpp"
#include "sys-bitset.hpp"
#include "sys-date.hpp"
#include "sys-time.hpp"
#include "sys-tuple.hpp"
#include "sys-pair.hpp"
#include "sys-money.hpp"
#include "sys-map.hpp"

const uint32_t *CRC32_Table = nullptr;
uint32_t *CRC24_Table = nullptr;

namespace {

constexpr uint32_t CRC24_POLY = 0x864CFB;
constexpr size_t CRC24_TABLE_BYTES = 256 * sizeof(uint32_t);

// One step of the CRC-24 register over a byte.
inline uint32_t CRC24_Step(uint32_t h, uint8_t c) {
    return ((h & 0xFFFF) << 8) ^ CRC24_Table[((h >> 16) ^ c) & 0xFF];
}

// The CRC-24 register over the UTF-8 encoding of a legal codepoint.
inline uint32_t CRC24_Step_UTF8(uint32_t h, uint32_t c) {
    if (c < 0x80)
        return CRC24_Step(h, static_cast<uint8_t>(c));
    if (c < 0x800) {
        h = CRC24_Step(h, static_cast<uint8_t>(0xC0 | (c >> 6)));
    }
    else if (c < 0x10000) {
        h = CRC24_Step(h, static_cast<uint8_t>(0xE0 | (c >> 12)));
        h = CRC24_Step(h, static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    }
    else {
        h = CRC24_Step(h, static_cast<uint8_t>(0xF0 | (c >> 18)));
        h = CRC24_Step(h, static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)));
        h = CRC24_Step(h, static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    }
    return CRC24_Step(h, static_cast<uint8_t>(0x80 | (c & 0x3F)));
}

// One step of the reflected CRC-32 register over a byte.
inline uint32_t CRC32_Step(uint32_t h, uint8_t c) {
    return (h >> 8) ^ CRC32_Table[(c ^ h) & 0xFF];
}

// The node of a map, context or action, which these hash by address; a
// value whose data was freed cannot be a key.
uint32_t Hash_Node_Address(const RELVAL *v)
{
    const OXLSER *s = reinterpret_cast<const OXLSER *>(PAYLOAD(Any, v).first.node);
    if (Get_Series_Info(s, SERIES_INFO_INACCESSIBLE))
        Fail_Series_Data_Freed();
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s) >> 4);
}

// A double by its bits, high word XOR low word.  Zero is one number whatever
// its sign, so -0.0 hashes as 0.0.
uint32_t Hash_Double(double d)
{
    if (d == 0.0)
        d = 0.0;
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    return static_cast<uint32_t>(bits >> 32) ^ static_cast<uint32_t>(bits);
}

// A pair coordinate (INTEGER! or DECIMAL!).  Pairs compare their coordinates
// as doubles, so 1x2 equals 1.0x2.0: both kinds hash as the double.
uint32_t Hash_Pair_Coordinate(const RELVAL *c)
{
    if (CELL_KIND(c) == OXL_INTEGER)
        return Hash_Double(static_cast<double>(Cell_Int64(c)));
    return Hash_Double(Cell_Decimal(c));
}

// Money by its value, in step with comparison, which sets money beside
// INTEGER! and DECIMAL! by amount: $1, $1.0 and $1.00 are one value, and
// $1 equals 1.  A whole amount in the 64-bit range hashes as that INTEGER!
// does (every zero, whatever its sign and exponent, is 0); any other amount
// as the double nearest to it, like a DECIMAL!.  (INTEGER! and DECIMAL!
// hash apart, so $1 finds the key 1 but not the key 1.0.)
uint32_t Hash_Money(const RELVAL *v)
{
    Deci d;
    Cell_Money_Deci(&d, v);
    // Hash_Value mixes the kind in; the amount takes the mix of the kind it
    // hashes like instead of its own.
    uint32_t own = CRC32_Table[OXL_MONEY];
    int64_t whole;
    if (Deci_Is_Int64(d, &whole))
        return static_cast<uint32_t>(whole) ^ CRC32_Table[OXL_INTEGER] ^ own;
    return Hash_Double(Deci_To_Double(d)) ^ CRC32_Table[OXL_DECIMAL] ^ own;
}

// A date by its stored (universal) form: lax comparison treats two dates
// naming the same instant in different zones as equal, so the zone stays
// out of the hash.  A date without a time hashes its no-time marker.
uint32_t Hash_Date(const RELVAL *v)
{
    int64_t n = PAYLOAD(Date, v).nanoseconds;
    uint32_t h = static_cast<uint32_t>((n / 1000000000) ^ n);
    const OXLYMD &ymd = VAL_DATE(v);
    return h ^ ((uint32_t{ymd.day} << 12) + (uint32_t{ymd.month} << 16));
}

// A tuple by its bytes without trailing zeros: 1.2.3 equals 1.2.3.0.
uint32_t Hash_Tuple(const RELVAL *v)
{
    const uint8_t *bytes = Cell_Tuple_Bytes(v);
    size_t len = EXTRA(Any, v).u;
    OXL_ASSERT(len <= MAX_TUPLE);
    while (len > 0 and bytes[len - 1] == 0)
        --len;
    return Hash_Bytes(bytes, len);
}

}  // namespace


//=//// TABLES ////////////////////////////////////////////////////////////=//

void Startup_CRC(void)
{
    OXL_ASSERT(CRC24_Table == nullptr);
    OXL_ASSERT(Fold_Cases != nullptr);  // the case tables come up first

    CRC24_Table = static_cast<uint32_t *>(Alloc_Mem(CRC24_TABLE_BYTES));
    if (CRC24_Table == nullptr)
        panic("Startup_CRC() could not allocate the CRC-24 table");

    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t a = 0;
        uint32_t b = i << 16;
        for (int bit = 0; bit < 8; ++bit) {
            if ((a ^ b) & 0x800000)
                a = (a << 1) ^ CRC24_POLY;
            else
                a <<= 1;
            b <<= 1;
        }
        CRC24_Table[i] = a & 0xFFFFFF;
    }

    static_assert(sizeof(z_crc_t) == sizeof(uint32_t));
    CRC32_Table = reinterpret_cast<const uint32_t *>(get_crc_table());
}

void Shutdown_CRC(void)
{
    Free_Mem(CRC24_Table, CRC24_TABLE_BYTES);
    CRC24_Table = nullptr;
    CRC32_Table = nullptr;
}


//=//// BYTE AND TEXT HASHES //////////////////////////////////////////////=//

uint32_t Hash_Bytes(const uint8_t *p, size_t len)
{
    uint32_t h = 0;
    for (size_t i = 0; i < len; ++i)
        h = CRC32_Step(h, p[i]);
    return ~h;
}

uint32_t Hash_UTF8(const uint8_t *utf8, size_t size)
{
    // The walk is bounded by the size even if the text were not valid: an
    // invalid sequence (an internal error) counts its lead byte alone.
    const uint8_t *p = utf8;
    size_t remaining = size;
    uint32_t h = 0;

    while (remaining > 0) {
        uint32_t c = *p;
        if (c < 0x80) {  // ASCII folds to ASCII, hashed as one byte
            h = CRC24_Step(h, static_cast<uint8_t>(Fold_Cases[c]));
            ++p;
            --remaining;
            continue;
        }
        const uint8_t *last = Scan_UTF8_Sequence(&c, p, &remaining);
        OXL_ASSERT(last != nullptr);
        if (last == nullptr)
            c = *p;
        else
            p = last;
        h = CRC24_Step_UTF8(h, Fold_Case(c));
        ++p;
        --remaining;
    }
    return h;
}

uint32_t Hash_UTF8_Caseless(const uint8_t *utf8, size_t len)
{
    if (len == 0)
        return 0xFFFFFFFF;

    const uint8_t *p = utf8;
    uint32_t h = 0;
    for (size_t i = 0; i < len; ++i) {
        uint32_t c;
        p = Next_UTF8_Codepoint(p, &c);
        c = Fold_Case(c);
        h = CRC32_Step(h, static_cast<uint8_t>(c));
        h = CRC32_Step(h, static_cast<uint8_t>(c >> 8));
        h = CRC32_Step(h, static_cast<uint8_t>(c >> 16));
        h = CRC32_Step(h, static_cast<uint8_t>(c >> 24));
    }
    return ~h;
}


//=//// VALUE HASH ////////////////////////////////////////////////////////=//

uint32_t Hash_Value(const RELVAL *v)
{
    OXL_ASSERT(CRC32_Table != nullptr);

    // Quote levels do not enter the hash: loose comparison ignores them, so
    // a quoted value hashes like its plain form.  Deeper quoting keeps the
    // value in a pairing.
    uint8_t kind_byte = KIND_BYTE(v);
    const RELVAL *cell = v;
    uintptr_t depth;
    if (kind_byte == OXL_QUOTED) {
        depth = Quoted_Cell_Depth(v);
        cell = Quoted_Inner_Cell(v);
        kind_byte = KIND_BYTE(cell);
    }
    else
        depth = kind_byte / OXL_64;

    unsigned kind = kind_byte % OXL_64;
    if (kind == OXL_0_END)
        panic("Cannot hash an END");
    if (kind >= OXL_MAX)
        panic(cell);  // pseudo-kinds never reach a key

    uint32_t h;
    switch (kind) {
      case OXL_NULLED:
        if (depth == 0)
            panic("Cannot hash NULL");
        h = static_cast<uint32_t>(depth);
        break;

      case OXL_BLANK:
        h = 0;
        break;

      case OXL_LOGIC:
        h = VAL_LOGIC(cell) ? 1 : 0;
        break;

      case OXL_DECIMAL:
      case OXL_PERCENT:
        h = Hash_Double(Cell_Decimal(cell));
        break;

      case OXL_MONEY:
        h = Hash_Money(cell);
        break;

      case OXL_CHAR:
        h = Fold_Case(Cell_Codepoint_Ref(cell));
        break;

      case OXL_TIME: {
        int64_t n = Cell_Nanoseconds(cell);
        h = static_cast<uint32_t>((n / 1000000000) ^ n);
        break; }

      case OXL_DATE:
        h = Hash_Date(cell);
        break;

      case OXL_INTEGER:
        h = static_cast<uint32_t>(Cell_Int64(cell));
        break;

      case OXL_TUPLE:
        h = Hash_Tuple(cell);
        break;

      case OXL_PAIR: {
        const RELVAL *pairing = Cell_Pairing(cell);
        h = Hash_Pair_Coordinate(&pairing[0]) ^ Hash_Pair_Coordinate(&pairing[1]);
        break; }

      case OXL_DATATYPE: {
        // Every datatype hashes alike: the hash of the word datatype!.
        static const char spelling[] = "datatype!";
        h = Hash_UTF8(reinterpret_cast<const uint8_t *>(spelling),
                      sizeof spelling - 1);
        break; }

      case OXL_MAP:
      case OXL_OBJECT:
      case OXL_MODULE:
      case OXL_ERROR:
      case OXL_FRAME:
      case OXL_PORT:
      case OXL_ACTION:
        h = Hash_Node_Address(cell);
        break;

      case OXL_BINARY:
        h = Hash_Bytes(Cell_Binary_At(cell), VAL_LEN_AT(cell));
        break;

      case OXL_TEXT:
      case OXL_FILE:
      case OXL_EMAIL:
      case OXL_URL:
      case OXL_TAG:
      case OXL_ISSUE:
        h = Hash_UTF8_Caseless(Cell_UTF8_At(cell), VAL_LEN_AT(cell));
        break;

      case OXL_SYM_BLOCK: case OXL_SYM_GROUP: case OXL_SYM_PATH:
      case OXL_BLOCK: case OXL_GROUP: case OXL_PATH:
      case OXL_SET_BLOCK: case OXL_SET_GROUP: case OXL_SET_PATH:
      case OXL_GET_BLOCK: case OXL_GET_GROUP: case OXL_GET_PATH:
        // Arrays compare item by item from their index; hashing only the
        // length there keeps the hash cheap and in step with equality.
        h = VAL_LEN_AT(cell);
        break;

      case OXL_SYM_WORD:
      case OXL_WORD:
      case OXL_SET_WORD:
      case OXL_GET_WORD: {
        const OXLSTR *spelling = VAL_WORD_SPELLING(cell);
        h = STR_HASH(spelling);
        OXL_ASSERT(h == Hash_UTF8(STR_HEAD(spelling), STR_SIZE(spelling)));
        break; }

      case OXL_BITSET:
        h = Hash_Bitset(cell);
        break;

      case OXL_VOID:
      case OXL_TYPESET:
      case OXL_HANDLE:
      case OXL_CUSTOM:
      case OXL_EVENT:
      case OXL_VARARGS: {
        // The type refused is the value's own, whatever quotes it carries.
        OXLVAL plain;
        memcpy(static_cast<void *>(&plain), cell, sizeof(OXLVAL));
        *mutable_KIND_BYTE(&plain) = static_cast<uint8_t>(kind);
        Fail_Invalid_Type(&plain); }

      default:
        panic(cell);  // OXL_QUOTED never sits inside a pairing
    }

    return h ^ CRC32_Table[kind];
}


//=//// CHECKSUMS /////////////////////////////////////////////////////////=//

uint32_t Compute_CRC24(const uint8_t *p, size_t len)
{
    // An empty selection gives its length alone: no byte is read past it.
    uint32_t h = static_cast<uint32_t>(len) + (len > 0 ? p[0] : 0);
    for (size_t i = 0; i < len; ++i)
        h = CRC24_Step(h, p[i]);
    return h;
}

uint16_t Compute_IPC(const uint8_t *p, size_t len)
{
    // A 64-bit sum cannot overflow for any series the system can hold;
    // folding until no carry is left gives the ones'-complement sum.
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 1 < len; i += 2)
        sum += (uint32_t{p[i]} << 8) | p[i + 1];
    if (i < len)
        sum += uint32_t{p[i]} << 8;

    while (sum >> 16)
        sum = (sum >> 16) + (sum & 0xFFFF);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}


//=//// HASH SEQUENCES AND MAPS ///////////////////////////////////////////=//

OXLSER *Make_Hash_Sequence(uint32_t n)
{
    uint32_t size = Get_Hash_Prime_May_Fail(uint64_t{n} * 2);

    // Make_Series fails with no-memory when (size + 1) x 4 passes the
    // 31-bit limit; the sum itself cannot wrap, the largest prime being
    // below UINT32_MAX.
    OXLSER *hashlist = Make_Series(size + 1, sizeof(uint32_t), 0);

    // A fresh series has no bias: zero every slot of the allocation.
    memset(Series_Data_Raw(hashlist), 0, size_t{SER_REST(hashlist)} * sizeof(uint32_t));
    Set_Series_Len_Non_String(hashlist, size);
    return hashlist;
}

OXLSER *Hash_Block(const RELVAL *block, uint32_t skip, bool cased)
{
    OXL_ASSERT(skip >= 1);

    OXLARR *array = Cell_Array(block);
    uint32_t count = VAL_LEN_AT(block);
    OXLSER *hashlist = Make_Hash_Sequence(count);
    if (count == 0)
        return hashlist;  // an empty selection (also an index past the tail)

    uint32_t *slots = reinterpret_cast<uint32_t *>(Series_Data_Raw(hashlist));
    uint32_t len = ARR_LEN(array);
    uint32_t pos = VAL_INDEX(block);
    while (true) {
        uint32_t slot = Find_Key_Hashed(
            array, hashlist, ARR_AT(array, pos), Array_Cell_Specifier(block),
            skip, cased, 0);
        slots[slot] = pos / skip + 1;

        if (len - pos < skip)  // the END falls inside this record
            Fail_Block_Skip_Wrong();
        pos += skip;
        if (pos == len)
            return hashlist;
    }
}

OXLVAL *Init_Map(RELVAL *out, OXLARR *pairlist)
{
    OXL_ASSERT(Get_Array_Flag(pairlist, ARRAY_FLAG_IS_PAIRLIST));

    OXLSER *hashlist = LINK(pairlist).node;
    if (hashlist) {
        Set_Series_Flag(pairlist, SERIES_FLAG_LINK_NODE_NEEDS_MARK);
        if (not IS_SER_MANAGED(hashlist))
            Manage_Series(hashlist);
    }
    if (not IS_SER_MANAGED(pairlist))
        Manage_Series(pairlist);

    Reset_Cell_Header_Tracked(out, OXL_MAP, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, out).first.node = NOD(pairlist);
    return KNOWN(out);
}

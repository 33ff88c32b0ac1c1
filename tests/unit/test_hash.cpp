// Hashing and checksums: the three checksums against known values, the
// agreement of the value hash with value equality, the refusal of keys that
// cannot be hashed, and the sizing of hash sequences.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "sys-hash.hpp"

#include "sys-node.hpp"
#include "sys-value.hpp"
#include "sys-quoted.hpp"
#include "sys-series.hpp"
#include "sys-array.hpp"
#include "sys-string.hpp"
#include "sys-word.hpp"
#include "sys-integer.hpp"
#include "sys-decimal.hpp"
#include "sys-char.hpp"
#include "sys-tuple.hpp"
#include "sys-pair.hpp"
#include "sys-money.hpp"
#include "sys-time.hpp"
#include "error-setup.hpp"
#include "core-fixture.hpp"

namespace {

// Views the string's own storage, so the pointer holds only while that string lives and is
// unchanged. No length travels with it: callers pass size() separately, which is what lets a zero
// byte count as data.
const uint8_t *Bytes(const std::string &s) {
    return reinterpret_cast<const uint8_t *>(s.data());
}


//=//// CHECKSUMS /////////////////////////////////////////////////////////=//

// The checksums need only the tables, which need only the tracked allocator
// and (for the order of start-up) the case tables.
class ChecksumTest : public oxl_test::CRC_Core {};

// The input is a std::string and not a char pointer because one case begins with a zero byte,
// which would end a C string at length 0; that case gives its length of 8 explicitly.
struct Checksum_Case {
    std::string bytes;
    uint32_t hash_bytes;
    uint32_t crc24;
    uint16_t ipc;
};

// The Internet checksums can be followed by hand. "ab" is the one word 0x6162, whose complement is
// 0x9E9D; "abc" adds its last byte as 0x6300, giving 0xC462 and the complement 0x3B9D.
TEST_F(ChecksumTest, KnownValues) {
    const Checksum_Case cases[] = {
        {"", 0xFFFFFFFF, 0, 0xFFFF},            // CRC-24 of nothing: its length
        {"a", 0xC54AAE31, 9657536, 0x9EFF},
        {"ab", 0x20A5A56D, 3733485, 0x9E9D},
        {"abc", 0x359A672F, 1664899, 0x3B9D},
        {"123456789", 0xD202D277, 12110625, 0xF62A},
        // The example of RFC 1071: the sum of the words is 0xDDF2.
        {std::string("\x00\x01\xF2\x03\xF4\xF5\xF6\xF7", 8), 0x9D4627C6, 1121687, 0x220D},
    };
    // All the cases share the same three expectations, so the trace is what tells which input
    // failed.
    for (const Checksum_Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(Hash_Bytes(Bytes(c.bytes), c.bytes.size()), c.hash_bytes);
        EXPECT_EQ(Compute_CRC24(Bytes(c.bytes), c.bytes.size()), c.crc24);
        EXPECT_EQ(Compute_IPC(Bytes(c.bytes), c.bytes.size()), c.ipc);
    }
}

// Entry 1 of a table that shifts left is the generator polynomial itself, here 0x864CFB for
// CRC-24. The bound on the entries matters because a bit above the 24th would leak into a checksum
// that is meant to stay within 24 bits.
TEST_F(ChecksumTest, TablesAreTheStandardOnes) {
    EXPECT_EQ(CRC24_Table[0], 0u);
    EXPECT_EQ(CRC24_Table[1], 0x864CFBu);
    for (int i = 0; i < 256; ++i)
        EXPECT_LE(CRC24_Table[i], 0xFFFFFFu) << i;

    // The CRC-32 table is zlib's: the standard CRC-32 of "123456789", run
    // through it from 0xFFFFFFFF, is the check value 0xCBF43926.
    uint32_t h = 0xFFFFFFFF;
    for (char c : std::string("123456789"))
        h = (h >> 8) ^ CRC32_Table[(static_cast<uint8_t>(c) ^ h) & 0xFF];
    // The standard CRC-32 complements its register at the end. This checks the table alone:
    // Hash_Bytes gives 0xD202D277 for the same nine bytes, so its result must not be compared with
    // a standard CRC-32.
    EXPECT_EQ(~h, 0xCBF43926u);
}

TEST_F(ChecksumTest, EmptySelectionReadsNoByte) {
    // The byte after an empty selection must not enter the CRC-24.
    const uint8_t past[] = {0x7F};
    // The byte is nonzero so that reading it would disturb the result. With nothing read, the
    // result is the length, 0.
    EXPECT_EQ(Compute_CRC24(past, 0), 0u);
}

TEST_F(ChecksumTest, InternetChecksumFoldsEveryCarry) {
    // 100,000 words of 0xFFFF: their ones'-complement sum is 0xFFFF, so the
    // checksum is 0.  A 32-bit accumulator overflows on this input.
    std::vector<uint8_t> ones(200000, 0xFF);
    // The plain sum is 100,000 x 65,535 = 6,553,500,000, more than 32 bits hold. A carry dropped
    // anywhere would leave a folded sum other than 0xFFFF and so a checksum other than 0.
    EXPECT_EQ(Compute_IPC(ones.data(), ones.size()), 0);

    // An odd last byte is the high byte of a last word.
    const uint8_t odd[] = {0x12, 0x34, 0x56};
    // The sum is 0x6834 and its complement 0x97CB. The cast is needed because ~ works on an int,
    // which would set the upper 16 bits too and never equal a 16-bit checksum.
    EXPECT_EQ(Compute_IPC(odd, 3), static_cast<uint16_t>(~(0x1234 + 0x5600)));
}

// The table is 256 entries of 4 bytes, hence the 1024. Starting again must bring the usage back to
// exactly the earlier figure, and it leaves the table in place at the end of the test as it was at
// the start.
TEST_F(ChecksumTest, ShutdownReturnsTheTable) {
    int64_t before = PG_Mem_Usage;
    Shutdown_CRC();
    EXPECT_EQ(PG_Mem_Usage, before - 1024);
    EXPECT_EQ(CRC24_Table, nullptr);
    Startup_CRC();
    EXPECT_EQ(PG_Mem_Usage, before);
}


//=//// SPELLING HASH /////////////////////////////////////////////////////=//

TEST_F(ChecksumTest, SpellingsThatFoldAlikeHashAlike) {
    // Groups of spellings that caseless comparison calls equal, including
    // variants whose encodings differ in length or first byte.
    const std::vector<std::vector<std::string>> groups = {
        {"foo", "Foo", "FOO", "fOo"},
        {"kelvin", "\u212Aelvin", "Kelvin"},            // KELVIN SIGN
        {"\u03C9", "\u2126", "\u03A9"},                 // omega, OHM SIGN
        {"\u00B5m", "\u03BCm", "\u039Cm"},              // MICRO SIGN, mu
        {"\u03C3\u03C2", "\u03A3\u03A3", "\u03C3\u03C3"},  // final sigma
    };
    // The first spelling of a group is the reference for the rest. KELVIN SIGN takes three bytes
    // in UTF-8 and "k" takes one, so these can agree only if the hash works on folded characters
    // and not on the encoded bytes.
    for (const auto &group : groups) {
        uint32_t first = Hash_UTF8(Bytes(group[0]), group[0].size());
        EXPECT_LE(first, 0xFFFFFFu);
        for (const std::string &s : group)
            EXPECT_EQ(Hash_UTF8(Bytes(s), s.size()), first) << s;
    }

    // Without a pair that must differ, a hash returning one constant would pass all the groups
    // above.
    const std::string a = "abc", b = "abd";
    EXPECT_NE(Hash_UTF8(Bytes(a), 3), Hash_UTF8(Bytes(b), 3));
}


//=//// VALUE HASH ////////////////////////////////////////////////////////=//

// Builds cells over series it owns and frees them all at the end; the
// spellings it interns are managed and, with no collector running here,
// killed by hand.
class HashValueTest : public ChecksumTest {
  protected:
    // Unmanaged series made by the builders or added by a test. A series that becomes managed must
    // not stay here, since TearDown releases these with Free_Unmanaged_Series.
    std::vector<OXLSER *> manuals;
    // Interned spellings, each held once however often a test uses it.
    std::vector<OXLSER *> spellings;
    // Two-cell pairings that the PAIR! cells point to; they are not series and have their own
    // release call.
    std::vector<OXLVAL *> pairings;

    void SetUp() override {
        ChecksumTest::SetUp();
        Startup_Interning();
    }

    // The spellings have to go while interning is still running, and interning has to stop before
    // the base class takes down what it was started on. Cells in the tests are plain locals and
    // need no release.
    void TearDown() override {
        for (OXLVAL *p : pairings)
            Free_Pairing(p);
        for (auto it = manuals.rbegin(); it != manuals.rend(); ++it)
            Free_Unmanaged_Series(*it);
        for (OXLSER *s : spellings)
            GC_Kill_Series(s);
        Shutdown_Interning();
        ChecksumTest::TearDown();
    }

    // Each builder passes its output through here before writing a header, so a test can use the
    // same local cell for one value after another.
    OXLVAL *Cell(OXLVAL *out) {
        Prepare_Stack_Cell(out);
        return out;
    }

    OXLVAL *Text(OXLVAL *out, uint8_t kind, const std::string &utf8,
                 uint32_t index = 0) {
        OXLSER *s = Make_Series(static_cast<uint32_t>(utf8.size()) + 1, 1,
                                SERIES_FLAG_IS_STRING | SERIES_FLAG_STRING_NONSYMBOL);
        LINK(s).node = nullptr;
        memcpy(Series_Data_Raw(s), utf8.data(), utf8.size());
        uint32_t len = 0;
        for (char c : utf8)
            if (not Is_Continuation_Byte(static_cast<uint8_t>(c)))
                ++len;
        Set_String_Len_Size(STR(s), len, static_cast<uint32_t>(utf8.size()));
        manuals.push_back(s);

        Reset_Cell_Header_Tracked(Cell(out), kind, CELL_FLAG_FIRST_IS_NODE);
        PAYLOAD(Any, out).first.node = NOD(s);
        PAYLOAD(Any, out).second.u = index;
        return out;
    }

    OXLVAL *Word(OXLVAL *out, uint8_t kind, const std::string &utf8) {
        // Interning the same spelling twice yields the same series, as with the two "foo" words of
        // one test. Recording it twice would make TearDown kill it twice.
        OXLSTR *s = Intern_UTF8_Managed(Bytes(utf8), utf8.size());
        if (std::find(spellings.begin(), spellings.end(), s) == spellings.end())
            spellings.push_back(s);
        Init_Any_Word_Cell(Cell(out), static_cast<Oxl_Kind>(kind), s);
        return out;
    }

    // Makes an array of integers with one cell of room beyond the items for the terminator. The
    // index is stored unchecked, so a test can place it at the tail or leave fewer items in view:
    // index 2 of four items leaves two.
    OXLVAL *Block(OXLVAL *out, uint8_t kind, std::vector<int64_t> items,
                  uint32_t index = 0) {
        OXLARR *a = New_Array_Core(static_cast<uint32_t>(items.size()) + 1, 0);
        for (size_t i = 0; i < items.size(); ++i)
            Init_Integer_Cell(ARR_AT(a, static_cast<uint32_t>(i)), items[i]);
        Set_Array_Len_And_Terminate(a, static_cast<uint32_t>(items.size()));
        manuals.push_back(a);

        Reset_Cell_Header_Tracked(Cell(out), kind, CELL_FLAG_FIRST_IS_NODE);
        EXTRA(Binding, out).node = nullptr;
        PAYLOAD(Any, out).first.node = NOD(a);
        PAYLOAD(Any, out).second.u = index;
        return out;
    }

    OXLVAL *Decimal(OXLVAL *out, double d) {
        return Init_Decimal_Cell(Cell(out), d);
    }

    OXLVAL *Integer(OXLVAL *out, int64_t i) {
        return Init_Integer_Cell(Cell(out), i);
    }

    OXLVAL *Char(OXLVAL *out, uint32_t c) {
        return Init_Char_Cell_May_Fail(Cell(out), c);
    }

    OXLVAL *Tuple(OXLVAL *out, std::vector<uint8_t> bytes) {
        Reset_Cell_Header_Tracked(Cell(out), OXL_TUPLE, 0);
        EXTRA(Any, out).u = bytes.size();
        memcpy(Cell_Tuple_Bytes(out), bytes.data(), bytes.size());
        return out;
    }

    OXLVAL *Datatype(OXLVAL *out, uint8_t kind) {
        Reset_Cell_Header_Tracked(Cell(out), OXL_DATATYPE, CELL_FLAG_FIRST_IS_NODE);
        EXTRA(Any, out).u = kind;
        PAYLOAD(Any, out).first.node = nullptr;
        return out;
    }

    // A MONEY! of significand x 10^exponent.
    OXLVAL *Money(OXLVAL *out, unsigned __int128 significand, int exponent,
                  bool negative = false) {
        // The significand is split over three fields: its low 32 bits here, the next 32 in the
        // first payload field, and the rest in bits 8 to 30 of the second. That last field also
        // holds the sign in bit 31 and the exponent as a signed byte at the bottom, so -2 is
        // stored as 0xFE. For 10^20, which passes 64 bits, the top part is 5.
        Reset_Cell_Header_Tracked(Cell(out), OXL_MONEY, 0);
        EXTRA(Any, out).u = static_cast<uint32_t>(significand);
        PAYLOAD(Any, out).first.u = static_cast<uint32_t>(significand >> 32);
        PAYLOAD(Any, out).second.u = (negative ? 0x80000000u : 0)
            | (static_cast<uint32_t>(significand >> 64) << 8)
            | static_cast<uint8_t>(exponent);
        return out;
    }

    OXLVAL *Pair(OXLVAL *out, double x, double y, bool integers) {
        OXLVAL *pairing = Alloc_Pairing();
        pairings.push_back(pairing);
        // The second coordinate goes in cell 0 and the first in cell 1, so 1x2 is stored as 2, 1.
        // With integers set, the coordinates lose any fraction.
        if (integers) {
            Init_Integer_Cell(&pairing[0], static_cast<int64_t>(y));
            Init_Integer_Cell(&pairing[1], static_cast<int64_t>(x));
        }
        else {
            Init_Decimal_Cell(&pairing[0], y);
            Init_Decimal_Cell(&pairing[1], x);
        }
        Reset_Cell_Header_Tracked(Cell(out), OXL_PAIR, CELL_FLAG_FIRST_IS_NODE);
        PAYLOAD(Any, out).first.p = pairing;
        return out;
    }

    // A DATE! in its stored form, with a zone in 15-minute units or none.
    OXLVAL *Date(OXLVAL *out, unsigned year, unsigned month, unsigned day,
                 int64_t nanoseconds, int zone) {
        Reset_Cell_Header_Tracked(Cell(out), OXL_DATE, 0);
        // Cleared first so that no bits are left over from an earlier value when the date fields
        // are written one by one.
        EXTRA(Any, out).u = 0;
        OXLYMD &ymd = VAL_DATE(out);
        ymd.year = year;
        ymd.month = month;
        ymd.day = day;
        ymd.zone = zone;
        // The time is stored just as given, with no shift for the zone; callers pass universal
        // time.
        PAYLOAD(Any, out).first.i = nanoseconds;
        return out;
    }

    OXLVAL *Null(OXLVAL *out) {
        Reset_Cell_Header_Tracked(Cell(out), OXL_NULLED, 0);
        return out;
    }

    uint32_t Hash(const OXLVAL *v) { return Hash_Value(v); }
};

TEST_F(HashValueTest, EqualValuesHashAlike) {
    OXLVAL a{}, b{};
    // Both cells are built before either is hashed, and the two builders may run in either order.
    // That is harmless because one writes only a and the other only b.
    auto check = [&](const char *what, const OXLVAL *l, const OXLVAL *r) {
        EXPECT_EQ(Hash(l), Hash(r)) << what;
    };

    check("words differing in case",
          Word(&a, OXL_WORD, "Foo"), Word(&b, OXL_WORD, "fOO"));
    check("words with KELVIN SIGN and k",
          Word(&a, OXL_SET_WORD, "\u212A"), Word(&b, OXL_SET_WORD, "k"));
    check("texts differing in case",
          Text(&a, OXL_TEXT, "Hello"), Text(&b, OXL_TEXT, "hELLO"));
    check("text hashed from its index",
          Text(&a, OXL_FILE, "xx\u00C9t\u00E9", 2),
          Text(&b, OXL_FILE, "\u00E9T\u00C9"));
    check("-0.0 and 0.0", Decimal(&a, -0.0), Decimal(&b, 0.0));
    check("chars differing in case", Char(&a, 'Q'), Char(&b, 'q'));
    check("KELVIN SIGN and k", Char(&a, 0x212A), Char(&b, 'k'));
    // These blocks are not equal: 3 4 and 7 8 remain in view. Only the number of items left enters
    // the hash, so blocks of one length collide and must be told apart by comparison.
    check("blocks of one length at their indexes",
          Block(&a, OXL_BLOCK, {1, 2, 3, 4}, 2), Block(&b, OXL_BLOCK, {7, 8}));
    check("tuples with and without trailing zeros",
          Tuple(&a, {1, 2, 3}), Tuple(&b, {1, 2, 3, 0}));
    // Built as 10^11 x 10^9 because 10^20 does not fit a 64-bit literal.
    const unsigned __int128 e20 = static_cast<unsigned __int128>(100000000000ull)
        * 1000000000ull;
    // 100 x 10^-2 is 1, so the hash has to depend on the amount and not on the stored digits and
    // exponent. The next checks ask the same of significands wider than 64 bits.
    check("$1 and $1.00", Money(&a, 1, 0), Money(&b, 100, -2));
    check("$1e20 written two ways", Money(&a, e20, 0), Money(&b, e20 * 10, -1));
    check("$1e20 and 1 x 10^20", Money(&a, e20, 0), Money(&b, 1, 20));
    check("-$0 and $0.000", Money(&a, 0, 0, true), Money(&b, 0, -3));
    check("1x2 and 1.0x2.0", Pair(&a, 1, 2, true), Pair(&b, 1.0, 2.0, false));
    // Zone 4 is one hour and the other date has no zone, but the stored date and time are the
    // same, so the zone must stay out of the hash.
    check("one instant in two zones (stored in universal time)",
          Date(&a, 2024, 3, 5, 3600000000000, 4),
          Date(&b, 2024, 3, 5, 3600000000000, NO_DATE_ZONE));
    check("any two datatypes",
          Datatype(&a, OXL_INTEGER), Datatype(&b, OXL_TEXT));

    Word(&a, OXL_WORD, "foo");
    Word(&b, OXL_WORD, "foo");
    Add_Quote_Levels(&b, 1);
    // Quoting does not change the hash of a word, unlike that of a null, where the depth is all
    // there is to hash.
    check("a quoted word and the word", &a, &b);
}

// A hash may collide, so these are fixed samples and no general promise. Each pair differs in one
// feature: the kind, a character, a number, a length, a sign, an exponent, a coordinate or a day.
TEST_F(HashValueTest, DifferentValuesHashApart) {
    OXLVAL a{}, b{};
    // The kind enters the hash.
    EXPECT_NE(Hash(Text(&a, OXL_TEXT, "foo")), Hash(Text(&b, OXL_FILE, "foo")));
    EXPECT_NE(Hash(Word(&a, OXL_WORD, "foo")), Hash(Word(&b, OXL_SET_WORD, "foo")));
    EXPECT_NE(Hash(Text(&a, OXL_TEXT, "foo")), Hash(Text(&b, OXL_TEXT, "fop")));
    EXPECT_NE(Hash(Integer(&a, 1)), Hash(Integer(&b, 2)));
    EXPECT_NE(Hash(Decimal(&a, 1.5)), Hash(Decimal(&b, 2.5)));
    EXPECT_NE(Hash(Block(&a, OXL_BLOCK, {1, 2})), Hash(Block(&b, OXL_BLOCK, {1})));
    EXPECT_NE(Hash(Tuple(&a, {1, 2, 3})), Hash(Tuple(&b, {1, 2, 4})));
    EXPECT_NE(Hash(Money(&a, 1, 0)), Hash(Money(&b, 1, 0, true)));
    EXPECT_NE(Hash(Money(&a, 1, 0)), Hash(Money(&b, 1, 1)));
    EXPECT_NE(Hash(Pair(&a, 1, 2, true)), Hash(Pair(&b, 1, 3, true)));
    EXPECT_NE(Hash(Date(&a, 2024, 3, 5, 0, 0)), Hash(Date(&b, 2024, 3, 6, 0, 0)));
}

TEST_F(HashValueTest, QuotedNullsHashByDepth) {
    OXLVAL a{}, b{};
    Null(&a);
    Add_Quote_Levels(&a, 1);
    Null(&b);
    Add_Quote_Levels(&b, 2);
    EXPECT_NE(Hash(&a), Hash(&b));

    // A third cell of the same depth must match the first, which shows that the hash comes from
    // the depth and not from the cell's address.
    OXLVAL c{};
    Null(&c);
    Add_Quote_Levels(&c, 1);
    EXPECT_EQ(Hash(&a), Hash(&c));
}

TEST_F(HashValueTest, UnhashableKeysFail) {
    const struct { uint8_t kind; } kinds[] = {
        {OXL_VOID}, {OXL_VARARGS}, {OXL_TYPESET},
        {OXL_HANDLE}, {OXL_CUSTOM}, {OXL_EVENT},
    };
    for (auto k : kinds) {
        SCOPED_TRACE(static_cast<int>(k.kind));
        OXLVAL v{};
        // Only the header is set and the rest is zero, so the refusal has to come from the kind,
        // before any payload is followed.
        Reset_Cell_Header_Tracked(Cell(&v), k.kind, 0);
        OXL_EXPECT_ERROR(Hash(&v), "Script", "invalid-type");
    }

    OXLVAL null{};
    Null(&null);
    // An unquoted null panics where the kinds above raise an ordinary error; with a quote level it
    // would be hashable.
    OXL_EXPECT_PANIC(Hash(&null), "Cannot hash NULL");
}

TEST_F(HashValueTest, FreedContextsCannotBeKeys) {
    OXLVAL map{};
    OXLARR *pairlist = New_Array_Core(4, SERIES_FLAG_ALWAYS_DYNAMIC | ARRAY_FLAG_IS_PAIRLIST);
    manuals.push_back(pairlist);
    Reset_Cell_Header_Tracked(Cell(&map), OXL_MAP, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, &map).first.node = NOD(pairlist);
    // The hash is taken once while the pairlist has its data, so the later failure can be put down
    // to the decay alone.
    uint32_t h = Hash(&map);
    EXPECT_EQ(h, Hash(&map));  // by address: the same node, the same hash

    // Decaying gives up the data but not the node, which the map still points to and TearDown
    // still frees. The address would be hashable as before, so the error shows that the state of
    // the series is checked as well.
    OXL_EXPECT_ERROR({
        Decay_Series(pairlist);
        Hash(&map);
    }, "Access", "series-data-freed");
}


//=//// HASH SEQUENCES ////////////////////////////////////////////////////=//

TEST_F(HashValueTest, HashSequencesHaveAPrimeOfAtLeastTwiceTheEntries) {
    // For 4 entries twice the number is 8, and the next prime on offer is 13; for 300 it is 600,
    // and the next is 1021. The pairs 3 and 4, 6 and 7, 15 and 16 sit on either side of a step in
    // size.
    const struct { uint32_t n; uint32_t slots; } cases[] = {
        {0, 7}, {3, 7}, {4, 13}, {6, 13}, {7, 31}, {15, 31}, {16, 61}, {300, 1021},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.n);
        OXLSER *h = Make_Hash_Sequence(c.n);
        manuals.push_back(h);
        EXPECT_EQ(SER_WIDE(h), 4u);
        ASSERT_EQ(SER_USED(h), c.slots);
        EXPECT_GE(SER_REST(h), c.slots + 1);
        EXPECT_FALSE(IS_SER_MANAGED(h));
        const uint32_t *slots = reinterpret_cast<const uint32_t *>(Series_Data_Raw(h));
        // The bound is inclusive on purpose: the extra slot after the used ones must exist and be
        // zero too, which is why the capacity above is at least slots + 1.
        for (uint32_t i = 0; i <= c.slots; ++i)
            ASSERT_EQ(slots[i], 0u) << i;
    }
}

// Doubling 0x80000000 in 32 bits would wrap to 0 and ask for the smallest sequence. The second
// request is for 600,000,000 slots and moves up to the prime named below, about 4.29 billion
// bytes, so it passes the prime table and fails on size.
TEST_F(HashValueTest, HashSequencesFailPastTheirLimits) {
    // Twice 2^31 entries is beyond the largest prime of the table.
    OXL_EXPECT_ERROR(Make_Hash_Sequence(0x80000000u), "Math", "size-limit");
    // 1,073,741,789 slots of 4 bytes pass the 31-bit size limit.
    OXL_EXPECT_ERROR(Make_Hash_Sequence(300000000u), "Internal", "no-memory");
}

// With the index at the tail no entries remain, and the result is the 7 slots of an empty
// sequence.
TEST_F(HashValueTest, EmptySelectionsHashToAnEmptySequence) {
    OXLVAL block{};
    Block(&block, OXL_BLOCK, {1, 2, 3}, 3);
    OXLSER *h = Hash_Block(&block, 2, false);
    manuals.push_back(h);
    EXPECT_EQ(SER_USED(h), 7u);

    // Here 3 - 5 in unsigned arithmetic would be 4,294,967,294 entries, so an index beyond the
    // tail has to be treated as nothing left.
    PAYLOAD(Any, &block).second.u = 5;  // past the tail after a cut
    OXLSER *past = Hash_Block(&block, 1, false);
    manuals.push_back(past);
    EXPECT_EQ(SER_USED(past), 7u);
}

TEST_F(HashValueTest, InitMapHandsBothListsToTheCollector) {
    OXLARR *pairlist = New_Array_Core(4, SERIES_FLAG_ALWAYS_DYNAMIC | ARRAY_FLAG_IS_PAIRLIST);
    OXLSER *hashlist = Make_Hash_Sequence(2);
    // The link must be set before Init_Map, which is given only the pairlist and reaches the
    // hashlist through it. The flag checked at the end is what makes marking the pairlist keep the
    // hashlist alive.
    LINK(pairlist).node = hashlist;

    OXLVAL map{};
    Init_Map(Cell(&map), pairlist);
    EXPECT_EQ(KIND_BYTE(&map), OXL_MAP);
    EXPECT_TRUE(Get_Cell_Flag(&map, CELL_FLAG_FIRST_IS_NODE));
    EXPECT_EQ(PAYLOAD(Any, &map).first.node, NOD(pairlist));
    EXPECT_TRUE(IS_SER_MANAGED(pairlist));
    EXPECT_TRUE(IS_SER_MANAGED(hashlist));
    EXPECT_TRUE(Get_Series_Flag(pairlist, SERIES_FLAG_LINK_NODE_NEEDS_MARK));

    // Both lists are managed by now, so they were kept out of manuals and are killed by hand, as
    // no collector runs here.
    GC_Kill_Series(hashlist);
    GC_Kill_Series(pairlist);
}

}  // namespace

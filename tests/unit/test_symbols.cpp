// Interning: spellings, synonym rings and canons, the canon table's growth
// and deleted slots, un-interning hand-over, word comparison, hash table
// sizes, and the numbering of symbols from a word list.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sys-string.hpp"
#include "sys-word.hpp"
#include "sys-hash.hpp"
#include "error-setup.hpp"
#include "core-fixture.hpp"

namespace {

class Interning : public oxl_test::CRC_Core {
  protected:
    void SetUp() override {
        CRC_Core::SetUp();
        Startup_Interning();
    }

    void TearDown() override {
        if (PG_Symbol_Canons)
            Shutdown_Symbols();
        Kill_All_Spellings();
        Shutdown_Interning();  // panics if a canon is left
        CRC_Core::TearDown();  // the pools panic on any leaked node
        EXPECT_EQ(PG_Mem_Usage, 0);
    }

    // What the collector does to spellings nobody references.
    static void Kill_All_Spellings() {
        std::vector<OXLSTR *> all;
        OXLSTR **slots = reinterpret_cast<OXLSTR **>(Series_Data_Raw(PG_Canons_By_Hash));
        for (uint32_t i = 0; i < SER_USED(PG_Canons_By_Hash); ++i) {
            OXLSTR *canon = slots[i];
            if (canon == nullptr || canon == DELETED_CANON)
                continue;
            OXLSTR *s = canon;
            do {
                all.push_back(s);
                s = LINK_Synonym(s);
            } while (s != canon);
        }
        for (OXLSTR *s : all)
            GC_Kill_Series(s);
    }

    static OXLSTR *In(const std::string &text) {
        return Intern_UTF8_Managed(
            reinterpret_cast<const uint8_t *>(text.data()), text.size());
    }

    static uint32_t Slots() { return SER_USED(PG_Canons_By_Hash); }

    static uint32_t Live_Canons() {
        return PG_Num_Canon_Slots_In_Use - PG_Num_Canon_Deleteds;
    }

    static std::vector<OXLSTR *> Ring(OXLSTR *s) {
        std::vector<OXLSTR *> ring;
        OXLSTR *t = s;
        do {
            ring.push_back(t);
            t = LINK_Synonym(t);
        } while (t != s && ring.size() < 100);
        return ring;
    }

    static std::string Text(const OXLSTR *s) {
        return std::string(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
    }
};

TEST_F(Interning, SameSpellingGivesOneManagedFrozenSymbol) {
    OXLSTR *a = In("append");
    EXPECT_EQ(In("append"), a);
    EXPECT_EQ(Intern("append"), a);  // zero-terminated text

    EXPECT_TRUE(IS_SER_STRING(a));
    EXPECT_TRUE(IS_STR_SYMBOL(a));
    EXPECT_TRUE(IS_SER_MANAGED(a));
    EXPECT_TRUE(Get_Series_Info(a, SERIES_INFO_FROZEN));
    EXPECT_TRUE(Is_Canon(a));
    EXPECT_EQ(LINK_Synonym(a), a);  // a ring of one
    EXPECT_EQ(Text(a), "append");
    EXPECT_EQ(*STR_TAIL(a), 0);
    EXPECT_EQ(STR_SYMBOL(a), 0);    // not a boot word

    // Bytes need not be zero-terminated: only `size` of them count.
    const uint8_t longer[] = "appendix";
    EXPECT_EQ(Intern_UTF8_Managed(longer, 6), a);
    EXPECT_NE(Intern_UTF8_Managed(longer, 8), a);
}

// Words of every length up to past the short comparison's reach, and copies
// differing from each in one byte anywhere (mostly where the cache's slot
// does not look, so both meet in one slot): each is its own spelling, and
// the same bytes met again give it back.
TEST_F(Interning, OneByteApartIsAnotherSpellingAtEveryLength) {
    for (size_t len = 1; len <= 20; ++len) {
        std::string base;
        for (size_t i = 0; i < len; ++i)
            base += static_cast<char>('a' + i);
        OXLSTR *b = In(base);
        for (size_t at = 0; at < len; ++at) {
            std::string other = base;
            other[at] = '-';
            OXLSTR *o = In(other);
            EXPECT_NE(o, b) << other;
            EXPECT_EQ(Text(o), other);
            EXPECT_EQ(In(other), o) << other;
            EXPECT_EQ(In(base), b) << base;
        }
    }
}

// A canon is found again in the table by the hash its node keeps: one
// missing from the table panics when it is removed.
TEST_F(Interning, LoneCanonMissingFromTheTablePanicsWhenRemoved) {
    EXPECT_EXIT({
        OXLSTR *lone = In("lone-canon-gone");
        OXLSTR **slots = reinterpret_cast<OXLSTR **>(Series_Data_Raw(PG_Canons_By_Hash));
        for (uint32_t i = 0; i < SER_USED(PG_Canons_By_Hash); ++i)
            if (slots[i] == lone)
                slots[i] = DELETED_CANON;
        GC_Kill_Interning(lone);
        std::exit(0);
    }, testing::ExitedWithCode(255), "managed series was likely created");
}

TEST_F(Interning, CaseVariantsShareOneRingAroundTheFirstSpelling) {
    OXLSTR *foo1 = In("Foo");
    OXLSTR *foo2 = In("foo");
    OXLSTR *foo3 = In("FOO");
    EXPECT_NE(foo1, foo2);
    EXPECT_NE(foo2, foo3);
    EXPECT_EQ(In("foo"), foo2);
    EXPECT_EQ(In("FOO"), foo3);

    EXPECT_TRUE(Is_Canon(foo1));
    EXPECT_FALSE(Is_Canon(foo2));
    EXPECT_FALSE(Is_Canon(foo3));
    for (OXLSTR *s : {foo1, foo2, foo3})
        EXPECT_EQ(STR_CANON(s), foo1);

    // New variants go right after the canon.
    std::vector<OXLSTR *> ring = Ring(foo1);
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring[1], foo3);
    EXPECT_EQ(ring[2], foo2);

    EXPECT_EQ(Live_Canons(), 1u);  // one slot per caseless word
}

TEST_F(Interning, SpellingsEqualUnderFoldingShareACanon) {
    // Pairs whose encodings differ in length or first byte.
    const struct { const char *first; const char *second; } pairs[] = {
        {"k", "\xE2\x84\xAA"},                      // KELVIN SIGN
        {"\xCF\x89", "\xE2\x84\xA6"},               // small omega, OHM SIGN
        {"\xCE\xA9", "\xCF\x89"},                   // capital omega
        {"\xC2\xB5m", "\xCE\xBCm"},                 // MICRO SIGN, small mu
        {"\xCF\x83ig", "\xCF\x82ig"},               // sigma, final sigma
        {"Kelvin", "\xE2\x84\xAA" "elvin"},
    };
    for (auto &p : pairs) {
        OXLSTR *a = In(p.first);
        OXLSTR *b = In(p.second);
        EXPECT_NE(a, b) << p.first << " / " << p.second;
        EXPECT_EQ(STR_CANON(b), STR_CANON(a)) << p.first << " / " << p.second;
    }
    EXPECT_EQ(STR_CANON(In("\xE2\x84\xA6")), STR_CANON(In("\xCE\xA9")));

    // Texts that only look alike are different words.
    EXPECT_NE(STR_CANON(In("stra\xC3\x9F" "e")), STR_CANON(In("STRASSE")));
    EXPECT_NE(STR_CANON(In("\xC4\xB0")), STR_CANON(In("i")));  // dotted I
}

TEST_F(Interning, TableGrowsBeforeItIsMoreThanHalfFull) {
    EXPECT_EQ(Slots(), 1u);
    In("w1");                    // fills the single slot
    EXPECT_EQ(Slots(), 1u);
    In("w1");                    // tested on every call: 1 > 1 / 2 grows
    EXPECT_EQ(Slots(), 7u);
    In("w2");
    In("w3");
    EXPECT_EQ(PG_Num_Canon_Slots_In_Use, 3u);
    In("w4");                    // 3 in use is not above 7 / 2
    EXPECT_EQ(Slots(), 7u);
    In("w2");                    // 4 in use: grows, though w2 exists
    EXPECT_EQ(Slots(), 13u);
    EXPECT_EQ(Live_Canons(), 4u);
}

TEST_F(Interning, DeletedSlotsAreKeptForProbingAndReused) {
    OXLSTR *keep = In("keep");
    OXLSTR *gone = In("gone");
    uint32_t in_use = PG_Num_Canon_Slots_In_Use;

    GC_Kill_Series(gone);
    EXPECT_EQ(PG_Num_Canon_Slots_In_Use, in_use);
    EXPECT_EQ(PG_Num_Canon_Deleteds, 1u);
    EXPECT_EQ(In("keep"), keep);

    OXLSTR *again = In("gone");  // probes the deleted slot first
    EXPECT_TRUE(Is_Canon(again));
    EXPECT_EQ(PG_Num_Canon_Slots_In_Use, in_use);
    EXPECT_EQ(PG_Num_Canon_Deleteds, 0u);
}

TEST_F(Interning, ManyWordsWithChurn) {
    std::vector<OXLSTR *> words;
    for (int i = 0; i < 3000; ++i)
        words.push_back(In("word-" + std::to_string(i)));
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(In("word-" + std::to_string(i)), words[i]) << i;

    // Free every other word: deleted markers must not hide the survivors,
    // and growth drops them.
    for (int i = 0; i < 3000; i += 2)
        GC_Kill_Series(words[i]);
    for (int i = 1; i < 3000; i += 2)
        ASSERT_EQ(In("word-" + std::to_string(i)), words[i]) << i;
    for (int i = 0; i < 3000; ++i)
        In("more-" + std::to_string(i));
    EXPECT_EQ(Live_Canons(), 4500u);
    EXPECT_LE(PG_Num_Canon_Slots_In_Use, Slots() / 2 + 1);
    for (int i = 1; i < 3000; i += 2)
        ASSERT_EQ(In("word-" + std::to_string(i)), words[i]) << i;
}

TEST_F(Interning, CanonDeathHandsTheRoleToTheNextSpelling) {
    OXLSTR *foo1 = In("Foo");
    OXLSTR *foo3 = In("FOO");
    Set_Spelling_Symbol_Raw(foo1, 42);  // as if numbered as a boot word
    Set_Spelling_Symbol_Raw(foo3, 42);
    uint32_t deleteds = PG_Num_Canon_Deleteds;

    GC_Kill_Series(foo1);
    EXPECT_TRUE(Is_Canon(foo3));
    EXPECT_EQ(STR_CANON(foo3), foo3);
    EXPECT_EQ(LINK_Synonym(foo3), foo3);
    EXPECT_EQ(STR_SYMBOL(foo3), 42);
    EXPECT_EQ(PG_Num_Canon_Deleteds, deleteds);  // the slot stays taken
    EXPECT_EQ(Live_Canons(), 1u);

    // The heir stands in the table: it is found, and new variants join it.
    EXPECT_EQ(In("FOO"), foo3);
    OXLSTR *foo2 = In("foo");
    EXPECT_EQ(STR_CANON(foo2), foo3);
    EXPECT_EQ(STR_SYMBOL(foo2), 42);
}

TEST_F(Interning, RemovingAVariantKeepsTheCanon) {
    OXLSTR *foo1 = In("Foo");
    OXLSTR *foo2 = In("foo");
    OXLSTR *foo3 = In("FOO");
    GC_Kill_Series(foo3);
    EXPECT_TRUE(Is_Canon(foo1));
    std::vector<OXLSTR *> ring = Ring(foo1);
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[1], foo2);
    EXPECT_EQ(In("foo"), foo2);
}

TEST_F(Interning, ZeroBytesAreRefused) {
    const uint8_t bad[] = {'a', 0, 'b'};
    OXL_EXPECT_ERROR(Intern_UTF8_Managed(bad, 3), "Internal", "illegal-zero-byte");
}

TEST_F(Interning, InternTellsPointersApart) {
    OXLSTR *w = In("word");
    EXPECT_EQ(Intern(w), w);  // a string series is returned as it is

    OXLVAL cell;
    Prepare_Stack_Cell(&cell);
    Init_Any_Word_Cell(&cell, OXL_SET_WORD, w);
    EXPECT_EQ(Intern(&cell), w);
    EXPECT_TRUE(Is_Word_Unbound(&cell));
    EXPECT_EQ(PAYLOAD(Any, &cell).second.i32, -1);

    OXLVAL bad;
    Prepare_Stack_Cell(&bad);
    Reset_Cell_Header(&bad, OXL_INTEGER, 0);
    OXL_EXPECT_PANIC(Intern(&bad), "Bad pointer type passed to Intern\\(\\)");
}

TEST_F(Interning, SymbolsCountTheirCodepoints) {
    OXLSTR *s = In("\xC3\xA9t\xC3\xA9-\xE2\x82\xAC-" + std::string(40, 'x'));
    EXPECT_EQ(STR_LEN(s), 46u);
    EXPECT_EQ(STR_SIZE(s), 50u);
    // Seeking a symbol never gives it a bookmark: LINK stays its ring.
    EXPECT_EQ(Seek_String_At_Codepoint(s, 3), STR_HEAD(s) + 5);
    EXPECT_EQ(Seek_String_At_Codepoint(s, 40), STR_HEAD(s) + 44);
    EXPECT_EQ(LINK_Synonym(s), s);
}


//=//// WORD COMPARISON ///////////////////////////////////////////////////=//

TEST_F(Interning, CompareWord) {
    OXLVAL a, b;
    Prepare_Stack_Cell(&a);
    Prepare_Stack_Cell(&b);
    auto cmp = [&](const char *x, const char *y, bool strict) {
        Init_Any_Word_Cell(&a, OXL_WORD, In(x));
        Init_Any_Word_Cell(&b, OXL_GET_WORD, In(y));
        return Compare_Word(&a, &b, strict);
    };

    EXPECT_EQ(cmp("abc", "ABC", false), 0);
    EXPECT_EQ(cmp("abc", "ABC", true), 1);
    EXPECT_EQ(cmp("ABC", "abc", true), -1);
    EXPECT_EQ(cmp("abc", "abc", true), 0);
    EXPECT_EQ(cmp("k", "\xE2\x84\xAA", false), 0);  // KELVIN SIGN

    // Loose comparison of different words gives only -1 or 1, in caseless
    // order decided by the raw codepoints of the first folded difference.
    EXPECT_EQ(cmp("abc", "abd", false), -1);
    EXPECT_EQ(cmp("abd", "abc", false), 1);
    EXPECT_EQ(cmp("ab", "abc", false), -1);
    EXPECT_EQ(cmp("abc", "AB", false), 1);
    EXPECT_EQ(cmp("Abc", "abd", false), -1);
    EXPECT_EQ(cmp("abc", "abd", true), -1);
    EXPECT_EQ(cmp("ab", "abc", true), -1);
    EXPECT_EQ(cmp("abc", "ab", true), 1);
}


//=//// HASH TABLE SIZES //////////////////////////////////////////////////=//

TEST(HashPrimes, SmallestPrimeNotBelowTheSize) {
    const struct { uint64_t size; uint32_t prime; } cases[] = {
        {0, 7}, {1, 7}, {7, 7}, {8, 13}, {13, 13}, {14, 31}, {62, 127},
        {2147483647, 2147483647}, {2147483648u, 4294967291u},
        {4294967291u, 4294967291u}, {4294967292u, 0},
        {uint64_t{1} << 40, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(Try_Get_Hash_Prime(c.size), c.prime) << c.size;
    EXPECT_EQ(Get_Hash_Prime_May_Fail(100), 127u);
}

TEST(HashPrimesDeathTest, PastTheLastPrimeFails) {
    OXL_EXPECT_ERROR(Get_Hash_Prime_May_Fail(4294967292u), "Math", "size-limit");
}


//=//// SYMBOL NUMBERS ////////////////////////////////////////////////////=//

class Symbols : public Interning {
  protected:
    OXLARR *words = nullptr;

    void TearDown() override {
        if (words)
            Free_Unmanaged_Series(words);
        Interning::TearDown();
    }

    // A word list of `count` words, "w<n>" except at the positions that
    // start-up checks, interned in order as the boot scan would.
    void Make_Word_List(uint32_t count, const char *word_77 = "true") {
        words = New_Array_Core(count, 0);
        for (uint32_t n = 1; n <= count; ++n) {
            std::string text = "w" + std::to_string(n);
            if (n == 3) text = "blank!";
            if (n == 77) text = word_77;
            if (n == 177) text = "|";
            if (n == 379) text = "open";
            RELVAL *cell = ARR_AT(words, n - 1);
            Init_Any_Word_Cell(cell, OXL_WORD, In(text));
        }
        Set_Array_Len_And_Terminate(words, count);
    }
};

TEST_F(Symbols, NumbersComeFromPositionsInTheWordList) {
    Make_Word_List(400);
    OXLSTR *caps = In("TRUE");   // a case variant known before numbering
    OXLSTR *other = In("not-a-boot-word");

    Startup_Symbols(words);

    EXPECT_EQ(SER_USED(PG_Symbol_Canons), 401u);
    OXLSTR **entries = reinterpret_cast<OXLSTR **>(Series_Data_Raw(PG_Symbol_Canons));
    EXPECT_EQ(entries[401], nullptr);  // the collector's walk stops here

    for (uint16_t n = 1; n <= 400; ++n) {
        OXLSTR *canon = Canon_Of_Symbol(n);
        ASSERT_EQ(canon, VAL_WORD_SPELLING(ARR_AT(words, n - 1))) << n;
        ASSERT_TRUE(Is_Canon(canon));
        ASSERT_EQ(STR_SYMBOL(canon), n);
    }
    EXPECT_EQ(Text(Canon_Of_Symbol(3)), "blank!");
    EXPECT_EQ(Text(Canon_Of_Symbol(77)), "true");
    EXPECT_EQ(Text(PG_Bar_Canon), "|");
    EXPECT_EQ(STR_SYMBOL(In("w12")), 12);

    EXPECT_EQ(STR_SYMBOL(caps), 77);     // the whole ring is numbered
    EXPECT_EQ(STR_SYMBOL(In("True")), 77);  // and later variants too
    EXPECT_EQ(STR_SYMBOL(other), 0);
}

TEST_F(Symbols, AMisplacedCheckedWordPanics) {
    Make_Word_List(400, "false");
    // The panic names the canon found at 77, a series.
    OXL_EXPECT_PANIC(Startup_Symbols(words), "c-word.cpp[^\n]*\nAt evaluator tick: [0-9]+\nmanaged series was likely created");
}

TEST_F(Symbols, AWordListedTwicePanics) {
    Make_Word_List(400);
    Init_Any_Word_Cell(ARR_AT(words, 9), OXL_WORD, In("w5"));
    OXL_EXPECT_PANIC(Startup_Symbols(words), "c-word.cpp[^\n]*\nAt evaluator tick: [0-9]+\nmanaged series was likely created");
}

}  // namespace

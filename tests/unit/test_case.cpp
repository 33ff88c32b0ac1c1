// Case tables, white-space table and caseless comparison of UTF-8 text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sys-string.hpp"
#include "core-fixture.hpp"

namespace {

class CaseTables : public oxl_test::Case_Core {
  protected:
    void TearDown() override {
        Case_Core::TearDown();
        EXPECT_EQ(PG_Mem_Usage, 0);
    }
};

struct Mapping {
    uint32_t from;
    uint32_t to;
    const char *what;
};

TEST_F(CaseTables, UppercaseIsTheSimpleUppercaseMapping) {
    const Mapping cases[] = {
        {0x0061, 0x0041, "a"},
        {0x006B, 0x004B, "k (not KELVIN SIGN)"},
        {0x03BC, 0x039C, "small mu gives capital mu, not MICRO SIGN"},
        {0x00B5, 0x039C, "MICRO SIGN gives capital mu"},
        {0x03B9, 0x0399, "small iota gives capital iota, not YPOGEGRAMMENI"},
        {0x03C2, 0x03A3, "final sigma"},
        {0x03C3, 0x03A3, "sigma"},
        {0x0069, 0x0049, "i"},
        {0x0131, 0x0049, "dotless i"},
        {0x00DF, 0x00DF, "sharp s has no one-codepoint uppercase"},
        {0x01C6, 0x01C4, "dz digraph"},
        {0x01C5, 0x01C4, "titlecase Dz digraph"},
        {0x0041, 0x0041, "A is its own uppercase"},
    };
    for (const Mapping &m : cases)
        EXPECT_EQ(Upper_Cases[m.from], m.to) << m.what;
}

TEST_F(CaseTables, LowercaseIsTheSimpleLowercaseMapping) {
    const Mapping cases[] = {
        {0x0041, 0x0061, "A"},
        {0x004B, 0x006B, "K"},
        {0x212A, 0x006B, "KELVIN SIGN"},
        {0x2126, 0x03C9, "OHM SIGN"},
        {0x039C, 0x03BC, "capital mu"},
        {0x00B5, 0x00B5, "MICRO SIGN is already lowercase"},
        {0x03C2, 0x03C2, "final sigma stays final sigma"},
        {0x03A3, 0x03C3, "capital sigma"},
        {0x0130, 0x0069, "capital I with dot above"},
        {0x1E9E, 0x00DF, "capital sharp s"},
        {0x01C5, 0x01C6, "titlecase Dz digraph"},
    };
    for (const Mapping &m : cases)
        EXPECT_EQ(Lower_Cases[m.from], m.to) << m.what;
}

TEST_F(CaseTables, FoldingIsTheSimpleCaseFolding) {
    const Mapping cases[] = {
        {0x0041, 0x0061, "A"},
        {0x212A, 0x006B, "KELVIN SIGN"},
        {0x2126, 0x03C9, "OHM SIGN"},
        {0x00B5, 0x03BC, "MICRO SIGN folds to small mu"},
        {0x03C2, 0x03C3, "final sigma folds to sigma"},
        {0x0345, 0x03B9, "YPOGEGRAMMENI"},
        {0x1FBE, 0x03B9, "PROSGEGRAMMENI"},
        {0x1E9E, 0x00DF, "capital sharp s"},
        {0x0130, 0x0130, "I with dot above has only a full folding"},
        {0x0131, 0x0131, "dotless i has no folding"},
    };
    for (const Mapping &m : cases)
        EXPECT_EQ(Fold_Case(m.from), m.to) << m.what;
}

TEST_F(CaseTables, NothingHasCaseFromTheBoundUp) {
    // No mapping leads to or from a codepoint at or above the bound.
    for (uint32_t c = 0; c < UNICODE_CASES; ++c) {
        ASSERT_LT(Upper_Cases[c], UNICODE_CASES) << c;
        ASSERT_LT(Lower_Cases[c], UNICODE_CASES) << c;
        ASSERT_LT(Fold_Cases[c], UNICODE_CASES) << c;
    }
    EXPECT_EQ(Fold_Case(0xFF21), 0xFF21u);  // FULLWIDTH A
    EXPECT_EQ(Fold_Case(0x10400), 0x10400u);  // DESERET CAPITAL LONG I
    EXPECT_EQ(Fold_Case(0x2E00), 0x2E00u);
}

TEST_F(CaseTables, FoldingIsIdempotentAndAgreesWithTheOtherMappings) {
    for (uint32_t c = 0; c < UNICODE_CASES; ++c) {
        uint32_t f = Fold_Cases[c];
        ASSERT_EQ(Fold_Cases[f], f) << c;  // a fold is already folded
        // A letter and its simple lowercase fold alike, where the lowercase
        // is a different letter (dotted I is the one exception: it has no
        // simple folding, though it lowercases to i).
        if (c != 0x0130) {
            ASSERT_EQ(Fold_Cases[Lower_Cases[c]], f) << c;
        }
    }
}

TEST_F(CaseTables, WhiteChars) {
    EXPECT_EQ(White_Chars[0], 0);
    EXPECT_EQ(White_Chars[9], 3);    // tab: white and blank
    EXPECT_EQ(White_Chars[32], 3);   // space
    EXPECT_EQ(White_Chars[10], 1);   // LF: white, not blank
    EXPECT_EQ(White_Chars[13], 1);   // CR
    EXPECT_EQ(White_Chars[1], 1);
    EXPECT_EQ(White_Chars[31], 1);
}


//=//// Compare_UTF8 //////////////////////////////////////////////////////=//

struct Comparison {
    const char *spelling;  // zero-terminated
    const char *text;
    int expected;
};

int Compare(const char *spelling, const char *text) {
    return Compare_UTF8(reinterpret_cast<const uint8_t *>(spelling),
                        reinterpret_cast<const uint8_t *>(text), strlen(text));
}

TEST_F(CaseTables, CompareUTF8Codes) {
    const Comparison cases[] = {
        {"abc", "abc", 0},
        {"", "", 0},
        {"abc", "ABC", 3},    // text's codepoint is the smaller
        {"ABC", "abc", 1},
        {"abc", "abd", -3},
        {"abd", "abc", -1},
        {"ab", "abc", -3},    // the spelling is the shorter
        {"abc", "ab", -1},    // the text is the shorter
        {"", "a", -3},
        {"a", "", -1},
        {"a", "B", -1},       // raw B is smaller, although a folds first
        {"Abc", "abd", -3},   // a real difference outranks an earlier case one
        {"aBc", "Abc", 3},    // the first case difference decides 1 or 3
        {"\xE2\x84\xAA", "k", 3},            // KELVIN SIGN vs k
        {"k", "\xE2\x84\xAA", 1},
        {"\xE2\x84\xAA", "K", 3},            // KELVIN SIGN vs K
        {"\xE2\x84\xA6", "\xCF\x89", 3},     // OHM SIGN vs small omega
        {"\xCE\xA9", "\xE2\x84\xA6", 1},     // capital omega vs OHM SIGN
        {"\xC2\xB5", "\xCE\xBC", 1},         // MICRO SIGN vs small mu
        {"\xCF\x82", "\xCE\xA3", 3},         // final sigma vs capital sigma
        {"stra\xC3\x9F" "e", "STRASSE", -1}, // sharp s has no simple folding
        {"\xEF\xBC\xA1", "\xEF\xBD\x81", -3}, // fullwidth A, a: no case
        {"\xC4\xB0", "i", -1},                // dotted I does not fold to i
    };
    for (const Comparison &c : cases)
        EXPECT_EQ(Compare(c.spelling, c.text), c.expected)
            << '"' << c.spelling << "\" with \"" << c.text << '"';
}

TEST_F(CaseTables, CompareUTF8StopsAtTheTextSize) {
    const uint8_t spelling[] = "abc";
    const uint8_t text[] = "ABCDEF";
    EXPECT_EQ(Compare_UTF8(spelling, text, 3), 3);
    EXPECT_EQ(Compare_UTF8(spelling, text, 2), -1);
    EXPECT_EQ(Compare_UTF8(spelling, reinterpret_cast<const uint8_t *>("abcd"), 3), 0);
}

}  // namespace

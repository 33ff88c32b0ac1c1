// Comparison and search in strings and binaries: the result codes of
// Compare_UTF8, codepoint and byte comparisons, searches in both
// directions with and without case, bitset searches, and the line helpers.

#include "mold-fixture.hpp"

namespace {

const uint8_t *U(const char *text) {
    return reinterpret_cast<const uint8_t *>(text);
}

class Compare : public MoldCore {
  protected:
    // A binary series of the bytes (manual; freed by the test).
    static OXLSER *Bin(const std::string &bytes) {
        // A literal becomes a std::string up to its first zero byte, so a pattern with an embedded
        // \x00 would give a shorter series than written.
        return Copy_Bytes(U(bytes.data()), static_cast<int32_t>(bytes.size()));
    }

    // The byte series of a bitset holding the numbers given.
    static OXLSER *Bits(std::vector<uint32_t> members) {
        // The highest member sets the size: {'A', 0xFF} takes 255 / 8 + 1 = 32 bytes, and an empty
        // list still gives one zero byte.
        uint32_t max = 0;
        for (uint32_t n : members)
            max = n > max ? n : max;
        OXLSER *bits = Make_Binary_Series(max / 8 + 1, 0);
        // The members are ORed in below, so the bytes must be zero first or stray bits would count
        // as members.
        memset(Series_Data_Raw(bits), 0, max / 8 + 1);
        Set_Series_Len_Non_String(bits, max / 8 + 1);
        // Bits run from the high end of each byte: 'a' is 97, so it sets 0x80 >> 1 = 0x40 in byte
        // 12.
        for (uint32_t n : members)
            Series_Data_Raw(bits)[n / 8] |= 0x80 >> (n % 8);
        MISC(bits).u = 0;  // not negated
        return bits;
    }
};


//=//// COMPARISONS ///////////////////////////////////////////////////////=//

TEST_F(Compare, CompareUTF8ResultCodes)
{
    // A positive code means equal but for case, a negative one a real difference. Codes 3 and -1
    // say that s1 has the larger codepoint at the deciding place, 1 and -3 that s2 has; a string
    // that ends early counts as the smaller.
    struct { const char *s1; const char *s2; int code; } cases[] = {
        {"abc", "abc", 0},
        {"abc", "ABC", 3},    // equal ignoring case, s2's codepoint smaller
        {"ABC", "abc", 1},
        {"aBc", "AbC", 3},    // the first pair that differs in case decides
        {"abc", "abd", -3},
        {"abd", "abc", -1},
        {"ab", "abc", -3},
        {"abc", "ab", -1},
        {"a", "B", -1},       // raw codepoints decide: B is below a
        {"", "", 0},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", 3},  // ete / ETE accented
        {"\xC3\x89", "\xC3\xA9", 1},
        {"\xE2\xB8\x80", "\xE2\xB8\x81", -3},  // from U+2E00 no case: exact
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.s1) + " vs " + c.s2);
        // The length is that of s2 in bytes, so E acute counts as 2. None is passed for s1, whose
        // end has to come from its terminator.
        EXPECT_EQ(c.code, Compare_UTF8(U(c.s1), U(c.s2), strlen(c.s2)));
    }
}

TEST_F(Compare, CodepointsAndValues)
{
    // The count here is in codepoints: both texts are 5 bytes long but 3 codepoints.
    EXPECT_EQ(0, Compare_Uni_Str(U("\xC3\x89t\xC3\xA9"), U("\xC3\xA9T\xC3\x89"), 3, true));
    // With case minded the result is the difference of the first unequal codepoints, here -32, not
    // just a sign.
    EXPECT_EQ(0xC9 - 0xE9,
              Compare_Uni_Str(U("\xC3\x89t"), U("\xC3\xA9t"), 2, false));
    // Above U+2E00 caseless comparison is exact.
    EXPECT_NE(0, Compare_Uni_Str(U("\xEF\xBC\xA1"), U("\xEF\xBD\x81"), 1, true));

    EXPECT_EQ(0, Compare_Bytes(U("HeAd"), U("hEaD"), 4, true));
    EXPECT_EQ('H' - 'h', Compare_Bytes(U("HeAd"), U("hEaD"), 4, false));

    // From the indexes; when the common part is equal, the longer is larger.
    OXLVAL *a = Text("xxAbc", OXL_TEXT, 2);
    OXLVAL *b = Text("abcd");
    EXPECT_LT(Compare_String_Vals(a, b, true), 0);
    EXPECT_GT(Compare_String_Vals(b, a, true), 0);
    EXPECT_LT(Compare_String_Vals(a, b, false), 0);  // A below a
    OXLVAL *empty = Text("ab", OXL_TEXT, 2);
    // Index 2 is the tail of "ab", so there is no common part and the result is the difference in
    // length, 0 - 4.
    EXPECT_EQ(-4, Compare_String_Vals(empty, b, true));

    OXLVAL *b1 = Init_Any_Series_At_Core(Cell(), OXL_BINARY, Bin("\x01\x02\x03"), 1, nullptr);
    OXLVAL *b2 = Init_Any_Series_At_Core(Cell(), OXL_BINARY, Bin("\x02\x03\x04"), 0, nullptr);
    EXPECT_EQ(-1, Compare_Binary_Vals(b1, b2));  // 02 03 is a prefix
    // The second byte decides, 03 against 04, before length matters: the longer series is the
    // smaller here.
    EXPECT_LT(Compare_Binary_Vals(b2, Init_Any_Series_At_Core(
        Cell(), OXL_BINARY, Bin("\x02\x04"), 0, nullptr)), 0);
}


//=//// SEARCHES IN STRINGS ///////////////////////////////////////////////=//

struct Str_Search {
    const char *text;
    // The start index and the expected result count codepoints from the head of the text, not
    // bytes and not from the start index.
    uint32_t index;
    // The sign gives the direction and the size the step between the places tried: "axbxcx" from 0
    // by 2 tries 0, 2 and 4, which hold a, b and c.
    int32_t skip;
    const char *pattern;
    uint32_t flags;
    int32_t found;
    const char *what;
};

TEST_F(Compare, FindStrInStr)
{
    // By codepoint the accented words start at 2 and 6; by byte the second would start at 8, so a
    // result in bytes would fail the cases below.
    const char *ete = "l'\xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89";  // l'ete ETE
    const Str_Search cases[] = {
        {"Hello World", 0, 1, "world", 0, 6, "caseless"},
        {"Hello World", 0, 1, "world", AM_FIND_CASE, -1, "case"},
        {"Hello World", 0, 1, "World", AM_FIND_CASE, 6, "case found"},
        {"abcabc", 1, 1, "abc", 0, 3, "from an index"},
        {"abcabc", 1, 1, "abc", AM_FIND_MATCH, -1, "match at the index only"},
        {"abcabc", 3, 1, "ABC", AM_FIND_MATCH, 3, "match where it is"},
        {"axbxcx", 0, 2, "x", 0, -1, "skip 2 steps over the x's"},
        {"axbxcx", 1, 2, "x", 0, 1, "skip 2 from an x"},
        {"abcd", 3, -1, "a", 0, 0, "backward to the head"},
        {"abcdab", 5, -1, "ab", 0, 4, "backward finds the nearer"},
        {"abcd", 3, -2, "a", 0, -1, "backward skip over the head"},
        {ete, 0, 1, "\xC3\x89T\xC3\x89", 0, 2, "multi-byte caseless"},
        {ete, 3, 1, "\xC3\xA9t\xC3\xA9", 0, 6, "multi-byte past the first"},
        {ete, 0, 1, "\xC3\x89T\xC3\x89", AM_FIND_CASE, 6, "multi-byte case"},
        {ete, 7, -1, "\xC3\xA9", 0, 6, "backward multi-byte"},
        {"abc", 0, 1, "abcd", 0, -1, "longer than the text"},
        {"abc", 0, 1, "", 0, -1, "empty pattern"},
    };
    for (const Str_Search &c : cases) {
        SCOPED_TRACE(c.what);
        OXLSTR *s = Str(c.text);
        OXLSTR *p = Str(c.pattern);
        EXPECT_EQ(c.found, Find_Str_In_Str(s, c.index, STR_LEN(s), c.skip,
                                           p, 0, STR_LEN(p), c.flags));
        Free_Unmanaged_Series(p);
        Free_Unmanaged_Series(s);
    }
}

TEST_F(Compare, StringSearchesStopAtTheEndAndUseThePatternsIndex)
{
    OXLSTR *s = Str("one two three");
    OXLSTR *p = Str("xxTWO");
    // The pattern is read from index 2 for 3 codepoints, which leaves "TWO".
    EXPECT_EQ(4, Find_Str_In_Str(s, 0, 13, 1, p, 2, 3, 0));
    EXPECT_EQ(-1, Find_Str_In_Str(s, 0, 4, 1, p, 2, 3, 0));  // end bounds it
    // The end limits where a match may start, not where it stops: this one starts at 4, below 5,
    // and runs on to 7.
    EXPECT_EQ(4, Find_Str_In_Str(s, 0, 5, 1, p, 2, 3, 0));   // a start below end

    EXPECT_EQ(2, Find_Char_In_Str('E', s, 0, 13, 1, 0));
    EXPECT_EQ(11, Find_Char_In_Str('E', s, 3, 13, 1, 0));
    EXPECT_EQ(-1, Find_Char_In_Str('E', s, 0, 13, 1, AM_FIND_CASE));
    // A backward search tries its start index first, so the e at 12 is found at once.
    EXPECT_EQ(12, Find_Char_In_Str('e', s, 12, 13, -1, 0));
    // Going backward from 3 reaches the o at the head; the one at 6 lies behind the start,
    // although it is below the end of 13.
    EXPECT_EQ(0, Find_Char_In_Str('O', s, 3, 13, -1, 0));
    EXPECT_EQ(-1, Find_Char_In_Str(0, s, 0, 13, 1, 0));
    Free_Unmanaged_Series(p);
    Free_Unmanaged_Series(s);
}

TEST_F(Compare, BitsetSearchInAString)
{
    // Only the small e acute is a member, so the capital one in the text matches by case folding
    // alone.
    OXLSER *vowels = Bits({'a', 'e', 'i', 'o', 'u', 0xE9});
    OXLSTR *s = Str("xyz\xC3\x89Oa");
    EXPECT_EQ(3, Find_Str_Bitset(s, 0, 6, 1, vowels, 0));  // E acute folded
    // With case minded neither the capital E acute at 3 nor the O at 4 is a member, which leaves
    // the a at 5.
    EXPECT_EQ(5, Find_Str_Bitset(s, 0, 6, 1, vowels, AM_FIND_CASE));
    EXPECT_EQ(-1, Find_Str_Bitset(s, 0, 3, 1, vowels, 0));
    EXPECT_EQ(4, Find_Str_Bitset(s, 4, 6, -1, vowels, 0));
    EXPECT_EQ(-1, Find_Str_Bitset(s, 4, 6, -1, vowels, AM_FIND_CASE));
    EXPECT_EQ(-1, Find_Str_Bitset(s, 2, 6, -1, vowels, 0));  // x y z, then head
    EXPECT_EQ(-1, Find_Str_Bitset(s, 0, 6, 1, vowels, AM_FIND_MATCH));

    MISC(vowels).u = 1;  // negated: everything but the vowels
    EXPECT_EQ(0, Find_Str_Bitset(s, 0, 6, 1, vowels, 0));
    EXPECT_EQ(3, Find_Str_Bitset(s, 3, 6, 1, vowels, AM_FIND_CASE));
    // Folding comes before the negation: the characters at 3, 4 and 5 all fold to vowels, so none
    // is left for the negated set.
    EXPECT_EQ(-1, Find_Str_Bitset(s, 3, 6, 1, vowels, 0));
    Free_Unmanaged_Series(s);
    Free_Unmanaged_Series(vowels);
}


//=//// SEARCHES IN BINARIES //////////////////////////////////////////////=//

TEST_F(Compare, FindBinInBin)
{
    OXLSER *bin = Bin("abcabcd");
    EXPECT_EQ(3, Find_Bin_In_Bin(bin, 1, U("abc"), 3, 0));
    EXPECT_EQ(-1, Find_Bin_In_Bin(bin, 1, U("abc"), 3, AM_FIND_MATCH));
    EXPECT_EQ(3, Find_Bin_In_Bin(bin, 3, U("abc"), 3, AM_FIND_MATCH));
    EXPECT_EQ(-1, Find_Bin_In_Bin(bin, 0, U("ABC"), 3, 0));  // exact bytes
    EXPECT_EQ(-1, Find_Bin_In_Bin(bin, 5, U("cde"), 3, 0));  // cannot fit
    // The match ends exactly at the tail, 4 + 3 = 7, so the last start that fits must still be
    // tried.
    EXPECT_EQ(4, Find_Bin_In_Bin(bin, 4, U("bcd"), 3, 0));
    EXPECT_EQ(-1, Find_Bin_In_Bin(bin, 0, U(""), 0, 0));
    Free_Unmanaged_Series(bin);
}

TEST_F(Compare, TextInABinaryCaselessOverItsUTF8)
{
    // The literal is split after FF because a and b are hex digits and would be read as part of
    // the escape. The bytes are FF at 0, a, b, C3 89 at 3, t at 5 and C3 A9 at 6.
    OXLSER *bin = Bin("\xFF" "ab\xC3\x89t\xC3\xA9");  // junk, a b E-acute t e-acute
    const char *e_acute = "\xC3\xA9";
    // The pattern's length is given twice, as 1 codepoint and 2 bytes, while the result is a byte
    // index.
    EXPECT_EQ(3, Find_Str_In_Bin(bin, 0, U(e_acute), 1, 2, 0));
    EXPECT_EQ(6, Find_Str_In_Bin(bin, 0, U(e_acute), 1, 2, AM_FIND_CASE));
    EXPECT_EQ(3, Find_Str_In_Bin(bin, 0, U("\xC3\xA9T\xC3\x89"), 3, 5, 0));
    // Byte 4 is the second byte of the capital E acute, where no character starts, so a match tied
    // to that place fails.
    EXPECT_EQ(-1, Find_Str_In_Bin(bin, 4, U(e_acute), 1, 2, AM_FIND_MATCH));
    EXPECT_EQ(1, Find_Str_In_Bin(bin, 0, U("AB"), 2, 2, 0));  // past the FF
    EXPECT_EQ(-1, Find_Str_In_Bin(bin, 0, U("AB"), 2, 2, AM_FIND_CASE));
    EXPECT_EQ(-1, Find_Str_In_Bin(bin, 7, U(e_acute), 1, 2, 0));  // no room

    // A match may not run into bytes that are not UTF-8.
    OXLSER *broken = Bin("ab\xC3Z");
    // Both sides are 4 bytes long, so the size alone does not rule this out: the search has to
    // notice that Z cannot follow C3.
    EXPECT_EQ(-1, Find_Str_In_Bin(broken, 0, U("ab\xC3\xA9"), 3, 4, 0));
    Free_Unmanaged_Series(broken);

    EXPECT_EQ(3, Find_Char_In_Bin(0xE9, bin, 0, 0, BIN_LEN(bin), 1, 0));
    // Starting inside the character at 3 skips its second byte and finds the next e acute at 6.
    EXPECT_EQ(6, Find_Char_In_Bin(0xE9, bin, 0, 4, BIN_LEN(bin), 1, 0));
    Free_Unmanaged_Series(bin);
}

TEST_F(Compare, FindCharInBinOnlyWholeForward)
{
    EXPECT_FAILS_WITH_MESSAGE({
        OXLSER *bin = Bin("abc");
        Find_Char_In_Bin('b', bin, 0, 0, 3, 2, 0);
    }, "Find_Char_In_Bin() does not support SKIP <> 1 at the moment");
    // The step is 1 here, but the end of 2 stops short of the 3 bytes, which is refused as well.
    EXPECT_FAILS_WITH_MESSAGE({
        OXLSER *bin = Bin("abc");
        Find_Char_In_Bin('b', bin, 0, 0, 2, 1, 0);
    }, "Find_Char_In_Bin() only searches the whole binary for now");
}

TEST_F(Compare, BitsetSearchInABinary)
{
    OXLSER *bits = Bits({'A', 0xFF});
    OXLSER *bin = Bin("xaA\xFFy");
    // Even without AM_FIND_CASE the a at 1 is passed over, and FF at 3 can be a member although it
    // is not valid UTF-8 on its own.
    EXPECT_EQ(2, Find_Bin_Bitset(bin, 0, 0, 5, 1, bits, 0));  // exact bytes
    EXPECT_EQ(3, Find_Bin_Bitset(bin, 0, 3, 5, 1, bits, 0));
    EXPECT_EQ(-1, Find_Bin_Bitset(bin, 0, 0, 2, 1, bits, 0));
    EXPECT_EQ(3, Find_Bin_Bitset(bin, 0, 4, 5, -1, bits, 0));
    EXPECT_EQ(-1, Find_Bin_Bitset(bin, 0, 1, 5, -1, bits, 0));
    EXPECT_EQ(-1, Find_Bin_Bitset(bin, 0, 0, 5, 1, bits, AM_FIND_MATCH));
    Free_Unmanaged_Series(bin);
    Free_Unmanaged_Series(bits);
}


//=//// LINES /////////////////////////////////////////////////////////////=//

TEST_F(Compare, LinesAndHeaderWords)
{
    EXPECT_EQ(1u, Count_Lines(U("ab\r\nc"), 5));
    // CR, CR LF and LF make three: a CR takes a following LF with it, but not another CR.
    EXPECT_EQ(3u, Count_Lines(U("\r\r\n\n"), 4));
    EXPECT_EQ(0u, Count_Lines(U("abc"), 3));

    const uint8_t *cursor = U("ab\r\nc");
    // The result is the line's length without its ending, while the cursor moves past the ending
    // too: 2 is returned and 4 bytes are passed.
    EXPECT_EQ(2u, Next_Line(&cursor));
    EXPECT_EQ('c', *cursor);
    EXPECT_EQ(1u, Next_Line(&cursor));
    EXPECT_EQ('\0', *cursor);
    const uint8_t *at_end = cursor;
    // At the terminator the cursor stays put, so repeated calls cannot run past the text.
    EXPECT_EQ(0u, Next_Line(&cursor));
    EXPECT_EQ(at_end, cursor);
    cursor = U("x\ry");
    EXPECT_EQ(1u, Next_Line(&cursor));
    EXPECT_EQ('y', *cursor);

    const uint8_t *text = U("oXlAn [title: {x}]");
    // The comparison ignores case and gives the place just after the matched word, so a caller can
    // go on reading from there.
    EXPECT_EQ(text + 5, Match_Bytes(text, U("OXLAN")));
    EXPECT_EQ(nullptr, Match_Bytes(U("OXL"), U("OXLAN")));
    EXPECT_EQ(nullptr, Match_Bytes(U("oxbow"), U("OXLAN")));
}

}  // namespace

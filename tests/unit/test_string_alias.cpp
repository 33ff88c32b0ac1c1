// A BINARY! that aliases a string, and strings that may not change.
//
// The fixture makes one by hand, without going through AS: `b` is a
// BINARY! over the very series
// of the TEXT! `s`.  Every verb on `b` must keep `s` a sound string (valid
// UTF-8, no zero byte, its length true) or fail before it changes a byte.

#include "booted-fixture.hpp"

#include "sys-bind.hpp"
#include "sys-string-search.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-series.hpp"

namespace {

class AliasedBinary : public Booted {
  protected:
    // s becomes the text, b a BINARY! over the same series at `index`.
    void Alias(const std::string &text_literal, uint32_t index = 0) {
        ASSERT_EQ(Run("b: _ s: " + text_literal), text_literal);
        OXLVAL *word = Value("'b");
        OXLVAL *s = Value("s");
        ASSERT_TRUE(word and s);
        RELVAL *slot = Word_Var_For_Overwrite_May_Fail(word, SPECIFIED);
        Init_Any_Series_At_Core(slot, OXL_BINARY, VAL_SERIES(s), index, nullptr);
    }
};

const char *const Inside_Codepoint =
    "_/_ Index at codepoint to modify string-aliased-BINARY!";
const char *const Incomplete =
    "_/_ Can't mutate aliased string as binary to incomplete UTF-8";

}  // namespace


TEST_F(AliasedBinary, InsertionsKeepTheStringSound)
{
    Alias("\"a\xC3\xA9\"");
    EXPECT_EQ(Run("b"), "#{61C3A9}");
    EXPECT_EQ(Run("append b 65 s"), "\"a\xC3\xA9" "A\"");
    EXPECT_EQ(Run("length of s"), "3");
    EXPECT_EQ(Run("append b 200"), Incomplete);
    EXPECT_EQ(Run("append b 0"), "Internal/illegal-zero-byte");
    EXPECT_EQ(Run("append b #{C3}"), "Internal/bad-utf8");
    EXPECT_EQ(Run("append b #{00}"), "Internal/illegal-zero-byte");
    EXPECT_EQ(Run("insert at b 3 \"x\""), Inside_Codepoint);
    EXPECT_EQ(Run("insert/part b \"\xC3\xA9\" 1"), Incomplete);
    EXPECT_EQ(Run("change/part b \"x\" 2"), Inside_Codepoint);

    // An insertion returns the byte position after it, not a codepoint
    // count: two bytes of one codepoint put in at the head.
    EXPECT_EQ(Run("index of insert b #{C3A9}"), "3");
    EXPECT_EQ(Run("s"), "\"\xC3\xA9" "a\xC3\xA9" "A\"");
    EXPECT_EQ(Run("length of s"), "4");
}

TEST_F(AliasedBinary, RemovalsTakeWholeCodepoints)
{
    Alias("\"a\xC3\xA9z\"");
    EXPECT_EQ(Run("remove at b 3"), Inside_Codepoint);
    EXPECT_EQ(Run("remove/part next b 1"), Inside_Codepoint);
    EXPECT_EQ(Run("take at b 3"), Inside_Codepoint);
    EXPECT_EQ(Run("clear at b 3"), Inside_Codepoint);
    EXPECT_EQ(Run("s"), "\"a\xC3\xA9z\"");

    EXPECT_EQ(Run("remove/part next b 2 s"), "\"az\"");
    EXPECT_EQ(Run("length of s"), "2");
    EXPECT_EQ(Run("take/last b"), "122");
    EXPECT_EQ(Run("reduce [s length of s]"), "[\"a\" 1]");
    EXPECT_EQ(Run("append b #{C3A9} clear next b reduce [s length of s]"),
              "[\"a\" 1]");
}

TEST_F(AliasedBinary, RewritesThatBreakTheTextPutItBack)
{
    Alias("\"a\xC3\xA9\"");
    const char *cases[][2] = {
        {"reverse b", Incomplete},
        {"sort b", Incomplete},
        {"swap b next b", Incomplete},
        {"add b 23", Incomplete},  // A9 becomes C0, no continuation byte
        {"subtract b 65", Incomplete},
        {"b/1: 200", Incomplete},
        {"b/1: 0", Incomplete},
        {"b/2: #\"a\"", Incomplete},
    };
    for (auto &c : cases) {
        EXPECT_EQ(Run(c[0]), c[1]) << c[0];
        EXPECT_EQ(Run("s"), "\"a\xC3\xA9\"") << "after " << c[0];
        EXPECT_EQ(Run("length of s"), "2") << "after " << c[0];
    }

    // Rewrites that leave valid text go through.
    EXPECT_EQ(Run("b/1: #\"z\" s"), "\"z\xC3\xA9\"");
    EXPECT_EQ(Run("add b 1 s"), "\"z\xC3\xAA\"");  // e-acute to e-circumflex
    EXPECT_EQ(Run("reverse/part b 1 s"), "\"z\xC3\xAA\"");
}

TEST_F(AliasedBinary, TextFoundAtBoundariesOnly)
{
    Alias("\"a\xC3\xA9\"");
    // A binary searched in the string finds only whole codepoints.
    EXPECT_EQ(Run("find s #{A9}"), "null");
    EXPECT_EQ(Run("find s #{C3A9}"), "\"\xC3\xA9\"");
    EXPECT_EQ(Run("find b #{A9}"), "#{A9}");
    // A string-aliased binary at a continuation byte cannot be inserted.
    EXPECT_EQ(Run("append copy \"x\" at b 3"),
              "_/_ Index codepoint to insert string-aliased-BINARY!");
    EXPECT_EQ(Run("append copy \"x\" next b"), "\"x\xC3\xA9\"");
}


//=//// READ-ONLY STRINGS AND BINARIES ////////////////////////////////////=//

class ReadOnlySeries : public Booted {};

// Each verb that changes a string or a binary checks first, and fails
// without a change.
TEST_F(ReadOnlySeries, EveryChangeIsRefusedBeforeItIsMade)
{
    OXLVAL *s = Value("s: \"abc\"");
    OXLVAL *b = Value("b: #{010203}");
    ASSERT_TRUE(s and b);
    Set_Series_Info(VAL_SERIES(s), SERIES_INFO_PROTECTED);
    Set_Series_Info(VAL_SERIES(b), SERIES_INFO_PROTECTED);

    const char *changes[] = {
        "append s \"d\"", "insert s #\"x\"", "change s \"x\"", "remove s",
        "take s", "clear s", "reverse s", "sort s", "swap s \"x\"",
        "s/1: #\"x\"", "random/only s",
        "append b 1", "remove b", "take b", "clear b", "reverse b", "sort b",
        "add b 1", "b/1: 9", "swap b #{09}", "random b",
    };
    for (const char *code : changes)
        EXPECT_EQ(Run(code), "Access/series-protected") << code;
    EXPECT_EQ(Run("s"), "\"abc\"");
    EXPECT_EQ(Run("b"), "#{010203}");

    // Reading still works.
    EXPECT_EQ(Run("find s \"b\""), "\"bc\"");
    EXPECT_EQ(Run("copy b"), "#{010203}");
    Clear_Series_Info(VAL_SERIES(s), SERIES_INFO_PROTECTED);
    Clear_Series_Info(VAL_SERIES(b), SERIES_INFO_PROTECTED);
}


//=//// THE SEARCH THAT PARSE USES ////////////////////////////////////////=//

class SequenceSearch : public Booted {};

// Find_In_Any_Sequence searches a string or a binary from its index with
// the FIND workers of their datatypes, and gives the match's length.
TEST_F(SequenceSearch, StringsAndBinariesThroughTheirFindWorkers)
{
    OXLVAL *text = Value("next \"xa\xC3\xA9" "bc\"");
    OXLVAL *bin = Value("#{0061C3A962}");
    OXLVAL *pattern = Value("\"\xC3\x89" "B\"");  // E-acute B, other case
    OXLVAL *bytes = Value("#{C3A9}");
    OXLVAL *block = Value("[a b]");
    ASSERT_TRUE(text and bin and pattern and bytes and block);

    uint32_t len = 99;
    EXPECT_EQ(Find_In_Any_Sequence(&len, text, pattern, 0), 2);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(Find_In_Any_Sequence(&len, text, pattern, AM_FIND_CASE), -1);
    EXPECT_EQ(Find_In_Any_Sequence(&len, text, bytes, 0), 2);
    EXPECT_EQ(len, 1u);  // one codepoint of two bytes

    EXPECT_EQ(Find_In_Any_Sequence(&len, bin, pattern, 0), 2);
    EXPECT_EQ(len, 3u);  // bytes in a binary
    EXPECT_EQ(Find_In_Any_Sequence(&len, bin, pattern, AM_FIND_CASE), -1);
    EXPECT_EQ(Find_In_Any_Sequence(&len, bin, bytes, AM_FIND_MATCH), -1);

    OXLCTX *e = Trap_Callable([&] {
        Find_In_Any_Sequence(&len, block, bytes, 0);
    });
    ASSERT_TRUE(e != nullptr);
    EXPECT_EQ(Describe(e), "_/_ Unknown sequence type for Find_In_Any_Sequence()");
}

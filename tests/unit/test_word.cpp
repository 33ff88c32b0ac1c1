// The compare hook of the word kinds in every mode, on words taken from a
// started interpreter: strict equality needs the same spelling, loose
// equality the same canon, and the ordering modes answer from the order of
// the word comparison that ignores case.  The kinds never take part (the
// callers decide about those).

#include <string>

#include "booted-fixture.hpp"

#include "sys-word-hooks.hpp"

namespace {

struct Compare_Case {
    const char *a;
    const char *b;
    int strict;            // mode 1
    int loose;             // mode 0
    int greater_or_equal;  // mode -1: a >= b
    int greater;           // mode -2: a > b
};

}  // namespace

class Word_Compare : public Booted {};

TEST_F(Word_Compare, EveryModeOnSpellingsAlone)
{
    const Compare_Case cases[] = {
        {"a", "a", 1, 1, 1, 0},
        {"a", "A", 0, 1, 1, 0},
        {"a", "a:", 1, 1, 1, 0},    // kinds differ, spellings agree
        {"@Abc", ":aBC", 0, 1, 1, 0},
        {"a", "b", 0, 0, 0, 0},
        {"b", "a", 0, 0, 1, 1},
        {"ab", "a", 0, 0, 1, 1},
        {"Ab", "a", 0, 0, 1, 1},    // a longer word after its prefix
    };
    for (const Compare_Case &c : cases) {
        OXLVAL *a = Value(std::string("first [") + c.a + "]");
        OXLVAL *b = Value(std::string("first [") + c.b + "]");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        SCOPED_TRACE(std::string(c.a) + " against " + c.b);
        EXPECT_EQ(CT_Word(a, b, 1), c.strict);
        EXPECT_EQ(CT_Word(a, b, 0), c.loose);
        EXPECT_EQ(CT_Word(a, b, -1), c.greater_or_equal);
        EXPECT_EQ(CT_Word(a, b, -2), c.greater);
    }
}

// Another form of a word keeps the binding, so the new form reaches the
// same variable; words made from text are unbound.
TEST_F(Word_Compare, MakeKeepsTheBindingOfAWordOnly)
{
    OXLVAL *bound = Value("o: make object! [b: 10]  make set-word! in o 'b");
    OXLVAL *from_text = Value("make set-word! \"b\"");
    ASSERT_NE(bound, nullptr);
    ASSERT_NE(from_text, nullptr);
    EXPECT_EQ(KIND_BYTE(bound), OXL_SET_WORD);
    EXPECT_EQ(MIRROR_BYTE(bound), OXL_SET_WORD);
    EXPECT_FALSE(Is_Word_Unbound(bound));
    EXPECT_TRUE(Is_Word_Unbound(from_text));
    EXPECT_EQ(VAL_WORD_SPELLING(bound), VAL_WORD_SPELLING(from_text));
}

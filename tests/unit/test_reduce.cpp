// REDUCE, COMPOSE and FLATTEN: the line markers the new arrays take over
// from their source (the language tables compare molds with line breaks
// folded, so the breaks themselves are checked here).

#include <string>

#include "booted-fixture.hpp"

namespace {

class Reduce : public Booted {};

TEST_F(Reduce, ResultsKeepTheLineBreaksOfTheirSource)
{
    struct Case { const char *code; const char *molded; } cases[] = {
        // a product takes the marker of its expression's first item
        {"mold reduce [1\n add 1 1]", "[1\n    2]"},
        {"mold reduce [add 1 1\n 3\n]", "[2\n    3\n]"},
        {"mold reduce first [(1\n 2)]", "(1\n    2)"},
        // a value that carried a marker elsewhere does not bring it along
        {"m: [a\n b] mold reduce [1 second m]", "[1 b]"},
        {"mold compose [a\n (add 1 1)\n]", "[a\n    2\n]"},
        {"mold compose [a (\n add 1 1)]", "[a 2]"},
        // a splice: the first item takes the group's marker
        {"mold compose [a\n (([x\n y]))]", "[a\n    x\n    y]"},
        {"mold compose [a (([x y]))]", "[a x y]"},
        {"mold compose/deep [a\n [(1)\n]]", "[a\n    [1\n    ]]"},
        {"mold flatten [[a\n b]]", "[a\n    b]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Text(c.code), c.molded) << c.code;
}

TEST_F(Reduce, ThrowsLeaveTheDataStackWhereItWas)
{
    // Run checks the data stack after each case; a throw out of the middle
    // of a worker must drop what it had pushed.
    EXPECT_EQ(Run("catch [reduce [1 2 throw 3 4]]"), "3");
    EXPECT_EQ(Run("catch [compose [1 (2) (throw 3) (4)]]"), "3");
    EXPECT_EQ(Run("catch [compose/deep [1 [(2) [(throw 3)]] (4)]]"), "3");
    EXPECT_EQ(Run("catch [delimit \", \" [\"a\" throw \"b\" \"c\"]]"), "\"b\"");
    EXPECT_EQ(Run("compose [1 [2] (divide 1 0)]"), "Math/zero-divide");
    EXPECT_EQ(Run("reduce [1 [2] divide 1 0]"), "Math/zero-divide");
}

TEST_F(Reduce, LongResultsSurviveCollections)
{
    // Enough products to grow the data stack, each a new series that the
    // collector must find there.
    std::string groups, exprs;
    for (int i = 0; i < 3000; ++i) {
        groups += "(reduce [x]) ";
        exprs += "reduce [x] ";
    }
    Run("x: 7");
    for (const std::string &code : {"compose [" + groups + "]",
                                    "reduce [" + exprs + "]"}) {
        OXLVAL *v = Value(code);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(KIND_BYTE(v), OXL_BLOCK);
        OXLARR *a = Cell_Array(v);
        ASSERT_EQ(ARR_LEN(a), 3000u);
        EXPECT_EQ(Mold(ARR_AT(a, 2999)), "[7]");
    }
}

}  // namespace

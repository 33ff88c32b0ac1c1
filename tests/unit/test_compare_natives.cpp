// The comparison natives and the math natives that compare (MAXIMUM,
// MINIMUM, NEGATIVE?, POSITIVE?, ZERO?), run as scripts in a started
// interpreter.  Each case gives the text and the mold of its result, or
// the error it raises ("Category/id", or "_/_ " and the message).
//
// Where a datatype's own compare hook is not the point, a recording hook
// stands in its row, so the test sees which kinds and which mode reach it.

#include <string>
#include <vector>

#include "booted-fixture.hpp"

#include "oxlan.h"
#include "sys-stubs.hpp"

#include "sys-ext.hpp"
#include "sys-math.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"

namespace {

class CompareNatives : public Booted {};

// What the stand-in hook saw on its last call.
struct Seen {
    int calls = 0;
    Oxl_Kind a = OXL_0_END;
    Oxl_Kind b = OXL_0_END;
    uint8_t a_byte = 0;  // kind bytes: quote levels must be gone
    uint8_t b_byte = 0;
    int mode = 99;
};
Seen seen;

int CT_Recording(const RELVAL *a, const RELVAL *b, int mode)
{
    ++seen.calls;
    seen.a = CELL_KIND(a);
    seen.b = CELL_KIND(b);
    seen.a_byte = KIND_BYTE(a);
    seen.b_byte = KIND_BYTE(b);
    seen.mode = mode;
    return 1;
}

// Puts the recording hook in the rows of the given kinds for the life of
// the object.
class Recording_Hooks {
    std::vector<std::pair<Oxl_Kind, CT_Hook>> saved;
  public:
    explicit Recording_Hooks(std::initializer_list<Oxl_Kind> kinds) {
        seen = Seen{};
        for (Oxl_Kind k : kinds) {
            saved.emplace_back(k, Kind_Hook_Table[k].compare);
            Kind_Hook_Table[k].compare = &CT_Recording;
        }
    }
    ~Recording_Hooks() {
        for (auto &[k, hook] : saved)
            Kind_Hook_Table[k].compare = hook;
    }
};

}  // namespace


TEST_F(CompareNatives, EqualityMeetsNumbersOnOneKindAndMindsQuotesOnlyWhenStrict)
{
    Run_Cases({
        {"equal? 1 1.0", "#[true]"},
        {"equal? 1.0 1", "#[true]"},
        {"strict-equal? 1 1.0", "#[false]"},
        {"equal? 1 100%", "#[true]"},
        {"equal? 50% 0.5", "#[true]"},
        {"equal? add 0.1 0.2 0.3", "#[true]"},
        {"not-equal? 1 2", "#[true]"},
        {"not-equal? 2 2.0", "#[false]"},
        {"strict-not-equal? 2 2.0", "#[true]"},
        {"equal? 0.0 -0.0", "#[true]"},

        // Quote levels: ignored loosely, counted strictly, however deep.
        {"equal? pick ['1] 1 1", "#[true]"},
        {"strict-equal? pick ['1] 1 1", "#[false]"},
        {"strict-equal? pick [''''1] 1 pick [''''1] 1", "#[true]"},
        {"strict-equal? pick [''''1] 1 pick ['''1] 1", "#[false]"},
        {"equal? pick [''''1] 1 1", "#[true]"},

        // Null is equal to null only.
        {"equal? (opt _) (opt _)", "#[true]"},
        {"strict-equal? (opt _) (opt _)", "#[true]"},
        {"equal? (opt _) 1", "#[false]"},
        {"equal? 1 (opt _)", "#[false]"},
        {"not-equal? (opt _) _", "#[true]"},

        // Kinds without a common one are never equal, even in content.
        {"equal? [1] pick [(1)] 1", "#[false]"},
        {"equal? 1 #\"^A\"", "#[false]"},
        {"equal? true 1", "#[false]"},
        {"equal? _ voidify (opt _)", "#[false]"},
        {"equal? true true", "#[true]"},
        {"strict-equal? integer! integer!", "#[true]"},
        {"equal? integer! decimal!", "#[false]"},
    });
}

TEST_F(CompareNatives, OrderNegatesTheGreaterModes)
{
    Run_Cases({
        {"lesser? 1 2", "#[true]"},
        {"lesser? 2 2", "#[false]"},
        {"lesser? 2.5 2", "#[false]"},
        {"equal-or-lesser? 2 2", "#[true]"},
        {"equal-or-lesser? 3 2.0", "#[false]"},
        {"greater? 2 2", "#[false]"},
        {"greater? 3 2.5", "#[true]"},
        {"greater-or-equal? 2 2", "#[true]"},
        {"greater-or-equal? 1 1.5", "#[false]"},
        {"greater? 1% 0.001", "#[true]"},
    });
}

TEST_F(CompareNatives, OrderWithoutACommonKindOrAnOrderFails)
{
    Run_Cases({
        {"lesser? 1 \"1\"", "Script/invalid-compare"},
        {"lesser? [1] pick [(1)] 1", "Script/invalid-compare"},
        {"greater? true false", "Script/invalid-compare"},
        {"lesser? integer! decimal!", "Script/invalid-compare"},
        {"greater-or-equal? make object! [] make object! []", "Script/invalid-compare"},
        {"lesser? _ _", "Script/invalid-compare"},
    });

    // The error names both datatypes.
    OXLVAL *result;
    OXLCTX *err = Eval(&result, "lesser? 1 \"1\"");
    QZ_oxlRelease(result);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(Mold(ERR_ARG(err, 1)), "#[datatype! integer!]");
    EXPECT_EQ(Mold(ERR_ARG(err, 2)), "#[datatype! text!]");
}

TEST_F(CompareNatives, StringAndWordKindsShareOneHookWithQuotesRemoved)
{
    {
        Recording_Hooks hooks({OXL_TEXT, OXL_TAG});
        EXPECT_EQ(Run("equal? \"abc\" <ABC>"), "#[true]");
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.a, OXL_TEXT);
        EXPECT_EQ(seen.b, OXL_TAG);
        EXPECT_EQ(seen.mode, CMP_EQUAL);

        // Strict equality stops at the differing kinds.
        EXPECT_EQ(Run("strict-equal? \"abc\" <abc>"), "#[false]");
        EXPECT_EQ(seen.calls, 1);
    }
    {
        Recording_Hooks hooks({OXL_WORD, OXL_SET_WORD});
        EXPECT_EQ(Run("lesser? pick [''a] 1 pick [b:] 1"), "#[false]");
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.a_byte, OXL_WORD);  // both quote levels gone
        EXPECT_EQ(seen.b_byte, OXL_SET_WORD);
        EXPECT_EQ(seen.mode, CMP_GREATER_OR_EQUAL);

        EXPECT_EQ(Run("strict-equal? pick [''''a] 1 pick [''''a] 1"), "#[true]");
        EXPECT_EQ(seen.a_byte, OXL_WORD);  // unquoted out of the QUOTED! cell
        EXPECT_EQ(seen.mode, CMP_STRICT_EQUAL);
    }
    {
        // A string and a word never reach a hook; their order fails.
        Recording_Hooks hooks({OXL_TEXT, OXL_WORD});
        EXPECT_EQ(Run("equal? \"a\" 'a"), "#[false]");
        EXPECT_EQ(Run("lesser? \"a\" 'a"), "Script/invalid-compare");
        EXPECT_EQ(seen.calls, 0);
    }
}

TEST_F(CompareNatives, SameAsksIdentity)
{
    Run("s: \"abc\"  b: [x y]  o: make object! [a: 1]");
    Run_Cases({
        {"same? s s", "#[true]"},
        {"same? s \"abc\"", "#[false]"},
        {"same? b b", "#[true]"},
        {"same? b [x y]", "#[false]"},
        {"same? o o", "#[true]"},
        {"same? o make object! [a: 1]", "#[false]"},
        {"same? 1 1", "#[true]"},
        {"same? 1 1.0", "#[false]"},
        {"same? 0.0 -0.0", "#[false]"},
        {"same? 1.5 1.5", "#[true]"},
        {"same? 10% 0.1", "#[false]"},
        {"same? pick b 1 pick b 1", "#[true]"},
        {"same? in o 'a in o 'a", "#[true]"},
        {"same? 'a in o 'a", "#[false]"},  // bound elsewhere
        {"same? pick [a] 1 pick [A] 1", "#[false]"},
        {"same? (opt _) (opt _)", "#[true]"},
        {"same? (opt _) _", "#[false]"},
        {"same? pick ['a] 1 pick [''a] 1", "#[false]"},
        {"same? true true", "#[true]"},
    });

    // The same string at another position is not the same.
    OXLVAL *s = Value("s");
    ASSERT_NE(s, nullptr);
    OXLVAL *at_1 = Alloc_Api_Handle_Unmanaged();
    kept.push_back(at_1);
    Init_Any_Series_At_Core(at_1, OXL_TEXT, VAL_SERIES(s), 1, nullptr);
    OXLVAL *at_1_again = Alloc_Api_Handle_Unmanaged();
    kept.push_back(at_1_again);
    Copy_Cell_Value(at_1_again, at_1);
    for (auto [other, same] : {std::pair{s, false}, std::pair{at_1_again, true}}) {
        OXLVAL *answer = oxlValue("same?", at_1, other, oxlEND);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(Mold(answer), same ? "#[true]" : "#[false]");
        oxlRelease(answer);
    }
}

TEST_F(CompareNatives, MaximumAndMinimumGiveAnArgumentAsItWasGiven)
{
    Run_Cases({
        {"maximum 1 2.5", "2.5"},
        {"maximum 3 2.5", "3"},
        {"maximum 1 1.0", "1"},
        {"minimum 1 1.0", "1.0"},
        {"minimum 1 2.5", "1"},
        {"minimum -1.5 2", "-1.5"},
        {"maximum 50% 0.4", "50%"},
        {"minimum 1 #\"a\"", "Script/invalid-compare"},
        {"maximum 1 \"a\"", "Script/invalid-compare"},
    });
}

TEST_F(CompareNatives, SignTestsMeasureAgainstTheZeroOfTheKind)
{
    Run_Cases({
        {"negative? -1", "#[true]"},
        {"negative? 0", "#[false]"},
        {"negative? -0.0", "#[false]"},
        {"negative? -1%", "#[true]"},
        {"positive? 0.5", "#[true]"},
        {"positive? 0", "#[false]"},
        {"positive? -2", "#[false]"},

        {"zero? 0", "#[true]"},
        {"zero? 0.0", "#[true]"},
        {"zero? -0.0", "#[true]"},
        {"zero? 0%", "#[true]"},
        {"zero? false", "#[true]"},
        {"zero? true", "#[false]"},
        {"zero? 1", "#[false]"},
        {"zero? 0.0001", "#[false]"},
        {"zero? \"\"", "#[false]"},
        {"zero? _", "#[false]"},
        {"zero? pick ['0] 1", "#[false]"},
    });
}

// The tests of and conversions between null, VOID! and BLANK! (VALUE?,
// NULL?, NOTHING?, SOMETHING?, TRY, OPT, VOIDIFY, DEVOID, IDENTITY), and
// ENFIXED?, ENFIXED and SEMIQUOTED?, run as scripts in a started
// interpreter.  Each case gives the text and the mold of its result ("null"
// for null), or the error it raises.  `(opt _)` is a null, `voidify (opt _)`
// a VOID! and `pick ['_] 1` a quoted BLANK!.

#include <string>
#include <vector>

#include "booted-fixture.hpp"

#include "oxlan.h"
#include "datatypes/sys-quoted.hpp"

namespace {

class ValueTests : public Booted {};

}  // namespace


TEST_F(ValueTests, TestsOfTheEmptyStatesGoByKindByte)
{
    // Columns: null, VOID!, BLANK!, a quoted BLANK!, an ordinary value.
    const char *args[] = {"(opt _)", "voidify (opt _)", "_", "pick ['_] 1", "0"};
    struct Row {
        const char *test;
        const char *answers[5];
    } rows[] = {
        {"value?", {"#[false]", "#[true]", "#[true]", "#[true]", "#[true]"}},
        {"null?", {"#[true]", "#[false]", "#[false]", "#[false]", "#[false]"}},
        {"nothing?", {"#[true]", "#[true]", "#[true]", "#[false]", "#[false]"}},
        {"something?", {"#[false]", "#[true]", "#[false]", "#[true]", "#[true]"}},
    };
    for (const Row &row : rows) {
        for (int i = 0; i < 5; ++i) {
            std::string text = std::string(row.test) + " " + args[i];
            EXPECT_EQ(Run(text), row.answers[i]) << "evaluating: " << text;
        }
    }
}

TEST_F(ValueTests, ConversionsBetweenTheEmptyStates)
{
    Run_Cases({
        {"try (opt _)", "_"},
        {"try voidify (opt _)", "#[void]"},
        {"try 1", "1"},

        {"opt _", "null"},
        {"opt (opt _)", "#[void]"},
        {"opt voidify (opt _)", "_/_ OPT cannot accept VOID! values"},
        {"opt pick ['_] 1", "'_"},
        {"opt 1", "1"},

        {"voidify (opt _)", "#[void]"},
        {"voidify _", "_"},
        {"voidify 1", "1"},

        {"devoid voidify (opt _)", "null"},
        {"devoid (opt _)", "null"},
        {"devoid _", "_"},
        {"devoid 1", "1"},

        {"identity 1", "1"},
        {"identity (opt _)", "null"},
        {"identity", "null"},
        {"(identity)", "null"},
    });
}

TEST_F(ValueTests, DevoidLeavesAQuotedVoidQuoted)
{
    // Spliced with two quote levels, the VOID! reaches DEVOID with one.
    OXLVAL *v = Alloc_Api_Handle_Unmanaged();
    kept.push_back(v);
    Reset_Cell_Header_Tracked(v, OXL_VOID, 0);
    Add_Quote_Levels(v, 2);

    OXLVAL *result = oxlValue("devoid", v, oxlEND);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(KIND_BYTE(result), OXL_64 + OXL_VOID);
    oxlRelease(result);

    result = oxlValue("devoid voidify opt _", oxlEND);
    EXPECT_EQ(result, nullptr);  // an unquoted VOID! becomes null
}

TEST_F(ValueTests, EnfixedAsksAndRefusesAnEnfixedAction)
{
    Run_Cases({
        {"enfixed? :and", "#[true]"},
        {"enfixed? :equal?", "#[false]"},
        {"enfixed :and",
         "_/_ ACTION! is already enfixed (review callsite, enfix changed"
         " https://oxlan.example/docs/notes/enfix-changed)"},
    });
}

TEST_F(ValueTests, SemiquotedTellsALiteralArgumentFromAComputedOne)
{
    Run("f: func* [x] [semiquoted? 'x]");
    Run_Cases({
        {"f 1", "#[true]"},
        {"f [a b]", "#[true]"},
        {"f add 1 2", "#[false]"},
        {"f (1)", "#[false]"},
        {"semiquoted? unbind 'x", "Script/not-bound"},
    });
}

// MAKE, TO, REFLECT and OF: the dispatch to the datatypes' hooks, the
// BLANK! shortcuts, quote levels, and the checks on what a hook returns
// (exercised through an extension type whose hooks misbehave).

#include "interpreted-fixture.hpp"

#include "sys-api.hpp"
#include "sys-ext.hpp"
#include "datatypes/sys-context.hpp"


namespace {

OXL_R Give_Null(OXLFRM *) { return nullptr; }

// The hooks of the test type: MAKE gives an INTEGER!, TO of an INTEGER!
// gives an INTEGER! and of anything else throws.
OXL_R Make_Wrong(OXLVAL *out, Oxl_Kind, const OXLVAL *, const OXLVAL *) {
    return Init_Integer_Cell(out, 1);
}

OXL_R To_Wrong(OXLVAL *out, Oxl_Kind, const OXLVAL *arg) {
    if (KIND_BYTE(arg) == OXL_INTEGER)
        return Init_Integer_Cell(out, 2);
    DECLARE_TEST_CELL(label);
    Init_Any_Word_Cell(label, OXL_WORD, types_fixture::Spelling("thrown"));
    return Throw_With_Label(out, arg, label);
}

}  // namespace

// MAKE, TO, REFLECT and OF in lib, with a generic COPY (TO of a value
// already of the type copies it) and a native giving null.
class Make_Natives : public Eval_Core {
  protected:
    void SetUp() override {
        Eval_Core::SetUp();
        Startup_Api();
        Define_Make_Natives();
        OXLACT *copy = Define("copy", "[return: [<opt> <requote> any-value!]"
               " value [<dequote> any-value!] /part [any-number! any-series! pair!]"
               " /deep /types [typeset! datatype!]]", &Generic_Dispatcher);
        Init_Any_Word_Cell(ARR_AT(ACT_DETAILS(copy), 0), OXL_WORD,
                           Canon_Of_Symbol(SYM_COPY));
        Define("nul", "[return: [<opt>]]", &Give_Null);
        Define("throw-it", "[v [<opt> any-value!]]", &Throw_It);
    }

    void TearDown() override {
        Shutdown_Api();
        Eval_Core::TearDown();
    }
};

TEST_F(Make_Natives, DispatchBlanksQuotesAndStubHooks)
{
    Run_Cases({
        // BLANK! type or definition: null, no hook runs
        {"make _ 1", "null"},
        {"make void! _", "null"},
        {"to _ 1", "null"},
        {"to void! _", "null"},

        // rows whose MAKE and TO only fail
        {"make void! 1", "_/_ Datatype does not have a MAKE handler registered"},
        {"make handle! 1", "_/_ Datatype does not have a MAKE handler registered"},
        {"make blank! 1", "_/_ Datatype does not have a MAKE handler registered"},
        {"to blank! 1", "_/_ Cannot convert to datatype"},
        {"to handle! 1", "_/_ Cannot convert to datatype"},

        // a datatype, or an example value whose type is made
        {"make typeset! [integer!]", "make typeset! [#[datatype! integer!]]"},
        {"make make typeset! [] [text!]", "Script/bad-make-parent"},

        // TO: the type word is looked up, never run; quote levels on the
        // type (and on what its word holds) go onto the result
        {"to typeset! [integer!]", "make typeset! [#[datatype! integer!]]"},
        {"to 'typeset! [integer!]", "'make typeset! [#[datatype! integer!]]"},
        {"t: typeset! to t [integer!]", "make typeset! [#[datatype! integer!]]"},
        {"t: typeset! to ''t [integer!]", "''make typeset! [#[datatype! integer!]]"},
        {"t: 'typeset! to t [integer!]", "Script/invalid-arg"},
        {"x: 10 to x 1", "Script/invalid-arg"},

        // a value already of the type is copied, with no quote levels added
        {"to datatype! integer!", "#[datatype! integer!]"},
        {"to 'datatype! integer!", "#[datatype! integer!]"},
    });
}

TEST_F(Make_Natives, ReflectTypeKindAndQuotes)
{
    Run_Cases({
        {"reflect 1 'type", "#[datatype! integer!]"},
        {"type of 1", "#[datatype! integer!]"},
        {"type of '''1", "''#[datatype! integer!]"},
        {"kind of '''1", "#[datatype! quoted!]"},
        {"quotes of '''1", "2"},
        {"quotes of 1", "0"},
        {"('type) of _", "#[datatype! blank!]"},

        // null: only TYPE, KIND and QUOTES answer
        {"type of nul", "null"},
        {"kind of nul", "null"},
        {"quotes of nul", "0"},
        {"length of nul", "_/_ NULL isn't valid for REFLECT, except for TYPE OF ()"},
        {"length of _", "null"},

        // properties nobody answers, and OF's group giving no word
        {"spec of make typeset! []", "Script/cannot-use"},
        {"zzqq-not-a-symbol of 1", "Script/cannot-use"},
        {"(1) of 1", "Script/invalid-arg"},
        {"(throw-it 3) of 1", "threw thrown 3"},
    });
}

TEST_F(Make_Natives, UnsupportedPropertyNamesReflectAndTheType)
{
    OXLCTX *error = nullptr;
    Failure([&] {
        DECLARE_TEST_CELL(out);
        Eval_Array_At_Throws(out, Load("spec of make typeset! []"), 0, SPECIFIED);
    }, &error);
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("reflect", Show(Select_Canon_In_Context(
        error, Canon_Of_Symbol(SYM_ARG1))));
    EXPECT_EQ("#[datatype! typeset!]", Show(Select_Canon_In_Context(
        error, Canon_Of_Symbol(SYM_ARG2))));
}

TEST_F(Make_Natives, HooksThatGiveTheWrongTypeOrThrow)
{
    OXLCUST *cust = Hook_Datatype(
        "http://datatypes.oxlan.info/vector", "test type",
        T_Fail, PD_Fail, CT_Fail, Make_Wrong, To_Wrong, MF_Fail);
    RELVAL *var = Append_Context(Lib_Context, nullptr, types_fixture::Spelling("vec!"));
    Copy_Cell_Value(var, KNOWN(ARR_AT(PG_Extension_Types, EXT_TYPE_VECTOR)));

    Run_Cases({
        {"make vec! 1", "_/_ MAKE dispatcher did not return correct type"},
        {"to vec! 1", "Script/invalid-type"},
        {"to vec! \"a\"", "Script/no-catch"},
    });
    Unhook_Datatype(cust);
}

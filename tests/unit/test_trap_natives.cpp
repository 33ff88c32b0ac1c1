// TRAP, ENTRAP and SET-LOCATION-OF-ERROR run as scripts in a started
// interpreter: failures come back as ERROR! values, throws pass through
// TRAP and are made errors by ENTRAP, and an error can be made to blame a
// running frame.

#include <cstring>
#include <string>
#include <vector>

#include "booted-fixture.hpp"

#include "sys-stack.hpp"
#include "datatypes/sys-word.hpp"

#define DECLARE_LOCAL_CELL_FOR_TEST(name) \
    OXLVAL name##_cell; \
    OXLVAL *const name = static_cast<OXLVAL *>(Prepare_Stack_Cell(&name##_cell))

namespace {

class Trap_Natives : public Booted {
  protected:
    void SetUp() override {
        Booted::SetUp();
        // Words the base library will define, made here from the natives
        // there are.
        ASSERT_EQ(Run(
            "null: if false [_]"
            " fail: func* [reason [text!]] [do make error! reason]"
            " 0"), "0");
    }

    // "Category/id" of the ERROR! the text gives, or what it gave instead.
    std::string Error_Of(const std::string &text) {
        OXLVAL *v = Value(text);
        if (v == nullptr)
            return "failed";
        if (KIND_BYTE(v) != OXL_ERROR)
            return "not an error: " + Mold(v);
        return Describe(VAL_CONTEXT(v));
    }
};

}  // namespace


TEST_F(Trap_Natives, TrapGivesTheErrorOrNull)
{
    Run_Cases({
        {"trap [add 1 2]", "null"},
        {"trap []", "null"},
        {"n: 0 trap [n: 1 1 / 0 n: 2] n", "1"},
        {"catch [trap [throw 10]]", "10"},
        {"catch [trap [throw 10] 20]", "10"},
        {"g: func* [] [5] trap :g", "null"},
    });
    EXPECT_EQ(Error_Of("trap [1 / 0]"), "Math/zero-divide");
    EXPECT_EQ(Error_Of("trap [fail \"x\"]"), "_/_ x");
    EXPECT_EQ(Error_Of("h: func* [] [1 / 0] trap :h"), "Math/zero-divide");
    EXPECT_EQ(Error_Of("k: func* [x] [x] trap :k"), "Script/no-arg");  // given nothing
    EXPECT_EQ(Error_Of("trap [trap [1 / 0] fail \"outer\"]"), "_/_ outer");

    // The trap is the innermost one only while the code runs.
    EXPECT_EQ(Run("trap [1 / 0] 1 / 0"), "Math/zero-divide");
}

TEST_F(Trap_Natives, EntrapBlocksTheProduct)
{
    Run_Cases({
        {"entrap [add 1 2]", "[3]"},
        {"entrap [null]", "null"},
        {"entrap []", "[#[void]]"},
        {"entrap [[a]]", "[[a]]"},
        {"g: func* [] [5] entrap :g", "[5]"},
    });
    EXPECT_EQ(Error_Of("entrap [1 / 0]"), "Math/zero-divide");
    EXPECT_EQ(Error_Of("k: func* [x] [x] entrap :k"), "Script/no-arg");

    // A throw is stopped and handed back as an error value.
    OXLVAL *e = Value("entrap [throw 10]");
    ASSERT_TRUE(e != nullptr);
    ASSERT_EQ(KIND_BYTE(e), OXL_ERROR);
    EXPECT_EQ(Describe(VAL_CONTEXT(e)), "Script/no-catch");
    EXPECT_EQ(Run("err: entrap [throw/name 10 'foo] err/arg1"), "10");
    EXPECT_EQ(Run("err/arg2"), "foo");
}

TEST_F(Trap_Natives, FailureRestoresTheDataStack)
{
    // The path's refinement is on the data stack when its argument fails.
    uint32_t dsp = DSP;
    EXPECT_EQ(Error_Of("g: func* [x /r] [x] trap [g/r 1 / 0]"), "Math/zero-divide");
    EXPECT_EQ(DSP, dsp);
    EXPECT_EQ(Error_Of("entrap [g/r 1 / 0]"), "Math/zero-divide");
    EXPECT_EQ(DSP, dsp);
}

TEST_F(Trap_Natives, SetLocationOfErrorBlamesARunningFrame)
{
    EXPECT_EQ(Run(
        "blame: func* [arg] ["
        "    e: make error! \"x\""
        "    set-location-of-error e 'arg"
        "    e"
        "]"
        " outer: func* [] [blame 1]"
        " err: outer"
        " err/where"), "[blame outer]");

    Run_Cases({
        {"o: make object! [w: 1 k: 'w] set-location-of-error make error! \"x\" o/k",
         "Script/frame-not-on-stack"},
        {"set-location-of-error make error! \"x\" 'arg-of-nothing",
         "Script/frame-not-on-stack"},
    });
}

TEST_F(Trap_Natives, SetLocationOfErrorNeedsABoundWordOrARunningFrame)
{
    EXPECT_EQ(Run("set-location-of-error make error! \"x\" make frame! :even?"),
              "Script/frame-not-on-stack");

    // An unbound word, spliced from here (scanned words are all bound).
    OXLVAL *action = Value(":set-location-of-error");
    OXLVAL *error = Value("make error! \"x\"");
    ASSERT_TRUE(action != nullptr and error != nullptr);
    const char *name = "nowhere";
    DECLARE_LOCAL_CELL_FOR_TEST(word);
    Init_Any_Word_Cell(word, OXL_WORD, Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(name), strlen(name)));
    DECLARE_LOCAL_CELL_FOR_TEST(out);
    OXLCTX *e = Trap_Callable([&] {
        Run_Throws(out, true, oxlU(action, oxlEND), error, word, oxlEND);
    });
    ASSERT_TRUE(e != nullptr);
    EXPECT_EQ(Describe(e), "_/_ SET-LOCATION-OF-ERROR requires bound WORD!");
}

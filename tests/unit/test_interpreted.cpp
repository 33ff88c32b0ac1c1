// Interpreted actions: functions made by FUNC* from a spec and a body, run
// by the evaluator over scanned text bound to a test library (the lib
// context with the datatypes, FUNC*, RETURN and UNWIND, and a few test
// natives).  The case tables give the text and the mold of its result, or
// the error it raises as "Category/id".

#include "function-fixture.hpp"

#include <string>
#include <vector>

#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-throw.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"

OXL_R N_func_p(OXLFRM *frame_);
OXL_R N_return(OXLFRM *frame_);
OXL_R N_unwind(OXLFRM *frame_);

#define DECLARE_TEST_CELL(name) \
    OXLVAL name##_cell; \
    OXLVAL *const name = static_cast<OXLVAL *>(Prepare_Stack_Cell(&name##_cell))

namespace {

constexpr uintptr_t SPEC_FLAGS = MKF_RETURN | MKF_TAG_KEYWORDS;

int64_t Int_Arg(OXLFRM *f, uint32_t n) { return Cell_Int64(FRM_ARG(f, n)); }

const OXLVAL *Add_Ints(OXLFRM *frame_) {
    Init_Integer_Cell(D_OUT, Int_Arg(frame_, 2) + Int_Arg(frame_, 3));
    return D_OUT;
}

// THROW-IT value: throws the value with the label `thrown`.
const OXLVAL *Throw_It(OXLFRM *frame_) {
    DECLARE_TEST_CELL(label);
    Init_Any_Word_Cell(label, OXL_WORD, types_fixture::Spelling("thrown"));
    return Throw_With_Label(D_OUT, FRM_ARG(frame_, 2), label);
}

// CATCH-IT body: the value of a throw labelled `thrown`, else the body's
// value; other throws pass on.
const OXLVAL *Catch_It(OXLFRM *frame_) {
    if (not Eval_Any_Array_At_Throws(D_OUT, FRM_ARG(frame_, 2), SPECIFIED))
        return D_OUT;
    const OXLVAL *label = Thrown_Label_Of(D_OUT);
    if (KIND_BYTE(label) == OXL_WORD) {
        Catch_Thrown_Arg(D_OUT, D_OUT);
        return D_OUT;
    }
    return &PG_R_Thrown;
}

}  // namespace

struct Case {
    const char *text;
    const char *expected;  // the mold of the result, or "Category/id"
};

class Interpreted : public FunctionCore {
  protected:
    void SetUp() override {
        FunctionCore::SetUp();
        TG_Top_Frame = nullptr;
        TG_Bottom_Frame = nullptr;
        Startup_Frame_Feed_End();
        Make_System_Stand_In();

        Define("func*", "[return: [action!] spec [block!] body [block!]]", &N_func_p);
        PG_Return_Action = Define("return", "[value [<end> <opt> any-value!]]", &N_return);
        PG_Unwind_Action = Define(
            "unwind", "[level [frame! action! integer!] result [<opt> <end> any-value!]]",
            &N_unwind);
        Define("add2", "[a [integer!] b [integer!]]", &Add_Ints);
        Define("throw-it", "[v [<opt> any-value!]]", &Throw_It);
        Define("catch-it", "[body [block!]]", &Catch_It);
    }

    void TearDown() override {
        EXPECT_EQ(TG_Top_Frame, nullptr);
        EXPECT_FALSE(Is_Evaluator_Throwing_Debug());
        PG_Return_Action = nullptr;
        PG_Unwind_Action = nullptr;
        while (TG_Reuse) {
            OXLARR *varlist = TG_Reuse;
            TG_Reuse = static_cast<OXLARR *>(LINK(varlist).node);
            GC_Kill_Series(varlist);
        }
        Shutdown_Frame_Feed_End();
        FunctionCore::TearDown();
    }

    OXLACT *Define(const char *name, const std::string &spec, OXLDISP dispatcher) {
        DECLARE_TEST_CELL(block);
        Block(block, spec.substr(1, spec.size() - 2));
        OXLARR *paramlist = Make_Paramlist_Managed_May_Fail(block, SPEC_FLAGS);
        OXLACT *act = Make_Action(paramlist, dispatcher, nullptr, nullptr, 1);
        Reset_Cell_Header_Tracked(ARR_AT(ACT_DETAILS(act), 0), OXL_BLANK, 0);
        Set_Array_Len_And_Terminate(ACT_DETAILS(act), 1);
        RELVAL *var = Append_Context(Lib_Context, nullptr, types_fixture::Spelling(name));
        Init_Action_Cell_Unbound(var, act);
        return act;
    }

    static OXLARR *Load(const std::string &text) {
        OXLARR *a = Scan_UTF8_Managed(
            nullptr, reinterpret_cast<const uint8_t *>(text.c_str()), text.size());
        Bind_Values_Core(ARR_HEAD(a), Lib_Context, BIND_ALL_WORDS, BIND_ALL_WORDS, BIND_NESTED);
        return a;
    }

    static std::string Show(const RELVAL *v) {
        if (KIND_BYTE(v) == OXL_NULLED)
            return "null";
        OXLSTR *s = Copy_Mold_Value(v, 0);
        std::string text(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
        if (not IS_SER_MANAGED(s))
            Free_Unmanaged_Series(s);
        return text;
    }

    // The mold of the text's value, "threw <label> <value>", or the error.
    std::string Run(const std::string &text) {
        OXLARR *a = Load(text);
        Push_Guard_Node(a);
        DECLARE_TEST_CELL(out);
        Init_End_Cell(out);
        std::string result;
        std::string error = Failure([&] {
            if (Eval_Array_At_Throws(out, a, 0, SPECIFIED)) {
                result = "threw " + Show(Thrown_Label_Of(out));
                Catch_Thrown_Arg(out, out);
                result += " " + Show(out);
            }
            else
                result = Show(out);
        });
        Drop_Guard_Node(a);
        EXPECT_EQ(DSP, 0u) << text;
        return error == "no error" ? result : error;
    }

    void Run_Cases(const std::vector<Case> &cases) {
        for (const Case &c : cases)
            EXPECT_EQ(Run(c.text), c.expected) << "evaluating: " << c.text;
    }
};


TEST_F(Interpreted, BodiesArgumentsAndLocals)
{
    Run_Cases({
        {"f: func* [a b] [add2 a b] f 1 2", "3"},
        {"f: func* [a b] [add2 a b] f 1 2 f 10 20", "30"},
        // The body is copied: changing the source block afterwards does
        // not change the function.
        {"b: [add2 a 1] f: func* [a] b b/1: 'throw-it f 5", "6"},
        {"f: func* [a <local> x] [x: add2 a a add2 x 1] f 4", "9"},
        {"f: func* [a <local> x] [x] f 4", "Script/need-non-void"},
        {"f: func* [a [integer!]] [a] f \"no\"", "Script/expect-arg"},
        // A word of the body that is no parameter keeps its own binding.
        {"y: 100 f: func* [a] [add2 a y] f 1", "101"},
        // Nested and recursive calls each see their own frame.
        {"g: func* [a] [add2 a a] f: func* [a] [add2 g a a] f 3", "9"},
    });
}

TEST_F(Interpreted, DefinitionalReturn)
{
    Run_Cases({
        {"f: func* [a] [return a 99] f 7", "7"},
        {"f: func* [] [return] f", "#[void]"},
        // Each RETURN ends the function it belongs to.
        {"g: func* [r [action!]] [r 5 10] f: func* [] [add2 g :return 1 1000] f", "5"},
        {"f: func* [] [add2 1 (return 3)] f", "3"},
        {"return 1", "Script/return-archetype"},
        {"f: func* [] [:return] r: f r 1", "Script/frame-not-on-stack"},
    });
}

TEST_F(Interpreted, TypedReturns)
{
    Run_Cases({
        {"f: func* [return: [integer!] a] [a] f 1", "1"},
        {"f: func* [return: [integer!] a] [a] f \"x\"", "Script/bad-return-type"},
        {"f: func* [return: [integer!] a] [return a] f \"x\"", "Script/bad-return-type"},
        {"f: func* [return: [integer!]] [return] f", "Script/needs-return-value"},
        {"f: func* [return: [integer!]] [return null-word] null-word: _ f", "Script/bad-return-type"},
        {"f: func* [return: [word!]] [return ''x] f", "Script/bad-return-type"},
        {"f: func* [return: [quoted!]] [''x] f", "'x"},
    });
}

TEST_F(Interpreted, EmptyBodiesAndVoid)
{
    Run_Cases({
        {"f: func* [] [] f", "null"},
        {"f: func* [return: [integer!]] [] f", "Script/needs-return-opt"},
        {"f: func* [return: [<opt> integer!]] [] f", "null"},
        {"f: func* [return: <void>] [] f", "#[void]"},
        {"f: func* [return: <void>] [1] f", "#[void]"},
        {"f: func* [return: <void>] [throw-it 3] catch-it [f]", "3"},
    });
}

TEST_F(Interpreted, InvisibleFunctions)
{
    Run_Cases({
        {"f: func* [return: []] [] 1 f", "1"},
        {"f: func* [return: []] [add2 1 1] 1 f", "1"},
        // A RETURN given a value is tested against the empty RETURN types.
        {"f: func* [return: []] [return 5] 1 f", "Script/bad-return-type"},
        {"f: func* [return: []] [throw-it 8] catch-it [1 f]", "8"},
    });
}

TEST_F(Interpreted, ThrowsPassThroughEveryDispatcher)
{
    Run_Cases({
        {"f: func* [] [throw-it 4 5] catch-it [f]", "4"},
        {"f: func* [return: [integer!]] [throw-it \"s\"] catch-it [f]", "\"s\""},
        {"f: func* [] [throw-it 4] f", "threw thrown 4"},
    });
}

TEST_F(Interpreted, Unwind)
{
    Run_Cases({
        {"f: func* [] [unwind 1 7 99] f", "7"},
        {"f: func* [] [unwind 1] f", "#[void]"},
        {"g: func* [] [unwind 2 3 4] f: func* [] [g 5] f", "3"},
        {"f: func* [] [unwind :f 6 7] f", "6"},
        {"f: func* [] [unwind 0 1] f", "Internal/invalid-exit"},
        {"f: func* [] [unwind -1 1] f", "Internal/invalid-exit"},
        {"f: func* [] [unwind 9 1] f", "Internal/invalid-exit"},
        {"f: func* [] [unwind 2147483648 1] f", "Math/out-of-range"},
        {"g: func* [] [] f: func* [] [unwind :g 1] f", "Internal/invalid-exit"},
    });
}

TEST_F(Interpreted, BodyForReflection)
{
    DECLARE_TEST_CELL(spec);
    DECLARE_TEST_CELL(body);
    DECLARE_TEST_CELL(out);
    Block(spec, "a");
    Block(body, "add2 a a");
    OXLACT *act = Make_Interpreted_Action_May_Fail(spec, body, MKF_TAG_KEYWORDS);
    EXPECT_EQ(ACT_DISPATCHER(act), &Unchecked_Dispatcher);
    DECLARE_TEST_CELL(action);
    Init_Action_Cell_Unbound(action, act);
    Get_Maybe_Fake_Action_Body(out, action);
    ASSERT_EQ(KIND_BYTE(out), OXL_BLOCK);
    EXPECT_EQ(Molded(out), "[add2 a a]");
    EXPECT_NE(Cell_Array(out), Cell_Array(body));  // the action's own copy
    // Its words read as bound to a call that has ended.
    OXLNOD *binding = VAL_BINDING(out);
    ASSERT_NE(binding, nullptr);
    EXPECT_TRUE(Get_Series_Info(reinterpret_cast<OXLSER *>(binding), SERIES_INFO_INACCESSIBLE));

    Get_Maybe_Fake_Action_Body(out, Select_Canon_In_Context(Lib_Context, STR_CANON(types_fixture::Spelling("add2"))));
    EXPECT_EQ(KIND_BYTE(out), OXL_BLANK);  // a native has no body
}

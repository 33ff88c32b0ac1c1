// Interpreted actions: functions made by FUNC* from a spec and a body, run
// by the evaluator over scanned text bound to a test library (the lib
// context with the datatypes, FUNC*, RETURN and UNWIND, and a few test
// natives).  The case tables give the text and the mold of its result, or
// the error it raises as "Category/id".

#include "interpreted-fixture.hpp"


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

// The Elider catches its own RETURN: given no value (null), the call
// leaves the previous result; given a value, it fails.  In a function made
// invisible by its spec, RETURN refuses any value first (above), so the
// Elider's refusal is shown on a function whose RETURN takes integers,
// made invisible and set to run through the Elider.
TEST_F(Interpreted, EliderRefusesItsReturnGivenAValue)
{
    ASSERT_EQ(Run("none: func* [] [] f: func* [return: [<opt> integer!] v [<opt> integer!]] [return v] 0"), "0");
    OXLACT *f = VAL_ACTION(Select_Canon_In_Context(
        Lib_Context, STR_CANON(types_fixture::Spelling("f"))));
    INIT_ACT_DISPATCHER(f, &Elider_Dispatcher);
    Set_Action_Flag(f, ACTION_FLAG_IS_INVISIBLE);
    EXPECT_EQ(Run("1 f none"), "1");
    EXPECT_EQ(Run("1 f 5"), "_/_ Only 0-arity RETURN should be used in invisibles.");
    EXPECT_EQ(Run("f: func* [return: []] [return 5] 1 f"), "Script/bad-return-type");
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

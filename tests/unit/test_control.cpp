// The conditionals (IF, EITHER, ELSE, THEN, ALSO), ALL, ANY and NONE,
// CASE and SWITCH, DEFAULT, the MATCH dialect, and CATCH and THROW, run as
// scripts in a started interpreter.  Side effects on variables show which
// parts of an expression ran.

#include <string>
#include <vector>

#include "booted-fixture.hpp"

#include "datatypes/sys-action.hpp"

namespace {

class Control : public Booted {
  protected:
    void SetUp() override {
        Booted::SetUp();
        // Words the base library will define, made here from the natives
        // there are: a null variable, an invisible COMMENT and a FAIL of a
        // message.
        ASSERT_EQ(Run(
            "null: if false [_]"
            " comment: func* [return: [] :discarded] []"
            " fail: func* [reason [text!]] [do make error! reason]"
            " 0"), "0");
    }

    // The items of a BLOCK! result, an action shown by the name of the
    // native it is.
    std::string Shape(const std::string &text) {
        OXLVAL *v = Value(text);
        if (v == nullptr or KIND_BYTE(v) != OXL_BLOCK)
            return "not a block: " + (v ? Mold(v) : std::string("failure"));
        std::string shown = "[";
        for (const RELVAL *item = Cell_Array_At(v); NOT_END(item); ++item) {
            if (shown.size() > 1)
                shown += " ";
            if (KIND_BYTE(item) == OXL_ACTION)
                shown += Native_Name(item);
            else
                shown += Mold(item);
        }
        return shown + "]";
    }

    // The name under which lib holds the action, or "action".
    std::string Native_Name(const RELVAL *action) {
        for (const char *name : {"quit", "halt", "unwind"}) {
            OXLVAL *var = Value(std::string(":") + name);
            if (var and KIND_BYTE(var) == OXL_ACTION and VAL_ACTION(var) == VAL_ACTION(action))
                return name;
        }
        return "action";
    }
};

}  // namespace


//=//// IF, EITHER, ELSE, THEN, ALSO //////////////////////////////////////=//

TEST_F(Control, ConditionalsFollowTheNullAndVoidProtocol)
{
    Run_Cases({
        // IF voidifies a null branch product, so ELSE can tell it ran.
        {"if true [1]", "1"},
        {"if false [1]", "null"},
        {"if true [null]", "#[void]"},
        {"if true [null] else [1]", "#[void]"},
        {"if false [1] else [2]", "2"},
        {"if true []", "#[void]"},
        {"if 0 [1]", "1"},
        {"if _ [1]", "null"},
        {"if null [1]", "null"},
        {"if ''_ [1]", "1"},  // a quoted blank is true

        // EITHER hands the product out as it is.
        {"either true [null] [1]", "null"},
        {"either false [1] [null] else [3]", "3"},
        {"either true _ [1]", "null"},
        {"either 1 [10] [20]", "10"},
        {"either null [10] [20]", "20"},

        {"1 then [null]", "null"},
        {"null then [1]", "null"},
        {"5 then [6]", "6"},
        {"5 else [6]", "5"},
        {"null else [null]", "null"},
        {"x: 0 null also [x: 1] x", "0"},
        {"x: 0 1 also [x: 2] x", "2"},
        {"1 also [2]", "1"},
    });
}

TEST_F(Control, ConditionsRefuseVoidAndLiteralBlocks)
{
    Run_Cases({
        {"if if true [] [1]", "Script/void-conditional"},
        {"either if true [] [1] [2]", "Script/void-conditional"},
        {"if [] [1]", "Script/block-conditional"},
        {"either [a] [1] [2]", "Script/block-conditional"},
        {"b: [] if b [1]", "1"},          // a block from a variable is true
        {"if (copy []) [1]", "1"},
    });
}

TEST_F(Control, EveryKindOfBranch)
{
    Run_Cases({
        {"if true '10", "10"},
        {"if true ''x", "'x"},
        {"if true _", "#[void]"},        // null from BLANK!, then voidified
        {"x: 7 if true @x", "7"},
        {"o: make object! [a: 3] if true @o/a", "3"},
        {"x: if true [] if true @x", "Script/need-non-void"},
        {"if true @([add 1 1])", "2"},
        {"if true @(''q)", "q"},
        {"if true @('q)", "_/_ Bad branch type"},  // the product is a WORD!
        {"if true @(10)", "_/_ Bad branch type"},

        // An action branch gets the condition, or null from ELSE.
        {"f: func* [v [<opt> any-value!]] [either v [add v 1] ['none]] if 10 :f", "11"},
        {"null else :f", "none"},
        {"3 then :f", "4"},
        {"g: func* [] [99] if true :g", "99"},
    });

    // A SYM-WORD! branch gives an action without running it.
    OXLVAL *v = Value("x: :even? if true @x");
    ASSERT_TRUE(v != nullptr);
    EXPECT_EQ(KIND_BYTE(v), OXL_ACTION);
}


//=//// ALL, ANY, NONE ////////////////////////////////////////////////////=//

TEST_F(Control, AllAnyNoneShortCircuit)
{
    Run_Cases({
        {"all []", "null"},
        {"all [1 2]", "2"},
        {"all [1 comment \"x\"]", "1"},
        {"all [1 2 comment \"x\"]", "2"},
        {"x: 0 all [1 _ x: 3] x", "0"},
        {"all [1 false]", "null"},
        {"all [1 if true []]", "Script/void-conditional"},

        {"any []", "null"},
        {"x: 0 any [false 2 x: 3] x", "0"},
        {"any [false 2 3]", "2"},
        {"any [comment \"x\"]", "null"},
        {"any [null _ false]", "null"},
        {"any [if true [] 1]", "Script/void-conditional"},

        {"none []", "#[true]"},
        {"none [false _]", "#[true]"},
        {"none [false 1]", "null"},
        {"none [if true []]", "Script/void-conditional"},

        // A throw out of a step passes through.
        {"catch [all [1 throw 5 2]]", "5"},
    });
}


//=//// CASE //////////////////////////////////////////////////////////////=//

TEST_F(Control, CaseRunsTheBranchOfTheFirstTrueCondition)
{
    Run_Cases({
        {"case [false [1] true [2]]", "2"},
        {"case [false [1]]", "null"},
        {"case []", "null"},
        {"case [false [1] 10]", "10"},       // fall-out
        {"case [false [1] false]", "#[false]"},
        {"case [true [null]]", "#[void]"},
        {"case [true '10]", "10"},
        {"case [true (if true [[5]])]", "5"},
        {"case [true ()]", "Script/bad-value"},
        {"case [comment \"x\" true [1]]", "1"},
        {"case [false 10 true [2]]", "Script/bad-value"},
        {"case [true 10]", "Script/bad-value"},
        {"case [if true [] [1]]", "Script/void-conditional"},
        {"case [[] [1]]", "1"},  // a literal block is only true here

        // A group branch is evaluated even when its case does not match.
        {"n: 0 case [false (n: 1 [1])] n", "1"},
        {"n: 0 case [false (n: 1 [1]) true [n]]", "1"},
        {"case [false () true [1]]", "_/_ Single step EVAL produced no result (invisible or empty)"},

        // An action branch receives the condition's product.
        {"f: func* [v] [add v 100] case [7 (:f)]", "107"},
        {"b: copy [7 _] poke b 2 :f case b", "107"},
        {"case [7 :f]", "Script/bad-value"},

        {"n: 0 case/all [true [n: add n 1] true [n: add n 10]] n", "11"},
        {"case/all [true [1] true [2]]", "2"},
        {"case/all [true [1] false [2]]", "1"},
        {"case/all [true [1] 3]", "3"},
        {"case/all [false [1]]", "null"},

        // A predicate replaces the truth test.
        {"case /not [false [1] true [2]]", "1"},
        {"case /even? [1 ['a] 2 ['b]]", "b"},
        {"p: 10 case /p [true [1]]", "_/_ PREDICATE provided to CASE must look up to an ACTION!"},
        {"z: func* [] [true] case /z [1 [2]]", "Script/apply-too-many"},
        {"catch [case /throw [1 [2]]]", "1"},
    });
}


//=//// SWITCH ////////////////////////////////////////////////////////////=//

TEST_F(Control, SwitchComparesCaseValues)
{
    Run_Cases({
        {"switch 2 [1 ['a] 2 ['b]]", "b"},
        {"switch 2 [1 2 ['b]]", "b"},
        {"switch 3 [1 ['a] 2 ['b]]", "null"},
        {"switch 3 [1 ['a] \"x\"]", "\"x\""},
        {"switch 1 [1]", "1"},
        {"switch 1 [1 2]", "1"},  // matched, but no branch follows
        {"switch 1 []", "null"},
        {"switch 1 [(add 0 1) [2]]", "2"},
        {"x: 5 switch 5 [x [10]]", "10"},
        {"switch 1 [1 [null]]", "#[void]"},
        {"switch 1 [1 []]", "#[void]"},
        {"switch null [1 [2]]", "null"},
        {"switch 1 [a [1] 1 [2]]", "Script/need-non-void"},  // case values are evaluated

        // An action branch gets the matched case value.
        {"f: func* [v] [add v 100] b: copy [1 _] poke b 2 :f switch 1 b", "101"},
        {"switch 1 [1 :f]", "1"},  // a GET-WORD! is a case value, not a branch

        {"n: 0 switch/all 1 [1 [n: add n 1] 1 [n: add n 10]] n", "11"},
        {"switch/all 1 [1 ['a] 1 ['b]]", "b"},
        {"switch/all 1 [1 ['a] 2 ['b]]", "a"},

        {"switch [a] [[a] [1]]", "Script/block-switch"},
        {"switch (copy [a]) [[a] [1]]", "null"},

        {"switch 3 /lesser? [5 [1] 2 [2]]", "1"},
        {"switch 3 /greater? [5 [1] 4 [2]]", "null"},
        {"p: 10 switch 1 /p [1 [2]]", "_/_ COMPARE provided to SWITCH must look up to an ACTION!"},
        {"catch [switch 1 /throw [1 [2]]]", "1"},  // it throws before the leftover is seen
        {"t: func* [a b] [throw b] catch [switch 1 /t [7 [2]]]", "7"},
    });
}


//=//// DEFAULT ///////////////////////////////////////////////////////////=//

TEST_F(Control, DefaultSetsUnsetOrBlankTargets)
{
    Run_Cases({
        {"x: _ x: default [10] x", "10"},
        {"x: 5 n: 0 x: default [n: 1 10] n", "0"},
        {"x: 5 x: default [10]", "5"},
        {"x: null x: default [10]", "10"},
        {"x: if true [] x: default [10]", "10"},
        {"x: _ x: default '20", "20"},
        {"default [10]", "10"},
        {"default [10] 20", "_/_ DEFAULT usage with no left hand side must be at <end>"},
        {"k: func* [v] [10] x: _ x: default :k", "Script/no-arg"},  // given nothing
        {"k: func* [] [10] x: _ x: default :k", "10"},
        {"o: make object! [a: _] o/a: default [3] o/a", "3"},
        {"o: make object! [a: 1] o/a: default [3]", "1"},
    });

    // A group in the path is evaluated once; the composed path is read and
    // written.
    EXPECT_EQ(Run(
        "o: make object! [a: _ b: _] n: 0 k: 'b"
        " o/(n: add n 1 k): default [7]"), "7");
    EXPECT_EQ(Run("o/a"), "_");
    EXPECT_EQ(Run("o/b"), "7");
    EXPECT_EQ(Run("n"), "1");
}


//=//// MATCH /////////////////////////////////////////////////////////////=//

TEST_F(Control, MatchTestsOneValue)
{
    Run_Cases({
        {"match integer! 10", "10"},
        {"match integer! \"a\"", "null"},
        {"match [integer! text!] \"a\"", "\"a\""},
        {"match [] 10", "null"},
        {"match any-value! 1", "1"},

        // A falsey value that matches is VOID!.
        {"match logic! false", "#[void]"},
        {"match blank! _", "#[void]"},
        {"match false 0", "null"},
        {"match true 1", "1"},
        {"match false _", "#[void]"},

        {"match 2 [a b]", "[a b]"},
        {"match 2 \"abc\"", "null"},
        {"match 2 <ab>", "<ab>"},
        {"match 0 10", "null"},
        {"match -1 \"a\"", "Math/out-of-range"},

        {"match <opt> null", "#[void]"},
        {"match <foo> null", "null"},
        {"match <opt> 1", "null"},

        {"match [@refinement!] '/foo", "/foo"},
        {"match [@refinement!] 'a/b", "null"},
        {"match [@word!] 1", "Script/invalid-type"},
        {"match [1.5] 1", "Script/invalid-type"},

        // Quote levels: types count the levels of their containers.
        {"match ['integer!] 1", "null"},
        {"match ['integer!] ''1", "'1"},
        {"match '[integer!] ''1", "'1"},
        {"match [integer!] ''1", "null"},
        {"match ['[integer!]] ''1", "'1"},
        {"match ['[integer!]] '''1", "null"},
        {"match '2 ''[a b]", "'[a b]"},
        {"match '2 '[a b]", "null"},
        {"match 2 ''[a b]", "null"},

        // Words name rules; an action needs a GET-WORD! in a block.
        {"t: integer! match t 3", "3"},
        {"t: [text! integer!] match [t] 3", "3"},
        {"vr: if true [] match [vr] 3", "Script/invalid-type"},
        {"nr: null match [nr] 3", "Script/no-value"},
        {"match [even?] 2", "_/_ ACTION! match rule must be GET-WORD!/GET-PATH!"},
        {"match [:even?] 2", "2"},
        {"match [:even?] 3", "null"},
        {"w: 'x match w 1", "Script/invalid-arg"},

        // An action written as the test filters the call's own arguments.
        {"match :even? 2", "2"},
        {"match even? 3", "null"},
        {"match even? 4", "4"},
        {"match lesser? 1 2", "1"},
        {"match equal? _ _", "#[void]"},
        {"z: func* [] [true] match z", "_/_ MATCH with a function pattern must take at least 1 arg"},
        {"match integer!", "_/_ Frame hack is written to need argument!"},
        {"v: func* [x] [if true []] match v 1", "Script/void-conditional"},

        // PATH! rules need every item to match.
        {"match [text!/3] \"abc\"", "\"abc\""},
        {"match [text!/2] \"abc\"", "null"},
        {"match [integer!/:even?] 2", "_/_ GET-WORD! may be slated to be illegal in PATH!s"},
    });
}

TEST_F(Control, MatchesAndEitherMatch)
{
    Run_Cases({
        {"3 matches integer!", "#[true]"},
        {"\"a\" matches integer!", "#[false]"},
        {"\"abc\" matches text!/3", "#[true]"},
        {"null matches <opt>", "#[true]"},

        {"either-match integer! \"a\" [0]", "0"},
        {"either-match integer! 5 [0]", "5"},
        {"either-match integer! null [0]", "0"},
        {"f: func* [v] [v] either-match integer! \"s\" :f", "\"s\""},
        {"either-match text! \"a\" [0]", "\"a\""},
    });
}

TEST_F(Control, FilterThrowsReachTheirCatch)
{
    Run_Cases({
        {"t: func* [v] [throw v] catch [match t 8]", "8"},
        {"catch [match [:t] 9]", "9"},
        {"catch [10 matches :t]", "10"},
        {"catch [either-match :t 11 [0]]", "11"},
    });
}


//=//// CATCH AND THROW ///////////////////////////////////////////////////=//

TEST_F(Control, CatchTellsThrowsApart)
{
    Run_Cases({
        {"catch [add 1 2]", "null"},
        {"n: 0 catch [throw 10 n: 20] n", "0"},
        {"catch [throw 10 20]", "10"},
        {"catch [throw null]", "null"},
        {"catch [catch [throw/name 10 'foo] 5]", "_/_ threw"},

        // Named throws, here with objects as names.
        {"o: make object! [a: 1] p: make object! [b: 2] r: catch/name [throw/name 10 o] o r/2", "10"},
        {"equal? r/1 o", "#[true]"},
        {"r: catch/name [catch/name [throw/name 10 p] o] p r/2", "10"},
        {"b: copy [_ _] poke b 2 p r: catch/name [throw/name 20 p] b r/2", "20"},
        {"r: catch/name [catch/name [throw/name 30 p] [x y]] p r/2", "30"},
        {"catch/name [throw/name 10 o] [[b] c]", "Script/invalid-arg"},
        {"catch/name [throw 10] o", "_/_ threw"},
        {"catch/name [catch [throw 1] 2] o", "null"},
        {"r: catch/name [throw/name null o] o r/2", "null"},
        {"equal? r/1 o", "#[true]"},

        {"catch/any [throw/name 10 'foo]", "[foo 10]"},
        {"catch/any [throw/name null 'foo]", "[foo]"},
        {"catch/any [throw 3]", "[_ 3]"},
        {"catch/name/any [throw 1] 'x", "Script/bad-refines"},
        {"n: 0 catch/name/any [n: 1] 'x", "Script/bad-refines"},
        {"n", "0"},

        // QUIT is caught only by /QUIT; HALT by /ANY.
        {"catch/any [quit]", "_/_ threw"},
        {"catch/quit [quit 3]", "3"},
        {"catch/quit [throw 1]", "1"},
        {"catch/quit [throw/name 1 'x]", "_/_ threw"},
        {"r: catch/name/quit [throw/name 5 o] o r/2", "5"},

        {"catch [throw/name 1 'x]", "_/_ threw"},
        {"throw 1", "_/_ threw"},
    });
}

TEST_F(Control, LooseComparisonOfWords)
{
    Run_Cases({
        {"catch/name [throw/name 10 'foo] 'foo", "[foo 10]"},
        {"catch/name [throw/name 10 'FOO] 'foo", "[FOO 10]"},
        {"catch/name [throw/name 10 'b] [a b c]", "[b 10]"},
        {"catch/name [catch/name [throw/name 10 'd] [a b c]] 'd", "[d 10]"},
        {"catch/name [throw/name 10 'c] [a [b] c]", "Script/invalid-arg"},
        {"switch 'b ['a [1] 'b [2]]", "2"},
        {"switch 'B ['a [1] 'b [2]]", "2"},
    });
}

TEST_F(Control, CatchOfActionLabelsGivesTheLabelAndValue)
{
    EXPECT_EQ(Shape("catch/any/quit [quit 3]"), "[quit 3]");
    EXPECT_EQ(Shape("catch/name/quit [quit 4] 'x"), "[quit 4]");
    EXPECT_EQ(Shape("catch/any [halt]"), "[halt]");
}

TEST_F(Control, CatchAnyStopsReturnInsideAFunction)
{
    // RETURN's throw is caught as a block of the UNWIND label and the
    // value, and the function goes on after the CATCH.
    EXPECT_EQ(Run("f: func* [] [r: catch/any [return 1] 2] f"), "2");
    OXLVAL *r = Value("r");
    ASSERT_TRUE(r != nullptr);
    ASSERT_EQ(KIND_BYTE(r), OXL_BLOCK);
    ASSERT_EQ(VAL_LEN_AT(r), 2u);
    EXPECT_EQ(Native_Name(Cell_Array_At(r)), "unwind");
    EXPECT_EQ(Mold(Cell_Array_At(r) + 1), "1");

    EXPECT_EQ(Run("g: func* [] [catch [return 1] 2] g"), "1");
}

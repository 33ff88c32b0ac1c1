// LOGIC! (MAKE, TO and the generic actions) and the natives built on
// conditional truth, run as scripts in a started interpreter.  Each case
// gives the text and the mold of its result ("null" for null), or the error
// it raises ("Category/id", or "_/_ " and the message).  `(opt _)` is a
// null and `voidify (opt _)` a VOID!.

#include <string>
#include <vector>

#include "booted-fixture.hpp"

namespace {

// Runs small scripts through the interpreter and compares each result, or the error raised, with
// an expected text, covering the infix operators first, then the prefix tests, then conversion to
// LOGIC! and the generic verbs on it. The class adds nothing to its fixture, so each test is just
// a table handed to Run_Cases. A case that uses a variable sets it in its own text, so it does not
// lean on an earlier row.
class Logic : public Booted {};

}  // namespace


// The result shows which side decided: a falsey left comes back unchanged (`_ and [2]` gives _),
// while a blank right side gives null (`1 and _`). The `ran` cases end in 0 or 1 to prove whether
// the right block was run. A void left is an error, being neither true nor false.
TEST_F(Logic, AndShortCircuitsOnAFalseyLeftAndGivesItBack)
{
    Run_Cases({
        {"true and [2]", "2"},
        {"1 and ['x]", "x"},
        {"1 and '3", "3"},
        {"1 and _", "null"},
        {"false and [2]", "#[false]"},
        {"_ and [2]", "_"},
        {"(opt _) and [2]", "null"},
        {"ran: 0  false and [ran: 1]  ran", "0"},
        {"ran: 0  true and [ran: 1]  ran", "1"},

        // A block in a variable is just a truthy value; a literal one is
        // a mistake.
        {"b: [a]  b and [2]", "2"},
        {"[a] and [2]", "_/_ left side of AND should not be literal block or quote"},
        {"(voidify (opt _)) and [2]", "Script/void-conditional"},
    });
}

// A false produced by the right block is kept as #[false], but a bare blank on the right becomes
// null, as with AND.
TEST_F(Logic, OrShortCircuitsOnATruthyLeftAndGivesItBack)
{
    Run_Cases({
        {"1 or [2]", "1"},
        {"ran: 0  1 or [ran: 1]  ran", "0"},
        {"_ or [2]", "2"},
        {"(opt _) or [false]", "#[false]"},
        {"false or _", "null"},
        {"b: [a]  b or [2]", "[a]"},
        {"[a] or [2]", "_/_ left side of OR should not be literal block or quote"},
    });
}

// The right block has to run even after a truthy left, since one side cannot settle the answer.
// With exactly one truthy side that value is the result (`7 xor [_]` gives 7); with two or none it
// is #[false], even when both sides are null.
TEST_F(Logic, XorRunsTheRightSideAndGivesTheTruthyOneOrFalse)
{
    Run_Cases({
        {"true xor [false]", "#[true]"},
        {"true xor [1]", "#[false]"},
        {"false xor [_]", "#[false]"},
        {"_ xor [5]", "5"},
        {"7 xor [_]", "7"},
        {"(opt _) xor [opt _]", "#[false]"},
        {"ran: 0  true xor [ran: 1]  ran", "1"},
        {"[a] xor [2]", "_/_ left hand side of XOR should not be literal block"},
    });
}

// When both sides are falsey the left one is returned as it is, so `(opt _) unless _` gives null
// and not a blank.
TEST_F(Logic, UnlessFavorsATruthyRightSide)
{
    Run_Cases({
        {"1 unless false", "1"},
        {"1 unless 2", "2"},
        {"(opt _) unless _", "null"},
        {"false unless (opt _)", "#[false]"},
    });
}

TEST_F(Logic, PrefixTestsEvaluateBothSidesAndGiveLogic)
{
    Run_Cases({
        {"and? 1 \"a\"", "#[true]"},
        {"and? 1 _", "#[false]"},
        {"or? _ false", "#[false]"},
        {"or? _ 0", "#[true]"},
        {"xor? true 1", "#[false]"},
        {"xor? true _", "#[true]"},
        {"nor? false _", "#[true]"},
        {"nor? false 1", "#[false]"},
        {"nand? true true", "#[false]"},
        {"nand? true false", "#[true]"},
        {"nand? _ _", "#[true]"},

        {"did 0", "#[true]"},
        {"did (opt _)", "#[false]"},
        {"did? _", "#[false]"},
        {"did? []", "#[true]"},
        {"not (opt _)", "#[true]"},
        {"not 1", "#[false]"},
        {"not? false", "#[true]"},
        {"not voidify (opt _)", "Script/void-conditional"},
        {"did voidify (opt _)", "Script/void-conditional"},
    });
}

// Zero is where the two part: `make logic! 0` is false but `to logic! 0` is true. Empty text and
// blocks are true for MAKE, so emptiness does not count as zero.
TEST_F(Logic, MakeCountsZerosAsFalseWhileToTakesTruthAlone)
{
    Run_Cases({
        {"make logic! 0", "#[false]"},
        {"make logic! 0.0", "#[false]"},
        {"make logic! -0.0", "#[false]"},
        {"make logic! 0%", "#[false]"},
        {"make logic! false", "#[false]"},
        {"make logic! 1", "#[true]"},
        {"make logic! 0.5", "#[true]"},
        {"make logic! \"\"", "#[true]"},
        {"make logic! []", "#[true]"},
        {"make logic! voidify (opt _)", "Script/void-conditional"},
        {"make true 1", "Script/bad-make-parent"},

        {"to logic! 0", "#[true]"},
        {"to logic! false", "#[false]"},
        {"to logic! \"\"", "#[true]"},
    });
}

TEST_F(Logic, SetVerbsTakeLogicOrBlankAndRandomRefusesItsRefinements)
{
    // INTERSECT, UNION and DIFFERENCE act as and, or and xor. The second operand's type is checked
    // even when the first settles the answer, so `intersect false 1` fails.
    Run_Cases({
        {"intersect true false", "#[false]"},
        {"intersect true true", "#[true]"},
        {"union false true", "#[true]"},
        {"union false false", "#[false]"},
        {"difference true true", "#[false]"},
        {"difference true false", "#[true]"},
        {"complement true", "#[false]"},
        {"complement false", "#[true]"},
        {"union true 1", "Script/expect-val"},
        {"intersect false 1", "Script/expect-val"},
        {"random/only true", "Script/bad-refines"},
        {"random/seed true", "_/_ LOGIC! random seed currently not implemented"},
        {"copy true", "#[true]"},
        {"odd? true", "Script/expect-arg"},
        {"reflect true 'length", "Script/cannot-use"},
    });
}

// Specializations made by SPECIALIZE* over scanned text: arguments fixed
// by a def block, refinements fixed as used or unused, partial refinements
// taken in the order a path names them, and the errors of each; and the
// actions DOES makes from a block or from a call written after it.

#include "interpreted-fixture.hpp"

#include "datatypes/sys-logic.hpp"

OXL_R N_specialize_p(OXLFRM *frame_);
OXL_R N_does(OXLFRM *frame_);

class Specialize : public Interpreted {
  protected:
    void SetUp() override {
        Interpreted::SetUp();
        Define("specialize*", "[specializee [action! word! path!] def [block!]]", &N_specialize_p);
        Define("refs", "[a /x [integer!] /y [integer!] /flag]", &Echo_Args);
        Define("var", "[v [<...> integer!]]", &Echo_Args);
        Define("flags-only", "[/x]", &Echo_Args);
        Define("does", "[return: [action!] 'specializee [any-value!] :args [<...> any-value!]]", &N_does);
        for (bool b : {true, false})
            Init_Logic_Cell(
                Append_Context(Lib_Context, nullptr, types_fixture::Spelling(b ? "true" : "false")),
                b);
    }
};


TEST_F(Specialize, ArgumentsFixedByTheDefBlock)
{
    Run_Cases({
        {"add5: specialize* :add2 [a: 5] add5 10", "15"},
        {"add5: specialize* 'add2 [b: 5] add5 1", "6"},
        // An empty def block: the same action under another name.
        {"s: specialize* :add2 [] s 1 2", "3"},
        // A specialization of a specialization keeps what the first fixed.
        {"a5: specialize* :add2 [a: 5] a6: specialize* :a5 [b: 1] a6", "6"},
        {"a5: specialize* :add2 [a: 5] a6: specialize* :a5 [] a6 2", "7"},
        {"specialize* :add2 [a: \"x\"]", "Script/bad-value"},
        {"specialize* :var [v: 1]",
            "_/_ Cannot currently SPECIALIZE variadic arguments."},
        {"v: specialize* :var [] 1", "1"},
        {"specialize* 10 []", "Script/expect-arg"},
        // A def that throws leaves nothing on the data stack.
        {"catch-it [specialize* 'refs/y [throw-it 3]]", "3"},
    });
}

TEST_F(Specialize, RefinementsFixedAsUsedOrUnused)
{
    Run_Cases({
        {"r: specialize* :refs [flag: true] r 1", "[1 _ _ /flag]"},
        {"r: specialize* :refs [flag: false] r 1", "[1 _ _ _]"},
        {"r: specialize* :refs [flag: _] r 1", "[1 _ _ _]"},
        {"r: specialize* :refs [flag: /other] r 1", "[1 _ _ /flag]"},
        {"r: specialize* :refs [x: 7] r 1", "[1 7 _ _]"},
        {"r: specialize* :refs [flag: 3]", "Script/invalid-type"},
        {"r: specialize* :refs [x: \"s\"]", "Script/invalid-type"},
    });
}

TEST_F(Specialize, PartialRefinementsInPathOrder)
{
    Run_Cases({
        {"r: specialize* 'refs/x [] r 1 2", "[1 2 _ _]"},
        {"r: specialize* 'refs/y/x [] r 1 2 3", "[1 3 2 _]"},
        {"r: specialize* 'refs/x/y [] r 1 2 3", "[1 2 3 _]"},
        {"r: specialize* 'refs/flag [] r 1", "[1 _ _ /flag]"},
        // A refinement named in the path and fixed by the def.
        {"r: specialize* 'refs/y/x [x: 9] r 1 2", "[1 9 2 _]"},
        {"specialize* 'refs/z []", "Script/bad-refine"},
        {"specialize* 'refs/x/x []", "Script/bad-refine"},
    });
}

// A partial refinement's ordering entry sits in the first unspecialized
// refinement slot, whatever refinement it names: /y's entry is in /x's
// slot.  Calls and further specializations must reach the slot it names.
TEST_F(Specialize, PartialsWhoseEntryIsInAnotherSlot)
{
    Run_Cases({
        {"r: :refs/y r 1 2", "[1 _ 2 _]"},
        {"r: :refs/y r/x 1 2 3", "[1 3 2 _]"},
        {"r: :refs/y r/flag 1 2", "[1 _ 2 /flag]"},
        {"r: :refs/y/x r 1 2 3", "[1 3 2 _]"},
        {"r: :refs/y r/y 1 2 3", "Script/bad-refine"},
        {"r: :refs/x/y r/x 1 2 3", "Script/bad-refine"},
        {"r: :refs/y/x r/y 1 2 3", "Script/bad-refine"},
        // Specializing again keeps the order, with no new refinement...
        {"r: :refs/y s: specialize* :r [] s 1 2", "[1 _ 2 _]"},
        {"r: :refs/y/x s: specialize* :r [] s 1 2 3", "[1 3 2 _]"},
        {"r: :refs/x/y s: specialize* :r [] s 1 2 3", "[1 2 3 _]"},
        // ...or with the refinements of a path after the partials.
        {"r: :refs/y s: :r/x s 1 2 3", "[1 3 2 _]"},
        {"r: :refs/y s: specialize* :r [y: 5] s 1", "[1 _ 5 _]"},
        {"r: :refs/y/x s: specialize* :r [y: 5] s 1 2", "[1 2 5 _]"},
        {"r: :refs/y s: :r/y", "Script/bad-refine"},
        {"r: :refs/y s: specialize* 'r/y []", "Script/bad-refine"},
    });
}

TEST_F(Specialize, LocalsAndReturnAreNotAssignedByTheDef)
{
    Run_Cases({
        {"f: func* [a <local> x] [a] x: 10 s: specialize* :f [x: 20] x", "20"},
        {"f: func* [a <local> x] [a] s: specialize* :f [x: 20] s 4", "4"},
        {"f: func* [a] [a] s: specialize* :f [a: 3] s", "3"},
    });
}

TEST_F(Specialize, DoesOfABlockOrOfACall)
{
    Run_Cases({
        {"d: does [add2 1 2] d", "3"},
        {"x: 1 d: does [x] x: 5 d", "5"},
        {"d: does add2 3 4 d", "7"},
        // The arguments are evaluated once, when DOES runs.
        {"n: 0 d: does add2 (n: add2 n 1) 10 d d n", "1"},
        {"n: 0 d: does add2 (n: add2 n 1) 10 d", "11"},
        {"d: does refs/y 1 2 d", "[1 _ 2 _]"},
        {"d: does add2 \"x\" 1", "Script/expect-arg"},
        {"d: does add2 (specialize* :add2 [a: \"x\"]) 1", "Script/bad-value"},
        {"d: does 10", "_/_ DOES of an evaluated value needs the DO native, not made yet"},
        {"does flags-only", "_/_ ACTION! has no args to MAKE FRAME! from..."},
        {"d: does [throw-it 6] catch-it [d]", "6"},
        // A throw while the arguments are gathered leaves nothing pushed.
        {"catch-it [does add2 (throw-it 7) 1]", "7"},
        {"catch-it [does add2 1 (throw-it 8)] add2 1 2", "3"},
    });
}

TEST_F(Specialize, BodiesOfSpecializationsAndDoesActions)
{
    EXPECT_EQ(Run("d: does [add2 1 2] frozen: d"), "3");
    DECLARE_TEST_CELL(out);
    OXLSTR *canon = STR_CANON(types_fixture::Spelling("d"));
    Get_Maybe_Fake_Action_Body(out, Select_Canon_In_Context(Lib_Context, canon));
    EXPECT_EQ(Molded(out), "[add2 1 2]");

    EXPECT_EQ(Run("s: specialize* :add2 [a: 1] s 2"), "3");
    canon = STR_CANON(types_fixture::Spelling("s"));
    Get_Maybe_Fake_Action_Body(out, Select_Canon_In_Context(Lib_Context, canon));
    EXPECT_EQ(KIND_BYTE(out), OXL_FRAME);  // the exemplar
}

// With the ballast at zero every allocation asks for a collection, which
// the next evaluator step runs: what the functions and specializations
// keep (bodies, exemplars, frames made by DOES) must survive each one.
TEST_F(Specialize, UnderCollectorTorture)
{
    int64_t saved = TG_Ballast;
    TG_Ballast = 0;
    GC_Ballast = 0;
    uint32_t recycles = PG_Oxl_Stats->recycles;
    Run_Cases({
        {"f: func* [a <local> x] [x: add2 a a return add2 x 1] f 4", "9"},
        {"r: specialize* 'refs/y/x [] r 1 2 3", "[1 3 2 _]"},
        {"r: :refs/y s: :r/x s 1 2 3", "[1 3 2 _]"},
        {"a5: specialize* :add2 [a: 5] a6: specialize* :a5 [] a6 2", "7"},
        {"d: does refs/y 1 2 d d", "[1 _ 2 _]"},
        {"d: does [add2 1 2] d", "3"},
        {"f: func* [return: []] [return] 1 f", "1"},
    });
    // At least one collection per case ran.
    EXPECT_GE(PG_Oxl_Stats->recycles, recycles + 7);
    TG_Ballast = saved;
    GC_Ballast = saved;
}

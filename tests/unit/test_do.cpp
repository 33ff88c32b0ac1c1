// DO, EVALUATE, REEVAL and SYNC-INVISIBLES; APPLIQUE, REDO and SHOVE; and
// DOES of an evaluated value, run over scanned text with test natives for
// what the suite has no natives for yet (frames from actions, bindings of
// words, a branch, a comparison, errors).

#include "sys-data.hpp"
#include "interpreted-fixture.hpp"

#include "sys-api.hpp"
#include "sys-boot.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-logic.hpp"

// Runs short pieces of script through the interpreter and compares the text of the outcome with
// what is expected. The fixture registers the natives under test, with their specs, along with
// small helper natives, and each test then feeds script text to Run or Run_Cases. Where a script
// needs more than that, the test first adds it: an action marked enfix, a sys context holding a
// loader, or a native table with DO in its slot. TearDown takes these additions away again before
// the interpreter itself is shut down.
OXL_R N_evaluate(OXLFRM *frame_);
OXL_R N_reeval(OXLFRM *frame_);
OXL_R N_sync_invisibles(OXLFRM *frame_);
OXL_R N_applique(OXLFRM *frame_);
OXL_R N_redo(OXLFRM *frame_);
OXL_R N_shove(OXLFRM *frame_);
OXL_R N_does(OXLFRM *frame_);
OXL_R N_specialize_p(OXLFRM *frame_);


namespace {

// MAKE-FRAME action: a FRAME! for a call of the action, its arguments
// null until set through paths.
const OXLVAL *Make_Frame_For_Test(OXLFRM *frame_) {
    // The natives here find their first declared parameter at index 2 and the second at 3; index 1
    // is not one of those listed in their specs.
    OXLCTX *c = Make_Context_For_Action(FRM_ARG(frame_, 2), DSP, nullptr);
    return Init_Any_Context(D_OUT, OXL_FRAME, c);
}

// BINDING-OF word: the context (a FRAME! for a function's argument).
const OXLVAL *Binding_Of_For_Test(OXLFRM *frame_) {
    if (not Did_Get_Binding_Of(D_OUT, FRM_ARG(frame_, 2)))
        return nullptr;
    return D_OUT;
}

// WHEN condition body: the body's value when the condition is true.
const OXLVAL *When_For_Test(OXLFRM *frame_) {
    if (not VAL_LOGIC(FRM_ARG(frame_, 2)))
        return nullptr;
    // A throw in the body has to be passed on as PG_R_Thrown. Returning D_OUT instead would turn
    // the throw into the ordinary result of WHEN.
    if (Eval_Any_Array_At_Throws(D_OUT, FRM_ARG(frame_, 3), SPECIFIED))
        return &PG_R_Thrown;
    return D_OUT;
}

// Gives the LOGIC! that WHEN requires, so that a script can stop redoing or rebinding after a set
// number of rounds.
const OXLVAL *Lesser_For_Test(OXLFRM *frame_) {
    return Init_Logic_Cell(D_OUT, Int_Arg(frame_, 2) < Int_Arg(frame_, 3));
}

// Mixed with PLUS, the product shows how operands were grouped: (1 + 2) * 3 is 9, while 1 + (2 *
// 3) would be 7.
const OXLVAL *Times_For_Test(OXLFRM *frame_) {
    Init_Integer_Cell(D_OUT, Int_Arg(frame_, 2) * Int_Arg(frame_, 3));
    return D_OUT;
}

// BOOM: the error "boom" as a value.
const OXLVAL *Boom_For_Test(OXLFRM *frame_) {
    // The error is returned and not raised, so when a case fails with it, DO did the raising. It
    // prints as _/_ because a user error has neither category nor id.
    return Init_Any_Context(D_OUT, OXL_ERROR, Error_User("boom"));
}

}  // namespace

class Do_Natives : public Interpreted {
  protected:
    // Set by Install_Sys_Do_P. While it is null, TearDown has no guard to drop.
    OXLCTX *sys_stand_in = nullptr;

    void SetUp() override {
        Interpreted::SetUp();
        Startup_Api();  // DO of a script splices its loader through the API
        // The specs take part in the tests: DO of a blank gives null through <blank>, and DO of 10
        // is expect-arg because integer! is not listed.
        Define("do", "[return: [<opt> any-value!] source [<blank> block! sym-block!"
               " group! sym-group! text! binary! url! file! tag! error! action!"
               " frame! varargs!] /args [any-value!] /only]", &N_do);
        // The variable is quoted and may be skipped. In evaluate [10] the block matches none of
        // its types and goes to source, while evaluate @x [10] fills both.
        Define("evaluate", "[return: [<opt> block! group! varargs!]"
               " :var [<skip> sym-word! sym-path! sym-group!]"
               " source [<blank> block! group! varargs!] /set [any-word!]]", &N_evaluate);
        // The expressions are variadic so that an action passed as value can take its own
        // arguments from the call site, as in reeval :add2 1 2.
        Define("reeval", "[return: [<opt> any-value!] value [any-value!]"
               " expressions [<opt> any-value! <...>]]", &N_reeval);
        Define("sync-invisibles", "[return: [<opt> block! group! varargs!]"
               " source [block! group!]]", &N_sync_invisibles);
        Define("applique", "[return: [<opt> any-value!] applicand [action! word! path!]"
               " def [block!] /opt]", &N_applique);
        // The global refers to an action that lives only as long as this test's interpreter, so
        // TearDown clears it.
        PG_Redo_Action = Define("redo", "[return: [<opt>] restartee [frame! any-word!]"
               " /other [action!]]", &N_redo);
        Define("shove", "[return: [<opt> any-value!] 'left [<end> <opt> any-value!]"
               " :right [<...> <end> any-value!] /enfix /set]", &N_shove);
        Define("does", "[return: [action!] 'specializee [any-value!]"
               " :args [<...> any-value!]]", &N_does);
        Define("specialize*", "[specializee [action! word! path!] def [block!]]", &N_specialize_p);

        // Echo_Args returns the arguments as a block, with _ for those not given, so a case shows
        // which slot was filled: a of 1 and x of 5 give [1 5 _ _].
        Define("refs", "[a /x [integer!] /y [integer!] /flag]", &Echo_Args);
        Define("maybe2", "[a [integer!] b [<end> <opt> integer!]]", &Echo_Args);
        // A single refinement is enough for DO to refuse an action, while a function with nothing
        // but a <local> runs.
        Define("flags-only", "[/x]", &Echo_Args);
        Define("make-frame", "[action [action!]]", &Make_Frame_For_Test);
        Define("binding-of", "[word [any-word!]]", &Binding_Of_For_Test);
        Define("when", "[condition [logic!] body [block!]]", &When_For_Test);
        Define("lesser?", "[a [integer!] b [integer!]]", &Lesser_For_Test);
        Define("plus", "[a [integer!] b [integer!]]", &Add_Ints, ACTION_FLAG_ENFIXED);
        Define("times", "[a [integer!] b [integer!]]", &Times_For_Test, ACTION_FLAG_ENFIXED);
        Define("boom", "[]", &Boom_For_Test);
        // The scanned text uses true as a plain word, as in flag: true, so lib needs variables of
        // these names.
        for (bool b : {true, false})
            Init_Logic_Cell(
                Append_Context(Lib_Context, nullptr, types_fixture::Spelling(b ? "true" : "false")),
                b);
    }

    void TearDown() override {
        // The guard must come off while the memory system is still up, and Sys_Context must not
        // keep pointing at a context that goes away with it.
        if (sys_stand_in) {
            Drop_Guard_Node(sys_stand_in);
            Sys_Context = nullptr;
        }
        if (PG_Native_Actions) {
            // The size has to match the one given to Alloc_Mem in Install_Native_Do. Tests that
            // never made the table skip this.
            Free_Mem(PG_Native_Actions, sizeof(OXLVAL) * PG_Native_Count);
            PG_Native_Actions = nullptr;
        }
        PG_Redo_Action = nullptr;
        Shutdown_Api();
        Interpreted::TearDown();
    }

    // The lib variable's action becomes enfix.
    void Enfix(const char *name) {
        // The flag goes on the action and not on the variable, so other references to the same
        // action turn enfix as well. The name must already have been defined by a script; a failed
        // ASSERT leaves only this helper, and the test goes on.
        RELVAL *var = Select_Canon_In_Context(
            Lib_Context, STR_CANON(types_fixture::Spelling(name)));
        ASSERT_NE(var, nullptr);
        ASSERT_EQ(KIND_BYTE(var), OXL_ACTION);
        Set_Action_Flag(VAL_ACTION(var), ACTION_FLAG_ENFIXED);
    }

    // The native table's DO slot holds the lib's DO, as start-up would.
    void Install_Native_Do() {
        PG_Native_Actions = static_cast<OXLVAL *>(Alloc_Mem(sizeof(OXLVAL) * PG_Native_Count));
        // The memory arrives raw, so each cell is formatted before a value may be copied into it.
        for (uint32_t n = 0; n < PG_Native_Count; ++n)
            Prepare_Array_Cell(&PG_Native_Actions[n]);
        // DO's slot is found by its C function, so its index need not be known here. The other
        // slots are formatted but get no value.
        for (uint32_t n = 0; n < PG_Native_Count; ++n)
            if (PG_Native_Functions[n] == &N_do)
                Copy_Cell_Value(&PG_Native_Actions[n], Select_Canon_In_Context(
                    Lib_Context, STR_CANON(types_fixture::Spelling("do"))));
    }

    // A sys context whose third variable, the script loader, is the lib's
    // action of that name.
    void Install_Sys_Do_P(const char *name) {
        sys_stand_in = Alloc_Context(OXL_OBJECT, 3);
        // The first two keys only take up places, so that do* lands in position 3, where the
        // loader is put below.
        for (const char *key : {"a", "b", "do*"})
            Init_Blank(Append_Context(sys_stand_in, nullptr, types_fixture::Spelling(key)));
        Copy_Cell_Value(CTX_VAR(sys_stand_in, 3), Select_Canon_In_Context(
            Lib_Context, STR_CANON(types_fixture::Spelling(name))));
        Manage_Series(sys_stand_in);
        // Once managed, the context could be collected during a script, so it stays guarded until
        // TearDown.
        Push_Guard_Node(sys_stand_in);
        Sys_Context = sys_stand_in;
    }
};


TEST_F(Do_Natives, DoOfArraysActionsAndErrors)
{
    // Expected text is the molded result, the category and id of a raised error, or "threw" with
    // the label and value of an uncaught throw. An empty block gives void, while a blank gives
    // null.
    Run_Cases({
        {"do [add2 1 2]", "3"},
        {"do [1 2]", "2"},
        {"do []", "#[void]"},
        {"do _", "null"},
        {"do [throw-it 5 6]", "threw thrown 5"},
        {"f: func* [] [7] do :f", "7"},
        {"f: func* [<local> x] [x: 8] do :f", "8"},
        {"do :add2", "Script/use-eval-for-eval"},
        {"do :flags-only", "Script/use-eval-for-eval"},
        {"do boom", "_/_ boom"},
        {"do 10", "Script/expect-arg"},
    });
}

TEST_F(Do_Natives, DoOfScriptSourcesGoesThroughTheSysLoader)
{
    // This has to come before the loader is installed, since afterwards the same script gives an
    // echo and no error.
    EXPECT_EQ(Run("do \"1 + 2\""),
              "_/_ DO of a script source needs sys/do*, the script loader, which is not loaded");

    Define("loader", "[source [any-value!] args [<opt> any-value!] only [logic!]]", &Echo_Args);
    Install_Sys_Do_P("loader");
    Run_Cases({
        {"do \"1 + 2\"", "[\"1 + 2\" _ #[false]]"},
        {"do/only %file.ox", "[%file.ox _ #[true]]"},
        {"do/args <tag> [a]", "[<tag> [a] #[false]]"},
    });
}

TEST_F(Do_Natives, DoOfAFrameRunsItOnce)
{
    // DO uses the frame up, so a second DO finds it expired. In the g cases x is 5 at first, below
    // 6, so fr is stored; the rerun has x at 10, skips the WHEN and returns 10 + 1 = 11 without
    // storing fr again.
    Run_Cases({
        {"fr: make-frame :add2 fr/a: 1 fr/b: 2 do fr", "3"},
        {"fr: make-frame :add2 fr/a: 1 fr/b: 2 do fr do fr", "Script/expired-frame"},
        {"fr: make-frame :add2 fr/a: 1 do fr", "Script/arg-required"},
        {"fr: make-frame :maybe2 fr/a: 1 do fr", "[1 _]"},
        // A function's own frame, taken while it runs.
        {"h: func* [x] [do binding-of 'x] h 1",
            "_/_ Use REDO to restart a running FRAME! (not DO)"},
        // One that survived its call runs again, once.
        {"g: func* [x] [when lesser? x 6 [fr: binding-of 'x] add2 x 1]"
            " g 5 fr/x: 10 do fr", "11"},
        {"g: func* [x] [when lesser? x 6 [fr: binding-of 'x] add2 x 1]"
            " g 5 fr/x: 10 do fr do fr", "Script/expired-frame"},
        {"fr: make-frame :add2 fr/a: 1 fr/b: 2 catch-it [do fr]", "3"},
    });
}

TEST_F(Do_Natives, DoAndEvaluateOfVariadics)
{
    // With add2 1 2 10, DO runs to the end and gives 10. EVALUATE takes a single step, so x
    // becomes 3 and the final x in the script shows it.
    Run_Cases({
        // A variadic over the caller's code runs the rest of it.
        {"f: func* [v [<...> any-value!]] [do v] f add2 1 2 10", "10"},
        {"f: func* [v [<...> any-value!]] [do v] f", "#[void]"},
        {"x: 0 f: func* [v [<...> any-value!]] [evaluate @x v] f add2 1 2 10 x", "3"},
        {"f: func* [v [<...> any-value!]] [evaluate v] f", "null"},
    });

    // A variadic on the left reads a block through a shared position.
    Run("lf: func* [v [<...> any-value!]] [do v] 0");
    Run("lf2: func* [v [<...> any-value!]] [evaluate v evaluate v] 0");
    Run("lf3: func* [v [<...> any-value!]] [do v do v] 0");
    Enfix("lf");
    Enfix("lf2");
    Enfix("lf3");
    // The left side holds just the 5, so the second read is already at the end: EVALUATE then
    // gives null, and DO gives void.
    Run_Cases({
        {"5 lf", "5"},
        {"5 lf2", "null"},
        {"5 lf3", "#[void]"},
    });
}

TEST_F(Do_Natives, EvaluateStepsAndSetsItsVariable)
{
    // The result is the position after one step. A block of one value leaves [], and only a step
    // from the end gives null, so a loop can tell the last value from no value. The variable keeps
    // its old value at the end and on a throw.
    Run_Cases({
        {"evaluate [add2 1 2 10]", "[10]"},
        {"evaluate [10]", "[]"},
        {"evaluate []", "null"},
        {"evaluate _", "null"},
        {"x: 0 evaluate @x [add2 1 2 10] x", "3"},
        {"x: 5 evaluate @x [] x", "5"},
        {"x: 0 evaluate @(_) [1] x", "0"},
        {"x: 0 evaluate @('x) [7] x", "7"},
        {"evaluate @(1) [1]", "_/_ @(...) for EVALUATE must be BLANK!/ANY-WORD!/ANY-PATH!"},
        {"evaluate/set [1] 'x",
            "_/_ EVALUATE/SET deprecated: use EVALUATE @var or EVALUATE @(lit var:)"},
        {"catch-it [evaluate [throw-it 3 4]]", "3"},
        {"x: 1 catch-it [evaluate @x [throw-it 3 4]] x", "1"},
        {"sync-invisibles [a]", "[a]"},
        {"sync-invisibles []", "null"},
    });
}

TEST_F(Do_Natives, ReevalTakesTheRestOfItsExpression)
{
    // Unlike DO, REEVAL returns a block as it is, without running it.
    Run_Cases({
        {"reeval :add2 1 2", "3"},
        {"reeval [a b]", "[a b]"},
        {"reeval :add2 1", "Script/no-arg"},
    });
}

TEST_F(Do_Natives, AppliqueFillsAFrameByName)
{
    // The def block runs with the parameter words bound to the new frame. In the throwing case b
    // is never set, so the 4 shows that the throw left before add2 was called.
    Run_Cases({
        {"applique 'add2 [a: 1 b: 2]", "3"},
        {"applique :refs [a: 1 x: 5]", "[1 5 _ _]"},
        {"applique :refs [a: 1 flag: true]", "[1 _ _ /flag]"},
        {"applique 'refs/x [a: 1 x: 2]", "[1 2 _ _]"},
        // Words that are not parameters keep their binding.
        {"z: 0 applique 'add2 [a: 1 b: 2 z: 9] z", "9"},
        {"n: 1 applique 'n []", "Script/invalid-arg"},
        {"catch-it [applique 'add2 [a: throw-it 4]]", "4"},
        // A null left in a slot is a null argument; /opt gathers it from
        // the ended call instead.
        {"applique 'add2 [a: 1]", "Script/arg-required"},
        {"applique/opt 'add2 [a: 1]", "Script/no-arg"},
        {"applique/opt 'maybe2 [a: 1]", "[1 _]"},
    });
}

TEST_F(Do_Natives, RedoRestartsARunningFrame)
{
    // Redo keeps the variables as they stand. From f 0, x goes to 1, 2 and then 3, where the WHEN
    // stops it; if the argument were reset to 0, the loop would not end.
    Run_Cases({
        {"f: func* [x] [x: add2 x 1 when lesser? x 3 [redo 'return] x] f 0", "3"},
        {"n: 0 f: func* [x] [n: add2 n 1 when lesser? n 4 [redo binding-of 'x] x] f 7 n", "4"},
        {"g: func* [x] [fr: binding-of 'x x] g 1 redo fr",
            "_/_ Use DO to start a not-currently running FRAME! (not REDO)"},
        {"g: func* [x] [when lesser? x 2 [fr: binding-of 'x] x] g 1 fr/x: 5 do fr redo fr",
            "Script/expired-frame"},
        {"g: func* [x] [x] f: func* [x] [redo/other 'return :g] f 1",
            "_/_ /OTHER function passed to REDO has incompatible FRAME!"},
        {"redo 'zzz", "_/_ Context of restartee in REDO is not a FRAME!"},
    });
    // A sibling of the same frame layout takes the frame over.
    EXPECT_EQ(Run("f: func* [x] [when lesser? x 0 [redo/other 'return :s] x]"
                  " s: specialize* :f [x: 5] f -1"), "5");
}

TEST_F(Do_Natives, ShoveFeedsTheLeftIntoTheRight)
{
    // Specializing with an empty block gives separate actions to mark as enfix, so SHOVE itself
    // stays prefix for the shove/set cases.
    Run("sh: specialize* :shove [] 0");
    Run("she: specialize* 'shove/enfix [] 0");
    Enfix("sh");
    Enfix("she");
    // In the longer sums the left is 1 + 2 = 3. SH completes the right operand first, 3 * (3 + 1)
    // = 12, while SHE takes just the 3, so 3 * 3 + 1 = 10.
    Run_Cases({
        {"10 sh add2 1", "11"},
        {"1 plus 2 she times 3", "9"},
        // The right side completes as an argument would, or with /enfix
        // as the right side of an enfix action.
        {"1 plus 2 sh times 3 plus 1", "12"},
        {"1 plus 2 she times 3 plus 1", "10"},
        {"x: 10 shove/set x: add2 1", "11"},
        {"x: 10 shove/set x: add2 1 x", "11"},
        {"7 sh", "7"},
        {"7 sh \"t\"", "_/_ SHOVE's immediate right must be ACTION! or SET-XXX! type"},
        {"7 sh y: y", "7"},
        {"7 sh (:add2) 1", "8"},
        {"7 sh ()", "_/_ GROUP! passed to SHOVE did not evaluate to content"},
        {"shove/set 1 add2 1", "_/_ Left hand side must be SET-WORD! or SET-PATH!"},
    });
}

TEST_F(Do_Natives, DoesOfAValueDoesItAtEachCall)
{
    // This must run before Install_Native_Do, while there is no table to take DO from.
    EXPECT_EQ(Run("f: func* [] [7] does :f"),
              "_/_ DOES of an evaluated value needs the DO native, not made yet");
    Install_Native_Do();
    // Making d does not run f: the two calls bring n to 2, and a run at creation would make it 3.
    // A value DO does not accept, such as 10, is refused by DOES at once.
    Run_Cases({
        {"n: 0 f: func* [] [n: add2 n 1] d: does :f d d n", "2"},
        {"d: does (boom) d", "_/_ boom"},
        {"d: does :add2 d", "Script/use-eval-for-eval"},
        {"does 10", "Script/expect-arg"},
    });
}

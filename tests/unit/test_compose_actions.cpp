// Actions made from other actions: ADAPT*, ENCLOSE*, CHAIN*, AUGMENT*,
// HIJACK and TYPECHECKER over test natives and interpreted functions, and
// the generic dispatcher's choice of hook for a quoted value.
//
// A FRAME! is run here by DO-FRAME, a test native that calls the frame's
// action on the frame's variables, checked again as they stand.

#include "interpreted-fixture.hpp"

#include "sys-api.hpp"
#include "sys-ext.hpp"
#include "sys-freeze.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-error.hpp"

OXL_R N_adapt_p(OXLFRM *frame_);
OXL_R N_enclose_p(OXLFRM *frame_);
OXL_R N_chain_p(OXLFRM *frame_);
OXL_R N_augment_p(OXLFRM *frame_);
OXL_R N_hijack(OXLFRM *frame_);
OXL_R N_typechecker(OXLFRM *frame_);
OXL_R N_specialize_p(OXLFRM *frame_);

namespace {

// DO-FRAME f: runs the FRAME!'s phase on a new frame holding its variables.
const OXLVAL *Do_Frame(OXLFRM *frame_)
{
    const OXLVAL *frame = FRM_ARG(frame_, 2);
    OXLCTX *c = VAL_CONTEXT(frame);  // fails when the frame expired
    const RELVAL *archetype = CTX_ARCHETYPE(c);

    OXLFRM sub;
    Setup_Frame(&sub, TG_Frame_Feed_End, EVAL_MASK_DEFAULT);
    Set_Eval_Flag(&sub, EVAL_FLAG_ACTION_PUSHED);
    Enter_Frame(D_OUT, &sub);
    Push_Action(&sub, VAL_PHASE(archetype), EXTRA(Binding, archetype).node);
    Start_Action(&sub, nullptr, false);
    for (uint32_t n = 1; n <= CTX_LEN(c); ++n)
        Copy_Cell_Value(Prepare_Stack_Cell(sub.rootvar + n), CTX_VAR(c, n));
    sub.special = sub.arg;  // every argument is checked as it stands
    bool threw = (*PG_Eval_Maybe_Stale_Throws)(&sub);
    Leave_Frame(&sub);
    if (threw)
        return &PG_R_Thrown;
    D_OUT->header.bits &= ~CELL_FLAG_OUT_MARKED_STALE;
    return D_OUT;
}

// FRAME-ARGS f: the arguments a FRAME! holds, as a block (null as BLANK!).
const OXLVAL *Frame_Args(OXLFRM *frame_)
{
    OXLCTX *c = VAL_CONTEXT(FRM_ARG(frame_, 2));
    uint32_t dsp = DSP;
    for (uint32_t n = 1; n <= CTX_LEN(c); ++n) {
        uint8_t pclass = KIND_BYTE_UNCHECKED(CTX_KEY(c, n));
        if (pclass == OXL_P_LOCAL or pclass == OXL_P_RETURN)
            continue;
        const RELVAL *var = CTX_VAR(c, n);
        if (KIND_BYTE(var) == OXL_NULLED)
            Reset_Cell_Header_Tracked(DS_PUSH(), OXL_BLANK, 0);
        else
            Copy_Cell_Value(DS_PUSH(), var);
    }
    OXLARR *a = Pop_Stack_Values_Core(dsp, NODE_FLAG_MANAGED);
    return Init_Any_Series_At_Core(D_OUT, OXL_BLOCK, a, 0, nullptr);
}

const OXLVAL *Negate_Int(OXLFRM *frame_)
{
    return Init_Integer_Cell(D_OUT, -Int_Arg(frame_, 2));
}

const OXLVAL *Add_Ten(OXLFRM *frame_)
{
    return Init_Integer_Cell(D_OUT, Int_Arg(frame_, 2) + 10);
}

// The generic hook the tests put in INTEGER!'s row: it answers the verb
// `probe` and no other.
OXL_R T_Probe_Only(OXLFRM *frame_, const OXLVAL *verb)
{
    const OXLSTR *spelling = VAL_WORD_SPELLING(verb);
    std::string name(reinterpret_cast<const char *>(STR_HEAD(spelling)), STR_SIZE(spelling));
    if (name == "probe")
        return Init_Integer_Cell(D_OUT, 42);
    return R_UNHANDLED;
}

}  // namespace

class Compose : public Interpreted {
  protected:
    T_Hook saved_integer_generic = nullptr;

    void SetUp() override {
        Interpreted::SetUp();
        Startup_Api();  // the enclosure splices its outer action live
        Define("adapt*", "[return: [action!] adaptee [action! word! path!] prelude [block!]]",
               &N_adapt_p);
        Define("enclose*", "[return: [action!] inner [action! word! path!] outer [action! word! path!]]",
               &N_enclose_p);
        Define("chain*", "[return: [action!] pipeline [block!]]", &N_chain_p);
        Define("augment*", "[return: [action!] augmentee [action! word! path!] spec [block!]]",
               &N_augment_p);
        Define("hijack", "[return: [<opt> action!] victim [action! word! path!] hijacker [action! word! path!]]",
               &N_hijack);
        Define("typechecker", "[return: [action!] type [datatype! typeset!]]", &N_typechecker);
        Define("specialize*", "[specializee [action! word! path!] def [block!]]", &N_specialize_p);

        Define("do-frame", "[f [frame!]]", &Do_Frame);
        Define("frame-args", "[f [frame!]]", &Frame_Args);
        Define("neg", "[n [integer!]]", &Negate_Int);
        Define("add-ten", "[n [integer!]]", &Add_Ten);
        Define("refs", "[a /x [integer!] /y [integer!] /flag]", &Echo_Args);
        Define("echo2", "[a /x [integer!] /y [integer!] /flag]", &Echo_Args);
        Define("post", "[n [integer!]]", &Negate_Int, ACTION_FLAG_POSTPONES);

        saved_integer_generic = Kind_Hook_Table[OXL_INTEGER].generic;
        Kind_Hook_Table[OXL_INTEGER].generic = &T_Probe_Only;
        for (const char *verb : {"probe", "frob"}) {
            OXLACT *g = Define(verb, "[return: [<opt> any-value!] value [any-value!]]",
                               &Generic_Dispatcher);
            Init_Any_Word_Cell(ARR_AT(ACT_DETAILS(g), 0), OXL_WORD,
                               types_fixture::Spelling(verb));
        }
    }

    void TearDown() override {
        Kind_Hook_Table[OXL_INTEGER].generic = saved_integer_generic;
        Shutdown_Api();
        Interpreted::TearDown();
    }

    const RELVAL *Lib_Var(const char *name) {
        return Select_Canon_In_Context(
            Lib_Context, STR_CANON(types_fixture::Spelling(name)));
    }

    // The error the text raised, with the mold of its argument n.
    std::string Error_Arg(const std::string &text, uint32_t n) {
        OXLARR *a = Load(text);
        Push_Guard_Node(a);
        DECLARE_TEST_CELL(out);
        Init_End_Cell(out);
        OXLCTX *e = nullptr;
        std::string name = Failure([&] {
            if (Eval_Array_At_Throws(out, a, 0, SPECIFIED))
                Catch_Thrown_Arg(out, out);
        }, &e);
        Drop_Guard_Node(a);
        if (e == nullptr)
            return "no error";
        return name + " " + Show(ERR_ARG(e, n));
    }
};


TEST_F(Compose, AdaptRunsThePreludeOnTheFrame)
{
    Run_Cases({
        {"a: adapt* :add2 [a: add2 a 10] a 1 2", "13"},
        {"a: adapt* 'add2 [b: 0] a 1 2", "1"},
        // An adaptation of an adaptation runs the outer prelude first.
        {"a: adapt* :add2 [a: add2 a 10] b: adapt* :a [a: 0] b 1 2", "12"},
        // The prelude's RETURN is the adapted call's own.
        {"a: adapt* :add2 [return 5] a 1 2", "5"},
        // A prelude that throws leaves the adaptee unrun.
        {"n: 0 f: func* [x] [n: 1 x] a: adapt* :f [throw-it 7] catch-it [a 1]", "7"},
        {"n: 0 f: func* [x] [n: 1 x] a: adapt* :f [throw-it 7] catch-it [a 1] n", "0"},
        {"a: adapt* :add2 [b: \"x\"] a 1 2", "Script/phase-bad-arg-type"},
        {"x: 10 adapt* 'x []", "Script/invalid-arg"},
    });

    // The renewed check names the adaptee's parameter that the prelude broke.
    EXPECT_EQ(Error_Arg("a: adapt* :add2 [b: \"x\"] a 1 2", 3),
              "Script/phase-bad-arg-type b");
}

TEST_F(Compose, EncloseHandsTheFrameToTheOuterAction)
{
    Run_Cases({
        {"e: enclose* :add2 :do-frame e 1 2", "3"},
        {"e: enclose* :add2 func* [f] [neg do-frame f] e 1 2", "-3"},
        {"e: enclose* :add2 func* [f] [frame-args f] e 1 2", "[1 2]"},
        // The inner function's RETURN works on the frame it is given.
        {"f: func* [x] [return add2 x 1] e: enclose* :f :do-frame e 5", "6"},
        // An outer action that never runs the frame: the inner never runs.
        {"n: 0 f: func* [x] [n: 1] e: enclose* :f func* [fr] [10] e 5", "10"},
        {"n: 0 f: func* [x] [n: 1] e: enclose* :f func* [fr] [10] e 5 n", "0"},
        // The FRAME! outlives the call, with its arguments.
        {"e: enclose* :add2 func* [fr] [kept: fr 0] e 3 4 do-frame kept", "7"},
        {"e: enclose* :add2 func* [fr] [throw-it 8] catch-it [e 1 2]", "8"},
        {"x: 1 enclose* :add2 'x", "Script/invalid-arg"},
        {"x: 1 enclose* 'x :add2", "Script/invalid-arg"},
    });
}

TEST_F(Compose, ChainFeedsEachResultToTheNext)
{
    Run_Cases({
        {"c: chain* :[:add2 :neg] c 1 2", "-3"},
        {"c: chain* :[:add2] c 1 2", "3"},
        // add2 first, then add-ten, then neg: any other order differs.
        {"c: chain* :[:add2 :add-ten :neg] c 1 2", "-13"},
        {"c: chain* :[:add2 :neg] add2 c 1 2 100", "97"},
        {"chain* :[:add2 10]", "Script/bad-value"},
        {"chain* []", "Script/invalid-arg"},
        {"c: chain* :[:add2 :neg] c \"x\" 2", "Script/expect-arg"},
    });

    // The pipeline is frozen so it cannot change under the chain.
    EXPECT_EQ(Run("p: :[:add2 :neg] c: chain* p c 1 1"), "-2");
    EXPECT_TRUE(Is_Value_Frozen(Lib_Var("p")));
}

TEST_F(Compose, OnlyAdaptKeepsTheLookBackFlags)
{
    EXPECT_EQ(Run("a: adapt* :post [] e: enclose* :post :do-frame c: chain* :[:post] a 1"), "-1");
    EXPECT_TRUE(Get_Action_Flag(VAL_ACTION(Lib_Var("a")), ACTION_FLAG_POSTPONES));
    EXPECT_FALSE(Get_Action_Flag(VAL_ACTION(Lib_Var("e")), ACTION_FLAG_POSTPONES));
    EXPECT_FALSE(Get_Action_Flag(VAL_ACTION(Lib_Var("c")), ACTION_FLAG_POSTPONES));
}

TEST_F(Compose, AugmentAddsParametersTheAugmenteeDoesNotSee)
{
    Run_Cases({
        {"f: func* [a] [a] g: augment* :f [extra [integer!]] g 1 2", "1"},
        {"f: func* [a] [a] g: augment* :f [extra [integer!]] h: adapt* :g [a: add2 a extra] h 1 2", "3"},
        {"f: func* [a] [a] g: augment* :f [extra [integer!]] g 1 \"x\"", "Script/expect-arg"},
        // The augmentee's body is not bound to the added parameter.
        {"extra: 7 f: func* [a] [extra] g: augment* :f [extra] g 1 2", "7"},
        {"f: func* [a] [a] augment* :f [a]", "Script/dup-vars"},
        // A specialized augmentee keeps its fixed values.
        {"s: specialize* :add2 [a: 5] g: augment* :s [extra] h: adapt* :g [b: add2 b extra] h 1 2", "8"},
        {"x: 1 augment* 'x []", "Script/invalid-arg"},
    });
}

TEST_F(Compose, HijackMakesEveryReferenceRunTheHijacker)
{
    Run_Cases({
        {"foo: func* [x] [add2 x 1] bar: func* [x] [add2 x 100] keep: :foo hijack 'foo :bar keep 1", "101"},
        {"hijack 'add2 :add2", "null"},
        // Same frame layout: the victim takes over the hijacker's details.
        {"s1: specialize* :add2 [a: 1] s2: specialize* :add2 [a: 100] hijack 's1 :s2 s1 5", "105"},
        // Another layout: the victim gathers its own arguments, refinements
        // included, and hands them over.
        {"h: adapt* :echo2 [a: add2 a 1000] hijack 'refs :h refs/y/x 1 2 3", "[1001 3 2 _]"},
        {"h: adapt* :echo2 [a: add2 a 1000] hijack 'refs :h refs/flag 1", "[1001 _ _ /flag]"},
        {"h: adapt* :echo2 [a: add2 a 1000] hijack 'refs :h refs 1", "[1001 _ _ _]"},
        {"x: 1 hijack 'x :add2", "_/_ Victim of HIJACK must be an ACTION!"},
        {"x: 1 hijack 'add2 'x", "_/_ Hijacker in HIJACK must be an ACTION!"},
    });

    // The result is the victim itself.
    EXPECT_EQ(Run("foo: func* [x] [x] bar: func* [x] [0] r: hijack 'foo :bar r 5"), "0");
    EXPECT_EQ(VAL_ACTION(Lib_Var("r")), VAL_ACTION(Lib_Var("foo")));
}

TEST_F(Compose, TypecheckersTestTheirArgument)
{
    Run_Cases({
        {"i?: typechecker integer! i? 10", "#[true]"},
        {"i?: typechecker integer! i? [10]", "#[false]"},
        {"i?: typechecker integer! f: func* [] [] i? f", "#[false]"},
        {"s?: typechecker any-series! s? [1]", "#[true]"},
        {"s?: typechecker any-series! s? 1", "#[false]"},
        {"typechecker 10", "Script/expect-arg"},
    });
}

TEST_F(Compose, CustomTypeCheckersTellCustomTypesApart)
{
    const RELVAL *image_type = ARR_AT(PG_Extension_Types, EXT_TYPE_IMAGE);
    const RELVAL *vector_type = ARR_AT(PG_Extension_Types, EXT_TYPE_VECTOR);
    Copy_Cell_Value(Append_Context(Lib_Context, nullptr, types_fixture::Spelling("image-type")), image_type);

    struct { const RELVAL *type; bool expected; } cases[] = {
        {image_type, true},
        {vector_type, false},
    };
    RELVAL *v = Append_Context(Lib_Context, nullptr, types_fixture::Spelling("v"));
    for (const auto &c : cases) {
        Reset_Cell_Header_Tracked(v, OXL_CUSTOM, 0);
        EXTRA(Any, v).node = NOD(VAL_TYPE_CUSTOM(c.type));
        EXPECT_EQ(Run("c?: typechecker image-type c? v"), c.expected ? "#[true]" : "#[false]");
    }
    EXPECT_EQ(Run("c?: typechecker image-type c? 1"), "#[false]");
}

TEST_F(Compose, GenericsDispatchOnTheCellKind)
{
    Run_Cases({
        {"probe 10", "42"},
        {"probe ''10", "42"},  // the quoted INTEGER! goes to INTEGER!'s hook
        {"frob 10", "Script/cannot-use"},
    });
    EXPECT_EQ(Error_Arg("frob 10", 2), "Script/cannot-use #[datatype! integer!]");
}

// The hook refuses a quoted value in the name of its datatype, QUOTED!.
// Disabled until the generic dispatcher names VAL_TYPE of the argument.
TEST_F(Compose, GenericOnAQuotedValueRefusedAsQuoted)
{
    EXPECT_EQ(Error_Arg("frob ''10", 2), "Script/cannot-use #[datatype! quoted!]");
}

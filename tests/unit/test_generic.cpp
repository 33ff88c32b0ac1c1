// The generic actions and natives made from specs: Make_Native, the
// `generic` native, the generic dispatcher choosing a hook row by the first
// argument's datatype (or by an extension value's own type record), the
// cannot-use failure of an unanswered verb, and GETIFY, SETIFY, SYMIFY.
//
// Natives and dispatchers are called here on a frame record laid out by
// hand (a varlist whose slots hold the arguments), so that what is tested is
// the code of this layer and not argument gathering.

#include <cstring>
#include <vector>

#include "function-fixture.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-quoted.hpp"

OXL_R N_generic(OXLFRM *frame_);
OXL_R N_getify(OXLFRM *frame_);
OXL_R N_setify(OXLFRM *frame_);
OXL_R N_symify(OXLFRM *frame_);

namespace {

// The hooks under test answer `add` only: integers with the sum, decimals
// with the sum as a decimal, extension values with 42.
OXL_R T_Test_Integer(OXLFRM *f, const OXLVAL *verb)
{
    if (VAL_WORD_SYM(verb) != SYM_ADD)
        return R_UNHANDLED;
    return Init_Integer_Cell(
        FRM_OUT(f), Cell_Int64(FRM_ARG(f, 2)) + Cell_Int64(FRM_ARG(f, 3)));
}

OXL_R T_Test_Decimal(OXLFRM *f, const OXLVAL *verb)
{
    if (VAL_WORD_SYM(verb) != SYM_ADD)
        return R_UNHANDLED;
    return Init_Decimal_Cell(FRM_OUT(f), 0.5);
}

OXL_R T_Test_Custom(OXLFRM *f, const OXLVAL *verb)
{
    if (VAL_WORD_SYM(verb) != SYM_ADD)
        return R_UNHANDLED;
    return Init_Integer_Cell(FRM_OUT(f), 42);
}

}  // namespace

class GenericTest : public FunctionCore {
  protected:
    Kind_Hook_Row saved_integer{};
    Kind_Hook_Row saved_decimal{};

    // A frame record running `act` whose argument slots hold `args` (slot 1
    // being the RETURN's, left null).
    struct Hand_Frame {
        OXLFRM f;
        OXLVAL out;
        OXLARR *varlist;
    };
    std::vector<Hand_Frame *> frames;

    OXLFRM *Frame(OXLACT *act, std::vector<const OXLVAL *> args) {
        Hand_Frame *h = new Hand_Frame;
        std::memset(&h->f, 0, sizeof(h->f));
        Prepare_Stack_Cell(&h->out);
        uint32_t num = ACT_NUM_PARAMS(act);
        h->varlist = New_Array_Core(num + 2, SERIES_MASK_VARLIST);
        RELVAL *rootvar = ARR_HEAD(h->varlist);
        Reset_Cell_Header_Tracked(rootvar, OXL_FRAME, CELL_MASK_CONTEXT);
        PAYLOAD(Any, rootvar).first.node = NOD(h->varlist);
        PAYLOAD(Any, rootvar).second.node = NOD(ACT_PARAMLIST(act));
        EXTRA(Binding, rootvar).node = nullptr;
        LINK(h->varlist).node = ACT_PARAMLIST(act);
        MISC(h->varlist).node = nullptr;
        for (uint32_t n = 1; n <= num; ++n) {
            RELVAL *slot = ARR_AT(h->varlist, n);
            if (n >= 2 and n - 2 < args.size())
                Copy_Cell_Value(slot, args[n - 2]);
            else
                Reset_Cell_Header_Tracked(slot, OXL_NULLED, 0);
        }
        Set_Array_Len_And_Terminate(h->varlist, num + 1);
        h->f.varlist = h->varlist;
        h->f.rootvar = KNOWN(ARR_HEAD(h->varlist));
        h->f.out = &h->out;
        frames.push_back(h);
        return &h->f;
    }

    void SetUp() override {
        FunctionCore::SetUp();
        saved_integer = Kind_Hook_Table[OXL_INTEGER];
        saved_decimal = Kind_Hook_Table[OXL_DECIMAL];
        Kind_Hook_Table[OXL_INTEGER].generic = &T_Test_Integer;
        Kind_Hook_Table[OXL_DECIMAL].generic = &T_Test_Decimal;
    }

    void TearDown() override {
        for (Hand_Frame *h : frames) {
            Free_Unmanaged_Series(h->varlist);
            delete h;
        }
        Kind_Hook_Table[OXL_INTEGER] = saved_integer;
        Kind_Hook_Table[OXL_DECIMAL] = saved_decimal;
        FunctionCore::TearDown();
    }

    // A SET-WORD! of the name bound to a new variable of the lib context.
    static OXLVAL *Lib_Set_Word(RELVAL *out, const char *name) {
        Word(out, name, OXL_SET_WORD);
        Append_Context(Lib_Context, out, nullptr);
        return KNOWN(out);
    }

    // Runs the generic native for `name: generic [spec]`; the new action.
    OXLACT *Make_Generic(const char *name, const std::string &spec) {
        OXLVAL verb;
        Prepare_Stack_Cell(&verb);
        Lib_Set_Word(&verb, name);
        OXLVAL block;
        Prepare_Stack_Cell(&block);
        Block(&block, spec);

        // A stand-in action with the generic native's own parameters.
        OXLVAL native_spec;
        Prepare_Stack_Cell(&native_spec);
        Block(&native_spec, "return: [void!] :verb [set-word!] spec [block!]");
        OXLACT *generic = Make_Action(
            Make_Paramlist_Managed_May_Fail(&native_spec, MKF_RETURN | MKF_TAG_KEYWORDS),
            &N_generic, nullptr, nullptr, 2);

        OXLFRM *f = Frame(generic, {&verb, &block});
        OXL_R r = N_generic(f);
        EXPECT_EQ(r, FRM_OUT(f));
        EXPECT_EQ(KIND_BYTE(FRM_OUT(f)), OXL_VOID);

        const RELVAL *var = Try_Word_Var(&verb, SPECIFIED);
        EXPECT_EQ(KIND_BYTE(var), OXL_ACTION);
        return VAL_ACTION(var);
    }

    static constexpr const char *ADD_SPEC =
        "\"Returns the addition of two values.\""
        " return: [<requote> any-scalar! date! binary!]"
        " value1 [<dequote> any-scalar! date! binary!]"
        " value2";

    static OXLVAL *Int(RELVAL *out, int64_t i) { return Init_Integer_Cell(out, i); }
};

TEST_F(GenericTest, GenericNativeMakesAVerbAction)
{
    OXLACT *add = Make_Generic("add", ADD_SPEC);

    EXPECT_TRUE(Get_Action_Flag(add, ACTION_FLAG_IS_NATIVE));
    EXPECT_TRUE(Get_Action_Flag(add, ACTION_FLAG_HAS_RETURN));
    EXPECT_EQ(ACT_DISPATCHER(add), &Generic_Dispatcher);
    EXPECT_EQ(Keys(ACT_PARAMLIST(add)), "return/57 value1/52 value2/52");

    const RELVAL *verb = ARR_AT(ACT_DETAILS(add), 0);
    EXPECT_EQ(KIND_BYTE(verb), OXL_WORD);
    EXPECT_EQ(VAL_WORD_SYM(verb), SYM_ADD);
    const RELVAL *lib = ARR_AT(ACT_DETAILS(add), 1);
    ASSERT_EQ(KIND_BYTE(lib), OXL_OBJECT);
    EXPECT_EQ(VAL_CONTEXT(lib), Lib_Context);

    // Extension values reach every generic: CUSTOM! is admitted in the
    // RETURN and in the first evaluated argument.
    EXPECT_TRUE(TYPE_CHECK(ACT_PARAM(add, 1), OXL_CUSTOM));
    EXPECT_TRUE(TYPE_CHECK(ACT_PARAM(add, 2), OXL_CUSTOM));
    EXPECT_TRUE(TYPE_CHECK(ACT_PARAM(add, 2), OXL_INTEGER));
    EXPECT_FALSE(TYPE_CHECK(ACT_PARAM(add, 2), OXL_TEXT));

    // The first argument of the normal class gets the bit, not a quoted one.
    OXLACT *q = Make_Generic("open", ":spec [word!] target [port!]");
    EXPECT_FALSE(TYPE_CHECK(ACT_PARAM(q, 2), OXL_CUSTOM));
    EXPECT_TRUE(TYPE_CHECK(ACT_PARAM(q, 3), OXL_CUSTOM));
}

TEST_F(GenericTest, DispatchGoesByTheFirstArgument)
{
    OXLACT *add = Make_Generic("add", ADD_SPEC);

    OXLVAL one, two, half;
    Prepare_Stack_Cell(&one);
    Prepare_Stack_Cell(&two);
    Prepare_Stack_Cell(&half);
    Int(&one, 1);
    Int(&two, 2);
    Init_Decimal_Cell(&half, 2.0);

    OXLFRM *f = Frame(add, {&one, &two});
    const OXLVAL *r = Generic_Dispatcher(f);
    ASSERT_EQ(r, FRM_OUT(f));
    ASSERT_EQ(KIND_BYTE(r), OXL_INTEGER);
    EXPECT_EQ(Cell_Int64(r), 3);

    OXLFRM *g = Frame(add, {&half, &one});
    r = Generic_Dispatcher(g);
    EXPECT_EQ(KIND_BYTE(r), OXL_DECIMAL);  // the decimal hook answered

    // A quoted first argument goes to the hook of its unquoted kind.
    OXLVAL quoted;
    Prepare_Stack_Cell(&quoted);
    Int(&quoted, 5);
    Add_Quote_Levels(&quoted, 1);
    OXLFRM *h = Frame(add, {&quoted, &two});
    r = Generic_Dispatcher(h);
    ASSERT_EQ(KIND_BYTE(r), OXL_INTEGER);
    EXPECT_EQ(Cell_Int64(r), 7);
}

TEST_F(GenericTest, UnansweredVerbFailsCannotUse)
{
    OXLACT *subtract = Make_Generic(
        "subtract", "value1 [<dequote> any-scalar! date! binary!] value2");
    OXLVAL one;
    Prepare_Stack_Cell(&one);
    Int(&one, 1);
    OXLFRM *f = Frame(subtract, {&one, &one});

    OXLCTX *error = nullptr;
    EXPECT_EQ(Failure([&] { Generic_Dispatcher(f); }, &error), "Script/cannot-use");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(KIND_BYTE(ERR_ARG(error, 1)), OXL_WORD);
    EXPECT_EQ(VAL_WORD_SYM(ERR_ARG(error, 1)), SYM_SUBTRACT);
    ASSERT_EQ(KIND_BYTE(ERR_ARG(error, 2)), OXL_DATATYPE);
    EXPECT_EQ(VAL_TYPE_KIND_OR_CUSTOM(ERR_ARG(error, 2)), OXL_INTEGER);
}

TEST_F(GenericTest, ExtensionValuesUseTheirOwnRow)
{
    OXLACT *add = Make_Generic("add", ADD_SPEC);
    OXLCUST *image = Hook_Datatype(
        "http://datatypes.oxlan.info/image", "test image",
        &T_Test_Custom, &PD_Fail, &CT_Fail, &MAKE_Fail, &TO_Fail, &MF_Fail);

    OXLVAL v, one;
    Prepare_Stack_Cell(&v);
    Prepare_Stack_Cell(&one);
    Reset_Cell_Header_Tracked(&v, OXL_CUSTOM, 0);
    EXTRA(Any, &v).node = NOD(image);
    Int(&one, 1);

    OXLFRM *f = Frame(add, {&v, &one});
    const OXLVAL *r = Generic_Dispatcher(f);
    ASSERT_EQ(KIND_BYTE(r), OXL_INTEGER);
    EXPECT_EQ(Cell_Int64(r), 42);

    Unhook_Datatype(image);
}

TEST_F(GenericTest, MakeNativeReadsEachEntryForm)
{
    OXLARR *items = Scan_Bound(
        "first: native [x]"
        " second: enfix native/body [\"Second.\" y] [y + 1]"
        " third: native [return: [integer!]]");
    OXLVAL lib;
    Prepare_Stack_Cell(&lib);
    Init_Object(&lib, Lib_Context);

    const RELVAL *item = ARR_HEAD(items);
    RELVAL *first = Make_Native(&item, SPECIFIED, &N_getify, &lib);
    EXPECT_EQ(KIND_BYTE(item), OXL_SET_WORD);  // at `second:`
    RELVAL *second = Make_Native(&item, SPECIFIED, &N_setify, &lib);
    RELVAL *third = Make_Native(&item, SPECIFIED, &N_symify, &lib);
    EXPECT_TRUE(IS_END(item));

    OXLACT *a = VAL_ACTION(first);
    OXLACT *b = VAL_ACTION(second);
    OXLACT *c = VAL_ACTION(third);
    for (OXLACT *act : {a, b, c}) {
        EXPECT_TRUE(Get_Action_Flag(act, ACTION_FLAG_IS_NATIVE));
        EXPECT_TRUE(Get_Action_Flag(act, ACTION_FLAG_HAS_RETURN));
        EXPECT_EQ(VAL_PARAM_SYM(ACT_PARAM(act, 1)), SYM_RETURN);
        EXPECT_EQ(VAL_CONTEXT(ARR_AT(ACT_DETAILS(act), 1)), Lib_Context);
    }
    EXPECT_FALSE(Get_Action_Flag(a, ACTION_FLAG_ENFIXED));
    EXPECT_TRUE(Get_Action_Flag(b, ACTION_FLAG_ENFIXED));
    EXPECT_EQ(ACT_DISPATCHER(b), &N_setify);
    EXPECT_EQ(KIND_BYTE(ARR_AT(ACT_DETAILS(a), 0)), OXL_BLANK);
    EXPECT_EQ(Molded(ARR_AT(ACT_DETAILS(b), 0)), "[y + 1]");
    EXPECT_EQ(Keys(ACT_PARAMLIST(c)), "return/57");
    EXPECT_EQ(VAL_TYPESET_BITS(ACT_PARAM(c, 1)), FLAGIT_KIND(OXL_INTEGER));

    // Each name became a new variable of the module.
    OXLVAL word;
    Prepare_Stack_Cell(&word);
    Lib_Word(&word, "second");
    EXPECT_EQ(VAL_ACTION(Try_Word_Var(&word, SPECIFIED)), b);
}

TEST_F(GenericTest, GetifySetifySymify)
{
    OXLVAL spec;
    Prepare_Stack_Cell(&spec);
    Block(&spec, "value [<blank> any-value!]");
    OXLACT *act = Make_Action(
        Make_Paramlist_Managed_May_Fail(&spec, MKF_RETURN | MKF_TAG_KEYWORDS),
        &N_getify, nullptr, nullptr, 2);

    struct Case {
        const char *source;      // the argument, scanned
        OXL_R (*native)(OXLFRM *);
        const char *expected;    // the result, molded
    };
    const Case cases[] = {
        {"'a", &N_getify, "':a"},
        {"a/b:", &N_getify, ":a/b"},
        {"@(x)", &N_getify, ":(x)"},
        {":a", &N_setify, "a:"},
        {"[a b]", &N_setify, "[a b]:"},
        {"a/b", &N_symify, "@a/b"},
        {"(x):", &N_symify, "@(x)"},
    };
    for (const Case &c : cases) {
        OXLARR *a = Scan_Bound(c.source);
        OXLFRM *f = Frame(act, {KNOWN(ARR_HEAD(a))});
        const OXLVAL *r = c.native(f);
        ASSERT_EQ(r, FRM_OUT(f)) << c.source;
        EXPECT_EQ(Molded(r), c.expected) << c.source;
    }

    OXLFRM *f = Frame(act, {&PG_Nulled_Cell});
    EXPECT_EQ(Failure([&] { N_getify(f); }), "_/_ Cannot GETIFY a NULL");
}

// Every native and generic spec of the boot block makes an action: the
// spec walker accepts the whole of the real notation, and Make_Native
// takes each natives-section entry form in table order.
TEST_F(GenericTest, EveryBootSpecMakesAnAction)
{
    OXLARR *boot = Scan_Bound(oxl_test::Unpack_Boot_Text());
    ASSERT_EQ(KIND_BYTE(ARR_HEAD(boot)), OXL_BLOCK);
    OXLARR *sections = Cell_Array(ARR_HEAD(boot));

    OXLVAL lib;
    Prepare_Stack_Cell(&lib);
    Init_Object(&lib, Lib_Context);

    const RELVAL *item = Cell_Array_At(ARR_AT(sections, 3));
    uint32_t count = 0;
    while (NOT_END(item)) {
        ASSERT_LT(count, PG_Native_Count);
        ASSERT_EQ(KIND_BYTE(item), OXL_SET_WORD);
        std::string name = Spelled(VAL_WORD_SPELLING(item));
        RELVAL *var = nullptr;
        ASSERT_EQ(Failure([&] {
            var = Make_Native(&item, SPECIFIED, PG_Native_Functions[count], &lib);
        }), "no error") << name;
        OXLACT *act = VAL_ACTION(var);
        EXPECT_EQ(ACT_DISPATCHER(act), PG_Native_Functions[count]) << name;
        EXPECT_EQ(VAL_PARAM_SYM(ACT_PARAM(act, 1)), SYM_RETURN) << name;
        if (name == "generic") {
            EXPECT_TRUE(Get_Action_Flag(act, ACTION_FLAG_ENFIXED));
            EXPECT_TRUE(Get_Action_Flag(act, ACTION_FLAG_QUOTES_FIRST));
        }
        ++count;
    }
    EXPECT_EQ(count, PG_Native_Count);

    item = Cell_Array_At(ARR_AT(sections, 2));
    uint32_t generics = 0;
    while (KIND_BYTE(item) == OXL_SET_WORD) {
        std::string name = Spelled(VAL_WORD_SPELLING(item));
        ASSERT_EQ(KIND_BYTE(item + 1), OXL_WORD) << name;
        ASSERT_EQ(KIND_BYTE(item + 2), OXL_BLOCK) << name;
        OXLARR *paramlist = nullptr;
        ASSERT_EQ(Failure([&] {
            paramlist = Make_Paramlist_Managed_May_Fail(
                item + 2, MKF_RETURN | MKF_TAG_KEYWORDS);
        }), "no error") << name;
        EXPECT_EQ(VAL_PARAM_SYM(ARR_AT(paramlist, 1)), SYM_RETURN) << name;
        item += 3;
        ++generics;
    }
    EXPECT_EQ(generics, 41u);
    EXPECT_EQ(KIND_BYTE(item), OXL_BLANK);
}

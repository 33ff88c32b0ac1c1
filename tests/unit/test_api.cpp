// The embedding API from C++: the entry guard, handles and their release,
// the constructors and extractors with their failure messages, instructions
// and spliced values, memory blocks passed between host and interpreter,
// rescue and halt.
//
// The fixture stands up what start-up would: the frame stack, whose bottom
// frame runs the dummy action and owns the handles the tests make, and the
// API.

#include "function-fixture.hpp"

#include <atomic>
#include <cerrno>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <new>
#include <stdexcept>

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-api-memory.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-feed.hpp"
#include "sys-gc.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-stack.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"

DECLARE_NATIVE(api_transient);
DECLARE_NATIVE(checksum_core);

namespace {

std::string Message_Of(OXLCTX *e) {
    if (e == nullptr)
        return "no error";
    uint32_t size;
    const uint8_t *utf8 = Cell_UTF8_Size_At(&size, ERR_MESSAGE(e));
    return std::string(reinterpret_cast<const char *>(utf8), size);
}

std::string Handle_Text(const OXLVAL *v) {
    uint32_t size;
    const uint8_t *utf8 = Cell_UTF8_Size_At(&size, v);
    return std::string(reinterpret_cast<const char *>(utf8), size);
}

std::string Show(const RELVAL *v) {
    if (v == nullptr)
        return "null";
    OXLSTR *s = Copy_Mold_Value(v, 0);
    std::string text(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
    if (not IS_SER_MANAGED(s))
        Free_Unmanaged_Series(s);
    return text;
}

bool Is_Live_Handle(const OXLVAL *v) {
    return not IS_FREE_NODE(Singular_From_Cell(v));
}

class Api : public FunctionCore {
  protected:
    void SetUp() override {
        FunctionCore::SetUp();

        // What start-up would root through the system object, so that the
        // tests may collect.
        Push_Guard_Node(Lib_Context);
        Push_Guard_Node(PG_Error_Catalog);
        Push_Guard_Node(PG_Standard_Error);

        TG_Top_Frame = static_cast<OXLFRM *>(POINTER_TRASH_DEBUG);
        TG_Bottom_Frame = static_cast<OXLFRM *>(POINTER_TRASH_DEBUG);
        Startup_Frame_Stack();
        Startup_Api();
    }

    void TearDown() override {
        Shutdown_Api();
        EXPECT_EQ(TG_Top_Frame, TG_Bottom_Frame);
        Shutdown_Frame_Stack();
        while (TG_Reuse) {
            OXLARR *varlist = TG_Reuse;
            TG_Reuse = static_cast<OXLARR *>(LINK(varlist).node);
            GC_Kill_Series(varlist);
        }
        Drop_Guard_Node(PG_Standard_Error);
        Drop_Guard_Node(PG_Error_Catalog);
        Drop_Guard_Node(Lib_Context);
        FunctionCore::TearDown();
    }

    static void *Bottom_Varlist() {
        return TG_Bottom_Frame->varlist;
    }

    // A test native in lib, run by the dispatcher; with a module it is
    // flagged a native whose module context is that object.
    static OXLACT *Define(const char *name, const std::string &spec, OXLDISP dispatcher,
                          uintptr_t action_flags = 0, OXLCTX *module = nullptr) {
        OXLVAL block;
        Prepare_Stack_Cell(&block);
        Block(&block, spec);
        OXLARR *paramlist = Make_Paramlist_Managed_May_Fail(&block, MKF_RETURN | MKF_TAG_KEYWORDS);
        OXLACT *act = Make_Action(paramlist, dispatcher, nullptr, nullptr, 2);
        Reset_Cell_Header_Tracked(ARR_AT(ACT_DETAILS(act), 0), OXL_BLANK, 0);
        if (module) {
            Init_Object(ARR_AT(ACT_DETAILS(act), 1), module);
            Set_Array_Len_And_Terminate(ACT_DETAILS(act), 2);
            action_flags |= ACTION_FLAG_IS_NATIVE;
        }
        else
            Set_Array_Len_And_Terminate(ACT_DETAILS(act), 1);
        if (action_flags)
            Set_Action_Flag(act, action_flags);
        RELVAL *var = Append_Context(Lib_Context, nullptr, types_fixture::Spelling(name));
        Init_Action_Cell_Unbound(var, act);
        return act;
    }

    // The mold of a handle's value, which is released; "null" for null.
    static std::string Shown(OXLVAL *h) {
        std::string text = Show(h);
        oxlRelease(h);
        return text;
    }

    // What the code raised: "Category/id", or "_/_ message" for an error
    // that is only a message, "no error" when it ran through.
    template<class F>
    static std::string Fails(F &&code) {
        return Failure(code);
    }
};


//=//// ENTRY GUARD ///////////////////////////////////////////////////////=//

TEST_F(Api, EveryCallFormNeedsStartup)
{
    Shutdown_Api();
    OXL_EXPECT_PANIC(oxlInteger(1), "oxlStartup\\(\\) not called before API call");
    OXL_EXPECT_PANIC(oxlValueQ(oxlEND), "oxlStartup\\(\\) not called before API call");
    Startup_Api();
}


//=//// HANDLES ///////////////////////////////////////////////////////////=//

TEST_F(Api, HandleLayoutOwnerAndRelease)
{
    OXLVAL *h = oxlInteger(7);
    OXLARR *a = Singular_From_Cell(h);
    EXPECT_TRUE(Is_Api_Value(h));
    EXPECT_TRUE(IS_SER_MANAGED(a));
    EXPECT_TRUE(a->header.bits & NODE_FLAG_ROOT);
    EXPECT_TRUE(a->header.bits & SERIES_FLAG_FIXED_SIZE);
    EXPECT_EQ(static_cast<void *>(LINK(a).node), Bottom_Varlist());
    EXPECT_TRUE(IS_SER_MANAGED(TG_Bottom_Frame->varlist));

    Recycle();  // owned by a running frame: kept, its value too
    EXPECT_TRUE(Is_Live_Handle(h));
    EXPECT_EQ(7, Cell_Int64(h));

    oxlRelease(h);
    EXPECT_TRUE(IS_FREE_NODE(a));
    oxlRelease(nullptr);  // allowed, does nothing

    OXLVAL plain;
    Prepare_Stack_Cell(&plain);
    Init_Integer_Cell(&plain, 1);
    OXL_EXPECT_PANIC(oxlRelease(&plain), "Attempt to oxlRelease\\(\\) a non-API handle");
}

TEST_F(Api, ManageUnmanageAndReleaseMarks)
{
    OXLVAL *h = oxlBlank();
    oxlUnmanage(h);
    OXLARR *a = Singular_From_Cell(h);
    EXPECT_FALSE(IS_SER_MANAGED(a));
    EXPECT_EQ(nullptr, LINK(a).node);
    Recycle();  // indefinite lifetime: a root on its own
    EXPECT_TRUE(Is_Live_Handle(h));
    EXPECT_EQ("_/_ Attempt to oxlUnmanage() a handle with indefinite lifetime.",
              Fails([&] { oxlUnmanage(h); }));

    EXPECT_EQ(h, oxlManage(h));
    EXPECT_TRUE(IS_SER_MANAGED(a));
    EXPECT_EQ(static_cast<void *>(LINK(a).node), Bottom_Varlist());
    EXPECT_EQ("_/_ Attempt to oxlManage() a handle that's already managed.",
              Fails([&] { oxlManage(h); }));

    void *block = oxlMalloc(4);
    memset(block, 0, 4);
    EXPECT_EQ("_/_ oxlUnmanage() not yet implemented for oxlMalloc() data",
              Fails([&] { oxlUnmanage(block); }));
    oxlFree(block);

    // oxlR marks the array once; a second mark fails.
    EXPECT_EQ(static_cast<const void *>(a), oxlR(h));
    EXPECT_TRUE(a->header.bits & API_FLAG_RELEASE);
    EXPECT_EQ("_/_ Cannot apply oxlR() more than once to the same API value",
              Fails([&] { oxlR(h); }));
    OXLVAL plain;
    Prepare_Stack_Cell(&plain);
    Init_Integer_Cell(&plain, 1);
    EXPECT_EQ("_/_ Cannot apply oxlR() to non-API value", Fails([&] { oxlR(&plain); }));

    // Never spliced: still allocated until released.
    EXPECT_TRUE(Is_Live_Handle(h));
    oxlRelease(h);
}

TEST_F(Api, NativeArgumentsAndTheApiTransientHandle)
{
    // The native run in a frame of its own, as the evaluator would run it.
    OXLARR *paramlist = nullptr;
    {
        OXLVAL spec;
        Prepare_Stack_Cell(&spec);
        Block(&spec, "return: [integer!] value [<opt> any-value!]");
        paramlist = Make_Paramlist_Managed_May_Fail(&spec, MKF_RETURN | MKF_TAG_KEYWORDS);
    }
    OXLACT *act = Make_Action(paramlist, &N_api_transient, nullptr, nullptr, 1);
    Reset_Cell_Header_Tracked(ARR_AT(ACT_DETAILS(act), 0), OXL_BLANK, 0);
    Push_Guard_Node(paramlist);

    OXLVAL out;
    Prepare_Stack_Cell(&out);
    Reset_Cell_Header_Tracked(&out, OXL_VOID, 0);
    OXLFRM f;
    Setup_Frame(&f, TG_Frame_Feed_End, EVAL_MASK_DEFAULT);
    Enter_Frame(&out, &f);
    Push_Action(&f, act, nullptr);
    Start_Action(&f, nullptr, false);
    for (uint32_t n = 1; n <= FRM_NUM_ARGS(&f); ++n)
        Prepare_Stack_Cell(FRM_ARG(&f, n));  // filled here, not by fulfilment
    Init_Integer_Cell(FRM_ARG(&f, 2), 1020);
    EXPECT_EQ(&out, N_api_transient(&f));

    // The running native's arguments by name, any case.
    EXPECT_EQ(FRM_ARG(&f, 2), oxlArgR("VALUE", oxlEND));
    OXLVAL *copy = oxlArg("value", oxlEND);
    EXPECT_EQ(1020, Cell_Int64(copy));
    oxlRelease(copy);
    EXPECT_EQ("_/_ Unknown oxlArg(...) name.", Fails([] { oxlArg("nope", oxlEND); }));
    EXPECT_EQ("_/_ oxlArg() isn't actually variadic, it's arity-1",
              Fails([&] { oxlArgR("value", &out, oxlEND); }));
    Finish_Action(&f);
    Leave_Frame_Core(&f);

    ASSERT_EQ(OXL_INTEGER, KIND_BYTE(&out));
    const void *item = reinterpret_cast<const void *>(
        static_cast<intptr_t>(Cell_Int64(&out)));
    Recycle();  // the native's frame has ended: an unmanaged handle is no leak
    EXPECT_FALSE(IS_FREE_NODE(static_cast<const OXLSER *>(item)));

    EXPECT_EQ(1020, oxlUnboxInteger(item, oxlEND));
    EXPECT_TRUE(IS_FREE_NODE(static_cast<const OXLSER *>(item)));
    Drop_Guard_Node(paramlist);
}


//=//// CONSTRUCTORS AND EXTRACTORS ///////////////////////////////////////=//

TEST_F(Api, ConstructorsRoundTripThroughExtractors)
{
    OXLVAL *i = oxlInteger(-9000000000);
    OXLVAL *d = oxlDecimal(2.5);
    OXLVAL *t = oxlLogic(true);
    OXLVAL *c = oxlChar(0x10FFFF);
    OXLVAL *text = oxlText("h\xC3\xA9llo");
    OXLVAL *bin = oxlSizedBinary("\x01\x00\x02", 3);
    OXLVAL *v = oxlVoid();
    OXLVAL *b = oxlBlank();

    EXPECT_EQ(-9000000000, oxlUnboxInteger(i, oxlEND));
    EXPECT_EQ(-9000000000, oxlUnbox(i, oxlEND));
    EXPECT_EQ(2.5, oxlUnboxDecimal(d, oxlEND));
    EXPECT_EQ(-9000000000.0, oxlUnboxDecimalQ(i, oxlEND));
    EXPECT_EQ(1, oxlUnbox(t, oxlEND));
    EXPECT_EQ(0x10FFFFu, oxlUnboxChar(c, oxlEND));
    EXPECT_EQ(0x10FFFF, oxlUnbox(c, oxlEND));
    EXPECT_EQ(4, PAYLOAD(Char, c).size_then_encoded[0]);  // cached UTF-8
    EXPECT_EQ(OXL_VOID, KIND_BYTE(v));
    EXPECT_EQ(OXL_BLANK, KIND_BYTE(b));

    EXPECT_EQ(3u, oxlBinarySizeAt_internal(bin));
    EXPECT_EQ(0, memcmp(oxlBinaryHead_internal(bin), "\x01\x00\x02", 4));  // and a zero

    // Truth: blank false, integer 0 true, logic its value.
    EXPECT_FALSE(oxlDid(b, oxlEND));
    EXPECT_TRUE(oxlNot(b, oxlEND));
    OXLVAL *zero = oxlInteger(0);
    EXPECT_TRUE(oxlDid(zero, oxlEND));
    EXPECT_TRUE(oxlDidQ(t, oxlEND));

    char *spelled = oxlSpell(text, oxlEND);
    EXPECT_STREQ("h\xC3\xA9llo", spelled);
    oxlFree(spelled);

    size_t size = 0;
    unsigned char *bytes = oxlBytes(&size, bin, oxlEND);
    EXPECT_EQ(3u, size);
    EXPECT_EQ(0, memcmp(bytes, "\x01\x00\x02", 4));
    oxlFree(bytes);
    OXLVAL *e_acute = oxlChar(0xE9);
    bytes = oxlBytes(&size, e_acute, oxlEND);
    EXPECT_EQ(2u, size);
    EXPECT_EQ(0, memcmp(bytes, "\xC3\xA9", 3));
    oxlFree(bytes);

    for (OXLVAL *h : {i, d, t, c, text, bin, v, b, zero, e_acute})
        oxlRelease(h);
}

TEST_F(Api, ExtractorsRefuseOtherKindsAndNull)
{
    OXLVAL *i = oxlInteger(1);
    OXLVAL *text = oxlText("abc");
    OXLVAL *d = oxlDecimal(1.5);

    struct Case { std::string message; std::function<void()> call; };
    std::vector<Case> cases = {
        {"_/_ C-based oxlUnbox() only supports INTEGER!, CHAR!, and LOGIC!",
            [&] { oxlUnbox(text, oxlEND); }},
        {"_/_ C-based oxlUnbox() only supports INTEGER!, CHAR!, and LOGIC!",
            [&] { oxlUnboxQ(nullptr, oxlEND); }},
        {"_/_ oxlUnboxInteger() called on non-INTEGER!", [&] { oxlUnboxInteger(d, oxlEND); }},
        {"_/_ oxlUnboxInteger() called on non-INTEGER!", [&] { oxlUnboxIntegerQ(nullptr, oxlEND); }},
        {"_/_ oxlUnboxDecimal() called on non-DECIMAL! or non-INTEGER!",
            [&] { oxlUnboxDecimal(text, oxlEND); }},
        {"_/_ oxlUnboxChar() called on non-CHAR!", [&] { oxlUnboxChar(i, oxlEND); }},
        {"_/_ oxlUnboxHandle() called on non-HANDLE!",
            [&] { size_t n; oxlUnboxHandle(&n, i, oxlEND); }},
        {"_/_ oxlSpellIntoWide() only accepts ANY-STRING! and ANY-WORD!",
            [&] { oxlSpellWide(i, oxlEND); }},
        {"_/_ oxlBytes() only works with ANY-STRING!/ANY-WORD!/BINARY!/CHAR!",
            [&] { size_t n; oxlBytes(&n, d, oxlEND); }},
        {"_/_ oxlJumps() was used to run code, but it didn't FAIL/QUIT/THROW!",
            [&] { oxlJumps(i, oxlEND); }},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.message, Fails(c.call));

    // Void is neither true nor false.
    OXLVAL *v = oxlVoid();
    EXPECT_EQ("Script/void-conditional",
              Fails([&] { oxlDidQ(v, oxlEND); }));

    // Null results: no block is made.
    EXPECT_EQ(nullptr, oxlSpellQ(nullptr, oxlEND));
    size_t size = 99;
    EXPECT_EQ(nullptr, oxlBytesQ(&size, nullptr, oxlEND));
    EXPECT_EQ(0u, size);

    for (OXLVAL *h : {i, text, d, v})
        oxlRelease(h);
}

TEST_F(Api, ConstructorsRefuseBadInput)
{
    uint32_t manuals = SER_USED(GC_Manuals);
    EXPECT_EQ("Internal/codepoint-too-high", Fails([] { oxlChar(0x110000); }));
    EXPECT_EQ("Internal/bad-utf8", Fails([] { oxlSizedText("a\xC3", 2); }));
    EXPECT_EQ("Internal/bad-utf8", Fails([] { oxlText("\xFF"); }));
    EXPECT_EQ(manuals, SER_USED(GC_Manuals));  // nothing left behind
}

TEST_F(Api, OperatingSystemErrorsBecomeErrorValues)
{
    OXLVAL *e = oxlError_OS(ENOENT);
    ASSERT_EQ(OXL_ERROR, KIND_BYTE(e));
    EXPECT_EQ(strerror(ENOENT), Message_Of(VAL_CONTEXT(e)));
    oxlRelease(e);

    errno = EACCES;  // 0 stands for the last error
    e = oxlError_OS(0);
    EXPECT_EQ(strerror(EACCES), Message_Of(VAL_CONTEXT(e)));
    oxlRelease(e);
}

TEST_F(Api, SpellIntoCopiesWholeCharactersAndTerminates)
{
    OXLVAL *text = oxlText("abcdef");
    char buf[8];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(6u, oxlSpellInto(buf, 4, text, oxlEND));
    EXPECT_EQ(0, memcmp(buf, "abcd\0xxx", 8));
    EXPECT_EQ(6u, oxlSpellInto(nullptr, 0, text, oxlEND));  // measures

    // A copy that would end inside a character stops before it.
    OXLVAL *accented = oxlText("a\xC3\xA9" "b");
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(4u, oxlSpellInto(buf, 2, accented, oxlEND));
    EXPECT_EQ(0, memcmp(buf, "a\0xx", 4));

    // Wide: one unit per character; above U+FFFF fails only when stored.
    OXLVAL *astral = oxlText("a\xF0\x9F\x98\x80");
    OXLWCHAR wbuf[4] = {9, 9, 9, 9};
    EXPECT_EQ(2u, oxlSpellIntoWide(nullptr, 0, astral, oxlEND));
    EXPECT_EQ(2u, oxlSpellIntoWide(wbuf, 1, astral, oxlEND));
    EXPECT_EQ('a', wbuf[0]);
    EXPECT_EQ(0, wbuf[1]);
    EXPECT_EQ("_/_ Codepoint too high for OXLWCHAR in oxlSpellIntoWide()",
              Fails([&] { oxlSpellIntoWide(wbuf, 3, astral, oxlEND); }));

    OXLWCHAR *wide = oxlSpellWide(accented, oxlEND);
    EXPECT_EQ('a', wide[0]);
    EXPECT_EQ(0xE9, wide[1]);
    EXPECT_EQ('b', wide[2]);
    EXPECT_EQ(0, wide[3]);
    oxlFree(wide);

    for (OXLVAL *h : {text, accented, astral})
        oxlRelease(h);
}

TEST_F(Api, WideTextCombinesSurrogatePairs)
{
    const OXLWCHAR pair[] = {'a', 0xD83D, 0xDE00, 'b', 0};
    OXLVAL *t = oxlTextWide(pair);
    EXPECT_EQ(3u, VAL_LEN_AT(t));
    EXPECT_EQ("a\xF0\x9F\x98\x80" "b", Handle_Text(t));
    OXLVAL *l = oxlLengthedTextWide(pair, 3);  // the pair is inside the count
    EXPECT_EQ("a\xF0\x9F\x98\x80", Handle_Text(l));
    oxlRelease(t);
    oxlRelease(l);

    const OXLWCHAR lone_high[] = {'a', 0xD83D, 'b', 0};
    const OXLWCHAR lone_low[] = {0xDE00, 0};
    const OXLWCHAR cut_pair[] = {'a', 0xD83D, 0xDE00};
    EXPECT_EQ("Math/out-of-range", Fails([&] { oxlTextWide(lone_high); }));
    EXPECT_EQ("Math/out-of-range", Fails([&] { oxlTextWide(lone_low); }));
    EXPECT_EQ("Math/out-of-range", Fails([&] { oxlLengthedTextWide(cut_pair, 2); }));
}


//=//// SPLICING AND INSTRUCTIONS /////////////////////////////////////////=//

TEST_F(Api, SplicedValuesQuoteLevelsAndInstructions)
{
    // An empty list gives VOID!.
    OXLVAL *empty = oxlValue(oxlEND);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(OXL_VOID, KIND_BYTE(empty));
    oxlRelease(empty);

    // The last value is the result; null gives no handle at all.
    OXLVAL *one = oxlInteger(1);
    OXLVAL *two = oxlInteger(2);
    OXLVAL *last = oxlValue(one, two, oxlEND);
    EXPECT_EQ(2, Cell_Int64(last));
    EXPECT_EQ(nullptr, oxlValueQ(nullptr, oxlEND));

    // A word handle: looked up at level 0, itself at level 1 (Q forms and
    // oxlQ).  Binding travels with the spliced cell.
    OXLVAL word;
    Prepare_Stack_Cell(&word);
    Lib_Word(&word, "integer!");
    OXLVAL *w = Copy_Cell_Value(oxlBlank(), &word);
    OXLVAL *looked_up = oxlValue(w, oxlEND);
    EXPECT_EQ(OXL_DATATYPE, KIND_BYTE(looked_up));
    OXLVAL *literal = oxlValueQ(w, oxlEND);
    EXPECT_EQ(OXL_WORD, KIND_BYTE(literal));
    OXLVAL *via_q = oxlValue(oxlQ(w, oxlEND), oxlEND);
    EXPECT_EQ(OXL_WORD, KIND_BYTE(via_q));
    OXLVAL *via_u = oxlValueQ(oxlU(w, oxlEND), oxlEND);  // back to looked up
    EXPECT_EQ(OXL_DATATYPE, KIND_BYTE(via_u));
    OXLVAL *quoted = oxlQuote(one, oxlEND);
    EXPECT_EQ(OXL_INTEGER + 64, KIND_BYTE(quoted));  // quoted once

    // oxlQ of null splices a null; a null item of a plain call is fatal.
    EXPECT_EQ(nullptr, oxlValue(oxlQ(nullptr, oxlEND), oxlEND));
    OXL_EXPECT_PANIC(oxlValue(nullptr, oxlEND),
                 "Cannot directly splice nulls...use oxlQ\\(\\), oxlXxxQ\\(\\)");
    OXL_EXPECT_PANIC(oxlValue(oxlU(one, oxlEND), oxlEND),
                 "oxlU\\(\\) can't unquote a feed splicing plain values");
    EXPECT_EQ("_/_ oxlU() and oxlQ() currently can't splice more than one value",
              Fails([&] { oxlQ(one, two, oxlEND); }));

    // oxlR: spliced once, then released.
    OXLVAL *temp = oxlInteger(5);
    EXPECT_EQ(5, oxlUnboxInteger(oxlR(temp), oxlEND));
    EXPECT_FALSE(Is_Live_Handle(temp));

    for (OXLVAL *h : {one, two, last, w, looked_up, literal, via_q, via_u, quoted})
        oxlRelease(h);
}

//=//// TEXT FRAGMENTS ////////////////////////////////////////////////////=//

const OXLVAL *Add_Two(OXLFRM *frame_) {
    return Init_Integer_Cell(D_OUT, Cell_Int64(FRM_ARG(frame_, 2)) + Cell_Int64(FRM_ARG(frame_, 3)));
}

const OXLVAL *Multiply_Two(OXLFRM *frame_) {
    return Init_Integer_Cell(D_OUT, Cell_Int64(FRM_ARG(frame_, 2)) * Cell_Int64(FRM_ARG(frame_, 3)));
}

// Text and values from C, evaluated with two enfix test natives in lib:
// + and * run left to right.
const OXLVAL *Return_Never_Runs(OXLFRM *) {
    ADD_FAILURE() << "the RETURN stand-in ran";
    return nullptr;
}

class Api_Text : public Api {
  protected:
    void SetUp() override {
        Api::SetUp();
        // The actions' RETURN slots are filled with this one.
        PG_Return_Action = Define("return", "value [<opt> any-value!]", &Return_Never_Runs);
        Define("+", "a [integer!] b [integer!]", &Add_Two, ACTION_FLAG_ENFIXED);
        Define("*", "a [integer!] b [integer!]", &Multiply_Two, ACTION_FLAG_ENFIXED);
    }

    void TearDown() override {
        PG_Return_Action = nullptr;
        Api::TearDown();
    }
};

TEST_F(Api_Text, FragmentsAndSplicedValuesAreOneSource)
{
    OXLVAL *one = oxlInteger(1);
    OXLVAL *two = oxlInteger(2);

    // Fragments continue one another around the values between them.
    EXPECT_EQ(9, oxlUnboxInteger("1 +", two, "* 3", oxlEND));
    EXPECT_EQ(5, oxlUnboxInteger(one, "+", two, "+ 2", oxlEND));
    EXPECT_EQ("[1 [2] 3]", Shown(oxlValue("[", one, "[", two, "] 3]", oxlEND)));
    EXPECT_EQ("[a '1]", Shown(oxlValueQ("[a", one, "]", oxlEND)));

    // Only white space and comments: nothing to run, or the value after.
    OXLVAL *v = oxlValue("; nothing", oxlEND);
    EXPECT_EQ(OXL_VOID, KIND_BYTE(v));
    oxlRelease(v);
    EXPECT_EQ(2, oxlUnboxInteger("; first\n", two, "; last", oxlEND));
    EXPECT_EQ(2, oxlUnboxInteger("", two, "", oxlEND));

    // The scanned array records the file name of API text.
    OXLVAL *block = oxlValue("[x]", oxlEND);
    OXLARR *a = Cell_Array(block);
    ASSERT_TRUE(Get_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED));
    EXPECT_EQ("sys-do.h", Spelled(reinterpret_cast<OXLSTR *>(LINK(a).node)));
    oxlRelease(block);

    // So does the array of the text itself: a failure in it is located there.
    OXLVAL *e = oxlRescue([](void *) { return oxlValue("1 + {x}", oxlEND); }, nullptr);
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(OXL_ERROR, KIND_BYTE(e));
    EXPECT_EQ("sys-do.h", Show(ERR_FILE(VAL_CONTEXT(e))));
    EXPECT_EQ("1", Show(ERR_LINE(VAL_CONTEXT(e))));
    oxlRelease(e);

    // A value released by oxlR or made by oxlQ inside the text.
    OXLVAL *five = oxlInteger(5);
    EXPECT_EQ(6, oxlUnboxInteger("1 +", oxlR(five), oxlEND));
    EXPECT_FALSE(Is_Live_Handle(five));
    EXPECT_EQ("['x]", Shown(oxlValue("[", oxlQ("x", oxlEND), "]", oxlEND)));
    EXPECT_EQ("x", Shown(oxlValue(oxlQ("x", oxlEND), oxlEND)));
    oxlRelease(one);
    oxlRelease(two);
    EXPECT_EQ(0u, DSP);
}

// The bytes of a BINARY! handle in hexadecimal; the handle is released.
std::string Hex_Of(OXLVAL *bin) {
    size_t size = 0;
    unsigned char *bytes = oxlBytes(&size, oxlR(bin), oxlEND);
    std::string hex;
    for (size_t n = 0; n < size; ++n) {
        char two[3];
        snprintf(two, sizeof two, "%02X", bytes[n]);
        hex += two;
    }
    oxlFree(bytes);
    return hex;
}

TEST_F(Api_Text, ChecksumCoreNative)
{
    Define("checksum-core",
           "return: [binary!] data [binary! text!] method [word!] /part [any-value!]",
           &N_checksum_core);
    EXPECT_EQ("C2412435", Hex_Of(oxlValue("checksum-core {abc} 'crc32", oxlEND)));
    EXPECT_EQ("27014D02", Hex_Of(oxlValue("checksum-core #{616263} 'adler32", oxlEND)));
    EXPECT_EQ(Hex_Of(oxlValue("checksum-core {ab} 'crc32", oxlEND)),
              Hex_Of(oxlValue("checksum-core/part #{616263} 'crc32 2", oxlEND)));
    EXPECT_EQ("_/_ METHOD for CHECKSUM-CORE must be CRC32 or ADLER32",
              Fails([] { oxlValue("checksum-core {abc} 'md5", oxlEND); }));
}

//=//// MEMORY BLOCKS /////////////////////////////////////////////////////=//

TEST_F(Api, MemoryBlocksBecomeBinariesAndComeBack)
{
    // Host bytes into an interpreter BINARY! without a copy...
    unsigned char *block = static_cast<unsigned char *>(oxlMalloc(5));
    memcpy(block, "hello", 5);
    EXPECT_EQ("_/_ Attempt to oxlRepossess() more than oxlMalloc() capacity",
              Fails([&] { oxlRepossess(block, 6); }));
    OXLVAL *bin = oxlRepossess(block, 5);
    EXPECT_EQ(OXL_BINARY, KIND_BYTE(bin));
    EXPECT_EQ(block, oxlBinaryAt_internal(bin));  // the same bytes
    EXPECT_EQ(5u, oxlBinarySizeAt_internal(bin));
    Recycle();  // the handle keeps the series

    // ...and back out into a new block and into a host buffer.
    size_t size = 0;
    unsigned char *copy = oxlBytes(&size, bin, oxlEND);
    EXPECT_EQ(5u, size);
    EXPECT_EQ(0, memcmp(copy, "hello", 6));
    unsigned char buf[3];
    EXPECT_EQ(5u, oxlBytesInto(buf, 3, bin, oxlEND));
    EXPECT_EQ(0, memcmp(buf, "hel", 3));
    oxlFree(copy);
    oxlRelease(bin);

    // A block made by code that fails is freed by the trap.
    uint32_t manuals = SER_USED(GC_Manuals);
    EXPECT_EQ("_/_ boom", Fails([&] {
        oxlMalloc(100);
        EXPECT_EQ(manuals + 1, SER_USED(GC_Manuals));
        fail("boom");
    }));
    EXPECT_EQ(manuals, SER_USED(GC_Manuals));
}


//=//// RESCUE AND HALT ///////////////////////////////////////////////////=//

OXLVAL *Make_Integer_Callback(void *opaque) {
    return oxlInteger(*static_cast<int64_t *>(opaque));
}

OXLVAL *Null_Callback(void *) { return nullptr; }

OXLVAL *Error_Value_Callback(void *) {
    return Init_Any_Context(oxlBlank(), OXL_ERROR, Error_User("returned, not raised"));
}

OXLVAL *Constant_Callback(void *) { return &PG_R_Invisible; }

OXLVAL *Failing_Callback(void *opaque) {
    DS_PUSH();  // state the trap must put back
    Init_Integer_Cell(DS_TOP, 1);
    Push_Guard_Node(PG_Empty_Array);
    *static_cast<void **>(opaque) = oxlMalloc(10);
    fail("callback failed");
}

OXLVAL *Error_Text_Handler(OXLVAL *error, void *) {
    return oxlText(Message_Of(VAL_CONTEXT(error)).c_str());
}

TEST_F(Api, RescueReturnsResultsMovedToTheCaller)
{
    int64_t n = 42;
    OXLVAL *r = oxlRescue(&Make_Integer_Callback, &n);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(42, Cell_Int64(r));
    EXPECT_EQ(static_cast<void *>(LINK(Singular_From_Cell(r)).node),
              Bottom_Varlist());  // the caller's frame owns it
    Recycle();  // the callback's frame ended with nothing left owned
    EXPECT_TRUE(Is_Live_Handle(r));
    oxlRelease(r);

    EXPECT_EQ(nullptr, oxlRescue(&Null_Callback, nullptr));
    EXPECT_EQ(&PG_R_Invisible, oxlRescue(&Constant_Callback, nullptr));

    OXLVAL *v = oxlRescue(&Error_Value_Callback, nullptr);
    EXPECT_EQ(OXL_VOID, KIND_BYTE(v));  // an error is reported by failing
    oxlRelease(v);
    Recycle();
}

TEST_F(Api, RescueWithHandsFailuresToTheHandlerAndRestoresState)
{
    uint32_t dsp = DSP;
    uint32_t guarded = SER_USED(GC_Guarded);
    uint32_t manuals = SER_USED(GC_Manuals);
    void *block = nullptr;
    OXLVAL *r = oxlRescueWith(&Failing_Callback, &Error_Text_Handler, &block);
    EXPECT_EQ("callback failed", Handle_Text(r));
    EXPECT_EQ(dsp, DSP);
    EXPECT_EQ(guarded, SER_USED(GC_Guarded));
    EXPECT_EQ(nullptr, Saved_State);
    EXPECT_NE(nullptr, block);
    EXPECT_EQ(manuals, SER_USED(GC_Manuals));  // the block made inside is gone
    oxlRelease(r);

    int64_t n = 3;
    r = oxlRescueWith(&Make_Integer_Callback, &Error_Text_Handler, &n);
    EXPECT_EQ(3, Cell_Int64(r));
    oxlRelease(r);
}

// The outer rescue's callback runs an inner one that catches a failure,
// then carries on.
OXLVAL *Outer_Callback(void *opaque) {
    void *block = nullptr;
    OXLVAL *inner = oxlRescueWith(&Failing_Callback, &Error_Text_Handler, &block);
    *static_cast<std::string *>(opaque) = Handle_Text(inner);
    oxlRelease(inner);
    return oxlInteger(Saved_State != nullptr ? 1 : 0);  // the outer trap is back
}

TEST_F(Api, NestedRescuesRestoreTheOuterTrap)
{
    std::string inner;
    OXLVAL *r = oxlRescue(&Outer_Callback, &inner);
    EXPECT_EQ("callback failed", inner);
    EXPECT_EQ(1, Cell_Int64(r));
    EXPECT_EQ(nullptr, Saved_State);
    oxlRelease(r);
    Recycle();
}

// Fails after making a handle, which its rescue's frame owns.
OXLVAL *Plain_Failing_Callback(void *opaque) {
    *static_cast<OXLVAL **>(opaque) = oxlInteger(1);
    DS_PUSH();
    Init_Integer_Cell(DS_TOP, 1);
    fail("plain failure");
}

TEST_F(Api, RescueReturnsTheFailureAsAnErrorValue)
{
    uint32_t dsp = DSP;
    OXLVAL *orphan = nullptr;
    OXLVAL *e = oxlRescue(&Plain_Failing_Callback, &orphan);
    ASSERT_EQ(OXL_ERROR, KIND_BYTE(e));
    EXPECT_EQ("plain failure", Message_Of(VAL_CONTEXT(e)));
    EXPECT_EQ(dsp, DSP);
    EXPECT_EQ(TG_Bottom_Frame, TG_Top_Frame);
    EXPECT_EQ(nullptr, Saved_State);
    EXPECT_EQ(static_cast<void *>(LINK(Singular_From_Cell(e)).node), Bottom_Varlist());

    ASSERT_NE(nullptr, orphan);
    EXPECT_TRUE(Is_Live_Handle(orphan));
    Recycle();  // the handle of the failed frame goes without complaint
    EXPECT_FALSE(Is_Live_Handle(orphan));
    oxlRelease(e);
}

// What reaches an exported call with no rescue to take it: a failure is a
// panic, and so is a C++ exception other than a failure wherever it comes
// from (it has unwound frames the interpreter still links to).
const OXLVAL *Throws_Bad_Alloc(OXLFRM *) {
    throw std::bad_alloc();
}

TEST_F(Api_Text, NothingButAFailureCrossesTheApiAndOnlyToARescue)
{
    OXL_EXPECT_PANIC(oxlUnboxInteger("{not a number}", oxlEND),
                     "oxlUnboxInteger\\(\\) called on non-INTEGER!");

    Define("bad-alloc", "", &Throws_Bad_Alloc);
    OXL_EXPECT_PANIC(oxlElide("bad-alloc", oxlEND),
                     "C\\+\\+ exception crossed an API evaluation: std::bad_alloc");
    OXL_EXPECT_PANIC(
        oxlRescue([](void *) -> OXLVAL * { return oxlValue("1 + bad-alloc", oxlEND); }, nullptr),
        "C\\+\\+ exception crossed an API evaluation: std::bad_alloc");
    OXL_EXPECT_PANIC(
        oxlRescue([](void *) -> OXLVAL * { throw std::runtime_error("the host's own"); }, nullptr),
        "C\\+\\+ exception crossed an oxlRescue\\(\\) callback: the host's own");
    OXL_EXPECT_PANIC(
        oxlRescueWith([](void *) -> OXLVAL * { throw 7; },
                      [](OXLVAL *, void *) -> OXLVAL * { return nullptr; }, nullptr),
        "C\\+\\+ exception of an unknown type crossed an oxlRescue\\(\\) callback");
}

TEST_F(Api, HaltFromAnotherThreadSetsTheSignal)
{
    Eval_Signals.store(0);
    Eval_Count.store(10000);
    std::thread other([] { oxlHalt(); });
    other.join();
    EXPECT_TRUE(Eval_Signals.load() & SIG_HALT);
    EXPECT_EQ(1, Eval_Count.load());
    Eval_Signals.store(0);
    Eval_Count.store(10000);

    // API evaluations mask the halt and put the mask back afterwards.
    uint32_t mask = Eval_Sigmask;
    OXLVAL *i = oxlInteger(1);
    EXPECT_EQ(1, oxlUnboxInteger(i, oxlEND));
    EXPECT_EQ(mask, Eval_Sigmask);
    oxlRelease(i);
}

// Sets up a variadic feed over the items (quote level `quotes`) and hands
// it to `check` before the list ends.
template<class Check>
void With_Feed(uint8_t quotes, Check check, const void *first, ...) {
    va_list va;
    va_start(va, first);
    OXLFEED feed;
    Setup_Variadic_Feed(&feed, first, &va, FLAG_QUOTING_BYTE(quotes));
    check(&feed);
    va_end(va);
}

TEST_F(Api_Text, VariadicFeedLoadsEachItemByItsKind)
{
    OXLVAL *one = oxlInteger(1);
    OXLVAL *two = oxlInteger(2);

    // The end marker alone: at the end at once.
    With_Feed(0, [](OXLFEED *feed) {
        EXPECT_TRUE(IS_END(feed->value));
        EXPECT_EQ(PG_Empty_Array, feed->array);
        EXPECT_EQ(0u, feed->index);
        EXPECT_EQ(nullptr, feed->vaptr);
    }, oxlEND);

    // A cell at level 0 is used in place; at level 2 a copy is quoted twice.
    With_Feed(0, [&](OXLFEED *feed) {
        EXPECT_EQ(one, feed->value);
        Advance_Feed(feed, false);
    }, one, oxlEND);
    With_Feed(2, [&](OXLFEED *feed) {
        EXPECT_EQ("''1", Show(feed->value));
        EXPECT_EQ(OXL_INTEGER, KIND_BYTE(one));  // the caller's cell unchanged
        EXPECT_EQ(VA_LIST_FLAG_INDEX, feed->index);
        // Preserving a value that lives in `fetched` keeps it in `lookback`.
        const RELVAL *previous = Advance_Feed(feed, true);
        EXPECT_EQ(&feed->lookback, previous);
        EXPECT_EQ("''1", Show(previous));
        EXPECT_EQ("''2", Show(feed->value));
        Advance_Feed(feed, false);
        EXPECT_TRUE(IS_END(feed->value));
    }, one, two, oxlEND);

    // A null pointer at level 1 is a quoted null; oxlU takes a level off.
    With_Feed(1, [&](OXLFEED *feed) {
        EXPECT_EQ("'", Show(feed->value));
        Advance_Feed(feed, false);
        EXPECT_EQ("1", Show(feed->value));
        Advance_Feed(feed, false);
    }, nullptr, oxlU(one, oxlEND), oxlEND);

    // Text turns the feed into an array feed over the rest of the list.
    With_Feed(0, [&](OXLFEED *feed) {
        Advance_Feed(feed, false);
        EXPECT_EQ(nullptr, feed->vaptr);
        ASSERT_NE(nullptr, feed->array);
        EXPECT_EQ(3u, ARR_LEN(feed->array));
        EXPECT_EQ("a", Show(feed->value));
        Advance_Feed(feed, false);
        EXPECT_EQ("2", Show(feed->value));
        EXPECT_EQ(2u, feed->index);
    }, one, "a", two, "b", oxlEND);

    oxlRelease(one);
    oxlRelease(two);
}


//=//// BINDING OF API TEXT ///////////////////////////////////////////////=//

// Where words of API text go: a user context in a stand-in system object,
// a module for a native, lib for other actions.
class Api_Binding : public Api_Text {
  protected:
    OXLCTX *user = nullptr;
    OXLCTX *module = nullptr;

    void SetUp() override {
        Api_Text::SetUp();
        user = Object_With("in-user", 10);
        module = Object_With("in-module", 20);
        OXLCTX *contexts = Blank_Object(CONTEXTS_USER);
        Init_Object(CTX_VAR(contexts, CONTEXTS_USER), user);
        OXLCTX *sys = Blank_Object(SYS_CONTEXTS);
        Init_Object(CTX_VAR(sys, SYS_CONTEXTS), contexts);
        system_holder = New_Singular_Array(NODE_FLAG_ROOT);
        LINK(system_holder).node = nullptr;
        Root_System = Init_Object(ARR_SINGLE(system_holder), sys);
        Push_Guard_Node(module);
    }

    void TearDown() override {
        Drop_Guard_Node(module);
        Api_Text::TearDown();
    }

    static OXLCTX *Object_With(const char *key, int64_t value) {
        OXLCTX *c = Alloc_Context(OXL_OBJECT, 4);
        Init_Integer_Cell(Append_Context(c, nullptr, types_fixture::Spelling(key)), value);
        Manage_Series(c);
        return c;
    }

    static bool Has_Key(OXLCTX *c, const char *key) {
        return Find_Canon_In_Context(
            c, STR_CANON(types_fixture::Spelling(key)), false) != 0;
    }
};

// What a running action sees: the context its API text binds into, and
// the value of `probe-word` there.
OXLCTX *Seen_Context = nullptr;
const OXLVAL *Context_Probe(OXLFRM *) {
    Seen_Context = Get_Context_From_Stack();
    return oxlValue("probe-word", oxlEND);  // released by the evaluator
}

TEST_F(Api_Binding, WordsBindIntoTheContextOfTheCaller)
{
    // From outside any action (the bottom frame, a rescue's dummy frame):
    // the user context.  Its own words first, lib's copied in, others new.
    EXPECT_EQ(user, Get_Context_From_Stack());
    EXPECT_EQ(10, oxlUnboxInteger("in-user", oxlEND));
    EXPECT_EQ(3, oxlUnboxInteger("1 + 2", oxlEND));
    EXPECT_TRUE(Has_Key(user, "+"));  // a copy of lib's action
    EXPECT_EQ(7, oxlUnboxInteger("fresh: 7 fresh", oxlEND));
    EXPECT_TRUE(Has_Key(user, "fresh"));
    EXPECT_FALSE(Has_Key(Lib_Context, "fresh"));
    OXLVAL *e = oxlRescue([](void *) { return oxlValue("in-user + 1", oxlEND); }, nullptr);
    EXPECT_EQ(11, Cell_Int64(e));
    oxlRelease(e);

    // Inside a native: its module; inside another action: lib.
    RELVAL *in_module = Append_Context(module, nullptr, types_fixture::Spelling("probe-word"));
    Init_Integer_Cell(in_module, 1);
    RELVAL *in_lib = Append_Context(Lib_Context, nullptr, types_fixture::Spelling("probe-word"));
    Init_Integer_Cell(in_lib, 2);
    Define("native-probe", "", &Context_Probe, 0, module);
    Define("action-probe", "", &Context_Probe);
    EXPECT_EQ(1, oxlUnboxInteger("native-probe", oxlEND));
    EXPECT_EQ(module, Seen_Context);
    EXPECT_EQ(2, oxlUnboxInteger("action-probe", oxlEND));
    EXPECT_EQ(Lib_Context, Seen_Context);

    // A spliced cell keeps its own binding.
    OXLVAL *w = oxlValueQ("in-user", oxlEND);
    EXPECT_EQ(10, oxlUnboxInteger("1 *", w, oxlEND));
    oxlRelease(w);
}

TEST_F(Api_Text, WithoutAUserContextTextBindsIntoLib)
{
    EXPECT_EQ(Lib_Context, Get_Context_From_Stack());
    EXPECT_EQ(4, oxlUnboxInteger("only-lib: 4 only-lib", oxlEND));
    OXLVAL word;
    Prepare_Stack_Cell(&word);
    Init_Any_Word_Cell(&word, OXL_WORD, types_fixture::Spelling("only-lib"));
    EXPECT_NE(0u, Try_Bind_Word(Lib_Context, &word));
}


//=//// SYNTAX ERRORS /////////////////////////////////////////////////////=//

TEST_F(Api_Text, SyntaxErrorReleasesTheRestOfTheListAndFails)
{
    OXLVAL *one = oxlInteger(1);
    OXLVAL *later = oxlInteger(2);
    const void *quoted = oxlQ(one, oxlEND);  // made outside the failing call
    uint32_t dsp = DSP;

    OXLCTX *error = Trap_Callable([&] {
        oxlElide(one, "1 +", one, " 2 ]", oxlR(later), quoted, "3", oxlEND);
    });
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("Syntax/scan-extra", Fails([&] { fail(error); }));
    std::string near = Handle_Text(ERR_NEAR(error));
    EXPECT_EQ("(line 1) 2 ]", near);  // the fragment at fault
    EXPECT_EQ(dsp, DSP);

    // What the scan did not reach was taken all the same.
    EXPECT_FALSE(Is_Live_Handle(later));
    EXPECT_TRUE(IS_FREE_NODE(static_cast<const OXLSER *>(quoted)));

    // An unclosed bracket fails at the end marker; the next call is sound.
    EXPECT_EQ("Syntax/scan-missing", Fails([&] { oxlElide("[1", one, oxlEND); }));
    EXPECT_EQ(3, oxlUnboxInteger("1 + 2", oxlEND));
    oxlRelease(one);
}


//=//// FRAMES THAT FAIL, HALT ////////////////////////////////////////////=//

OXLVAL *Orphan = nullptr;
const OXLVAL *Handle_Then_Fail(OXLFRM *) {
    Orphan = oxlInteger(99);  // owned by this native's frame
    fail("failed holding a handle");
}

TEST_F(Api_Text, HandlesOfAFrameThatFailedAreFreed)
{
    Define("handle-then-fail", "", &Handle_Then_Fail);
    EXPECT_EQ("_/_ failed holding a handle",
              Fails([] { oxlElide("1 + 2 handle-then-fail", oxlEND); }));
    ASSERT_NE(nullptr, Orphan);
    EXPECT_TRUE(Is_Live_Handle(Orphan));
    Recycle();  // no leak reported: its frame failed
    EXPECT_FALSE(Is_Live_Handle(Orphan));
    Orphan = nullptr;
}

const OXLVAL *Handle_Then_Throw(OXLFRM *frame_) {
    Orphan = oxlInteger(98);  // owned by this native's frame
    return Throw_With_Label(D_OUT, Orphan, &PG_Blank_Value);
}

// A frame that ends by a throw no caller catches: the throw reaches the API
// call as no-catch, and the frame's handle goes with the next collection.
TEST_F(Api_Text, HandlesOfAFrameThatThrewAreFreed)
{
    Define("handle-then-throw", "", &Handle_Then_Throw);
    EXPECT_EQ("Script/no-catch",
              Fails([] { oxlElide("handle-then-throw", oxlEND); }));
    ASSERT_NE(nullptr, Orphan);
    EXPECT_TRUE(Is_Live_Handle(Orphan));
    Recycle();  // no leak reported: its frame ended by the throw
    EXPECT_FALSE(Is_Live_Handle(Orphan));
    Orphan = nullptr;
}

bool Halt_Seen_Masked = false;
const OXLVAL *Halt_From_Thread(OXLFRM *frame_) {
    std::thread other([] { oxlHalt(); });
    other.join();
    Halt_Seen_Masked = (Eval_Signals.load() & SIG_HALT) and not (Eval_Sigmask & SIG_HALT);
    return Init_Integer_Cell(D_OUT, 1);
}

TEST_F(Api_Text, HaltFromAnotherThreadWaitsForTheApiCall)
{
    Define("halt-from-thread", "", &Halt_From_Thread);
    uint32_t mask = Eval_Sigmask;
    EXPECT_EQ(12, oxlUnboxInteger("halt-from-thread + 2 * 4", oxlEND));  // ran on
    EXPECT_TRUE(Halt_Seen_Masked);
    EXPECT_EQ(mask, Eval_Sigmask);
    EXPECT_TRUE(Eval_Signals.load() & SIG_HALT);  // still pending

    // Unmasked, the next evaluation services it.
    OXLVAL label;
    Prepare_Stack_Cell(&label);
    Init_Any_Word_Cell(&label, OXL_WORD, types_fixture::Spelling("halt"));
    PG_Halt_Label = &label;
    OXLARR *code = Scan_Bound("1 + 2");
    Push_Guard_Node(code);
    OXLVAL out;
    Prepare_Stack_Cell(&out);
    Init_End_Cell(&out);
    bool threw = false;
    EXPECT_EQ("no error", Fails([&] { threw = Eval_Array_At_Throws(&out, code, 0, SPECIFIED); }));
    EXPECT_TRUE(threw);
    if (threw)
        Catch_Thrown_Arg(&out, &out);
    Drop_Guard_Node(code);
    PG_Halt_Label = nullptr;
    EXPECT_FALSE(Eval_Signals.load() & SIG_HALT);
}


//=//// REIFYING A VARIADIC FEED //////////////////////////////////////////=//

// The items as a variadic feed of a frame, reified after `taken` fetches:
// the mold of the array, the feed's index and whether it holds the array.
std::string Reified(bool truncated, int taken, const void *first, ...) {
    va_list va;
    va_start(va, first);
    OXLFEED feed;
    Setup_Variadic_Feed(&feed, first, &va, FLAG_QUOTING_BYTE(1));
    for (int n = 0; n < taken; ++n)
        Advance_Feed(&feed, false);
    OXLFRM f;
    f.feed = &feed;
    Reify_Va_To_Array_In_Frame(&f, truncated);
    va_end(va);

    EXPECT_EQ(nullptr, feed.vaptr);
    OXLVAL block;
    Prepare_Stack_Cell(&block);
    Init_Any_Series_At_Core(&block, OXL_BLOCK, feed.array, 0, nullptr);
    std::string result = Show(&block) + " " + std::to_string(feed.index);
    if (Get_Feed_Flag(&feed, FEED_FLAG_TOOK_HOLD)) {
        result += " held";
        Release_Feed_Hold(&feed);
    }
    return result;
}

// The items as a variadic feed reified while `top` is the innermost frame;
// gives the array.
OXLARR *Reified_Under(OXLFRM *top, const void *first, ...) {
    va_list va;
    va_start(va, first);
    OXLFEED feed;
    Setup_Variadic_Feed(&feed, first, &va, FLAG_QUOTING_BYTE(1));
    OXLFRM f;
    f.feed = &feed;
    OXLFRM *saved = TG_Top_Frame;
    TG_Top_Frame = top;
    Reify_Va_To_Array_In_Frame(&f, true);
    TG_Top_Frame = saved;
    va_end(va);
    Release_Feed_Hold(&feed);
    return feed.array;
}

// The reified items came from C code: the array takes no file and line,
// not even those of an array the innermost frame runs.
TEST_F(Api_Text, ReifiedItemsTakeNoFileAndLine)
{
    OXLVAL *code = oxlValue("[x]", oxlEND);  // scanned: has a file and line
    OXLFEED running{};
    running.array = Cell_Array(code);
    OXLFRM outer{};
    outer.feed = &running;
    outer.prior = TG_Top_Frame;

    OXLVAL *one = oxlInteger(1);
    OXLARR *a = Reified_Under(&outer, one, one, oxlEND);
    EXPECT_FALSE(Get_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED));
    EXPECT_FALSE(Get_Series_Flag(a, SERIES_FLAG_LINK_NODE_NEEDS_MARK));
    oxlRelease(one);
    oxlRelease(code);
}

TEST_F(Api_Text, ReifiedVariadicFeedReadsAnArray)
{
    OXLVAL *one = oxlInteger(1);
    OXLVAL *two = oxlInteger(2);
    // Values already taken are represented by one word; the rest follows,
    // each spliced value quoted by the feed's level.
    EXPECT_EQ("[--optimized-out-- '1 '2] 2 held", Reified(true, 1, one, one, two, oxlEND));
    EXPECT_EQ("['1 '2] 1 held", Reified(false, 0, one, two, oxlEND));
    EXPECT_EQ("['1 a [b '2]] 1 held", Reified(false, 0, one, "a [b", two, "]", oxlEND));
    OXLVAL *three = oxlInteger(3);
    EXPECT_EQ("[--optimized-out-- '3] 2 held", Reified(true, 0, oxlR(three), oxlEND));
    EXPECT_FALSE(Is_Live_Handle(three));
    oxlRelease(one);
    oxlRelease(two);
}

}  // namespace

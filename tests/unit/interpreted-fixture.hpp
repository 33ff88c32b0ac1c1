// What the evaluator tests share: a function fixture with a frame stack
// and a stand-in system object, test natives defined into lib, text
// scanned and bound into lib, the mold of a value, and text run under a
// trap.  Run gives the mold of the text's value, "threw <label> <value>",
// or the error it raised as "Category/id".  Interpreted adds FUNC*,
// RETURN, UNWIND and a few test natives for the tests of interpreted
// actions and specializations.

#pragma once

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
OXL_R N_make(OXLFRM *frame_);
OXL_R N_to(OXLFRM *frame_);
OXL_R N_reflect(OXLFRM *frame_);
OXL_R N_of(OXLFRM *frame_);

#define DECLARE_TEST_CELL(name) \
    OXLVAL name##_cell; \
    OXLVAL *const name = static_cast<OXLVAL *>(Prepare_Stack_Cell(&name##_cell))

namespace interp_fixture {

inline constexpr uintptr_t SPEC_FLAGS = MKF_RETURN | MKF_TAG_KEYWORDS;

// Each argument of the frame, in parameter order, as a block (a null
// argument shows as BLANK!; locals and the RETURN slot are left out).
inline const OXLVAL *Echo_Args(OXLFRM *frame_)
{
    OXLACT *phase = FRM_PHASE(frame_);
    uint32_t dsp = DSP;
    for (uint32_t n = 1; n <= FRM_NUM_ARGS(frame_); ++n) {
        uint8_t pclass = KIND_BYTE_UNCHECKED(ACT_PARAM(phase, n));
        if (pclass == OXL_P_LOCAL or pclass == OXL_P_RETURN)
            continue;
        const RELVAL *arg = FRM_ARG(frame_, n);
        if (KIND_BYTE(arg) == OXL_NULLED)
            Reset_Cell_Header_Tracked(DS_PUSH(), OXL_BLANK, 0);
        else
            Copy_Cell_Value(DS_PUSH(), arg);
    }
    OXLARR *a = Pop_Stack_Values_Core(dsp, NODE_FLAG_MANAGED);
    Init_Any_Series_At_Core(D_OUT, OXL_BLOCK, a, 0, nullptr);
    return D_OUT;
}

// Integer arithmetic on the two arguments after RETURN.
inline int64_t Int_Arg(OXLFRM *f, uint32_t n) { return Cell_Int64(FRM_ARG(f, n)); }

inline const OXLVAL *Add_Ints(OXLFRM *frame_) {
    Init_Integer_Cell(D_OUT, Int_Arg(frame_, 2) + Int_Arg(frame_, 3));
    return D_OUT;
}

// THROW-IT value: throws the value with the label `thrown`.
inline const OXLVAL *Throw_It(OXLFRM *frame_) {
    DECLARE_TEST_CELL(label);
    Init_Any_Word_Cell(label, OXL_WORD, types_fixture::Spelling("thrown"));
    return Throw_With_Label(D_OUT, FRM_ARG(frame_, 2), label);
}

// CATCH-IT body: the thrown value of a throw labelled `thrown`, else the
// body's value; other throws pass on.
inline const OXLVAL *Catch_It(OXLFRM *frame_) {
    if (not Eval_Any_Array_At_Throws(D_OUT, FRM_ARG(frame_, 2), SPECIFIED))
        return D_OUT;
    const OXLVAL *label = Thrown_Label_Of(D_OUT);
    if (KIND_BYTE(label) == OXL_WORD
        and STR_CANON(VAL_WORD_SPELLING(label))
                == STR_CANON(types_fixture::Spelling("thrown"))) {
        Catch_Thrown_Arg(D_OUT, D_OUT);
        return D_OUT;
    }
    return &PG_R_Thrown;
}

// The dispatcher of a RETURN slot's action where RETURN is never run.
inline const OXLVAL *Return_Stand_In(OXLFRM *) {
    ADD_FAILURE() << "the RETURN stand-in ran";
    return nullptr;
}

}  // namespace interp_fixture

using namespace interp_fixture;

struct Interp_Case {
    const char *text;
    const char *expected;  // the mold of the result, or "Category/id"
};

// The frame stack, lib and the text-running helpers, with no test
// natives yet: each fixture defines its own.
class Eval_Core : public FunctionCore {
  protected:
    void SetUp() override {
        FunctionCore::SetUp();
        TG_Top_Frame = nullptr;
        TG_Bottom_Frame = nullptr;
        Startup_Frame_Feed_End();
        Make_System_Stand_In();
    }

    void TearDown() override {
        EXPECT_EQ(TG_Top_Frame, nullptr);
        EXPECT_FALSE(Is_Evaluator_Throwing_Debug());
        PG_Return_Action = nullptr;
        PG_Unwind_Action = nullptr;
        Free_Reuse_Chain_For_Test();
        Shutdown_Frame_Feed_End();
        FunctionCore::TearDown();
    }

    static void Free_Reuse_Chain_For_Test() {
        while (TG_Reuse) {
            OXLARR *varlist = TG_Reuse;
            TG_Reuse = static_cast<OXLARR *>(LINK(varlist).node);
            GC_Kill_Series(varlist);
        }
    }

    // A test native in lib: its spec's keys, run by the dispatcher.
    OXLACT *Define(const char *name, const std::string &spec, OXLDISP dispatcher,
                   uintptr_t action_flags = 0) {
        DECLARE_TEST_CELL(block);
        Block(block, spec.substr(1, spec.size() - 2));
        OXLARR *paramlist = Make_Paramlist_Managed_May_Fail(block, SPEC_FLAGS);
        OXLACT *act = Make_Action(paramlist, dispatcher, nullptr, nullptr, 1);
        if (action_flags)
            Set_Action_Flag(act, action_flags);
        Reset_Cell_Header_Tracked(ARR_AT(ACT_DETAILS(act), 0), OXL_BLANK, 0);
        Set_Array_Len_And_Terminate(ACT_DETAILS(act), 1);
        RELVAL *var = Append_Context(Lib_Context, nullptr, types_fixture::Spelling(name));
        Init_Action_Cell_Unbound(var, act);
        return act;
    }

    // A generic of the verb in lib, with a RETURN slot before its spec.
    void Generic(const char *verb, const std::string &spec) {
        DECLARE_TEST_CELL(block);
        Block(block, "return: [<opt> any-value!] " + spec);
        OXLARR *paramlist = Make_Paramlist_Managed_May_Fail(block, SPEC_FLAGS);
        OXLACT *act = Make_Action(paramlist, &Generic_Dispatcher, nullptr, nullptr, 1);
        Init_Any_Word_Cell(ARR_AT(ACT_DETAILS(act), 0), OXL_WORD,
                           types_fixture::Spelling(verb));
        Set_Array_Len_And_Terminate(ACT_DETAILS(act), 1);
        Init_Action_Cell_Unbound(
            Append_Context(Lib_Context, nullptr, types_fixture::Spelling(verb)), act);
    }

    // MAKE, TO, REFLECT and OF in lib, with the stand-in RETURN their
    // specs need.
    void Define_Make_Natives() {
        PG_Return_Action = Define(
            "return", "[value [<opt> any-value!]]", &Return_Stand_In);
        Define("make", "[return: [<opt> any-value!] type [<blank> any-value!]"
               " def [<blank> any-value!]]", &N_make);
        Define("to", "[return: [<opt> any-value!]"
               " 'type [<blank> quoted! word! path! datatype!]"
               " value [<blank> <dequote> any-value!]]", &N_to);
        Define("reflect", "[return: [<opt> any-value!] value [<opt> any-value!]"
               " property [word!]]", &N_reflect);
        Define("of", "[return: [<opt> any-value!] :property [word! group!]"
               " value [<opt> any-value!]]", &N_of, ACTION_FLAG_ENFIXED);
    }

    // The text scanned and bound into lib (new words become variables).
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
        EXPECT_FALSE(Get_Series_Info(a, SERIES_INFO_HOLD)) << text;
        return error == "no error" ? result : error;
    }

    void Run_Cases(const std::vector<Interp_Case> &cases) {
        for (const Interp_Case &c : cases)
            EXPECT_EQ(Run(c.text), c.expected) << "evaluating: " << c.text;
    }
};

class Interpreted : public Eval_Core {
  protected:
    void SetUp() override {
        Eval_Core::SetUp();

        Define("func*", "[return: [action!] spec [block!] body [block!]]", &N_func_p);
        PG_Return_Action = Define("return", "[value [<end> <opt> any-value!]]", &N_return);
        PG_Unwind_Action = Define(
            "unwind", "[level [frame! action! integer!] result [<opt> <end> any-value!]]",
            &N_unwind);
        Define("add2", "[a [integer!] b [integer!]]", &Add_Ints);
        Define("throw-it", "[v [<opt> any-value!]]", &Throw_It);
        Define("catch-it", "[body [block!]]", &Catch_It);
    }
};

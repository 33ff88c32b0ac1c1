// libFuzzer target: the evaluator over scanned input.
//
// Each input is handed to the embedding API as a host hands it source text:
// scanned, bound into the user context and evaluated, under a rescue and
// under an evaluation limit (past it, evaluation fails with a security
// error), so that no input runs for long.  The result, when there is one, is
// molded.  Failing is fine; crashing, or leaving the interpreter unbalanced
// (fuzz-common.hpp), is not.
//
// Each input runs in a fresh copy of the user context as it was after
// start-up (and system/contexts is put back), so that what one input sets
// does not change the next and every crash replays from its input alone.
// What an input changes in lib itself stays.
//
// Built only by the fuzzing configuration (tests/fuzz/CMakeLists.txt).

#include "fuzz-common.hpp"

#include "sys-eval.hpp"
#include "sys-stubs.hpp"
#include "tmp-sysobj.hpp"
#include "datatypes/sys-context.hpp"

namespace {

// Evaluator steps an input may take (checked once per dose of steps).
constexpr int64_t Steps_Per_Input = 200000;

OXLCTX *Contexts = nullptr;      // system/contexts after start-up
OXLCTX *Pristine_User = nullptr; // a copy of the user context then

// system/contexts and its user context as start-up left them.
void Fresh_User_Context() {
    OXLCTX *system = VAL_CONTEXT(Root_System);
    Init_Object(CTX_VAR(system, SYS_CONTEXTS), Contexts);
    OXLCTX *user = Copy_Context_Shallow_Managed(Pristine_User);
    Init_Any_Context(CTX_VAR(Contexts, CONTEXTS_USER), CTX_TYPE(user), user);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::Boot();
    OXLCTX *system = VAL_CONTEXT(Root_System);
    Contexts = VAL_CONTEXT(CTX_VAR(system, SYS_CONTEXTS));
    Push_Guard_Node(CTX_VARLIST(Contexts));
    Pristine_User = Copy_Context_Shallow_Managed(
        VAL_CONTEXT(CTX_VAR(Contexts, CONTEXTS_USER)));
    Push_Guard_Node(CTX_VARLIST(Pristine_User));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The API tells text from values by the first byte, which valid UTF-8
    // never makes ambiguous: a leading space keeps any input text.
    std::string text = " " + fuzz::Text_Of_Input(data, size);

    Fresh_User_Context();
    fuzz::Balance balance;
    Eval_Limit = Eval_Cycles + Steps_Per_Input;

    OXLVAL *result = nullptr;
    fuzz::Rescued([&] { result = oxlValue(text.c_str(), oxlEND); });
    balance.Check("evaluating");

    if (result != nullptr) {
        fuzz::Rescued([&] { oxlRelease(oxlValueQ("mold", result, oxlEND)); });
        balance.Check("molding the result");
        oxlRelease(result);
    }

    Eval_Limit = 0;
    fuzz::Recycle_Now_And_Then();
    return 0;
}

// Start-up from the boot block and shut-down.
//
// Startup_Core runs its steps in a fixed order and stops, with a panic
// naming the step, at the first one whose subsystem is not in the core yet.
// The boot block's sections that the core can already consume (words,
// datatypes and type specs, typesets, true/false, operator words, errors)
// are checked on a core brought up in start-up's own order as far as it
// goes, and taken down in shut-down's order with every byte given back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "sys-boot.hpp"

#include "sys-api.hpp"
#include "sys-bind.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-ext.hpp"
#include "sys-gc.hpp"
#include "sys-hash.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-scan.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"

#include "tmp-symbols.hpp"
#include "core-fixture.hpp"

namespace {

std::string Spelling_Text(const OXLSTR *s)
{
    return std::string(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
}

std::string Word_Text(const RELVAL *v)
{
    return Spelling_Text(VAL_WORD_SPELLING(v));
}

// The core's tables in start-up's order, the boot block scanned, and its
// sections consumed as far as the core can: what Startup_Core does short of
// the root values and the system object, with the natives and generics
// (or, for the tests of their faults, stopping short of them).
struct Boot_Core {
    OXLARR *boot = nullptr;
    OXLARR *datatypes = nullptr;
    OXLARR *natives = nullptr;
    OXLARR *generics = nullptr;
    OXLCTX *errors = nullptr;

    void Start(bool with_actions = true) {
        TG_Top_Frame = static_cast<OXLFRM *>(POINTER_TRASH_DEBUG);
        TG_Bottom_Frame = static_cast<OXLFRM *>(POINTER_TRASH_DEBUG);
        PG_Boot_Phase = 0;
        Oxl_Opts = static_cast<OXLOPTS *>(Alloc_Mem(sizeof(OXLOPTS)));
        memset(Oxl_Opts, 0, sizeof(OXLOPTS));

        oxl_test::Startup_Interning_Core();
        PG_Empty_Array = New_Array_Core(0, NODE_FLAG_MANAGED);
        Set_Series_Info(PG_Empty_Array, SERIES_INFO_FROZEN);
        Startup_Collector();
        Startup_Mold(2500);
        Startup_Data_Stack(DS_START_CELLS);
        Startup_Api();
        Startup_Constant_Cells();
        Startup_Task();
        Startup_Raw_Print();
        Startup_Scanner();

        boot = Startup_Boot_Block();
        Startup_Symbols(Cell_Array(Boot_Section(boot, BOOT_SECTION_WORDS)));
        PG_Boot_Phase = BOOT_PHASE_SYMBOLS;

        Lib_Context = Alloc_Context(OXL_OBJECT, LIB_CONTEXT_START_SIZE);
        Manage_Series(Lib_Context);
        Push_Guard_Node(Lib_Context);
        Sys_Context = Alloc_Context(OXL_OBJECT, SYS_CONTEXT_START_SIZE);
        Manage_Series(Sys_Context);
        Push_Guard_Node(Sys_Context);

        datatypes = Startup_Datatypes(
            Cell_Array(Boot_Section(boot, BOOT_SECTION_TYPES)),
            Cell_Array(Boot_Section(boot, BOOT_SECTION_TYPESPECS)));
        Manage_Series(datatypes);
        Push_Guard_Node(datatypes);
        Startup_Typesets();
        Startup_True_False();
        Startup_Operator_Words();

        PG_Eval_Maybe_Stale_Throws = &Eval_Internal_Maybe_Stale_Throws;
        PG_Dispatch = &Dispatch_Internal;
        Startup_Paramlist_Builder();
        Startup_Frame_Stack();
        Startup_Action_Meta();
        if (not with_actions)
            return;

        natives = Make_Boot_Natives(Boot_Section(boot, BOOT_SECTION_NATIVES));
        Push_Guard_Node(natives);
        generics = Make_Boot_Generics(Boot_Section(boot, BOOT_SECTION_GENERICS));
        Push_Guard_Node(generics);
        errors = Startup_Errors(Boot_Section(boot, BOOT_SECTION_ERRORS));
        Push_Guard_Node(errors);
    }

    void Stop() {
        if (errors != nullptr) {
            Drop_Guard_Node(errors);
            Drop_Guard_Node(generics);
            Drop_Guard_Node(natives);
        }
        Drop_Guard_Node(datatypes);
        Drop_Guard_Node(Sys_Context);
        Drop_Guard_Node(Lib_Context);
        Drop_Guard_Node(boot);

        PG_Boot_Phase = 0;
        Shutdown_Data_Stack();
        Shutdown_Natives();
        Shutdown_Typesets();
        Shutdown_Action_Meta();
        Shutdown_Frame_Stack();
        Shutdown_Paramlist_Builder();
        Shutdown_Datatypes();
        Shutdown_Errors();
        Lib_Context = nullptr;
        Sys_Context = nullptr;
        Recycle_Core(true, nullptr);
        PG_Empty_Array = nullptr;
        Shutdown_Mold();
        Shutdown_Collector();
        Shutdown_Raw_Print();
        Shutdown_CRC();
        Shutdown_Scanner();
        Shutdown_Char_Cases();
        Shutdown_Api();
        Shutdown_Symbols();
        Shutdown_Interning();
        Shutdown_GC();
        Free_Mem(Oxl_Opts, sizeof(OXLOPTS));
        Oxl_Opts = nullptr;
        Shutdown_Pools();  // panics on a node never freed
    }
};

class BootTest : public ::testing::Test {
  protected:
    Boot_Core core;
    void SetUp() override { core.Start(); }
    void TearDown() override {
        core.Stop();
        EXPECT_EQ(PG_Mem_Usage, 0);
    }

    // The lib variable of a word of the given spelling, or null.
    static RELVAL *Lib_Var(const char *text) {
        OXLSTR *canon = STR_CANON(Intern_UTF8_Managed(
            reinterpret_cast<const uint8_t *>(text), strlen(text)));
        for (uint32_t n = 1; n <= CTX_LEN(Lib_Context); ++n)
            if (STR_CANON(VAL_KEY_SPELLING(CTX_KEY(Lib_Context, n))) == canon)
                return CTX_VAR(Lib_Context, n);
        return nullptr;
    }
};

}  // namespace


// Start-up in its own order gets through the frame stack and the API, and
// stops at the root values, which are not built yet.
TEST(StartupCoreTest, StopsAtTheFirstStepNotBuilt)
{
    EXPECT_EXIT({
        fflush(stdout);
        dup2(2, 1);
        Startup_Core();
        fprintf(stderr, "start-up returned\n");
        exit(0);
    }, ::testing::ExitedWithCode(255),
       "Startup_Root_Values \\(the root values' API handles\\) is not built yet");
}


TEST_F(BootTest, WordListNumbersTheSymbolsOfEverySection)
{
    EXPECT_EQ(Spelling_Text(Canon_Of_Symbol(SYM_OPEN)), "open");
    EXPECT_EQ(Spelling_Text(Canon_Of_Symbol(SYM_NULLED)), "nulled");
    EXPECT_EQ(Spelling_Text(Canon_Of_Symbol(SYM_SYSTEM)), "system");

    // The words of the other sections were scanned before the numbering and
    // still carry the numbers: the first generic entry's `generic`, the
    // natives' `native`, the first error category.
    const RELVAL *generics = ARR_HEAD(Cell_Array(Boot_Section(core.boot, BOOT_SECTION_GENERICS)));
    ASSERT_EQ(KIND_BYTE(generics), OXL_SET_WORD);
    EXPECT_EQ(VAL_WORD_SYM(generics + 1), SYM_GENERIC);

    const RELVAL *natives = ARR_HEAD(Cell_Array(Boot_Section(core.boot, BOOT_SECTION_NATIVES)));
    ASSERT_EQ(KIND_BYTE(natives), OXL_SET_WORD);
    EXPECT_EQ(Word_Text(natives), "api-transient");
    EXPECT_EQ(VAL_WORD_SYM(natives + 1), SYM_NATIVE);
}

TEST_F(BootTest, SectionsHaveTheirCounts)
{
    auto set_words = [&](uint32_t section) {
        uint32_t n = 0;
        for (const RELVAL *v = ARR_HEAD(Cell_Array(Boot_Section(core.boot, section)));
             NOT_END(v); ++v)
            n += KIND_BYTE(v) == OXL_SET_WORD;
        return n;
    };
    EXPECT_EQ(set_words(BOOT_SECTION_NATIVES), PG_Native_Count);
    EXPECT_EQ(set_words(BOOT_SECTION_GENERICS), 41u);
    EXPECT_EQ(ARR_LEN(Cell_Array(Boot_Section(core.boot, BOOT_SECTION_TYPESPECS))),
              uint32_t{OXL_MAX});  // one per kind 0 .. 51
}

TEST_F(BootTest, DatatypeCatalogAndLibWords)
{
    // Every type word but custom!, whose lib variable holds null.
    ASSERT_EQ(ARR_LEN(core.datatypes), 49u);
    EXPECT_EQ(Word_Text(ARR_HEAD(core.datatypes)), "void!");
    EXPECT_EQ(Word_Text(ARR_AT(core.datatypes, 48)), "quoted!");
    for (const RELVAL *v = ARR_HEAD(core.datatypes); NOT_END(v); ++v)
        EXPECT_NE(Word_Text(v), "custom!");
    EXPECT_EQ(KIND_BYTE(CTX_VAR(Lib_Context, OXL_CUSTOM)), OXL_NULLED);
    EXPECT_EQ(KIND_BYTE(CTX_VAR(Lib_Context, OXL_TEXT)), OXL_DATATYPE);

    RELVAL *t = Lib_Var("true");
    RELVAL *f = Lib_Var("false");
    ASSERT_TRUE(t != nullptr and f != nullptr);
    ASSERT_EQ(KIND_BYTE(t), OXL_LOGIC);
    ASSERT_EQ(KIND_BYTE(f), OXL_LOGIC);
    EXPECT_TRUE(VAL_LOGIC(t));
    EXPECT_FALSE(VAL_LOGIC(f));

    for (const char *op : {"<", ">", "<=", ">=", "=<", "<>", "->", "<-", "|>", "<|"}) {
        RELVAL *var = Lib_Var(op);
        ASSERT_TRUE(var != nullptr) << op;
        EXPECT_EQ(KIND_BYTE(var), OXL_VOID) << op;
    }
}

TEST_F(BootTest, ErrorCatalogComesFromTheBootBlock)
{
    std::vector<std::string> categories;
    for (uint32_t n = 1; n <= CTX_LEN(core.errors); ++n)
        if (CTX_KEY_SYM(core.errors, n) != SYM_SELF)
            categories.push_back(Spelling_Text(VAL_KEY_SPELLING(CTX_KEY(core.errors, n))));
    EXPECT_EQ(categories, (std::vector<std::string>{
        "Internal", "Syntax", "Script", "Math", "Access"}));

    OXLVAL *zero_divide = Find_Error_For_Sym(SYM_ZERO_DIVIDE);
    ASSERT_TRUE(zero_divide != nullptr);
    ASSERT_EQ(KIND_BYTE(zero_divide), OXL_TEXT);
    uint32_t size;
    const uint8_t *utf8 = Cell_UTF8_Size_At(&size, zero_divide);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(utf8), size),
              "attempt to divide by zero");

    OXLVAL *no_value = Find_Error_For_Sym(SYM_NO_VALUE);
    ASSERT_TRUE(no_value != nullptr);
    EXPECT_EQ(KIND_BYTE(no_value), OXL_BLOCK);  // [:arg1 "has no value"]
}

TEST_F(BootTest, NativesAreMadeInTableOrder)
{
    ASSERT_EQ(ARR_LEN(core.natives), PG_Native_Count);
    EXPECT_EQ(Word_Text(ARR_HEAD(core.natives)), "api-transient");
    EXPECT_EQ(Word_Text(ARR_AT(core.natives, 1)), "generic");
    EXPECT_EQ(Word_Text(ARR_AT(core.natives, PG_Native_Count - 1)), "parse-reject");

    ASSERT_TRUE(PG_Native_Actions != nullptr);
    for (uint32_t n = 0; n < PG_Native_Count; ++n) {
        const RELVAL *cell = &PG_Native_Actions[n];
        std::string name = Word_Text(ARR_AT(core.natives, n));
        ASSERT_EQ(KIND_BYTE(cell), OXL_ACTION) << name;
        EXPECT_TRUE(Get_Cell_Flag(cell, CELL_FLAG_PROTECTED)) << name;
        OXLACT *act = VAL_ACTION(cell);
        EXPECT_EQ(ACT_DISPATCHER(act), PG_Native_Functions[n]) << name;
        EXPECT_TRUE(Get_Action_Flag(act, ACTION_FLAG_IS_NATIVE)) << name;

        // The library variable of the name holds the same action, and the
        // details end with the library context.
        RELVAL *var = Lib_Var(name.c_str());
        ASSERT_TRUE(var != nullptr) << name;
        ASSERT_EQ(KIND_BYTE(var), OXL_ACTION) << name;
        EXPECT_EQ(VAL_ACTION(var), act) << name;
        const RELVAL *module = ARR_AT(ACT_DETAILS(act), 1);
        ASSERT_EQ(KIND_BYTE(module), OXL_OBJECT) << name;
        EXPECT_EQ(VAL_CONTEXT(module), Lib_Context) << name;
    }

    // The evaluator's own natives.
    EXPECT_EQ(PG_Return_Action, VAL_ACTION(Lib_Var("return")));
    EXPECT_EQ(PG_Unwind_Action, VAL_ACTION(Lib_Var("unwind")));
    EXPECT_EQ(PG_Redo_Action, VAL_ACTION(Lib_Var("redo")));
    ASSERT_TRUE(PG_Halt_Label != nullptr);
    EXPECT_EQ(VAL_ACTION(PG_Halt_Label), VAL_ACTION(Lib_Var("halt")));
}

TEST_F(BootTest, NativeEntryFormsReachTheirActions)
{
    struct Case { const char *name; bool enfix; bool body; };
    const Case cases[] = {
        {"if", false, false},
        {"generic", true, false},
        {"else", true, false},
        {"and", true, false},
        {"set?", false, true},
        {"default", true, true},
    };
    for (const Case &c : cases) {
        RELVAL *var = Lib_Var(c.name);
        ASSERT_TRUE(var != nullptr and KIND_BYTE(var) == OXL_ACTION) << c.name;
        OXLACT *act = VAL_ACTION(var);
        EXPECT_EQ(Get_Action_Flag(act, ACTION_FLAG_ENFIXED), c.enfix) << c.name;
        const RELVAL *body = ARR_AT(ACT_DETAILS(act), 0);
        EXPECT_EQ(KIND_BYTE(body), c.body ? OXL_BLOCK : OXL_BLANK) << c.name;
        EXPECT_EQ(VAL_PARAM_SYM(ACT_PARAM(act, 1)), SYM_RETURN) << c.name;
    }
}

// The collector keeps the natives through PG_Native_Actions alone, with no
// library variable holding them.
TEST_F(BootTest, CollectorKeepsTheNativeActions)
{
    RELVAL *var = Lib_Var("parse-reject");
    ASSERT_TRUE(var != nullptr);
    OXLACT *act = VAL_ACTION(var);
    OXLARR *details = ACT_DETAILS(act);
    Reset_Cell_Header_Tracked(var, OXL_BLANK, 0);

    Recycle();

    EXPECT_FALSE(IS_FREE_NODE(ACT_PARAMLIST(act)));
    EXPECT_FALSE(IS_FREE_NODE(details));
    EXPECT_EQ(ACT_DISPATCHER(act), PG_Native_Functions[PG_Native_Count - 1]);
}

TEST_F(BootTest, GenericsSectionMakesTheGenericActions)
{
    ASSERT_EQ(ARR_LEN(core.generics), 41u);
    EXPECT_EQ(Word_Text(ARR_HEAD(core.generics)), "add");

    bool saw_open = false;
    for (const RELVAL *w = ARR_HEAD(core.generics); NOT_END(w); ++w) {
        std::string name = Word_Text(w);
        saw_open = saw_open or name == "open";
        RELVAL *var = Lib_Var(name.c_str());
        ASSERT_TRUE(var != nullptr) << name;
        ASSERT_EQ(KIND_BYTE(var), OXL_ACTION) << name;
        OXLACT *act = VAL_ACTION(var);
        EXPECT_EQ(ACT_DISPATCHER(act), &Generic_Dispatcher) << name;
        EXPECT_TRUE(Get_Action_Flag(act, ACTION_FLAG_IS_NATIVE)) << name;

        // Details: the verb, then lib.
        const RELVAL *verb = ARR_AT(ACT_DETAILS(act), 0);
        ASSERT_EQ(KIND_BYTE(verb), OXL_WORD) << name;
        EXPECT_EQ(VAL_WORD_SPELLING(verb), STR_CANON(VAL_WORD_SPELLING(w))) << name;
        const RELVAL *module = ARR_AT(ACT_DETAILS(act), 1);
        ASSERT_EQ(KIND_BYTE(module), OXL_OBJECT) << name;
        EXPECT_EQ(VAL_CONTEXT(module), Lib_Context) << name;

        // Extension values may be returned.
        const RELVAL *ret = ACT_PARAM(act, 1);
        ASSERT_EQ(VAL_PARAM_SYM(ret), SYM_RETURN) << name;
        EXPECT_TRUE(TYPE_CHECK(ret, OXL_CUSTOM)) << name;
    }
    EXPECT_TRUE(saw_open);
}

// Faults of the natives section panic naming what is wrong.
TEST(BootNativesDeathTest, SectionFaultsPanic)
{
    struct Case { std::string section; const char *message; };
    std::string no_generic;
    for (uint32_t n = 0; n < PG_Native_Count; ++n)
        no_generic += "n" + std::to_string(n) + ": native []\n";
    const Case cases[] = {
        {"if: native [] then: enfix native []",
         "Incorrect number of natives found during processing"},
        {no_generic, "GENERIC native not found during boot block processing"},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT({
            fflush(stdout);
            dup2(2, 1);  // the panic report goes to standard output
            Boot_Core core;
            core.Start(false);
            OXLSTR *file = Intern_UTF8_Managed(
                reinterpret_cast<const uint8_t *>("test"), 4);
            OXLARR *a = Scan_UTF8_Managed(
                file, reinterpret_cast<const uint8_t *>(c.section.data()),
                c.section.size());
            OXLVAL block;
            Prepare_Stack_Cell(&block);
            Init_Any_Series_At_Core(&block, OXL_BLOCK, a, 0, nullptr);
            Make_Boot_Natives(&block);
            fprintf(stderr, "Make_Boot_Natives returned\n");
            exit(0);
        }, ::testing::ExitedWithCode(255), c.message) << c.message;
    }
}

// Up and down twice in one process, with nothing left over in between.
TEST(BootTwiceTest, StartAndStopTwice)
{
    for (int round = 0; round < 2; ++round) {
        Boot_Core core;
        core.Start();
        EXPECT_EQ(Spelling_Text(Canon_Of_Symbol(SYM_OPEN)), "open") << round;
        EXPECT_EQ(ARR_LEN(core.datatypes), 49u) << round;
        EXPECT_EQ(ARR_LEN(core.natives), PG_Native_Count) << round;
        EXPECT_EQ(ARR_LEN(core.generics), 41u) << round;
        Recycle();
        core.Stop();
        EXPECT_EQ(PG_Mem_Usage, 0) << round;
    }
}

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

#include "sys-bind.hpp"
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
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"

#include "tmp-symbols.hpp"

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
// the frame stack, the API, the root values and the evaluator.
struct Boot_Core {
    OXLARR *boot = nullptr;
    OXLARR *datatypes = nullptr;
    OXLCTX *errors = nullptr;

    void Start() {
        TG_Top_Frame = nullptr;
        TG_Bottom_Frame = nullptr;
        PG_Boot_Phase = 0;
        Oxl_Opts = static_cast<OXLOPTS *>(Alloc_Mem(sizeof(OXLOPTS)));
        memset(Oxl_Opts, 0, sizeof(OXLOPTS));

        Startup_Pools(0);
        Startup_GC();
        Init_Char_Cases();
        Startup_CRC();
        Startup_Interning();
        Startup_End_Node();
        PG_Empty_Array = New_Array_Core(0, NODE_FLAG_MANAGED);
        Set_Series_Info(PG_Empty_Array, SERIES_INFO_FROZEN);
        Startup_Collector();
        Startup_Mold(2500);
        Startup_Data_Stack(DS_START_CELLS);
        Startup_Constant_Cells();
        Startup_Ballast();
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

        errors = Startup_Errors(Boot_Section(boot, BOOT_SECTION_ERRORS));
        Push_Guard_Node(errors);
    }

    void Stop() {
        Drop_Guard_Node(errors);
        Drop_Guard_Node(datatypes);
        Drop_Guard_Node(Sys_Context);
        Drop_Guard_Node(Lib_Context);
        Drop_Guard_Node(boot);

        PG_Boot_Phase = 0;
        Shutdown_Data_Stack();
        Shutdown_Typesets();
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


// The tree has no frame record yet, so start-up gets as far as the frame
// stack: pools, collector, tables, interning, the empty array, the word
// collector, the mold buffer and the data stack come up before it.
TEST(StartupCoreTest, StopsAtTheFirstStepNotBuilt)
{
    EXPECT_EXIT({
        fflush(stdout);
        dup2(2, 1);
        Startup_Core();
        fprintf(stderr, "start-up returned\n");
        exit(0);
    }, ::testing::ExitedWithCode(255),
       "Startup_Frame_Stack \\(the frame record is the evaluator's\\) is not built yet");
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

// Up and down twice in one process, with nothing left over in between.
TEST(BootTwiceTest, StartAndStopTwice)
{
    for (int round = 0; round < 2; ++round) {
        Boot_Core core;
        core.Start();
        EXPECT_EQ(Spelling_Text(Canon_Of_Symbol(SYM_OPEN)), "open") << round;
        EXPECT_EQ(ARR_LEN(core.datatypes), 49u) << round;
        core.Stop();
        EXPECT_EQ(PG_Mem_Usage, 0) << round;
    }
}

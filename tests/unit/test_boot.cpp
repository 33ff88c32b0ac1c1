// Start-up from the boot block and shut-down.
//
// The boot block's sections are checked one by one on a core brought up in
// start-up's own order as far as the errors (words, datatypes and type
// specs, typesets, true/false, operator words, natives, generics, errors),
// and taken down in shut-down's order with every byte given back; then the
// whole start-up and shut-down through the embedding API.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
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
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-map.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"

#include "tmp-symbols.hpp"
#include "tmp-sysobj.hpp"
#include "core-fixture.hpp"
#include "booted-fixture.hpp"

namespace {

// Builds the string from the head and the byte count, so no terminator is needed. The result is a
// copy of its own and stays good after a collection or shut-down has freed the spelling.
std::string Spelling_Text(const OXLSTR *s)
{
    return std::string(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
}

// The cell must be of a word kind, since its spelling is read unchecked. Set-words qualify and
// come out without their colon: the entry `api-transient:` gives "api-transient".
std::string Word_Text(const RELVAL *v)
{
    return Spelling_Text(VAL_WORD_SPELLING(v));
}

// The core's tables in start-up's order, the boot block scanned, and its
// sections consumed as far as the core can: what Startup_Core does short of
// the root values and the system object, with the natives and generics
// (or, for the tests of their faults, stopping short of them).
struct Boot_Core {
    // The fields are filled by Start in this order. After Start(false) natives, generics and
    // errors are still null, and Stop reads that to know which guards were pushed.
    OXLARR *boot = nullptr;
    OXLARR *datatypes = nullptr;
    OXLARR *natives = nullptr;
    OXLARR *generics = nullptr;
    OXLCTX *errors = nullptr;

    // Brings the core up one table at a time, and the order matters: words are numbered before the
    // sections that use them are consumed, datatypes come before typesets, and the frame stack
    // before the natives. With `with_actions` false it returns before any native exists, so a test
    // can hand Make_Boot_Natives a section of its own.
    void Start(bool with_actions = true) {
        // The frame pointers hold a debug trash pattern, not null, until the frame stack is
        // started further down, so a use that comes too early is not mistaken for an empty stack.
        TG_Top_Frame = static_cast<OXLFRM *>(POINTER_TRASH_DEBUG);
        TG_Bottom_Frame = static_cast<OXLFRM *>(POINTER_TRASH_DEBUG);
        // The phase stays at 0 while the boot block is scanned and moves on only when the symbols
        // have been numbered.
        PG_Boot_Phase = 0;
        // The options come from the counted allocator, so they are part of PG_Mem_Usage and Stop
        // must free them with the same size. Zeroing gives each option a known start value.
        Oxl_Opts = static_cast<OXLOPTS *>(Alloc_Mem(sizeof(OXLOPTS)));
        memset(Oxl_Opts, 0, sizeof(OXLOPTS));

        oxl_test::Startup_Interning_Core();
        // One empty array is shared by whoever needs an empty block, so it is frozen: a write
        // through one holder would show up in all the others. Stop clears the pointer only after
        // the last collection.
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

        // Scanning precedes Startup_Symbols, so the words of all sections already exist as
        // interned spellings when the numbers are handed out. Start pushes no guard for `boot`,
        // yet Stop drops one: it comes back from Startup_Boot_Block already guarded.
        boot = Startup_Boot_Block();
        Startup_Symbols(Cell_Array(Boot_Section(boot, BOOT_SECTION_WORDS)));
        PG_Boot_Phase = BOOT_PHASE_SYMBOLS;

        // A new context is unmanaged. It is handed to the collector and guarded straight away,
        // because the guard is what keeps it alive through a collection. Guards are pushed lib,
        // sys, datatypes, and Stop drops them the other way round.
        Lib_Context = Alloc_Context(OXL_OBJECT, LIB_CONTEXT_START_SIZE);
        Manage_Series(Lib_Context);
        Push_Guard_Node(Lib_Context);
        Sys_Context = Alloc_Context(OXL_OBJECT, SYS_CONTEXT_START_SIZE);
        Manage_Series(Sys_Context);
        Push_Guard_Node(Sys_Context);

        // The types section gives the type words and the typespecs section their descriptions. The
        // result lists the datatype words and needs its own guard, like the contexts above.
        datatypes = Startup_Datatypes(
            Cell_Array(Boot_Section(boot, BOOT_SECTION_TYPES)),
            Cell_Array(Boot_Section(boot, BOOT_SECTION_TYPESPECS)));
        Manage_Series(datatypes);
        Push_Guard_Node(datatypes);
        Startup_Typesets();
        Startup_True_False();
        Startup_Operator_Words();

        // The evaluator and dispatcher pointers are set before the first action is made, so
        // nothing below can reach them unset.
        PG_Eval_Maybe_Stale_Throws = &Eval_Internal_Maybe_Stale_Throws;
        PG_Dispatch = &Dispatch_Internal;
        Startup_Paramlist_Builder();
        Startup_Frame_Stack();
        Startup_Action_Meta();
        // At this point only boot, lib, sys and datatypes are guarded, and `errors` is still null,
        // which keeps a later Stop balanced.
        if (not with_actions)
            return;

        // Natives come before generics because a generics entry such as `add: generic ...` names a
        // word that is itself one of the natives, the second in the table. Each result is guarded
        // before the next call, which may allocate.
        natives = Make_Boot_Natives(Boot_Section(boot, BOOT_SECTION_NATIVES));
        Push_Guard_Node(natives);
        generics = Make_Boot_Generics(Boot_Section(boot, BOOT_SECTION_GENERICS));
        Push_Guard_Node(generics);
        errors = Startup_Errors(Boot_Section(boot, BOOT_SECTION_ERRORS));
        Push_Guard_Node(errors);
    }

    // Undoes Start. The guards go first, in the reverse of their pushes, then the parts that own
    // roots, then a final collection, and only after that the tables and pools which the collected
    // nodes still depended on.
    void Stop() {
        // `errors` is the last of the three to be assigned, so if it is set then all three guards
        // were pushed. Testing it alone is enough to keep the guard stack balanced after
        // Start(false).
        if (errors != nullptr) {
            Drop_Guard_Node(errors);
            Drop_Guard_Node(generics);
            Drop_Guard_Node(natives);
        }
        Drop_Guard_Node(datatypes);
        Drop_Guard_Node(Sys_Context);
        Drop_Guard_Node(Lib_Context);
        // This matches the guard that came with the boot block. It is the oldest one, so it goes
        // last.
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
        // Clearing the two context pointers, with their guards already dropped, leaves no root to
        // them when the collection below runs.
        Lib_Context = nullptr;
        Sys_Context = nullptr;
        // The final collection has to run while the collector, the interning tables and the pools
        // are still up. It frees the managed series that lost their roots above; whatever survived
        // would be found by the shutdowns that follow.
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
        // The size must equal the one given to Alloc_Mem, since the memory count is lowered by it.
        // For the same reason this comes before the usage is compared with zero.
        Free_Mem(Oxl_Opts, sizeof(OXLOPTS));
        Oxl_Opts = nullptr;
        Shutdown_Pools();  // panics on a node never freed
    }
};

class BootTest : public ::testing::Test {
  protected:
    // Each test gets a core of its own, started before its body and stopped after it, so changes
    // made to lib variables in one test do not reach the next.
    Boot_Core core;
    void SetUp() override { core.Start(); }
    void TearDown() override {
        core.Stop();
        // Read after the pools are gone, so the count covers everything the test body allocated
        // too. A series left behind by any single test fails that test here, or panics in Stop
        // before this line.
        EXPECT_EQ(PG_Mem_Usage, 0);
    }

    // The lib variable of a word of the given spelling, or null.
    static RELVAL *Lib_Var(const char *text) {
        // Interning returns the existing spelling if there is one, and its canon stands for all
        // case variants. Names can therefore be compared by address, and the lookup ignores case.
        OXLSTR *canon = STR_CANON(Intern_UTF8_Managed(
            reinterpret_cast<const uint8_t *>(text), strlen(text)));
        // Context variables are numbered from 1 up to and including the length. The search is
        // linear, which is cheap enough for a test and does not rely on the core's own context
        // lookup.
        for (uint32_t n = 1; n <= CTX_LEN(Lib_Context); ++n)
            if (STR_CANON(VAL_KEY_SPELLING(CTX_KEY(Lib_Context, n))) == canon)
                return CTX_VAR(Lib_Context, n);
        return nullptr;
    }
};

}  // namespace


TEST_F(BootTest, WordListNumbersTheSymbolsOfEverySection)
{
    // The SYM_ constants are compiled in, while the spellings come from the scanned word list. If
    // the list gained or lost a word, the numbers after it would shift and these samples would
    // name other words.
    EXPECT_EQ(Spelling_Text(Canon_Of_Symbol(SYM_OPEN)), "open");
    EXPECT_EQ(Spelling_Text(Canon_Of_Symbol(SYM_NULLED)), "nulled");
    EXPECT_EQ(Spelling_Text(Canon_Of_Symbol(SYM_SYSTEM)), "system");

    // The words of the other sections were scanned before the numbering and
    // still carry the numbers: the first generic entry's `generic`, the
    // natives' `native`, the first error category.
    const RELVAL *generics = ARR_HEAD(Cell_Array(Boot_Section(core.boot, BOOT_SECTION_GENERICS)));
    // An entry starts with a set-word followed by the word that makes it, as in `add: generic`.
    // The kind is asserted first because the next line reads the cell after it as a word.
    ASSERT_EQ(KIND_BYTE(generics), OXL_SET_WORD);
    EXPECT_EQ(VAL_WORD_SYM(generics + 1), SYM_GENERIC);

    const RELVAL *natives = ARR_HEAD(Cell_Array(Boot_Section(core.boot, BOOT_SECTION_NATIVES)));
    ASSERT_EQ(KIND_BYTE(natives), OXL_SET_WORD);
    EXPECT_EQ(Word_Text(natives), "api-transient");
    EXPECT_EQ(VAL_WORD_SYM(natives + 1), SYM_NATIVE);
}

TEST_F(BootTest, SectionsHaveTheirCounts)
{
    // Counts the set-words at the top level of a section. The walk does not descend into nested
    // blocks, so a set-word inside a spec or a body is not taken for another entry. The comparison
    // adds 1 for a set-word and 0 for any other cell.
    auto set_words = [&](uint32_t section) {
        uint32_t n = 0;
        for (const RELVAL *v = ARR_HEAD(Cell_Array(Boot_Section(core.boot, section)));
             NOT_END(v); ++v)
            n += KIND_BYTE(v) == OXL_SET_WORD;
        return n;
    };
    // The compiled table's count and the section's entries must agree, because natives are paired
    // with their C functions by position alone.
    EXPECT_EQ(set_words(BOOT_SECTION_NATIVES), PG_Native_Count);
    EXPECT_EQ(set_words(BOOT_SECTION_GENERICS), 41u);
    EXPECT_EQ(ARR_LEN(Cell_Array(Boot_Section(core.boot, BOOT_SECTION_TYPESPECS))),
              uint32_t{OXL_MAX});  // one per kind 0 .. 51
}

TEST_F(BootTest, DatatypeCatalogAndLibWords)
{
    // Every type word but custom!, whose lib variable holds null.
    ASSERT_EQ(ARR_LEN(core.datatypes), 49u);
    // The first and last names fix both ends of the list: with 49 words the last index is 48.
    EXPECT_EQ(Word_Text(ARR_HEAD(core.datatypes)), "void!");
    EXPECT_EQ(Word_Text(ARR_AT(core.datatypes, 48)), "quoted!");
    for (const RELVAL *v = ARR_HEAD(core.datatypes); NOT_END(v); ++v)
        EXPECT_NE(Word_Text(v), "custom!");
    // A kind number serves directly as a lib index here: the type words are the first variables of
    // lib, in kind order. Any variable added to lib ahead of them would break this.
    EXPECT_EQ(KIND_BYTE(CTX_VAR(Lib_Context, OXL_CUSTOM)), OXL_NULLED);
    EXPECT_EQ(KIND_BYTE(CTX_VAR(Lib_Context, OXL_TEXT)), OXL_DATATYPE);

    // `true` and `false` are ordinary lib variables holding logic values. The kind is asserted
    // before VAL_LOGIC reads the payload.
    RELVAL *t = Lib_Var("true");
    RELVAL *f = Lib_Var("false");
    ASSERT_TRUE(t != nullptr and f != nullptr);
    ASSERT_EQ(KIND_BYTE(t), OXL_LOGIC);
    ASSERT_EQ(KIND_BYTE(f), OXL_LOGIC);
    EXPECT_TRUE(VAL_LOGIC(t));
    EXPECT_FALSE(VAL_LOGIC(f));

    // At this stage the operator words merely have variables, holding void. They get their actions
    // later: after the full start-up `<` holds one, as the fast-path test below relies on.
    for (const char *op : {"<", ">", "<=", ">=", "=<", "<>", "->", "<-", "|>", "<|"}) {
        RELVAL *var = Lib_Var(op);
        ASSERT_TRUE(var != nullptr) << op;
        EXPECT_EQ(KIND_BYTE(var), OXL_VOID) << op;
    }
}

TEST_F(BootTest, ErrorCatalogComesFromTheBootBlock)
{
    // The catalogue is a context, so it has a `self` key besides the categories. Skipping it by
    // symbol leaves the five names in boot block order.
    std::vector<std::string> categories;
    for (uint32_t n = 1; n <= CTX_LEN(core.errors); ++n)
        if (CTX_KEY_SYM(core.errors, n) != SYM_SELF)
            categories.push_back(Spelling_Text(VAL_KEY_SPELLING(CTX_KEY(core.errors, n))));
    EXPECT_EQ(categories, (std::vector<std::string>{
        "Internal", "Syntax", "Script", "Math", "Access"}));

    // Errors are looked up by the symbol of their id, across categories. The message is plain text
    // when it takes no arguments and a block when arguments must be filled in, and both forms are
    // tried here.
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
    // The array returned by Make_Boot_Natives, PG_Native_Actions and PG_Native_Functions run in
    // parallel. The names at index 0, 1 and the last show that no entry was dropped or moved
    // before the loop compares them one by one.
    ASSERT_EQ(ARR_LEN(core.natives), PG_Native_Count);
    EXPECT_EQ(Word_Text(ARR_HEAD(core.natives)), "api-transient");
    EXPECT_EQ(Word_Text(ARR_AT(core.natives, 1)), "generic");
    EXPECT_EQ(Word_Text(ARR_AT(core.natives, PG_Native_Count - 1)), "parse-reject");

    ASSERT_TRUE(PG_Native_Actions != nullptr);
    // Index n must mean the same native in all three tables. One entry out of step would give an
    // action the C function of its neighbour, which the dispatcher comparison catches along with
    // the name.
    for (uint32_t n = 0; n < PG_Native_Count; ++n) {
        const RELVAL *cell = &PG_Native_Actions[n];
        std::string name = Word_Text(ARR_AT(core.natives, n));
        ASSERT_EQ(KIND_BYTE(cell), OXL_ACTION) << name;
        // The table's own cells are protected, so a stray write cannot replace an action that the
        // core finds by index.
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
    // The core holds these actions by address, so the test compares identity: an equal copy in lib
    // would not do, since the evaluator would fail to recognise it.
    EXPECT_EQ(PG_Unwind_Action, VAL_ACTION(Lib_Var("unwind")));
    EXPECT_EQ(PG_Redo_Action, VAL_ACTION(Lib_Var("redo")));
    // The halt label is a whole cell, not a bare action pointer, so it has to exist before its
    // action can be compared.
    ASSERT_TRUE(PG_Halt_Label != nullptr);
    EXPECT_EQ(VAL_ACTION(PG_Halt_Label), VAL_ACTION(Lib_Var("halt")));
}

TEST_F(BootTest, NativeEntryFormsReachTheirActions)
{
    // The cases cover the ways an entry can be written: plain, enfix, with a body, and both at
    // once. `if` has neither mark, while `default` has both.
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
        // Details index 0 holds the body block if the entry gave one and a blank if not; index 1
        // holds the module. An entry without a body therefore still fills the slot.
        const RELVAL *body = ARR_AT(ACT_DETAILS(act), 0);
        EXPECT_EQ(KIND_BYTE(body), c.body ? OXL_BLOCK : OXL_BLANK) << c.name;
        // The return slot is parameter 1 even for natives that take arguments, so a native's first
        // real argument comes after it.
        EXPECT_EQ(VAL_PARAM_SYM(ACT_PARAM(act, 1)), SYM_RETURN) << c.name;
    }
}

// The collector keeps the natives through PG_Native_Actions alone, with no
// library variable holding them.
TEST_F(BootTest, CollectorKeepsTheNativeActions)
{
    // `parse-reject` is the last native, so its C function is at PG_Native_Count - 1, used at the
    // end of the test.
    RELVAL *var = Lib_Var("parse-reject");
    ASSERT_TRUE(var != nullptr);
    OXLACT *act = VAL_ACTION(var);
    OXLARR *details = ACT_DETAILS(act);
    // The action and details pointers were taken above, because blanking this variable removes the
    // way to find them by name. Pointers in local variables do not root anything, which leaves the
    // action table to do so.
    Reset_Cell_Header_Tracked(var, OXL_BLANK, 0);

    Recycle();

    // The paramlist and the details are separate nodes, and both must survive: an action with
    // either one freed could no longer be called.
    EXPECT_FALSE(IS_FREE_NODE(ACT_PARAMLIST(act)));
    EXPECT_FALSE(IS_FREE_NODE(details));
    EXPECT_EQ(ACT_DISPATCHER(act), PG_Native_Functions[PG_Native_Count - 1]);
}

TEST_F(BootTest, GenericsSectionMakesTheGenericActions)
{
    // The array lists the generics' words, not the actions. Each action is then found through lib,
    // which also shows that the word was given its variable.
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
        // All generics share one dispatcher. What tells `add` from `open` at a call is the verb
        // kept in the details, checked below.
        EXPECT_EQ(ACT_DISPATCHER(act), &Generic_Dispatcher) << name;
        EXPECT_TRUE(Get_Action_Flag(act, ACTION_FLAG_IS_NATIVE)) << name;

        // Details: the verb, then lib.
        const RELVAL *verb = ARR_AT(ACT_DETAILS(act), 0);
        ASSERT_EQ(KIND_BYTE(verb), OXL_WORD) << name;
        // The verb is stored as the canon spelling, so it is compared with the canon of the
        // entry's word and not with the word as written.
        EXPECT_EQ(VAL_WORD_SPELLING(verb), STR_CANON(VAL_WORD_SPELLING(w))) << name;
        const RELVAL *module = ARR_AT(ACT_DETAILS(act), 1);
        ASSERT_EQ(KIND_BYTE(module), OXL_OBJECT) << name;
        EXPECT_EQ(VAL_CONTEXT(module), Lib_Context) << name;

        // Extension values may be returned.
        const RELVAL *ret = ACT_PARAM(act, 1);
        // Parameter 1 has to be the return slot before its type set is tested; otherwise the check
        // would look at an argument's types.
        ASSERT_EQ(VAL_PARAM_SYM(ret), SYM_RETURN) << name;
        EXPECT_TRUE(TYPE_CHECK(ret, OXL_CUSTOM)) << name;
    }
    EXPECT_TRUE(saw_open);
}

// Faults of the natives section panic naming what is wrong.
TEST(BootNativesDeathTest, SectionFaultsPanic)
{
    // A case pairs the source of a natives section with the panic it must cause.
    struct Case { std::string section; const char *message; };
    std::string no_generic;
    // Makes exactly PG_Native_Count entries, "n0: native []", "n1: native []" and so on, so that
    // the count check passes and the panic can only come from the absence of `generic`.
    for (uint32_t n = 0; n < PG_Native_Count; ++n)
        no_generic += "n" + std::to_string(n) + ": native []\n";
    // The first section has two entries, `if` and `then`, far fewer than the table, so it fails on
    // the count. The second has the right count and gets as far as the search for `generic`.
    const Case cases[] = {
        {"if: native [] then: enfix native []",
         "Incorrect number of natives found during processing"},
        {no_generic, "GENERIC native not found during boot block processing"},
    };
    for (const Case &c : cases) {
        // The statement runs in a child process, so the half-started core dies with it and needs
        // no Stop. The message is matched against standard error, hence the redirection; flushing
        // first keeps earlier buffered output out of it. Should Make_Boot_Natives return, the exit
        // code 0 fails the match with 255.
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
    // The second round starts with the globals as the first Stop left them, so a pointer or
    // counter that was not reset shows up only here.
    for (int round = 0; round < 2; ++round) {
        Boot_Core core;
        core.Start();
        EXPECT_EQ(Spelling_Text(Canon_Of_Symbol(SYM_OPEN)), "open") << round;
        EXPECT_EQ(ARR_LEN(core.datatypes), 49u) << round;
        EXPECT_EQ(ARR_LEN(core.natives), PG_Native_Count) << round;
        EXPECT_EQ(ARR_LEN(core.generics), 41u) << round;
        // A collection on the running core comes before Stop, so each round also checks that the
        // guards and roots hold everything Stop still needs.
        Recycle();
        core.Stop();
        EXPECT_EQ(PG_Mem_Usage, 0) << round;
    }
}



//=//// THE WHOLE START-UP THROUGH THE EMBEDDING API ///////////////////////=//

namespace {

// The variable of the context's key of that spelling, or null.
RELVAL *Field(OXLCTX *c, const char *name)
{
    // The lookup goes by canon and ignores case, as Lib_Var's does, but works on any context and
    // uses the core's own search.
    OXLSTR *canon = STR_CANON(Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(name), strlen(name)));
    uint32_t n = Find_Canon_In_Context(c, canon, true);
    // Variables count from 1, so 0 is free to mean that no key matched.
    return n == 0 ? nullptr : CTX_VAR(c, n);
}

// Returns the spellings in key order and includes `self`, so comparing the result checks both the
// names and their positions.
std::vector<std::string> Key_Names(OXLCTX *c)
{
    std::vector<std::string> names;
    for (uint32_t n = 1; n <= CTX_LEN(c); ++n)
        names.push_back(Spelling_Text(VAL_KEY_SPELLING(CTX_KEY(c, n))));
    return names;
}

// Walks from the head of the array, whatever position the block value has. Each item must be a
// word, as Word_Text does not check.
std::vector<std::string> Block_Words(const RELVAL *block)
{
    std::vector<std::string> words;
    for (const RELVAL *v = ARR_HEAD(Cell_Array(block)); NOT_END(v); ++v)
        words.push_back(Word_Text(v));
    return words;
}

// The size is in bytes, from the value's own position. It is used for texts, files and tags alike,
// and the text comes without delimiters: the file `.oxl` gives ".oxl".
std::string Text_Of(const RELVAL *v)
{
    uint32_t size;
    const uint8_t *utf8 = Cell_UTF8_Size_At(&size, v);
    return std::string(reinterpret_cast<const char *>(utf8), size);
}

// The system object is reached through its root, so this is valid only between start-up and
// shut-down.
OXLCTX *System(void) { return VAL_CONTEXT(Root_System); }

class StartupTest : public ::testing::Test {
  protected:
    // Unlike BootTest, these tests use the public entry points, so the boot scripts have run
    // before a test body begins.
    void SetUp() override { QZ_oxlStartup(); }
    void TearDown() override {
        QZ_oxlShutdown(true);
        EXPECT_EQ(PG_Mem_Usage, 0);
    }
};

}  // namespace


TEST_F(StartupTest, CataloguesListTheNativesGenericsAndDatatypes)
{
    // A start-up that stopped part way leaves an earlier phase, so this is asserted before
    // anything reads the system object.
    ASSERT_EQ(PG_Boot_Phase, BOOT_PHASE_DONE);

    const RELVAL *natives = Get_System(SYS_CATALOG, CATALOG_NATIVES);
    ASSERT_EQ(KIND_BYTE(natives), OXL_BLOCK);
    std::vector<std::string> names = Block_Words(natives);
    ASSERT_EQ(names.size(), 220u);
    EXPECT_EQ(names.front(), "api-transient");
    EXPECT_EQ(names[1], "generic");
    // This and the next name pin the end of the table: `checksum-core` at 215 and `parse-reject`
    // at 219, the last of 220. An entry inserted among the earlier ones would move the first of
    // them.
    EXPECT_EQ(names[215], "checksum-core");
    EXPECT_EQ(names.back(), "parse-reject");

    const RELVAL *actions = Get_System(SYS_CATALOG, CATALOG_ACTIONS);
    ASSERT_EQ(KIND_BYTE(actions), OXL_BLOCK);
    names = Block_Words(actions);
    ASSERT_EQ(names.size(), 41u);
    EXPECT_EQ(names.front(), "add");

    const RELVAL *datatypes = Get_System(SYS_CATALOG, CATALOG_DATATYPES);
    ASSERT_EQ(KIND_BYTE(datatypes), OXL_BLOCK);
    names = Block_Words(datatypes);
    ASSERT_EQ(names.size(), 49u);
    EXPECT_EQ(names.front(), "void!");
    EXPECT_EQ(names.back(), "quoted!");

    const RELVAL *errors = Get_System(SYS_CATALOG, CATALOG_ERRORS);
    ASSERT_EQ(KIND_BYTE(errors), OXL_OBJECT);
    // The error catalogue is the only one of the four that is an object; its fields are the
    // categories.
    EXPECT_TRUE(Field(VAL_CONTEXT(errors), "Script") != nullptr);

    // `system` in lib is the system object itself.
    RELVAL *system = Field(Lib_Context, "system");
    ASSERT_TRUE(system != nullptr);
    ASSERT_EQ(KIND_BYTE(system), OXL_OBJECT);
    EXPECT_EQ(VAL_CONTEXT(system), System());
}

// The library actions the evaluator's fast paths know by address stay
// alive when lib's words no longer hold them, so no other action can come
// to have their addresses.
TEST_F(StartupTest, CollectorKeepsTheActionsTheFastPathsKnow)
{
    // The names are blanked one after another and stay blank, so by the last pass none of the
    // seven is held by its lib variable.
    for (const char *name : {"+", "<", "add", "remainder", "square-root", "append", "divide"}) {
        RELVAL *var = Field(Lib_Context, name);
        ASSERT_TRUE(var != nullptr) << name;
        ASSERT_EQ(KIND_BYTE(var), OXL_ACTION) << name;
        OXLACT *act = VAL_ACTION(var);
        OXLARR *details = ACT_DETAILS(act);
        // The action and its details are fetched first, since the word can no longer lead to them.
        // The collection that follows then has only the core's own roots to go by.
        Reset_Cell_Header_Tracked(var, OXL_BLANK, 0);

        Recycle();

        EXPECT_FALSE(IS_FREE_NODE(ACT_PARAMLIST(act))) << name;
        EXPECT_FALSE(IS_FREE_NODE(details)) << name;
    }
}

TEST_F(StartupTest, StandardErrorIsTheErrorPrototype)
{
    const RELVAL *error = Get_System(SYS_STANDARD, STD_ERROR);
    ASSERT_EQ(KIND_BYTE(error), OXL_ERROR);
    OXLCTX *c = VAL_CONTEXT(error);
    // The kind must be right in three places: the value in the system object, the context's
    // archetype, and its `self` variable. The last must also lead back to the same context, not to
    // a copy.
    EXPECT_EQ(KIND_BYTE(CTX_ARCHETYPE(c)), OXL_ERROR);
    EXPECT_EQ(CTX_KEY_SYM(c, 1), SYM_SELF);
    ASSERT_EQ(KIND_BYTE(CTX_VAR(c, 1)), OXL_ERROR);
    EXPECT_EQ(VAL_CONTEXT(CTX_VAR(c, 1)), c);
    EXPECT_EQ(Key_Names(c), (std::vector<std::string>{
        "self", "type", "id", "message", "near", "where", "file", "line"}));
}

TEST_F(StartupTest, SystemObjectFieldsInOrder)
{
    // The order is part of the contract, because Get_System finds fields by number. A field
    // inserted in the middle would make the constants after it read a neighbour's value.
    EXPECT_EQ(Key_Names(System()), (std::vector<std::string>{
        "self", "version", "build", "platform", "commit", "product",
        "license", "catalog", "contexts", "state", "modules", "extensions",
        "codecs", "schemes", "ports", "locale", "options", "script",
        "standard", "view", "user", "console", "cgi"}));

    // A second index of 0 asks for the field itself and not for one of its members, here the whole
    // options object.
    OXLCTX *options = VAL_CONTEXT(Get_System(SYS_OPTIONS, 0));
    EXPECT_EQ(Key_Names(options), (std::vector<std::string>{
        "self", "bin", "boot", "home", "resources", "suppress", "loaded",
        "path", "current-path", "tusko", "script", "args", "debug",
        "secure", "version", "dump-size", "quiet", "about", "cgi",
        "no-window", "verbose", "binary-base", "decimal-digits",
        "module-paths", "default-suffix", "file-types"}));

    OXLCTX *standard = VAL_CONTEXT(Get_System(SYS_STANDARD, 0));
    EXPECT_EQ(Key_Names(standard), (std::vector<std::string>{
        "self", "func-body", "proc-return-type", "proc-body",
        "port-actor-spec", "action-meta", "error", "script", "header",
        "scheme", "port", "port-spec-head", "port-spec-net",
        "port-spec-serial", "port-spec-signal", "file-info", "net-info",
        "type-spec", "utype", "font", "para"}));
}

// Initial values, by the field's path from the system object.
TEST_F(StartupTest, SystemObjectInitialValues)
{
    // Follows a path of names down from the system object. For {"options", "dump-size"} the first
    // step finds the options object in the system object, and the second searches inside it. Each
    // value but the last must be a context. A missing name records a failure and gives null;
    // ADD_FAILURE is used because GoogleTest's fatal checks need a function that returns void.
    auto at = [](std::vector<const char *> path) -> RELVAL * {
        OXLCTX *c = System();
        RELVAL *v = nullptr;
        for (const char *name : path) {
            if (v != nullptr) {
                EXPECT_TRUE(ANY_CONTEXT_KIND(KIND_BYTE(v))) << name;
                c = VAL_CONTEXT(v);
            }
            v = Field(c, name);
            if (v == nullptr) {
                ADD_FAILURE() << "no field " << name;
                return nullptr;
            }
        }
        return v;
    };

    struct Integer_Case { std::vector<const char *> path; int64_t value; };
    const Integer_Case integers[] = {
        {{"options", "dump-size"}, 68},
        {{"options", "binary-base"}, 16},
        {{"options", "decimal-digits"}, 15},
        {{"standard", "port-spec-net", "port-id"}, 80},
        {{"standard", "port-spec-serial", "speed"}, 115200},
        {{"standard", "port-spec-serial", "data-size"}, 8},
        {{"standard", "port-spec-serial", "stop-bits"}, 1},
    };
    // The pointer and the kind are asserted before the integer is read, so a missing field or a
    // value of another type stops the test with the field's name.
    for (const Integer_Case &c : integers) {
        RELVAL *v = at(c.path);
        ASSERT_TRUE(v != nullptr) << c.path.back();
        ASSERT_EQ(KIND_BYTE(v), OXL_INTEGER) << c.path.back();
        EXPECT_EQ(Cell_Int64(v), c.value) << c.path.back();
    }

    // For these fields only the kind is fixed, because values such as the version and the build
    // date change from build to build.
    struct Kind_Case { std::vector<const char *> path; uint8_t kind; };
    const Kind_Case kinds[] = {
        {{"version"}, OXL_TUPLE},
        {{"build"}, OXL_DATE},
        {{"commit"}, OXL_BLANK},
        {{"license"}, OXL_TEXT},
        {{"console"}, OXL_BLANK},
        {{"modules"}, OXL_BLOCK},
        {{"extensions"}, OXL_BLOCK},
        {{"codecs"}, OXL_OBJECT},
        {{"schemes"}, OXL_OBJECT},
        {{"options", "bin"}, OXL_BLANK},
        {{"options", "resources"}, OXL_BLANK},
        {{"options", "loaded"}, OXL_BLOCK},
        {{"options", "default-suffix"}, OXL_FILE},
        {{"state", "policies", "file"}, OXL_TUPLE},
        {{"state", "policies", "extension"}, OXL_TUPLE},
        {{"locale", "library", "modules"}, OXL_URL},
        {{"locale", "library", "utilities"}, OXL_URL},
        {{"user", "identity", "fqdn"}, OXL_BLANK},
        {{"standard", "utype"}, OXL_BLANK},
        {{"cgi", "other-headers"}, OXL_BLOCK},
    };
    for (const Kind_Case &c : kinds) {
        RELVAL *v = at(c.path);
        ASSERT_TRUE(v != nullptr) << c.path.back();
        EXPECT_EQ(KIND_BYTE(v), c.kind) << c.path.back();
    }

    // The flags must be real logic values set to false. A blank would also count as unset but has
    // no logic payload to read, so the kind is checked first.
    for (const char *name : {"quiet", "about", "cgi", "no-window", "verbose"}) {
        RELVAL *v = at({"options", name});
        ASSERT_TRUE(v != nullptr and KIND_BYTE(v) == OXL_LOGIC) << name;
        EXPECT_FALSE(VAL_LOGIC(v)) << name;
    }

    // The platform is a block of two words, the system's name and then the more exact target, so
    // the order is checked too.
    RELVAL *platform = at({"platform"});
    ASSERT_EQ(KIND_BYTE(platform), OXL_BLOCK);
    EXPECT_EQ(Block_Words(platform), (std::vector<std::string>{"Linux", "linux-x64"}));

    RELVAL *product = at({"product"});
    ASSERT_EQ(KIND_BYTE(product), OXL_WORD);
    EXPECT_EQ(Word_Text(product), "core");

    EXPECT_EQ(Text_Of(at({"state", "note"})), "contains protected hidden fields");
    EXPECT_EQ(Text_Of(at({"standard", "header", "title"})), "Untitled");

    RELVAL *months = at({"locale", "months"});
    ASSERT_EQ(KIND_BYTE(months), OXL_BLOCK);
    // The length is asserted before the indexed reads. With 12 months the valid indices are 0 to
    // 11, so the two names below are the outermost ones.
    ASSERT_EQ(VAL_LEN_AT(months), 12u);
    EXPECT_EQ(Text_Of(ARR_AT(Cell_Array(months), 0)), "January");
    EXPECT_EQ(Text_Of(ARR_AT(Cell_Array(months), 11)), "December");
    RELVAL *days = at({"locale", "days"});
    ASSERT_EQ(VAL_LEN_AT(days), 7u);
    EXPECT_EQ(Text_Of(ARR_AT(Cell_Array(days), 0)), "Monday");
    EXPECT_EQ(Text_Of(ARR_AT(Cell_Array(days), 6)), "Sunday");

    // The count, both ends and one name in between are enough to notice a name that was lost,
    // added or moved without listing all 40.
    std::vector<std::string> events = Block_Words(at({"view", "event-types"}));
    ASSERT_EQ(events.size(), 40u);
    EXPECT_EQ(events.front(), "ignore");
    EXPECT_EQ(events[21], "rotate");
    EXPECT_EQ(events.back(), "error");
    std::vector<std::string> keys = Block_Words(at({"view", "event-keys"}));
    ASSERT_EQ(keys.size(), 22u);
    EXPECT_EQ(keys.front(), "page-up");
    EXPECT_EQ(keys.back(), "f12");

    // The block holds suffixes followed by the word for their type, so 4 items are three files and
    // one word. `t` advances once per suffix and ends on the fourth item, which is why the word
    // can be read from it after the loop.
    RELVAL *types = at({"options", "file-types"});
    ASSERT_EQ(KIND_BYTE(types), OXL_BLOCK);
    ASSERT_EQ(VAL_LEN_AT(types), 4u);
    const RELVAL *t = ARR_HEAD(Cell_Array(types));
    for (const char *suffix : {".oxl", ".k7", ".ox"}) {
        ASSERT_EQ(KIND_BYTE(t), OXL_FILE) << suffix;
        EXPECT_EQ(Text_Of(t), suffix);
        ++t;
    }
    ASSERT_EQ(KIND_BYTE(t), OXL_WORD);
    EXPECT_EQ(Word_Text(t), "oxlan");

    // The mask is a block even with a single word in it, so the word is compared inside a list.
    RELVAL *mask = at({"standard", "port-spec-signal", "mask"});
    ASSERT_EQ(KIND_BYTE(mask), OXL_BLOCK);
    EXPECT_EQ(Block_Words(mask), (std::vector<std::string>{"all"}));

    // The meta object that actions copy has the standard one's keys.
    RELVAL *meta = at({"standard", "action-meta"});
    ASSERT_EQ(KIND_BYTE(meta), OXL_OBJECT);
    EXPECT_EQ(Key_Names(VAL_CONTEXT(meta)), Key_Names(VAL_CONTEXT(Root_Action_Meta)));
}

TEST_F(StartupTest, BootScriptsRanToTheUserContext)
{
    OXLCTX *contexts = VAL_CONTEXT(Get_System(SYS_CONTEXTS, 0));
    // The contexts are compared by address: the system object must refer to the very contexts the
    // core uses, not to copies.
    EXPECT_EQ(VAL_CONTEXT(Get_System(SYS_CONTEXTS, CONTEXTS_SYS)), Sys_Context);
    EXPECT_EQ(VAL_CONTEXT(Get_System(SYS_CONTEXTS, CONTEXTS_LIB)), Lib_Context);

    // The mezzanine's user context, not lib, holding `system`.
    RELVAL *user = Field(contexts, "user");
    // The user context has to be apart from lib, so that a script's own variables do not land in
    // the library.
    ASSERT_EQ(KIND_BYTE(user), OXL_OBJECT);
    EXPECT_NE(VAL_CONTEXT(user), Lib_Context);
    RELVAL *system = Field(VAL_CONTEXT(user), "system");
    ASSERT_TRUE(system != nullptr);
    ASSERT_EQ(KIND_BYTE(system), OXL_OBJECT);
    EXPECT_EQ(VAL_CONTEXT(system), System());

    // The system library's functions sit where the core looks for them.
    struct Pin { const char *name; uint32_t index; };
    // The core reaches these functions by number, so each must keep its place in the system
    // context. A function defined ahead of `do*`, for example, would push it from 3 to 4.
    for (const Pin &pin : {Pin{"print*", 1}, Pin{"script-pre-load-hook", 2},
                           Pin{"do*", 3}, Pin{"export", 4},
                           Pin{"make-port*", 5}, Pin{"finish-init-core", 24}}) {
        OXLSTR *canon = STR_CANON(Intern_UTF8_Managed(
            reinterpret_cast<const uint8_t *>(pin.name), strlen(pin.name)));
        EXPECT_EQ(Find_Canon_In_Context(Sys_Context, canon, true), pin.index)
            << pin.name;
    }
    EXPECT_EQ(KIND_BYTE(CTX_VAR(Sys_Context, 3)), OXL_ACTION);
    EXPECT_EQ(KIND_BYTE(CTX_VAR(Sys_Context, 5)), OXL_ACTION);
    // The pre-load hook has its slot reserved but holds a blank, meaning that no hook is installed
    // after a plain start-up.
    EXPECT_EQ(KIND_BYTE(CTX_VAR(Sys_Context, 2)), OXL_BLANK);
    // After start-up this variable holds the word `done`, not an action, so the check fails if the
    // start-up ended before that was set.
    const RELVAL *finished = CTX_VAR(Sys_Context, 24);
    ASSERT_EQ(KIND_BYTE(finished), OXL_WORD);
    EXPECT_EQ(Word_Text(finished), "done");

    // The base library's constants are lib words.
    RELVAL *sp = Field(Lib_Context, "space");
    // The kind is tested in the same assertion as the pointer, and the short-circuit keeps
    // KIND_BYTE from reading through null.
    ASSERT_TRUE(sp != nullptr and KIND_BYTE(sp) == OXL_CHAR);
    EXPECT_EQ(Cell_Codepoint_Ref(sp), uint32_t{' '});
    RELVAL *sys = Field(Lib_Context, "sys");
    ASSERT_TRUE(sys != nullptr and KIND_BYTE(sys) == OXL_OBJECT);
    EXPECT_EQ(VAL_CONTEXT(sys), Sys_Context);
}

TEST_F(StartupTest, BaseLibraryHasAPredicatePerTypeAndTheOperators)
{
    // Each datatype the library names has its predicate, "integer?" for
    // INTEGER!, and so has each typeset.
    std::vector<std::string> types = Block_Words(Get_System(SYS_CATALOG, CATALOG_DATATYPES));
    // Adds 9 typeset names to the 49 datatypes of the catalogue, which makes 58 names to look up.
    for (const char *ts : {"any-value!", "any-word!", "any-path!", "any-number!",
                           "any-scalar!", "any-series!", "any-string!",
                           "any-context!", "any-array!"})
        types.push_back(ts);
    int checked = 0;
    for (const std::string &type : types) {
        RELVAL *datatype = Field(Lib_Context, type.c_str());
        // Must come before the predicate is looked up, since a type without a value in lib has no
        // predicate to demand.
        if (datatype == nullptr or KIND_BYTE(datatype) == OXL_NULLED)
            continue;  // a type the library does not name (custom!)
        std::string name = type.substr(0, type.size() - 1) + "?";
        RELVAL *predicate = Field(Lib_Context, name.c_str());
        ASSERT_TRUE(predicate != nullptr) << name;
        EXPECT_EQ(KIND_BYTE(predicate), OXL_ACTION) << name;
        ++checked;
    }
    // Keeps the skipping above from hollowing out the test: of the 58 names at most 3 may be
    // passed over.
    EXPECT_GE(checked, 55);

    // The operators are enfixed; the actions they come from are not.
    for (const char *op : {"+", "-", "*", "=", "!=", "==", "!==", "=?",
                           "and+", "or+", "xor+"}) {
        RELVAL *v = Field(Lib_Context, op);
        ASSERT_TRUE(v != nullptr and KIND_BYTE(v) == OXL_ACTION) << op;
        EXPECT_TRUE(Get_Action_Flag(VAL_ACTION(v), ACTION_FLAG_ENFIXED)) << op;
    }
    // The enfix flag belongs to the action, not to the word. `+` having it while `add` does not
    // shows that the operator is a separate action and that enfixing it left the original alone.
    RELVAL *add = Field(Lib_Context, "add");
    ASSERT_TRUE(add != nullptr and KIND_BYTE(add) == OXL_ACTION);
    EXPECT_FALSE(Get_Action_Flag(VAL_ACTION(add), ACTION_FLAG_ENFIXED));
}

// PRINT and PROBE of the base library write to the standard output.
class BaseOutputTest : public Booted {};

TEST_F(BaseOutputTest, PrintAndProbeWriteLines)
{
    struct Case { const char *code; const char *output; const char *result; };
    // A block is evaluated and its results joined by spaces: `1 + 2` and {b} give "3 b". PRINT
    // gives void when it wrote something, but an empty block writes nothing, not even a newline,
    // and gives null. PROBE writes the molded value, so {b} appears in quotes, and returns its
    // argument.
    for (const Case &c : {
        Case{"print {a}", "a\n", "#[void]"},
        Case{"print [1 + 2 {b}]", "3 b\n", "#[void]"},
        Case{"print #\"x\"", "x\n", "#[void]"},
        Case{"print []", "", "null"},
        Case{"sys/print* {s}", "s\n", "#[void]"},
        Case{"probe [a {b}]", "[a \"b\"]\n", "[a \"b\"]"},
        Case{"probe opt _", "; null\n", "null"},
    }) {
        // The capture redirects the standard output itself, so it must begin before the code runs
        // and be collected before the expectations, whose own messages would otherwise be
        // swallowed.
        testing::internal::CaptureStdout();
        std::string result = Run(c.code);
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(output, c.output) << c.code;
        EXPECT_EQ(result, c.result) << c.code;
    }
}

TEST_F(StartupTest, RootValues)
{
    // The empty block uses the shared empty array itself, so the address is compared and not just
    // the length.
    ASSERT_EQ(KIND_BYTE(Root_Empty_Block), OXL_BLOCK);
    EXPECT_EQ(Cell_Array(Root_Empty_Block), PG_Empty_Array);
    ASSERT_EQ(KIND_BYTE(Root_Empty_Text), OXL_TEXT);
    EXPECT_EQ(VAL_LEN_AT(Root_Empty_Text), 0u);
    ASSERT_EQ(KIND_BYTE(Root_Empty_Binary), OXL_BINARY);
    EXPECT_EQ(VAL_LEN_AT(Root_Empty_Binary), 0u);
    // These values are handed out many times over, so their series must be frozen; an append to
    // one would change what every other holder sees.
    for (const OXLVAL *v : {Root_Empty_Block, Root_Empty_Text, Root_Empty_Binary})
        EXPECT_TRUE(Get_Series_Info(VAL_SERIES(v), SERIES_INFO_FROZEN));
    EXPECT_EQ(Cell_Codepoint_Ref(Root_Space_Char), uint32_t{' '});
    EXPECT_EQ(Cell_Codepoint_Ref(Root_Newline_Char), uint32_t{'\n'});
    ASSERT_EQ(KIND_BYTE(Root_Stats_Map), OXL_MAP);
    EXPECT_EQ(Length_Map(VAL_MAP(Root_Stats_Map)), 0u);

    // The tags are compared by their text, which excludes the angle brackets.
    struct Tag_Case { const OXLVAL *tag; const char *spelling; };
    const Tag_Case tags[] = {
        {Root_Void_Tag, "void"}, {Root_With_Tag, "with"},
        {Root_Ellipsis_Tag, "..."}, {Root_Opt_Tag, "opt"},
        {Root_End_Tag, "end"}, {Root_Blank_Tag, "blank"},
        {Root_Local_Tag, "local"}, {Root_Skip_Tag, "skip"},
        {Root_Dequote_Tag, "dequote"}, {Root_Requote_Tag, "requote"},
        {Root_Const_Tag, "const"}, {Root_Modal_Tag, "modal"},
    };
    for (const Tag_Case &c : tags) {
        ASSERT_TRUE(c.tag != nullptr) << c.spelling;
        ASSERT_EQ(KIND_BYTE(c.tag), OXL_TAG) << c.spelling;
        EXPECT_EQ(Text_Of(c.tag), c.spelling);
        EXPECT_TRUE(Get_Series_Info(VAL_SERIES(c.tag), SERIES_INFO_FROZEN)) << c.spelling;
    }

    // The escape tables.
    ASSERT_TRUE(Text_Escape_Table != nullptr and Url_Escape_Table != nullptr);
    // The table is indexed by character and gives the letter its escape is written with: a tab
    // gives '-' and a newline '/'. A 0, as for 'A', means that the character needs no escape.
    EXPECT_EQ(Text_Escape_Table[0], '@');
    EXPECT_EQ(Text_Escape_Table['\t'], '-');
    EXPECT_EQ(Text_Escape_Table['\n'], '/');
    EXPECT_EQ(Text_Escape_Table['"'], '"');
    EXPECT_EQ(Text_Escape_Table['^'], '^');
    EXPECT_EQ(Text_Escape_Table['A'], 0);
    // Here an entry is a set of flags naming the kinds of value in which the character must be
    // escaped. A space needs it in all three, '@' only in files, '/' only in email addresses, and
    // 'a' nowhere.
    EXPECT_EQ(Url_Escape_Table[' '], ESC_URL | ESC_FILE | ESC_EMAIL);
    EXPECT_EQ(Url_Escape_Table['%'], ESC_URL | ESC_FILE | ESC_EMAIL);
    EXPECT_EQ(Url_Escape_Table['@'], ESC_FILE);
    EXPECT_EQ(Url_Escape_Table['/'], ESC_EMAIL);
    EXPECT_EQ(Url_Escape_Table['a'], 0);
}

// After start-up the pools audit clean, and a full collection keeps
// everything the system needs.
TEST_F(StartupTest, MemoryAuditAndCollection)
{
    // The audit walks the free lists and returns the number of free units it found. The sum over
    // the pools' own counters, up to and including SER_POOL, must match it; nothing may allocate
    // in between.
    uint32_t free_before = Check_Memory_Debug();
    uint32_t counted = 0;
    for (uint32_t n = 0; n <= SER_POOL; ++n)
        counted += Mem_Pools[n].free;
    EXPECT_EQ(free_before, counted);
    // Without this, an audit that walked nothing would pass by comparing 0 with 0.
    EXPECT_GT(free_before, 0u);

    // The second audit shows that the collection's own frees kept lists and counters in step. The
    // reads below then touch values that only the roots kept alive.
    Recycle();
    Check_Memory_Debug();
    EXPECT_EQ(KIND_BYTE(Get_System(SYS_STANDARD, STD_ERROR)), OXL_ERROR);
    EXPECT_EQ(ARR_LEN(Cell_Array(Get_System(SYS_CATALOG, CATALOG_NATIVES))), 220u);
}

// A free list that names a unit twice no longer agrees with its count.
TEST(MemoryAuditDeathTest, BrokenFreeListPanics)
{
    // Raises the pool's counter by one and leaves the list as it was, so the walk finds one unit
    // fewer than the header claims. The list must not be empty, hence the check on its first unit.
    // The damaged pool exists only in the child process.
    OXL_EXPECT_PANIC({
        QZ_oxlStartup();
        OXLPOL *pool = &Mem_Pools[SER_POOL];
        ASSERT_TRUE(pool->first != nullptr);
        ++pool->free;
        Check_Memory_Debug();
    }, "actual free node count does not agree with pool header");
}

TEST(StartupTwiceTest, UpAndDownTwiceInOneProcess)
{
    // Runs the embedding API twice over, so the second start-up depends on the first shut-down
    // having reset the globals.
    for (int round = 0; round < 2; ++round) {
        QZ_oxlStartup();
        ASSERT_EQ(PG_Boot_Phase, BOOT_PHASE_DONE) << round;
        EXPECT_EQ(ARR_LEN(Cell_Array(Get_System(SYS_CATALOG, CATALOG_NATIVES))), 220u)
            << round;
        // Shuts down with `false`, where the fixture passes true. The memory count must reach zero
        // either way.
        QZ_oxlShutdown(false);
        EXPECT_EQ(PG_Mem_Usage, 0) << round;
        // The root pointers must be null and not merely stale, as the cells they pointed to went
        // with the shut-down.
        EXPECT_TRUE(Root_System == nullptr) << round;
        EXPECT_TRUE(Root_Void_Tag == nullptr) << round;
    }
}

// Shut-down drops the canon table whole, yet a spelling kept alive by a
// handle never released is still named as leaked: a canon of its own, or a
// case variant whose canon dies (the variant takes its slot).
// The spellings freed meanwhile are skipped by the leak scan, which panics
// on the live leaked one (not on a freed node).
TEST(ShutdownLeakDeathTest, LeakedSpellingIsReported)
{
    // In the first pass the text equals the canon, so the handle holds the canon itself. In the
    // second it differs only in case, so the handle holds a variant and the canon has no holder.
    // The report must count one leak in both.
    for (const char *kept : {"leaked-spelling-qx", "LEAKED-Spelling-Qx"}) {
        // The handle is deliberately never released, which is what keeps the spelling alive. The
        // pattern's `(.|\n)*` spans the lines between the count and the later message, so both
        // must appear, in that order.
        OXL_EXPECT_PANIC({
            QZ_oxlStartup();
            // Its canon, unrooted, dies at shut-down when `kept` is a variant.
            Intern_UTF8_Managed(
                reinterpret_cast<const uint8_t *>("leaked-spelling-qx"), 18);
            OXLVAL *handle = Alloc_Api_Handle_Unmanaged();
            Init_Any_Word_Cell(handle, OXL_WORD, Intern_UTF8_Managed(
                reinterpret_cast<const uint8_t *>(kept), strlen(kept)));
            QZ_oxlShutdown(true);
        }, "!!! 1 leaked canons found in shutdown(.|\n)*"
           "managed series was likely created");
    }
}

// With the torture setting the collector runs at every evaluator step of
// the boot scripts; start-up announces it and everything still comes back.
TEST(StartupTortureTest, BootsAndShutsDownClean)
{
    // The child process keeps the environment variable away from the other tests. It is set before
    // start-up, which reads it. The phase is saved while the core is still up, but the memory
    // count is printed after shut-down, when it should be 0. The pattern wants the announcement
    // first and this line last, so a crash in between fails the match.
    EXPECT_EXIT({
        fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        setenv("K7_RECYCLE_TORTURE", "1", 1);
        QZ_oxlStartup();
        bool done = PG_Boot_Phase == BOOT_PHASE_DONE;
        QZ_oxlShutdown(true);
        fprintf(stderr, "phase %s, memory %lld\n", done ? "done" : "short",
                static_cast<long long>(PG_Mem_Usage));
        exit(0);
    }, ::testing::ExitedWithCode(0),
       "K7_RECYCLE_TORTURE is nonzero in environment variable!(.|\n)*phase done, memory 0\n");
}

// Start-up and shut-down of the interpreter core.
//
// Start-up brings the core's own tables up in a fixed order (pools,
// collector, case and CRC tables, interning, the END node and the empty
// array, the word collector, the mold buffer, the stacks, the API, the
// constant cells and root values, the task state), then unpacks and scans
// the boot block and consumes its sections: the word list numbers the
// symbols, the datatypes and typesets go into the library context, then
// the natives, the generics, the error catalog and the system object are
// made, and the base, system and mezzanine scripts run.  `PG_Boot_Phase`
// records how far it has come; before the last phase every failure is a
// panic.  Shut-down frees everything in reverse order, the pools last.
//
// Steps whose subsystem is not in the core yet stop start-up through
// Step_Not_Built, which panics naming the step.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys-boot.hpp"

#include "sys-api.hpp"
#include "sys-api-memory.hpp"
#include "sys-bind.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-ext.hpp"
#include "sys-gc.hpp"
#include "sys-hash.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-scan.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "sys-zlib.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"

#include "tmp-kinds.hpp"
#include "tmp-symbols.hpp"
#include "tmp-sysobj.hpp"

extern "C" const char *Oxl_Core_Version(void)
{
    return "0.1.0";
}

// The shared empty array: capacity 0, managed, frozen.  Root_Empty_Block
// keeps it alive once the root values exist.
OXLARR *PG_Empty_Array = nullptr;

OXLCTX *Sys_Context = nullptr;

static_assert(SYM_TRUE == 77 and SYM_FALSE == 78);
static_assert(SYM_SYSTEM == 85);

// Evaluator steps between two checks of the signals.
constexpr int32_t EVAL_DOSE_DEFAULT = 10000;

namespace {

// A step of start-up or shut-down whose subsystem is not in the core yet.
void Step_Not_Built(const char *what)
{
    Fail_Not_Built(what);
}

// What start-up made and guarded, for the steps that follow.
struct Boot_State {
    OXLARR *boot;               // the scanned boot block (guarded)
    OXLARR *datatypes_catalog;  // managed, guarded until step 16
    OXLARR *natives_catalog;
    OXLARR *generics_catalog;
    OXLCTX *errors_catalog;
};

}  // namespace


//=//// THE BOOT BLOCK ////////////////////////////////////////////////////=//

OXLARR *Startup_Boot_Block(void)
{
    size_t size = 0;
    void *utf8 = Decompress_Alloc_Core(
        &size, PG_Boot_Block, PG_Boot_Block_Size, -1, nullptr);  // gzip
    if (size != PG_Boot_Block_Unpacked_Size)
        panic("the unpacked boot block does not have its stored size");

    OXLSTR *file = Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(BOOT_BLOCK_FILE_NAME),
        strlen(BOOT_BLOCK_FILE_NAME));
    OXLARR *boot = Scan_UTF8_Managed(
        file, static_cast<const uint8_t *>(utf8), size);
    Push_Guard_Node(boot);
    QZ_oxlFree(utf8);

    // One block of ten section blocks.
    if (ARR_LEN(boot) != 1)
        panic(boot);
    const RELVAL *sections = ARR_HEAD(boot);
    if (KIND_BYTE(sections) != OXL_BLOCK)
        panic(sections);
    OXLARR *a = Cell_Array(sections);
    if (ARR_LEN(a) != BOOT_SECTION_COUNT)
        panic(sections);
    for (uint32_t n = 0; n < BOOT_SECTION_COUNT; ++n) {
        const RELVAL *section = ARR_AT(a, n);
        if (KIND_BYTE(section) != OXL_BLOCK or VAL_INDEX(section) != 0)
            panic(section);
    }
    return boot;
}

const OXLVAL *Boot_Section(OXLARR *boot, uint32_t n)
{
    OXL_ASSERT(n < BOOT_SECTION_COUNT);
    return KNOWN(ARR_AT(Cell_Array(ARR_HEAD(boot)), n));
}


//=//// LIBRARY WORDS /////////////////////////////////////////////////////=//

void Startup_True_False(void)
{
    Init_Logic_Cell(
        Append_Context(Lib_Context, nullptr, Canon_Of_Symbol(SYM_TRUE)), true);
    Init_Logic_Cell(
        Append_Context(Lib_Context, nullptr, Canon_Of_Symbol(SYM_FALSE)), false);
}

void Startup_Operator_Words(void)
{
    static const char *const operators[] = {
        "<", ">", "<=", ">=", "=<", "<>", "->", "<-", "|>", "<|"
    };
    for (const char *op : operators) {
        OXLSTR *spelling = Intern_UTF8_Managed(
            reinterpret_cast<const uint8_t *>(op), strlen(op));
        RELVAL *var = Append_Context(Lib_Context, nullptr, spelling);
        if (KIND_BYTE(var) != OXL_VOID)  // the base script defines them
            panic(var);
    }
}


//=//// BOOT SECTIONS THAT NEED THE EVALUATOR /////////////////////////////=//

// The ACTION! of every core native, in native table order; made by
// Make_Boot_Natives, freed by Shutdown_Core.
OXLVAL *PG_Native_Actions = nullptr;

static void Startup_Evaluator_Natives(OXLARR *natives_catalog);

// Each native entry becomes an action through Make_Native, in the order of
// the native function table; the catalog holds their names as WORD!s.
OXLARR *Make_Boot_Natives(const OXLVAL *natives)
{
    OXL_ASSERT(PG_Native_Actions == nullptr);
    if (VAL_INDEX(natives) != 0)
        panic(natives);

    // The natives' specs use only words that lib already has (type words,
    // true and false...); their names are appended by Make_Native.
    OXLARR *section = Cell_Array(natives);
    Bind_Values_Deep(ARR_HEAD(section), Lib_Context);

    OXLVAL lib;  // Make_Native copies it into each details array
    Prepare_Stack_Cell(&lib);
    Init_Object(&lib, Lib_Context);

    PG_Native_Actions = static_cast<OXLVAL *>(
        Alloc_Mem(sizeof(OXLVAL) * PG_Native_Count));
    for (uint32_t n = 0; n < PG_Native_Count; ++n)
        Prepare_Array_Cell(&PG_Native_Actions[n]);  // reads as END

    // Unmanaged while it fills, so a collection meanwhile keeps it.
    OXLARR *catalog = New_Array_Core(PG_Native_Count, 0);

    bool found_generic = false;
    uint32_t count = 0;
    const RELVAL *item = ARR_HEAD(section);
    while (NOT_END(item)) {
        if (count == PG_Native_Count)
            panic(item);  // more entries than native functions
        if (KIND_BYTE(item) != OXL_SET_WORD)
            panic(item);
        OXLSTR *name = VAL_WORD_SPELLING(item);

        RELVAL *var = Make_Native(
            &item, SPECIFIED, PG_Native_Functions[count], &lib);

        OXLVAL *action = &PG_Native_Actions[count];
        Copy_Cell_Value(action, var);
        Set_Cell_Flag(action, CELL_FLAG_PROTECTED);

        Init_Any_Word_Cell(Alloc_Tail_Array(catalog), OXL_WORD, name);
        if (STR_SYMBOL(name) == SYM_GENERIC)
            found_generic = true;
        ++count;
    }

    if (count != PG_Native_Count)
        panic("Incorrect number of natives found during processing");
    if (not found_generic)
        panic("GENERIC native not found during boot block processing");

    Manage_Series(catalog);
    Startup_Evaluator_Natives(catalog);
    return catalog;
}

// The native of that name in the natives catalog; panics when there is
// none, since the evaluator cannot run without it.
static OXLVAL *Native_Action_Named(OXLARR *catalog, const char *name)
{
    OXLSTR *canon = STR_CANON(Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(name), strlen(name)));
    for (uint32_t n = 0; n < ARR_LEN(catalog); ++n)
        if (STR_CANON(VAL_WORD_SPELLING(ARR_AT(catalog, n))) == canon)
            return &PG_Native_Actions[n];
    panic(name);
}

// The evaluator's own natives: the labels of UNWIND, REDO and HALT throws,
// and the definitional RETURN put in every RETURN slot.  The generics
// section already needs them (the GENERIC native has a RETURN slot).
static void Startup_Evaluator_Natives(OXLARR *natives_catalog)
{
    PG_Unwind_Action = VAL_ACTION(Native_Action_Named(natives_catalog, "unwind"));
    PG_Redo_Action = VAL_ACTION(Native_Action_Named(natives_catalog, "redo"));
    PG_Return_Action = VAL_ACTION(Native_Action_Named(natives_catalog, "return"));
    PG_Halt_Label = Native_Action_Named(natives_catalog, "halt");
}

void Shutdown_Natives(void)
{
    PG_Unwind_Action = nullptr;
    PG_Redo_Action = nullptr;
    PG_Return_Action = nullptr;
    PG_Halt_Label = nullptr;
    if (PG_Native_Actions == nullptr)
        return;  // start-up stopped before the natives
    Free_Mem(PG_Native_Actions, sizeof(OXLVAL) * PG_Native_Count);
    PG_Native_Actions = nullptr;
}

// The generics section, `name: generic [spec]` entries ending in `_`, is
// evaluated: each entry runs the GENERIC native, which takes the SET-WORD!
// on its left and stores the new action in lib.
OXLARR *Make_Boot_Generics(const OXLVAL *generics)
{
    if (VAL_INDEX(generics) != 0)
        panic(generics);
    OXLARR *section = Cell_Array(generics);
    RELVAL *head = ARR_HEAD(section);

    // Only the top-level SET-WORD!s are new lib words (those inside the
    // specs, like `return:`, are parameters); then everything binds to lib.
    Bind_Values_Core(head, Lib_Context, BIND_SET_WORDS, BIND_SET_WORDS, BIND_0);
    Bind_Values_Deep(head, Lib_Context);

    OXLVAL result;
    Prepare_Stack_Cell(&result);
    Reset_Cell_Header_Tracked(&result, OXL_VOID, 0);
    Push_Guard_Node(&result);
    if (Eval_Array_At_Throws(&result, section, 0, SPECIFIED))
        panic(&result);
    if (KIND_BYTE(&result) != OXL_BLANK)
        panic(&result);
    Drop_Guard_Node(&result);

    // The word list and the scanner agree on symbol numbers: a word the
    // list pins must spell its word.
    OXLSTR *open = Canon_Of_Symbol(SYM_OPEN);
    static_assert(SYM_OPEN == 379);
    if (STR_SIZE(open) != 4 or memcmp(STR_HEAD(open), "open", 4) != 0)
        panic(open);

    OXLARR *catalog = New_Array_Core(ARR_LEN(section), 0);
    for (const RELVAL *item = head; NOT_END(item); ++item) {
        if (KIND_BYTE(item) == OXL_SET_WORD)
            Init_Any_Word_Cell(
                Alloc_Tail_Array(catalog), OXL_WORD, VAL_WORD_SPELLING(item));
    }
    Manage_Series(catalog);
    return catalog;
}

// The system object's section is evaluated into a selfish object.
void Make_System_Object(
    const OXLVAL *sysobj, OXLARR *datatypes_catalog, OXLARR *natives_catalog,
    OXLARR *generics_catalog, OXLCTX *errors_catalog)
{
    (void)sysobj;
    (void)datatypes_catalog;
    (void)natives_catalog;
    (void)generics_catalog;
    (void)errors_catalog;
    Step_Not_Built("Make_System_Object (evaluating the system object's section)");
}

OXLCTX *Run_Boot_Scripts(OXLARR *boot)
{
    (void)boot;
    Step_Not_Built("Run_Boot_Scripts (evaluating the base, sys and mezzanine scripts)");
    return nullptr;
}


//=//// THE TASK AND THE ROOT VALUES //////////////////////////////////////=//

void Startup_Task(void)
{
    // The evaluator checks signals every Eval_Dose steps; nothing is
    // pending or masked, and there is no step limit.  (The trace level
    // belongs to the tracer, which is not in the core yet.)
    Eval_Dose = EVAL_DOSE_DEFAULT;
    Eval_Count.store(EVAL_DOSE_DEFAULT);
    Eval_Sigmask = 0xFFFFFFFF;
    Eval_Signals.store(0);
    Eval_Cycles = 0;
    Eval_Limit = 0;
    Saved_State = nullptr;

    Init_End_Cell(&TG_Thrown_Arg);
    Init_End_Cell(&TG_Thrown_Label_Debug);

    // The ballast, and its torture setting from K7_RECYCLE_TORTURE.
    Startup_Ballast();
}

// The constant cells, then the root values, each in its own API handle.
static void Startup_Root_Values(void)
{
    Startup_Constant_Cells();
    Step_Not_Built("Startup_Root_Values (the root values' API handles)");
}

static void Startup_Root_Tags(void)
{
    Step_Not_Built("Startup_Root_Tags (TAG! roots made through oxlText)");
}


//=//// START-UP //////////////////////////////////////////////////////////=//

void Startup_Core(void)
{
    // 1. Process state.
    OXL_ASSERT(TG_Top_Frame == nullptr and TG_Bottom_Frame == nullptr);
    TG_Top_Frame = static_cast<OXLFRM *>(POINTER_TRASH_DEBUG);
    TG_Bottom_Frame = static_cast<OXLFRM *>(POINTER_TRASH_DEBUG);
    TG_Eval_Tick = 1;
    PG_Always_Malloc = false;
    PG_Probe_Failures = false;
    PG_Boot_Phase = 0;
    PG_Mem_Usage = 0;
    PG_Mem_Limit = 0;
    int stack_base = 0;  // its address is the base of the stack limit
    Startup_Stack_Limit(&stack_base);
    Oxl_Opts = static_cast<OXLOPTS *>(Alloc_Mem(sizeof(OXLOPTS)));
    memset(Oxl_Opts, 0, sizeof(OXLOPTS));
    Saved_State = nullptr;

    // 2. Memory and the tables interning needs.  (The random generator,
    // which is seeded with 0 here, is not in the core yet.)
    Startup_Pools(0);
    Startup_GC();
    Init_Char_Cases();
    Startup_CRC();
    Startup_Interning();

    // 3.
    Startup_End_Node();
    PG_Empty_Array = New_Array_Core(0, NODE_FLAG_MANAGED);
    Set_Series_Info(PG_Empty_Array, SERIES_INFO_FROZEN);

    // 4.
    Startup_Collector();
    Startup_Mold(2500);
    Startup_Data_Stack(DS_START_CELLS);
    Startup_Paramlist_Builder();
    Startup_Frame_Stack();
    Startup_Api();

    // 5.-8.  (The pointer-detection self-test is not in the core yet.)
    Startup_Root_Values();
    Startup_Task();
    Startup_Raw_Print();
    Startup_Scanner();
    Step_Not_Built("Startup_String (the string escape tables)");
    Startup_Root_Tags();

    // 9. The boot block.
    Boot_State b{};
    b.boot = Startup_Boot_Block();

    // 10.
    Startup_Symbols(Cell_Array(Boot_Section(b.boot, BOOT_SECTION_WORDS)));
    PG_Boot_Phase = BOOT_PHASE_SYMBOLS;

    // 11.
    Lib_Context = Alloc_Context(OXL_OBJECT, LIB_CONTEXT_START_SIZE);
    Manage_Series(Lib_Context);
    Push_Guard_Node(Lib_Context);
    Sys_Context = Alloc_Context(OXL_OBJECT, SYS_CONTEXT_START_SIZE);
    Manage_Series(Sys_Context);
    Push_Guard_Node(Sys_Context);

    // 12.
    b.datatypes_catalog = Startup_Datatypes(
        Cell_Array(Boot_Section(b.boot, BOOT_SECTION_TYPES)),
        Cell_Array(Boot_Section(b.boot, BOOT_SECTION_TYPESPECS)));
    Manage_Series(b.datatypes_catalog);
    Push_Guard_Node(b.datatypes_catalog);
    Startup_Typesets();
    Startup_True_False();

    // 13.
    Startup_Operator_Words();

    // 14.
    PG_Eval_Maybe_Stale_Throws = &Eval_Internal_Maybe_Stale_Throws;
    PG_Dispatch = &Dispatch_Internal;

    // 15.  The parameter-list builder copies the action meta object for
    // every spec with descriptions, so it comes before the first action.
    Startup_Action_Meta();
    b.natives_catalog = Make_Boot_Natives(
        Boot_Section(b.boot, BOOT_SECTION_NATIVES));
    Push_Guard_Node(b.natives_catalog);
    b.generics_catalog = Make_Boot_Generics(
        Boot_Section(b.boot, BOOT_SECTION_GENERICS));
    Push_Guard_Node(b.generics_catalog);
    b.errors_catalog = Startup_Errors(
        Boot_Section(b.boot, BOOT_SECTION_ERRORS));
    Push_Guard_Node(b.errors_catalog);
    Make_System_Object(
        Boot_Section(b.boot, BOOT_SECTION_SYSOBJ), b.datatypes_catalog,
        b.natives_catalog, b.generics_catalog, b.errors_catalog);

    // 16. The catalogs are reachable from the system object now.
    Drop_Guard_Node(b.errors_catalog);
    Drop_Guard_Node(b.generics_catalog);
    Drop_Guard_Node(b.natives_catalog);
    Drop_Guard_Node(b.datatypes_catalog);
    Drop_Guard_Node(Sys_Context);
    Init_Any_Context(Get_System(SYS_CONTEXTS, CONTEXTS_SYS), OXL_OBJECT, Sys_Context);
    Drop_Guard_Node(Lib_Context);
    Init_Any_Context(Get_System(SYS_CONTEXTS, CONTEXTS_LIB), OXL_OBJECT, Lib_Context);
    Init_Any_Context(Get_System(SYS_CONTEXTS, CONTEXTS_USER), OXL_OBJECT, Lib_Context);

    // 17.
    PG_Boot_Phase = BOOT_PHASE_ERRORS;
    Startup_Stackoverflow();

    // 18. The boot scripts, under a rescue.
    PG_Boot_Phase = BOOT_PHASE_SCRIPTS;
    OXL_ASSERT(DSP == 0 and FS_TOP == FS_BOTTOM);
    Step_Not_Built("running the boot scripts under oxlRescue()");
    OXLCTX *error = Run_Boot_Scripts(b.boot);
    if (error != nullptr)
        panic(error);

    // 19.
    OXL_ASSERT(DSP == 0 and FS_TOP == FS_BOTTOM);
    Drop_Guard_Node(b.boot);
    PG_Boot_Phase = BOOT_PHASE_DONE;
    Step_Not_Built("Check_Memory_Debug (the memory audit)");
    Recycle();
}


//=//// SHUT-DOWN /////////////////////////////////////////////////////////=//

void Shutdown_Core(void)
{
    OXL_ASSERT(Saved_State == nullptr);
    PG_Boot_Phase = 0;

    Shutdown_Data_Stack();
    Shutdown_Stackoverflow();
    Shutdown_Natives();
    Step_Not_Built("Shutdown_Core (releasing the root values' API handles)");

    Shutdown_Typesets();
    Shutdown_Action_Meta();
    Shutdown_Frame_Stack();
    Shutdown_Paramlist_Builder();
    Shutdown_Datatypes();
    Shutdown_Errors();
    Lib_Context = nullptr;
    Sys_Context = nullptr;

    Recycle_Core(true, nullptr);  // frees everything no longer rooted
    PG_Empty_Array = nullptr;

    Shutdown_Mold();
    Shutdown_Collector();
    Shutdown_Raw_Print();
    Shutdown_CRC();
    Step_Not_Built("Shutdown_String (the string escape tables)");
    Shutdown_Scanner();
    Shutdown_Char_Cases();
    Shutdown_Api();
    Shutdown_Symbols();
    Shutdown_Interning();
    Shutdown_GC();
    Free_Mem(Oxl_Opts, sizeof(OXLOPTS));
    Oxl_Opts = nullptr;
    Shutdown_Pools();
}

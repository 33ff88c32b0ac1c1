// Start-up and shut-down of the interpreter core.
//
// Start-up brings the core's own tables up in a fixed order (pools,
// collector, case and CRC tables, interning, the END node and the empty
// array, the word collector, the mold buffer, the stacks, the API, the
// constant cells and root values, the task state), then scans the boot
// block and consumes its sections: the word list numbers the
// symbols, the datatypes and typesets go into the library context, then
// the natives, the generics, the error catalog and the system object are
// made, and the base, system and mezzanine scripts run.  `PG_Boot_Phase`
// records how far it has come; before the last phase every failure is a
// panic.  Shut-down frees everything in reverse order, the pools last.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys-parse.hpp"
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
#include "sys-random.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-map.hpp"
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

// A BLOCK! at the head of the array.
OXLVAL *Init_Boot_Block(RELVAL *out, OXLARR *a)
{
    return Init_Any_Series_At_Core(out, OXL_BLOCK, a, 0, nullptr);
}

// Gives a context cell another context kind, mirror byte included.
void Retype_Context_Cell(RELVAL *v, Oxl_Kind kind)
{
    *mutable_KIND_BYTE(v) = kind;
    *mutable_MIRROR_BYTE(v) = kind;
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
    // The program stores the text unpacked, with a NUL after it, so it is
    // scanned in place: nothing to inflate, check or copy at every start.
    if (PG_Boot_Block[PG_Boot_Block_Size] != '\0')
        panic("the boot block is not terminated");

    OXLSTR *file = Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(BOOT_BLOCK_FILE_NAME),
        strlen(BOOT_BLOCK_FILE_NAME));
    OXLARR *boot = Scan_UTF8_Managed(file, PG_Boot_Block, PG_Boot_Block_Size);
    Push_Guard_Node(boot);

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
    PG_Skinner_Return_Helper_Paramlist = NOD(ACT_PARAMLIST(VAL_ACTION(
        Native_Action_Named(natives_catalog, "skinner-return-helper"))));
}

void Shutdown_Natives(void)
{
    PG_Unwind_Action = nullptr;
    PG_Redo_Action = nullptr;
    PG_Return_Action = nullptr;
    PG_Halt_Label = nullptr;
    PG_Skinner_Return_Helper_Paramlist = nullptr;
    Forget_Parse_Natives();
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

// Evaluates a boot section, which must end in a lone blank; a throw or
// any other result is a fault of the boot block.
static void Eval_Boot_Section(OXLARR *section)
{
    OXLVAL result;
    Prepare_Stack_Cell(&result);
    Reset_Cell_Header_Tracked(&result, OXL_VOID, 0);
    Push_Guard_Node(&result);
    if (Eval_Array_At_Throws(&result, section, 0, SPECIFIED))
        panic(&result);
    if (KIND_BYTE(&result) != OXL_BLANK)
        panic(&result);
    Drop_Guard_Node(&result);
}

// The system object's section is evaluated into a selfish object, which
// then receives the catalogs.
void Make_System_Object(
    const OXLVAL *sysobj, OXLARR *datatypes_catalog, OXLARR *natives_catalog,
    OXLARR *generics_catalog, OXLCTX *errors_catalog)
{
    if (VAL_INDEX(sysobj) != 0)
        panic(sysobj);
    OXLARR *section = Cell_Array(sysobj);
    RELVAL *head = ARR_HEAD(section);

    OXLCTX *system = Make_Selfish_Context_Detect_Managed(OXL_OBJECT, head, nullptr);
    Push_Guard_Node(system);
    Bind_Values_Deep(head, Lib_Context);
    Bind_Values_Shallow(head, system);

    Eval_Boot_Section(section);

    Init_Object(
        Append_Context(Lib_Context, nullptr, Canon_Of_Symbol(SYM_SYSTEM)), system);
    Root_System = Init_Object(Alloc_Api_Handle_Unmanaged(), system);
    Drop_Guard_Node(system);  // Root_System keeps it

    // Every action's meta object is a copy of Root_Action_Meta, which must
    // have the keys of the standard one that scripts see.
    OXLVAL *action_meta = Get_System(SYS_STANDARD, STD_ACTION_META);
    if (KIND_BYTE(action_meta) != OXL_OBJECT
        or CT_Context(action_meta, Root_Action_Meta, 0) == 0)
        panic(action_meta);

    Init_Boot_Block(Get_System(SYS_CATALOG, CATALOG_DATATYPES), datatypes_catalog);
    Init_Boot_Block(Get_System(SYS_CATALOG, CATALOG_ACTIONS), generics_catalog);
    Init_Boot_Block(Get_System(SYS_CATALOG, CATALOG_NATIVES), natives_catalog);
    Init_Object(Get_System(SYS_CATALOG, CATALOG_ERRORS), errors_catalog);

    OXLCTX *codecs = Alloc_Context(OXL_OBJECT, 10);
    Manage_Series(codecs);
    Init_Object(Get_System(SYS_CODECS, 0), codecs);

    // The standard error object becomes the prototype of every ERROR!: its
    // cell, its archetype and its self variable all take the ERROR! kind.
    OXLVAL *std_error = Get_System(SYS_STANDARD, STD_ERROR);
    if (KIND_BYTE(std_error) != OXL_OBJECT)
        panic(std_error);
    OXLCTX *error = VAL_CONTEXT(std_error);
    if (CTX_KEY_SYM(error, STD_ERROR_SELF) != SYM_SELF)
        panic(std_error);
    Retype_Context_Cell(std_error, OXL_ERROR);
    Retype_Context_Cell(CTX_ARCHETYPE(error), OXL_ERROR);
    Retype_Context_Cell(CTX_VAR(error, STD_ERROR_SELF), OXL_ERROR);
    PG_Standard_Error = error;
}

// The system context's variable of that name, or 0 when it has none.
[[maybe_unused]] static uint32_t Sys_Var_Index(const char *name)
{
    OXLSTR *canon = STR_CANON(Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(name), strlen(name)));
    return Find_Canon_In_Context(Sys_Context, canon, true);
}

// Checks, in the checked build, that the sys script put its variables
// where the core expects them.
static void Check_Sys_Positions_Debug(void)
{
  #if OXL_CHECKED
    struct Pin { const char *name; uint32_t index; };
    static const Pin pins[] = {
        {"print*", SYS_CTX_PRINT_P},
        {"script-pre-load-hook", SYS_CTX_SCRIPT_PRE_LOAD_HOOK},
        {"do*", SYS_CTX_DO_P},
        {"export", SYS_CTX_EXPORT},
        {"make-port*", SYS_CTX_MAKE_PORT_P},
        {"finish-init-core", SYS_CTX_FINISH_INIT_CORE},
    };
    for (const Pin &pin : pins) {
        if (Sys_Var_Index(pin.name) != pin.index) {
            printf("sys variable %s is not at position %u\n",
                   pin.name, static_cast<unsigned>(pin.index));
            fflush(stdout);
            panic(pin.name);
        }
    }
  #endif
}

// Runs inside oxlRescue: any failure is handed back as an error (which,
// before boot phase 4, only a panic can report).
static OXLVAL *Run_Boot_Scripts_Rescued(void *opaque)
{
    OXLARR *boot = static_cast<OXLARR *>(opaque);

    // The base library: its top-level set-words become library words.
    OXLARR *base = Cell_Array(Boot_Section(boot, BOOT_SECTION_BASE));
    Bind_Values_Core(
        ARR_HEAD(base), Lib_Context, BIND_SET_WORDS, BIND_SET_WORDS, BIND_0);
    Bind_Values_Deep(ARR_HEAD(base), Lib_Context);
    Eval_Boot_Section(base);

    // The system library: its own set-words go to the system context, and
    // its words see the system context before the library.
    OXLARR *sys = Cell_Array(Boot_Section(boot, BOOT_SECTION_SYS));
    Bind_Values_Core(
        ARR_HEAD(sys), Sys_Context, BIND_SET_WORDS, BIND_SET_WORDS, BIND_0);
    Bind_Values_Deep(ARR_HEAD(sys), Lib_Context);
    Bind_Values_Deep(ARR_HEAD(sys), Sys_Context);
    Eval_Boot_Section(sys);

    Check_Sys_Positions_Debug();

    // finish-init-core runs the mezzanine: one call of the action with the
    // mezzanine block, which must take exactly these two items.
    RELVAL *finish = CTX_VAR(Sys_Context, SYS_CTX_FINISH_INIT_CORE);
    if (KIND_BYTE(finish) != OXL_ACTION)
        panic(finish);

    OXLARR *call = New_Array_Core(2, 0);
    Copy_Cell_Value(Alloc_Tail_Array(call), KNOWN(finish));
    Copy_Cell_Value(Alloc_Tail_Array(call), Boot_Section(boot, BOOT_SECTION_MEZZ));
    Manage_Series(call);
    Push_Guard_Node(call);

    OXLVAL call_block;
    Prepare_Stack_Cell(&call_block);
    Init_Boot_Block(&call_block, call);

    OXLVAL result;
    Prepare_Stack_Cell(&result);
    Reset_Cell_Header_Tracked(&result, OXL_VOID, 0);
    Push_Guard_Node(&result);
    uint32_t index = 0;
    if (Eval_Array_Step_Throws(
            &result, &index, &call_block, SPECIFIED, EVAL_MASK_DEFAULT))
        fail(Error_No_Catch_For_Throw(&result));
    if (index != 2)
        panic(call);
    if (KIND_BYTE(&result) != OXL_VOID)
        panic(&result);
    Drop_Guard_Node(&result);
    Drop_Guard_Node(call);
    return nullptr;
}

OXLCTX *Run_Boot_Scripts(OXLARR *boot)
{
    OXLVAL *error = QZ_oxlRescue(&Run_Boot_Scripts_Rescued, boot);
    if (error == nullptr)
        return nullptr;
    OXL_ASSERT(KIND_BYTE(error) == OXL_ERROR);
    OXLCTX *ctx = VAL_CONTEXT(error);
    QZ_oxlRelease(error);
    return ctx;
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

OXLVAL *Root_Empty_Block = nullptr;
OXLVAL *Root_Empty_Text = nullptr;
OXLVAL *Root_Empty_Binary = nullptr;
OXLVAL *Root_Space_Char = nullptr;
OXLVAL *Root_Newline_Char = nullptr;
OXLVAL *Root_Stats_Map = nullptr;

OXLVAL *Root_Void_Tag = nullptr;
OXLVAL *Root_With_Tag = nullptr;
OXLVAL *Root_Ellipsis_Tag = nullptr;
OXLVAL *Root_Opt_Tag = nullptr;
OXLVAL *Root_End_Tag = nullptr;
OXLVAL *Root_Blank_Tag = nullptr;
OXLVAL *Root_Local_Tag = nullptr;
OXLVAL *Root_Skip_Tag = nullptr;
OXLVAL *Root_Dequote_Tag = nullptr;
OXLVAL *Root_Requote_Tag = nullptr;
OXLVAL *Root_Const_Tag = nullptr;
OXLVAL *Root_Modal_Tag = nullptr;

namespace {

// The tag roots in the order they are made.
struct Root_Tag {
    OXLVAL **root;
    const char *spelling;
};

const Root_Tag Root_Tags[] = {
    {&Root_Void_Tag, "void"}, {&Root_With_Tag, "with"},
    {&Root_Ellipsis_Tag, "..."}, {&Root_Opt_Tag, "opt"},
    {&Root_End_Tag, "end"}, {&Root_Blank_Tag, "blank"},
    {&Root_Local_Tag, "local"}, {&Root_Skip_Tag, "skip"},
    {&Root_Dequote_Tag, "dequote"}, {&Root_Requote_Tag, "requote"},
    {&Root_Const_Tag, "const"}, {&Root_Modal_Tag, "modal"},
};

// A root value's handle.  No frame runs an action during start-up to own
// a handle, so roots are handles with no owner, released at shut-down.
OXLVAL *Alloc_Root_Handle(void)
{
    return Alloc_Api_Handle_Unmanaged();
}

void Release_Root(OXLVAL **root)
{
    QZ_oxlRelease(*root);
    *root = nullptr;
}

}  // namespace

// The constant cells, then the root values, each in its own API handle.
static void Startup_Root_Values(void)
{
    Startup_Constant_Cells();

    Root_Empty_Block = Init_Boot_Block(Alloc_Root_Handle(), PG_Empty_Array);

    OXLSTR *text = Make_String(0);  // room for the terminator alone
    Set_Series_Info(text, SERIES_INFO_FROZEN);
    Root_Empty_Text = Init_Any_String_At(Alloc_Root_Handle(), OXL_TEXT, text, 0);

    OXLSER *binary = Make_Binary_Series(0, 0);
    Set_Series_Info(binary, SERIES_INFO_FROZEN);
    Root_Empty_Binary = Init_Any_Series_At_Core(
        Alloc_Root_Handle(), OXL_BINARY, binary, 0, nullptr);

    Root_Space_Char = Init_Char_Cell_May_Fail(Alloc_Root_Handle(), ' ');
    Root_Newline_Char = Init_Char_Cell_May_Fail(Alloc_Root_Handle(), '\n');

    OXLMAP *stats = Make_Map(10);
    Root_Stats_Map = Init_Map(Alloc_Root_Handle(), MAP_PAIRLIST(stats));
}

// Each tag is the text of its spelling retyped to TAG!, deeply frozen.
static void Startup_Root_Tags(void)
{
    for (const Root_Tag &t : Root_Tags) {
        OXL_ASSERT(*t.root == nullptr);
        OXLSTR *s = Append_UTF8_May_Fail(
            nullptr, reinterpret_cast<const uint8_t *>(t.spelling),
            strlen(t.spelling), STRMODE_ALL_CODEPOINTS);
        OXLVAL *tag = Init_Any_String_At(Alloc_Root_Handle(), OXL_TEXT, s, 0);
        *mutable_KIND_BYTE(tag) = OXL_TAG;
        *mutable_MIRROR_BYTE(tag) = OXL_TAG;
        Set_Series_Info(s, SERIES_INFO_FROZEN);
        *t.root = tag;
    }
}

static void Shutdown_Root_Tags(void)
{
    for (const Root_Tag &t : Root_Tags)
        Release_Root(t.root);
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

    // 2. Memory and the tables interning needs; the random generator is
    // seeded with 0, so every run draws the same sequence until reseeded.
    Startup_Pools(0);
    Startup_GC();
    Init_Char_Cases();
    Startup_CRC();
    Set_Random(0);
    // The boot block brings about 1,550 canons and the host's start-up
    // some 250 more: the table starts at the size it would grow to by then
    // (4,093 slots).
    Startup_Interning(2000);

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

    // 5.-8.
    Startup_Root_Values();
    Assert_Pointer_Detection_Working();
    Startup_Task();
    Startup_Raw_Print();
    Startup_Scanner();
    Startup_String();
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

    // 18. The boot scripts, under a rescue.  They run without collections:
    // nearly all they make stays reachable, so a collection during them
    // would mark everything to free little; the one at the end of start-up
    // frees what they left and resets the ballast.  Under recycle torture
    // (a ballast of zero) they are collected at every step as usual.
    PG_Boot_Phase = BOOT_PHASE_SCRIPTS;
    if (TG_Ballast > 0)
        GC_Ballast = MAX_BALLAST_CREDIT;
    OXL_ASSERT(DSP == 0 and FS_TOP == FS_BOTTOM);
    OXLCTX *error = Run_Boot_Scripts(b.boot);
    if (error != nullptr)
        panic(error);

    // 19.
    OXL_ASSERT(DSP == 0 and FS_TOP == FS_BOTTOM);
    Drop_Guard_Node(b.boot);
    Startup_Operator_Fast_Paths();
    PG_Boot_Phase = BOOT_PHASE_DONE;
  #if OXL_CHECKED
    Check_Memory_Debug();
  #endif
    Recycle();
}


//=//// SHUT-DOWN /////////////////////////////////////////////////////////=//

void Shutdown_Core(void)
{
  #if OXL_CHECKED
    Check_Memory_Debug();
  #endif
    OXL_ASSERT(Saved_State == nullptr);
    PG_Boot_Phase = 0;

    Shutdown_Operator_Fast_Paths();
    Shutdown_Data_Stack();
    Shutdown_Stackoverflow();
    Shutdown_Natives();
    Release_Root(&Root_System);

    Shutdown_Typesets();
    Shutdown_Action_Meta();
    Shutdown_Root_Tags();
    Release_Root(&Root_Stats_Map);
    Release_Root(&Root_Space_Char);
    Release_Root(&Root_Newline_Char);
    Release_Root(&Root_Empty_Text);
    Release_Root(&Root_Empty_Block);
    Release_Root(&Root_Empty_Binary);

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
    Shutdown_String();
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

// Start-up and shut-down of the interpreter core (b-init.cpp).
//
// `Startup_Core` brings the interpreter up from empty memory pools: the
// core's own tables first, in a fixed order, then the embedded boot block,
// whose ten sections define every word, datatype, native, generic, error
// and the system object, and finally the base, system and mezzanine
// scripts.  `Shutdown_Core` takes everything down again in reverse and ends
// with the pools, which report any node or byte not given back.

#pragma once

#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"

struct OXLCTX;


//=//// THE BOOT BLOCK ////////////////////////////////////////////////////=//

// The ten sections of the boot block, in their order.
enum Boot_Section : uint32_t {
    BOOT_SECTION_TYPES = 0,      // the type words void! .. quoted!
    BOOT_SECTION_WORDS = 1,      // the word list that numbers the symbols
    BOOT_SECTION_GENERICS = 2,
    BOOT_SECTION_NATIVES = 3,
    BOOT_SECTION_TYPESPECS = 4,  // one block per kind
    BOOT_SECTION_ERRORS = 5,
    BOOT_SECTION_SYSOBJ = 6,
    BOOT_SECTION_BASE = 7,
    BOOT_SECTION_SYS = 8,
    BOOT_SECTION_MEZZ = 9,
    BOOT_SECTION_COUNT = 10
};

// The file name the boot block is scanned under.
inline constexpr const char BOOT_BLOCK_FILE_NAME[] = "tmp-boot.ox";

// Unpacks the embedded boot block and scans it into a managed array, which
// is returned guarded (the caller drops the guard).  The array's one value
// is the block of the ten sections; any other shape panics on the value at
// fault.
OXLARR *Startup_Boot_Block(void);

// The BLOCK! of section n of a boot array made by Startup_Boot_Block.
const OXLVAL *Boot_Section(OXLARR *boot, uint32_t n);


//=//// THE LIBRARY AND SYSTEM CONTEXTS ///////////////////////////////////=//

// The system context, made at start-up next to the library context
// (`Lib_Context`, sys-context.hpp) and filled by the sys script.
extern OXLCTX *Sys_Context;

// Where the system library's variables are that the core and the host
// call: the sys script must define them in this order.
constexpr uint32_t SYS_CTX_PRINT_P = 1;
constexpr uint32_t SYS_CTX_SCRIPT_PRE_LOAD_HOOK = 2;
constexpr uint32_t SYS_CTX_DO_P = 3;
constexpr uint32_t SYS_CTX_EXPORT = 4;
constexpr uint32_t SYS_CTX_MAKE_PORT_P = 5;
constexpr uint32_t SYS_CTX_FINISH_INIT_CORE = 24;

// The room the library and system contexts are made with.
constexpr uint32_t LIB_CONTEXT_START_SIZE = 600;
constexpr uint32_t SYS_CONTEXT_START_SIZE = 50;

// Appends `true` and `false` to the library context as LOGIC! true and
// false.
void Startup_True_False(void);

// Appends the ten operator words < > <= >= =< <> -> <- |> <| to the library
// context, each holding VOID! until the base script defines it.
void Startup_Operator_Words(void);


//=//// BOOT SECTIONS THAT NEED THE EVALUATOR /////////////////////////////=//

// Each takes its section's BLOCK! and returns its catalog (a managed
// array of WORD!s, the names in order), as start-up consumes them.
// Make_Boot_Natives needs Startup_Action_Meta to have run; it makes one
// action per entry with the native function at its table position, and
// panics on an entry of the wrong shape, on too many or too few entries, or
// when GENERIC is missing.  It also gives the evaluator its natives
// (PG_Unwind_Action, PG_Redo_Action, PG_Return_Action, PG_Halt_Label).
// Make_Boot_Generics evaluates its section, whose
// entries run the GENERIC native.
OXLARR *Make_Boot_Natives(const OXLVAL *natives);
OXLARR *Make_Boot_Generics(const OXLVAL *generics);

// The ACTION! of each core native, PG_Native_Count cells in native table
// order, each protected; null until Make_Boot_Natives runs and again after
// shut-down.  The collector marks them (Mark_Natives).
extern OXLVAL *PG_Native_Actions;

// Lets go of PG_Native_Actions and the evaluator's natives (nothing when
// start-up stopped before the natives); the actions themselves go with
// shut-down's final collection.
void Shutdown_Natives(void);

// Makes the system object from its section and fills its catalogs.
void Make_System_Object(
    const OXLVAL *sysobj, OXLARR *datatypes_catalog, OXLARR *natives_catalog,
    OXLARR *generics_catalog, OXLCTX *errors_catalog);

// Runs the base, sys and mezzanine scripts of the boot array; returns null,
// or the error a failure handed back.
OXLCTX *Run_Boot_Scripts(OXLARR *boot);


//=//// ROOT VALUES ///////////////////////////////////////////////////////=//

// Values made once at start-up, each in its own API handle with no owner,
// so the collector keeps them until shut-down releases them.  The empty
// series are deeply frozen, and so are the tags.
extern OXLVAL *Root_Empty_Block;    // BLOCK! over PG_Empty_Array
extern OXLVAL *Root_Empty_Text;     // TEXT! of length 0
extern OXLVAL *Root_Empty_Binary;   // BINARY! of size 0
extern OXLVAL *Root_Space_Char;     // #" "
extern OXLVAL *Root_Newline_Char;   // #"^/"
extern OXLVAL *Root_Stats_Map;      // empty MAP! with room for 10 pairs

// The tags the parameter-spec reader compares spec tags against.
extern OXLVAL *Root_Void_Tag;
extern OXLVAL *Root_With_Tag;
extern OXLVAL *Root_Ellipsis_Tag;
extern OXLVAL *Root_Opt_Tag;
extern OXLVAL *Root_End_Tag;
extern OXLVAL *Root_Blank_Tag;
extern OXLVAL *Root_Local_Tag;
extern OXLVAL *Root_Skip_Tag;
extern OXLVAL *Root_Dequote_Tag;
extern OXLVAL *Root_Requote_Tag;
extern OXLVAL *Root_Const_Tag;
extern OXLVAL *Root_Modal_Tag;


//=//// MEMORY SELF-CHECKS (m-pools.cpp) //////////////////////////////////=//

// Audits the pools: free units are marked free and lie in exactly one
// segment of their pool, free lists agree with the pools' counts, and live
// dynamic series have room that matches their pool.  Panics on a fault;
// returns the number of free units of pools 0 to 24.
uint32_t Check_Memory_Debug(void);

// Checks that pointer detection tells text, series, cells, freed units and
// the END node apart (an assertion failure otherwise).
void Assert_Pointer_Detection_Working(void);


//=//// START-UP AND SHUT-DOWN ////////////////////////////////////////////=//

// The task state: evaluator counters and ballast.
void Startup_Task(void);

void Startup_Core(void);
void Shutdown_Core(void);

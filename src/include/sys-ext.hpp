// The per-kind hook table, custom type records and the datatype registry.
//
// Every datatype answers six kinds of request through one row of function
// pointers: the generic actions (T_), comparison (CT_), one step of a path
// (PD_), MAKE, TO, and molding (MF_).  `Kind_Hook_Table` holds one row per
// kind.  The five extension datatypes (library, image, vector, gob, struct)
// share kind CUSTOM!: each has a custom type record (OXLCUST) holding a row
// of its own, which its extension fills when it loads (`Hook_Datatype`) and
// empties when it unloads (`Unhook_Datatype`).  A CUSTOM! value keeps its
// record in its cell's extra (`CELL_CUSTOM_TYPE`).
//
// Result conventions of every hook:
// - T_ hooks return the frame's out cell filled, null for a null result, an
//   API handle, PG_R_Thrown while a throw travels, or R_UNHANDLED for a verb
//   the type does not answer (the generic dispatcher fails cannot-use).
// - CT_ hooks return 1 or 0; in an ordering mode (below 0) a type without
//   an order returns -1 (the comparison fails invalid-compare).
// - PD_ hooks return the path state's out cell, null, R_UNHANDLED (the path
//   fails), PG_R_Reference or PG_R_Immediate.
// - MAKE_ and TO_ hooks return the output cell holding exactly the kind
//   asked for, or PG_R_Thrown; they refuse by failing, never R_UNHANDLED.
// - MF_ hooks append to the mold state's string: the loadable form for
//   MOLD, the plain form for FORM.
//
// Compare modes: 1 strict equality, 0 loose equality (text and characters
// without regard to case), -1 greater-or-equal, -2 (any value below -1)
// greater.

#pragma once

#include <cstdint>

#include "sys-native.hpp"
#include "datatypes/sys-frame.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-datatype.hpp"
#include "tmp-symbols.hpp"

struct OXLMOLD;  // the mold state (the molder defines it)
struct OXLSPEC;  // a specifier (the binding layer defines it)


//=//// HOOK RESULTS //////////////////////////////////////////////////////=//

// "This type does not handle the request": the address of the END node.
inline const OXLVAL *const R_UNHANDLED = END_NODE;

// The compare modes.
constexpr int CT_MODE_STRICT = 1;
constexpr int CT_MODE_LOOSE = 0;
constexpr int CT_MODE_GREATER_OR_EQUAL = -1;
constexpr int CT_MODE_GREATER = -2;


//=//// THE HOOK ROW //////////////////////////////////////////////////////=//

// frame, verb (a WORD! naming the generic, or `reflect`)
using T_Hook = OXL_R (*)(OXLFRM *frame, const OXLVAL *verb);

// two cells (read by their unquoted kind), compare mode
using CT_Hook = int (*)(const RELVAL *a, const RELVAL *b, int mode);

// path state (its out cell holds the value picked from), picker, value to
// store (null when picking)
using PD_Hook = OXL_R (*)(
    OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);

// output, kind to make, parent (null when MAKE was given a datatype), spec
using MAKE_Hook = OXL_R (*)(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);

// output, kind to convert to, value
using TO_Hook = OXL_R (*)(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);

// mold state, cell, FORM (true) or MOLD (false)
using MF_Hook = void (*)(OXLMOLD *mo, const RELVAL *v, bool form);

struct Kind_Hook_Row {
    T_Hook generic;
    CT_Hook compare;
    PD_Hook path;
    MAKE_Hook make;
    TO_Hook to;
    MF_Hook mold;
    void *reserved;  // always null; nothing reads it
};
static_assert(sizeof(Kind_Hook_Row) == 7 * sizeof(void *));

// One row per kind, 0 to 51.  Rows 0 (END) and 1 (null) are all null.  The
// EVENT! row is written by the event extension when it loads.
extern Kind_Hook_Row Kind_Hook_Table[OXL_MAX];


//=//// CUSTOM TYPE RECORDS ///////////////////////////////////////////////=//

// A managed series whose data is exactly one Kind_Hook_Row, held as seven
// pointer-sized units (pool units are sized for power-of-two widths).
struct OXLCUST : OXLSER {};

constexpr uint32_t CUST_ROW_UNITS = sizeof(Kind_Hook_Row) / sizeof(void *);

inline Kind_Hook_Row *CUST_ROW(OXLCUST *cust) {
    OXL_ASSERT(SER_WIDE_BYTE(cust) == sizeof(void *));
    OXL_ASSERT(SER_USED(cust) == CUST_ROW_UNITS);
    return reinterpret_cast<Kind_Hook_Row *>(Series_Data_Raw(cust));
}

// The custom type record of a value of kind CUSTOM!.
inline OXLCUST *CELL_CUSTOM_TYPE(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_CUSTOM);
    return reinterpret_cast<OXLCUST *>(EXTRA(Any, v).node);
}

// The row for a value: its custom type record's for kind CUSTOM!, else the
// table row of its unquoted kind.
inline Kind_Hook_Row *Hook_Row_For_Type_Of(const RELVAL *v) {
    if (CELL_KIND(v) == OXL_CUSTOM)
        return CUST_ROW(CELL_CUSTOM_TYPE(v));
    return &Kind_Hook_Table[CELL_KIND(v)];
}

// The same for the type a DATATYPE! names (MAKE and TO use it).
inline Kind_Hook_Row *Hook_Row_For_Datatype(const RELVAL *datatype) {
    Oxl_Kind k = VAL_TYPE_KIND_OR_CUSTOM(datatype);
    if (k == OXL_CUSTOM)
        return CUST_ROW(VAL_TYPE_CUSTOM(datatype));
    return &Kind_Hook_Table[k];
}


//=//// THE DATATYPE REGISTRY (t-datatype.cpp) ////////////////////////////=//

// The DATATYPE!s of the five extension types, at fixed positions.
extern OXLARR *PG_Extension_Types;
constexpr uint32_t EXT_TYPE_LIBRARY = 0;
constexpr uint32_t EXT_TYPE_IMAGE = 1;
constexpr uint32_t EXT_TYPE_VECTOR = 2;
constexpr uint32_t EXT_TYPE_GOB = 3;
constexpr uint32_t EXT_TYPE_STRUCT = 4;
constexpr uint32_t EXT_TYPE_COUNT = 5;

// The shared empty array, made by start-up right after the END node; the
// spec of every extension type.
extern OXLARR *PG_Empty_Array;

// Puts the DATATYPE! of every kind into the lib context (variable n for
// kind n; null in variables 1 and 19), then `lit-word!`, `lit-path!` and
// `refinement!`, and makes PG_Extension_Types.  Given the boot block's
// datatype list (50 words from void!) and type-spec list (a block per kind
// from 0); returns the catalog of the 49 type words (custom! left out).
// A malformed datatype list panics.
OXLARR *Startup_Datatypes(OXLARR *boot_types, OXLARR *boot_typespecs);
void Shutdown_Datatypes(void);

// The extension type whose URL this string value spells (compared without
// regard to case), or null.
const OXLVAL *Datatype_From_Url(const RELVAL *url);

// The DATATYPE! in PG_Extension_Types holding this record, or null.
const OXLVAL *Datatype_From_Custom_Type(const OXLCUST *cust);

// An extension installs its hooks for the type of a URL and gets the type's
// record back; note the order of the hooks here (path before compare).
// The description is not used.
OXLCUST *Hook_Datatype(
    const char *url, const char *description,
    T_Hook generic, PD_Hook path, CT_Hook compare,
    MAKE_Hook make, TO_Hook to, MF_Hook mold);

// Puts the unhooked hooks back; returns the record's row.
Kind_Hook_Row *Unhook_Datatype(OXLCUST *cust);


//=//// HOOKS THAT ONLY FAIL //////////////////////////////////////////////=//

OXL_R T_Fail(OXLFRM *frame, const OXLVAL *verb);
int CT_Fail(const RELVAL *a, const RELVAL *b, int mode);
OXL_R PD_Fail(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
OXL_R MAKE_Fail(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Fail(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Fail(OXLMOLD *mo, const RELVAL *v, bool form);

// The hooks of an extension type whose extension is not loaded.
OXL_R T_Unhooked(OXLFRM *frame, const OXLVAL *verb);
int CT_Unhooked(const RELVAL *a, const RELVAL *b, int mode);
OXL_R PD_Unhooked(
    OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
OXL_R MAKE_Unhooked(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Unhooked(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Unhooked(OXLMOLD *mo, const RELVAL *v, bool form);

// The six unhooked hooks, as a row (reserved slot null).
extern const Kind_Hook_Row Unhooked_Row;


//=//// DATATYPE! HOOKS (t-datatype.cpp) //////////////////////////////////=//

OXL_R T_Datatype(OXLFRM *frame, const OXLVAL *verb);
int CT_Datatype(const RELVAL *a, const RELVAL *b, int mode);
OXL_R MAKE_Datatype(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Datatype(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Datatype(OXLMOLD *mo, const RELVAL *v, bool form);


//=//// TYPESET! (t-typeset.cpp) //////////////////////////////////////////=//

// The frozen BLOCK! of the nine built-in typesets, held in a root cell.
extern OXLVAL *Root_Typesets;

// Adds to a TYPESET! or parameter cell the bits for the items from `head`
// to the end of their array; words are looked up through the specifier.
bool Add_Typeset_Bits_Core(RELVAL *typeset, const RELVAL *head,
                           OXLSPEC *specifier);

void Startup_Typesets(void);
void Shutdown_Typesets(void);

// A new (manual) array of the typeset's datatypes: BLANK! for null
// accepted, then a DATATYPE! per kind bit.  The CUSTOM! bit is left out:
// no single DATATYPE! stands for every extension type.
OXLARR *Typeset_To_Array(const RELVAL *typeset);

OXL_R T_Typeset(OXLFRM *frame, const OXLVAL *verb);
int CT_Typeset(const RELVAL *a, const RELVAL *b, int mode);
OXL_R MAKE_Typeset(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Typeset(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Typeset(OXLMOLD *mo, const RELVAL *v, bool form);


//=//// VOID!, BLANK!, HANDLE! (t-blank.cpp) //////////////////////////////=//

OXL_R T_Unit(OXLFRM *frame, const OXLVAL *verb);
int CT_Unit(const RELVAL *a, const RELVAL *b, int mode);
OXL_R PD_Blank(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
void MF_Void(OXLMOLD *mo, const RELVAL *v, bool form);
void MF_Blank(OXLMOLD *mo, const RELVAL *v, bool form);

// The conversion that always fails (TO of FRAME! and QUOTED! too).
OXL_R TO_Unit(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);

OXL_R T_Handle(OXLFRM *frame, const OXLVAL *verb);
int CT_Handle(const RELVAL *a, const RELVAL *b, int mode);
void MF_Handle(OXLMOLD *mo, const RELVAL *v, bool form);


//=//// THE GENERIC HOOKS' WORK ///////////////////////////////////////////=//
//
// Each T_ hook reads the generic's arguments from the frame by position
// (argument 1 is the RETURN slot) and hands them to its worker: args[n] is
// frame argument n, a null cell for an absent refinement.  The workers
// write into `out` and return what the hook returns.

OXL_R Unit_Generic(OXLVAL *out, Oxl_Symbol verb, const RELVAL *const *args);
OXL_R Typeset_Generic(
    OXLVAL *out, Oxl_Symbol verb, const RELVAL *const *args);
OXL_R Datatype_Generic(
    OXLVAL *out, Oxl_Symbol verb, const RELVAL *const *args);

// The frame slots a worker reads: at most this many, from 1 (the most any
// generic has; the boot generator checks it).
constexpr uint32_t GENERIC_MAX_ARGS = 11;

// Fills args[1] to args[n] from the frame's n argument slots.
void Read_Generic_Args(const RELVAL **args, OXLFRM *frame);


//=//// FAILURES OF THE HOOKS (t-datatype.cpp) ////////////////////////////=//

// Script bad-make-arg ("cannot MAKE/TO" :arg1 "from:" :arg2): the DATATYPE!
// of the kind and the argument.
[[noreturn]] void Fail_Bad_Make(Oxl_Kind kind, const RELVAL *arg);

// Script bad-make-parent ("cannot MAKE" :arg1 "with parent" :arg2).
[[noreturn]] void Fail_Bad_Make_Parent(Oxl_Kind kind, const RELVAL *parent);

// Script cannot-use ("cannot use" :arg1 "on" :arg2 "value"): a word and a
// datatype.
[[noreturn]] void Fail_Cannot_Use(const RELVAL *word, const RELVAL *datatype);

// Script bad-refines ("incompatible or invalid refinements").
[[noreturn]] void Fail_Bad_Refines(void);

// Script not-bound, no-relative and no-value, each naming the word.
[[noreturn]] void Fail_Not_Bound(const RELVAL *word);
[[noreturn]] void Fail_No_Relative(const RELVAL *word);
[[noreturn]] void Fail_No_Value(const RELVAL *word);

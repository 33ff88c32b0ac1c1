// The per-kind hook table, the datatype registry, custom type records for
// the extension datatypes, and the DATATYPE! datatype's own hooks.

#include <cstdio>
#include <cstring>

#include "sys-ext.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "sys-path.hpp"
#include "sys-port.hpp"
#include "sys-block.hpp"
#include "sys-word-hooks.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-binary.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-bitset.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-map.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-time.hpp"
#include "datatypes/sys-date.hpp"
#include "datatypes/sys-money.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-varargs.hpp"
#include "datatypes/sys-pair.hpp"
#include "datatypes/sys-tuple.hpp"
#include "sys-trap.hpp"
#include "sys-mold.hpp"
#include "sys-string-build.hpp"
#include "tmp-sysobj.hpp"


//=//// TYPE WORDS ////////////////////////////////////////////////////////=//

// The type word of each kind, for messages; kind n's word is also symbol n.
static const char *const Type_Word_Texts[OXL_MAX] = {
    "(end)", "(null)", "void!", "blank!", "logic!", "decimal!", "percent!",
    "money!", "char!", "time!", "date!", "integer!", "tuple!", "pair!",
    "datatype!", "typeset!", "bitset!", "map!", "handle!", "custom!",
    "event!", "binary!", "text!", "file!", "email!", "url!", "tag!",
    "issue!", "object!", "module!", "error!", "frame!", "port!",
    "varargs!", "sym-block!", "sym-group!", "sym-path!", "sym-word!",
    "block!", "group!", "path!", "word!", "set-block!", "set-group!",
    "set-path!", "set-word!", "get-block!", "get-group!", "get-path!",
    "get-word!", "action!", "quoted!"
};



//=//// HOOKS OF DATATYPES NOT BUILT YET //////////////////////////////////=//
//
// A row of a datatype whose file does not exist yet holds these, one set
// per kind, so that every request names the datatype and the missing hook.
// Each datatype's own hooks replace them in its row as it lands.

[[noreturn]] static void Fail_Hook_Not_Built(const char *hook, uint8_t kind)
{
    char what[96];
    snprintf(what, sizeof what, "the %s hook of %s", hook,
             Type_Word_Texts[kind]);
    Fail_Not_Built(what);
}

template<uint8_t K>
static OXL_R T_Pending(OXLFRM *, const OXLVAL *) {
    Fail_Hook_Not_Built("generic", K);
}

template<uint8_t K>
static int CT_Pending(const RELVAL *, const RELVAL *, int) {
    Fail_Hook_Not_Built("compare", K);
}

template<uint8_t K>
static OXL_R PD_Pending(OXLPVS *, const RELVAL *, const OXLVAL *) {
    Fail_Hook_Not_Built("path", K);
}

template<uint8_t K>
static OXL_R MAKE_Pending(OXLVAL *, Oxl_Kind, const OXLVAL *, const OXLVAL *) {
    Fail_Hook_Not_Built("MAKE", K);
}

template<uint8_t K>
static OXL_R TO_Pending(OXLVAL *, Oxl_Kind, const OXLVAL *) {
    Fail_Hook_Not_Built("TO", K);
}

template<uint8_t K>
static void MF_Pending(OXLMOLD *, const RELVAL *, bool) {
    Fail_Hook_Not_Built("mold", K);
}


//=//// THE HOOK TABLE ////////////////////////////////////////////////////=//

// A row whose six hooks are all still to come.
#define PENDING_ROW(k) \
    { T_Pending<k>, CT_Pending<k>, PD_Pending<k>, MAKE_Pending<k>, \
      TO_Pending<k>, MF_Pending<k>, nullptr }

// The same for a type without path steps.
#define PENDING_ROW_NO_PATH(k) \
    { T_Pending<k>, CT_Pending<k>, PD_Fail, MAKE_Pending<k>, \
      TO_Pending<k>, MF_Pending<k>, nullptr }

// Rows whose mold hook has come ahead of the others.
#define MOLDED_ROW(k, mf) \
    { T_Pending<k>, CT_Pending<k>, PD_Pending<k>, MAKE_Pending<k>, \
      TO_Pending<k>, mf, nullptr }
#define MOLDED_ROW_NO_PATH(k, mf) \
    { T_Pending<k>, CT_Pending<k>, PD_Fail, MAKE_Pending<k>, \
      TO_Pending<k>, mf, nullptr }

#define UNHOOKED_ROW \
    { T_Unhooked, CT_Unhooked, PD_Unhooked, MAKE_Unhooked, TO_Unhooked, \
      MF_Unhooked, nullptr }

const Kind_Hook_Row Unhooked_Row = UNHOOKED_ROW;

Kind_Hook_Row Kind_Hook_Table[OXL_MAX] = {
    // 0 (end) and 1 (null)
    { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr },
    { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr },

    // 2 void!, 3 blank!
    { T_Unit, CT_Unit, PD_Fail, MAKE_Fail, TO_Fail, MF_Void, nullptr },
    { T_Unit, CT_Unit, PD_Blank, MAKE_Fail, TO_Fail, MF_Blank, nullptr },

    // 4 logic!
    { T_Logic, CT_Logic, PD_Fail, MAKE_Logic, TO_Logic, MF_Logic, nullptr },

    // 5 decimal!, 6 percent!: one row but for the molder
    { T_Decimal, CT_Decimal, PD_Fail, MAKE_Decimal, TO_Decimal,
      MF_Decimal, nullptr },
    { T_Decimal, CT_Decimal, PD_Fail, MAKE_Decimal, TO_Decimal,
      MF_Percent, nullptr },

    // 7 money!, 8 char!
    { T_Money, CT_Money, PD_Fail, MAKE_Money, TO_Money, MF_Money, nullptr },
    { T_Char, CT_Char, PD_Fail, MAKE_Char, TO_Char, MF_Char, nullptr },

    // 9 time!, 10 date!
    { T_Time, CT_Time, PD_Time, MAKE_Time, TO_Time, MF_Time, nullptr },
    { T_Date, CT_Date, PD_Date, MAKE_Date, TO_Date, MF_Date, nullptr },

    // 11 integer!
    { T_Integer, CT_Integer, PD_Fail, MAKE_Integer, TO_Integer,
      MF_Integer, nullptr },

    // 12 tuple!, 13 pair!
    { T_Tuple, CT_Tuple, PD_Tuple, MAKE_Tuple, TO_Tuple, MF_Tuple, nullptr },
    { T_Pair, CT_Pair, PD_Pair, MAKE_Pair, TO_Pair, MF_Pair, nullptr },

    // 14 datatype!, 15 typeset!
    { T_Datatype, CT_Datatype, PD_Fail, MAKE_Datatype, TO_Datatype,
      MF_Datatype, nullptr },
    { T_Typeset, CT_Typeset, PD_Fail, MAKE_Typeset, TO_Typeset,
      MF_Typeset, nullptr },

    // 16 bitset!, 17 map!
    { T_Bitset, CT_Bitset, PD_Bitset, MAKE_Bitset, TO_Bitset, MF_Bitset,
      nullptr },
    { T_Map, CT_Map, PD_Map, MAKE_Map, TO_Map, MF_Map, nullptr },

    // 18 handle!
    { T_Handle, CT_Handle, PD_Fail, MAKE_Fail, TO_Fail, MF_Handle, nullptr },

    // 19 custom!: a CUSTOM! value uses its own record's row, never this one
    { T_Fail, CT_Fail, PD_Fail, MAKE_Fail, TO_Fail, MF_Fail, nullptr },

    // 20 event!: unhooked until the event extension loads
    UNHOOKED_ROW,

    // 21 binary!
    { T_Binary, CT_Binary, PD_Binary, MAKE_Binary, TO_Binary, MF_Binary,
      nullptr },

    // 22-27 the string kinds
    { T_String, CT_String, PD_String, MAKE_String, TO_String, MF_String,
      nullptr },
    { T_String, CT_String, PD_String, MAKE_String, TO_String, MF_String,
      nullptr },
    { T_String, CT_String, PD_String, MAKE_String, TO_String, MF_String,
      nullptr },
    { T_String, CT_String, PD_String, MAKE_String, TO_String, MF_String,
      nullptr },
    { T_String, CT_String, PD_String, MAKE_String, TO_String, MF_String,
      nullptr },
    { T_String, CT_String, PD_String, MAKE_String, TO_String, MF_String,
      nullptr },

    // 28-32 the context kinds: T_Context, CT_Context, PD_Context,
    // MAKE_Context, TO_Context, MF_Context; error! has its own MAKE, TO and
    // mold hooks; frame! MAKE_Frame and TO_Frame (TO_Unit); port! T_Port,
    // CT_Port, MAKE_Port, TO_Port
    { T_Context, CT_Context, PD_Context, MAKE_Context, TO_Context,
      MF_Context, nullptr },
    { T_Context, CT_Context, PD_Context, MAKE_Context, TO_Context,
      MF_Context, nullptr },
    { T_Context, CT_Context, PD_Context, MAKE_Error, TO_Error, MF_Error,
      nullptr },
    { T_Context, CT_Context, PD_Context, MAKE_Frame, TO_Unit, MF_Context,
      nullptr },
    { T_Port, CT_Port, PD_Context, MAKE_Port, TO_Port, MF_Context, nullptr },

    // 33 varargs!
    { T_Varargs, CT_Varargs, PD_Varargs, MAKE_Varargs, TO_Varargs,
      MF_Varargs, nullptr },

    // 34-49 the four families of block, group, path, word: T_Array,
    // CT_Array, PD_Array, MAKE_Array, TO_Array, MF_Array; T_Path, CT_Path,
    // PD_Path ...; T_Word, CT_Word, MAKE_Word, TO_Word and MF_Sym_word,
    // MF_Word, MF_Set_word, MF_Get_word
    { T_Array, CT_Array, PD_Array, MAKE_Array, TO_Array, MF_Array, nullptr },
    { T_Array, CT_Array, PD_Array, MAKE_Array, TO_Array, MF_Array, nullptr },
    { T_Path, CT_Array, PD_Path, MAKE_Path,
      TO_Path, MF_Path, nullptr },
    { T_Word, CT_Word, PD_Fail, MAKE_Word, TO_Word, MF_Sym_word, nullptr },
    { T_Array, CT_Array, PD_Array, MAKE_Array, TO_Array, MF_Array, nullptr },
    { T_Array, CT_Array, PD_Array, MAKE_Array, TO_Array, MF_Array, nullptr },
    { T_Path, CT_Array, PD_Path, MAKE_Path,
      TO_Path, MF_Path, nullptr },
    { T_Word, CT_Word, PD_Fail, MAKE_Word, TO_Word, MF_Word, nullptr },
    { T_Array, CT_Array, PD_Array, MAKE_Array, TO_Array, MF_Array, nullptr },
    { T_Array, CT_Array, PD_Array, MAKE_Array, TO_Array, MF_Array, nullptr },
    { T_Path, CT_Array, PD_Path, MAKE_Path,
      TO_Path, MF_Path, nullptr },
    { T_Word, CT_Word, PD_Fail, MAKE_Word, TO_Word, MF_Set_word, nullptr },
    { T_Array, CT_Array, PD_Array, MAKE_Array, TO_Array, MF_Array, nullptr },
    { T_Array, CT_Array, PD_Array, MAKE_Array, TO_Array, MF_Array, nullptr },
    { T_Path, CT_Array, PD_Path, MAKE_Path,
      TO_Path, MF_Path, nullptr },
    { T_Word, CT_Word, PD_Fail, MAKE_Word, TO_Word, MF_Get_word, nullptr },

    // 50 action!
    { T_Action, CT_Action, PD_Action, MAKE_Action, TO_Action, MF_Action,
      nullptr },

    // 51 quoted!: a quoted value never converts to, and molds through its
    // own kind's hook
    { T_Quoted, CT_Quoted, PD_Quoted, MAKE_Quoted, TO_Unit, MF_Fail,
      nullptr },
};

#undef PENDING_ROW
#undef PENDING_ROW_NO_PATH
#undef MOLDED_ROW
#undef MOLDED_ROW_NO_PATH
#undef UNHOOKED_ROW


//=//// FAILURES //////////////////////////////////////////////////////////=//

[[noreturn]] void Fail_Bad_Make(Oxl_Kind kind, const RELVAL *arg)
{
    fail(Error_Bad_Make(kind, arg));
}

[[noreturn]] void Fail_Bad_Make_Parent(Oxl_Kind kind, const RELVAL *parent)
{
    Error_Bad_Make_Parent(kind, parent);
}

[[noreturn]] void Fail_Cannot_Use(const RELVAL *word, const RELVAL *datatype)
{
    fail(Error_Cannot_Use(KNOWN(word), KNOWN(datatype)));
}

[[noreturn]] void Fail_Bad_Refines(void)
{
    fail(Error_Bad_Refines());
}

[[noreturn]] void Fail_Not_Bound(const RELVAL *word)
{
    fail(Error_Not_Bound(KNOWN(word)));
}

[[noreturn]] void Fail_No_Relative(const RELVAL *word)
{
    fail(Error_No_Relative_Core(word));
}

[[noreturn]] void Fail_No_Value(const RELVAL *word)
{
    fail(Error_No_Value(word));
}


//=//// READING A GENERIC'S ARGUMENTS /////////////////////////////////=//

static_assert(GENERIC_MAX_ARGS == PINNED_GENERIC_MAX_ARGS);

// Every slot of the verb's frame (slot 0 is never read).
void Read_Generic_Args(const RELVAL **args, OXLFRM *frame)
{
    uint32_t count = FRM_NUM_ARGS(frame);
    OXL_ASSERT(count <= GENERIC_MAX_ARGS);
    args[0] = nullptr;
    for (uint32_t n = 1; n <= count; ++n)
        args[n] = FRM_ARG(frame, n);
}


//=//// HOOKS THAT ONLY FAIL //////////////////////////////////////////////=//

OXL_R T_Fail(OXLFRM *, const OXLVAL *)
{
    Fail_Message("Datatype does not have a dispatcher registered.");
}

int CT_Fail(const RELVAL *, const RELVAL *, int)
{
    Fail_Message("Cannot compare type");
}

// The value being picked from is the failure (bad-value).
OXL_R PD_Fail(OXLPVS *pvs, const RELVAL *, const OXLVAL *)
{
    Fail_Bad_Value(FRM_OUT(pvs));
}

OXL_R MAKE_Fail(OXLVAL *, Oxl_Kind, const OXLVAL *, const OXLVAL *)
{
    Fail_Message("Datatype does not have a MAKE handler registered");
}

OXL_R TO_Fail(OXLVAL *, Oxl_Kind, const OXLVAL *)
{
    Fail_Message("Cannot convert to datatype");
}

void MF_Fail(OXLMOLD *, const RELVAL *, bool)
{
    Fail_Message("Cannot MOLD or FORM datatype.");
}

OXL_R T_Unhooked(OXLFRM *, const OXLVAL *)
{
    Fail_Message(
        "Datatype does not have its OXLTYPE() handler loaded by extension");
}

int CT_Unhooked(const RELVAL *, const RELVAL *, int)
{
    Fail_Message("Datatype does not have type comparison handler registered");
}

OXL_R PD_Unhooked(OXLPVS *, const RELVAL *, const OXLVAL *)
{
    Fail_Message("Datatype is provided by an extension which is not loaded.");
}

OXL_R MAKE_Unhooked(OXLVAL *, Oxl_Kind, const OXLVAL *, const OXLVAL *)
{
    Fail_Message(
        "Datatype is provided by an extension that's not currently loaded");
}

OXL_R TO_Unhooked(OXLVAL *, Oxl_Kind, const OXLVAL *)
{
    Fail_Message(
        "Datatype does not have extension with a TO handler registered");
}

void MF_Unhooked(OXLMOLD *, const RELVAL *, bool)
{
    Fail_Message(
        "Datatype does not have extension with a MOLD handler registered");
}


//=//// EXTENSION TYPES ///////////////////////////////////////////////////=//

OXLARR *PG_Extension_Types = nullptr;

// The five extension type URLs: one base, then the type's path.  MAKE
// DATATYPE! of one of these URLs (in any letter case) gives the type.
static const char *const Extension_Type_Urls[EXT_TYPE_COUNT] = {
    "http://datatypes.oxlan.info/library",
    "http://datatypes.oxlan.info/image",
    "http://datatypes.oxlan.info/vector",
    "http://datatypes.oxlan.info/gob",
    "http://datatypes.oxlan.info/struct",
};

// Position of the extension type whose URL the text spells, compared
// without regard to case, or -1.
static int Extension_Type_Index(const uint8_t *utf8, size_t size)
{
    for (int i = 0; i < static_cast<int>(EXT_TYPE_COUNT); ++i) {
        const uint8_t *url =
            reinterpret_cast<const uint8_t *>(Extension_Type_Urls[i]);
        if (Compare_UTF8(url, utf8, size) >= 0)
            return i;
    }
    return -1;
}

const OXLVAL *Datatype_From_Url(const RELVAL *url)
{
    OXL_ASSERT(ANY_STRING_KIND(CELL_KIND(url)));
    OXL_ASSERT(PG_Extension_Types != nullptr);
    uint32_t size;
    const uint8_t *utf8 = Cell_UTF8_Size_At(&size, url);
    int i = Extension_Type_Index(utf8, size);
    if (i < 0)
        return nullptr;
    return KNOWN(ARR_AT(PG_Extension_Types, static_cast<uint32_t>(i)));
}

const OXLVAL *Datatype_From_Custom_Type(const OXLCUST *cust)
{
    OXL_ASSERT(PG_Extension_Types != nullptr);
    for (uint32_t i = 0; i < EXT_TYPE_COUNT; ++i) {
        const RELVAL *type = ARR_AT(PG_Extension_Types, i);
        if (VAL_TYPE_CUSTOM(type) == cust)
            return KNOWN(type);
    }
    return nullptr;
}

// A custom type record holding the unhooked row, handed to the collector.
static OXLCUST *Make_Custom_Type_Record(void)
{
    OXLSER *s = Make_Series(
        CUST_ROW_UNITS, sizeof(void *), SERIES_FLAG_ALWAYS_DYNAMIC);
    Set_Series_Used(s, CUST_ROW_UNITS);
    OXLCUST *cust = static_cast<OXLCUST *>(s);
    *CUST_ROW(cust) = Unhooked_Row;
    Manage_Series(cust);
    return cust;
}

OXLCUST *Hook_Datatype(
    const char *url, const char *description,
    T_Hook generic, PD_Hook path, CT_Hook compare,
    MAKE_Hook make, TO_Hook to, MF_Hook mold
){
    (void)description;
    OXL_ASSERT(PG_Extension_Types != nullptr);

    int i = Extension_Type_Index(
        reinterpret_cast<const uint8_t *>(url), strlen(url));
    if (i < 0) {
        OXLVAL cell;
        Prepare_Stack_Cell(&cell);
        Init_Error_Text(
            &cell, reinterpret_cast<const uint8_t *>(url), strlen(url));
        fail(Error_Bad_Value(&cell));
    }

    OXLCUST *cust = VAL_TYPE_CUSTOM(
        ARR_AT(PG_Extension_Types, static_cast<uint32_t>(i)));
    Kind_Hook_Row *row = CUST_ROW(cust);
    if (row->generic != T_Unhooked)
        Fail_Message("Extension type already registered");

    row->generic = generic;
    row->compare = compare;
    row->path = path;
    row->make = make;
    row->to = to;
    row->mold = mold;
    row->reserved = nullptr;
    return cust;
}

Kind_Hook_Row *Unhook_Datatype(OXLCUST *cust)
{
    Kind_Hook_Row *row = CUST_ROW(cust);
    if (row->generic == T_Unhooked)
        Fail_Message("Extension type not registered to unhook");
    *row = Unhooked_Row;
    return row;
}


//=//// DATATYPE! CELLS ///////////////////////////////////////////////////=//

// A DATATYPE! of a built-in kind with its spec array.
static OXLVAL *Init_Builtin_Datatype(RELVAL *out, Oxl_Kind kind, OXLARR *spec)
{
    OXL_ASSERT(kind > OXL_0 and kind < OXL_MAX and kind != OXL_CUSTOM);
    Reset_Cell_Header_Tracked(out, OXL_DATATYPE, CELL_FLAG_FIRST_IS_NODE);
    EXTRA(Datatype, out).kind = kind;
    EXTRA(Datatype, out).unused = 0;
    PAYLOAD(Any, out).first.node = NOD(spec);
    PAYLOAD(Any, out).second.u = 0;
    return static_cast<OXLVAL *>(out);
}

// A DATATYPE! of an extension type: kind CUSTOM!, the shared empty spec
// and the type's record.
static OXLVAL *Init_Extension_Datatype(RELVAL *out, OXLCUST *cust)
{
    Reset_Cell_Header_Tracked(out, OXL_DATATYPE,
        CELL_FLAG_FIRST_IS_NODE | CELL_FLAG_SECOND_IS_NODE);
    EXTRA(Datatype, out).kind = OXL_CUSTOM;
    EXTRA(Datatype, out).unused = 0;
    PAYLOAD(Any, out).first.node = NOD(PG_Empty_Array);
    PAYLOAD(Any, out).second.node = NOD(cust);
    return static_cast<OXLVAL *>(out);
}


//=//// DATATYPE! HOOKS ///////////////////////////////////////////////////=//

// Datatypes have no order; both equalities agree.
int CT_Datatype(const RELVAL *a, const RELVAL *b, int mode)
{
    if (mode < 0)
        return -1;
    Oxl_Kind ka = VAL_TYPE_KIND_OR_CUSTOM(a);
    if (ka != VAL_TYPE_KIND_OR_CUSTOM(b))
        return 0;
    if (ka == OXL_CUSTOM)
        return VAL_TYPE_CUSTOM(a) == VAL_TYPE_CUSTOM(b) ? 1 : 0;
    return 1;
}

// A URL of an extension type, or a WORD! naming a built-in datatype.
OXL_R MAKE_Datatype(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    if (KIND_BYTE(arg) == OXL_URL) {
        const OXLVAL *type = Datatype_From_Url(arg);
        if (type)
            return Copy_Cell_Value(out, type);
    }
    else if (KIND_BYTE(arg) == OXL_WORD) {
        uint16_t sym = VAL_WORD_SYM(arg);
        if (sym >= OXL_VOID and sym < OXL_MAX and sym != OXL_CUSTOM)
            return Init_Datatype_Cell(out, static_cast<uint8_t>(sym));
    }
    Fail_Bad_Make(kind, arg);
}

OXL_R TO_Datatype(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    return MAKE_Datatype(out, kind, nullptr, arg);
}

// The type word of a datatype; an extension type's is found by its record.
static OXLSTR *Type_Word_Of_Datatype(const RELVAL *v)
{
    static const uint16_t extension_type_syms[EXT_TYPE_COUNT] = {
        SYM_LIBRARY_X, SYM_IMAGE_X, SYM_VECTOR_X, SYM_GOB_X, SYM_STRUCT_X
    };
    Oxl_Kind k = VAL_TYPE_KIND_OR_CUSTOM(v);
    if (k != OXL_CUSTOM)
        return Canon_Of_Symbol(k);
    for (uint32_t i = 0; i < EXT_TYPE_COUNT; ++i)
        if (VAL_TYPE_CUSTOM(ARR_AT(PG_Extension_Types, i)) == VAL_TYPE_CUSTOM(v))
            return Canon_Of_Symbol(extension_type_syms[i]);
    panic(v);  // every custom type record belongs to an extension type
}

// FORM gives the type word (integer!), MOLD #[datatype! integer!].
void MF_Datatype(OXLMOLD *mo, const RELVAL *v, bool form)
{
    if (not form)
        Pre_Mold_Core(mo, v, true);
    Append_Spelling(mo->series, Type_Word_Of_Datatype(v));
    if (not form)
        End_Mold_Core(mo, true);
}

OXL_R T_Datatype(OXLFRM *frame, const OXLVAL *verb)
{
    const RELVAL *args[GENERIC_MAX_ARGS + 1];
    Read_Generic_Args(args, frame);
    return Datatype_Generic(
        FRM_OUT(frame), static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb)), args);
}

// COPY gives the datatype itself (so TO of a datatype to DATATYPE! works).
// REFLECT answers only `spec`: a copy of system/standard/type-spec whose
// fields after `self` come from the items of the type's spec array, BLANK!
// past its last item.
OXL_R Datatype_Generic(
    OXLVAL *out, Oxl_Symbol verb, const RELVAL *const *args
){
    const RELVAL *type = args[VERB_SUBJECT_SLOT];
    if (verb == SYM_COPY)
        return Copy_Cell_Value(out, type);
    if (verb != SYM_REFLECT)
        return R_UNHANDLED;

    const RELVAL *property = args[VERB_SLOT(REFLECT, property)];
    if (VAL_WORD_SYM(property) != SYM_SPEC)
        Fail_Cannot_Use(property, Datatype_From_Kind(OXL_DATATYPE));

    const OXLVAL *std = Get_System(SYS_STANDARD, STD_TYPE_SPEC);
    OXLCTX *c = Copy_Context_Shallow_Extra_Managed(VAL_CONTEXT(std), 0);

    OXLARR *spec = VAL_TYPE_SPEC(type);
    const RELVAL *item = ARR_HEAD(spec);
    for (uint32_t n = STD_TYPE_SPEC_SELF + 1; n <= CTX_LEN(c); ++n) {
        RELVAL *var = CTX_VAR(c, n);
        if (IS_END(item))
            Reset_Cell_Header_Tracked(var, OXL_BLANK, 0);
        else {
            Derelativize_Cell(var, item, SPECIFIED);
            ++item;
        }
    }
    return Init_Object(out, c);
}


//=//// START-UP AND SHUT-DOWN ////////////////////////////////////////////=//

// Lib variable n is the variable of the word of symbol n, for n up to 51:
// null for 1 (`nulled`) and 19 (`custom!`), the protected DATATYPE! of
// kind n otherwise.  Then `lit-word!`, `lit-path!` and `refinement!`.
OXLARR *Startup_Datatypes(OXLARR *boot_types, OXLARR *boot_typespecs)
{
    OXL_ASSERT(Lib_Context != nullptr and CTX_LEN(Lib_Context) == 0);
    OXL_ASSERT(PG_Empty_Array != nullptr);
    OXL_ASSERT(PG_Extension_Types == nullptr);

    if (
        ARR_LEN(boot_types) != OXL_MAX - 2
        or KIND_BYTE(ARR_HEAD(boot_types)) != OXL_WORD
        or VAL_WORD_SYM(ARR_HEAD(boot_types)) != SYM_VOID_X
    ){
        panic(boot_types);  // start-up cannot go on without its datatypes
    }
    if (ARR_LEN(boot_typespecs) < OXL_MAX)
        panic(boot_typespecs);

    OXLARR *catalog = New_Array_Core(OXL_MAX - 2, 0);

    RELVAL *nulled = Append_Context(
        Lib_Context, nullptr, Canon_Of_Symbol(SYM_NULLED));
    Reset_Cell_Header_Tracked(nulled, OXL_NULLED, 0);

    uint32_t n = OXL_VOID;
    for (RELVAL *word = ARR_HEAD(boot_types); NOT_END(word); ++word, ++n) {
        if (n >= OXL_MAX or KIND_BYTE(word) != OXL_WORD)
            panic(word);

        RELVAL *var = Append_Context(
            Lib_Context, nullptr, VAL_WORD_SPELLING(word));
        OXL_ASSERT(var == CTX_VAR(Lib_Context, n));

        if (n == OXL_CUSTOM) {
            Reset_Cell_Header_Tracked(var, OXL_NULLED, 0);
            continue;
        }

        const RELVAL *spec = ARR_AT(boot_typespecs, n);
        if (KIND_BYTE(spec) != OXL_BLOCK)
            panic(spec);
        Init_Builtin_Datatype(var, static_cast<Oxl_Kind>(n), Cell_Array(spec));
        SET_CELL_FLAG(var, PROTECTED);

        Copy_Cell_Value(Alloc_Tail_Array(catalog), KNOWN(word));
    }

    // lit-word! and lit-path!: the datatypes word! and path! quoted once
    RELVAL *lit_word = Append_Context(
        Lib_Context, nullptr, Canon_Of_Symbol(SYM_LIT_WORD_X));
    Copy_Cell_Value(lit_word, CTX_VAR(Lib_Context, OXL_WORD));
    Add_Quote_Levels_Core(lit_word, 1);

    RELVAL *lit_path = Append_Context(
        Lib_Context, nullptr, Canon_Of_Symbol(SYM_LIT_PATH_X));
    Copy_Cell_Value(lit_path, CTX_VAR(Lib_Context, OXL_PATH));
    Add_Quote_Levels_Core(lit_path, 1);

    // refinement!: the unbound SYM-WORD! of its own word
    RELVAL *refinement = Append_Context(
        Lib_Context, nullptr, Canon_Of_Symbol(SYM_REFINEMENT_X));
    Init_Any_Word_Cell(
        refinement, OXL_SYM_WORD, Canon_Of_Symbol(SYM_REFINEMENT_X));

    PG_Extension_Types = New_Array_Core(EXT_TYPE_COUNT, 0);
    for (uint32_t i = 0; i < EXT_TYPE_COUNT; ++i)
        Init_Extension_Datatype(
            Alloc_Tail_Array(PG_Extension_Types), Make_Custom_Type_Record());
    OXL_ASSERT(ARR_LEN(PG_Extension_Types) == EXT_TYPE_COUNT);

    return catalog;
}

void Shutdown_Datatypes(void)
{
    OXL_ASSERT(PG_Extension_Types != nullptr);
    Free_Unmanaged_Series(PG_Extension_Types);
    PG_Extension_Types = nullptr;
}

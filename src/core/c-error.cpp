// Errors: the catalog, error objects and their builders; failure, traps
// and the machine-stack limit.
//
// An error raised by native code is built from the catalog by its category
// and id symbols (Error, or a generated constructor such as
// Error_Past_End), then raised with fail.  Raising throws an OXLFAIL to the
// innermost trap, which restores the interpreter to the state it recorded.

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>

#include "sys-gc.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-mold.hpp"
#include "sys-do.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "sys-bind.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"


int PG_Boot_Phase = 0;
bool PG_Probe_Failures = false;

OXLTRAP *Saved_State = nullptr;

OXLVAL *Root_Stackoverflow_Error = nullptr;
OXLVAL *Root_No_Memory_Error = nullptr;
uintptr_t TG_Stack_Limit = 0;

OXLCTX *PG_Error_Catalog = nullptr;
OXLCTX *PG_Standard_Error = nullptr;


//=//// SMALL CELL HELPERS ////////////////////////////////////////////////=//

// `name` points at a cell on the machine stack, prepared for writing.
#define DECLARE_LOCAL(name) \
    OXLVAL name##_cell; \
    OXLVAL *const name = static_cast<OXLVAL *>(Prepare_Stack_Cell(&name##_cell))

namespace {


void Init_Blank_Var(RELVAL *v) {
    Reset_Cell_Header_Tracked(v, OXL_BLANK, 0);
}

bool Is_Blank_Var(const RELVAL *v) {
    return KIND_BYTE(v) == OXL_BLANK;
}

// A WORD! of the spelling of a parameter or key.
OXLVAL *Init_Param_Word(RELVAL *out, const RELVAL *param) {
    Init_Any_Word_Cell(out, OXL_WORD, VAL_PARAM_SPELLING(param));
    return KNOWN(out);
}

// Copies a possibly relative cell into out with the specifier.
OXLVAL *Specific_Copy(RELVAL *out, const RELVAL *v, OXLSPEC *specifier) {
    return Derelativize_Cell(out, v, specifier);
}

}  // namespace

// out becomes a TEXT! of the UTF-8 bytes (which must be valid UTF-8 and
// hold no zero byte); the string is handed to the collector.
OXLVAL *Init_Error_Text(RELVAL *out, const uint8_t *utf8, size_t size)
{
    if (size >= MAX_SERIES_BYTES)
        Fail_No_Memory(uint64_t{size} + 1);

    uint32_t len = 0;
    size_t remaining = size;
    for (const uint8_t *bp = utf8; remaining > 0; ++bp, --remaining, ++len) {
        if (*bp < 0x80) {
            if (*bp == 0)
                Fail_Illegal_Zero_Byte();
            continue;
        }
        uint32_t c;
        bp = Scan_UTF8_Sequence(&c, bp, &remaining);
        if (bp == nullptr)
            fail(Error_Bad_Utf8());
    }

    OXLSER *s = Make_Series(static_cast<uint32_t>(size) + 1, 1,
                            SERIES_FLAG_IS_STRING | SERIES_FLAG_STRING_NONSYMBOL);
    LINK(s).node = nullptr;  // no bookmark
    memcpy(Series_Data_Raw(s), utf8, size);
    Set_String_Len_Size(STR(s), len, static_cast<uint32_t>(size));
    return Init_Any_String_At(out, OXL_TEXT, s, 0);
}


//=//// THE CATALOG ///////////////////////////////////////////////////////=//

OXLCTX *Startup_Errors(const OXLVAL *boot_errors)
{
    const char *env = getenv("K7_PROBE_FAILURES");
    if (env != nullptr and atoi(env) != 0) {
        printf(
            "**\n"
            "** K7_PROBE_FAILURES is nonzero in environment variable!\n"
            "** Rather noisy, but helps for debugging the boot process...\n"
            "**\n"
        );
        fflush(stdout);
        PG_Probe_Failures = true;
    }

    OXL_ASSERT(KIND_BYTE(boot_errors) == OXL_BLOCK and VAL_INDEX(boot_errors) == 0);
    OXLCTX *catalog = Construct_Context_Managed(
        OXL_OBJECT, Cell_Array_At(boot_errors), nullptr, nullptr);

    for (uint32_t n = 1; n <= CTX_LEN(catalog); ++n) {
        if (CTX_KEY_SYM(catalog, n) == SYM_SELF)
            continue;
        RELVAL *category = CTX_VAR(catalog, n);
        OXL_ASSERT(KIND_BYTE(category) == OXL_BLOCK);
        OXLCTX *ids = Construct_Context_Managed(
            OXL_OBJECT, Cell_Array_At(category), nullptr, nullptr);
        Init_Any_Context(category, OXL_OBJECT, ids);
    }

    PG_Error_Catalog = catalog;
    return catalog;
}

void Shutdown_Errors(void)
{
    PG_Error_Catalog = nullptr;
    PG_Standard_Error = nullptr;
}

OXLVAL *Find_Error_For_Sym(int id_sym)
{
    OXL_ASSERT(PG_Error_Catalog != nullptr);
    OXLSTR *canon = Canon_Of_Symbol(static_cast<uint16_t>(id_sym));

    OXLCTX *catalog = PG_Error_Catalog;
    for (uint32_t c = 1; c <= CTX_LEN(catalog); ++c) {
        if (CTX_KEY_SYM(catalog, c) == SYM_SELF)
            continue;
        OXLCTX *category = VAL_CONTEXT(CTX_VAR(catalog, c));
        for (uint32_t n = 1; n <= CTX_LEN(category); ++n) {
            if (CTX_KEY_SYM(category, n) == SYM_SELF)
                continue;
            if (VAL_PARAM_CANON(CTX_KEY(category, n)) == canon)
                return KNOWN(CTX_VAR(category, n));
        }
    }
    return nullptr;
}

uint16_t Error_Category_Sym(OXLCTX *e)
{
    const OXLVAL *type = ERR_TYPE(e);
    return KIND_BYTE(type) == OXL_WORD ? VAL_WORD_SYM(type) : 0;
}

uint16_t Error_Id_Sym(OXLCTX *e)
{
    const OXLVAL *id = ERR_ID(e);
    return KIND_BYTE(id) == OXL_WORD ? VAL_WORD_SYM(id) : 0;
}


//=//// BUILDING ERRORS ///////////////////////////////////////////////////=//

OXLCTX *Make_Error_Managed_Core(int cat_sym, int id_sym, va_list *vaptr)
{
    if (PG_Boot_Phase < BOOT_PHASE_ERRORS) {
        printf("fail() before errors initialized, cat_sym = %d, id_sym = %d\n",
               cat_sym, id_sym);
        fflush(stdout);
        DECLARE_LOCAL (id_number);
        Init_Integer_Cell(id_number, id_sym);
        panic(id_number);
    }

    OXLCTX *root = PG_Standard_Error;
    if (root == nullptr)
        panic("errors are built from system/standard/error, which is not set");

    DECLARE_LOCAL (type);
    DECLARE_LOCAL (id);
    DECLARE_LOCAL (message);

    OXL_ASSERT((cat_sym == 0) == (id_sym == 0));
    if (cat_sym == 0) {
        Init_Blank_Var(type);
        Init_Blank_Var(id);
        const void *first = va_arg(*vaptr, const void *);
        OXL_ASSERT(first != nullptr
                   and Detect_Oxlan_Pointer(first) == DETECTED_AS_CELL);
        Copy_Cell_Value(message, static_cast<const RELVAL *>(first));
    }
    else {
        Init_Any_Word_Cell(type, OXL_WORD,
                           Canon_Of_Symbol(static_cast<uint16_t>(cat_sym)));
        Init_Any_Word_Cell(id, OXL_WORD,
                           Canon_Of_Symbol(static_cast<uint16_t>(id_sym)));
        const OXLVAL *tmpl = Find_Error_For_Sym(id_sym);
        if (tmpl == nullptr)
            panic(id);  // every id a builder names is in the catalog
        Copy_Cell_Value(message, tmpl);
    }

    uint32_t expected_args = 0;
    if (KIND_BYTE(message) == OXL_BLOCK) {
        for (const RELVAL *item = Cell_Array_At(message); NOT_END(item); ++item) {
            if (KIND_BYTE(item) == OXL_GET_WORD)
                ++expected_args;
        }
    }

    OXLCTX *error;
    if (expected_args == 0)
        error = Copy_Context_Shallow_Extra_Managed(root, 0);
    else {
        error = Copy_Context_Shallow_Extra_Managed(root, expected_args);
        OXLARR *keylist = CTX_KEYLIST(error);
        OXLARR *varlist = CTX_VARLIST(error);

        for (const RELVAL *item = Cell_Array_At(message); NOT_END(item); ++item) {
            if (KIND_BYTE(item) != OXL_GET_WORD)
                continue;
            const void *p = va_arg(*vaptr, const void *);
            if (p != nullptr and Detect_Oxlan_Pointer(p) == DETECTED_AS_END)
                panic("too few args passed for error");
            const RELVAL *arg = static_cast<const RELVAL *>(p);
            if (arg != nullptr and IS_RELATIVE(arg)) {
                printf("Relative value passed to Make_Error()\n");
                fflush(stdout);
                panic(arg);
            }

            // A key of class normal admitting every kind but END and NULLED.
            Init_Context_Key(Alloc_Tail_Array(keylist), VAL_WORD_SPELLING(item));
            RELVAL *var = Alloc_Tail_Array(varlist);
            if (arg == nullptr)
                Copy_Cell_Value(var, &PG_Nulled_Cell);
            else
                Copy_Cell_Value(var, arg);
        }
        OXL_ASSERT(ARR_LEN(keylist) == ARR_LEN(varlist));
    }

    RELVAL *archetype = CTX_ARCHETYPE(error);
    *mutable_KIND_BYTE(archetype) = OXL_ERROR;
    *mutable_MIRROR_BYTE(archetype) = OXL_ERROR;

    // The copy's self still names the standard error it was copied from.
    Init_Any_Context(CTX_VAR(error, STD_ERROR_SELF), OXL_ERROR, error);

    Copy_Cell_Value(ERR_MESSAGE(error), message);
    Copy_Cell_Value(ERR_ID(error), id);
    Copy_Cell_Value(ERR_TYPE(error), type);
    return error;
}

OXLCTX *Error(int cat_sym, int id_sym, ...)
{
    va_list va;
    va_start(va, id_sym);
    OXLCTX *error = Make_Error_Managed_Core(cat_sym, id_sym, &va);
    va_end(va);
    return error;
}

OXLCTX *Error_User(const char *utf8)
{
    DECLARE_LOCAL (message);
    Init_Error_Text(message, reinterpret_cast<const uint8_t *>(utf8),
                        strlen(utf8));
    return Error(0, 0, message, oxlEND);
}


//=//// THE BUILDERS OF PARTICULAR CASES //////////////////////////////////=//

// The builders that read a frame's label, phase or arguments, or the
// thrown value.

// A parameter's type was refused.  While an inner phase of the action runs
// (an adaptation's or specialization's underlying action, say) the phase
// forms say that the refusal is not the caller's call.
OXLCTX *Error_Arg_Type(OXLFRM *f, const RELVAL *param, Oxl_Kind actual)
{
    DECLARE_LOCAL (label);
    Init_Frame_Label_Or_Blank(label, f);
    DECLARE_LOCAL (word);
    Init_Param_Word(word, param);

    if (FRM_PHASE(f) == f->original) {
        if (actual == OXL_NULLED)
            return Error_Arg_Required(label, word);
        return Error_Expect_Arg(label, Datatype_From_Kind(actual), word);
    }
    if (actual == OXL_NULLED)
        return Error_Phase_No_Arg(label, word);
    return Error_Phase_Bad_Arg_Type(label, Datatype_From_Kind(actual), word);
}

// A variadic parameter's slot holds something other than a VARARGS!: the
// type error of the parameter as if it were not variadic.
OXLCTX *Error_Not_Varargs(OXLFRM *f, const RELVAL *param, Oxl_Kind actual)
{
    OXL_ASSERT(Is_Param_Variadic(param));
    OXL_ASSERT(actual != OXL_VARARGS);
    DECLARE_LOCAL (plain);
    Copy_Cell_Header(plain, param);
    plain->payload = param->payload;
    plain->extra = param->extra;
    Set_Typeset_Bits(
        plain, VAL_TYPESET_BITS(plain) & ~(uint64_t{1} << OXL_TS_VARIADIC));
    return Error_Arg_Type(f, plain, actual);
}

// The argument of a parameter of the frame's action is at fault.
OXLCTX *Error_Invalid_Arg(OXLFRM *f, const RELVAL *param)
{
    OXL_ASSERT(Is_Action_Frame(f));
    OXLARR *paramlist = ACT_PARAMLIST(f->original);
    OXL_ASSERT(param > ARR_HEAD(paramlist) and param < ARR_TAIL(paramlist));
    const RELVAL *arg = f->rootvar + (param - ARR_HEAD(paramlist));

    DECLARE_LOCAL (label);
    Init_Frame_Label_Or_Blank(label, f);
    DECLARE_LOCAL (word);
    Init_Param_Word(word, param);

    if (KIND_BYTE(arg) == OXL_NULLED)
        return Error_Arg_Required(label, word);
    return Error_Invalid_Arg_From_Cells(label, word, KNOWN(arg));
}

OXLCTX *Error_No_Arg(OXLFRM *f, const RELVAL *param)
{
    DECLARE_LOCAL (label);
    Init_Frame_Label_Or_Blank(label, f);
    DECLARE_LOCAL (word);
    Init_Param_Word(word, param);
    return Error_No_Arg_From_Cells(label, word);
}

OXLCTX *Error_Bad_Return_Type(OXLFRM *f, Oxl_Kind kind)
{
    DECLARE_LOCAL (label);
    Init_Frame_Label_Or_Blank(label, f);
    if (kind == OXL_NULLED)
        return Error_Needs_Return_Opt(label);
    if (kind == OXL_VOID)
        return Error_Needs_Return_Value(label);
    return Error_Bad_Return_Type_From_Cells(label, Datatype_From_Kind(kind));
}

// A throw that nothing caught: the thrown value is taken out of the throw
// state, which is left clear.
OXLCTX *Error_No_Catch_For_Throw(OXLVAL *thrown)
{
    DECLARE_LOCAL (label);
    Copy_Cell_Value(label, Thrown_Label_Of(thrown));
    DECLARE_LOCAL (value);
    Catch_Thrown_Arg(value, thrown);
    OXLCTX *error = Error_No_Catch(value, label);

    // A plain THROW has no name: the message stops before the part that
    // would show it.
    OXLVAL *message = ERR_MESSAGE(error);
    if (
        Is_Nulled(label) and KIND_BYTE(message) == OXL_BLOCK
        and VAL_LEN_AT(message) > 2
    ){
        OXLARR *shorter = New_Array_Core(2, 0);
        const RELVAL *item = ARR_AT(Cell_Array(message), VAL_INDEX(message));
        Copy_Cell_Value(ARR_AT(shorter, 0), KNOWN(item));
        Copy_Cell_Value(ARR_AT(shorter, 1), KNOWN(item + 1));
        Set_Array_Len_And_Terminate(shorter, 2);
        Manage_Series(shorter);
        Init_Any_Series_At_Core(message, OXL_BLOCK, shorter, 0, nullptr);
    }
    return error;
}

OXLCTX *Error_Non_Logic_Refinement(const RELVAL *param, const RELVAL *arg)
{
    DECLARE_LOCAL (word);
    Init_Param_Word(word, param);
    return Error(SYM_SCRIPT, SYM_NON_LOGIC_REFINE, word, Type_Of(arg), oxlEND);
}

OXLCTX *Error_Bad_Func_Def(const RELVAL *spec, const RELVAL *body)
{
    OXLARR *a = New_Array_Core(2, 0);
    Copy_Cell_Value(ARR_AT(a, 0), KNOWN(spec));
    Copy_Cell_Value(ARR_AT(a, 1), KNOWN(body));
    Set_Array_Len_And_Terminate(a, 2);
    DECLARE_LOCAL (def);
    Init_Any_Series_At_Core(def, OXL_BLOCK, a, 0, nullptr);
    return Error(SYM_SCRIPT, SYM_BAD_FUNC_DEF, def, oxlEND);
}

OXLCTX *Error_Bad_Func_Def_Core(const RELVAL *item, OXLSPEC *specifier)
{
    DECLARE_LOCAL (specific);
    Specific_Copy(specific, item, specifier);
    return Error(SYM_SCRIPT, SYM_BAD_FUNC_DEF, specific, oxlEND);
}

OXLCTX *Error_Bad_Make(Oxl_Kind kind, const RELVAL *spec)
{
    DECLARE_LOCAL (datatype);
    Init_Datatype_Cell(datatype, kind);
    return Error(SYM_SCRIPT, SYM_BAD_MAKE_ARG, datatype, spec, oxlEND);
}

[[noreturn]] void Error_Bad_Make_Parent(Oxl_Kind kind, const RELVAL *parent)
{
    OXL_ASSERT(parent != nullptr);
    DECLARE_LOCAL (datatype);
    Init_Datatype_Cell(datatype, kind);
    fail(Error(SYM_SCRIPT, SYM_BAD_MAKE_PARENT, datatype, parent, oxlEND));
}

OXLCTX *Error_Bad_Value_Core(const RELVAL *value, OXLSPEC *specifier)
{
    if (value == nullptr or KIND_BYTE(value) == OXL_NULLED)
        fail(Error_Unknown_Error());
    DECLARE_LOCAL (specific);
    Specific_Copy(specific, value, specifier);
    return Error(SYM_SCRIPT, SYM_BAD_VALUE, specific, oxlEND);
}

OXLCTX *Error_Bad_Value(const RELVAL *value)
{
    return Error_Bad_Value_Core(value, nullptr);
}

OXLCTX *Error_Cannot_Reflect(Oxl_Kind kind, const RELVAL *property)
{
    DECLARE_LOCAL (datatype);
    Init_Datatype_Cell(datatype, kind);
    return Error(SYM_SCRIPT, SYM_CANNOT_USE, property, datatype, oxlEND);
}

OXLCTX *Error_Invalid_Type(Oxl_Kind kind)
{
    DECLARE_LOCAL (datatype);
    Init_Datatype_Cell(datatype, kind);
    return Error(SYM_SCRIPT, SYM_INVALID_TYPE, datatype, oxlEND);
}

OXLCTX *Error_Math_Args(Oxl_Kind kind, const RELVAL *verb)
{
    DECLARE_LOCAL (datatype);
    Init_Datatype_Cell(datatype, kind);
    return Error(SYM_SCRIPT, SYM_NOT_RELATED, verb, datatype, oxlEND);
}

OXLCTX *Error_Unexpected_Type(Oxl_Kind expected, Oxl_Kind actual)
{
    OXL_ASSERT(expected < OXL_MAX and actual < OXL_MAX);
    DECLARE_LOCAL (expected_type);
    DECLARE_LOCAL (actual_type);
    Init_Datatype_Cell(expected_type, expected);
    Init_Datatype_Cell(actual_type, actual);
    return Error(SYM_SCRIPT, SYM_EXPECT_VAL, expected_type, actual_type, oxlEND);
}

OXLCTX *Error_Need_Non_End_Core(const RELVAL *target, OXLSPEC *specifier)
{
    OXL_ASSERT(KIND_BYTE(target) == OXL_SET_WORD or KIND_BYTE(target) == OXL_SET_PATH);
    DECLARE_LOCAL (specific);
    Specific_Copy(specific, target, specifier);
    return Error(SYM_SCRIPT, SYM_NEED_NON_END, specific, oxlEND);
}

OXLCTX *Error_Need_Non_Null_Core(const RELVAL *target, OXLSPEC *specifier)
{
    DECLARE_LOCAL (specific);
    Specific_Copy(specific, target, specifier);
    return Error(SYM_SCRIPT, SYM_NEED_NON_NULL, specific, oxlEND);
}

OXLCTX *Error_Need_Non_Void_Core(const RELVAL *target, OXLSPEC *specifier)
{
    DECLARE_LOCAL (specific);
    Specific_Copy(specific, target, specifier);
    return Error(SYM_SCRIPT, SYM_NEED_NON_VOID, specific, oxlEND);
}

OXLCTX *Error_No_Value_Core(const RELVAL *target, OXLSPEC *specifier)
{
    DECLARE_LOCAL (specific);
    Specific_Copy(specific, target, specifier);
    return Error(SYM_SCRIPT, SYM_NO_VALUE, specific, oxlEND);
}

OXLCTX *Error_No_Value(const RELVAL *target)
{
    return Error_No_Value_Core(target, nullptr);
}

OXLCTX *Error_No_Relative_Core(const RELVAL *any_word)
{
    DECLARE_LOCAL (unbound);
    Init_Any_Word_Cell(unbound, CELL_KIND(any_word), VAL_WORD_SPELLING(any_word));
    return Error(SYM_SCRIPT, SYM_NO_RELATIVE, unbound, oxlEND);
}

OXLCTX *Error_Protected_Key(const RELVAL *key)
{
    DECLARE_LOCAL (word);
    Init_Param_Word(word, key);
    return Error(SYM_ACCESS, SYM_PROTECTED_WORD, word, oxlEND);
}

OXLCTX *Error_No_Memory(uint32_t bytes)
{
    DECLARE_LOCAL (count);
    Init_Integer_Cell(count, bytes);
    return Error(SYM_INTERNAL, SYM_NO_MEMORY, count, oxlEND);
}

OXLCTX *Error_Out_Of_Range(const RELVAL *arg)
{
    return Error(SYM_MATH, SYM_OUT_OF_RANGE, arg, oxlEND);
}

OXLCTX *Error_On_Port(int id_sym, const RELVAL *port, int32_t os_code)
{
    uint8_t kind = KIND_BYTE(port);
    if (not (kind >= OXL_OBJECT and kind <= OXL_PORT))
        fail(Error_Invalid_Port());
    OXLCTX *ctx = VAL_CONTEXT(port);
    if (CTX_LEN(ctx) < STD_PORT_CONNECTIONS)
        fail(Error_Invalid_Port());
    const OXLVAL *spec = KNOWN(CTX_VAR(ctx, STD_PORT_SPEC));
    if (KIND_BYTE(spec) != OXL_OBJECT)
        fail(Error_Invalid_Port());

    OXLCTX *spec_ctx = VAL_CONTEXT(spec);
    const OXLVAL *about = nullptr;
    if (CTX_LEN(spec_ctx) >= STD_PORT_SPEC_HEAD_REF) {
        about = KNOWN(CTX_VAR(spec_ctx, STD_PORT_SPEC_HEAD_REF));
        if (KIND_BYTE(about) == OXL_BLANK)
            about = KNOWN(CTX_VAR(spec_ctx, STD_PORT_SPEC_HEAD_TITLE));
    }
    else
        fail(Error_Invalid_Port());

    DECLARE_LOCAL (code);
    Init_Integer_Cell(code, os_code);
    return Error(SYM_ACCESS, id_sym, about, code, oxlEND);
}

// Steps back from the CR over at most 41 codepoints (never before the
// start), so the message shows what led up to the CR.
OXLCTX *Error_Illegal_Cr(const uint8_t *cr, const uint8_t *start)
{
    OXL_ASSERT(*cr == '\r' and cr >= start);
    const uint8_t *bp = cr;
    for (int back = 0; back < 41 and bp > start; ++back) {
        --bp;
        while (bp > start and Is_Continuation_Byte(*bp))
            --bp;
    }
    DECLARE_LOCAL (text);
    Init_Error_Text(text, bp, static_cast<size_t>(cr - bp) + 1);
    return Error(SYM_INTERNAL, SYM_ILLEGAL_CR, text, oxlEND);
}


//=//// MAKE AND TO ERROR! ////////////////////////////////////////////////=//

namespace {

// After a MAKE ERROR!: a catalog category named by `type` fills in the
// template of `id`; otherwise the fields must be of the admitted kinds.
void Check_Made_Error(OXLCTX *error, const OXLVAL *arg)
{
    OXLVAL *type = ERR_TYPE(error);
    OXLVAL *id = ERR_ID(error);
    OXLVAL *message = ERR_MESSAGE(error);

    if (KIND_BYTE(type) == OXL_WORD and KIND_BYTE(id) == OXL_WORD) {
        OXLCTX *catalog = PG_Error_Catalog;
        const RELVAL *category = Select_Canon_In_Context(catalog, Cell_Word_Canon(type));
        if (category == nullptr)
            return;  // a category of the user's own
        OXL_ASSERT(KIND_BYTE(category) == OXL_OBJECT);
        const RELVAL *tmpl = Select_Canon_In_Context(
            VAL_CONTEXT(category), Cell_Word_Canon(id));
        DECLARE_LOCAL (made);
        Init_Any_Context(made, OXL_ERROR, error);
        if (tmpl == nullptr)
            fail(Error_Invalid_Error(made));
        if (KIND_BYTE(message) != OXL_BLANK)
            fail(Error_Invalid_Error(arg));
        Copy_Cell_Value(message, tmpl);
        return;
    }

    uint8_t k_id = KIND_BYTE(id);
    uint8_t k_type = KIND_BYTE(type);
    uint8_t k_message = KIND_BYTE(message);
    if (
        not (k_id == OXL_WORD or k_id == OXL_BLANK)
        or not (k_type == OXL_WORD or k_type == OXL_BLANK)
        or not (k_message == OXL_BLOCK or k_message == OXL_TEXT
                or k_message == OXL_BLANK)
    ){
        DECLARE_LOCAL (made);
        Init_Any_Context(made, OXL_ERROR, error);
        fail(Error_Invalid_Error(made));
    }
}

}  // namespace

OXL_R MAKE_Error(OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent,
                 const OXLVAL *arg)
{
    OXL_ASSERT(kind == OXL_ERROR);
    (void)kind;
    (void)opt_parent;  // MAKE ERROR! ignores a parent

    OXLCTX *root = PG_Standard_Error;
    OXLCTX *error = nullptr;

    switch (KIND_BYTE(arg)) {
      case OXL_OBJECT:
      case OXL_ERROR:  // two parents are never merged: this fails
        Merge_Contexts_Selfish_Managed(root, VAL_CONTEXT(arg));

      case OXL_BLOCK: {
        // The block's SET-WORD!s are fields of the new error beside the
        // standard ones, and the block runs bound to it, setting them.
        error = Make_Selfish_Context_Detect_Managed(OXL_ERROR, Cell_Array_At(arg), root);
        Push_Guard_Node(error);
        Bind_Values_Deep(const_cast<RELVAL *>(Cell_Array_At(arg)), error);
        bool threw = Eval_Any_Array_At_Throws(out, arg, SPECIFIED);
        Drop_Guard_Node(error);
        if (threw)
            return &PG_R_Thrown;
        break; }

      case OXL_TEXT: {
        error = Copy_Context_Shallow_Extra_Managed(root, 0);
        RELVAL *archetype = CTX_ARCHETYPE(error);
        *mutable_KIND_BYTE(archetype) = OXL_ERROR;
        *mutable_MIRROR_BYTE(archetype) = OXL_ERROR;
        Init_Any_Context(CTX_VAR(error, STD_ERROR_SELF), OXL_ERROR, error);

        uint32_t size;
        const uint8_t *utf8 = Cell_UTF8_Size_At(&size, arg);
        Init_Error_Text(ERR_MESSAGE(error), utf8, size);
        break; }

      default:
        fail(arg);
    }

    Check_Made_Error(error, arg);
    Init_Any_Context(out, OXL_ERROR, error);
    return out;
}

OXL_R TO_Error(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    return MAKE_Error(out, kind, nullptr, arg);
}

namespace {

// The most codepoints of a `near` excerpt shown in an error's form.
constexpr uint32_t ERROR_NEAR_MAX = 60;

void Append_Improper(OXLMOLD *mo) {
    Append_Ascii(mo->series, "(improperly formatted error)");
}

// Mold of the array or path, cut to ERROR_NEAR_MAX codepoints and "...".
void Mold_Near_Limited(OXLMOLD *mo, const RELVAL *near)
{
    OXLSTR *buf = mo->series;
    uint32_t start_len = STR_LEN(buf);
    Mold_Value(mo, near);
    if (STR_LEN(buf) - start_len <= ERROR_NEAR_MAX)
        return;

    const uint8_t *bp = STR_HEAD(buf) + STR_SIZE(buf);
    for (uint32_t n = STR_LEN(buf) - start_len; n > ERROR_NEAR_MAX; --n)
        bp = Back_Scan_UTF8_Char(bp);
    Free_String_Bookmarks(buf);
    Set_String_Len_Size(buf, start_len + ERROR_NEAR_MAX,
                        static_cast<uint32_t>(bp - STR_HEAD(buf)));
    Append_Ascii(buf, "...");
}

}  // namespace

void MF_Error(OXLMOLD *mo, const RELVAL *v, bool form)
{
    if (not form) {  // MOLD shows the error's fields as any context's
        MF_Context(mo, v, false);
        return;
    }

    OXLCTX *error = VAL_CONTEXT(v);
    OXLSTR *buf = mo->series;

    Append_Ascii(buf, "** ");
    const OXLVAL *type = ERR_TYPE(error);
    if (KIND_BYTE(type) == OXL_WORD) {
        Append_Spelling(buf, VAL_WORD_SPELLING(type));
        Append_Ascii(buf, " ");
    }
    Append_Ascii(buf, "Error: ");

    const OXLVAL *message = ERR_MESSAGE(error);
    if (KIND_BYTE(message) == OXL_BLOCK)
        Form_Array_At(mo, Cell_Array(message), VAL_INDEX(message), error);
    else if (KIND_BYTE(message) == OXL_TEXT)
        Form_Value(mo, message);
    else
        Append_Improper(mo);

    const OXLVAL *where = ERR_WHERE(error);
    if (
        KIND_BYTE(where) != OXL_BLANK
        and not (KIND_BYTE(where) == OXL_BLOCK and VAL_LEN_AT(where) == 0)
    ){
        Append_Ascii(buf, "\n** Where: ");
        Form_Value(mo, where);
    }

    const OXLVAL *near = ERR_NEAR(error);
    if (KIND_BYTE(near) != OXL_BLANK) {
        Append_Ascii(buf, "\n** Near: ");
        uint8_t kind = KIND_BYTE(near);
        if (kind == OXL_TEXT)
            Form_Value(mo, near);
        else if (ANY_ARRAY_KIND(kind) or ANY_PATH_KIND(kind))
            Mold_Near_Limited(mo, near);
        else
            Append_Improper(mo);
    }

    const OXLVAL *file = ERR_FILE(error);
    if (KIND_BYTE(file) != OXL_BLANK) {
        Append_Ascii(buf, "\n** File: ");
        if (KIND_BYTE(file) == OXL_WORD)
            Form_Value(mo, file);
        else
            Append_Improper(mo);
    }

    const OXLVAL *line = ERR_LINE(error);
    if (KIND_BYTE(line) != OXL_BLANK) {
        Append_Ascii(buf, "\n** Line: ");
        if (KIND_BYTE(line) == OXL_INTEGER)
            Form_Value(mo, line);
        else
            Append_Improper(mo);
    }
}


//=//// TRAPS /////////////////////////////////////////////////////////////=//

// A failure abandons any partial molds made since the trap was set.
static void Snap_Mold_State(OXLTRAP *s)
{
    Snap_Mold_State_For_Trap(
        &s->mold_buf_len, &s->mold_buf_size, &s->mold_loop_tail);
}

static void Restore_Mold_State(const OXLTRAP *s)
{
    Restore_Mold_State_For_Trap(
        s->mold_buf_len, s->mold_buf_size, s->mold_loop_tail);
}

static uint32_t Guarded_Len(void) {
    return SER_USED(GC_Guarded);
}

static uint32_t Manuals_Len(void) {
    return SER_USED(GC_Manuals);
}

void Snap_State_Core(OXLTRAP *s)
{
    OXL_ASSERT(TG_Buf_Collect == nullptr or ARR_LEN(TG_Buf_Collect) == 0);

    s->last_state = nullptr;
    s->dsp = DS_Index;
    s->frame = TG_Top_Frame;
    s->guarded_len = Guarded_Len();
    s->error = nullptr;
    s->manuals_len = Manuals_Len();
    Snap_Mold_State(s);
}

static bool Is_Stackoverflow_Error(OXLCTX *error) {
    return Root_Stackoverflow_Error != nullptr
        and error == VAL_CONTEXT(Root_Stackoverflow_Error);
}

static bool Is_Reserved_No_Memory_Error(OXLCTX *error) {
    return Root_No_Memory_Error != nullptr
        and error == VAL_CONTEXT(Root_No_Memory_Error);
}

void Trapped_Helper(OXLTRAP *s)
{
    OXLCTX *error = s->error;
    if (error == nullptr or CTX_TYPE(error) != OXL_ERROR)
        panic("a trap was reached without a valid error context");
    Assert_Context_Core(error);

    OXL_ASSERT(DS_Index >= s->dsp);
    Trim_Data_Stack_To(s->dsp);

    if (TG_Buf_Collect != nullptr and ARR_LEN(TG_Buf_Collect) != 0)
        Collect_End(nullptr);

    OXL_ASSERT(Manuals_Len() >= s->manuals_len);
    while (Manuals_Len() > s->manuals_len) {
        OXLSER **list = reinterpret_cast<OXLSER **>(Series_Data_Raw(GC_Manuals));
        Free_Unmanaged_Series(list[Manuals_Len() - 1]);
    }

    OXL_ASSERT(Guarded_Len() >= s->guarded_len);
    Set_Series_Used(GC_Guarded, s->guarded_len);

    TG_Top_Frame = s->frame;

    Restore_Mold_State(s);

    Saved_State = s->last_state;

    // The stack-overflow error is one object raised again and again; so
    // that the next overflow reports its own location, the catcher gets a
    // copy with this one's location and the original is cleared.
    if (Is_Stackoverflow_Error(error)) {
        if (not Is_Blank_Var(ERR_WHERE(error)) or not Is_Blank_Var(ERR_NEAR(error))
            or not Is_Blank_Var(ERR_FILE(error)) or not Is_Blank_Var(ERR_LINE(error))
        ){
            s->error = Copy_Context_Shallow_Extra_Managed(error, 0);
            Init_Any_Context(CTX_VAR(s->error, STD_ERROR_SELF), OXL_ERROR, s->error);
        }
        Init_Blank_Var(ERR_WHERE(error));
        Init_Blank_Var(ERR_NEAR(error));
        Init_Blank_Var(ERR_FILE(error));
        Init_Blank_Var(ERR_LINE(error));
    }
}

OXLCTX *Trap_Core(Oxl_Trapped_Code code, void *opaque)
{
    OXLTRAP s;
    Snap_State_Core(&s);
    s.last_state = Saved_State;
    Saved_State = &s;

    try {
        code(opaque);
    }
    catch (OXLFAIL &failure) {
        if (failure.trap != &s)
            panic("a failure reached a trap other than the innermost");
        Trapped_Helper(&s);
        return s.error;
    }
    catch (...) {
        Saved_State = s.last_state;  // keep the chain sound for the catcher
        throw;
    }

    Saved_State = s.last_state;
    return nullptr;
}

void Assert_State_Balanced_Debug(const OXLTRAP *s, const char *file, int line)
{
    if (DS_Index != s->dsp) {
        printf("DS_PUSH()x%d without DS_DROP()\n",
               static_cast<int>(DS_Index) - static_cast<int>(s->dsp));
        fflush(stdout);
        Panic_Core("data stack not balanced", TG_Eval_Tick, file, line);
    }

    if (TG_Top_Frame != s->frame)
        Panic_Core("frame stack not balanced", TG_Eval_Tick, file, line);

    if (TG_Buf_Collect != nullptr and ARR_LEN(TG_Buf_Collect) != 0)
        Panic_Core("word collection left unfinished", TG_Eval_Tick, file, line);

    if (Guarded_Len() != s->guarded_len) {
        printf("PUSH_GC_GUARD()x%d without DROP_GC_GUARD()\n",
               static_cast<int>(Guarded_Len()) - static_cast<int>(s->guarded_len));
        fflush(stdout);
        const void *last = Guarded_Len() == 0 ? "guard list emptied"
            : reinterpret_cast<void **>(Series_Data_Raw(GC_Guarded))[Guarded_Len() - 1];
        Panic_Core(last, TG_Eval_Tick, file, line);
    }

    if (Manuals_Len() < s->manuals_len)
        Panic_Core("manual series freed outside checkpoint", TG_Eval_Tick, file, line);
    if (Manuals_Len() > s->manuals_len) {
        printf("Make_Series()x%d w/o Free_Unmanaged_Series or Manage_Series\n",
               static_cast<int>(Manuals_Len() - s->manuals_len));
        fflush(stdout);
        OXLSER **list = reinterpret_cast<OXLSER **>(Series_Data_Raw(GC_Manuals));
        Panic_Core(list[Manuals_Len() - 1], TG_Eval_Tick, file, line);
    }

    if (s->error != nullptr)
        Panic_Core("balanced state holds an error", TG_Eval_Tick, file, line);
}


//=//// RAISING ///////////////////////////////////////////////////////////=//

namespace {

void Probe_Failure(const void *p)
{
    static bool probing = false;

    if (
        p != nullptr and Root_Stackoverflow_Error != nullptr
        and p == VAL_CONTEXT(Root_Stackoverflow_Error)
    ){
        printf("PROBE(Stack Overflow): mold in PROBE would recurse\n");
        fflush(stdout);
        return;
    }
    if (probing) {
        printf("PROBE(Recursing): recursing for unknown reason\n");
        fflush(stdout);
        panic(p);
    }
    probing = true;
    Probe_Core_Debug(p, "p", __FILE__, __LINE__);
    probing = false;
}

// The innermost frame running the action whose paramlist holds `param`,
// or null when that action is not running.
OXLFRM *Frame_Running_Param(const RELVAL *param)
{
    // Back through the paramlist to its archetype, the action's own cell
    // (the key of a context's keylist finds none: no action has it).
    const RELVAL *archetype = param;
    while (IS_PARAM_KIND(KIND_BYTE_UNCHECKED(archetype)))
        --archetype;
    if (KIND_BYTE_UNCHECKED(archetype) != OXL_ACTION)
        return nullptr;
    OXLACT *act = VAL_ACTION(archetype);

    for (OXLFRM *f = TG_Top_Frame; f != nullptr; f = f->prior) {
        if (f == TG_Bottom_Frame)
            break;
        if (f->original == act)
            return f;
    }
    return nullptr;
}

// The error a failure raises for p.
OXLCTX *Error_For_Failure(const void *p)
{
    if (p == nullptr)
        return Error_Unknown_Error();

    switch (Detect_Oxlan_Pointer(p)) {
      case DETECTED_AS_UTF8:
        return Error_User(static_cast<const char *>(p));

      case DETECTED_AS_SERIES: {
        OXLSER *s = const_cast<OXLSER *>(static_cast<const OXLSER *>(p));
        if (not IS_SER_ARRAY(s) or not Get_Array_Flag(s, ARRAY_FLAG_IS_VARLIST))
            panic(p);
        return reinterpret_cast<OXLCTX *>(s); }

      case DETECTED_AS_CELL: {
        const RELVAL *v = static_cast<const RELVAL *>(p);
        if (IS_PARAM_KIND(KIND_BYTE_UNCHECKED(v))) {
            OXLFRM *f = Frame_Running_Param(v);
            if (f == nullptr) {
                char msg[160];
                OXLSTR *name = VAL_PARAM_SPELLING(v);
                snprintf(msg, sizeof msg,
                         "fail (PAR(%.*s)); issued for param not on stack",
                         static_cast<int>(STR_SIZE(name)),
                         reinterpret_cast<const char *>(STR_HEAD(name)));
                panic(msg);
            }
            return Error_Invalid_Arg(f, v);
        }
        return Error_Bad_Value_Core(v, nullptr); }

      default:  // a freed series or cell, or the end marker
        panic(p);
    }
}

// Ends every frame above the trap's: each running action is finished and
// its frame dropped, innermost first.
void Unwind_Frames_To(OXLFRM *stop)
{
    while (TG_Top_Frame != stop)
        Abort_Frame_For_Failure(TG_Top_Frame);
}

// Set while Fail_Core fills in the location of the error it raises.
// Locating takes memory (the `where` and `near` arrays) and reads user data
// (the arrays near the failing spot); it must not fail in its turn and
// locate that failure, which could need the same exhausted resource again
// and recurse.  A failure raised meanwhile throws Location_Abandoned back
// to the raising of the first error, which goes on with what location it
// has: the trap it reaches frees whatever the locating made.
bool Locating_Error = false;

struct Location_Abandoned {};

struct Locating_Scope {
    Locating_Scope() { Locating_Error = true; }
    ~Locating_Scope() { Locating_Error = false; }
};

// Fills in where, near, file and line from the frame stack.
void Set_Location_Of_Error_If_Frames(OXLCTX *error)
{
    if (TG_Top_Frame == nullptr)
        return;  // no frame: nothing ran that could be named
    try {
        Locating_Scope scope;
        Set_Location_Of_Error(error, TG_Top_Frame);
    }
    catch (Location_Abandoned &) {
        // `where` may be in place; `near` is stored only once it is whole.
    }
}

}  // namespace

[[noreturn]] void Fail_Core(const void *p)
{
    if (Locating_Error)
        throw Location_Abandoned{};  // see Set_Location_Of_Error_If_Frames

    if (PG_Probe_Failures)
        Probe_Failure(p);

    OXLCTX *error = Error_For_Failure(p);

    if (CTX_TYPE(error) != OXL_ERROR)
        panic(error);

    if (PG_Boot_Phase < BOOT_PHASE_DONE)
        panic(error);  // every failure during start-up is fatal

    if (Saved_State == nullptr)
        panic(error);

    // The reserved no-memory error is raised when there may be no memory
    // to locate it with; it is raised again as it is.
    const OXLVAL *where = ERR_WHERE(error);
    if (
        (KIND_BYTE(where) == OXL_BLANK or KIND_BYTE(where) == OXL_NULLED)
        and not Is_Reserved_No_Memory_Error(error)
    ){
        Set_Location_Of_Error_If_Frames(error);
    }

    Unwind_Frames_To(Saved_State->frame);
    TG_Top_Frame = Saved_State->frame;

    Saved_State->error = error;

    // A throw in progress is abandoned.
    Init_End_Cell(&TG_Thrown_Arg);
    Init_End_Cell(&TG_Thrown_Label_Debug);

    throw OXLFAIL{error, Saved_State};
}

// The running actions: frames that run an action whose arguments are all
// gathered.  Frames of groups and path walks, and actions still gathering,
// are not counted.
uint32_t Stack_Depth(void)
{
    uint32_t depth = 0;
    for (
        OXLFRM *f = TG_Top_Frame;
        f != nullptr and not IS_POINTER_TRASH_DEBUG(f);  // the bottom's prior
        f = f->prior
    ){
        if (Is_Action_Frame(f) and not Is_Action_Frame_Fulfilling(f))
            ++depth;
    }
    return depth;
}


//=//// MACHINE STACK /////////////////////////////////////////////////////=//

// The room kept free below the limit, for what runs after the last check
// passed: the deepest stretch of calls between two checks, raising the
// error (its location and excerpt, the unwinder) and the collector.  It is
// a share of the stack, so a build whose frames are larger (sanitizers,
// no optimization) keeps a proportionally larger reserve, and never less
// than a fixed floor.
static constexpr uintptr_t STACK_MARGIN_MIN = 256 * 1024;
static constexpr uintptr_t STACK_MARGIN_SHARE = 16;  // 1/16 of the stack

void Set_Stack_Limit(const void *base, uintptr_t size)
{
    uintptr_t b = reinterpret_cast<uintptr_t>(base);
    TG_Stack_Limit = size >= b ? 0 : b - size;
}

void Startup_Stack_Limit(const void *base)
{
    uintptr_t b = reinterpret_cast<uintptr_t>(base);
    uintptr_t low = 0;    // the lowest address of the thread's stack
    uintptr_t total = 0;  // its size in bytes; 0 while unknown

    // The running thread's stack, as the thread library knows it: for the
    // main thread its extent follows the stack rlimit.
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr;
        size_t size;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            low = reinterpret_cast<uintptr_t>(addr);
            total = size;
        }
        pthread_attr_destroy(&attr);
    }

    // A base outside that stack (a local that a sanitizer keeps on a heap
    // frame) is replaced by this function's own frame.
    if (total != 0 and (b <= low or b > low + total))
        b = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));

    uintptr_t room = 0;  // the stack below base
    if (total != 0 and b > low and b <= low + total)
        room = b - low;
    else {
        struct rlimit rl;
        if (getrlimit(RLIMIT_STACK, &rl) == 0 and rl.rlim_cur != RLIM_INFINITY)
            room = static_cast<uintptr_t>(rl.rlim_cur);
        total = room;
    }

    if (room == 0) {  // nothing known: the fixed default
        Set_Stack_Limit(reinterpret_cast<const void *>(b), STACK_LIMIT_DEFAULT_SIZE);
        return;
    }

    uintptr_t margin = total / STACK_MARGIN_SHARE;
    if (margin < STACK_MARGIN_MIN)
        margin = STACK_MARGIN_MIN;
    if (margin > room / 2)
        margin = room / 2;
    Set_Stack_Limit(reinterpret_cast<const void *>(b), room - margin);
}

// The manual singular arrays holding the reserved errors: the collector
// marks the cells of manual arrays as roots.
static OXLARR *Stackoverflow_Holder = nullptr;
static OXLARR *No_Memory_Holder = nullptr;

void Startup_Stackoverflow(void)
{
    OXL_ASSERT(Root_Stackoverflow_Error == nullptr);
    OXLCTX *error = Error_Stack_Overflow();
    Stackoverflow_Holder = New_Singular_Array(0);
    Init_Any_Context(ARR_SINGLE(Stackoverflow_Holder), OXL_ERROR, error);
    Root_Stackoverflow_Error = KNOWN(ARR_SINGLE(Stackoverflow_Holder));

    OXL_ASSERT(Root_No_Memory_Error == nullptr);
    DECLARE_LOCAL (zero);
    Init_Integer_Cell(zero, 0);
    OXLCTX *no_memory = Error_No_Memory_From_Cell(zero);
    No_Memory_Holder = New_Singular_Array(0);
    Init_Any_Context(ARR_SINGLE(No_Memory_Holder), OXL_ERROR, no_memory);
    Root_No_Memory_Error = KNOWN(ARR_SINGLE(No_Memory_Holder));
}

void Shutdown_Stackoverflow(void)
{
    if (Root_No_Memory_Error != nullptr) {
        Free_Unmanaged_Series(No_Memory_Holder);
        No_Memory_Holder = nullptr;
        Root_No_Memory_Error = nullptr;
    }
    if (Root_Stackoverflow_Error == nullptr)
        return;
    Free_Unmanaged_Series(Stackoverflow_Holder);
    Stackoverflow_Holder = nullptr;
    Root_Stackoverflow_Error = nullptr;
}

[[noreturn]] void Fail_Stack_Overflow_Core(void)
{
    if (Root_Stackoverflow_Error == nullptr)
        panic("stack overflow (before the stack-overflow error exists)");
    fail(VAL_CONTEXT(Root_Stackoverflow_Error));
}

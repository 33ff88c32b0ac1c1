// Extensions: collations and their loading into modules.
//
// An extension describes itself by a collation, a BLOCK! of three plain
// handles: its module script and its native specs, both gzip-compressed
// UTF-8, and the table of its native functions (see sys-ext-collate.hpp).
// The extensions built into the program also keep both texts plain, which
// LOAD-EXTENSION uses for their collations instead of inflating them.
// BUILTIN-EXTENSIONS lists the collations of the extensions compiled into
// the program; LOAD-EXTENSION turns a collation, or a shared library whose
// `QX_Collate` gives one, into a module: the natives become variables of a
// new MODULE!, and the system library's loader runs the script into it.

#include <cstdio>
#include <cstring>

#include "sys-ext-collate.hpp"

#include "sys-api.hpp"
#include "sys-bind.hpp"
#include "sys-boot.hpp"
#include "sys-gc.hpp"
#include "sys-native.hpp"
#include "sys-panic.hpp"
#include "sys-scan.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "sys-zlib.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-handle.hpp"
#include "datatypes/sys-word.hpp"
#include "sys-ext.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"


//=//// THE BUILT-IN EXTENSIONS ///////////////////////////////////////////=//
//
// The collate functions of the extensions compiled into the program, in
// the order in which BUILTIN-EXTENSIONS lists them and the host loads
// them: Console, Event, Filesystem, Time, Library, StdIO, Process (those that are
// built).  Each is generated with its extension's collation.

OXLVAL *Collate_Extension_console(void);
OXLVAL *Collate_Extension_event(void);
OXLVAL *Collate_Extension_filesystem(void);
OXLVAL *Collate_Extension_time(void);
OXLVAL *Collate_Extension_library(void);
OXLVAL *Collate_Extension_stdio(void);
OXLVAL *Collate_Extension_process(void);

static const OXL_COLLATOR Builtin_Collators[] = {
    &Collate_Extension_console,
    &Collate_Extension_event,
    &Collate_Extension_filesystem,
    &Collate_Extension_time,
    &Collate_Extension_library,
    &Collate_Extension_stdio,
    &Collate_Extension_process,
};

constexpr uint32_t NUM_BUILTIN_EXTENSIONS =
    sizeof Builtin_Collators / sizeof Builtin_Collators[0];

// Their script and specs as plain text, generated with each collation.
extern const OXL_EXT_PLAIN_TEXTS Plain_Texts_Extension_console;
extern const OXL_EXT_PLAIN_TEXTS Plain_Texts_Extension_event;
extern const OXL_EXT_PLAIN_TEXTS Plain_Texts_Extension_filesystem;
extern const OXL_EXT_PLAIN_TEXTS Plain_Texts_Extension_time;
extern const OXL_EXT_PLAIN_TEXTS Plain_Texts_Extension_library;
extern const OXL_EXT_PLAIN_TEXTS Plain_Texts_Extension_stdio;
extern const OXL_EXT_PLAIN_TEXTS Plain_Texts_Extension_process;

static const OXL_EXT_PLAIN_TEXTS *const Builtin_Plain_Texts[] = {
    &Plain_Texts_Extension_console,
    &Plain_Texts_Extension_event,
    &Plain_Texts_Extension_filesystem,
    &Plain_Texts_Extension_time,
    &Plain_Texts_Extension_library,
    &Plain_Texts_Extension_stdio,
    &Plain_Texts_Extension_process,
};

static_assert(sizeof Builtin_Plain_Texts / sizeof Builtin_Plain_Texts[0]
              == NUM_BUILTIN_EXTENSIONS);


//=//// COLLATIONS ////////////////////////////////////////////////////////=//

extern "C" OXLVAL *QZ_oxlCollateExtension_internal(
    const void *script, size_t script_size,
    const void *specs, size_t specs_size,
    const OXL_EXT_NATIVE *natives, size_t num_natives
){
    if (script_size == 0 or specs_size == 0 or num_natives == 0)
        panic("an extension collation needs a script, specs and natives");

    // Made manual and filled before the handle is, so a collection that
    // the handle's allocation runs never meets it half made.
    OXLARR *a = New_Array_Core(IDX_COLLATOR_MAX, 0);
    Init_Handle_Data(Alloc_Tail_Array(a), const_cast<void *>(script), script_size);
    Init_Handle_Data(Alloc_Tail_Array(a), const_cast<void *>(specs), specs_size);
    Init_Handle_Data(
        Alloc_Tail_Array(a),
        reinterpret_cast<void *>(const_cast<OXL_EXT_NATIVE *>(natives)),
        num_natives);

    OXLVAL *block = Alloc_Api_Handle();
    Manage_Series(a);
    return Init_Any_Series_At_Core(block, OXL_BLOCK, a, 0, nullptr);
}

void Extend_Generics_Someday(const OXLVAL *block)
{
    if (CELL_KIND(block) != OXL_BLOCK)
        fail(Error_Expect_Val(Datatype_From_Kind(OXL_BLOCK), Type_Of(block)));
}

// A collation's shape is the extension's own doing: any other is a fault
// of the program and panics.
static void Check_Collation(const OXLVAL *collation)
{
    if (CELL_KIND(collation) != OXL_BLOCK or VAL_LEN_AT(collation) != IDX_COLLATOR_MAX)
        panic(collation);
    const RELVAL *item = Cell_Array_At(collation);
    for (uint32_t n = 0; n < IDX_COLLATOR_MAX; ++n, ++item) {
        if (CELL_KIND(item) != OXL_HANDLE or Is_Handle_Cfunc(item))
            panic(item);
    }
}


//
//  builtin-extensions: native [
//      "Gets the collations of the extensions built into the program"
//      return: [block!] "Block of extension specifications ('collations')"
//  ]
//
DECLARE_NATIVE(builtin_extensions)
{
    uint32_t dsp = DSP;
    for (uint32_t n = 0; n < NUM_BUILTIN_EXTENSIONS; ++n) {
        OXLVAL *collation = Builtin_Collators[n]();
        Check_Collation(collation);
        Copy_Cell_Value(DS_PUSH(), collation);
        QZ_oxlRelease(collation);
    }
    OXLARR *a = Pop_Stack_Values_Core(dsp, NODE_FLAG_MANAGED);
    return Init_Any_Series_At_Core(D_OUT, OXL_BLOCK, a, 0, nullptr);
}


//=//// LOADING ///////////////////////////////////////////////////////////=//

// The variable of a word in a context, or null.
static RELVAL *Var_Of(OXLCTX *c, const char *name)
{
    OXLSTR *spelling = Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(name), strlen(name));
    return Select_Canon_In_Context(c, STR_CANON(spelling));
}

// The ACTION! a lib word holds; fails naming it when there is none.
static const OXLVAL *Lib_Action(const char *name, const char *why)
{
    const RELVAL *var = Var_Of(Lib_Context, name);
    if (var == nullptr or KIND_BYTE(var) != OXL_ACTION) {
        char message[200];
        snprintf(message, sizeof message,
                 "load-extension needs %s, which is not an ACTION! in lib (%s)",
                 name, why);
        fail(message);
    }
    return KNOWN(var);
}

// The bytes of a gzip handle of a collation, inflated into a block of the
// API allocator with a NUL after them (its size, without the NUL, through
// size_out).
static uint8_t *Inflate_Handle_Text(size_t *size_out, const RELVAL *handle)
{
    size_t size;
    void *bytes = Decompress_Alloc_Core(
        &size, VAL_HANDLE_CDATA_P(handle), VAL_HANDLE_LENGTH_U(handle), -1, nullptr);
    uint8_t *text = static_cast<uint8_t *>(QZ_oxlRealloc(bytes, size + 1));
    text[size] = '\0';
    *size_out = size;
    return text;
}

// A handle of a built-in extension's collation holds the very data that
// extension was generated with, whose plain text (NUL after it) is known:
// the text and its size, or null for any other handle.
static const uint8_t *Builtin_Plain_Text(size_t *size_out, const RELVAL *handle)
{
    const void *data = VAL_HANDLE_CDATA_P(handle);
    for (const OXL_EXT_PLAIN_TEXTS *texts : Builtin_Plain_Texts) {
        if (data == texts->script_gz) {
            *size_out = texts->script_size;
            return texts->script;
        }
        if (data == texts->specs_gz) {
            *size_out = texts->specs_size;
            return texts->specs;
        }
    }
    return nullptr;
}

// Opens the library a FILE! names and runs its collator.  Returns the
// collation handle and leaves the library's handle in *library_out.  A
// library without a collator, or whose collator fails or gives anything
// but a BLOCK!, is closed again and the load fails with bad-extension.
static OXLVAL *Collation_From_File(OXLVAL **library_out, const OXLVAL *where)
{
    const OXLVAL *type = KNOWN(ARR_AT(PG_Extension_Types, EXT_TYPE_LIBRARY));
    OXLVAL *library = oxlValue(
        Lib_Action("make", "MAKE"), type, where, oxlEND);
    *library_out = library;

    const OXLVAL *collator = Lib_Action(
        "run-library-collator", "the Library extension must be loaded first");

    OXLVAL *collation = nullptr;
    OXLCTX *error = Trap_Callable([&] {
        collation = oxlValue(
            collator, library, oxlR(oxlText("QX_Collate")), oxlEND);
    });

    if (error != nullptr or collation == nullptr or CELL_KIND(collation) != OXL_BLOCK) {
        if (collation)
            QZ_oxlRelease(collation);
        oxlElide(Lib_Action("close", "CLOSE"), library, oxlEND);
        fail(Error_Bad_Extension(where));
    }
    return collation;
}

//
//  load-extension: native [
//      "Loads an extension module, from a shared library or a built-in collation"
//      return: [module!]
//      where [file! block!]
//          "Path to extension file or block of builtin extension details"
//      /no-user "Do not export to the user context"
//      /no-lib "Do not export to the lib context"
//  ]
//
DECLARE_NATIVE(load_extension)
{
    INCLUDE_PARAMS_OF_LOAD_EXTENSION;

    const OXLVAL *where = ARG(where);

    // Exports always reach both contexts: refusing is better than
    // ignoring what the caller asked for.
    if (KIND_BYTE(ARG(no_user)) != OXL_NULLED)
        fail("load-extension/no-user is not supported");
    if (KIND_BYTE(ARG(no_lib)) != OXL_NULLED)
        fail("load-extension/no-lib is not supported");

    // Every value held across an evaluation sits in an API handle of this
    // frame: a failure lets the collector take them, success releases them.
    OXLVAL *library = nullptr;
    OXLVAL *collation;
    if (CELL_KIND(where) == OXL_BLOCK)
        collation = Copy_Cell_Value(Alloc_Api_Handle(), where);
    else
        collation = Collation_From_File(&library, where);
    Check_Collation(collation);

    const RELVAL *handles = Cell_Array_At(collation);
    const RELVAL *script = handles + IDX_COLLATOR_SCRIPT;
    const RELVAL *specs_handle = handles + IDX_COLLATOR_SPECS;
    const RELVAL *natives_handle = handles + IDX_COLLATOR_NATIVES;
    const OXL_EXT_NATIVE *natives =
        static_cast<const OXL_EXT_NATIVE *>(VAL_HANDLE_CDATA_P(natives_handle));
    uintptr_t num_natives = VAL_HANDLE_LENGTH_U(natives_handle);

    // The specs: scanned, their words bound to lib's existing keys.
    size_t specs_size;
    const uint8_t *specs_plain = Builtin_Plain_Text(&specs_size, specs_handle);
    OXLARR *specs;
    if (specs_plain != nullptr)
        specs = Scan_UTF8_Managed(
            Canon_Of_Symbol(SYM_ANONYMOUS), specs_plain, specs_size);
    else {
        uint8_t *specs_text = Inflate_Handle_Text(&specs_size, specs_handle);
        specs = Scan_UTF8_Managed(
            Canon_Of_Symbol(SYM_ANONYMOUS), specs_text, specs_size);
        QZ_oxlFree(specs_text);
    }
    OXLVAL *specs_block = Init_Any_Series_At_Core(
        Alloc_Api_Handle(), OXL_BLOCK, specs, 0, nullptr);
    Bind_Values_Deep(ARR_HEAD(specs), Lib_Context);

    OXLCTX *module_ctx = Alloc_Context(OXL_MODULE, 80);
    OXLVAL *module = Alloc_Api_Handle();
    Manage_Series(module_ctx);
    Init_Any_Context(module, OXL_MODULE, module_ctx);

    // One native per entry, in the table's order; the words of exported
    // ones are gathered on the data stack, bound to the module.
    uint32_t dsp = DSP;
    const RELVAL *item = ARR_HEAD(specs);
    for (uintptr_t n = 0; n < num_natives; ++n) {
        bool exported = false;
        if (NOT_END(item) and KIND_BYTE(item) == OXL_WORD
            and VAL_WORD_SYM(item) == SYM_EXPORT) {
            exported = true;
            ++item;
        }
        if (IS_END(item) or KIND_BYTE(item) != OXL_SET_WORD)
            panic(IS_END(item) ? specs_block : item);
        OXLSTR *name = VAL_WORD_SPELLING(item);

        Make_Native(&item, SPECIFIED, natives[n], module);

        if (exported) {
            RELVAL *word = Init_Any_Word_Cell(DS_PUSH(), OXL_WORD, name);
            if (Try_Bind_Word(module_ctx, word) == 0)
                panic("Couldn't bind word just added -- problem");
        }
    }
    OXLARR *exports_array = Pop_Stack_Values_Core(dsp, NODE_FLAG_MANAGED);
    OXLVAL *exports = Init_Any_Series_At_Core(
        Alloc_Api_Handle(), OXL_BLOCK, exports_array, 0, nullptr);

    // The system library's loader runs the script into the module, which
    // already holds the natives, and exports the words gathered here on
    // top of those the script exports itself.
    const RELVAL *loader = Var_Of(Sys_Context, "load-module");
    if (loader == nullptr or KIND_BYTE(loader) != OXL_ACTION)
        fail("load-extension needs sys/load-module, which is not an ACTION! yet");

    size_t script_size;
    const uint8_t *script_plain = Builtin_Plain_Text(&script_size, script);
    OXLVAL *script_binary;
    if (script_plain != nullptr)
        script_binary = QZ_oxlSizedBinary(script_plain, script_size);
    else {
        void *script_bytes = Decompress_Alloc_Core(
            &script_size, VAL_HANDLE_CDATA_P(script), VAL_HANDLE_LENGTH_U(script),
            -1, nullptr);
        script_binary = QZ_oxlRepossess(script_bytes, script_size);
    }

    static const char call_text[] = "sys/load-module/into/exports";
    OXLARR *call = Scan_UTF8_Managed(
        Canon_Of_Symbol(SYM_ANONYMOUS),
        reinterpret_cast<const uint8_t *>(call_text), sizeof call_text - 1);
    Bind_Values_Deep(ARR_HEAD(call), Lib_Context);
    Push_Guard_Node(call);
    oxlElide(ARR_HEAD(call), oxlR(script_binary), module, exports, oxlEND);
    Drop_Guard_Node(call);

    Copy_Cell_Value(D_OUT, module);
    QZ_oxlRelease(exports);
    QZ_oxlRelease(module);
    QZ_oxlRelease(specs_block);
    QZ_oxlRelease(collation);
    if (library)
        QZ_oxlRelease(library);
    return D_OUT;
}

//
//  unload-extension: native [
//      "Unloads an extension module"
//      return: [void!]
//      ext [object!] "The extension to be unloaded"
//      /cleanup [handle!] "The QX_Quit pointer for the builtin extension"
//  ]
//
DECLARE_NATIVE(unload_extension)
{
    (void)frame_;
    fail("Unloading extensions is currently not supported");
}

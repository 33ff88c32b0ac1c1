// The Library extension: LIBRARY!, a shared library loaded into the
// process, and RUN-LIBRARY-COLLATOR, which calls a library's collate
// function.  LOAD-EXTENSION of a FILE! uses the two to reach a loadable
// extension's collation.
//
// Libraries are loaded with dlopen, their exports found with dlsym, and
// closed with dlclose.  The local path of a FILE! is its own spelling (a
// path with no slash is made relative to the current directory, so a
// FILE! always names a file and never asks the loader's library search).

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "sys-ext-collate.hpp"
#include "sys-library.hpp"

#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"
#include "tmp-ext-library-params.hpp"

OXLCUST *EG_Library_Type = nullptr;

// The URL by which the registry knows the LIBRARY! type.
static const char Library_Type_Url[] = "http://datatypes.oxlan.info/library";


//=//// THE OPERATING SYSTEM'S LOADER ////////////////////////////////////=//

void *Open_Library(const RELVAL *file)
{
    OXL_ASSERT(CELL_KIND(file) == OXL_FILE);
    uint32_t size;
    const uint8_t *utf8 = Cell_UTF8_Size_At(&size, file);
    std::string path(reinterpret_cast<const char *>(utf8), size);
    if (path.find('/') == std::string::npos)
        path.insert(0, "./");

    dlerror();  // clear any earlier message
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *message = dlerror();
        fail(Error_User(message ? message : "the library could not be loaded"));
    }
    return handle;
}

void Close_Library(void *handle)
{
    dlclose(handle);
}

void *Find_Library_Function(void *handle, const char *name)
{
    return dlsym(handle, name);
}


//=//// HOOKS /////////////////////////////////////////////////////////////=//

static const OXLVAL *Library_Datatype(void)
{
    const OXLVAL *type = Datatype_From_Custom_Type(EG_Library_Type);
    OXL_ASSERT(type != nullptr);
    return type;
}

OXL_R MAKE_Library(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_CUSTOM);
    (void)kind;
    if (opt_parent)
        fail(Error(SYM_SCRIPT, SYM_BAD_MAKE_PARENT,
                   Library_Datatype(), opt_parent, oxlEND));
    if (CELL_KIND(arg) != OXL_FILE)
        fail(Error_Expect_Val(Datatype_From_Kind(OXL_FILE), Type_Of(arg)));

    void *handle = Open_Library(arg);

    // The shared array: LINK the handle, MISC the meta context (none).
    OXLARR *a = New_Singular_Array(
        NODE_FLAG_MANAGED | SERIES_FLAG_MISC_NODE_NEEDS_MARK);
    Reset_Cell_Header_Tracked(ARR_SINGLE(a), OXL_BLANK, 0);
    LINK(a).any = handle;
    MISC(a).node = nullptr;

    Reset_Cell_Header_Tracked(out, OXL_CUSTOM, CELL_FLAG_FIRST_IS_NODE);
    EXTRA(Any, out).node = NOD(EG_Library_Type);
    PAYLOAD(Any, out).first.node = NOD(a);
    PAYLOAD(Any, out).second.u = 0;
    return out;
}

OXL_R TO_Library(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    return MAKE_Library(out, kind, nullptr, arg);
}

// Libraries have no order; a value is equal only to the same library.
int CT_Library(const RELVAL *a, const RELVAL *b, int mode)
{
    if (mode < 0)
        return -1;
    return Cell_Library_Node(a) == Cell_Library_Node(b) ? 1 : 0;
}

void MF_Library(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;
    bool all = Get_Mold_Flag(mo, MOLD_FLAG_CONSTRUCT);
    Pre_Mold_Core(mo, v, all);
    OXLCTX *meta = Cell_Library_Meta(v);
    if (meta) {
        OXLVAL cell;
        OXLVAL *object = static_cast<OXLVAL *>(Prepare_Stack_Cell(&cell));
        Init_Object(object, meta);
        MF_Context(mo, object, form);
    }
    End_Mold_Core(mo, all);
}

// CLOSE unloads the library (once: a closed library stays closed).
OXL_R T_Library(OXLFRM *frame, const OXLVAL *verb)
{
    if (VAL_WORD_SYM(verb) != SYM_CLOSE)
        return R_UNHANDLED;

    const OXLVAL *library = FRM_ARG(frame, 2);
    OXLARR *a = Cell_Library_Node(library);
    if (LINK(a).any != nullptr) {
        Close_Library(LINK(a).any);
        LINK(a).any = nullptr;
    }
    return nullptr;
}


//=//// NATIVES ///////////////////////////////////////////////////////////=//

//
//  register-library-hooks: native [
//      "Register the LIBRARY! datatype (so MAKE LIBRARY! [] etc. work)"
//      return: [void!]
//      generics [block!]
//  ]
//
DECLARE_EXT_NATIVE(library, register_library_hooks)
{
    INCLUDE_PARAMS_OF_REGISTER_LIBRARY_HOOKS;

    EG_Library_Type = Hook_Datatype(
        Library_Type_Url, "external library reference",
        &T_Library, &PD_Fail, &CT_Library,
        &MAKE_Library, &TO_Library, &MF_Library);
    Extend_Generics_Someday(ARG(generics));
    Reset_Cell_Header_Tracked(D_OUT, OXL_VOID, 0);
    return D_OUT;
}

//
//  export run-library-collator: native [
//      "Execute a function in a DLL or other library that returns a OXLVAL*"
//      return: [<opt> any-value!]
//      library [library!]
//      linkname [text!]
//  ]
//
DECLARE_EXT_NATIVE(library, run_library_collator)
{
    INCLUDE_PARAMS_OF_RUN_LIBRARY_COLLATOR;

    const OXLVAL *library = ARG(library);
    const OXLVAL *linkname = ARG(linkname);
    if (not Is_Library(library))  // another extension type passes library!
        fail(Error_Expect_Val(Library_Datatype(), Type_Of(library)));

    // The name from the head of its string, whatever the index.
    OXLSTR *s = Cell_String_Series(linkname);
    std::string name(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));

    void *handle = Cell_Library_Handle(library);
    void *sym = handle ? Find_Library_Function(handle, name.c_str()) : nullptr;
    if (sym == nullptr)
        fail("Could not find collator function in library");

    // The collator's value is an API handle (or null): the evaluator takes
    // it over and releases it.
    OXL_COLLATOR collator = reinterpret_cast<OXL_COLLATOR>(sym);
    return collator();
}

//
//  unregister-library-hooks: native [
//      "Unregister the LIBRARY! datatype (MAKE LIBRARY! will fail)"
//      return: [void!]
//  ]
//
DECLARE_EXT_NATIVE(library, unregister_library_hooks)
{
    if (EG_Library_Type == nullptr)
        fail("Extension type not registered to unhook");
    Unhook_Datatype(EG_Library_Type);
    EG_Library_Type = nullptr;
    Reset_Cell_Header_Tracked(D_OUT, OXL_VOID, 0);
    return D_OUT;
}

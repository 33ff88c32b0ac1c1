// Extension collations and their loading: BUILTIN-EXTENSIONS, LOAD-EXTENSION
// of a collation and of a shared library, UNLOAD-EXTENSION, and the
// LIBRARY! datatype of the Library extension.
//
// The system library's loader stands in for a test loader here: it
// records what LOAD-EXTENSION hands it (the script, the module, the
// exports) and exports the listed words to lib, but does not run the
// script.  Tests that need the Library extension's hooks register them by
// calling its native in the module.

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "booted-fixture.hpp"

#include "sys-ext-collate.hpp"
#include "sys-library.hpp"

#include "sys-ext.hpp"
#include "sys-native.hpp"
#include "sys-stubs.hpp"
#include "sys-zlib.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-handle.hpp"
#include "datatypes/sys-series.hpp"
#include "tmp-symbols.hpp"

namespace {

// What the stand-in loader was given, in unmanaged handles (null until it
// runs).
struct Loaded {
    OXLVAL *source = nullptr;
    OXLVAL *module = nullptr;
    OXLVAL *exports = nullptr;
    int calls = 0;

    void Release() {
        for (OXLVAL **v : {&source, &module, &exports})
            if (*v) {
                QZ_oxlRelease(*v);
                *v = nullptr;
            }
    }
};
Loaded loaded;

OXLVAL *Keep(const RELVAL *v)
{
    return Copy_Cell_Value(Alloc_Api_Handle_Unmanaged(), v);
}

const OXLVAL *Stand_In_Load_Module(OXLFRM *frame_)
{
    loaded.Release();
    ++loaded.calls;
    loaded.source = Keep(D_ARG(2));
    loaded.module = Keep(D_ARG(3));
    loaded.exports = Keep(D_ARG(4));

    // Each exported word's value becomes a lib variable.
    OXLCTX *module = VAL_CONTEXT(D_ARG(3));
    for (const RELVAL *w = Cell_Array_At(D_ARG(4)); NOT_END(w); ++w) {
        OXLSTR *canon = STR_CANON(VAL_WORD_SPELLING(w));
        RELVAL *var = Select_Canon_In_Context(Lib_Context, canon);
        if (var == nullptr)
            var = Append_Context(Lib_Context, nullptr, VAL_WORD_SPELLING(w));
        Copy_Cell_Value(var, Select_Canon_In_Context(module, canon));
    }
    Reset_Cell_Header_Tracked(D_OUT, OXL_VOID, 0);
    return D_OUT;
}

OXLSTR *Canon(const char *name)
{
    return STR_CANON(Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(name), strlen(name)));
}

// The library is no longer loaded in the process.
bool Is_Unloaded(const char *path)
{
    void *h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr)
        return true;
    dlclose(h);
    return false;
}

class Extension : public Booted {
  protected:
    void SetUp() override {
        Booted::SetUp();

        // The mezzanine's definition of library!, when it has none yet.
        OXLSTR *type_word = Canon_Of_Symbol(SYM_LIBRARY_X);
        RELVAL *var = Select_Canon_In_Context(Lib_Context, type_word);
        if (var == nullptr)
            var = Append_Context(Lib_Context, nullptr, type_word);
        Copy_Cell_Value(var, ARR_AT(PG_Extension_Types, EXT_TYPE_LIBRARY));

        OXLARR *spec = Load("[return: [void!] source [binary!] /into [module!] /exports [block!]]");
        OXLARR *paramlist = Make_Paramlist_Managed_May_Fail(
            ARR_HEAD(spec), MKF_RETURN | MKF_TAG_KEYWORDS);
        OXLACT *act = Make_Action(paramlist, &Stand_In_Load_Module, nullptr, nullptr, 1);
        Reset_Cell_Header_Tracked(ARR_AT(ACT_DETAILS(act), 0), OXL_BLANK, 0);
        Set_Array_Len_And_Terminate(ACT_DETAILS(act), 1);
        RELVAL *loader = Select_Canon_In_Context(Sys_Context, Canon("load-module"));
        ASSERT_TRUE(loader != nullptr);
        Init_Action_Cell_Unbound(loader, act);
    }

    void TearDown() override {
        loaded.Release();
        loaded.calls = 0;
        Booted::TearDown();
    }

    // Loads the Library extension from its built-in collation and
    // registers its datatype; returns its module's context.
    OXLCTX *Load_Library_Extension() {
        OXLVAL *module = Value("load-extension pick builtin-extensions 1");
        if (module == nullptr or KIND_BYTE(module) != OXL_MODULE) {
            ADD_FAILURE() << "the Library extension did not load";
            return nullptr;
        }
        OXLCTX *c = VAL_CONTEXT(module);
        EXPECT_EQ(Run("register-library-hooks []", c), "#[void]");
        return c;
    }

    static std::string Inflated(const RELVAL *handle) {
        size_t size;
        void *bytes = Decompress_Alloc_Core(
            &size, VAL_HANDLE_CDATA_P(handle), VAL_HANDLE_LENGTH_U(handle), -1, nullptr);
        std::string text(static_cast<const char *>(bytes), size);
        QZ_oxlFree(bytes);
        return text;
    }
};

}  // namespace


TEST_F(Extension, BuiltinExtensionsGiveCollationsOfThreeHandles)
{
    OXLVAL *all = Value("builtin-extensions");
    ASSERT_TRUE(all != nullptr and KIND_BYTE(all) == OXL_BLOCK);
    ASSERT_EQ(VAL_LEN_AT(all), 1u);  // the Library extension, so far

    const RELVAL *collation = Cell_Array_At(all);
    ASSERT_EQ(KIND_BYTE(collation), OXL_BLOCK);
    ASSERT_EQ(VAL_LEN_AT(collation), uint32_t{IDX_COLLATOR_MAX});
    const RELVAL *h = Cell_Array_At(collation);
    for (int n = 0; n < IDX_COLLATOR_MAX; ++n) {
        ASSERT_EQ(KIND_BYTE(h + n), OXL_HANDLE) << n;
        EXPECT_FALSE(Is_Handle_Cfunc(h + n)) << n;
    }

    std::string script = Inflated(h + IDX_COLLATOR_SCRIPT);
    EXPECT_EQ(script.substr(0, 7), "OXLAN [");
    EXPECT_NE(script.find("register-library-hooks"), std::string::npos);

    // The specs in table order, the exported one marked.
    std::string specs = Inflated(h + IDX_COLLATOR_SPECS);
    size_t reg = specs.find("register-library-hooks: native [");
    size_t run = specs.find("export run-library-collator: native [");
    size_t unreg = specs.find("unregister-library-hooks: native [");
    EXPECT_TRUE(reg < run and run < unreg and unreg != std::string::npos) << specs;
    EXPECT_EQ(VAL_HANDLE_LENGTH_U(h + IDX_COLLATOR_NATIVES), 3u);
}

TEST_F(Extension, CollationBecomesAModuleOfNatives)
{
    OXLVAL *module = Value("load-extension pick builtin-extensions 1");
    ASSERT_TRUE(module != nullptr);
    ASSERT_EQ(KIND_BYTE(module), OXL_MODULE);
    ASSERT_EQ(loaded.calls, 1);
    EXPECT_EQ(VAL_CONTEXT(loaded.module), VAL_CONTEXT(module));

    // Each native is a variable of the module, and belongs to it.
    OXLCTX *c = VAL_CONTEXT(module);
    for (const char *name : {"register-library-hooks", "run-library-collator",
                             "unregister-library-hooks"}) {
        RELVAL *var = Select_Canon_In_Context(c, Canon(name));
        ASSERT_TRUE(var != nullptr) << name;
        ASSERT_EQ(KIND_BYTE(var), OXL_ACTION) << name;
        OXLARR *details = VAL_ACT_DETAILS(var);
        EXPECT_EQ(KIND_BYTE(ARR_AT(details, 0)), OXL_BLANK) << name;
        EXPECT_EQ(VAL_CONTEXT(ARR_AT(details, 1)), c) << name;
    }

    // Only the exported native is in the exports, bound to the module.
    ASSERT_EQ(VAL_LEN_AT(loaded.exports), 1u);
    const RELVAL *word = Cell_Array_At(loaded.exports);
    ASSERT_EQ(KIND_BYTE(word), OXL_WORD);
    EXPECT_EQ(Text_Of(VAL_WORD_SPELLING(word)), "run-library-collator");
    OXLVAL cell;
    const OXLVAL *bound = Copy_Word_Var_May_Fail(Prepare_Stack_Cell(&cell), word, SPECIFIED);
    EXPECT_EQ(KIND_BYTE(bound), OXL_ACTION);
    EXPECT_EQ(VAL_ACTION(bound),
              VAL_ACTION(Select_Canon_In_Context(c, Canon("run-library-collator"))));

    // The loader gets the script unpacked.
    ASSERT_EQ(KIND_BYTE(loaded.source), OXL_BINARY);
    std::string script(reinterpret_cast<const char *>(Cell_Binary_At(loaded.source)),
                       VAL_LEN_AT(loaded.source));
    EXPECT_EQ(script.substr(0, 7), "OXLAN [");
    EXPECT_NE(script.find("Library/DLL Extension"), std::string::npos);
}

TEST_F(Extension, LibraryValuesOpenCompareMoldAndClose)
{
    ASSERT_TRUE(Load_Library_Extension() != nullptr);
    std::string path = OXL_TEST_EXT_LIBRARY;

    Run("lib1: make library! %" + path + " lib2: make library! %" + path);
    OXLVAL *lib1 = Value("lib1");
    OXLVAL *lib2 = Value("lib2");
    OXLVAL *copy = Value("copy-of-lib1: lib1");
    ASSERT_TRUE(lib1 and lib2 and copy);
    ASSERT_TRUE(Is_Library(lib1));
    EXPECT_TRUE(Cell_Library_Handle(lib1) != nullptr);

    // The same library only through copies of one value; no order.
    EXPECT_EQ(CT_Library(lib1, copy, CT_MODE_STRICT), 1);
    EXPECT_EQ(CT_Library(lib1, lib2, CT_MODE_LOOSE), 0);
    EXPECT_EQ(CT_Library(lib1, lib2, CT_MODE_GREATER), -1);

    EXPECT_EQ(Mold(lib1), "make custom! ");
    EXPECT_EQ(Mold(lib1, MOLD_FLAG_CONSTRUCT), "#[custom! ]");

    // Its collator gives a collation; a missing export fails.
    OXLVAL *collation = Value("run-library-collator lib1 {QX_Collate}");
    ASSERT_TRUE(collation != nullptr);
    ASSERT_EQ(KIND_BYTE(collation), OXL_BLOCK);
    EXPECT_EQ(VAL_LEN_AT(collation), uint32_t{IDX_COLLATOR_MAX});
    EXPECT_EQ(Run("run-library-collator lib1 {QX_Missing}"),
              "_/_ Could not find collator function in library");

    // Closing closes every copy, once; then nothing is found.
    EXPECT_EQ(Run("close lib1"), "null");
    EXPECT_TRUE(Cell_Library_Handle(copy) == nullptr);
    EXPECT_EQ(Run("close copy-of-lib1"), "null");
    EXPECT_EQ(Run("run-library-collator lib1 {QX_Collate}"),
              "_/_ Could not find collator function in library");
    EXPECT_TRUE(Cell_Library_Handle(lib2) != nullptr);
    EXPECT_EQ(Run("close lib2"), "null");
}

TEST_F(Extension, MakeLibraryRefusesWhatItCannotLoad)
{
    // Before the extension registers the type, the type is not there.
    EXPECT_EQ(Run("make library! %libnothing.so"),
              "_/_ Datatype is provided by an extension that's not currently loaded");

    ASSERT_TRUE(Load_Library_Extension() != nullptr);
    EXPECT_EQ(Run("make library! {x.so}"), "Script/expect-val");
    EXPECT_EQ(Run("make library! 10"), "Script/expect-val");

    std::string missing = Run("make library! %/nonexistent/libmissing.so");
    EXPECT_EQ(missing.substr(0, 4), "_/_ ") << missing;
    EXPECT_NE(missing.find("No such file or directory"), std::string::npos) << missing;

    // A name with no slash is a file in the current directory, not a
    // library looked for on the system's search path.
    std::string bare = Run("make library! %libc.so.6");
    EXPECT_NE(bare.find("./libc.so.6"), std::string::npos) << bare;

    // The hooks are there once: a second registration fails.
    OXLCTX *c = VAL_CONTEXT(loaded.module);
    EXPECT_EQ(Run("register-library-hooks []", c), "_/_ Extension type already registered");
    EXPECT_EQ(Run("unregister-library-hooks", c), "#[void]");
    EXPECT_EQ(Run("unregister-library-hooks", c), "_/_ Extension type not registered to unhook");
}

TEST_F(Extension, SharedLibraryLoadsAndItsNativeRuns)
{
    ASSERT_TRUE(Load_Library_Extension() != nullptr);

    OXLVAL *module = Value(std::string("load-extension %") + OXL_TEST_EXT_LIBRARY);
    ASSERT_TRUE(module != nullptr);
    ASSERT_EQ(KIND_BYTE(module), OXL_MODULE);
    ASSERT_EQ(VAL_LEN_AT(loaded.exports), 1u);
    EXPECT_EQ(Text_Of(VAL_WORD_SPELLING(Cell_Array_At(loaded.exports))), "qx-double");

    // The native, in the library's code, calls back into the API.
    EXPECT_EQ(Run("qx-double 21", VAL_CONTEXT(module)), "42");
    EXPECT_EQ(Run("qx-double -4"), "-8");  // exported to lib
    EXPECT_EQ(Run("qx-double {x}"), "Script/expect-arg");
}

TEST_F(Extension, LibraryWithoutACollationIsClosedAndRefused)
{
    ASSERT_TRUE(Load_Library_Extension() != nullptr);
    int calls = loaded.calls;

    for (const char *path : {OXL_TEST_NO_COLLATOR_LIBRARY, OXL_TEST_BAD_COLLATOR_LIBRARY}) {
        ASSERT_TRUE(Is_Unloaded(path)) << path;
        EXPECT_EQ(Run(std::string("load-extension %") + path), "Access/bad-extension") << path;
        EXPECT_TRUE(Is_Unloaded(path)) << path;
    }
    EXPECT_EQ(loaded.calls, calls);  // the loader never ran
}

TEST_F(Extension, WhatLoadingCannotDo)
{
    Run("obj: make object! []");
    EXPECT_EQ(Run("unload-extension obj"),
              "_/_ Unloading extensions is currently not supported");
    EXPECT_EQ(Run("load-extension/no-user pick builtin-extensions 1"),
              "_/_ load-extension/no-user is not supported");
    EXPECT_EQ(Run("load-extension/no-lib pick builtin-extensions 1"),
              "_/_ load-extension/no-lib is not supported");

    // A FILE! needs the Library extension loaded first.
    EXPECT_EQ(Run(std::string("load-extension %") + OXL_TEST_EXT_LIBRARY),
              "_/_ Datatype is provided by an extension that's not currently loaded");

    // Without the system library's loader the load stops, naming it.
    RELVAL *loader = Select_Canon_In_Context(Sys_Context, Canon("load-module"));
    Reset_Cell_Header_Tracked(loader, OXL_BLANK, 0);
    EXPECT_EQ(Run("load-extension pick builtin-extensions 1"),
              "_/_ load-extension needs sys/load-module, which is not an ACTION! yet");
}

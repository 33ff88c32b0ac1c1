// Extension collations and their loading: BUILTIN-EXTENSIONS, LOAD-EXTENSION
// of a collation and of a shared library, UNLOAD-EXTENSION, and the
// LIBRARY! datatype of the Library extension.
//
// LOAD-EXTENSION hands the module script to the system library's loader,
// which runs it in the module and exports the natives marked for export:
// the Library extension's script registers the LIBRARY! hooks itself.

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
    }

    // "pick builtin-extensions N" for the Library extension's collation,
    // found by the name in its script's header (the table holds others).
    std::string Library_Collation() {
        OXLVAL *all = Value("builtin-extensions");
        if (all == nullptr or KIND_BYTE(all) != OXL_BLOCK) {
            ADD_FAILURE() << "builtin-extensions gave no block";
            return "_";
        }
        uint32_t n = 1;
        for (const RELVAL *c = Cell_Array_At(all); NOT_END(c); ++c, ++n) {
            std::string script = Inflated(Cell_Array_At(c) + IDX_COLLATOR_SCRIPT);
            if (script.find("Name: Library") != std::string::npos)
                return "pick builtin-extensions " + std::to_string(n);
        }
        ADD_FAILURE() << "no built-in collation is the Library extension's";
        return "_";
    }

    // Loads the Library extension from its built-in collation (its script
    // registers its datatype); returns its module's context.
    OXLCTX *Load_Library_Extension() {
        OXLVAL *module = Value("load-extension " + Library_Collation());
        if (module == nullptr or KIND_BYTE(module) != OXL_MODULE) {
            ADD_FAILURE() << "the Library extension did not load";
            return nullptr;
        }
        return VAL_CONTEXT(module);
    }

    // The modules of system/modules, as a block's length.
    std::string Module_Count() {
        return Run("reflect system/modules 'length");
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
    ASSERT_GE(VAL_LEN_AT(all), 2u);  // the Library and Time extensions at least

    // Every entry is a collation of three handles; the Library's is checked
    // in detail.
    for (const RELVAL *c = Cell_Array_At(all); NOT_END(c); ++c) {
        ASSERT_EQ(KIND_BYTE(c), OXL_BLOCK);
        ASSERT_EQ(VAL_LEN_AT(c), uint32_t{IDX_COLLATOR_MAX});
    }
    OXLVAL *library = Value(Library_Collation());
    ASSERT_TRUE(library != nullptr);
    const RELVAL *collation = library;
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
    EXPECT_EQ(Module_Count(), "0");
    OXLVAL *module = Value("load-extension " + Library_Collation());
    ASSERT_TRUE(module != nullptr);
    ASSERT_EQ(KIND_BYTE(module), OXL_MODULE);

    // The loader put it in the module list.
    EXPECT_EQ(Module_Count(), "1");
    OXLVAL *listed = Value("last system/modules");
    ASSERT_TRUE(listed != nullptr and KIND_BYTE(listed) == OXL_MODULE);
    EXPECT_EQ(VAL_CONTEXT(listed), VAL_CONTEXT(module));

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

    // Only the exported native reaches lib and the user context.
    const RELVAL *in_lib = Select_Canon_In_Context(Lib_Context, Canon("run-library-collator"));
    ASSERT_TRUE(in_lib != nullptr);
    ASSERT_EQ(KIND_BYTE(in_lib), OXL_ACTION);
    EXPECT_EQ(VAL_ACTION(in_lib),
              VAL_ACTION(Select_Canon_In_Context(c, Canon("run-library-collator"))));
    OXLVAL *user = Value("system/contexts/user");
    ASSERT_TRUE(user != nullptr and KIND_BYTE(user) == OXL_OBJECT);
    const RELVAL *in_user = Select_Canon_In_Context(
        VAL_CONTEXT(user), Canon("run-library-collator"));
    ASSERT_TRUE(in_user != nullptr);
    EXPECT_EQ(KIND_BYTE(in_user), OXL_ACTION);
    const RELVAL *hidden = Select_Canon_In_Context(Lib_Context, Canon("register-library-hooks"));
    EXPECT_TRUE(hidden == nullptr or KIND_BYTE(hidden) != OXL_ACTION);

    // The module script ran: it registered the LIBRARY! hooks.
    EXPECT_EQ(Run("register-library-hooks []", c), "_/_ Extension type already registered");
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

    OXLCTX *c = Load_Library_Extension();
    ASSERT_TRUE(c != nullptr);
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
    EXPECT_EQ(Module_Count(), "2");

    // The native, in the library's code, calls back into the API.
    EXPECT_EQ(Run("qx-double 21", VAL_CONTEXT(module)), "42");
    EXPECT_EQ(Run("qx-double -4"), "-8");  // exported to lib
    EXPECT_EQ(Run("qx-double {x}"), "Script/expect-arg");
}

TEST_F(Extension, LibraryWithoutACollationIsClosedAndRefused)
{
    ASSERT_TRUE(Load_Library_Extension() != nullptr);
    std::string modules = Module_Count();

    for (const char *path : {OXL_TEST_NO_COLLATOR_LIBRARY, OXL_TEST_BAD_COLLATOR_LIBRARY}) {
        ASSERT_TRUE(Is_Unloaded(path)) << path;
        EXPECT_EQ(Run(std::string("load-extension %") + path), "Access/bad-extension") << path;
        EXPECT_TRUE(Is_Unloaded(path)) << path;
    }
    EXPECT_EQ(Module_Count(), modules);  // the loader never ran
}

TEST_F(Extension, WhatLoadingCannotDo)
{
    Run("obj: make object! []");
    EXPECT_EQ(Run("unload-extension obj"),
              "_/_ Unloading extensions is currently not supported");
    EXPECT_EQ(Run("load-extension/no-user " + Library_Collation()),
              "_/_ load-extension/no-user is not supported");
    EXPECT_EQ(Run("load-extension/no-lib " + Library_Collation()),
              "_/_ load-extension/no-lib is not supported");

    // A FILE! needs the Library extension loaded first.
    EXPECT_EQ(Run(std::string("load-extension %") + OXL_TEST_EXT_LIBRARY),
              "_/_ Datatype is provided by an extension that's not currently loaded");

    // Without the system library's loader the load stops, naming it.
    std::string library = Library_Collation();
    RELVAL *loader = Select_Canon_In_Context(Sys_Context, Canon("load-module"));
    Reset_Cell_Header_Tracked(loader, OXL_BLANK, 0);
    EXPECT_EQ(Run("load-extension " + library),
              "_/_ load-extension needs sys/load-module, which is not an ACTION! yet");
}

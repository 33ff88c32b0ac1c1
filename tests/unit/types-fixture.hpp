// A core brought up as far as the datatypes and typesets: memory, the
// collector, interning with the boot block's word list (so that symbol
// numbers are the real ones), the data stack, a lib context and the
// datatype registry.  The word list and the datatype list are read from
// the embedded boot block; its type-spec section is stood in for by one
// empty block per kind (the scanner that would read it does not exist).

#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "sys-ext.hpp"
#include "sys-bind.hpp"
#include "sys-gc.hpp"
#include "sys-hash.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-string.hpp"
#include "sys-word.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-typeset.hpp"

#include "error-setup.hpp"
#include "sweep-managed.hpp"
#include "core-fixture.hpp"


namespace types_fixture {

// A cell on the machine stack; & gives the cell.
struct Local {
    OXLVAL cell;
    Local() { Prepare_Stack_Cell(&cell); }
    OXLVAL *operator&() { return &cell; }
};

// The words of the n-th section (a block of plain words) of the boot block.
inline std::vector<std::string> Boot_Section_Words(const std::string &text,
                                                   int n)
{
    size_t pos = text.find('[') + 1;  // into the boot block
    for (int i = 0; i <= n; ++i) {
        pos = text.find('[', pos);
        if (i < n)
            pos = text.find(']', pos);
    }
    size_t end = text.find(']', pos);
    std::istringstream in(text.substr(pos + 1, end - pos - 1));
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

inline OXLSTR *Spelling(const std::string &text)
{
    return Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// A manual array of unbound WORD!s of the texts.
inline OXLARR *Word_Array(const std::vector<std::string> &texts)
{
    OXLARR *a = New_Array_Core(static_cast<uint32_t>(texts.size()) + 1, 0);
    for (const std::string &t : texts)
        Init_Any_Word_Cell(Alloc_Tail_Array(a), OXL_WORD, Spelling(t));
    return a;
}

}  // namespace types_fixture

class TypesCore : public ::testing::Test {
  protected:
    OXLARR *catalog = nullptr;

    oxl_test::Error_System errors;

    void SetUp() override {
        using namespace types_fixture;
        Startup_Pools(0);
        Startup_End_Node();
        Startup_Constant_Cells();
        Startup_GC();
        Startup_Ballast();
        GC_Ballast = TG_Ballast;  // as the task start-up does: 0 under torture
        errors.Start();  // symbols from the boot word list, the catalog
        Startup_Mold(2500);
        Startup_String();

        std::string text = oxl_test::Unpack_Boot_Text();
        PG_Empty_Array = New_Array_Core(1, NODE_FLAG_MANAGED);
        Lib_Context = Alloc_Context(OXL_OBJECT, 80);
        Manage_Series(Lib_Context);

        OXLARR *types = Word_Array(Boot_Section_Words(text, 0));
        OXLARR *specs = New_Array_Core(OXL_MAX + 1, 0);
        for (uint32_t n = 0; n < OXL_MAX; ++n)
            Init_Any_Series_At_Core(
                Alloc_Tail_Array(specs), OXL_BLOCK,
                New_Array_Core(1, 0), 0, nullptr);
        catalog = Startup_Datatypes(types, specs);
        Free_Unmanaged_Series(types);
        Free_Unmanaged_Series(specs);

        Startup_Typesets();
    }

    void TearDown() override {
        Shutdown_Typesets();
        Shutdown_Datatypes();
        Free_Unmanaged_Series(catalog);
        Lib_Context = nullptr;
        PG_Empty_Array = nullptr;
        Shutdown_String();
        Shutdown_Mold();
        oxl_test::Shutdown_Error_Core(errors);  // panics on any node still in use
    }

    // What the code raised under a trap: "Category/id", "_/_ message" for
    // an error that is only a message, or "no error".
    template<class F>
    static std::string Failure(F &&code, OXLCTX **error_out = nullptr) {
        OXLCTX *e = Trap_Callable([&] { code(); });
        if (error_out)
            *error_out = e;
        std::string name = oxl_test::Error_Name(e);
        if (e != nullptr and name == "_/_") {
            uint32_t size;
            const uint8_t *utf8 = Cell_UTF8_Size_At(&size, ERR_MESSAGE(e));
            name += " " + std::string(reinterpret_cast<const char *>(utf8), size);
        }
        return name;
    }

    // The message of an error with its arguments filled in, as the form of
    // the error shows it after "** Category Error: ".
    static std::string Error_Message(OXLCTX *e) {
        int phase = PG_Boot_Phase;
        PG_Boot_Phase = BOOT_PHASE_SYMBOLS;  // digits as Molded takes them
        DECLARE_MOLD (mo);
        Push_Mold(mo);
        const OXLVAL *message = ERR_MESSAGE(e);
        if (KIND_BYTE(message) == OXL_BLOCK)
            Form_Array_At(mo, Cell_Array(message), VAL_INDEX(message), e);
        else
            Form_Value(mo, message);
        OXLSTR *s = Pop_Molded_String(mo);
        PG_Boot_Phase = phase;
        std::string text(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
        if (not IS_SER_MANAGED(s))
            Free_Unmanaged_Series(s);
        return text;
    }

    // An unbound word of the text.
    static OXLVAL *Word(RELVAL *out, const char *text,
                        Oxl_Kind kind = OXL_WORD) {
        Init_Any_Word_Cell(out, kind, types_fixture::Spelling(text));
        return KNOWN(out);
    }

    // A string value of the kind (TEXT!, URL!, TAG! ...) holding ASCII text.
    static OXLVAL *String(RELVAL *out, Oxl_Kind kind, const std::string &text) {
        Init_Any_String_At(out, kind, oxl_test::Make_Manual_Text(text), 0);
        return KNOWN(out);
    }

    // The text of MOLD (or FORM) of the value.
    static std::string Molded(const RELVAL *v, bool form = false,
                              uint32_t flags = 0) {
        // Below boot phase 2 the molder takes its digit count as a constant
        // instead of reading system/options, which these tests do not make.
        int phase = PG_Boot_Phase;
        PG_Boot_Phase = BOOT_PHASE_SYMBOLS;
        OXLSTR *s = Copy_Mold_Or_Form_Value(v, flags, form);
        PG_Boot_Phase = phase;
        std::string text(reinterpret_cast<const char *>(STR_HEAD(s)),
                         STR_SIZE(s));
        if (not IS_SER_MANAGED(s))
            Free_Unmanaged_Series(s);
        return text;
    }

    // A word of the text bound to its lib variable (which must exist).
    static OXLVAL *Lib_Word(RELVAL *out, const char *text) {
        Word(out, text);
        EXPECT_NE(0u, Try_Bind_Word(Lib_Context, out)) << text;
        return KNOWN(out);
    }
};

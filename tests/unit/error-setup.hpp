// Brings the error system up for a test: the boot word list numbers the
// symbols, the catalog is built from the boot block's errors section, and a
// standard error object stands in for system/standard/error (the system
// object comes with start-up).  The scanner does not exist yet, so a small
// reader here turns the two sections' notation (words, set-words,
// get-words, texts and blocks) into arrays.
//
// OXL_EXPECT_ERROR (statement, Category, id) runs the statement in a child
// process under a trap and checks that it raises that catalog error; the
// child brings up whatever of the error system the test's fixture did not.

#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-gc.hpp"
#include "sys-hash.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-bind.hpp"
#include "sys-trap.hpp"
#include "sys-mold.hpp"
#include "sys-scan.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-integer.hpp"
#include "sweep-managed.hpp"

namespace oxl_test {

// The text of the embedded boot block.
inline std::string Unpack_Boot_Text()
{
    return std::string(reinterpret_cast<const char *>(PG_Boot_Block), PG_Boot_Block_Size);
}

struct Notation_Reader {
    const std::string &s;
    size_t pos = 0;

    void Skip_Space() {
        while (pos < s.size()) {
            if (s[pos] == ';')
                while (pos < s.size() and s[pos] != '\n')
                    ++pos;
            else if (strchr(" \t\r\n", s[pos]) and s[pos] != '\0')
                ++pos;
            else
                break;
        }
    }

    static OXLSTR *Spelling(const std::string &text) {
        return Intern_UTF8_Managed(
            reinterpret_cast<const uint8_t *>(text.data()), text.size());
    }

    // Reads the item at pos into a new cell at the tail of `a`.
    void Item(OXLARR *a) {
        char c = s[pos];
        RELVAL *cell = Alloc_Tail_Array(a);
        if (c == '[') {
            ++pos;
            OXLARR *inner = New_Array_Core(8, 0);
            while (true) {
                Skip_Space();
                if (s[pos] == ']') {
                    ++pos;
                    break;
                }
                Item(inner);
            }
            Init_Any_Series_At_Core(cell, OXL_BLOCK, inner, 0, nullptr);
            return;
        }
        if (c == '"' or c == '{') {
            char close = c == '"' ? '"' : '}';
            size_t start = ++pos;
            while (s[pos] != close)
                ++pos;
            Init_Error_Text(cell, reinterpret_cast<const uint8_t *>(s.data() + start),
                            pos - start);
            ++pos;
            return;
        }
        size_t start = pos;
        while (pos < s.size() and not strchr(" \t\r\n[]\"{}", s[pos]))
            ++pos;
        std::string token = s.substr(start, pos - start);
        if (token.size() > 1 and token.back() == ':')
            Init_Any_Word_Cell(cell, OXL_SET_WORD, Spelling(token.substr(0, token.size() - 1)));
        else if (token.size() > 1 and token.front() == ':')
            Init_Any_Word_Cell(cell, OXL_GET_WORD, Spelling(token.substr(1)));
        else
            Init_Any_Word_Cell(cell, OXL_WORD, Spelling(token));
    }

    // Skips to section n (0-based) of the boot block and reads it.
    OXLARR *Section(unsigned n) {
        pos = 0;
        Skip_Space();
        ++pos;  // the boot block's own [
        for (unsigned i = 0; i < n; ++i) {  // skip whole sections
            Skip_Space();
            int depth = 0;
            do {
                char c = s[pos];
                if (c == '"' or c == '{') {
                    char close = c == '"' ? '"' : '}';
                    for (++pos; s[pos] != close; ++pos) {}
                }
                else if (c == ';')
                    while (s[pos] != '\n')
                        ++pos;
                else if (c == '[')
                    ++depth;
                else if (c == ']')
                    --depth;
                ++pos;
            } while (depth > 0);
        }
        Skip_Space();
        OXLARR *holder = New_Array_Core(1, 0);
        Item(holder);
        OXLARR *section = Cell_Array(ARR_HEAD(holder));
        Free_Unmanaged_Series(holder);
        return section;
    }
};

constexpr unsigned SECTION_WORDS = 1;
constexpr unsigned SECTION_ERRORS = 5;

// The standard error object: self (hidden), type, id, message, near,
// where, file and line, all BLANK! but self.
inline OXLCTX *Make_Standard_Error_For_Test()
{
    const uint16_t syms[] = {
        SYM_SELF, SYM_TYPE, SYM_ID, SYM_MESSAGE, SYM_NEAR, SYM_WHERE, SYM_FILE, SYM_LINE
    };
    OXLCTX *c = Alloc_Context(OXL_OBJECT, 8);
    for (uint16_t sym : syms)
        Reset_Cell_Header_Tracked(Append_Context(c, nullptr, Canon_Of_Symbol(sym)), OXL_BLANK, 0);
    Set_Key_Typeset_Bit(CTX_KEY(c, 1), OXL_TS_HIDDEN);
    Manage_Series(c);
    Init_Any_Context(CTX_VAR(c, 1), OXL_OBJECT, c);
    return c;
}

// What the error system needs, brought up as far as it is not already.
// Stop undoes the error system and the symbols, data stack and collect
// buffer it started; a fixture then sweeps the managed nodes and shuts down
// interning, the collector, the CRC and case tables and the pools.
struct Error_System {
    bool started_symbols = false;
    bool started_stack = false;
    bool started_collector = false;

    void Start() {
        if (Mem_Pools == nullptr)
            Startup_Pools(0);
        Startup_End_Node();
        Startup_Constant_Cells();
        if (PG_Symbol_Canons == nullptr) {
            if (Fold_Cases == nullptr)
                Init_Char_Cases();
            if (PG_Canons_By_Hash == nullptr) {
                Startup_CRC();
                Startup_Interning();
            }
            std::string text = Unpack_Boot_Text();
            Notation_Reader reader{text};
            Startup_Symbols(reader.Section(SECTION_WORDS));
            started_symbols = true;
        }
        if (GC_Guarded == nullptr)
            Startup_GC();
        if (DS_Array == nullptr) {
            Startup_Data_Stack(DS_START_CELLS);
            started_stack = true;
        }
        if (TG_Buf_Collect == nullptr) {
            Startup_Collector();
            started_collector = true;
        }

        std::string text = Unpack_Boot_Text();
        Notation_Reader reader{text};
        OXLARR *errors = reader.Section(SECTION_ERRORS);
        OXLVAL block;
        Prepare_Stack_Cell(&block);
        Init_Any_Series_At_Core(&block, OXL_BLOCK, errors, 0, nullptr);

        PG_Boot_Phase = BOOT_PHASE_ERRORS;
        Startup_Errors(&block);
        PG_Standard_Error = Make_Standard_Error_For_Test();
        // Start-up keeps both alive through the system object; here they
        // are guarded, so tests may collect (also at every step, under
        // K7_RECYCLE_TORTURE).
        Push_Guard_Node(PG_Error_Catalog);
        Push_Guard_Node(PG_Standard_Error);
        Startup_Stackoverflow();
        PG_Boot_Phase = BOOT_PHASE_DONE;
    }

    void Stop() {
        Drop_Guard_Node(PG_Standard_Error);
        Drop_Guard_Node(PG_Error_Catalog);
        PG_Boot_Phase = 0;
        Shutdown_Stackoverflow();
        Shutdown_Errors();
        if (started_collector)
            Shutdown_Collector();
        if (started_stack)
            Shutdown_Data_Stack();
        if (started_symbols)
            Shutdown_Symbols();
    }
};

// Stops the error system, sweeps the managed nodes and shuts down what the
// error system left running: interning, the collector, the CRC and case
// tables and the pools (which panic on a leaked manual series).
inline void Shutdown_Error_Core(Error_System &system)
{
    system.Stop();
    Sweep_Managed_Nodes();
    Shutdown_Interning();
    Shutdown_GC();
    Shutdown_CRC();
    Shutdown_Char_Cases();
    Shutdown_Pools();
}

// A fixture with the pools and the error system, and what Stop leaves
// shut down afterwards; fixtures that need more start it after SetUp and
// stop it before TearDown.
class Error_Core : public ::testing::Test {
  protected:
    Error_System system;

    void SetUp() override {
        PG_Always_Malloc = false;
        Startup_Pools(0);
        Startup_End_Node();
        Startup_Constant_Cells();
        system.Start();
    }

    void TearDown() override {
        Shutdown_Error_Core(system);
    }
};

// The error system with the mold buffer.
class Mold_Error_Core : public Error_Core {
  protected:
    void SetUp() override {
        Error_Core::SetUp();
        Startup_Mold(2500);
        Startup_String();
    }

    void TearDown() override {
        Shutdown_String();
        Shutdown_Mold();
        Error_Core::TearDown();
    }
};

// The error system with the mold buffer and the scanner.
class Scan_Error_Core : public Mold_Error_Core {
  protected:
    void SetUp() override {
        Mold_Error_Core::SetUp();
        Startup_Scanner();
    }

    void TearDown() override {
        Shutdown_Scanner();
        Mold_Error_Core::TearDown();
    }
};

// The spelling of a word's string.
inline std::string Spelling_Of(const OXLSTR *s)
{
    return std::string(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
}

// The UTF-8 of any string cell from its index.
inline std::string String_Of(const RELVAL *v)
{
    uint32_t size;
    const uint8_t *utf8 = Cell_UTF8_Size_At(&size, v);
    return std::string(reinterpret_cast<const char *>(utf8), size);
}

// The UTF-8 of a cell that must be a TEXT!.
inline std::string Text_Of(const RELVAL *v)
{
    EXPECT_EQ(OXL_TEXT, KIND_BYTE(v));
    return String_Of(v);
}

// "Category/id" of an error, or "no error".
inline std::string Error_Name(OXLCTX *e)
{
    if (e == nullptr)
        return "no error";
    auto spell = [](uint16_t sym) -> std::string {
        if (sym == 0)
            return "_";
        OXLSTR *s = Canon_Of_Symbol(sym);
        return std::string(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
    };
    return spell(Error_Category_Sym(e)) + "/" + spell(Error_Id_Sym(e));
}

// What a trap caught, as the child of OXL_EXPECT_ERROR prints it:
// "trapped Category/id", then " arg1=N" when the first argument is an
// INTEGER!, or the message in quotes for an error without category.
inline std::string Trapped_Description(OXLCTX *e)
{
    std::string out = "trapped " + Error_Name(e);
    if (e != nullptr and CTX_LEN(e) > ERR_FIXED_VARS and KIND_BYTE(ERR_ARG(e, 1)) == OXL_INTEGER)
        out += " arg1=" + std::to_string(Cell_Int64(ERR_ARG(e, 1)));
    if (e != nullptr and Error_Category_Sym(e) == 0 and KIND_BYTE(ERR_MESSAGE(e)) == OXL_TEXT) {
        uint32_t size;
        const uint8_t *utf8 = Cell_UTF8_Size_At(&size, ERR_MESSAGE(e));
        out += " \"" + std::string(reinterpret_cast<const char *>(utf8), size) + "\"";
    }
    return out + "\n";
}

}  // namespace oxl_test

// In a child process: brings the error system up, runs the statement under
// a trap, prints what was trapped to standard error and exits 0; the
// expectation is a regular expression matched against that line.
#define OXL_EXPECT_TRAPPED(statement, regex) \
    EXPECT_EXIT({ \
        oxl_test::Error_System oxl_system_; \
        oxl_system_.Start(); \
        OXLCTX *oxl_error_ = Trap_Callable([&] { statement; }); \
        fprintf(stderr, "%s", oxl_test::Trapped_Description(oxl_error_).c_str()); \
        exit(0); \
    }, ::testing::ExitedWithCode(0), regex)

#define OXL_EXPECT_ERROR(statement, category, id) \
    OXL_EXPECT_TRAPPED(statement, "trapped " category "/" id "( arg1=-?[0-9]+)?\n")

// The same, with the INTEGER! first argument.
#define OXL_EXPECT_ERROR_INT(statement, category, id, n) \
    OXL_EXPECT_TRAPPED(statement, "trapped " category "/" id " arg1=" n "\n")

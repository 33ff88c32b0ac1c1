// A core with the datatypes (types-fixture.hpp), the mold buffer and the
// byte buffer, and small builders of values for the tests of string
// building, comparison and molding.
//
// Failures are trapped in place (the fixture brings the error system up)
// and named by category and id, or by their message for an error without
// category.  There is no system object here, so molds use the full digit
// count.

#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "types-fixture.hpp"
#include "sys-mold.hpp"
#include "sys-string-build.hpp"
#include "sys-string-search.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"

// The statement fails with the catalog error "Category/id".
#define EXPECT_FAILS_WITH(statement, category, id) \
    EXPECT_EQ(std::string(category "/" id), \
              MoldCore::Failure_Name([&] { statement; }))

// The statement fails with an error that is only this message.
#define EXPECT_FAILS_WITH_MESSAGE(statement, message) \
    EXPECT_EQ(std::string("_/_ ") + message, \
              MoldCore::Failure_Name([&] { statement; }))

class MoldCore : public TypesCore, protected oxl_test::Cell_Maker {
  protected:
    bool started_mold = false;
    bool started_byte_buf = false;

    void SetUp() override {
        TypesCore::SetUp();
        if (TG_Mold_Buf == nullptr) {
            Startup_Mold(MOLD_BUF_START_SIZE);
            Startup_String();
            started_mold = true;
        }
        if (TG_Byte_Buf == nullptr) {
            Startup_Raw_Print();
            started_byte_buf = true;
        }
    }

    void TearDown() override {
        EXPECT_EQ(0u, STR_SIZE(TG_Mold_Buf)) << "a mold was left pushed";
        EXPECT_EQ(0u, SER_USED(TG_Mold_Stack));
        if (started_byte_buf)
            Shutdown_Raw_Print();
        if (started_mold) {
            Shutdown_String();
            Shutdown_Mold();
        }
        TypesCore::TearDown();
    }

  public:
    // Runs the code under a trap (which puts the mold buffer and mold stack
    // back) and names what it raised: "Category/id", or
    // "_/_ " and the message of an error without category, or "no error".
    template<class F>
    static std::string Failure_Name(F &&code) {
        OXLCTX *e = Trap_Callable(code);
        std::string name = oxl_test::Error_Name(e);
        if (e != nullptr and Error_Category_Sym(e) == 0
            and KIND_BYTE(ERR_MESSAGE(e)) == OXL_TEXT
        ){
            uint32_t n;
            const uint8_t *utf8 = Cell_UTF8_Size_At(&n, ERR_MESSAGE(e));
            name += " " + std::string(reinterpret_cast<const char *>(utf8), n);
        }
        return name;
    }

  protected:
    // The text of a string series, and its codepoint length agreeing.
    static std::string Text_Of(const OXLSTR *s) {
        return std::string(reinterpret_cast<const char *>(STR_HEAD(s)),
                           STR_SIZE(s));
    }

    // The text, then the series freed (strings made here are manual).
    static std::string Take(OXLSTR *s) {
        std::string text = Text_Of(s);
        Free_Unmanaged_Series(s);
        return text;
    }

    static OXLSTR *Str(const std::string &utf8) {
        return Append_UTF8_May_Fail(
            nullptr, reinterpret_cast<const uint8_t *>(utf8.data()),
            utf8.size(), STRMODE_ALL_CODEPOINTS);
    }

    OXLVAL *Text(const std::string &utf8, Oxl_Kind kind = OXL_TEXT,
                 uint32_t index = 0) {
        return Init_Any_String_At(Cell(), kind, Str(utf8), index);
    }

    OXLVAL *Int(int64_t i) { return Init_Integer_Cell(Cell(), i); }

    OXLVAL *Blank() {
        RELVAL *v = Cell();
        Reset_Cell_Header_Tracked(v, OXL_BLANK, 0);
        return KNOWN(v);
    }

    OXLVAL *Null() {
        RELVAL *v = Cell();
        Reset_Cell_Header_Tracked(v, OXL_NULLED, 0);
        return KNOWN(v);
    }

    OXLVAL *W(const char *spelling, Oxl_Kind kind = OXL_WORD) {
        return Word(Cell(), spelling, kind);
    }

    // An array value of the kind over copies of the cells; each cell whose
    // position is in `newlines` gets a newline marker.
    OXLVAL *Array(Oxl_Kind kind, std::vector<const RELVAL *> items,
                  std::vector<uint32_t> newlines = {}, uint32_t index = 0) {
        OXLARR *a = New_Array_Core(static_cast<uint32_t>(items.size()) + 1, 0);
        for (const RELVAL *item : items)
            Copy_Cell_Value(Alloc_Tail_Array(a), item);
        for (uint32_t n : newlines)
            Set_Cell_Flag(ARR_AT(a, n), CELL_FLAG_NEWLINE_BEFORE);
        RELVAL *v = Cell();
        if (ANY_PATH_KIND(kind)) {
            Manage_Series(a);
            Reset_Cell_Header_Tracked(v, kind, CELL_FLAG_FIRST_IS_NODE);
            PAYLOAD(Any, v).first.node = NOD(a);
            PAYLOAD(Any, v).second.u = 0;
            Init_Cell_Binding(v, nullptr);
            return KNOWN(v);
        }
        return Init_Any_Series_At_Core(v, kind, a, index, nullptr);
    }

    OXLVAL *Block(std::vector<const RELVAL *> items,
                  std::vector<uint32_t> newlines = {}) {
        return Array(OXL_BLOCK, items, newlines);
    }

    // The mold (or form) of a value, through a fresh mold.
    static std::string Mold(const RELVAL *v, uint32_t flags = 0) {
        return Take(Copy_Mold_Or_Form_Value(v, flags, false));
    }

    static std::string Form(const RELVAL *v, uint32_t flags = 0) {
        return Take(Copy_Mold_Or_Form_Value(v, flags, true));
    }
};

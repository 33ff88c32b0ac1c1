// A core with the datatypes (types-fixture.hpp), the mold buffer and the
// byte buffer, with the mold hooks of s-mold-hooks.cpp in the rows of the
// hook table they serve, and small builders of values for the tests of
// string building, comparison and molding.
//
// Failures: the system object does not exist here, so a push must not read
// the digit count of system/options; the tests run at boot phase 1, where
// it does not, and where a failure is raised as it is before start-up has
// made the error catalog: a panic naming the category and id symbols
// ("fail() before errors initialized, cat_sym = N, id_sym = M"), with
// category and id 0 for an error that is only a message.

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
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"

// The statement fails with the catalog error of the two symbols.
#define EXPECT_FAILS_WITH(statement, cat_sym, id_sym) \
    EXPECT_EXIT({ fflush(stdout); dup2(2, 1); statement; }, \
        ::testing::ExitedWithCode(255), \
        "cat_sym = " + std::to_string(cat_sym) \
            + ", id_sym = " + std::to_string(id_sym) + "\n")

// The statement fails with an error that is only a message.
#define EXPECT_FAILS_WITH_MESSAGE(statement) \
    EXPECT_FAILS_WITH(statement, 0, 0)

class MoldCore : public TypesCore {
  protected:
    std::deque<OXLVAL> cells;
    MF_Hook saved[OXL_MAX] = {};
    bool started_mold = false;
    bool started_byte_buf = false;
    int boot_phase = 0;

    void SetUp() override {
        TypesCore::SetUp();

        // Below boot phase 2 a push takes its digit count as a constant
        // instead of reading system/options, which these tests do not make.
        boot_phase = PG_Boot_Phase;
        PG_Boot_Phase = BOOT_PHASE_SYMBOLS;
        if (TG_Mold_Buf == nullptr) {
            Startup_Mold(MOLD_BUF_START_SIZE);
            started_mold = true;
        }
        if (TG_Byte_Buf == nullptr) {
            Startup_Raw_Print();
            started_byte_buf = true;
        }

        struct { Oxl_Kind kind; MF_Hook hook; } hooks[] = {
            {OXL_LOGIC, MF_Logic}, {OXL_DECIMAL, MF_Decimal},
            {OXL_PERCENT, MF_Percent}, {OXL_INTEGER, MF_Integer},
            {OXL_CHAR, MF_Char},
            {OXL_TEXT, MF_String}, {OXL_FILE, MF_String},
            {OXL_EMAIL, MF_String}, {OXL_URL, MF_String},
            {OXL_TAG, MF_String}, {OXL_ISSUE, MF_String},
            {OXL_WORD, MF_Word}, {OXL_SET_WORD, MF_Set_word},
            {OXL_GET_WORD, MF_Get_word}, {OXL_SYM_WORD, MF_Sym_word},
            {OXL_BLOCK, MF_Array}, {OXL_GROUP, MF_Array},
            {OXL_SET_BLOCK, MF_Array}, {OXL_GET_BLOCK, MF_Array},
            {OXL_SYM_BLOCK, MF_Array}, {OXL_SET_GROUP, MF_Array},
            {OXL_GET_GROUP, MF_Array}, {OXL_SYM_GROUP, MF_Array},
            {OXL_PATH, MF_Path}, {OXL_SET_PATH, MF_Path},
            {OXL_GET_PATH, MF_Path}, {OXL_SYM_PATH, MF_Path},
        };
        for (auto &h : hooks) {
            saved[h.kind] = Kind_Hook_Table[h.kind].mold;
            Kind_Hook_Table[h.kind].mold = h.hook;
        }
    }

    void TearDown() override {
        for (uint32_t k = 0; k < OXL_MAX; ++k)
            if (saved[k] != nullptr)
                Kind_Hook_Table[k].mold = saved[k];
        EXPECT_EQ(0u, STR_SIZE(TG_Mold_Buf)) << "a mold was left pushed";
        EXPECT_EQ(0u, SER_USED(TG_Mold_Stack));
        if (started_byte_buf)
            Shutdown_Raw_Print();
        if (started_mold)
            Shutdown_Mold();
        PG_Boot_Phase = boot_phase;
        TypesCore::TearDown();
    }

    RELVAL *Cell() {
        cells.emplace_back();
        return Prepare_Stack_Cell(&cells.back());
    }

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

// What the low-level tests share: death tests for panics, a skip for checks
// that exist only in the checked build, local cells, fixtures holding the
// memory pools (with the END node), the case tables and the CRC, the
// start-up of memory through interning, and manual strings from UTF-8.

#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "sys-gc.hpp"
#include "sys-hash.hpp"
#include "sys-node.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"

// Panics report on standard output; death tests read standard error, so the
// dying child sends its standard output there (after flushing what it had
// buffered for the old one).
#define OXL_EXPECT_PANIC(statement, regex) \
    EXPECT_EXIT({ \
        fflush(stdout); \
        dup2(STDERR_FILENO, STDOUT_FILENO); \
        statement; \
    }, ::testing::ExitedWithCode(255), regex)

// The guards and assertions exist in the checked configuration only.
#define SKIP_UNLESS_CHECKED() \
    do { if (not OXL_CHECKED) GTEST_SKIP() << "needs the checked build"; } while (0)

// A prepared stack cell `name` (held in `name_cell`) in the current scope.
#define DECLARE_TEST_CELL(name) \
    OXLVAL name##_cell; \
    OXLVAL *const name = static_cast<OXLVAL *>(Prepare_Stack_Cell(&name##_cell))

namespace oxl_test {

// A local cell, prepared as a stack cell beside its guard cell.
struct Local {
    OXLVAL cells[2];
    Local() {
        Prepare_Stack_Cell(&cells[0]);
        Prepare_Stack_Cell(&cells[1]);
    }
    RELVAL *get() { return &cells[1]; }
};

// Cells made one at a time for a test, each prepared as a stack cell; they
// stay where they are while more are made.
class Cell_Maker {
  protected:
    std::deque<OXLVAL> cells;

    RELVAL *Cell() {
        cells.emplace_back();
        return Prepare_Stack_Cell(&cells.back());
    }
};

// The pools (with a large ballast, so no collection is asked for) and the
// END node; the series a test hands to `managed` are killed at the end.
class Pool_Core : public ::testing::Test {
  protected:
    std::vector<OXLSER *> managed;

    void SetUp() override {
        PG_Always_Malloc = false;
        GC_Ballast = 3000000;
        Startup_Pools(0);
        Startup_End_Node();
    }

    void TearDown() override {
        for (OXLSER *s : managed)
            GC_Kill_Series(s);
        Shutdown_Pools();
    }
};

// The tracked allocator and the case tables.
class Case_Core : public ::testing::Test {
  protected:
    void SetUp() override {
        Startup_Pools(0);
        Init_Char_Cases();
    }

    void TearDown() override {
        Shutdown_Char_Cases();
        Shutdown_Pools();
    }
};

// The case tables and the CRC tables.
class CRC_Core : public Case_Core {
  protected:
    void SetUp() override {
        Case_Core::SetUp();
        Startup_CRC();
    }

    void TearDown() override {
        Shutdown_CRC();
        Case_Core::TearDown();
    }
};

// Memory, the collector, the case tables, the CRC, interning and the END
// node, in the order start-up brings them up.
inline void Startup_Interning_Core()
{
    Startup_Pools(0);
    Startup_GC();
    Init_Char_Cases();
    Startup_CRC();
    Startup_Interning();
    Startup_End_Node();
}

// The number of codepoints in UTF-8 text: the bytes that do not continue a
// sequence.
inline uint32_t Count_Codepoints(const std::string &text)
{
    uint32_t n = 0;
    for (unsigned char b : text)
        if (not Is_Continuation_Byte(b))
            ++n;
    return n;
}

// A manual non-symbol string holding the UTF-8 text.
inline OXLSTR *Make_Manual_Text(const std::string &text)
{
    OXLSTR *s = static_cast<OXLSTR *>(Make_Series(
        static_cast<uint32_t>(text.size() + 1), 1,
        SERIES_FLAG_IS_STRING | SERIES_FLAG_STRING_NONSYMBOL));
    LINK(s).node = nullptr;
    MISC(s).u = 0;
    memcpy(Series_Data_Raw(s), text.data(), text.size());
    Set_String_Len_Size(s, Count_Codepoints(text),
                        static_cast<uint32_t>(text.size()));
    return s;
}

}  // namespace oxl_test

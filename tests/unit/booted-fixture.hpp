// The whole interpreter started through the embedding API for each test,
// and text run in it: scanned, bound into lib (new words become lib
// variables, so they persist from one Run to the next within a test) and
// evaluated under a trap.
//
// Run gives the mold of the result ("null" for null), or the error:
// "Category/id", and for an error that is only a message "_/_ " and the
// message (a throw nothing caught is the message "threw").  Value keeps the result in a
// handle the fixture releases at the end of the test.

#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys-api.hpp"
#include "sys-bind.hpp"
#include "sys-boot.hpp"
#include "sys-do.hpp"
#include "sys-gc.hpp"
#include "sys-mold.hpp"
#include "sys-scan.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "error-setup.hpp"

struct Booted_Case {
    const char *text;
    const char *expected;  // the mold of the result, "null", or the error
};

class Booted : public ::testing::Test {
  protected:
    std::vector<OXLVAL *> kept;

    void SetUp() override {
        QZ_oxlStartup();
        ASSERT_EQ(PG_Boot_Phase, BOOT_PHASE_DONE);
    }

    void TearDown() override {
        for (OXLVAL *v : kept)
            QZ_oxlRelease(v);
        kept.clear();
        QZ_oxlShutdown(true);
        EXPECT_EQ(PG_Mem_Usage, 0);
    }

    static std::string Text_Of(const OXLSTR *s) {
        return std::string(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
    }

    static std::string Mold(const RELVAL *v, uint32_t flags = 0) {
        if (v == nullptr or KIND_BYTE(v) == OXL_NULLED)
            return "null";
        OXLSTR *s = Copy_Mold_Value(v, flags);
        std::string text = Text_Of(s);
        if (not IS_SER_MANAGED(s))
            Free_Unmanaged_Series(s);
        return text;
    }

    static std::string Describe(OXLCTX *e) {
        std::string name = oxl_test::Error_Name(e);
        if (Error_Category_Sym(e) == 0 and KIND_BYTE(ERR_MESSAGE(e)) == OXL_TEXT) {
            uint32_t size;
            const uint8_t *utf8 = Cell_UTF8_Size_At(&size, ERR_MESSAGE(e));
            name += " " + std::string(reinterpret_cast<const char *>(utf8), size);
        }
        return name;
    }

    // The text's words are bound to `first` (when given) and then to lib,
    // where words neither has become new lib variables.
    static OXLARR *Load(const std::string &text, OXLCTX *first = nullptr) {
        OXLARR *a = Scan_UTF8_Managed(
            nullptr, reinterpret_cast<const uint8_t *>(text.c_str()), text.size());
        Bind_Values_Core(ARR_HEAD(a), Lib_Context, BIND_ALL_WORDS, BIND_ALL_WORDS,
                         BIND_NESTED);
        if (first)
            Bind_Values_Deep(ARR_HEAD(a), first);
        return a;
    }

    // Evaluates into a new unmanaged handle (the caller's to release);
    // returns the error that stopped it, or null.
    static OXLCTX *Eval(OXLVAL **out, const std::string &text, OXLCTX *first = nullptr) {
        OXLARR *a = Load(text, first);
        Push_Guard_Node(a);
        OXLVAL *result = Alloc_Api_Handle_Unmanaged();
        Reset_Cell_Header_Tracked(result, OXL_VOID, 0);
        OXLCTX *e = Trap_Callable([&] {
            if (Eval_Array_At_Throws(result, a, 0, SPECIFIED))
                fail("threw");
        });
        Drop_Guard_Node(a);
        *out = result;
        return e;
    }

    std::string Run(const std::string &text, OXLCTX *first = nullptr) {
        OXLVAL *result;
        OXLCTX *e = Eval(&result, text, first);
        std::string shown;
        if (e)
            shown = Describe(e);
        else if (OXLCTX *m = Trap_Callable([&] { shown = Mold(result); }))
            shown = "cannot mold: " + Describe(m);
        QZ_oxlRelease(result);
        EXPECT_EQ(DSP, 0u) << text;
        return shown;
    }

    // The value of the text, held until the end of the test; a failure is
    // reported and gives null.
    OXLVAL *Value(const std::string &text, OXLCTX *first = nullptr) {
        OXLVAL *result;
        OXLCTX *e = Eval(&result, text, first);
        if (e) {
            ADD_FAILURE() << text << " failed: " << Describe(e);
            QZ_oxlRelease(result);
            return nullptr;
        }
        kept.push_back(result);
        return result;
    }

    // Runs each case's text, comparing what Run gives with what it expects.
    void Run_Cases(const std::vector<Booted_Case> &cases) {
        for (const Booted_Case &c : cases)
            EXPECT_EQ(Run(c.text), c.expected) << "evaluating: " << c.text;
    }

    // The text a TEXT! result holds, or a description of what came back.
    std::string Text(const std::string &code) {
        OXLVAL *v = Value(code);
        if (v == nullptr)
            return "failed";
        if (KIND_BYTE(v) != OXL_TEXT)
            return "not text: " + Mold(v);
        uint32_t size;
        const uint8_t *utf8 = Cell_UTF8_Size_At(&size, v);
        return std::string(reinterpret_cast<const char *>(utf8), size);
    }
};

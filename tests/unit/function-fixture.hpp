// What the action tests share: the types core (memory, the boot word list,
// errors, the lib context with the datatypes and typesets), the scanner,
// the action meta object, and a small stand-in for the system object that
// holds only system/standard/proc-return-type (the block [void!] that the
// <void> tag of a spec stands for), made by the tests that use <void>.  Spec text is scanned and bound to the
// lib context, so type words such as integer! look up their datatypes.

#pragma once

#include <string>

#include "types-fixture.hpp"
#include "sys-scan.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "tmp-sysobj.hpp"

class FunctionCore : public TypesCore {
  protected:
    OXLARR *system_holder = nullptr;

    void SetUp() override {
        TypesCore::SetUp();
        Startup_Scanner();
        int base;
        Startup_Stack_Limit(&base);
        Startup_Paramlist_Builder();
        Startup_Action_Meta();
    }

    void TearDown() override {
        if (system_holder) {
            Free_Unmanaged_Series(system_holder);
            Root_System = nullptr;
        }
        Shutdown_Action_Meta();
        Shutdown_Paramlist_Builder();
        TG_Stack_Limit = 0;
        Shutdown_Scanner();
        TypesCore::TearDown();
    }

    // An object with `count` variables, all BLANK!.
    static OXLCTX *Blank_Object(uint32_t count) {
        OXLCTX *c = Alloc_Context(OXL_OBJECT, count);
        for (uint32_t n = 1; n <= count; ++n) {
            std::string name = "slot" + std::to_string(n);
            Reset_Cell_Header_Tracked(
                Append_Context(c, nullptr, types_fixture::Spelling(name)),
                OXL_BLANK, 0);
        }
        Manage_Series(c);
        return c;
    }

    // Only for the tests that need it: other services read more of the
    // system object once there is one.
    void Make_System_Stand_In() {
        OXLCTX *standard = Blank_Object(STD_ACTION_META);
        Init_Any_Series_At_Core(
            CTX_VAR(standard, STD_PROC_RETURN_TYPE), OXL_BLOCK,
            Scan_Bound("void!"), 0, nullptr);
        OXLCTX *sys = Blank_Object(SYS_STANDARD);
        Init_Object(CTX_VAR(sys, SYS_STANDARD), standard);
        Init_Object(CTX_VAR(sys, SYS_OPTIONS), Blank_Object(30));  // defaults

        system_holder = New_Singular_Array(NODE_FLAG_ROOT);
        LINK(system_holder).node = nullptr;
        Root_System = Init_Object(ARR_SINGLE(system_holder), sys);
    }

    // The values of the text, scanned and bound to the lib context.
    static OXLARR *Scan_Bound(const std::string &text) {
        OXLARR *a = Scan_UTF8_Managed(
            nullptr, reinterpret_cast<const uint8_t *>(text.c_str()),
            text.size());
        Bind_Values_Deep(ARR_HEAD(a), Lib_Context);
        return a;
    }

    // A BLOCK! of the scanned text.
    static OXLVAL *Block(RELVAL *out, const std::string &text) {
        return Init_Any_Series_At_Core(
            out, OXL_BLOCK, Scan_Bound(text), 0, nullptr);
    }

    static std::string Spelled(const OXLSTR *s) {
        return std::string(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
    }

    // "name/class" for each key of the paramlist, separated by spaces.
    static std::string Keys(const OXLARR *paramlist) {
        std::string out;
        for (uint32_t n = 1; n < ARR_LEN(paramlist); ++n) {
            const RELVAL *key = ARR_AT(paramlist, n);
            if (not out.empty())
                out += " ";
            out += Spelled(VAL_PARAM_SPELLING(key)) + "/"
                + std::to_string(VAL_PARAM_CLASS(key));
        }
        return out;
    }
};

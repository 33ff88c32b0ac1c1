// libFuzzer target: the scanner over arbitrary bytes.
//
// Each input is scanned as a whole text and again in relaxed mode; either
// may fail with a syntax error (trapped), but neither may crash, leak past
// a collection, or leave the data stack or mold buffer unbalanced.  When
// the scan succeeds and every value is of a kind whose text form is
// settled, the values are molded, the text is scanned again, and molding
// that must give the same text (mold . scan is stable after one round).
// The round trip is switched on by OXL_FUZZ_ROUNDTRIP in the environment.
//
// Built only by the fuzzing configuration (tests/fuzz/CMakeLists.txt).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../unit/error-setup.hpp"
#include "sys-gc.hpp"
#include "sys-mold.hpp"
#include "sys-scan.hpp"
#include "datatypes/sys-quoted.hpp"

namespace {

oxl_test::Error_System *System = nullptr;
int Stack_Base;

// The round trip needs the mold hooks of the kinds it covers; it runs when
// OXL_FUZZ_ROUNDTRIP is set in the environment.
bool Check_Roundtrip = false;

// Kinds whose molded form is known to scan back to an equal value.
bool Roundtrip_Safe(const RELVAL *v, int depth) {
    if (depth > 64)
        return false;
    uint8_t kb = KIND_BYTE(v);
    if (kb == OXL_QUOTED)
        return Roundtrip_Safe(Quoted_Inner_Cell(v), depth + 1);
    if (kb >= OXL_64) {
        // A lone apostrophe's meaning depends on what follows it in the
        // text (it quotes the next value), so a quoted null is left out.
        if (kb % OXL_64 == OXL_NULLED)
            return false;
        kb %= OXL_64;
    }
    switch (kb) {
      case OXL_BLANK:
      case OXL_INTEGER:
      case OXL_TEXT:
      case OXL_WORD: case OXL_SET_WORD: case OXL_GET_WORD: case OXL_SYM_WORD:
        return true;
      case OXL_BLOCK: case OXL_GROUP:
      case OXL_SET_BLOCK: case OXL_SET_GROUP:
      case OXL_GET_BLOCK: case OXL_GET_GROUP:
      case OXL_SYM_BLOCK: case OXL_SYM_GROUP:
      case OXL_PATH: case OXL_SET_PATH: case OXL_GET_PATH: case OXL_SYM_PATH: {
        const OXLARR *a = Cell_Array(v);
        for (const RELVAL *item = ARR_HEAD(a); NOT_END(item); ++item)
            if (not Roundtrip_Safe(item, depth + 1))
                return false;
        return true;
      }
      default:
        return false;
    }
}

std::string Mold_Block(OXLARR *a) {
    OXLVAL block;
    Prepare_Stack_Cell(&block);
    Init_Any_Series_At_Core(&block, OXL_BLOCK, a, 0, nullptr);
    OXLSTR *s = Copy_Mold_Value(&block, 0);
    return std::string(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
}

OXLARR *Scan_Text(const std::string &text) {
    return Scan_UTF8_Managed(
        nullptr, reinterpret_cast<const uint8_t *>(text.c_str()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    PG_Always_Malloc = false;
    Startup_Pools(0);
    Startup_End_Node();
    Startup_Constant_Cells();
    System = new oxl_test::Error_System;
    System->Start();
    Startup_Mold(MOLD_BUF_START_SIZE);
    Startup_String();
    Startup_Scanner();
    Startup_Stack_Limit(&Stack_Base);
    Push_Guard_Node(CTX_VARLIST(PG_Error_Catalog));
    Push_Guard_Node(CTX_VARLIST(PG_Standard_Error));
    Check_Roundtrip = getenv("OXL_FUZZ_ROUNDTRIP") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The scanner reads NUL-terminated text; a NUL in the input ends it.
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(strlen(text.c_str()));

    uint32_t dsp = DSP;

    OXLARR *scanned = nullptr;
    OXLCTX *error = Trap_Callable([&] { scanned = Scan_Text(text); });
    if (DSP != dsp)
        abort();

    OXLVAL relaxed;
    Prepare_Stack_Cell(&relaxed);
    OXLCTX *relaxed_error = Trap_Callable([&] {
        uint32_t line = 1;
        Transcode_UTF8_Core(&relaxed,
            nullptr, &line, reinterpret_cast<const uint8_t *>(text.c_str()),
            text.size(), SCAN_FLAG_RELAXED);
    });
    if (DSP != dsp)
        abort();
    (void)relaxed_error;  // stack overflow and such are not syntax errors

    if (Check_Roundtrip and error == nullptr and scanned != nullptr) {
        bool safe = true;
        for (const RELVAL *item = ARR_HEAD(scanned); NOT_END(item); ++item)
            if (not Roundtrip_Safe(item, 0)) {
                safe = false;
                break;
            }
        if (safe) {
            Push_Guard_Node(scanned);
            std::string once = Mold_Block(scanned);
            OXLARR *again = nullptr;
            OXLCTX *e2 = Trap_Callable([&] { again = Scan_Text(once); });
            if (e2 != nullptr) {
                fprintf(stderr, "molded text does not scan: %s\n", once.c_str());
                abort();
            }
            std::string twice = Mold_Block(Cell_Array(ARR_HEAD(again)));
            if (once != twice) {
                fprintf(stderr, "mold/scan not stable:\n%s\n%s\n", once.c_str(), twice.c_str());
                abort();
            }
            Drop_Guard_Node(scanned);
        }
    }

    Recycle();
    return 0;
}

// libFuzzer target: text loaded into values and molded back.
//
// Each input is scanned as LOAD scans a text (a whole block of values).
// When it scans, the block is molded: molding any value the scanner can
// make must not crash.  When every value is of a kind whose text form is
// settled (below), the molded text must scan again and mold to the same
// text: mold . scan is stable after one round.  A difference is printed
// and aborts.
//
// Built only by the fuzzing configuration (tests/fuzz/CMakeLists.txt).

#include "fuzz-common.hpp"

#include <cstring>

#include "sys-scan.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-quoted.hpp"

namespace {

// Kinds whose molded form scans back to an equal value.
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
      case OXL_INTEGER: case OXL_DECIMAL: case OXL_PERCENT: case OXL_MONEY:
      case OXL_CHAR: case OXL_TIME: case OXL_DATE:
      case OXL_TUPLE: case OXL_PAIR:
      case OXL_BINARY: case OXL_TEXT: case OXL_FILE: case OXL_EMAIL:
      case OXL_URL: case OXL_TAG: case OXL_ISSUE:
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

// The mold of a block holding the array's values, brackets included.
std::string Mold_Block(OXLARR *a) {
    OXLVAL block;
    Prepare_Stack_Cell(&block);
    Init_Any_Series_At_Core(&block, OXL_BLOCK, a, 0, nullptr);
    OXLSTR *s = Copy_Mold_Value(&block, 0);
    std::string text(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
    if (not IS_SER_MANAGED(s))
        Free_Unmanaged_Series(s);
    return text;
}

OXLARR *Scan_Text(const std::string &text) {
    return Scan_UTF8_Managed(
        nullptr, reinterpret_cast<const uint8_t *>(text.c_str()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::Boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text = fuzz::Text_Of_Input(data, size);

    fuzz::Balance balance;
    OXLARR *scanned = nullptr;
    if (not fuzz::Rescued([&] { scanned = Scan_Text(text); }) or scanned == nullptr) {
        balance.Check("scanning");
        return 0;
    }
    balance.Check("scanning");
    Push_Guard_Node(scanned);
    fuzz::Balance guarded;

    std::string once;
    bool molded = fuzz::Rescued([&] { once = Mold_Block(scanned); });
    guarded.Check("molding");

    bool safe = molded;
    for (const RELVAL *item = ARR_HEAD(scanned); safe and NOT_END(item); ++item)
        safe = Roundtrip_Safe(item, 0);

    if (safe) {
        OXLARR *again = nullptr;
        if (not fuzz::Rescued([&] { again = Scan_Text(once); })) {
            fprintf(stderr, "molded text does not scan:\n%s\n", once.c_str());
            abort();
        }
        std::string twice;
        if (not fuzz::Rescued([&] { twice = Mold_Block(Cell_Array(ARR_HEAD(again))); })) {
            fprintf(stderr, "the scan of molded text does not mold:\n%s\n", once.c_str());
            abort();
        }
        if (once != twice) {
            fprintf(stderr, "mold . scan is not stable:\n%s\n%s\n", once.c_str(), twice.c_str());
            abort();
        }
        guarded.Check("the round trip");
    }

    Drop_Guard_Node(scanned);
    balance.Check("the round trip");
    fuzz::Recycle_Now_And_Then();
    return 0;
}

// Case and white-space tables.
//
// Letter case is known for the codepoints below UNICODE_CASES (0x2E00); every
// user of the tables tests a codepoint against that bound first and leaves a
// codepoint at or above it unchanged.  Three mappings are kept:
//
// - `Upper_Cases`: the simple uppercase mapping (UPPERCASE);
// - `Lower_Cases`: the simple lowercase mapping (LOWERCASE);
// - `Fold_Cases`: the simple case folding, used by every caseless comparison
//   and by the hash of word spellings, so that all spellings that compare
//   equal ignoring case fold to one text (KELVIN SIGN and k, OHM SIGN and
//   small omega, MICRO SIGN and small mu).
//
// Folding and lowercasing are kept apart because they differ: MICRO SIGN
// folds to small mu but is already lowercase; final sigma folds to sigma but
// its lowercase is itself.  Uppercase comes from its own mapping, so the
// uppercase of small mu is capital mu, not MICRO SIGN.
//
// The pairs are generated from the Unicode Character Database by
// tools/make-case-tables.py into s-case-tables.inc, which is committed.

#include <cstring>

#include "sys-string.hpp"

uint32_t *Upper_Cases = nullptr;
uint32_t *Lower_Cases = nullptr;
uint32_t *Fold_Cases = nullptr;
uint8_t *White_Chars = nullptr;

namespace {

struct Case_Pair {
    uint32_t from;
    uint32_t to;
};

#include "s-case-tables.inc"

constexpr size_t CASE_TABLE_BYTES = UNICODE_CASES * sizeof(uint32_t);
constexpr size_t WHITE_CHARS_BYTES = 34;

uint32_t *Make_Case_Table(const Case_Pair *pairs)
{
    uint32_t *table = static_cast<uint32_t *>(Alloc_Mem(CASE_TABLE_BYTES));
    if (table == nullptr)
        panic("Init_Char_Cases() could not allocate a case table");

    for (uint32_t c = 0; c < UNICODE_CASES; ++c)
        table[c] = c;

    for (const Case_Pair *p = pairs; p->from != 0; ++p) {
        OXL_ASSERT(p->from < UNICODE_CASES && p->to < UNICODE_CASES);
        table[p->from] = p->to;
    }
    return table;
}

}  // namespace

void Init_Char_Cases(void)
{
    OXL_ASSERT(White_Chars == nullptr && Upper_Cases == nullptr);

    // Entry 0 is not white space; 1 to 31 are (bit 1); tab and space are
    // also blanks (bit 2).  Entry 33 is unused padding.
    White_Chars = static_cast<uint8_t *>(Alloc_Mem(WHITE_CHARS_BYTES));
    if (White_Chars == nullptr)
        panic("Init_Char_Cases() could not allocate the white-space table");
    memset(White_Chars, 0, WHITE_CHARS_BYTES);
    for (int i = 1; i <= 31; ++i)
        White_Chars[i] = 1;
    White_Chars[9] = 3;
    White_Chars[32] = 3;

    Upper_Cases = Make_Case_Table(Upper_Case_Pairs);
    Lower_Cases = Make_Case_Table(Lower_Case_Pairs);
    Fold_Cases = Make_Case_Table(Fold_Case_Pairs);
}

void Shutdown_Char_Cases(void)
{
    Free_Mem(Fold_Cases, CASE_TABLE_BYTES);
    Free_Mem(Lower_Cases, CASE_TABLE_BYTES);
    Free_Mem(Upper_Cases, CASE_TABLE_BYTES);
    Free_Mem(White_Chars, WHITE_CHARS_BYTES);
    Fold_Cases = Lower_Cases = Upper_Cases = nullptr;
    White_Chars = nullptr;
}

// Comparison of texts.
//
// Caseless comparison folds each codepoint through the simple case folding
// (`Fold_Case`): codepoints below 0x2E00 are mapped through `Fold_Cases`, the
// rest compare exactly.

#include "sys-string.hpp"

// Compares a zero-terminated UTF-8 spelling `s1` with `size2` bytes of UTF-8
// text `s2`, walking both by codepoint.  Both must be valid UTF-8.
//
//    0  the texts are identical
//    1  equal ignoring case; at the first pair that differs only in case the
//       codepoint of s2 is the larger
//    3  equal ignoring case; at that pair the codepoint of s2 is the smaller
//   -1  different; at the first pair that differs even when folded the raw
//       codepoint of s2 is the smaller, or s2 is a proper prefix of s1
//   -3  different otherwise (s1 sorts first)
//
// Symbol interning uses the sign to tell a case variant (positive) from a
// different word (negative); the order of two different texts is decided by
// the raw codepoints of the first pair that differs when folded.
int Compare_UTF8(const uint8_t *s1, const uint8_t *s2, size_t size2)
{
    const uint8_t *tail2 = s2 + size2;
    int result = 0;  // becomes 1 or 3 at the first difference in case only

    while (true) {
        if (s2 == tail2)
            break;
        if (*s1 == '\0')
            return -3;  // s1 is a proper prefix of s2

        uint32_t c1;
        uint32_t c2;
        s1 = Next_UTF8_Codepoint(s1, &c1);
        s2 = Next_UTF8_Codepoint(s2, &c2);
        OXL_ASSERT(s2 <= tail2);

        if (c1 == c2)
            continue;

        if (Fold_Case(c1) != Fold_Case(c2))
            return c2 < c1 ? -1 : -3;

        if (result == 0)
            result = c2 < c1 ? 3 : 1;
    }

    if (*s1 != '\0')
        return -1;  // s2 is a proper prefix of s1

    return result;
}

// Kinds, pseudo-kinds and kind classes.
//
// The kind numbers (`enum Oxl_Kind`, generated from the boot block's list of
// datatypes into tmp-kinds.hpp) carry meaning by their order: everything
// from OBJECT! up is bindable, and the array, path and word kinds come in
// four families of four (SYM, plain, SET, GET), each ordered block, group,
// path, word, so converting between the forms is adding a multiple of four.
//
// Kind bytes 52 to 63 are pseudo-kinds: they never name a datatype, and mark
// parameter cells, result cells, trash and internal cells.  A kind byte of
// 64 or more carries quote levels (64 per level) and belongs to no class.

#pragma once

#include <cstdint>

#include "sys-panic.hpp"
#include "tmp-kinds.hpp"

// The generated numbering must be the one the system's tables rely on.
static_assert(OXL_0_END == 0 and OXL_NULLED == 1 and OXL_VOID == 2);
static_assert(OXL_BLANK == 3 and OXL_LOGIC == 4 and OXL_INTEGER == 11);
static_assert(OXL_TYPESET == 15 and OXL_VARARGS == 33);
static_assert(OXL_BINARY == 21 and OXL_TEXT == 22 and OXL_ISSUE == 27);
static_assert(OXL_OBJECT == 28 and OXL_PORT == 32);
static_assert(OXL_SYM_BLOCK == 34 and OXL_SYM_WORD == 37);
static_assert(OXL_BLOCK == 38 and OXL_GROUP == 39);
static_assert(OXL_PATH == 40 and OXL_WORD == 41);
static_assert(OXL_SET_BLOCK == 42 and OXL_SET_WORD == 45);
static_assert(OXL_GET_BLOCK == 46 and OXL_GET_WORD == 49);
static_assert(OXL_ACTION == 50 and OXL_QUOTED == 51 and OXL_MAX == 52);


//=//// PSEUDO-KINDS //////////////////////////////////////////////////////=//

// Parameter classes: the kind byte of a parameter or key cell, whose mirror
// byte is TYPESET!.
constexpr uint8_t OXL_P_NORMAL = 52;
constexpr uint8_t OXL_P_HARD_QUOTE = 53;
constexpr uint8_t OXL_P_MODAL = 54;
constexpr uint8_t OXL_P_SOFT_QUOTE = 55;
constexpr uint8_t OXL_P_LOCAL = 56;
constexpr uint8_t OXL_P_RETURN = 57;

// Result cells of dispatchers and path hooks.
constexpr uint8_t OXL_R_THROWN = 52;
constexpr uint8_t OXL_R_INVISIBLE = 53;
constexpr uint8_t OXL_R_REDO = 54;
constexpr uint8_t OXL_R_REFERENCE = 55;
constexpr uint8_t OXL_R_IMMEDIATE = 56;

// A trash cell: writable, but not a value.
constexpr uint8_t OXL_T_TRASH = 53;

// Internal cells (mirror byte LOGIC!): cells inside a GOB!'s arrays, the
// second cell of a VECTOR!'s pairing, the cell of a string's bookmark.
constexpr uint8_t OXL_X_GOB = 58;
constexpr uint8_t OXL_X_VECTOR = 59;
constexpr uint8_t OXL_X_BOOKMARK = 60;

// Bounds every kind and pseudo-kind; typesets have one bit for each.
constexpr uint8_t OXL_MAX_PLUS_MAX = 64;

// Typeset bit marking a refinement parameter.
constexpr uint8_t OXL_TS_REFINEMENT = 63;

// The unit of quoting in the kind byte.
constexpr uint8_t OXL_64 = 64;


//=//// KIND CLASSES //////////////////////////////////////////////////////=//

// Every class test takes a kind number.  A mask test first requires the kind
// to be below 64, so a quoted kind byte is in no class.

constexpr uint64_t FLAGIT_KIND(unsigned k) {
    return uint64_t{1} << k;
}

constexpr bool Kind_In_Mask(unsigned k, uint64_t mask) {
    return k < 64 and (FLAGIT_KIND(k) & mask) != 0;
}

// Strings, binary and the eight array kinds (not the paths).
constexpr uint64_t OXL_TS_SERIES = 0xCCCC0FE00000;

// The eight array kinds: block and group in each family.
constexpr uint64_t OXL_TS_ARRAY = 0xCCCC00000000;

constexpr uint64_t OXL_TS_PATH = 0x1111000000000;
constexpr uint64_t OXL_TS_WORD = 0x2222000000000;
constexpr uint64_t OXL_TS_ARRAY_OR_PATH = 0x1DDDC00000000;

constexpr uint64_t OXL_TS_BLOCK =
    FLAGIT_KIND(OXL_SYM_BLOCK) | FLAGIT_KIND(OXL_BLOCK)
    | FLAGIT_KIND(OXL_SET_BLOCK) | FLAGIT_KIND(OXL_GET_BLOCK);

constexpr uint64_t OXL_TS_GROUP =
    FLAGIT_KIND(OXL_SYM_GROUP) | FLAGIT_KIND(OXL_GROUP)
    | FLAGIT_KIND(OXL_SET_GROUP) | FLAGIT_KIND(OXL_GET_GROUP);

// The masks written as numbers must say what the families say.
static_assert(OXL_TS_ARRAY == (OXL_TS_BLOCK | OXL_TS_GROUP));
static_assert(OXL_TS_ARRAY_OR_PATH == (OXL_TS_ARRAY | OXL_TS_PATH));
static_assert(OXL_TS_PATH == (
    FLAGIT_KIND(OXL_SYM_PATH) | FLAGIT_KIND(OXL_PATH)
    | FLAGIT_KIND(OXL_SET_PATH) | FLAGIT_KIND(OXL_GET_PATH)));
static_assert(OXL_TS_WORD == (
    FLAGIT_KIND(OXL_SYM_WORD) | FLAGIT_KIND(OXL_WORD)
    | FLAGIT_KIND(OXL_SET_WORD) | FLAGIT_KIND(OXL_GET_WORD)));
static_assert(OXL_TS_SERIES == (
    OXL_TS_ARRAY | FLAGIT_KIND(OXL_BINARY) | FLAGIT_KIND(OXL_TEXT)
    | FLAGIT_KIND(OXL_FILE) | FLAGIT_KIND(OXL_EMAIL) | FLAGIT_KIND(OXL_URL)
    | FLAGIT_KIND(OXL_TAG) | FLAGIT_KIND(OXL_ISSUE)));

// Evaluates to itself: BLANK! up to (not including) GROUP!.
inline bool ANY_INERT(unsigned k) {
    OXL_ASSERT(k >= OXL_BLANK);
    return k < OXL_GROUP;
}

inline bool ANY_CONTEXT_KIND(unsigned k) {
    return k >= OXL_OBJECT and k <= OXL_PORT;
}

inline bool ANY_STRING_KIND(unsigned k) {
    return k >= OXL_TEXT and k <= OXL_ISSUE;
}

inline bool ANY_SERIES_KIND(unsigned k) {
    return Kind_In_Mask(k, OXL_TS_SERIES);
}

inline bool ANY_ARRAY_KIND(unsigned k) {
    return Kind_In_Mask(k, OXL_TS_ARRAY);
}

inline bool Any_Block_Kind(unsigned k) {
    return Kind_In_Mask(k, OXL_TS_BLOCK);
}

inline bool ANY_GROUP_KIND(unsigned k) {
    return Kind_In_Mask(k, OXL_TS_GROUP);
}

inline bool ANY_PATH_KIND(unsigned k) {
    return Kind_In_Mask(k, OXL_TS_PATH);
}

inline bool ANY_WORD_KIND(unsigned k) {
    return Kind_In_Mask(k, OXL_TS_WORD);
}

inline bool ANY_ARRAY_OR_PATH_KIND(unsigned k) {
    return Kind_In_Mask(k, OXL_TS_ARRAY_OR_PATH);
}

inline bool ANY_SYM_KIND(unsigned k) {
    return k >= OXL_SYM_BLOCK and k <= OXL_SYM_WORD;
}

inline bool ANY_PLAIN_KIND(unsigned k) {
    return k >= OXL_BLOCK and k <= OXL_WORD;
}

inline bool ANY_SET_KIND(unsigned k) {
    return k >= OXL_SET_BLOCK and k <= OXL_SET_WORD;
}

inline bool ANY_GET_KIND(unsigned k) {
    return k >= OXL_GET_BLOCK and k <= OXL_GET_WORD;
}

inline bool ANY_NUMBER(unsigned k) {
    return k == OXL_INTEGER or k == OXL_DECIMAL or k == OXL_PERCENT;
}

inline bool IS_PARAM_KIND(unsigned k) {
    return k >= OXL_P_NORMAL and k <= OXL_P_RETURN;
}

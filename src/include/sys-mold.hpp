// The mold engine (s-mold.cpp) and the mold hooks of the core datatypes
// (s-mold-hooks.cpp).
//
// Molding turns a value into source text that scans back as an equal value
// (MOLD); forming turns it into display text (FORM).  Both append UTF-8 to
// one shared string, the mold buffer TG_Mold_Buf.  A mold in progress is an
// OXLMOLD, normally a local of the molder: pushing it remembers where the
// buffer ended, everything appended after that belongs to it, and popping
// copies that tail into a new string and cuts the buffer back.  Molds nest
// freely, each owning only the tail that began at its own push; they are
// popped or dropped in the reverse order of their pushes.
//
// The buffer never keeps a bookmark: every cut drops it, so a seek after a
// pop or drop never starts from a position that no longer exists.
//
// A failure while molding does not unwind the mold states one by one: the
// trap that catches it cuts the buffer and the mold stack back to where they
// were when the trap was set (Restore_Mold_State_For_Trap).

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "datatypes/sys-string.hpp"
#include "sys-string-build.hpp"

struct OXLCTX;   // a context (its varlist)
struct OXLSPEC;  // a specifier


//=//// MOLD FLAGS ////////////////////////////////////////////////////////=//

// Construction syntax ("#[" type value "]") for values that need it
// (MOLD/ALL); the push then hands 17 digits to the number formatter.
constexpr uint32_t MOLD_FLAG_CONSTRUCT = 0x1;
constexpr uint32_t MOLD_FLAG_DECIMAL_COMMA = 0x2;  // "," as decimal point
constexpr uint32_t MOLD_FLAG_DATE_SLASHES = 0x4;   // 1/2/2003 dates
constexpr uint32_t MOLD_FLAG_NO_INDENT = 0x8;      // MOLD/FLAT
constexpr uint32_t MOLD_FLAG_NO_SPACE = 0x10;      // formed items run together
constexpr uint32_t MOLD_FLAG_ONLY = 0x20;          // outermost block unbracketed
constexpr uint32_t MOLD_FLAG_NEWLINE_EACH = 0x40;  // each formed item ends a line
constexpr uint32_t MOLD_FLAG_THROTTLE = 0x80;      // cut to `limit` codepoints
constexpr uint32_t MOLD_FLAG_PRESIZE = 0x100;      // room for `presize` bytes

// The fewest codepoints a limited mold may be cut to: room for "...".
constexpr uint32_t MOLD_LIMIT_MIN = 3;

// The digit count of MOLD/ALL and of molds before the system object exists.
constexpr uint8_t MOLD_DIGITS_MAX = 17;


//=//// THE MOLD STATE ////////////////////////////////////////////////////=//

struct OXLMOLD {
    OXLSTR *series;          // TG_Mold_Buf while pushed, else null
    int32_t start_index;     // codepoint length of the buffer at the push
    size_t offset;           // byte size of the buffer at the push
    uint32_t mold_flags;     // MOLD_FLAG_*; hooks may change them
    uint32_t limit;          // with MOLD_FLAG_THROTTLE: most codepoints kept
    uint32_t presize;        // with MOLD_FLAG_PRESIZE: bytes to make room for
    int32_t indent_level;    // raised and lowered by the array molders
    uint8_t decimal_digits;  // exponent threshold of DECIMAL! text
};

// A zeroed mold state `name` (a pointer) over a local.
#define DECLARE_MOLD(name) \
    OXLMOLD name##_struct{}; \
    OXLMOLD *const name = &name##_struct

inline bool Get_Mold_Flag(const OXLMOLD *mo, uint32_t flag) {
    return (mo->mold_flags & flag) != 0;
}

inline void Set_Mold_Flag(OXLMOLD *mo, uint32_t flag) {
    mo->mold_flags |= flag;
}

inline void Clear_Mold_Flag(OXLMOLD *mo, uint32_t flag) {
    mo->mold_flags &= ~flag;
}

// Codepoints appended since the push.
inline uint32_t Mold_Len(const OXLMOLD *mo) {
    return STR_LEN(mo->series) - static_cast<uint32_t>(mo->start_index);
}

// Bytes appended since the push.
inline size_t Mold_Size(const OXLMOLD *mo) {
    return STR_SIZE(mo->series) - mo->offset;
}


//=//// GLOBALS (task state) //////////////////////////////////////////////=//

extern OXLSTR *TG_Mold_Buf;     // the mold buffer; empty outside all molds
extern OXLSER *TG_Mold_Stack;   // pointers to the containers being molded
extern bool TG_Pushing_Mold;    // set for the duration of Push_Mold

// The start-up capacity of the mold buffer when the interpreter boots.
constexpr uint32_t MOLD_BUF_START_SIZE = 2500;

// Makes the mold stack (10 pointer slots) and the mold buffer (`size`
// bytes).  Shutdown_Mold frees both.
void Startup_Mold(uint32_t size);
void Shutdown_Mold(void);


//=//// PUSHING AND POPPING ///////////////////////////////////////////////=//

// Begins a mold; the caller has set mold_flags, and limit or presize when
// their flags are set.  A limit below MOLD_LIMIT_MIN, or one without the
// throttle flag, is not checked here: the throttle takes limits of 3 and up
// (see Mold_Limit_From_Int for a user's /LIMIT).
void Push_Mold(OXLMOLD *mo);

// Applies the limit, copies the mold's text into a new string, cuts the
// buffer back and ends the mold.
OXLSTR *Pop_Molded_String(OXLMOLD *mo);

// The same, into a new BINARY! series of the text's bytes.
OXLSER *Pop_Molded_Binary(OXLMOLD *mo);

// Ends a mold without keeping its text.  A state never pushed is allowed
// only with not_pushed_ok (clean-up paths that may run before the push).
void Drop_Mold_Core(OXLMOLD *mo, bool not_pushed_ok);

inline void Drop_Mold(OXLMOLD *mo) {
    Drop_Mold_Core(mo, false);
}

inline void Drop_Mold_If_Pushed(OXLMOLD *mo) {
    Drop_Mold_Core(mo, true);
}

// With MOLD_FLAG_THROTTLE, cuts the mold's text to `limit` codepoints, the
// last three of them "...".
void Throttle_Mold(OXLMOLD *mo);

// Makes room for `count` more bytes at the buffer's end, adds them to its
// byte size (not to its length), terminates after them and returns their
// address; the caller writes at most that many and sets the real size and
// length itself.
uint8_t *Prep_Mold_Overestimated(OXLMOLD *mo, uint32_t count);

// The limit a MOLD/LIMIT integer asks for.  Below MOLD_LIMIT_MIN, or above
// 32 bits, fails with out-of-range naming the integer: a limited mold has
// room for at least the three dots.
uint32_t Mold_Limit_From_Int(const RELVAL *limit);


//=//// MOLDING VALUES ////////////////////////////////////////////////////=//

// Appends the mold (form false) or form (form true) of one value.
void Mold_Or_Form_Value(OXLMOLD *mo, const RELVAL *v, bool form);

inline void Mold_Value(OXLMOLD *mo, const RELVAL *v) {
    Mold_Or_Form_Value(mo, v, false);
}

inline void Form_Value(OXLMOLD *mo, const RELVAL *v) {
    Mold_Or_Form_Value(mo, v, true);
}

// Push with the flags, mold or form the value, pop: a new string.
OXLSTR *Copy_Mold_Or_Form_Value(const RELVAL *v, uint32_t mold_flags,
                                bool form);

inline OXLSTR *Copy_Mold_Value(const RELVAL *v, uint32_t mold_flags) {
    return Copy_Mold_Or_Form_Value(v, mold_flags, false);
}

inline OXLSTR *Copy_Form_Value(const RELVAL *v, uint32_t mold_flags) {
    return Copy_Mold_Or_Form_Value(v, mold_flags, true);
}


//=//// ARRAYS ////////////////////////////////////////////////////////////=//

// Appends the mold of the cells from `index`, between the two characters of
// `delimiters` ("[]", "()", or two zero characters for none), following the
// newline markers of the cells and the array's newline-at-tail flag.  An
// array already being molded (a cycle) appends open, "..." and close.
void Mold_Array_At(OXLMOLD *mo, const OXLARR *a, uint32_t index,
                   const char *delimiters);

// Appends the form of the cells from `index`, separated by spaces.  With a
// context, a WORD! or GET-WORD! naming one of its keys stands for that
// key's variable, molded.
void Form_Array_At(OXLMOLD *mo, const OXLARR *a, uint32_t index,
                   OXLCTX *opt_context);

// Form_Array_At with no context, or Mold_Array_At in brackets.
void Mold_Or_Form_Array_At(OXLMOLD *mo, const OXLARR *a, uint32_t index,
                           bool form);

// Starts a new line at the current indentation: a space or tab at the end
// of the buffer becomes the line feed, and four spaces follow per level
// unless MOLD_FLAG_NO_INDENT is set.
void New_Indented_Line(OXLMOLD *mo);


//=//// CONSTRUCTION SYNTAX ///////////////////////////////////////////////=//

// "#[" (all) or "make ", the value's type word, a space.
void Pre_Mold_Core(OXLMOLD *mo, const RELVAL *v, bool all);

inline void Pre_Mold(OXLMOLD *mo, const RELVAL *v) {
    Pre_Mold_Core(mo, v, Get_Mold_Flag(mo, MOLD_FLAG_CONSTRUCT));
}

// A space and the 1-based index when the value's index is not 0, then "]"
// under MOLD_FLAG_CONSTRUCT.
void Post_Mold(OXLMOLD *mo, const RELVAL *v);

// "]" when all.
void End_Mold_Core(OXLMOLD *mo, bool all);

inline void End_Mold(OXLMOLD *mo) {
    End_Mold_Core(mo, Get_Mold_Flag(mo, MOLD_FLAG_CONSTRUCT));
}


//=//// DELIMIT ///////////////////////////////////////////////////////////=//

// Evaluates the array from `index` expression by expression and forms the
// results, joined by `delimiter` (null, BLANK!, CHAR! or TEXT!), into a
// TEXT! in out, or null when nothing was formed.  True when a throw is in
// progress.  It runs the evaluator, which does not exist yet: until then it
// fails naming itself.
bool Form_Reduce_Throws(OXLVAL *out, const OXLARR *a, uint32_t index,
                        OXLSPEC *specifier, const RELVAL *delimiter);


//=//// THE MOLD STACK ////////////////////////////////////////////////////=//

// The index of the pointer in a series of pointers, or -1.
int32_t Find_Pointer_In_Series(const OXLSER *s, const void *p);

// Appends the pointer, growing the series by 8 slots when full.
void Push_Pointer_To_Series(OXLSER *s, const void *p);

// Removes the pointer, which must be the last one.
void Drop_Pointer_From_Series(OXLSER *s, const void *p);


//=//// TRAPS /////////////////////////////////////////////////////////////=//

// What a trap records when it is set, and what it puts back after a
// failure: the buffer cut to the recorded length and size and terminated
// (its bookmark dropped), TG_Pushing_Mold cleared, the mold stack cut to
// its recorded depth.  Both accept a core without a mold buffer (nothing is
// recorded or restored then).
void Snap_Mold_State_For_Trap(uint32_t *buf_len, uint64_t *buf_size,
                              uint32_t *stack_len);
void Restore_Mold_State_For_Trap(uint32_t buf_len, uint64_t buf_size,
                                 uint32_t stack_len);


//=//// TEXT FORMS OF STRINGS AND CHARACTERS (s-mold-hooks.cpp) ///////////=//

// Appends string series s from a codepoint index as a TEXT! literal: quoted
// with caret escapes, or braced when long, holding a double quote or more
// than two line feeds.
void Mold_Text_Series_At(OXLMOLD *mo, OXLSTR *s, uint32_t index);

// Appends one codepoint as it stands inside a literal; `parenthesise`
// writes every codepoint from 127 up in the ^(hex) form.
void Mold_Uni_Char(OXLMOLD *mo, uint32_t c, bool parenthesise);

// Writes the upper-case hex digits of n (none for 0) and returns the
// address after them.
uint8_t *Form_Uni_Hex(uint8_t *out, uint64_t n);

// "%" and the text of a FILE! from its index, escaping with %XX what a
// file name cannot hold literally.
void Mold_File_Text(OXLMOLD *mo, const RELVAL *file);

// Appends the spelling of an ANY-WORD!.
void Mold_Word_Spelling(OXLMOLD *mo, const RELVAL *word);


//=//// MOLD HOOKS (s-mold-hooks.cpp) /////////////////////////////////////=//

void MF_Logic(OXLMOLD *mo, const RELVAL *v, bool form);
void MF_Decimal(OXLMOLD *mo, const RELVAL *v, bool form);
void MF_Percent(OXLMOLD *mo, const RELVAL *v, bool form);
void MF_Integer(OXLMOLD *mo, const RELVAL *v, bool form);
void MF_Char(OXLMOLD *mo, const RELVAL *v, bool form);
void MF_String(OXLMOLD *mo, const RELVAL *v, bool form);
void MF_Word(OXLMOLD *mo, const RELVAL *v, bool form);
void MF_Set_word(OXLMOLD *mo, const RELVAL *v, bool form);
void MF_Get_word(OXLMOLD *mo, const RELVAL *v, bool form);
void MF_Sym_word(OXLMOLD *mo, const RELVAL *v, bool form);
void MF_Array(OXLMOLD *mo, const RELVAL *v, bool form);
void MF_Path(OXLMOLD *mo, const RELVAL *v, bool form);

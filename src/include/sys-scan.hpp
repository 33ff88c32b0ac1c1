// The lexical scanner: UTF-8 source text to values on the data stack and
// arrays.
//
// Three layers:
//
// - The tokenizer (`Scan_Next_Token`): skips white space and comments,
//   measures the next token with `Prescan_Token` and classifies it as one of
//   the `Oxl_Token` kinds, leaving its first byte in the scan state's
//   `begin` and the byte after it in `end`.  String tokens leave their
//   decoded text in the mold state the caller passes in.
// - The array builder (`Scan_To_Stack`): turns tokens into values through
//   the literal readers, assembles paths, quote levels, nested arrays with
//   their file and line, newline markers and construction syntax #[...].
// - The entry points: `Scan_UTF8_Managed` (a whole text into a managed
//   BLOCK! array), `Transcode_UTF8_Core` (the scanning half of TRANSCODE),
//   `Scan_Header` (the offset of a script's header keyword).
//
// Every byte of source is validated as UTF-8 as it is met: a malformed
// sequence anywhere (in a token, a string or a comment) fails Syntax
// bad-char naming the token.  The bytes 0xC0, 0xC1 and 0xF5-0xFF can never
// begin a valid sequence and are not white space.
//
// The scan state (`OXLSCAN`) is a small record the caller keeps on its own
// stack; it never owns memory.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"

struct OXLSTR;
struct OXLCTX;
struct OXLMOLD;
struct OXLFEED;


//=//// LEXICAL CLASSES ///////////////////////////////////////////////////=//
//
// One byte per input byte: class in the top three bits, value in the low
// five (entry = class * 32 + value).

enum Lex_Class : uint8_t {
    LEX_CLASS_DELIMIT = 0,
    LEX_CLASS_SPECIAL = 1,
    LEX_CLASS_WORD = 2,
    LEX_CLASS_NUMBER = 3
};

constexpr uint8_t LEX_SHIFT = 5;
constexpr uint8_t LEX_VALUE_MASK = 0x1F;

enum Lex_Delimit : uint8_t {
    LEX_DELIMIT_SPACE = 0,          // white space
    LEX_DELIMIT_END = 1,            // NUL
    LEX_DELIMIT_LINEFEED = 2,
    LEX_DELIMIT_RETURN = 3,
    LEX_DELIMIT_LEFT_PAREN = 4,
    LEX_DELIMIT_RIGHT_PAREN = 5,
    LEX_DELIMIT_LEFT_BRACKET = 6,
    LEX_DELIMIT_RIGHT_BRACKET = 7,
    LEX_DELIMIT_SEMICOLON = 8,
    LEX_DELIMIT_LEFT_BRACE = 9,
    LEX_DELIMIT_RIGHT_BRACE = 10,
    LEX_DELIMIT_DOUBLE_QUOTE = 11,
    LEX_DELIMIT_SLASH = 12,
    LEX_DELIMIT_UTF8_ERROR = 13     // assigned to no byte
};

enum Lex_Special : uint8_t {
    LEX_SPECIAL_AT = 0,
    LEX_SPECIAL_PERCENT = 1,
    LEX_SPECIAL_BACKSLASH = 2,
    LEX_SPECIAL_COLON = 3,
    LEX_SPECIAL_APOSTROPHE = 4,
    LEX_SPECIAL_LESSER = 5,
    LEX_SPECIAL_GREATER = 6,
    LEX_SPECIAL_PLUS = 7,
    LEX_SPECIAL_MINUS = 8,
    LEX_SPECIAL_BAR = 9,
    LEX_SPECIAL_BLANK = 10,         // underscore
    LEX_SPECIAL_PERIOD = 11,
    LEX_SPECIAL_COMMA = 12,
    LEX_SPECIAL_POUND = 13,
    LEX_SPECIAL_DOLLAR = 14,
    LEX_SPECIAL_WORD = 15           // the word flag of a prescan
};

extern const uint8_t Lex_Class_Table[256];

inline uint8_t GET_LEX_CLASS(uint8_t b) {
    return Lex_Class_Table[b] >> LEX_SHIFT;
}

inline uint8_t GET_LEX_VALUE(uint8_t b) {
    return Lex_Class_Table[b] & LEX_VALUE_MASK;
}

// Whether a byte may stand in an ISSUE! as written: word characters, digits
// and : ' < > + - | _ . , (not @ % \ # $ nor delimiters).
inline bool Is_Issue_Byte(uint8_t b) {
    switch (GET_LEX_CLASS(b)) {
      case LEX_CLASS_WORD:
      case LEX_CLASS_NUMBER:
        return true;
      case LEX_CLASS_SPECIAL:
        switch (GET_LEX_VALUE(b)) {
          case LEX_SPECIAL_COLON:
          case LEX_SPECIAL_APOSTROPHE:
          case LEX_SPECIAL_LESSER:
          case LEX_SPECIAL_GREATER:
          case LEX_SPECIAL_PLUS:
          case LEX_SPECIAL_MINUS:
          case LEX_SPECIAL_BAR:
          case LEX_SPECIAL_BLANK:
          case LEX_SPECIAL_PERIOD:
          case LEX_SPECIAL_COMMA:
            return true;
          default:
            return false;
        }
      default:
        return false;
    }
}

inline bool IS_LEX_DELIMIT(uint8_t b) {
    return GET_LEX_CLASS(b) == LEX_CLASS_DELIMIT;
}

// White space: exactly the entries that are 0.
inline bool IS_LEX_SPACE(uint8_t b) {
    return Lex_Class_Table[b] == 0;
}

inline bool IS_LEX_WORD_OR_NUMBER(uint8_t b) {
    return GET_LEX_CLASS(b) >= LEX_CLASS_WORD;
}

// A hex digit: an entry above 0x40 whose value is non-zero or whose class
// is the digits'.
inline bool IS_LEX_HEX_DIGIT(uint8_t b) {
    uint8_t e = Lex_Class_Table[b];
    return e > 0x40
        and ((e & LEX_VALUE_MASK) != 0 or (e >> LEX_SHIFT) == LEX_CLASS_NUMBER);
}

inline uint32_t LEX_FLAG(uint8_t value) {
    return uint32_t{1} << value;
}


//=//// TOKENS ////////////////////////////////////////////////////////////=//

enum Oxl_Token : uint8_t {
    TOKEN_END_OF_SCRIPT = 0,
    TOKEN_NEWLINE,
    TOKEN_BLANK,
    TOKEN_GET,
    TOKEN_SET,
    TOKEN_SYM,
    TOKEN_WORD,
    TOKEN_LOGIC,
    TOKEN_INTEGER,
    TOKEN_DECIMAL,
    TOKEN_PERCENT,
    TOKEN_GET_GROUP_BEGIN,
    TOKEN_SYM_GROUP_BEGIN,
    TOKEN_GROUP_END,
    TOKEN_GROUP_BEGIN,
    TOKEN_GET_BLOCK_BEGIN,
    TOKEN_SYM_BLOCK_BEGIN,
    TOKEN_BLOCK_END,
    TOKEN_BLOCK_BEGIN,
    TOKEN_MONEY,
    TOKEN_TIME,
    TOKEN_DATE,
    TOKEN_CHAR,
    TOKEN_APOSTROPHE,
    TOKEN_STRING,
    TOKEN_BINARY,
    TOKEN_PAIR,
    TOKEN_TUPLE,
    TOKEN_FILE,
    TOKEN_EMAIL,
    TOKEN_URL,
    TOKEN_ISSUE,
    TOKEN_TAG,
    TOKEN_PATH,
    TOKEN_CONSTRUCT,
    TOKEN_MAX
};
static_assert(TOKEN_MAX == 35);
static_assert(TOKEN_BLOCK_BEGIN == 18 and TOKEN_CONSTRUCT == 34);

// The 35 names, then a null entry.
extern const char *const Token_Names[TOKEN_MAX + 1];


//=//// SCAN STATE ////////////////////////////////////////////////////////=//

constexpr uint32_t SCAN_FLAG_NEXT = 1;     // this level stops after one value
constexpr uint32_t SCAN_FLAG_ONLY = 2;     // every level stops after one value
constexpr uint32_t SCAN_FLAG_RELAXED = 4;  // failures become ERROR! values

struct OXLSCAN {
    uint8_t mode;                    // ']' ')' '/' or 0 at the top level
    OXLFEED *feed;                   // API feed, or null for plain text
    const uint8_t *begin;            // current token; resume point; null at end
    const uint8_t *end;              // byte after the current token
    uint32_t line;
    const uint8_t *line_head;        // first byte of the current line
    uint32_t start_line;             // line where the current level began
    const uint8_t *start_line_head;
    OXLSTR *file;                    // recorded in every array made
    uint8_t pending_newline;         // next value gets NEWLINE_BEFORE
    uint32_t scan_flags;
    const uint8_t *plain_end;        // see Init_Scan_State, else null
};

// For NUL-terminated text: the byte at `size` must be NUL, and a zero byte
// before it fails (see Fail_If_Zero_Byte_In_Source).  Text of plain ASCII
// without CR (like the boot block and most scripts) sets `plain_end` to its
// terminator: no token of it can hold bad UTF-8 or a CR, so the tokenizer
// skips those checks and finds line ends with memchr.
void Init_Scan_State(
    OXLSCAN *ss, OXLSTR *file, uint32_t line, const uint8_t *utf8, size_t size);

// For an API feed, from its text item `begin`: at the end of each text
// item the tokenizer takes the next items of the feed's list (text goes on
// with the source, other items are loaded by the feed and pushed as
// values) until the end marker.  Words are bound through the feed's binder
// into its target context while the feed has one.
void Init_Va_Scan_State_Core(
    OXLSCAN *ss, OXLSTR *file, uint32_t line, const uint8_t *begin,
    OXLFEED *feed);


//=//// TOKENIZER /////////////////////////////////////////////////////////=//

// The next token of the scan state.  A string token pushes mo and leaves the
// decoded text in it; the caller drops mo before the next call.  A plain
// string (no escape, brace, line break or byte above 0x7F between its
// delimiters) leaves mo unpushed: its text is its bytes between ss->begin
// and ss->end, less the delimiters.
Oxl_Token Scan_Next_Token(OXLMOLD *mo, OXLSCAN *ss);

// Pushes mo and appends the decoded text of the string whose opener (a
// double quote or an open brace) is at src.  Returns the position after the
// closer, or null when the text is not a complete string; adds the line
// feeds crossed to ss->line only on success.
const uint8_t *Scan_String_Push_Mold(
    OXLMOLD *mo, const uint8_t *src, OXLSCAN *ss);

// One character at src, escapes included; null when there is none.  A hex
// escape of a surrogate fails (null); one of zero gives 0, and one above
// U+10FFFF gives its value (0xFFFFFFFF past 32 bits): string readers
// refuse both, a CHAR! literal fails codepoint-too-high for the latter.
const uint8_t *Scan_Escaped_Char(uint32_t *out, const uint8_t *src);

void Startup_Scanner(void);
void Shutdown_Scanner(void);


//=//// ARRAY BUILDER /////////////////////////////////////////////////////=//

// One level: values on the data stack until the end of the text or the
// level's closer; ss->begin is left after the last token used.
void Scan_To_Stack(OXLSCAN *ss);

// The same, but a failure becomes an ERROR! pushed after the values scanned
// before it, and the level ends after the token at fault (a stack overflow
// leaves the rest of the text unread, so every enclosing level ends too).
void Scan_To_Stack_Relaxed(OXLSCAN *ss);

// The nested level after an opener, popped into a managed array that
// records the file and the line of the opener.
OXLARR *Scan_Child_Array(OXLSCAN *ss, uint8_t closer);

// All values of NUL-terminated text (NUL at `size`) in a managed BLOCK!
// array, with file and line and the tail-newline flag.
OXLARR *Scan_UTF8_Managed(OXLSTR *file, const uint8_t *utf8, size_t size);

// The most cells a construction-syntax value may ask to be made with (a
// capacity, a bitset's bit count): loading data never allocates more than
// this on its word.
constexpr int64_t CONSTRUCT_MAX_CAPACITY = 1 << 20;


//=//// TRANSCODE /////////////////////////////////////////////////////////=//

// The scanning half of TRANSCODE over the bytes of `utf8` (NUL at `size`),
// with the SCAN_FLAG_* bits in `flags`.  Without NEXT or ONLY, out becomes a
// managed BLOCK! of all values; with one of them, out is the one value
// scanned or NULL when there was none.  *line_inout gives the first line
// and receives the line reached.  Returns the number of bytes consumed
// (the offset of the resume point; `size` at the tail).
size_t Transcode_UTF8_Core(
    RELVAL *out, OXLSTR *file, uint32_t *line_inout,
    const uint8_t *utf8, size_t size, uint32_t flags);

// Offset of the script header (the keyword OXLAN followed by a block) in
// the text, or -1.  The byte at `size` must be NUL.
int64_t Scan_Header(const uint8_t *utf8, size_t size);


//=//// SYNTAX ERRORS /////////////////////////////////////////////////////=//
//
// Each returns the error with its near field set to "(line N) " and that
// line of source; the caller raises it with fail.

OXLCTX *Error_Scan_Invalid(OXLSCAN *ss, Oxl_Token token);
OXLCTX *Error_Scan_Missing(OXLSCAN *ss, uint8_t wanted);
OXLCTX *Error_Scan_Extra(OXLSCAN *ss, uint8_t seen);
OXLCTX *Error_Scan_Mismatch(OXLSCAN *ss, uint8_t wanted, uint8_t seen);

// Syntax bad-char for bytes that are not UTF-8: arg1 is the token's text
// from ss->begin to ss->end with each malformed byte shown as U+FFFD.
OXLCTX *Error_Scan_Bad_Char(OXLSCAN *ss);

// Source bytes (a BINARY! given to TRANSCODE, LOAD or MAKE BLOCK!) may hold
// a zero byte, which would end the scan there in silence: fails Syntax
// bad-char naming its position and line instead (l-transcode.cpp).
void Fail_If_Zero_Byte_In_Source(
    const uint8_t *utf8, size_t size, uint32_t line);

// Sets the error's near to "(line N) " and the line from line_head (leading
// white space skipped) up to the first NUL, CR or LF; a line longer than
// SCAN_NEAR_MAX_CODEPOINTS is cut there and "..." appended.
void Set_Error_Near_Line(OXLCTX *error, uint32_t line, const uint8_t *line_head);

constexpr uint32_t SCAN_NEAR_MAX_CODEPOINTS = 200;

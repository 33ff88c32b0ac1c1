// The mold hooks of the core datatypes: LOGIC!, DECIMAL!, PERCENT!,
// INTEGER!, CHAR!, the six string kinds, the four word kinds, the eight
// array kinds and the four path kinds; and the text forms of strings and
// characters that they share (quoted or braced literals with caret
// escapes, file names with %XX escapes).

#include <cstring>

#include "sys-mold.hpp"
#include "sys-ext.hpp"
#include "sys-panic.hpp"
#include "sys-scan.hpp"
#include "sys-text.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-logic.hpp"


//=//// ESCAPE TABLES /////////////////////////////////////////////////////=//

namespace {

inline void Append_Char(OXLMOLD *mo, char c) {
    Append_Ascii_Len(mo->series, &c, 1);
}

}  // namespace


//=//// CHARACTERS AND TEXT ///////////////////////////////////////////////=//

uint8_t *Form_Uni_Hex(uint8_t *out, uint64_t n)
{
    uint8_t digits[16];
    uint32_t count = 0;
    for (; n != 0; n >>= 4)
        digits[count++] = static_cast<uint8_t>("0123456789ABCDEF"[n & 0xF]);
    while (count != 0)
        *out++ = digits[--count];
    return out;
}

void Mold_Uni_Char(OXLMOLD *mo, uint32_t c, bool parenthesise)
{
    if (c < 127 and c != 30) {
        if (c < TEXT_ESCAPE_COUNT and Text_Escape_Table[c] != 0) {
            char esc[2] = {'^', static_cast<char>(Text_Escape_Table[c])};
            Append_Ascii_Len(mo->series, esc, 2);
        }
        else
            Append_Char(mo, static_cast<char>(c));
        return;
    }

    // The record separator and the byte-order mark are invisible or
    // mistaken for structure by other tools, so they are always spelled.
    if (parenthesise or c == 30 or c == 0xFEFF) {
        uint8_t buf[16] = {'^', '('};
        uint8_t *bp = Form_Uni_Hex(buf + 2, c);
        *bp++ = ')';
        Append_Ascii_Len(mo->series, reinterpret_cast<char *>(buf),
                         static_cast<uint32_t>(bp - buf));
        return;
    }
    Append_Codepoint(mo->series, c);
}

void Mold_Text_Series_At(OXLMOLD *mo, OXLSTR *s, uint32_t index)
{
    uint32_t len = STR_LEN(s);
    if (index >= len) {
        Append_Ascii_Len(mo->series, "\"\"", 2);
        return;
    }

    const uint8_t *at = STR_AT(s, index);

    uint32_t opens = 0;
    uint32_t closes = 0;
    bool unmatched_close = false;
    uint32_t quotes = 0;
    uint32_t line_feeds = 0;

    const uint8_t *cp = at;
    for (uint32_t n = index; n < len; ++n) {
        uint32_t c;
        cp = Next_UTF8_Codepoint(cp, &c);
        switch (c) {
          case '{': ++opens; break;
          case '}':
            ++closes;
            if (closes > opens)
                unmatched_close = true;
            break;
          case '"': ++quotes; break;
          case '\n': ++line_feeds; break;
          default: break;
        }
    }

    bool unbalanced = unmatched_close or opens != closes;
    bool parenthesise = Get_Mold_Flag(mo, MOLD_FLAG_CONSTRUCT);
    bool braced = len - index > 50 or quotes != 0 or line_feeds > 2;

    // The buffer may move as it grows, but `s` is never the buffer, so the
    // walk over its bytes stays valid.
    OXL_ASSERT(s != mo->series);
    cp = at;
    if (not braced) {
        Append_Char(mo, '"');
        for (uint32_t n = index; n < len; ++n) {
            uint32_t c;
            cp = Next_UTF8_Codepoint(cp, &c);
            Mold_Uni_Char(mo, c, parenthesise);
        }
        Append_Char(mo, '"');
        return;
    }

    Append_Char(mo, '{');
    for (uint32_t n = index; n < len; ++n) {
        uint32_t c;
        cp = Next_UTF8_Codepoint(cp, &c);
        switch (c) {
          case '\n':
          case '"':
            Append_Char(mo, static_cast<char>(c));
            break;
          case '{':
          case '}':
            if (unbalanced)
                Append_Char(mo, '^');
            Append_Char(mo, static_cast<char>(c));
            break;
          default:
            Mold_Uni_Char(mo, c, parenthesise);
            break;
        }
    }
    Append_Char(mo, '}');
}

namespace {

// A file's name with what cannot stand in an unquoted file escaped.
void Mold_File_Name(OXLMOLD *mo, const RELVAL *file)
{
    OXLSTR *s = Cell_String_Series(file);
    uint32_t len = STR_LEN(s);
    const uint8_t *cp = Cell_UTF8_At(file);
    for (uint32_t n = VAL_INDEX(file); n < len; ++n) {
        uint32_t c;
        cp = Next_UTF8_Codepoint(cp, &c);
        if (c < URL_ESCAPE_COUNT and (Url_Escape_Table[c] & ESC_FILE))
            Form_Hex_Esc(mo, static_cast<uint8_t>(c));
        else
            Append_Codepoint(mo->series, c);
    }
}

}  // namespace

void Mold_File_Text(OXLMOLD *mo, const RELVAL *file)
{
    Append_Char(mo, '%');
    Mold_File_Name(mo, file);
}



//=//// SCALARS ///////////////////////////////////////////////////////////=//

void MF_Logic(OXLMOLD *mo, const RELVAL *v, bool form)
{
    const char *word = VAL_LOGIC(v) ? "true" : "false";
    if (form) {
        Append_Ascii(mo->series, word);
        return;
    }
    Append_Ascii_Len(mo->series, "#[", 2);
    Append_Ascii(mo->series, word);
    Append_Char(mo, ']');
}

void MF_Integer(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;
    char buf[NUMBER_TEXT_BUF_SIZE];
    uint32_t len = Emit_Integer(buf, Cell_Int64(v));
    Append_Ascii_Len(mo->series, buf, len);
}

namespace {

void Mold_Decimal_Core(OXLMOLD *mo, const RELVAL *v, int flags)
{
    char buf[NUMBER_TEXT_BUF_SIZE];
    char point = Get_Mold_Flag(mo, MOLD_FLAG_DECIMAL_COMMA) ? ',' : '.';
    uint32_t len = Emit_Decimal(
        buf, Cell_Decimal(v), flags, point, mo->decimal_digits);
    Append_Ascii_Len(mo->series, buf, len);
}

}  // namespace

void MF_Decimal(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;
    Mold_Decimal_Core(mo, v, 0);
}

void MF_Percent(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;
    Mold_Decimal_Core(mo, v, DEC_MOLD_PERCENT);
}

void MF_Char(OXLMOLD *mo, const RELVAL *v, bool form)
{
    uint32_t c = Cell_Codepoint_Ref(v);
    if (form) {
        Append_Codepoint(mo->series, c);  // a NUL cannot enter a string
        return;
    }
    Append_Ascii_Len(mo->series, "#\"", 2);
    Mold_Uni_Char(mo, c, Get_Mold_Flag(mo, MOLD_FLAG_CONSTRUCT));
    Append_Char(mo, '"');
}


//=//// STRINGS ///////////////////////////////////////////////////////////=//
//
// Every string kind molds to text that scans back as an equal value of its
// kind.  File names and e-mail addresses escape with %XX what their readers
// decode; URLs, tags and issues are read as written, so one that the
// scanner would read as something else (an empty one included) molds in
// construction syntax, #[url! "..."].

namespace {

void Mold_String_Construct(OXLMOLD *mo, const RELVAL *v)
{
    Pre_Mold_Core(mo, v, true);
    Mold_Text_Series_At(mo, Cell_String_Series(v), VAL_INDEX(v));
    Append_Char(mo, ']');
}

inline bool Is_Ascii_Alpha(uint8_t b) {
    return (b >= 'a' and b <= 'z') or (b >= 'A' and b <= 'Z');
}

inline bool Is_Ascii_Digit(uint8_t b) {
    return b >= '0' and b <= '9';
}

// A scheme of letters, digits, + - and . after a letter, a colon, and text
// that the scanner keeps in one token: before the first slash no
// delimiter at all, after it none that ends a URL (white space, brackets,
// parentheses).
bool Url_Scans_As_Itself(const uint8_t *bp, uint32_t size)
{
    if (size == 0 or not Is_Ascii_Alpha(bp[0]))
        return false;
    uint32_t i = 1;
    while (i < size and (Is_Ascii_Alpha(bp[i]) or Is_Ascii_Digit(bp[i])
        or bp[i] == '+' or bp[i] == '-' or bp[i] == '.'))
    {
        ++i;
    }
    if (i == size or bp[i] != ':')
        return false;
    ++i;
    if (i == size)
        return false;  // a word and a colon read as a SET-WORD!

    bool past_slash = false;
    for (; i < size; ++i) {
        uint8_t b = bp[i];
        if (not IS_LEX_DELIMIT(b))
            continue;
        if (b == '/') {
            past_slash = true;
            continue;
        }
        if (not past_slash or GET_LEX_VALUE(b) <= LEX_DELIMIT_RIGHT_BRACKET)
            return false;
    }
    return true;
}

// The text between the brackets of a tag literal: it must not begin like
// one of the words made of < (white space, <, =, >, or - and | followed by
// a delimiter), must have no > outside double quotes and its quotes
// closed, and no CR.
bool Tag_Scans_As_Itself(const uint8_t *bp, uint32_t size)
{
    if (size == 0)
        return false;
    uint8_t c1 = bp[0];
    if (IS_LEX_SPACE(c1) or c1 == '\n' or c1 == '\r' or c1 == ']' or c1 == ')'
        or c1 == '<' or c1 == '=' or c1 == '>')
    {
        return false;
    }
    if ((c1 == '-' or c1 == '|') and size > 1 and IS_LEX_DELIMIT(bp[1]))
        return false;

    bool in_quotes = false;
    for (uint32_t i = 0; i < size; ++i) {
        if (bp[i] == '"')
            in_quotes = not in_quotes;
        else if (bp[i] == '>' and not in_quotes)
            return false;
        else if (bp[i] == '\r')
            return false;
    }
    return not in_quotes;
}

// Word characters, digits and : ' < > + - | _ . , only.
bool Issue_Scans_As_Itself(const uint8_t *bp, uint32_t size)
{
    if (size == 0)
        return false;
    for (uint32_t i = 0; i < size; ++i)
        if (not Is_Issue_Byte(bp[i]))
            return false;
    return true;
}

// An e-mail address reads as one when an at sign stands after its first
// byte: that one stays, the others and everything the scanner would end
// the token on are written %XX, as is a first byte that would begin a tag
// or a quote.  False, with nothing written, when there is no such at sign.
bool Mold_Email_Text(OXLMOLD *mo, const uint8_t *bp, uint32_t size)
{
    const uint8_t *at = size > 1
        ? static_cast<const uint8_t *>(memchr(bp + 1, '@', size - 1))
        : nullptr;
    if (at == nullptr)
        return false;

    const uint8_t *tail = bp + size;
    for (const uint8_t *cp = bp; cp < tail; ) {
        const uint8_t *here = cp;
        uint32_t c;
        cp = Next_UTF8_Codepoint(cp, &c);
        bool escape = c < URL_ESCAPE_COUNT and (
            (Url_Escape_Table[c] & ESC_EMAIL)
            or (c == '@' and here != at)
            or (here == bp and (c == '<' or c == '\''))
        );
        if (escape)
            Form_Hex_Esc(mo, static_cast<uint8_t>(c));
        else
            Append_Codepoint(mo->series, c);
    }
    return true;
}

}  // namespace

void MF_String(OXLMOLD *mo, const RELVAL *v, bool form)
{
    Oxl_Kind kind = CELL_KIND(v);
    OXL_ASSERT(ANY_STRING_KIND(kind));
    OXLSTR *s = Cell_String_Series(v);

    if (Get_Mold_Flag(mo, MOLD_FLAG_CONSTRUCT) and VAL_INDEX(v) != 0) {
        // Read back by the two-item construction form of MAKE: the whole
        // string and the position.
        Pre_Mold_Core(mo, v, true);
        Append_Char(mo, '[');
        Mold_Text_Series_At(mo, s, 0);
        Post_Mold(mo, v);
        Append_Char(mo, ']');
        return;
    }

    if (form and kind != OXL_TAG) {
        Append_String(mo->series, v, UINT32_MAX);
        return;
    }

    uint32_t size;
    const uint8_t *bp = VAL_LEN_AT(v) == 0 ? STR_TAIL(s) : Cell_UTF8_Size_At(&size, v);
    if (VAL_LEN_AT(v) == 0)
        size = 0;

    switch (kind) {
      case OXL_TEXT:
        Mold_Text_Series_At(mo, s, VAL_INDEX(v));
        break;

      case OXL_FILE:
        if (size == 0)
            Append_Ascii_Len(mo->series, "%\"\"", 3);
        else
            Mold_File_Text(mo, v);
        break;

      case OXL_EMAIL:
        // The bytes are copied by the molder one at a time: the mold
        // buffer is never the string, so they do not move.
        if (not Mold_Email_Text(mo, bp, size))
            Mold_String_Construct(mo, v);
        break;

      case OXL_URL:
        if (Url_Scans_As_Itself(bp, size))
            Append_String(mo->series, v, UINT32_MAX);
        else
            Mold_String_Construct(mo, v);
        break;

      case OXL_TAG:
        if (form or Tag_Scans_As_Itself(bp, size)) {
            Append_Char(mo, '<');
            Append_String(mo->series, v, UINT32_MAX);
            Append_Char(mo, '>');
        }
        else
            Mold_String_Construct(mo, v);
        break;

      case OXL_ISSUE:
        if (Issue_Scans_As_Itself(bp, size)) {
            Append_Char(mo, '#');
            Append_String(mo->series, v, UINT32_MAX);
        }
        else
            Mold_String_Construct(mo, v);
        break;

      default:
        panic(v);
    }
}


//=//// WORDS /////////////////////////////////////////////////////////////=//
//
// Words mold and form alike, with their decoration.

void Mold_Word_Spelling(OXLMOLD *mo, const RELVAL *word)
{
    Append_Spelling(mo->series, VAL_WORD_SPELLING(word));
}

void MF_Word(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;
    Mold_Word_Spelling(mo, v);
}

void MF_Set_word(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;
    Mold_Word_Spelling(mo, v);
    Append_Char(mo, ':');
}

void MF_Get_word(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;
    Append_Char(mo, ':');
    Mold_Word_Spelling(mo, v);
}

void MF_Sym_word(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;
    Append_Char(mo, '@');
    Mold_Word_Spelling(mo, v);
}


//=//// ARRAYS AND PATHS //////////////////////////////////////////////////=//

void MF_Array(OXLMOLD *mo, const RELVAL *v, bool form)
{
    const OXLARR *a = Cell_Array(v);
    uint32_t index = VAL_INDEX(v);

    if (form) {
        Form_Array_At(mo, a, index, nullptr);
        return;
    }

    if (Get_Mold_Flag(mo, MOLD_FLAG_CONSTRUCT) and index != 0) {
        // Read back by the two-item construction form of MAKE: the whole
        // array and the position.
        Pre_Mold_Core(mo, v, true);
        Append_Char(mo, '[');
        Mold_Array_At(mo, a, 0, "[]");
        Post_Mold(mo, v);
        Append_Char(mo, ']');
        return;
    }

    const char *sigil_before = "";
    const char *sigil_after = "";
    const char *delimiters;
    bool block;
    switch (CELL_KIND(v)) {
      case OXL_BLOCK: delimiters = "[]"; block = true; break;
      case OXL_SYM_BLOCK: sigil_before = "@"; delimiters = "[]"; block = true; break;
      case OXL_SET_BLOCK: sigil_after = ":"; delimiters = "[]"; block = true; break;
      case OXL_GET_BLOCK: sigil_before = ":"; delimiters = "[]"; block = true; break;
      case OXL_GROUP: delimiters = "()"; block = false; break;
      case OXL_SYM_GROUP: sigil_before = "@"; delimiters = "()"; block = false; break;
      case OXL_SET_GROUP: sigil_after = ":"; delimiters = "()"; block = false; break;
      case OXL_GET_GROUP: sigil_before = ":"; delimiters = "()"; block = false; break;
      default:
        panic("Unknown array kind passed to MF_Array");
    }

    // /ONLY drops the brackets of the outermost block alone: the flag is
    // used up here, so nested blocks keep theirs.
    if (block and Get_Mold_Flag(mo, MOLD_FLAG_ONLY)) {
        Clear_Mold_Flag(mo, MOLD_FLAG_ONLY);
        delimiters = "\0\0";
    }

    Append_Ascii(mo->series, sigil_before);
    Mold_Array_At(mo, a, index, delimiters);
    Append_Ascii(mo->series, sigil_after);
}

void MF_Path(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;  // a path's elements are always molded

    const OXLARR *a = Cell_Array(v);
    if (Find_Pointer_In_Series(TG_Mold_Stack, a) != -1) {
        Append_Ascii_Len(mo->series, ".../...", 7);
        return;
    }
    Push_Pointer_To_Series(TG_Mold_Stack, a);

    Oxl_Kind kind = CELL_KIND(v);
    if (kind == OXL_GET_PATH)
        Append_Char(mo, ':');
    else if (kind == OXL_SYM_PATH)
        Append_Char(mo, '@');

    uint32_t len = ARR_LEN(a);
    for (uint32_t i = 0; i < len; ++i) {
        const RELVAL *item = ARR_AT(a, i);
        if (KIND_BYTE(item) == OXL_FILE and VAL_LEN_AT(item) != 0) {
            // Unquoted, the slash after a file would read as part of it.
            Append_Ascii_Len(mo->series, "%\"", 2);
            Mold_File_Name(mo, item);
            Append_Char(mo, '"');
        }
        else if (KIND_BYTE(item) != OXL_BLANK)
            Mold_Value(mo, item);
        if (i + 1 < len)
            Append_Char(mo, '/');
    }

    if (kind == OXL_SET_PATH)
        Append_Char(mo, ':');

    Drop_Pointer_From_Series(TG_Mold_Stack, a);
}

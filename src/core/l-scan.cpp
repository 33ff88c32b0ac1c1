// The lexical scanner: tokens, arrays, paths, quote levels, construction
// syntax, TRANSCODE's scanning, script headers and syntax errors.
//
// One pass over NUL-terminated UTF-8.  The tokenizer measures and
// classifies; Scan_To_Stack makes one value per token on the data stack and
// pops nested levels into arrays stamped with file and line.  Text that is
// not valid UTF-8 is refused where it is met (Syntax bad-char).

#include <cstdio>
#include <cstring>

#include "sys-scan.hpp"

#include "sys-bind.hpp"
#include "sys-feed.hpp"
#include "sys-gc.hpp"

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-panic.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "sys-mold.hpp"
#include "sys-string-build.hpp"
#include "sys-scan-types.hpp"
#include "sys-ext.hpp"
#include "sys-text.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"


//=//// LEXICAL CLASS TABLE ///////////////////////////////////////////////=//

static constexpr uint8_t Lex(uint8_t cls, uint8_t value) {
    return static_cast<uint8_t>((cls << LEX_SHIFT) | value);
}

static constexpr auto Make_Lex_Class_Table() {
    struct { uint8_t t[256]; } r{};

    // Every byte starts as a word character; the rest is carved out.
    for (int i = 0; i < 256; ++i)
        r.t[i] = Lex(LEX_CLASS_WORD, 0);

    for (int i = 0x01; i <= 0x20; ++i)
        r.t[i] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_SPACE);
    r.t[0x7F] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_SPACE);

    r.t[0x00] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_END);
    r.t['\n'] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_LINEFEED);
    r.t['\r'] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_RETURN);
    r.t['('] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_LEFT_PAREN);
    r.t[')'] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_RIGHT_PAREN);
    r.t['['] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_LEFT_BRACKET);
    r.t[']'] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_RIGHT_BRACKET);
    r.t[';'] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_SEMICOLON);
    r.t['{'] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_LEFT_BRACE);
    r.t['}'] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_RIGHT_BRACE);
    r.t['"'] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_DOUBLE_QUOTE);
    r.t['/'] = Lex(LEX_CLASS_DELIMIT, LEX_DELIMIT_SLASH);

    r.t['@'] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_AT);
    r.t['%'] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_PERCENT);
    r.t['\\'] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_BACKSLASH);
    r.t[':'] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_COLON);
    r.t['\''] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_APOSTROPHE);
    r.t['<'] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_LESSER);
    r.t['>'] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_GREATER);
    r.t['+'] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_PLUS);
    r.t['-'] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_MINUS);
    r.t['|'] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_BAR);
    r.t['_'] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_BLANK);
    r.t['.'] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_PERIOD);
    r.t[','] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_COMMA);
    r.t['#'] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_POUND);
    r.t['$'] = Lex(LEX_CLASS_SPECIAL, LEX_SPECIAL_DOLLAR);

    for (int i = 0; i <= 9; ++i)
        r.t['0' + i] = Lex(LEX_CLASS_NUMBER, static_cast<uint8_t>(i));
    for (int i = 0; i < 6; ++i) {
        r.t['A' + i] = Lex(LEX_CLASS_WORD, static_cast<uint8_t>(10 + i));
        r.t['a' + i] = Lex(LEX_CLASS_WORD, static_cast<uint8_t>(10 + i));
    }

    // 0x80-0xFF stay word characters, 0xC0, 0xC1 and 0xF5-0xFF included:
    // those can never begin valid UTF-8, and the validation of the token
    // that holds them refuses them instead of letting them pass as space.
    return r;
}

static constexpr auto Lex_Table_Built = Make_Lex_Class_Table();

const uint8_t Lex_Class_Table[256] = {
#define L(i) Lex_Table_Built.t[i]
#define L8(i) L(i), L(i + 1), L(i + 2), L(i + 3), L(i + 4), L(i + 5), L(i + 6), L(i + 7)
#define L64(i) L8(i), L8(i + 8), L8(i + 16), L8(i + 24), L8(i + 32), L8(i + 40), L8(i + 48), L8(i + 56)
    L64(0), L64(64), L64(128), L64(192)
#undef L64
#undef L8
#undef L
};

static_assert(Lex_Table_Built.t['0'] == 0x60);
static_assert(Lex_Table_Built.t['A'] == 0x4A);
static_assert(Lex_Table_Built.t['@'] == 0x20);
static_assert(Lex_Table_Built.t['('] == 0x04);
static_assert(Lex_Table_Built.t[0xC0] == 0x40 and Lex_Table_Built.t[0xFF] == 0x40);


//=//// TOKEN NAMES ///////////////////////////////////////////////////////=//

const char *const Token_Names[TOKEN_MAX + 1] = {
    "end-of-script", "newline", "blank", "get", "set", "sym", "word",
    "logic", "integer", "decimal", "percent", "get-group-begin",
    "sym-group-begin", "group-end", "group-begin", "get-block-begin",
    "sym-block-begin", "block-end", "block-begin", "money", "time", "date",
    "char", "apostrophe", "string", "binary", "pair", "tuple", "file",
    "email", "url", "issue", "tag", "path", "construct",
    nullptr
};

void Startup_Scanner(void)
{
    uint32_t n = 0;
    while (Token_Names[n] != nullptr)
        ++n;
    if (n != TOKEN_MAX)
        panic("Token_Names does not have one name per token");
}

void Shutdown_Scanner(void)
{
}


//=//// FAILING A SCAN ////////////////////////////////////////////////////=//
//
// A syntax error leaves the bounds of the token at fault in the scan
// state: ss->begin at its first byte, ss->end just past it (null when the
// text ran out).  A relaxed level resumes at ss->end, so the resume point
// belongs to the level whose state failed; nested scans (child levels,
// construction syntax, the readers and MAKE hooks it calls) work on states
// of their own and cannot move it.

[[noreturn]] static void Fail_Scan(OXLSCAN *ss, OXLCTX *error) {
    OXL_ASSERT(ss->begin == nullptr or ss->end == nullptr or ss->end >= ss->begin);
    (void)ss;
    fail(error);
}


//=//// SCAN STATES ///////////////////////////////////////////////////////=//

static OXLSTR *Anonymous_File(void) {
    return Canon_Of_Symbol(SYM_ANONYMOUS);
}

// True when no byte of the text is above 0x7F or a CR.  Reads 32 bytes at
// a time: a pass over the whole text costs less than checking each
// token's bytes as it is scanned.
static bool Is_Plain_Ascii_Without_Cr(const uint8_t *utf8, size_t size) {
    if (memchr(utf8, '\r', size) != nullptr)
        return false;
    const uint8_t *bp = utf8;
    const uint8_t *ep = utf8 + size;
    uint64_t high = 0;
    for (; ep - bp >= 32; bp += 32) {
        uint64_t w[4];
        memcpy(w, bp, sizeof w);
        high |= w[0] | w[1] | w[2] | w[3];
    }
    for (; bp < ep; ++bp)
        high |= *bp;
    return (high & UINT64_C(0x8080808080808080)) == 0;
}

void Init_Scan_State(
    OXLSCAN *ss, OXLSTR *file, uint32_t line, const uint8_t *utf8, size_t size)
{
    OXL_ASSERT(utf8[size] == '\0');
    (void)size;
    ss->mode = 0;
    ss->feed = nullptr;
    ss->begin = utf8;
    ss->end = nullptr;
    ss->line = line;
    ss->line_head = utf8;
    ss->start_line = line;
    ss->start_line_head = utf8;
    ss->file = file ? file : Anonymous_File();
    ss->pending_newline = 0;
    ss->scan_flags = 0;
    Fail_If_Zero_Byte_In_Source(utf8, size, line);
    ss->plain_end = Is_Plain_Ascii_Without_Cr(utf8, size) ? utf8 + size : nullptr;
}

void Init_Va_Scan_State_Core(
    OXLSCAN *ss, OXLSTR *file, uint32_t line, const uint8_t *begin,
    OXLFEED *feed)
{
    ss->mode = 0;
    ss->feed = feed;
    ss->begin = begin;
    ss->end = nullptr;
    ss->line = line;
    ss->line_head = nullptr;
    ss->start_line = line;
    ss->start_line_head = nullptr;
    ss->file = file ? file : Anonymous_File();
    ss->pending_newline = 0;
    ss->scan_flags = 0;
    ss->plain_end = nullptr;  // fragments are checked token by token
}


//=//// UTF-8 VALIDATION AND LOSSY TEXT ///////////////////////////////////=//

// Scan_UTF8_Sequence with a size bound, and each trailing byte checked to
// be a continuation byte (the bound alone lets some leads pair with ASCII).
static const uint8_t *Scan_UTF8_Bounded(
    uint32_t *out, const uint8_t *bp, const uint8_t *ep)
{
    size_t remaining = static_cast<size_t>(ep - bp);
    const uint8_t *last = Scan_UTF8_Sequence(out, bp, &remaining);
    if (last == nullptr)
        return nullptr;
    for (const uint8_t *cp = bp + 1; cp <= last; ++cp)
        if (not Is_Continuation_Byte(*cp))
            return nullptr;
    return last;
}

// The first byte in [bp, ep) that does not begin a valid UTF-8 sequence
// lying wholly inside the range, or null.
static const uint8_t *Find_Bad_UTF8(const uint8_t *bp, const uint8_t *ep) {
    while (bp < ep) {
        if (*bp < 0x80) {
            ++bp;
            continue;
        }
        uint32_t c;
        const uint8_t *last = Scan_UTF8_Bounded(&c, bp, ep);
        if (last == nullptr)
            return bp;
        bp = last + 1;
    }
    return nullptr;
}

// Appends [bp, ep) to the mold buffer: valid sequences as they are, each
// byte that does not begin one as U+FFFD.  With `line_only` it stops at the
// first CR or LF; otherwise CRs are left out.  A NUL always stops it.
static void Append_Lossy_UTF8(
    OXLSTR *buf, const uint8_t *bp, const uint8_t *ep, bool line_only)
{
    while (bp < ep and *bp != '\0') {
        uint8_t b = *bp;
        if (b < 0x80) {
            if (b == '\r' or b == '\n') {
                if (line_only)
                    return;
                if (b == '\r') {
                    ++bp;
                    continue;
                }
            }
            Append_Codepoint(buf, b);
            ++bp;
            continue;
        }
        uint32_t c;
        const uint8_t *last = Scan_UTF8_Bounded(&c, bp, ep);
        if (last == nullptr) {
            Append_Codepoint(buf, 0xFFFD);
            ++bp;
            continue;
        }
        Append_Codepoint(buf, c);
        bp = last + 1;
    }
}

// out becomes a TEXT! of [bp, ep), lossy as above.
static void Init_Lossy_Text(RELVAL *out, const uint8_t *bp, const uint8_t *ep) {
    OXLMOLD mo{};
    Push_Mold(&mo);
    Append_Lossy_UTF8(mo.series, bp, ep, false);
    Init_Any_String_At(out, OXL_TEXT, Pop_Molded_String(&mo), 0);
}

static void Init_Ascii_Text(RELVAL *out, const char *ascii) {
    const uint8_t *bp = reinterpret_cast<const uint8_t *>(ascii);
    Init_Lossy_Text(out, bp, bp + strlen(ascii));
}


//=//// SYNTAX ERRORS /////////////////////////////////////////////////////=//

void Set_Error_Near_Line(OXLCTX *error, uint32_t line, const uint8_t *line_head)
{
    if (line_head == nullptr)
        return;  // an API feed before its first text

    OXLMOLD mo{};
    Push_Mold(&mo);

    char prefix[32];
    snprintf(prefix, sizeof prefix, "(line %u) ", static_cast<unsigned>(line));
    Append_Ascii(mo.series, prefix);

    const uint8_t *cp = line_head;
    while (IS_LEX_SPACE(*cp))
        ++cp;

    // Every error of a level carries its line, and a relaxed scan makes an
    // error per unclosed level, so a long line is cut: copying it whole
    // would make the errors of deeply nested text quadratic in its size.
    const uint8_t *ep = cp;
    uint32_t codepoints = 0;
    while (*ep != '\0' and *ep != '\r' and *ep != '\n') {
        if (not Is_Continuation_Byte(*ep)) {
            if (codepoints == SCAN_NEAR_MAX_CODEPOINTS)
                break;
            ++codepoints;
        }
        ++ep;
    }
    Append_Lossy_UTF8(mo.series, cp, ep, true);
    if (*ep != '\0' and *ep != '\r' and *ep != '\n')
        Append_Ascii(mo.series, "...");

    Init_Any_String_At(ERR_NEAR(error), OXL_TEXT, Pop_Molded_String(&mo), 0);
}

OXLCTX *Error_Scan_Invalid(OXLSCAN *ss, Oxl_Token token)
{
    uint32_t dsp = DSP;
    RELVAL *arg1 = DS_PUSH();
    Init_Ascii_Text(arg1, Token_Names[token]);
    RELVAL *arg2 = DS_PUSH();
    if (ss->begin != nullptr and ss->end != nullptr)
        Init_Lossy_Text(arg2, ss->begin, ss->end);
    else
        Init_Ascii_Text(arg2, "");

    OXLCTX *error = Error_Scan_Invalid(KNOWN(arg1), KNOWN(arg2));
    Trim_Data_Stack_To(dsp);
    Set_Error_Near_Line(error, ss->line, ss->line_head);
    return error;
}

static void Init_One_Char_Text(RELVAL *out, uint8_t c) {
    uint8_t buf[2] = {c, 0};
    Init_Lossy_Text(out, buf, buf + 1);
}

OXLCTX *Error_Scan_Missing(OXLSCAN *ss, uint8_t wanted)
{
    uint32_t dsp = DSP;
    RELVAL *arg1 = DS_PUSH();
    Init_One_Char_Text(arg1, wanted);
    OXLCTX *error = Error_Scan_Missing(KNOWN(arg1));
    Trim_Data_Stack_To(dsp);
    if (wanted == ']' or wanted == ')')
        Set_Error_Near_Line(error, ss->start_line, ss->start_line_head);
    else
        Set_Error_Near_Line(error, ss->line, ss->line_head);
    return error;
}

OXLCTX *Error_Scan_Extra(OXLSCAN *ss, uint8_t seen)
{
    uint32_t dsp = DSP;
    RELVAL *arg1 = DS_PUSH();
    Init_One_Char_Text(arg1, seen);
    OXLCTX *error = Error_Scan_Extra(KNOWN(arg1));
    Trim_Data_Stack_To(dsp);
    Set_Error_Near_Line(error, ss->line, ss->line_head);
    return error;
}

OXLCTX *Error_Scan_Mismatch(OXLSCAN *ss, uint8_t wanted, uint8_t seen)
{
    uint32_t dsp = DSP;
    RELVAL *arg1 = DS_PUSH();
    Init_Char_Cell_May_Fail(arg1, wanted);
    RELVAL *arg2 = DS_PUSH();
    Init_Char_Cell_May_Fail(arg2, seen);
    OXLCTX *error = Error_Scan_Mismatch(KNOWN(arg1), KNOWN(arg2));
    Trim_Data_Stack_To(dsp);
    Set_Error_Near_Line(error, ss->start_line, ss->start_line_head);
    return error;
}

OXLCTX *Error_Scan_Bad_Char(OXLSCAN *ss)
{
    uint32_t dsp = DSP;
    RELVAL *arg1 = DS_PUSH();
    Init_Lossy_Text(arg1, ss->begin, ss->end);
    OXLCTX *error = Error_Bad_Char(KNOWN(arg1));
    Trim_Data_Stack_To(dsp);
    Set_Error_Near_Line(error, ss->line, ss->line_head);
    return error;
}

[[noreturn]] static void Fail_Invalid(OXLSCAN *ss, Oxl_Token token) {
    Fail_Scan(ss, Error_Scan_Invalid(ss, token));
}

[[noreturn]] static void Fail_Illegal_Cr_At(
    OXLSCAN *ss, const uint8_t *cr, const uint8_t *start)
{
    ss->end = cr + 1;  // the token at fault runs through the CR
    Fail_Scan(ss, Error_Illegal_Cr(cr, start));
}

// The bytes from bp to the first NUL, CR or LF.
static const uint8_t *Line_End(const uint8_t *bp) {
    while (*bp != '\0' and *bp != '\r' and *bp != '\n')
        ++bp;
    return bp;
}


//=//// CHARACTERS AND STRINGS ////////////////////////////////////////////=//

static bool Match_Ascii_Caseless(const uint8_t *bp, const char *word) {
    for (; *word != '\0'; ++bp, ++word) {
        uint8_t b = *bp;
        if (b >= 'A' and b <= 'Z')
            b = static_cast<uint8_t>(b - 'A' + 'a');
        if (b != static_cast<uint8_t>(*word))
            return false;
    }
    return true;
}

struct Escape_Name {
    const char *name;
    uint32_t codepoint;
};

static const Escape_Name Escape_Names[] = {
    {"line", 10}, {"tab", 9}, {"page", 12}, {"escape", 27}, {"esc", 27},
    {"back", 8}, {"del", 127}, {"null", 0}
};

const uint8_t *Scan_Escaped_Char(uint32_t *out, const uint8_t *src)
{
    uint8_t b = *src;

    if (b >= 0x80) {
        const uint8_t *last = Scan_UTF8_Sequence(out, src, nullptr);
        return last ? last + 1 : nullptr;
    }
    if (b == '\0')
        return nullptr;
    if (b != '^') {
        *out = b;
        return src + 1;
    }

    ++src;
    b = *src;
    switch (b) {
      case '\0':
        return nullptr;
      case '/': *out = 10; return src + 1;
      case '-': *out = 9; return src + 1;
      case '!': *out = 30; return src + 1;
      case '^': *out = 94; return src + 1;
      case '~': *out = 127; return src + 1;

      case '(': {
        const uint8_t *cp = src + 1;

        // Hex digits.  Zero is given back (a CHAR! may be NUL; strings
        // refuse it), and so is a value past U+10FFFF, as 0xFFFFFFFF when
        // it does not even fit in 32 bits, for the caller to refuse; a
        // surrogate is not a character.
        uint32_t n = 0;
        bool overflow = false;
        const uint8_t *hp = cp;
        while (IS_LEX_HEX_DIGIT(*hp)) {
            uint32_t digit = GET_LEX_VALUE(*hp);  // digits and a-f alike
            if (n > (UINT32_MAX >> 4))
                overflow = true;
            n = (n << 4) + digit;
            ++hp;
        }
        if (*hp == ')' and hp != cp) {
            if (Is_Surrogate_Codepoint(n))
                return nullptr;
            *out = overflow ? UINT32_MAX : n;
            return hp + 1;
        }

        for (const Escape_Name &e : Escape_Names) {
            size_t len = strlen(e.name);
            if (Match_Ascii_Caseless(cp, e.name) and cp[len] == ')') {
                *out = e.codepoint;
                return cp + len + 1;
            }
        }
        return nullptr;
      }

      default:
        break;
    }

    if (b == '@' or (b >= 'A' and b <= 'Z') or (b >= 'a' and b <= 'z')
        or b == '[' or b == '\\' or b == ']' or b == '_')
    {
        uint32_t upper = (b >= 'a' and b <= 'z') ? b - 'a' + 'A' : b;
        *out = upper - 64;
        return src + 1;
    }

    // Any other byte stands for itself; a lead byte of a sequence becomes a
    // codepoint of its own and its continuation bytes fail after it.
    *out = b;
    return src + 1;
}

// An ASCII byte that a string scan appends as it is: none that ends the
// string, counts lines or braces, escapes, or is not ASCII.
static constexpr bool Plain_String_Byte_Rule(uint32_t b)
{
    return (b >= 0x20 or b == '\t') and b < 0x80
        and b != '"' and b != '^' and b != '{' and b != '}';
}

static constexpr auto Make_Plain_String_Byte_Table() {
    struct { bool t[256]; } table{};
    for (uint32_t b = 0; b < 256; ++b)
        table.t[b] = Plain_String_Byte_Rule(b);
    return table;
}

static constexpr auto Plain_String_Bytes = Make_Plain_String_Byte_Table();

static inline bool Is_Plain_String_Byte(uint8_t b)
{
    return Plain_String_Bytes.t[b];
}

// The string scanner; *bad_utf8 is set when it stopped on bytes that are
// not UTF-8 (rather than on a missing closer or a bad escape).
static const uint8_t *Scan_String_Core(
    OXLMOLD *mo, const uint8_t *src, OXLSCAN *ss, const uint8_t **bad_utf8)
{
    *bad_utf8 = nullptr;
    Push_Mold(mo);

    const uint8_t *opener = src;
    uint8_t closer = (*src == '{') ? '}' : '"';
    ++src;

    uint32_t depth = 0;
    uint32_t lines = 0;

    for (;;) {
        uint8_t b = *src;
        if (b == closer and depth == 0)
            break;

        uint32_t c;
        switch (b) {
          case '\0':
            return nullptr;

          case '\n':
            if (closer == '"')
                return nullptr;
            ++lines;
            c = b;
            ++src;
            break;

          case '\r':
            Fail_Illegal_Cr_At(ss, src, opener);

          case '^': {
            const uint8_t *after = Scan_Escaped_Char(&c, src);
            if (after == nullptr) {
                if (src[1] >= 0x80)
                    *bad_utf8 = src + 1;
                return nullptr;
            }
            if (c == 0 or c > UNI_MAX_LEGAL_UTF32)
                return nullptr;  // zero never enters a string
            if (src[1] >= 0x80) {  // a caret before a lead byte
                if (Find_Bad_UTF8(src + 1, after) != nullptr) {
                    *bad_utf8 = src + 1;
                    return nullptr;
                }
            }
            src = after;
            break;
          }

          case '{':
            if (closer == '}')
                ++depth;
            c = b;
            ++src;
            break;

          case '}':
            if (closer == '}')
                --depth;  // depth 0 ended the string above
            c = b;
            ++src;
            break;

          default:
            if (b >= 0x80) {
                const uint8_t *last = Scan_UTF8_Sequence(&c, src, nullptr);
                if (last == nullptr) {
                    *bad_utf8 = src;
                    return nullptr;
                }
                src = last + 1;
            }
            else {
                // A run of plain ASCII goes in whole: as many codepoints
                // as bytes, each appended as it is.
                const uint8_t *run = src;
                do
                    ++src;
                while (Is_Plain_String_Byte(*src));
                Append_Ascii_Len(
                    mo->series, reinterpret_cast<const char *>(run),
                    static_cast<uint32_t>(src - run));
                continue;
            }
            break;
        }
        Append_Codepoint(mo->series, c);
    }

    ss->line += lines;
    return src + 1;
}

// The position after the closer of a plain string (one whose bytes between
// the delimiters are all plain: its text is those bytes), or null when the
// string needs the full scan.
static const uint8_t *Scan_Plain_String(const uint8_t *src)
{
    uint8_t closer = (*src == '{') ? '}' : '"';
    const uint8_t *cp = src + 1;
    while (Is_Plain_String_Byte(*cp))
        ++cp;
    if (*cp != closer or static_cast<uint64_t>(cp - src) >= MAX_SERIES_BYTES)
        return nullptr;  // the full scan handles (or refuses) it
    return cp + 1;
}

const uint8_t *Scan_String_Push_Mold(
    OXLMOLD *mo, const uint8_t *src, OXLSCAN *ss)
{
    const uint8_t *bad;
    return Scan_String_Core(mo, src, ss, &bad);
}

// A string scan that failed on bytes that are not UTF-8 reports them;
// the other failures are the caller's to report.
static void Check_String_Bad_UTF8(OXLSCAN *ss, const uint8_t *bad) {
    if (bad == nullptr)
        return;
    ss->end = Line_End(bad);
    if (ss->end == bad)
        ss->end = bad + 1;
    Fail_Scan(ss, Error_Scan_Bad_Char(ss));
}


//=//// PRESCAN ///////////////////////////////////////////////////////////=//

// Skips white space and measures the token at ss->begin: sets ss->begin to
// its first byte and ss->end to where the walk stopped; returns the prescan
// flags (LEX_FLAG of each special character after the first byte, and the
// word flag).  In line in the tokenizer, which calls it for every token.
[[gnu::always_inline]] static inline uint32_t Prescan_Token(OXLSCAN *ss)
{
    const uint8_t *cp = ss->begin;
    while (IS_LEX_SPACE(*cp))
        ++cp;
    ss->begin = cp;

    uint32_t flags = 0;
    bool first = true;
    for (;;) {
        uint8_t b = *cp;
        switch (GET_LEX_CLASS(b)) {
          case LEX_CLASS_DELIMIT:
            ss->end = first ? cp + 1 : cp;
            return flags;

          case LEX_CLASS_SPECIAL:
            if (not first)
                flags |= LEX_FLAG(GET_LEX_VALUE(b));
            ++cp;
            break;

          case LEX_CLASS_WORD:
            flags |= LEX_FLAG(LEX_SPECIAL_WORD);
            while (IS_LEX_WORD_OR_NUMBER(*cp))
                ++cp;
            break;

          case LEX_CLASS_NUMBER:
            while (GET_LEX_CLASS(*cp) == LEX_CLASS_NUMBER)
                ++cp;
            break;
        }
        first = false;
    }
}


//=//// CLASSIFICATION ////////////////////////////////////////////////////=//

static inline bool Has(uint32_t flags, Lex_Special s) {
    return (flags & LEX_FLAG(s)) != 0;
}

static inline bool Only_Word_Flag(uint32_t flags) {
    return flags == LEX_FLAG(LEX_SPECIAL_WORD);
}

static const uint8_t *Find_Byte(const uint8_t *bp, const uint8_t *ep, uint8_t b) {
    for (; bp < ep; ++bp)
        if (*bp == b)
            return bp;
    return nullptr;
}

// Whether the byte after an operator or a colon ends the token there.
static inline bool Is_Delimit(uint8_t b) {
    return IS_LEX_DELIMIT(b);
}

static Oxl_Token Word_Rule(
    OXLSCAN *ss, uint32_t flags, Oxl_Token t, const uint8_t *start)
{
    if (Has(flags, LEX_SPECIAL_COLON)) {
        if (t != TOKEN_WORD)
            return t;

        const uint8_t *colon = Find_Byte(start, ss->end, ':');
        if (colon != nullptr) {
            uint8_t after = colon[1];
            if (Is_Delimit(after) and after != '/') {
                if (Has(flags, LEX_SPECIAL_AT) or Has(flags, LEX_SPECIAL_PERCENT)
                    or Has(flags, LEX_SPECIAL_BACKSLASH)
                    or Has(flags, LEX_SPECIAL_COMMA)
                    or Has(flags, LEX_SPECIAL_POUND)
                    or Has(flags, LEX_SPECIAL_DOLLAR))
                    Fail_Invalid(ss, TOKEN_WORD);
                return TOKEN_SET;
            }
        }

        // A URL: past a slash it runs to white space or a bracket.
        if (*ss->end == '/') {
            const uint8_t *ep = ss->end;
            while (not (IS_LEX_DELIMIT(*ep) and GET_LEX_VALUE(*ep) <= 7))
                ++ep;
            ss->end = ep;
        }
        return TOKEN_URL;
    }

    if (Has(flags, LEX_SPECIAL_AT))
        return TOKEN_EMAIL;
    if (Has(flags, LEX_SPECIAL_DOLLAR))
        return TOKEN_MONEY;

    if (Has(flags, LEX_SPECIAL_PERCENT) or Has(flags, LEX_SPECIAL_BACKSLASH)
        or Has(flags, LEX_SPECIAL_COMMA) or Has(flags, LEX_SPECIAL_POUND))
        Fail_Invalid(ss, t);

    if (Has(flags, LEX_SPECIAL_LESSER)) {
        if (start[0] == '=' and start[1] == '<' and Is_Delimit(start[2]))
            return TOKEN_WORD;
        const uint8_t *lt = Find_Byte(start, ss->end, '<');
        if (lt != nullptr) {
            uint8_t after = lt[1];
            if (after == '/' or (not Is_Delimit(after)
                and after != '<' and after != '=' and after != '>'))
            {
                // What stays before the tag follows the greater-than rule
                // below: a<b> is the word a, then the tag <b>, but a>b<c>
                // is no word (a>b alone is none).
                const uint8_t *gt = Find_Byte(start, lt, '>');
                if (gt != nullptr
                    and not (start[0] == '=' and start[1] == '>' and start + 2 == lt))
                    Fail_Invalid(ss, t);
                ss->end = lt;
                return t;
            }
        }
        Fail_Invalid(ss, t);
    }

    if (Has(flags, LEX_SPECIAL_GREATER)) {
        if (start[0] == '=' and start[1] == '>' and Is_Delimit(start[2]))
            return TOKEN_WORD;
        Fail_Invalid(ss, t);
    }

    return t;
}

// A binary's braces after a base and number sign, or after a number sign.
static Oxl_Token Scan_Binary_Braces(
    OXLMOLD *mo, OXLSCAN *ss, const uint8_t *brace)
{
    const uint8_t *bad;
    const uint8_t *after = Scan_String_Core(mo, brace, ss, &bad);
    if (after == nullptr) {
        Check_String_Bad_UTF8(ss, bad);
        ss->end = Line_End(brace);
        Fail_Scan(ss, Error_Scan_Missing(ss, '}'));
    }
    ss->end = after;
    return TOKEN_BINARY;
}

static Oxl_Token Number_Rule(
    OXLMOLD *mo, OXLSCAN *ss, uint32_t flags, const uint8_t *start)
{
    if (flags == 0)
        return TOKEN_INTEGER;
    if (Has(flags, LEX_SPECIAL_AT))
        return TOKEN_EMAIL;

    if (Has(flags, LEX_SPECIAL_POUND)) {
        const char *forms[] = {"2#{", "16#{", "64#{"};
        for (const char *f : forms) {
            size_t n = strlen(f);
            if (strncmp(reinterpret_cast<const char *>(start), f, n) == 0)
                return Scan_Binary_Braces(mo, ss, start + n - 1);
        }
        Fail_Invalid(ss, TOKEN_INTEGER);
    }

    if (Has(flags, LEX_SPECIAL_COLON))
        return TOKEN_TIME;

    const uint8_t *ep = ss->end;
    if (Has(flags, LEX_SPECIAL_PERIOD)) {
        if (Find_Byte(start, ep, 'x'))
            return TOKEN_PAIR;
        if (Has(flags, LEX_SPECIAL_COMMA))
            return TOKEN_DECIMAL;
        const uint8_t *period = Find_Byte(start, ep, '.');
        if (period and Find_Byte(period + 1, ep, '.'))
            return TOKEN_TUPLE;
        return TOKEN_DECIMAL;
    }

    if (Has(flags, LEX_SPECIAL_COMMA)) {
        if (Find_Byte(start, ep, 'x'))
            return TOKEN_PAIR;
        return TOKEN_DECIMAL;
    }

    for (const uint8_t *cp = start; cp < ep; ++cp) {
        switch (*cp) {
          case '-':
            return TOKEN_DATE;
          case 'x': case 'X':
            return TOKEN_PAIR;
          case 'e': case 'E':
            return Find_Byte(cp, ep, 'x') ? TOKEN_PAIR : TOKEN_DECIMAL;
          case '%':
            return TOKEN_PERCENT;
          default:
            break;
        }
    }
    if (Has(flags, LEX_SPECIAL_APOSTROPHE))
        return TOKEN_INTEGER;  // digit separators, 1'000
    Fail_Invalid(ss, TOKEN_INTEGER);
}

// Classifies the token measured from ss->begin, as if it began at `cp`
// (a sign may stand before cp and stays part of the token).
static Oxl_Token Classify_At(
    OXLMOLD *mo, OXLSCAN *ss, uint32_t flags, const uint8_t *cp)
{
    uint8_t b = *cp;

    switch (GET_LEX_CLASS(b)) {
      case LEX_CLASS_WORD:
        if (Only_Word_Flag(flags))
            return TOKEN_WORD;
        return Word_Rule(ss, flags, TOKEN_WORD, cp);

      case LEX_CLASS_NUMBER:
        return Number_Rule(mo, ss, flags, cp);

      case LEX_CLASS_DELIMIT:
        break;  // handled by the caller

      case LEX_CLASS_SPECIAL:
        break;
    }

    // An at sign after the first byte makes an e-mail address, except in a
    // tag or after apostrophes.
    if (Has(flags, LEX_SPECIAL_AT) and b != '<' and b != '\'') {
        if (b == '@')
            Fail_Invalid(ss, TOKEN_EMAIL);
        return TOKEN_EMAIL;
    }

    uint8_t c1 = cp[1];

    switch (GET_LEX_VALUE(b)) {
      case LEX_SPECIAL_AT:
        if (c1 == '(') {
            ss->end = cp + 2;
            return TOKEN_SYM_GROUP_BEGIN;
        }
        if (c1 == '[') {
            ss->end = cp + 2;
            return TOKEN_SYM_BLOCK_BEGIN;
        }
        return Word_Rule(ss, flags, TOKEN_SYM, cp + 1);

      case LEX_SPECIAL_PERCENT: {
        if (*ss->end == '"') {
            const uint8_t *bad;
            const uint8_t *after = Scan_String_Core(mo, ss->end, ss, &bad);
            if (after == nullptr) {
                Check_String_Bad_UTF8(ss, bad);
                ss->end = Line_End(ss->end);
                Fail_Invalid(ss, TOKEN_FILE);
            }
            ss->end = after;
        }
        else if (*ss->end == '/') {
            const uint8_t *ep = ss->end;
            while (*ep == '/' or not IS_LEX_DELIMIT(*ep))
                ++ep;
            ss->end = ep;
        }
        return TOKEN_FILE;
      }

      case LEX_SPECIAL_BACKSLASH:
        Fail_Invalid(ss, TOKEN_WORD);

      case LEX_SPECIAL_COLON:
        if (c1 == '(') {
            ss->end = cp + 2;
            return TOKEN_GET_GROUP_BEGIN;
        }
        if (c1 == '[') {
            ss->end = cp + 2;
            return TOKEN_GET_BLOCK_BEGIN;
        }
        if (GET_LEX_CLASS(c1) == LEX_CLASS_NUMBER)
            return TOKEN_TIME;
        if (Only_Word_Flag(flags))
            return TOKEN_GET;
        if (c1 == '\'')
            Fail_Invalid(ss, TOKEN_WORD);
        if (c1 == '<' or c1 == '>') {
            const uint8_t *ep = cp + 2;
            if (*ep == '<' or *ep == '=' or *ep == '>')
                ++ep;
            if (not Is_Delimit(*ep))
                Fail_Invalid(ss, TOKEN_GET);
            ss->end = ep;
            return TOKEN_GET;
        }
        return Word_Rule(ss, flags, TOKEN_GET, cp + 1);

      case LEX_SPECIAL_APOSTROPHE: {
        const uint8_t *ep = cp;
        while (*ep == '\'')
            ++ep;
        ss->end = ep;
        return TOKEN_APOSTROPHE;
      }

      case LEX_SPECIAL_LESSER: {
        if (IS_LEX_SPACE(c1) or c1 == '\0' or c1 == '\n' or c1 == '\r'
            or c1 == ']' or c1 == ')')
        {
            ss->end = cp + 1;
            return TOKEN_WORD;
        }
        if (c1 == '<' or c1 == '=' or c1 == '>') {
            if (not Is_Delimit(cp[2]))
                Fail_Invalid(ss, TOKEN_WORD);
            ss->end = cp + 2;
            return TOKEN_WORD;
        }
        if ((c1 == '-' or c1 == '|') and Is_Delimit(cp[2])) {
            ss->end = cp + 2;
            return TOKEN_WORD;
        }

        // A tag runs to the first greater-than sign outside double quotes.
        const uint8_t *ep = cp + 1;
        bool in_quotes = false;
        for (; *ep != '\0'; ++ep) {
            if (*ep == '"')
                in_quotes = not in_quotes;
            else if (*ep == '>' and not in_quotes)
                break;
        }
        if (*ep == '\0') {
            ss->end = ep;
            Fail_Invalid(ss, TOKEN_TAG);
        }
        ss->end = ep + 1;
        return TOKEN_TAG;
      }

      case LEX_SPECIAL_GREATER:
        if (Is_Delimit(c1)) {
            ss->end = cp + 1;
            return TOKEN_WORD;
        }
        if (c1 == '>' or c1 == '=') {
            if (not Is_Delimit(cp[2]))
                Fail_Invalid(ss, TOKEN_WORD);
            ss->end = cp + 2;
            return TOKEN_WORD;
        }
        Fail_Invalid(ss, TOKEN_WORD);

      case LEX_SPECIAL_PLUS:
      case LEX_SPECIAL_MINUS: {
        if (Has(flags, LEX_SPECIAL_DOLLAR))
            return TOKEN_MONEY;
        if (Has(flags, LEX_SPECIAL_COLON)) {
            const uint8_t *colon = Find_Byte(cp, ss->end, ':');
            if (colon != nullptr and colon + 1 != ss->end)
                return TOKEN_TIME;
            if (ss->end - cp == 2 and c1 == ':')
                return Word_Rule(ss, flags, TOKEN_WORD, cp + 1);
        }
        if (GET_LEX_CLASS(c1) == LEX_CLASS_NUMBER)
            return Number_Rule(mo, ss, flags, cp + 1);
        if (IS_LEX_DELIMIT(c1) or GET_LEX_CLASS(c1) == LEX_CLASS_WORD)
            return Word_Rule(ss, flags, TOKEN_WORD, cp + 1);
        switch (c1) {
          case '.': case ',': case '#': case '$':
            return Classify_At(mo, ss, flags, cp + 1);
          case '+': case '-':
            return Word_Rule(ss, flags, TOKEN_WORD, cp + 1);
          case '>':
            if (not Is_Delimit(cp[2]))
                Fail_Invalid(ss, TOKEN_WORD);
            ss->end = cp + 2;
            return TOKEN_WORD;
          default:
            Fail_Invalid(ss, TOKEN_WORD);
        }
      }

      case LEX_SPECIAL_BAR:
        if (c1 == '>' and Is_Delimit(cp[2])) {
            ss->end = cp + 2;
            return TOKEN_WORD;
        }
        return Word_Rule(ss, flags, TOKEN_WORD, cp);

      case LEX_SPECIAL_BLANK:
        if (Is_Delimit(c1)) {
            ss->end = cp + 1;
            return TOKEN_BLANK;
        }
        return Word_Rule(ss, flags, TOKEN_WORD, cp);

      case LEX_SPECIAL_PERIOD:
      case LEX_SPECIAL_COMMA:
        flags |= LEX_FLAG(GET_LEX_VALUE(b));
        if (GET_LEX_CLASS(c1) == LEX_CLASS_NUMBER)
            return Number_Rule(mo, ss, flags, cp);
        if (b == '.')
            return Word_Rule(ss, flags, TOKEN_WORD, cp);
        Fail_Invalid(ss, TOKEN_WORD);

      case LEX_SPECIAL_POUND:
        if (c1 == '[') {
            ss->end = cp + 2;
            return TOKEN_CONSTRUCT;
        }
        if (c1 == '"') {
            uint32_t c;
            const uint8_t *after = Scan_Escaped_Char(&c, cp + 2);
            if (after != nullptr and *after == '"') {
                ss->end = after + 1;
                return TOKEN_CHAR;
            }
            ss->end = Line_End(cp);
            if (after == nullptr and Find_Bad_UTF8(cp, ss->end) != nullptr)
                Fail_Scan(ss, Error_Scan_Bad_Char(ss));
            Fail_Invalid(ss, TOKEN_CHAR);
        }
        if (c1 == '{')
            return Scan_Binary_Braces(mo, ss, cp + 1);
        if (cp != ss->begin)
            Fail_Invalid(ss, TOKEN_INTEGER);  // -#... and the like
        return TOKEN_ISSUE;

      case LEX_SPECIAL_DOLLAR:
        return TOKEN_MONEY;

      default:
        break;
    }
    panic("lexical table has a special character without a rule");
}


//=//// API FEEDS /////////////////////////////////////////////////////////=//
//
// Scanning the items of an embedding-API call: at the end of one text item
// the tokenizer takes the next items of the list.  A text item continues
// the source (a bracket opened in one may close in a later one); any other
// item is loaded by the feed's own rules and its value pushed where the scan
// stands, as one value of the current level; the end marker, loaded through
// the feed, ends the script and leaves the feed at its end.

// True with ss->begin at the next text item; false at the end of the list.
static bool Fetch_Next_Fragment(OXLSCAN *ss)
{
    OXLFEED *feed = ss->feed;
    while (feed->vaptr != nullptr) {
        const void *p = va_arg(*feed->vaptr, const void *);
        if (p != nullptr and Detect_Oxlan_Pointer(p) == DETECTED_AS_UTF8) {
            // The near text of an error shows the fragment it is in.
            ss->begin = static_cast<const uint8_t *>(p);
            ss->line_head = ss->begin;
            return true;
        }

        Classify_And_Load_Feed_Item(feed, p, false);
        if (IS_END(feed->value))
            return false;

        RELVAL *top = DS_PUSH();
        Copy_Cell_Value(top, feed->value);  // variadic cells are never relative
        if (ss->pending_newline) {
            ss->pending_newline = 0;
            Set_Cell_Flag(top, CELL_FLAG_NEWLINE_BEFORE);
        }
    }
    return false;
}

// A word scanned from API text is bound into the feed's target context: to
// the variable the context has; a word only lib has gets a new variable
// holding a copy of lib's value; any other word a new VOID! variable.
static void Bind_Scanned_Word(OXLFEED *feed, RELVAL *word)
{
    // Only the scan of API text sets the feed's binder, to one of its own.
    auto *binder = static_cast<Interning_Binder *>(feed->binder);
    OXLCTX *context = binder->context;
    const OXLSTR *canon = STR_CANON(VAL_WORD_SPELLING(word));

    int32_t n = Interning_Binder_Index(binder, canon);
    if (n > 0) {
        Set_Binding_May_Manage(word, NOD(context));
        PAYLOAD(Any, word).second.i32 = n;
        return;
    }

    Expand_Context(context, 1);
    RELVAL *var = Append_Context(context, word, nullptr);  // binds the word
    if (n < 0) {
        OXL_ASSERT(binder->lib != nullptr);
        Copy_Cell_Value(var, CTX_VAR(binder->lib, static_cast<uint32_t>(-n)));
        Drop_Binder_Index_Else_0(binder, canon);  // entered if filled
    }
    Enter_Binder_Index(binder, canon, static_cast<int32_t>(CTX_LEN(context)));
}


//=//// THE TOKENIZER /////////////////////////////////////////////////////=//

Oxl_Token Scan_Next_Token(OXLMOLD *mo, OXLSCAN *ss)
{
    for (;;) {
        if (ss->begin == nullptr) {
            if (ss->feed == nullptr or not Fetch_Next_Fragment(ss)) {
                ss->end = nullptr;
                return TOKEN_END_OF_SCRIPT;
            }
        }
        if (ss->line_head == nullptr) {  // the first text of an API feed
            ss->line_head = ss->begin;
            ss->start_line_head = ss->begin;
        }

        uint32_t flags = Prescan_Token(ss);
        const uint8_t *cp = ss->begin;
        uint8_t b = *cp;

        if (GET_LEX_CLASS(b) == LEX_CLASS_DELIMIT) {
            Oxl_Token token;
            switch (GET_LEX_VALUE(b)) {
              case LEX_DELIMIT_END:
                ss->begin = nullptr;
                continue;

              case LEX_DELIMIT_LINEFEED:
                ++ss->line;
                ss->end = cp + 1;
                token = TOKEN_NEWLINE;
                break;

              case LEX_DELIMIT_RETURN:
                ss->end = cp + 1;
                Fail_Illegal_Cr_At(ss, cp, ss->begin);

              case LEX_DELIMIT_LEFT_PAREN:
                token = TOKEN_GROUP_BEGIN;
                break;
              case LEX_DELIMIT_RIGHT_PAREN:
                token = TOKEN_GROUP_END;
                break;
              case LEX_DELIMIT_LEFT_BRACKET:
                token = TOKEN_BLOCK_BEGIN;
                break;
              case LEX_DELIMIT_RIGHT_BRACKET:
                token = TOKEN_BLOCK_END;
                break;

              case LEX_DELIMIT_SEMICOLON: {
                const uint8_t *ep;
                if (ss->plain_end != nullptr) {
                    ep = static_cast<const uint8_t *>(
                        memchr(cp, '\n', static_cast<size_t>(ss->plain_end - cp)));
                    if (ep == nullptr)
                        ep = ss->plain_end;
                }
                else
                    ep = Line_End(cp);
                ss->end = ep;
                if (ss->plain_end == nullptr and Find_Bad_UTF8(cp, ep) != nullptr)
                    Fail_Scan(ss, Error_Scan_Bad_Char(ss));
                if (*ep == '\r')
                    Fail_Illegal_Cr_At(ss, ep, cp);
                if (*ep == '\0') {
                    ss->begin = nullptr;
                    continue;
                }
                ++ss->line;
                ss->end = ep + 1;
                token = TOKEN_NEWLINE;
                break;
              }

              case LEX_DELIMIT_LEFT_BRACE:
              case LEX_DELIMIT_DOUBLE_QUOTE: {
                const uint8_t *after = Scan_Plain_String(cp);
                if (after != nullptr) {
                    ss->end = after;
                    return TOKEN_STRING;
                }
                const uint8_t *bad;
                after = Scan_String_Core(mo, cp, ss, &bad);
                if (after == nullptr) {
                    Check_String_Bad_UTF8(ss, bad);
                    ss->end = Line_End(cp + 1);
                    Fail_Scan(ss, Error_Scan_Missing(ss, b == '"' ? '"' : '}'));
                }
                ss->end = after;
                return TOKEN_STRING;
              }

              case LEX_DELIMIT_RIGHT_BRACE:
                Fail_Scan(ss, Error_Scan_Extra(ss, '}'));

              case LEX_DELIMIT_SLASH:
                token = TOKEN_PATH;
                break;

              default:
                // White space was skipped; no byte has the remaining value.
                panic("lexical table has a delimiter without a rule");
            }
            return token;
        }

        Oxl_Token token = Classify_At(mo, ss, flags, cp);

        // Strings and binaries were validated as they were decoded; every
        // other token's bytes are checked here.
        if (token != TOKEN_BINARY and ss->plain_end == nullptr
            and Find_Bad_UTF8(ss->begin, ss->end))
            Fail_Scan(ss, Error_Scan_Bad_Char(ss));

        return token;
    }
}


//=//// ARRAYS ////////////////////////////////////////////////////////////=//

static void Stamp_File_Line(OXLARR *a, OXLSTR *file, uint32_t line) {
    Set_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED);
    Set_Series_Flag(a, SERIES_FLAG_LINK_NODE_NEEDS_MARK);
    LINK(a).node = file;
    MISC(a).line = line;
}

// The values scanned from dsp + 1 up, in an array that keeps the line each
// of them was read on (Stamp_Lines_Since put it on the stack cells).
static OXLARR *Pop_Scanned_Array(
    uint32_t dsp, bool tail_newline, OXLSTR *file, uint32_t line)
{
    uintptr_t flags = NODE_FLAG_MANAGED | ARRAY_FLAG_CELL_LINES;
    if (tail_newline)
        flags |= ARRAY_FLAG_NEWLINE_AT_TAIL;
    // Scanned cells are specific (never relative), so each is copied in
    // line as it is, with the line it was read on.
    uint32_t n = DSP - dsp;
    OXLARR *a = New_Array_Core(n, flags);
    RELVAL *dest = ARR_HEAD(a);
    const RELVAL *src = DS_AT(dsp + 1);
    for (uint32_t i = 0; i < n; ++i) {
        OXL_ASSERT(KIND_BYTE(src + i) != OXL_NULLED);
        Copy_Cell_Value(dest + i, src + i);
        Set_Cell_Source_Line(dest + i, Cell_Source_Line(src + i));
    }
    Set_Array_Len_And_Terminate(a, n);
    Trim_Data_Stack_To(dsp);
    Stamp_File_Line(a, file, line);
    return a;
}

// The values a step of the scanner pushed were read on `line`, the line
// the step began on (a token never starts after a line break it crossed:
// line breaks are tokens of their own).
static void Stamp_Lines_Since(uint32_t dsp, uint32_t line)
{
    for (uint32_t i = dsp + 1; i <= DSP; ++i)
        Set_Cell_Source_Line(DS_AT(i), line);
}

OXLARR *Scan_Child_Array(OXLSCAN *ss, uint8_t closer)
{
    OXLSCAN child = *ss;
    child.start_line = ss->line;
    child.start_line_head = ss->line_head;
    child.pending_newline = 0;
    child.scan_flags &= ~SCAN_FLAG_NEXT;
    child.mode = closer;

    uint32_t dsp = DSP;
    if (child.scan_flags & SCAN_FLAG_RELAXED)
        Scan_To_Stack_Relaxed(&child);
    else
        Scan_To_Stack(&child);

    OXLARR *a = Pop_Scanned_Array(
        dsp, child.pending_newline != 0, ss->file, ss->line);

    ss->begin = child.begin;
    ss->end = child.end;
    ss->line = child.line;
    ss->line_head = child.line_head;
    return a;
}

static Oxl_Kind Kind_Of_Array_From_Token(Oxl_Token t) {
    switch (t) {
      case TOKEN_GROUP_BEGIN: return OXL_GROUP;
      case TOKEN_BLOCK_BEGIN: return OXL_BLOCK;
      case TOKEN_GET_GROUP_BEGIN: return OXL_GET_GROUP;
      case TOKEN_GET_BLOCK_BEGIN: return OXL_GET_BLOCK;
      case TOKEN_SYM_GROUP_BEGIN: return OXL_SYM_GROUP;
      case TOKEN_SYM_BLOCK_BEGIN: return OXL_SYM_BLOCK;
      default: break;
    }
    panic("not an array token");
}

static void Retype_Cell(RELVAL *v, Oxl_Kind kind) {
    *mutable_KIND_BYTE(v) = kind;
    *mutable_MIRROR_BYTE(v) = kind;
}

static void Init_Blank_Cell(RELVAL *out) {
    Reset_Cell_Header_Tracked(out, OXL_BLANK, 0);
}

static void Init_Quoted_Null(RELVAL *out, uint32_t depth) {
    Reset_Cell_Header_Tracked(out, OXL_NULLED, 0);
    Add_Quote_Levels(out, depth);
}

static bool Is_Path_Stop_Byte(uint8_t b) {
    return b == '\0' or IS_LEX_SPACE(b) or b == '\n' or b == '\r'
        or b == ')' or b == ']';
}


//=//// PATHS /////////////////////////////////////////////////////////////=//

static Oxl_Kind Plain_Kind_Of(Oxl_Kind k) {
    switch (k) {
      case OXL_GET_WORD: return OXL_WORD;
      case OXL_GET_GROUP: return OXL_GROUP;
      case OXL_GET_BLOCK: return OXL_BLOCK;
      case OXL_GET_PATH: return OXL_PATH;
      case OXL_SYM_WORD: return OXL_WORD;
      case OXL_SYM_GROUP: return OXL_GROUP;
      case OXL_SYM_BLOCK: return OXL_BLOCK;
      case OXL_SYM_PATH: return OXL_PATH;
      default: return k;
    }
}

// A path value over the array, at index 0 and unbound.  (Paths are not
// series values, so the series initializer does not take them.)
static void Init_Path_Cell(RELVAL *out, Oxl_Kind kind, OXLARR *a) {
    OXL_ASSERT(ANY_PATH_KIND(kind));
    if (not IS_SER_MANAGED(a))
        Manage_Series(a);
    Reset_Cell_Header_Tracked(out, kind, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, out).first.node = NOD(a);
    PAYLOAD(Any, out).second.u = 0;
    Init_Cell_Binding(out, nullptr);
}

static bool Is_Get_Kind(Oxl_Kind k) {
    return k == OXL_GET_WORD or k == OXL_GET_GROUP or k == OXL_GET_BLOCK
        or k == OXL_GET_PATH;
}

static bool Is_Sym_Kind(Oxl_Kind k) {
    return k == OXL_SYM_WORD or k == OXL_SYM_GROUP or k == OXL_SYM_BLOCK
        or k == OXL_SYM_PATH;
}

// A path level works on its parent's scan state, and construction syntax
// suspends the ONLY flag and the feed's binder while it scans its spec;
// whatever they change is put back when they are done, also when the scan
// fails through them (a relaxed level goes on with the same state).
class Scan_State_Restorer {
    OXLSCAN *ss;
    uint8_t mode;
    uint8_t pending_newline;
    uint32_t only;
    OXLBND *binder;

  public:
    explicit Scan_State_Restorer(OXLSCAN *s)
        : ss(s), mode(s->mode), pending_newline(s->pending_newline),
          only(s->scan_flags & SCAN_FLAG_ONLY),
          binder(s->feed ? s->feed->binder : nullptr)
    {}

    ~Scan_State_Restorer() {
        ss->mode = mode;
        ss->pending_newline = pending_newline;
        ss->scan_flags = (ss->scan_flags & ~SCAN_FLAG_ONLY) | only;
        if (ss->feed)
            ss->feed->binder = binder;
    }

    Scan_State_Restorer(const Scan_State_Restorer &) = delete;
    Scan_State_Restorer &operator=(const Scan_State_Restorer &) = delete;
};

// The top of the data stack is the head of a path; ss->begin is at the
// slash after it, or just past it when `slash_skipped`.  Collects the
// elements and leaves the path in the head's place.
static void Scan_Path_From_Head(
    OXLSCAN *ss, bool slash_skipped, const uint8_t *path_begin)
{
    uint32_t head_dsp = DSP;

    if (not slash_skipped) {
        OXL_ASSERT(*ss->begin == '/');
        ++ss->begin;
    }

    uint8_t b = *ss->begin;
    if (not (b == '\0' or IS_LEX_SPACE(b) or b == '\n' or b == '\r' or b == ';')) {
        Scan_State_Restorer restore(ss);
        ss->pending_newline = 0;
        ss->scan_flags &= ~SCAN_FLAG_ONLY;  // a path is one value
        ss->mode = '/';
        if (ss->scan_flags & SCAN_FLAG_RELAXED)
            Scan_To_Stack_Relaxed(ss);
        else
            Scan_To_Stack(ss);
    }

    uint32_t count = DSP - head_dsp;
    RELVAL *head = DS_AT(head_dsp);
    bool marked = KIND_BYTE(head) == OXL_BLANK
        and Get_Cell_Flag(head, NODE_FLAG_MARKED);
    if (marked)
        Clear_Cell_Flag(head, NODE_FLAG_MARKED);

    Oxl_Kind kind;
    OXLARR *a;

    if (count == 0) {
        Init_Blank_Cell(DS_PUSH());
        Set_Cell_Source_Line(DS_TOP, ss->line);
        a = Pop_Scanned_Array(head_dsp - 1, false, ss->file, ss->line);
        kind = marked ? OXL_GET_PATH : OXL_PATH;
    }
    else if (count == 1 and not marked and KIND_BYTE(head) == OXL_BLANK) {
        a = New_Array_Core(2, 0);
        Init_Blank_Cell(ARR_AT(a, 0));
        Copy_Cell_Value(ARR_AT(a, 1), DS_TOP);
        Set_Array_Len_And_Terminate(a, 2);
        Trim_Data_Stack_To(head_dsp - 1);
        kind = OXL_PATH;
    }
    else {
        Oxl_Kind head_kind = CELL_KIND(head);
        bool colon_after = ss->begin != nullptr and *ss->begin == ':';
        if (marked or Is_Get_Kind(head_kind) or Is_Sym_Kind(head_kind)) {
            kind = Is_Sym_Kind(head_kind) ? OXL_SYM_PATH : OXL_GET_PATH;
            if (not marked)
                Retype_Cell(head, Plain_Kind_Of(head_kind));
            if (colon_after) {
                ss->end = ss->begin + 1;
                ss->begin = path_begin;
                Fail_Invalid(ss, TOKEN_PATH);
            }
        }
        else if (colon_after) {
            kind = OXL_SET_PATH;
            ++ss->begin;
            ss->end = ss->begin;
        }
        else
            kind = OXL_PATH;
        a = Pop_Scanned_Array(head_dsp - 1, false, ss->file, ss->line);
    }

    Init_Path_Cell(DS_PUSH(), kind, a);
}


//=//// CONSTRUCTION SYNTAX ///////////////////////////////////////////////=//
//
// #[type! spec] builds data and nothing else: no code runs, nothing is
// opened, no word is added to any context.  The kinds below are the ones
// whose MAKE only arranges the data it is given; OBJECT! is made the way
// CONSTRUCT makes it (set-words and the values after them, as they stand).
// Ports, frames, modules, errors, actions, handles, varargs, events, custom
// and extension types are refused.  Sizes a spec asks for are bounded.

static bool Is_Constructible_Kind(Oxl_Kind k) {
    switch (k) {
      case OXL_BLANK: case OXL_LOGIC: case OXL_DECIMAL: case OXL_PERCENT:
      case OXL_MONEY: case OXL_CHAR: case OXL_TIME: case OXL_DATE:
      case OXL_INTEGER: case OXL_TUPLE: case OXL_PAIR: case OXL_DATATYPE:
      case OXL_TYPESET: case OXL_BITSET: case OXL_MAP:
      case OXL_BINARY: case OXL_TEXT: case OXL_FILE: case OXL_EMAIL:
      case OXL_URL: case OXL_TAG: case OXL_ISSUE:
      case OXL_OBJECT:
      case OXL_SYM_BLOCK: case OXL_SYM_GROUP: case OXL_SYM_PATH:
      case OXL_SYM_WORD: case OXL_BLOCK: case OXL_GROUP: case OXL_PATH:
      case OXL_WORD: case OXL_SET_BLOCK: case OXL_SET_GROUP:
      case OXL_SET_PATH: case OXL_SET_WORD: case OXL_GET_BLOCK:
      case OXL_GET_GROUP: case OXL_GET_PATH: case OXL_GET_WORD:
        return true;
      default:
        return false;
    }
}

// Kinds for which a number in the spec is a size to allocate.
static bool Is_Sized_Kind(Oxl_Kind k) {
    return k == OXL_BITSET or k == OXL_MAP or k == OXL_TYPESET
        or (k >= OXL_BINARY and k <= OXL_ISSUE)
        or (k >= OXL_SYM_BLOCK and k <= OXL_GET_WORD);
}

static bool Number_Exceeds_Construct_Limit(const RELVAL *v) {
    switch (KIND_BYTE(v)) {
      case OXL_INTEGER: {
        int64_t n = Cell_Int64(v);
        return n > CONSTRUCT_MAX_CAPACITY or n < -CONSTRUCT_MAX_CAPACITY;
      }
      case OXL_DECIMAL:
      case OXL_PERCENT: {
        double d = Cell_Decimal(v);
        return not (d <= static_cast<double>(CONSTRUCT_MAX_CAPACITY)
                    and d >= -static_cast<double>(CONSTRUCT_MAX_CAPACITY));
      }
      default:
        return false;
    }
}

// A size in the spec, or (for a bitset) a bit position in its block, that
// would make loading data allocate beyond the bound.
static bool Spec_Exceeds_Construct_Limit(Oxl_Kind kind, const RELVAL *spec) {
    if (not Is_Sized_Kind(kind))
        return false;
    if (Number_Exceeds_Construct_Limit(spec))
        return true;
    if (kind == OXL_BITSET and ANY_ARRAY_OR_PATH_KIND(CELL_KIND(spec))
        and KIND_BYTE(spec) < OXL_64)
    {
        for (const RELVAL *item = Cell_Array_At(spec); NOT_END(item); ++item)
            if (Number_Exceeds_Construct_Limit(item))
                return true;
    }
    return false;
}

[[noreturn]] static void Fail_Malconstruct(const RELVAL *block) {
    fail(Error_Malconstruct(KNOWN(block)));
}

// The items of a typeset's spec name datatypes and typesets (integer!,
// any-series!, 'word!): each such word is bound to lib, where MAKE reads
// its value without evaluating anything.  A word lib does not have (or no
// lib at all) makes the construction malformed; the other items (tags,
// datatype values) are MAKE's to judge.
static void Bind_Type_Names_To_Lib(const RELVAL *block, RELVAL *spec) {
    for (RELVAL *item = Cell_Array_At(spec); NOT_END(item); ++item) {
        RELVAL *word = VAL_UNESCAPED(item);
        if (CELL_KIND(word) != OXL_WORD)
            continue;
        if (Lib_Context == nullptr or Try_Bind_Word(Lib_Context, word) == 0)
            Fail_Malconstruct(block);
    }
}

// The top of the data stack is the BLOCK! of the construction spec; it is
// replaced by the value constructed.
static void Construct_Top_Value(void) {
    RELVAL *block = DS_TOP;
    OXLARR *a = Cell_Array(block);
    uint32_t len = ARR_LEN(a);

    if (len == 0 or KIND_BYTE(ARR_HEAD(a)) != OXL_WORD)
        Fail_Malconstruct(block);

    uint16_t sym = VAL_WORD_SYM(ARR_HEAD(a));

    if (sym == SYM_IMAGE_X)  // an extension type: its MAKE is not ours to run
        Fail_Malconstruct(block);

    if (sym >= 1 and sym < OXL_MAX) {
        Oxl_Kind kind = static_cast<Oxl_Kind>(sym);
        if (len != 2 or not Is_Constructible_Kind(kind))
            Fail_Malconstruct(block);

        const RELVAL *spec = ARR_AT(a, 1);
        if (Spec_Exceeds_Construct_Limit(kind, spec))
            Fail_Malconstruct(block);

        // Hooks may push on the data stack (and so move it): the result is
        // made in a guarded local cell, and the block found again by index.
        uint32_t dsp = DSP;
        Local_Cell out_cell;
        OXLVAL *out = &out_cell;
        Init_Blank_Cell(out);
        Push_Guard_Node(out);

        if (kind == OXL_OBJECT) {
            if (KIND_BYTE(spec) != OXL_BLOCK)
                Fail_Malconstruct(block);
            OXLCTX *c = Construct_Context_Managed(
                OXL_OBJECT, Cell_Array_At(spec), SPECIFIED, nullptr);
            Init_Object(out, c);
        }
        else if (ANY_PATH_KIND(kind)) {
            // MAKE of a path evaluates its block; here the path is made of
            // the values as they stand.
            if (KIND_BYTE(spec) != OXL_BLOCK)
                Fail_Malconstruct(block);
            TO_Hook hook = Kind_Hook_Table[kind].to;
            if (hook == nullptr)
                Fail_Malconstruct(block);
            if (hook(out, kind, KNOWN(spec)) != out)
                fail("MAKE during construction syntax not out cell");
        }
        else if (
            kind == OXL_DATATYPE and KIND_BYTE(spec) == OXL_WORD
            and not (VAL_WORD_SYM(spec) >= 1 and VAL_WORD_SYM(spec) < OXL_MAX)
        ){
            // Not a built-in type's name (MAKE knows those by their symbol):
            // an extension type such as image!, whose datatype lib holds.
            const RELVAL *var = Lib_Context == nullptr ? nullptr
                : Select_Canon_In_Context(Lib_Context, Cell_Word_Canon(spec));
            if (var == nullptr or KIND_BYTE(var) != OXL_DATATYPE)
                Fail_Malconstruct(block);
            Copy_Cell_Value(out, var);
        }
        else {
            if (kind == OXL_TYPESET and KIND_BYTE(spec) == OXL_BLOCK)
                Bind_Type_Names_To_Lib(block, ARR_AT(a, 1));

            MAKE_Hook hook = Kind_Hook_Table[kind].make;
            if (hook == nullptr)
                Fail_Malconstruct(block);
            OXL_R r = hook(out, kind, nullptr, KNOWN(spec));
            if (r == &PG_R_Thrown)
                fail("MAKE during construction syntax threw--illegal");
            if (r != out)
                fail("MAKE during construction syntax not out cell");
        }

        OXL_ASSERT(DSP == dsp);
        Copy_Cell_Value(DS_AT(dsp), out);
        Drop_Guard_Node(out);
        return;
    }

    if (len != 1)
        Fail_Malconstruct(block);

    switch (sym) {
      case SYM_NONE:
        Init_Blank_Cell(block);
        return;
      case SYM_UNSET:
      case SYM_VOID:
        Reset_Cell_Header_Tracked(block, OXL_VOID, 0);
        return;
      case SYM_TRUE:
        Init_Logic_Cell(block, true);
        return;
      case SYM_FALSE:
        Init_Logic_Cell(block, false);
        return;
      default:
        Fail_Malconstruct(block);
    }
}


//=//// THE LEVEL LOOP ////////////////////////////////////////////////////=//

// The literal reader must consume exactly the token.
using Literal_Reader = const uint8_t *(*)(OXLVAL *, const uint8_t *, size_t);

static void Read_Literal(
    OXLSCAN *ss, Oxl_Token token, Literal_Reader reader,
    const uint8_t *bp, const uint8_t *ep)
{
    RELVAL *out = DS_PUSH();
    Init_Blank_Cell(out);
    const uint8_t *after = reader(KNOWN(out), bp, static_cast<size_t>(ep - bp));
    if (after != ep) {
        ss->begin = bp;
        ss->end = ep;
        Fail_Invalid(ss, token);
    }
}

// A string of ASCII bytes (no zero byte, no CR): one codepoint each, just
// as decoding them as UTF-8 would give.
static OXLSTR *Make_Ascii_String(const uint8_t *bp, uint32_t size)
{
    OXLSTR *str = Make_String(size);
    memcpy(STR_HEAD(str), bp, size);
    Set_String_Len_Size(str, size, size);
    return str;
}

static void Push_Word(
    OXLSCAN *ss, Oxl_Token token, Oxl_Kind kind,
    const uint8_t *bp, const uint8_t *ep,
    const uint8_t *tbegin, const uint8_t *tend)
{
    if (ep <= bp) {
        ss->begin = tbegin;
        ss->end = tend;
        Fail_Invalid(ss, token);
    }
    // A token never holds a zero byte: a scanned text has none before its
    // end (checked as its scan began), and an API fragment ends at its first.
    OXLSTR *spelling = Intern_UTF8_Nonzero_Managed(bp, static_cast<size_t>(ep - bp));
    Init_Any_Word_Cell(DS_PUSH(), kind, spelling);
}

// The state of one level of the scan across its tokens.
struct Scan_Level_State {
    bool just_once;            // SCAN_FLAG_NEXT was set for this level
    uint32_t quotes_pending;   // apostrophes waiting for the next value
    OXLMOLD mo;                // pushed by string tokens
    uint32_t line;             // the line the step's token begins on
};

enum Scan_Step_Result { STEP_MORE, STEP_END };

// One token of a level: pushes the value it makes (if any), or ends the
// level.
static Scan_Step_Result Scan_Token(OXLSCAN *ss, Scan_Level_State *L)
{
    Oxl_Token token = Scan_Next_Token(&L->mo, ss);

    // Line breaks in plain text only mark the value after them, so they
    // are taken here rather than as steps of their own.  Each stays a step
    // in an API feed, which may push its values while it looks for a token
    // (they keep the line of the step they are in), and in a relaxed scan,
    // which resumes after a failed step by where that step began.
    while (token == TOKEN_NEWLINE and ss->feed == nullptr
           and not (ss->scan_flags & SCAN_FLAG_RELAXED)) {
        ss->pending_newline = 1;
        ss->line_head = ss->end;
        ss->begin = ss->end;
        L->line = ss->line;
        token = Scan_Next_Token(&L->mo, ss);
    }
    const uint8_t *bp = ss->begin;
    const uint8_t *ep = ss->end;
    ss->begin = ep;

    auto invalid = [&](Oxl_Token t) {
        ss->begin = bp;
        ss->end = ep;
        Fail_Invalid(ss, t);
    };

    switch (token) {
      case TOKEN_END_OF_SCRIPT:
        if (ss->mode == ']' or ss->mode == ')')
            Fail_Scan(ss, Error_Scan_Missing(ss, ss->mode));
        return STEP_END;

      case TOKEN_NEWLINE:
        ss->pending_newline = 1;
        ss->line_head = ep;
        return STEP_MORE;

      case TOKEN_BLANK:
        Init_Blank_Cell(DS_PUSH());
        break;

      case TOKEN_WORD:
        Push_Word(ss, token, OXL_WORD, bp, ep, bp, ep);
        break;

      case TOKEN_SET:
        if (ss->mode == '/') {
            Push_Word(ss, token, OXL_WORD, bp, ep - 1, bp, ep);
            ss->begin = ss->end = ep - 1;  // the colon is the path's
        }
        else
            Push_Word(ss, token, OXL_SET_WORD, bp, ep - 1, bp, ep);
        break;

      case TOKEN_GET:
        if (ep - bp == 1 and *ep == '/') {
            RELVAL *head = DS_PUSH();
            Init_Blank_Cell(head);
            Set_Cell_Flag(head, NODE_FLAG_MARKED);  // head of a GET-PATH!
            break;
        }
        if (ep[-1] == ':') {
            // In a path the last colon ends a SET-PATH!; a colon before it
            // would end the word's spelling and read as that colon again.
            if (ss->mode != '/' or ep - bp == 1 or ep[-2] == ':')
                invalid(TOKEN_GET);
            Push_Word(ss, token, OXL_GET_WORD, bp + 1, ep - 1, bp, ep);
            ss->begin = ss->end = ep - 1;
            break;
        }
        Push_Word(ss, token, OXL_GET_WORD, bp + 1, ep, bp, ep);
        break;

      case TOKEN_SYM:
        Push_Word(ss, token, OXL_SYM_WORD, bp + 1, ep, bp, ep);
        break;

      case TOKEN_INTEGER:
        if (ss->mode != '/' and *ep == '/') {
            // A date written with slashes: 1/2/2000.
            const uint8_t *dp = ep;
            while (*dp == '/' or not IS_LEX_DELIMIT(*dp))
                ++dp;
            ep = dp;
            ss->begin = ss->end = ep;
            Read_Literal(ss, TOKEN_DATE, &Scan_Date, bp, ep);
            break;
        }
        Read_Literal(ss, token, &Scan_Integer, bp, ep);
        break;

      case TOKEN_DECIMAL:
      case TOKEN_PERCENT: {
        if (*ep == '/')
            invalid(token);
        RELVAL *out = DS_PUSH();
        Init_Blank_Cell(out);
        const uint8_t *after = ep[-1] == '%'
            ? Scan_Percent(KNOWN(out), bp, static_cast<size_t>(ep - bp))
            : Scan_Decimal(KNOWN(out), bp, static_cast<size_t>(ep - bp), false);
        if (after != ep) {
            DS_DROP();
            invalid(token);
        }
        break;
      }

      case TOKEN_MONEY:
        if (*ep == '/')
            invalid(token);
        Read_Literal(ss, token, &Scan_Money, bp, ep);
        break;

      case TOKEN_TIME:
        if (ss->mode == '/' and ep[-1] == ':') {
            Read_Literal(ss, TOKEN_TIME, &Scan_Integer, bp, ep - 1);
            ss->begin = ss->end = ep - 1;
            break;
        }
        Read_Literal(ss, token, &Scan_Time, bp, ep);
        break;

      case TOKEN_DATE:
        if (ss->mode != '/' and *ep == '/') {
            // A time and zone after the date: 1-Jan-2000/10:30+1:00.
            const uint8_t *dp = ep;
            while (*dp == '/') {
                const uint8_t *seg = dp + 1;
                while (not IS_LEX_DELIMIT(*seg))
                    ++seg;
                if (seg - bp > 50)
                    break;
                dp = seg;
                ss->begin = dp;
            }
            ep = dp;
            ss->end = ep;
        }
        Read_Literal(ss, token, &Scan_Date, bp, ep);
        break;

      case TOKEN_CHAR: {
        uint32_t c;
        const uint8_t *after = Scan_Escaped_Char(&c, bp + 2);
        if (after == nullptr or after != ep - 1)
            invalid(token);
        if (c > UNI_MAX_LEGAL_UTF32)
            Fail_Codepoint_Too_High(c);  // before the push: nothing half made
        Init_Char_Cell_May_Fail(DS_PUSH(), c);
        break;
      }

      case TOKEN_APOSTROPHE: {
        if (L->quotes_pending != 0) {
            RELVAL *q = DS_PUSH();
            Init_Quoted_Null(q, L->quotes_pending);
            if (ss->pending_newline) {
                ss->pending_newline = 0;
                Set_Cell_Flag(q, CELL_FLAG_NEWLINE_BEFORE);
            }
            L->quotes_pending = 0;
        }
        uint32_t n = static_cast<uint32_t>(ep - bp);
        if (*ep == '\0' or *ep == '\r' or *ep == '\n') {
            Init_Quoted_Null(DS_PUSH(), n);
            break;
        }
        L->quotes_pending = n;
        return STEP_MORE;
      }

      case TOKEN_STRING: {
        OXLSTR *str;
        if (L->mo.series != nullptr)
            str = Pop_Molded_String(&L->mo);
        else  // a plain string: its bytes are its text, one per codepoint
            str = Make_Ascii_String(bp + 1, static_cast<uint32_t>(ep - bp - 2));
        Init_Any_String_At(DS_PUSH(), OXL_TEXT, str, 0);
        break; }

      case TOKEN_BINARY:
        Read_Literal(ss, token, &Scan_Binary, bp, ep);
        break;
      case TOKEN_PAIR:
        Read_Literal(ss, token, &Scan_Pair, bp, ep);
        break;
      case TOKEN_TUPLE:
        Read_Literal(ss, token, &Scan_Tuple, bp, ep);
        break;
      case TOKEN_FILE:
        Read_Literal(ss, token, &Scan_File, bp, ep);
        break;
      case TOKEN_EMAIL:
        Read_Literal(ss, token, &Scan_Email, bp, ep);
        break;
      case TOKEN_URL:
        Read_Literal(ss, token, &Scan_URL, bp, ep);
        break;

      case TOKEN_ISSUE: {
        RELVAL *out = DS_PUSH();
        Init_Blank_Cell(out);
        if (Scan_Issue(KNOWN(out), bp + 1, static_cast<size_t>(ep - bp - 1)) != ep) {
            DS_DROP();
            invalid(token);
        }
        break;
      }

      case TOKEN_TAG: {
        if (ss->plain_end != nullptr) {
            // In plain ASCII text without CR the decoding below would copy
            // the tag's bytes as they are.
            OXLSTR *str = Make_Ascii_String(bp + 1, static_cast<uint32_t>(ep - bp - 2));
            Init_Any_String_At(DS_PUSH(), OXL_TAG, str, 0);
            break;
        }
        RELVAL *out = DS_PUSH();
        Init_Blank_Cell(out);
        const uint8_t *after = Scan_Any(
            KNOWN(out), bp + 1, static_cast<size_t>(ep - bp - 2), OXL_TAG,
            STRMODE_NO_CR);
        if (after != ep - 1) {
            DS_DROP();
            invalid(token);
        }
        break;
      }

      case TOKEN_PATH:
        if (ss->mode == '/') {
            // Two slashes in a row inside a path.
            if (Is_Path_Stop_Byte(*ep)) {
                Init_Blank_Cell(DS_PUSH());
                Init_Blank_Cell(DS_PUSH());
                return STEP_END;
            }
            Init_Blank_Cell(DS_PUSH());
            return STEP_MORE;
        }
        if (*ep == '\0' or IS_LEX_SPACE(*ep)) {
            // The word-like path of a lone slash.
            OXLARR *a = New_Array_Core(2, 0);
            Init_Blank_Cell(ARR_AT(a, 0));
            Init_Blank_Cell(ARR_AT(a, 1));
            Set_Array_Len_And_Terminate(a, 2);
            Init_Path_Cell(DS_PUSH(), OXL_PATH, a);
            break;
        }
        Init_Blank_Cell(DS_PUSH());
        Scan_Path_From_Head(ss, true, bp);
        goto path_done;

      case TOKEN_CONSTRUCT: {
        OXLARR *a;
        {
            // Words of construction syntax are data for the MAKE hook: API
            // text leaves them unbound.  A failure inside puts both back.
            Scan_State_Restorer restore(ss);
            ss->scan_flags &= ~SCAN_FLAG_ONLY;
            if (ss->feed)
                ss->feed->binder = nullptr;
            a = Scan_Child_Array(ss, ']');
        }
        Init_Any_Series_At_Core(DS_PUSH(), OXL_BLOCK, a, 0, nullptr);
        ss->end = ss->begin;  // a failure from here on is the whole #[...]
        Construct_Top_Value();
        break;
      }

      case TOKEN_GROUP_BEGIN:
      case TOKEN_BLOCK_BEGIN:
      case TOKEN_GET_GROUP_BEGIN:
      case TOKEN_GET_BLOCK_BEGIN:
      case TOKEN_SYM_GROUP_BEGIN:
      case TOKEN_SYM_BLOCK_BEGIN: {
        bool group = token == TOKEN_GROUP_BEGIN
            or token == TOKEN_GET_GROUP_BEGIN
            or token == TOKEN_SYM_GROUP_BEGIN;
        OXLARR *a = Scan_Child_Array(ss, group ? ')' : ']');
        Oxl_Kind kind = Kind_Of_Array_From_Token(token);
        if (ss->mode != '/' and ss->begin != nullptr and *ss->begin == ':') {
            if (kind == OXL_GROUP)
                kind = OXL_SET_GROUP;
            else if (kind == OXL_BLOCK)
                kind = OXL_SET_BLOCK;
            else {
                ss->end = ss->begin + 1;
                ss->begin = bp;
                Fail_Invalid(ss, token);
            }
            ++ss->begin;
            ss->end = ss->begin;
        }
        Init_Any_Series_At_Core(DS_PUSH(), kind, a, 0, nullptr);
        break;
      }

      case TOKEN_BLOCK_END:
      case TOKEN_GROUP_END: {
        uint8_t closer = token == TOKEN_BLOCK_END ? ']' : ')';
        if (ss->mode == closer)
            return STEP_END;
        if (ss->mode == '/') {
            Init_Blank_Cell(DS_PUSH());
            ss->begin = ss->end = bp;  // the closer is the enclosing level's
            return STEP_END;
        }
        ss->begin = bp;
        ss->end = ep;
        if (ss->mode == 0)
            Fail_Scan(ss, Error_Scan_Extra(ss, closer));
        Fail_Scan(ss, Error_Scan_Mismatch(ss, ss->mode, closer));
      }

      case TOKEN_LOGIC:
      case TOKEN_MAX:
        panic("Invalid TOKEN in Scanner.");
    }

    // A value is on top: a word of API text is bound as it is made.
    if (
        ss->feed != nullptr and ss->feed->binder != nullptr
        and ANY_WORD_KIND(KIND_BYTE(DS_TOP))
    ){
        Bind_Scanned_Word(ss->feed, DS_TOP);
    }

    // A slash right after it starts a path.
    if (ss->mode != '/' and ss->begin != nullptr and *ss->begin == '/')
        Scan_Path_From_Head(ss, false, bp);

  path_done:
    if (L->quotes_pending != 0) {
        Add_Quote_Levels(DS_TOP, L->quotes_pending);
        L->quotes_pending = 0;
    }

    if (ss->mode == '/') {
        if (ss->begin == nullptr or *ss->begin != '/')
            return STEP_END;
        ++ss->begin;
        uint8_t b = *ss->begin;
        if (Is_Path_Stop_Byte(b)) {
            Init_Blank_Cell(DS_PUSH());  // a trailing slash
            return STEP_END;
        }
        if (b == '/' or b == '(' or b == '[' or not IS_LEX_DELIMIT(b))
            return STEP_MORE;
        ss->end = ss->begin + 1;
        ss->begin = bp;
        Fail_Invalid(ss, TOKEN_PATH);
    }

    if (ss->pending_newline) {
        ss->pending_newline = 0;
        Set_Cell_Flag(DS_TOP, CELL_FLAG_NEWLINE_BEFORE);
    }

    if ((ss->scan_flags & SCAN_FLAG_ONLY) or L->just_once)
        return STEP_END;
    return STEP_MORE;
}

// A token, with the text a string token left in the mold buffer dropped
// before the step ends: a step leaves the buffer as it found it, so the
// trap a relaxed level sets around the next step records a point that
// nothing below it will cut.
static Scan_Step_Result Scan_Step(OXLSCAN *ss, Scan_Level_State *L)
{
    Scan_Step_Result result = Scan_Token(ss, L);
    if (L->mo.series != nullptr)  // only string tokens push the mold buffer
        Drop_Mold_Core(&L->mo, true);
    return result;
}

static bool Is_Stack_Overflow_Error(OXLCTX *error) {
    return Error_Category_Sym(error) == SYM_INTERNAL
        and Error_Id_Sym(error) == SYM_STACK_OVERFLOW;
}

// A level: tokens until the end of the text or the level's closer.  In
// relaxed mode each token runs under a trap: a failure removes what that
// token had pushed, pushes the ERROR! instead, and ends the level after
// the token at fault (where the failure left this level's ss->end); the
// values scanned before it stay where they are.
//
// A stack overflow is not a fault of one token: the text that follows
// nests as deep again, so resuming there would overflow once per opener
// (each time building a level, an error and an array).  The rest of the
// text is left unread instead, and the enclosing levels end at once.
static void Scan_Level(OXLSCAN *ss, bool relaxed)
{
    int stack_probe;
    Fail_If_C_Stack_Overflowing(&stack_probe);

    Scan_Level_State L;
    L.just_once = (ss->scan_flags & SCAN_FLAG_NEXT) != 0;
    if (L.just_once)
        ss->scan_flags &= ~SCAN_FLAG_NEXT;
    L.quotes_pending = 0;
    L.mo = OXLMOLD{};

    for (;;) {
        uint32_t step_dsp = DSP;
        L.line = ss->line;
        if (not relaxed) {
            Scan_Step_Result result = Scan_Step(ss, &L);
            Stamp_Lines_Since(step_dsp, L.line);
            if (result == STEP_END)
                break;
            continue;
        }

        const uint8_t *step_begin = ss->begin;
        Scan_Step_Result result = STEP_MORE;
        OXLCTX *error = Trap_Callable([&]() { result = Scan_Step(ss, &L); });
        if (error == nullptr) {
            Stamp_Lines_Since(step_dsp, L.line);
            if (result == STEP_END)
                break;
            continue;
        }

        L.mo = OXLMOLD{};  // the trap put the mold buffer back
        L.quotes_pending = 0;

        // The enclosing level goes on from the resume point, which must lie
        // past where this step began (else it would scan this level again).
        const uint8_t *resume = ss->end;
        if (resume != nullptr and step_begin != nullptr and resume < step_begin)
            resume = nullptr;
        if (Is_Stack_Overflow_Error(error))
            resume = nullptr;
        ss->begin = resume;
        ss->end = resume;

        Init_Any_Context(DS_PUSH(), OXL_ERROR, error);
        Stamp_Lines_Since(DSP - 1, L.line);
        break;
    }

    Drop_Mold_Core(&L.mo, true);
    if (L.quotes_pending != 0) {
        Init_Quoted_Null(DS_PUSH(), L.quotes_pending);
        Stamp_Lines_Since(DSP - 1, ss->line);
    }
}

void Scan_To_Stack(OXLSCAN *ss)
{
    Scan_Level(ss, false);
}

void Scan_To_Stack_Relaxed(OXLSCAN *ss)
{
    Scan_Level(ss, true);
}


//=//// WHOLE TEXTS ///////////////////////////////////////////////////////=//

OXLARR *Scan_UTF8_Managed(OXLSTR *file, const uint8_t *utf8, size_t size)
{
    OXLSCAN ss;
    Init_Scan_State(&ss, file, 1, utf8, size);

    uint32_t dsp = DSP;
    Scan_To_Stack(&ss);
    // The whole text's array is on the line it starts on, as a nested
    // array is on the line of its opening bracket.
    return Pop_Scanned_Array(dsp, ss.pending_newline != 0, ss.file, ss.start_line);
}

size_t Transcode_UTF8_Core(
    RELVAL *out, OXLSTR *file, uint32_t *line_inout,
    const uint8_t *utf8, size_t size, uint32_t flags)
{
    OXLSCAN ss;
    Init_Scan_State(&ss, file, *line_inout, utf8, size);
    ss.scan_flags = flags & (SCAN_FLAG_NEXT | SCAN_FLAG_ONLY | SCAN_FLAG_RELAXED);

    uint32_t dsp = DSP;
    if (flags & SCAN_FLAG_RELAXED)
        Scan_To_Stack_Relaxed(&ss);
    else
        Scan_To_Stack(&ss);

    *line_inout = ss.line;

    if (flags & (SCAN_FLAG_NEXT | SCAN_FLAG_ONLY)) {
        if (DSP == dsp) {
            Reset_Cell_Header_Tracked(out, OXL_NULLED, 0);
            return size;
        }
        Copy_Cell_Value(out, DS_AT(dsp + 1));
        Trim_Data_Stack_To(dsp);
        if (ss.begin == nullptr)
            return size;
        return static_cast<size_t>(ss.begin - utf8);
    }

    OXLARR *a = Pop_Scanned_Array(
        dsp, ss.pending_newline != 0, ss.file, ss.start_line);
    Init_Any_Series_At_Core(out, OXL_BLOCK, a, 0, nullptr);
    return size;
}


//=//// SCRIPT HEADER /////////////////////////////////////////////////////=//

static const uint8_t *Skip_To_Line_End(const uint8_t *cp) {
    while (*cp != '\0' and *cp != '\n' and *cp != '\r')
        ++cp;
    return cp;
}

int64_t Scan_Header(const uint8_t *utf8, size_t size)
{
    OXL_ASSERT(utf8[size] == '\0');
    (void)size;

    static const char keyword[] = "OXLAN";
    const size_t keyword_len = sizeof keyword - 1;

    const uint8_t *cp = utf8;
    const uint8_t *keyword_mark = nullptr;
    const uint8_t *bracket_mark = nullptr;

    for (;;) {
        while (IS_LEX_SPACE(*cp))
            ++cp;

        uint8_t b = *cp;
        if (b == '\0')
            return -1;

        if (b == '\n') {
            ++cp;
            continue;
        }
        if (b == '\r') {
            ++cp;
            if (*cp == '\n')
                ++cp;
            continue;
        }
        if (b == ';') {
            cp = Skip_To_Line_End(cp);
            continue;
        }
        if (b == 'O' or b == 'o') {
            if (Match_Ascii_Caseless(cp, "oxlan")) {
                keyword_mark = cp;
                cp += keyword_len;
                continue;
            }
            bracket_mark = nullptr;
            cp = Skip_To_Line_End(cp);
            continue;
        }
        if (b == '[') {
            if (keyword_mark != nullptr)
                break;
            bracket_mark = cp;
            ++cp;
            continue;
        }
        keyword_mark = nullptr;
        bracket_mark = nullptr;
        cp = Skip_To_Line_End(cp);
    }

    const uint8_t *p = cp - 1;  // the byte before the header's bracket
    if (p == utf8)
        return 0;
    if (bracket_mark != nullptr) {
        while (p > utf8 and *p != '[')
            --p;
    }
    else {
        while (p > utf8 and *p != 'O' and *p != 'o')
            --p;
    }
    return p - utf8;
}

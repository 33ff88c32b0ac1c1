// The scanner: token classes, values and arrays from text, newline markers
// and file/line, quote levels and paths, construction syntax, script
// headers, invalid UTF-8, syntax errors with their token and line, relaxed
// scanning and TRANSCODE's resume positions.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <pthread.h>
#include <string>

#include "error-setup.hpp"
#include "sweep-managed.hpp"
#include "sys-scan.hpp"
#include "sys-mold.hpp"
#include "sys-ext.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"

namespace {

using oxl_test::Spelling_Of;
using oxl_test::String_Of;

std::string Describe(const RELVAL *v);

std::string Describe_Items(const OXLARR *a, const char *sep) {
    std::string out;
    for (const RELVAL *item = ARR_HEAD(a); NOT_END(item); ++item) {
        if (item != ARR_HEAD(a))
            out += sep;
        out += Describe(item);
    }
    return out;
}

// A compact structural description of a scanned value: words with their
// decoration, arrays and paths by kind, and a few scalars by value.  The
// other kinds show as <kind-number>, which is all these tests ask of them.
std::string Describe(const RELVAL *v) {
    uint8_t kb = KIND_BYTE(v);
    if (kb == OXL_QUOTED)
        return std::string(Quoted_Cell_Depth(v), '\'') + Describe(Quoted_Inner_Cell(v));
    if (kb >= OXL_64)
        return std::string(kb / OXL_64, '\'') + [&] {
            OXLVAL copy;
            Prepare_Stack_Cell(&copy);
            Copy_Cell_Value(&copy, v);
            Remove_All_Quote_Levels(&copy);
            return Describe(&copy);
        }();

    switch (kb) {
      case OXL_NULLED: return "null";
      case OXL_VOID: return "void";
      case OXL_BLANK: return "_";
      case OXL_LOGIC: return VAL_LOGIC(v) ? "true" : "false";
      case OXL_INTEGER: return std::to_string(Cell_Int64(v));
      case OXL_CHAR: return "#" + std::to_string(Cell_Codepoint_Ref(v));
      case OXL_TEXT: return "\"" + String_Of(v) + "\"";
      case OXL_FILE: return "%" + String_Of(v);
      case OXL_WORD: return Spelling_Of(VAL_WORD_SPELLING(v));
      case OXL_SET_WORD: return Spelling_Of(VAL_WORD_SPELLING(v)) + ":";
      case OXL_GET_WORD: return ":" + Spelling_Of(VAL_WORD_SPELLING(v));
      case OXL_SYM_WORD: return "@" + Spelling_Of(VAL_WORD_SPELLING(v));
      case OXL_BLOCK: return "[" + Describe_Items(Cell_Array(v), " ") + "]";
      case OXL_GROUP: return "(" + Describe_Items(Cell_Array(v), " ") + ")";
      case OXL_SET_BLOCK: return "[" + Describe_Items(Cell_Array(v), " ") + "]:";
      case OXL_SET_GROUP: return "(" + Describe_Items(Cell_Array(v), " ") + "):";
      case OXL_GET_BLOCK: return ":[" + Describe_Items(Cell_Array(v), " ") + "]";
      case OXL_GET_GROUP: return ":(" + Describe_Items(Cell_Array(v), " ") + ")";
      case OXL_SYM_BLOCK: return "@[" + Describe_Items(Cell_Array(v), " ") + "]";
      case OXL_SYM_GROUP: return "@(" + Describe_Items(Cell_Array(v), " ") + ")";
      case OXL_PATH: return "path{" + Describe_Items(Cell_Array(v), " ") + "}";
      case OXL_SET_PATH: return "set-path{" + Describe_Items(Cell_Array(v), " ") + "}";
      case OXL_GET_PATH: return "get-path{" + Describe_Items(Cell_Array(v), " ") + "}";
      case OXL_SYM_PATH: return "sym-path{" + Describe_Items(Cell_Array(v), " ") + "}";
      case OXL_ERROR: return "error:" + oxl_test::Error_Name(VAL_CONTEXT(v));
      default: return "<" + std::to_string(kb) + ">";
    }
}

class Scanner : public oxl_test::Scan_Error_Core {
  protected:
    void SetUp() override {
        Scan_Error_Core::SetUp();
        int base;
        Startup_Stack_Limit(&base);
    }

    void TearDown() override {
        TG_Stack_Limit = 0;
        Scan_Error_Core::TearDown();
    }

    OXLSTR *File(const char *name) {
        return Intern_UTF8_Managed(
            reinterpret_cast<const uint8_t *>(name), strlen(name));
    }

    OXLARR *Scan(const std::string &text, OXLSTR *file = nullptr) {
        return Scan_UTF8_Managed(
            file, reinterpret_cast<const uint8_t *>(text.c_str()), text.size());
    }

    std::string Scan_Described(const std::string &text) {
        return Describe_Items(Scan(text), " ");
    }

    // The error a scan of the text raises, or null.
    OXLCTX *Scan_Error(const std::string &text) {
        return Trap_Callable([&] { Scan(text); });
    }

    // The tokens of the text up to the end, by name.
    std::string Tokens(const std::string &text) {
        OXLSCAN ss;
        Init_Scan_State(&ss, nullptr, 1,
            reinterpret_cast<const uint8_t *>(text.c_str()), text.size());
        std::string out;
        OXLMOLD mo{};
        for (;;) {
            Drop_Mold_Core(&mo, true);
            Oxl_Token t = Scan_Next_Token(&mo, &ss);
            if (t == TOKEN_END_OF_SCRIPT)
                break;
            if (not out.empty())
                out += " ";
            out += Token_Names[t];
            out += "=" + std::string(reinterpret_cast<const char *>(ss.begin),
                                     ss.end - ss.begin);
            ss.begin = ss.end;
        }
        Drop_Mold_Core(&mo, true);
        return out;
    }
};

std::string Arg_Text(OXLCTX *e, uint32_t n) {
    const RELVAL *v = ERR_ARG(e, n);
    if (KIND_BYTE(v) == OXL_CHAR)
        return std::string(1, static_cast<char>(Cell_Codepoint_Ref(v)));
    return String_Of(v);
}


//=//// TOKENS ////////////////////////////////////////////////////////////=//

TEST_F(Scanner, TokenNamesCountMatchesTheTokens)
{
    EXPECT_EQ(35, TOKEN_MAX);
    EXPECT_STREQ("construct", Token_Names[TOKEN_CONSTRUCT]);
    EXPECT_EQ(nullptr, Token_Names[TOKEN_MAX]);
}

TEST_F(Scanner, LexicalTableClassesAndValues)
{
    EXPECT_EQ(0x60, Lex_Class_Table['0']);
    EXPECT_EQ(0x4A, Lex_Class_Table['A']);
    EXPECT_EQ(0x4F, Lex_Class_Table['f']);
    EXPECT_EQ(0x40, Lex_Class_Table['g']);
    EXPECT_EQ(0x20, Lex_Class_Table['@']);
    EXPECT_EQ(0x04, Lex_Class_Table['(']);
    EXPECT_EQ(0x01, Lex_Class_Table[0]);
    EXPECT_TRUE(IS_LEX_SPACE('\t') and IS_LEX_SPACE('\f') and IS_LEX_SPACE(0x7F));
    // Bytes that never begin UTF-8 are not white space: they are refused.
    for (int b : {0xC0, 0xC1, 0xF5, 0xFF})
        EXPECT_FALSE(IS_LEX_SPACE(static_cast<uint8_t>(b))) << b;
    EXPECT_TRUE(IS_LEX_HEX_DIGIT('9') and IS_LEX_HEX_DIGIT('a') and IS_LEX_HEX_DIGIT('F'));
    EXPECT_FALSE(IS_LEX_HEX_DIGIT('g') or IS_LEX_HEX_DIGIT(0xC3));
}

TEST_F(Scanner, TokenClassification)
{
    struct { const char *text; const char *tokens; } cases[] = {
        {"a\t\fb", "word=a word=b"},
        {":30 :a", "time=:30 get=:a"},
        {":<= x", "get=:<= word=x"},
        {"a: a:b x://y/z a:/", "set=a: url=a:b url=x://y/z url=a:/"},
        {"a.b a-b a'b a$b a@b", "word=a.b word=a-b word=a'b money=a$b email=a@b"},
        {"< <= <> << <- <| > >= >> |> ->",
         "word=< word=<= word=<> word=<< word=<- word=<| word=> word=>= word=>> word=|> word=->"},
        {"<a b> <a \">\" b>", "tag=<a b> tag=<a \">\" b>"},
        {"a<b> =><b>", "word=a tag=<b> word==> tag=<b>"},
        {"1 1'000 1.5 1,5 1.2.3", "integer=1 integer=1'000 decimal=1.5 decimal=1,5 tuple=1.2.3"},
        {"1x2 1.5x2 1e5 10% 1-Jan-2000 1:30 1@b 16#{0F}",
         "pair=1x2 pair=1.5x2 decimal=1e5 percent=10% date=1-Jan-2000 time=1:30 email=1@b binary=16#{0F}"},
        {"-1 +1 - -- -.5 -$1", "integer=-1 integer=+1 word=- word=-- decimal=-.5 money=-$1"},
        {"_ _a", "blank=_ word=_a"},
        {"'''a", "apostrophe=''' word=a"},
        {"# #abc #[ #{}", "issue=# issue=#abc construct=#[ binary=#{}"},
        {"#\"^(41)\"", "char=#\"^(41)\""},
        {"{a{b}c}", "string={a{b}c}"},
        {"%a/b/c %/x/ %\"a b\"", "file=%a/b/c file=%/x/ file=%\"a b\""},
        {"( ) [ ] / :( :[ @( @[", "group-begin=( group-end=) block-begin=[ block-end=] path=/ "
         "get-group-begin=:( get-block-begin=:[ sym-group-begin=@( sym-block-begin=@["},
        {"a ; comment\nb", "word=a newline=; comment\n word=b"},
        {"é\xE2\x82\xAC", "word=é\xE2\x82\xAC"},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.tokens, Tokens(c.text)) << c.text;
}

TEST_F(Scanner, TokenizerRefusals)
{
    struct { const char *text; const char *id; const char *arg1; const char *arg2; } cases[] = {
        {":<a", "scan-invalid", "get", ":<a"},
        {"a%:", "scan-invalid", "word", "a%:"},
        {"a,b", "scan-invalid", "word", "a,b"},
        {"a#b", "scan-invalid", "word", "a#b"},
        {"@a@b", "scan-invalid", "email", "@a@b"},
        {"-<", "scan-invalid", "word", "-<"},
        // a>b is no word, with a tag after it or not.
        {"a>b", "scan-invalid", "word", "a>b"},
        {"a>b<c>", "scan-invalid", "word", "a>b<c>"},
        {"1a", "scan-invalid", "integer", "1a"},
        {"<a", "scan-invalid", "tag", "<a"},
        {"\\a", "scan-invalid", "word", "\\a"},
        {"#\"ab\"", "scan-invalid", "char", "#\"ab\""},
        {"{a", "scan-missing", "}", nullptr},
        {"\"a\nb\"", "scan-missing", "\"", nullptr},
        {"}", "scan-extra", "}", nullptr},
    };
    for (auto &c : cases) {
        OXLCTX *e = Trap_Callable([&] { Tokens(c.text); });
        ASSERT_NE(nullptr, e) << c.text;
        EXPECT_EQ(std::string("Syntax/") + c.id, oxl_test::Error_Name(e)) << c.text;
        EXPECT_EQ(c.arg1, Arg_Text(e, 1)) << c.text;
        if (c.arg2) {
            EXPECT_EQ(c.arg2, Arg_Text(e, 2)) << c.text;
        }
    }
}

TEST_F(Scanner, CarriageReturnIsIllegal)
{
    for (const char *text : {"a\rb", "; x\r\n", "\"a\rb\""}) {
        OXLCTX *e = Trap_Callable([&] { Tokens(text); });
        EXPECT_EQ("Internal/illegal-cr", oxl_test::Error_Name(e)) << text;
    }
}


//=//// STRINGS AND ESCAPES ///////////////////////////////////////////////=//

TEST_F(Scanner, StringEscapes)
{
    struct { const char *text; const char *value; } cases[] = {
        {"\"a^/b\"", "a\nb"},
        {"\"^(line)^(LINE)^(0A)^/\"", "\n\n\n\n"},
        {"\"^-^(tab)^!^^^~\"", "\t\t\x1E^\x7F"},
        {"\"^A^z^[\"", "\x01\x1A\x1B"},
        {"\"^\"\"", "\""},
        {"{^}}", "}"},
        {"\"^(20AC)\"", "\xE2\x82\xAC"},
        {"{a\n{b}\tc}", "a\n{b}\tc"},
    };
    for (auto &c : cases)
        EXPECT_EQ(std::string("\"") + c.value + "\"", Scan_Described(c.text)) << c.text;

    // The character A by its hex escape.
    EXPECT_EQ("#65", Scan_Described("#\"^(41)\""));
    EXPECT_EQ("#0", Scan_Described("#\"^@\""));  // a CHAR! may be zero
}

// Plain ASCII text without CR takes the tokenizer's quicker paths (no
// UTF-8 checks, line ends by memchr, strings copied as they are); a word
// that is not ASCII sends the same text down the general paths.  Both must
// give the same values on the same lines.
TEST_F(Scanner, PlainTextScansLikeTheGeneralPath)
{
    const char *texts[] = {
        "\"abc\" {abc} \"\" {} {a\"b} \"a{b}c\" \"t\tab\"",
        "{x{y}z} \"a^/b\" {multi\nline} after",
        "a ; comment\nb ;; more ; still\n\n c",
        "word ; a comment that ends the text",
        "[\"in\" {a block}] (\"g\")",
        "<local> <a b=\"c\"> </end> <tab\t> [<opt> x] a<b> <a/b:c>",
    };
    for (const char *text : texts) {
        std::string plain = text;
        std::string general = plain + "\n\xC3\xA9";
        OXLARR *a = Scan(plain);
        OXLARR *b = Scan(general);
        ASSERT_EQ(ARR_LEN(a) + 1, ARR_LEN(b)) << text;
        EXPECT_EQ(Describe_Items(a, " ") + " \xC3\xA9", Describe_Items(b, " ")) << text;
        for (uint32_t n = 0; n < ARR_LEN(a); ++n) {
            EXPECT_EQ(Cell_Source_Line(ARR_AT(a, n)), Cell_Source_Line(ARR_AT(b, n))) << text;
            EXPECT_EQ(KIND_BYTE(ARR_AT(b, n)), KIND_BYTE(ARR_AT(a, n))) << text;
            if (KIND_BYTE(ARR_AT(a, n)) == OXL_TEXT or KIND_BYTE(ARR_AT(a, n)) == OXL_TAG) {
                OXLSTR *sa = Cell_String_Series(ARR_AT(a, n));
                OXLSTR *sb = Cell_String_Series(ARR_AT(b, n));
                EXPECT_EQ(STR_LEN(sb), STR_LEN(sa)) << text;
                EXPECT_EQ(STR_SIZE(sb), STR_SIZE(sa)) << text;
            }
        }
    }
}

TEST_F(Scanner, BadEscapesFailWithoutWrapping)
{
    // Beyond U+10FFFF (no modulo wrap back into range), surrogates, zero in
    // a string, unknown names and unclosed escapes.
    for (const char *text : {"\"^(110000)\"", "\"^(100000041)\"", "\"^(D800)\"",
                             "\"^(0)\"", "\"^@\"", "\"^(null)\"", "\"^(bogus)\"",
                             "\"^(41\"", "{^"}) {
        OXLCTX *e = Scan_Error(text);
        ASSERT_NE(nullptr, e) << text;
        EXPECT_EQ("Syntax/scan-missing", oxl_test::Error_Name(e)) << text;
    }
    // A character literal past U+10FFFF is too high a codepoint, however
    // many digits it has; a surrogate is no character at all.
    for (const char *text : {"#\"^(110000)\"", "#\"^(100000041)\""}) {
        OXLCTX *e = Scan_Error(text);
        ASSERT_NE(nullptr, e) << text;
        EXPECT_EQ("Internal/codepoint-too-high", oxl_test::Error_Name(e)) << text;
    }
    OXLCTX *e = Scan_Error("#\"^(DFFF)\"");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ("Syntax/scan-invalid", oxl_test::Error_Name(e));
}

TEST_F(Scanner, NulIsACharacterButNotText)
{
    // Every spelling of codepoint 0 is a CHAR! (no string may hold one).
    for (const char *text : {"#\"^(00)\"", "#\"^(0)\"", "#\"^(null)\""})
        EXPECT_EQ("#0", Scan_Described(text)) << text;
}


//=//// INVALID UTF-8 /////////////////////////////////////////////////////=//

TEST_F(Scanner, InvalidUtf8IsRefusedWhereverItIs)
{
    const char *cases[] = {
        "a\xC0" "b",            // never a lead byte, and not white space
        "\xC1\x81",
        "x \xF5\x80\x80\x80",
        "\xFF",
        "a\x80",                // stray continuation
        "\xE2\x82 a",           // truncated
        "\xE0\x80\x80",         // overlong
        "\xED\xA0\x80",         // surrogate
        "c\xEDo\x8A",            // a lead byte followed by ASCII (found by fuzzing)
        "\xF4o\x80\x80",
        "\"a\xC3\"",            // in a string
        "{\xF8\x88\x80\x80\x80}",
        "; comment \xFE\na",    // in a comment
        "<a\xC0>",              // in a tag
        "%a\xC0",
        "#\"\xC0\"",
    };
    for (const char *text : cases) {
        OXLCTX *e = Scan_Error(text);
        ASSERT_NE(nullptr, e) << text;
        EXPECT_EQ("Syntax/bad-char", oxl_test::Error_Name(e)) << text;
        // The token is named, with the bad byte shown as U+FFFD.
        EXPECT_NE(std::string::npos, Arg_Text(e, 1).find("\xEF\xBF\xBD")) << text;
    }
    EXPECT_EQ("a\xC3\xA9 \"\xE2\x82\xAC\"", Scan_Described("a\xC3\xA9 \"\xE2\x82\xAC\""));
}


//=//// VALUES AND ARRAYS /////////////////////////////////////////////////=//

TEST_F(Scanner, WordsBlanksAndArrays)
{
    struct { const char *text; const char *values; } cases[] = {
        {"a b: :c @d", "a b: :c @d"},
        {"_ [a (b)] :(c) :[d] @(e) @[f]", "_ [a (b)] :(c) :[d] @(e) @[f]"},
        {"(a): [a]:", "(a): [a]:"},
        {"[] () [[[]]]", "[] () [[[]]]"},
        {"#[true] #[false] #[none] #[unset] #[void]", "true false _ void void"},
        {"\"\" {}", "\"\" \"\""},
        {"#\"a\" #\"^/\"", "#97 #10"},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.values, Scan_Described(c.text)) << c.text;
}

TEST_F(Scanner, LiteralTokensReachTheirReaders)
{
    // The readers themselves are tested with their datatypes; here the
    // scanner must hand each literal to the right one.
    struct { const char *text; uint8_t kind; } cases[] = {
        {"12", OXL_INTEGER}, {"1'000", OXL_INTEGER}, {"1.5", OXL_DECIMAL},
        {"10%", OXL_PERCENT}, {"$1.50", OXL_MONEY}, {"1:30", OXL_TIME},
        {"1-Jan-2000", OXL_DATE}, {"1/1/2000", OXL_DATE}, {"2000-01-01", OXL_DATE},
        {"1-Jan-2000/10:30", OXL_DATE}, {"1x2", OXL_PAIR}, {"1.2.3", OXL_TUPLE},
        {"#{0A0B}", OXL_BINARY}, {"2#{00001010}", OXL_BINARY}, {"%a/b.txt", OXL_FILE},
        {"a@b", OXL_EMAIL}, {"x://a.b/c", OXL_URL}, {"<a>", OXL_TAG}, {"#abc", OXL_ISSUE},
    };
    for (auto &c : cases) {
        OXLARR *a = Scan(c.text);
        ASSERT_EQ(1u, ARR_LEN(a)) << c.text;
        EXPECT_EQ(c.kind, KIND_BYTE(ARR_HEAD(a))) << c.text;
    }
    OXLARR *a = Scan("10% -7");
    EXPECT_DOUBLE_EQ(0.1, Cell_Decimal(ARR_AT(a, 0)));
    EXPECT_EQ(-7, Cell_Int64(ARR_AT(a, 1)));
}

TEST_F(Scanner, LiteralRefusalsNameTheToken)
{
    struct { const char *text; const char *arg1; const char *arg2; } cases[] = {
        {"1.5/2", "decimal", "1.5"},
        {"$1/2", "money", "$1"},
        {"1.Jan.2000", "tuple", "1.Jan.2000"},   // not a date token
        {"1/2", "date", "1/2"},
        {"#", "issue", "#"},
        {":", "get", ":"},
        {"a: :b:", "get", ":b:"},
        {"@", "sym", "@"},
        {":(a):", "get-group-begin", ":(a):"},
        {"@(a):", "sym-group-begin", "@(a):"},
    };
    for (auto &c : cases) {
        OXLCTX *e = Scan_Error(c.text);
        ASSERT_NE(nullptr, e) << c.text;
        EXPECT_EQ("Syntax/scan-invalid", oxl_test::Error_Name(e)) << c.text;
        EXPECT_EQ(c.arg1, Arg_Text(e, 1)) << c.text;
        EXPECT_EQ(c.arg2, Arg_Text(e, 2)) << c.text;
    }
}


//=//// NEWLINES, FILE AND LINE ///////////////////////////////////////////=//

TEST_F(Scanner, NewlineMarkersFileAndLine)
{
    OXLSTR *file = File("test.oxl");
    OXLARR *top = Scan("a\n\n[b\n c\n]\n; note\n(d)", file);

    EXPECT_TRUE(Get_Array_Flag(top, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED));
    EXPECT_EQ(file, static_cast<OXLSTR *>(LINK(top).node));
    EXPECT_EQ(1u, MISC(top).line);  // the line it starts on
    EXPECT_FALSE(Get_Array_Flag(top, ARRAY_FLAG_NEWLINE_AT_TAIL));

    ASSERT_EQ(3u, ARR_LEN(top));
    EXPECT_FALSE(Get_Cell_Flag(ARR_AT(top, 0), CELL_FLAG_NEWLINE_BEFORE));
    EXPECT_TRUE(Get_Cell_Flag(ARR_AT(top, 1), CELL_FLAG_NEWLINE_BEFORE));
    EXPECT_TRUE(Get_Cell_Flag(ARR_AT(top, 2), CELL_FLAG_NEWLINE_BEFORE));

    OXLARR *block = Cell_Array(ARR_AT(top, 1));
    EXPECT_EQ(3u, MISC(block).line);  // the line of its opening bracket
    EXPECT_EQ(file, static_cast<OXLSTR *>(LINK(block).node));
    EXPECT_TRUE(Get_Array_Flag(block, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED));
    EXPECT_TRUE(Get_Array_Flag(block, ARRAY_FLAG_NEWLINE_AT_TAIL));
    EXPECT_FALSE(Get_Cell_Flag(ARR_AT(block, 0), CELL_FLAG_NEWLINE_BEFORE));
    EXPECT_TRUE(Get_Cell_Flag(ARR_AT(block, 1), CELL_FLAG_NEWLINE_BEFORE));

    OXLARR *group = Cell_Array(ARR_AT(top, 2));
    EXPECT_EQ(7u, MISC(group).line);
    EXPECT_FALSE(Get_Array_Flag(group, ARRAY_FLAG_NEWLINE_AT_TAIL));

    // Each value knows the line it was read on, blank lines and comments
    // counted.
    for (OXLARR *a : {top, block, group})
        EXPECT_TRUE(Get_Array_Flag(a, ARRAY_FLAG_CELL_LINES));
    EXPECT_EQ(1u, Cell_Source_Line(ARR_AT(top, 0)));
    EXPECT_EQ(3u, Cell_Source_Line(ARR_AT(top, 1)));
    EXPECT_EQ(7u, Cell_Source_Line(ARR_AT(top, 2)));
    EXPECT_EQ(3u, Cell_Source_Line(ARR_AT(block, 0)));
    EXPECT_EQ(4u, Cell_Source_Line(ARR_AT(block, 1)));
    EXPECT_EQ(7u, Cell_Source_Line(ARR_AT(group, 0)));

    EXPECT_TRUE(Get_Array_Flag(Scan("a\n"), ARRAY_FLAG_NEWLINE_AT_TAIL));

    // A brace string's line feeds count.
    OXLARR *after = Scan("{x\ny}\n[z]");
    EXPECT_EQ(3u, MISC(Cell_Array(ARR_AT(after, 1))).line);
    EXPECT_EQ(1u, Cell_Source_Line(ARR_AT(after, 0)));
    EXPECT_EQ(3u, Cell_Source_Line(ARR_AT(after, 1)));

    // Without a file the scan records --anonymous--.
    EXPECT_EQ(Canon_Of_Symbol(SYM_ANONYMOUS), static_cast<OXLSTR *>(LINK(Scan("a")).node));
}


//=//// QUOTES AND PATHS //////////////////////////////////////////////////=//

TEST_F(Scanner, QuoteLevels)
{
    struct { const char *text; const char *values; } cases[] = {
        {"'a ''a", "'a ''a"},
        {"''''a", "''''a"},            // deeper than the kind byte holds
        {"' a", "'a"},
        {"'\nb", "'null b"},
        {"'", "'null"},
        {"'a/b", "'path{a b}"},
        {"['[b]]", "['[b]]"},
        {"[']", "['null]"},
        {"' ; c\n x", "'x"},
        {"'' 'b", "''null 'b"},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.values, Scan_Described(c.text)) << c.text;
}

TEST_F(Scanner, Paths)
{
    struct { const char *text; const char *values; } cases[] = {
        {"a/b/c", "path{a b c}"},
        {"a/b:", "set-path{a b}"},
        {":a/b", "get-path{a b}"},
        {"@a/b", "sym-path{a b}"},
        {"/a", "path{_ a}"},
        {"/", "path{_ _}"},
        {"a/", "path{a _}"},
        {"[a//]", "[path{a _ _}]"},
        {"a//b", "path{a _ b}"},
        {"a/(b)", "path{a (b)}"},
        {"a/;x\nb", "path{a _} b"},
        {"a/{x}", "path{a \"x\"}"},
        {"a/\"x\"", "path{a \"x\"}"},
        {"a/1: 10", "set-path{a 1} 10"},
        {"a/1/2", "path{a 1 2}"},
        {"a/:b", "path{a :b}"},
        {"a/:b: 1", "set-path{a :b} 1"},
        {"(a/b)", "(path{a b})"},
        {"[a/b/]", "[path{a b _}]"},
        {":/a", "get-path{_ a}"},
        {"[a]/b", "path{[a] b}"},
        {"a/b/c:", "set-path{a b c}"},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.values, Scan_Described(c.text)) << c.text;

    // The last three: a get-word in a path whose spelling would end in a
    // colon (it would mold as text that reads the colon as a SET-PATH!'s).
    for (const char *text : {"a/b/{x}", "a/b/\"x\"", ":a/b:", "@a/b:",
                             "/::::/", "a/:::", "a/::"}) {
        OXLCTX *e = Scan_Error(text);
        EXPECT_EQ("Syntax/scan-invalid", oxl_test::Error_Name(e)) << text;
    }
    EXPECT_EQ("path", Arg_Text(Scan_Error("a/b/{x}"), 1));
}


//=//// CONSTRUCTION SYNTAX ///////////////////////////////////////////////=//

TEST_F(Scanner, ConstructionSyntaxRefusals)
{
    // Malformed specs, and types whose MAKE would run code or open
    // something; none of them is attempted.
    for (const char *text : {
        "#[]", "#[1]", "#[foo]", "#[integer!]", "#[true false]",
        "#[integer! 1 2]", "#[port! [scheme: 'file]]", "#[frame! []]",
        "#[module! []]", "#[error! []]", "#[action! [[] []]]", "#[image! 1x1]",
        "#[handle! 0]", "#[varargs! []]", "#[object! 1]",
        "#[block! 100000000]", "#[text! 1e12]", "#[bitset! [4000000000]]",
    }) {
        OXLCTX *e = Scan_Error(text);
        ASSERT_NE(nullptr, e) << text;
        EXPECT_EQ("Syntax/malconstruct", oxl_test::Error_Name(e)) << text;
        EXPECT_EQ(OXL_BLOCK, KIND_BYTE(ERR_ARG(e, 1))) << text;
    }

    // The words inside are not added to any context.
    OXLCTX *e = Scan_Error("#[not-a-lib-word-xyz]");
    ASSERT_NE(nullptr, e);
    const RELVAL *word = ARR_HEAD(Cell_Array(ERR_ARG(e, 1)));
    EXPECT_TRUE(Is_Word_Unbound(word));
}

// The datatype's MAKE hook is called with the kind, no parent and the
// spec's second value, and its result is what the scan gives.  A stand-in
// hook records the call, so the scanner's half is tested on its own.
const OXLVAL *Make_Calls_Arg = nullptr;
Oxl_Kind Make_Calls_Kind = OXL_0;
const OXLVAL *Make_Calls_Parent = reinterpret_cast<const OXLVAL *>(1);
int Make_Calls = 0;

OXL_R Doubling_Make(OXLVAL *out, Oxl_Kind kind, const OXLVAL *parent, const OXLVAL *arg) {
    ++Make_Calls;
    Make_Calls_Kind = kind;
    Make_Calls_Parent = parent;
    Make_Calls_Arg = arg;
    return Init_Integer_Cell(out, Cell_Int64(arg) * 2);
}

// A hook that uses the data stack enough to move it.
OXL_R Stack_Growing_Make(OXLVAL *out, Oxl_Kind, const OXLVAL *, const OXLVAL *arg) {
    uint32_t dsp = DSP;
    for (int n = 0; n < 100000; ++n)
        Init_Integer_Cell(DS_PUSH(), n);
    Trim_Data_Stack_To(dsp);
    return Init_Integer_Cell(out, Cell_Int64(arg) + 1);
}

OXL_R Throwing_Make(OXLVAL *, Oxl_Kind, const OXLVAL *, const OXLVAL *) {
    return &PG_R_Thrown;
}

OXL_R Other_Cell_Make(OXLVAL *, Oxl_Kind, const OXLVAL *, const OXLVAL *) {
    return &PG_True_Value;
}

TEST_F(Scanner, ConstructionSyntaxCallsTheMakeHook)
{
    MAKE_Hook saved = Kind_Hook_Table[OXL_INTEGER].make;

    Kind_Hook_Table[OXL_INTEGER].make = &Doubling_Make;
    Make_Calls = 0;
    OXLARR *a = Scan("[#[integer! 21]]");
    EXPECT_EQ(1, Make_Calls);
    EXPECT_EQ(OXL_INTEGER, Make_Calls_Kind);
    EXPECT_EQ(nullptr, Make_Calls_Parent);
    EXPECT_EQ("[42]", Describe_Items(a, " "));

    // The result is kept off the data stack, which the hook may move.
    Kind_Hook_Table[OXL_INTEGER].make = &Stack_Growing_Make;
    EXPECT_EQ("a 8 b", Scan_Described("a #[integer! 7] b"));

    struct { MAKE_Hook hook; const char *message; } failing[] = {
        {&Throwing_Make, "MAKE during construction syntax threw--illegal"},
        {&Other_Cell_Make, "MAKE during construction syntax not out cell"},
    };
    for (auto &f : failing) {
        Kind_Hook_Table[OXL_INTEGER].make = f.hook;
        OXLCTX *e = Scan_Error("#[integer! 1]");
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(f.message, String_Of(ERR_MESSAGE(e)));
    }

    Kind_Hook_Table[OXL_INTEGER].make = saved;
}

TEST_F(Scanner, ConstructionSyntaxObjectIsNotEvaluated)
{
    OXLARR *a = Scan("#[object! [a: (print 1) b: c]]");
    ASSERT_EQ(1u, ARR_LEN(a));
    ASSERT_EQ(OXL_OBJECT, KIND_BYTE(ARR_HEAD(a)));
    OXLCTX *c = VAL_CONTEXT(ARR_HEAD(a));
    RELVAL *va = Select_Canon_In_Context(c, STR_CANON(Intern("a")));
    ASSERT_NE(nullptr, va);
    EXPECT_EQ("(print 1)", Describe(va));
}


//=//// SCRIPT HEADERS ////////////////////////////////////////////////////=//

TEST_F(Scanner, ScriptHeader)
{
    struct { const char *text; int64_t offset; } cases[] = {
        {"OXLAN []", 0},
        {"; comment\n\n  oxlan [title: \"x\"]", 13},
        {"OXLAN\n[]", 0},
        {"junk here\nOXLAN []", 10},
        {"x OXLAN []", -1},              // another word first clears the marks
        {"OXLAN foo []", -1},            // a word between keyword and bracket
        {"[OXLAN [] a]", 0},             // embedded in a block
        {"text\n[OXLAN []]", 5},
        {"nothing here", -1},
        {"", -1},
    };
    for (auto &c : cases) {
        std::string s = c.text;
        EXPECT_EQ(c.offset, Scan_Header(reinterpret_cast<const uint8_t *>(s.c_str()), s.size()))
            << c.text;
    }
}


//=//// SYNTAX ERRORS /////////////////////////////////////////////////////=//

TEST_F(Scanner, SyntaxErrorsCarryTheirLine)
{
    struct { const char *text; const char *id; const char *arg1; const char *near; } cases[] = {
        {"[a\nb", "scan-missing", "]", "(line 1) [a"},
        {"x\n\n  x: 1a", "scan-invalid", "integer", "(line 3) x: 1a"},
        {"(a]", "scan-mismatch", ")", "(line 1) (a]"},
        {"a]", "scan-extra", "]", "(line 1) a]"},
        {"a\n{x\ny", "scan-missing", "}", "(line 2) {x"},
        {"a\n(\nb", "scan-missing", ")", "(line 2) ("},
        {"\n\n#[foo]", "malconstruct", nullptr, nullptr},
    };
    for (auto &c : cases) {
        OXLCTX *e = Scan_Error(c.text);
        ASSERT_NE(nullptr, e) << c.text;
        EXPECT_EQ(std::string("Syntax/") + c.id, oxl_test::Error_Name(e)) << c.text;
        if (c.arg1) {
            EXPECT_EQ(c.arg1, Arg_Text(e, 1)) << c.text;
        }
        if (c.near) {
            EXPECT_EQ(c.near, String_Of(ERR_NEAR(e))) << c.text;
        }
    }
    OXLCTX *e = Scan_Error("(a]");
    EXPECT_EQ(OXL_CHAR, KIND_BYTE(ERR_ARG(e, 1)));
    EXPECT_EQ(']', Cell_Codepoint_Ref(ERR_ARG(e, 2)));
}

TEST_F(Scanner, NearTextOfALongLineIsCut)
{
    // Codepoints are counted, not bytes: the cut never splits a sequence.
    std::string e_acute = "\xC3\xA9";
    std::string line;
    for (uint32_t n = 0; n < SCAN_NEAR_MAX_CODEPOINTS + 50; ++n)
        line += e_acute;
    std::string first;
    for (uint32_t n = 0; n < SCAN_NEAR_MAX_CODEPOINTS; ++n)
        first += e_acute;

    OXLCTX *e = Scan_Error("\n" + line + " ]\nnext");
    ASSERT_EQ("Syntax/scan-extra", oxl_test::Error_Name(e));
    EXPECT_EQ("(line 2) " + first + "...", String_Of(ERR_NEAR(e)));

    // A line of exactly the limit is shown whole.
    std::string exact(SCAN_NEAR_MAX_CODEPOINTS - 2, 'a');
    e = Scan_Error(exact + " ]");
    EXPECT_EQ("(line 1) " + exact + " ]", String_Of(ERR_NEAR(e)));
}

TEST_F(Scanner, DeepNestingFailsInAnOrderlyWay)
{
    std::string deep(200000, '[');
    OXLCTX *e = Scan_Error(deep);
    EXPECT_EQ("Internal/stack-overflow", oxl_test::Error_Name(e));
}


//=//// RELAXED SCANNING AND TRANSCODE ////////////////////////////////////=//

struct Transcoded {
    std::string values;
    size_t offset;
    uint32_t line;
};

class Transcode : public Scanner {
  protected:
    Transcoded Run(const std::string &text, uint32_t flags, uint32_t line = 1) {
        OXLVAL out;
        Prepare_Stack_Cell(&out);
        uint32_t l = line;
        size_t offset = Transcode_UTF8_Core(
            &out, nullptr, &l, reinterpret_cast<const uint8_t *>(text.c_str()),
            text.size(), flags);
        std::string values;
        if (KIND_BYTE(&out) == OXL_BLOCK and not (flags & (SCAN_FLAG_NEXT | SCAN_FLAG_ONLY)))
            values = Describe_Items(Cell_Array(&out), " ");
        else
            values = Describe(&out);
        return {values, offset, l};
    }

    std::string Relaxed(const std::string &text) {
        OXLVAL out;
        Prepare_Stack_Cell(&out);
        uint32_t l = 1;
        Transcode_UTF8_Core(&out, nullptr, &l,
            reinterpret_cast<const uint8_t *>(text.c_str()), text.size(),
            SCAN_FLAG_RELAXED);
        std::string values;
        for (const RELVAL *item = Cell_Array_At(&out); NOT_END(item); ++item) {
            if (not values.empty())
                values += " ";
            if (KIND_BYTE(item) == OXL_ERROR)
                values += "error:" + oxl_test::Error_Name(VAL_CONTEXT(item));
            else if (KIND_BYTE(item) == OXL_BLOCK) {
                values += "[";
                for (const RELVAL *i = Cell_Array_At(item); NOT_END(i); ++i) {
                    if (i != Cell_Array_At(item))
                        values += " ";
                    values += KIND_BYTE(i) == OXL_ERROR
                        ? "error:" + oxl_test::Error_Name(VAL_CONTEXT(i)) : Describe(i);
                }
                values += "]";
            }
            else
                values += Describe(item);
        }
        return values;
    }
};

TEST_F(Transcode, WholeTextNextAndOnly)
{
    std::string text = "1 [2 3] 4";
    Transcoded all = Run(text, 0);
    EXPECT_EQ("1 [2 3] 4", all.values);
    EXPECT_EQ(text.size(), all.offset);

    // /next walks the text one value at a time, blocks whole.
    size_t pos = 0;
    std::vector<std::string> seen;
    std::vector<size_t> offsets;
    for (int i = 0; i < 5; ++i) {
        Transcoded t = Run(text.substr(pos), SCAN_FLAG_NEXT);
        seen.push_back(t.values);
        pos += t.offset;
        offsets.push_back(pos);
    }
    EXPECT_EQ((std::vector<std::string>{"1", "[2 3]", "4", "null", "null"}), seen);
    EXPECT_EQ((std::vector<size_t>{1, 7, 9, 9, 9}), offsets);

    EXPECT_EQ("null", Run("", SCAN_FLAG_NEXT).values);
    EXPECT_EQ("null", Run("  \n ", SCAN_FLAG_NEXT).values);

    Transcoded n = Run("a [b c] d", SCAN_FLAG_NEXT);
    EXPECT_EQ("a", n.values);
    EXPECT_EQ(1u, n.offset);

    // /only stops after the first value at every level.
    Transcoded o = Run("[b c] d", SCAN_FLAG_ONLY);
    EXPECT_EQ("[b]", o.values);
    // ...but a path stays one value.
    EXPECT_EQ("path{a b c}", Run("a/b/c d", SCAN_FLAG_ONLY).values);

    // A date with a time part resumes after the time part.
    Transcoded d = Run("1-Jan-2000/10:30 x", SCAN_FLAG_NEXT);
    EXPECT_EQ(16u, d.offset);

    // The line reached.
    EXPECT_EQ(12u, Run("a\nb\n", 0, 10).line);
}

TEST_F(Transcode, RelaxedPutsErrorsInPlace)
{
    // The level that failed ends after the bad token; the enclosing level
    // goes on from there.
    EXPECT_EQ("a b error:Syntax/scan-invalid", Relaxed("a b , c"));
    EXPECT_EQ("[a error:Syntax/scan-invalid] b error:Syntax/scan-extra",
              Relaxed("[a , b] c"));
    EXPECT_EQ("[a error:Syntax/scan-missing]", Relaxed("[a"));
    EXPECT_EQ("[a] c error:Syntax/scan-invalid", Relaxed("[a] c , d"));
    EXPECT_EQ("x error:Syntax/bad-char", Relaxed("x \xC0 y"));

    // Unclosed levels nested deep: each level keeps what it scanned, so the
    // work stays linear in the text (found by fuzzing: rescanning the part
    // before each fault was exponential in the depth).
    std::string deep = "a " + std::string(60, '(') + "b";
    OXLVAL out;
    Prepare_Stack_Cell(&out);
    uint32_t line = 1;
    Transcode_UTF8_Core(&out, nullptr, &line,
        reinterpret_cast<const uint8_t *>(deep.c_str()), deep.size(), SCAN_FLAG_RELAXED);
    // Every level lacks its closer: each holds its inner level (the
    // innermost holds b) and then its own scan-missing error.
    OXLARR *top = Cell_Array(&out);
    ASSERT_EQ(2u, ARR_LEN(top));
    const RELVAL *level = ARR_AT(top, 1);
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(OXL_GROUP, KIND_BYTE(level)) << i;
        OXLARR *a = Cell_Array(level);
        ASSERT_EQ(2u, ARR_LEN(a)) << i;
        ASSERT_EQ(OXL_ERROR, KIND_BYTE(ARR_AT(a, 1))) << i;
        EXPECT_EQ("Syntax/scan-missing", oxl_test::Error_Name(VAL_CONTEXT(ARR_AT(a, 1))));
        level = ARR_HEAD(a);
    }
    EXPECT_EQ("b", Describe(level));
}

// A relaxed level resumes at the end of its own token at fault.  Tokens
// that run nested scans of other text (MAKE of a word or a block from a
// string inside construction syntax) must not move it.
TEST_F(Transcode, RelaxedResumesAfterItsOwnToken)
{
    struct { const char *text; uint32_t flags; const char *values; size_t offset; } cases[] = {
        {"#[word! \"1\"] x", SCAN_FLAG_NEXT, "error:Syntax/bad-char", 12},
        {"[#[word! \"1\"] x] y", 0, "[error:Syntax/bad-char] x error:Syntax/scan-extra", 0},
        {"[#[block! \"1a bb cc\"] z] q", 0,
            "[error:Syntax/scan-invalid] z error:Syntax/scan-extra", 0},
        {"(a #[integer!] b) c", 0, "(a error:Syntax/malconstruct) b error:Syntax/scan-extra", 0},
        {"a/, b", 0, "path{a error:Syntax/scan-invalid} b", 0},
    };
    for (auto &c : cases) {
        Transcoded t = Run(c.text, SCAN_FLAG_RELAXED | c.flags);
        EXPECT_EQ(c.values, t.values) << c.text;
        if (c.flags & SCAN_FLAG_NEXT) {
            EXPECT_EQ(c.offset, t.offset) << c.text;
        }
    }
}

// A token may leave text in the mold buffer (a file or binary written with
// quotes or braces); a failure in the next step must not restore the buffer
// to a point that step had already dropped.
TEST_F(Transcode, RelaxedLeavesTheMoldBufferAsItFoundIt)
{
    struct { const char *text; const char *values; } cases[] = {
        {"%\"3\"\"", "%3 error:Syntax/scan-missing"},
        {"[%\"3\"\" a] b", "[%3 error:Syntax/scan-missing]"},
        {"#{00} \"x", "<21> error:Syntax/scan-missing"},
        {"%\"a\"/b \"c", "path{%a b} error:Syntax/scan-missing"},
        {"{a} %\"b\" , c", "\"a\" %b error:Syntax/scan-invalid"},
    };
    for (auto &c : cases) {
        uint32_t len = STR_LEN(TG_Mold_Buf);
        uint32_t size = STR_SIZE(TG_Mold_Buf);
        EXPECT_EQ(c.values, Run(c.text, SCAN_FLAG_RELAXED).values) << c.text;
        EXPECT_EQ(len, STR_LEN(TG_Mold_Buf)) << c.text;
        EXPECT_EQ(size, STR_SIZE(TG_Mold_Buf)) << c.text;
    }
}

// Every unclosed level of deeply nested text gets its own scan-missing
// error, and the one where the stack ran out a stack-overflow error; the
// text beyond it is left unread (resuming there would nest as deep again,
// once per opener).  Each error shows at most a bounded part of the line,
// so the errors stay proportional to the depth, not to its square.
TEST_F(Transcode, RelaxedDeepNestingEndsAtTheStackLimit)
{
    std::string deep(200000, '[');
    int64_t usage = PG_Mem_Usage;
    OXLVAL out;
    Prepare_Stack_Cell(&out);
    uint32_t line = 1;

    // A stack of known size, however large the thread's own stack is.
    uintptr_t saved_limit = TG_Stack_Limit;
    int base = 0;
    Set_Stack_Limit(&base, 1024 * 1024);
    size_t used = Transcode_UTF8_Core(&out, nullptr, &line,
        reinterpret_cast<const uint8_t *>(deep.c_str()), deep.size(), SCAN_FLAG_RELAXED);
    TG_Stack_Limit = saved_limit;
    EXPECT_EQ(deep.size(), used);
    Push_Guard_Node(&out);

    // The top level ends quietly with the outermost block.
    ASSERT_EQ(1u, ARR_LEN(Cell_Array(&out)));
    const RELVAL *level = ARR_HEAD(Cell_Array(&out));

    const size_t near_max = strlen("(line 1) ") + SCAN_NEAR_MAX_CODEPOINTS + 3;
    size_t levels = 0;
    for (;;) {
        ASSERT_EQ(OXL_BLOCK, KIND_BYTE(level)) << levels;
        const OXLARR *a = Cell_Array(level);
        if (ARR_LEN(a) == 1) {  // the innermost level: the stack ran out here
            ASSERT_EQ(OXL_ERROR, KIND_BYTE(ARR_HEAD(a)));
            EXPECT_EQ("Internal/stack-overflow", oxl_test::Error_Name(VAL_CONTEXT(ARR_HEAD(a))));
            break;
        }
        ASSERT_EQ(2u, ARR_LEN(a)) << levels;
        const RELVAL *error = ARR_AT(a, 1);
        ASSERT_EQ(OXL_ERROR, KIND_BYTE(error)) << levels;
        EXPECT_EQ("Syntax/scan-missing", oxl_test::Error_Name(VAL_CONTEXT(error)));
        EXPECT_GE(near_max, VAL_LEN_AT(ERR_NEAR(VAL_CONTEXT(error))));
        level = ARR_HEAD(a);
        ++levels;
    }
    EXPECT_LT(100u, levels);

    // Each level costs an array and an error, never a copy of the text.
    EXPECT_GT(static_cast<int64_t>(levels) * 4096, PG_Mem_Usage - usage);
    Drop_Guard_Node(&out);
}

// On a large stack the same text nests as deep as it goes: a trap per
// level is then set at once, and what each trap costs the series made and
// handed over beneath it must not grow with their number (it did: forty
// thousand levels took fifteen seconds, quadratic in the depth).
struct Deep_Relaxed_Run {
    size_t depth;
    double seconds;
    size_t errors;
};

void *Run_Deep_Relaxed(void *p)
{
    auto *run = static_cast<Deep_Relaxed_Run *>(p);
    int base = 0;
    Set_Stack_Limit(&base, 200 * 1024 * 1024);

    std::string deep(run->depth, '[');
    OXLVAL out;
    Prepare_Stack_Cell(&out);
    uint32_t line = 1;
    auto start = std::chrono::steady_clock::now();
    Transcode_UTF8_Core(&out, nullptr, &line,
        reinterpret_cast<const uint8_t *>(deep.c_str()), deep.size(), SCAN_FLAG_RELAXED);
    run->seconds = std::chrono::duration<double>(
        std::chrono::steady_clock::now() - start).count();

    const RELVAL *level = ARR_HEAD(Cell_Array(&out));
    for (; KIND_BYTE(level) == OXL_BLOCK; level = ARR_HEAD(Cell_Array(level))) {
        const OXLARR *a = Cell_Array(level);
        const RELVAL *last = ARR_AT(a, ARR_LEN(a) - 1);
        if (KIND_BYTE(last) == OXL_ERROR
            and oxl_test::Error_Name(VAL_CONTEXT(last)) == "Syntax/scan-missing")
            ++run->errors;
    }
    return nullptr;
}

TEST_F(Transcode, RelaxedDeepNestingOnALargeStackTakesLinearTime)
{
    Deep_Relaxed_Run run{40000, 0, 0};
    uintptr_t saved_limit = TG_Stack_Limit;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024 * 1024);
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(&thread, &attr, &Run_Deep_Relaxed, &run));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    TG_Stack_Limit = saved_limit;

    EXPECT_EQ(run.depth, run.errors);  // every level closed by its error
  #if !defined(OXL_ADDRESS_SANITIZER)
    EXPECT_GT(5.0, run.seconds);  // the sanitizers' cost is no measure of it
  #endif
}

}  // namespace

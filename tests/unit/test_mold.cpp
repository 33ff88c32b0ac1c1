// The mold engine: the buffer discipline of pushes, pops and drops, the
// limit, quote levels and nulls, arrays with newline markers and
// indentation (/ONLY, /FLAT), forming, cycles, construction syntax, and the
// mold hooks of scalars, strings, words, arrays and paths.

#include "mold-fixture.hpp"

namespace {

// This class has the same name as the base's Mold function and hides it inside the tests, so
// molding is written MoldCore::Mold while Form needs no prefix.
class Mold : public MoldCore {
  protected:
    OXLVAL *Char(uint32_t c) {
        return Init_Char_Cell_May_Fail(Cell(), c);
    }

    // Copies v into another cell before adding levels, so v keeps its own quoting and a test can
    // go on using it.
    OXLVAL *Quoted(const RELVAL *v, uintptr_t levels) {
        RELVAL *q = Copy_Cell_Value(Cell(), v);
        return Add_Quote_Levels(q, levels);
    }

    // The text molded or formed under a limit.
    static std::string Limited(const RELVAL *v, uint32_t limit, bool form) {
        // The flag and the limit are set before Push_Mold, because pushing a throttled mold that
        // has no limit panics. The dots of a cut count toward the limit: 12 formed letters under a
        // limit of 5 give two letters and "...".
        DECLARE_MOLD (mo);
        mo->mold_flags = MOLD_FLAG_THROTTLE;
        mo->limit = limit;
        Push_Mold(mo);
        Mold_Or_Form_Value(mo, v, form);
        return Take(Pop_Molded_String(mo));
    }
};


//=//// SCALARS ///////////////////////////////////////////////////////////=//

TEST_F(Mold, Scalars)
{
    // A logic molds in construction syntax, since a bare true would read as a word; forming gives
    // just the word.
    RELVAL *yes = Init_Logic_Cell(Cell(), true);
    EXPECT_EQ("#[true]", MoldCore::Mold(yes));
    EXPECT_EQ("true", Form(yes));
    EXPECT_EQ("false", Form(Init_Logic_Cell(Cell(), false)));

    // The smallest 64-bit integer has no positive counterpart, so writing it by negating it first
    // would overflow.
    EXPECT_EQ("-9223372036854775808", MoldCore::Mold(Int(INT64_MIN)));
    EXPECT_EQ("42", Form(Int(42)));

    RELVAL *d = Init_Decimal_Cell(Cell(), 1.5);
    EXPECT_EQ("1.5", MoldCore::Mold(d));
    EXPECT_EQ("1,5", MoldCore::Mold(d, MOLD_FLAG_DECIMAL_COMMA));
    // The percent is made from a decimal cell by overwriting both of its kind bytes. The payload
    // stays the fraction 0.125, which molds multiplied by 100 as 12.5%.
    RELVAL *p = Init_Decimal_Cell(Cell(), 0.125);
    *mutable_KIND_BYTE(p) = OXL_PERCENT;
    *mutable_MIRROR_BYTE(p) = OXL_PERCENT;
    EXPECT_EQ("12.5%", MoldCore::Mold(p));
    EXPECT_EQ("12,5%", Form(p, MOLD_FLAG_DECIMAL_COMMA));
}

TEST_F(Mold, Characters)
{
    // The second text is the mold with no flags, the third the one under MOLD_FLAG_CONSTRUCT. They
    // differ for 127, E9 and 1F600, which stand as they are without the flag and are escaped as
    // ^(hex) with it; 30 and FEFF are escaped both ways.
    struct { uint32_t c; const char *mold; const char *all; } cases[] = {
        {'a', "#\"a\"", "#\"a\""},
        {'\n', "#\"^/\"", "#\"^/\""},
        {'\t', "#\"^-\"", "#\"^-\""},
        {0, "#\"^@\"", "#\"^@\""},
        {'"', "#\"^\"\"", "#\"^\"\""},
        {'^', "#\"^^\"", "#\"^^\""},
        {30, "#\"^(1E)\"", "#\"^(1E)\""},
        {127, "#\"\x7F\"", "#\"^(7F)\""},
        {0xE9, "#\"\xC3\xA9\"", "#\"^(E9)\""},
        {0xFEFF, "#\"^(FEFF)\"", "#\"^(FEFF)\""},
        {0x1F600, "#\"\xF0\x9F\x98\x80\"", "#\"^(1F600)\""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(c.mold, MoldCore::Mold(Char(c.c)));
        EXPECT_EQ(c.all, MoldCore::Mold(Char(c.c), MOLD_FLAG_CONSTRUCT));
    }
    EXPECT_EQ("\xC3\xA9", Form(Char(0xE9)));
    // Molding writes codepoint 0 as the escape ^@, but forming would have to put a raw zero byte
    // into the text, so it fails instead.
    EXPECT_FAILS_WITH(Form(Char(0)), "Internal", "illegal-zero-byte");
}


//=//// STRINGS ///////////////////////////////////////////////////////////=//

TEST_F(Mold, TextQuotedOrBraced)
{
    // Quotes are the default, and line feeds and tabs are escaped inside them. Braces take over
    // when the text holds a quote mark, has three line feeds, or reaches 51 characters; line feeds
    // then stay raw. Within braces only a brace without a partner gets a caret. Forming gives back
    // the text unchanged in every case.
    struct { std::string text; std::string mold; } cases[] = {
        {"abc", "\"abc\""},
        {"", "\"\""},
        {"a\tb^c", "\"a^-b^^c\""},
        {"line\nbreak", "\"line^/break\""},
        {"}{", "\"}{\""},                     // quoted: braces need nothing
        {"a\nb\nc\nd", "{a\nb\nc\nd}"},       // three line feeds
        {"say \"hi\"", "{say \"hi\"}"},
        {"\"{x}", "{\"{x}}"},                 // balanced braces stay bare
        {"\"}", "{\"^}}"},                    // an unmatched close
        {"\"{", "{\"^{}"},                    // more opens than closes
        {"\"\t", "{\"^-}"},
        {std::string(50, 'x'), "\"" + std::string(50, 'x') + "\""},
        {std::string(51, 'x'), "{" + std::string(51, 'x') + "}"},
        {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.mold, MoldCore::Mold(Text(c.text)));
        EXPECT_EQ(c.text, Form(Text(c.text)));
    }
    EXPECT_EQ("\"^(E9)t\"", MoldCore::Mold(Text("\xC3\xA9t"), MOLD_FLAG_CONSTRUCT));
    // Molding starts at the cell's index: 2 in "abcd" leaves "cd", and 4, the tail, leaves an
    // empty string rather than failing.
    EXPECT_EQ("\"cd\"", MoldCore::Mold(Text("abcd", OXL_TEXT, 2)));
    EXPECT_EQ("\"\"", MoldCore::Mold(Text("abcd", OXL_TEXT, 4)));
}

TEST_F(Mold, OtherStringKinds)
{
    // The mold column carries each kind's marks and percent escapes, the form column the stored
    // text. A URL keeps its %20 as stored in both, whereas a file or an email stores the plain
    // character and is escaped only when molded.
    struct { Oxl_Kind kind; const char *text; const char *mold; const char *form; } cases[] = {
        {OXL_FILE, "my file", "%my%20file", "my file"},
        {OXL_FILE, "a;b(c)\xC3\xA9", "%a%3Bb%28c%29\xC3\xA9", "a;b(c)\xC3\xA9"},
        {OXL_FILE, "", "%\"\"", ""},
        // What a file's scan reads in another way is escaped: an @ (an
        // EMAIL!), a caret (an escape), a backslash (a slash), a colon.
        {OXL_FILE, "u@v^w\\x:y\x7F", "%u%40v%5Ew%5Cx%3Ay%7F", "u@v^w\\x:y\x7F"},
        {OXL_URL, "http://x.y/a%20b", "http://x.y/a%20b", "http://x.y/a%20b"},
        {OXL_EMAIL, "a@b.c", "a@b.c", "a@b.c"},
        // The scan decodes escapes; the mold writes them back for what
        // cannot stand in the token, and for at signs after the first.
        {OXL_EMAIL, "a b;@c@d", "a%20b%3B@c%40d", "a b;@c@d"},
        {OXL_TAG, "a href", "<a href>", "<a href>"},
        {OXL_ISSUE, "abc", "#abc", "abc"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.mold);
        EXPECT_EQ(c.mold, MoldCore::Mold(Text(c.text, c.kind)));
        EXPECT_EQ(c.form, Form(Text(c.text, c.kind)));
    }
}

TEST_F(Mold, StringsAtAnIndexInConstructionSyntax)
{
    // The whole string and the position, as MAKE's construction form reads
    // them back.
    EXPECT_EQ("#[text! [\"abcd\" 3]]",
              MoldCore::Mold(Text("abcd", OXL_TEXT, 2), MOLD_FLAG_CONSTRUCT));
    // The flag makes even Form write construction syntax for a string past its head. The cell's
    // index counts from 0 and the written position from 1, so index 2 appears as 3.
    EXPECT_EQ("#[file! [\"abcd\" 3]]",
              Form(Text("abcd", OXL_FILE, 2), MOLD_FLAG_CONSTRUCT));
    // At the head there is no position to keep, so the plain literal is enough even with the flag.
    EXPECT_EQ("\"abcd\"", MoldCore::Mold(Text("abcd"), MOLD_FLAG_CONSTRUCT));
}


//=//// WORDS /////////////////////////////////////////////////////////////=//

TEST_F(Mold, WordsCarryTheirDecoration)
{
    // The marks belong to the word's kind, not its spelling: each case is built from a-b, and
    // forming keeps the marks just as molding does.
    struct { Oxl_Kind kind; const char *text; } cases[] = {
        {OXL_WORD, "a-b"}, {OXL_SET_WORD, "a-b:"},
        {OXL_GET_WORD, ":a-b"}, {OXL_SYM_WORD, "@a-b"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.text, MoldCore::Mold(W("a-b", c.kind)));
        EXPECT_EQ(c.text, Form(W("a-b", c.kind)));
    }
}


//=//// QUOTES AND NULLS //////////////////////////////////////////////////=//

TEST_F(Mold, QuoteLevels)
{
    // Each level adds one apostrophe in front of the value's own mold. The depths cover both ways
    // of storing levels, up to 3 here and 4 in a separate QUOTED! cell.
    EXPECT_EQ("'a", MoldCore::Mold(Quoted(W("a"), 1)));
    EXPECT_EQ("'''[1 b]", MoldCore::Mold(Quoted(Block({Int(1), W("b")}), 3)));
    EXPECT_EQ("''''a:", MoldCore::Mold(Quoted(W("a", OXL_SET_WORD), 4)));  // QUOTED! cell
    EXPECT_EQ("[1 '2]", MoldCore::Mold(Block({Int(1), Quoted(Int(2), 1)})));
    // A quoted null has no text of its own, so only its apostrophes appear; with no level at all
    // it takes the diagnostic path tested below.
    EXPECT_EQ("'", MoldCore::Mold(Quoted(Null(), 1)));
    EXPECT_EQ("''", MoldCore::Mold(Quoted(Null(), 2)));
    EXPECT_EQ("''''''", MoldCore::Mold(Quoted(Null(), 6)));
}

TEST_F(Mold, BareNullIsADiagnostic)
{
    // The diagnostic goes to standard output as well as into the molded text, so the capture has
    // to start before the mold and end after it.
    testing::internal::CaptureStdout();
    std::string text = MoldCore::Mold(Null());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("!!!null!!!", text);
    EXPECT_EQ("!!! Request to MOLD or FORM a NULL !!!\n", out);
}


//=//// ARRAYS ////////////////////////////////////////////////////////////=//

TEST_F(Mold, BlocksAndForms)
{
    OXLVAL *b = Block({Int(1), Block({Int(2), W("c")}), Text("x y")});
    EXPECT_EQ("[1 [2 c] \"x y\"]", MoldCore::Mold(b));
    // Forming drops the brackets of nested blocks and the quotes of strings, and puts one space
    // between items at every depth.
    EXPECT_EQ("1 2 c x y", Form(b));
    EXPECT_EQ("[]", MoldCore::Mold(Block({})));
    EXPECT_EQ("", Form(Block({})));

    // An empty item still separates; a line feed needs no space after it.
    EXPECT_EQ("a  b", Form(Block({W("a"), Text(""), W("b")})));
    EXPECT_EQ("x\ny", Form(Block({Text("x\n"), W("y")})));
    EXPECT_EQ("ab1", Form(Block({W("a"), Text("b"), Int(1)}), MOLD_FLAG_NO_SPACE));
    // The line feed comes after each item, the last one too, and replaces the separating space.
    EXPECT_EQ("a\nb\n", Form(Block({W("a"), W("b")}), MOLD_FLAG_NEWLINE_EACH));
}

TEST_F(Mold, NewlineMarkersAndIndentation)
{
    // The second list gives the positions, counted from 0, of items that start a new line: {1}
    // puts the break before b.
    OXLVAL *ab = Block({W("a"), W("b")}, {1});
    EXPECT_EQ("[a\n    b]", MoldCore::Mold(ab));
    EXPECT_EQ("[a\nb]", MoldCore::Mold(ab, MOLD_FLAG_NO_INDENT));

    // The break before the closing bracket is kept on the array, not on a cell, as no item follows
    // it. The bracket returns to the indentation of the enclosing level.
    Set_Array_Flag(Cell_Array(ab), ARRAY_FLAG_NEWLINE_AT_TAIL);
    EXPECT_EQ("[a\n    b\n]", MoldCore::Mold(ab));
    EXPECT_EQ("[a\nb\n]", MoldCore::Mold(ab, MOLD_FLAG_NO_INDENT));

    OXLVAL *inner = Block({W("b"), W("c")}, {1});
    // Indentation follows depth: c, one block further in, gets eight spaces, and d is back at four
    // once the inner block has closed. The inner block's own bracket stays on c's line because its
    // tail has no marker.
    OXLVAL *outer = Block({W("a"), inner, W("d")}, {1, 2});
    EXPECT_EQ("[a\n    [b\n        c]\n    d]", MoldCore::Mold(outer));

    // A marker on the first item indents it too.
    EXPECT_EQ("[\n    a b]", MoldCore::Mold(Block({W("a"), W("b")}, {0})));
}

TEST_F(Mold, OnlyLeavesOutTheOutermostBrackets)
{
    // With the brackets gone, the breaks next to them, at the head and at the tail, go too. The
    // one between a and b stays, without indentation.
    OXLVAL *ab = Block({W("a"), W("b")}, {0, 1});
    Set_Array_Flag(Cell_Array(ab), ARRAY_FLAG_NEWLINE_AT_TAIL);
    EXPECT_EQ("a\nb", MoldCore::Mold(ab, MOLD_FLAG_ONLY));

    OXLVAL *nested = Block({Block({Int(1)}), Int(2)});
    EXPECT_EQ("[1] 2", MoldCore::Mold(nested, MOLD_FLAG_ONLY));
    // Only square brackets are left out: the @ of a SYM-BLOCK! remains, and a group keeps its
    // parentheses.
    EXPECT_EQ("@1 2", MoldCore::Mold(Array(OXL_SYM_BLOCK, {Int(1), Int(2)}), MOLD_FLAG_ONLY));
    EXPECT_EQ("(1 2)", MoldCore::Mold(Array(OXL_GROUP, {Int(1), Int(2)}), MOLD_FLAG_ONLY));
}

TEST_F(Mold, ArrayKindsAndPositions)
{
    struct { Oxl_Kind kind; const char *text; } cases[] = {
        {OXL_BLOCK, "[1 2]"}, {OXL_SYM_BLOCK, "@[1 2]"},
        {OXL_SET_BLOCK, "[1 2]:"}, {OXL_GET_BLOCK, ":[1 2]"},
        {OXL_GROUP, "(1 2)"}, {OXL_SYM_GROUP, "@(1 2)"},
        {OXL_SET_GROUP, "(1 2):"}, {OXL_GET_GROUP, ":(1 2)"},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.text, MoldCore::Mold(Array(c.kind, {Int(1), Int(2)})));

    // The last argument is the index from 0. A plain mold shows only the items from there on,
    // while construction syntax writes the whole array and the position counted from 1, here 2.
    OXLVAL *at = Array(OXL_BLOCK, {Int(1), Int(2), Int(3)}, {}, 1);
    EXPECT_EQ("[2 3]", MoldCore::Mold(at));
    EXPECT_EQ("#[block! [[1 2 3] 2]]", MoldCore::Mold(at, MOLD_FLAG_CONSTRUCT));
    // Unlike a string, a block past its head ignores the flag when formed.
    EXPECT_EQ("2 3", Form(at, MOLD_FLAG_CONSTRUCT));
    // Index 2 of two items is the tail; it is still written, as 3, so that the position is not
    // lost.
    OXLVAL *group_at = Array(OXL_GROUP, {Int(1), Int(2)}, {}, 2);
    EXPECT_EQ("#[group! [[1 2] 3]]", MoldCore::Mold(group_at, MOLD_FLAG_CONSTRUCT));
}

TEST_F(Mold, CyclesAreCut)
{
    OXLVAL *b = Block({Int(1)});
    // The cell appended to the array refers to that same array, so molding it meets an array
    // already being molded and writes dots instead of recursing without end.
    Copy_Cell_Value(Alloc_Tail_Array(Cell_Array(b)), b);
    EXPECT_EQ("[1 [...]]", MoldCore::Mold(b));
    EXPECT_EQ("1 ...", Form(b));

    // The same block twice, not inside itself, is molded in full each time.
    OXLVAL *one = Block({Int(1)});
    EXPECT_EQ("[[1] [1]]", MoldCore::Mold(Block({one, one})));

    OXLVAL *path = Array(OXL_PATH, {W("a"), W("b")});
    Copy_Cell_Value(Alloc_Tail_Array(Cell_Array(path)), path);
    EXPECT_EQ("a/b/.../...", MoldCore::Mold(path));
}

TEST_F(Mold, Paths)
{
    // A blank at either end molds as nothing, leaving just the slash. Other items are molded, not
    // formed, so a string keeps its quotes inside a path.
    struct { Oxl_Kind kind; std::vector<const RELVAL *> items; const char *text; } cases[] = {
        {OXL_PATH, {W("a"), W("b")}, "a/b"},
        {OXL_PATH, {Blank(), W("a")}, "/a"},
        {OXL_PATH, {W("a"), Blank()}, "a/"},
        {OXL_GET_PATH, {W("a"), Int(1)}, ":a/1"},
        {OXL_SET_PATH, {W("a"), W("b")}, "a/b:"},
        {OXL_SYM_PATH, {W("a"), W("b")}, "@a/b"},
        {OXL_PATH, {W("a"), Text("x y")}, "a/\"x y\""},
        // A file in a path is quoted: unquoted, the slash would be its own.
        {OXL_PATH, {Text("d p", OXL_FILE), W("b")}, "%\"d%20p\"/b"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.text, MoldCore::Mold(Array(c.kind, c.items)));
        EXPECT_EQ(c.text, Form(Array(c.kind, c.items)));  // always molded
    }
}

TEST_F(Mold, FormWithAContextMoldsItsVariables)
{
    OXLCTX *c = Alloc_Context(OXL_OBJECT, 2);
    // The key is the canon spelling, which is why both ARG1 and arg1 in the template find this
    // variable.
    RELVAL *var = Append_Context(c, nullptr, STR_CANON(types_fixture::Spelling("arg1")));
    Init_Any_String_At(var, OXL_TEXT, Str("it"), 0);
    Manage_Series(c);

    // The word bad has no variable in the context and stays a word. The two that have one are
    // replaced by its molded value, quotes included, while the plain string at the end is formed
    // without quotes.
    OXLVAL *tmpl = Block({W("bad"), W("ARG1", OXL_GET_WORD), W("arg1"), Text("!")});
    DECLARE_MOLD (mo);
    Push_Mold(mo);
    Form_Array_At(mo, Cell_Array(tmpl), 0, c);
    EXPECT_EQ("bad \"it\" \"it\" !", Take(Pop_Molded_String(mo)));
}


//=//// LIMITS ////////////////////////////////////////////////////////////=//

TEST_F(Mold, LimitCountsAndCutsCodepoints)
{
    OXLVAL *t = Text("abcdefghijkl");  // 12 codepoints formed
    EXPECT_EQ("ab...", Limited(t, 5, true));
    EXPECT_EQ("abcdefghijkl", Limited(t, 12, true));
    EXPECT_EQ("abcdefghijkl", Limited(t, 100, true));
    // A text one codepoint over the limit loses four, because the three dots must fit as well: 8 +
    // 3 = 11. At exactly 12 nothing is cut.
    EXPECT_EQ("abcdefgh...", Limited(t, 11, true));
    EXPECT_EQ("...", Limited(t, 3, true));
    // The opening quote counts toward the limit, 1 + 2 + 3 = 6, and the closing quote is lost with
    // the cut text.
    EXPECT_EQ("\"ab...", Limited(t, 6, false));

    // Seven codepoints in 14 bytes: the limit of 5 keeps two whole codepoints, which are four
    // bytes, and adds the dots.
    OXLVAL *accents = Text("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ("\xC3\xA9\xC3\xA9...", Limited(accents, 5, true));
}

TEST_F(Mold, LimitedMoldInsideAnotherCutsOnlyItsOwnText)
{
    DECLARE_MOLD (outer);
    Push_Mold(outer);
    // The accent makes this text 8 codepoints but 9 bytes, so the nested molds start at a
    // codepoint index that differs from their byte offset. A cut that mixed up the two would
    // damage the outer text or leave the wrong length.
    Append_Ascii(outer->series, "outer \xC3\xA9:");  // not ASCII, but UTF-8

    EXPECT_EQ("a...", Limited(Text("abcdefghijkl"), 4, true));
    EXPECT_EQ("\"...", Limited(Text("\xC3\xA9\xC3\xA9\xC3\xA9"), 4, false));

    Append_Ascii(outer->series, "!");
    EXPECT_EQ("outer \xC3\xA9:!", Take(Pop_Molded_String(outer)));
}

TEST_F(Mold, LimitsBelowThreeAreOutOfRange)
{
    EXPECT_EQ(3u, Mold_Limit_From_Int(Int(3)));
    EXPECT_EQ(1000u, Mold_Limit_From_Int(Int(1000)));
    // Three is the least that has room for the dots. The last value does not fit in 32 bits and
    // must be refused, not truncated, which would turn it into 0.
    for (int64_t n : {int64_t{2}, int64_t{0}, int64_t{-1}, int64_t{1} << 40}) {
        SCOPED_TRACE(n);
        EXPECT_FAILS_WITH(Mold_Limit_From_Int(Int(n)), "Math", "out-of-range");
    }
}


//=//// BUFFER DISCIPLINE /////////////////////////////////////////////////=//

TEST_F(Mold, NestedMoldsOwnTheirTails)
{
    DECLARE_MOLD (outer);
    Push_Mold(outer);
    Append_Ascii(outer->series, "abc");

    DECLARE_MOLD (inner);
    Push_Mold(inner);
    // A push records where the buffer ends, once in bytes and once in codepoints. Both are 3 after
    // "abc"; the accent appended next then adds 1 to the length and 2 to the size.
    EXPECT_EQ(3u, inner->offset);
    EXPECT_EQ(3, inner->start_index);
    Append_Codepoint(inner->series, 0xE9);
    EXPECT_EQ(1u, Mold_Len(inner));
    EXPECT_EQ(2u, Mold_Size(inner));
    // A pop takes only the text after the inner mold's start out of the shared buffer, so "abc"
    // remains for the outer mold. The series it returns is unmanaged, and the caller has to free
    // it.
    OXLSER *bin = Pop_Molded_Binary(inner);
    EXPECT_FALSE(IS_SER_STRING(bin));
    EXPECT_EQ(2u, BIN_LEN(bin));
    EXPECT_EQ(0xC3, Series_Data_Raw(bin)[0]);
    Free_Unmanaged_Series(bin);

    Push_Mold(inner);  // a finished state may be pushed again
    Append_Ascii(inner->series, "dropped");
    Drop_Mold(inner);
    Drop_Mold_If_Pushed(inner);  // not pushed: allowed here

    Append_Ascii(outer->series, "g");
    OXLSTR *s = Pop_Molded_String(outer);
    EXPECT_EQ("abcg", Text_Of(s));
    EXPECT_EQ(4u, STR_LEN(s));
    Free_Unmanaged_Series(s);
    // Popping the outermost mold leaves the shared buffer empty and terminated at its head.
    EXPECT_EQ('\0', *STR_HEAD(TG_Mold_Buf));
}

TEST_F(Mold, MisuseIsAnInternalError)
{
    // The state is declared inside each checked block, so every case starts with one that has not
    // been pushed.
    OXL_EXPECT_PANIC({ DECLARE_MOLD (mo); Drop_Mold(mo); }, "never pushed");
    OXL_EXPECT_PANIC({ DECLARE_MOLD (mo); Pop_Molded_String(mo); }, "never pushed");
    OXL_EXPECT_PANIC({ DECLARE_MOLD (mo); Push_Mold(mo); Push_Mold(mo); }, "already pushed");
    OXL_EXPECT_PANIC({
        DECLARE_MOLD (mo);
        mo->mold_flags = MOLD_FLAG_THROTTLE;
        Push_Mold(mo);
    }, "limit");
    // Pointers must come off the stack in the reverse order of pushing; dropping the first while
    // the second is on top panics.
    OXL_EXPECT_PANIC({
        int a;
        int b;
        Push_Pointer_To_Series(TG_Mold_Stack, &a);
        Push_Pointer_To_Series(TG_Mold_Stack, &b);
        Drop_Pointer_From_Series(TG_Mold_Stack, &a);
    }, "not the last");
}

TEST_F(Mold, OverestimatedRoomAndPresize)
{
    DECLARE_MOLD (mo);
    Push_Mold(mo);
    // This reserves room without adding to the text. The caller writes at most that many bytes and
    // then sets the real length: 3 of the 10 are used here. Set_String_Len_Size takes totals for
    // the whole buffer, hence the additions to the mold's start.
    uint8_t *bp = Prep_Mold_Overestimated(mo, 10);
    memcpy(bp, "xyz", 3);
    Set_String_Len_Size(mo->series, mo->start_index + 3, mo->offset + 3);
    EXPECT_EQ("xyz", Take(Pop_Molded_String(mo)));

    // The flag and the size must be in place before the push, which makes the room. The capacity
    // grows, but the buffer still holds no text.
    mo->mold_flags = MOLD_FLAG_PRESIZE;
    mo->presize = 50000;
    Push_Mold(mo);
    EXPECT_GE(SER_REST(TG_Mold_Buf), 50000u);
    EXPECT_EQ(0u, STR_SIZE(TG_Mold_Buf));
    Drop_Mold(mo);
}

TEST_F(Mold, BufferShrinksBackAfterAHugeMold)
{
    DECLARE_MOLD (mo);
    Push_Mold(mo);
    std::string big(300000, 'x');
    Append_Ascii(mo->series, big.c_str());

    // A push inside a mold that is still growing leaves the room alone:
    // giving it back there would copy the text at every growth.
    DECLARE_MOLD (inner);
    Push_Mold(inner);
    EXPECT_GT(SER_REST(TG_Mold_Buf), 300000u);
    Drop_Mold(inner);

    Free_Unmanaged_Series(Pop_Molded_String(mo));
    // The pop leaves the large capacity alone; it is the next push onto an empty buffer that
    // shrinks it.
    EXPECT_GT(SER_REST(TG_Mold_Buf), 300000u);

    Push_Mold(mo);  // the spare capacity is given back here
    EXPECT_LE(SER_REST(TG_Mold_Buf), 20000u);
    EXPECT_GE(SER_REST(TG_Mold_Buf), 10000u);
    Append_Ascii(mo->series, "still works");
    EXPECT_EQ("still works", Take(Pop_Molded_String(mo)));
}

TEST_F(Mold, CutsDropTheBookmark)
{
    DECLARE_MOLD (mo);
    Push_Mold(mo);
    // The text must not be ASCII: with two bytes to a codepoint, finding codepoint 80 takes a
    // walk, and the bookmark remembers where it ended.
    for (int n = 0; n < 100; ++n)
        Append_Codepoint(mo->series, 0xE9);
    Seek_String_At_Codepoint(mo->series, 80);
    EXPECT_NE(nullptr, LINK_Bookmark(mo->series));
    // The drop cuts the text back to nothing, so a bookmark kept at codepoint 80 would point past
    // the end and mislead the next seek.
    Drop_Mold(mo);
    EXPECT_EQ(nullptr, LINK_Bookmark(TG_Mold_Buf));
}

TEST_F(Mold, TrapRestoreCutsBackBufferAndStack)
{
    DECLARE_MOLD (outer);
    Push_Mold(outer);
    Append_Ascii(outer->series, "kept");

    uint32_t len;
    uint64_t size;
    uint32_t depth;
    // The snapshot is taken with the outer mold already pushed, so it records a length and size of
    // 4 for "kept" and an empty mold stack.
    Snap_Mold_State_For_Trap(&len, &size, &depth);

    // What a failure in the middle of a nested mold leaves behind.
    DECLARE_MOLD (inner);
    Push_Mold(inner);
    Append_Ascii(inner->series, "lost \xC3\xA9");
    // These two lines imitate a failure in the middle of a mold: an entry left on the stack and
    // the pushing flag still set. The inner mold is never popped or dropped, as the restore has to
    // do that work.
    Push_Pointer_To_Series(TG_Mold_Stack, inner);
    TG_Pushing_Mold = true;

    Restore_Mold_State_For_Trap(len, size, depth);
    EXPECT_FALSE(TG_Pushing_Mold);
    EXPECT_EQ(0u, SER_USED(TG_Mold_Stack));
    Append_Ascii(outer->series, "!");
    EXPECT_EQ("kept!", Take(Pop_Molded_String(outer)));
}

TEST_F(Mold, NewLinesTakeOverATrailingSpaceOfTheirOwnMold)
{
    DECLARE_MOLD (outer);
    Push_Mold(outer);
    Append_Ascii(outer->series, "a ");

    DECLARE_MOLD (inner);
    Push_Mold(inner);
    New_Indented_Line(inner);  // the outer mold's space is not this mold's
    // The trailing tab is this mold's own, so the next new line replaces it instead of following
    // it. Level 2 then adds eight spaces, giving "\nx\n" and the indentation.
    Append_Ascii(inner->series, "x\t");
    inner->indent_level = 2;
    New_Indented_Line(inner);
    EXPECT_EQ("\nx\n        ", Take(Pop_Molded_String(inner)));

    EXPECT_EQ("a ", Take(Pop_Molded_String(outer)));
}


//=//// CONSTRUCTION SYNTAX ///////////////////////////////////////////////=//

TEST_F(Mold, ConstructionHelpers)
{
    OXLVAL *at = Array(OXL_BLOCK, {Int(1), Int(2), Int(3)}, {}, 2);
    OXLVAL *head = Block({Int(1)});
    // The bar marks where Post_Mold stops and End_Mold begins. Pre_Mold_Core picks the opening
    // from its last argument, while the closing brackets depend on the mold's flag. Index 2 makes
    // Post_Mold write " 3", and at the head it writes no position. The two spaces before the 3 are
    // there because no contents are written between the calls.
    struct { bool all; const RELVAL *v; uint32_t flags; const char *text; } cases[] = {
        {true, at, 0, "#[block!  3|"},
        {false, at, 0, "make block!  3|"},
        {true, at, MOLD_FLAG_CONSTRUCT, "#[block!  3]|]"},
        {true, head, MOLD_FLAG_CONSTRUCT, "#[block! ]|]"},
        {false, head, 0, "make block! |"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        DECLARE_MOLD (mo);
        mo->mold_flags = c.flags;
        Push_Mold(mo);
        Pre_Mold_Core(mo, c.v, c.all);
        Post_Mold(mo, c.v);
        Append_Ascii(mo->series, "|");
        End_Mold(mo);
        EXPECT_EQ(c.text, Take(Pop_Molded_String(mo)));
    }
}

TEST_F(Mold, DeepNestingFailsWithStackOverflow)
{
    OXLVAL *v = Block({});
    for (int n = 0; n < 50000; ++n)
        v = Block({v});

    DECLARE_MOLD (mo);
    Push_Mold(mo);
    Append_Ascii(mo->series, "before");

    int here;
    uintptr_t saved_limit = TG_Stack_Limit;
    // The limit is measured from a local's address, so the failure comes after about 256 KB of
    // further stack, whatever the platform's real stack size.
    Set_Stack_Limit(&here, 256 * 1024);
    // The mold was pushed before the trap began, so it is still valid afterward, and only what
    // Mold_Value appended is cut away.
    OXLCTX *error = Trap_Callable([&] { Mold_Value(mo, v); });
    // The old limit comes back before any assertion, since a failing ASSERT_NE returns at once and
    // would leave the small limit to later tests.
    TG_Stack_Limit = saved_limit;

    ASSERT_NE(nullptr, error);
    EXPECT_EQ(SYM_INTERNAL, Error_Category_Sym(error));
    EXPECT_EQ(SYM_STACK_OVERFLOW, Error_Id_Sym(error));

    // The trap put back the text and the mold stack of its start.
    EXPECT_EQ(0u, SER_USED(TG_Mold_Stack));
    EXPECT_EQ("before", Take(Pop_Molded_String(mo)));
}

}  // namespace

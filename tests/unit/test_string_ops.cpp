// Whole-string and whole-binary operations: case change (including the
// mappings that change the UTF-8 length), codepoint replacement, line
// splitting, the preparation of text for literal readers, the byte-wise
// set operations, complement and trimming a mold's tail.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sys-mold.hpp"
#include "sys-node.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"

#include "error-setup.hpp"
#include "sweep-managed.hpp"
#include "core-fixture.hpp"

namespace {

using oxl_test::Count_Codepoints;

// Reads from the head for the full byte size, so the index of a cell over the string plays no part
// in what is compared.
std::string Text_Of(const OXLSTR *s) {
    return std::string(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
}

class String_Ops : public oxl_test::Pool_Core {
  protected:
    // Unmanaged series that a test got from the code it calls. They are put here before the
    // assertions, so that TearDown frees them even when an ASSERT leaves the test early. A managed
    // series does not belong here, since the sweep frees those.
    std::vector<OXLSER *> made;

    // The pools come first because what follows allocates from them; TearDown closes them last.
    void SetUp() override {
        Pool_Core::SetUp();
        Init_Char_Cases();
        Startup_Data_Stack(DS_START_CELLS);
        Startup_Mold(2500);
        Startup_String();
    }

    // The order matters: the listed series and the managed nodes have to be freed while the pools
    // still exist, since closing the pools checks for leaks. The data stack is trimmed to 0 first,
    // in case a test left something on it.
    void TearDown() override {
        Shutdown_String();
        Shutdown_Mold();
        Trim_Data_Stack_To(0);
        Shutdown_Data_Stack();
        for (OXLSER *s : made)
            Free_Unmanaged_Series(s);
        Sweep_Managed_Nodes();
        Shutdown_Others();
        Shutdown_Char_Cases();
        Pool_Core::TearDown();  // panics on a leaked node, bookmarks included
        // Read after the pools are closed, so memory they still hold is not counted as a leak.
        EXPECT_EQ(PG_Mem_Usage, 0);
    }

    // What a derived fixture started beyond these, once the managed nodes
    // are gone.
    virtual void Shutdown_Others() {}

    // A managed non-symbol string holding the text.
    OXLSTR *Make_Text(const std::string &text) {
        OXLSTR *s = oxl_test::Make_Manual_Text(text);
        // From here on the sweep in TearDown frees the string, so tests do not add it to made.
        Manage_Series(s);
        return s;
    }

    // A TEXT! over a new string, at a codepoint index.
    OXLVAL *Text(OXLVAL *out, const std::string &text, uint32_t index = 0) {
        // The cells are plain locals with undefined contents and have to be prepared before an
        // Init function writes to them.
        Prepare_Stack_Cell(out);
        Init_Any_String_At(out, OXL_TEXT, Make_Text(text), index);
        return out;
    }

    OXLVAL *Binary(OXLVAL *out, const std::vector<uint8_t> &bytes, uint32_t index = 0) {
        OXLSER *bin = Make_Binary_Series(static_cast<uint32_t>(bytes.size()), 0);
        // An empty vector's data() may be null, and memcpy from null is undefined even for zero
        // bytes.
        if (not bytes.empty())
            memcpy(Series_Data_Raw(bin), bytes.data(), bytes.size());
        Set_Series_Len_Non_String(bin, static_cast<uint32_t>(bytes.size()));
        Prepare_Stack_Cell(out);
        Init_Any_Series_At_Core(out, OXL_BINARY, bin, index, nullptr);
        return out;
    }

    std::vector<uint8_t> Bytes_Of(OXLSER *bin) {
        const uint8_t *p = Series_Data_Raw(bin);
        return std::vector<uint8_t>(p, p + BIN_LEN(bin));
    }
};


//=//// CASE CHANGE ///////////////////////////////////////////////////////=//

struct Case_Case {
    const char *text;
    bool upper;
    const char *result;
    const char *what;
};

// The string changes in place, keeps its codepoint length and stays valid
// UTF-8 whatever the encoded lengths of the mappings.
TEST_F(String_Ops, ChangeCaseTable) {
    // The rows where the encoded length changes are the hard ones: "x U+026B y" grows from four
    // bytes to five, so the 'y' must move before it is overwritten, and two U+2C65 with a 'z'
    // shrink from seven to five. Some literals are split because a following 'a' or 'b' would be
    // read as one more hex digit of the escape.
    const Case_Case cases[] = {
        {"Hello, World", true, "HELLO, WORLD", "ASCII up"},
        {"Hello, World", false, "hello, world", "ASCII down"},
        {"\xC3\xA9t\xC3\xA9", true, "\xC3\x89T\xC3\x89", "two-byte letters keep their size"},
        {"\xCE\xB1\xCE\xB2\xCE\xB3", true, "\xCE\x91\xCE\x92\xCE\x93", "Greek"},
        {"\xC4\xB1i", true, "II", "dotless i (2 bytes) to I (1 byte)"},
        {"a\xC5\xBF" "b", true, "ASB", "long s (2 bytes) to S"},
        {"\xE1\xBA\x9E", false, "\xC3\x9F", "capital sharp s (3 bytes) to sharp s (2)"},
        {"\xE2\x84\xAA", false, "k", "KELVIN SIGN (3 bytes) to k"},
        {"\xC8\xBA", false, "\xE2\xB1\xA5", "U+023A (2 bytes) to U+2C65 (3)"},
        {"x\xC9\xAB" "y", true, "X\xE2\xB1\xA2Y", "U+026B (2 bytes) to U+2C62 (3)"},
        {"\xE2\xB1\xA5\xE2\xB1\xA5z", true, "\xC8\xBA\xC8\xBAZ", "U+2C65 (3 bytes) to U+023A (2), twice"},
        {"\xE2\xB8\x80q", true, "\xE2\xB8\x80Q", "U+2E00 and above have no case"},
        {"\xF0\x9F\x98\x80" "a", true, "\xF0\x9F\x98\x80" "A", "four-byte codepoints pass"},
        {"", true, "", "empty"},
    };
    for (const Case_Case &c : cases) {
        OXLVAL v, out;
        Text(&v, c.text);
        Prepare_Stack_Cell(&out);
        Change_Case(&out, &v, nullptr, c.upper);
        // The result is read through the original cell, which shows that the change happened in
        // place; the output cell must name the same series.
        OXLSTR *s = STR(VAL_SERIES(&v));
        EXPECT_EQ(Text_Of(s), c.result) << c.what;
        // The mappings replace one codepoint by one, so the length must match the expected text
        // even where the byte size does not.
        EXPECT_EQ(STR_LEN(s), Count_Codepoints(c.result)) << c.what;
        EXPECT_EQ(*STR_TAIL(s), 0) << c.what;
        EXPECT_EQ(VAL_SERIES(&out), VAL_SERIES(&v)) << c.what;
        EXPECT_EQ(VAL_INDEX(&out), 0u) << c.what;
    }
}

// /PART and a starting index limit the change to the codepoints they cover,
// also when a mapping inside the range changes the length.
TEST_F(String_Ops, ChangeCasePartAndIndex) {
    // A negative part reaches back: index 4 with -2 covers codepoints 2 and 3, and the output cell
    // moves to index 2. In the dotless i row, index 1 and part 2 shrink the text from eight bytes
    // to six, and the range must still end before the third one, which a byte count fixed
    // beforehand would miss.
    const struct {
        const char *text;
        uint32_t index;
        int64_t part;  // 0 for no /PART
        const char *result;
        uint32_t index_after;
    } cases[] = {
        {"abcdef", 0, 2, "ABcdef", 0},
        {"abcdef", 2, 2, "abCDef", 2},
        {"abcdef", 4, -2, "abCDef", 2},
        {"abcdef", 3, 0, "abcDEF", 3},
        {"a\xC4\xB1\xC4\xB1\xC4\xB1z", 1, 2, "aII\xC4\xB1z", 1},
        {"\xC5\xBF\xC5\xBF\xC5\xBF", 1, 1, "\xC5\xBFS\xC5\xBF", 1},
    };
    for (const auto &c : cases) {
        OXLVAL v, out, part;
        Text(&v, c.text, c.index);
        Prepare_Stack_Cell(&out);
        Prepare_Stack_Cell(&part);
        Init_Integer_Cell(&part, c.part);
        // A part of 0 in the table becomes a null pointer, so the change runs to the tail; a real
        // part of zero cannot be written as a row here.
        Change_Case(&out, &v, c.part == 0 ? nullptr : &part, true);
        OXLSTR *s = STR(VAL_SERIES(&v));
        EXPECT_EQ(Text_Of(s), c.result) << c.text << " part " << c.part;
        EXPECT_EQ(STR_LEN(s), Count_Codepoints(c.result)) << c.text;
        EXPECT_EQ(VAL_INDEX(&out), c.index_after) << c.text;
    }
}

// A long string has a bookmark; after a change of byte length every seek
// still lands on the right codepoint.
TEST_F(String_Ops, ChangeCaseKeepsSeeksSound) {
    std::string text;
    std::string expected;
    // The ten dotless i shrink from two bytes to one while the forty e-acute keep their size, so
    // 100 bytes become 90.
    for (int i = 0; i < 50; ++i) {
        text += (i % 5 == 0) ? "\xC4\xB1" : "\xC3\xA9";  // dotless i or e-acute
        expected += (i % 5 == 0) ? "I" : "\xC3\x89";
    }
    OXLVAL v, out;
    Text(&v, text);
    OXLSTR *s = STR(VAL_SERIES(&v));
    // Codepoint 40 lies at byte 80 now and at byte 72 afterwards, as eight of the forty before it
    // shrink. A bookmark that kept its old offset would send later seeks to the wrong place.
    Seek_String_At_Codepoint(s, 40);  // leaves a bookmark far in
    Prepare_Stack_Cell(&out);
    Change_Case(&out, &v, nullptr, true);
    ASSERT_EQ(Text_Of(s), expected);

    // The order jumps back and forth so that seeks start from different places. 45, 40 and 20 are
    // multiples of five and must give 'I'; 3 and 49 must give the capital E acute.
    for (uint32_t at : {45u, 3u, 40u, 49u, 20u}) {
        uint32_t c;
        Next_UTF8_Codepoint(Seek_String_At_Codepoint(s, at), &c);
        EXPECT_EQ(c, at % 5 == 0 ? 0x49u : 0xC9u) << at;
    }
}

TEST_F(String_Ops, ChangeCaseOfChar) {
    const struct { uint32_t c; bool upper; uint32_t result; } cases[] = {
        {'a', true, 'A'}, {'A', false, 'a'}, {0x131, true, 0x49},
        {0x1E9E, false, 0xDF}, {0x2E00, true, 0x2E00}, {0x1F600, true, 0x1F600},
    };
    for (const auto &c : cases) {
        OXLVAL ch, out;
        Prepare_Stack_Cell(&ch);
        Prepare_Stack_Cell(&out);
        Init_Char_Cell_May_Fail(&ch, c.c);
        // A character has its codepoint in the cell and no series to change in place, so the new
        // value goes to the output cell and the argument stays as it was.
        Change_Case(&out, &ch, nullptr, c.upper);
        ASSERT_EQ(CELL_KIND(&out), OXL_CHAR);
        EXPECT_EQ(Cell_Codepoint_Ref(&out), c.result) << c.c;
        EXPECT_EQ(Cell_Codepoint_Ref(&ch), c.c) << "the argument is not changed";
    }
}

TEST_F(String_Ops, ChangeCaseRefusesReadOnly) {
    // The two blocks cover separate protections: a flag on this one cell, and one on the series
    // itself, which holds whichever cell refers to it. The cells are declared in separate
    // statements because a comma outside parentheses would split the macro's argument.
    OXL_EXPECT_ERROR({
        OXLVAL v; OXLVAL out;
        Text(&v, "abc");
        SET_CELL_FLAG(&v, CONST);
        Prepare_Stack_Cell(&out);
        Change_Case(&out, &v, nullptr, true);
    }, "Access", "const-value");

    OXL_EXPECT_ERROR({
        OXLVAL v; OXLVAL out;
        Text(&v, "abc");
        Set_Series_Info(VAL_SERIES(&v), SERIES_INFO_PROTECTED);
        Prepare_Stack_Cell(&out);
        Change_Case(&out, &v, nullptr, true);
    }, "Access", "series-protected");
}


//=//// CODEPOINT REPLACEMENT /////////////////////////////////////////////=//

// The bookmark, when there is one, names a codepoint and its true offset.
void Expect_Bookmark_Sound(OXLSTR *s, const char *what) {
    OXLARR *bookmark = LINK_Bookmark(s);
    if (bookmark == nullptr)
        return;
    const uint8_t *head = STR_HEAD(s);
    size_t offset = 0;
    // Each round steps over one lead byte and the continuation bytes after it. For "a" and e
    // acute, index 2 gives offset 1 and then 3. The terminating zero is no continuation byte, so
    // the inner loop stops at the tail as well.
    for (uint32_t i = 0; i < BMK_INDEX(bookmark); ++i) {
        ++offset;
        while (Is_Continuation_Byte(head[offset]))
            ++offset;
    }
    EXPECT_EQ(BMK_OFFSET(bookmark), offset) << what;
}

TEST_F(String_Ops, SetCodepointAtResizesAndKeepsBookmark) {
    OXLVAL v;
    Text(&v, std::string(40, 'a'));
    OXLSTR *s = STR(VAL_SERIES(&v));
    Seek_String_At_Codepoint(s, 35);  // a bookmark far in, which a seek
    ASSERT_NE(LINK_Bookmark(s), nullptr);  // from the head leaves there

    // The size goes from 40 to 43, 45, 42, 43 and 46 bytes. The first three steps are before
    // codepoint 35 and move its offset from 35 to 38, 40 and 37; the last two leave it at 37,
    // since a change at or after a codepoint does not move its start.
    const struct { uint32_t index; uint32_t c; const char *what; } steps[] = {
        {2, 0x1F600, "1 byte to 4, before the bookmark"},
        {3, 0x20AC, "1 byte to 3, before the bookmark"},
        {2, 'b', "4 bytes back to 1"},
        {37, 0xE9, "1 byte to 2, after the bookmark"},
        {35, 0x10FFFF, "at the bookmark"},
    };
    std::string expected(40, 'a');
    // One string for each codepoint, so a replacement needs no offsets and the expected text does
    // not depend on the seeking under test.
    std::vector<std::string> units(40, "a");
    for (const auto &step : steps) {
        Set_Codepoint_At(s, step.index, step.c);
        uint8_t enc[4];
        uint8_t *end = Write_Codepoint_UTF8(enc, step.c);
        units[step.index] = std::string(reinterpret_cast<char *>(enc), end - enc);
        expected.clear();
        for (const std::string &u : units)
            expected += u;
        EXPECT_EQ(Text_Of(s), expected) << step.what;
        EXPECT_EQ(STR_LEN(s), 40u) << step.what;
        Expect_Bookmark_Sound(s, step.what);
    }

    // Mixes replaced and untouched codepoints on both sides of the bookmark. Each is compared with
    // a decode of its own unit, which needs no seek.
    for (uint32_t at : {36u, 3u, 37u, 39u, 35u}) {
        uint32_t c;
        Next_UTF8_Codepoint(Seek_String_At_Codepoint(s, at), &c);
        uint32_t want;
        Next_UTF8_Codepoint(reinterpret_cast<const uint8_t *>(units[at].c_str()), &want);
        EXPECT_EQ(c, want) << at;
    }
}


//=//// LINES /////////////////////////////////////////////////////////////=//

TEST_F(String_Ops, SplitLines) {
    // LF, CR LF and a lone CR each end one line, so "a CR LF CR LF b" has three lines and not
    // five. A terminator at the very end opens no further line: "a LF b LF" gives two, a single LF
    // gives one empty line, and an empty text none. Index 6 falls on the 'e' of "me", so the first
    // line is just what is left of it.
    const struct {
        const char *text;
        uint32_t index;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\n\nb", 0, {"a", "", "b"}},
        {"a\r\n\r\nb", 0, {"a", "", "b"}},
        {"a\r\rb", 0, {"a", "", "b"}},
        {"a\nb\n", 0, {"a", "b"}},
        {"", 0, {}},
        {"\n", 0, {""}},
        {"\r\n", 0, {""}},
        {"x\n\xC3\xA9t\xC3\xA9\r", 0, {"x", "\xC3\xA9t\xC3\xA9"}},
        {"skip\nme\nkeep", 6, {"e", "keep"}},
        {"abc", 3, {}},
    };
    for (const auto &c : cases) {
        OXLVAL v;
        Text(&v, c.text, c.index);
        OXLARR *a = Split_Lines(&v);
        // Put on the list before the ASSERTs, which would otherwise leave the array unfreed when
        // they fail.
        made.push_back(a);
        EXPECT_TRUE(Get_Array_Flag(a, ARRAY_FLAG_NEWLINE_AT_TAIL)) << c.text;
        // Has to be an ASSERT: the loop uses the array's length to index the expected lines.
        ASSERT_EQ(ARR_LEN(a), c.lines.size()) << c.text;
        for (uint32_t i = 0; i < ARR_LEN(a); ++i) {
            const RELVAL *line = ARR_AT(a, i);
            ASSERT_EQ(CELL_KIND(line), OXL_TEXT);
            EXPECT_TRUE(GET_CELL_FLAG(line, NEWLINE_BEFORE)) << c.text;
            OXLSTR *s = STR(VAL_SERIES(line));
            EXPECT_EQ(Text_Of(s), c.lines[i]) << c.text << " line " << i;
            EXPECT_EQ(STR_LEN(s), Count_Codepoints(c.lines[i]));
        }
    }
}


//=//// PREPARING TEXT FOR A LITERAL READER ///////////////////////////////=//

TEST_F(String_Ops, AnalyzeStringForScan) {
    // Spaces and tabs are dropped at both ends, and the text before the cell's index is not looked
    // at. The size that comes back is in bytes, so the run with two e-acute has size 5 for three
    // codepoints.
    const struct {
        const char *text;
        uint32_t index;
        const char *run;
    } cases[] = {
        {" \t12 \t", 0, "12"},
        {"12", 0, "12"},
        {"      7", 0, "7"},
        {"xx  -3.5e2  ", 2, "-3.5e2"},
        {"\xC3\xA9t\xC3\xA9 ", 0, "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto &c : cases) {
        OXLVAL v;
        Text(&v, c.text, c.index);
        uint32_t size = 0;
        const uint8_t *at = Analyze_String_For_Scan(&size, &v, 255);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(at), size), c.run) << c.text;
    }

    OXLVAL v;
    uint32_t size;
    Text(&v, "abcd");
    // The limit is inclusive: four codepoints pass with a maximum of 4.
    EXPECT_NE(Analyze_String_For_Scan(&size, &v, 4), nullptr);
    EXPECT_EQ(size, 4u);
    Text(&v, "\xC3\xA9\xC3\xA9\xC3\xA9");  // three codepoints, six bytes
    // The maximum counts codepoints, the size bytes: six bytes pass a limit of 3.
    EXPECT_NE(Analyze_String_For_Scan(&size, &v, 3), nullptr);
    EXPECT_EQ(size, 6u);
}

TEST_F(String_Ops, AnalyzeStringForScanRefusals) {
    // What is left after trimming must be one run. A text of blanks, an empty one and a cell at
    // its tail have none, which is reported as past-end. A space between two runs is refused, and
    // so is a trailing LF, which does not count as blank here.
    uint32_t size;
    OXL_EXPECT_ERROR({
        OXLVAL v; Text(&v, " \t  ");
        Analyze_String_For_Scan(&size, &v, 255);
    }, "Script", "past-end");
    OXL_EXPECT_ERROR({
        OXLVAL v; Text(&v, "");
        Analyze_String_For_Scan(&size, &v, 255);
    }, "Script", "past-end");
    OXL_EXPECT_ERROR({
        OXLVAL v; Text(&v, "abc", 3);
        Analyze_String_For_Scan(&size, &v, 255);
    }, "Script", "past-end");
    OXL_EXPECT_ERROR({
        OXLVAL v; Text(&v, "1 2");
        Analyze_String_For_Scan(&size, &v, 255);
    }, "Script", "invalid-chars");
    OXL_EXPECT_ERROR({
        OXLVAL v; Text(&v, "12 \n");
        Analyze_String_For_Scan(&size, &v, 255);
    }, "Script", "invalid-chars");
    // One codepoint more than the maximum of 255.
    OXL_EXPECT_ERROR({
        OXLVAL v; Text(&v, std::string(256, 'w'));
        Analyze_String_For_Scan(&size, &v, 255);
    }, "Script", "too-long");
}


//=//// BYTE-WISE OPERATIONS //////////////////////////////////////////////=//

class Xandor : public String_Ops {
  protected:
    oxl_test::Error_System system;  // numbers the symbols the verbs use

    // The base goes first, as the system needs the pools and the other parts it starts; TearDown
    // stops the system before it hands over to the base.
    void SetUp() override {
        String_Ops::SetUp();
        system.Start();
    }
    void TearDown() override {
        system.Stop();
        String_Ops::TearDown();
    }

    // Reached from the base TearDown after the sweep, so the symbols that Verb interned as managed
    // nodes are already gone when the intern table closes.
    void Shutdown_Others() override {
        Shutdown_Interning();
        Shutdown_CRC();
        Shutdown_GC();
    }

    // The operation is chosen by the symbol in this word cell, so the spelling has to be interned
    // through the same table as the symbols the system set up.
    OXLVAL *Verb(OXLVAL *out, const char *spelling) {
        Prepare_Stack_Cell(out);
        Init_Any_Word_Cell(out, OXL_WORD, Intern_UTF8_Managed(
            reinterpret_cast<const uint8_t *>(spelling), strlen(spelling)));
        return out;
    }
};

TEST_F(Xandor, BinarySetOperations) {
    using Bytes = std::vector<uint8_t>;
    // The result is as long as the longer operand, and the shorter one counts as zeros beyond its
    // end: FF 0F intersected with 0F gives 0F 00. Difference is an exclusive or, while exclude
    // clears in the first operand the bits set in the second. They agree on FF 0F and 0F, but for
    // 0F and FF 0F exclude gives 00 00 where difference would give F0 0F. The upper-case row shows
    // that the case of the verb does not matter.
    const struct {
        const char *verb;
        Bytes a;
        Bytes b;
        Bytes result;
    } cases[] = {
        {"intersect", {0xFF, 0x0F}, {0x0F}, {0x0F, 0x00}},
        {"union", {0xFF, 0x0F}, {0x0F}, {0xFF, 0x0F}},
        {"difference", {0xFF, 0x0F}, {0x0F}, {0xF0, 0x0F}},
        {"exclude", {0xFF, 0x0F}, {0x0F}, {0xF0, 0x0F}},
        {"EXCLUDE", {0x0F}, {0xFF, 0x0F}, {0x00, 0x00}},
        {"union", {0x01}, {0x10, 0x20, 0x30}, {0x11, 0x20, 0x30}},
        {"intersect", {}, {0xAA}, {0x00}},
        {"difference", {}, {}, {}},
    };
    for (const auto &c : cases) {
        OXLVAL verb, a, b;
        Verb(&verb, c.verb);
        Binary(&a, c.a);
        Binary(&b, c.b);
        OXLSER *out = Xandor_Binary(&verb, &a, &b);
        made.push_back(out);
        EXPECT_EQ(Bytes_Of(out), c.result) << c.verb;
        EXPECT_EQ(*Series_Tail_Raw(1, out), 0) << c.verb;
    }

    // The operands are read from their indexes.
    OXLVAL verb, a, b;
    Verb(&verb, "union");
    // From index 1 the first operand is just 01, and from index 2 the second is just 02, so the
    // union is the single byte 03. The EE bytes would show up if an index were ignored.
    Binary(&a, {0xEE, 0x01}, 1);
    Binary(&b, {0xEE, 0xEE, 0x02}, 2);
    OXLSER *out = Xandor_Binary(&verb, &a, &b);
    made.push_back(out);
    EXPECT_EQ(Bytes_Of(out), Bytes({0x03}));
}

TEST_F(String_Ops, ComplementBinary) {
    OXLVAL v;
    // Index 1 leaves out the 12, so three bytes come back with their bits flipped, A5 becoming 5A.
    Binary(&v, {0x12, 0x00, 0xFF, 0xA5}, 1);
    OXLSER *out = Complement_Binary(&v);
    made.push_back(out);
    EXPECT_EQ(Bytes_Of(out), std::vector<uint8_t>({0xFF, 0x00, 0x5A}));
    EXPECT_EQ(*Series_Tail_Raw(1, out), 0);
}


//=//// MOLD TAIL /////////////////////////////////////////////////////////=//

// Only the mold's own text is trimmed, never the enclosing mold's.
TEST_F(String_Ops, TrimTailStopsAtItsOwnMold) {
    // Writes to the buffer by hand. The old size is taken before growing, as it is where the new
    // text starts, and the head is fetched only afterwards, because growing may move the data.
    // Length and size are then set together, since they differ for text such as e acute.
    auto append = [](const char *text) {
        uint32_t size = STR_SIZE(TG_Mold_Buf);
        uint32_t n = static_cast<uint32_t>(strlen(text));
        Grow_Series_Used(TG_Mold_Buf, n);
        memcpy(STR_HEAD(TG_Mold_Buf) + size, text, n);
        Set_String_Len_Size(TG_Mold_Buf, STR_LEN(TG_Mold_Buf) + Count_Codepoints(text), size + n);
    };

    OXLMOLD outer{};
    Push_Mold(&outer);
    append("x\xC3\xA9\n\n");

    // Both molds share one buffer, and the inner one starts where the outer's text ends at that
    // moment.
    OXLMOLD inner{};
    Push_Mold(&inner);
    append("ab\n\n\n");
    // Three LF go and the loop stops at the 'b'. The outer's four codepoints and "ab" make the
    // length 6, in seven bytes.
    Trim_Tail(&inner, '\n');
    EXPECT_EQ(Text_Of(TG_Mold_Buf), "x\xC3\xA9\n\nab");
    EXPECT_EQ(STR_LEN(TG_Mold_Buf), 6u);

    // These two leave the inner mold empty. The byte before its start is then the outer's LF, the
    // very character trimmed next, so only the inner mold's starting point keeps it from being
    // removed.
    Trim_Tail(&inner, 'b');
    Trim_Tail(&inner, 'a');
    Trim_Tail(&inner, '\n');  // nothing of its own is left
    EXPECT_EQ(Text_Of(TG_Mold_Buf), "x\xC3\xA9\n\n");
    // Molds are dropped in the reverse order of pushing, since the inner one lies on top of the
    // outer's text.
    Drop_Mold(&inner);

    // The same LF characters that were out of the inner mold's reach now belong to the mold being
    // trimmed, so both go and two codepoints in three bytes remain.
    Trim_Tail(&outer, '\n');
    EXPECT_EQ(Text_Of(TG_Mold_Buf), "x\xC3\xA9");
    EXPECT_EQ(STR_LEN(TG_Mold_Buf), 2u);
    EXPECT_EQ(*STR_TAIL(TG_Mold_Buf), 0);
    Drop_Mold(&outer);
}

TEST(AllBytesAscii, HighBitAnywhere) {
    const uint8_t ascii[] = "plain text\x7F";
    const uint8_t high[] = "plain\x80text";
    // The - 1 leaves out the literal's terminating zero. 0x7F is the highest ASCII value, so it
    // must still pass.
    EXPECT_TRUE(All_Bytes_ASCII(ascii, sizeof ascii - 1));
    EXPECT_FALSE(All_Bytes_ASCII(high, sizeof high - 1));
    // The five bytes of "plain" end just before the 0x80, so a check that read one byte too far
    // would fail here.
    EXPECT_TRUE(All_Bytes_ASCII(high, 5));
}

}  // namespace

// String building: validation of outside UTF-8 under the line-ending modes,
// the appenders of ASCII, codepoints, integers and strings, copies, and the
// joining of block items into the byte buffer.

#include "mold-fixture.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// Goes through the iterators and not a C string, so a zero byte among the expected bytes would be
// kept and the comparison covers the full length.
std::string S(const Bytes &b) {
    return std::string(b.begin(), b.end());
}

class StringBuild : public MoldCore {};


//=//// VALIDATION ////////////////////////////////////////////////////////=//

struct Valid_Case {
    Bytes input;
    Oxl_Strmode mode;
    Bytes text;         // what the string holds afterwards
    uint32_t length;    // in codepoints
    const char *what;
};

// Byte and codepoint counts differ on purpose: 'x' plus a three-byte and a four-byte sequence is
// eight bytes but a length of 3, and dropping the CR from "a CR LF b" turns four input bytes into
// three.
const Valid_Case Valid_Cases[] = {
    {{}, STRMODE_NO_CR, {}, 0, "empty"},
    {{'a', 'b'}, STRMODE_NO_CR, {'a', 'b'}, 2, "ASCII"},
    {{0xC3, 0xA9}, STRMODE_NO_CR, {0xC3, 0xA9}, 1, "two-byte e acute"},
    {{'x', 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, STRMODE_NO_CR,
     {'x', 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, 3, "three and four bytes"},
    {{'a', '\r', '\n', 'b'}, STRMODE_DROP_CR_BEFORE_LF, {'a', '\n', 'b'}, 3,
     "CR LF becomes LF"},
    {{'\r', '\n', '\r', '\n'}, STRMODE_DROP_CR_BEFORE_LF, {'\n', '\n'}, 2,
     "only CR LF pairs"},
    {{'a', '\r', 'b', '\r'}, STRMODE_ALL_CODEPOINTS, {'a', '\r', 'b', '\r'}, 4,
     "CR kept in all-codepoints mode"},
    {{'\n', '\n'}, STRMODE_NO_CR, {'\n', '\n'}, 2, "LF alone is fine"},
};

TEST_F(StringBuild, ValidInputIntoANewString)
{
    for (const Valid_Case &c : Valid_Cases) {
        SCOPED_TRACE(c.what);
        // A null destination asks for a new string, which the loop then has to free. The empty row
        // may also hand over a null data pointer with size 0.
        OXLSTR *s = Append_UTF8_May_Fail(nullptr, c.input.data(),
                                         c.input.size(), c.mode);
        EXPECT_EQ(S(c.text), Text_Of(s));
        EXPECT_EQ(c.length, STR_LEN(s));
        // The text must be followed by a zero byte that neither the size nor the length counts.
        EXPECT_EQ('\0', *STR_TAIL(s));
        Free_Unmanaged_Series(s);
    }
}

TEST_F(StringBuild, ValidInputAppendsToAnExistingString)
{
    // Three codepoints in four bytes. The appended bytes add three more codepoints once the CR is
    // dropped, which makes the length 6 while the size becomes 8.
    OXLSTR *s = Str("d\xC3\xA9j");
    const Bytes more = {0xC3, 0xA0, '\r', '\n', '!'};
    // With a destination given, the same pointer has to come back and not a fresh string.
    EXPECT_EQ(s, Append_UTF8_May_Fail(s, more.data(), more.size(),
                                      STRMODE_DROP_CR_BEFORE_LF));
    EXPECT_EQ("d\xC3\xA9j\xC3\xA0\n!", Text_Of(s));
    EXPECT_EQ(6u, STR_LEN(s));
    EXPECT_EQ(0u, STR_SIZE(TG_Mold_Buf));  // the scratch text is gone
    Free_Unmanaged_Series(s);
}

TEST_F(StringBuild, ValidatingIntoTheMoldBufferAddsToTheOpenMold)
{
    DECLARE_MOLD (mo);
    Push_Mold(mo);
    Append_Ascii(mo->series, "<");
    const Bytes input = {0xC3, 0xA9, 'z'};
    Append_Utf8(mo->series, input.data(), input.size());
    Append_Ascii(mo->series, ">");
    // The length is in codepoints: the two brackets, e acute and z make 4, although they take five
    // bytes. Popping then yields just what was added since the push.
    EXPECT_EQ(4u, Mold_Len(mo));
    EXPECT_EQ("<\xC3\xA9z>", Take(Pop_Molded_String(mo)));
}

struct Invalid_Case {
    Bytes input;
    Oxl_Strmode mode;
    const char *error;  // Category/id
    const char *what;
};

TEST_F(StringBuild, InvalidInputFails)
{
    // The malformed rows sit at the edges of UTF-8: C0 80 would decode to 0, ED A0 80 to U+D800,
    // and F4 90 80 80 to U+110000, one past the last codepoint. In the mode that drops a CR before
    // LF, a CR followed by something else or by the end of the input is an error and is not kept.
    const Invalid_Case cases[] = {
        {{'a', 0xC3}, STRMODE_NO_CR, "Internal/bad-utf8", "lead byte at the end"},
        {{0xC0, 0x80}, STRMODE_NO_CR, "Internal/bad-utf8", "overlong NUL"},
        {{0xED, 0xA0, 0x80}, STRMODE_NO_CR, "Internal/bad-utf8", "surrogate"},
        {{0xF4, 0x90, 0x80, 0x80}, STRMODE_NO_CR, "Internal/bad-utf8", "above U+10FFFF"},
        {{0x80, 'a'}, STRMODE_ALL_CODEPOINTS, "Internal/bad-utf8", "stray trailing byte"},
        {{'a', 0, 'b'}, STRMODE_ALL_CODEPOINTS, "Internal/illegal-zero-byte", "zero byte"},
        {{'a', '\r', 'b'}, STRMODE_NO_CR, "Internal/illegal-cr", "CR refused"},
        {{'a', '\r'}, STRMODE_DROP_CR_BEFORE_LF, "Internal/illegal-cr", "CR at the end"},
        {{'\r', 'x'}, STRMODE_DROP_CR_BEFORE_LF, "Internal/illegal-cr", "CR before x"},
    };
    for (const Invalid_Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The call is expected to fail before it returns a string, so the loop has no result to
        // free.
        EXPECT_EQ(c.error, Failure_Name([&] {
            Append_UTF8_May_Fail(nullptr, c.input.data(), c.input.size(), c.mode);
        }));
    }
}

TEST_F(StringBuild, IllegalCrNamesWhatLedUpToIt)
{
    // 45 codepoints (one of them two bytes) before the CR: the argument
    // holds the last 41 of them and the CR.
    std::string input = std::string(43, 'a') + "\xC3\xA9" + "b\rc";
    // An existing string as destination lets the test check that a failure part of the way through
    // leaves its text and length as they were.
    OXLSTR *dst = Str("kept");
    OXLCTX *error = Trap_Callable([&] {
        Append_UTF8_May_Fail(dst, reinterpret_cast<const uint8_t *>(input.data()),
                             input.size(), STRMODE_NO_CR);
    });
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(SYM_ILLEGAL_CR, Error_Id_Sym(error));
    uint32_t size;
    const uint8_t *arg = Cell_UTF8_Size_At(&size, ERR_ARG(error, 1));
    // Of the 43 leading 'a' four are cut: 39 of them, the e acute and 'b' make 41 codepoints, then
    // comes the CR. The limit counts codepoints, so the argument is 43 bytes long and the two-byte
    // character is not split.
    EXPECT_EQ(std::string(39, 'a') + "\xC3\xA9" + "b\r",
              std::string(reinterpret_cast<const char *>(arg), size));

    EXPECT_EQ("kept", Text_Of(dst));  // nothing reached the destination
    EXPECT_EQ(4u, STR_LEN(dst));
    // The 45 good codepoints before the CR must not stay behind in the shared mold buffer after
    // the failure.
    EXPECT_EQ(0u, STR_SIZE(TG_Mold_Buf));
    Free_Unmanaged_Series(dst);
}


//=//// APPENDERS /////////////////////////////////////////////////////////=//

TEST_F(StringBuild, CodepointsAreEncodedAndCounted)
{
    OXLSTR *s = Make_String(0);
    // One value for each encoded length from one to four bytes, then the highest codepoint there
    // is: 14 bytes in total, but a length of 5.
    for (uint32_t c : {0x41u, 0xE9u, 0x20ACu, 0x1F600u, 0x10FFFFu})
        Append_Codepoint(s, c);
    EXPECT_EQ("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", Text_Of(s));
    EXPECT_EQ(5u, STR_LEN(s));
    Free_Unmanaged_Series(s);

    // 0x110000 is the first value above the range, so together with the 0x10FFFF appended above it
    // pins the limit from both sides.
    EXPECT_FAILS_WITH(Append_Codepoint(Make_String(0), 0x110000),
                      "Internal", "codepoint-too-high");
    EXPECT_FAILS_WITH(Make_Codepoint_String(0x110000),
                      "Internal", "codepoint-too-high");
    EXPECT_FAILS_WITH(Append_Codepoint(Make_String(0), 0),
                      "Internal", "illegal-zero-byte");
}

TEST_F(StringBuild, IntegersPlainAndPadded)
{
    struct { int32_t n; int32_t digits; const char *text; } cases[] = {
        {7, 2, "07"},
        {123, 2, "??"},
        {99, -2, "99"},
        {-7, 4, "00-7"},       // the zeros go before the sign
        {-12, 3, "-12"},
        {-123, 3, "??"},
        {0, 1, "0"},
        {5, 0, "??"},
        {42, 70, "0000000000000000000000000000000000000000000000000000000000000000000042"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        OXLSTR *s = Append_Int_Pad(Make_String(0), c.n, c.digits);
        EXPECT_EQ(c.text, Text_Of(s));
        // Digits, sign and question marks are ASCII, so the byte size and the codepoint length
        // must agree.
        EXPECT_EQ(STR_SIZE(s), STR_LEN(s));
        Free_Unmanaged_Series(s);
    }

    // The null destination makes Append_Ascii start a new string, which is passed straight on.
    // INT32_MIN is the value whose magnitude does not fit an int32_t, so negating it before
    // printing would overflow.
    OXLSTR *s = Append_Int(Append_Ascii(nullptr, "n="), INT32_MIN);
    EXPECT_EQ("n=-2147483648", Take(s));
}

TEST_F(StringBuild, StringsFromTheirIndexWithinALimit)
{
    // The text has eight codepoints and the cell stands at index 2, which is byte offset 3, so six
    // codepoints remain. UINT32_MAX means no limit in effect; adding it to the index in 32 bits
    // would wrap around to 1.
    OXLVAL *t = Text("\xC3\xA9t\xC3\xA9 d\xC3\xA9j\xC3\xA0", OXL_TEXT, 2);
    struct { uint32_t limit; const char *text; uint32_t len; } cases[] = {
        {0, "", 0},
        {2, "\xC3\xA9 ", 2},
        {UINT32_MAX, "\xC3\xA9 d\xC3\xA9j\xC3\xA0", 6},
        {100, "\xC3\xA9 d\xC3\xA9j\xC3\xA0", 6},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.limit);
        OXLSTR *copy = Copy_String_At_Limit(t, c.limit);
        EXPECT_EQ(c.text, Text_Of(copy));
        EXPECT_EQ(c.len, STR_LEN(copy));
        Free_Unmanaged_Series(copy);

        // The prefix is one codepoint of two bytes, hence the + 1 in the length below whatever the
        // limit is.
        OXLSTR *s = Append_String(Str("\xC3\x9F"), t, c.limit);
        EXPECT_EQ(std::string("\xC3\x9F") + c.text, Text_Of(s));
        EXPECT_EQ(c.len + 1, STR_LEN(s));
        Free_Unmanaged_Series(s);
    }

    // Index 2 in a text of two codepoints is its tail, a legal position with nothing left to copy.
    OXLVAL *at_tail = Text("ab", OXL_TEXT, 2);
    EXPECT_EQ("", Take(Copy_String_At_Limit(at_tail, 5)));
}

TEST_F(StringBuild, AppendingAStringToItselfSurvivesTheGrowth)
{
    OXLVAL *t = Text(std::string(30, 'x') + "\xC3\xA9");
    // Source and destination are the same series. When an append has to enlarge it the data may
    // move, so a source pointer taken before that would be stale.
    OXLSTR *s = Cell_String_Series(t);
    // Each round doubles the text, so six rounds give 2^6 = 64 units of 31 codepoints (32 bytes):
    // a length of 1984 in 2048 bytes.
    for (int n = 0; n < 6; ++n)
        Append_String(s, t, UINT32_MAX);
    std::string unit = std::string(30, 'x') + "\xC3\xA9";
    std::string expected;
    for (int n = 0; n < 64; ++n)
        expected += unit;
    EXPECT_EQ(expected, Text_Of(s));
    EXPECT_EQ(64u * 31, STR_LEN(s));
}

TEST_F(StringBuild, OffsetsOfCodepoints)
{
    std::string text;
    for (int n = 0; n < 20; ++n)
        text += "a\xC3\xA9";  // 40 codepoints, long enough for a bookmark
    OXLVAL *t = Text(text, OXL_TEXT, 3);
    // A pair is two codepoints in three bytes. Index 3 is one pair and an 'a', so offset 4; index
    // 35 is 17 pairs and an 'a', so 52; index 40 is the tail. The index counts from the head and
    // ignores the cell's own index of 3, or index 0 would not give 0.
    EXPECT_EQ(4u, String_Offset_For_Index(t, 3));
    EXPECT_EQ(0u, String_Offset_For_Index(t, 0));
    EXPECT_EQ(3u * 17 + 1, String_Offset_For_Index(t, 35));
    EXPECT_EQ(60u, String_Offset_For_Index(t, 40));
}

TEST_F(StringBuild, CopyBytesUpToAZeroOrASize)
{
    const uint8_t bytes[] = {'a', 'b', 0, 'c'};
    OXLSER *all = Copy_Bytes(bytes, 4);
    EXPECT_EQ(4u, BIN_LEN(all));
    EXPECT_EQ(0, memcmp(Series_Data_Raw(all), bytes, 4));
    EXPECT_EQ(0, Series_Data_Raw(all)[4]);
    // A size of -1 means up to the first zero byte, so two bytes are copied here, whereas the
    // explicit 4 above copies past that zero.
    OXLSER *to_zero = Copy_Bytes(bytes, -1);
    EXPECT_EQ(2u, BIN_LEN(to_zero));
    EXPECT_FALSE(IS_SER_STRING(to_zero));
    // No bytes at all (as an empty vector's data() may be): an empty binary.
    OXLSER *none = Copy_Bytes(nullptr, 0);
    EXPECT_EQ(0u, BIN_LEN(none));
    EXPECT_EQ(0, Series_Data_Raw(none)[0]);
    Free_Unmanaged_Series(all);
    Free_Unmanaged_Series(to_zero);
    Free_Unmanaged_Series(none);
}


//=//// JOINING BYTES /////////////////////////////////////////////////////=//

TEST_F(StringBuild, JoinCollectsTheBytesOfTheItems)
{
    RELVAL *e_acute = Cell();
    Init_Char_Cell_May_Fail(e_acute, 0xE9);
    // The binary stands at index 1, so its first byte, 0x01, must not show up in the joined
    // result.
    OXLVAL *bin = Init_Any_Series_At_Core(
        Cell(), OXL_BINARY, Copy_Bytes(reinterpret_cast<const uint8_t *>("\x01\x02\x03"), 3),
        1, nullptr);
    OXLVAL *block = Block({Int(255), e_acute, Text("ab"), bin,
                           Text("x.txt", OXL_FILE)});

    // The -1 takes the whole block. The integer gives one byte, the character its two UTF-8 bytes,
    // the text two, the binary two and the file name five: twelve bytes.
    Join_Binary_In_Byte_Buf(block, -1);
    EXPECT_EQ(S({0xFF, 0xC3, 0xA9, 'a', 'b', 0x02, 0x03, 'x', '.', 't', 'x', 't'}),
              std::string(reinterpret_cast<char *>(Series_Data_Raw(TG_Byte_Buf)),
                          BIN_LEN(TG_Byte_Buf)));
    EXPECT_EQ(0, *Series_Tail_Raw(1, TG_Byte_Buf));

    Join_Binary_In_Byte_Buf(block, 2);  // the buffer starts again
    // One byte for 255 and two for the e acute. Had the earlier twelve been kept, this would be
    // 15.
    EXPECT_EQ(3u, BIN_LEN(TG_Byte_Buf));
}

TEST_F(StringBuild, JoinRefusesWhatHasNoBytes)
{
    // An integer stands for a single byte, so 256 and -1 are the nearest values outside 0 to 255.
    // In the second block the failure comes after a good item has been read.
    EXPECT_FAILS_WITH(Join_Binary_In_Byte_Buf(Block({Int(256)}), -1),
                      "Math", "out-of-range");
    EXPECT_FAILS_WITH(Join_Binary_In_Byte_Buf(Block({Int(1), Int(-1)}), -1),
                      "Math", "out-of-range");
    EXPECT_FAILS_WITH(Join_Binary_In_Byte_Buf(Block({Text("a", OXL_ISSUE)}), -1),
                      "Script", "bad-value");
    // The same integer joins without trouble when unquoted; one quote level is enough to have it
    // refused.
    RELVAL *quoted = Copy_Cell_Value(Cell(), Int(1));
    Add_Quote_Levels(quoted, 1);
    EXPECT_FAILS_WITH(Join_Binary_In_Byte_Buf(Block({quoted}), -1),
                      "Script", "bad-value");

    // The block has one item, so index 1 would be its tail and 2 lies beyond it.
    OXLVAL *past = Block({Int(1)});
    *Cell_Index_Ref(past) = 2;
    EXPECT_FAILS_WITH(Join_Binary_In_Byte_Buf(past, -1), "Script", "past-end");
}

}  // namespace

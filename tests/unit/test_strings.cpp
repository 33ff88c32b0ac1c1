// UTF-8 decoding and encoding, codepoint seeks with and without bookmarks,
// and the UTF-8 accessors of string values.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sys-string.hpp"
#include "sys-word.hpp"
#include "error-setup.hpp"
#include "core-fixture.hpp"

namespace {

using Bytes = std::vector<uint8_t>;


//=//// VALIDATING DECODE /////////////////////////////////////////////////=//

struct Sequence {
    Bytes bytes;       // followed by a zero byte when scanned
    uint32_t codepoint;  // 0 for an invalid sequence
    const char *what;
};

// Zero can stand for an invalid sequence because the decoder refuses a zero byte too, so no valid
// row needs it. Valid rows give the value the bytes decode to: E2 82 AC carries the bits 2, 02 and
// 2C, and 0x2000 + 0x80 + 0x2C is 0x20AC. Most valid rows sit right at a length or range limit,
// and the overlong rows just below those limits.
const Sequence Sequences[] = {
    {{0x41}, 0x41, "ASCII"},
    {{0xC3, 0xA9}, 0xE9, "two bytes"},
    {{0xDF, 0xBF}, 0x7FF, "largest two-byte"},
    {{0xE0, 0xA0, 0x80}, 0x800, "smallest three-byte"},
    {{0xE2, 0x82, 0xAC}, 0x20AC, "euro sign"},
    {{0xED, 0x9F, 0xBF}, 0xD7FF, "just below the surrogates"},
    {{0xEE, 0x80, 0x80}, 0xE000, "just above the surrogates"},
    {{0xEF, 0xBF, 0xBF}, 0xFFFF, "largest three-byte"},
    {{0xF0, 0x90, 0x80, 0x80}, 0x10000, "smallest four-byte"},
    {{0xF0, 0x9F, 0x98, 0x80}, 0x1F600, "emoji"},
    {{0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF, "largest codepoint"},

    {{0x00}, 0, "zero"},
    {{0xC0, 0x80}, 0, "overlong zero"},
    {{0xC1, 0xBF}, 0, "overlong two-byte"},
    {{0xE0, 0x80, 0x80}, 0, "overlong three-byte zero"},
    {{0xE0, 0x9F, 0xBF}, 0, "overlong three-byte"},
    {{0xF0, 0x80, 0x80, 0x80}, 0, "overlong four-byte zero"},
    {{0xF0, 0x8F, 0xBF, 0xBF}, 0, "overlong four-byte"},
    {{0xED, 0xA0, 0x80}, 0, "first surrogate"},
    {{0xED, 0xBF, 0xBF}, 0, "last surrogate"},
    {{0xF4, 0x90, 0x80, 0x80}, 0, "above U+10FFFF"},
    {{0xF5, 0x80, 0x80, 0x80}, 0, "lead above F4"},
    {{0xF8, 0x88, 0x80, 0x80, 0x80}, 0, "five-byte form"},
    {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 0, "six-byte form"},
    {{0x80}, 0, "lone trailing byte"},
    {{0xBF}, 0, "lone trailing byte BF"},
    {{0xC3}, 0, "cut short by the terminator"},
    {{0xE2, 0x82}, 0, "three-byte cut short"},
    {{0xC3, 0x41}, 0, "ASCII where a trailing byte should be"},
    {{0xE2, 0xC2, 0xAC}, 0, "lead where a trailing byte should be"},
    {{0xC3, 0xC0}, 0, "second byte above BF"},
};

// Without a counter the decoder knows the end only by the zero byte, so each row is copied and
// terminated first. For E2 82 the zero lands where the third byte belongs, and the sequence must
// be refused there.
TEST(ScanUTF8Sequence, TableWithoutCounter) {
    for (const Sequence &seq : Sequences) {
        Bytes buf = seq.bytes;
        buf.push_back(0);
        // The preset matches no codepoint in the table, so a decoder that reports success without
        // storing a result fails the comparison below.
        uint32_t c = 0xDEADBEEF;
        const uint8_t *last = Scan_UTF8_Sequence(&c, buf.data(), nullptr);
        if (seq.codepoint == 0) {
            EXPECT_EQ(last, nullptr) << seq.what;
        }
        else {
            ASSERT_NE(last, nullptr) << seq.what;
            EXPECT_EQ(c, seq.codepoint) << seq.what;
            // The result points at the last byte of the sequence, not past it: for the three bytes
            // of the euro sign it is buf.data() + 2. A caller has to add one to reach the next
            // character.
            EXPECT_EQ(last, buf.data() + seq.bytes.size() - 1) << seq.what;
        }
    }
}

TEST(ScanUTF8Sequence, TableWithCounter) {
    for (const Sequence &seq : Sequences) {
        Bytes buf = seq.bytes;
        buf.push_back(0);
        // The counter goes in by pointer and is updated on success. It counts only the row's own
        // bytes, so the zero pushed behind them is outside it.
        size_t remaining = seq.bytes.size();
        uint32_t c;
        const uint8_t *last = Scan_UTF8_Sequence(&c, buf.data(), &remaining);
        if (seq.codepoint == 0) {
            EXPECT_EQ(last, nullptr) << seq.what;
            continue;
        }
        ASSERT_NE(last, nullptr) << seq.what;
        EXPECT_EQ(c, seq.codepoint) << seq.what;
        // Only the trailing bytes are subtracted: a three-byte sequence enters with 3 and leaves
        // with 1, in step with the returned pointer, which still stands on the last byte.
        EXPECT_EQ(remaining, 1u) << seq.what;  // the caller steps past the last
    }
}

TEST(ScanUTF8Sequence, CounterCutsSequencesShort) {
    // Complete bytes, but the counter says fewer remain.
    const uint8_t euro[] = {0xE2, 0x82, 0xAC, 0};
    for (size_t remaining : {size_t{0}, size_t{1}, size_t{2}}) {
        // The decoder gets a copy so that the value it leaves can be compared with the one passed
        // in.
        size_t r = remaining;
        uint32_t c;
        EXPECT_EQ(Scan_UTF8_Sequence(&c, euro, &r), nullptr) << remaining;
        // A refused sequence leaves the counter untouched, so the caller still knows how many
        // bytes remain from the start of the bad sequence.
        EXPECT_EQ(r, remaining);
    }
}


//=//// ENCODING //////////////////////////////////////////////////////////=//

TEST(WriteCodepointUTF8, LengthsAndRoundTrip) {
    // The values come in pairs on both sides of each change of length, such as 0x7F with one byte
    // and 0x80 with two. 0xD7FF and 0xE000 are the neighbours of the surrogate range, which the
    // encoder refuses.
    const struct { uint32_t c; size_t len; } cases[] = {
        {0x00, 1}, {0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xD7FF, 3},
        {0xE000, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4},
    };
    for (auto &k : cases) {
        uint8_t buf[8] = {0};
        uint8_t *end = Write_Codepoint_UTF8(buf, k.c);
        EXPECT_EQ(static_cast<size_t>(end - buf), k.len) << std::hex << k.c;
        uint32_t back;
        // This decoder returns the position after the sequence, unlike Scan_UTF8_Sequence, so its
        // result equals the encoder's end. It also gives back codepoint 0, which the validating
        // decoder rejects.
        EXPECT_EQ(Next_UTF8_Codepoint(buf, &back), end) << std::hex << k.c;
        EXPECT_EQ(back, k.c);
    }
}

// The walk starts at 1 because the validating decoder refuses zero. Up to 0x3000 it takes every
// codepoint, which covers all one-byte and two-byte forms and the start of the three-byte ones;
// above that it takes every 97th to keep the run short.
TEST(WriteCodepointUTF8, EncoderAndBothDecodersAgree) {
    // Every codepoint the encoder accepts is one the validating decoder
    // accepts, and both decoders give it back.
    for (uint32_t c = 1; c <= UNI_MAX_LEGAL_UTF32; c += (c < 0x3000 ? 1 : 97)) {
        // Surrogates have to be stepped over, since encoding one raises an error instead of
        // returning an end pointer.
        if (Is_Surrogate_Codepoint(c))
            continue;
        uint8_t buf[8] = {0};
        uint8_t *end = Write_Codepoint_UTF8(buf, c);
        uint32_t scanned;
        size_t remaining = static_cast<size_t>(end - buf);
        const uint8_t *last = Scan_UTF8_Sequence(&scanned, buf, &remaining);
        // The two end conventions meet here: the encoder's end is one past the sequence, the
        // scan's result is its last byte.
        ASSERT_EQ(last, end - 1) << std::hex << c;
        ASSERT_EQ(scanned, c);
        uint32_t trusted;
        ASSERT_EQ(Next_UTF8_Codepoint(buf, &trusted), end);
        ASSERT_EQ(trusted, c);
    }
}

TEST(WriteCodepointUTF8DeathTest, RefusesIllegalCodepoints) {
    uint8_t buf[8];
    OXL_EXPECT_ERROR(Write_Codepoint_UTF8(buf, 0x110000), "Internal", "codepoint-too-high");
    // Surrogates fail with a different error from values that are too high, and it carries the
    // refused number in decimal: 0xD800 is 55296 and 0xDFFF is 57343.
    OXL_EXPECT_ERROR_INT(Write_Codepoint_UTF8(buf, 0xD800), "Math", "out-of-range", "55296");
    OXL_EXPECT_ERROR_INT(Write_Codepoint_UTF8(buf, 0xDFFF), "Math", "out-of-range", "57343");
}

TEST(BackScanUTF8Char, FindsTheStartOfThePreviousCharacter) {
    // The characters start at bytes 0, 1, 3 and 7, and the terminator is byte 8. Each call passes
    // the position just after a character, so text + 7 must step back over four bytes to text + 3.
    const uint8_t text[] = "a\xC3\xA9\xF0\x9F\x98\x80z";
    EXPECT_EQ(Back_Scan_UTF8_Char(text + 1), text);
    EXPECT_EQ(Back_Scan_UTF8_Char(text + 3), text + 1);
    EXPECT_EQ(Back_Scan_UTF8_Char(text + 7), text + 3);
    EXPECT_EQ(Back_Scan_UTF8_Char(text + 8), text + 7);
}


//=//// STRINGS AND BOOKMARKS /////////////////////////////////////////////=//

class Strings : public oxl_test::Case_Core {
  protected:
    // Strings made by Make_Text are manual, so the fixture has to free them itself.
    std::vector<OXLSTR *> made;

    void TearDown() override {
        // This must come before the base TearDown, which checks the pools for leaks. The usage
        // counter is compared only after that call, once the core has released its own memory.
        for (OXLSTR *s : made)
            Free_Unmanaged_Series(s);
        Case_Core::TearDown();  // the pools panic on a leaked node, bookmarks included
        EXPECT_EQ(PG_Mem_Usage, 0);
    }

    // A manual non-symbol string holding `text`.
    OXLSTR *Make_Text(const std::string &text) {
        OXLSTR *s = oxl_test::Make_Manual_Text(text);
        made.push_back(s);
        return s;
    }
};

// A text of n codepoints of 1, 2, 3 and 4 bytes in turn, with the byte
// offset of every codepoint (and of the terminator) in `offsets`.
std::string Mixed_Text(uint32_t n, std::vector<size_t> *offsets) {
    // Four codepoints take 10 bytes, so codepoint i starts at 10 * (i / 4) plus 0, 1, 3 or 6.
    // Codepoint 13, for example, starts at byte 31. A seek that confused codepoints with bytes
    // would be wrong from codepoint 2 on.
    static const char *const pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC",
                                         "\xF0\x9F\x98\x80"};
    std::string text;
    offsets->clear();
    for (uint32_t i = 0; i < n; ++i) {
        offsets->push_back(text.size());
        text += pieces[i % 4];
    }
    // With this entry there are n + 1 offsets, so the tail position n can be looked up like any
    // other.
    offsets->push_back(text.size());
    return text;
}

// The bookmark, when there is one, names a codepoint and its true offset.
void Expect_Bookmark_Sound(OXLSTR *s, const std::vector<size_t> &offsets) {
    OXLARR *bookmark = LINK_Bookmark(s);
    // Having no bookmark is a valid state, as for short strings or after a cut.
    if (bookmark == nullptr)
        return;
    // This has to stop the helper on failure, because the index is used to read offsets on the
    // next line.
    ASSERT_LE(BMK_INDEX(bookmark), STR_LEN(s));
    EXPECT_EQ(BMK_OFFSET(bookmark), offsets[BMK_INDEX(bookmark)]);
}

TEST_F(Strings, LengthSizeAndTerminator) {
    std::vector<size_t> offsets;
    OXLSTR *s = Make_Text(Mixed_Text(10, &offsets));
    EXPECT_EQ(STR_LEN(s), 10u);
    // Ten codepoints are two full rounds and "a", "é", so 23 bytes.
    EXPECT_EQ(STR_SIZE(s), offsets.back());
    EXPECT_EQ(*STR_TAIL(s), 0);
    EXPECT_EQ(STR_TAIL(s), STR_HEAD(s) + offsets.back());
}

TEST_F(Strings, ShortStringsNeverGetABookmark) {
    std::vector<size_t> offsets;
    // 31 codepoints is the longest string that gets no bookmark; the string of 32 below gets one
    // at its first seek, even for a position close to the head.
    OXLSTR *s = Make_Text(Mixed_Text(31, &offsets));
    for (uint32_t at = 0; at <= 31; ++at)
        EXPECT_EQ(Seek_String_At_Codepoint(s, at), STR_HEAD(s) + offsets[at]);
    EXPECT_EQ(LINK_Bookmark(s), nullptr);

    // Mixed_Text refills the same vector, so the checks on the first string have to be finished by
    // now.
    OXLSTR *t = Make_Text(Mixed_Text(32, &offsets));
    EXPECT_EQ(STR_AT(t, 5), STR_HEAD(t) + offsets[5]);
    ASSERT_NE(LINK_Bookmark(t), nullptr);
    EXPECT_EQ(BMK_INDEX(LINK_Bookmark(t)), 5u);
    EXPECT_EQ(BMK_OFFSET(LINK_Bookmark(t)), offsets[5]);
}

TEST_F(Strings, HeadAndTail) {
    std::vector<size_t> offsets;
    OXLSTR *s = Make_Text(Mixed_Text(100, &offsets));
    EXPECT_EQ(STR_AT(s, 0), STR_HEAD(s));
    EXPECT_EQ(STR_AT(s, 100), STR_TAIL(s));
    EXPECT_EQ(*STR_AT(s, 100), 0);
}

TEST_F(Strings, BookmarkPlacementFromTheNearestPoint) {
    std::vector<size_t> offsets;
    OXLSTR *s = Make_Text(Mixed_Text(1000, &offsets));

    STR_AT(s, 100);  // first seek: bookmark made and set to 100
    ASSERT_NE(LINK_Bookmark(s), nullptr);
    ASSERT_EQ(BMK_INDEX(LINK_Bookmark(s)), 100u);

    // A seek starts from the nearest of head, bookmark and tail, and each row relies on the
    // bookmark left by the row before. For 500 the distances are 500 from the head, 380 from the
    // bookmark at 120 and 500 from the tail, so the bookmark wins and moves.
    struct { uint32_t at; uint32_t booked_after; } steps[] = {
        {40, 100},   // from the head (40 < 60): bookmark beyond 32 stays
        {120, 120},  // from the bookmark: it moves
        {990, 120},  // from the tail: it stays
        {500, 500},
        {10, 500},   // head
        {480, 480},  // back from the bookmark: it moves
    };

    for (auto &step : steps) {
        EXPECT_EQ(STR_AT(s, step.at), STR_HEAD(s) + offsets[step.at]) << step.at;
        EXPECT_EQ(BMK_INDEX(LINK_Bookmark(s)), step.booked_after) << step.at;
        Expect_Bookmark_Sound(s, offsets);
    }

    // A bookmark within the first 32 codepoints follows head scans.
    Set_Bookmark(LINK_Bookmark(s), 10, offsets[10]);
    // Position 3 is 3 from the head and 7 from the bookmark, so the scan starts at the head. The
    // bookmark at 10 still moves, while the one at 500 stayed put in the table's head scan.
    EXPECT_EQ(STR_AT(s, 3), STR_HEAD(s) + offsets[3]);
    EXPECT_EQ(BMK_INDEX(LINK_Bookmark(s)), 3u);
}

TEST_F(Strings, SeeksInAnyOrderFindTheRightByte) {
    std::vector<size_t> offsets;
    const uint32_t len = 700;
    OXLSTR *s = Make_Text(Mixed_Text(len, &offsets));

    // The fixed seed makes the random part the same on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::vector<uint32_t> order;
    for (uint32_t at = 0; at <= len; ++at)
        order.push_back(at);                  // forward
    // The decrement in the condition lets the unsigned counter visit 700 down to 0 and then stop
    // without wrapping into the body.
    for (uint32_t at = len + 1; at-- > 0;)
        order.push_back(at);                  // backward
    for (int i = 0; i < 2000; ++i)
        order.push_back(rng() % (len + 1));   // random

    for (uint32_t at : order) {
        ASSERT_EQ(STR_AT(s, at), STR_HEAD(s) + offsets[at]) << at;
        // Each seek may start from the bookmark the last one left, so a wrong offset is caught
        // here before it misleads a later seek.
        Expect_Bookmark_Sound(s, offsets);
    }
}

TEST_F(Strings, CutsDropABookmarkLeftBehind) {
    std::vector<size_t> offsets;
    OXLSTR *s = Make_Text(Mixed_Text(200, &offsets));

    STR_AT(s, 150);
    ASSERT_EQ(BMK_INDEX(LINK_Bookmark(s)), 150u);

    // Cut to 160: the bookmark at 150 is still in the text and still right.
    Set_String_Len_Size(s, 160, static_cast<uint32_t>(offsets[160]));
    ASSERT_NE(LINK_Bookmark(s), nullptr);
    // The offsets of the full text still hold, because a cut leaves the bytes before the new end
    // alone. This seek moves the bookmark from 150 to 155.
    EXPECT_EQ(STR_AT(s, 155), STR_HEAD(s) + offsets[155]);
    EXPECT_EQ(STR_AT(s, 160), STR_TAIL(s));

    // Cut to 100: a bookmark past the new end is dropped...
    STR_AT(s, 140);
    // The seek to 140 was 15 from the bookmark and 20 from the tail, so the bookmark is now at
    // 140, beyond the new length of 100.
    Set_String_Len_Size(s, 100, static_cast<uint32_t>(offsets[100]));
    EXPECT_EQ(LINK_Bookmark(s), nullptr);
    EXPECT_EQ(*STR_TAIL(s), 0);

    // ...and seeks into the shorter string are right, with a new bookmark.
    for (uint32_t at : {99u, 100u, 60u, 7u, 80u})
        EXPECT_EQ(STR_AT(s, at), STR_HEAD(s) + offsets[at]) << at;
    Expect_Bookmark_Sound(s, offsets);

    // Cut below 32 codepoints: seeks are right whatever the bookmark did.
    Set_String_Len_Size(s, 20, static_cast<uint32_t>(offsets[20]));
    for (uint32_t at = 0; at <= 20; ++at)
        EXPECT_EQ(STR_AT(s, at), STR_HEAD(s) + offsets[at]) << at;
    Expect_Bookmark_Sound(s, offsets);
}

TEST_F(Strings, FreeStringBookmarks) {
    std::vector<size_t> offsets;
    OXLSTR *s = Make_Text(Mixed_Text(64, &offsets));
    STR_AT(s, 40);
    ASSERT_NE(LINK_Bookmark(s), nullptr);
    Free_String_Bookmarks(s);
    EXPECT_EQ(LINK_Bookmark(s), nullptr);
    Free_String_Bookmarks(s);  // none: nothing to do
    // Seeking after the bookmark is gone must work and make a new one, even though 63 is one step
    // from the tail.
    EXPECT_EQ(STR_AT(s, 63), STR_HEAD(s) + offsets[63]);
    EXPECT_NE(LINK_Bookmark(s), nullptr);  // freed with the string
}


//=//// STRING VALUES /////////////////////////////////////////////////////=//

// A TEXT! (or BINARY!) cell on the machine stack.
void Init_Series_Cell(OXLVAL *out, Oxl_Kind kind, OXLSER *s, uint32_t index) {
    Prepare_Stack_Cell(out);
    Reset_Cell_Header(out, kind, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, out).first.node = NOD(s);
    // The index is stored without a check, which lets a test build a cell past the tail. It counts
    // codepoints for a text and bytes for a binary.
    PAYLOAD(Any, out).second.u = index;
}

TEST_F(Strings, CellUTF8Accessors) {
    std::vector<size_t> offsets;
    OXLSTR *s = Make_Text(Mixed_Text(40, &offsets));
    OXLVAL v;

    Init_Series_Cell(&v, OXL_TEXT, s, 0);
    EXPECT_EQ(Cell_String_Series(&v), s);
    EXPECT_EQ(Cell_UTF8_At(&v), STR_HEAD(s));

    Init_Series_Cell(&v, OXL_TEXT, s, 13);
    uint32_t size;
    EXPECT_EQ(Cell_UTF8_Size_At(&size, &v), STR_HEAD(s) + offsets[13]);
    // Index 13 is byte 31 and the text has 100 bytes, so 69 remain.
    EXPECT_EQ(size, offsets[40] - offsets[13]);
    EXPECT_EQ(Cell_UTF8_Size_At(nullptr, &v), STR_HEAD(s) + offsets[13]);

    uint32_t count;
    // Codepoints 13 to 17 take 2, 3, 4, 1 and 2 bytes, 12 in all. The limit counts codepoints
    // while the result counts bytes.
    EXPECT_EQ(Cell_String_Size_Limit_At(&count, &v, 5), offsets[18] - offsets[13]);
    EXPECT_EQ(count, 5u);
    // A limit beyond what remains gives the bytes to the tail.
    EXPECT_EQ(Cell_String_Size_Limit_At(&count, &v, 1000), offsets[40] - offsets[13]);
    EXPECT_EQ(count, 27u);

    const uint8_t *at = Cell_UTF8_Size_At_Limit(&size, &v, 3);
    EXPECT_EQ(at, STR_HEAD(s) + offsets[13]);
    EXPECT_EQ(size, offsets[16] - offsets[13]);
    // Index 13 plus this limit does not fit in 32 bits, yet the size must still run to the tail.
    Cell_UTF8_Size_At_Limit(&size, &v, 0xFFFFFFFF);
    EXPECT_EQ(size, offsets[40] - offsets[13]);

    // An index equal to the length is valid and means the tail, with nothing left to read.
    Init_Series_Cell(&v, OXL_TEXT, s, 40);
    EXPECT_EQ(Cell_UTF8_At(&v), STR_TAIL(s));
    EXPECT_EQ(Cell_String_Size_Limit_At(&count, &v, 3), 0u);
    EXPECT_EQ(count, 0u);
}

TEST_F(Strings, CellUTF8SizeAtLimitOfABinaryCountsBytes) {
    OXLSER *bin = Make_Binary_Series(10, 0);
    memcpy(Series_Data_Raw(bin), "\xC3\xA9\xC3\xA9xyz", 7);
    Set_Series_Len_Non_String(bin, 7);
    OXLVAL v;
    // Index 1 falls inside the first two-byte character, which is allowed because a binary is
    // addressed by bytes.
    Init_Series_Cell(&v, OXL_BINARY, bin, 1);
    uint32_t size;
    EXPECT_EQ(Cell_UTF8_Size_At_Limit(&size, &v, 3), Series_Data_Raw(bin) + 1);
    EXPECT_EQ(size, 3u);  // bytes, not codepoints
    Cell_UTF8_Size_At_Limit(&size, &v, 0xFFFFFFFF);
    EXPECT_EQ(size, 6u);
    // This series is not in the list that TearDown frees, so it must be released here or the leak
    // check fails.
    Free_Unmanaged_Series(bin);
}

TEST_F(Strings, CellUTF8AtPastTheTailFails) {
    std::vector<size_t> offsets;
    OXLSTR *s = Make_Text(Mixed_Text(40, &offsets));
    OXLVAL v;
    // 41 is the first index that fails for 40 codepoints; 40 itself is still the tail.
    Init_Series_Cell(&v, OXL_TEXT, s, 41);
    OXL_EXPECT_ERROR(Cell_UTF8_At(&v), "Script", "past-end");
}

}  // namespace

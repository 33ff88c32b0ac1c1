// The natives that rewrite text in place (DELINE, ENLINE, UPPERCASE and
// LOWERCASE) leave the string consistent: its size, its length and any
// position cached in it agree with its bytes afterwards.

#include <string>

#include "booted-fixture.hpp"
#include "oxlan.h"
#include "sys-string-build.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-series.hpp"


namespace {

class Text_Natives : public Booted {
  protected:
    // A TEXT! of the UTF-8 (carriage returns allowed), held by a handle
    // that the fixture releases.
    OXLVAL *Text_Handle(const std::string &utf8) {
        OXLSTR *s = Append_UTF8_May_Fail(
            nullptr, reinterpret_cast<const uint8_t *>(utf8.data()),
            utf8.size(), STRMODE_ALL_CODEPOINTS);
        OXLVAL *h = Alloc_Api_Handle_Unmanaged();
        Init_Any_String_At(h, OXL_TEXT, s, 0);
        kept.push_back(h);
        return h;
    }

    // The byte offset of codepoint n counted from the head, and the
    // codepoint count of the whole text, without any cached position.
    static size_t Offset_By_Walking(OXLSTR *s, uint32_t n, uint32_t *count) {
        const uint8_t *head = STR_HEAD(s);
        const uint8_t *cp = head;
        size_t offset = 0;
        uint32_t i = 0;
        for (; cp != STR_TAIL(s); ++i) {
            if (i == n)
                offset = static_cast<size_t>(cp - head);
            uint32_t c;
            cp = Next_UTF8_Codepoint(cp, &c);
        }
        *count = i;
        return offset;
    }

    void Expect_Consistent(OXLSTR *s, uint32_t probe) {
        uint32_t count;
        size_t offset = Offset_By_Walking(s, probe, &count);
        EXPECT_EQ(count, STR_LEN(s));
        EXPECT_EQ(0, STR_TAIL(s)[0]);
        EXPECT_EQ(offset, static_cast<size_t>(Seek_String_At_Codepoint(s, probe) - STR_HEAD(s)));
    }
};

TEST_F(Text_Natives, RewritesLeaveNoStalePosition)
{
    // Each line gets shorter or longer by the change, and holds non-ASCII
    // text, so that byte and codepoint positions differ.
    struct { const char *line; const char *native; } cases[] = {
        {"\xC3\xA9\r\n", "deline"},
        {"\xC3\xA9\n", "enline"},
        {"\xC5\xBFx", "uppercase"},   // long s: 2 bytes to 1
        {"\xC8\xBAx", "lowercase"},   // A with stroke: 2 bytes to 3
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.native);
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += c.line;
        OXLVAL *v = Text_Handle(text);
        OXLSTR *s = STR(VAL_SERIES(v));
        Seek_String_At_Codepoint(s, 70);  // a position cached far in

        OXLCTX *e = Trap_Callable([&] {
            QZ_oxlRelease(oxlValue(c.native, v, oxlEND));
        });
        ASSERT_EQ(nullptr, e) << Describe(e);
        EXPECT_NE(text.size(), static_cast<size_t>(STR_SIZE(s)));
        Expect_Consistent(s, 70);
        Expect_Consistent(s, 5);
    }
}

}  // namespace

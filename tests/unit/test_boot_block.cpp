// The embedded boot block: its text has the stored size and a terminator,
// and it is one block of the ten sections in order.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sys-native.hpp"

namespace {

std::string Boot_Block_Text()
{
    const char *text = reinterpret_cast<const char *>(PG_Boot_Block);
    EXPECT_EQ('\0', text[PG_Boot_Block_Size]) << "the text is not terminated";
    return std::string(text, PG_Boot_Block_Size);
}

// A small walk over the token syntax that knows just enough to find the
// items of a block: it skips strings, comments, characters and binaries so
// that brackets inside them do not count.
struct Walker {
    const std::string &s;
    size_t pos = 0;

    void Skip_Space()
    {
        while (pos < s.size()) {
            if (s[pos] == ';') {
                while (pos < s.size() && s[pos] != '\n')
                    ++pos;
            }
            else if (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\t' || s[pos] == '\r')
                ++pos;
            else
                break;
        }
    }

    void Skip_String()  // at the opening " or {
    {
        char close = s[pos] == '"' ? '"' : '}';
        int depth = 0;
        for (++pos; pos < s.size(); ++pos) {
            char c = s[pos];
            if (c == '^')
                ++pos;
            else if (close == '}' && c == '{')
                ++depth;
            else if (c == close && depth-- == 0) {
                ++pos;
                return;
            }
        }
        ADD_FAILURE() << "unterminated string";
    }

    // Reads one item; blocks and groups come back as "[" or "(" and have
    // their items in *inner when it is given.
    std::string Item(std::vector<std::string> *inner = nullptr)
    {
        size_t start = pos;
        char c = s[pos];
        if (c == '[' || c == '(') {
            char close = c == '[' ? ']' : ')';
            ++pos;
            while (true) {
                Skip_Space();
                if (pos >= s.size()) {
                    ADD_FAILURE() << "unterminated block";
                    return "";
                }
                if (s[pos] == close) {
                    ++pos;
                    return std::string(1, c);
                }
                std::string item = Item();
                if (inner)
                    inner->push_back(item);
            }
        }
        if (c == '"' || c == '{') {
            Skip_String();
            return s.substr(start, pos - start);
        }
        if (c == '#' && pos + 1 < s.size() && (s[pos + 1] == '"' || s[pos + 1] == '{')) {
            ++pos;
            Skip_String();
            return s.substr(start, pos - start);
        }
        while (pos < s.size() && !strchr(" \t\r\n[]()\";{}", s[pos]))
            ++pos;
        if (pos == start) {  // a stray closer
            ADD_FAILURE() << "unexpected " << s[pos] << " at offset " << pos;
            ++pos;
            return "";
        }
        // A get/sym block or group (:[ @( ...) reads as its prefix then the array.
        if (pos < s.size() && (s[pos] == '[' || s[pos] == '(') && pos > start)
            Item();
        return s.substr(start, pos - start);
    }
};

}  // namespace

TEST(BootBlock, HasTheStoredSizeAndNoNulInside)
{
    std::string text = Boot_Block_Text();
    EXPECT_EQ(PG_Boot_Block_Size, text.size());
    EXPECT_EQ(std::string::npos, text.find('\0'));
    EXPECT_EQ(220u, PG_Native_Count);
}

TEST(BootBlock, IsOneBlockOfTenSections)
{
    std::string text = Boot_Block_Text();
    Walker w{text};
    w.Skip_Space();
    ASSERT_EQ('[', text[w.pos]);
    ++w.pos;

    std::vector<std::vector<std::string>> sections;
    while (true) {
        w.Skip_Space();
        ASSERT_LT(w.pos, text.size()) << "boot block not closed";
        if (text[w.pos] == ']') {
            ++w.pos;
            break;
        }
        ASSERT_EQ('[', text[w.pos]) << "a section is not a block, at offset " << w.pos;
        sections.emplace_back();
        w.Item(&sections.back());
    }
    w.Skip_Space();
    EXPECT_EQ(text.size(), w.pos) << "text after the boot block";
    ASSERT_EQ(10u, sections.size());

    // 0: the datatype words, void! to quoted!
    const auto &types = sections[0];
    ASSERT_EQ(50u, types.size());
    EXPECT_EQ("void!", types.front());
    EXPECT_EQ("integer!", types[11 - 2]);
    EXPECT_EQ("quoted!", types.back());

    // 1: the word list, beginning with nulled and the datatype words
    const auto &words = sections[1];
    ASSERT_EQ(610u, words.size());
    EXPECT_EQ("nulled", words[0]);
    EXPECT_EQ("blank!", words[3 - 1]);
    EXPECT_EQ("true", words[77 - 1]);
    EXPECT_EQ("open", words[379 - 1]);

    // 2 and 6-8 end in a blank
    for (int n : {2, 6, 7, 8}) {
        ASSERT_FALSE(sections[n].empty()) << "section " << n;
        EXPECT_EQ("_", sections[n].back()) << "section " << n;
    }

    // 3: the natives, one SET-WORD! per entry, in table order
    std::vector<std::string> natives;
    for (const auto &item : sections[3])
        if (item.size() > 1 && item.back() == ':')
            natives.push_back(item.substr(0, item.size() - 1));
    ASSERT_EQ(220u, natives.size());
    EXPECT_EQ("api-transient", natives[0]);
    EXPECT_EQ("generic", natives[1]);
    EXPECT_EQ("checksum-core", natives[215]);

    // 4: one block per kind
    ASSERT_EQ(52u, sections[4].size());
    for (const auto &item : sections[4])
        EXPECT_EQ("[", item);

    // 5: the five error categories, each followed by its block
    const auto &errors = sections[5];
    ASSERT_EQ(10u, errors.size());
    const char *cats[] = {"Internal:", "Syntax:", "Script:", "Math:", "Access:"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(cats[i], errors[2 * i]);
        EXPECT_EQ("[", errors[2 * i + 1]);
    }
}

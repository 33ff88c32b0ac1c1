// MOLD's line breaks, NEW-LINE on locked blocks and from variadic calls,
// WRITE-STDOUT's bytes (standard output captured), and the conversion of
// time spans to milliseconds.

#include <cstdio>
#include <string>
#include <unistd.h>

#include "booted-fixture.hpp"
#include "datatypes/sys-frame.hpp"
#include "sys-io.hpp"


namespace {

// Code runs in a booted interpreter and its text, result or error is compared. Stdout_Of swaps
// descriptor 1 for a temporary file while Run works, so output is caught whether or not it passes
// through C stdio, and then puts the old descriptor back. Two tests reach below the language: one
// sets the protected flag on an array itself, the other calls Milliseconds_From_Value directly.
class Io_Natives : public Booted {
  protected:
    // What running the code writes to file descriptor 1.
    std::string Stdout_Of(const std::string &code) {
        // Text still buffered from earlier must go to the real output first, or it would end up in
        // the capture.
        fflush(stdout);
        FILE *capture = tmpfile();
        int saved = dup(STDOUT_FILENO);
        dup2(fileno(capture), STDOUT_FILENO);
        std::string result = Run(code);
        // Flushed again before the descriptor is restored, so buffered output of the code still
        // lands in the capture file.
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        EXPECT_EQ(result, "#[void]") << code;

        std::string written;
        // The duplicated descriptor shares its file offset with capture, so after the writes the
        // position is at the end.
        rewind(capture);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, capture)) > 0)
            written.append(buf, n);
        fclose(capture);
        return written;
    }
};

TEST_F(Io_Natives, MoldFollowsTheLineMarkers)
{
    // A marker can also sit at the tail, which puts the closing bracket on its own line. With
    // /skip 2 the markers fall before items 1, 3 and 5.
    struct Case { const char *code; const char *molded; } cases[] = {
        {"b: [a b] new-line next b true mold b", "[a\n    b]"},
        {"b: [a b] new-line next b true mold/flat b", "[a\nb]"},
        {"b: [a b] new-line skip b 2 true mold b", "[a b\n]"},
        {"b: [a [b c]] new-line/all b true mold b", "[\n    a\n    [b c]\n]"},
        {"b: [a [b c]] new-line/all b true mold/flat b", "[\na\n[b c]\n]"},
        // without brackets a marker on the first item starts no line
        {"b: [a b] new-line/all b true mold/only b", "a\nb"},
        {"b: [a b] new-line/all b true new-line/all b false mold b", "[a b]"},
        {"b: [1 2 3 4 5] new-line/skip b true 2 mold b",
            "[\n    1 2\n    3 4\n    5]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Text(c.code), c.molded) << c.code;
}

TEST_F(Io_Natives, NewLineRefusesLockedBlocks)
{
    Run("locked: [a b]");
    OXLVAL *b = Value("locked");
    ASSERT_NE(b, nullptr);
    OXLARR *a = Cell_Array(b);
    Set_Series_Info(a, SERIES_INFO_PROTECTED);
    EXPECT_EQ(Run("new-line locked true"), "Access/series-protected");
    Clear_Series_Info(a, SERIES_INFO_PROTECTED);
    // The refused call must not have set the marker before it failed.
    EXPECT_FALSE(GET_CELL_FLAG(ARR_HEAD(a), NEWLINE_BEFORE));
    EXPECT_EQ(Run("new-line? new-line locked true"), "#[true]");
    EXPECT_EQ(Run("new-line skip locked 2 true  new-line? skip locked 2"), "#[true]");
}

TEST_F(Io_Natives, NewLineQOfVariadicCalls)
{
    // The marker read is the one of the next value in the caller's code.
    Run("f: func [v [<opt> any-value! <...>]] [new-line? v]");
    EXPECT_EQ(Run("first reduce [f\n    'a]"), "#[true]");
    EXPECT_EQ(Run("first reduce [f 'a]"), "#[false]");
    // G has returned by the time its varargs value is read, so there is no running call left to
    // take a value from.
    EXPECT_EQ(Run("g: func [v [<opt> any-value! <...>]] [v]  v: g 'x  new-line? v"),
              "Script/frame-not-on-stack");
}

TEST_F(Io_Natives, WriteStdoutWritesTheBytes)
{
    EXPECT_EQ(Stdout_Of("write-stdout {h\xC3\xA9llo}"), "h\xC3\xA9llo");
    EXPECT_EQ(Stdout_Of("write-stdout #\"\xE2\x82\xAC\""), "\xE2\x82\xAC");
    EXPECT_EQ(Stdout_Of("write-stdout #\"a\" write-stdout \"b\""), "ab");
    EXPECT_EQ(Stdout_Of("write-stdout second [x \"from here\"]"), "from here");

    // More than one write call takes on a pipe or file.
    std::string big(200000, 'x');
    EXPECT_EQ(Stdout_Of("write-stdout \"" + big + "\""), big);

    EXPECT_EQ(Run("write-stdout _"), "null");
}

TEST_F(Io_Natives, MillisecondsFromTimeSpans)
{
    // Fractions of a millisecond are dropped: 0.0015 seconds is 1.5 ms and gives 1. The largest
    // span, 2147483.647 seconds, is exactly INT32_MAX ms.
    struct Case { const char *span; int32_t msec; } good[] = {
        {"1.5", 1500}, {"0:00:02", 2000}, {"3", 3000}, {"0", 0},
        {"0.0009", 0}, {"2147483.647", 2147483647}, {"0:00:00.0015", 1},
    };
    for (const Case &c : good) {
        OXLVAL *v = Value(c.span);
        ASSERT_NE(v, nullptr);
        // Starting at -1 tells a stored 0 from no store at all.
        int32_t msec = -1;
        OXLCTX *e = Trap_Callable([&] { msec = Milliseconds_From_Value(v); });
        EXPECT_EQ(oxl_test::Error_Name(e), "no error") << c.span;
        EXPECT_EQ(msec, c.msec) << c.span;
    }
    // 2147483.648 is one millisecond too long. 4294967296 is 2^32, which would turn into 0 if it
    // were narrowed to 32 bits before the range test.
    for (const char *span : {"-1", "3000000", "2147483.648", "-0:00:01", "1e300",
                             "4294967296"}) {
        OXLVAL *v = Value(span);
        ASSERT_NE(v, nullptr);
        OXLCTX *e = Trap_Callable([&] { Milliseconds_From_Value(v); });
        EXPECT_EQ(oxl_test::Error_Name(e), "Math/out-of-range") << span;
    }
}

}  // namespace

// DEFLATE and INFLATE in their envelopes, and TRANSCODE of text and
// binary source, run as scripts in a started interpreter.

#include <cstring>
#include <string>
#include <vector>

#include "booted-fixture.hpp"

#include "sys-zlib.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-series.hpp"

namespace {

class Natives : public Booted {
  protected:

    // The bytes of a BINARY! from its index.
    static std::string Bytes(const RELVAL *v) {
        EXPECT_EQ(KIND_BYTE(v), OXL_BINARY);
        if (KIND_BYTE(v) != OXL_BINARY)
            return "";
        return std::string(reinterpret_cast<const char *>(Cell_Binary_At(v)), VAL_LEN_AT(v));
    }
};

}  // namespace


TEST_F(Natives, InflateGivesBackWhatDeflateCompressed)
{
    const std::string data("\x00\x01\x02" "AAAAAAAAA" "\xFF\xFE", 14);
    Run("data: #{000102414141414141414141FFFE} text: {héllo héllo héllo}");

    // Every envelope round trips; detect reads both zlib and gzip, and the
    // envelope words are compared without regard to case.
    for (const char *text : {
        "inflate deflate data",
        "inflate/envelope deflate/envelope data 'zlib 'zlib",
        "inflate/envelope deflate/envelope data 'gzip 'gzip",
        "inflate/envelope deflate/envelope data 'zlib 'detect",
        "inflate/envelope deflate/envelope data 'GZIP 'Detect",
        "inflate/max deflate data 14",
    }) {
        OXLVAL *v = Value(text);
        ASSERT_TRUE(v != nullptr) << text;
        EXPECT_EQ(Bytes(v), data) << text;
    }
    OXLVAL *empty = Value("inflate deflate #{}");
    EXPECT_EQ(Bytes(empty), "");
    OXLVAL *part = Value("inflate deflate/part data 3");
    EXPECT_EQ(Bytes(part), data.substr(0, 3));

    // A text is compressed as its UTF-8; /PART counts its codepoints.
    OXLVAL *whole = Value("inflate deflate text");
    EXPECT_EQ(Bytes(whole), "héllo héllo héllo");
    OXLVAL *two = Value("inflate deflate/part text 2");
    EXPECT_EQ(Bytes(two), "hé");
    OXLVAL *rest = Value("inflate deflate transcode/next 'x text");
    EXPECT_EQ(Bytes(rest), " héllo héllo");
}

TEST_F(Natives, EnvelopesShapeTheCompressedData)
{
    // Raw deflate by default: even empty input gives a short stream.
    OXLVAL *empty = Value("deflate {}");
    std::string raw = Bytes(empty);
    EXPECT_FALSE(raw.empty());
    EXPECT_LT(raw.size(), 8u);

    // zlib begins with its header byte 0x78; gzip with 1F 8B and ends with
    // the input size, least significant byte first.
    OXLVAL *z = Value("deflate/envelope {abcabcabc} 'zlib");
    EXPECT_EQ(static_cast<uint8_t>(Bytes(z).at(0)), 0x78);
    OXLVAL *g = Value("deflate/envelope {abcabcabc} 'gzip");
    std::string gz = Bytes(g);
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(gz.substr(0, 2), "\x1F\x8B");
    EXPECT_EQ(gz.substr(gz.size() - 4), std::string("\x09\x00\x00\x00", 4));

    // Raw data is not a zlib stream; the plain default reads it.
    OXLVAL *r = Value("deflate {abcabcabc}");
    EXPECT_NE(Bytes(r).substr(0, 1), "\x78");
}

TEST_F(Natives, RefusedEnvelopesLimitsAndCorruptData)
{
    Value("packed: deflate {aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa}");
    Run_Cases({
        {"deflate/envelope {x} 'detect", "Script/invalid-arg"},
        {"deflate/envelope {x} 'none", "Script/invalid-arg"},
        {"inflate/envelope packed 'deflate", "Script/invalid-arg"},
        {"inflate/envelope packed 'zlib", "Script/bad-compression"},
        {"inflate/envelope packed 'gzip", "_/_ GZIP compressed size less than minimum for gzip format"},
        {"inflate/max packed 39", "Math/size-limit"},
        {"inflate/max packed 0", "Math/out-of-range"},
        {"inflate/max packed -5", "Math/out-of-range"},
        {"inflate #{DEADBEEF}", "Script/bad-compression"},
    });
    OXLVAL *fits = Value("inflate/max packed 40");
    EXPECT_EQ(Bytes(fits), std::string(40, 'a'));
}

// The collation handles of the built-in extensions hold gzip data.
TEST_F(Natives, InflateReadsTheMemoryOfAHandle)
{
    OXLVAL *script = Value("inflate/envelope pick pick builtin-extensions 1 1 'gzip");
    ASSERT_TRUE(script != nullptr);
    EXPECT_EQ(Bytes(script).substr(0, 7), "OXLAN [");
}

TEST_F(Natives, TranscodeOfTextGivesValuesAndPositions)
{
    Run("src: {1 [2 3] 4}");
    Run_Cases({
        {"transcode 'x src", "\"\""},
        {"x", "[1 [2 3] 4]"},
        // One value at a time, each time resuming where the last stopped.
        {"src: transcode/next 'x src", "\" [2 3] 4\""},
        {"x", "1"},
        {"src: transcode/next 'x src", "\" 4\""},
        {"x", "[2 3]"},
        {"src: transcode/next 'x src", "\"\""},
        {"x", "4"},
        {"transcode/next 'x src", "\"\""},
        {"x", "null"},
        {"transcode/next 'x {  ^/ }", "\"\""},
        {"x", "null"},
        // Positions count codepoints in a text.
        {"transcode/next 'x {é [ü]}", "\" [ü]\""},
        // /ONLY stops after one value at every level: a block is cut short.
        {"transcode/only 'x {[a b] c}", "\" b] c\""},
        {"x", "[a]"},
    });
}

TEST_F(Natives, TranscodeOfBinaryCountsBytes)
{
    Value("bin: #{C3A9202031}");  // "é  1"
    struct Binary_Case { const char *text; uint32_t index; const char *x; };
    for (const Binary_Case &c : {
        Binary_Case{"transcode/next 'x bin", 2, "é"},
        Binary_Case{"transcode 'x bin", 5, "[é 1]"},
        Binary_Case{"transcode/next 'x #{}", 0, "null"},
    }) {
        OXLVAL *at = Value(c.text);
        ASSERT_TRUE(at != nullptr and KIND_BYTE(at) == OXL_BINARY) << c.text;
        EXPECT_EQ(VAL_INDEX(at), c.index) << c.text;
        EXPECT_EQ(Run("x"), c.x) << c.text;
    }

    // A date with a time part is one value, as in text: "1-Jan-2020/10:00 99".
    OXLVAL *after_date = Value("transcode/next 'x #{312D4A616E2D323032302F31303A3030203939}");
    ASSERT_TRUE(after_date != nullptr);
    EXPECT_EQ(VAL_INDEX(after_date), 16u);
    EXPECT_EQ(Run("transcode/next 'x {1-Jan-2020/10:00 99}"), "\" 99\"");
}

TEST_F(Natives, TranscodeLinesFilesAndRelaxedErrors)
{
    Run("n: 10");
    Run_Cases({
        {"transcode/line 'x {a^/b^/c} 'n", "\"\""},
        {"n", "12"},
        {"transcode/line 'x {a} 0", "Script/invalid-arg"},
        {"t: {text} transcode/line 'x {a} 't",
         "_/_ /LINE must be an INTEGER! or an ANY-WORD! integer variable"},
        {"transcode/line 'x {a} 4294967296", "Math/out-of-range"},
        {"transcode 'x {a , b}", "Syntax/scan-invalid"},
    });

    // Arrays made by the scan record the file given.
    OXLVAL *block = Value("transcode/file 'x {[a]} %where.oxl x");
    ASSERT_TRUE(block != nullptr and KIND_BYTE(block) == OXL_BLOCK);
    const OXLARR *inner = Cell_Array(ARR_HEAD(Cell_Array(block)));
    ASSERT_TRUE(Get_Array_Flag(inner, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED));
    ASSERT_TRUE(LINK(inner).node != nullptr);
    EXPECT_EQ(Text_Of(reinterpret_cast<const OXLSTR *>(LINK(inner).node)), "where.oxl");

    // Relaxed, the error stands in the block in place of what failed.
    OXLVAL *relaxed = Value("transcode/relax 'x {a , b} x");
    ASSERT_TRUE(relaxed != nullptr and KIND_BYTE(relaxed) == OXL_BLOCK);
    const RELVAL *items = Cell_Array_At(relaxed);
    ASSERT_GE(VAL_LEN_AT(relaxed), 2u);
    EXPECT_EQ(KIND_BYTE(items), OXL_WORD);
    EXPECT_EQ(KIND_BYTE(items + 1), OXL_ERROR);
}

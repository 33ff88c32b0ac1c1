// What the language tables cannot show of AS, FREE, the set operations and
// SCAN-NET-HEADER: views and locks that scripts cannot make yet (CONST,
// PROTECT), and that big inputs take linear time.

#include "booted-fixture.hpp"

#include <chrono>

#include "sys-string-build.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-series.hpp"

namespace {

class AliasAndSets : public Booted {
  protected:
    // The variable of the word, made by running "name: _".
    RELVAL *Var(const std::string &name) {
        EXPECT_EQ(Run(name + ": _"), "_");
        return Var_Of(name);
    }

    // The variable of a word already set.
    RELVAL *Var_Of(const std::string &name) {
        return Mutable_Word_Var_May_Fail(Value("'" + name), SPECIFIED);
    }

    // Sets the variable to a BINARY! of the bytes.
    void Set_Binary(const std::string &name, const std::string &bytes) {
        RELVAL *var = Var(name);
        OXLSER *bin = Copy_Bytes(
            reinterpret_cast<const uint8_t *>(bytes.data()),
            static_cast<int32_t>(bytes.size()));
        Init_Any_Series_At_Core(var, OXL_BINARY, bin, 0, nullptr);
    }

    // Seconds the text takes to run, its result going to *shown.
    double Timed(const std::string &text, std::string *shown) {
        auto start = std::chrono::steady_clock::now();
        *shown = Run(text);
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        return d.count();
    }
};

}  // namespace


// A CONST view may not alias or free data that could still change; data
// frozen already may be aliased through it.
TEST_F(AliasAndSets, ConstViewsOfUnfrozenData)
{
    ASSERT_EQ(Run("b: #{616263} t: \"xyz\" blk: [1 2]"), "[1 2]");
    for (const char *name : {"b", "t", "blk"})
        SET_CELL_FLAG(Var_Of(name), CONST);

    EXPECT_EQ(Run("as text! b"), "Script/alias-constrains");
    EXPECT_EQ(Run("as word! b"), "Script/alias-constrains");
    EXPECT_EQ(Run("as word! t"), "Script/alias-constrains");
    EXPECT_EQ(Run("free blk"), "Access/const-value");
    EXPECT_EQ(Run("free t"), "Access/const-value");
    // Nothing changed: the binary is no text yet, the text not frozen.
    EXPECT_EQ(Run("append t \"!\""), "Access/const-value");
    EXPECT_EQ(Run("free? blk"), "#[false]");

    // A CONST view of frozen data aliases it, and the result is CONST too.
    ASSERT_EQ(Run("f: \"abc\" as word! f f"), "\"abc\"");  // f is frozen now
    SET_CELL_FLAG(Var_Of("f"), CONST);
    EXPECT_EQ(Run("as word! f"), "abc");
    OXLVAL *b = Value("as binary! f");
    ASSERT_TRUE(b);
    EXPECT_TRUE(GET_CELL_FLAG(b, CONST));
}

// FREE refuses a protected series and leaves it whole.
TEST_F(AliasAndSets, FreeOfAProtectedSeries)
{
    OXLVAL *blk = Value("blk: [1 2 3]");
    ASSERT_TRUE(blk);
    Set_Series_Info(VAL_SERIES(blk), SERIES_INFO_PROTECTED);
    EXPECT_EQ(Run("free blk"), "Access/series-protected");
    EXPECT_EQ(Run("free? blk"), "#[false]");
    EXPECT_EQ(Run("blk"), "[1 2 3]");
    Clear_Series_Info(VAL_SERIES(blk), SERIES_INFO_PROTECTED);
}

// A binary viewed as text holds text from then on: its series counts its
// codepoints like any string, and later changes keep it valid.
TEST_F(AliasAndSets, ABinaryViewedAsTextIsAString)
{
    OXLVAL *b = Value("b: #{61C3A962} t: as text! b b");
    ASSERT_TRUE(b);
    OXLSER *s = VAL_SERIES(b);
    ASSERT_TRUE(IS_SER_STRING(s));
    EXPECT_FALSE(IS_STR_SYMBOL(STR(s)));
    EXPECT_EQ(STR_LEN(STR(s)), 3u);
    EXPECT_EQ(Run("append b #{C3A9} reduce [length of t t]"), "[4 \"a\xC3\xA9" "b\xC3\xA9\"]");
    EXPECT_EQ(STR_LEN(STR(s)), 4u);
}

// Many fields merge in linear time: each is found by its name's canon, not
// by a walk of the fields before it.
TEST_F(AliasAndSets, ManyHeaderFieldsInLinearTime)
{
    constexpr int N = 60000;
    std::string header;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < N; ++i)
            header += (pass ? "field-" : "Field-") + std::to_string(i) + ": v\r\n";
    header += "\r\nbody";
    Set_Binary("h", header);

    std::string shown;
    double seconds = Timed(
        "fields: scan-net-header h reduce [length of fields fields/2 last fields]",
        &shown);
    EXPECT_EQ(shown, "[" + std::to_string(2 * N) + " [\"v\" \"v\"] [\"v\" \"v\"]]");
    EXPECT_LT(seconds, 5.0) << "a walk of the earlier fields for each field";
}

// A string's keys are found in sets, not by searching the strings.
TEST_F(AliasAndSets, LongStringSetOperationsInLinearTime)
{
    constexpr uint32_t N = 100000;
    OXLSTR *s = Make_String(N * 4);
    for (uint32_t i = 0; i < N; ++i)
        Append_Codepoint(s, 0x10000 + i);  // all distinct, none with case
    RELVAL *var = Var("s");
    Init_Any_String_At(var, OXL_TEXT, s, 0);

    std::string shown;
    double seconds = Timed(
        "reduce [length of unique s  length of exclude s next s"
        "  length of intersect s s  length of difference s s]",
        &shown);
    EXPECT_EQ(shown, "[" + std::to_string(N) + " 1 " + std::to_string(N) + " 0]");
    EXPECT_LT(seconds, 5.0) << "a search of the strings for each key";
}

// Loops over binaries and over text given at a later position, whose
// results the language tables cannot yet show (no molder for BINARY!, no
// positioning verbs for text), and the hold a walking loop keeps on its
// series.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "booted-fixture.hpp"
#include "sys-node.hpp"
#include "datatypes/sys-series.hpp"

namespace {

class Loop : public Booted {
  protected:
    // The lib variable of a word, for moving a series' index by hand.
    RELVAL *Lib_Var(const std::string &name) {
        OXLARR *a = Load(name);
        return Mutable_Word_Var_May_Fail(ARR_HEAD(a), SPECIFIED);
    }

    static std::vector<int> Bytes_Of(const RELVAL *bin) {
        OXLSER *s = VAL_SERIES(bin);
        std::vector<int> bytes;
        for (uint32_t i = 0; i < SER_USED(s); ++i)
            bytes.push_back(*SER_SEEK_RAW(1, s, i));
        return bytes;
    }
};

TEST_F(Loop, ForEachOverBinaryGivesIntegers) {
    EXPECT_EQ(Run("b: copy [] for-each x #{0102FF} [append b x] b"), "[1 2 255]");
    EXPECT_EQ(Run("b: copy [] for-each [x _] #{01020304} [append b x] b"), "[1 3]");
}

TEST_F(Loop, RemoveEachOverBinaryKeepsThePartBeforeTheIndex) {
    Run("bin: #{01020304}");
    *Cell_Index_Ref(Lib_Var("bin")) = 1;
    EXPECT_EQ(Run("remove-each x bin [odd? x]"), "1");
    EXPECT_EQ(Bytes_Of(Lib_Var("bin")), (std::vector<int>{1, 2, 4}));

    Run("bin: #{01020304}");
    EXPECT_EQ(Run("remove-each x bin [if equal? x 3 [break] true]"), "null");
    EXPECT_EQ(Bytes_Of(Lib_Var("bin")), (std::vector<int>{1, 2, 3, 4}));

    // A failure in the body leaves the binary as it was before the call.
    Run("bin: #{01020304}");
    EXPECT_EQ(Run("remove-each x bin [if equal? x 3 [do make error! \"boom\"] true]"), "_/_ boom");
    EXPECT_EQ(Bytes_Of(Lib_Var("bin")), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(Loop, RemoveEachOverTextKeepsThePartBeforeTheIndex) {
    Run("t: \"abcd\" n: 0");
    *Cell_Index_Ref(Lib_Var("t")) = 1;
    // Items at indexes 1, 2, 3: the second one seen (c) is removed.
    EXPECT_EQ(Run("remove-each c t [n: add n 1 equal? n 2]"), "1");
    *Cell_Index_Ref(Lib_Var("t")) = 0;
    EXPECT_EQ(Run("t"), "\"abd\"");
}

TEST_F(Loop, ForEachOverTextFromALaterIndex) {
    Run("t: \"aé€z\"");
    *Cell_Index_Ref(Lib_Var("t")) = 2;
    EXPECT_EQ(Run("b: copy [] for-each c t [append b c] b"), "[#\"€\" #\"z\"]");
}

TEST_F(Loop, HoldIsReleasedOnEveryWayOut) {
    Run("b: copy [1 2 3]");
    const char *exits[] = {
        "for-each x b [break]",
        "catch [for-each x b [throw 1]]",
        "trap [for-each x b [do make error! \"x\"]]",
        "map-each x b [x]",
        "every x b [x]",
        "remove-each x b [false]",
        "catch [remove-each x b [throw 1]]",
        "trap [remove-each x b [do make error! \"x\"]]",
    };
    for (const char *code : exits) {
        Run(code);
        EXPECT_FALSE(Get_Series_Info(VAL_SERIES(Lib_Var("b")), SERIES_INFO_HOLD)) << code;
    }

    // A series already held by an outer loop stays held after an inner one.
    EXPECT_EQ(
        Run("for-each x b [for-each y b [] append b 4]"), "Access/series-held");
    EXPECT_EQ(Run("append b 4 length of b"), "4");
}

// A loop whose body is an ACTION! calls it directly each time: the runs
// make no series, whatever their number.
TEST_F(Loop, ActionBodyMakesNoSeriesPerRun) {
    Run("n: 0 g: func [] [n: add n 1]");
    Run("loop 1 :g");
    uint32_t made = PG_Oxl_Stats->series_made;
    Run("loop 1 :g");
    uint32_t once = PG_Oxl_Stats->series_made - made;
    made = PG_Oxl_Stats->series_made;
    EXPECT_EQ(Run("loop 500 :g"), "502");
    EXPECT_EQ(PG_Oxl_Stats->series_made - made, once);

    Run("c: func [x] [x]");
    made = PG_Oxl_Stats->series_made;
    Run("if 1 :c");
    once = PG_Oxl_Stats->series_made - made;
    made = PG_Oxl_Stats->series_made;
    Run("if 2 :c");
    EXPECT_EQ(PG_Oxl_Stats->series_made - made, once);
}

}  // namespace

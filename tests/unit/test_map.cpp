// MAP!: maps made from blocks and sizes, lookups and stores by path and by
// the generic verbs, case-sensitive and caseless keys, removal by null and
// the reuse and compaction of removed pairs, growth of the hashlist through
// the primes, molding (cycles included), copies, objects made from maps,
// and the errors of each verb.  Script cases run through the evaluator with
// the generics defined from their specs and the MAP! hooks in their row.

#include "interpreted-fixture.hpp"

#include <string>
#include <vector>

#include "sys-compare.hpp"
#include "sys-hash.hpp"
#include "sys-path.hpp"
#include "datatypes/sys-map.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-integer.hpp"

namespace {

// TO-MAP value, MAKE-MAP value: the TO and MAKE hooks of MAP!.
const OXLVAL *To_Map_Native(OXLFRM *frame_) {
    return TO_Map(D_OUT, OXL_MAP, FRM_ARG(frame_, 2));
}
const OXLVAL *Make_Map_Native(OXLFRM *frame_) {
    return MAKE_Map(D_OUT, OXL_MAP, nullptr, FRM_ARG(frame_, 2));
}

// FORM-IT value: the formed text.
const OXLVAL *Form_Native(OXLFRM *frame_) {
    OXLSTR *s = Copy_Form_Value(FRM_ARG(frame_, 2), 0);
    return Init_Any_String_At(D_OUT, OXL_TEXT, s, 0);
}

// SKIP-1 block: the block one item on.
const OXLVAL *Skip_1_Native(OXLFRM *frame_) {
    Copy_Cell_Value(D_OUT, FRM_ARG(frame_, 2));
    *Cell_Index_Ref(D_OUT) += 1;
    return D_OUT;
}

const OXLVAL *Null_Native(OXLFRM *) {
    return nullptr;
}

}  // namespace

class MapTest : public Interpreted {
  protected:
    Kind_Hook_Row saved_row{};

    void SetUp() override {
        Interpreted::SetUp();
        saved_row = Kind_Hook_Table[OXL_MAP];
        Kind_Hook_Table[OXL_MAP] =
            { T_Map, CT_Map, PD_Map, MAKE_Map, TO_Map, MF_Map, nullptr };

        Define("to-map", "[value [any-value!]]", &To_Map_Native);
        Define("make-map", "[value [any-value!]]", &Make_Map_Native);
        Define("form-it", "[value [any-value!]]", &Form_Native);
        Define("null", "[]", &Null_Native);
        Define("skip-1", "[block [block!]]", &Skip_1_Native);

        Generic("copy", "value [<dequote> any-value!] /part [any-number!]"
                " /deep /types [typeset! datatype!]");
        Generic("reflect", "value [<opt> any-value!] property [word!]");
        Generic("find", "series [map!] pattern [any-value!] /part [any-number!]"
                " /only /case /skip [integer!] /tail /match /reverse /last");
        Generic("select", "series [map!] value [any-value!] /part [any-number!]"
                " /only /case /skip [integer!] /tail /match /reverse /last");
        Generic("put", "series [map!] key [any-value!] value [<opt> any-value!] /case");
        Generic("append", "series [map!] value [<opt> any-value!]"
                " /part [any-number!] /only /dup [any-number!] /line");
        Generic("insert", "series [map!] value [<opt> any-value!]"
                " /part [any-number!] /only /dup [any-number!] /line");
        Generic("clear", "series [map!]");
        Generic("remove", "series [map!] /part [any-number!]");
    }

    void TearDown() override {
        Kind_Hook_Table[OXL_MAP] = saved_row;
        Interpreted::TearDown();
    }

    // The map held in lib's variable of the name.
    OXLMAP *Lib_Map(const char *name) {
        DECLARE_TEST_CELL(word);
        Word(word, name);
        uint32_t n = Find_Canon_In_Context(
            Lib_Context, STR_CANON(VAL_WORD_SPELLING(word)), true);
        EXPECT_NE(n, 0u) << name;
        return VAL_MAP(CTX_VAR(Lib_Context, n));
    }

    // A new map guarded by a lib variable `name`.
    OXLMAP *Empty_Map(const char *name, uint32_t capacity) {
        OXLMAP *map = Make_Map(capacity);
        Init_Map(Append_Context(Lib_Context, nullptr, types_fixture::Spelling(name)),
                 MAP_PAIRLIST(map));
        return map;
    }

    static uint32_t Put_Int(OXLMAP *map, int64_t key, const RELVAL *value) {
        OXLVAL k;
        Prepare_Stack_Cell(&k);
        Init_Integer_Cell(&k, key);
        return Find_Map_Entry(map, &k, SPECIFIED, value, SPECIFIED, true);
    }

    static uint32_t Put_Int(OXLMAP *map, int64_t key, int64_t value) {
        OXLVAL v;
        Prepare_Stack_Cell(&v);
        Init_Integer_Cell(&v, value);
        return Put_Int(map, key, &v);
    }

    static uint32_t Remove_Int(OXLMAP *map, int64_t key) {
        OXLVAL v;
        Prepare_Stack_Cell(&v);
        Reset_Cell_Header_Tracked(&v, OXL_NULLED, 0);
        return Put_Int(map, key, &v);
    }

    // The value stored under an integer key, or -1 when it has none.
    static int64_t Get_Int(OXLMAP *map, int64_t key) {
        OXLVAL k;
        Prepare_Stack_Cell(&k);
        Init_Integer_Cell(&k, key);
        uint32_t n = Find_Map_Entry(map, &k, SPECIFIED, nullptr, SPECIFIED, true);
        if (n == 0)
            return -1;
        const RELVAL *v = ARR_AT(MAP_PAIRLIST(map), 2 * n - 1);
        return KIND_BYTE(v) == OXL_NULLED ? -1 : Cell_Int64(v);
    }
};


TEST_F(MapTest, BlocksOfPairsBecomeMaps)
{
    Run_Cases({
        {"m: to-map [a 1 b 2 \"c\" 3] m/a", "1"},
        {"m/b", "2"},
        {"m/x", "null"},
        {"select m \"C\"", "3"},
        {"find m 'b", "#[true]"},
        {"find m 'x", "null"},
        {"reflect m 'length", "3"},
        {"reflect m 'words", "[a b \"c\"]"},
        {"reflect m 'values", "[1 2 3]"},
        {"reflect m 'body", "[a 1 b 2 \"c\" 3]"},
        {"reflect m 'tail?", "#[false]"},
        {"reflect to-map [] 'tail?", "#[true]"},
        // A repeated key keeps its last value.
        {"reflect to-map [a 1 a 2] 'body", "[a 2]"},
        // The items from the block's index.
        {"select to-map skip-1 [x a 1 b 2] 'b", "2"},
        {"to-map make-map 0", "make map! [\n]"},
    });
}

TEST_F(MapTest, PathsAndPutStoreAndRemove)
{
    Run_Cases({
        {"m: to-map [a 1] m/b: 2", "2"},
        {"reflect m 'body", "[a 1 b 2]"},
        {"m/a: 10 m/a", "10"},
        {"put m 'c 3", "3"},
        {"reflect m 'length", "3"},
        // Null removes the pair; removing an absent key changes nothing.
        {"put m 'a null", "null"},
        {"reflect m 'length", "2"},
        {"m/a", "null"},
        {"select m 'a", "null"},
        {"find m 'a", "null"},
        {"put m 'nothing null reflect m 'length", "2"},
        {"m/b: null reflect m 'body", "[c 3]"},
        // Storing under a removed key brings back one pair.
        {"put m 'a 5 reflect m 'body", "[a 5 c 3]"},
        {"reflect m 'length", "2"},
        {"clear m", "make map! [\n]"},
        {"reflect m 'length", "0"},
        {"put m 'z 26 m/z", "26"},
    });
}

TEST_F(MapTest, KeysDifferingInCaseStayApartButConflictWhenCaseless)
{
    Run_Cases({
        {"m: to-map [\"a\" 1 \"A\" 2] reflect m 'length", "2"},
        {"select/case m \"a\"", "1"},
        {"select/case m \"A\"", "2"},
        {"find/case m \"A\"", "#[true]"},
        {"select m \"a\"", "Script/conflicting-key"},
        {"find m \"A\"", "Script/conflicting-key"},
        {"put m \"a\" 3", "Script/conflicting-key"},
        {"put/case m \"a\" 3 select/case m \"a\"", "3"},
        {"w: to-map [a 1 A 2] w/a", "Script/conflicting-key"},
        {"select/case w 'A", "2"},
        // One caseless match is found whatever its case.
        {"n: to-map [\"Key\" 1] select n \"KEY\"", "1"},
        {"put n \"kEy\" 2 reflect n 'body", "[\"Key\" 2]"},
        // Quote levels count only when cased.
        {"select n \"key\"", "2"},
        {"q: to-map [a 1] select q ''a", "1"},
        {"select/case q ''a", "null"},
        // Numbers compare by amount: 1 and 1.0 are one key.
        {"d: to-map [1 one] select d 1.0", "one"},
    });
}

TEST_F(MapTest, HashlistGrowsThroughThePrimesAndFindsEveryKey)
{
    OXLMAP *map = Empty_Map("grown", 0);
    EXPECT_EQ(SER_USED(MAP_HASHLIST(map)), 7u);

    std::vector<uint32_t> sizes{7};
    for (int64_t key = 1; key <= 300; ++key) {
        EXPECT_EQ(Put_Int(map, key, key * 10), static_cast<uint32_t>(key));
        uint32_t slots = SER_USED(MAP_HASHLIST(map));
        if (slots != sizes.back())
            sizes.push_back(slots);
        // At most half the slots are taken by cells after any store but
        // the one that just filled it.
        ASSERT_LE(ARR_LEN(MAP_PAIRLIST(map)), slots / 2 + 2) << key;
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{7, 13, 31, 61, 127, 251, 509, 1021, 2039}));
    for (int64_t key = 1; key <= 300; ++key)
        ASSERT_EQ(Get_Int(map, key), key * 10) << key;
    EXPECT_EQ(Get_Int(map, 301), -1);
    EXPECT_EQ(Length_Map(map), 300u);
}

TEST_F(MapTest, RemovedPairsAreReusedThenCompactedByTheRehash)
{
    OXLMAP *map = Empty_Map("holes", 10);  // 31 slots: no growth below 9 pairs
    uint32_t slots = SER_USED(MAP_HASHLIST(map));
    for (int64_t key = 1; key <= 3; ++key)
        Put_Int(map, key, key);

    EXPECT_EQ(Remove_Int(map, 2), 2u);
    EXPECT_EQ(Length_Map(map), 2u);
    EXPECT_EQ(ARR_LEN(MAP_PAIRLIST(map)), 6u);  // the pair keeps its place
    EXPECT_EQ(Get_Int(map, 2), -1);

    // A new key whose first probe lands on the removed pair's slot takes
    // the pair over instead of growing the list.
    DECLARE_TEST_CELL(probe);
    Init_Integer_Cell(probe, 2);
    uint32_t target = Hash_Value(probe) % slots;
    int64_t other = 4;
    for (;; ++other) {
        Init_Integer_Cell(probe, other);
        if (Hash_Value(probe) % slots == target)
            break;
    }
    EXPECT_EQ(Put_Int(map, other, 99), 2u);
    EXPECT_EQ(ARR_LEN(MAP_PAIRLIST(map)), 6u);
    EXPECT_EQ(Get_Int(map, other), 99);
    EXPECT_EQ(Get_Int(map, 2), -1);

    // Removed pairs in the middle and at the tail disappear in a rehash;
    // every live key is still found.
    Remove_Int(map, 1);
    Remove_Int(map, 3);
    Put_Int(map, 7, 70);
    Put_Int(map, 8, 80);
    Remove_Int(map, 8);
    EXPECT_EQ(ARR_LEN(MAP_PAIRLIST(map)), 10u);
    Clear_Series(MAP_HASHLIST(map));
    Rehash_Map(map);
    EXPECT_EQ(ARR_LEN(MAP_PAIRLIST(map)), 4u);
    EXPECT_EQ(Length_Map(map), 2u);
    EXPECT_EQ(Get_Int(map, other), 99);
    EXPECT_EQ(Get_Int(map, 7), 70);
    for (int64_t gone : {1, 2, 3, 8})
        EXPECT_EQ(Get_Int(map, gone), -1) << gone;
}

TEST_F(MapTest, MoldAndForm)
{
    Run_Cases({
        {"m: to-map [a 1 b \"x\"]", "make map! [\n    a 1\n    b \"x\"\n]"},
        {"form-it m", "{a 1\nb \"x\"\n}"},
        {"put m 'a null m", "make map! [\n    b \"x\"\n]"},
        {"form-it make-map 5", "\"\""},
        // A map holding itself molds "..." in the inner place.
        {"m/self: m m",
            "make map! [\n    b \"x\"\n    self make map! [...]\n]"},
        // Forming molds the values: the inner map is a mold.
        {"form-it m", "{b \"x\"\nself make map! [...]\n}"},
        {"to-map [k [1 2]]", "make map! [\n    k [1 2]\n]"},
    });
}

TEST_F(MapTest, KeysAreFrozenWithTheMapAsLocker)
{
    Run_Cases({{"src: [\"key\" [v] [a b] 2] m: to-map src", "make map! [\n"
                "    \"key\" [v]\n    [a b] 2\n]"}});
    OXLARR *pairlist = MAP_PAIRLIST(Lib_Map("m"));
    const RELVAL *text_key = ARR_AT(pairlist, 0);
    const RELVAL *block_key = ARR_AT(pairlist, 2);
    for (const RELVAL *key : {text_key, block_key}) {
        OXLSER *s = VAL_SERIES(key);
        EXPECT_TRUE(Get_Series_Info(s, SERIES_INFO_FROZEN));
        EXPECT_EQ(Failure([&] { Fail_If_Series_Read_Only(s); }),
                  "Access/series-auto-locked");
    }
    // The values are not frozen.
    EXPECT_FALSE(Get_Series_Info(VAL_SERIES(ARR_AT(pairlist, 1)), SERIES_INFO_FROZEN));
}

TEST_F(MapTest, CopiesShareKeysAndCloneValuesOfTheTypesAsked)
{
    Run_Cases({{"m: to-map [\"k\" [1 2] \"t\" \"s\" \"z\" 0] put m \"z\" null", "null"},
               {"c: copy m reflect c 'length", "2"},
               {"d: copy/deep m reflect d 'body", "[\"k\" [1 2] \"t\" \"s\"]"},
               {"b: copy/types m block! 0", "0"},
               {"copy/part m 1", "Script/bad-refines"}});

    OXLARR *m = MAP_PAIRLIST(Lib_Map("m"));
    OXLARR *c = MAP_PAIRLIST(Lib_Map("c"));
    OXLARR *d = MAP_PAIRLIST(Lib_Map("d"));
    OXLARR *b = MAP_PAIRLIST(Lib_Map("b"));
    EXPECT_NE(MAP_HASHLIST(MAP(c)), MAP_HASHLIST(MAP(m)));
    EXPECT_EQ(ARR_LEN(c), 6u);  // the removed pair is copied too
    auto series_at = [](OXLARR *a, uint32_t n) { return VAL_SERIES(ARR_AT(a, n)); };
    for (uint32_t n : {0u, 2u}) {  // keys are shared by every copy
        EXPECT_EQ(series_at(c, n), series_at(m, n));
        EXPECT_EQ(series_at(d, n), series_at(m, n));
    }
    EXPECT_EQ(series_at(c, 1), series_at(m, 1));  // shallow: values shared
    EXPECT_EQ(series_at(c, 3), series_at(m, 3));
    EXPECT_NE(series_at(d, 1), series_at(m, 1));  // deep: values cloned
    EXPECT_NE(series_at(d, 3), series_at(m, 3));
    EXPECT_NE(series_at(b, 1), series_at(m, 1));  // /types block!: blocks only
    EXPECT_EQ(series_at(b, 3), series_at(m, 3));
}

TEST_F(MapTest, ObjectsFromMapsTakeTheLiveWordKeys)
{
    Run_Cases({{"m: to-map [a 1 \"b\" 2 c 3 d: 4 D 5] put m 'c null", "null"}});
    OXLCTX *c = Alloc_Context_From_Map(Lib_Map("m"));
    Manage_Series(c);
    ASSERT_EQ(CTX_LEN(c), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(STR_HEAD(VAL_KEY_SPELLING(CTX_KEY(c, 1))))), "a");
    EXPECT_EQ(Cell_Int64(CTX_VAR(c, 1)), 1);
    // d: and D name one field: the later pair gives its value.
    EXPECT_EQ(Cell_Int64(CTX_VAR(c, 2)), 5);
}

TEST_F(MapTest, ErrorsOfTheVerbsAndHooks)
{
    Run_Cases({
        {"m: to-map [a 1] append m [b 2 c 3] reflect m 'length", "3"},
        {"insert/part m [d 4 e 5] 2 reflect m 'length", "4"},
        // Null and blank add nothing.
        {"append m _ reflect m 'length", "4"},
        {"append m null reflect m 'length", "4"},
        {"append m 3", "Script/invalid-arg"},
        {"append/only m [x 1]", "Script/bad-refines"},
        {"append/dup m [x 1] 2", "Script/bad-refines"},
        {"append/line m [x 1]", "Script/bad-refines"},
        // An odd count fails at its last key, after the pairs before it.
        {"append m [f 6 g]", "Script/past-end"},
        {"m/f", "6"},
        {"to-map [a 1 b]", "Script/past-end"},
        {"to-map 3", "Script/bad-value"},
        {"make-map -1", "Math/out-of-range"},
        {"reflect make-map 2.5 'length", "0"},
        {"select/part m 'a 1", "Script/bad-refines"},
        {"select/only m 'a", "Script/bad-refines"},
        {"select/skip m 'a 2", "Script/bad-refines"},
        {"find/tail m 'a", "Script/bad-refines"},
        {"find/match m 'a", "Script/bad-refines"},
        {"select/reverse/last m 'a", "1"},
        {"reflect m 'index", "Script/cannot-use"},
        {"remove m", "Script/cannot-use"},
        {"put m make-map 0 1", "1"},
    });
}

TEST_F(MapTest, ReadOnlyMapsRefuseChangesAndMapsNeverCompare)
{
    Run_Cases({{"m: to-map [a 1]", "make map! [\n    a 1\n]"}});
    Set_Series_Info(MAP_PAIRLIST(Lib_Map("m")), SERIES_INFO_PROTECTED);
    Run_Cases({
        {"put m 'b 2", "Access/series-protected"},
        {"m/b: 2", "Access/series-protected"},
        {"append m [b 2]", "Access/series-protected"},
        {"clear m", "Access/series-protected"},
        {"m/a", "1"},
        {"select m 'a", "1"},
    });
    Clear_Series_Info(MAP_PAIRLIST(Lib_Map("m")), SERIES_INFO_PROTECTED);

    DECLARE_TEST_CELL(map);
    Init_Map(map, MAP_PAIRLIST(Lib_Map("m")));
    for (int mode : {1, 0, -1, -2})
        EXPECT_EQ(Failure([&] { CT_Map(map, map, mode); }),
                  "_/_ https://oxlan.example/issues/2340") << mode;
}

TEST_F(MapTest, HashedBlocksFindTheirRecords)
{
    DECLARE_TEST_CELL(block);
    Block(block, "a 1 \"B\" 2 a 3");
    OXLSER *h = Hash_Block(block, 2, false);
    DECLARE_TEST_CELL(key);
    Word(key, "A");
    uint32_t slot = Find_Key_Hashed(Cell_Array(block), h, key, SPECIFIED, 2, false, 1);
    ASSERT_NE(slot, HASH_SLOT_NONE);
    // The later record of an equal key holds the slot.
    EXPECT_EQ(reinterpret_cast<uint32_t *>(Series_Data_Raw(h))[slot], 3u);
    String(key, OXL_TEXT, "b");
    EXPECT_NE(Find_Key_Hashed(Cell_Array(block), h, key, SPECIFIED, 2, false, 1), HASH_SLOT_NONE);
    EXPECT_EQ(Find_Key_Hashed(Cell_Array(block), h, key, SPECIFIED, 2, true, 1), HASH_SLOT_NONE);
    Free_Unmanaged_Series(h);

    Block(block, "a 1 b");
    EXPECT_EQ(Failure([&] { Hash_Block(block, 2, false); }), "Script/block-skip-wrong");
}

// The sorting engine on raw records (every size class of range, equal
// runs, byte-wise exchange of odd sizes, a failing comparator), and SORT
// of arrays: /CASE, /REVERSE, /SKIP, /COMPARE with an offset or an action,
// /PART, and its errors.

#include "array-fixture.hpp"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "sys-sort.hpp"

namespace {

struct Counter {
    int calls = 0;
    int fail_after = -1;  // throw at this call
};

int Compare_Ints(void *context, const void *a, const void *b)
{
    Counter *c = static_cast<Counter *>(context);
    if (c->fail_after >= 0 and c->calls == c->fail_after)
        throw std::runtime_error("comparator failed");
    ++c->calls;
    int32_t x, y;
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    return (x > y) - (x < y);
}

// Records of 7 bytes: the key is the first byte, the rest say which record
// it was.
int Compare_First_Byte(void *, const void *a, const void *b)
{
    uint8_t x = *static_cast<const uint8_t *>(a);
    uint8_t y = *static_cast<const uint8_t *>(b);
    return (x > y) - (x < y);
}

}  // namespace


TEST(SortEngine, SortsEverySizeClassLikeTheStandardSort)
{
    std::mt19937 gen(12345);
    for (size_t n : {0, 1, 2, 6, 7, 8, 40, 41, 100, 1000}) {
        for (int modulus : {3, 1000000}) {  // many equal keys, and few
            std::vector<int32_t> v(n);
            for (int32_t &x : v)
                x = static_cast<int32_t>(gen() % modulus);
            std::vector<int32_t> expected = v;
            std::sort(expected.begin(), expected.end());
            Counter c;
            Sort_Records_In_Place(v.data(), n, 4, &c, &Compare_Ints);
            EXPECT_EQ(v, expected) << "n=" << n << " modulus=" << modulus;
            if (n < 2) {
                EXPECT_EQ(c.calls, 0);
            }
        }
    }
}

// Records of 32 bytes, as cells are: a tag, then a 64-bit key at offset 16.
struct Keyed_Record {
    uint64_t tag;
    uint64_t pad;
    int64_t key;
    uint64_t more;
};

int Compare_Keys(void *context, const void *a, const void *b)
{
    bool reverse = *static_cast<bool *>(context);
    int64_t x = static_cast<const Keyed_Record *>(a)->key;
    int64_t y = static_cast<const Keyed_Record *>(b)->key;
    if (reverse)
        std::swap(x, y);
    return (x > y) - (x < y);
}

TEST(SortEngine, SortingByAnInt64KeyPermutesExactlyAsTheComparatorDoes)
{
    // The same unstable sort: equal keys (told apart by their tags) end up
    // in the same order either way, ascending and descending.
    std::mt19937 gen(777);
    for (size_t n : {2, 7, 41, 1000, 20000}) {
        for (int64_t modulus : {int64_t{5}, INT64_MAX}) {
            for (bool reverse : {false, true}) {
                std::vector<Keyed_Record> v(n);
                for (size_t i = 0; i < n; ++i) {
                    int64_t key = static_cast<int64_t>(gen()) * (gen() % 2 ? 1 : -1);
                    v[i] = {i, 0, modulus == INT64_MAX ? key : key % modulus, i};
                }
                std::vector<Keyed_Record> w = v;
                Sort_Records_In_Place(v.data(), n, sizeof(Keyed_Record), &reverse, &Compare_Keys);
                Sort_Records_By_Int64_Key(w.data(), n, sizeof(Keyed_Record), 16, reverse);
                for (size_t i = 0; i < n; ++i)
                    ASSERT_EQ(v[i].tag, w[i].tag) << n << " " << modulus << " " << i;
            }
        }
    }
}

TEST(SortEngine, SortedAndEqualRangesFinishWithoutRecursion)
{
    // Seven records whose middle one, moved to the front, already splits
    // the rest: the partition pass (7 comparisons) exchanges nothing and
    // one insertion pass (8 more) finishes the range.
    std::vector<int32_t> v{2, 0, 1, 3, 4, 5, 6};
    Counter c;
    Sort_Records_In_Place(v.data(), v.size(), 4, &c, &Compare_Ints);
    EXPECT_EQ(v, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(c.calls, 15);

    // All equal: one pass gathers them and nothing is left to sort.
    std::vector<int32_t> same(500, 7);
    Counter d;
    Sort_Records_In_Place(same.data(), same.size(), 4, &d, &Compare_Ints);
    EXPECT_LT(d.calls, 520);
    EXPECT_EQ(same, std::vector<int32_t>(500, 7));
}

TEST(SortEngine, OddRecordSizesAndUnalignedBasesSwapByteWise)
{
    constexpr size_t SIZE = 7;
    constexpr size_t N = 60;
    std::vector<uint8_t> buffer(N * SIZE + 1);
    uint8_t *base = buffer.data() + 1;  // not 4-aligned
    std::mt19937 gen(99);
    for (size_t i = 0; i < N; ++i) {
        base[i * SIZE] = static_cast<uint8_t>(gen() % 20);
        for (size_t k = 1; k < SIZE; ++k)
            base[i * SIZE + k] = static_cast<uint8_t>(i);
    }
    Sort_Records_In_Place(base, N, SIZE, nullptr, &Compare_First_Byte);
    std::vector<bool> seen(N, false);
    for (size_t i = 0; i < N; ++i) {
        if (i > 0) {
            EXPECT_LE(base[(i - 1) * SIZE], base[i * SIZE]);
        }
        uint8_t id = base[i * SIZE + 1];
        for (size_t k = 2; k < SIZE; ++k)
            EXPECT_EQ(base[i * SIZE + k], id);  // records moved whole
        ASSERT_LT(id, N);
        EXPECT_FALSE(seen[id]);
        seen[id] = true;
    }
}

TEST(SortEngine, AFailingComparatorLeavesEveryRecordOnce)
{
    std::vector<int32_t> v(200);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int32_t>((i * 7919) % 200);
    Counter c;
    c.fail_after = 300;
    EXPECT_THROW(Sort_Records_In_Place(v.data(), v.size(), 4, &c, &Compare_Ints),
                 std::runtime_error);
    std::vector<int32_t> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i)
        ASSERT_EQ(sorted[i], static_cast<int32_t>(i));
}

TEST(SortEngine, MedianOfThree)
{
    int32_t r[3];
    auto median = [&](int32_t a, int32_t b, int32_t c) {
        r[0] = a; r[1] = b; r[2] = c;
        char *p = reinterpret_cast<char *>(r);
        Counter k;
        return *reinterpret_cast<int32_t *>(
            Median_Of_Three(p, p + 4, p + 8, &Compare_Ints, &k));
    };
    EXPECT_EQ(median(1, 2, 3), 2);
    EXPECT_EQ(median(3, 2, 1), 2);
    EXPECT_EQ(median(2, 3, 1), 2);
    EXPECT_EQ(median(1, 3, 2), 2);
    EXPECT_EQ(median(3, 1, 2), 2);
    EXPECT_EQ(median(2, 1, 3), 2);
}


TEST_F(ArrayScript, SortOfArrays)
{
    Run_Cases({
        {"sort [3 1 2]", "[1 2 3]"},
        {"sort/reverse [3 1 2]", "[3 2 1]"},
        {"sort [\"b\" \"A\" 2 a]", "[2 \"A\" \"b\" a]"},
        {"sort/case [\"b\" \"a\" \"B\"]", "[\"B\" \"a\" \"b\"]"},
        {"b: [c b a] sort skip b 1 b", "[c a b]"},
        {"sort/part [3 2 1 0] 3", "[1 2 3 0]"},
        {"sort [1]", "[1]"},
        // Records of /SKIP cells move together, ordered by their first
        // cell or by the cell /COMPARE names.
        {"sort/skip [c 1 a 3 b 2] 2", "[a 3 b 2 c 1]"},
        {"sort/skip/compare [c 1 a 3 b 2] 2 2", "[c 1 b 2 a 3]"},
        {"sort/skip/compare/reverse [c 1 a 3 b 2] 2 2", "[a 3 b 2 c 1]"},
        {"sort/skip [a 1 b 2 c 3] 4", "Math/out-of-range"},
        {"sort/skip [a 1 b 2 c 3] 0", "Math/out-of-range"},
        {"sort/skip [a 1 b 2 c 3] 8", "Math/out-of-range"},
        {"sort/skip/compare [a 1 b 2] 2 3", "Math/out-of-range"},
        {"sort/compare [a 1] [x]", "Script/invalid-arg"},
        // A comparator answering "is the first greater" sorts descending,
        // "is it less" ascending; integers give the order by their sign.
        {"sort/compare [3 1 2 5 4] :greater-int?", "[5 4 3 2 1]"},
        {"sort/compare [3 1 2 5 4] :less-int?", "[1 2 3 4 5]"},
        {"sort/compare [3 1 2 5 4] :minus-int", "[5 4 3 2 1]"},
        {"sort/compare/reverse [3 1 2 5 4] :less-int?", "[5 4 3 2 1]"},
        {"sort/compare [3 1 2] func* [a b] [throw-it a]", "Script/no-catch"},
        {"sort/compare [3 1 2] func* [a b] [void]", "Script/void-conditional"},
        // The array cannot change under a running comparator.
        {"b: [3 1 2] sort/compare b func* [x y] [clear b #[true]]",
         "Access/series-held"},
        {"b", "[3 1 2]"},
        {"append b 0", "[3 1 2 0]"},
    });
}

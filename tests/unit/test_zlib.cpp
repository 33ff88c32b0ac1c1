// API memory blocks (alloc, realloc, free, repossess, freeing by a trap),
// deflate and inflate in the raw, zlib and gzip envelopes with detection,
// the size limit of inflation, bad data, and the CRC-32 and Adler-32 of
// CHECKSUM-CORE.

#include <gtest/gtest.h>
#include <zlib.h>

#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

#include "error-setup.hpp"
#include "core-fixture.hpp"
#include "sweep-managed.hpp"
#include "sys-api-memory.hpp"
#include "sys-mold.hpp"
#include "sys-string-build.hpp"
#include "sys-zlib.hpp"
#include "datatypes/sys-integer.hpp"

namespace {

using oxl_test::Text_Of;

using Bytes = std::vector<uint8_t>;

Bytes Of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Repetitive text that deflate shrinks a lot.
Bytes Pattern(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>("the rain in spain "[i % 18] + (i / 7001) % 3);
    return out;
}

// Bytes that do not compress.
Bytes Noise(size_t n) {
    Bytes out(n);
    uint64_t x = 0x9E3779B97F4A7C15u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 6364136223846793005u + 1442695040888963407u;
        out[i] = static_cast<uint8_t>(x >> 56);
    }
    return out;
}

uint32_t Manuals_Len() { return SER_USED(GC_Manuals); }

class Zlib : public oxl_test::Mold_Error_Core, protected oxl_test::Cell_Maker {
  protected:
    void TearDown() override {
        EXPECT_EQ(nullptr, Saved_State);
        Mold_Error_Core::TearDown();
    }

    const RELVAL *Word(uint16_t sym) {
        return Init_Any_Word_Cell(Cell(), OXL_WORD, Canon_Of_Symbol(sym));
    }

    const RELVAL *Binary(const Bytes &b) {
        OXLSER *s = Copy_Bytes(b.data(), static_cast<int32_t>(b.size()));
        return Init_Any_Series_At_Core(Cell(), OXL_BINARY, s, 0, nullptr);
    }

    const RELVAL *Text(const std::string &s) {
        OXLSTR *str = Append_UTF8_May_Fail(
            nullptr, reinterpret_cast<const uint8_t *>(s.data()), s.size(),
            STRMODE_ALL_CODEPOINTS);
        return Init_Any_String_At(Cell(), OXL_TEXT, str, 0);
    }

    // The block's bytes, and the block freed.
    static Bytes Take(void *block, size_t size) {
        Bytes out(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + size);
        QZ_oxlFree(block);
        return out;
    }

    Bytes Deflate(const Bytes &in, const RELVAL *envelope) {
        size_t size = 0;
        void *block = Compress_Alloc_Core(&size, in.data(), in.size(), envelope);
        EXPECT_LE(Api_Block_Capacity(block) - size, 1024u) << "not shrunk";
        return Take(block, size);
    }

    Bytes Inflate(const Bytes &in, const RELVAL *envelope, int32_t max = -1) {
        size_t size = 0;
        void *block = Decompress_Alloc_Core(&size, in.data(), in.size(), max, envelope);
        return Take(block, size);
    }
};


//=//// MEMORY BLOCKS /////////////////////////////////////////////////////=//

TEST_F(Zlib, BlocksLiveInFixedManualSeriesBehindABackPointer)
{
    uint32_t manuals = Manuals_Len();

    uint8_t *empty = static_cast<uint8_t *>(QZ_oxlMalloc(0));
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty[0]);
    EXPECT_EQ(0u, Api_Block_Capacity(empty));

    uint8_t *p = static_cast<uint8_t *>(QZ_oxlMalloc(100));
    OXLSER *s = Api_Block_Series(p);
    EXPECT_EQ(Series_Data_Raw(s) + 8, p);
    EXPECT_EQ(108u, SER_USED(s));
    EXPECT_EQ(0, p[100]);
    EXPECT_FALSE(IS_SER_MANAGED(s));
    EXPECT_TRUE(Get_Series_Flag(s, SERIES_FLAG_DONT_RELOCATE));
    EXPECT_EQ(manuals + 2, Manuals_Len());

    memset(p, 'x', 100);
    QZ_oxlFree(p);
    QZ_oxlFree(empty);
    QZ_oxlFree(nullptr);
    EXPECT_EQ(manuals, Manuals_Len());
}

TEST_F(Zlib, ReallocKeepsTheBytesBothSizesHave)
{
    uint8_t *p = static_cast<uint8_t *>(QZ_oxlRealloc(nullptr, 10));
    ASSERT_EQ(10u, Api_Block_Capacity(p));
    memcpy(p, "0123456789", 10);

    p = static_cast<uint8_t *>(QZ_oxlRealloc(p, 4));
    EXPECT_EQ(4u, Api_Block_Capacity(p));
    EXPECT_EQ("0123", std::string(reinterpret_cast<char *>(p)));  // zero after

    p = static_cast<uint8_t *>(QZ_oxlRealloc(p, 5000));
    EXPECT_EQ(5000u, Api_Block_Capacity(p));
    EXPECT_EQ(0, memcmp(p, "0123", 4));
    EXPECT_EQ(0, p[5000]);

    p = static_cast<uint8_t *>(QZ_oxlRealloc(p, 0));  // a valid empty block
    EXPECT_EQ(0u, Api_Block_Capacity(p));
    EXPECT_EQ(0, p[0]);
    QZ_oxlFree(p);
}

TEST_F(Zlib, AFailureFreesTheBlocksMadeUnderItsTrap)
{
    uint32_t manuals = Manuals_Len();
    void *outside = QZ_oxlMalloc(16);

    OXLCTX *e = Trap_Callable([] {
        QZ_oxlMalloc(1000);
        QZ_oxlRealloc(QZ_oxlMalloc(10), 20000);
        fail("abandoned");
    });
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(manuals + 1, Manuals_Len());  // only the block from outside

    QZ_oxlFree(outside);
    EXPECT_EQ(manuals, Manuals_Len());
}

TEST_F(Zlib, OversizedBlocksFailWithNoMemory)
{
    OXLCTX *e = Trap_Callable([] { QZ_oxlMalloc(API_BLOCK_MAX_SIZE + 1); });
    EXPECT_EQ("Internal/no-memory", oxl_test::Error_Name(e));
    e = Trap_Callable([] { QZ_oxlMalloc(SIZE_MAX); });
    EXPECT_EQ("Internal/no-memory", oxl_test::Error_Name(e));
}

TEST_F(Zlib, RepossessTurnsTheBlockIntoABinaryInPlace)
{
    uint8_t *p = static_cast<uint8_t *>(QZ_oxlMalloc(300));
    memset(p, 'a', 300);
    OXLSER *s = Api_Block_Series(p);

    RELVAL *bin = Cell();
    Repossess_Core(bin, p, 300);  // exactly the capacity
    EXPECT_EQ(OXL_BINARY, KIND_BYTE(bin));
    EXPECT_EQ(s, Cell_Binary_Series(bin));
    EXPECT_EQ(p, Cell_Binary_At(bin));  // the same bytes, not a copy
    EXPECT_EQ(300u, VAL_LEN_AT(bin));
    EXPECT_EQ(0, p[300]);
    EXPECT_TRUE(IS_SER_MANAGED(s));
    EXPECT_FALSE(Get_Series_Flag(s, SERIES_FLAG_DONT_RELOCATE));
    EXPECT_EQ(8u, SER_BIAS(s));

    // It grows like any BINARY!; freeing it later (the sweep of TearDown)
    // gives the allocation back at its true size, bias included.
    Bytes more = Noise(5000);
    Append_Series(s, more.data(), static_cast<uint32_t>(more.size()));
    EXPECT_EQ(5300u, BIN_LEN(s));
    const uint8_t *at = Cell_Binary_At(bin);
    EXPECT_EQ('a', at[299]);
    EXPECT_EQ(0, memcmp(at + 300, more.data(), more.size()));

    // A shorter size keeps the block's head.
    uint8_t *q = static_cast<uint8_t *>(QZ_oxlMalloc(10));
    memcpy(q, "abcdefghij", 10);
    RELVAL *short_bin = Cell();
    Repossess_Core(short_bin, q, 3);
    EXPECT_EQ(3u, VAL_LEN_AT(short_bin));
    EXPECT_EQ("abc", std::string(reinterpret_cast<const char *>(Cell_Binary_At(short_bin))));
}

TEST_F(Zlib, RepossessBeyondTheCapacityFailsAndLeavesTheBlock)
{
    void *p = QZ_oxlMalloc(64);
    OXLCTX *e = Trap_Callable([&] { Repossess_Core(Cell(), p, 65); });
    ASSERT_NE(nullptr, e);
    EXPECT_EQ("Attempt to oxlRepossess() more than oxlMalloc() capacity",
              Text_Of(ERR_MESSAGE(e)));
    EXPECT_EQ(64u, Api_Block_Capacity(p));
    QZ_oxlFree(p);
}

TEST_F(Zlib, FreeingMemoryThatLeadsToACellPanics)
{
    // What lies in front of the "block" points at a cell.
    static OXLVAL cell;
    Prepare_Stack_Cell(&cell);
    struct { OXLVAL *back; uint8_t bytes[8]; } fake = {&cell, {}};
    OXL_EXPECT_PANIC(
        QZ_oxlFree(fake.bytes),
        "oxlFree\\(\\) mismatched with allocator!\n"
        "Did you mean to use free\\(\\) instead of oxlFree\\(\\)\\?"
    );
}


//=//// ROUND TRIPS ///////////////////////////////////////////////////////=//

TEST_F(Zlib, RoundTripsInEveryEnvelope)
{
    const std::vector<Bytes> inputs = {
        {}, Of("abc"), Pattern(200000), Noise(70000)
    };
    for (uint16_t sym : {SYM_NONE, SYM_ZLIB, SYM_GZIP}) {
        for (const Bytes &in : inputs) {
            SCOPED_TRACE("envelope " + std::to_string(sym) + ", "
                         + std::to_string(in.size()) + " bytes");
            Bytes packed = Deflate(in, Word(sym));
            EXPECT_EQ(in, Inflate(packed, Word(sym)));
            if (sym != SYM_NONE) {
                EXPECT_EQ(in, Inflate(packed, Word(SYM_DETECT)));
            }

            // Each envelope is the standard one, which zlib itself reads.
            z_stream z{};
            ASSERT_EQ(Z_OK, inflateInit2(&z, sym == SYM_NONE ? -15 : sym == SYM_ZLIB ? 15 : 31));
            Bytes out(in.size() + 1);
            z.next_in = packed.data();
            z.avail_in = static_cast<uInt>(packed.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            EXPECT_EQ(Z_STREAM_END, inflate(&z, Z_FINISH));
            EXPECT_EQ(in.size(), z.total_out);
            inflateEnd(&z);
        }
    }

    // Repetitive data really shrinks; no envelope word means gzip.
    Bytes big = Pattern(200000);
    Bytes gz = Deflate(big, nullptr);
    EXPECT_LT(gz.size(), big.size() / 20);
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(0x1F, gz[0]);
    EXPECT_EQ(0x8B, gz[1]);
    EXPECT_EQ(big, Inflate(gz, nullptr));
}

TEST_F(Zlib, TheApiCallsUseTheZlibEnvelope)
{
    Bytes in = Pattern(5000);
    size_t size = 0;
    void *packed = QZ_oxlZdeflateAlloc(&size, in.data(), in.size());
    Bytes z = Take(packed, size);
    EXPECT_EQ(0x78, z[0]);  // a zlib header
    EXPECT_EQ(in, Inflate(z, Word(SYM_ZLIB)));

    void *out = QZ_oxlZinflateAlloc(&size, z.data(), z.size(), -1);
    EXPECT_EQ(in, Take(out, size));

    OXLCTX *e = Trap_Callable([&] {
        QZ_oxlZinflateAlloc(nullptr, z.data(), z.size(), 4999);
    });
    EXPECT_EQ("Math/size-limit", oxl_test::Error_Name(e));
}

TEST_F(Zlib, GzipTrailerSizesTheBufferButCannotBreakIt)
{
    Bytes in = Pattern(60000);
    Bytes gz = Deflate(in, Word(SYM_GZIP));

    // An honest trailer: the block is exactly the result.
    size_t size = 0;
    void *block = Decompress_Alloc_Core(&size, gz.data(), gz.size(), -1, Word(SYM_GZIP));
    EXPECT_EQ(in.size(), size);
    EXPECT_EQ(in.size(), Api_Block_Capacity(block));
    EXPECT_EQ(in, Take(block, size));

    auto with_trailer = [&](uint32_t n) {
        Bytes out = gz;
        for (int i = 0; i < 4; ++i)
            out[out.size() - 4 + i] = static_cast<uint8_t>(n >> (8 * i));
        return out;
    };

    // The trailer only sizes the first buffer: an understated one makes it
    // grow, an overstated one (4 GiB from 1,200 bytes) allocates no more
    // than the input could inflate to.  Either way the data inflates in
    // full, and then fails zlib's own length check.
    for (uint32_t claim : {0u, 10u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(claim);
        OXLCTX *e = Trap_Callable([&] { Inflate(with_trailer(claim), Word(SYM_GZIP)); });
        EXPECT_EQ("Script/bad-compression", oxl_test::Error_Name(e));
        EXPECT_EQ("incorrect length check", Text_Of(ERR_ARG(e, 1)));
    }

    // Under a limit below the real size, the lie makes no difference.
    OXLCTX *e = Trap_Callable([&] { Inflate(with_trailer(10), Word(SYM_GZIP), 50000); });
    EXPECT_EQ("Math/size-limit", oxl_test::Error_Name(e));

    // The 20-byte member of empty data gives a buffer of 0 bytes.
    Bytes empty_gz = Deflate({}, Word(SYM_GZIP));
    EXPECT_EQ(20u, empty_gz.size());
    EXPECT_EQ(Bytes{}, Inflate(empty_gz, Word(SYM_GZIP)));
}

TEST_F(Zlib, TheBufferGrowsPastItsFirstSize)
{
    // Raw and zlib input is presized to three times itself, far below what
    // this inflates to.
    Bytes in = Pattern(150000);
    for (uint16_t sym : {SYM_NONE, SYM_ZLIB, SYM_DETECT}) {
        Bytes packed = Deflate(in, Word(sym == SYM_DETECT ? static_cast<uint16_t>(SYM_ZLIB) : sym));
        ASSERT_LT(packed.size() * 3, in.size());
        EXPECT_EQ(in, Inflate(packed, Word(sym)));
    }
}


//=//// LIMITS AND BAD DATA ///////////////////////////////////////////////=//

TEST_F(Zlib, TheLimitAllowsExactlyItsSize)
{
    struct Case { uint16_t sym; Bytes in; };
    const std::vector<Case> cases = {
        {SYM_NONE, Pattern(100000)}, {SYM_ZLIB, Pattern(100000)},
        {SYM_GZIP, Pattern(100000)}, {SYM_GZIP, Noise(3000)},
        {SYM_ZLIB, Of("x")}, {SYM_NONE, Noise(2000)}
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("envelope " + std::to_string(c.sym) + ", "
                     + std::to_string(c.in.size()) + " bytes");
        Bytes packed = Deflate(c.in, Word(c.sym));
        int32_t n = static_cast<int32_t>(c.in.size());

        EXPECT_EQ(c.in, Inflate(packed, Word(c.sym), n));
        EXPECT_EQ(c.in, Inflate(packed, Word(c.sym), n + 1));

        for (int32_t max : {n - 1, n / 2, 0}) {
            OXLCTX *e = Trap_Callable([&] { Inflate(packed, Word(c.sym), max); });
            ASSERT_EQ("Math/size-limit", oxl_test::Error_Name(e)) << max;
            EXPECT_EQ(max, Cell_Int64(ERR_ARG(e, 1)));
        }
    }

    // An empty result fits a limit of 0.
    EXPECT_EQ(Bytes{}, Inflate(Deflate({}, Word(SYM_ZLIB)), Word(SYM_ZLIB), 0));
}

TEST_F(Zlib, BadDataFailsWithBadCompression)
{
    Bytes in = Pattern(20000);
    Bytes gz = Deflate(in, Word(SYM_GZIP));
    Bytes zl = Deflate(in, Word(SYM_ZLIB));

    auto error_of = [&](const Bytes &data, uint16_t sym) {
        return Trap_Callable([&] { Inflate(data, Word(sym)); });
    };

    // The wrong envelope: zlib's message as a TEXT!.
    OXLCTX *e = error_of(gz, SYM_ZLIB);
    ASSERT_EQ("Script/bad-compression", oxl_test::Error_Name(e));
    EXPECT_EQ("incorrect header check", Text_Of(ERR_ARG(e, 1)));
    e = error_of(zl, SYM_GZIP);
    ASSERT_EQ("Script/bad-compression", oxl_test::Error_Name(e));
    EXPECT_EQ("incorrect header check", Text_Of(ERR_ARG(e, 1)));

    // A corrupted check value.
    Bytes bad_sum = zl;
    bad_sum[bad_sum.size() - 1] ^= 0x55;
    e = error_of(bad_sum, SYM_ZLIB);
    ASSERT_EQ("Script/bad-compression", oxl_test::Error_Name(e));
    EXPECT_EQ("incorrect data check", Text_Of(ERR_ARG(e, 1)));

    // A stream cut short: zlib sets no message, so its code is the
    // argument.
    Bytes cut(zl.begin(), zl.begin() + static_cast<long>(zl.size() / 2));
    e = error_of(cut, SYM_ZLIB);
    ASSERT_EQ("Script/bad-compression", oxl_test::Error_Name(e));
    EXPECT_EQ(Z_BUF_ERROR, Cell_Int64(ERR_ARG(e, 1)));
    e = error_of({}, SYM_NONE);
    ASSERT_EQ("Script/bad-compression", oxl_test::Error_Name(e));

    // Gzip input shorter than a header and trailer.
    Bytes tiny(gz.begin(), gz.begin() + 17);
    e = error_of(tiny, SYM_GZIP);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ("GZIP compressed size less than minimum for gzip format",
              Text_Of(ERR_MESSAGE(e)));

    // An envelope word that is not one (and detect only inflates).
    e = Trap_Callable([&] { Inflate(gz, Word(SYM_CRC32)); });
    EXPECT_EQ("Script/bad-value", oxl_test::Error_Name(e));
    e = Trap_Callable([&] { Deflate(in, Word(SYM_DETECT)); });
    EXPECT_EQ("Script/bad-value", oxl_test::Error_Name(e));
}

TEST_F(Zlib, FailuresLeaveNoBlockBehind)
{
    // Every failure path ends the stream and frees the buffer itself, and
    // the trap frees whatever of zlib's memory it did not.
    Bytes gz = Deflate(Pattern(50000), Word(SYM_GZIP));
    uint32_t manuals = Manuals_Len();
    Trap_Callable([&] { Inflate(gz, Word(SYM_ZLIB)); });
    Trap_Callable([&] { Inflate(gz, Word(SYM_GZIP), 10); });
    Bytes cut(gz.begin(), gz.begin() + 100);
    Trap_Callable([&] { Inflate(cut, Word(SYM_DETECT)); });
    EXPECT_EQ(manuals, Manuals_Len());
}


//=//// CHECKSUMS /////////////////////////////////////////////////////////=//

TEST_F(Zlib, ChecksumsOfKnownInputs)
{
    struct Case { std::string data; uint16_t method; uint32_t sum; };
    const std::vector<Case> cases = {
        {"abc", SYM_CRC32, 0x352441C2},  // the BINARY! #{C2412435}
        {"abc", SYM_ADLER32, 0x024D0127},
        {"", SYM_CRC32, 0},
        {"", SYM_ADLER32, 1},
        {"The quick brown fox jumps over the lazy dog", SYM_CRC32, 0x414FA339},
        {"The quick brown fox jumps over the lazy dog", SYM_ADLER32, 0x5BDC0FDA},
        {"\xC3\xA9t\xC3\xA9", SYM_CRC32, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>("\xC3\xA9t\xC3\xA9"), 5))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data + " " + std::to_string(c.method));
        Bytes expect = {
            static_cast<uint8_t>(c.sum), static_cast<uint8_t>(c.sum >> 8),
            static_cast<uint8_t>(c.sum >> 16), static_cast<uint8_t>(c.sum >> 24)
        };
        for (const RELVAL *data : {Binary(Of(c.data)), Text(c.data)}) {
            RELVAL *out = Cell();
            Checksum_Core(out, data, Word(c.method), nullptr);
            ASSERT_EQ(OXL_BINARY, KIND_BYTE(out));
            ASSERT_EQ(4u, VAL_LEN_AT(out));
            const uint8_t *at = Cell_Binary_At(out);
            EXPECT_EQ(expect, Bytes(at, at + 4));
        }
    }
}

TEST_F(Zlib, ChecksumPartSelectsFromTheIndex)
{
    auto crc_of = [&](const RELVAL *data, const RELVAL *part) {
        RELVAL *out = Cell();
        Checksum_Core(out, data, Word(SYM_CRC32), part);
        const uint8_t *at = Cell_Binary_At(out);
        return static_cast<uint32_t>(at[0] | (at[1] << 8) | (at[2] << 16)
                                     | (static_cast<uint32_t>(at[3]) << 24));
    };

    const RELVAL *abcdef = Binary(Of("abcdef"));
    EXPECT_EQ(0x352441C2u, crc_of(abcdef, Init_Integer_Cell(Cell(), 3)));

    // From index 3 back by 3 is "abc" again; the caller's index stays.
    RELVAL *at_d = Cell();
    Copy_Cell_Value(at_d, abcdef);
    *Cell_Index_Ref(at_d) = 3;
    EXPECT_EQ(0x352441C2u, crc_of(at_d, Init_Integer_Cell(Cell(), -3)));
    EXPECT_EQ(3u, VAL_INDEX(at_d));

    // No part, or a NULLED one, runs to the tail.
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef *>("def"), 3), crc_of(at_d, nullptr));
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef *>("def"), 3), crc_of(at_d, &PG_Nulled_Cell));
}

TEST_F(Zlib, ChecksumRefusesTextPartsAndOtherMethods)
{
    const RELVAL *text = Text("abc");
    OXLCTX *e = Trap_Callable([&] {
        Checksum_Core(Cell(), text, Word(SYM_CRC32), Init_Integer_Cell(Cell(), 3));
    });
    ASSERT_NE(nullptr, e);
    EXPECT_EQ("/PART not implemented for CHECKSUM-32 and UTF-8 yet", Text_Of(ERR_MESSAGE(e)));

    e = Trap_Callable([&] { Checksum_Core(Cell(), text, Word(SYM_GZIP), nullptr); });
    ASSERT_NE(nullptr, e);
    EXPECT_EQ("METHOD for CHECKSUM-CORE must be CRC32 or ADLER32", Text_Of(ERR_MESSAGE(e)));
}

}  // namespace

// Base 2, 16 and 64 decoding and encoding, the line layout of the encoders
// and the hexadecimal writers.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sys-mold.hpp"
#include "sys-node.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"

#include "sweep-managed.hpp"
#include "core-fixture.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the decoder and encoders for base 2, 16 and 64 and the hexadecimal writers, using tables,
// exact line layouts and round trips over pseudo-random bytes. Decode turns the decoder's binary
// into a byte vector and checks how the output cell was left, while Encode and Molded run a writer
// on the shared mold buffer and return the text it added. Start-up brings up character cases, the
// mold buffer and strings on top of the pools, and TearDown takes them down in reverse. It ends by
// requiring zero memory in use, so a helper has to free what it pops.
class Enbase : public oxl_test::Pool_Core {
  protected:
    void SetUp() override {
        Pool_Core::SetUp();
        Init_Char_Cases();
        Startup_Mold(MOLD_BUF_START_SIZE);
        Startup_String();
    }

    void TearDown() override {
        Shutdown_String();
        Shutdown_Mold();
        // Decode never frees the binaries it gets, so they are swept here, before the pools check
        // for leaks.
        Sweep_Managed_Nodes();
        Shutdown_Char_Cases();
        Pool_Core::TearDown();  // panics on a leaked node
        EXPECT_EQ(PG_Mem_Usage, 0);
    }

    // The decoded bytes, or null for refused input.
    static bool Decode(Bytes *out, const std::string &text, int base,
                       uint8_t delimiter = 0) {
        OXLVAL v;
        Prepare_Stack_Cell(&v);
        // Starting from a blank makes it visible when a refused decode has touched the cell.
        Reset_Cell_Header_Tracked(&v, OXL_BLANK, 0);
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text.data());
        // The length is passed on its own, so zero bytes inside the text reach the decoder. A
        // delimiter of 0 stands for none and does not make a zero byte end the text.
        const uint8_t *r = Decode_Binary(
            &v, bytes, static_cast<uint32_t>(text.size()), base, delimiter);
        if (r == nullptr) {
            EXPECT_EQ(CELL_KIND(&v), OXL_BLANK) << "out is left alone";
            return false;
        }
        // Success returns the start of the input, not the place where decoding stopped.
        EXPECT_EQ(r, bytes);
        EXPECT_EQ(CELL_KIND(&v), OXL_BINARY);
        OXLSER *bin = VAL_SERIES(&v);
        const uint8_t *p = Series_Data_Raw(bin);
        *out = Bytes(p, p + BIN_LEN(bin));
        EXPECT_EQ(p[BIN_LEN(bin)], 0) << "terminated";
        return true;
    }

    using Former = void (*)(OXLMOLD *, const uint8_t *, uint32_t, bool);

    // The text an encoder appends, inside an enclosing mold's text.
    static std::string Encode(Former form, const Bytes &bytes, bool brk) {
        // The outer mold puts two bytes in the shared buffer first, so an encoder that counted
        // from the buffer's start, or a pop that cut too much, would show.
        DECLARE_MOLD (outer);
        Push_Mold(outer);
        Append_Ascii(outer->series, "#{");
        DECLARE_MOLD (mo);
        Push_Mold(mo);
        form(mo, bytes.data(), static_cast<uint32_t>(bytes.size()), brk);
        OXLSTR *s = Pop_Molded_String(mo);
        EXPECT_EQ(STR_LEN(s), STR_SIZE(s)) << "ASCII: length equals size";
        std::string text(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
        // The popped string is unmanaged and belongs to the caller; left alone, it would be a leak
        // at TearDown.
        Free_Unmanaged_Series(s);
        EXPECT_EQ(STR_SIZE(TG_Mold_Buf), 2u) << "the outer text is untouched";
        // The outer text is dropped without a string being made of it, so there is nothing more to
        // free.
        Drop_Mold(outer);
        return text;
    }

    // Runs a writer that does not fit Former, such as one taking a number and a width, in a mold
    // of its own.
    template<class F>
    static std::string Molded(F &&write) {
        DECLARE_MOLD (mo);
        Push_Mold(mo);
        write(mo);
        OXLSTR *s = Pop_Molded_String(mo);
        std::string text(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
        EXPECT_EQ(STR_LEN(s), STR_SIZE(s));
        Free_Unmanaged_Series(s);
        return text;
    }
};


//=//// DECODING //////////////////////////////////////////////////////////=//

struct Decode_Case {
    // Being a C string, this cannot hold a zero byte; ZeroByteIsInvalid covers those.
    const char *text;
    int base;
    uint8_t delimiter;
    bool valid;
    // Left empty for refused input, where it is not compared.
    Bytes bytes;
};

TEST_F(Enbase, DecodeTable) {
    // Four base 64 characters give three bytes: QUJD is 16, 20, 9, 3, whose bits regroup as 41 42
    // 43. One = leaves two bytes and two leave one, and text after the padding is ignored. Input
    // must end on a whole unit, at the delimiter too: QUJ} is refused, as are three hex digits or
    // seven bits.
    const Decode_Case cases[] = {
        // base 64
        {"QUJD", 64, 0, true, {0x41, 0x42, 0x43}},
        {"QUI=", 64, 0, true, {0x41, 0x42}},
        {"QQ==", 64, 0, true, {0x41}},
        {"QQ", 64, 0, false, {}},
        {"Q=", 64, 0, false, {}},
        {"=", 64, 0, false, {}},
        {"QQ=", 64, 0, false, {}},
        {"QQ= x =", 64, 0, true, {0x41}},
        {"QUJDQQ==ignored!!", 64, 0, true, {0x41, 0x42, 0x43, 0x41}},
        {" Q U\tJ\nD\r\x0C\x08'", 64, 0, true, {0x41, 0x42, 0x43}},
        {"QU\xA0JD", 64, 0, true, {0x41, 0x42, 0x43}},
        {"QU\xC3JD", 64, 0, false, {}},
        {"QU*D", 64, 0, false, {}},
        {"QUJD}more", 64, '}', true, {0x41, 0x42, 0x43}},
        {"QUJ}D", 64, '}', false, {}},
        {"QQ=}=", 64, '}', false, {}},
        {"", 64, 0, true, {}},
        {"+/+/", 64, 0, true, {0xFB, 0xFF, 0xBF}},

        // base 16
        {"0a Ff", 16, 0, true, {0x0A, 0xFF}},
        {"0AF", 16, 0, false, {}},
        {"0G", 16, 0, false, {}},
        {"\n\t0A\r\n", 16, 0, true, {0x0A}},
        {"0A}1", 16, '}', true, {0x0A}},
        {"0A\x7F", 16, 0, false, {}},
        {"", 16, 0, true, {}},

        // base 2
        {"01000001", 2, 0, true, {0x41}},
        {"0100000", 2, 0, false, {}},
        {"01000021", 2, 0, false, {}},
        {"0100 0001\n01000010", 2, 0, true, {0x41, 0x42}},
        {"11111111}", 2, '}', true, {0xFF}},

        // no other bases
        {"0A", 8, 0, false, {}},
        {"0A", 10, 0, false, {}},
    };
    for (const Decode_Case &c : cases) {
        Bytes out;
        bool valid = Decode(&out, c.text, c.base, c.delimiter);
        EXPECT_EQ(valid, c.valid) << c.text << " base " << c.base;
        // A wrong verdict is already reported above, so the bytes are compared only when both
        // sides say valid.
        if (valid and c.valid) {
            EXPECT_EQ(out, c.bytes) << c.text << " base " << c.base;
        }
    }
}

// A zero byte inside the text is invalid, not the end of the text.
TEST_F(Enbase, ZeroByteIsInvalid) {
    // The explicit lengths keep the text after the zero. Two literals are split because a 0 right
    // after \0 would be read as part of the octal escape. Skipping the zero would make each of
    // these inputs valid, so acceptance would show it.
    Bytes out;
    EXPECT_FALSE(Decode(&out, std::string("QUJD\0QUJD", 9), 64));
    EXPECT_FALSE(Decode(&out, std::string("0A\0" "0B", 5), 16));
    EXPECT_FALSE(Decode(&out, std::string("0000\0" "0000", 9), 2));
}


//=//// ENCODING //////////////////////////////////////////////////////////=//

TEST_F(Enbase, EncodeWithoutBreaks) {
    // For the single byte 0x41 the bits 01000001 are filled up to 010000 010000, which gives QQ,
    // and == completes the group of four.
    EXPECT_EQ(Encode(Form_Base16, {0x0A, 0xFF}, false), "0AFF");
    EXPECT_EQ(Encode(Form_Base64, {0x41, 0x42, 0x43}, false), "QUJD");
    EXPECT_EQ(Encode(Form_Base64, {0x41}, false), "QQ==");
    EXPECT_EQ(Encode(Form_Base64, {0x41, 0x42}, false), "QUI=");
    EXPECT_EQ(Encode(Form_Base64, {0xFB, 0xFF, 0xBF}, false), "+/+/");
    EXPECT_EQ(Encode(Form_Base2, {0x41, 0x80}, false), "0100000110000000");
    EXPECT_EQ(Encode(Form_Base64, {}, false), "");

    // A hundred bytes make 136, 200 or 800 characters, more than one line in each base, so a break
    // written despite the flag would be found.
    Bytes many(100, 0x00);
    EXPECT_EQ(Encode(Form_Base64, many, false).find('\n'), std::string::npos);
    EXPECT_EQ(Encode(Form_Base16, many, false).find('\n'), std::string::npos);
    EXPECT_EQ(Encode(Form_Base2, many, false).find('\n'), std::string::npos);
}

TEST_F(Enbase, LineBreaks) {
    Bytes forty(40, 0xAB);
    std::string hex40 = Encode(Form_Base16, forty, true);
    std::string line32, rest8;
    for (int i = 0; i < 32; ++i)
        line32 += "AB";
    for (int i = 0; i < 8; ++i)
        rest8 += "AB";
    // A line holds 64 characters, here 32 bytes. Broken text starts with a newline and ends each
    // line, the short last one too, with another.
    EXPECT_EQ(hex40, "\n" + line32 + "\n" + rest8 + "\n");

    // Only 62 digits, less than a line, so not even the leading newline is written.
    Bytes thirty_one(31, 0x01);
    EXPECT_EQ(Encode(Form_Base16, thirty_one, true).find('\n'), std::string::npos);

    Bytes sixty_four(64, 0x02);  // ends on a line: no empty line after it
    std::string hex64 = Encode(Form_Base16, sixty_four, true);
    EXPECT_EQ(hex64.size(), 1 + 64 + 1 + 64 + 1u);
    EXPECT_EQ(hex64.front(), '\n');
    // Index 65 comes after the leading newline and the first 64 digits.
    EXPECT_EQ(hex64[65], '\n');
    EXPECT_EQ(hex64.substr(hex64.size() - 2), "2\n");

    // Base 2 fits 8 bytes on a line, so 16 bytes make exactly two.
    Bytes sixteen(16, 0x0F);
    std::string bits = Encode(Form_Base2, sixteen, true);
    std::string line;
    for (int i = 0; i < 8; ++i)
        line += "00001111";
    EXPECT_EQ(bits, "\n" + line + "\n" + line + "\n");

    Bytes hundred(100);
    for (size_t i = 0; i < hundred.size(); ++i)
        hundred[i] = static_cast<uint8_t>(i * 7);
    std::string b64 = Encode(Form_Base64, hundred, true);
    std::string flat = Encode(Form_Base64, hundred, false);
    // 33 whole groups of three bytes and one byte left over make 34 groups of four characters,
    // laid out as 64, 64 and 8.
    ASSERT_EQ(flat.size(), 136u);
    EXPECT_EQ(b64, "\n" + flat.substr(0, 64) + "\n" + flat.substr(64, 64) + "\n"
                   + flat.substr(128) + "\n");

    // 96 bytes are 128 characters, and the last line must not be followed by an empty one.
    Bytes ninety_six(96, 0x11);  // two whole lines
    std::string b96 = Encode(Form_Base64, ninety_six, true);
    EXPECT_EQ(b96.size(), 1 + 64 + 1 + 64 + 1u);
    EXPECT_NE(b96.substr(b96.size() - 2), "\n\n");
}

// Whatever the encoder and its line breaks, decoding gives the bytes back.
TEST_F(Enbase, RoundTrips) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(7);
    const struct { Former form; int base; } codecs[] = {
        {Form_Base2, 2}, {Form_Base16, 16}, {Form_Base64, 64},
    };
    // Steps by 1 up to 10 and then by 7, ending at 150. This covers empty input, each base 64
    // padding and lengths on both sides of a full line.
    for (uint32_t len = 0; len <= 150; len += (len < 10 ? 1 : 7)) {
        Bytes bytes(len);
        for (uint8_t &b : bytes)
            b = static_cast<uint8_t>(gen());
        for (const auto &codec : codecs) {
            for (bool brk : {false, true}) {
                std::string text = Encode(codec.form, bytes, brk);
                Bytes back;
                // With breaks on, this also relies on the decoder skipping the newlines the
                // encoder wrote.
                ASSERT_TRUE(Decode(&back, text, codec.base)) << codec.base << " " << len;
                ASSERT_EQ(back, bytes) << codec.base << " " << len << " brk " << brk;
            }
        }
    }
}


//=//// HEXADECIMAL WRITERS ///////////////////////////////////////////////=//

TEST_F(Enbase, HexPad) {
    // The width keeps the lowest digits and pads with zeros: 4096 is 1000 in hex, so two digits
    // give 00. A width above 16 gives just the 16 digits of the value, and zero or less gives
    // nothing.
    const struct { int64_t value; int32_t len; const char *text; } cases[] = {
        {-1, 4, "FFFF"},
        {255, 4, "00FF"},
        {4096, 2, "00"},
        {0x1234, 0, ""},
        {0x1234, -3, ""},
        {-2, 20, "FFFFFFFFFFFFFFFE"},
        {0x7FFFFFFFFFFFFFFF, 16, "7FFFFFFFFFFFFFFF"},
        {0xABC, 5, "00ABC"},
    };
    for (const auto &c : cases) {
        std::string text = Molded([&](OXLMOLD *mo) { Form_Hex_Pad(mo, c.value, c.len); });
        EXPECT_EQ(text, c.text) << c.value << " in " << c.len;
    }
}

TEST_F(Enbase, HexDigitsEscapesAndPixels) {
    // Small values keep their leading zero, so 0x05 is written as 05.
    EXPECT_EQ(Molded([](OXLMOLD *mo) { Form_Hex2(mo, 0xAB); Form_Hex2(mo, 0x05); }), "AB05");
    EXPECT_EQ(Molded([](OXLMOLD *mo) { Form_Hex_Esc(mo, 0x20); Form_Hex_Esc(mo, 0xFF); }), "%20%FF");
    const uint8_t pixel[4] = {0x01, 0x23, 0xAB, 0xFF};
    EXPECT_EQ(Molded([&](OXLMOLD *mo) { Form_RGBA(mo, pixel); }), "0123ABFF");
}

TEST_F(Enbase, ByteBuffer) {
    // The fixture does not start this buffer, so the test shuts it down itself before TearDown
    // looks for leaks. It starts with length 0 but with room for at least 1000 bytes.
    Startup_Raw_Print();
    ASSERT_NE(TG_Byte_Buf, nullptr);
    EXPECT_EQ(BIN_LEN(TG_Byte_Buf), 0u);
    EXPECT_GE(SER_REST(TG_Byte_Buf), 1000u);
    Shutdown_Raw_Print();
    EXPECT_EQ(TG_Byte_Buf, nullptr);
}

}  // namespace

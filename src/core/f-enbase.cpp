// Base 2, 16 and 64 encodings of bytes, the hexadecimal writers, and the
// shared byte scratch buffer.
//
// The decoder serves both the scanner (binary literals, which end at "}")
// and DEBASE (which gives the whole text); it never raises an error, it
// answers null and lets the caller say what went wrong.  The encoders
// append ASCII to a mold in progress: the BINARY! molder asks them to break
// lines, ENBASE never does.

#include <cstring>

#include "sys-mold.hpp"
#include "sys-node.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"


OXLSER *TG_Byte_Buf = nullptr;

namespace {

const char Hex_Digits[] = "0123456789ABCDEF";

constexpr char Enbase64[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base-64 decoding of ASCII bytes: the value of an alphabet character, or
// one of these markers.
constexpr uint8_t B64_SKIP = 0x80;  // white space and the apostrophe
constexpr uint8_t B64_PAD = 0x81;   // "="
constexpr uint8_t B64_BAD = 0xFF;

struct Debase64_Table {
    uint8_t v[128];
    constexpr Debase64_Table() : v{} {
        for (int i = 0; i < 128; ++i)
            v[i] = B64_BAD;
        for (int i = 0; i < 64; ++i)
            v[static_cast<uint8_t>(Enbase64[i])] = static_cast<uint8_t>(i);
        v['='] = B64_PAD;
        v[8] = v[9] = v[10] = v[12] = v[13] = v[' '] = v['\''] = B64_SKIP;
    }
};

constexpr Debase64_Table Debase64{};

inline uint8_t Debase64_Class(uint8_t b) {
    if (b < 0x80)
        return Debase64.v[b];
    return b == 0xA0 ? B64_SKIP : B64_BAD;  // no-break space
}

// Bases 2 and 16 skip the control characters and space (bytes 1 to 32),
// the bytes that the scanner's lexical classes count as delimiting white
// space.
inline bool Is_Base_White(uint8_t b) {
    return b >= 1 and b <= 32;
}


// The end of the input: `len` bytes, or the first delimiter byte before.
const uint8_t *Input_End(const uint8_t *bytes, uint32_t len, uint8_t delimiter) {
    if (delimiter == 0)
        return bytes + len;
    const void *found = memchr(bytes, delimiter, len);
    return found ? static_cast<const uint8_t *>(found) : bytes + len;
}

// Each decoder fills `bin` (room for the most bytes its input can give) and
// returns the number of bytes, or -1 for invalid input.

int64_t Decode_Base2(uint8_t *bin, const uint8_t *cp, const uint8_t *end) {
    uint8_t *bp = bin;
    uint32_t accum = 0;
    int count = 0;
    for (; cp != end; ++cp) {
        uint8_t b = *cp;
        if (b == '0' or b == '1') {
            accum = (accum << 1) | (b - '0');
            if (++count == 8) {
                *bp++ = static_cast<uint8_t>(accum);
                accum = 0;
                count = 0;
            }
        }
        else if (not Is_Base_White(b))
            return -1;
    }
    if (count != 0)  // digits left over that make no whole byte
        return -1;
    return bp - bin;
}

int64_t Decode_Base16(uint8_t *bin, const uint8_t *cp, const uint8_t *end) {
    uint8_t *bp = bin;
    int high = -1;
    for (; cp != end; ++cp) {
        int v = Hex_Digit_Value(*cp);
        if (v >= 0) {
            if (high < 0)
                high = v;
            else {
                *bp++ = static_cast<uint8_t>((high << 4) | v);
                high = -1;
            }
        }
        else if (not Is_Base_White(*cp))
            return -1;
    }
    if (high >= 0)  // an odd number of digits
        return -1;
    return bp - bin;
}

int64_t Decode_Base64(uint8_t *bin, const uint8_t *cp, const uint8_t *end) {
    uint8_t *bp = bin;
    uint32_t accum = 0;
    int count = 0;  // characters of the current group
    for (; cp != end; ++cp) {
        uint8_t v = Debase64_Class(*cp);
        if (v == B64_SKIP)
            continue;
        if (v == B64_BAD)
            return -1;
        if (v == B64_PAD) {
            if (count == 3) {  // 18 bits: two bytes, the 2 low bits dropped
                *bp++ = static_cast<uint8_t>(accum >> 10);
                *bp++ = static_cast<uint8_t>(accum >> 2);
                return bp - bin;
            }
            if (count == 2) {  // 12 bits: one byte, if a second "=" follows
                if (memchr(cp + 1, '=', static_cast<size_t>(end - (cp + 1))) == nullptr)
                    return -1;
                *bp++ = static_cast<uint8_t>(accum >> 4);
                return bp - bin;
            }
            return -1;
        }
        accum = (accum << 6) | v;
        if (++count == 4) {
            *bp++ = static_cast<uint8_t>(accum >> 16);
            *bp++ = static_cast<uint8_t>(accum >> 8);
            *bp++ = static_cast<uint8_t>(accum);
            accum = 0;
            count = 0;
        }
    }
    if (count != 0)  // the end in the middle of a group, without padding
        return -1;
    return bp - bin;
}

// Opens `n` more bytes (and as many codepoints: the caller writes ASCII)
// at the end of the mold's text and returns their address.
uint8_t *Open_Ascii(OXLMOLD *mo, uint32_t n) {
    OXLSTR *s = mo->series;
    uint32_t size = STR_SIZE(s);
    uint32_t len = STR_LEN(s);
    Grow_Series_Used(s, n);
    Set_String_Len_Size(s, len + n, size + n);
    return STR_HEAD(s) + size;
}

inline bool Mold_Ends_With_Newline(OXLMOLD *mo) {
    OXLSTR *s = mo->series;
    return STR_SIZE(s) != 0 and STR_TAIL(s)[-1] == '\n';
}

inline void Append_Newline(OXLMOLD *mo) {
    *Open_Ascii(mo, 1) = '\n';
}

}  // namespace


//=//// DECODING //////////////////////////////////////////////////////////=//

const uint8_t *Decode_Binary(OXLVAL *out, const uint8_t *bytes, uint32_t len,
                             int base, uint8_t delimiter)
{
    uint64_t room;
    switch (base) {
      case 2: room = len / 8; break;
      case 16: room = len / 2; break;
      case 64: room = (3 * static_cast<uint64_t>(len) + 9) / 4; break;
      default: return nullptr;
    }
    if (room > 0x7FFFFFFF)
        Fail_No_Memory(room);

    const uint8_t *end = Input_End(bytes, len, delimiter);

    OXLSER *bin = Make_Binary_Series(static_cast<uint32_t>(room), 0);
    uint8_t *head = Series_Data_Raw(bin);
    int64_t n;
    switch (base) {
      case 2: n = Decode_Base2(head, bytes, end); break;
      case 16: n = Decode_Base16(head, bytes, end); break;
      default: n = Decode_Base64(head, bytes, end); break;
    }
    if (n < 0) {
        Free_Unmanaged_Series(bin);
        return nullptr;
    }
    OXL_ASSERT(static_cast<uint64_t>(n) <= room);
    Set_Series_Len_Non_String(bin, static_cast<uint32_t>(n));
    Init_Any_Series_At_Core(out, OXL_BINARY, bin, 0, nullptr);
    return bytes;
}


//=//// ENCODING //////////////////////////////////////////////////////////=//

// Base 2 with breaks: a line feed first for more than 8 bytes, one after
// every 8 bytes, and one at the end unless the text ends with one.
void Form_Base2(OXLMOLD *mo, const uint8_t *bytes, uint32_t count, bool brk)
{
    if (brk and count > 8)
        Append_Newline(mo);

    for (uint32_t i = 0; i < count; ) {
        uint32_t chunk = count - i < 8 ? count - i : 8;
        uint8_t *bp = Open_Ascii(mo, chunk * 8);
        for (uint32_t k = 0; k < chunk; ++k, ++i) {
            uint8_t b = bytes[i];
            for (int bit = 7; bit >= 0; --bit)
                *bp++ = (b >> bit) & 1 ? '1' : '0';
        }
        if (brk and i % 8 == 0)
            Append_Newline(mo);
    }

    if (brk and not Mold_Ends_With_Newline(mo))
        Append_Newline(mo);
}

// Base 16 with breaks, only for 32 bytes or more: a line feed first, one
// after every 32 bytes, and one at the end unless the text ends with one.
void Form_Base16(OXLMOLD *mo, const uint8_t *bytes, uint32_t count, bool brk)
{
    bool breaking = brk and count >= 32;
    if (breaking)
        Append_Newline(mo);

    for (uint32_t i = 0; i < count; ) {
        uint32_t chunk = count - i < 32 ? count - i : 32;
        uint8_t *bp = Open_Ascii(mo, chunk * 2);
        for (uint32_t k = 0; k < chunk; ++k, ++i) {
            *bp++ = static_cast<uint8_t>(Hex_Digits[bytes[i] >> 4]);
            *bp++ = static_cast<uint8_t>(Hex_Digits[bytes[i] & 0xF]);
        }
        if (breaking and i % 32 == 0)
            Append_Newline(mo);
    }

    if (breaking and not Mold_Ends_With_Newline(mo))
        Append_Newline(mo);
}

// Base 64 with breaks: a line feed first, one after every 48 bytes (64
// characters), and one at the end unless the text ends with one.
void Form_Base64(OXLMOLD *mo, const uint8_t *bytes, uint32_t count, bool brk)
{
    if (brk)
        Append_Newline(mo);

    uint32_t i = 0;
    while (i < count) {
        uint32_t chunk = count - i < 48 ? count - i : 48;
        uint32_t chars = (chunk + 2) / 3 * 4;
        uint8_t *bp = Open_Ascii(mo, chars);
        uint32_t stop = i + chunk;
        for (; i + 3 <= stop; i += 3) {
            uint32_t g = (static_cast<uint32_t>(bytes[i]) << 16)
                | (static_cast<uint32_t>(bytes[i + 1]) << 8) | bytes[i + 2];
            *bp++ = static_cast<uint8_t>(Enbase64[g >> 18]);
            *bp++ = static_cast<uint8_t>(Enbase64[(g >> 12) & 0x3F]);
            *bp++ = static_cast<uint8_t>(Enbase64[(g >> 6) & 0x3F]);
            *bp++ = static_cast<uint8_t>(Enbase64[g & 0x3F]);
        }
        if (stop - i == 1) {
            uint32_t g = static_cast<uint32_t>(bytes[i]) << 16;
            *bp++ = static_cast<uint8_t>(Enbase64[g >> 18]);
            *bp++ = static_cast<uint8_t>(Enbase64[(g >> 12) & 0x3F]);
            *bp++ = '=';
            *bp++ = '=';
            i += 1;
        }
        else if (stop - i == 2) {
            uint32_t g = (static_cast<uint32_t>(bytes[i]) << 16)
                | (static_cast<uint32_t>(bytes[i + 1]) << 8);
            *bp++ = static_cast<uint8_t>(Enbase64[g >> 18]);
            *bp++ = static_cast<uint8_t>(Enbase64[(g >> 12) & 0x3F]);
            *bp++ = static_cast<uint8_t>(Enbase64[(g >> 6) & 0x3F]);
            *bp++ = '=';
            i += 2;
        }
        if (brk and chunk == 48)
            Append_Newline(mo);
    }

    if (brk and not Mold_Ends_With_Newline(mo))
        Append_Newline(mo);
}


//=//// HEXADECIMAL WRITERS ///////////////////////////////////////////////=//

void Form_Hex2(OXLMOLD *mo, uint8_t byte)
{
    uint8_t *bp = Open_Ascii(mo, 2);
    bp[0] = static_cast<uint8_t>(Hex_Digits[byte >> 4]);
    bp[1] = static_cast<uint8_t>(Hex_Digits[byte & 0xF]);
}

void Form_Hex_Esc(OXLMOLD *mo, uint8_t byte)
{
    uint8_t *bp = Open_Ascii(mo, 3);
    bp[0] = '%';
    bp[1] = static_cast<uint8_t>(Hex_Digits[byte >> 4]);
    bp[2] = static_cast<uint8_t>(Hex_Digits[byte & 0xF]);
}

// The low digits of the two's-complement form: a negative value's high
// digits are F, so shifting gives the padding too.
void Form_Hex_Pad(OXLMOLD *mo, int64_t value, int32_t len)
{
    if (len <= 0)
        return;
    uint32_t digits = len > 16 ? 16 : static_cast<uint32_t>(len);
    uint64_t u = static_cast<uint64_t>(value);
    uint8_t *bp = Open_Ascii(mo, digits);
    for (uint32_t k = digits; k != 0; --k)
        *bp++ = static_cast<uint8_t>(Hex_Digits[(u >> (4 * (k - 1))) & 0xF]);
}

void Form_RGBA(OXLMOLD *mo, const uint8_t *four_bytes)
{
    uint8_t *bp = Open_Ascii(mo, 8);
    for (int i = 0; i < 4; ++i) {
        *bp++ = static_cast<uint8_t>(Hex_Digits[four_bytes[i] >> 4]);
        *bp++ = static_cast<uint8_t>(Hex_Digits[four_bytes[i] & 0xF]);
    }
}


//=//// BYTE BUFFER ///////////////////////////////////////////////////////=//

void Startup_Raw_Print(void)
{
    OXL_ASSERT(TG_Byte_Buf == nullptr);
    TG_Byte_Buf = Make_Binary_Series(1000, SERIES_FLAG_ALWAYS_DYNAMIC);
    Set_Series_Len_Non_String(TG_Byte_Buf, 0);
}

void Shutdown_Raw_Print(void)
{
    Free_Unmanaged_Series(TG_Byte_Buf);
    TG_Byte_Buf = nullptr;
}

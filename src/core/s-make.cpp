// Building strings: making, copying and appending text.
//
// Appends grow the destination through the series layer's amortised
// expansion and write in place.  Outside bytes are validated by
// Append_UTF8_May_Fail at the end of the shared mold buffer, so text bound
// for a string costs no allocation beyond the growth of its destination,
// and text bound for the mold buffer itself is validated where it will stay.

#include <cstdio>
#include <cstring>

#include "sys-string-build.hpp"
#include "sys-mold.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-error.hpp"


//=//// GROWING A STRING //////////////////////////////////////////////////=//

namespace {

// Opens `size` more bytes at the end of a non-symbol string and returns
// their address; the caller writes them and then sets the size and length
// (Set_String_Len_Size, which writes the terminator).
uint8_t *Open_String_Tail(OXLSTR *s, size_t size)
{
    OXL_ASSERT(not IS_STR_SYMBOL(s));
    uint64_t used = STR_SIZE(s);
    if (used + size + 1 > MAX_SERIES_BYTES)
        Fail_No_Memory(used + size + 1);
    Grow_Series_Used(s, static_cast<uint32_t>(size));
    return STR_HEAD(s) + used;
}

// Appends bytes already known to be valid UTF-8 holding `len` codepoints.
OXLSTR *Append_Valid_UTF8(OXLSTR *dst, const uint8_t *utf8, size_t size,
                          uint32_t len)
{
    uint32_t old_size = STR_SIZE(dst);
    uint32_t old_len = STR_LEN(dst);
    uint8_t *tail = Open_String_Tail(dst, size);
    memcpy(tail, utf8, size);
    Set_String_Len_Size(dst, old_len + len,
                        old_size + static_cast<uint32_t>(size));
    return dst;
}

}  // namespace


//=//// MAKING ////////////////////////////////////////////////////////////=//

OXLSTR *Make_String_Core(uint32_t capacity, uintptr_t flags)
{
    uint64_t bytes = static_cast<uint64_t>(capacity) + 1;
    if (bytes > MAX_SERIES_BYTES)
        Fail_No_Memory(bytes);

    OXLSTR *s = static_cast<OXLSTR *>(Make_Series(
        static_cast<uint32_t>(bytes), 1,
        SERIES_FLAG_IS_STRING | SERIES_FLAG_STRING_NONSYMBOL | flags));
    LINK(s).node = nullptr;  // no bookmark
    MISC(s).u = 0;
    MISC(s).length = 0;
    Set_Series_Used(s, 0);
    *STR_HEAD(s) = '\0';
    return s;
}

OXLSTR *Make_Codepoint_String(uint32_t codepoint)
{
    if (codepoint > UNI_MAX_LEGAL_UTF32)
        Fail_Codepoint_Too_High(codepoint);
    OXLSTR *s = Make_String(4);
    Append_Codepoint(s, codepoint);
    return s;
}

OXLSER *Copy_Bytes(const uint8_t *bytes, int32_t size)
{
    size_t n = size < 0 ? strlen(reinterpret_cast<const char *>(bytes))
                        : static_cast<size_t>(size);
    if (n + 1 > MAX_SERIES_BYTES)
        Fail_No_Memory(n + 1);
    OXLSER *bin = Make_Binary_Series(static_cast<uint32_t>(n), 0);
    if (n != 0)  // an empty copy may be given no bytes at all
        memcpy(Series_Data_Raw(bin), bytes, n);
    Set_Series_Len_Non_String(bin, static_cast<uint32_t>(n));
    return bin;
}

OXLSTR *Copy_String_At_Limit(const RELVAL *v, uint32_t limit)
{
    OXL_ASSERT(ANY_STRING_KIND(CELL_KIND(v)));
    if (VAL_LEN_AT(v) == 0 or limit == 0)
        return Make_String(0);

    uint32_t len;
    uint32_t size = Cell_String_Size_Limit_At(&len, v, limit);
    OXLSTR *s = Make_String(size);
    memcpy(STR_HEAD(s), Cell_UTF8_At(v), size);
    Set_String_Len_Size(s, len, size);
    return s;
}


//=//// APPENDING /////////////////////////////////////////////////////////=//

OXLSTR *Append_Ascii_Len(OXLSTR *dst, const char *ascii, uint32_t len)
{
    if (dst == nullptr)
        dst = Make_String(len);
    return Append_Valid_UTF8(
        dst, reinterpret_cast<const uint8_t *>(ascii), len, len);
}

OXLSTR *Append_Ascii(OXLSTR *dst, const char *ascii)
{
    size_t len = strlen(ascii);
    if (len > MAX_SERIES_BYTES)
        Fail_No_Memory(len);
    return Append_Ascii_Len(dst, ascii, static_cast<uint32_t>(len));
}

OXLSTR *Append_Codepoint(OXLSTR *dst, uint32_t c)
{
    if (c > UNI_MAX_LEGAL_UTF32)
        Fail_Codepoint_Too_High(c);
    if (c == 0)
        Fail_Illegal_Zero_Byte();

    uint8_t encoded[4];
    uint8_t *end = Write_Codepoint_UTF8(encoded, c);  // refuses surrogates
    return Append_Valid_UTF8(
        dst, encoded, static_cast<size_t>(end - encoded), 1);
}

OXLSTR *Append_Int(OXLSTR *dst, int32_t n)
{
    char buf[NUMBER_TEXT_BUF_SIZE];
    uint32_t len = Emit_Integer(buf, n);
    return Append_Ascii_Len(dst, buf, len);
}

OXLSTR *Append_Int_Pad(OXLSTR *dst, int32_t n, int32_t digits)
{
    uint64_t width = digits < 0 ? -static_cast<int64_t>(digits) : digits;

    // Any 32-bit integer fits in 11 characters, so a width beyond that only
    // adds fill, which is written here rather than in a scratch buffer.
    char buf[NUMBER_TEXT_BUF_SIZE];
    uint32_t limit = width + 1 < NUMBER_TEXT_BUF_SIZE
        ? static_cast<uint32_t>(width + 1)
        : static_cast<uint32_t>(NUMBER_TEXT_BUF_SIZE);
    uint32_t len = Form_Int_Len(buf, n, limit);
    if (len == 0)
        return Append_Ascii_Len(dst, "??", 2);

    for (uint64_t fill = width - len; fill != 0; --fill)
        Append_Ascii_Len(dst, "0", 1);
    return Append_Ascii_Len(dst, buf, len);
}

OXLSTR *Append_Spelling(OXLSTR *dst, const OXLSTR *spelling)
{
    return Append_UTF8_May_Fail(
        dst, STR_HEAD(spelling), STR_SIZE(spelling), STRMODE_NO_CR);
}

OXLSTR *Append_Utf8(OXLSTR *dst, const uint8_t *utf8, size_t size)
{
    return Append_UTF8_May_Fail(dst, utf8, size, STRMODE_NO_CR);
}

OXLSTR *Append_String(OXLSTR *dst, const RELVAL *v, uint32_t limit)
{
    OXL_ASSERT(ANY_STRING_KIND(CELL_KIND(v)));
    if (VAL_LEN_AT(v) == 0 or limit == 0)
        return dst;

    OXLSTR *src = Cell_String_Series(v);
    uint32_t len;
    uint32_t size = Cell_String_Size_Limit_At(&len, v, limit);
    size_t offset = static_cast<size_t>(Cell_UTF8_At(v) - STR_HEAD(src));

    // Opening the tail may move the source when it is the destination, so
    // the source address is taken only afterwards.
    uint32_t old_size = STR_SIZE(dst);
    uint32_t old_len = STR_LEN(dst);
    uint8_t *tail = Open_String_Tail(dst, size);
    memcpy(tail, STR_HEAD(src) + offset, size);
    Set_String_Len_Size(dst, old_len + len, old_size + size);
    return dst;
}


//=//// VALIDATING OUTSIDE TEXT ///////////////////////////////////////////=//

OXLSTR *Append_UTF8_May_Fail(
    OXLSTR *dst, const uint8_t *utf8, size_t size, Oxl_Strmode strmode)
{
    if (strmode == STRMODE_LF_TO_CRLF or strmode > STRMODE_LF_TO_CRLF)
        panic("Append_UTF8_May_Fail() does not accept an export string mode");

    DECLARE_MOLD (mo);
    Push_Mold(mo);

    OXLSTR *buf = mo->series;
    OXL_ASSERT(
        size == 0 or utf8 + size <= STR_HEAD(buf)
        or utf8 >= STR_HEAD(buf) + SER_REST(buf));  // never the buffer itself

    // The validated text is never longer than the input (codepoints keep
    // their encoding, CRs may be dropped), so the room is opened once.
    uint8_t *out = Open_String_Tail(buf, size);
    uint8_t *bp = out;
    uint32_t count = 0;

    const uint8_t *cp = utf8;
    const uint8_t *end = utf8 + size;
    while (cp < end) {
        uint8_t b = *cp;
        if (b < 0x80) {
            if (b == '\0') {
                Drop_Mold(mo);
                fail(Error_Illegal_Zero_Byte());
            }
            if (b == '\r') {
                if (strmode == STRMODE_DROP_CR_BEFORE_LF
                    and cp + 1 < end and cp[1] == '\n'
                ){
                    ++cp;  // CR LF becomes LF
                    continue;
                }
                if (strmode != STRMODE_ALL_CODEPOINTS) {
                    Drop_Mold(mo);
                    fail(Error_Illegal_Cr(cp, utf8));
                }
            }
            *bp++ = b;
            ++cp;
            ++count;
            continue;
        }

        uint32_t c;
        size_t remaining = static_cast<size_t>(end - cp);
        const uint8_t *last = Scan_UTF8_Sequence(&c, cp, &remaining);
        if (last == nullptr) {
            Drop_Mold(mo);
            fail(Error_Bad_Utf8());
        }
        size_t n = static_cast<size_t>(last - cp) + 1;
        memcpy(bp, cp, n);  // a well-formed sequence is its own re-encoding
        bp += n;
        cp += n;
        ++count;
    }

    uint32_t built = static_cast<uint32_t>(bp - out);
    Set_String_Len_Size(
        buf, static_cast<uint32_t>(mo->start_index) + count,
        static_cast<uint32_t>(mo->offset) + built);

    if (dst == TG_Mold_Buf) {
        // The text is where it belongs: the caller's own mold owns it, and
        // this state is simply left.
        mo->series = nullptr;
        return dst;
    }

    if (dst == nullptr)
        return Pop_Molded_String(mo);

    uint32_t old_size = STR_SIZE(dst);
    uint32_t old_len = STR_LEN(dst);
    uint8_t *tail = Open_String_Tail(dst, built);
    memcpy(tail, STR_HEAD(buf) + mo->offset, built);
    Set_String_Len_Size(dst, old_len + count, old_size + built);
    Drop_Mold(mo);
    return dst;
}


//=//// POSITIONS /////////////////////////////////////////////////////////=//

size_t String_Offset_For_Index(const RELVAL *v, uint32_t index)
{
    OXL_ASSERT(ANY_STRING_KIND(CELL_KIND(v)));
    OXLSTR *s = Cell_String_Series(v);
    if (index == VAL_INDEX(v))
        return static_cast<size_t>(Cell_UTF8_At(v) - STR_HEAD(s));
    uint32_t len = STR_LEN(s);
    OXL_ASSERT(index <= len);
    if (index == len)
        return STR_SIZE(s);
    return static_cast<size_t>(STR_AT(s, index) - STR_HEAD(s));
}


//=//// JOINING BYTES /////////////////////////////////////////////////////=//

void Join_Binary_In_Byte_Buf(const RELVAL *block, int32_t limit)
{
    OXLSER *buf = TG_Byte_Buf;
    Set_Series_Len_Non_String(buf, 0);

    const OXLARR *a = Cell_Array(block);
    uint32_t index = VAL_INDEX(block);
    if (index > ARR_LEN(a))
        Fail_Past_End();

    uint32_t count = limit < 0 ? ARR_LEN(a) - index
                               : static_cast<uint32_t>(limit);
    OXL_ASSERT(count <= ARR_LEN(a) - index);

    for (uint32_t n = 0; n < count; ++n) {
        const RELVAL *item = ARR_AT(a, index + n);
        switch (KIND_BYTE(item)) {  // a quoted value is none of these
          case OXL_CHAR: {
            uint32_t c = Cell_Codepoint_Ref(item);
            if (c > UNI_MAX_LEGAL_UTF32)
                Fail_Codepoint_Too_High(c);
            uint8_t encoded[4];
            uint8_t *end = Write_Codepoint_UTF8(encoded, c);
            Append_Series(buf, encoded, static_cast<uint32_t>(end - encoded));
            break; }

          case OXL_INTEGER: {
            int64_t i = Cell_Int64(item);
            if (i < 0 or i > 255)
                Fail_Out_Of_Range(item);
            uint8_t byte = static_cast<uint8_t>(i);
            Append_Series(buf, &byte, 1);
            break; }

          case OXL_BINARY:
            Append_Series(buf, Cell_Binary_At(item), VAL_LEN_AT(item));
            break;

          case OXL_TEXT:
          case OXL_FILE:
          case OXL_EMAIL:
          case OXL_URL:
          case OXL_TAG: {
            uint32_t size;
            const uint8_t *utf8 = Cell_UTF8_Size_At(&size, item);
            Append_Series(buf, utf8, size);
            break; }

          default:
            Fail_Bad_Value(item);
        }
    }

    Zero_Series_Tail(buf);
}

// Text and binary codec natives: DEFLATE and INFLATE; the base 2, 16 and
// 64 encodings (ENBASE, DEBASE); URL percent-encoding (ENHEX, DEHEX); hex
// issues of numbers (TO-HEX); UTF-8 validation (INVALID-UTF8?); finding a
// script header (FIND-SCRIPT); line endings (DELINE, ENLINE), tabs (ENTAB,
// DETAB) and letter case (LOWERCASE, UPPERCASE).
//
// DEFLATE and INFLATE hand the bytes to the compression functions of
// u-zlib.cpp and turn the block those allocate into the result BINARY!
// without copying it.  Without /ENVELOPE the data is raw deflate data,
// with no header or trailer.
//
// The natives that build new text do it in the mold buffer and give a new
// series at index 0 (of their argument's string type where they keep it);
// DELINE, ENLINE, LOWERCASE and UPPERCASE change their argument in place,
// and check all of it first, so that a failure leaves it as it was.

#include <cstdint>
#include <cstring>

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-api-memory.hpp"
#include "sys-do.hpp"
#include "sys-hash.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-protect.hpp"
#include "sys-scan.hpp"
#include "sys-scan-types.hpp"
#include "sys-string-build.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "sys-zlib.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-handle.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-tuple.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"


// The envelope word of an /ENVELOPE argument, or the word `none` for raw
// deflate data when it is absent (the envelope cell is left in *word).
// Words other than those listed fail invalid-arg for the argument.
static const RELVAL *Envelope_Of(
    RELVAL *word, OXLFRM *frame_, const OXLVAL *arg, const RELVAL *param,
    bool detect_allowed
){
    if (KIND_BYTE(arg) == OXL_NULLED)
        return Init_Any_Word_Cell(word, OXL_WORD, Canon_Of_Symbol(SYM_NONE));

    uint16_t sym = VAL_WORD_SYM(arg);
    if (sym == SYM_ZLIB or sym == SYM_GZIP or (detect_allowed and sym == SYM_DETECT))
        return arg;
    fail(Error_Invalid_Arg(frame_, param));
}


//
//  deflate: native [
//      "Compress data using DEFLATE: https://en.wikipedia.org/wiki/DEFLATE"
//      return: [binary!]
//      data [binary! text!] "If text, it will be UTF-8 encoded"
//      /part [any-value!] "Length of data (elements)"
//      /envelope [word!]
//          "ZLIB (adler32, no size) or GZIP (crc32, uncompressed size)"
//  ]
//
DECLARE_NATIVE(deflate)
{
    INCLUDE_PARAMS_OF_DEFLATE;

    OXLVAL *data = ARG(data);
    const OXLVAL *part = ARG(part);

    OXLVAL word_cell;
    const RELVAL *envelope = Envelope_Of(Prepare_Stack_Cell(&word_cell), frame_, ARG(envelope), PARAM(envelope), false);

    // The length /PART selects, in bytes or in codepoints, from the index
    // (a backward part moves the index of this frame's copy).
    uint32_t len = Part_Len_May_Modify_Index(data, part);
    const uint8_t *bytes;
    uint32_t size;
    if (CELL_KIND(data) == OXL_BINARY) {
        bytes = Cell_Binary_At(data);
        size = len;
    }
    else
        bytes = Cell_UTF8_Size_At_Limit(&size, data, len);

    size_t out_size;
    void *compressed = Compress_Alloc_Core(&out_size, bytes, size, envelope);
    return Repossess_Core(D_OUT, compressed, out_size);
}


//
//  inflate: native [
//      "Decompresses DEFLATEd data: https://en.wikipedia.org/wiki/DEFLATE"
//      return: [binary!]
//      data [binary! handle!]
//      /part [any-value!] "Length of compressed data (must match end marker)"
//      /max [integer!] "Error out if result is larger than this"
//      /envelope [word!]
//          "ZLIB, GZIP, or DETECT (https://www.rfc-editor.org/rfc/rfc1950)"
//  ]
//
DECLARE_NATIVE(inflate)
{
    INCLUDE_PARAMS_OF_INFLATE;

    OXLVAL *data = ARG(data);
    const OXLVAL *part = ARG(part);
    const OXLVAL *max_arg = ARG(max);

    int32_t max = -1;
    if (KIND_BYTE(max_arg) != OXL_NULLED)
        max = Int32s(max_arg, 1);

    OXLVAL word_cell;
    const RELVAL *envelope = Envelope_Of(Prepare_Stack_Cell(&word_cell), frame_, ARG(envelope), PARAM(envelope), true);

    const void *bytes;
    size_t size;
    if (CELL_KIND(data) == OXL_BINARY) {
        size = Part_Len_May_Modify_Index(data, part);
        bytes = Cell_Binary_At(data);
    }
    else {  // a handle: its memory and length, whatever /PART says
        if (Is_Handle_Cfunc(data))
            fail(Error_Invalid_Arg(frame_, PARAM(data)));
        bytes = VAL_HANDLE_CDATA_P(data);
        size = VAL_HANDLE_LENGTH_U(data);
    }

    size_t out_size;
    void *inflated = Decompress_Alloc_Core(&out_size, bytes, size, max, envelope);
    return Repossess_Core(D_OUT, inflated, out_size);
}


//=//// UTF-8 CHECKS //////////////////////////////////////////////////////=//

namespace {

// The bytes (1 to 4 of them) are one well-formed UTF-8 character: no
// overlong form, no surrogate, nothing above U+10FFFF.
bool Is_Legal_UTF8_Sequence(const uint8_t *bp, uint32_t len)
{
    uint8_t lead = bp[0];
    if (len == 1)
        return lead < 0x80;
    if (len > 4 or lead < 0xC2 or lead > 0xF4)
        return false;
    if (Trailing_Bytes_For_UTF8[lead] + 1u != len)
        return false;
    for (uint32_t i = 1; i < len; ++i)
        if (bp[i] < 0x80 or bp[i] > 0xBF)
            return false;
    switch (lead) {
      case 0xE0: return bp[1] >= 0xA0;
      case 0xED: return bp[1] <= 0x9F;
      case 0xF0: return bp[1] >= 0x90;
      case 0xF4: return bp[1] <= 0x8F;
      default: return true;
    }
}

// The bytes a codec native reads: a BINARY! from its index, a string's
// UTF-8 from its index.
const uint8_t *Bytes_At(uint32_t *size, const RELVAL *v)
{
    if (CELL_KIND(v) == OXL_BINARY) {
        *size = VAL_LEN_AT(v);
        return Cell_Binary_At(v);
    }
    return Cell_UTF8_Size_At_Limit(size, v, 0xFFFFFFFF);
}

// The /BASE of ENBASE and DEBASE: 64 when absent.
int32_t Base_Of(const OXLVAL *base) {
    if (KIND_BYTE(base) == OXL_NULLED)
        return 64;
    return Cell_Int32_May_Fail(base);
}

inline void Append_Byte(OXLMOLD *mo, uint8_t b) {
    Append_Ascii_Len(mo->series, reinterpret_cast<const char *>(&b), 1);
}

}  // namespace


//=//// BASE ENCODINGS ////////////////////////////////////////////////////=//

//
//  enbase: native [
//      "Encodes data into a binary, hexadecimal, or base-64 ASCII string."
//      return: [text!]
//      value [binary! text!] "If text, will be UTF-8 encoded"
//      /base [integer!] "Binary base to use: 64, 16, or 2 (BASE-64 default)"
//  ]
//
DECLARE_NATIVE(enbase)
{
    INCLUDE_PARAMS_OF_ENBASE;

    uint32_t size;
    const uint8_t *bytes = Bytes_At(&size, ARG(value));

    DECLARE_MOLD (mo);
    switch (Base_Of(ARG(base))) {
      case 64:
        Push_Mold(mo);
        Form_Base64(mo, bytes, size, false);
        break;
      case 16:
        Push_Mold(mo);
        Form_Base16(mo, bytes, size, false);
        break;
      case 2:
        Push_Mold(mo);
        Form_Base2(mo, bytes, size, false);
        break;
      default:
        fail(Error_Invalid_Arg(D_FRAME, PARAM(base)));
    }
    return Init_Any_String_At(D_OUT, OXL_TEXT, Pop_Molded_String(mo), 0);
}

//
//  debase: native [
//      "Decodes binary-coded string (BASE-64 default) to binary value."
//      return: [binary!]
//      value [binary! text!]
//      /base [integer!] "The base to convert from: 64, 16, or 2 (defaults to 64)"
//  ]
//
DECLARE_NATIVE(debase)
{
    INCLUDE_PARAMS_OF_DEBASE;

    const OXLVAL *value = ARG(value);
    uint32_t size;
    const uint8_t *bytes = Bytes_At(&size, value);
    if (Decode_Binary(D_OUT, bytes, size, Base_Of(ARG(base)), 0) == nullptr)
        fail(Error_Invalid_Data(value));
    return D_OUT;
}


//=//// PERCENT ENCODING //////////////////////////////////////////////////=//

namespace {

// The characters ENHEX leaves as they are: the unreserved and reserved
// characters of URLs.
struct Url_Kept_Table {
    bool kept[128];
    constexpr Url_Kept_Table() : kept{} {
        const char *chars =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
            "-._~:/?#[]@!$&'()*+,;=";
        for (const char *cp = chars; *cp; ++cp)
            kept[static_cast<uint8_t>(*cp)] = true;
    }
};
constexpr Url_Kept_Table Url_Kept{};

}  // namespace

//
//  enhex: native [
//      "Converts string to use URL-style hex encoding (%XX)"
//      return: [any-string!] "See https://en.wikipedia.org/wiki/Percent-encoding"
//      string [any-string!]
//          "String to encode, all non-ASCII or illegal URL bytes encoded"
//  ]
//
DECLARE_NATIVE(enhex)
{
    INCLUDE_PARAMS_OF_ENHEX;

    const OXLVAL *string = ARG(string);
    uint32_t size;
    const uint8_t *cp = Cell_UTF8_Size_At(&size, string);
    const uint8_t *end = cp + size;

    DECLARE_MOLD (mo);
    Push_Mold(mo);
    while (cp != end) {
        uint8_t b = *cp;
        if (b < 0x80 and Url_Kept.kept[b]) {
            Append_Byte(mo, b);
            ++cp;
            continue;
        }
        // Every byte of the character's UTF-8, escaped.
        do {
            Form_Hex_Esc(mo, *cp);
            ++cp;
        } while (cp != end and Is_Continuation_Byte(*cp));
    }
    return Init_Any_String_At(
        D_OUT, CELL_KIND(string), Pop_Molded_String(mo), 0);
}

namespace {

// Decodes one character from the front of the escaped bytes of DEHEX and
// appends it; returns the number of bytes it used.
uint32_t Dehex_One_Char(OXLMOLD *mo, const uint8_t *buf, uint32_t count)
{
    static const char bad[] = "Bad UTF-8 sequence in %XX of dehex";
    uint8_t lead = buf[0];
    if (lead < 0x80) {
        if (lead == 0)
            Fail_Illegal_Zero_Byte();  // no string holds a NUL
        Append_Byte(mo, lead);
        return 1;
    }
    uint32_t need = Trailing_Bytes_For_UTF8[lead] + 1u;
    if (need > count or not Is_Legal_UTF8_Sequence(buf, need))
        fail(bad);
    // Decode from a terminated copy of exactly this sequence: the buffer
    // may end right after it, or go on with bytes of the next one.
    uint8_t one[5] = {0, 0, 0, 0, 0};
    memcpy(one, buf, need);
    uint32_t c;
    Next_UTF8_Codepoint(one, &c);
    Append_Codepoint(mo->series, c);
    return need;
}

}  // namespace

//
//  dehex: native [
//      "Converts URL-style encoded strings, %XX is interpreted as UTF-8 byte."
//      return: [any-string!]
//          "Decoded string, with the same string type as the input."
//      string [any-string!] "See https://en.wikipedia.org/wiki/Percent-encoding"
//  ]
//
DECLARE_NATIVE(dehex)
{
    INCLUDE_PARAMS_OF_DEHEX;

    const OXLVAL *string = ARG(string);
    uint32_t size;
    const uint8_t *cp = Cell_UTF8_Size_At(&size, string);
    const uint8_t *end = cp + size;

    DECLARE_MOLD (mo);
    Push_Mold(mo);

    // The bytes of consecutive escapes, decoded a character at a time when
    // the run ends or the buffer is full.
    uint8_t buf[4];
    uint32_t count = 0;

    while (cp != end) {
        if (*cp != '%') {
            uint32_t c;
            cp = Next_UTF8_Codepoint(cp, &c);
            Append_Codepoint(mo->series, c);
            continue;
        }

        // Two codepoints must follow, and both be hex digits.
        const uint8_t *d1 = cp + 1;
        if (d1 == end)
            fail("Percent decode has less than two codepoints after %");
        const uint8_t *d2 = d1 + 1;
        while (d2 != end and Is_Continuation_Byte(*d2))
            ++d2;
        if (d2 == end)
            fail("Percent decode has less than two codepoints after %");
        int hi = Hex_Digit_Value(*d1);
        int lo = Hex_Digit_Value(*d2);
        if (hi < 0 or lo < 0)
            fail("Percent must be followed by 2 hex digits, e.g. %XX");
        buf[count++] = static_cast<uint8_t>(hi * 16 + lo);
        cp = d2 + 1;

        bool run_goes_on = (cp != end and *cp == '%');
        if (count == 4 and run_goes_on) {
            uint32_t used = Dehex_One_Char(mo, buf, count);
            memmove(buf, buf + used, count - used);
            count -= used;
        }
        else if (not run_goes_on) {
            uint32_t at = 0;
            while (at != count)
                at += Dehex_One_Char(mo, buf + at, count - at);
            count = 0;
        }
    }
    return Init_Any_String_At(
        D_OUT, CELL_KIND(string), Pop_Molded_String(mo), 0);
}


//=//// HEX ISSUES ////////////////////////////////////////////////////////=//

//
//  to-hex: native [
//      "Converts numeric value to a hex issue! datatype (with leading # and 0's)."
//      value [integer! tuple!]
//      /size [integer!] "Specify number of hex digits in result"
//  ]
//
DECLARE_NATIVE(to_hex)
{
    INCLUDE_PARAMS_OF_TO_HEX;

    const OXLVAL *value = ARG(value);
    const OXLVAL *size = ARG(size);

    // Without /SIZE every digit; a negative size counts as a large one.
    uint32_t wanted = KIND_BYTE(size) == OXL_NULLED
        ? UINT32_MAX : static_cast<uint32_t>(Int32(size));

    static const char hex[] = "0123456789ABCDEF";
    uint8_t digits[2 * MAX_TUPLE > 16 ? 2 * MAX_TUPLE : 16];
    uint32_t count;
    const uint8_t *from;
    if (KIND_BYTE(value) == OXL_INTEGER) {
        // The low digits of the two's-complement form, padded with 0 (or F
        // for a negative number) on the left.
        count = wanted > 16 ? 16 : wanted;
        uint64_t u = static_cast<uint64_t>(Cell_Int64(value));
        for (uint32_t k = 0; k < count; ++k)
            digits[k] = static_cast<uint8_t>(hex[(u >> (4 * (count - 1 - k))) & 0xF]);
        from = digits;
    }
    else {
        // Two digits a byte, in order; a smaller size keeps the low digits.
        uint32_t len = Cell_Tuple_Len(value);
        const uint8_t *bytes = Cell_Tuple_Bytes(value);
        for (uint32_t i = 0; i < len; ++i) {
            digits[2 * i] = static_cast<uint8_t>(hex[bytes[i] >> 4]);
            digits[2 * i + 1] = static_cast<uint8_t>(hex[bytes[i] & 0xF]);
        }
        count = wanted < 2 * len ? wanted : 2 * len;
        from = digits + 2 * len - count;
    }

    if (Scan_Issue(D_OUT, from, count) == nullptr)  // no digits at all
        fail(Error_Invalid_Arg(D_FRAME, PARAM(value)));
    return D_OUT;
}


//=//// UTF-8 VALIDATION AND SCRIPT HEADERS ///////////////////////////////=//

//
//  invalid-utf8?: native [
//      "Checks UTF-8 encoding"
//      return: [<opt> binary!]
//          "NULL if correct, otherwise position in binary of the error"
//      data [binary!]
//  ]
//
DECLARE_NATIVE(invalid_utf8_q)
{
    INCLUDE_PARAMS_OF_INVALID_UTF8_Q;

    const OXLVAL *data = ARG(data);
    uint32_t len = VAL_LEN_AT(data);
    const uint8_t *head = Cell_Binary_At(data);

    for (uint32_t at = 0; at < len; ) {
        uint32_t need = Trailing_Bytes_For_UTF8[head[at]] + 1u;
        if (need > len - at or not Is_Legal_UTF8_Sequence(head + at, need)) {
            Copy_Cell_Value(D_OUT, data);
            *Cell_Index_Ref(D_OUT) += at;
            return D_OUT;
        }
        at += need;
    }
    return nullptr;
}

//
//  find-script: native [
//      "Find a script header within a binary string. Returns starting position."
//      return: [<opt> binary! text!]
//      script [binary! text!]
//  ]
//
DECLARE_NATIVE(find_script)
{
    INCLUDE_PARAMS_OF_FIND_SCRIPT;

    const OXLVAL *script = ARG(script);
    uint32_t size;
    const uint8_t *bytes = Bytes_At(&size, script);  // terminated at the tail

    int64_t offset = Scan_Header(bytes, size);
    if (offset < 0)
        return nullptr;

    Copy_Cell_Value(D_OUT, script);
    uint32_t skip = static_cast<uint32_t>(offset);
    if (CELL_KIND(script) == OXL_TEXT) {  // codepoints, not bytes
        uint32_t n = 0;
        for (uint32_t i = 0; i < static_cast<uint32_t>(offset); ++i)
            if (not Is_Continuation_Byte(bytes[i]))
                ++n;
        skip = n;
    }
    *Cell_Index_Ref(D_OUT) += skip;
    return D_OUT;
}


//=//// LINE ENDINGS //////////////////////////////////////////////////////=//

namespace {

// DELINE in place: every ending from the index is checked before any byte
// moves, so a text whose endings are mixed, or that holds a CR not
// followed by LF, fails unchanged.
void Deline_Text(RELVAL *text)
{
    Fail_If_Value_Read_Only(text, SPECIFIED);
    OXLSTR *s = STR(VAL_SERIES(text));
    uint8_t *head = STR_HEAD(s);
    uint8_t *start = Cell_UTF8_At(text);
    uint8_t *tail = STR_TAIL(s);

    bool seen_crlf = false;
    bool seen_lf = false;
    uint32_t pairs = 0;
    uint8_t *first_cr = nullptr;
    for (uint8_t *bp = start; bp != tail; ++bp) {  // CR and LF are ASCII
        if (*bp == '\n') {
            if (seen_crlf)
                fail(Error_Mixed_Cr_Lf_Found());
            seen_lf = true;
        }
        else if (*bp == '\r') {
            if (seen_lf)
                fail(Error_Mixed_Cr_Lf_Found());
            if (bp + 1 == tail or bp[1] != '\n')
                fail(Error_Illegal_Cr(bp, head));
            seen_crlf = true;
            if (pairs++ == 0)
                first_cr = bp;
            ++bp;  // the LF of the pair
        }
    }
    if (pairs == 0)
        return;

    uint8_t *dp = first_cr;
    for (uint8_t *bp = first_cr; bp != tail; ++bp) {
        if (*bp == '\r')
            continue;  // always before an LF, as checked
        *dp++ = *bp;
    }
    Free_String_Bookmarks(s);  // the offsets after the first CR moved
    Set_String_Len_Size(s, STR_LEN(s) - pairs, STR_SIZE(s) - pairs);
}

}  // namespace

//
//  deline: native [
//      "Converts string terminators to standard format, e.g. CR LF to LF."
//      return: [text! block!]
//      input [text! binary!] "Will be modified (unless /LINES used)"
//      /lines "Return block of lines (works for LF, CR-LF endings)"
//  ]
//
DECLARE_NATIVE(deline)
{
    INCLUDE_PARAMS_OF_DELINE;

    OXLVAL *input = ARG(input);

    // A BINARY! is viewed as text over the same bytes (which AS checks).
    if (CELL_KIND(input) == OXL_BINARY) {
        OXLVAL *text = oxlValue("as text!", input, oxlEND);
        Copy_Cell_Value(input, text);
        QZ_oxlRelease(text);
    }

    if (KIND_BYTE(ARG(lines)) != OXL_NULLED) {
        OXLARR *lines = Split_Lines(input);
        return Init_Any_Series_At_Core(D_OUT, OXL_BLOCK, lines, 0, nullptr);
    }

    Deline_Text(input);
    return Copy_Cell_Value(D_OUT, input);
}

//
//  enline: native [
//      "Converts string terminators to native OS format, e.g. LF to CRLF."
//      return: [any-string!]
//      string [any-string!] "(modified)"
//  ]
//
DECLARE_NATIVE(enline)
{
    INCLUDE_PARAMS_OF_ENLINE;

    OXLVAL *string = ARG(string);
    OXLSTR *s = STR(VAL_SERIES(string));
    uint8_t *start = Cell_UTF8_At(string);
    uint32_t from = static_cast<uint32_t>(start - STR_HEAD(s));
    uint32_t size = STR_SIZE(s);

    uint32_t lfs = 0;
    for (uint8_t *bp = start; bp != STR_TAIL(s); ++bp) {
        if (*bp == '\r')
            fail(Error_Illegal_Cr(bp, STR_HEAD(s)));
        if (*bp == '\n')
            ++lfs;
    }
    Fail_If_Value_Read_Only(string, SPECIFIED);
    if (lfs == 0)
        return Copy_Cell_Value(D_OUT, string);

    if (uint64_t{size} + lfs > MAX_SERIES_BYTES)
        Fail_No_Memory(uint64_t{size} + lfs);
    uint32_t len = STR_LEN(s);
    Grow_Series_Used(s, lfs);

    // From the old end backwards, each LF gets a CR before it; the bytes
    // before the first LF stay where they are.
    uint8_t *head = STR_HEAD(s);
    uint8_t *sp = head + size;
    uint8_t *dp = head + size + lfs;
    uint32_t left = lfs;
    while (left != 0) {
        uint8_t b = *--sp;
        *--dp = b;
        if (b == '\n') {
            *--dp = '\r';
            --left;
        }
    }
    OXL_ASSERT(sp == dp and sp >= head + from);
    (void)from;
    Free_String_Bookmarks(s);
    Set_String_Len_Size(s, len + lfs, size + lfs);
    return Copy_Cell_Value(D_OUT, string);
}


//=//// TABS //////////////////////////////////////////////////////////////=//

namespace {

// The tab size of ENTAB and DETAB: 4, or a /SIZE above zero.
uint32_t Tab_Size(const OXLVAL *size) {
    if (KIND_BYTE(size) == OXL_NULLED)
        return 4;
    return static_cast<uint32_t>(Int32s(size, 1));
}

// n spaces at the end of the mold; sizes past the series limit fail.
void Append_Spaces(OXLMOLD *mo, uint64_t n)
{
    if (n == 0)
        return;
    OXLSTR *s = mo->series;
    uint32_t size = STR_SIZE(s);
    if (size + n > MAX_SERIES_BYTES)
        Fail_No_Memory(size + n);
    uint32_t len = STR_LEN(s);
    Grow_Series_Used(s, static_cast<uint32_t>(n));
    memset(STR_HEAD(s) + size, ' ', static_cast<size_t>(n));
    Set_String_Len_Size(
        s, len + static_cast<uint32_t>(n), size + static_cast<uint32_t>(n));
}

}  // namespace

//
//  entab: native [
//      "Converts spaces to tabs (default tab size is 4)."
//      string [any-string!] "(modified)"
//      /size [integer!] "Specifies the number of spaces per tab"
//  ]
//
DECLARE_NATIVE(entab)
{
    INCLUDE_PARAMS_OF_ENTAB;

    const OXLVAL *string = ARG(string);
    uint32_t tabsize = Tab_Size(ARG(size));

    uint32_t size;
    const uint8_t *cp = Cell_UTF8_Size_At(&size, string);
    const uint8_t *end = cp + size;

    DECLARE_MOLD (mo);
    Push_Mold(mo);

    // Only the white space that leads a line changes; the rest of the line
    // is copied as it is, up to and including its LF.
    uint32_t pending = 0;
    bool leading = true;
    while (cp != end) {
        uint32_t c;
        cp = Next_UTF8_Codepoint(cp, &c);
        if (leading and c == ' ') {
            if (++pending == tabsize) {
                Append_Byte(mo, '\t');
                pending = 0;
            }
            continue;
        }
        if (leading and c == '\t') {
            Append_Byte(mo, '\t');
            pending = 0;
            continue;
        }
        if (leading) {
            Append_Spaces(mo, pending);
            pending = 0;
            leading = false;
        }
        Append_Codepoint(mo->series, c);
        if (c == '\n')
            leading = true;
    }
    Append_Spaces(mo, pending);  // trailing spaces are kept

    return Init_Any_String_At(
        D_OUT, CELL_KIND(string), Pop_Molded_String(mo), 0);
}

//
//  detab: native [
//      "Converts tabs to spaces (default tab size is 4)."
//      string [any-string!] "(modified)"
//      /size [integer!] "Specifies the number of spaces per tab"
//  ]
//
DECLARE_NATIVE(detab)
{
    INCLUDE_PARAMS_OF_DETAB;

    const OXLVAL *string = ARG(string);
    uint32_t tabsize = Tab_Size(ARG(size));

    uint32_t size;
    const uint8_t *cp = Cell_UTF8_Size_At(&size, string);
    const uint8_t *end = cp + size;

    // The size of the result first, so that a tab size that would make it
    // too large fails before anything is allocated.
    uint64_t column = 0;
    uint64_t total = 0;
    for (const uint8_t *bp = cp; bp != end; ++bp) {
        if (Is_Continuation_Byte(*bp)) {
            ++total;
            continue;
        }
        ++column;
        if (*bp == '\t') {
            uint64_t more = (tabsize - column % tabsize) % tabsize;
            total += 1 + more;
            column += more;
            continue;
        }
        ++total;
        if (*bp == '\n')
            column = 0;
    }
    if (total > MAX_SERIES_BYTES)
        Fail_No_Memory(total);

    DECLARE_MOLD (mo);
    Push_Mold(mo);

    column = 0;
    while (cp != end) {
        uint32_t c;
        cp = Next_UTF8_Codepoint(cp, &c);
        ++column;
        if (c == '\t') {
            // One space, then more up to the next multiple of the tab size.
            uint64_t more = (tabsize - column % tabsize) % tabsize;
            Append_Spaces(mo, 1 + more);
            column += more;
            continue;
        }
        Append_Codepoint(mo->series, c);
        if (c == '\n')
            column = 0;  // a CR does not start a column again
    }

    return Init_Any_String_At(
        D_OUT, CELL_KIND(string), Pop_Molded_String(mo), 0);
}


//=//// CASE //////////////////////////////////////////////////////////////=//

//
//  lowercase: native [
//      "Converts string of characters to lowercase."
//      string [any-string! char!] "(modified if series)"
//      /part [any-number! any-string!] "Limits to a given length or position"
//  ]
//
DECLARE_NATIVE(lowercase)
{
    INCLUDE_PARAMS_OF_LOWERCASE;

    return Change_Case(
        D_OUT, ARG(string), ARG(part), false);
}

//
//  uppercase: native [
//      "Converts string of characters to uppercase."
//      string [any-string! char!] "(modified if series)"
//      /part [any-number! any-string!] "Limits to a given length or position"
//  ]
//
DECLARE_NATIVE(uppercase)
{
    INCLUDE_PARAMS_OF_UPPERCASE;

    return Change_Case(
        D_OUT, ARG(string), ARG(part), true);
}


//=//// INTERNET MESSAGE HEADERS //////////////////////////////////////////=//
//
// The header lines of an HTTP or mail message become a block of SET-WORD!
// and TEXT! pairs.  Names and values are Latin-1: each byte from 0x80 up
// is the codepoint of that number.  A field named again (in any case) is
// merged with the first: its value becomes a block of the texts in order.
// The first line that is not a field (the empty line before a message
// body) ends the scan, so a body is never read.

namespace {

// White space of a header: the control characters and the space, other
// than NUL, LF and CR.
inline bool Is_Header_White(uint8_t b) {
    return IS_LEX_SPACE(b);
}

inline bool Is_Header_Name_Byte(uint8_t b) {
    return IS_LEX_WORD_OR_NUMBER(b) or b == '-' or b == '.' or b == '_';
}

// Walks the text of a field from cp: to the end of its line, a line break
// followed by white space going on with the next line (the break and that
// white space dropped).  Each byte of the text is handed to emit; returns
// the start of the line after the field.
template<class Emit>
const uint8_t *Walk_Field_Text(const uint8_t *cp, const uint8_t *end, Emit emit)
{
    while (cp < end) {
        uint8_t b = *cp;
        if (b != '\r' and b != '\n') {
            emit(b);
            ++cp;
            continue;
        }
        const uint8_t *next = cp + 1;
        if (b == '\r' and next < end and *next == '\n')
            ++next;
        if (next == end or not Is_Header_White(*next))
            return next;
        while (next < end and Is_Header_White(*next))
            ++next;
        cp = next;
    }
    return cp;
}

inline uint8_t *Write_Latin1(uint8_t *dp, uint8_t b) {
    if (b < 0x80) {
        *dp++ = b;
        return dp;
    }
    *dp++ = static_cast<uint8_t>(0xC0 | (b >> 6));
    *dp++ = static_cast<uint8_t>(0x80 | (b & 0x3F));
    return dp;
}

// The spelling of the Latin-1 name.
OXLSTR *Intern_Latin1(const uint8_t *name, uint32_t size)
{
    uint32_t high = 0;
    for (uint32_t i = 0; i < size; ++i)
        if (name[i] >= 0x80)
            ++high;
    if (high == 0)
        return Intern_UTF8_Managed(name, size);

    DECLARE_MOLD (mo);
    Push_Mold(mo);
    uint8_t *dp = Prep_Mold_Overestimated(mo, size + high);
    for (uint32_t i = 0; i < size; ++i)
        dp = Write_Latin1(dp, name[i]);
    OXLSTR *spelling = Intern_UTF8_Managed(
        STR_HEAD(mo->series) + mo->offset, size + high);
    Drop_Mold(mo);
    return spelling;
}

// The fields seen so far, by the canon of their names: open addressing over
// a hashlist whose slots hold the number of a field's pair (from 1), so a
// header of many fields is merged in linear time.
struct Field_Table {
    OXLSER *slots;
    uint32_t count;
};

// The slot that holds the field of the canon, or the empty slot where it
// would go.
uint32_t Field_Slot(const Field_Table *t, const OXLARR *block, const OXLSTR *canon)
{
    uint32_t len = SER_USED(t->slots);
    const uint32_t *slots = reinterpret_cast<const uint32_t *>(Series_Data_Raw(t->slots));
    uint32_t i = Hash_UTF8(STR_HEAD(canon), STR_SIZE(canon)) % len;
    while (slots[i] != 0) {
        const RELVAL *name = ARR_AT(block, 2 * (slots[i] - 1));
        if (Cell_Word_Canon(name) == canon)
            return i;
        if (++i == len)
            i = 0;
    }
    return i;
}

// Makes room for one more field, keeping the table at most half full.
void Grow_Field_Table(Field_Table *t, const OXLARR *block)
{
    if (uint64_t{t->count + 1} * 2 <= SER_USED(t->slots))
        return;
    OXLSER *old = t->slots;
    t->slots = Make_Hash_Sequence(t->count * 2 + 2);
    uint32_t *slots = reinterpret_cast<uint32_t *>(Series_Data_Raw(t->slots));
    for (uint32_t n = 1; n <= t->count; ++n) {
        const OXLSTR *canon = Cell_Word_Canon(ARR_AT(block, 2 * (n - 1)));
        slots[Field_Slot(t, block, canon)] = n;
    }
    Free_Unmanaged_Series(old);
}

constexpr uintptr_t HEADER_ARRAY_FLAGS =
    ARRAY_FLAG_HAS_FILE_LINE_UNMASKED | SERIES_FLAG_LINK_NODE_NEEDS_MARK;

}  // namespace

//
//  scan-net-header: native [
//      "Scan an Internet-style header (HTTP, SMTP)."
//      header [binary!] "Fields with duplicate words will be merged into a block."
//  ]
//
DECLARE_NATIVE(scan_net_header)
{
    INCLUDE_PARAMS_OF_SCAN_NET_HEADER;

    const OXLVAL *header = ARG(header);

    uint32_t size = VAL_LEN_AT(header);  // fails when freed
    const uint8_t *cp = size ? Cell_Binary_At(header) : nullptr;
    const uint8_t *end = cp + size;
    if (size != 0) {
        const void *zero = memchr(cp, 0, size);
        if (zero)
            end = static_cast<const uint8_t *>(zero);
    }

    OXLARR *block = New_Array_Core(10, HEADER_ARRAY_FLAGS);
    Field_Table table{Make_Hash_Sequence(8), 0};

    while (cp < end and (Is_Header_White(*cp) or *cp == '\n' or *cp == '\r'))
        ++cp;

    while (cp < end and GET_LEX_CLASS(*cp) == LEX_CLASS_WORD) {
        const uint8_t *name = cp;
        while (cp < end and Is_Header_Name_Byte(*cp))
            ++cp;
        if (cp == end or *cp != ':')
            break;
        OXLSTR *spelling = Intern_Latin1(name, static_cast<uint32_t>(cp - name));
        ++cp;

        while (cp < end and Is_Header_White(*cp))
            ++cp;

        // Counted first, so the text is made at its size.
        uint32_t len = 0;
        uint32_t high = 0;
        Walk_Field_Text(cp, end, [&](uint8_t b) {
            ++len;
            if (b >= 0x80)
                ++high;
        });
        OXLSTR *text = Make_String(len + high);
        uint8_t *dp = STR_HEAD(text);
        cp = Walk_Field_Text(cp, end, [&](uint8_t b) {
            dp = Write_Latin1(dp, b);
        });
        Set_String_Len_Size(text, len, len + high);

        OXLSTR *canon = STR_CANON(spelling);
        Grow_Field_Table(&table, block);
        uint32_t slot = Field_Slot(&table, block, canon);
        uint32_t *slots = reinterpret_cast<uint32_t *>(Series_Data_Raw(table.slots));
        if (slots[slot] == 0) {
            Init_Any_Word_Cell(Alloc_Tail_Array(block), OXL_SET_WORD, spelling);
            Init_Any_String_At(Alloc_Tail_Array(block), OXL_TEXT, text, 0);
            slots[slot] = ++table.count;
            continue;
        }

        RELVAL *value = ARR_AT(block, 2 * (slots[slot] - 1) + 1);
        if (KIND_BYTE(value) == OXL_BLOCK) {
            Init_Any_String_At(Alloc_Tail_Array(Cell_Array(value)), OXL_TEXT, text, 0);
            continue;
        }
        OXLARR *texts = New_Array_Core(2, HEADER_ARRAY_FLAGS);
        Copy_Cell_Value(Alloc_Tail_Array(texts), value);
        Init_Any_String_At(Alloc_Tail_Array(texts), OXL_TEXT, text, 0);
        Init_Any_Series_At_Core(value, OXL_BLOCK, texts, 0, nullptr);
    }

    Free_Unmanaged_Series(table.slots);
    return Init_Any_Series_At_Core(D_OUT, OXL_BLOCK, block, 0, nullptr);
}

// TUPLE! values: up to eight bytes held in the cell, their count in the
// cell's extra.  Every byte past the length is zero, so bytes can be read
// up to MAX_TUPLE without looking at the length.  Tuples shorter than three
// bytes mold, pick and report their length as if they had three.

#include <cmath>
#include <cstring>

#include "sys-ext.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-mold.hpp"
#include "sys-random.hpp"
#include "sys-scan-types.hpp"
#include "sys-stubs.hpp"
#include "sys-string-build.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-binary.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-round.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-tuple.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


namespace {

// Raises lengths 0, 1 and 2 to 3. Callers then read bytes beyond the stored length and count on
// finding zeros there, so a tuple holding the single byte 5 molds as 5.0.0.
inline uint32_t Shown_Len(uint32_t len) {
    return len < 3 ? 3 : len;
}

// Takes 64 bits so that a result far outside a byte arrives here unwrapped: -5 becomes 0 and 300
// becomes 255.
inline uint8_t Clamp_Byte(int64_t n) {
    return static_cast<uint8_t>(n < 0 ? 0 : (n > 255 ? 255 : n));
}

// Int32 of a number, a PERCENT! read as its fraction like a DECIMAL!.
int32_t Number_Int32(const RELVAL *v)
{
    if (KIND_BYTE(v) == OXL_PERCENT) {
        Local_Cell d;
        Init_Decimal_Cell(&d, Cell_Decimal(v));
        return Int32(&d);
    }
    return Int32(v);
}

// A picker as a number, like an ordinal argument: an INTEGER!, a DECIMAL!
// or PERCENT! truncated, or a LOGIC! (true 1, false 2).
int32_t Tuple_Picker_Number(const RELVAL *picker)
{
    switch (KIND_BYTE(picker)) {
      case OXL_INTEGER:
      case OXL_DECIMAL:
      case OXL_PERCENT:
        return Number_Int32(picker);
      case OXL_LOGIC:
        return VAL_LOGIC(picker) ? 1 : 2;
      default:
        // Any other kind of picker fails here, so callers get a number back or do not continue.
        fail(Error_Bad_Value_From_Cell(static_cast<const OXLVAL *>(picker)));
    }
}

// Accepts both letter cases, so 'b' and 'B' give 11. When it returns false, *out has not been
// written, so the result must be tested before the value is used.
bool Hex_Digit_Value(uint32_t c, uint8_t *out)
{
    if (c >= '0' and c <= '9')
        *out = static_cast<uint8_t>(c - '0');
    else if (c >= 'a' and c <= 'f')
        *out = static_cast<uint8_t>(c - 'a' + 10);
    else if (c >= 'A' and c <= 'F')
        *out = static_cast<uint8_t>(c - 'A' + 10);
    else
        return false;
    return true;
}

}  // namespace


//=//// COMPARISON ////////////////////////////////////////////////////////=//

int Cmp_Tuple(const RELVAL *a, const RELVAL *b)
{
    // The order is decided by the first differing byte, and the result is that difference: 1.2.3
    // against 1.5.0 gives 2 - 5 = -3. Only the sign matters to CT_Tuple.
    const uint8_t *ba = Cell_Tuple_Bytes(a);
    const uint8_t *bb = Cell_Tuple_Bytes(b);
    uint32_t len = Cell_Tuple_Len(a);
    if (Cell_Tuple_Len(b) > len)
        len = Cell_Tuple_Len(b);
    for (uint32_t i = 0; i < len; ++i)
        if (ba[i] != bb[i])
            return static_cast<int>(ba[i]) - static_cast<int>(bb[i]);
    return 0;
}

int CT_Tuple(const RELVAL *a, const RELVAL *b, int mode)
{
    int c = Cmp_Tuple(a, b);
    if (mode == CT_MODE_STRICT)
        return c == 0 and Cell_Tuple_Len(a) == Cell_Tuple_Len(b) ? 1 : 0;
    if (mode == CT_MODE_LOOSE)
        return c == 0 ? 1 : 0;
    if (mode == CT_MODE_GREATER_OR_EQUAL)
        return c >= 0 ? 1 : 0;
    // Every mode not tested above is answered as greater-than.
    return c > 0 ? 1 : 0;
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

OXL_R TO_Tuple(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    OXL_ASSERT(kind == OXL_TUPLE);
    uint8_t k = KIND_BYTE(arg);
    uint8_t bytes[MAX_TUPLE] = {};

    switch (k) {
      case OXL_TUPLE:
        return Copy_Cell_Value(out, arg);

      case OXL_TEXT:
      case OXL_URL: {
        uint32_t size;
        const uint8_t *bp = Analyze_String_For_Scan(&size, arg, 45);
        // The scan fills a local cell, so out is written only after the scan has succeeded.
        Local_Cell scanned;
        if (Scan_Tuple(&scanned, bp, size) == nullptr)
            fail(Error_Bad_Value_From_Cell(arg));
        return Copy_Cell_Value(out, &scanned);
      }

      case OXL_BLOCK: case OXL_GROUP:
      case OXL_SET_BLOCK: case OXL_SET_GROUP:
      case OXL_GET_BLOCK: case OXL_GET_GROUP:
      case OXL_SYM_BLOCK: case OXL_SYM_GROUP: {
        // The index is checked before a length and an item pointer are derived from it. An index
        // exactly at the end passes and makes a tuple of length 0.
        if (VAL_INDEX(arg) > VAL_LEN_HEAD(arg))
            fail(Error_Past_End());
        uint32_t count = VAL_LEN_AT(arg);
        const RELVAL *item = Cell_Array_At(arg);
        // Has to come before the loop, which writes bytes[i] without a bound of its own.
        if (count > MAX_TUPLE)
            Fail_Bad_Make(kind, arg);
        for (uint32_t i = 0; i < count; ++i, ++item) {
            int64_t n;
            if (CELL_KIND(item) == OXL_INTEGER) {
                // The two range tests report different errors: 3000000000 does not fit 32 bits and
                // is out of range, while 300 passes here and fails below as a bad MAKE. Nothing is
                // clamped, unlike in arithmetic.
                n = Cell_Int64(item);
                if (n > INT32_MAX or n < INT32_MIN)
                    Fail_Out_Of_Range(item);
            }
            else if (CELL_KIND(item) == OXL_CHAR)
                n = Cell_Codepoint_Ref(item);
            else
                Fail_Bad_Make(kind, arg);
            // Applies to characters as well, so a codepoint above 255 is refused.
            if (n < 0 or n > 255)
                Fail_Bad_Make(kind, arg);
            bytes[i] = static_cast<uint8_t>(n);
        }
        return Init_Tuple_Cell(out, bytes, count);
      }

      case OXL_ISSUE: {
        uint32_t len = VAL_LEN_AT(arg);
        // Each byte needs two digits, hence an even count and at most sixteen digits. An empty
        // issue passes and gives length 0.
        if (len % 2 != 0 or len > 2 * MAX_TUPLE)
            fail(Error_Bad_Value_From_Cell(arg));
        uint32_t size;
        const uint8_t *text = Cell_UTF8_Size_At(&size, arg);
        // Equal counts of codepoints and bytes also mean that indexing text by i below reaches the
        // i-th codepoint.
        if (size != len)  // a codepoint beyond ASCII is no hex digit
            fail(Error_Bad_Value_From_Cell(arg));
        for (uint32_t i = 0; i < len; i += 2) {
            uint8_t hi, lo;
            if (
                not Hex_Digit_Value(text[i], &hi)
                or not Hex_Digit_Value(text[i + 1], &lo)
            ){
                fail(Error_Bad_Value_From_Cell(arg));
            }
            // The first digit is the high half: "1F" gives 1 * 16 + 15 = 31.
            bytes[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
        }
        return Init_Tuple_Cell(out, bytes, len / 2);
      }

      case OXL_BINARY: {
        uint32_t len = VAL_LEN_AT(arg);
        // A binary that is too long is cut to its first MAX_TUPLE bytes, where a block or an issue
        // that is too long fails.
        if (len > MAX_TUPLE)
            len = MAX_TUPLE;
        return Init_Tuple_Cell(out, Cell_Binary_At(arg), len);
      }

      default:
        fail(Error_Bad_Value_From_Cell(arg));
    }
}

OXL_R MAKE_Tuple(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);
    return TO_Tuple(out, kind, arg);
}


//=//// MOLD //////////////////////////////////////////////////////////////=//

void MF_Tuple(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;
    const uint8_t *bp = Cell_Tuple_Bytes(v);
    // The raised length makes an empty tuple mold as 0.0.0.
    uint32_t len = Shown_Len(Cell_Tuple_Len(v));
    for (uint32_t i = 0; i < len; ++i) {
        if (i != 0)
            Append_Codepoint(mo->series, '.');
        Append_Int(mo->series, bp[i]);
    }
}


//=//// FIELDS AND PATHS //////////////////////////////////////////////////=//

OXLVAL *Pick_Tuple(OXLVAL *out, const RELVAL *tuple, const RELVAL *picker)
{
    int32_t n = Tuple_Picker_Number(picker);
    // Testing n < 1 first keeps a negative number from turning into a huge unsigned one. In a
    // two-byte tuple position 3 yields 0 and position 4 yields null.
    if (n < 1 or static_cast<uint32_t>(n) > Shown_Len(Cell_Tuple_Len(tuple)))
        return nullptr;
    return Init_Integer_Cell(out, Cell_Tuple_Bytes(tuple)[n - 1]);
}

// Changes the tuple's own cell. Positions run up to MAX_TUPLE here, not just up to the shown
// length as in Pick_Tuple, and a position outside that range fails instead of giving null.
void Poke_Tuple_Immediate(
    RELVAL *tuple, const RELVAL *picker, const RELVAL *value
){
    int32_t n = Tuple_Picker_Number(picker);
    if (n < 1 or static_cast<uint32_t>(n) > MAX_TUPLE)
        Fail_Out_Of_Range(picker);
    uint8_t *bp = Cell_Tuple_Bytes(tuple);
    // A reference, so assigning to len changes the length stored in the cell.
    uint32_t &len = Cell_Tuple_Len_Ref(tuple);

    uint8_t k = KIND_BYTE(value);
    if (k == OXL_BLANK) {
        for (uint32_t i = static_cast<uint32_t>(n) - 1; i < MAX_TUPLE; ++i)
            bp[i] = 0;
        len = static_cast<uint32_t>(n) - 1;
        return;
    }
    if (k != OXL_INTEGER and k != OXL_DECIMAL)
        fail(Error_Bad_Value_From_Cell(static_cast<const OXLVAL *>(value)));

    // The value is converted before the byte is stored, so a failing conversion leaves the tuple
    // as it was. Values are clamped: poking 300 stores 255.
    bp[n - 1] = Clamp_Byte(Int32(value));
    if (static_cast<uint32_t>(n) > Shown_Len(len))
        len = static_cast<uint32_t>(n);
}

OXL_R PD_Tuple(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    if (opt_setval == nullptr) {
        // pvs->out is both the tuple being read and the place for the result. Picking into a local
        // cell keeps the two apart, and leaves the tuple untouched when the position does not
        // exist.
        Local_Cell picked;
        if (Pick_Tuple(&picked, pvs->out, picker) == nullptr)
            return nullptr;
        return Copy_Cell_Value(pvs->out, &picked);
    }
    Poke_Tuple_Immediate(pvs->out, picker, opt_setval);
    return &PG_R_Immediate;
}


//=//// GENERIC ACTIONS ///////////////////////////////////////////////////=//

OXL_R T_Tuple(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    const OXLVAL *value = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXL_ASSERT(CELL_KIND(value) == OXL_TUPLE);
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));

    uint8_t bytes[MAX_TUPLE];
    // Copies all MAX_TUPLE bytes, not just len, because arithmetic with a longer second tuple
    // raises len and then reads the padding. The actions below change this copy, not the argument.
    memcpy(bytes, Cell_Tuple_Bytes(value), MAX_TUPLE);
    uint32_t len = Cell_Tuple_Len(value);

    switch (sym) {
      case SYM_ADD:
      case SYM_SUBTRACT:
      case SYM_MULTIPLY:
      case SYM_DIVIDE:
      case SYM_REMAINDER:
      case SYM_INTERSECT:
      case SYM_UNION:
      case SYM_DIFFERENCE: {
        // All eight verbs fetch their second operand through DIFFERENCE's slot, so they must keep
        // it in the same position.
        const OXLVAL *second = FRM_ARG(frame, VERB_SLOT(DIFFERENCE, value2));
        uint8_t k = KIND_BYTE(second);

        // The operand of each byte: one integer, one double, or the bytes
        // of a second tuple.
        int64_t d = 0;
        double x = 0.0;
        bool use_double = false;
        const uint8_t *other = nullptr;
        if (k == OXL_INTEGER) {
            // Holding the integer to 32 bits ensures that its sum or product with a byte cannot
            // overflow the 64-bit result.
            d = Cell_Int64(second);
            if (d > INT32_MAX or d < INT32_MIN)
                Fail_Out_Of_Range(second);
        }
        else if (k == OXL_DECIMAL or k == OXL_PERCENT) {
            // Only multiplying and dividing keep the fraction: 10.20.30 times 1.5 gives 15.30.45.
            // The other verbs reduce the operand to an integer first.
            if (sym == SYM_MULTIPLY or sym == SYM_DIVIDE) {
                x = Cell_Decimal(second);
                use_double = true;
            }
            else
                d = Number_Int32(second);
        }
        else if (k == OXL_TUPLE) {
            other = Cell_Tuple_Bytes(second);
            if (Cell_Tuple_Len(second) > len)
                len = Cell_Tuple_Len(second);
        }
        else
            fail(Error_Not_Related(verb, Type_Of(value)));

        for (uint32_t i = 0; i < len; ++i) {
            int64_t b = bytes[i];
            if (other)
                d = other[i];
            int64_t r;
            if (use_double) {
                // Ranges are checked as doubles, before any conversion.
                double y;
                // A product loses its fraction, so 5 * 0.5 gives 2, while a quotient goes through
                // Round_Dec instead.
                if (sym == SYM_MULTIPLY)
                    y = std::trunc(static_cast<double>(b) * x);
                else {
                    if (x == 0.0)
                        fail(Error_Zero_Divide());
                    y = Round_Dec(static_cast<double>(b) / x, 0, 1.0);
                }
                // Zero times infinity is one way to get a NaN. It would fail both comparisons
                // below and reach the integer cast, which is undefined for it.
                if (std::isnan(y))
                    y = 0.0;
                // The limits come before the cast because converting a double too large for
                // int64_t is undefined.
                r = y <= 0.0 ? 0 : (y >= 255.0 ? 255 : static_cast<int64_t>(y));
            }
            else switch (sym) {
              case SYM_ADD: r = b + d; break;
              case SYM_SUBTRACT: r = b - d; break;
              case SYM_MULTIPLY: r = b * d; break;  // both within 32 bits
              case SYM_DIVIDE:
                if (d == 0)
                    fail(Error_Zero_Divide());
                r = b / d;
                break;
              case SYM_REMAINDER:
                if (d == 0)
                    fail(Error_Zero_Divide());
                // The sign follows the byte, which is not negative, so 7 with -4 gives 3.
                r = b % d;
                break;
              case SYM_INTERSECT: r = b & d; break;
              // The operand may have bits above the low eight, and the result is clamped, not
              // masked: 5 with 256 gives 261, stored as 255.
              case SYM_UNION: r = b | d; break;
              default: r = b ^ d; break;  // difference
            }
            bytes[i] = Clamp_Byte(r);
        }
        return Init_Tuple_Cell(out, bytes, len);
      }

      case SYM_COMPLEMENT:
        // Stops at len so the padding stays zero; 1.2.3 becomes 254.253.252.
        for (uint32_t i = 0; i < len; ++i)
            bytes[i] = static_cast<uint8_t>(~bytes[i]);
        return Init_Tuple_Cell(out, bytes, len);

      case SYM_RANDOM: {  // value, /seed, /secure, /only
        if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, seed)) or FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, only)))
            Fail_Bad_Refines();
        bool secure = FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, secure));
        for (uint32_t i = 0; i < len; ++i) {
            // A zero byte could only yield zero, so no random number is drawn for it.
            if (bytes[i] == 0)
                continue;
            // Made unsigned so that the remainder cannot be negative.
            uint64_t r = static_cast<uint64_t>(Random_Int(secure));
            // Adding 1 makes the byte itself a possible result: 10 gives 0 to 10. The sum is wider
            // than a byte, so 255 gives a divisor of 256, not 0.
            bytes[i] = static_cast<uint8_t>(r % (bytes[i] + 1u));
        }
        return Init_Tuple_Cell(out, bytes, len);
      }

      case SYM_REVERSE: {  // series, /part
        uint32_t n = len;
        const OXLVAL *part = FRM_ARG(frame, VERB_SLOT(REVERSE, part));
        if (KIND_BYTE(part) != OXL_NULLED) {
            int32_t p = Tuple_Picker_Number(part);
            // A negative count reverses nothing, and one beyond the stored length means the whole
            // tuple.
            n = p < 0 ? 0 : static_cast<uint32_t>(p);
            if (n > len)
                n = len;
        }
        for (uint32_t i = 0; i < n / 2; ++i) {
            uint8_t t = bytes[i];
            bytes[i] = bytes[n - 1 - i];
            bytes[n - 1 - i] = t;
        }
        return Init_Tuple_Cell(out, bytes, len);
      }

      case SYM_REFLECT: {
        const OXLVAL *property = FRM_ARG(frame, VERB_SLOT(REFLECT, property));
        if (
            KIND_BYTE(property) == OXL_WORD
            and VAL_WORD_SYM(property) == SYM_LENGTH
        ){
            return Init_Integer_Cell(out, Shown_Len(len));
        }
        return R_UNHANDLED;
      }

      case SYM_COPY:
        return Copy_Cell_Value(out, value);

      default:
        return R_UNHANDLED;
    }
}

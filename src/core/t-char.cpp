// The CHAR! datatype: one Unicode codepoint, with arithmetic on codepoints,
// comparison, MAKE and TO, and the native TRAILING-BYTES-FOR-UTF8.
//
// Every result is checked before the cell is written: a negative codepoint
// fails Math type-limit, one above U+10FFFF Internal codepoint-too-high.
// The arithmetic is done in 64 bits, so a product or sum never wraps into
// the range of codepoints.  (The mold hook, MF_Char, lives with the string
// molders, whose escapes it shares.)

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "sys-ext.hpp"
#include "sys-native.hpp"
#include "sys-random.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"


namespace {

[[noreturn]] void Fail_Too_High(int64_t n)
{
    Local_Cell number;
    Init_Integer_Cell(&number, n);
    fail(Error_Codepoint_Too_High(&number));
}

// The CHAR! of a computed codepoint, or the failure its range calls for.
// A UTF-16 surrogate is no character (no text could hold it).
OXLVAL *Init_Char_Checked(OXLVAL *out, int64_t n)
{
    if (n < 0)
        fail(Error_Type_Limit(Datatype_From_Kind(OXL_CHAR)));
    if (n > UNI_MAX_LEGAL_UTF32)
        Fail_Too_High(n);
    uint32_t c = static_cast<uint32_t>(n);
    if (Is_Surrogate_Codepoint(c)) {
        char message[80];
        snprintf(message, sizeof message,
                 "codepoint %" PRIX32 " is a UTF-16 surrogate, not a character", c);
        fail(message);
    }
    return Init_Char_Cell_May_Fail(out, c);
}

// The number a math verb combines the character with.
int64_t Math_Arg_For_Char(const OXLVAL *arg, const OXLVAL *verb)
{
    switch (KIND_BYTE(arg)) {
      case OXL_CHAR:
        return Cell_Codepoint_Ref(arg);
      case OXL_INTEGER:
      case OXL_DECIMAL:
        return Int32(arg);  // out-of-range beyond 32 bits
      default:
        fail(Error_Math_Args(OXL_CHAR, verb));
    }
}

inline uint32_t Fold_Codepoint(uint32_t c) {
    return Fold_Case(c);
}

}  // namespace


//=//// COMPARISON ////////////////////////////////////////////////////////=//

int CT_Char(const RELVAL *a, const RELVAL *b, int mode)
{
    uint32_t ca = Cell_Codepoint_Ref(a);
    uint32_t cb = Cell_Codepoint_Ref(b);
    if (mode >= CT_MODE_STRICT)
        return ca == cb ? 1 : 0;
    if (mode == CT_MODE_LOOSE)
        return Fold_Codepoint(ca) == Fold_Codepoint(cb) ? 1 : 0;
    if (mode == CT_MODE_GREATER_OR_EQUAL)
        return ca >= cb ? 1 : 0;
    return ca > cb ? 1 : 0;
}

int Cmp_Char(const RELVAL *a, const RELVAL *b, bool strict)
{
    uint32_t ca = Cell_Codepoint_Ref(a);
    uint32_t cb = Cell_Codepoint_Ref(b);
    if (not strict) {
        ca = Fold_Codepoint(ca);
        cb = Fold_Codepoint(cb);
    }
    return ca < cb ? -1 : (ca > cb ? 1 : 0);
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

OXL_R MAKE_Char(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_CHAR);
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    switch (KIND_BYTE(arg)) {
      case OXL_INTEGER:
      case OXL_DECIMAL: {
        int32_t n = Int32(arg);
        if (n < 0 or static_cast<uint32_t>(n) > UNI_MAX_LEGAL_UTF32)
            Fail_Too_High(n);
        if (Is_Surrogate_Codepoint(static_cast<uint32_t>(n)))
            break;  // no character
        return Init_Char_Cell_May_Fail(out, static_cast<uint32_t>(n));
      }

      case OXL_CHAR:
        return Copy_Cell_Value(out, arg);

      case OXL_BINARY: {
        // Exactly one character's bytes, from the index.
        uint32_t len = VAL_LEN_AT(arg);
        if (len == 0)
            break;
        const uint8_t *bp = Cell_Binary_At(arg);
        if (bp[0] < 0x80) {
            if (len != 1)
                break;
            return Init_Char_Cell_May_Fail(out, bp[0]);
        }
        size_t remaining = len;
        uint32_t c;
        if (Scan_UTF8_Sequence(&c, bp, &remaining) == nullptr)
            break;
        if (remaining != 1)  // the last byte is still counted
            break;
        return Init_Char_Cell_May_Fail(out, c);
      }

      case OXL_TEXT: {
        if (VAL_INDEX(arg) >= VAL_LEN_HEAD(arg))
            break;
        uint32_t c;
        Next_UTF8_Codepoint(Cell_UTF8_At(arg), &c);
        return Init_Char_Cell_May_Fail(out, c);
      }

      default:
        break;
    }
    fail(Error_Bad_Make_Arg(Datatype_From_Kind(OXL_CHAR), arg));
}

OXL_R TO_Char(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    OXL_ASSERT(kind == OXL_CHAR);
    Oxl_Kind k = CELL_KIND(arg);
    if (not ANY_STRING_KIND(k) and not ANY_WORD_KIND(k))
        return MAKE_Char(out, kind, nullptr, arg);

    // The whole text must be one codepoint: the string's index is not
    // consulted, so that TO CHAR! reads the same value whatever its
    // position.
    const OXLSTR *s = Cell_String_Series(arg);
    if (STR_LEN(s) == 1) {
        uint32_t c;
        Next_UTF8_Codepoint(STR_HEAD(s), &c);
        if (c != 0)
            return Init_Char_Cell_May_Fail(out, c);
    }
    fail(Error_Bad_Cast(arg, Datatype_From_Kind(OXL_CHAR)));
}


//=//// GENERIC ACTIONS ///////////////////////////////////////////////////=//

OXL_R T_Char(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    const OXLVAL *value = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXL_ASSERT(CELL_KIND(value) == OXL_CHAR);
    int64_t c = Cell_Codepoint_Ref(value);
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));

    switch (sym) {
      case SYM_ADD:
      case SYM_SUBTRACT:
      case SYM_MULTIPLY:
      case SYM_DIVIDE:
      case SYM_REMAINDER:
      case SYM_INTERSECT:
      case SYM_UNION:
      case SYM_DIFFERENCE: {
        const OXLVAL *second = FRM_ARG(frame, VERB_SLOT(DIFFERENCE, value2));
        int64_t b = Math_Arg_For_Char(second, verb);
        uint32_t bits = static_cast<uint32_t>(b);  // the set verbs' 32 bits
        switch (sym) {
          case SYM_ADD:
            return Init_Char_Checked(out, c + b);
          case SYM_SUBTRACT:
            if (KIND_BYTE(second) == OXL_CHAR)
                return Init_Integer_Cell(out, c - b);
            return Init_Char_Checked(out, c - b);
          case SYM_MULTIPLY:
            return Init_Char_Checked(out, c * b);
          case SYM_DIVIDE:
            if (b == 0)
                fail(Error_Zero_Divide());
            return Init_Char_Checked(out, c / b);
          case SYM_REMAINDER:
            if (b == 0)
                fail(Error_Zero_Divide());
            return Init_Char_Checked(out, c % b);
          case SYM_INTERSECT:
            return Init_Char_Checked(out, static_cast<uint32_t>(c) & bits);
          case SYM_UNION:
            return Init_Char_Checked(out, static_cast<uint32_t>(c) | bits);
          default:
            return Init_Char_Checked(out, static_cast<uint32_t>(c) ^ bits);
        }
      }

      case SYM_COMPLEMENT:  // always above U+10FFFF: fails
        return Init_Char_Checked(out, static_cast<uint32_t>(~static_cast<uint32_t>(c)));

      case SYM_COPY:
        return Copy_Cell_Value(out, value);

      case SYM_RANDOM:  // value, /seed, /secure, /only
        if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, only)))
            Fail_Bad_Refines();
        if (FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, seed))) {
            Set_Random(c);
            return nullptr;
        }
        if (c == 0)
            return Copy_Cell_Value(out, value);
        return Init_Char_Checked(
            out,
            static_cast<int64_t>(
                static_cast<uint64_t>(Random_Int(FRM_ARG_GIVEN(frame, VERB_SLOT(RANDOM, secure))))
                    % static_cast<uint64_t>(c)
            ) + 1);

      case SYM_ODD_Q:
        return Init_Logic_Cell(out, (c & 1) != 0);
      case SYM_EVEN_Q:
        return Init_Logic_Cell(out, (c & 1) == 0);

      default:
        return R_UNHANDLED;
    }
}


//=//// TRAILING-BYTES-FOR-UTF8 ///////////////////////////////////////////=//

//
//  trailing-bytes-for-utf8: native [
//      "Given the first byte of a UTF-8 encoding, how many bytes should follow"
//      return: [integer!]
//      first-byte [integer!]
//      /extended "Permit 4 or 5 trailing bytes, not legal in the UTF-8 spec"
//  ]
//
DECLARE_NATIVE(trailing_bytes_for_utf8)
{
    INCLUDE_PARAMS_OF_TRAILING_BYTES_FOR_UTF8;

    const OXLVAL *first_byte = ARG(first_byte);
    int32_t byte = Int32(first_byte);
    if (byte < 0 or byte > 255)
        Fail_Out_Of_Range(first_byte);

    uint32_t trail = Trailing_Bytes_For_UTF8[byte];
    if (trail > 3 and KIND_BYTE(ARG(extended)) == OXL_NULLED)
        fail("Use /EXTENDED with TRAILING-BYTES-FOR-UTF8 for 4 or 5 bytes");
    return Init_Integer_Cell(D_OUT, trail);
}

// The MONEY! datatype: exact decimal amounts ($1.50, -$0.25, $1e3).
//
// The number itself (Deci) and its arithmetic live in f-deci.cpp; here it
// is packed into cells and given its hooks: generic actions, comparison,
// MAKE/TO and molding.  Money meets INTEGER!, DECIMAL! and PERCENT! by
// value: integers convert exactly, doubles by their shortest digits (0.1
// is $0.1, not the binary fraction).

#include <cmath>
#include <cstdint>
#include <cstring>

#include "sys-ext.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-string-build.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-binary.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-money.hpp"
#include "datatypes/sys-round.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"

namespace {

// The text MAKE reads as money is at most this many codepoints.
constexpr uint32_t MAX_MONEY_TEXT = 36;

// Both kinds keep their number as a double read through Cell_Decimal, so callers test them
// together before a range check or a conversion.
inline bool Is_Double_Kind(uint8_t k) {
    return k == OXL_DECIMAL or k == OXL_PERCENT;
}

// The Deci of a MONEY!, INTEGER!, DECIMAL! or PERCENT!, or false.
bool Number_As_Deci(const RELVAL *v, Deci *out)
{
    // The output is written only when the answer is true; for any other kind it stays as the
    // caller left it, so the result must be checked unless the kind is already known.
    switch (KIND_BYTE(v)) {
      case OXL_MONEY:
        Cell_Money_Deci(out, v);
        return true;
      case OXL_INTEGER:
        *out = Deci_From_Int64(Cell_Int64(v));
        return true;
      case OXL_DECIMAL:
      case OXL_PERCENT:
        *out = Deci_From_Double(Cell_Decimal(v));
        return true;
      default:
        return false;
    }
}

}  // namespace


//=//// CONVERSIONS AND HAND-OFFS /////////////////////////////////////////=//

OXLVAL *Bin_To_Money_May_Fail(OXLVAL *out, const RELVAL *binary)
{
    if (KIND_BYTE(binary) != OXL_BINARY)
        Fail_Bad_Value(binary);

    // Fewer than 12 bytes are the low-order end of the form.
    uint8_t bytes[DECI_BINARY_SIZE] = {};
    uint32_t len = VAL_LEN_AT(binary);
    // A longer binary is cut to the first 12 bytes from the cell's position, and the rest is
    // ignored.
    if (len > DECI_BINARY_SIZE)
        len = DECI_BINARY_SIZE;
    // Right-aligns the bytes: two of them land in bytes[10] and bytes[11] behind ten zeros. An
    // empty binary skips the copy and leaves the whole buffer zero.
    if (len > 0)
        memcpy(bytes + (DECI_BINARY_SIZE - len), Cell_Binary_At(binary), len);
    return Init_Money_Cell(out, Deci_From_Binary(bytes));
}

// Gives T_Money the second operand of its arithmetic as a Deci. A kind that Number_As_Deci refuses
// raises an error naming the verb, so the caller gets a usable amount or does not get control
// back.
Deci Math_Arg_For_Money(const RELVAL *arg, const RELVAL *verb)
{
    Deci d;
    if (not Number_As_Deci(arg, &d))
        fail(Error_Math_Args(OXL_MONEY, verb));
    return d;
}

// Answers -1, 0 or 1 as a is below, equal to or above b. At least one side must be MONEY!, and the
// other may be any kind that Number_As_Deci accepts.
int Cmp_Money_Number(const RELVAL *a, const RELVAL *b)
{
    uint8_t ka = KIND_BYTE(a);
    uint8_t kb = KIND_BYTE(b);
    OXL_ASSERT(ka == OXL_MONEY or kb == OXL_MONEY);

    // A double beyond the range of money is compared as a double.
    if ((Is_Double_Kind(ka) and not Deci_Can_Hold_Double(Cell_Decimal(a)))
        or (Is_Double_Kind(kb) and not Deci_Can_Hold_Double(Cell_Decimal(b))))
    {
        double x = Is_Double_Kind(ka) ? Cell_Decimal(a)
            : Deci_To_Double(Cell_Deci(a));
        double y = Is_Double_Kind(kb) ? Cell_Decimal(b)
            : Deci_To_Double(Cell_Deci(b));
        return x < y ? -1 : (x > y ? 1 : 0);
    }

    // Any double left at this point fits in a Deci, so both sides can be converted and compared as
    // decimal amounts.
    Deci x;
    Deci y;
    bool ok_a = Number_As_Deci(a, &x);
    bool ok_b = Number_As_Deci(b, &y);
    OXL_ASSERT(ok_a and ok_b);
    (void)ok_a;
    (void)ok_b;
    return Deci_Compare(x, y);
}

// Rewrites one of the two cells in place so that the pair can be worked on together. Usually the
// number turns into money: with a = 2 and b = $5, a becomes $2 and b is untouched.
void Meet_Money_And_Number(RELVAL *a, RELVAL *b)
{
    RELVAL *money = KIND_BYTE(a) == OXL_MONEY ? a : b;
    RELVAL *number = money == a ? b : a;
    OXL_ASSERT(KIND_BYTE(money) == OXL_MONEY);

    uint8_t k = KIND_BYTE(number);
    // This range test must come before Number_As_Deci, which converts a double without checking
    // it. Here the money cell is the one that changes, to a DECIMAL!, while the number keeps its
    // kind.
    if (Is_Double_Kind(k) and not Deci_Can_Hold_Double(Cell_Decimal(number))) {
        Init_Decimal_Cell(money, Deci_To_Double(Cell_Deci(money)));
        return;
    }
    Deci d;
    bool ok = Number_As_Deci(number, &d);
    OXL_ASSERT(ok);
    (void)ok;
    Init_Money_Cell(number, d);
}


//=//// HOOKS /////////////////////////////////////////////////////////////=//

int CT_Money(const RELVAL *a, const RELVAL *b, int mode)
{
    Deci x = Cell_Deci(a);
    Deci y = Cell_Deci(b);
    bool equal = Deci_Is_Equal(x, y);
    // Zero and every positive mode give the same answer, so strict and loose equality do not
    // differ for money.
    if (mode >= 0)
        return equal ? 1 : 0;
    // Mode -1 asks whether a >= b, and lower modes ask whether a > b. With a = $2 and b = $1 both
    // answer 1; with two equal amounts only mode -1 does.
    if (mode == -1)
        return (equal or Deci_Is_Lesser_Or_Equal(y, x)) ? 1 : 0;
    return (not equal and Deci_Is_Lesser_Or_Equal(y, x)) ? 1 : 0;
}


OXL_R MAKE_Money(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_MONEY);
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    switch (KIND_BYTE(arg)) {
      // True makes $1 and false makes $0.
      case OXL_LOGIC:
        return Init_Money_Cell(out, Deci_From_Int64(VAL_LOGIC(arg) ? 1 : 0));

      case OXL_DECIMAL:
      case OXL_PERCENT:
        return Init_Money_Cell(out, Deci_From_Double(Cell_Decimal(arg)));

      case OXL_MONEY:
        return Copy_Cell_Value(out, arg);

      case OXL_INTEGER:
        return Init_Money_Cell(out, Deci_From_Int64(Cell_Int64(arg)));

      case OXL_BINARY:
        return Bin_To_Money_May_Fail(out, arg);

      case OXL_TEXT: {
        uint32_t size;
        const uint8_t *cp = Analyze_String_For_Scan(&size, arg, MAX_MONEY_TEXT);
        const uint8_t *end = cp + size;
        const uint8_t *stop;
        bool digits;
        // The parser reports where it stopped and whether it met a digit. Both matter, because a
        // text such as "$1x" can begin like an amount without being one.
        Deci d = Deci_From_Text_Core(cp, end, &stop, &digits);
        // The whole text must be the amount, with at least one digit: "-",
        // "$" and "'" alone are not zero.
        if (stop != end or stop == cp or not digits)
            Fail_Bad_Make(kind, arg);
        return Init_Money_Cell(out, d);
      }

      default:
        Fail_Bad_Make(kind, arg);
    }
}

// Without a parent the conversions are exactly those of MAKE, including its errors.
OXL_R TO_Money(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    return MAKE_Money(out, kind, nullptr, arg);
}


void MF_Money(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;  // mold and form alike
    char buf[DECI_TEXT_BUF_SIZE];
    // The text is appended by the returned length, not by looking for a terminator.
    size_t len = Deci_To_Text(buf, Cell_Deci(v), '$', '.');
    Append_Ascii_Len(mo->series, buf, static_cast<uint32_t>(len));
}


namespace {

// Rounds in Deci arithmetic whatever the scale's kind, and only then converts the result to that
// kind.
OXL_R Round_Money(OXLFRM *frame, Deci v)
{
    OXLVAL *out = FRM_OUT(frame);
    uint32_t flags = Rounding_Flags_Of_Frame(frame);
    // Without a scale argument the result stays money, and a default Deci fills the unused scale
    // parameter.
    if (not (flags & ROUND_TO))
        return Init_Money_Cell(out, Round_Deci(v, flags, Deci{}));

    const OXLVAL *scale = FRM_ARG(frame, VERB_SLOT(ROUND, to));
    uint8_t k = KIND_BYTE(scale);
    Deci s;
    // The kinds are tested first, so the result of Number_As_Deci can be ignored and s is filled
    // in.
    if (k == OXL_MONEY or k == OXL_INTEGER or Is_Double_Kind(k))
        Number_As_Deci(scale, &s);
    else
        fail(Error_Invalid_Arg(frame, ACT_PARAM(frame->original, 3)));

    Deci q = Round_Deci(v, flags, s);
    // The answer takes the kind of the scale: 5 gives an INTEGER!, 0.05 a DECIMAL!, 5% a PERCENT!
    // and $5 a MONEY!.
    if (k == OXL_INTEGER)
        return Init_Integer_Cell(out, Deci_To_Int64(q));
    if (Is_Double_Kind(k))
        return Init_Decimal_Kind_Cell(out, k, Deci_To_Double(q));
    return Init_Money_Cell(out, q);
}

}  // namespace


OXL_R T_Money(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    const OXLVAL *value = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXL_ASSERT(CELL_KIND(value) == OXL_MONEY);
    Deci v = Cell_Deci(value);

    // In the five arithmetic cases the second operand is converted to a Deci first, so the result
    // is money whichever number kind it had: $1 plus the integer 2 is $3.
    switch (static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb))) {
      case SYM_ADD:
        return Init_Money_Cell(
            out, Deci_Add(v, Math_Arg_For_Money(FRM_ARG(frame, VERB_SLOT(ADD, value2)), verb)));
      case SYM_SUBTRACT:
        return Init_Money_Cell(
            out, Deci_Subtract(v, Math_Arg_For_Money(FRM_ARG(frame, VERB_SLOT(SUBTRACT, value2)), verb)));
      case SYM_MULTIPLY:
        return Init_Money_Cell(
            out, Deci_Multiply(v, Math_Arg_For_Money(FRM_ARG(frame, VERB_SLOT(MULTIPLY, value2)), verb)));
      case SYM_DIVIDE:
        return Init_Money_Cell(
            out, Deci_Divide(v, Math_Arg_For_Money(FRM_ARG(frame, VERB_SLOT(DIVIDE, value2)), verb)));
      case SYM_REMAINDER:
        return Init_Money_Cell(
            out, Deci_Mod(v, Math_Arg_For_Money(FRM_ARG(frame, VERB_SLOT(REMAINDER, value2)), verb)));

      case SYM_NEGATE:
        return Init_Money_Cell(out, Deci_Negate(v));
      case SYM_ABSOLUTE:
        return Init_Money_Cell(out, Deci_Absolute(v));
      case SYM_COPY:
        return Copy_Cell_Value(out, value);

      case SYM_ROUND:
        return Round_Money(frame, v);

      // Parity is read from the low bit of the amount as an int64. That also works below zero,
      // where a remainder test against 1 would not: -3 % 2 is -1, but -3 & 1 is 1.
      case SYM_ODD_Q:
        return Init_Logic_Cell(out, (Deci_To_Int64(v) & 1) != 0);
      case SYM_EVEN_Q:
        return Init_Logic_Cell(out, (Deci_To_Int64(v) & 1) == 0);

      default:
        return R_UNHANDLED;
    }
}

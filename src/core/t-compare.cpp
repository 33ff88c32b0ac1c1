// The three-way order of values and of arrays.
//
// Map keys, object fields, SORT, FIND and SELECT in arrays all rest on this
// one order, so two values it calls equal (result 0) must also hash alike
// (see Hash_Value): loose comparison folds case exactly where the hash
// does.

#include <cstdint>
#include <cstring>

#include "sys-compare.hpp"

#include "sys-fail-stubs.hpp"
#include "sys-ordered.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "sys-string-search.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-money.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-bitset.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-time.hpp"
#include "datatypes/sys-date.hpp"
#include "datatypes/sys-pair.hpp"
#include "datatypes/sys-tuple.hpp"

namespace {

inline bool Is_Plain_Number_Kind(unsigned k) {
    return k == OXL_INTEGER or k == OXL_DECIMAL or k == OXL_PERCENT
        or k == OXL_MONEY;  // money orders by value among the numbers
}

inline int Sign_Of(int64_t a, int64_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A double's bits as a signed integer ordered like the doubles, with +0
// and -0 both 0.
inline int64_t Ordered_Bits(double d) {
    int64_t bits;
    memcpy(&bits, &d, sizeof bits);
    if (bits < 0)
        bits = -(bits & INT64_MAX);
    return bits;
}

// Two doubles are equal when at most 10 units in the last place apart, so
// 0.1 + 0.2 equals 0.3.
int Cmp_Doubles(double a, double b)
{
    uint64_t diff = static_cast<uint64_t>(Ordered_Bits(a))
        - static_cast<uint64_t>(Ordered_Bits(b));
    if (static_cast<int64_t>(diff) < 0)
        diff = 0 - diff;
    if (diff <= 10)
        return 0;
    return b > a ? -1 : 1;
}

double Number_As_Double(const RELVAL *v) {
    if (CELL_KIND(v) == OXL_INTEGER)
        return static_cast<double>(Cell_Int64(v));
    return Cell_Decimal(v);
}

// Values compared by identity keep one order between them while both
// exist: the order of their nodes in memory.
inline int Cmp_Identity(const void *a, const void *b) {
    if (a == b)
        return 0;
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b)
        ? -1 : 1;
}

inline const void *First_Node(const RELVAL *v) {
    return PAYLOAD(Any, v).first.node;
}

// The datatype an array item counts as: a quoted item is a QUOTED!.
inline unsigned Item_Kind(const RELVAL *v) {
    uint8_t k = KIND_BYTE(v);
    return k >= OXL_64 ? static_cast<unsigned>(OXL_QUOTED) : k;
}

}  // namespace


int Cmp_Value(const RELVAL *left, const RELVAL *right, bool strict)
{
    // Two plain integers, the commonest case (sorting, searching).
    if (KIND_BYTE(left) == OXL_INTEGER and KIND_BYTE(right) == OXL_INTEGER)
        return Sign_Of(Cell_Int64(left), Cell_Int64(right));

    if (strict) {
        uintptr_t ldepth = Quote_Depth_Of(left);
        uintptr_t rdepth = Quote_Depth_Of(right);
        if (ldepth != rdepth)
            return ldepth < rdepth ? -1 : 1;
    }

    const RELVAL *a = VAL_UNESCAPED(left);
    const RELVAL *b = VAL_UNESCAPED(right);
    unsigned ka = CELL_KIND(a);
    unsigned kb = CELL_KIND(b);

    if (ka != kb and not (Is_Plain_Number_Kind(ka) and Is_Plain_Number_Kind(kb)))
        return static_cast<int>(ka) - static_cast<int>(kb);

    switch (ka) {
      case OXL_NULLED:
      case OXL_VOID:
      case OXL_BLANK:
        return 0;

      case OXL_LOGIC:
        return static_cast<int>(VAL_LOGIC(a)) - static_cast<int>(VAL_LOGIC(b));

      case OXL_INTEGER:
        if (kb == OXL_MONEY)
            return Cmp_Money_Number(a, b);
        if (kb == OXL_INTEGER)
            return Sign_Of(Cell_Int64(a), Cell_Int64(b));
        return Cmp_Doubles(Number_As_Double(a), Number_As_Double(b));

      case OXL_DECIMAL:
      case OXL_PERCENT:
        if (kb == OXL_MONEY)
            return Cmp_Money_Number(a, b);
        return Cmp_Doubles(Number_As_Double(a), Number_As_Double(b));

      case OXL_CHAR:
        return Cmp_Char(a, b, strict);

      case OXL_MONEY:
        return Cmp_Money_Number(a, b);
      case OXL_TIME:
        return Cmp_Time(a, b);
      case OXL_DATE: {
        int64_t c = Cmp_Date(a, b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
      }
      case OXL_TUPLE:
        return Cmp_Tuple(a, b);
      case OXL_PAIR:
        return Cmp_Pair(a, b);

      case OXL_DATATYPE:
        return static_cast<int>(VAL_TYPE_KIND_OR_CUSTOM(a))
            - static_cast<int>(VAL_TYPE_KIND_OR_CUSTOM(b));

      case OXL_BITSET:
        return Cmp_Bitset(a, b);

      case OXL_BINARY:
        return Compare_Binary_Vals(a, b);

      case OXL_TEXT:
      case OXL_FILE:
      case OXL_EMAIL:
      case OXL_URL:
      case OXL_TAG:
      case OXL_ISSUE:
        return Compare_String_Vals(a, b, not strict);

      case OXL_SYM_WORD:
      case OXL_WORD:
      case OXL_SET_WORD:
      case OXL_GET_WORD:
        return Compare_Word(a, b, strict);

      case OXL_OBJECT:
      case OXL_MODULE:
      case OXL_ERROR:
      case OXL_PORT:
      case OXL_ACTION:
        return Cmp_Identity(First_Node(a), First_Node(b));

      // No order of their own: maps, frames, handles and events compare
      // by identity, typesets by their bits.
      case OXL_MAP:
      case OXL_FRAME:
      case OXL_HANDLE:
      case OXL_EVENT:
        return Cmp_Identity(First_Node(a), First_Node(b));

      // A vararg is the source it reads (its payload is a parameter
      // index, the same for the varargs of any two calls).
      case OXL_VARARGS:
        return Cmp_Identity(VAL_BINDING(a), VAL_BINDING(b));

      case OXL_TYPESET: {
        uint64_t ba = VAL_TYPESET_BITS(a);
        uint64_t bb = VAL_TYPESET_BITS(b);
        return ba == bb ? 0 : (ba < bb ? -1 : 1);
      }

      case OXL_CUSTOM:
        Fail_Message("Temporary disablement of CUSTOM! comparisons");

      default:
        if (ANY_ARRAY_OR_PATH_KIND(ka))
            return Cmp_Array(a, b, strict);
        panic(a);  // END and the pseudo-kinds are never compared
    }
}


int Cmp_Array(const RELVAL *left, const RELVAL *right, bool strict)
{
    char probe;
    Fail_If_C_Stack_Overflowing(&probe);

    OXLARR *a = Cell_Array(left);
    OXLARR *b = Cell_Array(right);
    uint32_t ia = VAL_INDEX(left);
    uint32_t ib = VAL_INDEX(right);
    if (a == b and ia == ib)
        return 0;

    const RELVAL *x = Cell_Array_At(left);
    const RELVAL *y = Cell_Array_At(right);
    for (;; ++x, ++y) {
        if (IS_END(x))
            return IS_END(y) ? 0 : -1;
        if (IS_END(y))
            return 1;

        unsigned kx = Item_Kind(x);
        unsigned ky = Item_Kind(y);
        if (kx != ky and not (Is_Plain_Number_Kind(kx) and Is_Plain_Number_Kind(ky)))
            return static_cast<int>(kx) - static_cast<int>(ky);

        int diff = Cmp_Value(x, y, strict);
        if (diff != 0)
            return diff;
    }
}


uint32_t Find_In_Array_Simple(const OXLARR *array, uint32_t index, const RELVAL *value)
{
    uint32_t len = ARR_LEN(array);
    for (; index < len; ++index)
        if (Cmp_Value(ARR_AT(array, index), value, false) == 0)
            return index;
    return len;
}

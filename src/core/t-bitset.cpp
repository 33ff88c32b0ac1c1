// The BITSET! datatype: sets of non-negative integers held as bits, with
// the bit primitives that string search and PARSE use, the spec dialect
// that makes, adds to and tests bitsets, and the datatype's hooks.
//
// Changing bits by a spec takes two passes over it: the first checks every
// item (kinds, ranges, numbers, the bit limit) and finds the highest bit
// to be set, the second grows the series once and changes the bits.  So a
// spec that fails, or holds an item outside the dialect, changes nothing.

#include <cstdint>
#include <cstring>

#include "sys-ext.hpp"
#include "sys-hash.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-protect.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-bitset.hpp"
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
#include "tmp-sysobj.hpp"


//=//// THE BIT PRIMITIVES ////////////////////////////////////////////////=//

OXLSER *Make_Bitset(uint32_t bits)
{
    // The size is counted in bits and rounded up to whole bytes, so 100 gives 107 / 8 = 13 bytes.
    // Adding 7 in 64 bits keeps a count near the top of uint32_t from wrapping to a tiny length.
    uint32_t len = static_cast<uint32_t>((static_cast<uint64_t>(bits) + 7) / 8);
    OXLSER *s = Make_Binary_Series(len, 0);
    memset(Series_Data_Raw(s), 0, len);
    Set_Series_Len_Non_String(s, len);
    Set_Bits_Not(s, false);
    return s;
}

// The series must already be managed, so callers run Manage_Series first. The cell points at the
// series and holds no bits itself, so cells that share a series see each other's changes.
OXLVAL *Init_Bitset(RELVAL *out, OXLSER *bits)
{
    OXL_ASSERT(IS_SER_MANAGED(bits));
    OXL_ASSERT(SER_WIDE(bits) == 1);
    Reset_Cell_Header_Tracked(out, OXL_BITSET, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, out).first.node = NOD(bits);
    PAYLOAD(Any, out).second.u = 0;
    return static_cast<OXLVAL *>(out);
}

namespace {

// Bits run from the high end of each byte: number 10 is in byte 1 under mask 0x80 >> 2 = 0x20. A
// number past the end reads as clear, so a short series behaves as if it were followed by endless
// zeros. The negation flag is left to the callers.
inline bool Raw_Bit(const OXLSER *bits, uint32_t n) {
    uint32_t byte = n / 8;
    if (byte >= BIN_LEN(bits))
        return false;
    return (Series_Data_Raw(bits)[byte] & (0x80 >> (n % 8))) != 0;
}

// Lengthens the series with zero bytes so that it holds bit n.
void Grow_For_Bit(OXLSER *bits, uint32_t n)
{
    // Bit 16 needs 16 / 8 + 1 = 3 bytes. Only the added tail is zeroed, so the existing bits stay,
    // and the data pointer is fetched after the growth rather than before it.
    uint32_t need = n / 8 + 1;
    uint32_t len = BIN_LEN(bits);
    if (need <= len)
        return;
    Grow_Series_Used(bits, need - len);
    memset(Series_Data_Raw(bits) + len, 0, need - len);
    Set_Series_Len_Non_String(bits, need);
}

// Sets or clears bits lo to hi inclusive; the series already holds hi
// when setting.
void Set_Bit_Range(OXLSER *bits, uint32_t lo, uint32_t hi, bool set)
{
    uint64_t len_bits = uint64_t{BIN_LEN(bits)} * 8;
    // Clearing never grows the series: bits past the end are clear already, so a range wholly
    // beyond it is dropped and one that straddles it is cut at the last stored bit.
    if (not set) {
        if (lo >= len_bits)
            return;
        if (hi >= len_bits)
            hi = static_cast<uint32_t>(len_bits - 1);
    }
    OXL_ASSERT(hi < len_bits);
    uint8_t *bp = Series_Data_Raw(bits);
    auto one = [&](uint32_t n) {
        uint8_t mask = static_cast<uint8_t>(0x80 >> (n % 8));
        if (set)
            bp[n / 8] |= mask;
        else
            bp[n / 8] &= static_cast<uint8_t>(~mask);
    };
    // Whole bytes are filled at once and only the ragged ends go bit by bit. For 5 to 20, the
    // first loop does 5, 6 and 7, whole is (21 - 8) / 8 = 1, so byte 1 is filled, and the last
    // loop does 16 to 20. The counter has 64 bits so that ++n can pass any 32-bit hi and end the
    // loops.
    uint64_t n = lo;
    for (; n <= hi and n % 8 != 0; ++n)
        one(static_cast<uint32_t>(n));
    uint64_t whole = (hi + uint64_t{1} - n) / 8;  // bytes wholly in range
    // A range that ends inside its first byte leaves n at hi + 1 and whole at 0, so both this step
    // and the last loop are skipped.
    if (n <= hi and whole != 0) {
        memset(bp + n / 8, set ? 0xFF : 0x00, whole);
        n += whole * 8;
    }
    for (; n <= hi; ++n)
        one(static_cast<uint32_t>(n));
}

[[noreturn]] void Fail_Bit_Out_Of_Range(int64_t n)
{
    Local_Cell number;
    Init_Integer_Cell(&number, n);
    Fail_Out_Of_Range(&number);
}

}  // namespace

// Tells membership, not the stored bit. Case forms are looked up before the negation is applied,
// so in a negated bitset that stores the bit of "a", an uncased test of "A" finds the stored bit
// and answers false. Numbers from UNICODE_CASES up have no entry in the case tables and are tested
// only as they are.
bool Check_Bit(const OXLSER *bits, uint32_t n, bool uncased)
{
    bool found = Raw_Bit(bits, n);
    if (not found and uncased and n < UNICODE_CASES)
        found = Raw_Bit(bits, Lower_Cases[n]) or Raw_Bit(bits, Upper_Cases[n]);
    return found != BITS_NOT(bits);
}

// Works on the stored bit and ignores the negation flag, so for a negated bitset the caller has to
// invert `set` to add or remove a member. Setting may lengthen the series, while clearing past its
// end does nothing.
void Set_Bit(OXLSER *bits, uint32_t n, bool set)
{
    if (set) {
        if (n > BITSET_MAX_BIT)
            Fail_Bit_Out_Of_Range(n);
        Grow_For_Bit(bits, n);
    }
    else if (n / 8 >= BIN_LEN(bits))
        return;
    uint8_t mask = static_cast<uint8_t>(0x80 >> (n % 8));
    uint8_t *bp = Series_Data_Raw(bits) + n / 8;
    if (set)
        *bp |= mask;
    else
        *bp &= static_cast<uint8_t>(~mask);
}

// Shortens the series in place. Dropped zero bytes read as clear anyway, so membership does not
// change, and a series of nothing but zeros ends with length 0.
void Trim_Tail_Zeros(OXLSER *ser)
{
    uint32_t len = BIN_LEN(ser);
    const uint8_t *bp = Series_Data_Raw(ser);
    while (len > 0 and bp[len - 1] == 0)
        --len;
    Set_Series_Len_Non_String(ser, len);
}


//=//// THE SPEC DIALECT //////////////////////////////////////////////////=//

namespace {

inline bool Is_Text_Kind(Oxl_Kind k) {  // the string kinds items may be
    return k == OXL_TEXT or k == OXL_FILE or k == OXL_EMAIL or k == OXL_URL
        or k == OXL_TAG;
}

// The datatype of a spec or an item, for messages: QUOTED! when quoted.
inline Oxl_Kind Type_Kind(const RELVAL *v) {
    // Kind bytes from OXL_MAX up are not datatypes of their own, so they are folded into
    // OXL_QUOTED before the byte is used as an Oxl_Kind.
    uint8_t k = KIND_BYTE(v);
    return k < OXL_MAX ? static_cast<Oxl_Kind>(k) : OXL_QUOTED;
}

inline bool Is_Word_Sym(const RELVAL *v, uint16_t sym) {
    return KIND_BYTE(v) == OXL_WORD and VAL_WORD_SYM(v) == sym;
}

// The range word `-`, which has no symbol of its own.
inline bool Is_Range_Word(const RELVAL *v) {
    if (KIND_BYTE(v) != OXL_WORD)
        return false;
    const OXLSTR *spelling = VAL_WORD_SPELLING(v);
    return STR_SIZE(spelling) == 1 and STR_HEAD(spelling)[0] == '-';
}

// A number item: a codepoint, or an INTEGER! from 0 to 2^31 - 1.
uint32_t Number_Of_Item(const RELVAL *item)
{
    if (KIND_BYTE(item) == OXL_CHAR)
        return Cell_Codepoint_Ref(item);
    // The test is done on the 64-bit value, before narrowing; otherwise 2^32 + 5 would pass for 5.
    int64_t i = Cell_Int64(item);
    if (i < 0 or i > INT32_MAX)
        Fail_Out_Of_Range(item);
    return static_cast<uint32_t>(i);
}

inline bool Is_Number_Item(const RELVAL *item) {
    uint8_t k = KIND_BYTE(item);
    return k == OXL_CHAR or k == OXL_INTEGER;
}

// The inclusive range of a number item, with the `- end` after it when
// there is one (*item is left on the last item used).  A descending range
// fails past-end, an end of another kind bad-value.
void Read_Range(uint32_t *lo, uint32_t *hi, const RELVAL **item,
                OXLSPEC *specifier)
{
    const RELVAL *start = *item;
    *lo = *hi = Number_Of_Item(start);
    // The end test comes first because the cell after the last item may only be asked whether it
    // is the end. For `10 - 20` the result is lo 10, hi 20, with *item moved two cells on to the
    // 20, and the caller's own ++item then steps past it.
    if (IS_END(start + 1) or not Is_Range_Word(start + 1))
        return;
    const RELVAL *end = start + 2;
    if (IS_END(end))
        fail(Error_Bad_Value_Core(start + 1, specifier));
    // Both ends must be characters or both integers. Equal ends are accepted as a range of one
    // number.
    if (KIND_BYTE(end) != KIND_BYTE(start))
        fail(Error_Bad_Value_Core(end, specifier));
    *hi = Number_Of_Item(end);
    if (*hi < *lo)
        fail(Error_Past_End());
    *item = end;
}

// The bytes of a BINARY! item from its index (series-data-freed when its
// data is gone).
const uint8_t *Bytes_Of(uint32_t *len, const RELVAL *binary)
{
    *len = VAL_LEN_AT(binary);
    return Cell_Binary_At(binary);
}

// One pass of Set_Bits.  The checking pass validates and finds the
// highest bit to set; the applying pass changes the bits.
struct Bits_Pass {
    // The same walking code serves both passes, so what is checked is exactly what is later
    // applied. The series may be written only while `apply` is true, and by then it must have been
    // grown to hold `highest`.
    OXLSER *bits;
    bool set;
    bool apply;
    int64_t highest;  // the highest bit the spec sets, -1 for none

    void Number(uint32_t n) { Range(n, n); }

    void Range(uint32_t lo, uint32_t hi) {
        if (apply) {
            Set_Bit_Range(bits, lo, hi, set);
            return;
        }
        // Clearing needs no limit check and leaves `highest` alone, since Set_Bit_Range cuts the
        // range to the stored length.
        if (set) {
            if (hi > BITSET_MAX_BIT)
                Fail_Bit_Out_Of_Range(hi);
            if (static_cast<int64_t>(hi) > highest)
                highest = hi;
        }
    }

    // Each byte is taken as a number, not as eight bits: #{41} names number 65. Raw_Bytes is the
    // reading that treats bytes as bits.
    void Bytes(const uint8_t *bp, uint32_t len) {
        if (not apply and not set)
            return;  // clearing bytes 0 to 255 never needs checking
        for (uint32_t i = 0; i < len; ++i)
            Number(bp[i]);
    }

    void Codepoints(const RELVAL *string) {
        uint32_t size;
        const uint8_t *cp = Cell_UTF8_Size_At(&size, string);
        const uint8_t *end = cp + size;
        while (cp != end) {
            uint32_t c;
            cp = Next_UTF8_Codepoint(cp, &c);
            Number(c);
        }
    }

    // `bits #{...}`: the bytes overwrite the head of the bitset.
    void Raw_Bytes(const RELVAL *binary) {
        uint32_t len;
        const uint8_t *bp = Bytes_Of(&len, binary);
        // Leaving early matters for the checking pass, where a length of 0 would make the unsigned
        // len * 8 - 1 wrap around and fail the limit test.
        if (len == 0)
            return;
        // Unlike Range, this raises `highest` whatever `set` is, because the copy below writes len
        // bytes in either case and would run past a series that had not been grown. Four bytes ask
        // for bit 31.
        if (not apply) {
            if (static_cast<uint64_t>(len) * 8 - 1 > BITSET_MAX_BIT)
                Fail_Out_Of_Range(binary);
            if (static_cast<int64_t>(len) * 8 - 1 > highest)
                highest = static_cast<int64_t>(len) * 8 - 1;
            return;
        }
        memcpy(Series_Data_Raw(bits), bp, len);
    }

    // False at an item outside the dialect (nothing is read after it).
    bool Array(const RELVAL *spec) {
        OXLSPEC *specifier = Array_Cell_Specifier(spec);
        const RELVAL *item = Cell_Array_At(spec);
        // Only a first item can be this word; later on it falls through to the false return. It
        // changes the flag and not `set`, so making a bitset from [not "a"] stores the bit of "a"
        // and the flag turns that into everything else. The flag waits for the applying pass so
        // that a spec rejected further on leaves it untouched.
        if (NOT_END(item) and Is_Word_Sym(item, SYM_NOT)) {
            if (apply)
                Set_Bits_Not(bits, true);
            ++item;
        }
        for (; NOT_END(item); ++item) {
            Oxl_Kind k = Type_Kind(item);
            if (Is_Number_Item(item)) {
                uint32_t lo, hi;
                Read_Range(&lo, &hi, &item, specifier);
                Range(lo, hi);
            }
            else if (k == OXL_BINARY) {
                uint32_t len;
                const uint8_t *bp = Bytes_Of(&len, item);
                Bytes(bp, len);
            }
            else if (Is_Text_Kind(k))
                Codepoints(item);
            else if (
                Is_Word_Sym(item, SYM_BITS) and NOT_END(item + 1)
                and KIND_BYTE(item + 1) == OXL_BINARY
            ){
                ++item;
                Raw_Bytes(item);
            }
            else
                return false;
        }
        return true;
    }

    // A lone value follows looser rules than an array item: any string kind is accepted here. A
    // kind that cannot be a spec at all fails at once, while false is kept for a bad item inside
    // an array, so that callers can choose their own error.
    bool Spec(const RELVAL *spec) {
        Oxl_Kind k = Type_Kind(spec);
        if (k == OXL_CHAR or k == OXL_INTEGER) {
            Number(Number_Of_Item(spec));
            return true;
        }
        if (k == OXL_BINARY) {
            uint32_t len;
            const uint8_t *bp = Bytes_Of(&len, spec);
            Bytes(bp, len);
            return true;
        }
        if (ANY_STRING_KIND(k)) {
            Codepoints(spec);
            return true;
        }
        if (ANY_ARRAY_KIND(k))
            return Array(spec);
        fail(Error_Invalid_Type(k));
    }
};

}  // namespace

// Returns false, with the bitset unchanged, when an array holds an item outside the dialect. `set`
// refers to the stored bits, so callers dealing with a negated bitset pass it inverted.
bool Set_Bits(OXLSER *bits, const RELVAL *spec, bool set)
{
    Bits_Pass check{bits, set, false, -1};
    if (not check.Spec(spec))
        return false;
    // With nothing to set, `highest` is still -1 and the series keeps its length. Growth has to
    // come before the applying pass because neither Set_Bit_Range nor Raw_Bytes lengthens
    // anything.
    if (check.highest >= 0)
        Grow_For_Bit(bits, static_cast<uint32_t>(check.highest));
    Bits_Pass apply{bits, set, true, -1};
    bool ok = apply.Spec(spec);
    OXL_ASSERT(ok);
    return ok;
}


namespace {

// Whether any of lo to hi is in the bitset, number by number where the
// series has bits (or case forms), all at once beyond.
bool Check_Range(const OXLSER *bits, uint32_t lo, uint32_t hi, bool uncased)
{
    // The limit keeps a wide range from being walked to its end. With 2 bytes and case respected
    // it is 16, so 10 to 1000000 tests 10 to 15 and answers at 16. An uncased test must walk at
    // least to UNICODE_CASES, since a number past the series may have a case form inside it.
    uint64_t limit = static_cast<uint64_t>(BIN_LEN(bits)) * 8;
    if (uncased and limit < UNICODE_CASES)
        limit = UNICODE_CASES;
    for (uint64_t n = lo; n <= hi; ++n) {
        if (n >= limit)
            return BITS_NOT(bits);  // every bit from here is clear
        if (Check_Bit(bits, static_cast<uint32_t>(n), uncased))
            return true;
    }
    return false;
}

bool Check_Codepoints(const OXLSER *bits, const RELVAL *string, bool uncased)
{
    uint32_t size;
    const uint8_t *cp = Cell_UTF8_Size_At(&size, string);
    const uint8_t *end = cp + size;
    // One matching codepoint is enough. An empty string gives false, even for a negated bitset, as
    // there is nothing to be a member.
    while (cp != end) {
        uint32_t c;
        cp = Next_UTF8_Codepoint(cp, &c);
        if (Check_Bit(bits, c, uncased))
            return true;
    }
    return false;
}

bool Check_Bytes(const OXLSER *bits, const RELVAL *binary, bool uncased)
{
    uint32_t len;
    const uint8_t *bp = Bytes_Of(&len, binary);
    for (uint32_t i = 0; i < len; ++i)
        if (Check_Bit(bits, bp[i], uncased))
            return true;
    return false;
}

}  // namespace

// Answers whether at least one of the named numbers is a member, not all of them. The items are
// read in order and the first match returns, so an unsuitable item after it goes unnoticed.
bool Check_Bits(const OXLSER *bits, const RELVAL *spec, bool uncased)
{
    Oxl_Kind k = Type_Kind(spec);
    if (k == OXL_CHAR or k == OXL_INTEGER)
        return Check_Bit(bits, Number_Of_Item(spec), uncased);
    if (k == OXL_BINARY)
        return Check_Bytes(bits, spec, uncased);
    if (ANY_STRING_KIND(k))
        return Check_Codepoints(bits, spec, uncased);
    if (not ANY_ARRAY_KIND(k))
        fail(Error_Invalid_Type(k));

    OXLSPEC *specifier = Array_Cell_Specifier(spec);
    for (const RELVAL *item = Cell_Array_At(spec); NOT_END(item); ++item) {
        Oxl_Kind ik = Type_Kind(item);
        if (Is_Number_Item(item)) {
            uint32_t lo, hi;
            Read_Range(&lo, &hi, &item, specifier);
            if (Check_Range(bits, lo, hi, uncased))
                return true;
        }
        else if (ik == OXL_BINARY) {
            if (Check_Bytes(bits, item, uncased))
                return true;
        }
        else if (Is_Text_Kind(ik)) {
            if (Check_Codepoints(bits, item, uncased))
                return true;
        }
        else
            fail(Error_Invalid_Type(ik));
    }
    return false;
}


// Gives MAKE a first size in bits, with UINT64_MAX for a value that can't give one. It need not be
// exact, because Set_Bits grows the series: [8] gives 8 and so 1 byte, which becomes 2 when bit 8
// is set.
uint64_t Find_Max_Bit(const RELVAL *spec)
{
    uint8_t k = KIND_BYTE(spec);
    switch (k) {
      case OXL_BLANK:
        return 0;

      case OXL_CHAR:
        // One more than the codepoint, since this is a count of bits: "A" is 65, so 66 bits take 9
        // bytes and bit 65 falls in the last one.
        return uint64_t{Cell_Codepoint_Ref(spec)} + 1;

      case OXL_INTEGER: {
        int64_t i = Cell_Int64(spec);
        return i < 0 ? UINT64_MAX : static_cast<uint64_t>(i);
      }

      case OXL_BINARY: {
        uint64_t len = VAL_LEN_AT(spec);
        // The number of the last bit, which Make_Bitset rounds up to exactly len bytes: 2 bytes
        // give 15, and 22 / 8 is 2. An empty binary is kept apart because 0 - 1 would wrap.
        return len == 0 ? 0 : len * 8 - 1;
      }

      default:
        break;
    }

    if (Is_Text_Kind(static_cast<Oxl_Kind>(k))) {
        uint32_t size;
        const uint8_t *cp = Cell_UTF8_Size_At(&size, spec);
        const uint8_t *end = cp + size;
        uint32_t max = 0;
        while (cp != end) {
            uint32_t c;
            cp = Next_UTF8_Codepoint(cp, &c);
            if (c > max)
                max = c;
        }
        return uint64_t{max} + 1;
    }

    if (ANY_ARRAY_KIND(k)) {
        uint64_t max = 0;
        // Negative integers, words and nested arrays count as 0 here and are left for Set_Bits to
        // judge. As nested arrays are not entered, the recursion goes one level deep.
        for (const RELVAL *item = Cell_Array_At(spec); NOT_END(item); ++item) {
            uint8_t ik = KIND_BYTE(item);
            uint64_t n = 0;
            if (ik == OXL_CHAR or ik == OXL_BINARY or Is_Text_Kind(static_cast<Oxl_Kind>(ik)))
                n = Find_Max_Bit(item);
            else if (ik == OXL_INTEGER and Cell_Int64(item) >= 0)
                n = static_cast<uint64_t>(Cell_Int64(item));
            if (n > max)
                max = n;
        }
        return max;
    }

    return UINT64_MAX;
}


//=//// ORDER, EQUALITY AND HASH //////////////////////////////////////////=//

namespace {

// The length without trailing zero bytes.
uint32_t Significant_Len(const OXLSER *bits)
{
    // Measures without trimming, so comparing and hashing leave the bitset as it is.
    uint32_t len = BIN_LEN(bits);
    const uint8_t *bp = Series_Data_Raw(bits);
    while (len > 0 and bp[len - 1] == 0)
        --len;
    return len;
}

}  // namespace

int Cmp_Bitset(const RELVAL *a, const RELVAL *b)
{
    const OXLSER *sa = Cell_Bitset(a);
    const OXLSER *sb = Cell_Bitset(b);
    // Negated bitsets sort after plain ones whatever their bytes. The flag has to be compared, as
    // equal bytes with different flags stand for opposite sets.
    if (BITS_NOT(sa) != BITS_NOT(sb))
        return BITS_NOT(sa) ? 1 : -1;
    // Trailing zeros are left out so that spare room does not count: #{8000} equals #{80}. When
    // the common bytes agree, the longer one ends in a nonzero byte, so it really holds more and
    // sorts later.
    uint32_t la = Significant_Len(sa);
    uint32_t lb = Significant_Len(sb);
    uint32_t common = la < lb ? la : lb;
    if (common != 0) {
        int n = memcmp(Series_Data_Raw(sa), Series_Data_Raw(sb), common);
        if (n != 0)
            return n < 0 ? -1 : 1;
    }
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

uint32_t Hash_Bitset(const RELVAL *v)
{
    const OXLSER *bits = Cell_Bitset(v);
    // Hashes the same trimmed bytes and flag that Cmp_Bitset compares. The two must stay in step,
    // or equal bitsets could hash differently.
    uint32_t h = Hash_Bytes(Series_Data_Raw(bits), Significant_Len(bits));
    return BITS_NOT(bits) ? ~h : h;
}

int CT_Bitset(const RELVAL *a, const RELVAL *b, int mode)
{
    if (mode < 0)
        return -1;  // bitsets have no order that scripts may ask for
    return Cmp_Bitset(a, b) == 0 ? 1 : 0;
}


//=//// MAKE, TO AND MOLD /////////////////////////////////////////////////=//

OXL_R MAKE_Bitset(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_BITSET);
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    // A negative integer or an unsuitable kind comes back as UINT64_MAX and ends as a bad value
    // here, before the narrowing to 32 bits.
    uint64_t n = Find_Max_Bit(arg);
    if (n > BITSET_MAX_BIT)
        fail(Error_Bad_Value(arg));

    OXLSER *bits = Make_Bitset(static_cast<uint32_t>(n));
    switch (KIND_BYTE(arg)) {
      case OXL_INTEGER:
        break;  // only sized

      // A lone binary is the bit pattern itself, copied as it stands. It must not go to Set_Bits,
      // which would read each byte as a number.
      case OXL_BINARY: {
        uint32_t len;
        const uint8_t *bp = Bytes_Of(&len, arg);
        OXL_ASSERT(len <= BIN_LEN(bits));
        memcpy(Series_Data_Raw(bits), bp, len);
        break; }

      default:
        if (not Set_Bits(bits, arg, true))
            fail(Error_Bad_Value(arg));
        break;
    }
    // Comes last because Init_Bitset asserts that the series is managed.
    Manage_Series(bits);
    return Init_Bitset(out, bits);
}

OXL_R TO_Bitset(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    return MAKE_Bitset(out, kind, nullptr, arg);
}

namespace {

// The bytes as a BINARY! literal in the base that BINARY! values mold in.
void Mold_Bitset_Bytes(OXLMOLD *mo, const OXLSER *bits)
{
    // All bytes are written, trailing zeros included, so two bitsets that compare equal can mold
    // differently.
    const uint8_t *bp = Series_Data_Raw(bits);
    uint32_t len = BIN_LEN(bits);
    switch (Get_System_Int(SYS_OPTIONS, OPTIONS_BINARY_BASE, 16)) {
      case 2:
        Append_Ascii(mo->series, "2#{");
        Form_Base2(mo, bp, len, len > 8);
        break;
      case 64:
        Append_Ascii(mo->series, "64#{");
        Form_Base64(mo, bp, len, len > 64);
        break;
      // A base setting other than 2 or 64 also ends up as base 16.
      default:
        Append_Ascii(mo->series, "#{");
        Form_Base16(mo, bp, len, true);
        break;
    }
    Append_Ascii(mo->series, "}");
}

}  // namespace

void MF_Bitset(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;  // a bitset forms as it molds
    const OXLSER *bits = Cell_Bitset(v);
    Pre_Mold(mo, v);
    // The result, such as [not bits #{80}], is a spec that Bits_Pass::Array reads back: the
    // leading word sets the flag and the bytes after `bits` restore the stored pattern.
    if (BITS_NOT(bits))
        Append_Ascii(mo->series, "[not bits ");
    Mold_Bitset_Bytes(mo, bits);
    if (BITS_NOT(bits))
        Append_Ascii(mo->series, "]");
    End_Mold(mo);
}


//=//// PATHS /////////////////////////////////////////////////////////////=//

OXL_R PD_Bitset(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    if (picker == nullptr or KIND_BYTE(picker) == OXL_NULLED)
        return R_UNHANDLED;

    // `out` holds the bitset on entry and receives the result, so the series is taken from it
    // first.
    OXLSER *bits = Cell_Bitset(pvs->out);
    if (opt_setval == nullptr) {
        // Picking respects case, unlike FIND without /case. A miss gives null rather than a false
        // LOGIC!.
        if (Check_Bits(bits, picker, false))
            return Init_Logic_Cell(pvs->out, true);
        return nullptr;
    }

    Fail_If_Value_Read_Only(pvs->out, SPECIFIED);
    bool set = IS_TRUTHY(opt_setval);  // a VOID! fails
    // The stored bits of a negated bitset are its exceptions, so making 65 a member means clearing
    // bit 65.
    if (BITS_NOT(bits))
        set = not set;
    if (not Set_Bits(bits, picker, set))
        return R_UNHANDLED;
    return &PG_R_Invisible;
}


//=//// GENERIC ACTIONS ///////////////////////////////////////////////////=//

namespace {

OXLVAL *Init_Copied_Bitset(OXLVAL *out, const OXLSER *bits, bool negated)
{
    uint32_t len = BIN_LEN(bits);
    // The copy has its own series, so later changes to either one do not show in the other. It
    // keeps the full length, with trailing zeros.
    OXLSER *copy = Make_Bitset(len * 8);
    memcpy(Series_Data_Raw(copy), Series_Data_Raw(bits), len);
    Set_Bits_Not(copy, negated);
    Manage_Series(copy);
    return Init_Bitset(out, copy);
}

}  // namespace

OXL_R T_Bitset(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    OXLVAL *value = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXLSER *bits = Cell_Bitset(value);
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));

    switch (sym) {
      case SYM_FIND: {
        static const uint32_t refused[] = {
            VERB_SLOT(FIND, part), VERB_SLOT(FIND, only), VERB_SLOT(FIND, skip),
            VERB_SLOT(FIND, tail), VERB_SLOT(FIND, match)
        };
        for (uint32_t n : refused)
            if (FRM_ARG_GIVEN(frame, n))
                Fail_Bad_Refines();
        if (Check_Bits(bits, FRM_ARG(frame, VERB_SLOT(FIND, pattern)), not FRM_ARG_GIVEN(frame, VERB_SLOT(FIND, case))))
            return Init_Logic_Cell(out, true);
        return nullptr;
      }

      // Both verbs read their argument through INSERT's slot, so their frames must keep the value
      // in the same place.
      case SYM_APPEND:
      case SYM_INSERT: {
        // series, value, /part, /only, /dup, /line: the numbers are added,
        // which in a negated bitset clears their bits
        const OXLVAL *arg = FRM_ARG(frame, VERB_SLOT(INSERT, value));
        uint8_t k = KIND_BYTE(arg);
        // Null and blank add nothing and return the bitset before the read-only test, so they are
        // accepted even for a protected one.
        if (k != OXL_NULLED and k != OXL_BLANK) {
            Fail_If_Value_Read_Only(value, SPECIFIED);
            if (not Set_Bits(bits, arg, not BITS_NOT(bits)))
                fail(Error_Bad_Value(arg));
        }
        return Copy_Cell_Value(out, value);
      }

      case SYM_REMOVE: {
        // series, /part: the numbers are taken out, which in a negated
        // bitset sets their bits
        if (not FRM_ARG_GIVEN(frame, VERB_SLOT(REMOVE, part)))
            fail(Error_Missing_Arg());
        Fail_If_Value_Read_Only(value, SPECIFIED);
        if (not Set_Bits(bits, FRM_ARG(frame, VERB_SLOT(REMOVE, part)), BITS_NOT(bits)))
            fail(Error_Invalid_Arg(frame, ACT_PARAM(FRM_PHASE(frame), VERB_SLOT(REMOVE, part))));
        return Copy_Cell_Value(out, value);
      }

      // Zeroes the bytes but keeps both the length and the negation flag.
      case SYM_CLEAR:
        Fail_If_Value_Read_Only(value, SPECIFIED);
        memset(Series_Data_Raw(bits), 0, BIN_LEN(bits));
        return Copy_Cell_Value(out, value);

      case SYM_COPY:  // value, /part, /deep, /types
        if (FRM_ARG_GIVEN(frame, VERB_SLOT(COPY, part)) or FRM_ARG_GIVEN(frame, VERB_SLOT(COPY, deep)) or FRM_ARG_GIVEN(frame, VERB_SLOT(COPY, types)))
            Fail_Bad_Refines();
        return Init_Copied_Bitset(out, bits, BITS_NOT(bits));

      case SYM_NEGATE:
      case SYM_COMPLEMENT:
        // Only the flag is flipped, in a copy: the stored bytes stay the same, so doing it twice
        // gives back an equal bitset.
        return Init_Copied_Bitset(out, bits, not BITS_NOT(bits));

      case SYM_INTERSECT:
      case SYM_UNION:
      case SYM_DIFFERENCE: {
        const OXLVAL *arg = FRM_ARG(frame, VERB_SLOT(DIFFERENCE, value2));
        uint8_t k = KIND_BYTE(arg);
        if (k != OXL_BITSET and k != OXL_BINARY)
            fail(Error_Not_Related(verb, Type_Of(arg)));
        // The operation combines bytes alone, and for a negated operand those are the exceptions
        // rather than the members. A BINARY! has no flag to test.
        if (BITS_NOT(bits) or (k == OXL_BITSET and BITS_NOT(Cell_Bitset(arg))))
            fail("Bitset negation not handled by set operations");
        OXLSER *result = Xandor_Binary(verb, value, arg);
        // Combining can leave zeros at the end: #{8001} intersected with #{80} has no members past
        // the first byte, so #{80} is enough.
        Trim_Tail_Zeros(result);
        Manage_Series(result);
        return Init_Bitset(out, result);
      }

      case SYM_REFLECT: {  // value, property
        uint16_t property = VAL_WORD_SYM(FRM_ARG(frame, VERB_SLOT(REFLECT, property)));
        // The length is the room in bits, a multiple of 8, and not the number of members: a bitset
        // made with 100 answers 104.
        if (property == SYM_LENGTH)
            return Init_Integer_Cell(out, int64_t{BIN_LEN(bits)} * 8);
        if (property == SYM_TAIL_Q)
            return Init_Logic_Cell(out, BIN_LEN(bits) == 0);
        return R_UNHANDLED;
      }

      default:
        return R_UNHANDLED;
    }
}

// The ANY-WORD! datatypes: SYM-WORD!, WORD!, SET-WORD! and GET-WORD! share
// their generic, compare, MAKE and TO hooks; only their decoration (the
// mold hooks) and what the evaluator does with them differ.

#include <cstdint>
#include <cstring>

#include "sys-word-hooks.hpp"

#include "sys-data.hpp"
#include "sys-panic.hpp"
#include "sys-scan-types.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"


namespace {

// The longest text, in codepoints, that MAKE turns into a word.
constexpr uint32_t MAX_WORD_TEXT = 255;

// Room for the UTF-8 of MAX_WORD_TEXT codepoints and a terminator.
constexpr size_t WORD_TEXT_BUF_SIZE = MAX_WORD_TEXT * 4 + 1;

// Only spaces and tabs count as white space around the text of a word, as
// for every literal read from a string.
inline bool Is_Space_Or_Tab(uint8_t b) {
    return b == ' ' or b == '\t';
}

// out becomes an unbound word of `kind` spelled by the UTF-8 (not
// zero-terminated), when the text's first token is a plain word; false
// when it is not.
bool Did_Scan_Word(OXLVAL *out, Oxl_Kind kind, const uint8_t *utf8,
                   size_t size)
{
    uint8_t buf[WORD_TEXT_BUF_SIZE];
    OXL_ASSERT(size < sizeof buf);
    memcpy(buf, utf8, size);
    buf[size] = '\0';

    // The text is always read as a plain word token whatever the kind
    // made: SET-WORD! of "a" is a:, while the text "a:" makes no word.
    return Scan_Any_Word(out, kind, buf, size) != nullptr;
}

// MAKE of an ANY-STRING!: the text from the index, trimmed of the spaces
// and tabs around it, must be one plain word token.
OXLVAL *Make_Word_From_String(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    // Text that holds nothing but white space has no first token at all.
    uint32_t size;
    const uint8_t *cp = Cell_UTF8_Size_At(&size, arg);
    uint32_t n = 0;
    while (n < size and Is_Space_Or_Tab(cp[n]))
        ++n;
    if (n == size)
        fail(Error_Bad_Char(arg));

    // Fails with too-long past 255 codepoints and invalid-chars for white
    // space inside the text.
    const uint8_t *start = Analyze_String_For_Scan(&size, arg, MAX_WORD_TEXT);
    if (not Did_Scan_Word(out, kind, start, size))
        fail(Error_Bad_Char(arg));
    return out;
}

// MAKE of a CHAR!: its codepoint alone as the text of the word.
OXLVAL *Make_Word_From_Char(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    uint32_t c = Cell_Codepoint_Ref(arg);
    uint8_t buf[4];
    uint8_t *end = Write_Codepoint_UTF8(buf, c);
    if (c == 0 or not Did_Scan_Word(out, kind, buf, static_cast<size_t>(end - buf)))
        fail(Error_Bad_Char(arg));
    return out;
}

// The type word of a DATATYPE!: the kind's own symbol, or for an extension
// type the name it was registered under.
OXLSTR *Type_Word_Spelling(const OXLVAL *datatype)
{
    static const uint16_t extension_type_syms[EXT_TYPE_COUNT] = {
        SYM_LIBRARY_X, SYM_IMAGE_X, SYM_VECTOR_X, SYM_GOB_X, SYM_STRUCT_X
    };
    Oxl_Kind k = VAL_TYPE_KIND_OR_CUSTOM(datatype);
    if (k != OXL_CUSTOM)
        return Canon_Of_Symbol(k);
    OXLCUST *cust = VAL_TYPE_CUSTOM(datatype);
    for (uint32_t i = 0; i < EXT_TYPE_COUNT; ++i) {
        if (VAL_TYPE_CUSTOM(ARR_AT(PG_Extension_Types, i)) == cust)
            return Canon_Of_Symbol(extension_type_syms[i]);
    }
    panic(datatype);  // every custom type record belongs to an extension type
}

// REFLECT of a word's LENGTH: the codepoints of its spelling.
uint32_t Spelling_Length(const OXLSTR *spelling)
{
    const uint8_t *bp = STR_HEAD(spelling);
    const uint8_t *end = bp + STR_SIZE(spelling);
    uint32_t count = 0;
    for (; bp < end; ++bp, ++count) {
        if (*bp < 0x80)
            continue;
        uint32_t c;
        size_t remaining = static_cast<size_t>(end - bp);
        bp = Scan_UTF8_Sequence(&c, bp, &remaining);
        if (bp == nullptr)
            fail(Error_Bad_Utf8());
    }
    return count;
}

}  // namespace


//=//// COMPARISON ////////////////////////////////////////////////////////=//

// Only the spellings are compared: whether the kinds (and bindings) must
// also agree is the caller's decision.  Strict equality needs the same
// spelling, so case counts; loose equality needs the same canon.
int CT_Word(const RELVAL *a, const RELVAL *b, int mode)
{
    if (mode == 1)
        return VAL_WORD_SPELLING(a) == VAL_WORD_SPELLING(b) ? 1 : 0;
    if (mode >= 0)
        return Cell_Word_Canon(a) == Cell_Word_Canon(b) ? 1 : 0;

    int diff = Compare_Word(a, b, false);
    if (mode == -1)
        return diff >= 0 ? 1 : 0;
    return diff > 0 ? 1 : 0;
}


//=//// MAKE AND TO ///////////////////////////////////////////////////////=//

OXL_R MAKE_Word(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(ANY_WORD_KIND(kind));
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    uint8_t k = KIND_BYTE(arg);
    if (ANY_WORD_KIND(k)) {
        // Another form of the same word: spelling and binding kept.
        Copy_Cell_Value(out, arg);
        *mutable_KIND_BYTE(out) = kind;
        *mutable_MIRROR_BYTE(out) = kind;
        return out;
    }
    if (ANY_STRING_KIND(k))
        return Make_Word_From_String(out, kind, arg);

    switch (k) {
      case OXL_CHAR:
        return Make_Word_From_Char(out, kind, arg);

      case OXL_DATATYPE:
        return KNOWN(Init_Any_Word_Cell(out, kind, Type_Word_Spelling(arg)));

      case OXL_LOGIC:
        return KNOWN(Init_Any_Word_Cell(
            out, kind, Canon_Of_Symbol(VAL_LOGIC(arg) ? SYM_TRUE : SYM_FALSE)));

      default:
        fail(Error_Expect_Val(Datatype_From_Kind(OXL_WORD), Type_Of(arg)));
    }
}

// A PATH! converts through its one item that is not a BLANK!, so /a gives
// the word a and a/ the word a; anything else converts as MAKE would.
OXL_R TO_Word(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    if (KIND_BYTE(arg) != OXL_PATH)
        return MAKE_Word(out, kind, nullptr, arg);

    const OXLARR *a = Cell_Array(arg);
    const RELVAL *found = nullptr;
    for (uint32_t n = VAL_INDEX(arg); n < ARR_LEN(a); ++n) {
        const RELVAL *item = ARR_AT(a, n);
        if (KIND_BYTE(item) == OXL_BLANK)
            continue;
        if (found)
            fail("Can't MAKE ANY-WORD! from PATH! with > 1 non-BLANK! item");
        found = item;
    }
    if (found == nullptr)
        fail("Can't MAKE ANY-WORD! from PATH! that's all BLANK!s");

    OXLVAL item;
    Prepare_Stack_Cell(&item);
    Derelativize_Cell(&item, found, Array_Cell_Specifier(arg));
    return MAKE_Word(out, kind, nullptr, &item);
}


//=//// GENERIC ACTIONS ///////////////////////////////////////////////////=//

OXL_R T_Word(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *out = FRM_OUT(frame);
    const OXLVAL *word = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXL_ASSERT(ANY_WORD_KIND(CELL_KIND(word)));

    switch (VAL_WORD_SYM(verb)) {
      case SYM_COPY:  // words are immutable: the copy is the word itself
        return Copy_Cell_Value(out, word);

      case SYM_REFLECT: {
        const OXLVAL *property = FRM_ARG(frame, VERB_SLOT(REFLECT, property));
        switch (VAL_WORD_SYM(property)) {
          case SYM_LENGTH:
            return Init_Integer_Cell(
                out, Spelling_Length(VAL_WORD_SPELLING(word)));

          case SYM_BINDING:
            if (not Did_Get_Binding_Of(out, word))
                return nullptr;
            return out;

          default:
            return R_UNHANDLED;
        }
      }

      default:
        return R_UNHANDLED;
    }
}

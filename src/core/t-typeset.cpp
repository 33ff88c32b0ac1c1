// TYPESET! values and the parameter-spec language.
//
// A typeset is 64 bits, bit n for kind n; the bits above the kinds are the
// properties of a parameter (variadic, skippable, <blank>, quoted words and
// paths, <dequote>/<requote>, refinement!, <const>, refinement).  The type
// block after a parameter word in a spec, such as [<opt> integer!
// any-series!], becomes those bits through Add_Typeset_Bits_Core.

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "sys-ext.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-context.hpp"
#include "sys-bind.hpp"
#include "sys-mold.hpp"
#include "sys-string-build.hpp"


//=//// THE BUILT-IN TYPESETS /////////////////////////////////////////////=//

struct Typeset_Entry {
    uint32_t sym;
    uint64_t bits;
};

static constexpr uint64_t Kinds(std::initializer_list<unsigned> kinds) {
    uint64_t bits = 0;
    for (unsigned k : kinds)
        bits |= FLAGIT_KIND(k);
    return bits;
}

// Every kind from VOID! to QUOTED!.
static constexpr uint64_t TS_ANY_VALUE =
    ((uint64_t{1} << OXL_MAX) - 1) & ~Kinds({OXL_0_END, OXL_NULLED});

static const Typeset_Entry Typesets[] = {
    {SYM_ANY_VALUE_X, TS_ANY_VALUE},
    {SYM_ANY_WORD_X, OXL_TS_WORD},
    {SYM_ANY_PATH_X, OXL_TS_PATH},
    {SYM_ANY_NUMBER_X, Kinds({OXL_DECIMAL, OXL_PERCENT, OXL_INTEGER})},
    {SYM_ANY_SCALAR_X, Kinds({
        OXL_DECIMAL, OXL_PERCENT, OXL_MONEY, OXL_CHAR, OXL_TIME,
        OXL_INTEGER, OXL_TUPLE, OXL_PAIR})},
    {SYM_ANY_SERIES_X, OXL_TS_SERIES},
    {SYM_ANY_STRING_X, Kinds({
        OXL_TEXT, OXL_FILE, OXL_EMAIL, OXL_URL, OXL_TAG, OXL_ISSUE})},
    {SYM_ANY_CONTEXT_X, Kinds({
        OXL_OBJECT, OXL_MODULE, OXL_ERROR, OXL_FRAME, OXL_PORT})},
    {SYM_ANY_ARRAY_X, OXL_TS_ARRAY},
    {0, 0}
};

static_assert(TS_ANY_VALUE == 0xFFFFFFFFFFFFC);
static_assert(OXL_TS_SERIES == (OXL_TS_ARRAY | Kinds({
    OXL_BINARY, OXL_TEXT, OXL_FILE, OXL_EMAIL, OXL_URL, OXL_TAG,
    OXL_ISSUE})));

OXLVAL *Root_Typesets = nullptr;
static OXLARR *Root_Typesets_Holder = nullptr;  // the singular array

// Each typeset goes into a new lib variable of its word, and all of them
// into a frozen block kept in a root cell.
void Startup_Typesets(void)
{
    OXL_ASSERT(Root_Typesets == nullptr);
    uint32_t dsp_orig = DSP;

    for (const Typeset_Entry *e = Typesets; e->sym != 0; ++e) {
        Init_Typeset_Cell(DS_PUSH(), e->bits);
        RELVAL *var = Append_Context(
            Lib_Context, nullptr,
            Canon_Of_Symbol(static_cast<uint16_t>(e->sym)));
        Copy_Cell_Value(var, KNOWN(DS_TOP));
    }

    OXLARR *a = Pop_Stack_Values_Core(dsp_orig, NODE_FLAG_MANAGED);
    Set_Series_Info(a, SERIES_INFO_FROZEN);

    // Kept as the embedding API keeps an unmanaged handle: a root singular
    // array with no owner frame, which the collector always marks.
    Root_Typesets_Holder = New_Singular_Array(NODE_FLAG_ROOT);
    LINK(Root_Typesets_Holder).node = nullptr;
    Root_Typesets = KNOWN(Init_Any_Series_At_Core(
        ARR_SINGLE(Root_Typesets_Holder), OXL_BLOCK, a, 0, nullptr));
}

void Shutdown_Typesets(void)
{
    OXL_ASSERT(Root_Typesets != nullptr);
    Free_Unmanaged_Series(Root_Typesets_Holder);
    Root_Typesets_Holder = nullptr;
    Root_Typesets = nullptr;
}


//=//// THE PARAMETER-SPEC LANGUAGE ///////////////////////////////////////=//

// Whether the tag's text (from its index) is exactly `text`; case matters.
static bool Tag_Is(const RELVAL *tag, const char *text)
{
    uint32_t size;
    const uint8_t *utf8 = Cell_UTF8_Size_At(&size, tag);
    return size == strlen(text) and memcmp(utf8, text, size) == 0;
}

static void Add_Tag_Bits(RELVAL *typeset, const RELVAL *tag)
{
    if (Tag_Is(tag, "..."))
        TYPE_SET(typeset, OXL_TS_VARIADIC);
    else if (Tag_Is(tag, "end"))
        TYPE_SET(typeset, OXL_0_END);
    else if (Tag_Is(tag, "blank"))
        TYPE_SET(typeset, OXL_TS_NOOP_IF_BLANK);
    else if (Tag_Is(tag, "opt"))
        TYPE_SET(typeset, OXL_NULLED);
    else if (Tag_Is(tag, "skip")) {
        if (KIND_BYTE_UNCHECKED(typeset) != OXL_P_HARD_QUOTE)
            Fail_Message("Only hard-quoted parameters are <skip>-able");
        TYPE_SET(typeset, OXL_TS_SKIPPABLE);
        TYPE_SET(typeset, OXL_0_END);
        TYPE_SET(typeset, OXL_NULLED);
    }
    else if (Tag_Is(tag, "dequote") or Tag_Is(tag, "requote"))
        TYPE_SET(typeset, OXL_TS_DEQUOTE_REQUOTE);
    else if (Tag_Is(tag, "const"))
        TYPE_SET(typeset, OXL_TS_CONST);
    else if (Tag_Is(tag, "modal")) {
        // Only a parameter has a class; a plain TYPESET! keeps its kind.
        if (IS_PARAM(typeset))
            *mutable_KIND_BYTE(typeset) = OXL_P_MODAL;
    }
    // Other tags (<local>, <with>, <void> ...) are the spec parser's.
}

// The quoted-word and quoted-path bits of a quoted datatype.
static void Add_Quoted_Datatype_Bit(RELVAL *typeset, const RELVAL *datatype)
{
    Oxl_Kind k = VAL_TYPE_KIND_OR_CUSTOM(datatype);
    if (k == OXL_WORD)
        TYPE_SET(typeset, OXL_TS_QUOTED_WORD);
    else if (k == OXL_PATH)
        TYPE_SET(typeset, OXL_TS_QUOTED_PATH);
    else
        Fail_Message("WORD!/PATH! quote typechecking only, use QUOTED!");
}

bool Add_Typeset_Bits_Core(
    RELVAL *typeset, const RELVAL *head, OXLSPEC *specifier
){
    OXL_ASSERT(CELL_KIND(typeset) == OXL_TYPESET);

    for (const RELVAL *item = head; NOT_END(item); ++item) {
        uint32_t depth = Quote_Depth_Of(item);
        const RELVAL *v = item;

        // A word, under any quotes, stands for its variable's value; the
        // quotes of the word count as the quotes of that value.
        if (CELL_KIND(VAL_UNESCAPED(item)) == OXL_WORD) {
            const RELVAL *word = VAL_UNESCAPED(item);
            if (Is_Word_Unbound(word))
                Fail_Not_Bound(word);
            if (IS_RELATIVE(word) and specifier == SPECIFIED)
                Fail_No_Relative(word);
            const RELVAL *var = Try_Word_Var(word, specifier);
            if (var == nullptr or KIND_BYTE(var) == OXL_NULLED)
                Fail_No_Value(word);
            v = var;
        }
        else
            depth = 0;  // a quoted item other than a word is looked at below

        uint8_t k = KIND_BYTE(v);
        if (k == OXL_TAG)
            Add_Tag_Bits(typeset, v);
        else if (k == OXL_DATATYPE) {
            if (depth == 0)
                TYPE_SET(typeset, VAL_TYPE_KIND_OR_CUSTOM(v));
            else if (depth == 1)
                Add_Quoted_Datatype_Bit(typeset, v);
            else
                Fail_Message(
                    "General type quoting not supported, use QUOTED!");
        }
        else if (k == OXL_TYPESET) {
            if (depth != 0)
                Fail_Message(
                    "General typeset quoting not supported, use QUOTED!");
            Set_Typeset_Bits(
                typeset, VAL_TYPESET_BITS(typeset) | VAL_TYPESET_BITS(v));
        }
        else if (k == OXL_SYM_WORD) {
            if (VAL_WORD_SYM(v) == SYM_REFINEMENT_X)
                TYPE_SET(typeset, OXL_TS_REFINEMENT_TYPE);
        }
        else if (k >= OXL_64 or k == OXL_QUOTED) {
            // lit-word! and lit-path! hold the quoted datatypes
            const RELVAL *inner = VAL_UNESCAPED(v);
            if (CELL_KIND(inner) != OXL_DATATYPE)
                Fail_Message(
                    "General typeset quoting not supported, use QUOTED!");
            Add_Quoted_Datatype_Bit(typeset, inner);
        }
        else
            Fail_Bad_Value(item);
    }
    return true;
}


//=//// TYPESET_TO_ARRAY //////////////////////////////////////////////////=//

OXLARR *Typeset_To_Array(const RELVAL *typeset)
{
    uint32_t dsp_orig = DSP;
    for (unsigned n = OXL_NULLED; n < OXL_MAX; ++n) {
        if (not TYPE_CHECK(typeset, n))
            continue;
        if (n == OXL_NULLED)
            Reset_Cell_Header_Tracked(DS_PUSH(), OXL_BLANK, 0);
        else if (n != OXL_CUSTOM)
            Init_Datatype_Cell(DS_PUSH(), static_cast<uint8_t>(n));
    }
    return Pop_Stack_Values(dsp_orig);
}


//=//// HOOKS /////////////////////////////////////////////////////////////=//

// Typesets have no order; equality takes all 64 bits, flags included.
int CT_Typeset(const RELVAL *a, const RELVAL *b, int mode)
{
    if (mode < 0)
        return -1;
    return VAL_TYPESET_BITS(a) == VAL_TYPESET_BITS(b) ? 1 : 0;
}

OXL_R MAKE_Typeset(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_TYPESET);
    if (opt_parent)
        Fail_Bad_Make_Parent(kind, opt_parent);

    if (KIND_BYTE(arg) == OXL_TYPESET)
        return Copy_Cell_Value(out, arg);

    if (KIND_BYTE(arg) != OXL_BLOCK)
        Fail_Bad_Make(kind, arg);

    OXLARR *a = Cell_Array(arg);
    if (VAL_INDEX(arg) > ARR_LEN(a))
        Fail_Past_End();

    Init_Typeset_Cell(out, 0);
    Add_Typeset_Bits_Core(
        out, ARR_AT(a, VAL_INDEX(arg)), Array_Cell_Specifier(arg));
    return out;
}

OXL_R TO_Typeset(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg)
{
    return MAKE_Typeset(out, kind, nullptr, arg);
}

// MOLD: make typeset! [<end> <opt> #[datatype! integer!] ...] (or in
// construction syntax), the datatypes in kind order; FORM: the inner part.
// Flag bits are never shown.
void MF_Typeset(OXLMOLD *mo, const RELVAL *v, bool form)
{
    if (not form) {
        Pre_Mold(mo, v);
        Append_Ascii(mo->series, "[");
    }
    uint32_t start_size = STR_SIZE(mo->series);

    if (TYPE_CHECK(v, OXL_0_END))
        Append_Ascii(mo->series, "<end> ");
    if (TYPE_CHECK(v, OXL_NULLED))
        Append_Ascii(mo->series, "<opt> ");
    for (unsigned n = OXL_VOID; n < OXL_MAX; ++n) {
        if (not TYPE_CHECK(v, n))
            continue;
        if (n == OXL_CUSTOM)  // shared by every extension type
            Append_Ascii(mo->series, "#[datatype! custom!]");
        else
            Mold_Value(mo, Datatype_From_Kind(static_cast<uint8_t>(n)));
        Append_Ascii(mo->series, " ");
    }

    // Trim the spaces written here (never text from before this mold).
    OXLSTR *s = mo->series;
    uint32_t size = STR_SIZE(s);
    uint32_t len = STR_LEN(s);
    while (size > start_size and STR_HEAD(s)[size - 1] == ' ') {
        --size;
        --len;
    }
    Set_String_Len_Size(s, len, size);

    if (not form) {
        Append_Ascii(mo->series, "]");
        End_Mold(mo);
    }
}

// COPY, INTERSECT, UNION, DIFFERENCE, COMPLEMENT and FIND.
OXL_R Typeset_Generic(OXLVAL *out, Oxl_Symbol verb, const RELVAL *const *args)
{
    const RELVAL *value = args[VERB_SUBJECT_SLOT];
    OXL_ASSERT(CELL_KIND(value) == OXL_TYPESET);
    uint64_t bits = VAL_TYPESET_BITS(value);

    switch (verb) {
      case SYM_COPY:
        return Copy_Cell_Value(out, value);

      case SYM_INTERSECT:
      case SYM_UNION:
      case SYM_DIFFERENCE: {
        const RELVAL *arg = args[VERB_SLOT(DIFFERENCE, value2)];
        if (KIND_BYTE(arg) != OXL_TYPESET)
            Fail_Bad_Value(arg);
        uint64_t other = VAL_TYPESET_BITS(arg);
        if (verb == SYM_INTERSECT)
            bits &= other;
        else if (verb == SYM_UNION)
            bits |= other;
        else
            bits ^= other;
        return Init_Typeset_Cell(out, bits);
      }

      case SYM_COMPLEMENT:
        return Init_Typeset_Cell(out, ~bits);

      case SYM_FIND: {
        // series, pattern, /part, /only, /case, /skip, /tail, /match,
        // /reverse, /last
        const RELVAL *pattern = args[VERB_SLOT(FIND, pattern)];
        if (KIND_BYTE(pattern) != OXL_DATATYPE)
            Fail_Bad_Value(pattern);
        static const uint32_t refused[] = {
            VERB_SLOT(FIND, part), VERB_SLOT(FIND, skip), VERB_SLOT(FIND, tail),
            VERB_SLOT(FIND, match), VERB_SLOT(FIND, reverse), VERB_SLOT(FIND, last)
        };
        for (uint32_t n : refused)
            if (KIND_BYTE(args[n]) != OXL_NULLED)
                Fail_Bad_Refines();
        if (TYPE_CHECK(value, VAL_TYPE_KIND_OR_CUSTOM(pattern)))
            return Init_Logic_Cell(out, true);
        return nullptr;
      }

      default:
        return R_UNHANDLED;
    }
}

OXL_R T_Typeset(OXLFRM *frame, const OXLVAL *verb)
{
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));
    const RELVAL *args[GENERIC_MAX_ARGS + 1];
    Read_Generic_Args(args, frame);
    return Typeset_Generic(FRM_OUT(frame), sym, args);
}

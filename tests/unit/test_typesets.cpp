// TYPESET!: the built-in typesets, the parameter-spec language that turns
// a type block into bits, and the TYPESET! hooks.

#include "types-fixture.hpp"

#include <initializer_list>

#include "sys-ext.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"

namespace {

using types_fixture::Local;

// The 1 is widened to uint64_t before the shift, since kinds and flags run past bit 31; as a plain
// int the shift would overflow. n must stay below 64.
constexpr uint64_t Bit(unsigned n) { return uint64_t{1} << n; }

// Bits 0 and 1 are left out, so any-value! alone admits neither END nor null. A spec has to add
// them with <end> and <opt>, which is why that case below expects ANY_VALUE | 3.
constexpr uint64_t ANY_VALUE = 0xFFFFFFFFFFFFC;  // kinds 2 to 51

// Spec builds the input arrays, Bits_Of_Spec feeds one to Add_Typeset_Bits_Core through a fresh
// parameter cell, and TearDown frees them. A test that needs the array before a trap is set calls
// the two halves itself instead of Bits_Of.
class Typesets : public TypesCore {
  protected:
    // A manual array of spec items written as text: <tag>, a number, a
    // word bound to lib with leading quotes ('word!), `image` for the
    // image extension type, `foo` for an unbound word.
    OXLARR *Spec(std::initializer_list<const char *> items) {
        OXLARR *a = New_Array_Core(static_cast<uint32_t>(items.size()) + 1, 0);
        for (const char *item : items) {
            RELVAL *cell = Alloc_Tail_Array(a);
            std::string text = item;
            if (text[0] == '<')
                String(cell, OXL_TAG, text.substr(1, text.size() - 2));
            else if (isdigit(static_cast<unsigned char>(text[0])))
                Init_Integer_Cell(cell, std::stoll(text));
            else if (text == "image")
                Copy_Cell_Value(cell, KNOWN(
                    ARR_AT(PG_Extension_Types, EXT_TYPE_IMAGE)));
            else if (text == "foo")
                Word(cell, "foo");
            else {
                // The count of leading quotes is also the offset of the word: "''word!" gives 2,
                // so word! is looked up and then quoted twice. Without quotes it is 0 and no level
                // is added. An item made only of quotes would give npos, so a spec must not have
                // one.
                size_t quotes = text.find_first_not_of('\'');
                Lib_Word(cell, text.c_str() + quotes);
                Add_Quote_Levels_Core(cell, static_cast<uint32_t>(quotes));
            }
        }
        specs.push_back(a);
        return a;
    }

    // The bits a parameter of the class gets from the spec items.
    uint64_t Bits_Of(std::initializer_list<const char *> items,
                     uint8_t pclass = OXL_P_NORMAL) {
        return Bits_Of_Spec(Spec(items), pclass);
    }

    static uint64_t Bits_Of_Spec(OXLARR *spec, uint8_t pclass = OXL_P_NORMAL) {
        Local param;
        // The cell starts with no bits, so what is read back comes from the items alone. The class
        // has to be set first, because <skip> is accepted or refused by it.
        Init_Param_Cell(&param, pclass, types_fixture::Spelling("arg"), 0);
        Add_Typeset_Bits_Core(&param, ARR_HEAD(spec), SPECIFIED);
        return VAL_TYPESET_BITS(&param);
    }

    void TearDown() override {
        // These arrays are unmanaged and have to be released by hand, before the base fixture is
        // taken down.
        for (OXLARR *a : specs)
            Free_Unmanaged_Series(a);
        TypesCore::TearDown();
    }

    // Owns each array that Spec returns until TearDown. A test must not free one itself, or it
    // would be freed twice.
    std::vector<OXLARR *> specs;
};

}  // namespace


TEST_F(Typesets, TheNineBuiltInTypesetsAreInLibAndInTheRootBlock)
{
    struct Case { const char *word; uint64_t bits; };
    // The order is that of the root block, which the loop below relies on. The masks are runs of
    // kinds: 0x0FC00000 is bits 22 to 27, 0x0FE00000 adds bit 21, and 0x1F0000000 is bits 28 to
    // 32. So any-series! is any-string!, any-array! and kind 21 together.
    const Case cases[] = {
        {"any-value!", ANY_VALUE},
        {"any-word!", Bit(37) | Bit(41) | Bit(45) | Bit(49)},
        {"any-path!", Bit(36) | Bit(40) | Bit(44) | Bit(48)},
        {"any-number!", Bit(5) | Bit(6) | Bit(11)},
        {"any-scalar!", Bit(5) | Bit(6) | Bit(7) | Bit(8) | Bit(9) | Bit(11)
                        | Bit(12) | Bit(13)},
        {"any-series!", 0x0FE00000ull | Bit(34) | Bit(35) | Bit(38) | Bit(39)
                        | Bit(42) | Bit(43) | Bit(46) | Bit(47)},
        {"any-string!", 0x0FC00000ull},
        {"any-context!", 0x1F0000000ull},
        {"any-array!", Bit(34) | Bit(35) | Bit(38) | Bit(39) | Bit(42)
                       | Bit(43) | Bit(46) | Bit(47)},
    };
    ASSERT_EQ(OXL_BLOCK, KIND_BYTE(Root_Typesets));
    OXLARR *block = Cell_Array(Root_Typesets);
    EXPECT_TRUE(Get_Series_Info(block, SERIES_INFO_FROZEN));
    ASSERT_EQ(9u, ARR_LEN(block));

    uint32_t i = 0;
    for (const Case &c : cases) {
        Local word;
        Lib_Word(&word, c.word);
        const RELVAL *var = Try_Word_Var(&word, SPECIFIED);
        ASSERT_EQ(OXL_TYPESET, KIND_BYTE(var)) << c.word;
        EXPECT_EQ(c.bits, VAL_TYPESET_BITS(var)) << c.word;
        // The index moves on once per case, as EXPECT_EQ evaluates its arguments a single time.
        EXPECT_EQ(c.bits, VAL_TYPESET_BITS(ARR_AT(block, i++))) << c.word;
    }
}

TEST_F(Typesets, SpecItemsBecomeBits)
{
    // The lists stay valid because each is initialised in place within the declaration of cases,
    // which keeps its backing array alive as long as cases. A list assigned to a Case later would
    // dangle.
    struct Case {
        std::initializer_list<const char *> items;
        uint8_t pclass;
        uint64_t bits;
    };
    // Bits from 52 up are flags and not datatypes. Several spellings share one: 'word! and
    // lit-word! both give 57, lit-path! and 'path! both give 58, and <dequote> and <requote> both
    // give 60. <skip> also lets in END and null, hence the 3. Tags are matched by case, so <OPT>
    // adds nothing.
    const Case cases[] = {
        {{"<opt>", "<end>", "any-value!"}, OXL_P_NORMAL, ANY_VALUE | 3},
        {{"integer!", "decimal!"}, OXL_P_NORMAL, Bit(5) | Bit(11)},
        {{"<skip>", "integer!"}, OXL_P_HARD_QUOTE, Bit(53) | 3 | Bit(11)},
        {{"'word!", "blank!"}, OXL_P_NORMAL, Bit(57) | Bit(3)},
        {{"lit-word!", "lit-path!", "'path!"}, OXL_P_NORMAL, Bit(57) | Bit(58)},
        {{"refinement!", "action!"}, OXL_P_NORMAL, Bit(61) | Bit(50)},
        {{"<...>", "<blank>", "<const>"}, OXL_P_NORMAL,
         Bit(52) | Bit(56) | Bit(62)},
        {{"<dequote>"}, OXL_P_NORMAL, Bit(60)},
        {{"<requote>"}, OXL_P_NORMAL, Bit(60)},
        {{"<OPT>", "<local>", "<with>"}, OXL_P_NORMAL, 0},
        {{"image"}, OXL_P_NORMAL, Bit(OXL_CUSTOM)},
    };
    // The failure message reads the first item, so no case may have an empty list.
    for (const Case &c : cases)
        EXPECT_EQ(c.bits, Bits_Of(c.items, c.pclass))
            << "first item " << *c.items.begin();
}

TEST_F(Typesets, ModalTagMakesAParameterModal)
{
    Local param;
    Init_Param_Cell(&param, OXL_P_NORMAL, types_fixture::Spelling("arg"), 0);
    Add_Typeset_Bits_Core(&param, ARR_HEAD(Spec({"<modal>", "logic!"})),
                          SPECIFIED);
    // The class is kept in the kind byte, where a plain typeset has OXL_TYPESET, so only CELL_KIND
    // still shows a typeset here. <modal> changes that byte and sets no bit of its own.
    EXPECT_EQ(OXL_P_MODAL, KIND_BYTE_UNCHECKED(&param));
    EXPECT_EQ(OXL_TYPESET, CELL_KIND(&param));
    EXPECT_EQ(Bit(OXL_LOGIC), VAL_TYPESET_BITS(&param));

    // A plain TYPESET! has no class to change.
    Local typeset;
    Init_Typeset_Cell(&typeset, 0);
    Add_Typeset_Bits_Core(&typeset, ARR_HEAD(Spec({"<modal>"})), SPECIFIED);
    EXPECT_EQ(OXL_TYPESET, KIND_BYTE(&typeset));
}

TEST_F(Typesets, BadSpecItemsFailWithTheirMessages)
{
    struct Case {
        std::initializer_list<const char *> items;
        const char *message;
    };
    // The <skip> case fails only because Bits_Of_Spec defaults to OXL_P_NORMAL; the same items
    // pass above with OXL_P_HARD_QUOTE.
    const Case cases[] = {
        {{"<skip>", "integer!"}, "Only hard-quoted parameters are <skip>-able"},
        {{"'integer!"}, "WORD!/PATH! quote typechecking only, use QUOTED!"},
        {{"''word!"}, "General type quoting not supported, use QUOTED!"},
        {{"'any-number!"}, "General typeset quoting not supported, use QUOTED!"},
        {{"integer!", "10"}, "Script/bad-value"},
        {{"foo"}, "Script/not-bound"},
        {{"custom!"}, "Script/no-value"},
    };
    for (const Case &c : cases) {
        std::string expected = c.message;
        // A slash without a space marks an error id such as Script/bad-value, which is compared as
        // it stands. Other text is a bare message, which Failure reports after "_/_ ". The space
        // test is needed for "WORD!/PATH! quote typechecking only...", which has a slash but is no
        // id.
        if (expected.find('/') == std::string::npos
            or expected.find(' ') != std::string::npos)
            expected = "_/_ " + expected;
        OXLARR *spec = Spec(c.items);  // made outside the trap, which
                                       // would free it on the way out
        EXPECT_EQ(expected, Failure([&] { Bits_Of_Spec(spec); }))
            << "first item " << *c.items.begin();
    }
}

TEST_F(Typesets, HooksOnTypesets)
{
    Local number, word, out, arg;
    Init_Typeset_Cell(&number, Bit(5) | Bit(6) | Bit(11));
    Init_Typeset_Cell(&word, Bit(41) | Bit(OXL_TS_QUOTED_WORD));
    // Slot 2 holds the typeset acted on and slot 3 the second operand; COPY and COMPLEMENT need
    // only the first.
    const RELVAL *args[GENERIC_MAX_ARGS + 1] = {};
    args[2] = &number;
    args[3] = &word;

    struct Case { Oxl_Symbol verb; uint64_t bits; };
    // The operands share no bit, so INTERSECT gives 0 and DIFFERENCE equals UNION. That DIFFERENCE
    // keeps bits 41 and 57, found only in the second operand, shows it is symmetric. COMPLEMENT
    // flips all 64 bits, flags included.
    const Case cases[] = {
        {SYM_COPY, Bit(5) | Bit(6) | Bit(11)},
        {SYM_UNION, Bit(5) | Bit(6) | Bit(11) | Bit(41) | Bit(57)},
        {SYM_INTERSECT, 0},
        {SYM_DIFFERENCE, Bit(5) | Bit(6) | Bit(11) | Bit(41) | Bit(57)},
        {SYM_COMPLEMENT, ~(Bit(5) | Bit(6) | Bit(11))},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(&out, Typeset_Generic(&out, c.verb, args)) << c.verb;
        EXPECT_EQ(c.bits, VAL_TYPESET_BITS(&out)) << c.verb;
    }

    // Complementing twice gives the typeset back, flags and all.
    args[2] = &word;
    Typeset_Generic(&out, SYM_COMPLEMENT, args);
    Local twice;
    args[2] = &out;
    Typeset_Generic(&twice, SYM_COMPLEMENT, args);
    EXPECT_EQ(1, CT_Typeset(&twice, &word, CT_MODE_STRICT));
    EXPECT_EQ(0, CT_Typeset(&twice, &number, CT_MODE_LOOSE));
    // Ordering is not defined for typesets: the answer is -1 even though the two are equal,
    // distinct from the 0 for unequal.
    EXPECT_EQ(-1, CT_Typeset(&twice, &word, CT_MODE_GREATER));

    args[2] = &number;
    // An unknown verb is handed back as a marker and raises no error, unlike the bad operand
    // below.
    EXPECT_EQ(R_UNHANDLED, Typeset_Generic(&out, SYM_APPEND, args));

    Init_Integer_Cell(&arg, 1);
    args[3] = &arg;
    EXPECT_EQ("Script/bad-value",
              Failure([&] { Typeset_Generic(&out, SYM_UNION, args); }));
}

TEST_F(Typesets, FindTestsTheBitOfADatatype)
{
    Local number, pattern, out, null, on;
    Init_Typeset_Cell(&number, Bit(5) | Bit(6) | Bit(11));
    Reset_Cell_Header_Tracked(&null, OXL_NULLED, 0);
    const RELVAL *args[GENERIC_MAX_ARGS + 1];
    // FIND looks at the refinement slots, so each one starts at a nulled cell, meaning not given.
    for (const RELVAL *&a : args)
        a = &null;
    args[2] = &number;
    args[3] = &pattern;

    // The lib variable at the index of a kind's number holds that kind's datatype.
    Copy_Cell_Value(&pattern, KNOWN(CTX_VAR(Lib_Context, OXL_INTEGER)));
    EXPECT_EQ(&out, Typeset_Generic(&out, SYM_FIND, args));
    EXPECT_TRUE(VAL_LOGIC(&out));

    Copy_Cell_Value(&pattern, KNOWN(CTX_VAR(Lib_Context, OXL_TEXT)));
    // A miss gives null and not a false LOGIC!.
    EXPECT_EQ(nullptr, Typeset_Generic(&out, SYM_FIND, args));

    // /only and /case are ignored; /part, /skip, /tail, /match, /reverse
    // and /last are refused.
    Init_Logic_Cell(&on, true);
    args[5] = &on;
    args[6] = &on;
    EXPECT_EQ(nullptr, Typeset_Generic(&out, SYM_FIND, args));
    for (uint32_t n : {4u, 7u, 8u, 9u, 10u, 11u}) {
        args[n] = &on;
        EXPECT_EQ("Script/bad-refines",
                  Failure([&] { Typeset_Generic(&out, SYM_FIND, args); }));
        // Cleared again so that each refinement is refused on its own account.
        args[n] = &null;
    }

    // 11 is the kind number of integer!, whose bit is set in this typeset, yet a bare number is
    // not taken for a datatype.
    Init_Integer_Cell(&pattern, 11);
    EXPECT_EQ("Script/bad-value",
              Failure([&] { Typeset_Generic(&out, SYM_FIND, args); }));
}

TEST_F(Typesets, MakeFromABlockOrATypeset)
{
    Local block, out, copy;
    OXLARR *spec = Spec({"text!", "integer!", "decimal!"});
    // The block gets a copy, so it does not share the array that TearDown frees by hand. It starts
    // at index 1, which skips text!.
    Init_Any_Series_At_Core(&block, OXL_BLOCK,
        Copy_Array_At_Extra_Shallow(spec, 0, SPECIFIED, 0, 0), 1, nullptr);
    EXPECT_EQ(&out, MAKE_Typeset(&out, OXL_TYPESET, nullptr, &block));
    EXPECT_EQ(Bit(5) | Bit(11), VAL_TYPESET_BITS(&out));  // from the index

    EXPECT_EQ(&copy, TO_Typeset(&copy, OXL_TYPESET, &out));
    EXPECT_EQ(1, CT_Typeset(&copy, &out, CT_MODE_STRICT));

    *Cell_Index_Ref(&block) = 4;
    // The array has 3 items, so index 4 lies beyond its tail.
    EXPECT_EQ("Script/past-end", Failure([&] {
        MAKE_Typeset(&out, OXL_TYPESET, nullptr, &block);
    }));
    EXPECT_EQ("Script/bad-make-parent", Failure([&] {
        MAKE_Typeset(&out, OXL_TYPESET, &copy, &copy);
    }));
    Init_Integer_Cell(&block, 3);
    EXPECT_EQ("Script/bad-make-arg", Failure([&] {
        TO_Typeset(&out, OXL_TYPESET, &block);
    }));
}

TEST_F(Typesets, ToArrayListsBlankForNullThenTheDatatypes)
{
    Local ts;
    Init_Typeset_Cell(&ts, 1 | Bit(1) | Bit(11) | Bit(5) | Bit(OXL_CUSTOM)
                           | Bit(OXL_TS_CONST));
    OXLARR *a = Typeset_To_Array(&ts);
    ASSERT_EQ(3u, ARR_LEN(a));  // END, CUSTOM! and flag bits not listed
    EXPECT_EQ(OXL_BLANK, KIND_BYTE(ARR_AT(a, 0)));
    EXPECT_EQ(OXL_DECIMAL, VAL_TYPE_KIND(ARR_AT(a, 1)));
    EXPECT_EQ(OXL_INTEGER, VAL_TYPE_KIND(ARR_AT(a, 2)));
    // The result comes back unmanaged and is not in specs, so it is freed here.
    Free_Unmanaged_Series(a);
}

TEST_F(Typesets, MoldsListTheDatatypesInKindOrder)
{
    Local ts, block, out;
    // Given with integer! first, but decimal! is kind 5 and integer! kind 11, so the molds list
    // decimal! first: the typeset keeps bits and no order.
    OXLARR *spec = Spec({"integer!", "decimal!"});
    Init_Any_Series_At_Core(&block, OXL_BLOCK,
        Copy_Array_At_Extra_Shallow(spec, 0, SPECIFIED, 0, 0), 0, nullptr);
    MAKE_Typeset(&ts, OXL_TYPESET, nullptr, &block);

    EXPECT_EQ("make typeset! [#[datatype! decimal!] #[datatype! integer!]]",
              Molded(&ts));
    EXPECT_EQ("#[typeset! [#[datatype! decimal!] #[datatype! integer!]]]",
              Molded(&ts, false, MOLD_FLAG_CONSTRUCT));
    EXPECT_EQ("#[datatype! decimal!] #[datatype! integer!]",
              Molded(&ts, true));

    struct Case { uint64_t bits; const char *mold; };
    // Flag bits are left out, so a typeset of flags alone molds as empty. END and CUSTOM! do
    // appear here, although Typeset_To_Array drops them, and null shows as <opt> where the array
    // has a blank.
    const Case cases[] = {
        {0, "make typeset! []"},
        {Bit(OXL_TS_CONST) | Bit(OXL_TS_REFINEMENT), "make typeset! []"},
        {3 | Bit(OXL_CUSTOM),
         "make typeset! [<end> <opt> #[datatype! custom!]]"},
        {Bit(OXL_NULLED) | Bit(OXL_QUOTED),
         "make typeset! [<opt> #[datatype! quoted!]]"},
    };
    for (const Case &c : cases) {
        Init_Typeset_Cell(&ts, c.bits);
        EXPECT_EQ(c.mold, Molded(&ts));
    }
    Init_Typeset_Cell(&ts, 0);
    EXPECT_EQ("", Molded(&ts, true));
}

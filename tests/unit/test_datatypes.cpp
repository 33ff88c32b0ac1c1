// The hook table, the datatype registry in the lib context, extension
// types hooked and unhooked, the DATATYPE! hooks, and the hooks of VOID!,
// BLANK! and HANDLE!.

#include "types-fixture.hpp"

#include <functional>

#include "sys-ext.hpp"
#include "sys-path.hpp"
#include "sys-port.hpp"
#include "sys-mold.hpp"
#include "datatypes/sys-handle.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-varargs.hpp"

namespace {

using types_fixture::Local;

// Two rows match when all seven pointers are identical, the reserved slot included. A field added
// to the row type must be added here too, or rows that differ in it would pass as equal.
bool Row_Is(const Kind_Hook_Row &a, const Kind_Hook_Row &b) {
    return a.generic == b.generic and a.compare == b.compare
        and a.path == b.path and a.make == b.make and a.to == b.to
        and a.mold == b.mold and a.reserved == b.reserved;
}

}  // namespace


//=//// THE HOOK TABLE ////////////////////////////////////////////////////=//

TEST(HookTable, EveryKindHasAFullRowAndTheReservedSlotIsNull)
{
    for (unsigned k = 0; k < OXL_MAX; ++k) {
        const Kind_Hook_Row &row = Kind_Hook_Table[k];
        EXPECT_EQ(nullptr, row.reserved) << k;
        // Kinds below OXL_VOID must have no hooks at all, and kinds from it upward must have all
        // six. Comparing each pointer test with this flag checks both directions, so a stray hook
        // on a low kind fails as surely as a gap in a later row.
        bool present = k >= OXL_VOID;
        EXPECT_EQ(present, row.generic != nullptr) << k;
        EXPECT_EQ(present, row.compare != nullptr) << k;
        EXPECT_EQ(present, row.path != nullptr) << k;
        EXPECT_EQ(present, row.make != nullptr) << k;
        EXPECT_EQ(present, row.to != nullptr) << k;
        EXPECT_EQ(present, row.mold != nullptr) << k;
    }
}

TEST(HookTable, RowsOfTheBuiltTypes)
{
    struct Case { unsigned kind; Kind_Hook_Row row; };
    // The initializers follow the row's field order: generic, compare, path, make, to, mold, then
    // the reserved null. OXL_CUSTOM and OXL_EVENT differ on purpose: the first has the plain
    // failing hooks, the second the row used for types whose extension is not loaded.
    const Case cases[] = {
        {OXL_VOID, {T_Unit, CT_Unit, PD_Fail, MAKE_Fail, TO_Fail, MF_Void, nullptr}},
        {OXL_BLANK, {T_Unit, CT_Unit, PD_Blank, MAKE_Fail, TO_Fail, MF_Blank, nullptr}},
        {OXL_DATATYPE, {T_Datatype, CT_Datatype, PD_Fail, MAKE_Datatype,
                        TO_Datatype, MF_Datatype, nullptr}},
        {OXL_TYPESET, {T_Typeset, CT_Typeset, PD_Fail, MAKE_Typeset,
                       TO_Typeset, MF_Typeset, nullptr}},
        {OXL_HANDLE, {T_Handle, CT_Handle, PD_Fail, MAKE_Fail, TO_Fail,
                      MF_Handle, nullptr}},
        {OXL_CUSTOM, {T_Fail, CT_Fail, PD_Fail, MAKE_Fail, TO_Fail, MF_Fail,
                      nullptr}},
        {OXL_EVENT, Unhooked_Row},
        {OXL_VARARGS, {T_Varargs, CT_Varargs, PD_Varargs, MAKE_Varargs,
                       TO_Varargs, MF_Varargs, nullptr}},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(Row_Is(c.row, Kind_Hook_Table[c.kind])) << c.kind;

    // Path steps fail on the types that have none.
    for (unsigned k : {4, 5, 6, 7, 8, 11, 37, 41, 45, 49})
        EXPECT_EQ(PD_Fail, Kind_Hook_Table[k].path) << k;

    // Mold hooks that came ahead of the rest of their rows.
    struct Mold_Case { unsigned kind; MF_Hook mold; };
    // Only the mold field is compared for these kinds, so this table says nothing about their
    // other hooks. One function may serve several kinds, as MF_String does for OXL_TEXT and
    // OXL_ISSUE.
    const Mold_Case molds[] = {
        {OXL_LOGIC, MF_Logic}, {OXL_DECIMAL, MF_Decimal},
        {OXL_PERCENT, MF_Percent}, {OXL_CHAR, MF_Char},
        {OXL_INTEGER, MF_Integer}, {OXL_TEXT, MF_String},
        {OXL_ISSUE, MF_String}, {OXL_SYM_BLOCK, MF_Array},
        {OXL_GET_GROUP, MF_Array}, {OXL_SET_PATH, MF_Path},
        {OXL_SYM_WORD, MF_Sym_word}, {OXL_WORD, MF_Word},
        {OXL_SET_WORD, MF_Set_word}, {OXL_GET_WORD, MF_Get_word},
    };
    for (const Mold_Case &c : molds)
        EXPECT_EQ(c.mold, Kind_Hook_Table[c.kind].mold) << c.kind;

    // TO FRAME! and TO QUOTED! always fail; a quoted value has no mold hook.
    EXPECT_EQ(TO_Unit, Kind_Hook_Table[OXL_FRAME].to);
    EXPECT_EQ(TO_Unit, Kind_Hook_Table[OXL_QUOTED].to);
    EXPECT_EQ(MF_Fail, Kind_Hook_Table[OXL_QUOTED].mold);
}

// PORT! has hooks of its own, and the path steps and mold of the contexts.
TEST(HookTable, PortRowHoldsThePortHooks)
{
    const Kind_Hook_Row &row = Kind_Hook_Table[OXL_PORT];
    EXPECT_EQ(row.generic, T_Port);
    EXPECT_EQ(row.compare, CT_Port);
    EXPECT_EQ(row.path, PD_Context);
    EXPECT_EQ(row.make, MAKE_Port);
    EXPECT_EQ(row.to, TO_Port);
    EXPECT_EQ(row.mold, MF_Context);
}

//=//// THE REGISTRY //////////////////////////////////////////////////////=//

using Registry = TypesCore;

// The hooks are called directly, with null in place of the frame, path state or mold. That works
// only while each one raises its error before it reads those arguments.
TEST_F(Registry, FailingHooksCarryTheirMessages)
{
    Local a;
    // One blank cell stands in for output, value and argument alike. The messages do not depend on
    // what it holds; even CT_Handle refuses before it matters that the cell is no handle.
    Reset_Cell_Header_Tracked(&a, OXL_BLANK, 0);
    struct Case { std::function<void()> call; const char *message; };
    const Case cases[] = {
        {[&] { T_Fail(nullptr, &a); },
         "Datatype does not have a dispatcher registered."},
        {[&] { CT_Fail(&a, &a, 1); }, "Cannot compare type"},
        {[&] { MAKE_Fail(&a, OXL_BLANK, nullptr, &a); },
         "Datatype does not have a MAKE handler registered"},
        {[&] { TO_Fail(&a, OXL_BLANK, &a); }, "Cannot convert to datatype"},
        {[&] { MF_Fail(nullptr, &a, false); },
         "Cannot MOLD or FORM datatype."},
        {[&] { T_Unhooked(nullptr, &a); },
         "Datatype does not have its OXLTYPE() handler loaded by extension"},
        {[&] { CT_Unhooked(&a, &a, 0); },
         "Datatype does not have type comparison handler registered"},
        {[&] { PD_Unhooked(nullptr, &a, nullptr); },
         "Datatype is provided by an extension which is not loaded."},
        {[&] { MAKE_Unhooked(&a, OXL_CUSTOM, nullptr, &a); },
         "Datatype is provided by an extension that's not currently loaded"},
        {[&] { TO_Unhooked(&a, OXL_CUSTOM, &a); },
         "Datatype does not have extension with a TO handler registered"},
        {[&] { MF_Unhooked(nullptr, &a, true); },
         "Datatype does not have extension with a MOLD handler registered"},
        {[&] { CT_Handle(&a, &a, 1); },
         "Currently comparing HANDLE! types is not allowed."},
    };
    // The expected prefix is what Failure gives for these errors, which carry a message but no
    // category or id. The closures hold the cell by reference, so they must run while it is in
    // scope, as they do here.
    for (const Case &c : cases)
        EXPECT_EQ(std::string("_/_ ") + c.message, Failure(c.call));
}

// A kind's number is also its symbol number and its index in the lib context, so code can go from
// one to the other without a search. This test holds the three together.
TEST_F(Registry, LibHoldsTheDatatypeOfEachKindAtItsSymbolNumber)
{
    EXPECT_EQ(OXL_NULLED, KIND_BYTE(CTX_VAR(Lib_Context, 1)));
    // Index OXL_CUSTOM keeps its place in lib so that later kinds stay aligned, but its variable
    // is null because no single datatype stands for all extension types.
    EXPECT_EQ(OXL_NULLED, KIND_BYTE(CTX_VAR(Lib_Context, OXL_CUSTOM)));
    for (unsigned n = OXL_VOID; n < OXL_MAX; ++n) {
        // The key is checked before custom! is skipped: its symbol must be in place although its
        // variable holds no datatype.
        EXPECT_EQ(n, CTX_KEY_SYM(Lib_Context, n));
        if (n == OXL_CUSTOM)
            continue;
        const RELVAL *var = CTX_VAR(Lib_Context, n);
        // An assertion that stops the test, since the lines below read the cell as a datatype.
        ASSERT_EQ(OXL_DATATYPE, KIND_BYTE(var)) << n;
        EXPECT_EQ(n, VAL_TYPE_KIND(var));
        EXPECT_TRUE(GET_CELL_FLAG(var, PROTECTED)) << n;
        // A built-in datatype has a node in its first slot and none in its second. An extension
        // type sets the second flag as well, for its record.
        EXPECT_TRUE(GET_CELL_FLAG(var, FIRST_IS_NODE));
        EXPECT_FALSE(GET_CELL_FLAG(var, SECOND_IS_NODE));
    }

    // The catalog: the 49 type words in kind order, custom! left out.
    ASSERT_EQ(49u, ARR_LEN(catalog));
    // Here n walks the kinds while i walks the catalog. They advance together until n reaches
    // OXL_CUSTOM, which is stepped over; from there n is one further ahead of i.
    unsigned n = OXL_VOID;
    for (uint32_t i = 0; i < ARR_LEN(catalog); ++i, ++n) {
        if (n == OXL_CUSTOM)
            ++n;
        EXPECT_EQ(n, VAL_WORD_SYM(ARR_AT(catalog, i)));
    }
}

TEST_F(Registry, LitWordLitPathAndRefinementFollowTheKinds)
{
    // Context indexes start at 1, so the kinds fill 1 to OXL_MAX - 1 and the three extra words
    // take OXL_MAX to OXL_MAX + 2. Taking the 9 typesets off the length must leave exactly that;
    // adding a typeset means changing the 9.
    ASSERT_EQ(OXL_MAX + 2u, CTX_LEN(Lib_Context) - 9);  // then the typesets

    const RELVAL *lit_word = CTX_VAR(Lib_Context, OXL_MAX);
    EXPECT_EQ(SYM_LIT_WORD_X, CTX_KEY_SYM(Lib_Context, OXL_MAX));
    // The variable is a datatype under one quote level: the WORD! datatype, quoted. CELL_KIND is
    // used because it looks beneath the quote.
    EXPECT_EQ(1u, Quote_Depth_Of(lit_word));
    EXPECT_EQ(OXL_DATATYPE, CELL_KIND(lit_word));
    EXPECT_EQ(OXL_WORD, VAL_TYPE_KIND(lit_word));

    const RELVAL *lit_path = CTX_VAR(Lib_Context, OXL_MAX + 1);
    EXPECT_EQ(SYM_LIT_PATH_X, CTX_KEY_SYM(Lib_Context, OXL_MAX + 1));
    EXPECT_EQ(1u, Quote_Depth_Of(lit_path));
    EXPECT_EQ(OXL_PATH, VAL_TYPE_KIND(lit_path));

    const RELVAL *refinement = CTX_VAR(Lib_Context, OXL_MAX + 2);
    EXPECT_EQ(SYM_REFINEMENT_X, CTX_KEY_SYM(Lib_Context, OXL_MAX + 2));
    // Unlike the two before it, this variable is no datatype. It is an unbound OXL_SYM_WORD that
    // spells its own key.
    EXPECT_EQ(OXL_SYM_WORD, KIND_BYTE(refinement));
    EXPECT_EQ(SYM_REFINEMENT_X, VAL_WORD_SYM(refinement));
    EXPECT_TRUE(Is_Word_Unbound(refinement));
}

// Extension types share the kind OXL_CUSTOM, so it is the record each one points to that tells
// them apart.
TEST_F(Registry, ExtensionTypesStartUnhookedWithRecordsOfTheirOwn)
{
    ASSERT_EQ(EXT_TYPE_COUNT, ARR_LEN(PG_Extension_Types));
    for (uint32_t i = 0; i < EXT_TYPE_COUNT; ++i) {
        const RELVAL *type = ARR_AT(PG_Extension_Types, i);
        EXPECT_EQ(OXL_DATATYPE, KIND_BYTE(type));
        // The plain kind accessor is avoided here in favour of the one whose name allows for
        // custom types.
        EXPECT_EQ(OXL_CUSTOM, VAL_TYPE_KIND_OR_CUSTOM(type));
        EXPECT_TRUE(GET_CELL_FLAG(type, SECOND_IS_NODE));
        EXPECT_EQ(PG_Empty_Array, VAL_TYPE_SPEC(type));
        OXLCUST *cust = VAL_TYPE_CUSTOM(type);
        EXPECT_TRUE(IS_SER_MANAGED(cust));
        EXPECT_TRUE(Row_Is(Unhooked_Row, *CUST_ROW(cust)));
        // The way back from a record must reach the very cell in the extension array, not an equal
        // copy, so pointers are compared.
        EXPECT_EQ(type, Datatype_From_Custom_Type(cust));
        // Each record is compared with those before it, which covers every pair once: the third
        // type, at index 2, is checked against 0 and 1.
        for (uint32_t j = 0; j < i; ++j)
            EXPECT_NE(cust, VAL_TYPE_CUSTOM(ARR_AT(PG_Extension_Types, j)));
    }
}

TEST_F(Registry, UrlsNameTheExtensionTypesInAnyLetterCase)
{
    Local url;
    String(&url, OXL_URL, "HTTP://Datatypes.Oxlan.Info/Image");
    // Case is ignored in both the host and the type name, and the result is the registry's own
    // cell.
    EXPECT_EQ(ARR_AT(PG_Extension_Types, EXT_TYPE_IMAGE), Datatype_From_Url(&url));
    String(&url, OXL_URL, "http://datatypes.oxlan.info/struct");
    EXPECT_EQ(ARR_AT(PG_Extension_Types, EXT_TYPE_STRUCT), Datatype_From_Url(&url));
    // A name that merely begins with a known one must not match, so "images" is not taken for
    // "image". The bare address with an empty name must give null too.
    String(&url, OXL_URL, "http://datatypes.oxlan.info/images");
    EXPECT_EQ(nullptr, Datatype_From_Url(&url));
    String(&url, OXL_URL, "http://datatypes.oxlan.info/");
    EXPECT_EQ(nullptr, Datatype_From_Url(&url));
}

// The six stubs exist for their addresses: the tests register them and then look for the same
// pointers in the record's row. None of the checks depends on what they return.
OXL_R Test_Generic(OXLFRM *, const OXLVAL *) { return nullptr; }
int Test_Compare(const RELVAL *, const RELVAL *, int) { return 1; }
OXL_R Test_Path(OXLPVS *, const RELVAL *, const OXLVAL *) { return nullptr; }
OXL_R Test_Make(OXLVAL *out, Oxl_Kind, const OXLVAL *, const OXLVAL *) { return out; }
OXL_R Test_To(OXLVAL *out, Oxl_Kind, const OXLVAL *) { return out; }
void Test_Mold(OXLMOLD *, const RELVAL *, bool) {}

// Hooking fills the row of a record that already exists and unhooking puts the unhooked row back.
// The record itself stays the same throughout, so values pointing to it remain attached to their
// type.
TEST_F(Registry, HookingAndUnhookingMoveARecordBetweenItsTwoStates)
{
    // Note the argument order: path comes before compare here, while the row stores compare before
    // path. Two hooks swapped by mistake would show up in the row check below.
    OXLCUST *cust = Hook_Datatype(
        "http://datatypes.oxlan.info/VECTOR", "vectors",
        Test_Generic, Test_Path, Test_Compare, Test_Make, Test_To, Test_Mold);
    // The record handed back is the one the registry's datatype held already, found although the
    // name is in capitals.
    EXPECT_EQ(VAL_TYPE_CUSTOM(ARR_AT(PG_Extension_Types, EXT_TYPE_VECTOR)), cust);

    // The row is in row order, whatever the order of the arguments.
    const Kind_Hook_Row hooked = {Test_Generic, Test_Compare, Test_Path,
                                  Test_Make, Test_To, Test_Mold, nullptr};
    EXPECT_TRUE(Row_Is(hooked, *CUST_ROW(cust)));

    // A value of the type reaches its hooks through its record.
    Local v;
    // A custom value is built by hand: the header gives only the kind OXL_CUSTOM, and the extra
    // slot must then hold the record. Without that pointer there would be no way from the value to
    // its hooks.
    Reset_Cell_Header_Tracked(&v, OXL_CUSTOM, 0);
    EXTRA(Any, &v).node = NOD(cust);
    EXPECT_EQ(CUST_ROW(cust), Hook_Row_For_Type_Of(&v));
    EXPECT_EQ(CUST_ROW(cust),
              Hook_Row_For_Datatype(ARR_AT(PG_Extension_Types, EXT_TYPE_VECTOR)));
    // A built-in datatype takes the other branch and gets its fixed row in the hook table.
    EXPECT_EQ(&Kind_Hook_Table[OXL_TYPESET], Hook_Row_For_Datatype(
        CTX_VAR(Lib_Context, OXL_TYPESET)));

    // Another type stays unhooked.
    EXPECT_TRUE(Row_Is(Unhooked_Row, *CUST_ROW(VAL_TYPE_CUSTOM(
        ARR_AT(PG_Extension_Types, EXT_TYPE_IMAGE)))));

    // The second attempt spells the name in lower case, which shows that the check is on the type
    // found and not on the text given.
    EXPECT_EQ("_/_ Extension type already registered", Failure([&] {
        Hook_Datatype("http://datatypes.oxlan.info/vector", "", Test_Generic,
                      Test_Path, Test_Compare, Test_Make, Test_To, Test_Mold);
    }));

    // The caller gets the address of the record's own row, and by then it has been reset to the
    // unhooked state.
    Kind_Hook_Row *row = Unhook_Datatype(cust);
    EXPECT_EQ(CUST_ROW(cust), row);
    EXPECT_TRUE(Row_Is(Unhooked_Row, *row));

    // Unhooking needs a hooked type: a second call in a row is an error, not a no-op.
    EXPECT_EQ("_/_ Extension type not registered to unhook",
              Failure([&] { Unhook_Datatype(cust); }));

    // Once unhooked it can be hooked again.
    EXPECT_EQ(cust, Hook_Datatype(
        "http://datatypes.oxlan.info/vector", nullptr, Test_Generic,
        Test_Path, Test_Compare, Test_Make, Test_To, Test_Mold));
    // Leaves the type as the test found it, unhooked.
    Unhook_Datatype(cust);
}

TEST_F(Registry, HookingAnUnknownUrlFailsWithTheUrl)
{
    // Filled in by Failure through its second argument, so that the error's own arguments can be
    // examined afterwards.
    OXLCTX *e;
    EXPECT_EQ("Script/bad-value", Failure([&] {
        Hook_Datatype("http://example.com/widget", "", Test_Generic,
                      Test_Path, Test_Compare, Test_Make, Test_To, Test_Mold);
    }, &e));
    // The size is an output of the next call, and the comparison string is built from that many
    // bytes instead of relying on a terminator.
    uint32_t size;
    const uint8_t *utf8 = Cell_UTF8_Size_At(&size, ERR_ARG(e, 1));
    // The error carries the address as TEXT!, not URL!, because the hook function was given a
    // plain C string.
    EXPECT_EQ(OXL_TEXT, KIND_BYTE(ERR_ARG(e, 1)));
    EXPECT_EQ("http://example.com/widget",
              std::string(reinterpret_cast<const char *>(utf8), size));
}

TEST(RegistryDeath, AMalformedDatatypeListPanics)
{
    // Started on a bare core: the checks come before anything is made.
    auto run = [](bool short_list) {
        using namespace types_fixture;
        // Interning has to be running before the words can be made, and the symbols must be
        // registered before any datatype is named. Section 1 of the boot text supplies the
        // symbols, section 0 the datatype names.
        oxl_test::Startup_Interning_Core();
        std::string text = oxl_test::Unpack_Boot_Text();
        OXLARR *words = Word_Array(Boot_Section_Words(text, 1));
        Startup_Symbols(words);
        std::vector<std::string> names = Boot_Section_Words(text, 0);
        // Two kinds of damage: with the flag, the last name is dropped and the count is short;
        // without it, the count is right but the first two names are swapped. Both must be
        // refused.
        if (short_list)
            names.pop_back();
        else
            std::swap(names[0], names[1]);  // blank! first
        // The shared empty array and a lib context with room for the entries are put in place
        // first, so that the malformed list is the reason the start-up stops.
        PG_Empty_Array = New_Array_Core(1, NODE_FLAG_MANAGED);
        Lib_Context = Alloc_Context(OXL_OBJECT, 80);
        Startup_Datatypes(Word_Array(names), New_Array_Core(60, 0));
    };
    // Both calls must panic from within t-datatype.cpp; a panic raised earlier by the set-up would
    // not count.
    OXL_EXPECT_PANIC(run(true), "t-datatype.cpp");
    OXL_EXPECT_PANIC(run(false), "t-datatype.cpp");
}


//=//// DATATYPE! HOOKS ///////////////////////////////////////////////////=//

using DatatypeHooks = TypesCore;

TEST_F(DatatypeHooks, EqualityByKindAndRecordAndNoOrder)
{
    const RELVAL *integer = CTX_VAR(Lib_Context, OXL_INTEGER);
    const RELVAL *decimal = CTX_VAR(Lib_Context, OXL_DECIMAL);
    const RELVAL *image = ARR_AT(PG_Extension_Types, EXT_TYPE_IMAGE);
    const RELVAL *vector = ARR_AT(PG_Extension_Types, EXT_TYPE_VECTOR);
    // A second cell with the same record: its equality with the original shows that the record is
    // compared and not the cell's address.
    Local image2;
    Copy_Cell_Value(&image2, KNOWN(image));

    struct Case { const RELVAL *a; const RELVAL *b; int equal; };
    const Case cases[] = {
        {integer, integer, 1}, {integer, decimal, 0},
        {image, &image2, 1}, {image, vector, 0}, {image, integer, 0},
    };
    for (const Case &c : cases)
        for (int mode : {CT_MODE_STRICT, CT_MODE_LOOSE}) {
            EXPECT_EQ(c.equal, CT_Datatype(c.a, c.b, mode));
            // Taking 2 away turns the two equality modes, 1 and 0, into the negative modes that
            // ask about order. The answer -1 means that the types have no order, even when both
            // sides are the same datatype.
            EXPECT_EQ(-1, CT_Datatype(c.a, c.b, mode - 2));  // -1 and -2
        }
}

TEST_F(DatatypeHooks, MakeAndToOfAUrlGiveTheExtensionType)
{
    Local url, out;
    String(&url, OXL_URL, "http://DATATYPES.oxlan.info/gob");
    // The hook returns the output cell it was given, which is how the caller tells a finished
    // value from a special result.
    EXPECT_EQ(&out, MAKE_Datatype(&out, OXL_DATATYPE, nullptr, &url));
    EXPECT_EQ(1, CT_Datatype(&out, ARR_AT(PG_Extension_Types, EXT_TYPE_GOB), 1));
    EXPECT_EQ(&out, TO_Datatype(&out, OXL_DATATYPE, &url));
    EXPECT_EQ(VAL_TYPE_CUSTOM(ARR_AT(PG_Extension_Types, EXT_TYPE_GOB)),
              VAL_TYPE_CUSTOM(&out));
}

TEST_F(DatatypeHooks, MakeRefusesParentsAndWhatNamesNoDatatype)
{
    Local arg, out, parent;
    OXLCTX *e;
    String(&arg, OXL_URL, "http://example.com/image");
    EXPECT_EQ("Script/bad-make-arg", Failure([&] {
        MAKE_Datatype(&out, OXL_DATATYPE, nullptr, &arg);
    }, &e));
    // The error holds the requested datatype first and the refused value second, here DATATYPE!
    // and the URL!.
    EXPECT_EQ(1, CT_Datatype(ERR_ARG(e, 1), CTX_VAR(Lib_Context, OXL_DATATYPE), 1));
    EXPECT_EQ(OXL_URL, KIND_BYTE(ERR_ARG(e, 2)));

    // Three ways to fail: custom! is a type word with no datatype of its own, while "nulled" and
    // "foo" name no datatype at all.
    for (const char *text : {"custom!", "nulled", "foo"}) {
        Word(&arg, text);
        EXPECT_EQ("Script/bad-make-arg", Failure([&] {
            TO_Datatype(&out, OXL_DATATYPE, &arg);
        })) << text;
    }
    // The parent is a real cell instead of a null pointer, and the argument would be accepted on
    // its own, so the parent alone can cause this error.
    Reset_Cell_Header_Tracked(&parent, OXL_BLANK, 0);
    Word(&arg, "integer!");
    EXPECT_EQ("Script/bad-make-parent", Failure([&] {
        MAKE_Datatype(&out, OXL_DATATYPE, &parent, &arg);
    }));
}

TEST_F(DatatypeHooks, CopyGivesTheDatatypeAndOtherVerbsAreUnhandled)
{
    // The array is laid out like a frame's arguments: the value goes in slot 2 and the next
    // argument in slot 3. Slots that are not filled stay null.
    const RELVAL *args[GENERIC_MAX_ARGS + 1] = {};
    Local value, out;
    Copy_Cell_Value(&value, KNOWN(ARR_AT(PG_Extension_Types, EXT_TYPE_GOB)));
    args[2] = &value;
    EXPECT_EQ(&out, Datatype_Generic(&out, SYM_COPY, args));
    EXPECT_EQ(1, CT_Datatype(&out, &value, CT_MODE_STRICT));

    // An unknown verb gives the R_UNHANDLED marker instead of raising an error, leaving the caller
    // to decide how to report it.
    for (Oxl_Symbol verb : {SYM_APPEND, SYM_FIND, SYM_UNION})
        EXPECT_EQ(R_UNHANDLED, Datatype_Generic(&out, verb, args)) << verb;
}


//=//// VOID!, BLANK! AND HANDLE! /////////////////////////////////////////=//

using UnitHooks = TypesCore;

// The same array serves the whole test. Its slots point to the local cells, so resetting a cell
// changes the arguments of the next call.
TEST_F(UnitHooks, CopyGivesABlankAndLengthAndIndexGiveNull)
{
    Local value, arg, out;
    const RELVAL *args[GENERIC_MAX_ARGS + 1] = {};
    args[2] = &value;
    args[3] = &arg;

    for (Oxl_Kind kind : {OXL_VOID, OXL_BLANK}) {
        Reset_Cell_Header_Tracked(&value, kind, 0);

        Reset_Cell_Header_Tracked(&arg, OXL_NULLED, 0);  // no /part
        EXPECT_EQ(&out, Unit_Generic(&out, SYM_COPY, args));
        // Copying a VOID! gives a blank as well, so the result does not keep the kind of its
        // source.
        EXPECT_EQ(OXL_BLANK, KIND_BYTE(&out));

        for (const char *property : {"length", "index"}) {
            Word(&arg, property);
            // Null here is a finished answer, quite different from R_UNHANDLED, which the unknown
            // property gets below.
            EXPECT_EQ(nullptr, Unit_Generic(&out, SYM_REFLECT, args));
        }
        Word(&arg, "words");
        EXPECT_EQ(R_UNHANDLED, Unit_Generic(&out, SYM_REFLECT, args));
        EXPECT_EQ(R_UNHANDLED, Unit_Generic(&out, SYM_APPEND, args));
    }

    // The value is still the blank from the loop's last pass. Any argument in slot 3 that is not
    // null counts as a limit, and a unit has no parts to limit.
    Init_Integer_Cell(&arg, 1);  // COPY/PART
    EXPECT_EQ("Script/bad-refines",
              Failure([&] { Unit_Generic(&out, SYM_COPY, args); }));
}

TEST_F(UnitHooks, UnitsAreEqualToTheirOwnKindAndHaveNoOrder)
{
    Local blank, blank2, void_;
    Reset_Cell_Header_Tracked(&blank, OXL_BLANK, 0);
    Reset_Cell_Header_Tracked(&blank2, OXL_BLANK, 0);
    Reset_Cell_Header_Tracked(&void_, OXL_VOID, 0);
    EXPECT_EQ(1, CT_Unit(&blank, &blank2, CT_MODE_STRICT));
    EXPECT_EQ(1, CT_Unit(&blank, &blank2, CT_MODE_LOOSE));
    // Even the loose mode does not treat a blank and a void as equal; the kind must match.
    EXPECT_EQ(0, CT_Unit(&blank, &void_, CT_MODE_LOOSE));
    // Equal kinds still answer -1 when asked about order, so "greater or equal" is not met merely
    // by being equal. The -5 shows that an arbitrary negative mode is treated the same way.
    EXPECT_EQ(-1, CT_Unit(&blank, &blank2, CT_MODE_GREATER_OR_EQUAL));
    EXPECT_EQ(-1, CT_Unit(&blank, &blank2, -5));
}

TEST_F(UnitHooks, PathsThroughABlankPickNullAndCannotSet)
{
    Local picker, setval;
    Word(&picker, "a");
    // Only the header is set because the contents do not matter: a setval pointer that is not null
    // is what turns the step from a pick into a write.
    Reset_Cell_Header_Tracked(&setval, OXL_INTEGER, 0);
    // Picking from a blank gives null instead of an error, so a path through a missing value ends
    // quietly. Writing has no place to go and is left unhandled.
    EXPECT_EQ(nullptr, PD_Blank(nullptr, &picker, nullptr));
    EXPECT_EQ(R_UNHANDLED, PD_Blank(nullptr, &picker, &setval));
}

TEST_F(UnitHooks, HandlesAnswerNoVerbAndTOOfAUnitTypeFails)
{
    Local verb, arg, out;
    Word(&verb, "copy");
    EXPECT_EQ(R_UNHANDLED, T_Handle(nullptr, &verb));
    Reset_Cell_Header_Tracked(&arg, OXL_BLANK, 0);
    // Blank is an ordinary value, but neither of these kinds can be made from it by TO. The error
    // names the requested kind first and the value second.
    for (Oxl_Kind kind : {OXL_FRAME, OXL_QUOTED}) {
        OXLCTX *e;
        EXPECT_EQ("Script/bad-make-arg",
                  Failure([&] { TO_Unit(&out, kind, &arg); }, &e));
        EXPECT_EQ(kind, VAL_TYPE_KIND(ERR_ARG(e, 1)));
        EXPECT_EQ(OXL_BLANK, KIND_BYTE(ERR_ARG(e, 2)));
    }
}

// The cleaner is a plain function with no state of its own, so what it saw is left in these two
// variables. The test sets the count back to 0 before it starts.
int Cleaner_Calls = 0;
void *Cleaned_Data = nullptr;
void Count_Cleaning(const OXLVAL *v) {
    ++Cleaner_Calls;
    Cleaned_Data = VAL_HANDLE_CDATA_P(v);
}

TEST_F(UnitHooks, AManagedHandleIsCleanedOnceWhenCollected)
{
    // Static, so the address stays good for as long as a handle or its cleaner might use it.
    static int data = 7;
    Cleaner_Calls = 0;

    OXLARR *holder = New_Array_Core(2, 0);  // a manual array is a root
    Init_Handle_Managed(Alloc_Tail_Array(holder), &data, 1, Count_Cleaning);
    Local copy;
    // Both cells refer to one shared handle, as the data and length read through the copy show, so
    // the cleaner must run once for the handle and not once per cell.
    Copy_Cell_Value(&copy, KNOWN(ARR_HEAD(holder)));
    EXPECT_EQ(&data, VAL_HANDLE_CDATA_P(&copy));
    EXPECT_EQ(1u, VAL_HANDLE_LENGTH_U(&copy));

    // The holder array still refers to the handle, so this collection must leave it alone.
    Recycle();
    EXPECT_EQ(0, Cleaner_Calls);  // still referenced

    // With the root gone, the copy in the local cell does not keep the handle alive. It must not
    // be read after the next collection.
    Free_Unmanaged_Series(holder);
    Recycle();
    EXPECT_EQ(1, Cleaner_Calls);
    EXPECT_EQ(&data, Cleaned_Data);
    // A further collection must not find the handle again, or the cleaner would release the same
    // data twice.
    Recycle();
    EXPECT_EQ(1, Cleaner_Calls);
}


//=//// TYPE WORDS AND PROPERTIES /////////////////////////////////////////=//

TEST_F(DatatypeHooks, MakeOfATypeWordGivesThatDatatype)
{
    Local arg, out;
    Word(&arg, "integer!");
    EXPECT_EQ(&out, MAKE_Datatype(&out, OXL_DATATYPE, nullptr, &arg));
    EXPECT_EQ(OXL_INTEGER, VAL_TYPE_KIND(&out));
    // The new datatype shares its spec with the one in lib instead of getting its own.
    EXPECT_EQ(VAL_TYPE_SPEC(CTX_VAR(Lib_Context, OXL_INTEGER)),
              VAL_TYPE_SPEC(&out));
    // The variable in lib is protected, but that flag belongs to the variable: a result made from
    // it can be overwritten.
    EXPECT_FALSE(GET_CELL_FLAG(&out, PROTECTED));
    Word(&arg, "quoted!");
    EXPECT_EQ(&out, TO_Datatype(&out, OXL_DATATYPE, &arg));
    EXPECT_EQ(OXL_QUOTED, VAL_TYPE_KIND(&out));
}

// A property that DATATYPE! does not know raises an error here, unlike the unit types, which
// answer R_UNHANDLED for the same word.
TEST_F(DatatypeHooks, ReflectOfAnotherPropertyFailsCannotUse)
{
    const RELVAL *args[GENERIC_MAX_ARGS + 1] = {};
    Local value, property, out;
    Copy_Cell_Value(&value, KNOWN(CTX_VAR(Lib_Context, OXL_INTEGER)));
    Word(&property, "words");
    args[2] = &value;
    args[3] = &property;
    OXLCTX *e;
    EXPECT_EQ("Script/cannot-use", Failure([&] {
        Datatype_Generic(&out, SYM_REFLECT, args);
    }, &e));
    // The error names the property first and then the datatype of the value asked, which is
    // DATATYPE! and not the INTEGER! it stands for.
    EXPECT_EQ(SYM_WORDS, VAL_WORD_SYM(ERR_ARG(e, 1)));
    EXPECT_EQ(OXL_DATATYPE, VAL_TYPE_KIND(ERR_ARG(e, 2)));
}

TEST_F(DatatypeHooks, TypeOfACustomValueIsItsExtensionType)
{
    Local v;
    Reset_Cell_Header_Tracked(&v, OXL_CUSTOM, 0);
    const RELVAL *library = ARR_AT(PG_Extension_Types, EXT_TYPE_LIBRARY);
    EXTRA(Any, &v).node = NOD(VAL_TYPE_CUSTOM(library));
    // The answer is the registry's own cell, reached through the record in the value's extra slot.
    EXPECT_EQ(library, Type_Of(&v));

    Reset_Cell_Header_Tracked(&v, OXL_NULLED, 0);
    // Null has no datatype, yet the function returns a cell holding null and not a null pointer,
    // so a caller can read the result's kind without a check.
    EXPECT_EQ(OXL_NULLED, KIND_BYTE(Type_Of(&v)));
    Reset_Cell_Header_Tracked(&v, OXL_BLANK, 0);
    EXPECT_EQ(CTX_VAR(Lib_Context, OXL_BLANK), Type_Of(&v));
    // One quote level is enough to change the answer from BLANK! to QUOTED!, whatever is under the
    // quote.
    Add_Quote_Levels_Core(&v, 1);
    EXPECT_EQ(CTX_VAR(Lib_Context, OXL_QUOTED), Type_Of(&v));
}


//=//// MOLD AND FORM /////////////////////////////////////////////////////=//

using Molds = TypesCore;

TEST_F(Molds, UnitTypesHandlesAndDatatypes)
{
    Local void_, blank, handle;
    Reset_Cell_Header_Tracked(&void_, OXL_VOID, 0);
    Reset_Cell_Header_Tracked(&blank, OXL_BLANK, 0);
    static int data;
    // The length of 4 must not reach the text: a handle molds the same whatever it holds.
    Init_Handle_Data(&handle, &data, 4);
    const RELVAL *integer = CTX_VAR(Lib_Context, OXL_INTEGER);
    const RELVAL *image = ARR_AT(PG_Extension_Types, EXT_TYPE_IMAGE);
    const RELVAL *strct = ARR_AT(PG_Extension_Types, EXT_TYPE_STRUCT);

    struct Case { const RELVAL *v; const char *mold; const char *form; };
    const Case cases[] = {
        {&void_, "#[void]", "#[void]"},
        {&blank, "_", "_"},
        {&handle, "#[handle!]", "#[handle!]"},
        {integer, "#[datatype! integer!]", "integer!"},
        {image, "#[datatype! image!]", "image!"},
        {strct, "#[datatype! struct!]", "struct!"},
    };
    // Each value is rendered three times: molded, formed, and molded with the construct flag. The
    // last must equal the plain mold, since these types write the bracketed form anyway or, like
    // blank, need none. Only datatypes differ between mold and form: forming leaves the bare type
    // name.
    for (const Case &c : cases) {
        EXPECT_EQ(c.mold, Molded(c.v));
        EXPECT_EQ(c.form, Molded(c.v, true));
        EXPECT_EQ(c.mold, Molded(c.v, false, MOLD_FLAG_CONSTRUCT));
    }
}

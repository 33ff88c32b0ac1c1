// Error objects: the catalog loaded from the boot block, errors made by
// category and id with their arguments, the generated constructors, the
// builders of particular cases, user errors and MAKE ERROR!.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "error-setup.hpp"
#include "core-fixture.hpp"
#include "sweep-managed.hpp"
#include "types-fixture.hpp"
#include "sys-hash.hpp"
#include "datatypes/sys-integer.hpp"

namespace {

using oxl_test::Spelling_Of;
using oxl_test::Text_Of;

class Errors : public oxl_test::Error_Core, protected oxl_test::Cell_Maker {
  protected:
    OXLVAL *Word(const char *spelling, Oxl_Kind kind = OXL_WORD) {
        RELVAL *v = Cell();
        Init_Any_Word_Cell(v, kind, Intern(spelling));
        return KNOWN(v);
    }

    OXLVAL *Int(int64_t i) {
        return Init_Integer_Cell(Cell(), i);
    }
};

TEST_F(Errors, CatalogFromTheBootBlockHasEveryCategoryInOrder)
{
    struct { uint16_t sym; const char *name; uint32_t ids; } categories[] = {
        {SYM_INTERNAL, "Internal", 19}, {SYM_SYNTAX, "Syntax", 10},
        {SYM_SCRIPT, "Script", 98}, {SYM_MATH, "Math", 6}, {SYM_ACCESS, "Access", 44},
    };

    OXLCTX *catalog = PG_Error_Catalog;
    ASSERT_EQ(6u, CTX_LEN(catalog));  // self, then the five categories
    EXPECT_EQ(SYM_SELF, CTX_KEY_SYM(catalog, 1));
    for (unsigned n = 0; n < 5; ++n) {
        SCOPED_TRACE(categories[n].name);
        EXPECT_EQ(categories[n].sym, CTX_KEY_SYM(catalog, n + 2));
        EXPECT_EQ(categories[n].name, Spelling_Of(VAL_KEY_SPELLING(CTX_KEY(catalog, n + 2))));
        const RELVAL *category = CTX_VAR(catalog, n + 2);
        ASSERT_EQ(OXL_OBJECT, KIND_BYTE(category));
        EXPECT_EQ(categories[n].ids + 1, CTX_LEN(VAL_CONTEXT(category)));
    }

    const OXLVAL *overflow = Find_Error_For_Sym(SYM_STACK_OVERFLOW);
    ASSERT_NE(nullptr, overflow);
    EXPECT_EQ("stack overflow", Text_Of(overflow));
    const OXLVAL *no_value = Find_Error_For_Sym(SYM_NO_VALUE);
    ASSERT_NE(nullptr, no_value);
    ASSERT_EQ(OXL_BLOCK, KIND_BYTE(no_value));
    EXPECT_EQ(OXL_GET_WORD, KIND_BYTE(Cell_Array_At(no_value)));
    EXPECT_EQ(nullptr, Find_Error_For_Sym(SYM_TYPE));  // a word, not an id
}

TEST_F(Errors, ErrorWithoutArgumentsSharesTheStandardKeylist)
{
    OXLCTX *e = Error_Past_End();
    EXPECT_EQ(OXL_ERROR, CTX_TYPE(e));
    EXPECT_TRUE(IS_SER_MANAGED(e));
    EXPECT_EQ(8u, CTX_LEN(e));
    EXPECT_EQ(CTX_KEYLIST(PG_Standard_Error), CTX_KEYLIST(e));
    EXPECT_EQ(SYM_SCRIPT, Error_Category_Sym(e));
    EXPECT_EQ(SYM_PAST_END, Error_Id_Sym(e));
    EXPECT_EQ("Script", Spelling_Of(VAL_WORD_SPELLING(ERR_TYPE(e))));
    EXPECT_EQ("out of range or past end", Text_Of(ERR_MESSAGE(e)));
    // The template is the catalog's own cell, not a copy.
    EXPECT_EQ(VAL_SERIES(Find_Error_For_Sym(SYM_PAST_END)), VAL_SERIES(ERR_MESSAGE(e)));
    for (OXLVAL *v : {ERR_NEAR(e), ERR_WHERE(e), ERR_FILE(e), ERR_LINE(e)})
        EXPECT_EQ(OXL_BLANK, KIND_BYTE(v));
    // Its self is the error, not the standard error it was copied from.
    EXPECT_EQ(e, VAL_CONTEXT(CTX_VAR(e, STD_ERROR_SELF)));
    Assert_Context_Core(e);
}

TEST_F(Errors, ArgumentsFollowTheFixedVariablesInTemplateOrder)
{
    OXLVAL *label = Word("append");
    OXLVAL *type = Int(7);
    OXLVAL *param = Word("series");
    OXLVAL *extra = Int(99);
    OXLCTX *e = Error(SYM_SCRIPT, SYM_EXPECT_ARG, label, type, param, extra, oxlEND);

    ASSERT_EQ(11u, CTX_LEN(e));  // the extra argument is ignored
    const char *names[] = {"arg1", "arg2", "arg3"};
    for (uint32_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(names[n - 1], Spelling_Of(VAL_KEY_SPELLING(CTX_KEY(e, 8 + n))));
        EXPECT_EQ(OXL_P_NORMAL, KIND_BYTE_UNCHECKED(CTX_KEY(e, 8 + n)));
    }
    EXPECT_EQ(VAL_WORD_SPELLING(label), VAL_WORD_SPELLING(ERR_ARG(e, 1)));
    EXPECT_EQ(7, Cell_Int64(ERR_ARG(e, 2)));
    EXPECT_EQ(VAL_WORD_SPELLING(param), VAL_WORD_SPELLING(ERR_ARG(e, 3)));

    // Its own keylist, derived from the standard one.
    OXLARR *keylist = CTX_KEYLIST(e);
    EXPECT_NE(CTX_KEYLIST(PG_Standard_Error), keylist);
    EXPECT_EQ(CTX_KEYLIST(PG_Standard_Error), LINK_ANCESTOR(keylist));
    Assert_Context_Core(e);
}

TEST_F(Errors, GeneratedConstructorsNameTheirCatalogEntries)
{
    OXLVAL *w = Word("foo");
    OXLVAL *i = Int(3);
    struct { OXLCTX *error; uint16_t cat, id; uint32_t len; } cases[] = {
        {Error_Zero_Divide(), SYM_MATH, SYM_ZERO_DIVIDE, 8},
        {Error_Series_Data_Freed(), SYM_ACCESS, SYM_SERIES_DATA_FREED, 8},
        {Error_Not_Bound(w), SYM_SCRIPT, SYM_NOT_BOUND, 9},
        {Error_No_Value_From_Cell(w), SYM_SCRIPT, SYM_NO_VALUE, 9},
        {Error_Cannot_Use(w, i), SYM_SCRIPT, SYM_CANNOT_USE, 10},
        {Error_Stack_Overflow(), SYM_INTERNAL, SYM_STACK_OVERFLOW, 8},
        {Error_No_Memory(1234), SYM_INTERNAL, SYM_NO_MEMORY, 9},
        {Error_Out_Of_Range(i), SYM_MATH, SYM_OUT_OF_RANGE, 9},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(oxl_test::Error_Name(c.error));
        EXPECT_EQ(c.cat, Error_Category_Sym(c.error));
        EXPECT_EQ(c.id, Error_Id_Sym(c.error));
        EXPECT_EQ(c.len, CTX_LEN(c.error));
    }
    EXPECT_EQ(1234, Cell_Int64(ERR_ARG(cases[6].error, 1)));
    EXPECT_EQ(3, Cell_Int64(ERR_ARG(cases[4].error, 2)));
}

TEST_F(Errors, BuildersOfParticularCases)
{
    OXLVAL *set_word = Word("target", OXL_SET_WORD);
    OXLCTX *e = Error_Need_Non_End_Core(set_word, nullptr);
    EXPECT_EQ("Script/need-non-end", oxl_test::Error_Name(e));
    EXPECT_EQ(OXL_SET_WORD, KIND_BYTE(ERR_ARG(e, 1)));

    // no-relative names an unbound word of the same kind and spelling.
    OXLVAL *get_word = Word("x", OXL_GET_WORD);
    e = Error_No_Relative_Core(get_word);
    EXPECT_EQ("Script/no-relative", oxl_test::Error_Name(e));
    EXPECT_EQ(OXL_GET_WORD, KIND_BYTE(ERR_ARG(e, 1)));
    EXPECT_TRUE(Is_Word_Unbound(ERR_ARG(e, 1)));

    // protected-word names the key's spelling as a WORD!.
    e = Error_Protected_Key(CTX_KEY(PG_Standard_Error, STD_ERROR_NEAR));
    EXPECT_EQ("Access/protected-word", oxl_test::Error_Name(e));
    EXPECT_EQ(OXL_WORD, KIND_BYTE(ERR_ARG(e, 1)));
    EXPECT_EQ("near", Spelling_Of(VAL_WORD_SPELLING(ERR_ARG(e, 1))));

    // bad-func-def of a spec and body holds a new block of the two.
    OXLVAL *spec = Int(1);
    OXLVAL *body = Int(2);
    e = Error_Bad_Func_Def(spec, body);
    EXPECT_EQ("Script/bad-func-def", oxl_test::Error_Name(e));
    ASSERT_EQ(OXL_BLOCK, KIND_BYTE(ERR_ARG(e, 1)));
    OXLARR *pair = Cell_Array(ERR_ARG(e, 1));
    ASSERT_EQ(2u, ARR_LEN(pair));
    EXPECT_EQ(2, Cell_Int64(ARR_AT(pair, 1)));

    // bad-value of a null raises unknown-error at once.
    OXLCTX *trapped = Trap_Callable([&] { Error_Bad_Value_Core(&PG_Nulled_Cell, nullptr); });
    EXPECT_EQ("Script/unknown-error", oxl_test::Error_Name(trapped));
    EXPECT_EQ("Unknown error (failure on null, no additional info)",
              Text_Of(ERR_MESSAGE(trapped)));
}

TEST_F(Errors, UserErrorHasNoCategoryAndCarriesItsText)
{
    OXLCTX *e = Error_User("something went wrong: \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(OXL_BLANK, KIND_BYTE(ERR_TYPE(e)));
    EXPECT_EQ(OXL_BLANK, KIND_BYTE(ERR_ID(e)));
    EXPECT_EQ("something went wrong: \xC3\xA9t\xC3\xA9", Text_Of(ERR_MESSAGE(e)));
    EXPECT_EQ(25u, STR_LEN(Cell_String_Series(ERR_MESSAGE(e))));
    EXPECT_EQ(8u, CTX_LEN(e));

    OXLCTX *bad = Trap_Callable([&] { Error_User("bad \xC3 byte"); });
    EXPECT_EQ("Internal/bad-utf8", oxl_test::Error_Name(bad));
}

TEST_F(Errors, IllegalCrShowsAtMost41CodepointsBeforeTheCr)
{
    // 100 codepoints, every third one two bytes long, then the CR.
    std::string text;
    for (int n = 0; n < 100; ++n)
        text += (n % 3 == 0) ? "\xC3\xA9" : "a";
    text += "\r tail";
    const uint8_t *start = reinterpret_cast<const uint8_t *>(text.data());
    const uint8_t *cr = start + text.find('\r');

    struct { const uint8_t *start; uint32_t len; } cases[] = {
        {start, 42}, {cr - 2, 2}, {cr, 1},  // cr - 2 begins the last é
    };
    for (auto &c : cases) {
        OXLCTX *e = Error_Illegal_Cr(cr, c.start);
        EXPECT_EQ("Internal/illegal-cr", oxl_test::Error_Name(e));
        const OXLSTR *s = Cell_String_Series(ERR_ARG(e, 1));
        EXPECT_EQ(c.len, STR_LEN(s));
        EXPECT_EQ('\r', STR_HEAD(s)[STR_SIZE(s) - 1]);
    }
}

TEST_F(Errors, MakeErrorOfTextOtherValuesAndObjects)
{
    // A TEXT! from its index: no category, the message a copy.
    RELVAL *text = Cell();
    Init_Error_Text(text, reinterpret_cast<const uint8_t *>("xxmessage"), 9);
    *Cell_Index_Ref(text) = 2;
    OXLVAL *out = static_cast<OXLVAL *>(Cell());
    MAKE_Error(out, OXL_ERROR, nullptr, KNOWN(text));
    ASSERT_EQ(OXL_ERROR, KIND_BYTE(out));
    OXLCTX *e = VAL_CONTEXT(out);
    EXPECT_EQ(OXL_BLANK, KIND_BYTE(ERR_TYPE(e)));
    EXPECT_EQ("message", Text_Of(ERR_MESSAGE(e)));
    EXPECT_NE(VAL_SERIES(text), VAL_SERIES(ERR_MESSAGE(e)));

    // Another kind: bad-value naming it.
    OXLVAL *i = Int(5);
    OXLCTX *bad = Trap_Callable([&] { TO_Error(out, OXL_ERROR, i); });
    EXPECT_EQ("Script/bad-value", oxl_test::Error_Name(bad));
    EXPECT_EQ(5, Cell_Int64(ERR_ARG(bad, 1)));

    // An ERROR! or OBJECT!: two parents are never merged.
    OXLVAL *error = static_cast<OXLVAL *>(Cell());
    Init_Any_Context(error, OXL_ERROR, Error_Past_End());
    OXLVAL *object = static_cast<OXLVAL *>(Cell());
    Init_Any_Context(object, OXL_OBJECT, PG_Standard_Error);
    for (OXLVAL *parent : {error, object}) {
        OXLCTX *merge = Trap_Callable([&] { MAKE_Error(out, OXL_ERROR, nullptr, parent); });
        ASSERT_NE(nullptr, merge);
        EXPECT_EQ("Multiple inheritance of object support removed from Vemra",
                  Text_Of(ERR_MESSAGE(merge)));
    }
}

TEST_F(Errors, BuildingBeforeTheCatalogExistsIsAPanic)
{
    PG_Boot_Phase = BOOT_PHASE_SYMBOLS;
    OXL_EXPECT_PANIC(Error_Past_End(),
        "fail\\(\\) before errors initialized, cat_sym = 461, id_sym = [0-9]+\n");
    PG_Boot_Phase = BOOT_PHASE_DONE;
    OXLVAL *w = Word("w");
    OXL_EXPECT_PANIC(Error(SYM_SCRIPT, SYM_CANNOT_USE, w, oxlEND),
                     "too few args passed for error");
}

TEST(ErrorProbes, EnvironmentTurnsProbingOnAndEveryFailureIsPrinted)
{
    EXPECT_EXIT({
        dup2(STDERR_FILENO, STDOUT_FILENO);
        setenv("K7_PROBE_FAILURES", "1", 1);
        Startup_Pools(0);
        Startup_End_Node();
        Startup_Constant_Cells();
        oxl_test::Error_System system;
        system.Start();
        Startup_Mold(2500);
        Startup_String();
        if (not PG_Probe_Failures)
            exit(1);
        Trap_Callable([] { fail("probed text"); });
        Trap_Callable([] { fail(Error_Past_End()); });
        Trap_Callable([] { fail(VAL_CONTEXT(Root_Stackoverflow_Error)); });
        exit(0);
    }, ::testing::ExitedWithCode(0),
        "\\*\\*\n\\*\\* K7_PROBE_FAILURES is nonzero in environment variable!\n"
        "\\*\\* Rather noisy, but helps for debugging the boot process\\.\\.\\.\n\\*\\*\n"
        "\n-- \\(p\\)=0x[0-9a-fx]+ : C String : tick [0-9]+ [^\n]*@[0-9]+\n"
        "\"probed text\"\n"
        "\n-- \\(p\\)=0x[0-9a-fx]+ : Context Varlist : tick [0-9]+ [^\n]*@[0-9]+\n"
        "\\*\\* Script Error: out of range or past end\n"
        "PROBE\\(Stack Overflow\\): mold in PROBE would recurse\n");
}

// The failures raised below the error builders (arithmetic limits, hash
// tables, codepoints) carry the arguments their templates name, of the
// types the catalog gives them; the whole message shows it.
class ErrorArguments : public TypesCore {};

TEST_F(ErrorArguments, LowerLayersFailWithTheTypedArgumentsOfTheCatalog)
{
    // Cells of the kinds no hash is made of; one of them quoted, which the
    // hash ignores, so the type named is the unquoted one.
    auto unhashable = [](uint8_t kind_byte) {
        return [kind_byte] {
            OXLVAL v;
            Reset_Cell_Header_Tracked(Prepare_Stack_Cell(&v), kind_byte % OXL_64, 0);
            *mutable_KIND_BYTE(&v) = kind_byte;
            Hash_Value(&v);
        };
    };
    DECLARE_TEST_CELL(odd);
    OXLARR *three = New_Array_Core(3, 0);
    for (int n = 0; n < 3; ++n)
        Init_Integer_Cell(Alloc_Tail_Array(three), n);
    Manage_Series(three);
    Init_Any_Series_At_Core(odd, OXL_BLOCK, three, 0, nullptr);

    struct Case {
        const char *what;
        std::function<void()> code;
        const char *name;
        const char *message;
    };
    const Case cases[] = {
        {"Add_Max of an integer", [] { Add_Max(OXL_INTEGER, 100, 1, 100); },
         "Math/type-limit", "#[datatype! integer!] overflow/underflow"},
        {"Mul_Max of a pair", [] { Mul_Max(OXL_PAIR, 65536, 65536, INT32_MAX); },
         "Math/type-limit", "#[datatype! pair!] overflow/underflow"},
        {"Mul_Max of no kind", [] { Mul_Max(0, 11, 10, 100); },
         "Math/type-limit", "_ overflow/underflow"},
        {"a prime past the table", [] { Get_Hash_Prime_May_Fail(4294967292u); },
         "Math/size-limit", "maximum limit reached: 4294967292"},
        {"a hash sequence past the table", [] { Make_Hash_Sequence(0x80000000u); },
         "Math/size-limit", "maximum limit reached: 4294967296"},
        {"a surrogate codepoint", [] { uint8_t buf[8]; Write_Codepoint_UTF8(buf, 0xDFFF); },
         "Math/out-of-range", "value out of range: 57343"},
        {"hashing a VOID!", unhashable(OXL_VOID),
         "Script/invalid-type", "#[datatype! void!] type is not allowed here"},
        {"hashing a TYPESET!", unhashable(OXL_TYPESET),
         "Script/invalid-type", "#[datatype! typeset!] type is not allowed here"},
        {"hashing a quoted TYPESET!", unhashable(OXL_TYPESET + OXL_64),
         "Script/invalid-type", "#[datatype! typeset!] type is not allowed here"},
        {"hashing a HANDLE!", unhashable(OXL_HANDLE),
         "Script/invalid-type", "#[datatype! handle!] type is not allowed here"},
        {"hashing an EVENT!", unhashable(OXL_EVENT),
         "Script/invalid-type", "#[datatype! event!] type is not allowed here"},
        {"hashing a VARARGS!", unhashable(OXL_VARARGS),
         "Script/invalid-type", "#[datatype! varargs!] type is not allowed here"},
        {"records cut short", [&] { Hash_Block(odd, 2, false); },
         "Script/block-skip-wrong", "Block is not even multiple of skip size"},
    };
    for (const Case &c : cases) {
        OXLCTX *e = nullptr;
        EXPECT_EQ(c.name, Failure(c.code, &e)) << c.what;
        if (e != nullptr) {
            EXPECT_EQ(c.message, Error_Message(e)) << c.what;
        }
    }
}

// With series data taken straight from the heap and the heap used up, the
// no-memory error cannot be built either: the one reserved at start-up is
// raised, naming the size first asked for, instead of a failure to build
// the error recursing on itself.  (Address space cannot be limited under
// AddressSanitizer, which reserves its own.)
TEST(ErrorReserve, NoMemoryForTheNoMemoryErrorRaisesTheReservedOne)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address space limits do not work under AddressSanitizer";
#endif
    EXPECT_EXIT({
        Startup_Pools(0);
        Startup_End_Node();
        Startup_Constant_Cells();
        oxl_test::Error_System system;
        system.Start();
        PG_Always_Malloc = true;

        // The address space in use now, and a little more to fill.
        long pages = 0;
        if (FILE *f = fopen("/proc/self/statm", "r")) {
            if (fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            fclose(f);
        }
        if (pages == 0)
            exit(2);
        struct rlimit old_limit;
        getrlimit(RLIMIT_AS, &old_limit);
        struct rlimit limit = old_limit;
        limit.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64 << 20);
        setrlimit(RLIMIT_AS, &limit);

        // Every block the heap still gives, chained through their first
        // word, from large ones down to the smallest; small sizes one by
        // one, since the heap keeps caches of free blocks per size.
        void *hoard = nullptr;
        auto take_all = [&hoard](size_t size) {
            while (void *p = malloc(size)) {
                *static_cast<void **>(p) = hoard;
                hoard = p;
            }
        };
        for (size_t size = 1 << 20; size > 4096; size /= 2)
            take_all(size);
        for (size_t size = 4096; size >= sizeof(void *); size -= sizeof(void *))
            take_all(size);

        OXLCTX *e = Trap_Callable([] { Fail_No_Memory(12345); });
        bool reserved = e != nullptr and e == VAL_CONTEXT(Root_No_Memory_Error);
        long long asked = reserved ? Cell_Int64(ERR_ARG(e, 1)) : -1;

        while (hoard) {
            void *next = *static_cast<void **>(hoard);
            free(hoard);
            hoard = next;
        }
        setrlimit(RLIMIT_AS, &old_limit);
        fprintf(stderr, "%s %lld\n",
                reserved ? "reserved" : oxl_test::Error_Name(e).c_str(), asked);
        exit(0);
    }, ::testing::ExitedWithCode(0), "reserved 12345\n");
}

}  // namespace

// Walks over nested user data recurse once per level of nesting.  Each one
// checks the machine-stack limit, so data nested past it fails with
// stack-overflow, and the interpreter goes on, instead of running off the
// stack.  The tests bring the limit close below their own frame, so that
// modest nesting reaches it whatever the size of the thread's stack.
//
// Errors raised next to such data, or next to data that fails to be read,
// are located without a walk of that kind and without failing again.

#include <cstring>
#include <string>

#include "booted-fixture.hpp"

#include "sys-path.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-word.hpp"

#define DECLARE_TEST_CELL(name) \
    OXLVAL name##_cell; \
    OXLVAL *const name = static_cast<OXLVAL *>(Prepare_Stack_Cell(&name##_cell))

namespace {

constexpr uint32_t LEVELS = 50000;

// Room the tests leave the evaluator above the limit.
constexpr uintptr_t ROOM = 512 * 1024;

class Deep_Walks : public Booted {
  protected:
    uintptr_t saved_limit = 0;

    void SetUp() override {
        Booted::SetUp();
        // d, e, k and b: LEVELS blocks each holding the next; w: the same
        // with four items a level, so that excerpts of errors cut it.
        ASSERT_EQ(Run("d: e: k: b: w: _"), "_");
        for (const char *name : {"d", "e", "k", "b"})
            Set_Lib(name, Nested(OXL_BLOCK, 0));
        Set_Lib("w", Nested(OXL_BLOCK, 3));

        char here;
        saved_limit = TG_Stack_Limit;
        Set_Stack_Limit(&here, ROOM);
    }

    void TearDown() override {
        TG_Stack_Limit = saved_limit;
        Booted::TearDown();
    }

    // A managed array of LEVELS levels: each holds the next as a value of
    // the kind, then `extra` integers.
    static OXLARR *Nested(Oxl_Kind kind, uint32_t extra) {
        OXLARR *inner = New_Array_Core(2, NODE_FLAG_MANAGED);  // a path has 2
        Init_Integer_Cell(ARR_AT(inner, 0), 0);
        Init_Integer_Cell(ARR_AT(inner, 1), 0);
        Set_Array_Len_And_Terminate(inner, 2);
        for (uint32_t n = 0; n < LEVELS; ++n) {
            OXLARR *a = New_Array_Core(1 + extra, NODE_FLAG_MANAGED);
            if (ANY_PATH_KIND(kind))
                Init_Any_Path_At_Core(ARR_HEAD(a), kind, inner, 0, nullptr);
            else
                Init_Any_Series_At_Core(ARR_HEAD(a), kind, inner, 0, nullptr);
            for (uint32_t i = 1; i <= extra; ++i)
                Init_Integer_Cell(ARR_AT(a, i), i);
            Set_Array_Len_And_Terminate(a, 1 + extra);
            inner = a;
        }
        return inner;
    }

    static RELVAL *Lib_Var(const char *text) {
        OXLSTR *canon = STR_CANON(Intern_UTF8_Managed(
            reinterpret_cast<const uint8_t *>(text), strlen(text)));
        for (uint32_t n = 1; n <= CTX_LEN(Lib_Context); ++n)
            if (STR_CANON(VAL_KEY_SPELLING(CTX_KEY(Lib_Context, n))) == canon)
                return CTX_VAR(Lib_Context, n);
        return nullptr;
    }

    static void Set_Lib(const char *name, OXLARR *a) {
        RELVAL *var = Lib_Var(name);
        ASSERT_NE(var, nullptr) << name;
        Init_Any_Series_At_Core(var, OXL_BLOCK, a, 0, nullptr);
    }
};

}  // namespace


TEST_F(Deep_Walks, NestingPastTheLimitFailsWithStackOverflow)
{
    Run_Cases({
        {"copy/deep d", "Internal/stack-overflow"},
        {"mold d", "Internal/stack-overflow"},
        {"compose/deep d", "Internal/stack-overflow"},
        {"equal? d e", "Internal/stack-overflow"},
        {"bind d make object! [a: 1]", "Internal/stack-overflow"},
        {"func* [] d", "Internal/stack-overflow"},
        {"do compose/only [does (b)]", "Internal/stack-overflow"},
        {"m: make map! [] put m k 1", "Internal/stack-overflow"},
        {"put m k 1", "Internal/stack-overflow"},  // k was not left frozen
        {"1 + 2", "3"},  // the interpreter is intact
    });

    // A map key is frozen deeply; the freezing that failed midway left no
    // marks behind, and the key it could not freeze is not in the map.
    EXPECT_EQ(TG_Num_Black_Series, 0u);
    EXPECT_EQ(Run("put m [k] 2 length of m"), "1");
}

TEST_F(Deep_Walks, NestedPathsAreFlattenedUpToTheLimit)
{
    DECLARE_TEST_CELL(block);
    OXLARR *holder = New_Array_Core(1, NODE_FLAG_MANAGED);
    Init_Any_Path_At_Core(ARR_HEAD(holder), OXL_PATH, Nested(OXL_PATH, 1), 0, nullptr);
    Set_Array_Len_And_Terminate(holder, 1);
    Init_Any_Series_At_Core(block, OXL_BLOCK, holder, 0, nullptr);
    Push_Guard_Node(holder);

    DECLARE_TEST_CELL(out);
    OXLCTX *e = Trap_Callable([&] { TO_Path(out, OXL_PATH, block); });
    EXPECT_EQ(oxl_test::Error_Name(e), "Internal/stack-overflow");
    EXPECT_EQ(DSP, 0u);
    Drop_Guard_Node(holder);
}

TEST_F(Deep_Walks, ErrorsNextToDeepDataAreLocatedWithAShortExcerpt)
{
    // The excerpt keeps four levels of the nesting; forming the error
    // therefore molds only those.
    OXLVAL *error = Value("trap [do reduce [lit add w 1]]");
    ASSERT_NE(error, nullptr);
    ASSERT_EQ(KIND_BYTE(error), OXL_ERROR);
    OXLCTX *e = VAL_CONTEXT(error);
    EXPECT_EQ(oxl_test::Error_Name(e), "Script/expect-arg");
    EXPECT_EQ(Mold(ERR_NEAR(e)), "[add [[[[[...] 1 2 ...] 1 2 ...] 1 2 ...] 1 2 ...] ~~ 1]");
    EXPECT_EQ(Run("form trap [do reduce [lit add d 1]]"),
              "{** Script Error: add does not allow #[datatype! block!] for its value1 argument\n"
              "** Where: do trap\n"
              "** Near: [add [[[[[...]]]]] ~~ 1]\n"
              "** Line: 1}");
}

TEST_F(Deep_Walks, AFailureWhileLocatingAnErrorGivesUpTheExcerpt)
{
    // Collapsing the excerpt reads the block, whose data is freed: that
    // failure must not be located in its turn (it would meet the same
    // block), and the error raised is still the first one.
    ASSERT_EQ(Run("gone: copy [1 2 3 4 5] 0"), "0");
    Decay_Series(Cell_Array(Lib_Var("gone")));
    OXLVAL *error = Value("trap [do reduce [lit add gone 1]]");
    ASSERT_NE(error, nullptr);
    ASSERT_EQ(KIND_BYTE(error), OXL_ERROR);
    OXLCTX *e = VAL_CONTEXT(error);
    EXPECT_EQ(oxl_test::Error_Name(e), "Script/expect-arg");
    EXPECT_EQ(Mold(ERR_WHERE(e)), "[do trap]");
    EXPECT_EQ(Mold(ERR_NEAR(e)), "_");
    EXPECT_EQ(Run("1 + 2"), "3");
}

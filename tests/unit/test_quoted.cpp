// Quote levels through the natives, across the line between levels held in
// the kind byte (up to three) and a QUOTED! cell (four and more), and the
// failure of generics asked about the QUOTED! type as a whole.

#include <string>

#include "booted-fixture.hpp"

#include "sys-word-hooks.hpp"
#include "datatypes/sys-quoted.hpp"

class Quoted : public Booted {};

TEST_F(Quoted, LevelsMoveBetweenKindByteAndQuotedCell)
{
    struct Level_Case {
        const char *text;
        uint8_t kind_byte;
        uintptr_t depth;
        uint8_t inner;  // the kind under the quotes
    };
    const Level_Case cases[] = {
        {"quote/depth 'x 3", 3 * 64 + OXL_WORD, 3, OXL_WORD},
        {"quote quote/depth 'x 3", OXL_QUOTED, 4, OXL_WORD},
        {"quote/depth 'x 7", OXL_QUOTED, 7, OXL_WORD},
        {"unquote quote/depth 'x 4", 3 * 64 + OXL_WORD, 3, OXL_WORD},
        {"unquote/depth quote/depth 'x 7 2", OXL_QUOTED, 5, OXL_WORD},
        {"unquote/depth quote/depth 'x 7 6", 64 + OXL_WORD, 1, OXL_WORD},
        {"dequote quote/depth 'x 7", OXL_WORD, 0, OXL_WORD},
        {"make quoted! quote/depth [a] 3", OXL_QUOTED, 4, OXL_BLOCK},
        {"quote/depth pick [] 1 4", OXL_QUOTED, 4, OXL_NULLED},
    };
    for (const Level_Case &c : cases) {
        SCOPED_TRACE(c.text);
        OXLVAL *v = Value(c.text);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(KIND_BYTE(v), c.kind_byte);
        EXPECT_EQ(Quote_Depth_Of(v), c.depth);
        EXPECT_EQ(KIND_BYTE(VAL_UNESCAPED(v)) % 64, c.inner);
    }

    // The value under the quotes is the one quoted, binding included.
    EXPECT_EQ(Run("o: make object! [x: 5]  get dequote quote/depth in o 'x 6"), "5");
}

TEST_F(Quoted, DepthErrorsNameTheDepthArgument)
{
    EXPECT_EQ(Run("quote/depth 'x -1"), "Script/invalid-arg");
    EXPECT_EQ(Run("unquote/depth quote/depth 'x 5 6"), "Script/invalid-arg");
    EXPECT_EQ(Run("unquote/depth 'x -1"), "Script/invalid-arg");
}

TEST_F(Quoted, GenericsOnTheWholeTypeFail)
{
    OXLVAL verb;
    Prepare_Stack_Cell(&verb);
    Init_Any_Word_Cell(&verb, OXL_WORD, Canon_Of_Symbol(SYM_COPY));
    OXLCTX *e = Trap_Callable([&] { T_Quoted(nullptr, &verb); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Describe(e),
              "_/_ QUOTED! only supported in generics via <dequote> / <requote>");
}

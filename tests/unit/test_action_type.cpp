// ACTION! cells: identity under comparison (the paramlist and the binding),
// what COPY shares with its source and what it does not, and the
// construction-syntax form of the text.

#include <string>

#include "booted-fixture.hpp"

#include "sys-word-hooks.hpp"
#include "datatypes/sys-action.hpp"

class Action_Type : public Booted {};

// The same action for another object is another value; ordering modes have
// no answer.
TEST_F(Action_Type, EqualOnlyWithSameParamlistAndBinding)
{
    OXLVAL *f = Value("f: func [a] [a]  :f");
    OXLVAL *o = Value("make object! []");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(o, nullptr);

    OXLVAL *rebound = Value(":f");
    ASSERT_NE(rebound, nullptr);
    Init_Cell_Binding(rebound, NOD(CTX_VARLIST(VAL_CONTEXT(o))));

    EXPECT_EQ(CT_Action(f, f, 1), 1);
    EXPECT_EQ(CT_Action(f, f, 0), 1);
    EXPECT_EQ(CT_Action(f, rebound, 1), 0);
    EXPECT_EQ(CT_Action(f, rebound, 0), 0);
    EXPECT_EQ(CT_Action(f, f, -1), -1);
    EXPECT_EQ(CT_Action(f, f, -2), -1);
}

// A copy runs like its source: same dispatcher, underlying action, meta
// object, flags and details cells, but a paramlist of its own.
TEST_F(Action_Type, CopySharesAllButTheParamlist)
{
    OXLVAL *f = Value("f: func [a /b] [a]  :f");
    OXLVAL *g = Value("copy :f");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(g, nullptr);

    OXLACT *src = VAL_ACTION(f);
    OXLACT *copy = VAL_ACTION(g);
    EXPECT_NE(ACT_PARAMLIST(src), ACT_PARAMLIST(copy));
    EXPECT_EQ(PAYLOAD(Any, ACT_ARCHETYPE(copy)).first.node, NOD(ACT_PARAMLIST(copy)));
    EXPECT_EQ(ACT_DISPATCHER(copy), ACT_DISPATCHER(src));
    EXPECT_EQ(ACT_UNDERLYING(copy), ACT_UNDERLYING(src));
    EXPECT_EQ(MISC(ACT_PARAMLIST(copy)).node, MISC(ACT_PARAMLIST(src)).node);
    EXPECT_EQ(ACT_NUM_PARAMS(copy), ACT_NUM_PARAMS(src));
    EXPECT_EQ(
        Get_Action_Flag(copy, ACTION_FLAG_HAS_RETURN),
        Get_Action_Flag(src, ACTION_FLAG_HAS_RETURN));

    OXLARR *sd = ACT_DETAILS(src);
    OXLARR *cd = ACT_DETAILS(copy);
    EXPECT_NE(sd, cd);
    ASSERT_EQ(ARR_LEN(cd), ARR_LEN(sd));
    for (uint32_t n = 0; n < ARR_LEN(sd); ++n) {
        EXPECT_EQ(KIND_BYTE(ARR_AT(cd, n)), KIND_BYTE(ARR_AT(sd, n)));
        EXPECT_EQ(PAYLOAD(Any, ARR_AT(cd, n)).first.node,
                  PAYLOAD(Any, ARR_AT(sd, n)).first.node);
    }

    EXPECT_EQ(CT_Action(f, g, 0), 0);
}

// A specialization's copy keeps the exemplar that fills its frame.
TEST_F(Action_Type, CopyOfASpecializationKeepsItsExemplar)
{
    OXLVAL *s = Value("s: specialize* :add [value1: 10]  :s");
    OXLVAL *t = Value("copy :s");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(Action_Exemplar(VAL_ACT_PARAMLIST(s)), nullptr);
    EXPECT_EQ(Action_Exemplar(VAL_ACT_PARAMLIST(t)),
              Action_Exemplar(VAL_ACT_PARAMLIST(s)));
    EXPECT_EQ(Run("t: copy :s  t 5"), "15");
}

TEST_F(Action_Type, MoldAllUsesConstructionSyntax)
{
    OXLVAL *f = Value("func [a /b] [a]");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Mold(f), "make action! [[a /b] [...]]");
    EXPECT_EQ(Mold(f, MOLD_FLAG_CONSTRUCT), "#[action! [[a /b] [...]]]");
}

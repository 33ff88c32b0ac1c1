// Error location and the text form of errors.  Frames are laid out by hand
// over scanned arrays (a feed at a position, actions with labels), so that
// `where`, `near`, `file` and `line` can be checked without running the
// evaluator; the form "** Error: ..." is read back as text.

#include "function-fixture.hpp"

#include <deque>
#include <string>

#include "sys-panic.hpp"
#include "sys-stack.hpp"
#include "sys-feed.hpp"
#include "datatypes/sys-frame.hpp"
#include "tmp-symbols.hpp"

namespace {

// Any address other than the dummy action's: the location code only
// compares a frame's action, it never runs it.
alignas(8) char Fake_Action_Storage[8];
OXLACT *const FAKE_ACTION = reinterpret_cast<OXLACT *>(Fake_Action_Storage);

struct Hand_Frame {
    OXLFEED feed{};
    OXLFRM frame{};

    // A frame over the array whose next item is at `next` (the array's
    // length: at its end).
    Hand_Frame(OXLARR *array, uint32_t next, OXLFRM *prior) {
        feed.array = array;
        feed.index = next + 1;
        feed.value = next < ARR_LEN(array) ? ARR_AT(array, next) : END_NODE;
        feed.specifier = nullptr;
        frame.feed = &feed;
        frame.prior = prior;
        frame.flags.bits = NODE_FLAG_NODE;
        frame.original = nullptr;
        frame.param = END_NODE;
    }

    void Runs(const char *label) {
        frame.original = FAKE_ACTION;
        frame.opt_label = label ? types_fixture::Spelling(label) : nullptr;
    }
};

}  // namespace

class Location : public FunctionCore {
  protected:
    void SetUp() override {
        FunctionCore::SetUp();
        TG_Top_Frame = nullptr;
        TG_Bottom_Frame = nullptr;
    }

    static OXLARR *Scan(const std::string &text, const char *file = nullptr) {
        OXLSTR *f = file ? types_fixture::Spelling(file) : nullptr;
        return Scan_UTF8_Managed(
            f, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    }

    static OXLCTX *New_Error() {
        DECLARE_TEST_CELL(word);
        Word(word, "thing");
        return Error(SYM_SCRIPT, SYM_NO_VALUE, word, oxlEND);
    }

    static std::string Formed(OXLCTX *error) {
        DECLARE_TEST_CELL(v);
        Init_Any_Context(v, OXL_ERROR, error);
        return Molded(v, true);
    }

    static std::string Near_Of(OXLCTX *error) {
        return Molded(ERR_NEAR(error));
    }
};


TEST_F(Location, NearShowsThreeItemsEachSideOfThePosition)
{
    OXLARR *a = Scan("a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 b1 b2 b3 b4 b5 b6 b7 b8 b9 b10");
    struct { uint32_t next; const char *near; } cases[] = {
        {10, "[... a8 a9 a10 ~~ b1 b2 b3 ...]"},  // ten before, ten after
        {1, "[a1 ~~ a2 a3 a4 a5 a6 ...]"},       // the first item consumed
        {3, "[a1 a2 a3 ~~ a4 a5 a6 ...]"},
        {20, "[... b8 b9 b10 ~~]"},              // at the end of the feed
    };
    for (const auto &c : cases) {
        Hand_Frame h(a, c.next, nullptr);
        OXLCTX *error = New_Error();
        Set_Location_Of_Error(error, &h.frame);
        EXPECT_EQ(Near_Of(error), c.near) << "next item " << c.next;
    }
}

TEST_F(Location, NestedArraysAreCutToThreeItems)
{
    OXLARR *a = Scan("x [1 2 3 4 5] [1 2 3] (a [b c d e] f g) y");
    Hand_Frame h(a, 2, nullptr);
    OXLCTX *error = New_Error();
    Set_Location_Of_Error(error, &h.frame);
    EXPECT_EQ(Near_Of(error),
              "[x [1 2 3 ...] ~~ [1 2 3] (a [b c d ...] f ...) y]");
}

TEST_F(Location, NestingIsCutAfterFourLevelsAndCyclesEnd)
{
    // Short arrays nested deep, and a block that holds itself: without a
    // bound the excerpt would copy its way down the machine stack.
    OXLARR *a = Scan("x [1 [2 [3 [4 [5 [6]]]]]] [a b c d] y");
    OXLARR *cyclic = Cell_Array(ARR_AT(a, 2));
    Init_Any_Series_At_Core(ARR_AT(cyclic, 1), OXL_BLOCK, cyclic, 0, nullptr);
    Hand_Frame h(a, 2, nullptr);
    OXLCTX *error = New_Error();
    Set_Location_Of_Error(error, &h.frame);
    EXPECT_EQ(Near_Of(error),
              "[x [1 [2 [3 [4 [...]]]]] ~~ [a [a [a [a [...] c ...] c ...] c ...] c ...] y]");
}

TEST_F(Location, WhereListsFinishedActionsInnermostFirst)
{
    OXLARR *outer_code = Scan("outer inner 1 2", "script.oxl");
    OXLARR *inner_code = Scan("1 2 3");
    Clear_Array_Flag(inner_code, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED);  // made, not scanned

    Hand_Frame outer(outer_code, 2, nullptr);
    outer.Runs("outer");
    Hand_Frame gathering(outer_code, 3, &outer.frame);
    gathering.Runs("gathering");
    gathering.frame.param = ARR_HEAD(outer_code);  // still fulfilling
    Hand_Frame anonymous(inner_code, 1, &gathering.frame);
    anonymous.Runs(nullptr);
    Hand_Frame inner(inner_code, 2, &anonymous.frame);
    inner.Runs("inner");

    OXLCTX *error = New_Error();
    Set_Location_Of_Error(error, &inner.frame);

    EXPECT_EQ(Molded(ERR_WHERE(error)), "[inner _ outer]");
    EXPECT_EQ(Near_Of(error), "[1 2 ~~ 3]");
    // The inner code has no source position: the next frame out gives it.
    EXPECT_EQ(Molded(ERR_FILE(error)), "script.oxl");
    EXPECT_EQ(Molded(ERR_LINE(error)), "1");
}

// The labels of `where` go straight into their array, not through the data
// stack: a recursion can run more actions than the stack holds cells, and
// its stack-overflow error must still get a location.  Here the stack is
// filled to a few cells below its limit and a hundred actions run.
TEST_F(Location, WhereNeedsNoRoomOnTheDataStack)
{
    OXLARR *code = Scan("f 1 2");
    std::deque<Hand_Frame> frames;
    OXLFRM *prior = nullptr;
    for (int n = 0; n < 100; ++n) {
        frames.emplace_back(code, 1, prior);
        frames.back().Runs("f");
        prior = &frames.back().frame;
    }

    // A push fails when it meets the END and growing would pass the limit.
    uint32_t dsp_orig = DSP;
    while (not (
        DSP + 1 == ARR_LEN(DS_Array)
        and uint64_t{DSP} + 1 + DS_PUSH_GROWTH >= DS_MAX_CELLS
    )){
        Init_Blank(DS_PUSH());
    }
    Trim_Data_Stack_To(DSP - 16);  // room for the excerpt of `near`

    OXLCTX *error = New_Error();
    Set_Location_Of_Error(error, prior);
    Trim_Data_Stack_To(dsp_orig);

    ASSERT_EQ(KIND_BYTE(ERR_WHERE(error)), OXL_BLOCK);
    EXPECT_EQ(VAL_LEN_AT(ERR_WHERE(error)), 100u);
    EXPECT_EQ(Near_Of(error), "[f ~~ 1 2]");
}

TEST_F(Location, ScannerNearIsKeptAndPathPushFramesPassTheBlame)
{
    OXLARR *code = Scan("f a/b c");
    Hand_Frame evaluator(code, 2, nullptr);
    evaluator.Runs("f");
    Hand_Frame path(code, 1, &evaluator.frame);
    Set_Eval_Flag(&path.frame, EVAL_FLAG_PATH_PUSH_REFINES);

    OXLCTX *error = New_Error();
    Init_Error_Text(ERR_NEAR(error), reinterpret_cast<const uint8_t *>("(line 1) a/"), 11);
    Set_Location_Of_Error(error, &path.frame);
    EXPECT_EQ(Molded(ERR_NEAR(error)), "\"(line 1) a/\"");
    EXPECT_EQ(Molded(ERR_WHERE(error)), "[f]");
    EXPECT_EQ(Molded(ERR_FILE(error)), "_");  // no file name
    EXPECT_EQ(Molded(ERR_LINE(error)), "1");

    // A path walk of its own is shown as a PATH!.
    OXLARR *walked = Scan("a b c");
    Hand_Frame walk(walked, 2, nullptr);
    Set_Eval_Flag(&walk.frame, EVAL_FLAG_PATH_WALK);
    OXLCTX *error2 = New_Error();
    Set_Location_Of_Error(error2, &walk.frame);
    EXPECT_EQ(Near_Of(error2), "a/b/~~/c");
}

TEST_F(Location, FormsOfErrors)
{
    OXLCTX *user = Error_User("it broke");
    EXPECT_EQ(Formed(user), "** Error: it broke");

    OXLCTX *error = New_Error();
    EXPECT_EQ(Formed(error), "** Script Error: thing has no value");

    OXLARR *code = Scan("outer 1 2 3", "here.oxl");
    Hand_Frame f(code, 2, nullptr);
    f.Runs("outer");
    Set_Location_Of_Error(error, &f.frame);
    EXPECT_EQ(Formed(error),
              "** Script Error: thing has no value\n"
              "** Where: outer\n"
              "** Near: [outer 1 ~~ 2 3]\n"
              "** File: here.oxl\n"
              "** Line: 1");

    // An empty where is left out; a near of another kind is improper.
    Init_Any_Series_At_Core(ERR_WHERE(error), OXL_BLOCK,
                            New_Array_Core(1, NODE_FLAG_MANAGED), 0, nullptr);
    Init_Integer_Cell(ERR_NEAR(error), 5);
    Reset_Cell_Header_Tracked(ERR_FILE(error), OXL_BLANK, 0);
    Init_Integer_Cell(ERR_FILE(error), 7);
    Reset_Cell_Header_Tracked(ERR_LINE(error), OXL_BLANK, 0);
    EXPECT_EQ(Formed(error),
              "** Script Error: thing has no value\n"
              "** Near: (improperly formatted error)\n"
              "** File: (improperly formatted error)");
}

TEST_F(Location, NearIsCutAfterSixtyCodepoints)
{
    // The mold of [...] is the text plus two brackets.
    std::string fifty_eight(58, 'x');
    struct { std::string word; std::string shown; } cases[] = {
        {fifty_eight, "[" + fifty_eight + "]"},                       // 60: whole
        {fifty_eight + "y", "[" + fifty_eight + "y..."},               // 61: cut
        {fifty_eight + "\xC3\xA9\xC3\xA9", "[" + fifty_eight + "\xC3\xA9..."},  // by codepoint
    };
    for (const auto &c : cases) {
        OXLCTX *error = Error_User("cut");
        Init_Any_Series_At_Core(ERR_NEAR(error), OXL_BLOCK, Scan(c.word), 0, nullptr);
        EXPECT_EQ(Formed(error), "** Error: cut\n** Near: " + c.shown);
    }
}

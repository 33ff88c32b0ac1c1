// The variable and binding natives over scanned text: GET and SET of
// words, paths and blocks of them (with /any, /hard, /single, /some), the
// location tests SET?, UNSET?, DEFINED? and UNDEFINED?, BIND, IN, USE,
// UNBIND, COLLECT-WORDS and RESOLVE, and the binding a word or action
// reports.  Each case gives the text and the mold of its result, or the
// error it raises as "Category/id".  Text is bound into lib, where every
// new word becomes a variable holding VOID!.

#include "sys-data.hpp"
#include "interpreted-fixture.hpp"

#include "sys-path.hpp"
#include "datatypes/sys-logic.hpp"

OXL_R N_get(OXLFRM *frame_);
OXL_R N_set(OXLFRM *frame_);
OXL_R N_set_q(OXLFRM *frame_);
OXL_R N_unset_q(OXLFRM *frame_);
OXL_R N_defined_q(OXLFRM *frame_);
OXL_R N_undefined_q(OXLFRM *frame_);
OXL_R N_bind(OXLFRM *frame_);
OXL_R N_in(OXLFRM *frame_);
OXL_R N_use(OXLFRM *frame_);
OXL_R N_unbind(OXLFRM *frame_);
OXL_R N_collect_words(OXLFRM *frame_);
OXL_R N_resolve(OXLFRM *frame_);
OXL_R N_pick(OXLFRM *frame_);
OXL_R N_path_0(OXLFRM *frame_);


namespace {

// OBJ spec: an object whose fields are the spec's SET-WORD!s, each set to
// the value written after it (not evaluated).
const OXLVAL *Make_Obj(OXLFRM *frame_) {
    const OXLVAL *spec = FRM_ARG(frame_, 2);
    OXLCTX *c = Construct_Context_Managed(
        OXL_OBJECT, Cell_Array_At(spec), Array_Cell_Specifier(spec), nullptr);
    return Init_Object(D_OUT, c);
}

const OXLVAL *Give_Void(OXLFRM *frame_) {
    Reset_Cell_Header_Tracked(D_OUT, OXL_VOID, 0);
    return D_OUT;
}

const OXLVAL *Give_Null(OXLFRM *) {
    return nullptr;
}

// PROTECT-VAR 'word: the variable refuses writes.
const OXLVAL *Protect_Var(OXLFRM *frame_) {
    const RELVAL *var = Word_Var_May_Fail(FRM_ARG(frame_, 2), SPECIFIED);
    const_cast<RELVAL *>(var)->header.bits |= CELL_FLAG_PROTECTED;
    Reset_Cell_Header_Tracked(D_OUT, OXL_VOID, 0);
    return D_OUT;
}

// LOCK-OBJ obj: the object's variable list refuses writes.
const OXLVAL *Lock_Obj(OXLFRM *frame_) {
    Set_Series_Info(VAL_CONTEXT(FRM_ARG(frame_, 2)), SERIES_INFO_PROTECTED);
    Reset_Cell_Header_Tracked(D_OUT, OXL_VOID, 0);
    return D_OUT;
}

// HIDE-FIELD obj 'word: the key is hidden from binding and look-up.
const OXLVAL *Hide_Field(OXLFRM *frame_) {
    OXLCTX *c = VAL_CONTEXT(FRM_ARG(frame_, 2));
    uint32_t n = Find_Canon_In_Context(c, Cell_Word_Canon(FRM_ARG(frame_, 3)), false);
    EXPECT_NE(n, 0u);
    Set_Key_Typeset_Bit(CTX_KEY(c, n), OXL_TS_HIDDEN);
    Set_Key_Typeset_Bit(CTX_KEY(c, n), OXL_TS_UNBINDABLE);
    Reset_Cell_Header_Tracked(D_OUT, OXL_VOID, 0);
    return D_OUT;
}

// BINDING-OF value: the context or frame the word or action is bound to,
// or null.
const OXLVAL *Binding_Of(OXLFRM *frame_) {
    if (not Did_Get_Binding_Of(D_OUT, FRM_ARG(frame_, 2)))
        return nullptr;
    return D_OUT;
}

// SKIP1 block: the block one position further on.
const OXLVAL *Skip1(OXLFRM *frame_) {
    const OXLVAL *b = FRM_ARG(frame_, 2);
    return Init_Any_Series_At_Core(
        D_OUT, KIND_BYTE(b), Cell_Array(b), VAL_INDEX(b) + 1, VAL_BINDING(b));
}

// SAME-CONTEXT? a b: whether two context values share one variable list.
const OXLVAL *Same_Context(OXLFRM *frame_) {
    return Init_Logic_Cell(
        D_OUT, VAL_CONTEXT(FRM_ARG(frame_, 2)) == VAL_CONTEXT(FRM_ARG(frame_, 3)));
}

}  // namespace


class DataNatives : public Interpreted {
  protected:
    void SetUp() override {
        Interpreted::SetUp();

        Define("get", "[return: [<opt> any-value!]"
            " source [<blank> <dequote> any-word! any-path! block!] /any /hard]", &N_get);
        Define("set", "[return: [<opt> any-value!]"
            " target [any-word! any-path! block! quoted!] value [<opt> any-value!]"
            " /any /hard /single /some]", &N_set);
        const char *location = "[return: [logic!] location [<dequote> any-word! any-path!]]";
        Define("set?", location, &N_set_q);
        Define("unset?", location, &N_unset_q);
        Define("defined?", location, &N_defined_q);
        Define("undefined?", location, &N_undefined_q);
        Define("bind", "[return: [<requote> action! any-array! any-path! any-word!]"
            " value [<dequote> action! any-array! any-path! any-word!]"
            " target [any-word! any-context!] /copy /only /new /set]", &N_bind);
        Define("in", "[return: [<opt> <requote> any-word! block! group!]"
            " context [any-context! block!] word [<dequote> any-word! block! group!]]", &N_in);
        Define("use", "[return: [<opt> any-value!] vars [block! word!] body [block!]]", &N_use);
        Define("unbind", "[word [block! any-word!] /deep]", &N_unbind);
        Define("collect-words", "[return: [block!] block [block!] /deep /set"
            " /ignore [any-context! block!]]", &N_collect_words);
        Define("resolve", "[target [any-context!] source [any-context!]"
            " /only [block! integer!] /all /extend]", &N_resolve);

        Define("pick", "[location [any-value!] picker [any-value!]]", &N_pick);
        Define("path-0", "[left [<opt> any-value!] right [<opt> any-value!]]",
               &N_path_0, ACTION_FLAG_ENFIXED);
        Define("obj", "[spec [block!]]", &Make_Obj);
        Define("void-it", "[]", &Give_Void);
        Define("null-it", "[]", &Give_Null);
        Define("protect-var", "[word [word!]]", &Protect_Var);
        Define("lock-obj", "[o [object!]]", &Lock_Obj);
        Define("hide-field", "[o [object!] word [word!]]", &Hide_Field);
        Define("binding-of", "[v [any-word! action!]]", &Binding_Of);
        Define("skip1", "[b [any-array!]]", &Skip1);
        Define("same-context?", "[a [any-context!] b [any-context!]]", &Same_Context);
    }
};


TEST_F(DataNatives, GetOfWordsAndPaths)
{
    Run_Cases({
        {"x: 10 get 'x", "10"},
        {"x: 10 get ''x", "10"},         // quote levels are looked through
        {"x: 10 get '''''x", "10"},      // ...even past a QUOTED! cell
        {"x: null-it get 'x", "null"},   // unset reads as null, no error
        {"x: void-it get 'x", "Script/need-non-void"},
        {"x: void-it get/any 'x", "#[void]"},
        {"get _", "null"},
        {"get unbind 'x", "Script/not-bound"},
        {"b: [10 20] get 'b/2", "20"},
        {"o: obj [a: [7 8]] get 'o/a/1", "7"},
        {"o: obj [a: 1] get 'o/b", "Script/bad-path-pick"},
        {"b: [1 2] get 'b/(1)",
            "_/_ GROUP! in PATH! used with GET or SET (use REDUCE/EVAL)"},
        // With /HARD the GROUP! itself is the picker, which an object cannot
        // pick by: the failure is the pick's, not the GROUP!'s.
        {"o: obj [a: 1] get/hard 'o/(a)", "Script/bad-path-pick"},
    });
}

TEST_F(DataNatives, GetOfABlockOfTargets)
{
    Run_Cases({
        {"a: 1 b: 2 get [a b]", "[1 2]"},
        // A null variable shows as VOID! (a block holds no null).
        {"a: 1 b: null-it get [a b]", "[1 #[void]]"},
        {"a: 1 b: void-it get [a b]", "Script/need-non-void"},
        {"a: 1 b: void-it get/any [a b]", "[1 #[void]]"},
        {"a: 1 b: [2 3] get [a 'b/2 :a]", "[1 3 1]"},
        {"a: 1 b: [2 3] get skip1 [b a]", "[1]"},
        // A block inside the block, or a number, is no target.
        {"a: 1 get [a [a]]", "Script/bad-value"},
        {"get [a 10]", "Script/bad-value"},
        {"get []", "[]"},
        // Items of a block in a function body resolve in the running frame.
        {"f: func* [p q] [get [p q]] f 3 4", "[3 4]"},
    });
}

TEST_F(DataNatives, SetOfOneTarget)
{
    Run_Cases({
        {"set 'x 5 x", "5"},
        {"set ''x 5 x", "5"},        // a quoted word sets that word
        {"w: 'x set w 5 x", "5"},
        {"set 'x [1 2]", "[1 2]"},   // SET returns its value argument
        {"set 'x null-it", "null"},
        {"set 'x null-it unset? 'x", "#[true]"},
        {"set/some 'x _ unset? 'x", "#[true]"},
        {"set 'x _ get 'x", "_"},
        {"set 'x void-it", "Script/need-non-void"},
        {"set/any 'x void-it get/any 'x", "#[void]"},
        // The VOID! check comes first, even for a target that would fail.
        {"set unbind 'x void-it", "Script/need-non-void"},
        {"set unbind 'x 1", "Script/not-bound"},
        {"set ''[x] 1", "Script/bad-value"},
        {"b: [1 2] set 'b/2 99 b", "[1 99]"},
        {"o: obj [a: 1] set 'o/a 5 get 'o/a", "5"},
        {"o: obj [a: 1] set 'o/a void-it", "Script/need-non-void"},
        {"b: [1 2] set 'b/(1) 99",
            "_/_ GROUP! in PATH! used with GET or SET (use REDUCE/EVAL)"},
    });
}

TEST_F(DataNatives, SetOfABlockOfTargets)
{
    Run_Cases({
        {"set [a b c] [1 2] get [a b c]", "[1 2 _]"},
        {"a: 0 b: 0 c: 0 set/some [a b c] [1 _] get [a b c]", "[1 0 0]"},
        {"set [a b] 10 get [a b]", "[10 10]"},
        {"set/single [a b] [1 2] get [a b]", "[[1 2] [1 2]]"},
        {"a: 0 b: 0 set/some [a b] _ get [a b]", "[0 0]"},
        {"set [a b] null-it unset? 'b", "#[true]"},
        {"set [a b] [1 2]", "[1 2]"},
        {"set [a b] skip1 [1 2 3] get [a b]", "[2 3]"},
        {"b: [0 0] set [a 'b/1] [7 8] get [a b]", "[7 [8 0]]"},
        {"a: 0 set [a 10] [1 2]", "Script/bad-value"},
        // The values of a block are taken as they are, not evaluated.
        {"set [a b] [1 (void-it)] get [a b]", "[1 (void-it)]"},
        {"f: func* [p] [set [p] [5] p] f 1", "5"},
    });

    // No rollback: the targets before the failure keep what they got.
    EXPECT_EQ(Run("a: 0 b: 0 set [a 10 b] [1 2 3]"), "Script/bad-value");
    EXPECT_EQ(Run("get [a b]"), "[1 0]");
}

TEST_F(DataNatives, WritesThatAreRefused)
{
    Run_Cases({
        {"x: 1 protect-var 'x set 'x 2", "Access/protected-word"},
        {"o: obj [a: 1] lock-obj o set in o 'a 2", "Access/series-protected"},
        // A locked context is reported before the variable's own flag.
        {"o: obj [a: 1] w: in o 'a protect-var w lock-obj o set w 2",
            "Access/series-protected"},
        {"o: obj [a: 1] lock-obj o resolve o obj [a: 2]", "Access/series-protected"},
    });
}

TEST_F(DataNatives, LocationTests)
{
    Run_Cases({
        {"x: 1 set? 'x", "#[true]"},
        {"x: null-it set? 'x", "#[false]"},
        {"x: null-it unset? 'x", "#[true]"},
        {"x: null-it defined? 'x", "#[true]"},
        {"x: void-it defined? 'x", "#[false]"},
        {"x: void-it undefined? 'x", "#[true]"},
        {"x: void-it set? 'x", "#[true]"},
        {"x: 1 set? ''x", "#[true]"},
        {"set? unbind 'x", "Script/not-bound"},
        {"b: [1 _] set? 'b/2", "#[true]"},
        {"o: obj [a: 1] defined? 'o/a", "#[true]"},
        {"b: [1] set? 'b/(1)",
            "_/_ GROUP! in PATH! used with GET or SET (use REDUCE/EVAL)"},
    });
}

TEST_F(DataNatives, BindWordsAndArrays)
{
    Run_Cases({
        {"a: 1 o: obj [a: 2] b: [a] bind b o get b/1", "2"},
        // Only the words the object has are bound; the others keep lib.
        {"a: 1 c: 3 o: obj [a: 2] b: [a c] bind b o get b", "[2 3]"},
        {"o: obj [a: 2] b: [a c] bind/new b o get/any in o 'c", "#[void]"},
        {"o: obj [a: 2] b: [c: d] bind/set b o in o 'd", "null"},
        {"o: obj [a: 2] b: [c: d] bind/set b o get/any in o 'c", "#[void]"},
        // /ONLY with /SET adds the top-level set-words alone.
        {"o: obj [a: 2] b: [x: 1 [y: 2]] bind/only/set b o get/any in o 'x", "#[void]"},
        {"o: obj [a: 2] b: [x: 1 [y: 2]] bind/only/set b o in o 'y", "null"},
        // Nested blocks are entered unless /ONLY.
        {"a: 1 o: obj [a: 2] b: [[a]] bind b o get b/1/1", "2"},
        {"a: 1 o: obj [a: 2] b: [[a]] bind/only b o get b/1/1", "1"},
        // A path's words are bound in place.
        {"a: 1 o: obj [a: 2] p: 'a/b bind p o get pick p 1", "2"},
        {"o: obj [a: 2] get bind 'a o", "2"},
        {"o: obj [a: 2] bind 'zz o", "Script/not-in-context"},
        {"o: obj [a: 2] bind/set 'zz o", "Script/not-in-context"},
        {"o: obj [a: 2] bind/set pick [zz: 1] 1 o in o 'zz", "zz"},
        {"o: obj [a: 2] get bind/new 'zz o", "Script/need-non-void"},
        // A word target stands for the context it is bound to.
        {"o: obj [a: 2 b: 3] w: in o 'a get bind 'b w", "3"},
        {"bind 'a unbind 'w", "Script/not-bound"},
        // A quoted value is bound under its quotes and given back quoted.
        {"o: obj [a: 2] bind ''a o", "'a"},
        {"a: 1 o: obj [a: 2] get bind ''a o", "2"},
        {"o: obj [a: 2] bind [a] 5", "Script/expect-arg"},
    });
}

TEST_F(DataNatives, BindCopyLeavesTheOriginal)
{
    Run_Cases({
        // The copy starts at index 0 from the block's position.
        {"o: obj [a: 2] b: [x a] bind/copy skip1 b o", "[a]"},
        {"a: 1 o: obj [a: 2] b: [x a] c: bind/copy skip1 b o get c/1", "2"},
        {"a: 1 o: obj [a: 2] b: [x a] c: bind/copy skip1 b o get b/2", "1"},
        // Nested blocks are copied too.
        {"a: 1 o: obj [a: 2] b: [[a]] c: bind/copy b o get c/1/1", "2"},
        {"a: 1 o: obj [a: 2] b: [[a]] c: bind/copy b o get b/1/1", "1"},
    });
}

TEST_F(DataNatives, BindOfAnAction)
{
    Run_Cases({
        {"o: obj [a: 2] f: func* [] [1] g: bind :f o same-context? o binding-of :g",
            "#[true]"},
        {"f: func* [] [1] binding-of :f", "null"},
    });
}

TEST_F(DataNatives, InObjectsAndBlocks)
{
    Run_Cases({
        {"o: obj [a: 2] get in o 'a", "2"},
        {"o: obj [a: 2] in o 'b", "null"},
        {"o: obj [a: 2 h: 3] hide-field o 'h in o 'h", "null"},
        {"o: obj [a: 2] in o '''a", "''a"},
        {"o: obj [a: 2] get in o ''a", "2"},
        {"o: obj [a: 2] in o ':a", ":a"},
        // A block or group is bound in place.
        {"a: 1 o: obj [a: 2] b: [a] in o b get b/1", "2"},
        {"a: 1 o: obj [a: 2] in o '(a)", "(a)"},
        // A block of places: the first OBJECT! that has the word.
        {"o1: obj [a: 1] o2: obj [b: 2] get in [o1 o2] 'b", "2"},
        {"o1: obj [a: 1] o2: obj [b: 2] in [o1 o2] ''b", "b"},
        {"o1: obj [a: 1] o2: obj [b: 2] in [o1 o2] 'c", "null"},
        {"x: 10 o: obj [b: 2] get in [x o] 'b", "2"},
        {"inner: obj [c: 3] h: obj [o: _] set 'h/o inner get in [h/o] 'c", "3"},
        {"o: obj [b: 2] in [o] pick [b: 1] 1", "Script/bad-value"},
    });
}

TEST_F(DataNatives, UseMakesFreshLocals)
{
    Run_Cases({
        {"use [x] [x: 10 x]", "10"},
        {"x: 1 use [x] [x: 10] x", "1"},
        {"use 'x [x: 3 add2 x x]", "6"},
        {"use [x] []", "#[void]"},
        // The body given stays bound as it was; its copy is what runs.
        {"x: 1 b: [x: 5] use [x] b get b/1", "1"},
        {"use [x x] [x]", "Script/dup-vars"},
        {"use [] [1]", "Script/bad-value"},
        {"catch-it [use [x] [throw-it 3]]", "3"},
    });
}

TEST_F(DataNatives, UnbindWordsAndBlocks)
{
    Run_Cases({
        {"x: 1 get unbind 'x", "Script/not-bound"},
        {"x: 1 w: 'x unbind w get w", "1"},  // the caller's cell keeps its binding
        {"x: 1 b: [x] unbind b get b/1", "Script/not-bound"},
        {"x: 1 b: [[x]] unbind b get b/1/1", "1"},
        {"x: 1 b: [[x]] unbind/deep b get b/1/1", "Script/not-bound"},
        {"b: [x] unbind b", "[x]"},
    });
}

TEST_F(DataNatives, CollectWords)
{
    Run_Cases({
        {"collect-words [a b: a c]", "[a b c]"},
        {"collect-words/set [a b: a c]", "[b]"},
        {"collect-words/ignore [a b: a c] [a]", "[b c]"},
        {"collect-words/ignore [a b: a c] obj [c: 1]", "[a b]"},
        {"collect-words [a [b] :c 'd]", "[a c d]"},
        {"collect-words/deep [a [b :c] x/y]", "[a b c x y]"},
        {"collect-words [Aa aa AA]", "[Aa]"},
        {"collect-words/ignore [a] [1]", "Script/bad-value"},
        // The words are unbound.
        {"a: 1 w: collect-words [a] get w/1", "Script/not-bound"},
    });
}

TEST_F(DataNatives, ResolveCopiesVariables)
{
    Run_Cases({
        // Without /ALL only variables that hold no value are set.
        {"t: obj [a: 1 b: 1] set/any in t 'b void-it resolve t obj [a: 2 b: 2] get [t/a t/b]",
            "[1 2]"},
        {"t: obj [a: 1] resolve/all t obj [a: 2] get 't/a", "2"},
        {"t: obj [a: 1] resolve/extend t obj [c: 3] get 't/c", "3"},
        {"t: obj [a: 1 b: 1] resolve/all/only t obj [a: 2 b: 2] [b] get [t/a t/b]",
            "[1 2]"},
        {"t: obj [a: 1] same-context? t resolve t obj [a: 2]", "#[true]"},
        {"t: obj [a: 1] resolve/only t obj [a: 2] 0", "Math/out-of-range"},
        {"t: obj [a: 1] resolve/only t obj [a: 2] -1", "Math/out-of-range"},
    });
}

TEST_F(DataNatives, BindingOfWordsAndFrames)
{
    Run_Cases({
        {"o: obj [a: 2] same-context? o binding-of in o 'a", "#[true]"},
        {"binding-of unbind 'x", "null"},
        // A word of a running function's frame: that frame, still usable.
        {"f: func* [x] [get in binding-of 'x 'x] f 3", "3"},
    });
}

// probe
#include "array-fixture.hpp"
#include <cstdio>
TEST_F(ArrayScript, Probe)
{
    for (const char *t : {
        "b: [a b c] append b [d e]",
        "append/line [] [a b]",
        "b: make-block {x^/y z} b",
        "reverse make-block {a b^/c d}",
        "mold-all skip [a b c] 1",
        "to-block \"a\"",
        "append to-block \"a\" 1",
        "change [a b c] null",
        "find [a b c] 'b",
        "b/2",
        "sort [3 1 2]", "make-block mold-all skip [a b c] 2", "sort/compare [1 2 3] func* [a b] [throw-it a]", "sort/compare [1 2 3] :void",
        "sort/compare [3 1 2] :less-int?",
        "reflect make-block {a} 'file",
        "lock-it [a]",
        "append lock-it [a] 1",
        "append const-it [a] 1",
        "append [] void",
        "find/skip [a b] 'a 0",
        "random [1 2]",
        "read [a]",
        "union [a] [b]",
        "select [a b c] 'c",
        "b: [a b c] b/foo",
        "[a b c]/4",
        "b: [1 \"x\" 3] b/(\"x\")",
    }) printf("%s  =>  %s\n", t, Run(t).c_str());
}

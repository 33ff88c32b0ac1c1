#include "booted-fixture.hpp"
class Probe : public Booted {};
TEST_F(Probe, P) {
    for (const char *t : {
        "if true []", "make error! \"x\"", "v: if true [] v", "if true _", "f: func* [x [<opt> any-value!]] [if x [x] else [[none]]] if 10 :f",
        "x: 1 if true @x", "x: :even? if true @x", "add 1 2 add 3 4", "c: func* [return: [] :x] [] c 1",
    }) std::printf("%s  ==>  %s\n", t, Run(t).c_str());
}

// A started interpreter with a table runner, for the number datatypes'
// tests: each case's text is run and its result molded (or its error
// named) and compared with what the case expects.

#pragma once

#include <vector>

#include "booted-fixture.hpp"

struct Number_Case {
    const char *text;
    const char *expected;  // the mold of the result, or the error
};

class Number_Cases : public Booted {
  protected:
    void Run_Cases(const std::vector<Number_Case> &cases) {
        for (const Number_Case &c : cases)
            EXPECT_EQ(Run(c.text), c.expected) << "evaluating: " << c.text;
    }
};

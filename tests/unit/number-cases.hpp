// A started interpreter with a table runner, for the number datatypes'
// tests: each case's text is run and its result molded (or its error
// named) and compared with what the case expects.

#pragma once

#include <vector>

#include "booted-fixture.hpp"

using Number_Case = Booted_Case;

class Number_Cases : public Booted {};

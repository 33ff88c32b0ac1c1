// A loadable extension for the tests: built as a shared library against
// the public headers only, it reaches the interpreter through the API that
// the program exports.

#include "sys-ext-collate.hpp"

//
//  export qx-double: native [
//      "Doubles an integer, in the code of a loaded library"
//      return: [integer!]
//      value [integer!]
//  ]
//
DECLARE_EXT_NATIVE(qxtest, qx_double)
{
    (void)frame_;
    int64_t n = oxlUnboxInteger(oxlArgR("value", oxlEND), oxlEND);
    return oxlInteger(2 * n);
}

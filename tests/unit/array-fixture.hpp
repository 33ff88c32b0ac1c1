// What the array tests share: the interpreted fixture with the series
// generics defined from their specs (the array rows of the hook table are
// the real ones), the MAKE and TO hooks of BLOCK! and GROUP! as test
// natives, MOLD/ALL, locking and CONST marking of a series, integer
// comparisons for SORT/COMPARE, and the four enclosing natives.

#pragma once

#include "interpreted-fixture.hpp"

#include <string>

#include "sys-api.hpp"
#include "sys-block.hpp"
#include "sys-modify.hpp"
#include "sys-mold.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-string.hpp"

// Declared at global scope on purpose: inside array_fixture these would name four different
// functions, and the addresses SetUp passes to Define would not be those of the real natives.
OXL_R N_blockify(OXLFRM *frame_);
OXL_R N_groupify(OXLFRM *frame_);
OXL_R N_enblock(OXLFRM *frame_);
OXL_R N_engroup(OXLFRM *frame_);

namespace array_fixture {

// The kind is a template parameter so that each instantiation is a plain function whose address
// Define can take. Argument 1 is the RETURN slot, so the first parameter of a spec is argument 2,
// here and in the natives below. The null pointer means no parent.
template<Oxl_Kind K>
const OXLVAL *Make_Native(OXLFRM *frame_) {
    return MAKE_Array(D_OUT, K, nullptr, FRM_ARG(frame_, 2));
}

// Same scheme as Make_Native, but TO_Array takes no parent.
template<Oxl_Kind K>
const OXLVAL *To_Native(OXLFRM *frame_) {
    return TO_Array(D_OUT, K, FRM_ARG(frame_, 2));
}

// MAKE-WITH-PARENT value: MAKE BLOCK! given a parent.
inline const OXLVAL *Make_With_Parent(OXLFRM *frame_) {
    // The single argument serves twice, as the parent and as the value to make from, so a script
    // needs only one value to reach the path with a parent.
    return MAKE_Array(D_OUT, OXL_BLOCK, FRM_ARG(frame_, 2), FRM_ARG(frame_, 2));
}

inline const OXLVAL *Mold_All(OXLFRM *frame_) {
    // MOLD_FLAG_CONSTRUCT is what makes this MOLD/ALL rather than a plain mold.
    OXLSTR *s = Copy_Mold_Value(FRM_ARG(frame_, 2), MOLD_FLAG_CONSTRUCT);
    // The string is not freed here, because the TEXT! in D_OUT goes on using it.
    return Init_Any_String_At(D_OUT, OXL_TEXT, s, 0);
}

// LOCK-IT series: the series protected (as PROTECT would); CONST-IT value:
// the value marked CONST.
inline const OXLVAL *Lock_It(OXLFRM *frame_) {
    // The flag is set on the series, not on the cell, so it holds for other values that share the
    // series too, including the copy returned.
    Set_Series_Info(VAL_SERIES(FRM_ARG(frame_, 2)), SERIES_INFO_PROTECTED);
    return Copy_Cell_Value(D_OUT, FRM_ARG(frame_, 2));
}

inline const OXLVAL *Const_It(OXLFRM *frame_) {
    Copy_Cell_Value(D_OUT, FRM_ARG(frame_, 2));
    // Set after the copy and on D_OUT alone: the argument's cell and the series behind it stay
    // unmarked.
    SET_CELL_FLAG(D_OUT, CONST);
    return D_OUT;
}

// For `greater-int? 5 3`, argument 2 is 5 and argument 3 is 3, so the result is true; equal
// integers give false.
inline const OXLVAL *Greater_Int(OXLFRM *frame_) {
    return Init_Logic_Cell(D_OUT, Int_Arg(frame_, 2) > Int_Arg(frame_, 3));
}

inline const OXLVAL *Less_Int(OXLFRM *frame_) {
    return Init_Logic_Cell(D_OUT, Int_Arg(frame_, 2) < Int_Arg(frame_, 3));
}

// A comparator that answers with an INTEGER! instead of a LOGIC!: 3 and 5 give -2, equal values
// give 0.
inline const OXLVAL *Minus_Int(OXLFRM *frame_) {
    return Init_Integer_Cell(D_OUT, Int_Arg(frame_, 2) - Int_Arg(frame_, 3));
}

// Null is returned as a null pointer, with D_OUT left alone; void is a value, so Void_Native has
// to write a cell.
inline const OXLVAL *Null_Native(OXLFRM *) {
    return nullptr;
}

inline const OXLVAL *Void_Native(OXLFRM *frame_) {
    Reset_Cell_Header_Tracked(D_OUT, OXL_VOID, 0);
    return D_OUT;
}

// The generics' parameter lists (after the RETURN slot), as the boot
// block declares them.
struct Generic_Spec {
    const char *verb;
    const char *spec;
};

// Adjacent literals are joined into one spec, so each continuation starts with a space; without it
// a closing bracket would run into the next word or refinement.
inline const Generic_Spec Series_Generics[] = {
    {"skip", "series [<blank> any-series! port!] offset [any-number! logic! pair!] /only"},
    {"at", "series [<blank> any-series! port!] index [any-number! logic! pair!] /only"},
    {"find", "series [<blank> any-series! any-context! map! bitset! typeset!]"
             " pattern [any-value!] /part [any-number! any-series! pair!] /only /case"
             " /skip [integer!] /tail /match /reverse /last"},
    {"select", "series [<blank> any-series! any-context! map!] value [any-value!]"
               " /part [any-number! any-series! pair!] /only /case /skip [integer!]"
               " /tail /match /reverse /last"},
    {"copy", "value [any-value!] /part [any-number! any-series! pair!] /deep"
             " /types [typeset! datatype!]"},
    {"take", "series [any-series! port! varargs!] /part [any-number! any-series! pair!]"
             " /deep /last"},
    {"insert", "series [any-series! port! map! object! bitset!] value [<opt> any-value!]"
               " /part [any-number! any-series! pair!] /only /dup [any-number! pair!] /line"},
    {"append", "series [any-series! port! map! object! module! bitset!]"
               " value [<opt> any-value!] /part [any-number! any-series! pair!] /only"
               " /dup [any-number! pair!] /line"},
    {"change", "series [any-series! port!] value [<opt> any-value!]"
               " /part [any-number! any-series! pair!] /only /dup [any-number! pair!] /line"},
    {"remove", "series [any-series! map! port! bitset!]"
               " /part [any-number! any-series! pair! char!]"},
    {"clear", "series [any-series! port! map! bitset!]"},
    {"swap", "series1 [any-series!] series2 [any-series!]"},
    {"reverse", "series [any-series! tuple! pair!] /part [any-number! any-series!]"},
    {"sort", "series [any-series!] /case /skip [integer!] /compare [integer! block! action!]"
             " /part [any-number! any-series!] /all /reverse"},
    {"random", "value /seed /secure /only"},
    {"reflect", "value [<opt> any-value!] property [word!]"},
    {"union", "value1 value2 /case /skip [integer!]"},
    {"read", "source [port! file! url! block!] /part [any-number!] /seek [any-number!]"
             " /string /lines"},
};

}  // namespace array_fixture

// Lets a test's script call the generics and the helper natives by name. The set-up runs anew for
// each test, so definitions do not carry over from one to the next.
class ArrayScript : public Interpreted {
  protected:
    void SetUp() override {
        // The base comes first, since the API start-up and the definitions below build on the
        // interpreter it sets up.
        Interpreted::SetUp();
        Startup_Api();  // SORT/COMPARE runs its comparator through the API
        using namespace array_fixture;
        for (const Generic_Spec &g : Series_Generics)
            Generic(g.verb, g.spec);

        // These specs leave RETURN out, yet `value` is still argument 2 in the native.
        Define("make-block", "[value [any-value!]]", &Make_Native<OXL_BLOCK>);
        Define("make-group", "[value [any-value!]]", &Make_Native<OXL_GROUP>);
        Define("to-block", "[value [any-value!]]", &To_Native<OXL_BLOCK>);
        Define("to-group", "[value [any-value!]]", &To_Native<OXL_GROUP>);
        Define("make-with-parent", "[value [any-value!]]", &Make_With_Parent);
        Define("mold-all", "[value [any-value!]]", &Mold_All);
        Define("lock-it", "[series [any-series!]]", &Lock_It);
        Define("const-it", "[value [any-value!]]", &Const_It);
        Define("greater-int?", "[a [integer!] b [integer!]]", &Greater_Int);
        Define("less-int?", "[a [integer!] b [integer!]]", &Less_Int);
        Define("minus-int", "[a [integer!] b [integer!]]", &Minus_Int);
        Define("null", "[]", &Null_Native);
        Define("void", "[]", &Void_Native);
        // `<opt>` lets null through to the enclosing natives, which the specs of the helpers above
        // do not.
        Define("blockify", "[value [<opt> any-value!]]", &N_blockify);
        Define("groupify", "[value [<opt> any-value!]]", &N_groupify);
        Define("enblock", "[value [<opt> any-value!]]", &N_enblock);
        Define("engroup", "[value [<opt> any-value!]]", &N_engroup);
    }

    void TearDown() override {
        // Undone in the reverse order of SetUp: the API goes while the interpreter under it is
        // still up.
        Shutdown_Api();
        Interpreted::TearDown();
    }
};

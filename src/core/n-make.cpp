// MAKE, TO, REFLECT and OF: the natives that hand construction, conversion
// and property requests to the datatypes' hooks, and check what comes back.

#include <cstdint>

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-do.hpp"
#include "sys-ext.hpp"
#include "sys-native.hpp"
#include "sys-panic.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"

// REFLECT's work on a frame whose argument 2 is the value and 3 the
// property word (OF puts its arguments in that order first).
OXL_R Reflect_Property_Core(OXLFRM *frame_, OXLVAL *v, const OXLVAL *property);


//
//  make: native [
//      "Constructs or allocates the specified datatype."
//      return: [<opt> any-value!] "Constructed value, or null if BLANK! input"
//      type [<blank> any-value!] "The datatype or parent value to construct from"
//      def [<blank> any-value!]
//          "Definition or size of the new value (binding may be modified)"
//  ]
//
DECLARE_NATIVE(make)
{
    INCLUDE_PARAMS_OF_MAKE;

    const OXLVAL *type = ARG(type);
    OXLVAL *def = ARG(def);

    // The hook may rebind or otherwise change the definition, even when
    // it came from source that would pass constness on.
    if (not GET_CELL_FLAG(def, CONST))
        SET_CELL_FLAG(def, EXPLICITLY_MUTABLE);

    MAKE_Hook hook;
    Oxl_Kind kind;
    const OXLVAL *opt_parent;
    if (KIND_BYTE(type) == OXL_DATATYPE) {
        hook = Hook_Row_For_Datatype(type)->make;
        kind = VAL_TYPE_KIND_OR_CUSTOM(type);
        opt_parent = nullptr;
    }
    else {
        // An example or parent value; a quoted one makes a QUOTED!, and a
        // CUSTOM! value reaches the table's own CUSTOM! row.
        kind = VAL_TYPE(type);
        hook = Kind_Hook_Table[kind].make;
        opt_parent = type;
    }

    OXL_R r = hook(D_OUT, kind, opt_parent, def);
    if (r == &PG_R_Thrown)
        return r;
    if (r != nullptr and r != R_UNHANDLED and VAL_TYPE(r) == kind)
        return r;
    Fail_Message("MAKE dispatcher did not return correct type");
}


//
//  to: native [
//      "Converts to a specified datatype, copying any underying data"
//      return: [<opt> any-value!]
//          "VALUE converted to TYPE, null if type or value are blank"
//      'type [<blank> quoted! word! path! datatype!]
//      value [<blank> <dequote> any-value!]
//  ]
//
DECLARE_NATIVE(to)
{
    INCLUDE_PARAMS_OF_TO;

    const OXLVAL *value = ARG(value);

    // The type is worked on in the spare cell: the argument itself stays
    // as given, for the error that names it.
    OXLVAL *type = D_SPARE;
    Copy_Cell_Value(type, ARG(type));
    uintptr_t quotes = Remove_All_Quote_Levels(type);
    switch (KIND_BYTE(type)) {
      case OXL_WORD:
      case OXL_GET_WORD:
      case OXL_SYM_WORD:
      case OXL_PATH:
      case OXL_GET_PATH:
      case OXL_SYM_PATH:
        if (Get_If_Word_Or_Path_Throws(D_OUT, nullptr, type, SPECIFIED, false))
            return &PG_R_Thrown;
        Copy_Cell_Value(type, D_OUT);
        break;
      default:
        break;
    }
    quotes += Remove_All_Quote_Levels(type);
    if (KIND_BYTE(type) != OXL_DATATYPE)
        fail(Error_Invalid_Arg(frame_, ACT_PARAM(frame_->original, p_type)));

    Oxl_Kind kind = VAL_TYPE_KIND_OR_CUSTOM(type);
    if (
        CELL_KIND(value) == kind
        and (kind != OXL_CUSTOM
            or CELL_CUSTOM_TYPE(value) == VAL_TYPE_CUSTOM(type))
    ){
        // Same type: a copy, run as COPY of the value taken literally.
        const RELVAL *copy = Select_Canon_In_Context(
            Lib_Context, Canon_Of_Symbol(SYM_COPY));
        if (copy == nullptr or KIND_BYTE(copy) != OXL_ACTION)
            panic("TO needs COPY in the library context");
        Copy_Cell_Value(D_OUT, value);
        Add_Quote_Levels(D_OUT, 1);
        OXLVAL *result = oxlValue(copy, D_OUT, oxlEND);
        if (result == nullptr)
            panic("COPY gave null for TO");
        Copy_Cell_Value(D_OUT, result);
        oxlRelease(result);
        return D_OUT;
    }

    OXL_R r = Hook_Row_For_Datatype(type)->to(D_OUT, kind, value);
    if (r == &PG_R_Thrown)
        fail(Error_No_Catch_For_Throw(D_OUT));
    if (r == nullptr or r == R_UNHANDLED)
        panic("TO hook gave no value");
    if (VAL_TYPE(r) != kind)
        fail(Error_Invalid_Type(VAL_TYPE(r)));
    if (r != D_OUT)
        Copy_Cell_Value(D_OUT, r);
    Add_Quote_Levels(D_OUT, quotes);
    return D_OUT;
}


//=//// REFLECT AND OF ////////////////////////////////////////////////////=//

namespace {

// The DATATYPE! of a value's unquoted kind; a CUSTOM! value's is the one
// that carries its type record.
const OXLVAL *Datatype_Of_Heart(const RELVAL *v)
{
    const RELVAL *cell = VAL_UNESCAPED(v);
    if (CELL_KIND(cell) != OXL_CUSTOM)
        return Datatype_From_Kind(CELL_KIND(cell));
    const OXLVAL *type = Datatype_From_Custom_Type(CELL_CUSTOM_TYPE(cell));
    if (type == nullptr)
        panic(cell);  // every custom type record belongs to a datatype
    return type;
}

}  // namespace

OXL_R Reflect_Property_Core(OXLFRM *frame_, OXLVAL *v, const OXLVAL *property)
{
    OXL_ASSERT(KIND_BYTE(property) == OXL_WORD);
    bool is_null = KIND_BYTE(v) == OXL_NULLED;

    uint16_t sym = VAL_WORD_SYM(property);
    if (sym == 0 and not is_null)
        Fail_Cannot_Use(property, Datatype_Of_Heart(v));

    switch (sym) {
      case SYM_TYPE:
        if (is_null)
            return nullptr;
        Copy_Cell_Value(D_OUT, Datatype_Of_Heart(v));
        return Add_Quote_Levels(D_OUT, Quote_Depth_Of(v));

      case SYM_KIND:
        if (is_null)
            return nullptr;
        if (KIND_BYTE(v) == OXL_CUSTOM)
            return Copy_Cell_Value(D_OUT, Datatype_Of_Heart(v));
        return Copy_Cell_Value(D_OUT, Datatype_From_Kind(VAL_TYPE(v)));

      case SYM_QUOTES:
        return Init_Integer_Cell(
            D_OUT, static_cast<int64_t>(Quote_Depth_Of(v)));

      default:
        break;
    }

    if (is_null)
        Fail_Message("NULL isn't valid for REFLECT, except for TYPE OF ()");
    if (KIND_BYTE(v) == OXL_BLANK)
        return nullptr;

    Remove_All_Quote_Levels(v);

    OXLVAL verb;
    Prepare_Stack_Cell(&verb);
    Init_Any_Word_Cell(&verb, OXL_WORD, Canon_Of_Symbol(SYM_REFLECT));

    Kind_Hook_Row *row = Hook_Row_For_Type_Of(v);
    OXL_R r = row->generic(frame_, &verb);
    if (r == R_UNHANDLED)
        Fail_Cannot_Use(&verb, Datatype_Of_Heart(v));
    return r;
}


//
//  reflect: native [
//      "Returns specific details about a datatype."
//      return: [<opt> any-value!]
//      value [<opt> any-value!]
//          "Accepts NULL so REFLECT () 'TYPE can be returned as NULL"
//      property [word!] "Such as: type, length, spec, body, words, values, title"
//  ]
//
DECLARE_NATIVE(reflect)
{
    INCLUDE_PARAMS_OF_REFLECT;

    return Reflect_Property_Core(frame_, ARG(value), ARG(property));
}


//
//  of: enfix native [
//      "Infix form of REFLECT which quotes its left (X OF Y => REFLECT Y 'X)"
//      return: [<opt> any-value!]
//      :property [word! group!]
//      value [<opt> any-value!]
//          "Accepts null so TYPE OF NULL can be returned as null"
//  ]
//
DECLARE_NATIVE(of)
{
    INCLUDE_PARAMS_OF_OF;

    OXLVAL *property = ARG(property);
    if (KIND_BYTE(property) == OXL_GROUP) {
        if (Eval_Single_Value_Throws(D_OUT, property, SPECIFIED))
            return &PG_R_Thrown;
        if (KIND_BYTE(D_OUT) != OXL_WORD) {
            // Name the group that gave no property word.
            fail(Error_Invalid_Arg(frame_, ACT_PARAM(frame_->original, p_property)));
        }
        Copy_Cell_Value(property, D_OUT);
    }

    // REFLECT's order: the value first, the property second.
    Copy_Cell_Value(D_SPARE, property);
    Copy_Cell_Value(property, ARG(value));
    Copy_Cell_Value(ARG(value), D_SPARE);
    return Reflect_Property_Core(frame_, ARG(property), ARG(value));  // swapped
}

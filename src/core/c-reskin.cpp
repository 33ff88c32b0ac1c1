// Reskinning: RESKINNED makes an alias of an action whose parameter
// conventions or accepted types a small dialect (the skin) changes, leaving
// the action itself alone.  When the skin widens what a parameter accepts,
// the alias runs a skin phase (Skinner_Dispatcher) before the action: the
// widened arguments lose their checked mark, so that the ADAPT or ENCLOSE
// the alias wraps checks them against the action's own types once its
// prelude or outer function had its chance to convert them, and
// SKINNER-RETURN-HELPER checks the result against a changed RETURN.
//
// Also VARIADIC?, which tells whether an action takes a variable number of
// arguments.
//
// What a skin may not do, so that no code meets an argument it was not
// written for:
// - change a parameter to or from the RETURN or a local;
// - make a parameter modal unless an argless refinement follows it;
// - make a parameter variadic or not, or change whether a refinement takes
//   an argument;
// - change the class of a parameter of a native (or of anything built on a
//   native) without a skin phase, whose re-check stands between the new
//   convention and the native.

#include <cstdint>

#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-ext.hpp"
#include "sys-native.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"


namespace {

constexpr uint64_t FLAGIT_BIT(unsigned n) { return uint64_t{1} << n; }

// The marks a skin never changes: what makes a key a refinement, hides it
// or keeps it from binding, and the skin's own mark.
constexpr uint64_t SKIN_KEEPS_BITS =
    FLAGIT_BIT(OXL_TS_REFINEMENT) | FLAGIT_BIT(54) /* hidden */
    | FLAGIT_BIT(55) /* unbindable */ | FLAGIT_BIT(OXL_TS_SKIN_EXPANDED);

// The kind bits, null included: what an argument may be.
constexpr uint64_t KIND_BITS = 0xFFFFFFFFFFFFE;

bool Bits_Take_No_Arg(uint64_t bits) {
    return (bits & KIND_BITS) == 0;
}

// The class a designator asks for, or 0 for a value that is none.
uint8_t Designator_Class(const RELVAL *v) {
    switch (KIND_BYTE(v)) {
      case OXL_WORD: return OXL_P_NORMAL;
      case OXL_SET_WORD: return OXL_P_RETURN;
      case OXL_GET_WORD: return OXL_P_HARD_QUOTE;
      case OXL_SYM_WORD: return OXL_P_MODAL;
      case OXL_64 + OXL_WORD: return OXL_P_SOFT_QUOTE;
      default: return 0;
    }
}

// The action runs a native's code with the arguments it is given: a native,
// or an action built on one (a copy, specialization, adaptation ...).
bool Runs_Native_Code(OXLACT *act) {
    return Get_Action_Flag(act, ACTION_FLAG_IS_NATIVE)
        or Get_Action_Flag(ACT_UNDERLYING(act), ACTION_FLAG_IS_NATIVE);
}

// Index (from 1) of the key whose canon is `canon`: from the cursor to the
// end, then from the first key.  0 when there is none.
uint32_t Find_Skin_Param(OXLARR *paramlist, uint32_t cursor, OXLSTR *canon) {
    uint32_t len = ARR_LEN(paramlist);
    for (uint32_t n = cursor; n < len; ++n)
        if (VAL_PARAM_CANON(ARR_AT(paramlist, n)) == canon)
            return n;
    for (uint32_t n = 1; n < cursor and n < len; ++n)
        if (VAL_PARAM_CANON(ARR_AT(paramlist, n)) == canon)
            return n;
    return 0;
}

// A modal parameter switches on the refinement after it, which must then
// be one that takes no argument.
void Check_Modal_Position(OXLARR *paramlist, uint32_t n) {
    if (
        n + 1 >= ARR_LEN(paramlist)
        or not TYPE_CHECK(ARR_AT(paramlist, n + 1), OXL_TS_REFINEMENT)
        or not Typeset_Takes_No_Arg(ARR_AT(paramlist, n + 1))
    ){
        fail("RESKIN can make a parameter modal only before a refinement"
             " that takes no argument");
    }
}

}  // namespace


//=//// THE SKIN PHASE ////////////////////////////////////////////////////=//

const OXLVAL *Skinner_Dispatcher(OXLFRM *f)
{
    OXLACT *phase = FRM_PHASE(f);
    const RELVAL *skinned = ARR_AT(ACT_DETAILS(phase), 0);

    // The arguments the skin widened are checked again by the action the
    // skin wraps (after an adaptation's prelude, or when an enclosure's
    // frame is run).
    OXLVAL *arg = f->rootvar + 1;
    for (const RELVAL *key = ACT_PARAMS_HEAD(phase); NOT_END(key); ++key, ++arg) {
        if (TYPE_CHECK(key, OXL_TS_SKIN_EXPANDED))
            arg->header.bits &= ~CELL_FLAG_ARG_MARKED_CHECKED;
    }

    // The result goes through SKINNER-RETURN-HELPER, bound to this phase
    // so that it finds the RETURN the skin gave.
    OXLSER *helper = reinterpret_cast<OXLSER *>(PG_Skinner_Return_Helper_Paramlist);
    if (helper == nullptr or not Is_Series_Accessible(helper))
        Fail_Series_Data_Freed();
    RELVAL *ds = DS_PUSH();
    Copy_Cell_Value(ds, ARR_HEAD(reinterpret_cast<OXLARR *>(helper)));
    Init_Cell_Binding(ds, NOD(ACT_PARAMLIST(phase)));

    INIT_FRM_PHASE(f, VAL_ACTION(skinned));  // fails when freed
    INIT_FRM_BINDING(f, VAL_BINDING(skinned));
    return &PG_R_Redo_Unchecked;
}


//
//  skinner-return-helper: native [
//      "Internal function that pushes a deferred callback for return type check"
//      returned [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(skinner_return_helper)
{
    INCLUDE_PARAMS_OF_SKINNER_RETURN_HELPER;

    OXLVAL *returned = ARG(returned);

    OXLNOD *binding = FRM_BINDING(frame_);
    if (
        binding == nullptr
        or not (binding->header.bits & ARRAY_FLAG_IS_PARAMLIST)
    ){
        fail("SKINNER-RETURN-HELPER only checks the result of a reskinned action");
    }
    OXLARR *paramlist = reinterpret_cast<OXLARR *>(binding);
    if (not Is_Series_Accessible(paramlist))
        Fail_Series_Data_Freed();
    OXLACT *skinned = ACT(paramlist);

    if (Get_Action_Flag(skinned, ACTION_FLAG_HAS_RETURN)) {
        const RELVAL *key = ACT_PARAM(skinned, 1);
        OXL_ASSERT(VAL_PARAM_CLASS(key) == OXL_P_RETURN);
        if (not Typecheck_Including_Quoteds(key, returned))
            fail(Error_Bad_Return_Type(frame_, VAL_TYPE(returned)));
    }

    Copy_Cell_Value(D_OUT, returned);
    if (KIND_BYTE(D_OUT) == OXL_NULLED)
        return nullptr;
    return D_OUT;
}


//=//// RESKINNED /////////////////////////////////////////////////////////=//

//
//  reskinned: native [
//      "Returns alias of an ACTION! with modified typing for the given parameter"
//      return: [action!]
//          "A new action value with the modified parameter conventions"
//      skin [block!] "Mutation spec, e.g. [param1 @add [integer!] 'param2 [tag!]]"
//      action [action!]
//  ]
//
DECLARE_NATIVE(reskinned)
{
    INCLUDE_PARAMS_OF_RESKINNED;

    OXLVAL *skin = ARG(skin);
    OXLVAL *action = ARG(action);

    OXLACT *original = VAL_ACTION(action);  // fails when freed
    bool native_code = Runs_Native_Code(original);

    OXLARR *paramlist = Copy_Paramlist_Manual(  // freed by the trap when the skin fails
        original, ACTION_FLAG_DEFERS | ACTION_FLAG_POSTPONES);
    uint32_t cursor = 1;
    bool need_skin_phase = false;
    bool class_needs_phase = false;  // a native's class changed

    OXLSPEC *specifier = Array_Cell_Specifier(skin);
    if (VAL_INDEX(skin) > ARR_LEN(Cell_Array(skin)))
        fail(Error_Past_End());
    const RELVAL *item = Cell_Array_At(skin);
    while (NOT_END(item)) {
        bool change = false;
        if (KIND_BYTE(item) == OXL_SYM_WORD and VAL_WORD_SYM(item) == SYM_CHANGE) {
            change = true;
            ++item;
            if (IS_END(item))
                break;
        }

        uint8_t dclass = Designator_Class(item);
        if (dclass == 0) {
            Local_Cell bad;
            Derelativize_Cell(&bad, item, specifier);
            fail(Error_Bad_Value(&bad));
        }
        OXLSTR *spelling = VAL_WORD_SPELLING(VAL_UNESCAPED(item));
        uint32_t n = Find_Skin_Param(paramlist, cursor, STR_CANON(spelling));
        if (n == 0) {
            Local_Cell name;
            Init_Any_Word_Cell(&name, OXL_WORD, spelling);
            fail(Error_Bad_Value(&name));
        }
        cursor = n;
        RELVAL *key = ARR_AT(paramlist, n);

        uint8_t pclass = VAL_PARAM_CLASS(key);
        if (dclass != pclass) {
            if (not change) {
                if (dclass != OXL_P_NORMAL)
                    fail("RESKIN changes a parameter's convention only with @change");
            }
            else {
                if (
                    pclass == OXL_P_RETURN or pclass == OXL_P_LOCAL
                    or dclass == OXL_P_RETURN
                ){
                    fail("RESKIN cannot change a parameter to or from the"
                         " RETURN or a local");
                }
                Set_Param_Class(key, dclass);
                if (dclass == OXL_P_MODAL)
                    Check_Modal_Position(paramlist, n);
                if (native_code) {
                    // The native is reached only through a skin phase,
                    // which checks this argument again.
                    TYPE_SET(key, OXL_TS_SKIN_EXPANDED);
                    need_skin_phase = true;
                    class_needs_phase = true;
                }
            }
        }
        ++item;

        enum { SKIN_REPLACE, SKIN_ADD, SKIN_REMOVE } how = SKIN_REPLACE;
        bool instruction = false;
        if (NOT_END(item) and KIND_BYTE(item) == OXL_SYM_WORD) {
            uint16_t sym = VAL_WORD_SYM(item);
            if (sym == SYM_ADD)
                how = SKIN_ADD;
            else if (sym == SYM_REMOVE)
                how = SKIN_REMOVE;
            else
                fail("RESKIN only supports @add and @remove instructions");
            instruction = true;
            ++item;
        }

        if (IS_END(item) or KIND_BYTE(item) != OXL_BLOCK) {
            if (change and not instruction)
                continue;  // this item starts the next entry
            fail("Expected BLOCK! after instruction");
        }

        Local_Cell types;
        Derelativize_Cell(&types, item, specifier);
        if (VAL_INDEX(&types) > ARR_LEN(Cell_Array(&types)))
            fail(Error_Past_End());

        // The block's bits, computed in a copy of the key so that marks
        // which depend on the class (<skip>) are judged by it.
        Local_Cell scratch;
        Copy_Cell_Value(&scratch, key);
        Set_Typeset_Bits(&scratch, 0);
        Add_Typeset_Bits_Core(
            &scratch, Cell_Array_At(&types), Array_Cell_Specifier(&types));
        if (VAL_PARAM_CLASS(&scratch) != VAL_PARAM_CLASS(key))
            fail("RESKIN changes a parameter's convention only with @change");
        uint64_t block_bits = VAL_TYPESET_BITS(&scratch) & ~SKIN_KEEPS_BITS;

        uint64_t old_bits = VAL_TYPESET_BITS(key);
        uint64_t new_bits;
        switch (how) {
          case SKIN_REMOVE:
            new_bits = old_bits & ~block_bits;
            if (VAL_PARAM_CLASS(key) == OXL_P_RETURN)
                need_skin_phase = true;
            break;
          case SKIN_ADD:
            new_bits = old_bits | block_bits | FLAGIT_BIT(OXL_TS_SKIN_EXPANDED);
            need_skin_phase = true;
            break;
          default:
            new_bits = (old_bits & (SKIN_KEEPS_BITS | FLAGIT_BIT(OXL_TS_VARIADIC)))
                | block_bits | FLAGIT_BIT(OXL_TS_SKIN_EXPANDED);
            need_skin_phase = true;
            break;
        }

        if ((new_bits ^ old_bits) & FLAGIT_BIT(OXL_TS_VARIADIC))
            fail("RESKIN cannot make a parameter variadic or not variadic");
        if (
            (old_bits & FLAGIT_BIT(OXL_TS_REFINEMENT))
            and Bits_Take_No_Arg(old_bits) != Bits_Take_No_Arg(new_bits)
        ){
            fail("RESKIN cannot change whether a refinement takes an argument");
        }
        Set_Typeset_Bits(key, new_bits);
        ++item;
    }

    OXLDISP dispatcher = ACT_DISPATCHER(original);
    bool skin_phase = false;
    if (dispatcher == &Skinner_Dispatcher) {
        // Reskinned before with a skin phase: the alias runs through that
        // one, whose walk over this paramlist finds every mark.
    }
    else if (need_skin_phase) {
        if (
            dispatcher != &Adapter_Dispatcher
            and dispatcher != &Encloser_Dispatcher
        ){
            if (class_needs_phase)
                fail("RESKIN changes the conventions of a native only on"
                     " ADAPT/ENCLOSE actions");
            fail("Type-expanding RESKIN only works on ADAPT/ENCLOSE actions");
        }
        skin_phase = true;
    }

    OXLARR *source_paramlist = ACT_PARAMLIST(original);
    if (not skin_phase and Get_Action_Flag(original, ACTION_FLAG_IS_NATIVE))
        Set_Series_Flag(paramlist, ACTION_FLAG_IS_NATIVE);
    MISC(paramlist).node = MISC(source_paramlist).node;  // the help object
    Manage_Series(paramlist);

    OXLCTX *exemplar = Action_Exemplar(source_paramlist);
    OXLACT *alias;
    if (skin_phase) {
        alias = Make_Action(
            paramlist, &Skinner_Dispatcher, ACT_UNDERLYING(original),
            exemplar, 1);
        Copy_Cell_Value(ARR_AT(ACT_DETAILS(alias), 0), action);
    }
    else {
        OXLARR *source_details = ACT_DETAILS(original);
        uint32_t len = ARR_LEN(source_details);
        alias = Make_Action(
            paramlist, dispatcher, ACT_UNDERLYING(original), exemplar, len);
        Copy_Details_Cells(ACT_DETAILS(alias), source_details, len);
    }

    return Init_Action_Cell_With_Binding(D_OUT, alias, VAL_BINDING(action));
}


//=//// VARIADIC? /////////////////////////////////////////////////////////=//

//
//  variadic?: native [
//      "Returns TRUE if an ACTION! may take a variable number of arguments."
//      return: [logic!]
//      action [action!]
//  ]
//
DECLARE_NATIVE(variadic_q)
{
    INCLUDE_PARAMS_OF_VARIADIC_Q;

    OXLACT *act = VAL_ACTION(ARG(action));  // fails when freed
    for (const RELVAL *key = ACT_PARAMS_HEAD(act); NOT_END(key); ++key) {
        if (TYPE_CHECK(key, OXL_TS_VARIADIC))
            return Init_Logic_Cell(D_OUT, true);
    }
    return Init_Logic_Cell(D_OUT, false);
}

// Variables and binding: reading and writing variables through words,
// paths and blocks of them (GET, SET and the location tests), and the
// natives that steer binding (BIND, IN, USE, UNBIND, COLLECT-WORDS,
// RESOLVE).
//
// Targets and sources are looked at under their quote levels: 'x and x
// name the same variable.  Items taken out of a block are resolved with
// the block's binding as specifier, so a block relative to a running
// function's frame finds its words in that frame; top-level arguments are
// already specific.  Paths are walked without ever running code: a GROUP!
// in them fails, or with /HARD is used as a literal picker, so a walk here
// cannot throw.
//
// VOID! is a value, but reading or writing one is refused unless the
// caller asks for "any" values: most scripts that meet one have a mistake
// to hear about.
//
// Then: the tests of and conversions between the three empty states
// (null, VOID!, BLANK!), and the natives that ask how an action is called
// (ENFIXED?, ENFIXED, SEMIQUOTED?).
//
// At the end: aliasing data as another type (AS, AS-TEXT, ALIASES?),
// AS-PAIR, the character range tests (ASCII?, LATIN1?), and releasing a
// series' data early (FREE, FREE?).

#include <cstdint>

#include "oxlan.h"
#include "sys-bind.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-native.hpp"
#include "sys-panic.hpp"
#include "sys-path.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "sys-data.hpp"
#include "sys-alias.hpp"
#include "sys-freeze.hpp"
#include "sys-protect.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-pair.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-series.hpp"




namespace {

// out becomes the value under v's quote levels, made specific.
OXLVAL *Plain_Specific(RELVAL *out, const RELVAL *v, OXLSPEC *specifier)
{
    Derelativize_Cell(out, VAL_UNESCAPED(v), specifier);
    Remove_All_Quote_Levels(out);
    return KNOWN(out);
}

inline uintptr_t Path_Flags(bool hard) {
    return EVAL_MASK_DEFAULT
        | (hard ? EVAL_FLAG_PATH_GROUPS_INERT : EVAL_FLAG_PATH_GROUPS_FAIL);
}

// A context that a value's binding makes reachable from a script is handed
// to the collector: a frame's variables then outlive the call.
void Manage_Context_If_Needed(OXLCTX *c)
{
    if (IS_SER_MANAGED(c))
        return;
    if (Get_Series_Flag(c, SERIES_FLAG_STACK_LIFETIME))
        c->header.bits |= NODE_FLAG_MANAGED;
    else
        Manage_Series(c);
}

// v's binding becomes the variable n of c.
void Bind_Word_To(RELVAL *v, OXLCTX *c, uint32_t n)
{
    Set_Binding_May_Manage(v, NOD(c));
    PAYLOAD(Any, v).second.i32 = static_cast<int32_t>(n);
}

}  // namespace


//=//// READING AND WRITING ONE TARGET ////////////////////////////////////=//

void Get_Opt_Polymorphic_May_Fail(
    OXLVAL *out, const RELVAL *source, OXLSPEC *specifier, bool any, bool hard)
{
    Local_Cell plain;
    Plain_Specific(&plain, source, specifier);
    uint8_t kind = KIND_BYTE(&plain);

    if (ANY_WORD_KIND(kind))
        Copy_Cell_Value(out, Word_Var_May_Fail(&plain, SPECIFIED));
    else if (ANY_PATH_KIND(kind)) {
        OXLARR *a = Cell_Array(&plain);  // fails when the array was freed
        if (Eval_Path_Throws_Core(
            out, nullptr, a, 0, Array_Cell_Specifier(&plain), nullptr,
            Path_Flags(hard)
        )){
            panic("GET of a path threw, yet its GROUP!s are never run");
        }
    }
    else
        fail(Error_Bad_Value_Core(source, specifier));

    if (KIND_BYTE(out) == OXL_VOID and not any)
        fail(Error_Need_Non_Void_Core(source, specifier));
}

void Set_Opt_Polymorphic_May_Fail(
    const RELVAL *target, OXLSPEC *target_specifier, const RELVAL *setval,
    OXLSPEC *setval_specifier, bool any, bool hard)
{
    // Refused before the target is even looked at.
    if (KIND_BYTE(setval) == OXL_VOID and not any)
        fail(Error_Need_Non_Void_Core(target, target_specifier));

    Local_Cell plain;
    Plain_Specific(&plain, target, target_specifier);
    uint8_t kind = KIND_BYTE(&plain);

    if (ANY_WORD_KIND(kind)) {
        // Fails not-bound, for a locked context (auto-locked, held, frozen,
        // protected, in that order), or for a protected variable.
        RELVAL *var = Word_Var_For_Overwrite_May_Fail(&plain, SPECIFIED);
        Derelativize_Cell(var, setval, setval_specifier);
        return;
    }

    if (ANY_PATH_KIND(kind)) {
        OXLARR *a = Cell_Array(&plain);  // fails when the array was freed
        Local_Cell value;
        Derelativize_Cell(&value, setval, setval_specifier);
        Push_Guard_Node(&value);
        Local_Cell scratch;
        if (Eval_Path_Throws_Core(
            &scratch, nullptr, a, 0, Array_Cell_Specifier(&plain), &value,
            Path_Flags(hard)
        )){
            panic("SET of a path threw, yet its GROUP!s are never run");
        }
        Drop_Guard_Node(&value);
        return;
    }

    fail(Error_Bad_Value_Core(target, target_specifier));
}

void Get_Path_Value_May_Fail(
    OXLVAL *out, const RELVAL *any_path, OXLSPEC *specifier)
{
    OXL_ASSERT(ANY_PATH_KIND(CELL_KIND(any_path)));
    Local_Cell path;
    Plain_Specific(&path, any_path, specifier);
    OXLARR *a = Cell_Array(&path);  // fails when the array was freed
    if (Eval_Path_Throws_Core(
        out, nullptr, a, 0, Array_Cell_Specifier(&path), nullptr,
        Path_Flags(false)
    )){
        panic("a path walk threw, yet its GROUP!s are never run");
    }
}

namespace {

// The kind byte of what the location holds, as GET/ANY would read it.
uint8_t Location_Kind_Byte(const RELVAL *location)
{
    Local_Cell plain;
    Plain_Specific(&plain, location, SPECIFIED);
    uint8_t kind = KIND_BYTE(&plain);

    if (ANY_WORD_KIND(kind))
        return KIND_BYTE(Word_Var_May_Fail(&plain, SPECIFIED));
    if (ANY_PATH_KIND(kind)) {
        Local_Cell out;
        Get_Path_Value_May_Fail(&out, &plain, SPECIFIED);
        return KIND_BYTE(&out);
    }
    fail(Error_Bad_Value(location));
}

}  // namespace

bool Is_Location_Set(const RELVAL *location)
{
    return Location_Kind_Byte(location) != OXL_NULLED;
}

bool Is_Location_Defined(const RELVAL *location)
{
    return Location_Kind_Byte(location) != OXL_VOID;
}


//=//// BINDING OF A WORD OR ACTION ///////////////////////////////////////=//

bool Did_Get_Binding_Of(OXLVAL *out, const RELVAL *v)
{
    uint8_t kind = KIND_BYTE(v);
    if (ANY_WORD_KIND(kind)) {
        if (Is_Word_Unbound(v))
            return false;
        OXLCTX *c = Get_Context_Core(v, SPECIFIED);  // fails if inaccessible
        Manage_Context_If_Needed(c);
        Copy_Cell_Value(out, CTX_ARCHETYPE(c));
    }
    else if (kind == OXL_ACTION) {
        OXLNOD *binding = VAL_BINDING(v);
        if (binding == nullptr)
            return false;
        if (not (binding->header.bits & NODE_FLAG_MANAGED))
            panic(binding);
        Copy_Cell_Value(out, CTX_ARCHETYPE(CTX(binding)));
    }
    else
        panic(v);

    // The FRAME! of a frame still running says what runs in it now.
    if (KIND_BYTE(out) == OXL_FRAME) {
        OXLFRM *f = Context_Running_Frame(CTX(PAYLOAD(Any, out).first.node));
        if (f != nullptr) {
            PAYLOAD(Any, out).second.node = reinterpret_cast<OXLNOD *>(FRM_PHASE(f));
            Init_Cell_Binding(out, FRM_BINDING(f));
        }
    }
    return true;
}


//=//// GET AND SET ///////////////////////////////////////////////////////=//

//
//  get: native [
//      "Gets the value of a word or path, or the values of a block of them"
//      return: [<opt> any-value!]
//      source [<blank> <dequote> any-word! any-path! block!]
//      /any "Retrieve ANY-VALUE! (e.g. do not error on VOID!)"
//      /hard "Do not evaluate GROUP!s in PATH! (assume pre-COMPOSE'd)"
//  ]
//
DECLARE_NATIVE(get)
{
    INCLUDE_PARAMS_OF_GET;

    const OXLVAL *source = ARG(source);
    bool any = REF(any);
    bool hard = REF(hard);

    if (KIND_BYTE(source) != OXL_BLOCK) {
        Get_Opt_Polymorphic_May_Fail(D_OUT, source, SPECIFIED, any, hard);
        if (KIND_BYTE(D_OUT) == OXL_NULLED)
            return nullptr;
        return D_OUT;
    }

    // Each value is read into the output (a root) and then pushed: a path
    // walk may push on the data stack, which would move a cell of it.
    OXLSPEC *specifier = Array_Cell_Specifier(source);
    uint32_t dsp = DSP;
    for (const RELVAL *item = Cell_Array_At(source); NOT_END(item); ++item) {
        Get_Opt_Polymorphic_May_Fail(D_OUT, item, specifier, any, hard);
        if (KIND_BYTE(D_OUT) == OXL_NULLED)  // an array cannot hold null
            Reset_Cell_Header_Tracked(DS_PUSH(), OXL_VOID, 0);
        else
            Copy_Cell_Value(DS_PUSH(), D_OUT);
    }
    OXLARR *a = Pop_Stack_Values_Core(dsp, NODE_FLAG_MANAGED);
    return Init_Any_Series_At_Core(D_OUT, OXL_BLOCK, a, 0, nullptr);
}

//
//  set: native [
//      "Sets a word or path, or a block of them, to the given value(s)"
//      return: [<opt> any-value!]
//      target [any-word! any-path! block! quoted!]
//      value [<opt> any-value!] "Value or block of values (NULL means unset)"
//      /any
//      /hard
//      /single "If target and value are blocks, set each to the same value"
//      /some "blank values (or values past end of block) are not set."
//  ]
//
DECLARE_NATIVE(set)
{
    INCLUDE_PARAMS_OF_SET;

    const OXLVAL *target = ARG(target);
    const OXLVAL *value = ARG(value);
    bool any = REF(any);
    bool hard = REF(hard);
    bool single = REF(single);
    bool some = REF(some);

    if (KIND_BYTE(target) != OXL_BLOCK) {
        const RELVAL *setval = value;
        if (some and KIND_BYTE(value) == OXL_BLANK)
            setval = &PG_Nulled_Cell;
        Set_Opt_Polymorphic_May_Fail(target, SPECIFIED, setval, SPECIFIED, any, hard);
    }
    else {
        if (KIND_BYTE(value) != OXL_BLOCK)
            single = true;

        OXLSPEC *target_specifier = Array_Cell_Specifier(target);
        const RELVAL *v = single ? value : Cell_Array_At(value);
        OXLSPEC *value_specifier = single ? SPECIFIED : Array_Cell_Specifier(value);

        for (const RELVAL *t = Cell_Array_At(target); NOT_END(t); ++t) {
            bool ran_out = not single and IS_END(v);
            if (some) {
                if (ran_out)
                    break;  // later targets keep their values
                if (KIND_BYTE(v) == OXL_BLANK)
                    goto next_value;
            }
            if (ran_out) {
                Set_Opt_Polymorphic_May_Fail(
                    t, target_specifier, &PG_Blank_Value, SPECIFIED, any, hard);
            }
            else {
                Set_Opt_Polymorphic_May_Fail(
                    t, target_specifier, v, value_specifier, any, hard);
            }
          next_value:
            if (not single and not ran_out)
                ++v;
        }
    }

    if (KIND_BYTE(value) == OXL_NULLED)
        return nullptr;
    return Copy_Cell_Value(D_OUT, value);
}


//=//// LOCATION TESTS ////////////////////////////////////////////////////=//

//
//  set?: native/body [
//      "Whether a bound word or path is set (holds something other than null)"
//      return: [logic!]
//      location [<dequote> any-word! any-path!]
//  ][
//      not null? get/any location
//  ]
//
DECLARE_NATIVE(set_q)
{
    INCLUDE_PARAMS_OF_SET_Q;

    return Init_Logic_Cell(D_OUT, Is_Location_Set(ARG(location)));
}

//
//  unset?: native/body [
//      "Whether a bound word or path is unset (holds null)"
//      return: [logic!]
//      location [<dequote> any-word! any-path!]
//  ][
//      null? get/any location
//  ]
//
DECLARE_NATIVE(unset_q)
{
    INCLUDE_PARAMS_OF_UNSET_Q;

    return Init_Logic_Cell(D_OUT, not Is_Location_Set(ARG(location)));
}

//
//  defined?: native/body [
//      "Whether a bound word or path holds something other than a VOID!"
//      return: [logic!]
//      location [<dequote> any-word! any-path!]
//  ][
//      not void? get/any location
//  ]
//
DECLARE_NATIVE(defined_q)
{
    INCLUDE_PARAMS_OF_DEFINED_Q;

    return Init_Logic_Cell(D_OUT, Is_Location_Defined(ARG(location)));
}

//
//  undefined?: native/body [
//      "Whether a bound word or path holds a VOID!"
//      return: [logic!]
//      location [<dequote> any-word! any-path!]
//  ][
//      void? get/any location
//  ]
//
DECLARE_NATIVE(undefined_q)
{
    INCLUDE_PARAMS_OF_UNDEFINED_Q;

    return Init_Logic_Cell(D_OUT, not Is_Location_Defined(ARG(location)));
}


//=//// BIND AND UNBIND ///////////////////////////////////////////////////=//

//
//  bind: native [
//      "Binds words, or the words of an array or path, to a context"
//      return: [<requote> action! any-array! any-path! any-word!]
//      value [<dequote> action! any-array! any-path! any-word!]
//          "Value whose binding is to be set (modified) (returned)"
//      target [any-word! any-context!]
//          "Target context or a word whose binding should be the target"
//      /copy "Bind and return a deep copy of a block, don't modify original"
//      /only "Bind only first block (not deep)"
//      /new "Add to context any new words found"
//      /set "Add to context any new set-words found"
//  ]
//
DECLARE_NATIVE(bind)
{
    INCLUDE_PARAMS_OF_BIND;

    OXLVAL *v = ARG(value);
    OXLVAL *target = ARG(target);
    bool copy = REF(copy);
    bool only = REF(only);
    bool add_all = REF(new);
    bool add_set = REF(set);

    if (KIND_BYTE(target) >= OXL_64) {  // quoted: a word stands for its context
        Remove_All_Quote_Levels(target);
        if (KIND_BYTE(target) != OXL_WORD)
            fail("Only quoted as BIND target is WORD! (replaces ANY-WORD!)");
    }

    OXLCTX *c;
    if (ANY_WORD_KIND(KIND_BYTE(target))) {
        if (Is_Word_Unbound(target))
            fail(Error_Not_Bound(target));
        c = Get_Context_Core(target, SPECIFIED);  // fails if inaccessible
        Manage_Context_If_Needed(c);
    }
    else
        c = VAL_CONTEXT(target);  // fails if inaccessible

    uint64_t add_types = 0;
    if (add_all)
        add_types = BIND_ALL_WORDS;
    else if (add_set)
        add_types = BIND_SET_WORDS;

    uint8_t kind = KIND_BYTE(v);

    if (ANY_WORD_KIND(kind)) {
        if (Try_Bind_Word(c, v) == 0) {
            if (not (FLAGIT_KIND(kind) & add_types))
                fail(Error_Not_In_Context(v));
            Append_Context(c, v, nullptr);  // a VOID! variable, v bound to it
        }
        return Copy_Cell_Value(D_OUT, v);
    }

    if (kind == OXL_ACTION) {
        Copy_Cell_Value(D_OUT, v);
        Set_Binding_May_Manage(D_OUT, NOD(c));
        return D_OUT;
    }

    if (not ANY_ARRAY_OR_PATH_KIND(kind))  // a quoted value is refused too
        fail(Error_Invalid_Arg(D_FRAME, PARAM(value)));

    if (copy) {
        OXLARR *a = Cell_Array(v);  // fails when the array was freed
        OXLARR *dup = Copy_Array_Core_Managed(
            a, VAL_INDEX(v), Array_Cell_Specifier(v), ARR_LEN(a), 0,
            ARRAY_FLAG_HAS_FILE_LINE_UNMASKED | SERIES_FLAG_LINK_NODE_NEEDS_MARK,
            OXL_TS_ARRAY);
        if (ANY_PATH_KIND(kind))
            Init_Any_Path_At_Core(D_OUT, kind, dup, 0, nullptr);
        else
            Init_Any_Series_At_Core(D_OUT, kind, dup, 0, nullptr);
    }
    else
        Copy_Cell_Value(D_OUT, v);

    Bind_Values_Core(
        Cell_Array_At(D_OUT), c, BIND_ALL_WORDS, add_types,
        only ? BIND_0 : BIND_NESTED);
    return D_OUT;
}

//
//  unbind: native [
//      "Unbinds a word, or the words in a block"
//      word [block! any-word!] "A word or block (modified) (returned)"
//      /deep "Process nested blocks"
//  ]
//
DECLARE_NATIVE(unbind)
{
    INCLUDE_PARAMS_OF_UNBIND;

    OXLVAL *word = ARG(word);
    bool deep = REF(deep);

    if (ANY_WORD_KIND(KIND_BYTE(word)))
        Clear_Word_Binding(word);
    else
        Unbind_Values_Core(Cell_Array_At(word), nullptr, deep);
    return Copy_Cell_Value(D_OUT, word);
}


//=//// IN, USE, COLLECT-WORDS AND RESOLVE ////////////////////////////////=//

//
//  in: native [
//      "Returns the word bound to a context, or the block bound into it"
//      return: [<opt> <requote> any-word! block! group!]
//      context [any-context! block!]
//      word [<dequote> any-word! block! group!] "(modified if series)"
//  ]
//
DECLARE_NATIVE(in)
{
    INCLUDE_PARAMS_OF_IN;

    const OXLVAL *context = ARG(context);
    OXLVAL *word = ARG(word);

    uintptr_t quotes = Remove_All_Quote_Levels(word);
    uint8_t kind = KIND_BYTE(word);

    if (ANY_CONTEXT_KIND(KIND_BYTE(context))) {
        OXLCTX *c = VAL_CONTEXT(context);
        if (kind == OXL_BLOCK or kind == OXL_GROUP) {
            Bind_Values_Core(Cell_Array_At(word), c, BIND_ALL_WORDS, 0, BIND_NESTED);
            Copy_Cell_Value(D_OUT, word);
            return Add_Quote_Levels(D_OUT, quotes);
        }
        uint32_t n = Find_Canon_In_Context(c, Cell_Word_Canon(word), false);
        if (n == 0)
            return nullptr;
        Init_Any_Word_Cell(D_OUT, static_cast<Oxl_Kind>(kind), VAL_WORD_SPELLING(word));
        Bind_Word_To(D_OUT, c, n);
        return Add_Quote_Levels(D_OUT, quotes);
    }

    // A block of places: the first OBJECT! among them that has the word.
    if (kind != OXL_WORD)
        fail(Error_Bad_Value(word));

    const OXLSTR *canon = Cell_Word_Canon(word);
    OXLSPEC *specifier = Array_Cell_Specifier(context);
    for (const RELVAL *item = Cell_Array_At(context); NOT_END(item); ++item) {
        Get_Simple_Value_Into(D_OUT, item, specifier);
        if (KIND_BYTE(D_OUT) != OXL_OBJECT)
            continue;
        OXLCTX *c = VAL_CONTEXT(D_OUT);
        uint32_t n = Find_Canon_In_Context(c, canon, false);
        if (n == 0)
            continue;
        Init_Any_Word_Cell(D_OUT, OXL_WORD, VAL_WORD_SPELLING(word));
        Bind_Word_To(D_OUT, c, n);
        D_FRAME->requotes = 0;  // a plain WORD!, whatever quotes the call took off
        return D_OUT;
    }
    return nullptr;
}

//
//  use: native [
//      "Defines words local to a block"
//      return: [<opt> any-value!]
//      vars [block! word!] "Local word(s) to the block"
//      body [block!] "Block to evaluate"
//  ]
//
DECLARE_NATIVE(use)
{
    INCLUDE_PARAMS_OF_USE;

    const OXLVAL *vars = ARG(vars);
    OXLVAL *body = ARG(body);

    // The body cell becomes a bound copy; the block given stays as it was.
    OXLCTX *c;
    Virtual_Bind_Deep_To_New_Context(body, &c, vars);
    (void)c;

    if (Eval_Any_Array_At_Throws(D_OUT, body, SPECIFIED))
        return &PG_R_Thrown;
    if (KIND_BYTE(D_OUT) == OXL_NULLED)
        return nullptr;
    return D_OUT;
}

//
//  collect-words: native [
//      "Collects the distinct words of a block, as a new block of unbound words"
//      return: [block!]
//      block [block!]
//      /deep "Include nested blocks"
//      /set "Only include set-words"
//      /ignore [any-context! block!] "Ignore prior words"
//  ]
//
DECLARE_NATIVE(collect_words)
{
    INCLUDE_PARAMS_OF_COLLECT_WORDS;

    const OXLVAL *block = ARG(block);
    bool deep = REF(deep);
    bool set = REF(set);
    const OXLVAL *ignore = ARG(ignore);  // NULLED when not given

    uint32_t flags = set ? COLLECT_ONLY_SET_WORDS : COLLECT_ALL_WORDS;
    if (deep)
        flags |= COLLECT_NESTED;

    OXLARR *words = Collect_Unique_Words_Managed(Cell_Array_At(block), flags, ignore);
    return Init_Any_Series_At_Core(D_OUT, OXL_BLOCK, words, 0, nullptr);
}

//
//  resolve: native [
//      "Copies variables from a source context into a target context"
//      target [any-context!] "(modified)"
//      source [any-context!]
//      /only [block! integer!]
//          "Only specific words (exports) or new words in target"
//      /all "Set all words, even those in the target that already have a value"
//      /extend "Add source words to the target if necessary"
//  ]
//
DECLARE_NATIVE(resolve)
{
    INCLUDE_PARAMS_OF_RESOLVE;

    const OXLVAL *target = ARG(target);
    const OXLVAL *source = ARG(source);
    const OXLVAL *only = ARG(only);  // NULLED when not given
    bool all = REF(all);
    bool extend = REF(extend);

    if (KIND_BYTE(only) == OXL_INTEGER and Cell_Int64(only) <= 0)
        fail(Error_Out_Of_Range(only));

    Resolve_Context(VAL_CONTEXT(target), VAL_CONTEXT(source), only, all, extend);
    return Copy_Cell_Value(D_OUT, target);
}


//
//  construct: native [
//      "Creates an OBJECT! (or a context like the /WITH one) from a spec block"
//      return: [<opt> any-context!]
//      spec [<blank> block!] "Object specification block (bindings modified)"
//      /only "Values are kept as-is"
//      /with [any-context!] "Use a parent/prototype context"
//  ]
//
DECLARE_NATIVE(construct)
{
    INCLUDE_PARAMS_OF_CONSTRUCT;

    // CONSTRUCT never evaluates: each SET-WORD!'s value is taken as it
    // stands, so /ONLY asks for nothing more than what is always done.
    const OXLVAL *spec = ARG(spec);
    OXLCTX *parent = REF(with) ? VAL_CONTEXT(ARG(with)) : nullptr;
    Oxl_Kind kind = REF(with) ? VAL_TYPE(ARG(with)) : OXL_OBJECT;
    OXLCTX *c = Construct_Context_Managed(
        kind, Cell_Array_At(spec), Array_Cell_Specifier(spec), parent);
    return Init_Any_Context(D_OUT, kind, c);
}


//=//// NULL, VOID! AND BLANK! ////////////////////////////////////////////=//
//
// Tests look at the kind byte, so any quoted value (a quoted null or blank
// too) is a value of its own, neither null nor blank.

namespace {

OXL_R Give_Arg(OXLFRM *frame_, const OXLVAL *v) {
    if (KIND_BYTE(v) == OXL_NULLED)
        return nullptr;
    return Copy_Cell_Value(D_OUT, v);
}

}  // namespace

//
//  value?: native [
//      "Test if an optional cell contains a value (e.g. `value? null` is FALSE)"
//      return: [logic!]
//      optional [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(value_q)
{
    INCLUDE_PARAMS_OF_VALUE_Q;

    return Init_Logic_Cell(D_OUT, KIND_BYTE(ARG(optional)) != OXL_NULLED);
}

//
//  null?: native/body [
//      "Tells you if the argument is not a value"
//      return: [logic!]
//      optional [<opt> any-value!]
//  ][
//      null = type of :optional
//  ]
//
DECLARE_NATIVE(null_q)
{
    INCLUDE_PARAMS_OF_NULL_Q;

    return Init_Logic_Cell(D_OUT, KIND_BYTE(ARG(optional)) == OXL_NULLED);
}

//
//  nothing?: native/body [
//      "Returns TRUE if argument is either a BLANK! or NULL"
//      return: [logic!]
//      value [<opt> any-value!]
//  ][
//      any [unset? 'value  undefined? 'value  blank? :value]
//  ]
//
DECLARE_NATIVE(nothing_q)
{
    INCLUDE_PARAMS_OF_NOTHING_Q;

    uint8_t k = KIND_BYTE(ARG(value));
    return Init_Logic_Cell(
        D_OUT, k == OXL_NULLED or k == OXL_VOID or k == OXL_BLANK);
}

//
//  something?: native/body [
//      "Returns TRUE if a value is passed in and it isn't NULL or a BLANK!"
//      return: [logic!]
//      value [<opt> any-value!]
//  ][
//      all [set? 'value  not blank? :value]
//  ]
//
DECLARE_NATIVE(something_q)
{
    INCLUDE_PARAMS_OF_SOMETHING_Q;

    uint8_t k = KIND_BYTE(ARG(value));
    return Init_Logic_Cell(D_OUT, k != OXL_NULLED and k != OXL_BLANK);
}

//
//  try: native [
//      "Turn nulls into blanks, all non-voids pass through (see also: OPT)"
//      return: [any-value!] "blank if input was null, or original value otherwise"
//      optional [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(try)
{
    INCLUDE_PARAMS_OF_TRY;

    if (KIND_BYTE(ARG(optional)) == OXL_NULLED) {
        Reset_Cell_Header_Tracked(D_OUT, OXL_BLANK, 0);
        return D_OUT;
    }
    return Give_Arg(D_FRAME, ARG(optional));
}

// A BLANK! argument never gets here: the <blank> parameter gives null
// without running the native.

//
//  opt: native [
//      "Convert blanks to nulls, pass through most other values (See Also: TRY)"
//      return: [<opt> any-value!]
//          "null on blank, void if input was null, else original value"
//      optional [<opt> <blank> any-value!]
//  ]
//
DECLARE_NATIVE(opt)
{
    INCLUDE_PARAMS_OF_OPT;

    uint8_t k = KIND_BYTE(ARG(optional));
    if (k == OXL_VOID)
        fail("OPT cannot accept VOID! values");
    if (k == OXL_NULLED) {
        Reset_Cell_Header_Tracked(D_OUT, OXL_VOID, 0);
        return D_OUT;
    }
    return Give_Arg(D_FRAME, ARG(optional));
}

//
//  voidify: native [
//      "Turn nulls into voids, passing through all other values"
//      return: [any-value!]
//      optional [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(voidify)
{
    INCLUDE_PARAMS_OF_VOIDIFY;

    if (KIND_BYTE(ARG(optional)) == OXL_NULLED) {
        Reset_Cell_Header_Tracked(D_OUT, OXL_VOID, 0);
        return D_OUT;
    }
    return Give_Arg(D_FRAME, ARG(optional));
}

// Only an unquoted VOID! becomes null.

//
//  devoid: native [
//      "Turn voids into nulls, passing through all other values"
//      return: [<opt> any-value!]
//      optional [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(devoid)
{
    INCLUDE_PARAMS_OF_DEVOID;

    if (KIND_BYTE(ARG(optional)) == OXL_VOID)
        return nullptr;
    return Give_Arg(D_FRAME, ARG(optional));
}

// At the end of its input the argument is null.

//
//  identity: native [
//      "Returns input value (https://en.wikipedia.org/wiki/Identity_function)"
//      return: [<opt> any-value!]
//      value [<end> <opt> any-value!]
//  ]
//
DECLARE_NATIVE(identity)
{
    INCLUDE_PARAMS_OF_IDENTITY;

    return Give_Arg(D_FRAME, ARG(value));
}


//=//// HOW AN ACTION IS CALLED ///////////////////////////////////////////=//

//
//  enfixed?: native [
//      "TRUE if looks up to a function and gets first argument before the call"
//      return: [logic!]
//      action [action!]
//  ]
//
DECLARE_NATIVE(enfixed_q)
{
    INCLUDE_PARAMS_OF_ENFIXED_Q;

    OXLACT *act = VAL_ACTION(ARG(action));  // fails when freed
    return Init_Logic_Cell(D_OUT, Get_Action_Flag(act, ACTION_FLAG_ENFIXED));
}

// The action given stays prefix: the enfixed one is a COPY of it.

//
//  enfixed: native [
//      "For making enfix functions, e.g `+: enfixed :add` (copies)"
//      return: [action!]
//      action [action!]
//  ]
//
DECLARE_NATIVE(enfixed)
{
    INCLUDE_PARAMS_OF_ENFIXED;

    const OXLVAL *action = ARG(action);
    if (Get_Action_Flag(VAL_ACTION(action), ACTION_FLAG_ENFIXED))
        fail("ACTION! is already enfixed (review callsite, enfix changed"
             " https://oxlan.example/docs/notes/enfix-changed)");

    const RELVAL *copy = Select_Canon_In_Context(
        Lib_Context, Canon_Of_Symbol(SYM_COPY));
    if (copy == nullptr or KIND_BYTE(copy) != OXL_ACTION)
        panic("ENFIXED needs COPY in the library context");
    Copy_Cell_Value(D_OUT, action);
    Add_Quote_Levels(D_OUT, 1);  // the action is passed, not run
    OXLVAL *result = oxlValue(copy, D_OUT, oxlEND);
    if (result == nullptr or KIND_BYTE(result) != OXL_ACTION)
        panic("COPY of an ACTION! gave something else for ENFIXED");
    Copy_Cell_Value(D_OUT, result);
    oxlRelease(result);

    Set_Action_Flag(VAL_ACTION(D_OUT), ACTION_FLAG_ENFIXED);
    return D_OUT;
}

// Inside a function the variable of a parameter word is the argument cell
// as the evaluator filled it, marked when it was taken from the source.

//
//  semiquoted?: native [
//      "Tells if a function's argument came literally from the source"
//      return: [logic!]
//      parameter [word!]
//  ]
//
DECLARE_NATIVE(semiquoted_q)
{
    INCLUDE_PARAMS_OF_SEMIQUOTED_Q;

    const RELVAL *var = Word_Var_May_Fail(ARG(parameter), SPECIFIED);
    return Init_Logic_Cell(D_OUT, GET_CELL_FLAG(var, UNEVALUATED));
}


//=//// ALIASING, CHARACTER RANGES AND FREEING ////////////////////////////=//
//
// AS gives a value of another type over the same data: text and bytes,
// words and spellings, blocks and paths share series, so a change through
// one is seen through the other.  Where sharing would let one view break
// the other's rules, the data is frozen first (a word's spelling never
// changes, nor does a path) or checked for good (a binary viewed as text
// stays valid UTF-8).  Data that is not frozen cannot be aliased through
// a CONST view: the alias would be a way around the CONST.

namespace {

inline void Retype_Cell(RELVAL *v, uint8_t kind) {
    *mutable_KIND_BYTE(v) = kind;
    *mutable_MIRROR_BYTE(v) = kind;
}

inline bool Is_Frozen_Series(const OXLSER *s) {
    return Get_Series_Info(s, SERIES_INFO_FROZEN);
}

inline void Fail_If_Alias_Constrains(const OXLSER *s, bool constant) {
    if (constant and not Is_Frozen_Series(s))
        fail(Error_Alias_Constrains());
}

// Checks the bytes as text and returns their codepoint count; the count of
// codepoints that begin before `offset` goes to before_out.
uint32_t Check_Text_Bytes(
    uint32_t *before_out, const uint8_t *head, uint32_t size, uint32_t offset,
    Oxl_Strmode strmode
){
    uint32_t count = 0;
    uint32_t before = 0;
    const uint8_t *cp = head;
    const uint8_t *end = head + size;
    while (cp < end) {
        if (static_cast<uint32_t>(cp - head) < offset)
            ++before;
        uint8_t b = *cp;
        if (b < 0x80) {
            if (b == '\0')
                fail(Error_Illegal_Zero_Byte());
            if (b == '\r' and strmode == STRMODE_NO_CR)
                fail(Error_Illegal_Cr(cp, head));
            ++cp;
        }
        else {
            uint32_t c;
            size_t remaining = static_cast<size_t>(end - cp);
            const uint8_t *last = Scan_UTF8_Sequence(&c, cp, &remaining);
            if (last == nullptr)
                fail(Error_Bad_Utf8());
            cp = last + 1;
        }
        ++count;
    }
    *before_out = before;
    return count;
}

// From now on the series answers as text of `len` codepoints (a spelling
// already does, and stays as it is).
void Mark_Series_As_Text(OXLSER *s, uint32_t len)
{
    if (IS_SER_STRING(s)) {
        if (IS_STR_SYMBOL(STR(s)))
            return;
        Free_String_Bookmarks(STR(s));
    }
    else {
        Set_Series_Flag(s, SERIES_FLAG_IS_STRING | SERIES_FLAG_STRING_NONSYMBOL);
        LINK(s).node = nullptr;  // no bookmark
        MISC(s).u = 0;
    }
    MISC(s).length = len;
}

// The empty spelling is no word.
[[noreturn]] void Fail_Bad_Cast(const RELVAL *v, uint8_t kind) {
    fail(Error_Bad_Cast(KNOWN(v), Datatype_From_Kind(kind)));
}

// A word of the kind over the spelling of a string or binary (or the same
// word retyped).
void As_Word(OXLVAL *out, uint8_t kind, const OXLVAL *v)
{
    bool constant = GET_CELL_FLAG(v, CONST);
    uint8_t k = CELL_KIND(v);
    OXLSTR *spelling;

    if (ANY_WORD_KIND(k)) {
        Copy_Cell_Value(out, v);  // the binding goes with it
        Retype_Cell(out, kind);
        return;
    }

    if (ANY_STRING_KIND(k)) {
        OXLSTR *str = Cell_String_Series(v);
        if (IS_STR_SYMBOL(str))
            spelling = str;  // the whole spelling, whatever the index
        else {
            Fail_If_Alias_Constrains(str, constant);
            uint32_t size;
            const uint8_t *utf8 = Cell_UTF8_Size_At(&size, v);
            if (size == 0)
                Fail_Bad_Cast(v, kind);
            Set_Series_Info(str, SERIES_INFO_FROZEN);
            spelling = Intern_UTF8_Managed(utf8, size);
        }
    }
    else if (k == OXL_BINARY) {
        if (VAL_INDEX(v) != 0)
            fail("Cannot convert BINARY! to WORD! unless at the head");
        OXLSER *s = VAL_SERIES(v);  // fails when freed
        Fail_If_Alias_Constrains(s, constant);
        if (IS_SER_STRING(s) and IS_STR_SYMBOL(STR(s)))
            spelling = STR(s);
        else {
            // The bytes become a spelling as they would become text, and
            // nothing changes before they are found good.
            const uint8_t *head = Series_Data_Raw(s);
            uint32_t size = BIN_LEN(s);
            if (size == 0)
                Fail_Bad_Cast(v, kind);
            if (not IS_SER_STRING(s)) {
                uint32_t before;
                Check_Text_Bytes(&before, head, size, 0, STRMODE_ALL_CODEPOINTS);
            }
            spelling = Intern_UTF8_Managed(head, size);
            Set_Series_Info(s, SERIES_INFO_FROZEN);
        }
    }
    else
        Fail_Bad_Cast(v, kind);

    Init_Any_Word_Cell(out, static_cast<Oxl_Kind>(kind), spelling);
    if (constant)
        SET_CELL_FLAG(out, CONST);
}

// A BINARY! over the bytes of a word's spelling or of a string from its
// index.
void As_Binary(OXLVAL *out, const OXLVAL *v)
{
    uint8_t k = CELL_KIND(v);
    if (ANY_WORD_KIND(k))
        Init_Any_Series_At_Core(out, OXL_BINARY, VAL_WORD_SPELLING(v), 0, nullptr);
    else if (ANY_STRING_KIND(k)) {
        uint32_t len = VAL_LEN_HEAD(v);  // fails when freed
        uint32_t index = VAL_INDEX(v) < len ? VAL_INDEX(v) : len;
        size_t offset = String_Offset_For_Index(v, index);
        Init_Any_Series_At_Core(
            out, OXL_BINARY, VAL_SERIES(v), static_cast<uint32_t>(offset), nullptr);
    }
    else
        fail(Error_Bad_Value(v));
    if (GET_CELL_FLAG(v, CONST))
        SET_CELL_FLAG(out, CONST);
}

// What AS and AS-TEXT take: data that some other type can share.
bool Is_Aliasable_Kind(uint8_t k) {
    return ANY_STRING_KIND(k) or k == OXL_BINARY or ANY_ARRAY_KIND(k)
        or ANY_WORD_KIND(k) or ANY_PATH_KIND(k);
}

}  // namespace


bool Try_As_String(
    OXLVAL *out, Oxl_Kind kind, const RELVAL *v, uintptr_t quotes,
    Oxl_Strmode strmode
){
    OXL_ASSERT(ANY_STRING_KIND(kind));
    OXL_ASSERT(strmode == STRMODE_ALL_CODEPOINTS or strmode == STRMODE_NO_CR);
    bool constant = GET_CELL_FLAG(v, CONST);
    uint8_t k = CELL_KIND(v);

    if (ANY_WORD_KIND(k))
        Init_Any_String_At(out, kind, VAL_WORD_SPELLING(v), 0);
    else if (k == OXL_BINARY) {
        OXLSER *s = VAL_SERIES(v);  // fails when freed
        uint32_t size = BIN_LEN(s);
        uint32_t offset = VAL_INDEX(v) < size ? VAL_INDEX(v) : size;
        const uint8_t *head = Series_Data_Raw(s);
        if (Is_Continuation_Byte(head[offset]))
            fail("Index at codepoint to convert binary to ANY-STRING!");

        uint32_t index = 0;
        if (IS_SER_STRING(s) and strmode == STRMODE_ALL_CODEPOINTS) {
            // Text already, kept valid by every change since.
            for (uint32_t i = 0; i < offset; ++i)
                if (not Is_Continuation_Byte(head[i]))
                    ++index;
        }
        else {
            Fail_If_Alias_Constrains(s, constant);
            uint32_t len = Check_Text_Bytes(&index, head, size, offset, strmode);
            Mark_Series_As_Text(s, len);
        }
        Init_Any_String_At(out, kind, s, index);
    }
    else if (ANY_STRING_KIND(k)) {
        Copy_Cell_Value(out, v);
        Retype_Cell(out, kind);
    }
    else
        return false;

    if (constant)
        SET_CELL_FLAG(out, CONST);
    Add_Quote_Levels(out, quotes);
    return true;
}

bool Is_Within_Codepoint_Limit(const RELVAL *v, uint32_t limit)
{
    uint8_t k = CELL_KIND(v);
    if (k == OXL_CHAR)
        return Cell_Codepoint_Ref(v) <= limit;
    if (k == OXL_INTEGER) {
        int64_t i = Cell_Int64(v);
        return i >= 0 and i <= int64_t{limit};
    }
    OXL_ASSERT(ANY_STRING_KIND(k));
    uint32_t len = VAL_LEN_AT(v);
    if (len == 0)
        return true;
    const uint8_t *cp = Cell_UTF8_At(v);
    for (uint32_t n = 0; n < len; ++n) {
        uint32_t c;
        cp = Next_UTF8_Codepoint(cp, &c);
        if (c > limit)
            return false;
    }
    return true;
}

//
//  as: native [
//      "Aliases underlying data of one value to act as another of same class"
//      return: [<opt> any-path! any-series! any-word! quoted!]
//      type [datatype! quoted!]
//      value [<blank> any-path! any-series! any-word! quoted!]
//  ]
//
DECLARE_NATIVE(as)
{
    INCLUDE_PARAMS_OF_AS;

    OXLVAL *type = ARG(type);
    OXLVAL *v = ARG(value);

    Remove_All_Quote_Levels(v);
    uint8_t k = CELL_KIND(v);
    if (not Is_Aliasable_Kind(k))
        fail(Error_Invalid_Arg(D_FRAME, PARAM(value)));

    uintptr_t quotes = Remove_All_Quote_Levels(type);
    if (CELL_KIND(type) != OXL_DATATYPE)
        fail(Error_Invalid_Arg(D_FRAME, PARAM(type)));
    uint8_t want = VAL_TYPE_KIND_OR_CUSTOM(type);

    OXLVAL *out = D_OUT;
    if (want == k)
        Copy_Cell_Value(out, v);
    else if (want == OXL_BINARY)
        As_Binary(out, v);
    else if (ANY_STRING_KIND(want)) {
        if (not Try_As_String(out, static_cast<Oxl_Kind>(want), v, 0,
                              STRMODE_ALL_CODEPOINTS))
            fail(Error_Bad_Cast(v, type));
    }
    else if (ANY_WORD_KIND(want))
        As_Word(out, want, v);
    else if (want == OXL_BLOCK or want == OXL_GROUP) {
        if (ANY_PATH_KIND(k))
            Ensure_Value_Frozen(v, nullptr);  // a path never changes
        else if (not ANY_ARRAY_KIND(k))
            fail(Error_Bad_Cast(v, type));
        Copy_Cell_Value(out, v);
        Retype_Cell(out, want);
    }
    else if (want == OXL_PATH or want == OXL_SET_PATH or want == OXL_GET_PATH) {
        if (not ANY_PATH_KIND(k))
            fail(Error_Bad_Cast(v, type));
        Copy_Cell_Value(out, v);
        Retype_Cell(out, want);
    }
    else
        fail(Error_Bad_Cast(v, type));

    if (GET_CELL_FLAG(v, CONST))
        SET_CELL_FLAG(out, CONST);
    return Add_Quote_Levels(out, quotes);
}

//
//  as-text: native [
//      "AS TEXT! variant that may disallow CR LF sequences in BINARY! alias"
//      return: [<opt> text!]
//      value [<blank> any-value!]
//      /strict "Don't allow CR LF sequences in the alias"
//  ]
//
DECLARE_NATIVE(as_text)
{
    INCLUDE_PARAMS_OF_AS_TEXT;

    OXLVAL *v = ARG(value);
    bool strict = REF(strict);

    Remove_All_Quote_Levels(v);
    uint8_t k = CELL_KIND(v);
    if (not Is_Aliasable_Kind(k))
        fail(Error_Invalid_Arg(D_FRAME, PARAM(value)));
    if (k == OXL_TEXT and not strict)
        return Copy_Cell_Value(D_OUT, v);

    if (not Try_As_String(D_OUT, OXL_TEXT, v, 0,
                          strict ? STRMODE_NO_CR : STRMODE_ALL_CODEPOINTS))
        fail(Error_Bad_Cast(v, Datatype_From_Kind(OXL_TEXT)));
    return D_OUT;
}

//
//  aliases?: native [
//      "Return whether or not the underlying data of one value aliases another"
//      return: [logic!]
//      value1 [any-series!]
//      value2 [any-series!]
//  ]
//
DECLARE_NATIVE(aliases_q)
{
    INCLUDE_PARAMS_OF_ALIASES_Q;

    const OXLSER *s1 = VAL_SERIES(ARG(value1));  // fail when freed
    const OXLSER *s2 = VAL_SERIES(ARG(value2));
    return Init_Logic_Cell(D_OUT, s1 == s2);
}

//
//  as-pair: native [
//      "Combine X and Y values into a pair."
//      return: [pair!]
//      x [any-number!]
//      y [any-number!]
//  ]
//
DECLARE_NATIVE(as_pair)
{
    INCLUDE_PARAMS_OF_AS_PAIR;

    return Init_Pair_Cell(D_OUT, ARG(x), ARG(y));
}

//
//  ascii?: native [
//      "Returns TRUE if value or string is in ASCII character range (below 128)."
//      return: [logic!]
//      value [any-string! char! integer!]
//  ]
//
DECLARE_NATIVE(ascii_q)
{
    INCLUDE_PARAMS_OF_ASCII_Q;

    return Init_Logic_Cell(
        D_OUT, Is_Within_Codepoint_Limit(ARG(value), 127));
}

//
//  latin1?: native [
//      "Returns TRUE if value or string is in Latin-1 character range (below 256)."
//      return: [logic!]
//      value [any-string! char! integer!]
//  ]
//
DECLARE_NATIVE(latin1_q)
{
    INCLUDE_PARAMS_OF_LATIN1_Q;

    return Init_Logic_Cell(
        D_OUT, Is_Within_Codepoint_Limit(ARG(value), 255));
}

// A series that a running evaluation reads is held for as long as it does
// (the feed of every frame, every loop over a series), so FREE refuses it
// like any other read-only series: the reader never meets freed data.

//
//  free: native [
//      "Releases the underlying data of a value so it can no longer be accessed"
//      return: [void!]
//      memory [any-series! any-context! handle!]
//  ]
//
DECLARE_NATIVE(free)
{
    INCLUDE_PARAMS_OF_FREE;

    const OXLVAL *v = ARG(memory);

    uint8_t k = CELL_KIND(v);
    if (ANY_CONTEXT_KIND(k) or k == OXL_HANDLE)
        fail("FREE only implemented for ANY-SERIES! at the moment");

    OXLSER *s = VAL_SERIES(v);  // fails when freed already
    Fail_If_Value_Read_Only(v, SPECIFIED);
    Decay_Series(s);
    return Init_Void(D_OUT);
}

//
//  free?: native [
//      "Tells if data has been released with FREE"
//      return: [logic!] "Returns false if value wouldn't be FREEable (e.g. LOGIC!)"
//      value [any-value!]
//  ]
//
DECLARE_NATIVE(free_q)
{
    INCLUDE_PARAMS_OF_FREE_Q;

    const OXLVAL *v = ARG(value);

    // A value that refers to a series (not a pairing, as a PAIR! does) may
    // find it released: by FREE, or a FRAME! whose frame has ended.
    if (not GET_CELL_FLAG(v, FIRST_IS_NODE))
        return Init_Logic_Cell(D_OUT, false);
    const OXLNOD *n = PAYLOAD(Any, v).first.node;
    if (n == nullptr or (n->header.bits & NODE_FLAG_CELL))
        return Init_Logic_Cell(D_OUT, false);
    const OXLSER *s = reinterpret_cast<const OXLSER *>(n);
    return Init_Logic_Cell(D_OUT, not Is_Series_Accessible(s));
}

// EVENT!: the fields of an event cell and the datatype's hooks.
//
// An event's fields are read and written by word (`type`, `port`, `gob`
// or `window`, `offset`, `key`, `flags`, `code`, `data`); the cell layout
// is described in sys-event.hpp.  Events compare equal by their model,
// type and the low 32 bits of their data (the node and flags are not
// compared), and have no order.  GOB! is not built yet, so no event can
// hold a gob: the fields that would hand one out fail naming what is
// missing.

#include <cmath>
#include <cstdint>

#include "sys-event.hpp"

#include "sys-mold.hpp"
#include "sys-path.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "sys-string-build.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-pair.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"
#include "tmp-sysobj.hpp"


//=//// THE CELL //////////////////////////////////////////////////////////=//

void Set_Event_Node(RELVAL *v, uint8_t model, void *node, bool is_node)
{
    // The model and the node change together because the model decides how Get_Event_Var reads the
    // pointer. Type, flags and the second payload half are left alone, so setting a port keeps a
    // key or offset already stored.
    EXTRA(Event, v).model = model;
    PAYLOAD(Any, v).first.p = node;
    // The flag has to be cleared as well as set: one cell can go from holding a port to a GUI
    // event without a node, and a stale flag would then mark a null pointer as a node.
    if (is_node and node != nullptr)
        SET_CELL_FLAG(v, FIRST_IS_NODE);
    else
        CLEAR_CELL_FLAG(v, FIRST_IS_NODE);
}

// Makes an event in which no field has a value: type SYM_NONE, the port model with a null node,
// and no flags. Get_Event_Var returns nullptr for each field of such an event, so it molds with
// nothing between its brackets.
OXLVAL *Init_Event_Cell(RELVAL *out)
{
    Reset_Cell_Header_Tracked(out, OXL_EVENT, 0);
    EXTRA(Event, out).type = SYM_NONE;
    EXTRA(Event, out).flags = 0;
    EXTRA(Event, out).model = EVM_PORT;
    EXTRA(Event, out).unused = 0;
    PAYLOAD(Any, out).first.p = nullptr;
    PAYLOAD(Any, out).second.u = 0;
    return static_cast<OXLVAL *>(out);
}

// Gates only the reading of `key` and `code`. Set_Event_Var does not ask for a key type, so a spec
// may give the key before the type.
static bool Is_Key_Event(const RELVAL *v)
{
    uint16_t type = VAL_EVENT_TYPE(v);
    return type == SYM_KEY or type == SYM_KEY_UP;
}

// A WORD!, plain or quoted once.
static bool Is_Word_Or_Quoted_Word(const RELVAL *v)
{
    uint8_t k = KIND_BYTE(v);
    return k == OXL_WORD or k == OXL_64 + OXL_WORD;
}

// A coordinate rounded half up, clamped to 32 bits, then cut to 16.
static uint16_t Event_Coordinate(const RELVAL *c)
{
    int64_t i;
    if (CELL_KIND(c) == OXL_INTEGER)
        i = Cell_Int64(c);
    else {
        // Adding 0.5 before the floor sends 2.5 to 3 and -2.5 to -2. NaN must be tested first,
        // since it fails both range comparisons and would reach the integer cast, which is
        // undefined for it.
        double d = std::floor(Cell_Decimal(c) + 0.5);
        if (std::isnan(d))
            i = 0;
        else if (d >= 2147483647.0)
            i = INT32_MAX;
        else if (d <= -2147483648.0)
            i = INT32_MIN;
        else
            i = static_cast<int64_t>(d);
    }
    // Only the integer branch can still be out of range here; the decimal branch has already been
    // clamped, because casting too large a double is undefined.
    if (i > INT32_MAX)
        i = INT32_MAX;
    if (i < INT32_MIN)
        i = INT32_MIN;
    // Keeps the low 16 bits, so -1 becomes 0xFFFF and 70000 (0x11170) becomes 0x1170, which is
    // 4464. Anything clamped to INT32_MAX also ends as 0xFFFF.
    return static_cast<uint16_t>(static_cast<uint32_t>(i) & 0xFFFF);
}

[[noreturn]] static void Fail_Gob_Not_Built(void)
{
    Fail_Not_Built("GOB! (an event's gob)");
}


//=//// READING FIELDS ////////////////////////////////////////////////////=//

OXLVAL *Get_Event_Var(OXLVAL *out, const RELVAL *event, const OXLSTR *canon)
{
    // Returns nullptr for a field that has no value or is unknown, and in that case leaves out
    // unwritten. MF_Event skips such fields and PD_Event passes the nullptr on as its result.
    switch (STR_SYMBOL(canon)) {
      case SYM_TYPE:
        if (VAL_EVENT_TYPE(event) == SYM_NONE)
            return nullptr;
        return KNOWN(Init_Any_Word_Cell(
            out, OXL_WORD, Canon_Of_Symbol(VAL_EVENT_TYPE(event))));

      case SYM_PORT: {
        void *node = VAL_EVENT_NODE(event);
        // The same pointer is a context for a port or object event and a request for a device
        // event, so it must not be cast before the model is known. GUI and callback events ignore
        // the node and take their port from the system object.
        switch (VAL_EVENT_MODEL(event)) {
          case EVM_PORT:
            if (node == nullptr)
                return nullptr;
            return Init_Any_Context(
                out, OXL_PORT, CTX(static_cast<OXLNOD *>(node)));

          case EVM_OBJECT:
            if (node == nullptr)
                return nullptr;
            return Init_Object(out, CTX(static_cast<OXLNOD *>(node)));

          case EVM_GUI:
            return Copy_Cell_Value(out, Get_System(SYS_VIEW, VIEW_EVENT_PORT));

          case EVM_CALLBACK:
            return Copy_Cell_Value(out, Get_System(SYS_PORTS, PORTS_CALLBACK));

          case EVM_DEVICE: {
            if (node == nullptr)
                return nullptr;
            // A device event stores the request, not the port, so the port is looked up at each
            // read and may turn out to be absent.
            OXLSER *varlist = Req_Port_Varlist(static_cast<OXLSER *>(node));
            if (varlist == nullptr)
                return nullptr;
            return Init_Any_Context(out, OXL_PORT, CTX(varlist)); }
        }
        return nullptr; }

      case SYM_WINDOW:
      case SYM_GOB:
        // A GUI event without a node is ordinary: a blank port or a key without a port makes one.
        // It has to give nullptr here, because MF_Event asks every event for its gob.
        if (VAL_EVENT_MODEL(event) == EVM_GUI and VAL_EVENT_NODE(event))
            Fail_Gob_Not_Built();
        return nullptr;

      case SYM_OFFSET: {
        // The halves that hold x and y also hold the key data, and this flag tells that they are
        // coordinates now. Setting `key` or `code` clears it.
        if (not (VAL_EVENT_FLAGS(event) & EVF_HAS_XY))
            return nullptr;
        Local_Cell x, y;
        Init_Integer_Cell(&x, VAL_EVENT_X(event));
        Init_Integer_Cell(&y, VAL_EVENT_Y(event));
        return Init_Pair_Cell(out, &x, &y); }

      case SYM_KEY:
        if (not Is_Key_Event(event))
            return nullptr;
        // The setter stores either a symbol with key code 0 or a character with symbol 0, so a
        // nonzero symbol means the key was a word. The character A is stored as code 65 with
        // symbol 0 and comes back as a character.
        if (VAL_EVENT_KEYSYM(event) != 0)
            return KNOWN(Init_Any_Word_Cell(
                out, OXL_WORD, Canon_Of_Symbol(VAL_EVENT_KEYSYM(event))));
        return Init_Char_Cell_May_Fail(out, VAL_EVENT_KEYCODE(event));

      case SYM_FLAGS: {
        uint8_t flags = VAL_EVENT_FLAGS(event);
        // With none of the three modifiers set the field is absent, not an empty block. EVF_HAS_XY
        // and EVF_COPIED share this byte but do not count as modifiers.
        if (not (flags & (EVF_DOUBLE | EVF_CONTROL | EVF_SHIFT)))
            return nullptr;
        // Remembers the stack height so that Pop_Stack_Values takes just the words pushed below.
        // Their order is double, control, shift, whatever order they were set in.
        uint32_t dsp = DSP;
        if (flags & EVF_DOUBLE)
            Init_Any_Word_Cell(DS_PUSH(), OXL_WORD, Canon_Of_Symbol(SYM_DOUBLE));
        if (flags & EVF_CONTROL)
            Init_Any_Word_Cell(DS_PUSH(), OXL_WORD, Canon_Of_Symbol(SYM_CONTROL));
        if (flags & EVF_SHIFT)
            Init_Any_Word_Cell(DS_PUSH(), OXL_WORD, Canon_Of_Symbol(SYM_SHIFT));
        return Init_Any_Series_At_Core(
            out, OXL_BLOCK, Pop_Stack_Values(dsp), 0, nullptr); }

      case SYM_CODE:
        if (not Is_Key_Event(event))
            return nullptr;
        return Init_Integer_Cell(out, VAL_EVENT_KEYCODE(event));

      case SYM_DATA:
        // A drop-file's name, once its source has made it a string.
        if (VAL_EVENT_TYPE(event) != SYM_DROP_FILE)
            return nullptr;
        // EVF_COPIED is what allows the node to be read as a string series; without it the pointer
        // may be something else.
        if (not (VAL_EVENT_FLAGS(event) & EVF_COPIED) or not VAL_EVENT_NODE(event))
            return nullptr;
        return Init_Any_String_At(
            out, OXL_FILE, static_cast<OXLSER *>(VAL_EVENT_NODE(event)), 0);

      default:
        return nullptr;
    }
}


//=//// WRITING FIELDS ////////////////////////////////////////////////////=//

// The GOB! extension type, when a value is one.
static bool Is_Gob(const RELVAL *v)
{
    // The null test comes before the lookup because the table of extension types may not exist
    // yet, and then no value can be a gob.
    if (CELL_KIND(v) != OXL_CUSTOM or PG_Extension_Types == nullptr)
        return false;
    return CELL_CUSTOM_TYPE(v)
        == VAL_TYPE_CUSTOM(ARR_AT(PG_Extension_Types, EXT_TYPE_GOB));
}

// Returns false when the field is unknown or the value's kind does not fit it, leaving the caller
// to report it; a value of the right kind that cannot be stored fails directly. Both happen before
// the event is written, so it is unchanged. Only `offset` accepts null, which removes it.
bool Set_Event_Var(RELVAL *event, const RELVAL *field, const OXLVAL *value)
{
    bool is_null = value == nullptr or Is_Nulled(value);

    switch (VAL_WORD_SYM(field)) {
      case SYM_TYPE: {
        if (is_null or not Is_Word_Or_Quoted_Word(value))
            return false;
        uint16_t sym = VAL_WORD_SYM(value);
        // The cell keeps a 16-bit symbol number, not the word's spelling, so a word without a
        // number cannot be stored.
        if (sym == 0)
            fail("EVENT! only takes types that are compile-time symbols");
        EXTRA(Event, event).type = sym;
        return true; }

      case SYM_PORT:
        if (is_null)
            return false;
        if (CELL_KIND(value) == OXL_PORT and KIND_BYTE(value) == OXL_PORT) {
            Set_Event_Node(
                event, EVM_PORT, CTX_VARLIST(VAL_CONTEXT(value)), true);
            return true;
        }
        if (KIND_BYTE(value) == OXL_OBJECT) {
            Set_Event_Node(
                event, EVM_OBJECT, CTX_VARLIST(VAL_CONTEXT(value)), true);
            return true;
        }
        if (KIND_BYTE(value) == OXL_BLANK) {
            // After this the `port` field reads as the view's event port, since the model is GUI
            // and no node is needed.
            Set_Event_Node(event, EVM_GUI, nullptr, false);
            return true;
        }
        return false;

      case SYM_WINDOW:
      case SYM_GOB:
        if (is_null or not Is_Gob(value))
            return false;
        Set_Event_Node(event, EVM_GUI, PAYLOAD(Any, value).first.p, true);
        return true;

      case SYM_OFFSET:
        if (is_null) {
            EXTRA(Event, event).flags &= ~EVF_HAS_XY;
            return true;
        }
        if (KIND_BYTE(value) != OXL_PAIR)
            return false;
        // This overwrites a key or code stored earlier, as they occupy the same halves.
        Set_Event_Halves(
            event,
            Event_Coordinate(Cell_Pair_X(value)),
            Event_Coordinate(Cell_Pair_Y(value)));
        EXTRA(Event, event).flags |= EVF_HAS_XY;
        return true;

      case SYM_KEY: {
        if (is_null)
            return false;
        uint16_t keysym;
        uint16_t keycode;
        if (KIND_BYTE(value) == OXL_CHAR) {
            uint32_t c = Cell_Codepoint_Ref(value);
            // The key code has 16 bits: 0xFFFF still fits, while 0x1F600 fails here instead of
            // being cut to another character.
            if (c > 0xFFFF)
                Fail_Out_Of_Range(value);
            keysym = 0;
            keycode = static_cast<uint16_t>(c);
        }
        else if (Is_Word_Or_Quoted_Word(value)) {
            keysym = VAL_WORD_SYM(value);
            if (keysym == 0)
                fail("EVENT! only takes keys that are compile-time symbols");
            keycode = 0;
        }
        else
            return false;

        // A key without a port is the user interface's: its port is the
        // view's event port.  An event that names its port keeps it.
        if (VAL_EVENT_NODE(event) == nullptr)
            Set_Event_Node(event, EVM_GUI, nullptr, false);
        // The halves are about to hold a key, so they must stop counting as coordinates. In a spec
        // giving `offset` and then `key`, the offset is lost.
        EXTRA(Event, event).flags &= ~EVF_HAS_XY;
        Set_Event_Halves(event, keycode, keysym);
        return true; }

      case SYM_CODE: {
        if (is_null or KIND_BYTE(value) != OXL_INTEGER)
            return false;
        int64_t i = Cell_Int64(value);
        if (i < INT32_MIN or i > INT32_MAX)
            Fail_Out_Of_Range(value);
        EXTRA(Event, event).flags &= ~EVF_HAS_XY;
        PAYLOAD(Any, event).second.i = i;  // sign-extended over the word
        return true; }

      case SYM_FLAGS: {
        if (is_null or KIND_BYTE(value) != OXL_BLOCK)
            return false;
        // The block replaces the modifiers instead of adding to them: [shift] on an event with
        // double and control leaves shift alone, and an empty block clears all three. The other
        // flag bits survive. Working on a local keeps the event's flags intact if a later word
        // fails.
        uint8_t flags = VAL_EVENT_FLAGS(event)
            & ~(EVF_DOUBLE | EVF_CONTROL | EVF_SHIFT);
        const RELVAL *item = Cell_Array_At(value);
        for (; not Is_End_Cell(item); ++item) {
            // Items that are not plain words are passed over silently; a word other than the three
            // modifiers is an error.
            if (KIND_BYTE(item) != OXL_WORD)
                continue;
            switch (VAL_WORD_SYM(item)) {
              case SYM_DOUBLE: flags |= EVF_DOUBLE; break;
              case SYM_CONTROL: flags |= EVF_CONTROL; break;
              case SYM_SHIFT: flags |= EVF_SHIFT; break;
              default:
                fail(Error_Bad_Value_Core(item, Array_Cell_Specifier(value)));
            }
        }
        EXTRA(Event, event).flags = flags;
        return true; }

      default:
        // `data` ends up here too: it can be read but not set.
        return false;
    }
}

// Applies the set-word and value pairs from left to right, straight into the event. A repeated
// field takes its last value, and a failure midway leaves the earlier fields changed, which is why
// MAKE_Event passes a local copy.
void Set_Event_Vars(RELVAL *event, const RELVAL *head, OXLSPEC *specifier)
{
    Local_Cell var;
    Local_Cell val;
    const RELVAL *item = head;
    while (not Is_End_Cell(item)) {
        if (KIND_BYTE(item) != OXL_SET_WORD)
            fail(Error_Bad_Value_Core(item, specifier));
        Derelativize_Cell(&var, item, specifier);
        ++item;
        // A set-word at the very end gets a blank. That is valid for `port:`, which makes a GUI
        // event, but `type:` is refused below.
        if (Is_End_Cell(item))
            Init_Blank(&val);
        else {
            Get_Simple_Value_Into(&val, item, specifier);
            ++item;
        }
        if (not Set_Event_Var(event, &var, &val)) {
            Local_Cell field;
            Init_Any_Word_Cell(&field, OXL_WORD, VAL_WORD_SPELLING(&var));
            fail(Error_Bad_Field_Set(&field, Type_Of(&val)));
        }
    }
}


//=//// HOOKS /////////////////////////////////////////////////////////////=//

OXL_R MAKE_Event(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg
){
    OXL_ASSERT(kind == OXL_EVENT);
    if (opt_parent) {
        if (KIND_BYTE(arg) != OXL_BLOCK)
            fail(Error_Bad_Make(kind, arg));
        // Starting from the parent's cell means the block changes only the fields it names, apart
        // from those that share storage.
        Copy_Cell_Value(out, opt_parent);
    }
    else {
        if (KIND_BYTE(arg) != OXL_BLOCK)
            fail(Error_Expect_Val(Datatype_From_Kind(OXL_EVENT), Type_Of(arg)));
        Init_Event_Cell(out);
    }

    // The fields are set on a local copy: a failure leaves out as it was.
    Local_Cell event;
    Copy_Cell_Value(&event, out);
    Set_Event_Vars(&event, Cell_Array_At(arg), Array_Cell_Specifier(arg));
    return Copy_Cell_Value(out, &event);
}

// No value converts to an event; the argument itself is raised as the error.
OXL_R TO_Event(OXLVAL *, Oxl_Kind, const OXLVAL *arg)
{
    fail(arg);
}

int CT_Event(const RELVAL *a, const RELVAL *b, int mode)
{
    // Negative modes get -1 since events have no order. The other modes share one test, so strict
    // comparison is no stricter: the same key event from two different ports compares equal.
    if (mode < 0)
        return -1;
    return VAL_EVENT_MODEL(a) == VAL_EVENT_MODEL(b)
        and VAL_EVENT_TYPE(a) == VAL_EVENT_TYPE(b)
        and (VAL_EVENT_DATA(a) & 0xFFFFFFFF) == (VAL_EVENT_DATA(b) & 0xFFFFFFFF)
        ? 1 : 0;
}

OXL_R PD_Event(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval)
{
    if (KIND_BYTE(picker) != OXL_WORD)
        return R_UNHANDLED;

    // A null pointer means a read, so setting a field to null has to arrive as a nulled cell,
    // which Set_Event_Var also recognises.
    if (opt_setval == nullptr) {
        // The event sits in the very cell that receives the result, so it is read from a copy
        // while out is overwritten.
        Local_Cell event;
        Copy_Cell_Value(&event, pvs->out);
        return Get_Event_Var(pvs->out, &event, Cell_Word_Canon(picker));
    }

    // The event is an immediate value: the changed copy goes back where
    // the path found it.
    if (not Set_Event_Var(pvs->out, picker, opt_setval))
        return R_UNHANDLED;
    return &PG_R_Immediate;
}

// Molds what Get_Event_Var returns, so absent fields are left out. `window` is not in the list
// because it reads the same as `gob`.
void MF_Event(OXLMOLD *mo, const RELVAL *v, bool form)
{
    (void)form;
    static const uint16_t fields[] = {
        SYM_TYPE, SYM_PORT, SYM_GOB, SYM_OFFSET, SYM_KEY, SYM_FLAGS,
        SYM_CODE, SYM_DATA
    };

    bool all = Get_Mold_Flag(mo, MOLD_FLAG_CONSTRUCT);
    Pre_Mold_Core(mo, v, all);
    Append_Codepoint(mo->series, '[');
    ++mo->indent_level;

    Local_Cell value;
    for (uint16_t sym : fields) {
        OXLSTR *canon = Canon_Of_Symbol(sym);
        if (Get_Event_Var(&value, v, canon) == nullptr)
            continue;
        New_Indented_Line(mo);
        Append_Spelling(mo->series, canon);
        Append_Ascii(mo->series, ": ");
        // Words are written quoted, as in type: 'key, a form Set_Event_Var takes back. Words
        // inside the flags block stay plain, which is the only form its setter counts.
        if (KIND_BYTE(&value) == OXL_WORD)
            Append_Codepoint(mo->series, '\'');
        Mold_Value(mo, &value);
    }

    // The level drops before the new line so that the closing bracket lines up with the start, not
    // with the fields.
    --mo->indent_level;
    New_Indented_Line(mo);
    Append_Codepoint(mo->series, ']');
    End_Mold_Core(mo, all);
}

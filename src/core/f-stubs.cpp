// Argument and system helpers: numeric arguments, /PART, limited
// arithmetic, datatypes and the system object, series cells, the form
// conversions, and the construction checks of actions and contexts.

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "sys-fail-stubs.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-money.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-context.hpp"
#include "sys-ext.hpp"


//=//// FAILURES //////////////////////////////////////////////////////////=//

[[noreturn]] void Fail_Out_Of_Range(const RELVAL *arg)
{
    fail(Error_Out_Of_Range(arg));
}

[[noreturn]] void Fail_Out_Of_Range_Decimal(double d)
{
    OXLVAL cells[2];
    RELVAL *decimal = Prepare_Stack_Cell(&cells[1]);
    Prepare_Stack_Cell(&cells[0]);
    Init_Decimal_Cell(decimal, d);
    Fail_Out_Of_Range(decimal);
}

// The argument of type-limit is the DATATYPE! of the kind; kind 0 (a limit
// that belongs to no datatype) gives BLANK!.
[[noreturn]] void Fail_Type_Limit(uint8_t kind)
{
    OXLVAL cell;
    RELVAL *type = Prepare_Stack_Cell(&cell);
    if (kind == 0)
        Reset_Cell_Header_Tracked(type, OXL_BLANK, 0);
    else
        Copy_Cell_Value(type, Datatype_From_Kind(kind));
    fail(Error_Type_Limit(KNOWN(type)));
}

[[noreturn]] void Fail_Invalid_Part(const RELVAL *part)
{
    fail(Error_Invalid_Part(KNOWN(part)));
}

[[noreturn]] void Fail_Bad_Value(const RELVAL *v)
{
    fail(Error_Bad_Value(v));
}

[[noreturn]] void Fail_Const_Value(const RELVAL *v)
{
    fail(Error_Const_Value(KNOWN(v)));
}

[[noreturn]] void Fail_Void_Conditional(void)
{
    fail(Error_Void_Conditional());
}

[[noreturn]] void Fail_Block_Conditional(const RELVAL *block)
{
    fail(Error_Block_Conditional(KNOWN(block)));
}

[[noreturn]] void Fail_Message(const char *message)
{
    fail(message);
}

[[noreturn]] void Fail_Not_Built(const char *what)
{
    char msg[256];
    snprintf(msg, sizeof msg, "%s is not built yet", what);
    if (PG_Boot_Phase < BOOT_PHASE_ERRORS)
        panic(msg);  // no error can be made yet
    fail(msg);
}


//=//// NUMERIC ARGUMENTS /////////////////////////////////////////////////=//

// Truncation toward zero, refusing NaN and results outside 32 bits.
static int32_t Decimal_To_Int32(const RELVAL *v)
{
    double t = std::trunc(Cell_Decimal(v));
    if (not (t <= 2147483647.0 and t >= -2147483648.0))  // NaN fails too
        Fail_Out_Of_Range(v);
    return static_cast<int32_t>(t);
}

// Truncation toward zero, refusing NaN and results outside 64 bits.  2^63 is
// exactly representable; every double below it truncates into range.
static int64_t Decimal_To_Int64(const RELVAL *v)
{
    double t = std::trunc(Cell_Decimal(v));
    if (not (t < 9223372036854775808.0 and t >= -9223372036854775808.0))
        Fail_Out_Of_Range(v);
    return static_cast<int64_t>(t);
}

static void Check_Sign_Rule(int64_t n, int sign, const RELVAL *v)
{
    bool ok = (sign == 0) ? n >= 0 : (sign > 0) ? n > 0 : n < 0;
    if (not ok)
        Fail_Out_Of_Range(v);
}

int32_t Int32(const RELVAL *v)
{
    uint8_t k = KIND_BYTE(v);
    if (k == OXL_INTEGER)
        return Cell_Int32_May_Fail(v);
    if (k == OXL_DECIMAL)
        return Decimal_To_Int32(v);
    OXL_ASSERT_AS(false, "IS_INTEGER(val)");
    Fail_Out_Of_Range(v);
}

int32_t Int32s(const RELVAL *v, int sign)
{
    int32_t n = Int32(v);
    Check_Sign_Rule(n, sign, v);
    return n;
}

int64_t Int64(const RELVAL *v)
{
    switch (KIND_BYTE(v)) {
      case OXL_INTEGER:
        return Cell_Int64(v);
      case OXL_DECIMAL:
      case OXL_PERCENT:
        return Decimal_To_Int64(v);
      case OXL_MONEY:
        return Deci_To_Int64(Cell_Deci(v));
      default:
        Fail_Bad_Value(v);
    }
}

int64_t Int64s(const RELVAL *v, int sign)
{
    int64_t n;
    uint8_t k = KIND_BYTE(v);
    if (k == OXL_INTEGER)
        n = Cell_Int64(v);
    else if (k == OXL_DECIMAL)
        n = Decimal_To_Int64(v);
    else {
        OXL_ASSERT_AS(false, "IS_INTEGER(val)");
        Fail_Out_Of_Range(v);
    }
    Check_Sign_Rule(n, sign, v);
    return n;
}

int32_t Get_Num_From_Arg(const RELVAL *v)
{
    switch (KIND_BYTE(v)) {
      case OXL_INTEGER:
        return Cell_Int32_May_Fail(v);
      case OXL_DECIMAL:
      case OXL_PERCENT:
        return Decimal_To_Int32(v);
      case OXL_LOGIC:
        return VAL_LOGIC(v) ? 1 : 2;
      default:
        Fail_Bad_Value(v);
    }
}

double Dec64(const RELVAL *v)
{
    switch (KIND_BYTE(v)) {
      case OXL_DECIMAL:
      case OXL_PERCENT:
        return Cell_Decimal(v);
      case OXL_INTEGER:
        return static_cast<double>(Cell_Int64(v));
      case OXL_MONEY:
        return Deci_To_Double(Cell_Deci(v));
      default:
        Fail_Bad_Value(v);
    }
}

int16_t Float_Int16(double x)
{
    if (not (std::fabs(x) <= 32767.0))  // NaN fails too
        Fail_Out_Of_Range_Decimal(x);
    return static_cast<int16_t>(x);
}

int32_t Add_Max(uint8_t kind, int32_t n, int32_t m, int32_t max)
{
    int64_t r = int64_t{n} + m;
    if (r > max or r < -int64_t{max}) {
        if (kind != 0)
            Fail_Type_Limit(kind);
        return r <= 0 ? -max : max;
    }
    return static_cast<int32_t>(r);
}

int32_t Mul_Max(uint8_t kind, int32_t n, int32_t m, int32_t max)
{
    int64_t r = int64_t{n} * m;
    if (r > max or r < -int64_t{max})
        Fail_Type_Limit(kind);
    return static_cast<int32_t>(r);
}


//=//// /PART /////////////////////////////////////////////////////////////=//

// All of this is done in 64 bits: a 32-bit delta subtracted from or added to
// a 32-bit index cannot wrap.
uint32_t Part_Len_May_Modify_Index(RELVAL *series, const RELVAL *part)
{
    OXL_ASSERT_AS(
        ANY_SERIES_KIND(CELL_KIND(series)) or ANY_PATH_KIND(CELL_KIND(series)),
        "ANY_SERIES(series) or ANY_PATH(series)");

    int64_t head_len = VAL_LEN_HEAD(series);
    int64_t index = VAL_INDEX(series);
    if (index > head_len) {  // a position left past the tail selects nothing
        index = head_len;
        *Cell_Index_Ref(series) = static_cast<uint32_t>(index);
    }

    int64_t len;
    if (part == nullptr or KIND_BYTE(part) == OXL_NULLED)
        len = head_len - index;
    else {
        int64_t delta;
        uint8_t k = KIND_BYTE(part);
        if (k == OXL_INTEGER or k == OXL_DECIMAL)
            delta = Int32(part);
        else {
            if (
                VAL_TYPE(part) != VAL_TYPE(series)
                or VAL_SERIES(part) != VAL_SERIES(series)
            ){
                Fail_Invalid_Part(part);
            }
            int64_t part_index = VAL_INDEX(part);
            if (part_index > head_len)
                part_index = head_len;
            delta = part_index - index;
        }

        if (delta < 0) {  // backward: the stretch ends at the index
            len = -delta;
            if (len > index)
                len = index;
            if (len != 0)
                *Cell_Index_Ref(series) = static_cast<uint32_t>(index - len);
        }
        else {
            len = delta;
            if (len > head_len - index)
                len = head_len - index;
        }
    }

    OXL_ASSERT(len >= 0);
    OXL_ASSERT(head_len >= len);
    return static_cast<uint32_t>(len);
}

uint32_t Part_Tail_May_Modify_Index(RELVAL *series, const RELVAL *part)
{
    uint32_t len = Part_Len_May_Modify_Index(series, part);
    return VAL_INDEX(series) + len;
}

uint32_t Part_Limit_Append_Insert(const RELVAL *part)
{
    if (part == nullptr or KIND_BYTE(part) == OXL_NULLED)
        return 0xFFFFFFFF;
    if (KIND_BYTE(part) == OXL_INTEGER) {
        int32_t n = Int32(part);
        return n < 0 ? 0 : static_cast<uint32_t>(n);
    }
    Fail_Message("APPEND and INSERT only take /PART limit as INTEGER!");
}


//=//// KINDS AND THE SYSTEM OBJECT ///////////////////////////////////////=//

// Lib_Context's variable `kind` holds the DATATYPE! of that kind, put
// there by Startup_Datatypes (t-datatype.cpp).
const OXLVAL *Datatype_From_Kind(uint8_t kind)
{
    OXL_ASSERT(kind > OXL_0 and kind < OXL_MAX);
    OXL_ASSERT(Lib_Context != nullptr);
    const RELVAL *type = CTX_VAR(Lib_Context, kind);
    OXL_ASSERT_AS(KIND_BYTE(type) == OXL_DATATYPE, "IS_DATATYPE(type)");
    return KNOWN(type);
}

// Null has no datatype: its type is null.  A CUSTOM! value's type is the
// extension type its custom type record belongs to.
const OXLVAL *Type_Of(const RELVAL *v)
{
    Oxl_Kind kind = VAL_TYPE(v);
    if (kind == OXL_NULLED)
        return &PG_Nulled_Cell;
    if (kind == OXL_CUSTOM) {
        const OXLVAL *type = Datatype_From_Custom_Type(CELL_CUSTOM_TYPE(v));
        OXL_ASSERT(type != nullptr);
        return type;
    }
    return Datatype_From_Kind(kind);
}

// The system object, once start-up has made it (an API handle holding the
// OBJECT!); null before.
OXLVAL *Root_System = nullptr;

// Root_System's variable i1, then (when i2 is not 0) variable i2 of the
// object held there, which must be an OBJECT!.
OXLVAL *Get_System(uint32_t i1, uint32_t i2)
{
    if (Root_System == nullptr)
        panic("Get_System() called before the system object was made");
    OXLCTX *sys = VAL_CONTEXT(Root_System);
    OXL_ASSERT(i1 != 0 and i1 <= CTX_LEN(sys));
    OXLVAL *v = KNOWN(CTX_VAR(sys, i1));
    if (i2 == 0)
        return v;
    OXL_ASSERT(KIND_BYTE(v) == OXL_OBJECT);
    OXLCTX *obj = VAL_CONTEXT(v);
    OXL_ASSERT(i2 <= CTX_LEN(obj));
    return KNOWN(CTX_VAR(obj, i2));
}

int32_t Get_System_Int(uint32_t i1, uint32_t i2, int32_t default_int)
{
    const OXLVAL *v = Get_System(i1, i2);
    if (KIND_BYTE(v) == OXL_INTEGER)
        return Cell_Int32_May_Fail(v);
    return default_int;
}


//=//// SERIES CELLS //////////////////////////////////////////////////////=//

static bool Is_Series_Terminated(const OXLSER *s)
{
    if (not Is_Series_Accessible(s))
        return true;  // nothing to read; accessors report it
    if (IS_SER_ARRAY(s))
        return IS_END(ARR_TAIL(static_cast<const OXLARR *>(s)));
    uint32_t wide = SER_WIDE(s);
    const uint8_t *tail = Series_Tail_Raw(wide, s);
    for (uint32_t i = 0; i < wide; ++i)
        if (tail[i] != 0)
            return false;
    return true;
}

OXLVAL *Init_Any_Series_At_Core(
    RELVAL *out, uint8_t kind, OXLSER *series, uint32_t index,
    OXLNOD *binding
){
    OXL_ASSERT_AS(ANY_SERIES_KIND(kind), "ANY_SERIES_KIND(type)");
    if ((kind == OXL_BINARY or ANY_STRING_KIND(kind)) and SER_WIDE(series) != 1)
        panic(series);

    if (not IS_SER_MANAGED(series))
        Manage_Series(series);  // a series value always refers to a managed one
    OXL_ASSERT(Is_Series_Terminated(series));

    Reset_Cell_Header_Tracked(out, kind, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, out).first.node = NOD(series);
    PAYLOAD(Any, out).second.u = index;

    if (ANY_ARRAY_KIND(kind))
        Init_Cell_Binding(out, binding);
    else
        OXL_ASSERT_AS(binding == nullptr, "binding == UNBOUND");
    return static_cast<OXLVAL *>(out);
}

OXLVAL *Init_Any_String_At(
    RELVAL *out, uint8_t kind, OXLSER *string, uint32_t index
){
    OXL_ASSERT_AS(
        ANY_STRING_KIND(kind) or ANY_WORD_KIND(kind), "ANY_STRING_KIND(type)");
    if (SER_WIDE(string) != 1 or not Is_Series_Terminated(string))
        panic(string);
    OXL_ASSERT(
        not ANY_WORD_KIND(kind) or IS_STR_SYMBOL(static_cast<OXLSTR *>(string)));

    if (not IS_SER_MANAGED(string))
        Manage_Series(string);

    Reset_Cell_Header_Tracked(out, kind, CELL_FLAG_FIRST_IS_NODE);
    PAYLOAD(Any, out).first.node = NOD(string);
    PAYLOAD(Any, out).second.u = index;
    return static_cast<OXLVAL *>(out);
}


//=//// FORM CONVERSIONS //////////////////////////////////////////////////=//

// The array, path and word kinds come in families of four (SYM, plain, SET,
// GET), each ordered block, group, path, word: a conversion keeps the
// position in the family and changes the family.
static OXLVAL *Convert_Form(
    RELVAL *v, uint8_t family, const char *null_message, const char *what
){
    uintptr_t quotes = Remove_All_Quote_Levels(v);

    Oxl_Kind type = VAL_TYPE(v);
    if (ANY_ARRAY_OR_PATH_KIND(type) or ANY_WORD_KIND(type)) {
        uint8_t kind = family + (type - OXL_SYM_BLOCK) % 4;
        *mutable_KIND_BYTE(v) = kind;
        *mutable_MIRROR_BYTE(v) = kind;
    }
    else if (type == OXL_NULLED)
        Fail_Message(null_message);
    else {
        // Other values are converted by TO through the embedding API (the
        // text "to get-word!" and its sisters with the value spliced in).
        Fail_Not_Built(what);
    }

    Add_Quote_Levels_Core(v, quotes);
    return KNOWN(v);
}

OXLVAL *Getify(RELVAL *v)
{
    return Convert_Form(v, OXL_GET_BLOCK, "Cannot GETIFY a NULL",
        "GETIFY of a value that is not a word, path, block or group"
        " (TO through the embedding API)");
}

OXLVAL *Setify(RELVAL *v)
{
    return Convert_Form(v, OXL_SET_BLOCK, "Cannot SETIFY a NULL",
        "SETIFY of a value that is not a word, path, block or group"
        " (TO through the embedding API)");
}

OXLVAL *Symify(RELVAL *v)
{
    return Convert_Form(v, OXL_SYM_BLOCK, "Cannot SYMIFY a NULL",
        "SYMIFY of a value that is not a word, path, block or group"
        " (TO through the embedding API)");
}


//=//// CONSTRUCTION CHECKS ///////////////////////////////////////////////=//

#if OXL_CHECKED

// A context's archetype is cell 0 of its varlist; its meta (MISC) is a
// context when present.
static bool Is_Context_Varlist(const OXLSER *s)
{
    if (not IS_SER_ARRAY(s) or not Get_Array_Flag(s, ARRAY_FLAG_IS_VARLIST))
        return false;
    return ANY_CONTEXT_KIND(CELL_KIND(ARR_HEAD(static_cast<const OXLARR *>(s))));
}

#endif

void Extra_Init_Action_Checks_Debug(OXLARR *paramlist)
{
  #if OXL_CHECKED
    OXL_ASSERT_AS(
        (paramlist->header.bits & SERIES_MASK_PARAMLIST) == SERIES_MASK_PARAMLIST,
        "SERIES_MASK_PARAMLIST");
    OXL_ASSERT(Get_Array_Flag(paramlist, ARRAY_FLAG_IS_PARAMLIST));

    if (not Is_Series_Accessible(paramlist))
        Fail_Series_Data_Freed();
    const RELVAL *archetype = ARR_HEAD(paramlist);
    OXL_ASSERT(CELL_KIND(archetype) == OXL_ACTION);
    OXL_ASSERT_AS(
        PAYLOAD(Any, archetype).first.node == NOD(paramlist),
        "VAL_ACTION(archetype) == a");

    OXL_ASSERT(not Get_Array_Flag(paramlist, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED));

    const OXLSER *meta = MISC(paramlist).node;
    OXL_ASSERT_AS(
        meta == nullptr or Is_Context_Varlist(meta),
        "not MISC_META(paramlist) or ANY_CONTEXT(CTX_ARCHETYPE(MISC_META(paramlist)))");
  #else
    (void)paramlist;
  #endif
}

void Extra_Init_Any_Context_Checks_Debug(uint8_t kind, OXLARR *varlist)
{
  #if OXL_CHECKED
    OXL_ASSERT_AS(
        (varlist->header.bits & SERIES_MASK_VARLIST) == SERIES_MASK_VARLIST,
        "SERIES_MASK_VARLIST");

    const RELVAL *archetype = ARR_HEAD(varlist);
    OXL_ASSERT_AS(
        PAYLOAD(Any, archetype).first.node == NOD(varlist),
        "VAL_CONTEXT(archetype) == c");
    OXL_ASSERT_AS(CELL_KIND(archetype) == kind, "CTX_TYPE(c) == kind");
    OXL_ASSERT_AS(
        EXTRA(Binding, archetype).node == nullptr or kind == OXL_FRAME,
        "VAL_BINDING(archetype) == UNBOUND or CTX_TYPE(c) == OXL_FRAME");

    const OXLSER *meta = MISC(varlist).node;
    OXL_ASSERT_AS(
        meta == nullptr or Is_Context_Varlist(meta),
        "not MISC_META(varlist) or ANY_CONTEXT(CTX_ARCHETYPE(MISC_META(varlist)))");

    // While a frame runs, the keysource is the frame record rather than a
    // keylist; those checks wait for the frame record (the evaluator's).
    const OXLNOD *keysource = reinterpret_cast<const OXLNOD *>(LINK(varlist).any);
    if (
        keysource == nullptr
        or (keysource->header.bits & (NODE_FLAG_NODE | NODE_FLAG_CELL))
            != NODE_FLAG_NODE
    ){
        return;
    }
    const OXLARR *keylist = reinterpret_cast<const OXLARR *>(keysource);

    OXL_ASSERT_AS(
        not Get_Array_Flag(keylist, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED),
        "NOT_ARRAY_FLAG(keylist, HAS_FILE_LINE_UNMASKED)");

    const RELVAL *rootkey = ARR_HEAD(keylist);
    if (kind == OXL_FRAME) {
        OXL_ASSERT(CELL_KIND(rootkey) == OXL_ACTION);
        OXL_ASSERT(PAYLOAD(Any, archetype).second.node != nullptr);
    }
    else {
        OXL_ASSERT(IS_UNREADABLE_DEBUG(rootkey));
        OXL_ASSERT(PAYLOAD(Any, archetype).second.node == nullptr);
    }

    if (not IS_SER_MANAGED(keylist))
        panic(keylist);
  #else
    (void)kind;
    (void)varlist;
  #endif
}

// Deep freezing of arrays, maps and contexts, and the frozen test.
//
// The deep walk marks each array it enters black so that cycles end it,
// and clears the marks afterwards (Uncolor_Array).  Cells before a nested
// series value's index are not visited.  The walk looks under quote levels
// and freezes bitsets too: a frozen value is a map key's guarantee that it
// cannot change behind its hash, and a quoted block or a bitset inside the
// key would break it.

#include "sys-freeze.hpp"

#include "sys-ordered.hpp"
#include "sys-protect.hpp"
#include "sys-panic.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-bitset.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"

namespace {

void Freeze_Value_Deep(const RELVAL *v);

// The series frozen; an array also has its cells from the index frozen.
// A series is frozen once what it holds is: a walk stopped midway (at the
// stack limit, say) leaves the outer series as they were, so that they do
// not pass for frozen with unfrozen contents.
void Freeze_Series_Deep(OXLSER *s, uint32_t index)
{
    Fail_If_C_Stack_Overflowing(&index);  // recurses per level of nesting
    if (Is_Series_Black(s))
        return;
    if (IS_SER_ARRAY(s)) {
        Mark_Series_Black(s);
        OXLARR *a = static_cast<OXLARR *>(s);
        for (uint32_t n = index; n < ARR_LEN(a); ++n)
            Freeze_Value_Deep(ARR_AT(a, n));
    }
    Set_Series_Info(s, SERIES_INFO_FROZEN);
}

// Every variable frozen, then the varlist.
void Freeze_Context_Deep(OXLARR *varlist)
{
    Fail_If_C_Stack_Overflowing(&varlist);
    if (Is_Series_Black(varlist))
        return;
    Mark_Series_Black(varlist);
    for (uint32_t n = 1; n < ARR_LEN(varlist); ++n)
        Freeze_Value_Deep(ARR_AT(varlist, n));
    Set_Series_Info(varlist, SERIES_INFO_FROZEN);
}

// Under any quote levels.
void Freeze_Value_Deep(const RELVAL *quoted)
{
    const RELVAL *v = VAL_UNESCAPED(quoted);
    uint8_t k = CELL_KIND(v);
    if (ANY_SERIES_KIND(k))
        Freeze_Series_Deep(VAL_SERIES(v), VAL_INDEX(v));
    else if (ANY_PATH_KIND(k))
        Freeze_Series_Deep(Cell_Array(v), 0);
    else if (k == OXL_MAP) {
        OXLSER *pairlist = reinterpret_cast<OXLSER *>(PAYLOAD(Any, v).first.node);
        if (Get_Series_Info(pairlist, SERIES_INFO_INACCESSIBLE))
            Fail_Series_Data_Freed();
        Freeze_Series_Deep(pairlist, 0);
    }
    else if (k == OXL_BITSET)
        Set_Series_Info(Cell_Bitset(v), SERIES_INFO_FROZEN);
    else if (ANY_CONTEXT_KIND(k)) {
        Fail_If_Inaccessible_Context(VAL_CONTEXT(v));
        Freeze_Context_Deep(CTX_VARLIST(VAL_CONTEXT(v)));
    }
}

// A walk that fails midway (a freed map, the stack limit) clears the marks
// it made before the failure goes on.
template<class F>
void Freeze_Then_Uncolor(OXLARR *a, F &&walk)
{
    try {
        walk();
    }
    catch (...) {
        Uncolor_Array_Abandoned(a);
        throw;
    }
    Uncolor_Array(a);
}

}  // namespace


bool Is_Value_Frozen(const RELVAL *v)
{
    const RELVAL *cell = VAL_UNESCAPED(v);
    unsigned k = CELL_KIND(cell);
    switch (k) {
      case OXL_BLANK: case OXL_LOGIC: case OXL_DECIMAL: case OXL_PERCENT:
      case OXL_MONEY: case OXL_CHAR: case OXL_TIME: case OXL_DATE:
      case OXL_INTEGER: case OXL_TUPLE: case OXL_PAIR: case OXL_ACTION:
        return true;
      default:
        break;
    }
    if (ANY_WORD_KIND(k))
        return true;
    if (ANY_ARRAY_OR_PATH_KIND(k) or ANY_STRING_KIND(k) or k == OXL_BINARY)
        return Get_Series_Info(VAL_SERIES(cell), SERIES_INFO_FROZEN);
    if (ANY_CONTEXT_KIND(k))
        return Get_Series_Info(CTX_VARLIST(VAL_CONTEXT(cell)), SERIES_INFO_FROZEN);
    if (k == OXL_BITSET)
        return Get_Series_Info(Cell_Bitset(cell), SERIES_INFO_FROZEN);
    return false;
}

void Ensure_Value_Frozen(const RELVAL *v, OXLSER *opt_locker)
{
    if (Is_Value_Frozen(v))
        return;

    const RELVAL *cell = VAL_UNESCAPED(v);
    unsigned k = CELL_KIND(cell);
    OXLSER *frozen;
    if (ANY_ARRAY_OR_PATH_KIND(k)) {
        OXLARR *a = Cell_Array(cell);
        Freeze_Then_Uncolor(a, [a] { Freeze_Series_Deep(a, 0); });
        frozen = a;
    }
    else if (ANY_CONTEXT_KIND(k)) {
        OXLARR *varlist = CTX_VARLIST(VAL_CONTEXT(cell));
        Freeze_Then_Uncolor(varlist, [varlist] { Freeze_Context_Deep(varlist); });
        frozen = varlist;
    }
    else if (ANY_STRING_KIND(k) or k == OXL_BINARY) {
        frozen = VAL_SERIES(cell);
        Set_Series_Info(frozen, SERIES_INFO_FROZEN);
    }
    else if (k == OXL_BITSET) {
        frozen = Cell_Bitset(cell);
        Set_Series_Info(frozen, SERIES_INFO_FROZEN);
    }
    else
        fail(Error_Invalid_Type(static_cast<Oxl_Kind>(k)));

    if (opt_locker)
        Set_Series_Info(frozen, SERIES_INFO_AUTO_LOCKED);
}

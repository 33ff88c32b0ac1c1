// LOGIC! cells, the truth of a value, and the condition test of IF and
// EITHER.
//
// A LOGIC! keeps its flag in the first byte of payload first (1 true,
// 0 false); the other bytes are not part of the value.

#pragma once

#include <cstdint>

#include "sys-native.hpp"
#include "sys-oxlval.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-value.hpp"

struct Payload_Logic {
    uint8_t flag;
    uint8_t unused[7];
    OxlCellWord second;   // not part of the value
};
static_assert(sizeof(Payload_Logic) == sizeof(Payload_Any));

struct Logic_View {
    using Payload = Payload_Logic;
};
inline constexpr Logic_View Logic{};

inline OXLVAL *Init_Logic_Cell(
    RELVAL *out, bool flag, Oxl_Where where = Oxl_Where::current()
){
    Reset_Cell_Header_Tracked(out, OXL_LOGIC, 0, where);
    PAYLOAD(Logic, out).flag = flag ? 1 : 0;
    return static_cast<OXLVAL *>(out);
}

inline bool VAL_LOGIC(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_LOGIC);
    return PAYLOAD(Logic, v).flag != 0;
}

// Every kind byte above LOGIC! is true, quoted values included (so a quoted
// null or a quoted blank is true); VOID! is neither and fails; LOGIC! gives
// its flag; BLANK! and null are false.
inline bool IS_TRUTHY(const RELVAL *v, Oxl_Where where = Oxl_Where::current()) {
    uint8_t k = KIND_BYTE(v, where);
    if (k > OXL_LOGIC)
        return true;
    if (k == OXL_VOID)
        Fail_Void_Conditional();
    if (k == OXL_LOGIC)
        return PAYLOAD(Logic, v).flag != 0;
    OXL_ASSERT_AS(
        k == OXL_BLANK or k == OXL_NULLED, "IS_BLANK(v) or IS_NULLED(v)");
    return false;
}

// The condition of IF and EITHER: the truth of the value, except that a
// block written literally as the condition fails (a block produced by
// evaluation, or a quoted block, is a true condition).
inline bool Condition_Is_True_May_Fail(
    const RELVAL *v, Oxl_Where where = Oxl_Where::current()
){
    if (not IS_TRUTHY(v, where))
        return false;
    if (KIND_BYTE_UNCHECKED(v) == OXL_BLOCK and GET_CELL_FLAG(v, UNEVALUATED))
        Fail_Block_Conditional(v);
    return true;
}


//=//// LOGIC! HOOKS (t-logic.cpp) ////////////////////////////////////////=//
//
// MF_Logic, the mold hook, is with the other scalar molders (sys-mold).

struct OXLFRM;

OXL_R T_Logic(OXLFRM *frame, const OXLVAL *verb);
int CT_Logic(const RELVAL *a, const RELVAL *b, int mode);
OXL_R MAKE_Logic(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Logic(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);

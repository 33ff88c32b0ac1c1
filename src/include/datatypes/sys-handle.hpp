// HANDLE! cells: an opaque pointer and length handed around as a value.
//
// A plain handle keeps the data pointer in extra and the (non-zero) length
// in payload second, with payload first null.  A managed handle keeps its
// data in a singular array shared by every copy of the handle: the array is
// managed and fixed-size, its one cell is a HANDLE! whose payload first
// points back at the array and which holds the data pointer and length, and
// the array's MISC holds the cleaner, called with that cell when the array's
// data is freed.  A handle of length 0 holds a function pointer instead of
// data (Is_Handle_Cfunc); the data readers refuse it.

#pragma once

#include <cstdint>
#include <type_traits>

#include "sys-oxlval.hpp"
#include "sys-oxlser.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-array.hpp"

// Releases a managed handle's resource; given the shared array's cell.
using Oxl_Handle_Cleaner = void (*)(const OXLVAL *);
static_assert(std::is_same_v<Oxl_Handle_Cleaner, decltype(OXLMISC::cleaner)>);

struct Extra_Handle {
    void *data;           // null in the cell of a managed handle
};
static_assert(sizeof(Extra_Handle) == sizeof(OxlExtra));

struct Payload_Handle {
    OXLNOD *singular;     // the shared array of a managed handle, or null
    uintptr_t length;
};
static_assert(sizeof(Payload_Handle) == sizeof(Payload_Any));

struct Handle_View {
    using Payload = Payload_Handle;
    using Extra = Extra_Handle;
};
inline constexpr Handle_View Handle{};

// The cell holding the handle's data: the cell itself, or the shared
// array's cell.
inline const RELVAL *Handle_Data_Cell(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_HANDLE);
    const OXLNOD *singular = PAYLOAD(Handle, v).singular;
    if (singular == nullptr)
        return v;
    const OXLARR *a = reinterpret_cast<const OXLARR *>(singular);
    OXL_ASSERT(not IS_SER_DYNAMIC(a));
    return ARR_SINGLE(a);
}

inline bool Is_Handle_Cfunc(const RELVAL *v) {
    return PAYLOAD(Handle, Handle_Data_Cell(v)).length == 0;
}

inline void *VAL_HANDLE_CDATA_P(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_HANDLE);
    OXL_ASSERT(not Is_Handle_Cfunc(v));
    return EXTRA(Handle, Handle_Data_Cell(v)).data;
}

inline uintptr_t VAL_HANDLE_LENGTH_U(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_HANDLE);
    OXL_ASSERT(not Is_Handle_Cfunc(v));
    return PAYLOAD(Handle, Handle_Data_Cell(v)).length;
}

inline OXLVAL *Init_Handle_Data(
    RELVAL *out, void *data, uintptr_t length,
    Oxl_Where where = Oxl_Where::current()
){
    OXL_ASSERT(length != 0);
    Reset_Cell_Header_Tracked(out, OXL_HANDLE, 0, where);
    EXTRA(Handle, out).data = data;
    PAYLOAD(Handle, out).singular = nullptr;
    PAYLOAD(Handle, out).length = length;
    return static_cast<OXLVAL *>(out);
}

// Allocates the shared array (one node).
inline OXLVAL *Init_Handle_Managed(
    RELVAL *out, void *data, uintptr_t length, Oxl_Handle_Cleaner cleaner,
    Oxl_Where where = Oxl_Where::current()
){
    OXL_ASSERT(length != 0);
    OXLARR *a = New_Singular_Array(NODE_FLAG_MANAGED);
    MISC(a).cleaner = cleaner;

    RELVAL *single = ARR_SINGLE(a);
    Reset_Cell_Header_Tracked(single, OXL_HANDLE, CELL_FLAG_FIRST_IS_NODE, where);
    PAYLOAD(Handle, single).singular = NOD(a);
    EXTRA(Handle, single).data = data;
    PAYLOAD(Handle, single).length = length;

    Reset_Cell_Header_Tracked(out, OXL_HANDLE, CELL_FLAG_FIRST_IS_NODE, where);
    EXTRA(Handle, out).data = nullptr;
    PAYLOAD(Handle, out).singular = NOD(a);
    PAYLOAD(Handle, out).length = 0xDECAFBAD;  // not used: trash marker
    return static_cast<OXLVAL *>(out);
}

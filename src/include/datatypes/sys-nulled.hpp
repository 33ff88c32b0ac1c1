// Conversions of null cells: to VOID!, and to a C null pointer.

#pragma once

#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"

// A null cell becomes VOID!; any other value is left alone.
inline RELVAL *Nulled_To_Void(RELVAL *v, Oxl_Where where = Oxl_Where::current()) {
    if (KIND_BYTE(v, where) == OXL_NULLED)
        Reset_Cell_Header_Tracked(v, OXL_VOID, 0, where);
    return v;
}

inline OXLVAL *Nulled_To_Void(OXLVAL *v, Oxl_Where where = Oxl_Where::current()) {
    Nulled_To_Void(static_cast<RELVAL *>(v), where);
    return v;
}

// A null pointer for a null cell, else the cell.
template<Oxl_Cell_Pointee T>
inline T *Nulled_To_C_Null(T *v, Oxl_Where where = Oxl_Where::current()) {
    return KIND_BYTE(v, where) == OXL_NULLED ? nullptr : v;
}

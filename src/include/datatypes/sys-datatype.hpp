// DATATYPE! cells: the kind named in extra, the type's spec node in payload
// first.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-value.hpp"

struct Extra_Datatype {
    uint32_t kind;        // OXL_CUSTOM for a custom type
    uint32_t unused;
};
static_assert(sizeof(Extra_Datatype) == sizeof(OxlExtra));

struct Datatype_View {
    using Extra = Extra_Datatype;
};
inline constexpr Datatype_View Datatype{};

// The kind a DATATYPE! names (never CUSTOM! here).
inline Oxl_Kind VAL_TYPE_KIND(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_DATATYPE);
    uint32_t k = EXTRA(Datatype, v).kind;
    OXL_ASSERT(k != OXL_CUSTOM);
    return static_cast<Oxl_Kind>(k);
}

// A copy of the DATATYPE! value of a built-in kind.
inline OXLVAL *Init_Datatype_Cell(
    RELVAL *out, uint8_t kind, Oxl_Where where = Oxl_Where::current()
){
    OXL_ASSERT(kind > OXL_0 and kind < OXL_MAX);
    Copy_Cell_Value(out, Datatype_From_Kind(kind), where);
    OXL_ASSERT(VAL_TYPE_KIND(out) == kind);
    OXL_ASSERT(GET_CELL_FLAG(out, FIRST_IS_NODE));
    OXL_ASSERT_AS(
        not GET_CELL_FLAG(out, SECOND_IS_NODE),
        "NOT_CELL_FLAG(out, SECOND_IS_NODE)");
    return static_cast<OXLVAL *>(out);
}


//=//// TYPE SPECS AND EXTENSION TYPES ////////////////////////////////////=//
//
// Added with the datatype registry (t-datatype.cpp).  Payload first of a
// DATATYPE! is its spec array: the boot block's description block of the
// kind, or the shared empty array for an extension type.  An extension type
// names kind CUSTOM!, carries CELL_FLAG_SECOND_IS_NODE, and keeps its custom
// type record (OXLCUST, sys-ext.hpp) in payload second.  VAL_TYPE_KIND above
// refuses such a cell; the readers below accept it.

struct OXLCUST;

inline OXLARR *VAL_TYPE_SPEC(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_DATATYPE);
    return reinterpret_cast<OXLARR *>(PAYLOAD(Any, v).first.node);
}

// The kind a DATATYPE! names, OXL_CUSTOM for an extension type.
inline Oxl_Kind VAL_TYPE_KIND_OR_CUSTOM(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_DATATYPE);
    return static_cast<Oxl_Kind>(EXTRA(Datatype, v).kind);
}

// The custom type record of an extension type's DATATYPE!.
inline OXLCUST *VAL_TYPE_CUSTOM(const RELVAL *v) {
    OXL_ASSERT(CELL_KIND(v) == OXL_DATATYPE);
    OXL_ASSERT(EXTRA(Datatype, v).kind == OXL_CUSTOM);
    OXL_ASSERT(GET_CELL_FLAG(v, SECOND_IS_NODE));
    return reinterpret_cast<OXLCUST *>(PAYLOAD(Any, v).second.node);
}

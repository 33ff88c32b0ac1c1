// Quote levels.
//
// One to three levels of quoting ride in the kind byte: each adds 64, the
// mirror byte keeps the unquoted kind, and extra, payload and flags stay
// those of the value, so the common quoted word or block costs a byte write.
// Four levels and more move the value into a QUOTED! cell: kind and mirror
// byte 51, payload first a managed pairing whose first cell holds the value
// unquoted (and protected, since copies share the pairing) and whose second
// cell is an unreadable BLANK!, payload second the depth, extra the inner
// value's binding when it is bindable.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-panic.hpp"
#include "sys-value.hpp"


//=//// READING A QUOTED! CELL ////////////////////////////////////////////=//

inline uintptr_t Quoted_Cell_Depth(const RELVAL *v) {
    OXL_ASSERT(KIND_BYTE(v) == OXL_QUOTED);
    OXL_ASSERT(PAYLOAD(Any, v).second.u > 3);
    return PAYLOAD(Any, v).second.u;
}

// The first cell of the QUOTED! cell's pairing: the value, unquoted.
inline const RELVAL *Quoted_Inner_Cell(const RELVAL *v) {
    OXL_ASSERT(KIND_BYTE(v) == OXL_QUOTED);
    OXL_ASSERT(PAYLOAD(Any, v).second.u > 3);
    return reinterpret_cast<const RELVAL *>(PAYLOAD(Any, v).first.node);
}

inline RELVAL *Quoted_Inner_Cell(RELVAL *v) {
    OXL_ASSERT(KIND_BYTE(v) == OXL_QUOTED);
    OXL_ASSERT(PAYLOAD(Any, v).second.u > 3);
    return reinterpret_cast<RELVAL *>(PAYLOAD(Any, v).first.node);
}

// The cell that holds the value under every quote: the inner cell of a
// QUOTED! cell, else v itself.  CELL_KIND(VAL_UNESCAPED(v)) is the kind of
// the value however deeply it is quoted.
inline const RELVAL *VAL_UNESCAPED(const RELVAL *v) {
    if (KIND_BYTE(v) == OXL_QUOTED)
        return Quoted_Inner_Cell(v);
    return v;
}

inline RELVAL *VAL_UNESCAPED(RELVAL *v) {
    if (KIND_BYTE(v) == OXL_QUOTED)
        return Quoted_Inner_Cell(v);
    return v;
}

inline uintptr_t Quote_Depth_Of(const RELVAL *v) {
    uint8_t kind_byte = KIND_BYTE(v);
    if (kind_byte == OXL_QUOTED)
        return Quoted_Cell_Depth(v);
    return kind_byte / OXL_64;
}

// Exactly one quote level over a WORD!.
inline bool IS_QUOTED_WORD(const RELVAL *v) {
    return KIND_BYTE(v) == OXL_64 + OXL_WORD;
}


//=//// DEEP QUOTING (c-value.cpp) ////////////////////////////////////////=//

// Moves v into a fresh QUOTED! pairing of the given depth (4 or more).
RELVAL *Add_Quote_Levels_Pairing(RELVAL *v, uintptr_t depth);

// Gives a QUOTED! cell a pairing of its own whose inner cell has the new
// binding (the old pairing may be shared and is never written).
void Rebind_Quoted_Pairing(RELVAL *v, OXLNOD *binding);


//=//// ADDING AND REMOVING LEVELS ////////////////////////////////////////=//

inline RELVAL *Add_Quote_Levels_Core(RELVAL *v, uintptr_t n) {
    uint8_t kind_byte = KIND_BYTE(v);
    if (kind_byte == OXL_QUOTED) {
        Ensure_Writable_Cell(v);
        PAYLOAD(Any, v).second.u += n;
        return v;
    }

    uint8_t k = kind_byte % OXL_64;
    if (k > OXL_QUOTED) {  // a pseudo-kind is never quoted
        uintptr_t depth = n;
        OXL_ASSERT(depth == 0);
        return v;
    }

    uintptr_t d = n + kind_byte / OXL_64;
    if (d <= 3) {
        *mutable_KIND_BYTE(v) = static_cast<uint8_t>(d * OXL_64 + k);
        return v;
    }
    return Add_Quote_Levels_Pairing(v, d);
}

inline OXLVAL *Add_Quote_Levels(RELVAL *v, uintptr_t n) {
    return KNOWN(Add_Quote_Levels_Core(v, n));
}

// The levels held in the kind byte.
inline RELVAL *Remove_Kind_Byte_Quote_Levels(RELVAL *v, uintptr_t unquotes) {
    OXL_ASSERT(KIND_BYTE(v) >= OXL_64);
    OXL_ASSERT_AS(
        KIND_BYTE(v) / OXL_64 >= unquotes,
        "cast(OXLLEN, KIND_BYTE(v) / OXL_64) >= unquotes"
    );
    *mutable_KIND_BYTE(v) -= static_cast<uint8_t>(OXL_64 * unquotes);
    OXL_ASSERT(KIND_BYTE(v) % 64 == MIRROR_BYTE(v));
    return v;
}

// v becomes the inner value of its QUOTED! cell with `left` levels (0 to 3)
// in the kind byte.  The pairing is left as it is, to the collector.
inline void Unquote_From_Pairing(RELVAL *v, uintptr_t left) {
    const RELVAL *cell = Quoted_Inner_Cell(v);
    OXL_ASSERT(
        not Is_Bindable(cell)
        or EXTRA(Binding, v).node == EXTRA(Binding, cell).node
    );
    Copy_Cell_Header(v, cell);
    *mutable_KIND_BYTE(v) += static_cast<uint8_t>(left * OXL_64);
    v->extra = cell->extra;
    v->payload = cell->payload;
}

inline RELVAL *Remove_Quote_Levels_Core(RELVAL *v, uintptr_t unquotes) {
    if (unquotes == 0)
        return v;

    if (KIND_BYTE(v) == OXL_QUOTED) {
        uintptr_t depth = Quoted_Cell_Depth(v);
        OXL_ASSERT(depth > 3 and depth >= unquotes);
        uintptr_t left = depth - unquotes;
        if (left < 4)
            Unquote_From_Pairing(v, left);
        else {
            Ensure_Writable_Cell(v);
            PAYLOAD(Any, v).second.u = left;
        }
        return v;
    }

    return Remove_Kind_Byte_Quote_Levels(v, unquotes);
}

inline OXLVAL *Remove_Quote_Levels(RELVAL *v, uintptr_t n) {
    return KNOWN(Remove_Quote_Levels_Core(v, n));
}

// Leaves v unquoted; returns how many levels it had.
inline uintptr_t Remove_All_Quote_Levels(RELVAL *v) {
    uint8_t kind_byte = KIND_BYTE(v);
    if (kind_byte != OXL_QUOTED) {
        uintptr_t depth = kind_byte / OXL_64;
        if (depth != 0)
            *mutable_KIND_BYTE(v) = kind_byte % OXL_64;
        return depth;
    }
    uintptr_t depth = Quoted_Cell_Depth(v);
    Unquote_From_Pairing(v, 0);
    return depth;
}

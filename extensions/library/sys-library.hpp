// LIBRARY!: a loaded shared library as a value (the Library extension).
//
// A LIBRARY! cell has kind CUSTOM!, the library type's custom record in
// its extra, and in its first payload slot a singular array shared by every
// copy of the value: the array's LINK holds the operating system's handle
// of the loaded library (null once it is closed), its MISC an optional
// meta context (never set by MAKE; molded when present).  Two LIBRARY!
// values are the same library exactly when they share the array.
//
// A library stays loaded from MAKE until CLOSE, or until the process ends:
// the collector never closes one.

#pragma once

#include "sys-ext.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"

struct OXLCTX;

// The custom type record of LIBRARY!, set while the extension's hooks are
// registered, null otherwise.
extern OXLCUST *EG_Library_Type;

inline bool Is_Library(const RELVAL *v) {
    return CELL_KIND(v) == OXL_CUSTOM and EG_Library_Type != nullptr
        and CELL_CUSTOM_TYPE(v) == EG_Library_Type;
}

inline OXLARR *Cell_Library_Node(const RELVAL *v) {
    OXL_ASSERT(Is_Library(v));
    return reinterpret_cast<OXLARR *>(PAYLOAD(Any, v).first.node);
}

// The operating system's handle, null when the library is closed.
inline void *Cell_Library_Handle(const RELVAL *v) {
    return LINK(Cell_Library_Node(v)).any;
}

inline OXLCTX *Cell_Library_Meta(const RELVAL *v) {
    return reinterpret_cast<OXLCTX *>(MISC(Cell_Library_Node(v)).node);
}

// Loads the shared library that a FILE! names: a path with no slash is
// taken relative to the current directory (it names a file; the system's
// library search is not used).  Fails with the loader's own message when
// the library cannot be loaded.
void *Open_Library(const RELVAL *file);

void Close_Library(void *handle);

// The address of the library's export of that name, or null.
void *Find_Library_Function(void *handle, const char *name);

// The hooks of LIBRARY!.
OXL_R T_Library(OXLFRM *frame, const OXLVAL *verb);
int CT_Library(const RELVAL *a, const RELVAL *b, int mode);
OXL_R MAKE_Library(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Library(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Library(OXLMOLD *mo, const RELVAL *v, bool form);

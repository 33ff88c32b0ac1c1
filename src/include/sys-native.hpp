// Native functions and the tables that join them to the boot block.
//
// A native is a C++ function that runs an action's frame.  Its spec sits in
// the comment block right above its definition, where the boot block
// generator (tools/make-boot.py) finds it:
//
//     //
//     //  name: native [spec]
//     //
//     DECLARE_NATIVE(c_name)
//     { ... }
//
// The C name of a native is its word with - written as _, ? as _q, ! as _x
// and * as _p: `set?` is set_q, `equal-or-lesser?` is equal_or_lesser_q,
// `specialize*` is specialize_p, `path-0` is path_0.  The generator checks
// that no two natives share a C name, and that every native of the boot
// block has exactly one spec.

//
// A native reads its arguments from its frame, `frame_`, by name: it
// starts with INCLUDE_PARAMS_OF_NAME (generated from its spec), after which
// ARG(word) is an argument's cell, REF(word) tells whether a refinement was
// given and PARAM(word) is the key; D_OUT is the output cell (see
// datatypes/sys-frame.hpp).
// It returns an OXL_R: D_OUT, a null pointer for null, an API handle, or
// one of the result cells (PG_R_Thrown, PG_R_Invisible, PG_R_Redo_Checked,
// PG_R_Redo_Unchecked).  The evaluator holds a native's varlist
// (SERIES_INFO_HOLD) before it dispatches, so no native can forget to: what
// the native runs cannot change its arguments behind its back.

#pragma once

#include <cstdint>

struct OXLFRM;
struct OXLVAL;

// What dispatchers, natives and datatype hooks return.
typedef const OXLVAL *OXL_R;
typedef OXL_R (*OXLNAT)(OXLFRM *frame_);

#define DECLARE_NATIVE(n) OXL_R N_##n(OXLFRM *frame_)

// Natives whose dispatchers other code compares against, to tell a throw's
// label or an action apart, or finds the action of.
DECLARE_NATIVE(break);
DECLARE_NATIVE(continue);
DECLARE_NATIVE(stop);
DECLARE_NATIVE(quit);
DECLARE_NATIVE(do);
DECLARE_NATIVE(identity);
DECLARE_NATIVE(compose);

// A native whose spec is in the boot block but whose code is not written
// yet fails with the error "native NAME is not built yet".
[[noreturn]] void Fail_Native_Not_Built(const char *name);

// The native table, in the order of the boot block's natives section.
extern const OXLNAT PG_Native_Functions[];
extern const uint32_t PG_Native_Count;

// The boot block: PG_Boot_Block_Size bytes of UTF-8 text, followed by a
// NUL that the size leaves out.
extern const unsigned char PG_Boot_Block[];
extern const uint32_t PG_Boot_Block_Size;

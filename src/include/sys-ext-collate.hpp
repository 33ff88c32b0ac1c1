// What an extension needs to describe itself to the interpreter: the
// marker of its natives, the type of its native function table, and the
// call that wraps its parts into a collation.
//
// An extension is a module script, the specs of its natives and a table of
// their C++ functions.  The build (tools/make-extension.py) finds each
// native's spec in the comment block right above its definition:
//
//     //
//     //  export name: native [spec]
//     //
//     DECLARE_EXT_NATIVE(ext, c_name)
//     { ... }
//
// `export` is optional: an exported native's word is also exported by the
// module.  `ext` is the extension's C name; it prefixes the function's name
// (N_ext_c_name), so natives of two extensions never clash.  The generator
// writes the gzip-compressed script and specs, the native table and the
// extension's collate function, which hands them to
// oxlCollateExtension_internal.
//
// The collation is a BLOCK! of three plain HANDLE!s (IDX_COLLATOR_*); the
// load-extension native turns it into a module.  A loadable extension is a
// shared library exporting its collate function as `QX_Collate`.
//
// This header needs nothing but the public API header, so an extension
// built outside the core (a shared library) can use it.

#pragma once

#include <stddef.h>

#include "oxlan.h"

struct OXLFRM;  // the frame a native runs (opaque outside the core)

// A native function: it reads its arguments from the frame (oxlArg()) and
// returns a value pointer, an API handle or null.
typedef const OXLVAL *(*OXL_EXT_NATIVE)(OXLFRM *frame_);

#define DECLARE_EXT_NATIVE(ext, n) \
    const OXLVAL *N_##ext##_##n(OXLFRM *frame_)

// The three handles of a collation, in order.
enum {
    IDX_COLLATOR_SCRIPT = 0,   // the module script: gzip data, its size
    IDX_COLLATOR_SPECS = 1,    // the native specs: gzip data, its size
    IDX_COLLATOR_NATIVES = 2,  // the native table, the number of natives
    IDX_COLLATOR_MAX = 3
};

extern "C" {

// A BLOCK! handle of the collation: a new array of three plain handles
// over the caller's data (which must outlive every use of the collation:
// extensions pass static tables).  Each size and the count must be nonzero.
OXL_API OXLVAL *QZ_oxlCollateExtension_internal(
    const void *script, size_t script_size,
    const void *specs, size_t specs_size,
    const OXL_EXT_NATIVE *natives, size_t num_natives);

}  // extern "C"

static inline OXLVAL *oxlCollateExtension_internal(
    const void *script, size_t script_size,
    const void *specs, size_t specs_size,
    const OXL_EXT_NATIVE *natives, size_t num_natives
){
    QZ_oxlEnterApi_internal();
    return QZ_oxlCollateExtension_internal(
        script, script_size, specs, specs_size, natives, num_natives);
}

// Given the block of generics an extension datatype answers (which for
// now only documents them): fails unless it is a BLOCK!.
void Extend_Generics_Someday(const OXLVAL *block);

// An extension built into the program also carries its script and specs
// as plain UTF-8 text (each followed by a NUL), beside the compressed data
// its collation's handles hold: loading its collation scans them in place.
struct OXL_EXT_PLAIN_TEXTS {
    const void *script_gz;
    const unsigned char *script;
    size_t script_size;
    const void *specs_gz;
    const unsigned char *specs;
    size_t specs_size;
};

// The collate function of an extension: no arguments, the collation.
typedef OXLVAL *(*OXL_COLLATOR)(void);

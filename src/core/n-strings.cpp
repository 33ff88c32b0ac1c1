// Text and binary codec natives: DEFLATE and INFLATE.
//
// Both hand the bytes to the compression functions of u-zlib.cpp and turn
// the block those allocate into the result BINARY! without copying it.
// Without /ENVELOPE the data is raw deflate data, with no header or
// trailer.

#include <cstdint>

#include "sys-api-memory.hpp"
#include "sys-native.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "sys-zlib.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-handle.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-symbols.hpp"


// The envelope word of an /ENVELOPE argument, or the word `none` for raw
// deflate data when it is absent (the envelope cell is left in *word).
// Words other than those listed fail invalid-arg for the argument.
static const RELVAL *Envelope_Of(
    RELVAL *word, OXLFRM *frame_, uint32_t arg_index, bool detect_allowed
){
    const OXLVAL *arg = D_ARG(arg_index);
    if (KIND_BYTE(arg) == OXL_NULLED)
        return Init_Any_Word_Cell(word, OXL_WORD, Canon_Of_Symbol(SYM_NONE));

    uint16_t sym = VAL_WORD_SYM(arg);
    if (sym == SYM_ZLIB or sym == SYM_GZIP or (detect_allowed and sym == SYM_DETECT))
        return arg;
    fail(Error_Invalid_Arg(frame_, ACT_PARAM(FRM_PHASE(frame_), arg_index)));
}


//
//  deflate: native [
//      "Compress data using DEFLATE: https://en.wikipedia.org/wiki/DEFLATE"
//      return: [binary!]
//      data [binary! text!] "If text, it will be UTF-8 encoded"
//      /part [any-value!] "Length of data (elements)"
//      /envelope [word!]
//          "ZLIB (adler32, no size) or GZIP (crc32, uncompressed size)"
//  ]
//
DECLARE_NATIVE(deflate)
{
    OXLVAL *data = D_ARG(2);
    const OXLVAL *part = D_ARG(3);

    OXLVAL word_cell;
    const RELVAL *envelope = Envelope_Of(Prepare_Stack_Cell(&word_cell), frame_, 4, false);

    // The length /PART selects, in bytes or in codepoints, from the index
    // (a backward part moves the index of this frame's copy).
    uint32_t len = Part_Len_May_Modify_Index(data, part);
    const uint8_t *bytes;
    uint32_t size;
    if (CELL_KIND(data) == OXL_BINARY) {
        bytes = Cell_Binary_At(data);
        size = len;
    }
    else
        bytes = Cell_UTF8_Size_At_Limit(&size, data, len);

    size_t out_size;
    void *compressed = Compress_Alloc_Core(&out_size, bytes, size, envelope);
    return Repossess_Core(D_OUT, compressed, out_size);
}


//
//  inflate: native [
//      "Decompresses DEFLATEd data: https://en.wikipedia.org/wiki/DEFLATE"
//      return: [binary!]
//      data [binary! handle!]
//      /part [any-value!] "Length of compressed data (must match end marker)"
//      /max [integer!] "Error out if result is larger than this"
//      /envelope [word!]
//          "ZLIB, GZIP, or DETECT (https://www.rfc-editor.org/rfc/rfc1950)"
//  ]
//
DECLARE_NATIVE(inflate)
{
    OXLVAL *data = D_ARG(2);
    const OXLVAL *part = D_ARG(3);
    const OXLVAL *max_arg = D_ARG(4);

    int32_t max = -1;
    if (KIND_BYTE(max_arg) != OXL_NULLED)
        max = Int32s(max_arg, 1);

    OXLVAL word_cell;
    const RELVAL *envelope = Envelope_Of(Prepare_Stack_Cell(&word_cell), frame_, 5, true);

    const void *bytes;
    size_t size;
    if (CELL_KIND(data) == OXL_BINARY) {
        size = Part_Len_May_Modify_Index(data, part);
        bytes = Cell_Binary_At(data);
    }
    else {  // a handle: its memory and length, whatever /PART says
        if (Is_Handle_Cfunc(data))
            fail(Error_Invalid_Arg(frame_, ACT_PARAM(FRM_PHASE(frame_), 2)));
        bytes = VAL_HANDLE_CDATA_P(data);
        size = VAL_HANDLE_LENGTH_U(data);
    }

    size_t out_size;
    void *inflated = Decompress_Alloc_Core(&out_size, bytes, size, max, envelope);
    return Repossess_Core(D_OUT, inflated, out_size);
}

// Deflate and inflate in the raw, zlib and gzip envelopes, over zlib, and
// zlib's CRC-32 and Adler-32.
//
// zlib is called through its standard init macros, which pass the version
// and stream size of the zlib this program was built against.  Its working
// memory comes from the API allocator, like the result blocks, so all of it
// is manual memory that the trap frees when a failure unwinds past a call.
//
// Sizes are size_t throughout.  zlib counts its input and output windows
// in 32 bits, so both are handed over in chunks that fit those counters.
//
// Decompression is bounded: the first buffer is never bigger than the
// caller's limit or than the most the input could inflate to, whatever a
// gzip trailer claims; it grows geometrically (so the copying stays linear
// in the result) up to one byte past the limit, and a result that reaches
// that byte fails with size-limit.  A result of exactly the limit is fine.

#define ZLIB_CONST
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "sys-zlib.hpp"
#include "sys-api-memory.hpp"
#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-panic.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-stubs.hpp"
#include "sys-string-build.hpp"
#include "sys-trap.hpp"
#include "sys-native.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-error.hpp"

#include "tmp-symbols.hpp"

namespace {

// The most zlib takes or gives in one window.
constexpr size_t ZLIB_CHUNK_MAX = UINT_MAX;

// A block that has more than this many spare bytes is shrunk to its result.
constexpr size_t SHRINK_THRESHOLD = 1024;

// Gzip input below this size may be presized from its trailer: above it,
// the trailer (the size modulo 2^32) could have wrapped.
constexpr size_t GZIP_TRAILER_TRUSTED_BELOW = 4161808;

// A gzip member has at least a 10-byte header and an 8-byte trailer.
constexpr size_t GZIP_MIN_SIZE = 18;

// No deflate stream inflates to more than this many bytes per byte of it.
constexpr size_t DEFLATE_MAX_RATIO = 1032;

// The smallest step by which the decompression buffer grows.
constexpr size_t MIN_GROWTH = 1024;

voidpf Zlib_Alloc(voidpf opaque, uInt items, uInt size)
{
    (void)opaque;
    return QZ_oxlMalloc(static_cast<size_t>(items) * size);
}

void Zlib_Free(voidpf opaque, voidpf address)
{
    (void)opaque;
    QZ_oxlFree(address);
}

void Init_Zlib_Stream(z_stream *z)
{
    memset(z, 0, sizeof *z);
    z->zalloc = &Zlib_Alloc;
    z->zfree = &Zlib_Free;
    z->opaque = nullptr;
}

inline size_t Min_Size(size_t a, size_t b) { return a < b ? a : b; }
inline size_t Max_Size(size_t a, size_t b) { return a > b ? a : b; }

// a * b, or SIZE_MAX when that does not fit.
inline size_t Mul_Saturate(size_t a, size_t b) {
    size_t product;
    if (__builtin_mul_overflow(a, b, &product))
        return SIZE_MAX;
    return product;
}

inline size_t Add_Saturate(size_t a, size_t b) {
    size_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return SIZE_MAX;
    return sum;
}

// The symbol of an envelope WORD!; gzip when there is none.
uint16_t Envelope_Sym(const RELVAL *envelope)
{
    if (envelope == nullptr)
        return SYM_GZIP;
    if (CELL_KIND(envelope) != OXL_WORD)
        fail(envelope);
    return VAL_WORD_SYM(envelope);
}

enum class Zlib_End { None, Deflate, Inflate };

// Script bad-compression: zlib's message for the stream as a TEXT! when it
// set one, else its result code as an INTEGER!.  The stream is ended and
// the partly filled buffer freed first, so nothing waits for the trap.
[[noreturn]] void Fail_Zlib(z_stream *z, int ret, Zlib_End end, void *buffer)
{
    const char *msg = z->msg;  // zlib's messages are static strings
    if (end == Zlib_End::Deflate)
        deflateEnd(z);
    else if (end == Zlib_End::Inflate)
        inflateEnd(z);
    QZ_oxlFree(buffer);

    OXLVAL cell;
    RELVAL *arg = Prepare_Stack_Cell(&cell);
    if (msg != nullptr) {
        OXLSTR *text = Append_UTF8_May_Fail(
            nullptr, reinterpret_cast<const uint8_t *>(msg), strlen(msg),
            STRMODE_NO_CR
        );
        Init_Any_String_At(arg, OXL_TEXT, text, 0);
    }
    else
        Init_Integer_Cell(arg, ret);
    fail(Error_Bad_Compression(KNOWN(arg)));
}

// Internal no-memory: the output would need a block bigger than there may
// be.
[[noreturn]] void Fail_Too_Big(
    z_stream *z, Zlib_End end, void *buffer, size_t bytes
){
    if (end == Zlib_End::Deflate)
        deflateEnd(z);
    else if (end == Zlib_End::Inflate)
        inflateEnd(z);
    QZ_oxlFree(buffer);
    Fail_No_Memory(static_cast<uint64_t>(bytes) + API_BLOCK_HEADER_SIZE + 1);
}

// Math size-limit naming the limit.
[[noreturn]] void Fail_Size_Limit(z_stream *z, void *buffer, int32_t max)
{
    inflateEnd(z);
    QZ_oxlFree(buffer);

    OXLVAL cell;
    RELVAL *arg = Prepare_Stack_Cell(&cell);
    Init_Integer_Cell(arg, max);
    fail(Error_Size_Limit(KNOWN(arg)));
}

// Hands zlib the next chunk of input once it has used up the last one.
inline void Feed_Input(z_stream *z, const uint8_t **next, size_t *left)
{
    if (z->avail_in != 0 or *left == 0)
        return;
    size_t chunk = Min_Size(*left, ZLIB_CHUNK_MAX);
    z->next_in = *next;
    z->avail_in = static_cast<uInt>(chunk);
    *next += chunk;
    *left -= chunk;
}

// Points zlib's output window at the free part of the buffer.
inline void Set_Output_Window(z_stream *z, uint8_t *buffer, size_t buf_size)
{
    size_t used = static_cast<size_t>(z->total_out);
    z->next_out = buffer + used;
    z->avail_out = static_cast<uInt>(Min_Size(buf_size - used, ZLIB_CHUNK_MAX));
}

uint32_t Read_Le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0])
        | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

void *Compress_Sym(
    size_t *size_out, const void *input, size_t in_size, uint16_t sym,
    const RELVAL *envelope
){
    int window_bits;
    switch (sym) {
      case SYM_NONE: window_bits = -15; break;
      case SYM_ZLIB: window_bits = 15; break;
      case SYM_GZIP: window_bits = 31; break;
      default:
        fail(envelope);  // detect, or no envelope word at all
    }

    z_stream z;
    Init_Zlib_Stream(&z);
    int ret = deflateInit2(
        &z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8,
        Z_DEFAULT_STRATEGY
    );
    if (ret != Z_OK)
        Fail_Zlib(&z, ret, Zlib_End::None, nullptr);

    // One pass into a buffer of the bound: compression never reallocates.
    size_t buf_size = static_cast<size_t>(deflateBound(&z, in_size));
    if (buf_size > API_BLOCK_MAX_SIZE)
        Fail_Too_Big(&z, Zlib_End::Deflate, nullptr, buf_size);
    uint8_t *buffer = static_cast<uint8_t *>(QZ_oxlMalloc(buf_size));
    Set_Output_Window(&z, buffer, buf_size);

    const uint8_t *next = static_cast<const uint8_t *>(input);
    size_t left = in_size;
    while (true) {
        Feed_Input(&z, &next, &left);
        int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        ret = deflate(&z, flush);
        if (ret == Z_STREAM_END)
            break;
        if (ret != Z_OK)
            Fail_Zlib(&z, ret, Zlib_End::Deflate, buffer);
        if (z.avail_out == 0)  // the bound was not enough: cannot happen
            Fail_Zlib(&z, Z_BUF_ERROR, Zlib_End::Deflate, buffer);
    }

    size_t out_size = static_cast<size_t>(z.total_out);
    deflateEnd(&z);

    if (buf_size - out_size > SHRINK_THRESHOLD)
        buffer = static_cast<uint8_t *>(QZ_oxlRealloc(buffer, out_size));
    if (size_out != nullptr)
        *size_out = out_size;
    return buffer;
}

void *Decompress_Sym(
    size_t *size_out, const void *input, size_t in_size, int32_t max,
    uint16_t sym, const RELVAL *envelope
){
    int window_bits;
    switch (sym) {
      case SYM_NONE: window_bits = -15; break;
      case SYM_ZLIB: window_bits = 15; break;
      case SYM_GZIP: window_bits = 31; break;
      case SYM_DETECT: window_bits = 47; break;
      default:
        fail(envelope);  // no envelope word at all
    }

    const uint8_t *in = static_cast<const uint8_t *>(input);
    bool limited = max >= 0;
    size_t limit = limited ? static_cast<size_t>(max) : SIZE_MAX;

    // The first buffer: what a gzip trailer says, else three times the
    // input; never more than the limit, nor than the input could give.
    size_t buf_size;
    if (sym == SYM_GZIP and in_size < GZIP_TRAILER_TRUSTED_BELOW) {
        if (in_size < GZIP_MIN_SIZE)
            fail("GZIP compressed size less than minimum for gzip format");
        buf_size = Read_Le32(in + in_size - 4);
        buf_size = Min_Size(buf_size, Mul_Saturate(in_size, DEFLATE_MAX_RATIO));
        buf_size = Min_Size(buf_size, limit);
    }
    else if (not limited or limit >= Mul_Saturate(in_size, 6))
        buf_size = Mul_Saturate(in_size, 3);
    else
        buf_size = limit;

    // The buffer never grows beyond one byte past the limit: reaching that
    // byte proves the result too large.  Nor beyond the largest block.
    size_t cap = Min_Size(limited ? limit + 1 : SIZE_MAX, API_BLOCK_MAX_SIZE);
    buf_size = Min_Size(buf_size, cap);

    z_stream z;
    Init_Zlib_Stream(&z);
    int ret = inflateInit2(&z, window_bits);
    if (ret != Z_OK)
        Fail_Zlib(&z, ret, Zlib_End::None, nullptr);

    uint8_t *buffer = static_cast<uint8_t *>(QZ_oxlMalloc(buf_size));
    Set_Output_Window(&z, buffer, buf_size);

    const uint8_t *next = in;
    size_t left = in_size;
    while (true) {
        Feed_Input(&z, &next, &left);
        ret = inflate(&z, Z_NO_FLUSH);
        if (ret == Z_STREAM_END)
            break;

        // No progress for want of output room is not an error: the buffer
        // grows below.  Any other refusal is bad data (a truncated stream
        // ends that way too, once its input has run out).
        if (ret != Z_OK and not (ret == Z_BUF_ERROR and z.avail_out == 0))
            Fail_Zlib(&z, ret, Zlib_End::Inflate, buffer);

        if (limited and static_cast<size_t>(z.total_out) > limit)
            Fail_Size_Limit(&z, buffer, max);

        if (z.avail_out != 0)
            continue;  // zlib wants more input, not more room

        size_t used = static_cast<size_t>(z.total_out);
        if (used < buf_size) {  // the window was only a chunk of the buffer
            Set_Output_Window(&z, buffer, buf_size);
            continue;
        }

        // Three times the input still unread, as the first buffer was
        // sized, but at least half again what the buffer holds.
        size_t unread = Add_Saturate(z.avail_in, left);
        size_t growth = Max_Size(Mul_Saturate(unread, 3), buf_size / 2);
        growth = Max_Size(growth, MIN_GROWTH);
        if (buf_size >= cap)  // a result too big for any block
            Fail_Too_Big(&z, Zlib_End::Inflate, buffer, Add_Saturate(buf_size, 1));
        size_t new_size = Min_Size(Add_Saturate(buf_size, growth), cap);

        buffer = static_cast<uint8_t *>(QZ_oxlRealloc(buffer, new_size));
        buf_size = new_size;
        Set_Output_Window(&z, buffer, buf_size);
    }

    size_t out_size = static_cast<size_t>(z.total_out);
    if (limited and out_size > limit)
        Fail_Size_Limit(&z, buffer, max);
    inflateEnd(&z);

    // An empty result keeps its block.
    if (out_size > 0 and buf_size - out_size > SHRINK_THRESHOLD)
        buffer = static_cast<uint8_t *>(QZ_oxlRealloc(buffer, out_size));
    if (size_out != nullptr)
        *size_out = out_size;
    return buffer;
}

}  // namespace


void *Compress_Alloc_Core(
    size_t *size_out, const void *input, size_t in_size,
    const RELVAL *envelope
){
    return Compress_Sym(
        size_out, input, in_size, Envelope_Sym(envelope), envelope);
}

void *Decompress_Alloc_Core(
    size_t *size_out, const void *input, size_t in_size, int32_t max,
    const RELVAL *envelope
){
    return Decompress_Sym(
        size_out, input, in_size, max, Envelope_Sym(envelope), envelope);
}

extern "C" void *QZ_oxlZdeflateAlloc(
    size_t *size_out, const void *input, size_t in_size
){
    return Compress_Sym(size_out, input, in_size, SYM_ZLIB, nullptr);
}

extern "C" void *QZ_oxlZinflateAlloc(
    size_t *size_out, const void *input, size_t in_size, int max
){
    return Decompress_Sym(size_out, input, in_size, max, SYM_ZLIB, nullptr);
}


//=//// CHECKSUMS /////////////////////////////////////////////////////////=//

OXLVAL *Checksum_Core(
    RELVAL *out, const RELVAL *data, const RELVAL *method, const RELVAL *part)
{
    bool has_part = part != nullptr and KIND_BYTE(part) != OXL_NULLED;

    const uint8_t *bytes;
    size_t size;
    switch (CELL_KIND(data)) {
      case OXL_TEXT: {
        if (has_part)
            fail("/PART not implemented for CHECKSUM-32 and UTF-8 yet");
        uint32_t utf8_size;
        bytes = Cell_UTF8_Size_At(&utf8_size, data);
        size = utf8_size;
        break;
      }

      case OXL_BINARY: {
        // A negative /PART moves the start back: work on a copy of the
        // cell, so the caller's position stays where it was.
        OXLVAL cell;
        RELVAL *at = Prepare_Stack_Cell(&cell);
        Copy_Cell_Value(at, data);
        size = Part_Len_May_Modify_Index(at, has_part ? part : nullptr);
        bytes = Cell_Binary_At(at);
        break;
      }

      default:
        fail(data);
    }

    uint16_t sym = ANY_WORD_KIND(CELL_KIND(method)) ? VAL_WORD_SYM(method) : 0;
    uint32_t sum;
    if (sym == SYM_CRC32)
        sum = static_cast<uint32_t>(crc32_z(0, bytes, size));
    else if (sym == SYM_ADLER32)
        sum = static_cast<uint32_t>(adler32_z(1, bytes, size));
    else
        fail("METHOD for CHECKSUM-CORE must be CRC32 or ADLER32");

    OXLSER *bin = Make_Binary_Series(4, 0);
    uint8_t *p = Series_Data_Raw(bin);
    for (int n = 0; n < 4; ++n)
        p[n] = static_cast<uint8_t>(sum >> (8 * n));
    Set_Series_Len_Non_String(bin, 4);
    return Init_Any_Series_At_Core(out, OXL_BINARY, bin, 0, nullptr);
}

//
//  checksum-core: native [
//      "Built-in checksums from zlib (see CHECKSUM in Crypt extension for more)"
//      return: [binary!] "Little-endian format of 4-byte CRC-32"
//      data [binary! text!] "Data to encode (using UTF-8 if TEXT!)"
//      method [word!] "Either ADLER32 or CRC32"
//      /part [any-value!]
//          "Length of data (only supported for BINARY! at the moment)"
//  ]
//
DECLARE_NATIVE(checksum_core)
{
    INCLUDE_PARAMS_OF_CHECKSUM_CORE;

    return Checksum_Core(D_OUT, ARG(data), ARG(method), ARG(part));
}

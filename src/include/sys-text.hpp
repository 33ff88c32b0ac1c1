// Number text, whole-string and whole-binary operations, base encodings and
// hexadecimal forms.
//
// - Number text (f-dtoa.cpp): the shortest round-trip digits of a double,
//   the text of DECIMAL! and PERCENT! values, the integer formers, and the
//   small digit readers of the date, time, tuple and binary scanners.  All
//   of it works in caller-supplied ASCII buffers, allocates no series and
//   never consults the process locale.
// - String and binary operations (s-ops.cpp): case change, splitting text
//   into lines, preparing a string for a literal reader, shuffling, the
//   byte-wise set operations, complement, trimming a mold's tail.
// - Base encodings (f-enbase.cpp): the base 2, 16 and 64 decoder shared by
//   the scanner and DEBASE, the encoders shared by the BINARY! molder and
//   ENBASE, the hexadecimal writers, and the shared byte buffer.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"

struct OXLMOLD;  // a mold in progress (sys-mold.hpp)
struct OXLSTR;   // a string series (datatypes/sys-string.hpp)


//=//// NUMBER TEXT (f-dtoa.cpp) //////////////////////////////////////////=//

// Binary-to-decimal conversion of a double.  Only mode 0 exists: the
// shortest digit string D that reads back as d, the nearest to d among the
// strings of that length; ndigits is accepted and ignored.  For a finite
// non-zero d, D has no leading or trailing zero and d = 0.D x 10^decpt.
// Zero gives "0" with decpt 1; an infinity "Infinity" and a NaN "NaN", both
// with decpt 9999.  sign_out is 1 when d's sign bit is set (-0.0 too).
// end_out, when not null, receives the address of the terminating NUL.
//
// The string lives in static storage until the next call: callers copy the
// digits before they call again.  Not re-entrant; interpreter thread only.
char *Dtoa(double d, int mode, int ndigits,
           int *decpt_out, int *sign_out, char **end_out);

constexpr int DEC_MOLD_PERCENT = 1;       // d x 100 followed by "%"
constexpr int DEC_MOLD_MINIMAL = 2;       // a bare point stays bare

// Bytes a buffer of Emit_Decimal (and of the integer formers) must hold.
constexpr size_t NUMBER_TEXT_BUF_SIZE = 64;

// Writes the text of d into buf (NUMBER_TEXT_BUF_SIZE bytes), NUL after it,
// and returns its length.  flags: DEC_MOLD_*.  point: '.' or ','.  digits
// (clamped to 1..17) is only the threshold of the exponent form: a decimal
// point position above it, or at most -6, writes d in exponent form.  The
// digits are always the shortest round-trip ones.  Non-finite values (which
// only decimal vectors can hold) write "Infinity", "-Infinity" or "NaN".
uint32_t Emit_Decimal(char *buf, double d, int flags, char point, int digits);

// The signed 64-bit integer in decimal ("-" for negatives, no separators).
// Emit_Integer returns the length, Form_Integer the address of the NUL.
uint32_t Emit_Integer(char *buf, int64_t i);
char *Form_Integer(char *buf, int64_t i);

// Writes i within `limit` bytes, the NUL counted, and returns the number of
// characters written, or 0 when the text does not fit (buf then holds "?",
// or "-" for a negative number).
uint32_t Form_Int_Len(char *buf, int64_t i, uint32_t limit);

// A 32-bit integer through Form_Int_Len with a limit of 64; returns the
// address after the last character.
char *Form_Int(char *buf, int32_t i);

// i in at most max_len characters, padded with `fill`: a negative width
// pads on the left up to -width characters, a positive one on the right.
// A number that needs more than max_len characters writes "??" and returns
// buf; otherwise returns the address of the NUL.
char *Form_Int_Pad(char *buf, int64_t i, uint32_t max_len, int32_t width,
                   char fill);

// Reads an optional "-" or "+" and decimal digits, stores the signed 32-bit
// value (0 when there are no digits) and returns the address of the first
// byte after the digits.  A value outside the 32-bit range returns null
// and stores 0: the digits are accumulated unsigned and never wrap.
const uint8_t *Grab_Int(const uint8_t *cp, int32_t *out);

// Reads a fixed-width decimal fraction of `len` places (9 for the
// nanoseconds of a time): up to len digits, rounded half up on the first
// digit dropped, further digits skipped, scaled to len places.  So with len
// 3 the fraction 5 gives 500 and 1235 gives 124.  Returns the address after
// all the digits passed; null (and 0 stored) when the scaled value does not
// fit in 32 bits.
const uint8_t *Grab_Int_Scale(const uint8_t *cp, int32_t *out, uint32_t len);


//=//// STRING AND BINARY OPERATIONS (s-ops.cpp) //////////////////////////=//

// UPPERCASE (upper true) or LOWERCASE.  A CHAR! gives a new CHAR! in out; an
// ANY-STRING! is changed in place from its index, for /PART `part` (null
// for all; the index may move back for a negative part), and out becomes
// that same string value.  A mapping whose UTF-8 length differs from the
// original's rewrites the rest of the range at its new size.
OXLVAL *Change_Case(OXLVAL *out, RELVAL *value, const RELVAL *part,
                    bool upper);

// The text from the value's index cut at LF, CR or CR LF into a new manual
// array of TEXT! values, each marked with a newline before it and the array
// with a newline at its tail.  A final line break adds no empty string.
OXLARR *Split_Lines(const RELVAL *value);

// Checks an ANY-STRING! for a literal reader: skips leading spaces and tabs,
// then the run up to the next space or tab must be 1 to max_len codepoints
// and only spaces and tabs may follow it.  Returns the address of the run
// and its byte size (trailing white space not included) through size_out.
// Fails with past-end, too-long or invalid-chars.
const uint8_t *Analyze_String_For_Scan(uint32_t *size_out,
                                       const RELVAL *value, uint32_t max_len);

// Permutes the codepoints from the value's index in place (Fisher-Yates).
void Shuffle_String(RELVAL *value, bool secure);

// Overwrites the codepoint at a codepoint index of a non-symbol string,
// moving the rest of the text when the encoded length changes.
void Set_Codepoint_At(OXLSTR *s, uint32_t index, uint32_t c);

// Byte-wise INTERSECT, UNION, DIFFERENCE or EXCLUDE of two BINARY! or two
// BITSET! values from their indexes; `verb` is a WORD! naming the
// operation.  Returns a new manual series (a bitset's bytes for bitsets).
OXLSER *Xandor_Binary(const RELVAL *verb, const RELVAL *value,
                      const RELVAL *arg);

// A new manual binary of the bytes from the value's index, each inverted.
OXLSER *Complement_Binary(const RELVAL *value);

// Removes trailing copies of an ASCII character from the mold's own text.
void Trim_Tail(OXLMOLD *mo, char ascii);

bool All_Bytes_ASCII(const uint8_t *bytes, uint32_t len);


//=//// BASE ENCODINGS AND HEX FORMS (f-enbase.cpp) ///////////////////////=//

// Decodes `len` bytes (or up to the first byte equal to `delimiter` when it
// is not zero) in base 2, 16 or 64 into a new BINARY! in out.  Returns the
// start of the input, or null for invalid input or another base (out is
// then left alone).
const uint8_t *Decode_Binary(OXLVAL *out, const uint8_t *bytes, uint32_t len,
                             int base, uint8_t delimiter);

// Append the encoding of `count` bytes to the mold; `brk` breaks lines the
// way the BINARY! molder lays them out (ENBASE passes false).
void Form_Base2(OXLMOLD *mo, const uint8_t *bytes, uint32_t count, bool brk);
void Form_Base16(OXLMOLD *mo, const uint8_t *bytes, uint32_t count, bool brk);
void Form_Base64(OXLMOLD *mo, const uint8_t *bytes, uint32_t count, bool brk);

// The value of an ASCII hex digit (either case), or -1.
inline int Hex_Digit_Value(uint8_t b) {
    if (b >= '0' and b <= '9')
        return b - '0';
    if (b >= 'A' and b <= 'F')
        return b - 'A' + 10;
    if (b >= 'a' and b <= 'f')
        return b - 'a' + 10;
    return -1;
}

// Two upper-case hex digits.
void Form_Hex2(OXLMOLD *mo, uint8_t byte);

// "%" and two hex digits.
void Form_Hex_Esc(OXLMOLD *mo, uint8_t byte);

// Exactly min(len, 16) hex digits of the two's-complement form of value
// (nothing for len <= 0): its low digits, padded with "0", or "F" for a
// negative value.
void Form_Hex_Pad(OXLMOLD *mo, int64_t value, int32_t len);

// Four bytes (red, green, blue, alpha) as eight hex digits.
void Form_RGBA(OXLMOLD *mo, const uint8_t *four_bytes);

// The shared byte scratch buffer (a BINARY! series of 1,000 bytes).
extern OXLSER *TG_Byte_Buf;

void Startup_Raw_Print(void);
void Shutdown_Raw_Print(void);

// The literal readers: the text of one token to one value.
//
// The scanner calls them with a token's bytes and length and requires the
// returned position to be exactly the token's end; MAKE and TO of the
// scalar and string types call the same readers on trimmed text.  Each
// takes an output cell, a pointer to UTF-8 bytes and a length, and returns
// the position after the bytes it used, or null when the text is not a
// valid literal (the output cell's content is then unspecified; callers
// turn null into their own error).  Those that take a length need no NUL
// after the text and read nothing past text + length.
//
// Readers report a bad literal by returning null; they raise only where a
// value cannot be represented at all (a DECIMAL! or a pair component that
// would be infinite: Math overflow; a money exponent beyond its range) or
// where the text-building layer rejects bytes (invalid UTF-8, CR, a zero
// byte in a string).
//
// Number text is read in the C locale only (std::from_chars and our own
// digit loops); digit overflow is a failed read, never a wrap.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-string-build.hpp"

struct OXLMOLD;


//=//// NUMBERS, DATES, PAIRS AND TUPLES //////////////////////////////////=//

// INTEGER!: optional sign, digits with apostrophes as separators; more than
// 19 significant digits or a value outside 64 bits fails.
const uint8_t *Scan_Integer(OXLVAL *out, const uint8_t *cp, size_t len);

// DECIMAL!: sign, digits, a period or comma, fraction, exponent, and a final
// percent sign unless `dec_only` (the caller makes the PERCENT!).  At most
// 64 bytes.  An infinite value fails with Math overflow.
// A PERCENT! from text ending in '%': the number read as hundredths,
// rounded once.  Null unless the whole text is such a number.
const uint8_t *Scan_Percent(OXLVAL *out, const uint8_t *cp, size_t len);

const uint8_t *Scan_Decimal(OXLVAL *out, const uint8_t *cp, size_t len,
                            bool dec_only);

// The number at cp (sign, digits, point, fraction, exponent; apostrophes
// dropped) as NUL-terminated text in buf, with a period as the point.
// Stops at the first byte that cannot continue the number and returns it;
// null when no digit was seen, an exponent has no digit, or buf (of
// `buf_size` bytes, at least 64) would overflow.  *is_integral becomes
// false when the number had a decimal point.  The text must end in a byte
// that cannot continue a number (a NUL, a delimiter).
const uint8_t *Scan_Dec_Buf(uint8_t *buf, bool *is_integral,
                            const uint8_t *cp, size_t buf_size);

// INTEGER! from min_digits to max_digits (at most 16) hex digits; sixteen
// digits may give a negative number.  Reads at most max_digits + 1 bytes,
// stopping at the first byte that is not a hex digit.
const uint8_t *Scan_Hex(OXLVAL *out, const uint8_t *cp,
                        uint32_t min_digits, uint32_t max_digits);

// One byte from two ASCII hex digits (either case); the position after
// them, or null.  The caller ensures two bytes are readable.
const uint8_t *Scan_Hex2(uint8_t *out, const uint8_t *cp);

// DATE!: 1-Jan-2000, 1/1/2000, 2000-01-01 and their kin, with an optional
// weekday before a comma, time of day and zone.  A zoned date is stored in
// universal time.
const uint8_t *Scan_Date(OXLVAL *out, const uint8_t *cp, size_t len);

// TIME!: [+-]h:m[:s][.frac][AM|PM].  Stops by the notation (within len);
// the caller decides what may follow.
const uint8_t *Scan_Time(OXLVAL *out, const uint8_t *cp, size_t len);

// MONEY!: $1.50, -$1.50, $-1.50, +$1, $1e3.
const uint8_t *Scan_Money(OXLVAL *out, const uint8_t *cp, size_t len);

// PAIR!: X "x" Y, each an INTEGER! (clamped to 32 bits) or a DECIMAL!.
const uint8_t *Scan_Pair(OXLVAL *out, const uint8_t *cp, size_t len);

// TUPLE!: up to 8 byte values separated by periods, at least 3 long.
const uint8_t *Scan_Tuple(OXLVAL *out, const uint8_t *cp, size_t len);


//=//// STRINGS, FILES, E-MAIL, URLS, BINARIES, ISSUES AND WORDS //////////=//

// A string of `kind` (TEXT!, TAG!, URL!, ISSUE! ...) holding the bytes,
// validated with the given STRMODE_* line-ending mode; fails on invalid
// UTF-8, a zero byte, or a CR the mode refuses.  Returns cp + len.
const uint8_t *Scan_Any(OXLVAL *out, const uint8_t *cp, size_t len,
                        uint8_t kind, Oxl_Strmode strmode);

// URL!: the text exactly as written (no percent-decoding).
const uint8_t *Scan_URL(OXLVAL *out, const uint8_t *cp, size_t len);

// FILE!: %name or %"name", with %XX and ^ escapes decoded and backslashes
// taken as slashes.
const uint8_t *Scan_File(OXLVAL *out, const uint8_t *cp, size_t len);

// Pushes mo and decodes one item of [cp, end) into it: stops at `term`
// (below 128; 0 for none) or NUL, or, without a terminator, at white space.
// A byte listed in `invalids` (NUL-terminated, or null) fails.  Returns the
// position after the item (after the terminator when it stopped on it), or
// null; on success the text stays in mo for the caller to pop.
const uint8_t *Scan_Item_Push_Mold(OXLMOLD *mo, const uint8_t *cp,
                                   const uint8_t *end, uint8_t term,
                                   const char *invalids);

// EMAIL!: one at sign, %XX escapes decoded.
const uint8_t *Scan_Email(OXLVAL *out, const uint8_t *cp, size_t len);

// BINARY!: #{...}, 2#{...}, 16#{...} or 64#{...}.
const uint8_t *Scan_Binary(OXLVAL *out, const uint8_t *cp, size_t len);

// ISSUE!: the text after the number sign.
const uint8_t *Scan_Issue(OXLVAL *out, const uint8_t *cp, size_t len);

// An unbound word of `kind` (WORD!, SET-WORD!, GET-WORD!, SYM-WORD!) when
// the tokenizer reads the text's first token as a word; the whole text is
// the spelling.  The byte at cp[len] must be NUL.  Null when the text is
// not a word (a tokenizer error included) or is not valid UTF-8.
const uint8_t *Scan_Any_Word(OXLVAL *out, uint8_t kind, const uint8_t *cp,
                             size_t len);

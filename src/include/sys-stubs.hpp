// Argument and system helpers (f-stubs.cpp).
//
// Natives and datatype hooks use these on their arguments: numeric arguments
// converted to machine integers and doubles within a range, the length a
// /PART argument selects, limited addition and multiplication, the DATATYPE!
// of a kind, the fixed slots of the system object, the constructors of
// series and string cells, the GET/SET/SYM form conversions, and the checks
// run whenever an ACTION! or a context value is made.
//
// The failures these helpers raise are declared here too, so that callers
// raise them with one call.

#pragma once

#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"

struct OXLCTX;  // a context (its varlist); the context layer defines it


//=//// FAILURES NOT YET RAISABLE /////////////////////////////////////////=//

// Math out-of-range ("value out of range:" :arg1), with the argument.
[[noreturn]] void Fail_Out_Of_Range(const RELVAL *arg);

// Math out-of-range for a number that is not in a cell: the argument is a
// DECIMAL! holding it.
[[noreturn]] void Fail_Out_Of_Range_Decimal(double d);

// Math type-limit ("overflow/underflow"), whose argument is the DATATYPE!
// of the kind.
[[noreturn]] void Fail_Type_Limit(uint8_t kind);

// Script invalid-part ("invalid /part count:" :arg1).
[[noreturn]] void Fail_Invalid_Part(const RELVAL *part);

// Script bad-value: the failure of a bare value.
[[noreturn]] void Fail_Bad_Value(const RELVAL *v);

// Access const-value ("CONST or iterative value (see MUTABLE):" :arg1).
[[noreturn]] void Fail_Const_Value(const RELVAL *v);

// Script void-conditional ("VOID! values are not conditionally true or
// false").
[[noreturn]] void Fail_Void_Conditional(void);

// Script block-conditional ("Literal block used as conditional").
[[noreturn]] void Fail_Block_Conditional(const RELVAL *block);

// A failure whose error is only a message.
[[noreturn]] void Fail_Message(const char *message);

// Something whose subsystem does not exist yet: panics naming it.
[[noreturn]] void Fail_Not_Built(const char *what);

// The random generator's next number (n-random.cpp, sys-random.hpp).
int64_t Random_Int(bool secure);


//=//// NUMERIC ARGUMENTS /////////////////////////////////////////////////=//

// INTEGER! within 32 bits, or DECIMAL! whose truncation toward zero is
// within 32 bits; NaN and anything outside fail out-of-range.
int32_t Int32(const RELVAL *v);

// Int32, then the sign rule: sign 0 wants a result >= 0, a positive sign a
// result > 0, a negative sign a result < 0.
int32_t Int32s(const RELVAL *v, int sign);

// INTEGER! unchanged; DECIMAL! or PERCENT! truncated toward zero (NaN and
// values outside 64 bits fail out-of-range); MONEY! through its decimal
// conversion; other kinds fail bad-value.
int64_t Int64(const RELVAL *v);

// INTEGER!, or DECIMAL! in -2^63 .. 2^63 (exclusive) truncated; then the
// sign rule of Int32s.
int64_t Int64s(const RELVAL *v, int sign);

// INTEGER! within 32 bits; DECIMAL! or PERCENT! as Int32; LOGIC! true 1,
// false 2; other kinds fail bad-value.
int32_t Get_Num_From_Arg(const RELVAL *v);

// DECIMAL! or PERCENT! as stored, INTEGER! converted, MONEY! through its
// decimal conversion; other kinds fail bad-value.
double Dec64(const RELVAL *v);

// x truncated when its magnitude is at most 32767; else out-of-range.
int16_t Float_Int16(double x);

// n + m within -max..max; outside it fails type-limit for the kind, or, for
// kind 0, clamps to -max (a sum at or below 0) or max.
int32_t Add_Max(uint8_t kind, int32_t n, int32_t m, int32_t max);

// n x m within -max..max; outside it fails type-limit for the kind.
int32_t Mul_Max(uint8_t kind, int32_t n, int32_t m, int32_t max);


//=//// /PART /////////////////////////////////////////////////////////////=//

// The length a /PART argument selects from the series' index (codepoints
// for strings, bytes for binaries, cells for arrays).  A null pointer or a
// NULLED cell selects to the tail; a number selects that many units,
// backward when negative (moving the index back); a position in the same
// series selects the stretch between the two.  An index left past the tail
// is first clamped to the tail, which selects nothing.
uint32_t Part_Len_May_Modify_Index(RELVAL *series, const RELVAL *part);

// The index of the end of the selected stretch.
uint32_t Part_Tail_May_Modify_Index(RELVAL *series, const RELVAL *part);

// The limit of APPEND and INSERT: no /PART gives 0xFFFFFFFF; an INTEGER!
// gives its value, a negative one 0.
uint32_t Part_Limit_Append_Insert(const RELVAL *part);


//=//// KINDS AND THE SYSTEM OBJECT ///////////////////////////////////////=//

// The DATATYPE! value of a built-in kind, held in the lib context.
const OXLVAL *Datatype_From_Kind(uint8_t kind);

// The DATATYPE! of a value (QUOTED! for any quoted value).
const OXLVAL *Type_Of(const RELVAL *v);

// The system object (a handle holding the OBJECT!), null until start-up
// makes it.
extern OXLVAL *Root_System;

// Variable i1 of the system object, or variable i2 of the object there.
OXLVAL *Get_System(uint32_t i1, uint32_t i2);

// That variable as a 32-bit integer when it is an INTEGER!, else default.
int32_t Get_System_Int(uint32_t i1, uint32_t i2, int32_t default_int);


//=//// SERIES CELLS //////////////////////////////////////////////////////=//

// out becomes a value of the series kind over the series at the index; the
// series is handed to the collector if it was manual.  Only array kinds
// carry a binding.
OXLVAL *Init_Any_Series_At_Core(
    RELVAL *out, uint8_t kind, OXLSER *series, uint32_t index,
    OXLNOD *binding);

// out becomes a value of a string kind (or a word kind over a symbol) over
// the string at the index.
OXLVAL *Init_Any_String_At(
    RELVAL *out, uint8_t kind, OXLSER *string, uint32_t index);


//=//// FORM CONVERSIONS //////////////////////////////////////////////////=//

// Converts a word, path, block or group (under any quote levels, which are
// kept) to its GET, SET or SYM form in place.
OXLVAL *Getify(RELVAL *v);
OXLVAL *Setify(RELVAL *v);
OXLVAL *Symify(RELVAL *v);


//=//// CONSTRUCTION CHECKS ///////////////////////////////////////////////=//

// Run whenever an ACTION! or a context value is made; a failed check is an
// assertion failure or a panic (corrupted data, never a user error).
void Extra_Init_Action_Checks_Debug(OXLARR *paramlist);
void Extra_Init_Any_Context_Checks_Debug(uint8_t kind, OXLARR *varlist);

// Turning values into text and writing it out: FORM and MOLD (thin layers
// over the mold engine), DELIMIT (values joined into text), the start-up
// writer WRITE-STDOUT (which the standard I/O module later replaces), the
// newline markers that decide where a molded block breaks its lines
// (NEW-LINE, NEW-LINE?), and Milliseconds_From_Value, the conversion of a
// time span that waiting and sleeping use.

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "sys-do.hpp"
#include "sys-io.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-panic.hpp"
#include "sys-protect.hpp"
#include "sys-string-build.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-time.hpp"
#include "datatypes/sys-value.hpp"
#include "tmp-errfuncs.hpp"



namespace {

inline bool Refinement_Used(const RELVAL *slot) {
    return KIND_BYTE(slot) != OXL_NULLED;
}

// Writes all the bytes to standard output, carrying on after short writes
// and interrupted calls.  What the C library has buffered goes first, so
// the two streams keep their order.  A failing write (a closed pipe, a
// full disk) loses the rest: printing has no caller to report it to.
void Write_Stdout_Bytes(const uint8_t *bytes, size_t size)
{
    fflush(stdout);
    while (size != 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}


//=//// VARARGS! POSITIONS ////////////////////////////////////////////////=//
//
// A VARARGS! reads either a block through a position shared by all its
// copies (its binding is a singular array whose one cell is a BLOCK! at
// the next item, or END once used up), or the code after the call of the
// action that received it (its binding is that frame's varlist).

// The newline marker at an array position: the tail marker at the tail.
bool Newline_At(const OXLARR *a, uint32_t index)
{
    if (index >= ARR_LEN(a))
        return Get_Array_Flag(a, ARRAY_FLAG_NEWLINE_AT_TAIL);
    return GET_CELL_FLAG(ARR_AT(a, index), NEWLINE_BEFORE);
}

bool Varargs_Newline(const RELVAL *vararg)
{
    OXLNOD *binding = VAL_BINDING(vararg);
    if (binding == nullptr)
        fail(Error_Frame_Not_On_Stack());
    OXLARR *a = reinterpret_cast<OXLARR *>(binding);

    if (not Get_Array_Flag(a, ARRAY_FLAG_IS_VARLIST)) {  // made from a block
        const RELVAL *position = ARR_SINGLE(a);
        if (Is_End_Cell(position))
            return false;  // used up: nothing is left to break before
        OXLARR *array = Cell_Array(position);
        if (VAL_INDEX(position) > ARR_LEN(array))
            fail(Error_Past_End());
        return Newline_At(array, VAL_INDEX(position));
    }

    OXLFRM *f = Varargs_Frame_May_Fail(vararg);  // made from a varlist
    OXL_ASSERT(f != nullptr);

    OXLFEED *feed = f->feed;
    if (FEED_IS_VARIADIC(feed))
        return false;  // a call from C: no array holds the markers
    if (Is_End_Cell(feed->value))
        return Get_Array_Flag(feed->array, ARRAY_FLAG_NEWLINE_AT_TAIL);
    return GET_CELL_FLAG(feed->value, NEWLINE_BEFORE);
}

}  // namespace


//=//// FORM AND MOLD /////////////////////////////////////////////////////=//

//
//  form: native [
//      "Converts a value to a human-readable string."
//      return: [text!]
//      value [<opt> any-value!] "The value to form"
//  ]
//
DECLARE_NATIVE(form)
{
    INCLUDE_PARAMS_OF_FORM;

    // A null has no text a user should see: refuse it as a missing value.
    if (Is_Nulled(ARG(value)))
        fail(Error_Arg_Type(D_FRAME, PARAM(value), OXL_NULLED));

    OXLSTR *s = Copy_Form_Value(ARG(value), 0);
    return Init_Any_String_At(D_OUT, OXL_TEXT, s, 0);
}


//
//  mold: native [
//      "Converts a value to a OXLAN-readable string."
//      return: [text!]
//      value [any-value!] "The value to mold"
//      /only "For a block value, mold only its contents, no outer []"
//      /all "Use construction syntax"
//      /flat "No indentation"
//      /limit [integer!] "Limit to a certain length"
//  ]
//
DECLARE_NATIVE(mold)
{
    INCLUDE_PARAMS_OF_MOLD;

    OXLVAL *v = ARG(value);

    DECLARE_MOLD(mo);
    if (Refinement_Used(ARG(all)))
        Set_Mold_Flag(mo, MOLD_FLAG_CONSTRUCT);
    if (Refinement_Used(ARG(flat)))
        Set_Mold_Flag(mo, MOLD_FLAG_NO_INDENT);
    if (Refinement_Used(ARG(limit))) {
        Set_Mold_Flag(mo, MOLD_FLAG_THROTTLE);
        mo->limit = Mold_Limit_From_Int(ARG(limit));
    }

    Push_Mold(mo);
    if (Refinement_Used(ARG(only)) and KIND_BYTE(v) == OXL_BLOCK)
        Set_Mold_Flag(mo, MOLD_FLAG_ONLY);  // the block molder clears it
    Mold_Value(mo, v);
    return Init_Any_String_At(D_OUT, OXL_TEXT, Pop_Molded_String(mo), 0);
}


//=//// DELIMIT ///////////////////////////////////////////////////////////=//

//
//  delimit: native [
//      "Joins a block of values into TEXT! with delimiters"
//      return: [<opt> text!] "Null if blank input or block's contents are all null"
//      delimiter [<opt> blank! char! text!]
//      line [<blank> text! block!] "Will be copied if already a text value"
//  ]
//
DECLARE_NATIVE(delimit)
{
    INCLUDE_PARAMS_OF_DELIMIT;

    OXLVAL *delimiter = ARG(delimiter);
    OXLVAL *line = ARG(line);

    if (KIND_BYTE(line) == OXL_TEXT)  // a new copy from its position
        return Init_Any_String_At(
            D_OUT, OXL_TEXT, Copy_String_At_Limit(line, 0xFFFFFFFF), 0);

    if (Form_Reduce_Throws(
        D_OUT, Cell_Array(line), VAL_INDEX(line), Array_Cell_Specifier(line),
        KIND_BYTE(delimiter) == OXL_NULLED ? nullptr : delimiter
    )){
        return &PG_R_Thrown;
    }
    if (KIND_BYTE(D_OUT) == OXL_NULLED)
        return nullptr;
    return D_OUT;
}


//=//// WRITE-STDOUT //////////////////////////////////////////////////////=//

//
//  write-stdout: native [
//      "Boot-only implementation of WRITE-STDOUT (HIJACK'd by STDIO module)"
//      return: [<opt> void!]
//      value [<blank> text! char! binary!]
//  ]
//
DECLARE_NATIVE(write_stdout)
{
    INCLUDE_PARAMS_OF_WRITE_STDOUT;

    OXLVAL *v = ARG(value);

    switch (KIND_BYTE(v)) {
      case OXL_TEXT: {  // from its position, as every other text reader
        uint32_t size;
        const uint8_t *utf8 = Cell_UTF8_Size_At(&size, v);
        Write_Stdout_Bytes(utf8, size);
        break; }

      case OXL_CHAR: {
        uint8_t encoded[4];
        uint32_t c = Cell_Codepoint_Ref(v);
        size_t size;
        if (c < 0x80) {
            encoded[0] = static_cast<uint8_t>(c);
            size = 1;
        }
        else if (c < 0x800) {
            encoded[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
            encoded[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            size = 2;
        }
        else if (c < 0x10000) {
            encoded[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
            encoded[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            encoded[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            size = 3;
        }
        else {
            encoded[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
            encoded[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
            encoded[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            encoded[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            size = 4;
        }
        Write_Stdout_Bytes(encoded, size);
        break; }

      default:  // BINARY!: a diagnostic dump, not the raw bytes
        fflush(stdout);
        Probe_Core_Debug(v, "v", __FILE__, __LINE__);
        fflush(stdout);
        break;
    }
    return Init_Void(D_OUT);
}


//=//// NEWLINE MARKERS ///////////////////////////////////////////////////=//

//
//  new-line: native [
//      "Sets or clears the new-line marker within a block or group."
//      position [block! group!] "Position to change marker (modified)"
//      mark [logic!] "Set TRUE for newline"
//      /all "Set/clear marker to end of series"
//      /skip [integer!] "Set/clear marker periodically to the end of the series"
//  ]
//
DECLARE_NATIVE(new_line)
{
    INCLUDE_PARAMS_OF_NEW_LINE;

    OXLVAL *position = ARG(position);
    bool mark = VAL_LOGIC(ARG(mark));

    Fail_If_Value_Read_Only(position, SPECIFIED);
    OXLARR *a = Cell_Array(position);
    uint32_t index = VAL_INDEX(position);
    if (index > ARR_LEN(a))
        fail(Error_Past_End());

    // Every how many items a marker is set or cleared; 0 for only the item
    // at the position.
    uint32_t step = 0;
    if (Refinement_Used(ARG(all)))
        step = 1;
    else if (Refinement_Used(ARG(skip))) {
        int32_t n = Cell_Int32_May_Fail(ARG(skip));
        if (n <= 0)
            fail(Error_Out_Of_Range(ARG(skip)));
        step = static_cast<uint32_t>(n);
    }

    for (uint32_t counter = 0; ; ++counter, ++index) {
        bool at_tail = index >= ARR_LEN(a);
        if (step != 0 and counter % step != 0) {
            if (at_tail)
                break;
            continue;
        }
        if (at_tail) {
            if (mark)
                Set_Array_Flag(a, ARRAY_FLAG_NEWLINE_AT_TAIL);
            else
                Clear_Array_Flag(a, ARRAY_FLAG_NEWLINE_AT_TAIL);
            break;
        }
        RELVAL *item = ARR_AT(a, index);
        if (mark)
            item->header.bits |= CELL_FLAG_NEWLINE_BEFORE;
        else
            item->header.bits &= ~CELL_FLAG_NEWLINE_BEFORE;
        if (step == 0)
            break;
    }

    Copy_Cell_Value(D_OUT, position);
    return D_OUT;
}


//
//  new-line?: native [
//      "Returns the state of the new-line marker within a block or group."
//      return: [logic!]
//      position [block! group! varargs!] "Position to check marker"
//  ]
//
DECLARE_NATIVE(new_line_q)
{
    INCLUDE_PARAMS_OF_NEW_LINE_Q;

    OXLVAL *position = ARG(position);

    bool newline;
    if (KIND_BYTE(position) == OXL_VARARGS)
        newline = Varargs_Newline(position);
    else {
        OXLARR *a = Cell_Array(position);
        if (VAL_INDEX(position) > ARR_LEN(a))
            fail(Error_Past_End());
        newline = Newline_At(a, VAL_INDEX(position));
    }
    return Init_Logic_Cell(D_OUT, newline);
}


//=//// TIME SPANS ////////////////////////////////////////////////////////=//

int32_t Milliseconds_From_Value(const RELVAL *v)
{
    int64_t msec;
    switch (KIND_BYTE(v)) {
      case OXL_DECIMAL: {
        double ms = Cell_Decimal(v) * 1000.0;
        // Compared as doubles first: converting an out-of-range double
        // (or a NaN) to an integer is undefined.
        if (not (ms > -1.0 and ms < 2147483648.0))
            fail(Error_Out_Of_Range(v));
        msec = static_cast<int64_t>(ms);  // truncates toward zero
        break; }

      case OXL_TIME:
        msec = Cell_Nanoseconds(v) / 1000000;
        break;

      case OXL_INTEGER:
        msec = static_cast<int64_t>(Cell_Int32_May_Fail(v)) * 1000;
        break;

      default:
        panic(v);  // callers pass only time spans
    }
    if (msec < 0 or msec > 2147483647)
        fail(Error_Out_Of_Range(v));
    return static_cast<int32_t>(msec);
}

// TRANSCODE: the scanner for scripts, from a TEXT! or BINARY! of UTF-8.
//
// The whole source gives a BLOCK! of its values; /NEXT and /ONLY give one
// value at a time and the position to resume from, so a script can walk
// source value by value.  The result is always the source at a new index:
// bytes for a BINARY!, codepoints for a TEXT!.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sys-api.hpp"
#include "sys-bind.hpp"
#include "sys-native.hpp"
#include "sys-scan.hpp"
#include "sys-string-build.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"


// The first line of the scan from a /LINE argument: an INTEGER!, or a word
// whose variable holds one.
static uint32_t Line_Of(OXLFRM *frame_, const OXLVAL *line_arg, const RELVAL *param)
{
    OXLVAL cell;
    const RELVAL *value = line_arg;
    if (ANY_WORD_KIND(CELL_KIND(line_arg)))
        value = Copy_Word_Var_May_Fail(Prepare_Stack_Cell(&cell), line_arg, SPECIFIED);
    if (KIND_BYTE(value) != OXL_INTEGER)
        fail("/LINE must be an INTEGER! or an ANY-WORD! integer variable");

    int64_t line = Cell_Int64(value);
    if (line < INT32_MIN or line > INT32_MAX)
        Fail_Out_Of_Range(value);
    if (line < 1)  // lines count from 1
        fail(Error_Invalid_Arg(frame_, param));
    return static_cast<uint32_t>(line);
}

void Fail_If_Zero_Byte_In_Source(
    const uint8_t *utf8, size_t size, uint32_t line)
{
    const uint8_t *zero = static_cast<const uint8_t *>(memchr(utf8, '\0', size));
    if (zero == nullptr)
        return;

    const uint8_t *line_head = utf8;
    for (const uint8_t *bp = utf8; bp < zero; ++bp) {
        if (*bp == '\n') {
            ++line;
            line_head = bp + 1;
        }
    }

    char text[64];
    snprintf(text, sizeof text, "#{00} at byte %llu of the source",
             static_cast<unsigned long long>(zero - utf8) + 1);
    Local_Cell arg_cell;
    OXLVAL *arg = &arg_cell;
    Init_Any_String_At(arg, OXL_TEXT, Append_Ascii(Make_String(0), text), 0);
    OXLCTX *error = Error_Bad_Char(arg);
    Set_Error_Near_Line(error, line, line_head);
    fail(error);
}

// Codepoints in the first `size` bytes of valid UTF-8.
static uint32_t Codepoints_In(const uint8_t *utf8, size_t size)
{
    uint32_t count = 0;
    for (size_t i = 0; i < size; ++i)
        if ((utf8[i] & 0xC0) != 0x80)
            ++count;
    return count;
}


//
//  transcode: native [
//      "Translates UTF-8 source (from a text or binary) to values"
//      return: [text! binary!] "New position after transcoding"
//      var [any-word!] "Variable to set"
//      source [text! binary!] "Must be Unicode UTF-8 encoded"
//      /next "Translate next complete value (blocks as single value)"
//      /only "Translate only a single value (blocks dissected)"
//      /relax "Do not cause errors - return error object as value in place"
//      /file [file! url!]
//          "File to be associated with BLOCK!s and GROUP!s in source"
//      /line [integer! any-word!]
//          "Line number for start of scan, word variable will be updated"
//  ]
//
DECLARE_NATIVE(transcode)
{
    INCLUDE_PARAMS_OF_TRANSCODE;

    const OXLVAL *var = ARG(var);
    const OXLVAL *source = ARG(source);
    bool next = KIND_BYTE(ARG(next)) != OXL_NULLED;
    bool only = KIND_BYTE(ARG(only)) != OXL_NULLED;
    bool relax = KIND_BYTE(ARG(relax)) != OXL_NULLED;
    const OXLVAL *file_arg = ARG(file);
    const OXLVAL *line_arg = ARG(line);

    OXLSTR *file;
    if (KIND_BYTE(file_arg) != OXL_NULLED) {
        uint32_t size;
        const uint8_t *utf8 = Cell_UTF8_Size_At(&size, file_arg);
        file = Intern_UTF8_Managed(utf8, size);
    }
    else
        file = Canon_Of_Symbol(SYM_ANONYMOUS);

    uint32_t line = 1;
    if (KIND_BYTE(line_arg) != OXL_NULLED)
        line = Line_Of(frame_, line_arg, PARAM(line));

    // The scanner reads up to a NUL: a TEXT!'s string ends in one, a
    // BINARY!'s bytes are copied into a block that does (which a failure
    // of the scan leaves to the trap to free).
    const uint8_t *utf8;
    size_t size;
    uint8_t *copy = nullptr;
    if (CELL_KIND(source) == OXL_TEXT) {
        uint32_t text_size;
        utf8 = Cell_UTF8_Size_At(&text_size, source);
        size = text_size;
        OXL_ASSERT(utf8[size] == '\0');
    }
    else {
        size = VAL_LEN_AT(source);
        copy = static_cast<uint8_t *>(QZ_oxlMalloc(size + 1));
        if (size != 0)
            memcpy(copy, Cell_Binary_At(source), size);
        copy[size] = '\0';
        utf8 = copy;
    }

    uint32_t flags = (next ? SCAN_FLAG_NEXT : 0) | (only ? SCAN_FLAG_ONLY : 0)
        | (relax ? SCAN_FLAG_RELAXED : 0);
    size_t used = Transcode_UTF8_Core(D_OUT, file, &line, utf8, size, flags);

    uint32_t advance = CELL_KIND(source) == OXL_TEXT
        ? Codepoints_In(utf8, used)
        : static_cast<uint32_t>(used);
    if (copy)
        QZ_oxlFree(copy);

    RELVAL *slot = Word_Var_For_Overwrite_May_Fail(var, SPECIFIED);
    Copy_Cell_Value(slot, D_OUT);

    if (ANY_WORD_KIND(CELL_KIND(line_arg))) {
        RELVAL *line_var = Word_Var_For_Overwrite_May_Fail(line_arg, SPECIFIED);
        Init_Integer_Cell(line_var, line);
    }

    Copy_Cell_Value(D_OUT, source);
    *Cell_Index_Ref(D_OUT) = VAL_INDEX(source) + advance;
    return D_OUT;
}

// The StdIO extension: the "Standard IO" device, the `console` port scheme
// whose port becomes system/ports/input, and the WRITE-STDOUT that takes
// over from the boot-time one when the extension loads (its module script
// HIJACKs the library's, so specialisations of it write here too).

#include <cstring>

#include "sys-stdio.hpp"

#include "sys-ext-collate.hpp"
#include "sys-eval.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-port.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "tmp-ext-stdio-params.hpp"


//=//// OUTPUT ////////////////////////////////////////////////////////////=//

size_t Stdio_Chunk_Length(const uint8_t *data, size_t remaining, bool raw)
{
    if (remaining <= STDIO_CHUNK_MAX)
        return remaining;
    if (raw)
        return STDIO_CHUNK_MAX;

    // The first character boundary at or after byte 1,020: a UTF-8
    // character is at most 4 bytes, so it is never past byte 1,024.
    size_t len = STDIO_TEXT_CHUNK_MIN;
    while ((data[len] & 0xC0) == 0x80)
        ++len;
    OXL_ASSERT(len <= STDIO_CHUNK_MAX);
    return len;
}

void Write_Standard_Output(const uint8_t *data, size_t size, bool raw)
{
    OXLSER *req_series = OS_Make_Devreq(&Dev_StdIO);
    oxlan_devreq *req = Req(req_series);
    req->actual = 0;
    if (not raw)
        req->modes |= XDM_TEXT;

    size_t done = 0;
    while (done < size) {
        // A halt asked for during a long write stops it between chunks.
        if (Eval_Signals.load() & Eval_Sigmask) {
            Local_Cell thrown;
            if (Do_Signals_Throws(&thrown))
                fail(Error_No_Catch_For_Throw(&thrown));
        }
        size_t len = Stdio_Chunk_Length(data + done, size - done, raw);
        req->common.data = const_cast<uint8_t *>(data + done);
        req->length = len;
        OS_Do_Device_Sync(req_series, XDC_WRITE);
        done += len;
    }

    Free_Unmanaged_Series(req_series);
}


//=//// NATIVES ///////////////////////////////////////////////////////////=//

//
//  get-console-actor-handle: native [
//      "Retrieve handle to the native actor for the console port"
//      return: [handle!]
//  ]
//
DECLARE_EXT_NATIVE(stdio, get_console_actor_handle)
{
    Make_Port_Actor_Handle(D_OUT, &Console_Actor);
    return D_OUT;
}

//
//  export register-stdio-device: native [
//      "Registers the standard I/O device and opens it"
//      return: [void!]
//  ]
//
DECLARE_EXT_NATIVE(stdio, register_stdio_device)
{
    OS_Register_Device(&Dev_StdIO);  // a second registration changes nothing

    OXLSER *req = OS_Make_Devreq(&Dev_StdIO);
    OS_Do_Device_Sync(req, XDC_OPEN);  // opens the device once, then marks
    Free_Unmanaged_Series(req);

    return Init_Void(D_OUT);
}

//
//  export write-stdout: native [
//      "Write text to standard output, or raw BINARY! (for control codes / CGI)"
//      return: [<opt> void!]
//      value [<blank> text! char! binary!]
//          "Text to write, if a STRING! or CHAR! is converted to OS format"
//  ]
//
DECLARE_EXT_NATIVE(stdio, write_stdout)
{
    INCLUDE_PARAMS_OF_WRITE_STDOUT;

    OXLVAL *v = ARG(value);
    switch (CELL_KIND(v)) {
      case OXL_BINARY:
        Write_Standard_Output(Cell_Binary_At(v), VAL_LEN_AT(v), true);
        break;

      case OXL_CHAR: {
        uint32_t c = Cell_Codepoint_Ref(v);
        if (c >= 0x80)
            fail("non-ASCII CHAR! output temporarily disabled.");
        uint8_t byte = static_cast<uint8_t>(c);
        Write_Standard_Output(&byte, 1, false);
        break; }

      default: {  // TEXT!, from its index
        uint32_t size;
        const uint8_t *utf8 = Cell_UTF8_Size_At(&size, v);
        Write_Standard_Output(utf8, size, false);
        break; }
    }
    return Init_Void(D_OUT);
}

// The console port's native actor: OPEN, CLOSE, READ and REFLECT of
// `open?` on a port of the `console` scheme, served by Dev_StdIO.
//
// A READ gives the bytes that standard input has for it: up to 32,768 of
// them, an empty BINARY! at the end of the input.  Line reading (READ-LINE)
// is written in the language over these reads: what it read past the end
// of its line it leaves in the port's `locals`, a BINARY! at the first byte
// not yet used, and the next READ hands those bytes out before it asks the
// device for more, so lines are never lost or merged whichever of the two
// reads next.

#include <cstring>

#include "sys-stdio.hpp"

#include "sys-freeze.hpp"
#include "sys-node.hpp"
#include "sys-port.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-params.hpp"
#include "tmp-symbols.hpp"


static OXLVAL *Init_Binary_Of(OXLVAL *out, OXLSER *bin)
{
    return Init_Any_Series_At_Core(out, OXL_BINARY, bin, 0, nullptr);
}

// The bytes of a read that a halt ended: a BINARY! that cannot be changed,
// holding "halt".  The halt itself is still pending and is thrown at the
// evaluator's next step; READ-LINE gives null for it when the halt is
// masked.
static OXLVAL *Init_Halt_Bytes(OXLVAL *out)
{
    OXLSER *bin = Make_Binary_Series(4, 0);
    memcpy(Series_Data_Raw(bin), "halt", 4);
    Set_Series_Len_Non_String(bin, 4);
    Init_Binary_Of(out, bin);
    Ensure_Value_Frozen(out, nullptr);
    return out;
}

static bool Is_Read_Buffer(const OXLVAL *data)
{
    if (CELL_KIND(data) != OXL_BINARY or VAL_INDEX(data) != 0)
        return false;
    OXLSER *bin = Cell_Binary_Series(data);
    constexpr uintptr_t read_only =
        SERIES_INFO_FROZEN | SERIES_INFO_HOLD | SERIES_INFO_PROTECTED;
    return Is_Series_Accessible(bin) and not (bin->info.bits & read_only)
        and BIN_LEN(bin) == 0 and SER_REST(bin) > STDIO_READ_SIZE;
}

// A BINARY! of `size` bytes at `data`.
static OXLVAL *Init_Bytes(OXLVAL *out, const char *data, size_t size)
{
    OXLSER *bin = Make_Binary_Series(static_cast<uint32_t>(size), 0);
    if (size != 0)
        memcpy(Series_Data_Raw(bin), data, size);
    Set_Series_Len_Non_String(bin, static_cast<uint32_t>(size));
    return Init_Binary_Of(out, bin);
}

// One line from the line editor: its bytes and a line feed; a cancelled
// line is a BINARY! that cannot be changed holding ESC alone (READ-LINE
// gives an empty line for it, so the console prompts again); the end of
// the input (Ctrl-D on an empty line) is an empty BINARY!.
static OXLVAL *Read_Edited_Line(OXLVAL *out)
{
    std::string line;
    switch (Read_Line(Term_IO, &line)) {
      case Line_Result::LINE:
        line.push_back('\n');
        return Init_Bytes(out, line.data(), line.size());
      case Line_Result::CANCELLED:
        Init_Bytes(out, "\x1B", 1);
        Ensure_Value_Frozen(out, nullptr);
        return out;
      case Line_Result::HALTED:
        return Init_Halt_Bytes(out);
      case Line_Result::END:
        break;
    }
    return Init_Bytes(out, nullptr, 0);
}

static OXL_R Read_Console(OXLFRM *frame, const OXLVAL *port, OXLSER *req_series)
{
    if (FRM_ARG_GIVEN(frame, VERB_SLOT(READ, part))
        or FRM_ARG_GIVEN(frame, VERB_SLOT(READ, seek)))
        fail(Error_Bad_Refines());

    oxlan_devreq *req = Req(req_series);
    if (not (req->flags & XRF_OPEN))
        OS_Do_Device_Sync(req_series, XDC_OPEN);

    OXLVAL *out = FRM_OUT(frame);

    if (req->modes & XDM_NULL)
        return Init_Binary_Of(out, Make_Binary_Series(0, 0));

    if (Term_IO != nullptr)
        return Read_Edited_Line(out);

    // Bytes a line reader left over go first (as they are: nobody else
    // holds that series).
    OXLVAL *locals = Port_Var(port, STD_PORT_LOCALS);
    if (CELL_KIND(locals) == OXL_BINARY) {
        bool any = Is_Series_Accessible(Cell_Binary_Series(locals))
            and VAL_LEN_AT(locals) != 0;
        if (any)
            Copy_Cell_Value(out, locals);
        Init_Blank(locals);
        if (any)
            return out;
    }

    // The read buffer lives in `data`: an empty, writable BINARY! at its
    // head with room for a whole read; anything else (a script may have
    // changed the field) gives way to a new one.
    OXLVAL *data = Port_Var(port, STD_PORT_DATA);
    if (not Is_Read_Buffer(data))
        Init_Binary_Of(data, Make_Binary_Series(STDIO_READ_SIZE, 0));

    req->common.binary = data;
    req->length = STDIO_READ_SIZE;
    OS_Do_Device_Sync(req_series, XDC_READ);

    // The device set the buffer's length to what it read.
    OXLSER *buf = Cell_Binary_Series(data);
    if (req->state & STDIO_STATE_HALTED) {
        Set_Series_Len_Non_String(buf, 0);
        return Init_Halt_Bytes(out);
    }

    uint32_t got = BIN_LEN(buf);
    OXLSER *copy = Make_Binary_Series(got, 0);
    if (got != 0)
        memcpy(Series_Data_Raw(copy), Series_Data_Raw(buf), got);
    Set_Series_Len_Non_String(copy, got);
    Set_Series_Len_Non_String(buf, 0);
    return Init_Binary_Of(out, copy);
}

OXL_R Console_Actor(OXLFRM *frame, const OXLVAL *port, const OXLVAL *verb)
{
    OXLSER *req_series = Ensure_Port_State(port, &Dev_StdIO);
    oxlan_devreq *req = Req(req_series);
    OXLVAL *out = FRM_OUT(frame);

    switch (VAL_WORD_SYM(verb)) {
      case SYM_REFLECT: {
        const OXLVAL *property = FRM_ARG(frame, VERB_SLOT(REFLECT, property));
        if (ANY_WORD_KIND(CELL_KIND(property))
            and VAL_WORD_SYM(property) == SYM_OPEN_Q)
            return Init_Logic_Cell(out, (req->flags & XRF_OPEN) != 0);
        return R_UNHANDLED; }

      case SYM_OPEN:
        req->flags |= XRF_OPEN;
        return Copy_Cell_Value(out, port);

      case SYM_CLOSE:
        req->flags &= ~XRF_OPEN;
        return Copy_Cell_Value(out, port);

      case SYM_READ:
        return Read_Console(frame, port, req_series);

      default:
        return R_UNHANDLED;
    }
}

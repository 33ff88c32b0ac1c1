// The `file` scheme's native actor: generic verbs on a file port become
// requests to the "File IO" device.  The port keeps one file request in its
// `state`; the file is opened on demand and, when a verb opened it, closed
// again before the verb returns.  The request's index is the byte position
// the next transfer starts at, and it never goes below 0; the size is the
// one the device last saw.

#include <cstdint>
#include <cstring>

#include "file-req.hpp"

#include "sys-ext-collate.hpp"

#include "sys-api.hpp"
#include "sys-mold.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-port.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-handle.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-params.hpp"
#include "tmp-ext-filesystem-params.hpp"


//=//// SHARED WITH THE DIRECTORY PORT ////////////////////////////////////=//

const OXLVAL *File_Port_Path(const OXLVAL *port)
{
    OXLVAL *spec = Port_Var(port, STD_PORT_SPEC);
    if (CELL_KIND(spec) != OXL_OBJECT)
        fail(Error_Invalid_Spec(spec));
    OXLCTX *c = VAL_CONTEXT(spec);
    RELVAL *ref = Select_Canon_In_Context(c, Canon_Of_Symbol(SYM_REF));
    if (ref == nullptr)
        fail(Error_Invalid_Spec(spec));
    if (CELL_KIND(ref) == OXL_FILE)
        return static_cast<OXLVAL *>(ref);
    if (CELL_KIND(ref) == OXL_URL) {
        RELVAL *path = Select_Canon_In_Context(c, Canon_Of_Symbol(SYM_PATH));
        if (path != nullptr and CELL_KIND(path) == OXL_FILE)
            return static_cast<OXLVAL *>(path);
    }
    fail(Error_Invalid_Spec(static_cast<OXLVAL *>(ref)));
}


OXLVAL *Run_File_Command(OXLSER *req, int32_t command)
{
    Req(req)->command = command;
    OXLVAL *result = OS_Do_Device(req);
    if (result == nullptr)
        fail("File IO command did not complete");  // no file command pends
    if (CELL_KIND(result) == OXL_ERROR)
        return result;
    oxlRelease(result);
    return nullptr;
}


void Run_File_Command_May_Fail(OXLSER *req, int32_t command)
{
    if (OXLVAL *error = Run_File_Command(req, command))
        fail(VAL_CONTEXT(error));
}


OXLVAL *Make_File_Info(const OXLVAL *port, const devreq_file *file)
{
    OXLVAL *scheme = Port_Var(port, STD_PORT_SCHEME);
    return oxlValue(
        "make ensure object! get in", oxlQ(scheme, oxlEND), "'info [",
            "name:", oxlQ(file->path, oxlEND),
            "size:", oxlR(oxlInteger(file->size)),
            "type:", (file->devreq.modes & XFM_DIR) ? "'dir" : "'file",
            "date:", oxlR(File_Time_To_Date(file)),
        "]",
        oxlEND);
}


//=//// THE FILE ACTOR ////////////////////////////////////////////////////=//

namespace {

// Open flags of Setup_File_Request.
constexpr uint32_t OPEN_NEW = 0x1;
constexpr uint32_t OPEN_READ = 0x2;
constexpr uint32_t OPEN_WRITE = 0x4;
constexpr uint32_t OPEN_SEEK = 0x8;

// The modes of a closed request are set afresh from the open flags.
void Setup_File_Request(OXLSER *req, uint32_t flags, const OXLVAL *path)
{
    devreq_file *file = ReqFile(req);
    if ((flags & OPEN_NEW) and not (flags & OPEN_WRITE))
        fail(Error_Bad_File_Mode(path));

    uint32_t modes = file->devreq.modes & XFM_DIR;
    if (flags & OPEN_NEW)
        modes |= XFM_NEW;
    if (flags & OPEN_READ)
        modes |= XFM_READ;
    if (flags & OPEN_WRITE)
        modes |= XFM_WRITE;
    if (flags & OPEN_SEEK)
        modes |= XFM_SEEK;
    file->devreq.modes = modes;
    file->path = const_cast<OXLVAL *>(path);
    Secure_Port(Canon_Of_Symbol(SYM_FILE), req, path);
}

// The reason a command failed, as the TEXT! of its error's message with the
// arguments filled in (for an error of the system: the system's message,
// such as "No such file or directory").  The error's handle is released.
OXLVAL *Init_Failure_Reason(OXLVAL *out, OXLVAL *error)
{
    DECLARE_MOLD(mo);
    Push_Mold(mo);
    OXLCTX *c = VAL_CONTEXT(error);
    const OXLVAL *message = ERR_MESSAGE(c);
    if (CELL_KIND(message) == OXL_BLOCK)
        Form_Array_At(mo, Cell_Array(message), VAL_INDEX(message), c);
    else
        Form_Value(mo, message);
    Init_Any_String_At(out, OXL_TEXT, Pop_Molded_String(mo), 0);
    oxlRelease(error);
    return out;
}

void Open_File_Port(OXLSER *req, const OXLVAL *path)
{
    devreq_file *file = ReqFile(req);
    if (file->devreq.flags & XRF_OPEN)
        fail(Error_Already_Open(path));
    if (OXLVAL *error = Run_File_Command(req, XDC_OPEN)) {
        Local_Cell reason;
        Init_Failure_Reason(&reason, error);
        fail(Error_Cannot_Open(path, &reason));
    }
    file->devreq.flags |= XRF_OPEN;

    // A fresh descriptor is at the head.  An open that empties the file
    // starts there; any other keeps the index, and the next transfer moves
    // the descriptor to it.
    uint32_t modes = file->devreq.modes;
    bool emptied = (modes & XFM_NEW)
        or ((modes & XFM_WRITE) and not (modes & (XFM_READ | XFM_APPEND | XFM_SEEK)));
    if (emptied)
        file->index = 0;
    else if (file->index != 0)
        file->devreq.modes |= XFM_RESEEK;
}

// Closes a request that a verb opened, when the verb leaves by a failure;
// a normal exit closes it through the device and disarms this.
struct Close_If_Opened_Here {
    OXLSER *req = nullptr;
    ~Close_If_Opened_Here() {
        if (req != nullptr) {
            File_Close_Quietly(ReqFile(req));
            ReqFile(req)->devreq.flags &= ~XRF_OPEN;
        }
    }
    void Close() {
        OXLSER *r = req;
        req = nullptr;
        OXLVAL *error = Run_File_Command(r, XDC_CLOSE);
        ReqFile(r)->devreq.flags &= ~XRF_OPEN;
        if (error)
            fail(VAL_CONTEXT(error));
    }
};

// The count of a /PART (null or a null cell: -1, no limit); a negative one
// fails.
int64_t Read_Part_Limit(const OXLVAL *part)
{
    if (part == nullptr or CELL_KIND(part) == OXL_NULLED)
        return -1;
    int64_t limit = Int64(part);
    if (limit < 0)
        fail(Error_Out_Of_Range(part));
    return limit;
}

// One BINARY! holds at most 2147483647 bytes: a read of more fails rather
// than give part of the file as if it were all of it.
[[noreturn]] void Fail_Read_Too_Long(void)
{
    fail("READ of more than 2147483647 bytes of a file at once (use /PART)");
}

// Bytes from the index to the size, at most `part` (null: no limit).
uint32_t Clip_Read_Length(const devreq_file *file, const OXLVAL *part)
{
    int64_t count = file->size - file->index;
    if (count <= 0)
        return 0;
    int64_t limit = Read_Part_Limit(part);
    if (limit >= 0 and limit < count)
        count = limit;
    if (count > INT32_MAX)
        Fail_Read_Too_Long();
    return static_cast<uint32_t>(count);
}

OXLVAL *Read_File_Bytes(OXLVAL *out, OXLSER *req, uint32_t length)
{
    OXLSER *bin = Make_Binary_Series(length, 0);
    Init_Any_Series_At_Core(out, OXL_BINARY, bin, 0, nullptr);
    oxlan_devreq *r = Req(req);
    r->common.data = Series_Data_Raw(bin);
    r->length = length;
    r->actual = 0;
    OS_Do_Device_Sync(req, XDC_READ);
    Set_Series_Len_Non_String(bin, static_cast<uint32_t>(r->actual));
    return out;
}

// The first and the largest chunk of a read of a file without a size.
constexpr uint32_t UNSIZED_FIRST_CHUNK = 4096;
constexpr uint32_t UNSIZED_MAX_CHUNK = uint32_t{1} << 24;

// A file without a size to go by (a pipe, a device, a file of /proc, which
// gives a size of 0 while holding data) is read from where its descriptor
// is until the end of its data, in chunks that grow, or until `part` bytes
// came.
OXLVAL *Read_Unsized_File(OXLVAL *out, OXLSER *req, const OXLVAL *part)
{
    int64_t limit = Read_Part_Limit(part);
    if (limit > INT32_MAX)
        Fail_Read_Too_Long();
    uint32_t most = limit < 0 ? uint32_t{INT32_MAX} : static_cast<uint32_t>(limit);

    uint32_t chunk = most < UNSIZED_FIRST_CHUNK ? most : UNSIZED_FIRST_CHUNK;
    OXLSER *bin = Make_Binary_Series(chunk, 0);
    Init_Any_Series_At_Core(out, OXL_BINARY, bin, 0, nullptr);
    oxlan_devreq *r = Req(req);
    uint32_t len = 0;
    while (len < most) {
        uint32_t want = most - len < chunk ? most - len : chunk;
        Extend_Series(bin, want);
        r->common.data = Series_Data_Raw(bin) + len;
        r->length = want;
        r->actual = 0;
        OS_Do_Device_Sync(req, XDC_READ);
        len += static_cast<uint32_t>(r->actual);
        Set_Series_Len_Non_String(bin, len);
        if (r->actual < want)
            return out;  // the end of the data
        if (chunk < UNSIZED_MAX_CHUNK)
            chunk *= 2;
    }
    if (limit < 0)
        Fail_Read_Too_Long();
    return out;
}

// A READ or COPY from the index of an open file, at most `part` bytes.
OXLVAL *Read_File_Part(OXLVAL *out, OXLSER *req, const OXLVAL *part)
{
    devreq_file *file = ReqFile(req);
    if (file->devreq.modes & XFM_UNSIZED)
        return Read_Unsized_File(out, req, part);
    return Read_File_Bytes(out, req, Clip_Read_Length(file, part));
}

void Set_File_Index(devreq_file *file, const OXLVAL *seek)
{
    int64_t at = Int64s(seek, 0);  // fails out-of-range when negative
    if (at > file->size)
        at = file->size;
    file->index = at;
    file->devreq.modes |= XFM_RESEEK;
}

// The bytes a WRITE sends: the data from its index, `length` units of it
// (a BLOCK! is formed into text first).  Text holding a CR fails here,
// before the file is opened, so that nothing changes on disk.
struct Write_Data {
    const uint8_t *bytes = nullptr;
    uint64_t size = 0;
    bool text = false;
    OXLSTR *formed = nullptr;  // freed after the write (a failure's trap frees it)
};

void Prepare_Write_Data(Write_Data *w, const OXLVAL *data, uint32_t length, bool lines)
{
    uint8_t kind = CELL_KIND(data);
    if (kind == OXL_BLOCK) {
        DECLARE_MOLD(mo);
        if (lines)
            Set_Mold_Flag(mo, MOLD_FLAG_NEWLINE_EACH);
        Push_Mold(mo);
        OXLARR *a = Cell_Array(data);
        if (VAL_INDEX(data) + length < ARR_LEN(a)) {
            OXLARR *part = Copy_Array_At_Max_Shallow(a, VAL_INDEX(data), SPECIFIED, length);
            Form_Array_At(mo, part, 0, nullptr);
            Free_Unmanaged_Series(part);
        }
        else
            Form_Array_At(mo, a, VAL_INDEX(data), nullptr);
        w->formed = Pop_Molded_String(mo);
        w->bytes = STR_HEAD(w->formed);
        w->size = STR_SIZE(w->formed);
        w->text = true;
    }
    else if (kind == OXL_BINARY) {
        w->bytes = Cell_Binary_At(data);
        w->size = length;
    }
    else if (ANY_STRING_KIND(kind)) {
        uint32_t len;
        w->size = Cell_String_Size_Limit_At(&len, data, length);
        w->bytes = Cell_UTF8_At(data);
        w->text = true;
    }
    else
        fail(Error_Bad_Value(data));

    if (w->text and w->size != 0) {
        const void *cr = memchr(w->bytes, '\r', w->size);
        if (cr != nullptr)
            fail(Error_Illegal_Cr(static_cast<const uint8_t *>(cr), w->bytes));
    }
}

// Writes the prepared bytes at the request's position; the index stays.
void Write_File_Data(OXLSER *req, Write_Data *w)
{
    oxlan_devreq *r = Req(req);
    r->common.data = const_cast<uint8_t *>(w->bytes);
    r->length = w->size;
    r->actual = 0;
    if (w->text)
        r->modes |= XFM_TEXT;
    else
        r->modes &= ~XFM_TEXT;
    OS_Do_Device_Sync(req, XDC_WRITE);
    if (w->formed != nullptr) {
        Free_Unmanaged_Series(w->formed);
        w->formed = nullptr;
    }
}

inline bool Given(OXLFRM *frame, uint32_t slot) {
    return CELL_KIND(FRM_ARG(frame, slot)) != OXL_NULLED;
}

OXL_R Return_Port(OXLFRM *frame, const OXLVAL *port) {
    return Copy_Cell_Value(FRM_OUT(frame), port);
}

OXL_R File_Port_Actor(OXLFRM *frame, const OXLVAL *port, const OXLVAL *verb)
{
    const OXLVAL *path = File_Port_Path(port);
    OXLSER *req = Ensure_Port_State(port, &Dev_File);
    devreq_file *file = ReqFile(req);
    oxlan_devreq *r = &file->devreq;
    OXLVAL *out = FRM_OUT(frame);
    bool open = (r->flags & XRF_OPEN) != 0;

    switch (VAL_WORD_SYM(verb)) {
      case SYM_REFLECT: {
        const OXLVAL *property = FRM_ARG(frame, VERB_SLOT(REFLECT, property));
        switch (VAL_WORD_SYM(property)) {
          case SYM_INDEX:
            return Init_Integer_Cell(out, file->index + 1);
          case SYM_LENGTH:
            return Init_Integer_Cell(out, file->size - file->index);
          case SYM_HEAD:
            file->index = 0;
            r->modes |= XFM_RESEEK;
            return Return_Port(frame, port);
          case SYM_TAIL:
            file->index = file->size;
            r->modes |= XFM_RESEEK;
            return Return_Port(frame, port);
          case SYM_HEAD_Q:
            return Init_Logic_Cell(out, file->index == 0);
          case SYM_TAIL_Q:
            return Init_Logic_Cell(out, file->index >= file->size);
          case SYM_PAST_Q:
            return Init_Logic_Cell(out, file->index > file->size);
          case SYM_OPEN_Q:
            return Init_Logic_Cell(out, open);
          default:
            return R_UNHANDLED;
        }
      }

      case SYM_OPEN: {
        if (Given(frame, VERB_SLOT(OPEN, allow)))
            fail(Error_Bad_Refines());
        bool read = Given(frame, VERB_SLOT(OPEN, read));
        bool write = Given(frame, VERB_SLOT(OPEN, write));
        uint32_t flags = 0;
        if (Given(frame, VERB_SLOT(OPEN, new)))
            flags |= OPEN_NEW;
        if (read or not write)
            flags |= OPEN_READ;
        if (write or not read)
            flags |= OPEN_WRITE;
        if (Given(frame, VERB_SLOT(OPEN, seek)))
            flags |= OPEN_SEEK;
        if (open)
            fail(Error_Already_Open(path));
        Setup_File_Request(req, flags, path);
        Open_File_Port(req, path);
        return Return_Port(frame, port);
      }

      case SYM_CLOSE: {
        if (open) {
            OXLVAL *error = Run_File_Command(req, XDC_CLOSE);
            r->flags &= ~XRF_OPEN;
            if (error)
                fail(VAL_CONTEXT(error));
        }
        return Return_Port(frame, port);
      }

      case SYM_READ: {
        const OXLVAL *seek = FRM_ARG(frame, VERB_SLOT(READ, seek));
        bool seeking = CELL_KIND(seek) != OXL_NULLED;
        Close_If_Opened_Here guard;
        if (not open) {
            Setup_File_Request(req, OPEN_READ | (seeking ? OPEN_SEEK : 0), path);
            Open_File_Port(req, path);
            guard.req = req;
        }
        if (seeking)
            Set_File_Index(file, seek);
        Read_File_Part(out, req, FRM_ARG(frame, VERB_SLOT(READ, part)));
        if (guard.req)
            guard.Close();
        return out;
      }

      case SYM_WRITE: {
        if (Given(frame, VERB_SLOT(WRITE, allow)))
            fail(Error_Bad_Refines());
        const OXLVAL *seek = FRM_ARG(frame, VERB_SLOT(WRITE, seek));
        bool seeking = CELL_KIND(seek) != OXL_NULLED;
        bool append = Given(frame, VERB_SLOT(WRITE, append));
        if (open and not (r->modes & XFM_WRITE))
            fail(Error_Read_Only(path));

        const OXLVAL *data = FRM_ARG(frame, VERB_SLOT(WRITE, data));
        uint32_t length = CELL_KIND(data) == OXL_OBJECT ? 0 : VAL_LEN_AT(data);
        const OXLVAL *part = FRM_ARG(frame, VERB_SLOT(WRITE, part));
        if (CELL_KIND(part) != OXL_NULLED) {
            int64_t limit = Int64(part);
            if (limit < 0 or limit > INT32_MAX)
                fail(Error_Out_Of_Range(part));
            if (limit < length)
                length = static_cast<uint32_t>(limit);
        }
        Write_Data w;
        Prepare_Write_Data(&w, data, length, Given(frame, VERB_SLOT(WRITE, lines)));

        Close_If_Opened_Here guard;
        if (not open) {
            uint32_t flags = (seeking or append) ? (OPEN_WRITE | OPEN_SEEK) : (OPEN_NEW | OPEN_WRITE);
            Setup_File_Request(req, flags, path);
            Open_File_Port(req, path);
            guard.req = req;
        }
        if (append)
            r->modes |= XFM_APPEND;
        if (seeking) {
            r->modes &= ~XFM_APPEND;  // /seek wins over /append
            Set_File_Index(file, seek);
        }
        Write_File_Data(req, &w);
        if (guard.req)
            guard.Close();
        return Return_Port(frame, port);
      }

      case SYM_QUERY: {
        if (Given(frame, VERB_SLOT(QUERY, mode)))
            fail(Error_Bad_Refines());
        if (not open) {
            Setup_File_Request(req, 0, path);
            if (OXLVAL *error = Run_File_Command(req, XDC_QUERY)) {
                oxlRelease(error);
                return nullptr;
            }
        }
        return Make_File_Info(port, file);
      }

      case SYM_CREATE: {
        if (not open) {
            Setup_File_Request(req, OPEN_NEW | OPEN_WRITE, path);
            r->modes &= ~XFM_DIR;
            Run_File_Command_May_Fail(req, XDC_CREATE);
            Run_File_Command_May_Fail(req, XDC_CLOSE);
        }
        return Return_Port(frame, port);
      }

      case SYM_DELETE: {
        if (open)
            fail(Error_No_Delete(path));
        Setup_File_Request(req, 0, path);
        r->modes &= ~XFM_DIR;
        Run_File_Command_May_Fail(req, XDC_DELETE);
        return Return_Port(frame, port);
      }

      case SYM_RENAME: {
        if (open)
            fail(Error_No_Rename(path));
        Setup_File_Request(req, 0, path);
        r->common.any = FRM_ARG(frame, VERB_SLOT(RENAME, to));
        Run_File_Command_May_Fail(req, XDC_RENAME);
        r->common.any = nullptr;
        return Copy_Cell_Value(out, FRM_ARG(frame, VERB_SLOT(RENAME, from)));
      }

      case SYM_COPY: {
        if (Given(frame, VERB_SLOT(COPY, deep)) or Given(frame, VERB_SLOT(COPY, types)))
            fail(Error_Bad_Refines());
        if (not open)
            fail(Error_Not_Open(path));
        return Read_File_Part(out, req, FRM_ARG(frame, VERB_SLOT(COPY, part)));
      }

      case SYM_SKIP: {
        int64_t at = file->index + Get_Num_From_Arg(FRM_ARG(frame, VERB_SLOT(SKIP, offset)));
        file->index = at < 0 ? 0 : at;  // never before the head
        r->modes |= XFM_RESEEK;
        return Return_Port(frame, port);
      }

      case SYM_APPEND:
        return Retrigger_Append_As_Write(frame);

      case SYM_CLEAR: {
        if (not open)
            fail(Error_Not_Open(path));
        r->modes |= XFM_TRUNCATE | XFM_RESEEK;
        r->common.data = nullptr;
        r->length = 0;
        OS_Do_Device_Sync(req, XDC_WRITE);
        return Return_Port(frame, port);
      }

      default:
        return R_UNHANDLED;
    }
}

}  // namespace


//
//  get-file-actor-handle: native [
//      "Retrieve handle to the native actor for files"
//      return: [handle!]
//  ]
//
DECLARE_EXT_NATIVE(filesystem, get_file_actor_handle)
{
    OS_Register_Device(&Dev_File);  // a device already on the list stays once
    return Make_Port_Actor_Handle(D_OUT, &File_Port_Actor);
}

// The `dir` scheme's native actor.  A directory port keeps no device
// request: while it is open its `state` holds the listing taken at OPEN (a
// BLOCK! of bare FILE! names, directories ending in `/`), and every verb
// that needs the system makes a temporary "File IO" request, runs one
// command and frees it.

#include <cstdint>

#include "file-req.hpp"

#include "sys-ext-collate.hpp"

#include "sys-api.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-port.hpp"
#include "sys-stack.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-params.hpp"
#include "tmp-ext-filesystem-params.hpp"


namespace {

// A temporary request of the directory, freed by the scope's end (a
// failure leaves it to the trap's clean-up of manual series).
struct Dir_Request {
    // Null once Free has run, so a second Free does nothing.
    OXLSER *req;
    // The request keeps the caller's `path` pointer rather than a copy of the cell, so that cell
    // must outlive the request. Modes and path are filled in before Secure_Port, which is handed
    // the request along with the path.
    explicit Dir_Request(const OXLVAL *path) {
        req = OS_Make_Devreq(&Dev_File);
        devreq_file *file = ReqFile(req);
        file->devreq.modes = XFM_DIR;
        file->path = const_cast<OXLVAL *>(path);
        Secure_Port(Canon_Of_Symbol(SYM_FILE), req, path);
    }
    // There is no destructor behind this: the code that made the request calls Free on its normal
    // way out, after the last use of the request's fields.
    void Free() {
        if (req != nullptr)
            Free_Unmanaged_Series(req);
        req = nullptr;
    }
    devreq_file *operator->() { return ReqFile(req); }
};

// The directory's entries, in the system's order, as a new BLOCK! in out.
OXLVAL *Read_Dir_Entries(OXLVAL *out, Dir_Request &dir)
{
    // A second request acts as the slot for results: the directory request points to it through
    // `common.any`, and each XDC_READ leaves one entry's name in its `path`.
    OXLSER *entry = OS_Make_Devreq(&Dev_File);
    dir->devreq.modes |= XFM_DIR;
    dir->devreq.common.any = ReqFile(entry);

    // Names gather on the data stack because their number is not known beforehand; this mark
    // separates them from values that were already there.
    uint32_t dsp_orig = DSP;
    while (true) {
        Req(dir.req)->command = XDC_READ;
        OXLVAL *result = OS_Do_Device(dir.req);
        if (result != nullptr and CELL_KIND(result) == OXL_ERROR)
            fail(VAL_CONTEXT(result));
        if (result != nullptr)
            oxlRelease(result);
        // Tested before `entry` is touched, since the round that reports the end brings no name. A
        // directory without entries leaves here in the first round and gives an empty block.
        if (dir->devreq.flags & XRF_DONE)
            break;
        devreq_file *e = ReqFile(entry);
        // The pushed cell is a copy, so the name's API handle can be released at once; clearing
        // the pointer keeps the released handle from being used again.
        Copy_Cell_Value(DS_PUSH(), e->path);
        oxlRelease(e->path);
        e->path = nullptr;
    }
    Free_Unmanaged_Series(entry);
    // The field would otherwise point to the request just freed.
    dir->devreq.common.any = nullptr;
    return Init_Any_Series_At_Core(out, OXL_BLOCK, Pop_Stack_Values(dsp_orig), 0, nullptr);
}

void Make_Directory(const OXLVAL *path)
{
    Dir_Request dir(path);
    // The device's own error is dropped for one that names the directory.
    if (OXLVAL *error = Run_File_Command(dir.req, XDC_CREATE)) {
        oxlRelease(error);
        fail(Error_No_Create(path));
    }
    dir.Free();
}

inline bool Given(OXLFRM *frame, uint32_t slot) {
    return CELL_KIND(FRM_ARG(frame, slot)) != OXL_NULLED;
}

// The path is looked up before the verb is, so a port with a bad spec fails whatever the verb.
// `open` is taken once, on entry, and does not follow later changes to `state`.
OXL_R Dir_Port_Actor(OXLFRM *frame, const OXLVAL *port, const OXLVAL *verb)
{
    const OXLVAL *path = File_Port_Path(port);
    OXLVAL *state = Port_Var(port, STD_PORT_STATE);
    OXLVAL *out = FRM_OUT(frame);
    bool open = CELL_KIND(state) == OXL_BLOCK;

    switch (VAL_WORD_SYM(verb)) {
      case SYM_REFLECT: {
        const OXLVAL *property = FRM_ARG(frame, VERB_SLOT(REFLECT, property));
        // A listing of `a/` and `b.txt` gives length 2 and a false tail test; a closed port gives
        // 0 and true without asking the system.
        int64_t length = open ? VAL_LEN_AT(state) : 0;
        switch (VAL_WORD_SYM(property)) {
          case SYM_LENGTH:
            return Init_Integer_Cell(out, length);
          case SYM_TAIL_Q:
            return Init_Logic_Cell(out, length == 0);
          case SYM_OPEN_Q:
            return Init_Logic_Cell(out, open);
          default:
            return R_UNHANDLED;
        }
      }

      case SYM_OPEN: {
        if (
            Given(frame, VERB_SLOT(OPEN, read)) or Given(frame, VERB_SLOT(OPEN, write))
            or Given(frame, VERB_SLOT(OPEN, seek)) or Given(frame, VERB_SLOT(OPEN, allow))
        ){
            fail(Error_Bad_Refines());
        }
        if (open)
            fail(Error_Already_Open(path));
        if (Given(frame, VERB_SLOT(OPEN, new))) {
            Make_Directory(path);
            Init_Blank(Port_Var(port, STD_PORT_STATE));
        }
        else {
            Dir_Request dir(path);
            // `out` is only a workspace here: the listing is copied into the port's state, then
            // the port itself overwrites `out` as the result.
            Read_Dir_Entries(out, dir);
            dir.Free();
            Copy_Cell_Value(Port_Var(port, STD_PORT_STATE), out);
        }
        return Copy_Cell_Value(out, port);
      }

      case SYM_READ: {
        if (Given(frame, VERB_SLOT(READ, part)) or Given(frame, VERB_SLOT(READ, seek)))
            fail(Error_Bad_Refines());
        if (open) {
            // An open port answers from the listing taken at OPEN, so later changes on disk don't
            // show. The deep copy keeps a caller who edits the result from altering the port's
            // state.
            OXLVAL *copy = oxlValue("copy/deep", oxlQ(state, oxlEND), oxlEND);
            Copy_Cell_Value(out, copy);
            oxlRelease(copy);
            return out;
        }
        // A closed port is listed afresh and stays closed, as `state` is not written.
        Dir_Request dir(path);
        Read_Dir_Entries(out, dir);
        dir.Free();
        return out;
      }

      case SYM_CLOSE:
        // Closing a port that is not open passes without an error.
        Init_Blank(state);
        return Copy_Cell_Value(out, port);

      case SYM_CREATE:
        if (open)
            fail(Error_Already_Open(path));
        Make_Directory(path);
        return Copy_Cell_Value(out, port);

      case SYM_DELETE: {
        Init_Blank(state);
        Dir_Request dir(path);
        if (OXLVAL *error = Run_File_Command(dir.req, XDC_DELETE)) {
            oxlRelease(error);
            fail(Error_No_Delete(path));
        }
        dir.Free();
        return Copy_Cell_Value(out, port);
      }

      case SYM_RENAME: {
        if (open)
            fail(Error_Already_Open(path));
        Dir_Request dir(path);
        // For XDC_RENAME `common.any` carries the new name's cell, while a directory read uses the
        // same field for its entry request.
        dir->devreq.common.any = FRM_ARG(frame, VERB_SLOT(RENAME, to));
        if (OXLVAL *error = Run_File_Command(dir.req, XDC_RENAME)) {
            oxlRelease(error);
            fail(Error_No_Rename(path));
        }
        dir.Free();
        return Copy_Cell_Value(out, port);
      }

      case SYM_QUERY: {
        Init_Blank(state);
        Dir_Request dir(path);
        // A failed query is an answer, not a failure: the error is released and null returned.
        if (OXLVAL *error = Run_File_Command(dir.req, XDC_QUERY)) {
            oxlRelease(error);
            dir.Free();
            return nullptr;
        }
        // Built before Free, because it reads the path, size and date out of the request.
        OXLVAL *info = Make_File_Info(port, ReqFile(dir.req));
        dir.Free();
        return info;
      }

      default:
        return R_UNHANDLED;
    }
}

}  // namespace


//
//  get-dir-actor-handle: native [
//      "Retrieve handle to the native actor for directories"
//      return: [handle!]
//  ]
//
DECLARE_EXT_NATIVE(filesystem, get_dir_actor_handle)
{
    return Make_Port_Actor_Handle(D_OUT, &Dir_Port_Actor);
}

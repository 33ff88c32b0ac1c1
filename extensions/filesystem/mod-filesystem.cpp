// The Filesystem extension's path natives: FILE! text to local paths and
// back, the current directory and the running program's path.
//
// FILE! notation and the local notation of POSIX systems are the same
// (`%/home/me/x` is `/home/me/x`), so the conversions only collapse runs of
// slashes; the full form puts a relative path after the current directory
// and resolves `.` and `..` segments.  The operating system's current
// directory is the truth for FILE! paths; system/options/current-path
// keeps what the language last saw or was given (a URL! "directory" set by
// CHANGE-DIR never reaches the system).

#include <unistd.h>

#include <cstring>
#include <string>

#include "file-posix.hpp"
#include "file-req.hpp"

#include "sys-ext-collate.hpp"

#include "sys-api.hpp"
#include "sys-native.hpp"
#include "sys-string-build.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-sysobj.hpp"
#include "tmp-ext-filesystem-params.hpp"


//=//// THE CONVERSIONS ///////////////////////////////////////////////////=//

std::string Local_Path_From_File(
    const char *file, size_t size, uint32_t flags, const std::string &cwd)
{
    std::string out;
    out.reserve(size + ((flags & LOCAL_PATH_FULL) ? cwd.size() + 1 : 0) + 1);
    bool full = (flags & LOCAL_PATH_FULL) != 0;

    size_t i = 0;
    if (size > 0 and file[0] == '/') {
        out.push_back('/');
        i = 1;
    }
    else if (full) {
        out = cwd;
        if (out.empty() or out.back() != '/')
            out.push_back('/');
    }

    bool segment_start = true;
    while (i < size) {
        if (full and segment_start) {
            size_t rest = size - i;
            if (file[i] == '.' and (rest == 1 or file[i + 1] == '/')) {
                i += (rest == 1) ? 1 : 2;  // `./` or a final `.`
                continue;
            }
            if (
                file[i] == '.' and rest >= 2 and file[i + 1] == '.'
                and (rest == 2 or file[i + 2] == '/')
            ){
                // The output ends in `/` here: cut its last segment, never
                // the root.
                if (out.size() > 1) {
                    size_t slash = out.find_last_of('/', out.size() - 2);
                    out.resize(slash == std::string::npos ? 0 : slash + 1);
                }
                if (out.empty())
                    out.push_back('/');
                i += (rest == 2) ? 2 : 3;
                continue;
            }
        }
        char c = file[i++];
        if (c == '/') {
            if (out.empty() or out.back() != '/')
                out.push_back('/');
            segment_start = true;
        }
        else {
            out.push_back(c);
            segment_start = false;
        }
    }

    if ((flags & LOCAL_PATH_NO_TAIL_SLASH) and out.size() > 1 and out.back() == '/')
        out.pop_back();
    if (flags & LOCAL_PATH_WILD)
        out.push_back('*');
    return out;
}


std::string File_Path_From_Local(const char *local, size_t size, bool dir)
{
    std::string out;
    out.reserve(size + 1);
    for (size_t i = 0; i < size; ++i) {
        char c = local[i];
        if (c == '/' and not out.empty() and out.back() == '/')
            continue;
        out.push_back(c);
    }
    if (dir and (out.empty() or out.back() != '/'))
        out.push_back('/');
    return out;
}


//=//// BETWEEN CELLS AND THE CONVERSIONS /////////////////////////////////=//

namespace {

[[noreturn]] void Fail_Errno(int err)
{
    OXLVAL *error = oxlError_OS(err);  // the running frame releases the handle
    fail(VAL_CONTEXT(error));
}

std::string Current_Dir_Or_Fail(void)
{
    std::string cwd;
    if (int err = Posix_Current_Dir(&cwd))
        Fail_Errno(err);
    return cwd;
}

// The bytes of an ANY-STRING! from its index; an index past the tail fails
// with past-end.
const char *String_Bytes_At(size_t *size, const RELVAL *v)
{
    if (VAL_INDEX(v) > SER_LEN(VAL_SERIES(v)))
        fail(Error_Past_End());
    uint32_t n;
    const uint8_t *utf8 = Cell_UTF8_Size_At(&n, v);
    *size = n;
    return reinterpret_cast<const char *>(utf8);
}

OXLVAL *Init_Text_Kind(RELVAL *out, uint8_t kind, const std::string &text)
{
    OXLSTR *s = Append_UTF8_May_Fail(
        nullptr, reinterpret_cast<const uint8_t *>(text.data()), text.size(), STRMODE_ALL_CODEPOINTS);
    return Init_Any_String_At(out, kind, s, 0);
}

// The current directory of the system as a FILE! ending in a slash.
OXLVAL *Get_Current_Dir_File(void)
{
    std::string cwd = Current_Dir_Or_Fail();
    return Make_File_From_Local(cwd.data(), cwd.size(), true);
}

}  // namespace


std::string Local_Path_Of_File(const RELVAL *file, uint32_t flags)
{
    size_t size;
    const char *utf8 = String_Bytes_At(&size, file);
    bool relative = size == 0 or utf8[0] != '/';
    std::string cwd;
    if ((flags & LOCAL_PATH_FULL) and relative)
        cwd = Current_Dir_Or_Fail();
    return Local_Path_From_File(utf8, size, flags, cwd);
}


OXLVAL *Make_File_From_Local(const char *local, size_t size, bool dir)
{
    std::string text = File_Path_From_Local(local, size, dir);
    OXLVAL *handle = Alloc_Api_Handle();
    return Init_Text_Kind(handle, OXL_FILE, text);
}


//=//// THE NATIVES ///////////////////////////////////////////////////////=//

//
//  export local-to-file: native [
//      "Converts a local system file path TEXT! to a Oxlan FILE! path."
//      return: [<opt> file!]
//          "The returned value should be a valid natural FILE! literal"
//      path [<blank> text! file!]
//      /pass "Convert TEXT!, but pass thru FILE!, assuming it's canonized"
//      /dir "Ensure input path is treated as a directory"
//  ]
//
DECLARE_EXT_NATIVE(filesystem, local_to_file)
{
    INCLUDE_PARAMS_OF_LOCAL_TO_FILE;

    OXLVAL *path = ARG(path);
    size_t size;
    const char *utf8 = String_Bytes_At(&size, path);
    if (CELL_KIND(path) == OXL_FILE) {
        if (not REF(pass))
            fail("LOCAL-TO-FILE only passes through FILE! if /PASS used");
        return Init_Text_Kind(D_OUT, OXL_FILE, std::string(utf8, size));
    }
    return Init_Text_Kind(D_OUT, OXL_FILE, File_Path_From_Local(utf8, size, REF(dir)));
}


//
//  export file-to-local: native [
//      "Converts a Oxlan FILE! path to TEXT! of the local system file path"
//      return: [<opt> text!]
//          {A TEXT! like "\foo\bar" is not a "natural" FILE! %\foo\bar}
//      path [<blank> file! text!]
//      /pass "Convert FILE!s, but pass thru TEXT!, assuming it's local"
//      /full "For relative paths, prepends current dir for full path"
//      /no-tail-slash "For directories, do not add a slash or backslash to the tail"
//      /wild "For directories, add a * to the end"
//  ]
//
DECLARE_EXT_NATIVE(filesystem, file_to_local)
{
    INCLUDE_PARAMS_OF_FILE_TO_LOCAL;

    OXLVAL *path = ARG(path);
    if (CELL_KIND(path) == OXL_TEXT) {
        if (not REF(pass))
            fail("FILE-TO-LOCAL only passes through STRING! if /PASS used");
        size_t size;
        const char *utf8 = String_Bytes_At(&size, path);
        return Init_Text_Kind(D_OUT, OXL_TEXT, std::string(utf8, size));
    }

    uint32_t flags = 0;
    if (REF(full))
        flags |= LOCAL_PATH_FULL;
    if (REF(no_tail_slash))
        flags |= LOCAL_PATH_NO_TAIL_SLASH;
    if (REF(wild))
        flags |= LOCAL_PATH_WILD;
    return Init_Text_Kind(D_OUT, OXL_TEXT, Local_Path_Of_File(path, flags));
}


//
//  export what-dir: native [
//      "Returns the current directory path"
//      return: [file! url!]
//  ]
//
DECLARE_EXT_NATIVE(filesystem, what_dir)
{
    OXLVAL *current = Get_System(SYS_OPTIONS, OPTIONS_CURRENT_PATH);
    uint8_t kind = CELL_KIND(current);
    if (kind == OXL_FILE or kind == OXL_BLANK) {
        OXLVAL *dir = Get_Current_Dir_File();
        current = Get_System(SYS_OPTIONS, OPTIONS_CURRENT_PATH);
        Copy_Cell_Value(current, dir);
        oxlRelease(dir);
    }
    else if (kind != OXL_URL)
        fail(Error_Bad_Value(current));

    OXLVAL *copy = oxlValue("copy", oxlQ(current, oxlEND), oxlEND);
    Copy_Cell_Value(D_OUT, copy);
    oxlRelease(copy);
    return D_OUT;
}


//
//  export change-dir: native [
//      "Changes the current path (where scripts with relative paths will be run)."
//      return: [file! url!]
//      path [file! url!]
//  ]
//
DECLARE_EXT_NATIVE(filesystem, change_dir)
{
    INCLUDE_PARAMS_OF_CHANGE_DIR;

    OXLVAL *path = ARG(path);
    if (CELL_KIND(path) == OXL_FILE) {
        std::string local = Local_Path_Of_File(path, LOCAL_PATH_FULL);
        if (chdir(local.c_str()) != 0)
            fail(Error_Invalid_Arg(D_FRAME, PARAM(path)));
    }
    Copy_Cell_Value(Get_System(SYS_OPTIONS, OPTIONS_CURRENT_PATH), path);
    return Copy_Cell_Value(D_OUT, path);
}


//
//  export get-current-exec: native [
//      "Get the current path to the running executable"
//      return: [<opt> file!]
//  ]
//
DECLARE_EXT_NATIVE(filesystem, get_current_exec)
{
    std::string exe;
    if (Posix_Current_Exec(&exe) != 0)
        return nullptr;
    return Init_Text_Kind(D_OUT, OXL_FILE, File_Path_From_Local(exe.data(), exe.size(), false));
}

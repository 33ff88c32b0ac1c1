// The POSIX layer of the filesystem extension: plain system calls with the
// loops and fallbacks they need, free of interpreter values, so that they
// can be tried on their own.  Each returns 0 on success or an errno value.
//
// The path conversions between FILE! text and local text live here too, as
// byte-level functions over UTF-8 (every separator is ASCII).

#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <string>


//=//// PATH CONVERSIONS //////////////////////////////////////////////////=//

// Flags of Local_Path_From_File.
constexpr uint32_t LOCAL_PATH_FULL = 0x1;           // resolve against `cwd`, drop dot segments
constexpr uint32_t LOCAL_PATH_WILD = 0x2;           // append `*`
constexpr uint32_t LOCAL_PATH_NO_TAIL_SLASH = 0x4;  // remove one trailing `/` (never of `/`)

// The local path of FILE! text.  The notation is the system's own, so the
// text stays as it is except that runs of slashes collapse to one.  With
// LOCAL_PATH_FULL a relative path is put after `cwd` (an absolute
// directory), and `.` and `..` segments are resolved (`..` never climbs
// above `/`).
std::string Local_Path_From_File(
    const char *file, size_t size, uint32_t flags, const std::string &cwd);

// The FILE! text of a local path: runs of slashes collapse to one; with
// `dir` the result ends in `/` (an empty text gives `/`).
std::string File_Path_From_Local(const char *local, size_t size, bool dir);


//=//// SYSTEM CALLS //////////////////////////////////////////////////////=//

// Opens `local` by the XFM_ modes (file-req.hpp): write access (with read
// access too under XFM_READ) when XFM_WRITE or XFM_APPEND is set, the file
// emptied or created when XFM_NEW is set or none of XFM_READ, XFM_APPEND,
// XFM_SEEK is, else opened or created when missing; read access alone
// otherwise, the file must exist.  EINVAL when no access bit is set.  A
// file created under XFM_READONLY gets no write permission.  A directory
// is refused with EISDIR.  The descriptor is close-on-exec.
int Posix_Open_File(const char *local, uint32_t modes, int *fd_out);

// Reads until `length` bytes came or the end of the data was met, going on
// after short counts and interrupted calls; `*actual` counts what came,
// also when an error stops the loop.
int Posix_Read_All(int fd, uint8_t *buf, uint64_t length, uint64_t *actual);

// Writes all `length` bytes, going on after short counts and interrupted
// calls; `*actual` counts what was written.
int Posix_Write_All(int fd, const uint8_t *buf, uint64_t length, uint64_t *actual);

// Renames `from` to `to` without ever replacing an existing `to` (EEXIST
// then, nothing changed).  renameat2 with RENAME_NOREPLACE; where the
// system or the filesystem has no such rename, a file is linked under the
// new name and then unlinked under the old one, and a directory is renamed
// after checking that the new name is free.
int Posix_Rename_No_Replace(const char *from, const char *to);

// The fallback alone: link and unlink for a file, a check and rename for a
// directory (which another process could race).
int Posix_Rename_Without_Renameat2(const char *from, const char *to);

// The current directory (getcwd, with a buffer that grows as needed).
int Posix_Current_Dir(std::string *out);

// The running program's full path (readlink of /proc/self/exe, with a
// buffer that grows as needed).
int Posix_Current_Exec(std::string *out);

// The next entry of a directory stream, skipping `.` and `..`: its name and
// whether it is a directory (asked of the system with fstatat when the
// entry's type is unknown or a symbolic link, which counts as what it
// points to).  `*done` is set when no entry is left.
int Posix_Next_Dir_Entry(DIR *dir, std::string *name, bool *is_dir, bool *done);

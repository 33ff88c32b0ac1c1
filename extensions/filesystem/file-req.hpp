// The request of the "File IO" device: the common request record followed
// by the file's own fields.  File and directory ports use it.

#pragma once

#include <cstdint>
#include <string>

#include "oxl-device.hpp"

// Mode bits (`modes` of a file request).
constexpr uint32_t XFM_READ = 0x1;        // read access
constexpr uint32_t XFM_WRITE = 0x2;       // write access
constexpr uint32_t XFM_APPEND = 0x4;      // before the next write, go to the end
constexpr uint32_t XFM_SEEK = 0x8;        // random access: transfers start at index
constexpr uint32_t XFM_NEW = 0x10;        // create the file, or empty it
constexpr uint32_t XFM_READONLY = 0x20;   // a created file is read-only
constexpr uint32_t XFM_TRUNCATE = 0x40;   // the next write cuts the file at index
constexpr uint32_t XFM_RESEEK = 0x80;     // index changed: move there first
constexpr uint32_t XFM_DIR = 0x100;       // the path is a directory
constexpr uint32_t XFM_TEXT = 0x200;      // the data written is UTF-8 text
constexpr uint32_t XFM_UNSIZED = 0x400;   // the open file has no size to go by (a pipe,
                                          // a device, a file of /proc, any file of
                                          // size 0): it is read until its end

struct devreq_file {
    oxlan_devreq devreq;
    OXLVAL *path;          // FILE! cell worked on (entry requests: an API handle)
    int64_t size;          // file size in bytes
    int64_t index;         // byte position, 0-based, never negative
    int64_t time_sec;      // last modification, seconds since 1970 UTC
    int64_t time_nsec;     // and its nanoseconds
};
static_assert(offsetof(devreq_file, devreq) == 0);

inline devreq_file *ReqFile(OXLSER *req) {
    return reinterpret_cast<devreq_file *>(Req(req));
}

// The "File IO" device (file-posix.cpp); get-file-actor-handle registers it.
extern OXLDEV Dev_File;

// A DATE! API handle of the request's modification time: the clock fields
// in universal time with the zone that was in effect at that instant.
OXLVAL *File_Time_To_Date(const devreq_file *file);


// Closes the request's descriptor or directory stream, if any, and never
// fails (for clean-up on the way out of a failure).
void File_Close_Quietly(devreq_file *file);


// What the file and directory actors share (p-file.cpp).

// The FILE! a file or directory port works on: the spec's `ref` when it is
// a FILE!, its `path` (set by the scheme's init) when `ref` is a URL!;
// anything else fails with invalid-spec.
const OXLVAL *File_Port_Path(const OXLVAL *port);

// Runs a command of the request: null when it completed, else the ERROR!
// (an API handle).  The second form fails with that error.
OXLVAL *Run_File_Command(OXLSER *req, int32_t command);
void Run_File_Command_May_Fail(OXLSER *req, int32_t command);

// An API handle of a new object made from the scheme's `info` object, with
// the request's path, size, type (`dir` or `file`) and date.
OXLVAL *Make_File_Info(const OXLVAL *port, const devreq_file *file);


// The path conversions of the natives (mod-filesystem.cpp), for the device.

// The local text of a FILE! cell from its index, by the LOCAL_PATH_ flags
// (file-posix.hpp); the full form asks the system for the current directory.
std::string Local_Path_Of_File(const RELVAL *file, uint32_t flags);

// A new FILE! API handle of a local path (`dir`: ending in a slash).
// Invalid UTF-8 in the name fails with bad-utf8.
OXLVAL *Make_File_From_Local(const char *local, size_t size, bool dir);
